// The platform script functions' events reach the event logger once the
// online services' seams are in: a page opened and an achievement unlocked,
// each an event of its own with its keys at severity 10; without the seams
// nothing is recorded.
#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>

#include <cstring>
#include <vector>

#include "gameengine/app/scriptapi/luaplatform.h"
#include "gameengine/app/scriptapi/platformevents.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/online/eventlog/eventlog.h"
#include "gameengine/online/eventlog/eventlogengine.h"
#include "gameengine/online/eventlog/eventlogger.h"

namespace platformevents_test {
namespace {

// Drives the bound platform script functions through Lua and checks what arrives at an event log.
// The sink copies each delivered event into plain vectors, so the test can inspect it after the
// call has returned. Calls are made before, during and after the seams are installed, and only
// those in between may leave an event. The sink has to live between the logger's Create and
// Destroy.
struct SeenEvent {
    std::vector<Symbol> mKeys;
    std::vector<EventLoggerEvent::Value> mValues;  // the first value of each key
    int32_t mMaxSeverity = 0;
};

class PlatformEventSink : public EventLog {
public:
    int32_t ReceiveEvent(EventLoggerEvent& e) override {
        SeenEvent seen;
        seen.mMaxSeverity = e.mMaxSeverity;
        for (const EventLoggerEvent::KeyEntry* k = e.mpFirstKey; k; k = k->mpNext) {
            seen.mKeys.push_back(k->mKey);
            // A key without a value gets a default Value, which keeps mKeys and mValues the same
            // length; ValueOf uses one index for both.
            seen.mValues.push_back(k->mpFirstValue ? *k->mpFirstValue : EventLoggerEvent::Value());
        }
        mEvents.push_back(seen);
        return 1;
    }
    std::vector<SeenEvent> mEvents;
};

// Runs the first binding with a matching name in a fresh Lua state, passing one string and
// dropping any results. An unknown name fails the test but does not stop it.
void CallPlatformFunction(const char* name, const char* argument) {
    size_t count = 0;
    const AppScriptBinding* bindings = GetPlatformScriptBindings(&count);
    for (size_t i = 0; i < count; ++i) {
        if (std::strcmp(bindings[i].mpName, name) != 0) continue;
        lua_State* L = luaL_newstate();
        lua_pushcfunction(L, bindings[i].mpFunction);
        lua_pushstring(L, argument);
        lua_call(L, 1, 0);
        lua_close(L);
        return;
    }
    ADD_FAILURE() << name << " is not bound";
}

// Returns the first match, or nullptr if the key is absent. The pointer goes into e.mValues, so it
// holds only while that vector is unchanged.
const EventLoggerEvent::Value* ValueOf(const SeenEvent& e, Symbol key) {
    for (size_t i = 0; i < e.mKeys.size(); ++i)
        if (e.mKeys[i] == key) return &e.mValues[i];
    return nullptr;
}

TEST(PlatformEvents, PagesAndUnlocksReachTheLoggerThroughTheOnlineSeams) {
    Thread::InitMainThread();
    EventLogger::Create();
    {
        // The inner block destroys the sink before EventLogger::Destroy runs.
        PlatformEventSink sink;
        CallPlatformFunction("PlatformOpenURL", "file:///not-logged");
        EXPECT_TRUE(sink.mEvents.empty()) << "no seam yet";

        EventLogEngine::InstallSeams();
        CallPlatformFunction("PlatformOpenURL", "file:///refused-but-logged");
        CallPlatformFunction("PlatformUnlockAchievement", "ACH_ONE");
        EventLogEngine::UninstallSeams();
        CallPlatformFunction("PlatformUnlockAchievement", "ACH_AFTER");

        // Four calls, two events: the first URL and ACH_AFTER fell outside the installed span. A
        // fatal check, since the indexing below needs both entries.
        ASSERT_EQ(sink.mEvents.size(), 2u);
        const SeenEvent& page = sink.mEvents[0];
        EXPECT_EQ(page.mMaxSeverity, PlatformEvents::kSeverity);
        const EventLoggerEvent::Value* url = ValueOf(page, Symbol("Platform Open URL"));
        ASSERT_NE(url, nullptr);
        EXPECT_EQ(url->GetSymbol(), Symbol("file:///refused-but-logged"));
        EXPECT_NE(ValueOf(page, Symbol("Time")), nullptr);

        const SeenEvent& unlock = sink.mEvents[1];
        const EventLoggerEvent::Value* id = ValueOf(unlock, PlatformEvents::kKeyAchievement);
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(id->GetSymbol(), Symbol("ACH_ONE"));
        const EventLoggerEvent::Value* suppressed =
            ValueOf(unlock, PlatformEvents::kKeyAchievementsSuppressed);
        ASSERT_NE(suppressed, nullptr);
        EXPECT_EQ(suppressed->GetDouble(), 0.0);
        // For the times only the key's presence is checked, not a value.
        EXPECT_NE(ValueOf(unlock, PlatformEvents::kKeyAchievementTime), nullptr);
        EXPECT_NE(ValueOf(unlock, PlatformEvents::kKeyAverageFrameTime), nullptr);
    }
    EventLogger::Destroy();
}

}  // namespace
}  // namespace platformevents_test
