# Builds and runs generator/gen_kanji_table.cc, which writes
# kanji_table_data.cc (the QR encoder's Kanji table) from glibc iconv's
# CP932.
#
#   cmake -P oryxlib/helper/qr/gen_kanji_table.cmake
#
# Commit the regenerated file; the QR tests check the compiled table
# against iconv pair by pair.
get_filename_component(dir ${CMAKE_CURRENT_LIST_FILE} DIRECTORY)
set(work ${CMAKE_CURRENT_BINARY_DIR}/gen_kanji_table.tmp)
file(MAKE_DIRECTORY ${work})
execute_process(
  COMMAND c++ -std=c++17 -O1 -Wall -Wextra -o ${work}/gen_kanji_table ${dir}/generator/gen_kanji_table.cc
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gen_kanji_table: the generator does not build")
endif()
execute_process(COMMAND ${work}/gen_kanji_table ${dir}/kanji_table_data.cc RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${work})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gen_kanji_table: the generator failed")
endif()
