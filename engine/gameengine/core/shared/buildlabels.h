// Build labels: short texts that scripts add to describe the running build.
#pragma once

// At most 64 labels in 1,024 bytes of text; null, empty, duplicate and
// overflowing labels are ignored. Main thread only.
void AddBuildVersionInfo(const char* text);
// The labels followed by a null entry; the count goes to `count` when given.
const char* const* GetBuildVersionInfo(int* count = nullptr);
// Forgets every label.
// Test double's entry: the engine never calls this; tests forget the labels.
void ClearBuildVersionInfo();
