# cmake -DCHECKER=<check_includes.cmake> -DFIXTURE=<fixture dir> -P selftest.cmake
# Runs the layering checker on a small tree with one planted upward
# include and fails unless the checker fails naming exactly that line.
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${FIXTURE} -P ${CHECKER}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(expected "oryxlib/data/planted.cc: #include \"oryxlib/http/site/site_server.h\"")
if(result EQUAL 0)
  message(FATAL_ERROR "the checker passed a tree with an upward include")
endif()
string(FIND "${err}" "${expected}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the checker failed without naming the planted line:\n${err}")
endif()
string(FIND "${err}" "allowed.cc" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the checker named an include that is allowed:\n${err}")
endif()
