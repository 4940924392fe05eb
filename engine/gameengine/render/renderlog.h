// The render system's log lines.
#pragma once

// Writes "Render: <text>" and a line break to standard error, or hands the
// text (without the prefix) to the installed handler. Any thread.
void RenderLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Null restores standard error. The handler runs on the logging thread, outside any lock.
using RenderLogHandler = void (*)(const char* line, void* user);
void SetRenderLogHandler(RenderLogHandler handler, void* user);
