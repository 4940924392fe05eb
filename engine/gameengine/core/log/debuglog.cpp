// DebugLog: the level filter, the sink and the standard error output.
#include "gameengine/core/log/debuglog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/os/system.h"

namespace {

std::mutex gSinkLock;
DebugLogSink gSink = nullptr;
void* gSinkUser = nullptr;

bool DebugLevelWanted() {
    const char* setting = os::GetEnv("QUORVANE_DEBUG_LOG");
    return setting && std::strcmp(setting, "1") == 0;
}

}  // namespace

void DebugLog(int32_t level, bool, const char* text) {
    if (!text) return;
    DebugLogSink sink;
    void* user;
    {
        std::lock_guard<std::mutex> lock(gSinkLock);
        sink = gSink;
        user = gSinkUser;
    }
    if (sink) {
        sink(level, text, user);
        return;
    }
    if (level < eDebugLog_Info && !DebugLevelWanted()) return;
    size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
        --length;
    std::fprintf(stderr, "debug: %.*s\n", int(length), text);
}

void DebugLogf(int32_t level, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    DebugLog(level, false, text);
}

void SetDebugLogSink(DebugLogSink sink, void* user) {
    std::lock_guard<std::mutex> lock(gSinkLock);
    gSink = sink;
    gSinkUser = user;
}
