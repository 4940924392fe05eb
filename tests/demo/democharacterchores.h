// The chore side of the character test, in a file of its own: the chore
// headers and the render headers cannot share a translation unit (the meta
// area's stand-ins of the render state blocks would meet the render area's).
#pragma once

#include <functional>

#include "gameengine/core/transform.h"

class Agent;
class Scene;

namespace democharacterchores {

// What a chore did on the agent: loaded by name, its length, whether it bound
// the agent, and the local transforms of the bones "body" and "head" of the
// agent's skeleton instance at two times of its controller.
struct Played {
    bool mbLoaded = false;
    bool mbBound = false;
    float mLength = 0.0f;
    float mTimes[2] = {-1.0f, -1.0f};
    Transform mBody[2], mHead[2];
};

// Plays the chore file on the scene under a new controller, stepping the
// controllers, the agents' animation and the skeleton instance to each time,
// calls `posed` (when given) at the second, then stops the chore.
Played PlayAndSample(Scene* scene, Agent* agent, const char* chore, float first, float second,
                     const std::function<void()>& posed = {});

// The animation's frame-step wiring the chores need, and its undoing.
void InstallChorePlayback();
void RemoveChorePlayback();

}  // namespace democharacterchores
