// Kinematic moves: Physics::State carries an agent along a closed-form path
// (start, velocity, constant acceleration), optionally bouncing on the plane
// y = 0, until a time limit or until it comes to rest; Physics::Manager
// removes finished moves; the moving-agent list and the done-moving script
// callbacks. The frame's physics step of every scene's physics world.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/shared/periodic.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

class Agent;
class Scene;

namespace Physics {

// End modes: by time, on coming to rest; any other value never ends a move.
enum : int32_t { eEnd_Time = 0, eEnd_Stopped = 1 };

// Main thread only. The state is its agent node's object data (empty name);
// made, it lists its agent, and destroyed it stops the agent's move (a copy's
// end stops the move its source runs, so no agent is left moving unlisted).
class State : public Periodic {
public:
    State();
    // A new periodic object (at the head of the list, updated from the next
    // frame on) sharing the agent, with the source's movement values and flags.
    State(const State& other);
    State& operator=(const State&) = delete;
    ~State() override;
    void Update() override;

    // Specified with no engine user named.
    void Reset();
    // The position at segment time t, kept as the current position.
    void PositionAt(float t);
    void NotifyDone();
    // The next contact with y = 0; with `bounce` the segment restarts at
    // the contact just passed, its vertical speed reversed and damped.
    void UpdateGroundContact(bool bounce);

    Ptr<Agent> mpAgent;
    Vector3 mSegmentStart;
    Vector3 mPosition;
    Vector3 mVelocity;
    Vector3 mAcceleration;
    int32_t mEndMode = eEnd_Time;
    float mRestitution = 0.0f;
    float mDuration = 0.0f;
    float mLastUpdateTime = 0.0f;
    float mElapsed = 0.0f;
    float mTimeToGround = -1.0f;
    float mSegmentTime = 0.0f;
    bool mbApplyToAgent = true;
    bool mbBounce = false;
    bool mbDone = false;
};

// Removes finished moves; made before every state, so the frame's pass
// reaches it after them.
class Manager : public Periodic {
public:
    void Update() override;
    static Manager& Get();
    // Without callbacks unless `notify`.
    static void StopMovingAgent(Agent* agent, bool notify);
    static void StopAllMovingAgents(bool notify);
};

// Each first stops the agent's running move without callbacks (a move by
// speed to where the agent already is does nothing at all). A move to or
// through a target is refused (false, with a log line) for a time that is
// not above 0 or not finite, a speed that is not above 0, or no agent.
bool MoveAgentToByTime(Agent* agent, const Vector3& target, float time, bool apply, bool gravity);
bool MoveAgentToBySpeed(Agent* agent, const Vector3& target, float speed, bool apply, bool gravity);
bool MoveAgentThroughByTime(Agent* agent, const Vector3& target, float time, bool apply, bool gravity,
                            int32_t endMode, float endValue, bool bounce, float restitution);
bool MoveAgentThroughBySpeed(Agent* agent, const Vector3& target, float speed, bool apply, bool gravity,
                             int32_t endMode, float endValue, bool bounce, float restitution);
// In the time mode the end value is the duration: 0 (or below) ends the
// move at its first update, infinity never; a NaN is refused with a log line.
bool MoveAgent(Agent* agent, const Vector3& velocity, const Vector3& acceleration, bool apply,
               int32_t endMode, float endValue, bool bounce, float restitution);
// The zero vector for an agent that is not moving.
Vector3 GetMovingAgentPos(Agent* agent);
State* FindState(Agent* agent);
// The moving agents in the order their moves started; a full list grows by
// its capacity, at least 10 (AppendAgent).
// Test double's entry: the engine never calls this; tests read the moving agents through it.
const DCArray<Ptr<Agent>>& GetMovingAgents();

// Script functions called with the agent's name when a move ends (registry
// references; the list keeps them).
void AddDoneMovingCallback(int32_t ref);
// Test double's entry: the engine never calls this; tests clear the callbacks between cases through it.
void ClearDoneMovingCallbacks();

// The total game time moves are measured by (the engine's without one).
using TimeSource = float (*)();
// Test double's entry: the engine never calls this; tests inject their own game time.
void SetTimeSource(TimeSource source);

// Steps a scene's physics world by the scaled time, when the scene has one:
// the rigid-body world registers it.
using WorldStepper = void (*)(Scene* scene, float dt);
void SetWorldStepper(WorldStepper stepper);

// The frame slot and the teardown of all scenes.
void Install();
// The physics script functions, for every later script state.
void BindScriptFunctions();

}  // namespace Physics

QV_META_TYPE_NAME(Physics::State, "class Physics::State");
QV_META_DECLARE_TYPE(Physics::State);
