// The Rail adapter: its holder and start-up, Rail's achievement manager with
// its three events, the requested and reported achievement states and the
// two pending stores.
#include <map>

#include "gameengine/app/storefront.h"
#include "gameengine/app/storefrontrows.h"
#include "platform/storefront/storefront.h"

// Connects the storefront interface to Rail through an event client, covering achievements,
// statistics and web pages. RailAdapter owns the client and the manager; the manager receives
// Rail's events and keeps the achievement states. CreateHolder must come first, the next Update
// starts the client, and later ones fire events and then flush pending stores. Changes are made on
// the client at once but stored only in that flush. Until the matching received event arrives,
// unlocking and reading or writing statistics return false.
class RailAchievementManager final : public storefront::EventHandler {
public:
    struct Achievement {
        String mName;
        bool mAchieved = false;   // as Rail reports it
        bool mRequested = false;  // what the game asked for last
    };

    explicit RailAchievementManager(storefront::EventClient& client) : mClient(client) {}

    // Asks for the player's achievements, then statistics; false when a
    // request was refused.
    bool RequestData() {
        // A refused achievement request returns at once, so statistics are not asked for.
        if (mClient.AsyncRequestAchievement() != storefront::kEventResultOK) return false;
        return mClient.AsyncRequestStats() == storefront::kEventResultOK;
    }

    void OnEvent(int32_t eventId, const void*) override { OnRailEvent(eventId); }
    void OnRailEvent(int32_t eventId) {
        switch (eventId) {
            case storefront::kEventStatsReceived:
                mStatsReceived = true;
                break;
            case storefront::kEventAchievementsReceived:
                mAchievementsReceived = true;
                // Names registered before the data arrived could not be looked up then, so their
                // state is read now.
                for (auto& [name, achievement] : mAchievements)
                    Refresh(achievement);
                break;
            // What was asked for is what Rail now holds.
            case storefront::kEventAchievementsStored:
                for (auto& [name, achievement] : mAchievements)
                    achievement.mAchieved = achievement.mRequested;
                break;
            default:
                break;
        }
    }

    // A store Rail refuses stays pending for the next frame.
    void Flush() {
        // The client is called only while a store is pending, and the two stores are independent:
        // a refused achievement store does not hold back the statistics.
        if (mAchievementStorePending && mClient.AsyncStoreAchievement() == storefront::kEventResultOK)
            mAchievementStorePending = false;
        if (mStatsStorePending && mClient.AsyncStoreStats() == storefront::kEventResultOK)
            mStatsStorePending = false;
    }

    // True means Rail accepted the change and a store is pending, not that it is stored yet.
    // Several changes in one frame share a single store.
    bool Apply(Achievement& achievement) {
        if (!mAchievementsReceived) return false;
        const int32_t result = achievement.mRequested ? mClient.MakeAchievement(achievement.mName.c_str())
                                                      : mClient.CancelAchievement(achievement.mName.c_str());
        if (result != storefront::kEventResultOK) return false;
        mAchievementStorePending = true;
        return true;
    }

    // The reference stays valid when other names are added, since map insertion does not move
    // existing entries.
    Achievement& FindOrAdd(const String& name) {
        auto [it, added] = mAchievements.try_emplace(name);
        if (added) {
            it->second.mName = name;
            Refresh(it->second);
        }
        return it->second;
    }

    // Not owned: the adapter releases the client, and must delete this manager first.
    storefront::EventClient& mClient;
    bool mAchievementsReceived = false;
    bool mAchievementStorePending = false;
    bool mStatsReceived = false;
    bool mStatsStorePending = false;
    std::map<String, Achievement> mAchievements;

private:
    void Refresh(Achievement& achievement) {
        // Before the data arrives nothing is asked and mAchieved keeps its initial false; the
        // received event repeats the lookup.
        if (mAchievementsReceived) mClient.HasAchieved(achievement.mName.c_str(), &achievement.mAchieved);
    }
};

namespace {

// Registration and removal both walk this list, so an event added here is also unregistered on
// shutdown.
constexpr int32_t kRailEvents[] = {storefront::kEventAchievementsReceived,
                                   storefront::kEventAchievementsStored, storefront::kEventStatsReceived};

class RailAdapter final : public StorefrontAdapter {
public:
    bool IsActive() const override { return mbActive; }

    bool Unlock(const String& name) override {
        // An unlock that comes before the data is refused and not remembered: mRequested stays
        // unset, so the caller has to ask again.
        if (!mpManager || !mpManager->mAchievementsReceived) return false;
        RailAchievementManager::Achievement& achievement = mpManager->FindOrAdd(name);
        achievement.mRequested = true;
        return mpManager->Apply(achievement);
    }
    bool SetStatInt(const String& name, int32_t value) override { return SetStat(name, value); }
    // Float statistics are passed to Rail as double and narrowed again when read.
    bool SetStatFloat(const String& name, float value) override { return SetStat(name, double(value)); }
    bool GetStatInt(const String& name, int32_t& out) override {
        // Reading into a local leaves the caller's value untouched on failure.
        int32_t value = 0;
        if (!StatsReady() ||
            mpManager->mClient.GetStatValue(name.c_str(), &value) != storefront::kEventResultOK)
            return false;
        out = value;
        return true;
    }
    bool GetStatFloat(const String& name, float& out) override {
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
        // Before the achievements have arrived, Apply refuses and this only clears the requests.
        if (includeAchievements) {
            for (auto& [name, achievement] : mpManager->mAchievements) {
                achievement.mRequested = false;
                mpManager->Apply(achievement);
            }
        }
        mpManager->mClient.ResetAllStats();
    }
    void SetRichPresence(const String&, const String&) override {}
    bool OpenURL(const String& url) override {
        // mbActive implies a client, so no separate null test is needed.
        return mbActive && mpClient->NavigateWebPage(url.c_str(), true) == storefront::kEventResultOK;
    }
    void Register(const String& name) override {
        if (mpManager) mpManager->FindOrAdd(name);
    }
    void PushAchievements(lua_State* L) override {
        std::vector<StorefrontAchievementRow> rows;
        // The rows stay empty until Rail has reported, but the push is still made.
        if (mpManager && mpManager->mAchievementsReceived)
            for (const auto& [name, achievement] : mpManager->mAchievements)
                rows.push_back({name, achievement.mName, achievement.mAchieved});
        PushStorefrontAchievements(L, rows);
    }
    String GetGameLanguage() override { return String(); }
    uint64_t GetUserID() override { return 0; }

    // Repeated calls do nothing while the holder exists. Clearing the attempt flag lets the client
    // start again after a Shutdown.
    void CreateHolder() {
        if (mbHolder) return;
        mbHolder = true;
        mbStartAttempted = false;
    }
    // The client starts on the first update with the holder; from the next
    // frame on its events are fired and the stores flushed.
    void Update() {
        if (!mbHolder) return;
        // Start is tried once per holder. If it fails, later calls stop at the mbActive test until
        // Shutdown and CreateHolder have run again.
        if (!mbStartAttempted) {
            Start();
            return;
        }
        if (!mbActive) return;
        mpClient->FireEvents();
        if (mpManager) mpManager->Flush();
    }
    void Shutdown() {
        if (mpManager) {
            // The client holds the manager's address for each event, so it is unregistered before
            // the delete. The manager goes before the client because it keeps a reference to it.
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
    // False also without a manager, so callers may use mpManager once this is true.
    bool StatsReady() const { return mpManager && mpManager->mStatsReceived; }
    template <class T>
    bool SetStat(const String& name, T value) {
        if (!StatsReady() ||
            mpManager->mClient.SetStatValue(name.c_str(), value) != storefront::kEventResultOK)
            return false;
        // Marked only after Rail accepted the value; the next Flush sends it.
        mpManager->mStatsStorePending = true;
        return true;
    }

    void Start() {
        mbStartAttempted = true;
        storefront::EventClient* client = storefront::OpenEventClient();
        if (!client) return;
        // A client that fails to initialize is released here and never stored, so mpClient is
        // either null or initialized.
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
        mpManager->RequestData();
        for (int32_t id : kRailEvents)
            mpClient->RegisterEvent(id, mpManager);
    }

    bool mbHolder = false;
    bool mbStartAttempted = false;
    // Set only together with mpClient and cleared with it in Shutdown.
    bool mbActive = false;
    storefront::EventClient* mpClient = nullptr;
    RailAchievementManager* mpManager = nullptr;
};

// The one adapter behind the free functions below; it does nothing until CreateRailHolder is
// called.
RailAdapter gRail;

}  // namespace

StorefrontAdapter& GetRailAdapter() { return gRail; }
void CreateRailHolder() { gRail.CreateHolder(); }
void UpdateRail() { gRail.Update(); }
void ShutdownRail() { gRail.Shutdown(); }
