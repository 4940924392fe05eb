// The built demo booted in this process as the executable boots it (the
// engine's areas installed, its cycles run from the demo's data folder
// with user folders of the run's own, headless), with a probe that runs
// once per engine frame as a periodic object until it says the run is
// over; then the window closes and the engine shuts down. What the probe
// saw is kept for the test to check after the run: the engine's own
// start-up filled every registration the probe reaches.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gameengine/app/gameengine.h"
#include "gameengine/app/gamewindow.h"
#include "gameengine/app/periodic.h"
#include "gameengine/engineareas.h"
#include "gameengine/meta/propertyset.h"
#include "stream/resourcetest.h"
#include "support/glsession.h"

namespace demoboot {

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
    // The folders and the environment of a headless run of `bootScript`
    // (a script of the demo; empty: the game's own).
    explicit DemoBoot(const std::string& bootScript = std::string()) {
        for (const char* name : {"data", "config", "cache", "runtime"})
            std::filesystem::create_directories(mRoot.File(name));
        std::filesystem::permissions(mRoot.File("runtime"), std::filesystem::perms::owner_all);
        Set("XDG_DATA_HOME", mRoot.File("data"));
        Set("XDG_CONFIG_HOME", mRoot.File("config"));
        Set("XDG_CACHE_HOME", mRoot.File("cache"));
        Set("XDG_RUNTIME_DIR", mRoot.File("runtime"));
        Set("SDL_VIDEODRIVER", "offscreen");
        Set("SDL_AUDIODRIVER", "dummy");
        Set("QUORVANE_DEMO_BOOT", bootScript);
        Unset("DISPLAY");
        Unset("WAYLAND_DISPLAY");
        // As scripts/run-demo.sh: the demo's own cipher configuration.
        Set("QUORVANE_LEGACY_CIPHER", std::string(QV_DEMO_FOLDER) + "/demo-cipher.conf");
        char cwd[4096];
        mWorkingFolder = getcwd(cwd, sizeof cwd) ? cwd : "";
    }
    ~DemoBoot() {
        if (!mWorkingFolder.empty() && chdir(mWorkingFolder.c_str()) != 0)
            ADD_FAILURE() << "cwd not restored";
        for (auto it = mSaved.rbegin(); it != mSaved.rend(); ++it) {
            if (it->mbWasSet)
                setenv(it->mName.c_str(), it->mValue.c_str(), 1);
            else
                unsetenv(it->mName.c_str());
        }
    }
    DemoBoot(const DemoBoot&) = delete;
    DemoBoot& operator=(const DemoBoot&) = delete;

    // The user preferences file the engine reads at start-up, written before
    // the run (where the engine looks for it: "Quorvane Games/", then the
    // executable's folder name).
    std::string PreferencesFolder() const {
        const std::filesystem::path executable(QV_GAMEENGINE);
        return (std::filesystem::path(mRoot.File("data")) / "Quorvane Games" /
                executable.parent_path().filename())
            .string();
    }
    const restest::TempFolder& Root() const { return mRoot; }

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
    struct Saved {
        std::string mName, mValue;
        bool mbWasSet;
    };
    void Save(const char* name) {
        const char* value = std::getenv(name);
        mSaved.push_back({name, value ? value : "", value != nullptr});
    }
    void Set(const char* name, const std::string& value) {
        Save(name);
        setenv(name, value.c_str(), 1);
    }
    void Unset(const char* name) {
        Save(name);
        unsetenv(name);
    }

    restest::TempFolder mRoot;
    std::string mWorkingFolder;
    std::vector<Saved> mSaved;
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
