#!/usr/bin/env bash
# SDL2 for the browser, built from Debian's own source package with the
# emscripten toolchain, and cached. Prints the directory to give CMake as
# SDL2_DIR (it holds SDL2Config.cmake). Usage: scripts/web-sdl2.sh (scripts/web.sh
# runs it); JOBS sets the compile jobs.
#
# The toolchain's own SDL2 port would download its sources, and the stub
# sdl2-config.cmake in its sysroot points find_package(SDL2) at that port, so
# the build names this one explicitly. SDL's configure run under emcmake
# takes minutes (hundreds of checks at half a second each); SDL ships a
# config header for emscripten, so its sources are compiled directly instead.
#
# The cache is keyed by the SDL version and this recipe's revision:
#   ${SAPLING_WEB_CACHE:-${XDG_CACHE_HOME:-~/.cache}/sapling-web}/sdl2-<version>-r<rev>
set -euo pipefail

version=2.26.5
revision=1
cache_root="${SAPLING_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/sapling-web}"
prefix="$cache_root/sdl2-$version-r$revision"
jobs="${JOBS:-$(nproc)}"

if [ -f "$prefix/lib/cmake/SDL2/SDL2Config.cmake" ] && [ -f "$prefix/lib/libSDL2.a" ]; then
  echo "$prefix/lib/cmake/SDL2"
  exit 0
fi

export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
work="$(mktemp -d "${TMPDIR:-/tmp}/sapling-sdl2.XXXXXX")"
trap 'rm -rf "$work"' EXIT
start=$SECONDS

# deb-src lines for the archives apt already uses, in a private sources list
# and lists directory: the machine's apt configuration stays as it is.
python3 -B "$(dirname "$0")/web-apt-sources.py" >"$work/sources.list"
if ! [ -s "$work/sources.list" ]; then
  echo "web-sdl2: no Debian archive found in the apt sources" >&2
  exit 1
fi
mkdir -p "$work/lists/partial" "$work/parts" "$work/src"
apt_opts=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=$work/parts"
  -o "Dir::State::Lists=$work/lists" -o "Debug::NoLocking=1")
# As root, apt would hand the private directory to its sandbox user, who can't enter it.
[ "$(id -u)" -ne 0 ] || apt_opts+=(-o "APT::Sandbox::User=root")
echo "web-sdl2: fetching Debian's libsdl2 source" >&2
apt-get -qq "${apt_opts[@]}" update >&2
(cd "$work/src" && apt-get -qq "${apt_opts[@]}" source --download-only libsdl2 >&2)
dsc=("$work"/src/libsdl2_"$version"*.dsc)
if ! [ -f "${dsc[0]}" ]; then
  echo "web-sdl2: the archive's libsdl2 source is not $version:" "$(ls "$work/src")" >&2
  exit 1
fi
# apt has checked the files against the archive's signed index already.
dpkg-source --no-check -x "${dsc[0]}" "$work/sdl" >/dev/null

sdl="$work/sdl"
# The parts the emscripten config header turns on, plus the dummies it names.
dirs=(src src/atomic src/audio src/audio/disk src/audio/dummy src/audio/emscripten src/cpuinfo
  src/dynapi src/events src/file src/filesystem/emscripten src/haptic src/haptic/dummy src/hidapi
  src/joystick src/joystick/emscripten src/joystick/virtual src/libm src/loadso/dlopen src/locale
  src/locale/emscripten src/misc src/misc/emscripten src/power src/power/emscripten src/render
  src/render/opengles2 src/render/software src/sensor src/sensor/dummy src/stdlib src/thread
  src/thread/generic src/timer src/timer/unix src/video src/video/emscripten src/video/yuv2rgb)
mkdir -p "$work/obj"
echo "web-sdl2: compiling SDL $version for the browser ($jobs jobs)" >&2
(cd "$sdl" && for d in "${dirs[@]}"; do ls "$d"/*.c; done) |
  (cd "$sdl" && xargs -P "$jobs" -I{} sh -c \
    'emcc -O2 -Iinclude -w -c "$1" -o "$2/obj/$(echo "$1" | tr / _).o"' _ {} "$work")
count=$(find "$work/obj" -name '*.o' | wc -l)
expected=$(cd "$sdl" && for d in "${dirs[@]}"; do ls "$d"/*.c; done | wc -l)
if [ "$count" -ne "$expected" ]; then
  echo "web-sdl2: $((expected - count)) of SDL's sources failed to compile" >&2
  exit 1
fi

# Built beside the final place and moved in at once: an interrupted build
# never leaves a cache entry that looks complete.
stage="$prefix.partial.$$"
rm -rf "$stage"
mkdir -p "$stage/include/SDL2" "$stage/lib/cmake/SDL2"
cp "$sdl"/include/*.h "$stage/include/SDL2/"
emar rcs "$stage/lib/libSDL2.a" "$work"/obj/*.o
cat >"$stage/lib/cmake/SDL2/SDL2Config.cmake" <<'EOF'
# SDL2 for emscripten, from Debian's source package (scripts/web-sdl2.sh).
get_filename_component(_sdl2_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET SDL2::SDL2)
  add_library(SDL2::SDL2 STATIC IMPORTED)
  set_target_properties(SDL2::SDL2 PROPERTIES
    IMPORTED_LOCATION "${_sdl2_prefix}/lib/libSDL2.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_sdl2_prefix}/include;${_sdl2_prefix}/include/SDL2")
endif()
set(SDL2_FOUND TRUE)
EOF
echo "set(PACKAGE_VERSION $version)
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()" >"$stage/lib/cmake/SDL2/SDL2ConfigVersion.cmake"
rm -rf "$prefix"
mv "$stage" "$prefix"
echo "web-sdl2: SDL $version built in $((SECONDS - start)) s into $prefix" >&2
echo "$prefix/lib/cmake/SDL2"
