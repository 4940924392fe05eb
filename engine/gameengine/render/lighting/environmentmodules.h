// Environment and EnvironmentLightGroup: the agent modules of
// "module_environment.prop" (whether the environment applies and at which
// qualities, its priority, height fog and light groups) and
// "module_env_lightgroup.prop" (a group's switch, priority, indirect-lighting
// intensity and groups). Plain records mirroring their agent's keys,
// registered with the scene light manager, which reads them when it needs
// them; they do not follow their agent's node.
#pragma once

#include <cstdint>

#include "gameengine/core/math/color.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metatypename.h"
#include "gameengine/render/lighting/lightmanagermodule.h"
#include "gameengine/render/renderobjects/rendermesh.h"

class Agent;
class LightManager;
class PropertySet;
class ResourceConcreteLocation;
class Scene;

class Environment : public LightManagerModule, public ListNode<Environment, 0> {
public:
    enum : uint32_t {
        eFlag_Enabled = 0x1,
        eFlag_FogEnabled = 0x2,
        eFlag_EnabledOnHigh = 0x10000,
        eFlag_EnabledOnMedium = 0x20000,
        eFlag_EnabledOnLow = 0x40000,
    };

    Environment() = default;
    // A copy starts detached: values copied, no links, agent, manager or callbacks.
    Environment(const Environment& other);
    Environment& operator=(const Environment&) = delete;
    ~Environment() override;

    // The writer "environment".
    static void CreateDefaultPropFile(ResourceConcreteLocation* location);
    // The set-up routine "Environment".
    static void CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleProps);
    // Test double's entry: the engine never calls this; tests find the agent's module through it.
    static Environment* FindForAgent(Agent* agent);
    void Attach(Agent* agent);
    void Detach();
    void DetachFromLightManager() override { Detach(); }
    // Specified with no engine user named.
    Symbol GetNameSymbol() const;
    // Test double's entry: the engine never calls this; tests read the agent the module took.
    Agent* GetAgent() const { return mpAgent; }
    // Test double's entry: the engine never calls this; tests read the light manager the module registered with.
    LightManager* GetLightManager() const { return mpLightManager; }

    // The key callbacks, each bound as a member delegate taking the key's
    // value type: a flag bit set or cleared, or a value stored.
    template <uint32_t kBit>
    void OnFlag(bool on) {
        mFlags = on ? (mFlags | kBit) : (mFlags & ~kBit);
    }
    template <class T, T Environment::*Field>
    void OnValue(T value) {
        this->*Field = value;
    }

    Scene* mpScene = nullptr;
    Agent* mpAgent = nullptr;
    LightManager* mpLightManager = nullptr;
    int32_t mPriority = 0;
    Color mFogColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mFogStartDistance = 0.0f;
    float mFogMaxOpacity = 0.0f;
    float mFogDensity = 0.0f;
    float mFogHeightFalloff = 0.0f;
    float mFogHeight = 0.0f;
    FlagsK7LightEnvGroupSet mGroups;
    uint32_t mFlags = 0;
};

class EnvironmentLightGroup : public LightManagerModule, public ListNode<EnvironmentLightGroup, 0> {
public:
    enum : uint32_t { eFlag_Enabled = 0x1 };

    EnvironmentLightGroup() = default;
    EnvironmentLightGroup(const EnvironmentLightGroup& other);
    EnvironmentLightGroup& operator=(const EnvironmentLightGroup&) = delete;
    ~EnvironmentLightGroup() override;

    // The writer "env_lightgroup".
    static void CreateDefaultPropFile(ResourceConcreteLocation* location);
    // The set-up routine "EnvironmentLightGroup".
    static void CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleProps);
    // Test double's entry: the engine never calls this; tests find the agent's module through it.
    static EnvironmentLightGroup* FindForAgent(Agent* agent);
    void Attach(Agent* agent);
    void Detach();
    void DetachFromLightManager() override { Detach(); }
    // Specified with no engine user named.
    Symbol GetNameSymbol() const;
    // Test double's entry: the engine never calls this; tests read the agent the module took.
    Agent* GetAgent() const { return mpAgent; }
    // Test double's entry: the engine never calls this; tests read the light manager the module registered with.
    LightManager* GetLightManager() const { return mpLightManager; }

    // The key callbacks, member delegates as the environment's.
    template <uint32_t kBit>
    void OnFlag(bool on) {
        mFlags = on ? (mFlags | kBit) : (mFlags & ~kBit);
    }
    template <class T, T EnvironmentLightGroup::*Field>
    void OnValue(T value) {
        this->*Field = value;
    }
    // Stored when different; a NaN never counts as different.
    void OnEnlightenIntensity(float value) {
        if (value == value && value != mEnlightenIntensity) mEnlightenIntensity = value;
    }

    Scene* mpScene = nullptr;
    Agent* mpAgent = nullptr;
    LightManager* mpLightManager = nullptr;
    int32_t mPriority = 0;
    float mEnlightenIntensity = 1.0f;
    FlagsK7LightEnvGroupSet mGroups;
    uint32_t mFlags = 0;
};

QV_META_TYPE_NAME(Environment, "class Environment");
QV_META_TYPE_NAME(EnvironmentLightGroup, "class EnvironmentLightGroup");
QV_META_DECLARE_TYPE(Environment);
QV_META_DECLARE_TYPE(EnvironmentLightGroup);
