# End-to-end tests: the real game in a real (virtual) X window, driven with X
# key events and read back from screenshots. Each test starts its own Xvfb, so
# they run in parallel and need no display from the caller.
set(SAPLING_E2E_ARTIFACTS ${CMAKE_CURRENT_BINARY_DIR}/e2e-artifacts)

# test name -> timeout in seconds (generous: the game runs unpaced and shares
# the CPU with whatever else runs alongside)
foreach(_e2e window:60 close:60 no_display:60 no_vulkan:90 process_limits:120 turning:90
             movement:240 space:120 escape:120 free_sprite:90)
  string(REPLACE ":" ";" _e2e ${_e2e})
  list(GET _e2e 0 _name)
  list(GET _e2e 1 _timeout)
  sapling_add_test(e2e_${_name}
    # -B: no __pycache__ left in the source tree
    COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_SOURCE_DIR}/e2e/${_name}.py
            --game $<TARGET_FILE:sample_game>
            --close-tool $<TARGET_FILE:x11_close>
            --asset ${PROJECT_SOURCE_DIR}/assets/gopher.bmp
            --artifacts ${SAPLING_E2E_ARTIFACTS}
    LABELS e2e TIMEOUT ${_timeout}
    # 77: the bitmap gives nothing to measure by (see harness.py)
    PROPERTIES SKIP_RETURN_CODE 77)
endforeach()

# The sample game's SDL draw calls, counted by an LD_PRELOAD shim.
add_library(sdl_call_count MODULE ${CMAKE_CURRENT_LIST_DIR}/support/sdl_call_count.cpp)
target_link_libraries(sdl_call_count PRIVATE SDL2::SDL2 ${CMAKE_DL_LIBS})
sapling_add_test(e2e_sdl_calls
  COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_SOURCE_DIR}/e2e/sdl_calls.py
          --game $<TARGET_FILE:sample_game>
          --close-tool $<TARGET_FILE:x11_close>
          --asset ${PROJECT_SOURCE_DIR}/assets/gopher.bmp
          --artifacts ${SAPLING_E2E_ARTIFACTS}
  LABELS e2e TIMEOUT 120
  PROPERTIES SKIP_RETURN_CODE 77
             ENVIRONMENT "SAPLING_SDL_CALL_SHIM=$<TARGET_FILE:sdl_call_count>")
