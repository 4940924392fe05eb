// The navigation camera: its module file and set-up, binding to an agent
// with its key callbacks and internal controller, the navigation animation
// or chore, the per-frame pose by mode with easing and settling, the search
// for the animation time that frames the target, resets, and the seams it
// fills in the running engine.
#include "gameengine/animation/walk/navcam.h"

#include <algorithm>
#include <cmath>

#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/walk/mover.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/values/singlevalue.h"
#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/script/runtime/objects/locationinfo.h"

namespace K = NavCamKeys;

// Instances come from a class pool that can run out, which is why SetupAgent tests the result of
// new before it uses the camera.
QV_DEFINE_CLASS_POOL(NavCam, "NavCam");

namespace {

constexpr const char* kCameraModuleFile = "module_camera.prop";
const Symbol kFieldOfView("Field of View");
// Twice the degrees of a radian: the angle between two unit quaternions is
// twice the acos of their dot.
constexpr float kTwiceDegreesPerRadian = 114.59155f;
// Start value for the searches in FindTrackTime. It lies above the 1,000,000 that a target behind
// the camera costs there, so such a sample can still be taken when nothing better turns up.
constexpr float kNoDistance = 9999999.0f;

// The key's callback is a delegate of the setter on the camera; a key of
// another type than the setter's is not read (the typed-read rule), and a
// setter taking its value by value gets a copy.
template <auto Setter>
void BindKey(PropertySet* props, NavCam* camera, Symbol key) {
    // The camera is registered as the callback's owner, so SetAgent can later drop all its
    // bindings at once with RemoveAllCallbacks(this).
    props->AddKeyCallback(key, camera, Setter);
}

// The effective field of view in degrees.
float EffectiveFOV(const Camera* camera) {
    // A null camera gives 0 rather than a fault, so callers may pass an mpCamera that was never
    // found.
    return camera ? camera->GetHFOV() * camera->GetHFOVScale() : 0.0f;
}

void SetupRoutine(Agent* agent, const Handle<PropertySet>& moduleProps) {
    NavCam::SetupAgent(agent, moduleProps);
}

// Slot "6.15".
void NavCamStep() { NavCam::UpdateAll(); }

// Returns false and leaves settled untouched when the agent has no navigation camera. Otherwise
// the answer comes from mbMoving, as the last full Update or the last SetNavCamAnim left it.
bool GetSettled(Agent* agent, bool& settled) {
    const NavCam* camera = NavCam::FindForAgent(agent);
    if (!camera) return false;
    settled = !camera->mbMoving;
    return true;
}

// A request with settle true runs a whole Update inside this call, so the caller finds the new
// pose values in place on return.
bool SetSettleRequest(Agent* agent, bool settle) {
    NavCam* camera = NavCam::FindForAgent(agent);
    if (!camera) return false;
    camera->Settle(settle);
    return true;
}

// These five functions fill the type table below. The New and Delete pair handles allocation,
// while the Construct and Destroy pair works on memory the caller provides and must not free it.
void* NewNavCam() { return new NavCam(); }
void DeleteNavCam(void* object) { delete static_cast<NavCam*>(object); }
void ConstructNavCam(void* address) { ::new (address) NavCam(); }
void CopyConstructNavCam(void* destination, const void* source) {
    ::new (destination) NavCam(*static_cast<const NavCam*>(source));
}
void DestroyNavCam(void* address) { static_cast<NavCam*>(address)->~NavCam(); }

}  // namespace

const MetaTypeFunctions NavCamTypeFunctions::kTable{&NewNavCam,           &DeleteNavCam,  &ConstructNavCam,
                                                    &CopyConstructNavCam, &DestroyNavCam, nullptr};

// ---- life cycle -----------------------------------------------------------------------------

NavCam::NavCam() {
    // The pose travels as an animation value: Update writes mValue, and the controller applied in
    // SetAgent plays this animation on the agent. It carries the mover's value name, the same name
    // SetNavCamAnim looks for in a navigation animation.
    auto* pose = new SingleValue<Transform>();
    pose->mName = Mover::kMoverValueName;
    pose->SetType(4);
    pose->mFlags |= eAnimValue_RuntimeProperty;
    mpTransformValue = pose;
    AnimationValueInterfaceBase* added = pose;
    AddValue(&added);
    auto* fov = new SingleContributionValue<float>();
    fov->mName = kFieldOfView;
    fov->SetType(5);
    fov->mFlags |= eAnimValue_TransientProperty;
    // The field of view contributes nothing until SetNavCamAnim finds a field of view curve and
    // raises the factor to 1. Until then the lens is not driven from here.
    fov->mContributionFactor = 0.0f;
    mpFOVValue = fov;
    added = fov;
    AddValue(&added);
    // Joining the list is what makes UpdateAll and ResetAll reach this camera. mbListed records
    // it, so the destructor removes just those objects that were added.
    GetList().AddTail(this);
    mbListed = true;
}

// Makes a shallow copy that shares the source's value objects and controller. mbOwnsValues is
// false so that its destructor leaves them alone, and the copy is not put in the list, so
// UpdateAll does not drive it. The chore instance is left out because DropNavChore deletes that
// pointer, and two holders would delete it twice.
NavCam::NavCam(const NavCam& other)
    : Animation(),
      ListNode<NavCam, 0>(),
      mpAgent(other.mpAgent),
      mMode(other.mMode),
      mHomePos(other.mHomePos),
      mbTargetResolved(other.mbTargetResolved),
      mTargetName(other.mTargetName),
      mTargetNodeName(other.mTargetNodeName),
      mpTarget(other.mpTarget),
      mTargetOffset(other.mTargetOffset),
      mpCamera(other.mpCamera),
      mpController(other.mpController),
      mpTransformValue(other.mpTransformValue),
      mpFOVValue(other.mpFOVValue),
      mNameList(other.mNameList),
      mbIgnoreActiveCamera(other.mbIgnoreActiveCamera),
      mbResetOnActivate(other.mbResetOnActivate),
      mbResetPending(other.mbResetPending),
      mbMoving(other.mbMoving),
      mhNavCamAnim(other.mhNavCamAnim),
      mpNavAnimation(other.mpNavAnimation),
      mAnimationTime(other.mAnimationTime),
      mMinAnimationTime(other.mMinAnimationTime),
      mMaxAnimationTime(other.mMaxAnimationTime),
      mpAnimTransformValue(other.mpAnimTransformValue),
      mpAnimFOVValue(other.mpAnimFOVValue),
      mHorizontalTriggerPercentage(other.mHorizontalTriggerPercentage),
      mVerticalTriggerPercentage(other.mVerticalTriggerPercentage),
      mDampenValue(other.mDampenValue),
      mbFrozen(other.mbFrozen),
      mMinMoveAmount(other.mMinMoveAmount),
      mMinRotateAmount(other.mMinRotateAmount),
      mOrbitPos(other.mOrbitPos),
      mOrbitMax(other.mOrbitMax),
      mOrbitMin(other.mOrbitMin),
      mbOrbitRelative(other.mbOrbitRelative),
      mConversationAgentName(other.mConversationAgentName),
      mConversationDistance(other.mConversationDistance),
      mOrbitFlags(other.mOrbitFlags),
      mPendingOrbitPos(other.mPendingOrbitPos),
      mbOwnsValues(false) {}

NavCam::~NavCam() {
    mpTarget.Reset();
    if (mbOwnsValues) {
        // The animation goes first, while the controller and agent that a chore instance was
        // created with are still set. SetAgent(nullptr) then kills the controller and unbinds the
        // key callbacks, which would otherwise point at a dead object.
        SetNavCamAnim(AnimOrChore());
        SetAgent(nullptr);
    }
    // A copy only lets its references go: the values, the controller's
    // playing and the callbacks stay its source's.
    if (mbListed) GetList().Remove(this);
    mbListed = false;
    mpController = nullptr;
    mpAgent = nullptr;
}

MetaClassDescription* NavCam::GetMetaClassDescription() const { return ::GetMetaClassDescription<NavCam>(); }

NavCam::NavCamList& NavCam::GetList() {
    static NavCamList list;
    return list;
}

// Looks the camera up in the node's object data, where SetupAgent put it. The result is null for a
// null agent, an agent without a node, or one with no navigation camera.
NavCam* NavCam::FindForAgent(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<NavCam>(Symbol(), false) : nullptr;
}

MetaClassDescription* NavCam::GetModeDescription() { return ::GetMetaClassDescription<EnumMode>(); }

// ---- the module -----------------------------------------------------------------------------

void NavCam::CreateDefaultPropFile(ResourceConcreteLocation* location) {
    // Without a location there is nowhere to write, so the call does nothing.
    if (!location) return;
    PropertySet d;
    d.SetKeyValue(K::kMode, EnumMode(eLookAt));
    // A home at the origin counts as not set: Update uses it when its squared length is above
    // 1e-4, and otherwise starts from the node's present position.
    d.SetKeyValue(K::kHome, Vector3(0.0f, 0.0f, 0.0f));
    // With 0.4 on both axes the target may move between 0.4 and 0.6 of the screen before the
    // camera reacts.
    d.SetKeyValue(K::kHorizontalTrigger, 0.4f);
    d.SetKeyValue(K::kVerticalTrigger, 0.4f);
    d.SetKeyValue(K::kTarget, String());
    d.SetKeyValue(K::kTargetNode, String("LookHere"));
    d.SetKeyValue(K::kTargetOffset, Vector3(0.0f, 0.0f, 0.5f));
    d.SetKeyValue(K::kOrbitPosition, Polar{1.0f, 0.0f, 0.0f});
    d.SetKeyValue(K::kOrbitMin, Polar{0.0001f, -99999.0f, -99999.0f});
    d.SetKeyValue(K::kOrbitMax, Polar{9999.0f, 99999.0f, 99999.0f});
    d.SetKeyValue(K::kAnimation, AnimOrChore());
    d.SetKeyValue(K::kAnimationTime, 0.0f);
    d.SetKeyValue(K::kAnimationMinTime, 0.0f);
    // Far longer than a usual animation, so in practice the animation's own length is the limit
    // until a smaller maximum is set.
    d.SetKeyValue(K::kAnimationMaxTime, 1000.0f);
    d.SetKeyValue(K::kDampening, 5.0f);
    d.SetKeyValue(K::kFrozen, false);
    d.SetKeyValue(K::kNameList, DCArray<String>());
    d.SetKeyValue(K::kResetOnActivate, true);
    d.SetKeyValue(K::kOrbitRelative, false);
    d.SetKeyValue(K::kConversationAgent, String("cam_nav"));
    d.SetKeyValue(K::kConversationDistance, 2.0f);
    d.SetKeyValue(K::kIgnoreActiveCamera, false);
    PropertySet::CreateOrMergePropFile(location, String(K::kModuleFile), d);
}

// Attaches a navigation camera to an agent whose properties inherit from both this module and the
// camera module; other agents are left as they are. The node must exist, since it holds the camera
// as object data.
void NavCam::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!props || !node || moduleProps.IsEmpty() || !props->IsMyParent(moduleProps, true)) return;
    const Handle<PropertySet>& cameraModule = AgentModules::GetModuleHandle(kCameraModuleFile);
    if (cameraModule.IsEmpty() || !props->IsMyParent(cameraModule, true)) return;
    // Both are created ahead of the camera because SetAgent applies the camera's animation through
    // the manager, and a reset in Update pushes the pose out through the mover.
    Mover::GetForAgent(agent, true);
    AnimationManager::GetForAgent(agent, true);
    auto* camera = new NavCam();
    if (!camera) {
        EngineLog("animation", "no navigation camera for %s: the pool is out", agent->GetName().c_str());
        return;
    }
    // If the node does not take the camera, it still belongs to this function and is deleted here.
    // Binding comes last, so a refused camera never registered callbacks or a controller.
    if (!node->AddObjDataAtFront(camera, Symbol())) {
        delete camera;
        return;
    }
    camera->SetAgent(agent);
}

// Undoes the old binding in full, then builds the new one; null just unbinds. The order matters:
// callbacks are removed through the old mpAgent before it is overwritten, and the new controller
// exists before the callbacks run, because SetNavCamAnim and SetAnimationTime use it.
void NavCam::SetAgent(Agent* agent) {
    // The orbit limits of the former agent no longer count. A position that arrives before both
    // new limits is kept as pending by ApplyOrbitPos.
    mOrbitFlags = 0;
    if (Ptr<PlaybackController> old = mpController) {
        // The member is cleared before Kill while the local pointer keeps the controller alive, so
        // mpController never refers to a killed one.
        mpController = nullptr;
        old->Kill();
    }
    if (PropertySet* props = mpAgent ? mpAgent->mhAgentProps.GetObject() : nullptr)
        props->RemoveAllCallbacks(this);
    mpAgent = agent;
    mpCamera = nullptr;
    if (!agent) return;

    mpCamera = Camera::FindForAgent(agent);
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetName(Symbol(agent->GetName() + String(kControllerSuffix)));
    controller->SetPriority(kControllerPriority);
    controller->SetLength(1.0f);
    controller->SetLooping(true);
    // Stays stopped until Update plays it, so a camera that is not active does not push its pose
    // on the agent.
    controller->Stop();
    mpController = controller;
    // Starting from the node's own transform keeps the agent in place when the controller first
    // plays, before a mode has worked out another pose.
    if (Node* node = agent->GetNode()) mpTransformValue->mValue = node->GetGlobalTransform();
    if (mpAnimFOVValue && mpCamera) mpFOVValue->mValue = EffectiveFOV(mpCamera);

    if (PropertySet* props = agent->mhAgentProps.GetObject()) {
        BindKey<&NavCam::SetMode>(props, this, K::kMode);
        BindKey<&NavCam::SetHomePos>(props, this, K::kHome);
        BindKey<&NavCam::SetHorizontalTrigger>(props, this, K::kHorizontalTrigger);
        BindKey<&NavCam::SetVerticalTrigger>(props, this, K::kVerticalTrigger);
        BindKey<&NavCam::SetTargetName>(props, this, K::kTarget);
        BindKey<&NavCam::SetTargetNodeName>(props, this, K::kTargetNode);
        BindKey<&NavCam::SetTargetOffset>(props, this, K::kTargetOffset);
        BindKey<&NavCam::SetOrbitPos>(props, this, K::kOrbitPosition);
        BindKey<&NavCam::SetOrbitMin>(props, this, K::kOrbitMin);
        BindKey<&NavCam::SetOrbitMax>(props, this, K::kOrbitMax);
        BindKey<&NavCam::SetNavCamAnim>(props, this, K::kAnimation);
        BindKey<&NavCam::SetAnimationTime>(props, this, K::kAnimationTime);
        BindKey<&NavCam::SetMinAnimationTime>(props, this, K::kAnimationMinTime);
        BindKey<&NavCam::SetMaxAnimationTime>(props, this, K::kAnimationMaxTime);
        BindKey<&NavCam::SetDampenValue>(props, this, K::kDampening);
        BindKey<&NavCam::SetFrozen>(props, this, K::kFrozen);
        BindKey<&NavCam::SetNameList>(props, this, K::kNameList);
        BindKey<&NavCam::SetResetOnActivate>(props, this, K::kResetOnActivate);
        BindKey<&NavCam::SetOrbitRelative>(props, this, K::kOrbitRelative);
        BindKey<&NavCam::SetConversationAgent>(props, this, K::kConversationAgent);
        BindKey<&NavCam::SetConversationDistance>(props, this, K::kConversationDistance);
        BindKey<&NavCam::SetIgnoreActiveCamera>(props, this, K::kIgnoreActiveCamera);
        // Runs the setters once with the values the properties hold now, so the members match the
        // keys without waiting for a change.
        props->CallAllCallbacks(this);
    }
    // This object is itself the animation being played: from here on, whatever Update writes into
    // the two values reaches the agent through the manager.
    if (AnimationManager* manager = AnimationManager::GetForAgent(agent, true))
        manager->ApplyAnimation(mpController.get(), this, ~0u, HandleBase());
}

// The member is cleared before the delete, so it never holds a freed instance. Deleting null does
// nothing, so calling this without a chore is fine.
void NavCam::DropNavChore() {
    ChoreAgentInst* instance = mpNavChoreInst;
    mpNavChoreInst = nullptr;
    delete instance;
}

// Swaps the navigation animation. The cached pointers are cleared before the chore instance goes,
// because mpNavAnimation and the two values may lie inside that instance's own animation. An empty
// handle ends here with no animation and no field of view contribution.
void NavCam::SetNavCamAnim(AnimOrChore anim) {
    mpNavAnimation = nullptr;
    mpAnimTransformValue = nullptr;
    mpAnimFOVValue = nullptr;
    DropNavChore();
    mpFOVValue->mContributionFactor = 0.0f;
    if (!mhNavCamAnim.IsEmpty()) mhNavCamAnim.Clear();
    mhNavCamAnim = anim;
    if (mhNavCamAnim.IsEmpty()) return;

    // A plain animation wins over a chore; the chore is tried when no animation object can be had.
    Animation* animation = mhNavCamAnim.mhAnim.GetObject();
    if (!animation)
        if (Chore* chore = mhNavCamAnim.mhChore.GetObject()) {
            // Picks the chore agent by the camera agent's name, then one named "default", then the
            // first. A chore with agents "hero" and "door", played for "cam_nav", therefore uses
            // "hero".
            int32_t index = mpAgent ? chore->FindAgent(mpAgent->GetNameSymbol()) : -1;
            if (index < 0) index = chore->FindAgent(Symbol("default"));
            if (index < 0 && chore->GetNumAgents() > 0) index = 0;
            if (ChoreAgent* choreAgent = index >= 0 ? chore->GetAgent(index) : nullptr) {
                mpNavChoreInst =
                    chore->CreateAgentInstance(choreAgent, mpAgent.get(), mpController.get(), nullptr);
                if (mpNavChoreInst) {
                    mpNavChoreInst->SetController(mpController.get());
                    animation = &mpNavChoreInst->mAnimation;
                }
            }
        }
    if (animation) {
        mpNavAnimation = animation;
        // The controller takes the animation's length in place of the initial 1, because
        // SetAnimationTime clamps to it.
        if (mpController) mpController->SetLength(animation->mLength);
        mpAnimTransformValue =
            animation->FindValue(Mover::kMoverValueName, ::GetMetaClassDescription<Transform>());
        mpAnimFOVValue = animation->FindValue(kFieldOfView, ::GetMetaClassDescription<float>());
        if (mpAnimFOVValue) {
            // Begins at the present lens angle, so raising the contribution to 1 does not make the
            // view jump.
            mpFOVValue->mValue = EffectiveFOV(mpCamera);
            mpFOVValue->mContributionFactor = 1.0f;
        }
    }
    // Forces at least one full pass in Update, even if the target already sits inside the trigger
    // band.
    mbMoving = true;
}

// Prefers the camera on the agent itself. Without one it falls back to the active camera of the
// target's scene, and gives null when there is no target or it has no scene.
Camera* NavCam::GetCamera() const {
    if (Camera* own = Camera::FindForAgent(mpAgent.get())) return own;
    Agent* target = mpTarget.Get();
    return target && target->GetScene() ? SceneCameras::GetActiveCamera(target->GetScene()) : nullptr;
}

bool NavCam::IsActiveCameraOfItsScene(Camera* camera) const {
    Agent* owner = camera ? camera->GetAgent() : nullptr;
    Scene* scene = owner ? owner->GetScene() : nullptr;
    return scene && SceneCameras::GetActiveCamera(scene) == camera;
}

// ---- the key setters ------------------------------------------------------------------------

void NavCam::SetTargetName(String name) {
    // The agent is not looked up here, as it may not be in the scene yet. Update finds it on its
    // next pass, even while the scene is paused.
    mTargetName = name;
    mbTargetResolved = false;
}

// The node itself is looked up anew in each GetTargetPoint. Clearing the flag matters because
// Update then arms a reset when mbResetOnActivate is set, so the camera snaps to the new aim
// instead of drifting there.
void NavCam::SetTargetNodeName(String name) {
    mTargetNodeName = name;
    mbTargetResolved = false;
}

void NavCam::ApplyOrbitPos(const Polar& position) {
    // Until both limits have arrived the position cannot be clamped, so it is stored and UpdateAll
    // applies it later. This makes the order in which the orbit keys report harmless.
    if ((mOrbitFlags & (eOrbitMinKnown | eOrbitMaxKnown)) != (eOrbitMinKnown | eOrbitMaxKnown)) {
        mPendingOrbitPos = position;
        return;
    }
    // Raised to the minimum (a NaN takes it), then lowered to the maximum:
    // the maximum wins over a larger minimum.
    const auto clamp = [](float value, float low, float high) {
        // With limits 1 and 10, a value of 12 gives 10 and 0.5 gives 1. With a minimum of 5 over a
        // maximum of 3, a value of 4 is first raised to 5 and then cut to 3.
        float v = value - low >= 0.0f ? value : low;
        return v >= high ? high : v;
    };
    mOrbitPos.mR = clamp(position.mR, mOrbitMin.mR, mOrbitMax.mR);
    mOrbitPos.mTheta = clamp(position.mTheta, mOrbitMin.mTheta, mOrbitMax.mTheta);
    mOrbitPos.mPhi = clamp(position.mPhi, mOrbitMin.mPhi, mOrbitMax.mPhi);
    mOrbitFlags |= eOrbitPositionApplied;
}

void NavCam::SetOrbitPos(Polar& position) { ApplyOrbitPos(position); }

// Stores the limit and marks it known. The clamping happens in ApplyOrbitPos, so a position
// already applied keeps its value until it is set again.
void NavCam::SetOrbitMin(Polar& limit) {
    mOrbitMin = limit;
    mOrbitFlags |= eOrbitMinKnown;
}

void NavCam::SetOrbitMax(Polar& limit) {
    mOrbitMax = limit;
    mOrbitFlags |= eOrbitMaxKnown;
}

void NavCam::SetAnimationTime(float time) {
    // Without a controller the time serves as its own upper limit, so only negative values are
    // changed. The inner max keeps the upper bound at 0 or more, which std::clamp needs. With a
    // length of 5, a time of 7 becomes 5 and -2 becomes 0.
    const float length = mpController ? mpController->GetLength() : time;
    mAnimationTime = std::clamp(time, 0.0f, std::max(length, 0.0f));
    if (mpController) mpController->SetTime(mAnimationTime);
}

// Publishes the time in the agent's properties so that readers of the key see what Update chose.
// The same key is bound to SetAnimationTime.
void NavCam::WriteAnimationTimeKey() {
    if (PropertySet* props = mpAgent ? mpAgent->mhAgentProps.GetObject() : nullptr)
        props->SetKeyValue<float>(K::kAnimationTime, mAnimationTime);
}

// ---- the frame ------------------------------------------------------------------------------

void NavCam::UpdateAll() {
    // One pass over the listed cameras per frame. A camera that has no lens to work with is
    // skipped and its state left unchanged.
    for (NavCam* camera = GetList().GetHead(); camera; camera = NavCamList::Next(camera)) {
        Camera* lens = camera->GetCamera();
        if (!lens) continue;
        // A camera whose lens is not the active one gives up control of its agent. Arming the
        // reset now means that on becoming active again it snaps to its pose rather than easing
        // from an old one.
        if (!camera->mbIgnoreActiveCamera && !camera->IsActiveCameraOfItsScene(lens)) {
            if (camera->mpController) camera->mpController->Stop();
            if (camera->mbResetOnActivate) camera->mbResetPending = true;
            continue;
        }
        // Applies the stored orbit position once both limits are known. The applied flag stops
        // this from overwriting later positions with the old pending one.
        constexpr int32_t kLimits = eOrbitMinKnown | eOrbitMaxKnown;
        if ((camera->mOrbitFlags & kLimits) == kLimits && !(camera->mOrbitFlags & eOrbitPositionApplied))
            camera->ApplyOrbitPos(camera->mPendingOrbitPos);
        camera->Update();
        // Cleared after Update, which reads the flag for the trigger, for the easing and for the
        // final flush. One request thus lasts a single pass.
        camera->mbResetPending = false;
    }
}

// Returns the world point to look at, or the zero vector when there is no target with a node.
Vector3 NavCam::GetTargetPoint() {
    Agent* target = mpTarget.Get();
    if (!target || !target->GetNode()) return Vector3();
    // The target's nodes as they will be this frame.
    if (AnimationManager* manager = AnimationManager::GetForAgent(target, false))
        manager->Update(AnimationManager::eSkeleton);
    if (Mover* mover = Mover::GetForAgent(target, false)) mover->Update(0.0f);
    Ptr<Node> aim;
    // A node name that is empty or not found falls back to the target's root node.
    if (!mTargetNodeName.empty()) aim = Agent::FindNode(target, Symbol(mTargetNodeName));
    if (!aim) aim = Ptr<Node>(target->GetNode());
    const Transform& world = aim->GetGlobalTransform();
    // The offset turns with the aimed node: the default (0, 0, 0.5) lies half a unit along the
    // node's own z axis, wherever it faces.
    return world.mTrans + mTargetOffset * world.mRot;
}

// Gives the world rotation that looks from position toward point. Both are moved into the parent's
// space, the direction is built there, and the parent's rotation is put back in front, so the
// facing is formed in the parent's frame.
Quaternion NavCam::FaceFrom(const Vector3& position, const Vector3& point) const {
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    if (!node) return Quaternion();
    // A locked node neither moves nor turns: it keeps its rotation.
    if (node->GetLockCount() != 0) return node->GetGlobalRotation();
    Vector3 from = position, to = point;
    Quaternion parentRotation;
    if (Node* parent = node->GetParent()) {
        const Transform& frame = parent->GetGlobalTransform();
        parentRotation = frame.mRot;
        from = (position - frame.mTrans) * frame.mRot.Conjugate();
        to = (point - frame.mTrans) * frame.mRot.Conjugate();
    }
    Vector3 direction = to - from;
    // Points that nearly coincide have no usable direction; skipping the normalization avoids
    // dividing by a length close to zero.
    if (direction.LengthSquared() >= kNormalizeMinLengthSquared) direction.Normalize();
    Quaternion local;
    local.SetDirection(direction);
    return parentRotation * local;
}

// Works out one frame: find the target, decide whether to react, set the controller's time, choose
// the wanted pose by mode, ease toward it, and store the result in the two values. The early
// returns leave the last stored pose in force.
void NavCam::Update() {
    if (mbFrozen) return;
    PlaybackController* controller = mpController.get();
    Agent* agent = mpAgent.get();
    if (!agent || !controller) return;
    if (mMode.mVal == eNone) {
        controller->Stop();
        return;
    }
    Scene* scene = agent->GetScene();
    if (!mbTargetResolved) {
        mpTarget.Reset();
        if (!mTargetName.empty())
            if (Agent* target = Agent::FindAgentInScene(Symbol(mTargetName), scene, false)) mpTarget = target;
        mbTargetResolved = true;
        // A newly found target arms a reset, so the camera cuts to it rather than sweeping across
        // the scene.
        if (mbResetOnActivate) mbResetPending = true;
    }
    // A stopped or paused scene holds the camera still. The negated comparison also catches a time
    // scale that is not a number.
    if (!scene || !scene->IsActive() || !(scene->GetTimeScale() > 0.0f)) return;
    const Ptr<Node> node(agent->GetNode());
    if (!node) return;
    Camera* camera = GetCamera();
    // UpdateAll has made this test already, but Settle calls Update directly and must not move a
    // camera that is not in use.
    if (!camera || (!mbIgnoreActiveCamera && !IsActiveCameraOfItsScene(camera))) return;
    Camera* lens = mpCamera ? mpCamera : camera;

    // 6-7. The target point and the trigger.
    Agent* target = mpTarget.Get();
    const Vector3 p = GetTargetPoint();
    const Vector3 screen = camera->WorldToScreen(p);
    // With h = 0.4 a screen x of 0.5 is inside and 0.7 is outside. At more than 0.5 no x can meet
    // both bounds, so the camera always reacts.
    const float h = mHorizontalTriggerPercentage, v = mVerticalTriggerPercentage;
    const bool inside = screen.x >= h && screen.x <= 1.0f - h && screen.y >= v && screen.y <= 1.0f - v;
    const bool trigger = !inside || mbResetPending;
    // A pending reset skips the easing only when mbResetOnActivate is set. Otherwise it still
    // forces a reaction, but the camera glides to the pose.
    const bool ease = !(mbResetOnActivate && mbResetPending);

    // 8. The controller by mode.
    const int32_t mode = mMode.mVal;
    switch (mode) {
        // The best time is searched before the trigger test, so the time key follows the target
        // even on frames where the pose stays put.
        case eAnimation_Track:
        case eAnimation_Pos_ProceduralLookAt:
            controller->Play();
            mAnimationTime = FindTrackTime(p);
            WriteAnimationTimeKey();
            // FindTrackTime leaves the controller at the last sample it tried, so the chosen time
            // has to be set again.
            controller->SetTime(mAnimationTime);
            WriteAnimationTimeKey();
            if (!trigger && !mbMoving) return;
            break;
        // The time comes from outside, so there is no trigger test: the pose follows the key on
        // each pass. The maximum is applied last and wins if the two limits cross.
        case eAnimation_Time:
            if (!mpNavAnimation) return;
            mAnimationTime = std::min(std::max(mAnimationTime, mMinAnimationTime), mMaxAnimationTime);
            controller->Play();
            controller->SetTime(mAnimationTime);
            WriteAnimationTimeKey();
            break;
        default:
            controller->Play();
            // A target inside the band leaves a settled camera alone, but a move already begun
            // goes on until mbMoving clears.
            if (!trigger && !mbMoving) return;
            break;
    }

    // 9. The field of view wanted.
    const float current = EffectiveFOV(lens);
    float fov = current;
    if (mpAnimFOVValue && controller->TestFlags(PlaybackController::eActive)) {
        AnimatedValueResult<float> r;
        const float c = controller->GetContribution();
        mpAnimFOVValue->ComputeValue(&r, controller, controller->GetTime(), &c);
        // Blends the curve over the present angle by both weights. From 60 with a curve value of
        // 40, c = 1, a contribution of 0.5 and no additive part, the result is 50.
        fov = r.mAdditiveValue + fov + (r.mValue - fov) * c * r.mContribution;
    }

    // 10. The position (and rotation) wanted.
    Vector3 d = mHomePos.LengthSquared() > 1e-4f ? mHomePos : node->GetGlobalPosition();
    Quaternion r;
    // Needs a target with a node, so callers check liveTarget first. In the relative case orbit
    // and target offset turn with the target; otherwise the orbit keeps its world direction and
    // leaves the target offset out.
    const auto orbitPosition = [&]() {
        const Vector3 offset = mOrbitPos.ToVector3();
        const Transform& root = target->GetNode()->GetGlobalTransform();
        return mbOrbitRelative ? (offset + mTargetOffset) * root.mRot + root.mTrans : offset + root.mTrans;
    };
    const bool liveTarget = target && target->GetNode();
    switch (mode) {
        case eLookAt:
            // This mode turns but does not travel: the wanted position is the present one, so the
            // easing below leaves it unchanged.
            d = node->mLocalXform.mTrans;
            break;
        case eOrbit:
            if (liveTarget) d = orbitPosition();
            break;
        case eAnimation_Time:
        case eAnimation_Track:
        case eAnimation_Pos_ProceduralLookAt:
            // The tracking modes also need a live target, since their time was searched for it.
            // When the test fails, the starting position stands.
            if (mpAnimTransformValue && (mode == eAnimation_Time || liveTarget)) {
                const Transform pose =
                    mpAnimTransformValue->EvaluateTransform(controller->GetTime());
                d = pose.mTrans;
                r = pose.mRot;
            }
            break;
        case eScenePosition: {
            PropertySet* sceneProps = Agent::GetSceneProperties(agent).GetObject();
            // Takes the placement the scene recorded for this agent, not where it is now. Without
            // such a record the position is the origin.
            const LocationInfo* location =
                sceneProps ? sceneProps->GetKeyValue<LocationInfo>(Symbol(Agent::kAttachmentKey), true)
                           : nullptr;
            if (location) {
                d = location->mInitialLocalTransform.mTrans;
                r = location->mInitialLocalTransform.mRot;
            } else {
                d = Vector3();
            }
            break;
        }
        case eDynamicConversationCamera:
            if (Agent* other = Agent::FindAgentInScene(Symbol(mConversationAgentName), scene, false)) {
                // Places the camera on the line from the target point toward the other agent,
                // using the conversation distance. If that agent is not in the scene, the starting
                // position stands.
                Vector3 toward = Agent::GetGlobalPosition(other) - p;
                toward.Normalize(mConversationDistance);
                d = p + toward;
            }
            break;
        default:
            break;
    }

    // 11. The easing step and the position.
    float s = (scene->IsActive() ? scene->GetTimeScale() : 0.0f) * MoverClock::GetDelta() * mDampenValue;
    const bool easing = ease && s > 0.0f;
    bool positionSettled = true;
    if (easing) {
        // Capped at 1 so that a long frame lands on the goal instead of passing it.
        s = std::min(s, 1.0f);
        const Vector3 local = node->mLocalXform.mTrans;
        const Vector3 eased = local + (d - local) * s;
        // Measures what is left after this step, not the step itself, so a slow approach is not
        // mistaken for arrival.
        positionSettled = (d - eased).Length() < mMinMoveAmount;
        d = eased;
    }

    // 12. The rotation by mode.
    switch (mode) {
        case eLookAt:
            controller->Play();
            r = FaceFrom(d, p);
            break;
        case eDynamicConversationCamera:
            r = FaceFrom(d, p);
            break;
        case eOrbit:
            if (liveTarget) {
                // The orbit's position is never eased: only the rotation is.
                d = orbitPosition();
                r = FaceFrom(d, p);
            }
            break;
        case eAnimation_Pos_ProceduralLookAt:
            r = Quaternion();
            break;
        default:
            break;
    }

    // 13. The easing of the rotation and the field of view.
    bool rotationSettled = true;
    if (easing) {
        Quaternion eased;
        Quaternion::Slerp(node->mLocalXform.mRot, r, s, eased);
        // Held in range: a dot a rounding above 1 would give no angle, and a
        // camera that never settles.
        const float angle = kTwiceDegreesPerRadian * std::acos(std::clamp(Dot(r, eased), -1.0f, 1.0f));
        // A quaternion and its negative are the same rotation. A dot of 1 gives 0 degrees and a
        // dot of -1 gives 360, so both ends of the range count as settled.
        rotationSettled = angle < mMinRotateAmount || angle > 360.0f - mMinRotateAmount;
        r = eased;
        fov = current + (fov - current) * s;
        mpFOVValue->mValue = fov;
    }

    // 14-16. The pose, the field of view and whether all has settled.
    mpTransformValue->mValue = Transform(r, d);
    bool fovSettled = true;
    if (mpAnimFOVValue && easing) {
        // Takes nine tenths of the eased step and settles on the size of the change. From 60
        // toward 40 with s = 0.1 the eased value is 58, then 58.2; the change of 1.8 is over 0.6,
        // so the camera keeps moving.
        fov = current + (fov - current) * 0.9f;
        fovSettled = std::fabs(current - fov) < 0.6f;
    }
    mpFOVValue->mValue = fov;
    // While this is true the next frames run in full even with the target back inside the band.
    // Without easing all three parts count as settled at once.
    mbMoving = !(rotationSettled && positionSettled && fovSettled);

    // 17. A reset takes effect in this frame.
    if (mbResetPending) {
        // Normally the stored values reach the node when the manager and mover next run. Here both
        // are run at once, with the mover marked dirty and given no elapsed time, so the cut shows
        // without a frame's delay.
        if (AnimationManager* manager = AnimationManager::GetForAgent(agent, false)) manager->Update(~0u);
        if (Mover* mover = Mover::GetForAgent(agent, false)) {
            mover->mFlags |= Mover::eDirty;
            mover->Update(0.0f);
        }
    }
}

// With true, the update runs right away and the flag stays set until UpdateAll clears it after its
// next pass. With false, this merely withdraws a pending reset.
void NavCam::Settle(bool settle) {
    mbResetPending = settle;
    if (settle) Update();
}

// Marks the listed cameras but moves none: each one acts on the mark in its next Update. The
// skip-render count is raised along with it.
void NavCam::ResetAll() {
    for (NavCam* camera = GetList().GetHead(); camera; camera = NavCamList::Next(camera))
        camera->mbResetPending = true;
    GameEngine::RaiseSkipRenderCount(1);
}

// Searches the navigation animation for the time at which the target lies nearest the view axis,
// preferring times at which it is inside the frustum. It steps the controller as it goes, so the
// caller must set the time afterwards. With no target, animation, pose value or controller it
// returns 0.
float NavCam::FindTrackTime(const Vector3& target) {
    PlaybackController* controller = mpController.get();
    if (!mpTarget.Get() || !mpNavAnimation || !mpAnimTransformValue || !controller) return 0.0f;
    const float length = mpNavAnimation->mLength;
    Camera* camera = GetCamera();
    Agent* owner = camera ? camera->GetAgent() : nullptr;
    // The animated pose is relative to the parent of the camera's node, so samples must be carried
    // through that parent to be compared with the world target.
    Node* parent = owner && owner->GetNode() ? owner->GetNode()->GetParent() : nullptr;

    // The view frustum in camera space: n . p + d >= 0 for each plane.
    float hfov = 0.0f, vfov = 0.0f;
    if (camera) camera->GetFieldOfView(hfov, vfov);
    const float nearClip = camera ? camera->GetNearClip() : 0.0f;
    const float farClip = camera ? camera->GetFarClip() : 0.0f;
    // Half angles in radians, as the cosines below take them. At a half angle of 45 degrees the
    // first side plane reduces to z >= x.
    const float hh = hfov * 0.5f, hv = vfov * 0.5f;
    struct Plane {
        Vector3 n;
        float d;
    };
    const Plane planes[6] = {
        {{0.0f, 0.0f, 1.0f}, -nearClip},
        {{0.0f, 0.0f, -1.0f}, farClip},
        {{-std::cos(hh), 0.0f, std::sin(hh)}, 0.0f},
        {{std::cos(hh), 0.0f, std::sin(hh)}, 0.0f},
        {{0.0f, -std::cos(hv), std::sin(hv)}, 0.0f},
        {{0.0f, std::cos(hv), std::sin(hv)}, 0.0f},
    };

    // Two results are kept: the best over all samples and the best with the target in view. The
    // second is used whenever it exists.
    float bestAny = kNoDistance, bestInside = kNoDistance;
    float timeAny = 0.0f, timeInside = 0.0f;
    bool foundInside = false;
    const auto sample = [&](float t) {
        controller->SetTime(t);
        Transform pose = mpAnimTransformValue->EvaluateTransform(t);
        if (parent) pose = parent->GetGlobalTransform() * pose;
        // Brings the target into the camera's space at time t, where z is depth and x and y are
        // the distance from the view axis.
        const Vector3 q = (target - pose.mTrans) * pose.mRot.Conjugate();
        // A target behind the camera adds at least 1,000,000 to the distance, so a sample that has
        // it in front is preferred, unless it lies that far off the axis.
        const float behind = q.z > 0.0f ? 0.0f : 1e12f;
        const float distance = std::sqrt(q.x * q.x + q.y * q.y + behind);
        if (distance < bestAny) {
            bestAny = distance;
            timeAny = t;
        }
        bool inside = true;
        for (const Plane& plane : planes)
            inside = inside && Dot(plane.n, q) + plane.d >= 0.0f;
        if (inside && distance < bestInside) {
            bestInside = distance;
            timeInside = t;
            foundInside = true;
        }
    };
    // Every step from the start, the end always the last sample.
    const auto pass = [&](float start, float end, float step) {
        for (int32_t i = 0;; ++i) {
            // Multiplying by the index avoids the rounding drift of repeated addition. From 0 to
            // 0.25 in steps of 0.1 the samples are 0, 0.1, 0.2 and 0.25; an empty range still
            // samples its end.
            const float t = start + float(i) * step;
            if (!(t < end)) break;
            sample(t);
        }
        sample(end);
    };

    float step = 0.1f;
    pass(0.0f, length, step);
    // Refines around the best time in view, one old step to each side with a tenth of the step. A
    // best of 2.3 is searched again from 2.2 to 2.4 by 0.01, then by 0.001, where it stops. If the
    // target was never in view, the coarse result stands.
    while (foundInside) {
        const float next = step / 10.0f;
        if (!(next > 1e-4)) break;
        pass(std::max(timeInside - step, 0.0f), std::min(timeInside + step, length), next);
        step = next;
    }
    const float found = foundInside ? timeInside : timeAny;
    // The limits are applied after the search, so the returned time can differ from the best
    // sample. The maximum wins over a larger minimum.
    return std::min(std::max(found, mMinAnimationTime), mMaxAnimationTime);
}

// ---- the engine's use -----------------------------------------------------------------------

void NavCam::Install() {
    AgentModules::SetSetupRoutine("NavCam", &SetupRoutine);
    DefaultModuleFiles::SetWriter("nav_cam", &NavCam::CreateDefaultPropFile);
    EngineSteps::SetSlot(ePhase_Frame, "6.15", &NavCamStep);
    LuaCamera::NavCamServices services;
    services.mpGetSettled = &GetSettled;
    services.mpSetSettleRequest = &SetSettleRequest;
    services.mpGetModeType = &NavCam::GetModeDescription;
    LuaCamera::SetNavCamServices(services);
    // The present services are read, one entry is changed and the whole set is written back, so
    // entries installed by others survive.
    ChoreInst::Services chores = ChoreInst::GetServices();
    chores.mpResetNavCams = &NavCam::ResetAll;
    ChoreInst::SetServices(chores);
}
