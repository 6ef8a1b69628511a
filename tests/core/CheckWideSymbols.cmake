# A wide kernel's file is compiled for its instruction set. Any function it defines for
# other files to share (an inline function of a header, emitted out of line) may be the
# copy the linker keeps for every caller, and would then run that set's instructions on
# a processor without it. So each such file may define its two entry points and nothing
# else.
execute_process(COMMAND ${NM} -C --defined-only -g ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(object "")
set(entries 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^(.*\\.o):$")
    set(object "${CMAKE_MATCH_1}")
  elseif(object MATCHES "^Kernel(Sse2Packed|Avx2|Avx512)\\.cpp\\.o$" AND line MATCHES " [A-Za-z] (.*)$")
    set(symbol "${CMAKE_MATCH_1}")
    if(symbol MATCHES "^zavrine::Wide(Rows|Floor)(Sse2|Avx2|Avx512)\\(")
      math(EXPR entries "${entries} + 1")
    elseif(NOT symbol MATCHES "^DW\\.ref\\.")
      message(FATAL_ERROR "${object} defines ${symbol} for other files: it would carry its instruction set")
    endif()
  endif()
endforeach()
if(NOT entries EQUAL 6)
  message(FATAL_ERROR "found ${entries} of the wide kernels' 6 entry points: the listing is not of the kernels")
endif()
message(STATUS "the wide kernels' files define their entry points and nothing else")
