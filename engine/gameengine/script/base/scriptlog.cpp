// Script log: the script runtime's one line-oriented message output.
#include "gameengine/script/base/scriptlog.h"

#include <cstdarg>
#include <cstdio>

#include "gameengine/core/log/log.h"

void ScriptLog(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    EngineLog("script", "%s", line);
}
