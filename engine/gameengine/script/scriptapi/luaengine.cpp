// Engine script functions that are built (list 16): Print, which takes any
// arguments and shows nothing; the rest of the list is still bound to stubs.
#include <lua.h>

#include "gameengine/script/runtime/functions/scriptfunctionlist.h"
#include "gameengine/script/stubs/scriptfunctionstubs.h"

QV_DECLARE_SCRIPT_FUNCTION_REST_STUBS(Engine);

namespace {

int luaPrint(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

constinit ScriptFunctionNode gEngineFunctions[] = {
    {&luaPrint, "Print"},
};

}  // namespace

void LinkScriptFunctions_Engine(ScriptFunctionList& list) {
    list.LinkAll(gEngineFunctions);
    LinkScriptFunctionStubs_Engine(list);
}
