#!/usr/bin/env bash
# Installs the Debian packages a target needs, and nothing when they are all
# there already. Usage:
#   scripts/install-deps.sh run|test|bench|sanitize|fuzz|memcheck|lint|soak|clean-room|web [--check]
# With --check it installs nothing and only says, by its status, whether all
# of them are there.
set -euo pipefail

# What the game needs to build and open its window (nlohmann-json3-dev: the
# library reads and writes its bindings files with it). mesa-vulkan-drivers gives
# the Vulkan loader a driver, so the window is made with Vulkan support.
# libsdl2-image-dev loads JPEG, libpng-dev PNG; zlib1g-dev checks PNG data first.
# libfreetype-dev and libharfbuzz-dev rasterise and shape text.
# libsndfile1-dev decodes sounds, and music as it plays (pkg-config finds
# it); SDL's own audio plays them.
run_pkgs=(cmake make g++ libsdl2-dev libsdl2-image-dev libpng-dev zlib1g-dev libsndfile1-dev pkg-config
  nlohmann-json3-dev libvulkan1 mesa-vulkan-drivers libgl1-mesa-dri libfreetype-dev libharfbuzz-dev)
# libsdl2-ttf-dev: the text tests hold labels to SDL_ttf's own rendering.
# locales: the number-format test compiles a decimal-comma locale (localedef).
# libxtst-dev: the storm test's own key flood (tests/tools/x11_storm.cpp).
test_pkgs=("${run_pkgs[@]}" googletest libgtest-dev libgmock-dev xvfb xauth xdotool imagemagick
  x11-utils x11-xkb-utils libx11-dev libxtst-dev python3 pkg-config libsdl2-ttf-dev locales)

# The browser build: the toolchain, what SDL's source package is fetched and
# unpacked with, and the headless browser the page is tested in.
web_pkgs=(cmake make python3 emscripten nodejs dpkg-dev xz-utils googletest chromium
  python3-websocket imagemagick)

case "${1:-run}" in
  run) pkgs=("${run_pkgs[@]}") ;;
  test) pkgs=("${test_pkgs[@]}") ;;
  bench) pkgs=("${test_pkgs[@]}" libbenchmark-dev gnuplot-nox) ;;
  sanitize | soak) pkgs=("${test_pkgs[@]}") ;;
  fuzz) pkgs=("${test_pkgs[@]}" clang libclang-rt-14-dev) ;;
  memcheck) pkgs=("${test_pkgs[@]}" valgrind) ;;
  lint) pkgs=("${test_pkgs[@]}" clang-format clang-tidy libbenchmark-dev) ;;
  clean-room) pkgs=(debootstrap git xvfb x11-utils) ;;
  web) pkgs=("${web_pkgs[@]}") ;;
  *) echo "unknown target: $1" >&2; exit 2 ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
[ "${2:-}" = --check ] && exit 1

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null; then
  sudo=(sudo)
else
  echo "Need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive

# Another package manager (an unattended upgrade, a second apt-get) may hold
# apt's or dpkg's lock for a while: wait for it, saying so, instead of failing.
lock_wait=${SAPLING_APT_LOCK_WAIT:-120}
apt() {
  local out rc waited=0
  out="$(mktemp)"
  while :; do
    rc=0
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=10 "$@" 2>&1 | tee "$out" || rc=$?
    if [ "$rc" -ne 0 ] && grep -q -E "Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock" "$out" &&
      [ "$waited" -lt "$lock_wait" ]; then
      echo "Waiting for another package manager to finish ($((lock_wait - waited)) s left):" \
        "$(grep -m1 -E "Could not get lock|Unable to" "$out" | sed 's/^E: //')"
      sleep 5
      waited=$((waited + 15))
      continue
    fi
    rm -f "$out"
    return "$rc"
  done
}
apt update -qq
apt install -y -qq --no-install-recommends "${missing[@]}"
