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
for program in "$duskwork" "$makeboard"; do
  [ -x "$program" ] || { echo "missing $program: build the duskwork and makeboard targets first" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (apt-get install time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

. "$here/timing.sh"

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

i=0
while [ "$i" -lt "$runs" ]; do
  i=$((i + 1))
  rm -rf "$work/board"
  cp -R "$work/orig" "$work/board"
  sync -f "$work/board/BBS/STATUS.DAT"
  t0=$(now)
  (cd "$work/board/BBS" && QUARNELL_DRIVES="C=$work/board" /usr/bin/time -f %M -o "$work/rss" \
    "$duskwork" 1 >/dev/null)
  t1=$(now)
  rss=$(tail -n 1 "$work/rss")
  t2=$(now)
  cp "$work/orig/BBS/GFILES/USER.LST" "$work/copy/USER.LST"
  sync "$work/copy/USER.LST" "$work/copy"
  t3=$(now)
  echo "$t0 $t1 $t2 $t3 $rss" >>"$work/runs.times"
  rm -f "$work/copy/"*
done
awk '{ print $2 - $1 }' "$work/runs.times" | median >"$work/run.med"
awk '{ print $4 - $3 }' "$work/runs.times" | median >"$work/copy.med"
awk '{ print ($2 - $1) / ($4 - $3) }' "$work/runs.times" | median >"$work/ratio.med"
awk '{ print $5 }' "$work/runs.times" | sort -n | tail -n 1 >"$work/rss.max"
printf '%s users, USER.LST %s KB, %s runs\n' "$users" "$(du -k "$gfiles/USER.LST" | cut -f1)" "$runs"
printf '  duskwork 1 %.3f s   cp+sync %.3f s   (medians)\n' "$(cat "$work/run.med")" "$(cat "$work/copy.med")"
printf '  ratio run/(cp+sync) %.2f (target <= 1.5)   peak memory of duskwork %s KB\n' \
  "$(cat "$work/ratio.med")" "$(cat "$work/rss.max")"
