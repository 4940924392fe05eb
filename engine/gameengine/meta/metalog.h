// The meta system's log output: one line per call, on stderr for now.
#pragma once

// Writes "Meta: <text>" and a line break.
void MetaLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
