// Shader preload packs: PlayPack of a 5,000-entry pack (one layout every
// tenth entry) through a stand-in PreloadEffect that starts nothing, against
// reading the same bytes from the same memory stream in one read; and
// recording 5,000 distinct entries with AddEntry against inserting the same
// records into a std::unordered_set. A second reading baseline reads the
// entry records one at a time; a third measure is the stand-in's calls alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <unordered_set>
#include <vector>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/render/gfx/effects/effectpreloadpack.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/stream/datastreamfactory.h"

namespace effectpreloadpackbench {

// Measures playback and recording of preload packs against plainer ways of moving the same data.
// EntryNumber makes the entries for every benchmark; MakePack encodes them for the playing and
// reading ones, while the others use them decoded. Engine registers a StandIn as the preload
// target, so playback ends in calls that only add to a checksum. All loops handle 5,000 entries
// per iteration and report them as items, which makes their rates comparable.
constexpr uint32_t kEntries = 5000;

// Layouts kept by value; every preload succeeds without a job.
class StandIn final : public K7EffectPreloadTarget {
public:
    uint32_t GetInFlightCount() override { return 0; }
    const GFXPlatformVertexLayout* FindOrCreateVertexLayout(const GFXPlatformVertexLayout& layout) override {
        const uint64_t key = GFXPlatform::GetVertexLayoutKey(0, layout);
        // A linear search is enough here, as the pack holds a single layout. Index i in mKeys
        // belongs to index i in mLayouts, so both must grow together.
        for (size_t i = 0; i < mKeys.size(); ++i)
            if (mKeys[i] == key) return &mLayouts[i];
        mKeys.push_back(key);
        mLayouts.push_back(layout);
        return &mLayouts.back();
    }
    // Adds two fields of the entry to the checksum, so the calls have a result that the benchmarks
    // can keep alive. The handle is left untouched and no job is started.
    bool StartPreload(const K7EffectPreloadEntry& entry, float, int32_t, JobHandleBase*) override {
        mChecksum += uint64_t(entry.mEffectType) + entry.mFeatures.mWords[0];
        return true;
    }
    void AddFrameDependency(const JobHandleBase&) override {}

    // A deque, because FindOrCreateVertexLayout hands out pointers to its elements: push_back on a
    // deque leaves them valid, where a vector would move the elements when it grows.
    std::deque<GFXPlatformVertexLayout> mLayouts;
    std::vector<uint64_t> mKeys;
    uint64_t mChecksum = 0;
};

// Sets up what playback and recording run on, for the length of one benchmark. The benchmarks
// declare it first, so it is destroyed last, after the streams that use the engine.
struct Engine {
    StandIn target;
    Engine() {
        Thread::InitMainThread();
        Memory::InitializeAllocators();
        AsyncHeap::Create();
        JobScheduler::Shutdown();
        JobSchedulerConfig config;
        config.mProcessorCount = 2;
        config.mWorkersPerGroup = 2;
        JobScheduler::Initialize(config);
        InitializeAddressInterning();
        SetRenderLogHandler([](const char*, void*) {}, nullptr);
        // Registers the address of a member, so the Engine must stay where it is until the
        // destructor clears it.
        K7EffectPreloadTarget::Set(&target);
    }
    ~Engine() {
        // Unregistered first, so that the global target does not point at a StandIn that is about
        // to be destroyed.
        K7EffectPreloadTarget::Set(nullptr);
        JobScheduler::Shutdown();
    }
};

// Builds entry i from its number alone, so each benchmark sees the same list. Entry 1230 gets type
// 30, second feature word 153, state word 206, the layout and time 12.3; entry 1234 gets no
// layout.
K7EffectPreloadEntry EntryNumber(uint32_t i, const GFXPlatformVertexLayout* layout) {
    K7EffectPreloadEntry e;
    e.mEffectType = int32_t(i % 200);
    // The multiplier is odd, so multiplying modulo 2^32 maps different numbers to different words:
    // 1 gives 2654435761 and 2 gives 1013904226. This word alone keeps all 5,000 entries distinct,
    // which the two insertion benchmarks check.
    e.mFeatures.mWords[0] = i * 2654435761u;
    e.mFeatures.mWords[1] = i >> 3;
    e.mUserValue = uint64_t(i) * 0x9E3779B97F4A7C15ull;
    e.mState.mData[0] = i & 0xFF;
    e.mpLayout = i % 10 == 0 ? layout : nullptr;
    e.mTime = float(i) * 0.01f;
    return e;
}

std::vector<uint8_t> MakePack() {
    GFXPlatformVertexLayout layout;
    layout.mAttributeCount = 4;
    layout.mBufferCount = 2;
    // Static, so the layout keeps one address for the whole run. The entries and the layout list
    // passed to the encoder must name the same object. It is copied on the first call only.
    static const GFXPlatformVertexLayout kept = layout;
    std::vector<K7EffectPreloadEntry> entries;
    for (uint32_t i = 0; i < kEntries; ++i)
        entries.push_back(EntryNumber(i, &kept));
    return EncodeEffectPreloadPack(entries, {&kept}, {});
}

void BM_PlayPack_5000(benchmark::State& state) {
    Engine engine;
    // Declared before the stream so that it is destroyed after it; the stream is made over these
    // bytes.
    std::vector<uint8_t> bytes = MakePack();
    Ptr<DataStream> stream =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("bench.k7fxpreloadpack"), bytes.data(), bytes.size());
    const String name("bench");
    for (auto _ : state) {
        if (!K7EffectPreload::PlayPack(name, stream.get(), 0.0f, 1, true)) state.SkipWithError("the pack did not play");
    }
    benchmark::DoNotOptimize(engine.target.mChecksum);
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_PlayPack_5000);

void BM_ReadPackBytes_5000(benchmark::State& state) {
    Engine engine;
    std::vector<uint8_t> bytes = MakePack();
    Ptr<DataStream> stream =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("bench.k7fxpreloadpack"), bytes.data(), bytes.size());
    for (auto _ : state) {
        // Allocating and zeroing the buffer falls inside the timed loop, here and in the
        // record-by-record baseline, so it weighs on both alike.
        std::vector<uint8_t> read(size_t(stream->GetSize()));
        // A new cursor at offset 0 starts each iteration from the beginning of the pack.
        DataStreamCursor cursor(stream, 0, nullptr);
        uint32_t done = 0;
        if (!cursor.Read(read.data(), uint32_t(read.size()), &done) || done != bytes.size())
            state.SkipWithError("the read came up short");
        benchmark::DoNotOptimize(read.data());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ReadPackBytes_5000);

// The same bytes read as a reader of records reads them: the head in one
// read, then each 44-byte entry record in its own read.
void BM_ReadPackRecords_5000(benchmark::State& state) {
    Engine engine;
    std::vector<uint8_t> bytes = MakePack();
    Ptr<DataStream> stream =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("bench.k7fxpreloadpack"), bytes.data(), bytes.size());
    // The entry records are the tail of the pack, so the head is what remains after taking off
    // 5,000 times 44, or 220,000 bytes.
    const uint32_t head = uint32_t(bytes.size()) - kEntries * kEffectPreloadEntryBytes;
    for (auto _ : state) {
        std::vector<uint8_t> read(size_t(stream->GetSize()));
        DataStreamCursor cursor(stream, 0, nullptr);
        uint32_t done = 0, total = 0;
        bool ok = cursor.Read(read.data(), head, &done);
        total += done;
        for (uint32_t i = 0; ok && i < kEntries; ++i) {
            // The running total is also the write offset. A failed read ends the loop, and a short
            // one leaves the total below the pack size, so the check after the loop catches both.
            ok = cursor.Read(read.data() + total, kEffectPreloadEntryBytes, &done);
            total += done;
        }
        if (!ok || total != bytes.size()) state.SkipWithError("the read came up short");
        benchmark::DoNotOptimize(read.data());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ReadPackRecords_5000);

// The stand-in's StartPreload over the same entries already decoded, one
// call each: what playback costs at the least with one call per entry.
void BM_StartPreloadCalls_5000(benchmark::State& state) {
    Engine engine;
    GFXPlatformVertexLayout layout;
    std::vector<K7EffectPreloadEntry> entries;
    for (uint32_t i = 0; i < kEntries; ++i)
        entries.push_back(EntryNumber(i, &layout));
    // Calls go through the registered base pointer, so each pays for virtual dispatch.
    K7EffectPreloadTarget* target = K7EffectPreloadTarget::Get();
    JobHandleBase handle;
    for (auto _ : state) {
        for (const K7EffectPreloadEntry& e : entries)
            target->StartPreload(e, e.mTime, 1, &handle);
    }
    benchmark::DoNotOptimize(engine.target.mChecksum);
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_StartPreloadCalls_5000);

void BM_AddEntry_5000Distinct(benchmark::State& state) {
    Engine engine;
    K7EffectPreload* recorder = K7EffectPreload::Create();
    GFXPlatformVertexLayout layout;
    layout.mAttributeCount = 2;
    layout.mBufferCount = 1;
    std::vector<K7EffectPreloadEntry> entries;
    for (uint32_t i = 0; i < kEntries; ++i)
        entries.push_back(EntryNumber(i, &layout));
    for (auto _ : state) {
        // The three containers are emptied together. If the index kept the last iteration's
        // entries, the same ones would count as known and the total would fall short of kEntries.
        recorder->mEntries.clear();
        recorder->mEntryIndex.Clear();
        recorder->mLayouts.clear();
        uint32_t added = 0;
        for (const K7EffectPreloadEntry& e : entries)
            added += K7EffectPreload::AddEntry(recorder, e.mEffectType, e.mFeatures, e.mUserValue, e.mState,
                                               e.mpLayout, e.mTime);
        if (added != kEntries) state.SkipWithError("an entry was taken for another");
    }
    K7EffectPreload::Destroy();
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_AddEntry_5000Distinct);

// Holds the same fields as a preload entry, as a plain aggregate; the initialiser in
// BM_UnorderedSetInsert_5000 depends on this member order.
struct Record {
    int32_t type;
    uint32_t features[3];
    uint64_t key;
    uint32_t pass[3];
    const void* layout;
    float time;
    // Time is left out, so two records that differ only in time are one to the set. RecordHash
    // leaves it out too, as equal records must have equal hashes.
    bool operator==(const Record& o) const {
        return type == o.type && std::memcmp(features, o.features, sizeof features) == 0 && key == o.key &&
               std::memcmp(pass, o.pass, sizeof pass) == 0 && layout == o.layout;
    }
};

struct RecordHash {
    size_t operator()(const Record& r) const {
        size_t h = std::hash<int32_t>()(r.type);
        // Mixes each value into the running hash. The shifts of h make the result depend on order,
        // so the same words in other places generally hash differently.
        auto combine = [&h](size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
        for (uint32_t w : r.features)
            combine(std::hash<uint32_t>()(w));
        combine(std::hash<uint64_t>()(r.key));
        for (uint32_t w : r.pass)
            combine(std::hash<uint32_t>()(w));
        combine(std::hash<const void*>()(r.layout));
        return h;
    }
};

void BM_UnorderedSetInsert_5000(benchmark::State& state) {
    GFXPlatformVertexLayout layout;
    std::vector<Record> records;
    for (uint32_t i = 0; i < kEntries; ++i) {
        const K7EffectPreloadEntry e = EntryNumber(i, &layout);
        records.push_back({e.mEffectType,
                           {e.mFeatures.mWords[0], e.mFeatures.mWords[1], e.mFeatures.mWords[2]},
                           e.mUserValue,
                           {e.mState.mData[0], e.mState.mData[1], e.mState.mData[2]},
                           e.mpLayout,
                           e.mTime});
    }
    std::unordered_set<Record, RecordHash> set;
    for (auto _ : state) {
        // Frees the nodes of the last iteration, so every insertion below allocates again and the
        // cost of clearing is timed as well.
        set.clear();
        uint32_t added = 0;
        for (const Record& r : records)
            added += set.insert(r).second;
        if (added != kEntries) state.SkipWithError("a record was taken for another");
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_UnorderedSetInsert_5000);

}  // namespace effectpreloadpackbench
