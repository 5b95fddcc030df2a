#!/usr/bin/env bash
# Installs the Debian packages a target needs, and nothing when they are all
# there already. Usage: scripts/install-deps.sh run|test|bench|sanitize|fuzz|memcheck|lint|soak
set -euo pipefail

run_pkgs=(cmake make g++ libsdl2-dev libvulkan1 libgl1-mesa-dri)
test_pkgs=("${run_pkgs[@]}" googletest libgtest-dev xvfb xauth xdotool imagemagick x11-utils libx11-dev python3 pkg-config)

case "${1:-run}" in
  run) pkgs=("${run_pkgs[@]}") ;;
  test) pkgs=("${test_pkgs[@]}") ;;
  bench) pkgs=("${test_pkgs[@]}" libbenchmark-dev gnuplot-nox) ;;
  sanitize | soak) pkgs=("${test_pkgs[@]}") ;;
  fuzz) pkgs=("${test_pkgs[@]}" clang libclang-rt-14-dev) ;;
  memcheck) pkgs=("${test_pkgs[@]}" valgrind) ;;
  lint) pkgs=("${test_pkgs[@]}" clang-format clang-tidy libbenchmark-dev) ;;
  *) echo "unknown target: $1" >&2; exit 2 ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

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
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
