#!/bin/sh
# Fuzzes the audio layer's bank reader with libFuzzer (clang) for a number of seconds (default 30),
# starting from the committed seed bank. Exits non-zero when the fuzzer finds a crash.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
out="$root/build-fuzz"
mkdir -p "$out/corpus"
cp "$root/tests/data/audio/fuzz-seed.bank" "$out/corpus/seed.bank"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$root/engine" -I/usr/include/stb \
  "$root/tests/platform/audio/fuzz_bank.cpp" \
  "$root/engine/platform/audio/bankformat.cpp" "$root/engine/platform/audio/decoder.cpp" \
  "$root/engine/platform/audio/memorypool.cpp" "$root/engine/platform/audio/log.cpp" \
  "$root"/engine/platform/os/*.cpp \
  -lstb -lpthread -o "$out/fuzz_audio_bank"
cd "$out"
./fuzz_audio_bank -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 corpus
