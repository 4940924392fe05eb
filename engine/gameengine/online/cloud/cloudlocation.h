// The cloud sync records: CloudLocation with its files, CloudSyncCallbacks,
// and the vocabularies of location types, file actions and session kinds.
// The manager, NetworkCloudSync, is in networkcloudsync.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metatypename.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/online/cloud/cloudsyncfilemanager.h"
#include "gameengine/resource/tree/resourcedirectory.h"

enum CloudLocationType : int32_t {
    eCloudType_None = 0,
    eCloudType_UserDataSync = 1,
    eCloudType_UserDataStore = 2,
    eCloudType_ContentPatch = 3,
    eCloudType_ContentDLC = 4,
    eCloudType_ToolSync = 5,
    eCloudType_FetchPreviousSeasonSave = 6,
};

enum CloudFileAction : int32_t {
    eCloudAction_Invalid = 0,
    eCloudAction_NoAction = 1,
    eCloudAction_Upload = 2,
    eCloudAction_Download = 3,
    eCloudAction_Delete = 4,
    eCloudAction_Conflict = 5,
    eCloudAction_DeleteOnServer = 6,
    eCloudAction_Deleted = 7,
    eCloudAction_Error = 8,
};

enum CloudSessionKind : int32_t {
    eCloudSession_None = 0,
    eCloudSession_Sync = 1,
    eCloudSession_Resync = 2,
    eCloudSession_Commit = 3,
};

// The texts of the messages; "???" outside the tables.
const char* CloudActionName(int32_t action);
const char* CloudSessionKindName(int32_t kind);
const char* CloudLocationTypeName(int32_t type);  // "" for 0 and outside
// The action of a text, 0 when unknown; the type of a name, 0 when unknown.
int32_t CloudActionFromName(const String& text);
int32_t CloudLocationTypeFromName(const String& text);
// A hash the service may name: empty or 32 lower-case hex digits.
bool IsCloudHashText(const String& text);

// The callbacks of a running cloud request: the counted record that the
// CloudSyncCallbacks holders share.
class CloudSyncCallbackRecord {
public:
    using StepCallback = bool (*)(const String& location, bool final, uint64_t moved, uint64_t total,
                                  void* user);
    using CompletionCallback = void (*)(const String& location, bool tag, bool serviceCode, bool cancelled,
                                        bool changed, bool conflicts, bool error, const String& text,
                                        void* user);
    using ResultCallback = void (*)(const String& body, bool clean, void* user);

    // The completion callback, at most once.
    void Complete(const String& location, bool tag, bool serviceCode, bool cancelled, bool changed,
                        bool conflicts, bool error, const String& text);
    // The step callback's answer (false without one); the callback is
    // dropped when the call is final, one-shot, or it answered true.
    bool Progress(const String& location, bool final, uint64_t moved, uint64_t total);

    StepCallback mpStep = nullptr;
    void* mpStepUser = nullptr;
    CompletionCallback mpCompletion = nullptr;
    void* mpCompletionUser = nullptr;
    ResultCallback mpResult = nullptr;
    void* mpResultUser = nullptr;
    bool mbOneShot = false;
    // Frees what the user data hold once the record goes (the script
    // functions' callback names and progress record), whether or not the
    // callbacks were ever called.
    void (*mpRelease)(void* user) = nullptr;
    void* mpReleaseUser = nullptr;

    CloudSyncCallbackRecord() = default;
    CloudSyncCallbackRecord(const CloudSyncCallbackRecord&) = delete;
    CloudSyncCallbackRecord& operator=(const CloudSyncCallbackRecord&) = delete;
    ~CloudSyncCallbackRecord() {
        if (mpRelease) mpRelease(mpReleaseUser);
    }

    // Test double's entry: the engine never calls this; tests read the count through it.
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }
    void AddRef() { mRefCount.fetch_add(1, std::memory_order_relaxed); }
    void ModifyRefCount(int delta) {
        if (mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta <= 0) delete this;
    }

private:
    std::atomic<int32_t> mRefCount{0};
};

// Specified with no engine user named.
inline void PtrModifyRefCount(CloudSyncCallbackRecord* record, int delta) { record->ModifyRefCount(delta); }

// A location's callbacks as a value: a holder of one counted callback
// record. A new holder has a new empty record; copies share the record (one
// more reference each), and the record goes with its last holder.
class CloudSyncCallbacks {
public:
    using Record = CloudSyncCallbackRecord;
    using StepCallback = Record::StepCallback;
    using CompletionCallback = Record::CompletionCallback;
    using ResultCallback = Record::ResultCallback;

    CloudSyncCallbacks() { SetRecord(*this, new Record()); }
    // Shares `record`; null gives a holder without one.
    // Specified with no engine user named.
    explicit CloudSyncCallbacks(Record* record) { SetRecord(*this, record); }
    CloudSyncCallbacks(const CloudSyncCallbacks& other) { SetRecord(*this, other.mpRecord); }
    CloudSyncCallbacks& operator=(const CloudSyncCallbacks& other) {
        SetRecord(*this, other.mpRecord);
        return *this;
    }
    ~CloudSyncCallbacks() { SetRecord(*this, nullptr); }

    // Points the holder at `record`: the new record (when not null) gains a
    // reference before the previous one loses its own, so re-pointing a
    // holder at its own record keeps it.
    static void SetRecord(CloudSyncCallbacks& holder, Record* record) {
        if (record) record->AddRef();
        Record* previous = holder.mpRecord;
        holder.mpRecord = record;
        if (previous) previous->ModifyRefCount(-1);
    }

    // Test double's entry: the engine never calls this; tests read the shared record through it.
    Record* get() const { return mpRecord; }
    Record* operator->() const { return mpRecord; }
    explicit operator bool() const { return mpRecord != nullptr; }

    // The record's invokers, as the sync manager's steps call them: the step
    // callback's answer, and the completion at most once; without a record
    // false and nothing.
    bool CallStep(const String& location, bool done, uint64_t moved, uint64_t total) {
        return mpRecord && mpRecord->Progress(location, done, moved, total);
    }
    void CallCompletion(const String& location, bool tag, bool serviceCode, bool cancelled, bool changed,
                        bool conflicts, bool error, const String& text) {
        if (mpRecord) mpRecord->Complete(location, tag, serviceCode, cancelled, changed, conflicts, error, text);
    }

private:
    Record* mpRecord = nullptr;
};

QV_META_TYPE_NAME(CloudSyncCallbacks, "class CloudSyncCallbacks");
QV_META_DECLARE_TYPE(CloudSyncCallbacks);
QV_DECLARE_CONTAINER(Map<String, CloudSyncCallbacks>);

QV_META_TYPE_NAME(NetworkCloudSyncFileManager, "class NetworkCloudSyncFileManager");
template <>
struct MetaTypeName<NetworkCloudSyncFileManager::CloudFileInfo>
    : MetaNestedTypeName<"struct", NetworkCloudSyncFileManager, "CloudFileInfo"> {};
QV_META_DECLARE_TYPE(NetworkCloudSyncFileManager::CloudFileInfo);
QV_DECLARE_CONTAINER(Map<String, NetworkCloudSyncFileManager::CloudFileInfo>);

class CloudLocation {
public:
    using CloudFileInfo = NetworkCloudSyncFileManager::CloudFileInfo;

    // The two names the engine keeps for itself: the save-slot location and
    // the sync self-test (byte for byte, letter case and length included).
    static constexpr const char* kSaveSlotLocation = "cloud_save_slot_location";
    static constexpr const char* kSyncTestLocation = "cloud_sync_test";
    static bool IsReservedName(const String& name);

    // The descriptions and the location maps make locations with the empty
    // name; the manager makes them with their own names.
    CloudLocation() = default;
    explicit CloudLocation(const String& name);
    // Copies share the storage directory and the callbacks record and
    // duplicate the texts and file records.
    CloudLocation(const CloudLocation&) = default;
    CloudLocation(CloudLocation&&) = default;
    CloudLocation& operator=(const CloudLocation& other);
    // As the copy, except that the file records change places: this
    // location's are dropped and the source keeps none.
    CloudLocation& operator=(CloudLocation&& other);
    ~CloudLocation() = default;

    static constexpr uint32_t kFlag_Accepted = 0x01;
    static constexpr uint32_t kFlag_HasWork = 0x02;
    static constexpr uint32_t kFlag_Error = 0x04;
    static constexpr uint32_t kFlag_InFlight = 0x08;
    static constexpr uint32_t kFlag_TransferFailed = 0x10;
    static constexpr uint32_t kFlag_Mounted = 0x20;

    String mName;
    bool mbReservedName = false;
    Symbol mResourceLocation;
    int32_t mRequestId = 0;
    int32_t mErrors = 0;
    int32_t mConflicts = 0;
    int32_t mCommitAttempts = 0;
    Map<String, CloudFileInfo> mFiles;  // by file name
    uint32_t mFlags = 0;
    String mErrorText;
    int32_t mSessionKind = eCloudSession_None;
    int32_t mType = eCloudType_None;
    String mGame;
    Ptr<ResourceDirectory> mpDirectory;
    bool mbMountedNow = false;
    bool mbApplyDeferred = false;
    bool mbCancelled = false;
    bool mbServiceCodeFlag = false;
    bool mbChangedLocally = false;
    bool mbFirstBuildGuard = false;
    bool mbTagFlag = false;
    bool mbAutoContinue = false;
    CloudSyncCallbacks mpCallbacks;
    int32_t mPendingTransfers = 0;
    uint64_t mExpectedBytes = 0;
    uint64_t mTransferredBytes = 0;
    String mRequestBody;

    // The location's name, or for one with a game its name without the
    // final "_" and game.
    String GetRequestName() const;
    // The file-list object (compact JSON, files in name order).
    String WriteFileList() const;
    // Increments the request id and answers the session request object.
    String BuildSessionRequest(int32_t sessionKind);

    // Replaces "<User>/" name + ".mft" with the text; false when "<User>/"
    // is missing or the write fails (no manifest stays then).
    bool WriteManifest(const String& text) const;
    bool HasError() const;
    // Ors in whether any file is to be downloaded or deleted; the flag.
    bool UpdateHasChanges();
    // Settles each file in conflict that can be settled, keeping the local
    // copy or taking the service's; the number settled. Settling anything
    // clears the error flag and sets the has-work flag.
    int32_t ResolveConflicts(bool keepLocal);

    // Moves verified downloads into place and deletes files the service
    // removed; defers while the location's directory is mounted.
    void ApplyLocalChanges();
    bool IsMounted() const { return mbMountedNow || (mFlags & kFlag_Mounted); }
};

QV_META_TYPE_NAME(CloudLocation, "class CloudLocation");
QV_META_DECLARE_TYPE(CloudLocation);
QV_DECLARE_CONTAINER(Map<String, CloudLocation>);
