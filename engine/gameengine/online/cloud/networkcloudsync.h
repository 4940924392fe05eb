// NetworkCloudSync: the cloud sync manager, its locations and sessions
// (networkcloudsync.cpp) and its message routines (networkcloudsyncmessages.cpp).
#pragma once

#include <cstdint>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/online/cloud/cloudlocation.h"
#include "gameengine/online/cloud/cloudsyncfilemanager.h"
#include "gameengine/resource/tree/resourcedirectory.h"

class HttpRequest;

// The cloud sync manager: the known locations (by name, byte by byte), the
// cloud content folder "<CloudUserSpace>/" over the save folder's "Net/",
// and the sessions that bring a location in step with the "cloudsync"
// service. Main thread only: session answers are received on a pool thread
// and evaluated here; transfer progress only touches atomic counters.
class NetworkCloudSync {
public:
    using LocationLookup = CloudLocation* (*)(const String& name);
    static constexpr const char* kCloudSpace = "<CloudUserSpace>/";
    static constexpr int32_t kSessionTimeoutSeconds = 10;
    static constexpr int32_t kMaxCommitRequests = 6;
    static constexpr float kResendDelaySeconds = 1.0f;

    // The wait before a commit the service answered busy (1823, 1824) is
    // sent again; kResendDelaySeconds unless set, and 0 or less restores it.
    // Test double's entry: the engine never calls this; tests shorten the wait through it.
    static void SetResendDelay(float seconds);
    static float GetResendDelay();

    // ---- life -----------------------------------------------------------
    // Makes the manager once and (re)loads the stored locations.
    static void Initialize();
    static NetworkCloudSync* Get() { return spManager; }
    static bool IsInitialized() { return spManager != nullptr; }
    // Applies the deferred local changes, then destroys the file manager and
    // the manager; answers still on their way are dropped.
    static void Shutdown();
    void Update() {}
    void LoadLocations();

    // ---- locations ------------------------------------------------------
    CloudLocation* FindLocationRecord(const String& name);
    bool HasLocation(const String& name) { return FindLocationRecord(name) != nullptr; }
    bool ConfigureLocation(const String& name, int32_t type, const Set<String>& patterns, const String& game);
    bool EraseLocation(const String& name);
    bool MountLocation(const String& name);
    bool MountAllLocations();
    uint64_t GetLocalSize(const String& name);
    String GetPatchPath() const;
    // Test double's entry: the engine never calls this; tests read the locations through it.
    const Map<String, CloudLocation>& GetLocations() const { return mLocations; }

    // The resource-set hooks (installed for ResourcePatchSet::ReconfigureAll).
    static void MarkDeferredResourceSets();
    static void CloseDeferredArchives();
    static bool ApplyDeferredLocations();

    // ---- sessions -------------------------------------------------------
    bool StartSync(const String& name, bool tag, bool autoContinue, const CloudSyncCallbacks& callbacks);
    bool StartCommit(const String& name, bool autoContinue, const CloudSyncCallbacks& callbacks);
    bool StartSession(const String& name, int32_t kind, bool autoContinue,
                      const CloudSyncCallbacks& callbacks);
    bool SendSessionRequest(CloudLocation& location, bool autoContinue);
    // The account's answer to a request that waited for it: with an error
    // text the session's caller hears of it; without, the request goes out
    // with the auto-continue flag it kept.
    void OnAccountReady(CloudLocation& location, const String& error);
    bool ProcessLocation(const String& name, const CloudSyncCallbacks& callbacks, bool commitWhenOnlyDeletes);
    // `release` frees the user data when the session's callbacks go.
    bool ResolveConflict(const String& name, bool keepLocal,
                         CloudSyncCallbacks::CompletionCallback completion, void* user,
                         void (*release)(void* user) = nullptr);
    bool StartResync(const String& name, bool tag, bool serviceCode, bool cancelled, bool changed,
                     bool conflicts, bool error, const String& text);
    // Specified with no engine user named.
    void CancelLocation(const String& name);

    // The evaluation of a session answer (main thread): the request's
    // location and auto-continue flag, the transport's error text, status,
    // item key and body.
    void EvaluateSessionResponse(const String& name, bool autoContinue, const String& transportError,
                                 int32_t status, const String& itemKey, const String& body);
    // The pool thread's part: hands the answer to the main queue.
    static void OnSessionResponse(HttpRequest* request, void* user);
    static void OnFileTransferDone(NetworkCloudSyncFileManager::CloudFileInfo* file, const String& error,
                                   NetworkCloudSyncFileManager::Transfer* transfer, void* user);
    static bool OnFileTransferProgress(NetworkCloudSyncFileManager::CloudFileInfo* file, uint64_t moved,
                                       uint64_t total, void* user);

    // prevhash = serverhash for noaction files, "" for delete and deleted.
    static void AcceptServerHashes(CloudLocation& location);
    // Every listed file's local hash equals the service's (hashes the files).
    static bool MatchesServerHashes(CloudLocation& location);

    // ---- messages ---------------------------------------------------------
    // Refuses (false, the location unchanged) a document that does not pass
    // every check; applies its files otherwise.
    static bool ParseSyncResponse(CloudLocation& location, const String& text);
    // The whole text of "<User>/" name + ".mft"; false when it is absent,
    // cannot be read or is empty. A manifest that is empty or cannot be read
    // is deleted (with a log line): the next Sync brings what it held.
    static bool ReadManifest(const CloudLocation& location, String& text);
    // ReadManifest through a directory in place of "<User>/".
    // Specified with no engine user named.
    static bool ReadManifestFromDirectory(ResourceDirectory* directory, const CloudLocation& location,
                                          String& text);
    // ReadManifest, then the text applied as a Commit session's answer (only
    // "filename", "action" and "serverhash" of each file); false when it is
    // absent or refused.
    static bool LoadManifest(CloudLocation& location);
    // UpdateFileInfo of every file not deleted on the server; clears the
    // error flag. False without the location's resource location.
    static bool RefreshLocationFiles(CloudLocation& location, bool sizeOnly);

    // A location of the manager by name (FindLocationRecord).
    // Test double's entry: while there is no manager, a lookup set here
    // answers (tests over their own locations); without either none is found.
    static void SetLocationLookupForTest(LocationLookup lookup);
    static CloudLocation* FindLocation(const String& name);

    static bool ParseDocument(CloudLocation& location, const String& text, bool manifest);

private:
    NetworkCloudSync() = default;
    ~NetworkCloudSync();
    void CreateDirectory(CloudLocation& location);
    bool Mount(CloudLocation& location);
    void Report(CloudLocation& location, bool error, bool conflicts, const String& text, bool withBytes);
    void ApplyDeferred(bool* mountedAny);
    bool DeliverParked(const String& name, bool tag, bool serviceCode, bool cancelled, bool changed,
                       bool conflicts, bool error, const String& text);
    static bool ResyncCallback(const String& location, bool tag, bool serviceCode, bool cancelled,
                                    bool changed, bool conflicts, bool error, const String& text);

    static NetworkCloudSync* spManager;

    Map<String, CloudLocation> mLocations;
    String mCloudFolderPath;
    Ptr<ResourceDirectory> mpUserDirectory;
    Ptr<ResourceDirectory> mpCloudDirectory;
    Map<String, CloudSyncCallbacks> mParked;  // by location name
};
