#!/usr/bin/env bash
# Serves build-web/ on 127.0.0.1 (`make web-serve`): the pages load their
# .wasm and .data files with fetch, which a file:// page can't do.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
port="${PORT:-8080}"
cd "$root/build-web"
echo "Open http://127.0.0.1:$port/sample_game.html (examples: hello.html, orbit.html, pointer.html)"
exec python3 -B -m http.server "$port" --bind 127.0.0.1
