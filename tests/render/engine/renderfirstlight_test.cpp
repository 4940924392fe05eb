// First light, end to end on the headless GL device: the render area comes
// up as a tool brings it up, the first-light frame (a clear, a full-screen
// triangle of SceneSimple_Texture over a 4 x 4 texture, a dynamic-draw-data
// quad in a second view) is recorded on the main thread, executed on the
// render thread and presented; the back buffer read back holds the expected
// pixels, and render-shot writes the same image as PNG.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/render/engine/renderengine.h"
#include "gameengine/render/engine/renderfirstlight.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "render/rendertest.h"
#include "support/glsession.h"
#include "support/xvfb.h"

namespace renderfirstlight_test {

constexpr int32_t kWidth = 64, kHeight = 48;

std::string ShaderFolder() { return std::filesystem::path(QV_ENGINE_SHADER_PACKAGE).parent_path().string(); }

using rendertest::ReadPng;

std::string TempPng(const char* name) {
    return std::filesystem::temp_directory_path().string() + "/" + name + "-" + std::to_string(::getpid()) +
           ".png";
}

// The first pixel that differs, as text; empty when the images are equal.
std::string FirstDifference(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected,
                            int32_t width) {
    if (actual.size() != expected.size())
        return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size());
    for (size_t i = 0; i < actual.size(); i += 4)
        for (size_t c = 0; c < 4; ++c)
            if (actual[i + c] != expected[i + c]) {
                const size_t pixel = i / 4;
                char text[128];
                std::snprintf(
                    text, sizeof text, "pixel (%zu, %zu): (%d, %d, %d, %d), expected (%d, %d, %d, %d)",
                    pixel % size_t(width), pixel / size_t(width), actual[i], actual[i + 1], actual[i + 2],
                    actual[i + 3], expected[i], expected[i + 1], expected[i + 2], expected[i + 3]);
                return text;
            }
    return "";
}

struct ToolRun {
    int mExitCode = -1;
    std::string mOutput;  // standard output and error
};

// `environment`: assignments put before the command.
ToolRun RunTool(const std::string& arguments, const std::string& environment = "") {
    const std::string log = std::filesystem::temp_directory_path().string() + "/render-shot-" +
                            std::to_string(::getpid()) + ".log";
    // The tool's own paths run in this process too, under the leak checker; in
    // the tool's process the GL driver unloads at exit and SDL's audio keeps
    // its device lists, which the checker can only report as leaks.
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 " + environment + " " + QV_RENDER_SHOT + " " +
                                arguments + " > " + log + " 2>&1";
    ToolRun run;
    const int status = std::system(command.c_str());
    run.mExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (std::FILE* f = std::fopen(log.c_str(), "rb")) {
        char chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
            run.mOutput.append(chunk, n);
        std::fclose(f);
    }
    std::remove(log.c_str());
    return run;
}

class FirstLight : public ::testing::Test {
protected:
    void SetUp() override {
        Memory::InitializeAllocators();
        ASSERT_TRUE(mScheduler.ok);
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        ResourceGetRootLocation()->Activate();
        mpShaders = rendertest::MountShaderFolder(QV_ENGINE_SHADER_PACKAGE);
        ASSERT_TRUE(mpShaders);
        RenderEngine::Install();
        mpRenderer = GetEngineServices().mpRenderer;
        ASSERT_TRUE(RenderEngine::StartStandalone(nullptr));
        glsession::PinLoadedModules();
    }
    void TearDown() override {
        RenderEngine::SetFrameRecorder(nullptr, nullptr);
        if (RenderFirstLight::IsPrepared()) {
            mpRenderer->AcquireDevice();
            RenderFirstLight::Release();
        }
        RenderEngine::StopStandalone();
        mpShaders = nullptr;
        ResourcePatchSet::DestroyAll();
        ResourceShutdownLocations();
    }

    rendertest::DisplayPrefs mPrefs{true, float(kWidth), float(kHeight)};
    jobtest::ScopedScheduler mScheduler{2, 2};
    rendertest::RenderLogCapture mLog;
    Ptr<ResourceConcreteLocation> mpShaders;
    EngineRenderer* mpRenderer = nullptr;
};

TEST_F(FirstLight, TheFramePresentsTheExpectedPixelsAndRenderShotWritesThem) {
    mpRenderer->AcquireDevice();
    ASSERT_TRUE(RenderFirstLight::Prepare()) << "the engine package's SceneSimple programs";
    RenderThread::ReleaseDevice();
    RenderEngine::SetFrameRecorder(&RenderFirstLight::Record, nullptr);
    const uint32_t before = RenderThread::GetFrameCounter();
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(mpRenderer->RenderSceneFrame());

    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(RenderEngine::ReadBackBuffer(&pixels, &width, &height));
    EXPECT_EQ(RenderThread::GetFrameCounter(), before + 2);
    EXPECT_EQ(GameEngine::GetLastFrameDrawCount(), 2u) << "the triangle and the quad";
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    std::vector<uint8_t> expected;
    RenderFirstLight::GetExpectedPixels(kWidth, kHeight, &expected);
    EXPECT_EQ(FirstDifference(pixels, expected, kWidth), "");
    EXPECT_EQ(mLog.Count("gpu:"), 0);

    // The tool, in a process of its own, draws the same frame into a PNG.
    const std::string png = TempPng("first-light");
    const ToolRun run = RunTool("--frames 2 --size 64x48 --shaders " + ShaderFolder() + " " + png);
    ASSERT_EQ(run.mExitCode, 0) << run.mOutput;
    EXPECT_NE(run.mOutput.find("wrote " + png + " (64x48, frame 2 of 2)"), std::string::npos) << run.mOutput;
    int w = 0, h = 0;
    const std::vector<uint8_t> written = ReadPng(png, &w, &h);
    std::remove(png.c_str());
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
    EXPECT_EQ(FirstDifference(written, pixels, kWidth), "") << "the PNG is the read-back image";
}

TEST_F(FirstLight, WithoutItsProgramsTheFrameIsTheClearAlone) {
    // Nothing prepared: the recorder draws the clear only, and says so once
    // (since the last release, which this run starts from).
    ASSERT_FALSE(RenderFirstLight::IsPrepared());
    RenderFirstLight::Release();
    RenderEngine::SetFrameRecorder(&RenderFirstLight::Record, nullptr);
    ASSERT_TRUE(mpRenderer->RenderSceneFrame());
    ASSERT_TRUE(mpRenderer->RenderSceneFrame());
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(RenderEngine::ReadBackBuffer(&pixels, &width, &height));
    std::vector<uint8_t> expected(pixels.size());
    for (size_t i = 0; i < expected.size(); i += 4) {
        expected[i + 2] = 255;
        expected[i + 3] = 255;
    }
    EXPECT_EQ(FirstDifference(pixels, expected, width), "");
    EXPECT_EQ(mLog.Count("first light: not prepared"), 1);
}

TEST(RenderShot, OnAWindowOfAnXvfbDisplay) {
    const char* xvfb = testsupport::FindXvfb();
    if (!xvfb) GTEST_SKIP() << "the xvfb package is not installed (no Xvfb binary)";
    testsupport::Xvfb server;
    std::string why;
    ASSERT_TRUE(server.Start(xvfb, &why)) << why;
    const std::string png = TempPng("first-light-window");
    const ToolRun run = RunTool("--window --size 48x32 --shaders " + ShaderFolder() + " " + png,
                                "DISPLAY=" + server.Display() + " SDL_VIDEODRIVER=x11");
    ASSERT_EQ(run.mExitCode, 0) << run.mOutput;
    int w = 0, h = 0;
    const std::vector<uint8_t> written = ReadPng(png, &w, &h);
    std::remove(png.c_str());
    ASSERT_EQ(w, 48);
    ASSERT_EQ(h, 32);
    std::vector<uint8_t> expected;
    RenderFirstLight::GetExpectedPixels(w, h, &expected);
    EXPECT_EQ(FirstDifference(written, expected, w), "");
}

// The environment of a headless demo run with user folders of its own under
// `root`, whose preferences name no loading screen (its fades follow the
// render thread's clock). render-shot names no executable: its save folder
// is "Quorvane Games/" itself.
std::string DemoRunEnvironment(const std::filesystem::path& root) {
    std::string environment = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u QUORVANE_STOREFRONT";
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const std::filesystem::path folder = root / name;
        std::filesystem::create_directories(folder);
        environment += std::string(" ") + name + "=" + folder.string();
    }
    const char* data = std::getenv("QV_TEST_DATA");
    EXPECT_NE(data, nullptr) << "CTest sets QV_TEST_DATA";
    const std::filesystem::path saves = root / "XDG_DATA_HOME" / "Quorvane Games";
    std::filesystem::create_directories(saves);
    const std::string convert = std::string("'") + QV_QVMETA_CONVERT + "' '" + (data ? data : "") +
                                "/demo/prefs_without_loading_screen.prop.json' '" +
                                (saves / "prefs.prop").string() + "'";
    EXPECT_EQ(std::system(convert.c_str()), 0) << convert;
    return environment + " QUORVANE_LEGACY_CIPHER=" + QV_DEMO_CIPHER +
           " QUORVANE_PROBE_HOST=localhost SDL_AUDIODRIVER=dummy";
}

// Pixels whose channel `channel` (0 red, 1 green, 2 blue) leads the other
// two by at least `lead`: the hero's texture colours as the harbour's
// lights tint them (its blue coat, the swapped skin's green); the harbour's
// quay and wall are brown, its sky black.
// From the pixel `from` on (row by row): below the horizon, `from` is the
// first pixel of the picture's row at 62% of its height, under the sky and
// the sea, whose blue leads too.
int32_t CountLeading(const std::vector<uint8_t>& rgba, int channel, int lead, size_t from = 0) {
    int32_t count = 0;
    for (size_t i = from * 4; i + 3 < rgba.size(); i += 4) {
        const int c = rgba[i + size_t(channel)];
        const int a = rgba[i + size_t((channel + 1) % 3)], b = rgba[i + size_t((channel + 2) % 3)];
        count += c >= a + lead && c >= b + lead;
    }
    return count;
}

// The demo booted whole, headless, with user folders of its own whose
// preferences name no loading screen: the shot of its third scene frame,
// then of its last one when it ends sooner than the frames asked for. Each
// shows the hero, its coat in the texture's blue, on the harbour's quay
// below the dusk sky, deep blue at the top of the picture.
TEST(RenderShot, TheDemosSceneFrames) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("render-shot-game-" + std::to_string(::getpid()));
    const std::string environment = DemoRunEnvironment(root);
    ASSERT_FALSE(HasFailure());
    const std::string png = (root / "shot.png").string();
    // No display and no driver named: the game plays headless to its
    // dialog's end, long before the second count.
    const struct {
        int32_t mFrames;
        bool mbEndsSooner;
    } cases[] = {{3, false}, {100000, true}};
    for (const auto& c : cases) {
        const std::string frames = std::to_string(c.mFrames);
        const ToolRun run =
            RunTool(std::string("--game ") + QV_DEMO_DATA + " --frames " + frames + " " + png, environment);
        EXPECT_EQ(run.mExitCode, 0) << run.mOutput;
        EXPECT_EQ(run.mOutput.find("demo: dialog demo game ended") != std::string::npos, c.mbEndsSooner)
            << run.mOutput;
        const std::string ofCount = " of " + frames + ")";
        const size_t wrote = run.mOutput.find(ofCount);
        ASSERT_NE(wrote, std::string::npos) << run.mOutput;
        const size_t frameAt = run.mOutput.rfind(", frame ", wrote);
        ASSERT_NE(frameAt, std::string::npos) << run.mOutput;
        const int32_t shot = std::atoi(run.mOutput.c_str() + frameAt + 8);
        EXPECT_GT(shot, 0) << run.mOutput;
        if (c.mbEndsSooner)
            EXPECT_LT(shot, c.mFrames) << "the shot of the game's last frame\n" << run.mOutput;
        else
            EXPECT_EQ(shot, c.mFrames) << run.mOutput;
        int w = 0, h = 0;
        const std::vector<uint8_t> written = ReadPng(png, &w, &h);
        ASSERT_FALSE(written.empty()) << run.mOutput;
        EXPECT_GT(w, 0);
        EXPECT_GT(h, 0);
        int32_t opaque = 0, sky = 0, black = 0;
        for (size_t i = 0; i + 3 < written.size(); i += 4) {
            const uint8_t* p = &written[i];
            opaque += p[3] == 255;
            black += p[0] == 0 && p[1] == 0 && p[2] == 0;
            // The top tenth of the picture: the sky's blue leads.
            if (int32_t(i / 4) < w * h / 10) sky += p[2] >= p[0] + 10 && p[2] >= p[1] + 10;
        }
        EXPECT_EQ(opaque, w * h);
        EXPECT_GT(sky, w * h / 11) << "the dusk sky over the sea";
        EXPECT_LT(black, w * h / 20) << "no void around the harbour";
        EXPECT_GT(CountLeading(written, 2, 10, size_t(w) * size_t(h * 62 / 100)), 1000) << "the hero's coat";
        std::filesystem::remove(png);
    }
    std::filesystem::remove_all(root);
}

// hero.d3dmesh: four boxes (coat, head, two boots) of six faces of four
// corners each, as d3dmesh-build stores hero.obj. town_cobblestone.prop: the passes of its
// three compiled entries in demo/materials/demo.materials.json, in order.
constexpr int32_t kHeroMeshVertices = 96;
constexpr char kCobblestoneCrcs[] =
    "5a1d000000000100 5a1d000000000106 5a1d000000000101 5a1d000000000102 5a1d000000000108 "
    "5a1d000000000201 5a1d000000000200 5a1d000000000206 5a1d000000000202 5a1d000000000208 "
    "5a1d000000000301 5a1d000000000300 5a1d000000000306 5a1d000000000308";

// The demo's shader check booted (demo_shader.lua): it opens the demo game's
// scene and swaps the hero's "hero_skin" texture for the one-colour
// "hero_skin_green" with ShaderSwapTexture. The shot's hero pixels take the
// new colour; the script's mesh and material facts are those of the files.
TEST(RenderShot, TheSwappedTextureColoursTheHero) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("render-shot-swap-" + std::to_string(::getpid()));
    const std::string environment = DemoRunEnvironment(root) + " QUORVANE_DEMO_BOOT=demo_shader.lua";
    ASSERT_FALSE(HasFailure());
    const std::string png = (root / "shot.png").string();
    const ToolRun run = RunTool(std::string("--game ") + QV_DEMO_DATA + " --frames 4 " + png, environment);
    EXPECT_EQ(run.mExitCode, 0) << run.mOutput;
    EXPECT_NE(run.mOutput.find("demo: swapped hero_skin for hero_skin_green"), std::string::npos) << run.mOutput;
    // hero.obj's vertices as d3dmesh-build stores them, and the passes of
    // town_cobblestone.prop's three compiled entries (materials/demo.materials.json).
    EXPECT_NE(run.mOutput.find("demo: hero.d3dmesh vertices " + std::to_string(kHeroMeshVertices) + "\n"),
              std::string::npos)
        << run.mOutput;
    EXPECT_NE(run.mOutput.find(std::string("demo: town_cobblestone.prop crcs ") + kCobblestoneCrcs + "\n"),
              std::string::npos)
        << run.mOutput;
    int w = 0, h = 0;
    const std::vector<uint8_t> written = ReadPng(png, &w, &h);
    ASSERT_FALSE(written.empty()) << run.mOutput;
    EXPECT_GT(CountLeading(written, 1, 30), 1000) << "the hero in the swapped texture's green";
    // The quay below the sea: the sky's and the sea's blue lie above it.
    EXPECT_EQ(CountLeading(written, 2, 10, size_t(w) * size_t(h * 62 / 100)), 0)
        << "no pixel of the old skin's coat is left";
    std::filesystem::remove_all(root);
}

TEST(RenderShot, BadArgumentsAndAMissingPackageFail) {
    const std::string png = TempPng("render-shot-none");
    const struct {
        std::string mArguments;
        int mExitCode;
        const char* mText;
    } cases[] = {
        {"", 2, "usage: render-shot"},
        {"--frames 0 " + png, 2, "usage: render-shot"},
        {"--size 64 " + png, 2, "usage: render-shot"},
        {"--game . --window " + png, 2, "usage: render-shot"},
        {"--size 32x16 --shaders /nonexistent-shader-folder " + png, 1, "programs or texture are missing"},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunTool(c.mArguments);
        EXPECT_EQ(run.mExitCode, c.mExitCode) << c.mArguments << "\n" << run.mOutput;
        EXPECT_NE(run.mOutput.find(c.mText), std::string::npos) << c.mArguments << "\n" << run.mOutput;
        EXPECT_FALSE(std::filesystem::exists(png)) << c.mArguments;
    }
}

}  // namespace renderfirstlight_test
