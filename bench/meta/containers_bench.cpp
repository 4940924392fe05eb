// Engine containers against the standard library: DCArray<int> appends
// against std::vector, Map<Symbol,int> inserts and finds against std::map
// with std::allocator, and the stored form of a DCArray<int> written element
// by element through the stream against one memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <vector>

#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"

namespace {

constexpr int kAppends = 1000000;
constexpr int kKeys = 100000;
constexpr int kStoredElements = 65536;

void BM_Append_StdVectorBaseline(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<int> v;
        for (int i = 0; i < kAppends; ++i)
            v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * kAppends);
}
BENCHMARK(BM_Append_StdVectorBaseline)->Unit(benchmark::kMillisecond);

void BM_Append_DCArray(benchmark::State& state) {
    for (auto _ : state) {
        DCArray<int32_t> a;
        for (int i = 0; i < kAppends; ++i)
            a.PushBack(i);
        benchmark::DoNotOptimize(a.GetData());
    }
    state.SetItemsProcessed(state.iterations() * kAppends);
}
BENCHMARK(BM_Append_DCArray)->Unit(benchmark::kMillisecond);

// The same keys for both maps, in an order unrelated to their values.
const std::vector<Symbol>& Keys() {
    static const std::vector<Symbol> keys = [] {
        std::vector<Symbol> k;
        k.reserve(kKeys);
        for (int i = 0; i < kKeys; ++i)
            k.push_back(Symbol(String::Format("key %d", i)));
        return k;
    }();
    return keys;
}

template <class M>
void InsertAndFind(benchmark::State& state) {
    const std::vector<Symbol>& keys = Keys();
    for (auto _ : state) {
        M m;
        for (int i = 0; i < kKeys; ++i)
            m.emplace(keys[size_t(i)], i);
        int64_t found = 0;
        for (const Symbol& k : keys)
            found += m.find(k)->second;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kKeys * 2);
}

void BM_SymbolMap_StdMapBaseline(benchmark::State& state) { InsertAndFind<std::map<Symbol, int32_t>>(state); }
BENCHMARK(BM_SymbolMap_StdMapBaseline)->Unit(benchmark::kMillisecond);

void BM_SymbolMap_Map(benchmark::State& state) { InsertAndFind<Map<Symbol, int32_t>>(state); }
BENCHMARK(BM_SymbolMap_Map)->Unit(benchmark::kMillisecond);

void BM_StoreIntArray_MemcpyBaseline(benchmark::State& state) {
    std::vector<int32_t> values(kStoredElements, 7);
    std::vector<uint8_t> out(4 + sizeof(int32_t) * kStoredElements);
    for (auto _ : state) {
        const int32_t count = kStoredElements;
        std::memcpy(out.data(), &count, 4);
        std::memcpy(out.data() + 4, values.data(), sizeof(int32_t) * kStoredElements);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(out.size()));
}
BENCHMARK(BM_StoreIntArray_MemcpyBaseline);

void BM_StoreIntArray_DCArraySerialize(benchmark::State& state) {
    Meta::RegisterEngineTypes();
    DCArray<int32_t> a;
    for (int i = 0; i < kStoredElements; ++i)
        a.PushBack(7);
    MetaClassDescription* d = GetMetaClassDescription<DCArray<int32_t>>();
    // A writer without a stream: the elements land in its section buffer, as
    // when a resource is saved, and the buffer is dropped after each round.
    uint64_t stored = 0;
    for (auto _ : state) {
        MetaStream stream;
        bool compress = false;
        stream.BeginWrite(nullptr, &compress);
        benchmark::DoNotOptimize(Meta::PerformOperation(&a, d, nullptr, MetaOperation_Serialize, &stream));
        stored = stream.GetPos();
        Ptr<DataStream> dropped;
        stream.CloseAndDetachStream(dropped);
        benchmark::DoNotOptimize(dropped.get());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(stored));
}
BENCHMARK(BM_StoreIntArray_DCArraySerialize);

}  // namespace
