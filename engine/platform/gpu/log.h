// GPU layer: the log sink every failure of the layer reports to.
#pragma once

#include <cstdarg>

namespace gpu {

enum class LogLevel { Info, Warning, Error };

// Receives each log line (without a trailing newline). Null restores the default,
// which writes "gpu: <line>" to standard error. The handler may be called from any
// thread that uses the layer.
using LogHandler = void (*)(LogLevel level, const char* line, void* user);
void SetLogHandler(LogHandler handler, void* user);

void Log(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogV(LogLevel level, const char* format, va_list args);

}  // namespace gpu
