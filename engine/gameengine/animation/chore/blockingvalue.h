// BlockingValue: a chore's blocking of an agent. It wraps the agent's own
// transform track from the chore and, each time it is evaluated, composes in
// front of that track's result the blocking transform the chore keys over
// its own time, optionally only while the agent hangs under the node an
// attachment-key track names.
#pragma once

#include <cstdint>

#include "gameengine/animation/mixer/animationmixer.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/scene/world/agents/agent.h"

class Node;

// A Transform value (type code 4 of the wrapped track). Main thread only.
class BlockingValue final : public MixerHierarchyNode {
public:
    BlockingValue() = default;
    // A copy shares the three tracks and the agent and takes its own
    // references on the controllers and its own stop callback; it never
    // owns the wrapped track, which stays its source's to release.
    BlockingValue(const BlockingValue& other);
    BlockingValue& operator=(const BlockingValue&) = delete;
    // Releases the wrapped track when owned, the references, and the stop
    // callback it left on its creating controller.
    ~BlockingValue() override;

    // Right after construction: wraps `value` (made this value's child when
    // it can sit under one), blocks it with `blocking` (borrowed), tests
    // `attachmentKey` (borrowed, may be null) against the agent found by
    // name. The chore controller is the parent of *controller; this value
    // keeps a reference to *controller itself and registers its stop
    // callback there. Takes the caller's reference: *controller is left null.
    void Initialize(const String& agentName, AnimationValueInterfaceBase* value,
                    AnimationValueInterfaceBase* blocking, AnimationValueInterfaceBase* attachmentKey,
                    Ptr<PlaybackController>* controller);
    // Gives the wrapped track back to the caller, unreleased: for a value
    // that found no place after it was wrapped.
    AnimationValueInterfaceBase* Unwrap();
    // The stop callback: lets go of the wrapped track, the blocking track,
    // the agent and the controllers; from then on results are left as they are.
    void OnControllerStopped(PlaybackController* controller);

    // The key of the node `parent` an agent's node hangs under: 0 when the
    // whole chain from `parent` up has identity local transforms, else the
    // name of `parent` continued over the name of the agent owning it (its
    // name alone when no agent owns it).
    static uint64_t AttachmentKeyOf(Node* parent);

    // ---- the value interface (the rest is the base's: no copy, end time 0,
    // no keys, taking no values) ------------------------------------------
    MetaClassDescription* GetValueClass() const override;
    void Update() override;
    void ComputeValue(void* result, PlaybackController* controller, float time,
                      const float* contribution) override;
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }

    AnimationValueInterfaceBase* GetWrappedValue() const { return mpValue; }
    // Specified with no engine user named.
    PlaybackController* GetChoreController() const { return mpChoreController.get(); }
    // Test double's entry: the engine never calls this; tests read the value's controller.
    PlaybackController* GetController() const { return mpController.get(); }
    // Specified with no engine user named.
    Agent* GetAgent() const { return mpAgent.Get(); }
    // Test double's entry: the engine never calls this; tests check who owns the wrapped value.
    bool OwnsWrappedValue() const { return mbOwnsValue; }

private:
    void ReleaseWrappedValue();
    void DropController();

    AnimationValueInterfaceBase* mpValue = nullptr;
    AnimationValueInterfaceBase* mpBlockingValue = nullptr;
    AnimationValueInterfaceBase* mpAttachmentKey = nullptr;
    Ptr<PlaybackController> mpChoreController;
    // Weak: an agent deleted while the chore plays is not touched.
    WeakPtr<Agent> mpAgent;
    // The controller the value was made for, whose stop callbacks hold this
    // value's delegate: kept reachable so that the destructor removes it.
    Ptr<PlaybackController> mpController;
    bool mbOwnsValue = false;
};

QV_META_TYPE_NAME(BlockingValue, "class BlockingValue");
QV_META_DECLARE_TYPE(BlockingValue);
