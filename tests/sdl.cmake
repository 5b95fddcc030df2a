# The SDL backend against real SDL, in real windows on the test run's X
# display: the renderer and its view, textures, sprites and their batch, the
# logical screen, keys, text entry and pads. The suites named after
# DISPLAY_FREE open no window.
set(_sdl ${CMAKE_CURRENT_LIST_DIR}/sdl)
sapling_add_test(sdl_test
  SOURCES ${_sdl}/render2d_test.cpp ${_sdl}/render2d_view_test.cpp ${_sdl}/texture2d_test.cpp
          ${_sdl}/sprite_draw_test.cpp ${_sdl}/resolution_test.cpp ${_sdl}/input_handler_test.cpp
          ${_sdl}/text_input_test.cpp ${_sdl}/gamepads_test.cpp
  # Reads the presented frame back from the X server, looks into the display
  # connection's queue and moves its pointer.
  LIBS X11::X11
  LABELS backend
  DISPLAY DISPLAY_FREE NoWindowRendererDeathTest NoWindowTruncateTest NoWindowTextureTest
    OldRendererTest)
if(SAPLING_WITH_IMAGES)
  # The texture test makes its run-on PNGs with zlib.
  target_link_libraries(sdl_test PRIVATE ZLIB::ZLIB)
endif()
# The logical screen's scaling modes, full screen and the mouse over them,
# driven by real pointer events.
sapling_test_suites(sdl_test SUITES ResolutionTest LABELS backend TIMEOUT 120 DISPLAY)

# Draws of one texture batched into one call, held pixel for pixel against
# one copy per draw in a second real window. Where the batch goes out is
# shown by counting operator new, whose replacement would also hide the
# sanitizers' new/delete checks from every other test of an executable: so
# this one stands apart.
sapling_add_test(sdl_sprite_batch_test
  SOURCES ${_sdl}/sprite_batch_test.cpp ${CMAKE_CURRENT_LIST_DIR}/support/counting_new.cpp
  LABELS backend DISPLAY)

# Shapes from the renderer and from Shape2D nodes, read back from a real
# window. Its test of steady drawing puts its own operator new in the
# program's place, so this executable stands apart.
sapling_add_test(sdl_shapes_test SOURCES ${_sdl}/shapes_test.cpp LABELS backend DISPLAY)

# NewSdlRenderer2D against SDL calls that fail without a reason: the calls
# are interposed at link time, so this executable stands apart.
sapling_add_test(sdl_failure_test SOURCES ${_sdl}/render2d_failure_test.cpp
  LABELS backend DISPLAY)
target_link_options(sdl_failure_test PRIVATE
  -Wl,--wrap=SDL_CreateWindow -Wl,--wrap=SDL_SetWindowFullscreen
  -Wl,--wrap=SDL_CreateRenderer -Wl,--wrap=SDL_DestroyWindow)

# The loader's unit built as it is without SDL_image, beside the real one:
# its own compile definitions, so an executable of its own.
sapling_add_test(sdl_image_load_off_test
  SOURCES ${_sdl}/image_load_test.cpp ${PROJECT_SOURCE_DIR}/sapling/sdl/image_load.cpp
  LIBS sapling_internals LABELS backend)
set_source_files_properties(${PROJECT_SOURCE_DIR}/sapling/sdl/image_load.cpp
  TARGET_DIRECTORY sdl_image_load_off_test PROPERTIES COMPILE_DEFINITIONS SAPLING_WITH_IMAGES=0)
