// App log: the application shell's lines in the engine log.
#include "gameengine/app/base/applog.h"

#include <cstdarg>

#include "gameengine/core/log/log.h"

void AppLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    EngineLogV("app", format, args);
    va_end(args);
}
