// The meta system's log output: one line per call, through the engine log.
#pragma once

// Writes "<text>" (at most 1023 characters) from the source "Meta"
// (core/log/log.h).
void MetaLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
