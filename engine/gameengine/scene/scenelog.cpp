// Scene log: one line per message on stderr.
#include "gameengine/scene/scenelog.h"

#include <cstdarg>
#include <cstdio>

void SceneLog(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "scene: %s\n", text);
    std::fflush(stderr);
}
