#!/bin/bash
# Runs a sanitized build's tests: ctest-sanitized.sh BUILD_DIR [ctest args...]
#
# LeakSanitizer checks for leaks at process exit by stopping every thread from
# a tracer; when a thread is being torn down at that moment (the software GL
# driver's worker threads are, at the end of the GL suites) the tracer itself
# can crash, and LeakSanitizer then reports "LeakSanitizer has encountered a
# fatal error" for a suite whose tests all passed. Only such suites are run
# again, each on its own, up to three times while the tracer alone fails;
# every other failure (a test that failed, a sanitizer report, a leak found)
# stands as it is.
set -uo pipefail
# The software GL driver's shader disk cache is left out: with cached shaders
# its exit path leaves the main thread a dynamic TLS record LeakSanitizer's
# tracer faults on, and the cache is not what these runs test.
export MESA_SHADER_CACHE_DISABLE=true
build=$1
shift
log=$(mktemp)
spec=$(mktemp)
trap 'rm -f "$log" "$spec"' EXIT

# A sanitized run of the demo holds several times the memory of a plain one,
# and a test that starts five runs side by side as many again: run side by
# side, as many at once as there are cores, the entries ran the machine out
# of memory. Each entry weighs what it holds at its peak, in units of 256 MB
# of CTest's "memory" resource (tests/testmemory.cmake); the machine offers
# seven eighths of the memory available now, and never less than the
# heaviest entry, which then runs alone.
available_mb=$(awk '/^MemAvailable:/ { printf "%d", $2 / 1024 }' /proc/meminfo)
slots=$((available_mb * 7 / 8 / 256))
most=$(sed -n 's/^ *"[^"]*" *\([0-9][0-9]*\) *[0-9][0-9]*$/\1/p' "$(dirname "$0")/../tests/testmemory.cmake" |
  sort -n | tail -n 1)
[ "$slots" -ge "${most:-1}" ] || slots=${most:-1}
printf '{"version":{"major":1,"minor":0},"local":[{"memory":[{"id":"0","slots":%d}]}]}\n' "$slots" > "$spec"
echo "ctest-sanitized: ${available_mb} MB available; the entries share ${slots} units of 256 MB"

ctest --test-dir "$build" --output-on-failure --resource-spec-file "$spec" "$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] && exit 0

failed="$build/Testing/Temporary/LastTestsFailed.log"
[ -s "$failed" ] || exit "$status"

# The output of test number N in the log: from its result line up to the
# next "Start" line (two suites of different programs can share a name).
output_of() {
  awk -v number="$1" '
    $0 ~ "Test +#" number ": " { on = 1; next }
    on && /^ *Start +[0-9]+: / { exit }
    on { print }' "$log"
}

# A suite whose tests all passed and whose only fault is the tracer's at exit.
tracer_only() {
  grep -q "LeakSanitizer has encountered a fatal error" <<< "$1" &&
    grep -q "^\[  PASSED  \]" <<< "$1" &&
    ! grep -qE "FAILED  \]|ERROR: (Address|Leak)Sanitizer: |runtime error:" <<< "$1"
}
rerun=()
while IFS=: read -r number name; do
  out=$(output_of "$number")
  if tracer_only "$out"; then
    rerun+=("$number")
  else
    echo "ctest-sanitized: $name failed" >&2
    exit "$status"
  fi
done < "$failed"

# A second run can meet the same fault (about one run in six of a GL suite
# under clang's leak checker).
for number in "${rerun[@]}"; do
  echo "ctest-sanitized: test $number passed but the leak checker's tracer failed at exit; running it again"
  for attempt in 1 2 3; do
    if out=$(ctest --test-dir "$build" --output-on-failure --timeout 900 -I "$number,$number" 2>&1); then
      printf '%s\n' "$out"
      break
    fi
    # A failed run's own closing count stays out of the log CI adds up.
    printf '%s\n' "$out" | grep -v "tests passed, .* failed out of"
    if [ "$attempt" -eq 3 ] || ! tracer_only "$out"; then
      echo "ctest-sanitized: test $number failed again" >&2
      exit 1
    fi
    echo "ctest-sanitized: test $number: the tracer failed at exit again (run $((attempt + 1))); once more"
  done
done
# The summary line CI counts, for the suites that passed on a later run.
echo "ctest-sanitized: ${#rerun[@]} suite(s) passed on a later run after a tracer fault at exit"
exit 0
