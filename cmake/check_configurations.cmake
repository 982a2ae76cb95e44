# Configures each documented combination of the build's options, and each
# preset, into a folder of its own under WORK, without building, and fails
# naming every one that does not configure. The native test run runs it as
# build.configurations.
#   cmake -DSOURCE=DIR -DWORK=DIR -P check_configurations.cmake
file(REMOVE_RECURSE ${WORK})

function(check name preset)
  list(JOIN ARGN " " options)
  execute_process(COMMAND ${CMAKE_COMMAND} --preset ${preset} -B ${WORK}/${name} ${ARGN}
    WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(status EQUAL 0)
    message("${name}: cmake --preset ${preset} ${options} configures")
  else()
    message("${name}: cmake --preset ${preset} ${options} FAILS:\n${output}")
    set_property(GLOBAL APPEND PROPERTY failures ${name})
  endif()
endfunction()

set(siblings -DASIOLOOP_WINDOWS_TESTS=ON -DASIOLOOP_SANITIZER_TESTS=ON -DASIOLOOP_FUZZ_TESTS=ON)
# `make run`, and `make test`.
check(run native -DASIOLOOP_BUILD_TESTS=OFF -DASIOLOOP_BUILD_BENCH=OFF -DASIOLOOP_BUILD_VIEW=OFF)
check(test native -DASIOLOOP_BUILD_TESTS=ON -DASIOLOOP_BUILD_BENCH=ON -DASIOLOOP_BUILD_VIEW=ON ${siblings})
# Each of the three parts left out alone.
check(no-tests native -DASIOLOOP_BUILD_TESTS=OFF -DASIOLOOP_BUILD_BENCH=ON -DASIOLOOP_BUILD_VIEW=ON)
check(no-bench native -DASIOLOOP_BUILD_TESTS=ON -DASIOLOOP_BUILD_BENCH=OFF -DASIOLOOP_BUILD_VIEW=ON)
check(no-view native -DASIOLOOP_BUILD_TESTS=ON -DASIOLOOP_BUILD_BENCH=ON -DASIOLOOP_BUILD_VIEW=OFF ${siblings})
# The other presets as they stand, where their compiler is installed.
set(compiler_win32 i686-w64-mingw32-g++-posix)
set(compiler_win64 x86_64-w64-mingw32-g++-posix)
set(compiler_fuzz clang++)
foreach(preset IN ITEMS win32 win64 asan tsan fuzz)
  if(compiler_${preset})
    find_program(compiler ${compiler_${preset}} NO_CACHE)
    if(NOT compiler)
      message("${preset}: left out, no ${compiler_${preset}} here")
      continue()
    endif()
  endif()
  check(${preset} ${preset})
endforeach()

get_property(failures GLOBAL PROPERTY failures)
if(failures)
  list(JOIN failures ", " failures)
  message(FATAL_ERROR "Do not configure: ${failures}")
endif()
file(REMOVE_RECURSE ${WORK})
