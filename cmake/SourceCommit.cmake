# Writes OUT, a header that defines ZAVRINE_SOURCE_COMMIT: `git describe --always --dirty`
# of the source tree SOURCE, or "unknown" where SOURCE is not the top of a git checkout
# (a tarball, even one unpacked inside another checkout) or git is missing. Run at every
# build; the header is rewritten only when the text changes, so nothing is rebuilt for it.
#   cmake -DSOURCE=dir -DOUT=file -P SourceCommit.cmake
cmake_minimum_required(VERSION 3.25)

set(commit "unknown")
# git asked of SOURCE alone: a GIT_DIR or GIT_WORK_TREE left in the environment (a hook,
# a script run from another checkout) would name that repository's commit, even for a
# tarball.
foreach(variable GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE GIT_OBJECT_DIRECTORY GIT_ALTERNATE_OBJECT_DIRECTORIES
                 GIT_COMMON_DIR GIT_NAMESPACE GIT_CEILING_DIRECTORIES GIT_DISCOVERY_ACROSS_FILESYSTEM)
  unset(ENV{${variable}})
endforeach()
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  if(status EQUAL 0)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE}" source)
  endif()
  if(status EQUAL 0 AND top STREQUAL source)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE} describe --always --dirty
                    OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
    # A commit's name holds none of the characters a C string would need escaped.
    if(status EQUAL 0 AND described MATCHES "^[A-Za-z0-9._/+-]+$")
      set(commit "${described}")
    endif()
  endif()
endif()

set(text "// Written by cmake/SourceCommit.cmake at build time.\n#define ZAVRINE_SOURCE_COMMIT \"${commit}\"\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
