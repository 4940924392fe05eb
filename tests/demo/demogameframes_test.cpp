// The demo game on screen: a headless run writes each frame's back buffer,
// read back from the GL device, as a PNG image, and its first three match
// the references of tests/data/demo/frames within a few units a channel
// (`make demo-references` writes the references; no test does). The
// first frame is black: it renders before the scene is there (the boot
// script runs in that frame's script step, and the scene open it asks for
// is carried out by the next frame's scene requests, before that frame's
// render); the second is the scene's first frame, the hero on screen, the third shows
// him and, below him, the story's two choices (the torch's column left of him, whose sprites rise
// with the run's clock, is not compared). Those runs name no loading screen in the user's
// preferences: its fades follow the render thread's clock, which no two runs
// share. A longer run with the demo's loading screen shows the screen gone
// to black, the loading screen coming up, and after its end the scene.
// Five shots along the story (the scene, its flame, the menu, the scene
// after a load, the cut-scene) match the references of
// tests/data/demo/shots, which the same test writes under `make
// demo-references` (QV_WRITE_DEMO_REFERENCES=1) and at no other time.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demogame.h"
#include "demoheadless.h"
#include "scene/scenetest.h"
#include "support/demodata.h"
#include "support/edgeroughness.h"

namespace demogameframes_test {

using testsupport::Child;
using testsupport::Outcome;

// The most a channel may differ from the reference: the rasterizer is
// deterministic, so only rounding is allowed for.
constexpr int kTolerance = 3;

// The torch's column in the 1024 x 768 frames, left of the hero: how many
// sprites it has risen by a frame follows the run's clock, which no two
// runs share, so the comparison leaves it out.
struct Rect {
    int32_t left, top, right, bottom;  // right and bottom excluded
    bool Holds(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
};
constexpr Rect kTorchColumn{0, 0, 300, 620};

std::string DataRoot() {
    const char* root = std::getenv("QV_TEST_DATA");
    return root ? root : "tests/data";
}

std::string ReferencePath(int32_t frame) {
    const char* root = std::getenv("QV_TEST_DATA");
    char name[32];
    std::snprintf(name, sizeof name, "frame_%04d.png", frame);
    return std::string(root ? root : "tests/data") + "/demo/frames/" + name;
}

struct Image {
    int mWidth = 0, mHeight = 0;
    std::vector<uint8_t> mRgb;  // the images carry no alpha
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

// Empty when every channel is within the tolerance, else the pixels that
// are not and the first of them; pixels inside `skipped` are not compared.
std::string Differences(const Image& shot, const Image& reference, const Rect& skipped) {
    int32_t count = 0;
    std::string first;
    for (size_t i = 0; i < shot.mRgb.size(); i += 3) {
        const size_t at = i / 3;
        if (skipped.Holds(int32_t(at % size_t(shot.mWidth)), int32_t(at / size_t(shot.mWidth)))) continue;
        bool differs = false;
        for (size_t c = 0; c < 3; ++c)
            differs |= std::abs(int(shot.mRgb[i + c]) - int(reference.mRgb[i + c])) > kTolerance;
        if (!differs) continue;
        if (count++ == 0) {
            const size_t pixel = i / 3;
            first = "(" + std::to_string(pixel % size_t(shot.mWidth)) + ", " +
                    std::to_string(pixel / size_t(shot.mWidth)) + "): " + std::to_string(shot.mRgb[i]) + " " +
                    std::to_string(shot.mRgb[i + 1]) + " " + std::to_string(shot.mRgb[i + 2]) +
                    ", the reference " + std::to_string(reference.mRgb[i]) + " " +
                    std::to_string(reference.mRgb[i + 1]) + " " + std::to_string(reference.mRgb[i + 2]);
        }
    }
    return count ? std::to_string(count) + " pixels, the first at " + first : std::string();
}

int32_t CountShown(const Image& image) {
    int32_t n = 0;
    for (size_t i = 0; i < image.mRgb.size(); i += 3)
        n += image.mRgb[i] || image.mRgb[i + 1] || image.mRgb[i + 2];
    return n;
}

// What a frame looks like: its mean colour and its pixels of a channel above
// 60 (the lit harbour's quay and wall are, the faded screen is not).
struct Look {
    double r = 0, g = 0, b = 0;
    int32_t mBright = 0;
    // The loading screen's night sky: blue, well above red.
    bool IsLoadingScreen() const { return b > 40.0 && b > 1.8 * r; }
};

Look LookOf(const Image& image) {
    Look look;
    const size_t pixels = image.mRgb.size() / 3;
    for (size_t i = 0; i < image.mRgb.size(); i += 3) {
        look.r += image.mRgb[i];
        look.g += image.mRgb[i + 1];
        look.b += image.mRgb[i + 2];
        look.mBright += image.mRgb[i] > 60 || image.mRgb[i + 1] > 60 || image.mRgb[i + 2] > 60;
    }
    if (pixels) {
        look.r /= double(pixels);
        look.g /= double(pixels);
        look.b /= double(pixels);
    }
    return look;
}

class DemoGameFrames : public SceneTest {
protected:
    // The user's preferences name no loading screen: the preferences of
    // tests/data/demo/prefs_without_loading_screen.prop.json, the text the
    // engine writes for them (QV_WRITE_DEMO_DATA=1 rewrites it), which
    // `make demo-references` converts likewise.
    void WithoutLoadingScreen() {
        PropertySet prefs;
        prefs.SetKeyValue(demogame::kLoadingScreenKey, Handle<K7OverlayData>());
        const std::string json = demodata::JsonOf(&prefs, GetMetaClassDescription<PropertySet>());
        const char* root = std::getenv("QV_TEST_DATA");
        const std::string path =
            std::string(root ? root : "tests/data") + "/demo/prefs_without_loading_screen.prop.json";
        if (std::getenv("QV_WRITE_DEMO_DATA"))
            std::ofstream(path, std::ios::binary).write(json.data(), std::streamsize(json.size()));
        else
            EXPECT_TRUE(demodata::ReadText(path) == json)
                << path << " differs from what the engine writes (QV_WRITE_DEMO_DATA=1 rewrites it)";
        ASSERT_EQ(demodata::Convert(path, run.PreferencesFile()), 0);
    }

    demoheadless::HeadlessRun run;
};

// A run shared by the tests that read its frames: made once for the
// suite, with the preferences of tests/data/demo/prefs_without_loading_screen.prop.json
// and every one of its `frames` frames taken. The boot script given, or the
// game's own.
struct SharedRun {
    demoheadless::HeadlessRun mFolder;
    Outcome mOutcome;
    int32_t mFrames = 0;
    Image Shot(int32_t frame) const {
        char name[32];
        std::snprintf(name, sizeof name, "shots/frame_%04d.png", frame);
        return ReadImage(mFolder.File(name));
    }
};

SharedRun* MakeSharedRun(int32_t frames, const std::string& boot, const char* extra = nullptr) {
    auto* shared = new SharedRun();
    shared->mFrames = frames;
    if (demodata::Convert(DataRoot() + "/demo/prefs_without_loading_screen.prop.json",
                          shared->mFolder.PreferencesFile()) != 0)
        ADD_FAILURE() << "the preferences without a loading screen do not convert";
    std::vector<std::string> env = testsupport::HeadlessDemoEnvironment(shared->mFolder.Path(), QV_DEMO_DATA, boot);
    if (extra) env.push_back(extra);
    Child game(demoheadless::DrawnCommand(
                   {"--frames", std::to_string(frames), "--screenshot", shared->mFolder.File("shots")}),
               env);
    shared->mOutcome = game.Wait();
    return shared;
}

// The harbour's first five frames: the three references.
const SharedRun& HarbourRun() {
    static const SharedRun* const run = MakeSharedRun(5, "");
    return *run;
}

// The same frames at High, whatever the adapter's pick: the crate's shadow
// in the key light's cascades.
const SharedRun& HarbourHighRun() {
    static const SharedRun* const run = MakeSharedRun(5, "", "QUORVANE_DEMO_QUALITY=High");
    return *run;
}

// The town's first eight frames (demo_cycles.lua): its torch and its crate's shadow.
const SharedRun& TownRun() {
    static const SharedRun* const run = MakeSharedRun(8, "demo_cycles.lua");
    return *run;
}

// Whether the run played at the adapter's pick for a software rasterizer
// (Mid, drawn at fewer lines).
bool AtTheAdaptersPick(const SharedRun& run) {
    return run.mOutcome.out.find("demo: render settings Mid, drawn at") != std::string::npos;
}

// The last shot of a shared run, in the 1024 x 768 the tests' points are placed for.
void LastShotOf(const SharedRun& shared, Image* shot) {
    ASSERT_EQ(shared.mOutcome.exitCode, 0) << shared.mOutcome.err;
    *shot = shared.Shot(shared.mFrames);
    ASSERT_EQ(shot->mWidth, 1024) << "frame " << shared.mFrames << ": the points are placed for this size";
    ASSERT_EQ(shot->mHeight, 768);
}

}  // namespace demogameframes_test

using namespace demogameframes_test;

TEST_F(DemoGameFrames, ThreeHeadlessFramesMatchTheirReferences) {
    WithoutLoadingScreen();
    // Under the fixed step a frame's temporal blend does not follow how long
    // the machine took to draw the one before.
    const SharedRun& harbour = HarbourRun();
    ASSERT_EQ(harbour.mOutcome.exitCode, 0) << harbour.mOutcome.err;
    for (int32_t frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        char name[32];
        std::snprintf(name, sizeof name, "shots/frame_%04d.png", frame);
        const Image shot = harbour.Shot(frame);
        const Image reference = ReadImage(ReferencePath(frame));
        ASSERT_FALSE(shot.mRgb.empty()) << name;
        ASSERT_FALSE(reference.mRgb.empty()) << ReferencePath(frame);
        ASSERT_EQ(shot.mWidth, reference.mWidth);
        ASSERT_EQ(shot.mHeight, reference.mHeight);
        ASSERT_EQ(shot.mWidth, 1024) << "the torch's column is placed for this size";
        ASSERT_EQ(shot.mHeight, 768);
        EXPECT_EQ(Differences(shot, reference, kTorchColumn), "");
        // The first frame with the scene open shows it, whatever the references say.
        if (frame >= 2) {
            EXPECT_GT(CountShown(shot), 10000) << "the scene's frame is black";
        }
        if (frame == 3) {
            EXPECT_GT(CountShown(reference), 10000) << "the hero, in the reference too";
        }
    }
}

// The loading screen the engine shows at start-up, which the game ends
// once it is fully up and the scene's first frames are drawn: no frame
// before it shows the scene (the
// screen is black while the engine starts and the scene's first frames wait
// behind the rising loading screen, so the first frame captured may already
// be the loading screen), after its end the screen goes dark again, and the
// last frame is the scene with the hero. A suite of its own (its run is its
// own), so that the frames test's entry stays short on two cores.
class DemoGameLoadingScreen : public DemoGameFrames {};

TEST_F(DemoGameLoadingScreen, TheLoadingScreenComesUpFromBlackAndGivesWayToTheSceneAfterItsEnd) {
    // On the fixed step, which the overlay's fades follow too (a step a
    // frame): each fade lasts as many frames on every machine, so that a
    // slow frame never steps over the black between the loading screen and
    // the scene. The scene opens when its asynchronous load is done, in real
    // time, under the black or the rising loading screen, some frames in.
    constexpr int32_t kFrames = 80;
    Child game(demoheadless::DrawnCommand({"--frames", std::to_string(kFrames), "--screenshot", run.File("shots")}),
               run.Environment());
    ASSERT_TRUE(game.Started());
    const Outcome& outcome = game.Wait();
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    // Up to the cut-scene after the first choice, which takes the screen
    // (the script's frame count never runs ahead of the engine's). The
    // movie starts once the loading screen is gone, and its first picture
    // reaches the screen a few frames after it begins: the scene's frames
    // before that picture (which reads as the loading screen's blue) count.
    int32_t until = kFrames, movieBegins = kFrames + 1;
    const size_t movie = outcome.out.find(": movie begins");
    const size_t mark = outcome.out.rfind("demo: frame ", movie);
    if (movie != std::string::npos && mark != std::string::npos) {
        movieBegins = std::atoi(outcome.out.c_str() + mark + 12);
        until = std::min(kFrames, movieBegins - 1);
    }
    std::vector<Look> looks;
    for (int32_t frame = 1; frame <= kFrames; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "shots/frame_%04d.png", frame);
        const Image shot = ReadImage(run.File(name));
        ASSERT_FALSE(shot.mRgb.empty()) << name;
        const Look look = LookOf(shot);
        if (frame > until && (frame < movieBegins || look.IsLoadingScreen())) break;
        looks.push_back(look);
    }
    const Look& last = looks.back();
    ASSERT_GT(last.mBright, 10000) << "the scene, the hero in it, at the end";
    EXPECT_FALSE(last.IsLoadingScreen());
    size_t shown = 0;
    while (shown < looks.size() && !looks[shown].IsLoadingScreen())
        ++shown;
    ASSERT_LT(shown, looks.size()) << "the loading screen never came up";
    // Before it: black, or the loading screen's blue rising from black; never the scene's brown.
    for (size_t frame = 0; frame < shown; ++frame) {
        const Look& l = looks[frame];
        const bool black = l.r + l.g + l.b < 3.0 && l.mBright == 0;
        EXPECT_TRUE(black || l.b > 1.8 * l.r) << "frame " << frame + 1 << ": the scene before the loading screen";
    }
    size_t dark = shown;
    while (dark < looks.size() && (looks[dark].IsLoadingScreen() || looks[dark].b >= 10.0 ||
                                   looks[dark].mBright * 2 >= last.mBright))
        ++dark;
    ASSERT_LT(dark, looks.size()) << "no dark frame between the loading screen and the scene";
    for (size_t frame = dark; frame < looks.size(); ++frame)
        EXPECT_FALSE(looks[frame].IsLoadingScreen()) << "frame " << frame + 1 << ": the loading screen again";
}

// The town's torch on screen: the demo's town boot (demo_cycles.lua) shows
// the torch's particles, white sprites without a texture, in the first
// frames after the town opens, before its script hides the torch. The torch
// hangs at (2, 2, 0) and the town's camera looks along +z from (0, 1, -10),
// so its sprites lie left of the middle (+x is on the camera's left) and
// above it; nothing else in the frame is white (the square's cobblestone
// ground and the crate on it are grey).
TEST_F(DemoGameFrames, TheTownsTorchShowsItsSpritesLeftOfAndAboveTheMiddle) {
    WithoutLoadingScreen();
    const SharedRun& town = TownRun();
    ASSERT_EQ(town.mOutcome.exitCode, 0) << town.mOutcome.err;
    int32_t shown = 0;
    for (int32_t frame = 1; frame <= town.mFrames; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "shots/frame_%04d.png", frame);
        const Image shot = town.Shot(frame);
        ASSERT_FALSE(shot.mRgb.empty()) << name;
        int32_t lit = 0, outside = 0;
        for (size_t i = 0; i < shot.mRgb.size(); i += 3) {
            if (!(shot.mRgb[i] > 200 && shot.mRgb[i + 1] > 200 && shot.mRgb[i + 2] > 200)) continue;
            const size_t pixel = i / 3;
            const int32_t x = int32_t(pixel % size_t(shot.mWidth)), y = int32_t(pixel / size_t(shot.mWidth));
            ++lit;
            outside += x >= shot.mWidth / 2 || y >= shot.mHeight / 2;
        }
        if (lit < 1000) continue;
        ++shown;
        EXPECT_EQ(outside, 0) << name << ": white pixels away from the torch";
    }
    EXPECT_GT(shown, 0) << "no frame shows the torch";
}

// The five shots of the story, from one fixed-step headless run (a
// thirtieth of a second a frame, whatever the machine, so that each frame
// shows the same picture in every run): the menu's save at the script's
// frame 4, the menu opened at its frame 7 and left open, the save loaded
// from it at its frame 12; the story then goes on from the save, takes the
// first choice and plays the cut-scene. By the engine's frame:
//   scene   2   the scene's first frame, before the menu;
//   flame   5   the same a moment later, the flame's sprites risen;
//   menu    10  the menu open over the held story;
//   loaded  25  the scene again after the load, its choices offered;
//   movie       the cut-scene's first picture: the first shot after the
//               load's that differs from it in more than half its pixels.
// The movie's pictures follow the player's own clock, not the game's, so
// the frame that shows a given picture varies from run to run while the
// picture does not: the reference has to match one of the run's shots
// during the movie. With QV_WRITE_DEMO_REFERENCES=1 (`make
// demo-references`) the shots are written as the references instead.
namespace demogameframes_test {

struct Shot {
    const char* name;
    int32_t frame;  // 0: the movie's, found in the run
};
constexpr Shot kShots[] = {{"scene", 2}, {"flame", 5}, {"menu", 10}, {"loaded", 25}, {"movie", 0}};
// The movie begins about frame 31 and shows its first picture a few frames
// later: the run ends well after that, as few frames on as need drawing.
constexpr int32_t kShotFrames = 55;

std::string ShotReference(const char* name) { return DataRoot() + "/demo/shots/" + name + ".png"; }

int32_t CountDiffering(const Image& a, const Image& b) {
    if (a.mRgb.size() != b.mRgb.size()) return int32_t(a.mRgb.size() / 3);
    int32_t n = 0;
    for (size_t i = 0; i < a.mRgb.size(); i += 3)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(int(a.mRgb[i + c]) - int(b.mRgb[i + c])) > kTolerance) {
                ++n;
                break;
            }
    return n;
}

}  // namespace demogameframes_test

TEST_F(DemoGameFrames, FiveShotsOfTheStoryMatchTheirReferences) {
    WithoutLoadingScreen();
    std::vector<std::string> env = run.Environment();
    for (const char* add : {"QUORVANE_DEMO_STAY=1", "QUORVANE_DEMO_SAVE_AT=4", "QUORVANE_DEMO_MENU_AT=7",
                            "QUORVANE_DEMO_LOAD_AT=12"})
        env.push_back(add);
    Child game(demoheadless::DrawnCommand(
                   {"--frames", std::to_string(kShotFrames), "--screenshot", run.File("shots")}),
               env);
    ASSERT_TRUE(game.Started());
    const Outcome& outcome = game.Wait();
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    demoheadless::ExpectInOrder(outcome, {"demo: frame 7: menu opens\n", "demo: loading demo_menu.bundle at frame 12\n",
                                          "demo: resumed from node ", "demo: chose 1: ask\n", ": movie begins\n"});
    const auto shotAt = [&](int32_t frame) {
        char name[32];
        std::snprintf(name, sizeof name, "shots/frame_%04d.png", frame);
        return ReadImage(run.File(name));
    };
    const Image loaded = shotAt(25);
    ASSERT_FALSE(loaded.mRgb.empty());
    // The movie's shots: from its first picture to the end of the run.
    int32_t movieFrom = 0;
    std::vector<Image> movie;
    for (int32_t frame = 26; frame <= kShotFrames; ++frame) {
        Image shot = shotAt(frame);
        ASSERT_FALSE(shot.mRgb.empty()) << frame;
        if (movieFrom == 0 && CountDiffering(shot, loaded) * 2 <= int32_t(shot.mRgb.size() / 3)) continue;
        if (movieFrom == 0) movieFrom = frame;
        movie.push_back(std::move(shot));
    }
    ASSERT_FALSE(movie.empty()) << "no shot shows the cut-scene";

    const bool write = std::getenv("QV_WRITE_DEMO_REFERENCES") != nullptr;
    if (write) std::filesystem::create_directories(DataRoot() + "/demo/shots");
    for (const Shot& shot : kShots) {
        SCOPED_TRACE(shot.name);
        char name[32];
        std::snprintf(name, sizeof name, "shots/frame_%04d.png", shot.frame ? shot.frame : movieFrom);
        if (write) {
            std::error_code failed;
            std::filesystem::copy_file(run.File(name), ShotReference(shot.name),
                                       std::filesystem::copy_options::overwrite_existing, failed);
            EXPECT_FALSE(failed) << ShotReference(shot.name) << ": " << failed.message();
            continue;
        }
        const Image reference = ReadImage(ShotReference(shot.name));
        ASSERT_FALSE(reference.mRgb.empty()) << ShotReference(shot.name) << " (make demo-references writes it)";
        if (shot.frame) {
            const Image taken = ReadImage(run.File(name));
            ASSERT_EQ(taken.mWidth, reference.mWidth);
            ASSERT_EQ(taken.mHeight, reference.mHeight);
            // The "Saving" indicator of the save at the script's frame 4
            // (the engine's 5) stays half a second by the player's clock:
            // the shots from then on may or may not show it.
            const demogameframes_test::Rect saving{int32_t(float(taken.mWidth) * demogame::kSaveIndicatorCorner[0]),
                                                   int32_t(float(taken.mHeight) * demogame::kSaveIndicatorCorner[1]),
                                                   taken.mWidth, taken.mHeight};
            EXPECT_EQ(Differences(taken, reference, shot.frame >= 5 ? saving : demogameframes_test::Rect{0, 0, 0, 0}),
                      "");
            continue;
        }
        const bool shown = std::any_of(movie.begin(), movie.end(),
                                       [&](const Image& taken) { return CountDiffering(taken, reference) == 0; });
        EXPECT_TRUE(shown) << "no shot of the cut-scene (frames " << movieFrom << " to " << kShotFrames
                           << ") matches its reference";
    }
    // The movie's quad lies nearer the camera than anything of the harbour:
    // its picture, a smooth left-to-right gradient, shows neither the
    // lantern's flame (blended) nor the glow of the crate's lantern glass
    // (drawn before the opaque pass, where the quad hides it only by the
    // depth it also writes there; it showed as a bright blurred patch
    // around (806, 450)) where the scene has them. There the picture is
    // close to the mean of two points of it left and right of that spot.
    struct Spot {
        const char* what;
        int32_t x, y, left, right;
    };
    for (const Spot& spot :
         {Spot{"the flame", 125, 533, 60, 190}, Spot{"the crate glass's glow", 806, 450, 700, 920}}) {
        const Image& picture = movie.front();
        const auto at = [&](int32_t x, int32_t y) {
            return &picture.mRgb[(size_t(y) * size_t(picture.mWidth) + size_t(x)) * 3];
        };
        const uint8_t *p = at(spot.x, spot.y), *l = at(spot.left, spot.y), *r = at(spot.right, spot.y);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(int(p[c]), (int(l[c]) + int(r[c])) / 2, 12)
                << spot.what << " over the movie, channel " << c << " at " << spot.x << "," << spot.y;
    }
    // The shots differ from each other: each shows what it is named for.
    const Image scene = shotAt(2), menu = shotAt(10);
    EXPECT_GT(CountDiffering(menu, scene), 1000) << "the menu on screen";
    EXPECT_GT(CountDiffering(movie.front(), loaded), int32_t(loaded.mRgb.size() / 6)) << "the cut-scene on screen";
}

// The mean of a channel sum over the 9 x 9 pixels around (x, y).
double MeanAround(const Image& image, int32_t x, int32_t y) {
    double sum = 0.0;
    int32_t n = 0;
    for (int32_t dy = -4; dy <= 4; ++dy)
        for (int32_t dx = -4; dx <= 4; ++dx) {
            const int32_t px = x + dx, py = y + dy;
            if (px < 0 || py < 0 || px >= image.mWidth || py >= image.mHeight) continue;
            const size_t i = (size_t(py) * size_t(image.mWidth) + size_t(px)) * 3;
            sum += double(image.mRgb[i]) + image.mRgb[i + 1] + image.mRgb[i + 2];
            ++n;
        }
    return n ? sum / n : 0.0;
}

// The harbour at High (this platform's first level, with temporal
// antialiasing over MSAA; asked for, since the demo's pick for a software
// rasterizer is Mid), drawn through the full
// pipeline: its key light, a directional light with cascaded shadows shining
// along (0.45, -0.71, 0.54), down, away from the camera and to its left,
// over the crate (2 units wide, centred at (-3.5, 1, 2)), throws the crate's
// shadow onto the quay behind the crate's left end: in the 1024 x 768 frame
// of a fixed-step headless run the quay there, around (742, 523), about
// (-2.5, 0, 3.6), is darker than the quay just beyond the shadow's far edge,
// around (742, 509), about (-2.8, 0, 4.6), which the key light reaches (the
// quay lamp beside the crate lights both about alike). On the short path
// the two read the same.
TEST_F(DemoGameFrames, AtTheDefaultQualityTheHarboursCrateShadowsTheQuayInItsKeyLight) {
    WithoutLoadingScreen();
    Image shot;
    ASSERT_NO_FATAL_FAILURE(LastShotOf(HarbourHighRun(), &shot));
    const double shadowed = MeanAround(shot, 742, 523), lit = MeanAround(shot, 742, 509);
    EXPECT_GT(lit, 100.0) << "the quay beyond the shadow is lit";
    EXPECT_LT(shadowed, 0.5 * lit) << "the crate's shadow: " << shadowed << " against " << lit << " beside it";
}

// At the adapter's pick for a software rasterizer (Mid, 320 lines, low
// shadows) the key light's shadow comes from its dynamic map, which the
// harbour's scene settings have reach 20 units from the camera: the crate
// (a caster of the key light's group) is in it, and its shadow darkens the
// quay at the foot of its left end, around (748, 538) of the 1024 x 768
// frame, against the quay a little nearer the camera, around (748, 562),
// which the key light reaches. With the map out to the camera's far plane
// the crate fell below the level's shadow visibility threshold and the two
// read alike.
TEST_F(DemoGameFrames, AtThePickTheCratesShadowFallsOnTheQuayFromTheKeyLightsDynamicMap) {
    WithoutLoadingScreen();
    Image shot;
    ASSERT_NO_FATAL_FAILURE(LastShotOf(HarbourRun(), &shot));
    if (!AtTheAdaptersPick(HarbourRun())) GTEST_SKIP() << "the adapter's pick is not Mid";
    const double shadowed = MeanAround(shot, 748, 538), lit = MeanAround(shot, 748, 562);
    EXPECT_GT(lit, 100.0) << "the quay in the key light";
    EXPECT_LT(shadowed, 0.8 * lit) << "the crate's shadow: " << shadowed << " against " << lit << " beside it";
}

// At the adapter's pick (Mid, drawn at 320 lines and scaled up) FXAA
// smooths the drawn edges before the copy up: the crate's slanted top edge
// against the sky, from about (776, 328) to (836, 316) of the 1024 x 768
// frame, is a ramp rather than stairs nearly two pixels high. Under the
// temporal antialiasing with no jitter its crossings lay half a pixel off
// their line on average.
TEST_F(DemoGameFrames, AtThePickTheCratesSlantedTopEdgeIsSmooth) {
    WithoutLoadingScreen();
    Image shot;
    ASSERT_NO_FATAL_FAILURE(LastShotOf(HarbourRun(), &shot));
    if (!AtTheAdaptersPick(HarbourRun())) GTEST_SKIP() << "the adapter's pick is not Mid";
    const std::string& out = HarbourRun().mOutcome.out;
    EXPECT_NE(out.find(", FXAA, class quality"), std::string::npos) << out;
    // The sky above is bright, the crate's dark face below: the luma is
    // turned over so that the edge rises from dark to light.
    const auto darkness = [&](int32_t x, int32_t y) {
        const size_t i = (size_t(y) * size_t(shot.mWidth) + size_t(x)) * 3;
        return 765.0 - (double(shot.mRgb[i]) + shot.mRgb[i + 1] + shot.mRgb[i + 2]);
    };
    const testsupport::EdgeRoughness edge = testsupport::MeasureEdge(darkness, 776, 836, 305, 345, 500.0);
    EXPECT_EQ(edge.mColumns, 60) << "the edge crosses every column";
    EXPECT_LT(edge.mMeanOffLine, 0.35) << "the crate's top edge lies off its line by " << edge.mMeanOffLine;
}

// The characters cast the key light's shadow too, at the pick as at High:
// their material (hero_skin.prop) casts, and the engine's shader package has
// the shadow-map programs of its material family. Shining down, away from
// the camera and to its left, the key light lays each character's shadow on
// the quay behind and left of his feet: in the 1024 x 768 frame of the
// fixed-step headless run there the quay is darker than the quay a little
// further left, which the key light reaches. Without the shadow-map
// programs the characters' shadow draws were dropped and the two read alike.
TEST_F(DemoGameFrames, TheCharactersShadowsFallOnTheQuayAtThePickAndAtHigh) {
    WithoutLoadingScreen();
    const struct {
        const char* what;
        int32_t shadowX, shadowY, litX, litY;
    } kShadows[] = {
        {"the left character's shadow", 270, 588, 215, 588},
        {"the right character's shadow", 530, 588, 480, 588},
    };
    for (const SharedRun* harbour : {&HarbourRun(), &HarbourHighRun()}) {
        Image shot;
        ASSERT_NO_FATAL_FAILURE(LastShotOf(*harbour, &shot));
        const bool high = harbour == &HarbourHighRun();
        if (!high && harbour->mOutcome.out.find("demo: render settings Mid, drawn at") == std::string::npos)
            continue;  // the adapter's pick is not Mid
        for (const auto& s : kShadows) {
            const double shadowed = MeanAround(shot, s.shadowX, s.shadowY), lit = MeanAround(shot, s.litX, s.litY);
            EXPECT_GT(lit, 100.0) << s.what << (high ? " at High" : " at the pick") << ": the quay in the key light";
            EXPECT_LT(shadowed, 0.8 * lit) << s.what << (high ? " at High" : " at the pick") << ": " << shadowed
                                           << " against " << lit << " beside it";
        }
    }
}

// The brightest (or the darkest) channel sum of the 3 x 3 pixels around (x, y).
int32_t ExtremeAround(const Image& image, int32_t x, int32_t y, bool brightest) {
    int32_t best = brightest ? 0 : 3 * 255;
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
            const int32_t px = x + dx, py = y + dy;
            if (px < 0 || py < 0 || px >= image.mWidth || py >= image.mHeight) continue;
            const size_t i = (size_t(py) * size_t(image.mWidth) + size_t(px)) * 3;
            const int32_t sum = int32_t(image.mRgb[i]) + image.mRgb[i + 1] + image.mRgb[i + 2];
            best = brightest ? std::max(best, sum) : std::min(best, sum);
        }
    return best;
}
int32_t BrightestAround(const Image& image, int32_t x, int32_t y) { return ExtremeAround(image, x, y, true); }
int32_t DarkestAround(const Image& image, int32_t x, int32_t y) { return ExtremeAround(image, x, y, false); }

// The heroes' toon outline at Mid (the pick for a software rasterizer: the
// hero's material has its outline programs at Mid only): the hull pushed
// along the mesh's smooth normals goes all round each head, over its top
// as beside both sides, in the outline's black (the pick's FXAA softens
// the band's edges where its drawn steps are, so its black is looked for
// within a pixel of each point). Pushed along the boxes'
// own face normals the faces parted and only the side faces turned to the
// camera showed, as black bars beside the heads and coats and nothing over
// the tops. In the 1024 x 768 frame of the fixed-step headless run the
// left hero's head spans about x 319..388 below its top at y 383, the
// right hero's x 637..704; the points lie a few pixels outside those edges,
// inside the outline's band, with the head, the sky above and the sea
// beside them for contrast.
TEST_F(DemoGameFrames, AtMidTheHeroesToonOutlineGoesRoundTheirHeads) {
    WithoutLoadingScreen();
    const SharedRun& harbour = HarbourRun();
    Image shot;
    ASSERT_NO_FATAL_FAILURE(LastShotOf(harbour, &shot));
    if (harbour.mOutcome.out.find("demo: render settings Mid") == std::string::npos)
        GTEST_SKIP() << "the adapter's pick is not Mid: no toon outline is drawn";
    const struct {
        const char* what;
        int32_t x, y;
    } kOutline[] = {
        {"over the left hero's head", 355, 380}, {"left of it", 313, 420},  {"right of it", 392, 420},
        {"over the right hero's head", 670, 380}, {"left of it", 628, 420}, {"right of it", 708, 420},
    };
    for (const auto& p : kOutline)
        EXPECT_LT(DarkestAround(shot, p.x, p.y), 30) << p.what << " at (" << p.x << ", " << p.y << ")";
    EXPECT_GT(BrightestAround(shot, 355, 420), 200) << "the left hero's face";
    EXPECT_GT(BrightestAround(shot, 355, 366), 300) << "the sky above the left hero";
    EXPECT_GT(BrightestAround(shot, 300, 420), 80) << "the sea left of the left hero";
}

// The town's sun, a "Directional scene shadows" light shining along
// (-1, -1, -2.5), low from behind its crate (2 units wide, centred at
// (1.5, 1, 2)), and the town's key light shining the same way: in the
// headless run's frames at High (this platform's first level) the crate's
// shadow falls on the ground in front of it, towards the camera, cast by
// its cobblestone front and back (its glass sides and top cast none). The
// camera looks along +z from (0, 1, -10) with a horizontal field of view of
// 60 degrees, so a point (x, 0, z) of the ground is at pixel
// (512 - 886.8 x / (z + 10), 384 + 886.8 / (z + 10)) of the 1024 x 768
// frame: (0.3, 0, -1), whose ray towards the sun passes through both
// cobblestone faces, at (482, 483), and (-1.5, 0, -1), whose ray passes
// beside the crate, at (660, 483). Both lie nearer the camera than Hero's
// walk, so he stands in front of neither. The ground there is lit alike but
// for the shadow: the first is darker.
TEST_F(DemoGameFrames, AtHighTheTownCratesShadowFallsOnTheGroundBesideIt) {
    WithoutLoadingScreen();
    Image shot;
    ASSERT_NO_FATAL_FAILURE(LastShotOf(TownRun(), &shot));
    const double shadowed = MeanAround(shot, 482, 483), lit = MeanAround(shot, 660, 483);
    EXPECT_GT(lit, 30.0) << "the ground beside the shadow is lit";
    EXPECT_LT(shadowed, 0.8 * lit) << "the crate's shadow: " << shadowed << " against " << lit << " beside it";
}

// Its pixels near white (every channel at 200 or more) within the box.
int32_t WhiteIn(const Image& image, const demogameframes_test::Rect& box) {
    int32_t n = 0;
    for (int32_t y = box.top; y < box.bottom && y < image.mHeight; ++y)
        for (int32_t x = box.left; x < box.right && x < image.mWidth; ++x) {
            const uint8_t* p = &image.mRgb[(size_t(y) * size_t(image.mWidth) + size_t(x)) * 3];
            n += p[0] >= 200 && p[1] >= 200 && p[2] >= 200;
        }
    return n;
}

// A save that fails: the "Saving" indicator shows while the save runs and
// half a second at least (its minimum), and the note "The game could not be
// saved." only once it has gone: no frame shows the two together. The save
// at the script's frame 3 fails, for the bundle's place in the user folder
// is a folder; from frame 4 the menu stays open, so that the story holds
// (no cut-scene covers the screen); the indicator's word in the bottom
// right corner and the note's line at the top, above the menu, are white.
TEST_F(DemoGameFrames, AFailedSavesNoteShowsOnlyOnceTheSavingIndicatorHasGone) {
    WithoutLoadingScreen();
    std::filesystem::create_directories(std::filesystem::path(run.PreferencesFile()).parent_path() /
                                        "demo_menu.bundle");
    std::vector<std::string> env = run.Environment();
    for (const char* add : {"QUORVANE_DEMO_STAY=1", "QUORVANE_DEMO_SAVE_AT=3", "QUORVANE_DEMO_MENU_AT=4"})
        env.push_back(add);
    constexpr int32_t kFrames = 30;
    Child game(demoheadless::DrawnCommand({"--frames", std::to_string(kFrames), "--screenshot", run.File("shots")}),
               env);
    ASSERT_TRUE(game.Started());
    const Outcome& outcome = game.Wait();
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    demoheadless::ExpectInOrder(outcome, {"demo: the save saves/demo_menu.save failed: the game could not be written\n",
                                          ": the save's note shows\n"});
    const demogameframes_test::Rect saving{860, 675, 1024, 720}, note{330, 55, 740, 100};
    int32_t savingFrames = 0, noteFrames = 0, lastSaving = 0, firstNote = 0;
    for (int32_t frame = 1; frame <= kFrames; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        char name[32];
        std::snprintf(name, sizeof name, "shots/frame_%04d.png", frame);
        const Image shot = ReadImage(run.File(name));
        ASSERT_EQ(shot.mWidth, 1024);
        ASSERT_EQ(shot.mHeight, 768);
        const bool savingShows = WhiteIn(shot, saving) > 40, noteShows = WhiteIn(shot, note) > 100;
        EXPECT_FALSE(savingShows && noteShows) << "\"Saving\" beside the note";
        if (savingShows) ++savingFrames, lastSaving = frame;
        if (noteShows && !firstNote) firstNote = frame;
        noteFrames += noteShows;
    }
    EXPECT_GE(savingFrames, 10) << "half a second of a thirtieth's steps";
    EXPECT_GT(noteFrames, 0);
    EXPECT_GT(firstNote, lastSaving);
}
