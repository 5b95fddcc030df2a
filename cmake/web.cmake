# The browser build (emscripten): every program becomes a page, <name>.html
# with its .js, .wasm and, when it reads files, a .data package of them.
# Configured through the `web` preset; scripts/web.sh builds SDL2 first and
# passes its SDL2_DIR.

set(SAPLING_WEB_SHELL ${PROJECT_SOURCE_DIR}/web/shell.html.in)

# sapling_web_page(<target> TITLE <text> CONTROLS <text> [ASSETS <file>...])
# Each asset is put at the root of the page's file system, which is the
# program's working directory there, so "gopher.bmp" opens as it does natively.
function(sapling_web_page target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TITLE;CONTROLS" "ASSETS")
  set(SAPLING_PAGE_TITLE ${arg_TITLE})
  set(SAPLING_PAGE_CONTROLS ${arg_CONTROLS})
  set(shell ${PROJECT_BINARY_DIR}/shells/${target}.html)
  configure_file(${SAPLING_WEB_SHELL} ${shell} @ONLY)
  set(options --shell-file ${shell} -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=0
    # The toolchain's HTML minifier step fails in this package; the page is small anyway.
    -sMINIFY_HTML=0)
  foreach(asset IN LISTS arg_ASSETS)
    get_filename_component(name ${asset} NAME)
    list(APPEND options --preload-file ${asset}@/${name})
  endforeach()
  target_link_options(${target} PRIVATE ${options})
  set_target_properties(${target} PROPERTIES SUFFIX .html
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}
    LINK_DEPENDS "${shell};${arg_ASSETS}")
endfunction()

# The examples are games of their own that find an installed Sapling; here
# they find this tree's instead.
file(WRITE ${PROJECT_BINARY_DIR}/in-tree/SaplingConfig.cmake
  "# Sapling from the build tree that includes the examples.\n")
file(WRITE ${PROJECT_BINARY_DIR}/in-tree/SaplingConfigVersion.cmake
  "set(PACKAGE_VERSION ${PROJECT_VERSION})\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
set(Sapling_DIR ${PROJECT_BINARY_DIR}/in-tree CACHE PATH "" FORCE)

# The framework's SDL-free unit tests, run under node through CTest (the
# test's emulator), on GoogleTest built from Debian's sources.
option(SAPLING_WEB_UNIT_TESTS "Build the SDL-free unit tests for node" OFF)
if(SAPLING_WEB_UNIT_TESTS)
  enable_testing()
  set(gtest_src /usr/src/googletest)
  if(NOT EXISTS ${gtest_src}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest's sources are missing (Debian package googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(${gtest_src} googletest EXCLUDE_FROM_ALL)
  include(GoogleTest)
  # Each test name starts with its executable's, as in the native build; an
  # executable is a test folder's files that open no window and fork nothing.
  function(sapling_web_unit_test name)
    add_executable(${name} ${ARGN})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE sapling_internals gtest gmock gtest_main sapling_warnings)
    # Deep trees and the large digits table need more than the default heap.
    target_link_options(${name} PRIVATE -sALLOW_MEMORY_GROWTH=1)
    # node with the flags this toolchain's output needs (scripts/web-node.sh).
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/web-node.sh)
    gtest_discover_tests(${name} TEST_PREFIX "web.${name}." DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 300 LABELS web)
  endfunction()
  set(tests ${PROJECT_SOURCE_DIR}/tests)
  # The page the browser test drives the two loops with.
  add_executable(loop_page ${tests}/web/loop_page.cpp)
  target_link_libraries(loop_page PRIVATE sample_app sapling_warnings)
  sapling_web_page(loop_page TITLE "Loop" CONTROLS "")
  # The page the browser test reads the logical screen's bars and clicks from.
  add_executable(logical_page ${tests}/web/logical_page.cpp)
  target_link_libraries(logical_page PRIVATE sapling sapling_warnings)
  sapling_web_page(logical_page TITLE "Logical" CONTROLS "")
  sapling_web_unit_test(core_test ${tests}/core/error_test.cpp ${tests}/core/format_test.cpp
    ${tests}/core/log_test.cpp ${tests}/core/rect2d_test.cpp ${tests}/core/vector2_test.cpp
    ${tests}/core/shortest_digits_test.cpp)
  sapling_web_unit_test(node_test ${tests}/node/node_test.cpp ${tests}/node/passes_test.cpp
    ${tests}/node/node2d_test.cpp ${tests}/node/sprite2d_test.cpp ${tests}/node/camera2d_test.cpp
    ${tests}/node/child_list_test.cpp ${tests}/node/shape2d_test.cpp)
  sapling_web_unit_test(rendering_test ${tests}/rendering/scaling_test.cpp
    ${tests}/rendering/standard_camera2d_test.cpp)
  sapling_web_unit_test(sapling_test ${tests}/frame_loop_test.cpp ${tests}/frame_time_test.cpp)
  sapling_web_unit_test(input_test ${tests}/input/utf8_test.cpp)
endif()
