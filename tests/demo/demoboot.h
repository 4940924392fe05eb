// The built demo booted in this process as the executable boots it (the
// engine's areas installed, its cycles run from the demo's data folder
// with user folders of the run's own, headless), with a probe that runs
// once per engine frame as a periodic object until it says the run is
// over; then the window closes and the engine shuts down. What the probe
// saw is kept for the test to check after the run: the engine's own
// start-up filled every registration the probe reaches.
#pragma once

#include <gtest/gtest.h>
#include <lauxlib.h>
#include <lua.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/apptest.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/core/shared/periodic.h"
#include "gameengine/engineareas.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/engine/renderengine.h"
#include "support/glsession.h"

namespace demoboot {

// A chunk run in the state under pcall: its one result as text, or the
// error. The stack is left as it was.
inline std::string RunChunk(lua_State* L, const char* chunk) {
    const int top = lua_gettop(L);
    std::string out;
    if (luaL_loadstring(L, chunk) != LUA_OK || lua_pcallk(L, 0, 1, 0, 0, nullptr) != LUA_OK)
        out = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    else
        out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(not text)";
    lua_settop(L, top);
    return out;
}

// The probe: called each frame with the frame's count from 1; true ends
// the run. A run also ends after `kMaxFrames` frames.
using Probe = std::function<bool(int32_t frame)>;
inline constexpr int32_t kMaxFrames = 2000;

class ProbeStep final : public Periodic {
public:
    explicit ProbeStep(Probe probe) : mProbe(std::move(probe)) {}
    void Update() override {
        if (mbDone) return;
        // The driver's process-long blocks stay attributable to it in leak
        // reports: pinned while it is loaded.
        if (++mFrames == 1) glsession::PinLoadedModules();
        if (mProbe(mFrames) || mFrames >= kMaxFrames) {
            mbDone = true;
            if (GameWindow_WTL* window = GameEngine::GetGameWindow()) window->Close();
        }
    }
    int32_t GetFrames() const { return mFrames; }

private:
    Probe mProbe;
    int32_t mFrames = 0;
    bool mbDone = false;
};

// The engine boots once in a process (its final shutdown is not undone):
// each boot test is a suite of its own, and CTest runs every suite in a
// process of its own. A second boot in one process is skipped.
inline bool& BootedInThisProcess() {
    static bool booted = false;
    return booted;
}

class DemoBoot {
public:
    // The user folders and the environment of a headless run of `bootScript`
    // (a script of the demo; empty: the game's own).
    explicit DemoBoot(const std::string& bootScript = std::string()) {
        std::filesystem::permissions(mFolders.Path("runtime"), std::filesystem::perms::owner_all);
        mFolders.Set("SDL_VIDEODRIVER", "offscreen");
        mFolders.Set("SDL_AUDIODRIVER", "dummy");
        mFolders.Set("QUORVANE_DEMO_BOOT", bootScript);
        // As scripts/run-demo.sh: the demo's own cipher configuration.
        mFolders.Set("QUORVANE_LEGACY_CIPHER", std::string(QV_DEMO_FOLDER) + "/demo-cipher.conf");
    }

    // Another variable of the run's environment (restored with the others).
    void SetEnvironment(const char* name, const std::string& value) { mFolders.Set(name, value); }

    // Before Run, for a test that reads nothing the GL device draws: the
    // engine draws on the null device and its clock takes the fixed step of
    // a thirtieth of a second, as the executable's --null-device and
    // --fixed-step make it (the software rasterizer's work is nearly all of
    // a drawn frame's).
    void OnTheNullDevice() {
        RenderEngine::SetNullDevice(true);
        GameEngine::SetFixedTimeStep(1.0f / 30.0f);
    }

    // Before Run, for a test that reads the pictures the GL device draws:
    // the engine's clock takes the fixed step of a thirtieth of a second, as
    // the executable's --fixed-step makes it, so what a frame shows is what
    // the game time of its count shows, however long the frames take. Also
    // for a test on the GL device that counts frames and checks nothing of
    // real time: under the fixed step nothing paces to the wall clock (the
    // start's overlay holds its frames for no housekeeping turn), so the run
    // takes only its frames' work.
    void OnTheFixedStep() { GameEngine::SetFixedTimeStep(1.0f / 30.0f); }

    // A user folder of the run ("data", "config", "cache", "runtime").
    std::string Path(const char* name) const { return mFolders.Path(name); }

    // The engine's cycles from the demo's data folder, the probe running
    // each frame; the exit code of the game.
    int Run(Probe probe) {
        BootedInThisProcess() = true;
        if (chdir(QV_DEMO_DATA) != 0) {
            ADD_FAILURE() << "no demo data at " << QV_DEMO_DATA;
            return -1;
        }
        GameEngine::SetExecutablePath(QV_GAMEENGINE);
        InstallEngineAreas();
        ProbeStep step(std::move(probe));
        const int code = GameEngine::RunCycles("");
        mFrames = step.GetFrames();
        return code;
    }
    int32_t GetFrames() const { return mFrames; }

private:
    // Restores the working folder and the environment when the run is over.
    apptest::ScopedUserFolders mFolders;
    int32_t mFrames = 0;
};

// The fixture of a boot test: skipped when an engine already booted in
// this process (a run of several suites in one program).
class DemoBootTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (BootedInThisProcess()) GTEST_SKIP() << "the engine boots once in a process: run this suite alone";
    }
};

}  // namespace demoboot
