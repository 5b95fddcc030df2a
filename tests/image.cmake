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
