// Media layer: the log sink.
#include <atomic>
#include <cstdio>

#include "platform/media/media.h"

namespace media {

namespace {
std::atomic<LogHandler> gHandler{nullptr};
std::atomic<void*> gUser{nullptr};
}  // namespace

void SetLogHandler(LogHandler handler, void* user) {
    // Stored before the handler, since Log loads them the other way round: a call that sees the
    // new handler does not pair it with the earlier user pointer.
    gUser.store(user);
    gHandler.store(handler);
}

void Log(LogLevel level, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    // Cuts longer messages to 511 characters and the terminator.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (LogHandler handler = gHandler.load())
        handler(level, line, gUser.load());
    else
        std::fprintf(stderr, "media: %s\n", line);
}

}  // namespace media
