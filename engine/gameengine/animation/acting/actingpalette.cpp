// ActingPalette and ActingAccentPalette: defaults, the choice of a resource,
// clones, and the stored form with its finishing and dependent loads.
#include "gameengine/animation/acting/actingpalette.h"

#include <vector>

#include "gameengine/animation/acting/actingpreferences.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/math/random.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/properties/propertyset.h"

namespace {

namespace P = ActingPreferences;

// Each bound of the range takes the preference of its key when that holds a
// float; without loaded preferences nothing changes.
void FirstActionDelayFromPreferences(TRange<float>& range, Symbol minKey, Symbol maxKey) {
    // The bounds are independent: with only the minimum's key present, min changes and max keeps
    // what the range already held. Callers that want a known start value must set it before the
    // call.
    if (!GameEngine::GetPreferencesObject()) return;
    P::GetFloatPreference(minKey, range.min);
    P::GetFloatPreference(maxKey, range.max);
}

// The range the set's chain holds under the legacy key; whether the chain
// has the key at all.
bool LegacyRange(PropertySet* set, TRange<float>* out, bool* typed) {
    constexpr Symbol kKey = ActingOverridablePropOwner::kLegacyValidIntensityRangeKey;
    *typed = false;
    // The two answers serve different steps of the palette's finish: the return value decides
    // whether the key has to be removed, and `typed` whether `out` holds a usable range. A key of
    // another type gives true with `typed` false and leaves `out` alone.
    if (!set || !set->ExistKey(kKey, true)) return false;
    if (const TRange<float>* value = set->GetKeyValue<TRange<float>>(kKey, true)) {
        *out = *value;
        *typed = true;
    }
    return true;
}

}  // namespace

// ---- ActingPalette ---------------------------------------------------------------------------

ActingPalette::ActingPalette() { ResetToDefaults(); }

// The delegated constructor has already set the defaults, so only the group differs.
// ResetToDefaults itself leaves the group alone.
ActingPalette::ActingPalette(int32_t groupID) : ActingPalette() { mGroupMembershipUID = groupID; }

// Copies the settings one by one, play state included, and asks no generator for a new ID as
// CloneFrom does. A new field has to be added to this list as well as to CloneFrom and
// ResetToDefaults, or copies silently lose it.
ActingPalette::ActingPalette(const ActingPalette& other)
    : ActingResourceOwner(other),
      UID::Owner(other),
      mTimeBetweenActions(other.mTimeBetweenActions),
      mName(other.mName),
      mFirstActionDelayRange(other.mFirstActionDelayRange),
      mSpilloutBufPreRange(other.mSpilloutBufPreRange),
      mSpilloutBufPostRange(other.mSpilloutBufPostRange),
      mLatestStartOffsetRange(other.mLatestStartOffsetRange),
      mValidIntensityRange(other.mValidIntensityRange),
      mFirstActionEndRel(other.mFirstActionEndRel),
      mEndOffsetRel(other.mEndOffsetRel),
      mLatestStartOffsetRel(other.mLatestStartOffsetRel),
      mLastChosenIndex(other.mLastChosenIndex),
      mActiveDuring(other.mActiveDuring),
      mGroupMembershipUID(other.mGroupMembershipUID),
      mFlags(other.mFlags),
      mOverrunAllowed(other.mOverrunAllowed),
      mMoodOverrunAllowed(other.mMoodOverrunAllowed),
      mDisableAct(other.mDisableAct),
      mJunket(other.mJunket) {
    // The pointers in mResourcePtrs belong to their palette and are not copied by the list above.
    // CopyResourcesOf takes a non-const source, hence the cast.
    CopyResourcesOf(const_cast<ActingPalette&>(other));
}

// The resources are held by plain pointers, so they have to be released explicitly here.
ActingPalette::~ActingPalette() { DeleteResources(); }

MetaClassDescription* ActingPalette::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<ActingPalette>();
}

MetaClassDescription* ActingPalette::GetOwnDescription() const {
    return ::GetMetaClassDescription<ActingPalette>();
}

// Restores the settings only: the resources, the group, mFlags and the override set stay as they
// are.
void ActingPalette::ResetToDefaults() {
    mOverrunAllowed = EnumOverrun(eOverrunDisallowed);
    mMoodOverrunAllowed = EnumOverrun(eOverrunDisallowed);
    mDisableAct = false;
    mName = "please enter palette name";
    mActiveDuring = EnumActiveDuring(eActiveTalking);
    // -1 matches no index, so ChooseResourceIndex excludes nothing on its first draw.
    mLastChosenIndex = -1;
    mTimeBetweenActions = TRange<float>(2.0f, 10.0f);
    mJunket = 1;
    // The talking keys go with the eActiveTalking default above. Without loaded preferences the
    // range keeps its present value instead of being reset, unlike the ranges below.
    FirstActionDelayFromPreferences(mFirstActionDelayRange, P::kFirstActionDelayTalkingMin,
                                    P::kFirstActionDelayTalkingMax);
    mSpilloutBufPreRange = TRange<float>();
    mSpilloutBufPostRange = TRange<float>();
    mLatestStartOffsetRange = TRange<float>();
    // Only a starting value; after a load, MetaOperation_SerializeFinish may replace it with the
    // range found under the legacy key.
    mValidIntensityRange = TRange<float>(0.0f, 2.0f);
    mFirstActionEndRel = EnumEndRelativeTo(eEndRelBeginning);
    mEndOffsetRel = EnumEndOffsetRelativeTo(eOffsetRelLangRes);
    mLatestStartOffsetRel = EnumEndOffsetRelativeTo(eOffsetRelLangRes);
}

// Uses the argument, not mActiveDuring, and does not store it, so a caller changing the mode has
// to set that field itself.
void ActingPalette::ApplyDefaultFirstActionDelay(int32_t activeDuring) {
    // Leaves first, before the range is cleared, so a missing preferences object keeps the present
    // delays, even for a mode with no keys.
    if (!GameEngine::GetPreferencesObject()) return;
    Symbol minKey, maxKey;
    switch (activeDuring) {
        case eActiveAlways:
            minKey = P::kFirstActionDelayAlwaysMin;
            maxKey = P::kFirstActionDelayAlwaysMax;
            break;
        case eActiveTalking:
            minKey = P::kFirstActionDelayTalkingMin;
            maxKey = P::kFirstActionDelayTalkingMax;
            break;
        case eActiveListening:
            minKey = P::kFirstActionDelayListeningMin;
            maxKey = P::kFirstActionDelayListeningMax;
            break;
        default:
            // Modes without preference keys get an empty range, not the talking defaults.
            mFirstActionDelayRange = TRange<float>();
            return;
    }
    // A missing or mistyped key gives 0 for its bound.
    mFirstActionDelayRange = TRange<float>();
    P::GetFloatPreference(minKey, mFirstActionDelayRange.min);
    P::GetFloatPreference(maxKey, mFirstActionDelayRange.max);
}

bool ActingPalette::HasLoadableResource() {
    // Either an animation or a chore is enough, and the search ends at the first resource that has
    // one. Null entries are skipped; an empty palette answers false.
    for (ActingResource* resource : mResourcePtrs)
        if (resource && (resource->mResource.mhAnim.GetObject() || resource->mResource.mhChore.GetObject()))
            return true;
    return false;
}

// Clears just the played bit and leaves the other runtime flags. mLastChosenIndex stays too,
// because the next cycle needs it to avoid opening with the resource that closed the last one.
void ActingPalette::ClearPlayedMarks() {
    for (ActingResource* resource : mResourcePtrs)
        if (resource) resource->mRuntimeFlags &= ~ActingResource::eRuntime_Played;
}

void ActingPalette::MarkPlayed(int32_t index) {
    // Also takes the -1 that ChooseResourceIndex gives when there is nothing to play, so its
    // result can be passed on unchecked.
    if (index < 0 || index >= mResourcePtrs.GetSize() || !mResourcePtrs[index]) return;
    mResourcePtrs[index]->mRuntimeFlags |= ActingResource::eRuntime_Played;
    // Kept in step with the bit: the mark prevents repeats within a cycle, this index prevents one
    // across the boundary between two cycles.
    mLastChosenIndex = index;
}

// Draws at random among the resources not yet played, so each comes up once before any repeats.
// That holds only if the caller reports each choice through MarkPlayed; this function sets no mark
// itself.
int32_t ActingPalette::ChooseResourceIndex() {
    const int32_t count = mResourcePtrs.GetSize();
    std::vector<int32_t> candidates;
    // The second pass follows a cycle's end, whose marks it clears.
    for (int32_t pass = 0; pass < 2; ++pass) {
        candidates.clear();
        for (int32_t i = 0; i < count; ++i)
            if (mResourcePtrs[i] && !(mResourcePtrs[i]->mRuntimeFlags & ActingResource::eRuntime_Played))
                candidates.push_back(i);
        // All slots being candidates means a new cycle is starting, and the last choice is left
        // out. With three resources all played and 2 chosen last, pass 0 finds none and clears the
        // marks, then pass 1 draws from 0 and 1. A lone resource is exempt, or it could never play
        // again.
        if (int32_t(candidates.size()) == count && count > 1) std::erase(candidates, mLastChosenIndex);
        if (!candidates.empty())
            return candidates[Random::SharedGenerator().NextUInt() % uint32_t(candidates.size())];
        // Reached when everything is marked, or when there is nothing but null entries. In the
        // second case the next pass is empty as well and the answer is -1.
        ClearPlayedMarks();
    }
    return -1;
}

// Overwrites this palette with the source's settings and its own clones of the resources. The
// override keys are taken over, but this palette's parent stays unless `parent` names a set that
// loads. mFlags, mDisableAct and mJunket are not taken.
void ActingPalette::CloneFrom(ActingPalette& source, UID::Generator& ids, const Handle<PropertySet>& parent) {
    CopyOverridesFrom(source, parent);
    // A fresh ID, so that clone and source can be told apart although name and group are the same.
    miUniqueID = ids.GetNextUniqueID(true);
    mName = source.mName;
    mTimeBetweenActions = source.mTimeBetweenActions;
    mFirstActionDelayRange = source.mFirstActionDelayRange;
    mLastChosenIndex = source.mLastChosenIndex;
    mActiveDuring = source.mActiveDuring;
    mGroupMembershipUID = source.mGroupMembershipUID;
    mSpilloutBufPreRange = source.mSpilloutBufPreRange;
    mSpilloutBufPostRange = source.mSpilloutBufPostRange;
    mLatestStartOffsetRange = source.mLatestStartOffsetRange;
    mFirstActionEndRel = source.mFirstActionEndRel;
    mEndOffsetRel = source.mEndOffsetRel;
    mLatestStartOffsetRel = source.mLatestStartOffsetRel;
    mMoodOverrunAllowed = source.mMoodOverrunAllowed;
    mOverrunAllowed = source.mOverrunAllowed;
    mValidIntensityRange = source.mValidIntensityRange;
    CloneResourcesOf(source);
}

int32_t ActingPalette::MetaOperation_Serialize(void* object, MetaClassDescription* d,
                                               MetaMemberDescription* m, void* userData) {
    auto* self = static_cast<ActingPalette*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!self || !stream) return eMetaOp_Fail;
    // Set before the members are written, so that the stored flags already carry it.
    if (stream->IsWrite()) self->mFlags.Set(eStored);
    int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    if (result != eMetaOp_Succeed) return result;
    // Repeated for reads, where the stored flags have just replaced mFlags and may lack the bit.
    self->mFlags.Set(eStored);
    // The resources follow the members in the stream, and a read has to keep that order.
    result = self->SerializeResources(stream, "an acting palette's resources");
    // Reduces stored values to the two states: a stored 3, for instance, becomes eOverrunAllowed,
    // while 0 stays as it is.
    if (stream->IsRead() && self->mOverrunAllowed.mVal != 0)
        self->mOverrunAllowed = EnumOverrun(eOverrunAllowed);
    return result;
}

int32_t ActingPalette::MetaOperation_SerializeFinish(void* object, MetaClassDescription*,
                                                     MetaMemberDescription*, void* userData) {
    auto* self = static_cast<ActingPalette*>(object);
    if (!self) return eMetaOp_Fail;
    // The conversion matters because the callee takes a void pointer and casts it straight back to
    // ActingOverridablePropOwner. This class has several bases, so the address handed over must be
    // that of the right one.
    ActingOverridablePropOwner* base = self;
    const int32_t result =
        ActingOverridablePropOwner::MetaOperation_SerializeFinish(base, nullptr, nullptr, userData);
    self->FinishResources(userData);

    // The valid intensity range once lived in the override sets: the values
    // are taken from every chain first, then the key leaves them all.
    TRange<float> paletteRange;
    bool paletteTyped = false;
    // Needs the base's finish to have run: after a read that is what links the palette's set to
    // its parent, and a key held only further up would be missed without the link.
    bool found = LegacyRange(self->GetOverrides(), &paletteRange, &paletteTyped);
    if (paletteTyped) self->mValidIntensityRange = paletteRange;
    for (ActingResource* resource : self->mResourcePtrs) {
        if (!resource) continue;
        TRange<float> own;
        bool typed = false;
        // The call stands before `|| found` on purpose. The other way round, the short circuit
        // would skip the look-up once the key had been found, and later resources would lose their
        // ranges.
        found = LegacyRange(resource->GetOverrides(), &own, &typed) || found;
        // A resource's chain goes before the palette's value. With 0.5 to 1.5 on the palette, a
        // resource holding 0 to 1 keeps 0 to 1, and one without an override set gets 0.5 to 1.5.
        // If neither has a typed value, the resource's range is untouched.
        if (typed)
            resource->mValidIntensityRange = own;
        else if (paletteTyped)
            resource->mValidIntensityRange = self->mValidIntensityRange;
    }
    // A key of the wrong type also counts as found, so it is removed although no range came from
    // it.
    if (found) {
        for (ActingResource* resource : self->mResourcePtrs)
            if (resource && resource->GetOverrides())
                resource->GetOverrides()->RemoveKey(
                    ActingOverridablePropOwner::kLegacyValidIntensityRangeKey);
        PropertySet::RemoveKeyFromSetAndParents(self->GetOverrides(),
                                                 ActingOverridablePropOwner::kLegacyValidIntensityRangeKey);
        // Tells the stream's user that the object no longer matches what was stored. The finish
        // may run without a stream, in which case nothing is flagged.
        if (auto* stream = static_cast<MetaStream*>(userData))
            stream->SetFlags(MetaStream::eFlag_DataConverted);
    }
    return result;
}

int32_t ActingPalette::MetaOperation_LoadDependentResources(void* object, MetaClassDescription*,
                                                            MetaMemberDescription*, void* userData) {
    auto* self = static_cast<ActingPalette*>(object);
    if (!self) return eMetaOp_Fail;
    return self->LoadResources(userData) ? eMetaOp_Succeed : eMetaOp_Fail;
}

// ---- ActingAccentPalette ---------------------------------------------------------------------

ActingAccentPalette::ActingAccentPalette() { ResetToDefaults(); }

ActingAccentPalette::ActingAccentPalette(int32_t groupID) : ActingAccentPalette() {
    mGroupMembershipUID = groupID;
}

ActingAccentPalette::ActingAccentPalette(const ActingAccentPalette& other)
    : ActingResourceOwner(other),
      UID::Owner(other),
      mName(other.mName),
      mStartOffsetRange(other.mStartOffsetRange),
      mValidIntensityRange(other.mValidIntensityRange),
      mRandomChance(other.mRandomChance),
      mGroupMembershipUID(other.mGroupMembershipUID),
      mTrackID(other.mTrackID),
      mFlags(other.mFlags),
      mVersion(other.mVersion),
      mMoodOverrunAllowed(other.mMoodOverrunAllowed),
      mDisableAct(other.mDisableAct),
      mSpilloutBufPostRange(other.mSpilloutBufPostRange) {
    // As with ActingPalette, the list above covers the settings and the resources are copied
    // separately.
    CopyResourcesOf(const_cast<ActingAccentPalette&>(other));
}

ActingAccentPalette::~ActingAccentPalette() { DeleteResources(); }

MetaClassDescription* ActingAccentPalette::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<ActingAccentPalette>();
}

MetaClassDescription* ActingAccentPalette::GetOwnDescription() const {
    return ::GetMetaClassDescription<ActingAccentPalette>();
}

void ActingAccentPalette::ResetToDefaults() {
    mName = "please enter accent palette name";
    mTrackID = eTrackBody;
    mVersion = 1;
    // The start offset takes the same two talking preferences as ActingPalette's first action
    // delay, so changing them affects both kinds of palette. Without preferences the range keeps
    // its value.
    FirstActionDelayFromPreferences(mStartOffsetRange, P::kFirstActionDelayTalkingMin,
                                    P::kFirstActionDelayTalkingMax);
    mValidIntensityRange = TRange<float>(0.0f, 2.0f);
    mSpilloutBufPostRange = TRange<float>();
    mRandomChance = 1.0f;
}

void ActingAccentPalette::CloneFrom(ActingAccentPalette& source, UID::Generator& ids,
                                    const Handle<PropertySet>& parent) {
    // Follows the same steps as ActingPalette's clone: override keys first, then a new ID, the
    // settings and last the resources.
    CopyOverridesFrom(source, parent);
    miUniqueID = ids.GetNextUniqueID(true);
    mName = source.mName;
    mStartOffsetRange = source.mStartOffsetRange;
    mGroupMembershipUID = source.mGroupMembershipUID;
    mValidIntensityRange = source.mValidIntensityRange;
    mRandomChance = source.mRandomChance;
    mSpilloutBufPostRange = source.mSpilloutBufPostRange;
    mTrackID = source.mTrackID;
    mVersion = source.mVersion;
    CloneResourcesOf(source);
}

int32_t ActingAccentPalette::MetaOperation_Serialize(void* object, MetaClassDescription* d,
                                                     MetaMemberDescription* m, void* userData) {
    auto* self = static_cast<ActingAccentPalette*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!self || !stream) return eMetaOp_Fail;
    const int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    // A failure here stops before the resources, since the stream's position can no longer be
    // relied on.
    if (result != eMetaOp_Succeed) return result;
    return self->SerializeResources(stream, "an acting accent palette's resources");
}

int32_t ActingAccentPalette::MetaOperation_SerializeFinish(void* object, MetaClassDescription*,
                                                           MetaMemberDescription*, void* userData) {
    auto* self = static_cast<ActingAccentPalette*>(object);
    if (!self) return eMetaOp_Fail;
    // Converted to the base type first, as in ActingPalette, because the address passes through a
    // void pointer.
    ActingOverridablePropOwner* base = self;
    const int32_t result =
        ActingOverridablePropOwner::MetaOperation_SerializeFinish(base, nullptr, nullptr, userData);
    // Runs even when the base's finish failed, and that first result is still the one returned.
    // Unlike ActingPalette, no legacy intensity range is looked for here.
    self->FinishResources(userData);
    return result;
}

int32_t ActingAccentPalette::MetaOperation_LoadDependentResources(void* object, MetaClassDescription*,
                                                                  MetaMemberDescription*, void* userData) {
    auto* self = static_cast<ActingAccentPalette*>(object);
    if (!self) return eMetaOp_Fail;
    return self->LoadResources(userData) ? eMetaOp_Succeed : eMetaOp_Fail;
}
