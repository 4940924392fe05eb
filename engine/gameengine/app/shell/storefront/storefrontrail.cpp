// The Rail adapter: its holder and start-up over Rail's achievement manager.
#include "gameengine/app/shell/storefront/storefrontrail.h"

#include "gameengine/app/shell/storefront/storefront.h"
#include "gameengine/app/shell/storefront/storefrontrows.h"

namespace {

// Shared by registration and Shutdown, so an event added here is both registered and taken out
// again.
constexpr int32_t kRailEvents[] = {storefront::kEventAchievementsReceived,
                                   storefront::kEventAchievementsStored, storefront::kEventStatsReceived};

// Passes the platform's calls to the Rail manager, and owns it and the client. Calls change the
// client's values and mark a store as pending; Update fires the events, which set the manager's
// received flags, and then flushes the marked stores. Achievements and statistics arrive by
// separate events, so each group of operations waits for its own flag.
class RailAdapter final : public StorefrontAdapter {
public:
    bool IsActive() const override { return mbActive; }

    bool Unlock(const String& name) override {
        if (!mpManager || !mpManager->mAchievementsReceived) return false;
        RailAchievementManager::Achievement& achievement = mpManager->FindOrAdd(name);
        // Apply reads this flag to choose between making and cancelling the achievement, so it
        // must be set first. mbAchieved, which scripts see, changes later through the manager's
        // events.
        achievement.mbAchievedClient = true;
        return mpManager->Apply(achievement);
    }
    bool SetStatInt(const String& name, int32_t value) override { return SetStat(name, value); }
    bool SetStatFloat(const String& name, float value) override { return SetStat(name, double(value)); }
    bool GetStatInt(const String& name, int32_t& out) override {
        // Read into a local so that out keeps its old value when the call fails.
        int32_t value = 0;
        if (!StatsReady() ||
            mpManager->mClient.GetStatValue(name.c_str(), &value) != storefront::kEventResultOK)
            return false;
        out = value;
        return true;
    }
    bool GetStatFloat(const String& name, float& out) override {
        // Rail's value is read as a double here and narrowed to float only after success.
        double value = 0.0;
        if (!StatsReady() ||
            mpManager->mClient.GetStatValue(name.c_str(), &value) != storefront::kEventResultOK)
            return false;
        out = float(value);
        return true;
    }
    // Withdrawn achievements are applied (cancelled); the statistics are
    // reset either way.
    void Reset(bool includeAchievements) override {
        if (!mpManager) return;
        if (includeAchievements) {
            for (auto& [name, achievement] : mpManager->mAchievements) {
                achievement.mbAchievedClient = false;
                // Before the achievements have arrived Apply returns false without calling the
                // client, so only the requested flags change.
                mpManager->Apply(achievement);
            }
        }
        mpManager->mClient.ResetAllStats();
    }
    void SetRichPresence(const String&, const String&) override {}
    bool OpenURL(const String& url) override {
        // Needs only the started client, not the achievement or statistics data.
        return mbActive && mpClient->NavigateWebPage(url.c_str(), true) == storefront::kEventResultOK;
    }
    void Register(const String& name) override {
        if (mpManager) mpManager->FindOrAdd(name);
    }
    void PushAchievements(lua_State* L) override {
        std::vector<StorefrontAchievementRow> rows;
        if (mpManager && mpManager->mAchievementsReceived)
            for (const auto& [name, achievement] : mpManager->mAchievements)
                rows.push_back({name, achievement.mAchievementID, achievement.mbAchieved});
        PushStorefrontAchievements(L, rows);
    }
    String GetGameLanguage() override { return String(); }
    uint64_t GetUserID() override { return 0; }

    void CreateHolder() {
        if (mbHolder) return;
        mbHolder = true;
        mbStartAttempted = false;
    }
    // The client starts on the first update with the holder; from the next
    // frame on its events are fired and the stores flushed.
    void Update() {
        if (!mbHolder) return;
        if (!mbStartAttempted) {
            Start();
            return;
        }
        if (!mbActive) return;
        // Events go first, so whatever their handlers change is in place when Flush runs in the
        // same frame.
        mpClient->FireEvents();
        if (mpManager) mpManager->Flush();
    }
    void Shutdown() {
        // The manager's own destructor does not unregister it, so its events are taken out here
        // before it is deleted, and while the client is still held.
        if (mpManager) {
            for (int32_t id : kRailEvents)
                mpClient->UnregisterEvent(id, mpManager);
            delete mpManager;
            mpManager = nullptr;
        }
        if (!mbHolder) return;
        if (mpClient) mpClient->Release();
        mpClient = nullptr;
        mbActive = false;
        mbHolder = false;
    }

private:
    bool StatsReady() const { return mpManager && mpManager->mStatsReceived; }
    // T is int32_t or double, which selects the client's matching SetStatValue. A store is marked
    // only for a value the client accepted; Flush sends it on a later update.
    template <class T>
    bool SetStat(const String& name, T value) {
        if (!StatsReady() ||
            mpManager->mClient.SetStatValue(name.c_str(), value) != storefront::kEventResultOK)
            return false;
        mpManager->mStatsStorePending = true;
        return true;
    }

    void Start() {
        // Marked before the client is opened: after a failure the adapter stays inactive until
        // Shutdown and a new CreateHolder allow another attempt.
        mbStartAttempted = true;
        storefront::EventClient* client = storefront::OpenEventClient();
        if (!client) return;
        if (!client->Initialize()) {
            client->Release();
            return;
        }
        mpClient = client;
        mbActive = true;
        CreateRailManager();
    }

    void CreateRailManager() {
        mpManager = new RailAchievementManager(*mpClient);
        // The one request for data this manager gets. Until the matching events arrive the
        // received flags stay false, and with them Unlock and the statistics calls report false.
        mpManager->RequestData();
        for (int32_t id : kRailEvents)
            mpClient->RegisterEvent(id, mpManager);
    }

    bool mbHolder = false;
    bool mbStartAttempted = false;
    bool mbActive = false;
    storefront::EventClient* mpClient = nullptr;
    RailAchievementManager* mpManager = nullptr;
};

RailAdapter gRail;

}  // namespace

StorefrontAdapter& GetRailAdapter() { return gRail; }
void CreateRailHolder() { gRail.CreateHolder(); }
void UpdateRail() { gRail.Update(); }
void ShutdownRail() { gRail.Shutdown(); }
