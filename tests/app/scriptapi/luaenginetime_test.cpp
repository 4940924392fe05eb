// The time-scale, frame-timing and stopwatch script functions over the
// engine loop's frame clock on the injected clock: what each getter reads,
// the clamped scale and the history it restarts, the slow-window count
// against the script's rate, the stopwatch and the debug functions that do
// nothing.
#include "app/apptest.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace luaenginetime_test {
namespace {

std::vector<std::string> Script(const std::string& text) {
    std::vector<std::string> out;
    for (const String& value : ScriptManager::RunString(text.c_str(), false))
        out.emplace_back(value.c_str());
    return out;
}

double ScriptNumber(const std::string& text) {
    const std::vector<std::string> out = Script(text);
    return out.size() == 1 ? std::stod(out[0]) : -1.0;
}

class EngineTimeFunctions : public apptest::EngineCycleTest {
protected:
    void SetUp() override {
        EngineCycleTest::SetUp();
        GameEngine::SetTimeScale(1.0f);
        GameEngine::StartTickClock();
        Frame(0.016);  // settles the history reset the scale asked for
    }
    void TearDown() override {
        GameEngine::SetTimeScale(1.0f);
        GameEngine::SetFixedTimeStep(0.0f);
        GameEngine::ResetThresholdFrameTimeFail(30.0f);
        EngineCycleTest::TearDown();
    }
    static void Frame(double seconds) {
        apptest::Advance(seconds);
        GameEngine::UpdateFrameTime(0.0f);
    }
};

TEST_F(EngineTimeFunctions, TheScaleIsClampedAndEveryGetterAnswersOneValue) {
    struct Case {
        const char* argument;
        double scale;
    };
    const Case cases[] = {{"-1", 0.0}, {"25", 10.0}, {"10", 10.0}, {"2.5", 2.5}, {"'3'", 3.0},
                          {"", 0.0},   {"{}", 0.0},  {"0/0", 0.0}};
    for (const Case& c : cases) {
        GameEngine::SetTimeScale(1.0f);
        EXPECT_TRUE(Script(std::string("SetTimeScale(") + c.argument + ")").empty()) << c.argument;
        EXPECT_EQ(ScriptNumber("return GetTimeScale('ignored')"), c.scale) << c.argument;
    }
    for (const char* getter : {"GetAverageFrameTime", "GetFrameNumber", "GetFrameTime",
                               "GetThresholdFrameTimeFailCount", "GetTimeScale", "GetTotalTime"})
        EXPECT_EQ(Script(std::string("return ") + getter + "(1, 2)").size(), 1u) << getter;
}

TEST_F(EngineTimeFunctions, TheGettersReadTheFrameClock) {
    Script("SetTimeScale(2)");
    Frame(0.02);  // the scale change restarts the history
    const float total = GameEngine::GetTotalTime();
    for (int i = 0; i < 3; ++i)
        Frame(0.02);
    EXPECT_NEAR(ScriptNumber("return GetFrameTime()"), 0.04, 1e-4) << "the measured time, scaled";
    EXPECT_NEAR(ScriptNumber("return GetAverageFrameTime()"), 0.02, 1e-4) << "measured, before scaling";
    EXPECT_NEAR(ScriptNumber("return GetTotalTime()") - total, 0.12, 1e-3);
    EXPECT_EQ(ScriptNumber("return GetFrameNumber()"), double(GameEngine::GetFrameCount()));
    Frame(0.02);
    EXPECT_EQ(ScriptNumber("return GetFrameNumber()"), double(GameEngine::GetFrameCount()));

    // A scale change from the script starts the 16-frame window again.
    Script("SetTimeScale(1)");
    Frame(0.01);
    Frame(0.01);
    EXPECT_NEAR(ScriptNumber("return GetAverageFrameTime()"), 0.01, 1e-4);
}

TEST_F(EngineTimeFunctions, SlowWindowsCountAgainstTheScriptsRate) {
    EXPECT_TRUE(Script("ResetThresholdFrameTimeFail(30)").empty());
    EXPECT_EQ(ScriptNumber("return GetThresholdFrameTimeFailCount()"), 0.0);
    for (int i = 0; i < 20; ++i)
        Frame(0.05);  // fills the window first
    for (int window = 0; window < 3; ++window) {
        const double before = ScriptNumber("return GetThresholdFrameTimeFailCount()");
        for (int i = 0; i < 16; ++i)
            Frame(0.05);
        EXPECT_EQ(ScriptNumber("return GetThresholdFrameTimeFailCount()"), before + 1) << window;
    }

    // A rate the frames keep up with counts nothing; 0 is an infinite threshold.
    for (const char* rate : {"10", "0"}) {
        Script(std::string("ResetThresholdFrameTimeFail(") + rate + ")");
        for (int i = 0; i < 48; ++i)
            Frame(0.05);
        EXPECT_EQ(ScriptNumber("return GetThresholdFrameTimeFailCount()"), 0.0) << rate;
    }
}

TEST_F(EngineTimeFunctions, TheStopwatchIsSharedAndKeepsItsArguments) {
    EXPECT_EQ(Script("return PerfReset('a', 2)"), (std::vector<std::string>{"a", "2"}));
    apptest::Advance(0.25);
    EXPECT_EQ(Script("return PerfElapsedAndReset('x')"), (std::vector<std::string>{"x", "0.25"}));
    EXPECT_EQ(Script("return PerfElapsed()"), std::vector<std::string>{"0"}) << "right after the reset";
    apptest::Advance(0.5);
    // Another script's reading sees the same start.
    EXPECT_EQ(Script("return PerfElapsed()"), std::vector<std::string>{"0.5"});
    EXPECT_EQ(Script("return PerfElapsed()"), std::vector<std::string>{"0.5"}) << "reading does not reset";
    Script("PerfReset()");
    EXPECT_EQ(Script("return PerfElapsed()"), std::vector<std::string>{"0"});
}

TEST_F(EngineTimeFunctions, TheDebugTimeFunctionsChangeNothing) {
    EXPECT_TRUE(Script("DbgSetFixedTimeStep(0.5) DbgSetMinFrameTime(1) EnableControllerTimeCheats(true)").empty());
    EXPECT_TRUE(Script("return DbgSetFixedTimeStep(0.5)").empty());
    EXPECT_TRUE(Script("return EnableControllerTimeCheats(true)").empty());
    Frame(0.02);
    EXPECT_NEAR(GameEngine::GetFrameTime(), 0.02f, 1e-4) << "no fixed step";
    EXPECT_EQ(GameEngine::GetTimeScale(), 1.0f);
}

// The SQL hooks reach no database: the connect gives its arguments back and
// then false, the disconnect its arguments, the setters nothing.
TEST_F(EngineTimeFunctions, SqlHooksConnectNowhere) {
    struct Case {
        const char* script;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"return SQLConnect('a', 'b')", {"a", "b", "false"}},
        {"return SQLDisconnect(1, 'x')", {"1", "x"}},
        {"return select('#', SQLSetLanguage('en')), select('#', SQLSetProjectName('p'))", {"0", "0"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Script(c.script), c.expected) << c.script;
}

}  // namespace
}  // namespace luaenginetime_test
