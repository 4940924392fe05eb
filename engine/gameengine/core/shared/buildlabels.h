// Build labels: short texts that scripts add to describe the running build.
#pragma once

// At most 64 labels in 1,024 bytes of text; null, empty, duplicate and
// overflowing labels are ignored. Main thread only.
// Specified with no engine user named.
void AddBuildVersionInfo(const char* text);
// The labels followed by a null entry; the count goes to `count` when given.
// Specified with no engine user named.
const char* const* GetBuildVersionInfo(int* count = nullptr);
// Forgets every label (tests and engine restarts).
void ClearBuildVersionInfo();
