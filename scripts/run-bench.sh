#!/bin/sh
# Runs every benchmark program of a build folder, one after another.
#   scripts/run-bench.sh [BUILD] [--once]
# With --once each benchmark runs at its smallest time (a few milliseconds;
# those with a fixed iteration count keep it, and QV_BENCH_ONCE=1 tells the
# ones that play the demo to make their runs short and few), which shows that every one
# still runs: a program that crashes or exits non-zero, or a benchmark that
# reports an error, fails the run. Without it the benchmarks take their full
# time.
set -eu
dir=build
once=""
for arg in "$@"; do
  case $arg in
    --once) once=1 ;;
    *) dir=$arg ;;
  esac
done
status=0
failed=""
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for b in $(find "$dir/bench" -maxdepth 3 -type f -name 'bench_*' -perm -u+x | sort); do
  name=$(basename "$b")
  echo "== $name"
  started=$(date +%s)
  if [ -n "$once" ]; then
    if ! QV_BENCH_ONCE=1 "$b" --benchmark_min_time=0.005 --benchmark_counters_tabular=true > "$log" 2>&1; then
      cat "$log"
      echo "bench: $name crashed or exited non-zero"
      failed="$failed $name"
      continue
    fi
    cat "$log"
    # Google Benchmark reports a benchmark that gave up with an error and still exits 0.
    if grep -q "ERROR OCCURRED" "$log"; then
      echo "bench: $name has a benchmark that reported an error"
      failed="$failed $name"
    fi
  else
    "$b" --benchmark_counters_tabular=true || failed="$failed $name"
  fi
  echo "== $name took $(($(date +%s) - started))s"
done
if [ -n "$failed" ]; then
  echo "bench: failed:$failed"
  status=1
fi
exit $status
