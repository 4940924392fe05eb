// Resource bundles: several complete resources stored in one "bundle" file
// (an entry table, and each entry's bytes as a nested object stream in the
// async section), written asynchronously and read back through the bundle
// location (resourcelocationbundle.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/jobs/jobhandle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/containers/set.h"
#include "platform/os/sync.h"

class DataStream;
class MetaStream;
class ResourceConcreteLocation;
struct ObjectStorageRequest;

// Bundles are changed on the main thread. The bundle location reads the
// entry table and the data stream from loading threads under the bundle's
// lock; a write computes the new table aside and installs it with the new
// data stream in one locked step, and nothing loads or waits under the lock.
class ResourceBundle {
public:
    enum EntryState : int32_t {
        eEntry_Empty = 0,
        eEntry_Stored = 1,       // the bytes lie in the data stream
        eEntry_Added = 2,        // serialized from its live object on the next write
        eEntry_Created = 3,      // exists only in memory, persistent until written
        eEntry_CarriedOver = 4,  // copied from the current save bundle on the next write
    };

    struct ResourceInfo {
        int32_t mState = eEntry_Empty;
        char mNameText[16] = {};  // the name's first 15 characters
        Symbol mResNameSymbol;
        uint32_t mStreamOffset = 0;
        uint32_t mStreamSize = 0;
        HandleBase mHandle;
        MetaClassDescription* mpType = nullptr;

        void SetNameText(const String& text);
    };

    // Bytes of one stored entry record: offset, size, name text, name, type.
    static constexpr uint32_t kStoredEntryBytes = 40;
    // Copies or reads that failed in transfer are tried again this often.
    static constexpr int32_t kMaxRetries = 3;

    ResourceBundle();
    ~ResourceBundle();
    ResourceBundle(const ResourceBundle& other);
    ResourceBundle& operator=(const ResourceBundle&) = delete;

    int32_t mVersion = 0;
    String mName;
    Ptr<ResourceConcreteLocation> mpLocation;
    DCArray<ResourceInfo> mResourceInfo;

    HandleBase CreateResource(const String& name, MetaClassDescription* type);
    HandleBase GetResource(Symbol name);
    HandleBase& GetResourceHandle(ResourceInfo& entry);
    ResourceInfo* FindResourceInfo(Symbol name);
    void AddResource(const HandleBase& handle);
    ResourceInfo* AddResourceFromPrevious(const HandleBase& handle);
    bool RemoveResource(Symbol name);
    // Specified with no engine user named.
    int32_t RemoveResources(const Set<Symbol>& names);
    void GetResourceNames(Set<Symbol>& out, MetaClassDescription* type);
    // A view of a stored entry's bytes under `address`, or null.
    Ptr<DataStream> OpenResourceStream(Symbol name, const ResourceAddress& address);
    String GetResourceNameText(Symbol name);
    // Specified with no engine user named.
    MetaClassDescription* GetResourceType(Symbol name);
    // Specified with no engine user named.
    uint64_t GetResourceStoredSize(Symbol name);
    bool HasResource(Symbol name);
    // The first entry's offset and size; false when absent.
    bool GetStoredRange(Symbol name, uint32_t* offset, uint32_t* size);

    void AttachDataStream(MetaStream* stream);
    void ReleaseDataStream();
    bool LoadDataStreamFrom(const Ptr<DataStream>& stream);
    Ptr<DataStream> GetDataStream();
    void ReleaseResourceInfo(ResourceInfo& entry);

    // How the bundle's last save ended: still copying, its file replaced,
    // or its file left as it was.
    enum SaveOutcome : int32_t {
        eSave_None = 0,
        eSave_Running = 1,
        eSave_Committed = 2,
        eSave_Failed = 3,
    };
    SaveOutcome GetLastSaveOutcome() const { return mLastSaveOutcome; }

    // What a save changes in the bundle: its entry table, the data its
    // stored entries are read from, its version. Taken before a save and
    // put back when the file was not replaced, the bundle reads again as
    // its file does; entries the failed save made are let go.
    struct Contents {
        DCArray<ResourceInfo> mTable;
        Ptr<DataStream> mpData;
        int32_t mVersion = 0;
    };
    Contents GetContents();
    // Main thread: waits for a running save or copy first.
    void RestoreContents(const Contents& contents);

    bool HasPendingJob() const { return mPendingJob.IsSet(); }
    // Main thread: until the running save or copy has finished.
    void WaitForPendingJob();
    HandleObjectInfo* GetHandleInfo() const { return mpHandleInfo; }

    // Engine shutdown: until every bundle's save or copy has finished.
    static void WaitForAllPendingJobs();
    // Specified with no engine user named.
    static void ReleaseAllDataStreams();
    // Specified with no engine user named.
    static void ReloadAllDataStreams();
    // Any bundle still being written.
    static bool IsSaving();
    // Test double's entry: the engine never calls this; tests read the saves and copies running.
    static int32_t GetJobsInFlight();
    // The entry names whose handles are marked resident and loaded after a copy.
    static bool IsMetadataName(Symbol name);

    static int32_t MetaOperation_Save(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                      void* userData);
    static int32_t MetaOperation_Rename(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                        void* userData);
    static int32_t MetaOperation_Delete(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                        void* userData);
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);

private:
    struct WriteState;

    // Entries that are bundles themselves and loaded (taken under the lock).
    std::vector<ResourceBundle*> LoadedNestedBundles();
    void SetPendingJob(const JobCallbackRef* job);
    int32_t Write(MetaStream* stream);
    int32_t Read(MetaStream* stream);
    bool StartSaveCopy(int32_t priority);
    bool StartSourceRead();
    void EndSave(const char* why, int32_t result);
    void InstallTable(DCArray<ResourceInfo>& table, const Ptr<DataStream>& data);
    static void OnSaveCopyDone(void* user);
    static void OnSourceReadDone(void* user);

    mutable os::CriticalSection mLock{4000};
    Ptr<DataStream> mpDataStream;
    JobCallbackRef mPendingJob;
    JobHandleBase mTransfer;
    int32_t mPendingLockCount = 0;
    Ptr<DataStream> mpCopySource;
    Ptr<DataStream> mpCopyDestination;
    // The record this bundle was loaded through (the pending lock count is held on it).
    HandleObjectInfo* mpHandleInfo = nullptr;
    // The table a write computed, installed with the new data stream when the write has succeeded.
    std::unique_ptr<DCArray<ResourceInfo>> mpWrittenTable;
    // Where the running save writes, and its tries.
    Ptr<ResourceConcreteLocation> mpSaveLocation;
    Symbol mSaveName;
    String mSaveNameText;
    int32_t mRetries = 0;
    SaveOutcome mLastSaveOutcome = eSave_None;
    bool mbListed = false;
    // The write a save makes ends with the file's seal.
    bool mbSealNextWrite = false;
};

QV_META_TYPE_NAME(ResourceBundle, "class ResourceBundle");
template <>
struct MetaTypeName<ResourceBundle::ResourceInfo>
    : MetaNestedTypeName<"struct", ResourceBundle, "ResourceInfo"> {};
QV_META_DECLARE_TYPE(ResourceBundle);
QV_META_DECLARE_TYPE(ResourceBundle::ResourceInfo);
QV_DECLARE_CONTAINER(DCArray<ResourceBundle::ResourceInfo>);
QV_DECLARE_HANDLES(ResourceBundle);
