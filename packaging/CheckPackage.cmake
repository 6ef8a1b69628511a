# Builds the Debian package into a scratch folder, checks that it holds what an installed
# Zavrine needs with Debian's modes, validates its AppStream metadata offline, and runs
# lintian on it: no error and no warning may remain.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/RequireTool.cmake)
# cpack's DEB generator needs both; without dpkg-shlibdeps it quietly writes a package
# with no Depends, which installs and then cannot start.
zavrine_require_tool(FILE_COMMAND file file)
zavrine_require_tool(DPKG_SHLIBDEPS dpkg-shlibdeps dpkg-dev)
zavrine_require_tool(LINTIAN lintian lintian)
zavrine_require_tool(APPSTREAMCLI appstreamcli appstream)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# Under umask 0000, the most permissive there is: a mode the package took from the
# builder's umask (0002 for a user who logs in on Debian 13) shows as writable by others.
execute_process(COMMAND sh -c "umask 0000 && exec cpack -G DEB -B \"$1\" --config \"$2\"" cpack
                        ${WORK} ${BUILD_DIR}/CPackConfig.cmake
                WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
set(deb ${WORK}/zavrine_${VERSION}_amd64.deb)
if(NOT result EQUAL 0 OR NOT EXISTS ${deb})
  message(FATAL_ERROR "cpack failed:\n${output}")
endif()

execute_process(COMMAND dpkg-deb -c ${deb} OUTPUT_VARIABLE listing RESULT_VARIABLE result)
set(app io.github.zavrine.Zavrine)
set(expected
  ./usr/bin/Zavrine ./usr/bin/zavrine-bench
  ./usr/share/applications/${app}.desktop ./usr/share/metainfo/${app}.metainfo.xml
  ./usr/share/man/man1/Zavrine.1.gz ./usr/share/man/man1/zavrine-bench.1.gz
  ./usr/share/bash-completion/completions/zavrine-bench
  ./usr/share/doc/zavrine/copyright ./usr/share/doc/zavrine/changelog.gz)
foreach(size 16 24 32 48 256)
  list(APPEND expected ./usr/share/icons/hicolor/${size}x${size}/apps/${app}.png)
endforeach()
foreach(path ${expected})
  string(FIND "${listing}" " ${path}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not in the package: ${path}\n${listing}")
  endif()
endforeach()
# Debian's modes, owned by root: folders 0755, the programs 0755, every other file 0644.
# A listing's line: "drwxr-xr-x root/root 0 2024-01-01 00:00 ./usr/share/".
string(REGEX MATCHALL "[^\n]+" members "${listing}")
foreach(member IN LISTS members)
  if(NOT member MATCHES "^([-dl][rwxsStT-]+) ([^ ]+) .* (\\./[^ ]*)( -> .*)?$")
    message(FATAL_ERROR "cannot read this line of the package's listing: ${member}")
  endif()
  set(mode ${CMAKE_MATCH_1})
  set(owner ${CMAKE_MATCH_2})
  set(path ${CMAKE_MATCH_3})
  if(path MATCHES "/$")
    set(wanted drwxr-xr-x)
  elseif(path MATCHES "^\\./usr/bin/")
    set(wanted -rwxr-xr-x)
  else()
    set(wanted -rw-r--r--)
  endif()
  if(NOT mode STREQUAL wanted OR NOT owner STREQUAL "root/root")
    message(FATAL_ERROR "${path} is ${mode} ${owner} in the package, not ${wanted} root/root")
  endif()
endforeach()
execute_process(COMMAND dpkg-deb -f ${deb} Version OUTPUT_VARIABLE version)
string(STRIP "${version}" version)
if(NOT version STREQUAL VERSION)
  message(FATAL_ERROR "the package's Version is \"${version}\", not ${VERSION}")
endif()
# On Debian the version names the release it was built on, as /etc/debian_version gives it.
if(EXISTS /etc/debian_version)
  file(READ /etc/debian_version debian)
  if(debian MATCHES "^([0-9]+)")
    set(major ${CMAKE_MATCH_1})
    if(NOT version MATCHES "~deb${major}$")
      message(FATAL_ERROR "the package's Version \"${version}\" does not say Debian ${major}, its release")
    endif()
  endif()
endif()
execute_process(COMMAND dpkg-deb -f ${deb} Depends OUTPUT_VARIABLE depends)
string(STRIP "${depends}" depends)
# The packages that hold the shared libraries the programs use on this machine, whatever
# this release names them (a library's package may change its name from one release to
# the next, as Debian 13's t64 packages did), and the font the window is laid out in.
# The tool writes its PNGs with zlib alone.
set(needed fonts-liberation)
foreach(library libQt6Widgets.so.6 libz.so.1)
  execute_process(COMMAND dpkg-query -S "*/${library}" OUTPUT_VARIABLE owners RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT owners MATCHES "^([^:, ]+)")
    message(FATAL_ERROR "no installed package holds ${library}")
  endif()
  list(APPEND needed ${CMAKE_MATCH_1})
endforeach()
foreach(package IN LISTS needed)
  if(NOT depends MATCHES "(^|, )${package}( |,|$)")
    message(FATAL_ERROR "the package's Depends lacks ${package}: \"${depends}\"")
  endif()
endforeach()
execute_process(COMMAND dpkg-deb -x ${deb} ${WORK}/root)
foreach(program Zavrine zavrine-bench)
  execute_process(COMMAND readelf -S ${WORK}/root/usr/bin/${program} OUTPUT_VARIABLE sections)
  if(sections MATCHES "\\.symtab")
    message(FATAL_ERROR "${program} is not stripped")
  endif()
endforeach()

# The software centres' metadata as installed, with the launcher it names. --no-net, as
# CI and an offline builder can: without it appstreamcli also fetches the screenshot and
# the homepage, and fails (status 3) where there is no network.
execute_process(COMMAND ${APPSTREAMCLI} validate-tree --no-net --pedantic ${WORK}/root RESULT_VARIABLE result
                OUTPUT_VARIABLE report ERROR_VARIABLE report)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "appstreamcli validate-tree --no-net:\n${report}")
endif()

execute_process(COMMAND ${LINTIAN} --tag-display-limit 0 ${deb} OUTPUT_VARIABLE report ERROR_VARIABLE report
                RESULT_VARIABLE result)
string(REGEX MATCHALL "(^|\n)[EW]: [^\n]*" findings "${report}")
if(findings)
  message(FATAL_ERROR "lintian:\n${report}")
endif()
message(STATUS "lintian: no error, no warning\n${report}")
file(REMOVE_RECURSE ${WORK})
