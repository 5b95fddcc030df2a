# Hardening: the tree fuzzer (a seeded property test here, and a libFuzzer
# target with SAPLING_BUILD_FUZZER), the game fed bad bitmaps and no display,
# and a short soak under random keys. The game tests start their own Xvfb.
option(SAPLING_BUILD_FUZZER "Build the libFuzzer tree fuzzer (clang only)" OFF)
set(SAPLING_SOAK_SECONDS 5 CACHE STRING "How long the soak test of the test suite runs")

# The interpreter and its reference model, shared by both drivers.
add_library(tree_fuzz STATIC fuzz/tree_fuzz.cpp)
target_include_directories(tree_fuzz PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tree_fuzz PUBLIC Sapling::sapling PRIVATE sapling_warnings)

add_executable(tree_fuzz_test fuzz/tree_fuzz_test.cpp)
target_link_libraries(tree_fuzz_test PRIVATE tree_fuzz test_support)
gtest_discover_tests(tree_fuzz_test
  TEST_PREFIX "hardening."
  DISCOVERY_MODE PRE_TEST
  PROPERTIES TIMEOUT 300 LABELS "hardening;unit")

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
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(_hardening_dir ${CMAKE_CURRENT_SOURCE_DIR}/hardening)

  # One test per bad input, so each failure names its case.
  foreach(_case missing empty not_bmp truncated_header truncated_pixels directory fifo
                char_device file_too_large oversized huge_dimensions core_header_huge
                rle_oversized compression_4 compression_5 compression_6 compression_7 rle8_huge
                rle4_huge rle_at_budget largest_at_budget closed_stderr closed_stdio closed_pipe no_display)
    add_test(NAME hardening.bad_input.${_case}
      COMMAND ${Python3_EXECUTABLE} ${_hardening_dir}/bad_input.py
              --game $<TARGET_FILE:sample_game>
              --close-tool $<TARGET_FILE:x11_close>
              --asset ${PROJECT_SOURCE_DIR}/assets/gopher.bmp
              --case ${_case})
    set_tests_properties(hardening.bad_input.${_case} PROPERTIES
      TIMEOUT 120 LABELS "hardening;e2e")
  endforeach()


  # Resident memory can't be judged under AddressSanitizer, whose quarantine
  # holds on to freed memory by design; the crash and exit checks still run.
  set(_soak_rss)
  if(SAPLING_SANITIZE MATCHES "address")
    set(_soak_rss --no-rss-check)
  endif()
  add_test(NAME hardening.soak
    COMMAND ${Python3_EXECUTABLE} ${_hardening_dir}/soak.py
            --game $<TARGET_FILE:sample_game>
            --close-tool $<TARGET_FILE:x11_close>
            --asset ${PROJECT_SOURCE_DIR}/assets/gopher.bmp
            --seconds ${SAPLING_SOAK_SECONDS} ${_soak_rss})
  math(EXPR _soak_timeout "${SAPLING_SOAK_SECONDS} + 120")
  set_tests_properties(hardening.soak PROPERTIES TIMEOUT ${_soak_timeout} LABELS "hardening;e2e")
endif()
