// Scene script functions: opening, adding and removing scenes, their state,
// agent priorities and the async speeds; the scene's cameras.
#include <lua.h>

#include <iterator>

#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/scenes/luascene.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenerender.h"
#include "gameengine/script/runtime/values/luaref.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/functions/scriptfunctionlist.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/objects/scriptobject.h"

namespace {

// The type is tested first because lua_tolstring converts a number in place, which would confuse
// lua_next if the value were a table key. Passing the length keeps embedded zero bytes.
String StringAt(lua_State* L, int index) {
    size_t length = 0;
    const char* text = lua_type(L, index) == LUA_TSTRING ? lua_tolstring(L, index, &length) : nullptr;
    return text ? String(text, length) : String();
}

// The name with its extension replaced by (or extended with) "scene".
String SceneName(const String& name) {
    String out = name;
    out.SetExtension("scene");
    return out;
}

// Only the last dot counts: "a.b.scene" becomes "a.b". A name without a dot comes back whole.
String WithoutLastExtension(const String& name) {
    const char* text = name.c_str();
    const char* dot = std::strrchr(text, '.');
    return dot ? String(text, size_t(dot - text)) : name;
}

// Argument `function` (a string) and, when a string, argument `argument`:
// the argument is kept apart, never pasted into the function's text.
Scene::CompletionCallback CallbackFrom(lua_State* L, int count, int function, int argument) {
    // Without a function string the callback stays empty and the argument is ignored. A number is
    // not accepted for either.
    Scene::CompletionCallback callback;
    if (function > count || lua_type(L, function) != LUA_TSTRING) return callback;
    callback.mFunction = StringAt(L, function);
    if (argument <= count && lua_type(L, argument) == LUA_TSTRING) {
        callback.mArgument = StringAt(L, argument);
        // The flag tells an empty string argument from no argument at all.
        callback.mbHasArgument = true;
    }
    return callback;
}

// A null scene or a failed push leaves nil, so the script functions that return a handle can
// report one result in either case.
void PushSceneHandle(lua_State* L, Scene* scene) {
    if (!scene || !LuaPushHandleScriptObject(L, scene->GetHandle())) lua_pushnil(L);
}

// The add-scene request of SceneAdd and SceneAddWithOptions: the scene named
// at `nameIndex`, the options table at `optionsIndex` (0: none), the callback
// at `callbackIndex` with its argument at `argumentsIndex`; `count` is the
// caller's argument count. Clears the stack and pushes nothing.
int LuaSceneAddCommon(lua_State* L, int count, int nameIndex, int optionsIndex, int callbackIndex,
                      int argumentsIndex) {
    const int options = optionsIndex;
    const String name = SceneName(StringAt(L, nameIndex));
    const Scene::CompletionCallback callback = CallbackFrom(L, count, callbackIndex, argumentsIndex);
    int32_t priority = 1000;
    bool callCallbacks = true;
    bool async = false;
    if (options > 0 && options <= count && lua_istable(L, options)) {
        // The nil key starts the walk; lua_next replaces it with a key and value on each round.
        lua_pushnil(L);
        while (lua_next(L, options)) {
            // Keys of other types are skipped without being converted, so the walk can continue
            // from them.
            if (lua_type(L, -2) == LUA_TSTRING) {
                const String key = StringAt(L, -2);
                if (key == "agentPriority") {
                    const float value = float(lua_tonumberx(L, -1, nullptr));
                    // The fraction is cut off, so 7.9 becomes 7, and a negative number keeps the
                    // default 1000. A value that is no number reads as 0 and therefore sets
                    // priority 0.
                    if (value >= 0.0f) priority = int32_t(value);
                } else if (key == "callCallbacks") {
                    callCallbacks = lua_toboolean(L, -1) != 0;
                } else if (key == "async") {
                    async = lua_toboolean(L, -1) != 0;
                }
            }
            // Only the value is popped; the key must stay on top for the next lua_next.
            lua_pop(L, 1);
        }
    }
    // Name, callback and options are all in locals by now, so the stack can be emptied before the
    // request is queued.
    lua_settop(L, 0);
    Scene::QueueAddScene(ResourceAddress(name), callback, priority, callCallbacks, async);
    return 0;
}

int luaSceneOpen(lua_State* L) {
    // The count is taken before anything touches the stack, because it selects the callback rule
    // below.
    const int count = lua_gettop(L);
    const String name = SceneName(StringAt(L, 1));
    Scene::CompletionCallback callback;
    // With the name alone, the scene's base name doubles as the function to call:
    // SceneOpen("town") opens "town.scene" and names "town" as its callback. Any further argument
    // turns this off, even one that is no string.
    if (count == 1)
        callback.mFunction = WithoutLastExtension(name);
    else
        callback = CallbackFrom(L, count, 2, 3);
    lua_settop(L, 0);
    // The pre-open callbacks run before the request is made, so they run ahead of the open it asks
    // for. The stack is cleared first so that they start without this function's arguments.
    Scene::FireScenePreOpen(ResourceAddressString(name).GetName());
    // The pre-open callback's own results are dropped.
    lua_settop(L, 0);
    Scene::RequestOpen(ResourceAddress(name), callback, 1000);
    return 0;
}

int luaSceneAdd(lua_State* L) { return LuaSceneAddCommon(L, lua_gettop(L), 1, 0, 2, 3); }

// The options table takes the second place, so the callback and its argument each move one place
// up compared with SceneAdd.
int luaSceneAddWithOptions(lua_State* L) { return LuaSceneAddCommon(L, lua_gettop(L), 1, 2, 3, 4); }

int luaSceneAddOnCameraChangeCallback(lua_State* L) {
    Scene* scene = ScriptGetSceneArg(L, 1);
    const String name = StringAt(L, 2);
    const bool passName = lua_gettop(L) >= 3 && lua_toboolean(L, 3);
    lua_settop(L, 0);
    // Duplicates are not filtered: a function registered twice is listed twice and needs two
    // removals.
    if (scene) scene->mCameraChangeCallbacks.push_back({name, passName});
    return 0;
}

int luaSceneRemoveOnCameraChangeCallback(lua_State* L) {
    Scene* scene = ScriptGetSceneArg(L, 1);
    const String name = StringAt(L, 2);
    lua_settop(L, 0);
    bool removed = false;
    if (scene) {
        auto& list = scene->mCameraChangeCallbacks;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->mFunction == name) {
                // Only the first match goes. The erase invalidates the iterator, so the loop must
                // end here before it is advanced.
                list.erase(it);
                removed = true;
                break;
            }
        }
    }
    lua_pushboolean(L, removed);
    return 1;
}

int luaSceneCallOnAgentSetupCallbacks(lua_State* L) {
    Scene* scene = ScriptGetSceneArg(L, 1);
    lua_settop(L, 0);
    if (scene) scene->CallOnAgentSetupCallbacks();
    return 0;
}

// The argument is resolved to a scene and handed back as a handle, or as nil if it names none,
// which lets scripts test for a scene.
int luaSceneFind(lua_State* L) {
    Scene* scene = ScriptGetSceneArg(L, 1);
    lua_settop(L, 0);
    PushSceneHandle(L, scene);
    return 1;
}

// Walks the main scene list only, so scenes on the adding or removing lists are left out while
// hidden ones are included. Names come in ascending priority order from index 1, and no scenes
// give an empty table.
int luaSceneGetActiveSceneNames(lua_State* L) {
    lua_settop(L, 0);
    lua_createtable(L, 0, 0);
    int i = 0;
    for (Scene* s = Scene::GetSceneList().GetHead(); s; s = Scene::SceneList::Next(s)) {
        lua_pushlstring(L, s->mName.c_str(), s->mName.length());
        lua_rawseti(L, -2, ++i);
    }
    return 1;
}

int luaSceneGetAgentPriority(lua_State* L) {
    Scene* scene = ScriptGetSceneArg(L, 1);
    lua_settop(L, 0);
    // An unknown scene answers 0, which a script cannot tell from a real priority of 0.
    lua_pushinteger(L, scene ? scene->GetAgentPriority() : 0);
    return 1;
}

int luaSceneGetBottomScene(lua_State* L) {
    lua_settop(L, 0);
    // The bottom scene is the first in priority order that is not hidden; nil if there is none.
    PushSceneHandle(L, Scene::GetBottomScene());
    return 1;
}

int luaSceneHide(lua_State* L) {
    Scene* scene = ScriptGetSceneArg(L, 1);
    // A missing second argument reads as false and so shows the scene.
    const bool hidden = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (scene) scene->SetHidden(hidden);
    return 0;
}

int luaSceneIsActive(lua_State* L) {
    bool active = false;
    if (lua_type(L, 1) == LUA_TSTRING) {
        String name = StringAt(L, 1);
        // An extension already given is kept, unlike in SceneName: "town" is looked up as
        // "town.scene", but "town.lua" stays as it is.
        if (name.Extension().empty()) name.SetExtension("scene");
        active = Scene::IsSceneActive(Symbol(name.c_str()));
    } else if (ScriptManager::IsSymbol(L, 1)) {
        // A symbol is looked up as given, since no extension can be added to it. Both name forms
        // test membership in the scene list, while a scene object below is asked for its own
        // state.
        active = Scene::IsSceneActive(ScriptManager::GetSymbolFromStack(L, 1));
    } else if (Scene* scene = ScriptGetSceneArg(L, 1)) {
        active = scene->IsActive();
    }
    lua_settop(L, 0);
    lua_pushboolean(L, active);
    return 1;
}

int luaSceneIsActiveByName(lua_State* L) {
    const String name = StringAt(L, 1);
    lua_settop(L, 0);
    // No extension is added here, so the caller must pass the full name: "town" does not find a
    // scene named "town.scene".
    lua_pushboolean(L, Scene::IsSceneActive(Symbol(name.c_str())));
    return 1;
}

int luaSceneIsAsyncLoading(lua_State* L) {
    Scene* scene = ScriptManager::GetSceneFromStack(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, Scene::IsAsyncLoading(scene));
    return 1;
}

int luaSceneIsHidden(lua_State* L) {
    Scene* scene = ScriptGetSceneArg(L, 1);
    lua_settop(L, 0);
    // Nil separates an unknown scene from a visible one, which answers false.
    if (scene)
        lua_pushboolean(L, scene->IsHidden());
    else
        lua_pushnil(L);
    return 1;
}

// Bound as ScenePrepareToRender, so scripts that call that name keep running; the call has no
// effect and returns nothing.
int luaNothing(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

// The bottom scene's light dump: its shadowed local lights get their shadow
// records; nothing is printed and nothing returned.
int luaDbgSceneDumpLightInfo(lua_State* L) {
    lua_settop(L, 0);
    SceneRender::DumpLightInfo(Scene::GetBottomScene());
    return 0;
}

int luaSceneRemove(lua_State* L) {
    const String name = SceneName(StringAt(L, 1));
    lua_settop(L, 0);
    // The removal is queued by name, not asynchronous and with an empty callback. The name gets
    // the "scene" extension first, so it matches the form that SceneOpen and SceneAdd use.
    Scene::QueueRemove(Symbol(name.c_str()), false, LuaRef());
    return 0;
}

int luaSceneRemoveAll(lua_State* L) {
    lua_settop(L, 0);
    Scene::RemoveAllScenes();
    return 0;
}

int luaSceneRemoveAsync(lua_State* L) {
    const String name = SceneName(StringAt(L, 1));
    LuaRef callback;
    // The reference must be taken while the function or name is still on the stack. Without a
    // second argument it stays empty.
    if (lua_gettop(L) >= 2) LuaRef::FromFunctionOrName(callback, L, 2);
    lua_settop(L, 0);
    Scene::QueueRemove(Symbol(name.c_str()), true, callback);
    return 0;
}

// Takes a table with scenes as keys and priorities as values. A first argument that is no table
// changes nothing.
int luaSceneSetAgentPriorities(lua_State* L) {
    bool changed = false;
    if (lua_istable(L, 1)) {
        lua_pushnil(L);
        while (lua_next(L, 1)) {
            // The value as an integer (truncated): -0.5 reads 0.
            const int32_t priority = int32_t(lua_tointegerx(L, -1, nullptr));
            // A copy of the key is resolved, so the walk is not disturbed.
            lua_pushvalue(L, -2);
            // The copy lies on top, so the current stack height is its index. It is popped at
            // once, leaving key and value in place for the walk.
            Scene* scene = ScriptGetSceneArg(L, lua_gettop(L));
            lua_pop(L, 1);
            // Unknown scenes, negative priorities and unchanged values are skipped. A value that
            // is no number reads as 0 and is applied as priority 0.
            if (scene && priority >= 0 && priority != scene->GetAgentPriority()) {
                // A pending add is completed before the priority changes, so the new value is set
                // on a scene whose add is finished.
                Scene::CompletePendingAdd(scene);
                scene->SetAgentPriority(priority);
                changed = true;
            }
            lua_pop(L, 1);
        }
    }
    lua_settop(L, 0);
    // The name index is rebuilt once after the whole table, and only if some priority really
    // changed.
    if (changed) Agent::UpdateAgentNameIndex();
    return 0;
}

int luaSceneSetAsyncAddSpeed(lua_State* L) {
    // A missing or non-numeric argument reads as 0, and that 0 is passed on as the speed.
    const float speed = float(lua_tonumberx(L, 1, nullptr));
    lua_settop(L, 0);
    Scene::SetAsyncAddSpeed(speed);
    return 0;
}

int luaSceneSetAsyncRemoveSpeed(lua_State* L) {
    const float speed = float(lua_tonumberx(L, 1, nullptr));
    lua_settop(L, 0);
    Scene::SetAsyncRemoveSpeed(speed);
    return 0;
}

// The agent of the scene's camera in use: the top camera of its newest
// layer that has one. No override camera stands in front of the layers yet,
// so the scene's own camera is the same one.
int PushSceneCameraAgent(lua_State* L) {
    Scene* scene = ScriptGetSceneArg(L, 1);
    lua_settop(L, 0);
    // No scene, no active camera and a camera without an agent all end as a null agent, for which
    // PushAgentTable pushes nil.
    Camera* camera = scene ? SceneCameras::GetActiveCamera(scene) : nullptr;
    LuaScene::PushAgentTable(L, camera ? camera->GetAgent() : nullptr);
    return 1;
}

int luaSceneGetCamera(lua_State* L) { return PushSceneCameraAgent(L); }

int luaSceneGetSceneCamera(lua_State* L) { return PushSceneCameraAgent(L); }

// The text is the name scripts call, and the function beside it may be called otherwise. A new
// script function needs an entry here, and its name must be one the runtime publishes.
constexpr LuaScene::Binding kBindings[] = {
    {"DbgSceneDumpLightInfo", &luaDbgSceneDumpLightInfo},
    {"SceneAdd", &luaSceneAdd},
    {"SceneAddOnCameraChangeCallback", &luaSceneAddOnCameraChangeCallback},
    {"SceneAddWithOptions", &luaSceneAddWithOptions},
    {"SceneCallOnAgentSetupCallbacks", &luaSceneCallOnAgentSetupCallbacks},
    {"SceneFind", &luaSceneFind},
    {"SceneGetActiveSceneNames", &luaSceneGetActiveSceneNames},
    {"SceneGetAgentPriority", &luaSceneGetAgentPriority},
    {"SceneGetBottomScene", &luaSceneGetBottomScene},
    {"SceneHide", &luaSceneHide},
    {"SceneIsActive", &luaSceneIsActive},
    {"SceneIsActiveByName", &luaSceneIsActiveByName},
    {"SceneIsAsyncLoading", &luaSceneIsAsyncLoading},
    {"SceneIsHidden", &luaSceneIsHidden},
    {"SceneOpen", &luaSceneOpen},
    {"ScenePrepareToRender", &luaNothing},
    {"SceneRemove", &luaSceneRemove},
    {"SceneRemoveAll", &luaSceneRemoveAll},
    {"SceneRemoveAsync", &luaSceneRemoveAsync},
    {"SceneRemoveOnCameraChangeCallback", &luaSceneRemoveOnCameraChangeCallback},
    {"SceneSetAgentPriorities", &luaSceneSetAgentPriorities},
    {"SceneSetAsyncAddSpeed", &luaSceneSetAsyncAddSpeed},
    {"SceneSetAsyncRemoveSpeed", &luaSceneSetAsyncRemoveSpeed},
    {"SceneGetCamera", &luaSceneGetCamera},
    {"SceneGetSceneCamera", &luaSceneGetSceneCamera},
};

}  // namespace

namespace LuaScene {

void BindScriptFunctions() {
    static bool bound = false;
    if (bound) return;
    // The flag is set before the binding starts, so a repeated or nested call returns without
    // binding twice.
    bound = true;
    BindAll(kBindings, std::size(kBindings));
    BindDescriptionFunctions();
}

void BindAll(const Binding* bindings, size_t count) { LuaBindScriptFunctions(bindings, count, "scene"); }

String StringArg(lua_State* L, int index) { return StringAt(L, index); }

// One value is left on the stack for the caller to return, the table or nil. An empty result name
// goes with the nil.
String PushAgentTable(lua_State* L, Agent* agent) {
    Ptr<ScriptObject> so =
        agent ? ScriptManager::GetScriptObject(agent, GetMetaClassDescription<Agent>()) : nullptr;
    // A null agent gives a null script object and leaves through this branch, so agent can be
    // dereferenced for its name below.
    if (!so || !so->PushTable(L)) {
        lua_pushnil(L);
        return String();
    }
    return agent->mName;
}

}  // namespace LuaScene
