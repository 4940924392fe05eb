// Scene log: the scene area's lines, through the engine log.
#include "gameengine/scene/world/scenes/scenelog.h"

#include <cstdarg>

#include "gameengine/core/log/log.h"

void SceneLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    EngineLogV("scene", format, args);
    va_end(args);
}
