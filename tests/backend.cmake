# The SDL backend against real SDL, in real windows on the X display. Every
# test that opens a window takes the display lock: they share one display and
# its keyboard focus. The NoWindow* suites touch no display and run freely.
foreach(name sdl_renderer_test sdl_texture_test sdl_input_test)
  add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE test_support)
  gtest_discover_tests(${name}
    TEST_FILTER "-NoWindow*"
    DISCOVERY_TIMEOUT 30
    PROPERTIES RESOURCE_LOCK ${SAPLING_X11_LOCK} TIMEOUT 60 LABELS backend
  )
  gtest_discover_tests(${name}
    TEST_FILTER "NoWindow*"
    DISCOVERY_TIMEOUT 30
    PROPERTIES TIMEOUT 60 LABELS backend
  )
endforeach()

# The renderer test reads the presented frame back from the X server.
target_link_libraries(sdl_renderer_test PRIVATE X11::X11)

# NewSdlRenderer2D against SDL calls that fail without a reason: the calls
# are interposed at link time, so this executable stands apart.
add_executable(sdl_failure_test ${CMAKE_CURRENT_LIST_DIR}/sdl_failure_test.cpp)
target_link_libraries(sdl_failure_test PRIVATE test_support)
target_link_options(sdl_failure_test PRIVATE
  -Wl,--wrap=SDL_CreateWindow -Wl,--wrap=SDL_SetWindowFullscreen
  -Wl,--wrap=SDL_CreateRenderer -Wl,--wrap=SDL_DestroyWindow)
gtest_discover_tests(sdl_failure_test
  DISCOVERY_TIMEOUT 30
  PROPERTIES RESOURCE_LOCK ${SAPLING_X11_LOCK} TIMEOUT 60 LABELS backend
)

# The bitmap loader's checks as pure functions: no display.
add_executable(bmp_check_test ${CMAKE_CURRENT_LIST_DIR}/bmp_check_test.cpp)
target_link_libraries(bmp_check_test PRIVATE test_support sapling_internals)
gtest_discover_tests(bmp_check_test
  DISCOVERY_TIMEOUT 30
  PROPERTIES TIMEOUT 60 LABELS backend
)
