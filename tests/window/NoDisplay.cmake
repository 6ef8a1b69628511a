# The program started where it can have no screen: with an empty environment, with
# DISPLAY naming an X server that is not there (alone, and with X asked for by name), and
# with WAYLAND_DISPLAY naming a compositor that is not there; and beside a socket that
# takes the connection and never answers, or whose queue is full (MuteServer), where X
# or Wayland is looked for: the program must not wait for it for ever.
# Each must give one line of its own on stderr, nothing on stdout, and status 1: not
# Qt's lines and an abort. -DPROGRAM=path -DMUTE_SERVER=path

# A display number nobody serves: no socket in /tmp/.X11-unix and no abstract one
# (xvfb-run starts at 99, so the search starts far above).
# Two of them: the second is served by MuteServer, on its abstract socket alone (which
# xcb tries first), so no file is made.
file(READ /proc/net/unix sockets)
set(free)
foreach(number RANGE 4200 4299)
  if(NOT EXISTS /tmp/.X11-unix/X${number} AND NOT sockets MATCHES "@/tmp/\\.X11-unix/X${number}\n")
    list(APPEND free ${number})
    list(LENGTH free count)
    if(count EQUAL 2)
      break()
    endif()
  endif()
endforeach()
list(LENGTH free count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "every display from :4200 to :4299 but ${count} is served; two must be left to be missing")
endif()
list(GET free 0 number)
set(display :${number})
list(GET free 1 mute)

# A Wayland socket's path where nothing is.
set(nowhere ${CMAKE_CURRENT_BINARY_DIR}/no-compositor-here)
file(REMOVE ${nowhere})

# name|environment (commas between)|the start of the line[|MuteServer's mode|its socket]
set(cases
  "empty environment||no display: set DISPLAY or WAYLAND_DISPLAY, or run it under xvfb-run"
  "DISPLAY served by nobody|DISPLAY=${display}|no display: no X server answers at DISPLAY=${display}"
  "X asked for, DISPLAY served by nobody|DISPLAY=${display},QT_QPA_PLATFORM=xcb|no display: no X server answers at DISPLAY=${display}"
  "WAYLAND_DISPLAY served by nobody|WAYLAND_DISPLAY=${nowhere}|no display: no Wayland compositor answers at WAYLAND_DISPLAY=${nowhere}"
  "DISPLAY's server never answers|DISPLAY=:${mute}|no display: no X server answers at DISPLAY=:${mute}|accepting|@/tmp/.X11-unix/X${mute}"
  "DISPLAY's server has its queue full|DISPLAY=:${mute}|no display: no X server answers at DISPLAY=:${mute}|full|@/tmp/.X11-unix/X${mute}"
  "WAYLAND_DISPLAY's compositor has its queue full|WAYLAND_DISPLAY=${nowhere}|no display: no Wayland compositor answers at WAYLAND_DISPLAY=${nowhere}|full|${nowhere}")
set(failures)
foreach(case IN LISTS cases)
  unset(CMAKE_MATCH_5)
  string(REGEX MATCH "^([^|]+)\\|([^|]*)\\|([^|]+)(\\|([^|]+)\\|(.+))?$" fields "${case}")
  set(name ${CMAKE_MATCH_1})
  string(REPLACE "," ";" environment "${CMAKE_MATCH_2}")
  set(wanted ${CMAKE_MATCH_3})
  set(beside)
  if(CMAKE_MATCH_5)
    set(beside ${MUTE_SERVER} ${CMAKE_MATCH_5} ${CMAKE_MATCH_6})
  endif()
  # The time-out only ends a program that waits for ever, which the row then fails.
  execute_process(COMMAND ${beside} env -i ${environment} ${PROGRAM} RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE errors TIMEOUT 120)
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
