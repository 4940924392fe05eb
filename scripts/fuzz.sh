#!/bin/bash
# Builds every libFuzzer target (clang, with ASan and UBSan) into build-fuzz/
# (scripts/configure-fuzz.sh; `make check-sanitize` builds and runs the test
# programs in the same folder) and runs each from its committed seed corpus,
# JOBS (default: the number of cores) at a time: a target starts as soon as
# one before it ends.
#
#   scripts/fuzz.sh [SECONDS [BUDGET]]
#
# SECONDS (default 30) is the most one target runs; BUDGET (seconds of wall
# time, default: none) bounds the whole run: the targets share it, JOBS at a
# time, each getting BUDGET * JOBS / targets seconds (never more than SECONDS
# and never less than 2), so two cores and fifteen both finish in about
# BUDGET. Every target first runs each input of its seed corpus, however short
# its time (libFuzzer only starts mutating once the seeds have run), and a
# target whose output does not show the seeds run ("INITED") fails.
# Targets register themselves with qv_fuzz in their CMakeLists.txt. Exits
# non-zero when a fuzzer finds a crash; its output and the crashing input are
# left in build-fuzz/runs/<target>/.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
budget=${2:-}
out="$root/build-fuzz"
export CCACHE_BASEDIR="$root"
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

# Configuring again is cheap and rewrites the run list; `make check-sanitize`
# configures the folder through the same script.
"$root/scripts/configure-fuzz.sh"
list="$out/fuzz-targets.txt"
targets=$(cut -d'|' -f1 "$list")
jobs=${JOBS:-$(nproc)}
cmake --build "$out" -j "$jobs" --target $targets

count=$(grep -c . "$list")
if [ -n "$budget" ] && [ "$count" -gt 0 ]; then
  share=$((budget * jobs / count))
  [ "$share" -ge 2 ] || share=2
  [ "$share" -le "$seconds" ] || share=$seconds
  echo "fuzz: $count targets, $jobs at a time, ${share}s each (budget ${budget}s, at most ${seconds}s a target)"
  seconds=$share
else
  echo "fuzz: $count targets, $jobs at a time, ${seconds}s each"
fi

run_target() {
  local name=$1 program=$2 corpus=$3 maxlen=$4
  local run="$out/runs/$name"
  rm -rf "$run"
  mkdir -p "$run/corpus"
  # The seeds are copied: what the fuzzer adds stays out of the source tree.
  if [ -d "$corpus" ]; then cp "$corpus"/* "$run/corpus/"; else cp "$corpus" "$run/corpus/"; fi
  # The targets' own log lines are closed off (-close_fd_mask=2); libFuzzer's
  # lines and sanitizer reports still reach the output.
  if (cd "$run" && "$program" -max_total_time="$seconds" -max_len="$maxlen" -print_final_stats=1 \
      -close_fd_mask=2 -artifact_prefix="$run/" corpus > "$run/output.log" 2>&1) &&
     grep -q 'INITED' "$run/output.log"; then
    echo passed > "$run/status"
  else
    echo failed > "$run/status"
  fi
}
report() {
  local name=$1
  local run="$out/runs/$name"
  echo "fuzz: $name for ${seconds}s"
  if [ "$(cat "$run/status" 2>/dev/null)" = passed ]; then
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)|INITED' "$run/output.log" || true
  else
    tail -n 80 "$run/output.log" 2>/dev/null || true
    echo "fuzz: $name found a failure; see $run"
    failed="$failed $name"
  fi
}

# A pool of JOBS runs: each target's lines are printed, in the list's order,
# once it and every target before it are done.
failed=""
names=()
pids=()
reported=0
report_done() {
  while [ "$reported" -lt "${#names[@]}" ] && [ -f "$out/runs/${names[$reported]}/status" ]; do
    report "${names[$reported]}"
    reported=$((reported + 1))
  done
}
running=0
while IFS='|' read -r name program corpus maxlen; do
  [ -n "$name" ] || continue
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
    report_done
  fi
  rm -f "$out/runs/$name/status"
  run_target "$name" "$program" "$corpus" "$maxlen" < /dev/null &
  names+=("$name")
  pids+=($!)
  running=$((running + 1))
done < "$list"
for pid in "${pids[@]}"; do wait "$pid" || true; done
report_done

if [ -n "$failed" ]; then
  # Each failure's cause again, last, where a reader of the output's tail
  # finds it: the sanitizer's or libFuzzer's lines and the input that did it.
  for name in $failed; do
    run="$out/runs/$name"
    echo "fuzz: $name:"
    grep -E 'ERROR|SUMMARY|runtime error|deadly signal|out-of-memory|timeout|Test unit written' "$run/output.log" | head -n 12 || true
    grep -q 'INITED' "$run/output.log" || echo "fuzz: $name did not run its seeds"
    for input in "$run"/crash-* "$run"/leak-* "$run"/oom-* "$run"/timeout-*; do
      [ -f "$input" ] || continue
      echo "fuzz: $(basename "$input") ($(stat -c %s "$input") bytes): $(head -c 4096 "$input" | base64 -w 0)"
    done
  done
  echo "fuzz: failed:$failed"
  exit 1
fi
