# Sapling as other people's games use it: this build installed into a scratch
# prefix, then only that prefix (CMake package, pkg-config, headers) used to
# build and run examples/ in their own virtual X displays. The install step is
# a fixture the other steps need; the examples build is one for the runs.

# A library built with sanitizers (or fuzzing coverage) needs their runtimes
# wherever it is linked, so the games built here get the same flags.
set(_package_link_flags)
if(SAPLING_SANITIZE)
  list(APPEND _package_link_flags -fsanitize=${SAPLING_SANITIZE})
endif()
get_target_property(_package_lib_options sapling COMPILE_OPTIONS)
foreach(_option IN LISTS _package_lib_options)
  if(_option MATCHES "^-fsanitize=")
    list(APPEND _package_link_flags ${_option})
  endif()
endforeach()
list(JOIN _package_link_flags " " _package_link_flags)

set(SAPLING_PACKAGE_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/package/package.sh)
set(SAPLING_PACKAGE_ENV
  SAPLING_SOURCE_DIR=${PROJECT_SOURCE_DIR}
  SAPLING_BUILD_DIR=${PROJECT_BINARY_DIR}
  WORK=${CMAKE_CURRENT_BINARY_DIR}/package-work
  SAPLING_VERSION=${PROJECT_VERSION}
  CXX=${CMAKE_CXX_COMPILER}
  X11_CLOSE=$<TARGET_FILE:x11_close>
  PYTHON=${Python3_EXECUTABLE}
  SAPLING_LINK_FLAGS=${_package_link_flags}
)

# step -> timeout in seconds, fixtures it sets up, fixtures it needs
function(sapling_package_test step timeout setup required)
  sapling_add_test(package.${step} COMMAND bash ${SAPLING_PACKAGE_SCRIPT} ${step}
    LABELS package TIMEOUT ${timeout}
    PROPERTIES ENVIRONMENT "${SAPLING_PACKAGE_ENV}")
  if(setup)
    set_tests_properties(package.${step} PROPERTIES FIXTURES_SETUP ${setup})
  endif()
  if(required)
    set_tests_properties(package.${step} PROPERTIES FIXTURES_REQUIRED "${required}")
  endif()
endfunction()

sapling_package_test(install 60 sapling_prefix "")
sapling_package_test(layout 60 "" sapling_prefix)
sapling_package_test(version 60 "" sapling_prefix)
sapling_package_test(pkgconfig 60 "" sapling_prefix)
sapling_package_test(warnings 60 "" sapling_prefix)
sapling_package_test(examples 120 sapling_examples sapling_prefix)
sapling_package_test(frames 60 "" "sapling_prefix;sapling_examples")
sapling_package_test(orbit 60 "" "sapling_prefix;sapling_examples")
sapling_package_test(hello 60 "" "sapling_prefix;sapling_examples")
sapling_package_test(pointer 120 "" "sapling_prefix;sapling_examples")
sapling_package_test(typing 120 "" "sapling_prefix;sapling_examples")
sapling_package_test(arena 180 "" "sapling_prefix;sapling_examples")

# The README's library build in a directory, then what `make run` builds there.
sapling_add_test(package.library_then_game
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/library_then_game.sh ${PROJECT_SOURCE_DIR}
          ${CMAKE_CURRENT_BINARY_DIR}/library-then-game
  LABELS package TIMEOUT 300)
# The README's program, whose main has no start-up guards of its own, with
# standard error closed and no bitmap: closing its window still ends it.
sapling_add_test(package.hello_closed_stderr
  COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_SOURCE_DIR}/package/closed_stderr.py
          ${CMAKE_CURRENT_BINARY_DIR}/package-work/examples-build/hello/hello "Hello Sapling"
          $<TARGET_FILE:x11_close> ${CMAKE_CURRENT_BINARY_DIR}/package-work/hello-closed-stderr
  LABELS package TIMEOUT 120
  PROPERTIES FIXTURES_REQUIRED "sapling_prefix;sapling_examples")
