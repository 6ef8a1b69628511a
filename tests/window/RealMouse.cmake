# The gestures of RealMouseTest on a real X server (Xvfb), the events made by the server
# itself through xdotool. -DPROGRAM=path of RealMouseTest
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/RequireTool.cmake)
zavrine_require_tool(xvfb_run xvfb-run xvfb)
zavrine_require_tool(xauth xauth xauth)
zavrine_require_tool(xdotool xdotool xdotool)
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=xcb ZAVRINE_XDOTOOL=${xdotool}
                        ${xvfb_run} -a -s "-screen 0 800x600x24" ${PROGRAM} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a gesture made of the X server's events went wrong")
endif()
