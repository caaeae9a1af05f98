# cmake -DROOT=<source dir> -P check_includes.cmake
# Fails, naming each offending line, when a folder includes a header of a
# folder above it, or when an area's library names an area above it among
# its dependencies.
#
# The engine stacks core -> config -> helper -> data -> template -> http
# (httpparser <- message <- site <- transport <- exports) -> websocket.
# One row per rule: "folder@includes it must not have@includes allowed
# all the same" (the last part may be empty).
set(rules
  "oryxlib/core@oryxlib/(config|http|template|data|helper|websocket)/@"
  "oryxlib/config@oryxlib/(http|template|data|helper|websocket)/@"
  "oryxlib/helper@oryxlib/(data|template|http|websocket)/@"
  "oryxlib/data@oryxlib/(http|template|websocket)/@"
  "oryxlib/template@oryxlib/(http|websocket)/@"
  "oryxlib/http@oryxlib/websocket/@"
  "oryxlib/http/httpparser@oryxlib/http/(message|site|transport|exports)/@"
  "oryxlib/http/message@oryxlib/http/(site|transport|exports)/@oryxlib/http/site/site_context\\.h\""
  "oryxlib/http/site@oryxlib/http/(transport|exports)/@"
  "oryxlib/http/transport@oryxlib/http/exports/@")
set(faults "")
foreach(rule ${rules})
  string(FIND "${rule}" "@" at)
  string(SUBSTRING "${rule}" 0 ${at} folder)
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${rule}" ${at} -1 rest)
  string(FIND "${rest}" "@" at)
  string(SUBSTRING "${rest}" 0 ${at} above)
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${rest}" ${at} -1 allowed)
  file(GLOB_RECURSE files ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cc)
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "^#include \"${above}")
    foreach(line ${lines})
      if(allowed AND line MATCHES "^#include \"${allowed}")
        continue()
      endif()
      file(RELATIVE_PATH rel ${ROOT} ${f})
      string(APPEND faults "${rel}: ${line}\n")
    endforeach()
  endforeach()
endforeach()

# The areas' libraries by level; a library may depend on its own level
# and those below it.
set(levels
  "0|oryx_util oryx_core oryx_exports"
  "1|oryx_config"
  "2|oryx_helper oryx_httpclient oryx_qr oryx_captcha"
  "3|oryx_data oryx_cache oryx_fulltext"
  "4|oryx_template_engine oryx_template"
  "5|oryx_httpparser oryx_http"
  "6|oryx_websocket")
foreach(row ${levels})
  string(REPLACE "|" ";" parts "${row}")
  list(GET parts 0 level)
  list(GET parts 1 names)
  separate_arguments(names)
  foreach(n ${names})
    set(level_of_${n} ${level})
  endforeach()
endforeach()
file(GLOB_RECURSE lists ${ROOT}/oryxlib/CMakeLists.txt ${ROOT}/oryxlib/*/CMakeLists.txt)
foreach(f ${lists})
  file(READ ${f} text)
  string(REGEX MATCHALL "(oryx_area|target_link_libraries)\\(oryx_[a-z_]+[^)]*\\)" calls "${text}")
  foreach(call ${calls})
    string(REGEX MATCH "\\((oryx_[a-z_]+)" _ "${call}")
    set(name ${CMAKE_MATCH_1})
    if(NOT DEFINED level_of_${name})
      continue()
    endif()
    string(REGEX MATCHALL "oryx_[a-z_]+" deps "${call}")
    foreach(dep ${deps})
      if(dep STREQUAL name OR dep STREQUAL "oryx_area" OR NOT DEFINED level_of_${dep})
        continue()
      endif()
      if(level_of_${dep} GREATER level_of_${name})
        file(RELATIVE_PATH rel ${ROOT} ${f})
        string(APPEND faults "${rel}: ${name} depends on ${dep}, an area above it\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "includes that point up:\n${faults}")
endif()
