// Script threads: the thread list, the Lua-side representation, resuming,
// every wait with its end, killing and releasing, and the handlers.
#include "gameengine/script/runtime/threads/scriptthread.h"

#include <lua.h>

#include <cstdio>

#include "gameengine/core/jobs/threadpool.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/containers/list.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/system/handles/resourcemeta.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/script/base/scriptlog.h"
#include "gameengine/script/runtime/scriptmanager.h"

// The pending handlers use the one compiled instance.
QV_DECLARE_CONTAINER(List<Ptr<ScriptSleepHandler>>);

namespace {

LinkedList<ScriptThread, 0> gThreads;
// Handlers whose threads let go of them before they were done, in order.
List<Ptr<ScriptSleepHandler>> gPendingHandlers;

// True while the coroutine runs (it woke or resumed itself): resuming it
// again would corrupt its stack.
bool IsRunning(lua_State* coroutine) {
    lua_Debug ar;
    // Both tests are needed. A coroutine that has not started, or has finished, also reports
    // LUA_OK but has no active call at level 0, while one suspended in a yield reports LUA_YIELD.
    return lua_status(coroutine) == LUA_OK && lua_getstack(coroutine, 0, &ar) != 0;
}

}  // namespace

ScriptSleepHandler::~ScriptSleepHandler() = default;

void ArgHolder::PushResults(lua_State* L) {
    for (const LuaRef& value : mValues)
        value.Push(L);
}

ScriptSleepHandlerThreaded::~ScriptSleepHandlerThreaded() = default;

void ScriptSleepHandlerThreaded::IsDone() {
    // Completion alone is not enough, because the worker still has to write mbWorkLeft after
    // setting it. Deleting the handler between the two would let the worker write into freed
    // memory. The acquire load pairs with the release store in WorkItem, so the results of Run are
    // visible here once the flag is seen.
    if (mCompletion.IsSet() && mbWorkLeft.load(std::memory_order_acquire)) mbDone = true;
}

// False means no work was queued, so no pool thread will run this handler.
bool ScriptSleepHandlerThreaded::Start() {
    ThreadPool* pool = ThreadPool::Get(mPoolIndex);
    if (!pool) {
        ScriptLog("ScriptSleepHandlerThreaded: no thread pool in slot %d", mPoolIndex);
        return false;
    }
    if (!pool->QueueWorkItem(&WorkItem, this)) {
        ScriptLog("ScriptSleepHandlerThreaded: the pool of slot %d took no work", mPoolIndex);
        return false;
    }
    return true;
}

// Runs on a pool thread. It must not touch the handler after the final store, since from then on
// IsDone may report it done and the polling side may delete it.
void ScriptSleepHandlerThreaded::WorkItem(void* handler) {
    auto* self = static_cast<ScriptSleepHandlerThreaded*>(handler);
    self->Run();
    self->mCompletion.Set();
    // The last touch of the handler on this thread.
    self->mbWorkLeft.store(true, std::memory_order_release);
}

ScriptThread::ScriptThread(lua_State* coroutine) : mpCoroutine(coroutine) { gThreads.AddTail(this); }

ScriptThread::~ScriptThread() { RemoveControllerDelegate(); }

// Runs as a Lua C function whose first argument is the address that receives the new thread. It
// makes two registry entries: the thread pointer leads to a table {coroutine, pointer}, and the
// coroutine leads to the pointer, which GetFromState reads. The registry also keeps the coroutine
// from being collected while nothing else refers to it.
int ScriptThread::CreateInState(lua_State* L) {
    auto* result = static_cast<ScriptThread**>(lua_touserdata(L, 1));
    lua_State* coroutine = lua_newthread(L);
    const int coroutineIndex = lua_gettop(L);
    lua_createtable(L, 2, 0);
    const int table = lua_gettop(L);
    lua_pushvalue(L, coroutineIndex);
    lua_rawseti(L, table, 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ScriptManager::GetScriptThreadMetatableRef());
    lua_setmetatable(L, table);
    // The result is stored at once because the table and registry writes that follow can raise a
    // Lua memory error, and the object already exists by then.
    auto* thread = new ScriptThread(coroutine);
    *result = thread;
    lua_pushlightuserdata(L, thread);
    lua_rawseti(L, table, 2);
    lua_pushlightuserdata(L, thread);
    lua_pushvalue(L, table);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, coroutineIndex);
    lua_pushlightuserdata(L, thread);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return 0;
}

// Looks up the coroutine L itself as a registry key. A state without such an entry, like one not
// made by CreateInState, gives null, and the wait functions use this to ignore calls from outside
// a script thread.
ScriptThread* ScriptThread::GetFromState(lua_State* L) {
    if (!L) return nullptr;
    lua_checkstack(L, 1);
    lua_pushthread(L);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* thread =
        lua_type(L, -1) == LUA_TLIGHTUSERDATA ? static_cast<ScriptThread*>(lua_touserdata(L, -1)) : nullptr;
    lua_pop(L, 1);
    return thread;
}

// Moves the top argCount values of L, with the function below them if withFunction is set, to the
// coroutine and runs it until it yields, ends or fails. The values leave L on every path,
// including the early returns, so callers never pop them.
void ScriptThread::Resume(lua_State* L, ScriptThread* thread, int argCount, int resultCount,
                          bool withFunction) {
    const int n = argCount + (withFunction ? 1 : 0);
    lua_State* coroutine = thread->mpCoroutine;
    if (IsRunning(coroutine)) {
        lua_pop(L, n);
        return;
    }
    if (!lua_checkstack(coroutine, n)) {
        lua_pop(L, n);
        thread->Kill(L);
        return;
    }
    lua_xmove(L, coroutine, n);
    // Resumes can nest when a running script wakes another thread, so the outer coroutine is
    // remembered and put back after the call.
    lua_State* previous = ScriptManager::GetCurrentCoroutine();
    ScriptManager::SetCurrentCoroutine(coroutine);
    const int status = lua_resume(coroutine, L, argCount);
    if (status == LUA_OK || status == LUA_YIELD) {
        const int count = resultCount == -1 ? lua_gettop(coroutine) : resultCount;
        if (count > 0 && lua_checkstack(L, count)) {
            // Fits the stack to the requested number. With resultCount 2, three values left by the
            // coroutine are cut to the first two, and a single value is followed by a nil.
            lua_settop(coroutine, count);
            lua_xmove(coroutine, L, count);
        } else if (count == 0) {
            lua_settop(coroutine, 0);
        }
    }
    ScriptManager::SetCurrentCoroutine(previous);
    // An error value stays on the dead coroutine and goes with it.
    if (status != LUA_YIELD) thread->Kill(L);
}

// Removes both registry entries made by CreateInState, so Lua can collect the coroutine, then
// frees the object. With a null L only the object is freed. The thread must be off the thread list
// by now, as KillAll arranges.
void ScriptThread::ReleaseLuaThread(ScriptThread* thread, lua_State* L) {
    if (L && thread) {
        const int top = lua_gettop(L);
        lua_checkstack(L, 4);
        lua_pushlightuserdata(L, thread);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (!lua_isnil(L, -1)) {
            lua_pushlightuserdata(L, thread);
            lua_pushnil(L);
            lua_rawset(L, LUA_REGISTRYINDEX);
            lua_rawgeti(L, -1, 1);
            if (!lua_isnil(L, -1)) {
                lua_pushnil(L);
                lua_rawset(L, LUA_REGISTRYINDEX);
            } else {
                lua_pop(L, 1);
            }
            // A script may still hold the thread table, so its pointer slot is emptied before the
            // object it names is deleted.
            lua_pushnil(L);
            lua_rawseti(L, -2, 2);
        }
        lua_settop(L, top);
    }
    delete thread;
}

void ScriptThread::WaitOnController(lua_State* L, Ptr<WaitableController> controller) {
    if (ScriptThread* thread = GetFromState(L)) thread->AddControllerWait(controller);
    controller.Clear();
}

void ScriptThread::AddControllerWait(Ptr<WaitableController> controller) {
    // Without a controller nothing would ever end the wait: record nothing,
    // so the next pass resumes the thread.
    if (!controller) return;
    // The earlier controller's delegate would later call a thread that may be gone.
    RemoveControllerDelegate();
    controller->AddEndCallback(this);
    mFlags |= eFlag_WaitController;
    mpController = controller;
}

// Each table pairs the lookup of an instance's end callbacks with the id field and the handler to
// use. Both kinds share eFlag_WaitDialog, so only the id field, -1 when unset, tells them apart.
const ScriptThread::DialogWait ScriptThread::kDialogGraphWait = {
    &ScriptHooks::FindDlgInstanceEndCallbacks, &ScriptThread::mDlgInstance, &ScriptThread::OnDlgInstanceDone};
const ScriptThread::DialogWait ScriptThread::kLegacyDialogWait = {
    &ScriptHooks::FindDialogManagerInstanceEndCallbacks, &ScriptThread::mDialogManagerInstance,
    &ScriptThread::OnDialogManagerInstanceDone};

void ScriptThread::WaitOnDialogManagerInstance(lua_State* L, int32_t id) {
    BeginDialogWait(L, id, kLegacyDialogWait);
}
void ScriptThread::WaitOnDialog(lua_State* L, int32_t id) { BeginDialogWait(L, id, kDialogGraphWait); }

void ScriptThread::ReleaseDialogManagerInstanceWaits(int32_t id) {
    if (id == -1) return;
    // From the head again after each release: the resumed script may end or
    // make threads.
    for (;;) {
        ScriptThread* waiting = GetFirst();
        while (waiting && !((waiting->mFlags & eFlag_WaitDialog) && waiting->mDialogManagerInstance == id))
            waiting = GetNext(waiting);
        if (!waiting) return;
        // The flag and the id are cleared before the script resumes, so the released thread no
        // longer matches and the search moves on to the next one.
        waiting->EndDialogWait(kLegacyDialogWait);
    }
}

void ScriptThread::BeginDialogWait(lua_State* L, int32_t id, const DialogWait& kind) {
    ScriptThread* thread = GetFromState(L);
    if (!thread || id == -1) return;
    CallbackList* ends = kind.mpFind(id);
    // An instance without a callback list could never report its end, so no wait is recorded for
    // it.
    if (!ends) return;
    ends->Add(MakeMethodCallback(thread, kind.mpDone));
    thread->mFlags |= eFlag_WaitDialog;
    thread->*kind.mpId = id;
}

void ScriptThread::DropDialogDelegate(const DialogWait& kind) {
    if (this->*kind.mpId == -1) return;
    // An instance that no longer exists leaves the id as it was.
    if (CallbackList* ends = kind.mpFind(this->*kind.mpId)) {
        // An equal delegate finds the registered one; it lives for the removal only.
        if (FunctionBase* pattern = MakeMethodCallback(this, kind.mpDone)) {
            ends->Remove(pattern);
            pattern->Delete(FunctionBase::kDelete_Free);
        } else {
            ends->RemoveMethod(this, kind.mpDone);  // no memory: a pattern on the stack
        }
        this->*kind.mpId = -1;
    }
}

void ScriptThread::EndDialogWait(const DialogWait& kind) {
    DropDialogDelegate(kind);
    // DropDialogDelegate keeps the id when the instance is already gone, so it is cleared here for
    // that case too.
    this->*kind.mpId = -1;
    mFlags &= ~uint32_t(eFlag_WaitDialog);
    // A paused thread only loses its wait here; ReleaseSleep resumes it when the last pause is
    // lifted.
    if (!(mFlags & eFlag_Paused)) ResumeFromWait(ScriptManager::GetState());
}

// Takes ownership of the handler and nulls the caller's pointer, whether or not L belongs to a
// script thread. Null is returned when it does not.
ScriptThread* ScriptThread::SetSleepHandler(lua_State* L, ScriptSleepHandler*& handler) {
    ScriptSleepHandler* taken = handler;
    handler = nullptr;
    ScriptThread* thread = GetFromState(L);
    if (!thread) {
        // Its work may still be running: never deleted before it is done.
        DisposeHandler(taken);
        return nullptr;
    }
    thread->AttachHandler(taken);
    return thread;
}

void ScriptThread::AttachHandler(ScriptSleepHandler* handler) {
    // Attaching the handler already held must not dispose of it, hence the comparison.
    if (mpSleepHandler && mpSleepHandler != handler) DisposeHandler(mpSleepHandler);
    mpSleepHandler = handler;
    if (handler) mFlags |= eFlag_WaitHandler;
}

void ScriptThread::SetSleepTime(float seconds) {
    mSleepTime = seconds;
    mFlags |= eFlag_Sleeping;
}

void ScriptThread::SetNextFrameWait() {
    mFrameAtWait = ScriptHooks::GetFrameNumber();
    mFlags |= eFlag_WaitNextFrame;
}

void ScriptThread::SetCallbacksWait() {
    mFlushCountAtWait = PropertySet::GetFlushCount();
    mFlags |= eFlag_WaitCallbacks;
}

// Pauses nest. After two AddSleep calls the first ReleaseSleep only takes the count from 2 to 1;
// the second takes it to 0, clears the flag and may resume the thread.
void ScriptThread::AddSleep() {
    if (mPauseCount == 0) mFlags |= eFlag_Paused;
    ++mPauseCount;
}

void ScriptThread::ReleaseSleep() {
    const int32_t before = mPauseCount--;
    if (before != 1) return;
    mFlags &= ~uint32_t(eFlag_Paused);
    // A wait still pending will resume the thread when it ends, so resuming now would cut that
    // wait short.
    if (mFlags & (eMask_Waits | eFlag_Stopped)) return;
    ResumeFromWait(ScriptManager::GetState());
}

// Hands the top count values of L to the thread as the results of its yield. They are popped from
// L whether the thread is stopped, paused or resumed.
void ScriptThread::Wake(lua_State* L, int count) {
    if (mFlags & eFlag_Stopped) {
        lua_pop(L, count);
        return;
    }
    mFlags &= ~uint32_t(eFlag_Waiting);
    if (mFlags & eFlag_Paused) {
        if (count <= 0) return;
        // A paused thread cannot take the values yet, so they are parked in a handler that is
        // already done. Update delivers them like any other handler's results once the pause is
        // over.
        auto* holder = new ArgHolder;
        holder->mValues.resize(size_t(count));
        // Negative indices keep the order: with count 2 the values at -2 and -1 go to slots 0 and
        // 1.
        for (int i = 0; i < count; ++i)
            LuaRef::Store(holder->mValues[size_t(i)], L, i - count);
        lua_pop(L, count);
        holder->mbDone = true;
        AttachHandler(holder);
        return;
    }
    ScriptManager::ControlGarbageCollection(0);
    Resume(L, this, count, 0, false);
}

// Stops the thread and undoes its waits but does not free it, so a caller such as Resume can still
// use the pointer. A second call finds no waits left to undo.
void ScriptThread::Kill(lua_State*) {
    const uint32_t previous = mFlags;
    // Raised first, so that anything calling back during the teardown finds the thread stopped and
    // does not resume it.
    mFlags |= eFlag_Stopped;
    if (previous & eFlag_WaitController) RemoveControllerDelegate();
    if (previous & eFlag_WaitHandler) {
        // Work may still be running on a pool thread, so the handler goes through DisposeHandler
        // rather than a plain delete.
        DisposeHandler(mpSleepHandler);
        mpSleepHandler = nullptr;
    }
    if (previous & eFlag_WaitDialog) {
        // The shared flag does not say which kind of dialog is awaited, so both are tried; the one
        // whose id is -1 does nothing.
        DropDialogDelegate(kLegacyDialogWait);
        DropDialogDelegate(kDialogGraphWait);
    }
    if (previous & eFlag_Sleeping) mSleepTime = 0.0f;
    if (previous & eFlag_WaitNextFrame) mFrameAtWait = 0;
    if (previous & eFlag_WaitCallbacks) mFlushCountAtWait = 0;
    mFlags &= ~uint32_t(eMask_Waits);
}

// The argument is the reverse of the method's name: true forbids sleeping, false allows it again.
void ScriptThread::SetAllowSleep(bool noSleep) {
    if (noSleep)
        mFlags |= eFlag_NoSleep;
    else
        mFlags &= ~uint32_t(eFlag_NoSleep);
}

void ScriptThread::OnYield() {
    if (!(mFlags & eFlag_NoSleep)) return;
    String stack;
    (void)ScriptManager::GetCallStackString(stack, mpCoroutine, false);
}

String ScriptThread::GetStatusString() const {
    String text;
    if (mFlags & eFlag_Stopped) {
        text = "stopped";
    } else if (mFlags & eMask_Waits) {
        if (mFlags & eFlag_WaitController) {
            text = "waiting on controller \"";
            if (mpController) text += mpController->GetName().AsDebugString();
            text += "\"";
        } else if (mFlags & eFlag_WaitDialog) {
            text = "waiting on dialog";
        } else if (mFlags & eFlag_Sleeping) {
            char seconds[64];
            std::snprintf(seconds, sizeof(seconds), "%f", double(mSleepTime));
            text = "sleeping for ";
            text += seconds;
            text += " seconds";
        } else if (mFlags & eFlag_WaitHandler) {
            text = "waiting on handler";
        } else if (mFlags & eFlag_Waiting) {
            text = "waiting";
        } else if (mFlags & eFlag_WaitNextFrame) {
            text = "waiting for next frame";
        } else {
            text = "waiting for callbacks";
        }
    }
    if (mFlags & eFlag_Paused) {
        if (!text.empty()) text += ", ";
        char count[32];
        std::snprintf(count, sizeof(count), "paused (%d)", mPauseCount);
        text += count;
    }
    if (text.empty()) {
        const int status = lua_status(mpCoroutine);
        // LUA_OK also covers a coroutine that has not started yet, which therefore reads "running"
        // too.
        text = status == LUA_OK ? "running" : status == LUA_YIELD ? "yielded" : "error";
    }
    return text;
}

// Polls at most one wait per pass, the handler before the others, and resumes the thread once
// nothing holds it. Controller and dialog waits are not polled here; their end callbacks clear
// them.
void ScriptThread::Update(lua_State* L) {
    int argCount = 0;
    if (mFlags & eFlag_WaitHandler) {
        ScriptSleepHandler* handler = mpSleepHandler;
        if (handler && !handler->mbDone) handler->IsDone();
        // While paused, a finished handler stays attached with its results, so they are not lost
        // before the thread can take them.
        if (!(mFlags & eFlag_Paused) && (!handler || handler->mbDone)) {
            const int top = lua_gettop(L);
            if (handler) handler->PushResults(L);
            argCount = lua_gettop(L) - top;
            // The handler is gone and its flag cleared before the resume below, because the
            // resumed script may attach a new one.
            delete handler;
            mpSleepHandler = nullptr;
            mFlags &= ~uint32_t(eFlag_WaitHandler);
        }
    } else if (mFlags & eFlag_Sleeping) {
        // A sleep of 0.05 seconds at 0.02 per frame leaves 0.03, then 0.01, then less than zero,
        // so the third pass ends it. A sleep of zero ends on the first pass.
        mSleepTime -= ScriptHooks::GetFrameTime();
        if (!(mSleepTime > 0.0f)) {
            mSleepTime = 0.0f;
            mFlags &= ~uint32_t(eFlag_Sleeping);
        }
    } else if (mFlags & eFlag_WaitNextFrame) {
        // Testing for a different number, not a greater one, also works if the frame counter wraps
        // or restarts.
        if (mFrameAtWait != ScriptHooks::GetFrameNumber()) {
            mFrameAtWait = 0;
            mFlags &= ~uint32_t(eFlag_WaitNextFrame);
        }
    } else if (mFlags & eFlag_WaitCallbacks) {
        if (mFlushCountAtWait != PropertySet::GetFlushCount()) {
            mFlushCountAtWait = 0;
            mFlags &= ~uint32_t(eFlag_WaitCallbacks);
        }
    }
    if (mFlags & eMask_NotResumable) {
        // Results taken from a handler while another wait is still set.
        lua_pop(L, argCount);
        return;
    }
    ScriptManager::ControlGarbageCollection(0);
    Resume(L, this, argCount, 0, false);
}

// Resumes the script straight from the controller's callback, without waiting for the next thread
// pass.
void ScriptThread::OnControllerComplete(PlaybackController*) {
    if (mpController) RemoveControllerDelegate();
    mFlags &= ~uint32_t(eFlag_WaitController);
    if (!(mFlags & eFlag_Paused)) ResumeFromWait(ScriptManager::GetState());
}

void ScriptThread::OnDialogManagerInstanceDone(int) { EndDialogWait(kLegacyDialogWait); }
void ScriptThread::OnDlgInstanceDone(int) { EndDialogWait(kDialogGraphWait); }

void ScriptThread::ResumeFromWait(lua_State* L) {
    if (!L || (mFlags & eFlag_Stopped)) return;
    ScriptManager::ControlGarbageCollection(0);
    Resume(L, this, 0, 0, false);
}

void ScriptThread::RemoveControllerDelegate() {
    if (!mpController) return;
    mpController->RemoveEndCallback(this);
    // Clearing the pointer makes a second call harmless, which matters because Kill, the
    // destructor and the end callback all come through here.
    mpController.Clear();
}

// A finished handler is deleted at once. An unfinished one is told to abort and parked, since its
// worker may still be using it; PollPendingHandlers frees it later.
void ScriptThread::DisposeHandler(ScriptSleepHandler* handler) {
    if (!handler) return;
    if (handler->mbDone) {
        delete handler;
        return;
    }
    handler->Abort();
    gPendingHandlers.push_back(Ptr<ScriptSleepHandler>(handler));
}

ScriptThread* ScriptThread::GetFirst() { return gThreads.GetHead(); }
int32_t ScriptThread::GetCount() { return gThreads.GetCount(); }
void ScriptThread::Unlink(ScriptThread* thread) { gThreads.Remove(thread); }
int32_t ScriptThread::GetPendingHandlerCount() { return int32_t(gPendingHandlers.size()); }

// Handlers parked here no longer have a thread, so their results are never pushed to Lua.
void ScriptThread::PollPendingHandlers() {
    for (auto it = gPendingHandlers.begin(); it != gPendingHandlers.end();) {
        ScriptSleepHandler* handler = it->get();
        handler->IsDone();
        if (handler->mbDone) {
            delete handler;
            it = gPendingHandlers.erase(it);
        } else {
            ++it;
        }
    }
}

void ScriptThread::KillAll(lua_State* L) {
    // Starts from the head each time, since every round removes the thread it handled. Unfinished
    // handlers outlive this loop in the pending list.
    while (ScriptThread* thread = gThreads.GetHead()) {
        thread->Kill(L);
        gThreads.Remove(thread);
        ReleaseLuaThread(thread, L);
    }
}

int32_t ScriptThreadResumeAction::Execute() {
    ScriptThread* thread = mThread.Get();
    lua_State* L = ScriptManager::GetState();
    if (!thread || !L) return 0;
    lua_pushinteger(L, mValue);
    // Wake consumes the pushed integer on every path, so the main stack stays balanced; the script
    // receives it as the result of its yield.
    thread->Wake(L, 1);
    return 0;
}
