// NetworkCloudSync: the cloud manager's locations, their mounting and
// deferred local changes, and the Sync, Resync and Commit sessions.
#include <rapidjson/document.h>

#include <atomic>
#include <cstdio>
#include <vector>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/handles/mtqueuedaction.h"
#include "gameengine/online/cloud/networkcloudsync.h"
#include "gameengine/online/http/httprequest.h"
#include "gameengine/online/services/networkapi.h"
#include "gameengine/online/http/networkdocumentlist.h"
#include "gameengine/online/cloud/resourcedirectorycloudsync.h"
#include "gameengine/resource/archives/resourcelocationqvarchive.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "gameengine/script/framer/resourceframer.h"

namespace {

constexpr const char* kUser = "<User>/";
constexpr const char* kLog = "CloudSync";

// Raised at every shutdown: an answer or re-send of an earlier manager is
// dropped.
std::atomic<uint32_t> gGeneration{1};

// Read once for each re-send, when EvaluateSessionResponse sets the timer, so a new value does not
// move a timer that already runs.
std::atomic<float> gResendDelay{NetworkCloudSync::kResendDelaySeconds};

// ResourcePatchSet reaches the deferred work through this table. Initialize installs it once a
// manager exists and Shutdown takes it out again. Each of the three functions tests spManager
// itself, so a call without a manager does nothing.
const ResourceSetCloudSync kSetHooks{&NetworkCloudSync::MarkDeferredResourceSets,
                                     &NetworkCloudSync::CloseDeferredArchives,
                                     &NetworkCloudSync::ApplyDeferredLocations};

using FileInfo = NetworkCloudSyncFileManager::CloudFileInfo;

// An empty name, or one holding any of these six characters, is refused before a request is built:
// "save1" passes, "save*" and "a/b" do not.
bool IsSendableName(const String& name) {
    return !name.empty() && name.find_first_of("!*/<>?") == String::npos;
}

// Looks at mAction, not at mSyncAction, and stops at the first hit. A location without files has
// no action at all.
bool HasAction(const CloudLocation& location, int32_t action) {
    for (const auto& [name, file] : location.mFiles)
        if (file.mAction == action) return true;
    return false;
}

// Gives 0 for text that is not JSON, is not an object, or has no integer "code". {"code":1830}
// gives 1830, while {"code":"1830"} gives 0. No caller tests for 0, so an unreadable answer simply
// gets no special handling.
int32_t CodeOf(const String& text) {
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    if (doc.HasParseError() || !doc.IsObject()) return 0;
    auto it = doc.FindMember("code");
    return it != doc.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : 0;
}

// Null for a null location and also for a location that is not backed by a directory, so callers
// need just one test.
Ptr<ResourceDirectory> DirectoryOf(const Ptr<ResourceConcreteLocation>& location) {
    auto* directory = dynamic_cast<ResourceConcreteLocation_Directory*>(location.get());
    return directory ? directory->GetDirectory() : Ptr<ResourceDirectory>();
}

// A location replaced by a new one of its name also leaves its view
// without the cached location.
void DisableView(CloudLocation& location, bool replaced = false) {
    // The pointer is counted, so the view can outlive the release below. It is disabled first so
    // that another holder is not left with an active view of this location.
    if (auto* view = dynamic_cast<ResourceDirectory_CloudSync*>(location.mpDirectory.get())) {
        view->Disable();
        if (replaced) view->ClearCloudLocation();
    }
    location.mpDirectory.Clear();
}

// Brings a path to the form used for comparing: "C:\Save\Net/" becomes "c:/save/net/". Letters
// outside ASCII keep their case.
String FolderKey(const String& path) {
    String key = path;
    for (char& c : key)
        c = c == '\\' ? '/' : ToLowerAscii(c);
    return key;
}

// A session answer handed from the pool thread to the main thread.
class SessionAnswerAction final : public MTQueuedAction {
public:
    // A null test alone is not enough, because a new manager may have been made after a shutdown.
    // The generation taken when the request was sent tells the two apart.
    int32_t Execute() override {
        NetworkCloudSync* manager = NetworkCloudSync::Get();
        if (!manager || mGeneration != gGeneration.load()) {
            EngineLog(kLog, "an answer for %s came after shutdown and is dropped", mName.c_str());
            return 0;
        }
        // The location is passed by name and looked up again on the main thread, since it can be
        // erased while the answer is on its way.
        manager->EvaluateSessionResponse(mName, mbAutoContinue, mError, mStatus, mItemKey, mBody);
        return 0;
    }
    String mName;
    bool mbAutoContinue = false;
    uint32_t mGeneration = 0;
    String mError;
    int32_t mStatus = -1;
    String mItemKey;
    String mBody;
};

// The request's user data.
struct SessionRecord {
    // SendSessionRequest allocates the record. OnSessionResponse deletes it, or SendSessionRequest
    // does when the request cannot be queued, so each record has one owner at a time.
    String mName;
    bool mbAutoContinue = false;
    uint32_t mGeneration = 0;
};

// A Commit sent again once a second has passed, without holding up any
// thread: it waits on the conditional queue.
class ResendJob final : public MTQueuedAction {
public:
    // Everything is looked up again when the timer fires, because in that second the manager can
    // be gone and the location erased or cancelled.
    int32_t Execute() override {
        NetworkCloudSync* manager = NetworkCloudSync::Get();
        if (!manager || mGeneration != gGeneration.load()) return 0;
        CloudLocation* location = manager->FindLocationRecord(mName);
        // Sends the stored mRequestBody as it is, without building it anew.
        // EvaluateSessionResponse keeps that body when it plans a re-send. The send raises
        // mCommitAttempts again, which is what ends the series.
        if (location && !location->mbCancelled) manager->SendSessionRequest(*location, true);
        return 0;
    }
    String mName;
    uint32_t mGeneration = 0;
};

// The parked completion of a location whose only work was local deletes.
class DeliverCompletionJob final : public MTQueuedAction {
public:
    int32_t Execute() override {
        NetworkCloudSync* manager = NetworkCloudSync::Get();
        if (!manager || mGeneration != gGeneration.load()) return 0;
        CloudLocation* location = manager->FindLocationRecord(mName);
        // The fixed flags say: no service code, not cancelled, changed, no conflicts, no error.
        // The tag is read from the record at delivery, not when the job was queued.
        if (location && !location->mbCancelled && mpCallbacks)
            mpCallbacks.CallCompletion(mName, location->mbTagFlag, false, false, true, false, false, String());
        return 0;
    }
    String mName;
    uint32_t mGeneration = 0;
    CloudSyncCallbacks mpCallbacks;
};

// The flag is a plain bool in the record, reached through atomic_ref so that a transfer's progress
// call can read it while CancelLocation sets it. The const_cast is there because atomic_ref needs
// a non-const object; the load does not change it.
bool LoadFlag(const bool& flag) { return std::atomic_ref<bool>(const_cast<bool&>(flag)).load(); }
void StoreFlag(bool& flag, bool value) { std::atomic_ref<bool>(flag).store(value); }

}  // namespace

NetworkCloudSync* NetworkCloudSync::spManager = nullptr;

// ---- life -------------------------------------------------------------------------

void NetworkCloudSync::Initialize() {
    // A second call keeps the manager and its locations and only runs LoadLocations again, which
    // replaces the records that have a manifest.
    if (!spManager) {
        spManager = new NetworkCloudSync();
        ResourcePatchSet::SetCloudSync(&kSetHooks);
    }
    spManager->LoadLocations();
}

void NetworkCloudSync::Shutdown() {
    if (!spManager) return;
    // Raised before anything is torn down, so answers, re-sends and parked completions still
    // queued carry an old generation and drop out when they run.
    gGeneration.fetch_add(1);
    // Same three steps as the hooks, in the order that matters: the sets over a deferred folder
    // are marked and its archives released before ApplyDeferred changes the files in it.
    MarkDeferredResourceSets();
    CloseDeferredArchives();
    spManager->ApplyDeferred(nullptr);
    // The file manager goes before the locations, because its queued transfers hold raw pointers
    // to CloudLocation records and their file entries.
    NetworkCloudSyncFileManager::Destroy();
    delete spManager;
    spManager = nullptr;
    ResourcePatchSet::SetCloudSync(nullptr);
}

void NetworkCloudSync::SetResendDelay(float seconds) {
    // Zero, a negative number and NaN all fail the comparison and bring back the default delay.
    gResendDelay.store(seconds > 0.0f ? seconds : kResendDelaySeconds);
}

float NetworkCloudSync::GetResendDelay() { return gResendDelay.load(); }

NetworkCloudSync::~NetworkCloudSync() {
    // The views were created from these records, so they are disabled while the records still
    // exist. The directories under the views are released last.
    for (auto& [name, location] : mLocations)
        DisableView(location);
    mLocations.clear();
    mParked.clear();
    mpUserDirectory.Clear();
    mpCloudDirectory.Clear();
}

// Unlike mLocations[name], this adds no record for an unknown name. The pointer leads into the map
// and ends with EraseLocation, so work that runs later should keep the name instead.
CloudLocation* NetworkCloudSync::FindLocationRecord(const String& name) {
    auto it = mLocations.find(name);
    return it == mLocations.end() ? nullptr : &it->second;
}

// Finds the user and cloud directories, makes the file manager, then rebuilds one location for
// each manifest in the user directory. The order is fixed: each step uses what the one before it
// has registered.
void NetworkCloudSync::LoadLocations() {
    Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol(kUser));
    Ptr<ResourceDirectory> userDirectory = DirectoryOf(user);
    QVPlatform* platform = QVPlatform::Get();
    String saveFolder = platform ? platform->GetCloudDataFolder(GameEngine::GetStorageName()) : String();
    if (!saveFolder.empty()) {
        // "D:/Save" and "D:/Save/" both give "D:/Save/Net/".
        if (saveFolder.back() != '/' && saveFolder.back() != '\\') saveFolder += "/";
        mCloudFolderPath = saveFolder + "Net/";
        Ptr<ResourceDirectory> cloud = ResourceDirectory::GetOrCreate(mCloudFolderPath, true);
        if (cloud) {
            mpCloudDirectory = cloud;
            ResourceConcreteLocation_Directory::Create(Symbol(kCloudSpace), cloud);
        }
    } else if (platform) {
        // Without a save folder the content lies in the platform's own cloud
        // directory, when it keeps one apart from the user data.
        Ptr<ResourceDirectory> cloud = platform->GetCloudDataDirectory();
        // Compared by object and then by path, since two directory objects can stand for one
        // folder. A cloud directory equal to the user directory is not registered as a cloud space
        // of its own.
        if (cloud && cloud.get() != userDirectory.get() &&
            (!userDirectory || cloud->GetPath() != userDirectory->GetPath())) {
            mpCloudDirectory = cloud;
            ResourceConcreteLocation_Directory::Create(Symbol(kCloudSpace), cloud);
        }
    }
    // Create binds the transfer location at this moment, so the cloud space has to be registered
    // above. It also has to come before the loop below, where CreateDirectory asks for that
    // location.
    NetworkCloudSyncFileManager::Create();
    // Without a user directory there is nowhere to read manifests from. The file manager exists by
    // now all the same.
    if (!userDirectory) return;
    mpUserDirectory = userDirectory;
    // With no cloud directory of its own, downloaded content is viewed through the user directory,
    // which matches the file manager's fallback to "<User>/".
    if (!mpCloudDirectory) mpCloudDirectory = userDirectory;

    Set<String> manifests;
    const String pattern("*.mft");
    user->GetResourceNames(manifests, &pattern);
    for (const String& file : manifests) {
        // Cuts the four characters of ".mft": "dlc1.mft" gives the location "dlc1".
        CloudLocation fresh(String(file, 0, file.size() - 4));
        // The manifest is loaded and its changes applied under the Commit kind, the same state in
        // which EvaluateSessionResponse applies them after a Commit. The kind goes back to None
        // once this is done.
        fresh.mSessionKind = eCloudSession_Commit;
        // A manifest that does not load is skipped before the map is touched, so a record already
        // there under that name stays as it was.
        if (!LoadManifest(fresh)) continue;
        AcceptServerHashes(fresh);
        auto existing = mLocations.find(fresh.mName);
        // The old record is about to be overwritten, so its view is disabled and made to forget
        // the cached location first.
        if (existing != mLocations.end()) DisableView(existing->second, true);
        CloudLocation& location = mLocations[fresh.mName];
        location = std::move(fresh);
        // Done after the move into the map, because the view is created from the record itself.
        // Made from the local variable, it would refer to an object that ends with this loop pass.
        CreateDirectory(location);
        location.ApplyLocalChanges();
        // A location whose changes are put off stays unmounted here; ApplyDeferred applies the
        // changes and mounts it later.
        if (!location.mbApplyDeferred) Mount(location);
        location.mSessionKind = eCloudSession_None;
    }
}

// Picks the view by type: content lies over the cloud directory, user data over the user
// directory. Types without a case here get no view, and Mount then returns false for them.
void NetworkCloudSync::CreateDirectory(CloudLocation& location) {
    switch (location.mType) {
        case eCloudType_ContentPatch:
        case eCloudType_ContentDLC:
            if (Ptr<ResourceConcreteLocation> transfer = NetworkCloudSyncFileManager::GetTransferLocation())
                location.mResourceLocation = transfer->GetName();
            if (mpCloudDirectory)
                location.mpDirectory = ResourceDirectory_CloudSync::Create(mpCloudDirectory, location);
            break;
        case eCloudType_UserDataSync:
        case eCloudType_UserDataStore:
        case eCloudType_FetchPreviousSeasonSave:
            location.mResourceLocation = Symbol(kUser);
            if (mpUserDirectory)
                location.mpDirectory = ResourceDirectory_CloudSync::Create(mpUserDirectory, location);
            break;
        default:
            break;
    }
}

// Answers whether the local files equal the service's copies. Mount and the end of a Commit pass
// the result on as the "verified" state of the descriptions. A refresh that fails counts as no
// match.
bool NetworkCloudSync::MatchesServerHashes(CloudLocation& location) {
    if (!RefreshLocationFiles(location, false)) return false;
    for (const auto& [name, file] : location.mFiles) {
        // Files that are deleted or about to be, and files with an empty hash, take no part. Among
        // the others a single difference decides.
        if (file.mAction == eCloudAction_Delete || file.mAction == eCloudAction_Deleted ||
            file.mSyncAction == eCloudAction_Delete || file.mHash.empty())
            continue;
        if (file.mHash != file.mServerHash) return false;
    }
    return true;
}

// True means newly mounted. False covers two cases, a location without a view and one that already
// had the mounted flag, so a caller cannot read it as a plain failure.
bool NetworkCloudSync::Mount(CloudLocation& location) {
    if (!location.mpDirectory) return false;
    // Downloaded content: its descriptions run only once every file is the
    // service's copy, and then only as text.
    if (ResourceFramer* framer = ResourceFramer::Get()) {
        // The directory is added first and its verified state set right after, since the state is
        // kept for a directory the framer knows. Without a framer the location still counts as
        // mounted.
        framer->AddDirectory(location.mpDirectory, ResourceFramer::eOrigin_Download);
        framer->SetDescriptionsVerified(location.mpDirectory.get(), MatchesServerHashes(location));
    }
    location.mbMountedNow = true;
    const bool was = (location.mFlags & CloudLocation::kFlag_Mounted) != 0;
    location.mFlags |= CloudLocation::kFlag_Mounted;
    return !was;
}

bool NetworkCloudSync::ConfigureLocation(const String& name, int32_t type, const Set<String>& patterns,
                                         const String& game) {
    // Creates an empty record for a new name. The record stays in the map even when a later step
    // returns false.
    CloudLocation& location = mLocations[name];
    // Turns "mounted just now" into the lasting flag. With mbMountedNow cleared, MountAllLocations
    // no longer skips this location and mounts the new view made below.
    if (location.mbMountedNow) {
        location.mFlags |= CloudLocation::kFlag_Mounted;
        location.mbMountedNow = false;
    }
    // Type, name and game are settled by the first call. A later call with another type keeps the
    // first one, which is why the switch reads location.mType and not the argument.
    if (location.mType == eCloudType_None) {
        location.mType = type;
        location.mName = name;
        location.mbReservedName = CloudLocation::IsReservedName(name);
        location.mGame = game;
    }
    switch (location.mType) {
        case eCloudType_ContentPatch:
        case eCloudType_ContentDLC: {
            Ptr<ResourceConcreteLocation> transfer = NetworkCloudSyncFileManager::GetTransferLocation();
            // Tested before the old view is disabled, so a failed call leaves the present view
            // working.
            if (!transfer || !mpCloudDirectory) return false;
            DisableView(location);
            location.mResourceLocation = transfer->GetName();
            location.mpDirectory = ResourceDirectory_CloudSync::Create(mpCloudDirectory, location);
            break;
        }
        case eCloudType_UserDataSync:
        case eCloudType_UserDataStore:
        case eCloudType_ToolSync:
        case eCloudType_FetchPreviousSeasonSave: {
            const Symbol where(location.mType == eCloudType_ToolSync ? "<Tool>/" : kUser);
            Ptr<ResourceConcreteLocation> resources = ResourceConcreteLocation::Find(where);
            if (!resources) return false;
            DisableView(location);
            location.mResourceLocation = where;
            if (mpUserDirectory)
                location.mpDirectory = ResourceDirectory_CloudSync::Create(mpUserDirectory, location);
            Set<String> names;
            // No patterns means every resource of the location. With several patterns the names
            // gather in a set, so a file that matches "*.sav" and "a*" is entered once.
            if (patterns.empty()) {
                resources->GetResourceNames(names, nullptr);
            } else {
                for (const String& pattern : patterns)
                    resources->GetResourceNames(names, &pattern);
            }
            for (const String& file : names) {
                // Known files keep their hashes and state; only new entries get a name. Files
                // entered earlier that match no pattern now stay in the list.
                FileInfo& info = location.mFiles[file];
                if (info.mName.empty()) info.mName = file;
                // "unknown" is the value a fresh entry starts with. It becomes empty, which
                // AcceptServerHashes also uses for a file with no synced copy.
                if (info.mPrevHash == "unknown") info.mPrevHash = String();
            }
            break;
        }
        default:
            // Other types have no view or files to set up; they return here with the counters
            // below untouched.
            return true;
    }
    location.mErrors = 0;
    location.mConflicts = 0;
    location.mPendingTransfers = 0;
    location.mExpectedBytes = 0;
    // Stored atomically because OnFileTransferProgress adds to this counter through atomic_ref
    // while files move.
    std::atomic_ref<uint64_t>(location.mTransferredBytes).store(0);
    return true;
}

// An unknown name counts as erased and gives true. The record is removed last, as everything
// before that works on it through a reference.
bool NetworkCloudSync::EraseLocation(const String& name) {
    auto it = mLocations.find(name);
    if (it == mLocations.end()) return true;
    CloudLocation& location = it->second;
    Ptr<ResourceConcreteLocation> resources = ResourceConcreteLocation::Find(location.mResourceLocation);
    // Only add-on content takes its files along. For a patch or user data the files stay on disk
    // and just the record and the manifest go.
    if (location.mType == eCloudType_ContentDLC && resources)
        for (const auto& [file, info] : location.mFiles)
            if (resources->HasResource(Symbol(file)))
                NetworkCloudSyncFileManager::DeleteResource(resources.get(), file);
    if (Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol(kUser))) {
        const Symbol manifest(name + ".mft");
        // LoadLocations makes a location for each manifest it finds, so one left behind would
        // bring the erased location back at the next start.
        if (user->HasResource(manifest)) user->DeleteResource(manifest);
    }
    DisableView(location);
    // A completion still parked for this name is dropped here without being called.
    mParked.erase(name);
    mLocations.erase(it);
    return true;
}

// False also for a location that was mounted before, as Mount reports only new mounts.
bool NetworkCloudSync::MountLocation(const String& name) {
    CloudLocation* location = FindLocationRecord(name);
    return location && Mount(*location);
}

bool NetworkCloudSync::MountAllLocations() {
    bool all = true;
    for (auto& [name, location] : mLocations) {
        // Skips locations mounted just now and those whose last transfer failed, so neither of
        // them turns the result to false.
        if (location.mbMountedNow || (location.mFlags & CloudLocation::kFlag_TransferFailed)) continue;
        if (!Mount(location)) all = false;
    }
    return all;
}

// Adds up the files' local sizes: 100 and 250 bytes give 350. An unknown name and a failed refresh
// also give 0, so 0 does not prove that the location is empty.
uint64_t NetworkCloudSync::GetLocalSize(const String& name) {
    CloudLocation* location = FindLocationRecord(name);
    if (!location || !RefreshLocationFiles(*location, true)) return 0;
    uint64_t total = 0;
    for (const auto& [file, info] : location->mFiles)
        total += info.mSize;
    return total;
}

String NetworkCloudSync::GetPatchPath() const {
    Ptr<ResourceConcreteLocation> transfer = NetworkCloudSyncFileManager::GetTransferLocation();
    if (!transfer) return String();
    // The path has to follow the place where the file manager stores downloads, so the transfer
    // location's name decides, not whether a cloud directory exists.
    if (transfer->GetName() == Symbol(kCloudSpace)) return mCloudFolderPath;
    return mpUserDirectory ? mpUserDirectory->GetPath() : String();
}

// ---- deferred local changes ----------------------------------------------------

void NetworkCloudSync::MarkDeferredResourceSets() {
    // A static hook for ResourcePatchSet, so it can be called while no manager exists.
    if (!spManager) return;
    Map<Symbol, Ptr<ResourcePatchSet>> sets;
    ResourcePatchSet::GetAll(sets);
    for (auto& [name, location] : spManager->mLocations) {
        if (!location.mbApplyDeferred || !location.mpDirectory) continue;
        // The sets are matched by their description, which has to equal the folder's path in lower
        // case with forward slashes. The marking is the first of the three deferred steps.
        const String key = FolderKey(location.mpDirectory->GetPath());
        for (auto& [setName, set] : sets)
            if (set && set->GetDescription() == key) set->MarkForDestroy();
    }
}

// Second deferred step: lets go of the archives opened from a deferred location's folder, so that
// they are not held open while ApplyDeferred changes the files.
void NetworkCloudSync::CloseDeferredArchives() {
    if (!spManager) return;
    for (auto& [name, location] : spManager->mLocations)
        if (location.mbApplyDeferred && location.mpDirectory)
            ResourceLocation_QVArchive::ReleaseArchivesIn(location.mpDirectory->GetAddress());
}

// True when at least one location became mounted, so the caller knows that new content is in
// place.
bool NetworkCloudSync::ApplyDeferredLocations() {
    bool mounted = false;
    if (spManager) spManager->ApplyDeferred(&mounted);
    return mounted;
}

// Applies the postponed changes and mounts the result. mountedAny may be null; it is set to true
// but not to false, so the caller has to start it at false.
void NetworkCloudSync::ApplyDeferred(bool* mountedAny) {
    for (auto& [name, location] : mLocations) {
        // A location without a view keeps its deferred mark and waits for a later pass.
        if (!location.mbApplyDeferred || !location.mpDirectory) continue;
        location.mbApplyDeferred = false;
        location.mbMountedNow = false;
        // Without clearing the flag, Mount would see the location as mounted before and return
        // false, and *mountedAny would miss it.
        location.mFlags &= ~CloudLocation::kFlag_Mounted;
        location.ApplyLocalChanges();
        const bool mounted = Mount(location);
        if (mountedAny && mounted) *mountedAny = true;
    }
}

// Moves the base for the next comparison. A file with no action takes the server hash: previous
// "a1" and server "b2" gives "b2". A deleted file gets an empty one. Files with another action
// keep their old base, as they are not settled yet.
void NetworkCloudSync::AcceptServerHashes(CloudLocation& location) {
    for (auto& [name, file] : location.mFiles) {
        if (file.mAction == eCloudAction_NoAction)
            file.mPrevHash = file.mServerHash;
        else if (file.mAction == eCloudAction_Delete || file.mAction == eCloudAction_Deleted)
            file.mPrevHash = String();
    }
}

// ---- sessions -------------------------------------------------------------------

void NetworkCloudSync::Report(CloudLocation& location, bool error, bool conflicts, const String& text,
                              bool withBytes) {
    // Session answers pass false and report 0 of 0 bytes; the end of a file transfer passes true
    // and reports the real counts.
    const uint64_t moved = withBytes ? std::atomic_ref<uint64_t>(location.mTransferredBytes).load() : 0;
    const uint64_t expected = withBytes ? location.mExpectedBytes : 0;
    // A copy of its own, since a completion may start the next session on this location and so
    // replace location.mpCallbacks during the call.
    CloudSyncCallbacks callbacks = location.mpCallbacks;
    if (error) EngineLog(kLog, "%s: %s", location.mName.c_str(), text.empty() ? "error" : text.c_str());
    if (!callbacks || !callbacks->mpCompletion) {
        // A re-sent Commit: its completion was used by the first answer.
        EngineLog(kLog, "%s: session ended (%s)", location.mName.c_str(), error ? "error" : "done");
        callbacks.CallStep(location.mName, true, moved, expected);
        return;
    }
    // The last step call, marked as final by its true, comes before the completion, so a progress
    // display can close before the result arrives.
    callbacks.CallStep(location.mName, true, moved, expected);
    callbacks.CallCompletion(location.mName, location.mbTagFlag, location.mbServiceCodeFlag, false,
                             location.UpdateHasChanges(), conflicts, error, text);
}

// Starts afresh: clears the cancel mark, old errors, the Commit count and each file's action, then
// opens a Sync session. Refused for an unknown location and while ProcessLocation's transfers are
// under way.
bool NetworkCloudSync::StartSync(const String& name, bool tag, bool autoContinue,
                                 const CloudSyncCallbacks& callbacks) {
    CloudLocation* location = FindLocationRecord(name);
    if (!location || (location->mFlags & CloudLocation::kFlag_InFlight)) return false;
    StoreFlag(location->mbCancelled, false);
    location->mbServiceCodeFlag = false;
    location->mbChangedLocally = false;
    // With the tag set, StartSession refuses every kind but Sync until a first request has been
    // built.
    location->mbFirstBuildGuard = tag;
    location->mbTagFlag = tag;
    location->mCommitAttempts = 0;
    location->mFlags &= ~(CloudLocation::kFlag_Error | CloudLocation::kFlag_TransferFailed);
    location->mErrorText.clear();
    for (auto& [file, info] : location->mFiles) {
        info.mAction = eCloudAction_NoAction;
        info.mSyncAction = eCloudAction_NoAction;
    }
    return StartSession(name, eCloudSession_Sync, autoContinue, callbacks);
}

// Resets nothing, unlike StartSync: the file actions, the error flags and the Commit count of the
// last session carry over into this one.
bool NetworkCloudSync::StartCommit(const String& name, bool autoContinue,
                                   const CloudSyncCallbacks& callbacks) {
    return StartSession(name, eCloudSession_Commit, autoContinue, callbacks);
}

// Refreshes the files, fits their hashes to the kind, builds the request body and sends it. On
// false the completion has not been called, so the caller has to deal with the failure itself.
bool NetworkCloudSync::StartSession(const String& name, int32_t kind, bool autoContinue,
                                    const CloudSyncCallbacks& callbacks) {
    CloudLocation* location = FindLocationRecord(name);
    if (!location || (location->mFlags & CloudLocation::kFlag_InFlight)) return false;
    location->mSessionKind = kind;
    location->mpCallbacks = callbacks;
    if (!RefreshLocationFiles(*location, false)) return false;
    if (kind == eCloudSession_Commit) {
        for (auto& [file, info] : location->mFiles) {
            // Goes back to the base saved when the Sync was sent, so both requests of one round
            // name the same previous state.
            info.mPrevHash = info.mSavedPrevHash;
            // The Commit states the result of the round: a file to be deleted has no hash, and one
            // left alone or downloaded has the server's. An upload keeps its local hash. For
            // example, local "a1" and server "b2" with a download is sent as "b2".
            if (info.mAction == eCloudAction_Delete)
                info.mHash = String();
            else if (info.mAction == eCloudAction_NoAction || info.mAction == eCloudAction_Download)
                info.mHash = info.mServerHash;
        }
    }
    location->mRequestBody.clear();
    if (kind == eCloudSession_None || location->mType == eCloudType_None) return false;
    if (location->mbFirstBuildGuard && kind != eCloudSession_Sync) return false;
    // One file with an undetermined state stops the whole request, except a file that is to be
    // deleted on the server and so needs no local copy.
    for (const auto& [file, info] : location->mFiles)
        if (info.mState == NetworkCloudSyncFileManager::eState_None &&
            info.mAction != eCloudAction_DeleteOnServer)
            return false;
    location->BuildSessionRequest(kind);
    // Lifted only after a request was built, so a start refused above leaves the guard in place.
    location->mbFirstBuildGuard = false;
    return SendSessionRequest(*location, autoContinue);
}

// An empty error sends the request with the autoContinue kept in the record; any other text ends
// the session as an error.
void NetworkCloudSync::OnAccountReady(CloudLocation& location, const String& error) {
    if (error.empty())
        SendSessionRequest(location, location.mbAutoContinue);
    else
        Report(location, true, false, error, false);
}

// Sends the body that StartSession stored; ResendJob comes in here directly to send the same body
// again.
bool NetworkCloudSync::SendSessionRequest(CloudLocation& location, bool autoContinue) {
    if (!IsSendableName(location.mName)) return false;
    if (!NetworkAPI::HasToken()) {
        // No account can be waited for here: the account answers at once.
        location.mbAutoContinue = autoContinue;
        // The completion gets "No Network" inside this call, and the call then returns true: the
        // session was answered, so the caller must not report it a second time.
        OnAccountReady(location, String("No Network"));
        return true;
    }
    NetworkDocumentList documents;
    if (!documents.AddTextDocument(location.GetRequestName(), location.mRequestBody)) return false;
    documents.Close();
    if (location.mSessionKind == eCloudSession_Sync) {
        // Keeps each file's base as it was for this Sync. StartSession puts it back when it
        // prepares the Commit.
        for (auto& [file, info] : location.mFiles)
            info.mSavedPrevHash = info.mPrevHash;
    } else if (location.mSessionKind == eCloudSession_Commit) {
        // Counts every Commit sent, re-sends included. The first one makes it 1, and
        // EvaluateSessionResponse stops re-sending once it reaches kMaxCommitRequests.
        ++location.mCommitAttempts;
    }
    HttpHeaderMap headers;
    NetworkAPI::AddRequestHeaders(headers);
    auto* record = new SessionRecord{location.mName, autoContinue, gGeneration.load()};
    HttpRequest* request =
        HttpRequest::Setup(NetworkAPI::GetServiceURL(eNetworkService_CloudSync), String(), &OnSessionResponse,
                           record, eHttpMethod_Post, documents.GetBody(), kSessionTimeoutSeconds, &headers);
    // A request that was not queued gets no answer, so the record has to be freed here.
    if (!HttpRequest::Queue(request)) {
        delete record;
        EngineLog(kLog, "%s: the session request could not be queued", location.mName.c_str());
        return false;
    }
    return true;
}

// Copies what is needed out of the request and queues it for the main thread. It touches no
// manager state, so no location is read or changed from the answering thread.
void NetworkCloudSync::OnSessionResponse(HttpRequest* request, void* user) {
    auto* record = static_cast<SessionRecord*>(user);
    Ptr<SessionAnswerAction> action(new SessionAnswerAction());
    action->mName = record->mName;
    action->mbAutoContinue = record->mbAutoContinue;
    action->mGeneration = record->mGeneration;
    delete record;
    action->mError = request->mResponse.mError;
    action->mStatus = request->mResponse.mStatus;
    action->mItemKey = NetworkAPI::GetItemKey(request->mResponse.mHeaders);
    action->mBody = request->mResponse.mBody;
    MTQueuedActionQueue::GetMainQueue().Enqueue(Ptr<MTQueuedAction>(action.get()));
}

// Main-thread half of a session. It reads the answer, starts file transfers if there is work, and
// then either reports the end or moves on to the Commit. The location is found by name and may be
// gone.
void NetworkCloudSync::EvaluateSessionResponse(const String& name, bool autoContinue,
                                               const String& transportError, int32_t status,
                                               const String& itemKey, const String& body) {
    CloudLocation* location = FindLocationRecord(name);
    if (!transportError.empty() || status != 200) {
        char text[32];
        // Used when the transport gave no error text, as in "HTTP status 503". The longest integer
        // needs 24 bytes with the terminator, so 32 are enough.
        std::snprintf(text, sizeof text, "HTTP status %d", int(status));
        if (location)
            Report(*location, true, false, transportError.empty() ? String(text) : transportError, false);
        return;
    }
    // CancelLocation has already called the completion of a cancelled location, so its late answer
    // ends here without a second report.
    if (!location || LoadFlag(location->mbCancelled)) return;
    NetworkDocumentList documents;
    documents.ParseResponse(body, itemKey);
    const String requestName = location->GetRequestName();
    NetworkDocument* document = documents.FindDocument(requestName);
    // Taken before ProcessLocation or StartSession can put other callbacks into the record.
    CloudSyncCallbacks callbacks = location->mpCallbacks;
    String error;
    bool running = false;
    if (!document) {
        // Here the completion runs first and the result callback after it, with an empty body and
        // false. In the branch below the result callback comes first.
        Report(*location, true, false, "NoDocument", false);
        if (callbacks && callbacks->mpResult) {
            CloudSyncCallbacks::ResultCallback result = callbacks->mpResult;
            // A one-shot callback is removed before it is called, so a session started from inside
            // it does not find it again.
            if (callbacks->mbOneShot) callbacks->mpResult = nullptr;
            result(String(), false, callbacks->mpResultUser);
        }
    } else {
        if (document->mFlags & NetworkDocument::kFailed) {
            error = document->mStatus;
            location->mErrorText = error;
            location->mFlags |= CloudLocation::kFlag_Error;
            String text;
            documents.ReadDocumentText(requestName, text);
            const int32_t code = CodeOf(text);
            bool resend = false;
            // These two codes lead to a second try for a Commit only. The failure is still
            // reported below at once; the answer to the re-send comes in later as an answer of its
            // own.
            if ((code == 1823 || code == 1824) && location->mSessionKind == eCloudSession_Commit &&
                location->mCommitAttempts < kMaxCommitRequests) {
                Ptr<ResendJob> again(new ResendJob());
                again->mName = name;
                again->mGeneration = gGeneration.load();
                MTQueuedAction::Submit(Ptr<MTQueuedAction>(again.get()),
                                       TimerCondition::Create(GetResendDelay()));
                resend = true;
            } else if (code == 1830 || code == 1832) {
                // Passed to the completion through Report. It also keeps OnFileTransferDone from
                // starting the Commit.
                location->mbServiceCodeFlag = true;
            }
            // ResendJob sends the stored body again, so it is cleared only when no re-send is
            // planned.
            if (!resend) location->mRequestBody.clear();
        } else {
            location->mRequestBody.clear();
            String text;
            error = documents.ReadDocumentText(requestName, text);
            if (error.empty()) {
                if (ParseSyncResponse(*location, text)) {
                    // Accepted is one of the two flags ProcessLocation asks for, so files start
                    // moving only after an answer that could be read.
                    location->mFlags =
                        (location->mFlags & ~CloudLocation::kFlag_Error) | CloudLocation::kFlag_Accepted;
                    for (auto& [file, info] : location->mFiles)
                        if (info.mAction == eCloudAction_Deleted) info.mServerHash = String();
                } else {
                    error = "ParseError";
                    location->mErrorText = error;
                    location->mFlags |= CloudLocation::kFlag_Error;
                }
            }
            if (autoContinue && (location->mFlags & CloudLocation::kFlag_HasWork) &&
                !(location->mFlags & CloudLocation::kFlag_Error)) {
                // Passes false for the Commit on deletes alone, because this function starts that
                // Commit itself further down; with true it would be started twice.
                if (ProcessLocation(name, location->mpCallbacks, false)) {
                    // ProcessLocation leaves HasWork set when it has queued transfers and clears
                    // it when there was nothing to move. The flag thus tells whether the session
                    // goes on in the background.
                    running = (location->mFlags & CloudLocation::kFlag_HasWork) != 0;
                } else {
                    error = "ProcessError";
                    location->mFlags |= CloudLocation::kFlag_Error;
                }
            }
        }
        location->UpdateHasChanges();
        const bool conflicts = HasAction(*location, eCloudAction_Conflict);
        const bool failed = location->HasError() || !error.empty();
        if (callbacks && callbacks->mpResult) {
            CloudSyncCallbacks::ResultCallback result = callbacks->mpResult;
            if (callbacks->mbOneShot) callbacks->mpResult = nullptr;
            result(body, !conflicts && !failed, callbacks->mpResultUser);
        }
        // While files move, OnFileTransferDone ends the session. A Sync without autoContinue that
        // has no error or conflict fits none of these branches: it calls no completion, and the
        // caller learns of it through the result callback.
        if (running) {
        } else if (conflicts || failed) {
            Report(*location, failed, conflicts, error, false);
        } else if (location->mSessionKind == eCloudSession_Commit) {
            // The order counts: the new base has to be set before the manifest is written, and the
            // manifest is on disk before local files change. LoadLocations runs ApplyLocalChanges
            // from the manifest again at the next start.
            AcceptServerHashes(*location);
            location->WriteManifest(location->WriteFileList());
            location->ApplyLocalChanges();
            location->mSessionKind = eCloudSession_None;
            // The files may have changed under a mounted view, so its verified state is worked out
            // anew.
            if (location->IsMounted() && location->mpDirectory && ResourceFramer::Get())
                ResourceFramer::Get()->SetDescriptionsVerified(location->mpDirectory.get(),
                                                               MatchesServerHashes(*location));
            Report(*location, false, false, String(), false);
        } else if (autoContinue) {
            // The Sync's result callback has had its answer; without this the Commit's answer
            // would call it again.
            if (location->mpCallbacks) location->mpCallbacks->mpResult = nullptr;
            if (!StartSession(name, eCloudSession_Commit, autoContinue, location->mpCallbacks))
                EngineLog(kLog, "%s: the Commit could not start", name.c_str());
        }
    }
    // The answer's "IN_" files stay in "<Temp>/" with the list gone; the
    // next answer for the location writes over them.
}

// Turns the accepted answer into file work: queues uploads and downloads, leaves markers for local
// deletes, and picks the next step when nothing has to move. It needs both Accepted and HasWork,
// no error, and no transfers under way.
bool NetworkCloudSync::ProcessLocation(const String& name, const CloudSyncCallbacks& callbacks,
                                       bool commitWhenOnlyDeletes) {
    CloudLocation* location = FindLocationRecord(name);
    constexpr uint32_t kNeeded = CloudLocation::kFlag_Accepted | CloudLocation::kFlag_HasWork;
    if (!location || (location->mFlags & kNeeded) != kNeeded ||
        (location->mFlags & (CloudLocation::kFlag_Error | CloudLocation::kFlag_InFlight)) ||
        HasAction(*location, eCloudAction_Error))
        return false;
    Ptr<ResourceConcreteLocation> resources = ResourceConcreteLocation::Find(location->mResourceLocation);
    Ptr<ResourceConcreteLocation> transfer = NetworkCloudSyncFileManager::GetTransferLocation();
    if (!resources) return false;
    if ((location->mType == eCloudType_ContentPatch || location->mType == eCloudType_ContentDLC) && !transfer)
        return false;
    NetworkCloudSyncFileManager* manager = NetworkCloudSyncFileManager::Get();
    const bool conflicts = HasAction(*location, eCloudAction_Conflict);
    // True as soon as one local delete exists, whatever else there is. It means "only deletes" at
    // the place where it is read, since pending transfers and server deletes have returned by
    // then.
    const bool onlyDeletes =
        location->mSessionKind != eCloudSession_Commit && HasAction(*location, eCloudAction_Delete);
    const bool serverDeletes = HasAction(*location, eCloudAction_DeleteOnServer);
    location->mPendingTransfers = 0;
    location->mExpectedBytes = 0;
    std::vector<NetworkCloudSyncFileManager::TransferItem> items;
    // While a conflict is open nothing is queued and no marker is written, not even for the files
    // without a conflict.
    if (!conflicts) {
        for (auto& [file, info] : location->mFiles) {
            if (info.mAction == eCloudAction_Upload || info.mAction == eCloudAction_Download) {
                ++location->mPendingTransfers;
                // An upload counts its full size, a download just its growth: server 500 and local
                // 200 adds 300, server 200 and local 500 adds 0 and not a wrapped number.
                location->mExpectedBytes +=
                    info.mAction == eCloudAction_Upload
                        ? info.mSize
                        : (info.mServerSize > info.mSize ? info.mServerSize - info.mSize : 0);
                std::atomic_ref<uint64_t>(info.mMovedBytes).store(0);
                NetworkCloudSyncFileManager::TransferItem item;
                // The items keep raw pointers to the file entry and the location, so neither may
                // be removed while transfers are queued or running.
                item.mpFile = &info;
                item.mpLocation = location;
                item.mResourceLocation = location->mResourceLocation;
                item.mpCompletion = &OnFileTransferDone;
                item.mpProgress = &OnFileTransferProgress;
                item.mpUserData = location;
                items.push_back(item);
            } else if (info.mAction == eCloudAction_Delete && transfer) {
                // The local file is not deleted here; an empty marker in the transfer location
                // records that it is to go.
                Ptr<DataStream> marker =
                    transfer->CreateStream(NetworkCloudSyncFileManager::DeleteMarkerName(file), 2);
                if (marker) marker->Commit();
            }
        }
    }
    location->mFlags &= ~CloudLocation::kFlag_TransferFailed;
    std::atomic_ref<uint64_t>(location->mTransferredBytes).store(0);
    location->mpCallbacks = callbacks;
    if (location->mPendingTransfers > 0 && manager) {
        // Set before the first item is queued, so a transfer that ends at once finds the flags in
        // place and can clear them.
        location->mFlags |= CloudLocation::kFlag_HasWork | CloudLocation::kFlag_InFlight;
        // Queued in name order; the queue runs its last entry first.
        for (const auto& item : items)
            manager->QueueTransfer(item);
        return true;
    }
    location->mPendingTransfers = 0;
    // Nothing is moving. Clearing HasWork tells EvaluateSessionResponse that it has to finish the
    // session itself.
    location->mFlags &= ~(CloudLocation::kFlag_HasWork | CloudLocation::kFlag_InFlight);
    // Takes the callbacks that ResolveConflict has parked under this name, and gives false when
    // there are none.
    if (serverDeletes)
        return StartResync(name, location->mbTagFlag, false, false, false, false, false, String());
    if (!onlyDeletes || conflicts) return true;
    auto parked = mParked.find(name);
    if (parked == mParked.end()) {
        // Taken when ResolveConflict called: no answer is being handled then, so the Commit has to
        // be started from here.
        if (commitWhenOnlyDeletes) StartSession(name, eCloudSession_Commit, true, callbacks);
        return true;
    }
    // Delivered through the main queue, so the completion runs after this call has returned and
    // not inside it. The callbacks are copied into the job before the parked entry is erased.
    Ptr<DeliverCompletionJob> deliver(new DeliverCompletionJob());
    deliver->mName = name;
    deliver->mGeneration = gGeneration.load();
    deliver->mpCallbacks = parked->second;
    mParked.erase(parked);
    MTQueuedActionQueue::GetMainQueue().Enqueue(Ptr<MTQueuedAction>(deliver.get()));
    return true;
}

// Settles all conflicts in favour of one side and goes on with the file work. On the two early
// failures user is released here; after that it belongs to the callbacks object, so the caller
// must not free it in either case.
bool NetworkCloudSync::ResolveConflict(const String& name, bool keepLocal,
                                       CloudSyncCallbacks::CompletionCallback completion, void* user,
                                       void (*release)(void* user)) {
    CloudLocation* location = FindLocationRecord(name);
    if (!location) {
        if (release) release(user);
        return false;
    }
    const int32_t settled = location->ResolveConflicts(keepLocal);
    if (settled == 0) {
        if (release) release(user);
        return false;
    }
    CloudSyncCallbacks given;
    given->mpCompletion = completion;
    given->mpCompletionUser = user;
    given->mpRelease = release;
    given->mpReleaseUser = user;
    if (!HasAction(*location, eCloudAction_DeleteOnServer)) return ProcessLocation(name, given, true);
    mParked[name] = given;
    CloudSyncCallbacks resync;
    // Captures nothing, so it can serve as a plain function pointer. It goes through the static
    // ResyncCallback, which copes with a manager that is gone by then.
    resync->mpCompletion = [](const String& location, bool tag, bool serviceCode, bool cancelled,
                              bool changed, bool conflicts, bool error, const String& text, void*) {
        ResyncCallback(location, tag, serviceCode, cancelled, changed, conflicts, error, text);
    };
    return ProcessLocation(name, resync, true);
}

bool NetworkCloudSync::ResyncCallback(const String& location, bool tag, bool serviceCode, bool cancelled,
                                           bool changed, bool conflicts, bool error, const String& text) {
    return spManager &&
           spManager->StartResync(location, tag, serviceCode, cancelled, changed, conflicts, error, text);
}

// Second half of ResolveConflict: takes the parked callbacks back and opens a Resync session with
// them. Without a parked entry there is nothing to go on with, and the result is false.
bool NetworkCloudSync::StartResync(const String& name, bool tag, bool serviceCode, bool cancelled,
                                   bool changed, bool conflicts, bool error, const String& text) {
    CloudLocation* location = FindLocationRecord(name);
    if (!location || location->mbCancelled) return false;
    auto parked = mParked.find(name);
    if (parked == mParked.end()) return false;
    // Copied before the entry is erased. With the entry gone, a second call for the same round
    // returns false and cannot deliver the completion twice.
    CloudSyncCallbacks callbacks = parked->second;
    mParked.erase(parked);
    if (error) {
        callbacks.CallCompletion(name, tag, serviceCode, cancelled, changed, conflicts, error, text);
        return false;
    }
    // Passes true for autoContinue, so a good answer leads straight on to the Commit.
    return StartSession(name, eCloudSession_Resync, true, callbacks);
}

void NetworkCloudSync::CancelLocation(const String& name) {
    CloudLocation* location = FindLocationRecord(name);
    if (!location) return;
    // Set before the completion runs, so an answer or a finished transfer that comes in later
    // already finds the location cancelled. StartSync clears the mark again.
    StoreFlag(location->mbCancelled, true);
    // Clearing InFlight lets a new session start. Transfers already queued are not taken back;
    // OnFileTransferDone ignores their results while the mark stands.
    location->mFlags &= ~(CloudLocation::kFlag_HasWork | CloudLocation::kFlag_InFlight);
    if (location->mpCallbacks)
        location->mpCallbacks.CallCompletion(name, location->mbTagFlag, false, true, false, false, false, String());
}

// Runs once for each file and counts down; the last one decides how the session goes on. A failed
// file does not stop the others, so the error is reported once, at the end.
void NetworkCloudSync::OnFileTransferDone(FileInfo* file, const String& error,
                                          NetworkCloudSyncFileManager::Transfer* transfer, void* user) {
    (void)file;
    auto* location = static_cast<CloudLocation*>(user);
    // The pointer may belong to a location erased in the meantime. It is only compared with the
    // addresses in the map and not followed until one matches.
    bool known = false;
    if (spManager)
        for (auto& [name, entry] : spManager->mLocations)
            known = known || &entry == location;
    if (!known || location->mbCancelled) return;
    // The first error is kept; later ones change neither the text nor the service code flag.
    if (!error.empty() && !(location->mFlags & CloudLocation::kFlag_TransferFailed)) {
        location->mFlags |= CloudLocation::kFlag_TransferFailed;
        location->mErrorText = error;
        const int32_t code = transfer ? CodeOf(transfer->mAnswer) : 0;
        if (code == 1830 || code == 1832) location->mbServiceCodeFlag = true;
    }
    // With three files the first two calls leave 2 and 1 and return; the third reaches 0 and goes
    // on.
    if (--location->mPendingTransfers > 0) return;
    location->mPendingTransfers = 0;
    location->mFlags &= ~(CloudLocation::kFlag_HasWork | CloudLocation::kFlag_InFlight);
    // The files behind the view have changed, so it has to drop the location it cached.
    if (auto* view = dynamic_cast<ResourceDirectory_CloudSync*>(location->mpDirectory.get()))
        view->ClearCloudLocation();
    // The order sets the priority: an error comes before a conflict, and a conflict before a
    // service code. Only when none of them holds does the Commit start, with the callbacks kept
    // for its own answer.
    if (location->HasError())
        spManager->Report(*location, true, false, location->mErrorText, true);
    else if (HasAction(*location, eCloudAction_Conflict))
        spManager->Report(*location, false, true, String(), true);
    else if (location->mbServiceCodeFlag)
        spManager->Report(*location, false, false, String(), true);
    else if (!spManager->StartSession(location->mName, eCloudSession_Commit, true, location->mpCallbacks))
        EngineLog(kLog, "%s: the Commit could not start", location->mName.c_str());
}

// Turns one file's progress into the location's total and passes it on. The return value is the
// step callback's answer, where true cancels the transfer. Once the location is cancelled, bytes
// are no longer counted.
bool NetworkCloudSync::OnFileTransferProgress(FileInfo* file, uint64_t moved, uint64_t total, void* user) {
    auto* location = static_cast<CloudLocation*>(user);
    if (!location || !file || LoadFlag(location->mbCancelled)) return false;
    // When the total covers just part of the file, the rest counts as moved already: server size
    // 1000, total 600 and moved 100 gives 400 + 100 = 500.
    const uint64_t counter = moved + (file->mServerSize > total ? file->mServerSize - total : 0);
    // The exchange gives back this file's last count, so just the difference is added: 500 and
    // then 700 adds 200. If the count falls, the unsigned difference wraps and the addition wraps
    // back, which lowers the total by the right amount.
    const uint64_t before = std::atomic_ref<uint64_t>(file->mMovedBytes).exchange(counter);
    const uint64_t now = std::atomic_ref<uint64_t>(location->mTransferredBytes).fetch_add(counter - before) +
                         (counter - before);
    CloudSyncCallbacks callbacks = location->mpCallbacks;
    return callbacks.CallStep(location->mName, false, now, location->mExpectedBytes);
}
