// The older language databases: records and their lengths, the current
// database and its switch, proxies and their cached copies.
#include "gameengine/dialog/language/languagedatabase.h"

#include <clocale>
#include <cstdlib>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/dialog/base/dialoghooks.h"
#include "gameengine/dialog/base/dialognames.h"
#include "gameengine/dialog/base/displaytext.h"
#include "gameengine/dialog/localization/localization.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/handles/metaembedded.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/system/handles/resourceloadrequest.h"
#include "gameengine/resource/base/enginepreferences.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcelocation.h"

namespace {

// Holds the one handle to the database in force, made on first use. Loads of a record by name,
// proxy refreshes, the switch and the release all go through it, so changing this handle changes
// what each of them sees next.
Handle<LanguageDatabase>& Current() {
    static Handle<LanguageDatabase> current;
    return current;
}

String& LocaleName() {
    static String name("english");
    return name;
}

// The languages whose character classification the C library is asked
// for, in the order they are tried; any other name classifies as english.
constexpr const char* kLocaleLanguages[] = {"german", "french",  "italian", "czech",
                                            "polish", "russian", "spanish"};

// The C library knows the seven names above through its locale aliases; it
// has none for "english", which then takes the locale the aliases would name.
constexpr const char* kEnglishLocale = "en_US.ISO-8859-1";

// setlocale gives null and changes nothing when the C library doesn't know the name, so a refused
// language leaves the previous classification in force; english alone has a second name to try.
void SetCharacterLocale(const String& language) {
    if (std::setlocale(LC_CTYPE, language.c_str())) return;
    if (language == "english") std::setlocale(LC_CTYPE, kEnglishLocale);
}

// The language mods' records by id: made at start-up and destroyed at exit;
// nothing fills or reads it.
[[maybe_unused]] Map<int32_t, LanguageResourceProxy::ModRes> gLanguageModResources;

}  // namespace

// ---- LanguageResource ------------------------------------------------------------

LanguageResource::~LanguageResource() { DetachFromCache(); }

// Runs from both destructors and from the switch in SetCurrent. The pointer is cleared first, so a
// repeated call does nothing, and the object test spares a cache record that holds some other
// object by now.
void LanguageResource::DetachFromCache() {
    HandleObjectInfo* info = mpCacheInfo.value;
    mpCacheInfo.value = nullptr;
    // The next access of the handle loads from the database current then.
    if (info && info->GetLoadedObject() == this) {
        info->SetObject(nullptr);
        info->MarkUnloaded();
    }
}

void LanguageResource::SetText(const String& text) {
    mText = text;
    // Pairs go first: if lone returns were replaced before this, "\r\n" would end up as two line
    // breaks.
    mText.ReplaceAll(String("\r\n"), String("\n"));
    mText.ReplaceAll(String("\r"), String("\n"));
    mText.Trim();
    mbLengthParsed = false;
}

void LanguageResource::SetAnimation(const Handle<Animation>& animation) {
    mhAnimation = animation;
    mbLengthParsed = false;
}

void LanguageResource::SetVoiceData(const Handle<SoundData>& voice) {
    mhVoiceData = voice;
    mbLengthParsed = false;
}

void LanguageResource::SetShared(bool shared) {
    mShared = shared;
    mbLengthParsed = false;
}

// mbNoAnim wins even over a handle that was set. With neither, the name comes from the id, so id
// 42 gives "42." and the animation extension, without a check that such a resource exists.
Handle<Animation> LanguageResource::GetAnimationHandle() const {
    if (mbNoAnim) return Handle<Animation>();
    if (!mhAnimation.IsEmpty()) return mhAnimation;
    return Handle<Animation>(String::Format("%d.%s", mId, LanguageRes::kAnimationExtension));
}

Handle<SoundData> LanguageResource::GetVoiceDataHandle() const {
    if (!mhVoiceData.IsEmpty()) return mhVoiceData;
    // A derived voice is handed out only if its object can be had. Otherwise the empty member is
    // returned, which GetLength takes as having no voice.
    Handle<SoundData> derived(String::Format("%d.%s", mId, LanguageRes::kVoiceExtension));
    return derived.GetObject() ? derived : mhVoiceData;
}

// Tries three sources in order: the command in a silent line's text, the voice, then an estimate
// from the text's size. Only the first is kept in the record, until a setter or a serialize clears
// mbLengthParsed.
float LanguageResource::GetLength() {
    if (mFlags.Test(eIsSilent) && !mbLengthParsed) {
        mParsedLength = -1.0f;
        DCArray<String> pieces;
        ExtractDelimitedText(mText, pieces, "{", "}");
        for (String& piece : pieces) {
            piece.Trim();
            float length = 0.0f;
            if (!DialogServices::ParseSilentCommand(piece, mPrefix, &length)) continue;
            if (length > 0.0f) mParsedLength = length;
            // The first piece accepted as a command ends the search, even without a positive
            // length. A command giving 2.5 makes the result 2.5; one giving 0 leaves -1, and the
            // voice or the text decides.
            break;
        }
        mbLengthParsed = true;
    }
    if (mParsedLength > 0.0f) return mParsedLength;
    Handle<SoundData> voice = GetVoiceDataHandle();
    if (!voice.IsEmpty()) {
        if (HandleObjectInfo* info = voice.GetObjectInfo()) info->EnsureIsLoaded();
        if (SoundData* sound = voice.GetObject()) return sound->GetLength();
        if (voice.IsLoaded()) return 0.0f;
    }
    return DialogSettings::EstimateTextLength(mText.size());
}

// MetaOperation_Load finds records by this name and not by their id, so it has to be made again
// when mId changes. Id 42 gives "42.langres".
void LanguageResource::UpdateResourceName() {
    mResourceName = Symbol(String::Format("%d.%s", mId, kExtension));
}

int32_t LanguageResource::MetaOperation_GetLength(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                  void* userData) {
    auto* out = static_cast<float*>(userData);
    if (!object || !out) return eMetaOp_Fail;
    *out = static_cast<LanguageResource*>(object)->GetLength();
    return eMetaOp_Succeed;
}

// Answers a load of a record from the current database; the object argument is not used. With no
// database, or no record of that name in it, the request fails.
int32_t LanguageResource::MetaOperation_Load(void*, MetaClassDescription*, MetaMemberDescription*,
                                             void* userData) {
    auto* request = static_cast<ResourceLoadRequest*>(userData);
    if (!request) return eMetaOp_Fail;
    LanguageDatabase* database = Current().GetObject();
    if (!database) return eMetaOp_Fail;
    const Symbol name = request->mAddress.GetName();
    for (auto& entry : database->mLanguageResources) {
        if (entry.second.mResourceName != name) continue;
        // Each mode learns that the record exists, but only a load gets the pointer. It leads into
        // the database's map, so DetachFromCache must withdraw it before the map goes.
        request->mbFound = true;
        if (request->mMode == eResourceLoad_Load) request->mpObject = &entry.second;  // the database keeps it
        return eMetaOp_Succeed;
    }
    return eMetaOp_Fail;
}

int32_t LanguageResource::MetaOperation_Serialize(void* object, MetaClassDescription* d,
                                                  MetaMemberDescription* m, void* userData) {
    const int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    // The id may just have been read, so the name made from it and the parsed length are brought
    // up to date whatever the result was.
    if (auto* record = static_cast<LanguageResource*>(object)) {
        record->UpdateResourceName();
        record->mbLengthParsed = false;
    }
    return result;
}

int32_t LanguageResource::MetaOperation_AddToCache(void* object, MetaClassDescription* d,
                                                   MetaMemberDescription* m, void* userData) {
    const int32_t result = Meta::RegisterEmbeddedResources(object, d, m, userData);
    if (result == eMetaOp_Succeed && object)
        static_cast<LanguageResource*>(object)->mpCacheInfo.value = static_cast<HandleObjectInfo*>(userData);
    return result;
}

// ---- LanguageDatabase --------------------------------------------------------------

LanguageDatabase::~LanguageDatabase() {
    // All records let go before the map starts to destroy them, so no cache record still leads to
    // a neighbour meanwhile. Each record's own destructor then finds nothing left to detach.
    for (auto& entry : mLanguageResources)
        entry.second.DetachFromCache();
}

Handle<LanguageDatabase> LanguageDatabase::GetCurrent() { return Current(); }

const String& LanguageDatabase::GetLocaleName() { return LocaleName(); }

// Leaves the old database, makes the new handle current, then sets locale, persistence and game
// language if the resource is there. "German.langdb" gives the locale name german and the game
// language German; "swedish.langdb" gives english and swedish.
void LanguageDatabase::SetCurrent(const String& name) {
    const ResourceAddress address(name);
    Handle<LanguageDatabase> wanted(address, GetMetaClassDescription<LanguageDatabase>());
    if (wanted == Current()) return;
    // A name no location holds changes nothing.
    if (!ResourceConcreteLocation::FindByAddress(address.GetLocationAddress())) return;
    if (HandleObjectInfo* old = Current().GetObjectInfo(); old && !Current().IsEmpty()) {
        old->EnsureIsLoaded();
        old->SetPersistent(false);
        // Its lines leave the cache with the switch, not when the cache drops
        // the database: a line's handle loads next from the database current
        // then, so subtitles show the new language at once.
        if (auto* database = static_cast<LanguageDatabase*>(old->GetLoadedObject()))
            for (auto& entry : database->mLanguageResources)
                entry.second.DetachFromCache();
    }
    // From here the new handle is current even if its resource turns out to be absent; the early
    // returns below then leave the locale and the game language as they were.
    Current() = wanted;
    HandleObjectInfo* info = wanted.GetObjectInfo();
    if (!info) return;
    // An object in memory or the loaded flag is enough. Otherwise the resource must exist, and one
    // whose load has failed counts as absent without a further look.
    const bool present = info->GetLoadedObject() || info->HasFlags(HandleObjectInfo::eLoaded) ||
                         (!info->HasFlags(HandleObjectInfo::eLoadFailed) && info->ResourceExists());
    if (!present) return;
    String language = name;
    language.RemoveExtension();
    String chosen("english");
    for (const char* candidate : kLocaleLanguages)
        if (language.IsEqualNoCase(candidate)) {
            chosen = String(candidate);
            break;
        }
    LocaleName() = chosen;
    SetCharacterLocale(chosen);
    info->SetPersistent(true);
    info->EnsureIsLoaded();
    // Gets the given name without its extension, not the table's choice, so a language that
    // classifies as english still reaches the localization under its own name.
    Localization::SetGameLanguage(language);
}

// Leaves no database current. Proxies then keep the copies they have, since Refresh returns before
// touching them, and the locale name and game language stay as they are.
void LanguageDatabase::ReleaseCurrent() {
    HandleObjectInfo* info = Current().GetObjectInfo();
    if (!info || Current().IsEmpty()) return;
    info->EnsureIsLoaded();
    info->SetPersistent(false);
    Current().Clear();
}

String LanguageDatabase::GetPreferredDatabaseName() {
    if (!ObjCacheMgr::Get()) return String();
    PropertySet* prefs = EnginePreferences::Get();
    if (!prefs) return String();
    // A missing preference is first written with the default, so the read below has a value to
    // find.
    if (!prefs->GetKeyValuePtr(DialogNames::kLanguageDatabaseKey, true))
        prefs->SetKeyValue<String>(DialogNames::kLanguageDatabaseKey,
                                   String(DialogNames::kLanguageDatabaseDefault));
    const String* value = prefs->GetKeyValue<String>(DialogNames::kLanguageDatabaseKey, true);
    return value ? *value : String();
}

LanguageResource* LanguageDatabase::FindResource(int32_t id) {
    auto it = mLanguageResources.find(id);
    return it == mLanguageResources.end() ? nullptr : &it->second;
}

// Returns the first record in map order that fits by its animation name, its voice name or its
// number. Only handles set on the record are compared by name; names derived from an id are met by
// the number.
LanguageResource* LanguageDatabase::FindResourceByFile(const String& fileName) {
    const Symbol name(fileName);
    // atoi reads the leading digits: "123.wav" gives 123, while "door.wav" gives 0, which is not
    // matched as an id.
    const int32_t number = std::atoi(fileName.c_str());
    for (auto& entry : mLanguageResources) {
        LanguageResource& record = entry.second;
        if ((!record.mhAnimation.IsEmpty() && record.mhAnimation.GetObjectName() == name) ||
            (!record.mhVoiceData.IsEmpty() && record.mhVoiceData.GetObjectName() == name) ||
            (number != 0 && number == record.mId))
            return &record;
    }
    return nullptr;
}

// ---- LanguageResourceProxy ----------------------------------------------------------

const String& LanguageResourceProxy::GetPrefix(bool refresh) {
    if (refresh) Refresh();
    return mCachedPrefix;
}

const String& LanguageResourceProxy::GetText(bool refresh) {
    if (refresh) Refresh();
    return mCachedText;
}

bool LanguageResourceProxy::IsShared() {
    Refresh();
    return mbCachedShared;
}

LanguageResource* LanguageResourceProxy::GetResource() const {
    LanguageDatabase* database = Current().GetObject();
    return database ? database->FindResource(mLangID) : nullptr;
}

// Takes the fields as they stand, so an animation or voice that the record would derive from its
// id stays empty here. The proxy's id and flags are not touched.
void LanguageResourceProxy::CopyFrom(const LanguageResource& record) {
    mCachedPrefix = record.mPrefix;
    mCachedText = record.mText;
    mbCachedShared = record.mShared;
    mbCachedAllowSharing = record.mAllowSharing;
    mhCachedAnimation = record.mhAnimation;
    mhCachedVoiceData = record.mhVoiceData;
    mbCachedNoAnim = record.mbNoAnim;
    mCachedFlags = record.mFlags.mFlags;
}

void LanguageResourceProxy::Refresh() {
    LanguageDatabase* database = Current().GetObject();
    // No database keeps the cached copy, but a database without this id clears it, so after a
    // switch the old language's text doesn't linger.
    if (!database) return;
    if (const LanguageResource* record = database->FindResource(mLangID))
        CopyFrom(*record);
    else
        ClearCache();
}

// Uses the current database when the given one yields no object. Unlike Refresh, it keeps the
// cached copy if the line isn't found, so a proxy just read doesn't lose the values it came with.
void LanguageResourceProxy::RefreshFrom(const Handle<LanguageDatabase>& given) {
    LanguageDatabase* database = given.GetObject();
    if (!database) database = Current().GetObject();
    if (!database) return;
    if (const LanguageResource* record = database->FindResource(mLangID)) CopyFrom(*record);
}

void LanguageResourceProxy::Detach() {
    LanguageDatabase* database = Current().GetObject();
    if (!database || !database->FindResource(mLangID)) return;
    // The copy is taken while the id still leads to the line; once it is -1 the line can't be
    // looked up.
    Refresh();
    mLangID = -1;
    mProxyFlags.value |= eDetached;
}

void LanguageResourceProxy::ClearCache() {
    mCachedPrefix = String();
    mCachedText = String();
    mbCachedShared = mbCachedAllowSharing = mbCachedNoAnim = false;
    mCachedFlags = 0;
    mhCachedAnimation.Clear();
    mhCachedVoiceData.Clear();
}

int32_t LanguageResourceProxy::MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                             MetaMemberDescription* m, void* userData) {
    const int32_t result = Meta::DefaultSerializeFinish(object, d, m, userData);
    if (result == eMetaOp_Succeed && object)
        static_cast<LanguageResourceProxy*>(object)->RefreshFrom(Handle<LanguageDatabase>());
    return result;
}
