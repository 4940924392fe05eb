// Particle benchmarks: an emitter update spawning 1,000 box particles
// against the 20,000 random draws and the record copy it cannot avoid;
// EmitParticles of 10,000 records against copying their bytes; and removing
// half of 20,000 entries against std::remove_if over the same records.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/math/random.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/particles/particlebucket.h"
#include "gameengine/render/particles/particleemitter.h"
#include "gameengine/render/particles/particlemanager.h"
#include "gameengine/render/particles/particleproperties.h"

namespace particlesbench {

// Measures three stages of a particle's life, each against a baseline on plain records: spawning
// through an emitter, emitting ready records into a bucket, and removing one emitter's particles.
// The engine benchmarks call this bring-up first and skip with an error if it returns false. The
// static keeps the first result, so a failed handle table is not tried again. Filling and clearing
// happen with the timer paused wherever they are not the work being measured.
bool BringUp() {
    static const bool up = [] {
        Thread::InitMainThread();
        Memory::InitializeAllocators();
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        if (!HandleObjectTable::Initialize()) return false;
        HandleObjectInfo::CreateEmptyInfo();
        return true;
    }();
    return up;
}

// Enters the object in the handle table under the given name and returns the handle that the table
// filled in. The table must already be initialised, so BringUp has to succeed before the first
// call.
template <class T>
Handle<T> Filed(const char* name, T* object) {
    Handle<T> handle;
    const Symbol symbol(name);
    HandleObjectTable::AddCacheObject(handle, object, GetMetaClassDescription<T>(), true, &symbol);
    return handle;
}

// An emitter with a state and the resources its update needs, spawning
// 1,000 particles a second of a 1 s lifetime into a box.
struct EmitterRig {
    // Declared before the emitter, so it is destroyed after it.
    ParticleManager manager{nullptr};
    ParticleEmitter emitter;
    EmitterRig() {
        // The library may call a benchmark function several times while it settles the iteration
        // count, and each call builds a new rig. The static handles file each resource under its
        // name only once.
        static const Handle<PropertySet> material = Filed("bench_material.prop", new PropertySet());
        static const Handle<ParticleProperties> properties = [] {
            auto* p = new ParticleProperties();
            p->mAnimations.AddDefault();
            return Filed("bench.particle", p);
        }();
        emitter.mpState = new ParticleEmitterState();
        emitter.mpManager = &manager;
        emitter.mKey.mhMaterialProps = material;
        emitter.mKey.mhProperties = properties;
        emitter.mKey.mQualityTier = ParticleEmitter::GetParticleQualityLevel();
        emitter.mfRate = 1000.0f;
        emitter.mVolumeSize = Vector3{2.0f, 2.0f, 2.0f};
        emitter.mbRandomStartFraction = false;
        emitter.SetActive(true, 0.0f);
        emitter.mbEnabled = true;
    }
    // The emitter's destructor runs after this body, when the manager has already shut down. The
    // emitter therefore drops its manager pointer and leaves its bucket first.
    ~EmitterRig() {
        emitter.mpManager = nullptr;
        emitter.LeaveBucket();
        manager.Shutdown();
    }
};

void BM_EmitterUpdate1000Box(benchmark::State& state) {
    if (!BringUp()) return state.SkipWithError("bring-up failed");
    EmitterRig rig;
    for (auto _ : state) {
        // One second at a rate of 1,000 a second gives the 1,000 particles counted per iteration.
        rig.emitter.Update(1.0f);
        state.PauseTiming();
        // Without the clear, the bucket would carry each update's particles into the next, and
        // later iterations would measure a fuller bucket.
        rig.emitter.GetBucket()->ClearParticles();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_EmitterUpdate1000Box);

// What the update cannot do without: its random draws and the records' bytes.
void BM_Baseline20000DrawsAndRecordCopy(benchmark::State& state) {
    Random random;
    std::vector<ParticleSpawnRecord> records(1000), copy(1000);
    for (auto _ : state) {
        float sum = 0.0f;
        // 20,000 draws for 1,000 particles is 20 draws each.
        for (int32_t i = 0; i < 20000; ++i)
            sum += RandomRangeSampleWith(0.0f, 1.0f, random);
        benchmark::DoNotOptimize(sum);
        std::memcpy(copy.data(), records.data(), sizeof(ParticleSpawnRecord) * records.size());
        benchmark::ClobberMemory();
    }
    // Counts particles, not draws, so the rate compares with the emitter update's.
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Baseline20000DrawsAndRecordCopy);

// Makes n records on a line along x, all naming the same state. The pointer is only stored here,
// so null or a mere marker will do as long as the records never reach a bucket.
std::vector<ParticleSpawnRecord> Records(ParticleEmitterState* s, int32_t n) {
    std::vector<ParticleSpawnRecord> records(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        records[size_t(i)].mpState = s;
        records[size_t(i)].mPosition = Vector3{float(i), 0.0f, 0.0f};
        records[size_t(i)].mfLifetime = 1.0f;
        records[size_t(i)].mSize[0] = records[size_t(i)].mSize[1] = 1.0f;
    }
    return records;
}

void BM_EmitParticles10000(benchmark::State& state) {
    if (!BringUp()) return state.SkipWithError("bring-up failed");
    Ptr<ParticleEmitterState> s(new ParticleEmitterState());
    const std::vector<ParticleSpawnRecord> records = Records(s.get(), 10000);
    ParticleBucketImpl<0> bucket{Ptr<Scene>(), ParticleBucketKey()};
    bucket.mExpectedParticleCount = 10000;
    for (auto _ : state) {
        bucket.EmitParticles(records.data(), 10000);
        state.PauseTiming();
        // Emptied off the clock, so every pass emits into a bucket without particles.
        bucket.ClearParticles();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_EmitParticles10000);

void BM_Baseline10000RecordCopy(benchmark::State& state) {
    // A null state is enough, since the records are only copied as bytes.
    const std::vector<ParticleSpawnRecord> records = Records(nullptr, 10000);
    std::vector<ParticleSpawnRecord> copy(records.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), records.data(), sizeof(ParticleSpawnRecord) * records.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Baseline10000RecordCopy);

void BM_RemoveHalfOf20000(benchmark::State& state) {
    if (!BringUp()) return state.SkipWithError("bring-up failed");
    Ptr<ParticleEmitterState> a(new ParticleEmitterState()), b(new ParticleEmitterState());
    std::vector<ParticleSpawnRecord> records = Records(a.get(), 20000);
    // Even records stay with a and odd ones go to b, so the 10,000 entries to remove alternate
    // with the 10,000 to keep instead of forming one block.
    for (size_t i = 1; i < records.size(); i += 2)
        records[i].mpState = b.get();
    ParticleBucketImpl<0> bucket{Ptr<Scene>(), ParticleBucketKey()};
    for (auto _ : state) {
        state.PauseTiming();
        // The previous pass left b's 10,000 entries behind; without this clear they would pile up
        // under the next 20,000.
        bucket.ClearParticles();
        bucket.EmitParticles(records.data(), 20000);
        state.ResumeTiming();
        bucket.RemoveParticlesOf(a.get());
    }
    state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_RemoveHalfOf20000);

// The same records' bytes sifted by std::remove_if on the emitter.
void BM_BaselineRemoveIf20000(benchmark::State& state) {
    // A marker address that is compared but never dereferenced; it only has to differ from the
    // null given to the odd records.
    ParticleEmitterState* a = reinterpret_cast<ParticleEmitterState*>(uintptr_t(16));
    std::vector<ParticleSpawnRecord> records = Records(a, 20000);
    for (size_t i = 1; i < records.size(); i += 2)
        records[i].mpState = nullptr;
    std::vector<ParticleSpawnRecord> work;
    for (auto _ : state) {
        state.PauseTiming();
        // std::remove_if overwrites the front of the array with the kept records, so each pass
        // needs a fresh copy, made off the clock.
        work = records;
        state.ResumeTiming();
        // Moves the 10,000 kept records to the front in order and returns their end; the vector's
        // size stays 20,000.
        auto end = std::remove_if(work.begin(), work.end(), [a](const ParticleSpawnRecord& r) { return r.mpState == a; });
        benchmark::DoNotOptimize(end);
    }
    // Counts the records examined, not the 10,000 removed, as the bucket benchmark does.
    state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_BaselineRemoveIf20000);

}  // namespace particlesbench
