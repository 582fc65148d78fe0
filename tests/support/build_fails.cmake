# cmake -DBUILD_DIR=<dir> -DTARGET=<target> -DCONFIG=<config> -DREFUSAL=<regex> -P build_fails.cmake
# Passes when building the target fails and the build's output matches
# REFUSAL: the build fails for the reason the test is about, not another.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET} --config ${CONFIG}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result EQUAL 0)
  message(FATAL_ERROR "${TARGET} built, but must not")
endif()
if(NOT out MATCHES "${REFUSAL}")
  message(FATAL_ERROR "${TARGET} did not build, but not because of ${REFUSAL}:\n${out}")
endif()
