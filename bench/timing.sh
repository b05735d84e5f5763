# Sourced by the benchmark scripts: the programs they need and their scratch
# directory $work, the clock, the median, the timing loop, the durable copy,
# and the generated boards whose message bases every run starts from afresh.

# Stops unless every program named is built, and /usr/bin/time is there.
require_programs() {
  for program in "$@"; do
    [ -x "$program" ] || { echo "missing $program: build it first (README, Benchmarks)" >&2; exit 2; }
  done
  [ -x /usr/bin/time ] || { echo "missing /usr/bin/time (apt-get install time)" >&2; exit 2; }
}

# The scratch directory $work, removed when the script ends.
make_work_directory() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT INT TERM
}

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# time_steps PREPARE STEP...: $runs times, runs the function PREPARE untimed
# and then each STEP in turn, and writes one line of $work/runs.times a run:
# the clock before the first step and after each step (column k + 1 ends
# step k), then the peak memory in KB that /usr/bin/time last wrote to
# $work/rss during the run (0 when none did).
time_steps() {
  prepare=$1
  shift
  rm -f "$work/runs.times"
  run=0
  while [ "$run" -lt "$runs" ]; do
    run=$((run + 1))
    "$prepare"
    rm -f "$work/rss"
    line=$(now)
    for step in "$@"; do
      "$step"
      line="$line $(now)"
    done
    echo "$line $(tail -n 1 "$work/rss" 2>/dev/null || echo 0)" >>"$work/runs.times"
  done
}

# The median over the runs of the time from column $1 to column $2.
span() { awk -v a="$1" -v b="$2" '{ print $b - $a }' "$work/runs.times" | median; }
# The median over the runs of the span $1..$2 divided by the span $3..$4.
span_ratio() { awk -v a="$1" -v b="$2" -v c="$3" -v d="$4" '{ print ($b - $a) / ($d - $c) }' "$work/runs.times" | median; }
# The largest peak memory of the runs, in KB.
largest_rss() { awk '{ print $NF }' "$work/runs.times" | sort -n | tail -n 1; }

# Generates $work/board with $1 lines a message and keeps its pristine base
# as $work/orig.brd and $work/orig.mix.
make_board() {
  "$makeboard" "$work/board" 30000 "$1"
  cp "$work/board/BBS/MSGS/BENCH.BRD" "$work/orig.brd"
  cp "$work/board/BBS/MSGS/BENCH.MIX" "$work/orig.mix"
}

# Puts the pristine base back and flushes it to the disk, untimed, before
# each run.
restore_base() {
  cp "$work/orig.brd" "$work/board/BBS/MSGS/BENCH.BRD"
  cp "$work/orig.mix" "$work/board/BBS/MSGS/BENCH.MIX"
  sync
}

# makeboard's arguments after DIR: generates $work/board, runs one night
# without packing on it (so that the timed runs do no rollover) and keeps
# its pristine MSGS directory as $work/orig.msgs.
make_board_of() {
  rm -rf "$work/board" "$work/orig.msgs"
  "$makeboard" "$work/board" "$@"
  (cd "$work/board/BBS" && QUARNELL_DRIVES="C=$work/board" "$duskwork" 1 >/dev/null)
  cp -r "$work/board/BBS/MSGS" "$work/orig.msgs"
}

# Puts the pristine MSGS directory back, flushed, untimed.
restore_msgs() {
  rm -rf "$work/board/BBS/MSGS"
  cp -r "$work/orig.msgs" "$work/board/BBS/MSGS"
  sync
}

# The honest limit of a crash-safe rewrite: a copy of the same bytes made
# durable, each copy and then their directory flushed by itself (not a
# global sync, which would flush other programs' data too). Copies the
# pristine bases into $work/copy.
durable_copy() {
  rm -rf "$work/copy"
  mkdir "$work/copy"
  cp "$work/orig.msgs"/* "$work/copy/"
  sync "$work/copy"/* "$work/copy"
}

# Runs `duskwork 1 p` on $work/board; its peak memory in KB goes to $work/rss.
pack_board() {
  (cd "$work/board/BBS" && QUARNELL_DRIVES="C=$work/board" /usr/bin/time -f %M -o "$work/rss" \
    "$duskwork" 1 p >/dev/null)
}

# Runs quarnell-check on $work/board; its peak memory in KB goes to $work/rss.
check_board() {
  status=0
  (cd "$work/board/BBS" && QUARNELL_DRIVES="C=$work/board" /usr/bin/time -f %M -o "$work/rss" \
    "$check" --json >"$work/check.json") || status=$?
  [ "$status" -le 1 ] || { echo "quarnell-check could not run (exit $status)" >&2; exit 1; }
}
