# The sample scene and the frame loop, driven through recording doubles: no
# window, no display, so they run anywhere and fast.
if(TARGET sapling_game AND TARGET sample_app)
  foreach(name game_scene_test frame_loop_test)
    add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
    target_link_libraries(${name} PRIVATE test_support GTest::gmock sapling_game sample_app)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 60 LABELS scene)
  endforeach()
endif()
