# The program started on a real X server (Xvfb) with DISPLAY naming a screen that server
# does not have: NoSuchScreen.sh checks the one line. -DPROGRAM=path
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/RequireTool.cmake)
zavrine_require_tool(xvfb_run xvfb-run xvfb)
zavrine_require_tool(xauth xauth xauth)
execute_process(COMMAND ${xvfb_run} -a -s "-screen 0 800x600x24" bash ${CMAKE_CURRENT_LIST_DIR}/NoSuchScreen.sh ${PROGRAM}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the program did not refuse a screen the X server does not have")
endif()
