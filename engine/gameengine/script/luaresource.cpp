// Resource script functions that are built: address names and location
// identifiers (list 19), resource sets and descriptions (list 20), and the
// creation of logical, folder and archive locations (list 21); the rest of
// each list is still bound to stubs.
#include <lauxlib.h>
#include <lua.h>

#include <cmath>
#include <set>

#include "gameengine/core/resourceaddress.h"
#include "gameengine/resource/resourcedirectory.h"
#include "gameengine/resource/resourcelocation.h"
#include "gameengine/resource/resourcelocationqvarchive.h"
#include "gameengine/resource/resourcepatchset.h"
#include "gameengine/script/scriptmanager.h"
#include "gameengine/script/resourceframer.h"
#include "gameengine/script/scriptfunctionlist.h"
#include "gameengine/script/scriptfunctionstubs.h"

// Turns Lua calls into operations on resource addresses, resource sets and locations. A script
// function typically reads its arguments, clears the stack, does its work, then pushes a result if
// it has one and returns the number of results. The argument readers turn a value of the wrong
// type into empty text or 0, so unusable input mostly ends in a call that does nothing rather than
// in a Lua error. The functions sit in three static node tables, which the link functions at the
// end put into their lists together with the stubs.
QV_DECLARE_SCRIPT_FUNCTION_REST_STUBS(Resources);
QV_DECLARE_SCRIPT_FUNCTION_REST_STUBS(ResourceSets);
QV_DECLARE_SCRIPT_FUNCTION_REST_STUBS(ResourceLocations);

namespace {

// A string or number argument as text; anything else the empty String.
String TextArg(lua_State* L, int index) {
    // lua_isstring also accepts numbers, and lua_tolstring then rewrites that stack slot as a
    // string. The callers here pass argument or value slots, not the key of a running lua_next,
    // which such a change would confuse.
    if (!lua_isstring(L, index)) return String();
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    // The explicit length lets text with embedded zero bytes through whole.
    return String(text, length);
}

// A number truncated toward zero and held to the int32 range; 0 for
// anything that is no number.
int32_t IntegerArg(lua_State* L, int index) {
    int isNumber = 0;
    const double value = double(lua_tonumberx(L, index, &isNumber));
    // lua_tonumberx accepts numeric strings too, so "12.9" ends as 12. NaN has to leave here: it
    // fails both range tests below, and converting it to an integer is undefined.
    if (!isNumber || std::isnan(value)) return 0;
    // The limits are tested before the cast because converting a double outside the int32 range is
    // undefined. 3000000000 gives 2147483647, while -2.7 passes both tests and becomes -2.
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return int32_t(value);
}

void PushText(lua_State* L, const String& text) { lua_pushlstring(L, text.data(), text.size()); }

// ---- list 19 ------------------------------------------------------------------

int luaResourceAddressGetResourceName(lua_State* L) {
    const String text = TextArg(L, 1);
    lua_settop(L, 0);
    const String name = ResourceAddressString(text).GetName();
    // An empty string counts as true in Lua, so nil is returned to let a script test the result
    // directly.
    if (name.empty())
        lua_pushnil(L);
    else
        PushText(L, name);
    return lua_gettop(L);
}

int luaResourceResolveAddressToConcreteLocationID(lua_State* L) {
    const String text = TextArg(L, 1);
    lua_settop(L, 0);
    ResourceAddress address(text, eResourceAddress_File);
    // The lookup goes by the location part of the address, so an address that still needs
    // resolving is replaced by its resolved form first.
    if (address.NeedsResolve()) address = address.Resolve();
    Ptr<ResourceConcreteLocation> location =
        ResourceConcreteLocation::FindByAddress(address.GetLocationAddress());
    if (location)
        ScriptManager::PushSymbol(L, location->GetName());
    else
        lua_pushnil(L);
    // The stack was cleared above, so the count is 1 for a symbol and for nil alike.
    return lua_gettop(L);
}

// constinit has the nodes in place before any dynamic initializer runs, and static storage keeps
// them alive after they are linked.
constinit ScriptFunctionNode gResourceFunctions[] = {
    {&luaResourceAddressGetResourceName, "ResourceAddressGetResourceName"},
    {&luaResourceResolveAddressToConcreteLocationID, "ResourceResolveAddressToConcreteLocationID"},
};

// ---- list 20 ------------------------------------------------------------------

// A list key's value: every string (or number) value of a table.
void ReadTextSet(lua_State* L, int index, Set<String>& out) {
    // Anything but a table leaves the set as it was. The index must be absolute: the walk pushes a
    // key and a value, after which a relative index such as -1 would name another slot.
    if (lua_type(L, index) != LUA_TTABLE) return;
    lua_pushnil(L);
    while (lua_next(L, index)) {
        // Booleans, nested tables and other values are skipped. Converting a number changes only
        // the value's slot, so the key that lua_next continues from stays intact.
        if (lua_isstring(L, -1)) out.insert(TextArg(L, -1));
        // Only the value is popped; lua_next takes the key as its starting point for the next
        // entry and removes it at the end of the table.
        lua_pop(L, 1);
    }
}

// Keys are matched exactly; a key the table does not hold leaves its field
// as a new record has it.
void ReadConfiguration(lua_State* L, int table, ResourceFramer::ResourceLocationConfiguration& c) {
    struct TextKey {
        const char* mpKey;
        String ResourceFramer::ResourceLocationConfiguration::*mpField;
    };
    using Config = ResourceFramer::ResourceLocationConfiguration;
    // Each row ties a key to a pointer to member, so a new text field needs one more row here and
    // no change to the loop that reads it.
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

    // A list needs the most room: the field's value, plus the key and value of the walk through
    // it.
    lua_checkstack(L, 4);
    // Leaves exactly one value on the stack, nil when the key is absent, so the loops pop once in
    // either case. The raw read bypasses metamethods, so defaults supplied through __index are not
    // seen.
    const auto field = [&](const char* key) {
        lua_pushstring(L, key);
        lua_rawget(L, table);
        return lua_type(L, -1) != LUA_TNIL;
    };
    for (const TextKey& k : kTexts) {
        // A key that is present with the wrong type still overwrites its field: name = true stores
        // an empty String, and in the next loop priority = {} stores 0.
        if (field(k.mpKey)) c.*k.mpField = TextArg(L, -1);
        lua_pop(L, 1);
    }
    for (const NumberKey& k : kNumbers) {
        if (field(k.mpKey)) c.*k.mpField = IntegerArg(L, -1);
        lua_pop(L, 1);
    }
    for (const BoolKey& k : kBools) {
        if (field(k.mpKey)) c.*k.mpField = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
    }
    for (const ListKey& k : kLists) {
        // The value is on top, so lua_gettop gives the absolute index that ReadTextSet needs.
        // Entries are added to whatever the set already holds.
        if (field(k.mpKey)) ReadTextSet(L, lua_gettop(L), c.*k.mpField);
        lua_pop(L, 1);
    }
}

int luaRegisterResourceDescriptionWithEngine(lua_State* L) {
    if (lua_type(L, 1) == LUA_TTABLE) {
        ResourceFramer::ResourceLocationConfiguration configuration;
        ReadConfiguration(L, 1, configuration);
        // With no framer the configuration is dropped, and the script gets no result that would
        // tell it so.
        if (ResourceFramer* framer = ResourceFramer::Get()) framer->AddConfiguration(configuration);
    }
    lua_settop(L, 0);
    return 0;
}

int luaResourceSetCreate(lua_State* L) {
    const int count = lua_gettop(L);
    const Symbol name = ScriptManager::GetSymbolFromStack(L, 1);
    const int32_t priority = count >= 2 ? IntegerArg(L, 2) : 0;
    // Defaults go by the argument count, not by nil: a call with two arguments makes a dynamic
    // set, but an explicit nil in third place reads as false.
    const bool dynamic = count >= 3 ? lua_toboolean(L, 3) != 0 : true;
    const bool bootable = count >= 4 && lua_toboolean(L, 4);
    const bool sticky = count >= 5 && lua_toboolean(L, 5);
    const String path = count >= 6 ? TextArg(L, 6) : String();
    lua_settop(L, 0);
    // An existing set is left untouched, so creating it again with another priority changes
    // nothing.
    if (name.IsEmpty() || ResourcePatchSet::Find(name)) return 0;
    auto* set = new ResourcePatchSet();
    set->SetName(name);
    set->SetDescription(path);
    set->SetPriority(priority);
    // This is a reference to the set's own flags; the bits are added with |=, so flags it already
    // has are kept.
    uint32_t& flags = set->GetFlags();
    if (dynamic) flags |= ResourcePatchSet::eResourceSetDynamic;
    if (bootable) flags |= ResourcePatchSet::eResourceSetBootable;
    if (sticky) flags |= ResourcePatchSet::eResourceSetSticky;
    return 0;
}

int luaResourceSetMapLocation(lua_State* L) {
    Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(ScriptManager::GetSymbolFromStack(L, 1));
    const Symbol logical = ScriptManager::GetSymbolFromStack(L, 2);
    const Symbol source = ScriptManager::GetSymbolFromStack(L, 3);
    lua_settop(L, 0);
    // The script passes the logical location before the source, while AddMapping takes the source
    // first. An unknown set makes the call do nothing.
    if (set) set->AddMapping(source, logical);
    return 0;
}

int luaResourceSetReconfigure(lua_State* L) {
    // The table's keys are set names and its values the wanted states. Changes are gathered during
    // the walk and handed over in one ReconfigureAll call, after the table has been left.
    std::set<ResourcePatchSet*> toDisable, toEnable;
    if (lua_type(L, 1) == LUA_TTABLE) {
        lua_settop(L, 1);
        lua_pushnil(L);
        while (lua_next(L, 1)) {
            Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(ScriptManager::GetSymbolFromStack(L, -2));
            if (set && lua_toboolean(L, -1)) {
                // A set that is already enabled is passed over, and a number given for it does not
                // change its priority.
                if (!toEnable.count(set.get()) && !set->IsEnabled()) {
                    // Zero is true in Lua, so {A = 0} enables A with priority 0. {A = true}
                    // enables it with the priority it has, and {A = false} goes to the disable
                    // branch.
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
    if (!toDisable.empty() || !toEnable.empty()) ResourcePatchSet::ReconfigureAll(toDisable, toEnable);
    return 0;
}

constinit ScriptFunctionNode gResourceSetFunctions[] = {
    {&luaRegisterResourceDescriptionWithEngine, "RegisterResourceDescriptionWithEngine"},
    {&luaResourceSetCreate, "ResourceSetCreate"},
    {&luaResourceSetMapLocation, "ResourceSetMapLocation"},
    {&luaResourceSetReconfigure, "ResourceSetReconfigure"},
};

// ---- list 21 ------------------------------------------------------------------

int luaResourceCreateLogicalLocation(lua_State* L) {
    const String name = TextArg(L, 1);
    lua_settop(L, 0);
    // The new location records itself under its name.
    if (!name.empty() && !ResourceLogicalLocation::Find(Symbol(name)))
        new ResourceLogicalLocation(Symbol(name));
    return 0;
}

int luaResourceExistsLogicalLocation(lua_State* L) {
    const Symbol name = ScriptManager::GetSymbolFromStack(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, !name.IsEmpty() && ResourceLogicalLocation::Find(name) != nullptr);
    return lua_gettop(L);
}

int luaResourceCreateConcreteDirectoryLocation(lua_State* L) {
    const String name = TextArg(L, 1);
    const String path = TextArg(L, 2);
    lua_settop(L, 0);
    bool created = false;
    // A location that already has this name counts as success; the path given is not compared with
    // its folder.
    if (ResourceConcreteLocation::Find(Symbol(name))) {
        created = true;
    } else if (!name.empty() && !path.empty()) {
        Ptr<ResourceDirectory> directory = ResourceDirectory::GetOrCreate(path, false);
        Ptr<ResourceConcreteLocation> location =
            directory ? ResourceConcreteLocation_Directory::Create(Symbol(name), directory)
                      : Ptr<ResourceConcreteLocation>();
        created = location != nullptr;
        // Scripts from downloaded content load as text only, whichever of
        // its folder's locations finds them.
        const ResourceFramer* framer = ResourceFramer::Get();
        // Either origin test is enough, and without a framer the folder test decides alone. A
        // location exists only if the directory did, so testing it first makes dereferencing the
        // directory valid.
        if (location && ((framer && framer->GetKnownOrigin(*directory) == ResourceFramer::eOrigin_Download) ||
                         ResourceFramer::GetFolderOrigin(*directory) == ResourceFramer::eOrigin_Download))
            location->SetHoldsInstalledContent(false);
    }
    lua_pushboolean(L, created);
    return lua_gettop(L);
}

int32_t ArchiveCacheModeArg(lua_State* L, int index) {
    // A missing or unrecognized mode name falls through to no caching.
    const Symbol mode = ScriptManager::GetSymbolFromStack(L, index);
    if (mode == Symbol("mem")) return eArchiveCache_Memory;
    if (mode == Symbol("hddsync")) return eArchiveCache_DiskSynchronous;
    if (mode == Symbol("hddasync")) return eArchiveCache_DiskBackground;
    return eArchiveCache_None;
}

int luaResourceCreateConcreteArchiveLocation(lua_State* L) {
    const int count = lua_gettop(L);
    const Symbol name = ScriptManager::GetSymbolFromStack(L, 1);
    const String fileName = TextArg(L, 2);
    const Symbol parentName = ScriptManager::GetSymbolFromStack(L, 3);
    const int32_t mode = count >= 4 ? ArchiveCacheModeArg(L, 4) : eArchiveCache_None;
    lua_settop(L, 0);
    if (name.IsEmpty() || fileName.empty()) return 0;
    Ptr<ResourceConcreteLocation> existing = ResourceConcreteLocation::Find(name);
    // A name held by a location that is not an archive ends the call, so only an archive can be
    // replaced by another.
    if (existing && !ResourceLocation_QVArchive::GetArchive(existing.get())) return 0;
    Ptr<ResourceConcreteLocation> parent = ResourceConcreteLocation::Find(parentName);
    // The file is opened through the parent location before anything is changed. With an unknown
    // parent or a file that does not open, an existing archive therefore stays as it is.
    Ptr<DataStream> file =
        parent ? parent->OpenStream(Symbol(fileName), kResourceStreamRead, 0) : Ptr<DataStream>();
    if (!file) return 0;
    if (existing) {
        // The location already registered is given the new stream instead of a second one being
        // created; the cache mode plays no part here.
        ResourceLocation_QVArchive::ReplaceArchive(existing.get(), file, ResourceAddress());
        return 0;
    }
    // Only memory caching is kept; activation starts it.
    ResourceLocation_QVArchive::Create(
        name, file, mode == eArchiveCache_Memory ? eArchiveCache_Memory : eArchiveCache_None,
        ResourceAddress());
    return 0;
}

constinit ScriptFunctionNode gResourceLocationFunctions[] = {
    {&luaResourceCreateConcreteArchiveLocation, "ResourceCreateConcreteArchiveLocation"},
    {&luaResourceCreateConcreteDirectoryLocation, "ResourceCreateConcreteDirectoryLocation"},
    {&luaResourceCreateLogicalLocation, "ResourceCreateLogicalLocation"},
    {&luaResourceExistsLogicalLocation, "ResourceExistsLogicalLocation"},
};

}  // namespace

// Both halves of the list must be linked: the built functions come from the table, the remaining
// names from the stubs. The two functions below follow the same order.
void LinkScriptFunctions_Resources(ScriptFunctionList& list) {
    list.LinkAll(gResourceFunctions);
    LinkScriptFunctionStubs_Resources(list);
}

void LinkScriptFunctions_ResourceSets(ScriptFunctionList& list) {
    list.LinkAll(gResourceSetFunctions);
    LinkScriptFunctionStubs_ResourceSets(list);
}

void LinkScriptFunctions_ResourceLocations(ScriptFunctionList& list) {
    list.LinkAll(gResourceLocationFunctions);
    LinkScriptFunctionStubs_ResourceLocations(list);
}
