# The sample scene, driven through recording doubles (no window, so it runs
# anywhere and fast), and in a real window, every compared frame read back.
if(TARGET sapling_game)
  set(_game_sources ${CMAKE_CURRENT_LIST_DIR}/game/game_pixels_test.cpp)
  set(_game_libs sapling_game)
  if(TARGET sample_app)
    list(APPEND _game_sources ${CMAKE_CURRENT_LIST_DIR}/game/game_scene_test.cpp)
    list(APPEND _game_libs GTest::gmock sample_app)
  endif()
  sapling_add_test(game_test SOURCES ${_game_sources} LIBS ${_game_libs} LABELS scene)
  target_compile_definitions(game_test PRIVATE SAPLING_ASSET_DIR="${PROJECT_SOURCE_DIR}/assets")
  sapling_test_suites(game_test SUITES GamePixelsTest LABELS scene DISPLAY)
endif()
