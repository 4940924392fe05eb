// JSON parsing: a 1 MB document through the engine's callback parser with
// callbacks that do nothing, against RapidJSON parsing the same text into a
// DOM, in bytes per second.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <string>

#include "gameengine/core/text/json.h"

namespace {

// Object-stream-like records: members keyed by decimal symbol texts, a value
// list, integers, reals, strings, flags and nested objects.
const std::string& Document() {
    // The lambda runs on the first call alone and the static keeps its result, so both benchmarks
    // parse the same bytes. Each calls this before its timed loop, which keeps generation out of
    // the figures.
    static const std::string text = [] {
        Json::Generator* gen = Json::GenAlloc(nullptr);
        Json::GenMapOpen(gen);
        uint64_t key = 0x9E3779B97F4A7C15ull;
        char keyText[24];
        auto Key = [&] {
            // The state wraps modulo 2^64, and this multiplier and odd increment visit every value
            // before one repeats, so no two keys in the document are equal. The decimal text has
            // at most 20 digits, which with its terminator fits the 24 bytes.
            key = key * 6364136223846793005ull + 1442695040888963407ull;
            std::snprintf(keyText, sizeof(keyText), "%llu", static_cast<unsigned long long>(key));
            Json::GenString(gen, keyText);
        };
        const unsigned char* buf = nullptr;
        size_t length = 0;
        // The length is the one read after the previous record, so the loop ends with the first
        // record that brings the text to 1,048,576 bytes or more.
        for (int record = 0; length < (1u << 20); ++record) {
            Key();
            Json::GenMapOpen(gen);
            Json::GenString(gen, "Stream Data");
            Json::GenArrayOpen(gen);
            for (int i = 0; i < 6; ++i)
                Json::GenInteger(gen, record * 31 + i * 1000003);
            Json::GenArrayClose(gen);
            // Within a map each value needs its own key first, so every Key() here is followed by
            // exactly one value or container; the array elements have none.
            Key();
            Json::GenDouble(gen, record * 0.37 + 1.0 / 3.0);
            Key();
            Json::GenFloat(gen, float(record) * 1.25f + 0.1f);
            Key();
            Json::GenString(gen, "module_agent_name_with_some_length.prop");
            Key();
            Json::GenBool(gen, record % 2 == 0);
            Key();
            Json::GenMapOpen(gen);
            Key();
            Json::GenArrayOpen(gen);
            Json::GenDouble(gen, -1.5e-7 * record);
            Json::GenDouble(gen, 2.0);
            Json::GenDouble(gen, 12345.678);
            Json::GenArrayClose(gen);
            Key();
            Json::GenNull(gen);
            Json::GenMapClose(gen);
            Json::GenMapClose(gen);
            Json::GenGetBuf(gen, &buf, &length);
        }
        // This closes the outermost map, so the buffer and length read inside the loop are out of
        // date and are fetched again.
        Json::GenMapClose(gen);
        Json::GenGetBuf(gen, &buf, &length);
        // The copy has to come before GenFree, since the bytes are read from the generator's
        // buffer.
        std::string out(reinterpret_cast<const char*>(buf), length);
        Json::GenFree(gen);
        return out;
    }();
    return text;
}

int NoOp(void*) { return 1; }
int NoOpBool(void*, int) { return 1; }
int NoOpInt(void*, int32_t) { return 1; }
int NoOpDouble(void*, double) { return 1; }
int NoOpText(void*, const unsigned char*, size_t) { return 1; }

// The entries are positional and must follow the field order of Json::Callbacks; the fifth is left
// null.
const Json::Callbacks kNoOp = {NoOp, NoOpBool, NoOpInt, NoOpDouble, nullptr, NoOpText,
                               NoOp, NoOpText, NoOp,    NoOp,       NoOp};

void BM_JsonParse1MB_RapidJsonDom(benchmark::State& state) {
    const std::string& text = Document();
    for (auto _ : state) {
        // Declared inside the loop, so building and destroying the DOM are both timed.
        rapidjson::Document doc;
        doc.Parse(text.data(), text.size());
        if (doc.HasParseError()) state.SkipWithError("RapidJSON refused the document");
        benchmark::DoNotOptimize(doc.MemberCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// As the object stream and the property-set reader configure it.
void BM_JsonParse1MB_Engine(benchmark::State& state) {
    const std::string& text = Document();
    const Json::ParserConfig config{true, false};
    for (auto _ : state) {
        // The parser is made and freed in each pass, so its setup counts too.
        Json::Parser* parser = Json::Alloc(&kNoOp, &config, nullptr);
        const Json::Status status =
            Json::ParseDocument(parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        Json::Free(parser);
        if (status != Json::eStatus_OK) state.SkipWithError("the parser refused the document");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

BENCHMARK(BM_JsonParse1MB_RapidJsonDom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonParse1MB_Engine)->Unit(benchmark::kMillisecond);

}  // namespace
