// Resource set and description script functions (list 20): descriptions
// handed to the framer, and the resource sets scripts create, map, switch,
// reprioritize, reconfigure, destroy and ask about; the default location.
#include <lauxlib.h>
#include <lua.h>

#include <cmath>
#include <map>
#include <set>

#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "gameengine/script/framer/resourceframer.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/functions/scriptfunctionlist.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// A string or number value as text; anything else the empty String.
String TextArg(lua_State* L, int index) {
    if (!lua_isstring(L, index)) return String();
    // lua_tolstring turns a number into a string in the stack slot itself. The traversal in
    // ReadTextSet stays valid because the slot converted there holds the value, not the key
    // lua_next needs back.
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    // The length travels with the pointer, so text with zero bytes inside is kept whole.
    return String(text, length);
}

// A number truncated toward zero and held to the int32 range; 0 for
// anything that is no number.
int32_t IntegerArg(lua_State* L, int index) {
    int isNumber = 0;
    // Numeric strings count as numbers here, so "12" reads as 12.
    const double value = double(lua_tonumberx(L, index, &isNumber));
    if (!isNumber || std::isnan(value)) return 0;
    // Both limits are tested before the cast, because converting a double outside the int32 range
    // is undefined in C++. So 3000000000 gives INT32_MAX, while 2.9 gives 2 and -2.9 gives -2.
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return int32_t(value);
}

// A list key's value: every value of a table as text, a value that is no
// string or number as the empty String.
void ReadTextSet(lua_State* L, int index, Set<String>& out) {
    // `index` must be absolute: the pushes below would shift what a negative index refers to. A
    // value that is no table leaves `out` as it was.
    if (lua_type(L, index) != LUA_TTABLE) return;
    lua_pushnil(L);
    while (lua_next(L, index)) {
        // The table's keys are ignored and equal texts fold into one entry. Several values that
        // are neither string nor number leave a single empty String.
        out.insert(TextArg(L, -1));
        // Pops the value and leaves the key, from which lua_next finds the following entry.
        lua_pop(L, 1);
    }
}

// Keys are matched exactly; a key the table does not hold leaves its field
// as a new record has it.
void ReadConfiguration(lua_State* L, int table, ResourceFramer::ResourceLocationConfiguration& c) {
    // Each kind of field has its own table of key and member pointer, so supporting another key of
    // a known kind takes one new row and no new code.
    struct TextKey {
        const char* mpKey;
        String ResourceFramer::ResourceLocationConfiguration::*mpField;
    };
    using Config = ResourceFramer::ResourceLocationConfiguration;
    static constexpr TextKey kTexts[] = {
        {"name", &Config::name},
        {"setName", &Config::setName},
        {"descriptionFilenameOverride", &Config::descriptionFilenameOverride},
        {"logicalName", &Config::logicalName},
        {"logicalDestination", &Config::logicalDestination},
        {"localDir", &Config::localDir},
        {"enableMode", &Config::enableMode},
        {"version", &Config::version},
        {"gameDataName", &Config::gameDataName},
        {"gameDataEnableMode", &Config::gameDataEnableMode},
    };
    struct NumberKey {
        const char* mpKey;
        int32_t Config::*mpField;
    };
    static constexpr NumberKey kNumbers[] = {
        {"priority", &Config::priority},
        {"descriptionPriority", &Config::descriptionPriority},
        {"gameDataPriority", &Config::gameDataPriority},
    };
    struct BoolKey {
        const char* mpKey;
        bool Config::*mpField;
    };
    static constexpr BoolKey kBools[] = {
        {"localDirIncludeBase", &Config::localDirIncludeBase},
        {"localDirRecurse", &Config::localDirRecurse},
    };
    struct ListKey {
        const char* mpKey;
        Set<String> Config::*mpField;
    };
    static constexpr ListKey kLists[] = {
        {"localDirIncludeOnly", &Config::localDirIncludeOnly},
        {"localDirExclude", &Config::localDirExclude},
        {"gameDataArchives", &Config::gameDataArchives},
    };

    // The deepest use is three slots: a list field's table, with lua_next's key and value above
    // it.
    lua_checkstack(L, 4);
    // Leaves exactly one value on the stack, nil included, which is why the loops below pop once
    // whether or not the key was found. `table` must be an absolute index, since the key is pushed
    // before the lookup.
    const auto field = [&](const char* key) {
        lua_pushstring(L, key);
        // A raw lookup: the table's own entries are read and an __index metamethod is not
        // consulted.
        lua_rawget(L, table);
        return lua_type(L, -1) != LUA_TNIL;
    };
    for (const TextKey& k : kTexts) {
        // A key that is present overwrites the default even when its value is of the wrong kind: a
        // table under "name" stores the empty String, just as a non-number under "priority" stores
        // 0.
        if (field(k.mpKey)) c.*k.mpField = TextArg(L, -1);
        lua_pop(L, 1);
    }
    for (const NumberKey& k : kNumbers) {
        if (field(k.mpKey)) c.*k.mpField = IntegerArg(L, -1);
        lua_pop(L, 1);
    }
    for (const BoolKey& k : kBools) {
        // Lua truth applies, so 0 and "" count as true. An explicit false is not nil and does
        // reach the field.
        if (field(k.mpKey)) c.*k.mpField = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
    }
    for (const ListKey& k : kLists) {
        // lua_gettop gives the value's absolute index, which ReadTextSet requires.
        if (field(k.mpKey)) ReadTextSet(L, lua_gettop(L), c.*k.mpField);
        lua_pop(L, 1);
    }
}

int luaRegisterResourceDescriptionWithEngine(lua_State* L) {
    // An argument that is no table, or a framer that does not exist, makes the call do nothing;
    // scripts get no result in either case.
    if (lua_type(L, 1) == LUA_TTABLE) {
        ResourceFramer::ResourceLocationConfiguration configuration;
        ReadConfiguration(L, 1, configuration);
        if (ResourceFramer* framer = ResourceFramer::Get()) framer->AddConfiguration(configuration);
    }
    lua_settop(L, 0);
    return 0;
}

int luaResourceSetCreate(lua_State* L) {
    // Defaults depend on how many arguments were passed, not on their being nil. A call with a
    // name and 5 makes a dynamic set of priority 5, while a name, 5 and nil makes one that is not
    // dynamic.
    const int count = lua_gettop(L);
    const Symbol name = ScriptManager::GetSymbolFromStack(L, 1);
    const int32_t priority = count >= 2 ? IntegerArg(L, 2) : 0;
    const bool dynamic = count >= 3 ? lua_toboolean(L, 3) != 0 : true;
    const bool bootable = count >= 4 && lua_toboolean(L, 4);
    const bool sticky = count >= 5 && lua_toboolean(L, 5);
    const String path = count >= 6 ? TextArg(L, 6) : String();
    lua_settop(L, 0);
    // A name already in use leaves the existing set untouched, its priority and flags included.
    if (name.IsEmpty() || ResourcePatchSet::Find(name)) return 0;
    auto* set = new ResourcePatchSet();
    set->SetName(name);
    set->SetDescription(path);
    set->SetPriority(priority);
    // A reference, so the bits are added to whatever flags the new set starts with.
    uint32_t& flags = set->GetFlags();
    if (dynamic) flags |= ResourcePatchSet::eResourceSetDynamic;
    if (bootable) flags |= ResourcePatchSet::eResourceSetBootable;
    if (sticky) flags |= ResourcePatchSet::eResourceSetSticky;
    return 0;
}

int luaResourceSetMapLocation(lua_State* L) {
    // Unlike SetArg, this passes the name on to Find without testing for an empty Symbol first.
    Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(ScriptManager::GetSymbolFromStack(L, 1));
    const Symbol logical = ScriptManager::GetSymbolFromStack(L, 2);
    const Symbol source = ScriptManager::GetSymbolFromStack(L, 3);
    lua_settop(L, 0);
    // Scripts pass the logical name before the source, but AddMapping takes the source first.
    if (set) set->AddMapping(source, logical);
    return 0;
}

// Reads a table of set name to wanted state, collects the sets whose state has to change, and
// hands both groups to one ReconfigureAll call. For {A = 10, B = false, C = true}, A gets priority
// 10 and is enabled, B is disabled, and C is enabled at the priority it has.
int luaResourceSetReconfigure(lua_State* L) {
    Set<ResourcePatchSet*> toDisable, toEnable;
    if (lua_type(L, 1) == LUA_TTABLE) {
        lua_settop(L, 1);
        lua_pushnil(L);
        while (lua_next(L, 1)) {
            Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(ScriptManager::GetSymbolFromStack(L, -2));
            // Any value but false enables, so a 0 enables the set with priority 0.
            if (set && lua_toboolean(L, -1)) {
                // Sets already enabled are skipped, and a number given for one does not change its
                // priority. The count test covers two keys that name the same set: the first one
                // met decides the priority.
                if (!toEnable.count(set.get()) && !set->IsEnabled()) {
                    if (lua_type(L, -1) == LUA_TNUMBER) set->SetPriority(IntegerArg(L, -1));
                    toEnable.insert(set.get());
                }
            } else if (set && !toDisable.count(set.get()) && set->IsEnabled()) {
                toDisable.insert(set.get());
            }
            lua_pop(L, 1);
        }
    }
    lua_settop(L, 0);
    // With nothing to change, no reconfiguration is run at all.
    if (!toDisable.empty() || !toEnable.empty()) ResourcePatchSet::ReconfigureAll(toDisable, toEnable);
    return 0;
}

// The set a Symbol argument names; null when none does.
Ptr<ResourcePatchSet> SetArg(const ScriptCallFrame& frame, int position) {
    // A missing or empty name answers null without a lookup, so callers need just the one null
    // test.
    const Symbol name = frame.GetSymbol(position);
    return name.IsEmpty() ? Ptr<ResourcePatchSet>() : ResourcePatchSet::Find(name);
}

int luaResourceSetChangePriority(lua_State* L) {
    ScriptCallFrame frame(L);
    Ptr<ResourcePatchSet> set = SetArg(frame, 1);
    // IntegerArg holds the value to the int32 range. A call without a second argument sets the
    // priority to 0.
    const int32_t priority = IntegerArg(L, 2);
    frame.Clear();
    if (set) set->SetPriority(priority);
    return frame.Results();
}

int luaResourceSetDestroy(lua_State* L) {
    ScriptCallFrame frame(L);
    // The name is read as text, so an argument that is neither string nor number counts as empty
    // and the answer is false.
    const String name = frame.GetString(1);
    frame.Clear();
    // The counted pointer from Find is a temporary that is released at the end of this statement,
    // leaving a raw pointer.
    ResourcePatchSet* set = name.empty() ? nullptr : ResourcePatchSet::Find(Symbol(name)).get();
    if (set) {
        // The mark has to be set before the reconfiguration, which is where the set is deleted.
        set->MarkForDestroy();
        // The reconfiguration disables the set and deletes it: no counted
        // pointer may still hold it then.
        ResourcePatchSet::ReconfigureAll({set}, {});
    }
    // `set` may dangle by now; it is compared with null and must not be dereferenced.
    lua_pushboolean(L, set != nullptr);
    return frame.Results();
}

int luaResourceSetDisable(lua_State* L) {
    ScriptCallFrame frame(L);
    Ptr<ResourcePatchSet> set = SetArg(frame, 1);
    const bool force = frame.GetBoolean(2);
    frame.Clear();
    // Scripts can tell the cases apart: a boolean is Disable's own answer, nil means no such set.
    if (set)
        lua_pushboolean(L, set->Disable(force));
    else
        lua_pushnil(L);
    return frame.Results();
}

int luaResourceSetEnable(lua_State* L) {
    ScriptCallFrame frame(L);
    Ptr<ResourcePatchSet> set = SetArg(frame, 1);
    const bool withPriority = frame.Has(2);
    const int32_t priority = IntegerArg(L, 2);
    frame.Clear();
    // A set that is already enabled is left alone, and a priority passed along for it is ignored.
    if (set && !set->IsEnabled()) {
        // The priority is set first so that the set is enabled with it in place.
        if (withPriority) set->SetPriority(priority);
        // What its sources hold is unloaded first, to load again through the
        // new search order; what stays loaded does not stop it. A set whose
        // locations are missing waits among the pending sets.
        set->Enable(true, true);
    }
    return frame.Results();
}

int luaResourceSetEnabled(lua_State* L) {
    ScriptCallFrame frame(L);
    Ptr<ResourcePatchSet> set = SetArg(frame, 1);
    frame.Clear();
    // An unknown set answers false, the same as a disabled one.
    lua_pushboolean(L, set && set->IsEnabled());
    return frame.Results();
}

int luaResourceSetExists(lua_State* L) {
    ScriptCallFrame frame(L);
    const bool exists = !lua_isnoneornil(L, 1) && SetArg(frame, 1) != nullptr;
    frame.Clear();
    lua_pushboolean(L, exists);
    return frame.Results();
}

int luaResourceSetGetAll(lua_State* L) {
    ScriptCallFrame frame(L);
    const String only = frame.GetString(1);
    // Arguments 2 to 4 build a mask, and a set must carry every bit in it. Passing true for the
    // second and fourth lists sets that are both dynamic and sticky; with none true the mask is 0
    // and each set passes.
    const uint32_t required = (frame.GetBoolean(2) ? ResourcePatchSet::eResourceSetDynamic : 0u) |
                              (frame.GetBoolean(3) ? ResourcePatchSet::eResourceSetBootable : 0u) |
                              (frame.GetBoolean(4) ? ResourcePatchSet::eResourceSetSticky : 0u);
    frame.Clear();
    // A name given lists nothing: the sets are only ever listed all at once.
    Map<Symbol, Ptr<ResourcePatchSet>> sets;
    if (only.empty()) ResourcePatchSet::GetAll(sets);
    lua_newtable(L);
    int index = 0;
    for (const auto& [name, set] : sets) {
        if ((set->GetFlags() & required) != required) continue;
        ScriptManager::PushSymbol(L, name);
        // The index advances for listed sets alone, so the result is a plain Lua array from 1
        // without gaps.
        lua_rawseti(L, -2, ++index);
    }
    return frame.Results();
}

// One flag of the set; nothing at all for a name that names no set.
int PushSetFlag(lua_State* L, uint32_t flag) {
    ScriptCallFrame frame(L);
    Ptr<ResourcePatchSet> set = SetArg(frame, 1);
    frame.Clear();
    // After Clear the stack is empty, so for an unknown set Results returns 0 and the script
    // receives no value, not false.
    if (set) lua_pushboolean(L, (set->GetFlags() & flag) != 0);
    return frame.Results();
}
int luaResourceSetIsBootable(lua_State* L) { return PushSetFlag(L, ResourcePatchSet::eResourceSetBootable); }
int luaResourceSetIsDynamic(lua_State* L) { return PushSetFlag(L, ResourcePatchSet::eResourceSetDynamic); }
int luaResourceSetIsSticky(lua_State* L) { return PushSetFlag(L, ResourcePatchSet::eResourceSetSticky); }

// A set that does not exist answers true: scripts ask it to skip work for
// resources a missing set would have supplied.
int luaResourceSetResourceExists(lua_State* L) {
    ScriptCallFrame frame(L);
    Ptr<ResourcePatchSet> set = SetArg(frame, 1);
    const Symbol resource = frame.GetSymbol(2);
    frame.Clear();
    lua_pushboolean(L, !set || !set->GetResourceAddress(resource).IsEmpty());
    return frame.Results();
}

int luaResourceSetResourceGetLocationID(lua_State* L) {
    ScriptCallFrame frame(L);
    Ptr<ResourcePatchSet> set = SetArg(frame, 1);
    const Symbol resource = frame.GetSymbol(2);
    frame.Clear();
    // An unknown set and a resource the set cannot locate both end as nil.
    Ptr<ResourceConcreteLocation> location =
        set ? set->LocateResource(resource) : Ptr<ResourceConcreteLocation>();
    if (location)
        ScriptManager::PushSymbol(L, location->GetName());
    else
        lua_pushnil(L);
    return frame.Results();
}

int luaResourceSetDefaultLocation(lua_State* L) {
    ScriptCallFrame frame(L);
    String name = frame.GetString(1);
    frame.Clear();
    // Has to run before the Symbol is made from the name, or a path written with backslashes would
    // be looked up in that spelling.
    name.ReplaceBackslashes();
    // A name that matches no location keeps the current default.
    if (Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Find(Symbol(name)))
        ResourceConcreteLocation::SetDefaultLocation(location.get());
    return frame.Results();
}

// The strings are the names scripts call by, so changing one breaks the scripts that use it.
// constinit guarantees the table is filled in before any dynamic initialization runs.
constinit ScriptFunctionNode gResourceSetFunctions[] = {
    {&luaRegisterResourceDescriptionWithEngine, "RegisterResourceDescriptionWithEngine"},
    {&ScriptAnswerArguments, "ResourceInitializeLegacySubproject"},
    {&ScriptAnswerArguments, "ResourceInitializeSubprojects"},
    {&ScriptAnswerArguments, "ResourceInitializeWritebackCache"},
    {&luaResourceSetChangePriority, "ResourceSetChangePriority"},
    {&luaResourceSetCreate, "ResourceSetCreate"},
    {&luaResourceSetDefaultLocation, "ResourceSetDefaultLocation"},
    {&luaResourceSetDestroy, "ResourceSetDestroy"},
    {&luaResourceSetDisable, "ResourceSetDisable"},
    {&luaResourceSetEnable, "ResourceSetEnable"},
    {&luaResourceSetEnabled, "ResourceSetEnabled"},
    {&luaResourceSetExists, "ResourceSetExists"},
    {&luaResourceSetGetAll, "ResourceSetGetAll"},
    {&luaResourceSetIsBootable, "ResourceSetIsBootable"},
    {&luaResourceSetIsDynamic, "ResourceSetIsDynamic"},
    {&luaResourceSetIsSticky, "ResourceSetIsSticky"},
    {&luaResourceSetMapLocation, "ResourceSetMapLocation"},
    {&luaResourceSetReconfigure, "ResourceSetReconfigure"},
    {&luaResourceSetResourceExists, "ResourceSetResourceExists"},
    {&luaResourceSetResourceGetLocationID, "ResourceSetResourceGetLocationID"},
    {&ScriptAnswerNil, "ResourceSetResourceGetURL"},
};

}  // namespace

// The one function here with external linkage; the rest reach scripts through the list linked by
// this call.
void LinkScriptFunctions_ResourceSets(ScriptFunctionList& list) { list.LinkAll(gResourceSetFunctions); }
