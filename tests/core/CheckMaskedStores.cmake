# A wide kernel's last vector of a row may reach past the row, and past the surface, with
# the lanes beyond the row masked out. A masked store must then touch no byte of those
# lanes, even where they lie on an unmapped page. The masked moves (vmovdqu32, vmovupd,
# ... to memory under a mask register) and the scatters suppress faults on the lanes they
# leave alone; a masked vextract* or vpmov* to memory faults there on some processors, and
# the AVX masked moves (vmaskmov*, vpmaskmov*, maskmovdqu) leave it to the processor
# whether a masked-out lane faults. So in every object built for an instruction set
# (WIDE, comma-separated), every store under a mask register is a masked move or a
# scatter, and no AVX masked move appears at all.
cmake_minimum_required(VERSION 3.25)

# In the C locale: the objects' headers are read by their words.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()
# Nothing in a line may split or join the list the lines become.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "[" "(" listing "${listing}")
string(REPLACE "]" ")" listing "${listing}")

# The headers of the archive's objects, the instructions whose last operand (the
# destination, in AT&T order) is memory under a mask register, and the AVX masked moves.
string(REGEX MATCHALL
       "[^\n]*:[ \t]+file format[^\n]*|[^\n]*\\)\\{%k[1-7]\\}[ \t]*(#[^\n]*)?\n|[^\n]*[ \t]v?p?maskmov[^\n]*"
       lines "${listing}")

string(REPLACE "," ";" wide "${WIDE}")
if(NOT wide)
  message(FATAL_ERROR "no wide kernel's object was named")
endif()
set(object "")
set(moves 0)
set(faulting "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line MATCHES "^([^ \t:]+\\.o):[ \t]+file format")
    set(object "${CMAKE_MATCH_1}")
    set(found_${object} TRUE)
  elseif(NOT object IN_LIST wide)
  elseif(line MATCHES "^[0-9a-f]+:[ \t]+(v(p)?(movdq[au](8|16|32|64)|mov[au]p[sd]|movs[sd]|scatter[a-z0-9]+))[ \t]")
    math(EXPR moves "${moves} + 1")
  else()
    list(APPEND faulting "${object}: ${line}")
  endif()
endforeach()
foreach(name IN LISTS wide)
  if(NOT found_${name})
    message(FATAL_ERROR "${name} is not in ${LIBRARY}")
  endif()
endforeach()
if(faulting)
  list(LENGTH faulting count)
  list(JOIN faulting "\n  " shown)
  message(FATAL_ERROR "${count} masked stores or AVX masked moves that may fault on a masked-out lane:\n  ${shown}")
endif()
if(moves EQUAL 0)
  message(FATAL_ERROR "no masked move or scatter in the wide kernels: the listing is not of them, or not read right")
endif()
list(LENGTH wide count)
message(STATUS "the ${count} wide kernels' ${moves} stores under a mask are masked moves and scatters")
