// ActingPalette and ActingAccentPalette: a set of interchangeable acting
// resources with the timing rules for playing them while a character talks,
// listens or always, and a set of accent resources played on one track with
// a random chance.
#pragma once

#include <cstdint>

#include "gameengine/animation/acting/actingresource.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/types/enumbase.h"
#include "gameengine/meta/hosted/uid.h"

class ActingPalette : public ActingResourceOwner, public UID::Owner {
public:
    QV_ENUM_WRAPPER(EnumActiveDuring);
    QV_ENUM_WRAPPER(EnumEndRelativeTo);
    QV_ENUM_WRAPPER(EnumEndOffsetRelativeTo);
    QV_ENUM_WRAPPER(EnumOverrun);
    enum : int32_t { eActiveAlways = 1, eActiveTalking = 2, eActiveListening = 3 };
    enum : int32_t { eEndRelBeginning = 1, eEndRelEnd = 2, eEndRelTransition = 3 };
    enum : int32_t { eOffsetRelLangRes = 1, eOffsetRelMood = 2, eOffsetRelBoth = 3 };
    enum : int32_t { eOverrunDisallowed = 0, eOverrunAllowed = 1 };
    // mFlags: set on every palette once saved or loaded.
    static constexpr uint32_t eStored = 0x1;

    ActingPalette();
    explicit ActingPalette(int32_t groupID);
    // Clones the resources: a copy never shares them with its source.
    ActingPalette(const ActingPalette& other);
    ActingPalette& operator=(const ActingPalette&) = delete;
    ~ActingPalette() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    MetaClassDescription* GetOwnDescription() const override;
    void* GetObject() override { return this; }
    void* GetMostDerivedObject() override { return this; }

    DCArray<ActingResource*>& GetResources() override { return mResourcePtrs; }

    void ResetToDefaults();
    // The first-action delay of the preferences' pair for the activity;
    // without loaded preferences nothing changes.
    // Specified with no engine user named.
    void ApplyDefaultFirstActionDelay(int32_t activeDuring);
    // Any resource's animation (else chore) is in memory or loads.
    // Specified with no engine user named.
    bool HasLoadableResource();
    // Specified with no engine user named.
    void ClearPlayedMarks();
    // Specified with no engine user named.
    void MarkPlayed(int32_t index);
    // A resource not played in this cycle, at random; a new cycle never
    // starts with the one that ended the last. -1 for a palette without
    // resources.
    // Specified with no engine user named.
    int32_t ChooseResourceIndex();
    // The source's values under a fresh id from `ids` and the parent, with
    // copies of its resources; the own flags, act switch and junket stay.
    void CloneFrom(ActingPalette& source, UID::Generator& ids, const Handle<PropertySet>& parent);

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_LoadDependentResources(void* object, MetaClassDescription* d,
                                                        MetaMemberDescription* m, void* userData);

    TRange<float> mTimeBetweenActions{2.0f, 10.0f};
    String mName;
    TRange<float> mFirstActionDelayRange;
    TRange<float> mSpilloutBufPreRange;
    TRange<float> mSpilloutBufPostRange;
    TRange<float> mLatestStartOffsetRange;
    TRange<float> mValidIntensityRange{0.0f, 2.0f};
    EnumEndRelativeTo mFirstActionEndRel{eEndRelBeginning};
    EnumEndOffsetRelativeTo mEndOffsetRel{eOffsetRelLangRes};
    EnumEndOffsetRelativeTo mLatestStartOffsetRel{eOffsetRelLangRes};
    int32_t mLastChosenIndex = -1;  // never stored
    EnumActiveDuring mActiveDuring{eActiveTalking};
    DCArray<ActingResource*> mResourcePtrs;  // owned; stored by the palette's serializer
    int32_t mGroupMembershipUID = -1;
    Flags mFlags;
    EnumOverrun mOverrunAllowed{eOverrunDisallowed};
    EnumOverrun mMoodOverrunAllowed{eOverrunDisallowed};
    bool mDisableAct = false;
    int32_t mJunket = 1;
};

class ActingAccentPalette : public ActingResourceOwner, public UID::Owner {
public:
    // Specified with no engine user named.
    QV_ENUM_WRAPPER(EnumOverrun);
    enum : int32_t { eTrackBody = 1, eTrackFace = 2, eTrackHead1 = 3, eTrackHead2 = 4 };

    ActingAccentPalette();
    explicit ActingAccentPalette(int32_t groupID);
    ActingAccentPalette(const ActingAccentPalette& other);
    ActingAccentPalette& operator=(const ActingAccentPalette&) = delete;
    ~ActingAccentPalette() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    MetaClassDescription* GetOwnDescription() const override;
    void* GetObject() override { return this; }
    void* GetMostDerivedObject() override { return this; }

    DCArray<ActingResource*>& GetResources() override { return mResourcePtrs; }

    void ResetToDefaults();
    // The source's values under a fresh id from `ids` and the parent, with
    // copies of its resources; the own flags, act switch and mood overrun stay.
    void CloneFrom(ActingAccentPalette& source, UID::Generator& ids, const Handle<PropertySet>& parent);

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_LoadDependentResources(void* object, MetaClassDescription* d,
                                                        MetaMemberDescription* m, void* userData);

    String mName;
    TRange<float> mStartOffsetRange;
    TRange<float> mValidIntensityRange;
    float mRandomChance = 1.0f;
    DCArray<ActingResource*> mResourcePtrs;  // owned; stored by the accent's serializer
    int32_t mGroupMembershipUID = -1;
    int32_t mTrackID = eTrackBody;
    Flags mFlags;
    int32_t mVersion = 1;
    EnumOverrun mMoodOverrunAllowed;
    bool mDisableAct = false;
    TRange<float> mSpilloutBufPostRange;
};

// Palette classes own their palettes: the pointers count nothing.
inline void PtrModifyRefCount(ActingPalette*, int32_t) {}
inline void PtrModifyRefCount(ActingAccentPalette*, int32_t) {}

QV_META_TYPE_NAME(ActingPalette, "class ActingPalette");
QV_META_DECLARE_TYPE(ActingPalette);
QV_META_TYPE_NAME(ActingAccentPalette, "class ActingAccentPalette");
QV_META_DECLARE_TYPE(ActingAccentPalette);
QV_ENUM_WRAPPER_META(ActingPalette::EnumActiveDuring, "struct ActingPalette::EnumActiveDuring");
QV_ENUM_WRAPPER_META(ActingPalette::EnumEndRelativeTo, "struct ActingPalette::EnumEndRelativeTo");
QV_ENUM_WRAPPER_META(ActingPalette::EnumEndOffsetRelativeTo, "struct ActingPalette::EnumEndOffsetRelativeTo");
QV_ENUM_WRAPPER_META(ActingPalette::EnumOverrun, "struct ActingPalette::EnumOverrun");
QV_ENUM_WRAPPER_META(ActingAccentPalette::EnumOverrun, "struct ActingAccentPalette::EnumOverrun");
