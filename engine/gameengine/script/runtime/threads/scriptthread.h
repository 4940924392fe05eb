// Script threads: ScriptThread (a coroutine of the main state and what it
// waits for), the sleep-handler interface for waits on arbitrary work, the
// value holder of ScriptThread::Wake, and the handler whose work runs on a
// thread pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/handles/mtqueuedaction.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/jobs/threadsync.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/base/metatypename.h"
#include "gameengine/script/runtime/values/luaref.h"
#include "gameengine/script/runtime/threads/waitablecontroller.h"

class CallbackList;
// The type a controller's end callbacks hand over; never looked into here.
class PlaybackController;
struct lua_State;

// An object a script thread can wait on. Owned by the waiting thread, or by
// the pending-handler list once its thread let go of it before it was done.
class ScriptSleepHandler {
public:
    ScriptSleepHandler() = default;
    ScriptSleepHandler(const ScriptSleepHandler&) = delete;
    ScriptSleepHandler& operator=(const ScriptSleepHandler&) = delete;
    virtual ~ScriptSleepHandler();

    // Polls the work and sets done when it has finished.
    virtual void IsDone() = 0;
    // Asks the work to stop; it may still need polling until done.
    virtual void Abort() = 0;
    // Pushes the wait's results onto the main state; their count becomes the
    // number of values the coroutine's yield returns.
    virtual void PushResults(lua_State* L) = 0;

    bool mbDone = false;
};

// A Ptr<ScriptSleepHandler> is a plain pointer: its waiting thread owns it.
inline void PtrModifyRefCount(ScriptSleepHandler*, int) {}
QV_META_TYPE_NAME(ScriptSleepHandler, "class ScriptSleepHandler");

// The values handed to a paused thread by ScriptThread::Wake, delivered when
// the pause ends.
class ArgHolder final : public ScriptSleepHandler {
public:
    void IsDone() override {}
    void Abort() override {}
    void PushResults(lua_State* L) override;

    std::vector<LuaRef> mValues;  // in stack order
};

// A handler whose work (Run) runs on a thread of the thread-pool slot it
// names while its script thread waits; Run must not touch the Lua state and
// hands its results over through the subclass's own fields.
class ScriptSleepHandlerThreaded : public ScriptSleepHandler {
public:
    explicit ScriptSleepHandlerThreaded(int32_t poolIndex) : mPoolIndex(poolIndex) {}
    ~ScriptSleepHandlerThreaded() override;

    // Sets done once the work has signalled its completion.
    void IsDone() override;
    void Abort() override {}
    void PushResults(lua_State*) override {}

    // Queues the work on the pool; false (logged) when the slot has no pool
    // or the pool takes no work.
    bool Start();
    virtual void Run() = 0;


private:
    static void WorkItem(void* handler);

    int32_t mPoolIndex;
    SyncEvent mCompletion{false};
    // Stored after the event was set, as the work item's last touch: the
    // event's Set may still be waking waiters when the event already reads
    // set, and the handler must not be deleted under it.
    std::atomic<bool> mbWorkLeft{false};
};

// A Lua coroutine of the main state and the one wait it is in. Threads live
// in one global list in creation order; a stopped thread stays there,
// never resumed again, until the next thread pass releases it.
class ScriptThread : public WeakPointerID, public ListNode<ScriptThread, 0> {
public:
    enum : uint32_t {
        eFlag_Paused = 0x2,
        eFlag_Stopped = 0x4,
        eFlag_Waiting = 0x10,
        eFlag_Sleeping = 0x20,
        eFlag_WaitController = 0x40,
        eFlag_WaitDialog = 0x80,
        eFlag_WaitHandler = 0x100,
        eFlag_WaitNextFrame = 0x200,
        eFlag_WaitCallbacks = 0x400,
        eFlag_NoSleep = 0x1000,
        eMask_Waits = 0x7F0,
        eMask_Busy = 0x7F2,
        eMask_NotResumable = 0x7F6,
    };

    // Zeroes the wait state and appends the thread to the global list.
    explicit ScriptThread(lua_State* coroutine);
    ScriptThread(const ScriptThread&) = delete;
    ScriptThread& operator=(const ScriptThread&) = delete;
    // Releases a controller still held; neither unlinks nor touches a handler.
    virtual ~ScriptThread();

    // The lua_CFunction behind StartThread's creation step: builds the
    // coroutine, the thread table and both registry entries; argument 1 is a
    // light userdata pointing at the caller's ScriptThread* result.
    static int CreateInState(lua_State* L);
    // The thread registered for the coroutine; null for the main state.
    static ScriptThread* GetFromState(lua_State* L);
    // Moves the values into the coroutine and resumes it (withFunction: the
    // function lies below them); a coroutine that ends or fails is killed.
    static void Resume(lua_State* L, ScriptThread* thread, int argCount, int resultCount, bool withFunction);
    // Removes the thread's registry entries (with a state) and deletes it.
    static void ReleaseLuaThread(ScriptThread* thread, lua_State* L);

    // ---- waits: the calling script function yields afterwards ----------------
    static void WaitOnController(lua_State* L, Ptr<WaitableController> controller);
    // A second controller wait first removes and releases the first one; a
    // null controller records nothing.
    void AddControllerWait(Ptr<WaitableController> controller);
    static void WaitOnDialogManagerInstance(lua_State* L, int32_t id);
    // Ends the wait of every thread waiting on the legacy dialog run of that
    // id, for a run that goes without ending (nothing else hears of it).
    static void ReleaseDialogManagerInstanceWaits(int32_t id);
    static void WaitOnDialog(lua_State* L, int32_t id);
    // Gives the handler to the state's thread. Without a thread the handler
    // is not attached: a done one is deleted, any other aborted and left to
    // the pending-handler list. `handler` is cleared in every case.
    static ScriptThread* SetSleepHandler(lua_State* L, ScriptSleepHandler*& handler);
    // The same on this thread, for the resource waits' handlers; `handler`
    // is cleared.
    template <class Handler>
    void SetResourceWaitHandler(Handler*& handler) {
        ScriptSleepHandler* taken = handler;
        handler = nullptr;
        AttachHandler(taken);
    }
    void SetSleepTime(float seconds);
    void SetNextFrameWait();
    void SetCallbacksWait();
    void SetWaiting() { mFlags |= eFlag_Waiting; }

    // ---- pausing, waking, killing ---------------------------------------------
    void AddSleep();
    // At a pause count of 0 a thread without waits is resumed at once.
    void ReleaseSleep();
    // Ends a generic wait and hands the top `count` values of L over.
    void Wake(lua_State* L, int count);
    // Stops the thread for good and disposes of its waits; L is unused.
    void Kill(lua_State* L);
    void SetAllowSleep(bool noSleep);
    void OnYield();
    // Specified with no engine user named.
    String GetStatusString() const;

    // One thread's poll inside the thread pass.
    void Update(lua_State* L);

    // Completion callbacks; the controller's is bound by the controller
    // (WaitableController::AddEndCallback).
    void OnControllerComplete(PlaybackController* controller);
    void OnDialogManagerInstanceDone(int id);
    void OnDlgInstanceDone(int id);

    // Test double's entry: the engine never calls this; tests read the thread's state through it.
    lua_State* GetCoroutine() const { return mpCoroutine; }
    uint32_t GetFlags() const { return mFlags; }
    // Test double's entry: the engine never calls this; tests read the thread's state through it.
    WaitableController* GetAwaitedController() const { return mpController.get(); }
    // Test double's entry: the engine never calls this; tests read the thread's state through it.
    int32_t GetAwaitedDlgInstance() const { return mDlgInstance; }
    // Test double's entry: the engine never calls this; tests read the thread's state through it.
    int32_t GetAwaitedDialogManagerInstance() const { return mDialogManagerInstance; }
    bool IsStopped() const { return (mFlags & eFlag_Stopped) != 0; }

    // ---- the global lists ---------------------------------------------------------
    static ScriptThread* GetFirst();
    static ScriptThread* GetNext(ScriptThread* thread) { return LinkedList<ScriptThread, 0>::Next(thread); }
    // Test double's entry: the engine never calls this; tests count the threads through it.
    static int32_t GetCount();
    static void Unlink(ScriptThread* thread);
    // Handlers let go of before they were done, polled by the thread pass.
    // Test double's entry: the engine never calls this; tests read the pending handlers through it.
    static int32_t GetPendingHandlerCount();
    static void PollPendingHandlers();
    // Kills every thread (with the state, or none) and releases each one.
    static void KillAll(lua_State* L);

private:
    // One kind of dialog instance a thread can wait on: its lookup, the id
    // field and the completion callback.
    struct DialogWait {
        CallbackList* (*mpFind)(int32_t id);
        int32_t ScriptThread::*mpId;
        void (ScriptThread::*mpDone)(int);
    };
    static const DialogWait kDialogGraphWait;
    static const DialogWait kLegacyDialogWait;
    static void BeginDialogWait(lua_State* L, int32_t id, const DialogWait& kind);
    void EndDialogWait(const DialogWait& kind);
    // Takes the delegate off a found instance and forgets its id.
    void DropDialogDelegate(const DialogWait& kind);

    // Makes the handler the one the thread waits on; one it held before
    // goes as DisposeHandler says.
    void AttachHandler(ScriptSleepHandler* handler);
    // Hands a handler that is not done over to the pending list (aborted), or
    // deletes a done one.
    static void DisposeHandler(ScriptSleepHandler* handler);
    void RemoveControllerDelegate();
    // The resume that ends a wait: collector step first, then no values.
    void ResumeFromWait(lua_State* L);

    lua_State* mpCoroutine;
    uint32_t mFlags = 0;
    int32_t mPauseCount = 0;
    Ptr<WaitableController> mpController;
    float mSleepTime = 0.0f;
    int32_t mDlgInstance = -1;
    int32_t mDialogManagerInstance = -1;
    ScriptSleepHandler* mpSleepHandler = nullptr;
    uint32_t mFrameAtWait = 0;
    uint32_t mFlushCountAtWait = 0;
};

// Script threads keep no reference count: a counted pointer to one (a
// caller's slot handed to the platform) only names it.
inline void PtrModifyRefCount(ScriptThread*, int) {}

// Brings a worker's result to a script thread: on the main thread, wakes the
// thread with the one integer; nothing when the thread is gone by then.
class ScriptThreadResumeAction final : public MTQueuedAction {
public:
    // Test double's entry: the action made from the thread itself on the main thread.
    ScriptThreadResumeAction(ScriptThread* thread, int32_t value) : mThread(thread), mValue(value) {}
    // From any thread: a copy of a weak pointer taken on the main thread.
    ScriptThreadResumeAction(const WeakPtr<ScriptThread>& thread, int32_t value)
        : mThread(thread), mValue(value) {}
    int32_t Execute() override;

private:
    WeakPtr<ScriptThread> mThread;
    int32_t mValue;
};
