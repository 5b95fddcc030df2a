#!/usr/bin/env bash
# Benchmarks of the tree passes and the frame loop (`make bench`).
#
#   scripts/bench.sh           full run: every size, many repetitions, the
#                              plot in docs/ (a few minutes)
#   scripts/bench.sh --smoke   small sizes and few repetitions (for CI); fails
#                              only when a benchmark crashes or a frame allocates
#
# Every figure compares two things measured in this same run, never a stored
# time. The figure lines come last, one per line:
#   ratio <name> <value> target <target>   (ours / floor, lower is better)
#   spread <name> <low>..<high> target report   (the middle half of a ratio's rounds)
#   fps <name> <value> target report
#   count <name> <value> target <target>
#   bytes <name> <value> target report
#   ms <name> <value> target <target>
#   percent <name> <value> target report   (CPU use, % of one core)
# A full run exits non-zero when a figure misses its target.
set -euo pipefail

smoke=0
case "${1:-}" in
  --smoke) smoke=1 ;;
  "") ;;
  *) echo "usage: $0 [--smoke]" >&2; exit 2 ;;
esac

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-bench"
log="$build/bench.log"
xrun=(python3 -B "$root/tests/support/xsession.py" run)

# The bench preset: Release, benchmarks on, tests off.
(cd "$root" && cmake --preset bench >/dev/null &&
  cmake --build --preset bench -j "${JOBS:-$(nproc)}" >/dev/null)

mode=()
[ "$smoke" -eq 1 ] && mode=(--smoke)
figures="$build/figures.txt"
: >"$figures"
: >"$log"
crashed=0

# Runs one suite; its figure lines go to $figures, everything else to the log.
run() {
  local name="$1"
  shift
  echo "== $name" | tee -a "$log" >&2
  local out rc=0
  out="$("$@" 2>>"$log")" || rc=$?
  printf '%s\n' "$out" | grep -vE '^(ratio|spread|count|bytes|ms|percent|fps) ' >>"$log" || true
  printf '%s\n' "$out" | grep -E '^(ratio|spread|count|bytes|ms|percent|fps) ' >>"$figures" || true
  if [ "$rc" -ne 0 ]; then
    echo "$name failed with status $rc (see $log)" >&2
    crashed=1
  fi
}

plotdata="$build/tree_passes.dat"
run "tree passes" "$build/bench/sapling_tree_bench" "${mode[@]}" --plot-data="$plotdata" \
  --benchmark_color=false
run "allocations" "$build/bench/sapling_alloc_bench" "${mode[@]}"
run "actions" "$build/bench/sapling_action_bench" "${mode[@]}" --benchmark_color=false
run "animation" "$build/bench/sapling_animation_bench" "${mode[@]}" --benchmark_color=false
# Its own X server per call; the screen holds the 1280x720 window.
run "sound" "$build/bench/sapling_audio_bench" "${mode[@]}"
# The sprite-mark against the loop written on SDL alone, every block in a
# fresh child process (a smoke run: 1 and 1000 sprites, two rounds).
markdata="$build/sprite_mark.dat"
run "frame loop" "${xrun[@]}" -- "$build/bench/sapling_frame_bench" "${mode[@]}" \
  --plot-data="$markdata"

# The heap kept between frames against glibc's trimming, blocks in fresh
# child processes (a smoke run: 10000 sprites, two rounds).
run "heap kept" "${xrun[@]}" -- "$build/bench/sapling_heap_keep_bench" "${mode[@]}"

# The plain sprite draw against the same SDL copies made by hand.
run "draw path" "${xrun[@]}" -- "$build/bench/sapling_draw_path_bench" "${mode[@]}"

# Labels against sprites of glyph size, in a real window.
run "text" "${xrun[@]}" -- "$build/bench/sapling_text_bench" "${mode[@]}"

# The frame cap against the clock: 10 s for the mean, 60 s for drift (a
# smoke run: 1 s and 3 s).
run "frame cap" "${xrun[@]}" -- \
  "$build/bench/sapling_pacing_bench" "${mode[@]}" --bmp="$root/assets/gopher.bmp"
# CPU use when idle, software renderer, side by side: the hello example (vsync),
# the pointer example (60 fps cap) and the sample game (unpaced).
cpu_seconds=10
[ "$smoke" -eq 1 ] && cpu_seconds=2
run "cpu use" python3 -B "$root/bench/cpu_use.py" "$cpu_seconds" "$root/assets/gopher.bmp" \
  hello_vsync="$build/bench/bench_hello" pointer_60fps="$build/bench/bench_pointer" \
  sample_game_uncapped="$build/sample_game"

# The plot belongs to full runs only: a smoke run's sizes would replace it.
if [ "$smoke" -eq 0 ] && [ -s "$plotdata" ] && command -v gnuplot >/dev/null; then
  gnuplot <<GNUPLOT 2>>"$log" || echo "gnuplot failed (see $log)" >&2
set terminal pngcairo size 900,520 font ",11"
set output "$root/docs/tree_passes.png"
set title "Tree passes: nanoseconds per node (median CPU time), ours and floor"
set logscale x
set xrange [500:2000000]
set xlabel "N (children of the root)"
set ylabel "ns per node"
set yrange [0:*]
set key top left
set grid
plot "< grep '^update' $plotdata" using 2:3 with linespoints lw 2 pt 7 title "update pass", \
     "< grep '^update' $plotdata" using 2:4 with linespoints lw 2 pt 6 dt 2 title "update floor (array of leaf structs: the same tests and callback call)", \
     "< grep '^draw' $plotdata" using 2:3 with linespoints lw 2 pt 5 title "draw pass", \
     "< grep '^draw' $plotdata" using 2:4 with linespoints lw 2 pt 4 dt 2 title "draw floor (precomputed DrawTexture2D calls)"
GNUPLOT
fi
if [ "$smoke" -eq 0 ] && [ -s "$markdata" ] && command -v gnuplot >/dev/null; then
  gnuplot <<GNUPLOT 2>>"$log" || echo "gnuplot failed (see $log)" >&2
set terminal pngcairo size 1100,460 font ",11"
set output "$root/docs/sprite_mark.png"
set multiplot layout 1,2 title "Sprite-mark (32x32 sprites moved and turned, 1280x720): ours and the loop written on SDL alone"
set logscale xy
set xrange [0.5:100000]
set xlabel "N (sprites)"
set key bottom left
set grid
set title "frames a second (median of blocks)"
set ylabel "fps"
plot "$markdata" using 1:2 with linespoints lw 2 pt 7 title "ours (heap kept)", \
     "$markdata" using 1:3 with linespoints lw 2 pt 6 dt 2 title "raw SDL loop (glibc defaults)"
set title "own main-thread CPU per frame: update and draw submission"
set ylabel "ms per frame"
set key top left
plot "$markdata" using 1:4 with linespoints lw 2 pt 7 title "ours", \
     "$markdata" using 1:5 with linespoints lw 2 pt 6 dt 2 title "raw SDL loop"
unset multiplot
GNUPLOT
fi

missed=0
allocating=0
while read -r kind name value _ target; do
  if { [ "$name" = allocations_per_frame ] || [ "$name" = allocations_per_loop_frame ] || [ "$name" = action_read_allocations ] || [ "$name" = label_allocations_per_frame ]; } && awk -v v="$value" 'BEGIN { exit !(v > 0) }'; then
    allocating=1
  fi
  if [ "$target" != report ] && awk -v v="$value" -v t="$target" 'BEGIN { exit !(v > t) }'; then
    echo "missed: $kind $name $value (target $target)" >&2
    missed=1
  fi
done <"$figures"

echo "== figures (details in $log)"
cat "$figures"

if [ "$crashed" -ne 0 ] || [ "$allocating" -ne 0 ]; then
  exit 1
fi
if [ "$smoke" -eq 0 ] && [ "$missed" -ne 0 ]; then
  exit 1
fi
exit 0
