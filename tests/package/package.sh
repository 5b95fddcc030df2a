#!/usr/bin/env bash
# Sapling as a package for other people's games: install a build into a
# temporary prefix, then use it only through that prefix, the way a game's
# own build would (CMake package, pkg-config, the public headers), and run the
# examples built from it in a virtual X display.
#
# Usage: package.sh STEP, with STEP one of
#   install   install the build into $WORK/prefix (run first)
#   layout    the installed files, and every public header on its own
#   version   find_package version checks against the installed package
#   pkgconfig compile, link and run a program with `pkg-config sapling` only
#   examples  configure and build examples/ against the prefix
#   frames    run the orbit example for a fixed number of frames
#   orbit     orbit in a window: what it draws, and closing it exits 0
#   hello     the README's program in a window: it draws, and closing exits 0
#   pointer   the mouse example driven by xdotool: clicks, wheel, taps, close
#   typing    the text field driven by xdotool: typing, Backspace, Enter, close
#   arena     the arena game played with keys and mouse: walk, aim, shoot,
#             resize, pause, score, game over, restart, close
# Environment: SAPLING_SOURCE_DIR, SAPLING_BUILD_DIR, WORK (scratch dir),
# SAPLING_VERSION, CXX, X11_CLOSE (the close tool), PYTHON, optionally
# SAPLING_LINK_FLAGS (e.g. the sanitizers the library was built with).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
: "${SAPLING_SOURCE_DIR:?}" "${SAPLING_BUILD_DIR:?}" "${WORK:?}" "${SAPLING_VERSION:?}"
CXX="${CXX:-c++}"
prefix="$WORK/prefix"
examples="$WORK/examples-build"
screen="1280x720x24"
python="${PYTHON:-python3}"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A library built with sanitizers needs them at link time as well.
read -r -a link_flags <<<"${SAPLING_LINK_FLAGS:-}"
# Leaks inside the system libraries are not ours (unless the caller says
# otherwise with its own LSAN_OPTIONS).
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/lsan.supp:print_suppressions=0}"

# Sets cmakedir, libdir and pcdir from what was installed: the library
# directory is lib, lib64 or lib/<triplet>, as the build was configured.
installed() {
  find "$prefix" -path "*/$1" 2>/dev/null | head -n 1
}
need_prefix() {
  local config lib pc
  config="$(installed cmake/Sapling/SaplingConfig.cmake)"
  lib="$(installed libsapling.a)"
  pc="$(installed pkgconfig/sapling.pc)"
  [ -n "$config" ] || fail "no SaplingConfig.cmake installed in $prefix"
  [ -n "$lib" ] || fail "no libsapling.a installed in $prefix"
  [ -n "$pc" ] || fail "no sapling.pc installed in $prefix"
  cmakedir="$(dirname "$config")"
  libdir="$(dirname "$lib")"
  pcdir="$(dirname "$pc")"
}

# Its own virtual display, ready before the program starts.
in_xvfb() {
  "$python" -B "$SAPLING_SOURCE_DIR/tests/support/xsession.py" run -s "$screen" -- "$@"
}

step_install() {
  rm -rf "$WORK"
  mkdir -p "$WORK"
  cmake --install "$SAPLING_BUILD_DIR" --prefix "$prefix" >"$WORK/install.log" ||
    { cat "$WORK/install.log" >&2; fail "cmake --install"; }
  need_prefix
}

step_layout() {
  need_prefix
  local f
  for f in "$libdir/libsapling.a" "$prefix/include/sapling/sapling.hpp" \
    "$cmakedir/SaplingConfig.cmake" "$cmakedir/SaplingConfigVersion.cmake" \
    "$cmakedir/SaplingTargets.cmake" "$pcdir/sapling.pc"; do
    [ -f "$f" ] || fail "missing $f"
  done
  # Internal headers stay out of the package.
  [ ! -e "$prefix/include/sapling/sdl/sdl_error.hpp" ] || fail "internal sdl_error.hpp installed"
  [ ! -e "$prefix/include/sapling/image/bmp_check.hpp" ] || fail "internal bmp_check.hpp installed"
  # The package must not point back into the source or build tree.
  if grep -rlF -e "$SAPLING_SOURCE_DIR/" -e "$SAPLING_BUILD_DIR/" "$cmakedir" \
    "$pcdir" "$prefix/include"; then
    fail "installed files name the source or build tree (listed above)"
  fi

  mapfile -t headers < <(cd "$prefix/include" && find sapling -name '*.hpp' | sort)
  [ "${#headers[@]}" -ge 20 ] || fail "only ${#headers[@]} headers installed"
  # Every installed header is the one in the source tree, unchanged.
  for f in "${headers[@]}"; do
    cmp -s "$prefix/include/$f" "$SAPLING_SOURCE_DIR/sapling/include/$f" || fail "$f differs from the source"
  done

  local sdl_cflags
  read -r -a sdl_cflags <<<"$(pkg-config --cflags sdl2)"
  local cxxflags=(-std=c++20 -Wall -Wextra -Wpedantic -Werror -I"$prefix/include"
    "${sdl_cflags[@]}")

  # Each header compiles on its own, included twice, with nothing but the
  # prefix on the include path.
  mkdir -p "$WORK/headers"
  local pids=() i=0
  for f in "${headers[@]}"; do
    printf '#include <%s>\n#include <%s>\nint main() { return 0; }\n' "$f" "$f" \
      >"$WORK/headers/h$i.cpp"
    "$CXX" "${cxxflags[@]}" -fsyntax-only "$WORK/headers/h$i.cpp" 2>"$WORK/headers/h$i.log" &
    pids+=("$!:$f:$i")
    i=$((i + 1))
  done
  local bad=0 entry
  for entry in "${pids[@]}"; do
    IFS=: read -r pid f i <<<"$entry"
    if ! wait "$pid"; then
      echo "header $f does not compile on its own:" >&2
      cat "$WORK/headers/h$i.log" >&2
      bad=1
    fi
  done
  [ "$bad" -eq 0 ] || fail "public headers are not self-contained"

  # The umbrella header brings in every public header.
  printf '#include <sapling/sapling.hpp>\n' >"$WORK/headers/umbrella.cpp"
  "$CXX" "${cxxflags[@]}" -MM "$WORK/headers/umbrella.cpp" >"$WORK/headers/umbrella.d"
  local deps
  deps="$(tr -d '\\\n' <"$WORK/headers/umbrella.d")"
  for f in "${headers[@]}"; do
    case " $deps " in
      *"/include/$f "*) ;;
      *) fail "sapling/sapling.hpp does not bring in $f" ;;
    esac
  done
  echo "layout ok: ${#headers[@]} public headers, each self-contained, all in sapling.hpp"
}

step_version() {
  need_prefix
  local dir="$WORK/version-check"
  rm -rf "$dir"
  mkdir -p "$dir"
  cat >"$dir/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.16)
project(VersionCheck LANGUAGES CXX)
find_package(Sapling ${SAPLING_VERSION} EXACT REQUIRED)
if(NOT TARGET Sapling::sapling OR NOT TARGET SDL2::SDL2 OR NOT TARGET SDL2_image::SDL2_image)
  message(FATAL_ERROR "Sapling::sapling and its SDL2 and SDL2_image dependencies should be there")
endif()
if(NOT Sapling_DIR STREQUAL "$cmakedir")
  message(FATAL_ERROR "found the package at \${Sapling_DIR}, not in the prefix")
endif()
get_target_property(features Sapling::sapling INTERFACE_COMPILE_FEATURES)
if(NOT "cxx_std_20" IN_LIST features)
  message(FATAL_ERROR "Sapling::sapling should ask for C++20, has: \${features}")
endif()
get_target_property(libs Sapling::sapling INTERFACE_LINK_LIBRARIES)
if(libs MATCHES "warnings")
  message(FATAL_ERROR "our warning flags leak into users: \${libs}")
endif()
# 0.x: another minor version, or a later major one, is not compatible.
foreach(other 0.99 1.0 99)
  find_package(Sapling \${other} QUIET)
  if(Sapling_FOUND)
    message(FATAL_ERROR "version \${other} should not match ${SAPLING_VERSION}")
  endif()
endforeach()
message(STATUS "version checks passed")
EOF
  cmake -S "$dir" -B "$dir/build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$dir/log" 2>&1 || { cat "$dir/log" >&2; fail "version checks"; }
  grep -q "version checks passed" "$dir/log" || { cat "$dir/log" >&2; fail "version checks did not run"; }
  echo "version ok"
}

# A game built with strict warnings sees none from Sapling's headers: the
# umbrella header compiled with them as errors, by each compiler present.
step_warnings() {
  need_prefix
  local dir="$WORK/warnings"
  rm -rf "$dir"
  mkdir -p "$dir"
  export PKG_CONFIG_PATH="$pcdir"
  local flags
  read -r -a flags <<<"$(pkg-config --cflags sapling)"
  printf '#include <sapling/sapling.hpp>\nint main() { return 0; }\n' >"$dir/umbrella.cpp"
  local strict=(-std=c++20 -fsyntax-only -Werror -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                -Wsign-conversion)
  local compilers=("$CXX")
  command -v clang++ >/dev/null && compilers+=(clang++)
  local compiler
  for compiler in "${compilers[@]}"; do
    "$compiler" "${strict[@]}" "${flags[@]}" "$dir/umbrella.cpp" ||
      fail "$compiler warns about Sapling's headers (${strict[*]})"
    echo "$compiler: no warning from Sapling's headers"
  done
}

step_pkgconfig() {
  need_prefix
  local dir="$WORK/pkgconfig"
  rm -rf "$dir"
  mkdir -p "$dir"
  export PKG_CONFIG_PATH="$pcdir"
  local version
  version="$(pkg-config --modversion sapling)" || fail "pkg-config does not find sapling"
  [ "$version" = "$SAPLING_VERSION" ] || fail "pkg-config says version $version"
  pkg-config --print-requires sapling | grep -qx "sdl2" || fail "sapling.pc should require sdl2"
  pkg-config --print-requires sapling | grep -qx "SDL2_image" ||
    fail "sapling.pc should require SDL2_image (PNG and JPEG loading)"
  local flags
  read -r -a flags <<<"$(pkg-config --cflags --libs sapling)"
  cat >"$dir/tree.cpp" <<'EOF'
// The scene tree without a window: positions add up through Node2D parents.
#include <iostream>

#include <sapling/sapling.hpp>

int main() {
  auto root = sapling::node::NewNode();
  auto parent = sapling::node::NewNode2D();
  auto child = sapling::node::NewNode2D();
  parent->Position = {10, 20};
  child->Position = {1, 2};
  int updates = 0;
  child->OnUpdate([&updates]() -> sapling::core::Error {
    ++updates;
    return sapling::core::NoError();
  });
  parent->AddChild(child);
  root->AddChild(parent);
  if (auto err = root->Update()) {
    std::cerr << err.Message() << "\n";
    return 1;
  }
  std::cout << child->GetGlobalPosition().String() << "; updates " << updates << "\n";
  return 0;
}
EOF
  "$CXX" -std=c++20 -Wall -Wextra -Wpedantic -Werror "${link_flags[@]}" "$dir/tree.cpp" \
    -o "$dir/tree" "${flags[@]}" || fail "compiling with pkg-config's flags"
  local out
  out="$("$dir/tree")" || fail "the pkg-config program failed"
  [ "$out" = "X: 11, Y: 22; updates 1" ] || fail "the pkg-config program printed '$out'"
  echo "pkg-config ok: $out"
}

step_examples() {
  need_prefix
  rm -rf "$examples"
  local example_flags="-Werror ${link_flags[*]}"
  cmake -S "$SAPLING_SOURCE_DIR/examples" -B "$examples" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_CXX_COMPILER="$CXX" \
    -DCMAKE_CXX_FLAGS="$example_flags" >"$WORK/examples-configure.log" 2>&1 ||
    { cat "$WORK/examples-configure.log" >&2; fail "configuring examples/"; }
  # Built against the package in the prefix, not anything else on the machine.
  grep -qxF "Sapling_DIR:PATH=$cmakedir" "$examples/CMakeCache.txt" ||
    fail "examples/ did not find Sapling in $prefix"
  cmake --build "$examples" -j "$(nproc)" || fail "building examples/"
}

need_examples() {
  if [ ! -x "$examples/orbit/orbit" ] || [ ! -x "$examples/hello/hello" ] ||
    [ ! -x "$examples/pointer/pointer" ] || [ ! -x "$examples/typing/typing" ] ||
    [ ! -x "$examples/arena/arena" ]; then
    fail "examples not built"
  fi
}

step_frames() {
  need_examples
  local dir="$WORK/frames" tmp="$WORK/frames-tmp" err="$WORK/frames.err" rc=0
  rm -rf "$dir" "$tmp"
  mkdir -p "$dir" "$tmp"
  (cd "$dir" && TMPDIR="$tmp" in_xvfb timeout -k 5 45 "$examples/orbit/orbit" --frames 90) \
    2>"$err" || rc=$?
  cat "$err" >&2
  [ "$rc" -eq 0 ] || fail "orbit --frames 90 exited with $rc"
  grep -q "Orbit: 90 frames; planet at " "$err" || fail "orbit did not report its 90 frames"
  # It logs only its summary: any other log line is a failure it got past.
  local lines
  lines="$(grep -cE '^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ' "$err")" || true
  [ "$lines" -eq 1 ] || fail "orbit logged $lines lines, not just its summary"
  # Its BMP files are gone once the textures are made.
  [ -z "$(ls -A "$dir")" ] || fail "orbit left files in its working directory: $(ls -A "$dir")"
  [ -z "$(ls -A "$tmp")" ] || fail "orbit left files in TMPDIR: $(ls -A "$tmp")"

  # A command line it does not understand is refused before any window opens.
  rc=0
  DISPLAY='' "$examples/orbit/orbit" --frames nope 2>"$WORK/usage.err" || rc=$?
  [ "$rc" -eq 2 ] || fail "orbit --frames nope exited with $rc, not 2"
  grep -q "usage: orbit" "$WORK/usage.err" || fail "no usage line for a bad command line"
  echo "frames ok"
}

step_orbit() {
  need_examples
  local dir="$WORK/orbit"
  rm -rf "$dir"
  mkdir -p "$dir"
  "$python" -B "$here/window_session.py" orbit "$dir" "$examples/orbit/orbit" "$X11_CLOSE" ||
    fail "the orbit session"
  grep -q "Orbit: [0-9]* frames; planet at " "$dir/err" || fail "orbit did not say goodbye"
}

step_hello() {
  need_examples
  local dir="$WORK/hello"
  rm -rf "$dir"
  mkdir -p "$dir"
  # The sprite the example ships, as its build leaves it beside the program.
  [ -f "$examples/hello/player.bmp" ] || fail "the hello build has no player.bmp beside the program"
  cp "$examples/hello/player.bmp" "$dir/player.bmp"
  "$python" -B "$here/window_session.py" hello "$dir" "$examples/hello/hello" "$X11_CLOSE" ||
    fail "the hello session"
}

step_pointer() {
  need_examples
  local dir="$WORK/pointer"
  rm -rf "$dir"
  mkdir -p "$dir"
  # The sprite its build leaves beside the program, as for hello.
  [ -f "$examples/pointer/player.bmp" ] || fail "the pointer build has no player.bmp beside the program"
  "$python" -B "$here/pointer.py" "$examples/pointer/pointer" \
    "$examples/pointer/player.bmp" "$X11_CLOSE" "$dir"
}

step_typing() {
  need_examples
  local dir="$WORK/typing"
  rm -rf "$dir"
  mkdir -p "$dir"
  "$python" -B "$here/typing_field.py" "$examples/typing/typing" "$X11_CLOSE" "$dir"
}

step_arena() {
  need_examples
  local dir="$WORK/arena"
  rm -rf "$dir"
  mkdir -p "$dir"
  # Its sheet is drawn by the example's own build, beside the program.
  [ -s "$examples/arena/arena.png" ] || fail "the arena build drew no arena.png beside the program"
  "$python" -B "$here/arena.py" "$examples/arena/arena" "$examples/arena/arena.png" \
    "$X11_CLOSE" "$dir" ${ARENA_SHOT:+"$ARENA_SHOT"}
}

case "${1:-}" in
  install) step_install ;;
  layout) step_layout ;;
  version) step_version ;;
  pkgconfig) step_pkgconfig ;;
  examples) step_examples ;;
  frames) step_frames ;;
  orbit) step_orbit ;;
  hello) step_hello ;;
  pointer) step_pointer ;;
  typing) step_typing ;;
  arena) step_arena ;;
  warnings) step_warnings ;;
  *)
    echo "usage: $0 install|layout|version|pkgconfig|examples|frames|orbit|hello|pointer|typing|arena|warnings" >&2
    exit 2
    ;;
esac
