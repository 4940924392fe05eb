// Storefront layer, local back end: the record file's reader and writer, the
// store the three local clients share, and the clients themselves.
#include "platform/storefront/localclient.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "platform/os/file.h"

namespace storefront {

namespace {

constexpr size_t kMaxRecordBytes = size_t(1) << 24;

void Log(const char* what, const std::string& path) {
    std::fprintf(stderr, "storefront: %s %s\n", what, path.c_str());
}

bool Refuse(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

bool ReadStat(const nlohmann::json& value, LocalStat* stat) {
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!std::isfinite(number)) return false;
        stat->mbFloat = true;
        stat->mFloat = number;
        return true;
    }
    if (value.is_number_unsigned()) {
        const uint64_t number = value.get<uint64_t>();
        if (number > uint64_t(std::numeric_limits<int32_t>::max())) return false;
        stat->mInt = int32_t(number);
        return true;
    }
    if (value.is_number_integer()) {
        const int64_t number = value.get<int64_t>();
        if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())
            return false;
        stat->mInt = int32_t(number);
        return true;
    }
    return false;
}

// One adapter's record: what was set since the last store and what the file
// holds.
class LocalStore {
public:
    explicit LocalStore(ClientKind kind) : mPath(GetLocalRecordPath(kind)) {}

    void Load() {
        std::string text;
        bool exists = false;
        std::string error;
        if (!os::ReadWholeFile(mPath.c_str(), &text, &exists, kMaxRecordBytes)) {
            Log("cannot read", mPath);
            mbKeepAside = true;
        } else if (exists && !ParseLocalRecord(text.data(), text.size(), &mStored, &error)) {
            std::fprintf(stderr, "storefront: %s is not readable (%s); starting empty\n", mPath.c_str(),
                         error.c_str());
            mbKeepAside = true;
        }
        mCurrent = mStored;
    }

    // Writes what was set; `unlocked` gets the achievements that became
    // achieved since the last store.
    bool Commit(std::vector<std::string>* unlocked) {
        if (mbKeepAside) {
            const std::string aside = mPath + ".corrupt";
            if (os::PathExists(mPath.c_str()) && !os::RenameFile(mPath.c_str(), aside.c_str())) {
                Log("cannot keep aside the unreadable", mPath);
                return false;
            }
            mbKeepAside = false;
        }
        const std::string text = FormatLocalRecord(mCurrent);
        if (!os::ReplaceFileContents(mPath.c_str(), text.data(), text.size())) {
            Log("cannot write", mPath);
            return false;
        }
        if (unlocked) {
            for (const auto& [name, achieved] : mCurrent.mAchievements) {
                auto before = mStored.mAchievements.find(name);
                if (achieved && (before == mStored.mAchievements.end() || !before->second))
                    unlocked->push_back(name);
            }
        }
        mStored = mCurrent;
        return true;
    }

    bool Reset(bool achievementsToo) {
        mCurrent.mStats.clear();
        if (achievementsToo) mCurrent.mAchievements.clear();
        return Commit(nullptr);
    }

    bool SetAchievement(const char* name, bool achieved) {
        if (!name || !*name) return false;
        mCurrent.mAchievements[name] = achieved;
        return true;
    }
    // The local client knows every name: one never set reads as not achieved.
    bool GetAchievement(const char* name, bool* achieved) const {
        if (!name || !*name || !achieved) return false;
        auto it = mCurrent.mAchievements.find(name);
        *achieved = it != mCurrent.mAchievements.end() && it->second;
        return true;
    }

    // A statistic keeps the kind it was first set with.
    bool SetInt(const char* name, int32_t value) {
        if (!name || !*name) return false;
        auto [it, added] = mCurrent.mStats.try_emplace(name);
        if (!added && it->second.mbFloat) return false;
        it->second.mInt = value;
        return true;
    }
    bool SetFloat(const char* name, double value) {
        if (!name || !*name || !std::isfinite(value)) return false;
        auto [it, added] = mCurrent.mStats.try_emplace(name);
        if (!added && !it->second.mbFloat) return false;
        it->second.mbFloat = true;
        it->second.mFloat = value;
        return true;
    }
    bool GetInt(const char* name, int32_t* value) const {
        const LocalStat* stat = Find(name);
        if (!stat || stat->mbFloat || !value) return false;
        *value = stat->mInt;
        return true;
    }
    bool GetFloat(const char* name, double* value) const {
        const LocalStat* stat = Find(name);
        if (!stat || !stat->mbFloat || !value) return false;
        *value = stat->mFloat;
        return true;
    }

    uint64_t GetUserID() const { return mCurrent.mUserID; }
    const std::string& GetLanguage() const { return mCurrent.mLanguage; }

private:
    const LocalStat* Find(const char* name) const {
        if (!name) return nullptr;
        auto it = mCurrent.mStats.find(name);
        return it == mCurrent.mStats.end() ? nullptr : &it->second;
    }

    std::string mPath;
    LocalRecord mStored;
    LocalRecord mCurrent;
    bool mbKeepAside = false;
};

// Answers wait for the next pump.
class PendingQueue {
public:
    void Add(std::function<void()> answer) { mPending.push_back(std::move(answer)); }
    void Deliver() {
        std::vector<std::function<void()>> due;
        due.swap(mPending);
        for (auto& answer : due)
            answer();
    }

private:
    std::vector<std::function<void()>> mPending;
};

class LocalCallbackClient final : public CallbackClient {
public:
    bool Initialize() override {
        mStore.Load();
        return true;
    }
    void Release() override { delete this; }
    void RegisterCallback(CallbackBase* callback, int32_t id) override { mCallbacks.Register(this, callback, id); }
    void UnregisterCallback(CallbackBase* callback) override { mCallbacks.Unregister(callback); }
    void RunCallbacks() override { mPending.Deliver(); }

    uint32_t GetAppID() override { return kLocalAppID; }
    bool IsLoggedOn() override { return true; }
    uint64_t GetUserID() override { return mStore.GetUserID(); }
    bool RequestCurrentStats() override {
        mPending.Add([this] {
            const StatsReceived record{kLocalAppID, eResultOK, mStore.GetUserID()};
            mCallbacks.Deliver(StatsReceived::kCallbackId, &record, int32_t(sizeof record));
        });
        return true;
    }
    bool SetAchievement(const char* name) override { return mStore.SetAchievement(name, true); }
    bool GetAchievement(const char* name, bool* achieved) override {
        return mStore.GetAchievement(name, achieved);
    }
    bool SetStat(const char* name, int32_t value) override { return mStore.SetInt(name, value); }
    bool SetStat(const char* name, float value) override { return mStore.SetFloat(name, value); }
    bool GetStat(const char* name, int32_t* value) override { return mStore.GetInt(name, value); }
    bool GetStat(const char* name, float* value) override {
        double number = 0.0;
        if (!value || !mStore.GetFloat(name, &number)) return false;
        *value = float(number);
        return true;
    }
    bool StoreStats() override {
        std::vector<std::string> unlocked;
        if (!mStore.Commit(&unlocked)) return false;
        mPending.Add([this, unlocked] {
            for (const std::string& name : unlocked) {
                AchievementStored record{kLocalAppID, false, {}, 0, 0};
                std::snprintf(record.mName, sizeof record.mName, "%s", name.c_str());
                mCallbacks.Deliver(AchievementStored::kCallbackId, &record, int32_t(sizeof record));
            }
            const StatsStored record{kLocalAppID, eResultOK};
            mCallbacks.Deliver(StatsStored::kCallbackId, &record, int32_t(sizeof record));
        });
        return true;
    }
    bool ResetAllStats(bool achievementsToo) override { return mStore.Reset(achievementsToo); }
    bool SetRichPresence(const char* key, const char* value) override { return key && *key && value; }
    void ActivateOverlay(const char*) override {}
    bool IsOverlayEnabled() override { return false; }
    void ActivateOverlayToWebPage(const char*) override {}
    std::string GetCurrentGameLanguage() override { return mStore.GetLanguage(); }
    // The local client has no crash reporter: the engine's own dump is the record.
    void WriteMiniDump(uint32_t, const void*, uint32_t) override {}

private:
    LocalStore mStore{ClientKind::eCallback};
    PendingQueue mPending;
    RegisteredCallbacks mCallbacks;
};

class LocalListenerClient final : public ListenerClient {
public:
    bool Init(const std::string& clientId, const std::string& clientSecret, const char*) override {
        if (clientId.empty() && clientSecret.empty()) return false;
        mStore.Load();
        return true;
    }
    bool HasStats() override { return true; }
    void Release() override { delete this; }
    void ProcessData() override { mPending.Deliver(); }
    bool RegisterListener(ListenerType type, Listener* listener) override {
        if (!listener) return false;
        mListeners.emplace_back(type, listener);
        return true;
    }
    void UnregisterListener(ListenerType type, Listener* listener) override {
        std::erase(mListeners, std::make_pair(type, listener));
    }

    bool SignIn(bool) override {
        mPending.Add([this] {
            mbSignedIn = true;
            Notify(eListenerAuth, [](Listener& l) { l.OnAuthSuccess(); });
        });
        return true;
    }
    uint64_t GetUserID() override { return mbSignedIn ? mStore.GetUserID() : 0; }
    bool RequestUserStatsAndAchievements(uint64_t user) override {
        if (!mbSignedIn) return false;
        mPending.Add([this, user] {
            Notify(eListenerStatsRetrieve, [user](Listener& l) { l.OnStatsRetrieveSuccess(user); });
        });
        return true;
    }
    bool SetAchievement(const char* name) override { return mbSignedIn && mStore.SetAchievement(name, true); }
    bool GetAchievement(const char* name, bool* achieved, uint32_t* unlockTime, uint64_t) override {
        if (unlockTime) *unlockTime = 0;
        return mbSignedIn && mStore.GetAchievement(name, achieved);
    }
    bool SetStatInt(const char* name, int32_t value) override {
        return mbSignedIn && mStore.SetInt(name, value);
    }
    bool SetStatFloat(const char* name, float value) override {
        return mbSignedIn && mStore.SetFloat(name, value);
    }
    bool GetStatInt(const char* name, int32_t* value, uint64_t) override {
        return mbSignedIn && mStore.GetInt(name, value);
    }
    bool GetStatFloat(const char* name, float* value, uint64_t) override {
        double number = 0.0;
        if (!value || !mbSignedIn || !mStore.GetFloat(name, &number)) return false;
        *value = float(number);
        return true;
    }
    bool StoreStatsAndAchievements() override {
        std::vector<std::string> unlocked;
        if (!mbSignedIn || !mStore.Commit(&unlocked)) return false;
        mPending.Add([this, unlocked] {
            for (const std::string& name : unlocked)
                Notify(eListenerAchievementChange,
                       [&name](Listener& l) { l.OnAchievementUnlocked(name.c_str()); });
            Notify(eListenerStatsStore, [](Listener& l) { l.OnStatsStoreSuccess(); });
        });
        return true;
    }
    bool ResetStatsAndAchievements() override { return mbSignedIn && mStore.Reset(true); }
    bool SetRichPresence(const char* key, const char* value) override { return key && *key && value; }
    int32_t GetOverlayState() override { return 0; }
    bool ShowOverlayWithWebPage(const char*) override { return false; }
    std::string GetCurrentGameLanguage(uint64_t) override { return mStore.GetLanguage(); }

private:
    template <class Call>
    void Notify(ListenerType type, Call call) {
        // A listener may unregister itself while it is told.
        const auto listeners = mListeners;
        for (const auto& [t, listener] : listeners)
            if (t == type) call(*listener);
    }

    LocalStore mStore{ClientKind::eListener};
    PendingQueue mPending;
    std::vector<std::pair<ListenerType, Listener*>> mListeners;
    bool mbSignedIn = false;
};

class LocalEventClient final : public EventClient {
public:
    bool Initialize() override {
        mStore.Load();
        return true;
    }
    void Release() override { delete this; }
    void FireEvents() override { mPending.Deliver(); }
    bool RegisterEvent(int32_t eventId, EventHandler* handler) override {
        if (!handler) return false;
        mHandlers.emplace_back(eventId, handler);
        return true;
    }
    void UnregisterEvent(int32_t eventId, EventHandler* handler) override {
        std::erase(mHandlers, std::make_pair(eventId, handler));
    }

    int32_t AsyncRequestAchievement() override { return Answer(kEventAchievementsReceived); }
    int32_t HasAchieved(const char* name, bool* achieved) override {
        return Result(mStore.GetAchievement(name, achieved));
    }
    int32_t MakeAchievement(const char* name) override { return Result(mStore.SetAchievement(name, true)); }
    int32_t CancelAchievement(const char* name) override {
        return Result(mStore.SetAchievement(name, false));
    }
    int32_t AsyncStoreAchievement() override {
        if (!mStore.Commit(nullptr)) return kEventResultFail;
        return Answer(kEventAchievementsStored);
    }
    int32_t AsyncRequestStats() override { return Answer(kEventStatsReceived); }
    int32_t SetStatValue(const char* name, int32_t value) override {
        return Result(mStore.SetInt(name, value));
    }
    int32_t SetStatValue(const char* name, double value) override {
        return Result(mStore.SetFloat(name, value));
    }
    int32_t GetStatValue(const char* name, int32_t* value) override {
        return Result(mStore.GetInt(name, value));
    }
    int32_t GetStatValue(const char* name, double* value) override {
        return Result(mStore.GetFloat(name, value));
    }
    int32_t AsyncStoreStats() override { return Result(mStore.Commit(nullptr)); }
    int32_t ResetAllStats() override { return Result(mStore.Reset(false)); }
    int32_t NavigateWebPage(const char*, bool) override { return kEventResultFail; }

private:
    static int32_t Result(bool ok) { return ok ? kEventResultOK : kEventResultFail; }
    int32_t Answer(int32_t eventId) {
        mPending.Add([this, eventId] {
            const auto handlers = mHandlers;
            for (const auto& [id, handler] : handlers)
                if (id == eventId) handler->OnEvent(eventId, nullptr);
        });
        return kEventResultOK;
    }

    LocalStore mStore{ClientKind::eEvent};
    PendingQueue mPending;
    std::vector<std::pair<int32_t, EventHandler*>> mHandlers;
};

}  // namespace

bool ParseLocalRecord(const char* text, size_t length, LocalRecord* out, std::string* error) {
    *out = LocalRecord();
    const nlohmann::json document = nlohmann::json::parse(text, text + length, nullptr, false);
    if (document.is_discarded()) return Refuse(error, "the text is not JSON");
    if (!document.is_object()) return Refuse(error, "the text is not one object");
    LocalRecord record;
    if (auto it = document.find("achievements"); it != document.end()) {
        if (!it->is_object()) return Refuse(error, "\"achievements\" is not an object");
        for (const auto& [name, value] : it->items()) {
            if (!value.is_boolean()) return Refuse(error, "an achievement is not true or false");
            if (name.empty()) return Refuse(error, "an achievement has no name");
            record.mAchievements[name] = value.get<bool>();
        }
    }
    if (auto it = document.find("stats"); it != document.end()) {
        if (!it->is_object()) return Refuse(error, "\"stats\" is not an object");
        for (const auto& [name, value] : it->items()) {
            LocalStat stat;
            if (!ReadStat(value, &stat))
                return Refuse(error, "a statistic is not a 32-bit integer or a number");
            if (name.empty()) return Refuse(error, "a statistic has no name");
            record.mStats[name] = stat;
        }
    }
    if (auto it = document.find("user"); it != document.end()) {
        if (!it->is_number_unsigned()) return Refuse(error, "\"user\" is not an unsigned number");
        record.mUserID = it->get<uint64_t>();
    }
    if (auto it = document.find("language"); it != document.end()) {
        if (!it->is_string()) return Refuse(error, "\"language\" is not a string");
        record.mLanguage = it->get<std::string>();
    }
    *out = std::move(record);
    return true;
}

std::string FormatLocalRecord(const LocalRecord& record) {
    nlohmann::json document = nlohmann::json::object();
    nlohmann::json& achievements = document["achievements"] = nlohmann::json::object();
    for (const auto& [name, achieved] : record.mAchievements)
        achievements[name] = achieved;
    nlohmann::json& stats = document["stats"] = nlohmann::json::object();
    for (const auto& [name, stat] : record.mStats)
        stats[name] = stat.mbFloat ? nlohmann::json(stat.mFloat) : nlohmann::json(stat.mInt);
    document["user"] = record.mUserID;
    if (!record.mLanguage.empty()) document["language"] = record.mLanguage;
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string GetLocalRecordPath(ClientKind kind) {
    return os::GetUserDataFolder() + "/Quorvane Games/storefront/" + ClientKindName(kind) + ".json";
}

CallbackClient* CreateLocalCallbackClient() { return new LocalCallbackClient; }
ListenerClient* CreateLocalListenerClient() { return new LocalListenerClient; }
EventClient* CreateLocalEventClient() { return new LocalEventClient; }

}  // namespace storefront
