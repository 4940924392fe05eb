// The Steam adapter: its holder and single start attempt, Steam's
// achievement manager with its three callbacks, the pending store, and the
// crash-dump comment and the crash hand-over set once the client started.
#include "gameengine/app/shell/storefront/storefrontsteam.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/storefront/storefront.h"
#include "gameengine/app/shell/storefront/storefrontrows.h"
#include "gameengine/buildinfo.h"
#include "gameengine/core/diag/crashhandler.h"
#include "platform/storefront/storefront.h"

namespace Steam {

// Its callbacks are taken out of the client when it is destroyed.
class AchievementManager final {
public:
    // Keeps the low 24 bits, the part of a Steam game id that holds the app id: 480 stays 480,
    // while 0x010001E0 would become 0x1E0. The callbacks compare their game id with this value.
    explicit AchievementManager(storefront::CallbackClient& client)
        : mClient(client), mGameID(client.GetAppID() & 0xFFFFFFu) {
        mStatsReceivedCallback.Register(mClient);
        mStatsStoredCallback.Register(mClient);
        mAchievementStoredCallback.Register(mClient);
        // Without a logged-on user nothing is requested, and mStatsReceived stays false until a
        // statistics callback for this game arrives.
        if (mClient.IsLoggedOn()) mClient.RequestCurrentStats();
    }

    void OnStatsReceived(const storefront::StatsReceived& data) {
        // Results for another game id or with an error are ignored, so a failed read does not open
        // the operations that wait for mStatsReceived.
        if (data.mGameID != mGameID || data.mResult != storefront::eResultOK) return;
        ReadAll();
    }
    // Refused values were reverted by the client: what it holds is current.
    void OnStatsStored(const storefront::StatsStored& data) {
        if (data.mGameID != mGameID || data.mResult != storefront::eResultInvalidParam) return;
        ReadAll();
    }
    // Both progress values 0 is an unlock; anything else a progress notice.
    // The name is read up to its zero or the end of its array.
    void OnAchievementStored(const storefront::AchievementStored& data) {
        // A notice with progress 3 of 10 stops here; 0 of 0 goes on and marks the achievement.
        if (data.mGameID != mGameID || data.mCurProgress != 0 || data.mMaxProgress != 0) return;
        FindOrAdd(String(data.mName, strnlen(data.mName, sizeof data.mName))).mAchieved = true;
    }

    // An entry made before the statistics arrive starts as not achieved, and ReadAll fills it in
    // later. One made afterwards is read at once, because no further ReadAll may follow.
    Achievement& FindOrAdd(const String& name) {
        auto [it, added] = mAchievements.try_emplace(name);
        if (added) {
            it->second.mName = name;
            if (mStatsReceived) mClient.GetAchievement(name.c_str(), &it->second.mAchieved);
        }
        return it->second;
    }

    storefront::CallbackClient& mClient;
    uint64_t mGameID;
    Map<String, Achievement> mAchievements;
    bool mStatsReceived = false;
    bool mStorePending = false;

private:
    // Each callback holds the manager's address, so the manager must not be moved while they are
    // registered.
    Steam::CCallback<AchievementManager, storefront::StatsReceived> mStatsReceivedCallback{
        this, &AchievementManager::OnStatsReceived};
    Steam::CCallback<AchievementManager, storefront::StatsStored> mStatsStoredCallback{
        this, &AchievementManager::OnStatsStored};
    Steam::CCallback<AchievementManager, storefront::AchievementStored> mAchievementStoredCallback{
        this, &AchievementManager::OnAchievementStored};

    // The client writes straight into each entry's mAchieved. Entries registered later are read by
    // FindOrAdd, which relies on the flag set here.
    void ReadAll() {
        mStatsReceived = true;
        for (auto& [name, achievement] : mAchievements)
            mClient.GetAchievement(achievement.mName.c_str(), &achievement.mAchieved);
    }
};

}  // namespace Steam

namespace {

// The running client that takes crashes (the dump writer runs in the signal
// handler, so it reads this without a lock).
std::atomic<storefront::CallbackClient*> gCrashClient{nullptr};

// The pointer is loaded once into a local, so the null test and the call use the same value even
// if Shutdown clears gCrashClient in between. The acquire load pairs with the release store in
// Start.
void WriteSteamDump(uint32_t exceptionCode, const void* exceptionInfo, uint32_t buildNumber) {
    if (storefront::CallbackClient* client = gCrashClient.load(std::memory_order_acquire))
        client->WriteMiniDump(exceptionCode, exceptionInfo, buildNumber);
}

// The sizes include the terminating zero, which leaves 63 characters for a key and 255 for a
// value.
constexpr size_t kRichPresenceKeyBytes = 64;
constexpr size_t kRichPresenceValueBytes = 256;
constexpr size_t kCommentBytes = 1024;

// Passes the platform's calls to the Steam manager and owns it and the client. Most achievement
// and statistics calls wait for Ready; rich presence needs just the manager, and the overlay page
// and language just the started client. Update runs the callbacks that feed the manager and then
// sends a pending store. Start also connects the client to the crash handler, which Shutdown has
// to undo before it releases the client.
class SteamAdapter final : public StorefrontAdapter {
public:
    bool IsActive() const override { return mbActive; }

    bool Unlock(const String& name) override {
        if (!Ready()) return false;
        mpManager->mClient.SetAchievement(name.c_str());
        // The store goes out in Update, so several unlocks in one frame share it. mAchieved
        // changes only when OnAchievementStored reports the unlock.
        mpManager->mStorePending = true;
        return true;
    }
    bool SetStatInt(const String& name, int32_t value) override {
        return Ready() && mpManager->mClient.SetStat(name.c_str(), value);
    }
    bool SetStatFloat(const String& name, float value) override {
        return Ready() && mpManager->mClient.SetStat(name.c_str(), value);
    }
    bool GetStatInt(const String& name, int32_t& out) override {
        return Ready() && mpManager->mClient.GetStat(name.c_str(), &out);
    }
    bool GetStatFloat(const String& name, float& out) override {
        return Ready() && mpManager->mClient.GetStat(name.c_str(), &out);
    }
    void Reset(bool includeAchievements) override {
        // The client's reset runs in the middle of this test: it happens for statistics alone too,
        // but the loop below runs only when it succeeded and included the achievements.
        if (!Ready() || !mpManager->mClient.ResetAllStats(includeAchievements) || !includeAchievements)
            return;
        for (auto& [name, achievement] : mpManager->mAchievements)
            achievement.mAchieved = false;
    }
    void SetRichPresence(const String& key, const String& value) override {
        if (!mpManager) return;
        char keyText[kRichPresenceKeyBytes];
        char valueText[kRichPresenceValueBytes];
        // snprintf cuts text that is too long and still ends it with a zero: a value of 300
        // characters is sent as its first 255.
        std::snprintf(keyText, sizeof keyText, "%s", key.c_str());
        std::snprintf(valueText, sizeof valueText, "%s", value.c_str());
        mpManager->mClient.SetRichPresence(keyText, valueText);
    }
    bool OpenURL(const String& url) override {
        if (!mbHolder || !mbActive || !mpClient->IsOverlayEnabled()) return false;
        mpClient->ActivateOverlayToWebPage(url.c_str());
        return true;
    }
    void Register(const String& name) override {
        if (mpManager) mpManager->FindOrAdd(name);
    }
    void PushAchievements(lua_State* L) override {
        std::vector<StorefrontAchievementRow> rows;
        if (mpManager && mpManager->mStatsReceived)
            for (const auto& [name, achievement] : mpManager->mAchievements)
                rows.push_back({achievement.mName, achievement.mName, achievement.mAchieved});
        PushStorefrontAchievements(L, rows);
    }
    String GetGameLanguage() override {
        return mbActive ? String(mpClient->GetCurrentGameLanguage().c_str()) : String();
    }
    // The log-on is asked for on each call, so the id falls back to 0 when the user is no longer
    // logged on.
    uint64_t GetUserID() override { return mbActive && mpClient->IsLoggedOn() ? mpClient->GetUserID() : 0; }

    void CreateHolder() {
        if (mbHolder) return;
        mbHolder = true;
        // Gives a holder made after Shutdown a new start attempt; while a holder exists, the
        // return above keeps a failed start from being repeated.
        mbStartAttempted = false;
    }
    void Update() {
        if (!mbHolder) return;
        if (!mbStartAttempted) Start();
        if (!mbActive) return;
        // Run before the store check, so a store goes out after the handlers have worked through
        // this frame's callbacks.
        mpClient->RunCallbacks();
        // A failed store is sent again next frame.
        if (mpManager && mpManager->mStorePending) mpManager->mStorePending = !mpClient->StoreStats();
    }
    void Shutdown() {
        if (!mbHolder) return;
        // The manager goes first, because its callbacks are removed from the client when it is
        // destroyed and that needs the client still held.
        delete mpManager;
        mpManager = nullptr;
        if (mbActive) {
            // The order matters: the crash handler lets go of the writer, then the pointer the
            // writer reads is cleared, and only then is the client released. Releasing earlier
            // would leave a crash with a pointer to a released client.
            CrashHandler::SetStorefrontDumpWriter(nullptr);
            gCrashClient.store(nullptr, std::memory_order_release);
            mpClient->Release();
            mpClient = nullptr;
            mbActive = false;
        }
        mbHolder = false;
    }
    // Like the other achievement operations, only once the statistics arrived.
    void OpenAchievementUI() {
        if (Ready()) mpManager->mClient.ActivateOverlay("Achievements");
    }

private:
    bool Ready() const { return mpManager && mpManager->mStatsReceived; }

    // The one attempt of the process: the adapter stays as it comes out.
    void Start() {
        // Marked first, so a client that cannot be opened or initialized is not tried again on the
        // next update.
        mbStartAttempted = true;
        storefront::CallbackClient* client = storefront::OpenCallbackClient();
        if (!client) return;
        if (!client->Initialize()) {
            client->Release();
            return;
        }
        mpClient = client;
        mbActive = true;
        mpManager = new Steam::AchievementManager(*client);
        char comment[kCommentBytes];
        // Gives the project name, "Autobuild" and the build id joined by " - ", cut to 1023
        // characters if longer.
        std::snprintf(comment, sizeof comment, "%s - %s - %s", GameEngine::GetProductProjectName().c_str(),
                      "Autobuild", BuildInfo::GetBuildId());
        CrashHandler::SetDumpComment(comment);
        // Stored before the writer is installed, so WriteSteamDump finds the client from its first
        // possible call.
        gCrashClient.store(client, std::memory_order_release);
        CrashHandler::SetStorefrontDumpWriter(&WriteSteamDump);
    }

    bool mbHolder = false;
    bool mbStartAttempted = false;
    bool mbActive = false;
    storefront::CallbackClient* mpClient = nullptr;
    Steam::AchievementManager* mpManager = nullptr;
};

// Lives as long as the process and has no destructor that frees the client or manager, so
// ShutdownSteam has to be called for that.
SteamAdapter gSteam;

}  // namespace

StorefrontAdapter& GetSteamAdapter() { return gSteam; }
void CreateSteamHolder() { gSteam.CreateHolder(); }
void UpdateSteam() { gSteam.Update(); }
void ShutdownSteam() { gSteam.Shutdown(); }
void OpenSteamAchievementUI() { gSteam.OpenAchievementUI(); }
