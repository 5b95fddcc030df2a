# The sample scene and the entry's frame loop, driven through recording
# doubles: no window, no display, so they run anywhere and fast.
if(TARGET sapling_game AND TARGET sample_app)
  sapling_add_test(game_scene_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/game/game_scene_test.cpp
    LIBS GTest::gmock sapling_game sample_app LABELS scene)
  sapling_add_test(frame_loop_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/main/frame_loop_test.cpp
    LIBS GTest::gmock sapling_game sample_app LABELS scene)
endif()
# The sample scene in a real window, every compared frame read back.
if(TARGET sapling_game)
  sapling_add_test(game_pixels_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/game/game_pixels_test.cpp
    LIBS sapling_game LABELS scene DISPLAY)
  target_compile_definitions(game_pixels_test PRIVATE
    SAPLING_ASSET_DIR="${PROJECT_SOURCE_DIR}/assets")
endif()
