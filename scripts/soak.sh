#!/usr/bin/env bash
# Soaks the sample game: a seeded stream of random keys for the given number
# of seconds (default 20) under an X server of its own, watching that it
# never dies, that its resident memory grows by less than 1 MiB after the
# first 2 s, and that closing its window still ends it with the quit line.
# Usage: scripts/soak.sh [seconds]. Uses the default build (build/).
set -euo pipefail
cd "$(dirname "$0")/.."

duration="${1:-}"
duration="${duration:-20}"
build=build

cmake --preset default >/dev/null
cmake --build --preset default -j "${JOBS:-$(nproc)}" --target sample_game x11_close

python3 -B tests/hardening/soak.py \
  --game "$build/sample_game" \
  --close-tool "$build/tests/x11_close" \
  --asset assets/gopher.bmp \
  --seconds "$duration" \
  --report "$build/soak.json"
