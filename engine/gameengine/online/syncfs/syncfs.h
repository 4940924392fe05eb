// SyncFs::Manager and SyncFs::FileSystem: named folders below the save folder
// ("SyncFs/Data/<name>/") kept equal to the manifests the SyncFs service
// serves. Contents live in a shared store ("SyncFs/Temp/", each file named by
// its MD5) and the manifests in "SyncFs/Meta/" (<name>.json current,
// <name>.updated.json fetched and not yet applied). Refreshes run one at a
// time on thread pool 0; the main thread queues them and, in the pump,
// applies what they fetched and tells the scripts.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/online/http/httpclient.h"
#include "gameengine/online/syncfs/syncfsmanifest.h"
#include "gameengine/render/engine/resourceunload.h"
#include "platform/os/sync.h"

class ResourceConcreteLocation;
class ResourceDirectory;

namespace SyncFs {

class Manager;

class FileSystem {
public:
    enum State : int32_t { eState_Unchecked = 0, eState_InSync = 1, eState_OutOfSync = 2 };

    FileSystem(const String& name, Manager* manager, const Ptr<ResourceDirectory>& directory,
               const Ptr<ResourceConcreteLocation>& location);
    ~FileSystem();
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // Sums the local files' sizes and compares them with the current
    // manifest (count, total and every size): state 1 or 2.
    void CheckSize();
    // Hashes every local file (once until the next switch); unreadable ones
    // are deleted.
    void ScanLocalFiles();
    // Makes the folder hold exactly the manifest's files, parking local
    // contents in the store and taking them from it.
    bool SwitchTo(const Manifest& manifest);
    // MD5 check against the current manifest; files under another name of
    // their content are restored under the manifest's name.
    bool Verify();
    // Deletes every local file (state 2).
    void RemoveLocalFiles();

    // Worker thread: fetches the manifest (conditionally) and the contents
    // the chosen manifest needs; `chosen` is the current or updated manifest.
    bool Refresh(Manifest** chosen, const String& progressFunction);
    bool DownloadFiles(const Manifest& manifest, const String& progressFunction);
    // Main thread: switches to the chosen manifest and, for the updated one,
    // makes its file the current manifest file.
    bool Apply(Manifest* chosen);

    // Test double's entry: the engine never calls this; tests read the file system's state through it.
    int32_t GetState() const { return mState; }
    // Test double's entry: the engine never calls this; tests read the file system's state through it.
    uint64_t GetLocalTotal() const { return mLocalTotal; }
    // Test double's entry: the engine never calls this; tests read the file system's state through it.
    const String& GetName() const { return mName; }
    const String& GetLastError() const { return mLastError; }
    // Test double's entry: the engine never calls this; tests read the file system's state through it.
    Manifest& GetCurrentManifest() { return mCurrent; }
    // Test double's entry: the engine never calls this; tests read the file system's state through it.
    Manifest& GetUpdatedManifest() { return mUpdated; }
    // Test double's entry: the engine never calls this; tests read the file system's state through it.
    const Ptr<ResourceDirectory>& GetDirectory() const { return mpDirectory; }
    // Test double's entry: the engine never calls this; tests read the file system's state through it.
    const Ptr<ResourceConcreteLocation>& GetLocation() const { return mpLocation; }

private:
    friend class Manager;

    // Reads "<name><suffix>" from the meta folder; a file that does not parse is deleted.
    void ReadManifestFile(Manifest& manifest, const char* suffix);
    String MetaName(const char* suffix) const { return mName + suffix; }

    int32_t mState = eState_Unchecked;
    uint64_t mLocalTotal = 0;
    String mName;
    Manager* mpManager;
    Manifest mCurrent;
    Manifest mUpdated;
    String mLastError;
    Ptr<ResourceDirectory> mpDirectory;
    Ptr<ResourceConcreteLocation> mpLocation;
    bool mbScanned = false;
    std::map<String, String> mLocalFiles;  // local name -> its MD5
};

class Manager {
public:
    static constexpr uint32_t kLockSpinCount = 4000;

    static Manager* Get();

    // Shutdown, then the folders and locations, every file system found in
    // the meta folder, the store cleaned of contents no manifest names, and
    // the file systems in step mounted (as downloaded content, verified).
    void Initialize();
    // Sets the cancel flag, waits for a running refresh and drops it (no
    // script is told), forgets the ETags, releases the locations and deletes
    // every file system.
    void Shutdown();
    // Null when the manager is not set up or the folder cannot be made.
    FileSystem* GetFileSystem(const String& name);
    FileSystem* FindFileSystem(const String& name);
    void QueueRequest(const String& name, const String& doneFunction, const String& progressFunction);
    // Main thread, every frame: finishes a finished refresh and starts the next.
    void Update();
    void Cancel() { mCancel.store(1); }
    uint64_t GetSize(const String& name);
    // A refresh of that file system is cancelled and waited for first.
    void Erase(const String& name);
    // Specified with no engine user named.
    bool IsInSync(const String& name, bool skipVerify);
    // Specified with no engine user named.
    bool AreAllInSync(bool skipVerify);

    String GetManifestURL(const String& name) const;
    HttpHeaderMap GetRequestHeaders(const String& name);
    // The entity tag stored for a name (in memory only); empty when none.
    String GetETag(const String& name);
    void SetETag(const String& name, const String& etag);

    bool IsInitialized() const { return bool(mpDataLocation); }
    // Test double's entry: the engine never calls this; tests read the file system's state through it.
    bool IsJobRunning();
    // Specified with no engine user named.
    bool IsCancelRequested() const { return mCancel.load() != 0; }
    // Test double's entry: the engine never calls this; tests read the file system's state through it.
    const std::atomic<uint8_t>* GetCancelFlag() const { return &mCancel; }
    const Ptr<ResourceConcreteLocation>& GetMetaLocation() const { return mpMetaLocation; }
    const Ptr<ResourceConcreteLocation>& GetTempLocation() const { return mpTempLocation; }
    // Test double's entry: the engine never calls this; tests read the file system's state through it.
    const String& GetDataFolder() const { return mDataFolder; }

    // The folder "SyncFs/" is made in: the platform's save-game folder
    // unless a test names another (empty: the platform's again).
    // Test double's entry: the engine never calls this; tests inject their own save folder.
    static void SetSaveFolderOverride(const String& folder);
    static String GetSaveFolder();

    // A queued refresh: the file system's name and the script functions told.
    struct Request {
        String mName;
        String mDoneFunction;
        String mProgressFunction;
    };
    // The requests waiting to be served, oldest first.
    // Test double's entry: the engine never calls this; tests read the file system's state through it.
    std::vector<Request> GetQueuedRequests();

private:
    Manager() = default;
    ~Manager();

    struct Job {
        String mDoneFunction;
        String mProgressFunction;
        FileSystem* mpFileSystem = nullptr;
        Manifest* mpChosen = nullptr;
        std::atomic<bool> mbFinished{false};
        bool mbResult = false;
    };

    static void RunJob(void* manager);
    // Under the lock: apply, verify, the done function queued.
    void FinishJob(bool tellScripts);
    // Under the lock: waits until the worker is done with the running job.
    void WaitForJob();
    void DeleteTempContentsOf(const FileSystem& fs);

    String mDataFolder;
    Ptr<ResourceConcreteLocation> mpDataLocation;
    Ptr<ResourceConcreteLocation> mpMetaLocation;
    Ptr<ResourceConcreteLocation> mpTempLocation;
    std::mutex mETagLock;  // the ETags: read by the worker, written by the pump
    std::map<String, String> mETags;
    std::map<String, FileSystem*> mFileSystems;
    bool mbJobRunning = false;
    std::vector<Request> mRequests;
    os::CriticalSection mLock{kLockSpinCount};
    Job mJob;
    std::atomic<uint8_t> mCancel{0};
};

}  // namespace SyncFs
