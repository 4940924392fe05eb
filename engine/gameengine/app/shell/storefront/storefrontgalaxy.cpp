// The GOG Galaxy adapter: its holder and single start attempt with the two
// identifiers of "platform.prop", the achievement manager with its four
// listeners, the sign-in retries and the pending store.
#include "gameengine/app/shell/storefront/storefrontgalaxy.h"

#include <algorithm>

#include "gameengine/app/shell/storefront/storefront.h"
#include "gameengine/app/shell/storefront/storefrontrows.h"
#include "gameengine/core/log/debuglog.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/diag/timer.h"
#include "gameengine/meta/properties/propertyset.h"
#include "platform/os/time.h"
#include "platform/storefront/storefront.h"

namespace {

// The names scripts use have dots where Galaxy's have underscores.
String ApiNameOf(const String& name) {
    // Works on a copy: "chapter.one.done" becomes "chapter_one_done". A name already in Galaxy's
    // form passes through unchanged, which lets FindOrAdd take both forms.
    String api = name;
    for (char& c : api)
        if (c == '.') c = '_';
    return api;
}

String ScriptNameOf(const String& apiName) {
    String id = apiName;
    for (char& c : id)
        if (c == '_') c = '.';
    return id;
}

// Fills only what it finds: when the property set or a key is absent, the matching string keeps
// the value the caller gave it. Start passes empty strings and takes two empty results as having
// no identifiers.
void ReadPlatformProps(String* clientId, String* clientSecret) {
    Handle<PropertySet> settings(ResourceAddress(String("platform.prop")),
                                 GetMetaClassDescription<PropertySet>());
    PropertySet* set = settings.GetObject();
    if (!set) return;
    if (const String* id = set->GetKeyValue<String>(Symbol("Galaxy Client ID"))) *clientId = *id;
    if (const String* secret = set->GetKeyValue<String>(Symbol("Galaxy Client Secret")))
        *clientSecret = *secret;
}

// Called once per start attempt, so a replacement counts only if it is set before the first update
// that follows CreateHolder.
GalaxyIdentifierSource gIdentifierSource = &ReadPlatformProps;

}  // namespace

// Mirrors Galaxy's achievement states and drives the sign-in. The adapter calls FrameStep on its
// updates; the client's answers come back through the listeners into the On... methods, which
// change the flags the next FrameStep reads. A successful sign-in requests the statistics, and
// their arrival opens CanAct. The client is handed pointers to the listener members, so the object
// has to stay at one address from construction to destruction.
class GogAchievementManager {
public:
    explicit GogAchievementManager(storefront::ListenerClient& client);
    virtual ~GogAchievementManager();

    virtual void OnStatsRetrieved();
    // Specified with no engine user named.
    virtual void OnStatsRetrieveFailed();
    virtual void OnStatsStored();
    // Specified with no engine user named.
    virtual void OnStatsStoreFailed();
    virtual void OnAchievementUnlocked(const char* name);
    virtual void OnAuthSuccess();
    // Specified with no engine user named.
    virtual void OnAuthLost();
    // Specified with no engine user named.
    virtual void OnAuthFailure(int32_t reason);

    void FrameStep();
    GogAchievement& FindOrAdd(const String& name);
    // Both are needed: losing the sign-in leaves mStatsReceived set, so mSignedIn is what shuts
    // the operations off until the next OnAuthSuccess.
    bool CanAct() const { return mStatsReceived && mSignedIn; }

    storefront::ListenerClient& mClient;
    // Keyed by the name Galaxy knows, so a script name and a notification
    // about it find the same entry.
    Map<String, GogAchievement> mAchievements;
    // Set by RefreshAll and not cleared afterwards, so PushAchievements still lists the last known
    // states while signed out.
    bool mStatsReceived = false;
    bool mSignedIn = false;
    // Starts true so that the first FrameStep signs in unprompted. Failure reasons 1, 2, 4 and 5
    // clear it and end the retries.
    bool mSignInWanted = true;
    // True while a SignIn waits for its answer; without it FrameStep would call SignIn again on
    // each frame of the wait.
    bool mSignInRequested = false;
    // In performance counter ticks, while mRetryDelay is in seconds; FrameStep converts before it
    // compares them.
    int64_t mRetryStart = 0;
    float mRetryDelay = 0.0f;
    // Raised by Unlock and lowered by FrameStep once the client accepts the store.
    bool mStorePending = false;

private:
    void RefreshAll();
    void Refresh(GogAchievement& achievement);
    void RequestStatistics();

    // Points back to the manager without owning it: the listeners are members of that manager and
    // end with it.
    struct Forwarder : storefront::Listener {
        explicit Forwarder(GogAchievementManager* manager) : mpManager(manager) {}
        GogAchievementManager* mpManager;
    };
    struct UserStatsReceivedListener final : Forwarder {
        using Forwarder::Forwarder;
        void OnStatsRetrieveSuccess(uint64_t) override { mpManager->OnStatsRetrieved(); }
        // Specified with no engine user named: the local client never reports a failed read.
        void OnStatsRetrieveFailure(uint64_t) override { mpManager->OnStatsRetrieveFailed(); }
    };
    struct StatStoreListener final : Forwarder {
        using Forwarder::Forwarder;
        void OnStatsStoreSuccess() override { mpManager->OnStatsStored(); }
        // Specified with no engine user named: the local client never reports a failed store.
        void OnStatsStoreFailure() override { mpManager->OnStatsStoreFailed(); }
    };
    struct AchievementStoreListener final : Forwarder {
        using Forwarder::Forwarder;
        void OnAchievementUnlocked(const char* name) override { mpManager->OnAchievementUnlocked(name); }
    };
    struct AuthListener final : Forwarder {
        using Forwarder::Forwarder;
        void OnAuthSuccess() override { mpManager->OnAuthSuccess(); }
        // Specified with no engine user named.
        void OnAuthLost() override { mpManager->OnAuthLost(); }
        // Specified with no engine user named.
        void OnAuthFailure(int32_t reason) override { mpManager->OnAuthFailure(reason); }
    };

    UserStatsReceivedListener mStatsListener{this};
    StatStoreListener mStoreListener{this};
    AchievementStoreListener mAchievementListener{this};
    AuthListener mAuthListener{this};
};

// The retry clock starts now with a delay of 0, so the first FrameStep finds the wait already
// over.
GogAchievementManager::GogAchievementManager(storefront::ListenerClient& client)
    : mClient(client), mRetryStart(os::QueryPerformanceCounter()) {
    mClient.RegisterListener(storefront::eListenerStatsRetrieve, &mStatsListener);
    mClient.RegisterListener(storefront::eListenerStatsStore, &mStoreListener);
    mClient.RegisterListener(storefront::eListenerAchievementChange, &mAchievementListener);
    mClient.RegisterListener(storefront::eListenerAuth, &mAuthListener);
}

GogAchievementManager::~GogAchievementManager() {
    // Takes out the same four pairs the constructor put in. This still uses mClient, so the
    // manager must be destroyed before the client is released.
    mClient.UnregisterListener(storefront::eListenerStatsRetrieve, &mStatsListener);
    mClient.UnregisterListener(storefront::eListenerStatsStore, &mStoreListener);
    mClient.UnregisterListener(storefront::eListenerAchievementChange, &mAchievementListener);
    mClient.UnregisterListener(storefront::eListenerAuth, &mAuthListener);
}

void GogAchievementManager::OnStatsRetrieved() {
    DebugLog(eDebugLog_Debug, false, "GOG GALAXY: Stats retrieved!\n");
    RefreshAll();
}

void GogAchievementManager::OnStatsRetrieveFailed() {
    DebugLog(eDebugLog_Debug, false, "GOG GALAXY: Stats retrieve failed!\n");
}

void GogAchievementManager::OnStatsStored() {
    DebugLog(eDebugLog_Debug, false, "GOG GALAXY: Stat stored!\n");
}

void GogAchievementManager::OnStatsStoreFailed() {
    DebugLog(eDebugLog_Debug, false, "GOG GALAXY: Stats store failed!\n");
    // Reads the states again so that the entries show what the client holds after the failed
    // store.
    RefreshAll();
}

void GogAchievementManager::OnAchievementUnlocked(const char* name) {
    DebugLogf(eDebugLog_Debug, "GOG GALAXY: Achievement %s stored\n", name ? name : "");
    // The name arrives in Galaxy's form, which ApiNameOf leaves as it is, so an achievement
    // registered under its script name is found; an unknown one gets a new entry. A null name is
    // only logged, as empty text.
    if (name) FindOrAdd(String(name)).mAchieved = true;
}

void GogAchievementManager::OnAuthSuccess() {
    DebugLog(eDebugLog_Debug, false, "GOG GALAXY: Authentication completed\n");
    mSignInWanted = mSignInRequested = false;
    // Has to be set before RequestStatistics, which does nothing while signed out.
    mSignedIn = true;
    mRetryDelay = 1.0f;
    RequestStatistics();
}

void GogAchievementManager::OnAuthLost() {
    DebugLog(eDebugLog_Debug, false, "GOG GALAXY: Lost authentication\n");
    mRetryStart = os::QueryPerformanceCounter();
    // A lost session is retried without a wait; the growing delay applies to failed attempts.
    mRetryDelay = 0.0f;
    mSignInWanted = true;
    mSignedIn = false;
}

void GogAchievementManager::OnAuthFailure(int32_t reason) {
    DebugLogf(eDebugLog_Debug, "GOG GALAXY: Failed to authenticate because of %d\n", reason);
    // Reasons 0 and 3 are retried after a longer wait, and the second group stops the retries. A
    // reason in neither group leaves mSignInWanted and the delay as they were.
    if (reason == 0 || reason == 3) {
        mSignInWanted = true;
        // Doubles the wait with a floor of one second: starting from 0, successive failures give
        // 2, 4, then 8 seconds.
        mRetryDelay = std::max(mRetryDelay, 1.0f) * 2.0f;
    } else if (reason == 1 || reason == 2 || reason == 4 || reason == 5) {
        mSignInWanted = false;
    }
    // Restarting the clock here makes the delay count from the failure, not from the SignIn call.
    mRetryStart = os::QueryPerformanceCounter();
    mSignInRequested = false;
}

// Signed in, it sends a pending store; signed out, it signs in when that is wanted, not already
// under way, and the delay has passed. With a delay of 2 and ticks of 0.001 seconds, 1500 ticks
// give 1.5 and it waits, while 2000 give 2.0 and it signs in.
void GogAchievementManager::FrameStep() {
    if (mSignedIn) {
        // A store that reported an error stays pending for the next frame.
        if (mStorePending) mStorePending = !mClient.StoreStatsAndAchievements();
    } else if (mSignInWanted && !mSignInRequested &&
               double(mRetryDelay) <=
                   double(os::QueryPerformanceCounter() - mRetryStart) * Timer::GetSecondsPerCount()) {
        mClient.SignIn(false);
        mSignInRequested = true;
    }
    // Runs in both states, since the answer to SignIn has to be picked up while still signed out.
    mClient.ProcessData();
}

GogAchievement& GogAchievementManager::FindOrAdd(const String& name) {
    const String api = ApiNameOf(name);
    // One lookup finds or inserts, and only a new entry gets its name and a first read.
    // Registering "a.b" and then "a_b" yields a single entry.
    auto [it, added] = mAchievements.try_emplace(api);
    if (added) {
        it->second.mApiName = api;
        Refresh(it->second);
    }
    return it->second;
}

void GogAchievementManager::RefreshAll() {
    mStatsReceived = true;
    for (auto& [name, achievement] : mAchievements)
        Refresh(achievement);
}

void GogAchievementManager::Refresh(GogAchievement& achievement) {
    // While signed out mAchieved keeps its value; RefreshAll catches up once the statistics arrive
    // after the sign-in.
    if (!mSignedIn) return;
    uint32_t unlockTime = 0;
    mClient.GetAchievement(achievement.mApiName.c_str(), &achievement.mAchieved, &unlockTime,
                           mClient.GetUserID());
}

void GogAchievementManager::RequestStatistics() {
    if (mSignedIn) mClient.RequestUserStatsAndAchievements(mClient.GetUserID());
}

namespace {

// Connects the platform's calls to the manager and owns both client and manager. A successful
// Start sets mbActive, mpClient and mpManager together and Shutdown clears them together, so code
// that has checked one may use the others. No destructor releases them, which leaves the cleanup
// to Shutdown.
class GalaxyAdapter final : public StorefrontAdapter {
public:
    bool IsActive() const override { return mbActive; }

    bool Unlock(const String& name) override {
        if (!Ready()) return false;
        const bool ok = mpManager->mClient.SetAchievement(ApiNameOf(name).c_str());
        // Only marks the store, so several unlocks before the next FrameStep share one. mAchieved
        // is not touched here: OnAchievementUnlocked sets it when Galaxy reports the unlock.
        mpManager->mStorePending = true;
        return ok;
    }
    bool SetStatInt(const String& name, int32_t value) override {
        return Ready() && mpManager->mClient.SetStatInt(name.c_str(), value);
    }
    bool SetStatFloat(const String& name, float value) override {
        return Ready() && mpManager->mClient.SetStatFloat(name.c_str(), value);
    }
    bool GetStatInt(const String& name, int32_t& out) override {
        return Ready() && mpManager->mClient.GetStatInt(name.c_str(), &out, mpManager->mClient.GetUserID());
    }
    bool GetStatFloat(const String& name, float& out) override {
        return Ready() && mpManager->mClient.GetStatFloat(name.c_str(), &out, mpManager->mClient.GetUserID());
    }
    // Only a reset that includes the achievements reaches Galaxy.
    void Reset(bool includeAchievements) override {
        if (!Ready() || !includeAchievements) return;
        if (!mpManager->mClient.ResetStatsAndAchievements()) {
            DebugLog(eDebugLog_Debug, false, "error resetting stats\n");
            return;
        }
        for (auto& [name, achievement] : mpManager->mAchievements)
            achievement.mAchieved = false;
    }
    // The value goes under the fixed key "status"; the key the caller passes is dropped.
    void SetRichPresence(const String&, const String& value) override {
        if (Ready() && !mpManager->mClient.SetRichPresence("status", value.c_str()))
            DebugLog(eDebugLog_Debug, false, "error SetRichPresenceContext\n");
    }
    bool OpenURL(const String& url) override {
        // Needs the client but neither the sign-in nor the statistics, so a page can open while
        // Ready is still false.
        if (!mpClient || mpClient->GetOverlayState() != storefront::kOverlayInitialized) return false;
        mpClient->ShowOverlayWithWebPage(url.c_str());
        return true;
    }
    void Register(const String& name) override {
        if (mpManager) mpManager->FindOrAdd(name);
    }
    // An achievement registered as "a.b" gives a row with the key "a_b" and the id "a.b".
    void PushAchievements(lua_State* L) override {
        std::vector<StorefrontAchievementRow> rows;
        if (mpManager && mpManager->mStatsReceived)
            for (const auto& [name, achievement] : mpManager->mAchievements)
                rows.push_back(
                    {achievement.mApiName, ScriptNameOf(achievement.mApiName), achievement.mAchieved});
        PushStorefrontAchievements(L, rows);
    }
    String GetGameLanguage() override {
        return mbActive ? String(mpClient->GetCurrentGameLanguage(0).c_str()) : String();
    }
    uint64_t GetUserID() override {
        return mpManager && mpManager->mSignedIn ? mpManager->mClient.GetUserID() : 0;
    }

    void CreateHolder() {
        if (mbHolder) return;
        mbHolder = true;
        // A holder made after Shutdown gets a new attempt, while a repeated CreateHolder returns
        // above and cannot retry a failed start.
        mbStartAttempted = false;
    }
    void Update() {
        if (!mbHolder) return;
        if (!mbStartAttempted) Start();
        if (mbActive) mpManager->FrameStep();
    }
    void Shutdown() {
        if (!mbHolder) return;
        // Deleted ahead of Release because its destructor still unregisters the listeners from the
        // client.
        delete mpManager;
        mpManager = nullptr;
        if (mbActive) {
            mpClient->Release();
            mpClient = nullptr;
            mbActive = false;
        }
        mbHolder = false;
    }

private:
    bool Ready() const { return mpManager && mpManager->CanAct(); }

    void Start() {
        // Set before anything can fail, so after an early return below the adapter stays inactive
        // and later updates do not try again.
        mbStartAttempted = true;
        storefront::ListenerClient* client = storefront::OpenListenerClient();
        if (!client) return;
        String clientId, clientSecret;
        gIdentifierSource(&clientId, &clientSecret);
        bool initialized = false;
        // The identifiers go to the client only: they are never logged.
        if (!clientId.empty() || !clientSecret.empty())
            initialized = client->Init(std::string(clientId.view()), std::string(clientSecret.view()), ".");
        else
            DebugLog(eDebugLog_Debug, false, "Galaxy not running. Invalid arguments \n");
        // Also reached with Init skipped because both identifiers were empty. The client is
        // released here since mpClient does not hold it yet and Shutdown would not reach it.
        if (!initialized || !client->HasStats()) {
            DebugLog(eDebugLog_Debug, false, "Galaxy not running. \n");
            client->Release();
            return;
        }
        mpClient = client;
        mbActive = true;
        mpManager = new GogAchievementManager(*client);
    }

    bool mbHolder = false;
    bool mbStartAttempted = false;
    bool mbActive = false;
    storefront::ListenerClient* mpClient = nullptr;
    GogAchievementManager* mpManager = nullptr;
};

GalaxyAdapter gGalaxy;

}  // namespace

StorefrontAdapter& GetGalaxyAdapter() { return gGalaxy; }
void CreateGalaxyHolder() { gGalaxy.CreateHolder(); }
void UpdateGalaxy() { gGalaxy.Update(); }
void ShutdownGalaxy() { gGalaxy.Shutdown(); }
void SetGalaxyIdentifierSource(GalaxyIdentifierSource source) {
    gIdentifierSource = source ? source : &ReadPlatformProps;
}
