// The JSON object stream: a DCArray<float> of 20,000 values (a text near the
// stream's 256 KiB limit) read through MetaStream_JSON against parsing the
// same text with the JSON adapter alone (callbacks that only count, the
// baseline: what building and walking the document adds), and written
// through it against the binary stream writing the same array.
#include <benchmark/benchmark.h>

#include <vector>

#include "gameengine/core/text/json.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastreamjson.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace metastreamjson_bench {

// Times a float array passing through MetaStream_JSON in both directions. One static array is the
// source of everything: Text serializes it once to JSON, and the read benchmarks take that text,
// one through the bare parser, the other through the stream into a new array. The write benchmarks
// serialize the array itself. ArrayType does the engine setup on its first call, so each benchmark
// calls it before anything else. With 20,000 values, 262,144 bytes leave about 13 bytes of text a
// value, so a larger count can pass the limit.
constexpr int kFloats = 20000;

MetaClassDescription* ArrayType() {
    // The setup sits in the static's initializer, so it runs once however many benchmarks call
    // this, and the types are registered before the description is fetched.
    static MetaClassDescription* type = [] {
        Memory::InitializeAllocators();
        Meta::RegisterEngineTypes();
        return GetMetaClassDescription<DCArray<float>>();
    }();
    return type;
}

DCArray<float>& Values() {
    static DCArray<float> values = [] {
        DCArray<float> v;
        // The offset keeps the values off whole numbers: element 100 is about 37.001 and not 37,
        // and element 0 is 0.001 and not 0.
        for (int i = 0; i < kFloats; ++i)
            v.PushBack(float(i) * 0.37f + 0.001f);
        return v;
    }();
    return values;
}

const std::vector<uint8_t>& Text() {
    static std::vector<uint8_t> text = [] {
        MetaStream_JSON writer;
        writer.BeginWrite(nullptr, nullptr);
        Meta::PerformOperation(&Values(), ArrayType(), nullptr, MetaOperation_Serialize, &writer);
        Ptr<DataStream> out;
        writer.CloseAndDetachStream(out);
        // A null result gives an empty text and skips the read below. Otherwise the buffer takes
        // the stream's whole size, which at this length fits the 32-bit size of the operation.
        std::vector<uint8_t> bytes(out ? size_t(out->GetSize()) : 0);
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = uint32_t(bytes.size());
        if (out) out->Read(op);
        return bytes;
    }();
    return text;
}

// The context has to point at an int64_t, here the events counter given to Json::Alloc. The typed
// callbacks below drop their values and end here, so each callback adds one.
int Count(void* ctx) {
    ++*static_cast<int64_t*>(ctx);
    return 1;
}
int CountBool(void* ctx, int) { return Count(ctx); }
int CountInteger(void* ctx, int32_t) { return Count(ctx); }
int CountDouble(void* ctx, double) { return Count(ctx); }
int CountText(void* ctx, const unsigned char*, size_t) { return Count(ctx); }

void BM_JsonFloats_AdapterParseBaseline(benchmark::State& state) {
    // Called for its setup alone: Text constructs its writer before it reaches ArrayType itself,
    // so the engine has to be ready by then.
    ArrayType();
    const std::vector<uint8_t>& text = Text();
    // The entries are matched by position to the fields of Json::Callbacks, so their order must
    // follow that type.
    const Json::Callbacks callbacks = {Count, CountBool, CountInteger, CountDouble, nullptr, CountText,
                                       Count, CountText, Count,        Count,       Count};
    Json::ParserConfig config;
    config.allowComments = true;
    config.checkUTF8 = false;
    for (auto _ : state) {
        // The counter and the parser are new each round, so allocating and freeing the parser
        // belong to the baseline's time.
        int64_t events = 0;
        Json::Parser* parser = Json::Alloc(&callbacks, &config, &events);
        benchmark::DoNotOptimize(Json::ParseDocument(parser, text.data(), text.size()));
        Json::Free(parser);
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_JsonFloats_AdapterParseBaseline)->Unit(benchmark::kMicrosecond);

void BM_JsonFloats_StreamRead(benchmark::State& state) {
    MetaClassDescription* type = ArrayType();
    const std::vector<uint8_t>& text = Text();
    // The cast only meets the parameter type: the vector behind the reference is not a const
    // object, and this stream is used for reading alone. The text is static and so outlives the
    // stream.
    Ptr<DataStream> source = DataStreamFactory::CreateMemoryBufferStream(
        Symbol("floats.json"), const_cast<uint8_t*>(text.data()), text.size());
    for (auto _ : state) {
        // Only the source is shared between rounds; the reader and the array are new, so their
        // construction and destruction are timed.
        MetaStream_JSON reader;
        reader.Attach(source, MetaStream::eMode_Read, nullptr);
        DCArray<float> back;
        benchmark::DoNotOptimize(
            Meta::PerformOperation(&back, type, nullptr, MetaOperation_Serialize, &reader));
        benchmark::DoNotOptimize(back.GetData());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_JsonFloats_StreamRead)->Unit(benchmark::kMicrosecond);

void BM_JsonFloats_BinaryStreamWriteBaseline(benchmark::State& state) {
    MetaClassDescription* type = ArrayType();
    for (auto _ : state) {
        // The same steps as the JSON write below, from construction to the detached result, so the
        // difference between the two lies in the stream type.
        MetaStream writer;
        bool compress = false;
        writer.BeginWrite(nullptr, &compress);
        benchmark::DoNotOptimize(
            Meta::PerformOperation(&Values(), type, nullptr, MetaOperation_Serialize, &writer));
        Ptr<DataStream> out;
        writer.CloseAndDetachStream(out);
        benchmark::DoNotOptimize(out.get());
    }
}
BENCHMARK(BM_JsonFloats_BinaryStreamWriteBaseline)->Unit(benchmark::kMicrosecond);

void BM_JsonFloats_StreamWrite(benchmark::State& state) {
    MetaClassDescription* type = ArrayType();
    for (auto _ : state) {
        MetaStream_JSON writer;
        writer.BeginWrite(nullptr, nullptr);
        benchmark::DoNotOptimize(
            Meta::PerformOperation(&Values(), type, nullptr, MetaOperation_Serialize, &writer));
        Ptr<DataStream> out;
        writer.CloseAndDetachStream(out);
        benchmark::DoNotOptimize(out.get());
    }
    // Text is asked for only after the loop, so building it on a first call stays out of the
    // timing. The rate counts bytes of JSON text, not the 80,000 bytes the floats take in memory.
    state.SetBytesProcessed(state.iterations() * int64_t(Text().size()));
}
BENCHMARK(BM_JsonFloats_StreamWrite)->Unit(benchmark::kMicrosecond);

}  // namespace metastreamjson_bench
