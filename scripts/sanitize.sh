#!/usr/bin/env bash
# The whole test suite (unit, backend and end-to-end) built with
# AddressSanitizer, UndefinedBehaviorSanitizer and float-cast-overflow (the
# sanitize preset, into build-sanitize), run under a virtual X display.
# LeakSanitizer stays on; only leaks inside the system's graphics stack and
# SDL are suppressed (tests/sanitizer.supp). The sanitizer options are the
# sanitize test preset's: every process of the suite, the game under the
# end-to-end drivers included, inherits them, and runs Mesa's software
# rasteriser on two threads (LP_NUM_THREADS=2): with one a core, on a machine
# of many, LeakSanitizer's tracer crashed at the exit of window tests that
# had passed ("Tracer caught signal 11"). Extra arguments go to ctest
# (e.g. -R node, -L e2e); JOBS sets the build and test jobs.
# Usage: scripts/sanitize.sh [ctest arguments] (`make sanitize`).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
python3 -B tests/support/xsession.py run -- ctest --preset sanitize -j "$jobs" "$@"
