// The chore side of the character test, in a file of its own: the chore
// headers and the render headers cannot share a translation unit (the meta
// area's stand-ins of the render state blocks would meet the render area's).
#pragma once

#include <functional>
#include <vector>

#include "gameengine/core/math/transform.h"

class Agent;
class Scene;

namespace democharacterchores {

// What a chore did on the agent: loaded by name, its length, whether it bound
// the agent, and the local transforms of the bones "body", "head" and "mouth" of the
// agent's skeleton instance at the times of its controller asked for.
struct Played {
    bool mbLoaded = false;
    bool mbBound = false;
    float mLength = 0.0f;
    std::vector<float> mTimes;
    std::vector<Transform> mBody, mHead;
    std::vector<Transform> mMouth;  // empty when the skeleton has no "mouth"
};

// Plays the chore file on the scene under a new controller, stepping the
// controllers, the agents' animation and the skeleton instance to each time
// in turn (rising), calls `posed` (when given) at the last, then stops the
// chore.
Played PlayAndSample(Scene* scene, Agent* agent, const char* chore, const std::vector<float>& times,
                     const std::function<void()>& posed = {});
inline Played PlayAndSample(Scene* scene, Agent* agent, const char* chore, float first, float second,
                            const std::function<void()>& posed = {}) {
    return PlayAndSample(scene, agent, chore, std::vector<float>{first, second}, posed);
}

// The animation's frame-step wiring the chores need, and its undoing.
void InstallChorePlayback();
void RemoveChorePlayback();

}  // namespace democharacterchores
