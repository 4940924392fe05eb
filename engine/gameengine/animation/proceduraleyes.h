// ProceduralEyes ("eyes"): an animation whose three values turn towards the
// camera of the bottom scene, measured from a reference node of the playing
// agent's skeleton within fixed yaw and pitch limits. A stored "eyes" file
// carries nothing the engine reads (its serialize operation reads and writes
// nothing). Played in a chore it binds itself to the chore agent's agent and
// then hands its values over as any animation does. Main thread only.
#pragma once

#include <cstdint>

#include "gameengine/animation/animation.h"
#include "gameengine/core/quaternion.h"
#include "gameengine/core/weakpointer.h"
#include "gameengine/meta/animationvalueinterface.h"

class Agent;
class ProceduralEyes;

// One eye value: the owner's eye rotation at a weight that ramps with the
// chore's contribution (the first two) or a fixed weight (the third).
class Procedural_Eyes_Value final : public AnimatedValueInterface<Transform> {
public:
    Procedural_Eyes_Value() = default;
    Procedural_Eyes_Value(ProceduralEyes* owner, bool ramp) : mpOwner(owner), mbRamp(ramp) {}
    // Rotation only: weight min(10 c, 1) with the ramp, the fixed weight
    // without; rotation contribution weight x c, translation contribution 0.
    void ComputeValue(void* result, PlaybackController* controller, float time,
                      const float* contribution) override;
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }

    ProceduralEyes* mpOwner = nullptr;
    bool mbRamp = true;
    float mFixedWeight = 0.0f;
};

class ProceduralEyes final : public Animation {
public:
    // Length 1 and three values (ramped, ramped, fixed), which the
    // animation's value array owns.
    ProceduralEyes();
    ProceduralEyes(const ProceduralEyes&) = delete;
    ProceduralEyes& operator=(const ProceduralEyes&) = delete;
    ~ProceduralEyes() override = default;
    MetaClassDescription* GetMetaClassDescription() const override;

    // The rotation towards the bottom scene's active camera from the
    // reference node (the bound agent's skeleton node named like the second
    // value), measured from the node's rest direction; the identity without
    // an agent, a camera or the node.
    Quaternion ComputeEyeRotation();
    Procedural_Eyes_Value* GetEyeValue(int32_t i) const { return i >= 0 && i < 3 ? mpValues[i] : nullptr; }

    // Binds the chore agent's agent, sets the third value's weight and runs
    // the animation's own operation (user data: ChoreResourceContext).
    static int32_t MetaOperation_AddToPlaybackController(void* object, MetaClassDescription* d,
                                                         MetaMemberDescription* m, void* userData);

    WeakPtr<Agent> mpAgent;
    Procedural_Eyes_Value* mpValues[3] = {nullptr, nullptr, nullptr};
    float mThirdWeight = 0.1f;
    float mYawLimit = 0.6981317f;
    float mPitchUpLimit = 0.6108652f;
    float mPitchDownLimit = 0.34906587f;
};

// Made and destroyed through the description, never copied.
struct ProceduralEyesTypeFunctions {
    static constexpr MetaTypeFunctions kTable{
        &MetaTypeFunctionsOf<ProceduralEyes>::New,       &MetaTypeFunctionsOf<ProceduralEyes>::Delete,
        &MetaTypeFunctionsOf<ProceduralEyes>::Construct, nullptr,
        &MetaTypeFunctionsOf<ProceduralEyes>::Destroy,   nullptr};
};

QV_META_TYPE_NAME(ProceduralEyes, "class ProceduralEyes");
QV_META_DECLARE_TYPE(ProceduralEyes);
QV_META_TYPE_NAME(Procedural_Eyes_Value, "class Procedural_Eyes_Value");
QV_META_DECLARE_TYPE(Procedural_Eyes_Value);
