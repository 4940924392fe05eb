// Resource log: the resource system's one line-oriented message output.
#pragma once

// Writes one line to stderr, prefixed "resource: ". A later log service takes
// this over; callers only state what went wrong.
__attribute__((format(printf, 1, 2))) void ResourceLog(const char* format, ...);
