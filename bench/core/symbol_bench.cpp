// Symbol hashing: the word-at-a-time CRC-64 against the byte-at-a-time
// reference, on names of 8, 32 and 256 bytes, in bytes per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "gameengine/core/text/symbol.h"

namespace {

// Mixed-case names as type and resource names look.
std::vector<char> MakeName(size_t length) {
    static const char kChars[] = "AbcDefGhiJklMnoPqrStuVwxYz_0123456789.Chore<Map,String>";
    std::vector<char> name(length + 1);
    for (size_t i = 0; i < length; ++i)
        name[i] = kChars[(i * 7 + 3) % (sizeof(kChars) - 1)];
    name[length] = '\0';
    return name;
}

template <uint64_t (*Hash)(uint64_t, const char*, uint32_t)>
void HashName(benchmark::State& state) {
    const auto length = uint32_t(state.range(0));
    const std::vector<char> name = MakeName(length);
    uint64_t crc = 0;
    for (auto _ : state) {
        crc = Hash(0, name.data(), length);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * length);
}

void BM_SymbolHash_ByteAtATimeReference(benchmark::State& s) { HashName<ComputeCRC64NoCaseBytewise>(s); }
void BM_SymbolHash_Engine(benchmark::State& s) {
    HashName<static_cast<uint64_t (*)(uint64_t, const char*, uint32_t)>(ComputeCRC64NoCase)>(s);
}

BENCHMARK(BM_SymbolHash_ByteAtATimeReference)->Arg(8)->Arg(32)->Arg(256);
BENCHMARK(BM_SymbolHash_Engine)->Arg(8)->Arg(32)->Arg(256);

}  // namespace
