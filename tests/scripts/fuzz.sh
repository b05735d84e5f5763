#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each for a bounded time
# from its seed corpus. Fails when a target reports a crash, a hang, a leak,
# a sanitizer finding or runs out of memory.
#
#   tests/scripts/fuzz.sh [seconds per target, default 30] [target ...]
#
# Needs clang and libclang-rt-14-dev (libFuzzer's runtime).
set -euo pipefail
cd "$(dirname "$0")/../.."
repository="$PWD"

seconds="${1:-${FUZZ_SECONDS:-30}}"
shift || true
build="$repository/build-fuzz"

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARNELL_SANITIZE=ON -DQUARNELL_FUZZ=ON -DQUARNELL_TESTS=OFF >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*_fuzz.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi
cmake --build "$build" --target "${targets[@]}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
artifacts="$build/artifacts"
mkdir -p "$artifacts"
failed=0
for target in "${targets[@]}"; do
  name="${target%_fuzz}"
  # New inputs go to a work corpus, so the seeds in the repository stay small.
  work="$build/corpus/$name"
  mkdir -p "$work"
  log="$build/$target.log"
  # libFuzzer ends without running exit handlers, so each target's scratch
  # boards go to a directory of its own that is wiped afterwards.
  export TMPDIR="$build/tmp/$name"
  mkdir -p "$TMPDIR"
  if "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
      -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
      "$work" "$repository/fuzz/corpus/$name" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "$target: ${runs:-?} executions in ${seconds}s, no finding"
  else
    echo "$target: FAILED, see $log and $artifacts/"
    tail -40 "$log"
    failed=1
  fi
  rm -rf "$TMPDIR"
done
exit $failed
