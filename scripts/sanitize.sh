#!/usr/bin/env bash
# The whole test suite (unit, backend and end-to-end) built with
# AddressSanitizer, UndefinedBehaviorSanitizer and float-cast-overflow into
# build-sanitize, run under a virtual X display. LeakSanitizer stays on; only
# leaks inside the system's graphics stack and SDL are suppressed
# (tests/sanitizer.supp). Extra arguments go to ctest (e.g. -R node).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build=build-sanitize
jobs="$(nproc)"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSAPLING_SANITIZE=address,undefined,float-cast-overflow
fi
cmake --build "$build" -j "$jobs"

# Every process of the suite, the game under the end-to-end harnesses
# included, inherits these.
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:abort_on_error=0:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

cd "$build"
"$root/scripts/with-xvfb.sh" \
  ctest --output-on-failure -j "$jobs" --timeout 900 "$@"
