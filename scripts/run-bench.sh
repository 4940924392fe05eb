#!/bin/sh
# Runs every benchmark program of a build folder, one after another.
set -eu
dir=${1:-build}
status=0
for b in $(find "$dir/bench" -maxdepth 3 -type f -name 'bench_*' -perm -u+x | sort); do
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true || status=1
done
exit $status
