// Scene log: the scene area's one line-oriented message output.
#pragma once

// One line of the engine log from "scene"; callers only state what happened
// or went wrong.
__attribute__((format(printf, 1, 2))) void SceneLog(const char* format, ...);
