// The cloud sync and content script functions: scripts register cloud
// locations with the sync manager, start, process and resolve their
// sessions, mount downloaded content and cancel running work. Results reach
// the script through callback names on the queued-call list, progress
// through a script thread that reads a CloudSyncProgress record once per
// script update.
#include "gameengine/online/scriptapi/luanetwork.h"

#include <lua.h>

#include <atomic>

#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/online/cloud/networkcloudsync.h"
#include "gameengine/script/runtime/queuedluacall.h"
#include "gameengine/script/framer/resourceframer.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// Written on the main thread, read by the sync jobs on theirs.
std::atomic<bool> gCloudCancel{false};

// What a session's callbacks carry: the callback names and the progress
// record. Freed with the callbacks record (CloudSyncCallbacks::mpRelease).
struct CloudScriptUser {
    // Empty when the script asked for no completion call.
    String mCompletion;
    String mState;
    // Null when no progress was asked for or its thread could not start. Otherwise this holds one
    // reference, separate from the one in the thread's userdata.
    CloudSyncProgress* mpProgress = nullptr;
};

void CloudReleaseUser(void* user) {
    auto* data = static_cast<CloudScriptUser*>(user);
    if (!data) return;
    if (data->mpProgress) {
        // A sync that never reported its end still lets the thread go.
        data->mpProgress->Finish();
        // Gives up only the session's reference. The thread's own keeps the record alive until its
        // next step has read the finished mark.
        data->mpProgress->Release();
    }
    delete data;
}

// Queues the script function with seven values in a fixed order: changed, text, failed, conflict,
// start flag, refused, not started. Scripts read them by position, so the order of the AddArgument
// calls must not change.
void CloudQueueResult(const String& name, bool changed, const String& text, bool failed, bool conflict,
                      bool startFlag, bool refused, bool notStarted) {
    if (name.empty()) return;
    auto* call = new LuaCallback(name);
    MetaClassDescription* boolean = GetMetaClassDescription<bool>();
    call->AddArgument(&changed, boolean);
    call->AddArgument(&text, GetMetaClassDescription<String>());
    call->AddArgument(&failed, boolean);
    call->AddArgument(&conflict, boolean);
    call->AddArgument(&startFlag, boolean);
    call->AddArgument(&refused, boolean);
    call->AddArgument(&notStarted, boolean);
    ScriptManager::QueueCall(call);
}

// The completion: the seven values in the script's order.
void CloudSyncCompleteCallback(const String&, bool tag, bool serviceCode, bool cancelled, bool changed,
                               bool conflicts, bool error, const String& text, void* user) {
    auto* data = static_cast<CloudScriptUser*>(user);
    if (!data) return;
    // A cancelled session counts as failed, so with cancelled true and error false the script's
    // third value is true. The last value is false because a session that reports here did start.
    CloudQueueResult(data->mCompletion, changed, text, error || cancelled, conflicts, tag, serviceCode, false);
}

// The service's listing answer: state(text, goes on to commit).
void CloudSyncStateCallback(const String& body, bool clean, void* user) {
    auto* data = static_cast<CloudScriptUser*>(user);
    if (!data || data->mState.empty()) return;
    auto* call = new LuaCallback(data->mState);
    call->AddArgument(&body, GetMetaClassDescription<String>());
    call->AddArgument(&clean, GetMetaClassDescription<bool>());
    ScriptManager::QueueCall(call);
}

// ---- the progress thread ------------------------------------------------------------

// The thread holds its reference in a full userdata, released when the
// thread ends or, for a thread killed with the state, by the collector.
CloudSyncProgress** CloudProgressSlot(lua_State* L, int index) {
    // Null when the value at the index is not a userdata, which is why the callers test the slot
    // before reading through it.
    return static_cast<CloudSyncProgress**>(lua_touserdata(L, index));
}

// Runs as the userdata's __gc. The step clears the slot once it has released the record, so the
// reference is not dropped twice.
int CloudProgressCollect(lua_State* L) {
    if (CloudSyncProgress** slot = CloudProgressSlot(L, 1); slot && *slot) {
        (*slot)->Release();
        *slot = nullptr;
    }
    return 0;
}

int CloudSyncProgressStep(lua_State* L) {
    // Each resume may leave other values on the stack; only the userdata at index 1 is needed.
    lua_settop(L, 1);
    CloudSyncProgress** slot = CloudProgressSlot(L, 1);
    if (!slot || !*slot) return 0;
    CloudSyncProgress* record = *slot;
    uint64_t done = 0, total = 0;
    bool finished = false;
    // The finished mark is read together with the numbers and acted on only after the script call,
    // so the last figures still reach the script before the thread ends.
    record->Read(done, total, finished);
    const String& function = record->GetFunction();
    // A total of 0 means there is nothing to measure against yet; skipping it also avoids a
    // division by zero.
    if (!function.empty() && total != 0) {
        // Looked up by name at each step, so a function that is undefined or replaced during the
        // sync is handled: a missing one is just skipped.
        lua_getglobal(L, function.c_str());
        if (lua_isfunction(L, -1)) {
            // The script gets the fraction, then both counts: 256 of 1024 arrives as 0.25, 256,
            // 1024.
            lua_pushnumber(L, lua_Number(float(double(done) / double(total))));
            lua_pushnumber(L, lua_Number(done));
            lua_pushnumber(L, lua_Number(total));
            // Index -4 is the function, below its three arguments. It runs as a script thread of
            // its own, so it may yield without holding up this one.
            ScriptManager::StartThread(L, -4, 0);
        }
        // Drops whatever the lookup and the call left, so that the stack does not grow from step
        // to step.
        lua_settop(L, 1);
    }
    // The step names itself as the continuation, so the next resume enters it again from the top;
    // this makes a loop with one pass per resume.
    if (!finished) return lua_yieldk(L, 0, 0, &CloudSyncProgressStep);
    // Released here rather than left to the collector, which may run much later. The slot must be
    // cleared with it, or __gc would release the record again.
    record->Release();
    *slot = nullptr;
    return 0;
}

int CloudSyncProgressThread(lua_State* L) {
    // Moves the userdata from the closure to the thread's stack, where the step expects it at
    // index 1. The first reading happens on the resume after this yield.
    lua_pushvalue(L, lua_upvalueindex(1));
    return lua_yieldk(L, 0, 0, &CloudSyncProgressStep);
}

// A record for the function, its thread started; null when no thread could
// be started (the sync then runs without progress).
CloudSyncProgress* CloudStartProgress(lua_State* L, const String& function) {
    // Two references are in play: the creator's, returned to the caller for the session, and a
    // second taken for the userdata slot. Each side drops its own, so the session and the thread
    // may end in either order.
    auto* record = new CloudSyncProgress(function);
    auto** slot = static_cast<CloudSyncProgress**>(lua_newuserdata(L, sizeof(CloudSyncProgress*)));
    record->AddRef();
    *slot = record;
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, &CloudProgressCollect);
    // Set before the thread starts, so that the slot's reference is given back even when the
    // thread never runs to its end.
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_pushcclosure(L, &CloudSyncProgressThread, 1);
    if (!ScriptManager::StartThread(L, -1, 0)) {
        // Empties the whole stack, so callers must have copied their script arguments before this
        // call. The userdata is then garbage and its __gc drops the slot's reference; the Release
        // below drops the creator's.
        lua_settop(L, 0);
        record->Release();
        return nullptr;
    }
    lua_settop(L, 0);
    return record;
}

// Ties one user record to the completion, the state call and the release. The step is given the
// progress record directly instead, since OnProgress expects that type.
CloudSyncCallbacks CloudMakeCallbacks(CloudScriptUser* data, bool withState, bool withStep) {
    CloudSyncCallbacks callbacks;
    callbacks->mpCompletion = &CloudSyncCompleteCallback;
    callbacks->mpCompletionUser = data;
    if (withState) {
        callbacks->mpResult = &CloudSyncStateCallback;
        callbacks->mpResultUser = data;
    }
    if (withStep) {
        callbacks->mpStep = &CloudSyncProgress::OnProgress;
        // May be null: a content sync without a progress function still installs the step, and
        // OnProgress tests for it.
        callbacks->mpStepUser = data->mpProgress;
    }
    // Follows the progress record and not withStep, so a content sync that has a step but no
    // record is still marked one-shot.
    callbacks->mbOneShot = data->mpProgress == nullptr;
    callbacks->mpRelease = &CloudReleaseUser;
    // The callbacks record owns the user data from here on, so the functions that build it must
    // not delete the data themselves.
    callbacks->mpReleaseUser = data;
    return callbacks;
}

// A start the manager refused: nothing of the record is called any more
// (a location may keep it), and the progress thread ends.
void CloudDisarm(const CloudSyncCallbacks& callbacks, CloudScriptUser* data) {
    // The release entry is left in place, since it still has to free the user data when the last
    // holder lets the record go. The caller must hold the callbacks during this call, because data
    // lives only as long as they do.
    callbacks->mpCompletion = nullptr;
    callbacks->mpResult = nullptr;
    callbacks->mpStep = nullptr;
    if (data->mpProgress) data->mpProgress->Finish();
}

// Collects the values of a script table and ignores its keys. Repeated names collapse into one,
// and anything but a table gives an empty set.
Set<String> CloudReadNames(lua_State* L, int index) {
    Set<String> names;
    if (!lua_istable(L, index)) return names;
    // Made absolute because the key and value pushed below would shift a negative index.
    index = lua_absindex(L, index);
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        size_t length = 0;
        const int type = lua_type(L, -1);
        // Converting a number changes it to a string in its stack slot. That is harmless for the
        // value, but doing it to the key would confuse lua_next.
        const char* text = type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tolstring(L, -1, &length) : nullptr;
        // A value of another type still adds an entry, the empty name: {"a", 7, true} gives "a",
        // "7" and "".
        names.insert(text ? String(text, length) : String());
        // Pops the value only; lua_next needs the key to find the next pair.
        lua_pop(L, 1);
    }
    return names;
}

// Null until the manager is initialized, so each caller must test the answer.
NetworkCloudSync* CloudManager() { return NetworkCloudSync::IsInitialized() ? NetworkCloudSync::Get() : nullptr; }

void CloudAssemble() {
    if (ResourceFramer* framer = ResourceFramer::Get()) framer->AssembleResources(false, false);
}

// Answers true or false for the start alone; the outcome comes later through the completion name.
// A false answer brings no completion call, so the script must handle it on the spot.
int luaNetworkAPICloudSyncUserData(lua_State* L) {
    ScriptCallFrame frame(L);
    String name = frame.GetString(1);
    const Set<String> files = CloudReadNames(L, 2);
    const String completion = frame.Has(3) ? frame.GetString(3) : String();
    const bool sync = frame.Has(4) && frame.GetBoolean(4);
    const bool autoContinue = frame.Has(5) && frame.GetBoolean(5);
    // Unlike the two flags before it, this one counts as true when left out.
    const bool startFlag = !frame.Has(6) || frame.GetBoolean(6);
    const String state = frame.Has(7) ? frame.GetString(7) : String();
    const String suffix = frame.Has(8) ? frame.GetString(8) : String();
    const String progress = frame.Has(9) ? frame.GetString(9) : String();
    // Everything is copied out by now, including the table at index 2, which must be read while
    // the arguments are still on the stack.
    frame.Clear();
    int32_t kind = sync ? eCloudType_UserDataSync : eCloudType_UserDataStore;
    if (!suffix.empty()) {
        // A suffix changes both the location and the kind, whatever the sync flag says: "save"
        // with "s1" works on "save_s1".
        name = name + "_" + suffix;
        kind = eCloudType_FetchPreviousSeasonSave;
    }
    // Tested before anything is allocated or a thread started, so this early return has nothing to
    // undo.
    NetworkCloudSync* manager = CloudManager();
    if (!manager) {
        lua_pushboolean(L, 0);
        return frame.Results();
    }
    manager->ConfigureLocation(name, kind, files, suffix);
    auto* data = new CloudScriptUser{completion, state, nullptr};
    if (!progress.empty()) data->mpProgress = CloudStartProgress(L, progress);
    // One flag serves all sessions. It is lowered before the start, or a cancel left from earlier
    // would end this sync at its first progress report.
    gCloudCancel.store(false);
    CloudSyncCallbacks callbacks = CloudMakeCallbacks(data, !state.empty(), data->mpProgress != nullptr);
    const bool started = manager->StartSync(name, startFlag, autoContinue, callbacks);
    if (!started) CloudDisarm(callbacks, data);
    lua_pushboolean(L, started ? 1 : 0);
    return frame.Results();
}

int luaNetworkAPICloudSyncProcessLocation(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    const bool flag = frame.Has(2) && frame.GetBoolean(2);
    const String completion = frame.Has(3) ? frame.GetString(3) : String();
    frame.Clear();
    // Belongs to the callbacks made next, so it is freed with them even when there is no manager
    // to take them.
    auto* data = new CloudScriptUser{completion, String(), nullptr};
    CloudSyncCallbacks callbacks = CloudMakeCallbacks(data, false, false);
    NetworkCloudSync* manager = CloudManager();
    // The commit is started only after processing was accepted. Both calls share one callbacks
    // record and so the same completion.
    const bool ok =
        manager && manager->ProcessLocation(name, callbacks, flag) && manager->StartCommit(name, true, callbacks);
    if (!ok && callbacks->mpCompletion) {
        // Not started: reported at once, with the not-started value set.
        callbacks->mpCompletion = nullptr;
        // The failed value stays false here; the script tells this case by the last value. It also
        // covers a missing manager, which the user data sync reports only through its false
        // answer.
        CloudQueueResult(completion, false, String(), false, false, true, false, true);
    }
    lua_pushboolean(L, ok ? 1 : 0);
    return frame.Results();
}

// A plain delete is enough because the resolve call creates its record without progress.
void CloudReleaseName(void* user) { delete static_cast<CloudScriptUser*>(user); }

int luaNetworkAPICloudSyncResolveLocationConflict(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    const bool keepLocal = frame.GetBoolean(2);
    const String completion = frame.GetString(3);
    frame.Clear();
    NetworkCloudSync* manager = CloudManager();
    bool ok = false;
    // The user record is created only when there is a manager to receive it along with its release
    // function. Without one the script gets false and no completion call.
    if (manager)
        ok = manager->ResolveConflict(name, keepLocal, &CloudSyncCompleteCallback,
                                      new CloudScriptUser{completion, String(), nullptr}, &CloudReleaseName);
    lua_pushboolean(L, ok ? 1 : 0);
    return frame.Results();
}

int luaNetworkAPICloudGetPatchPath(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    NetworkCloudSync* manager = CloudManager();
    const String path = manager ? manager->GetPatchPath() : String();
    // An empty path becomes nil, so that a script can test it directly; an empty string would
    // count as true in Lua.
    if (path.empty())
        lua_pushnil(L);
    else
        lua_pushlstring(L, path.c_str(), path.size());
    return frame.Results();
}

int luaNetworkAPICloudCancelAll(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    // Only raises the flag and returns at once. Running syncs see it at their next progress report
    // or through IsCancelRequested, and it stays up until a user data or content sync is started.
    gCloudCancel.store(true);
    return frame.Results();
}

int luaNetworkAPICloudCheckLocalSize(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    frame.Clear();
    NetworkCloudSync* manager = CloudManager();
    // 0 is also the answer when there is no manager.
    lua_pushnumber(L, lua_Number(manager ? manager->GetLocalSize(name) : 0));
    return frame.Results();
}

int luaNetworkCloudErase(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    frame.Clear();
    // Pushes no result, so the script is not told when there is no manager to erase the location.
    if (NetworkCloudSync* manager = CloudManager()) manager->EraseLocation(name);
    return frame.Results();
}

int luaNetworkAPICloudSyncContent(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    const bool patch = frame.GetBoolean(2);
    const String completion = frame.GetString(3);
    const String progress = frame.Has(4) ? frame.GetString(4) : String();
    frame.Clear();
    NetworkCloudSync* manager = CloudManager();
    if (!manager) {
        lua_pushboolean(L, 0);
        return frame.Results();
    }
    auto* data = new CloudScriptUser{completion, String(), nullptr};
    if (!progress.empty()) data->mpProgress = CloudStartProgress(L, progress);
    // Content locations are configured with no file names and no suffix; only the kind tells a
    // patch from other downloaded content.
    manager->ConfigureLocation(name, patch ? eCloudType_ContentPatch : eCloudType_ContentDLC, Set<String>(),
                               String());
    gCloudCancel.store(false);
    // The step runs with or without a record: it answers the cancel flag.
    CloudSyncCallbacks callbacks = CloudMakeCallbacks(data, false, true);
    // The start flag is fixed to false and automatic continuation to true, so the script is given
    // no say in either.
    const bool started = manager->StartSync(name, false, true, callbacks);
    if (!started) CloudDisarm(callbacks, data);
    lua_pushboolean(L, started ? 1 : 0);
    return frame.Results();
}

int luaNetworkAPICloudMountContent(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    frame.Clear();
    NetworkCloudSync* manager = CloudManager();
    // Mounted as downloaded content: its descriptions run only while the
    // manager marks the folder verified.
    const bool mounted = manager && manager->HasLocation(name) && manager->MountLocation(name);
    // Runs even when the mount failed or there is no manager, unlike the function below, which
    // needs a manager for it.
    CloudAssemble();
    lua_pushboolean(L, mounted ? 1 : 0);
    return frame.Results();
}

int luaNetworkAPICloudMountAllContent(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    NetworkCloudSync* manager = CloudManager();
    const bool mounted = manager && manager->MountAllLocations();
    if (manager) CloudAssemble();
    lua_pushboolean(L, mounted ? 1 : 0);
    return frame.Results();
}

// The names on the left are the ones scripts call, so changing one breaks the scripts that use it.
constexpr ScriptFunctionBinding kCloudBindings[] = {
    {"NetworkAPICloudSyncUserData", &luaNetworkAPICloudSyncUserData},
    {"NetworkAPICloudSyncProcessLocation", &luaNetworkAPICloudSyncProcessLocation},
    {"NetworkAPICloudSyncResolveLocationConflict", &luaNetworkAPICloudSyncResolveLocationConflict},
    {"NetworkAPICloudGetPatchPath", &luaNetworkAPICloudGetPatchPath},
    {"NetworkAPICloudCancelAll", &luaNetworkAPICloudCancelAll},
    {"NetworkAPICloudCheckLocalSize", &luaNetworkAPICloudCheckLocalSize},
    {"NetworkCloudErase", &luaNetworkCloudErase},
    {"NetworkAPICloudSyncContent", &luaNetworkAPICloudSyncContent},
    {"NetworkAPICloudMountContent", &luaNetworkAPICloudMountContent},
    {"NetworkAPICloudMountAllContent", &luaNetworkAPICloudMountAllContent},
    {"DbgListCloudData", &ScriptAnswerNothing},
};

}  // namespace

// ---- CloudSyncProgress -----------------------------------------------------------------

bool CloudSyncProgress::OnProgress(const String&, bool final, uint64_t done, uint64_t total, void* user) {
    // Read once, so that the finished mark and the returned answer agree even if the flag changes
    // during the call.
    const bool cancel = gCloudCancel.load();
    if (auto* record = static_cast<CloudSyncProgress*>(user)) {
        os::ScopedLock lock(record->mLock);
        record->mDone = done;
        record->mTotal = total;
        // A cancel finishes the record too, so the progress thread ends without waiting for a
        // final report.
        if (final || cancel) record->mbFinished = true;
    }
    return cancel;
}

void CloudSyncProgress::Read(uint64_t& done, uint64_t& total, bool& finished) {
    // Takes the same lock as OnProgress, so the amount done and the total come from the same
    // report.
    os::ScopedLock lock(mLock);
    done = mDone;
    total = mTotal;
    finished = mbFinished;
}

void CloudSyncProgress::Finish() {
    os::ScopedLock lock(mLock);
    // Leaves the counts alone, so the thread's last step still shows the latest figures. Repeating
    // it does no harm: a refused start calls it in CloudDisarm and again on release.
    mbFinished = true;
}

namespace LuaCloud {

void BindScriptFunctions() { LuaBindScriptFunctions(kCloudBindings, "online"); }

// Lets code outside the progress step poll for a cancel; the flag is atomic, so it may be asked
// from another thread without a lock.
bool IsCancelRequested() { return gCloudCancel.load(); }

}  // namespace LuaCloud
