// SyncFs::Manager and SyncFs::FileSystem: the synchronized file systems, their
// refresh jobs, switching, verification and mounting.
#include "gameengine/online/syncfs/syncfs.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/jobs/threadpool.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/online/services/networkapi.h"
#include "gameengine/online/syncfs/syncfstransfer.h"
#include "gameengine/render/engine/resourceunload.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/script/runtime/queuedluacall.h"
#include "gameengine/script/framer/resourceframer.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace SyncFs {

namespace {

// A name's applied manifest is stored as name + ".json" in the meta folder. Initialize finds the
// file systems of an earlier run by this suffix.
constexpr const char kCurrentSuffix[] = ".json";
// Ends in kCurrentSuffix as well, so a test for ".json" alone also matches fetched documents that
// were not applied. Initialize strips ".json" and then tests for ".updated" to tell the two apart.
constexpr const char kUpdatedSuffix[] = ".updated.json";
constexpr const char kSwitchError[] = "SyncFS: SwitchTo";
// The MD5 of no bytes.
constexpr const char kEmptyMD5[] = "d41d8cd98f00b204e9800998ecf8427e";

// Guards the override below on its own, apart from the manager's lock. A changed override moves
// the folders at the next Initialize, which builds its locations from GetSaveFolder.
std::mutex gSaveFolderLock;
String gSaveFolderOverride;

// Returns the names as a separate set, so callers can delete or move resources of the location
// while they walk the result. A null location gives an empty set.
Set<String> ListNames(ResourceConcreteLocation* location, const String* filter = nullptr) {
    Set<String> names;
    if (location) location->GetResourceNames(names, filter);
    return names;
}

// Gives 0 for a missing resource as well as for an empty one, so the result cannot tell whether
// the name exists.
uint64_t ResourceSize(ResourceConcreteLocation* location, const String& name) {
    ResourceInfo info;
    if (location && location->GetResourceInfo(Symbol(name), info)) return info.mSize;
    return 0;
}

// The HTTP layer's progress call during a content download: the sync's
// own progress callback on the transfer's record.
bool ProgressCallback(void* user, uint64_t received, uint64_t expected) {
    return SyncFs::OnTransferProgress(static_cast<TransferProgress*>(user), received, expected);
}

bool EndsWith(const String& text, const char* suffix) {
    // The length test has to come first: for a text shorter than the suffix, text.end() - n would
    // point before its beginning.
    const size_t n = strlen(suffix);
    return text.size() >= n && std::equal(text.end() - n, text.end(), suffix);
}

}  // namespace

// ---------------------------------------------------------------------------
// FileSystem

FileSystem::FileSystem(const String& name, Manager* manager, const Ptr<ResourceDirectory>& directory,
                       const Ptr<ResourceConcreteLocation>& location)
    : mName(name), mpManager(manager), mpDirectory(directory), mpLocation(location) {
    ReadManifestFile(mCurrent, kCurrentSuffix);
    // The stored tag is published only along with a manifest that parsed. A "not modified" answer
    // is of use just when there is a manifest to fall back on.
    if (mCurrent.mbValid) mpManager->SetETag(mName, mCurrent.mETag);
    ReadManifestFile(mUpdated, kUpdatedSuffix);
    CheckSize();
}

FileSystem::~FileSystem() = default;

// An absent file leaves the manifest as it was. One that does not parse is removed, so it is not
// met again at the next start, and the refresh has to fetch the document anew.
void FileSystem::ReadManifestFile(Manifest& manifest, const char* suffix) {
    ResourceConcreteLocation* meta = mpManager->GetMetaLocation().get();
    const String file = MetaName(suffix);
    if (!meta || !meta->HasResource(Symbol(file))) return;
    if (!manifest.ReadFromLocation(meta, Symbol(file))) {
        EngineLog("SyncFs", "%s does not parse and is deleted", file.c_str());
        meta->DeleteResource(Symbol(file));
    }
}

// The cheap check made at construction: it compares names and sizes and hashes nothing, so changed
// content of equal size passes here and is left to Verify. With a manifest of a (10 bytes) and b
// (20), a folder holding a with 20 and b with 10 agrees in total (30) and in count (2), but fails
// the size lookup for a.
void FileSystem::CheckSize() {
    // By name Symbol, as the location finds its resources: a manifest file
    // is present when the folder holds it under a name differing in case.
    std::map<Symbol, uint64_t> sizes;
    uint64_t total = 0;
    for (const String& name : ListNames(mpLocation.get())) {
        const uint64_t size = ResourceSize(mpLocation.get(), name);
        sizes[Symbol(name)] = size;
        total += size;
    }
    mLocalTotal = total;
    bool inSync = mCurrent.mbValid && mCurrent.mTotal == total && sizes.size() == mCurrent.mFiles.size();
    for (const FileInfo* file : mCurrent.mFiles) {
        if (!inSync) break;
        auto found = sizes.find(Symbol(file->mName));
        inSync = found != sizes.end() && found->second == file->mSize;
    }
    mState = inSync ? eState_InSync : eState_OutOfSync;
}

// Fills mLocalFiles with name to MD5 and keeps it until mbScanned is cleared. Code that needs the
// present state of the folder must clear the flag first, as Refresh and IsInSync do, or it gets
// the earlier hashes. A file that yields no hash cannot be matched to a manifest and is dropped
// from the folder.
void FileSystem::ScanLocalFiles() {
    if (mbScanned) return;
    mLocalFiles.clear();
    for (const String& name : ListNames(mpLocation.get())) {
        const String md5 = ComputeResourceMD5(mpLocation.get(), Symbol(name));
        if (md5.empty()) {
            EngineLog("SyncFs", "%s of %s cannot be read and is deleted", name.c_str(), mName.c_str());
            SyncFs::DeleteResource(mpLocation.get(), name);
            continue;
        }
        mLocalFiles[name] = md5;
    }
    mbScanned = true;
}

// Rebuilds the folder from contents parked in temp under their MD5. Local files the manifest still
// wants go to temp first, the rest are deleted, then each content is written out under its
// manifest names. What the folder lacks must already be in temp, which is the work of
// DownloadFiles. The swap is not atomic: a failed copy ends it with the folder partly rebuilt and
// the state out of step.
bool FileSystem::SwitchTo(const Manifest& manifest) {
    ResourceConcreteLocation* data = mpLocation.get();
    ResourceConcreteLocation* temp = mpManager->GetTempLocation().get();
    ScanLocalFiles();
    mLocalTotal = 0;
    bool result = data && temp;
    // Nothing the swap replaces or deletes stays held in memory: every name
    // of the folder and every file of the manifest leaves the object cache
    // when it may.
    if (result) {
        for (const String& name : ListNames(data))
            UnloadResourceIfPossible(String(name));
        for (const FileInfo* file : manifest.mFiles)
            UnloadResourceIfPossible(String(file->mName));
    }
    for (const auto& [name, md5] : mLocalFiles) {
        if (!result) break;
        data->SetResourceAccess(Symbol(name), 3);
        // One copy of a content is enough. If a.txt and b.txt both hash to X and the manifest
        // wants X as c.txt, a.txt goes to temp as X, b.txt is deleted since X is already there,
        // and the second loop writes c.txt from it.
        if (manifest.HasMD5(md5) && !temp->HasResource(Symbol(md5)) && data->HasResource(Symbol(name)))
            result = SyncFs::CopyResource(data, Symbol(name), temp, md5, true);
        else
            SyncFs::DeleteResource(data, name);
    }
    mLocalFiles.clear();
    for (const auto& [md5, last] : manifest.mByMD5) {
        if (!result) break;
        // The map has one entry for each content, and mpSameContent links the other files that
        // share it. The chain is collected up front so that the loop knows which copy is the final
        // one.
        std::vector<const FileInfo*> chain;
        for (const FileInfo* file = last; file; file = file->mpSameContent)
            chain.push_back(file);
        for (size_t i = 0; i < chain.size() && result; ++i) {
            const FileInfo& file = *chain[i];
            if (data->HasResource(Symbol(file.mName))) SyncFs::DeleteResource(data, file.mName);
            // The flag is set for the final name alone, because the earlier copies of the chain
            // still need the content in temp.
            const bool last = i + 1 == chain.size();
            result = SyncFs::CopyResource(temp, Symbol(md5), data, file.mName, last);
            if (result) {
                mLocalTotal += file.mSize;
                mLocalFiles[file.mName] = md5;
            }
        }
    }
    // Refresh can choose mCurrent itself when it fetches the contents of a known manifest again,
    // and then there is nothing to assign. The assignment also happens after a failed switch; the
    // out-of-sync state then makes the next Refresh treat the folder as work to do.
    if (&manifest != &mCurrent) mCurrent = manifest;
    // The next scan hashes again what the switch wrote.
    mbScanned = false;
    if (result) {
        mState = eState_InSync;
    } else {
        mState = eState_OutOfSync;
        mLastError = kSwitchError;
    }
    return result;
}

// Checks the folder by hash against mCurrent and repairs what it can without the network: files of
// unknown content are deleted and misnamed ones get a manifest name back. A file that is missing
// altogether is not fetched, so the count falls short and the result is false. Callers must expect
// the folder to change.
bool FileSystem::Verify() {
    if (!mCurrent.mbValid) {
        mState = eState_OutOfSync;
        return false;
    }
    ResourceConcreteLocation* data = mpLocation.get();
    ResourceConcreteLocation* temp = mpManager->GetTempLocation().get();
    ScanLocalFiles();
    size_t matching = 0;
    std::vector<const FileInfo*> restore;
    // A copy, because the loop erases entries of mLocalFiles while it walks the names.
    const std::map<String, String> local = mLocalFiles;
    for (const auto& [name, md5] : local) {
        const FileInfo* newest = mCurrent.FindByMD5(md5);
        if (!newest) {
            SyncFs::DeleteResource(data, name);
            mLocalFiles.erase(name);
            continue;
        }
        bool named = false;
        // The content may belong to several names, so the whole chain is searched before the file
        // counts as misnamed.
        for (const FileInfo* file = newest; file && !named; file = file->mpSameContent)
            named = file->mName == name;
        if (named) {
            ++matching;
        } else if (SyncFs::CopyResource(data, Symbol(name), temp, md5, true)) {
            mLocalFiles.erase(name);
            restore.push_back(newest);
        }
    }
    // Restoring waits until the misnamed files are out of the way. If the manifest has a = X and b
    // = Y but the folder has them swapped, the first loop parks Y and X in temp and this one
    // writes both back under the right names. Doing it in one pass would write over a file not yet
    // looked at.
    for (const FileInfo* file : restore) {
        if (SyncFs::CopyResource(temp, Symbol(file->mMD5), data, file->mName, true)) {
            ++matching;
            mLocalFiles[file->mName] = file->mMD5;
        }
    }
    mState = matching == mCurrent.mFiles.size() ? eState_InSync : eState_OutOfSync;
    return mState == eState_InSync;
}

// Empties the data folder but leaves mCurrent in place. Erase calls this just before it deletes
// the object.
void FileSystem::RemoveLocalFiles() {
    ScanLocalFiles();
    for (const auto& [name, md5] : mLocalFiles) {
        mpLocation->SetResourceAccess(Symbol(name), 3);
        SyncFs::DeleteResource(mpLocation.get(), name);
    }
    mLocalFiles.clear();
    mbScanned = false;
    mLocalTotal = 0;
    mState = eState_OutOfSync;
}

// Runs on a pool thread through RunJob, without the manager's lock. It fetches the manifest and
// the missing contents into the meta and temp folders and picks the manifest to apply. The swap
// itself is left to Apply, so until then the data folder keeps its files, apart from unreadable
// ones that the scan removes.
bool FileSystem::Refresh(Manifest** chosen, const String& progressFunction) {
    // An out-of-sync folder is work even when the server's manifest equals the current one. In
    // that case the fetched document is still chosen, so its contents are completed and switched
    // in again.
    bool work = mState != eState_InSync;
    *chosen = &mCurrent;
    mLastError.clear();
    // The folder may have changed by hand since the last scan.
    mbScanned = false;
    ResourceConcreteLocation* meta = mpManager->GetMetaLocation().get();
    if (!meta) return false;
    const String url = mpManager->GetManifestURL(mName);
    if (!mCurrent.mbValid) mCurrent.mETag.clear();
    HttpHeaderMap headers = mpManager->GetRequestHeaders(mName);
    const String updatedFile = MetaName(kUpdatedSuffix);
    // A document fetched earlier and never applied is fetched again whole.
    if (meta->HasResource(Symbol(updatedFile))) meta->DeleteResource(Symbol(updatedFile));
    mUpdated.Clear();
    HttpResponse response;
    bool found = false;
    if (HttpDownloadResource(url, mpManager->GetMetaLocation(), updatedFile, 0, headers, response) &&
        response.mStatus >= 200 && response.mStatus < 300) {
        if (mUpdated.ReadFromLocation(meta, Symbol(updatedFile))) {
            found = true;
            if (mUpdated.Differs(mCurrent) || work) {
                *chosen = &mUpdated;
                work = true;
            } else {
                mUpdated.Clear();
                meta->DeleteResource(Symbol(updatedFile));
            }
            (*chosen)->mETag = HttpGetETag(response);
        } else {
            EngineLog("SyncFs", "the manifest of %s from %s does not parse", mName.c_str(), url.c_str());
            meta->DeleteResource(Symbol(updatedFile));
        }
    } else if (meta->HasResource(Symbol(updatedFile))) {
        meta->DeleteResource(Symbol(updatedFile));
    }
    // Nothing new was served (a 304 among others), but the folder is out of
    // step with a manifest it has: that manifest's contents are fetched again.
    if (!found && work && mCurrent.mbValid) {
        found = true;
        *chosen = &mCurrent;
    }
    // False also covers the case of nothing to do: with the folder in sync and a 304 answer, found
    // and work are both false, nothing is applied, and the done function is told false with
    // mLastError empty.
    if (!work || !found) return false;
    return DownloadFiles(**chosen, progressFunction);
}

// Brings into temp, under its MD5, each content of the manifest that the folder does not hold. It
// stops at the first failure, and contents completed before that stay in temp.
bool FileSystem::DownloadFiles(const Manifest& manifest, const String& progressFunction) {
    const Ptr<ResourceConcreteLocation>& temp = mpManager->GetTempLocation();
    if (!temp) return false;
    ScanLocalFiles();
    // Keyed by content, not by name. A renamed file needs no transfer, and two manifest files with
    // the same MD5 are fetched once: the first adds its MD5 here and the second is skipped.
    Set<String> present;
    for (const auto& [name, md5] : mLocalFiles)
        present.insert(md5);
    TransferProgress progress;
    progress.mCallbackName = progressFunction;
    progress.mTotalBytes = manifest.mTotal;
    uint64_t done = 0;
    for (const FileInfo* file : manifest.mFiles) {
        if (present.find(file->mMD5) != present.end()) continue;
        // The HTTP layer fails an empty body: an empty content is made here.
        if (file->mSize == 0 && file->mMD5 == kEmptyMD5) {
            if (!temp->HasResource(Symbol(file->mMD5))) {
                Ptr<DataStream> empty = ResourceConcreteLocation::OpenResource(temp.get(), file->mMD5, 2);
                if (!empty || !empty->Commit()) {
                    mLastError = String("SyncFS: cannot write ") + file->mMD5;
                    return false;
                }
            }
            present.insert(file->mMD5);
            continue;
        }
        progress.mBytesBefore = done;
        progress.mFileSize = file->mSize;
        HttpHeaderMap headers;
        HttpResponse response;
        bool ok = HttpDownloadResource(file->mURL, temp, file->mMD5, file->mSize, headers, response,
                                       &ProgressCallback, &progress);
        // A transfer that succeeds may still deliver other bytes, so the MD5 in mBody is compared
        // with the manifest's before the content counts as present.
        if (ok && response.mBody != file->mMD5) {
            // Once more from the start: the bytes kept so far are deleted, so
            // nothing is resumed; the size bounds the transfer (a reply
            // larger than the manifest's file ends at once), where an
            // unknown one would only be bounded by the reply limit.
            temp->DeleteResource(Symbol(file->mMD5));
            HttpHeaderMap again;
            response = HttpResponse();
            ok = HttpDownloadResource(file->mURL, temp, file->mMD5, file->mSize, again, response,
                                      &ProgressCallback, &progress) &&
                 response.mBody == file->mMD5;
            // A content that failed twice must not stay under this MD5, since SwitchTo takes what
            // temp holds under a name without hashing it.
            if (!ok && temp->HasResource(Symbol(file->mMD5))) temp->DeleteResource(Symbol(file->mMD5));
        }
        if (!ok) {
            mLastError = response.mError;
            if (mLastError.empty()) mLastError = String("SyncFS: MD5 mismatch: ") + file->mName;
            EngineLog("SyncFs", "%s of %s: %s", file->mName.c_str(), mName.c_str(), mLastError.c_str());
            return false;
        }
        done += file->mSize;
        present.insert(file->mMD5);
    }
    return true;
}

// Performs the switch and then makes the stored manifest files agree with it. It is called from
// FinishJob with the manager's lock held, after the worker is done with this object.
bool FileSystem::Apply(Manifest* chosen) {
    if (!chosen) return false;
    // Worked out before SwitchTo, which overwrites mCurrent. A first manifest with no files is
    // switched in and stored like others, but the result is false, so FinishJob does not go on to
    // Verify.
    const bool emptyCase = !mCurrent.mbValid && chosen->mTotal == 0 && chosen->mFiles.empty();
    const bool switched = SwitchTo(*chosen);
    if (chosen == &mUpdated) {
        ResourceConcreteLocation* meta = mpManager->GetMetaLocation().get();
        const String current = MetaName(kCurrentSuffix);
        const String updated = MetaName(kUpdatedSuffix);
        if (switched) {
            if (meta->HasResource(Symbol(current))) meta->DeleteResource(Symbol(current));
            // The new tag, which SwitchTo copied in with the manifest, is published only once the
            // document is stored under its current name. Published earlier, it could bring a "not
            // modified" answer for a document that is not on disk.
            if (SyncFs::CopyResource(meta, Symbol(updated), meta, current, true))
                mpManager->SetETag(mName, mCurrent.mETag);
        } else if (meta->HasResource(Symbol(updated))) {
            meta->DeleteResource(Symbol(updated));
        }
        mUpdated.Clear();
    }
    return !emptyCase && switched;
}

// ---------------------------------------------------------------------------
// Manager

Manager* Manager::Get() {
    // Created once, on the first call, with the initialization guarded by the language. This
    // function does not delete it, so a running job is stopped by an explicit Shutdown, not by the
    // program's exit.
    static Manager* manager = new Manager();
    return manager;
}

Manager::~Manager() { Shutdown(); }

void Manager::SetSaveFolderOverride(const String& folder) {
    std::lock_guard<std::mutex> lock(gSaveFolderLock);
    gSaveFolderOverride = folder;
}

String Manager::GetSaveFolder() {
    {
        std::lock_guard<std::mutex> lock(gSaveFolderLock);
        if (!gSaveFolderOverride.empty()) return gSaveFolderOverride;
    }
    QVPlatform* platform = QVPlatform::Get();
    return platform ? platform->GetSaveGameFolder(String()) : String();
}

void Manager::Initialize() {
    // A repeated call starts over: any running job is ended and the old file systems are deleted
    // before the folders are opened again.
    Shutdown();
    os::ScopedLock lock(mLock);
    String save = GetSaveFolder();
    if (save.empty()) {
        EngineLog("SyncFs", "no save-game folder: synchronized file systems are off");
        return;
    }
    if (save.back() != '/') save += '/';
    const String root = save + "SyncFs/";
    mDataFolder = root + "Data/";
    mpDataLocation =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<SyncFs>/Data/"), mDataFolder, true);
    mpTempLocation =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<SyncFs>/Temp/"), root + "Temp/", true);
    mpMetaLocation =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<SyncFs>/Meta/"), root + "Meta/", true);
    // The three locations are kept all together or not at all. Shutdown relies on this when it
    // tests the data location alone to decide whether the cancel flag was registered.
    if (!mpDataLocation || !mpTempLocation || !mpMetaLocation) {
        EngineLog("SyncFs", "the folders below %s cannot be made", root.c_str());
        mpDataLocation.Clear();
        mpTempLocation.Clear();
        mpMetaLocation.Clear();
        return;
    }
    // Hands out the address of a member, so it must be withdrawn before the manager goes. Shutdown
    // does that with SetCancelFlag(nullptr).
    SetCancelFlag(&mCancel);

    const String pattern("*.json");
    for (const String& file : ListNames(mpMetaLocation.get(), &pattern)) {
        if (!EndsWith(file, kCurrentSuffix)) continue;
        // "maps.json" gives "maps" and is opened. "maps.updated.json" gives "maps.updated" and is
        // skipped below, so a name with nothing but an unapplied document is not opened here.
        const String name(file.c_str(), file.size() - strlen(kCurrentSuffix));
        if (EndsWith(name, ".updated")) continue;
        GetFileSystem(name);
    }
    if (!mFileSystems.empty()) {
        // Contents left by an interrupted refresh are kept while some manifest names them, so a
        // later switch can use them. The others are removed.
        for (const String& content : ListNames(mpTempLocation.get())) {
            bool named = false;
            for (const auto& [name, fs] : mFileSystems)
                named = named || fs->mCurrent.HasMD5(content) || fs->mUpdated.HasMD5(content);
            if (!named) mpTempLocation->DeleteResource(Symbol(content));
        }
    }
    ResourceFramer* framer = ResourceFramer::Get();
    for (const auto& [name, fs] : mFileSystems) {
        if (fs->mState != FileSystem::eState_InSync) continue;
        // Downloaded content is checked byte for byte before it is used.
        if (!fs->Verify()) {
            EngineLog("SyncFs", "%s fails its check and is not mounted", name.c_str());
            continue;
        }
        // Mounting comes after Verify because the framer is told that the descriptions in this
        // directory are verified.
        if (framer) {
            framer->AddDirectory(fs->mpDirectory, ResourceFramer::eOrigin_Download);
            framer->SetDescriptionsVerified(fs->mpDirectory.get(), true);
        }
    }
}

void Manager::Shutdown() {
    os::ScopedLock lock(mLock);
    // The flag is raised before the wait, so that a transfer in progress can end early. The worker
    // uses the file system and the locations, hence nothing is released until it has finished.
    mCancel.store(1);
    if (mbJobRunning) {
        WaitForJob();
        // The job is dropped, not finished: its manifest is not applied and its done function is
        // not called. What it downloaded stays on disk for the next Initialize to sort out.
        mJob.mpFileSystem = nullptr;
        mJob.mpChosen = nullptr;
        mJob.mDoneFunction.clear();
        mbJobRunning = false;
    }
    mRequests.clear();
    {
        std::lock_guard<std::mutex> etags(mETagLock);
        mETags.clear();
    }
    for (auto& [name, fs] : mFileSystems)
        delete fs;
    mFileSystems.clear();
    if (mpDataLocation) SetCancelFlag(nullptr);
    mpDataLocation.Clear();
    mpMetaLocation.Clear();
    mpTempLocation.Clear();
    mDataFolder.clear();
}

// The pointer belongs to mFileSystems and stays valid until Erase or Shutdown deletes the object,
// which can happen once the lock is released.
FileSystem* Manager::FindFileSystem(const String& name) {
    os::ScopedLock lock(mLock);
    auto found = mFileSystems.find(name);
    return found == mFileSystems.end() ? nullptr : found->second;
}

FileSystem* Manager::GetFileSystem(const String& name) {
    // mLock has to be re-entrant: Initialize, Update and GetSize call this while holding it, and
    // FindFileSystem below takes it once more.
    os::ScopedLock lock(mLock);
    if (FileSystem* fs = FindFileSystem(name)) return fs;
    if (!IsInitialized()) return nullptr;
    // The name becomes a folder and two file names: a plain name only.
    if (!Manifest::IsPlainName(name)) {
        EngineLog("SyncFs", "\"%s\" is not a plain file-system name", name.c_str());
        return nullptr;
    }
    Ptr<ResourceDirectory> directory = ResourceDirectory::GetOrCreate(mDataFolder + name + "/", true);
    if (!directory) return nullptr;
    Ptr<ResourceConcreteLocation> location =
        ResourceConcreteLocation_Directory::Create(Symbol(String("<SyncFs>/") + name + "/"), directory);
    if (!location) return nullptr;
    // The constructor reads the stored manifests and compares sizes, so a new entry already has a
    // state when it enters the map. The map owns it.
    auto* fs = new FileSystem(name, this, directory, location);
    mFileSystems[name] = fs;
    return fs;
}

void Manager::QueueRequest(const String& name, const String& doneFunction, const String& progressFunction) {
    // Shutdown leaves the flag raised, also across Initialize, so a new request has to lower it or
    // its transfers would run with the cancel flag set.
    mCancel.store(0);
    os::ScopedLock lock(mLock);
    mRequests.push_back(Request{name, doneFunction, progressFunction});
}

std::vector<Manager::Request> Manager::GetQueuedRequests() {
    os::ScopedLock lock(mLock);
    return mRequests;
}

bool Manager::IsJobRunning() {
    os::ScopedLock lock(mLock);
    return mbJobRunning;
}

// The worker's entry. Code reached from here must not take mLock, because Shutdown and Erase hold
// it while they wait for this job.
void Manager::RunJob(void* user) {
    auto* manager = static_cast<Manager*>(user);
    Job& job = manager->mJob;
    Manifest* chosen = nullptr;
    const bool result = job.mpFileSystem->Refresh(&chosen, job.mProgressFunction);
    job.mpChosen = chosen;
    job.mbResult = result;
    // Must be the last write. The release pairs with the acquire loads in Update and WaitForJob,
    // so whoever sees true also sees mpChosen and mbResult.
    job.mbFinished.store(true, std::memory_order_release);
}

// Polls once a millisecond and returns at once when no job runs. The caller holds mLock, so no
// other thread can start a new job meanwhile.
void Manager::WaitForJob() {
    while (mbJobRunning && !mJob.mbFinished.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The second half of a refresh, run by the thread that calls Update or Erase. Each step runs only
// if the one before succeeded, and the done function gets the outcome and then the error text.
// Clearing mbJobRunning is left to the caller.
void Manager::FinishJob(bool tellScripts) {
    FileSystem* fs = mJob.mpFileSystem;
    bool success = mJob.mbResult;
    if (success) success = fs->Apply(mJob.mpChosen);
    if (success) success = fs->Verify();
    if (tellScripts && !mJob.mDoneFunction.empty()) {
        auto* call = new LuaCallback(mJob.mDoneFunction);
        const String error = fs->GetLastError();
        call->AddArgument(&success, GetMetaClassDescription<bool>());
        call->AddArgument(&error, GetMetaClassDescription<String>());
        ScriptManager::QueueCall(call);
    }
    mJob.mDoneFunction.clear();
    mJob.mpFileSystem = nullptr;
    mJob.mpChosen = nullptr;
}

void Manager::Update() {
    os::ScopedLock lock(mLock);
    if (mbJobRunning && mJob.mbFinished.load(std::memory_order_acquire)) {
        FinishJob(true);
        mbJobRunning = false;
    }
    while (!mbJobRunning && !mRequests.empty()) {
        // Taken from the end, so the newest request goes first: A, B and C queued while idle are
        // started as C, B, A.
        const Request request = mRequests.back();
        mRequests.pop_back();
        // Cleared before the job is queued, since a quick worker may set it before QueueWorkItem
        // returns. Clearing it afterwards could wipe out that signal and leave the job running
        // forever.
        mJob.mbFinished.store(false);
        FileSystem* fs = GetFileSystem(request.mName);
        mJob.mDoneFunction = request.mDoneFunction;
        mJob.mProgressFunction = request.mProgressFunction;
        if (!fs) continue;
        mJob.mpFileSystem = fs;
        mJob.mpChosen = nullptr;
        mJob.mbResult = false;
        ThreadPool* pool = ThreadPool::Get(0);
        if (pool && pool->QueueWorkItem(&RunJob, this)) {
            mbJobRunning = true;
            break;
        }
        // No worker takes it: the request fails at once rather than never.
        EngineLog("SyncFs", "no worker for the refresh of %s", request.mName.c_str());
        fs->mLastError = "SyncFS: no worker";
        // mbResult is still false here, so nothing is applied or verified and the script is just
        // told of the error. The loop then goes on to the next request.
        FinishJob(true);
    }
}

void Manager::DeleteTempContentsOf(const FileSystem& fs) {
    for (const String& content : ListNames(mpTempLocation.get()))
        if (fs.mCurrent.HasMD5(content) || fs.mUpdated.HasMD5(content))
            mpTempLocation->DeleteResource(Symbol(content));
}

// Counts the data folder plus the contents in temp that its manifests name: 500 bytes in the
// folder and 120 in temp give 620. A name not open yet is opened by the call.
uint64_t Manager::GetSize(const String& name) {
    os::ScopedLock lock(mLock);
    FileSystem* fs = GetFileSystem(name);
    if (!fs) return 0;
    // The worker owns that file system's manifests while it refreshes it.
    if (mbJobRunning && mJob.mpFileSystem == fs) return fs->mLocalTotal;
    uint64_t total = fs->mLocalTotal;
    for (const String& content : ListNames(mpTempLocation.get())) {
        if (fs->mCurrent.HasMD5(content) || fs->mUpdated.HasMD5(content))
            total += ResourceSize(mpTempLocation.get(), content);
    }
    return total;
}

void Manager::Erase(const String& name) {
    os::ScopedLock lock(mLock);
    if (!IsInitialized()) return;
    if (FileSystem* fs = FindFileSystem(name)) {
        if (mbJobRunning && mJob.mpFileSystem == fs) {
            // Its refresh is cancelled and finished before the files go.
            const uint8_t cancel = mCancel.exchange(1);
            WaitForJob();
            // If the worker had already succeeded, this still applies its manifest. The files it
            // puts in place are then removed below with the rest.
            FinishJob(true);
            mbJobRunning = false;
            // The former value is put back so that requests for other names, still in the queue,
            // are not cancelled along with this one.
            mCancel.store(cancel);
        }
        // Has to run while the object exists: its two manifests tell which contents in the shared
        // temp folder are concerned.
        DeleteTempContentsOf(*fs);
        fs->RemoveLocalFiles();
        delete fs;
        mFileSystems.erase(name);
    }
    {
        // A stale tag would turn the next fetch into "not modified".
        std::lock_guard<std::mutex> etags(mETagLock);
        mETags.erase(name);
    }
    // Done even when no such file system is open. A remaining ".json" file would make the next
    // Initialize open the name again.
    for (const char* suffix : {kUpdatedSuffix, kCurrentSuffix}) {
        const Symbol file(name + suffix);
        if (mpMetaLocation->HasResource(file)) mpMetaLocation->DeleteResource(file);
    }
}

// With skipVerify the recorded state is the answer. Without it the folder is hashed anew, which
// costs time and may delete or rename files, as Verify does. A file system under refresh counts as
// not in sync.
bool Manager::IsInSync(const String& name, bool skipVerify) {
    os::ScopedLock lock(mLock);
    FileSystem* fs = FindFileSystem(name);
    if (!fs) return false;
    if (mbJobRunning && mJob.mpFileSystem == fs) return false;
    if (!skipVerify) {
        fs->mbScanned = false;
        fs->Verify();
    }
    return fs->mState == FileSystem::eState_InSync;
}

bool Manager::AreAllInSync(bool skipVerify) {
    os::ScopedLock lock(mLock);
    for (const auto& [name, fs] : mFileSystems) {
        // The worker is using this object's file list and manifests, so it is passed over and not
        // verified.
        if (mbJobRunning && mJob.mpFileSystem == fs) continue;
        if (fs->mState != FileSystem::eState_InSync || skipVerify) continue;
        fs->mbScanned = false;
        if (!fs->Verify()) return false;
    }
    return true;
}

String Manager::GetManifestURL(const String& name) const {
    return NetworkAPI::GetServicesBaseURL() + "/1/syncfs/" + name + ".json";
}

HttpHeaderMap Manager::GetRequestHeaders(const String& name) {
    HttpHeaderMap headers;
    const String etag = GetETag(name);
    // Tags are held without quotes and the header's syntax needs them: a tag abc is sent as "abc".
    // With no tag the header is left out, and the server answers with the whole document.
    if (!etag.empty()) headers[String("If-None-Match")] = String("\"") + etag + "\"";
    return headers;
}

String Manager::GetETag(const String& name) {
    // A mutex of its own, because the worker comes here while another thread may hold mLock and be
    // waiting for it. Where both are held, mLock is taken first.
    std::lock_guard<std::mutex> lock(mETagLock);
    auto found = mETags.find(name);
    return found == mETags.end() ? String() : found->second;
}

void Manager::SetETag(const String& name, const String& etag) {
    std::lock_guard<std::mutex> lock(mETagLock);
    // An empty tag removes the entry, so the map does not collect names that have nothing to send.
    if (etag.empty())
        mETags.erase(name);
    else
        mETags[name] = etag;
}

}  // namespace SyncFs
