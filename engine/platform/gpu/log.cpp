// GPU layer: the log sink.
#include "platform/gpu/log.h"

#include <cstdio>
#include <mutex>

namespace gpu {

namespace {
std::mutex gSinkLock;
LogHandler gHandler = nullptr;
void* gUser = nullptr;
}  // namespace

void SetLogHandler(LogHandler handler, void* user) {
    std::lock_guard<std::mutex> lock(gSinkLock);
    gHandler = handler;
    gUser = user;
}

void LogV(LogLevel level, const char* format, va_list args) {
    char line[1024];
    std::vsnprintf(line, sizeof line, format, args);
    LogHandler handler;
    void* user;
    {
        std::lock_guard<std::mutex> lock(gSinkLock);
        handler = gHandler;
        user = gUser;
    }
    if (handler) {
        handler(level, line, user);
        return;
    }
    std::fprintf(stderr, "gpu: %s\n", line);
}

void Log(LogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogV(level, format, args);
    va_end(args);
}

}  // namespace gpu
