#!/usr/bin/env bash
# The browser build (`make web`): SDL2 for emscripten from Debian's source
# (built once and cached, scripts/web-sdl2.sh), then the `web` preset into
# build-web/: the library, the sample game and every example as pages.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-web"
jobs="${JOBS:-$(nproc)}"
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"

sdl2_dir="$(JOBS=$jobs "$root/scripts/web-sdl2.sh")"
# A configure that failed leaves its cache but no build system: run it again.
if ! grep -qsF "SDL2_DIR:PATH=$sdl2_dir" "$build/CMakeCache.txt" || [ ! -f "$build/Makefile" ]; then
  (cd "$root" && emcmake cmake --preset web -DSDL2_DIR:PATH="$sdl2_dir" >/dev/null)
fi
# The pages only, unless asked for everything (web-test adds the unit tests).
if [ "${SAPLING_WEB_ALL:-0}" = 1 ]; then
  cmake --build "$build" -j "$jobs"
else
  cmake --build "$build" -j "$jobs" --target sample_game hello orbit pointer arena
fi
echo "Built into build-web/. Serve it with 'make web-serve', then open http://127.0.0.1:${PORT:-8080}/sample_game.html"
