# The SDL backend against real SDL, in real windows on the test run's X
# display. The suites named after DISPLAY_FREE open no window.
set(_sdl ${CMAKE_CURRENT_LIST_DIR}/sdl)
sapling_add_test(sdl_renderer_test SOURCES ${_sdl}/render2d_test.cpp
  LIBS X11::X11  # reads the presented frame back from the X server
  LABELS backend
  DISPLAY DISPLAY_FREE NoWindowRendererDeathTest NoWindowTruncateTest)
sapling_add_test(sdl_texture_test SOURCES ${_sdl}/texture2d_test.cpp
  LABELS backend DISPLAY DISPLAY_FREE NoWindowTextureTest)
sapling_add_test(sdl_input_test SOURCES ${_sdl}/input_handler_test.cpp
  LIBS X11::X11  # looks into the display connection's queue
  LABELS backend DISPLAY)

# NewSdlRenderer2D against SDL calls that fail without a reason: the calls
# are interposed at link time, so this executable stands apart.
sapling_add_test(sdl_failure_test SOURCES ${_sdl}/render2d_failure_test.cpp
  LABELS backend DISPLAY)
target_link_options(sdl_failure_test PRIVATE
  -Wl,--wrap=SDL_CreateWindow -Wl,--wrap=SDL_SetWindowFullscreen
  -Wl,--wrap=SDL_CreateRenderer -Wl,--wrap=SDL_DestroyWindow)

# Pads through SDL's virtual joysticks, pumped by a real window's renderer.
sapling_add_test(sdl_gamepads_test SOURCES ${_sdl}/gamepads_test.cpp
  LABELS backend DISPLAY)
# The texture test makes its run-on PNGs with zlib.
if(SAPLING_WITH_IMAGES)
  target_link_libraries(sdl_texture_test PRIVATE ZLIB::ZLIB)
endif()
# The umbrella header after Xlib and SDL_syswm.h, as a game that talks to the
# window system includes them: it must build. No display.
sapling_add_test(umbrella_after_x11_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/umbrella_after_x11_test.cpp
  LABELS backend)
# Sprite2D's drawing fields, the clear colour, screen space and the centred
# camera, read back from a real window.
sapling_add_test(sdl_sprite_draw_test SOURCES ${_sdl}/sprite_draw_test.cpp
  LABELS backend DISPLAY DISPLAY_FREE OldRendererTest)
# The view the renderer keeps between draws, and what makes it read anew,
# read back from a real window.
sapling_add_test(sdl_renderer_view_test SOURCES ${_sdl}/render2d_view_test.cpp
  LABELS backend DISPLAY)
# Draws of one texture batched into one call, held pixel for pixel against
# one copy per draw in a second real window; where the batch goes out.
sapling_add_test(sdl_sprite_batch_test
  SOURCES ${_sdl}/sprite_batch_test.cpp ${CMAKE_CURRENT_LIST_DIR}/support/counting_new.cpp
  LABELS backend DISPLAY)
# Shapes from the renderer and from Shape2D nodes, read back from a real window.
sapling_add_test(sdl_shapes_test SOURCES ${_sdl}/shapes_test.cpp LABELS backend DISPLAY)
# The logical screen's scaling modes, full screen and the mouse over them,
# read back from the X server and driven by real pointer events.
sapling_add_test(sdl_resolution_test SOURCES ${_sdl}/resolution_test.cpp
  LIBS X11::X11 LABELS backend DISPLAY TIMEOUT 120)
# Making text valid UTF-8 and stepping over code points: no display.
sapling_add_test(utf8_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/input/utf8_test.cpp LABELS backend)
# Text entry through the event tracker: real X key events and SDL's own
# text and editing events, in a real window.
sapling_add_test(sdl_text_input_test SOURCES ${_sdl}/text_input_test.cpp
  LABELS backend DISPLAY)
# The heap kept between frames: glibc's allocator observed after a renderer is
# made, each case in a child process of its own.
sapling_add_test(core_heap_keep_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/core/heap_keep_test.cpp
  LIBS sapling_internals
  LABELS backend DISPLAY DISPLAY_FREE NoWindowHeapKeepTest)
