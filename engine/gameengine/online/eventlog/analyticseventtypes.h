// AnalyticsEvent: one analytics measurement (kind, tag, second tag, value)
// logged as one logger event with the engine's running time and the game
// context (preference value, bottom scene, dialog resource and agent).
#pragma once

#include <cstdint>
#include <set>

#include "gameengine/core/diag/analyticsrecord.h"
#include "gameengine/core/text/symbol.h"

struct AnalyticsEvent {
    // The keys it writes, in order, and the family's other keys.
    static constexpr Symbol kTypeKey{0x9194F6C96DA809C6ull};
    static constexpr Symbol kTimeKey{0x4BD6A30FA6DCD355ull};  // "time"
    static constexpr Symbol kPreferenceKey{0x331AE7A128945D9Eull};
    static constexpr Symbol kSceneKey{0xB243DEB90B8F96FEull};
    static constexpr Symbol kLocationKey{0xA9E1A734D546B8A9ull};  // "location"
    static constexpr Symbol kDialogAgentKey{0xCC0A4B8F0FD0BD21ull};
    static constexpr Symbol kDialogResourceKey{0xF8A7C1C226E857EEull};
    static constexpr Symbol kTagKey{0x8BC770E0E61B298Full};  // "tag"
    static constexpr Symbol kSubTagKey{0xAF7EF471E0D7C5B9ull};
    static constexpr Symbol kValueKey{0x9E3E0577687F3BC0ull};
    static constexpr Symbol kOtherKey{0x09B349282CDEADBFull};  // "other"
    static constexpr Symbol kFrameTimeKey{0x1E32EF593A270D86ull};
    static constexpr Symbol kAchievementKey{0x9B363075C5CD1073ull};  // "Achievement"
    // The preference whose text value the events carry.
    static constexpr Symbol kPreferenceSource{0xDFF4EA0911A41969ull};
    static constexpr int32_t kSeverity = 10;
    // The Symbol of the text of that preference (searched through the
    // preferences' parents); empty without preferences, without the key or
    // for a value that is not a String.
    static Symbol GetAnalyticsPreferenceSymbol();
    static constexpr const char* kSourceModule = "analyticseventtypes";

    // Specified with no engine user named.
    AnalyticsEvent(Symbol type, const AnalyticsValue& value) : mType(type), mValue(value) {}
    // Specified with no engine user named.
    AnalyticsEvent(Symbol type, Symbol tag, const AnalyticsValue& value) : mType(type), mTag(tag), mValue(value) {}
    AnalyticsEvent(Symbol type, Symbol tag, Symbol subTag, const AnalyticsValue& value)
        : mType(type), mTag(tag), mSubTag(subTag), mValue(value) {}

    // Test double's entry: the engine never calls this; tests set an event's value through it.
    void SetValue(int64_t value) { mValue = AnalyticsValue::FromInteger(value); }
    // Test double's entry: the engine never calls this; tests set an event's value through it.
    void SetValue(float value) { mValue = AnalyticsValue::FromFloat(value); }
    // Test double's entry: the engine never calls this; tests set an event's value through it.
    void SetValue(Symbol value) { mValue = AnalyticsValue::FromSymbol(value); }

    // The logger's EndEvent result (at least 1).
    int32_t Log() const;
    // The 13 keys of the family, in order.
    static void AddKeysToSet(std::set<Symbol>& keys);

    // The records the engine core submits go to Log (the installed sink;
    // a sink installed before is kept).
    static void InstallSink();
    static void UninstallSink();

    Symbol mType;
    Symbol mTag;
    Symbol mSubTag;
    AnalyticsValue mValue;
};
