// Script log: the script runtime's one line-oriented message output.
#pragma once

// Writes one line to stderr, prefixed "script: ". A later log service takes
// this over; callers only state what went wrong.
__attribute__((format(printf, 1, 2))) void ScriptLog(const char* format, ...);
