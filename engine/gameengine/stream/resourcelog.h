// Resource log: the resource system's one line-oriented message output.
#pragma once

// Writes one line (at most 511 characters) to the engine log (core/log/log.h)
// from the source "resource"; callers only state what went wrong.
__attribute__((format(printf, 1, 2))) void ResourceLog(const char* format, ...);
