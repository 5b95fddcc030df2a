#!/usr/bin/env bash
# Builds the tree fuzzer with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (the fuzz preset, into build-fuzz), then fuzzes
# for the given number of seconds (default 60). Usage: scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

duration="${1:-}"
duration="${duration:-60}"
build=build-fuzz

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${JOBS:-$(nproc)}"

corpus="$build/fuzz-corpus"
artifacts="$build/fuzz-artifacts"
mkdir -p "$corpus" "$artifacts"
# A few fixed starting inputs, so even a short run begins with long
# operation sequences instead of growing them from nothing.
python3 -B scripts/fuzz_seeds.py "$corpus"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
log="$build/fuzz.log"
echo "Fuzzing the node tree for ${duration}s (log: $log)"
status=0
"$build/tests/tree_fuzzer" \
  -max_total_time="$duration" \
  -max_len=8192 \
  -timeout=20 \
  -rss_limit_mb=2048 \
  -print_final_stats=1 \
  -artifact_prefix="$artifacts/" \
  "$corpus" >"$log" 2>&1 || status=$?

grep -E "^tree fuzz:|^stat::number_of_executed_units|^Done [0-9]+ runs" "$log" || true
if [ "$status" -ne 0 ]; then
  tail -n 80 "$log"
  echo "The fuzzer failed (status $status). Reproduce with: $build/tests/tree_fuzzer <file in $artifacts>" >&2
  exit 1
fi
echo "No failure in ${duration}s of fuzzing."
