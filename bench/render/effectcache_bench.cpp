// Effect cache benchmarks: the GetProgram hit path (a created program asked
// for with static features that normalisation drops, so the look-up goes
// through the effect's second node) against std::unordered_map::find of a
// precomputed 64-bit key over as many entries; and MakeEffectName against
// snprintf writing the same text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/resource/base/enginepreferences.h"
#include "gameengine/stream/datastreamfactory.h"
#include "platform/gpu/device.h"
#include "support/standinpackage.h"

namespace effectcachebench {

// Scene brings up the engine parts that the look-up benchmark needs and has all sixteen programs
// created before timing starts. BM_GetProgram_Hit then cycles through them by type, and
// BM_UnorderedMapFind_Precomputed walks as many keys in the same order. The two name benchmarks
// need no Scene: both take type and features from NameCase, and the snprintf one checks its text
// against MakeEffectName. Every timed loop does 1,000 operations per iteration and reports items,
// so the rates of each pair compare directly.
constexpr int kLookupsPerIteration = 1000;
constexpr uint32_t kTypes = 16;  // effect types 0..15, one program each

// Not owned: points at the prefs of the live Scene. The source lambda captures nothing, so it
// reaches the preferences through this global, and only one Scene may be up at a time.
PropertySet* gPrefs = nullptr;

// The back end on the null device, the scheduler, the cache over a package of
// kTypes programs, every program created.
struct Scene {
    std::unique_ptr<PropertySet> prefs;
    // Held as a member so that the bytes under the package stream outlive Make and are freed only
    // after the destructor has destroyed the cache.
    std::vector<uint8_t> package;
    bool up = false;

    // Returns false at the first step that fails. The destructor still runs then, so it has to
    // cope with a scene that is only partly up.
    bool Make() {
        Thread::InitMainThread();
        Memory::InitializeAllocators();
        Meta::RegisterEngineTypes();
        SetRenderLogHandler([](const char*, void*) {}, nullptr);
        prefs = std::make_unique<PropertySet>();
        prefs->SetKeyValue(Symbol("Windowed"), true);
        prefs->SetKeyValue(Symbol("Window Size"), Vector2(64.0f, 64.0f));
        gPrefs = prefs.get();
        EnginePreferences::SetSource([] { return gPrefs; });
        // The creator has to be in place before Initialize, which brings up the device.
        GFXPlatformContext_DX11::SetDeviceCreator(&gpu::CreateNullDevice);
        if (!GFXPlatformContext_DX11::Initialize(nullptr)) return false;
        up = true;
        // Stops a scheduler that may still be running in this process, so that the one started
        // next has the counts given here.
        JobScheduler::Shutdown();
        JobSchedulerConfig config;
        config.mProcessorCount = 2;
        config.mWorkersPerGroup = 2;
        if (!JobScheduler::Initialize(config)) return false;
        if (!AreEffectFeaturesInitialized()) InitializeEffectFeatures();
        K7EffectCache::Destroy();
        K7EffectCache::Create();
        // BM_GetProgram_Hit depends on this level: its skinning features drop out at quality 0,
        // which leads each look-up to a plain program created below.
        RenderConfig::SetQualityLevel(0);

        std::vector<renderstreams::StandInProgram> programs(kTypes);
        for (uint32_t t = 0; t < kTypes; ++t)
            programs[t].mType = t;
        package = renderstreams::StandInPackage(programs);
        Ptr<DataStream> stream = DataStreamFactory::CreateBufferStream(
            ResourceAddress(Symbol("bench.k7fxpack")), package.data(), package.size());
        if (!K7EffectCache::Get()->LoadShaderPackage(stream, "bench")) return false;
        for (uint32_t t = 0; t < kTypes; ++t) {
            K7EffectCacheProgram* prog =
                K7EffectCache::Get()->GetProgram(nullptr, 1, int32_t(t), {}, 0, 0, "bench");
            // Waiting here finishes creation before any timing, so the timed look-ups find
            // programs in the created state. Any result but 0 fails the scene.
            if (!prog || K7EffectCache::Get()->WaitForProgram(prog) != 0) return false;
        }
        return true;
    }
    // Takes things down from the top: the cache first, while the scheduler and the back end still
    // exist, then those two. The preference source is cleared before the prefs member is freed,
    // since members go after this body. The context is destroyed only if Initialize succeeded.
    ~Scene() {
        K7EffectCache::Destroy();
        RenderConfig::SetQualityLevel(-1);
        JobScheduler::Shutdown();
        if (up) GFXPlatformContext_DX11::DestroyContext();
        GFXPlatformContext_DX11::SetDeviceCreator(nullptr);
        EnginePreferences::SetSource(nullptr);
    }
};

void BM_GetProgram_Hit(benchmark::State& st) {
    Scene scene;
    if (!scene.Make()) {
        st.SkipWithError("the cache over the null device could not be made");
        return;
    }
    K7EffectCache* cache = K7EffectCache::Get();
    // Skinning (static features 1 and 2) is not at quality 0: normalised away to the plain effect.
    K7EffectStaticFeatures skinned;
    skinned.Set(1);
    skinned.Set(2);
    // Frame 1 was used to create the programs, so timing starts at 2 and each iteration counts as
    // a new frame.
    uint32_t frame = 2, hits = 0;
    for (auto _ : st) {
        for (int n = 0; n < kLookupsPerIteration; ++n) {
            K7EffectCacheProgram* p =
                cache->GetProgram(nullptr, frame, int32_t(uint32_t(n) % kTypes), skinned, 0, 0, "bench");
            hits += p != nullptr && p->mState == eProgramState_Created;
            benchmark::DoNotOptimize(p);
        }
        ++frame;
    }
    // Both sides are 32-bit unsigned and wrap alike, so the check still holds when a long run
    // makes more than 2^32 look-ups.
    if (hits != uint32_t(st.iterations()) * kLookupsPerIteration) st.SkipWithError("a look-up missed");
    st.SetItemsProcessed(st.iterations() * kLookupsPerIteration);
}
BENCHMARK(BM_GetProgram_Hit);

struct Entry {
    void* program;
    uint32_t lastUsedFrame;
};

void BM_UnorderedMapFind_Precomputed(benchmark::State& st) {
    std::unordered_map<uint64_t, Entry> map;
    uint64_t keys[kTypes];
    for (uint32_t t = 0; t < kTypes; ++t) {
        // The shift binds tighter than the OR, so the low 40 bits are the same 0x9e3779b97f in
        // every key and the type sits above them. Type 3 gives 0x39e3779b97f; no two types share a
        // key.
        keys[t] = (uint64_t(t) << 40) | 0x9e3779b97f4a7c15ull >> 24;
        // The map's own address is just a non-null filler; the program pointer is not followed.
        map[keys[t]] = Entry{&map, 0};
    }
    uint32_t frame = 2, hits = 0;
    for (auto _ : st) {
        for (int n = 0; n < kLookupsPerIteration; ++n) {
            auto it = map.find(keys[uint32_t(n) % kTypes]);
            if (it != map.end()) {
                // A hit also writes to the entry it found, so the baseline pays for a store and
                // not for the find alone.
                it->second.lastUsedFrame = frame;
                ++hits;
            }
            benchmark::DoNotOptimize(it);
        }
        ++frame;
    }
    benchmark::DoNotOptimize(hits);
    st.SetItemsProcessed(st.iterations() * kLookupsPerIteration);
}
BENCHMARK(BM_UnorderedMapFind_Precomputed);

// A name with a type, three feature suffixes and the extension.
struct NameCase {
    int32_t type = 0;
    K7EffectFeatures features;
    // Fills in the case from the engine's tables, so the feature table must be set up first.
    // Always returns true.
    bool Make() {
        if (!AreEffectFeaturesInitialized()) InitializeEffectFeatures();
        type = FindEffectTypeByName("SceneSimple");
        // A negative result means the name was not found; type 8 then stands in, and both name
        // benchmarks still work on the same type.
        if (type < 0) type = 8;
        features.Set(0);
        features.Set(1);
        features.Set(2);
        return true;
    }
};

constexpr int kNamesPerIteration = 1000;

void BM_MakeEffectName(benchmark::State& st) {
    Thread::InitMainThread();
    Memory::InitializeAllocators();
    NameCase c;
    c.Make();
    char buffer[256];
    for (auto _ : st) {
        for (int n = 0; n < kNamesPerIteration; ++n) {
            const int32_t len =
                MakeEffectName(buffer, sizeof(buffer), c.type, c.features, nullptr, 0, false, ".t");
            benchmark::DoNotOptimize(len);
            benchmark::ClobberMemory();
        }
    }
    st.SetItemsProcessed(st.iterations() * kNamesPerIteration);
}
BENCHMARK(BM_MakeEffectName);

void BM_Snprintf_SameName(benchmark::State& st) {
    Thread::InitMainThread();
    Memory::InitializeAllocators();
    NameCase c;
    c.Make();
    char made[256];
    MakeEffectName(made, sizeof(made), c.type, c.features, nullptr, 0, false, ".t");
    // The same text from its pieces: the type's name, the feature suffixes, the version, the extension.
    char suffixes[128];
    // The pieces are gathered once, outside the timed loop, so the baseline pays for formatting
    // only, while MakeEffectName starts from the feature set on each call.
    AppendEffectFeatureSuffixes(suffixes, sizeof(suffixes), c.features);
    const char* typeName = GetEffectTypeName(c.type);
    const int version = GetEffectVersion();
    char buffer[256];
    for (auto _ : st) {
        for (int n = 0; n < kNamesPerIteration; ++n) {
            const int len =
                std::snprintf(buffer, sizeof(buffer), "%s%s_V%d%s", typeName, suffixes, version, ".t");
            benchmark::DoNotOptimize(len);
            benchmark::ClobberMemory();
        }
    }
    // Compares the text left by the last pass. A difference voids the result, because the two
    // benchmarks would no longer be writing the same name.
    if (std::strcmp(buffer, made) != 0) st.SkipWithError("snprintf wrote other text");
    st.SetItemsProcessed(st.iterations() * kNamesPerIteration);
}
BENCHMARK(BM_Snprintf_SameName);

}  // namespace effectcachebench
