// Scene log: the scene area's one line-oriented message output.
#pragma once

// Writes one line to stderr, prefixed "scene: "; callers only state what
// happened or went wrong.
__attribute__((format(printf, 1, 2))) void SceneLog(const char* format, ...);
