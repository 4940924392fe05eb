// The render system's log lines.
#pragma once

// Writes the text to the engine log as the "Render" source, or hands it to
// the installed handler (tests). Any thread.
void RenderLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Null restores the engine log. The handler runs on the logging thread, outside any lock.
using RenderLogHandler = void (*)(const char* line, void* user);
void SetRenderLogHandler(RenderLogHandler handler, void* user);
