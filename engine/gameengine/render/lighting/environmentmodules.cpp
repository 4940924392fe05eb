// Environment and EnvironmentLightGroup: set-up for an agent, the key
// callbacks that mirror the module files into the records, and the
// registration with the scene light manager.
#include "gameengine/render/lighting/environmentmodules.h"

#include "gameengine/app/globalprefsobject.h"
#include "gameengine/meta/propertyset.h"
#include "gameengine/render/lighting/environmentkeys.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/scene/agent.h"
#include "gameengine/scene/scene.h"

namespace {

template <class T>
T* As(void* object) {
    return static_cast<T*>(object);
}

template <class Record, uint32_t Bit>
void SetBit(void* object, const bool* value) {
    Record* record = As<Record>(object);
    if (*value)
        record->mFlags |= Bit;
    else
        record->mFlags &= ~Bit;
}

template <class Record, class T, T Record::*Field>
void Store(void* object, const T* value) {
    As<Record>(object)->*Field = *value;
}

// Stored when different; a NaN never counts as different.
void StoreIntensity(void* object, const float* value) {
    EnvironmentLightGroup* group = As<EnvironmentLightGroup>(object);
    if (*value != *value || *value == group->mEnlightenIntensity) return;
    group->mEnlightenIntensity = *value;
}

template <class T>
void Bind(PropertySet* props, void* record, Symbol key, void (*call)(void*, const T*)) {
    props->AddKeyCallback(key, new PrefsKeyCallback<T>(record, call), true);
}

template <class T>
void CreateFor(Agent* agent, const Handle<PropertySet>& moduleProps) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!props || !node || moduleProps.IsEmpty() || !props->IsMyParent(moduleProps, true)) return;
    auto* record = new T();
    record->Attach(agent);
    if (!node->AddObjData(record, Symbol())) delete record;
}

template <class T>
T* FindFor(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<T>(Symbol(), false) : nullptr;
}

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

void Environment::Attach(Agent* agent) {
    if (!agent) return;
    mpScene = agent->GetScene();
    mpLightManager = LightManager::Get(mpScene);
    mpAgent = agent;
    if (mpLightManager) mpLightManager->AddEnvironment(this);
    PropertySet* props = agent->mhAgentProps.GetObject();
    if (!props) return;
    using E = Environment;
    using namespace EnvironmentKeys;
    const Symbol* k = kEnvironmentKeys;
    Bind<bool>(props, this, k[eEnv_Enabled], &SetBit<E, eFlag_Enabled>);
    Bind<bool>(props, this, k[eEnv_EnabledOnHigh], &SetBit<E, eFlag_EnabledOnHigh>);
    Bind<bool>(props, this, k[eEnv_EnabledOnMedium], &SetBit<E, eFlag_EnabledOnMedium>);
    Bind<bool>(props, this, k[eEnv_EnabledOnLow], &SetBit<E, eFlag_EnabledOnLow>);
    Bind<int32_t>(props, this, k[eEnv_Priority], &Store<E, int32_t, &E::mPriority>);
    Bind<bool>(props, this, k[eEnv_FogEnabled], &SetBit<E, eFlag_FogEnabled>);
    Bind<Color>(props, this, k[eEnv_FogColor], &Store<E, Color, &E::mFogColor>);
    Bind<float>(props, this, k[eEnv_FogMaxOpacity], &Store<E, float, &E::mFogMaxOpacity>);
    Bind<float>(props, this, k[eEnv_FogStartDistance], &Store<E, float, &E::mFogStartDistance>);
    Bind<float>(props, this, k[eEnv_FogHeight], &Store<E, float, &E::mFogHeight>);
    Bind<float>(props, this, k[eEnv_FogHeightFalloff], &Store<E, float, &E::mFogHeightFalloff>);
    Bind<float>(props, this, k[eEnv_FogDensity], &Store<E, float, &E::mFogDensity>);
    Bind<FlagsK7LightEnvGroupSet>(props, this, k[eEnv_Groups],
                                  &Store<E, FlagsK7LightEnvGroupSet, &E::mGroups>);
    props->CallAllCallbacks(this);
}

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
    if (mpLightManager) mpLightManager->AddEnvironmentLightGroup(this);
    PropertySet* props = agent->mhAgentProps.GetObject();
    if (!props) return;
    using G = EnvironmentLightGroup;
    using namespace EnvironmentKeys;
    const Symbol* k = kLightGroupKeys;
    Bind<bool>(props, this, k[eLightGroup_Enabled], &SetBit<G, eFlag_Enabled>);
    Bind<int32_t>(props, this, k[eLightGroup_Priority], &Store<G, int32_t, &G::mPriority>);
    Bind<float>(props, this, k[eLightGroup_EnlightenIntensity], &StoreIntensity);
    Bind<FlagsK7LightEnvGroupSet>(props, this, k[eLightGroup_Groups],
                                  &Store<G, FlagsK7LightEnvGroupSet, &G::mGroups>);
    props->CallAllCallbacks(this);
}

void EnvironmentLightGroup::Detach() {
    if (mpAgent) {
        DropCallbacks(this, mpAgent);
        mpAgent = nullptr;
    }
    if (mpLightManager) {
        mpLightManager->RemoveEnvironmentLightGroup(this);
        mpLightManager = nullptr;
    }
}

Symbol EnvironmentLightGroup::GetNameSymbol() const { return mpAgent ? mpAgent->GetNameSymbol() : Symbol(); }
