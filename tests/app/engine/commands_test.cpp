// Engine commands: the grammar (String::Split's words, quotes kept together),
// names matched whole and case-sensitively,
// "Run " left alone, the exit code from a command's results, the error box,
// the thread decision, LoadScript's boot script and SetLanguageDatabase's
// argument handed over as a value.
#include "app/apptest.h"
#include "gameengine/app/engine/enginecommands.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "platform/os/system.h"

namespace commands_test {
namespace {

std::vector<std::vector<std::string>> gCalls;
std::vector<std::string> gResults;
bool gSucceed = true;

// Records its arguments and leaves the results the test chose.
class Cmd_Record final : public GameEngineCommand {
public:
    bool Execute(DCArray<String>& arguments) override {
        std::vector<std::string> call;
        for (const String& a : arguments)
            call.emplace_back(a.c_str());
        gCalls.push_back(call);
        for (const std::string& r : gResults)
            mResults.PushBack(String(r.c_str()));
        return gSucceed;
    }
};

class Cmd_OnThread final : public GameEngineCommand {
public:
    Cmd_OnThread() { mbRunOnOwnThread = true; }
    bool Execute(DCArray<String>&) override { return true; }
};

std::vector<std::string> gBoxes;
std::vector<os::MessageBoxIcon> gIcons;

class EngineCommandsTest : public apptest::EngineCycleTest {
protected:
    void SetUp() override {
        EngineCycleTest::SetUp();
        gCalls.clear();
        gResults.clear();
        gSucceed = true;
        gBoxes.clear();
        gIcons.clear();
        os::SetMessageBoxHandler([](const char* title, const char* text, os::MessageBoxIcon icon) {
            gBoxes.push_back(std::string(title) + ": " + text);
            gIcons.push_back(icon);
        });
        EngineCommands::GetBuilders().AddTail(new CommandBuilder_Typed<Cmd_Record>("Record"));
        EngineCommands::GetBuilders().AddTail(new CommandBuilder_Typed<Cmd_OnThread>("Threaded"));
    }
    void TearDown() override {
        os::SetMessageBoxHandler(nullptr);
        EngineCycleTest::TearDown();
    }
};

TEST_F(EngineCommandsTest, TheThreeCommandsAreRegisteredInOrder) {
    std::vector<std::string> names;
    for (CommandBuilder* b = EngineCommands::GetBuilders().GetHead(); b; b = b->mpNext)
        names.emplace_back(b->GetName().c_str());
    EXPECT_EQ(names,
              (std::vector<std::string>{"Run", "LoadScript", "SetLanguageDatabase", "Record", "Threaded"}));
}

TEST_F(EngineCommandsTest, WordsAreSplitAtWhitespaceWithoutEmptyOnes) {
    DCArray<String> out;
    EXPECT_TRUE(GameEngine::ParseCommandLine("Record  a\t\tb \r\n c", out));
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0], (std::vector<std::string>{"a", "b", "c"}));
    // The words are String::Split's: a quoted word keeps its blanks.
    EXPECT_TRUE(GameEngine::ParseCommandLine("Record \"my boot.lua\" 'x y' z", out));
    ASSERT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(gCalls[1], (std::vector<std::string>{"my boot.lua", "x y", "z"}));
    gCalls.pop_back();

    EXPECT_FALSE(GameEngine::ParseCommandLine("", out));
    EXPECT_FALSE(GameEngine::ParseCommandLine(nullptr, out));
    EXPECT_TRUE(GameEngine::ParseCommandLine("record a", out)) << "an unknown name is no error";
    EXPECT_TRUE(GameEngine::ParseCommandLine("run", out));
    EXPECT_TRUE(GameEngine::ParseCommandLine("Recorder a", out)) << "names match whole";
    EXPECT_EQ(gCalls.size(), 1u) << "and they ran nothing";
}

TEST_F(EngineCommandsTest, TheCommandStepTakesTheExitCodeFromTheFirstResult) {
    struct Case {
        const char* text;
        std::vector<std::string> results;
        bool succeed;
        int exitCode;
        size_t calls;
        size_t boxes;
    };
    const Case cases[] = {
        {"Run ", {}, true, 5, 0, 0},  // left alone, not parsed
        {"Record", {"true"}, true, 0, 1, 0},
        {"Record", {"false", "true"}, true, 1, 1, 0},
        {"Record", {"maybe"}, true, 5, 1, 0},
        {"Record", {"true"}, false, 0, 1, 1},  // the box, and the game goes on
        {"R", {}, true, 5, 0, 0},              // a single character is not parsed
    };
    for (const Case& c : cases) {
        EngineCommands::GetArguments().Clear();
        gCalls.clear();
        gBoxes.clear();
        gIcons.clear();
        gResults = c.results;
        gSucceed = c.succeed;
        EXPECT_EQ(GameEngine::RunCommandStep(c.text, 5), c.exitCode) << c.text;
        EXPECT_EQ(gCalls.size(), c.calls) << c.text;
        ASSERT_EQ(gBoxes.size(), c.boxes) << c.text;
        if (c.boxes) {
            EXPECT_EQ(gBoxes[0], std::string("Command Line Error: ") + c.text);
            // The box warns: the game starts anyway.
            EXPECT_EQ(gIcons[0], os::MessageBoxIcon::eWarning);
        }
    }
}

TEST_F(EngineCommandsTest, OnlyACommandThatAsksForItRunsOnItsOwnThread) {
    EXPECT_FALSE(GameEngine::ShouldRunOnThread(nullptr));
    EXPECT_FALSE(GameEngine::ShouldRunOnThread(""));
    EXPECT_FALSE(GameEngine::ShouldRunOnThread("Run"));
    EXPECT_FALSE(GameEngine::ShouldRunOnThread("Nothing at all"));
    EXPECT_TRUE(GameEngine::ShouldRunOnThread("Threaded now"));
}

TEST_F(EngineCommandsTest, SetLanguageDatabaseHandsTheNameOverAsAValue) {
    ScriptManager::RunString("function LanguageSetDatabase(name) chosen = name end", false);
    DCArray<String> out;
    for (const char* name : {"french", "fr\"ench\")os.exit(3)--"}) {
        EXPECT_TRUE(GameEngine::ParseCommandLine((std::string("SetLanguageDatabase ") + name).c_str(), out));
        DCArray<String> chosen = ScriptManager::RunString("return chosen", false);
        ASSERT_EQ(chosen.GetSize(), 1);
        EXPECT_EQ(chosen[0], String(name));
    }
    // A missing argument is the empty name.
    EXPECT_TRUE(GameEngine::ParseCommandLine("SetLanguageDatabase", out));
    DCArray<String> chosen = ScriptManager::RunString("return chosen", false);
    ASSERT_EQ(chosen.GetSize(), 1);
    EXPECT_EQ(chosen[0], String(""));
}

TEST_F(EngineCommandsTest, LoadScriptSetsTheBootScriptAndRunsAGameBody) {
    // A pending restart ends the body after its first iteration and keeps
    // the window; no time passes, so the frame leaves the boot script alone.
    GameEngine::RequestRestart();
    DCArray<String> out;
    EXPECT_TRUE(GameEngine::ParseCommandLine("LoadScript other_boot.lua", out));
    EXPECT_EQ(ScriptManager::GetBootScript(), String("other_boot.lua"));
    EXPECT_TRUE(Application_PC::IsQuit());
}

}  // namespace
}  // namespace commands_test
