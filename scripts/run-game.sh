#!/usr/bin/env bash
# `make run`: starts the game and tells make how it ended. The game exits with
# status 1 however it ends, so status 1 after its quit line (the window was
# closed) is a normal end; status 1 after anything else (no window, say) stays
# a failure, and any other status is passed on.
set -uo pipefail
log="$(mktemp)"
trap 'rm -f "$log"' EXIT

# The game's standard error still reaches the terminal; a copy is kept to
# read its last line.
{ "$@" 2>&1 1>&3 3>&- | tee "$log" >&2; } 3>&1
status=${PIPESTATUS[0]}

if [ "$status" -eq 1 ] && tail -n 1 "$log" | grep -q 'Renderer Update: Quit system not yet implemented!$'; then
  exit 0
fi
exit "$status"
