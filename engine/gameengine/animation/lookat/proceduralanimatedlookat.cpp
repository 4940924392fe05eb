// Procedural_AnimatedLookAt_Value: the look-at's axis animations played at
// the times its angles' weights select.
#include <vector>

#include "gameengine/animation/lookat/lookatpreferences.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/skeleton/posemixer.h"
#include "gameengine/animation/lookat/procedurallookat.h"
#include "gameengine/animation/skeleton/skeletonpose.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/scene/world/agents/agent.h"

namespace {

// Produces a skeleton pose for a look-at from up to two axis animations or chores, index 0 for
// left-right and 1 for up-down, each set to a time picked by an angle weight instead of running on
// a clock. The main constructor makes a controller for each axis and adds the axis's pose values
// to the value's own mixer under that controller. ComputeValue then applies the fade, converts the
// weights to axis times and has the mixer write the caller's pose. An axis that stops is dropped
// through OnAxisStopped, and the destructor takes down those still playing.
constexpr uint32_t kOwnedByMixer = 0x4000;
constexpr uint32_t kNotPrepared = 0x200;
constexpr uint32_t kValueFlagsOn = 0x80000;

}  // namespace

QV_DEFINE_SIZE_CLASS_ALLOCATION(Procedural_AnimatedLookAt_Value)

// A bare value: its mixer, nothing named or flagged (the look-at names and
// flags the values it makes).
Procedural_AnimatedLookAt_Value::Procedural_AnimatedLookAt_Value() : mpMixer(SkeletonPoseMixers::Make()) {}

// The copy refers to the same owner and axis controllers but gets a new mixer, because each
// value's destructor deletes its own. No pose values are added to that mixer here, and the axis
// agent instances are not carried over.
Procedural_AnimatedLookAt_Value::Procedural_AnimatedLookAt_Value(const Procedural_AnimatedLookAt_Value& other)
    : AnimationValueInterfaceBase(other), WeakPointerID(), mpOwner(other.mpOwner), mpMixer(SkeletonPoseMixers::Make()) {
    for (int32_t i = 0; i < 2; ++i)
        mpAxis[i] = other.mpAxis[i];
}

void Procedural_AnimatedLookAt_Value::Delete(Procedural_AnimatedLookAt_Value* value, uint32_t flags) {
    if (!value) return;
    // Memory is released only when kDelete_Free is set and kDelete_NotOwnBlock is not. With any
    // other combination just the destructor runs and the block stays with the caller.
    if ((flags & FunctionBase::kDelete_Free) && !(flags & FunctionBase::kDelete_NotOwnBlock)) {
        delete value;
        return;
    }
    value->~Procedural_AnimatedLookAt_Value();
}

void ProceduralAnimatedLookAtTypeFunctions::Delete(void* object) {
    Procedural_AnimatedLookAt_Value::Delete(static_cast<Procedural_AnimatedLookAt_Value*>(object),
                                            FunctionBase::kDelete_Free);
}

void ProceduralAnimatedLookAtTypeFunctions::Cast(void** object, MetaClassDescription** description) {
    auto* value = static_cast<Procedural_AnimatedLookAt_Value*>(*object);
    *description = value->GetOwnDescription();
    *object = value->GetMostDerivedObject();
}

Procedural_AnimatedLookAt_Value::Procedural_AnimatedLookAt_Value(Procedural_LookAt* owner,
                                                                 Procedural_LookAt_InstanceData* data)
    : mpOwner(owner), mpMixer(SkeletonPoseMixers::Make()) {
    mName = Symbol("SkeletonPose");
    // BindAxisChore tests for this same type when it picks skeleton poses out of an axis.
    SetType(8);
    mFlags = (mFlags & ~kOwnedByMixer) | kNotPrepared | kValueFlagsOn;
    const AnimOrChore* axes[2] = {&owner->mhXAxisChore, &owner->mhYAxisChore};
    for (int32_t i = 0; i < 2; ++i)
        mpAxis[i] = CreateAxisController(*axes[i], data);
    // BindAxisChore uses the controller without testing it, so an axis for which
    // CreateAxisController returned null has to be skipped here.
    for (int32_t i = 0; i < 2; ++i)
        if (mpAxis[i]) BindAxisChore(*axes[i], i, data);
}

Procedural_AnimatedLookAt_Value::~Procedural_AnimatedLookAt_Value() {
    for (int32_t i = 0; i < 2; ++i) {
        Ptr<PlaybackController>& axis = mpAxis[i];
        if (!axis) continue;
        // Unhooked before Kill, so that nothing the kill sets off can call OnAxisStopped on a
        // value being destroyed.
        axis->GetStopCallbacks().RemoveByTarget(this);
        // The axis chore's mixers go with its instance: leave them first.
        if (mpMixer) mpMixer->RemoveController(axis.get());
        // The agent instance belongs to the ChoreInst attached to this controller, so the pointer
        // is dropped before the controller is killed.
        mpAxisAgent[i] = nullptr;
        axis->Kill();
        axis = nullptr;
    }
    mpOwner = nullptr;
    // The mixer goes after the loop, which still needs it to remove each controller.
    delete mpMixer;
    mpMixer = nullptr;
}

MetaClassDescription* Procedural_AnimatedLookAt_Value::GetValueClass() const {
    return GetMetaClassDescription<SkeletonPose>();
}

MetaClassDescription* Procedural_AnimatedLookAt_Value::GetOwnDescription() const {
    return GetMetaClassDescription<Procedural_AnimatedLookAt_Value>();
}

Ptr<PlaybackController> Procedural_AnimatedLookAt_Value::CreateAxisController(const AnimOrChore& axis,
                                                                            Procedural_LookAt_InstanceData* data) {
    // A null result means the axis takes no part; the value still works with the other one.
    if (axis.IsEmpty() || !data || !data->mpController) return nullptr;
    PlaybackController* parent = data->mpController;
    Ptr<PlaybackController> c(new PlaybackController());
    // The axis does not advance by itself: ComputeValue and Inactive set its time.
    c->SetFlags(PlaybackController::eDrivenByOwner);
    c->SetParent(Ptr<PlaybackController>(parent));
    float length = 0.0f;
    // The animation's length wins over the chore's. If neither loads the length stays 0, and every
    // weight then selects time 0.
    if (auto* animation = axis.mhAnim.GetObject()) length = animation->mLength;
    else if (auto* chore = axis.mhChore.GetObject()) length = chore->mLength;
    c->SetLength(length);
    if (ChoreResource* resource = data->mpChoreResource) {
        c->SetPriority(resource->mPriority);
        resource->mbNoPose ? c->SetFlags(PlaybackController::eNoPose) : c->ClearFlags(PlaybackController::eNoPose);
    }
    HandleBase held;
    if (HandleObjectInfo* info = axis.GetHandleObjectInfo(held)) c->SetName(info->GetName());
    parent->GetStopCallbacks().Add(MakePlaybackControllerDelegate(c.get(), &PlaybackController::StopWithOther));
    parent->GetPlayStateCallbacks().Add(
        MakePlaybackControllerDelegate(c.get(), &PlaybackController::FollowActive));
    return c;
}

// Attaches a ChoreInst to the axis controller, works out which chore agent the look-at's agent
// plays, and creates the instance of that agent alone. Null means there is nothing to bind; when
// it comes after the attachment, the controller keeps the ChoreInst.
ChoreAgentInst* Procedural_AnimatedLookAt_Value::AxisChoreAgentInst(const AnimOrChore& axis,
                                                                    PlaybackController* controller,
                                                                    Procedural_LookAt_InstanceData* data) {
    Chore* chore = axis.mhChore.GetObject();
    if (!chore || !controller) return nullptr;
    auto* instance = new ChoreInst();
    if (!controller->AddObjData(instance, Symbol())) {
        delete instance;
        return nullptr;
    }
    instance->SetChore(axis.mhChore);
    instance->SetController(controller);
    // Bound name -> chore agent name, for every chore agent the look-at's
    // chore resource or chore instance plays under another name.
    const Map<String, String>* remap = nullptr;
    if (ChoreResource* resource = data ? data->mpChoreResource : nullptr)
        remap = resource->mResourceProperties.GetKeyValuePtr<Map<String, String>>(ChoreNames::kAgentRemapKey,
                                                                                  true);
    ChoreInst* outer = data ? data->mpChoreInst : nullptr;
    Map<String, String> names;
    for (int32_t i = 0; i < chore->GetNumAgents(); ++i) {
        ChoreAgent* choreAgent = chore->GetAgent(i);
        if (!choreAgent) continue;
        String bound = choreAgent->mAgentName;
        // The two mappings are chained, so their order matters: the resource's remap is applied
        // first and the outer instance maps its result. If the remap turns "default" into "A" and
        // the outer instance turns "A" into "B", names["B"] becomes "default".
        if (remap) {
            const auto mapped = remap->find(bound);
            if (mapped != remap->end()) bound = mapped->second;
        }
        if (outer) bound = outer->MapAgentName(bound, true);
        // Unchanged names are left out, so a miss in the lookup below means the name is used as it
        // is. If two chore agents end up bound to one name, the later one wins.
        if (!(bound == choreAgent->mAgentName)) names[bound] = choreAgent->mAgentName;
    }
    Agent* agent = data ? data->mpAgent.Get() : nullptr;
    String played = agent ? agent->GetName() : String("default");
    // Goes from the bound name back to the chore's own: with the names above, an agent called "B"
    // plays the chore agent "default".
    if (const auto entry = names.find(played); entry != names.end()) played = entry->second;
    // Relies on GetAgent returning null for the index FindAgent gives when no name matches; that
    // null leads to the "default" agent.
    ChoreAgent* choreAgent = chore->GetAgent(chore->FindAgent(Symbol(played)));
    if (!choreAgent) choreAgent = chore->GetAgent(chore->FindAgent(Symbol("default")));
    if (!choreAgent) return nullptr;
    return instance->CreateAgentInst(choreAgent, agent, names.empty() ? nullptr : &names);
}

void Procedural_AnimatedLookAt_Value::BindAxisChore(const AnimOrChore& axis, int32_t index,
                                               Procedural_LookAt_InstanceData* data) {
    PlaybackController* c = mpAxis[index].get();
    HandleBase held;
    // The values are added to the mixer below with an empty handle, so the hold on the axis
    // resource is placed on the controller instead.
    if (axis.GetHandleObjectInfo(held)) c->HoldHandle(held);
    // An animation: its pose values and bone tracks join the mixer under the
    // axis controller (the mixer gathers the bone tracks in one compound).
    if (Animation* animation = axis.mhAnim.GetObject()) {
        for (int32_t i = 0; i < animation->GetValueCount(); ++i) {
            AnimationValueInterfaceBase* value = animation->GetValue(i);
            // Takes types 8 and 3 and passes over any value that is itself a mixer.
            if (!value || (value->GetType() != 8 && value->GetType() != 3) || value->AsMixer()) continue;
            AnimationValueInterfaceBase* handed = value;
            mpMixer->AddValue(c, &handed, HandleBase(), nullptr, 0x200);
        }
    } else if (ChoreAgentInst* agentInst = AxisChoreAgentInst(axis, c, data)) {
        // A chore: the skeleton poses its agent instance mixes join this
        // mixer (they stay the instance's).
        mpAxisAgent[index] = agentInst;
        for (int32_t i = 0; i < agentInst->mAnimation.GetValueCount(); ++i) {
            AnimationValueInterfaceBase* value = agentInst->mAnimation.GetValue(i);
            // There is no AsMixer test here, unlike in the animation branch: a pose that is a
            // mixer is accepted.
            if (!value || value->GetType() != 8) continue;
            AnimationValueInterfaceBase* handed = value;
            mpMixer->AddValue(c, &handed, HandleBase(), nullptr, 0x200);
        }
    }
    // Registered whether or not a branch added anything, so a stopped axis is cleared from mpAxis
    // in either case.
    c->GetStopCallbacks().Add(MakeMethodDelegate(this, &Procedural_AnimatedLookAt_Value::OnAxisStopped));
}

void Procedural_AnimatedLookAt_Value::OnAxisStopped(PlaybackController* controller) {
    for (int32_t i = 0; i < 2; ++i)
        if (mpAxis[i].get() == controller) {
            controller->GetStopCallbacks().RemoveByTarget(this);
            mpMixer->RemoveController(controller);
            mpAxisAgent[i] = nullptr;
            // Released last, since this Ptr may be what keeps the controller alive and the calls
            // above still use it.
            mpAxis[i] = nullptr;
        }
}

// Leaves a result that contributes nothing, withdraws any pose stored with the agent's walk
// animator, and puts the axes at rest. The rest time is half the length, the same time
// ComputeValue selects for a weight of 0.
void Procedural_AnimatedLookAt_Value::Inactive(void* result, Procedural_LookAt_InstanceData* data) {
    if (WalkAnimator* animator = WalkAnimator::FindForAgent(data->mpAgent.Get())) animator->ClearLookAtPose();
    auto* pose = static_cast<SkeletonPoseResult*>(result);
    if (pose->mpContributions && pose->mBoneCount > 0) pose->mpContributions[0] = 0.0f;
    pose->mCoverage = SkeletonPoseResult::eCoverage_None;
    for (Ptr<PlaybackController>& axis : mpAxis)
        if (axis) axis->SetTime(axis->GetLength() * 0.5f);
}

// The controller must carry the look-at's instance data under the empty Symbol. Without it, or
// without an owner, the result is left untouched.
void Procedural_AnimatedLookAt_Value::ComputeValue(void* result, PlaybackController* controller, float time,
                                                   const float* contribution) {
    if (!result || !controller || !mpOwner) return;
    auto* data = controller->GetObjData<Procedural_LookAt_InstanceData>(Symbol(), false);
    if (!data) return;
    // Only a value that still plays an axis fades and turns: one whose axis
    // controllers stopped counts no fade down (the look-at value does).
    const bool axes = mpAxis[0] || mpAxis[1];
    float f = 1.0f;
    // A false answer from Fade ends the evaluation with an empty pose; otherwise f scales every
    // bone's contribution below.
    if (!Procedural_LookAt::Fade(*data, &f, axes)) return Inactive(result, data);
    if (!mpMixer) return;
    const Procedural_LookAt::Angles angles =
        axes ? mpOwner->ComputeLookAtAngles(*data) : Procedural_LookAt::Angles();
    // When the angles are not valid the axes keep the times they had, and the pose is still mixed
    // from them.
    if (angles.mbOk) {
        const float weights[2] = {angles.mLeftRightWeight, angles.mUpDownWeight};
        for (int32_t i = 0; i < 2; ++i)
            if (PlaybackController* axis = mpAxis[i].get()) {
                // Maps a weight from -1..1 onto 0..length. For a length of 2, -1 gives 0, 0 gives
                // 1, 0.5 gives 1.5 and 1 gives 2.
                const float at = (weights[i] + 1.0f) * 0.5f * axis->GetLength();
                // A chore axis is timed through its agent instance, an animation axis through its
                // controller.
                if (mpAxisAgent[i])
                    mpAxisAgent[i]->SetTime(at);
                else
                    axis->SetTime(at);
            }
    }
    auto* pose = static_cast<SkeletonPoseResult*>(result);
    // At least one entry, so the mixer gets a usable array even for a pose without bones.
    const int32_t count = pose->mBoneCount > 0 ? pose->mBoneCount : 1;
    std::vector<float> scaled(size_t(count), f);
    // The caller's contributions are read-only, so the faded ones go into a separate array: a mask
    // of 0.5 with f at 0.5 gives 0.25.
    for (int32_t i = 0; i < count; ++i)
        scaled[size_t(i)] = BoneMaskAt(contribution, i) * f;
    mpMixer->ComputeValue(result, controller, time, scaled.data());
    // Has to follow the mixing, because the pose handed to the walk animator is the finished
    // result. It happens only with the mode switch on and in the idle look-at stage.
    if (ActingPreferences::gLookAtAlternatePath &&
        mpOwner->mLookAtComputeStage.mVal == Procedural_LookAt::eIdleLookAt)
        if (WalkAnimator* animator = WalkAnimator::FindForAgent(data->mpAgent.Get())) {
            // When the flag is off the stored pose is cleared, so the animator does not go on
            // using one from an earlier evaluation.
            if (controller->TestFlags(PlaybackController::eAdditiveVisible))
                animator->StoreLookAtPose(*pose);
            else
                animator->ClearLookAtPose();
        }
}
