// The engine log: formatting, the installed sink and the default sink.
#include "gameengine/core/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<const EngineLogSink*> gSink{nullptr};

void WriteToStandardError(const char* source, const char* line) {
    // Composed first, so the line reaches the stream in one write.
    char fixed[1024];
    const int length = std::snprintf(fixed, sizeof(fixed), "%s: %s\n", source, line);
    if (length < 0) return;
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

}  // namespace

void SetEngineLogSink(const EngineLogSink* sink) { gSink.store(sink, std::memory_order_release); }

void EngineLogV(const char* source, const char* format, va_list args) {
    if (!source) source = "";
    char fixed[1024];
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(fixed, sizeof(fixed), format, args);
    char* text = fixed;
    char* grown = nullptr;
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
    std::free(grown);
}

void EngineLog(const char* source, const char* format, ...) {
    va_list args;
    va_start(args, format);
    EngineLogV(source, format, args);
    va_end(args);
}
