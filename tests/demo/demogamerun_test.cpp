// The demo game end to end: `make run`'s headless run of the built demo in
// each language the preferences name. The run opens the game scene, offers
// the story's choices with their first lines in that language, takes the
// first each time, shows each spoken line's subtitle in turn, ends after the
// dialog and writes its summary, and leaves with exit code 0; before the
// story it describes the demo conversation through the dialog queries and
// preloads both dialogs, the summary naming what each preload brought in; `--frames N`
// ends it after that many frames. In a window a click on a choice takes it.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "demogame.h"
#include "demoheadless.h"
#include "gameengine/dialog/base/dialognames.h"
#include "scene/scenetest.h"
#include "support/childprocess.h"
#include "support/demodata.h"
#include "support/xvfb.h"

namespace demogamerun_test {
namespace {

using testsupport::Child;
using testsupport::Outcome;

// The lines the run writes, in order, with the choices' first lines in the
// language.
std::vector<std::string> ExpectedLines(int32_t language) {
    const auto& lines = demogame::kLines;
    const auto choice = [&](int32_t index, const char* name, int32_t line) {
        return "demo: choice " + std::to_string(index) + ": " + name + " \"" +
               demogame::ShownText(lines[line], language) + "\"\n";
    };
    // Each line of the path as its subtitle shows it, the speaker first.
    const auto subtitle = [&](int32_t line) {
        return std::string("demo: subtitle: ") + lines[line].speaker + ": " +
               demogame::ShownText(lines[line], language) + "\n";
    };
    return {
        "demo: opened demo_game.scene\n",
        // The conversation graph read without running it: one folder, the
        // speaker of its spoken line (not in the game's database: one empty
        // name), its two choices, the wave's visibility.
        "demo: conversation: folders 1, speakers 1, choices shown 2, wave visibility \"\" dies off false\n",
        "demo: dialog demo game started\n",
        choice(1, "ask", 0),
        choice(2, "leave", 2),
        "demo: chose 1: ask\n",
        "demo: exchange ask: 2 lines\n",
        subtitle(0),
        subtitle(1),
        "demo: exchange where: 2 lines\n",
        subtitle(3),
        subtitle(4),
        "demo: dialog demo game ended\n",
        "demo: summary: frames ",
        ", scene demo_game.scene, dialog path ask > where, lines spoken 4, game time a frame ",
        " ms, wall-clock frame average ",
        " ms, p99 ",
        " ms, render ",
        // The story's preload from its start node brought in its package and
        // Hero's talking chore; the conversation has no package.
        ", preloaded demo_game.dlog 2, demo_conversation.dlog 0\n",
        "cycle 1: exit code 0, user bits 0x00\n",
    };
}

using demoheadless::ExpectInOrder;

class DemoGameRun : public SceneTest, public ::testing::WithParamInterface<int32_t> {
protected:
    // Each run gets user folders of its own: the tests run side by side.
    std::vector<std::string> Headless() const { return headless.Environment(); }

    // The user's preferences file naming the language's database, as the
    // engine writes it, where the engine looks for it.
    void PreferLanguage(int32_t language) {
        PropertySet prefs;
        prefs.SetKeyValue<String>(DialogNames::kLanguageDatabaseKey, String(demogame::kDatabases[language]));
        const containertest::Bytes bytes = scenetest::FileOfObject(&prefs, GetMetaClassDescription<PropertySet>(), false);
        std::ofstream(headless.PreferencesFile(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // The user's preferences of tests/data/demo/prefs_without_loading_screen.prop.json:
    // no loading screen covers the first frames.
    void WithoutLoadingScreen() {
        const char* data = std::getenv("QV_TEST_DATA");
        ASSERT_EQ(demodata::Convert(std::string(data ? data : "tests/data") +
                                        "/demo/prefs_without_loading_screen.prop.json",
                                    headless.PreferencesFile()),
                  0);
    }

    demoheadless::HeadlessRun headless;
};

TEST_P(DemoGameRun, TheHeadlessRunTakesTheFirstChoicesAndWritesItsSummary) {
    const int32_t language = GetParam();
    // English is the project's default; french comes from the user's preferences.
    if (language != 0) PreferLanguage(language);
    Child run(demoheadless::Command(), Headless());
    ASSERT_TRUE(run.Started());
    const Outcome& outcome = run.Wait();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    ExpectInOrder(outcome, ExpectedLines(language));
    EXPECT_EQ(outcome.err.find("script error"), std::string::npos) << outcome.err;
    // Every script function the run calls is the engine's own, from the first script state on.
    EXPECT_EQ(outcome.err.find("not implemented"), std::string::npos) << outcome.err;
    // The demo ships every resource the run asks for, the render utility's
    // lookup textures among them.
    EXPECT_EQ((outcome.out + outcome.err).find("was not found"), std::string::npos) << outcome.out << outcome.err;
    // The lookups stream in on the render thread, which holds the device.
    EXPECT_EQ(outcome.err.find("the device is not bound to"), std::string::npos) << outcome.err;
}

// The keys 2 and Escape pressed again and again in the run's first frames,
// while the loading screen the engine shows at its start is up (the choices
// are offered under it, at the script's first frame): they take nothing,
// for the choices have not shown yet, and no menu opens that the player
// would not see. The choices show once the loading screen has gone, and the
// run then takes the first, as it always does.
TEST_F(DemoGameRun, AKeyPressedUnderTheLoadingScreenTakesNoChoice) {
    std::string input = "# the keys 2 and Escape under the loading screen, then nothing\n";
    for (int32_t i = 0; i < 8; ++i)
        input += std::string("wait 1\nkey ") + (i % 2 ? "Escape" : "2") + " down\nwait 1\nkey " +
                 (i % 2 ? "Escape" : "2") + " up\n";
    headless.Write("input.txt", input);
    std::vector<std::string> env = Headless();
    env.push_back("QUORVANE_SYNTHETIC_INPUT=" + headless.File("input.txt"));
    Child run(demoheadless::Command(), env);
    ASSERT_TRUE(run.Started());
    const Outcome& outcome = run.Wait();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    ExpectInOrder(outcome, {"demo: frame 1: choices offered\n", "demo: the scene shows\n", ": choices shown\n",
                            "demo: chose 1: ask\n", ", dialog path ask > where, lines spoken 4, "});
    EXPECT_EQ(outcome.out.find("demo: chose 2"), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.out.find("demo: escape: opening the menu"), std::string::npos) << outcome.out;
}

// The story saved after its first play (the first choice), played again
// with the second choice, and loaded back under the loading screen: the
// dialog state travels in the bundle, so after the load the first choice
// leads to no unplayed line and the second does again; the loading screen
// is ended by the script once the scene is open.
TEST_F(DemoGameRun, TheStorySavedAfterItsFirstChoiceLoadsBackWithItsDialogState) {
    std::vector<std::string> env = Headless();
    env.push_back("QUORVANE_DEMO_SAVELOAD=1");
    Child run(demoheadless::Command(), env);
    ASSERT_TRUE(run.Started());
    const Outcome& outcome = run.Wait();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    const auto unplayed = [](int32_t index, const char* name, bool value) {
        return "demo: choice " + std::to_string(index) + ": " + name +
               " leads to an unplayed line: " + (value ? "true" : "false") + "\n";
    };
    ExpectInOrder(outcome, {
                               unplayed(1, "ask", true),
                               unplayed(2, "leave", true),
                               "demo: chose 1: ask\n",
                               "demo: dialog demo game ended\n",
                               "demo: saved: demo_story.bundle\n",
                               unplayed(1, "ask", false),
                               unplayed(2, "leave", true),
                               "demo: chose 2: leave\n",
                               "demo: dialog demo game ended\n",
                               "demo: loading: demo_story.bundle, loading screen showing: true\n",
                               "demo: opened demo_game.scene\n",
                               "demo: restored: loading screen showing: true\n",
                               unplayed(1, "ask", false),
                               unplayed(2, "leave", true),
                               "demo: loading screen showing: false\n",
                               "cycle 1: exit code 0",
                           });
    EXPECT_EQ(outcome.err.find("script error"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("not implemented"), std::string::npos) << outcome.err;
    // Written into the user folder, under the name's file part.
    bool written = false;
    for (const auto& file : std::filesystem::recursive_directory_iterator(headless.Path()))
        written = written || file.path().filename() == "demo_story.bundle";
    EXPECT_TRUE(written);
}

// `--frames N --screenshot DIR`: the run ends after N frames, writing its
// summary then, with one PNG image per frame.
TEST_F(DemoGameRun, FramesEndTheRunAndScreenshotsWriteOnePngImageEach) {
    Child run(demoheadless::DrawnCommand({"--frames", "4", "--screenshot", headless.File("shots")}),
              Headless());
    const Outcome& outcome = run.Wait();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    ExpectInOrder(outcome, {"demo: opened demo_game.scene\n", "demo: summary: frames ",
                            ", scene demo_game.scene, dialog path (none), lines spoken 0, ",
                            "cycle 1: exit code 0, user bits 0x00\n"});
    for (int32_t frame = 1; frame <= 4; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "shots/frame_%04d.png", frame);
        const std::string png = headless.Read(name);
        ASSERT_GT(png.size(), 8u) << name;
        EXPECT_EQ(png.substr(1, 3), "PNG") << name;
    }
    EXPECT_FALSE(headless.Exists("shots/frame_0005.png"));
}

// On the null device the run plays as ever and nothing is drawn: the
// third frame, Hero and the choices on the GL device (with no loading
// screen over them), is black.
TEST_F(DemoGameRun, OnTheNullDeviceTheRunPlaysAndDrawsNothing) {
    ASSERT_NO_FATAL_FAILURE(WithoutLoadingScreen());
    Child run(demoheadless::Command({"--frames", "3", "--screenshot", headless.File("shots")}), Headless());
    const Outcome& outcome = run.Wait();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    ExpectInOrder(outcome, {"demo: opened demo_game.scene\n", "demo: choice 1: ask ",
                            "demo: summary: frames ", "cycle 1: exit code 0"});
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load(headless.File("shots/frame_0003.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    const size_t size = size_t(width) * size_t(height) * 3;
    EXPECT_GT(size, 0u);
    EXPECT_EQ(std::count(pixels, pixels + size, stbi_uc(0)), std::ptrdiff_t(size)) << "something was drawn";
    stbi_image_free(pixels);
}

// `--screenshot-frames` writes the frames listed only; with
// `--draw-shots-only 0` only those are drawn, and they show the scene (the
// frame before each is skipped; no loading screen covers it).
TEST_F(DemoGameRun, ScreenshotFramesWriteTheListedFramesOnly) {
    ASSERT_NO_FATAL_FAILURE(WithoutLoadingScreen());
    Child run(demoheadless::DrawnCommand({"--frames", "5", "--screenshot", headless.File("shots"),
                                          "--screenshot-frames", "2,4", "--draw-shots-only", "0"}),
              Headless());
    const Outcome& outcome = run.Wait();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    for (int32_t frame = 1; frame <= 5; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "shots/frame_%04d.png", frame);
        EXPECT_EQ(headless.Exists(name), frame == 2 || frame == 4) << name;
        if (frame != 2 && frame != 4) continue;
        int width = 0, height = 0, channels = 0;
        stbi_uc* pixels = stbi_load(headless.File(name).c_str(), &width, &height, &channels, 3);
        ASSERT_NE(pixels, nullptr) << name;
        const size_t size = size_t(width) * size_t(height) * 3;
        EXPECT_GT(size - size_t(std::count(pixels, pixels + size, stbi_uc(0))), size / 50)
            << name << ": the scene";
        stbi_image_free(pixels);
    }
}

// The empty scene the demo benchmark measures against: it opens with its
// scene agent alone, and `--frame-times` writes one line with the monotonic
// clock's seconds at each of the run's frames, in order.
TEST_F(DemoGameRun, TheEmptySceneOpensAndFrameTimesMarkEachFrame) {
    std::vector<std::string> env = Headless();
    env.push_back("QUORVANE_DEMO_BOOT=demo_empty.lua");
    Child run(demoheadless::Command({"--frames", "5", "--frame-times"}), env);
    const Outcome& outcome = run.Wait();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    ExpectInOrder(outcome, {"demo: opened demo_empty.scene\n", "capture: frame marks ", "cycle 1: exit code 0"});
    EXPECT_EQ(outcome.err.find("script error"), std::string::npos) << outcome.err;
    const size_t line = outcome.out.find("capture: frame marks ");
    ASSERT_NE(line, std::string::npos);
    std::istringstream marks(outcome.out.substr(line + 21, outcome.out.find('\n', line) - line - 21));
    std::vector<double> at;
    for (double t; marks >> t;) at.push_back(t);
    ASSERT_EQ(at.size(), 5u) << outcome.out;
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
    EXPECT_GT(at.back(), at.front());
}

TEST_F(DemoGameRun, TheEngineRefusesACaptureFlagItCannotUse) {
    const struct {
        std::vector<std::string> flags;
        const char* reason;
    } kCases[] = {
        {{"--frames"}, "app: --frames needs a value\n"},
        {{"--frames", "0"}, "app: --frames takes a whole number from 1 to 1000000, not \"0\"\n"},
        {{"--frames", "12x"}, "app: --frames takes a whole number from 1 to 1000000, not \"12x\"\n"},
        {{"--screenshot-frames", "3,,4"},
         "app: --screenshot-frames takes frame numbers from 1 to 1000000 apart by commas, not \"3,,4\"\n"},
        {{"--screenshot-frames", "2,0"},
         "app: --screenshot-frames takes frame numbers from 1 to 1000000 apart by commas, not \"2,0\"\n"},
        {{"--screenshot-frames", "5,"},
         "app: --screenshot-frames takes frame numbers from 1 to 1000000 apart by commas, not \"5,\"\n"},
        {{"--fixed-step"}, "app: --fixed-step needs a value\n"},
        {{"--fixed-step", "0"}, "app: --fixed-step takes seconds above 0 and at most 0.1, not \"0\"\n"},
        {{"--fixed-step", "0.5"}, "app: --fixed-step takes seconds above 0 and at most 0.1, not \"0.5\"\n"},
        {{"--fixed-step", "1/30"}, "app: --fixed-step takes seconds above 0 and at most 0.1, not \"1/30\"\n"},
        {{"--draw-shots-only", "-1"},
         "app: --draw-shots-only takes a whole number from 0 to 1000000, not \"-1\"\n"},
        {{"--slow-frames", "2"}, "app: --slow-frames takes seconds above 0 and at most 1, not \"2\"\n"},
        {{"--screenshot"}, "app: --screenshot needs a value\n"},
        {{"--screenshot", "/proc/no-such-folder"},
         "app: --screenshot cannot make the folder \"/proc/no-such-folder\"\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.reason);
        std::vector<std::string> argv = {QV_RUN_DEMO, QV_GAMEENGINE};
        argv.insert(argv.end(), c.flags.begin(), c.flags.end());
        Child run(argv, Headless());
        const Outcome& outcome = run.Wait(std::chrono::seconds(600));
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out.find("cycle"), std::string::npos) << "no engine cycle ran";
    }
}

TEST_F(DemoGameRun, ABootScriptThatDoesNotLoadEndsTheRunWithItsReason) {
    std::vector<std::string> env = Headless();
    env.push_back("QUORVANE_DEMO_BOOT=no_such_script.lua");
    Child run(demoheadless::Command(), env);
    const Outcome& outcome = run.Wait(std::chrono::seconds(600));
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_NE(outcome.err.find("demo: cannot boot no_such_script.lua: "), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.out.find("cycle 1: exit code 0"), std::string::npos) << outcome.out;
}

// In a window the player clicks a choice or chooses with the keys 1 and 2,
// and Escape quits: synthetic input given over and over until the run
// takes it.
class DemoGameWindow : public DemoGameRun {
protected:
    Outcome RunWithKeys(const std::string& key, int32_t presses) {
        return RunWithInput("key " + key + " down\nwait 2\nkey " + key + " up\n", presses);
    }
    // Left clicks at a pixel of the game window (1024 by 576 on the
    // server's screen).
    Outcome RunWithClicks(int32_t x, int32_t y, int32_t clicks) {
        return RunWithInput("move " + std::to_string(x) + " " + std::to_string(y) +
                                "\nbutton 1 down\nwait 2\nbutton 1 up\n",
                            clicks);
    }
    Outcome RunWithInput(const std::string& each, int32_t times) {
        const char* xvfb = testsupport::FindXvfb();
        if (!xvfb) return {};
        std::string why;
        if (server.Display().empty()) EXPECT_TRUE(server.Start(xvfb, &why, "1280x800x24")) << why;
        std::string script = "# the input, given again and again\n";
        for (int32_t i = 0; i < times; ++i)
            script += "wait 20\n" + each;
        headless.Write("input.txt", script);
        std::vector<std::string> env = Headless();
        env.push_back("DISPLAY=" + server.Display());
        env.push_back("QUORVANE_SYNTHETIC_INPUT=" + headless.File("input.txt"));
        Child run(demoheadless::Command(), env);
        EXPECT_TRUE(run.Started());
        return run.Wait();
    }
    static std::string Press(const std::string& key) {
        return "key " + key + " down\nwait 2\nkey " + key + " up\nwait 5\n";
    }
    // Escape opens the menu, Q quits from it.
    const std::string kMenuQuit = "key Escape down\nwait 2\nkey Escape up\nwait 10\nkey Q down\nwait 2\nkey Q up\n";
    testsupport::Xvfb server;
};

TEST_F(DemoGameWindow, TheKeyTwoTakesTheSecondChoice) {
    if (!testsupport::FindXvfb()) GTEST_SKIP() << "the xvfb package is not installed (no Xvfb binary)";
    const Outcome outcome = RunWithKeys("2", 400);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    ExpectInOrder(outcome, {"demo: choice 2: leave \"Then I will go on.\"\n", "demo: chose 2: leave\n",
                            "demo: exchange leave: 1 lines\n", "demo: dialog demo game ended\n",
                            ", scene demo_game.scene, dialog path leave, lines spoken 1, "});
}

// The story's end in a window: its last picture, its lines in the game
// language, from which 1 goes back to the story's start (a new game: the
// loading screen, then the choices again) and 2 quits. The key 1 given
// over and over until the story has ended and started anew, then the key 2.
TEST_F(DemoGameWindow, TheStoryEndsOnItsPictureWhereOneStartsAgainAndTwoQuits) {
    if (!testsupport::FindXvfb()) GTEST_SKIP() << "the xvfb package is not installed (no Xvfb binary)";
    const struct {
        int32_t language;
        const char* lines[3];
    } kCases[] = {
        {0, {"Night falls on the old harbour. The end.", "1. Back to the start", "2. Quit"}},
        {1, {"La nuit tombe sur le vieux port. Fin.", "1. Revenir au d\xc3\xa9" "but", "2. Quitter"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(demogame::kLanguages[c.language]);
        PreferLanguage(c.language);
        std::string script = "# 1 through the story and back to its start, then 2 to its end and quit\n";
        for (int32_t i = 0; i < 40; ++i)
            script += "wait 20\n" + Press("1");
        for (int32_t i = 0; i < 40; ++i)
            script += "wait 20\n" + Press("2");
        const Outcome outcome = RunWithInput(script, 1);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        ExpectInOrder(outcome, {"demo: chose 1: ask\n", "demo: dialog demo game ended\n",
                                std::string("demo: the end's line 1: ") + c.lines[0] + "\n",
                                std::string("demo: the end's line 2: ") + c.lines[1] + "\n",
                                std::string("demo: the end's line 3: ") + c.lines[2] + "\n", ": the end shows\n",
                                "demo: back to the story's start\n", "demo: frame 1: choices offered\n",
                                ": the end shows\n", "demo: quitting at the end\n", "cycle 1: exit code 0"});
    }
}

// The choices show one line below the other, centred at logical screen
// positions (0.5, 0.8) and (0.5, 0.88): a click on the second line's centre
// takes it; a click beside the lines takes nothing.
TEST_F(DemoGameWindow, AClickOnTheSecondChoiceTakesIt) {
    if (!testsupport::FindXvfb()) GTEST_SKIP() << "the xvfb package is not installed (no Xvfb binary)";
    const Outcome outcome = RunWithClicks(512, int32_t(0.88f * 576), 400);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    ExpectInOrder(outcome, {"demo: choice 2: leave \"Then I will go on.\"\n", "demo: clicked choice 2\n",
                            "demo: chose 2: leave\n", "demo: exchange leave: 1 lines\n",
                            "demo: dialog demo game ended\n",
                            ", scene demo_game.scene, dialog path leave, lines spoken 1, "});
}

TEST_F(DemoGameWindow, AClickBesideTheChoicesTakesNone) {
    if (!testsupport::FindXvfb()) GTEST_SKIP() << "the xvfb package is not installed (no Xvfb binary)";
    std::string script = "wait 200\nmove 40 40\nbutton 1 down\nwait 2\nbutton 1 up\nwait 60\n" + kMenuQuit;
    const Outcome outcome = RunWithInput(script, 1);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    ExpectInOrder(outcome, {"demo: choice 2: leave", "demo: escape: opening the menu\n", "demo: quitting from the menu\n",
                            "cycle 1: exit code 0"});
    EXPECT_EQ(outcome.out.find("demo: clicked"), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.out.find("demo: chose"), std::string::npos) << outcome.out;
}

// Escape opens the menu (the story holds: no choice is taken while it is
// open) and Q quits from it; keys that only act in the menu do nothing
// before it opens, so the input may come again and again.
TEST_F(DemoGameWindow, EscapeOpensTheMenuAndQQuits) {
    if (!testsupport::FindXvfb()) GTEST_SKIP() << "the xvfb package is not installed (no Xvfb binary)";
    const Outcome outcome = RunWithInput(kMenuQuit, 400);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    ExpectInOrder(outcome, {"demo: escape: opening the menu\n", "demo: frame ", ": menu opens\n",
                            "demo: quitting from the menu\n", "demo: summary: ", "cycle 1: exit code 0"});
    EXPECT_EQ(outcome.out.find("demo: chose"), std::string::npos) << outcome.out;
}

// In the menu Down then Up comes back to Save and Return takes it: the game
// is saved into the user folder and the menu closes; opened again, a click
// on the Quit line (the menu's third line, at logical height 0.63 of the
// 1024 by 576 window) quits.
TEST_F(DemoGameWindow, TheMenusArrowsAndReturnSaveAndAClickOnQuitQuits) {
    if (!testsupport::FindXvfb()) GTEST_SKIP() << "the xvfb package is not installed (no Xvfb binary)";
    // Once the game takes input: saves a few times, then the click on Quit
    // until it is taken.
    std::string script = "wait 200\n";
    for (int32_t i = 0; i < 4; ++i)
        script += Press("Escape") + Press("Down") + Press("Up") + Press("Return") + "wait 30\n";
    for (int32_t i = 0; i < 60; ++i)
        script += Press("Escape") + "move 512 " + std::to_string(int32_t(0.63f * 576)) +
                  "\nbutton 1 down\nwait 2\nbutton 1 up\nwait 20\n";
    const Outcome outcome = RunWithInput(script, 1);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    ExpectInOrder(outcome, {"demo: escape: opening the menu\n", "demo: saving at frame ", "demo: saved: demo_menu.bundle\n",
                            ": menu closes\n", "demo: escape: opening the menu\n", "demo: clicked menu quit\n",
                            "demo: quitting from the menu\n", "cycle 1: exit code 0"});
    bool written = false;
    for (const auto& file : std::filesystem::recursive_directory_iterator(headless.Path()))
        written = written || file.path().filename() == "demo_menu.bundle";
    EXPECT_TRUE(written);
}

INSTANTIATE_TEST_SUITE_P(Languages, DemoGameRun, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return std::string(demogame::kLanguages[info.param]);
                         });

}  // namespace
}  // namespace demogamerun_test
