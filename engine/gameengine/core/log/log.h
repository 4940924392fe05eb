// The engine log: the one line-oriented output every area writes its
// failures and notices to, and the sink that receives the lines.
#pragma once

#include <cstdarg>

// Where log lines go. `source` names the writer ("JobScheduler", "resource",
// "Meta"); `line` is the formatted text without a line break. Called from any
// thread, so a sink locks what it keeps; it must not write to the log itself.
struct EngineLogSink {
    void (*mpWrite)(const char* source, const char* line, void* user);
    void* mpUser;
};

// Installs a sink (tests only), kept where its installer keeps it (static
// storage); null restores the default, which writes "<source>: <line>" and
// a line break to standard error in one write, so lines from different
// threads stay whole. The default folds a line repeated word for word: the
// first is written, the repeats are counted, and when another line comes
// (or the log is flushed) one line "<source>: ... repeated N times" says
// how many followed.
// Test double's entry: the engine never calls this; tests inject a listener for the log lines.
void SetEngineLogSink(const EngineLogSink* sink);

// The default sink's count of repeats written out and forgotten (the next
// line is written whatever it is); called at shutdown and at exit.
void FlushEngineLog();

// One line. Neither allocates from the engine heap (a failed allocation is
// reported through here) and both work before static initialisation ends.
void EngineLog(const char* source, const char* format, ...) __attribute__((format(printf, 2, 3)));
void EngineLogV(const char* source, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

// The debug-trace hook: takes a format text and its arguments and prints
// nothing. Trace points hand it their texts, so the arguments stay checked.
__attribute__((format(printf, 1, 2))) inline void EmptyFormatHook(const char*, ...) {}
