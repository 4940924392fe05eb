// Chore instancing: starting a chore on a controller, one child controller
// per track of each bound agent, the tracks' resources and control values
// attached to the agent instance, sub-chores as nested instances; and how an
// animation hands its values to an agent instance.
#include <algorithm>
#include <set>

#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/chore/pointofinterestblocking.h"
#include "gameengine/animation/chore/clipresourcefilter.h"
#include "gameengine/animation/skeleton/skeletonpose.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/base/stdallocator.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/scene/logic/rule.h"
#include "gameengine/script/runtime/objects/locationinfo.h"

namespace {

// Sub-chores nest at most this deep.
constexpr int32_t kMaxSubChoreDepth = 32;

// The remap of chores started without one.
Map<String, String>& DefaultRemap() {
    // A function-local static is made at the first call, so the map is there even for a caller
    // that runs before this file's other statics would be.
    static Map<String, String> remap;
    return remap;
}

// Control values drive a controller through a float record: a value of
// another class would be written past it.
bool IsFloatControl(AnimationValueInterfaceBase* value, Symbol track) {
    // A control value without keys (a new track's defaults) drives
    // nothing: it would pin the track's time or contribution at zero.
    if (!value || value->IsEmpty()) return false;
    // The class must be float itself; descriptions are compared by address, so a type that merely
    // converts to float is refused as well.
    if (value->GetValueClass() == GetMetaClassDescription<float>()) return true;
    using Logged = std::set<uint64_t, std::less<uint64_t>, StdAllocator<uint64_t>>;
    static Logged sLogged;
    // The CRCs of track and value are folded into one number and kept for the life of the process,
    // so a refused value is logged at its first meeting and not again at each start of the chore.
    if (sLogged.insert(track.GetCRC() ^ value->mName.GetCRC()).second)
        EngineLog("animation", "chore track %s: the control value %s is no float value and drives nothing",
                  track.AsDebugString(), value->mName.AsDebugString());
    return false;
}

// A mover track keyed from elsewhere starts where the agent stands now: its
// sample at time 0 takes the agent's world transform.
void StartFromAgent(ChoreResource& track, Agent* agent) {
    // The cast gives null both for a missing value and for one that is not keyed with transforms,
    // and the track is then left as it is.
    auto* mover = dynamic_cast<KeyframedValue<Transform>*>(
        track.mControlAnimation.FindValue(ChoreNames::kBlocking, nullptr, 4));
    if (!mover || mover->mSamples.GetSize() == 0) return;
    const Transform world = Agent::GetGlobalTransform(agent);
    constexpr float kAtZero = 0.000001f;
    // The samples belong to the chore's own track and not to a copy, so the change outlasts this
    // start. The next start finds the key at 0 made here and overwrites it, and the track does not
    // grow by one key per start.
    KeyframedValue<Transform>::Sample& first = mover->mSamples[0];
    if (first.mTime >= -kAtZero && first.mTime <= kAtZero) {
        first.mValue = world;
        return;
    }
    KeyframedValue<Transform>::Sample start;
    start.mTime = 0.0f;
    start.mRecipTimeToNextSample = 1.0f;
    start.mbInterpolateToNextKey = true;
    start.mTangentMode = eTangentSmooth;
    start.mValue = world;
    // The key is appended and then sorted to its place: keys at 0.5 and 2.0 become 0, 0.5 and 2.0.
    // RecomputeKeys has to come after the sort, when each key has its final neighbour.
    mover->mSamples.PushBack(start);
    std::stable_sort(mover->mSamples.begin(), mover->mSamples.end(),
                     [](const auto& a, const auto& b) { return a.mTime < b.mTime; });
    mover->RecomputeKeys();
}

// A value made for the agent instance: deleted when it is refused.
void HandOverOwned(ChoreAgentInst* target, const ChoreResourceContext& context, AnimationValueInterfaceBase* made) {
    // Null is accepted so that a caller can pass on the result of a maker that may have made
    // nothing.
    if (!made) return;
    AnimationValueInterfaceBase* handed = made;
    // The callee gets the address of a second pointer and may change it; the first one still names
    // the value to delete. After a refusal the ownership is still here, after an acceptance it is
    // not.
    if (!target->AddAnimatedValue(context, &handed)) delete made;
}

// An attachment track whose agents the chore binds under other names gets a
// copy naming the bound agents; null when no name changes.
AnimationValueInterfaceBase* MappedAttachment(KeyframedValue<LocationInfo>& track, const ChoreInst* instance) {
    if (!instance) return nullptr;
    bool changes = false;
    // The names are compared before anything is cloned, so a track whose names stay the same costs
    // no copy and the caller hands over the original.
    for (const auto& sample : track.mSamples)
        changes = changes || instance->MapAgentName(sample.mValue.mAttachmentAgent, true) !=
                                 sample.mValue.mAttachmentAgent;
    if (!changes) return nullptr;
    auto* copy = dynamic_cast<KeyframedValue<LocationInfo>*>(track.Clone());
    if (!copy) return nullptr;
    // Only the clone is renamed. The source track belongs to the loaded animation and may serve
    // other instances that bind other agents.
    for (auto& sample : copy->mSamples)
        sample.mValue.mAttachmentAgent = instance->MapAgentName(sample.mValue.mAttachmentAgent, true);
    copy->mFlags |= eAnimValue_OwnedByHolder;
    return copy;
}

}  // namespace

// ---------------------------------------------------------------------------
// Starting a chore

void Chore::SetDefaultAgentRemap(const Map<String, String>& remap) { DefaultRemap() = remap; }

// The reference is to the live map: a later SetDefaultAgentRemap changes what its holder sees.
const Map<String, String>& Chore::GetDefaultAgentRemap() { return DefaultRemap(); }

// Builds the instance on the caller's controller. Null comes back for no controller, for a chore
// without a handle or when memory runs out. Once AddObjData has accepted the instance it belongs
// to the controller, so the caller must not delete the returned pointer.
ChoreInst* Chore::CreateInstance(Scene* scene, int32_t priority, const Map<String, String>* remap,
                                 PlaybackController* controller, bool keepChore, bool bindMissing,
                                 void* applyContext, uint32_t applyFlags, const HandleBase& transitionMap) {
    if (!controller) return nullptr;
    // Without keepChore the master cut plays in place of this chore; from here on the name, length
    // and flags are read from the chosen one.
    Chore* chore = keepChore ? this : GetMasterCut();
    // The instance refers to its chore by handle, so a chore that has no entry of its own cannot
    // be played.
    const Handle<Chore> self = chore->GetHandleToSelf();
    if (!self.GetObjectInfo()) {
        EngineLog("animation", "chore %s is no loaded resource: it is not played", chore->mName.c_str());
        return nullptr;
    }
    auto* instance = new ChoreInst();
    if (!instance || !controller->AddObjData(instance, Symbol())) {
        delete instance;
        EngineLog("animation", "no memory for an instance of chore %s: it is not played", chore->mName.c_str());
        return nullptr;
    }
    instance->SetChore(self);
    // A cut lives in its base chore's file: the base stays loaded while it plays.
    if (Chore* base = chore->GetBaseChore(); base != chore) controller->HoldHandle(base->GetHandleToSelf());
    instance->SetController(controller);
    instance->mhTransitionMap = transitionMap;
    // An empty remap counts as none and gives way to the default one. If that is empty too,
    // BindAgents gets null rather than an empty map.
    const Map<String, String>* agentRemap = remap && !remap->empty() ? remap : &DefaultRemap();
    controller->SetName(Symbol(chore->mName));
    // Chore, controller and transition map are set on the instance by now, so they are in place
    // while the agents are bound.
    instance->BindAgents(scene, agentRemap->empty() ? nullptr : agentRemap, bindMissing, applyContext, applyFlags);
    controller->SetPriority(priority);
    controller->SetLength(chore->mLength);
    // Both branches write the flag, because the controller comes from the caller and may still
    // carry the setting of an earlier use.
    if (chore->mFlags.Test(eEndPause))
        controller->SetFlags(PlaybackController::ePauseAtEnd);
    else
        controller->ClearFlags(PlaybackController::ePauseAtEnd);
    return instance;
}

// The caller takes the returned agent instance. Null means that there was no memory; a null
// choreAgent gives an instance without tracks.
ChoreAgentInst* Chore::CreateAgentInstance(ChoreAgent* choreAgent, Agent* agent, PlaybackController* controller,
                                           ChoreInst* instance) {
    auto* agentInst = new ChoreAgentInst();
    if (!agentInst) {
        EngineLog("animation", "no memory for an agent instance of chore %s", mName.c_str());
        return nullptr;
    }
    agentInst->mAnimation.mLength = mLength;
    agentInst->Bind(choreAgent, agent);
    // The agent and the owning instance must be set before StartAgentTracks, which reads the clip
    // filter through the owner and the agent from the instance.
    agentInst->mpChoreInst = instance;
    StartAgentTracks(agentInst, choreAgent, controller);
    return agentInst;
}

// Goes through the agent's tracks, makes a child controller for each one that may play, ties it to
// the time and weight curves, and then passes the resource's values and the control values to the
// agent instance through one context.
void Chore::StartAgentTracks(ChoreAgentInst* instance, ChoreAgent* choreAgent, PlaybackController* controller) {
    if (!instance || !choreAgent) return;
    const ClipResourceFilter* trackFilter = nullptr;
    // The filter comes from the parent track when this is a sub-chore. An agent it does not name
    // plays none of its tracks; for a named one FindAgent also supplies the filter that is asked
    // per track below.
    if (ChoreInst* owner = instance->mpChoreInst; owner && owner->mpClipFilter)
        if (!owner->mpClipFilter->FindAgent(choreAgent->mAgentName, &trackFilter)) return;
    Agent* agent = instance->GetAgent();
    for (int32_t position = 0; position < choreAgent->GetNumResources(); ++position) {
        // The agent holds positions into the chore's list of resources, so an index is checked
        // before it is used.
        const int32_t index = choreAgent->GetResourceIndex(position);
        if (!IsValidResourceIndex(index)) continue;
        ChoreResource* track = GetResource(index);
        if (!track->mbEnabled) continue;
        // The rule is tested once, at the start; a condition that changes later neither starts nor
        // stops the track. An empty rule lets the track play.
        if (Rule* rule = track->mResourceProperties.GetKeyValue<Rule>(ChoreResource::kEnabledRuleKey))
            if (!rule->IsEmpty() && !rule->TestConditions()) continue;
        if (trackFilter && !trackFilter->Includes(track->mResName)) continue;

        Ptr<PlaybackController> child(new PlaybackController());
        if (!child) {
            EngineLog("animation", "chore %s: no memory for the controller of track %s", mName.c_str(),
                      track->mResName.AsDebugString());
            // Tracks that were started before the memory ran out stay on the instance.
            return;
        }
        child->SetFlags(PlaybackController::eDrivenByOwner);
        child->SetParent(Ptr<PlaybackController>(controller));
        child->SetLength(track->mResLength);
        child->SetPriority(track->mPriority);
        // Animation::MetaOperation_AddToPlaybackController reads this flag from the controller, so
        // it has to be set before the values are handed over below.
        track->mbNoPose ? child->SetFlags(PlaybackController::eNoPose)
                        : child->ClearFlags(PlaybackController::eNoPose);
        child->SetName(track->mResName);
        if (track->mFlags.Test(ChoreResource::eMusic)) child->SetFlags(PlaybackController::eMusic);
        track->mFlags.Test(ChoreResource::eMirrored) ? child->SetFlags(PlaybackController::eMirrored)
                                                     : child->ClearFlags(PlaybackController::eMirrored);
        track->mFlags.Test(ChoreResource::eWalkController)
            ? child->SetFlags(PlaybackController::eWalkController)
            : child->ClearFlags(PlaybackController::eWalkController);

        Animation& controls = track->mControlAnimation;
        AnimationValueInterfaceBase* time = controls.FindValue(ChoreNames::kTime);
        // A refused time value is cleared here so that both the choice below and the context treat
        // the track as one without a time curve.
        if (!IsFloatControl(time, track->mResName)) time = nullptr;
        // Either the curve sets the child's time or the child runs along with its parent. With
        // neither a curve nor a parent controller no time link is made.
        if (time)
            ChoreAgentInst::AddSync(instance->mTimeSyncs, child.get(), time);
        else if (controller)
            child->SyncTimeToParent();
        AnimationValueInterfaceBase* contribution = controls.FindValue(ChoreNames::kContribution);
        if (IsFloatControl(contribution, track->mResName))
            ChoreAgentInst::AddSync(instance->mContributionSyncs, child.get(), contribution);
        AnimationValueInterfaceBase* additiveMix = controls.FindValue(ChoreNames::kAdditiveMix);
        if (IsFloatControl(additiveMix, track->mResName))
            ChoreAgentInst::AddSync(instance->mAdditiveMixSyncs, child.get(), additiveMix);

        // This has to happen before the control values are handed over, so that the mover already
        // starts at the agent's place.
        if (agent && track->mFlags.Test(ChoreResource::eBlocking) &&
            track->mFlags.Test(ChoreResource::eFromAgentTransform))
            StartFromAgent(*track, agent);

        // The context is a local of this pass and reaches the operations by pointer as their user
        // data; the sub-chore operation copies it before changing a field.
        ChoreResourceContext context;
        context.mpAgentInst = instance;
        context.mpResource = track;
        context.mpController = child.get();
        context.mpTimeValue = time;
        context.mpBlockingValue = controls.FindValue(ChoreNames::kBlocking, GetMetaClassDescription<Transform>(), 7);
        PropertySet& properties = track->mResourceProperties;
        const Symbol attachmentKey = ChoreNames::kAttachmentKeyValueKey;
        // A key that the set has but does not hold itself is first asked for as a local key, so
        // that the read below finds it on the track's own set.
        if (!properties.FindLocalKey(attachmentKey) && properties.ExistKey(attachmentKey))
            properties.GetLocalKeyInfo(attachmentKey);
        context.mpAttachmentKeyValue = properties.GetKeyValue<KeyframedValue<uint64_t>>(attachmentKey, false);

        if (!track->mbIsAgentResource) {
            void* object = track->mhObject.GetObject();
            MetaClassDescription* type = track->mhObject.GetTypeDescription();
            if (object && type == GetMetaClassDescription<Chore>() && ChoreConfig::UseMasterCutForSubChores.mValue) {
                auto* sub = static_cast<Chore*>(object);
                // A sub-chore of another base chore is swapped for its master cut. One that shares
                // this chore's base is a sibling cut, and the very cut that was named is played.
                if (sub->GetBaseChore() != GetBaseChore()) object = sub->GetMasterCut();
            }
            // The object's type decides how it is added: a chore comes to
            // Chore::MetaOperation_AddToPlaybackController, an animation to the one of Animation.
            // An object that is not loaded, or a type without the operation, leaves the track with
            // its control values alone.
            if (object && type)
                if (MetaOperation add = type->FindOperation(::MetaOperation_AddToPlaybackController))
                    add(object, type, nullptr, &context);
        }
        // The control values take the same way as a resource animation and follow it under the
        // same child controller.
        Animation::MetaOperation_AddToPlaybackController(&controls, GetMetaClassDescription<Animation>(), nullptr,
                                                         &context);
        if (controller) {
            // The child stops with the parent controller and follows its play state, since it is a
            // controller of its own.
            controller->GetStopCallbacks().Add(
                MakePlaybackControllerDelegate(child.get(), &PlaybackController::StopWithOther));
            controller->GetPlayStateCallbacks().Add(
                MakePlaybackControllerDelegate(child.get(), &PlaybackController::FollowActive));
        }
    }
}

// Turns the chore on a track into a nested instance on that track's controller, then passes what
// the nested agent plays up to the agent instance of the parent. Succeed is also returned when the
// track plays nothing, so the rest of the chore goes on.
int32_t Chore::MetaOperation_AddToPlaybackController(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                     void* userData) {
    auto* sub = static_cast<Chore*>(object);
    const auto* context = static_cast<const ChoreResourceContext*>(userData);
    if (!sub || !context || !context->mpAgentInst || !context->mpResource || !context->mpController)
        return eMetaOp_Invalid;
    PlaybackController* track = context->mpController;
    ChoreAgentInst* target = context->mpAgentInst;
    // A chore that plays itself through its sub-chores would nest without
    // end: the track plays nothing then.
    int32_t depth = 0;
    // The walk starts at the instance that owns the track. If A plays B and B plays A, the walk
    // from B's instance meets A and stops there. Depth counts the instances passed, so the limit
    // refuses a chain of more than 32 above the new one.
    for (ChoreInst* above = target->mpChoreInst; above; above = above->mpParentInst.Get(), ++depth)
        if (above->GetChore() == sub || depth >= kMaxSubChoreDepth) {
            EngineLog("animation", "sub-chore %s plays within itself or too deep: its track plays nothing",
                      sub->mName.c_str());
            return eMetaOp_Succeed;
        }
    const Handle<Chore> self = sub->GetHandleToSelf();
    if (self.GetObjectInfo()) track->HoldHandle(self);
    auto* instance = new ChoreInst();
    if (!instance || !track->AddObjData(instance, Symbol())) {
        delete instance;
        EngineLog("animation", "no memory for an instance of sub-chore %s", sub->mName.c_str());
        return eMetaOp_Succeed;
    }
    instance->SetChore(self);
    instance->SetController(track);
    ChoreInst* parent = target->mpChoreInst;
    // The link is what the walk above follows when a track of this sub-chore starts a chore in
    // turn.
    instance->mpParentInst = parent;
    // StartAgentTracks looks for the filter on the instance, so it is set before the agent
    // instance is created.
    instance->mpClipFilter = context->mpResource->GetClipFilter();

    String name = target->mpChoreAgent ? target->mpChoreAgent->mAgentName : String();
    const Map<String, String>* remap =
        context->mpResource->mResourceProperties.GetKeyValuePtr<Map<String, String>>(
            ChoreNames::kAgentRemapKey, true);
    if (remap) {
        // The track's remap leads from a name in the parent chore to one in the sub-chore: with
        // hero mapped to lead, the parent's hero plays the sub-chore's lead. A name without an
        // entry is kept.
        const auto mapped = remap->find(name);
        if (mapped != remap->end()) name = mapped->second;
    }
    ChoreAgent* subAgent = sub->GetAgent(sub->FindAgent(Symbol(name)));
    // An agent called default stands in for a name the sub-chore does not have. With neither, the
    // nested instance stays without agents.
    if (!subAgent) subAgent = sub->GetAgent(sub->FindAgent(Symbol("default")));
    if (!subAgent) return eMetaOp_Succeed;
    if (!subAgent->mAgentEnabledRule.IsEmpty() && !subAgent->mAgentEnabledRule.TestConditions())
        return eMetaOp_Succeed;
    Map<String, String> names;
    // The remap is keyed by the parent chore's names, while the new instance needs the names
    // really bound. With hero mapped to lead and hero bound to clara in the parent, the entry
    // becomes clara to lead.
    if (parent && remap)
        for (const auto& [from, to] : *remap)
            names[parent->MapAgentName(from, true)] = to;
    Agent* agent = target->GetAgent();
    ChoreAgentInst* created = instance->CreateAgentInst(subAgent, agent, names.empty() ? nullptr : &names);
    // The copy still names the parent's agent instance as target and the track's controller as
    // driver; only the secondary instance is new. The nested animation thus lands on the parent's
    // agent instance.
    ChoreResourceContext forwarded = *context;
    forwarded.mpSecondaryAgentInst = created;
    if (ChoreAgentInst* own = instance->FindAgentInstForAgent(agent))
        Animation::MetaOperation_AddToPlaybackController(&own->mAnimation, GetMetaClassDescription<Animation>(),
                                                         nullptr, &forwarded);
    return eMetaOp_Succeed;
}

const PerAgentClipResourceFilter* ChoreResource::GetClipFilter() {
    // The pointer leads into the track's own properties and is kept by the nested instance. Null
    // means that no track is filtered out.
    if (!mFlags.Test(eChoreOfThisFile)) return nullptr;
    return mResourceProperties.GetKeyValue<PerAgentClipResourceFilter>(ChoreNames::kClipFilterKey);
}

// ---------------------------------------------------------------------------
// An animation's values on an agent instance

int32_t Animation::MetaOperation_AddToPlaybackController(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                         void* userData) {
    auto* self = static_cast<Animation*>(object);
    const auto* context = static_cast<const ChoreResourceContext*>(userData);
    if (!self || !context || !context->mpAgentInst || !context->mpController) return eMetaOp_Invalid;
    ChoreAgentInst* target = context->mpAgentInst;
    PlaybackController* controller = context->mpController;
    // The controller holds the animation's cache entry, because the values handed over below stay
    // part of that animation.
    if (self->mpCacheInfo) controller->HoldHandle(HandleBase(self->mpCacheInfo));
    const ChoreResource* track = context->mpResource;
    const bool noMover = track && track->mFlags.Test(ChoreResource::eNoMoverValues);
    const bool noProperties = track && track->mFlags.Test(ChoreResource::eNoAgentPropertyValues);
    const bool noPose = controller->TestFlags(PlaybackController::eNoPose);
    static const Symbol kRoot("root");
    SkeletonPoseCompoundValue* compound = nullptr;
    for (int32_t i = 0; i < self->GetValueCount(); ++i) {
        AnimationValueInterfaceBase* value = self->GetValue(i);
        if (!value) continue;
        const int32_t code = value->GetType();
        if (code == 98) continue;
        // On a track without a pose the values that do not change are left out, the moving ones
        // still go on.
        if (noPose && value->IsStatic()) continue;
        if (noMover && (code == 4 || (value->mFlags & eAnimValue_Attachment))) continue;
        if (noProperties && code == 5) continue;
        if (code == 3 && !value->AsMixer()) {
            // One compound takes every bone's track of the animation.
            if (!compound && (compound = new SkeletonPoseCompoundValue())) {
                compound->mName = Symbol("SkeletonPose");
                // The runtime and transient flags are those of the first bone's track met; later
                // tracks do not change them.
                compound->mFlags |= eAnimValue_OwnedByHolder |
                                    (value->mFlags & (eAnimValue_RuntimeProperty | eAnimValue_TransientProperty));
                compound->SetType(8);
            }
            if (compound) compound->AddEntry(value, 1.0f);
            // The root bone's track goes into the compound like the others and is also handed over
            // as a clone of type 9. It has to be a clone, since the type is changed on the value
            // itself.
            if (value->mName == kRoot)
                if (AnimationValueInterfaceBase* root = value->Clone()) {
                    root->SetType(9);
                    root->mFlags |= eAnimValue_OwnedByHolder;
                    HandOverOwned(target, *context, root);
                }
            continue;
        }
        // A renamed copy takes the place of the original. When no name changes, the value goes on
        // to the plain hand-over at the end of the loop.
        if (value->mFlags & eAnimValue_Attachment)
            if (auto* attachment = dynamic_cast<KeyframedValue<LocationInfo>*>(value))
                if (AnimationValueInterfaceBase* mapped = MappedAttachment(*attachment, target->mpChoreInst)) {
                    HandOverOwned(target, *context, mapped);
                    continue;
                }
        if (value->mName == ChoreNames::kLookAt) {
            // The keyed look-at is not added itself; the object made from it is, and null from the
            // maker adds nothing.
            HandOverOwned(target, *context, PointOfInterestBlocking::MakeLookAtBlocking(target, self, value));
            continue;
        }
        AnimationValueInterfaceBase* handed = value;
        // The value belongs to the animation, so a refusal needs no clean-up and the result is not
        // looked at.
        target->AddAnimatedValue(*context, &handed);
    }
    // Handed over after the loop, when it holds the tracks of all the bones that were let through.
    if (compound) HandOverOwned(target, *context, compound);
    return eMetaOp_Succeed;
}
