// Environment and EnvironmentLightGroup: set-up for an agent, the key
// callbacks that mirror the module files into the records, and the
// registration with the scene light manager.
#include "gameengine/render/lighting/environmentmodules.h"

#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/lighting/environmentkeys.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace {

// Each key's callback is a member delegate on the record.
template <class R, class T>
void Bind(PropertySet* props, R* record, Symbol key, void (R::*method)(T)) {
    // The record's address is registered with the callback, and DropCallbacks later removes
    // callbacks by that same address. The record must therefore stay at one address while bound,
    // and must be unbound before it is freed.
    props->AddKeyCallback(key, record, method, true);
}

// Shared by both record types. T needs a default constructor, an Attach(Agent*) and a destructor
// that undoes Attach, because a record the node does not accept is deleted while already attached.
template <class T>
void CreateFor(Agent* agent, const Handle<PropertySet>& moduleProps) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    // A null agent also ends here, since it leaves both props and node null. An agent whose
    // properties do not have the module's set as a parent gets no record.
    if (!props || !node || moduleProps.IsEmpty() || !props->IsMyParent(moduleProps, true)) return;
    auto* record = new T();
    record->Attach(agent);
    // When the node takes the record, this function gives up its pointer. When it refuses, the
    // delete runs the destructor, whose Detach removes the key callbacks and the light manager
    // entry that Attach has just made.
    if (!node->AddObjData(record, Symbol())) delete record;
}

// Test double's entry: only the FindForAgent lookups tests use call this.
template <class T>
T* FindFor(Agent* agent) {
    // The lookup uses the same empty Symbol that CreateFor stores the record under, so the two
    // must change together.
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<T>(Symbol(), false) : nullptr;
}

// The record must come in as the same pointer type that Bind was given. These classes have several
// bases, so a pointer converted to one of them first could hold a different address and match no
// callback.
void DropCallbacks(void* record, Agent* agent) {
    if (PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr)
        props->RemoveAllCallbacks(record);
}

}  // namespace

// ---- Environment ----------------------------------------------------------------------

Environment::Environment(const Environment& o)
    : LightManagerModule(),
      ListNode<Environment, 0>(),
      mPriority(o.mPriority),
      mFogColor(o.mFogColor),
      mFogStartDistance(o.mFogStartDistance),
      mFogMaxOpacity(o.mFogMaxOpacity),
      mFogDensity(o.mFogDensity),
      mFogHeightFalloff(o.mFogHeightFalloff),
      mFogHeight(o.mFogHeight),
      mGroups(o.mGroups),
      mFlags(o.mFlags) {}

Environment::~Environment() {
    // Callbacks and the manager hold raw pointers to this record, so both are cut before the
    // members go away.
    Detach();
    mpScene = nullptr;
}

void Environment::CreateDefaultPropFile(ResourceConcreteLocation* location) {
    EnvironmentKeys::WriteEnvironmentFile(location);
}

void Environment::CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    CreateFor<Environment>(agent, moduleProps);
}

Environment* Environment::FindForAgent(Agent* agent) { return FindFor<Environment>(agent); }

// Expects a detached record, as nothing here undoes an earlier Attach. The agent is stored before
// the early return for missing properties, so Detach can still undo a partial attach.
void Environment::Attach(Agent* agent) {
    if (!agent) return;
    mpScene = agent->GetScene();
    mpLightManager = LightManager::Get(mpScene);
    mpAgent = agent;
    // Without a manager the record still binds its keys below. Without properties it stays listed
    // and keeps the values it was built with.
    if (mpLightManager) mpLightManager->AddEnvironment(this);
    PropertySet* props = agent->mhAgentProps.GetObject();
    if (!props) return;
    using E = Environment;
    using namespace EnvironmentKeys;
    // The table is indexed by the eEnv_ enumerators, so its order must follow theirs.
    const Symbol* k = kEnvironmentKeys;
    Bind(props, this, k[eEnv_Enabled], &E::OnFlag<eFlag_Enabled>);
    Bind(props, this, k[eEnv_EnabledOnHigh], &E::OnFlag<eFlag_EnabledOnHigh>);
    Bind(props, this, k[eEnv_EnabledOnMedium], &E::OnFlag<eFlag_EnabledOnMedium>);
    Bind(props, this, k[eEnv_EnabledOnLow], &E::OnFlag<eFlag_EnabledOnLow>);
    Bind(props, this, k[eEnv_Priority], &E::OnValue<int32_t, &E::mPriority>);
    Bind(props, this, k[eEnv_FogEnabled], &E::OnFlag<eFlag_FogEnabled>);
    Bind(props, this, k[eEnv_FogColor], &E::OnValue<Color, &E::mFogColor>);
    Bind(props, this, k[eEnv_FogMaxOpacity], &E::OnValue<float, &E::mFogMaxOpacity>);
    Bind(props, this, k[eEnv_FogStartDistance], &E::OnValue<float, &E::mFogStartDistance>);
    Bind(props, this, k[eEnv_FogHeight], &E::OnValue<float, &E::mFogHeight>);
    Bind(props, this, k[eEnv_FogHeightFalloff], &E::OnValue<float, &E::mFogHeightFalloff>);
    Bind(props, this, k[eEnv_FogDensity], &E::OnValue<float, &E::mFogDensity>);
    Bind(props, this, k[eEnv_Groups], &E::OnValue<FlagsK7LightEnvGroupSet, &E::mGroups>);
    // Runs after the last Bind so that every key bound above delivers its present value. Otherwise
    // the record would keep its initial values until a key changed.
    props->CallAllCallbacks(this);
}

// Each half tests and clears its own pointer, so a second call does nothing, as when the
// destructor follows an explicit Detach. mpScene is left set.
void Environment::Detach() {
    if (mpAgent) {
        DropCallbacks(this, mpAgent);
        mpAgent = nullptr;
    }
    if (mpLightManager) {
        mpLightManager->RemoveEnvironment(this);
        mpLightManager = nullptr;
    }
}

// Gives an empty Symbol before Attach and after Detach.
Symbol Environment::GetNameSymbol() const { return mpAgent ? mpAgent->GetNameSymbol() : Symbol(); }

// ---- EnvironmentLightGroup ---------------------------------------------------------------

EnvironmentLightGroup::EnvironmentLightGroup(const EnvironmentLightGroup& o)
    : LightManagerModule(),
      ListNode<EnvironmentLightGroup, 0>(),
      mPriority(o.mPriority),
      mEnlightenIntensity(o.mEnlightenIntensity),
      mGroups(o.mGroups),
      mFlags(o.mFlags) {}

EnvironmentLightGroup::~EnvironmentLightGroup() {
    Detach();
    mpScene = nullptr;
}

void EnvironmentLightGroup::CreateDefaultPropFile(ResourceConcreteLocation* location) {
    EnvironmentKeys::WriteLightGroupFile(location);
}

void EnvironmentLightGroup::CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    CreateFor<EnvironmentLightGroup>(agent, moduleProps);
}

EnvironmentLightGroup* EnvironmentLightGroup::FindForAgent(Agent* agent) {
    return FindFor<EnvironmentLightGroup>(agent);
}

void EnvironmentLightGroup::Attach(Agent* agent) {
    if (!agent) return;
    mpScene = agent->GetScene();
    mpLightManager = LightManager::Get(mpScene);
    mpAgent = agent;
    // Listing comes before the keys are read, so the manager first sees the group with its
    // constructed or copied values.
    if (mpLightManager) mpLightManager->AddEnvironmentLightGroup(this);
    PropertySet* props = agent->mhAgentProps.GetObject();
    if (!props) return;
    using G = EnvironmentLightGroup;
    using namespace EnvironmentKeys;
    const Symbol* k = kLightGroupKeys;
    Bind(props, this, k[eLightGroup_Enabled], &G::OnFlag<eFlag_Enabled>);
    Bind(props, this, k[eLightGroup_Priority], &G::OnValue<int32_t, &G::mPriority>);
    // Intensity goes through its own handler, while the group's other values are stored by the
    // OnValue and OnFlag templates.
    Bind(props, this, k[eLightGroup_EnlightenIntensity], &G::OnEnlightenIntensity);
    Bind(props, this, k[eLightGroup_Groups], &G::OnValue<FlagsK7LightEnvGroupSet, &G::mGroups>);
    props->CallAllCallbacks(this);
}

void EnvironmentLightGroup::Detach() {
    if (mpAgent) {
        // Has to come before mpAgent is cleared, because the property set holding the callbacks is
        // reached through the agent.
        DropCallbacks(this, mpAgent);
        mpAgent = nullptr;
    }
    if (mpLightManager) {
        mpLightManager->RemoveEnvironmentLightGroup(this);
        mpLightManager = nullptr;
    }
}

Symbol EnvironmentLightGroup::GetNameSymbol() const { return mpAgent ? mpAgent->GetNameSymbol() : Symbol(); }
