// The head-turn value's evaluation and the walk animator's head-turn
// machinery: the controller "Head Turn", the value, and the animation that
// plays it on the agent.
#include "gameengine/animation/walk/walkanimatorheadturn.h"

#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/mixer/animationmixer.h"
#include "gameengine/core/log/log.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/animation/skeleton/skeletonpose.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/hosted/skeleton.h"
#include "gameengine/scene/world/agents/agent.h"

namespace {

// Mask weights at or below this count as zero, so the neck entry is left untouched. kMinOutput
// below is the separate threshold on the weighted result and only decides the reported coverage.
constexpr float kMinIncoming = 0.00001f;
constexpr float kMinOutput = 0.000001f;
constexpr int32_t kSkeletonTypeCode = 8;
constexpr uint32_t kOwnedByMixer = 0x4000;
constexpr uint32_t kAlwaysApplies = 0x200;
constexpr uint32_t kHeadTurnFlag = 0x80000;

}  // namespace

// Type 3 yields a plain transform, every other type a skeleton pose. CreateHeadTurn sets type 8
// before asking, and the answer picks the class of mixer it looks up or creates.
MetaClassDescription* BGM_HeadTurn_Value::GetValueClass() const {
    return GetType() == 3 ? GetMetaClassDescription<Transform>() : GetMetaClassDescription<SkeletonPose>();
}

MetaClassDescription* BGM_HeadTurn_Value::GetOwnDescription() const {
    return GetMetaClassDescription<BGM_HeadTurn_Value>();
}

// Looks the node up by name only when the skeleton's serial differs from the cached one. The name
// is not part of the key, so changing mNodeName alone keeps the old index. A null skeleton gives
// -1 and leaves the cache as it was.
int32_t BGM_HeadTurn_Value::GetNeckIndex(const Skeleton* skeleton) {
    if (!skeleton) return -1;
    if (skeleton->mSerial != mCachedSkeletonSerial) {
        mCachedNodeIndex = skeleton->FindEntryIndex(mNodeName);
        mCachedSkeletonSerial = skeleton->mSerial;
    }
    return mCachedNodeIndex;
}

void BGM_HeadTurn_Value::ComputeValue(void* result, PlaybackController*, float, const float* weights) {
    auto* pose = static_cast<SkeletonPoseResult*>(result);
    if (!pose) return;
    // Set before the early returns, so each of them reports that nothing was contributed.
    pose->mCoverage = SkeletonPoseResult::eCoverage_None;
    WalkAnimator* animator = mpWalkAnimator;
    if (!animator || !animator->mbHeadTurnEnabled) return;
    const int32_t neck = GetNeckIndex(pose->mpSkeleton);
    const bool valid = neck >= 0 && neck < pose->mBoneCount && pose->mpTransforms && pose->mpContributions;
    // The mask is read only once the neck index is known to be in range; otherwise the weight is 0
    // and no branch below writes to the pose.
    const float incoming = valid ? BoneMaskAt(weights, neck) : 0.0f;
    // Both conditions are needed: while freewalk loops, a zero weight still takes the full path,
    // and a turn still fading out after freewalk keeps being applied until its weight is exactly
    // 0.
    if (!animator->IsModeLooping(WalkAnimator::eMode_Freewalk) && animator->mfHeadTurnWeight == 0.0f) {
        // The turn is gone at once: the neck back to identity, unweighted.
        if (valid && incoming > kMinIncoming) {
            TransformSoA4::Set(pose->mpTransforms, neck, Transform());
            pose->mpContributions[neck] = 0.0f;
        }
        return;
    }
    Quaternion yaw;
    // The angle is held in degrees and negated here: 30 becomes a yaw of about -0.52 radians.
    yaw.SetEuler(0.0f, -animator->mfHeadTurnAngle * WalkAnimator::kDegreesToRadians, 0.0f);
    Vector3 translation(0.0f, 0.0f, 0.0f);
    // Set below replaces the whole transform, so the node's own local offset is carried along with
    // the yaw. Without an instance or node data the translation stays zero.
    if (mpSkeletonInstance)
        if (SklNodeData* node = mpSkeletonInstance->FindNodeData(mNodeName))
            translation = node->mNode.mLocalXform.mTrans;
    if (!valid || incoming <= kMinIncoming) return;
    // The animator's weight scales the bone mask: 0.5 with a mask of 0.8 contributes 0.4. Coverage
    // is partial at most, since only the neck is written.
    const float out = animator->mfHeadTurnWeight * incoming;
    TransformSoA4::Set(pose->mpTransforms, neck, Transform(yaw, translation));
    pose->mpContributions[neck] = out;
    if (out >= kMinOutput) pose->mCoverage = SkeletonPoseResult::eCoverage_Partial;
}

// Builds the controller first, then the value, then the mixer that joins them, and applies the
// animation last, once the mixer holds the value.
void WalkAnimator::CreateHeadTurn(PlaybackController* parent) {
    Agent* agent = mpAgent.get();
    mpHeadTurnController = new PlaybackController();
    PlaybackController* c = mpHeadTurnController.get();
    c->SetPriority(-549);
    c->SetLooping(true);
    c->SetContribution(1.0f);
    c->SetLength(1.0f);
    c->SetActiveIfChanged(true);
    if (parent) c->SetParent(Ptr<PlaybackController>(parent));
    c->SetName(Symbol("Head Turn"));
    c->GetStopCallbacks().Add(MakeMethodDelegate(this, &WalkAnimator::OnHeadTurnStopped));

    auto* value = new BGM_HeadTurn_Value();
    value->mFlags = (value->mFlags & ~kOwnedByMixer) | kHeadTurnFlag;
    value->mName = Symbol("SkeletonPose");
    value->SetType(kSkeletonTypeCode);
    value->mFlags |= kAlwaysApplies;
    value->mpWalkAnimator = this;
    // Zero makes the first GetNeckIndex call with a nonzero skeleton serial do the lookup.
    value->mCachedSkeletonSerial = 0;
    value->mpSkeletonInstance = SkeletonInstance::FindForAgent(agent);
    mpHeadTurnValue = value;

    // The value plays under the head-turn controller in the animation's
    // skeleton-pose mixer, made when the animation has none. Neither owns
    // it (no 0x4000): it goes after its animation (KillAllControllers).
    if (!mpHeadTurnAnimation) mpHeadTurnAnimation = new Animation();
    mpHeadTurnAnimation->mName = Symbol("Head Turn");
    MetaClassDescription* valueClass = value->GetValueClass();
    // The animation is kept if it already exists, so a mixer added by an earlier call is found
    // here and reused.
    AnimationValueInterfaceBase* found = mpHeadTurnAnimation->FindValue(value->mName, valueClass, value->GetType());
    AnimationMixerBase* mixer = found ? found->AsMixer() : nullptr;
    if (!mixer) {
        mixer = MetaClassDescription::CreateAnimMixer(valueClass);
        if (mixer) {
            mixer->mName = value->mName;
            mixer->mFlags = value->mFlags & ~kOwnedByMixer;
            mixer->SetType(value->GetType());
            AnimationValueInterfaceBase* added = mixer;
            // Success needs both a true result and the pointer cleared by the call; otherwise the
            // mixer is still held here and is deleted.
            if (!mpHeadTurnAnimation->AddValue(&added) || added) {
                delete mixer;
                mixer = nullptr;
            }
        }
    }
    if (!mixer) {
        EngineLog("walkanimator", "the head turn has no skeleton-pose mixer; the neck is not turned");
        return;
    }
    // A local copy is passed because the call takes the pointer's address; mpHeadTurnValue keeps
    // its own.
    AnimationValueInterfaceBase* handed = value;
    mixer->AddValue(c, &handed, HandleBase(), nullptr, 0);
    if (AnimationManager* manager = AnimationManager::GetForAgent(agent, true))
        manager->ApplyAnimation(c, mpHeadTurnAnimation, uint32_t(-1), HandleBase());
}

// Undoes the registration made in CreateHeadTurn: the controller goes to RemoveModePlayer, then
// this animator's stop callbacks are taken off it.
void WalkAnimator::OnHeadTurnStopped(PlaybackController* controller) {
    if (!controller) return;
    RemoveModePlayer(controller);
    controller->GetStopCallbacks().RemoveByTarget(this);
}
