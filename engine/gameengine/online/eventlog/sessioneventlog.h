// SessionEventLog: the run's session events in a budgeted, uploadable
// event-log store named after the boot time ("session_<boot time>"), its
// storage a ".estore" file of "<User>/" with its pages beside it.
#pragma once

#include <cstdint>
#include <set>

#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"

namespace SessionEventLog {

// The two session keys known by value alone.
inline constexpr Symbol kSessionKeyA{0x5C9FE3A4E2C1750Eull};
inline constexpr Symbol kSessionKeyB{0xBE01FC99F9050A6Bull};
inline constexpr const char* kTimeOnBootKey = "Time On Boot";
inline constexpr int32_t kPageSize = 5120;
inline constexpr int32_t kSeverity = 10;

// name + "_" + the boot time in decimal.
String GetLogName(const String& name);
// Starts a session log; false with an engine command line, without
// "<User>/" or when its storage can be neither read nor made. True, and
// nothing changed, when that log runs already.
bool Create(const String& name, const std::set<Symbol>& eventKeys, const std::set<Symbol>& keptKeys);
// Specified with no engine user named.
bool CreateWithKeys(const String& name, const std::set<Symbol>& keys);
// The engine's session key set, in the order it is built.
void BuildSessionKeys(std::set<Symbol>& keys);
// Engine start: the file budget initialized, the "session" log started and
// registered for upload.
void Initialize();
// The running "session" log's name, or empty.
String GetActiveSessionLogName();

}  // namespace SessionEventLog
