#!/bin/sh
# Times `duskwork 1 p` against a durable copy of the same bases, and reports
# the peak memory of the pack. The durable copy is the honest limit of a
# crash-safe rewrite: `cp` of the bases' files into an empty directory, then
# each copy and the directory flushed by itself (not a global sync, which
# would flush other programs' data too). It is given two ways: into an empty
# directory, and with the removal of the previous copy timed too, as the
# pack removes the pair it replaces.
#
# The pack on the cases of the table, each against both copies, pinned to
# two processors as well (PIN, "0,1" unless set empty), target <= 1.3 x the
# durable copy into an empty directory and <= 8 MB of memory:
#
#   single     one base, 30,000 live of 45,000 entries (48 MB)
#   long       30,000 live of 45,000 entries with long texts (200 MB)
#   large      300,000 entries (200,000 live, 316 MB)
#   huge       3,000,000 entries (2,000,000 live, 1.7 GB); only when named
#              in CASES, as it takes minutes and needs 5 GB of scratch
#   many       1,000 boards of 100 entries
#
# and, beyond the table:
#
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
#   CASES="single long large huge many" PIN= bench/pack_vs_copy.sh build
#   TMPDIR=/dev/shm bench/pack_vs_copy.sh ...   (the board on tmpfs: no disk waits)
#
# Every run packs the pristine bases afresh (restored and flushed untimed
# before it). Each ratio printed is the median of the per-run ratios. The
# table's cases also give the processor time (user + system) of the pack and
# of the copy, steadier than the clock on a busy machine; every other run
# times the copies before the pack, so that neither side always finds the
# cache as the other left it.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${RUNS:-5}
cases=${CASES:-single long large many trim boards memory unchanged}
pin=${PIN-0,1}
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

# The table's cases: the pack, the durable copy into an empty directory and
# the one that removes the previous copy first, each run timed by
# timed_step; leaves their medians.

# timed_step NAME COMMAND...: runs the command, appending to $work/NAME.times
# its wall-clock seconds, its user and system seconds and its peak memory in KB.
timed_step() {
  name=$1
  shift
  start=$(now)
  /usr/bin/time -f '%U %S %M' -o "$work/step.time" "$@"
  end=$(now)
  echo "$start $end $(tail -n 1 "$work/step.time")" |
    awk '{ print $2 - $1, $3 + $4, $5 }' >>"$work/$name.times"
}

# The commands timed, pinned when $pinning is set.
run_pack() {
  (cd "$work/board/BBS" && export QUARNELL_DRIVES="C=$work/board" && timed_step pack $pinning "$duskwork" 1 p >/dev/null)
}
copy_into_empty() {
  timed_step copy $pinning sh -c 'mkdir "$1/copy" && cp "$1/orig.msgs"/* "$1/copy/" && sync "$1/copy"/* "$1/copy"' \
    sh "$work"
}
copy_removing_previous() {
  timed_step copy_rm $pinning sh -c \
    'rm -rf "$1/copy" && mkdir "$1/copy" && cp "$1/orig.msgs"/* "$1/copy/" && sync "$1/copy"/* "$1/copy"' sh "$work"
}
remove_copy() {
  rm -rf "$work/copy"
  sync
}

# column_median FILE K: the median of column K of FILE.
column_median() { awk -v k="$2" '{ print $k }' "$1" | median; }
# ratio_median A B K: the median over the runs of column K of A.times over that of B.times.
ratio_median() {
  paste -d ' ' "$work/$1.times" "$work/$2.times" | awk -v k="$3" '{ print $k / $(k + 3) }' | median
}

# table_case LABEL: times the board made by make_board_of, unpinned and (with
# $pin set) pinned, and prints one line for each.
table_case() {
  label=$1
  for pinning in "" ${pin:+"taskset -c $pin"}; do
    rm -f "$work/pack.times" "$work/copy.times" "$work/copy_rm.times"
    rm -rf "$work/copy"
    cp -r "$work/orig.msgs" "$work/copy"  # a previous copy for the first removal
    run=0
    while [ "$run" -lt "$runs" ]; do
      run=$((run + 1))
      restore_msgs
      if [ $((run % 2)) = 1 ]; then
        run_pack
        copy_removing_previous
        remove_copy
        copy_into_empty
      else
        remove_copy
        copy_into_empty
        copy_removing_previous
        run_pack
      fi
    done
    rm -rf "$work/copy"
    ratio=$(ratio_median pack copy 1)
    printf '%s%s:\n' "$label" "${pinning:+, pinned to processors $pin}"
    printf '  pack %.3f s, durable copy %.3f s, with the removal %.3f s; pack / copy %.2f (<= 1.3: %s), / copy with the removal %.2f\n' \
      "$(column_median "$work/pack.times" 1)" "$(column_median "$work/copy.times" 1)" \
      "$(column_median "$work/copy_rm.times" 1)" "$ratio" "$(verdict "$ratio" 1.3)" "$(ratio_median pack copy_rm 1)"
    rss_kb=$(awk '{ print $3 }' "$work/pack.times" | sort -n | tail -n 1)
    printf '  processor time: pack %.3f s, copy %.3f s (%.2f x); peak memory of the pack %s KB (<= 8192: %s)\n' \
      "$(column_median "$work/pack.times" 2)" "$(column_median "$work/copy.times" 2)" \
      "$(ratio_median pack copy 2)" "$rss_kb" "$(verdict "$rss_kb" 8192)"
  done
}

# table_board LABEL MAKEBOARD_ARGUMENTS...: one case of the table.
table_board() {
  label=$1
  shift
  make_board_of "$@"
  table_case "$label ($(du -sm "$work/orig.msgs" | cut -f1) MB)"
}

case_single() { table_board "one base, 30,000 live of 45,000 entries" 30000 12; }
case_long() { table_board "30,000 live with long texts" 30000 69; }
case_large() { table_board "300,000 entries" 200000 12; }
case_huge() { table_board "3,000,000 entries" 2000000 4; }
case_many() { table_board "1,000 boards of 100 entries" 67 12 1 1000; }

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
