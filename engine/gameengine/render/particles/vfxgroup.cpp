// The VFX group module: its module file, its set lists (emitters and child
// groups), the overrides it hands down, the enable picks, restart and the
// per-frame re-trigger.
#include "gameengine/render/particles/vfxgroup.h"

#include <cmath>
#include <type_traits>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/math/random.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/particles/particleemitter.h"
#include "gameengine/render/particles/particlemanager.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenerender.h"

namespace {

// Shared by all groups. SetCounterSeedSource puts the default back when given null, so Restart can
// call through this pointer without a check.
uint32_t (*gCounterSeed)() = &VfxGroup::CounterSeed;

// One key's handler: the generated row's function on this group.
class VfxGroupKeyCallback final : public FunctionBase {
public:
    // Holds a bare pointer to the group and does not own it. The handlers must be off the set
    // before the group dies, which the group's Detach sees to.
    VfxGroupKeyCallback(VfxGroup* group, int32_t row) : mpGroup(group), mRow(row) {}

    // Two handlers match when they serve the same group and the same row, so two groups listening
    // on one set keep separate handlers for the same key.
    bool IsEqual(const FunctionBase* other) const override {
        const auto* o = dynamic_cast<const VfxGroupKeyCallback*>(other);
        return o && o->mpGroup == mpGroup && o->mRow == mRow;
    }
    void* GetObject() const override { return mpGroup; }
    // Specified with no engine user named.
    MetaClassDescription* GetArgClassDescription() const override {
        return VfxGroupKeys::kRows[mRow].mpType();
    }
    void Invoke1(void* value, MetaClassDescription* type) override {
        const VfxGroupKeys::Row& row = VfxGroupKeys::kRows[mRow];
        // The row's function receives an untyped pointer, so a value of another type would be
        // misread. Such a value is dropped, as is a null one; a null type is taken to mean the
        // row's own type.
        if (!value || (type && type != row.mpType())) return;
        row.mpApply(*mpGroup, value);
    }

    // Because this allocator is noexcept, a null result makes the new expression yield null
    // without running the constructor.
    static void* operator new(size_t size) noexcept { return delegate_support::AllocOptimized(size); }
    static void operator delete(void* block) noexcept { delegate_support::FreeOptimized(block); }

private:
    VfxGroup* mpGroup;
    int32_t mRow;
};
// A field added to the handler must keep it within kOptimizedSize, or the build stops here.
static_assert(sizeof(VfxGroupKeyCallback) <= delegate_support::kOptimizedSize);

// Linear search by key hash. An unknown key gives null, which ApplyToEmitters treats as nothing to
// do.
const ParticleEmitterKeys::Row* EmitterRow(uint64_t key) {
    for (int32_t i = 0; i < ParticleEmitterKeys::kRowCount; ++i)
        if (ParticleEmitterKeys::kRows[i].mKey == key) return &ParticleEmitterKeys::kRows[i];
    return nullptr;
}

// Equality as the overrides see it: vectors within 1e-4, the rest exact.
bool Same(const Vector3& a, const Vector3& b) { return (a - b).LengthSquared() < 1e-8f; }
// Compared component by component, so q and -q count as different although they describe the same
// rotation.
bool Same(const Quaternion& a, const Quaternion& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
bool Same(const Color& a, const Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }
template <class T>
bool Same(const T& a, const T& b) {
    return a == b;
}

// The set of a handle, loaded now when it can be.
PropertySet* SetOf(const Handle<PropertySet>& handle) {
    return handle.IsEmpty() ? nullptr : handle.GetObject();
}

// A key change announced on a set, so that its handlers apply the set's own value again.
void Announce(PropertySet* set, uint64_t key) {
    // A null set is accepted, because ClearOverride passes null for entries that are not loaded.
    if (!set) return;
    PropertySet::KeyInfo* info = nullptr;
    PropertySet* owner = nullptr;
    // The key may live in a parent set. The search then returns that set as owner, and the change
    // is announced there instead of on the set passed in.
    set->GetKeyInfo(Symbol(key), &info, &owner, PropertySet::eKey_SearchParents);
    if (info) set->NotifyChange(8, owner ? owner : set, info);
}

// -1 addresses every entry, any other value the entry at that index alone.
bool Addressed(int32_t index, int32_t filter) { return filter == -1 || index == filter; }

}  // namespace

const VfxGroupKeys::Row* VfxGroupKeys::Find(uint64_t key) {
    for (int32_t i = 0; i < kRowCount; ++i)
        if (kRows[i].mKey == key) return &kRows[i];
    return nullptr;
}

// ---- module -------------------------------------------------------------------------

VfxGroup::VfxGroup() = default;

// Copies settings, override values, random state and the two handle lists, but not the built
// emitters and child groups, the set pointer, the parent or the particle manager. The list node is
// default-built as well, so the copy is not linked where the source is. It gets children of its
// own when its keys are applied.
VfxGroup::VfxGroup(const VfxGroup& o)
    : NodeListener(o),
      ListNode<VfxGroup, 0>(),
      mbEnabled(o.mbEnabled),
      mbTriggered(o.mbTriggered),
      mbAutoRetrigger(o.mbAutoRetrigger),
      mRandomSeed(o.mRandomSeed),
      mEmitterIndex(o.mEmitterIndex),
      mGroupIndex(o.mGroupIndex),
      mEnableCount(o.mEnableCount),
      mEnableWeight(o.mEnableWeight),
      mRetriggerPeriod(o.mRetriggerPeriod),
      mRetriggerJitter(o.mRetriggerJitter),
      mRandomizedBase(o.mRandomizedBase),
      mRandomizedSpread(o.mRandomizedSpread),
      mSpawnScaleA(o.mSpawnScaleA),
      mSpawnScaleB(o.mSpawnScaleB),
      mSpawnScaleC(o.mSpawnScaleC),
      mRotationValue(o.mRotationValue),
      mColorValue(o.mColorValue),
      mSpawnColor(o.mSpawnColor),
      mpAgent(o.mpAgent),
      mLightEnvGroupValue(o.mLightEnvGroupValue),
      mEnableType(o.mEnableType),
      mTriggerEnable(o.mTriggerEnable),
      mRandom(o.mRandom),
      mEmitterProps(o.mEmitterProps),
      mGroupProps(o.mGroupProps),
      mEmitterCursor(o.mEmitterCursor),
      mGroupCursor(o.mGroupCursor),
      mRetriggerTimer(o.mRetriggerTimer),
      mRandomizedValue(o.mRandomizedValue) {
    for (int32_t i = 0; i < 14; ++i) {
        mIntValues[i] = o.mIntValues[i];
        mFloatValues[i] = o.mFloatValues[i];
    }
    for (int32_t i = 0; i < 2; ++i) {
        mFloatValues2[i] = o.mFloatValues2[i];
        mSymbolValues[i] = o.mSymbolValues[i];
    }
    for (int32_t i = 0; i < 11; ++i)
        mFloatValues3[i] = o.mFloatValues3[i];
    for (int32_t i = 0; i < 3; ++i) {
        mVectorValues[i] = o.mVectorValues[i];
        mSymbolValues2[i] = o.mSymbolValues2[i];
    }
}

// Children go first, while the agent and the handle lists are still there to find their sets and
// locks. Detach clears the agent, so it has to follow.
VfxGroup::~VfxGroup() {
    DestroyEmitters();
    DestroyGroups();
    Detach();
    mEmitterProps.Clear();
    mGroupProps.Clear();
    NodeListener::Detach();
}

// Defaults come from the same table that drives the callbacks, so a new row gets its default and
// its handler together.
void VfxGroup::BuildDefaultSet(PropertySet& set) {
    for (int32_t i = 0; i < VfxGroupKeys::kRowCount; ++i)
        VfxGroupKeys::kRows[i].mpWriteDefault(set);
}

void VfxGroup::CreateDefaultProperties(ResourceConcreteLocation* location) {
    PropertySet set;
    BuildDefaultSet(set);
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), set);
}

// An agent gets a group when its property set has the module's set among its parents. Registration
// runs before SetAgentVisible because it builds the emitters that the visibility is handed to. If
// the node refuses the object, the group is still owned here and is deleted.
void VfxGroup::CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!props || !node || !props->IsMyParent(moduleProps, true)) return;
    auto* group = new VfxGroup();
    group->RegisterPropertyCallbacks(agent, agent->mhAgentProps);
    group->SetAgentVisible(!agent->mbHidden);
    if (!node->AddObjData(group, Symbol())) delete group;
}

VfxGroup* VfxGroup::FindOnAgent(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? static_cast<VfxGroup*>(node->FindObjDataOfType(GetMetaClassDescription<VfxGroup>()))
                : nullptr;
}

uint32_t VfxGroup::CounterSeed() { return Random::NextCounterSeed(); }

void VfxGroup::SetCounterSeedSource(uint32_t (*source)()) {
    gCounterSeed = source ? source : &VfxGroup::CounterSeed;
}

// Runs once per group; later calls return at once. Without a usable set from the handle it falls
// back to the agent's own set. The agent, manager and mpProps are in place before any handler
// runs, since the list handlers need the agent to build children and OnPath compares mpProps.
void VfxGroup::RegisterPropertyCallbacks(Agent* agent, const Handle<PropertySet>& props) {
    if (mbRegistered) return;
    mpAgent = agent;
    if (!agent) return;
    mbRegistered = true;
    if (Scene* scene = agent->GetScene())
        if (auto* manager = scene->GetParticleManager()) {
            mpParticleManager = manager;
            manager->AddVfxGroup(this);
        }
    PropertySet* set = SetOf(props);
    if (!set) set = agent->mhAgentProps.GetObject();
    mpProps = set;
    // Remembered because the agent's own set may be gone by the time Detach runs; Detach then
    // leaves mpProps alone and goes through the agent's handle.
    mbOwnProps = set == agent->mhAgentProps.GetObject();
    if (!set) return;
    for (int32_t i = 0; i < VfxGroupKeys::kRowCount; ++i)
        set->AddKeyCallback(Symbol(VfxGroupKeys::kRows[i].mKey), new VfxGroupKeyCallback(this, i));
    // Applies the values already in the set. This is where the emitters and child groups get
    // built, which makes registration recursive down the tree of groups.
    set->CallAllCallbacks(this);
}

// Can be called again without harm: the set, agent and manager pointers are cleared as they are
// released, and null ones are skipped.
void VfxGroup::Detach() {
    Agent* agent = mpAgent.get();
    PropertySet* own = agent ? agent->mhAgentProps.GetObject() : nullptr;
    // The agent's own set is reached through its handle (it may be gone by
    // now); a child's set stays loaded while the parent's lock holds it.
    if (mpProps && mpProps != own && !mbOwnProps) mpProps->RemoveAllCallbacks(this);
    mpProps = nullptr;
    if (own) own->RemoveAllCallbacks(this);
    mpAgent = nullptr;
    if (mpParticleManager) {
        mpParticleManager->RemoveVfxGroup(this);
        mpParticleManager = nullptr;
    }
}

// ---- the lists ----------------------------------------------------------------------

void VfxGroup::DestroyEmitters() {
    // Equal sizes mean the two lists were built together, so entry i of one belongs to entry i of
    // the other. In a copied group, or one given a list without an agent, there are handles but no
    // emitters, and no lock was taken that could be given back.
    if (mEmitters.GetSize() == mEmitterProps.GetSize())
        for (int32_t i = 0; i < mEmitters.GetSize(); ++i) {
            // A null entry stands for a set that could not be had. No lock was taken for it, so
            // none is released.
            if (!mEmitters[i]) continue;
            if (PropertySet* set = SetOf(mEmitterProps[i])) set->RemoveAllCallbacks(mEmitters[i]);
            if (HandleObjectInfo* info = mEmitterProps[i].GetObjectInfo()) info->AdjustLockCount(-1);
        }
    for (int32_t i = 0; i < mEmitters.GetSize(); ++i)
        delete mEmitters[i];
    mEmitters.Clear();
    mEmitterProps.Clear();
}

// Works like DestroyEmitters. Deleting a child runs its destructor, which takes down its own
// emitters and groups in turn.
void VfxGroup::DestroyGroups() {
    if (mGroups.GetSize() == mGroupProps.GetSize())
        for (int32_t i = 0; i < mGroups.GetSize(); ++i) {
            if (!mGroups[i]) continue;
            if (PropertySet* set = SetOf(mGroupProps[i])) set->RemoveAllCallbacks(mGroups[i]);
            if (HandleObjectInfo* info = mGroupProps[i].GetObjectInfo()) info->AdjustLockCount(-1);
        }
    for (int32_t i = 0; i < mGroups.GetSize(); ++i)
        delete mGroups[i];
    mGroups.Clear();
    mGroupProps.Clear();
}

void VfxGroup::SetEmitterPropsKey(const DCArray<Handle<PropertySet>>& list) {
    // The list may be the one being replaced (a copy of the key's value).
    const DCArray<Handle<PropertySet>> given(list);
    // Clears mEmitterProps as well, which is why the copy has to be made before this call.
    DestroyEmitters();
    mEmitterProps = given;
    Agent* agent = mpAgent.get();
    // With no agent the handles are still stored, but nothing is built from them.
    if (mEmitterProps.IsEmpty() || !agent) return;
    const Handle<PropertySet> material{Symbol(ParticleEmitter::kMaterialFile)};
    for (int32_t i = 0; i < mEmitterProps.GetSize(); ++i) {
        ParticleEmitter* emitter = nullptr;
        if (PropertySet* set = SetOf(mEmitterProps[i])) {
            // Keeps the set loaded for as long as the emitter listens to it. DestroyEmitters gives
            // the lock back, so the two must stay paired.
            if (HandleObjectInfo* info = mEmitterProps[i].GetObjectInfo()) info->AdjustLockCount(1);
            emitter = new ParticleEmitter();
            emitter->RegisterPropertyCallbacks(agent, mEmitterProps[i], set->IsMyParent(material, true));
        }
        if (mEmitters.GetSize() == mEmitters.GetCapacity())
            mEmitters.Resize(mEmitters.GetCapacity() > 10 ? mEmitters.GetCapacity() : 10);
        // Pushed even when null, so that emitter i keeps matching mEmitterProps[i]. The per-index
        // overrides and the cleanup both depend on that.
        mEmitters.PushBack(emitter);
    }
}

// Walks from this group up through its parents. Siblings are not looked at, so one set may appear
// twice in a list; what is refused is a loop, such as A listing B while B lists A.
bool VfxGroup::OnPath(const PropertySet* set) const {
    for (const VfxGroup* g = this; g; g = g->mpParent)
        if (g->mpProps == set) return true;
    return false;
}

void VfxGroup::SetGroupPropsKey(const DCArray<Handle<PropertySet>>& list) {
    const DCArray<Handle<PropertySet>> given(list);
    DestroyGroups();
    mGroupProps = given;
    Agent* agent = mpAgent.get();
    if (mGroupProps.IsEmpty() || !agent) return;
    for (int32_t i = 0; i < mGroupProps.GetSize(); ++i) {
        VfxGroup* child = nullptr;
        if (PropertySet* set = SetOf(mGroupProps[i])) {
            if (OnPath(set)) {
                // A set already above (or at) this group would nest groups without end.
                RenderLog("VfxGroup: child group set %s is already on the group's path; left out",
                          mGroupProps[i].GetObjectName().AsDebugString());
            } else {
                if (HandleObjectInfo* info = mGroupProps[i].GetObjectInfo()) info->AdjustLockCount(1);
                child = new VfxGroup();
                // Must be set before the child registers. Registration builds the grandchildren at
                // once, and their OnPath check climbs through this pointer.
                child->mpParent = this;
                child->RegisterPropertyCallbacks(agent, mGroupProps[i]);
            }
        }
        if (mGroups.GetSize() == mGroups.GetCapacity())
            mGroups.Resize(mGroups.GetCapacity() > 10 ? mGroups.GetCapacity() : 10);
        // A child that was left out or could not be loaded still takes a null slot, which keeps
        // group i in step with mGroupProps[i].
        mGroups.PushBack(child);
    }
}

ParticleEmitter* VfxGroup::GetEmitter(int32_t index) const {
    return index >= 0 && index < mEmitters.GetSize() ? mEmitters[index] : nullptr;
}

VfxGroup* VfxGroup::GetGroup(int32_t index) const {
    return index >= 0 && index < mGroups.GetSize() ? mGroups[index] : nullptr;
}

// Looks at this group's own emitters and not at those of its child groups.
bool VfxGroup::HasActiveEmitter() const {
    for (int32_t i = 0; i < mEmitters.GetSize(); ++i)
        if (mEmitters[i] && mEmitters[i]->IsActive()) return true;
    return false;
}

// ---- settings -----------------------------------------------------------------------

void VfxGroup::SetEnableCountKey(int32_t count) {
    // Zero and negative counts are ignored and the previous count stays.
    if (count > 0) mEnableCount = count;
}

void VfxGroup::SetEnabledKey(bool enabled) {
    if (enabled == mbEnabled) return;
    mbEnabled = enabled;
    Restart();
}

void VfxGroup::SetEnableWeightKey(float weight) {
    const float old = mEnableWeight;
    if (weight == old) return;
    mEnableWeight = weight;
    // Going back to -1 from a set weight lets the children's own weights apply again. Other
    // negative values are stored without clearing or handing down. In all cases a changed weight
    // ends in a restart.
    if (weight == -1.0f && old >= 0.0f) {
        ClearOverride(kEmitterEnableWeightKey, kEnableWeightKey, -1);
    } else if (weight >= 0.0f) {
        ApplyToEmitters(kEmitterEnableWeightKey, weight, -1);
        ApplyToGroups(kEnableWeightKey, weight, -1);
    }
    Restart();
}

void VfxGroup::SetRandomizedBaseKey(float value) {
    const float old = mRandomizedBase;
    if (value == old) return;
    mRandomizedBase = value;
    // Clears when the base goes from set to negative. ApplyRandomizedValue then normally finds a
    // negative value and hands nothing down, so the children keep their own.
    if (value < 0.0f && old >= 0.0f) ClearOverride(kEmitterRandomizedKey, kRandomizedBaseKey, -1);
    ApplyRandomizedValue();
}

void VfxGroup::SetRandomizedSpreadKey(float value) {
    if (value == mRandomizedSpread) return;
    mRandomizedSpread = value;
    ApplyRandomizedValue();
}

// ---- overrides ----------------------------------------------------------------------

void VfxGroup::ClearOverride(uint64_t emitterKey, uint64_t key, int32_t onlyIndex) {
    for (int32_t i = 0; i < mEmitterProps.GetSize(); ++i)
        if (Addressed(i, onlyIndex))
            Announce(mEmitterProps[i].IsLoaded() ? SetOf(mEmitterProps[i]) : nullptr, emitterKey);
    for (int32_t i = 0; i < mGroupProps.GetSize(); ++i)
        if (Addressed(i, onlyIndex))
            Announce(mGroupProps[i].IsLoaded() ? SetOf(mGroupProps[i]) : nullptr, key);
}

template <class T>
void VfxGroup::ApplyToEmitters(uint64_t emitterKey, const T& value, int32_t onlyIndex) {
    const ParticleEmitterKeys::Row* row = EmitterRow(emitterKey);
    // The row takes an untyped pointer, so T must be exactly the row's type. On a mismatch nothing
    // is applied: passing an int32_t for a bool key has no effect.
    if (!row || row->mpType() != GetMetaClassDescription<T>()) return;
    for (int32_t i = 0; i < mEmitters.GetSize(); ++i) {
        ParticleEmitter* e = mEmitters[i];
        if (!e || !e->GetState()) continue;
        // An explicit index wins over the group's own filter. With onlyIndex 2 just emitter 2 is
        // reached; with -1 mEmitterIndex decides, and if that is -1 too, all of them are.
        if (onlyIndex >= 0 ? i == onlyIndex : Addressed(i, mEmitterIndex)) row->mpApply(*e, &value);
    }
}

template <class T>
void VfxGroup::ApplyToGroups(uint64_t key, const T& value, int32_t onlyIndex) {
    const VfxGroupKeys::Row* row = VfxGroupKeys::Find(key);
    if (!row || row->mpType() != GetMetaClassDescription<T>()) return;
    for (int32_t i = 0; i < mGroups.GetSize(); ++i) {
        VfxGroup* g = mGroups[i];
        if (!g) continue;
        // The value goes through the child's own key handler, so the child stores it and passes it
        // on to its emitters and groups by the same rules.
        if (onlyIndex >= 0 ? i == onlyIndex : Addressed(i, mGroupIndex)) row->mpApply(*g, &value);
    }
}

// A negative value clears the override (when one was set); any other one
// goes to the emitters (as `emitterValue`) and the child groups.
template <class T, class E>
void VfxGroup::OverrideOrClearNegative(T& slot, T value, uint64_t key, uint64_t emitterKey,
                                       const E& emitterValue) {
    // The old value is kept because clearing depends on it: 1 to -1 clears the override, while -1
    // to -2 is stored and does nothing more.
    const T old = slot;
    if (value == old) return;
    slot = value;
    if (value < T(0)) {
        if (old >= T(0)) ClearOverride(emitterKey, key, -1);
        return;
    }
    ApplyToEmitters(emitterKey, emitterValue, -1);
    ApplyToGroups(key, value, -1);
}

void VfxGroup::OverrideTriState(int32_t& slot, int32_t value, int32_t, uint64_t key, uint64_t emitterKey) {
    // Negative means not overridden, zero off and above zero on. The emitters get a bool while
    // child groups get the raw number: 0 sends false to emitters and 0 to groups.
    OverrideOrClearNegative(slot, value, key, emitterKey, value > 0);
}

void VfxGroup::OverrideSigned(int32_t& slot, int32_t value, int32_t, uint64_t key, uint64_t emitterKey) {
    OverrideOrClearNegative(slot, value, key, emitterKey, value);
}

void VfxGroup::OverrideSigned(float& slot, float value, float, uint64_t key, uint64_t emitterKey) {
    OverrideOrClearNegative(slot, value, key, emitterKey, value);
}

// Here zero is the unset value: 0 to 3 hands down 3, and 3 to 0 clears. A negative value is stored
// but neither applied nor cleared.
void VfxGroup::OverridePositive(int32_t& slot, int32_t value, int32_t, uint64_t key, uint64_t emitterKey) {
    const int32_t old = slot;
    if (value == old) return;
    slot = value;
    if (value == 0) {
        if (old != 0) ClearOverride(emitterKey, key, -1);
    } else if (value > 0) {
        ApplyToEmitters(emitterKey, value, -1);
        ApplyToGroups(key, value, -1);
    }
}

void VfxGroup::OverridePerIndex(float& slot, float value, float, uint64_t, uint64_t emitterKey) {
    // The slot's position gives the child index, so the slot must be an element of mFloatValues
    // from 4 upwards. For mFloatValues[6] the index is 2, and only emitter 2 and child group 2 are
    // affected.
    const int32_t index = int32_t(&slot - &mFloatValues[4]);
    const float old = slot;
    if (value == old) return;
    slot = value;
    if (value < 0.0f) {
        if (old >= 0.0f) ClearOverride(emitterKey, kKeyControlKey, index);
        return;
    }
    // The child group at the index takes it as its own key-control value.
    ApplyToEmitters(emitterKey, value, index);
    ApplyToGroups(kKeyControlKey, value, index);
}

// Symbols have no unset value here, so any change is handed down, an empty symbol included.
void VfxGroup::OverrideSymbol(Symbol& slot, const Symbol& value, const Symbol&, uint64_t key,
                              uint64_t emitterKey) {
    if (value == slot) return;
    slot = value;
    ApplyToEmitters(emitterKey, value, -1);
    ApplyToGroups(key, value, -1);
}

template <class T>
void VfxGroup::OverrideUnset(T& slot, const T& value, const T& unset, uint64_t key, uint64_t emitterKey) {
    const T old = slot;
    // The comparison is with the stored value, which stays put when a change is too small. Tiny
    // vector steps therefore add up until they pass the tolerance and are applied.
    if (Same(value, old)) return;
    slot = value;
    if (Same(value, unset)) {
        if (!Same(old, unset)) ClearOverride(emitterKey, key, -1);
        return;
    }
    ApplyToEmitters(emitterKey, value, -1);
    ApplyToGroups(key, value, -1);
}

// The template's body is in this source file, so callers elsewhere can link only to the types
// instantiated here. A key with a new value type needs its own line.
template void VfxGroup::OverrideUnset<int32_t>(int32_t&, const int32_t&, const int32_t&, uint64_t, uint64_t);
template void VfxGroup::OverrideUnset<float>(float&, const float&, const float&, uint64_t, uint64_t);
template void VfxGroup::OverrideUnset<Vector3>(Vector3&, const Vector3&, const Vector3&, uint64_t, uint64_t);
template void VfxGroup::OverrideUnset<Quaternion>(Quaternion&, const Quaternion&, const Quaternion&, uint64_t,
                                                  uint64_t);
template void VfxGroup::OverrideUnset<Color>(Color&, const Color&, const Color&, uint64_t, uint64_t);
template void VfxGroup::OverrideUnset<EnumEmitterTriggerEnable>(EnumEmitterTriggerEnable&,
                                                                const EnumEmitterTriggerEnable&,
                                                                const EnumEmitterTriggerEnable&, uint64_t,
                                                                uint64_t);
template void VfxGroup::OverrideUnset<EnumK7LightEnvGroup>(EnumK7LightEnvGroup&, const EnumK7LightEnvGroup&,
                                                           const EnumK7LightEnvGroup&, uint64_t, uint64_t);

// ---- hand-downs from particle events --------------------------------------------------

void VfxGroup::SetSpawnScaleA(float value) {
    // An unchanged value stops here. Otherwise it goes to the children that mEmitterIndex and
    // mGroupIndex select, and child groups repeat the same steps.
    if (value == mSpawnScaleA) return;
    mSpawnScaleA = value;
    ForEachChildCall(mEmitters, &ParticleEmitter::SetSpawnScaleA, value, mEmitterIndex);
    ForEachChildCall(mGroups, &VfxGroup::SetSpawnScaleA, value, mGroupIndex);
}

void VfxGroup::SetSpawnScaleB(float value) {
    if (value == mSpawnScaleB) return;
    mSpawnScaleB = value;
    ForEachChildCall(mEmitters, &ParticleEmitter::SetSpawnScaleB, value, mEmitterIndex);
    ForEachChildCall(mGroups, &VfxGroup::SetSpawnScaleB, value, mGroupIndex);
}

void VfxGroup::SetSpawnScaleC(float value) {
    if (value == mSpawnScaleC) return;
    mSpawnScaleC = value;
    ForEachChildCall(mEmitters, &ParticleEmitter::SetSpawnScaleC, value, mEmitterIndex);
    ForEachChildCall(mGroups, &VfxGroup::SetSpawnScaleC, value, mGroupIndex);
}

void VfxGroup::SetSpawnColor(const Color& color) {
    if (Same(color, mSpawnColor)) return;
    mSpawnColor = color;
    ForEachChildCall<ParticleEmitter, const Color&>(mEmitters, &ParticleEmitter::SetSpawnColor, color, mEmitterIndex);
    ForEachChildCall<VfxGroup, const Color&>(mGroups, &VfxGroup::SetSpawnColor, color, mGroupIndex);
}

// Passes -1, so the index filters do not apply and the call reaches down through all levels of
// child groups.
void VfxGroup::RestartEmitters(bool updateNow) {
    ForEachChildCall(mEmitters, &ParticleEmitter::Trigger, updateNow, -1);
    ForEachChildCall(mGroups, &VfxGroup::RestartEmitters, updateNow, -1);
}

void VfxGroup::SetAgentVisible(bool visible) {
    ForEachChildCall(mEmitters, &ParticleEmitter::SetAgentVisible, visible, -1);
    ForEachChildCall(mGroups, &VfxGroup::SetAgentVisible, visible, -1);
}

// ---- picks, restart and re-trigger ----------------------------------------------------

float VfxGroup::NextFloat(float min, float max) {
    const uint32_t u = mRandom.NextUInt();
    // The factor is 2 to the power -32. The largest integers round up to 2^32 as floats, so the
    // result can equal max and is not strictly below it.
    return float(u) * 2.3283064365386963e-10f * (max - min) + min;
}

void VfxGroup::ApplyRandomizedValue() {
    float value = mRandomizedBase;
    if (mRandomizedSpread > 0.0f) {
        const float u = float(mRandom.NextUInt()) * 2.3283064365386963e-10f;
        // The spread is a fraction taken off the base. Base 2 with spread 0.5 gives values from 1
        // to 2; a draw of 0.5 gives 1.5.
        value = mRandomizedBase - mRandomizedSpread * mRandomizedBase * u;
    }
    mRandomizedValue = value;
    if (value < 0.0f) return;
    ApplyToEmitters(kEmitterRandomizedKey, value, -1);
    // The child takes the drawn value as its base, so its own spread is then applied on top.
    ApplyToGroups(kRandomizedBaseKey, value, -1);
}

void VfxGroup::Restart() {
    // A non-zero seed starts the same random sequence on each restart, while zero asks the counter
    // source for a seed. Seeding must come before the enable calls, which draw from the generator.
    // The cursors are not reset, so they still influence the picks.
    const uint32_t seed = mRandomSeed != 0 ? uint32_t(mRandomSeed) : gCounterSeed();
    mRandom.SetSeed(seed, 0, 0, 0);
    // Resets the group's own record. A scale repeated after the restart therefore counts as a
    // change: with 0.5 stored before it, SetSpawnScaleA(0.5) is handed down again.
    mSpawnScaleA = mSpawnScaleB = mSpawnScaleC = 1.0f;
    EnableEmitters(mbEnabled, mEnableWeight);
    EnableGroups(mbEnabled, mEnableWeight);
}

void VfxGroup::EnableEmitter(ParticleEmitter* emitter, bool enable, float weight) {
    if (!emitter || !emitter->GetState()) return;
    // Lends the group's triggered flag to the emitter for the length of these calls and clears it
    // afterwards.
    emitter->mbTriggered = mbTriggered;
    emitter->SetEmitterEnabled(enable);
    emitter->SetEnableWeight(weight);
    emitter->mbTriggered = false;
}

void VfxGroup::EnableEmitters(bool enable, float weight) {
    const int32_t count = mEmitters.GetSize();
    if (count == 0) return;
    ApplyRandomizedValue();
    // An inactive group goes over all its addressed emitters whatever the enable type, so
    // disabling does not depend on the cursor.
    if (!IsActive() || mEnableType.mVal == EnumEmittersEnableType::eEmittersEnableType_All) {
        for (int32_t i = 0; i < count; ++i)
            if (Addressed(i, mEmitterIndex)) EnableEmitter(mEmitters[i], enable, weight);
        return;
    }
    // The list may have been replaced by a shorter one since the last pick.
    if (mEmitterCursor >= count) mEmitterCursor = 0;
    for (int32_t n = 0; n < mEnableCount; ++n) {
        if (mEnableType.mVal == EnumEmittersEnableType::eEmittersEnableType_Sequential) {
            EnableEmitter(mEmitters[mEmitterCursor], enable, weight);
            // The cursor names the next emitter to use. With 3 emitters, cursor 0 and a count of
            // 2, emitters 0 and 1 are enabled and the cursor ends at 2.
            mEmitterCursor = mEmitterCursor + 1 >= count ? 0 : mEmitterCursor + 1;
        } else {
            const float r =
                float(mRandom.NextUInt()) * 2.3283064365386963e-10f * (float(count - 1) - 1e-6f) + 0.5f;
            int32_t k = int32_t(std::floor(r));
            // Avoids picking the same emitter twice in a row by stepping to the next one, wrapping
            // at the end. With a single emitter it stays at 0.
            if (k == mEmitterCursor) k = mEmitterCursor + 1 >= count ? 0 : mEmitterCursor + 1;
            if (k < 0 || k >= count) k = 0;
            mEmitterCursor = k;
            EnableEmitter(mEmitters[k], enable, weight);
        }
    }
}

void VfxGroup::EnableGroup(VfxGroup* group, bool enable, float weight) {
    if (!group) return;
    group->mbTriggered = mbTriggered;
    // A child restarts here only when its enabled flag changes. The triggered flag is set
    // beforehand so that the restart passes it on to the child's emitters.
    if (group->mbEnabled != enable) {
        group->mbEnabled = enable;
        group->Restart();
    }
    // May restart the child a second time when the weight differs too, so the triggered flag is
    // cleared only after this call.
    group->SetEnableWeightKey(weight);
    group->mbTriggered = false;
}

void VfxGroup::EnableGroups(bool enable, float weight) {
    const int32_t count = mGroups.GetSize();
    if (count == 0) return;
    if (!IsActive() || mEnableType.mVal == EnumEmittersEnableType::eEmittersEnableType_All) {
        for (int32_t i = 0; i < count; ++i)
            if (Addressed(i, mGroupIndex)) EnableGroup(mGroups[i], enable, weight);
        return;
    }
    if (mGroupCursor >= count) mGroupCursor = 0;
    if (mEnableType.mVal == EnumEmittersEnableType::eEmittersEnableType_Sequential) {
        // Unlike for emitters, the cursor moves before use and one group is enabled per call. From
        // cursor 0 of 3 groups, the group at index 1 is taken.
        mGroupCursor = mGroupCursor + 1 >= count ? 0 : mGroupCursor + 1;
    } else {
        int32_t k = int32_t(std::floor(NextFloat(0.0f, float(count - 1) - 1e-6f) + 0.5f));
        if (k == mGroupCursor) k = mGroupCursor + 1 >= count ? 0 : mGroupCursor + 1;
        if (k < 0 || k >= count) k = 0;
        mGroupCursor = k;
    }
    EnableGroup(mGroups[mGroupCursor], enable, weight);
}

void VfxGroup::Update(float dt) {
    if (!IsActive() || !mbAutoRetrigger) return;
    // Lists may have shrunk since the last frame. For an empty list the cursor becomes 0, and
    // GetGroup and GetEmitter return null for it.
    if (mEmitterCursor >= mEmitters.GetSize()) mEmitterCursor = 0;
    if (mGroupCursor >= mGroups.GetSize()) mGroupCursor = 0;
    bool groups = false, emitters = false;
    if (mRetriggerPeriod > 0.0f) {
        mRetriggerTimer -= dt;
        if (mRetriggerTimer < 0.0f) {
            // Jitter shortens the wait: period 2 with jitter 0.25 gives between 1.5 and 2. The
            // timer is set anew, so time past zero is not carried over.
            mRetriggerTimer = mRetriggerPeriod - NextFloat(0.0f, mRetriggerPeriod * mRetriggerJitter);
            groups = emitters = true;
        }
    } else if (mEnableType.mVal == EnumEmittersEnableType::eEmittersEnableType_All) {
        // Without a period, a re-trigger waits for the effect to run out. One child with an active
        // emitter holds back all the groups, while this group's own emitters are judged
        // separately.
        groups = !mGroups.IsEmpty();
        for (int32_t i = 0; i < mGroups.GetSize(); ++i)
            if (mGroups[i] && mGroups[i]->HasActiveEmitter()) groups = false;
        emitters = !HasActiveEmitter();
    } else {
        const VfxGroup* child = GetGroup(mGroupCursor);
        groups = child && !child->HasActiveEmitter();
        const ParticleEmitter* emitter = GetEmitter(mEmitterCursor);
        emitters = emitter && !emitter->IsActive();
    }
    if (groups) {
        // EnableGroup restarts a child only when its flag changes. Where all groups are addressed,
        // switching them off first is what makes switching them on restart them.
        EnableGroups(false, 0.0f);
        EnableGroups(true, 0.0f);
    }
    if (emitters) {
        EnableEmitters(false, 0.0f);
        EnableEmitters(true, 0.0f);
    }
}
