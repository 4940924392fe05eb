// The session event log and the analytics records: the session key set,
// the boot-time store and its first event, a second start finding it, no
// log with a command line or on a platform without one; the keys and values
// of an analytics event.
#include <gtest/gtest.h>

#include <set>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/dialog/graph/run/dlgexecutor.h"
#include "gameengine/dialog/graph/dlgnode.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/online/eventlog/analyticseventtypes.h"
#include "gameengine/online/eventlog/sessioneventlog.h"
#include "online/eventlogtest.h"
#include "support/ownstepwork.h"

namespace {

class SessionEventLogTest : public EventLogTest {
protected:
    void TearDown() override {
        GameEngine::SetCommandText("");
        EventLogTest::TearDown();
    }
};

// Every delivered event's first value per key.
class LastEvent : public EventLog {
public:
    int32_t ReceiveEvent(EventLoggerEvent& e) override {
        mKeys.clear();
        for (const EventLoggerEvent::KeyEntry* k = e.mpFirstKey; k; k = k->mpNext)
            mKeys.push_back({k->mKey, *k->mpFirstValue});
        return 1;
    }
    const EventLoggerEvent::Value* Find(Symbol key) const {
        for (const auto& k : mKeys)
            if (k.first == key) return &k.second;
        return nullptr;
    }
    std::vector<std::pair<Symbol, EventLoggerEvent::Value>> mKeys;
};

TEST_F(SessionEventLogTest, TheSessionKeySetHoldsFiftyOneKeys) {
    std::set<Symbol> keys;
    SessionEventLog::BuildSessionKeys(keys);
    EXPECT_EQ(keys.size(), 51u);
    EXPECT_TRUE(keys.count(Symbol("Executing Dialog Node")));
    EXPECT_TRUE(keys.count(SessionEventLog::kSessionKeyB));
    EXPECT_EQ(Symbol("Time"), AnalyticsEvent::kTimeKey);
    EXPECT_EQ(Symbol("Achievement"), AnalyticsEvent::kAchievementKey);
    EXPECT_EQ(Symbol("location"), AnalyticsEvent::kLocationKey);
    EXPECT_EQ(Symbol("tag"), AnalyticsEvent::kTagKey);
    EXPECT_EQ(Symbol("other"), AnalyticsEvent::kOtherKey);
}

TEST_F(SessionEventLogTest, TheSessionLogStartsOnceWithItsBootTimeEvent) {
    LastEvent seen;
    EventLogFileBudget::Create();
    EventLogUploader::Create();
    EventLog_Store::InitializeRegistry();
    SessionEventLog::Initialize();
    const String name = SessionEventLog::GetLogName("session");
    EXPECT_EQ(SessionEventLog::GetActiveSessionLogName(), name);
    EXPECT_TRUE(UserHas((name + ".estore").c_str()));
    EXPECT_TRUE(EventLogFileBudget::Get()->IsInitialized());
    EXPECT_EQ(EventLogUploader::Get()->GetRegisteredLogs().count("session"), 1u);
    const EventLoggerEvent::Value* boot = seen.Find(Symbol("Time On Boot"));
    ASSERT_NE(boot, nullptr);
    EXPECT_EQ(boot->mType, EventLoggerEvent::eEventValue_Integer);
    EXPECT_EQ(boot->GetInteger(), GameEngine::GetBootTime());
    EXPECT_EQ(boot->mSeverity, 10);
    EventStorage* storage = EventLog_Store::Find(name)->GetStorage();
    EXPECT_EQ(storage->mUsesFileBudget, 1);
    EXPECT_EQ(storage->GetPageSize(), SessionEventLog::kPageSize);
    EventStorage::Iterator first = storage->Begin();
    ASSERT_TRUE(first.IsValid());
    EXPECT_NE(first.Get()->FindKey(Symbol("Time On Boot")), nullptr);

    // A restart in the same process: the boot time and the name are the same,
    // the running store is found and nothing more is logged.
    seen.mKeys.clear();
    EXPECT_TRUE(SessionEventLog::Create("session", {}, {}));
    EXPECT_TRUE(seen.mKeys.empty());
    EXPECT_EQ(EventLog_Store::GetRegistry()->size(), 1u);
    // Another name is a log of its own.
    EXPECT_TRUE(SessionEventLog::CreateWithKeys("menu", {Symbol("m")}));
    EXPECT_EQ(EventLog_Store::GetRegistry()->size(), 2u);
    EXPECT_TRUE(UserHas((SessionEventLog::GetLogName("menu") + ".estore").c_str()));

    // Saved at shutdown with its events, read back by the next run.
    EventLog_Store::ShutdownRegistry();
    std::unique_ptr<EventStorage> back = EventStorage::Load(user, name + ".estore");
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->Begin().IsValid());
}

TEST_F(SessionEventLogTest, NoSessionLogWithACommandLine) {
    GameEngine::SetCommandText("-run something");
    EventLogFileBudget::Create();
    EventLog_Store::InitializeRegistry();
    SessionEventLog::Initialize();
    EXPECT_FALSE(SessionEventLog::Create("session", {}, {}));
    EXPECT_TRUE(SessionEventLog::GetActiveSessionLogName().empty());
    EXPECT_FALSE(EventLogFileBudget::Get()->IsInitialized());
}

// A platform that does not support the session log keeps it from starting.
TEST_F(SessionEventLogTest, NoSessionLogWhereThePlatformHasNone) {
    struct NoSessionLogPlatform final : QVPlatform {
        bool SupportsSessionLog() override { return false; }
    } platform;
    QVPlatform* previous = QVPlatform::Get();
    QVPlatform::Set(&platform);
    EventLogFileBudget::Create();
    EventLog_Store::InitializeRegistry();
    SessionEventLog::Initialize();
    QVPlatform::Set(previous);
    EXPECT_TRUE(SessionEventLog::GetActiveSessionLogName().empty());
    EXPECT_FALSE(EventLogFileBudget::Get()->IsInitialized());
    EXPECT_TRUE(QVPlatform().SupportsSessionLog()) << "the base answers true";
}

TEST_F(SessionEventLogTest, AnalyticsRecordsCarryTheirContext) {
    LastEvent seen;
    DlgExecutor::sLastResourceName = Symbol();
    DlgExecutor::sLastAgentName = Symbol();
    struct Case {
        AnalyticsEvent mEvent;
        uint8_t mValueType;
    };
    const Case cases[] = {
        {AnalyticsEvent(Symbol("fps"), AnalyticsValue::FromInteger(-5)), EventLoggerEvent::eEventValue_Integer},
        {AnalyticsEvent(Symbol("fps"), Symbol("t"), AnalyticsValue::FromFloat(0.1f)),
         EventLoggerEvent::eEventValue_Double},
        {AnalyticsEvent(Symbol("fps"), Symbol("t"), Symbol("s"), AnalyticsValue::FromSymbol(Symbol("v"))),
         EventLoggerEvent::eEventValue_Symbol},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.mEvent.Log(), 1);
        ASSERT_EQ(seen.mKeys.size(), 10u);
        EXPECT_EQ(seen.mKeys.back().first, AnalyticsEvent::kTypeKey);  // newest key first
        EXPECT_EQ(seen.Find(AnalyticsEvent::kTypeKey)->GetSymbol(), Symbol("fps"));
        EXPECT_EQ(seen.Find(AnalyticsEvent::kTimeKey)->mType, EventLoggerEvent::eEventValue_Double);
        EXPECT_EQ(seen.Find(AnalyticsEvent::kSceneKey)->GetSymbol(), Symbol());
        EXPECT_EQ(seen.Find(AnalyticsEvent::kLocationKey)->GetSymbol(), Symbol());
        EXPECT_EQ(seen.Find(AnalyticsEvent::kDialogAgentKey)->GetSymbol(), Symbol());
        EXPECT_EQ(seen.Find(AnalyticsEvent::kTagKey)->GetSymbol(), c.mEvent.mTag);
        EXPECT_EQ(seen.Find(AnalyticsEvent::kSubTagKey)->GetSymbol(), c.mEvent.mSubTag);
        const EventLoggerEvent::Value* value = seen.Find(AnalyticsEvent::kValueKey);
        ASSERT_EQ(value->mType, c.mValueType);
        EXPECT_EQ(value->mSeverity, 10);
    }
    EXPECT_EQ(AnalyticsEvent(Symbol("a"), AnalyticsValue::FromInteger(-5)).mTag, Symbol());
    // The float arrives as the double of the float's exact value.
    AnalyticsEvent(Symbol("f"), AnalyticsValue::FromFloat(0.1f)).Log();
    EXPECT_EQ(seen.Find(AnalyticsEvent::kValueKey)->GetDouble(), double(0.1f));
    AnalyticsEvent(Symbol("i"), AnalyticsValue::FromInteger(INT64_MAX)).Log();
    EXPECT_EQ(seen.Find(AnalyticsEvent::kValueKey)->GetInteger(), INT64_MAX);
    // Records the engine core submits go through the installed sink.
    AnalyticsEvent::InstallSink();
    AnalyticsRecord record;
    record.mEventType = Symbol("core");
    record.mValue = AnalyticsValue::FromInteger(3);
    record.Submit();
    AnalyticsEvent::UninstallSink();
    EXPECT_EQ(seen.Find(AnalyticsEvent::kTypeKey)->GetSymbol(), Symbol("core"));
    std::set<Symbol> keys;
    AnalyticsEvent::AddKeysToSet(keys);
    EXPECT_EQ(keys.size(), 13u);
}

// The preference field of the analytics records: the Symbol of the text the
// preferences hold under the key known only by its Symbol; nothing for an
// absent key or a value that is not a String.
TEST_F(SessionEventLogTest, TheAnalyticsPreferenceIsTheSymbolOfItsText) {
    ownstepwork::Run(ePhase_Initialize, "21");
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    ASSERT_NE(prefs, nullptr);
    const Symbol key = AnalyticsEvent::kPreferenceSource;
    EXPECT_EQ(key.GetCRC(), 0xDFF4EA0911A41969ull);
    prefs->RemoveKey(key);
    EXPECT_EQ(AnalyticsEvent::GetAnalyticsPreferenceSymbol(), Symbol());
    prefs->SetKeyValue<String>(key, String("season two"));
    EXPECT_EQ(AnalyticsEvent::GetAnalyticsPreferenceSymbol(), Symbol("season two"));
    prefs->SetKeyValue<int32_t>(key, 2);
    EXPECT_EQ(AnalyticsEvent::GetAnalyticsPreferenceSymbol(), Symbol());
    prefs->RemoveKey(key);
    ownstepwork::Run(ePhase_Shutdown, "31");
}

}  // namespace
