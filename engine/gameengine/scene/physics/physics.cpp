// Kinematic moves: starting, advancing and ending them, the ground contact
// of bouncing paths, the manager that removes finished moves, the frame's
// physics-world step and the physics script functions.
#include "gameengine/scene/physics/physics.h"

#include <lua.h>

#include <algorithm>
#include <cmath>

#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/system/containers/dcarrayimpl.h"
#include "gameengine/meta/system/handles/resourcemeta.h"
#include "gameengine/scene/world/agents/agentarray.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/luascene.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/scenes/scenelog.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/functions/scriptfunctionlist.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// Only MoveThrough applies this, downward along y; MoveAgent uses just the acceleration its caller
// gives.
constexpr float kGravity = 9.8f;
// Contact times this close to zero count as the contact the path starts from, not as the next one.
constexpr float kRootEpsilon = 0.000001f;
// The distance covered in one update, not per second, at or below which a move counts as at rest.
constexpr float kRestDistance = 0.01f;
constexpr float kShortFlight = 0.1f;
// Compared with a squared length, so it stands for a distance of 0.0001.
constexpr float kSameTargetDistanceSquared = 0.00000001f;

// StartMove enters an agent here together with the state on its node, and ending a move takes both
// away.
DCArray<Ptr<Agent>> gMovingAgents;
// Script references owned by this list: calling them does not use them up, and
// ClearDoneMovingCallbacks releases them.
std::vector<int32_t> gDoneCallbacks;
Physics::TimeSource gTimeSource = nullptr;
Physics::WorldStepper gWorldStepper = nullptr;

// Moves measure time by differences of this value, so changing the source during a move makes its
// next step jump by the gap between the two clocks.
float Now() { return gTimeSource ? gTimeSource() : GameEngine::GetTotalTime(); }

void CallDoneCallbacks(Agent* agent) {
    if (!agent) return;
    // The name is copied before any callback runs, so the loop does not need the agent again
    // whatever a callback does to it.
    const String name = agent->GetName();
    // A callback may add callbacks; those wait for the next move.
    const std::vector<int32_t> refs = gDoneCallbacks;
    for (int32_t ref : refs)
        ScriptManager::CallRefWithString(ref, name);
}

// The agent's place in the list, or -1.
int32_t FindMoving(const Agent* agent) {
    for (int32_t i = 0; i < gMovingAgents.GetSize(); ++i)
        if (gMovingAgents[i].get() == agent) return i;
    return -1;
}

// Once, keeping the order of the others.
void Unlist(Agent* agent) {
    const int32_t index = FindMoving(agent);
    if (index >= 0) gMovingAgents.RemoveElement(index);
}

bool RemoveState(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    // Deleting the state runs its destructor, which also takes the agent off the moving list;
    // callers that walk the list must expect it to shrink.
    return node && node->RemoveObjData<Physics::State>(Symbol());
}

Vector3 CurrentPosition(Agent* agent) {
    Node* node = agent->GetNode();
    // This is the node's local translation, so targets, velocities and the ground height are all
    // in the space of the node's parent.
    return node ? node->mLocalXform.mTrans : Vector3();
}

// NaN and infinity fail as well as zero and negative times, which keeps the division by time in
// MoveThrough finite in its divisor.
bool ValidTime(float time) { return std::isfinite(time) && time > 0.0f; }

// The common start of a move; the running one is already stopped.
bool StartMove(Agent* agent, float duration, bool apply, int32_t endMode, float restitution, bool bounce,
               const Vector3& velocity, const Vector3& acceleration) {
    Node* node = agent->GetNode();
    if (!node) return false;
    Physics::Manager::Get();
    // The callers have stopped the running move, so a new state is normally made; one still found
    // is reused and restarted by the assignments below.
    Physics::State* state = node->GetObjData<Physics::State>(Symbol(), false);
    if (!state) {
        state = new Physics::State();
        // The node takes over the state only when this succeeds; on a refusal it is still owned
        // here and must be deleted.
        if (!node->AddObjData(state, Symbol())) {
            delete state;
            return false;
        }
        // If the list refuses the agent, the state is taken off the node again, so no move runs
        // that the manager could not find. Its agent is not set yet, so its destructor stops
        // nothing.
        if (!AppendAgent(gMovingAgents, Ptr<Agent>(agent))) {
            node->RemoveObjData<Physics::State>(Symbol());
            SceneLog("the move of %s was refused: no room in the moving-agent list", agent->GetName().c_str());
            return false;
        }
    }
    state->mpAgent = agent;
    state->mSegmentStart = state->mPosition = CurrentPosition(agent);
    state->mDuration = duration;
    state->mbApplyToAgent = apply;
    state->mRestitution = restitution;
    state->mEndMode = endMode;
    // The first update measures its step from this moment.
    state->mLastUpdateTime = Now();
    state->mElapsed = 0.0f;
    state->mbDone = false;
    state->mbBounce = bounce;
    state->mAcceleration = acceleration;
    state->mVelocity = velocity;
    // Must come last: it reads the bounce flag, start, velocity and acceleration set above, and
    // turns bouncing off when the path never meets the ground.
    state->UpdateGroundContact(false);
    return true;
}

// A move that reaches the target after `time`; gravity bends it into an arc.
bool MoveThrough(Agent* agent, const Vector3& target, float time, bool apply, bool gravity, int32_t endMode,
                 bool bounce, float restitution) {
    if (!agent) return false;
    // The running move ends before the new one is checked, so a refused target or time still
    // leaves the agent stopped.
    Physics::Manager::StopMovingAgent(agent, false);
    const Vector3 start = CurrentPosition(agent);
    if ((target - start).LengthSquared() < kSameTargetDistanceSquared) return false;
    if (!ValidTime(time)) {
        SceneLog("a move of %s over %g seconds was refused", agent->GetName().c_str(), double(time));
        return false;
    }
    Vector3 velocity = (target - start) / time;
    Vector3 acceleration;
    if (gravity) {
        acceleration = Vector3(0.0f, -kGravity, 0.0f);
        // The added upward speed cancels the fall over the whole time. For a target at the same
        // height in 2 seconds it is 0.5 * 9.8 * 2 = 9.8: the agent is 4.9 up after 1 second and
        // back at its start height after 2.
        velocity.y = (target.y - start.y) / time + 0.5f * kGravity * time;
    }
    return StartMove(agent, time, apply, endMode, restitution, bounce, velocity, acceleration);
}

// t for a move by speed; false when nothing should happen (the same place)
// or the speed is refused (after the running move is stopped).
bool TimeForSpeed(Agent* agent, const Vector3& target, float speed, float& time) {
    if (!agent) return false;
    const float distance = std::sqrt((target - CurrentPosition(agent)).LengthSquared());
    // Only an exact zero leaves the running move going. A tiny distance above zero passes on to
    // MoveThrough, which stops the running move and then refuses the target as too near.
    if (distance == 0.0f) return false;
    if (!(std::isfinite(speed) && speed > 0.0f)) {
        Physics::Manager::StopMovingAgent(agent, false);
        SceneLog("a move of %s at speed %g was refused", agent->GetName().c_str(), double(speed));
        return false;
    }
    // Uses the straight distance: 10 units at speed 4 take 2.5 seconds. With gravity the arc is
    // longer, so the agent covers it faster than the given speed.
    time = distance / speed;
    return true;
}

// The step receives no scene, so the moves of all listed agents end, without callbacks.
void TearDownAll() { Physics::Manager::StopAllMovingAgents(false); }

// ---- script functions ----------------------------------------------------------

Vector3 VectorArg(lua_State* L, int index) {
    Vector3 v;
    if (lua_gettop(L) >= index) ScriptManager::GetVector3(L, index, v);
    return v;
}

bool BoolArg(lua_State* L, int index, bool fallback) {
    // Nil counts as left out and takes the fallback. Any other value follows Lua's truth rule, so
    // the number 0 reads as true.
    return lua_gettop(L) >= index && !lua_isnil(L, index) ? lua_toboolean(L, index) != 0 : fallback;
}

// The default only for an argument the call leaves out; one given reads as
// a script number (0 for a value that is none).
float NumberArg(lua_State* L, int index, float fallback) {
    // An explicit nil therefore gives 0 and not the fallback: a restitution passed as nil is 0,
    // while one left out is 0.5.
    return lua_gettop(L) >= index ? float(lua_tonumberx(L, index, nullptr)) : fallback;
}

int32_t EndModeArg(lua_State* L, int index) {
    const String mode = lua_gettop(L) >= index ? LuaScene::StringArg(L, index) : String();
    // Without regard to case: "TIME" ends at its time as "time" does.
    return mode.IsEqualNoCase("time") ? Physics::eEnd_Time : Physics::eEnd_Stopped;
}

int luaPhysicsMoveAgentToByTime(lua_State* L) {
    Agent* agent = ScriptGetAgentArg(L, 1);
    // The arguments are read while they are still on the stack. The answer of the move is dropped,
    // so a script is not told when a move was refused.
    Physics::MoveAgentToByTime(agent, VectorArg(L, 2), NumberArg(L, 3, 0.0f), BoolArg(L, 4, false),
                               BoolArg(L, 5, false));
    lua_settop(L, 0);
    return 0;
}

int luaPhysicsMoveAgentToBySpeed(lua_State* L) {
    Agent* agent = ScriptGetAgentArg(L, 1);
    Physics::MoveAgentToBySpeed(agent, VectorArg(L, 2), NumberArg(L, 3, 0.0f), BoolArg(L, 4, false),
                                BoolArg(L, 5, false));
    lua_settop(L, 0);
    return 0;
}

int luaPhysicsMoveAgentThroughByTime(lua_State* L) {
    Agent* agent = ScriptGetAgentArg(L, 1);
    Physics::MoveAgentThroughByTime(agent, VectorArg(L, 2), NumberArg(L, 3, 0.0f), BoolArg(L, 4, false),
                                    BoolArg(L, 5, false), EndModeArg(L, 6), NumberArg(L, 7, 0.0f),
                                    BoolArg(L, 8, false), NumberArg(L, 9, 0.5f));
    lua_settop(L, 0);
    return 0;
}

int luaPhysicsMoveAgentThroughBySpeed(lua_State* L) {
    Agent* agent = ScriptGetAgentArg(L, 1);
    Physics::MoveAgentThroughBySpeed(agent, VectorArg(L, 2), NumberArg(L, 3, 0.0f), BoolArg(L, 4, false),
                                     BoolArg(L, 5, false), EndModeArg(L, 6), NumberArg(L, 7, 0.0f),
                                     BoolArg(L, 8, false), NumberArg(L, 9, 0.5f));
    lua_settop(L, 0);
    return 0;
}

int luaPhysicsMoveAgent(lua_State* L) {
    Agent* agent = ScriptGetAgentArg(L, 1);
    Physics::MoveAgent(agent, VectorArg(L, 2), VectorArg(L, 3), BoolArg(L, 4, false), EndModeArg(L, 5),
                       NumberArg(L, 6, 0.0f), BoolArg(L, 7, false), NumberArg(L, 8, 0.5f));
    lua_settop(L, 0);
    return 0;
}

int luaPhysicsStopMovingAgent(lua_State* L) {
    Agent* agent = ScriptGetAgentArg(L, 1);
    // Read before the stack is cleared, and the stack is cleared before callbacks can run.
    const bool notify = BoolArg(L, 2, false);
    lua_settop(L, 0);
    if (agent) Physics::Manager::StopMovingAgent(agent, notify);
    return 0;
}

int luaPhysicsStopAllMovingAgents(lua_State* L) {
    const bool notify = BoolArg(L, 1, false);
    lua_settop(L, 0);
    Physics::Manager::StopAllMovingAgents(notify);
    return 0;
}

int luaPhysicsGetMovingAgentPos(lua_State* L) {
    Agent* agent = ScriptGetAgentArg(L, 1);
    lua_settop(L, 0);
    ScriptManager::PushVector3(L, agent ? Physics::GetMovingAgentPos(agent) : Vector3());
    return 1;
}

int luaPhysicsSetDoneMovingCallback(lua_State* L) {
    const String name = lua_gettop(L) >= 1 ? LuaScene::StringArg(L, 1) : String();
    lua_settop(L, 0);
    // A name that names no function gives a callback that calls nothing.
    const int32_t ref = name.empty() ? 0 : ScriptManager::GetGlobalFunctionRef(name);
    // Each call adds a callback and replaces none, so naming the same function twice calls it
    // twice for each finished move.
    if (ref) Physics::AddDoneMovingCallback(ref);
    return 0;
}

struct Binding {
    const char* mpName;
    ScriptCFunction mpFunction;
};

constexpr Binding kBindings[] = {
    {"PhysicsGetMovingAgentPos", &luaPhysicsGetMovingAgentPos},
    {"PhysicsMoveAgent", &luaPhysicsMoveAgent},
    {"PhysicsMoveAgentThroughBySpeed", &luaPhysicsMoveAgentThroughBySpeed},
    {"PhysicsMoveAgentThroughByTime", &luaPhysicsMoveAgentThroughByTime},
    {"PhysicsMoveAgentToBySpeed", &luaPhysicsMoveAgentToBySpeed},
    {"PhysicsMoveAgentToByTime", &luaPhysicsMoveAgentToByTime},
    {"PhysicsSetDoneMovingCallback", &luaPhysicsSetDoneMovingCallback},
    {"PhysicsStopAllMovingAgents", &luaPhysicsStopAllMovingAgents},
    {"PhysicsStopMovingAgent", &luaPhysicsStopMovingAgent},
};

// Takes the script frame time and not the clock of the moves, so replacing the time source does
// not affect this step.
void StepPhysicsFrame() { Scene::StepPhysicsAll(ScriptHooks::GetFrameTime()); }

}  // namespace

namespace Physics {

State::State() = default;

// The Periodic base is built anew and not copied. The copy names the same agent, so destroying it
// while that agent is listed removes the source state too.
State::State(const State& other)
    : Periodic(),
      mpAgent(other.mpAgent),
      mSegmentStart(other.mSegmentStart),
      mPosition(other.mPosition),
      mVelocity(other.mVelocity),
      mAcceleration(other.mAcceleration),
      mEndMode(other.mEndMode),
      mRestitution(other.mRestitution),
      mDuration(other.mDuration),
      mLastUpdateTime(other.mLastUpdateTime),
      mElapsed(other.mElapsed),
      mTimeToGround(other.mTimeToGround),
      mSegmentTime(other.mSegmentTime),
      mbApplyToAgent(other.mbApplyToAgent),
      mbBounce(other.mbBounce),
      mbDone(other.mbDone) {}

// This is how a finished move leaves the moving list. The state is already off the node, so
// StopMovingAgent finds none, skips the removal and only unlists the agent, which keeps the two
// from calling each other without end.
State::~State() {
    // The node has unlinked this state before deleting it, so only another
    // state of the agent (the source of a copy) is removed here.
    if (Agent* agent = mpAgent.get()) Physics::Manager::StopMovingAgent(agent, false);
}

// Velocity, acceleration and the time counters keep their values; StartMove sets those itself.
void State::Reset() {
    mSegmentStart = mPosition = Vector3();
    mEndMode = eEnd_Time;
    mbApplyToAgent = true;
    mbDone = false;
}

// The time counts from the start of the current segment, which is the last bounce or, before any,
// the start of the move.
void State::PositionAt(float t) {
    mPosition = mSegmentStart + mVelocity * t + mAcceleration * (t * t * 0.5f);
}

void State::NotifyDone() { CallDoneCallbacks(mpAgent.get()); }

// Finds when the path next meets height 0. Within a segment mSegmentTime counts up and
// mTimeToGround counts down by the same step, so their sum stays the flight time from the
// segment's start to the contact.
void State::UpdateGroundContact(bool bounce) {
    if (!mbBounce) {
        mTimeToGround = -1.0f;
        mSegmentTime = 0.0f;
        return;
    }
    // Kept because it is overwritten below. On a bounce it is zero or negative and tells how far
    // the update went past the contact.
    const float oldTimeToGround = mTimeToGround;
    if (bounce) {
        // The exact moment of contact: a segment time of 1.03 with a time to ground of -0.03 gives
        // 1.0.
        const float m = mSegmentTime + mTimeToGround;
        // The contact point must be worked out before the start and velocity change, since it
        // depends on both.
        PositionAt(m);
        mSegmentStart = mPosition;
        mVelocity = mVelocity + mAcceleration * m;
        // Only the vertical speed is turned and damped: landing at -9.8 with a restitution of 0.5
        // leaves at 4.9, and the sideways speed is kept.
        mVelocity.y = -mVelocity.y * mRestitution;
    }
    // The contacts are the times r where y + v * r + a * r * r / 2 is 0.
    const float a = mAcceleration.y, v = mVelocity.y, y = mSegmentStart.y;
    float roots[2];
    int count = 0;
    if (a == 0.0f) {
        // Without vertical acceleration the path is a line: one contact, or
        // none when it never rises or falls.
        if (v != 0.0f) roots[count++] = -y / v;
    } else {
        // With a = -9.8, v = 9.8 and y = 0 this is 96.04, its root is 9.8, and the two times are 0
        // and 2. A negative value means the path never reaches the ground.
        const float disc = v * v - 2.0f * a * y;
        if (disc >= 0.0f) {
            const float s = std::sqrt(disc);
            roots[count++] = (s - v) / a;
            roots[count++] = (-v - s) / a;
        }
    }
    float root = -1.0f;
    for (int i = 0; i < count; ++i) {
        float r = roots[i];
        if (std::fabs(r) <= kRootEpsilon) r = 0.0f;
        // Takes the earliest contact still ahead. After a bounce the path starts on the ground, so
        // the root near 0 is that start and must be passed over, or the same contact would be
        // found again.
        if (r > kRootEpsilon && (root < 0.0f || r < root)) root = r;
    }
    // No contact lies ahead, so the path runs on without bouncing.
    if (root < 0.0f) {
        mbBounce = false;
        return;
    }
    if (bounce) {
        // The time past the contact belongs to the new segment: with -0.03 left over and a next
        // flight of 1.0, the segment time becomes 0.03 and the time to ground 0.97, which again
        // add up to the flight.
        mSegmentTime = -oldTimeToGround;
        mTimeToGround = root + oldTimeToGround;
    } else {
        mSegmentTime = 0.0f;
        mTimeToGround = root;
    }
    // Ever shorter flights would never end: from here on it keeps bouncing.
    if (root < kShortFlight) mRestitution = 1.0f;
}

void State::Update() {
    Agent* agent = mpAgent.get();
    Scene* scene = agent ? agent->mpScene : nullptr;
    const float now = Now();
    // An inactive scene, or an agent without one, gives a scale of 0, so the move stands still but
    // is kept.
    const float scale = scene && scene->mbActive ? scene->mTimeScale : 0.0f;
    const float dt = (now - mLastUpdateTime) * scale;
    // The three counters move by the same scaled step; the bounce arithmetic relies on that.
    mTimeToGround -= dt;
    mElapsed += dt;
    mSegmentTime += dt;
    bool reachedEnd = false;
    // With a duration of 2 and an elapsed time of 2.1, the segment time is taken back by 0.1, so a
    // long frame does not carry the agent past the end.
    if (mEndMode == eEnd_Time && mElapsed >= mDuration) {
        // The last frame places the agent where the path is at the end.
        mSegmentTime -= mElapsed - mDuration;
        mElapsed = mDuration;
        reachedEnd = true;
    }
    if (!mbDone) {
        // Comes before the position is computed, because a bounce starts a new segment and resets
        // the time used for it. One update handles one bounce.
        if (mbBounce && mTimeToGround <= 0.0f) UpdateGroundContact(true);
        const Vector3 previous = mPosition;
        PositionAt(mSegmentTime);
        Node* node = agent ? agent->GetNode() : nullptr;
        // The path advances even when the agent is not to follow it or its transform is locked;
        // GetMovingAgentPos then still answers the path's position.
        if (mbApplyToAgent && node && node->IsTransformEditable(nullptr)) {
            // The whole transform is copied and only its translation replaced, so the node's other
            // transform values are kept.
            Transform local = node->mLocalXform;
            local.mTrans = mPosition;
            node->SetLocalTransform(local);
        }
        // A frozen scene does not bring its moves to rest.
        if (mEndMode == eEnd_Stopped && dt > 0.0f &&
            (mPosition - previous).LengthSquared() <= kRestDistance * kRestDistance)
            mbDone = true;
        // Set after the agent has been placed, so the final position is applied before the move
        // counts as done.
        if (reachedEnd) mbDone = true;
    }
    // Updated even while the scene is frozen, so the frozen time is not made up in one jump
    // afterwards.
    mLastUpdateTime = now;
    // Must stay the last step: a callback may stop this move, which deletes this state, so no
    // member may be used after it.
    if (mbDone) NotifyDone();
}

Manager& Manager::Get() {
    // Made on first use and never deleted, so it has no destruction order to keep at exit.
    static Manager* manager = new Manager();
    return *manager;
}

void Manager::Update() {
    // Runs from the end because removing a state takes its agent off the list and shifts the later
    // ones down.
    for (int32_t i = gMovingAgents.GetSize(); i-- > 0;) {
        // Guards against a removal that shortened the list by more than one entry.
        if (i >= gMovingAgents.GetSize()) continue;
        Agent* agent = gMovingAgents[i].get();
        State* state = FindState(agent);
        if (state && state->mbDone) RemoveState(agent);
    }
}

void Manager::StopMovingAgent(Agent* agent, bool notify) {
    // An agent that is not listed is left alone, so stopping twice has no effect and callbacks are
    // not called for an agent at rest.
    if (FindMoving(agent) < 0) return;
    if (FindState(agent)) {
        // Called while the state still exists, so a callback can ask for the position the move had
        // reached.
        if (notify) CallDoneCallbacks(agent);
        RemoveState(agent);
    }
    // The removal above has usually unlisted the agent already; this covers an agent listed
    // without a state.
    Unlist(agent);
}

void Manager::StopAllMovingAgents(bool notify) {
    // Works on a copy, since each removed state takes its agent off the real list and would upset
    // a walk over it.
    const DCArray<Ptr<Agent>> moving = gMovingAgents;
    if (notify)
        for (const Ptr<Agent>& agent : moving)
            CallDoneCallbacks(agent.get());
    // A separate pass, so the callbacks for all the agents have run before the first state is
    // removed here.
    for (const Ptr<Agent>& agent : moving)
        RemoveState(agent.get());
    gMovingAgents.Clear();
}

bool MoveAgentToByTime(Agent* agent, const Vector3& target, float time, bool apply, bool gravity) {
    return MoveThrough(agent, target, time, apply, gravity, eEnd_Time, false, 0.0f);
}

bool MoveAgentToBySpeed(Agent* agent, const Vector3& target, float speed, bool apply, bool gravity) {
    float time = 0.0f;
    // The time is fixed from the distance at this moment; a refused speed ends the call before a
    // move is started.
    return TimeForSpeed(agent, target, speed, time) && MoveAgentToByTime(agent, target, time, apply, gravity);
}

bool MoveAgentThroughByTime(Agent* agent, const Vector3& target, float time, bool apply, bool gravity,
                            int32_t endMode, float, bool bounce, float restitution) {
    return MoveThrough(agent, target, time, apply, gravity, endMode, bounce, restitution);
}

bool MoveAgentThroughBySpeed(Agent* agent, const Vector3& target, float speed, bool apply, bool gravity,
                             int32_t endMode, float endValue, bool bounce, float restitution) {
    float time = 0.0f;
    return TimeForSpeed(agent, target, speed, time) &&
           MoveAgentThroughByTime(agent, target, time, apply, gravity, endMode, endValue, bounce,
                                  restitution);
}

bool MoveAgent(Agent* agent, const Vector3& velocity, const Vector3& acceleration, bool apply,
               int32_t endMode, float endValue, bool bounce, float restitution) {
    if (!agent) return false;
    Manager::StopMovingAgent(agent, false);
    // The value is a duration only in the time mode. Clearing it first means that a NaN given with
    // another mode is not refused.
    if (endMode != eEnd_Time) endValue = 0.0f;
    // Infinity passes this test, unlike in MoveThrough: a timed move then never reaches its
    // duration and runs until it is stopped.
    if (std::isnan(endValue)) {
        SceneLog("a move of %s over %g seconds was refused", agent->GetName().c_str(), double(endValue));
        return false;
    }
    // A duration of 0 ends the move at its first update, where it started;
    // one below 0 the same (it would end at a point before the path's start).
    return StartMove(agent, std::max(endValue, 0.0f), apply, endMode, restitution, bounce, velocity,
                     acceleration);
}

Vector3 GetMovingAgentPos(Agent* agent) {
    State* state = FindState(agent);
    // An agent without a move gives the default vector and not its own position.
    return state ? state->mPosition : Vector3();
}

State* FindState(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    // Uses the same key as StartMove and RemoveState; the three must agree, or a running move
    // would not be found.
    return node ? node->GetObjData<State>(Symbol(), false) : nullptr;
}

// This is the live list, so a caller that stops moves while walking it should walk a copy.
const DCArray<Ptr<Agent>>& GetMovingAgents() { return gMovingAgents; }

// The list takes over the reference; the caller must not release it.
void AddDoneMovingCallback(int32_t ref) { gDoneCallbacks.push_back(ref); }

void ClearDoneMovingCallbacks() {
    for (int32_t ref : gDoneCallbacks)
        ScriptManager::Unref(ref);
    gDoneCallbacks.clear();
}

void SetTimeSource(TimeSource source) { gTimeSource = source; }

void SetWorldStepper(WorldStepper stepper) { gWorldStepper = stepper; }

void Install() {
    static bool installed = false;
    if (installed) return;
    // Later calls do nothing, so the frame step and the teardown step are each registered once.
    installed = true;
    Manager::Get();
    EngineSteps::SetSlot(ePhase_Frame, "6.17", &StepPhysicsFrame);
    Scene::AddTeardownStep(&TearDownAll);
}

void BindScriptFunctions() {
    // A name that no list publishes is logged and passed over, and the rest are still bound.
    for (const Binding& binding : kBindings)
        if (!ScriptFunctionLists::Bind(binding.mpName, binding.mpFunction))
            SceneLog("no script function list publishes %s", binding.mpName);
}

}  // namespace Physics

void Scene::StepPhysicsAll(float dt) {
    if (!gWorldStepper) return;
    SceneList& list = GetSceneList();
    // An inactive scene is still stepped, with a time of 0; an active one at a time scale of 0.5
    // gets half the frame's time.
    for (Scene* scene = list.GetHead(); scene; scene = SceneList::Next(scene))
        gWorldStepper(scene, (scene->mbActive ? scene->mTimeScale : 0.0f) * dt);
}
