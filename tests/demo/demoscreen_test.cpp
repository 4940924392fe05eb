// The demo game on an X server (an Xvfb display started here; skipped
// without the xvfb package), read back from the window through X: the
// window shows the back buffer of the frame (Hero, the choices and the
// lantern's flame), a resized window gets a back buffer of its size, full
// screen and back keep the window's place, the cursor is drawn at the
// pointer, follows it and goes when hidden, and closing the window ends the
// run as the menu's Quit does. The pointer moves through XTest, as a
// player's would.
//
// The runs play the demo game on a copy of the built demo data with a boot
// script of the test's (booted by the demo's _boot.lua), at the render
// settings the game picks for the adapter, as a player's: at each hold it
// marks the hold in a folder and waits, the engine's main thread stopped,
// until the test lets it go; meanwhile the test looks at the X server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <stb/stb_image.h>

#include "demoheadless.h"
#include "rendershotpng.h"
#include "support/childprocess.h"
#include "support/demodata.h"
#include "support/x11input.h"
#include "support/xvfb.h"

namespace demoscreen_test {
namespace {

using testsupport::Child;
using testsupport::Outcome;

constexpr const char* kTitle = "Quorvane Games";

// Holds and frames for the test's boot script; the demo game runs under it.
constexpr const char* kScriptHead = R"(local holds = os.getenv("QUORVANE_TEST_HOLDS")
function TestHold(name)
    io.open(holds .. "/held_" .. name, "w"):close()
    while true do
        local go = io.open(holds .. "/go_" .. name, "r")
        if go then
            go:close()
            return
        end
    end
end
function TestFrames(n)
    for i = 1, n do
        WaitForNextFrame()
    end
end
DemoPickRenderSettings()
dofile("demo_game.lua")
)";

// The last frame of a --frames run holds before the window closes: the
// window shows that frame, the one its screenshot holds.
constexpr const char* kHoldAtTheEnd = R"(local summary = EngineOnFrameLimitReached
function EngineOnFrameLimitReached()
    TestHold("last")
    summary()
end
)";

struct Image {
    std::vector<uint32_t> pixels;  // 0xRRGGBB
    int width = 0, height = 0;
};

Image ReadPng(const std::string& path) {
    Image image;
    int channels = 0;
    unsigned char* data = stbi_load(path.c_str(), &image.width, &image.height, &channels, 3);
    if (!data) return Image{};
    image.pixels.resize(size_t(image.width) * size_t(image.height));
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = uint32_t(data[3 * i]) << 16 | uint32_t(data[3 * i + 1]) << 8 | data[3 * i + 2];
    stbi_image_free(data);
    return image;
}

// The largest difference of a channel over the two images.
int LargestDifference(const Image& a, const Image& b) {
    int largest = 0;
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
        for (int shift : {0, 8, 16})
            largest = std::max(largest,
                               std::abs(int(a.pixels[i] >> shift & 0xFF) - int(b.pixels[i] >> shift & 0xFF)));
    return largest;
}

struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool Empty() const { return right < left; }
};

// Where the cursor's magenta shows in the window.
Box Magenta(const Image& image) {
    Box box{image.width, image.height, -1, -1};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint32_t p = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
            if ((p >> 16 & 0xFF) > 200 && (p >> 8 & 0xFF) < 60 && (p & 0xFF) > 200) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
        }
    return box;
}

class DemoOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        const char* xvfb = testsupport::FindXvfb();
        if (!xvfb) GTEST_SKIP() << "the xvfb package is not installed (no Xvfb binary)";
        std::string why;
        ASSERT_TRUE(server.Start(xvfb, &why, "1280x800x24")) << why;
        std::filesystem::copy(QV_DEMO_DATA, game, std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(holds);
        std::filesystem::create_directories(shots);
    }

    // Starts the demo game with the test's script after the heads, with the
    // engine's flags. The user's preferences name no loading screen, which
    // would draw over the scene and the cursors while it shows.
    void Start(const std::string& script, const std::vector<std::string>& flags) {
        const char* data = std::getenv("QV_TEST_DATA");
        ASSERT_NE(data, nullptr) << "CTest sets QV_TEST_DATA";
        ASSERT_EQ(demodata::Convert(std::string(data) + "/demo/prefs_without_loading_screen.prop.json",
                                    run.PreferencesFile()),
                  0);
        run.Write("screen_test.lua.txt", std::string(kScriptHead) + script);
        const std::string build = std::string("QUORVANE_LEGACY_CIPHER='") + QV_DEMO_CIPHER + "' '" +
                                  QV_QVSCRIPT_BUILD + "' '" + run.File("screen_test.lua.txt") + "' '" + game +
                                  "/screen_test.lua'";
        ASSERT_EQ(std::system(build.c_str()), 0) << build;
        std::vector<std::string> env =
            testsupport::HeadlessDemoEnvironment(run.Path(), game, "screen_test.lua");
        env.push_back("DISPLAY=" + server.Display());
        env.push_back("QUORVANE_TEST_HOLDS=" + holds);
        std::vector<std::string> argv = {QV_RUN_DEMO, QV_GAMEENGINE};
        argv.insert(argv.end(), flags.begin(), flags.end());
        child = std::make_unique<Child>(argv, env);
        ASSERT_TRUE(child->Started());
    }
    // Waits until the script holds there; false after five minutes (a run
    // beside other demo runs on a loaded machine took over a minute to reach
    // its first hold).
    bool WaitForHold(const std::string& name) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::filesystem::exists(holds + "/held_" + name)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void Release(const std::string& name) { std::ofstream(holds + "/go_" + name).put('\n'); }
    Image Grab() {
        Image image;
        EXPECT_TRUE(x11input::GrabWindow(server.Display().c_str(), kTitle, &image.pixels, &image.width,
                                         &image.height));
        return image;
    }
    x11input::Geometry Window() { return x11input::FindWindow(server.Display().c_str(), kTitle); }
    static std::string Shot(int frame) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%04d.png", frame);
        return name;
    }
    const Outcome& Finish() {
        const Outcome& outcome = child->Wait(std::chrono::seconds(600));
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        return outcome;
    }

    testsupport::Xvfb server;
    demoheadless::HeadlessRun run;
    const std::string game = run.File("game");
    const std::string holds = run.File("holds");
    const std::string shots = run.File("shots");
    std::unique_ptr<Child> child;
};

TEST_F(DemoOnScreen, TheWindowShowsTheBackBufferOfTheFrame) {
    // Only the last frame and the one before it are drawn: the one compared.
    Start(kHoldAtTheEnd,
          {"--frames", "40", "--screenshot", shots, "--screenshot-frames", "40", "--draw-shots-only", "1"});
    ASSERT_TRUE(WaitForHold("last"));
    const Image window = Grab();
    const Image frame = ReadPng(shots + Shot(40));
    Release("last");
    const Outcome& outcome = Finish();
    ASSERT_EQ(frame.width, 1024) << outcome.err;
    ASSERT_EQ(frame.height, 576);
    ASSERT_EQ(window.width, frame.width);
    ASSERT_EQ(window.height, frame.height);
    EXPECT_LE(LargestDifference(window, frame), 2);
    // Not an empty picture: Hero and the choices are on screen.
    EXPECT_GT(std::count_if(frame.pixels.begin(), frame.pixels.end(), [](uint32_t p) { return p != 0; }),
              1024 * 576 / 50);
    // And the lantern's flame left of him: its bright yellow sprites in the
    // window's left third, in the band of the quay below the horizon (the
    // sky's warm glow lies above it, the choices' yellow is paler).
    int32_t flame = 0;
    for (int y = window.height * 6 / 10; y < window.height * 78 / 100; ++y)
        for (int x = 0; x < window.width / 3; ++x) {
            const uint32_t p = window.pixels[size_t(y) * size_t(window.width) + size_t(x)];
            flame += (p >> 16 & 0xFF) > 240 && (p >> 8 & 0xFF) > 190;
        }
    EXPECT_GT(flame, 100) << "the lantern's flame is not in the window";
}

TEST_F(DemoOnScreen, AResizedWindowGetsABackBufferOfItsSize) {
    Start(std::string("ThreadStart(function() TestFrames(20) TestHold(\"resize\") end)\n") + kHoldAtTheEnd,
          {"--frames", "60", "--screenshot", shots, "--screenshot-frames", "60", "--draw-shots-only", "1"});
    ASSERT_TRUE(WaitForHold("resize"));
    ASSERT_TRUE(x11input::ResizeWindow(server.Display().c_str(), kTitle, 640, 360));
    Release("resize");
    ASSERT_TRUE(WaitForHold("last"));
    const Image window = Grab();
    const Image frame = ReadPng(shots + Shot(60));
    Release("last");
    const Outcome& outcome = Finish();
    EXPECT_EQ(frame.width, 640) << outcome.err;
    EXPECT_EQ(frame.height, 360);
    ASSERT_EQ(window.width, 640);
    ASSERT_EQ(window.height, 360);
    EXPECT_LE(LargestDifference(window, frame), 2);
    EXPECT_NE(outcome.err.find("render: display rebuilt at 640x360"), std::string::npos) << outcome.err;
}

// Only the window's place and size are read: nothing needs drawing.
TEST_F(DemoOnScreen, FullScreenAndBackKeepTheWindowsPlace) {
    Start(R"(ThreadStart(function()
    TestFrames(20)
    TestHold("windowed")
    FullScreen(true)
    TestFrames(20)
    TestHold("full")
    FullScreen(false)
    TestFrames(20)
    TestHold("back")
    EngineQuit()
end)
)",
          {"--null-device"});
    ASSERT_TRUE(WaitForHold("windowed"));
    const x11input::Geometry windowed = Window();
    Release("windowed");
    ASSERT_TRUE(WaitForHold("full"));
    const x11input::Geometry full = Window();
    const Image fullFrame = Grab();
    Release("full");
    ASSERT_TRUE(WaitForHold("back"));
    const x11input::Geometry back = Window();
    Release("back");
    Finish();
    ASSERT_TRUE(windowed.found && windowed.viewable);
    // The borderless window covers the display, its back buffer with it.
    EXPECT_EQ(full.x, 0);
    EXPECT_EQ(full.y, 0);
    EXPECT_EQ(full.width, 1280);
    EXPECT_EQ(full.height, 800);
    EXPECT_EQ(fullFrame.width, 1280);
    // Back where it was, at the size it had.
    EXPECT_EQ(back.x, windowed.x);
    EXPECT_EQ(back.y, windowed.y);
    EXPECT_EQ(back.width, windowed.width);
    EXPECT_EQ(back.height, windowed.height);
}

// The cursor starts shown; a magenta square as its texture.
TEST_F(DemoOnScreen, TheCursorIsDrawnAtThePointerFollowsItAndGoesWhenHidden) {
    std::vector<uint8_t> magenta(16 * 16 * 4);
    for (size_t i = 0; i < magenta.size(); i += 4) {
        magenta[i] = magenta[i + 2] = magenta[i + 3] = 255;
        magenta[i + 1] = 0;
    }
    ASSERT_TRUE(rendershot::WritePng(run.File("cursor.png"), magenta, 16, 16));
    const std::string convert = std::string("'") + QV_D3DTX_BUILD + "' '" + run.File("cursor.png") + "' '" +
                                game + "/test_cursor.d3dtx'";
    ASSERT_EQ(std::system(convert.c_str()), 0) << convert;
    Start(R"(CursorSetTexture("test_cursor.d3dtx")
ThreadStart(function()
    TestFrames(20)
    TestHold("first")
    TestFrames(10)
    TestHold("second")
    TestFrames(10)
    TestHold("hide")
    CursorHide(true)
    TestFrames(10)
    TestHold("hidden")
    EngineQuit()
end)
)",
          {});
    const char* display = server.Display().c_str();
    ASSERT_TRUE(WaitForHold("first"));
    const x11input::Geometry at = Window();
    ASSERT_TRUE(x11input::MovePointer(display, at.x + 200, at.y + 150));
    Release("first");
    ASSERT_TRUE(WaitForHold("second"));
    const Box first = Magenta(Grab());
    ASSERT_TRUE(x11input::MovePointer(display, at.x + 700, at.y + 420));
    Release("second");
    ASSERT_TRUE(WaitForHold("hide"));
    const Box second = Magenta(Grab());
    Release("hide");
    ASSERT_TRUE(WaitForHold("hidden"));
    const Box hidden = Magenta(Grab());
    Release("hidden");
    Finish();
    for (const auto& [box, x, y] : {std::tuple{first, 200, 150}, std::tuple{second, 700, 420}}) {
        ASSERT_FALSE(box.Empty()) << "no cursor near " << x << ", " << y;
        EXPECT_NEAR(box.left, x, 2);
        EXPECT_NEAR(box.top, y, 2);
        EXPECT_GE(box.right - box.left + 1, 16) << "the cursor's size";
    }
    EXPECT_TRUE(hidden.Empty()) << "a hidden cursor is not drawn";
}

// The player closes the window in the middle of the story: the close posts
// the quit message and the engine shuts down as after the menu's Quit. The
// game's shutdown function writes the summary and ends the session's log
// (kept in memory: nothing to write, and no line says otherwise); the
// process exits with 0.
TEST_F(DemoOnScreen, ClosingTheWindowEndsTheRunAsTheMenusQuitDoes) {
    Start("ThreadStart(function() TestFrames(10) TestHold(\"close\") end)\n", {});
    ASSERT_TRUE(WaitForHold("close"));
    ASSERT_TRUE(x11input::CloseWindow(server.Display().c_str(), kTitle));
    Release("close");
    const Outcome& outcome = Finish();
    EXPECT_NE(outcome.out.find("demo: summary: frames "), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.out.find("demo: summary:"), outcome.out.rfind("demo: summary:")) << "written once";
    EXPECT_EQ(outcome.err.find("could not be written"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.out.find("exit code 0"), std::string::npos) << outcome.out;
}

}  // namespace
}  // namespace demoscreen_test
