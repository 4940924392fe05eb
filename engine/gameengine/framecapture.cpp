// The executable's frame capture: its flags, and the step that counts the
// frames, writes their PNG images and closes the game window when the count
// is reached. It runs at the end of each frame's timed steps (the slot of the
// asynchronous loads, after the render), so that the image written for frame
// N is the picture frame N drew.
#include "gameengine/framecapture.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include <lua.h>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/script/memory/luamemorypool.h"
#include "gameengine/sound/common/soundengine.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/rendermemorystats.h"
#include "gameengine/render/engine/renderengine.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/frame/renderviewexecute.h"
#include "platform/gpu/device.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "rendershotpng.h"

namespace {

constexpr int32_t kMaxFrames = 1000000;

// The longest fixed step a run may take: the frame clock's own cap.
constexpr double kMaxFixedStep = 0.1;

int32_t gFrameLimit = 0;
std::string gFolder;
bool gFrameTimes = false;
bool gNullDevice = false;
// --draw-shots-only N: the frames drawn are the shots and the N before each
// (-1: every frame).
int32_t gDrawBeforeShots = -1;
// --slow-frames S: each frame held S seconds longer.
double gSlowFrames = 0.0;
float gFixedStep = 0.0f;
// The frames --screenshot writes; all of them when empty.
std::set<int32_t> gShotFrames;
// --pass-times: the last frames of the count whose passes are timed.
int32_t gPassFrames = 0;

// The cost of each pass of the frames executed while it is on: the device
// is waited for before a pass and after its work (an event query, spun on),
// so that the time between is that pass's alone. The waits slow the frame;
// only a run that asks for the figures has them.
// The run's memory by owner, sampled at every capture step of a --pass-times
// run and once more at its end; printed as "capture: owner NOW PEAK NAME"
// (MiB: at the end and the highest sample). The device's owners come from
// its usage kinds; the engine heap's large owners are given on their own,
// then the rest of the heap, so the heap rows add up to "Engine Heap".
class MemoryOwners {
public:
    void Sample() {
        const Figures now = Take();
        for (int i = 0; i < kCount; ++i) {
            mNow[i] = now[i];
            mPeak[i] = std::max(mPeak[i], now[i]);
        }
    }

    void Print() const {
        for (int i = 0; i < kCount; ++i)
            std::printf("capture: owner %.2f %.2f %s\n", double(mNow[i]) / 1048576.0, double(mPeak[i]) / 1048576.0,
                        kNames[i]);
    }

private:
    enum Owner {
        eTextures,
        eRenderTargets,
        eShadowAtlas,
        eIndirectLighting,
        eMeshes,
        eParticles,
        eShaders,
        eAudioPool,
        eAudioInUse,
        eThreadScratch,
        eLuaPool,
        eAsyncHeap,
        eOtherHeap,
        eEngineHeap,
        kCount
    };
    static constexpr const char* kNames[kCount] = {
        "Textures",       "Render Targets",  "Shadow Atlas", "Indirect Lighting (lightmaps)",
        "Meshes",         "Particles",       "Shaders and Uniforms",
        "Heap: Audio Pool (reserved)",       "Audio Pool In Use",
        "Heap: Thread Scratch",              "Heap: Lua Pool", "Heap: Async Heap",
        "Heap: Other",    "Engine Heap",
    };
    using Figures = std::array<int64_t, kCount>;

    static Figures Take() {
        Figures f{};
        if (GFXPlatform::GetContext()) {
            RenderMemoryStats& stats = GFXPlatform::GetMemoryStats();
            auto add = [&](Owner owner, std::initializer_list<uint32_t> kinds) {
                for (uint32_t kind : kinds)
                    f[owner] += int64_t(stats.GetBytes(kind));
            };
            add(eTextures, {eRenderMemory_DiffuseTexture, eRenderMemory_NormalmapTexture, eRenderMemory_DetailTexture,
                            eRenderMemory_AOTexture, eRenderMemory_FontTexture, eRenderMemory_MiscTexture});
            add(eRenderTargets, {eRenderMemory_RenderTarget});
            add(eShadowAtlas, {eRenderMemory_ShadowMap});
            add(eIndirectLighting, {eRenderMemory_LightmapTexture});
            add(eMeshes, {eRenderMemory_StaticMesh, eRenderMemory_TextMesh, eRenderMemory_NPRLineMesh,
                          eRenderMemory_BokehMesh, eRenderMemory_DynamicMesh, eRenderMemory_GenericBuffer});
            add(eParticles, {eRenderMemory_ParticleTexture, eRenderMemory_ParticleMesh});
            add(eShaders, {eRenderMemory_EffectProgram, eRenderMemory_EffectShader, eRenderMemory_UniformBuffer,
                           eRenderMemory_StreamingUniform});
        }
        f[eAudioPool] = SoundSystemInternal::GetPoolMemoryHeld();
        f[eAudioInUse] = f[eAudioPool] > 0 ? SoundSystemInternal::QueryMemoryInUse() : 0;
        f[eThreadScratch] = int64_t(ThreadScratch::GetTotalBytes());
        f[eLuaPool] = LuaMemoryPool::Get().IsCreated() ? int64_t(LuaMemoryPool::kRegionBytes) : 0;
        f[eAsyncHeap] = AsyncHeap::Exists() ? int64_t(AsyncHeap::kRegionBytes) : 0;
        f[eEngineHeap] = Memory::GetAllocatedBytes();
        f[eOtherHeap] = f[eEngineHeap] - f[eAudioPool] - f[eThreadScratch] - f[eLuaPool] - f[eAsyncHeap];
        return f;
    }

    Figures mNow{};
    Figures mPeak{};
};

MemoryOwners gMemoryOwners;

class PassTimer final : public RenderPassWatcher {
public:
    void TurnOn() { mbOn.store(true, std::memory_order_release); }

    // A frame is timed whole or not at all: the switch is read as each
    // frame's execution begins (render thread), never in the middle of one.
    void BeginFrame() override {
        mbTiming = mbOn.load(std::memory_order_acquire);
        if (!mbTiming) return;
        Wait();
        mFrameStart = Clock::now();
    }
    void BeforePass(const RenderPass*) override {
        if (!mbTiming) return;
        Wait();
        mPassStart = Clock::now();
    }
    void AfterPass(const RenderPass* pass) override {
        if (!mbTiming) return;
        Wait();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - mPassStart).count();
        Figure& f = mFramePasses[pass->mpName ? pass->mpName : "(unnamed)"];
        f.ms += ms;
        ++f.runs;
        f.draws += pass->mDrawCount + pass->mDispatchCount;
    }
    void EndFrame() override {
        if (!mbTiming) return;
        mbTiming = false;
        Wait();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - mFrameStart).count();
        // The frame's figures join the totals whole, once it is done.
        std::lock_guard<std::mutex> lock(mLock);
        for (const auto& [name, add] : mFramePasses) {
            Figure& f = mPasses[name];
            f.ms += add.ms;
            f.runs += add.runs;
            f.draws += add.draws;
        }
        mFramePasses.clear();
        mFrameMs += ms;
        ++mFrames;
    }

    // Standard output: "capture: pass frames N, executed M ms" (the average
    // execution of a frame's views), then one line a pass name, costliest
    // first: "capture: pass MS RUNS DRAWS NAME", the name's milliseconds,
    // runs, and draws and dispatches submitted, a frame.
    void Print() {
        mbOn.store(false, std::memory_order_release);
        std::lock_guard<std::mutex> lock(mLock);

        const double frames = mFrames > 0 ? double(mFrames) : 1.0;
        std::printf("capture: pass frames %d, executed %.3f ms\n", mFrames, mFrameMs / frames);
        std::vector<std::pair<std::string, Figure>> sorted(mPasses.begin(), mPasses.end());
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return a.second.ms > b.second.ms; });
        for (const auto& [name, f] : sorted)
            std::printf("capture: pass %.3f %.2f %.1f %s\n", f.ms / frames, double(f.runs) / frames,
                        double(f.draws) / frames, name.c_str());
        PrintMemory();
        std::fflush(stdout);
    }

    // The memory the engine's own accounting holds at the end of the run:
    // "capture: memory MIB NAME", the device's bytes by usage kind, then the
    // engine heap's; then the owner table (see MemoryOwners).
    static void PrintMemory() {
        if (GFXPlatform::GetContext()) {
            RenderMemoryStats& stats = GFXPlatform::GetMemoryStats();
            for (uint32_t kind = 1; kind <= eRenderMemory_StreamingUniform; ++kind)
                if (const uint64_t bytes = stats.GetBytes(kind))
                    std::printf("capture: memory %.2f %s\n", double(bytes) / 1048576.0, GetRenderMemoryUsageName(kind));
        }
        std::printf("capture: memory %.2f Engine Heap\n", double(Memory::GetAllocatedBytes()) / 1048576.0);
        gMemoryOwners.Sample();
        gMemoryOwners.Print();
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Figure {
        double ms = 0;
        int64_t runs = 0;
        int64_t draws = 0;  // draws and dispatches
    };

    // Until the device has done what it was given (render thread, which holds it).
    void Wait() {
        gpu::Device* device = GFXPlatformContext_DX11::GetDevice();
        gpu::Context* context = GFXPlatformContext_DX11::GetDeviceContext();
        if (!device || !context) return;
        if (!mpQuery) {
            gpu::QueryDesc desc;
            desc.type = gpu::QueryType::Event;
            if (gpu::Failed(device->CreateQuery(desc, &mpQuery))) mpQuery = nullptr;
            if (!mpQuery) return;
        }
        context->End(mpQuery);
        uint32_t done = 0;
        while (context->GetData(mpQuery, &done, sizeof done, 0) != gpu::Result::Ok)
            std::this_thread::yield();
    }

    std::atomic<bool> mbOn{false};
    bool mbTiming = false;                        // render thread: this frame is timed
    std::map<std::string, Figure> mFramePasses;  // render thread: this frame's passes
    gpu::Query* mpQuery = nullptr;
    Clock::time_point mFrameStart, mPassStart;
    std::mutex mLock;
    std::map<std::string, Figure> mPasses;
    double mFrameMs = 0;
    int32_t mFrames = 0;
};

PassTimer* gPassTimer = nullptr;

class CaptureStep {
public:
    void Update() {
        ++mFrames;
        if (gSlowFrames > 0.0) std::this_thread::sleep_for(std::chrono::duration<double>(gSlowFrames));
        if (gFrameTimes) mMarks.push_back(std::chrono::steady_clock::now());
        if (gPassTimer && mFrames == gFrameLimit - gPassFrames) gPassTimer->TurnOn();
        if (gPassTimer) gMemoryOwners.Sample();
        if (!gFolder.empty() && (gShotFrames.empty() || gShotFrames.count(mFrames))) Write();
        // The next frame is drawn only when a shot is at most N frames after it.
        if (gDrawBeforeShots >= 0 && !gShotFrames.empty()) {
            const auto next = gShotFrames.lower_bound(mFrames + 1);
            if (next == gShotFrames.end() || *next - (mFrames + 1) > gDrawBeforeShots)
                GameEngine::RaiseSkipRenderCount(1);
        }
        if (gFrameLimit > 0 && mFrames >= gFrameLimit && !mbClosed) {
            mbClosed = true;
            if (gFrameTimes) PrintMarks();
            if (gPassTimer) gPassTimer->Print();
            TellTheScripts();
            // As the script's quit does: the application leaves with the window.
            if (GameWindow_WTL* window = GameEngine::GetGameWindow()) window->Close();
        }
    }

private:
    // The scripts' global "EngineOnFrameLimitReached", when they define one,
    // runs before the window closes (the scripts are gone by shutdown).
    static void TellTheScripts() {
        lua_State* L = ScriptManager::GetState();
        if (!L) return;
        const int top = lua_gettop(L);
        lua_getglobal(L, "EngineOnFrameLimitReached");
        if (lua_isfunction(L, -1)) ScriptManager::CallFunction(L, lua_gettop(L));
        lua_settop(L, top);
    }

    void Write() {
        std::vector<uint8_t> rgba;
        int32_t width = 0, height = 0;
        if (!RenderEngine::ReadBackBuffer(&rgba, &width, &height)) {
            if (!mbReported) EngineLog("capture", "frame %d: no back buffer to read", mFrames);
            mbReported = true;
            return;
        }
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%04d.png", mFrames);
        if (!rendershot::WritePng(gFolder + name, rgba, width, height) && !mbReported) {
            EngineLog("capture", "cannot write %s%s", gFolder.c_str(), name);
            mbReported = true;
        }
    }

    // One line on standard output: the monotonic clock's seconds at each
    // frame's capture step, for a program that runs the engine and measures
    // its frames (the clock is the system's, shared with that program).
    void PrintMarks() {
        std::string line = "capture: frame marks";
        char mark[32];
        for (const auto& at : mMarks) {
            std::snprintf(mark, sizeof mark, " %.6f",
                          std::chrono::duration<double>(at.time_since_epoch()).count());
            line += mark;
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }

    std::vector<std::chrono::steady_clock::time_point> mMarks;
    int32_t mFrames = 0;
    bool mbClosed = false;
    bool mbReported = false;
};

CaptureStep* gStep = nullptr;
EngineStepFunction gPreviousSlot = nullptr;

void CaptureFrame() {
    if (gPreviousSlot) gPreviousSlot();
    if (gStep) gStep->Update();
}

}  // namespace

namespace FrameCapture {

namespace {

// A flag's whole number from `least` to 1000000; false, with the reason, for
// anything else.
bool WholeNumber(const std::string& flag, const std::string& value, long least, int32_t* out, std::string* error) {
    char* end = nullptr;
    const long number = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end || number < least || number > kMaxFrames) {
        *error = flag + " takes a whole number from " + std::to_string(least) + " to 1000000, not \"" + value + "\"";
        return false;
    }
    *out = int32_t(number);
    return true;
}

// A flag's seconds above 0 and at most `most` (written `mostText`).
bool Seconds(const std::string& flag, const std::string& value, double most, const char* mostText, double* out,
             std::string* error) {
    char* end = nullptr;
    const double seconds = std::strtod(value.c_str(), &end);
    if (value.empty() || *end || !(seconds > 0.0) || seconds > most) {
        *error = flag + " takes seconds above 0 and at most " + mostText + ", not \"" + value + "\"";
        return false;
    }
    *out = seconds;
    return true;
}

}  // namespace

bool TakeArguments(std::vector<std::string>& arguments, std::string* error) {
    std::vector<std::string> kept;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& flag = arguments[i];
        if (flag == "--frame-times") {
            gFrameTimes = true;
            continue;
        }
        if (flag == "--null-device") {
            gNullDevice = true;
            continue;
        }
        if (flag != "--frames" && flag != "--screenshot" && flag != "--fixed-step" &&
            flag != "--screenshot-frames" && flag != "--draw-shots-only" && flag != "--slow-frames" &&
            flag != "--pass-times") {
            kept.push_back(flag);
            continue;
        }
        if (i + 1 >= arguments.size()) {
            *error = flag + " needs a value";
            return false;
        }
        const std::string& value = arguments[++i];
        if (flag == "--frames") {
            if (!WholeNumber(flag, value, 1, &gFrameLimit, error)) return false;
        } else if (flag == "--draw-shots-only") {
            if (!WholeNumber(flag, value, 0, &gDrawBeforeShots, error)) return false;
        } else if (flag == "--fixed-step") {
            double seconds = 0.0;
            if (!Seconds(flag, value, kMaxFixedStep, "0.1", &seconds, error)) return false;
            gFixedStep = float(seconds);
        } else if (flag == "--pass-times") {
            if (!WholeNumber(flag, value, 1, &gPassFrames, error)) return false;
        } else if (flag == "--slow-frames") {
            if (!Seconds(flag, value, 1.0, "1", &gSlowFrames, error)) return false;
        } else if (flag == "--screenshot-frames") {
            std::istringstream list(value);
            std::string item;
            std::set<int32_t> frames;
            while (std::getline(list, item, ',')) {
                char* end = nullptr;
                const long frame = std::strtol(item.c_str(), &end, 10);
                if (item.empty() || *end || frame < 1 || frame > kMaxFrames) {
                    frames.clear();
                    break;
                }
                frames.insert(int32_t(frame));
            }
            if (frames.empty() || value.back() == ',') {
                *error = "--screenshot-frames takes frame numbers from 1 to 1000000 apart by commas, not \"" +
                         value + "\"";
                return false;
            }
            gShotFrames = std::move(frames);
        } else {
            std::error_code failed;
            std::filesystem::create_directories(value, failed);
            if (value.empty() || !std::filesystem::is_directory(value)) {
                *error = "--screenshot cannot make the folder \"" + value + "\"";
                return false;
            }
            gFolder = std::filesystem::absolute(value).string();
        }
    }
    if (gPassFrames > 0 && gPassFrames >= gFrameLimit) {
        *error = "--pass-times needs a --frames count above its own";
        return false;
    }
    arguments.swap(kept);
    return true;
}

void Install() {
    // Every frame advances the game's clock by the step, however long it
    // took: what the game does at a frame no longer follows the machine's speed.
    if (gFixedStep > 0.0f) GameEngine::SetFixedTimeStep(gFixedStep);
    // A run that reads no picture draws nothing: the software rasterizer's
    // work is most of a headless frame's.
    if (gNullDevice) RenderEngine::SetNullDevice(true);
    if (gFrameLimit == 0 && gFolder.empty() && !gFrameTimes && gSlowFrames == 0.0) return;
    // The engine's frame clock counts whole milliseconds: a frame shorter
    // than one is held until the next tick. Timed frames run on the
    // performance counter, so that their marks show what each one costs.
    if (gFrameTimes) GameEngine::SetMillisecondClock(false);
    // A captured run is not held to the display's refresh.
    RenderEngine::SetPresentInterval(0);
    // Made once, for the life of the process: it counts across the cycles.
    static CaptureStep* const step = new CaptureStep();
    gStep = step;
    if (gPassFrames > 0 && !gPassTimer) {
        gPassTimer = new PassTimer();
        RenderPassWatch::Set(gPassTimer);
    }
    EngineSteps::ChainSlot(ePhase_Frame, "6.32", &CaptureFrame, &gPreviousSlot);
}

}  // namespace FrameCapture
