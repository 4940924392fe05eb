// Scene script functions over a scene's agent descriptions: adding and
// deleting descriptions, their start placement, capturing and restoring
// agents, the scene's agents, selectable agents and referenced scenes, and
// the scene agent's walk boxes and render priority keys.
#include <lua.h>

#include <iterator>
#include <set>

#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/scenes/luascene.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/selection/selectable.h"
#include "gameengine/scene/world/walk/walkboxes.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// The script functions below read their arguments through a ScriptCallFrame first, then clear the
// frame and push their results onto it, so an argument read has to stay above frame.Clear(). They
// address descriptions by name, and a description can exist without a live agent. Start placement
// is read from and written to the description's scene properties, while the walk boxes and the
// render priority go to the live scene agent's properties. A missing scene or description raises
// no error here: setters do nothing, and getters push nil, an empty array or no value.
const Symbol kSceneLocationKey(Scene::kStartLocationKey);
const Symbol kSceneVisibilityKey(Scene::kVisibleAtStartKey);
constexpr Symbol kWalkBoxesKey("Walk Boxes");
constexpr Symbol kRenderPriorityKey("Scene Render Priority");

// Capture modes: the location, the visibility, or every bit below the
// referenced-scene bit for both.
constexpr uint32_t kCaptureLocation = 0x1;
constexpr uint32_t kCaptureVisibility = 0x2;
constexpr uint32_t kCaptureBoth = 0x0FFFFFFF;

// A string (or number) gives the agent name; anything else is read as an
// agent, whose name is used.
String AgentNameArg(const ScriptCallFrame& frame, int position) {
    lua_State* L = frame.GetState();
    // An absent argument becomes LUA_TNONE, which fails the string and number test and ends as an
    // empty name.
    const int type = frame.Has(position) ? lua_type(L, position) : LUA_TNONE;
    if (type == LUA_TSTRING || type == LUA_TNUMBER) return frame.GetString(position);
    Agent* agent = frame.Has(position) ? ScriptManager::GetAgentFromStack(L, position) : nullptr;
    // The empty name stands for "no agent"; FindInfo and SceneProps both refuse it, so callers
    // pass it on unchecked.
    return agent ? agent->GetName() : String();
}

// Accepts a null scene and an empty name and answers null for both, which lets the script
// functions hand over raw arguments and test only the result.
Scene::AgentInfo* FindInfo(Scene* scene, const String& name) {
    return scene && !name.empty() ? scene->FindAgentInfo(Symbol(name.c_str())) : nullptr;
}

// The scene property set of the named description, or an empty handle.
Handle<PropertySet> SceneProps(Scene* scene, const String& name) {
    return scene && !name.empty() ? scene->GetAgentSceneProperties(name) : Handle<PropertySet>();
}

// Leaves one table on the stack holding the agents in the vector's order. An empty vector gives an
// empty table, not nil, so a script can loop over the result without a check.
void PushAgentArray(lua_State* L, const std::vector<Agent*>& agents) {
    lua_createtable(L, int(agents.size()), 0);
    int i = 0;
    for (Agent* agent : agents) {
        LuaScene::PushAgentTable(L, agent);
        // lua_rawseti pops the agent's table and stores it in the array at -2. The counter is
        // raised first because Lua arrays start at 1: the first agent lands at [1].
        lua_rawseti(L, -2, ++i);
    }
}

// Replaces the translation or the rotation of the description's start
// location (read through its parents) and stores the result in the
// description's own scene properties; the agent is not moved.
template <class Edit>
void EditStartLocation(Scene* scene, const String& name, Edit edit) {
    // An unknown name ends here; no description is created for it.
    Scene::AgentInfo* info = FindInfo(scene, name);
    if (!info) return;
    PropertySet& props = info->mAgentSceneProps;
    const LocationInfo* found = props.GetKeyValue<LocationInfo>(kSceneLocationKey, true);
    // The edit works on a copy, because the found value may belong to a parent set that other
    // descriptions share. Without any stored location it starts from one with empty names and a
    // default transform.
    LocationInfo location = found ? *found : LocationInfo(String(), Symbol(), Transform());
    // Only the transform is handed to the edit. The rest of the location, such as
    // mAttachmentAgent, is written back as it was read.
    edit(location.mInitialLocalTransform);
    props.SetKeyValue(kSceneLocationKey, location);
}

// Null when the scene, its agent or the agent's property set is missing, so callers need a single
// test.
PropertySet* SceneAgentProps(Scene* scene) {
    Agent* agent = scene ? scene->GetSceneAgent() : nullptr;
    return agent ? agent->mhAgentProps.GetObject() : nullptr;
}

int luaSceneAddAgent(lua_State* L) {
    ScriptCallFrame frame(L);
    Scene* scene = ScriptGetSceneArg(L, 1);
    const String name = frame.GetString(2);
    const Handle<PropertySet> props = LuaGetPropertySetArg(L, 3);
    frame.Clear();
    // All three checks come before the lookup, so a bad argument leaves an existing description of
    // that name untouched.
    if (!scene || props.IsEmpty() || name.empty()) return frame.Results();
    if (Scene::AgentInfo* existing = FindInfo(scene, name)) {
        // An existing description takes the new parent and starts at the origin.
        scene->SetAgentInfoParentProperties(existing, props);
        // Resets position and rotation together but keeps the attachment stored with the location,
        // since EditStartLocation exposes nothing but the transform.
        EditStartLocation(scene, name, [](Transform& xf) { xf = Transform(); });
    } else {
        scene->AddAgentInfo(name, props);
    }
    return frame.Results();
}

int luaSceneAddReference(lua_State* L) {
    ScriptCallFrame frame(L);
    Scene* scene = ScriptGetSceneArg(L, 1);
    const Handle<Scene> referenced(ScriptManager::GetResourceHandle(L, 2, GetMetaClassDescription<Scene>()));
    frame.Clear();
    // The handle must yield an object; a name that resolves to no scene adds no reference.
    if (scene && referenced.GetObject()) scene->AddReferencedScene(referenced);
    return frame.Results();
}

int luaSceneCaptureAgentInfo(lua_State* L) {
    ScriptCallFrame frame(L);
    Scene* scene = ScriptGetSceneArg(L, 1);
    Agent* agent = ScriptGetAgentArg(L, 2);
    uint32_t mode = kCaptureBoth;
    if (frame.Has(3)) {
        const int32_t given = frame.GetInteger(3);
        // Only the exact values 1 and 2 narrow the capture. Anything else falls back to both: 3,
        // although it has both bits set, becomes kCaptureBoth, and so do 0 and -1.
        if (given == int32_t(kCaptureLocation) || given == int32_t(kCaptureVisibility)) mode = uint32_t(given);
    }
    frame.Clear();
    if (scene && agent) scene->CaptureAgentInfo(agent, mode);
    return frame.Results();
}

int luaSceneDeleteAgent(lua_State* L) {
    ScriptCallFrame frame(L);
    Scene* scene = ScriptGetSceneArg(L, 1);
    const String name = frame.GetString(2);
    frame.Clear();
    if (scene && !name.empty()) scene->DeleteAgentInfo(Symbol(name.c_str()));
    return frame.Results();
}

// Answers from the description's start location, not from where the live agent is attached now.
// The location stores the attachment as a name, which is resolved to an agent at the time of the
// call.
int luaSceneGetAgentAttachAgent(lua_State* L) {
    ScriptCallFrame frame(L);
    Scene* scene = ScriptGetSceneArg(L, 1);
    const String name = frame.GetString(2);
    frame.Clear();
    Agent* attached = nullptr;
    if (Scene::AgentInfo* info = FindInfo(scene, name)) {
        const LocationInfo* location = info->mAgentSceneProps.GetKeyValue<LocationInfo>(kSceneLocationKey, true);
        // With no location or an empty attachment name, attached stays null and is still passed to
        // PushAgentTable below.
        if (location && !location->mAttachmentAgent.empty())
            attached = Agent::FindAgent(Symbol(location->mAttachmentAgent.c_str()));
    }
    LuaScene::PushAgentTable(L, attached);
    return frame.Results();
}

int luaSceneGetAgentNames(lua_State* L) {
    ScriptCallFrame frame(L);
    Scene* scene = ScriptGetSceneArg(L, 1);
    frame.Clear();
    // Without a scene the script receives no value at all, unlike the agent getters, which push an
    // array in that case.
    if (!scene) return frame.Results();
    // The set drops duplicate names and fixes their order, so the array follows the set's sorting
    // and not the order of the descriptions.
    std::set<String> names;
    scene->GetAgentNames(names);
    lua_createtable(L, int(names.size()), 0);
    int i = 0;
    for (const String& name : names) {
        lua_pushlstring(L, name.c_str(), name.length());
        lua_rawseti(L, -2, ++i);
    }
    return frame.Results();
}

// Returns the parents' names as separate results, not as a table. Missing scene properties give a
// single nil, while properties without parents give no result.
int luaSceneGetAgentScenePropNames(lua_State* L) {
    ScriptCallFrame frame(L);
    Scene* scene = ScriptGetSceneArg(L, 1);
    const String name = AgentNameArg(frame, 2);
    frame.Clear();
    PropertySet* props = SceneProps(scene, name).GetObject();
    if (!props) {
        lua_pushnil(L);
        return frame.Results();
    }
    PropertySet::HandleSet parents;
    props->GetParents(parents, false);
    // Lua guarantees a C function only a small number of free stack slots, and one value is pushed
    // per parent, so room is requested first. If the stack can't grow, nothing is returned.
    if (!lua_checkstack(L, int(parents.size()) + 1)) return frame.Results();
    for (const Handle<PropertySet>& parent : parents)
        ScriptManager::PushSymbol(L, parent.GetObjectName());
    return frame.Results();
}

int luaSceneGetAgentSceneProps(lua_State* L) {
    ScriptCallFrame frame(L);
    Scene* scene = ScriptGetSceneArg(L, 1);
    const String name = AgentNameArg(frame, 2);
    frame.Clear();
    const Handle<PropertySet> props = SceneProps(scene, name);
    // Nil covers both an empty handle and one that ScriptPushHandle reports it could not push.
    if (props.IsEmpty() || !ScriptPushHandle(L, props)) lua_pushnil(L);
    return frame.Results();
}

// Walks the descriptions in list order and skips those without a live agent. Skipped entries leave
// no hole: with three descriptions and the second one lacking an agent, the array has entries 1
// and 2.
int luaSceneGetAgents(lua_State* L) {
    ScriptCallFrame frame(L);
    Scene* scene = ScriptGetSceneArg(L, 1);
    frame.Clear();
    std::vector<Agent*> agents;
    if (scene)
        for (Scene::AgentInfo* info = scene->GetAgentInfoList().GetHead(); info;
             info = Scene::AgentInfoList::Next(info))
            if (info->mpAgent) agents.push_back(info->mpAgent.get());
    PushAgentArray(L, agents);
    return frame.Results();
}

int luaSceneGetReferencedScene(lua_State* L) {
    ScriptCallFrame frame(L);
    Scene* scene = ScriptGetSceneArg(L, 1);
    const int32_t index = frame.Has(2) ? frame.GetInteger(2) : 0;
    frame.Clear();
    const auto* refs = scene ? &scene->GetReferencedScenes() : nullptr;
    // The index counts from 0, unlike the arrays returned elsewhere here: with two references, 0
    // and 1 are valid, while -1 and 2 give nil. The range tests must stay ahead of the element
    // access in the same condition.
    if (!refs || index < 0 || index >= refs->GetSize() || !LuaPushHandleScriptObject(L, (*refs)[index]))
        lua_pushnil(L);
    return frame.Results();
}

int luaSceneGetSceneAgent(lua_State* L) {
    ScriptCallFrame frame(L);
    Scene* scene = ScriptGetSceneArg(L, 1);
    frame.Clear();
    LuaScene::PushAgentTable(L, scene ? scene->GetSceneAgent() : nullptr);
    return frame.Results();
}

// The game-selectable agents of the scene in the engine-wide list's order;
// with a camera, only the visible agents whose placed box it sees.
std::vector<Agent*> SelectableAgents(Scene* scene, Camera* camera) {
    // The scene must not be null, because the comparison below would then accept agents that
    // belong to no scene. A null camera means "no visibility test", not "nothing visible".
    std::vector<Agent*> out;
    for (Selectable* s = Selectable::GetSelectableList().GetHead(); s; s = Selectable::SelectableList::Next(s)) {
        Agent* agent = s->GetAgent();
        // The list spans all scenes, so each entry is matched against the requested one.
        if (!s->mbGameSelectable || !agent || agent->GetScene() != scene) continue;
        if (camera) {
            // Hidden agents and agents without a node are dropped before their transform is asked
            // for.
            if (agent->mbHidden || !agent->GetNode()) continue;
            const Vector3 one{1.0f, 1.0f, 1.0f};
            if (!camera->IsBoxVisible(s->mBoundingBox, Agent::GetGlobalTransform(agent), one)) continue;
        }
        out.push_back(agent);
    }
    return out;
}

int luaSceneGetSelectableAgents(lua_State* L) {
    ScriptCallFrame frame(L);
    Scene* scene = ScriptGetSceneArg(L, 1);
    frame.Clear();
    PushAgentArray(L, scene ? SelectableAgents(scene, nullptr) : std::vector<Agent*>());
    return frame.Results();
}

int luaSceneGetSelectableAgentsInCamera(lua_State* L) {
    ScriptCallFrame frame(L);
    Scene* scene = ScriptGetSceneArg(L, 1);
    Agent* cameraAgent = ScriptGetAgentArg(L, 2);
    frame.Clear();
    Camera* camera = cameraAgent ? Camera::FindForAgent(cameraAgent) : nullptr;
    // The camera is checked here because SelectableAgents reads null as "no filter"; without this
    // test a wrong camera argument would return every selectable agent of the scene.
    PushAgentArray(L, scene && camera ? SelectableAgents(scene, camera) : std::vector<Agent*>());
    return frame.Results();
}

int luaSceneRestoreAllAgents(lua_State* L) {
    ScriptCallFrame frame(L);
    Scene* scene = ScriptGetSceneArg(L, 1);
    frame.Clear();
    // Passes 0x1 | 0x2 = 0x3, just the two named bits, and not the wider kCaptureBoth mask.
    if (scene) scene->RestoreAllAgents(kCaptureLocation | kCaptureVisibility);
    return frame.Results();
}

int luaSceneSetAgentStartPosition(lua_State* L) {
    ScriptCallFrame frame(L);
    Scene* scene = ScriptGetSceneArg(L, 1);
    const String name = frame.GetString(2);
    const Vector3 position{frame.GetNumber(3), frame.GetNumber(4), frame.GetNumber(5)};
    frame.Clear();
    // Only the translation changes. Position and rotation can be set in either order, as each edit
    // starts from the location stored by the one before.
    EditStartLocation(scene, name, [&](Transform& xf) { xf.mTrans = position; });
    return frame.Results();
}

int luaSceneSetAgentStartQuaternion(lua_State* L) {
    ScriptCallFrame frame(L);
    Scene* scene = ScriptGetSceneArg(L, 1);
    const String name = frame.GetString(2);
    Quaternion rotation;
    // The script passes x, y, z, w, so no rotation is 0, 0, 0, 1. The numbers are stored as given.
    rotation.x = frame.GetNumber(3);
    rotation.y = frame.GetNumber(4);
    rotation.z = frame.GetNumber(5);
    rotation.w = frame.GetNumber(6);
    frame.Clear();
    EditStartLocation(scene, name, [&](Transform& xf) { xf.mRot = rotation; });
    return frame.Results();
}

int luaSceneSetRenderPriority(lua_State* L) {
    ScriptCallFrame frame(L);
    Scene* scene = ScriptGetSceneArg(L, 1);
    const int32_t priority = frame.GetInteger(2);
    frame.Clear();
    // Written to the live scene agent's own properties, so the call has no effect while the scene
    // has no agent.
    if (PropertySet* props = SceneAgentProps(scene)) props->SetKeyValue(kRenderPriorityKey, priority);
    return frame.Results();
}

int luaSceneSetWalkBoxes(lua_State* L) {
    ScriptCallFrame frame(L);
    Scene* scene = ScriptGetSceneArg(L, 1);
    const Handle<WalkBoxes> boxes(ScriptManager::GetResourceHandle(L, 2, GetMetaClassDescription<WalkBoxes>()));
    frame.Clear();
    // A handle that yields no walk boxes leaves the current ones in place; this function can't be
    // used to clear them.
    PropertySet* props = scene && boxes.GetObject() ? SceneAgentProps(scene) : nullptr;
    if (props) props->SetKeyValue(kWalkBoxesKey, boxes);
    return frame.Results();
}

// Scripts find the functions by these strings, so changing one breaks the scripts that call it.
constexpr LuaScene::Binding kBindings[] = {
    {"SceneAddAgent", &luaSceneAddAgent},
    {"SceneAddReference", &luaSceneAddReference},
    {"SceneCaptureAgentInfo", &luaSceneCaptureAgentInfo},
    {"SceneDeleteAgent", &luaSceneDeleteAgent},
    {"SceneGetAgentAttachAgent", &luaSceneGetAgentAttachAgent},
    {"SceneGetAgentNames", &luaSceneGetAgentNames},
    {"SceneGetAgentScenePropNames", &luaSceneGetAgentScenePropNames},
    {"SceneGetAgentSceneProps", &luaSceneGetAgentSceneProps},
    {"SceneGetAgents", &luaSceneGetAgents},
    {"SceneGetReferencedScene", &luaSceneGetReferencedScene},
    {"SceneGetSceneAgent", &luaSceneGetSceneAgent},
    {"SceneGetSelectableAgents", &luaSceneGetSelectableAgents},
    {"SceneGetSelectableAgentsInCamera", &luaSceneGetSelectableAgentsInCamera},
    {"SceneRestoreAllAgents", &luaSceneRestoreAllAgents},
    {"SceneSetAgentStartPosition", &luaSceneSetAgentStartPosition},
    {"SceneSetAgentStartQuaternion", &luaSceneSetAgentStartQuaternion},
    {"SceneSetRenderPriority", &luaSceneSetRenderPriority},
    {"SceneSetWalkBoxes", &luaSceneSetWalkBoxes},
};

}  // namespace

namespace LuaScene {

// Keeps no "already bound" flag of its own; each call hands the whole table to BindAll.
void BindDescriptionFunctions() { BindAll(kBindings, std::size(kBindings)); }

}  // namespace LuaScene
