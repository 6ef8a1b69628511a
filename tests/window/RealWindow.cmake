# The program started as a user starts it, on a real X server (Xvfb), with Qt's own
# platform plugin: RealWindow.sh checks its window. -DPROGRAM=path
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/RequireTool.cmake)
zavrine_require_tool(xvfb_run xvfb-run xvfb)
zavrine_require_tool(xauth xauth xauth)
zavrine_require_tool(xwininfo xwininfo x11-utils)
execute_process(COMMAND ${xvfb_run} -a -s "-screen 0 800x600x24" bash ${CMAKE_CURRENT_LIST_DIR}/RealWindow.sh ${PROGRAM}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the program's window did not come up as it should")
endif()
