// Particle entry arrays: copying a DCArray of 10,000 layout-3 entries of one
// emitter (each copy takes a reference on the shared state), and the same
// array as a mask-3 bucket holds its emitted particles, against copying a
// std::vector of the same plain records with one std::atomic fetch_add per
// element. Goal: within 1.5x.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/render/particles/particlebucket.h"
#include "gameengine/render/particles/particlecontainers.h"

namespace particlecontainersbench {

constexpr int32_t kCount = 10000;

bool BringUp() {
    static const bool up = [] {
        Thread::InitMainThread();
        Memory::InitializeAllocators();
        return true;
    }();
    return up;
}

// The same bytes as a layout-3 entry, with a plain pointer in place of the
// counted reference.
struct PlainRecord {
    std::atomic<int32_t>* mpCount;
    unsigned char mRest[sizeof(ParticleBucketEntry<3>) - sizeof(void*)];
    PlainRecord(const PlainRecord& o) : mpCount(o.mpCount) {
        mpCount->fetch_add(1, std::memory_order_acq_rel);
        std::memcpy(mRest, o.mRest, sizeof(mRest));
    }
    explicit PlainRecord(std::atomic<int32_t>* count) : mpCount(count), mRest{} {}
    ~PlainRecord() { mpCount->fetch_sub(1, std::memory_order_acq_rel); }
};

void BM_ParticleEntryArrayCopy(benchmark::State& state) {
    BringUp();
    Ptr<ParticleEmitterState> emitter(new ParticleEmitterState());
    DCArray<ParticleBucketEntry<3>> entries;
    for (int32_t i = 0; i < kCount; ++i) {
        ParticleBucketEntry<3>* e = entries.AddDefault();
        PtrModifyRefCount(emitter.get(), 1);
        e->mpEmitter = ParticleStateRef::Adopt(emitter.get());
        e->mPosition = Vector3{float(i), 0.0f, 0.0f};
    }
    for (auto _ : state) {
        DCArray<ParticleBucketEntry<3>> copy(entries);
        benchmark::DoNotOptimize(copy.GetData());
    }
}
BENCHMARK(BM_ParticleEntryArrayCopy);

void BM_BucketEntryArrayCopy(benchmark::State& state) {
    BringUp();
    Ptr<ParticleEmitterState> emitter(new ParticleEmitterState());
    std::vector<ParticleSpawnRecord> records(kCount);
    for (int32_t i = 0; i < kCount; ++i) {
        records[size_t(i)].mpState = emitter.get();
        records[size_t(i)].mPosition = Vector3{float(i), 0.0f, 0.0f};
        records[size_t(i)].mfLifetime = 1.0f;
    }
    ParticleBucketKey key;
    key.mbFacing = key.mbRotation3D = true;
    ParticleBucketImpl<3> bucket{Ptr<Scene>(), key};
    bucket.EmitParticles(records.data(), kCount);
    for (auto _ : state) {
        DCArray<ParticleBucketEntry<3>> copy(bucket.GetEntries());
        benchmark::DoNotOptimize(copy.GetData());
    }
    bucket.ClearParticles();
}
BENCHMARK(BM_BucketEntryArrayCopy);

void BM_VectorOfCountedRecordsCopy(benchmark::State& state) {
    BringUp();
    std::atomic<int32_t> count{0};
    std::vector<PlainRecord> records;
    records.reserve(kCount);
    for (int32_t i = 0; i < kCount; ++i) {
        records.emplace_back(&count);
        count.fetch_add(1);
    }
    for (auto _ : state) {
        std::vector<PlainRecord> copy(records);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_VectorOfCountedRecordsCopy);

}  // namespace particlecontainersbench
