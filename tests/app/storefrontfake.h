// Storefront fakes: the three clients the adapters find, scripted by the
// test: what each call answers, which calls fail, and the events and
// notifications delivered at the next pump. Every call is recorded.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gameengine/core/base/string.h"
#include "platform/storefront/storefront.h"

namespace storefrontfake {

// What every fake shares: whether the opener finds it, whether it starts,
// the calls it saw, the calls that fail, and the deliveries of the next pump.
struct FakeBase {
    bool mbPresent = false;
    bool mbStarts = true;
    int32_t mOpened = 0;
    int32_t mReleased = 0;
    std::vector<std::string> mCalls;
    // A call named here reports an error (the name as recorded, before the blank).
    std::set<std::string> mFailing;
    // Stores that fail before one works.
    int32_t mStoreFailures = 0;
    std::string mLanguage;
    std::map<std::string, bool> mAchievements;
    std::map<std::string, int32_t> mInts;
    std::map<std::string, float> mFloats;

    bool Call(const std::string& call);
    // Whether this store works (recorded as `call`).
    bool Store(const char* call);
    void Later(std::function<void()> delivery) { mPending.push_back(std::move(delivery)); }
    void Deliver();
    // The calls recorded since the last look, then forgotten.
    std::vector<std::string> TakeCalls();

private:
    std::deque<std::function<void()>> mPending;
};

class FakeCallbackClient final : public storefront::CallbackClient, public FakeBase {
public:
    void QueueStatsReceived(uint64_t gameId, int32_t result);
    void QueueStatsStored(uint64_t gameId, int32_t result);
    void QueueAchievementStored(uint64_t gameId, const char* name, uint32_t current, uint32_t maximum);

    bool Initialize() override;
    void Release() override { ++mReleased; }
    // Recorded in mRegistrations as "register <id> <size>" and "unregister <id> <size>".
    void RegisterCallback(storefront::CallbackBase* callback, int32_t id) override;
    void UnregisterCallback(storefront::CallbackBase* callback) override;
    void RunCallbacks() override { Deliver(); }
    uint32_t GetAppID() override { return mAppID; }
    bool IsLoggedOn() override { return mbLoggedOn; }
    uint64_t GetUserID() override { return mUserID; }
    bool RequestCurrentStats() override { return Call("RequestCurrentStats"); }
    bool SetAchievement(const char* name) override;
    bool GetAchievement(const char* name, bool* achieved) override;
    bool SetStat(const char* name, int32_t value) override;
    bool SetStat(const char* name, float value) override;
    bool GetStat(const char* name, int32_t* value) override;
    bool GetStat(const char* name, float* value) override;
    bool StoreStats() override { return Store("StoreStats"); }
    bool ResetAllStats(bool achievementsToo) override;
    bool SetRichPresence(const char* key, const char* value) override;
    void ActivateOverlay(const char* dialog) override { Call(std::string("ActivateOverlay ") + dialog); }
    bool IsOverlayEnabled() override { return mbOverlay; }
    void ActivateOverlayToWebPage(const char* url) override {
        Call(std::string("ActivateOverlayToWebPage ") + url);
    }
    std::string GetCurrentGameLanguage() override { return mLanguage; }
    void WriteMiniDump(uint32_t exceptionCode, const void*, uint32_t buildNumber) override {
        Call("WriteMiniDump " + std::to_string(exceptionCode) + " " + std::to_string(buildNumber));
    }

    uint32_t mAppID = 0x1000123;  // the game id is its low 24 bits
    bool mbLoggedOn = true;
    uint64_t mUserID = 76561197960287930ull;
    bool mbOverlay = false;
    storefront::RegisteredCallbacks mCallbacks;
    std::vector<std::string> mRegistrations;
};

class FakeListenerClient final : public storefront::ListenerClient, public FakeBase {
public:
    void QueueAuthSuccess();
    void QueueAuthFailure(int32_t reason);
    void QueueAuthLost();
    void QueueStatsRetrieved();
    void QueueStatsStoreFailure();
    void QueueAchievementUnlocked(const char* name);

    bool Init(const std::string& clientId, const std::string& clientSecret,
              const char* configFolder) override;
    bool HasStats() override { return mbHasStats; }
    void Release() override { ++mReleased; }
    void ProcessData() override { Deliver(); }
    bool RegisterListener(storefront::ListenerType type, storefront::Listener* listener) override;
    void UnregisterListener(storefront::ListenerType type, storefront::Listener* listener) override;
    bool SignIn(bool requireOnline) override;
    uint64_t GetUserID() override { return mUserID; }
    bool RequestUserStatsAndAchievements(uint64_t user) override;
    bool SetAchievement(const char* name) override;
    bool GetAchievement(const char* name, bool* achieved, uint32_t* unlockTime, uint64_t user) override;
    bool SetStatInt(const char* name, int32_t value) override;
    bool SetStatFloat(const char* name, float value) override;
    bool GetStatInt(const char* name, int32_t* value, uint64_t user) override;
    bool GetStatFloat(const char* name, float* value, uint64_t user) override;
    bool StoreStatsAndAchievements() override { return Store("StoreStatsAndAchievements"); }
    bool ResetStatsAndAchievements() override;
    bool SetRichPresence(const char* key, const char* value) override;
    int32_t GetOverlayState() override { return mOverlayState; }
    bool ShowOverlayWithWebPage(const char* url) override;
    std::string GetCurrentGameLanguage(uint64_t productId) override;

    bool mbHasStats = true;
    uint64_t mUserID = 48000000000000123ull;
    int32_t mOverlayState = 0;
    std::string mClientId, mClientSecret;
    std::vector<std::pair<storefront::ListenerType, storefront::Listener*>> mListeners;

private:
    void Tell(storefront::ListenerType type, std::function<void(storefront::Listener&)> notify);
};

class FakeEventClient final : public storefront::EventClient, public FakeBase {
public:
    void QueueEvent(int32_t eventId);

    bool Initialize() override;
    void Release() override { ++mReleased; }
    void FireEvents() override { Deliver(); }
    bool RegisterEvent(int32_t eventId, storefront::EventHandler* handler) override;
    void UnregisterEvent(int32_t eventId, storefront::EventHandler* handler) override;
    int32_t AsyncRequestAchievement() override { return Result(Call("AsyncRequestAchievement")); }
    int32_t HasAchieved(const char* name, bool* achieved) override;
    int32_t MakeAchievement(const char* name) override;
    int32_t CancelAchievement(const char* name) override;
    int32_t AsyncStoreAchievement() override { return Result(Store("AsyncStoreAchievement")); }
    int32_t AsyncRequestStats() override { return Result(Call("AsyncRequestStats")); }
    int32_t SetStatValue(const char* name, int32_t value) override;
    int32_t SetStatValue(const char* name, double value) override;
    int32_t GetStatValue(const char* name, int32_t* value) override;
    int32_t GetStatValue(const char* name, double* value) override;
    int32_t AsyncStoreStats() override { return Result(Store("AsyncStoreStats")); }
    int32_t ResetAllStats() override;
    int32_t NavigateWebPage(const char* url, bool newTab) override;

    std::vector<std::pair<int32_t, storefront::EventHandler*>> mHandlers;

private:
    static int32_t Result(bool ok) { return ok ? storefront::kEventResultOK : storefront::kEventResultFail; }
};

// The fakes as the clients the adapters find, for the life of the object; a
// fake is found only while its mbPresent is set. The adapters are shut down
// before and after, and the second adapter gets the identifiers given here.
class ScopedStorefronts {
public:
    ScopedStorefronts();
    ~ScopedStorefronts();
    ScopedStorefronts(const ScopedStorefronts&) = delete;
    ScopedStorefronts& operator=(const ScopedStorefronts&) = delete;

    FakeCallbackClient first;
    FakeListenerClient second;
    FakeEventClient third;
    String clientId = "client-id-1";
    String clientSecret = "secret-2";
};

}  // namespace storefrontfake
