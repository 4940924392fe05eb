// The container script functions: count, read, name, insert, set, remove and
// clear the elements of an engine container reached through its script
// object, converting through the container's element and key types; and
// the bundle functions that create, find, list and remove the resources
// embedded in a ResourceBundle.
#pragma once

#include "gameengine/core/handles/handle.h"

class ResourceBundle;
struct lua_State;

// A bundle argument (a resource name, extension "bundle" added when it has
// none, a Symbol or a handle script object): `out` is cleared and then
// points at the bundle's record; it stays empty when the argument names none.
void LuaGetBundleHandle(Handle<ResourceBundle>& out, lua_State* L, int position);

namespace LuaContainer {

// The bundle that the argument names (a resource name, a Symbol or a handle
// script object of a ResourceBundle); the empty handle otherwise.
Handle<ResourceBundle> GetBundleHandle(lua_State* L, int position);

// Gives the published names of the family their functions; the state set-up
// calls it before it registers the lists; binding again changes nothing.
void BindScriptFunctions();

}  // namespace LuaContainer
