# The entry's frame step and loop, driven through recording doubles: no
# window, no display.
if(TARGET sapling_game AND TARGET sample_app)
  sapling_add_test(main_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/main/entry_test.cpp
    LIBS GTest::gmock sapling_game sample_app LABELS scene)
endif()
