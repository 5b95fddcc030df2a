# The image checks (sapling/image) as pure functions over bytes, and the
# bitmap reader over files in a scratch directory: no display. The PNG and
# JPEG checks are held to what libpng and SDL_image decode from the same
# bytes, so they are built only where those decoders are.
set(_image ${CMAKE_CURRENT_LIST_DIR}/image)
set(_image_sources ${_image}/bmp_check_test.cpp)
set(_image_libs sapling_internals)
if(SAPLING_WITH_IMAGES)
  list(APPEND _image_sources
    ${_image}/image_check_test.cpp ${_image}/png_check_test.cpp ${_image}/jpeg_check_test.cpp)
  list(APPEND _image_libs SDL2_image::SDL2_image ZLIB::ZLIB)
endif()
sapling_add_test(image_test SOURCES ${_image_sources} LIBS ${_image_libs}
  LABELS backend image)

# The loader's unit built as it is without SDL_image, beside the real one:
# its own compile definitions, so an executable of its own.
sapling_add_test(image_load_off_test
  SOURCES ${_image}/image_load_off_test.cpp ${PROJECT_SOURCE_DIR}/sapling/sdl/image_load.cpp
  LIBS sapling_internals LABELS backend image)
set_source_files_properties(${PROJECT_SOURCE_DIR}/sapling/sdl/image_load.cpp
  TARGET_DIRECTORY image_load_off_test PROPERTIES COMPILE_DEFINITIONS SAPLING_WITH_IMAGES=0)
