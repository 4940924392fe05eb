// The animation-constraints module: an agent whose properties inherit
// "module_animation_constraints.prop" gets AnimationConstraintParameters as
// object data, whose thirteen key callbacks copy the overall and per-feature
// IK weights, the four wrist offsets and the alternate spine-link flag into
// the agent's skeleton instance; the module's set-up binds the instance's
// particle IK skeleton and builds its constraints.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/scene/world/agents/agent.h"

class PropertySet;
class SkeletonInstance;

class AnimationConstraintParameters {
public:
    static constexpr const char* kModuleFile = "module_animation_constraints.prop";

    // The agent's keys, in registration order.
    static constexpr Symbol kUseAnimationConstraintsKey{uint64_t(0xF94277FC23945500ull)};
    static constexpr Symbol kUseSpineEchoKey{uint64_t(0x26A118E68EB2FB3Aull)};
    static constexpr Symbol kLockToAnimLeftWristKey{uint64_t(0xE11ABCF553DF802Aull)};
    static constexpr Symbol kLockToAnimLeftWristOffsetKey{uint64_t(0xC0F10FD9B573756Aull)};
    static constexpr Symbol kLockToAnimRightWristKey{uint64_t(0xAFF7798B5E524E57ull)};
    static constexpr Symbol kLockToAnimRightWristOffsetKey{uint64_t(0x71B00B195C4ED9B6ull)};
    static constexpr Symbol kLockToNodeLeftWristKey{uint64_t(0x04AB001762BEAF9Dull)};
    static constexpr Symbol kLockToNodeLeftWristOffsetKey{uint64_t(0x466B0104FE4C819Full)};
    static constexpr Symbol kLockToNodeRightWristKey{uint64_t(0xF50D0A3E2E487D27ull)};
    static constexpr Symbol kLockToNodeRightWristOffsetKey{uint64_t(0xD1969600431ED982ull)};
    static constexpr Symbol kUseLimitConstraintsKey{uint64_t(0xF6064D763ACB24E8ull)};
    static constexpr Symbol kUseBoneLengthConstraintsKey{uint64_t(0xD26D931E7D522A90ull)};
    static constexpr Symbol kAlternateSpineLinkKey{uint64_t(0x9ED8ADD249CA067Eull)};

    AnimationConstraintParameters() = default;
    // A copy keeps the agent but registers no callbacks of its own.
    AnimationConstraintParameters(const AnimationConstraintParameters& other) = default;
    AnimationConstraintParameters& operator=(const AnimationConstraintParameters&) = delete;
    ~AnimationConstraintParameters();

    // Binds the thirteen keys of the agent's property set to the setters and
    // calls them once with the current values.
    void SetAgent(Agent* agent);
    // Removes this object's callbacks from the agent's property set.
    void ClearAgent();

    // The setters: each writes the agent's skeleton instance's IK parameter
    // block (clamped to 0..1 where marked), nothing without an instance.
    void SetUseAnimationConstraints(const float& v);
    void SetUseSpineEcho(const float& v);
    void SetLockToAnimLeftWrist(const float& v);
    void SetLockToAnimLeftWristOffset(const Transform& v);
    void SetLockToAnimRightWrist(const float& v);
    void SetLockToAnimRightWristOffset(const Transform& v);
    void SetLockToNodeLeftWrist(const float& v);
    void SetLockToNodeLeftWristOffset(const Transform& v);
    void SetLockToNodeRightWrist(const float& v);
    void SetLockToNodeRightWristOffset(const Transform& v);
    void SetUseLimitConstraints(const float& v);
    void SetUseBoneLengthConstraints(const float& v);
    void SetAlternateSpineLink(const bool& v);

    float mUseAnimationConstraints = 0.0f;
    float mUseSpineEcho = 0.5f;
    float mLockToAnimLeftWrist = 1.0f;
    float mLockToAnimRightWrist = 1.0f;
    float mLockToNodeLeftWrist = 0.0f;
    float mLockToNodeRightWrist = 0.0f;
    Transform mLockToAnimLeftWristOffset;
    Transform mLockToAnimRightWristOffset;
    Transform mLockToNodeLeftWristOffset;
    Transform mLockToNodeRightWristOffset;
    float mUseLimitConstraints = 1.0f;
    float mUseBoneLengthConstraints = 1.0f;
    // Not stored.
    bool mAlternateSpineLink = true;
    Ptr<Agent> mpAgent;

private:
    SkeletonInstance* Instance() const;
};

// The module's phase-1 set-up (after the skeleton's): parameters for an
// agent inheriting the module file, then the instance's solver bound and
// its constraints built unless the instance has a solver already.
void SetupAnimationConstraintsModule(Agent* agent, const Handle<PropertySet>& moduleProps);

namespace AnimationConstraintsModule {
// The set-up routine in its registry slot.
void Install();
}  // namespace AnimationConstraintsModule

QV_META_TYPE_NAME(AnimationConstraintParameters, "class AnimationConstraintParameters");
QV_META_DECLARE_TYPE(AnimationConstraintParameters);
