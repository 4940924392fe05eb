// App log: the application shell's one line-oriented message output.
#pragma once

// Writes one line to stderr, prefixed "app: "; callers only state what
// happened or went wrong.
__attribute__((format(printf, 1, 2))) void AppLog(const char* format, ...);
