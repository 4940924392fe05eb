// The lip-sync players' per-line costs, each against the least the same
// work must do, alternating within one iteration (the counters give the
// ratios, wall and thread CPU time):
// - a phoneme key on a warm table entry (its idle state taken and played)
//   and the update that ends it, against a multimap find, erase and insert
//   of the same phoneme and one evaluation of the envelope polynomial;
// - the generated chore of a line already in the object cache, against the
//   object cache's look-up of the same address.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "animation/animationbench.h"
#include "benchclock.h"
#include "gameengine/animation/lipsync/lipsync.h"
#include "gameengine/animation/lipsync/lipsync2.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/resource/tree/objcachemgr.h"

namespace lipsync_bench {

constexpr float kFrame = 1.0f / 30.0f;
// Passes a measurement times, so the clock's reads do not weigh.
constexpr int kBatch = 256;

// One mouth shape and one line with a "Phoneme" track, as cache objects,
// and a table whose AA plays the shape.
struct Fixture {
    Fixture() {
        animationbench::Environment();
        Thread::InitMainThread();
        HandleObjectTable::Initialize();
        HandleObjectInfo::CreateEmptyInfo();
        mMouth.mLength = 0.5f;
        KeyframedValue<float>* value = mMouth.AddKeyframedFloatValue(nullptr, Symbol("mouth"), 0);
        value->AddKey(0.0f, 1.0f, eTangentKnot);
        mLine.mLength = 1.0f;
        auto* track = new KeyframedValue<PhonemeKey>;
        track->mName = LipSyncKeys::kPhoneme;
        track->AddKey(0.0f, PhonemeKey(Symbol("AA"), 0.1f, 0.0f, 0.1f, 1.0f), eTangentStepped);
        track->AddKey(0.5f, PhonemeKey(Symbol("MM"), 0.1f, 0.2f, 0.1f, 1.0f), eTangentStepped);
        AnimationValueInterfaceBase* handed = track;
        mLine.AddValue(&handed);
        const Symbol mouthName("bench_mouth.anm"), lineName("bench_line.anm"), tableName("bench.ptable");
        HandleBase handle;
        HandleObjectTable::AddCacheObject(handle, &mMouth, GetMetaClassDescription<Animation>(), false,
                                          &mouthName);
        mhMouth = Handle<Animation>(handle);
        HandleObjectTable::AddCacheObject(handle, &mLine, GetMetaClassDescription<Animation>(), false,
                                          &lineName);
        mhLine = Handle<Animation>(handle);
        mTable.SetAnimation(Symbol("AA"), mhMouth);
        mTable.SetAnimation(Symbol("MM"), mhMouth);
        mTable.SetAnimation(Symbol("Default"), mhMouth);
        HandleObjectTable::AddCacheObject(handle, &mTable, GetMetaClassDescription<PhonemeTable>(), false,
                                          &tableName);
        mhTable = Handle<PhonemeTable>(handle);
    }
    ~Fixture() {
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
    }
    Animation mMouth;
    Animation mLine;
    PhonemeTable mTable;
    Handle<Animation> mhMouth;
    Handle<Animation> mhLine;
    Handle<PhonemeTable> mhTable;
};

void Report(benchmark::State& state, const benchclock::Timing& work, const benchclock::Timing& baseline,
            const char* name) {
    const double n = double(state.iterations()) * kBatch;
    state.counters["work_ns"] = 1e9 * work.wall / n;
    state.counters["baseline_ns"] = 1e9 * baseline.wall / n;
    state.counters[name] = work.wall / baseline.wall;
    state.counters[std::string(name) + "_cpu"] = work.cpu / baseline.cpu;
}

// Goal: within 5x of the multimap's find, erase and insert and the envelope.
void BM_KeyOnAWarmEntryVsMultimapAndEnvelope(benchmark::State& state) {
    Fixture fixture;
    {
        auto player = std::make_unique<LipSync>();
        player->OnPhonemeTable(fixture.mhTable);
        const PhonemeKey key(Symbol("AA"), 0.0f, 0.0f, 0.0f, 1.0f);
        std::multimap<uint64_t, int> states;
        for (uint64_t phoneme = 0; phoneme < 4; ++phoneme)
            states.emplace(phoneme * 0x9E3779B97F4A7C15ull, int(phoneme));
        const uint64_t aa = 2 * 0x9E3779B97F4A7C15ull;
        float sink = 0.0f, elapsed = 0.0f;
        benchclock::Timing work, baseline;
        for (auto _ : state) {
            work.Measure([&] {
                for (int i = 0; i < kBatch; ++i) {
                    player->OnPhonemeKey(key);
                    player->UpdateBy(kFrame);
                }
            });
            baseline.Measure([&] {
                for (int i = 0; i < kBatch; ++i) {
                    auto it = states.find(aa);
                    const int value = it->second;
                    states.erase(it);
                    states.emplace(aa, value);
                    elapsed = elapsed > 0.3f ? 0.0f : elapsed + kFrame;
                    sink += LipSync::Envelope(1.0f, 0.1f, 0.1f, 0.1f, elapsed);
                }
            });
            benchmark::DoNotOptimize(sink);
        }
        Report(state, work, baseline, "key_vs_baseline");
    }
}
BENCHMARK(BM_KeyOnAWarmEntryVsMultimapAndEnvelope);

// Goal: within 4x of the object cache's look-up of the same address.
void BM_CachedPhonemeChoreVsCacheLookup(benchmark::State& state) {
    Fixture fixture;
    {
        LipSync2::PhonemeAnimationData data(nullptr);
        Ptr<PlaybackController> line(new PlaybackController());
        line->SetLength(1.0f);
        data.Init(nullptr, line.get(), line.get(), fixture.mhLine, nullptr);
        Map<String, String> remap;
        Handle<Chore> first = data.BuildPhonemeChore(fixture.mhTable, remap);
        const ResourceAddress address(
            Symbol(LipSync2::PhonemeAnimationData::ChoreName(fixture.mhLine, fixture.mhTable)),
            eResourceAddress_Cache);
        benchclock::Timing work, baseline;
        for (auto _ : state) {
            work.Measure([&] {
                for (int i = 0; i < kBatch; ++i) {
                    Handle<Chore> again = data.BuildPhonemeChore(fixture.mhTable, remap);
                    benchmark::DoNotOptimize(again.GetObjectInfo());
                }
            });
            baseline.Measure([&] {
                for (int i = 0; i < kBatch; ++i) {
                    Handle<Chore> found;
                    ObjCacheMgr::FindCachedObject(found, address);
                    benchmark::DoNotOptimize(found.GetObjectInfo());
                }
            });
        }
        if (first.GetObject() == nullptr) state.SkipWithError("the chore was not built");
        Report(state, work, baseline, "cached_vs_lookup");
        data.Clear();
    }
}
BENCHMARK(BM_CachedPhonemeChoreVsCacheLookup);

}  // namespace lipsync_bench
