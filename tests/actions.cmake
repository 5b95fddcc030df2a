# The action map over stand-ins for its inputs, and its bindings file: no
# display. Over the real SDL trackers: in a real window.
set(_actions ${CMAKE_CURRENT_LIST_DIR}/actions)
sapling_add_test(actions_test
  SOURCES ${_actions}/action_map_test.cpp ${_actions}/bindings_json_test.cpp
          ${_actions}/action_map_sdl_test.cpp
  LABELS actions)
sapling_test_suites(actions_test SUITES ActionMapSdlTest LABELS actions DISPLAY)
