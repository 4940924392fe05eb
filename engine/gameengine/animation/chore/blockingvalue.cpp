// BlockingValue: set-up, the stop callback, evaluation and the attachment
// key of a node.
#include "gameengine/animation/chore/blockingvalue.h"

#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/hosted/node.h"

namespace {

// Wraps an agent's transform track so that its result comes out placed by a chore's blocking
// track. Initialize ties the tracks, the agent and the controllers together; ComputeValue then
// evaluates the wrapped track into the caller's record and composes the placement onto it. The
// creating controller's stop callback undoes that set-up, after which evaluation leaves records
// alone. Only mbOwnsValue decides whether the wrapped track is released here; the other two tracks
// are borrowed throughout.
constexpr uint32_t kWrappedFlagsDropped = eAnimValue_OwnedByHolder | eAnimValue_NeedsRefresh |
                                          eAnimValue_RuntimeProperty | eAnimValue_TransientProperty;
// The blocking track decides where the value's property goes.
constexpr uint32_t kPropertyTargetFlags = eAnimValue_RuntimeProperty | eAnimValue_TransientProperty;
constexpr float kIdentityDistanceSquared = 1e-8f;

// The rotation must match exactly, with no tolerance; (0, 0, 0, -1), though the same rotation, is
// not taken as identity.
bool IsIdentity(const Transform& t) {
    const Quaternion& q = t.mRot;
    const Vector3& p = t.mTrans;
    return q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 1.0f &&
           p.x * p.x + p.y * p.y + p.z * p.z < kIdentityDistanceSquared;
}

// Whether a track yields records of the type: a record of another type
// would be written past the one prepared for it.
bool Yields(const AnimationValueInterfaceBase* value, MetaClassDescription* type) {
    // A null track passes, since each of the three may be left out.
    return !value || value->GetValueClass() == type;
}

}  // namespace

// mbOwnsValue keeps its default of false, so destroying the copy never releases the shared track.
// The parent link is not taken over either.
BlockingValue::BlockingValue(const BlockingValue& other) : MixerHierarchyNode() {
    mName = other.mName;
    mFlags = other.mFlags;
    mpValue = other.mpValue;
    mpBlockingValue = other.mpBlockingValue;
    mpAttachmentKey = other.mpAttachmentKey;
    mpChoreController = other.mpChoreController;
    mpAgent = other.mpAgent;
    // The copy lets go of its pointers when the creating controller stops,
    // as its source does.
    if (PlaybackController* controller = other.mpController.get()) {
        mpController = controller;
        controller->GetStopCallbacks().Add(MakeMethodDelegate(this, &BlockingValue::OnControllerStopped));
    }
}

BlockingValue::~BlockingValue() {
    ReleaseWrappedValue();
    DropController();
    mpBlockingValue = nullptr;
    mpAttachmentKey = nullptr;
    mpChoreController = nullptr;
    mpAgent.Reset();
    mpParentMixer = nullptr;
}

MetaClassDescription* BlockingValue::GetValueClass() const { return GetMetaClassDescription<Transform>(); }

MetaClassDescription* BlockingValue::GetOwnDescription() const {
    return GetMetaClassDescription<BlockingValue>();
}

// The pointer is emptied whether or not it was owned, so a second call does nothing.
void BlockingValue::ReleaseWrappedValue() {
    if (mbOwnsValue) AnimationMixerBase::ReleaseOwnedValue(&mpValue);
    mpValue = nullptr;
    mbOwnsValue = false;
}

// The delegate holds a plain pointer to this value, so it has to come off while the controller is
// still referenced; otherwise a later stop would call into a destroyed value.
void BlockingValue::DropController() {
    if (PlaybackController* controller = mpController.get())
        controller->GetStopCallbacks().RemoveMethod(this, &BlockingValue::OnControllerStopped);
    mpController = nullptr;
}

void BlockingValue::Initialize(const String& agentName, AnimationValueInterfaceBase* value,
                               AnimationValueInterfaceBase* blocking,
                               AnimationValueInterfaceBase* attachmentKey,
                               Ptr<PlaybackController>* controller) {
    MetaClassDescription* transform = GetMetaClassDescription<Transform>();
    if (!Yields(value, transform) || !Yields(blocking, transform) ||
        !Yields(attachmentKey, GetMetaClassDescription<uint64_t>())) {
        // The wrapped track stays with the caller; nothing is placed.
        EngineLog("animation", "blocking of %s: a track of the wrong type, the blocking is left out",
                  agentName.c_str());
        // One mismatch drops all three tracks, but the rest of the set-up still runs: the agent is
        // looked up, the stop callback registered and the caller's controller reference taken.
        value = blocking = attachmentKey = nullptr;
    }
    ReleaseWrappedValue();
    mpValue = value;
    mbOwnsValue = value != nullptr;
    mpBlockingValue = blocking;
    mpAttachmentKey = attachmentKey;
    mpAgent = Agent::FindAgent(Symbol(agentName));
    if (value)
        if (MixerHierarchyNode* node = value->AsMixerHierarchyNode()) node->mpParentMixer = this;
    PlaybackController* creator = controller ? controller->get() : nullptr;
    // Placement is timed by the creator's parent, while the stop callback sits on the creator
    // itself; the two references are kept apart for that reason.
    mpChoreController = creator ? creator->GetParent() : nullptr;
    // Comes before the new controller is stored, so that a delegate left on an earlier one is
    // removed from the right list.
    DropController();
    if (creator) {
        mpController = creator;
        creator->GetStopCallbacks().Add(MakeMethodDelegate(this, &BlockingValue::OnControllerStopped));
    }
    if (value) mName = value->mName;
    const uint32_t wrapped = value ? value->mFlags : 0u;
    const uint32_t placed = blocking ? blocking->mFlags : 0u;
    // Property target bits come from the blocking track alone. With a wrapped track marked
    // additive and runtime property, and a blocking track marked transient property, the outcome
    // is additive and transient property, plus whatever other flags this value already had.
    mFlags = (wrapped & ~kWrappedFlagsDropped) | (mFlags & ~kPropertyTargetFlags) |
             (placed & kPropertyTargetFlags);
    // Done last: `creator` is a plain pointer borrowed from this reference, and by now
    // mpController holds its own.
    if (controller) *controller = nullptr;
}

// Clearing the ownership flag along with the pointer keeps the destructor from releasing a track
// the caller now holds. The child's parent link is cut too, as it would otherwise point at a value
// about to go away.
AnimationValueInterfaceBase* BlockingValue::Unwrap() {
    AnimationValueInterfaceBase* value = mpValue;
    if (value)
        if (MixerHierarchyNode* node = value->AsMixerHierarchyNode()) node->mpParentMixer = nullptr;
    mpValue = nullptr;
    mbOwnsValue = false;
    return value;
}

void BlockingValue::OnControllerStopped(PlaybackController*) {
    ReleaseWrappedValue();
    mpBlockingValue = nullptr;
    mpChoreController = nullptr;
    mpAgent.Reset();
    // The delegate goes with the reference: nothing of this value is left
    // on the controller.
    DropController();
}

void BlockingValue::Update() {
    mFlags &= ~eAnimValue_NeedsRefresh;
    if (!mpValue) return;
    // The wrapped track refreshes before its additive flag is read, so the flag copied below is
    // the current one.
    if (mpValue->mFlags & eAnimValue_NeedsRefresh) mpValue->Update();
    if (mpValue->mFlags & eAnimValue_Additive)
        mFlags |= eAnimValue_Additive;
    else
        mFlags &= ~eAnimValue_Additive;
}

void BlockingValue::ComputeValue(void* result, PlaybackController* controller, float time,
                                 const float* contribution) {
    auto* out = static_cast<AnimatedValueResult<Transform>*>(result);
    if (mpValue) mpValue->ComputeValue(result, controller, time, contribution);
    AnimationValueInterfaceBase* blocking = mpBlockingValue;
    // From here on, each early return leaves the wrapped track's result unplaced.
    if (!blocking || (blocking->mFlags & eAnimValue_Disabled) || blocking->IsEmpty()) return;
    // The placement follows the chore's own time; without a chore
    // controller there is none.
    PlaybackController* chore = mpChoreController.get();
    if (!chore) return;
    // The blocking is keyed over the chore's time, so the `time` passed in, which served the
    // wrapped track, is not used for it.
    const float choreTime = chore->GetTime();
    AnimatedValueResult<Transform> placement;
    placement.mValue = Transform(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3());
    blocking->ComputeValue(&placement, chore, choreTime, GetFullWeightTable());

    // When the agent is gone the attachment test is skipped and the placement still applies.
    if (Agent* agent = mpAgent.Get()) {
        uint64_t key = 0;
        if (Node* node = agent->GetNode())
            if (Node* parent = node->GetParent()) key = AttachmentKeyOf(parent);
        if (mpAttachmentKey) {
            AnimatedValueResult<uint64_t> attached;
            mpAttachmentKey->ComputeValue(&attached, nullptr, choreTime, GetFullWeightTable());
            // A key of 0 matches an agent with no parent node, or one under a chain of identity
            // transforms; any other difference means the agent hangs elsewhere and is not placed.
            if (attached.mValue != key) return;
        }
    }
    out->mValue = MultiplyTransforms(placement.mAdditiveValue, out->mValue);
}

// The walk up only decides between 0 and a real key. As soon as one node in the chain is not
// identity, the key is built from `parent`, not from the node that ended the walk.
uint64_t BlockingValue::AttachmentKeyOf(Node* parent) {
    if (!parent) return 0;
    const Ptr<Node> held(parent);
    for (Ptr<Node> node(parent); node; node = node->GetParent()) {
        if (IsIdentity(node->mLocalXform)) continue;
        Symbol key = parent->mName;
        if (Agent* owner = parent->GetAgent()) key.Concat(owner->GetName().c_str());
        return key.GetCRC();
    }
    return 0;
}
