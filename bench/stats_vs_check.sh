#!/bin/sh
# Times quarnell-stats against quarnell-check on a board with 32,768 closed
# days of history (ninety years) and 1,000 boards, and measures the peak
# memory of quarnell-stats with that history and with a history of 365 days
# on the same bases: reading the history must not make it grow. The text
# and the page are both timed; each must take at most 1.2 times the check.
#
#   bench/stats_vs_check.sh [BUILD_DIR]     (default: build; use a Release build)
#   RUNS=7 bench/stats_vs_check.sh build
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${RUNS:-5}
stats=$build/bin/quarnell-stats
check=$build/bin/quarnell-check
makehistory=$build/bin/makehistory
. "$here/timing.sh"
require_programs "$stats" "$check" "$makehistory"
make_work_directory

# Runs "$@" in the board's home directory; its peak memory goes to $work/rss.
in_board() {
  (cd "$work/$board/BBS" && QUARNELL_DRIVES="C=$work/$board" /usr/bin/time -f %M -o "$work/rss" "$@")
}

"$makehistory" "$work/long" 32768 1000
"$makehistory" "$work/short" 365 1000
board=long
in_board "$check" --json >/dev/null || true  # warm the page cache, untimed
check_text() {
  status=0
  in_board "$check" >/dev/null || status=$?
  [ "$status" -le 1 ] || { echo "quarnell-check could not run (exit $status)" >&2; exit 1; }
}
stats_text() { in_board "$stats" >"$work/stats.txt"; }
stats_page() { in_board "$stats" --html "$work/page.html"; }
time_steps true check_text stats_text stats_page
grep -q "32768 closed days" "$work/stats.txt" || { echo "quarnell-stats did not read the whole history" >&2; exit 1; }
check_med=$(span 1 2)
text_med=$(span 2 3)
page_med=$(span 3 4)
text_ratio=$(span_ratio 2 3 1 2)
page_ratio=$(span_ratio 3 4 1 2)
long_rss=$(awk '{ print $NF }' "$work/runs.times" | median)
board=short
in_board "$stats" --html "$work/page.html"
short_rss=$(cat "$work/rss")
memory_ratio=$(awk -v l="$long_rss" -v s="$short_rss" 'BEGIN { print l / s }')

printf '32768 days, 1000 boards: %s runs (medians)\n' "$runs"
printf '  check %.3f s   stats %.3f s   stats --html %.3f s\n' "$check_med" "$text_med" "$page_med"
printf '  ratio stats/check %.2f   stats --html/check %.2f\n' "$text_ratio" "$page_ratio"
printf '  peak memory of stats --html: %s KB with 32768 days, %s KB with 365 days (ratio %.2f)\n' \
  "$long_rss" "$short_rss" "$memory_ratio"
awk -v r="$text_ratio" 'BEGIN { exit !(r <= 1.2) }' || { echo "  quarnell-stats took more than 1.2 times the check" >&2; exit 1; }
awk -v r="$page_ratio" 'BEGIN { exit !(r <= 1.2) }' || { echo "  the page took more than 1.2 times the check" >&2; exit 1; }
# The same bases and a history ninety times longer: a few percent, not more.
awk -v r="$memory_ratio" 'BEGIN { exit !(r <= 1.1) }' || { echo "  memory grows with the history" >&2; exit 1; }
