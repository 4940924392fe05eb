// The rollover script functions. A swap on copies the rollover key's value
// into the normal key of the agent's own set; off copies the scene's value
// of the normal key back, so the value the scene gave the agent returns.
#include "gameengine/scene/scriptapi/luarollover.h"

#include <lua.h>

#include <iterator>

#include "gameengine/app/shell/input/cursor.h"
#include "gameengine/app/shell/input/inputmapper.h"
#include "gameengine/core/math/color.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/luascene.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// Whether the value's type is the one the swap moves: a colour, or a mesh
// handle (the mesh type lives in the render area, so it is named).
using TypeCheck = bool (*)(MetaClassDescription* type);

bool IsColorType(MetaClassDescription* type) { return type == GetMetaClassDescription<Color>(); }

bool IsMeshHandleType(MetaClassDescription* type) {
    static const Symbol kMeshHandle("Handle<D3DMesh>");
    return type && type->GetCleanTypeSymbol() == kMeshHandle;
}

// The key's value in the set, parents searched, when it has the type.
PropertySet::KeyInfo* FindTypedKey(PropertySet* set, Symbol key, TypeCheck check) {
    if (!set) return nullptr;
    PropertySet::KeyInfo* info = set->FindKey(key);
    return info && info->GetValue() && check(info->GetType()) ? info : nullptr;
}

int SwapRollover(lua_State* L, const char* rolloverKey, const char* normalKey, TypeCheck check) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    const bool on = frame.GetBoolean(2);
    frame.Clear();
    PropertySet* own = agent ? agent->mhAgentProps.GetObject() : nullptr;
    if (!own) return frame.Results();
    Handle<PropertySet> scene;
    PropertySet* source = own;
    Symbol sourceKey(rolloverKey);
    if (!on) {
        scene = Agent::GetSceneProperties(agent);
        source = scene.GetObject();
        sourceKey = Symbol(normalKey);
    }
    PropertySet::KeyInfo* from = FindTypedKey(source, sourceKey, check);
    if (!from) return frame.Results();
    PropertySet::KeyInfo* to = nullptr;
    PropertySet* owner = nullptr;
    own->GetKeyInfo(Symbol(normalKey), &to, &owner, PropertySet::eKey_Create | PropertySet::eKey_Local);
    if (to) to->SetValue(own, from->GetValue(), from->GetType());
    return frame.Results();
}

int luaRolloverEnableRolloverMesh(lua_State* L) {
    return SwapRollover(L, "Rollover Mesh", "D3D Mesh", &IsMeshHandleType);
}

int luaRolloverEnableTextBackgroundColor(lua_State* L) {
    return SwapRollover(L, "Rollover Text Background Color", "Text Background Color", &IsColorType);
}

int luaRolloverEnableTextColor(lua_State* L) {
    return SwapRollover(L, "Rollover Text Color", "Text Color", &IsColorType);
}

int luaRolloverGetText(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    frame.Clear();
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    const String* text = props ? props->GetKeyValue<String>(Symbol("Rollover Text"), true) : nullptr;
    if (text)
        lua_pushlstring(L, text->c_str(), text->size());
    else
        lua_pushnil(L);
    return frame.Results();
}

int luaRolloverResetStatus(lua_State* L) {
    lua_settop(L, 0);
    InputMapper::ResetRolloverAgent();
    Cursor::ClearAllHoverAgents();
    return 0;
}

template <void (Cursor::*Set)(const String&)>
int luaRolloverSetCallback(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    const int32_t index = frame.Has(2) ? frame.GetInteger(2) : 0;
    frame.Clear();
    if (Cursor* cursor = Cursor::GetCursorByIndex(index)) (cursor->*Set)(name);
    return frame.Results();
}

constexpr LuaScene::Binding kBindings[] = {
    {"RolloverEnableRolloverMesh", &luaRolloverEnableRolloverMesh},
    {"RolloverEnableTextBackgroundColor", &luaRolloverEnableTextBackgroundColor},
    {"RolloverEnableTextColor", &luaRolloverEnableTextColor},
    {"RolloverGetText", &luaRolloverGetText},
    {"RolloverResetStatus", &luaRolloverResetStatus},
    {"RolloverSetRolledOffCallback", &luaRolloverSetCallback<&Cursor::SetRolledOffFunction>},
    {"RolloverSetRolledOnCallback", &luaRolloverSetCallback<&Cursor::SetRolledOnFunction>},
};

}  // namespace

namespace LuaRollover {

void BindScriptFunctions() {
    static bool bound = false;
    if (bound) return;
    bound = true;
    LuaScene::BindAll(kBindings, std::size(kBindings));
}

}  // namespace LuaRollover
