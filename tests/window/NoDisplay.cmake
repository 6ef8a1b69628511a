# The program started where it can have no screen: with an empty environment, with
# DISPLAY naming an X server that is not there (alone, and with X asked for by name), and
# with WAYLAND_DISPLAY naming a compositor that is not there.
# Each must give one line of its own on stderr, nothing on stdout, and status 1: not
# Qt's lines and an abort. -DPROGRAM=path

# A display number nobody serves: no socket in /tmp/.X11-unix and no abstract one
# (xvfb-run starts at 99, so the search starts far above).
file(READ /proc/net/unix sockets)
set(display)
foreach(number RANGE 4200 4299)
  if(NOT EXISTS /tmp/.X11-unix/X${number} AND NOT sockets MATCHES "@/tmp/\\.X11-unix/X${number}\n")
    set(display :${number})
    break()
  endif()
endforeach()
if(NOT display)
  message(FATAL_ERROR "every display from :4200 to :4299 is served; none is left to be missing")
endif()

# A Wayland socket's path where nothing is.
set(nowhere ${CMAKE_CURRENT_BINARY_DIR}/no-compositor-here)
file(REMOVE ${nowhere})

# name|environment (commas between)|the start of the line
set(cases
  "empty environment||no display: set DISPLAY or WAYLAND_DISPLAY, or run it under xvfb-run"
  "DISPLAY served by nobody|DISPLAY=${display}|no display: no X server answers at DISPLAY=${display}"
  "X asked for, DISPLAY served by nobody|DISPLAY=${display},QT_QPA_PLATFORM=xcb|no display: no X server answers at DISPLAY=${display}"
  "WAYLAND_DISPLAY served by nobody|WAYLAND_DISPLAY=${nowhere}|no display: no Wayland compositor answers at WAYLAND_DISPLAY=${nowhere}")
set(failures)
foreach(case IN LISTS cases)
  string(REGEX MATCH "^([^|]+)\\|([^|]*)\\|(.+)$" fields "${case}")
  set(name ${CMAKE_MATCH_1})
  string(REPLACE "," ";" environment "${CMAKE_MATCH_2}")
  set(wanted ${CMAKE_MATCH_3})
  execute_process(COMMAND env -i ${environment} ${PROGRAM} RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE errors TIMEOUT 30)
  string(REGEX REPLACE "[^\n]" "" newlines "${errors}")  # the line may hold a ';', so no list
  string(LENGTH "${newlines}" count)
  string(FIND "${errors}" "Zavrine: ${wanted}" at)
  if(NOT status STREQUAL "1" OR NOT output STREQUAL "" OR NOT count EQUAL 1 OR NOT at EQUAL 0)
    string(APPEND failures "${name}: status ${status}, ${count} lines on stderr, wanted 1 and 'Zavrine: ${wanted}':\n"
                           "${errors}${output}\n")
  else()
    message(STATUS "${name}: ${errors}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
