# Installs into a scratch prefix and checks that everything lands where a desktop finds it.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
set(expected bin/Zavrine bin/zavrine-bench share/applications/io.github.zavrine.Zavrine.desktop
    share/metainfo/io.github.zavrine.Zavrine.metainfo.xml share/man/man1/zavrine-bench.1.gz
    share/bash-completion/completions/zavrine-bench)
foreach(size 16 24 32 48 256)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/io.github.zavrine.Zavrine.png)
endforeach()
foreach(path ${expected})
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
