// Skeleton poses against plain references of the same arithmetic: the pose
// mixer over 3 layers of 128 bones against a scalar array-of-structs blend;
// a 100-joint skeleton instance's full update against a loop computing the
// same globals and skin matrices; a compound of 100 per-bone tracks against
// the tracks evaluated directly. Each pair alternates within one iteration;
// the counters give the ratios on the wall clock and on the thread's CPU
// time ("_cpu", steadier on a loaded machine) and the heap blocks taken
// after the first pass (0).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "animation/animationbench.h"
#include "benchclock.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/skeleton/posemixer.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/script/base/scripthooks.h"

namespace skeleton_bench {

// Passes per timed measurement: the clock reads cost about as much as a
// pass, so each measurement runs several.
constexpr int32_t kReps = 16;

using animationbench::Environment;

// Builds a unit quaternion from the half angle: the cosine goes into w, the sine into the slot
// that axis picks counting from x. Axis must be 0 (x), 1 (y) or 2 (z), and the angle is in
// radians. An angle of 0 gives the identity (0, 0, 0, 1).
Quaternion Turn(float angle, int axis) {
    Quaternion q(0, 0, 0, std::cos(angle / 2));
    (&q.x)[axis] = std::sin(angle / 2);
    return q;
}

// A single chain without branches: joint i hangs from joint i - 1 and the root's parent is -1.
// Parents therefore come before their children, which the plain loop of the instance bench relies
// on when it reads globals[i - 1].
std::unique_ptr<Skeleton> Chain(int32_t n) {
    auto s = std::make_unique<Skeleton>();
    for (int32_t i = 0; i < n; ++i) {
        Skeleton::Entry e;
        e.mJointName = Symbol(("joint" + std::to_string(i)).c_str());
        e.mParentIndex = i - 1;
        e.mLocalPos = Vector3(0, i == 0 ? 0.0f : 0.5f, 0);
        // The rest turns grow along the chain and cycle through the axes, so joint 5 turns 0.05
        // radians about z.
        e.mLocalQuat = Turn(0.01f * float(i), i % 3);
        s->mEntries.PushBack(e);
    }
    // Needs the complete list of entries. The loop above leaves mRestXform alone, yet the plain
    // skinning loop inverts it later.
    s->ComputeRestData();
    return s;
}

// A whole pose that writes a precomputed pose and weights.
class Precomputed final : public AnimationValueInterfaceBase {
public:
    // Seven floats per bone, four of rotation and three of translation, stored in groups of four
    // bones. The count has to be a multiple of four for the last group to fit: 128 bones make 32
    // groups and 896 floats.
    Precomputed(int32_t bones, float weight, float seed)
        : mPose(size_t(bones) * 7), mWeights(size_t(bones), weight) {
        for (int32_t b = 0; b < bones; ++b) {
            const Quaternion q = Turn(seed + 0.01f * float(b), b % 3);
            TransformSoA4::Set(mPose.data(), b, Transform(q, Vector3(seed, float(b), 0)));
        }
        // The benches allocate these values with new and never delete them; the holder that takes
        // them through AddValue does.
        mFlags = eAnimValue_OwnedByHolder;
    }
    MetaClassDescription* GetValueClass() const override { return GetMetaClassDescription<SkeletonPose>(); }
    // Ignores the controller, the time and the incoming weights, so its cost is two copies and the
    // mixer's own work dominates. The result's buffers must have room for at least the bones given
    // to the constructor.
    void ComputeValue(void* out, PlaybackController*, float, const float*) override {
        auto* r = static_cast<SkeletonPoseResult*>(out);
        std::memcpy(r->mpTransforms, mPose.data(), mPose.size() * sizeof(float));
        std::memcpy(r->mpContributions, mWeights.data(), mWeights.size() * sizeof(float));
        // The first weight can speak for every bone because the constructor fills them all alike:
        // 0.5 gives 2 and 1.0 gives 1.
        r->mCoverage = mWeights[0] >= 1.0f ? 1 : 2;
    }
    std::vector<float> mPose;
    std::vector<float> mWeights;
};

// The reference: the same layers as arrays of structs, blended bone by bone.
struct PlainBone {
    Transform mXform;
    float mWeight;
};

// Starts from the last layer and blends the others over it down to layer 0, each by its own
// weight. With weights 0.5, 0.5, 1 and x positions 0, 0.1, 0.2, x goes 0.2, 0.15, 0.075, so layer
// 0 has half the say. Needs at least one layer, and each layer needs as many bones as out.
void BlendPlain(const std::vector<std::vector<PlainBone>>& layers, std::vector<PlainBone>& out) {
    const size_t bones = out.size();
    const size_t n = layers.size();
    for (size_t b = 0; b < bones; ++b) {
        // One record per layer: the layer is the record weighed by itself.
        Transform cur = layers[n - 1][b].mXform;
        const float w0 = layers[n - 1][b].mWeight;
        // Comes to 1 for a weight of 1e-6 or more; the floor only keeps a zero weight from
        // dividing by zero.
        const float s0 = w0 / std::max(w0, 1e-6f);
        cur.mTrans = cur.mTrans * s0;
        cur.mRot = cur.mRot * s0;
        float highest = w0;
        // The test runs before the decrement, so the unsigned k visits n - 2 down to 0 without
        // wrapping, and a single layer skips the loop.
        for (size_t k = n - 1; k-- > 0;) {
            const PlainBone& l = layers[k][b];
            const float s = l.mWeight / std::max(l.mWeight, 1e-6f);
            const Vector3 lt = l.mXform.mTrans * s;
            const Quaternion lq = l.mXform.mRot * s;
            const float f = l.mWeight;
            cur.mTrans = cur.mTrans + (lt - cur.mTrans) * f;
            // q and -q are the same rotation. Flipping to the side of lq blends along the shorter
            // arc and keeps opposite signs from cancelling out.
            Quaternion q = Dot(cur.mRot, lq) < 0 ? -cur.mRot : cur.mRot;
            q = q + (lq - q) * f;
            // A straight blend of two unit quaternions comes out shorter than one, so it is scaled
            // back to unit length; the floor avoids dividing by zero.
            cur.mRot = q * (1.0f / std::sqrt(std::max(q.LengthSquared(), 1e-6f)));
            highest = std::max(highest, l.mWeight);
        }
        // The bone's weight is the largest of its layers' weights, not their sum: 0.5, 0.5 and 1
        // give 1.
        out[b] = {cur, highest};
    }
}

// Goal: the pose mixer at most 0.6x of the scalar array-of-structs blend.
void BM_PoseMixerVsScalarStructs(benchmark::State& state) {
    Environment();
    constexpr int32_t kBones = 128;
    auto skeleton = Chain(kBones);
    std::vector<Ptr<PlaybackController>> held;
    SkeletonPoseMixer mixer;
    std::vector<std::vector<PlainBone>> plainLayers;
    const float weights[3] = {0.5f, 0.5f, 1.0f};
    for (int32_t layer = 0; layer < 3; ++layer) {
        held.emplace_back(new PlaybackController());
        PlaybackController* c = held.back().get();
        // Priorities 3, 2, 1 put layer 0 on top, matching BlendPlain, which blends layer 0 last.
        c->SetPriority(3 - layer);
        c->Play();
        auto* value = new Precomputed(kBones, weights[layer], 0.1f * float(layer));
        std::vector<PlainBone> plain(kBones);
        // The plain copy is read back from the packed pose, so both sides blend the same numbers.
        // It is taken before AddValue hands the value over.
        for (int32_t b = 0; b < kBones; ++b)
            plain[b] = {SkeletonPoseResult::GetBone(value->mPose.data(), b), weights[layer]};
        plainLayers.push_back(std::move(plain));
        // AddValue wants the address of a base pointer, and a Precomputed** does not convert to
        // one.
        AnimationValueInterfaceBase* handed = value;
        mixer.AddValue(c, &handed, HandleBase(), nullptr, 0);
    }
    // Steps the controllers once, outside the timed loop, so every pass mixes the same state.
    PlaybackController::UpdateAll(0.016f, 0.016f);
    std::vector<PlainBone> plainOut(kBones);
    // The caller's result buffer is made once; each pass starts it afresh.
    PoseMemory resultMemory;
    SkeletonPoseResult result;
    result.Allocate(resultMemory, skeleton.get(), kBones, false);
    auto mix = [&] {
        // Without this a pass would start from the pose and weights the previous one left.
        result.Reset(false);
        mixer.ComputeValue(&result, nullptr, 0.0f, GetFullWeightTable());
        benchmark::DoNotOptimize(result.mpTransforms[5]);
    };
    // An untimed first pass, so that whatever the mixer sets up once stays out of the block count.
    mix();
    benchclock::Timing mixed, reference;
    uint64_t blocks = 0;
    for (auto _ : state) {
        const uint64_t before = Memory::GetThreadAllocationCount();
        mixed.Measure([&] {
            for (int32_t rep = 0; rep < kReps; ++rep)
                mix();
        });
        // Read before the reference runs, so only the mixer's side is counted.
        blocks += Memory::GetThreadAllocationCount() - before;
        reference.Measure([&] {
            for (int32_t rep = 0; rep < kReps; ++rep)
                BlendPlain(plainLayers, plainOut);
        });
        benchmark::DoNotOptimize(plainOut[5].mXform.mRot.x);
    }
    // Divided by iterations times kReps to give the cost of one pass. The ratios need no such
    // division, since both sides run equally often.
    state.counters["mixer_us"] = 1e6 * mixed.wall / double(state.iterations() * kReps);
    state.counters["structs_us"] = 1e6 * reference.wall / double(state.iterations() * kReps);
    state.counters["mixer_vs_structs"] = mixed.wall / reference.wall;
    state.counters["mixer_vs_structs_cpu"] = mixed.cpu / reference.cpu;
    // A total over the whole run, so even a single allocation shows.
    state.counters["heap_blocks"] = double(blocks);
}
// The library's own time column covers both sides and all their repetitions; the counters are the
// figures to compare.
BENCHMARK(BM_PoseMixerVsScalarStructs)->Unit(benchmark::kMicrosecond);

uint32_t gFrame = 1;
uint32_t CurrentFrame() { return gFrame; }

// Goal: a full update at most 4x of the plain loop.
void BM_InstanceUpdateVsPlainLoop(benchmark::State& state) {
    Environment();
    constexpr int32_t kJoints = 100;
    auto skeleton = Chain(kJoints);
    HandleBase handle;
    HandleObjectTable::CreateInfo(handle, Symbol("bench.skl"), skeleton.get(),
                                  GetMetaClassDescription<Skeleton>(), false);
    Node parent;
    // The node lives on the stack, so the bench holds one reference itself; others taking and
    // dropping theirs never bring the count to zero.
    parent.mRefCount = 1;
    SkeletonInstance* instance = SkeletonInstance::Create(skeleton.get(), nullptr, &parent, handle);
    ScriptHooks::SetFrameNumberSource(&CurrentFrame);
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->Play();
    auto* pose = new SkeletonPoseValue();
    pose->mFlags = eAnimValue_OwnedByHolder;
    pose->SetType(8);
    SkeletonPoseValue::Sample key;
    std::vector<Transform> locals(kJoints);
    // Names, values and tangents are pushed in step, so index i means the same joint in each list.
    // The turns differ from the rest pose in angle and axis, which keeps the skin matrices from
    // collapsing to the identity.
    for (int32_t i = 0; i < kJoints; ++i) {
        pose->mBones.PushBack({skeleton->mEntries[i].mJointName, 0});
        locals[i] = Transform(Turn(0.02f * float(i), (i + 1) % 3), skeleton->mEntries[i].mLocalPos);
        key.mValues.PushBack(locals[i]);
        key.mTangents.PushBack(eTangentKnot);
    }
    pose->mSamples.PushBack(key);
    pose->RecomputeSampleRecips();
    AnimationValueInterfaceBase* handed = pose;
    instance->AddValue(controller.get(), &handed, HandleBase());
    PlaybackController::UpdateAll(0.016f, 0.016f);
    auto update = [&] {
        // Each update runs under a new frame number, read through CurrentFrame.
        ++gFrame;
        instance->Update();
        benchmark::DoNotOptimize(instance->GetSkinMatrices()[kJoints - 1].m[3][0]);
    };
    update();
    std::vector<Transform> globals(kJoints);
    std::vector<Matrix4> skin(kJoints);
    // A global is the parent's global times the local, and the skin matrix is that global times
    // the inverse of the rest transform. A joint in its rest pose would give the identity. The
    // inverse is recomputed on every pass and is part of the reference's cost.
    auto plain = [&] {
        for (int32_t i = 0; i < kJoints; ++i) {
            const Transform& l = locals[i];
            globals[i] = i == 0 ? l : MultiplyTransforms(globals[i - 1], l);
            const Transform m =
                MultiplyTransforms(globals[i], InverseTransform(skeleton->mEntries[i].mRestXform));
            MatrixRotationTranslation(skin[i], m.mRot, m.mTrans);
        }
        benchmark::DoNotOptimize(skin[kJoints - 1].m[3][0]);
    };
    benchclock::Timing updated, reference;
    uint64_t blocks = 0;
    for (auto _ : state) {
        const uint64_t before = Memory::GetThreadAllocationCount();
        updated.Measure([&] {
            for (int32_t rep = 0; rep < kReps; ++rep)
                update();
        });
        blocks += Memory::GetThreadAllocationCount() - before;
        reference.Measure([&] {
            for (int32_t rep = 0; rep < kReps; ++rep)
                plain();
        });
    }
    // Deleted by hand while the parent node, the skeleton and the controller it uses still exist.
    delete instance;
    ScriptHooks::SetFrameNumberSource(nullptr);
    // The reference has to go first, or DeleteUnreferenced would still find the controller in use.
    controller = nullptr;
    PlaybackController::DeleteUnreferenced();
    state.counters["instance_us"] = 1e6 * updated.wall / double(state.iterations() * kReps);
    state.counters["loop_us"] = 1e6 * reference.wall / double(state.iterations() * kReps);
    state.counters["instance_vs_loop"] = updated.wall / reference.wall;
    state.counters["instance_vs_loop_cpu"] = updated.cpu / reference.cpu;
    state.counters["heap_blocks"] = double(blocks);
}
BENCHMARK(BM_InstanceUpdateVsPlainLoop)->Unit(benchmark::kMicrosecond);

// Goal: the compound at most 1.3x of the tracks evaluated directly.
void BM_CompoundVsDirectTracks(benchmark::State& state) {
    Environment();
    constexpr int32_t kBones = 100;
    auto skeleton = Chain(kBones);
    // Borrowed pointers for the direct pass; the tracks belong to the compound and must not be
    // used after it.
    std::vector<KeyframedValue<Transform>*> tracks;
    SkeletonPoseCompoundValue compound;
    for (int32_t b = 0; b < kBones; ++b) {
        auto* track = new KeyframedValue<Transform>();
        track->mName = skeleton->mEntries[b].mJointName;
        track->mFlags = eAnimValue_NotPrepared | eAnimValue_OwnedByHolder;
        for (int32_t k = 0; k < 8; ++k) {
            KeyframedValue<Transform>::Sample s;
            // Eight keys from 0 to 1.75 seconds.
            s.mTime = 0.25f * float(k);
            s.mValue = Transform(Turn(0.1f * float(k + b), b % 3), Vector3(float(k), 0, 0));
            s.mTangentMode = eTangentKnot;
            track->mSamples.PushBack(s);
        }
        track->RecomputeKeys();
        tracks.push_back(track);
        compound.AddEntry(track, 1.0f);
    }
    Ptr<PlaybackController> controller(new PlaybackController());
    float time = 0.0f;
    // Unlike in the mixer bench, the result buffer is made anew on each pass, so its cost is timed
    // too. The memory is declared before the result and so outlives it.
    auto viaCompound = [&] {
        PoseMemory memory;
        SkeletonPoseResult result;
        result.Allocate(memory, skeleton.get(), kBones);
        compound.ComputeValue(&result, controller.get(), time, GetFullWeightTable());
        benchmark::DoNotOptimize(result.mpTransforms[7]);
    };
    viaCompound();
    std::vector<float> pose(size_t(SkeletonPoseResult::RoundedBoneCount(kBones)) * 7);
    std::vector<float> trackWeights(static_cast<size_t>(kBones));
    // Evaluates the same tracks at the same time and packs them into the same four-bone layout,
    // leaving the compound's own overhead as the difference.
    auto direct = [&] {
        for (int32_t b = 0; b < kBones; ++b) {
            AnimatedValueResult<Transform> r;
            float c = 1.0f;
            tracks[size_t(b)]->ComputeValue(&r, controller.get(), time, &c);
            TransformSoA4::Set(pose.data(), b, r.mValue);
            // Translation and rotation report separate contributions; the bone keeps the larger.
            trackWeights[size_t(b)] = std::max(r.mContribution, r.mRotationContribution);
        }
        benchmark::DoNotOptimize(pose[7]);
    };
    benchclock::Timing compounded, reference;
    uint64_t blocks = 0;
    for (auto _ : state) {
        // Moves once per iteration, so both sides and all repetitions see the same time. It
        // restarts after passing 1.5 and peaks near 1.51, short of the last key at 1.75.
        time = time > 1.5f ? 0.0f : time + 0.01f;
        const uint64_t before = Memory::GetThreadAllocationCount();
        compounded.Measure([&] {
            for (int32_t rep = 0; rep < kReps; ++rep)
                viaCompound();
        });
        blocks += Memory::GetThreadAllocationCount() - before;
        reference.Measure([&] {
            for (int32_t rep = 0; rep < kReps; ++rep)
                direct();
        });
    }
    controller = nullptr;
    PlaybackController::DeleteUnreferenced();
    state.counters["compound_us"] = 1e6 * compounded.wall / double(state.iterations() * kReps);
    state.counters["direct_us"] = 1e6 * reference.wall / double(state.iterations() * kReps);
    state.counters["compound_vs_direct"] = compounded.wall / reference.wall;
    state.counters["compound_vs_direct_cpu"] = compounded.cpu / reference.cpu;
    state.counters["heap_blocks"] = double(blocks);
}
BENCHMARK(BM_CompoundVsDirectTracks)->Unit(benchmark::kMicrosecond);

}  // namespace skeleton_bench
