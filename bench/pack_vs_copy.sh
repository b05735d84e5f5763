#!/bin/sh
# Times `duskwork 1 p` on a generated board of 30,000 live messages against a
# plain `cp` of the same .BRD and .MIX, and reports the peak memory of the
# pack; then the same with ten times the text per message.
#
#   bench/pack_vs_copy.sh [BUILD_DIR]     (default: build; use a Release build)
#   RUNS=7 bench/pack_vs_copy.sh build-release
#   TMPDIR=/dev/shm bench/pack_vs_copy.sh ...   (the board on tmpfs: no disk waits)
#
# Every run packs the pristine base afresh (restored untimed before it). The
# ratio printed is the median of the per-run ratios pack/copy. The pack also
# flushes its two new files to the disk before it replaces the pair; a plain
# `cp` does not, so the script prints `cp` followed by `sync` as well.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${RUNS:-5}
duskwork=$build/bin/duskwork
makeboard=$build/bin/makeboard
for program in "$duskwork" "$makeboard"; do
  [ -x "$program" ] || { echo "missing $program: build the duskwork and makeboard targets first" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (apt-get install time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

. "$here/timing.sh"

measure() {
  label=$1
  lines=$2
  rm -rf "$work/board" "$work/copy" "$work"/*.times
  make_board "$lines"
  msgs=$work/board/BBS/MSGS
  mkdir "$work/copy"
  size=$(du -k "$msgs/BENCH.BRD" | cut -f1)
  i=0
  while [ "$i" -lt "$runs" ]; do
    i=$((i + 1))
    restore_base
    t0=$(now)
    (cd "$work/board/BBS" && QUARNELL_DRIVES="C=$work/board" /usr/bin/time -f %M -o "$work/rss" \
      "$duskwork" 1 p >/dev/null)
    t1=$(now)
    rss=$(tail -n 1 "$work/rss")
    t2=$(now)
    cp "$work/orig.brd" "$work/orig.mix" "$work/copy/"
    t3=$(now)
    sync
    t4=$(now)
    echo "$t0 $t1 $t2 $t3 $t4 $rss" >>"$work/runs.times"
    rm -f "$work/copy/"*
  done
  awk '{ print $2 - $1 }' "$work/runs.times" | median >"$work/pack.med"
  awk '{ print $4 - $3 }' "$work/runs.times" | median >"$work/copy.med"
  awk '{ print $5 - $3 }' "$work/runs.times" | median >"$work/copysync.med"
  awk '{ print ($2 - $1) / ($4 - $3) }' "$work/runs.times" | median >"$work/ratio.med"
  awk '{ print ($2 - $1) / ($5 - $3) }' "$work/runs.times" | median >"$work/ratiosync.med"
  awk '{ print $6 }' "$work/runs.times" | sort -n | tail -n 1 >"$work/rss.max"
  printf '%s: %s runs, BENCH.BRD %s KB, packed to %s KB, %s entries kept\n' "$label" "$runs" "$size" \
    "$(du -k "$msgs/BENCH.BRD" | cut -f1)" "$(($(wc -c <"$msgs/BENCH.MIX") / 26))"
  printf '  pack %.3f s   cp %.3f s   cp+sync %.3f s   (medians)\n' \
    "$(cat "$work/pack.med")" "$(cat "$work/copy.med")" "$(cat "$work/copysync.med")"
  printf '  ratio pack/cp %.2f   pack/(cp+sync) %.2f   peak memory of duskwork %s KB\n' \
    "$(cat "$work/ratio.med")" "$(cat "$work/ratiosync.med")" "$(cat "$work/rss.max")"
  rm -f "$work/runs.times"
}

measure "12 lines a message" 12
measure "120 lines a message (ten times the text)" 120
