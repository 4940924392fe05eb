// Triggers: the module's set-up and keys, the per-frame overlap tests and
// the entered and exited script calls.
#include "gameengine/scene/selection/trigger.h"

#include <lua.h>

#include <algorithm>

#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/core/math/color.h"
#include "gameengine/core/math/geometry.h"
#include "gameengine/meta/system/callbacks/callbacklist.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/scene/world/scenes/luascene.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/selection/selectable.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// Detects when selection boxes start or stop overlapping a trigger's own box and reports each
// change to Lua. Constructors link every trigger into one shared list, which the frame step walks.
// Each test compares the current overlap with the remembered inside list, so a script call happens
// only on a change. That list holds plain pointers, so selectables must be taken out through the
// forget functions before they are destroyed.
void TearDownAll() { Trigger::ClearAll(); }

}  // namespace

Trigger::TriggerList& Trigger::GetTriggerList() {
    static TriggerList list;
    return list;
}

Trigger::Trigger() { GetTriggerList().AddTail(this); }

// The list base is default-constructed instead of copied, so the copy never shares the other's
// links. Because the inside list comes along, the copy does not report those selectables as
// entered again.
Trigger::Trigger(const Trigger& other)
    : ListNode<Trigger, 0>(),
      mpAgent(other.mpAgent),
      mInside(other.mInside),
      mEnteredCallback(other.mEnteredCallback),
      mExitedCallback(other.mExitedCallback),
      mTargetName(other.mTargetName),
      mbEnabled(other.mbEnabled) {
    GetTriggerList().AddTail(this);
}

Trigger::~Trigger() {
    // The property set holds callbacks bound to this object, so they must go before the trigger
    // does. No exited call is made for what is still inside.
    if (Agent* agent = mpAgent.get())
        if (agent->mhAgentProps.IsLoaded())
            if (PropertySet* props = agent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
    GetTriggerList().Remove(this);
    mInside.clear();
    mpAgent = nullptr;
}

void Trigger::WriteDefaultFile(ResourceConcreteLocation* location) {
    if (!location) return;
    PropertySet d;
    d.AddParent(Handle<PropertySet>(location->GetAddress().MakeChild(Symbol(Selectable::kModuleFile)),
                                    GetMetaClassDescription<PropertySet>()));
    // These keys are set over the selectable parent's. The box spans 1 by 0.25 by 1 units, from
    // -0.5 to 0.5 in x and z and from 0 to 0.25 in y.
    d.SetKeyValue(Selectable::kGameSelectableKey, false);
    d.SetKeyValue(Selectable::kSelectionColorKey, Color{1.0f, 0.25f, 0.25f, 1.0f});
    d.SetKeyValue(Selectable::kSelectionMaxKey, Vector3(0.5f, 0.25f, 0.5f));
    d.SetKeyValue(Selectable::kSelectionMinKey, Vector3(-0.5f, 0.0f, -0.5f));
    d.SetKeyValue(kEnteredCallbackKey, String());
    d.SetKeyValue(kExitedCallbackKey, String());
    d.SetKeyValue(kTargetNameKey, String());
    d.SetKeyValue(kEnabledKey, true);
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), d);
}

void Trigger::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    // Only agents whose properties descend from the module's file get a trigger.
    if (!props || !node || !props->IsMyParent(moduleProps, true)) return;
    auto* trigger = new Trigger();
    trigger->SetAgent(agent);
    // The node owns the trigger once it is added. If adding fails, deleting it here also unbinds
    // the callbacks and unlinks it.
    if (!node->AddObjData(trigger, Symbol())) delete trigger;
}

void Trigger::Install() {
    AgentModules::SetSetupRoutine("Trigger", &Trigger::SetupAgent);
    DefaultModuleFiles::SetWriter("trigger", &Trigger::WriteDefaultFile);
    EngineSteps::SetSlot(ePhase_Frame, "6.18", &Trigger::UpdateAll);
    Scene::AddTeardownStep(&TearDownAll);
    // An agent being deleted leaves the triggers it stands in before its
    // modules go.
    const FunctionImpl<void(Agent*), void (*)(Agent*)> forget(&Trigger::ForgetAgent);
    CallbackList& deleted = Agent::GetAgentDeletedCallbacks();
    // The check keeps a repeated Install from registering the callback twice.
    if (!deleted.HasCallback(&forget)) deleted.Add(MakeFunctionDelegate(&Trigger::ForgetAgent));
}

void Trigger::SetAgent(Agent* agent) {
    mpAgent = agent;
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    if (!props) return;
    props->AddKeyCallback(kEnteredCallbackKey, MakeMethodDelegate(this, &Trigger::SetEnteredCallback));
    props->AddKeyCallback(kExitedCallbackKey, MakeMethodDelegate(this, &Trigger::SetExitedCallback));
    props->AddKeyCallback(kTargetNameKey, MakeMethodDelegate(this, &Trigger::SetTargetName));
    props->AddKeyCallback(kEnabledKey, MakeMethodDelegate(this, &Trigger::SetEnabled));
    // Must follow the bindings: it runs the setters just added, so the trigger starts with the
    // agent's current values instead of the member defaults.
    props->CallAllCallbacks(this);
}

void Trigger::UpdateAll() {
    TriggerList& list = GetTriggerList();
    for (Trigger* t = list.GetHead(); t;) {
        // A callback may end this trigger (its agent destroyed by a script).
        Trigger* next = TriggerList::Next(t);
        t->Update();
        t = next;
    }
}

void Trigger::Update() {
    Agent* agent = mpAgent.get();
    Scene* scene = agent ? agent->mpScene : nullptr;
    if (!scene || !scene->mbActive) return;
    Selectable* own = Selectable::FindForAgent(agent);
    // A target name narrows the test to that one agent in the trigger's scene, and the full list
    // is not walked.
    if (!mTargetName.empty()) {
        Agent* target = Agent::FindAgentInScene(Symbol(mTargetName), scene, false);
        if (Selectable* other = Selectable::FindForAgent(target)) TestSelectable(own, other);
        return;
    }
    Selectable::SelectableList& list = Selectable::GetSelectableList();
    for (Selectable* s = list.GetHead(); s;) {
        Selectable* next = Selectable::SelectableList::Next(s);
        // The trigger's own box is skipped, as are boxes in other scenes. The game-selectable flag
        // is not looked at, so boxes left out of game picking can still set off a trigger.
        if (s != own && s->GetAgent() && s->GetAgent()->mpScene == scene) TestSelectable(own, s);
        s = next;
    }
}

bool Trigger::IsInside(const Selectable* selectable) const {
    return std::find(mInside.begin(), mInside.end(), selectable) != mInside.end();
}

bool Trigger::Overlaps(Selectable* own, Selectable* other) const {
    Agent* otherAgent = other ? other->GetAgent() : nullptr;
    // A hidden agent never overlaps, so hiding one that is inside counts as leaving at the next
    // test.
    if (!own || !otherAgent || otherAgent->mbHidden || !mpAgent) return false;
    // Each box is in its agent's own frame, so both global transforms are needed to compare them.
    return TestBoxesOverlap(own->mBoundingBox, Agent::GetGlobalTransform(mpAgent.get()), other->mBoundingBox,
                            Agent::GetGlobalTransform(otherAgent));
}

// Acts on changes only. For a box that is outside, inside, inside and outside over four updates,
// the calls are none, entered, none, exited. Disabling the trigger makes what is inside leave at
// its next test.
void Trigger::TestSelectable(Selectable* own, Selectable* other) {
    if (!other) return;
    const bool inside = IsInside(other);
    // A trigger without its own box detects nothing, and lets go of what it had.
    if (mbEnabled && Overlaps(own, other)) {
        if (inside) return;
        // The list is changed before the script runs, here and on leaving, because the script may
        // destroy this trigger; no member is touched after the call.
        mInside.push_back(other);
        FireCallback(other, true);
    } else if (inside) {
        RemoveFromInside(other);
        FireCallback(other, false);
    }
}

void Trigger::FireCallback(Selectable* other, bool entered) {
    lua_State* L = ScriptManager::GetState();
    Agent* otherAgent = other ? other->GetAgent() : nullptr;
    if (!L || !otherAgent || !mpAgent) return;
    const String& name = entered ? mEnteredCallback : mExitedCallback;
    if (name.empty()) {
        // Without a callback name, a global function named after both agents is tried and called
        // without arguments. Agent "Box" entering trigger "Door" looks for "BoxEnteredDoor", and
        // nothing happens if no such function exists.
        const String generated =
            otherAgent->GetName() + String(entered ? "Entered" : "Exited") + mpAgent->GetName();
        if (ScriptManager::IsGlobalFunction(generated)) ScriptManager::CallGlobalAsThread(generated);
        return;
    }
    const int top = lua_gettop(L);
    int index = 0;
    if (ScriptManager::GetGlobalFunction(name, &index)) {
        // With no target name the script gets the other agent, then the trigger's agent. With one
        // it gets only the trigger's agent.
        if (mTargetName.empty()) LuaScene::PushAgentTable(L, otherAgent);
        LuaScene::PushAgentTable(L, mpAgent.get());
        ScriptManager::CallFunction(L, index);
    }
    // Drops whatever the lookup, the arguments and the call left, so the Lua stack ends at the
    // height it had before.
    lua_settop(L, top);
}

void Trigger::RemoveFromInside(Selectable* selectable) {
    // A selectable that is not inside is ignored, so the forget functions can call this on every
    // trigger without checking first.
    auto it = std::find(mInside.begin(), mInside.end(), selectable);
    if (it != mInside.end()) mInside.erase(it);
}

void Trigger::ForgetAgent(Agent* agent) {
    // The selectable is found through the agent, so this has to run while the agent still has it.
    Selectable* selectable = Selectable::FindForAgent(agent);
    if (!selectable) return;
    for (Trigger* t = GetTriggerList().GetHead(); t; t = TriggerList::Next(t))
        if (t->mpAgent.get() != agent) t->RemoveFromInside(selectable);
}

void Trigger::ForgetSelectable(Selectable* selectable) {
    // Pointers are only compared, never followed, so this works on a selectable already being
    // destroyed.
    for (Trigger* t = GetTriggerList().GetHead(); t; t = TriggerList::Next(t))
        t->RemoveFromInside(selectable);
}

void Trigger::ClearAll() {
    // The triggers stay linked and no exited call is made. A box that still overlaps at a later
    // update is reported as entered again.
    for (Trigger* t = GetTriggerList().GetHead(); t; t = TriggerList::Next(t))
        t->mInside.clear();
}
