// LanguageRes: one line of the newer language system (resource "lang"), its
// localized variants, voice and lip-sync handles, length and meta
// operations; LanguageResProxy, a line named by its id alone.
#pragma once

#include <cstdint>

#include "gameengine/animation/values/animation.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/dialog/localization/localizeinfo.h"
#include "gameengine/dialog/base/uncopied.h"
#include "gameengine/meta/system/types/enumbase.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/sound/resources/sounddata.h"

class HandleObjectInfo;
class LanguageDB;

namespace RecordingUtils {
QV_ENUM_WRAPPER(EnumRecordingStatus);
}  // namespace RecordingUtils

class LanguageRes {
public:
    enum : uint32_t {
        eSynthesized = 0x1,
        eLipsyncIgnoreText = 0x2,
        eHideSubtitles = 0x4,
        eIsVoiced = 0x8,
        eIsSilent = 0x10,
        eNoAnim = 0x20,
        // Not named: every variant request answers mResolvedLocalData.
        eResolvedLocalData = 0x40,
    };
    enum : int32_t { eNotRecorded = 0, eSentToStudio = 1, eRecorded = 2, eDelivered = 3 };

    static constexpr const char* kAnimationExtension = "anm";
    static constexpr const char* kVoiceExtension = "wav";

    LanguageRes() = default;
    // A copy holds no cache record of its own.
    LanguageRes(const LanguageRes&) = default;
    LanguageRes& operator=(const LanguageRes&) = default;
    ~LanguageRes();

    const LanguageResLocal* GetBestLocalData(LocalizeInfo info) const;
    const LanguageResLocal* GetExactLocalData(LocalizeInfo info) const;
    const String& GetPrefix(LocalizeInfo info, bool exact) const;
    const String& GetText(LocalizeInfo info, bool exact) const;
    // Specified with no engine user named.
    LanguageResLocal* FindOrAddLocalData(LocalizeInfo info, bool create);

    Handle<Animation> GetLipsyncAnimationHandle() const;
    Handle<SoundData> GetVoiceDataHandle(bool requireExisting) const;
    float GetLength(LocalizeInfo info, bool addLeadInAndTail);
    void ParseLengthFromText(LocalizeInfo info);
    static float GetVoiceLeadIn() { return 0.0f; }
    // Specified with no engine user named.
    static float GetVoiceTail();
    // Specified with no engine user named.
    static float GetUnsetLength() { return -1.0f; }
    // Specified with no engine user named.
    void Clear();

    void SetCacheInfo(HandleObjectInfo* info);
    // Test double's entry: the engine never calls this; tests read the record's cache entry.
    HandleObjectInfo* GetCacheInfo() const { return mpCacheInfo.value; }

    static int32_t MetaOperation_GetLength(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_LoadDependentResources(void* object, MetaClassDescription* d,
                                                        MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_Load(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                      void* userData);
    static int32_t MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);
    static int32_t MetaOperation_RemoveFromCache(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);

    Symbol mResName;
    uint32_t mID = 0;
    uint32_t mIDAlias = 0;
    Handle<Animation> mhAnimation;
    Handle<SoundData> mhVoiceData;
    DCArray<LanguageResLocal> mLocalData;
    float mLengthOverride = 0.0f;
    LanguageResLocal mResolvedLocalData;
    RecordingUtils::EnumRecordingStatus mRecordingStatus;
    Flags mFlags;

private:
    // The id the derived voice and animation names are made of.
    uint32_t NameID(bool aliasOnlyWhenDifferent) const;
    void ReleaseCacheInfo();

    Uncopied<HandleObjectInfo*> mpCacheInfo;  // counted
};

// The line of id mID; 0 names none. Its description stores the id as a
// uint32 (the type the stream's version check carries); the field reads the
// same 32 bits signed, and the databases key their lines by them unsigned
// (GetLineID).
class LanguageResProxy {
public:
    LanguageResProxy() = default;
    explicit LanguageResProxy(uint32_t id) : mID(static_cast<int32_t>(id)) {}
    ~LanguageResProxy() { mID = 0; }
    LanguageResProxy(const LanguageResProxy&) = default;
    LanguageResProxy& operator=(const LanguageResProxy&) = default;

    // Specified with no engine user named.
    bool GetPrefixAndText(String& prefix, String& text, bool followAliases) const;
    uint32_t GetFlags() const;
    // Specified with no engine user named.
    Symbol GetResName() const;
    // Specified with no engine user named.
    bool IsValid() const;
    // The record's alias without following it; cached, when given, is the
    // record already found for this proxy.
    // Specified with no engine user named.
    bool GetAlias(uint32_t& alias, LanguageRes* cached) const;
    // The id as the databases key their lines.
    uint32_t GetLineID() const { return static_cast<uint32_t>(mID); }

    // The default CRC pass, reported as success whatever it answered.
    static int32_t MetaOperation_ObjectCrc(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    // The line's text (its single resolved text, else its best localized
    // one); the empty text without a line. Fails only without object or output.
    static int32_t MetaOperation_ToString(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                          void* userData);

    int32_t mID = 0;
};

QV_ENUM_WRAPPER_META(RecordingUtils::EnumRecordingStatus, "struct RecordingUtils::EnumRecordingStatus");
QV_META_TYPE_NAME(LanguageRes, "class LanguageRes");
QV_META_DECLARE_TYPE(LanguageRes);
QV_META_TYPE_NAME(LanguageResProxy, "class LanguageResProxy");
QV_META_DECLARE_TYPE(LanguageResProxy);
