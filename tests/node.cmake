# The node tree, its kinds and its private units. The tree draws into a
# recording renderer; only the animated sprite's pixel suite opens a window,
# in an executable of its own.
set(_node ${CMAKE_CURRENT_LIST_DIR}/node)
sapling_add_test(node_test
  SOURCES ${_node}/node_test.cpp ${_node}/passes_test.cpp ${_node}/node2d_test.cpp
          ${_node}/sprite2d_test.cpp ${_node}/camera2d_test.cpp ${_node}/child_list_test.cpp
          ${_node}/node_pool_test.cpp ${_node}/draw_order_test.cpp
          ${_node}/animated_sprite2d_test.cpp ${_node}/shape2d_test.cpp
          # The tree's passes are shown to allocate nothing by counting operator new.
          ${CMAKE_CURRENT_LIST_DIR}/support/counting_new.cpp
  LIBS GTest::gmock sapling_internals PREFIX "node_test." LABELS core_tree TIMEOUT 30)
# Where the makers put nodes: the slot pool, and nodes made through it on many threads.
sapling_test_suites(node_test SUITES SlotPool NodePool Sizes/SlotPoolSizes Kinds/MadeInARow
  LABELS core_tree TIMEOUT 120)
# The sorted draw, Shape2D's place in the tree walk and the animated sprites
# in the tree.
sapling_test_suites(node_test
  SUITES DrawOrderProperty SortedDrawPass Cases/DrawOrderTable Spreads/SortSpreadTest
         Changes/ChangedBeforeItsTurnTest Shape2DTest AnimatedSpriteTest
         Clips/AnimatedSpriteAdvanceTest Scenes/AnimatedSpriteDrawTest AnimatedSpriteGridTest
         FrameDeltaTest
  LABELS core_tree TIMEOUT 60)
# Animated sprites read back from a real window, apart from the counting
# operator new above (it would hide the sanitizers' new/delete checks from the
# window's graphics stack); the same names as the tree's tests.
sapling_add_test(node_pixels_test SOURCES ${_node}/animated_sprite2d_pixels_test.cpp
  PREFIX "node_test." LABELS core_tree TIMEOUT 60 DISPLAY)
