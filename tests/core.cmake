# The core value types, errors, the log and the number text form: no SDL.
# Each test's name starts with its executable's, so names stay unique across
# the whole suite.
set(_core ${CMAKE_CURRENT_LIST_DIR}/core)
sapling_add_test(core_test
  SOURCES ${_core}/error_test.cpp ${_core}/format_test.cpp ${_core}/log_test.cpp
          ${_core}/rect2d_test.cpp ${_core}/vector2_test.cpp ${_core}/shortest_digits_test.cpp
  LIBS GTest::gmock sapling_internals PREFIX "core_test." LABELS core_tree TIMEOUT 30)
# The shortest-digits fallback against to_chars (a large table: a few seconds).
sapling_test_suites(core_test SUITES ShortestDigits LABELS core_tree TIMEOUT 120)

# The standard streams filled before main, and the switch that leaves them
# closed: a probe program started with descriptor 2 closed, so this test
# stands apart with the probe's path compiled in.
add_executable(standard_streams_probe ${_core}/standard_streams_probe.cpp)
target_link_libraries(standard_streams_probe PRIVATE Sapling::sapling sapling_warnings)
sapling_add_test(core_standard_streams_test SOURCES ${_core}/standard_streams_test.cpp
  PREFIX "core_standard_streams_test." LABELS core_tree TIMEOUT 30)
target_compile_definitions(core_standard_streams_test
  PRIVATE SAPLING_STREAMS_PROBE="$<TARGET_FILE:standard_streams_probe>")
add_dependencies(core_standard_streams_test standard_streams_probe)

# The heap kept between frames: glibc's allocator observed after a renderer is
# made, each case in a child process of its own, so the allocator starts
# untouched by other tests.
sapling_add_test(core_heap_keep_test SOURCES ${_core}/heap_keep_test.cpp LIBS sapling_internals
  LABELS backend DISPLAY DISPLAY_FREE NoWindowHeapKeepTest)
