# A packager's plain build, configured afresh in BINARY from SOURCE: no warning may stop it
# (no -Werror on any compile line) and it builds no test (BUILD_TESTING is off unless asked).
#   cmake -DSOURCE=... -DBINARY=... -P check_plain_build.cmake
file(REMOVE_RECURSE ${BINARY})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -DCMAKE_BUILD_TYPE=Release
  RESULT_VARIABLE configured OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "a plain Release configure failed:\n${errors}")
endif()
file(READ ${BINARY}/compile_commands.json commands)
file(REMOVE_RECURSE ${BINARY})
if(commands MATCHES "-Werror[^=]")
  message(FATAL_ERROR "a plain Release build treats warnings as errors")
endif()
if(commands MATCHES "/tests/")
  message(FATAL_ERROR "a plain Release build builds tests")
endif()
