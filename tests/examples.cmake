# The arena example's rules and controls, built from its sources in this
# tree (the example itself builds against the installed package, in
# package.cmake): the rules with no window, the controls over a real window
# and SDL's virtual pads.
set(_arena ${PROJECT_SOURCE_DIR}/examples/arena)
add_library(arena_rules_in_tree STATIC ${_arena}/rules.cpp ${_arena}/controls.cpp ${_arena}/rebind.cpp)
target_include_directories(arena_rules_in_tree PUBLIC ${_arena})
target_link_libraries(arena_rules_in_tree PUBLIC sapling PRIVATE sapling_warnings)
set(_examples_sources examples/arena_rules_test.cpp examples/arena_rebind_test.cpp
  examples/arena_controls_test.cpp)
set(_examples_libs arena_rules_in_tree)
set(_examples_windowed ArenaControlsTest)
# The sheet written both ways the game loads it, through the loader.
if(SAPLING_WITH_IMAGES)
  list(APPEND _examples_sources examples/arena_sheet_test.cpp ${_arena}/sheet_art.cpp)
  list(APPEND _examples_libs SDL2_image::SDL2_image)
  list(APPEND _examples_windowed Formats/ArenaSheetTest)
endif()
sapling_add_test(examples_test SOURCES ${_examples_sources} LIBS ${_examples_libs}
  LABELS examples)
sapling_test_suites(examples_test SUITES ${_examples_windowed} LABELS examples DISPLAY)
