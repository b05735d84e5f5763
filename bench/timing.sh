# Sourced by the benchmark scripts, after they set $work and $makeboard:
# the clock, the median, and the 30,000-message board whose base every run
# starts from afresh.

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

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
