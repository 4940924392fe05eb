// PlatformEvents: the events the platform script functions record (a page
// opened, an achievement unlocked), through the engine's event record.
#pragma once

#include <cstdint>

#include "gameengine/app/services/engineevents.h"
#include "gameengine/core/text/symbol.h"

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

// One event from its construction to its destruction; a number replaces
// what its key held.
class Event : public EngineEvents::Event {
public:
    Event(const char* file, int32_t line)
        : EngineEvents::Event(file, line, kSeverity, EngineEvents::eMerge_Replace) {}
};

}  // namespace PlatformEvents
