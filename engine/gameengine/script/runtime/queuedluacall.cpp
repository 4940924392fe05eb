// Queued Lua calls: the argument copies and the locked queue the main thread
// empties at each script update.
#include "gameengine/script/runtime/queuedluacall.h"

#include <lua.h>

#include <memory>
#include <new>
#include <utility>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/containers/list.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "platform/os/sync.h"

// The one compiled instance of the queue's container.
QV_DECLARE_CONTAINER(List<LuaCallback*>);

namespace {

os::CriticalSection gQueueLock{4000};
// Guarded by gQueueLock; owned pointers in queuing order.
List<LuaCallback*> gQueue;

// Calls taken out of the queue; those still held when it goes are deleted.
struct TakenCalls {
    List<LuaCallback*>::Sequence mCalls;
    TakenCalls() = default;
    TakenCalls(const TakenCalls&) = delete;
    TakenCalls& operator=(const TakenCalls&) = delete;
    ~TakenCalls() {
        for (LuaCallback* call : mCalls)
            delete call;
    }
    // Every queued call, taken under the lock.
    bool Take() {
        os::ScopedLock lock(gQueueLock);
        mCalls.swap(gQueue);
        return !mCalls.empty();
    }
};

}  // namespace

LuaCallback::~LuaCallback() {
    for (const Argument& argument : mArguments) {
        argument.mpType->Destroy(argument.mpValue);
        Memory::Free(argument.mpValue);
    }
}

bool LuaCallback::AddArgument(const void* value, MetaClassDescription* type) {
    if (!value || !type || !type->mTypeFunctions || !type->mTypeFunctions->CopyConstruct) return false;
    if (type == GetMetaClassDescription<String>()) {
        // A text's copy asks for its room first, so that a reply of many
        // megabytes the heap cannot hold fails here and the process goes on.
        const String& text = *static_cast<const String*>(value);
        String copy;
        if (copy.TryReserve(text.size())) {
            copy.append(text.data(), text.size());
            return AddArgument(std::move(copy));
        }
        EngineLog("LuaCallback", "no memory to copy a text of %zu bytes for %s; it is passed empty", text.size(),
                  mName.c_str());
        AddArgument(String());
        return false;
    }
    void* copy = Memory::Alloc(type->mSize ? type->mSize : 1, 16);
    if (!copy) return false;
    type->CopyConstruct(copy, value);
    mArguments.push_back({copy, type});
    return true;
}

bool LuaCallback::AddArgument(String&& text) {
    void* block = Memory::Alloc(sizeof(String), 16);
    if (!block) return false;
    new (block) String(std::move(text));
    mArguments.push_back({block, GetMetaClassDescription<String>()});
    return true;
}

void ScriptManager::QueueCall(LuaCallback* call) {
    if (!call) return;
    os::ScopedLock lock(gQueueLock);
    gQueue.push_back(call);
}

void ScriptManager::RunQueuedCalls(lua_State* L) {
    if (!L) return;
    // The lock is held only to take the calls: a worker that queues while
    // Lua runs never waits, and what is queued meanwhile runs in this pass.
    TakenCalls taken;
    while (taken.Take()) {
        while (!taken.mCalls.empty()) {
            const std::unique_ptr<LuaCallback> call(taken.mCalls.front());
            taken.mCalls.pop_front();
            const int top = lua_gettop(L);
            if (!call->GetName().empty() && lua_checkstack(L, int(call->GetArguments().size()) + 2)) {
                lua_pushglobaltable(L);
                lua_pushlstring(L, call->GetName().c_str(), call->GetName().size());
                lua_rawget(L, -2);
                lua_remove(L, -2);
                if (lua_type(L, -1) == LUA_TFUNCTION) {
                    const int function = lua_gettop(L);
                    for (const LuaCallback::Argument& argument : call->GetArguments())
                        PushValue(L, argument.mpValue, argument.mpType);
                    CallFunction(L, function);
                }
            }
            lua_settop(L, top);
        }
    }
}

void ScriptManager::ClearQueuedCalls() {
    TakenCalls taken;
    taken.Take();
}

int32_t ScriptManager::GetQueuedCallCount() {
    os::ScopedLock lock(gQueueLock);
    return int32_t(gQueue.size());
}
