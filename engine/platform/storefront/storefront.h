// Storefront layer: the clients the engine's three storefront adapters talk
// to, each in its adapter's terms (start and release, a pump that delivers
// events, statistics and achievements, store and reset, rich presence, the
// overlay page, the user id, the game language), and where a client comes
// from.
//
// Back ends: none (no client library: the opener answers null and the
// adapter stays inactive), and the local one (localclient.h), which keeps
// achievements and statistics in a JSON file per adapter under the user's
// data folder. Which adapters find the local client is a setting: the
// environment variable QUORVANE_STOREFRONT lists their kinds, separated by
// commas ("callback", "listener", "event"); by default none does.
//
// Every call reports failure by its result; nothing is thrown. Clients are
// used from the main thread only, and deliver their events inside the pump.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace storefront {

enum class ClientKind : int32_t { eCallback = 0, eListener = 1, eEvent = 2 };
constexpr int32_t kClientKindCount = 3;
// "callback", "listener", "event".
const char* ClientKindName(ClientKind kind);

// ---------------------------------------------------------------------------
// The callback client: results come back as callbacks that carry the game id
// and a result code.

// Result codes of the callbacks.
enum CallbackResult : int32_t {
    eResultOK = 1,
    eResultFail = 2,
    // Some values were refused and reverted: the client's values are current.
    eResultInvalidParam = 8,
};

class CallbackClient;

// The three notifications, each a record of fixed layout under its callback
// id; a client hands a record only to the callbacks registered for its id
// that report its size.
struct StatsReceived {
    static constexpr int32_t kCallbackId = 1101;
    uint64_t mGameID;
    int32_t mResult;
    uint64_t mUserID;
};
struct StatsStored {
    static constexpr int32_t kCallbackId = 1102;
    uint64_t mGameID;
    int32_t mResult;
};
constexpr size_t kAchievementNameBytes = 128;
// An unlock has both progress values 0; a progress notice has them set. The
// name fills the array and may lack its terminating zero.
struct AchievementStored {
    static constexpr int32_t kCallbackId = 1103;
    uint64_t mGameID;
    bool mGroupAchievement;
    char mName[kAchievementNameBytes];
    uint32_t mCurProgress;
    uint32_t mMaxProgress;
};
static_assert(sizeof(StatsReceived) == 24 && sizeof(StatsStored) == 16 && sizeof(AchievementStored) == 152);

// A callback object: registered with a client for one callback id, it runs
// on each record of that id the client delivers.
class CallbackBase {
public:
    static constexpr uint8_t kFlagRegistered = 0x01;

    virtual void Run(const void* record) = 0;
    virtual int32_t GetCallbackSizeBytes() const = 0;

    // Bit 0: registered (set and cleared by the client).
    uint8_t mCallbackFlags = 0;
    int32_t mCallbackId = 0;
    // The client it is registered with.
    CallbackClient* mpClient = nullptr;

protected:
    ~CallbackBase() = default;
};

// A client's registered callbacks: registration marks the object, delivery
// runs those of the record's id and size in the order they registered. The
// callbacks still registered when the list goes are unmarked, so that none
// reaches back into a released client.
class RegisteredCallbacks {
public:
    RegisteredCallbacks() = default;
    RegisteredCallbacks(const RegisteredCallbacks&) = delete;
    RegisteredCallbacks& operator=(const RegisteredCallbacks&) = delete;
    ~RegisteredCallbacks();

    void Register(CallbackClient* client, CallbackBase* callback, int32_t id);
    void Unregister(CallbackBase* callback);
    void Deliver(int32_t id, const void* record, int32_t size);

private:
    std::vector<CallbackBase*> mCallbacks;
};

class CallbackClient {
public:
    // False: the client did not start and must be released.
    virtual bool Initialize() = 0;
    // Gives the library back; the object is gone afterwards.
    virtual void Release() = 0;
    // Registers the callback for the id (its registered bit set), or takes
    // it out again (the bit cleared).
    virtual void RegisterCallback(CallbackBase* callback, int32_t id) = 0;
    virtual void UnregisterCallback(CallbackBase* callback) = 0;
    // Delivers the pending callbacks.
    virtual void RunCallbacks() = 0;

    virtual uint32_t GetAppID() = 0;
    virtual bool IsLoggedOn() = 0;
    virtual uint64_t GetUserID() = 0;
    // The user's statistics and achievements; the answer is a StatsReceived.
    virtual bool RequestCurrentStats() = 0;
    virtual bool SetAchievement(const char* name) = 0;
    virtual bool GetAchievement(const char* name, bool* achieved) = 0;
    virtual bool SetStat(const char* name, int32_t value) = 0;
    virtual bool SetStat(const char* name, float value) = 0;
    virtual bool GetStat(const char* name, int32_t* value) = 0;
    virtual bool GetStat(const char* name, float* value) = 0;
    // Sends what was set; the answer is a StatsStored.
    virtual bool StoreStats() = 0;
    virtual bool ResetAllStats(bool achievementsToo) = 0;
    virtual bool SetRichPresence(const char* key, const char* value) = 0;
    virtual void ActivateOverlay(const char* dialog) = 0;
    virtual bool IsOverlayEnabled() = 0;
    virtual void ActivateOverlayToWebPage(const char* url) = 0;
    // Empty when the client names none.
    virtual std::string GetCurrentGameLanguage() = 0;
    // Hands a crash to the client's own crash reporting: the exception code,
    // the crash report and the build number. Runs in the signal handler.
    virtual void WriteMiniDump(uint32_t exceptionCode, const void* exceptionInfo, uint32_t buildNumber) = 0;

protected:
    ~CallbackClient() = default;
};

// ---------------------------------------------------------------------------
// The listener client: the user signs in; notifications go to listeners
// registered by type. A call that returns false reported an error.

enum ListenerType : int32_t {
    eListenerAuth = 7,
    eListenerStatsRetrieve = 12,
    eListenerStatsStore = 13,
    eListenerAchievementChange = 14,
};

// Overlay state in which a page can be shown.
constexpr int32_t kOverlayInitialized = 4;

// Each listener answers the notifications of the type it is registered under.
// The local back end never refuses or loses a sign-in and answers a failed
// store by its result, so it sends no failure; tests' fake client does.
class Listener {
public:
    virtual void OnAuthSuccess() {}
    // Test double's entry: a client library sends this; the local back end never does.
    virtual void OnAuthFailure(int32_t /*reason*/) {}
    // Test double's entry: a client library sends this; the local back end never does.
    virtual void OnAuthLost() {}
    virtual void OnStatsRetrieveSuccess(uint64_t /*user*/) {}
    // Test double's entry: a client library sends this; the local back end never does.
    virtual void OnStatsRetrieveFailure(uint64_t /*user*/) {}
    virtual void OnStatsStoreSuccess() {}
    // Test double's entry: a client library sends this; the local back end never does.
    virtual void OnStatsStoreFailure() {}
    virtual void OnAchievementUnlocked(const char* /*name*/) {}

protected:
    ~Listener() = default;
};

class ListenerClient {
public:
    // The identifiers go to the client and nowhere else. False: not started.
    virtual bool Init(const std::string& clientId, const std::string& clientSecret,
                      const char* configFolder) = 0;
    // The statistics part of the client is there.
    virtual bool HasStats() = 0;
    virtual void Release() = 0;
    // Delivers the pending notifications.
    virtual void ProcessData() = 0;
    virtual bool RegisterListener(ListenerType type, Listener* listener) = 0;
    virtual void UnregisterListener(ListenerType type, Listener* listener) = 0;

    virtual bool SignIn(bool requireOnline) = 0;
    virtual uint64_t GetUserID() = 0;
    virtual bool RequestUserStatsAndAchievements(uint64_t user) = 0;
    virtual bool SetAchievement(const char* name) = 0;
    virtual bool GetAchievement(const char* name, bool* achieved, uint32_t* unlockTime, uint64_t user) = 0;
    virtual bool SetStatInt(const char* name, int32_t value) = 0;
    virtual bool SetStatFloat(const char* name, float value) = 0;
    virtual bool GetStatInt(const char* name, int32_t* value, uint64_t user) = 0;
    virtual bool GetStatFloat(const char* name, float* value, uint64_t user) = 0;
    virtual bool StoreStatsAndAchievements() = 0;
    virtual bool ResetStatsAndAchievements() = 0;
    virtual bool SetRichPresence(const char* key, const char* value) = 0;
    virtual int32_t GetOverlayState() = 0;
    virtual bool ShowOverlayWithWebPage(const char* url) = 0;
    // Of a product (0: the running one); empty when the client names none.
    virtual std::string GetCurrentGameLanguage(uint64_t productId) = 0;

protected:
    ~ListenerClient() = default;
};

// ---------------------------------------------------------------------------
// The event client: requests answer 0 on success and are completed by
// events with fixed ids, delivered to the handlers registered for them.

constexpr int32_t kEventResultOK = 0;
constexpr int32_t kEventResultFail = 1;

constexpr int32_t kEventStatsReceived = 2001;
constexpr int32_t kEventAchievementsReceived = 2101;
constexpr int32_t kEventAchievementsStored = 2102;

class EventHandler {
public:
    virtual void OnEvent(int32_t eventId, const void* data) = 0;

protected:
    ~EventHandler() = default;
};

class EventClient {
public:
    virtual bool Initialize() = 0;
    // Finalizes the client and gives the library back; the object is gone.
    virtual void Release() = 0;
    virtual void FireEvents() = 0;
    virtual bool RegisterEvent(int32_t eventId, EventHandler* handler) = 0;
    virtual void UnregisterEvent(int32_t eventId, EventHandler* handler) = 0;

    // The current player's achievements (player id 0).
    virtual int32_t AsyncRequestAchievement() = 0;
    virtual int32_t HasAchieved(const char* name, bool* achieved) = 0;
    virtual int32_t MakeAchievement(const char* name) = 0;
    virtual int32_t CancelAchievement(const char* name) = 0;
    virtual int32_t AsyncStoreAchievement() = 0;
    // The current player's statistics.
    virtual int32_t AsyncRequestStats() = 0;
    virtual int32_t SetStatValue(const char* name, int32_t value) = 0;
    virtual int32_t SetStatValue(const char* name, double value) = 0;
    virtual int32_t GetStatValue(const char* name, int32_t* value) = 0;
    virtual int32_t GetStatValue(const char* name, double* value) = 0;
    virtual int32_t AsyncStoreStats() = 0;
    virtual int32_t ResetAllStats() = 0;
    virtual int32_t NavigateWebPage(const char* url, bool newTab) = 0;

protected:
    ~EventClient() = default;
};

// ---------------------------------------------------------------------------
// Where clients come from.

// The client of an adapter: the local one when the setting names its kind,
// else null (no client library). The caller releases it.
CallbackClient* OpenCallbackClient();
ListenerClient* OpenListenerClient();
EventClient* OpenEventClient();

// The kinds QUORVANE_STOREFRONT names; unknown words are reported once.
bool IsLocalClientSet(ClientKind kind);

// Tests: openers in place of the setting; null restores it.
using CallbackOpener = CallbackClient* (*)();
using ListenerOpener = ListenerClient* (*)();
using EventOpener = EventClient* (*)();
// Test double's entry: the engine never calls this; tests inject their callback client fake.
void SetCallbackOpener(CallbackOpener opener);
// Test double's entry: the engine never calls this; tests inject their listener client fake.
void SetListenerOpener(ListenerOpener opener);
// Test double's entry: the engine never calls this; tests inject their event client fake.
void SetEventOpener(EventOpener opener);

}  // namespace storefront

namespace Steam {

// The callback template of a size: a callback still registered is taken out
// of its client when it is destroyed; any other leaves the client alone.
template <int32_t N>
class CCallbackImpl : public storefront::CallbackBase {
public:
    int32_t GetCallbackSizeBytes() const override { return N; }

protected:
    ~CCallbackImpl() {
        if ((mCallbackFlags & kFlagRegistered) && mpClient) mpClient->UnregisterCallback(this);
    }
};

// A member function of an object called with each record of type P.
template <class T, class P>
class CCallback final : public CCallbackImpl<int32_t(sizeof(P))> {
public:
    using Handler = void (T::*)(const P&);
    CCallback(T* object, Handler handler) : mpObject(object), mHandler(handler) {}

    void Register(storefront::CallbackClient& client) { client.RegisterCallback(this, P::kCallbackId); }
    void Run(const void* record) override { (mpObject->*mHandler)(*static_cast<const P*>(record)); }

private:
    T* mpObject;
    Handler mHandler;
};

}  // namespace Steam
