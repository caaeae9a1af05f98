# Helpers that keep each source folder self-contained.
#
# oryx_area(NAME [SUBDIRS dir...] [DEPS lib...])
#   Builds every *.cc of the calling folder (and of the named sub-folders)
#   into the static library NAME (position-independent, hidden visibility).
#   The core shared library links every area whole, so exported commands in
#   any area are exported.
#
# oryx_unit_tests(NAME [DEPS lib...] [PROPERTIES prop value...])
#   Builds every *.cc of the calling folder into the GoogleTest program
#   NAME and registers its tests with ctest (with the extra test
#   properties, e.g. FIXTURES_REQUIRED postgres).

set_property(GLOBAL PROPERTY ORYX_AREAS "")

function(oryx_area name)
  cmake_parse_arguments(A "" "" "SUBDIRS;DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  foreach(sub ${A_SUBDIRS})
    file(GLOB sub_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cc)
    list(APPEND srcs ${sub_srcs})
  endforeach()
  if(NOT srcs)
    # A folder that holds no code yet still gives its library.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cc)
    file(WRITE ${stub} "// ${name} holds no code yet.\n")
    set(srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE ORYX_BUILDING_CORE=1)
  target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY ORYX_AREAS ${name})
endfunction()

function(oryx_unit_tests name)
  cmake_parse_arguments(A "" "" "DEPS;PROPERTIES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs} ${PROJECT_SOURCE_DIR}/tests/support/suite_setup_check.cc)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} oryx_runtime GTest::gtest GTest::gtest_main GTest::gmock)
  # Discovered tests get their properties through a generated script that
  # splits every list, so each property carries one value: a two-entry
  # ENVIRONMENT would lose its second entry.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "ORYX_LIB=${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/liboryx.so"
               ENVIRONMENT_MODIFICATION "ORYX_SOURCE_DIR=set:${PROJECT_SOURCE_DIR}"
    ${A_PROPERTIES})
endfunction()
