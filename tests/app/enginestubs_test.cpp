// The script functions the whole engine still leaves on stubs: every area
// installed and every name bound as the process entry and its start-up
// steps bind them, compared with the list in the data file, which only
// shrinks as functions are built.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "gameengine/app/gameengine.h"
#include "gameengine/core/memory.h"
#include "gameengine/core/thread.h"
#include "gameengine/engineareas.h"
#include "gameengine/scene/sceneengine.h"
#include "gameengine/script/luacontainer.h"
#include "gameengine/script/luadebug.h"
#include "gameengine/script/luahash.h"
#include "gameengine/script/luamail.h"
#include "gameengine/script/luamath.h"
#include "gameengine/script/luaproperty.h"
#include "gameengine/script/luascript.h"
#include "gameengine/script/luasymbol.h"
#include "gameengine/script/scriptfunctionlist.h"

namespace enginestubs_test {
namespace {

TEST(EngineStubs, TheNamesStillOnStubsAreTheListedOnes) {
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

    const char* data = std::getenv("QV_TEST_DATA");
    ASSERT_NE(data, nullptr);
    std::ifstream file(std::string(data) + "/app/enginestubs.txt");
    ASSERT_TRUE(file.good());
    std::set<std::string> listed;
    for (std::string line; std::getline(file, line);)
        if (!line.empty()) listed.insert(line);
    for (const std::string& name : stubs)
        EXPECT_EQ(listed.count(name), 1u) << name << " is on a stub but not listed";
    for (const std::string& name : listed)
        EXPECT_EQ(stubs.count(name), 1u) << name << " is listed but bound";
}

}  // namespace
}  // namespace enginestubs_test
