// The older language system: LanguageResource, one line of a per-language
// database (records "langres"), LanguageDatabase (resource "langdb") of
// which one is current at a time, and LanguageResourceProxy, the id and a
// cached copy of a line that legacy dialog elements hold.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/dialog/language/languageres.h"
#include "gameengine/dialog/base/uncopied.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/system/handles/resourcemeta.h"

class HandleObjectInfo;

class LanguageResource {
public:
    enum : uint32_t {
        eSynthesized = 1,
        eLipsyncIgnoreText = 2,
        eHideSubtitles = 4,
        eIsVoiced = 8,
        eIsSilent = 16,
    };
    static constexpr const char* kExtension = "langres";

    LanguageResource() = default;
    // Copies leave the lip-sync object and the cache record behind.
    LanguageResource(const LanguageResource&) = default;
    LanguageResource& operator=(const LanguageResource&) = default;
    ~LanguageResource();

    int32_t GetId() const { return mId; }
    String GetPrefix() const { return mPrefix; }
    String GetText() const { return mText; }
    // Line breaks become "\n" and the ends are trimmed.
    void SetText(const String& text);
    void SetAnimation(const Handle<Animation>& animation);
    void SetVoiceData(const Handle<SoundData>& voice);
    void SetShared(bool shared);
    Handle<Animation> GetAnimationHandle() const;
    Handle<SoundData> GetVoiceDataHandle() const;
    float GetLength();
    // The record's name: its id with ".langres".
    void UpdateResourceName();
    // The database that owns the record goes: a handle record holding it lets go.
    void DetachFromCache();

    static int32_t MetaOperation_GetLength(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_Load(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                      void* userData);
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);

    int32_t mId = 0;
    Symbol mResourceName;
    String mPrefix;
    String mText;
    Handle<Animation> mhAnimation;
    Handle<SoundData> mhVoiceData;
    bool mShared = false;
    bool mAllowSharing = true;
    bool mbNoAnim = false;
    // Described as Ptr<PtrBase>, whose type is never stored; nothing here
    // fills it, so there is nothing to delete with the record.
    Uncopied<PtrBase*> mpLipsyncAnimation;
    Flags mFlags;
    float mParsedLength = -1.0f;
    bool mbLengthParsed = false;

private:
    Uncopied<HandleObjectInfo*> mpCacheInfo;  // counts nothing: the database outlives it or detaches it
};

class LanguageDatabase {
public:
    static constexpr const char* kExtension = "langdb";

    LanguageDatabase() = default;
    LanguageDatabase(const LanguageDatabase&) = default;
    LanguageDatabase& operator=(const LanguageDatabase&) = default;
    ~LanguageDatabase();

    static Handle<LanguageDatabase> GetCurrent();
    static void SetCurrent(const String& name);
    static void ReleaseCurrent();
    static String GetPreferredDatabaseName();
    // The character classification the current database chose ("english",
    // "spanish", ...), which is also the C library's LC_CTYPE locale.
    // Test double's entry: the engine never calls this; tests read the classification the current database chose.
    static const String& GetLocaleName();

    LanguageResource* FindResource(int32_t id);
    LanguageResource* FindResourceByFile(const String& fileName);
    // No records are made at run time: always null.
    LanguageResource* AddResource() { return nullptr; }

    Map<int32_t, LanguageResource> mLanguageResources;
    String mName;
};

class LanguageResourceProxy {
public:
    enum : uint32_t { eDetached = 2 };

    // A language mod's resource record, two texts the engine keeps but never
    // reads; its map (by id) is only made and destroyed.
    struct ModRes {
        String mFirst;
        String mSecond;
    };

    // A copy starts undetached; an assignment keeps the target's flags.
    LanguageResourceProxy() = default;
    LanguageResourceProxy(const LanguageResourceProxy&) = default;
    LanguageResourceProxy& operator=(const LanguageResourceProxy&) = default;

    const String& GetPrefix(bool refresh);
    const String& GetText(bool refresh);
    // Specified with no engine user named.
    bool IsShared();
    LanguageResource* GetResource() const;
    // Tool's routine (the dialog editor).
    bool IsInCurrentDatabase() const { return GetResource() != nullptr; }
    void Refresh();
    void RefreshFrom(const Handle<LanguageDatabase>& database);
    // Tool's routine (the dialog editor).
    void Detach();
    void ClearCache();

    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);

    int32_t mLangID = -1;
    Uncopied<uint32_t> mProxyFlags;
    String mCachedPrefix;
    String mCachedText;
    bool mbCachedShared = false;
    bool mbCachedAllowSharing = false;
    bool mbCachedNoAnim = false;
    uint32_t mCachedFlags = 0;
    Handle<Animation> mhCachedAnimation;
    Handle<SoundData> mhCachedVoiceData;

private:
    void CopyFrom(const LanguageResource& record);
};

QV_META_TYPE_NAME(LanguageResource, "class LanguageResource");
QV_META_DECLARE_TYPE(LanguageResource);
QV_META_TYPE_NAME(LanguageDatabase, "class LanguageDatabase");
QV_META_DECLARE_TYPE(LanguageDatabase);
QV_META_TYPE_NAME(LanguageResourceProxy, "class LanguageResourceProxy");
QV_META_DECLARE_TYPE(LanguageResourceProxy);
QV_META_TYPE_NAME(LanguageResourceProxy::ModRes, "struct LanguageResourceProxy::ModRes");
QV_META_DECLARE_TYPE(LanguageResourceProxy::ModRes);
QV_DECLARE_CONTAINER(Map<int32_t, LanguageResource>);
QV_DECLARE_CONTAINER(Map<int32_t, LanguageResourceProxy::ModRes>);
QV_DECLARE_HANDLES(LanguageResource);
QV_DECLARE_HANDLES(LanguageDatabase);
