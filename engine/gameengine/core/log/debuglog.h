// DebugLog: the engine's debug log, for texts only a developer reads (a
// storefront client's notifications, traces). Lines below the info level are
// written only when the setting QUORVANE_DEBUG_LOG is "1"; an installed sink
// (tests) sees every line instead.
#pragma once

#include <cstdint>

enum DebugLogLevel : int32_t {
    eDebugLog_Debug = 0,
    eDebugLog_Info = 1,
    eDebugLog_Warning = 2,
    eDebugLog_Error = 3,
};

// The text as given, one line on standard error ("debug: " and the text
// without its trailing line breaks). The flag is carried, not read.
void DebugLog(int32_t level, bool flag, const char* text);
__attribute__((format(printf, 2, 3))) void DebugLogf(int32_t level, const char* format, ...);

// Receives every line, its trailing line breaks kept; null restores the
// standard error output. Tests only.
using DebugLogSink = void (*)(int32_t level, const char* text, void* user);
// Test double's entry: the engine never calls this; tests inject a listener for the debug lines.
void SetDebugLogSink(DebugLogSink sink, void* user);
