#!/usr/bin/env bash
# Runs every fuzzer built in BUILD_DIR for SECONDS seconds each, seeded by its corpus in fuzz/corpus/<name>.
# New inputs that add coverage go to a scratch folder in BUILD_DIR, so the kept corpus stays small; every
# input that crashes, leaks, times out or runs out of memory is copied into the kept corpus, where the
# replay test in `make test` holds it from then on. Prints the executions each fuzzer ran; exits non-zero
# when any fuzzer found something.
set -uo pipefail

build_dir=${1:?usage: run-fuzzers.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
corpus="$root/fuzz/corpus"
found=0
summary=()

for kept in "$corpus"/*/; do
  name=$(basename "$kept")
  fuzzer="$build_dir/fuzz/fuzz_$name"
  if [ ! -x "$fuzzer" ]; then
    echo "run-fuzzers: $fuzzer is not built" >&2
    exit 1
  fi
  scratch="$build_dir/fuzz-work/$name"
  findings="$build_dir/fuzz-findings/$name"
  mkdir -p "$scratch" "$findings"
  log="$build_dir/fuzz-work/$name.log"
  echo "run-fuzzers: $name for $seconds s"
  # Inputs up to 64 KiB: room for every format's small pictures and for names nested far too deep, while
  # each run stays quick. The kept corpus's larger inputs are replayed whole by the test.
  "$fuzzer" "$scratch" "$kept" -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" -print_final_stats=1 >"$log" 2>&1
  status=$?
  runs=$(grep -o 'Done [0-9]* runs' "$log" | tail -1 | grep -o '[0-9]*')
  [ -n "$runs" ] || runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  new=0
  for artifact in "$findings"/*; do
    [ -e "$artifact" ] || continue
    cp "$artifact" "$kept/$(basename "$artifact")"
    rm "$artifact"
    new=$((new + 1))
  done
  if [ "$status" -ne 0 ] || [ "$new" -gt 0 ]; then
    found=1
    summary+=("$name: ${runs:-?} executions, FOUND $new input(s), exit $status; see $log")
  else
    summary+=("$name: ${runs:-?} executions, nothing found")
  fi
done

printf '%s\n' "${summary[@]}"
exit "$found"
