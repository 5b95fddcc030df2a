#!/usr/bin/env bash
# scripts/clean-room.sh killed with SIGKILL in the middle of `make run` in its
# root: nothing it started (X session, Xvfb, unshare, the build in the root)
# lives on, and the next run removes the root it left behind. The second run
# is stopped with SIGTERM once it has done that, and must clean up after
# itself.
#
# Needs root and what `make clean-room` installs; takes a few minutes, so it
# is not part of `make test`. Usage: tests/hardening/clean_room_kill.sh
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="$(mktemp -d)"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# Waits up to $1 seconds for the command after it to succeed.
within() {
  local limit=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$limit" ] || return 1
    sleep 0.5
  done
}
# "PID START-TIME" of every process below $1, itself included.
tree_of() {
  ps -e -o pid=,ppid= | awk -v top="$1" '
    { parent[$1] = $2 }
    END {
      for (p in parent) {
        for (q = p; q != "" && q != 0 && q != 1; q = parent[q]) {
          if (q == top) { print p; break }
        }
      }
    }' | while read -r p; do
    s="$(cat "/proc/$p/stat" 2>/dev/null)" || continue
    read -r -a f <<<"${s##*) }"
    echo "$p ${f[19]}"
  done
}
alive() {
  local p t s
  while read -r p t; do
    s="$(cat "/proc/$p/stat" 2>/dev/null)" || continue
    read -r -a f <<<"${s##*) }"
    [ "${f[19]}" = "$t" ] && echo "$p $(cat "/proc/$p/comm" 2>/dev/null)"
  done <"$1"
}
# Processes whose root or working directory is under $1.
inside() {
  local p
  for p in /proc/[0-9]*; do
    case "$(readlink "$p/root" 2>/dev/null)/ $(readlink "$p/cwd" 2>/dev/null)/" in
      "$1"/*|*" $1"/*) echo "${p##*/} $(cat "$p/comm" 2>/dev/null)" ;;
    esac
  done
}
log_has() { grep -q "$2" "$1"; }
no_survivors() { [ -z "$(alive "$1")" ]; }
chrooted_build() { [ -n "$(inside "$root")" ]; }

echo "first run: killed with SIGKILL once make run is building in its root"
"$repo/scripts/clean-room.sh" >"$out/first.log" 2>&1 &
first=$!
within 1200 log_has "$out/first.log" '^clean-room: make run' || { cat "$out/first.log"; fail "no make run"; }
root="$(sed -n 's|^clean-room: .* in \(/.*\)/root/sapling$|\1|p' "$out/first.log")"
[ -d "$root" ] || fail "no root found in the log"
work="$(dirname "$root")"
within 300 chrooted_build || fail "nothing ran in the root"
sleep 20  # well into the build
tree_of "$first" >"$out/first.tree"
echo "  $(wc -l <"$out/first.tree") processes below the script, $(inside "$root" | wc -l) in its root;" \
  "$(du -sh "$root" | cut -f1) in the root"
grep -q . "$out/first.tree" || fail "no processes below the script"
kill -KILL "$first"
wait "$first" 2>/dev/null || true
within 10 no_survivors "$out/first.tree" || true
left="$(alive "$out/first.tree")"
[ -z "$left" ] || fail "still running 10 s after the SIGKILL: $(echo "$left" | tr '\n' ' ')"
left="$(inside "$work")"
[ -z "$left" ] || fail "still running in the root: $(echo "$left" | tr '\n' ' ')"
[ -z "$(awk -v r="$work" 'index($5, r "/") == 1' /proc/self/mountinfo)" ] || fail "mounts left under $work"
[ -d "$root" ] && [ -f "$work/owner" ] || fail "the killed run left no root to reclaim (did it clean up?)"
echo "  every process it started is gone; its root stays: $(du -sh "$root" | cut -f1)"

echo "second run: reclaims that root, then is stopped with SIGTERM"
"$repo/scripts/clean-room.sh" >"$out/second.log" 2>&1 &
second=$!
within 300 log_has "$out/second.log" "^clean-room: reclaimed the root of $work " ||
  { cat "$out/second.log"; fail "the second run did not reclaim $work"; }
[ ! -e "$root" ] || fail "$root is still there"
[ -d "$work/logs" ] || fail "the first run's logs went too"
within 300 log_has "$out/second.log" '^clean-room: .* in /.*/root/sapling$' || fail "second run: no root"
root2="$(sed -n 's|^clean-room: .* in \(/.*\)/root/sapling$|\1|p' "$out/second.log")"
tree_of "$second" >"$out/second.tree"
kill -TERM "$second"
rc=0
wait "$second" || rc=$?
[ "$rc" -eq 143 ] || fail "the second run exited with $rc after SIGTERM, not 143"
sleep 1
left="$(alive "$out/second.tree")"
[ -z "$left" ] || fail "second run: still running after SIGTERM: $(echo "$left" | tr '\n' ' ')"
[ ! -e "$root2" ] || fail "the second run left its root $root2 after SIGTERM"
echo "  reclaimed $root; the second run cleaned up after SIGTERM"
echo "ok"
rm -rf "$out"
