#!/usr/bin/env bash
# `make web-test`: the browser build, its SDL-free unit tests under node, and
# the pages played in headless Chromium (tests/web/web_test.py).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${JOBS:-$(nproc)}"
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"

SAPLING_WEB_ALL=1 JOBS=$jobs "$root/scripts/web.sh"
start=$SECONDS
ctest --test-dir "$root/build-web" --output-on-failure -j "$jobs"
echo "web-test: unit tests under node took $((SECONDS - start)) s"
start=$SECONDS
# Debian's python: it has the DevTools client (python3-websocket).
/usr/bin/python3 -B "$root/tests/web/web_test.py" "$root/build-web"
echo "web-test: the pages in Chromium took $((SECONDS - start)) s"
