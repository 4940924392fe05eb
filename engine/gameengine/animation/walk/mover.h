// Mover: the agent module that turns the animated Transform values of the
// mover kind (type code 4: chores, path movers, navigation cameras, walk
// animations) into the agent node's local transform once per frame. It keeps
// a base transform that root motion advances, absolute values blend towards
// and the walk animator's pending turn, pending offset and walk-box
// constraint correct, lays transient layer values on top and writes the node
// when the result changed. Every mover is in one engine-wide list.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/scene/world/agents/agent.h"

class Animation;
class AnimationMixerBase;
class AnimationValueInterfaceBase;
class PlaybackController;
class WalkAnimator;

// The frame clock the movers and path movers read: the frame's delta (the
// engine's time scale included) and the unscaled frame time (at most 0.1 s)
// that turning uses.
namespace MoverClock {
struct Source {
    float (*mpDelta)() = nullptr;
    float (*mpFrameTime)() = nullptr;
};
// Test double's entry: the engine never calls this; tests put a clock of their
// own, and an empty source gives the engine's back.
void Set(const Source& source);
float GetDelta();
float GetFrameTime();
}  // namespace MoverClock

// Main thread only. Object data of the agent's node under the empty name.
class Mover : public ListNode<Mover, 0> {
public:
    using MoverList = LinkedList<Mover, 0>;

    enum Flags : uint32_t {
        eHasCamera = 0x1,
        // The walk animator held an animation when the agent was bound.
        eWalkAnimatorHeld = 0x2,
        eDisabled = 0x4,
        // Update even at a zero step.
        eDirty = 0x8,
        // The next root-motion rotation becomes the new reference.
        eResetRootRotation = 0x10,
        eNew = 0x20,
        // The node's transform becomes the base at the next update.
        eAdoptNode = 0x40,
        eHasCinematicLight = 0x80,
        eHasCinematicLightRig = 0x100,
    };

    // The name of root-motion values.
    static constexpr Symbol kRootMotionName{uint64_t(0x7DC5F26128EC8012ull)};
    // The name of the mover Transform value (path movers, navigation cameras).
    static constexpr Symbol kMoverValueName{uint64_t(0xE469742866DA9111ull)};
    // The agent whose mover the frame's update moves after all others.
    static constexpr Symbol kLastAgentName{uint64_t(0x9D3DD1FC4D90514Aull)};
    // A controller flag: its values are root motion.
    static constexpr uint32_t kRootMotionController = 0x10000000;
    // The flag of layer values.
    static constexpr uint32_t kLayerValue = 0x100000;

    // Joins the end of the list.
    Mover();
    // Member-wise: the mixers and the agent shared, the controllers held
    // once more. The copy joins no list and registers no stop callbacks.
    Mover(const Mover& other);
    Mover& operator=(const Mover&) = delete;
    ~Mover();

    static MoverList& GetList();
    // The node's mover; made (and bound to the agent) with `create`.
    static Mover* GetForAgent(Agent* agent, bool create);

    // Binds the agent (nothing when it is the one bound): the node's
    // camera and cinematic-light bits again, dirty.
    void SetAgent(Agent* agent);
    // Specified with no engine user named.
    Agent* GetAgent() const { return mpAgent.get(); }
    // Holds the controller (once) and hears its stop; dirty. True.
    bool AddController(PlaybackController* controller, Animation* animation);
    // A Transform value into the root-motion, layer or absolute mixer
    // (made on first use); false for any other value class.
    bool AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value);
    // The controller's values out of the mixers, its callbacks off it, the
    // controller let go; dirty.
    void RemoveController(PlaybackController* controller);
    void RemoveAllControllers();
    bool HasAbsoluteValues() const;
    bool HasLayerValues() const;
    // The mixers' transform on the current base, without a time step.
    void ComputeTransform(Transform& out) const;
    // The walk-box constraint applies (no absolute values playing, and the
    // walk animator walks or holds the agent).
    bool ShouldConstrainToWalk(WalkAnimator* animator) const;

    // One update; `dt` only decides whether it runs (0: only when dirty),
    // the step is the frame's.
    void Update(float dt);
    // Every mover, the agent of kLastAgentName last.
    static void UpdateAll(float dt);
    // A cinematic light's name joins the frame's active-transform list when
    // its mixers hold values.
    void NoteActiveTransformKeys();
    static void ClearActiveTransformKeyAgents();
    static bool HasActiveTransformKeys(Symbol agentName);

    // The frame's step: the walk animators' update, then every mover's.
    static float GetFrameStep(Agent* agent);
    // AgentEnableMover: the agent's mover (made and bound) enabled or disabled.
    static void EnableForAgent(Agent* agent, bool enable);
    // The seams the animation area fills with the mover (engine start-up).
    static void Install();

    // What the walk animator asks of the agent's mover (none made here):
    // either of its two pending-move tests; the forward animation's travel,
    // its Transform value under the root-motion name, else under the mover
    // value's name (*alternate set then), null without a mover; flags added.
    static bool HasPendingMove(Agent* agent);
    static AnimationValueInterfaceBase* FindTravelValue(Agent* agent, Animation* animation, bool* alternate);
    static void AddFlags(Agent* agent, uint32_t flags);

    uint32_t mFlags = eNew;
    Ptr<Agent> mpAgent;
    Transform mLastTransform;
    Transform mBlendedTransform;
    Transform mBaseTransform;
    std::shared_ptr<AnimationMixerBase> mpAbsoluteMixer;
    std::shared_ptr<AnimationMixerBase> mpLayerMixer;
    std::shared_ptr<AnimationMixerBase> mpRootMotionMixer;
    Set<Ptr<PlaybackController>> mControllers;
    Quaternion mPrevRootRotation;
    bool mbRootMotionActive = false;

private:
    // Only list members unlink themselves.
    bool mbListed = false;
};

// The type functions of the description: made empty, copied member-wise.
struct MoverTypeFunctions {
    static constexpr MetaTypeFunctions kTable{
        &MetaTypeFunctionsOf<Mover>::New,       &MetaTypeFunctionsOf<Mover>::Delete,
        &MetaTypeFunctionsOf<Mover>::Construct, &MetaTypeFunctionsOf<Mover>::CopyConstruct,
        &MetaTypeFunctionsOf<Mover>::Destroy,   nullptr};
};

QV_META_TYPE_NAME(Mover, "class Mover");
QV_META_DECLARE_TYPE(Mover);
