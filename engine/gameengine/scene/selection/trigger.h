// Trigger: the agent module that watches other agents' selection boxes
// against its own and calls script functions when one enters or leaves; the
// engine-wide list of triggers and their per-frame update.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

class Agent;
class PropertySet;
class ResourceConcreteLocation;
class Selectable;

// Main thread only. A trigger is its agent node's object data (empty name).
class Trigger : public ListNode<Trigger, 0> {
public:
    using TriggerList = LinkedList<Trigger, 0>;

    static constexpr const char* kModuleFile = "module_trigger.prop";
    static constexpr Symbol kEnteredCallbackKey = Symbol("Trigger Entered Callback");
    static constexpr Symbol kExitedCallbackKey = Symbol("Trigger Exited Callback");
    static constexpr Symbol kTargetNameKey = Symbol("Trigger Target Name");
    static constexpr Symbol kEnabledKey = Symbol("Trigger Enabled");

    // Appended to the trigger list. A copy takes the agent, the selectables
    // inside, the three callback strings and the switch, and is appended as
    // a trigger of its own (its inside list is kept true as selectables go;
    // no key callbacks bound).
    Trigger();
    Trigger(const Trigger& other);
    Trigger& operator=(const Trigger&) = delete;
    ~Trigger();

    // "module_trigger.prop", a child of the selectable module's file.
    static void WriteDefaultFile(ResourceConcreteLocation* location);
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps);
    // The set-up routine, the default file, the frame slot and the teardown.
    static void Install();
    static TriggerList& GetTriggerList();

    void SetAgent(Agent* agent);
    // Specified with no engine user named.
    Agent* GetAgent() const { return mpAgent.get(); }

    // Every trigger of an active scene, in list order, once per frame.
    static void UpdateAll();
    void Update();
    void TestSelectable(Selectable* own, Selectable* other);
    void FireCallback(Selectable* other, bool entered);
    bool Overlaps(Selectable* own, Selectable* other) const;
    bool IsInside(const Selectable* selectable) const;
    // Test double's entry: the engine never calls this; tests read the trigger's state through it.
    const std::vector<Selectable*>& GetInside() const { return mInside; }
    // Neither of these calls a callback.
    void RemoveFromInside(Selectable* selectable);
    // The agent's selectable leaves every trigger but the agent's own (an
    // agent-deleted callback, added by Install).
    static void ForgetAgent(Agent* agent);
    // A selectable being destroyed leaves every trigger.
    static void ForgetSelectable(Selectable* selectable);
    static void ClearAll();

    // The key callbacks.
    void SetEnteredCallback(const String& name) { mEnteredCallback = name; }
    void SetExitedCallback(const String& name) { mExitedCallback = name; }
    void SetTargetName(const String& name) { mTargetName = name; }
    void SetEnabled(bool enabled) { mbEnabled = enabled; }
    // Test double's entry: the engine never calls this; tests read the trigger's state through it.
    const String& GetEnteredCallback() const { return mEnteredCallback; }
    // Test double's entry: the engine never calls this; tests read the trigger's state through it.
    const String& GetExitedCallback() const { return mExitedCallback; }
    // Test double's entry: the engine never calls this; tests read the trigger's state through it.
    const String& GetTargetName() const { return mTargetName; }
    // Specified with no engine user named.
    bool IsEnabled() const { return mbEnabled; }

private:
    friend struct MetaType<Trigger>;

    Ptr<Agent> mpAgent;
    // In order of entry; a selectable leaves before it is destroyed.
    std::vector<Selectable*> mInside;
    String mEnteredCallback;
    String mExitedCallback;
    String mTargetName;
    bool mbEnabled = true;
};

QV_META_TYPE_NAME(Trigger, "class Trigger");
QV_META_DECLARE_TYPE(Trigger);
