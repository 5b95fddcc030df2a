#!/usr/bin/env bash
# A build directory configured for the library alone, as the README's library
# section does it, then `make build-game` on it (what `make run` builds): the
# game must be built there, fresh, with its bitmap beside it, whatever that
# first configure chose.
#
# Usage: library_then_game.sh SOURCE_DIR SCRATCH_DIR
set -euo pipefail
src="$1" scratch="$2"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# Not part of any outer make's job server.
unset MAKEFLAGS MFLAGS MAKELEVEL

rm -rf "$scratch"
mkdir -p "$scratch"
cmake -S "$src" -B "$scratch" -DSAPLING_BUILD_TESTS=OFF -DSAPLING_BUILD_GAME=OFF \
  >"$scratch.configure.log" 2>&1 || { cat "$scratch.configure.log" >&2; fail "configuring the library alone"; }
touch "$scratch/.before"
rc=0
make -C "$src" --no-print-directory build-game BUILD="$scratch" JOBS=2 >"$scratch.make.log" 2>&1 || rc=$?
[ "$rc" -eq 0 ] || { tail -n 20 "$scratch.make.log" >&2; fail "make build-game exited with $rc"; }
[ -x "$scratch/sample_game" ] || fail "make build-game succeeded but built no sample_game"
[ "$scratch/sample_game" -nt "$scratch/.before" ] || fail "sample_game is older than the build"
[ -f "$scratch/gopher.bmp" ] || fail "no gopher.bmp beside the game for make run to start it with"
grep -qx 'SAPLING_BUILD_TESTS:BOOL=OFF' "$scratch/CMakeCache.txt" ||
  fail "make build-game turned the tests on"
echo "library build, then make build-game: the game built in $scratch"
rm -rf "$scratch" "$scratch.configure.log" "$scratch.make.log"
