// AnalyticsEvent: a record as one logger event.
#include "gameengine/online/eventlog/analyticseventtypes.h"

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/dialog/graph/run/dlgexecutor.h"
#include "gameengine/dialog/graph/dlgnode.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/online/eventlog/eventlogger.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace {

// Turns the analytics records submitted by the engine core into logger events. The sink defined
// here builds a temporary AnalyticsEvent from a submitted record and logs it at once, so no record
// is queued or kept. Log opens an event, adds the type, the running time, the game context, the
// tags and the value, then closes it. The one piece of shared state is gSink, which InstallSink
// creates and hands to AnalyticsSink and UninstallSink takes back.
class AnalyticsEventSink final : public AnalyticsSink {
public:
    void Submit(const AnalyticsRecord& record) override {
        AnalyticsEvent(record.mEventType, record.mKey, record.mSubKey, record.mValue).Log();
    }
};

AnalyticsEventSink* gSink = nullptr;

}  // namespace

Symbol AnalyticsEvent::GetAnalyticsPreferenceSymbol() {
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    String text;
    if (prefs && prefs->GetKeyValue<String>(kPreferenceSource, text, PropertySet::eSearch_Parents))
        return Symbol(text);
    return Symbol();
}

int32_t AnalyticsEvent::Log() const {
    // Severity 10 is above 0 and below 20, so an EventLog sink sees these values with the closed
    // event in ReceiveEvent, not one at a time through ReceiveValue.
    constexpr int32_t s = kSeverity;
    // __LINE__ is the line of this very call, so the line number stored with the event changes
    // whenever code above it is added or removed.
    EventLogger::BeginEvent(kSourceModule, __LINE__);
    EventLogger::AddSymbol(kTypeKey, mType, s, eEventMerge_Append);
    EventLogger::AddNumber(kTimeKey, double(GameEngine::GetTotalTime()), s, eEventMerge_Add);
    EventLogger::AddSymbol(kPreferenceKey, GetAnalyticsPreferenceSymbol(), s, eEventMerge_Append);
    const String scene = Scene::GetBottomSceneName();
    // A missing scene name still writes the key, with an empty Symbol.
    EventLogger::AddSymbol(kSceneKey, scene.empty() ? Symbol() : Symbol(scene), s, eEventMerge_Append);
    EventLogger::AddSymbol(kLocationKey, DlgExecutor::sLastResourceName, s, eEventMerge_Append);
    EventLogger::AddSymbol(kDialogAgentKey, DlgExecutor::sLastAgentName, s, eEventMerge_Append);
    EventLogger::AddSymbol(kDialogResourceKey, DlgExecutor::sLastResourceName, s, eEventMerge_Append);
    EventLogger::AddSymbol(kTagKey, mTag, s, eEventMerge_Append);
    EventLogger::AddSymbol(kSubTagKey, mSubTag, s, eEventMerge_Append);
    // Numbers use the Add merge and symbols Append. A value of another kind writes no kValueKey,
    // yet the event is still closed and logged with its other keys.
    switch (mValue.mKind) {
        case AnalyticsValue::eKind_Integer:
            EventLogger::AddInteger(kValueKey, mValue.GetInteger(), s, eEventMerge_Add);
            break;
        case AnalyticsValue::eKind_Float:
            EventLogger::AddNumber(kValueKey, double(mValue.GetFloat()), s, eEventMerge_Add);
            break;
        case AnalyticsValue::eKind_Symbol:
            EventLogger::AddSymbol(kValueKey, mValue.GetSymbol(), s, eEventMerge_Append);
            break;
        default: break;
    }
    return EventLogger::EndEvent();
}

void AnalyticsEvent::AddKeysToSet(std::set<Symbol>& keys) {
    // Log itself does not write the last three keys. The std::set sorts by its own order and
    // ignores keys it already holds, so calling this again adds nothing.
    const Symbol order[] = {kTypeKey,   kTimeKey,       kPreferenceKey,     kSceneKey, kLocationKey,
                            kDialogAgentKey, kDialogResourceKey, kSubTagKey, kValueKey, kTagKey,
                            kOtherKey,  kFrameTimeKey,  kAchievementKey};
    for (Symbol key : order)
        keys.insert(key);
}

void AnalyticsEvent::InstallSink() {
    // A sink someone installed before the engine started (a test's) is kept.
    if (AnalyticsSink::GetInstalled() && AnalyticsSink::GetInstalled() != gSink) return;
    if (!gSink) gSink = new AnalyticsEventSink;
    AnalyticsSink::Install(gSink);
}

// Detaches the sink before deleting it, so AnalyticsSink is not left holding a dangling pointer. A
// sink installed by someone else stays installed. Calling this without a sink of our own is
// harmless, since deleting null does nothing.
void AnalyticsEvent::UninstallSink() {
    if (AnalyticsSink::GetInstalled() == gSink) AnalyticsSink::Install(nullptr);
    delete gSink;
    gSink = nullptr;
}
