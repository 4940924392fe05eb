// Shared pieces of the skeleton-pose tests: small skeletons, per-bone tracks,
// keyframed poses, controllers and pose buffers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/skeleton/skeletonpose.h"
#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/registration/metaregistration.h"

namespace posetest {

using PC = PlaybackController;

inline Skeleton::Entry Joint(const char* name, int32_t parent, Vector3 pos, int32_t mirror = -1) {
    Skeleton::Entry e;
    e.mJointName = Symbol(name);
    e.mParentIndex = parent;
    e.mLocalPos = pos;
    e.mMirrorBoneIndex = mirror;
    return e;
}

// root, spine, arm_l and arm_r naming each other as mirrors, and "lonely",
// whose mirror index is -1.
inline std::unique_ptr<Skeleton> MirroredBody() {
    auto s = std::make_unique<Skeleton>();
    s->mEntries.PushBack(Joint("root", -1, {0, 0, 0}));
    s->mEntries.PushBack(Joint("spine", 0, {0, 1, 0}));
    s->mEntries.PushBack(Joint("arm_l", 1, {0.5f, 0, 0}, 3));
    s->mEntries.PushBack(Joint("arm_r", 1, {-0.5f, 0, 0}, 2));
    s->mEntries.PushBack(Joint("lonely", 1, {0, 0, 1}));
    return s;
}

// A chain of n joints "j0" .. along +Y.
inline std::unique_ptr<Skeleton> Chain(int32_t n) {
    auto s = std::make_unique<Skeleton>();
    for (int32_t i = 0; i < n; ++i) {
        const std::string name = "j" + std::to_string(i);
        s->mEntries.PushBack(Joint(name.c_str(), i - 1, {0, i == 0 ? 0.0f : 1.0f, 0}));
    }
    return s;
}

// A per-bone Transform track with a constant value.
class Track final : public AnimatedValueInterface<Transform> {
public:
    Track(const char* bone, Transform value, bool additive = false, bool perBone = true) : mValue(value) {
        mName = Symbol(bone);
        mFlags = eAnimValue_OwnedByHolder | (additive ? eAnimValue_Additive : 0u) |
                 (perBone ? eAnimValue_NotPrepared : 0u);
        SetType(3);
    }
    void ComputeValue(void* out, PlaybackController*, float, const float* c) override {
        ++mCalls;
        AnimatedValueResultSet::SetScaled(static_cast<AnimatedValueResult<Transform>*>(out),
                                          (mFlags & eAnimValue_Additive) != 0, mValue, c ? *c : 1.0f);
    }
    Transform mValue;
    int mCalls = 0;
};

// One sample of a keyframed pose: (translation x, tangent mode) per bone.
inline SkeletonPoseValue::Sample Key(float time, std::initializer_list<std::pair<Transform, int32_t>> bones) {
    SkeletonPoseValue::Sample s;
    s.mTime = time;
    for (const auto& [t, mode] : bones) {
        s.mValues.PushBack(t);
        s.mTangents.PushBack(mode);
    }
    return s;
}

// A keyframed pose of the named bones (owned by its holder, type 8).
inline SkeletonPoseValue* Keyed(std::initializer_list<const char*> bones,
                                std::vector<SkeletonPoseValue::Sample> keys) {
    auto* v = new SkeletonPoseValue();
    v->mFlags = eAnimValue_OwnedByHolder;
    v->SetType(8);
    for (const char* b : bones)
        v->mBones.PushBack({Symbol(b), 0});
    for (auto& k : keys)
        v->mSamples.PushBack(k);
    v->RecomputeSampleRecips();
    return v;
}

inline Transform At(float x, Quaternion q = Quaternion()) { return Transform(q, Vector3(x, 0, 0)); }

// A turn of `angle` radians about z.
inline Quaternion TurnZ(float angle) { return Quaternion(0, 0, std::sin(angle / 2), std::cos(angle / 2)); }

inline bool Near(const Quaternion& a, const Quaternion& b, float tolerance = 1e-5f) {
    return std::fabs(Dot(a, b)) > 1.0f - tolerance;
}

struct LogLines {
    std::vector<std::string> lines;
    static void Write(const char*, const char* line, void* user) {
        static_cast<LogLines*>(user)->lines.emplace_back(line);
    }
};

class LogScope {
public:
    LogScope() { SetEngineLogSink(&mSink); }
    ~LogScope() { SetEngineLogSink(nullptr); }
    LogLines mLines;

private:
    EngineLogSink mSink{&LogLines::Write, &mLines};
};

// Controllers the test holds, playing at a contribution and priority.
class Controllers {
public:
    ~Controllers() { Clear(); }
    void Clear() {
        mHeld.clear();
        PC::DeleteUnreferenced();
    }
    PC* Playing(float contribution = 1.0f, int32_t priority = 0) {
        mHeld.emplace_back(new PC());
        PC* c = mHeld.back().get();
        c->SetLength(10.0f);
        c->SetContribution(contribution);
        c->SetPriority(priority);
        c->Play();
        return c;
    }

private:
    std::vector<Ptr<PC>> mHeld;
};

// A pose buffer over a skeleton for the length of a test.
struct Pose {
    explicit Pose(const Skeleton* skeleton) {
        EXPECT_TRUE(mResult.Allocate(mMemory, skeleton, skeleton->mEntries.GetSize()));
    }
    Transform Bone(int32_t i) const { return SkeletonPoseResult::GetBone(mResult.mpTransforms, i); }
    Transform Additive(int32_t i) const {
        return SkeletonPoseResult::GetBone(mResult.mpAdditiveTransforms, i);
    }
    float Weight(int32_t i) const { return mResult.mpContributions[i]; }
    PoseMemory mMemory;
    SkeletonPoseResult mResult;
};

inline void SetUpPoseTypes() {
    Meta::RegisterEngineTypes();
    AnimationMixers::Install();
    PC::DeleteUnreferenced();
}

}  // namespace posetest
