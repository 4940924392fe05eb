// Engine containers against the standard library: DCArray<int> appends
// against std::vector, Map<Symbol,int> inserts and finds against std::map
// with std::allocator, and the stored form of a DCArray<int> written element
// by element through the stream against one memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <vector>

#include "gameengine/meta/dcarray.h"
#include "gameengine/meta/map.h"
#include "gameengine/meta/metaoperations.h"
#include "gameengine/meta/metaregistration.h"
#include "gameengine/meta/metastream.h"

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

// A writer into one buffer kept across iterations: only the stored form's
// own work is measured.
class SinkStream : public MetaStream {
public:
    explicit SinkStream(size_t capacity) : mBytes(capacity) {
        mMode = eMode_Write;
        mStreamVersion = kWriteVersion;
    }
    void Rewind() { mPos = 0; }
    uint32_t ReadData(void*, uint32_t) override { return 0; }
    uint32_t WriteData(const void* buffer, uint32_t count) override {
        if (mPos + count > mBytes.size()) return 0;
        std::memcpy(mBytes.data() + mPos, buffer, count);
        mPos += count;
        return count;
    }
    bool BeginAsyncSection() override { return false; }
    bool EndAsyncSection() override { return false; }
    bool HasAsyncSection() override { return false; }
    bool BeginDebugSection() override { return false; }
    bool EndDebugSection() override { return false; }
    bool HasDebugSection() override { return false; }
    uint64_t GetSize() override { return mPos; }
    uint64_t GetPos() override { return mPos; }
    uint64_t SetPos(uint64_t pos) override { return mPos = pos < mBytes.size() ? pos : mBytes.size(); }
    const uint8_t* Data() const { return mBytes.data(); }

private:
    std::vector<uint8_t> mBytes;
    size_t mPos = 0;
};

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
    SinkStream stream(4 + sizeof(int32_t) * kStoredElements);
    for (auto _ : state) {
        stream.Rewind();
        benchmark::DoNotOptimize(Meta::PerformOperation(&a, d, nullptr, MetaOperation_Serialize, &stream));
        benchmark::DoNotOptimize(stream.Data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(stream.GetPos()));
}
BENCHMARK(BM_StoreIntArray_DCArraySerialize);

}  // namespace
