// PathTo and PathMover: the agent modules that walk an agent along a path.
// PathTo holds the agent's pathing settings from "module_path_to.prop";
// PathMover asks the walk boxes for a path and follows it, either by its own
// mover Transform value (self-driven, applied through the agent's animation
// manager) or by steering the walk animator's pathing graph through its
// pending turn and offset (walk-animator-driven), and ends the walk with the
// final turn. Every path mover is in one engine-wide list.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/values/singlevalue.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/scene/world/agents/agent.h"

class Chore;
class Node;
class PlaybackController;
class PropertySet;
class ResourceConcreteLocation;
class WalkAnimator;
class WalkController;
class WalkModePlayer;
class WalkPath;
struct PathRequest;

namespace PathToKeys {

constexpr const char* kModuleFile = "module_path_to.prop";
// The module file's keys, in file order; the first and the last are read by
// nothing here.
constexpr Symbol kReserved1{uint64_t(0x600F0B635073E3F2ull)};
constexpr Symbol kEnablePathing{uint64_t(0x5FC347165F1334A6ull)};
constexpr Symbol kDistanceTraveled{uint64_t(0x4E2881CC3CC01662ull)};
constexpr Symbol kMaxPathLength{uint64_t(0x1E35BB1A4289AFA3ull)};
constexpr Symbol kRadius{uint64_t(0x16B58F9988596F41ull)};
constexpr Symbol kAvoidanceRadius{uint64_t(0x017A5BA89900D814ull)};
constexpr Symbol kUseDir{uint64_t(0xA191ECF83F583F22ull)};
constexpr Symbol kReserved2{uint64_t(0x2D75FDC69CF15F4Bull)};

}  // namespace PathToKeys

// The agent's pathing settings, mirrored from six keys of its set. Object
// data of the agent's node under the empty name. Main thread only.
class PathTo {
public:
    PathTo() = default;
    // The agent and the seven values; no callbacks.
    PathTo(const PathTo& other);
    PathTo& operator=(const PathTo&) = delete;
    // Takes every callback it registered off the agent's set.
    ~PathTo();

    static PathTo* FindForAgent(Agent* agent);
    // The module set-up: an agent inheriting the module file gets one.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps);
    // Writes (or merges) "module_path_to.prop" at the location.
    static void CreateModulePropFile(ResourceConcreteLocation* location);
    // Binds the six keys and takes their current values.
    void SetAgent(Agent* agent);

    void SetEnablePathing(const bool& value) { mEnablePathing = value; }
    void SetDistanceTraveled(const float& value) { mDistanceTraveled = value; }
    void SetMaxPathLength(const float& value) { mMaxPathLength = value; }
    void SetRadius(const float& value) { mRadius = value; }
    void SetAvoidanceRadius(const float& value) { mAvoidanceRadius = value; }
    void SetUseDir(const Vector3& value) { mUseDir = value; }

    Ptr<Agent> mpAgent;
    bool mEnablePathing = true;
    float mDistanceTraveled = 0.0f;
    float mMaxPathLength = 1000.0f;
    float mRadius = 0.0f;
    float mAvoidanceRadius = 1.0f;
    Vector3 mUseDir{0.0f, 0.0f, 0.0f};
};

// Main thread only. Object data of the agent's node under the empty name.
class PathMover : public Animation, public ListNode<PathMover, 0> {
public:
    using PathMoverList = LinkedList<PathMover, 0>;

    enum Flags : uint32_t {
        eWalkAnimatorDriven = 0x1,
        eStartHeadingApplied = 0x2,
        eEndHeadingApplied = 0x4,
        // The final turn was handed to the walk animator's stop.
        eStopHandedOver = 0x8,
        eHasPathingGraph = 0x10,
        // A stop was asked for; the walk animator's stop is awaited.
        eStopRequested = 0x20,
        eRestartFromAgent = 0x40,
        eFaceOnly = 0x200,
        eFinalTurn = 0x400,
        // The agent stood when the walk began; afterwards a collision role.
        eStartsStanding = 0x800,
        eCollisionRoleA = 0x800,
        eChoreGoal = 0x1000,
        eCollisionRoleB = 0x2000,
    };
    static constexpr int32_t kControllerPriority = -599;
    static constexpr uint32_t kControllerFlag = 0x40000;
    // The turn rate of a self-driven walk without a walk animator.
    static constexpr float kDefaultTurnRate = 12.5f;

    // Joins the head of the list; the transform value is the one value.
    PathMover();
    // A copy walks nothing of its own: it joins no list, owns a clone of
    // the path and a transform value of its own, shares the agent, the
    // controller and the other pointers (counted ones take a reference),
    // copies the settings, contacts and names, and starts without a forward
    // velocity controller. Its end leaves the agent's walk alone.
    PathMover(const PathMover& other);
    PathMover& operator=(const PathMover&) = delete;
    ~PathMover() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObject() override { return this; }

    static PathMoverList& GetList();
    // The node's path mover; made (and bound to the agent) with `create`.
    static PathMover* GetForAgent(Agent* agent, bool create);
    // What the walk animator asks: the agent's path mover made when absent
    // (true when one exists); whether it (made when absent) follows a path;
    // its scale (false without a path mover).
    // Specified with no engine user named. The path-mover step of the walk animator's RequestPathingSwitch.
    static bool EnsureForAgent(Agent* agent);
    static bool IsPathingForAgent(Agent* agent);
    static bool GetScaleForAgent(Agent* agent, float* scale);

    void SetAgent(Agent* agent);
    // The walk animator's forward animation gives the self-driven speed.
    void SetForwardAnimation(Animation* animation);
    void OnForwardAnimationChanged(Animation* animation) { SetForwardAnimation(animation); }

    // The script entry: from where the agent stands to the goal (the start
    // of the chore's track when a chore is given), around the obstacle
    // agents; null when nothing walks.
    Ptr<PlaybackController> PathTo(const Vector3& goal, const Handle<Chore>& chore,
                                   const std::vector<Agent*>& obstacles, const Quaternion& goalRotation);
    Ptr<PlaybackController> PathToRequest(PathRequest& request);
    // A new path (owned) or none (stop); see the state rules in the .cpp.
    void SetPath(WalkPath* path, bool walkAnimatorDriven, bool immediate);
    void ApplyRequest(PathRequest& request, bool immediate);
    // PathAgentStop.
    void Stop(bool immediate);
    bool IsPathing() const;
    float GetPathDistanceRemaining() const;
    void RestartPathFromAgent();

    // The script functions' operations.
    float GetSpeedScale() const { return mScale; }
    // 0 leaves the scale; the engine switch also writes the walk animator's key.
    void SetSpeedScale(float scale);
    static void SetMaxPathLength(Agent* agent, float length);
    Vector3 SamplePath(float distance) const;
    bool DoesPathReachDestination() const;
    // A triangle the path crosses is blocked or disabled.
    bool IsBlocked() const;
    // PathAgentTo's arrival settings: the given values when positive, else
    // the agent's keys (0.2 and 0.1 when absent), into its walk animator.
    static void SetArrivalSettings(Agent* agent, float arrivalRadius, float finalTurnDistance);
    // PathAgentTo's goal rotation: none without a direction, the agent's own
    // for a zero one, else the rotation along it with its height removed.
    static Quaternion GoalRotationFor(Agent* agent, const Vector3* direction);

    // ---- the frame (pathmoverupdate.cpp) -----------------------------------

    // Every path mover, oldest first, as UpdateOne.
    static void UpdateAll();
    // One mover's frame: its contacts, then its walk when it has a path.
    void UpdateOne();
    void UpdateTransform();
    void SteerTowardsPath(float speed);
    void BeginFinalTurn(float remaining);
    // Specified with no engine user named.
    bool IsIdleForPathing() const;

    // ---- contacts with other walkers (pathcollision.cpp) ---------------------

    // The contact handler the walk animator registers with the scene's
    // physics world: (the agent, its contact point, the second point the
    // world reports, the other agent). Walkers in contact are pushed clear,
    // or a pathing one walks a detour around the other; a pair is handled
    // once a frame and stays in contact until the two separate.
    static void OnAgentCollision(Agent* a, const Vector3* p1, const Vector3* p2, Agent* b);
    // Moves `r` out of `s` at the contact point, onto the walk boxes of its
    // scene; nothing without r's physics object and walk animator.
    static void PushClear(Agent* r, Agent* s, const Vector3& contact);
    // The contact list: symmetric between two path movers, each agent once.
    void AddBlockingAgent(Agent* agent);
    bool IsBlockingAgent(Agent* agent) const;
    void RemoveBlockingAgent(Agent* agent);
    // Also clears both collision roles.
    // Specified with no engine user named.
    void ClearBlockingAgents();
    // The names of the agents whose contact with this one was handled in
    // this frame (exact compare).
    bool HasCollidedWith(const String& name) const;
    void AddCollidedWith(const String& name);
    // The first step of the frame: the handled names go, and so do the
    // contacts of agents farther away than the sum of the two radii.
    void UpdateContacts();
    // The walk boxes' movement kind: 2 for role A, 3 for role B, else 1.
    int32_t GetMovementKind() const;
    // Role A for the one that faces the other more directly, role B for the
    // other.
    static void AssignCollisionRoles(PathMover* a, PathMover* b);
    // A detour replaces the path (owned from here); the walk goes on at its
    // start under the same controller.
    void TakeDetour(WalkPath* path);

    // Fills the frame slot and the seams the path mover answers.
    static void Install();

    // Stored members, in order.
    Ptr<Agent> mpAgent;
    WalkPath* mpPath = nullptr;  // owned
    Ptr<PlaybackController> mpController;
    bool mbRun = false;
    float mScale = 1.0f;
    float mSpeed = 5.0f;
    float mDistanceAlongPath = 0.0f;
    float mMaxDistanceToTravel = 100000.0f;

    WalkAnimator* mpWalkAnimator = nullptr;  // not owned
    Animation* mpForwardAnimation = nullptr;
    ::PathTo* mpPathTo = nullptr;  // not owned
    int32_t mSegmentIndex = 0;
    Vector3 mLastPos;
    uint32_t mFlags = 0;
    Quaternion mTargetRotation;
    // The output value: one constant Transform with the caller's contribution.
    SingleValue<Transform>* mpTransformValue = nullptr;  // owned by the value list
    Ptr<PlaybackController> mpForwardVelocityController;
    AnimationValueInterfaceBase* mpForwardVelocityValue = nullptr;  // not owned
    float mFinalTurnDistance = 0.0f;
    float mFinalTurnAngle = 0.0f;
    // The step towards the path's end the last driven frame of the final
    // turn asked of the walk animator, from `mLastPos`; 0 when it asked none.
    float mFinalTurnStep = 0.0f;
    std::vector<WeakPtr<Agent>> mBlockingAgents;
    std::vector<String> mCollidedAgentNames;

private:
    // Made by the copy constructor: not in the list, no say over the walk.
    bool mbCopy = false;

    enum class Approach { eWalk, eStand, eStop };
    Approach ClassifyApproach(PathRequest& request, WalkModePlayer* pathing) const;
    static void GoalFromChore(PathRequest& request);
    void RequestWalkAnimatorStop();
    void StartWalkAnimator();
    void EndWalkAnimatorWalk(uint32_t flags);
    void UpdateSelfDriven(float dt);
    void UpdateDriven(float dt);
    void FinishDrivenWalk(bool immediate);
    Node* GetNode() const;
    Vector3 GetAgentPosition() const;
    // The walk animator's pathing player, and it as the path builders' walk
    // controller (null when it is not one).
    WalkModePlayer* GetPathingPlayer() const;
    static WalkController* AsWalkController(WalkModePlayer* player);
};

// The type functions of the descriptions: both made empty; a path mover's
// copy is the copy constructor's, a path-to module copies its agent and values.
struct PathMoverTypeFunctions {
    static constexpr MetaTypeFunctions kTable = MetaTypeFunctionsOf<PathMover>::kTable;
};
struct PathToTypeFunctions {
    static constexpr MetaTypeFunctions kTable = MetaTypeFunctionsOf<PathTo>::kTable;
};

QV_META_TYPE_NAME(PathMover, "class PathMover");
QV_META_TYPE_NAME(PathTo, "class PathTo");
QV_META_DECLARE_TYPE(PathMover);
QV_META_DECLARE_TYPE(PathTo);
