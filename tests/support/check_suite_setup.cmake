# Runs PROBE (a test program whose SetUpTestSuite fails): it must end with
# status 1 and print no "[  SKIPPED ]" line, which ctest would read as a skip.
execute_process(COMMAND ${PROBE} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "exit status ${rc}, not 1:\n${out}${err}")
endif()
if(out MATCHES "\\[  SKIPPED \\]")
  message(FATAL_ERROR "the failed set-up reads as a skip:\n${out}")
endif()
if(NOT out MATCHES "set-up of test suite BrokenSuite failed")
  message(FATAL_ERROR "no failure line:\n${out}")
endif()
