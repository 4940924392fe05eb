// Chore resource tracks: binding to a resource, embedding, the default
// control values and their keys for a block, the stored form with its
// embedded payload, and the queries of spoken lines and silence.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "gameengine/animation/chore/chore.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"

namespace {

// Embedded chores may embed objects in turn; a file nesting deeper than
// this is refused rather than read down the stack.
constexpr int32_t kMaxPayloadDepth = 32;
// Counts the payload reads that are under way, one inside the other; ReadPayload compares it with
// the limit before it makes an object.
int32_t gPayloadDepth = 0;

// The look-at's stored type, whose older payloads hold an animation instead.
constexpr Symbol kLookAtTypeSymbol("Procedural_LookAt");

// Raises the depth for as long as it is in scope, so each way out of the read lowers it again. A
// copy would lower it twice, hence none can be made.
struct PayloadDepth {
    PayloadDepth() { ++gPayloadDepth; }
    ~PayloadDepth() { --gPayloadDepth; }
    PayloadDepth(const PayloadDepth&) = delete;
    PayloadDepth& operator=(const PayloadDepth&) = delete;
};

// Two keys at one jump are set this far apart, so that each has a time of its own.
constexpr float kKeyGap = 0.001f;

// The exact type is compared before the static cast, so a control value of another kind gives null
// just as a missing one does.
KeyframedValue<float>* FloatControlValue(const ChoreResource* resource, Symbol name) {
    AnimationValueInterfaceBase* value = resource->FindControlValue(name, 0);
    if (!value || value->GetOwnDescription() != GetMetaClassDescription<KeyframedValue<float>>())
        return nullptr;
    return static_cast<KeyframedValue<float>*>(value);
}

// A keyframed float control value of the type code, ranging 0 to 1.
void AddUnitControlValue(Animation& animation, Symbol name, int32_t typeCode) {
    // A value that is already there is left alone, so running the defaults again does not lose its
    // keys or range.
    if (animation.FindValue(name)) return;
    if (KeyframedValue<float>* value = animation.AddKeyframedFloatValue(nullptr, name, typeCode)) {
        value->mMinVal = 0.0f;
        value->mMaxVal = 1.0f;
    }
}

// The type a stored type identifier names: a type-name text before payload
// layout 1, its Symbol after.
bool ReadTypeSymbol(MetaStream* stream, int32_t version, Symbol& out) {
    if (version != 0) return stream->serialize_Symbol(out);
    String name;
    if (!stream->serialize_String(name)) return false;
    // The text is cleaned before it is hashed, because the newer layout stores the symbol of the
    // clean type name and both must find the same registered type.
    Meta::CleanTypeName(name);
    out = Symbol(name);
    return true;
}

// Null for a handle of another type as well as for a chore that is not loaded.
Chore* ChoreOf(const HandleBase& handle) {
    return handle.GetTypeDescription() == GetMetaClassDescription<Chore>()
               ? static_cast<Chore*>(handle.GetObject())
               : nullptr;
}

}  // namespace

ChoreResource::ChoreResource() { mResourceProperties.mPropertyFlags.Set(kResourcePropertyFlag); }

// Takes a non-const source because the control animation is moved out of it: the source must not
// be expected to play its curves afterwards. The keys binder is not taken along, since it follows
// the source's property set and the copy has a set of its own.
ChoreResource::ChoreResource(ChoreResource& source)
    : mpChore(source.mpChore),
      mVersion(source.mVersion),
      mResName(source.mResName),
      mResLength(source.mResLength),
      mPriority(source.mPriority),
      mFlags(source.mFlags),
      mResourceGroup(source.mResourceGroup),
      mhObject(source.mhObject),
      mControlAnimation(static_cast<Animation&&>(source.mControlAnimation)),
      mBlocks(source.mBlocks),
      mbNoPose(source.mbNoPose),
      mbEmbedded(source.mbEmbedded),
      mbEnabled(source.mbEnabled),
      mbIsAgentResource(source.mbIsAgentResource),
      mbViewGraphs(source.mbViewGraphs),
      mbViewEmptyGraphs(source.mbViewEmptyGraphs),
      mbViewProperties(source.mbViewProperties),
      mbViewResourceGroups(source.mbViewResourceGroups),
      mAAStatus(source.mAAStatus),
      mResourceProperties(source.mResourceProperties),
      mResourceGroupInclude(source.mResourceGroupInclude) {}

ChoreResource::~ChoreResource() {
    // An object bound to this track's keys (a loaded look-at) lets go of them
    // before the keys go with the track (the object itself may outlive it).
    if (ChoreResourceKeysBinder* binder = mpKeysBinder) {
        // The pointer is cleared before the call, so a binder that answers with
        // SetKeysBinder(nullptr) finds nothing left to do.
        mpKeysBinder = nullptr;
        binder->ForgetBoundKeys(&mResourceProperties);
    }
    ReleaseObject();
}

void ChoreResource::SetKeysBinder(ChoreResourceKeysBinder* binder) {
    // Without this test a binder that records itself twice would be told to let go of the keys it
    // has just bound.
    if (binder == mpKeysBinder) return;
    ChoreResourceKeysBinder* previous = mpKeysBinder;
    mpKeysBinder = binder;
    // The new binder is already in place when the old one is told; a track has one binder at a
    // time.
    if (previous) previous->ForgetBoundKeys(&mResourceProperties);
}

// ---------------------------------------------------------------------------
// Binding

void ChoreResource::SetResource(Symbol name, MetaClassDescription* type, bool keepLength) {
    // An agent resource has no object to bind, and an embedded object or a chore of this file is
    // not fetched by address. For these three the handle stays and only the name changes.
    if (!mbIsAgentResource && !mbEmbedded && !mFlags.Test(eChoreOfThisFile)) {
        ReleaseObject();
        mhObject.SetObjectAddress(ResourceAddress(name), type);
    }
    mResName = name;
    // A caller that keeps the length also keeps the control values as they are; nothing below
    // runs.
    if (keepLength) return;
    // The type is taken from the handle, as the one passed in may be null, which is what
    // SetEmbedded passes.
    MetaClassDescription* objectType = mhObject.GetTypeDescription();
    void* object = mhObject.GetObject();
    if (object) {
        mResLength = 0.0f;
        // A type without a length operation leaves the length at 0.
        if (objectType->FindOperation(MetaOperation_GetLength))
            Meta::PerformOperation(object, objectType, nullptr, ::MetaOperation_GetLength, &mResLength);
        // A type may bring its own setup of the control values; the general one with time and
        // contribution serves the others.
        if (MetaOperation setup = objectType->FindOperation(MetaOperation_ChoreResourceDefaults))
            setup(nullptr, objectType, nullptr, this);
        else
            SetupDefaultControlValues(nullptr, objectType, nullptr, this);
    } else if (!mbIsAgentResource) {
        // An object that is not loaded cannot tell its length, so 0 stands in and the track still
        // gets its control values. An agent resource skips this and keeps its length.
        mResLength = 0.0f;
        SetupDefaultControlValues(nullptr, objectType, nullptr, this);
    }
    if (type == GetMetaClassDescription<Chore>() && !mFlags.Test(eChoreOfThisFile))
        if (Chore* chore = ChoreOf(mhObject)) mResLength = chore->GetMasterCut()->mLength;
}

// A name embeds the object and an empty name ends that. A name on a track already embedded, or an
// empty one on a track that is not, changes nothing, so the lock is taken and given back once.
void ChoreResource::SetEmbedded(Symbol name) {
    HandleObjectInfo* info = mhObject.IsEmpty() ? nullptr : mhObject.GetObjectInfo();
    if (!name.IsEmpty() && !mbEmbedded) {
        // The flag has to be set before SetResource, which would otherwise release the object and
        // bind the handle to the name as an address.
        mbEmbedded = true;
        SetResource(name, nullptr, false);
        info = mhObject.IsEmpty() ? nullptr : mhObject.GetObjectInfo();
        if (info) {
            // The lock and the persistent mark belong together and are both undone below or in
            // ReleaseObject.
            info->AdjustLockCount(1);
            info->SetPersistent(true);
        }
    } else if (name.IsEmpty() && mbEmbedded) {
        mbEmbedded = false;
        if (info) {
            // The count is tested first so that it does not go below zero when the lock is already
            // gone.
            if (info->GetLockCount() > 0) info->AdjustLockCount(-1);
            info->SetPersistent(false);
        }
    }
}

// Lets go of the bound object and leaves the handle empty, so a second call returns at once. An
// object that is not embedded merely loses this reference; an embedded one is unlocked, unloaded
// and taken out of the table.
void ChoreResource::ReleaseObject() {
    if (mbIsAgentResource || mhObject.IsEmpty()) return;
    HandleObjectInfo* info = mhObject.GetObjectInfo();
    // Read before the unload and the Clear, while the handle still stands for the record.
    const bool dropEntry = mbEmbedded && info->HasFlags(HandleObjectInfo::eInTable);
    if (mbEmbedded) {
        info->SetPersistent(false);
        if (info->GetLockCount() > 0) info->AdjustLockCount(-1);
        info->Unload();
    }
    // The table's reference keeps the record while it is asked to drop it.
    mhObject.Clear();
    if (dropEntry) HandleObjectTable::RemoveIfUnused(info);
}

void ChoreResource::ResetTrack() {
    // The blocks go even for an agent resource, where ReleaseObject does nothing. Name, length,
    // control values and properties stay.
    ReleaseObject();
    mBlocks.Clear();
}

// Asks without adding the key, in contrast to GetEnabledRule, which creates it.
bool ChoreResource::HasEnabledRule() { return mResourceProperties.ExistKey(kEnabledRuleKey, true); }

Rule* ChoreResource::GetEnabledRule() {
    // The key is made on demand, so asking for the rule changes the track's properties. The new
    // rule is empty and does not hold the track back, because StartAgentTracks tests only rules
    // that are not empty.
    mResourceProperties.AddKeyIfMissing(kEnabledRuleKey, GetMetaClassDescription<Rule>());
    Rule* rule = mResourceProperties.GetKeyValue<Rule>(kEnabledRuleKey, true);
    if (rule) rule->mFlags.Set(Rule::eNoRuntimeState);
    return rule;
}

float ChoreResource::GetFirstBlockStart() const {
    // Looks at block 0 and not at the earliest one. No blocks, or a start before 0 such as -0.5,
    // gives 0.
    return mBlocks.GetSize() > 0 && mBlocks[0].mStartTime > 0.0f ? mBlocks[0].mStartTime : 0.0f;
}

// ---- Spoken lines and silence ----

namespace {

constexpr int32_t kMaxTrackKinds = 8;
// The first gTrackKindCount entries are in use, with one entry per type.
ChoreResource::TrackKind gTrackKinds[kMaxTrackKinds];
int32_t gTrackKindCount = 0;
// While no hook is set the leads count as inactive.
ChoreResource::LipSyncLeadSettingsHook gLeadSettings = nullptr;

// The sub-chores the silence search is inside: one met again (a chore that
// reaches itself through its tracks) counts as silent, and the search goes
// no deeper than the path holds.
constexpr int32_t kMaxSilenceDepth = 16;
// Works as a stack: the entries below gSilenceDepth are the chores being searched at the moment,
// the outermost first.
const Chore* gSilencePath[kMaxSilenceDepth];
int32_t gSilenceDepth = 0;

// Specified with no engine user named. The cycle guard of IsSilent.
bool OnSilencePath(const Chore* chore) {
    for (int32_t i = 0; i < gSilenceDepth; ++i)
        if (gSilencePath[i] == chore) return true;
    return false;
}

// The track-kind look-up of IsSilent and IsLanguageTrack.
const ChoreResource::TrackKind* KindOf(MetaClassDescription* type) {
    // A null type ends the loop before its first step, so a track without a bound type has no
    // kind.
    for (int32_t i = 0; type && i < gTrackKindCount; ++i)
        if (gTrackKinds[i].mpType == type) return &gTrackKinds[i];
    return nullptr;
}

// The leads are measured only under both switches and a lead that is not 0.
bool LeadsActive() {
    if (!gLeadSettings) return false;
    // The settings are asked for at each call and not kept, so a change takes effect at the next
    // query.
    const ChoreResource::LipSyncLeadSettings settings = gLeadSettings();
    return settings.mbEnabled[0] && settings.mbEnabled[1] &&
           (settings.mLead[0] != 0.0f || settings.mLead[1] != 0.0f);
}

// The lead keys of a line's track with a block under active settings.
const KeyframedValue<float>* LeadKeys(const ChoreResource& track) {
    if (!track.IsLanguageTrack() || track.mBlocks.GetSize() < 1 || !LeadsActive()) return nullptr;
    const KeyframedValue<float>* keys = FloatControlValue(&track, ChoreResource::kLanguageLeadKey);
    // Fewer than four keys count as no lead keys, and both leads are then 0.
    return keys && keys->mSamples.GetSize() > 3 ? keys : nullptr;
}

}  // namespace

void ChoreResource::RegisterTrackKind(const TrackKind& kind) {
    if (!kind.mpType) return;
    for (int32_t i = 0; i < gTrackKindCount; ++i)
        if (gTrackKinds[i].mpType == kind.mpType) {
            // A type registered again replaces its entry in place, so repeated registration does
            // not fill the table.
            gTrackKinds[i] = kind;
            return;
        }
    if (gTrackKindCount == kMaxTrackKinds) {
        // A kind that finds no room is dropped, and tracks of its type then count as silent and as
        // no language tracks.
        EngineLog("animation", "no room for the chore track kind of %s", kind.mpType->mTypeName);
        return;
    }
    gTrackKinds[gTrackKindCount++] = kind;
}

void ChoreResource::SetLipSyncLeadSettingsHook(LipSyncLeadSettingsHook hook) { gLeadSettings = hook; }

ChoreResource::LipSyncLeadSettings ChoreResource::GetLipSyncLeadSettings() {
    // The result is a copy; without a hook it holds the defaults of the type.
    return gLeadSettings ? gLeadSettings() : LipSyncLeadSettings();
}

bool ChoreResource::IsLanguageTrack() const {
    const TrackKind* kind = KindOf(mhObject.GetTypeDescription());
    return kind && kind->mbLanguage;
}

// A chore on the track is searched track by track, going down into its sub-chores; another
// resource is judged by the test registered for its type.
bool ChoreResource::IsSilent() const {
    MetaClassDescription* type = mhObject.GetTypeDescription();
    if (type && type == GetMetaClassDescription<Chore>()) {
        const Chore* chore = static_cast<const Chore*>(mhObject.GetObject());
        // A chore that is not loaded counts as silent too. If A plays B and B plays A, the inner A
        // adds no sound and the answer rests on the other tracks of both.
        if (!chore || gSilenceDepth >= kMaxSilenceDepth || OnSilencePath(chore)) return true;
        gSilencePath[gSilenceDepth++] = chore;
        bool silent = true;
        // The search ends at the first track that sounds. Disabled tracks and embedded chores are
        // passed over.
        for (int32_t i = 0; silent && i < chore->GetNumResources(); ++i) {
            const ChoreResource* track = chore->GetResource(i);
            if (track && track->mbEnabled && !track->mFlags.Test(eEmbeddedChore)) silent = track->IsSilent();
        }
        // Nothing returns between the push above and this line, so the path is as it was when the
        // caller goes on.
        --gSilenceDepth;
        return silent;
    }
    const TrackKind* kind = KindOf(type);
    // A type nobody registered is silent, while a registered kind without a test of its own counts
    // as sounding.
    if (!kind) return true;
    return kind->mpIsSilent && kind->mpIsSilent(mhObject);
}

float ChoreResource::GetLanguageLeadIn() const {
    const KeyframedValue<float>* keys = LeadKeys(*this);
    // The time from the start of the first block to the first key: a block from 2.0 with its first
    // key at 2.25 gives 0.25, and a key before the block gives a negative lead.
    return keys ? keys->mSamples[0].mTime - mBlocks[0].mStartTime : 0.0f;
}

float ChoreResource::GetLanguageLeadOut() const {
    const KeyframedValue<float>* keys = LeadKeys(*this);
    // The time from the last key to the end of the first block: a last key at 4.5 in a block that
    // ends at 5.0 gives 0.5.
    return keys ? mBlocks[0].mEndTime - keys->mSamples[keys->mSamples.GetSize() - 1].mTime : 0.0f;
}

// Finds the spoken line whose block starts next and moves time to that start. With time 3 and
// blocks at 2, 4 and 7, time becomes 4. If none follows, the result is null and time stays. A
// block that starts exactly at time counts, so a caller stepping through the lines must move time
// on before it asks again.
ChoreResource* Chore::FindNextLanguageResource(float& time) const {
    ChoreResource* best = nullptr;
    float bestDistance = 99999.0f;
    for (const Ptr<ChoreResource>& track : mChoreResources) {
        if (!track || !track->IsLanguageTrack() || !track->mhObject.GetObject()) continue;
        for (const ChoreResource::Block& block : track->mBlocks) {
            const float distance = block.mStartTime - time;
            // An equal distance is let through, so of several blocks with the same start the one
            // met last wins.
            if (distance < 0.0f || distance > bestDistance) continue;
            bestDistance = distance;
            best = track.get();
        }
    }
    if (best) time += bestDistance;
    return best;
}

bool Chore::AreAllResourcesSilent() const {
    // One track that sounds settles the answer; a chore without tracks is silent.
    for (const Ptr<ChoreResource>& track : mChoreResources)
        if (track && !track->IsSilent()) return false;
    return true;
}

// The keys must be in order of time. With keys at 0, 1 and 2, time 1 gives index 1, time 1.5 gives
// 1 and time 5 gives 2. A time before the first key gives 0 although that key lies after it, and
// no keys give -1.
int32_t FindKeyAtOrBefore(float time, KeyframedValueInterface* keys) {
    const int32_t count = keys ? keys->GetNumKeys() : 0;
    // Every keyed value's sample record begins with its time.
    static_assert(offsetof(KeyframedValueSample<float>, mTime) == 0);
    for (int32_t i = 0; i < count; ++i) {
        const void* sample = keys->GetKey(i);
        // The sample's type is unknown here; its time can be read because it stands at the start
        // of the record, as asserted above.
        const float at = sample ? *static_cast<const float*>(sample) : 0.0f;
        if (at >= time) return at > time && i > 0 ? i - 1 : i;
    }
    return count - 1;
}

// Keys one block of a track: the time value runs from 0 to 1 over the resource, the contribution
// fades in and, if wanted, out. The keys are added to those already there, and a value the track
// lacks is skipped.
void BuildTransitionKeys(Ptr<ChoreResource> resource, int32_t loopMode, float start, float end, float fade,
                         bool fadeOut) {
    if (!resource) return;
    const float length = resource->mResLength;
    if (KeyframedValue<float>* time = FloatControlValue(resource.get(), Symbol("time"))) {
        time->AddKey(start, 0.0f, eTangentKnot);
        bool looped = loopMode == 1;
        // The test for a finite length comes along because a length that is not a number or is
        // infinite cannot step the loop either.
        if (looped && !(std::isfinite(length) && length > 0.0f)) {
            // A loop without a length would never end: one pass instead.
            EngineLog("animation", "chore track %s: looping resource of length %g keyed as one pass",
                      resource->mResName.AsDebugString(), double(length));
            looped = false;
        }
        if (looped) {
            float t = start;
            // With start 0, length 2 and end 5, the passes end at 2 and 4, each followed by a key
            // of 0 one gap later, and the last key at 5 is 0.5. The comparison is strict, so with
            // end 4 the second pass ends on the last key at 1 and no empty third pass begins.
            while (t + length < end) {
                t += length;
                time->AddKey(t, 1.0f, eTangentStepped);
                time->AddKey(t + kKeyGap, 0.0f, eTangentKnot);
            }
            time->AddKey(end, (end - t) / length, eTangentStepped);
        } else {
            // One pass is stretched or squeezed to the block, whatever the resource's own length.
            time->AddKey(end, 1.0f, eTangentKnot);
        }
    }
    KeyframedValue<float>* contribution = FloatControlValue(resource.get(), Symbol("contribution"));
    if (!contribution) return;
    contribution->AddKey(start, 0.0f, eTangentKnot);
    contribution->AddKey(start + fade, 1.0f, eTangentKnot);
    if (fadeOut) {
        // With start 1, end 4 and fade 0.5 the keys are 0 at 1, 1 at 1.5, 1 at 3.5 and 0 at 4.
        // They stay in order as long as the fade is at most half the block.
        contribution->AddKey(end - fade, 1.0f, eTangentKnot);
        contribution->AddKey(end, 0.0f, eTangentKnot);
    } else {
        // Without a fade the track keeps its full weight to the very end and drops one gap after
        // it.
        contribution->AddKey(end, 1.0f, eTangentKnot);
        contribution->AddKey(end + kKeyGap, 0.0f, eTangentStepped);
    }
}

// Has the form of a meta operation, so SetResource can call it in place of a type's own setup; the
// track comes in as the user data and the other arguments are unused.
int32_t ChoreResource::SetupDefaultControlValues(void*, MetaClassDescription*, MetaMemberDescription*,
                                                 void* userData) {
    auto* track = static_cast<ChoreResource*>(userData);
    if (!track) return eMetaOp_Fail;
    AddUnitControlValue(track->mControlAnimation, Symbol("time"), 1);
    AddUnitControlValue(track->mControlAnimation, Symbol("contribution"), 2);
    return eMetaOp_Succeed;
}

// ---------------------------------------------------------------------------
// The stored form

int32_t ChoreResource::MetaOperation_Serialize(void* object, MetaClassDescription* d,
                                               MetaMemberDescription* m, void* userData) {
    auto* self = static_cast<ChoreResource*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!self || !stream || (!stream->IsRead() && !stream->IsWrite())) return eMetaOp_Fail;
    if (stream->IsWrite()) {
        // Set before the members are stored, so the version in the file matches the layout
        // WritePayload uses.
        self->mVersion = kWriteVersion;
        // A track without its object stores no payload and reads back plain.
        if (self->mbEmbedded && !self->mhObject.GetObject()) self->mbEmbedded = false;
    } else {
        // A track read twice lets the first read's object go.
        self->ReleaseObject();
        // Cleared after ReleaseObject, which needs the flag to know that the object must be
        // unloaded.
        self->mbEmbedded = false;
    }
    const int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    // The payload follows directly on the members, so it is reached only when they went through
    // and the flag, just read or about to be relied on, says there is one.
    if (result != eMetaOp_Succeed || !self->mbEmbedded) return result;
    return stream->IsWrite() ? self->WritePayload(stream) : self->ReadPayload(stream);
}

// Stores the concrete type, the declared type and then the object; ReadPayload takes them in the
// same order.
int32_t ChoreResource::WritePayload(MetaStream* stream) {
    MetaClassDescription* declared = mhObject.GetTypeDescription();
    void* object = mhObject.GetObject();
    if (!declared || !object) {
        MetaLog("chore track %s: the embedded object has no type to be stored by", mResName.AsDebugString());
        return eMetaOp_Fail;
    }
    MetaClassDescription* concrete = declared;
    // The handle may be declared with a base type. The cast moves both the pointer and the type to
    // the real object, so its derived members are stored as well.
    declared->CastToConcreteObject(&object, &concrete);
    Symbol concreteName = concrete->GetCleanTypeSymbol();
    Symbol declaredName = declared->GetCleanTypeSymbol();
    if (!stream->serialize_Symbol(concreteName) || !stream->serialize_Symbol(declaredName))
        return eMetaOp_Fail;
    return Meta::PerformOperation(object, concrete, nullptr, ::MetaOperation_Serialize, stream);
}

int32_t ChoreResource::ReadPayload(MetaStream* stream) {
    const char* name = mResName.AsDebugString();
    // The stored handle named the entry; the payload makes it.
    mhObject.Clear();
    Symbol concreteName, declaredName;
    // Both names are read before either is looked up, which leaves the stream at the object.
    if (!ReadTypeSymbol(stream, mVersion, concreteName) || !ReadTypeSymbol(stream, mVersion, declaredName)) {
        MetaLog("chore track %s: the embedded object's types are cut off", name);
        return eMetaOp_Fail;
    }
    MetaClassDescription* concrete = MetaClassDescription::FindByTypeSymbol(concreteName);
    MetaClassDescription* declared = MetaClassDescription::FindByTypeSymbol(declaredName);
    if (!concrete || !declared) {
        MetaLog("chore track %s: the embedded object's type %s is not registered", name,
                (concrete ? declaredName : concreteName).AsDebugString());
        return eMetaOp_Fail;
    }
    if (gPayloadDepth >= kMaxPayloadDepth) {
        MetaLog("chore track %s: embedded objects nest deeper than %d", name, kMaxPayloadDepth);
        return eMetaOp_Fail;
    }
    // A registered type may have no way to make an object, so this is tested before New is called.
    if (!concrete->mTypeFunctions || !concrete->mTypeFunctions->New) {
        MetaLog("chore track %s: the embedded %s cannot be made", name, concrete->mTypeName);
        return eMetaOp_Fail;
    }
    void* object = concrete->New();
    if (!object) {
        MetaLog("chore track %s: no room for the embedded %s", name, concrete->mTypeName);
        return eMetaOp_OutOfMemory;
    }
    int32_t result;
    {
        // The scope covers just the read of the object, during which an embedded chore's own
        // tracks may come back into this function.
        PayloadDepth depth;
        if (mVersion < 2 && concrete->GetCleanTypeSymbol() == kLookAtTypeSymbol) {
            // Older files hold an animation in the look-at's place: read and
            // dropped, the look-at stays as made.
            Animation converted;
            // The animation has to be read although nobody uses it, because that moves the stream
            // past it to whatever follows.
            result = Meta::PerformOperation(&converted, GetMetaClassDescription<Animation>(), nullptr,
                                            ::MetaOperation_Serialize, stream);
            if (result == eMetaOp_Succeed) stream->SetFlags(0x1);
        } else {
            result = Meta::PerformOperation(object, concrete, nullptr, ::MetaOperation_Serialize, stream);
        }
    }
    if (result != eMetaOp_Succeed) {
        MetaLog("chore track %s: the embedded %s could not be read", name, concrete->mTypeName);
        // The object is not yet in the cache here, so it still belongs to this function. From the
        // call below on, RegisterPayload answers for it, also when it fails.
        concrete->Delete(object);
        return result;
    }
    return RegisterPayload(object, concrete, declared);
}

int32_t ChoreResource::RegisterPayload(void* object, MetaClassDescription* concrete,
                                       MetaClassDescription* declared) {
    const char* name = mResName.AsDebugString();
    // Each refusal logs its reason and deletes the object through its concrete type and its first
    // pointer, since the pointer cast to the declared type may differ.
    auto refuse = [&](const char* why) {
        MetaLog("chore track %s: the embedded %s %s", name, concrete->mTypeName, why);
        concrete->Delete(object);
        return eMetaOp_Fail;
    };
    // An agent resource holds no object: the payload is read past and dropped.
    if (mbIsAgentResource) {
        // Counts as success: the stream is already past the payload and the tracks that follow can
        // be read.
        concrete->Delete(object);
        return eMetaOp_Succeed;
    }
    // The cache keeps the object as its declared type, so the pointer is moved to that base; null
    // means that the concrete type does not derive from it.
    void* held = concrete == declared ? object : concrete->CastToBase(object, declared);
    if (!held) return refuse("is no object of its declared type");
    Chore* chore = nullptr;
    if (concrete == GetMetaClassDescription<Chore>()) chore = static_cast<Chore*>(object);
    if (mFlags.Test(eEmbeddedChore) && !chore) return refuse("is flagged as a chore of this file");
    // The name serves as the address of the cache entry, without which the object could not be
    // found.
    if (mResName.IsEmpty()) return refuse("has no name to be kept under");
    // The entry of the name, when there is one (the stored handle makes it),
    // takes the object as its own type: it must be the declared one.
    HandleBase existing;
    HandleObjectTable::FindHandle(existing, ResourceAddress(mResName));
    if (HandleObjectInfo* info = existing.GetObjectInfo(); info && info != HandleObjectInfo::GetEmptyInfo()) {
        // An entry that already holds another object is left to it; taking it over would change
        // the object under everyone who uses that name.
        if (void* other = info->GetLoadedObject(); other && other != held)
            return refuse("has the name of an object already in the cache");
        if (info->mpType != declared) return refuse("has the name of a cache entry of another type");
    }
    // The look-up's own reference is given up before the object is registered.
    existing.Clear();
    if (chore && mFlags.Test(eEmbeddedChore)) chore->mpParentChore = mpChore;
    HandleObjectTable::RegisterEmbeddedObject(mhObject, mResName, held, declared);
    // Registration is checked by its outcome: the handle must lead to exactly this object.
    if (mhObject.IsEmpty() || mhObject.GetObjectInfo()->GetLoadedObject() != held) {
        // The handle and the link to the parent chore are undone first, because refuse then
        // deletes the object.
        mhObject.Clear();
        if (chore) chore->mpParentChore = nullptr;
        return refuse("could not be kept in the cache");
    }
    if (chore && (mFlags.Test(eEmbeddedChore) || declared == GetMetaClassDescription<Chore>()))
        chore->SetSelfHandleInfo(mhObject);
    return eMetaOp_Succeed;
}
