// NetworkResourceManager: named documents exchanged with the online
// services. Every object in transit is a counted NetworkResourceInfo
// registered by name and direction with a reusable slot number and a stored
// copy in "<Temp>/" ("OUT_" + name for staged uploads, + "." + slot when the
// slot is not 0; "IN_" + name for downloads). Uploads go out singly or in one
// POST per service, downloads come back in one GET per request and stay on
// disk until read back.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/online/http/networkdocumentlist.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/stream/datastream.h"
#include "platform/os/sync.h"

class HttpRequest;
class NetworkResourceInfo;
class PropertySet;

// (the object, result text: empty on success, user data).
using NetworkResourceCallback = void (*)(NetworkResourceInfo* info, const String& result, void* user);

// One object in transit. Counted: the manager holds one reference while it is
// registered, every lookup hands out another, so a record a completion
// removes stays valid for whoever still holds it.
class NetworkResourceInfo {
public:
    enum : uint32_t {
        eFlag_Upload = 0x1,
        eFlag_InFlight = 0x4,
    };

    String mName;
    ResourceAddress mAddress;
    int32_t mService = -1;
    NetworkResourceCallback mCallback = nullptr;
    void* mpUserData = nullptr;
    std::atomic<uint32_t> mFlags{0};
    int32_t mSlot = 0;

    bool IsUpload() const { return (mFlags.load() & eFlag_Upload) != 0; }
    bool IsInFlight() const { return (mFlags.load() & eFlag_InFlight) != 0; }

    void ModifyRefCount(int delta) {
        if (mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta <= 0) delete this;
    }

private:
    std::atomic<int32_t> mRefCount{0};
};

inline void PtrModifyRefCount(NetworkResourceInfo* info, int delta) { info->ModifyRefCount(delta); }

QV_META_TYPE_NAME(NetworkResourceInfo, "class NetworkResourceInfo");
QV_DECLARE_CONTAINER(Set<Ptr<NetworkResourceInfo>>);

// The uploads and downloads, in the described set of counted records
// (ordered by identity, each record once).
using NetworkResourceSet = Set<Ptr<NetworkResourceInfo>>;

// (the objects a response concerned, the transfer error text, user data).
using NetworkResourceSetCallback = void (*)(const NetworkResourceSet& infos, const String& error, void* user);

// The slot table of one name in one direction: the count and the free list
// (element 0: one more than the first free slot, 0 for none; element s + 1:
// one more than the next free slot while s is free, -1 while in use).
struct NetworkResourceSlots {
    int32_t mCount = 0;
    std::vector<int32_t> mFreeList{0};
};

// What travels with one request as its user data.
struct NetworkResourceRequest {
    int32_t mService = 0;
    NetworkResourceSetCallback mpCallback = nullptr;
    void* mpUserData = nullptr;
    NetworkDocumentList mBatch;
};

class NetworkResourceManager {
public:
    static constexpr uint32_t kLockSpinCount = 4000;
    static constexpr int32_t kRequestTimeoutSeconds = 5;
    static constexpr const char* kTempLocation = "<Temp>/";

    static void Initialize();
    // Removes every record with its stored copy.
    static void Shutdown();
    static NetworkResourceManager* Get();
    // Specified with no engine user named.
    static bool IsInitialized() { return Get() != nullptr; }

    // ---- the registry -------------------------------------------------------
    // Null without "<Temp>/".
    Ptr<NetworkResourceInfo> CreateResourceInfo(const String& name, bool upload, int32_t service,
                                                NetworkResourceCallback callback, void* user);
    void AddResource(const Ptr<NetworkResourceInfo>& info);
    void RemoveResource(const Ptr<NetworkResourceInfo>& info, bool deleteCopy);
    Ptr<NetworkResourceInfo> FindResource(const String& name, int32_t slot, bool uploads);
    // Specified with no engine user named.
    void FindResourcesByName(const String& name, bool uploads, NetworkResourceSet& out);
    bool IsRegistered(const Ptr<NetworkResourceInfo>& info);
    Ptr<ResourceConcreteLocation> GetTempLocation();
    bool HasResource(const String& name, bool uploads);
    // Registered records of a direction (tests).
    // Test double's entry: the engine never calls this; tests read the count through it.
    size_t GetCount(bool uploads);

    // ---- uploads --------------------------------------------------------------
    // Names that stage a copy must be plain file names (IsPlainCloudName);
    // others are refused.
    bool UploadCachedObject(const HandleBase& handle, const String& name, bool defer, int32_t service,
                            NetworkResourceCallback callback, void* user);
    // Specified with no engine user named.
    bool UploadStream(Ptr<DataStream> stream, const String& name, bool defer, int32_t service,
                      NetworkResourceCallback callback, void* user);
    // A JSON text staged as it is (it must itself be a JSON value).
    bool UploadText(const String& json, const String& name, bool defer, int32_t service,
                    NetworkResourceCallback callback, void* user);
    bool QueueResourceUpload(const ResourceAddress& address, const String& name, bool defer, int32_t service,
                             NetworkResourceCallback callback, void* user);
    bool SubmitUpload(const Ptr<NetworkResourceInfo>& info, bool defer);
    bool UploadPendingObjects(NetworkResourceSetCallback callback, void* user);

    // ---- downloads ------------------------------------------------------------
    bool DownloadDocuments(const Set<String>* names, int32_t service, NetworkResourceSetCallback callback,
                           void* user);
    bool SerializeDownloadedObject(HandleBase& handle, const String& name, bool remove);
    bool SaveDownloadedAsPropertySet(PropertySet* set, const String& name, bool remove);
    bool RetrieveDownloadedText(String& out, const String& name, bool remove);
    // Specified with no engine user named.
    bool RetrieveDownloadedToStream(Ptr<DataStream> target, const String& name, bool remove);
    // Specified with no engine user named.
    bool GetDownloadedAddress(ResourceAddress& out, const String& name);

    // ---- completions (pool thread) -------------------------------------------
    static void OnUploadComplete(HttpRequest* request, void* completion);
    static void OnDownloadComplete(HttpRequest* request, void* completion);

    // The key of a registered upload in a request body: the name, or name +
    // ":" + slot when its name has other uploads or its slot is not 0.
    String UploadKey(const NetworkResourceInfo& info);
    // A response key split at its first ":" into the name and the slot (the
    // decimal number at its start, 0 when none).
    static void SplitKey(const String& key, String& name, int32_t& slot);

    ~NetworkResourceManager();

private:
    NetworkResourceManager() = default;
    NetworkResourceManager(const NetworkResourceManager&) = delete;
    NetworkResourceManager& operator=(const NetworkResourceManager&) = delete;

    using SlotTable = std::map<String, NetworkResourceSlots>;

    // Registers the record and points a staged upload at its own copy.
    bool StageAndRegister(const Ptr<NetworkResourceInfo>& info, Ptr<DataStream>& stream);
    bool SendRequest(NetworkResourceRequest* completion, const String& body);
    void CompleteUpload(NetworkResourceRequest* completion, const String& error, const String& body,
                        const Map<String, String>& headers);
    void CompleteDownload(NetworkResourceRequest* completion, const String& error, const String& body,
                          const Map<String, String>& headers);
    // The download of the name with slot 0 and its stored copy opened for reading.
    Ptr<DataStream> OpenDownload(const String& name, Ptr<NetworkResourceInfo>& info);

    os::CriticalSection mLock{kLockSpinCount};
    NetworkResourceSet mDownloads;
    NetworkResourceSet mUploads;
    SlotTable mDownloadSlots;
    SlotTable mUploadSlots;
    Ptr<ResourceConcreteLocation> mpTempLocation;
};
