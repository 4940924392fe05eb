// Linked joint-angle constraints, the spine echo: a neck or spine joint
// records every frame how the head is bent or twisted against it and turns
// by that amount as it was a fixed delay ago, scaled by a strength. The
// history is a fixed ring of time-stamped samples; a camera cut re-bases it
// so that the echo does not replay motion from before the cut.
#pragma once

#include <cstdint>

#include "gameengine/animation/ik/animationconstraint.h"

// The engine frame and the frame of the last camera cut, as the linked
// constraints read them (the engine's frame counter and camera cut tracker
// unless a test puts its own).
struct IKFrameClock {
    uint32_t (*mFrame)();
    int32_t (*mLastCameraCut)();
};
// Test double's entry: the engine never calls this; tests put a frame counter and camera cut of their own.
void SetIKFrameClock(const IKFrameClock& clock);
// Back to the engine's.
// Test double's entry: the engine never calls this; tests put the engine's clock back.
void ResetIKFrameClock();
// Test double's entry: the engine never calls this; the echo benchmark reads the
// clock the constraints read.
const IKFrameClock& GetIKFrameClock();

// A ring of time-stamped samples, oldest first. A full ring drops its
// oldest sample before it takes a new one.
template <class T>
class IKEchoRing {
public:
    // A power of two: indices wrap by a mask.
    static constexpr uint64_t kCapacity = 128;

    struct Entry {
        uint64_t mTime = 0;
        T mValue{};
    };

    bool Empty() const { return mCount == 0; }
    uint64_t Count() const { return mCount; }
    // The i-th sample from the oldest.
    Entry& At(uint64_t i) { return mEntries[(mOldest + i) & (kCapacity - 1)]; }
    Entry& Newest() { return At(mCount - 1); }
    void Push(uint64_t time, const T& value) {
        if (mCount == kCapacity) PopOldest();
        mEntries[mNext] = Entry{time, value};
        mNext = (mNext + 1) & (kCapacity - 1);
        ++mCount;
    }
    void PopOldest() {
        if (!mCount) return;
        mOldest = (mOldest + 1) & (kCapacity - 1);
        --mCount;
    }

private:
    Entry mEntries[kCapacity];
    uint64_t mOldest = 0;
    uint64_t mNext = 0;
    uint64_t mCount = 0;
};

class LinkedJointAngleConstraint : public AnimationConstraint {
public:
    // mpNode is the linked joint.
    LinkedJointAngleConstraint(bool enabled, SkeletonInstance* instance, SklNodeData* node, SklNodeData* base,
                               SklNodeData* follower, SklNodeData* source);

    SklNodeData* mpBaseNode;
    SklNodeData* mpFollowerNode;
    SklNodeData* mpSourceNode;
    float mStrength = 0.0f;
    // Milliseconds.
    float mEchoDelay = 0.0f;
    // Milliseconds, stamped by the solver before the frame's applies.
    uint64_t mTimeStamp = 0;
    int32_t mLastFrame;

protected:
    // mWeight from the animation and spine-echo weights.
    void UpdateWeight();
    // True when a camera cut since the last re-basing asks for one now.
    bool CameraCutPending() const;
    // Writes the linked joint's rotation and keeps the follower's.
    void Commit(const Quaternion& rotation);
};

class LinkedBendJointAngleConstraint final : public LinkedJointAngleConstraint {
public:
    LinkedBendJointAngleConstraint(bool enabled, SkeletonInstance* instance, SklNodeData* node,
                                   SklNodeData* base, SklNodeData* follower, SklNodeData* source);
    void UpdateParameters() override;
    void Apply() override;

    Quaternion mSourceReferenceRelative;
    Quaternion mJointReferenceRelative;
    IKEchoRing<Quaternion> mHistory;
};

class LinkedTwistJointAngleConstraint final : public LinkedJointAngleConstraint {
public:
    LinkedTwistJointAngleConstraint(bool enabled, SkeletonInstance* instance, SklNodeData* node,
                                    SklNodeData* base, SklNodeData* follower, SklNodeData* source);
    void UpdateParameters() override;
    void Apply() override;

    Vector3 mJointTwistAxis;
    Vector3 mSourceTwistAxis;
    IKEchoRing<float> mHistory;
};
