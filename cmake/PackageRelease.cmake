# The release a Debian package is built for is the building machine's own: the package
# depends on that release's libraries (Debian 13's t64 names, its newer C library), so
# it installs there and on later releases, not on earlier ones. Its version says which,
# after a tilde so that it sorts below the plain version and a later release's package
# above an earlier one's: 1.0.0~deb12 < 1.0.0~deb13 < 1.0.0.
#
# zavrine_package_release(VAR): sets VAR to "deb12" on Debian 12, to ID and VERSION_ID of
# /etc/os-release elsewhere ("ubuntu24.04"), or to "" where neither is known (Debian
# testing has no VERSION_ID).
function(zavrine_package_release var)
  set(id "")
  set(version_id "")
  if(EXISTS /etc/os-release)
    file(STRINGS /etc/os-release lines REGEX "^(ID|VERSION_ID)=")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[A-Z_]+=\"?([^\"]*)\"?$" "\\1" value "${line}")
      if(line MATCHES "^ID=")
        set(id "${value}")
      else()
        set(version_id "${value}")
      endif()
    endforeach()
  endif()
  # Only what a Debian version may hold: lower-case letters, digits, '.' and '+'.
  string(TOLOWER "${id}${version_id}" release)
  string(REGEX REPLACE "[^a-z0-9.+]" "" release "${release}")
  if(id STREQUAL "" OR version_id STREQUAL "")
    set(release "")
  elseif(id STREQUAL "debian")
    string(REGEX REPLACE "[^0-9.].*" "" major "${version_id}")
    set(release "deb${major}")
  endif()
  set(${var} "${release}" PARENT_SCOPE)
endfunction()
