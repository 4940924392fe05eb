// NetworkCloudSyncFileManager: hashing, the one-at-a-time transfer queue and
// the resource helpers of cloud sync.
#include "gameengine/online/cloud/cloudsyncfilemanager.h"

#include <openssl/evp.h>

#include <chrono>
#include <thread>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/text/stringutil.h"
#include "gameengine/core/jobs/threadpool.h"
#include "gameengine/online/cloud/cloudlocation.h"
#include "gameengine/online/services/networkapi.h"
#include "gameengine/online/http/networkdocumentlist.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/stream/datastream.h"

namespace {

// Pool index that Submit hands to ThreadPool::Get. When there is no such pool the item fails at
// once; it is not run on the calling thread instead.
constexpr int32_t kTransferPool = 0;

// The resource name a download is written under, chosen by the location's type. An empty answer
// means the type does not download: for eCloudType_UserDataStore, RunTransfer then skips the fetch
// and FinishTransfer reports "DownloadError". A content pack keeps its real name, while the other
// downloading types are staged under a name that cannot be mistaken for the live file.
String DownloadName(const NetworkCloudSyncFileManager::CloudFileInfo& file, int32_t type) {
    switch (type) {
        case eCloudType_UserDataSync:
        case eCloudType_ContentPatch:
        case eCloudType_ToolSync:
        case eCloudType_FetchPreviousSeasonSave:
            return NetworkCloudSyncFileManager::StagedName(file);
        case eCloudType_ContentDLC:
            return file.mName;
        default:
            return String();
    }
}

// The cached object of the resource may be replaced: none, not loaded, or
// unloaded now. An unloaded one that stays in the cache looks its location
// up again.
bool ReleaseCachedObject(const String& name) {
    HandleBase handle;
    HandleObjectTable::FindHandle(handle, ResourceAddress(Symbol(name)));
    HandleObjectInfo* info = handle.GetObjectInfo();
    if (!info || handle.IsEmpty()) return true;
    // An object that refuses to unload still relies on the file, so the answer is false and the
    // callers leave the resource as it is.
    if (info->GetLoadedObject() && !info->Unload()) return false;
    if (!ObjCacheMgr::FlushObject(handle)) info->ResolveLocation();
    return true;
}

}  // namespace

// Null before Create and after Destroy.
NetworkCloudSyncFileManager* NetworkCloudSyncFileManager::spManager = nullptr;

// A second call keeps the existing manager and its queue but looks the transfer location up again.
// It must not run during a transfer, because it clears mCurrent, which RunTransfer uses without
// the lock.
void NetworkCloudSyncFileManager::Create() {
    if (!spManager) spManager = new NetworkCloudSyncFileManager();
    Ptr<ResourceConcreteLocation> space = ResourceConcreteLocation::Find(Symbol("<CloudUserSpace>/"));
    // Without a dedicated cloud space, downloads are staged in the user's own location.
    if (!space) space = ResourceConcreteLocation::Find(Symbol("<User>/"));
    os::ScopedLock lock(spManager->mLock);
    spManager->mpTransferLocation = space;
    spManager->ResetTransfer();
    spManager->mbBusy = false;
}

// Waits for the pool thread to finish, then drops everything: neither the finished transfer nor
// the queued items get their completion callback.
void NetworkCloudSyncFileManager::Destroy() {
    if (!spManager) return;
    // A running transfer touches the current record until it is done.
    while (spManager->IsBusy() && !spManager->mCurrent.mbDone.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    spManager->ResetTransfer();
    spManager->mpTransferLocation.Clear();
    spManager->mQueue.clear();
    delete spManager;
    spManager = nullptr;
}

Ptr<ResourceConcreteLocation> NetworkCloudSyncFileManager::GetTransferLocation() {
    return spManager ? spManager->mpTransferLocation : Ptr<ResourceConcreteLocation>();
}

// Adds the request headers only when the URL has the same origin as the cloud sync service, so a
// file URL on another host gets none of them.
void NetworkCloudSyncFileManager::AddServiceHeaders(const String& url, HttpHeaderMap& headers) {
    const String service = NetworkAPI::GetURLOrigin(NetworkAPI::GetServiceURL(eNetworkService_CloudSync));
    // The empty check matters: with no service configured, a URL whose origin also comes out empty
    // would otherwise compare equal and receive the headers.
    if (service.empty() || NetworkAPI::GetURLOrigin(url) != service) return;
    NetworkAPI::AddRequestHeaders(headers);
}

bool NetworkCloudSyncFileManager::IsBusy() {
    os::ScopedLock lock(mLock);
    return mbBusy;
}

size_t NetworkCloudSyncFileManager::GetQueueLength() {
    os::ScopedLock lock(mLock);
    return mQueue.size();
}

// Only stores the item; a later Update starts it. The item points at its CloudFileInfo and
// CloudLocation, so both must stay in place until the completion has run. The records sit by value
// in CloudLocation::mFiles, so erasing one or replacing the location would leave the pointers
// dangling.
void NetworkCloudSyncFileManager::QueueTransfer(const TransferItem& item) {
    os::ScopedLock lock(mLock);
    mQueue.push_back(item);
}

// Makes the item the current transfer and hands it to the pool. Call it with mLock held and no
// transfer running, since it overwrites mCurrent. True means the pool took the work; on false the
// completion has already been called.
bool NetworkCloudSyncFileManager::Submit(const TransferItem& item) {
    mCurrent.mbDone = false;
    mCurrent.mbSuccess = false;
    mCurrent.mpBoundLocation = ResourceConcreteLocation::Find(item.mResourceLocation);
    mCurrent.mpCompletion = item.mpCompletion;
    mCurrent.mpProgress = item.mpProgress;
    mCurrent.mpUserData = item.mpUserData;
    mCurrent.mpFile = item.mpFile;
    mCurrent.mpLocation = item.mpLocation;
    // A location that already carries kFlag_TransferFailed gets no further transfers: with mFlags
    // 0x12, the test against 0x10 is non-zero and the item fails without touching the network.
    const bool runnable = mCurrent.mpBoundLocation && item.mpLocation &&
                          !(item.mpLocation->mFlags & CloudLocation::kFlag_TransferFailed);
    ThreadPool* pool = runnable ? ThreadPool::Get(kTransferPool) : nullptr;
    if (pool && pool->QueueWorkItem(&NetworkCloudSyncFileManager::RunTransfer, this)) {
        mbBusy = true;
        return true;
    }
    mCurrent.mbSuccess = false;
    mCurrent.mError.clear();
    // Runs inside Submit, so the caller's mLock is still held. The reset has to come afterwards,
    // because the callback is given a pointer to mCurrent.
    if (mCurrent.mpCompletion)
        mCurrent.mpCompletion(mCurrent.mpFile, String(), &mCurrent, mCurrent.mpUserData);
    ResetTransfer();
    return false;
}

// False has two meanings: while another transfer runs the item is ignored and its completion is
// not called, whereas an item that Submit could not start has had its completion called.
bool NetworkCloudSyncFileManager::StartTransfer(const TransferItem& item) {
    os::ScopedLock lock(mLock);
    if (mbBusy) return false;
    return Submit(item);
}

// Must be called regularly, as it alone finishes transfers and starts queued ones. The completion
// of a transfer that ran is therefore called on the thread calling Update, with mLock held, and
// not on the pool thread.
void NetworkCloudSyncFileManager::Update() {
    os::ScopedLock lock(mLock);
    if (mbBusy) {
        // The acquire pairs with the release store at the end of RunTransfer, so the results
        // written by the pool thread are visible before FinishTransfer reads them.
        if (!mCurrent.mbDone.load(std::memory_order_acquire)) return;
        FinishTransfer();
        ResetTransfer();
        mbBusy = false;
    }
    // Items are taken from the back: with A, B and C queued, C starts first. An item that cannot
    // start is failed by Submit and the loop goes on, until one is running or the queue is empty.
    while (!mQueue.empty()) {
        const TransferItem item = mQueue.back();
        mQueue.pop_back();
        if (Submit(item)) break;
    }
}

bool NetworkCloudSyncFileManager::CloudSyncTransferCallback(void* user, uint64_t moved, uint64_t total) {
    auto* manager = static_cast<NetworkCloudSyncFileManager*>(user);
    // Shutdown is answered before the item's own callback is consulted.
    if (HttpClient::IsShuttingDown()) return true;
    Transfer& t = manager->mCurrent;
    // A step with an unknown total is not passed on, so mpProgress does not see a total of 0.
    if (total == 0 || !t.mpProgress) return false;
    return t.mpProgress(t.mpFile, moved, total, t.mpUserData);
}

// Runs on the pool thread without mLock. It may use mCurrent because the other side leaves the
// record alone between Submit and mbDone.
void NetworkCloudSyncFileManager::RunTransfer(void* user) {
    auto* manager = static_cast<NetworkCloudSyncFileManager*>(user);
    Transfer& t = manager->mCurrent;
    CloudFileInfo& file = *t.mpFile;
    bool success = false;
    HttpResponse response;
    if (file.mAction == eCloudAction_Upload) {
        HttpHeaderMap headers;
        AddServiceHeaders(file.mUploadURL, headers);
        success = HttpUploadResource(file.mUploadURL, t.mpBoundLocation, file.mName, file.mSize, headers,
                                     response, &CloudSyncTransferCallback, manager);
        t.mAnswer = response.mBody;
    } else if (file.mAction == eCloudAction_Download) {
        const String name = DownloadName(file, t.mpLocation->mType);
        Ptr<ResourceConcreteLocation> target = manager->mpTransferLocation;
        // The name and the hash both become part of the staged resource name, so they are checked
        // before anything is written. A refused file leaves success false and the error empty.
        if (!name.empty() && target && IsPlainCloudName(file.mName) && IsCloudHashText(file.mServerHash)) {
            for (int attempt = 0; attempt < 2; ++attempt) {
                HttpHeaderMap headers;
                AddServiceHeaders(file.mDownloadURL, headers);
                response = HttpResponse();
                success = HttpDownloadResource(file.mDownloadURL, target, name, file.mServerSize, headers,
                                               response, &CloudSyncTransferCallback, manager);
                // After a download the response body is compared as the hash of the received
                // bytes. A mismatch on the first attempt leads to a second one; a mismatch on the
                // second leaves success true here, and FinishTransfer rejects the file when it
                // compares mHash with mServerHash.
                if (!success || response.mBody == file.mServerHash) break;
                // The bytes are not the service's: fetch them once more from the start.
                if (attempt == 0) target->DeleteResource(Symbol(name));
            }
            if (success) file.mHash = response.mBody;
        }
    }
    t.mError = response.mError;
    t.mHeaders = response.mHeaders;
    t.mbSuccess = success;
    // Must stay the last access to the record: once the flag is set, Update may finish, reset and
    // reuse mCurrent.
    t.mbDone.store(true, std::memory_order_release);
}

// Turns the raw result into the final one and calls the completion. A download counts only when
// the stored resource can be opened and matches both the size and the hash given by the service:
// 60 bytes stored where mServerSize is 100 ends as "DownloadError", even though the request itself
// succeeded.
bool NetworkCloudSyncFileManager::FinishTransfer() {
    Transfer& t = mCurrent;
    CloudFileInfo* file = t.mpFile;
    bool success = t.mbSuccess;
    String error = t.mError;
    if (file && t.mpLocation && file->mAction == eCloudAction_Download) {
        const bool dlc = t.mpLocation->mType == eCloudType_ContentDLC;
        Ptr<ResourceConcreteLocation> where = dlc ? t.mpBoundLocation : mpTransferLocation;
        const String name = dlc ? file->mName : StagedName(*file);
        if (success) {
            Ptr<DataStream> stream = where ? where->OpenStream(Symbol(name), 1, 0) : Ptr<DataStream>();
            const uint64_t size = stream ? stream->GetSize() : 0;
            if (!stream) {
                success = false;
                error = "ParseError";
            } else if (size == 0) {
                success = false;
                error = "FileMissing";
            } else if (size != file->mServerSize || file->mHash != file->mServerHash) {
                success = false;
                error = "DownloadError";
            } else {
                // mPrevHash is the baseline UpdateFileInfo compares with, so after this content is
                // in place the file reads as eState_Unchanged until it is edited.
                file->mPrevHash = file->mHash;
                file->mSize = size;
            }
        } else if (error.empty()) {
            // Not fetched at all (a location that only stores, no name to
            // store it under): a failure, never the empty text of success.
            error = "DownloadError";
        }
        // A pack lands under its real name, where content is read from:
        // unverified bytes do not stay there.
        if (!success && dlc && mpTransferLocation && IsPlainCloudName(name) &&
            mpTransferLocation->HasResource(Symbol(name)))
            DeleteResource(mpTransferLocation.get(), name);
    } else if (file && success && file->mAction == eCloudAction_Upload) {
        // The service now holds the local content, so all three hashes agree and the file no
        // longer differs from either side.
        file->mServerHash = file->mHash;
        file->mPrevHash = file->mHash;
    }
    t.mbSuccess = success;
    // The transfer record passed here is valid only during the call, since Update resets it right
    // after. An empty text stands for success.
    if (t.mpCompletion) t.mpCompletion(file, success ? String() : error, &t, t.mpUserData);
    return success;
}

// Drops the pointers to the item's file, location and user data, so nothing refers to them between
// transfers. Not to be called while RunTransfer is still working.
void NetworkCloudSyncFileManager::ResetTransfer() {
    mCurrent.mAnswer.clear();
    mCurrent.mError.clear();
    mCurrent.mHeaders.clear();
    mCurrent.mpCompletion = nullptr;
    mCurrent.mpProgress = nullptr;
    mCurrent.mpUserData = nullptr;
    mCurrent.mpFile = nullptr;
    mCurrent.mpLocation = nullptr;
    mCurrent.mpBoundLocation.Clear();
    mCurrent.mbDone = false;
    mCurrent.mbSuccess = false;
}

// ---- files ----------------------------------------------------------------------

String NetworkCloudSyncFileManager::ComputeFileHash(const String& name, ResourceConcreteLocation* location) {
    if (!location) return String();
    Ptr<DataStream> stream = location->OpenStream(Symbol(name), 1, 0);
    if (!stream) return String();
    const uint64_t size = stream->GetSize();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context || EVP_DigestInit_ex(context, EVP_md5(), nullptr) != 1) {
        // Covers both failures, as EVP_MD_CTX_free accepts null.
        EVP_MD_CTX_free(context);
        return String();
    }
    uint8_t block[kHashBlockSize];
    uint64_t offset = 0;
    while (offset < size) {
        DataStreamOp op;
        op.mpBuffer = block;
        op.mSize = uint32_t(std::min<uint64_t>(size - offset, kHashBlockSize));
        op.mOffset = offset;
        if (!stream->Read(op) || op.mDone == 0) break;
        EVP_DigestUpdate(context, block, op.mDone);
        // Advances by what was delivered, not by what was asked for, so a short read continues at
        // the right offset.
        offset += op.mDone;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    return BytesToHexString(digest, length);
}

void NetworkCloudSyncFileManager::UpdateFileInfo(CloudFileInfo& file, ResourceConcreteLocation* location,
                                                 bool sizeOnly) {
    // The state follows from the last synced hash and the present one: none before and one now is
    // new, one before and none now is deleted, and two different ones are changed. A file absent
    // both times counts as unchanged. With sizeOnly, mHash and mState keep their old values.
    if (!sizeOnly) {
        file.mHash = ComputeFileHash(file.mName, location);
        if (file.mPrevHash.empty() && !file.mHash.empty())
            file.mState = eState_New;
        else if (!file.mPrevHash.empty() && file.mHash.empty())
            file.mState = eState_Deleted;
        else
            file.mState = file.mPrevHash == file.mHash ? eState_Unchanged : eState_Changed;
    }
    Ptr<DataStream> stream = location ? location->OpenStream(Symbol(file.mName), 1, 0) : Ptr<DataStream>();
    // A size of 0 stands for a missing file as well as an empty one; mHash tells them apart.
    file.mSize = stream ? stream->GetSize() : 0;
    file.mFileTime = 0;
    file.mPrevFileTime = 0;
}

// The hash prefix keeps different service versions of one file apart. RunTransfer and
// FinishTransfer each build this name anew, so mServerHash and mName must not change while the
// transfer runs.
String NetworkCloudSyncFileManager::StagedName(const CloudFileInfo& file) {
    return file.mServerHash + "_" + file.mName;
}

String NetworkCloudSyncFileManager::DeleteMarkerName(const String& name) {
    return String("CLOUDSYNC_DELETING_") + name;
}

bool NetworkCloudSyncFileManager::CopyResource(ResourceConcreteLocation* source, const String& name,
                                               ResourceConcreteLocation* destination, const String& newName,
                                               bool move) {
    if (!source || !destination) return false;
    // The source is opened first, so a missing one fails before the target's cached object is
    // unloaded.
    Ptr<DataStream> input = source->OpenStream(Symbol(name), 1, 0);
    if (!input) return false;
    // The player's file is only replaced when its cached object lets go.
    if (!ReleaseCachedObject(newName)) {
        EngineLog("CloudSync", "%s is in use and keeps its content", newName.c_str());
        return false;
    }
    Ptr<DataStream> output = ResourceConcreteLocation::OpenResource(destination, newName, 2);
    if (!output) return false;
    const uint64_t size = input->GetSize();
    // For an empty source a count of 0 copied bytes would prove nothing, so the answer of Commit
    // decides instead.
    const bool copied = size == 0 ? output->Commit() : DataStream::CopyAllAndCommit(input, output) == size;
    // Both streams are let go before the source may be deleted, and a move deletes it only after a
    // complete copy.
    output.Clear();
    input.Clear();
    if (!copied) return false;
    if (move) source->DeleteResource(Symbol(name));
    return true;
}

bool NetworkCloudSyncFileManager::RenameResource(ResourceConcreteLocation* location, const String& name,
                                                 const String& newName) {
    // Checked before anything else, so a missing source does not cost the existing target.
    if (!location || !location->HasResource(Symbol(name))) return false;
    if (!ReleaseCachedObject(newName)) return false;
    if (location->HasResource(Symbol(newName))) location->DeleteResource(Symbol(newName));
    return location->RenameResource(Symbol(name), newName);
}

// A resource with a cached object is deleted through the object cache, and only once the object
// has unloaded; false means it is still in use. Without a cached object or a cache, the location
// deletes it directly.
bool NetworkCloudSyncFileManager::DeleteResource(ResourceConcreteLocation* location, const String& name) {
    if (!location) return false;
    HandleBase handle;
    HandleObjectTable::FindHandle(handle, ResourceAddress(Symbol(name)));
    HandleObjectInfo* info = handle.GetObjectInfo();
    if (!info || handle.IsEmpty()) return location->DeleteResource(Symbol(name));
    if (info->GetLoadedObject() && !info->Unload()) return false;
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    return cache ? cache->DeleteObjectResource(info) : location->DeleteResource(Symbol(name));
}

void NetworkCloudSyncFileManager::DeleteAllResources(ResourceConcreteLocation* location) {
    if (!location) return;
    // The names are collected first, so the deletions do not disturb the listing. A resource that
    // is still in use is passed over and the rest are still deleted.
    Set<String> names;
    location->GetResourceNames(names, nullptr);
    for (const String& name : names)
        DeleteResource(location, name);
}
