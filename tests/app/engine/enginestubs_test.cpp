// No script function of the whole engine is left on a stub: every area
// installed and every name bound as the process entry and its start-up
// steps bind them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/engineareas.h"
#include "gameengine/scene/engine/sceneengine.h"
#include "gameengine/script/runtime/library/luacontainer.h"
#include "gameengine/script/runtime/library/luadebug.h"
#include "gameengine/script/runtime/library/luahash.h"
#include "gameengine/script/runtime/library/luamail.h"
#include "gameengine/script/runtime/library/luamath.h"
#include "gameengine/script/runtime/library/luaproperty.h"
#include "gameengine/script/runtime/library/luascript.h"
#include "gameengine/script/runtime/library/luasymbol.h"
#include "gameengine/script/runtime/functions/scriptfunctionlist.h"

namespace enginestubs_test {
namespace {

TEST(EngineStubs, NoPublishedNameIsLeftOnAStub) {
    Memory::InitializeAllocators();
    Thread::InitMainThread();
    // The process entry installs the areas; start-up binds the shell's
    // functions before the first script state, the scene area's at the
    // module set-up step, and the runtime's own families with the state.
    InstallEngineAreas();
    GameEngine::RegisterScriptFunctions();
    SceneEngine::InstallScriptHooks();
    LuaProperty::BindScriptFunctions();
    LuaSymbol::BindScriptFunctions();
    LuaMath::BindScriptFunctions();
    LuaScript::BindScriptFunctions();
    LuaContainer::BindScriptFunctions();
    LuaHash::BindScriptFunctions();
    LuaMail::BindScriptFunctions();
    LuaDebug::BindScriptFunctions();

    std::set<std::string> stubs;
    for (int32_t i = 0; i < ScriptFunctionLists::kListCount; ++i)
        for (const ScriptFunctionNode* n = ScriptFunctionLists::Get(i)->mpFirst; n; n = n->mpNext)
            if (ScriptFunctionLists::IsStub(n)) stubs.insert(n->mpName);

    std::string names;
    for (const std::string& name : stubs)
        names += "\n  " + name;
    EXPECT_TRUE(stubs.empty()) << "still on a stub:" << names;
}

}  // namespace
}  // namespace enginestubs_test
