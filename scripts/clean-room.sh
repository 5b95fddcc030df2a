#!/usr/bin/env bash
# The README's two commands, run as a newcomer runs them: in a fresh Debian 12
# (bookworm) minbase root with only git, make and ca-certificates, the
# committed HEAD cloned into it, as root with CI=true. There `make run` must
# open the game on a virtual display (it is stopped once it logs
# "Hello world!") and `make test` must pass. Every package beyond the bare
# root comes from the project's own install script.
#
# The bare root is built with debootstrap from the Debian archive this
# machine's apt is set up for, and kept as a tarball under /var/tmp between
# runs (rebuilt after a week). Needs root.
#
# Everything it starts dies with it, even when it is killed with SIGKILL: the
# work runs in a PID namespace whose first process is tied to this script's
# life, and a root left by a run whose script is gone is removed by the next.
#
# Usage: scripts/clean-room.sh [--repeat N] [--keep]
#   --repeat N  run `make test` N times in the same root (default 1)
#   --keep      leave the root behind (its path is printed)
# Environment: SAPLING_CLEAN_ROOM_CACHE (default /var/tmp/sapling-clean-room),
#   JOBS (build and test jobs inside the root, default nproc; under
#   `taskset -c 0,1` that is 2, as on a 2-core machine).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"
suite=bookworm

# "PID START-TIME" of a live process, or nothing: a PID alone may be reused.
owner_of() {
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 0
  local rest="${stat##*) }"
  local -a fields
  read -r -a fields <<<"$rest"
  echo "$1 ${fields[19]}"
}
# Whether the script that started a stage is still there (it may have died
# before the stage was tied to it).
owner_alive() {
  [ "$(owner_of "${1%% *}")" = "$1" ] && return 0
  echo "clean-room: the script that started this run is gone" >&2
  return 1
}
# Mounts under a directory, if any survived their namespace.
mounts_under() {
  awk -v r="$1" '$5 == r || index($5, r "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r
}
cache="${SAPLING_CLEAN_ROOM_CACHE:-/var/tmp/sapling-clean-room}"

# --- Inside the private mount and PID namespace: run the steps. -------------
if [ "${1:-}" = "--inside" ]; then
  # The display is the one the outer script's X session gave this namespace.
  root="$2" logs="$3" display="$DISPLAY" repeat="$4"
  owner_alive "$5" || exit 1
  # These mounts live in this namespace only and vanish with it.
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/dev/shm"

  # A newcomer's login: nothing of this machine's environment comes along.
  in_root() {
    chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb CI=true LANG=C.UTF-8 \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      JOBS="${JOBS:-$(nproc)}" "$@"
  }

  # make run: installs the run dependencies, builds, starts the game on the
  # virtual display the outer script made.
  echo "clean-room: make run"
  start=$SECONDS
  in_root DISPLAY="$display" bash -c 'cd /root/sapling && exec make run JOBS="$JOBS"' \
    </dev/null >"$logs/run.log" 2>&1 &
  make_pid=$!
  deadline=$((SECONDS + 2400))
  until grep -qs "Hello world!" "$logs/run.log"; do
    if ! kill -0 "$make_pid" 2>/dev/null; then
      rc=0
      wait "$make_pid" || rc=$?
      echo "clean-room: make run ended (status $rc) before the game said Hello world!" >&2
      exit 10
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "clean-room: make run: no Hello world! within 40 minutes" >&2
      exit 10
    fi
    sleep 1
  done
  # The game among make's descendants (all ours: this PID namespace is new).
  game=""
  for p in "$root"/proc/[0-9]*; do
    [ "$(cat "$p/comm" 2>/dev/null)" = sample_game ] && game="${p##*/}"
  done
  [ -n "$game" ] || { echo "clean-room: the game said hello but is not running" >&2; exit 10; }
  # The window is there on the display, not on some offscreen driver.
  deadline=$((SECONDS + 60))
  until DISPLAY="$display" xwininfo -root -tree 2>/dev/null | grep -q '"Sample Game"'; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "clean-room: the game runs but no 'Sample Game' window is on $display" >&2
      exit 10
    fi
    sleep 0.5
  done
  echo "clean-room: the game is up after $((SECONDS - start)) s (window on $display); stopping it"
  # SIGTERM reaches SDL as a quit request: the game ends as on a window close.
  kill -TERM "$game"
  rc=0
  wait "$make_pid" || rc=$?
  if [ "$rc" -ne 0 ] || grep -q '^make.*\*\*\*' "$logs/run.log"; then
    echo "clean-room: make run ended with status $rc after a normal close" >&2
    exit 10
  fi

  for i in $(seq 1 "$repeat"); do
    echo "clean-room: make test ($i of $repeat)"
    start=$SECONDS
    rc=0
    in_root bash -c 'cd /root/sapling && exec make test JOBS="$JOBS"' >"$logs/test-$i.log" 2>&1 || rc=$?
    echo "clean-room: make test ($i of $repeat): status $rc in $((SECONDS - start)) s;" \
      "$(grep -E '^[0-9]+% tests passed' "$logs/test-$i.log" || echo 'no test summary')"
    [ "$rc" -eq 0 ] || exit $((20 + i))
  done
  exit 0
fi

# --- In a PID namespace of its own, tied to the script: build the root. When
# this process (its first) ends, however it ends, the kernel ends every other
# process in the namespace (debootstrap, tar, git and their children).
if [ "${1:-}" = "--prepare" ]; then
  work="$2" owner="$3"
  root="$work/root"
  logs="$work/logs"
  owner_alive "$owner" || exit 1

  # The Debian archive as this machine's apt is set up: every configured
  # bookworm suite (updates and security too), read at run time.
  mapfile -t sources < <(apt-get indextargets --no-release-info \
    --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' |
    awk -v s="$suite" '$2 == s || $2 == s "-updates" || $2 == s "-security"' | sort -u)
  mirror="$(printf '%s\n' "${sources[@]}" | awk -v s="$suite" '$2 == s { print $1; exit }')"
  [ -n "$mirror" ] || { echo "clean-room: apt has no $suite source configured" >&2; exit 1; }

  started=$SECONDS
  # The bare root: minbase plus what the README asks a newcomer to have.
  bare="$cache/$suite-minbase.tar"
  if [ -f "$bare" ] && [ -z "$(find "$bare" -mtime +7)" ] && [ "$(cat "$bare.mirror" 2>/dev/null)" = "$mirror" ]; then
    echo "clean-room: bare $suite root from $bare"
  else
    echo "clean-room: building a bare $suite minbase root from $mirror"
    fresh="$work/fresh"
    mkdir -p "$fresh"
    if ! debootstrap --variant=minbase --include=git,make,ca-certificates "$suite" "$fresh" "$mirror" \
        >"$logs/debootstrap.log" 2>&1; then
      echo "clean-room: debootstrap failed; the end of its log:" >&2
      tail -n 40 "$logs/debootstrap.log" >&2
      [ -f "$fresh/debootstrap/debootstrap.log" ] && tail -n 40 "$fresh/debootstrap/debootstrap.log" >&2
      exit 1
    fi
    # Its apt sees the same archive as this machine's.
    printf 'deb %s\n' "${sources[@]}" >"$fresh/etc/apt/sources.list"
    rm -rf "$fresh"/var/cache/apt/archives/*.deb "$fresh"/var/lib/apt/lists/*
    # A tarball of this run's own, so a run killed half-way leaves no half a
    # tarball for another to take.
    tar -C "$fresh" -cf "$bare.${work##*/}.tmp" .
    mv "$bare.${work##*/}.tmp" "$bare"
    echo "$mirror" >"$bare.mirror"
    rm -rf --one-file-system "$fresh"
    echo "clean-room: bare root built in $((SECONDS - started)) s"
  fi
  tar -C "$root" -xf "$bare"
  cp /etc/resolv.conf "$root/etc/resolv.conf"

  # The committed HEAD, not the work tree: what a clone would give a newcomer.
  head="$(git -C "$repo" rev-parse HEAD)"
  git clone --quiet --no-hardlinks "$repo" "$root/root/sapling"
  git -C "$root/root/sapling" checkout --quiet --detach "$head"
  echo "clean-room: $(git -C "$root/root/sapling" log -1 --format='%h %s') in $root/root/sapling"
  exit 0
fi

# --- Outside: set up the run, start it, report, clean up. --------------------
repeat=1
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --repeat) repeat="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "usage: $0 [--repeat N] [--keep]" >&2; exit 2 ;;
  esac
done

[ "$(id -u)" -eq 0 ] || { echo "clean-room: needs root (debootstrap, chroot, mounts)" >&2; exit 1; }
for tool in debootstrap git unshare setpriv chroot Xvfb xwininfo python3; do
  command -v "$tool" >/dev/null || { echo "clean-room: needs $tool (make clean-room installs it)" >&2; exit 1; }
done

mkdir -p "$cache"
# Roots of runs whose script is gone (killed before it could clean up) go,
# once nothing is mounted under them; their logs stay.
for dir in "$cache"/run.*; do
  [ -f "$dir/owner" ] || continue
  [ "$(owner_of "$(cut -d' ' -f1 "$dir/owner")")" = "$(cat "$dir/owner")" ] && continue
  for m in $(mounts_under "$dir"); do
    umount -l "$m" 2>/dev/null || true
  done
  if [ -n "$(mounts_under "$dir")" ]; then
    echo "clean-room: mounts left under $dir; not reclaiming it" >&2
    continue
  fi
  rm -rf --one-file-system "$dir/root" "$dir/fresh"
  rm -f "$cache"/*."${dir##*/}".tmp "$dir/owner"
  echo "clean-room: reclaimed the root of $dir (its run is gone)"
done
# Logs of runs more than two days old go; a kept root stays until removed by hand.
find "$cache" -mindepth 1 -maxdepth 1 -type d -name 'run.*' -mtime +2 \
  -exec test ! -e '{}/root' ';' -exec rm -rf --one-file-system '{}' ';' 2>/dev/null || true
work="$(mktemp -d "$cache/run.XXXXXX")"
root="$work/root"
logs="$work/logs"
# Who owns this run: the next run reclaims the root once this script is gone.
owner="$(owner_of $$)"
echo "$owner" >"$work/owner"
mkdir -p "$root" "$logs"
worker=""

cleanup() {
  local rc=$?
  trap - EXIT
  if [ -n "$worker" ] && kill -0 "$worker" 2>/dev/null; then
    # The rest of the stage dies with it (see below).
    kill -KILL "$worker" 2>/dev/null || true
    wait "$worker" 2>/dev/null || true
  fi
  local m
  for m in $(mounts_under "$root"); do
    umount -l "$m" 2>/dev/null || true
  done
  if [ -n "$(mounts_under "$root")" ]; then
    echo "clean-room: mounts left under $root; not removing it" >&2
  elif [ "$keep" -eq 1 ]; then
    rm -f "$work/owner"
    echo "clean-room: root kept at $root"
  else
    rm -rf --one-file-system "$root" "$work/fresh"
    rm -f "$work/owner"
  fi
  echo "clean-room: logs in $logs"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

started=$SECONDS
# Each stage is started with PR_SET_PDEATHSIG, so it gets SIGKILL when this
# script dies, by any signal; the stage checks the script is still there
# once that is set.
#
# The root is built in a PID namespace whose first process dies with unshare
# (--kill-child), and everything in it with that.
rc=0
setpriv --pdeathsig KILL -- unshare --pid --fork --kill-child -- \
  bash "$0" --prepare "$work" "$owner" &
worker=$!
wait "$worker" || rc=$?
worker=""
[ "$rc" -eq 0 ] || { echo "clean-room: FAILED preparing the root (status $rc)" >&2; exit 1; }

# The virtual display for `make run` is this machine's, as a player's desktop
# would be: the root gets nothing installed for it. The chroot reaches it
# through its abstract socket. Xvfb stays in this machine's PID namespace,
# where it can tell which display locks are live. The X session's children
# (Xvfb and unshare) die with it, unshare's child with unshare, and the steps
# run in a private mount namespace (the mounts can't outlive the run) and PID
# namespace (every process started in the root ends with it).
setpriv --pdeathsig KILL -- python3 -B "$repo/tests/support/xsession.py" run -s 1920x1080x24 -- \
  unshare --mount --pid --fork --kill-child -- bash "$0" --inside "$root" "$logs" "$repeat" "$owner" &
worker=$!
wait "$worker" || rc=$?
worker=""

if [ "$rc" -ne 0 ]; then
  if [ "$rc" -eq 10 ]; then
    log="$logs/run.log"
  elif [ "$rc" -gt 20 ] && [ "$rc" -le $((20 + repeat)) ]; then
    log="$logs/test-$((rc - 20)).log"
  else
    log=""
  fi
  if [ -n "$log" ] && [ -f "$log" ]; then
    echo "clean-room: FAILED; the end of $log:" >&2
    tail -n 80 "$log" >&2
  else
    echo "clean-room: FAILED (status $rc)" >&2
  fi
  exit 1
fi
echo "clean-room: passed in $((SECONDS - started)) s"
