// SessionEventLog: the boot-time store of session events.
#include "gameengine/online/eventlog/sessioneventlog.h"

#include <cinttypes>
#include <cstdio>
#include <memory>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/online/eventlog/analyticseventtypes.h"
#include "gameengine/online/eventlog/eventlogfilebudget.h"
#include "gameengine/online/eventlog/eventlogger.h"
#include "gameengine/online/eventlog/eventlogstore.h"
#include "gameengine/online/eventlog/eventloguploader.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/stream/resourcestreams.h"

namespace {

constexpr const char* kSourceModule = "sessioneventlog";

// The set is split around the analytics keys and the two keys known by value, which
// BuildSessionKeys adds between the halves. An entry becomes a Symbol from its exact text here, so
// an event logged under other wording is not matched by it.
const char* const kFirstKeys[] = {
    "event category", "ms total elapsed", "cloud location", "cloud sync status", "cloud failure detail",
    "Http URL", "Http File Push", "Http File Request", "Http Method", "Http Elapsed Time", "Http Curl Error",
    "Http Response Code", "proxy connect code", "ms redirect", "ms name lookup", "ms connect",
    "ms start transfer", "payload bytes", "payload bytes/second", "authentication failure", "New Game",
    "Loading", "Saving", "Scene Open", "Executing Dialog Node",
};

const char* const kLastKeys[] = {
    "Time", "Engine Shutdown", "Achievement", "Save Serial", "Debug", "Dialog Choice", "Dialog Choice Time",
    "Dialog Choice Timeout", "Start Scene", "Start Scene Save", "End Scene", "Checkpoint", "Death",
};

// One unsigned form of the boot time serves both the log name and the "Time On Boot" value, so the
// two agree for a run.
uint64_t BootTime() { return uint64_t(GameEngine::GetBootTime()); }

}  // namespace

String SessionEventLog::GetLogName(const String& name) {
    // The buffer holds the underscore, the 20 digits of the largest 64-bit value and the
    // terminator, 22 characters in all. With a boot time of 1700000000, "session" becomes
    // "session_1700000000".
    char text[32];
    std::snprintf(text, sizeof text, "_%" PRIu64, BootTime());
    return name + text;
}

// Adds to whatever the set already holds and clears nothing. A key that appears twice is kept
// once, because the target is a set.
void SessionEventLog::BuildSessionKeys(std::set<Symbol>& keys) {
    for (const char* key : kFirstKeys)
        keys.insert(Symbol(String(key)));
    AnalyticsEvent::AddKeysToSet(keys);
    keys.insert(kSessionKeyA);
    keys.insert(kSessionKeyB);
    for (const char* key : kLastKeys)
        keys.insert(Symbol(String(key)));
}

// Finds or makes the storage file, fetches the storage through the object cache, then hands it to
// a new store together with the two key sets. The caller's sets stay as they were: the boot key
// goes into copies.
bool SessionEventLog::Create(const String& name, const std::set<Symbol>& eventKeys,
                             const std::set<Symbol>& keptKeys) {
    if (GameEngine::HasCommandLine()) return false;
    Ptr<ResourceConcreteLocation> user;
    if (!EventLogFileBudget::GetUserLocation(user)) return false;
    const String logName = GetLogName(name);
    // The running log is found first: a second copy of its storage is never read.
    if (EventLog_Store::Find(logName)) return true;
    const String fileName = logName + "." + EventStorage::kExtension;
    MetaClassDescription* type = GetMetaClassDescription<EventStorage>();
    const ResourceAddress address = user->GetAddress().MakeChild(Symbol(fileName));
    // Opening for write makes the file exist at the address before an object is cached there. The
    // returned stream is a temporary that is released when the condition ends, so it is no longer
    // held when SaveObject writes. If the open fails, the branch is skipped and the retrieval
    // below decides the result.
    if (!user->HasResource(Symbol(fileName)) &&
        ResourceConcreteLocation::OpenResource(user.get(), fileName, kResourceStreamWrite)) {
        // A new storage enters the cache at its file's address and is saved there at once.
        auto* fresh = new EventStorage;
        // Set before the first save, so that this save is already counted against the file budget.
        fresh->mUsesFileBudget = 1;
        fresh->SetPageSize(kPageSize);
        String name = fileName;
        Meta::PerformOperation(fresh, type, nullptr, MetaOperation_SetObjectName, &name);
        HandleBase made;
        ObjCacheMgr::AddCachedObject(made, address, fresh, type);
        if (made.IsEmpty()) {
            // With an empty handle the cache has not taken the object, so it is still owned here
            // and is deleted through its type.
            type->Delete(fresh);
            return false;
        }
        made.SaveObject();
    }
    // A storage just made and one found on disk both pass through this retrieval, so the code
    // below handles one case.
    Handle<EventStorage> storage;
    ObjCacheMgr::RetrieveObject(storage, address, type);
    EventStorage* loaded = storage.IsEmpty() ? nullptr : storage.GetObject();
    if (!loaded) return false;
    // The budget flag is not among the fields the storage serializes, so a storage read from disk
    // needs it set again.
    loaded->mUsesFileBudget = 1;
    std::set<Symbol> events = eventKeys;
    std::set<Symbol> kept = keptKeys;
    const Symbol timeOnBoot{String(kTimeOnBootKey)};
    events.insert(timeOnBoot);
    kept.insert(timeOnBoot);
    EventLog_Store::Create(logName, storage, events, kept);
    // The boot event is logged after the store is created, so that the store exists to receive it.
    // Its key was added to both sets above, which spares callers from listing it.
    EventLogger::BeginEvent(kSourceModule, __LINE__);
    EventLogger::AddInteger(timeOnBoot, int64_t(BootTime()), kSeverity, eEventMerge_Add);
    EventLogger::EndEvent();
    return true;
}

// One set plays both parts: the keys that select an event are also the ones kept from it.
bool SessionEventLog::CreateWithKeys(const String& name, const std::set<Symbol>& keys) {
    return Create(name, keys, keys);
}

// The IsInitialized test makes a second call return without effect. A missing platform object does
// not stop the log; a platform that reports no support does.
void SessionEventLog::Initialize() {
    EventLogFileBudget* budget = EventLogFileBudget::Get();
    Ptr<ResourceConcreteLocation> user;
    QVPlatform* platform = QVPlatform::Get();
    if (!budget || budget->IsInitialized() || !EventLogFileBudget::GetUserLocation(user) ||
        (platform && !platform->SupportsSessionLog()) || GameEngine::HasCommandLine())
        return;
    // The limits have to be in place before Create, because saving a budgeted storage asks the
    // budget for room.
    budget->Initialize(EventLogFileBudget::kEngineMaxBytes, EventLogFileBudget::kEngineMaxFiles,
                       {String("session"), String("menu")});
    std::set<Symbol> keys;
    BuildSessionKeys(keys);
    Create("session", keys, keys);
    // Registration uses the bare name "session", without the boot-time suffix that GetLogName
    // adds.
    if (EventLogUploader* uploader = EventLogUploader::Get()) uploader->RegisterForUpload("session");
}

// Rebuilds the name for this boot and returns it only if a store is registered under it, so a log
// left by an earlier run is not reported.
String SessionEventLog::GetActiveSessionLogName() {
    const String name = GetLogName("session");
    return EventLog_Store::Find(name) ? name : String();
}
