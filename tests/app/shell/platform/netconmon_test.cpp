// The connectivity monitor with an injected resolver: false until the first
// probe ends, the flag following each lookup's answer, the probe host
// setting, and a platform destroyed in the middle of a lookup.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/apptest.h"
#include "gameengine/app/shell/platform/platformpc.h"

namespace netconmon_test {
namespace {

// A resolver that answers what the test says, and only once the test lets it.
struct Resolver {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    bool answer = false;
    int32_t lookups = 0;
    int32_t waiting = 0;
    std::string host;
};
Resolver gResolver;

bool Resolve(const char* host) {
    std::unique_lock<std::mutex> lock(gResolver.lock);
    gResolver.host = host;
    ++gResolver.waiting;
    gResolver.changed.notify_all();
    gResolver.changed.wait(lock, [] { return gResolver.open; });
    --gResolver.waiting;
    ++gResolver.lookups;
    gResolver.changed.notify_all();
    return gResolver.answer;
}

class ConnectivityThreads : public ::testing::Test {
protected:
    ConnectivityThreads() {
        std::lock_guard<std::mutex> lock(gResolver.lock);
        gResolver.open = false;
        gResolver.answer = false;
        gResolver.lookups = 0;
        gResolver.waiting = 0;
        Platform_PC::SetResolver(&Resolve);
    }
    ~ConnectivityThreads() override {
        Open(true);
        Platform_PC::SetResolver(nullptr);
        Platform_PC::SetProbePeriodMs(0);
    }
    void Open(bool open, bool answer = false) {
        std::lock_guard<std::mutex> lock(gResolver.lock);
        gResolver.open = open;
        gResolver.answer = answer;
        gResolver.changed.notify_all();
    }
    // Until a lookup is under way.
    void AwaitLookup() {
        std::unique_lock<std::mutex> lock(gResolver.lock);
        ASSERT_TRUE(
            gResolver.changed.wait_for(lock, std::chrono::seconds(30), [] { return gResolver.waiting > 0; }));
    }
    // Until `count` lookups have ended.
    void AwaitLookups(int32_t count) {
        std::unique_lock<std::mutex> lock(gResolver.lock);
        ASSERT_TRUE(gResolver.changed.wait_for(lock, std::chrono::seconds(30),
                                               [count] { return gResolver.lookups >= count; }));
    }
    // The flag as the main thread sees it after a lookup ended: the store
    // follows the lookup's return, so it may take a moment.
    static bool ConnectedAfter(Platform_PC& platform, bool expected) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (platform.IsConnectedToInternet() != expected && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return platform.IsConnectedToInternet();
    }

    apptest::ScopedUserFolders folders;
};

TEST_F(ConnectivityThreads, TheFlagIsFalseUntilAProbeSucceedsAndFollowsEachLookup) {
    folders.Set("QUORVANE_PROBE_HOST", "probe.quorvane.test");
    // Probes a hundredth of a second apart here (the game's are a second).
    Platform_PC::SetProbePeriodMs(10);
    Platform_PC platform;
    AwaitLookup();
    EXPECT_FALSE(platform.IsConnectedToInternet()) << "before the first probe ends";
    {
        std::lock_guard<std::mutex> lock(gResolver.lock);
        EXPECT_EQ(gResolver.host, "probe.quorvane.test");
    }
    Open(true, false);
    AwaitLookups(1);
    EXPECT_FALSE(ConnectedAfter(platform, false)) << "a failed lookup";
    Open(true, true);
    AwaitLookups(2);
    EXPECT_TRUE(ConnectedAfter(platform, true));
    Open(true, false);
    AwaitLookups(3);
    EXPECT_FALSE(ConnectedAfter(platform, false)) << "the flag falls with the next failed lookup";
}

TEST_F(ConnectivityThreads, DestructionDuringALookupReturnsWhenTheLookupReturns) {
    auto* platform = new Platform_PC;
    AwaitLookup();
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        delete platform;
        destroyed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(destroyed) << "the destructor waits for the lookup";
    Open(true, true);
    destroyer.join();
    EXPECT_TRUE(destroyed);
}

TEST_F(ConnectivityThreads, AMonitorStartedAgainWaitsItsSecondBetweenProbes) {
    Platform_PC platform;
    Open(true, true);
    AwaitLookups(1);
    platform.StopNetConMon();
    platform.StartNetConMon();
    AwaitLookups(2);
    const auto from = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // One probe a second at most: a test thread the machine holds up longer
    // than the 200 ms allows one more for each second it was away. Waits cut
    // short would probe without pause, hundreds of times.
    const auto away = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - from);
    std::lock_guard<std::mutex> lock(gResolver.lock);
    EXPECT_LE(gResolver.lookups, 3 + int(away.count())) << "the stop request of before does not cut the waits short";
}

TEST_F(ConnectivityThreads, TheDefaultProbeHostIsAWellKnownOne) {
    folders.Unset("QUORVANE_PROBE_HOST");
    EXPECT_EQ(Platform_PC::GetProbeHost(), String("example.com"));
    folders.Set("QUORVANE_PROBE_HOST", "");
    EXPECT_EQ(Platform_PC::GetProbeHost(), String("example.com"));
}

}  // namespace
}  // namespace netconmon_test
