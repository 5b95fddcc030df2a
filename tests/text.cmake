# Text: fonts, labels and the text draw, in real windows and against the
# library's private units.
if(SAPLING_WITH_TEXT)
  find_package(SDL2_ttf REQUIRED)
  set(_text ${CMAKE_CURRENT_LIST_DIR}/text)
  sapling_add_test(label_pixels_test
    SOURCES ${_text}/label_pixels_test.cpp ${CMAKE_CURRENT_LIST_DIR}/support/counting_new.cpp
    LIBS SDL2_ttf::SDL2_ttf LABELS text DISPLAY)
  target_compile_definitions(label_pixels_test PRIVATE
    SAPLING_TEST_FONT="${PROJECT_SOURCE_DIR}/assets/fonts/DejaVuSans.ttf")
endif()
if(SAPLING_WITH_TEXT)
  sapling_add_test(font_test
    SOURCES ${_text}/font_test.cpp ${CMAKE_CURRENT_LIST_DIR}/support/counting_new.cpp LIBS GTest::gmock
    LABELS text)
  target_compile_definitions(font_test PRIVATE
    SAPLING_TEST_FONT="${PROJECT_SOURCE_DIR}/assets/fonts/DejaVuSans.ttf")
endif()
if(SAPLING_WITH_TEXT)
  sapling_add_test(glyph_atlas_test SOURCES ${_text}/glyph_atlas_test.cpp LIBS sapling_internals
    LABELS text)
endif()
