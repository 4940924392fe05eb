// ActingPaletteGroup: the idles, transitions and weight of one group of a
// palette class's palettes, and its transitions to other groups.
#pragma once

#include <cstdint>

#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/animation/mixer/transitionmap.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/types/enumbase.h"
#include "gameengine/meta/system/containers/list.h"
#include "gameengine/meta/hosted/uid.h"

class ActingPaletteGroup : public UID::Owner {
public:
    QV_ENUM_WRAPPER(EnumIdleTransition);
    enum : int32_t { transitionLinear = 1, transitionEaseInOut = 2, transitionUnused = 3 };

    struct ActingPaletteTransition {
        AnimOrChore mTransitionIn;
        String mTransition;
        float mCenterOffset = 0.0f;
        float mPreDelay = 0.2f;
        float mPostDelay = 0.2f;
        float mFadeTime = 0.4f;
    };

    ActingPaletteGroup() = default;
    // Copies carry every member, the id included.
    ActingPaletteGroup(const ActingPaletteGroup&) = default;
    ActingPaletteGroup& operator=(const ActingPaletteGroup&) = default;
    ~ActingPaletteGroup() override;
    MetaClassDescription* GetOwnDescription() const override;

    // The override when it is set (0 and above), else the preferences'
    // palette-group transition time (0.5 without one), *isDefault true.
    float GetIdleTransitionTime(bool* isDefault) const;

    String mName{"New Palette Group"};
    AnimOrChore mIdle;
    AnimOrChore mTalkingIdle;
    AnimOrChore mMumbleMouth;
    float mWeight = 1.0f;
    float mIdleTransitionTimeOverride = -1.0f;
    Handle<TransitionMap> mhIdleTransitionMap;
    EnumIdleTransition mIdleTransitionKind{transitionLinear};
    List<ActingPaletteTransition> mTransitions;
    AnimOrChore mTransitionIn;
    AnimOrChore mTransitionOut;
    float mRandomAutoMin = 0.0f;
    float mRandomAutoMax = 0.0f;
};

// Palette classes own their groups: the pointers count nothing.
inline void PtrModifyRefCount(ActingPaletteGroup*, int32_t) {}

QV_META_TYPE_NAME(ActingPaletteGroup, "class ActingPaletteGroup");
QV_META_DECLARE_TYPE(ActingPaletteGroup);
template <>
struct MetaTypeName<ActingPaletteGroup::ActingPaletteTransition>
    : MetaNestedTypeName<"struct", ActingPaletteGroup, "ActingPaletteTransition"> {};
QV_META_DECLARE_TYPE(ActingPaletteGroup::ActingPaletteTransition);
QV_ENUM_WRAPPER_META(ActingPaletteGroup::EnumIdleTransition, "struct ActingPaletteGroup::EnumIdleTransition");
QV_DECLARE_CONTAINER(List<ActingPaletteGroup::ActingPaletteTransition>);
