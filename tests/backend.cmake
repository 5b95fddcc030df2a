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
  LABELS backend DISPLAY)

# NewSdlRenderer2D against SDL calls that fail without a reason: the calls
# are interposed at link time, so this executable stands apart.
sapling_add_test(sdl_failure_test SOURCES ${_sdl}/render2d_failure_test.cpp
  LABELS backend DISPLAY)
target_link_options(sdl_failure_test PRIVATE
  -Wl,--wrap=SDL_CreateWindow -Wl,--wrap=SDL_SetWindowFullscreen
  -Wl,--wrap=SDL_CreateRenderer -Wl,--wrap=SDL_DestroyWindow)

# The bitmap loader's checks as pure functions: no display.
sapling_add_test(bmp_check_test SOURCES ${_sdl}/bmp_check_test.cpp LIBS sapling_internals
  LABELS backend)

# The umbrella header after Xlib and SDL_syswm.h, as a game that talks to the
# window system includes them: it must build. No display.
sapling_add_test(umbrella_after_x11_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/umbrella_after_x11_test.cpp
  LABELS backend)
