#!/usr/bin/env bash
# Runs a command with DISPLAY set to a private Xvfb, and ends that Xvfb after.
# Xvfb picks a free display number itself (-displayfd) and reports it only once
# it accepts connections, so no other server can take the number in between
# and the command never starts before its display is there.
# Usage: scripts/with-xvfb.sh [-s WxHxD] COMMAND...
set -euo pipefail

screen="1920x1080x24"
if [ "${1:-}" = "-s" ]; then
  screen="$2"
  shift 2
fi
[ $# -gt 0 ] || { echo "usage: $0 [-s WxHxD] COMMAND..." >&2; exit 2; }

work="$(mktemp -d)"
xvfb_pid=""
child=""
cleanup() {
  if [ -n "$child" ] && kill -0 "$child" 2>/dev/null; then
    kill "$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# -noreset: a short-lived client leaving must not reset the server under the
# clients still to come.
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$work/display" \
  </dev/null >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!

deadline=$((SECONDS + ${SAPLING_XVFB_TIMEOUT:-60}))
until grep -q . "$work/display" 2>/dev/null && [ "$(tail -c 1 "$work/display" | od -An -c | tr -d ' ')" = '\n' ]; do
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "with-xvfb: Xvfb exited before it was ready:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo "with-xvfb: Xvfb gave no display number within ${SAPLING_XVFB_TIMEOUT:-60} s" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
export DISPLAY
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

# In the background, so a signal to this script is handled at once and ends
# the command as well.
"$@" &
child=$!
rc=0
wait "$child" || rc=$?
child=""
exit "$rc"
