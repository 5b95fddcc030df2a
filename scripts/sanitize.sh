#!/usr/bin/env bash
# The whole test suite (unit, backend and end-to-end) built with
# AddressSanitizer, UndefinedBehaviorSanitizer and float-cast-overflow (the
# sanitize preset, into build-sanitize), run under a virtual X display.
# LeakSanitizer stays on; only leaks inside the system's graphics stack and
# SDL are suppressed (tests/sanitizer.supp). The sanitizer options are the
# sanitize test preset's: every process of the suite, the game under the
# end-to-end drivers included, inherits them. Extra arguments go to ctest
# (e.g. -R node, -L e2e); JOBS sets the build and test jobs. A test whose
# only fault was LeakSanitizer's own tracer crashing at its exit runs again
# once. Usage: scripts/sanitize.sh [ctest arguments] (`make sanitize`).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
status=0
python3 -B tests/support/xsession.py run -- ctest --preset sanitize -j "$jobs" "$@" || status=$?
# A test that passed and leaked nothing, but whose exit LeakSanitizer's own
# tracer crashed on, runs once more (scripts/sanitize_rerun.py says when);
# any other failure stands.
if [ "$status" -ne 0 ] && python3 -B scripts/sanitize_rerun.py build-sanitize; then
  status=0
  python3 -B tests/support/xsession.py run -- ctest --preset sanitize --rerun-failed -j "$jobs" ||
    status=$?
fi
exit "$status"
