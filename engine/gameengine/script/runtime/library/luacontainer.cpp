// The container script functions. Keyed containers are searched by each
// key's text form (the element name), whatever the key type, so a key is
// never read from its storage as if it were text.
#include "gameengine/script/runtime/library/luacontainer.h"

#include <lua.h>

#include <cmath>
#include <cstring>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/containerinterface.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/resource/bundles/resourcebundle.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/objects/scriptcontainer.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// The index of the element that the argument at `position` names: a string
// on a keyed container is a key text, anything else a number index
// (truncated toward zero). -1 when nothing matches.
int32_t FindContainerElement(lua_State* L, ContainerInterface* c, int position) {
    // Bounds both ways of searching, so an empty container gives -1 for a key text and for a
    // number alike.
    const int32_t count = c->GetNumElements();
    // The Lua type decides, not the look of the text: on a keyed container the string "2" is a key
    // and the number 2 an index, while on a container without keys the string "2" is converted and
    // used as index 2.
    if (lua_type(L, position) == LUA_TSTRING && c->IsKeyed()) {
        size_t length = 0;
        const char* key = lua_tolstring(L, position, &length);
        String text;
        for (int32_t i = 0; i < count; ++i) {
            c->GetElementName(text, i);
            // Length and bytes both have to agree, so case matters and a key with embedded zeros
            // is compared in full. The first match wins.
            if (text.size() == length && std::memcmp(text.c_str(), key, length) == 0) return i;
        }
        return -1;
    }
    // Truncated toward zero first: -0.5 names element 0, as 0.5 does.
    const lua_Number number = std::trunc(lua_tonumberx(L, position, nullptr));
    // Written as a negated range test so that NaN, which fails every comparison, also gives -1.
    // With 3 elements, 2.9 has become 2 and passes, while 3.0 is refused. The test also keeps the
    // cast below in range.
    if (!(number >= 0.0 && number < lua_Number(count))) return -1;
    return int32_t(number);
}

// With the property set argument given: the set is marked as changed by a
// script unless it is kept out of save games.
void MarkPropertySetArg(lua_State* L, int position) {
    // The handle stays in a local while its object is used. An argument that names no property set
    // gives a null object, and nothing is marked.
    const Handle<PropertySet> set = LuaGetPropertySetArg(L, position);
    PropertySet* object = set.GetObject();
    if (object && !object->mPropertyFlags.Test(PropertySet::eNotSavedInSaveGames))
        object->mPropertyFlags.Set(PropertySet::eChangedByScript);
}

// Empties the container from the front, one notified removal at a time, and answers with no
// values; an argument that is no container is ignored.
int luaContainerClear(lua_State* L) {
    ScriptCallFrame frame(L);
    if (ContainerInterface* c = ScriptGetContainerArg(L, 1)) {
        // A container whose removal does not shrink it would never empty:
        // the loop stops as soon as the count does not drop.
        int32_t count = c->GetNumElements();
        // With 3 elements the count goes 3, 2, 1, 0 and the loop ends; if a removal leaves it at
        // 3, the break ends it after one pass.
        while (count > 0) {
            c->RemoveElementAndNotify(0);
            const int32_t after = c->GetNumElements();
            if (after >= count) break;
            count = after;
        }
    }
    frame.Clear();
    return frame.Results();
}

// Takes a number index only, with no search by key. A missing container or an index outside the
// range answers the empty string, not nil.
int luaContainerGetElementName(lua_State* L) {
    ScriptCallFrame frame(L);
    ContainerInterface* c = ScriptGetContainerArg(L, 1);
    const int32_t index = frame.GetInteger(2);
    String name;
    if (c && index >= 0 && index < c->GetNumElements()) c->GetElementName(name, index);
    frame.Clear();
    lua_pushlstring(L, name.c_str(), name.size());
    return frame.Results();
}

int luaContainerGetElement(lua_State* L) {
    ScriptCallFrame frame(L);
    ContainerInterface* c = ScriptGetContainerArg(L, 1);
    // The search reads stack slot 2, so it has to run before the frame is cleared.
    const int32_t index = c ? FindContainerElement(L, c, 2) : -1;
    void* element = index >= 0 ? c->GetElement(index) : nullptr;
    frame.Clear();
    // The container's value description tells PushValue which type the untyped element pointer
    // has; a null element, like an index that was not found, answers nil.
    if (element)
        ScriptManager::PushValue(L, element, c->GetValueClassDescription());
    else
        lua_pushnil(L);
    return frame.Results();
}

int luaContainerGetNumElements(lua_State* L) {
    ScriptCallFrame frame(L);
    ContainerInterface* c = ScriptGetContainerArg(L, 1);
    // No container counts as 0, so a script cannot tell it from an empty one by this answer.
    const int32_t count = c ? c->GetNumElements() : 0;
    frame.Clear();
    lua_pushinteger(L, count);
    return frame.Results();
}

int luaContainerInsertElement(lua_State* L) {
    ScriptCallFrame frame(L);
    // The positions stand for the container, the index, the value and the key, with -1 for one
    // that is not given. The key is taken only when there are exactly 3 arguments; the value is
    // always the second.
    ScriptContainerInsert(L, 1, -1, 2, frame.ArgCount() == 3 ? 3 : -1);
    frame.Clear();
    return frame.Results();
}

int luaContainerRemoveElement(lua_State* L) {
    ScriptCallFrame frame(L);
    // Runs while the arguments are still on the stack, and before the search, so the set is marked
    // even when no element matches.
    if (frame.ArgCount() == 3) MarkPropertySetArg(L, 3);
    if (ContainerInterface* c = ScriptGetContainerArg(L, 1)) {
        const int32_t index = FindContainerElement(L, c, 2);
        if (index >= 0) c->RemoveElementAndNotify(index);
    }
    frame.Clear();
    return frame.Results();
}

int luaContainerSetElement(lua_State* L) {
    ScriptCallFrame frame(L);
    if (frame.ArgCount() == 4) MarkPropertySetArg(L, 4);
    ContainerInterface* c = ScriptGetContainerArg(L, 1);
    // The same split as in FindContainerElement: text on a keyed container is passed on as the key
    // (position 2 in the last place), anything else as the index. The value is argument 3 in both
    // cases.
    if (c && lua_type(L, 2) == LUA_TSTRING && c->IsKeyed())
        ScriptContainerInsert(L, 1, -1, 3, 2);
    else if (c)
        ScriptContainerInsert(L, 1, 2, 3, -1);
    frame.Clear();
    return frame.Results();
}

// The bundle of the argument, loaded now; null when it names none or does
// not load.
ResourceBundle* LoadedBundleArg(lua_State* L, int position, Handle<ResourceBundle>& handle) {
    // The caller supplies the handle, so it lives as long as the caller's use of the raw pointer
    // returned here.
    handle = LuaContainer::GetBundleHandle(L, position);
    return handle.GetObject();
}

int luaBundleCreateResource(lua_State* L) {
    ScriptCallFrame frame(L);
    Handle<ResourceBundle> handle;
    ResourceBundle* bundle = LoadedBundleArg(L, 1, handle);
    // Copied out before Clear, since the name is needed after the arguments have left the stack.
    const String name = frame.GetString(2);
    frame.Clear();
    const String extension = name.Extension();
    // The type comes from the name's extension alone: a name ending in ".prop" is looked up by
    // "prop", while a name without an extension, or with an unknown one, leaves the type null and
    // the answer is nil.
    MetaClassDescription* type = extension.empty() ? nullptr : MetaClassDescription::FindByExtension(extension.c_str());
    const HandleBase created = bundle && type ? bundle->CreateResource(name, type) : HandleBase();
    if (created.GetObjectInfo())
        ScriptManager::PushHandleObjectInfo(L, created.GetObjectInfo());
    else
        lua_pushnil(L);
    return frame.Results();
}

int luaBundleGetResource(lua_State* L) {
    ScriptCallFrame frame(L);
    Handle<ResourceBundle> handle;
    ResourceBundle* bundle = LoadedBundleArg(L, 1, handle);
    const Symbol name = frame.GetSymbol(2);
    frame.Clear();
    const HandleBase found = bundle ? bundle->GetResource(name) : HandleBase();
    // Asks for more than luaBundleCreateResource does: the handle needs a record and also an
    // object, so a resource that does not load answers nil.
    if (found.GetObjectInfo() && found.GetObject())
        ScriptManager::PushHandleObjectInfo(L, found.GetObjectInfo());
    else
        lua_pushnil(L);
    return frame.Results();
}

int luaBundleGetResources(lua_State* L) {
    ScriptCallFrame frame(L);
    Handle<ResourceBundle> handle;
    ResourceBundle* bundle = LoadedBundleArg(L, 1, handle);
    MetaClassDescription* filter = nullptr;
    // Only a string or a number is tried as an extension; a Symbol object goes straight to the
    // type lookup. Both read the stack, so the filter is settled before Clear.
    if (frame.ArgCount() >= 2) {
        const int kind = lua_type(L, 2);
        if (kind == LUA_TSTRING || kind == LUA_TNUMBER)
            filter = MetaClassDescription::FindByExtension(frame.GetString(2).c_str());
        // Not an extension: a type name (or its Symbol); none means no filter.
        if (!filter) filter = MetaClassDescription::FindByTypeSymbol(frame.GetSymbol(2));
    }
    frame.Clear();
    // Made whether or not there is a bundle, so the script always gets a table, empty when there
    // is nothing to list.
    lua_newtable(L);
    if (bundle) {
        Set<Symbol> names;
        bundle->GetResourceNames(names, filter);
        int index = 0;
        for (const Symbol& name : names) {
            ScriptManager::PushSymbol(L, name);
            // The index is raised before use, so three names land at 1, 2 and 3 as Lua arrays
            // expect. At -2 lies the table, under the name just pushed, and the store pops that
            // name again.
            lua_rawseti(L, -2, ++index);
        }
    }
    return frame.Results();
}

int luaBundleRemoveResource(lua_State* L) {
    ScriptCallFrame frame(L);
    Handle<ResourceBundle> handle;
    ResourceBundle* bundle = LoadedBundleArg(L, 1, handle);
    const Symbol name = frame.GetSymbol(2);
    frame.Clear();
    // False stands both for a bundle that is absent and for a removal that did not succeed.
    lua_pushboolean(L, bundle && bundle->RemoveResource(name));
    return frame.Results();
}

// Bind compares names byte for byte, so each one has to be spelled exactly as its list publishes
// it.
constexpr ScriptFunctionBinding kContainerBindings[] = {
    {"BundleCreateResource", &luaBundleCreateResource},
    {"BundleGetResource", &luaBundleGetResource},
    {"BundleGetResources", &luaBundleGetResources},
    {"BundleRemoveResource", &luaBundleRemoveResource},
    {"ContainerClear", &luaContainerClear},
    {"ContainerGetElement", &luaContainerGetElement},
    {"ContainerGetElementName", &luaContainerGetElementName},
    {"ContainerGetNumElements", &luaContainerGetNumElements},
    {"ContainerInsertElement", &luaContainerInsertElement},
    {"ContainerRemoveElement", &luaContainerRemoveElement},
    {"ContainerSetElement", &luaContainerSetElement},
};

}  // namespace

void LuaGetBundleHandle(Handle<ResourceBundle>& out, lua_State* L, int position) {
    // The result is held in a local until `out` has taken over its record; clearing `out` first
    // drops whatever it pointed at before.
    const HandleBase found = ScriptManager::GetResourceHandle(L, position, GetMetaClassDescription<ResourceBundle>());
    out.Clear();
    out.SetObjectInfo(found.GetObjectInfo());
}

namespace LuaContainer {

Handle<ResourceBundle> GetBundleHandle(lua_State* L, int position) {
    Handle<ResourceBundle> bundle;
    LuaGetBundleHandle(bundle, L, position);
    return bundle;
}

void BindScriptFunctions() { LuaBindScriptFunctions(kContainerBindings, "script"); }

}  // namespace LuaContainer
