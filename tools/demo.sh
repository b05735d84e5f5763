#!/usr/bin/env bash
# The whole job in one command: build, install a demo board with every default
# accepted, let "the board" log a day, run the nightly maintenance on it and
# show what it wrote. Run from the repository root: tools/demo.sh
#
# QUARNELL_DEMO_BIN=<dir> uses programs already built there instead of
# building the Release preset (for example QUARNELL_DEMO_BIN=build-test/bin).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

section() { printf '\n===== %s =====\n' "$*"; }

if [ -n "${QUARNELL_DEMO_BIN:-}" ]; then
  bin=$(cd "$QUARNELL_DEMO_BIN" && pwd)
else
  section "Building the Release preset into build/"
  cmake --preset release >/dev/null
  cmake --build --preset release
  bin="$repo/build/bin"
fi
for program in quarnell-install duskwork; do
  [ -x "$bin/$program" ] || { echo "missing $bin/$program" >&2; exit 1; }
done
command -v faketime >/dev/null || { echo "tools/demo.sh needs faketime (apt-get install faketime)" >&2; exit 1; }

scratch=$(mktemp -d)
export QUARNELL_DRIVES="C=$scratch"
mkdir "$scratch/BBS"
home="$scratch/BBS"
cd "$home"

# The board is installed yesterday and runs for a day; the maintenance then
# runs tonight, so it closes that day: report, rollover, day history.
yesterday="yesterday 09:30:00"
run_yesterday() { NO_FAKE_STAT=1 faketime "$yesterday" "$@"; }

section "quarnell-install in C:\\BBS (drive C is $scratch), Enter at all nine questions"
echo "(conf.dat, sub.lst, protocol.dat, computer.txt and action.cmd come with the board's own"
echo " package, which this demo does not have: their \"Move failed!!\" lines are expected.)"
echo
printf '\r\r\r\r\r\r\r\r\r' | run_yesterday "$bin/quarnell-install"

section "A day on the board: node 1's sysop log and the day counters in STATUS.DAT"
day=$(run_yesterday date +%m/%d/%y)
printf '%s\r\n' \
  " ___________________________________" \
  "                                    " \
  "  Quarnell Sysop Log for $day: " \
  "  Node: 1" \
  " ___________________________________" \
  "                                    " \
  "09:41 System Operator logged on (local)" \
  "10:12 New user: Ada Lovelace" \
  "14:58 Ada Lovelace posted on General Messages" \
  "21:03 Ada Lovelace downloaded GAMES.ZIP" >"TRAP/s1op.log"
cat "TRAP/s1op.log" | tr -d '\r'

# TodayStats starts at byte 5497 of STATUS.DAT; little-endian counters.
put() {  # offset, value, width in bytes
  local offset=$1 value=$2 width=$3 bytes="" i
  for ((i = 0; i < width; i++)); do
    bytes+=$(printf '\\%03o' $(((value >> (8 * i)) & 255)))
  done
  printf "$bytes" | dd of=status.dat bs=1 seek="$offset" conv=notrunc status=none
}
put $((5497 + 19)) 720 2   # ActiveMinutes: half the day
put $((5497 + 21)) 14 2    # Calls
put $((5497 + 23)) 2 2     # NewUsers
put $((5497 + 25)) 5 2     # PublicMessages
put $((5497 + 27)) 3 2     # PrivateMessages
put $((5497 + 29)) 1 2     # FeedbackMessages
put $((5497 + 33)) 2 2     # FilesUploaded
put $((5497 + 35)) 6 2     # FilesDownloaded
put $((5497 + 37)) 320 4   # UploadKilobytes
put $((5497 + 41)) 1500 4  # DownloadKilobytes
echo "(counters set: 720 minutes, 14 calls, 2 new users, 5 public, 3 private, 1 feedback,"
echo " 2 files up 320k, 6 files down 1500k)"

section "duskwork 1 p tonight"
echo "(INSTALL creates no message bases, so the packer's \"Can't Open message base file\" lines"
echo " are expected too.)"
echo
status=0
"$bin/duskwork" 1 p || status=$?
echo "(exit code $status)"

section "The board's directory tree"
(cd "$scratch" && find BBS | sort)

section "TRAP\\S1OP1.LOG: yesterday's log, closed with the day's report"
tr -d '\r' <"TRAP/s1op1.log"

section "TRAP\\S1OP.LOG: the fresh log for today"
tr -d '\r' <"TRAP/s1op.log"

section "GFILES\\USER.LOG: the callers log the rollover started"
if [ -f GFILES/user.log ] || [ -f GFILES/USER.LOG ]; then
  tr -d '\r' <"$(ls GFILES/user.log GFILES/USER.LOG 2>/dev/null | head -1)"
else
  echo "(none)"
fi

section "Data files and their sizes in bytes"
(cd "$scratch" && find BBS -maxdepth 2 -type f ! -path 'BBS/TRAP/*' -printf '%7s  %p\n' | sort -k2)

echo
echo "The demo board stays in $scratch (remove it with: rm -r '$scratch')."
exit "$status"
