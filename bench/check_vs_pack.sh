#!/bin/sh
# Times quarnell-check on the 30,000-message benchmark board against the pack
# it forecasts (`duskwork 1 p`), and checks that the forecast kept count is
# the count the pack then keeps. The check must take no longer than the pack.
# Then the same on 1,000 boards of 100 entries, where the check should take
# at most half the time of the pack.
#
#   bench/check_vs_pack.sh [BUILD_DIR]     (default: build; use a Release build)
#   RUNS=7 bench/check_vs_pack.sh build-release
#
# Each run restores the pristine base (untimed), checks it, then packs it.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${RUNS:-5}
check=$build/bin/quarnell-check
duskwork=$build/bin/duskwork
makeboard=$build/bin/makeboard
. "$here/timing.sh"
require_programs "$check" "$duskwork" "$makeboard"
make_work_directory

measure() {
  label=$1
  lines=$2
  rm -rf "$work/board"
  make_board "$lines"
  time_steps restore_base check_board pack_board
  forecast=$(tr -d '\n' <"$work/check.json" | sed 's/.*"name": "Board #1 BENCH"[^}]*"pack_keeps": \([0-9]*\).*/\1/')
  kept=$(($(wc -c <"$work/board/BBS/MSGS/BENCH.MIX") / 26))
  check_med=$(span 1 2)
  pack_med=$(span 2 3)
  ratio=$(span_ratio 1 2 2 3)
  printf '%s: %s runs, BENCH.BRD %s KB\n' "$label" "$runs" "$(du -k "$work/orig.brd" | cut -f1)"
  printf '  check %.3f s   pack %.3f s   (medians)   ratio check/pack %.2f\n' "$check_med" "$pack_med" "$ratio"
  printf '  forecast keeps %s, the pack kept %s\n' "$forecast" "$kept"
  [ "$forecast" = "$kept" ] || { echo "  the forecast differs from the pack" >&2; exit 1; }
  awk -v r="$ratio" 'BEGIN { exit !(r <= 1) }' || { echo "  the check took longer than the pack" >&2; exit 1; }
}

measure_boards() {
  make_board_of 67 12 1 1000
  time_steps restore_msgs check_board pack_board
  check_med=$(span 1 2)
  pack_med=$(span 2 3)
  ratio=$(span_ratio 1 2 2 3)
  target=$(awk -v r="$ratio" 'BEGIN { print (r <= 0.5 ? "met" : "MISSED") }')
  printf '1,000 boards of 100 entries: %s runs
' "$runs"
  printf '  check %.3f s   pack %.3f s   (medians)   ratio check/pack %.2f (<= 0.5: %s)
' "$check_med" "$pack_med" \
    "$ratio" "$target"
}

measure "12 lines a message" 12
measure "120 lines a message (ten times the text)" 120
measure_boards
