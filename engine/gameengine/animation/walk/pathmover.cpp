// The path-to module and the path mover: the module file and its key
// callbacks; binding, the forward velocity, the path request (walk boxes,
// settings, the walk animator's mode, a chore's start as the goal, the
// approach of a driven walk), installing and dropping paths with the walk
// animator's start and stop, and the script functions' operations.
#include "gameengine/animation/walk/pathmover.h"

#include <algorithm>
#include <cmath>

#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/walk/mover.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/animation/blend/walkmodeplayer.h"
#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/prefs/preferences.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/scene/world/walk/pathrequest.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/walk/walkboxes.h"
#include "gameengine/scene/world/walk/walkpath.h"

namespace K = WalkAnimatorKeys;
namespace P = PathToKeys;

namespace {

// The engine switches of the preferences the path mover reads: no request
// radius, and the speed scale also written to the walk animator's key.
constexpr int32_t kZeroRadiusSwitch = 8;
constexpr int32_t kSpeedScaleKeySwitch = 4;

// Height is left out, so stairs or slopes do not lengthen the distance: from (0, 0, 0) to (3, 10,
// 4) the result is 5. A goal straight above the start counts as already reached by the checks that
// use this.
float HorizontalDistance(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// The key's callback is a delegate of the setter on the module; a key
// holding a value of another type is not read as T.
template <class T, void (PathTo::*Setter)(const T&)>
void BindKey(PropertySet* props, PathTo* owner, Symbol key) {
    // The module is registered as the owner of the callback. SetAgent and the destructor pass the
    // same pointer to RemoveAllCallbacks, so a binding made with another owner would outlive the
    // module.
    props->AddKeyCallback(key, owner, Setter);
}

void SetupRoutine(Agent* agent, const Handle<PropertySet>& moduleProps) {
    PathTo::SetupAgent(agent, moduleProps);
}

// ---- what the walk animator and the path builders ask -----------------------------------------

bool GetAvoidanceRadius(Agent* agent, float* radius) {
    // The output is written only when the agent has a module. On false the caller's own value
    // stands, so it must be initialised before the call.
    const PathTo* module = PathTo::FindForAgent(agent);
    if (!module) return false;
    *radius = module->mAvoidanceRadius;
    return true;
}

// Answers 0 when the agent has no path mover, which keeps that case apart from the 1 of a mover
// without a collision role. The lookup does not create a mover, so asking leaves the agent
// unchanged.
int32_t MovementKindOf(Agent* agent) {
    const PathMover* mover = PathMover::GetForAgent(agent, false);
    return mover ? mover->GetMovementKind() : 0;
}

bool GetWalkAnimatorPathing(Agent* agent, float* shortPathDistance, WalkController** player) {
    WalkAnimator* walk = WalkAnimator::FindForAgent(agent);
    // Without a walk animator neither output is touched. With one the answer is true even if it
    // has no pathing player: the pointer starts null, a dynamic_cast of null stays null, and the
    // caller must still check *player.
    if (!walk) return false;
    *shortPathDistance = walk->mfPathMoverDistance;
    WalkModePlayer* pathing = nullptr;
    walk->GetModePlayer(pathing, WalkAnimator::eMode_Pathing);
    *player = dynamic_cast<WalkController*>(pathing);
    return true;
}

// Slot "6.9".
void PathMoverStep() { PathMover::UpdateAll(); }

}  // namespace

// ---- the path-to module -----------------------------------------------------------------------

PathTo::PathTo(const PathTo& other)
    : mpAgent(other.mpAgent),
      mEnablePathing(other.mEnablePathing),
      mDistanceTraveled(other.mDistanceTraveled),
      mMaxPathLength(other.mMaxPathLength),
      mRadius(other.mRadius),
      mAvoidanceRadius(other.mAvoidanceRadius),
      mUseDir(other.mUseDir) {}

// The bound key callbacks point at this module, so they have to go before its memory does. The
// agent reference is dropped afterwards because the property set is reached through it.
PathTo::~PathTo() {
    if (PropertySet* props = mpAgent ? mpAgent->mhAgentProps.GetObject() : nullptr)
        props->RemoveAllCallbacks(this);
    mpAgent = nullptr;
}

// The module is stored on the agent's node under the empty name, the same name SetupAgent adds it
// with. A null agent or one without a node gives null, so callers need not check first.
PathTo* PathTo::FindForAgent(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<PathTo>(Symbol(), false) : nullptr;
}

// An agent gets a module only if its properties inherit the module's property set; the rest are
// left as they are. It also needs a node, since the node holds the module.
void PathTo::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!props || !node || moduleProps.IsEmpty() || !props->IsMyParent(moduleProps, true)) return;
    auto* module = new PathTo();
    // When the node does not take the module it still belongs to this function and is deleted
    // here. Binding waits until the node has accepted it, so no key callback is ever left pointing
    // at a rejected module.
    if (!node->AddObjData(module, Symbol())) {
        delete module;
        return;
    }
    module->SetAgent(agent);
}

// Rebinding first detaches the module from the old agent's keys, reached through mpAgent while
// that still names the old agent. Passing null only detaches.
void PathTo::SetAgent(Agent* agent) {
    if (PropertySet* old = mpAgent ? mpAgent->mhAgentProps.GetObject() : nullptr)
        old->RemoveAllCallbacks(this);
    mpAgent = agent;
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    if (!props) return;
    BindKey<bool, &PathTo::SetEnablePathing>(props, this, P::kEnablePathing);
    BindKey<float, &PathTo::SetDistanceTraveled>(props, this, P::kDistanceTraveled);
    BindKey<float, &PathTo::SetMaxPathLength>(props, this, P::kMaxPathLength);
    BindKey<float, &PathTo::SetRadius>(props, this, P::kRadius);
    BindKey<float, &PathTo::SetAvoidanceRadius>(props, this, P::kAvoidanceRadius);
    BindKey<Vector3, &PathTo::SetUseDir>(props, this, P::kUseDir);
    // Run after the six bindings, so that the setters receive what the keys hold now. Otherwise
    // the members would keep their previous values until a key next changed.
    props->CallAllCallbacks(this);
}

// The defaults are gathered in a local set and then created or merged at the location. Six of the
// eight keys match the ones SetAgent binds; the two reserved ones have no setter there. A new
// bound key needs its default added here as well.
void PathTo::CreateModulePropFile(ResourceConcreteLocation* location) {
    if (!location) return;
    PropertySet d;
    d.SetKeyValue(P::kReserved1, true);
    d.SetKeyValue(P::kEnablePathing, true);
    d.SetKeyValue(P::kDistanceTraveled, 0.0f);
    d.SetKeyValue(P::kMaxPathLength, 1000.0f);
    d.SetKeyValue(P::kRadius, 0.5f);
    d.SetKeyValue(P::kAvoidanceRadius, 1.0f);
    d.SetKeyValue(P::kUseDir, Vector3(0.0f, 0.0f, 1.0f));
    d.SetKeyValue(P::kReserved2, false);
    PropertySet::CreateOrMergePropFile(location, String(P::kModuleFile), d);
}

// ---- the path mover: life cycle -----------------------------------------------------------------

PathMover::PathMover() {
    // The mover is itself an animation with one runtime transform value, named like a mover's
    // value, and a self-driven walk plays it on the agent. mpTransformValue is a second pointer to
    // the value handed to AddValue, and the destructor does not delete it.
    auto* value = new SingleValue<Transform>();
    value->mName = Mover::kMoverValueName;
    value->SetType(4);
    value->mFlags |= eAnimValue_RuntimeProperty;
    mpTransformValue = value;
    AnimationValueInterfaceBase* added = value;
    AddValue(&added);
    // Movers join at the head, so the list runs from the newest to the oldest. Copies do not join,
    // which is why the destructor must not try to remove them.
    GetList().AddHead(this);
}

// The copy gets its own WalkPath and its own transform value but shares the agent and the walk's
// controller. It takes no forward velocity controller. mbCopy records this, and the destructor
// relies on it to leave the shared parts running. A new member has to be added to this list by
// hand.
PathMover::PathMover(const PathMover& other)
    : Animation(),
      mpAgent(other.mpAgent),
      mpPath(other.mpPath ? new WalkPath(*other.mpPath) : nullptr),
      mpController(other.mpController),
      mbRun(other.mbRun),
      mScale(other.mScale),
      mSpeed(other.mSpeed),
      mDistanceAlongPath(other.mDistanceAlongPath),
      mMaxDistanceToTravel(other.mMaxDistanceToTravel),
      mpWalkAnimator(other.mpWalkAnimator),
      mpForwardAnimation(other.mpForwardAnimation),
      mpPathTo(other.mpPathTo),
      mSegmentIndex(other.mSegmentIndex),
      mLastPos(other.mLastPos),
      mFlags(other.mFlags),
      mTargetRotation(other.mTargetRotation),
      mFinalTurnDistance(other.mFinalTurnDistance),
      mFinalTurnAngle(other.mFinalTurnAngle),
      mFinalTurnStep(other.mFinalTurnStep),
      mBlockingAgents(other.mBlockingAgents),
      mCollidedAgentNames(other.mCollidedAgentNames),
      mbCopy(true) {
    // The Animation base is default-constructed above, so its name and length have to be carried
    // over explicitly.
    mName = other.mName;
    mLength = other.mLength;
    auto* value = new SingleValue<Transform>();
    value->mName = Mover::kMoverValueName;
    value->SetType(4);
    value->mFlags |= eAnimValue_RuntimeProperty;
    // Only the current pose is taken over. The value object is new, so later writes to the
    // original's transform do not show in the copy.
    if (other.mpTransformValue) value->mValue = other.mpTransformValue->mValue;
    mpTransformValue = value;
    AnimationValueInterfaceBase* added = value;
    AddValue(&added);
}

PathMover::~PathMover() {
    if (mbCopy) {
        // The walk, the forward controller and the agent's keys are the
        // original's: only what the copy owns goes.
        delete mpPath;
        mpPath = nullptr;
        // The reference is released without Kill, because the original's walk is still playing
        // under this controller.
        mpController = nullptr;
        mpAgent = nullptr;
        return;
    }
    GetList().Remove(this);
    // The walk animator holds a delegate to this mover, added in SetAgent. Left in place, the next
    // change of forward animation would call into a destroyed object.
    if (WalkAnimator* walk = WalkAnimator::FindForAgent(mpAgent.get()))
        walk->mForwardAnimationCallbacks.RemoveByTarget(this);
    mBlockingAgents.clear();
    mCollidedAgentNames.clear();
    mFlags &= ~(eCollisionRoleA | eCollisionRoleB);
    // Immediate, so a driven walk is ended here and now instead of merely being asked to stop,
    // which would return with the path still held. This must come while mpAgent is still set:
    // SetPath uses it to find the walk animator and to add the walked distance to the agent's key.
    SetPath(nullptr, (mFlags & eWalkAnimatorDriven) != 0, true);
    // SetPath has normally deleted the path and nulled the pointer by now, in which case this does
    // nothing.
    delete mpPath;
    mpPath = nullptr;
    if (PlaybackController* forward = mpForwardVelocityController.get()) forward->Kill();
    mpForwardVelocityController = nullptr;
    mpController = nullptr;
    mpForwardAnimation = nullptr;
    mpAgent = nullptr;
}

MetaClassDescription* PathMover::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<PathMover>();
}

PathMover::PathMoverList& PathMover::GetList() {
    static PathMoverList list;
    return list;
}

PathMover* PathMover::GetForAgent(Agent* agent, bool create) {
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node) return nullptr;
    // With create set, a missing mover is made on the node, and one that has no agent yet is
    // bound. Without it a mover is returned as found, possibly unbound, which is why the collision
    // handler calls SetAgent itself after such a lookup.
    PathMover* mover =
        create ? node->GetOrCreateObjData<PathMover>(Symbol()) : node->GetObjData<PathMover>(Symbol(), false);
    if (mover && create && !mover->mpAgent) mover->SetAgent(agent);
    return mover;
}

Node* PathMover::GetNode() const { return mpAgent ? mpAgent->GetNode() : nullptr; }

Vector3 PathMover::GetAgentPosition() const {
    Node* node = GetNode();
    return node ? node->GetGlobalPosition() : Vector3();
}

WalkModePlayer* PathMover::GetPathingPlayer() const {
    WalkModePlayer* player = nullptr;
    if (mpWalkAnimator) mpWalkAnimator->GetModePlayer(player, WalkAnimator::eMode_Pathing);
    return player;
}

WalkController* PathMover::AsWalkController(WalkModePlayer* player) {
    return dynamic_cast<WalkController*>(player);
}

void PathMover::SetAgent(Agent* agent) {
    // Makes repeated calls with the same agent free, as the collision handler does on its
    // contacts. Past this point the forward animation callback would be added again.
    if (mpAgent.get() == agent) return;
    // The old walk animator is looked up through mpAgent, so this has to happen before the new
    // agent is stored.
    if (WalkAnimator* old = WalkAnimator::FindForAgent(mpAgent.get()))
        old->mForwardAnimationCallbacks.RemoveByTarget(this);
    mpAgent = agent;
    AnimationManager::GetForAgent(agent, true);
    mpWalkAnimator = WalkAnimator::FindForAgent(agent);
    if (mpWalkAnimator) {
        // The current forward animation is taken at once and the delegate reports later changes;
        // without the first step the mover would have no forward velocity until the animation next
        // changed.
        SetForwardAnimation(mpWalkAnimator->mpForwardAnimation);
        mpWalkAnimator->mForwardAnimationCallbacks.Add(
            MakeMethodDelegate(this, &PathMover::OnForwardAnimationChanged));
    }
    // The global qualifier is needed: inside this class the plain name means the PathTo method.
    // The lookup is repeated for each path request, so a module added to the agent later is still
    // found.
    mpPathTo = ::PathTo::FindForAgent(agent);
}

void PathMover::SetForwardAnimation(Animation* animation) {
    // Keeps the running controller, and with it its time in the loop, when the same animation is
    // set again.
    if (animation == mpForwardAnimation) return;
    // The old controller and the value pointer are both dropped before the animation changes,
    // since the value belongs to the old animation. Passing null therefore leaves the mover with
    // no forward velocity source.
    if (PlaybackController* old = mpForwardVelocityController.get()) old->Kill();
    mpForwardVelocityController = nullptr;
    mpForwardVelocityValue = nullptr;
    mpForwardAnimation = animation;
    if (!animation) return;
    Ptr<PlaybackController> controller(new PlaybackController());
    Agent* agent = mpAgent.get();
    if (agent)
        controller->SetName(Symbol(agent->GetName() + String(" - Path mover forward velocity controller")));
    // The controller loops over the length of the animation, so its time always stays within one
    // cycle of the forward clip while it plays.
    controller->SetLooping(true);
    controller->SetLength(animation->mLength);
    controller->Play();
    if (agent) controller->SetScene(agent->GetScene());
    MetaClassDescription* transform = ::GetMetaClassDescription<Transform>();
    mpForwardVelocityValue = animation->FindValue(Mover::kRootMotionName, transform);
    // Root motion is preferred. An animation without it is read through its mover value instead,
    // and the controller carries the flag in that case alone. If neither value exists the pointer
    // stays null although the controller still runs, so users of the value must check it.
    if (!mpForwardVelocityValue) {
        mpForwardVelocityValue = animation->FindValue(Mover::kMoverValueName, transform);
        controller->SetFlags(Mover::kRootMotionController);
    }
    mpForwardVelocityController = controller;
}

// ---- path requests ----------------------------------------------------------------------------

Ptr<PlaybackController> PathMover::PathTo(const Vector3& goal, const Handle<Chore>& chore,
                                          const std::vector<Agent*>& obstacles,
                                          const Quaternion& goalRotation) {
    Agent* agent = mpAgent.get();
    if (!agent) return nullptr;
    std::vector<PathObstacle> avoided;
    for (Agent* other : obstacles) {
        if (!other) continue;
        const ::PathTo* module = ::PathTo::FindForAgent(other);
        // An agent to avoid that has no path-to module is still listed, at its present position
        // but with radius 0.
        avoided.push_back(
            {module ? module->mAvoidanceRadius : 0.0f, Agent::GetGlobalTransform(other).mTrans});
    }
    PathRequest request(GetAgentPosition(), goal, chore, avoided, agent, goalRotation);
    // The flag needs a chore that resolves to an object; a handle that is merely non-empty does
    // not set it. ClassifyApproach later uses the flag to choose between standing and not walking
    // at all.
    if (!chore.IsEmpty() && chore.GetObject()) request.mFlags |= PathRequest::eFlag_ChoreGoal;
    return PathToRequest(request);
}

// Replaces the goal by the pose at which the chore places this agent. Each lookup that fails
// returns before the request is written, so the goal and rotation the caller gave stay in force.
void PathMover::GoalFromChore(PathRequest& request) {
    Chore* chore = request.mhChore.GetObject();
    Agent* agent = request.mpAgent.get();
    if (!chore || !agent) return;
    const int32_t index = chore->FindAgent(agent->GetNameSymbol());
    if (index < 0) return;
    // The resource is found by name: for an agent called "Guard" it is "Guard blocking". The type
    // check that follows is what makes the static_cast to Animation valid.
    ChoreResource* resource = chore->FindResource(Symbol(agent->GetName() + String(" blocking")));
    if (!resource || resource->mhObject.GetTypeDescription() != ::GetMetaClassDescription<Animation>())
        return;
    auto* animation = static_cast<Animation*>(resource->mhObject.GetObject());
    if (!animation) return;
    auto* contribution = dynamic_cast<KeyframedValue<float>*>(animation->FindValue(Symbol("contribution")));
    AnimationValueInterfaceBase* placement =
        animation->FindValue(Mover::kMoverValueName, ::GetMetaClassDescription<Transform>());
    if (!contribution || !placement) return;
    // The first call, with null arrays, only counts the keys so that both vectors can be sized;
    // the second fills them. Returning on zero keys also protects the times[0] read below.
    const int32_t count = placement->GetKeys(nullptr, nullptr, nullptr);
    if (count <= 0) return;
    std::vector<float> times(static_cast<size_t>(count));
    std::vector<Transform> keys(static_cast<size_t>(count));
    placement->GetKeys(times.data(), nullptr, keys.data());
    int32_t key = 0;
    // With this animation flag set, a first key at time zero is passed over if another follows.
    // Key times 0 and 1.5 then give key 1, while a lone key at 0 is still used.
    if ((animation->mFlags.mFlags & (1u << 18)) && std::fabs(times[0]) <= 1e-6f && count > 1) key = 1;
    AnimatedValueResult<float> weight;
    const float one = 1.0f;
    // The placement counts only if the animation has weight at that moment. With a contribution of
    // 0 at the chosen key's time the request keeps its original goal.
    contribution->Evaluate(&weight, times[size_t(key)], &one);
    if (!(weight.mValue > 0.0f) || times[size_t(key)] < 0.0f) return;
    request.mGoal = keys[size_t(key)].mTrans;
    request.mGoalOrientation = keys[size_t(key)].mRot;
    request.mFlags |= PathRequest::eFlag_GoalOrientation;
}

// Decides whether a driven walk has room to start. The first checks answer eWalk where the
// question does not arise: there is no usable pathing player, it is already active, or it has no
// start graph whose clips could overshoot.
PathMover::Approach PathMover::ClassifyApproach(PathRequest& request, WalkModePlayer* pathing) const {
    WalkAnimator* walk = mpWalkAnimator;
    WalkController* graphs = AsWalkController(pathing);
    if (!walk || !pathing || !graphs) return Approach::eWalk;
    if (pathing->GetWalkState() != WalkModePlayer::eInactive) return Approach::eWalk;
    if (!graphs->HasGraph(WalkModePlayer::eStartGraph)) return Approach::eWalk;
    const bool chore = (request.mFlags & PathRequest::eFlag_ChoreGoal) != 0;
    // The answer for a goal that is too close depends on who asked. For a chore's start the
    // request ends without a walk; for a plain goal the agent may still turn on the spot.
    const Approach near = chore ? Approach::eStop : Approach::eStand;
    const float d = HorizontalDistance(request.mStart, request.mGoal);
    if (d < walk->mfPathMoverDistance) return near;
    const Vector3 facing = PathBase::Horizontal(Vector3::Forward * request.GetAgentRotation());
    const Vector3 toGoal = PathBase::Horizontal(request.mGoal - request.mStart);
    // The clamp keeps rounding from pushing the dot product just outside -1 to 1, where acos gives
    // NaN. The factor turns radians into degrees, so a dot product of 0 gives 90. The angle has no
    // sign: left and right look alike.
    const float angle = std::acos(std::clamp(Dot(facing, toGoal), -1.0f, 1.0f)) * 57.295776f;
    std::vector<WalkController::StartCandidate> clips;
    graphs->GetStartCandidates(WalkModePlayer::eStartGraph, angle, clips);
    // Starts far above ordinary distances, so that when no clip fits the angle the goal is treated
    // as near.
    float shortest = 1000000.0f;
    for (const WalkController::StartCandidate& clip : clips)
        shortest = std::min(shortest, clip.mTravelDistance);
    // If the fitting clips travel 1.2 and 0.9, the shortest is 0.9: a goal 1.0 away is walked to,
    // and one 0.8 away is too near because even that start would carry the agent past it.
    return d >= shortest ? Approach::eWalk : near;
}

Ptr<PlaybackController> PathMover::PathToRequest(PathRequest& request) {
    Agent* agent = mpAgent.get();
    Scene* scene = agent ? agent->GetScene() : nullptr;
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    if (!agent) return nullptr;

    // 1-2. The walk boxes: the agent's own, else the scene's.
    Handle<WalkBoxes> boxes;
    if (props) props->GetKeyValue<Handle<WalkBoxes>>(K::kWalkBoxes, boxes, PropertySet::eSearch_Parents);
    if (!boxes.GetObject() && scene) boxes = Handle<WalkBoxes>(scene->mSettings.mhWalkBoxes);
    WalkBoxes* walkBoxes = boxes.GetObject();
    if (!walkBoxes) return nullptr;
    auto* path = new WalkPath();
    // The request holds the new path from here on, passed with true; ApplyRequest sets it again
    // with false before installing it in the mover. The early returns in between do not delete the
    // path themselves.
    request.SetPath(path, true);
    path->SetWalkBoxes(boxes);

    // 3. The agent's settings.
    float radius = 0.0f;
    bool disabled = false;
    mpPathTo = ::PathTo::FindForAgent(agent);
    if (mpPathTo) {
        // Only noted here and acted on just before the search, so a disabled agent still has its
        // settings refreshed and a near goal classified. Without a module pathing counts as
        // enabled, the radius is 0 and the previous travel limit stays.
        disabled = !mpPathTo->mEnablePathing;
        radius = mpPathTo->mRadius;
        mMaxDistanceToTravel = mpPathTo->mMaxPathLength;
    }
    if (GetEnginePreferenceSettings().mbSwitches[kZeroRadiusSwitch]) radius = 0.0f;
    request.mRadius = radius;

    // 4-5. Walk-animator-driven when the runtime set asks for it and the
    // walk animator has its pathing player.
    mpWalkAnimator = WalkAnimator::FindForAgent(agent);
    WalkAnimator* walk = mpWalkAnimator;
    bool wanted = false;
    if (PropertySet* runtime = agent->mhRuntimeProps.GetObject())
        runtime->GetKeyValue<bool>(K::kPathingEnabled, wanted, PropertySet::eSearch_Parents);
    // Both conditions must hold. If the runtime set asks for a driven walk but the walk animator
    // has no pathing player, the request falls through to the self-driven walk further down.
    WalkModePlayer* pathing = wanted ? GetPathingPlayer() : nullptr;
    const bool driven = pathing != nullptr;
    // Cleared before it is decided anew, since the caller's request may arrive with the flag
    // already set.
    request.mFlags &= ~PathRequest::eFlag_WalkAnimator;
    if (driven) {
        request.mFlags |= PathRequest::eFlag_WalkAnimator;
        request.mpWalkController = AsWalkController(pathing);
        if (!(request.mFlags & PathRequest::eFlag_TurnOnly) && request.mpWalkController &&
            request.mpWalkController->HasGraph(WalkModePlayer::eLoopGraph))
            request.mFlags |= PathRequest::eFlag_PathingGraph;
    }
    if (!driven || (walk && walk->IsStanding())) request.mFlags |= PathRequest::eFlag_StartAnimation;
    request.mFlags |= PathRequest::eFlag_PartialPath;

    // 6. A chore's start as the goal.
    if ((request.mFlags & PathRequest::eFlag_ChoreGoal) || !request.mhChore.IsEmpty()) GoalFromChore(request);
    // Set after the chore has had its chance to move the goal, so both pairs of ends describe the
    // place the agent will really head for.
    path->SetRequestedEnds(request.mStart, request.mGoal);
    path->SetEnds(request.mStart, request.mGoal);

    // 7. A driven walk near its goal only turns.
    if (driven && !(request.mFlags & PathRequest::eFlag_TurnOnly)) {
        switch (ClassifyApproach(request, pathing)) {
            case Approach::eStop:
                return nullptr;
            case Approach::eStand: {
                bool moving = false;
                // The agent counts as moving if either its freewalk or its strafe player is
                // neither inactive nor already stopping. A missing player is given state 0.
                for (int32_t mode :
                     {int32_t(WalkAnimator::eMode_Freewalk), int32_t(WalkAnimator::eMode_Strafe)}) {
                    WalkModePlayer* player = nullptr;
                    walk->GetModePlayer(player, mode);
                    const int32_t state = player ? player->GetWalkState() : 0;
                    moving =
                        moving || (state != WalkModePlayer::eInactive && state != WalkModePlayer::eStopping);
                }
                if (moving) {
                    mFinalTurnDistance = HorizontalDistance(request.mStart, request.mGoal);
                    float x, goalYaw, z, agentYaw;
                    request.mGoalOrientation.GetEuler(x, goalYaw, z);
                    request.GetAgentRotation().GetEuler(x, agentYaw, z);
                    // Wraps the yaw difference into half a turn either way, so the agent takes the
                    // short way round. A goal yaw of 3.0 and an agent yaw of -3.0 differ by 6.0,
                    // which becomes about -0.28.
                    mFinalTurnAngle = std::remainder(goalYaw - agentYaw, 6.2831855f);
                } else {
                    request.mFlags |= PathRequest::eFlag_TurnOnly;
                }
                request.mFlags |= PathRequest::eFlag_Direct;
                break;
            }
            case Approach::eWalk:
                break;
        }
    }

    // 8-9. The search.
    if (disabled) return nullptr;
    // A path found with no length is refused as well. Written as a negated comparison, the test
    // also turns down a length that is NaN.
    if (!walkBoxes->FindPathForRequest(request) || !(path->GetLength() > 0.0f)) return nullptr;

    if (driven) {
        if (!walk) return nullptr;
        constexpr uint32_t kCopied = eFaceOnly | eHasPathingGraph | eStartsStanding;
        // These flags have to be in place before ApplyRequest, because the SetPath inside it
        // starts the walk animator, which reads eFaceOnly and eStartsStanding to choose the first
        // animation. The masks are applied to both words, so the mover's and the request's bits
        // must keep the same values.
        mFlags = (mFlags & ~kCopied) | (request.mFlags & kCopied);
        ApplyRequest(request, false);
        mpController = walk->mpPathingController;
        return mpController;
    }

    // 11. Self-driven: the path mover's own value under its own controller.
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetName(Symbol(agent->GetName() + String(" - Path mover controller")));
    controller->SetScene(scene);
    controller->SetFlags(kControllerFlag);
    controller->SetPriority(kControllerPriority);
    if (AnimationManager* manager = AnimationManager::GetForAgent(agent, true))
        manager->ApplyAnimation(controller.get(), this, ~0u, HandleBase());
    mFlags = (mFlags & ~eFaceOnly) | (request.mFlags & eFaceOnly);
    // Read before ApplyRequest, which installs the new path and would make this true in every
    // case.
    const bool replaced = mpPath != nullptr;
    ApplyRequest(request, false);
    // Stored only after ApplyRequest: when SetPath replaces a self-driven path it kills the
    // controller held at that moment, and that must be the old one.
    mpController = controller;
    UpdateTransform();
    // The length says nothing about the walk's duration. The controller loops over one second
    // until it is killed, and the pose comes from the mover's own updates, the first of them made
    // above before playback starts.
    controller->SetLength(1.0f);
    controller->SetLooping(true);
    controller->Play();
    if (replaced) UpdateOne();
    return controller;
}

void PathMover::ApplyRequest(PathRequest& request, bool immediate) {
    constexpr uint32_t kCopied = eWalkAnimatorDriven | eFaceOnly | eFinalTurn | eChoreGoal;
    // Clears the four bits before copying them, so a turn-only or chore request does not leave its
    // mark on the next walk. The bits prepared by PathToRequest outside this mask survive.
    mFlags = (mFlags & ~kCopied) | (request.mFlags & kCopied);
    WalkPath* path = request.mpPath;
    request.SetPath(path, false);
    SetPath(path, (request.mFlags & PathRequest::eFlag_WalkAnimator) != 0, immediate);
}

// ---- installing and dropping paths ------------------------------------------------------------

void PathMover::RequestWalkAnimatorStop() {
    WalkAnimator* walk = mpWalkAnimator;
    if (!walk) return;
    uint32_t kind = WalkAnimator::eStop_Idle;
    // The over-the-shoulder stop needs both the camera mode and a strafe manager. With the mode on
    // but no strafe manager, an agent that has a freewalk manager gets the walk stop, and one with
    // neither gets the idle stop.
    if (walk->mbOverTheShoulder && walk->HasStrafeManager())
        kind = WalkAnimator::eStop_OverTheShoulder;
    else if (walk->HasFreewalkManager())
        kind = WalkAnimator::eStop_Walk;
    walk->RequestStop(kind, WalkAnimator::eMode_Pathing);
}

void PathMover::StartWalkAnimator() {
    WalkAnimator* walk = mpWalkAnimator;
    if (!walk) return;
    PlaybackController* controller = walk->mpPathingController.get();
    mpController = controller;
    // A hand-over to freewalk that the last walk's end began is taken back,
    // its stop with it: this walk keeps pathing.
    if (walk->IsHandingBack()) {
        walk->CancelStop();
        mFlags &= ~eStopRequested;
    }
    // A walk already under way keeps playing when it is given another path; falling through would
    // restart the player and show the start animation again in mid-stride.
    if (controller && controller->TestFlags(PlaybackController::eActive) && controller->GetTime() > 0.0f)
        return;
    const int32_t source =
        walk->mbOverTheShoulder ? WalkAnimator::eMode_Strafe : WalkAnimator::eMode_Freewalk;
    bool forced = false;
    if (walk->CanStartPathing()) {
        if (controller) controller->Play();
        // A stop was asked for but has not finished. Cancelling it is enough, and the walk goes on
        // without entering the mode or restarting its player.
        if (mFlags & eStopRequested) {
            walk->CancelStop();
            mFlags &= ~eStopRequested;
            return;
        }
        walk->EnterPathing(source);
    } else {
        // The mode is forced when the animator cannot start pathing in the regular way. The choice
        // below then goes straight to the loop, unless the walk only turns to face its goal.
        walk->ForcePathingMode(source);
        forced = true;
    }
    // The player restarts before the start it is asked for: restarted after,
    // it would drop it.
    walk->RestartPathingPlayer();
    if (mFlags & eFaceOnly)
        walk->PlayPathingTurnToFace();
    else if (!forced && (mFlags & eStartsStanding))
        walk->PlayPathingStartAndLoop();
    else
        walk->PlayPathingLoop();
}

void PathMover::EndWalkAnimatorWalk(uint32_t flags) {
    WalkAnimator* walk = mpWalkAnimator;
    if (!walk) return;
    // A chore's walk, or one without a pathing loop graph, gets an explicit stop matching the mode
    // to return to. Otherwise resetting the pathing state is all that is done here.
    if ((flags & eChoreGoal) || !(flags & eHasPathingGraph)) {
        walk->ResetPathingState(4);
        uint32_t kind = WalkAnimator::eStop_Idle;
        WalkModePlayer* strafe = nullptr;
        WalkModePlayer* freewalk = nullptr;
        walk->GetModePlayer(strafe, WalkAnimator::eMode_Strafe);
        walk->GetModePlayer(freewalk, WalkAnimator::eMode_Freewalk);
        if (walk->mbOverTheShoulder && strafe)
            kind = WalkAnimator::eStop_OverTheShoulder;
        else if (freewalk)
            kind = WalkAnimator::eStop_Walk;
        walk->RequestStop(kind, WalkAnimator::eMode_Pathing);
    } else {
        walk->ResetPathingState(1);
    }
}

// Takes ownership of the path. A driven walk dropped without immediate is only asked to stop: the
// path stays until a later immediate call removes it. A self-driven walk has no such phase and is
// dropped at once in either case.
void PathMover::SetPath(WalkPath* path, bool walkAnimatorDriven, bool immediate) {
    // Also covers null on null, so stopping a mover that has no path changes nothing and touches
    // no controller.
    if (path == mpPath) return;
    mpWalkAnimator = WalkAnimator::FindForAgent(mpAgent.get());
    if (walkAnimatorDriven) {
        mFlags =
            (mFlags & ~(eStartHeadingApplied | eEndHeadingApplied | eStopHandedOver)) | eWalkAnimatorDriven;
        if (!immediate) {
            if (!path) {
                // The flag lets the stop be requested once, however often the drop is repeated
                // while the animator winds down.
                if (!(mFlags & eStopRequested)) {
                    mFlags |= eStopRequested;
                    RequestWalkAnimatorStop();
                }
                return;
            }
            StartWalkAnimator();
        }
    } else {
        mFlags &= ~(eWalkAnimatorDriven | eStartHeadingApplied | eEndHeadingApplied | eStopHandedOver);
    }

    if (mpPath) {
        if (mpPathTo && mDistanceAlongPath > 0.0f)
            if (PropertySet* props = mpAgent ? mpAgent->mhAgentProps.GetObject() : nullptr) {
                float traveled = mpPathTo->mDistanceTraveled;
                // The total is read from the key rather than trusted from the module's copy, then
                // written back with this walk added: 12 in the key and 3.5 along the path give
                // 15.5. This runs when a path is replaced as well as when it is dropped.
                props->GetKeyValue<float>(P::kDistanceTraveled, traveled, PropertySet::eSearch_Parents);
                props->SetKeyValue<float>(P::kDistanceTraveled, traveled + mDistanceAlongPath);
            }
        delete mpPath;
        mpPath = nullptr;
        // A replaced walk of its own ends: kept, its controller would hold
        // the agent's animation manager and mover for good.
        if (!(mFlags & eWalkAnimatorDriven))
            if (Ptr<PlaybackController> old = mpController) {
                // The member is emptied first while the local reference keeps the controller
                // alive, so whatever runs during Kill finds the mover without it.
                mpController = nullptr;
                old->Kill();
            }
    }

    if (path) {
        // Progress belongs to the path, so the distance, segment and turn step start over with it.
        // Keeping the old distance would begin the new path part of the way along.
        mpPath = path;
        mDistanceAlongPath = 0.0f;
        mSegmentIndex = 0;
        mLastPos = GetAgentPosition();
        mFinalTurnStep = 0.0f;
        if (mpController) mpController->Play();
        return;
    }
    Ptr<PlaybackController> controller = mpController;
    mpController = nullptr;
    if (mFlags & eWalkAnimatorDriven) {
        mFlags &= ~eStopRequested;
        // The controller belongs to the walk animator and is not killed. Its end callbacks are
        // therefore called by hand, so those registered for the walk's end still hear of it.
        if (controller) controller->CallEndCallbacks();
        EndWalkAnimatorWalk(mFlags);
    } else if (controller) {
        controller->Kill();
    }
}

void PathMover::Stop(bool immediate) {
    // Cleared ahead of SetPath, so a turn-only walk that is stopped does not leave the flag
    // behind.
    mFlags &= ~eFaceOnly;
    SetPath(nullptr, (mFlags & eWalkAnimatorDriven) != 0, immediate);
}

bool PathMover::IsPathing() const {
    // Judged by the controller and not by the path, so a driven walk that was asked to stop counts
    // as pathing for as long as its controller is active.
    return mpController && mpController->TestFlags(PlaybackController::eActive);
}

float PathMover::GetPathDistanceRemaining() const {
    return mpPath ? mpPath->GetLength() - mDistanceAlongPath : 0.0f;
}

void PathMover::RestartPathFromAgent() {
    if (!mpPath) return;
    // The first segment now begins where the agent stands. The distance is measured from the
    // path's start, so both counters must return to zero together with it.
    mpPath->ReplaceFirstSegment(GetAgentPosition());
    mSegmentIndex = 0;
    mDistanceAlongPath = 0.0f;
}

// ---- the script functions' operations ---------------------------------------------------------

void PathMover::SetSpeedScale(float scale) {
    // A scale of zero is ignored and the previous one stays in force.
    if (scale == 0.0f) return;
    mScale = scale;
    if (GetEnginePreferenceSettings().mbSwitches[kSpeedScaleKeySwitch])
        if (PropertySet* props = mpAgent ? mpAgent->mhAgentProps.GetObject() : nullptr)
            props->SetKeyValue<float>(K::kSpeedScale, scale);
}

void PathMover::SetMaxPathLength(Agent* agent, float length) {
    // Writes the agent's key, not the mover. The mover copies the limit when it handles a request,
    // so a walk in progress keeps the limit it began with.
    if (PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr)
        props->SetKeyValue<float>(P::kMaxPathLength, length);
}

Vector3 PathMover::SamplePath(float distance) const {
    return mpPath ? mpPath->GetPointAtDistance(distance) : Vector3();
}

bool PathMover::DoesPathReachDestination() const { return mpPath && mpPath->ReachesDestination(); }

bool PathMover::IsBlocked() const {
    const WalkBoxes* boxes = mpPath ? mpPath->GetWalkBoxes().GetObject() : nullptr;
    if (!boxes) return false;
    // Looks at the whole path, including the part already walked. Ids that are negative or beyond
    // the triangle array are skipped, and one unusable triangle is enough to answer true.
    for (int32_t tri : mpPath->GetNodeIds())
        if (tri >= 0 && tri < boxes->mTris.GetSize() &&
            boxes->mTris[tri].mFlags.Test(WalkBoxes::eTri_Unusable))
            return true;
    return false;
}

void PathMover::SetArrivalSettings(Agent* agent, float arrivalRadius, float finalTurnDistance) {
    WalkAnimator* walk = WalkAnimator::FindForAgent(agent);
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    if (!walk) return;
    float radius = 0.2f, turn = 0.1f;
    if (props) {
        props->GetKeyValue<float>(K::kPathMoverDistance, radius, PropertySet::eSearch_Parents);
        props->GetKeyValue<float>(K::kPathMoverDivisor, turn, PropertySet::eSearch_Parents);
    }
    // A positive argument wins, then the agent's key, then the default above: an arrival radius of
    // 0 with a key of 0.35 gives 0.35. The result is the distance below which ClassifyApproach
    // treats a goal as near.
    walk->mfPathMoverDistance = arrivalRadius > 0.0f ? arrivalRadius : radius;
    walk->mfPathMoverDivisor = finalTurnDistance > 0.0f ? finalTurnDistance : turn;
}

Quaternion PathMover::GoalRotationFor(Agent* agent, const Vector3* direction) {
    if (!direction) return Quaternion();
    // The height is dropped so the agent turns without tilting: (3, 7, 4) becomes the unit
    // direction (0.6, 0, 0.8). A direction straight up has nothing left and falls under the zero
    // case.
    const Vector3 flat = PathBase::Horizontal(*direction);
    // Only the zero vector (squared length below 1e-12) keeps the facing at the call.
    if (flat.LengthSquared() < 1e-12f) return agent ? Agent::GetGlobalRotation(agent) : Quaternion();
    return Quaternion(flat.Normalized());
}

// ---- the walk animator's questions -----------------------------------------------------------

bool PathMover::EnsureForAgent(Agent* agent) { return GetForAgent(agent, true) != nullptr; }

bool PathMover::IsPathingForAgent(Agent* agent) {
    // Unlike the scale query below, this creates and binds a missing mover, so asking the question
    // can add object data to the agent's node.
    const PathMover* mover = GetForAgent(agent, true);
    return mover && mover->IsPathing();
}

bool PathMover::GetScaleForAgent(Agent* agent, float* scale) {
    const PathMover* mover = GetForAgent(agent, false);
    if (!mover) return false;
    *scale = mover->mScale;
    return true;
}

// ---- the engine's use -------------------------------------------------------------------------

void PathMover::Install() {
    AgentModules::SetSetupRoutine("PathTo", &SetupRoutine);
    DefaultModuleFiles::SetWriter("path_to", &::PathTo::CreateModulePropFile);
    EngineSteps::SetSlot(ePhase_Frame, "6.9", &PathMoverStep);

    // The current services are fetched into a local copy, three entries are filled in and the
    // whole is set again, so entries installed by other systems are kept. Building a fresh set
    // here would wipe them.
    PathAgentServices paths = PathAgentServices::Get();
    paths.mpGetMovementKind = &MovementKindOf;
    paths.mpGetAvoidanceRadius = &GetAvoidanceRadius;
    paths.mpGetWalkAnimatorPathing = &GetWalkAnimatorPathing;
    PathAgentServices::Set(paths);
}
