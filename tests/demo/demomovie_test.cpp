// The demo's cut-scene. Its module file demo/scenes/module_hls.prop.json is
// what the movie module's writer makes (QV_WRITE_DEMO_DATA=1 rewrites it).
// qvmovie-build refuses bad arguments. The headless demo, with SDL's disk
// audio driver as its audio output, plays the movie after the first choice
// and before the answer: with a fixed frame step, frames captured during it
// differ from the scene before it and from one another; in real time, the
// movie's tone (523.25 Hz, which no other sound of the demo has) is heard
// in what the output wrote.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "demoheadless.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/rendermodules/moviemodule.h"
#include "scene/scenetest.h"
#include "support/childprocess.h"
#include "support/demodata.h"

namespace demomovie_test {
namespace {

using testsupport::Child;
using testsupport::Outcome;

constexpr int32_t kFrames = 200;  // the cut-scene and the answer's first lines
constexpr int32_t kShotStep = 5;  // a screenshot every this many frames
// The real-time run's frames: each is held a tenth of a second (as the
// harbour's headless frames took on the GL device), the game's clock at
// most that a frame, so the movie (its first frames after the choice, then
// three seconds: over by frame 40 or so, the answer's first line next) is
// over well before; the frames after it only hold the run.
constexpr int32_t kSoundFrames = 80;
constexpr const char* kSlowFrame = "0.1";
constexpr double kToneHz = 523.25;
constexpr double kOutputRate = 48000.0;  // the sound system's mixing rate

struct Image {
    int mWidth = 0, mHeight = 0;
    std::vector<uint8_t> mRgb;
};

Image ReadImage(const std::string& path) {
    Image image;
    int channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &image.mWidth, &image.mHeight, &channels, 3);
    if (!pixels) return Image();
    image.mRgb.assign(pixels, pixels + size_t(image.mWidth) * size_t(image.mHeight) * 3);
    stbi_image_free(pixels);
    return image;
}

std::string FrameName(int32_t frame) {
    char name[32];
    std::snprintf(name, sizeof name, "shots/frame_%04d.png", frame);
    return name;
}

// The share of pixels of two images of one size that differ by more than a
// few levels in some channel; -1 when they cannot be compared.
double ChangedShare(const Image& a, const Image& b) {
    if (a.mRgb.empty() || a.mRgb.size() != b.mRgb.size()) return -1.0;
    size_t changed = 0;
    for (size_t i = 0; i < a.mRgb.size(); i += 3)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(int(a.mRgb[i + c]) - int(b.mRgb[i + c])) > 8) {
                ++changed;
                break;
            }
    return double(changed) / double(a.mRgb.size() / 3);
}

// The frame a "demo: frame N: EVENT" line names, or -1.
int32_t FrameOf(const std::string& out, const std::string& event) {
    std::smatch match;
    if (!std::regex_search(out, match, std::regex("demo: frame ([0-9]+): " + event))) return -1;
    return std::atoi(match[1].str().c_str());
}

// The tone's share of a window's power (Goertzel over the left channel).
double ToneShare(const std::vector<float>& stereo, size_t first, size_t count) {
    const double w = 2.0 * M_PI * kToneHz / kOutputRate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0, energy = 0.0;
    for (size_t i = first; i < first + count; ++i) {
        const double x = stereo[2 * i];
        const double s = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
        energy += x * x;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return energy > 1e-9 ? 2.0 * power / (double(count) * energy) : 0.0;
}

}  // namespace
}  // namespace demomovie_test

namespace dmv = demomovie_test;

class DemoMovie : public SceneTest {};

#ifdef QV_QVMETA_CONVERT
TEST_F(DemoMovie, TheMovieModuleSourceIsWhatTheEngineWritesAndConvertsBothWays) {
    MovieModule::WriteDefaultPropFile(location.get());
    Handle<PropertySet> module = scripttest::NamedSet(MovieModule::kModuleFile);
    ASSERT_NE(module.GetObject(), nullptr);
    MetaClassDescription* type = GetMetaClassDescription<PropertySet>();
    demodata::ExpectSourceOf(MovieModule::kModuleFile, module.GetObject(), type,
                             std::string(folder.Folder().c_str()) + MovieModule::kModuleFile,
                             scenetest::FileOfObject(module.GetObject(), type, false));
}
#endif

TEST(DemoMovieBuild, BadArgumentsAreRefusedAndNothingIsLeft) {
    demoheadless::HeadlessRun folder;
    const std::string out = folder.File("movie.ts");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {},
             {"--frames", "0", out},
             {"--frames", "many", out},
             {"--size", "321x180", out},
             {"--size", "8x8", out},
             {"--size", "320", out},
             {"--tone", "5", out},
             {"--colour", out},
             {out, out}}) {
        std::vector<std::string> argv = {QV_QVMOVIE_BUILD};
        argv.insert(argv.end(), args.begin(), args.end());
        Child tool(argv, {});
        const Outcome& outcome = tool.Wait();
        EXPECT_EQ(outcome.exitCode, 2) << ::testing::PrintToString(args);
        EXPECT_NE(outcome.err.find("usage: qvmovie-build"), std::string::npos);
    }
    EXPECT_FALSE(std::ifstream(out).good());
    Child missing({QV_QVMOVIE_BUILD, folder.File("no/such/folder/movie.ts")}, {});
    EXPECT_EQ(missing.Wait().exitCode, 1);
}

#ifdef QV_QVMETA_CONVERT
namespace demomovie_test {

// A headless run of the demo without its loading screen (its fades follow
// the render thread's clock), with SDL's disk audio driver writing the
// audio output into the run's folder.
struct MovieRun {
    demoheadless::HeadlessRun mFolder;
    std::string mAudio;
    Outcome mOutcome;

    void Run(std::vector<std::string> command) {
        ASSERT_EQ(demodata::Convert(std::string(std::getenv("QV_TEST_DATA") ? std::getenv("QV_TEST_DATA")
                                                                           : "tests/data") +
                                        "/demo/prefs_without_loading_screen.prop.json",
                                    mFolder.PreferencesFile()),
                  0);
        std::vector<std::string> env = mFolder.Environment();
        mAudio = mFolder.File("output.raw");
        env.push_back("SDL_AUDIODRIVER=disk");
        env.push_back("SDL_DISKAUDIOFILE=" + mAudio);
        env.push_back("QUORVANE_DEMO_STAY=1");
        Child game(command, env);
        mOutcome = game.Wait(std::chrono::seconds(600));
        ASSERT_EQ(mOutcome.exitCode, 0) << mOutcome.out << mOutcome.err;
        // The movie comes between the choice and the answer's first line:
        // the story waits for it.
        demoheadless::ExpectInOrder(mOutcome, {"demo: chose 1: ask\n", ": movie begins\n", ": movie ends: ",
                                               ": line 1 begins\n"});
        EXPECT_EQ(mOutcome.out.find("movie ends: error"), std::string::npos) << mOutcome.out;
        EXPECT_EQ(mOutcome.out.find("movie ends: none"), std::string::npos) << mOutcome.out;
    }
};

}  // namespace demomovie_test

// Under the fixed step the movie presents on the game's clock: the frames
// captured during it show its pictures, whatever the machine's speed, and
// differ from the scene before it and from one another.
TEST(DemoGameMovie, TheCutScenesFramesReachTheScreen) {
    dmv::MovieRun run;
    std::string frames;
    for (int32_t frame = dmv::kShotStep; frame <= dmv::kFrames; frame += dmv::kShotStep)
        frames += (frames.empty() ? "" : ",") + std::to_string(frame);
    // Only the frames taken are drawn.
    ASSERT_NO_FATAL_FAILURE(run.Run(demoheadless::DrawnCommand(
        {"--frames", std::to_string(dmv::kFrames), "--screenshot", run.mFolder.File("shots"),
         "--screenshot-frames", frames, "--draw-shots-only", "0"})));
    const Outcome& outcome = run.mOutcome;
    const int32_t begins = dmv::FrameOf(outcome.out, "movie begins");
    const int32_t ends = dmv::FrameOf(outcome.out, "movie ends");
    ASSERT_GT(begins, dmv::kShotStep * 2) << outcome.out;
    ASSERT_GT(ends, begins + 6 * dmv::kShotStep) << outcome.out;

    // The scene just before the movie, and frames inside it (the player's
    // first picture may take a moment: the first shots are not required).
    const int32_t before = (begins / dmv::kShotStep - 1) * dmv::kShotStep;
    const dmv::Image scene = dmv::ReadImage(run.mFolder.File(dmv::FrameName(before)));
    ASSERT_FALSE(scene.mRgb.empty()) << "frame " << before;
    std::vector<dmv::Image> movie;
    std::vector<int32_t> shown;
    for (int32_t frame = (begins / dmv::kShotStep + 1) * dmv::kShotStep; frame < ends - 1;
         frame += dmv::kShotStep) {
        dmv::Image image = dmv::ReadImage(run.mFolder.File(dmv::FrameName(frame)));
        ASSERT_FALSE(image.mRgb.empty()) << "frame " << frame;
        const double share = dmv::ChangedShare(scene, image);
        if (share > 0.5) {
            movie.push_back(std::move(image));
            shown.push_back(frame);
        }
    }
    ASSERT_GE(movie.size(), 2u) << "the movie's pictures covered the screen in too few frames between "
                                << begins << " and " << ends;
    EXPECT_GT(dmv::ChangedShare(movie.front(), movie.back()), 0.05)
        << "frames " << shown.front() << " and " << shown.back() << " show the same picture";
    // After the movie the scene is back.
    const int32_t after = (ends / dmv::kShotStep + 2) * dmv::kShotStep;
    if (after <= dmv::kFrames) {
        const dmv::Image back = dmv::ReadImage(run.mFolder.File(dmv::FrameName(after)));
        EXPECT_LT(dmv::ChangedShare(scene, back), 0.5) << "frame " << after;
    }
}

// Without a fixed step the movie and the mixer keep real time while the
// game draws its frames, a few a second on a loaded machine (here each
// frame is held a tenth of a second, on the null device): the movie's
// sound must not wait for its pictures to be taken (it did, and only its
// first fifth of a second was heard). The game's clock runs no faster than
// real time, so the story's three seconds of movie hold it to its end.
TEST(DemoGameMovie, TheCutScenesToneReachesTheAudioOutputWhole) {
    dmv::MovieRun run;
    ASSERT_NO_FATAL_FAILURE(run.Run({QV_RUN_DEMO, QV_GAMEENGINE, "--null-device", "--slow-frames",
                                     dmv::kSlowFrame, "--frames", std::to_string(dmv::kSoundFrames)}));
    // The output's samples: 32-bit floats, two channels. The tone carries
    // most of a tenth of a second's power, at a level one hears, for most
    // of its three seconds (two thirds are asked for: a track starved by
    // slow pictures gave two or three).
    std::ifstream in(run.mAudio, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    const size_t window = size_t(dmv::kOutputRate / 10);
    ASSERT_GT(samples.size() / 2, window * 10) << "the audio output wrote " << bytes.size() << " bytes";
    size_t toneWindows = 0;
    double peak = 0.0;
    for (size_t first = 0; first + window <= samples.size() / 2; first += window) {
        double level = 0.0;
        for (size_t i = first; i < first + window; ++i)
            level = std::max(level, double(std::fabs(samples[2 * i])));
        const double share = dmv::ToneShare(samples, first, window);
        peak = std::max(peak, share);
        if (share > 0.6 && level > 0.05) ++toneWindows;
    }
    EXPECT_GE(toneWindows, 20u) << "the movie's tone was not heard whole: in " << toneWindows
                                << " windows; its best share of a window " << peak;
}
#endif
