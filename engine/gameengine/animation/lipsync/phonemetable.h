// PhonemeTable: the "ptable" resource that maps each phoneme to the
// animation or chore shaping an agent's mouth, with the table's and each
// entry's contribution scalers, and the lookups the lip-sync players make.
#pragma once

#include <cstdint>

#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/animation/values/phonemekey.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/containers/set.h"

class Agent;
class Animation;
class PlaybackController;

class PhonemeTable {
public:
    struct PhonemeEntry {
        AnimOrChore mAnimation;
        float mContributionScalar = 1.0f;
        // Stored with the table; no player reads it.
        float mTimeScalar = 1.0f;
    };

    // The twelve phonemes every new table holds, by name.
    static constexpr int32_t kDefaultPhonemeCount = 12;
    static const char* const kDefaultPhonemes[kDefaultPhonemeCount];
    // The entry the generated lip-sync chores play under every line.
    static constexpr Symbol kDefaultPhoneme = Symbol("Default");

    // Holds the twelve phonemes, each empty with scalars 1.
    PhonemeTable();

    // The phoneme's entry (made when missing) plays the animation / chore;
    // the other handle is cleared, the scalars are kept.
    void SetAnimation(Symbol phoneme, const Handle<Animation>& animation);
    void SetChore(Symbol phoneme, const Handle<Chore>& chore);

    // 0, the empty Symbol, nothing, null for a phoneme without an entry.
    float GetAnimationLength(Symbol phoneme) const;
    // The animation's resource name, else the chore's.
    Symbol GetAnimationName(Symbol phoneme) const;
    // Adds every phoneme whose animation or chore is there (loading it).
    void GetAvailablePhonemes(Set<Symbol>& out) const;
    // What drives one phoneme on the agent under the controller: the
    // animation itself (the controller holds it), or the aggregated
    // animation of the chore's agent named like the agent, else "default",
    // played by a ChoreInst the controller keeps as object data.
    Animation* GetPhonemeAnimation(Symbol phoneme, Agent* agent, PlaybackController* controller) const;

    const PhonemeEntry* FindEntry(Symbol phoneme) const;

    // The members in order; an answer other than success is a failure.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SetObjectName(void* object, MetaClassDescription* d,
                                               MetaMemberDescription* m, void* userData);
    // Every entry's animation when it loads, else its chore; never fails.
    static int32_t MetaOperation_LoadDependentResources(void* object, MetaClassDescription* d,
                                                        MetaMemberDescription* m, void* userData);
    // Asks every entry's animation (else its chore) to start loading; never fails.
    static int32_t MetaOperation_PreloadDependentResources(void* object, MetaClassDescription* d,
                                                           MetaMemberDescription* m, void* userData);

    String mName;
    float mContributionScaler = 1.0f;
    Map<Symbol, PhonemeEntry> mAnimations;
};

QV_META_TYPE_NAME(PhonemeTable, "class PhonemeTable");
QV_META_DECLARE_TYPE(PhonemeTable);
QV_DECLARE_HANDLES(PhonemeTable);
template <>
struct MetaTypeName<PhonemeTable::PhonemeEntry> : MetaNestedTypeName<"struct", PhonemeTable, "PhonemeEntry"> {
};
QV_META_DECLARE_TYPE(PhonemeTable::PhonemeEntry);
QV_DECLARE_CONTAINER(Map<Symbol, PhonemeTable::PhonemeEntry>);
template <>
inline constexpr bool kMapKeylessSetFromFirst<String, PhonemeTable::PhonemeEntry> = true;
QV_DECLARE_CONTAINER(Map<String, PhonemeTable::PhonemeEntry>);
// Lines' keyframed lip-sync tracks; compiled with the table's descriptions.
QV_DECLARE_INSTANCE(KeyframedValue<PhonemeKey>);
