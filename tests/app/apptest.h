// Application-shell tests: a process environment of their own (temporary
// XDG folders and working folder, no display, no cipher configuration), the
// step trace, an injected clock and sleep, and a render layer double.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gameengine/app/shell/application.h"
#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/app/shell/platform/registryvalues.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "platform/os/time.h"
#include "stream/resourcetest.h"

namespace apptest {

// The user's folders, the runtime folder and the working folder, each in a
// temporary tree, for as long as the object lives.
class ScopedUserFolders {
public:
    ScopedUserFolders() {
        for (const char* name : {"data", "config", "cache", "runtime", "work"})
            std::filesystem::create_directories(mRoot.File(name));
        Set("XDG_DATA_HOME", mRoot.File("data"));
        Set("XDG_CONFIG_HOME", mRoot.File("config"));
        Set("XDG_CACHE_HOME", mRoot.File("cache"));
        Set("XDG_RUNTIME_DIR", mRoot.File("runtime"));
        Unset("DISPLAY");
        Unset("WAYLAND_DISPLAY");
        Unset("SDL_VIDEODRIVER");
        Unset("QUORVANE_LEGACY_CIPHER");
        Unset("QUORVANE_STOREFRONT");
        // The connectivity monitor asks the hosts file, not the network.
        Set("QUORVANE_PROBE_HOST", "localhost");
        char cwd[4096];
        mWorkingFolder = getcwd(cwd, sizeof cwd) ? cwd : "";
        if (chdir(mRoot.File("work").c_str()) != 0) ADD_FAILURE() << "no working folder";
        RegistryValues::SetPath(std::string());
    }
    ~ScopedUserFolders() {
        if (!mWorkingFolder.empty() && chdir(mWorkingFolder.c_str()) != 0)
            ADD_FAILURE() << "cwd not restored";
        for (auto it = mSaved.rbegin(); it != mSaved.rend(); ++it) {
            if (it->mbWasSet)
                setenv(it->mName.c_str(), it->mValue.c_str(), 1);
            else
                unsetenv(it->mName.c_str());
        }
        RegistryValues::SetPath(std::string());
    }
    ScopedUserFolders(const ScopedUserFolders&) = delete;
    ScopedUserFolders& operator=(const ScopedUserFolders&) = delete;

    std::string Path(const char* name) const { return mRoot.File(name); }
    // The folder the user folders are in.
    const std::string& Root() const { return mRoot.Path(); }
    void Set(const char* name, const std::string& value) {
        Save(name);
        setenv(name, value.c_str(), 1);
    }
    void Unset(const char* name) {
        Save(name);
        unsetenv(name);
    }

private:
    struct Saved {
        std::string mName;
        std::string mValue;
        bool mbWasSet;
    };
    void Save(const char* name) {
        const char* value = std::getenv(name);
        mSaved.push_back({name, value ? value : "", value != nullptr});
    }

    restest::TempFolder mRoot;
    std::string mWorkingFolder;
    std::vector<Saved> mSaved;
};

// Every step reached, as "<phase>:<id>".
class StepTrace {
public:
    StepTrace() { EngineSteps::SetTraceHook(&Record, this); }
    ~StepTrace() { EngineSteps::SetTraceHook(nullptr, nullptr); }
    StepTrace(const StepTrace&) = delete;
    StepTrace& operator=(const StepTrace&) = delete;

    // The ids of one phase, in order, since the last Clear.
    std::vector<std::string> Of(EnginePhase phase) const {
        std::vector<std::string> out;
        for (const auto& [p, id] : mSteps)
            if (p == phase) out.push_back(id);
        return out;
    }
    void Clear() { mSteps.clear(); }

private:
    static void Record(EnginePhase phase, const char* id, void* user) {
        static_cast<StepTrace*>(user)->mSteps.emplace_back(phase, id);
    }
    std::vector<std::pair<EnginePhase, std::string>> mSteps;
};

// The clock in nanoseconds; sleeps advance it.
inline std::atomic<int64_t> gNowNs{1'000'000'000};
inline std::vector<int32_t> gSleeps;
inline int64_t Now() { return gNowNs.load(); }
inline void Advance(double seconds) { gNowNs += int64_t(seconds * 1e9); }

// Engine frames of 16 ms on the injected clock, with a short sleep between
// them for the workers, until the condition holds (20,000 at most).
template <class Condition>
bool FramesUntil(Condition condition) {
    for (int i = 0; i < 20000 && !condition(); ++i) {
        Advance(0.016);
        GameEngine::Loop();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}
inline void FakeSleep(int32_t milliseconds) {
    gSleeps.push_back(milliseconds);
    Advance(milliseconds * 0.001);
}

class ScopedClock {
public:
    ScopedClock() {
        gSleeps.clear();
        os::SetClockOverride(&Now);
        GameEngine::SetSleepFunction(&FakeSleep);
    }
    ~ScopedClock() {
        os::SetClockOverride(nullptr);
        GameEngine::SetSleepFunction(nullptr);
    }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

// A render layer that counts what the engine asks of it.
class CountingRenderer final : public EngineRenderer {
public:
    bool InitializeForWindow(void* nativeWindow) override {
        ++mInitializations;
        mpLastWindow = nativeWindow;
        return mbDeviceWorks;
    }
    void Shutdown(bool restart) override { mShutdowns.push_back(restart); }
    bool RenderSceneFrame() override {
        ++mFrames;
        return true;
    }
    void RenderSkippedFrame() override { ++mSkipped; }
    bool IsRenderingEnabled() override { return mbEnabled; }
    bool IsDeviceHeld() override { return mbHeld; }
    void AcquireDevice() override {
        ++mAcquisitions;
        mbHeld = true;
    }

    bool mbDeviceWorks = true;
    bool mbEnabled = true;
    bool mbHeld = false;
    int32_t mInitializations = 0;
    void* mpLastWindow = nullptr;
    std::vector<bool> mShutdowns;
    int32_t mFrames = 0;
    int32_t mSkipped = 0;
    int32_t mAcquisitions = 0;
};

// Installs the services for a test and empties them afterwards.
class ScopedServices {
public:
    ScopedServices() { GetEngineServices() = EngineServices(); }
    ~ScopedServices() { GetEngineServices() = EngineServices(); }
    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;
    EngineServices* operator->() const { return &GetEngineServices(); }
};

// One engine cycle for the test: initialized in SetUp, shut down for good in
// TearDown (unless the test did).
// The clock is the injected one from before the first tick.
class EngineCycleTest : public ::testing::Test {
protected:
    // Before the engine starts: services a test installs.
    virtual void Configure() {}

    void SetUp() override {
        Configure();
        ASSERT_TRUE(GameEngine::Initialize(""));
        GameEngine::ClearRestartRequest();
        ASSERT_NE(GameEngine::GetGameWindow(), nullptr);
    }
    void TearDown() override {
        GameEngine::ClearRestartRequest();
        if (GameEngine::IsSuspended()) GameEngine::SetSuspended(false);
        GameEngine::Shutdown();
        Application_PC::ClearQuit();
        // The engine's slots go, and with them the user-location hook an
        // area's install set beside them: a later cycle whose shutdown no
        // longer runs that area's step must not reach its state either.
        EngineSteps::ClearSlots();
        GameEngine::SetUserLocationHook(nullptr);
    }

    // Shows the game window and reads what it was sent.
    void ShowWindow() {
        GameEngine::GetGameWindow()->Show(1);
        Application_PC::PumpMessages();
    }

    ScopedUserFolders folders;
    ScopedServices services;
    ScopedClock clock;
};

// A property set put in the object cache under the name, by handle.
inline Handle<PropertySet> CachedPropertySet(const char* name, PropertySet* set) {
    HandleBase handle;
    ObjCacheMgr::AddCachedObject(handle, ResourceAddress(String(name)), set,
                                 GetMetaClassDescription<PropertySet>());
    Handle<PropertySet> out;
    out.SetObjectInfo(handle.GetObjectInfo());
    return out;
}

}  // namespace apptest
