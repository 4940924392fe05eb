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
    // cannot be copied or when the heap cannot give the block. A text whose
    // copy the heap cannot hold goes as an empty text (the arguments after it
    // keep their places), with a log line, and answers false.
    bool AddArgument(const void* value, MetaClassDescription* type);
    // Appends the text itself, taken over without a copy (the text is left
    // empty); false (nothing appended, the text as it was) when the heap
    // cannot give the argument's block.
    bool AddArgument(String&& text);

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

