// Discrete animated values against plain references: the handle mixer over
// 8 handle tracks in 3 layers against evaluating the same 8 tracks
// directly; the computed handle value of the handle's operation from the
// pool against malloc and free with a placement new of the same object; a
// knot segment of 5,000 vertex normals against a std::vector copy and the
// same lerp loop. Each pair alternates within one iteration; the counters
// give the ratios (wall and thread CPU time) and the heap blocks taken per
// pass of the measured side (0 for the mixer).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "animation/animationbench.h"
#include "benchclock.h"
#include "gameengine/animation/mixer/animationmixerhandle.h"
#include "gameengine/animation/values/handletracks.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/values/vertexnormalkeys.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/animated/computedvalue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/resource/tree/resourcelocation.h"

namespace discretevalues_bench {

using animationbench::Environment;
using SetHandle = Handle<PropertySet>;
using HandleTrack = KeyframedValue<SetHandle>;

// Handles need the handle table.
void HandleEnvironment() {
    Environment();
    // The initialiser of a function-local static runs on the first call only. The benchmark
    // library may enter a benchmark function several times while it settles the iteration count,
    // and two benchmarks here share this setup, so the tables must not be set up again on each
    // entry.
    static const bool ready = [] {
        Thread::InitMainThread();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        HandleObjectTable::Initialize();
        HandleObjectInfo::CreateEmptyInfo();
        return true;
    }();
    (void)ready;
}

// Builds a track of four knot keys at times 0, 1, 2 and 3, each with its own handle name, such as
// "set2_1.prop" for track 2 and key 1. Distinct names make the checksum depend on which key was
// picked. The caller gets a raw pointer, and the ownership flag is set before the track is handed
// to a mixer.
HandleTrack* MakeHandleTrack(int i) {
    auto* track = new HandleTrack();
    track->mFlags |= eAnimValue_OwnedByHolder;
    for (int k = 0; k < 4; ++k) {
        HandleTrack::Sample s;
        s.mTime = float(k);
        s.mTangentMode = eTangentKnot;
        const std::string name = "set" + std::to_string(i) + "_" + std::to_string(k) + ".prop";
        s.mValue = SetHandle(Symbol(name.c_str()));
        track->mSamples.PushBack(s);
    }
    // The samples were pushed straight into mSamples, so the keys are recomputed once, after the
    // last push and before the first evaluation.
    track->RecomputeKeys();
    return track;
}

// Goal: the handle mixer within 2.5x of evaluating its 8 tracks directly,
// allocating nothing.
void BM_HandleMixerVsDirect(benchmark::State& state) {
    HandleEnvironment();
    // The layers hold 3, 3 and 2 tracks, and their contributions add up to 0.4, 0.6 and 0.9, so no
    // layer's sum reaches 1.
    const int32_t priorities[8] = {3, 3, 3, 2, 2, 2, 1, 1};
    const float contributions[8] = {0.2f, 0.1f, 0.1f, 0.3f, 0.2f, 0.1f, 0.5f, 0.4f};
    // These references keep the controllers alive for the direct pass, which reads time and
    // contribution from them, until held is cleared after the loop.
    std::vector<Ptr<PlaybackController>> held;
    std::vector<AnimationValueInterfaceBase*> tracks;
    AnimationMixerBase* mixer = AnimationMixer<SetHandle>::New();
    for (int i = 0; i < 8; ++i) {
        held.emplace_back(new PlaybackController());
        PlaybackController* c = held.back().get();
        c->SetLength(4.0f);
        c->SetPriority(priorities[i]);
        c->SetContribution(contributions[i]);
        c->Play();
        // The times run from 0.3 to 2.4, inside the length of 4. Tracks 0 to 2 fall after key 0,
        // tracks 3 to 5 after key 1 and tracks 6 and 7 after key 2.
        c->SetTime(0.3f * float(i + 1));
        HandleTrack* track = MakeHandleTrack(i);
        tracks.push_back(track);
        // AddValue takes the address of a pointer, so it gets a separate one; the direct pass goes
        // on using the copy in tracks.
        AnimationValueInterfaceBase* handed = track;
        mixer->AddValue(c, &handed, HandleBase(), nullptr, 0);
    }
    // Sorting happens once, after all eight values are in and outside the timed part.
    mixer->SortValues();
    benchclock::Timing mixed, direct;
    uint64_t blocks = 0;
    int64_t checksum = 0;
    const float full = 1.0f;
    for (auto _ : state) {
        // The count is taken around the mixer's pass alone, so blocks the direct pass may take are
        // not charged to the mixer.
        const uint64_t before = Memory::GetThreadAllocationCount();
        mixed.Measure([&] {
            for (int r = 0; r < 256; ++r) {
                AnimatedValueResult<SetHandle> result;
                // No controller and a time of 0 are passed because each track's controller was
                // already given to AddValue.
                mixer->ComputeValue(&result, nullptr, 0.0f, &full);
                checksum += int64_t(result.mValue.GetObjectName().GetCRC() & 0xff);
            }
        });
        blocks += Memory::GetThreadAllocationCount() - before;
        direct.Measure([&] {
            for (int r = 0; r < 256; ++r) {
                for (int i = 0; i < 8; ++i) {
                    AnimatedValueResult<SetHandle> result;
                    PlaybackController* c = held[i].get();
                    // Contribution and time are read again for every evaluation, so the direct
                    // side pays for these reads too.
                    float w = c->GetActiveContribution();
                    tracks[i]->ComputeValue(&result, c, c->GetTime(), &w);
                    checksum += int64_t(result.mValue.GetObjectName().GetCRC() & 0xff);
                }
            }
        });
    }
    benchmark::DoNotOptimize(checksum);
    // The mixer goes first, while the controllers it was given are still referenced. Only then are
    // the references dropped and the unreferenced controllers deleted. The pointers in tracks are
    // not used after this point.
    delete mixer;
    held.clear();
    PlaybackController::DeleteUnreferenced();
    // One unit is one mixer call or one round over all eight tracks, not one track. For example,
    // 0.000256 s measured in a single iteration gives 1000 ns.
    const double n = double(state.iterations()) * 256.0;
    state.counters["mixer_ns"] = 1e9 * mixed.wall / n;
    state.counters["direct_ns"] = 1e9 * direct.wall / n;
    state.counters["mixer_vs_direct"] = mixed.wall / direct.wall;
    state.counters["mixer_vs_direct_cpu"] = mixed.cpu / direct.cpu;
    // This is the sum over all iterations, not divided by n, so even a single allocation shows.
    state.counters["heap_blocks"] = double(blocks);
}
BENCHMARK(BM_HandleMixerVsDirect)->Unit(benchmark::kMicrosecond);

// Goal: the computed handle value from the pool within 2x of malloc, free
// and a placement new of the same object.
void BM_ComputedHandleVsMalloc(benchmark::State& state) {
    HandleEnvironment();
    using Holder = ComputedValueDerived<SetHandle>;
    MetaClassDescription* handleType = GetMetaClassDescription<SetHandle>();
    // The look-up is done before the loop, so the pooled pass times the operation's call and not
    // the search for it.
    MetaOperation create = handleType->FindOperation(MetaOperation_CreateComputedValue);
    SetHandle handle(Symbol("computed.prop"));
    benchclock::Timing pooled, reference;
    uint64_t blocks = 0;
    float sum = 0.0f;
    // 64 objects are alive together before the first is released, so neither allocator can serve
    // the whole round by handing the same block out again.
    constexpr int kBatch = 64;
    ComputedValueBase* made[kBatch];
    for (auto _ : state) {
        const uint64_t before = Memory::GetThreadAllocationCount();
        pooled.Measure([&] {
            for (int r = 0; r < 4; ++r) {
                for (int i = 0; i < kBatch; ++i) {
                    CreateComputedValueRequest request;
                    // The operation returns the new object through request.mpValue, and the loop
                    // below has to delete it.
                    create(&handle, handleType, nullptr, &request);
                    made[i] = request.mpValue;
                }
                for (int i = 0; i < kBatch; ++i) {
                    sum += made[i]->GetWeight();
                    delete made[i];
                }
            }
        });
        blocks += Memory::GetThreadAllocationCount() - before;
        reference.Measure([&] {
            for (int r = 0; r < 4; ++r) {
                for (int i = 0; i < kBatch; ++i) {
                    void* block = std::malloc(sizeof(Holder));
                    // The global form of placement new is named explicitly, so an operator new
                    // declared by the class cannot take over and the object stays in malloc's
                    // block.
                    made[i] = ::new (block) Holder();
                }
                for (int i = 0; i < kBatch; ++i) {
                    sum += made[i]->GetWeight();
                    // The block came from malloc, so the destructor is called by hand and free
                    // follows. free gets the base pointer, which therefore has to equal the
                    // address malloc returned: the base must sit at the start of Holder.
                    made[i]->~ComputedValueBase();
                    std::free(made[i]);
                }
            }
        });
    }
    benchmark::DoNotOptimize(sum);
    // Four rounds of 64 make 256 objects per iteration, each counted with its creation, weight
    // read and release.
    const double n = double(state.iterations()) * 4.0 * kBatch;
    state.counters["pool_ns"] = 1e9 * pooled.wall / n;
    state.counters["malloc_ns"] = 1e9 * reference.wall / n;
    state.counters["pool_vs_malloc"] = pooled.wall / reference.wall;
    state.counters["pool_vs_malloc_cpu"] = pooled.cpu / reference.cpu;
    state.counters["heap_blocks"] = double(blocks);
}
BENCHMARK(BM_ComputedHandleVsMalloc)->Unit(benchmark::kMicrosecond);

// Goal: a knot segment of 5,000 normals within 1.5x of a std::vector copy
// and the same lerp loop.
void BM_NormalKnotVsVectorLerp(benchmark::State& state) {
    Environment();
    constexpr int kNormals = 5000;
    std::vector<Vector3> a(kNormals), b(kNormals);
    for (int i = 0; i < kNormals; ++i) {
        a[i] = Vector3(0.0f, 0.0f, 1.0f);
        // The targets cycle through the x, y and z axes. The last index is 4999, and 4999 % 3 is
        // 1, so that normal turns from z towards y; this is why both passes sum its y component.
        b[i] = Vector3(float(i % 3 == 0), float(i % 3 == 1), float(i % 3 == 2));
    }
    const auto sample = [](const std::vector<Vector3>& normals) {
        K7NormalSample s;
        K7VertexSampleDataBase* data = s.EnsureData();
        data->Resize(int32_t(normals.size()));
        for (int32_t i = 0; i < int32_t(normals.size()); ++i)
            data->SetSample(i, &normals[size_t(i)]);
        return s;
    };
    KeyframedValue<K7NormalSample> track;
    for (int k = 0; k < 2; ++k) {
        KeyframedValue<K7NormalSample>::Sample s;
        s.mTime = float(k);
        s.mTangentMode = eTangentKnot;
        s.mValue = sample(k == 0 ? a : b);
        track.mSamples.PushBack(s);
    }
    track.RecomputeKeys();
    benchclock::Timing keyframed, reference;
    float sum = 0.0f;
    const float full = 1.0f;
    for (auto _ : state) {
        keyframed.Measure([&] {
            for (int r = 0; r < 8; ++r) {
                AnimatedValueResult<K7NormalSample> result;
                // The keys lie at 0 and 1, so the times 0.05 to 0.925 all stay inside the one
                // segment, and each equals the u that the reference loop uses.
                track.ComputeValue(&result, nullptr, 0.125f * float(r) + 0.05f, &full);
                sum += result.mValue.mpData->GetSample(kNormals - 1)[1];
            }
        });
        reference.Measure([&] {
            for (int r = 0; r < 8; ++r) {
                const float u = 0.125f * float(r) + 0.05f;
                // The lerp works in place, so every round needs a fresh copy of a; without it a
                // round would start from the previous result.
                std::vector<Vector3> out = a;
                for (int i = 0; i < kNormals; ++i) {
                    out[size_t(i)].x += (b[size_t(i)].x - out[size_t(i)].x) * u;
                    out[size_t(i)].y += (b[size_t(i)].y - out[size_t(i)].y) * u;
                    out[size_t(i)].z += (b[size_t(i)].z - out[size_t(i)].z) * u;
                }
                // Only the last normal is read below. Exposing the buffer keeps the compiler from
                // dropping the work on the other 4,999.
                benchmark::DoNotOptimize(out.data());
                sum += out[kNormals - 1].y;
            }
        });
    }
    benchmark::DoNotOptimize(sum);
    const double n = double(state.iterations()) * 8.0;
    state.counters["keyframed_us"] = 1e6 * keyframed.wall / n;
    state.counters["vector_us"] = 1e6 * reference.wall / n;
    state.counters["keyframed_vs_vector"] = keyframed.wall / reference.wall;
    state.counters["keyframed_vs_vector_cpu"] = keyframed.cpu / reference.cpu;
}
BENCHMARK(BM_NormalKnotVsVectorLerp)->Unit(benchmark::kMicrosecond);

}  // namespace discretevalues_bench
