// LanguageRes: variant choice, derived voice and animation names, length and
// the record's meta operations; LanguageResProxy's lookups.
#include "gameengine/dialog/language/languageres.h"

#include <algorithm>
#include <cmath>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/dialog/base/dialoghooks.h"
#include "gameengine/dialog/base/dialognames.h"
#include "gameengine/dialog/base/displaytext.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/dialog/language/lineplayback.h"
#include "gameengine/meta/system/handles/metaembedded.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/system/handles/resourceloadrequest.h"
#include "gameengine/resource/base/enginepreferences.h"

namespace {

// GetPrefix and GetText return references, so a request without a variant needs a string that
// outlives the call.
const String kEmptyText;

// The fallback answers both when there is no preference set and when the set lacks the key. A
// stored value is returned as it is, even 0.
float PreferenceFloat(const char* key, float fallback) {
    PropertySet* prefs = EnginePreferences::Get();
    if (!prefs) return fallback;
    const float* value = prefs->GetKeyValue<float>(Symbol(key), true);
    return value ? *value : fallback;
}

}  // namespace

namespace DialogSettings {

// The minimum holds for empty text too. With 0.05 seconds per character and a minimum of 1.0, say,
// 10 bytes give 1.0 and 40 bytes give 2.0.
float EstimateTextLength(size_t bytes) {
    const float perCharacter =
        PreferenceFloat(DialogNames::kSecondsPerCharacterKey, DialogNames::kSecondsPerCharacterDefault);
    const float minimum =
        PreferenceFloat(DialogNames::kMinimumLineLengthKey, DialogNames::kMinimumLineLengthDefault);
    return std::max(minimum, perCharacter * static_cast<float>(bytes));
}

}  // namespace DialogSettings

LanguageRes::~LanguageRes() { ReleaseCacheInfo(); }

// Undoes what SetCacheInfo and MetaOperation_AddToCache did to the record. The member is nulled
// first, so a second call during or after this one finds nothing to release, and the count is
// dropped last because the record is used up to that point.
void LanguageRes::ReleaseCacheInfo() {
    HandleObjectInfo* info = mpCacheInfo.value;
    if (!info) return;
    mpCacheInfo.value = nullptr;
    // The record must not keep pointing at a line its database frees.
    info->SetPersistent(false);
    // Only a record that still points at this line is emptied; one that has since been given
    // another object keeps it.
    if (info->GetLoadedObject() == this) {
        info->SetObject(nullptr);
        info->MarkUnloaded();
    }
    info->AdjustRefCount(-1);
}

// The same record returns early because releasing it would unload the very record being set.
// Otherwise the new reference is taken before the old one is dropped.
void LanguageRes::SetCacheInfo(HandleObjectInfo* info) {
    if (info == mpCacheInfo.value) return;
    if (info) info->AdjustRefCount(1);
    ReleaseCacheInfo();
    mpCacheInfo.value = info;
}

// A resolved line answers its single variant whatever language is asked for, and mLocalData is not
// searched.
const LanguageResLocal* LanguageRes::GetBestLocalData(LocalizeInfo info) const {
    if (mFlags.Test(eResolvedLocalData)) return &mResolvedLocalData;
    return LocalData::FindBest(mLocalData, info);
}

// For a resolved line the list is skipped here too, but the single variant answers only when its
// own language info equals the one asked for.
const LanguageResLocal* LanguageRes::GetExactLocalData(LocalizeInfo info) const {
    if (mFlags.Test(eResolvedLocalData))
        return mResolvedLocalData.mLocalInfo == info ? &mResolvedLocalData : nullptr;
    return LocalData::FindExact(mLocalData, info);
}

const String& LanguageRes::GetPrefix(LocalizeInfo info, bool exact) const {
    const LanguageResLocal* local = exact ? GetExactLocalData(info) : GetBestLocalData(info);
    return local ? local->mPrefix : kEmptyText;
}

const String& LanguageRes::GetText(LocalizeInfo info, bool exact) const {
    const LanguageResLocal* local = exact ? GetExactLocalData(info) : GetBestLocalData(info);
    return local ? local->mText : kEmptyText;
}

// The result points into the line's own data, so the caller must not free it. A new variant
// carries only its language info; its prefix and text are left at their defaults.
LanguageResLocal* LanguageRes::FindOrAddLocalData(LocalizeInfo info, bool create) {
    if (const LanguageResLocal* found = GetExactLocalData(info)) return const_cast<LanguageResLocal*>(found);
    if (!create) return nullptr;
    LanguageResLocal* added = mLocalData.AddDefault();
    if (added) added->mLocalInfo = info;
    return added;
}

// An aliased line uses the files of its alias: id 5 with alias 0 gives 5, id 5 with alias 9 gives
// 9.
uint32_t LanguageRes::NameID(bool aliasOnlyWhenDifferent) const {
    if (mIDAlias == 0) return mID;
    if (aliasOnlyWhenDifferent && mIDAlias == mID) return mID;
    return mIDAlias;
}

// The no-animation flag wins even over a stored handle. A derived handle, such as "9.anm" for
// alias 9, is only a name: nothing here checks that the animation exists, so callers test its
// object.
Handle<Animation> LanguageRes::GetLipsyncAnimationHandle() const {
    if (mFlags.Test(eNoAnim)) return Handle<Animation>();
    if (!mhAnimation.IsEmpty()) return mhAnimation;
    return Handle<Animation>(String::Format("%u.%s", NameID(true), kAnimationExtension));
}

// A stored handle is returned unchecked even when requireExisting is set; that flag affects the
// derived name alone.
Handle<SoundData> LanguageRes::GetVoiceDataHandle(bool requireExisting) const {
    if (!mhVoiceData.IsEmpty()) return mhVoiceData;
    Handle<SoundData> derived(String::Format("%u.%s", NameID(false), kVoiceExtension));
    if (!requireExisting) return derived;
    // A missing voice is no error: the empty stored handle answers.
    if (derived.GetObject()) return derived;
    return mhVoiceData;
}

float LanguageRes::GetVoiceTail() {
    // Both lip-sync switches: the module and its own controller.
    const LinePlaybackHooks& lines = LinePlayback::GetHooks();
    const bool module = lines.mpIsLipSyncModuleOn && lines.mpIsLipSyncModuleOn();
    return module && DialogServices::IsLipSyncTailOn() ? DialogServices::GetLipSyncTail() : 0.0f;
}

// Takes the length of a silent line from a command in braces in its text and keeps it in
// mLengthOverride, so later calls stop at the override test. Without a positive result the text is
// parsed again on the next call.
void LanguageRes::ParseLengthFromText(LocalizeInfo info) {
    const LanguageResLocal* local = GetBestLocalData(info);
    if (!local || !mFlags.Test(eIsSilent)) return;
    // An override within 1e-6 of zero counts as unset. A negative one blocks the parse as well,
    // though GetLength uses only positive values.
    if (std::fabs(mLengthOverride) > 1e-6f) return;
    DCArray<String> pieces;
    ExtractDelimitedText(local->mText, pieces, "{", "}");
    for (String& piece : pieces) {
        piece.Trim();
        float length = 0.0f;
        // The first piece that parses ends the search, even when its length is 0 and the override
        // stays unset.
        if (!DialogServices::ParseSilentCommand(piece, local->mPrefix, &length)) continue;
        if (length > 0.0f) mLengthOverride = length;
        return;
    }
}

// Tries the sources in order: override, registered voice length, the voice itself, then an
// estimate from the text. An override is returned bare, without lead-in or tail.
float LanguageRes::GetLength(LocalizeInfo info, bool addLeadInAndTail) {
    ParseLengthFromText(info);
    if (mLengthOverride > 0.0f) return mLengthOverride;
    // By the voice's name when the line names one, else by its wave number.
    float length = !mhVoiceData.IsEmpty()
                       ? DialogServices::GetRegisteredVoiceLength(mhVoiceData.GetObjectName())
                       : DialogServices::GetRegisteredVoiceLengthById(int32_t(NameID(false)));
    // Written as a negation so that a NaN also moves on to the next source.
    if (!(length > 0.0f)) {
        Handle<SoundData> voice = GetVoiceDataHandle(true);
        if (SoundData* sound = voice.GetObject()) {
            length = sound->GetLength();
        } else {
            const LanguageResLocal* local = GetBestLocalData(info);
            length = DialogSettings::EstimateTextLength(local ? local->mText.size() : 0);
        }
    }
    // With a lead-in of 0 and a tail of 0.2, a voice of 3.0 seconds gives 3.2.
    // LinePlayback::AddToPlaybackController subtracts the same two amounts, so the two places must
    // change together.
    if (addLeadInAndTail && DialogServices::IsLipSyncTailOn())
        length += GetVoiceLeadIn() + DialogServices::GetLipSyncTail();
    return length;
}

void LanguageRes::Clear() {
    ReleaseCacheInfo();
    mResName = Symbol();
    mID = 0;
    mIDAlias = 0;
    mhAnimation.Clear();
    mhVoiceData.Clear();
    mLocalData.Clear();
    mLengthOverride = 0.0f;
    mResolvedLocalData = LanguageResLocal();
    mRecordingStatus = RecordingUtils::EnumRecordingStatus(eNotRecorded);
    mFlags = Flags();
}

// Measures the line stored under this id, not the object passed in, because the language comes
// from the owning database. An unknown id reports 0 and still succeeds.
int32_t LanguageRes::MetaOperation_GetLength(void* object, MetaClassDescription*, MetaMemberDescription*,
                                             void* userData) {
    auto* out = static_cast<float*>(userData);
    if (!out) return eMetaOp_Succeed;
    *out = 0.0f;
    auto* self = static_cast<LanguageRes*>(object);
    if (!self) return eMetaOp_Succeed;
    LanguageDB* database = nullptr;
    if (LanguageRes* stored = LanguageDB::FindLanguageRes(self->mID, &database, true))
        *out = stored->GetLength(database->GetLocalizeInfo(), true);
    return eMetaOp_Succeed;
}

// For an aliased line the alias's resources are loaded instead of its own. An alias that leads
// nowhere loads nothing and still succeeds.
int32_t LanguageRes::MetaOperation_LoadDependentResources(void* object, MetaClassDescription*,
                                                          MetaMemberDescription*, void*) {
    LanguageRes* line = static_cast<LanguageRes*>(object);
    if (line && line->mIDAlias != 0) line = LanguageDB::FindLanguageRes(line->mIDAlias, nullptr, true);
    if (!line) return eMetaOp_Succeed;
    const Handle<Animation> animation = line->GetLipsyncAnimationHandle();
    if (HandleObjectInfo* info = animation.GetObjectInfo(); info && !animation.IsEmpty())
        info->EnsureIsLoaded();
    const Handle<SoundData> voice = line->GetVoiceDataHandle(true);
    if (HandleObjectInfo* info = voice.GetObjectInfo(); info && !voice.IsEmpty()) info->EnsureIsLoaded();
    return eMetaOp_Succeed;
}

// Finds the line by name without following aliases, so an aliased line loads as itself. Every mode
// learns through mbFound whether the line exists; only the load mode receives the pointer.
int32_t LanguageRes::MetaOperation_Load(void*, MetaClassDescription*, MetaMemberDescription*,
                                        void* userData) {
    auto* request = static_cast<ResourceLoadRequest*>(userData);
    if (!request) return eMetaOp_Fail;
    LanguageRes* found = LanguageDB::FindLanguageResByResName(request->mAddress.GetName(), nullptr, false);
    request->mbFound = found != nullptr;
    if (!found) return eMetaOp_Fail;
    if (request->mMode != eResourceLoad_Load) return eMetaOp_Succeed;
    // The database keeps the line: this type's Delete does nothing.
    request->mpObject = found;
    return eMetaOp_Succeed;
}

// The record passed as userData gets a reference from the line and is made persistent;
// ReleaseCacheInfo later reverses both.
int32_t LanguageRes::MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                              void* userData) {
    const int32_t result = Meta::RegisterEmbeddedResources(object, d, m, userData);
    if (result == eMetaOp_Succeed && object && userData) {
        auto* info = static_cast<HandleObjectInfo*>(userData);
        static_cast<LanguageRes*>(object)->SetCacheInfo(info);
        info->SetPersistent(true);
    }
    return result;
}

// Drops only the line's pointer and reference, leaving the record's object and persistence alone.
// With the pointer nulled, the destructor does not lower the count a second time.
int32_t LanguageRes::MetaOperation_RemoveFromCache(void* object, MetaClassDescription* d,
                                                   MetaMemberDescription* m, void* userData) {
    const int32_t result = Meta::UnregisterEmbeddedResources(object, d, m, userData);
    if (result == eMetaOp_Succeed && object) {
        auto* line = static_cast<LanguageRes*>(object);
        if (HandleObjectInfo* info = line->mpCacheInfo.value) {
            line->mpCacheInfo.value = nullptr;
            info->AdjustRefCount(-1);
        }
    }
    return result;
}

// The lookup also fills in the language info that picks the variant. On false, prefix and text
// keep what the caller had in them.
bool LanguageResProxy::GetPrefixAndText(String& prefix, String& text, bool followAliases) const {
    LocalizeInfo info;
    LanguageRes* line = LanguageDB::FindResourceWithLocalizeInfo(*this, &info, followAliases);
    if (!line) return false;
    prefix = line->GetPrefix(info, false);
    text = line->GetText(info, false);
    return true;
}

// 0 means either no such line or a line without flags; IsValid tells the two apart.
uint32_t LanguageResProxy::GetFlags() const {
    LanguageRes* line = mID ? LanguageDB::FindLanguageRes(GetLineID(), nullptr, false) : nullptr;
    return line ? line->mFlags.mFlags : 0;
}

Symbol LanguageResProxy::GetResName() const {
    LanguageRes* line = mID ? LanguageDB::FindLanguageRes(GetLineID(), nullptr, false) : nullptr;
    return line ? line->mResName : Symbol();
}

bool LanguageResProxy::IsValid() const {
    return mID != 0 && LanguageDB::FindLanguageRes(GetLineID(), nullptr, false) != nullptr;
}

// A cached record spares the lookup but is not compared with this proxy's id, so the caller must
// pass the matching one. On false, alias has been set to 0.
bool LanguageResProxy::GetAlias(uint32_t& alias, LanguageRes* cached) const {
    LanguageRes* line = cached;
    if (!line && mID) line = LanguageDB::FindLanguageRes(GetLineID(), nullptr, false);
    alias = line ? line->mIDAlias : 0;
    return alias != 0;
}

int32_t LanguageResProxy::MetaOperation_ObjectCrc(void* object, MetaClassDescription* d,
                                                  MetaMemberDescription* m, void* userData) {
    Meta::DefaultObjectCrc(object, d, m, userData);
    return eMetaOp_Succeed;
}

int32_t LanguageResProxy::MetaOperation_ToString(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                 void* userData) {
    auto* out = static_cast<String*>(userData);
    if (!object || !out) return eMetaOp_Fail;
    *out = LanguageDB::GetTextByID(*static_cast<LanguageResProxy*>(object), true);
    return eMetaOp_Succeed;
}
