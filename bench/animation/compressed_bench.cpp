// Compressed tracks against plain references of the same work: sequential
// key lookups in a compressed time stream against std::upper_bound on the
// decoded times; a compressed transform track played forward against a
// keyframed one with the same keys; a 96-bone compressed pose against a
// keyframed pose with the same keys; an animation file read from memory
// against reading its bytes through the stream as one raw block; a vertex
// sample blend against a scalar loop on a std::vector<float>. Each pair
// alternates within one iteration; the counters give the ratios on the wall
// clock and on the thread's CPU time ("_cpu") and the heap blocks taken.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "animation/animationbench.h"
#include "animation/bitwriter.h"
#include "animation/posestreams.h"
#include "benchclock.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/values/compresseddeltakeys.h"
#include "gameengine/animation/values/compressedkeysimpl.h"
#include "gameengine/animation/skeleton/compressedskeletonpose.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/skeleton/skeletonpose.h"
#include "gameengine/animation/values/vertexsample.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/hosted/skeleton.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace compressed_bench {

using bitwriter::BitWriter;

// The catalogues are installed before the types are registered. RegisterEngineTypes is called
// again because animationbench::Environment does its work once per program: if another benchmark
// has already run it, that call does nothing, and this one is the registration that follows the
// catalogues.
void Environment() {
    static const bool ready = [] {
        Meta::InstallAreaCatalogues();
        animationbench::Environment();
        Meta::RegisterEngineTypes();
        return true;
    }();
    (void)ready;
}

// A small generator for codes, the same on every run.
struct Codes {
    // A fixed start, so each new Codes object repeats the same sequence and the streams built from
    // it are identical from call to call.
    uint32_t state = 12345;
    uint32_t Next(uint32_t bits) {
        // Unsigned arithmetic wraps modulo 2^32, which this recurrence relies on.
        state = state * 1664525u + 1013904223u;
        // The low 8 bits are dropped, as the low bits of such a generator repeat after short
        // periods. That leaves 24 bits, so a request for 25 to 31 bits has zeros at the top. 32 is
        // treated apart because shifting a 32-bit value by 32 is undefined.
        return bits >= 32 ? state : (state >> 8) & ((1u << bits) - 1u);
    }
};

// `keys` key times in first-order blocks of 250 keys, steps of 3 bits over
// range index 1 (1/6 s), codes 1 to 7.
std::vector<uint8_t> TimeStream(int32_t keys) {
    BitWriter w = bitwriter::TimeHeader(3, 8, 0, 1);
    Codes codes;
    // The last block takes what is left: 1000 keys make four full blocks, 600 would make two of
    // 250 and one of 100.
    for (int32_t done = 0; done < keys; done += 250) {
        const int32_t n = std::min(250, keys - done);
        // The count is written in 8 bits, which hold at most 255, so the block size of 250 cannot
        // grow much without a wider field.
        w.Put(0, 1).Put(3, 3).Put(uint32_t(n), 8);
        // Next(8) % 7 is 0 to 6, and adding 1 gives 1 to 7, the largest value 3 bits hold. The
        // code 0 is never written.
        for (int32_t i = 0; i < n; ++i)
            w.Put(1 + codes.Next(8) % 7, 3);
    }
    return w.Bytes(4);
}

// Goal: sequential FindKey at most 2x of std::upper_bound on the decoded times.
void BM_TimeStreamFindKeyVsUpperBound(benchmark::State& state) {
    Environment();
    constexpr int32_t kKeys = 1000;
    // Attach gets a bare pointer and a size, so the bytes are held unchanged in this scope until
    // the stream is done.
    const std::vector<uint8_t> bytes = TimeStream(kKeys);
    CompressedTimeStream stream;
    stream.Attach(bytes.data(), int32_t(bytes.size()));
    std::vector<float> times(kKeys);
    // The output must already have room for kKeys floats. Searching these decoded values gives the
    // reference the same key times as the stream.
    stream.DecodeAllTimes(kKeys, times.data());
    std::vector<float> queries;
    // Midpoints between neighbouring keys, 999 for 1000 keys and in ascending order. No query
    // falls on a key, where rounding could decide between two answers.
    for (int32_t k = 0; k + 1 < kKeys; ++k)
        queries.push_back(0.5f * (times[size_t(k)] + times[size_t(k) + 1]));
    benchclock::Timing compressed, reference;
    uint64_t blocks = 0;
    int64_t checksum = 0;
    for (auto _ : state) {
        const uint64_t before = Memory::GetThreadAllocationCount();
        compressed.Measure([&] {
            float t0 = 0.0f, t1 = 0.0f;
            for (float q : queries)
                checksum += stream.FindKey(q, kKeys, t0, t1);
        });
        blocks += Memory::GetThreadAllocationCount() - before;
        reference.Measure([&] {
            // The first key later than q, less one, is the key at or before it: a query between
            // keys 4 and 5 finds 5 and gives 4.
            for (float q : queries)
                checksum += std::upper_bound(times.begin(), times.end(), q) - times.begin() - 1;
        });
    }
    benchmark::DoNotOptimize(checksum);
    // Both sides do one lookup per query and iteration, so one divisor serves both times.
    const double lookups = double(state.iterations()) * double(queries.size());
    state.counters["findkey_ns"] = 1e9 * compressed.wall / lookups;
    state.counters["upper_bound_ns"] = 1e9 * reference.wall / lookups;
    state.counters["findkey_vs_upper_bound"] = compressed.wall / reference.wall;
    state.counters["findkey_vs_upper_bound_cpu"] = compressed.cpu / reference.cpu;
    state.counters["heap_blocks"] = double(blocks);
}
BENCHMARK(BM_TimeStreamFindKeyVsUpperBound)->Unit(benchmark::kMicrosecond);

// A transform track of `keys` keys 1/30 s apart: blocks of 100 linear keys,
// rotation deltas of 6 bits and translation deltas of 8 over range 0.01.
std::vector<uint8_t> TransformStream(int32_t keys) {
    bitwriter::DeltaHeader h;
    h.keys = uint32_t(keys);
    // Seven entries, one for each component that the bits table below lists: four of rotation,
    // then three of translation.
    h.widths.assign(7, 3);
    h.rangeIndex = 0;
    // 7 bits count up to 127, enough for the blocks of 100 keys.
    h.countBits = 7;
    h.mode = 1;
    BitWriter w = bitwriter::DeltaStart(h);
    Codes codes;
    // These widths come to 4 * 6 + 3 * 8 = 48 bits, so a key costs 6 bytes. The same table goes to
    // DeltaBlock and drives the loop that writes the codes, so the two cannot disagree about a
    // width.
    const std::vector<uint32_t> bits{6, 6, 6, 6, 8, 8, 8};
    for (int32_t done = 0; done < keys; done += 100) {
        const int32_t n = std::min(100, keys - done);
        bitwriter::DeltaBlock(w, h, false, bits, uint32_t(n));
        // Codes are written key by key, with all seven components of a key together, directly
        // behind the start of their block.
        for (int32_t i = 0; i < n; ++i)
            for (uint32_t b : bits)
                w.Put(codes.Next(b), int32_t(b));
    }
    return w.Bytes(4);
}

// Goal: the compressed track forward at most 2x of the keyframed one.
void BM_CompressedTransformForwardVsKeyframed(benchmark::State& state) {
    Environment();
    constexpr int32_t kKeys = 1000;
    // Both streams are made for the same number of keys and stay alive while the track that was
    // given their pointers is in use.
    const std::vector<uint8_t> values = TransformStream(kKeys), times = bitwriter::ThirtiethsTimes(kKeys);
    CompressedTransformKeys compressed;
    compressed.AttachStreams(values.data(), int32_t(values.size()), times.data(), int32_t(times.size()));
    std::vector<float> keyTimes(kKeys);
    compressed.mTimeStream.DecodeAllTimes(kKeys, keyTimes.data());
    // Filled by evaluating the compressed track at its own decoded key times, so both tracks carry
    // the same keys and the comparison is about evaluation alone.
    KeyframedValue<Transform> keyed;
    for (int32_t k = 0; k < kKeys; ++k) {
        AnimatedValueResult<Transform> r;
        const float one = 1.0f;
        compressed.ComputeValue(&r, nullptr, keyTimes[size_t(k)], &one);
        KeyframedValue<Transform>::Sample s;
        s.mTime = keyTimes[size_t(k)];
        s.mValue = r.mValue;
        s.mTangentMode = eTangentKnot;
        keyed.mSamples.PushBack(s);
    }
    // Needed once all samples are in, before the first timed evaluation.
    keyed.RecomputeKeys();
    std::vector<float> frames;
    // Frames lie half a key step after multiples of 1/30 s, so they fall between keys and need
    // interpolation. They ascend, which is the forward play being measured; each pass starts over
    // at the first frame and so includes one jump back.
    for (int32_t k = 0; k < kKeys; ++k)
        frames.push_back((float(k) + 0.5f) / 30.0f);
    benchclock::Timing packed, reference;
    uint64_t blocks = 0;
    float sink = 0.0f;
    const float one = 1.0f;
    for (auto _ : state) {
        const uint64_t before = Memory::GetThreadAllocationCount();
        packed.Measure([&] {
            for (float t : frames) {
                AnimatedValueResult<Transform> r;
                compressed.ComputeValue(&r, nullptr, t, &one);
                // One component is enough to keep the result in use; the evaluation is asked for
                // the whole transform either way.
                sink += r.mValue.mTrans.x;
            }
        });
        blocks += Memory::GetThreadAllocationCount() - before;
        reference.Measure([&] {
            for (float t : frames) {
                AnimatedValueResult<Transform> r;
                keyed.ComputeValue(&r, nullptr, t, &one);
                sink += r.mValue.mTrans.x;
            }
        });
    }
    benchmark::DoNotOptimize(sink);
    const double evaluations = double(state.iterations()) * double(frames.size());
    state.counters["compressed_ns"] = 1e9 * packed.wall / evaluations;
    state.counters["keyframed_ns"] = 1e9 * reference.wall / evaluations;
    state.counters["compressed_vs_keyframed"] = packed.wall / reference.wall;
    state.counters["compressed_vs_keyframed_cpu"] = packed.cpu / reference.cpu;
    state.counters["heap_blocks"] = double(blocks);
}
BENCHMARK(BM_CompressedTransformForwardVsKeyframed)->Unit(benchmark::kMicrosecond);

// The product of bones and keys must be a multiple of 4, because PoseBlock writes values in groups
// of four and has no step for a remainder. 96 * 10 = 960 makes 240 groups for translation and 240
// for rotation.
constexpr int32_t kPoseBones = 96;
// At least 2, since the key times divide by kPoseKeys - 1.
constexpr int32_t kPoseKeys = 10;

// Shared by the pose block and the skeleton, whose bones must carry the same names to belong
// together.
std::string JointName(int32_t i) { return "joint" + std::to_string(i); }

// A newer-class pose block: every bone keyed in translation and rotation at
// kPoseKeys times over 1 s. Value chunks come in the order the events first
// need them.
std::vector<uint8_t> PoseBlock() {
    using posestreams::NewerBlock;
    NewerBlock block;
    for (float& r : block.absTrans.range)
        r = 2.0f;
    // Pointers into these strings are handed to the block below. All names are added before the
    // first pointer is taken, as a later push_back could reallocate the vector and leave earlier
    // pointers dangling. The vector is static, so it is cleared first for the next call, and two
    // calls must not overlap.
    static std::vector<std::string> names;
    names.clear();
    for (int32_t b = 0; b < kPoseBones; ++b)
        names.push_back(JointName(b));
    for (const std::string& n : names)
        block.bones.push_back(n.c_str());
    Codes codes;
    // Index 0 gathers translations and index 1 rotations, so a group never mixes the two kinds.
    std::vector<posestreams::Codes> pending[2];
    for (int32_t k = 0; k < kPoseKeys; ++k) {
        // Ten keys are spaced by 1/9: 0, 0.111, 0.222 and so on, with the last exactly at 1.
        const float time = float(k) / float(kPoseKeys - 1);
        // At each key time all translations come first, then all rotations, so the events stay
        // ordered by time.
        for (int32_t rotation = 0; rotation < 2; ++rotation) {
            for (int32_t b = 0; b < kPoseBones; ++b) {
                block.events.push_back(NewerBlock::Event(time, b, rotation != 0, false));
                posestreams::Codes c;
                if (rotation) {
                    // Codes are kept near the middle: this one runs from 491520 to 557055, around
                    // 2^19. The two below vary around 2^21 in the same way. Each window is 1/16 as
                    // wide as the 20 or 22 bits the translation codes use. Adding before
                    // subtracting keeps the unsigned value from wrapping below 0.
                    c.r[0] = (1u << 19) + codes.Next(16) - (1u << 15);
                    c.r[1] = (1u << 21) + codes.Next(18) - (1u << 17);
                    c.r[2] = (1u << 21) + codes.Next(18) - (1u << 17);
                } else {
                    c.t[0] = codes.Next(20);
                    c.t[1] = codes.Next(22);
                    c.t[2] = codes.Next(22);
                }
                pending[rotation].push_back(c);
                // With 96 bones a kind fills 24 groups at each key time, so pending is empty again
                // before the next kind begins.
                if (pending[rotation].size() == 4) {
                    block.Absolute(pending[rotation], rotation != 0);
                    pending[rotation].clear();
                }
            }
        }
    }
    return block.Build();
}

// Builds one long chain: joint 0 has the parent -1, and each later joint hangs on the one before
// it. Parents therefore always stand before their children.
std::unique_ptr<Skeleton> PoseSkeleton() {
    auto s = std::make_unique<Skeleton>();
    for (int32_t i = 0; i < kPoseBones; ++i) {
        Skeleton::Entry e;
        e.mJointName = Symbol(JointName(i).c_str());
        e.mParentIndex = i - 1;
        s->mEntries.PushBack(e);
    }
    // After the last entry, since it works on the whole skeleton.
    s->ComputeRestData();
    return s;
}

// Goal: the compressed pose at most 2x of the keyframed pose.
void BM_CompressedPoseVsSkeletonPoseValue(benchmark::State& state) {
    Environment();
    auto skeleton = PoseSkeleton();
    const std::vector<uint8_t> bytes = PoseBlock();
    CompressedSkeletonPoseKeys2 compressed;
    compressed.SetData(bytes.data(), uint32_t(bytes.size()));
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->Play();
    PoseMemory memory;
    SkeletonPoseResult result;
    // The result is allocated once for all 96 bones and reused by both poses, so the timed passes
    // do not pay for its memory.
    result.Allocate(memory, skeleton.get(), kPoseBones, false);
    // The keyframed pose: the compressed pose's values at its key times.
    SkeletonPoseValue keyed;
    keyed.SetType(8);
    // Bones are added in skeleton order, and the values of each key below are pushed in that order
    // too. An index must mean the same bone in both.
    for (int32_t b = 0; b < kPoseBones; ++b)
        keyed.mBones.PushBack({skeleton->mEntries[b].mJointName, 0});
    for (int32_t k = 0; k < kPoseKeys; ++k) {
        // Key times are put on a grid of 65535 steps: key 1 lies at 7282 / 65535 = 0.111116
        // instead of 1/9. The compressed pose is evaluated and the new key stored at this same
        // rounded time.
        const float time = float(std::lround(float(k) / float(kPoseKeys - 1) * 65535.0f)) / 65535.0f;
        // The buffer is reused, so each evaluation starts from a reset result rather than from the
        // pose before it.
        result.Reset(false);
        compressed.ComputeValue(&result, controller.get(), time, GetFullWeightTable());
        // Declared inside the loop, so the arrays start empty and end with exactly one value and
        // one tangent per bone.
        SkeletonPoseValue::Sample key;
        key.mTime = time;
        for (int32_t b = 0; b < kPoseBones; ++b) {
            key.mValues.PushBack(SkeletonPoseResult::GetBone(result.mpTransforms, b));
            key.mTangents.PushBack(eTangentKnot);
        }
        keyed.mSamples.PushBack(key);
    }
    // Follows the last sample, as it works on the finished list.
    keyed.RecomputeSampleRecips();
    std::vector<float> frames;
    // 31 frames from 0 to 1 inclusive, so the first and the last key time are both visited.
    for (int32_t f = 0; f <= 30; ++f)
        frames.push_back(float(f) / 30.0f);
    benchclock::Timing packed, reference;
    uint64_t blocks = 0;
    float sink = 0.0f;
    for (auto _ : state) {
        const uint64_t before = Memory::GetThreadAllocationCount();
        packed.Measure([&] {
            for (float t : frames) {
                // Reset is timed on both sides. This equal cost is part of both times and draws
                // the ratio a little towards 1.
                result.Reset(false);
                compressed.ComputeValue(&result, controller.get(), t, GetFullWeightTable());
                sink += result.mpTransforms[3];
            }
        });
        blocks += Memory::GetThreadAllocationCount() - before;
        reference.Measure([&] {
            for (float t : frames) {
                result.Reset(false);
                keyed.ComputeValue(&result, controller.get(), t, GetFullWeightTable());
                sink += result.mpTransforms[3];
            }
        });
    }
    benchmark::DoNotOptimize(sink);
    const double evaluations = double(state.iterations()) * double(frames.size());
    state.counters["compressed_us"] = 1e6 * packed.wall / evaluations;
    state.counters["keyframed_us"] = 1e6 * reference.wall / evaluations;
    state.counters["compressed_vs_keyframed"] = packed.wall / reference.wall;
    state.counters["compressed_vs_keyframed_cpu"] = packed.cpu / reference.cpu;
    state.counters["heap_blocks"] = double(blocks);
    // The reference must be given up before the sweep, which is for controllers without one.
    controller = nullptr;
    PlaybackController::DeleteUnreferenced();
}
BENCHMARK(BM_CompressedPoseVsSkeletonPoseValue)->Unit(benchmark::kMicrosecond);

// An animation file: 60 transform tracks of 100 keys, the 96-bone pose and
// four float tracks.
std::vector<uint8_t> AnimationFile() {
    // One pair of streams serves all 60 tracks, so the tracks differ in their names but not in
    // their keys.
    const std::vector<uint8_t> values = TransformStream(100), times = bitwriter::ThirtiethsTimes(100);
    const std::vector<uint8_t> pose = PoseBlock();
    Animation animation;
    animation.mName = Symbol("bench.anm");
    // 100 keys 1/30 s apart span 99 / 30 = 3.3 s.
    animation.mLength = 3.3f;
    for (int32_t i = 0; i < 60; ++i) {
        auto* track = new CompressedTransformKeys();
        track->AttachStreams(values.data(), int32_t(values.size()), times.data(), int32_t(times.size()));
        track->mName = Symbol(JointName(i).c_str());
        track->SetType(3);
        // AddValue takes the address of a base pointer, so the typed pointer is first copied into
        // one.
        AnimationValueInterfaceBase* v = track;
        animation.AddValue(&v);
    }
    auto* keys = new CompressedSkeletonPoseKeys2();
    keys->SetData(pose.data(), uint32_t(pose.size()));
    AnimationValueInterfaceBase* v = keys;
    animation.AddValue(&v);
    for (int32_t i = 0; i < 4; ++i) {
        auto* glow = new CompressedKeys<float>();
        // Three keys: the value rises from 0 to 1 in the first second and falls to 0.5 in the
        // next. SetKeys is told the count 3, so the values, times and modes must each have that
        // many entries.
        const float vals[3] = {0.0f, 1.0f, 0.5f}, at[3] = {0.0f, 1.0f, 2.0f};
        const uint8_t modes[3] = {1, 1, 1};
        glow->SetKeys(vals, at, modes, 3);
        glow->mName = Symbol(("glow" + std::to_string(i)).c_str());
        v = glow;
        animation.AddValue(&v);
    }
    // Static, so it outlives the stream that is given its address.
    static QVAllocator_Default sHeap;
    Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol("bench-out.anm"), 0x1000, &sHeap);
    MetaStream writer;
    bool compress = false;
    writer.Attach(out, MetaStream::eMode_Write, &compress);
    Meta::PerformOperation(&animation, GetMetaClassDescription<Animation>(), nullptr, MetaOperation_Serialize,
                           &writer);
    // Closed before the size is asked for, so that the writer has finished with the stream.
    writer.Close();
    std::vector<uint8_t> bytes(size_t(out->GetSize()));
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(bytes.size());
    out->Read(op);
    // Shrinks the buffer to what was really read, should the read stop short.
    bytes.resize(op.mDone);
    return bytes;
}

// Goal: the load at most 8x of the raw read, in three heap blocks more.
void BM_AnimationLoadVsRawRead(benchmark::State& state) {
    Environment();
    std::vector<uint8_t> file = AnimationFile();
    // As long as the whole file, and allocated before the timing, so the raw side measures reading
    // and not this buffer.
    std::vector<uint8_t> raw(file.size());
    Animation animation;
    // Makes a fresh stream over the same bytes on each call. The stream points into file, which
    // must therefore not be resized while any such stream is open.
    auto attach = [&](MetaStream& stream) {
        Ptr<DataStream> source =
            DataStreamFactory::CreateMemoryBufferStream(Symbol("bench.anm"), file.data(), file.size());
        bool compress = false;
        return stream.Attach(source, MetaStream::eMode_Read, &compress);
    };
    // A first load outside the count: whatever the engine makes once.
    {
        MetaStream stream;
        attach(stream);
        Meta::PerformOperation(&animation, GetMetaClassDescription<Animation>(), nullptr,
                               MetaOperation_Serialize, &stream);
        stream.Close();
        // The same animation receives each load, so it is emptied before the next one.
        animation.Clear();
    }
    benchclock::Timing load, reference;
    uint64_t loadBlocks = 0, rawBlocks = 0;
    int32_t values = 0;
    for (auto _ : state) {
        uint64_t before = Memory::GetThreadAllocationCount();
        load.Measure([&] {
            MetaStream stream;
            attach(stream);
            Meta::PerformOperation(&animation, GetMetaClassDescription<Animation>(), nullptr,
                                   MetaOperation_Serialize, &stream);
            stream.Close();
        });
        loadBlocks += Memory::GetThreadAllocationCount() - before;
        // Read before Clear, which comes next and would take the values away. Both stand outside
        // Measure, so releasing the old values is not part of the load time.
        values = animation.GetValueCount();
        animation.Clear();
        // Taken anew after Clear, so that the raw count starts from its own baseline.
        before = Memory::GetThreadAllocationCount();
        reference.Measure([&] {
            // Creating, attaching and closing the stream happens on both sides, so the difference
            // comes from building the animation.
            MetaStream stream;
            attach(stream);
            stream.serialize_bytes(raw.data(), uint32_t(stream.GetSize()));
            stream.Close();
        });
        rawBlocks += Memory::GetThreadAllocationCount() - before;
    }
    benchmark::DoNotOptimize(raw.data());
    const double passes = double(state.iterations());
    state.counters["file_bytes"] = double(file.size());
    state.counters["values"] = double(values);
    state.counters["load_us"] = 1e6 * load.wall / passes;
    state.counters["raw_us"] = 1e6 * reference.wall / passes;
    state.counters["load_vs_raw"] = load.wall / reference.wall;
    state.counters["load_vs_raw_cpu"] = load.cpu / reference.cpu;
    // Subtracting the raw side removes the blocks that both sides take for their streams. The
    // counts are unsigned, so this relies on the load taking at least as many blocks as the raw
    // read.
    state.counters["load_heap_blocks"] = double(loadBlocks - rawBlocks) / passes;
}
BENCHMARK(BM_AnimationLoadVsRawRead)->Unit(benchmark::kMicrosecond);

// Goal: Lerp of 10,000 vertices at most 1.1x of the scalar loop.
void BM_VertexLerpVsScalarLoop(benchmark::State& state) {
    Environment();
    constexpr int32_t kVerts = 10000;
    Ptr<K7VertexSampleDataBase> a(new K7VertexSampleDataBase()), b(new K7VertexSampleDataBase());
    // Sizes come first, as the loop below writes straight through the sample pointers: three
    // floats per vertex, 30,000 in all.
    a->Resize(kVerts);
    b->Resize(kVerts);
    std::vector<float> x(size_t(kVerts) * 3), y(size_t(kVerts) * 3);
    for (int32_t i = 0; i < kVerts * 3; ++i) {
        // The chained assignment gives the sample and the plain vector the same start value, so
        // both blends work on equal data.
        x[size_t(i)] = a->GetSample(0)[i] = float(i % 97) * 0.1f;
        y[size_t(i)] = b->GetSample(0)[i] = float(i % 89) * -0.1f;
    }
    benchclock::Timing samples, reference;
    uint64_t blocks = 0;
    float t = 0.25f;
    for (auto _ : state) {
        const uint64_t before = Memory::GetThreadAllocationCount();
        samples.Measure([&] {
            // Eight blends in place, each starting from the result of the one before.
            for (int32_t rep = 0; rep < 8; ++rep)
                a->Lerp(*b, t);
        });
        blocks += Memory::GetThreadAllocationCount() - before;
        benchmark::DoNotOptimize(a->GetSample(0)[7]);
        reference.Measure([&] {
            for (int32_t rep = 0; rep < 8; ++rep) {
                // The qualifiers promise that the arrays do not overlap, which lets the compiler
                // vectorise the loop. x and y are separate vectors, so the promise holds.
                float* __restrict out = x.data();
                const float* __restrict in = y.data();
                const size_t n = x.size();
                for (size_t i = 0; i < n; ++i)
                    out[i] += (in[i] - out[i]) * t;
                // Forces the results out to memory after each repetition, so the eight passes
                // cannot be merged into one.
                benchmark::ClobberMemory();
            }
        });
        benchmark::DoNotOptimize(x[7]);
        // Flipped after both sides have run, so they always share one t. A blend scales the gap
        // between the arrays by 1 - t: eight at 0.25 leave about 0.10 of it, and eight at -0.25
        // widen it by about 5.96. Two iterations thus keep about 0.60 of the gap, where a constant
        // 0.25 would keep 0.01.
        t = t == 0.25f ? -0.25f : 0.25f;
    }
    // Eight blends per iteration, so the two times below are for one blend of all 10,000 vertices.
    const double passes = double(state.iterations()) * 8.0;
    state.counters["lerp_us"] = 1e6 * samples.wall / passes;
    state.counters["scalar_us"] = 1e6 * reference.wall / passes;
    state.counters["lerp_vs_scalar"] = samples.wall / reference.wall;
    state.counters["lerp_vs_scalar_cpu"] = samples.cpu / reference.cpu;
    state.counters["heap_blocks"] = double(blocks);
}
BENCHMARK(BM_VertexLerpVsScalarLoop)->Unit(benchmark::kMicrosecond);

}  // namespace compressed_bench
