# Unit tests for the core value types, the node tree and the frame. None of
# them touch SDL: the tree draws into a recording renderer. Each test's name
# starts with its executable's, so names stay unique across the whole suite.
foreach(_test core/core_test node_test node2d_sprite_test camera_node_test run_frame_test
              frame_time_test game_loop_test)
  get_filename_component(_name ${_test} NAME)
  sapling_add_test(${_name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_test}.cpp LIBS GTest::gmock
    PREFIX "${_name}." LABELS core_tree TIMEOUT 30)
endforeach()
# The tree's passes are shown to allocate nothing by counting operator new.
target_sources(node_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support/counting_new.cpp)

# The node directory's private units, tested on their own.
sapling_add_test(child_list_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/node/child_list_test.cpp
  LIBS GTest::gmock sapling_internals PREFIX "child_list_test." LABELS core_tree TIMEOUT 30)

# Where the makers put nodes: the slot pool, and nodes made through it on many threads.
sapling_add_test(node_pool_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/node/node_pool_test.cpp
  LIBS sapling_internals PREFIX "node_pool_test." LABELS core_tree TIMEOUT 120)

# The shortest-digits fallback against to_chars (a large table: a few seconds).
sapling_add_test(shortest_digits_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/core/shortest_digits_test.cpp
  LIBS sapling_internals PREFIX "shortest_digits_test." LABELS core_tree TIMEOUT 120)
sapling_add_test(draw_order_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/node/draw_order_test.cpp
  PREFIX "draw_order_test." LABELS core_tree TIMEOUT 60)

# Animated sprites: the tree suites draw into a recording renderer, the pixel
# suite opens a window.
sapling_add_test(animated_sprite2d_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/node/animated_sprite2d_test.cpp
  PREFIX "animated_sprite2d_test." LABELS core_tree TIMEOUT 60
  DISPLAY DISPLAY_FREE AnimatedSpriteTest Clips/AnimatedSpriteAdvanceTest
    Scenes/AnimatedSpriteDrawTest AnimatedSpriteGridTest FrameDeltaTest)
# Shape2D's place in the tree walk, through a recording renderer.
sapling_add_test(shape2d_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/node/shape2d_test.cpp
  PREFIX "shape2d_test." LABELS core_tree TIMEOUT 60)
# The shapes' triangles, as pure functions.
sapling_add_test(tessellate_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/rendering/tessellate_test.cpp
  LIBS sapling_internals PREFIX "tessellate_test." LABELS core_tree TIMEOUT 30)
sapling_add_test(texture_cache_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/rendering/texture_cache_test.cpp
  PREFIX "texture_cache_test." LABELS core_tree TIMEOUT 30)
# The logical screen's arithmetic (scale modes, bars, high-DPI points).
sapling_add_test(scaling_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/rendering/scaling_test.cpp
  PREFIX "scaling_test." LABELS core_tree TIMEOUT 30)

# The standard streams filled before main, and the switch that leaves them
# closed: a probe program started with descriptor 2 closed.
add_executable(standard_streams_probe ${CMAKE_CURRENT_LIST_DIR}/core/standard_streams_probe.cpp)
target_link_libraries(standard_streams_probe PRIVATE Sapling::sapling sapling_warnings)
sapling_add_test(standard_streams_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core/standard_streams_test.cpp
  PREFIX "standard_streams_test." LABELS core_tree TIMEOUT 30)
target_compile_definitions(standard_streams_test
  PRIVATE SAPLING_STREAMS_PROBE="$<TARGET_FILE:standard_streams_probe>")
add_dependencies(standard_streams_test standard_streams_probe)
