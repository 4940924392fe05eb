// Path requests: construction and copies (a copy never owns the path), the
// walk controller's interface, the curved-path switch and the registered
// agent services.
#include "gameengine/scene/world/walk/pathrequest.h"

#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/walk/walkpath.h"

// Carries the inputs of a path search together with the pointer to the path that takes the result.
// Assignment and destruction release that path through SetPath, and copying never makes a second
// owner. One file-wide service table, empty until Set runs, is shared by all readers of Get.
bool UseCurvedPaths = false;

namespace {

PathAgentServices gServices;

}  // namespace

WalkController::~WalkController() = default;

PathRequest::PathRequest(const Vector3& start, const Vector3& goal,
                         const std::vector<PathObstacle>& obstacles, Agent* agent,
                         const Quaternion& goalOrientation)
    : mStart(start),
      mGoal(goal),
      mRequestedStart(start),
      mRequestedGoal(goal),
      mObstacles(obstacles),
      mpAgent(agent),
      mGoalOrientation(goalOrientation) {
    if (!(goalOrientation == Quaternion())) mFlags |= eFlag_GoalOrientation;
}

// Delegates first, so the goal-orientation flag is set here too; eFlag_ChoreGoal is left to the
// caller.
PathRequest::PathRequest(const Vector3& start, const Vector3& goal, const Handle<Chore>& chore,
                         const std::vector<PathObstacle>& obstacles, Agent* agent,
                         const Quaternion& goalOrientation)
    : PathRequest(start, goal, obstacles, agent, goalOrientation) {
    mhChore = chore;
}

// The shared path stays valid only as long as its owner keeps it.
PathRequest::PathRequest(const PathRequest& other)
    : mStart(other.mStart),
      mGoal(other.mGoal),
      mRequestedStart(other.mRequestedStart),
      mRequestedGoal(other.mRequestedGoal),
      mhChore(other.mhChore),
      mObstacles(other.mObstacles),
      mFlags(other.mFlags),
      mpPath(other.mpPath),
      mbOwnsPath(false),
      mRadius(other.mRadius),
      mpWalkController(other.mpWalkController),
      mpAgent(other.mpAgent),
      mGoalOrientation(other.mGoalOrientation) {}

PathRequest& PathRequest::operator=(const PathRequest& other) {
    // Without this test, self-assignment would reach SetPath with owns false and drop ownership of
    // the request's own path.
    if (this == &other) return *this;
    SetPath(other.mpPath, false);
    mStart = other.mStart;
    mGoal = other.mGoal;
    mRequestedStart = other.mRequestedStart;
    mRequestedGoal = other.mRequestedGoal;
    mhChore = other.mhChore;
    mObstacles = other.mObstacles;
    mFlags = other.mFlags;
    mRadius = other.mRadius;
    mpWalkController = other.mpWalkController;
    mpAgent = other.mpAgent;
    mGoalOrientation = other.mGoalOrientation;
    return *this;
}

PathRequest::~PathRequest() { SetPath(nullptr, false); }

void PathRequest::SetPath(WalkPath* path, bool owns) {
    // Passing the pointer already held keeps the path alive and changes only who owns it.
    if (mbOwnsPath && mpPath != path) delete mpPath;
    mpPath = path;
    mbOwnsPath = owns && path;
}

Quaternion PathRequest::GetAgentRotation() const {
    return mpAgent ? Agent::GetGlobalRotation(mpAgent.get()) : Quaternion();
}

// Replaces the whole table, so an owner that registers one entry must start from Get() to keep the
// others.
void PathAgentServices::Set(const PathAgentServices& services) { gServices = services; }

const PathAgentServices& PathAgentServices::Get() { return gServices; }
