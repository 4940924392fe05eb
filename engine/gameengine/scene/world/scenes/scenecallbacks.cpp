// The script side of opening and closing scenes: completion callbacks,
// "EngineOnScenePreOpen", "EngineOnSceneOpenFinished",
// "EngineOnSceneAddFinished" and a scene's removal callback.
#include <lua.h>

#include "gameengine/scene/world/scenes/sceneinternal.h"
#include "gameengine/scene/world/scenes/scenelog.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// Pushes the value a dotted path names, as Lua reads `a.b.c` or `a:b`; for
// `a:b` the value of `a` is pushed too, below it, as the call's self.
// Answers the number of values pushed (0 when a step is not a table).
int PushPath(lua_State* L, const String& path, bool* withSelf) {
    *withSelf = false;
    const std::string text(path.c_str());
    size_t start = 0;
    bool first = true;
    const int base = lua_gettop(L);
    while (start <= text.size()) {
        size_t end = text.find_first_of(".:", start);
        const std::string part =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty()) break;
        const bool method = end != std::string::npos && text[end] == ':';
        if (first) {
            lua_getglobal(L, part.c_str());
            first = false;
        } else {
            if (!lua_istable(L, -1)) break;
            lua_getfield(L, -1, part.c_str());
            if (!*withSelf) lua_remove(L, -2);
        }
        if (end == std::string::npos) return lua_gettop(L) - base;
        if (method) {
            // `a:b`: a stays as self, b comes next and must be the last part.
            if (text.find_first_of(".:", end + 1) != std::string::npos) break;
            *withSelf = true;
        }
        start = end + 1;
    }
    lua_settop(L, base);
    *withSelf = false;
    return 0;
}

void PushSceneHandle(lua_State* L, Scene* scene) {
    if (!LuaPushHandleScriptObject(L, scene->GetHandle())) lua_pushnil(L);
}

// The global function with the scene's handle, as a script thread.
void CallWithScene(const char* name, Scene* scene) {
    lua_State* L = ScriptManager::GetState();
    if (!L) return;
    const int top = lua_gettop(L);
    int index = 0;
    if (ScriptManager::GetGlobalFunction(name, &index)) {
        PushSceneHandle(L, scene);
        ScriptManager::CallFunction(L, index);
    }
    lua_settop(L, top);
}

}  // namespace

bool Scene::CompletionCallback::Run() const {
    lua_State* L = ScriptManager::GetState();
    if (!L || mFunction.empty()) return false;
    const int top = lua_gettop(L);
    bool ran = false;
    if (!mFunction.Contains("(")) {
        bool withSelf = false;
        if (PushPath(L, mFunction, &withSelf) > 0 && lua_isfunction(L, -1)) {
            const int function = lua_gettop(L);
            if (withSelf) lua_pushvalue(L, function - 1);
            if (mbHasArgument) lua_pushlstring(L, mArgument.c_str(), mArgument.length());
            ScriptManager::CallFunction(L, function);
            ran = true;
        } else {
            SceneLog("the completion callback %s names no function", mFunction.c_str());
        }
    } else if (!mbHasArgument) {
        ScriptManager::RunString(mFunction, false);
        ran = true;
    } else {
        // The script's own expression; its value is called with the
        // argument, which never becomes Lua text.
        const String chunk = String("return ") + mFunction;
        if (ScriptManager::LoadChunk(L, chunk.c_str(), chunk.length()) && lua_pcall(L, 0, 1, 0) == LUA_OK &&
            lua_isfunction(L, -1)) {
            const int function = lua_gettop(L);
            lua_pushlstring(L, mArgument.c_str(), mArgument.length());
            ScriptManager::CallFunction(L, function);
            ran = true;
        } else {
            SceneLog("the completion callback %s gives no function", mFunction.c_str());
        }
    }
    lua_settop(L, top);
    return ran;
}

void Scene::FireScenePreOpen(const String& sceneName) {
    lua_State* L = ScriptManager::GetState();
    if (!L) return;
    const int top = lua_gettop(L);
    int index = 0;
    if (ScriptManager::GetGlobalFunction("EngineOnScenePreOpen", &index)) {
        lua_pushlstring(L, sceneName.c_str(), sceneName.length());
        ScriptManager::PCallDiscardError(L, 1, 0);
    }
    lua_settop(L, top);
}

namespace SceneScript {

void CallOpenFinished(Scene* scene) { CallWithScene("EngineOnSceneOpenFinished", scene); }

void CallAddFinished(Scene* scene) { CallWithScene("EngineOnSceneAddFinished", scene); }

void CallRemoval(Scene* scene) {
    lua_State* L = ScriptManager::GetState();
    if (L && scene->mRemovalCallback.IsSet()) {
        const LuaRef callback = scene->mRemovalCallback;
        scene->mRemovalCallback.Reset();
        callback.Call(L);
    } else {
        scene->mRemovalCallback.Reset();
    }
}

}  // namespace SceneScript
