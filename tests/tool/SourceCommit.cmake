# cmake/SourceCommit.cmake on the trees a build may come from: a checkout, the same one
# with a change not committed, a tarball (alone and unpacked inside a checkout), and each
# with GIT_DIR and GIT_WORK_TREE naming another repository in the environment, which
# must not change what the header says.
#   cmake -DSCRIPT=<cmake/SourceCommit.cmake> -DDIR=<scratch folder> -P SourceCommit.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/RequireTool.cmake)
zavrine_require_tool(git git git)

file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR}/repo ${DIR}/other ${DIR}/tarball ${DIR}/repo/inner)
# Two repositories of one commit each, with their own identities, nothing from ~/.gitconfig.
set(ENV{GIT_CONFIG_NOSYSTEM} 1)
set(ENV{HOME} ${DIR})
foreach(repo repo other)
  file(WRITE ${DIR}/${repo}/file "${repo}\n")
  foreach(step "init -q" "add file" "-c user.name=t -c user.email=t@t commit -q -m ${repo}")
    separate_arguments(words UNIX_COMMAND "${step}")
    execute_process(COMMAND ${git} -C ${DIR}/${repo} ${words} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "git ${step} in ${repo} failed")
    endif()
  endforeach()
endforeach()
execute_process(COMMAND ${git} -C ${DIR}/repo rev-parse --short HEAD OUTPUT_VARIABLE commit
                OUTPUT_STRIP_TRAILING_WHITESPACE)

function(expect source want)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DOUT=${DIR}/commit.h -P ${SCRIPT}
                  RESULT_VARIABLE status)
  file(READ ${DIR}/commit.h header)
  if(NOT status EQUAL 0 OR NOT header MATCHES "#define ZAVRINE_SOURCE_COMMIT \"${want}\"\n")
    message(SEND_ERROR "${source} with GIT_DIR '$ENV{GIT_DIR}', GIT_WORK_TREE '$ENV{GIT_WORK_TREE}': wanted \"${want}\", got: ${header}")
  endif()
endfunction()

foreach(environment none git-dir work-tree)
  if(environment STREQUAL "git-dir")
    set(ENV{GIT_DIR} ${DIR}/other/.git)
  elseif(environment STREQUAL "work-tree")
    set(ENV{GIT_WORK_TREE} ${DIR}/other)
  endif()
  expect(${DIR}/repo "${commit}")
  expect(${DIR}/tarball "unknown")
  expect(${DIR}/repo/inner "unknown")
endforeach()
unset(ENV{GIT_DIR})
unset(ENV{GIT_WORK_TREE})
file(APPEND ${DIR}/repo/file "changed\n")
expect(${DIR}/repo "${commit}-dirty")
