# The arena example's rules and controls, built from its sources in this
# tree (the example itself builds against the installed package, in
# package.cmake): the rules with no window, the controls over a real window
# and SDL's virtual pads.
set(_arena ${PROJECT_SOURCE_DIR}/examples/arena)
add_library(arena_rules_in_tree STATIC ${_arena}/rules.cpp ${_arena}/controls.cpp ${_arena}/rebind.cpp)
target_include_directories(arena_rules_in_tree PUBLIC ${_arena})
target_link_libraries(arena_rules_in_tree PUBLIC sapling PRIVATE sapling_warnings)
sapling_add_test(arena_rules_test SOURCES examples/arena_rules_test.cpp
  LIBS arena_rules_in_tree LABELS examples)
sapling_add_test(arena_rebind_test SOURCES examples/arena_rebind_test.cpp
  LIBS arena_rules_in_tree LABELS examples)
sapling_add_test(arena_controls_test SOURCES examples/arena_controls_test.cpp
  LIBS arena_rules_in_tree LABELS examples DISPLAY)
# The sheet written both ways the game loads it, through the loader.
if(SAPLING_WITH_IMAGES)
  sapling_add_test(arena_sheet_test
    SOURCES examples/arena_sheet_test.cpp ${_arena}/sheet_art.cpp
    LIBS arena_rules_in_tree SDL2_image::SDL2_image LABELS examples DISPLAY)
endif()
