// The binary object stream against memcpy: DCArrays of 1M int32, float and
// Vector3 elements written into a stream's sections (and chained into one
// stream) and read back from a stored file, each against one memcpy of the
// same bytes in and out of a buffer of its own.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace metastream_bench {

// Times storing and loading large arrays through MetaStream beside plain memory copies of the same
// elements. Each element type has one static array, built on first use and shared by its four
// benchmarks, which first touch it before their timed loops. The write side serializes into a new
// stream each round and drops the result; the read side stores the array once, then loads it into
// a new array each round. All of them report bytes by StoredBytes, so the rates share one measure.
constexpr int kElements = 1 << 20;

template <class T>
T MakeElement(int i) {
    // The branch is chosen at compile time, so T(i) * T(1) need not compile for Vector3. Element 3
    // is {3, 1.5, -3} as a Vector3 and 3 as an int32_t or float. Every index is below 2^20, which
    // a float holds exactly.
    if constexpr (std::is_same_v<T, Vector3>)
        return Vector3{float(i), float(i) * 0.5f, -float(i)};
    else
        return T(i) * T(1);
}

template <class T>
size_t StoredBytes() {
    // For int32_t this is 4 + 4 * 1,048,576 = 4,194,308 bytes. The stream benchmarks report it
    // too, so anything a stream stores beyond the count and elements is not in their rate.
    return 4 + sizeof(T) * kElements;
}

template <class T>
DCArray<T>& Values() {
    // The reference handed out is mutable, yet the benchmarks must leave the array as it is: the
    // others reuse it, and the read check compares against its last element.
    static DCArray<T> values = [] {
        DCArray<T> v;
        v.Resize(kElements);
        for (int i = 0; i < kElements; ++i)
            v.PushBack(MakeElement<T>(i));
        return v;
    }();
    return values;
}

// As the engine runs: section pages come from the async heap.
template <class T>
MetaClassDescription* ArrayType() {
    // This setup runs again on every call, and the benchmark library may call one function several
    // times while it settles the iteration count.
    Memory::InitializeAllocators();
    AsyncHeap::Create();
    Meta::RegisterEngineTypes();
    return GetMetaClassDescription<DCArray<T>>();
}

// The array's count and then its bytes, as the stream stores them.
template <class T>
void CopyCountAndBytes(const DCArray<T>& values, uint8_t* out) {
    // The callers' buffers are sized from kElements while the copy goes by the array's own count,
    // so the two have to agree.
    const int32_t count = values.GetSize();
    std::memcpy(out, &count, 4);
    std::memcpy(out + 4, values.GetData(), sizeof(T) * size_t(count));
}

// What storing the array costs at the least: its count and bytes copied out.
template <class T>
void BM_ArrayWrite_MemcpyBaseline(benchmark::State& state) {
    const DCArray<T>& values = Values<T>();
    std::vector<uint8_t> out(StoredBytes<T>());
    for (auto _ : state) {
        CopyCountAndBytes(values, out.data());
        // These two calls make the compiler treat the copied bytes as used; without them it could
        // drop a copy whose result nothing reads.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(StoredBytes<T>()));
}

template <class T>
void BM_ArrayWrite_Stream(benchmark::State& state) {
    MetaClassDescription* type = ArrayType<T>();
    DCArray<T>& values = Values<T>();
    for (auto _ : state) {
        // The stream is made, closed and destroyed inside the round, so those costs are timed
        // along with the elements.
        MetaStream stream;
        bool compress = false;
        stream.BeginWrite(nullptr, &compress);
        benchmark::DoNotOptimize(
            Meta::PerformOperation(&values, type, nullptr, MetaOperation_Serialize, &stream));
        Ptr<DataStream> out;
        stream.CloseAndDetachStream(out);
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(StoredBytes<T>()));
}

// Reading at the least: the count and the bytes copied into fresh storage.
template <class T>
void BM_ArrayRead_MemcpyBaseline(benchmark::State& state) {
    const DCArray<T>& values = Values<T>();
    std::vector<uint8_t> stored(StoredBytes<T>());
    CopyCountAndBytes(values, stored.data());
    for (auto _ : state) {
        // A new array each round keeps the allocation in the timing, as the stream's read also
        // starts from an empty array.
        DCArray<T> back;
        int32_t n = 0;
        std::memcpy(&n, stored.data(), 4);
        back.Resize(n);
        std::memcpy(static_cast<void*>(back.GetData()), stored.data() + 4, sizeof(T) * size_t(n));
        benchmark::DoNotOptimize(back.GetData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(StoredBytes<T>()));
}

template <class T>
void BM_ArrayRead_Stream(benchmark::State& state) {
    MetaClassDescription* type = ArrayType<T>();
    // Static, so that the heap outlives the stream that is given its address.
    static QVAllocator_Default sHeap;
    Ptr<DataStream> file = DataStreamFactory::CreateMemoryStream(Symbol("array.bin"), 0x40000, &sHeap);
    {
        // Written once, before the timing; the scope ends the writer before a reader attaches to
        // the same file.
        MetaStream writer;
        bool compress = false;
        writer.Attach(file, MetaStream::eMode_Write, &compress);
        Meta::PerformOperation(&Values<T>(), type, nullptr, MetaOperation_Serialize, &writer);
        writer.Close();
    }
    bool right = true;
    for (auto _ : state) {
        DCArray<T> back;
        MetaStream stream;
        bool compress = false;
        stream.Attach(file, MetaStream::eMode_Read, &compress);
        benchmark::DoNotOptimize(
            Meta::PerformOperation(&back, type, nullptr, MetaOperation_Serialize, &stream));
        stream.Close();
        benchmark::DoNotOptimize(back.GetData());
        // The check runs inside the timed loop, so it looks only at the size and the last element,
        // index 1,048,575. The size comes first, so a shorter array is not indexed past its end.
        // One bad round keeps the flag false, and the error is raised after the loop.
        right = right && back.GetSize() == kElements &&
                std::memcmp(&back[kElements - 1], &Values<T>()[kElements - 1], sizeof(T)) == 0;
    }
    if (!right) state.SkipWithError("the array read back differs");
    state.SetBytesProcessed(state.iterations() * int64_t(StoredBytes<T>()));
}

// A further element type has to be plain bytes, since the baselines copy it with memcpy and the
// read check compares it with memcmp.
BENCHMARK_TEMPLATE(BM_ArrayWrite_MemcpyBaseline, int32_t)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ArrayWrite_Stream, int32_t)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ArrayRead_MemcpyBaseline, int32_t)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ArrayRead_Stream, int32_t)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ArrayWrite_MemcpyBaseline, float)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ArrayWrite_Stream, float)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ArrayRead_MemcpyBaseline, float)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ArrayRead_Stream, float)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ArrayWrite_MemcpyBaseline, Vector3)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ArrayWrite_Stream, Vector3)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ArrayRead_MemcpyBaseline, Vector3)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ArrayRead_Stream, Vector3)->Unit(benchmark::kMillisecond);

}  // namespace metastream_bench
