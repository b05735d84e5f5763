#!/bin/sh
# What watching for nodes costs a night: `duskwork 1 p` of this build
# against the same night by a duskwork without the guard (the leases, the
# old pairs' second names, STATUS.DAT read again before it is written), on
# the same boards, restored and flushed untimed before every run:
#
#   many    1,000 boards of 100 entries                target <= 1.05 x
#   large   one base of 300,000 entries (200,000 live)  target <= 1.05 x
#
# The duskwork without the guard is built from BASE (default: the commit
# before the guard came, 812d13f) in a scratch worktree with the release
# preset, unless BASELINE names one already built. Each ratio is the median
# run of this build over the median run of the baseline; the runs of the two
# alternate, so that neither always finds the cache as the other left it.
#
#   bench/guard_cost.sh [BUILD_DIR]        (default: build; use a Release build)
#   RUNS=7 CASES=many BASELINE=/tmp/old/bin/duskwork bench/guard_cost.sh build
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${RUNS:-5}
cases=${CASES:-many large}
base=${BASE:-812d13f}
duskwork=$build/bin/duskwork
makeboard=$build/bin/makeboard
. "$here/timing.sh"
require_programs "$duskwork" "$makeboard"
make_work_directory

baseline=${BASELINE:-}
if [ -z "$baseline" ]; then
  echo "building duskwork at $base without the guard ..."
  git -C "$here/.." worktree add --detach "$work/base" "$base" >/dev/null 2>&1
  trap 'git -C "$here/.." worktree remove --force "$work/base" 2>/dev/null; rm -rf "$work"' EXIT INT TERM
  (cd "$work/base" && cmake --preset release >/dev/null && cmake --build --preset release --target duskwork >/dev/null)
  baseline=$work/base/build/bin/duskwork
fi
require_programs "$baseline"

# Runs a night of $1 on $work/board.
night_of() {
  (cd "$work/board/BBS" && QUARNELL_DRIVES="C=$work/board" "$1" 1 p >/dev/null)
}
guarded_night() { night_of "$duskwork"; }
baseline_night() { night_of "$baseline"; }

# The medians of $runs guarded and $runs baseline nights, alternating, on
# the board made by make_board_of; prints one line.
compare() {
  label=$1
  rm -f "$work/guarded.times" "$work/baseline.times"
  run=0
  while [ "$run" -lt "$runs" ]; do
    run=$((run + 1))
    for which in guarded baseline; do
      [ $((run % 2)) -eq 0 ] && which=$([ "$which" = guarded ] && echo baseline || echo guarded)
      restore_msgs
      start=$(now)
      "${which}_night"
      end=$(now)
      awk -v a="$end" -v b="$start" 'BEGIN { print a - b }' >>"$work/$which.times"
    done
  done
  guarded_s=$(median <"$work/guarded.times")
  baseline_s=$(median <"$work/baseline.times")
  ratio=$(awk -v a="$guarded_s" -v b="$baseline_s" 'BEGIN { printf "%.3f", a / b }')
  verdict=$(awk -v v="$ratio" 'BEGIN { print (v <= 1.05 ? "met" : "MISSED") }')
  printf '%-40s guarded %7.3f s  without %7.3f s  ratio %5.3f  (target <= 1.05: %s)\n' \
    "$label" "$guarded_s" "$baseline_s" "$ratio" "$verdict"
}

for name in $cases; do
  case $name in
    many) make_board_of 67 12 1 1000; compare "1,000 boards of 100 entries" ;;
    large) make_board_of 200000 12; compare "300,000 entries" ;;
    *) echo "unknown case $name" >&2; exit 2 ;;
  esac
done
