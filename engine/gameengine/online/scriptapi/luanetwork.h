// The online script functions: the account credentials and the services
// request (LuaNetwork), cloud sync and downloaded content (LuaCloud), and the
// HTTP requests, JSON conversions and network documents (LuaHttp).
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/base/string.h"
#include "platform/os/sync.h"

struct lua_State;

namespace LuaNetwork {
// The text form of the value at the index: a string or a number (read from a
// copy, so a traversal's key is left as it is); empty for anything else.
String ValueText(lua_State* L, int index);
// Binds the twelve account and credential functions.
void BindScriptFunctions();
}  // namespace LuaNetwork

namespace LuaCloud {
// Binds the eleven cloud sync and content functions.
void BindScriptFunctions();
// The process-wide cancel flag: set by NetworkAPICloudCancelAll, cleared at
// every user-data or content sync start, read by the running syncs.
// Specified with no engine user named.
bool IsCancelRequested();
}  // namespace LuaCloud

namespace LuaHttp {
// Binds the twenty HTTP, JSON and document functions and
// NetworkResourceUploadJSON.
void BindScriptFunctions();
}  // namespace LuaHttp

// The progress a running cloud sync reports to its script thread. Counted:
// the sync's callbacks hold one reference, the progress thread another; the
// thread calls the script's progress function once per script update while
// the sync runs and ends once finished is set.
class CloudSyncProgress {
public:
    static constexpr uint32_t kLockSpinCount = 4000;

    explicit CloudSyncProgress(const String& function) : mFunction(function) {}

    // The sync's step function: stores the values (final sets finished) and
    // answers the cancel flag; a cancel also sets finished, since a sync told
    // to stop reports no further step.
    static bool OnProgress(const String& location, bool final, uint64_t done, uint64_t total, void* record);

    void Read(uint64_t& done, uint64_t& total, bool& finished);
    void Finish();
    const String& GetFunction() const { return mFunction; }

    void AddRef() { mRefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() {
        if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

private:
    os::CriticalSection mLock{kLockSpinCount};
    String mFunction;
    uint64_t mDone = 0;
    uint64_t mTotal = 0;
    bool mbFinished = false;
    std::atomic<int32_t> mRefCount{1};
};
