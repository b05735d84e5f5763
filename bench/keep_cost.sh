#!/bin/sh
# What --keep costs a night: `duskwork --keep 3 1 p` against `duskwork 1 p`
# on the same board, plus the durable copy of what the kept night must copy
# (USER.LST and each .MIX that the trimming marks in place; everything else
# is kept by a hard link). The cases:
#
#   boards   1,000 boards of 100 entries, each trimmed      target: keep <= 1.2 x (night + copy)
#   links    the same boards without a limit: only links    target: keep <= 1.2 x (night + copy)
#            and the copy of USER.LST
#   single   one base of 300,000 entries trimmed to 100     target: keep <= 1.2 x (night + copy)
#
# and for each, the disk space that the kept files take after the night
# against that of the files the night replaced or changed (target <= 1),
# with the size of the night's list beside it.
#
#   bench/keep_cost.sh [BUILD_DIR]      (default: build; use a Release build)
#   RUNS=7 CASES=single bench/keep_cost.sh build
#
# Every run starts from the pristine board (restored and flushed untimed).
# Each ratio printed is the median of the per-run ratios.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${RUNS:-5}
cases=${CASES:-boards links single}
duskwork=$build/bin/duskwork
check=$build/bin/quarnell-check
makeboard=$build/bin/makeboard
. "$here/timing.sh"
require_programs "$duskwork" "$makeboard"
make_work_directory

# makeboard's arguments after DIR: the board, after one night without
# packing (so that the timed nights roll over the same day), kept whole as
# $work/orig.
make_whole_board_of() {
  rm -rf "$work/board" "$work/orig"
  "$makeboard" "$work/board" "$@"
  (cd "$work/board/BBS" && QUARNELL_DRIVES="C=$work/board" "$duskwork" 1 >/dev/null)
  # The next night closes another day.
  (cd "$work/board/BBS" && QUARNELL_DRIVES="C=$work/board" "$duskwork" 1 >/dev/null)
  cp -a "$work/board" "$work/orig"
}

restore_board() {
  rm -rf "$work/board"
  cp -a "$work/orig" "$work/board"
  sync
}

night() {
  (cd "$work/board/BBS" && QUARNELL_DRIVES="C=$work/board" "$duskwork" "$@" >/dev/null)
}
plain_night() { night 1 p; }
kept_night() { night --keep 3 1 p; }

# What the kept night copies, made durable the way it does it: each copy
# flushed by itself, then the directory.
copied_files() {
  board=$work/orig/BBS
  echo "$board/GFILES/USER.LST"
  # The bases whose message limit trims them: all of them, or none.
  [ "$trimmed" = no ] || find "$board/MSGS" -name '*.MIX' ! -name 'EMAIL.MIX'
}
durable_copy() {
  rm -rf "$work/copy"
  mkdir "$work/copy"
  n=0
  for file in $(copied_files); do
    n=$((n + 1))
    cp -p "$file" "$work/copy/$n"
    sync "$work/copy/$n"
  done
  sync "$work/copy"
}

# The disk space, in KB, of the files of the board that the night replaced
# or changed (by inode and stamp), and of NIGHTS after it.
space_of_night() {
  restore_board
  (cd "$work/board/BBS" && find . -type f -printf '%i %T@ %k %P\n' | sort) >"$work/before.files"
  kept_night
  (cd "$work/board/BBS" && find . -path ./NIGHTS -prune -o -type f -printf '%i %T@ %k %P\n' | sort) >"$work/after.files"
  replaced_kb=$(comm -23 "$work/before.files" "$work/after.files" | awk '{ s += $3 } END { print s + 0 }')
  # The kept files' blocks, each inode once (the directories are the list's
  # bookkeeping, a block or so each).
  nights_kb=$(find "$work/board/BBS/NIGHTS" -type f ! -name NIGHT.LST -printf '%i %k\n' | sort -u |
    awk '{ s += $2 } END { print s + 0 }')
  list_kb=$(du -sk "$work/board/BBS/NIGHTS/1/NIGHT.LST" | cut -f1)
}

verdict() { awk -v v="$1" -v t="$2" 'BEGIN { print (v <= t ? "met" : "MISSED") }'; }

measure() {
  label=$1
  time_steps restore_board plain_night durable_copy
  plain_s=$(span 1 2)
  copy_s=$(span 2 3)
  time_steps restore_board kept_night
  kept_s=$(span 1 2)
  ratio=$(awk -v k="$kept_s" -v p="$plain_s" -v c="$copy_s" 'BEGIN { print k / (p + c) }')
  bare=$(awk -v k="$kept_s" -v p="$plain_s" 'BEGIN { print k / p }')
  space_of_night
  space=$(awk -v n="$nights_kb" -v r="$replaced_kb" 'BEGIN { print (r > 0 ? n / r : 0) }')
  printf '%s: night %.3f s, durable copy %.3f s, kept night %.3f s; kept / (night + copy) %.2f (<= 1.2: %s), kept / night %.2f\n' \
    "$label" "$plain_s" "$copy_s" "$kept_s" "$ratio" "$(verdict "$ratio" 1.2)" "$bare"
  printf '  the kept files take %s KB, the files the night replaced %s KB: %.2f (<= 1: %s); the list %s KB\n' \
    "$nights_kb" "$replaced_kb" "$space" "$(verdict "$space" 1)" "$list_kb"
}

case_boards() {
  trimmed=yes
  make_whole_board_of 67 12 1 1000 50
  measure "1,000 boards of 100 entries, trimmed to 50"
}

case_links() {
  trimmed=no
  make_whole_board_of 67 12 1 1000 0
  measure "1,000 boards of 100 entries, no limit"
}

case_single() {
  trimmed=yes
  make_whole_board_of 200000 1 1 0 100
  measure "one base of 300,000 entries trimmed to 100"
}

for c in $cases; do "case_$c"; done
