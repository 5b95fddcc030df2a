# The image loaders against real SDL_image: their checks as pure functions,
# with no display.
set(_sdl ${CMAKE_CURRENT_LIST_DIR}/sdl)

# The bitmap loader's checks as pure functions: no display.
sapling_add_test(bmp_check_test SOURCES ${_sdl}/bmp_check_test.cpp LIBS sapling_internals
  LABELS backend)

# The PNG and JPEG loaders' checks as pure functions, held to what SDL_image
# decodes from the same bytes: no display.
if(SAPLING_WITH_IMAGES)
  sapling_add_test(image_check_test SOURCES ${_sdl}/image_check_test.cpp
    LIBS sapling_internals SDL2_image::SDL2_image ZLIB::ZLIB
    LABELS backend)
endif()

# The loader's unit built as it is without SDL_image, beside the real one.
sapling_add_test(image_load_off_test
  SOURCES ${_sdl}/image_load_off_test.cpp ${PROJECT_SOURCE_DIR}/sapling/sdl/image_load.cpp
  LIBS sapling_internals LABELS backend)
set_source_files_properties(${PROJECT_SOURCE_DIR}/sapling/sdl/image_load.cpp
  TARGET_DIRECTORY image_load_off_test PROPERTIES COMPILE_DEFINITIONS SAPLING_WITH_IMAGES=0)
