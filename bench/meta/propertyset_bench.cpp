// Property sets: a key inherited through five parents against a chain of six
// std::unordered_map lookups (and one flat lookup); a 1 MB JSON document
// read into a set (and the set destroyed) against RapidJSON parsing it into a
// DOM (and the DOM destroyed), with the engine's parse alone for reference;
// flushing 10,000
// pending key callbacks against calling the same callback lists directly.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gameengine/core/text/json.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"

namespace propertyset_bench {

constexpr int kLevels = 6;  // the set and five ancestors
constexpr int kKeysPerLevel = 16;

uint64_t NextKey(uint64_t& state) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state;
}

// Level 0 inherits from level 1 and so on; the key asked for lives only in
// the last level, behind five levels of local misses.
struct Chain {
    std::vector<std::unique_ptr<PropertySet>> sets;
    std::vector<std::unordered_map<uint64_t, int32_t>> maps;
    Symbol deepKey;

    Chain() {
        Meta::RegisterEngineTypes();
        uint64_t state = 0x9E3779B97F4A7C15ull;
        for (int level = 0; level < kLevels; ++level) {
            sets.push_back(std::make_unique<PropertySet>());
            maps.emplace_back();
            for (int k = 0; k < kKeysPerLevel; ++k) {
                const uint64_t key = NextKey(state);
                sets.back()->SetKeyValue<int32_t>(Symbol(key), level);
                maps.back().emplace(key, level);
                if (level == kLevels - 1 && k == kKeysPerLevel / 2) deepKey = Symbol(key);
            }
        }
        for (int level = 0; level + 1 < kLevels; ++level)
            sets[size_t(level)]->AddParent(sets[size_t(level) + 1]->GetHandleToSelf());
        PropertySet::FlushPendingCallbacks();
    }
};

Chain& TheChain() {
    static Chain chain;
    return chain;
}

void BM_PropertySet_InheritedLookupDepth5(benchmark::State& state) {
    Chain& chain = TheChain();
    PropertySet& set = *chain.sets.front();
    const Symbol key = chain.deepKey;
    for (auto _ : state) {
        const int32_t* value = set.GetKeyValue<int32_t>(key);
        benchmark::DoNotOptimize(value);
    }
}

// The baseline: the same keys in six hash maps, asked in turn until found.
void BM_PropertySet_SixUnorderedMapsBaseline(benchmark::State& state) {
    Chain& chain = TheChain();
    const uint64_t key = chain.deepKey.GetCRC();
    for (auto _ : state) {
        const int32_t* value = nullptr;
        for (const auto& map : chain.maps) {
            auto it = map.find(key);
            if (it != map.end()) {
                value = &it->second;
                break;
            }
        }
        benchmark::DoNotOptimize(value);
    }
}

void BM_PropertySet_OneUnorderedMapReference(benchmark::State& state) {
    Chain& chain = TheChain();
    const uint64_t key = chain.deepKey.GetCRC();
    const auto& map = chain.maps.back();
    for (auto _ : state) {
        auto it = map.find(key);
        benchmark::DoNotOptimize(it);
    }
}

// A property document of about 1 MB: agents with named settings, lists of
// numbers and nested groups, as downloaded documents hold them.
const std::string& Document() {
    static const std::string text = [] {
        Json::Generator* gen = Json::GenAlloc(nullptr);
        Json::GenMapOpen(gen);
        const unsigned char* buf = nullptr;
        size_t length = 0;
        char name[48];
        for (int agent = 0; length < (1u << 20); ++agent) {
            std::snprintf(name, sizeof(name), "agent_%d", agent);
            Json::GenString(gen, name);
            Json::GenMapOpen(gen);
            Json::GenString(gen, "Display Name");
            Json::GenString(gen, "A character with a rather long display name");
            Json::GenString(gen, "Walk Speed");
            Json::GenDouble(gen, 1.25 + agent * 0.01);
            Json::GenString(gen, "Health");
            Json::GenInteger(gen, 100 + agent);
            Json::GenString(gen, "Visible");
            Json::GenBool(gen, agent % 3 != 0);
            Json::GenString(gen, "Position");
            Json::GenArrayOpen(gen);
            Json::GenDouble(gen, agent * 0.5);
            Json::GenDouble(gen, 0.0);
            Json::GenDouble(gen, -agent * 0.25);
            Json::GenArrayClose(gen);
            Json::GenString(gen, "Inventory");
            Json::GenMapOpen(gen);
            for (int item = 0; item < 4; ++item) {
                std::snprintf(name, sizeof(name), "item_%d", item);
                Json::GenString(gen, name);
                Json::GenInteger(gen, item * agent);
            }
            Json::GenMapClose(gen);
            Json::GenString(gen, "Parent");
            Json::GenNull(gen);
            Json::GenMapClose(gen);
            Json::GenGetBuf(gen, &buf, &length);
        }
        Json::GenMapClose(gen);
        Json::GenGetBuf(gen, &buf, &length);
        std::string out(reinterpret_cast<const char*>(buf), length);
        Json::GenFree(gen);
        return out;
    }();
    return text;
}

void BM_PropertySet_ReadJson1MB(benchmark::State& state) {
    Meta::RegisterEngineTypes();
    const std::string& text = Document();
    for (auto _ : state) {
        PropertySet set;
        if (!PropertySet::ReadJSONText(&set, text.data(), text.size()))
            state.SkipWithError("the reader refused the document");
        benchmark::DoNotOptimize(set.GetKeyCount());
        // Each key read is queued as changed; the flush is not what is measured.
        state.PauseTiming();
        PropertySet::FlushPendingCallbacks();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// What the engine's parser alone costs on the document: every callback
// answers and keeps nothing.
int Ignore(void*) { return 1; }
int IgnoreInt(void*, int) { return 1; }
int IgnoreInt32(void*, int32_t) { return 1; }
int IgnoreDouble(void*, double) { return 1; }
int IgnoreText(void*, const unsigned char*, size_t) { return 1; }

void BM_PropertySet_EngineParseOnly1MBReference(benchmark::State& state) {
    static constexpr Json::Callbacks kIgnore{
        &Ignore, &IgnoreInt,  &IgnoreInt32, &IgnoreDouble, nullptr, &IgnoreText,
        &Ignore, &IgnoreText, &Ignore,      &Ignore,       &Ignore,
    };
    const std::string& text = Document();
    const Json::ParserConfig config{true, false};
    for (auto _ : state) {
        Json::Parser* parser = Json::Alloc(&kIgnore, &config, nullptr);
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        if (Json::ParseDocument(parser, bytes, text.size()) != Json::eStatus_OK)
            state.SkipWithError("the parser refused the document");
        Json::Free(parser);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_PropertySet_RapidJsonDom1MBBaseline(benchmark::State& state) {
    const std::string& text = Document();
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse(text.data(), text.size());
        if (doc.HasParseError()) state.SkipWithError("RapidJSON refused the document");
        benchmark::DoNotOptimize(doc.MemberCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

constexpr int kPending = 10000;

struct Listener {
    int64_t sum = 0;
    __attribute__((noinline)) void OnValue(int32_t v) { sum += v; }
};

// 10,000 sets, each with one watched key: every change of the batch is one
// queued set and one callback owed.
struct Watched {
    std::vector<std::unique_ptr<PropertySet>> sets;
    Listener listener;
    Symbol key{"watched"};

    Watched() {
        Meta::RegisterEngineTypes();
        for (int i = 0; i < kPending; ++i) {
            sets.push_back(std::make_unique<PropertySet>());
            sets.back()->SetKeyValue<int32_t>(key, 0);
            sets.back()->AddKeyCallback(key, MakeMethodDelegate(&listener, &Listener::OnValue));
        }
        PropertySet::FlushPendingCallbacks();
    }
};

void BM_PropertySet_Flush10000PendingCallbacks(benchmark::State& state) {
    Watched watched;
    int32_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        for (auto& set : watched.sets)
            set->SetKeyValue<int32_t>(watched.key, round);
        state.ResumeTiming();
        PropertySet::FlushPendingCallbacks();
    }
    if (PropertySet::GetQueuedCount() != 0) state.SkipWithError("the flush left sets queued");
    benchmark::DoNotOptimize(watched.listener.sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * kPending);
}

// The calls alone: the same 10,000 callbacks fired straight from their lists.
void BM_PropertySet_Call10000CallbackListsBaseline(benchmark::State& state) {
    Listener listener;
    std::vector<std::unique_ptr<CallbackList>> lists;
    for (int i = 0; i < kPending; ++i) {
        lists.push_back(std::make_unique<CallbackList>());
        lists.back()->Add(MakeMethodDelegate(&listener, &Listener::OnValue));
    }
    int32_t value = 1;
    for (auto _ : state) {
        for (auto& list : lists)
            list->Call(&value, nullptr);
    }
    benchmark::DoNotOptimize(listener.sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * kPending);
}

BENCHMARK(BM_PropertySet_InheritedLookupDepth5);
BENCHMARK(BM_PropertySet_SixUnorderedMapsBaseline);
BENCHMARK(BM_PropertySet_OneUnorderedMapReference);
BENCHMARK(BM_PropertySet_ReadJson1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropertySet_RapidJsonDom1MBBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropertySet_EngineParseOnly1MBReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropertySet_Flush10000PendingCallbacks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PropertySet_Call10000CallbackListsBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace propertyset_bench
