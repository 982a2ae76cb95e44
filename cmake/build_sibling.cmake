# Brings another preset's build folder up to date before the native test run
# uses its binaries, so no suite tests what an earlier edit left behind: a
# no-op when the folder is current, and a failure naming the make target that
# sets it up when it is not configured.
#   cmake -DFOLDER=DIR -DMAKE_TARGET=NAME [-DTARGETS=a,b,...] -P build_sibling.cmake
if(NOT EXISTS ${FOLDER}/CMakeCache.txt)
  message(FATAL_ERROR "${FOLDER} is not configured: make it with `make ${MAKE_TARGET}`")
endif()
set(targetArguments "")
if(TARGETS)
  string(REPLACE "," ";" TARGETS "${TARGETS}")
  set(targetArguments --target ${TARGETS})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${FOLDER} ${targetArguments} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FOLDER} does not build (`make ${MAKE_TARGET}` builds it)")
endif()
