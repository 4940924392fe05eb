// The executable end to end: `make run`'s boot of the demo with its reset
// and the engine queries its boot script writes out,
// the preferences file two runs leave, a second instance, a renamed copy, the
// instance lock without its runtime folder, a folder without game data (on a
// real X server too), a missing archive, a user folder that cannot be
// written, a missing OpenGL library, and the window on a real X server.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "app/apptest.h"
#include "app/prefsfile.h"
#include "gameengine/core/base/memory.h"
#include "support/childprocess.h"
#include "support/x11input.h"
#include "support/xvfb.h"

namespace process_test {
namespace {

using testsupport::Child;
using testsupport::Outcome;

// Each cycle opens the demo town and adds the market in the background.
const char* const kDemoCycles[] = {
    "cycle 1: reset code 1, user bits 0x00\n",
    "demo: opened, agents: Door, Hero, demo_town.scene, guard, lamp_post, lantern, lantern_light, "
    "lantern_tile, "
    "torch, town_cam, town_crate, town_fog, town_gi, town_ground, town_key, town_lights, town_point, "
    "town_spot, town_sun\n",
    "demo: lantern at 2 3 0\n",
    "demo: added in the background, open scenes: demo_market.scene, demo_town.scene\n",
    "cycle 1: restarting\n",
    "cycle 2: reset code 2, user bits 0x08\n",
    "demo: opened, agents: Door, Hero, demo_town.scene, guard, lamp_post, lantern, lantern_light, "
    "lantern_tile, "
    "torch, town_cam, town_crate, town_fog, town_gi, town_ground, town_key, town_lights, town_point, "
    "town_spot, town_sun\n",
    "demo: lantern at 2 3 0\n",
    "demo: added in the background, open scenes: demo_market.scene, demo_town.scene\n",
    "cycle 2: exit code 0, user bits 0x38\n",
};

// In each cycle Hero walks through the town's Door, whose trigger reports
// both ways, and the town's rule set runs.
const char* const kDemoWalk[] = {
    "demo: Hero entered the door\n",
    "demo: Hero left the door\n",
    "demo: the town's rules ran\n",
};

// In each cycle the town's torch, a particle emitter, reports its particles
// and what it spawned (a second read of the spawn counter gives 0), and
// once hidden spawns nothing more and keeps what it held.
void ExpectTorchReports(const std::string& out) {
    const std::regex burning("demo: torch: (\\d+) particles, (\\d+) spawned, then (\\d+)\n");
    const std::regex hidden("demo: torch hidden: (\\d+) particles, (\\d+) spawned\n");
    std::vector<std::smatch> burns, hides;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), burning); it != std::sregex_iterator(); ++it)
        burns.push_back(*it);
    for (auto it = std::sregex_iterator(out.begin(), out.end(), hidden); it != std::sregex_iterator(); ++it)
        hides.push_back(*it);
    ASSERT_EQ(burns.size(), 2u) << out;
    ASSERT_EQ(hides.size(), 2u) << out;
    for (size_t cycle = 0; cycle < 2; ++cycle) {
        const std::smatch& b = burns[cycle];
        const std::smatch& h = hides[cycle];
        EXPECT_GT(std::stoi(b[1].str()), 0) << b[0];
        EXPECT_GT(std::stoi(b[2].str()), 0) << b[0];
        EXPECT_EQ(std::stoi(b[3].str()), 0) << b[0] << "the first read resets the counter";
        EXPECT_LT(b.position(0), h.position(0)) << "the hidden torch reports after the burning one";
        EXPECT_EQ(h[1].str(), b[1].str()) << h[0] << "the hidden torch keeps its particles";
        EXPECT_EQ(std::stoi(h[2].str()), 0) << h[0] << "the hidden torch spawns nothing";
    }
}

// Each cycle's summary: the agent-setup callback saw every town agent, the
// engine's version, a save folder listed by mask, and Hero's place west of
// the walk boxes.
void ExpectSummaries(const std::string& out) {
    const std::regex summary(
        "demo: summary: (\\d+) of (\\d+) town agents set up, engine v28 - 07/2018, save folder first (\\S+), "
        "Hero on the walk boxes false\n");
    int32_t cycles = 0;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), summary); it != std::sregex_iterator();
         ++it) {
        const std::smatch& m = *it;
        EXPECT_EQ(m[1].str(), m[2].str()) << m[0];
        EXPECT_EQ(m[2].str(), "19") << m[0];
        EXPECT_TRUE(m[3].str() == "none" || m[3].str().find(".prop") != std::string::npos) << m[0];
        ++cycles;
    }
    EXPECT_EQ(cycles, 2) << out;
}

size_t Count(const std::string& text, const std::string& line) {
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    return count;
}

// A game folder whose description maps it into the root, with the scripts
// given as text, each enciphered as the build's script tool does.
constexpr const char* kRootDescription =
    "local set = CreateResourceLocationConfiguration(\"Data\")\n"
    "set.logicalDestination = \"<>\"\nset.enableMode = \"constant\"\nset.priority = 100\n"
    "RegisterResourceLocationConfiguration(set)\n";
void WriteScripts(const restest::TempFolder& data,
                  const std::vector<std::pair<std::string, std::string>>& scripts) {
    for (const auto& [script, text] : scripts) {
        data.Write(script + ".txt", text);
        const std::string build =
            std::string("QUORVANE_LEGACY_CIPHER=" QV_DEMO_CIPHER " '" QV_QVSCRIPT_BUILD "' '") +
            data.File(script + ".txt") + "' '" + data.File(script) + "'";
        ASSERT_EQ(std::system(build.c_str()), 0) << build;
    }
}

void ExpectDemoCycles(const Outcome& outcome) {
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    for (const char* line : kDemoWalk)
        EXPECT_EQ(Count(outcome.out, line), 2u) << line << "in:\n" << outcome.out << outcome.err;
    size_t at = 0;
    for (const char* line : kDemoCycles) {
        const size_t found = outcome.out.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing, in order: " << line << "in:\n"
                                            << outcome.out << outcome.err;
        if (found != std::string::npos) at = found;
    }
    ExpectTorchReports(outcome.out);
    ExpectSummaries(outcome.out);
}

// The command of a headless run of the demo: the game's clock on a fixed
// step of a thirtieth of a second (what happens at a frame is the same on
// every machine, and no run waits for real time), every frame drawn on the
// null device (the runs read no picture).
std::vector<std::string> DemoRun(const std::string& executable = QV_GAMEENGINE) {
    return {QV_RUN_DEMO, executable, "--fixed-step", "0.0333333", "--null-device"};
}

class Executable : public ::testing::Test {
protected:
    // Each run gets a runtime folder of its own: the tests run side by side.
    // The demo's boot script boots the town and its reset instead of the game.
    std::vector<std::string> Headless(const std::string& data = QV_DEMO_DATA) const {
        return testsupport::HeadlessDemoEnvironment(folders.Root(), data, "demo_cycles.lua");
    }

    apptest::ScopedUserFolders folders;
};

// A program still running at its time limit is killed; its threads' stacks,
// taken first, end its error text, so a test that hangs shows where. Where
// gdb is missing or may not attach (not root, ptrace limited) only the kill
// is checked.
TEST(ChildProcess, AProgramPastItsLimitIsKilledWithItsThreadsStacksInItsErrorText) {
    Child sleeper({"/bin/sleep", "60"}, {});
    ASSERT_TRUE(sleeper.Started());
    const Outcome& outcome = sleeper.Wait(std::chrono::seconds(1));
    EXPECT_EQ(outcome.exitCode, -1);
    std::ifstream scope("/proc/sys/kernel/yama/ptrace_scope");
    int ptraceScope = 0;
    scope >> ptraceScope;
    if (std::system("command -v gdb >/dev/null 2>&1") != 0 || (geteuid() != 0 && ptraceScope != 0))
        GTEST_SKIP() << "gdb cannot take the stacks here";
    EXPECT_NE(outcome.err.find("killed at the time limit; its threads' stacks:"), std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("#0 "), std::string::npos) << outcome.err;
}

TEST_F(Executable, MakeRunBootsTheDemoResetsOnceAndQuits) {
    Child run(DemoRun(), Headless());
    ASSERT_TRUE(run.Started());
    const Outcome& outcome = run.Wait();
    ExpectDemoCycles(outcome);

    // The engine queries of each cycle, against this process's own answers.
    std::error_code error;
    const auto executableSize = std::filesystem::file_size(QV_GAMEENGINE, error);
    ASSERT_FALSE(error);
    char heap[64];
    std::snprintf(heap, sizeof heap, "%.14g", double(float(double(Memory::GetBudget()) / 1048576.0)));
    const std::string perCycle[] = {
        "demo: notes: The lantern hangs from the lamp post.\n",
        "demo: build label: Quorvane Demo 101*, game: The Quorvane Demo\n",
        // Script numbers are floats: the size as the script holds it.
        "demo: tool mode " + std::to_string(int64_t(float(executableSize))) + ", PC true, heap " + heap +
            " MB\n",
    };
    for (const std::string& line : perCycle)
        EXPECT_EQ(Count(outcome.out, line), 2u) << line << "in:\n" << outcome.out;
    for (const char* line : {"demo: registry cycle: 1\n", "demo: registry cycle: 2\n"})
        EXPECT_EQ(Count(outcome.out, line), 1u) << line << "in:\n" << outcome.out;
}

// A key and a pad button pushed into the headless window layer reach the
// demo's input map, whose handler table writes the events out.
TEST_F(Executable, SyntheticInputReachesTheDemosInputMap) {
    const std::string script = folders.Path("work") + "/input.txt";
    {
        std::ofstream out(script);
        out << "# a key, then a virtual pad's first button\n"
               "wait 5\nkey A down\nwait 1\nkey A up\npad attach\nwait 2\n"
               "pad button 0 down\nwait 2\npad button 0 up\n";
    }
    std::vector<std::string> env = Headless();
    env.push_back("QUORVANE_SYNTHETIC_INPUT=" + script);
    Child run(DemoRun(), env);
    ASSERT_TRUE(run.Started());
    const Outcome& outcome = run.Wait();
    ExpectDemoCycles(outcome);
    EXPECT_NE(outcome.out.find("demo: input map active: true\n"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("demo: key code 65 type 0 x 0 y 0 controller -1 agent ''\n"),
              std::string::npos)
        << outcome.out << outcome.err;
    EXPECT_NE(outcome.out.find("demo: button code 512 type 0 x 0 y 0 controller -1 agent ''\n"),
              std::string::npos)
        << outcome.out << outcome.err;
    EXPECT_EQ(outcome.out.find("demo: key code 65 type 1"), std::string::npos) << "the map takes downs only";
}

TEST_F(Executable, TwoRunsLeaveTheirSessionsInThePreferencesFile) {
    for (int run = 0; run < 2; ++run) {
        Child demo(DemoRun(), Headless());
        ASSERT_TRUE(demo.Started());
        ExpectDemoCycles(demo.Wait());
    }
    std::string path;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folders.Path("data")))
        if (entry.path().filename() == "prefs.prop") path = entry.path().string();
    ASSERT_NE(path.find("/Quorvane Games/"), std::string::npos) << path;
    const prefsfile::File prefs = prefsfile::ReadPath(path);
    ASSERT_TRUE(prefs.mbRead) << path;
    const auto value = [&](uint64_t key) {
        const std::optional<prefsfile::Value> found = prefsfile::Find(prefs, key);
        EXPECT_TRUE(found) << std::hex << key;
        return found.value_or(prefsfile::Value());
    };
    EXPECT_EQ(value(0xde7cd8777a93cc7cull).mInt, 2) << "final shutdowns";
    EXPECT_EQ(value(0xd33d1b60305bfb00ull).mInt, 4) << "a start and a reset in each run";
    EXPECT_EQ(value(0x83caf72df8f2eb1full).mFloat, 0.075f);
    EXPECT_EQ(value(0x8527b917537f65c9ull).mFloat, 1.0f);
    const float lastSession = value(0xe315818985abc18eull).mFloat;
    EXPECT_GT(lastSession, 0.0f);
    EXPECT_GE(value(0x9f0163e810c0d1d6ull).mFloat, lastSession);
}

TEST_F(Executable, ASecondInstanceLeavesAtOnceAndARenamedCopyRuns) {
    // This process holds the lock the running game would hold.
    const std::string lockPath = folders.Path("runtime") + "/gameengine.lock";
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);

    Child second(DemoRun(), Headless());
    const Outcome& refused = second.Wait(std::chrono::seconds(30));
    EXPECT_EQ(refused.exitCode, 0);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "app: another instance is running: it holds the lock " + lockPath + "\n");

    const std::string copy = folders.Path("work") + "/gameengine-renamed";
    std::filesystem::copy_file(QV_GAMEENGINE, copy);
    Child renamed(DemoRun(copy), Headless());
    ExpectDemoCycles(renamed.Wait());
    close(lock);
}

// A first run in a folder without game data: one line names the folder and
// the boot script looked for, and the run ends with a failure at once
// instead of running empty frames until it is killed.
TEST_F(Executable, WithoutGameDataItSaysWhatItLookedForWhereAndLeavesWithAFailure) {
    restest::TempFolder empty;
    Child run(DemoRun(), Headless(empty.Path()));
    ASSERT_TRUE(run.Started());
    const Outcome& outcome = run.Wait(std::chrono::seconds(30));
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    const std::string folder = std::filesystem::canonical(empty.Path()).string();
    const std::string line =
        "app: no game data in " + folder + ": \"_boot.lua\" was not found through the resource locations\n";
    EXPECT_EQ(Count(outcome.err, line), 1u) << outcome.err;
    EXPECT_EQ(outcome.out.find("reset code"), std::string::npos) << "no game cycle ran: " << outcome.out;
    EXPECT_NE(outcome.out.find("cycle 1: exit code 1"), std::string::npos) << outcome.out;
}

// Game data whose scripts are damaged (bytes in no script form of this
// engine's). A project script that does not load fails the start-up: the
// run ends at once with a failure and lines naming the script, why it did
// not load and that start-up failed. A boot script that does not load does
// not end the game, which runs its frames, but lines name it and why.
TEST_F(Executable, ADamagedProjectScriptFailsTheStartUpAndADamagedBootScriptIsNamed) {
    const std::string damaged("\x1b\x7f\x02 damaged, in no script form");
    const struct {
        const char* what;
        std::vector<const char*> files;
        int exitCode;
        std::vector<std::string> lines;
    } cases[] = {
        {"project script",
         {"_project.lua", "_boot.lua"},
         1,
         {"script: \"_project.lua\" does not load: Unencrypted: _project.lua\n",
          "app: start-up failed: the project script \"_project.lua\" does not load; the run ends\n"}},
        {"boot script",
         {"_boot.lua"},
         0,
         {"script: \"_boot.lua\" does not load: Unencrypted: _boot.lua\n",
          "script: the boot script \"_boot.lua\" did not run; the game goes on without it\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restest::TempFolder data;
        WriteScripts(data, {{"_resdata.lua", kRootDescription}});
        for (const char* file : c.files)
            data.Write(file, damaged);
        Child run({QV_RUN_DEMO, QV_GAMEENGINE, "--frames", "3"}, Headless(data.Path()));
        ASSERT_TRUE(run.Started());
        const Outcome& outcome = run.Wait(std::chrono::seconds(60));
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
        for (const std::string& line : c.lines)
            EXPECT_EQ(Count(outcome.err, line), 1u) << line << "in:\n" << outcome.err;
        const std::string last = "exit code " + std::to_string(c.exitCode);
        EXPECT_NE(outcome.out.find(last), std::string::npos) << outcome.out;
    }
}

// A runtime folder that does not exist passes the instance lock on to the
// cache folder: a second instance is still refused, by the lock there.
TEST_F(Executable, WithoutItsRuntimeFolderTheLockIsInTheCacheFolderAndASecondInstanceStillLeaves) {
    const std::string lockPath = folders.Path("cache") + "/gameengine.lock";
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    std::vector<std::string> env = Headless();
    const std::string runtime = folders.Root() + "/no-such-runtime";
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    Child second(DemoRun(), env);
    const Outcome& refused = second.Wait(std::chrono::seconds(30));
    EXPECT_EQ(refused.exitCode, 0);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "app: cannot open the instance lock " + runtime +
                               "/gameengine.lock: No such file or directory; the next folder is tried\n"
                               "app: another instance is running: it holds the lock " +
                               lockPath + "\n");
    close(lock);
}

// Set-ups that fail say what failed, naming the file or folder: an archive
// the game's description names that is not there, a user folder that cannot
// be written (its place is below a file).
TEST_F(Executable, AMissingArchiveAndAUserFolderThatCannotBeWrittenAreNamed) {
    const std::string exeFolder = std::filesystem::path(QV_GAMEENGINE).parent_path().filename().string();
    const std::string blocked = folders.Root() + "/a-file";
    std::ofstream(blocked) << "a file where a folder would be\n";
    const std::string userFolder = blocked + "/data/Quorvane Games/" + exeFolder + "/";
    const struct {
        const char* what;
        const char* archives;  // the description's game-data archives, a Lua list
        std::vector<std::string> env;
        std::vector<std::string> lines;  // "@" stands for the data folder
    } cases[] = {
        {"a missing archive",
         "{ _currentDirectory .. \"missing.qvarch2\" }",
         {},
         {"script: the archive \"missing.qvarch2\" is not in @/: nothing of it is found\n"}},
        {"a user folder that cannot be written",
         "{}",
         {"XDG_DATA_HOME=" + blocked + "/data"},
         {"app: the user folder " + userFolder +
              " cannot be written (Not a directory): preferences and saved games are not kept\n",
          "app: property file \"prefs.prop\" could not be opened for writing in " + userFolder + "\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restest::TempFolder data;
        std::string description = kRootDescription;
        description.insert(description.find("RegisterResourceLocationConfiguration"),
                           std::string("set.gameDataArchives = ") + c.archives + "\n");
        WriteScripts(data, {{"_resdata.lua", description}});
        std::vector<std::string> env = Headless(data.Path());
        env.insert(env.end(), c.env.begin(), c.env.end());
        Child run(DemoRun(), env);
        ASSERT_TRUE(run.Started());
        const Outcome& outcome = run.Wait(std::chrono::seconds(60));
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
        const std::string folder = std::filesystem::canonical(data.Path()).string();
        for (std::string line : c.lines) {
            if (const size_t at = line.find('@'); at != std::string::npos) line.replace(at, 1, folder);
            EXPECT_NE(outcome.err.find(line), std::string::npos) << line << "in:\n" << outcome.err;
        }
    }
}

TEST_F(Executable, WithTheLocalStorefrontTheNextRunFindsTheDemosAchievement) {
    std::vector<std::string> env = Headless();
    env.push_back("QUORVANE_STOREFRONT=callback");
    const std::string record = folders.Path("data") + "/Quorvane Games/storefront/callback.json";
    const struct {
        // bit 6: the achievement was there at the start; bit 2: the platform's
        // rows answered and the child's exit code 3 came back
        const char* lastLine;
        const char* runs;
    } kRuns[] = {
        {"cycle 2: exit code 0, user bits 0x3c\n", "\"demo_runs\": 1"},
        {"cycle 2: exit code 0, user bits 0x7c\n", "\"demo_runs\": 2"},
    };
    for (const auto& expected : kRuns) {
        Child run(DemoRun(), env);
        const Outcome& outcome = run.Wait();
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_NE(outcome.out.find(expected.lastLine), std::string::npos) << outcome.out << outcome.err;
        EXPECT_NE(outcome.out.find("demo: platform: value 7, child exit 3\n"), std::string::npos)
            << outcome.out;
        std::ifstream in(record);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("\"ACH_DEMO_RESET\": true"), std::string::npos) << text;
        EXPECT_NE(text.find(expected.runs), std::string::npos) << text;
    }
}

TEST_F(Executable, WithoutTheOpenGLLibraryItShowsItsBoxAndLeaves) {
    std::vector<std::string> env = Headless();
    env.push_back("QUORVANE_GL_LIBRARY=libquorvane-no-such-gl.so.1");
    Child run({QV_RUN_DEMO, QV_GAMEENGINE}, env);
    const Outcome& outcome = run.Wait(std::chrono::seconds(30));
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_NE(outcome.err.find("[Quorvane Games] Please install OpenGL 4.5.\n"), std::string::npos)
        << outcome.err;
    EXPECT_EQ(outcome.out.find("cycle"), std::string::npos) << "no engine cycle ran";
}

TEST_F(Executable, OnAnXServerTheGameWindowIsMappedActiveAndComesBackWindowedAt1024By576) {
    const char* xvfb = testsupport::FindXvfb();
    if (!xvfb) GTEST_SKIP() << "the xvfb package is not installed (no Xvfb binary)";
    testsupport::Xvfb server;
    std::string why;
    ASSERT_TRUE(server.Start(xvfb, &why, "1280x800x24")) << why;

    // A game folder (its description maps it into the root) whose boot
    // script keeps the game running until it is told to stop.
    restest::TempFolder data;
    WriteScripts(
        data,
        {{"_resdata.lua", kRootDescription},
         {"_boot.lua",
          "ThreadStart(function() while GetTotalTime() < 60 do WaitForNextFrame() end EngineQuit() end)\n"}});

    std::vector<std::string> env = Headless(data.Path());
    env.push_back("DISPLAY=" + server.Display());
    // The game's clock follows real time here: its script ends the run a
    // minute on. Nothing in the window is read but its place.
    Child run({QV_RUN_DEMO, QV_GAMEENGINE, "--null-device"}, env);
    ASSERT_TRUE(run.Started());

    // Without preferences start-up goes full screen ("Windowed" absent), and
    // the frame that applies the windowed preference (true when absent)
    // brings the window back where it was, at its size (no "Window Size").
    x11input::Geometry state;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        state = x11input::FindWindow(server.Display().c_str(), "Quorvane Games");
        if (state.found && state.viewable && state.focused && state.width == 1024) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(state.found) << "no window titled Quorvane Games";
    EXPECT_TRUE(state.viewable);
    EXPECT_EQ(state.width, 1024);
    EXPECT_EQ(state.height, 576);
    EXPECT_TRUE(state.focused) << "the window has the keyboard focus";

    run.Signal(SIGTERM);  // the system's quit request: an orderly shutdown
    const Outcome& outcome = run.Wait(std::chrono::seconds(60));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("cycle 1: exit code 0"), std::string::npos) << outcome.out;
}

// Without game data on a display, the line the terminal gets also shows on
// the screen, in a box that stays until the player closes it; then the run
// ends with its failure.
TEST_F(Executable, WithoutGameDataOnAnXServerTheLineShowsInABoxUntilItIsClosed) {
    const char* xvfb = testsupport::FindXvfb();
    if (!xvfb) GTEST_SKIP() << "the xvfb package is not installed (no Xvfb binary)";
    testsupport::Xvfb server;
    std::string why;
    ASSERT_TRUE(server.Start(xvfb, &why, "1280x800x24")) << why;
    restest::TempFolder empty;
    std::vector<std::string> env = Headless(empty.Path());
    env.push_back("DISPLAY=" + server.Display());
    Child run({QV_RUN_DEMO, QV_GAMEENGINE, "--null-device"}, env);
    ASSERT_TRUE(run.Started());

    // The box: a window of the game's caption drawing its text (more than one
    // colour; the game window of a run without data would be black).
    const char* display = server.Display().c_str();
    bool shown = false;
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!shown && std::chrono::steady_clock::now() < deadline) {
        const x11input::Geometry box = x11input::FindWindow(display, "Quorvane Games");
        if (box.found && box.viewable && x11input::GrabWindow(display, "Quorvane Games", &pixels, &width, &height))
            shown = std::any_of(pixels.begin(), pixels.end(), [&](uint32_t p) { return p != pixels.front(); });
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(shown) << "no box titled Quorvane Games showed text";
    EXPECT_TRUE(x11input::CloseWindow(display, "Quorvane Games"));
    const Outcome& outcome = run.Wait(std::chrono::seconds(30));
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    const std::string folder = std::filesystem::canonical(empty.Path()).string();
    EXPECT_NE(outcome.err.find("[Quorvane Games] no game data in " + folder +
                               ": \"_boot.lua\" was not found through the resource locations\n"),
              std::string::npos)
        << outcome.err;
}

}  // namespace
}  // namespace process_test
