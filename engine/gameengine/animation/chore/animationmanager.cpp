// AnimationManager: applying animations to agents, the per-frame property
// writes and the release of a stopped controller's values.
#include "gameengine/animation/chore/animationmanager.h"

#include <algorithm>
#include <set>

#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/mixer/animationmixer.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/base/stdallocator.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/meta/system/animated/computedvalue.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "gameengine/script/runtime/objects/scriptenum.h"

// One animated key: its mixer (owned) and the operations of the key's type
// that its writes need, looked up once per type.
struct AnimationManager::AnimatedPropertyValue {
    QV_POOLED_ALLOCATION();

    AnimatedPropertyValue() = default;
    AnimatedPropertyValue(const AnimatedPropertyValue&) = delete;
    AnimatedPropertyValue& operator=(const AnimatedPropertyValue&) = delete;
    ~AnimatedPropertyValue() { delete mpMixer; }

    static uint64_t KeyOf(const SymbolTreeHook* hook) {
        return reinterpret_cast<const AnimatedPropertyValue*>(hook)->mKey.GetCRC();
    }
    bool IsEmpty() const {
        return mpMixer->GetActiveValues().IsEmpty() && mpMixer->GetInactiveValues().IsEmpty();
    }

    SymbolTreeHook mHook;  // first: the tree's records are these
    Symbol mKey;
    AnimationMixerBase* mpMixer = nullptr;
    // The key type the cached operations are for; the type holders are made
    // for (the key type, or int32 for an enumeration under an int32 mixer).
    MetaClassDescription* mpKeyType = nullptr;
    MetaClassDescription* mpHolderType = nullptr;
    MetaOperation mCreateHolder = nullptr;
    MetaOperation mEquivalence = nullptr;
};

// Its own pool, sized for the animated keys of the agents on stage.
namespace {
__attribute__((init_priority(103)))
ObjectPool gAnimatedPropertyValuePool(false, "AnimatedPropertyValue",
                                      int(sizeof(AnimationManager::AnimatedPropertyValue)), 512, 256,
                                      eHeap_GP2Preferred);
}  // namespace
ObjectPool* AnimationManager::AnimatedPropertyValue::GetAllocationPool() {
    return &gAnimatedPropertyValuePool;
}
QV_DEFINE_POOLED_OPERATORS(AnimationManager::AnimatedPropertyValue)

namespace {

using ManagerList = LinkedList<AnimationManager, 0>;

ManagerList& Managers() {
    static ManagerList list;
    return list;
}

AnimationManager::Consumers gConsumers;
// UpdateAll's next manager, moved on by a destruction during the walk.
AnimationManager* gWalkNext = nullptr;
bool gWalking = false;

// Room for a holder in the scratch block ahead of the copy of the value; a
// pass takes one block for copies of up to kPassCopyBytes, a larger type a
// block of its own.
constexpr int32_t kHolderBytes = 1024;
constexpr int32_t kPassCopyBytes = 128;
constexpr float kEventContributionSlack = 0.0001f;

// The operation of a type as every caller runs it: its own, else the default.
MetaOperation OperationOf(MetaClassDescription* type, int32_t id) {
    MetaOperation op = type->FindOperation(id);
    return op ? op : Meta::GetDefaultOperation(id);
}

// What keeps a property value from playing, each logged once per class.
enum class Problem { eNoMixer, eNoHolder, eMixerType, eCount };

void LogOncePerClass(Problem problem, MetaClassDescription* type) {
    using Logged = std::set<MetaClassDescription*, std::less<MetaClassDescription*>,
                            StdAllocator<MetaClassDescription*>>;
    static Logged sLogged[int(Problem::eCount)];
    if (!sLogged[int(problem)].insert(type).second) return;
    static const char* const kWhat[] = {
        "have no mixer: they are skipped",
        "have no computed value: they are not written",
        "meet a mixer of another type: the frame's pass over the keys ends",
    };
    EngineLog("animation", "animated property values of %s %s",
              type ? type->GetCleanTypeName().c_str() : "(no type)", kWhat[int(problem)]);
}

// Which holder a key of `keyType` takes under a mixer of `mixerType`: the
// key's own type for the mixer's type (any script enumeration under the
// script enumerations' mixer), int32 for a stored enumeration under an
// int32 mixer; null for any other pair.
MetaClassDescription* HolderTypeFor(MetaClassDescription* keyType, MetaClassDescription* mixerType) {
    if (!keyType || !mixerType) return nullptr;
    if (keyType == mixerType) return keyType;
    if (keyType->HasFlags(MetaFlag_ScriptEnum) &&
        (mixerType == GetMetaClassDescription<ScriptEnum>() || mixerType->HasFlags(MetaFlag_ScriptEnum)))
        return keyType;
    MetaClassDescription* int32Type = GetMetaClassDescription<int32_t>();
    if (keyType->HasFlags(MetaFlag_EnumWrapper) && mixerType == int32Type) return int32Type;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and the global list

void AnimationManager::SetConsumers(const Consumers& consumers) { gConsumers = consumers; }

const AnimationManager::Consumers& AnimationManager::GetConsumers() { return gConsumers; }

AnimationManager::AnimationManager() { Managers().AddTail(this); }

// The list links are the copy's own, not the source's.
AnimationManager::AnimationManager(const AnimationManager& other)
    : ListNode<AnimationManager, 0>(),
      WeakPointerID(),
      mpAgent(other.mpAgent),
      mpControllers(other.mpControllers),
      mAnimationManagerNames(other.mAnimationManagerNames),
      mbLogsEvents(other.mbLogsEvents) {
    Managers().AddTail(this);
}

namespace {

// A controller that stopped for good while this manager held it without
// hearing of it (a copy's controller): killing it again would run its end
// callbacks twice. One held at its end (finished but still active) is not.
bool StoppedForGood(const PlaybackController& controller) {
    return controller.TestFlags(PlaybackController::eFinished) && !controller.TestFlags(PlaybackController::eActive);
}

}  // namespace

AnimationManager::~AnimationManager() {
    if (gWalkNext == this) gWalkNext = ManagerList::Next(this);
    Managers().Remove(this);
    // Killing a controller runs its stop callbacks, which take it out of the
    // set; one whose callbacks did not is taken out here.
    while (!mpControllers.empty()) {
        Ptr<PlaybackController> controller = *mpControllers.begin();
        CallbackList& stops = controller->GetStopCallbacks();
        if (AnimationManager* other = FindOtherHolder(controller)) {
            if (stops.RemoveByTarget(this) > 0) {
                stops.RemoveMethod(other, &AnimationManager::OnControllerStopped);
                stops.Add(MakeMethodDelegate(other, &AnimationManager::OnControllerStopped));
            }
        } else if (!StoppedForGood(*controller)) {
            controller->Stop();
            controller->Kill();
        }
        stops.RemoveByTarget(this);
        mpControllers.erase(controller);
    }
    DestroyMap(mRuntimeValues);
    DestroyMap(mTransientValues);
}

AnimationManager* AnimationManager::FindOtherHolder(const Ptr<PlaybackController>& controller) const {
    for (AnimationManager* m = Managers().GetHead(); m; m = ManagerList::Next(m))
        if (m != this && m->mpControllers.count(controller)) return m;
    return nullptr;
}

void AnimationManager::DestroyMap(PropertyValueMap& map) {
    map.mTree.Clear([](SymbolTreeHook* hook) { delete reinterpret_cast<AnimatedPropertyValue*>(hook); });
    ++map.mGeneration;
}

AnimationManager* AnimationManager::GetForAgent(Agent* agent, bool create) {
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node) return nullptr;
    AnimationManager* manager = node->GetObjData<AnimationManager>(Symbol(), create);
    if (manager && !manager->mpAgent) manager->mpAgent = agent;
    return manager;
}

int32_t AnimationManager::GetCount() { return Managers().GetCount(); }

AnimationManager* AnimationManager::GetFirst() { return Managers().GetHead(); }

PlaybackController* AnimationManager::FindController(Symbol name) const {
    for (const Ptr<PlaybackController>& c : mpControllers)
        if (c->GetName() == name) return c.get();
    return nullptr;
}

AnimationManager::AnimatedPropertyValue* AnimationManager::Find(const PropertyValueMap& map, Symbol key) {
    return reinterpret_cast<AnimatedPropertyValue*>(
        map.mTree.Find(key.GetCRC(), &AnimatedPropertyValue::KeyOf));
}

AnimationMixerBase* AnimationManager::FindPropertyMixer(Symbol key, bool transient) const {
    AnimatedPropertyValue* value = Find(transient ? mTransientValues : mRuntimeValues, key);
    return value ? value->mpMixer : nullptr;
}

int32_t AnimationManager::GetPropertyValueCount(bool transient) const {
    return (transient ? mTransientValues : mRuntimeValues).mTree.Size();
}

// ---------------------------------------------------------------------------
// Applying an animation

bool AnimationManager::ApplyAnimation(PlaybackController* controller, Animation* animation, uint32_t flags,
                                      const HandleBase& transitionMap) {
    Agent* agent = mpAgent.get();
    if (!controller || !animation || !agent) return false;
    const Ptr<PlaybackController> held(controller);
    if (!controller->GetScene()) controller->SetScene(agent->GetScene());

    const Consumers& c = gConsumers;
    SkeletonInstance* skeleton = nullptr;
    if (flags & eSkeleton) {
        skeleton = SkeletonInstance::FindForAgent(agent);
        if (!skeleton) flags &= ~eSkeleton;
    }
    bool applied = false;
    if (flags & eMover) {
        const int32_t mover = c.mpMoverBegin ? c.mpMoverBegin(agent, controller, animation) : -1;
        if (mover < 0)
            flags &= ~eMover;
        else
            applied = applied || mover > 0;
    }
    if ((flags & eMesh) && !(c.mpHasMesh && c.mpHasMesh(agent))) flags &= ~eMesh;

    const bool newController = mpControllers.insert(held).second;
    if (HandleObjectInfo* info = animation->GetCacheInfo()) controller->HoldHandle(HandleBase(info));

    const bool styled = c.mpHasStyle && c.mpHasStyle(agent);
    for (int32_t i = 0; i < animation->GetValueCount(); ++i) {
        AnimationValueInterfaceBase* value = animation->GetValue(i);
        if (!value) continue;
        const int32_t code = value->GetType();
        if ((flags & eSkeleton) && (code == 3 || code == 8 || code == 9)) {
            AnimationValueInterfaceBase* handed = value;
            if (skeleton->AddValue(controller, &handed, transitionMap)) applied = true;
        }
        if ((flags & eMover) && code == 4 && c.mpMoverAddValue && c.mpMoverAddValue(agent, controller, value))
            applied = true;
        if ((flags & eMesh) && ((code >= 16 && code <= 31) || (code >= 64 && code <= 96)) &&
            c.mpMeshAddValue && c.mpMeshAddValue(agent, controller, value, transitionMap))
            applied = true;
        if (styled && (value->mFlags & eAnimValue_Style) && c.mpStyleAddValue &&
            c.mpStyleAddValue(agent, controller, value))
            applied = true;
        if ((flags & eProperties) && code == 5) ApplyPropertyValue(controller, value, transitionMap);
    }
    // One stop callback per controller, however often it is applied.
    if (newController)
        controller->GetStopCallbacks().Add(MakeMethodDelegate(this, &AnimationManager::OnControllerStopped));
    return applied;
}

void AnimationManager::ApplyPropertyValue(PlaybackController* controller, AnimationValueInterfaceBase* value,
                                          const HandleBase& transitionMap) {
    Agent* agent = mpAgent.get();
    PropertySet* agentProps = agent->mhAgentProps.GetObject();
    if (!agentProps) return;
    const Symbol key = value->mName;
    if (!agentProps->ExistKey(key, true)) {
        // The mesh adds its keys when it builds its render data.
        const Consumers& c = gConsumers;
        if (!(c.mpHasMesh && c.mpHasMesh(agent) && c.mpMeshBuildRenderData)) return;
        c.mpMeshBuildRenderData(agent);
        if (!agentProps->ExistKey(key, true)) return;
    }
    const bool transient = (value->mFlags & eAnimValue_TransientProperty) != 0;
    PropertySet* runtime = agent->mhRuntimeProps.GetObject();
    PropertySet* target = transient ? &agent->mAgentTransientProps : runtime;
    if (!target) return;

    // An animated attachment starts from where the agent is now: the
    // runtime location keeps its attachment and takes the node's transform.
    if (transient && key == Symbol(Agent::kAttachmentKey) && runtime) {
        if (LocationInfo* stored = runtime->GetKeyValue<LocationInfo>(key, true)) {
            LocationInfo current = *stored;
            if (Node* node = agent->GetNode()) current.mInitialLocalTransform = node->mLocalXform;
            runtime->SetKeyValue(key, current);
        }
    }

    // The target's own entry of the key, holding the value the agent shows.
    if (!target->FindLocalKey(key) && !target->GetLocalKeyInfo(key)) {
        PropertySet::KeyInfo* seen = agentProps->FindKey(key);
        if (!seen || !seen->GetType()) return;
        target->SetKeyValue(key, static_cast<const void*>(seen->GetValue()), seen->GetType());
        if (!target->FindLocalKey(key)) return;
    }

    PropertyValueMap& map = transient ? mTransientValues : mRuntimeValues;
    AnimatedPropertyValue* animated = Find(map, key);
    if (!animated) {
        MetaClassDescription* valueClass = value->GetValueClass();
        AnimationMixerBase* mixer = MetaClassDescription::CreateAnimMixer(valueClass);
        if (!mixer) {
            LogOncePerClass(Problem::eNoMixer, valueClass);
            return;
        }
        animated = new AnimatedPropertyValue();
        if (!animated) {
            delete mixer;
            EngineLog("animation", "no memory for an animated property value: it is skipped");
            return;
        }
        mixer->mName = key;
        animated->mKey = key;
        animated->mpMixer = mixer;
        map.mTree.Insert(&animated->mHook, key.GetCRC(), &AnimatedPropertyValue::KeyOf);
        ++map.mGeneration;
    }
    AnimationValueInterfaceBase* handed = value;
    animated->mpMixer->AddValue(controller, &handed, transitionMap, GetFullWeightTable(), 1);
    animated->mpMixer->mFlags |= kMixerWriteNext;
}

// ---------------------------------------------------------------------------
// The frame

void AnimationManager::UpdateAll(uint32_t flags) {
    // A callback of a write asking for another pass gets none.
    if (gWalking) return;
    gWalking = true;
    for (AnimationManager* m = Managers().GetHead(); m; m = gWalkNext) {
        gWalkNext = ManagerList::Next(m);
        m->Update(flags);
    }
    gWalkNext = nullptr;
    gWalking = false;
}

void AnimationManager::Update(uint32_t flags) {
    Agent* agent = mpAgent.get();
    Scene* scene = agent ? agent->GetScene() : nullptr;
    if (!scene || !scene->IsActive()) return;
    const Guard guard(this);
    if ((flags & eSkeleton) && !agent->mbHidden)
        if (SkeletonInstance* skeleton = SkeletonInstance::FindForAgent(agent)) skeleton->Update();
    if ((flags & eMesh) && gConsumers.mpMeshUpdate) gConsumers.mpMeshUpdate(agent);
    if (!(flags & eProperties) || !guard.Get()) return;
    PropertySet* runtime = agent->mhRuntimeProps.GetObject();
    if (!runtime) return;
    if (!ApplyPropertyValues(runtime, runtime, mRuntimeValues, guard)) return;
    ApplyPropertyValues(&agent->mAgentTransientProps, runtime, mTransientValues, guard);
}

bool AnimationManager::ApplyPropertyValues(PropertySet* target, PropertySet* keySource, PropertyValueMap& map,
                                           const Guard& guard) {
    const int32_t count = map.mTree.Size();
    if (count == 0) return true;
    // The keys held at the start. A write's callbacks may stop a controller
    // (keys leave) or apply an animation (keys join): while the map is
    // unchanged the records are used as they are; after a change each key is
    // looked up again, those gone are skipped and those new wait a frame.
    struct Held {
        Symbol mKey;
        AnimatedPropertyValue* mpValue;
    };
    const int32_t heldBytes = (int32_t(sizeof(Held)) * count + 15) & ~15;
    TempBuffer buffer;
    auto* block = static_cast<uint8_t*>(buffer.Allocate(heldBytes + kHolderBytes + kPassCopyBytes, 16));
    if (!block) return true;
    auto* held = reinterpret_cast<Held*>(block);
    uint8_t* writeBlock = block + heldBytes;
    int32_t n = 0;
    for (SymbolTreeHook* h = map.mTree.First(); h && n < count; h = map.mTree.Next(h)) {
        auto* value = reinterpret_cast<AnimatedPropertyValue*>(h);
        held[n++] = {value->mKey, value};
    }
    const uint32_t generation = map.mGeneration;
    for (int32_t i = 0; i < n; ++i) {
        AnimatedPropertyValue* value = held[i].mpValue;
        if (map.mGeneration != generation && !(value = Find(map, held[i].mKey))) continue;
        const WriteResult result = WritePropertyValue(target, keySource, value, writeBlock);
        if (!guard.Get()) return false;
        if (result == WriteResult::eEndPass) break;
    }
    return true;
}

AnimationManager::WriteResult AnimationManager::WritePropertyValue(PropertySet* target,
                                                                   PropertySet* keySource,
                                                                   AnimatedPropertyValue* value,
                                                                   uint8_t* block) {
    PropertySet* owner = nullptr;
    PropertySet::KeyInfo* sourceKey = keySource->FindKey(value->mKey, &owner);
    if (!sourceKey) return WriteResult::eNext;
    AnimationMixerBase* mixer = value->mpMixer;
    MetaClassDescription* keyType = sourceKey->GetType();

    // The key's type must fit the mixer's; the operations are looked up
    // once per key type.
    if (keyType != value->mpKeyType || !keyType) {
        MetaClassDescription* holderType = HolderTypeFor(keyType, mixer->GetValueClass());
        if (!holderType) {
            LogOncePerClass(Problem::eMixerType, keyType);
            return WriteResult::eEndPass;
        }
        value->mpKeyType = keyType;
        value->mpHolderType = holderType;
        value->mCreateHolder = OperationOf(holderType, MetaOperation_CreateComputedValue);
        value->mEquivalence = OperationOf(keyType, MetaOperation_Equivalence);
    }

    // The target's own entry: the key as looked up when the target is the
    // source and holds it, else the target's local key (made again from the
    // value the agent shows if something removed it).
    PropertySet::KeyInfo* targetKey = owner == target ? sourceKey : target->FindLocalKey(value->mKey);
    if (!targetKey) targetKey = target->GetLocalKeyInfo(value->mKey);
    if (!targetKey) {
        target->SetKeyValue(value->mKey, static_cast<const void*>(sourceKey->GetValue()), keyType);
        targetKey = target->FindLocalKey(value->mKey);
        if (!targetKey) return WriteResult::eNext;
    }
    const void* current = targetKey->GetType() == keyType ? targetKey->GetValue() : sourceKey->GetValue();
    if (!current) return WriteResult::eNext;

    TempBuffer own;
    const int32_t copyBytes = int32_t(std::max<uint32_t>(keyType->mSize, 16));
    if (copyBytes > kPassCopyBytes) block = static_cast<uint8_t*>(own.Allocate(kHolderBytes + copyBytes, 16));
    if (!block) return WriteResult::eNext;
    void* copy = block + kHolderBytes;
    keyType->CopyConstruct(copy, current);
    CreateComputedValueRequest request;
    request.mpBuffer = block;
    request.mBufferSize = kHolderBytes;
    if (value->mCreateHolder) value->mCreateHolder(nullptr, value->mpHolderType, nullptr, &request);
    ComputedValueBase* holder = request.mpValue;
    if (!holder) {
        keyType->Destroy(copy);
        LogOncePerClass(Problem::eNoHolder, value->mpHolderType);
        return WriteResult::eNext;
    }
    mixer->ComputeValue(holder->GetResult(), nullptr, 0.0f, GetFullWeightTable());

    // Kept below any weight, taken whole at full weight, blended between.
    const float weight = holder->GetWeight();
    const void* result = copy;
    if (weight >= 1.0f) {
        result = holder->GetValue();
    } else if (weight > 0.0f) {
        holder->BlendInto(copy, weight);
    }
    bool write = (mixer->mFlags & kMixerWriteNext) != 0;
    if (!write) {
        EquivalenceRequest same;
        same.mpOther = current;
        write = value->mEquivalence && !(value->mEquivalence(const_cast<void*>(result), keyType, nullptr,
                                                             &same) == eMetaOp_Succeed &&
                                         same.mbEqual);
    }
    if (write) {
        // Cleared first: the write's callbacks may take the mixer away.
        mixer->mFlags &= ~kMixerWriteNext;
        const bool logged = mbLogsEvents && gConsumers.mpBeginEvent;
        if (logged) LogWriteEvent(mixer);
        targetKey->SetValue(target, result, keyType);
        if (logged && gConsumers.mpEndEvent) gConsumers.mpEndEvent();
    }
    holder->Release(static_cast<void*>(holder) == block ? 0 : ComputedValueBase::kRelease_Free);
    keyType->Destroy(copy);
    return WriteResult::eNext;
}

void AnimationManager::LogWriteEvent(AnimationMixerBase* mixer) {
    const Consumers& c = gConsumers;
    c.mpBeginEvent(kEventSource, kEventLine);
    if (c.mpEventAgent) c.mpEventAgent(mpAgent.get());
    // The active entries by priority, until their contributions make up the whole.
    float total = 0.0f;
    for (AnimationMixerValueInfo* e = mixer->GetActiveValues().GetHead(); e;
         e = LinkedList<AnimationMixerValueInfo, 0>::Next(e)) {
        if (total >= 1.0f - kEventContributionSlack) break;
        const float contribution = e->mpController ? e->mpController->GetActiveContribution() : 0.0f;
        if (contribution <= 0.0f) continue;
        total += contribution;
        if (c.mpEventController) c.mpEventController(e->mpController->GetName());
    }
}

// ---------------------------------------------------------------------------
// A controller stopped for good

void AnimationManager::OnControllerStopped(PlaybackController* controller) {
    if (!controller) return;
    const Ptr<PlaybackController> held(controller);
    // First, so that nothing of this manager is left on the controller
    // should a callback below destroy the manager.
    controller->GetStopCallbacks().RemoveMethod(this, &AnimationManager::OnControllerStopped);
    mpControllers.erase(held);
    const Guard guard(this);
    if (Agent* agent = mpAgent.get()) {
        const Consumers& c = gConsumers;
        if (SkeletonInstance* skeleton = SkeletonInstance::FindForAgent(agent))
            skeleton->RemoveController(controller);
        if (c.mpMeshRemoveController) c.mpMeshRemoveController(agent, controller);
        if (c.mpHasStyle && c.mpHasStyle(agent) && c.mpStyleControllerStopped)
            c.mpStyleControllerStopped(agent, controller, ChoreInst::PlaysStyledChoreAgent(controller, agent));
    }
    if (!guard.Get()) return;
    if (!RemoveControllerFromMap(controller, mRuntimeValues, false, guard)) return;
    RemoveControllerFromMap(controller, mTransientValues, true, guard);
}

bool AnimationManager::RemoveControllerFromMap(PlaybackController* controller, PropertyValueMap& map,
                                               bool transient, const Guard& guard) {
    // Mixers first (no callbacks run there), keys leaving the transient set
    // after, when the map is consistent again.
    const int32_t count = map.mTree.Size();
    if (count == 0) return true;
    TempBuffer buffer;
    auto* removed = static_cast<Symbol*>(buffer.Allocate(int32_t(sizeof(Symbol)) * count, alignof(Symbol)));
    int32_t n = 0;
    for (SymbolTreeHook* h = map.mTree.First(); h;) {
        auto* value = reinterpret_cast<AnimatedPropertyValue*>(h);
        h = map.mTree.Next(h);
        value->mpMixer->RemoveController(controller);
        if (!value->IsEmpty()) continue;
        if (removed && n < count) removed[n++] = value->mKey;
        map.mTree.Erase(&value->mHook);
        ++map.mGeneration;
        delete value;
    }
    if (!transient) return true;
    for (int32_t i = 0; i < n; ++i) {
        Agent* agent = mpAgent.get();
        if (!agent) break;
        agent->mAgentTransientProps.RemoveKey(removed[i]);
        if (!guard.Get()) return false;
    }
    return true;
}
