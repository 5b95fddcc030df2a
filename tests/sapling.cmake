# The top of the library: the frame, frame time, the game loop, and the
# umbrella header built after the window system's headers. None of them
# open a window: the tree draws into a recording renderer.
sapling_add_test(sapling_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_loop_test.cpp ${CMAKE_CURRENT_LIST_DIR}/frame_time_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/game_loop_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/umbrella_after_x11_test.cpp
  LIBS GTest::gmock PREFIX "sapling_test." LABELS core_tree TIMEOUT 30)
# The umbrella header after Xlib and SDL_syswm.h, as a game that talks to the
# window system includes them: it must build.
sapling_test_suites(sapling_test SUITES UmbrellaAfterX11Test LABELS backend TIMEOUT 60)
