// The acting script functions: actor, agent and model names through the
// agent map (the actor-agent mapper as the fall-back for actors), the
// style-idle switches and a style guide group's idle (in the guide, or in
// its "-IDLES" set in property mode), the freewalk switch that this engine
// keeps off, the idle slot defaults of the preferences, and phoneme table
// entries.
#include "gameengine/animation/scriptapi/luaacting.h"

#include <lua.h>

#include <vector>

#include "gameengine/animation/acting/actingpaletteclass.h"
#include "gameengine/animation/acting/actingpalettegroup.h"
#include "gameengine/animation/acting/actormapping.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/acting/idlemanager.h"
#include "gameengine/animation/lipsync/phonemetable.h"
#include "gameengine/animation/acting/style.h"
#include "gameengine/animation/acting/styleguide.h"
#include "gameengine/animation/acting/styleidlemanager.h"
#include "gameengine/animation/acting/styleidlenames.h"
#include "gameengine/core/log/log.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// ---- actor, agent and model names ---------------------------------------------------------------

String StringArg(lua_State* L, int position) {
    // The frame serves this single read and is not cleared here, so each caller empties the stack
    // itself with lua_settop before it pushes a result.
    ScriptCallFrame frame(L);
    return frame.GetString(position);
}

// The length is passed explicitly, so an empty String reaches the script as "" and not as nil.
void PushString(lua_State* L, const String& text) { lua_pushlstring(L, text.c_str(), text.size()); }

// The names under keys 1, 2, ...: the listing ends at the first empty name
// and a name is listed once, whatever its case.
void PushNameList(lua_State* L, const std::vector<String>& names) {
    // The new table stays on top of the stack as the result; once a name is pushed above it, the
    // table is at -2, which is where lua_rawseti looks for it.
    lua_newtable(L);
    std::vector<String> listed;
    for (const String& name : names) {
        // An empty name ends the whole listing, it is not skipped: "A", "", "B" gives a table
        // holding just "A".
        if (name.empty()) break;
        bool seen = false;
        // The comparison ignores case and the first spelling is kept: "Bob", "bob", "Al" becomes
        // {"Bob", "Al"}.
        for (const String& other : listed) seen = seen || other.IsEqualLowered(name);
        if (seen) continue;
        listed.push_back(name);
        lua_pushlstring(L, name.c_str(), name.size());
        // The key is the count of names kept so far, not the position in the input, so dropped
        // duplicates leave no gaps and the script can walk the table with ipairs.
        lua_rawseti(L, -2, int(listed.size()));
    }
}

int luaActorToAgent(lua_State* L) {
    // The argument is held in a local String before the stack is cleared, because Lua may collect
    // a string that is no longer on the stack.
    const String actor = StringArg(L, 1);
    lua_settop(L, 0);
    PushString(L, GetAgentNameForActor(actor));
    return 1;
}

int luaAgentToActor(lua_State* L) {
    const String agent = StringArg(L, 1);
    lua_settop(L, 0);
    const Handle<AgentMap> map = GetAgentMap();
    const AgentMap* loaded = map.GetObject();
    // Without a loaded agent map the script still gets a string, the empty one, unlike the list
    // functions below, which then return no value at all.
    PushString(L, loaded ? loaded->AgentToActor(agent) : String());
    return 1;
}

int luaAgentToModels(lua_State* L) {
    const String agent = StringArg(L, 1);
    lua_settop(L, 0);
    const Handle<AgentMap> map = GetAgentMap();
    const AgentMap* loaded = map.GetObject();
    // No map means no result, which a script assignment sees as nil. An agent the map does not
    // know gives an empty table instead, so scripts can tell the two cases apart.
    if (!loaded) return 0;
    std::vector<String> names;
    if (const AgentMap::AgentMapEntry* entry = loaded->FindEntry(agent))
        for (const String& model : entry->mazModels) names.push_back(model);
    PushNameList(L, names);
    return 1;
}

int luaModelToAgents(lua_State* L) {
    const String model = StringArg(L, 1);
    lua_settop(L, 0);
    const Handle<AgentMap> map = GetAgentMap();
    const AgentMap* loaded = map.GetObject();
    if (!loaded) return 0;
    std::vector<String> names;
    // The map has no index by model, so each call goes through all agents and their model lists.
    // The result follows the map's own order.
    for (const auto& [key, entry] : loaded->maAgents) {
        bool holds = false;
        // One match is enough, whatever its case, and an agent that lists the model twice is still
        // added once.
        for (const String& held : entry.mazModels) holds = holds || held.IsEqualLowered(model);
        // The name reported is the one stored in the entry, not the key under which the map holds
        // it.
        if (holds) names.push_back(entry.mzName);
    }
    PushNameList(L, names);
    return 1;
}

int luaGetAgents(lua_State* L) {
    lua_settop(L, 0);
    const Handle<AgentMap> map = GetAgentMap();
    const AgentMap* loaded = map.GetObject();
    if (!loaded) return 0;
    Set<String> agents;
    loaded->GetAgentNames(agents);
    // The set is copied into a vector because PushNameList takes one; its rules on empty names and
    // on names differing just in case apply here too.
    PushNameList(L, std::vector<String>(agents.begin(), agents.end()));
    return 1;
}

// This engine has no freewalk: the switch reads false and cannot be set.
int luaGetFreewalkEnabled(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, false);
    return 1;
}

int luaSetFreewalkEnabled(lua_State* L) {
    // The argument is discarded and nothing is returned, so scripts may call the switch without
    // any effect on the engine.
    lua_settop(L, 0);
    return 0;
}

// ---- style idles --------------------------------------------------------------------------------

int luaStyleIdleSetManualControl(lua_State* L) {
    // A missing argument means off. Lua's truth rules apply otherwise: nil and false turn manual
    // control off, while 0 and "" count as true and turn it on.
    const bool on = lua_gettop(L) >= 1 && lua_toboolean(L, 1);
    lua_settop(L, 0);
    Style::SetManualControl(on);
    return 0;
}

// Switch numbers 1 to 5 set one switch, 0 or less all five, above 5 none.
int luaStyleIdleSetPersistentBehavior(lua_State* L) {
    ScriptCallFrame frame(L);
    const int32_t number = frame.GetInteger(1);
    const bool on = frame.GetBoolean(2);
    frame.Clear();
    // Scripts count the switches from 1 and Style counts them from 0, with -1 standing for all:
    // number 3 sets index 2, number 0 sets all, and number 6 falls through both tests and changes
    // nothing.
    if (number <= 0)
        Style::SetPersistentBehavior(on, -1);
    else if (number <= StyleIdleKeys::kSlotCount)
        Style::SetPersistentBehavior(on, number - 1);
    return 0;
}

int luaStyleIdleUsePersistentBehavior(lua_State* L) {
    lua_settop(L, 0);
    // Has the same effect as StyleIdleSetPersistentBehavior(0, true): all switches go on.
    Style::SetPersistentBehavior(true, -1);
    return 0;
}

// The animation or chore the address names; empty for any other resource.
AnimOrChore IdleReference(const String& address) {
    AnimOrChore idle;
    // The resource type is derived from the address's extension alone; nothing is loaded to find
    // it out.
    MetaClassDescription* type = MetaClassDescription::FindByExtension(address.Extension().c_str());
    // Other types leave the idle empty, which the caller later notices when GetObject gives null.
    if (type == GetMetaClassDescription<Chore>() || type == GetMetaClassDescription<Animation>())
        idle.SetFromAddress(ResourceAddress(address), type);
    return idle;
}

// StyleGuideSetMoodGroupIdle(guide, palette class, group, idle): true when
// the guide's group took the idle. In property mode the idle goes into the
// class's set of the guide's "-IDLES" set, and the answer is false.
int luaStyleGuideSetMoodGroupIdle(lua_State* L) {
    ScriptCallFrame frame(L);
    const String guideName = frame.GetString(1);
    // Argument 1 is read twice, as text to build the name of the idles set and as a handle to the
    // guide itself. Both reads, like those below, must come before frame.Clear() empties the
    // stack.
    const Handle<StyleGuide> guide(ScriptManager::GetResourceHandle(L, 1, GetMetaClassDescription<StyleGuide>()));
    const String className = frame.GetString(2);
    const String groupName = frame.GetString(3);
    const AnimOrChore idle = IdleReference(frame.GetString(4));
    frame.Clear();

    // The two modes store the idle in different places, and this one returns before the guide's
    // palette classes are touched. The group name plays no part here: the idle is kept per palette
    // class.
    if (Style::UseNewStyleIdles()) {
        const Handle<PropertySet> idles(ResourceAddress(StyleIdleManager::StyleGuideIdlesName(guideName)),
                                        GetMetaClassDescription<PropertySet>());
        if (PropertySet* set = idles.GetObject()) {
            const Symbol classKey(className);
            PropertySet classSet;
            // The class's set is copied, changed and stored back whole, so other keys already in
            // it survive. A class without a set starts from an empty one.
            if (const PropertySet* held = set->GetKeyValue<PropertySet>(classKey)) classSet = *held;
            classSet.SetKeyValue<AnimOrChore>(StyleIdleKeys::kIdleAnimation, idle);
            set->SetKeyValue<PropertySet>(classKey, classSet);
        }
        lua_pushboolean(L, false);
        return 1;
    }

    bool changed = false;
    // Each lookup depends on the one before it, so a missing guide, class or group ends as a null
    // group and the answer false.
    StyleGuide* loaded = guide.GetObject();
    ActingPaletteClass* paletteClass = loaded ? loaded->FindPaletteClass(className) : nullptr;
    ActingPaletteGroup* group = nullptr;
    if (paletteClass)
        group = groupName.empty() ? paletteClass->GetDefaultPaletteGroup()
                                  : paletteClass->FindPaletteGroupByName(groupName);
    // An idle whose resource does not resolve, or whose address was neither a chore nor an
    // animation, leaves the group's present idle in place.
    if (group && idle.GetObject()) {
        group->mIdle = idle;
        changed = true;
    }
    lua_pushboolean(L, changed);
    return 1;
}

// ---- idle slot defaults -------------------------------------------------------------------------

int luaIdleGetSlotDefaults(lua_State* L) {
    const String name = StringArg(L, 1);
    lua_settop(L, 0);
    IdleSlotDefaults* defaults = GetIdleSlotDefaultsByKey(name);
    // Unknown defaults and a failed push both end in nil, so the script always receives one value.
    if (!defaults || !ScriptManager::PushValue(L, defaults, GetMetaClassDescription<IdleSlotDefaults>()))
        lua_pushnil(L);
    return 1;
}

int luaIdleSetSlotDefaultsBasePriority(lua_State* L) {
    ScriptCallFrame frame(L);
    // The defaults are looked up from the stack, so this has to happen before the frame is
    // cleared; the write itself waits until the arguments are gone.
    IdleSlotDefaults* defaults = ScriptManager::GetIdleSlotDefaultsFromStack(L, 1);
    const int32_t priority = frame.GetInteger(2);
    frame.Clear();
    if (defaults) defaults->mBasePriority = priority;
    return 0;
}

int luaIdleSetSlotDefaultsFriendlyName(lua_State* L) {
    ScriptCallFrame frame(L);
    IdleSlotDefaults* defaults = ScriptManager::GetIdleSlotDefaultsFromStack(L, 1);
    const Symbol name = frame.GetSymbol(2);
    frame.Clear();
    // When argument 1 names no defaults the call is silently without effect, as in the other
    // setters of this group.
    if (defaults) defaults->mSlotFriendlyName = name;
    return 0;
}

// "in", "transition" or "out", whatever the case; null for any other text.
IdleTransitionSettings* SelectTransition(IdleSlotDefaults* defaults, const String& which) {
    if (!defaults) return nullptr;
    // The pointer returned leads into the defaults object itself, so what the setters write
    // through it changes the defaults directly. It must not be kept longer than that object.
    if (which.IsEqualLowered("in")) return &defaults->mTransitionInDefault;
    if (which.IsEqualLowered("transition")) return &defaults->mTransitionDefault;
    if (which.IsEqualLowered("out")) return &defaults->mTransitionOutDefault;
    return nullptr;
}

int luaIdleSetSlotDefaultsTransitionStyle(lua_State* L) {
    ScriptCallFrame frame(L);
    IdleTransitionSettings* transition =
        SelectTransition(ScriptManager::GetIdleSlotDefaultsFromStack(L, 1), frame.GetString(2));
    const String style = frame.GetString(3);
    frame.Clear();
    // Covers both missing defaults and an unknown transition name, since SelectTransition answers
    // null for either.
    if (!transition) return 0;
    // Case is ignored, and a style outside these three words keeps the one already set: "Linear"
    // selects the linear style, "cubic" changes nothing.
    if (style.IsEqualLowered("ease"))
        transition->mTransitionStyle = eIdleStyle_Ease;
    else if (style.IsEqualLowered("immediate"))
        transition->mTransitionStyle = eIdleStyle_Immediate;
    else if (style.IsEqualLowered("linear"))
        transition->mTransitionStyle = eIdleStyle_Linear;
    return 0;
}

int luaIdleSetSlotDefaultsTransitionTime(lua_State* L) {
    ScriptCallFrame frame(L);
    IdleTransitionSettings* transition =
        SelectTransition(ScriptManager::GetIdleSlotDefaultsFromStack(L, 1), frame.GetString(2));
    const float seconds = frame.GetNumber(3);
    frame.Clear();
    // Just the chosen transition's time changes; its style and the other two transitions keep
    // their values.
    if (transition) transition->mTransitionTime = seconds;
    return 0;
}

// ---- phoneme tables -----------------------------------------------------------------------------

// PhonemeTableAddAnimation(table, phoneme, resource): the phoneme shows the
// animation or chore; any other resource changes nothing.
int luaPhonemeTableAddAnimation(lua_State* L) {
    ScriptCallFrame frame(L);
    const Handle<PhonemeTable> table(
        ScriptManager::GetResourceHandle(L, 1, GetMetaClassDescription<PhonemeTable>()));
    const Symbol phoneme = frame.GetSymbol(2);
    // Argument 3 may be an animation or a chore, so it is fetched without a required type and
    // sorted by its own type description below.
    const HandleBase resource = ScriptManager::GetUntypedResourceHandle(L, 3);
    frame.Clear();
    PhonemeTable* loaded = table.GetObject();
    // Both the table and the resource must yield an object; otherwise the phoneme keeps the entry
    // it had.
    if (!loaded || !resource.GetObject()) return 0;
    MetaClassDescription* type = resource.GetTypeDescription();
    // The untyped handle is turned into a typed one after its description has matched, so each
    // setter receives the kind of resource it expects.
    if (type == GetMetaClassDescription<Animation>())
        loaded->SetAnimation(phoneme, Handle<Animation>(resource));
    else if (type == GetMetaClassDescription<Chore>())
        loaded->SetChore(phoneme, Handle<Chore>(resource));
    return 0;
}

// The strings are the global names scripts use. A function missing from this table cannot be
// called from a script, however complete its code is.
constexpr ScriptFunctionBinding kBindings[] = {
    {"ActorToAgent", &luaActorToAgent},
    {"AgentToActor", &luaAgentToActor},
    {"AgentToModels", &luaAgentToModels},
    {"GetAgents", &luaGetAgents},
    {"GetFreewalkEnabled", &luaGetFreewalkEnabled},
    {"ModelToAgents", &luaModelToAgents},
    {"SetFreewalkEnabled", &luaSetFreewalkEnabled},
    {"StyleGuideSetMoodGroupIdle", &luaStyleGuideSetMoodGroupIdle},
    {"StyleIdleSetManualControl", &luaStyleIdleSetManualControl},
    {"StyleIdleSetPersistentBehavior", &luaStyleIdleSetPersistentBehavior},
    {"StyleIdleUsePersistentBehavior", &luaStyleIdleUsePersistentBehavior},
    {"IdleGetSlotDefaults", &luaIdleGetSlotDefaults},
    {"IdleSetSlotDefaultsBasePriority", &luaIdleSetSlotDefaultsBasePriority},
    {"IdleSetSlotDefaultsFriendlyName", &luaIdleSetSlotDefaultsFriendlyName},
    {"IdleSetSlotDefaultsTransitionStyle", &luaIdleSetSlotDefaultsTransitionStyle},
    {"IdleSetSlotDefaultsTransitionTime", &luaIdleSetSlotDefaultsTransitionTime},
    {"PhonemeTableAddAnimation", &luaPhonemeTableAddAnimation},
};

}  // namespace

namespace LuaActing {

// Binds the whole table in one call, under the "animation" label that the chore functions also
// use.
void BindScriptFunctions() { LuaBindScriptFunctions(kBindings, "animation"); }

}  // namespace LuaActing
