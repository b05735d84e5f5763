#!/bin/sh
# Times `duskwork 1` (a full run that rolls the day over, no packing) on a
# board of 60,000 users against a durable copy of its USER.LST: `cp`, then
# the copy and its directory flushed to the disk by file (`sync FILE`), which
# is what the run's own flush of the user file costs at the least. Prints the
# median ratio and the peak memory of the run.
#
#   bench/users_vs_copy.sh [BUILD_DIR]     (default: build; use a Release build)
#   RUNS=7 USERS=60000 bench/users_vs_copy.sh build
#
# Every run starts from the pristine board (restored and flushed, untimed).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${RUNS:-5}
users=${USERS:-60000}
duskwork=$build/bin/duskwork
makeboard=$build/bin/makeboard
. "$here/timing.sh"
require_programs "$duskwork" "$makeboard"
make_work_directory

# A small generated board whose user file is the sysop's record repeated:
# record 0 and then $users - 1 users.
"$makeboard" "$work/board" 10 1
gfiles=$work/board/BBS/GFILES
head -c 893 "$gfiles/USER.LST" >"$work/users"
count=1
while [ "$count" -lt "$users" ]; do
  cat "$work/users" "$work/users" >"$work/users.2"
  mv "$work/users.2" "$work/users"
  count=$((count * 2))
done
head -c $((users * 893)) "$work/users" >"$gfiles/USER.LST"
rm -f "$work/users"
# The rollover must run on every run: LastRunDate (offset 5480) long ago.
printf '\01001/01/80' | dd of="$work/board/BBS/STATUS.DAT" bs=1 seek=5480 conv=notrunc 2>/dev/null
cp -R "$work/board" "$work/orig"
mkdir "$work/copy"

# Each run starts from the pristine board, flushed, untimed.
restore_board() {
  rm -rf "$work/board" "$work/copy/"*
  cp -R "$work/orig" "$work/board"
  sync -f "$work/board/BBS/STATUS.DAT"
}
night_without_packing() {
  (cd "$work/board/BBS" && QUARNELL_DRIVES="C=$work/board" /usr/bin/time -f %M -o "$work/rss" \
    "$duskwork" 1 >/dev/null)
}
durable_users_copy() {
  cp "$work/orig/BBS/GFILES/USER.LST" "$work/copy/USER.LST"
  sync "$work/copy/USER.LST" "$work/copy"
}
time_steps restore_board night_without_packing durable_users_copy
printf '%s users, USER.LST %s KB, %s runs\n' "$users" "$(du -k "$gfiles/USER.LST" | cut -f1)" "$runs"
printf '  duskwork 1 %.3f s   cp+sync %.3f s   (medians)\n' "$(span 1 2)" "$(span 2 3)"
printf '  ratio run/(cp+sync) %.2f (target <= 1.5)   peak memory of duskwork %s KB\n' \
  "$(span_ratio 1 2 2 3)" "$(largest_rss)"
