// The listener the audio thread hears through: its position, orientation and
// player origin followed from the bottom scene's agents, gliding over a
// quarter second when they jump; and the scene's sound interface agents.
#pragma once

#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/vector.h"

class Agent;
class Scene;
class SoundEventNameBase;

namespace SoundSystemInternal::MainThread {

struct ListenerValues {
    Vector3 mPosition;
    Quaternion mOrientation;
    bool mbOriginEnabled = false;
    Vector3 mOrigin;
};

// What the scene shows this frame; the agents stand by identity only.
struct ListenerInput {
    bool mbScene = false;
    float mfJumpDistance = 0.0f;
    const Agent* mpOrigin = nullptr;
    bool mbOriginHasNode = false;
    Vector3 mOrigin;
    bool mbListenerHasNode = false;
    Vector3 mPosition;
    Quaternion mOrientation;
};

struct ListenerState {
    ListenerValues mFrom, mTarget, mOutput;
    float mfBlendLeft = 0.0f;
    const Agent* mpOrigin = nullptr;

    static constexpr float kBlendSeconds = 0.25f;
    static constexpr float kLongestStep = 0.05f;

    // Takes the frame's input; true when the output is to be sent.
    // `elapsed` gives the seconds since the last blend step and restarts
    // that clock; it is asked only while a blend runs.
    template <class Elapsed>
    bool Advance(const ListenerInput& in, Elapsed&& elapsed) {
        bool changed = false;
        const bool glide = in.mbScene && Follow(in, changed);
        if (glide) {
            mFrom = mOutput;
            mfBlendLeft = kBlendSeconds;
        }
        if (mfBlendLeft <= 0.0f) return changed;
        float dt = elapsed();
        if (dt > kLongestStep) dt = kLongestStep;
        Blend(dt);
        return true;
    }

private:
    bool Follow(const ListenerInput& in, bool& changed);
    void Blend(float dt);
};

// The scene's agent carrying the listener or the reverb interface: the one
// the scene names (set up last); null while the scene names none.
Agent* FindListenerInterfaceAgent(Scene* scene);
Agent* FindReverbInterfaceAgent(Scene* scene);
// The listener's and the player origin's agents; null without a scene.
Agent* GetAudioListener(Scene* scene);
Agent* GetAudioPlayerOrigin(Scene* scene);
// The listener interface's jump distance (0 when absent), the reverb
// interface's snapshot level (1 when absent).
float GetListenerJumpDistance(Scene* scene);
float GetReverbSnapshotLevel(Scene* scene);
// The scene queries the sound area answers.
void InstallSceneQueries();
void RemoveSceneQueries();

}  // namespace SoundSystemInternal::MainThread
