// render-shot: boots the engine's render device headless (or on a window of
// the window layer, which needs a display such as Xvfb), runs a number of
// frames of the first-light frame, of the particle sample scene or of a
// game's scenes, and writes the back buffer the last of them left as PNG, so
// a person can look at a frame.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/toolusage.h"
#include "gameengine/app/shell/application.h"
#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/tunables/tunables.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/engineareas.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/particles/particlesample.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/engine/renderengine.h"
#include "gameengine/render/engine/renderfirstlight.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/render/engine/renderutilitysample.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "gameengine/resource/base/enginepreferences.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "platform/gpu/device.h"
#include "platform/window/window.h"
#include "rendershotpng.h"

namespace {

struct Options {
    int32_t mFrames = 1;
    int32_t mWidth = 640;
    int32_t mHeight = 360;
    // Set by any --size, even one that repeats the default 640x360, so that Parse can refuse the
    // option beside --game.
    bool mbSized = false;
    bool mbWindow = false;
    bool mbUtility = false;    // the render utility's sample frame instead of first light
    bool mbParticles = false;  // the particle sample scene through the scene pipeline
    std::string mShaders = QV_RENDER_SHOT_SHADERS;
    std::string mGame;
    std::string mOutput;
};

constexpr char kUsage[] =
    "usage: render-shot [--frames N] [--size WxH] [--window] [--utility | --particles] [--shaders FOLDER]\n"
    "                   <out.png>\n"
    "       render-shot --game FOLDER [--frames N] <out.png>\n"
    "       render-shot --help\n"
    "  The first form draws the first-light frame N times (default 1) on a back buffer of\n"
    "  W x H (default 640x360), headless or on a window (--window, needs a display), with\n"
    "  the engine shader package of FOLDER (default the build tree's); --utility draws the\n"
    "  render utility's sample frame instead (a quad, a billboard, a string, a sphere),\n"
    "  --particles the particle sample scene (the torch's sprites and a strip) at Mid. The\n"
    "  second boots the engine on the game data of FOLDER and shoots its N-th scene frame,\n"
    "  or the last one when the game ends sooner; it reports the frames skipped before the\n"
    "  first rendered one and the render settings that frame was drawn with.\n";

// The whole text has to be the number: "12x" stops strtol at the x and is refused. Empty text
// gives 0 and an overflowing one LONG_MAX, so the range check refuses both. `out` keeps its
// default on failure.
bool ParseCount(const char* text, int32_t* out) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (!end || *end || n <= 0 || n > 1000000) return false;
    *out = int32_t(n);
    return true;
}

bool ParseSize(const char* text, int32_t* width, int32_t* height) {
    int w = 0, h = 0;
    char tail = 0;
    // The extra %c catches a tail: "640x360" fills two fields and passes, "640x360p" fills three
    // and "640" only one, and both are refused.
    if (std::sscanf(text, "%dx%d%c", &w, &h, &tail) != 2 || w <= 0 || h <= 0 || w > 16384 || h > 16384)
        return false;
    *width = w;
    *height = h;
    return true;
}

// The options read into `o`; -1 when they are right, else the wrong answer.
int Parse(const toolusage::CommandLine& line, Options* o) {
    if (const char* text = line.Value("--frames"); text && !ParseCount(text, &o->mFrames))
        return line.Wrong("--frames needs a count of 1 to 1000000");
    if (const char* text = line.Value("--size")) {
        if (!ParseSize(text, &o->mWidth, &o->mHeight)) return line.Wrong("--size needs WxH, at most 16384x16384");
        o->mbSized = true;
    }
    o->mbUtility = line.Has("--utility");
    o->mbParticles = line.Has("--particles");
    o->mbWindow = line.Has("--window");
    if (const char* folder = line.Value("--shaders")) o->mShaders = folder;
    if (const char* folder = line.Value("--game")) o->mGame = folder;
    // The combinations are checked only after all options are read, so their order on the command
    // line does not matter.
    if (o->mbUtility && o->mbParticles) return line.Wrong("--utility and --particles do not go together");
    // A game sizes its own window and draws its own frames.
    if (!o->mGame.empty() && (o->mbSized || o->mbWindow || o->mbUtility || o->mbParticles))
        return line.Wrong("--game takes none of --size, --window, --utility and --particles");
    // A count other than one ends here with the answer, which is what makes Files()[0] below
    // valid.
    if (const int answer = line.NeedFiles(1, "one output file is needed"); answer >= 0) return answer;
    o->mOutput = line.Files()[0];
    return -1;
}

// What both ways of shooting hand to Finish. Empty pixels mean that nothing was shot; otherwise
// they are RGBA8, four bytes a pixel.
struct Shot {
    std::vector<uint8_t> mPixels;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mFrames = 0;  // frames rendered before the shot
};

// Turns a shot into the exit status: 0 once the image is written, 1 when there are no pixels or
// the file cannot be written.
int Finish(const Options& o, const Shot& shot) {
    if (shot.mPixels.empty()) {
        std::fprintf(stderr, "render-shot: no frame was rendered\n");
        return 1;
    }
    if (!rendershot::WritePng(o.mOutput, shot.mPixels, shot.mWidth, shot.mHeight)) {
        std::fprintf(stderr, "render-shot: cannot write \"%s\"\n", o.mOutput.c_str());
        return 1;
    }
    // A game that ends after 3 frames of --frames 10 reads "frame 3 of 10" here and still counts
    // as a success.
    std::printf("render-shot: wrote %s (%dx%d, frame %d of %d)\n", o.mOutput.c_str(), shot.mWidth,
                shot.mHeight, shot.mFrames, o.mFrames);
    return 0;
}

// ---- The first-light frame ----

PropertySet* gPrefs = nullptr;

// Lets the window layer's messages through while frames run.
void PumpWindow() {
    // The loop has no body because taking each message off the queue is all that is wanted; the
    // messages themselves are dropped.
    window::Message message;
    while (window::PeekMessage(&message)) {
    }
}

// Starts by hand the engine parts a standalone renderer needs, draws one of three kinds of frame
// into `shot`, then takes everything down. `result` stays 0 until a step after the window's
// creation fails; such a failure still runs the shared teardown at the end.
int ShootFirstLight(const Options& o) {
    Memory::InitializeAllocators();
    Thread::InitMainThread();
    if (!JobScheduler::Initialize(JobSchedulerConfig{})) {
        std::fprintf(stderr, "render-shot: the job scheduler did not start\n");
        return 1;
    }
    Meta::RegisterEngineTypes();
    PropertySet prefs;
    prefs.SetKeyValue(Symbol("Windowed"), true);
    prefs.SetKeyValue(Symbol("Window Size"), Vector2(float(o.mWidth), float(o.mHeight)));
    // The source lambda captures nothing and reaches this local set through the global, so both
    // the source and the global are cleared before the function returns.
    gPrefs = &prefs;
    EnginePreferences::SetSource([] { return gPrefs; });

    // The shader folder, mounted as a game's data folders are.
    InitializeAddressInterning();
    ResourceCreateRootLocation();
    ResourceGetRootLocation()->Activate();
    std::string folder = o.mShaders;
    // Testing for empty first keeps back() from being called on an empty string, which is
    // undefined.
    if (folder.empty() || folder.back() != '/') folder += '/';
    Ptr<ResourceConcreteLocation> shaders = ResourceConcreteLocation_Directory::CreateForPath(
        Symbol("<EngineShaders>/"), String(folder.c_str()), false);
    if (shaders) ResourceGetRootLocation()->AddChild(Symbol("EngineShaders"), 0, shaders.get());

    window::Window* win = nullptr;
    if (o.mbWindow) {
        window::WindowDesc desc;
        desc.title = "render-shot";
        desc.width = o.mWidth;
        desc.height = o.mHeight;
        // The GPU layer's flags have to be given when the window is created, since StartStandalone
        // later receives the native handle of that finished window.
        desc.sdlFlags = gpu::RequiredWindowFlags();
        // A window layer that does not start and a window that cannot be made both end as null,
        // with one message for the two.
        win = window::Initialize() ? window::CreateWindow(desc) : nullptr;
        if (!win) {
            std::fprintf(stderr, "render-shot: no window (is there a display?)\n");
            return 1;
        }
        window::Show(win);
    }

    RenderEngine::Install();
    EngineRenderer* renderer = GetEngineServices().mpRenderer;
    Shot shot;
    int result = 0;
    // True only when this function itself initialized the handle table, so that the teardown
    // leaves alone a table that was already there.
    bool ownTable = false;
    if (!RenderEngine::StartStandalone(win ? window::GetNativeHandle(win) : nullptr)) {
        std::fprintf(stderr, "render-shot: the render device did not come up\n");
        result = 1;
    } else if (o.mbParticles) {
        // The scene pipeline's simple path at Mid: no antialiasing, no final resolve.
        ownTable = !HandleObjectTable::IsInitialized() && HandleObjectTable::Initialize();
        RenderEngine::UseScenePipeline();
        // This tunable is a global, so the value set here outlasts the frames until RestoreDefault
        // puts it back below.
        Tunables::gAntialiasType.mValue = EnumRenderAntialiasType(0);
        RenderConfig::SetQualityLevel(1);
        RenderConfig::SetFeatureEnabled(RenderConfig::FindFeature(Symbol("finalresolve")), false);
        // WaitForPrograms runs only when Prepare succeeded. A failure does not leave the branch:
        // it sets `result`, which skips the frames but still reaches the releases.
        if (!ParticleSample::Prepare() || !ParticleSample::WaitForPrograms()) {
            std::fprintf(stderr, "render-shot: the particle sample scene or its programs could not be made\n");
            result = 1;
        }
        // The count rises only after a frame was rendered. With --frames 5 and a third call that
        // returns false, mFrames stays 2 and the shot shows the second frame.
        for (; !result && shot.mFrames < o.mFrames && renderer->RenderSceneFrame(); ++shot.mFrames)
            if (win) PumpWindow();
        // This must come before the releases and StopStandalone, while the device still has the
        // last frame. Without a frame the pixels stay empty, and Finish reports that.
        if (shot.mFrames > 0) RenderEngine::ReadBackBuffer(&shot.mPixels, &shot.mWidth, &shot.mHeight);
        // The sample's resources are released with the device acquired. No ReleaseDevice follows
        // as it does after Prepare below, because no more frames are drawn and StopStandalone
        // comes next.
        renderer->AcquireDevice();
        ParticleSample::Release();
        SceneCameras::Shutdown();
        Tunables::gAntialiasType.RestoreDefault();
    } else {
        renderer->AcquireDevice();
        const bool prepared = o.mbUtility ? RenderUtilitySample::Prepare() : RenderFirstLight::Prepare();
        // Given back before `prepared` is tested, so that both outcomes leave the device released,
        // and before the first RenderSceneFrame.
        RenderThread::ReleaseDevice();
        if (!prepared) {
            std::fprintf(stderr, "render-shot: the %s frame's programs or texture are missing\n",
                         o.mbUtility ? "utility sample" : "first-light");
            result = 1;
        } else {
            RenderEngine::SetFrameRecorder(
                o.mbUtility ? &RenderUtilitySample::Record : &RenderFirstLight::Record, nullptr);
            for (; shot.mFrames < o.mFrames && renderer->RenderSceneFrame(); ++shot.mFrames)
                if (win) PumpWindow();
            // The recorder is taken out before the sample is released, so that no later frame can
            // call Record on resources that are gone.
            RenderEngine::SetFrameRecorder(nullptr, nullptr);
            if (shot.mFrames > 0) RenderEngine::ReadBackBuffer(&shot.mPixels, &shot.mWidth, &shot.mHeight);
            renderer->AcquireDevice();
            if (o.mbUtility)
                RenderUtilitySample::Release();
            else
                RenderFirstLight::Release();
        }
    }
    // The renderer stops before the window is destroyed, because it was started on that window's
    // native handle.
    RenderEngine::StopStandalone();
    if (ownTable) HandleObjectTable::Shutdown();
    if (win) {
        window::DestroyWindow(win);
        window::Shutdown();
    }
    // Drops this function's own reference first; otherwise the Ptr would keep the location until
    // the return, past the shutdown of the locations.
    shaders = nullptr;
    ResourceShutdownLocations();
    EnginePreferences::SetSource(nullptr);
    gPrefs = nullptr;
    JobScheduler::Shutdown();
    PropertySet::FlushPendingCallbacks();
    // A failed step has already printed its reason, so Finish is skipped and no image is written.
    return result ? result : Finish(o, shot);
}

// ---- A game's scene frames ----

// The engine's renderer, shooting the back buffer after the N-th scene
// frame (the engine then asked to quit) or, when the game ends first, at
// each shutdown of its cycles (the last one's shot stays).
class ShotRenderer final : public EngineRenderer {
public:
    // Neither pointer is owned: the wrapped renderer and the shot must both outlive this object.
    ShotRenderer(EngineRenderer* inner, int32_t frames, Shot* shot)
        : mpInner(inner), mWanted(frames), mpShot(shot) {}

    // With 3 frames wanted, the third rendered one makes mFrames 3, is read back and asks for the
    // quit. Later frames only repeat the request, so they cannot replace the shot. If the read
    // fails, mbDone stays false and the next rendered frame tries again.
    bool RenderSceneFrame() override {
        const bool rendered = mpInner->RenderSceneFrame();
        // Tested before the increment below, so it holds for the first rendered frame alone.
        if (rendered && mpShot->mFrames == 0) ReportFirstFrame();
        if (mbDone) {
            Application_PC::SetQuit();
        } else if (rendered && ++mpShot->mFrames >= mWanted) {
            mbDone = Take();
            Application_PC::SetQuit();
        }
        return rendered;
    }
    void Shutdown(bool restart) override {
        // The read comes before the inner shutdown, while the back buffer can still be read.
        // mbDone protects a shot already taken at the wanted frame.
        if (!mbDone && mpShot->mFrames > 0) Take();
        mpInner->Shutdown(restart);
    }
    bool InitializeForWindow(void* nativeWindow) override {
        return mpInner->InitializeForWindow(nativeWindow);
    }
    void RenderSkippedFrame() override {
        // Counting stops at the first rendered frame, so skips later in the game do not change the
        // reported number.
        if (mpShot->mFrames == 0) ++mSkipped;
        mpInner->RenderSkippedFrame();
    }
    bool IsRenderingEnabled() override { return mpInner->IsRenderingEnabled(); }
    bool IsDeviceHeld() override { return mpInner->IsDeviceHeld(); }
    void AcquireDevice() override { mpInner->AcquireDevice(); }
    void StartFlush() override { mpInner->StartFlush(); }
    bool IsFlushed() override { return mpInner->IsFlushed(); }
    bool GetBackBufferSize(int32_t* width, int32_t* height) override {
        return mpInner->GetBackBufferSize(width, height);
    }
    void GetViewportOffset(int32_t* x, int32_t* y) override { mpInner->GetViewportOffset(x, y); }

private:
    bool Take() { return RenderEngine::ReadBackBuffer(&mpShot->mPixels, &mpShot->mWidth, &mpShot->mHeight); }

    // The frames skipped before the first rendered one (a render delay),
    // and the render settings that frame was drawn with: the quality level
    // as scripts number it, the game viewport, the level's features and
    // those of them switched on.
    void ReportFirstFrame() const {
        std::string features, on;
        for (int32_t f = 0; f < RenderConfig::kFeatureCount; ++f) {
            // Unsupported features are left out of both lists, so each name in `on` also stands in
            // `features`.
            if (!RenderConfig::IsFeatureSupported(f)) continue;
            features += (features.empty() ? "" : " ") + std::string(RenderConfig::GetFeatureName(f));
            if (RenderConfig::IsFeatureEnabled(f))
                on += (on.empty() ? "" : " ") + std::string(RenderConfig::GetFeatureName(f));
        }
        int32_t width = 0, height = 0;
        RenderDevice::GetGameViewportSize(width, height);
        const int32_t level = RenderConfig::GetQualityLevel();
        std::printf(
            "render-shot: first scene frame after %d skipped; quality %d (%s); game viewport %dx%d; "
            "features %s; on %s\n",
            mSkipped, RenderConfig::GetScriptQualityNumber(level), RenderConfig::GetQualityLevelName(level),
            width, height, features.c_str(), on.c_str());
        // Piped output is buffered in blocks; flushing brings the line out now, even if the game
        // later ends abnormally.
        std::fflush(stdout);
    }

    EngineRenderer* mpInner;
    int32_t mWanted;
    Shot* mpShot;
    bool mbDone = false;
    int32_t mSkipped = 0;
};

int ShootGame(const Options& o) {
    std::string output = o.mOutput;
    std::error_code ec;
    // Made absolute before chdir: "out.png" started from /work becomes "/work/out.png" instead of
    // landing in the game's folder.
    if (std::filesystem::path(output).is_relative())
        output = (std::filesystem::current_path(ec) / output).string();
    if (chdir(o.mGame.c_str()) != 0) {
        std::fprintf(stderr, "render-shot: cannot enter the game folder \"%s\"\n", o.mGame.c_str());
        return 1;
    }
    InstallEngineAreas();
    EngineRenderer* inner = GetEngineServices().mpRenderer;
    // ShotRenderer forwards its calls without a null test, so a missing renderer has to stop here.
    if (!inner) {
        std::fprintf(stderr, "render-shot: the engine has no renderer\n");
        return 1;
    }
    Shot shot;
    ShotRenderer renderer(inner, o.mFrames, &shot);
    // Swapped in before the engine runs, so that its frames pass through the wrapper, and put back
    // afterwards because the wrapper is a local.
    GetEngineServices().mpRenderer = &renderer;
    const int code = GameEngine::RunCycles("");
    GetEngineServices().mpRenderer = inner;
    // Only a notice: Finish alone decides the exit status, so a game that ends with code 3 after a
    // good shot still gives 0.
    if (code != 0) std::fprintf(stderr, "render-shot: the game ended with exit code %d\n", code);
    Options written = o;
    written.mOutput = output;
    return Finish(written, shot);
}

}  // namespace

int main(int argc, char** argv) {
    const toolusage::CommandLine line(argc, argv, "render-shot", kUsage,
                                      {{"--frames", true},
                                       {"--size", true},
                                       {"--window", false},
                                       {"--utility", false},
                                       {"--particles", false},
                                       {"--shaders", true},
                                       {"--game", true}});
    // An answer of 0 or more is the exit status and ends the program; a negative one means go on.
    // Parse below follows the same convention.
    if (line.Answer() >= 0) return line.Answer();
    Options o;
    if (const int answer = Parse(line, &o); answer >= 0) return answer;
    return o.mGame.empty() ? ShootFirstLight(o) : ShootGame(o);
}
