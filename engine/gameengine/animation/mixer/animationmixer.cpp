// AnimationMixerBase: entries, their sorting by controller priority and the
// notifications that mark a mixer for re-sorting.
#include "gameengine/animation/mixer/animationmixer.h"

#include <algorithm>

#include "gameengine/animation/mixer/mixerscratch.h"
#include "gameengine/animation/mixer/transitionmap.h"

#include "gameengine/core/log/log.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/hosted/skeleton.h"

// Sorts the entries of a mixer into an active list, ordered by controller priority, and an
// inactive one. Changes of contribution, priority, additive mix or flags do not sort anything
// themselves: they set a refresh flag that climbs the mpParentMixer chain, and SortValues refiles
// the entries on a later Update. An entry holds its value, one lock on its transition map and a
// place among its controller's listeners until its destructor gives them up. The remaining
// functions search nested mixers for transform values and blend one value onto a base transform.
QV_DEFINE_CLASS_POOL(AnimationMixerBase, "AnimationMixerBase")
QV_DEFINE_CLASS_POOL(AnimationMixerValueInfo, "AnimationMixerValueInfo")

namespace {

// OnContributionChanged and SortValues share this limit, so a contribution change asks for a sort
// just when it could move the entry between the lists.
constexpr float kContributionThreshold = 1e-5f;

}  // namespace

// ---------------------------------------------------------------------------
// MixerHierarchyNode

MixerHierarchyNode::~MixerHierarchyNode() { mpParentMixer = nullptr; }

void MixerHierarchyNode::ChangeFlag(uint32_t bit, bool set) {
    // A pending refresh runs first because a mixer's SortValues writes these same two bits; left
    // pending, it would overwrite the new setting.
    if (mFlags & eAnimValue_NeedsRefresh) Update();
    const uint32_t before = mFlags;
    set ? mFlags |= bit : mFlags &= ~bit;
    // The parent is marked, not this node, because these bits decide how the parent files it.
    if (before != mFlags && mpParentMixer) mpParentMixer->MarkDirty();
}

void MixerHierarchyNode::SetAdditive(bool additive) { ChangeFlag(eAnimValue_Additive, additive); }

void MixerHierarchyNode::SetEnabled(bool enabled) { ChangeFlag(eAnimValue_Disabled, !enabled); }

void MixerHierarchyNode::MarkDirty() {
    // Only flags are set, so several changes before the next refresh cost one sort. Each link on
    // the way must be null or point to a live node, which is why entries clear it when they let go
    // of a value.
    for (MixerHierarchyNode* m = this; m; m = m->mpParentMixer)
        m->mFlags |= eAnimValue_NeedsRefresh;
}

// ---------------------------------------------------------------------------
// Entries

AnimationMixerValueInfo::~AnimationMixerValueInfo() {
    // A controller that outlives the mixer must not call a freed entry.
    if (mpController) mpController->RemoveContributionListener(this);
    Memory::Free(mpCachedMask);
    mpCachedMask = nullptr;
    if (mpValue) {
        // The link is cleared even for a value that is not owned: it lives on, and its next
        // MarkDirty must not climb into a destroyed mixer.
        if (MixerHierarchyNode* node = mpValue->AsMixerHierarchyNode()) node->mpParentMixer = nullptr;
        if (mpValue->mFlags & eAnimValue_OwnedByHolder) delete mpValue;
        mpValue = nullptr;
    }
    // The lock goes back before Clear, while the handle still names the resource.
    if (HandleObjectInfo* info = mhTransitionMap.GetObjectInfo()) info->AdjustLockCount(-1);
    mhTransitionMap.Clear();
    mpController = nullptr;
}

void AnimationMixerValueInfo::OnContributionChanged(float oldValue, float newValue) {
    // 0 to 0.5 crosses the limit and marks the mixer; 0.5 to 0.8 does not, as the entry would be
    // filed the same way.
    if ((oldValue >= kContributionThreshold) != (newValue >= kContributionThreshold) && mpMixer)
        mpMixer->MarkDirty();
}

void AnimationMixerValueInfo::OnPriorityChanged(int32_t, int32_t) {
    if (mpMixer) mpMixer->MarkDirty();
}

void AnimationMixerValueInfo::OnAdditiveMixChanged(float oldValue, float newValue) {
    // SortValues counts an entry as additive below 1.0, so 0.4 to 0.9 changes nothing while 0.9 to
    // 1.0 asks for a sort.
    if ((oldValue >= 1.0f) != (newValue >= 1.0f) && mpMixer) mpMixer->MarkDirty();
}

// The caller must not free the result. A reordered mask stays valid until a call with another
// skeleton serial or the end of the entry; mpWeight is not part of the cache key.
const float* AnimationMixerValueInfo::GetBoneMask(const Skeleton* skeleton) {
    const float* full = GetFullWeightTable();
    if (!mpWeight || mpWeight == full) return full;
    if (!skeleton || skeleton->mBoneIndexMap.empty()) return mpWeight;
    if (mpCachedMask && mCachedMaskSerial == skeleton->mSerial) return mpCachedMask;
    Memory::Free(mpCachedMask);
    mpCachedMask = nullptr;
    const int32_t entries = skeleton->mEntries.GetSize();
    // Rounds up to a multiple of four: 61 entries give 64. A longer index map is cut to this size
    // below, so the copy stays inside the block.
    const int32_t n = entries <= 0 ? 0 : (entries + 3) & ~3;
    const int32_t mapped = std::min(int32_t(skeleton->mBoneIndexMap.size()), n);
    auto* cached = static_cast<float*>(Memory::Alloc(size_t(std::max(n, 4)) * sizeof(float), 32));
    if (!cached) {
        EngineLog("animation", "no memory for a reordered bone mask: the value is mixed at full weight");
        return full;
    }
    for (int32_t i = 0; i < mapped; ++i) {
        const int32_t from = skeleton->mBoneIndexMap[size_t(i)];
        // The map goes from target slot to source index: map {2, -1, 0} with weights {1, 0.5,
        // 0.25} gives 0.25, 0, 1.
        cached[i] = from >= 0 ? mpWeight[from] : 0.0f;
    }
    std::fill(cached + mapped, cached + std::max(n, 4), 0.0f);
    mpCachedMask = cached;
    mCachedMaskSerial = skeleton->mSerial;
    return cached;
}

void AnimationMixerValueInfo::SetHandle(const HandleBase& handle) {
    if (handle == mhTransitionMap) return;
    if (HandleObjectInfo* info = mhTransitionMap.GetObjectInfo()) info->AdjustLockCount(-1);
    mhTransitionMap = handle;
    // The entry holds the map loaded while it mixes by it.
    if (HandleObjectInfo* info = mhTransitionMap.GetObjectInfo()) info->AdjustLockCount(1);
    (void)mhTransitionMap.GetObject();
    if (mpMixer) mpMixer->MarkDirty();
}

// ---------------------------------------------------------------------------
// The mixer

AnimationMixerBase::~AnimationMixerBase() {
    while (AnimationMixerValueInfo* e = mActiveValues.GetHead()) {
        mActiveValues.Remove(e);
        DestroyEntry(e);
    }
    while (AnimationMixerValueInfo* e = mInactiveValues.GetHead()) {
        mInactiveValues.Remove(e);
        DestroyEntry(e);
    }
    mpParentMixer = nullptr;
}

void AnimationMixerBase::DestroyEntry(AnimationMixerValueInfo* entry) { delete entry; }

// On a failed argument check the value stays with the caller. A null result alone does not mean
// failure, since a value that is no MixerHierarchyNode is added and still returns null. The
// unnamed last argument is ignored.
MixerHierarchyNode* AnimationMixerBase::AddValue(PlaybackController* controller,
                                                 AnimationValueInterfaceBase** value,
                                                 const HandleBase& transitionMap, const float* weight,
                                                 int32_t) {
    if (!value || !*value || !controller) return nullptr;
    auto* entry = new AnimationMixerValueInfo();
    if (!entry) return nullptr;
    entry->mpMixer = this;
    entry->mpController = controller;
    entry->mpValue = *value;
    *value = nullptr;
    entry->mpWeight = weight ? weight : GetFullWeightTable();
    entry->mhTransitionMap = transitionMap;
    if (HandleObjectInfo* info = entry->mhTransitionMap.GetObjectInfo()) info->AdjustLockCount(1);
    // A transition map that comes with the value takes its groups' current
    // priorities from "anim_group_properties.prop".
    if (entry->mhTransitionMap.GetTypeDescription() == GetMetaClassDescription<TransitionMap>())
        if (auto* map = static_cast<TransitionMap*>(entry->mhTransitionMap.GetObject()))
            map->ApplyGroupPriorities();
    mInactiveValues.AddHead(entry);
    MarkDirty();
    controller->AddContributionListener(entry);
    MixerHierarchyNode* node = entry->mpValue->AsMixerHierarchyNode();
    if (node) node->mpParentMixer = this;
    return node;
}

bool AnimationMixerBase::RemoveController(PlaybackController* controller) {
    bool removedActive = false, removed = false;
    for (LinkedList<AnimationMixerValueInfo, 0>* list : {&mActiveValues, &mInactiveValues}) {
        for (AnimationMixerValueInfo* e = list->GetHead(); e;) {
            // The successor is read first, because DestroyEntry frees e together with its link.
            AnimationMixerValueInfo* next = LinkedList<AnimationMixerValueInfo, 0>::Next(e);
            if (e->mpController.get() == controller) {
                list->Remove(e);
                DestroyEntry(e);
                removed = true;
                if (list == &mActiveValues) removedActive = true;
            }
            e = next;
        }
    }
    // Losing only inactive entries changes neither the order nor the additive priority, so no sort
    // is needed.
    if (removedActive) MarkDirty();
    return removed;
}

void AnimationMixerBase::SortValues() {
    // Cleared before the loop, so a mark that climbs up while nested values refresh is kept for
    // another sort.
    mFlags &= ~eAnimValue_NeedsRefresh;
    LinkedList<AnimationMixerValueInfo, 0> all;
    all.AppendAll(mActiveValues);
    all.AppendAll(mInactiveValues);
    bool additive = false;
    int32_t minPriority = kNoAdditivePriority;
    while (AnimationMixerValueInfo* e = all.GetHead()) {
        all.Remove(e);
        AnimationValueInterfaceBase* value = e->mpValue;
        PlaybackController* c = e->mpController.get();
        // A nested mixer sets its disabled and additive bits when it sorts, so it must be current
        // before they are read. One with no active entries comes out disabled and is filed
        // inactive here.
        if (value->mFlags & eAnimValue_NeedsRefresh) value->Update();
        if ((value->mFlags & eAnimValue_Disabled) || !c ||
            c->GetActiveContribution() < kContributionThreshold) {
            mInactiveValues.AddHead(e);
            continue;
        }
        // Stops at the first entry of strictly lower priority: with 10, 5, 5, 1 in the list, a new
        // 5 lands just before the 1.
        AnimationMixerValueInfo* before = mActiveValues.GetHead();
        while (before && before->mpController->GetPriority() >= c->GetPriority())
            before = LinkedList<AnimationMixerValueInfo, 0>::Next(before);
        if (before)
            mActiveValues.InsertBefore(before, e);
        else
            mActiveValues.AddTail(e);
        // With additive entries at priorities 8 and 3 the mixer keeps 3; with none it keeps
        // kNoAdditivePriority.
        if (value->TestFlag16() || c->GetAdditiveMix() < 1.0f) {
            additive = true;
            if (c->GetPriority() < minPriority) minPriority = c->GetPriority();
        }
    }
    mMinAdditivePriority = minPriority;
    additive ? mFlags |= eAnimValue_Additive : mFlags &= ~eAnimValue_Additive;
    mActiveValues.IsEmpty() ? mFlags |= eAnimValue_Disabled : mFlags &= ~eAnimValue_Disabled;
}

// Does not sort first. An entry may still sit in the list of the last sort, which affects only
// which of several matches is met first.
AnimationMixerValueInfo* AnimationMixerBase::FindEntry(PlaybackController* controller, bool additive,
                                                       bool transientProps,
                                                       bool (*accept)(const AnimationValueInterfaceBase*)) {
    for (const LinkedList<AnimationMixerValueInfo, 0>* list : {&mActiveValues, &mInactiveValues})
        for (AnimationMixerValueInfo* e = list->GetHead(); e;
             e = LinkedList<AnimationMixerValueInfo, 0>::Next(e)) {
            if (e->mpController.get() != controller) continue;
            if (accept && !accept(e->mpValue)) continue;
            if (e->mpValue->TestFlag16() != additive) continue;
            if (((e->mpValue->mFlags & eAnimValue_TransientProperty) != 0) != transientProps) continue;
            return e;
        }
    return nullptr;
}

bool AnimationMixerBase::AnyActiveIsLookAtBlocking() const {
    for (AnimationMixerValueInfo* e = mActiveValues.GetHead(); e;
         e = LinkedList<AnimationMixerValueInfo, 0>::Next(e))
        if (e->mpValue->IsLookAtBlocking()) return true;
    return false;
}

namespace {

// eEnded, unlike eNotFound, also stops the enclosing searches at every level of the recursion.
enum class Search { eNotFound, eFound, eEnded };

// Specified with no engine user named. The search of HasTransformValue.
Search SearchTransformValues(const LinkedList<AnimationMixerValueInfo, 0>& list) {
    MetaClassDescription* keyed = GetMetaClassDescription<KeyframedValue<Transform>>();
    MetaClassDescription* transform = GetMetaClassDescription<Transform>();
    for (AnimationMixerValueInfo* e = list.GetHead(); e;
         e = LinkedList<AnimationMixerValueInfo, 0>::Next(e)) {
        AnimationValueInterfaceBase* value = e->mpValue;
        if (!value || !value->IsEnabled()) continue;
        if (AnimationMixerBase* inner = value->AsMixer()) {
            for (const auto* innerList : {&inner->GetActiveValues(), &inner->GetInactiveValues()}) {
                const Search found = SearchTransformValues(*innerList);
                if (found != Search::eNotFound) return found;
            }
            continue;
        }
        MetaClassDescription* own = value->GetOwnDescription();
        if (own == keyed) {
            const auto* keys = dynamic_cast<const KeyframedValueInterface*>(value);
            return !keys || keys->GetNumKeys() > 0 ? Search::eFound : Search::eEnded;
        }
        if (own == transform) return Search::eFound;
    }
    return Search::eNotFound;
}

}  // namespace

// A keyframed transform without keys followed by one with keys gives false, because the first ends
// the search.
bool AnimationMixerBase::HasTransformValue(AnimationMixerBase* mixer) {
    if (!mixer) return false;
    for (const auto* list : {&mixer->mActiveValues, &mixer->mInactiveValues}) {
        const Search found = SearchTransformValues(*list);
        if (found != Search::eNotFound) return found == Search::eFound;
    }
    return false;
}

Transform AnimationValueInterfaceBase::BlendOntoTransform(AnimationValueInterfaceBase* value,
                                                          const Transform& base,
                                                          Ptr<PlaybackController> controller) {
    // The reference goes with `controller` on every path.
    if (!value || !controller || !controller->TestFlags(PlaybackController::eActive)) return base;
    AnimatedValueResult<Transform> r;
    r.mValue = Transform(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3());
    value->ComputeValue(&r, controller.get(), controller->GetTime(), GetFullWeightTable());
    const float active = mixer_detail::ActiveContributionOf(controller.get());
    // A contribution of 0.5 under an active contribution of 0.5 gives 0.25, moving the translation
    // a quarter of the way from base to value.
    const float kt = r.mContribution * active;
    const float kr = r.mRotationContribution * active;
    Transform out;
    out.mTrans = base.mTrans + (r.mValue.mTrans - base.mTrans) * kt;
    Quaternion::Slerp(base.mRot, r.mValue.mRot, kr, out.mRot);
    // The additive translation is turned by the blended rotation, so this must come after the
    // Slerp and before the additive rotation is multiplied in.
    out.mTrans += r.mAdditiveValue.mTrans * out.mRot;
    out.mRot = out.mRot * r.mAdditiveValue.mRot;
    return out;
}

// Afterwards a non-null *holder means the value was not owned and is still alive, only detached
// from its parent.
void AnimationMixerBase::ReleaseOwnedValue(AnimationValueInterfaceBase** holder) {
    if (!holder || !*holder) return;
    AnimationValueInterfaceBase* value = *holder;
    if (MixerHierarchyNode* node = value->AsMixerHierarchyNode()) node->mpParentMixer = nullptr;
    if (value->mFlags & eAnimValue_OwnedByHolder) {
        delete value;
        *holder = nullptr;
    }
}
