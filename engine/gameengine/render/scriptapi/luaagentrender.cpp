// The agent render, animation, mover and movie script functions, and the
// camera functions of the user-input flag and the navigation camera's chore.
// Each finds its module on the agent's node (the object data of the empty
// name); a missing agent or module answers the neutral value.
#include "gameengine/render/scriptapi/luaagentrender.h"

#include <lua.h>

#include <climits>
#include <iterator>

#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/hosted/skeleton.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/materials/k7materialqueries.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/render/renderobjects/rendermovie.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/scriptapi/luacamera.h"
#include "gameengine/scene/world/scenes/luascene.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

LuaAgentRender::MoverEnabler gMoverEnabler = nullptr;

// The resource argument's handle when it is of the type: a handle script
// object of another type is taken as no resource.
HandleBase TypedResourceArg(lua_State* L, int index, MetaClassDescription* type) {
    HandleBase handle = ScriptManager::GetResourceHandle(L, index, type);
    if (handle.GetTypeDescription() != type) handle.Clear();
    return handle;
}

RenderObject_HLSMovie* MovieOf(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<RenderObject_HLSMovie>(Symbol(), false) : nullptr;
}

// (agent, enable): the agent's mover, made when missing, enabled or disabled.
int luaAgentEnableMover(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    const bool enable = frame.GetBoolean(2);
    frame.Clear();
    if (agent && gMoverEnabler) gMoverEnabler(agent, enable);
    return frame.Results();
}

// (agent): the animation manager's controllers, in its order.
int luaAgentGetControllers(lua_State* L) {
    ScriptCallFrame frame(L);
    AnimationManager* manager = AnimationManager::GetForAgent(ScriptGetAgentArg(L, 1), false);
    frame.Clear();
    lua_createtable(L, manager ? int(manager->mpControllers.size()) : 0, 0);
    if (!manager) return frame.Results();
    int index = 0;
    for (const Ptr<PlaybackController>& controller : manager->mpControllers) {
        if (!controller) continue;
        ScriptManager::PushValue(L, controller.get(), GetMetaClassDescription<PlaybackController>());
        lua_rawseti(L, -2, ++index);
    }
    return frame.Results();
}

// (agent): the highest priority of the manager's controllers; the lowest
// integer when there is none.
int luaAgentGetPriorityOfHighestPriorityContoller(lua_State* L) {
    ScriptCallFrame frame(L);
    AnimationManager* manager = AnimationManager::GetForAgent(ScriptGetAgentArg(L, 1), false);
    frame.Clear();
    int32_t highest = INT32_MIN;
    if (manager)
        for (const Ptr<PlaybackController>& controller : manager->mpControllers)
            if (controller && controller->GetPriority() > highest) highest = controller->GetPriority();
    lua_pushnumber(L, lua_Number(highest));
    return frame.Results();
}

// (agent): the mesh render object's alpha flag, else whether a material of
// its first mesh is alpha blended.
int luaAgentHasAlphaBlendedTexture(lua_State* L) {
    ScriptCallFrame frame(L);
    RenderObject_Mesh* mesh = RenderObject_Mesh::FindForAgent(ScriptGetAgentArg(L, 1));
    frame.Clear();
    bool alpha = mesh && mesh->mbHasAlpha;
    if (mesh && !alpha) {
        const Handle<D3DMesh> first = mesh->GetFirstMeshHandle();
        const D3DMesh* data = first.IsEmpty() ? nullptr : first.GetObject();
        const int32_t count = data ? data->mMeshData.mMaterials.GetSize() : 0;
        for (int32_t i = 0; i < count && !alpha; ++i)
            alpha = GetMeshAlphaMode(data->mMeshData.mMaterials[i].mhMaterial) == BlendMode::eAlpha;
    }
    lua_pushboolean(L, alpha);
    return frame.Results();
}

// (agent, skeleton): the skeleton instance takes the skeleton's rest data and
// homogeneous scales again, and the mesh render object rebuilds its first
// mesh's data against it. The rebuild releases that mesh's instance rather
// than setting the mesh to nothing and back: the mesh stays in the field it
// came from (a mesh of the mesh list is not doubled into the single mesh),
// and the data is rebuilt even though the mesh handles end unchanged.
int luaAgentResetSkeletonHomogenousInfo(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    const HandleBase handle =
        agent ? TypedResourceArg(L, 2, GetMetaClassDescription<Skeleton>()) : HandleBase();
    frame.Clear();
    auto* skeleton = static_cast<Skeleton*>(handle.GetObject());
    if (!skeleton) return frame.Results();
    if (SkeletonInstance* instance = SkeletonInstance::FindForAgent(agent))
        instance->ResetHomogenousInfo(skeleton);
    if (RenderObject_Mesh* mesh = RenderObject_Mesh::FindForAgent(agent)) {
        const Handle<D3DMesh> first = mesh->GetFirstMeshHandle();
        HandleObjectInfo* info = first.GetObjectInfo();
        if (void* loaded = info ? info->GetLoadedObject() : nullptr)
            mesh->OnMeshObjectChanged(static_cast<D3DMesh*>(loaded));
    }
    return frame.Results();
}

// The player's state codes, by code.
constexpr const char* kMovieStates[] = {"none",   "error",    "preparing", "buffering", "playing",
                                        "paused", "finished", "stopped",   "slow"};

const char* MovieStateName(int32_t state) {
    return state >= 0 && state < int32_t(std::size(kMovieStates)) ? kMovieStates[state] : kMovieStates[0];
}

int luaMovieGetDuration(lua_State* L) {
    ScriptCallFrame frame(L);
    RenderObject_HLSMovie* movie = MovieOf(ScriptGetAgentArg(L, 1));
    frame.Clear();
    lua_pushnumber(L, movie ? movie->GetDuration() : 0.0f);
    return frame.Results();
}

// (agent): the state's name and the current time.
int luaMovieGetStatus(lua_State* L) {
    ScriptCallFrame frame(L);
    RenderObject_HLSMovie* movie = MovieOf(ScriptGetAgentArg(L, 1));
    frame.Clear();
    lua_pushstring(L, MovieStateName(movie ? movie->GetStatus() : 0));
    lua_pushnumber(L, movie ? movie->GetTime() : 0.0f);
    return frame.Results();
}

int luaMovieGetTime(lua_State* L) {
    ScriptCallFrame frame(L);
    RenderObject_HLSMovie* movie = MovieOf(ScriptGetAgentArg(L, 1));
    frame.Clear();
    lua_pushnumber(L, movie ? movie->GetTime() : 0.0f);
    return frame.Results();
}

int luaMovieSetTime(lua_State* L) {
    ScriptCallFrame frame(L);
    RenderObject_HLSMovie* movie = MovieOf(ScriptGetAgentArg(L, 1));
    const float seconds = frame.GetNumber(2);
    frame.Clear();
    if (movie) movie->SetTime(seconds);
    return frame.Results();
}

// (enable): on only while the camera user-input preference is.
int luaCameraSetUserInputEnabled(lua_State* L) {
    ScriptCallFrame frame(L);
    const bool enable = frame.GetBoolean(1);
    frame.Clear();
    RenderObject_Mesh::SetCameraUserInputEnabled(enable);
    return frame.Results();
}

// (agent, chore): the navigation camera's chore key holds the chore (an
// empty one when the argument names none).
int luaCameraSetNavChore(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    AnimOrChore value;
    if (agent) value.mhChore = Handle<Chore>(TypedResourceArg(L, 2, GetMetaClassDescription<Chore>()));
    frame.Clear();
    LuaCamera::SetNavCamKey(agent, LuaCamera::NavCamKeys::kChore, &value,
                            GetMetaClassDescription<AnimOrChore>());
    return frame.Results();
}

constexpr LuaScene::Binding kBindings[] = {
    {"AgentEnableMover", &luaAgentEnableMover},
    {"AgentGetControllers", &luaAgentGetControllers},
    {"AgentGetPriorityOfHighestPriorityContoller", &luaAgentGetPriorityOfHighestPriorityContoller},
    {"AgentHasAlphaBlendedTexture", &luaAgentHasAlphaBlendedTexture},
    {"AgentResetSkeletonHomogenousInfo", &luaAgentResetSkeletonHomogenousInfo},
    {"MovieGetDuration", &luaMovieGetDuration},
    {"MovieGetStatus", &luaMovieGetStatus},
    {"MovieGetTime", &luaMovieGetTime},
    {"MovieSetTime", &luaMovieSetTime},
    {"CameraSetNavChore", &luaCameraSetNavChore},
    {"CameraSetUserInputEnabled", &luaCameraSetUserInputEnabled},
};

}  // namespace

namespace LuaAgentRender {

void BindScriptFunctions() {
    static bool bound = false;
    if (bound) return;
    bound = true;
    LuaScene::BindAll(kBindings, std::size(kBindings));
}

void SetMoverEnabler(MoverEnabler enabler) { gMoverEnabler = enabler; }

}  // namespace LuaAgentRender
