// What the scene area's files share of each other beyond the public faces:
// the list moves and the steps of opening and closing.
#pragma once

#include "gameengine/scene/world/scenes/scene.h"

namespace SceneLists {

// Moves the scene onto the end of the list (off the one that held it).
void Append(Scene::SceneList& list, Scene* scene);
// Takes the scene off whichever list holds it.
void Take(Scene* scene);
// Into the scene list at its priority, after the scenes of equal priority.
void InsertByPriority(Scene* scene);

}  // namespace SceneLists

// The script side of opening and closing: the three engine callbacks and a
// scene's removal callback (nothing without a Lua state).
namespace SceneScript {

void CallOpenFinished(Scene* scene);
void CallAddFinished(Scene* scene);
void CallRemoval(Scene* scene);

}  // namespace SceneScript
