// The VFX group agent module: it builds live emitters from a list of
// emitter property sets and nested groups from a list of group sets, picks
// which of them run (all, a random pick or the next in sequence), starts
// them again on a timer or when they have finished, and overrides emitter
// settings for all of its emitters (or one of them) and passes the same
// overrides down to its child groups. The keys and their handlers come from
// the key table tools/metagen/tables/render/vfxgroupkeys.table.
#pragma once

#include <cstdint>

#include "gameengine/core/math/color.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/math/random.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/particles/particletypes.h"

class Agent;
class MetaClassDescription;
class ParticleEmitter;
class ParticleManager;
class PropertySet;
class ResourceConcreteLocation;

// The group's keys: per key its value type, handler and default (rows
// generated from the key table, in registration order).
struct VfxGroupKeys {
    struct File {
        const char* mpName;
        int32_t mParent;
    };
    struct Row {
        uint64_t mKey;
        int32_t mFile;
        MetaClassDescription* (*mpType)();
        void (*mpApply)(class VfxGroup& group, const void* value);
        void (*mpWriteDefault)(PropertySet& set);
    };
    static const File kFiles[];
    static const int32_t kFileCount;
    static const Row kRows[];
    static const int32_t kRowCount;
    // The row of a key, or null.
    static const Row* Find(uint64_t key);
};

class VfxGroup : public NodeListener, public ListNode<VfxGroup, 0> {
public:
    static constexpr const char* kModuleFile = "module_vfx_group.prop";
    static constexpr uint64_t kEmitterListKey = 0x310EF51DFED3726Bull;
    static constexpr uint64_t kGroupListKey = 0x500CDF8417FEC3ADull;
    static constexpr uint64_t kEnabledKey = 0x46686AE3C8FE15B1ull;
    static constexpr uint64_t kEnableWeightKey = 0xF6F871C14F236395ull;
    static constexpr uint64_t kRandomizedBaseKey = 0x99B055C6A2208BF9ull;
    static constexpr uint64_t kKeyControlKey = 0x109913F1A4FE672Eull;
    // The emitter keys the group drives directly.
    static constexpr uint64_t kEmitterEnableWeightKey = 0xF7104375094DA2F6ull;
    static constexpr uint64_t kEmitterRandomizedKey = 0xDC607B71AD2B21C3ull;

    VfxGroup();
    // A copy takes every setting, the agent and the set lists, but owns no
    // emitter or child group and is in no manager list and no handler list:
    // destroying it leaves its source's emitters, children and links alone.
    VfxGroup(const VfxGroup& other);
    VfxGroup& operator=(const VfxGroup&) = delete;
    ~VfxGroup() override;

    // ---- module -------------------------------------------------------------------

    static void BuildDefaultSet(PropertySet& set);
    static void CreateDefaultProperties(ResourceConcreteLocation* location);
    // For an agent inheriting the module file: makes the root group and adds
    // it to the agent's node.
    static void CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleProps);
    static VfxGroup* FindOnAgent(Agent* agent);

    // Joins the scene's manager, registers the handlers on `props` (the
    // agent's own set when it does not load) and delivers the current values.
    void RegisterPropertyCallbacks(Agent* agent, const Handle<PropertySet>& props);
    // Removes the handlers, releases the agent and leaves the manager.
    void Detach();

    // ---- run time -----------------------------------------------------------------

    void Update(float dt);
    void SetAgentVisible(bool visible);
    ParticleEmitter* GetEmitter(int32_t index) const;
    VfxGroup* GetGroup(int32_t index) const;
    // Test double's entry: the engine never asks; tests count the emitters built.
    int32_t GetEmitterCount() const { return mEmitters.GetSize(); }
    // Test double's entry: the engine never asks; tests count the child groups built.
    int32_t GetGroupCount() const { return mGroups.GetSize(); }
    bool HasActiveEmitter() const;

    // The forwarding call of the group's settings: `function` with the
    // argument (a pointer, uint32, float or bool) on every non-null element
    // when `index` is -1, else on the element at `index` alone (none when
    // it is out of range or null).
    template <class T, class A>
    static void ForEachChildCall(const DCArray<T*>& children, void (T::*function)(A), A argument, int32_t index) {
        if (index == -1) {
            for (int32_t i = 0; i < children.GetSize(); ++i)
                if (T* child = children[i]) (child->*function)(argument);
            return;
        }
        if (index >= 0 && index < children.GetSize())
            if (T* child = children[index]) (child->*function)(argument);
    }

    void SetSpawnScaleA(float value);
    void SetSpawnScaleB(float value);
    void SetSpawnScaleC(float value);
    void SetSpawnColor(const Color& color);
    void RestartEmitters(bool updateNow);
    void Restart();
    void EnableEmitters(bool enable, float weight);
    void EnableGroups(bool enable, float weight);
    void ApplyRandomizedValue();
    bool IsActive() const { return mbEnabled || mEnableWeight > 0.0f; }

    // ---- key handlers -------------------------------------------------------------

    template <class T, class V>
    void StoreKey(T& slot, const V& value, int32_t) {
        slot = T(value);
    }
    void SetEmitterPropsKey(const DCArray<Handle<PropertySet>>& list);
    void SetGroupPropsKey(const DCArray<Handle<PropertySet>>& list);
    void SetEnableCountKey(int32_t count);
    void SetEnabledKey(bool enabled);
    void SetEnableWeightKey(float weight);
    void SetRandomizedBaseKey(float value);
    void SetRandomizedSpreadKey(float value);

    // The override kinds (see the key table): each compares, stores, then
    // clears (the emitters' and children's own values return) or applies.
    template <class T, class E>
    void OverrideOrClearNegative(T& slot, T value, uint64_t key, uint64_t emitterKey, const E& emitterValue);
    void OverrideTriState(int32_t& slot, int32_t value, int32_t unset, uint64_t key, uint64_t emitterKey);
    void OverrideSigned(int32_t& slot, int32_t value, int32_t unset, uint64_t key, uint64_t emitterKey);
    void OverrideSigned(float& slot, float value, float unset, uint64_t key, uint64_t emitterKey);
    void OverridePositive(int32_t& slot, int32_t value, int32_t unset, uint64_t key, uint64_t emitterKey);
    void OverridePerIndex(float& slot, float value, float unset, uint64_t key, uint64_t emitterKey);
    void OverrideSymbol(Symbol& slot, const Symbol& value, const Symbol& unset, uint64_t key,
                        uint64_t emitterKey);
    template <class T>
    void OverrideUnset(T& slot, const T& value, const T& unset, uint64_t key, uint64_t emitterKey);

    // ---- members (in stored order) ------------------------------------------------

    bool mbEnabled = true;
    bool mbTriggered = false;
    bool mbAutoRetrigger = false;
    int32_t mRandomSeed = 0;
    // Keys 64, 65, 66, 22, 1, 2, 23 to 30 of the table.
    int32_t mIntValues[14] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, -1};
    int32_t mEmitterIndex = -1;
    int32_t mGroupIndex = -1;
    int32_t mEnableCount = 1;
    float mEnableWeight = -1.0f;
    // Keys 31, 14, 15, 13, the per-index keys 36 to 41, then 42 to 45.
    float mFloatValues[14] = {-1, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    float mRetriggerPeriod = -1.0f;
    float mRetriggerJitter = 0.0f;
    // Keys 33 and 34.
    float mFloatValues2[2] = {-1, -1};
    float mRandomizedBase = -1.0f;
    float mRandomizedSpread = -1.0f;
    float mSpawnScaleA = 1.0f;
    float mSpawnScaleB = 1.0f;
    float mSpawnScaleC = 1.0f;
    // Keys 47, 67, 48 to 52, 54, 55, 56, 53.
    float mFloatValues3[11] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    // Keys 18, 19, 20; 21; 57.
    Vector3 mVectorValues[3];
    Quaternion mRotationValue;
    Color mColorValue{1.0f, 1.0f, 1.0f, 1.0f};
    Color mSpawnColor{1.0f, 1.0f, 1.0f, 1.0f};
    Ptr<Agent> mpAgent;
    // Keys 61, 62; 63; 58, 59, 60.
    Symbol mSymbolValues[2];
    EnumK7LightEnvGroup mLightEnvGroupValue{EnumK7LightEnvGroup::eLightEnvGroup_None};
    Symbol mSymbolValues2[3];
    EnumEmittersEnableType mEnableType{EnumEmittersEnableType::eEmittersEnableType_All};
    EnumEmitterTriggerEnable mTriggerEnable{EnumEmitterTriggerEnable::eEmitterTriggerEnable_Default};
    Random mRandom;
    DCArray<Handle<PropertySet>> mEmitterProps;
    DCArray<Handle<PropertySet>> mGroupProps;
    DCArray<ParticleEmitter*> mEmitters;
    DCArray<VfxGroup*> mGroups;
    int32_t mEmitterCursor = 0;
    int32_t mGroupCursor = 0;
    float mRetriggerTimer = -1.0f;
    float mRandomizedValue = -1.0f;
    ParticleManager* mpParticleManager = nullptr;

    // The set the handlers sit on, and the sets of the groups above this
    // one (a child list naming one of them is refused).
    PropertySet* mpProps = nullptr;
    const VfxGroup* mpParent = nullptr;

    // The seed a group whose seed is 0 restarts from: the low 32 bits of the
    // high-resolution performance counter, or, while seeds are
    // deterministic (a fixed step), the next of the process's seed sequence
    // (Random::NextCounterSeed).
    static uint32_t CounterSeed();
    // Where Restart takes that seed from (CounterSeed by default; tests fix it).
    // Test double's entry: the engine never calls this; tests inject a fixed seed.
    static void SetCounterSeedSource(uint32_t (*source)());

private:
    void DestroyEmitters();
    void DestroyGroups();
    void ClearOverride(uint64_t emitterKey, uint64_t key, int32_t onlyIndex);
    template <class T>
    void ApplyToEmitters(uint64_t emitterKey, const T& value, int32_t onlyIndex);
    template <class T>
    void ApplyToGroups(uint64_t key, const T& value, int32_t onlyIndex);
    void EnableEmitter(ParticleEmitter* emitter, bool enable, float weight);
    void EnableGroup(VfxGroup* group, bool enable, float weight);
    bool OnPath(const PropertySet* set) const;
    float NextFloat(float min, float max);
    bool mbRegistered = false;
    bool mbOwnProps = false;
};

QV_META_TYPE_NAME(VfxGroup, "class VfxGroup");
QV_META_DECLARE_TYPE(VfxGroup);
QV_META_DECLARE_TYPE(VfxGroup*);
QV_DECLARE_CONTAINER(DCArray<VfxGroup*>);
