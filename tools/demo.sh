#!/usr/bin/env bash
# The whole job in one command: build, install a demo board with every default
# accepted, let "the board" log a day and fill two message bases, check the
# board, run the nightly maintenance on it, check it again and show what the
# run wrote. Run from the repository root: tools/demo.sh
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
  # On a fresh Debian machine: what the build needs (as root it is installed).
  tools/require-packages.sh tools/demo.sh cmake ninja-build g++ libncurses-dev
  section "Building the Release preset into build/"
  cmake --preset release >/dev/null
  cmake --build --preset release
  bin="$repo/build/bin"
fi
for program in quarnell-install duskwork quarnell-check demoday; do
  [ -x "$bin/$program" ] || { echo "missing $bin/$program" >&2; exit 1; }
done

scratch=$(mktemp -d)
export QUARNELL_DRIVES="C=$scratch"
# The scratch board's map alone, not an emulator configuration of this machine.
unset QUARNELL_DOSBOX_CONF
mkdir "$scratch/BBS"
home="$scratch/BBS"
cd "$home"

# The board is installed now and is given the day it would have had since
# yesterday's night: its status.dat says that the last night ran yesterday, so
# the maintenance tonight closes that day (report, rollover, day history).
yesterday=$(date -d yesterday +%m/%d/%y)

section "quarnell-install in C:\\BBS (drive C is $scratch), Enter at all nine questions"
echo "(conf.dat, sub.lst, protocol.dat, computer.txt and action.cmd come with the board's own"
echo " package, which this demo does not have: their \"Move failed!!\" lines are expected.)"
echo
printf '\r\r\r\r\r\r\r\r\r' | "$bin/quarnell-install"

section "A day on the board: node 1's sysop log and the day counters in STATUS.DAT"
printf '%s\r\n' \
  " ___________________________________" \
  "                                    " \
  "  Quarnell Sysop Log for $yesterday: " \
  "  Node: 1" \
  " ___________________________________" \
  "                                    " \
  "09:41 System Operator logged on (local)" \
  "10:12 New user: Ada Lovelace" \
  "14:58 Ada Lovelace posted on General Messages" \
  "21:03 Ada Lovelace downloaded GAMES.ZIP" >"TRAP/s1op.log"
cat "TRAP/s1op.log" | tr -d '\r'

"$bin/demoday" LastRunDate="$yesterday" ActiveMinutes=720 Calls=14 NewUsers=2 PublicMessages=5 \
  PrivateMessages=3 FeedbackMessages=1 FilesUploaded=2 FilesDownloaded=6 UploadKilobytes=320 \
  DownloadKilobytes=1500
echo "(last night: $yesterday; counters set: 720 minutes, 14 calls, 2 new users, 5 public,"
echo " 3 private, 1 feedback, 2 files up 320k, 6 files down 1500k)"

# A value as `width` little-endian bytes on standard output (-1 gives all 255).
le() {  # value, width in bytes
  local value=$1 width=$2 i
  for ((i = 0; i < width; i++)); do
    printf "\\$(printf '%03o' $(((value >> (8 * i)) & 255)))"
  done
}
zeros() { head -c "$1" /dev/zero; }

# One message at the end of a base: a 333-byte header (TextPos at 4,
# TextLength at 8) and its text lines (255, length, characters) in .BRD, and a
# 26-byte entry in .MIX (HeaderPos at 2, MessageId at 6, ReplyToId at 10,
# flags at 21 with bit 0 for a live message, ReplyToIndex at 22).
add_message() {  # base, id, live (1 or 0), reply-to id (0: none), reply-to index (-1: none), lines...
  local base=$1 id=$2 live=$3 reply_id=$4 reply_index=$5 line text_length=0 header_pos
  shift 5
  touch "MSGS/$base.BRD" "MSGS/$base.MIX"
  header_pos=$(stat -c %s "MSGS/$base.BRD")
  for line in "$@"; do text_length=$((text_length + 2 + ${#line})); done
  {
    zeros 4; le $((header_pos + 333)) 4; le "$text_length" 4; zeros 321
    for line in "$@"; do le 255 1; le ${#line} 1; printf '%s' "$line"; done
  } >>"MSGS/$base.BRD"
  {
    zeros 2; le "$header_pos" 4; le "$id" 4; le "$reply_id" 4; zeros 7; le "$live" 1; le "$reply_index" 2; zeros 2
  } >>"MSGS/$base.MIX"
}

section "Two message bases: GENERAL (at most 50 messages) and the private mail"
# GENERAL: 70 entries, every fifth one deleted (14), so 56 live messages for a
# limit of 50; every fourth one replies to the message two entries before it.
for ((i = 0; i < 70; i++)); do
  live=$((i % 5 == 3 ? 0 : 1)) reply_id=0 reply_index=-1
  if ((i % 4 == 2)); then reply_index=$((i - 2)) reply_id=$((i - 1)); fi
  if ((reply_id)); then subject="Re: message $reply_id"; else subject="Topic number $((i + 1))"; fi
  add_message GENERAL $((i + 1)) $live $reply_id $reply_index \
    "$subject" "Message $((i + 1)) on General Messages, posted on day $((i / 3 + 1))."
done
# EMAIL: 8 letters, 3 of them read and deleted; letters 4 and 6 answer 2 and 4.
for ((i = 0; i < 8; i++)); do
  live=$((i == 0 || i == 2 || i == 5 ? 0 : 1)) reply_id=0 reply_index=-1
  if ((i == 3 || i == 5)); then reply_index=$((i - 2)) reply_id=$((i - 1)); fi
  add_message EMAIL $((i + 1)) $live $reply_id $reply_index "Private letter $((i + 1)) to the sysop."
done
(cd "$scratch" && find BBS/MSGS -type f -printf '%7s  %p\n' | sort -k2)

# The forecast of each base and its message count, in the order checked.
facts() { grep -o "\"$1\": [0-9]*" | grep -o '[0-9]*$' | paste -sd ' '; }

section "quarnell-check before the pack: what duskwork 1 p will do"
"$bin/quarnell-check" || { echo "quarnell-check found problems (exit code $?)"; exit 1; }
forecast=$("$bin/quarnell-check" --json | facts pack_keeps)

section "duskwork 1 p tonight"
status=0
"$bin/duskwork" 1 p || status=$?
echo "(exit code $status)"

section "quarnell-check after the pack: the board is healthy"
"$bin/quarnell-check" || { echo "quarnell-check found problems (exit code $?)"; exit 1; }
kept=$("$bin/quarnell-check" --json | facts messages)
echo
echo "Messages kept, base by base: $forecast forecast, $kept after the pack."
[ "$forecast" = "$kept" ] || { echo "the pack did not do what the check forecast" >&2; exit 1; }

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
