// Audio layer: log lines and the texts of the result codes.
#include "platform/audio/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "platform/audio/audio.h"

namespace audio {

namespace {
// Formats the layer's log lines, hands them to a replaceable handler or standard error, and turns
// result codes into fixed texts. The handler pointer is the only shared state, and it is atomic so
// it can be swapped while another thread logs.
std::atomic<LogHandler> gLogHandler{nullptr};
}

// Passing null brings back the output to standard error.
void SetLogHandler(LogHandler handler) { gLogHandler.store(handler); }

// Returns string literals, so the caller never frees them. The switch has no default, which lets a
// compiler warn about a new code without a text; a value outside the list falls through to the
// last return.
const char* ResultText(Result result) {
    switch (result) {
        case kOk:
            return "no error";
        case kErrChannelAlloc:
            return "all channels are in use";
        case kErrFileBad:
            return "the file could not be read";
        case kErrFileCouldNotSeek:
            return "the file could not seek";
        case kErrFileEof:
            return "the end of the file came early";
        case kErrFileNotFound:
            return "file not found";
        case kErrFormat:
            return "unsupported or damaged format";
        case kErrInitialized:
            return "already initialized";
        case kErrInternal:
            return "internal error";
        case kErrInvalidHandle:
            return "invalid handle";
        case kErrInvalidParam:
            return "invalid parameter";
        case kErrInvalidPosition:
            return "invalid position";
        case kErrMemory:
            return "out of memory";
        case kErrNotReady:
            return "not ready, ask again";
        case kErrOutputInit:
            return "the output could not start";
        case kErrUninitialized:
            return "not initialized";
        case kErrUnsupported:
            return "unsupported";
        case kErrEventNotFound:
            return "not found";
        case kErrAlreadyLoaded:
            return "already loaded";
        case kErrNotLoaded:
            return "not loaded";
        case kErrBankCorrupt:
            return "the bank is damaged";
    }
    return "unknown result";
}

namespace detail {

void Log(const char* format, ...) {
    // The prefix takes 7 characters, so at most 504 of the message fit and the rest is cut off.
    // The buffer is on the stack: a handler must copy the line to keep it, and gets no newline at
    // its end.
    char line[512];
    int n = std::snprintf(line, sizeof line, "audio: ");
    va_list args;
    va_start(args, format);
    std::vsnprintf(line + n, sizeof line - size_t(n), format, args);
    va_end(args);
    // Loaded once, so a swap between the test and the call cannot leave a null pointer to call.
    if (LogHandler h = gLogHandler.load())
        h(line);
    else
        std::fprintf(stderr, "%s\n", line);
}

}  // namespace detail
}  // namespace audio
