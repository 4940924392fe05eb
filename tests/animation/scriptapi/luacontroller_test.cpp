// The playback controller script functions driven from Lua over real
// controllers, a scene and a played chore: the answers without a
// controller, the setters and getters, the bits, playing state and fades,
// the lookup by name, parents, chores and waiting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/choreplaytest.h"
#include "gameengine/animation/scriptapi/luacontroller.h"
#include "gameengine/script/runtime/functions/scriptcall.h"

namespace luacontroller_test {

// Drives the Lua controller functions by running short script texts and comparing either the text
// of an answer or the state of the C++ controller behind it. SetUp makes one controller, c, and
// gives it to Lua under the same name, so a script call and a direct C++ call act on one object.
// Show turns the value of a Lua expression into text, while Log reads what script threads wrote
// through note. Rows of a table run one after another on that same c, so a row sees what the rows
// before it left behind unless the loop resets it.
class LuaControllerTest : public ChorePlayTest {
protected:
    void SetUp() override {
        // The engine binds them before it makes its state, as here.
        LuaController::BindScriptFunctions();
        ChorePlayTest::SetUp();
        c = Controller();
        // The later numbers count on two seconds: a time percent of 0.25 has to read back as a
        // time of 0.5.
        c->SetLength(2.0f);
        Expose("c", c);
        // The log is one growing string, so it shows the order in which threads got past their
        // waits as well as the fact that they did.
        Run("log = '' function note(s) log = log .. s end");
    }

    // The push leaves one value on the Lua stack and lua_setglobal takes it off again, so the
    // stack stays balanced however often this is called.
    void Expose(const char* name, PC* controller) {
        LuaPushPlaybackController(L, controller);
        lua_setglobal(L, name);
    }
    // The expression must give at least one value, because Lua's tostring raises an error when
    // called with none. Functions that return nothing are therefore counted with select('#', ...)
    // instead.
    std::string Show(const std::string& expression) { return Run1("return tostring(" + expression + ")"); }
    std::string Log() { return Run1("return log"); }

    PC* c = nullptr;
};

TEST_F(LuaControllerTest, WithoutAControllerTheGettersGiveTheirDefaults) {
    // Each entry is Lua source that is spliced into the calls. The inner quotes make 'c' a plain
    // string, which must not be taken for the global of that name that does hold a controller.
    for (const char* arg : {"nil", "'c'", "{}", "42"}) {
        SCOPED_TRACE(arg);
        const std::string a(arg);
        // The defaults differ by function: time and contribution give 0, the time scale gives a
        // neutral 1, while length, priority, parent and chore give nil.
        const std::pair<std::string, const char*> cases[] = {
            {"ControllerGetTime(" + a + ")", "0"},
            {"ControllerGetContribution(" + a + ")", "0"},
            {"ControllerGetTimeScale(" + a + ")", "1"},
            {"ControllerGetLength(" + a + ")", "nil"},
            {"ControllerGetPriority(" + a + ")", "nil"},
            {"ControllerIsPlaying(" + a + ")", "false"},
            {"ControllerIsPaused(" + a + ")", "false"},
            {"ControllerGetParent(" + a + ")", "nil"},
            {"ControllerGetParent(" + a + ", false)", "nil"},
            {"ControllerGetChore(" + a + ")", "nil"},
        };
        for (const auto& [expression, expected] : cases)
            EXPECT_EQ(Show(expression), expected) << expression;
        // Every setter does nothing, raises nothing and returns nothing.
        const std::string all =
            "ControllerPlay(A) ControllerPause(A) ControllerStop(A) ControllerKill(A) "
            "ControllerWait(A) ControllerFadeIn(A, 1) ControllerFadeOut(A, 1) "
            "ControllerFadeTo(A, 1, 0) ControllerSetTimeScale(A, 2) ControllerSetLength(A, 1) "
            "ControllerSetVolume(A, 1) ControllerSetSoundVolume(A, 1) "
            "ControllerSetLooping(A, true) ControllerSetTime(A, 1) "
            "ControllerSetTimePercent(A, 1) ControllerSetContribution(A, 1) "
            "ControllerSetName(A, 'x') ControllerSetPriority(A, 1) "
            "ControllerSetScene(A, 'stage') ControllerDrift(A, true) "
            "return select('#', ControllerPlay(A))";
        // The calls form a single chunk, so an error raised by one of them would keep the return
        // from being reached. The "0" counts the values of the closing ControllerPlay.
        EXPECT_EQ(Run1("local A = " + a + " " + all), "0");
    }
    // No argument at all is a different case from a nil one: the stack is empty here.
    EXPECT_EQ(Show("ControllerGetTime()"), "0");
    // An agent's script object is no controller either.
    OpenStage();
    // A real script object of another class, so the functions have to look at the type behind the
    // object and not just at its being an object.
    ScriptManager::PushValue(L, mpHero, GetMetaClassDescription<Agent>());
    lua_setglobal(L, "hero");
    EXPECT_EQ(Show("ControllerGetLength(hero)"), "nil");
    EXPECT_EQ(Show("ControllerIsPlaying(hero)"), "false");
}

TEST_F(LuaControllerTest, SettersReachTheControllerAndGettersReadIt) {
    struct Case {
        const char* script;
        const char* read;  // an expression read back, shown with tostring
        const char* expected;
    };
    // The order matters. The percent row needs the length of 2 from SetUp (0.25 * 2 = 0.5) and so
    // comes before the row that makes it 3. The volume is read back through the contribution, the
    // priority drops its fraction (7.9 gives 7) and may be negative, and a name set as 'Walk' is
    // found as 'walk'.
    const Case cases[] = {
        {"ControllerSetTime(c, 0.5)", "ControllerGetTime(c)", "0.5"},
        {"ControllerSetTimePercent(c, 0.25)", "ControllerGetTime(c)", "0.5"},
        {"ControllerSetLength(c, 3)", "ControllerGetLength(c)", "3"},
        {"ControllerSetTimeScale(c, 2)", "ControllerGetTimeScale(c)", "2"},
        {"ControllerSetContribution(c, 0.25)", "ControllerGetContribution(c)", "0.25"},
        {"ControllerSetVolume(c, 0.5)", "ControllerGetContribution(c)", "0.5"},
        {"ControllerSetPriority(c, 7.9)", "ControllerGetPriority(c)", "7"},
        {"ControllerSetPriority(c, -3)", "ControllerGetPriority(c)", "-3"},
        {"ControllerSetName(c, 'Walk')", "ControllerFind('walk') == c", "true"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.script);
        // An empty vector means that the setter returned no values, not even a nil.
        EXPECT_EQ(Run(k.script), std::vector<std::string>{});
        EXPECT_EQ(Show(k.read), k.expected);
    }
    // The script time setters leave this mark on the controller too, beside the new time.
    EXPECT_TRUE(c->TestFlags(PC::eTimeSetDirectly));
    EXPECT_EQ(c->GetName(), Symbol("walk"));
    Run("ControllerSetSoundVolume(c, 0.3)");
    EXPECT_FLOAT_EQ(c->GetEffectiveSoundVolume(), 0.3f);
    // A time past the end (3 now) is held at the end unless looping.
    Run("ControllerSetTime(c, 5)");
    EXPECT_EQ(Show("ControllerGetTime(c)"), "3");
}

TEST_F(LuaControllerTest, TheBitFunctionsSetAndClearTheirBits) {
    // ControllerSetVoice and ControllerSetLanguage share one bit, so clearing through either
    // undoes the other.
    const std::pair<const char*, uint32_t> cases[] = {
        {"ControllerSetLooping", PC::eLooping},
        {"ControllerSetMirrored", PC::eMirrored},
        {"ControllerSetEndPause", PC::ePauseAtEnd},
        {"ControllerSetBeginPause", PC::ePauseAtStart},
        {"ControllerDisableTimeSync", PC::eDisableTimeSync},
        {"ControllerSetVoice", PC::eVoice},
        {"ControllerSetLanguage", PC::eVoice},
        {"ControllerSetMusic", PC::eMusic},
        {"ControllerSetAmbient", PC::eAmbient},
        {"ControllerDrift", PC::eDrift},
    };
    for (const auto& [function, bit] : cases) {
        SCOPED_TRACE(function);
        // Taken afresh for each function with its own bit masked out, so the exact comparisons
        // below also catch a change to a bit that is not its own.
        const uint32_t others = c->GetFlags() & ~bit;
        Run(std::string(function) + "(c, 1)");
        EXPECT_EQ(c->GetFlags(), others | bit);
        Run(std::string(function) + "(c, false)");
        EXPECT_EQ(c->GetFlags(), others);
        // A string counts as true, as a number did above. This also puts the bit back on, so that
        // the call without an argument has something to clear.
        Run(std::string(function) + "(c, 'yes')");
        EXPECT_TRUE(c->TestFlags(bit));
        Run(std::string(function) + "(c)");
        EXPECT_FALSE(c->TestFlags(bit));
    }
}

TEST_F(LuaControllerTest, PlayPauseStopAndTheRootsPause) {
    PC* child = Controller();
    // The child is never played or paused itself, so the pause it reports further down can come
    // only from c.
    child->SetParent(Ptr<PC>(c));
    Expose("child", child);
    EXPECT_EQ(Show("ControllerIsPlaying(c)"), "false");
    Run("ControllerPlay(c)");
    EXPECT_EQ(Show("ControllerIsPlaying(c)"), "true");
    EXPECT_EQ(Show("ControllerIsPaused(child)"), "false");
    Run("ControllerPause(c)");
    EXPECT_EQ(Show("ControllerIsPaused(c)"), "true");
    // A child answers its root's pause.
    EXPECT_EQ(Show("ControllerIsPaused(child)"), "true");
    // Playing again lifts the pause, for the child as well.
    Run("ControllerPlay(c)");
    EXPECT_EQ(Show("ControllerIsPaused(child)"), "false");
    Run("ControllerStop(c)");
    EXPECT_EQ(Show("ControllerIsPlaying(c)"), "false");
    // Profiler switches take anything and do nothing.
    EXPECT_EQ(Run("return select('#', ProfilerToggleDisplay(c, 1)) + select('#', ProfilerTogglePause())"),
              std::vector<std::string>{"0"});
}

TEST_F(LuaControllerTest, FadesStartStopAndPauseAsAsked) {
    struct Case {
        const char* name;
        const char* script;
        float seconds;      // then advanced by this much
        const char* state;  // playing, paused, contribution afterwards
    };
    // ControllerFadeTo takes the seconds first and the contribution second, then the pause. The
    // last two rows run the same script: before time passes it is unpaused at 1, and after one
    // second the half-second fade has ended paused at 0.25. A fade out of zero seconds stops the
    // controller but leaves its contribution at 1.
    const Case cases[] = {
        {"fade in from zero over a second", "ControllerFadeIn(c, 1)", 0.0f, "true false 0"},
        {"fade in reaches the contribution", "ControllerFadeIn(c, 1)", 1.5f, "true false 1"},
        {"fade in with the eased curve also ends there", "ControllerFadeIn(c, 1, true)", 1.5f,
         "true false 1"},
        {"fade out of zero seconds stops at once", "ControllerPlay(c) ControllerFadeOut(c, 0)", 0.0f,
         "false false 1"},
        {"fade out ends the controller", "ControllerPlay(c) ControllerFadeOut(c, 0.5)", 1.0f,
         "false false 0"},
        {"fade to without seconds sets at once", "ControllerPlay(c) ControllerFadeTo(c, 0, 0.5)", 0.0f,
         "true false 0.5"},
        {"fade to the present value with a pause pauses at once",
         "ControllerPlay(c) ControllerFadeTo(c, 1, 1, true)", 0.0f, "true true 1"},
        {"fade to pauses when the fade ends", "ControllerPlay(c) ControllerFadeTo(c, 0.5, 0.25, true)", 0.0f,
         "true false 1"},
        {"fade to pauses when the fade ends (after)",
         "ControllerPlay(c) ControllerFadeTo(c, 0.5, 0.25, true)", 1.0f, "true true 0.25"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The rows share c, so each begins stopped, at full contribution and at time zero.
        c->Stop();
        c->SetContribution(1.0f);
        c->SetTime(0.0f);
        // With looping on, a stop seen in a row comes from the fade and not from reaching the end
        // of the two seconds.
        c->SetLooping(true);
        Run(k.script);
        // The time passes in ten equal steps, so a fade is crossed part way through: 1.5 seconds
        // go by in steps of 0.15, and a fade of one second ends in the seventh. A row with zero
        // seconds gets no update and shows what the call did by itself.
        if (k.seconds > 0.0f)
            for (int i = 0; i < 10; ++i)
                PC::UpdateAll(k.seconds / 10, k.seconds / 10);
        EXPECT_EQ(
            Run1("return tostring(ControllerIsPlaying(c)) .. ' ' .. tostring(ControllerIsPaused(c)) .. ' ' "
                 ".. tostring(ControllerGetContribution(c))"),
            k.state);
    }
}

TEST_F(LuaControllerTest, FindGivesTheNewestOfANameAndAnEmptyNameTheNewestUnnamedOne) {
    // The order of creation carries the test: second is made and named after first, and unnamed is
    // newer than c, which has no name either.
    PC* first = Controller();
    PC* second = Controller();
    PC* unnamed = Controller();
    first->SetName(Symbol("walk"));
    second->SetName(Symbol("walk"));
    Expose("second", second);
    Expose("unnamed", unnamed);
    EXPECT_EQ(Show("ControllerFind('walk') == second"), "true");
    EXPECT_EQ(Show("ControllerFind('WALK') == second"), "true");
    EXPECT_EQ(Show("ControllerFind('nobody')"), "nil");
    // The empty Symbol is the name of every unnamed controller.
    EXPECT_EQ(Show("ControllerFind('') == unnamed"), "true");
    // Leaving the name out gives the same answer as the empty string.
    EXPECT_EQ(Show("ControllerFind() == unnamed"), "true");
}

TEST_F(LuaControllerTest, ParentsRootsAndTheChoreAControllerPlays) {
    PC* child = Controller();
    PC* grandchild = Controller();
    child->SetParent(Ptr<PC>(c));
    grandchild->SetParent(Ptr<PC>(child));
    Expose("child", child);
    Expose("grandchild", grandchild);
    // The second argument chooses between the root (true, also when left out) and the direct
    // parent (false). A controller without a parent is its own root, so c gives itself in one case
    // and nil in the other.
    const std::pair<const char*, const char*> cases[] = {
        {"ControllerGetParent(grandchild) == c", "true"},
        {"ControllerGetParent(grandchild, true) == c", "true"},
        {"ControllerGetParent(grandchild, false) == child", "true"},
        {"ControllerGetParent(c) == c", "true"},
        {"ControllerGetParent(c, false)", "nil"},
        {"ControllerGetChore(c)", "nil"},
    };
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(Show(expression), expected) << expression;

    OpenStage();
    Chore chore;
    chore.mName = "wave";
    chore.mLength = 1.0f;
    choreplaytest::AgentTrack(chore, "hero", "hero wave");
    Chore* loaded = StoreAndLoad(chore, "wave.chore");
    PC* playing = nullptr;
    ASSERT_NE(Play(loaded, &playing), nullptr);
    Expose("playing", playing);
    // Puts the chore's own script object into a global, so that the comparison in Lua tests which
    // chore came back and not merely that one did.
    ASSERT_TRUE(LuaPushHandleScriptObject(L, mChores.back()));
    lua_setglobal(L, "wave");
    EXPECT_EQ(Show("ControllerGetChore(playing) == wave"), "true");
}

TEST_F(LuaControllerTest, TheSceneScalesTheControllersSpeed) {
    Scene* stage = OpenStage();
    ASSERT_NE(stage, nullptr);
    stage->SetTimeScale(0.5f);
    // A scene name that matches nothing leaves the controller's speed at its own 3.
    Run("ControllerSetTimeScale(c, 3) ControllerSetScene(c, 'nosuch')");
    EXPECT_EQ(Show("ControllerGetTimeScale(c)"), "3");
    Run("ControllerSetScene(c, 'stage')");
    EXPECT_EQ(c->GetScene(), stage);
    // The getter answers with the scene's scale multiplied in: 3 * 0.5 = 1.5.
    EXPECT_EQ(Show("ControllerGetTimeScale(c)"), "1.5");
}

TEST_F(LuaControllerTest, WaitSuspendsTheThreadWhileTheControllerPlays) {
    // Not playing: the call returns at once, with no values.
    Run("ThreadStart(function() note(select('#', ControllerWait(c))) note('n') end)");
    // ThreadStart runs the function straight away up to its first wait, which is why the log is
    // filled without an update.
    EXPECT_EQ(Log(), "0n");
    Run("ControllerPlay(c) ThreadStart(function() note(select('#', ControllerWait(c))) note('w') end)");
    EXPECT_EQ(Log(), "0n");
    // An update alone must not wake the thread while c still plays.
    ScriptManager::Update();
    EXPECT_EQ(Log(), "0n");
    // Killing it runs the end callbacks, which resume the thread.
    Run("ControllerKill(c)");
    ScriptManager::Update();
    EXPECT_EQ(Log(), "0n0w");
    // The killed controller still answers as one that is not playing, and it is played again
    // below.
    PC::UpdateAll(0.1f, 0.1f);
    EXPECT_EQ(Show("ControllerIsPlaying(c)"), "false");
    // Outside a script thread nothing could resume the call: it returns.
    Run("ControllerPlay(c)");
    EXPECT_EQ(Run("ControllerWait(c) return 'back'"), std::vector<std::string>{"back"});
}

}  // namespace luacontroller_test
