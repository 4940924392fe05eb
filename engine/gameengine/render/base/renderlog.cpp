// The render system's log lines.
#include "gameengine/render/base/renderlog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "gameengine/core/log/log.h"

namespace {

// Formats render messages and sends each to the installed handler, or to the engine log when there
// is none. The lock guards the handler and its user pointer as a pair.
std::mutex gHandlerLock;
RenderLogHandler gHandler = nullptr;
void* gHandlerUser = nullptr;

}  // namespace

void SetRenderLogHandler(RenderLogHandler handler, void* user) {
    std::lock_guard<std::mutex> lock(gHandlerLock);
    gHandler = handler;
    gHandlerUser = user;
}

void RenderLog(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    // Text beyond 1023 characters is cut off.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    RenderLogHandler handler;
    void* user;
    {
        // The pair is copied out so the handler runs unlocked and may itself log.
        std::lock_guard<std::mutex> lock(gHandlerLock);
        handler = gHandler;
        user = gHandlerUser;
    }
    if (handler)
        handler(line, user);
    else
        EngineLog("Render", "%s", line);
}
