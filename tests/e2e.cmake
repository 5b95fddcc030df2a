# End-to-end tests: the real game in a real (virtual) X window, driven with X
# key events and read back from screenshots. Each test starts its own Xvfb, so
# they run in parallel and need no display from the caller.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(SAPLING_E2E_DIR ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
set(SAPLING_E2E_ARTIFACTS ${CMAKE_CURRENT_BINARY_DIR}/e2e-artifacts)

# test name -> script, timeout in seconds (generous: the game runs unpaced and
# shares the CPU with whatever else runs alongside)
set(SAPLING_E2E_TESTS
  window 60
  close 60
  no_display 60
  no_vulkan 90
  turning 90
  movement 240
  space 120
  escape 120
  free_sprite 90
  bad_bitmap 180
)

list(LENGTH SAPLING_E2E_TESTS _e2e_len)
math(EXPR _e2e_last "${_e2e_len} - 1")
foreach(_i RANGE 0 ${_e2e_last} 2)
  math(EXPR _j "${_i} + 1")
  list(GET SAPLING_E2E_TESTS ${_i} _name)
  list(GET SAPLING_E2E_TESTS ${_j} _timeout)
  add_test(NAME e2e_${_name}
    # -B: no __pycache__ left in the source tree
    COMMAND ${Python3_EXECUTABLE} -B ${SAPLING_E2E_DIR}/${_name}.py
            --game $<TARGET_FILE:sample_game>
            --close-tool $<TARGET_FILE:x11_close>
            --asset ${PROJECT_SOURCE_DIR}/assets/gopher.bmp
            --artifacts ${SAPLING_E2E_ARTIFACTS}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(e2e_${_name} PROPERTIES
    TIMEOUT ${_timeout}
    LABELS e2e
    # 77: the bitmap gives nothing to measure by (see harness.py)
    SKIP_RETURN_CODE 77)
endforeach()
