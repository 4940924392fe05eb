// Agent lifecycle and lookup script functions: creating, copying and
// destroying agents, finding them by name, naming, hiding, restoring and
// pre-loading them, their place in the scene's order, and the script
// functions called when an agent goes away.
#include "gameengine/scene/scriptapi/luaagent.h"

#include <lua.h>

#include <iterator>

#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/world/scenes/luascene.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/scenes/scenelog.h"
#include "gameengine/script/runtime/values/luafunction.h"
#include "gameengine/script/runtime/values/luaref.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// AgentRestore without a mode: location and visibility.
constexpr uint32_t kRestoreAll = 0x0FFFFFFFu;
constexpr uint32_t kRestoreLocation = 0x1u;
constexpr uint32_t kRestoreVisibility = 0x2u;

// An agent may be added only to a scene that is open or being added; a
// scene resource that is merely loaded would keep its agents past every
// close.
bool AcceptsAgents(Scene* scene) {
    Scene::SceneList* owner = scene ? scene->GetOwnerList() : nullptr;
    return owner && (owner == &Scene::GetSceneList() || owner == &Scene::GetAddingList());
}

void PushBoolean(lua_State* L, bool value) { lua_pushboolean(L, value ? 1 : 0); }

// nil stands for "no agent" where the row answers nil instead of false.
void PushBooleanOrNil(lua_State* L, Agent* agent, bool value) {
    if (agent)
        PushBoolean(L, value);
    else
        lua_pushnil(L);
}

int luaAgentCreate(lua_State* L) {
    ScriptCallFrame frame(L);
    const int count = frame.ArgCount();
    const String name = frame.GetString(1);
    const Handle<PropertySet> props(
        ScriptManager::GetResourceHandle(L, 2, GetMetaClassDescription<PropertySet>()));
    Vector3 position;
    Quaternion rotation;
    Scene* scene = nullptr;
    bool hidden = false;
    bool runtime = true;
    // Each count reads its own argument and those before it; counts outside
    // 3..7 use the name and the set alone.
    if (count >= 3 && count <= 7) {
        if (count >= 7) runtime = frame.GetBoolean(7);
        if (count >= 6) hidden = frame.GetBoolean(6);
        if (count >= 5) scene = ScriptGetSceneArg(L, 5);
        if (count >= 4 && ScriptManager::IsVector3Userdata(L, 4)) {
            rotation = ScriptQuaternionFromDegrees(ScriptGetVector3Arg(L, 4));
        }
        if (ScriptManager::IsVector3Userdata(L, 3)) ScriptManager::GetVector3(L, 3, position);
    }
    frame.Clear();
    if (!scene) scene = Scene::GetBottomScene();
    if (!scene || props.IsEmpty() || !props.GetObject()) {
        lua_pushnil(L);
        return frame.Results();
    }
    if (name.empty()) {
        SceneLog("AgentCreate: an agent needs a name; nothing is created in %s", scene->GetName().c_str());
        lua_pushnil(L);
        return frame.Results();
    }
    if (!AcceptsAgents(scene)) {
        SceneLog("AgentCreate: %s is not open; %s is not created", scene->GetName().c_str(), name.c_str());
        lua_pushnil(L);
        return frame.Results();
    }
    Ptr<Agent> agent = Scene::AddAgent(scene, name, props, position, rotation, runtime, hidden, nullptr);
    LuaScene::PushAgentTable(L, agent.get());
    return frame.Results();
}

int luaAgentDestroy(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    frame.Clear();
    if (agent) Scene::DestroyAgent(agent->GetScene(), agent);
    return frame.Results();
}

// The script function that names an unnamed copy: called with the source's
// name, its string or number result is the name.
struct CopyNamer {
    lua_State* mpState = nullptr;
    LuaRef mFunction;

    static String Name(const String& sourceName, void* user) {
        auto* namer = static_cast<CopyNamer*>(user);
        lua_State* L = namer->mpState;
        const int top = lua_gettop(L);
        namer->mFunction.Push(L);
        lua_pushlstring(L, sourceName.c_str(), sourceName.length());
        String name;
        if (lua_pcallk(L, 1, 1, 0, 0, nullptr) == LUA_OK) {
            const int type = lua_type(L, -1);
            if (type == LUA_TSTRING || type == LUA_TNUMBER) {
                size_t length = 0;
                const char* text = lua_tolstring(L, -1, &length);
                name = String(text, length);
            }
        }
        lua_settop(L, top);
        return name;
    }
};

int luaAgentDuplicate(lua_State* L) {
    ScriptCallFrame frame(L);
    const int count = frame.ArgCount();
    const String name = frame.GetString(1);
    Agent* source = ScriptGetAgentArg(L, 2);
    const bool withAttached = frame.GetBoolean(3);
    const bool keepParent = frame.GetBoolean(4);
    const bool copyValues = frame.GetBoolean(5);
    const bool allClassSets = frame.GetBoolean(6);
    const bool referencedSet = frame.GetBoolean(7);
    Scene* scene = count >= 8 ? ScriptGetSceneArg(L, 8) : nullptr;
    CopyNamer namer;
    namer.mpState = L;
    if (count >= 9) LuaRef::FromFunctionOrName(namer.mFunction, L, 9);
    frame.Clear();
    if (!source) {
        lua_pushnil(L);
        return frame.Results();
    }
    if (!scene) scene = source->GetScene();
    Node* parent = nullptr;
    if (keepParent && scene && scene == source->GetScene() && source->GetNode())
        parent = source->GetNode()->GetParent();
    // The name is the base of the unnamed copies too: the attached agents'
    // copies are named after it, an underscore and their own names.
    Ptr<Agent> copy = Scene::DuplicateAgent(scene, source, name, name, withAttached, copyValues,
                                            allClassSets, referencedSet, parent,
                                            namer.mFunction.IsSet() ? &CopyNamer::Name : nullptr, &namer);
    LuaScene::PushAgentTable(L, copy.get());
    return frame.Results();
}

int luaAgentExists(lua_State* L) {
    ScriptCallFrame frame(L);
    const Symbol name = frame.GetSymbol(1);
    frame.Clear();
    PushBoolean(L, !name.IsEmpty() && Agent::FindAgent(name));
    return frame.Results();
}

int luaAgentExistsInScene(lua_State* L) {
    ScriptCallFrame frame(L);
    const Symbol name = frame.GetSymbol(1);
    Scene* scene = ScriptGetSceneArg(L, 2);
    frame.Clear();
    PushBoolean(L, scene && Agent::FindAgentInScene(name, scene, false));
    return frame.Results();
}

int luaAgentFind(lua_State* L) {
    ScriptCallFrame frame(L);
    const Symbol name = frame.GetSymbol(1);
    frame.Clear();
    LuaScene::PushAgentTable(L, name.IsEmpty() ? nullptr : Agent::FindAgent(name));
    return frame.Results();
}

int luaAgentFindInScene(lua_State* L) {
    ScriptCallFrame frame(L);
    const Symbol name = frame.GetSymbol(1);
    Scene* scene = ScriptGetSceneArg(L, 2);
    frame.Clear();
    LuaScene::PushAgentTable(L, scene ? Agent::FindAgentInScene(name, scene, false) : nullptr);
    return frame.Results();
}

int luaAgentGetName(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    frame.Clear();
    const String name = agent ? agent->GetName() : String();
    lua_pushlstring(L, name.c_str(), name.length());
    return frame.Results();
}

int luaAgentGetScene(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    frame.Clear();
    Scene* scene = agent ? agent->GetScene() : nullptr;
    if (!scene || !LuaPushHandleScriptObject(L, scene->GetHandle())) lua_pushnil(L);
    return frame.Results();
}

// The hidden state and the "Runtime: Visible" key of the run-time set, which
// save games keep and the agent's set inherits.
void SetHidden(Agent* agent, bool hidden) {
    if (agent->mbHidden == hidden) return;
    Agent::SetVisible(agent, !hidden);
    if (PropertySet* runtime = agent->mhRuntimeProps.GetObject())
        runtime->SetKeyValue(Agent::kRuntimeVisibleKey, !hidden);
}

int luaAgentHide(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    const bool hidden = frame.GetBoolean(2);
    const bool withAttached = frame.GetBoolean(3);
    frame.Clear();
    if (!agent) return frame.Results();
    SetHidden(agent, hidden);
    // The agents hanging below follow even when this one was already so.
    if (withAttached) Agent::HideAttached(agent, hidden, nullptr);
    return frame.Results();
}

int luaAgentInsert(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* moved = ScriptGetAgentArg(L, 1);
    Agent* before = ScriptGetAgentArg(L, 2);
    frame.Clear();
    Scene* scene = before ? before->GetScene() : nullptr;
    if (moved && scene) scene->MoveAgentInfoBefore(moved->GetName(), before->GetName());
    return frame.Results();
}

// A flag of the agent; nil for no agent.
template <bool Agent::*kFlag>
int luaAgentFlag(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    frame.Clear();
    PushBooleanOrNil(L, agent, agent && agent->*kFlag);
    return frame.Results();
}

int luaAgentIsValid(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    frame.Clear();
    PushBooleanOrNil(L, agent, true);
    return frame.Results();
}

int luaAgentPreLoad(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    frame.Clear();
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node) return frame.Results();
    float user = 0.0f;
    for (ObjOwner::ObjData* entry = node->GetFirstObjData(); entry; entry = entry->mpNext)
        if (entry->mpObject && entry->mpType)
            Meta::PerformOperation(entry->mpObject, entry->mpType, nullptr,
                                   MetaOperation_PreloadDependentResources, &user);
    return frame.Results();
}

int luaAgentAddOnDestroyCallback(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    // A function's name is not taken here.
    if (agent && lua_type(L, 2) == LUA_TFUNCTION) LUAFunction::Create(agent->mDestructionCallbacks, L, 2);
    frame.Clear();
    return frame.Results();
}

int luaAgentRemoveOnDestroyCallback(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    bool removed = false;
    if (agent) {
        const LUAFunction pattern(L, 2);
        removed = agent->mDestructionCallbacks.Remove(&pattern);
    }
    frame.Clear();
    PushBoolean(L, removed);
    return frame.Results();
}

int luaAgentRestore(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    uint32_t mode = kRestoreAll;
    if (frame.Has(2)) mode = frame.GetInteger(2) < 2 ? kRestoreLocation : kRestoreVisibility;
    frame.Clear();
    Scene* scene = agent ? agent->GetScene() : nullptr;
    Scene::AgentInfo* info = scene ? scene->FindAgentInfo(agent->GetNameSymbol()) : nullptr;
    if (!info) return frame.Results();
    if (mode & kRestoreLocation) scene->RestoreAgent(agent, kRestoreLocation);
    // The initial visibility goes where AgentHide puts the state. Written
    // into the agent's own set instead, it would stay there as an override:
    // a later restore would find the value unchanged and show nothing.
    if (mode & kRestoreVisibility) {
        const bool* visible =
            info->mAgentSceneProps.GetKeyValue<bool>(Symbol(Scene::kVisibleAtStartKey), true);
        SetHidden(agent, !(visible && *visible));
    }
    return frame.Results();
}

int luaAgentSetName(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    const String name = frame.GetString(2);
    frame.Clear();
    if (!agent) return frame.Results();
    if (name.empty()) {
        SceneLog("AgentSetName: %s keeps its name; an agent needs one", agent->GetName().c_str());
        return frame.Results();
    }
    // A name another entry of the scene holds would leave the agent and its
    // entry named apart.
    Scene* scene = agent->GetScene();
    Scene::AgentInfo* holder = scene ? scene->FindAgentInfo(Symbol(name.c_str())) : nullptr;
    if (holder && holder->mpAgent.get() != agent) {
        SceneLog("AgentSetName: %s already has an agent named %s; %s keeps its name",
                 scene->GetName().c_str(), name.c_str(), agent->GetName().c_str());
        return frame.Results();
    }
    Agent::Rename(agent, name);
    return frame.Results();
}

constexpr LuaScene::Binding kBindings[] = {
    {"AgentAddOnDestroyCallback", &luaAgentAddOnDestroyCallback},
    {"AgentCreate", &luaAgentCreate},
    {"AgentDestroy", &luaAgentDestroy},
    {"AgentDuplicate", &luaAgentDuplicate},
    {"AgentExists", &luaAgentExists},
    {"AgentExistsInScene", &luaAgentExistsInScene},
    {"AgentFind", &luaAgentFind},
    {"AgentFindInScene", &luaAgentFindInScene},
    {"AgentGetName", &luaAgentGetName},
    {"AgentGetScene", &luaAgentGetScene},
    {"AgentHide", &luaAgentHide},
    {"AgentInsert", &luaAgentInsert},
    {"AgentIsHidden", &luaAgentFlag<&Agent::mbHidden>},
    {"AgentIsReferenced", &luaAgentFlag<&Agent::mbReferenced>},
    {"AgentIsValid", &luaAgentIsValid},
    {"AgentPreLoad", &luaAgentPreLoad},
    {"AgentRemoveOnDestroyCallback", &luaAgentRemoveOnDestroyCallback},
    {"AgentRestore", &luaAgentRestore},
    {"AgentSetName", &luaAgentSetName},
};

}  // namespace

namespace LuaAgent {

void BindScriptFunctions() {
    static bool bound = false;
    if (bound) return;
    bound = true;
    LuaScene::BindAll(kBindings, std::size(kBindings));
    BindPropertyFunctions();
}

}  // namespace LuaAgent
