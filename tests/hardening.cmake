# Hardening: the tree fuzzer (a seeded property test here, and a libFuzzer
# target with SAPLING_BUILD_FUZZER), the game fed bad bitmaps and no display,
# and a short soak under random keys. The game tests start their own Xvfb.
option(SAPLING_BUILD_FUZZER "Build the libFuzzer tree fuzzer (clang only)" OFF)
set(SAPLING_SOAK_SECONDS 5 CACHE STRING "How long the soak test of the test suite runs")

# The interpreter and its reference model, shared by both drivers.
add_library(tree_fuzz STATIC fuzz/tree_fuzz.cpp)
target_include_directories(tree_fuzz PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tree_fuzz PUBLIC Sapling::sapling PRIVATE sapling_warnings)

sapling_add_test(tree_fuzz_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/tree_fuzz_test.cpp LIBS tree_fuzz
  PREFIX "hardening." LABELS hardening unit TIMEOUT 300)

if(SAPLING_BUILD_FUZZER)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "SAPLING_BUILD_FUZZER needs clang (configure with CXX=clang++)")
  endif()
  # Coverage feedback from the library and the interpreter; the entry point
  # brings libFuzzer's own main.
  target_compile_options(sapling PRIVATE -fsanitize=fuzzer-no-link)
  target_compile_options(tree_fuzz PRIVATE -fsanitize=fuzzer-no-link)
  add_executable(tree_fuzzer fuzz/tree_fuzz_main.cpp)
  target_compile_options(tree_fuzzer PRIVATE -fsanitize=fuzzer)
  target_link_options(tree_fuzzer PRIVATE -fsanitize=fuzzer)
  target_link_libraries(tree_fuzzer PRIVATE tree_fuzz sapling_warnings)
endif()

if(SAPLING_BUILD_GAME)
  set(_hardening_dir ${CMAKE_CURRENT_SOURCE_DIR}/hardening)

  # One test per case of a driver's table (`SCRIPT --list` names them), so
  # each failure names its case: hardening.<script's name>.<case>.
  function(sapling_add_table_tests script timeout)
    get_filename_component(_name ${script} NAME_WE)
    execute_process(COMMAND ${Python3_EXECUTABLE} -B ${script} --list
      OUTPUT_VARIABLE _cases OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
    string(REPLACE "\n" ";" _cases "${_cases}")
    foreach(_case IN LISTS _cases)
      sapling_add_test(hardening.${_name}.${_case}
        COMMAND ${Python3_EXECUTABLE} -B ${script} ${ARGN} --case ${_case}
        LABELS hardening e2e TIMEOUT ${timeout})
    endforeach()
  endfunction()

  # Bad inputs in place of the game's bitmap.
  sapling_add_table_tests(${_hardening_dir}/bad_input.py 120
    --game $<TARGET_FILE:sample_game>
    --close-tool $<TARGET_FILE:x11_close>
    --asset ${PROJECT_SOURCE_DIR}/assets/gopher.bmp)

  # Resident memory can't be judged under AddressSanitizer, whose quarantine
  # holds on to freed memory by design; the crash and exit checks still run.
  set(_soak_rss)
  if(SAPLING_SANITIZE MATCHES "address")
    set(_soak_rss --no-rss-check)
  endif()

  # A storm of X key events at a real window. Each case bounds its own
  # waits; the timeout is for the worst.
  sapling_add_table_tests(${_hardening_dir}/storm.py 300
    --probe $<TARGET_FILE:storm_probe>
    --storm $<TARGET_FILE:x11_storm>
    --close-tool $<TARGET_FILE:x11_close>
    ${_soak_rss})

  math(EXPR _soak_timeout "${SAPLING_SOAK_SECONDS} + 120")
  sapling_add_test(hardening.soak
    COMMAND ${Python3_EXECUTABLE} -B ${_hardening_dir}/soak.py
            --game $<TARGET_FILE:sample_game>
            --close-tool $<TARGET_FILE:x11_close>
            --asset ${PROJECT_SOURCE_DIR}/assets/gopher.bmp
            --seconds ${SAPLING_SOAK_SECONDS} ${_soak_rss}
    LABELS hardening e2e TIMEOUT ${_soak_timeout})
endif()
