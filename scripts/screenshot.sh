#!/usr/bin/env bash
# Takes docs/screenshot.png: the sample game on a virtual X server of its own,
# the gopher walked a little way in from its corner, cropped to the top-left
# quarter of the window. Builds nothing: run `make build` first; BUILD names
# the build directory (default: build).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
game="$build/sample_game"
out="$root/docs/screenshot.png"
walk_seconds="${WALK_SECONDS:-3}"

if [ ! -x "$game" ]; then
  echo "screenshot: $game not found; run 'make build' first" >&2
  exit 1
fi
for tool in Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "screenshot: $tool is not installed" >&2; exit 1; }
done

work="$(mktemp -d)"
xvfb_pid=""
game_pid=""
cleanup() {
  # Only what this script started, by PID: the game first, then its server.
  for pid in "$game_pid" "$xvfb_pid"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number to fd 3; -noreset
# keeps it from resetting whenever a short-lived xdotool leaves it client-less.
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
# Generous deadlines: the machine may be busy.
deadline=$((SECONDS + 60))
until [ "$(tail -c 1 "$work/display" 2>/dev/null | od -An -c | tr -d ' ')" = '\n' ]; do
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  [ "$SECONDS" -lt "$deadline" ] || break
  sleep 0.1
done
display=":$(head -n1 "$work/display")"
[ "$display" != ":" ] || { echo "screenshot: Xvfb did not start" >&2; exit 1; }
export DISPLAY="$display"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

cp "$root/assets/gopher.bmp" "$work/gopher.bmp"
(cd "$work" && exec "$game" 2>"$work/stderr.txt") &
game_pid=$!

win=""
deadline=$((SECONDS + 60))
while [ "$SECONDS" -lt "$deadline" ]; do
  win="$(xdotool search --onlyvisible --name '^Sample Game$' 2>/dev/null | head -n1 || true)"
  [ -n "$win" ] && break
  kill -0 "$game_pid" 2>/dev/null || { echo "screenshot: the game ended:" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  sleep 0.1
done
[ -n "$win" ] || { echo "screenshot: no game window" >&2; exit 1; }

# Walk it down and right, away from the window's edges, then take the picture.
xdotool windowfocus --sync "$win"
xdotool keydown d keydown s
sleep "$walk_seconds"
xdotool keyup d keyup s
sleep 0.2

mkdir -p "$(dirname "$out")"
import -silent -window "$win" png:- | convert png:- -crop 640x360+0+0 +repage -strip "$out"
if [ "$(convert "$out" -format '%[fx:maxima]' info:)" = "0" ]; then
  echo "screenshot: the picture is all black" >&2
  exit 1
fi
echo "wrote $out"
