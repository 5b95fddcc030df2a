#!/usr/bin/env bash
# `make lint`: formatting and static checks over our C++ (sapling/, game/,
# main/, tests/, bench/, examples/). clang-format must have nothing to change
# (the root .clang-format), clang-tidy must find nothing (the root
# .clang-tidy), and every unit in sapling/sdl/ must use SDL and include no
# node/ header (scripts/check_backend_rule.py). Exits non-zero on any finding.
# Usage: scripts/lint.sh (`make lint`).
#
# clang-tidy reads the compile commands of the lint preset's build
# (build-lint, configured, never built). The examples are standalone projects
# built against an installed Sapling; they are checked with the flags such a
# build would use, with the checkout standing in for the installed headers.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build=build-lint
jobs="${JOBS:-$(nproc)}"
dirs=(sapling game main tests bench examples)
for tool in clang-format clang-tidy; do
  command -v "$tool" >/dev/null || {
    echo "lint: $tool is not installed (scripts/install-deps.sh lint installs it)" >&2
    exit 1
  }
done
tidy="$(command -v clang-tidy-14 || command -v clang-tidy)"
run_tidy="$(command -v run-clang-tidy-14 || command -v run-clang-tidy)"

existing=()
for d in "${dirs[@]}"; do
  [ -d "$d" ] && existing+=("$d")
done
mapfile -t files < <(find "${existing[@]}" -type f \
  \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.cc' \) | sort)

status=0

echo "== the backend rule"
python3 -B scripts/check_backend_rule.py "$root" || status=1

echo "== clang-format: ${#files[@]} files"
unformatted=()
for f in "${files[@]}"; do
  if ! clang-format --dry-run -Werror "$f" 2>/dev/null; then
    unformatted+=("$f")
    # The start of what would change, so the finding can be read here.
    diff -u "$f" <(clang-format "$f") | head -n 30 || true
  fi
done
if [ "${#unformatted[@]}" -gt 0 ]; then
  echo "== clang-format findings (${#unformatted[@]}): run 'clang-format -i' on"
  printf '%s\n' "${unformatted[@]}"
  status=1
fi

echo "== clang-tidy: configuring $build"
# The benchmarks are checked when their library is there to configure them.
bench=OFF
if [ -f bench/CMakeLists.txt ] && { [ -d /usr/lib/x86_64-linux-gnu/cmake/benchmark ] ||
  [ -d /usr/lib/cmake/benchmark ] || [ -d /usr/local/lib/cmake/benchmark ]; }; then
  bench=ON
else
  echo "note: libbenchmark-dev is not installed; bench/ is formatted but not tidied" >&2
fi
mkdir -p "$build"
cmake --preset lint -DSAPLING_BUILD_BENCH="$bench" >"$build/configure.log" 2>&1 || {
  cat "$build/configure.log" >&2
  echo "lint: configuring $build failed" >&2
  exit 1
}
rm -f "$build/configure.log"

# The examples' compile commands, in a directory of their own.
examples_db="$build/examples-lint"
mkdir -p "$examples_db"
read -r -a sdl_cflags <<<"$(pkg-config --cflags sdl2)"
mapfile -t example_sources < <(find examples -name '*.cpp' 2>/dev/null | sort)
python3 -B "$root/scripts/examples_compile_db.py" "$root" "$examples_db/compile_commands.json" \
  "${#sdl_cflags[@]}" "${sdl_cflags[@]}" "${example_sources[@]}"

# Our headers are checked through the sources that include them.
header_filter="^${root}/(sapling|game|main|tests|bench|examples)/"
tidy_log="$build/clang-tidy.log"
: >"$tidy_log"
echo "== clang-tidy: $("$tidy" --version | grep -o 'version [0-9.]*')"
if ! "$run_tidy" -clang-tidy-binary "$tidy" -p "$build" -j "$jobs" -quiet \
  -header-filter "$header_filter" "^${root}/(sapling|game|main|tests|bench)/" \
  >>"$tidy_log" 2>&1; then
  status=1
fi
if [ "${#example_sources[@]}" -gt 0 ] &&
  ! "$run_tidy" -clang-tidy-binary "$tidy" -p "$examples_db" -j "$jobs" -quiet \
    -header-filter "$header_filter" >>"$tidy_log" 2>&1; then
  status=1
fi
# run-clang-tidy always asks for colors; the log is read by people and grep.
sed -i 's/\x1b\[[0-9;]*m//g' "$tidy_log"
# One line per finding, each once even when several sources include the header.
findings="$(grep -E '^/.*:[0-9]+:[0-9]+: (warning|error): ' "$tidy_log" |
  sed 's/,-warnings-as-errors\]/]/' | sort -u || true)"
if [ -n "$findings" ]; then
  grep -v -E '^(clang-tidy|[0-9]+ warnings? (and [0-9]+ errors? )?generated|Suppressed|Use -header-filter)' \
    "$tidy_log" || true
  echo
  echo "== clang-tidy findings ($(printf '%s\n' "$findings" | wc -l)):"
  printf '%s\n' "$findings"
  status=1
elif [ "$status" -ne 0 ]; then
  cat "$tidy_log" >&2
  echo "lint: clang-tidy failed without a finding (see above)" >&2
fi

if [ "$status" -eq 0 ]; then
  echo "lint: clean"
fi
exit "$status"
