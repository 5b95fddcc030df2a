# Unit tests for the core value types and the node tree. None of them touch
# SDL: the tree draws into a recording renderer.
set(SAPLING_CORE_TREE_TESTS core_test node_test node2d_sprite_test camera_node_test run_frame_test frame_time_test game_loop_test)

foreach(test_name IN LISTS SAPLING_CORE_TREE_TESTS)
  add_executable(${test_name} ${CMAKE_CURRENT_SOURCE_DIR}/${test_name}.cpp)
  target_link_libraries(${test_name} PRIVATE test_support GTest::gmock)
  # Prefixed with the executable so names stay unique across the whole suite.
  gtest_discover_tests(${test_name}
    TEST_PREFIX "${test_name}."
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS core_tree TIMEOUT 30
  )
endforeach()

# The node directory's private units, tested on their own.
add_executable(child_list_test ${CMAKE_CURRENT_SOURCE_DIR}/node/child_list_test.cpp)
target_link_libraries(child_list_test PRIVATE test_support GTest::gmock)
gtest_discover_tests(child_list_test
  TEST_PREFIX "child_list_test."
  DISCOVERY_MODE PRE_TEST
  PROPERTIES LABELS core_tree TIMEOUT 30
)
