// The binary object stream against memcpy: a DCArray<float> of 1M elements
// written into a stream's sections (and chained into one stream) and read
// back from a stored file, against one memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "gameengine/core/asyncheap.h"
#include "gameengine/core/memory.h"
#include "gameengine/meta/dcarray.h"
#include "gameengine/meta/metaoperations.h"
#include "gameengine/meta/metaregistration.h"
#include "gameengine/meta/metastream.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

constexpr int kFloats = 1 << 20;
constexpr size_t kStoredBytes = 4 + sizeof(float) * kFloats;

DCArray<float>& Values() {
    static DCArray<float> values = [] {
        DCArray<float> v;
        v.Resize(kFloats);
        for (int i = 0; i < kFloats; ++i)
            v.PushBack(float(i) * 0.5f);
        return v;
    }();
    return values;
}

// As the engine runs: section pages come from the async heap.
MetaClassDescription* ArrayType() {
    Memory::InitializeAllocators();
    AsyncHeap::Create();
    Meta::RegisterEngineTypes();
    return GetMetaClassDescription<DCArray<float>>();
}

void BM_FloatArray_MemcpyBaseline(benchmark::State& state) {
    const DCArray<float>& values = Values();
    std::vector<uint8_t> out(kStoredBytes);
    for (auto _ : state) {
        const int32_t count = values.GetSize();
        std::memcpy(out.data(), &count, 4);
        std::memcpy(out.data() + 4, values.GetData(), sizeof(float) * size_t(count));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kStoredBytes));
}
BENCHMARK(BM_FloatArray_MemcpyBaseline)->Unit(benchmark::kMillisecond);

void BM_FloatArray_StreamWrite(benchmark::State& state) {
    MetaClassDescription* type = ArrayType();
    DCArray<float>& values = Values();
    for (auto _ : state) {
        MetaStream stream;
        bool compress = false;
        stream.BeginWrite(nullptr, &compress);
        benchmark::DoNotOptimize(
            Meta::PerformOperation(&values, type, nullptr, MetaOperation_Serialize, &stream));
        Ptr<DataStream> out;
        stream.CloseAndDetachStream(out);
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kStoredBytes));
}
BENCHMARK(BM_FloatArray_StreamWrite)->Unit(benchmark::kMillisecond);

void BM_FloatArray_StreamRead(benchmark::State& state) {
    MetaClassDescription* type = ArrayType();
    static QVAllocator_Default sHeap;
    Ptr<DataStream> file = DataStreamFactory::CreateMemoryStream(Symbol("floats.bin"), 0x40000, &sHeap);
    {
        MetaStream writer;
        bool compress = false;
        writer.Attach(file, MetaStream::eMode_Write, &compress);
        Meta::PerformOperation(&Values(), type, nullptr, MetaOperation_Serialize, &writer);
        writer.Close();
    }
    bool right = true;
    for (auto _ : state) {
        DCArray<float> back;
        MetaStream stream;
        bool compress = false;
        stream.Attach(file, MetaStream::eMode_Read, &compress);
        benchmark::DoNotOptimize(
            Meta::PerformOperation(&back, type, nullptr, MetaOperation_Serialize, &stream));
        stream.Close();
        benchmark::DoNotOptimize(back.GetData());
        right = right && back.GetSize() == kFloats && back[kFloats - 1] == Values()[kFloats - 1];
    }
    if (!right) state.SkipWithError("the array read back differs");
    state.SetBytesProcessed(state.iterations() * int64_t(kStoredBytes));
}
BENCHMARK(BM_FloatArray_StreamRead)->Unit(benchmark::kMillisecond);

}  // namespace
