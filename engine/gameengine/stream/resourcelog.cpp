// Resource log: the resource system's one line-oriented message output.
#include "gameengine/stream/resourcelog.h"

#include <cstdarg>
#include <cstdio>

#include "gameengine/core/log/log.h"

void ResourceLog(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    EngineLog("resource", "%s", line);
}
