// An engine set up from the scene area up has the shell's script functions
// too: the input mappers' functions are bound with the scene's, in the state
// that is open then and in every later one, so the reset of a state (which
// deactivates every input mapper through the script) calls no stub.
#include <gtest/gtest.h>

#include <string>

#include "gameengine/script/runtime/functions/scriptfunctionlist.h"
#include "gameengine/script/stubs/scriptfunctionstubs.h"
#include "scene/scenetest.h"

namespace sceneshellfunctions_test {
namespace {

class SceneShellFunctions : public SceneTest {};

TEST_F(SceneShellFunctions, TheInputMapperFunctionsAreBoundAndAResetCallsNoStub) {
    for (const char* name : {"InputMapperDeactivateAll", "InputMapperActivate", "InputMapperIsActive",
                             "InputMapperGetActiveMapperNames", "GameLogicGet"})
        EXPECT_FALSE(ScriptFunctionLists::IsStubName(name)) << name;
    EXPECT_EQ(Run1("return type(InputMapperGetActiveMapperNames())"), "table");
    script_stubs::ResetReports();
    testing::internal::CaptureStderr();
    ScriptManager::Shutdown();
    ScriptManager::StateInitialize(false, false);
    L = ScriptManager::GetState();
    Run("InputMapperDeactivateAll()");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("not implemented"), std::string::npos) << log;
}

}  // namespace
}  // namespace sceneshellfunctions_test
