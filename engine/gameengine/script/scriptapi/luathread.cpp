// Script thread functions: start, inspect, suspend, wake and end script
// threads, and let the running thread wait for game time, the next frame or
// the property-change callbacks (list 27, globals).
#include <lua.h>

#include "gameengine/script/runtime/functions/scriptfunctionlist.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/threads/scriptthread.h"

namespace {

// May answer null, so each caller tests the result before using it.
ScriptThread* ThreadArg(lua_State* L, int index) { return ScriptManager::GetThreadStateFromStack(L, index); }

int luaThreadStart(lua_State* L) {
    // A first argument that is no function returns no value at all, whereas a thread that could
    // not be started returns nil.
    if (lua_type(L, 1) != LUA_TFUNCTION) {
        lua_settop(L, 0);
        return 0;
    }
    // Must come before the stack is cleared, since the function to run is still an argument there.
    ScriptThread* thread = ScriptManager::StartThread(L, 1, 0);
    lua_settop(L, 0);
    if (thread)
        ScriptManager::PushRegistryEntryForPointer(thread, L);
    else
        lua_pushnil(L);
    return lua_gettop(L);
}

int luaGetNumExecutingThreads(lua_State* L) {
    lua_settop(L, 0);
    lua_pushinteger(L, ScriptManager::GetNumExecutingThreads());
    return lua_gettop(L);
}

// Keeps its arguments: they come back ahead of the thread.
int luaGetCurrentThread(lua_State* L) {
    if (ScriptThread* thread = ScriptThread::GetFromState(L))
        ScriptManager::PushRegistryEntryForPointer(thread, L);
    else
        lua_pushnil(L);
    // The count covers the arguments too: called with two, it returns three values, the thread
    // last.
    return lua_gettop(L);
}

int luaYield(lua_State* L) {
    ScriptThread* thread = ScriptThread::GetFromState(L);
    // Outside a script thread there is nothing to suspend, and the arguments come back as results.
    if (!thread) return lua_gettop(L);
    // Has to precede lua_yield, which leaves this function without coming back to it.
    thread->OnYield();
    lua_settop(L, 0);
    return lua_yield(L, 0);
}

// The calling thread records its wait and yields; in the main state nothing
// waits. The stack is cleared either way.
template <class Record>
int WaitInThread(lua_State* L, Record record) {
    // Shared body of the three wait functions. Callers must read their arguments beforehand,
    // because the stack is cleared before `record` runs.
    ScriptThread* thread = ScriptThread::GetFromState(L);
    lua_settop(L, 0);
    if (!thread) return 0;
    // The wait is recorded before yielding, as no statement after lua_yield would run. Lua may
    // leave by a long jump, so keep objects that need a destructor out of this scope.
    record(thread);
    return lua_yield(L, 0);
}

int luaWaitForNextFrame(lua_State* L) {
    return WaitInThread(L, [](ScriptThread* thread) { thread->SetNextFrameWait(); });
}

int luaWaitForCallbacks(lua_State* L) {
    return WaitInThread(L, [](ScriptThread* thread) { thread->SetCallbacksWait(); });
}

int luaSleep(lua_State* L) {
    // A missing or non-numeric argument sleeps for 0 seconds, which still yields once.
    const float seconds = float(lua_tonumberx(L, 1, nullptr));
    return WaitInThread(L, [seconds](ScriptThread* thread) { thread->SetSleepTime(seconds); });
}

int luaThreadSleep(lua_State* L) {
    ScriptThread* thread = ThreadArg(L, 1);
    lua_settop(L, 0);
    // Acts on the thread passed in and does not yield the caller, unlike Sleep.
    if (thread) thread->AddSleep();
    return 0;
}

int luaThreadWake(lua_State* L) {
    ScriptThread* thread = ThreadArg(L, 1);
    lua_settop(L, 0);
    if (thread) thread->ReleaseSleep();
    return lua_gettop(L);
}

// Registered, and change nothing.
int luaThreadSleepAll(lua_State* L) { return lua_gettop(L); }
int luaThreadWakeAll(lua_State* L) { return lua_gettop(L); }

int luaThreadKill(lua_State* L) {
    ScriptThread* thread = ThreadArg(L, 1);
    (void)lua_toboolean(L, 2);
    lua_settop(L, 0);
    if (thread) thread->Kill(L);
    return 0;
}

int luaThreadIsRunning(lua_State* L) {
    bool running = false;
    // A first argument of nil answers false without a look at the others. Otherwise all arguments
    // are tried until one is a thread that has not stopped, so for (a, b) with a stopped and b
    // not, the answer is true.
    if (!lua_isnoneornil(L, 1)) {
        const int top = lua_gettop(L);
        for (int i = 1; i <= top && !running; ++i) {
            ScriptThread* thread = ThreadArg(L, i);
            running = thread && !thread->IsStopped();
        }
    }
    lua_settop(L, 0);
    lua_pushboolean(L, running);
    return 1;
}

int luaThreadIsSleeping(lua_State* L) {
    ScriptThread* thread = ThreadArg(L, 1);
    lua_settop(L, 0);
    // Any one bit of eMask_Busy is enough for true; an argument that is no thread answers false.
    lua_pushboolean(L, thread && (thread->GetFlags() & ScriptThread::eMask_Busy) != 0);
    return 1;
}

int luaThreadAllowSleep(lua_State* L) {
    ScriptThread* thread = ThreadArg(L, 1);
    const bool allow = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (thread) thread->SetAllowSleep(!allow);
    return 0;
}

constinit ScriptFunctionNode gThreadFunctions[] = {
    {&luaGetCurrentThread, "GetCurrentThread"},
    {&luaGetNumExecutingThreads, "GetNumExecutingThreads"},
    {&luaSleep, "Sleep"},
    {&luaThreadAllowSleep, "ThreadAllowSleep"},
    {&luaThreadIsRunning, "ThreadIsRunning"},
    {&luaThreadIsSleeping, "ThreadIsSleeping"},
    {&luaThreadKill, "ThreadKill"},
    {&luaThreadSleep, "ThreadSleep"},
    {&luaThreadSleepAll, "ThreadSleepAll"},
    {&luaThreadStart, "ThreadStart"},
    {&luaThreadWake, "ThreadWake"},
    {&luaThreadWakeAll, "ThreadWakeAll"},
    {&luaWaitForCallbacks, "WaitForCallbacks"},
    {&luaWaitForNextFrame, "WaitForNextFrame"},
    {&luaYield, "Yield"},
};

}  // namespace

void LinkScriptFunctions_Threads(ScriptFunctionList& list) { list.LinkAll(gThreadFunctions); }
