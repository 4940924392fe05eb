// The executable's entry: the device layers' log lines joined to the
// engine's log, the frame capture's flags taken out, then the other
// arguments joined into one command text.
#include <cstring>
#include <string>
#include <vector>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/engineareas.h"
#include "gameengine/framecapture.h"
#include "gameengine/core/log/log.h"
#include "platform/audio/audio.h"
#include "platform/gpu/log.h"
#include "platform/media/media.h"
#include "platform/window/window.h"

namespace {

// The device layers sit below the engine's log; their lines join it here.
void GpuLogLine(gpu::LogLevel, const char* line, void*) { EngineLog("gpu", "%s", line); }
void AudioLogLine(const char* line) {
    constexpr char kPrefix[] = "audio: ";
    if (std::strncmp(line, kPrefix, sizeof(kPrefix) - 1) == 0) line += sizeof(kPrefix) - 1;
    EngineLog("audio", "%s", line);
}
void WindowLogLine(const char* line) { EngineLog("window", "%s", line); }
void MediaLogLine(media::LogLevel, const char* line, void*) { EngineLog("media", "%s", line); }

}  // namespace

int main(int argc, char** argv) {
    gpu::SetLogHandler(&GpuLogLine, nullptr);
    audio::SetLogHandler(&AudioLogLine);
    window::SetLogHandler(&WindowLogLine);
    media::SetLogHandler(&MediaLogLine, nullptr);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string error;
    if (!FrameCapture::TakeArguments(arguments, &error)) {
        EngineLog("app", "%s", error.c_str());
        return 2;
    }
    std::string commandLine;
    for (const std::string& argument : arguments) {
        if (!commandLine.empty()) commandLine += ' ';
        commandLine += argument;
    }
    InstallEngineAreas();
    FrameCapture::Install();
    const int exitCode = GameEngine::ProcessEntry(commandLine.c_str());
    // The count of a line repeated at the end is written before the process ends.
    FlushEngineLog();
    return exitCode;
}
