#!/bin/sh
# Builds every libFuzzer target (clang, with ASan and UBSan) into build-fuzz/
# and runs each for a number of seconds (default 30), starting from its
# committed seed corpus, JOBS (default: the number of cores) at a time.
# Targets register themselves with qv_fuzz in their CMakeLists.txt. Exits
# non-zero when a fuzzer finds a crash; its output and the crashing input are
# left in build-fuzz/runs/<target>/.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
out="$root/build-fuzz"
export CCACHE_BASEDIR="$root"
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

# Configuring again is cheap and rewrites the run list.
mkdir -p "$out"
CC=clang CXX=clang++ cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQV_FUZZ=ON -DQV_BUILD_BENCH=OFF > "$out/configure.log" 2>&1 || {
  cat "$out/configure.log"
  exit 1
}
list="$out/fuzz-targets.txt"
targets=$(cut -d'|' -f1 "$list")
cmake --build "$out" -j "${JOBS:-$(nproc)}" --target $targets

# The targets run side by side, as many at a time as there are build jobs;
# each one's lines are printed when the batch it ran in is done.
jobs=${JOBS:-$(nproc)}
run_target() {
  name=$1 program=$2 corpus=$3 maxlen=$4
  run="$out/runs/$name"
  rm -rf "$run"
  mkdir -p "$run/corpus"
  # The seeds are copied: what the fuzzer adds stays out of the source tree.
  if [ -d "$corpus" ]; then cp "$corpus"/* "$run/corpus/"; else cp "$corpus" "$run/corpus/"; fi
  # The targets' own log lines are closed off (-close_fd_mask=2); libFuzzer's
  # lines and sanitizer reports still reach the output.
  if (cd "$run" && "$program" -max_total_time="$seconds" -max_len="$maxlen" -print_final_stats=1 \
      -close_fd_mask=2 -artifact_prefix="$run/" corpus > "$run/output.log" 2>&1); then
    echo passed > "$run/status"
  else
    echo failed > "$run/status"
  fi
}
report() {
  name=$1
  run="$out/runs/$name"
  echo "fuzz: $name for ${seconds}s"
  if [ "$(cat "$run/status" 2>/dev/null)" = passed ]; then
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$run/output.log" || true
  else
    tail -n 80 "$run/output.log" 2>/dev/null || true
    echo "fuzz: $name found a failure; see $run"
    failed="$failed $name"
  fi
}

failed=""
batch=""
count=0
while IFS='|' read -r name program corpus maxlen; do
  run_target "$name" "$program" "$corpus" "$maxlen" < /dev/null &
  batch="$batch $name"
  count=$((count + 1))
  if [ "$count" -ge "$jobs" ]; then
    wait
    for n in $batch; do report "$n"; done
    batch=""
    count=0
  fi
done < "$list"
wait
for n in $batch; do report "$n"; done

if [ -n "$failed" ]; then
  echo "fuzz: failed:$failed"
  exit 1
fi
