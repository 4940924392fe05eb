// Script log: the script runtime's one line-oriented message output.
#pragma once

// Writes one line (at most 511 characters) to the engine log (core/log/log.h)
// from the source "script"; callers only state what went wrong.
__attribute__((format(printf, 1, 2))) void ScriptLog(const char* format, ...);
