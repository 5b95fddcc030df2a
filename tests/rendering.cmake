# The rendering contracts' own arithmetic, as pure functions: the shapes'
# triangles, the logical screen (scale modes, bars, high-DPI points), the
# standard camera, and the texture cache over a counting loader.
set(_rendering ${CMAKE_CURRENT_LIST_DIR}/rendering)
sapling_add_test(rendering_test
  SOURCES ${_rendering}/tessellate_test.cpp ${_rendering}/scaling_test.cpp
          ${_rendering}/standard_camera2d_test.cpp ${_rendering}/texture_cache_test.cpp
  LIBS GTest::gmock sapling_internals PREFIX "rendering_test." LABELS core_tree TIMEOUT 30)
