# Making text valid UTF-8 and stepping over code points: no display.
sapling_add_test(input_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/input/utf8_test.cpp LABELS backend)
