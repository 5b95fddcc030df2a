#!/usr/bin/env bash
# The unit and backend tests (not the end-to-end ones) under valgrind's
# memcheck: any memory error or leak fails. Suppressions cover only the
# system's graphics stack (tests/hardening/valgrind.supp). Each test
# executable runs once, whole, under a virtual X display of its own, as
# many at once as there are jobs (JOBS, else the cores). It uses the
# default build (build/, the one `make test` builds), so nothing is compiled
# twice. Usage: scripts/memcheck.sh (`make memcheck`).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build=build
jobs="${JOBS:-$(nproc)}"

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"

# The runs: each executable behind the suite's tests, end-to-end ones left
# out, as "name exe filter"; one whose suites open windows beside suites
# that do not is two runs (scripts/memcheck_runs.py says why).
mapfile -t runs < <(cd "$build" && ctest --show-only=json-v1 |
  python3 -B "$root/scripts/memcheck_runs.py" "$PWD")
if [ ${#runs[@]} -eq 0 ]; then
  echo "memcheck: no test executables found" >&2
  exit 1
fi

log_dir="$build/memcheck-logs"
mkdir -p "$log_dir"
failed=()
# A test that counts allocations replaces operator new with one over malloc;
# valgrind must not put its own in the program's place, or every delete of
# those blocks reads as a mismatch (malloc and free are still watched).
# The shortest-digits table compares half a million values with the
# native printer, the same few paths each time: its worked cases stay, the
# whole table is left to the plain and sanitizer runs (minutes under valgrind).
declare -A filters=([core_test]="-ShortestDigits.PrintsWhatTheNativeBuildPrintsOverTheWholeTable")
# A run's own filter and the executable's (always one that leaves tests out).
combine() {
  local run="$1" extra="$2"
  if [ -z "$extra" ]; then
    echo "$run"
  elif [ -z "$run" ]; then
    echo "$extra"
  elif [[ $run == -* ]]; then
    echo "$run:${extra#-}"
  else
    echo "$run$extra"
  fi
}
# One run under valgrind; its status goes to a file of its own, so several
# can run at once (valgrind runs a program on one core at a time).
check() {
  local name="$1" exe="$2" log filter=() chosen
  log="$log_dir/$name.log"
  chosen="$(combine "$3" "${filters[$(basename "$exe")]:-}")"
  if [ -n "$chosen" ]; then
    filter=("--gtest_filter=$chosen")
  fi
  local status=0
  python3 -B "$root/tests/support/xsession.py" run -- \
    valgrind --error-exitcode=1 --leak-check=full --show-leak-kinds=definite,possible \
      --soname-synonyms=somalloc=nouserintercepts \
      --errors-for-leak-kinds=definite,possible --num-callers=40 \
      --child-silent-after-fork=yes --keep-debuginfo=yes --suppressions="$root/tests/hardening/valgrind.supp" \
      --log-file="$log" "$exe" --gtest_brief=1 "${filter[@]}" >"$log_dir/$name.out" 2>&1 || status=$?
  echo "$status" >"$log_dir/$name.status"
}

running=0
for run in "${runs[@]}"; do
  read -r name exe run_filter <<<"$run"
  echo "memcheck: $name"
  rm -f "$log_dir/$name.status"
  check "$name" "$exe" "$run_filter" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

for run in "${runs[@]}"; do
  read -r name _ <<<"$run"
  log="$log_dir/$name.log"
  if [ "$(cat "$log_dir/$name.status" 2>/dev/null || echo missing)" != 0 ]; then
    failed+=("$name")
    tail -n 60 "$log" >&2 || true
    tail -n 20 "$log_dir/$name.out" >&2 || true
  fi
  echo "memcheck: $name"
  grep -E "ERROR SUMMARY|definitely lost|possibly lost" "$log" | sed "s/^/  /" || true
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "memcheck: errors in ${failed[*]} (logs in $log_dir)" >&2
  exit 1
fi
echo "memcheck: ${#runs[@]} runs of the test executables, no errors"
