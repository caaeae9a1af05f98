# cmake -DROOT=<source dir> -P check_includes.cmake
# Fails, naming each offending line, when a folder includes a header of a
# folder above it.
set(rules
  "oryxlib/core|oryxlib/(config|http|template|data|helper|websocket)/"
  "oryxlib/config|oryxlib/(http|template|data|helper|websocket)/")
set(faults "")
foreach(rule ${rules})
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(SUBLIST parts 1 -1 above)
  string(REPLACE ";" "|" above "${above}")
  file(GLOB_RECURSE files ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cc)
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "^#include \"${above}")
    foreach(line ${lines})
      file(RELATIVE_PATH rel ${ROOT} ${f})
      string(APPEND faults "${rel}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "includes that point up:\n${faults}")
endif()
