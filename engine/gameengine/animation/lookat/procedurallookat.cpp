// Procedural_LookAt: the resource's key binding, its playback binding, the
// private node, the angle computation and the look-at value.
#include "gameengine/animation/lookat/procedurallookat.h"

#include <cmath>

#include "gameengine/animation/lookat/lookatpreferences.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/chore/pointofinterestblocking.h"
#include "gameengine/animation/skeleton/skeletonpose.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/tunables/globalprefsobject.h"
#include "gameengine/app/prefs/preferenceflags.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/hosted/skeleton.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace {

namespace K = LookAtKeys;

constexpr float kRadToDeg = 57.29578f;
// Differs from kRadToDeg in its last digits. The up-down angle uses this one and the left-right
// angle the other, so merging them would shift results slightly.
constexpr float kRadToDegAsin = 57.295776f;
constexpr float kDegToRad = 0.017453292f;
constexpr uint32_t kPrivateValueFlagsOff = 0x4000;
constexpr uint32_t kValueFlagsOn = 0x80000;
constexpr uint32_t kNotPrepared = 0x200;

// Any negative number selects the engine's frame time. Zero counts as a real test delta and makes
// time stand still.
float gFrameDeltaForTests = -1.0f;

// Registers the callback with the instance data as its receiver, which is what lets
// RemoveAllCallbacks(data) find and drop it again.
template <class T>
void BindAgentKey(PropertySet* props, Procedural_LookAt_InstanceData* data, Symbol key,
                  void (*call)(void*, const T*)) {
    props->AddKeyCallback(key, new PrefsKeyCallback<T>(data, call));
}

void OnAgentEnabled(void* object, const bool* on) {
    static_cast<Procedural_LookAt_InstanceData*>(object)->SetEnabled(*on);
}
// The agent's float keys reach the instance data's setters; a key holding a
// value of another type is passed over (PrefsKeyCallback checks it).
template <void (Procedural_LookAt_InstanceData::*Setter)(float)>
void StoreAgentFloat(void* object, const float* value) {
    (static_cast<Procedural_LookAt_InstanceData*>(object)->*Setter)(*value);
}

// The node's world transform measured with its local rotation taken out
// (an editable node only), restored afterwards.
Transform MeasureWithoutOwnRotation(Node* node) {
    // The look-at drives this node's local rotation, so leaving it in would measure the target
    // relative to the previous result. The transform is copied before the rotation goes back, and
    // the second Invalidate keeps later readers from seeing the temporary state.
    if (!node->IsTransformEditable(nullptr)) return node->GetGlobalTransform();
    const Quaternion saved = node->mLocalXform.mRot;
    node->mLocalXform.mRot = Quaternion::Identity;
    node->Invalidate(nullptr, false);
    const Transform measured = node->GetGlobalTransform();
    node->mLocalXform.mRot = saved;
    node->Invalidate(nullptr, false);
    return measured;
}

// Applies the inverse of a rigid transform: translation off first, then the conjugate rotation,
// which is the inverse only for a unit quaternion. A frame at (1, 0, 0) without rotation takes (1,
// 0, 2) to (0, 0, 2).
Vector3 IntoSpace(const Transform& frame, const Vector3& point) {
    return (point - frame.mTrans) * frame.mRot.Conjugate();
}

// The world transform of the agent's node below the root record.
Transform BaseOf(SkeletonInstance* skeleton, SklNodeData* root) {
    // The fallbacks run from the root record's parent node to the agent's own node and last to a
    // default transform, so callers get a usable base even without a skeleton.
    Node* parent = root ? root->mNode.GetParent() : nullptr;
    if (parent) return parent->GetGlobalTransform();
    if (skeleton && skeleton->mpAgent && skeleton->mpAgent->GetNode())
        return skeleton->mpAgent->GetNode()->GetGlobalTransform();
    return Transform();
}

// Composes the records from the agent's node down to `host`, each record
// giving its local transform through `local(record, depth from the host)`.
template <class Local>
Transform ComposeChain(SkeletonInstance* skeleton, SklNodeData* host, Local&& local) {
    // Walks upwards from the host, so chain[0] is the host and the last entry the topmost record
    // collected. The fixed array limits the walk to 256 records. A null host leaves count at 0 and
    // the result is the base transform alone.
    SklNodeData* chain[256];
    int32_t count = 0;
    for (SklNodeData* r = host; r && count < 256; r = r->mpParentData)
        chain[count++] = r;
    Transform t = BaseOf(skeleton, count ? chain[count - 1] : nullptr);
    for (int32_t i = count - 1; i >= 0; --i) {
        const Transform l = local(chain[i], i);
        // The translation has to be added before mRot is updated, because a record's local
        // position is expressed in its parent's rotation.
        t.mTrans = t.mTrans + l.mTrans * t.mRot;
        t.mRot = t.mRot * l.mRot;
    }
    return t;
}

// A position of the record's translation space (its held pose's) as the
// node's local position.
Vector3 NodeLocalPosition(const SklNodeData* r, const Vector3& position) {
    // Scaling comes first, axis by axis, and the rotation second. With a scale of (2, 1, 1),
    // position (1, 0, 0) becomes (2, 0, 0) before mTransRot turns it.
    const Vector3 scaled(position.x * r->mTransScale.x, position.y * r->mTransScale.y,
                         position.z * r->mTransScale.z);
    return scaled * r->mTransRot;
}

}  // namespace

// ---- instance data ---------------------------------------------------------------------------

Agent* Procedural_LookAt_Dependency::GetDependentAgent() {
    // Both kinds of look-at read the target's node, the animated one and the
    // one that turns its host node.
    Procedural_LookAt_InstanceData* data = mpOwner;
    // No agent is reported while the controller is missing or inactive, so an idle look-at adds no
    // dependency. The target name is resolved anew on each call, which follows a change of the
    // active camera.
    if (!data || !data->mpController) return nullptr;
    if (!data->mpController->TestFlags(PlaybackController::eActive)) return nullptr;
    return Procedural_LookAt::ResolveTargetAgent(*data);
}

Procedural_LookAt_InstanceData::Procedural_LookAt_InstanceData() { mDependency.mpOwner = this; }

// The dependency is not copied but pointed at this object, because GetDependentAgent reads its
// controller and target through mpOwner. mbOwnsAnimatedValue is left out too, so the copy does not
// take over the duty of deleting the source's animated value.
Procedural_LookAt_InstanceData::Procedural_LookAt_InstanceData(const Procedural_LookAt_InstanceData& other)
    : mpChoreInst(other.mpChoreInst),
      mpChoreResource(other.mpChoreResource),
      mpAgent(other.mpAgent),
      mpSkeleton(other.mpSkeleton),
      mpAnimatedValue(other.mpAnimatedValue),
      mpController(other.mpController),
      mBoneChain(other.mBoneChain),
      mTargetAgentName(other.mTargetAgentName),
      mFadeRemaining(other.mFadeRemaining),
      mAgentTurnRateAt90(other.mAgentTurnRateAt90),
      mAgentTurnRateAt0(other.mAgentTurnRateAt0),
      mFadeDuration(other.mFadeDuration),
      mbEnabled(other.mbEnabled) {
    mDependency.mpOwner = this;
}

// Undoes what the playback binding set up. The skeleton's list and the agent's property callbacks
// both hold plain pointers into this object, so they must be dropped before its memory goes. The
// skeleton and agent are looked up through their handles, as either may be gone already.
Procedural_LookAt_InstanceData::~Procedural_LookAt_InstanceData() {
    if (SkeletonInstance* skeleton = mpSkeleton.Get()) skeleton->mDependencies.Remove(&mDependency);
    if (mbOwnsAnimatedValue) Procedural_AnimatedLookAt_Value::Delete(mpAnimatedValue.Get(), FunctionBase::kDelete_Free);
    if (Agent* agent = mpAgent.Get())
        if (PropertySet* props = agent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
}

// A repeated state is ignored, so running all callbacks again does not restart the fade. A real
// change begins a full fade of mFadeDuration, even when an earlier one is still running.
void Procedural_LookAt_InstanceData::SetEnabled(bool enabled) {
    if (enabled == mbEnabled) return;
    mbEnabled = enabled;
    mFadeRemaining = mFadeDuration;
}

// ---- the shared keys and value ------------------------------------------------------------------

void Procedural_LookAt_Keys::ForgetBoundKeys(const PropertySet* keys) {
    // Acts only on the set this link is bound to. The callbacks are removed while mpKeys is still
    // valid; clearing mpTrack afterwards means the last release no longer calls the track.
    if (!keys || keys != mpKeys) return;
    if (mpFollower) mpKeys->RemoveAllCallbacks(mpFollower);
    mpFollower = nullptr;
    mpKeys = nullptr;
    mpTrack = nullptr;
}

// The last holder lets the track go with the link.
void PtrModifyRefCount(Procedural_LookAt_Keys* keys, int delta) {
    keys->mRefCount += delta;
    if (keys->mRefCount > 0) return;
    // Done before the delete, so that the track is not left with a pointer to freed memory.
    if (keys->mpTrack) keys->mpTrack->ClearKeysBinder(keys);
    delete keys;
}

void PtrModifyRefCount(Procedural_LookAt_Value* value, int delta) {
    value->mHolders += delta;
    if (value->mHolders <= 0) delete value;
}

// ---- the resource ------------------------------------------------------------------------------

Procedural_LookAt::Procedural_LookAt() = default;

// The copy shares the keys link and the look-at value with the source, but the link's mpFollower
// and the value's mpOwner still name the source. The copy takes either role only once it is
// vacant, in Bind and in MetaOperation_AddToPlaybackController.
Procedural_LookAt::Procedural_LookAt(const Procedural_LookAt& other)
    : mHostNode(other.mHostNode),
      mTargetAgent(other.mTargetAgent),
      mTargetNode(other.mTargetNode),
      mTargetOffset(other.mTargetOffset),
      mbUsePrivateNode(other.mbUsePrivateNode),
      mhXAxisChore(other.mhXAxisChore),
      mhYAxisChore(other.mhYAxisChore),
      mbRotateHostNode(other.mbRotateHostNode),
      mLastLRAngle(other.mLastLRAngle),
      mLastUDAngle(other.mLastUDAngle),
      mLastLRWeight(other.mLastLRWeight),
      mLastUDWeight(other.mLastUDWeight),
      mLookAtComputeStage(other.mLookAtComputeStage),
      mpKeys(other.mpKeys),
      mHostSymbol(other.mHostSymbol),
      mPrivateNodeSymbol(other.mPrivateNodeSymbol),
      mConstraints(other.mConstraints),
      mMaxPerSecondAngleIncrement(other.mMaxPerSecondAngleIncrement),
      mForcedConstraint(other.mForcedConstraint),
      mpLookAtValue(other.mpLookAtValue) {}

Procedural_LookAt::~Procedural_LookAt() {
    Unbind();
    // Copies may share the value and keep it alive, so the back pointer is cleared, but only if it
    // names this object. A null owner makes ComputeValue return early and lets another look-at
    // take the value over at its next playback binding.
    if (Procedural_LookAt_Value* value = mpLookAtValue.get())
        if (value->mpOwner == this) value->mpOwner = nullptr;
    mpLookAtValue = nullptr;
}

MetaClassDescription* Procedural_LookAt::GetOwnDescription() const {
    return GetMetaClassDescription<Procedural_LookAt>();
}

// Keeps the two symbols and the value in step with the host name. Before a value exists only the
// names are set, which is why the playback binding calls this again after creating one.
void Procedural_LookAt::SetHostNode(const String& name) {
    mHostNode = name;
    mHostSymbol = Symbol(name);
    mPrivateNodeSymbol = mHostSymbol;
    mPrivateNodeSymbol.Concat(K::kPrivateNodeSuffix);
    Procedural_LookAt_Value* value = mpLookAtValue.get();
    if (!mbRotateHostNode || !value) return;
    // The value takes one of two forms. With the private node it is a single transform addressed
    // to that node by name; otherwise it is a skeleton pose in which only the host bone is
    // written. ComputeValue picks its result type by the same mbUsePrivateNode flag, so type and
    // flag must agree.
    if (mbUsePrivateNode) {
        value->mName = mPrivateNodeSymbol;
        value->mBoneName = Symbol();
        value->SetType(3);
        value->mFlags &= ~kNotPrepared;
    } else {
        value->mName = Symbol("SkeletonPose");
        value->mBoneName = mHostSymbol;
        value->SetType(8);
        value->mFlags |= kNotPrepared;
        // The cached index belongs to the previous bone name; resetting the serial makes
        // GetBoneIndex search again for the new one.
        value->mCachedBoneIndex = -1;
        value->mCachedSkeletonSerial = 0;
    }
}

void Procedural_LookAt::Bind(PropertySet* properties) {
    // Binding the same set again must not register the callbacks twice, so they are added only
    // when nobody follows the keys. A null set ends with the look-at unbound.
    if (properties && properties == GetBoundProperties()) {
        // Keys shared with a look-at that went: this one follows them now.
        if (!mpKeys->mpFollower) {
            mpKeys->mpFollower = this;
            AddKeyCallbacks(*properties);
        }
        return;
    }
    Unbind();
    if (!properties) return;
    mpKeys = new Procedural_LookAt_Keys();
    mpKeys->mpKeys = properties;
    mpKeys->mpFollower = this;
    AddKeyCallbacks(*properties);
}

void Procedural_LookAt::Unbind() {
    // Only the follower has callbacks registered, so any other holder just drops its reference.
    // The reference goes last, since releasing it may delete the link that was just used.
    if (Procedural_LookAt_Keys* keys = mpKeys.get())
        if (keys->mpFollower == this) {
            if (keys->mpKeys) keys->mpKeys->RemoveAllCallbacks(this);
            keys->mpFollower = nullptr;
        }
    mpKeys = nullptr;
}

// Each callback is tied to one value type and has this object as receiver, so Unbind can remove
// them together. MetaOperation_AddToPlaybackController later runs them with CallAllCallbacks to
// bring the fields up to date.
void Procedural_LookAt::AddKeyCallbacks(PropertySet& p) {
    p.AddKeyCallback(K::kUsePrivateNode, new PrefsKeyCallback<bool>(this, &Call<bool, &Procedural_LookAt::OnUsePrivateNode>));
    p.AddKeyCallback(K::kTargetAgent, new PrefsKeyCallback<String>(this, &Call<String, &Procedural_LookAt::OnTargetAgent>));
    p.AddKeyCallback(K::kTargetAgentNode, new PrefsKeyCallback<String>(this, &Call<String, &Procedural_LookAt::OnTargetNode>));
    p.AddKeyCallback(K::kTargetAgentNodeOffset,
                     new PrefsKeyCallback<Vector3>(this, &Call<Vector3, &Procedural_LookAt::OnTargetOffset>));
    p.AddKeyCallback(K::kRotateHostNode, new PrefsKeyCallback<bool>(this, &Call<bool, &Procedural_LookAt::OnRotateHostNode>));
    p.AddKeyCallback(K::kXAxisChore,
                     new PrefsKeyCallback<AnimOrChore>(this, &Call<AnimOrChore, &Procedural_LookAt::OnXAxisChore>));
    p.AddKeyCallback(K::kYAxisChore,
                     new PrefsKeyCallback<AnimOrChore>(this, &Call<AnimOrChore, &Procedural_LookAt::OnYAxisChore>));
    p.AddKeyCallback(K::kHostAgentNode, new PrefsKeyCallback<String>(this, &Call<String, &Procedural_LookAt::OnHostNode>));
    p.AddKeyCallback(K::kConstraints, new PrefsKeyCallback<DCArray<Constraint>>(
                                          this, &Call<DCArray<Constraint>, &Procedural_LookAt::OnConstraints>));
    p.AddKeyCallback(K::kComputeStage, new PrefsKeyCallback<EnumLookAtComputeStage>(
                                           this, &Call<EnumLookAtComputeStage, &Procedural_LookAt::OnComputeStage>));
    p.AddKeyCallback(K::kMaxPerSecondAngleIncrement,
                     new PrefsKeyCallback<float>(this, &Call<float, &Procedural_LookAt::OnMaxPerSecond>));
}

Agent* Procedural_LookAt::ResolveTargetAgent(const Procedural_LookAt_InstanceData& data) {
    Agent* agent = data.mpAgent.Get();
    Scene* scene = agent ? agent->GetScene() : nullptr;
    String name = data.mTargetAgentName;
    // The chore's mapping comes before the test for "cam", so a name that maps to "cam" also
    // selects the scene's active camera. With no scene, "cam" is searched for like any other agent
    // name.
    if (data.mpChoreInst) name = data.mpChoreInst->MapAgentName(name, true);
    if (name == "cam" && scene) {
        Camera* camera = SceneCameras::GetActiveCamera(scene);
        return camera ? camera->GetAgent() : nullptr;
    }
    return Agent::FindAgentInScene(Symbol(name), scene, true);
}

// Places an added node between the host bone and its parent: parent, host becomes parent, private
// node, host. The look-at can then turn the private node while the host's own animation still
// applies beneath it.
void Procedural_LookAt::InsertPrivateNode(Procedural_LookAt_InstanceData& data) {
    Agent* agent = data.mpAgent.Get();
    SkeletonInstance* skeleton = data.mpSkeleton.Get();
    const Skeleton* resource = skeleton ? skeleton->GetSkeleton() : nullptr;
    if (!agent || !skeleton || !resource || mHostSymbol.IsEmpty()) return;
    const int32_t host = resource->FindEntryIndex(mHostSymbol);
    if (host < 0 || host >= skeleton->mNodes.GetSize()) return;
    SklAddedNode* added = skeleton->FindAddedNode(mPrivateNodeSymbol, true);
    if (!added) return;
    added->mData.mFlags &= ~SklNodeData::eBlendFromHeld;
    Node& privateNode = added->mData.mNode;
    // An attached private node means the insertion was done before, so repeated playback bindings
    // and lookups leave the hierarchy alone.
    if (privateNode.GetParent()) return;
    SklNodeData& hostRecord = skeleton->mNodes[host];
    // The parent is read before the host is moved, because afterwards the host's parent is the
    // private node itself.
    Ptr<Node> parent(hostRecord.mNode.GetParent());
    privateNode.AttachTo(parent.get(), false);
    hostRecord.mNode.AttachTo(&privateNode, false);
    // The new node joins the same resource groups as its host, so group membership treats both
    // alike.
    added->mResourceGroupMembership = resource->mEntries[host].mResourceGroupMembership;
    skeleton->SortAddedNodes();
}

SklNodeData* Procedural_LookAt::FindHostNodeData(Procedural_LookAt_InstanceData& data) {
    SkeletonInstance* skeleton = SkeletonInstance::FindForAgent(data.mpAgent.Get());
    if (!skeleton) return nullptr;
    if (mbRotateHostNode && mbUsePrivateNode) {
        SklAddedNode* added = skeleton->FindAddedNode(mPrivateNodeSymbol, true);
        if (!added) return nullptr;
        // A private node without a child has not been placed above the host yet, so the insertion
        // is tried here as well. InsertPrivateNode reads data.mpSkeleton, which is why that is
        // filled in first. The record is returned even if the insertion could not be done.
        if (!added->mData.mNode.GetFirstChild()) {
            if (!data.mpSkeleton.Get()) data.mpSkeleton = skeleton;
            InsertPrivateNode(data);
        }
        return &added->mData;
    }
    return skeleton->FindNodeData(mHostSymbol);
}

// An inactive scene yields 0, which stops both the fade and the limited turning. Otherwise the
// time is scaled: 0.04 s at a time scale of 0.5 counts as 0.02 s. An agent without a scene uses
// the plain delta.
float Procedural_LookAt::FrameTime(Agent* agent) {
    const float delta = gFrameDeltaForTests >= 0.0f ? gFrameDeltaForTests : GameEngine::GetFrameTime();
    Scene* scene = agent ? agent->GetScene() : nullptr;
    if (!scene) return delta;
    return scene->mbActive ? delta * scene->mTimeScale : 0.0f;
}

void Procedural_LookAt::SetFrameDeltaForTests(float seconds) { gFrameDeltaForTests = seconds; }

// Returns false when the look-at should contribute nothing: disabled with its fade finished, no
// agent, or a hidden scene. With fade off, the factor stays 1 and no fade time is used up.
bool Procedural_LookAt::Fade(Procedural_LookAt_InstanceData& data, float* factor, bool fade) {
    *factor = 1.0f;
    Agent* agent = data.mpAgent.Get();
    const bool active = data.mbEnabled || data.mFadeRemaining > 0.0f;
    if (!active || !agent || (agent->GetScene() && agent->GetScene()->IsHidden())) return false;
    const float r = data.mFadeRemaining;
    if (fade && r > 0.0f) {
        const float duration = data.mFadeDuration;
        // With a duration of 0.5 and 0.2 remaining, fading in gives (0.5 - 0.2) / 0.5 = 0.6 and
        // fading out gives 0.2 / 0.5 = 0.4.
        float f = duration > 0.0f ? (data.mbEnabled ? (duration - r) / duration : r / duration) : 0.0f;
        // Written as a negated comparison so that a NaN becomes 0 too.
        if (!(f >= 0.0f)) f = 0.0f;
        if (f > 1.0f) f = 1.0f;
        *factor = f;
        // Each call with fade on consumes a frame's time, so a second call for the same data
        // within one frame would make the fade run faster.
        data.mFadeRemaining = r - FrameTime(agent);
    }
    return true;
}

// Builds the host's world transform from the records' pose fields alone, leaving the current
// animation of the bones out. A host missing from the skeleton still counts as success, with a
// default transform.
bool Procedural_LookAt::ComputeHostFromRestPose(Procedural_LookAt_InstanceData& data, Transform& out) {
    SkeletonInstance* skeleton = SkeletonInstance::FindForAgent(data.mpAgent.Get());
    if (!skeleton) return false;
    SklNodeData* record = skeleton->FindNodeData(mHostSymbol);
    if (!record) {
        out = Transform();
        return true;
    }
    out = ComposeChain(skeleton, record, [](SklNodeData* r, int32_t) {
        return Transform(r->mPoseRot, NodeLocalPosition(r, r->mPoseTrans));
    });
    return true;
}

bool Procedural_LookAt::ComputeHostFromStoredPose(Procedural_LookAt_InstanceData& data, Transform& out) {
    Agent* agent = data.mpAgent.Get();
    SkeletonInstance* skeleton = SkeletonInstance::FindForAgent(agent);
    WalkAnimator* animator = WalkAnimator::FindForAgent(agent);
    if (!animator || !skeleton) return false;
    const SkeletonPoseResult* pose = animator->GetLookAtPose();
    SklNodeData* record = skeleton->FindNodeData(mHostSymbol);
    // Without a stored pose or a host record, the rest pose stands in. A missing animator or
    // skeleton is a failure instead, and the caller then falls back to the live node transform.
    if (!pose || !pose->mpTransforms || !record) return ComputeHostFromRestPose(data, out);
    const DCArray<int32_t>& chain = data.mBoneChain;
    out = ComposeChain(skeleton, record, [&](SklNodeData* r, int32_t k) {
        Transform stored;
        // k is the depth from the host, and mBoneChain was filled in the same host-first order, so
        // chain[k] is this record's bone index in the stored pose. A depth outside the chain or
        // the pose uses a default transform.
        if (k < chain.GetSize() && chain[k] >= 0 && chain[k] < pose->mBoneCount)
            stored = SkeletonPoseResult::GetBone(pose->mpTransforms, chain[k]);
        const Quaternion& rr = r->mPoseRot;
        // The stored transform is relative to the rest pose: its translation is turned by the rest
        // rotation and added to the rest position, and the two rotations are multiplied.
        return Transform(rr * stored.mRot, NodeLocalPosition(r, r->mPoseTrans + stored.mTrans * rr));
    });
    return true;
}

bool Procedural_LookAt::GetTargetInHostSpace(SklNodeData* host, Procedural_LookAt_InstanceData& data,
                                             const Vector3& point, Vector3* out) {
    if (!host) return false;
    Transform frame;
    // The stage decides which host frame the target is measured in: rest pose, stored pose or the
    // live node. On false, out is left unwritten, so the caller has to compute the point another
    // way.
    switch (mLookAtComputeStage.mVal) {
    case eIdleLookAt:
        if (!ComputeHostFromRestPose(data, frame)) return false;
        break;
    case eDialogChoreLookAt:
        if (!ComputeHostFromStoredPose(data, frame)) return false;
        break;
    case eFinalLookAt:
        frame = host->mNode.GetGlobalTransform();
        break;
    default:
        return false;
    }
    *out = IntoSpace(frame, point);
    return true;
}

// Runs in four steps: find the target point, express it in the host's frame as two angles in
// degrees, fit those to the constraints, then on the alternate path limit the turn rate. A missing
// agent, host or target node returns with mbOk false and leaves the remembered angles as they
// were.
Procedural_LookAt::Angles Procedural_LookAt::ComputeLookAtAngles(Procedural_LookAt_InstanceData& data) {
    Angles out;
    Agent* agent = data.mpAgent.Get();
    if (!agent) return out;
    const bool mode = ActingPreferences::gLookAtAlternatePath;
    SklNodeData* host = FindHostNodeData(data);
    Node* hostNode = host ? &host->mNode : agent->GetNode();
    Agent* target = ResolveTargetAgent(data);
    Node* targetNode = target ? target->GetNode() : nullptr;
    if (!hostNode || !targetNode) return out;
    // The offset is given in the target node's own axes, so it is turned by that node's world
    // rotation and moves with it.
    Vector3 point = targetNode->GetGlobalPosition() + mTargetOffset * targetNode->GetGlobalRotation();
    if (!mTargetNode.empty())
        if (SkeletonInstance* other = SkeletonInstance::FindForAgent(target)) {
            const Symbol name(mTargetNode);
            Node* node = nullptr;
            // Added nodes take precedence over skeleton bones of the same name; if neither exists,
            // the target agent's own node is used.
            if (SklAddedNode* added = other->FindAddedNode(name, false)) node = &added->mData.mNode;
            if (!node)
                if (SklNodeData* record = other->FindNodeData(name)) node = &record->mNode;
            if (!node) node = targetNode;
            point = node->GetGlobalPosition() + mTargetOffset * node->GetGlobalRotation();
        }

    Vector3 t;
    if (mbRotateHostNode) {
        // When the look-at turns the host itself, its previous turn must not enter the
        // measurement. The other branches leave the host unturned and can use its frame directly.
        t = IntoSpace(MeasureWithoutOwnRotation(hostNode), point);
    } else if (mode) {
        if (!GetTargetInHostSpace(host, data, point, &t)) t = IntoSpace(hostNode->GetGlobalTransform(), point);
    } else {
        t = IntoSpace(hostNode->GetGlobalTransform(), point);
    }

    const float xz = t.x * t.x + t.z * t.z;
    float c = t.z / (xz < 1e-20f ? 1.0f : std::sqrt(xz));
    c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
    // Carries both the sign and the conversion to degrees: t = (1, 0, 1) gives 45, t = (-1, 0, 1)
    // gives -45, and an x of 0 gives 0.
    const float s = t.x > 0.0f ? kRadToDeg : (t.x < 0.0f ? -kRadToDeg : 0.0f);
    float lr = std::acos(c) * s;
    float length = t.Length();
    if (length < std::sqrt(1e-20f)) length = 1.0f;
    float sine = t.y / length;
    if (mode) sine = sine < -1.0f ? -1.0f : (sine > 1.0f ? 1.0f : sine);
    float ud = std::asin(sine) * kRadToDegAsin;
    if (mode) {
        if (std::isnan(lr)) lr = 0.0f;
        if (std::isnan(ud)) ud = 0.0f;
        for (int32_t guard = 0; lr > 180.0f && guard < 64; ++guard)
            lr -= 360.0f;
        for (int32_t guard = 0; lr < -180.0f && guard < 64; ++guard)
            lr += 360.0f;
    }

    // Searches the constraints for the allowed angle nearest to the wanted one, separately for
    // each axis. Distance 0 means inside a range and ends that axis's search. With a range of -45
    // to 45, an lr of 60 is 15 away and becomes 45. A range whose ends are equal is skipped.
    float dL = 99999.0f, dU = 99999.0f, a = 0.0f, b = 0.0f;
    // Shared by both axes: the last constraint to improve either of them supplies the offsets and
    // limits for both. If none does, both angles are 0 and the limits stay at 90 degrees either
    // way.
    int32_t chosen = -1;
    for (int32_t i = 0; i < mConstraints.GetSize(); ++i) {
        const Constraint& k = mConstraints[i];
        if (dL > 0.0f && k.mMinLeftRight != k.mMaxLeftRight) {
            if (lr >= k.mMinLeftRight && lr <= k.mMaxLeftRight) {
                a = lr, dL = 0.0f, chosen = i;
            } else {
                const float d = lr < k.mMinLeftRight ? k.mMinLeftRight - lr : lr - k.mMaxLeftRight;
                if (d < dL) a = lr < k.mMinLeftRight ? k.mMinLeftRight : k.mMaxLeftRight, dL = d, chosen = i;
            }
        }
        if (dU > 0.0f && k.mMinUp != k.mMaxUp) {
            if (ud >= k.mMinUp && ud <= k.mMaxUp) {
                b = ud, dU = 0.0f, chosen = i;
            } else {
                const float d = ud < k.mMinUp ? k.mMinUp - ud : ud - k.mMaxUp;
                if (d < dU) b = ud < k.mMinUp ? k.mMinUp : k.mMaxUp, dU = d, chosen = i;
            }
        }
    }
    float minLR = -90.0f, maxLR = 90.0f, minUD = -90.0f, maxUD = 90.0f;
    if (chosen >= 0) {
        const Constraint& k = mConstraints[chosen];
        minLR = k.mMinLeftRight, maxLR = k.mMaxLeftRight, minUD = k.mMinUp, maxUD = k.mMaxUp;
        // The offsets are added after the fitting, so an angle can end up outside its range and
        // its weight beyond 1. Only the alternate path clamps the weights.
        a += k.mLeftRightFixedOffsset;
        b += k.mUpDownFixedOffsset;
    }

    if (mode) {
        // The rate is in degrees per second, and 0 switches the limit off, so the angles jump
        // straight to their new values.
        float k = ActingPreferences::GetLookAtRateFromLookAt() ? mMaxPerSecondAngleIncrement : data.mAgentTurnRateAt90;
        if (k != 0.0f) {
            if (data.mAgentTurnRateAt0 > 0.0f)
                k = (data.mAgentTurnRateAt90 - data.mAgentTurnRateAt0) * std::fabs(mLastLRAngle - a) * 0.011111111f +
                    data.mAgentTurnRateAt0;
            const float allowed = k * FrameTime(agent) * kDegToRad;
            Quaternion last, next;
            last.SetEulerAngles(mLastUDAngle * kDegToRad, mLastLRAngle * kDegToRad, 0.0f);
            next.SetEulerAngles(b * kDegToRad, a * kDegToRad, 0.0f);
            // The rotation between the old and new directions gives one angle for both axes
            // together. Its w is clamped because rounding can push it just past 1, where acos has
            // no result.
            const Quaternion delta = next * last.Conjugate();
            float w = delta.w;
            w = w > 1.0f ? 1.0f : (w < -1.0f ? -1.0f : w);
            const float turned = 2.0f * std::acos(w);
            if (!std::isnan(turned) && allowed < std::fabs(turned)) {
                // Both axes are scaled by the same share, so the look moves evenly towards the
                // goal. With 5 degrees allowed out of a turn of 20, part is 0.25, and a moves from
                // 0 to 5. A frame time of 0 holds the old angles.
                const float part = allowed / std::fabs(turned);
                a = mLastLRAngle + (a - mLastLRAngle) * part;
                b = mLastUDAngle + (b - mLastUDAngle) * part;
            }
        }
    }

    // Maps an angle to its share of the limit on its own side. With limits of -60 and 90, 45 gives
    // 0.5, and -30 gives -1 - 30 / -60 = -0.5. A limit of 0 would divide by zero, so it gives 1 on
    // the positive side and 0 on the negative.
    const auto weight = [](float v, float lo, float hi) {
        if (v >= 0.0f) return hi == 0.0f ? 1.0f : v / hi;
        return lo == 0.0f ? 0.0f : -1.0f - (v - lo) / lo;
    };
    float wL = weight(a, minLR, maxLR), wU = weight(b, minUD, maxUD);
    if (mode) {
        wL = wL < -1.0f ? -1.0f : (wL > 1.0f ? 1.0f : wL);
        wU = wU < -1.0f ? -1.0f : (wU > 1.0f ? 1.0f : wU);
    }
    // These are the starting point of the next call's rate limit, so each call moves the look on
    // by one step. They live in the look-at, not in the instance data.
    mLastLRAngle = a, mLastUDAngle = b, mLastLRWeight = wL, mLastUDWeight = wU;
    out.mbOk = true;
    out.mLeftRight = a, out.mUpDown = b, out.mLeftRightWeight = wL, out.mUpDownWeight = wU;
    return out;
}

// ---- the module file and the playback binding ------------------------------------------------

void Procedural_LookAt::FillDefaultProperties(PropertySet& d) {
    d.SetKeyValue(K::kTargetAgent, String());
    d.SetKeyValue(K::kTargetAgentNode, String("LookHere"));
    d.SetKeyValue(K::kTargetAgentNodeOffset, Vector3(0.0f, 0.0f, 0.0f));
    d.SetKeyValue(K::kUsePrivateNode, true);
    d.SetKeyValue(K::kRotateHostNode, true);
    d.SetKeyValue(K::kMaxPerSecondAngleIncrement, 300.0f);
    d.SetKeyValue(K::kXAxisChore, AnimOrChore());
    d.SetKeyValue(K::kYAxisChore, AnimOrChore());
    d.SetKeyValue(K::kComputeStage, EnumLookAtComputeStage(eDialogChoreLookAt));
    // The list starts with a single default constraint, so the fitting loop has an entry to work
    // on.
    DCArray<Constraint> constraints;
    constraints.PushBack(Constraint());
    d.SetKeyValue(K::kConstraints, constraints);
    String host;
    // The host name comes from the preferences, parent sets included; without a preferences object
    // it stays empty, and InsertPrivateNode then does nothing.
    if (PropertySet* prefs = GameEngine::GetPreferencesObject())
        prefs->GetKeyValue<String>(Symbol(K::kDefaultHostNodePreference), host, PropertySet::eSearch_Parents);
    d.SetKeyValue(K::kHostAgentNode, host);
}

void Procedural_LookAt::CreateDefaultPropFile(ResourceConcreteLocation* location) {
    if (!location) return;
    PropertySet d;
    FillDefaultProperties(d);
    PropertySet::CreateOrMergePropFile(location, String(K::kModuleFile), d);
}

int32_t Procedural_LookAt::MetaOperation_GetLength(void*, MetaClassDescription*, MetaMemberDescription*,
                                                   void* userData) {
    // A look-at reports a fixed length of 1. A null result pointer is skipped and still counts as
    // success.
    if (userData) *static_cast<float*>(userData) = 1.0f;
    return eMetaOp_Succeed;
}

// Connects a look-at to one playing controller. Order matters: keys are bound first, then the
// instance data is filled, then the callbacks load the current settings, and only after that are
// the values created and handed to the agent instance, since those steps read the settings.
int32_t Procedural_LookAt::MetaOperation_AddToPlaybackController(void* object, MetaClassDescription*,
                                                                 MetaMemberDescription*, void* userData) {
    auto* self = static_cast<Procedural_LookAt*>(object);
    const auto* context = static_cast<const ChoreResourceContext*>(userData);
    if (!self || !context || !context->mpAgentInst || !context->mpResource || !context->mpController)
        return eMetaOp_Invalid;
    ChoreAgentInst* target = context->mpAgentInst;
    ChoreResource* resource = context->mpResource;
    const Ptr<PlaybackController> controller(context->mpController);

    self->Bind(&resource->mResourceProperties);
    // The track tells the look-at's keys link before its keys go.
    if (Procedural_LookAt_Keys* keys = self->mpKeys.get()) {
        // The link is made in both directions: the keys can release the track when they go, and
        // the track can have the keys forget a property set.
        keys->mpTrack = resource;
        resource->SetKeysBinder(keys);
    }

    // The instance data is stored in the controller under an empty symbol and created if absent.
    // ComputeValue fetches it by the same symbol without creating it.
    auto* data = controller->GetObjData<Procedural_LookAt_InstanceData>(Symbol(), true);
    if (!data) return eMetaOp_Fail;
    Agent* agent = target->GetAgent();
    // Done only while no agent is set, so that running the operation again does not put the same
    // dependency into the skeleton's list twice.
    if (!data->mpAgent.Get() && agent) {
        data->mpAgent = agent;
        if (SkeletonInstance* skeleton = SkeletonInstance::FindForAgent(agent)) {
            data->mpSkeleton = skeleton;
            skeleton->mDependencies.AddHead(&data->mDependency);
        }
    }
    data->mpChoreInst = target->mpChoreInst;
    data->mpChoreResource = resource;
    data->mpController = controller.get();

    if (agent)
        if (PropertySet* props = agent->mhAgentProps.GetObject()) {
            // Callbacks from an earlier run are dropped first, or each agent key would reach the
            // data more than once.
            props->RemoveAllCallbacks(data);
            BindAgentKey<bool>(props, data, K::kAgentEnabled, &OnAgentEnabled);
            BindAgentKey<float>(props, data, K::kAgentTurnRateAt90,
                                &StoreAgentFloat<&Procedural_LookAt_InstanceData::SetTurnRateAt90>);
            BindAgentKey<float>(props, data, K::kAgentTurnRateAt0,
                                &StoreAgentFloat<&Procedural_LookAt_InstanceData::SetTurnRateAt0>);
            BindAgentKey<float>(props, data, K::kAgentFadeDuration,
                                &StoreAgentFloat<&Procedural_LookAt_InstanceData::SetFadeDuration>);
            props->CallAllCallbacks(data);
        }
    // Must come before the target name, flags and axis chores are read below, because these
    // callbacks store the track's values in self.
    resource->mResourceProperties.CallAllCallbacks(self);

    String name = self->mTargetAgent;
    // Lets one resource serve several agents: for an agent named Guard, "defaultHat" becomes
    // "GuardHat". The test ignores case, but only the two spellings below are replaced.
    if (agent && name.ContainsNoCase("default")) {
        name.ReplaceAll(String("default"), agent->GetName());
        name.ReplaceAll(String("Default"), agent->GetName());
    }
    data->mTargetAgentName = name;

    if (self->mbRotateHostNode) {
        if (self->mbUsePrivateNode) self->InsertPrivateNode(*data);
        Procedural_LookAt_Value* value = self->mpLookAtValue.get();
        if (!value) {
            value = new Procedural_LookAt_Value(self);
            self->mpLookAtValue = value;
            // The earlier call found no value to set up, so it is repeated to give the new one its
            // name and type. The flags are adjusted afterwards.
            self->SetHostNode(self->mHostNode);
            value->mFlags = (value->mFlags & ~kPrivateValueFlagsOff) | kValueFlagsOn;
        } else if (!value->mpOwner) {
            // A shared value whose look-at went: this one drives it now.
            value->mpOwner = self;
            self->SetHostNode(self->mHostNode);
        }
        AnimationValueInterfaceBase* handed = value;
        target->AddAnimatedValue(*context, &handed);
    }

    // The animated value exists only when at least one axis has a chore. It is created once per
    // instance data and marked as owned, so that the instance data's destructor deletes it.
    if (self->mhXAxisChore.HasObject() || self->mhYAxisChore.HasObject()) {
        Procedural_AnimatedLookAt_Value* animated = data->mpAnimatedValue.Get();
        if (!animated) {
            animated = new Procedural_AnimatedLookAt_Value(self, data);
            if (!animated) return eMetaOp_Fail;
            data->mpAnimatedValue = animated;
            data->mbOwnsAnimatedValue = true;
        }
        AnimationValueInterfaceBase* handed = animated;
        target->AddAnimatedValue(*context, &handed);
    }

    data->mBoneChain.Clear();
    if (SkeletonInstance* skeleton = data->mpSkeleton.Get()) {
        const Skeleton* bones = skeleton->GetSkeleton();
        SklNodeData* record = skeleton->FindNodeData(self->mHostSymbol);
        int32_t index = bones ? bones->FindEntryIndex(self->mHostSymbol) : -1;
        // Climbs the live records and the skeleton's entries side by side, so that position k in
        // the chain matches the record k steps above the host. ComputeHostFromStoredPose depends
        // on this order. The walk ends at the root or after 1024 steps.
        for (int32_t guard = 0; record && index != -1 && guard < 1024; ++guard) {
            data->mBoneChain.PushBack(index);
            record = record->mpParentData;
            index = bones->GetParentIndex(index);
        }
    }
    return eMetaOp_Succeed;
}

// ---- the look-at value -----------------------------------------------------------------------

MetaClassDescription* Procedural_LookAt_Value::GetValueClass() const {
    // Must match the type chosen in SetHostNode: 3 is the private node's single transform,
    // anything else a skeleton pose.
    return GetType() == 3 ? GetMetaClassDescription<Transform>() : GetMetaClassDescription<SkeletonPose>();
}

MetaClassDescription* Procedural_LookAt_Value::GetOwnDescription() const {
    return GetMetaClassDescription<Procedural_LookAt_Value>();
}

int32_t Procedural_LookAt_Value::GetBoneIndex(const Skeleton* skeleton) {
    if (!skeleton) return -1;
    // The index is searched again only when the skeleton's serial changes. A bone that was not
    // found is remembered as -1 as well, so a miss is not searched for on every evaluation.
    if (skeleton->mSerial != mCachedSkeletonSerial) {
        mCachedBoneIndex = skeleton->FindEntryIndex(mBoneName);
        mCachedSkeletonSerial = skeleton->mSerial;
    }
    return mCachedBoneIndex;
}

// Writes a result without influence while the look-at is off. It reads mpOwner unchecked, so the
// caller must have tested it. The animator's stored pose is cleared too, or a later stage would go
// on measuring from it.
void Procedural_LookAt_Value::Inactive(void* result, Procedural_LookAt_InstanceData* data, const float* contribution) {
    if (WalkAnimator* animator = WalkAnimator::FindForAgent(data->mpAgent.Get())) animator->ClearLookAtPose();
    if (mpOwner->mbUsePrivateNode) {
        auto* r = static_cast<AnimatedValueResult<Transform>*>(result);
        r->mContribution = 0.0f;
        r->mRotationContribution = 0.0f;
        return;
    }
    auto* pose = static_cast<SkeletonPoseResult*>(result);
    const int32_t bone = GetBoneIndex(pose->mpSkeleton);
    // The bone range is tested before BoneMaskAt, so the mask is not read for a bone outside the
    // pose. A masked-out bone is left untouched.
    if (bone >= 0 && bone < pose->mBoneCount && pose->mpTransforms && pose->mpContributions &&
        BoneMaskAt(contribution, bone) > 1e-5f) {
        TransformSoA4::Set(pose->mpTransforms, bone, Transform());
        pose->mpContributions[bone] = 0.0f;
    }
    pose->mCoverage = SkeletonPoseResult::eCoverage_None;
}

// Turns the angles into either a transform or a single bone of a pose, weighted by the fade.
// Without a result, controller, owner or instance data it returns and leaves the result unwritten.
void Procedural_LookAt_Value::ComputeValue(void* result, PlaybackController* controller, float,
                                           const float* contribution) {
    if (!result || !controller || !mpOwner) return;
    auto* data = controller->GetObjData<Procedural_LookAt_InstanceData>(Symbol(), false);
    if (!data) return;
    Procedural_LookAt& owner = *mpOwner;
    float f = 1.0f;
    if (!Procedural_LookAt::Fade(*data, &f)) return Inactive(result, data, contribution);
    const Procedural_LookAt::Angles angles = owner.ComputeLookAtAngles(*data);
    Transform out(Quaternion::Identity, Vector3(0.0f, 0.0f, 0.0f));
    // If no angles could be found, the identity rotation is still written at the normal weight.
    if (angles.mbOk) {
        // The up-down angle is negated, so a target above the host gives a negative first Euler
        // angle.
        out.mRot.SetEuler(-angles.mUpDown * kDegToRad, angles.mLeftRight * kDegToRad, 0.0f);
        SklNodeData* host = owner.FindHostNodeData(*data);
        Agent* agent = data->mpAgent.Get();
        if (host)
            out.mTrans = host->mPoseTrans;
        else if (agent && agent->GetNode())
            out.mTrans = agent->GetNode()->mLocalXform.mTrans;
    }
    const float first = contribution ? contribution[0] : 1.0f;
    if (owner.mbUsePrivateNode) {
        auto* r = static_cast<AnimatedValueResult<Transform>*>(result);
        r->mValue = out;
        // Only the rotation is meant to count, so the translation gets no weight. With f = 0.5 and
        // a contribution of 0.8, the rotation gets 0.4.
        r->mContribution = 0.0f;
        r->mRotationContribution = f * first;
        return;
    }
    auto* pose = static_cast<SkeletonPoseResult*>(result);
    const int32_t bone = GetBoneIndex(pose->mpSkeleton);
    const bool valid = bone >= 0 && bone < pose->mBoneCount && pose->mpTransforms && pose->mpContributions;
    // In a pose the weight comes from the host bone's own mask entry, not from the first
    // contribution. An invalid bone counts as 0 and writes nothing.
    const float incoming = valid ? BoneMaskAt(contribution, bone) : 0.0f;
    float written = 0.0f;
    if (valid && incoming > 1e-5f) {
        TransformSoA4::Set(pose->mpTransforms, bone, out);
        written = f * incoming;
        pose->mpContributions[bone] = written;
    }
    // At most one bone was written, so coverage is partial at best, and none when the fade or mask
    // leaves practically no weight.
    pose->mCoverage = written >= 1e-6f ? SkeletonPoseResult::eCoverage_Partial : SkeletonPoseResult::eCoverage_None;
    // On the alternate path the idle stage leaves its pose with the animator, where a look-at of
    // the dialog stage picks it up through ComputeHostFromStoredPose. This has to follow the
    // writes above, as the pose is passed on as filled in here.
    if (ActingPreferences::gLookAtAlternatePath && owner.mLookAtComputeStage.mVal == Procedural_LookAt::eIdleLookAt)
        if (WalkAnimator* animator = WalkAnimator::FindForAgent(data->mpAgent.Get())) {
            if (controller->TestFlags(PlaybackController::eAdditiveVisible))
                animator->StoreLookAtPose(*pose);
            else
                animator->ClearLookAtPose();
        }
}

// ---- start-up -----------------------------------------------------------------------------------

void Procedural_LookAt::Install() {
    // Only hands over the function that writes the default file; nothing is written at this point.
    DefaultModuleFiles::SetWriter("procedual_look_at", &Procedural_LookAt::CreateDefaultPropFile);
}
