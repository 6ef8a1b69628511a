# run --export-gbench read by the tool users already have for Google Benchmark's JSON:
# Debian's compare.py (libbenchmark-tools) compares two exports as they stand, and each
# entry holds the fields github-action-benchmark's googlecpp extractor reads.
#   cmake -DBENCH=<zavrine-bench> -DDIR=<scratch folder> -P GbenchCompare.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/RequireTool.cmake)
# Debian's compare.py with Debian's interpreter, which has its numpy and scipy.
find_program(compare compare.py PATHS /usr/share/benchmark NO_DEFAULT_PATH NO_CACHE)
find_program(python python3 PATHS /usr/bin NO_DEFAULT_PATH NO_CACHE)
set(missing "")
if(NOT compare)
  set(missing "/usr/share/benchmark/compare.py is missing: install the Debian package libbenchmark-tools")
elseif(NOT python)
  set(missing "/usr/bin/python3 is missing: install the Debian package python3")
else()
  execute_process(COMMAND ${python} -c "import scipy, numpy" RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 0)
    set(missing "compare.py needs scipy and numpy: install the Debian packages python3-scipy python3-numpy")
  endif()
endif()
if(missing)
  if("$ENV{CI}" STREQUAL "true")
    message(FATAL_ERROR "${missing}")
  endif()
  message("SKIPPED: ${missing} (./test.sh does)")
  return()
endif()

file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
foreach(side base new)
  execute_process(COMMAND ${BENCH} run --kernel sse --runs 3 --size 16x16 --no-floor --export-gbench ${DIR}/${side}.json
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "run --export-gbench exited with ${status}")
  endif()
endforeach()

# The fields of a repetition and of an aggregate.
file(READ ${DIR}/base.json json)
string(JSON entries LENGTH "${json}" benchmarks)
if(NOT entries EQUAL 7)
  message(FATAL_ERROR "expected 3 repetitions and 4 aggregates, got ${entries} entries:\n${json}")
endif()
foreach(check "0;name;Kernel/sse/16x16" "0;run_type;iteration" "0;repetitions;3" "0;repetition_index;0"
        "0;iterations;1" "0;threads;1" "0;time_unit;us" "4;name;Kernel/sse/16x16_median" "4;run_type;aggregate"
        "4;aggregate_name;median" "6;aggregate_unit;percentage")
  list(GET check 0 index)
  list(GET check 1 key)
  list(GET check 2 wanted)
  string(JSON value GET "${json}" benchmarks ${index} ${key})
  if(NOT value STREQUAL wanted)
    message(FATAL_ERROR "benchmarks[${index}].${key} is '${value}', not '${wanted}'")
  endif()
endforeach()
foreach(key real_time cpu_time)
  string(JSON value GET "${json}" benchmarks 0 ${key})
  if(NOT value GREATER 0)
    message(FATAL_ERROR "benchmarks[0].${key} is '${value}', not a positive time")
  endif()
endforeach()

execute_process(COMMAND ${python} ${compare} benchmarks ${DIR}/base.json ${DIR}/new.json
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "Kernel/sse/16x16_median" OR NOT out MATCHES "Kernel/sse/16x16_pvalue")
  message(FATAL_ERROR "compare.py exited with ${status}:\n${out}\n${err}")
endif()
message(STATUS "compare.py read both exports:\n${out}")

# A kernel that failed (the reference kernel's overflow) beside one that ran: its entry
# holds what compare.py reads of every entry, and the one that ran is still compared.
foreach(side base new)
  execute_process(COMMAND ${BENCH} run --kernel fpu,sse --runs 3 --size 16x16 --view 1e155 2e155 -1 0 --no-floor
                          --export-gbench ${DIR}/failed-${side}.json
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 1)
    message(FATAL_ERROR "run with the reference kernel's overflow exited with ${status}, not 1")
  endif()
endforeach()
file(READ ${DIR}/failed-base.json json)
string(JSON failed GET "${json}" benchmarks 0 error_occurred)
if(NOT failed)
  message(FATAL_ERROR "benchmarks[0] is no failed kernel:\n${json}")
endif()
execute_process(COMMAND ${python} ${compare} benchmarks ${DIR}/failed-base.json ${DIR}/failed-new.json
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "Kernel/sse/16x16_median")
  message(FATAL_ERROR "compare.py on exports with a failed kernel exited with ${status}:\n${out}\n${err}")
endif()
file(REMOVE_RECURSE ${DIR})
