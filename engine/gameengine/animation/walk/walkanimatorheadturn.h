// BGM_HeadTurn_Value: the value that turns an agent's "Neck" bone toward
// where it walks in traditional freewalk. Its angle and weight come from the
// walk animator each evaluation; it plays inside the animator's head-turn
// animation under the head-turn controller and is never stored (its
// serialize operation reads and writes nothing).
#pragma once

#include <cstdint>

#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/meta/system/animated/animationvalueinterface.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/base/metatypename.h"

class Skeleton;
class SkeletonInstance;
class WalkAnimator;

class BGM_HeadTurn_Value final : public AnimatedValueInterface<Transform> {
public:
    // Output reports of the compute operation (the pose's coverage).
    BGM_HeadTurn_Value() = default;
    BGM_HeadTurn_Value(const BGM_HeadTurn_Value&) = default;
    ~BGM_HeadTurn_Value() override = default;

    AnimationValueInterfaceBase* Clone() const override { return new BGM_HeadTurn_Value(*this); }
    // Transform for type code 3, otherwise the whole-skeleton pose.
    MetaClassDescription* GetValueClass() const override;
    // Writes the neck's yaw into the SkeletonPoseResult at `result`;
    // `weights` are the caller's per-bone contributions. The result's
    // coverage is partial when the neck got a weight of at least 1e-6, else
    // none.
    void ComputeValue(void* result, PlaybackController* controller, float time,
                      const float* weights) override;
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }

    // The neck's entry index in the skeleton, recomputed when the skeleton's
    // serial changed; -1 without the entry.
    int32_t GetNeckIndex(const Skeleton* skeleton);

    WalkAnimator* mpWalkAnimator = nullptr;  // not owned
    Symbol mNodeName{"Neck"};
    int32_t mCachedSkeletonSerial = 0;
    int32_t mCachedNodeIndex = -1;
    SkeletonInstance* mpSkeletonInstance = nullptr;  // not owned
};

QV_META_TYPE_NAME(BGM_HeadTurn_Value, "class BGM_HeadTurn_Value");
QV_META_DECLARE_TYPE(BGM_HeadTurn_Value);
