// What the chore and animation script function tests share: the chore-play
// stage with the chore, attachment and animation functions bound in its
// script state, and the controllers the scripts start, taken from the stack
// or from the engine's list.
#pragma once

#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>

#include <string>

#include "animation/choreplaytest.h"
#include "gameengine/animation/scriptapi/luachore.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

class LuaChoreTest : public ChorePlayTest {
protected:
    void SetUp() override {
        ChorePlayTest::SetUp();
        // The engine binds the functions before it makes its state.
        LuaChore::BindScriptFunctions();
        ScriptManager::Shutdown();
        ScriptManager::StateInitialize(false, false);
        L = ScriptManager::GetState();
        ASSERT_NE(L, nullptr);
        Chore::SetDefaultAgentRemap(Map<String, String>());
        OpenStage({"extra"});
    }
    void TearDown() override {
        Chore::SetDefaultAgentRemap(Map<String, String>());
        ChorePlayTest::TearDown();
    }

    // The controller the chunk returns (held by the test), or null.
    PlaybackController* Returned(const std::string& chunk) {
        const int top = lua_gettop(L);
        PlaybackController* c = nullptr;
        if (luaL_loadstring(L, chunk.c_str()) == LUA_OK && lua_pcallk(L, 0, 1, 0, 0, nullptr) == LUA_OK)
            c = LuaGetPlaybackController(L, -1);
        else
            ADD_FAILURE() << chunk << ": " << lua_tostring(L, -1);
        lua_settop(L, top);
        if (c) mControllers.emplace_back(c);
        return c;
    }
    // The newest controller of the engine's list named `name`, or null.
    static PlaybackController* Newest(Symbol name) {
        PlaybackController* found = nullptr;
        for (PlaybackController* c = PlaybackController::GetFirst(); c;
             c = LinkedList<PlaybackController, 0>::Next(c))
            if (c->GetName() == name) found = c;
        return found;
    }
    // Runs the text as a script thread (a waiting function yields it).
    static void RunThread(const std::string& text) { ScriptManager::RunString(String(text.c_str()), false); }
    // One engine frame of the controllers and agents, then the script update
    // that resumes the threads whose wait ended.
    void FrameAndScripts(float seconds) {
        Frame(seconds);
        ScriptTest::Frame(seconds);
    }
};
