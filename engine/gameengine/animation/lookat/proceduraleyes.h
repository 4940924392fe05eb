// ProceduralEyes ("eyes"): an animation whose three values turn towards the
// camera of the bottom scene, measured from a reference node of the playing
// agent's skeleton within fixed yaw and pitch limits. A stored "eyes" file
// carries nothing the engine reads (its serialize operation reads and writes
// nothing). Played in a chore it binds itself to the chore agent's agent and
// then hands its values over as any animation does. Main thread only.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "gameengine/animation/values/animation.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/animated/animationvalueinterface.h"
#include "gameengine/meta/system/types/metamath.h"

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
    // An eye value has no description of its own: it answers the look-at
    // value's.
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
    // Takes the source's values over (the source keeps none and its three
    // eye pointers are cleared; the values now answer to the copy), one more
    // use of the host reference, the eye parameters.
    ProceduralEyes(ProceduralEyes&& other) noexcept;
    ProceduralEyes(const ProceduralEyes&) = delete;
    ProceduralEyes& operator=(const ProceduralEyes&) = delete;
    // Clears the three eye pointers; the animation part destroys the values.
    ~ProceduralEyes() override;
    MetaClassDescription* GetMetaClassDescription() const override;

    // The rotation towards the bottom scene's active camera from the
    // reference node (the bound agent's skeleton node named like the second
    // value), measured from the node's rest direction; the identity without
    // an agent, a camera or the node.
    Quaternion ComputeEyeRotation();
    // Test double's entry: the engine never calls this; tests read the eye values.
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

// Copying through the description moves the source's values into the copy,
// as the animation's own copy does; the cast finds the most-derived object.
struct ProceduralEyesTypeFunctions {
    static void CopyConstruct(void* destination, const void* source) {
        ::new (destination) ProceduralEyes(std::move(*const_cast<ProceduralEyes*>(static_cast<const ProceduralEyes*>(source))));
    }
    static void Cast(void** object, MetaClassDescription** description) {
        auto* eyes = static_cast<ProceduralEyes*>(*object);
        *description = eyes->GetMetaClassDescription();
        *object = eyes->GetObject();
    }
    static constexpr MetaTypeFunctions kTable{
        &MetaTypeFunctionsOf<ProceduralEyes>::New,       &MetaTypeFunctionsOf<ProceduralEyes>::Delete,
        &MetaTypeFunctionsOf<ProceduralEyes>::Construct, &CopyConstruct,
        &MetaTypeFunctionsOf<ProceduralEyes>::Destroy,   &Cast};
};

QV_META_TYPE_NAME(ProceduralEyes, "class ProceduralEyes");
QV_META_DECLARE_TYPE(ProceduralEyes);
