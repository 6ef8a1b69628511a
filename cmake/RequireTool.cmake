# For test scripts (cmake -P) that need a tool from outside the build. The tool is looked
# for when the test runs, so installing it later needs no new configure. Where it is
# missing the test cannot say anything: under CI (CI=true) that fails the test, elsewhere
# the test is skipped with the package to install. Such tests carry the property
# SKIP_REGULAR_EXPRESSION "SKIPPED: ".
#
# zavrine_require_tool(VAR NAME PACKAGE): sets VAR to the tool's path, or ends the
# script that called it. A macro, so that its return() leaves that script.
macro(zavrine_require_tool var name package)
  find_program(${var} ${name} NO_CACHE)
  if(NOT ${var})
    if("$ENV{CI}" STREQUAL "true")
      message(FATAL_ERROR "${name} is missing: install the Debian package ${package}")
    endif()
    message("SKIPPED: ${name} is missing: install the Debian package ${package} (./test.sh does)")
    return()
  endif()
endmacro()
