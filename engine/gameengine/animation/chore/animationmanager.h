// AnimationManager: plays animations directly on one agent. It hands each
// value of an animation, by its type code, to the part of the agent that
// consumes it (the skeleton instance, the mover, the mesh render object, the
// style) and drives animated property keys itself: one mixer per key, whose
// result it writes into the agent's runtime or transient property set once
// per frame. A controller's values leave again when it stops for good.
#pragma once

#include <cstdint>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/containers/symboltree.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/system/handles/resourcemeta.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/scene/world/agents/agent.h"

class AnimationMixerBase;
class AnimationValueInterfaceBase;
class Animation;
class PropertySet;

// One per agent that needs one, held by the agent's node as object data of
// the empty name. Every manager is in one global list, in creation order.
// Main thread only.
class AnimationManager : public ListNode<AnimationManager, 0>, public WeakPointerID {
public:
    // ApplyAnimation's and Update's flags; other bits are ignored.
    enum : uint32_t {
        eSkeleton = 0x1,
        eMover = 0x2,
        eMesh = 0x4,
        eProperties = 0x8,
        // What an animation that must not move the agent is applied with.
        eAllButMover = 0xFFFFFFFDu,
        // What the engine frame updates with: the skeleton instances update
        // themselves.
        eFrameUpdate = 0xFFFFFFFEu,
    };
    // The mixer flag that has the next result written even when it equals
    // the current value (set whenever a value is added).
    static constexpr uint32_t kMixerWriteNext = 0x2000;
    // Where event-logger records of property writes say they come from.
    static constexpr const char* kEventSource = "animationmanager.cpp";
    static constexpr int32_t kEventLine = 219;

    // What parts of an agent built by other subsystems do with the values
    // meant for them. Each does nothing until registered: the values meant
    // for a missing part are dropped.
    struct Consumers {
        // The agent's mover (made on demand) is given the agent and the
        // animation under the controller: -1 when the agent has no mover,
        // else 1 when the mover applied the animation and 0 when not.
        int32_t (*mpMoverBegin)(Agent* agent, PlaybackController* controller, Animation* animation) = nullptr;
        // A mover value (type code 4); true when taken.
        bool (*mpMoverAddValue)(Agent* agent, PlaybackController* controller,
                                AnimationValueInterfaceBase* value) = nullptr;
        // Whether the agent has a mesh render object.
        bool (*mpHasMesh)(Agent* agent) = nullptr;
        // A material value (type codes 16 to 31, taken) or one the mesh is
        // offered and drops (64 to 96); true when taken.
        bool (*mpMeshAddValue)(Agent* agent, PlaybackController* controller,
                               AnimationValueInterfaceBase* value, const HandleBase& transitionMap) = nullptr;
        // Builds the mesh's render data, which adds its property keys.
        void (*mpMeshBuildRenderData)(Agent* agent) = nullptr;
        // The mesh render object's per-frame animation update.
        void (*mpMeshUpdate)(Agent* agent) = nullptr;
        void (*mpMeshRemoveController)(Agent* agent, PlaybackController* controller) = nullptr;
        // Whether the agent has a style; a style value (flag 0x1000), true
        // when taken; a stopped controller, with `tellManager` when the
        // controller played a chore for the agent whose chore agent has
        // agent flag 0x8 (ChoreInst::PlaysStyledChoreAgent).
        bool (*mpHasStyle)(Agent* agent) = nullptr;
        bool (*mpStyleAddValue)(Agent* agent, PlaybackController* controller,
                                AnimationValueInterfaceBase* value) = nullptr;
        void (*mpStyleControllerStopped)(Agent* agent, PlaybackController* controller,
                                         bool tellManager) = nullptr;
        // The event logger: an event around each property write of a manager
        // that logs events, recording the agent and controller names.
        void (*mpBeginEvent)(const char* source, int32_t line) = nullptr;
        void (*mpEventAgent)(Agent* agent) = nullptr;
        void (*mpEventController)(Symbol name) = nullptr;
        void (*mpEndEvent)() = nullptr;
    };
    static void SetConsumers(const Consumers& consumers);
    static const Consumers& GetConsumers();

    AnimationManager();
    // A copy holds the agent, the names, the controllers (one more reference
    // each) and the logging switch, joins the global list at its end and
    // starts without animated keys. Neither watches the other's controllers'
    // stops until the other goes (see the destructor).
    AnimationManager(const AnimationManager& other);
    AnimationManager& operator=(const AnimationManager&) = delete;
    // Leaves the global list, then stops and kills every controller it holds
    // that no other manager holds (their stop callbacks take their values
    // out; a finished one is only let go) and drops its property mixers. A
    // controller another manager (a copy) holds keeps running: that manager
    // takes over watching its stop when this one watched it.
    ~AnimationManager();

    // The agent's manager, made (and bound to the agent) with `create`.
    static AnimationManager* GetForAgent(Agent* agent, bool create);

    // Plays the animation on the agent under the controller (binding the
    // controller to the agent's scene when it has none): skeleton, mover,
    // mesh and property values as the flags allow. True when a consumer
    // took a value; property values play without counting.
    bool ApplyAnimation(PlaybackController* controller, Animation* animation, uint32_t flags,
                        const HandleBase& transitionMap);

    // Update(flags) for every manager, in list order, whose agent's scene is
    // active.
    static void UpdateAll(uint32_t flags);
    // Nothing unless the agent's scene is active. 0x1 the skeleton (unless
    // the agent is hidden), 0x4 the mesh, 0x8 the property writes (runtime
    // keys, then transient ones).
    void Update(uint32_t flags);
    // The first controller of that name, or null.
    PlaybackController* FindController(Symbol name) const;
    // The stop callback of every controller given to ApplyAnimation.
    void OnControllerStopped(PlaybackController* controller);

    // Test double's entry: the engine never calls this; tests count the live managers.
    static int32_t GetCount();
    // Test double's entry: the engine never calls this; tests walk the live managers.
    static AnimationManager* GetFirst();

    // Specified with no engine user named.
    Agent* GetAgent() const { return mpAgent.get(); }
    // The mixer of an animated key of the runtime or transient set, or null.
    // Test double's entry: the engine never calls this; tests read a key's mixer.
    AnimationMixerBase* FindPropertyMixer(Symbol key, bool transient) const;
    // Test double's entry: the engine never calls this; tests count the animated keys.
    int32_t GetPropertyValueCount(bool transient) const;

    // One animated key (public for its pool only).
    struct AnimatedPropertyValue;

    Ptr<Agent> mpAgent;
    Set<Ptr<PlaybackController>> mpControllers;
    // The names the walk animator's key gives the manager (not stored).
    Set<String> mAnimationManagerNames;
    // Every property write is recorded as an event of the event logger.
    bool mbLogsEvents = false;

private:
    // Passes that run callbacks watch the manager through one: a callback
    // may destroy it.
    using Guard = WeakPtr<AnimationManager>;
    // The animated keys of one target set, by key.
    struct PropertyValueMap {
        SymbolTree mTree;
        // Moves on whenever a key joins or leaves.
        uint32_t mGeneration = 0;
    };
    enum class WriteResult { eNext, eEndPass };

    void ApplyPropertyValue(PlaybackController* controller, AnimationValueInterfaceBase* value,
                            const HandleBase& transitionMap);
    // False when a callback of a write destroyed this manager.
    bool ApplyPropertyValues(PropertySet* target, PropertySet* keySource, PropertyValueMap& map,
                             const Guard& guard);
    // `block`: scratch room for a holder and a copy of a small value.
    WriteResult WritePropertyValue(PropertySet* target, PropertySet* keySource, AnimatedPropertyValue* value,
                                   uint8_t* block);
    // Takes the controller's entries out of every mixer of the map; a key
    // left without entries leaves the map (and, for the transient map, the
    // agent's transient set). False when a callback destroyed this manager.
    bool RemoveControllerFromMap(PlaybackController* controller, PropertyValueMap& map, bool transient,
                                 const Guard& guard);
    static AnimatedPropertyValue* Find(const PropertyValueMap& map, Symbol key);
    static void DestroyMap(PropertyValueMap& map);
    void LogWriteEvent(AnimationMixerBase* mixer);
    // Another manager of the global list that holds the controller, or null.
    AnimationManager* FindOtherHolder(const Ptr<PlaybackController>& controller) const;

    PropertyValueMap mRuntimeValues;
    PropertyValueMap mTransientValues;
};

QV_META_TYPE_NAME(AnimationManager, "class AnimationManager");
QV_META_DECLARE_TYPE(AnimationManager);
QV_DECLARE_CONTAINER(Set<Ptr<PlaybackController>>);
