// LuaCallback: a call of a global Lua function with copies of engine
// values, queued by any thread and run by the main thread at its next script
// update (ScriptManager::QueueCall, RunQueuedCalls, through the queue
// List<LuaCallback*>).
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/base/string.h"
#include "gameengine/meta/base/metatypename.h"

class MetaClassDescription;

class LuaCallback {
public:
    explicit LuaCallback(const String& functionName) : mName(functionName) {}
    // Destroys the argument copies through their descriptions.
    ~LuaCallback();
    LuaCallback(const LuaCallback&) = delete;
    LuaCallback& operator=(const LuaCallback&) = delete;

    // Appends a copy of the value; false (nothing appended) for a type that
    // cannot be copied or when the heap cannot give the block.
    bool AddArgument(const void* value, MetaClassDescription* type);

    struct Argument {
        void* mpValue;
        MetaClassDescription* mpType;
    };
    const String& GetName() const { return mName; }
    const std::vector<Argument>& GetArguments() const { return mArguments; }

private:
    String mName;
    std::vector<Argument> mArguments;
};

QV_META_TYPE_NAME(LuaCallback, "class LuaCallback");

