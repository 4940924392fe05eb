#!/bin/bash
# Configures build-fuzz/, the clang folder with ASan, UBSan and libFuzzer's
# coverage in every engine area (QV_FUZZ): scripts/fuzz.sh builds the fuzz
# targets there and `make check-sanitize` the test programs (target
# qv_tests), so the two share every engine object. The tests compile in the
# default build's unity units (32 files each): a folder's files as one unit
# made the largest folders' units (the render tests' 190 files) the stage's
# longest job on a many-core machine. Configuring again is
# cheap and rewrites the fuzz run list (build-fuzz/fuzz-targets.txt); the
# output is kept in build-fuzz/configure.log and shown on failure.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-fuzz"
mkdir -p "$out"
CC=clang CXX=clang++ cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQV_FUZZ=ON -DQV_BUILD_BENCH=OFF -DQV_TEST_UNITY_BATCH=32 > "$out/configure.log" 2>&1 || {
  cat "$out/configure.log"
  exit 1
}
