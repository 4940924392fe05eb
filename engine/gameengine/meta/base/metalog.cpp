// The meta system's log output.
#include "gameengine/meta/base/metalog.h"

#include <cstdarg>
#include <cstdio>

#include "gameengine/core/log/log.h"

// Formats into a stack buffer, then passes the result through "%s" so its percent signs aren't
// interpreted again.
void MetaLog(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    EngineLog("Meta", "%s", line);
}
