// NetworkCloudSyncFileManager: the file work of cloud sync. It fingerprints
// local files (MD5, size, state against the last synced hash), moves files
// between the service and the disk one transfer at a time on thread pool 0,
// checks every download against the service's size and hash, and owns the
// transfer location ("<CloudUserSpace>/" when present, else "<User>/").
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/online/http/httpclient.h"
#include "gameengine/online/http/httpresponse.h"
#include "platform/os/sync.h"

class CloudLocation;
class ResourceConcreteLocation;

class NetworkCloudSyncFileManager {
public:
    static constexpr uint32_t kLockSpinCount = 4000;
    static constexpr uint32_t kHashBlockSize = 1024;
    static constexpr size_t kAnswerCapacity = 32768;

    enum FileState : int32_t {
        eState_None = 0,
        eState_New = 1,
        eState_Changed = 2,
        eState_Deleted = 3,
        eState_Unchanged = 4,
    };

    struct CloudFileInfo {
        String mName;
        String mHash = "unknown";
        String mPrevHash = "unknown";
        String mSavedPrevHash = "unknown";
        uint64_t mSize = 0;
        uint64_t mPrevFileTime = 0;
        uint64_t mFileTime = 0;
        int32_t mState = eState_None;
        String mServerHash = "unknown";
        uint64_t mServerFileTime = 0;
        uint64_t mServerSize = 0;
        String mUploadURL;
        String mDownloadURL;
        String mHandlerId;
        int32_t mSyncAction = 0;
        int32_t mAction = 0;
        uint64_t mMovedBytes = 0;  // of the running transfer (atomic access)
    };

    struct Transfer;
    // (file, "" or the error text, the transfer, user data).
    using CompletionFunction = void (*)(CloudFileInfo* file, const String& error, Transfer* transfer,
                                        void* user);
    // (file, bytes moved, bytes total, user data) → true to cancel.
    using ProgressFunction = bool (*)(CloudFileInfo* file, uint64_t moved, uint64_t total, void* user);

    struct TransferItem {
        CloudFileInfo* mpFile = nullptr;
        CloudLocation* mpLocation = nullptr;
        Symbol mResourceLocation;
        CompletionFunction mpCompletion = nullptr;
        ProgressFunction mpProgress = nullptr;
        void* mpUserData = nullptr;
    };

    struct Transfer {
        Transfer() { mAnswer.reserve(kAnswerCapacity); }
        String mAnswer;
        String mError;
        HttpHeaderMap mHeaders;
        CompletionFunction mpCompletion = nullptr;
        ProgressFunction mpProgress = nullptr;
        void* mpUserData = nullptr;
        CloudFileInfo* mpFile = nullptr;
        CloudLocation* mpLocation = nullptr;
        Ptr<ResourceConcreteLocation> mpBoundLocation;
        std::atomic<bool> mbDone{false};
        bool mbSuccess = false;
    };

    // Makes the manager once; every call binds the transfer location again,
    // resets the current transfer and clears busy.
    static void Create();
    static NetworkCloudSyncFileManager* Get() { return spManager; }
    // Specified with no engine user named.
    static bool Exists() { return spManager != nullptr; }
    // The progress hook of the manager's HTTP transfers (`manager` is the
    // file manager): true, which ends the transfer, once the HTTP client is
    // shutting down; false for a total of 0 or no progress function; else the
    // running transfer's progress function's answer.
    static bool CloudSyncTransferCallback(void* manager, uint64_t moved, uint64_t total);
    static void Destroy();
    static Ptr<ResourceConcreteLocation> GetTransferLocation();

    // The network API's standard headers (NetworkAPI::AddRequestHeaders)
    // when the URL is on the scheme, host and port of the "cloudsync"
    // service's URL; other URLs get none.
    static void AddServiceHeaders(const String& url, HttpHeaderMap& headers);

    // The per-frame tick (main thread).
    void Update();
    void QueueTransfer(const TransferItem& item);
    // Specified with no engine user named.
    bool StartTransfer(const TransferItem& item);
    bool IsBusy();
    // Test double's entry: the engine never calls this; tests read the queue's length through it.
    size_t GetQueueLength();

    // 32 lower-case hex digits of the resource's MD5, read 1024 bytes at a
    // time; "" when it cannot be opened.
    static String ComputeFileHash(const String& name, ResourceConcreteLocation* location);
    static void UpdateFileInfo(CloudFileInfo& file, ResourceConcreteLocation* location, bool sizeOnly);

    // The staged name serverhash + "_" + name.
    static String StagedName(const CloudFileInfo& file);
    static String DeleteMarkerName(const String& name);

    // Copies name to newName (a temporary renamed over the target). A target
    // whose cached object cannot be unloaded is left as it was and the copy
    // does not count. With move, a counted copy deletes the source.
    static bool CopyResource(ResourceConcreteLocation* source, const String& name,
                             ResourceConcreteLocation* destination, const String& newName, bool move);
    // Specified with no engine user named.
    static bool RenameResource(ResourceConcreteLocation* location, const String& name, const String& newName);
    static bool DeleteResource(ResourceConcreteLocation* location, const String& name);
    // Specified with no engine user named.
    static void DeleteAllResources(ResourceConcreteLocation* location);

private:
    NetworkCloudSyncFileManager() = default;

    bool Submit(const TransferItem& item);
    bool FinishTransfer();
    void ResetTransfer();
    static void RunTransfer(void* manager);

    static NetworkCloudSyncFileManager* spManager;

    bool mbBusy = false;
    std::vector<TransferItem> mQueue;
    os::CriticalSection mLock{kLockSpinCount};
    Transfer mCurrent;
    Ptr<ResourceConcreteLocation> mpTransferLocation;
};

// The process-wide cloud download manager: cloud files are fetched into its
// storage, which is the file manager's transfer location ("<CloudUserSpace>/",
// or "<User>/" when that location does not exist, bound when the file
// manager is made at start-up).
class CloudDownloadManager {
public:
    // A counted copy of the storage location; null while the file manager
    // is not made or found neither location.
    // Specified with no engine user named.
    static Ptr<ResourceConcreteLocation> GetStorage() { return NetworkCloudSyncFileManager::GetTransferLocation(); }
};
