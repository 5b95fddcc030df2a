# Text: fonts, labels and the text draw, in real windows and against the
# library's private units.
if(SAPLING_WITH_TEXT)
  find_package(SDL2_ttf REQUIRED)
  set(_text ${CMAKE_CURRENT_LIST_DIR}/text)
  # No window: a quad recorder, and the private units.
  sapling_add_test(text_test
    SOURCES ${_text}/font_test.cpp ${_text}/text_draw_test.cpp ${_text}/font_check_test.cpp
            ${_text}/line_breaking_test.cpp ${_text}/glyph_atlas_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/support/counting_new.cpp
    LIBS GTest::gmock sapling_internals LABELS text)
  target_compile_definitions(text_test PRIVATE
    SAPLING_TEST_FONT="${PROJECT_SOURCE_DIR}/assets/fonts/DejaVuSans.ttf")
  # Real windows against SDL_ttf (a test dependency only), in a process of
  # their own: text_test counts C's allocations too, which here would count
  # SDL's and the video driver's.
  sapling_add_test(text_pixels_test
    SOURCES ${_text}/label_pixels_test.cpp ${CMAKE_CURRENT_LIST_DIR}/support/counting_new.cpp
    LIBS SDL2_ttf::SDL2_ttf LABELS text DISPLAY)
  target_compile_definitions(text_pixels_test PRIVATE
    SAPLING_TEST_FONT="${PROJECT_SOURCE_DIR}/assets/fonts/DejaVuSans.ttf")
endif()
