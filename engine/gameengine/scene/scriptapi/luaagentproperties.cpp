// Agent property script functions: an agent's own, scene, run-time,
// transient and class property sets as handle script objects, single keys
// read and written, and groups of keys imported from other sets or removed.
#include <lua.h>

#include <iterator>
#include <set>
#include <vector>

#include "gameengine/meta/system/containers/map.h"
#include "gameengine/scene/scriptapi/luaagent.h"
#include "gameengine/scene/world/scenes/luascene.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// The key holds a Map<Symbol, Symbol>; luaAgentSetLightingForAllTextures is the one function here
// that uses it.
constexpr Symbol kRenderLightingGroupsKey = Symbol("Render Lighting Groups");

// The result is null both without an agent and when the agent's handle yields no object, so
// callers test one pointer for both. It also serves as the `Get` of AgentSetProperty.
PropertySet* OwnSet(Agent* agent) { return agent ? agent->mhAgentProps.GetObject() : nullptr; }

// The handle that comes back may hold no object, so the callers check GetObject() before they use
// the set. It has to be read before the frame is cleared.
Handle<PropertySet> SetArg(lua_State* L, int index) {
    return Handle<PropertySet>(
        ScriptManager::GetResourceHandle(L, index, GetMetaClassDescription<PropertySet>()));
}

void PushHandleOrNil(lua_State* L, const HandleBase& handle) {
    if (!ScriptPushHandle(L, handle)) lua_pushnil(L);
}

// Copies the key's value, as `from` (parents searched) holds it, into the
// agent's own set. A value already held by that set itself is left alone.
void CopyKey(PropertySet* to, PropertySet* from, Symbol key) {
    // Both pointers start as null so that a key GetKeyInfo does not find ends at the test below.
    PropertySet::KeyInfo* info = nullptr;
    PropertySet* owner = nullptr;
    from->GetKeyInfo(key, &info, &owner, PropertySet::eKey_SearchParents);
    // The owner can be `to` itself when `from` has the target set among its parents; the value is
    // then already in place.
    if (!info || !info->GetType() || owner == to) return;
    // The value travels as an untyped pointer together with its type description, so one function
    // copies keys of whatever type.
    to->SetKeyValue(key, static_cast<const void*>(info->GetValue()), info->GetType());
}

// The keys of the set and of all its parents, in Symbol order.
std::set<uint64_t> KeysOf(PropertySet* set) {
    // The keys are collected into a container of their own, so callers can add or remove keys in a
    // property set while they walk the result.
    std::set<uint64_t> keys;
    set->GetKeys(keys, true);
    return keys;
}

// `Get` is called only with an agent that exists, which is why the small getters below dereference
// it without a test. A missing agent becomes an empty handle and goes the same way through
// PushHandleOrNil.
template <Handle<PropertySet> (*Get)(Agent*)>
int luaAgentGetSet(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    // Arguments have to be read before Clear, because it takes them off the stack; what is pushed
    // after it is the answer.
    frame.Clear();
    PushHandleOrNil(L, agent ? Get(agent) : Handle<PropertySet>());
    return frame.Results();
}

Handle<PropertySet> OwnHandle(Agent* agent) { return agent->mhAgentProps; }
Handle<PropertySet> RuntimeHandle(Agent* agent) { return agent->mhRuntimeProps; }
// Unlike the two members above, this one is not returned as it stands but asked for a handle to
// itself.
Handle<PropertySet> TransientHandle(Agent* agent) { return agent->mAgentTransientProps.GetHandleToSelf(); }

// The sets come back as separate results, not in a table, in the reverse of the order
// GetClassProperties gives. Handles without an object are skipped: for A, B, C with B empty the
// script receives C, then A. No agent gives a single nil, while an agent without usable class sets
// gives no result.
int luaAgentGetClassProperties(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    frame.Clear();
    if (!agent) {
        lua_pushnil(L);
        return frame.Results();
    }
    std::vector<Handle<PropertySet>> classes = Agent::GetClassProperties(agent);
    // Lua promises a C function only a limited number of free stack slots, so room for one value
    // per class is reserved first. If the stack cannot grow, the function returns before it pushes
    // anything.
    if (!lua_checkstack(L, int(classes.size()))) return frame.Results();
    for (auto it = classes.rbegin(); it != classes.rend(); ++it)
        if (it->GetObject()) ScriptPushHandle(L, *it);
    return frame.Results();
}

// The nil pushed here stands for a missing agent or property set; what a key that is not found
// gives is up to PushPropertyKeyValue.
int luaAgentGetProperty(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    const Symbol key = frame.GetSymbol(2);
    frame.Clear();
    if (PropertySet* set = OwnSet(agent))
        ScriptManager::PushPropertyKeyValue(L, set, key);
    else
        lua_pushnil(L);
    return frame.Results();
}

int luaAgentHasProperty(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    const Symbol key = frame.GetSymbol(2);
    frame.Clear();
    PropertySet* set = OwnSet(agent);
    // A missing agent or set answers false, not nil.
    lua_pushboolean(L, set && set->ExistKey(key, true));
    return frame.Results();
}

int luaAgentIsParentProperty(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    const Handle<PropertySet> parent = SetArg(L, 2);
    frame.Clear();
    PropertySet* set = OwnSet(agent);
    // The argument must resolve to an object before it is compared, so a second argument that is
    // no property set answers false.
    lua_pushboolean(L, set && parent.GetObject() && set->IsMyParent(parent, true));
    return frame.Results();
}

// Import (or removal) of the keys of B from set A into the agent's own set.
template <bool kImport>
int luaAgentPropertyKeyValues(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    const Handle<PropertySet> values = SetArg(L, 2);
    // Without a third argument the values set is its own key list, so everything in it is imported
    // or removed. The count must be exactly 3; any other count also falls back to `values`.
    const Handle<PropertySet> keys = frame.ArgCount() == 3 ? SetArg(L, 3) : values;
    frame.Clear();
    PropertySet* own = OwnSet(agent);
    PropertySet* from = values.GetObject();
    PropertySet* keySet = keys.GetObject();
    // A set paired with itself is refused. Without this, a two-argument removal given the agent's
    // own set would list that set's keys and strip them all. The agent can be dereferenced here
    // because `own` is already known to exist.
    if (!own || !from || !keySet || values == agent->mhAgentProps) return frame.Results();
    for (uint64_t key : KeysOf(keySet)) {
        // Only keys that both sets know take part. With a, b, c in the key set and b, c, d in the
        // values set, b and c are imported or removed, while a and d are left alone. Removal goes
        // by key and does not compare values.
        if (!from->GetKeyValuePtr(Symbol(key), true)) continue;
        if (kImport)
            CopyKey(own, from, Symbol(key));
        else
            own->RemoveKey(Symbol(key));
    }
    return frame.Results();
}

int luaAgentImportAgentPropertyKeyValues(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* target = ScriptGetAgentArg(L, 1);
    Agent* source = ScriptGetAgentArg(L, 2);
    const Handle<PropertySet> keys =
        frame.ArgCount() == 3 ? SetArg(L, 3) : (source ? source->mhAgentProps : Handle<PropertySet>());
    frame.Clear();
    PropertySet* to = OwnSet(target);
    PropertySet* from = OwnSet(source);
    PropertySet* keySet = keys.GetObject();
    if (!to || !from || !keySet) return frame.Results();
    // No presence test is needed in this loop: CopyKey returns by itself for a key the source does
    // not have.
    for (uint64_t key : KeysOf(keySet))
        CopyKey(to, from, Symbol(key));
    return frame.Results();
}

int luaAgentSetLightingForAllTextures(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    const String group = frame.GetString(2);
    frame.Clear();
    PropertySet* set = OwnSet(agent);
    auto* groups = set ? set->GetKeyValue<Map<Symbol, Symbol>>(kRenderLightingGroupsKey, true) : nullptr;
    if (!groups) return frame.Results();
    // The change is made in a copy and stored through SetKeyValue, so the map that `groups` points
    // to is not edited in place, whichever set holds it. The keys stay and every value becomes the
    // new group: {a: x, b: y} with "g" ends as {a: g, b: g}.
    Map<Symbol, Symbol> updated = *groups;
    const Symbol symbol(group.c_str());
    for (auto& entry : updated)
        entry.second = symbol;
    set->SetKeyValue(kRenderLightingGroupsKey, updated);
    return frame.Results();
}

// The value stays in stack slot 3 until it is stored, so Clear comes last here, unlike in the
// other functions. Without an agent or a set nothing is written, and the script gets no result
// either way.
template <PropertySet* (*Get)(Agent*)>
int luaAgentSetKey(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    const Symbol key = frame.GetSymbol(2);
    // The value is read where the script put it, before the stack goes.
    if (PropertySet* set = agent ? Get(agent) : nullptr)
        ScriptManager::SetPropertyKeyFromStack(L, set, key, 3);
    frame.Clear();
    return frame.Results();
}

// This adapts the scene set's handle to the pointer form luaAgentSetKey takes; that function calls
// it only with an agent that exists.
PropertySet* SceneSet(Agent* agent) { return Agent::GetSceneProperties(agent).GetObject(); }

// Several names share one template and differ only in the getter or flag given to it, so a change
// to a template reaches each of its names.
constexpr LuaScene::Binding kBindings[] = {
    {"AgentGetClassProperties", &luaAgentGetClassProperties},
    {"AgentGetProperties", &luaAgentGetSet<&OwnHandle>},
    {"AgentGetProperty", &luaAgentGetProperty},
    {"AgentGetRuntimeProperties", &luaAgentGetSet<&RuntimeHandle>},
    {"AgentGetSceneProperties", &luaAgentGetSet<&Agent::GetSceneProperties>},
    {"AgentGetTransientProperties", &luaAgentGetSet<&TransientHandle>},
    {"AgentHasProperty", &luaAgentHasProperty},
    {"AgentImportAgentPropertyKeyValues", &luaAgentImportAgentPropertyKeyValues},
    {"AgentImportPropertyKeyValues", &luaAgentPropertyKeyValues<true>},
    {"AgentIsParentProperty", &luaAgentIsParentProperty},
    {"AgentRemovePropertyKeyValues", &luaAgentPropertyKeyValues<false>},
    {"AgentSetLightingForAllTextures", &luaAgentSetLightingForAllTextures},
    {"AgentSetProperty", &luaAgentSetKey<&OwnSet>},
    {"AgentSetSceneProperty", &luaAgentSetKey<&SceneSet>},
};

}  // namespace

namespace LuaAgent {

// Each call binds the whole table again; there is no once-only flag here, so the caller decides
// how often it runs.
void BindPropertyFunctions() { LuaScene::BindAll(kBindings, std::size(kBindings)); }

}  // namespace LuaAgent
