// PlatformEvents: where the platform script functions record their events
// (a page opened, an achievement unlocked). The event logger of the online
// services, above this area, registers itself; until then every call does
// nothing and nothing is recorded.
#pragma once

#include <cstdint>

#include "gameengine/core/symbol.h"

struct PlatformEventHooks {
    // Opens an event on the calling thread's logger, attributed to a source
    // file and line; values join the open event; closing it hands it to the
    // event logs.
    void (*mpBeginEvent)(const char* file, int32_t line) = nullptr;
    void (*mpAddNumber)(Symbol key, double value, int32_t severity) = nullptr;
    void (*mpAddSymbol)(Symbol key, Symbol value, int32_t severity) = nullptr;
    void (*mpEndEvent)() = nullptr;
};

namespace PlatformEvents {

// Severity of every value the platform functions record.
constexpr int32_t kSeverity = 10;
// The source the events are attributed to, and their lines.
constexpr const char* kSourceFile = "luaplatform";
constexpr int32_t kUnlockAchievementLine = 723;
constexpr int32_t kOpenURLLine = 1137;

// The keys: "Platform Open URL" and "Time" of a page opened; the unlocked
// achievement's id, the running time, the suppression flag and the average
// frame time of an unlock.
inline constexpr Symbol kKeyOpenURL{"Platform Open URL"};
inline constexpr Symbol kKeyTime{"Time"};
inline constexpr Symbol kKeyAchievement{"Platform Achievement Unlocked"};
inline constexpr Symbol kKeyAchievementTime{"Platform Achievement Time"};
inline constexpr Symbol kKeyAchievementsSuppressed{"Platform Achievements Suppressed"};
inline constexpr Symbol kKeyAverageFrameTime{"Platform Average Frame Time"};

void SetHooks(const PlatformEventHooks& hooks);
const PlatformEventHooks& GetHooks();

// One event from its construction to its destruction.
class Event {
public:
    Event(const char* file, int32_t line);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void AddNumber(Symbol key, double value);
    void AddSymbol(Symbol key, Symbol value);
};

}  // namespace PlatformEvents
