// AnimationMixerBase: the entries of one named value driven by several
// controllers, kept sorted by controller priority; MixerHierarchyNode, the
// link of a value to its enclosing mixer; AnimationMixerValueInfo, one entry.
#pragma once

#include <cstdint>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/meta/system/animated/animationvalueinterface.h"

class AnimationMixerBase;
class Skeleton;

// A value that can sit under a mixer.
class MixerHierarchyNode : public AnimationValueInterfaceBase {
public:
    MixerHierarchyNode() = default;
    MixerHierarchyNode(const MixerHierarchyNode&) = delete;
    MixerHierarchyNode& operator=(const MixerHierarchyNode&) = delete;
    ~MixerHierarchyNode() override;

    MixerHierarchyNode* AsMixerHierarchyNode() override { return this; }
    // Flag 0x10000, and flag 0x1 (enabled is clear); a change marks the
    // enclosing mixer for re-sorting.
    // Specified with no engine user named.
    void SetAdditive(bool additive);
    // Specified with no engine user named.
    void SetEnabled(bool enabled);
    // Flags this node and every enclosing one for a refresh (flag 0x8000):
    // a mixer re-sorts its entries, a wrapping value refreshes from the
    // value it wraps.
    void MarkDirty();

    // The enclosing node: a mixer, or a value that wraps this one.
    MixerHierarchyNode* mpParentMixer = nullptr;

private:
    // Specified with no engine user named. The shared step of SetAdditive and SetEnabled.
    void ChangeFlag(uint32_t bit, bool set);
};

// One entry of a mixer: its controller, its value and the weight its adder
// owns. Listed in the mixer (links 0) and among the controller's
// contribution listeners (links 1).
class AnimationMixerValueInfo : public ListNode<AnimationMixerValueInfo, 0>,
                                public ListNode<AnimationMixerValueInfo, 1> {
public:
    QV_POOLED_ALLOCATION();

    AnimationMixerValueInfo() = default;
    AnimationMixerValueInfo(const AnimationMixerValueInfo&) = delete;
    AnimationMixerValueInfo& operator=(const AnimationMixerValueInfo&) = delete;
    // Leaves the controller's listeners, frees the cached mask, deletes an
    // owned value, gives back the transition map's lock.
    ~AnimationMixerValueInfo();

    // The controller's notifications: contribution across 1e-5, priority
    // always, additive mix across 1.0 mark the mixer dirty.
    void OnContributionChanged(float oldValue, float newValue);
    void OnPriorityChanged(int32_t oldValue, int32_t newValue);
    void OnAdditiveMixChanged(float oldValue, float newValue);
    // Replaces the transition map: one lock off the previous resource, one
    // on the new one (an entry holds one lock on its map, from AddValue on).
    void SetHandle(const HandleBase& handle);
    // The entry's bone mask in the bone order of `skeleton`: the shared
    // full-weight table as it is, the entry's own mask when the skeleton has
    // no bone index map, else the mask reordered through the map (its
    // entries rounded up to a multiple of 4, the padding 0), cached for the
    // skeleton's serial.
    const float* GetBoneMask(const Skeleton* skeleton);

    AnimationMixerBase* mpMixer = nullptr;
    Ptr<PlaybackController> mpController;
    AnimationValueInterfaceBase* mpValue = nullptr;
    HandleBase mhTransitionMap;
    const float* mpWeight = nullptr;
    float* mpCachedMask = nullptr;
    int32_t mCachedMaskSerial = 0;
    // The value yields records of the mixer's type (decided when added).
    bool mbAccepted = true;
};

class AnimationMixerBase : public MixerHierarchyNode {
public:
    // Mixers come from the "AnimationMixerBase" class pool.
    QV_POOLED_ALLOCATION();

    static constexpr int32_t kNoAdditivePriority = 9999999;

    enum : uint32_t {
        eMixer_SkipPausedRoots = 0x40000,
        eMixer_SumLayers = 0x800000,
    };

    AnimationMixerBase() = default;
    // Destroys every entry, the active ones first.
    ~AnimationMixerBase() override;

    AnimationMixerBase* AsMixer() override { return this; }
    void Update() override { SortValues(); }
    // Takes the value (the caller's pointer is cleared) into a new inactive
    // entry listening to the controller; the value's node when it can sit
    // under a mixer. Null weights use the full-weight table.
    MixerHierarchyNode* AddValue(PlaybackController* controller, AnimationValueInterfaceBase** value,
                                 const HandleBase& transitionMap, const float* weight, int32_t flag) override;
    bool RemoveController(PlaybackController* controller) override;

    // Files every entry again: contributing ones by priority (highest first,
    // equal ones in the order met), the rest inactive; sets the additive
    // lowest priority and flags 0x1 and 0x10000.
    void SortValues();
    // The first entry, active ones first, of the controller whose value has
    // the given additive bit (after a pending refresh) and transient-property
    // bit; `accept`, when given, must also take the value. The skeleton-pose
    // mixer finds the compound of a controller this way.
    AnimationMixerValueInfo* FindEntry(PlaybackController* controller, bool additive, bool transientProps,
                                       bool (*accept)(const AnimationValueInterfaceBase*) = nullptr);
    // Specified with no engine user named.
    bool AnyActiveIsLookAtBlocking() const;
    // Whether the mixer (null: false) animates a transform: a keyframed
    // transform value with keys, or a value described as a Transform, among
    // its enabled entries (active ones first, mixers searched inside). A
    // keyframed transform without keys ends the search with false.
    // Specified with no engine user named.
    static bool HasTransformValue(AnimationMixerBase* mixer);
    // Detaches a holder's value from its mixer and deletes it when owned.
    static void ReleaseOwnedValue(AnimationValueInterfaceBase** holder);

    const LinkedList<AnimationMixerValueInfo, 0>& GetActiveValues() const { return mActiveValues; }
    const LinkedList<AnimationMixerValueInfo, 0>& GetInactiveValues() const { return mInactiveValues; }
    int32_t GetMinAdditivePriority() const { return mMinAdditivePriority; }
    // A description's copy of a mixer takes the source's additive priority.
    void CopyAdditivePriority(const AnimationMixerBase& from) {
        mMinAdditivePriority = from.mMinAdditivePriority;
    }

protected:
    LinkedList<AnimationMixerValueInfo, 0> mInactiveValues;
    LinkedList<AnimationMixerValueInfo, 0> mActiveValues;
    int32_t mMinAdditivePriority = kNoAdditivePriority;

private:
    void DestroyEntry(AnimationMixerValueInfo* entry);
};
