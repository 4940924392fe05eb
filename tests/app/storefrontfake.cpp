// Storefront fakes: the recorded calls, the scripted answers and the openers.
#include "app/storefrontfake.h"

#include <algorithm>
#include <cstring>

#include "gameengine/app/shell/storefront/storefront.h"

namespace storefrontfake {

namespace {

// Stands in for three storefront client libraries, so that the adapters can be driven without a
// real one. While a ScopedStorefronts lives, the installed openers hand out its three fakes
// through this pointer. Calls that go through Call are logged and can be made to fail by method
// name, and a successful setter changes the fake's own maps, which the getters read. Answers that
// a real client would send later are queued by the Queue methods and reach the adapters when the
// test calls Deliver.
ScopedStorefronts* gCurrent = nullptr;

template <class T>
T* Open(T& fake) {
    // An absent storefront opens as null and is not counted, so mOpened holds successful opens
    // only.
    if (!fake.mbPresent) return nullptr;
    ++fake.mOpened;
    return &fake;
}

// The openers are installed as plain functions and carry no object of their own, so they find the
// fakes through gCurrent.
storefront::CallbackClient* OpenFirst() { return gCurrent ? Open(gCurrent->first) : nullptr; }
storefront::ListenerClient* OpenSecond() { return gCurrent ? Open(gCurrent->second) : nullptr; }
storefront::EventClient* OpenThird() { return gCurrent ? Open(gCurrent->third) : nullptr; }

void Identifiers(String* clientId, String* clientSecret) {
    // Without a scope both strings stay as the caller passed them.
    if (!gCurrent) return;
    *clientId = gCurrent->clientId;
    *clientSecret = gCurrent->clientSecret;
}

void ShutdownAll() {
    ShutdownSteam();
    ShutdownGalaxy();
    ShutdownRail();
}

}  // namespace

bool FakeBase::Call(const std::string& call) {
    mCalls.push_back(call);
    // Failures are scripted by the word before the first space: "SetStat kills=3" fails if
    // "SetStat" is in mFailing, whatever the arguments. A call without a space is looked up whole.
    // The log entry is made first, so failed calls show up too.
    return !mFailing.count(call.substr(0, call.find(' ')));
}

bool FakeBase::Store(const char* call) {
    if (!Call(call)) return false;
    // With mStoreFailures at 2, two stores fail and the third succeeds. A store that fails by name
    // has returned already and uses up none of them.
    if (mStoreFailures > 0) {
        --mStoreFailures;
        return false;
    }
    return true;
}

void FakeBase::Deliver() {
    std::deque<std::function<void()>> due;
    // The queue is emptied before anything runs, so an answer queued by a delivery waits for the
    // next Deliver and cannot disturb this loop.
    due.swap(mPending);
    for (auto& delivery : due)
        delivery();
}

std::vector<std::string> FakeBase::TakeCalls() {
    std::vector<std::string> calls;
    // The log is left empty, so the next check sees only the calls made since this one.
    calls.swap(mCalls);
    return calls;
}

// ---- the callback client ----

void FakeCallbackClient::RegisterCallback(storefront::CallbackBase* callback, int32_t id) {
    // Registrations have a log of their own and stay out of what TakeCalls returns.
    mRegistrations.push_back("register " + std::to_string(id) + " " +
                             std::to_string(callback->GetCallbackSizeBytes()));
    mCallbacks.Register(this, callback, id);
}

void FakeCallbackClient::UnregisterCallback(storefront::CallbackBase* callback) {
    // The text is put together from the callback's id before the callback is unregistered.
    mRegistrations.push_back("unregister " + std::to_string(callback->mCallbackId) + " " +
                             std::to_string(callback->GetCallbackSizeBytes()));
    mCallbacks.Unregister(callback);
}

void FakeCallbackClient::QueueStatsReceived(uint64_t gameId, int32_t result) {
    Later([this, gameId, result] {
        // mUserID is read at delivery, not when the answer was queued, so a change in between
        // shows in the record. The record lives on the stack: a receiver may use the pointer only
        // during the call.
        const storefront::StatsReceived record{gameId, result, mUserID};
        mCallbacks.Deliver(record.kCallbackId, &record, int32_t(sizeof record));
    });
}

void FakeCallbackClient::QueueStatsStored(uint64_t gameId, int32_t result) {
    Later([this, gameId, result] {
        const storefront::StatsStored record{gameId, result};
        mCallbacks.Deliver(record.kCallbackId, &record, int32_t(sizeof record));
    });
}

// A name of the array's full length goes without its terminating zero.
void FakeCallbackClient::QueueAchievementStored(uint64_t gameId, const char* name, uint32_t current,
                                                uint32_t maximum) {
    // The name is copied, since the caller's buffer may be gone by the time of delivery.
    Later([this, gameId, text = std::string(name), current, maximum] {
        // The empty braces zero the name array; that ends a shorter name, because the copy below
        // brings no terminating zero along.
        storefront::AchievementStored record{gameId, false, {}, current, maximum};
        std::memcpy(record.mName, text.data(), std::min(text.size(), sizeof record.mName));
        mCallbacks.Deliver(record.kCallbackId, &record, int32_t(sizeof record));
    });
}

// Call stands first so that the attempt is logged even when mbStarts makes it fail.
bool FakeCallbackClient::Initialize() { return Call("Initialize") && mbStarts; }

bool FakeCallbackClient::SetAchievement(const char* name) {
    if (!Call(std::string("SetAchievement ") + name)) return false;
    mAchievements[name] = true;
    return true;
}

// Neither logged nor open to scripted failure. For an unknown name it returns false and leaves the
// output untouched, unlike the listener client, which reports success and "not achieved".
bool FakeCallbackClient::GetAchievement(const char* name, bool* achieved) {
    auto it = mAchievements.find(name);
    if (it == mAchievements.end()) return false;
    *achieved = it->second;
    return true;
}

bool FakeCallbackClient::SetStat(const char* name, int32_t value) {
    if (!Call(std::string("SetStat ") + name + "=" + std::to_string(value))) return false;
    mInts[name] = value;
    return true;
}

bool FakeCallbackClient::SetStat(const char* name, float value) {
    // std::to_string writes a float with six decimals, so 1.5 is logged as "=1.500000", while the
    // integer overload logs 3 as "=3".
    if (!Call(std::string("SetStat ") + name + "=" + std::to_string(value))) return false;
    mFloats[name] = value;
    return true;
}

bool FakeCallbackClient::GetStat(const char* name, int32_t* value) {
    // The result of Call is dropped: the read is logged, but a scripted failure has no effect on
    // it.
    Call(std::string("GetStat ") + name);
    // Integers and floats are kept apart, so a stat set through one overload is not found by the
    // other.
    auto it = mInts.find(name);
    if (it == mInts.end()) return false;
    *value = it->second;
    return true;
}

bool FakeCallbackClient::GetStat(const char* name, float* value) {
    Call(std::string("GetStat ") + name);
    auto it = mFloats.find(name);
    if (it == mFloats.end()) return false;
    *value = it->second;
    return true;
}

bool FakeCallbackClient::ResetAllStats(bool achievementsToo) {
    if (!Call(std::string("ResetAllStats ") + (achievementsToo ? "true" : "false"))) return false;
    mInts.clear();
    mFloats.clear();
    // The names stay in the map with false, so GetAchievement still knows them after the reset.
    if (achievementsToo)
        for (auto& [name, achieved] : mAchievements)
            achieved = false;
    return true;
}

bool FakeCallbackClient::SetRichPresence(const char* key, const char* value) {
    return Call(std::string("SetRichPresence ") + key + "=" + value);
}

// ---- the listener client ----

void FakeListenerClient::Tell(storefront::ListenerType type,
                              std::function<void(storefront::Listener&)> notify) {
    Later([this, type, notify] {
        // The list is copied at delivery: listeners added since the queueing are told, and a
        // listener may unregister itself inside its callback without breaking the loop. One
        // removed by another during the round is still called, so it has to live until the round
        // ends.
        const auto listeners = mListeners;
        for (const auto& [t, listener] : listeners)
            if (t == type) notify(*listener);
    });
}

void FakeListenerClient::QueueAuthSuccess() {
    Tell(storefront::eListenerAuth, [](storefront::Listener& l) { l.OnAuthSuccess(); });
}
void FakeListenerClient::QueueAuthFailure(int32_t reason) {
    Tell(storefront::eListenerAuth, [reason](storefront::Listener& l) { l.OnAuthFailure(reason); });
}
void FakeListenerClient::QueueAuthLost() {
    Tell(storefront::eListenerAuth, [](storefront::Listener& l) { l.OnAuthLost(); });
}
void FakeListenerClient::QueueStatsRetrieved() {
    // Here the user is captured when the answer is queued, unlike the callback client's
    // StatsReceived, which reads it at delivery.
    Tell(storefront::eListenerStatsRetrieve,
         [user = mUserID](storefront::Listener& l) { l.OnStatsRetrieveSuccess(user); });
}
void FakeListenerClient::QueueStatsStoreFailure() {
    Tell(storefront::eListenerStatsStore, [](storefront::Listener& l) { l.OnStatsStoreFailure(); });
}
void FakeListenerClient::QueueAchievementUnlocked(const char* name) {
    Tell(storefront::eListenerAchievementChange,
         [text = std::string(name)](storefront::Listener& l) { l.OnAchievementUnlocked(text.c_str()); });
}

bool FakeListenerClient::Init(const std::string& clientId, const std::string& clientSecret, const char*) {
    // The identifiers are kept before the outcome is decided, so a test can read them after a
    // failed start as well.
    mClientId = clientId;
    mClientSecret = clientSecret;
    return Call("Init") && mbStarts;
}

bool FakeListenerClient::RegisterListener(storefront::ListenerType type, storefront::Listener* listener) {
    // The listener is added even when the call is scripted to fail; only the returned value tells
    // the adapter.
    mListeners.emplace_back(type, listener);
    return Call("RegisterListener " + std::to_string(type));
}

void FakeListenerClient::UnregisterListener(storefront::ListenerType type, storefront::Listener* listener) {
    // Type and listener must both match: the same object registered for another type stays, while
    // a pair registered twice goes entirely.
    std::erase(mListeners, std::make_pair(type, listener));
    Call("UnregisterListener " + std::to_string(type));
}

// Signing in only logs the request. Whether it succeeds is up to the test, which queues one of the
// auth answers.
bool FakeListenerClient::SignIn(bool requireOnline) {
    return Call(std::string("SignIn ") + (requireOnline ? "online" : "any"));
}

bool FakeListenerClient::RequestUserStatsAndAchievements(uint64_t user) {
    return Call("RequestUserStatsAndAchievements " + std::to_string(user));
}

bool FakeListenerClient::SetAchievement(const char* name) {
    if (!Call(std::string("SetAchievement ") + name)) return false;
    mAchievements[name] = true;
    return true;
}

bool FakeListenerClient::GetAchievement(const char* name, bool* achieved, uint32_t* unlockTime, uint64_t) {
    // The unlock time may be null and is otherwise zero; the achieved flag is written in every
    // case and needs a valid pointer.
    if (unlockTime) *unlockTime = 0;
    auto it = mAchievements.find(name);
    *achieved = it != mAchievements.end() && it->second;
    return true;
}

bool FakeListenerClient::SetStatInt(const char* name, int32_t value) {
    if (!Call(std::string("SetStatInt ") + name + "=" + std::to_string(value))) return false;
    mInts[name] = value;
    return true;
}

bool FakeListenerClient::SetStatFloat(const char* name, float value) {
    if (!Call(std::string("SetStatFloat ") + name + "=" + std::to_string(value))) return false;
    mFloats[name] = value;
    return true;
}

bool FakeListenerClient::GetStatInt(const char* name, int32_t* value, uint64_t user) {
    // Unlike the callback client's GetStat, this read can be made to fail by name. The user only
    // goes into the log; one set of values serves all users.
    if (!Call(std::string("GetStatInt ") + name + " " + std::to_string(user))) return false;
    auto it = mInts.find(name);
    if (it == mInts.end()) return false;
    *value = it->second;
    return true;
}

bool FakeListenerClient::GetStatFloat(const char* name, float* value, uint64_t user) {
    if (!Call(std::string("GetStatFloat ") + name + " " + std::to_string(user))) return false;
    auto it = mFloats.find(name);
    if (it == mFloats.end()) return false;
    *value = it->second;
    return true;
}

bool FakeListenerClient::ResetStatsAndAchievements() {
    if (!Call("ResetStatsAndAchievements")) return false;
    mInts.clear();
    mFloats.clear();
    mAchievements.clear();
    return true;
}

bool FakeListenerClient::SetRichPresence(const char* key, const char* value) {
    return Call(std::string("SetRichPresence ") + key + "=" + value);
}

bool FakeListenerClient::ShowOverlayWithWebPage(const char* url) {
    return Call(std::string("ShowOverlayWithWebPage ") + url);
}

std::string FakeListenerClient::GetCurrentGameLanguage(uint64_t productId) {
    // Logged only: the language is returned even if the call is scripted to fail.
    Call("GetCurrentGameLanguage " + std::to_string(productId));
    return mLanguage;
}

// ---- the event client ----

void FakeEventClient::QueueEvent(int32_t eventId) {
    Later([this, eventId] {
        // Copied for the same reason as the listeners: a handler may unregister while it is being
        // told. Handlers get the event's number and a null for its data.
        const auto handlers = mHandlers;
        for (const auto& [id, handler] : handlers)
            if (id == eventId) handler->OnEvent(eventId, nullptr);
    });
}

bool FakeEventClient::Initialize() { return Call("Initialize") && mbStarts; }

bool FakeEventClient::RegisterEvent(int32_t eventId, storefront::EventHandler* handler) {
    mHandlers.emplace_back(eventId, handler);
    return Call("RegisterEvent " + std::to_string(eventId));
}

void FakeEventClient::UnregisterEvent(int32_t eventId, storefront::EventHandler* handler) {
    std::erase(mHandlers, std::make_pair(eventId, handler));
    Call("UnregisterEvent " + std::to_string(eventId));
}

// An unknown name counts as not achieved and still gives the OK result.
int32_t FakeEventClient::HasAchieved(const char* name, bool* achieved) {
    auto it = mAchievements.find(name);
    *achieved = it != mAchievements.end() && it->second;
    return storefront::kEventResultOK;
}

int32_t FakeEventClient::MakeAchievement(const char* name) {
    if (!Call(std::string("MakeAchievement ") + name)) return storefront::kEventResultFail;
    mAchievements[name] = true;
    return storefront::kEventResultOK;
}

int32_t FakeEventClient::CancelAchievement(const char* name) {
    if (!Call(std::string("CancelAchievement ") + name)) return storefront::kEventResultFail;
    // Also enters a name that was never made, as not achieved.
    mAchievements[name] = false;
    return storefront::kEventResultOK;
}

int32_t FakeEventClient::SetStatValue(const char* name, int32_t value) {
    if (!Call(std::string("SetStatValue ") + name + "=" + std::to_string(value)))
        return storefront::kEventResultFail;
    mInts[name] = value;
    return storefront::kEventResultOK;
}

int32_t FakeEventClient::SetStatValue(const char* name, double value) {
    if (!Call(std::string("SetStatValue ") + name + "=" + std::to_string(value)))
        return storefront::kEventResultFail;
    // Doubles are kept as floats, so 0.1 reads back as about 0.1000000015; values a float holds
    // exactly, such as 0.5, come back unchanged.
    mFloats[name] = float(value);
    return storefront::kEventResultOK;
}

int32_t FakeEventClient::GetStatValue(const char* name, int32_t* value) {
    auto it = mInts.find(name);
    if (it == mInts.end()) return storefront::kEventResultFail;
    *value = it->second;
    return storefront::kEventResultOK;
}

int32_t FakeEventClient::GetStatValue(const char* name, double* value) {
    auto it = mFloats.find(name);
    if (it == mFloats.end()) return storefront::kEventResultFail;
    *value = it->second;
    return storefront::kEventResultOK;
}

int32_t FakeEventClient::ResetAllStats() {
    if (!Call("ResetAllStats")) return storefront::kEventResultFail;
    // Only the stats go; achievements stay as they were, unlike the listener client's reset.
    mInts.clear();
    mFloats.clear();
    return storefront::kEventResultOK;
}

int32_t FakeEventClient::NavigateWebPage(const char* url, bool newTab) {
    return Result(Call(std::string("NavigateWebPage ") + url + (newTab ? " new" : " same")));
}

// ---- the openers ----

ScopedStorefronts::ScopedStorefronts() {
    // Adapters left running by earlier code are shut down before the openers change, so none is
    // carried over into this scope.
    ShutdownAll();
    gCurrent = this;
    storefront::SetCallbackOpener(&OpenFirst);
    storefront::SetListenerOpener(&OpenSecond);
    storefront::SetEventOpener(&OpenThird);
    SetGalaxyIdentifierSource(&Identifiers);
}

ScopedStorefronts::~ScopedStorefronts() {
    // Must come first: shutting down may still call into the fakes, which are members and live
    // until this body has ended.
    ShutdownAll();
    storefront::SetCallbackOpener(nullptr);
    storefront::SetListenerOpener(nullptr);
    storefront::SetEventOpener(nullptr);
    SetGalaxyIdentifierSource(nullptr);
    // One scope at a time: the end of an inner one would clear the pointer and the openers for the
    // outer one too.
    gCurrent = nullptr;
}

}  // namespace storefrontfake
