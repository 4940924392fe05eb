// The engine log: formatting, the installed sink and the default sink with
// its folding of repeated lines.
#include "gameengine/core/log/log.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Formats each message once and passes it to the sink in gSink or, without one, to a default
// writer for standard error. The default writer keeps the last line in gLast and counts its
// repeats instead of writing them; a different line or a flush writes the count out. Its first
// line also registers that flush to run at exit.
std::atomic<const EngineLogSink*> gSink{nullptr};

void WriteLine(const char* source, const char* line) {
    // Composed first, so the line reaches the stream in one write.
    char fixed[1024];
    const int length = std::snprintf(fixed, sizeof(fixed), "%s: %s\n", source, line);
    if (length < 0) return;
    // snprintf returns the untruncated length, so 1023 characters still fit beside the terminator,
    // while 1024 would lose the line break.
    if (size_t(length) < sizeof(fixed)) {
        std::fwrite(fixed, 1, size_t(length), stderr);
        return;
    }
    // The C heap, not the engine's: the engine heap reports its failures here.
    char* grown = static_cast<char*>(std::malloc(size_t(length) + 1));
    if (!grown) {
        std::fwrite(fixed, 1, sizeof(fixed) - 1, stderr);
        std::fputc('\n', stderr);
        return;
    }
    std::snprintf(grown, size_t(length) + 1, "%s: %s\n", source, line);
    std::fwrite(grown, 1, size_t(length), stderr);
    std::free(grown);
}

// The default sink's last line, kept to fold its repeats. Lines too long to
// keep are never folded.
struct LastLine {
    std::mutex mLock;
    char mSource[64] = {};
    char mLine[1024] = {};
    bool mbKept = false;
    int32_t mRepeats = 0;
};

LastLine gLast;
std::once_flag gFlushAtExit;

// The caller holds mLock. Clearing the count keeps the same repeats from being reported twice.
void WriteRepeats(LastLine& last) {
    if (last.mRepeats <= 0) return;
    char text[96];
    std::snprintf(text, sizeof(text), "... repeated %d time%s", int(last.mRepeats),
                  last.mRepeats == 1 ? "" : "s");
    WriteLine(last.mSource, text);
    last.mRepeats = 0;
}

void FlushAtExit() { FlushEngineLog(); }

void WriteToStandardError(const char* source, const char* line) {
    std::call_once(gFlushAtExit, [] { std::atexit(&FlushAtExit); });
    std::lock_guard<std::mutex> lock(gLast.mLock);
    const size_t sourceLength = std::strlen(source), lineLength = std::strlen(line);
    const bool keepable = sourceLength < sizeof(gLast.mSource) && lineLength < sizeof(gLast.mLine);
    if (keepable && gLast.mbKept && std::strcmp(gLast.mSource, source) == 0 &&
        std::strcmp(gLast.mLine, line) == 0) {
        ++gLast.mRepeats;
        return;
    }
    // Must run before the copies below, as the count is written under the old mSource. Lines A, A,
    // A, B come out as A, "... repeated 2 times", B.
    WriteRepeats(gLast);
    WriteLine(source, line);
    gLast.mbKept = keepable;
    if (!keepable) return;
    std::memcpy(gLast.mSource, source, sourceLength + 1);
    std::memcpy(gLast.mLine, line, lineLength + 1);
}

}  // namespace

void FlushEngineLog() {
    std::lock_guard<std::mutex> lock(gLast.mLock);
    WriteRepeats(gLast);
    gLast.mbKept = false;
    std::fflush(stderr);
}

// The release store pairs with the acquire load in EngineLogV, so a thread that sees the pointer
// also sees the fields filled in before it.
void SetEngineLogSink(const EngineLogSink* sink) { gSink.store(sink, std::memory_order_release); }

void EngineLogV(const char* source, const char* format, va_list args) {
    if (!source) source = "";
    char fixed[1024];
    va_list again;
    // The first vsnprintf uses up args; the second pass for a long text needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(fixed, sizeof(fixed), format, args);
    char* text = fixed;
    char* grown = nullptr;
    // If malloc fails, text stays on the truncated 1023 characters in fixed.
    if (length >= int(sizeof(fixed))) {
        grown = static_cast<char*>(std::malloc(size_t(length) + 1));
        if (grown) {
            std::vsnprintf(grown, size_t(length) + 1, format, again);
            text = grown;
        }
    } else if (length < 0) {
        fixed[0] = '\0';
    }
    va_end(again);
    const EngineLogSink* sink = gSink.load(std::memory_order_acquire);
    if (sink && sink->mpWrite)
        sink->mpWrite(source, text, sink->mpUser);
    else
        WriteToStandardError(source, text);
    // The text ends here, so a sink that keeps a line has to copy it.
    std::free(grown);
}

void EngineLog(const char* source, const char* format, ...) {
    va_list args;
    va_start(args, format);
    EngineLogV(source, format, args);
    va_end(args);
}
