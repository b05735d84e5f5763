#!/bin/sh
# Times `duskwork 1 p` against a durable copy of the same bases (`cp`, then
# each copy and their directory flushed by itself: a crash-safe rewrite must
# pay that flush too, so it is the honest limit), and reports the peak
# memory of the pack. The cases:
#
#   single     one base of 30,000 live messages (45,000 entries)    target <= 1.2 x
#   trim       300,000 entries trimmed down to 100                  target <= 1.5 x
#   boards     200 and 1,000 boards of 100 entries; time per base   target <= 2 x, and the
#                                                                   time a base at 1,000 <= 1.3 x at 200
#   memory     30,000 and 3,000,000 entries: peak memory of the
#              pack and of quarnell-check                          target <= 8 MB, the same at both
#   unchanged  the second night on 1,000 boards: no base written
#              or flushed, against quarnell-check on that board    target <= 1.2 x the check
#
#   bench/pack_vs_copy.sh [BUILD_DIR]      (default: build; use a Release build)
#   RUNS=7 CASES="single trim" bench/pack_vs_copy.sh build
#   TMPDIR=/dev/shm bench/pack_vs_copy.sh ...   (the board on tmpfs: no disk waits)
#
# Every run packs the pristine bases afresh (restored and flushed untimed
# before it). Each ratio printed is the median of the per-run ratios.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${RUNS:-5}
cases=${CASES:-single trim boards memory unchanged}
duskwork=$build/bin/duskwork
check=$build/bin/quarnell-check
makeboard=$build/bin/makeboard
. "$here/timing.sh"
require_programs "$duskwork" "$check" "$makeboard"
make_work_directory

# Times the pack and the durable copy $runs times on the board made by
# make_board_of; leaves the medians in $pack_s, $copy_s, $ratio and the
# largest peak memory in $rss_kb.
time_pack_and_copy() {
  time_steps restore_msgs pack_board durable_copy
  pack_s=$(span 1 2)
  copy_s=$(span 2 3)
  ratio=$(span_ratio 1 2 2 3)
  rss_kb=$(largest_rss)
}

verdict() { awk -v v="$1" -v t="$2" 'BEGIN { print (v <= t ? "met" : "MISSED") }'; }

case_single() {
  make_board_of 30000 12
  time_pack_and_copy
  printf 'single base, 30,000 live of 45,000 entries: pack %.3f s, durable copy %.3f s, ratio %.2f (<= 1.2: %s), peak %s KB\n' \
    "$pack_s" "$copy_s" "$ratio" "$(verdict "$ratio" 1.2)" "$rss_kb"
}

case_trim() {
  make_board_of 200000 1 1 0 100
  time_pack_and_copy
  printf 'trim, 300,000 entries down to 100: pack %.3f s, durable copy %.3f s, ratio %.2f (<= 1.5: %s), peak %s KB\n' \
    "$pack_s" "$copy_s" "$ratio" "$(verdict "$ratio" 1.5)" "$rss_kb"
}

case_boards() {
  for boards in 200 1000; do
    make_board_of 67 12 1 "$boards"
    time_pack_and_copy
    per_base=$(awk -v s="$pack_s" -v n="$boards" 'BEGIN { print s / n * 1000 }')
    [ "$boards" = 200 ] && per_200=$per_base
    printf '%s boards of 100 entries: pack %.3f s (%.2f ms a base), durable copy %.3f s, ratio %.2f (<= 2: %s), peak %s KB\n' \
      "$boards" "$pack_s" "$per_base" "$copy_s" "$ratio" "$(verdict "$ratio" 2)" "$rss_kb"
  done
  growth=$(awk -v a="$per_base" -v b="$per_200" 'BEGIN { print a / b }')
  printf '  time a base at 1,000 boards / at 200: %.2f (<= 1.3: %s)\n' "$growth" "$(verdict "$growth" 1.3)"
}

case_memory() {
  for live in 20000 2000000; do
    make_board_of "$live" 1
    restore_msgs
    pack_board
    pack_kb=$(tail -n 1 "$work/rss")
    restore_msgs
    check_board
    check_kb=$(tail -n 1 "$work/rss")
    printf '%s entries: peak memory of the pack %s KB, of quarnell-check %s KB (<= 8192: %s, %s)\n' \
      "$((live + live / 2))" "$pack_kb" "$check_kb" "$(verdict "$pack_kb" 8192)" "$(verdict "$check_kb" 8192)"
  done
}

# The files of MSGS by inode, modification time and size.
msgs_stamps() { find "$work/board/BBS/MSGS" -type f -printf '%i %T@ %s %f\n' | sort -k4; }

case_unchanged() {
  make_board_of 67 12 1 1000
  pack_board  # the first night packs every base
  time_steps sync check_board pack_board
  check_s=$(span 1 2)
  night_s=$(span 2 3)
  ratio=$(span_ratio 2 3 1 2)
  msgs_stamps >"$work/before.stamps"
  if command -v strace >/dev/null; then
    (cd "$work/board/BBS" && QUARNELL_DRIVES="C=$work/board" strace -f -qq -o "$work/strace.log" \
      -e trace=%file,fsync,fdatasync,write "$duskwork" 1 p >/dev/null)
    # A base's files written, created, renamed, erased or flushed: their
    # names in a call that changes them, or an fsync of any descriptor
    # opened on one. (The run's own probe of MSGS, DUSKWORK.$$$ created and
    # removed before anything changes, is no base's file.)
    changes=$(grep -E 'MSGS/[^"]*\.(BRD|MIX|PK1|PK2|PKR)"' "$work/strace.log" | grep -cE 'O_CREAT|O_TRUNC|rename|unlink' || true)
    fsyncs=$(grep -cE '^[0-9]+ +f(data)?sync' "$work/strace.log" || true)
    strace_note="strace: $changes calls that change a base's files, $fsyncs fsyncs in the whole run"
  else
    strace_note="strace not installed: stamps only"
  fi
  msgs_stamps >"$work/after.stamps"
  if cmp -s "$work/before.stamps" "$work/after.stamps"; then same="unchanged"; else same="CHANGED"; fi
  printf 'unchanged board, second night on 1,000 boards: night %.3f s, quarnell-check %.3f s, ratio %.2f (<= 1.2: %s)\n' \
    "$night_s" "$check_s" "$ratio" "$(verdict "$ratio" 1.2)"
  printf '  MSGS inodes, stamps and sizes %s; %s\n' "$same" "$strace_note"
}

for c in $cases; do "case_$c"; done
