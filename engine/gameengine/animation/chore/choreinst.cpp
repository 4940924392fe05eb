// ChoreInst and ChoreAgentInst: binding a chore's agent tracks to agents,
// the filters and mixers of an agent instance's values, the sync values and
// the attachment of the agent while the chore plays.
#include "gameengine/animation/chore/choreinst.h"

#include <strings.h>

#include <set>

#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/mixer/animationmixer.h"
#include "gameengine/animation/chore/blockingvalue.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/animation/mixer/transitionmap.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/stdallocator.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/script/runtime/objects/locationinfo.h"

// Plays a chore's agent tracks on the agents of a scene. BindAgents finds the agent for each
// track, CreateAgentInst makes and links its instance, and the agent's animation manager gets the
// instance's animation to play under the chore's controller. AddAnimatedValue filters a track's
// value by resource groups and hands it to the mixer of its name, while sync values set the time,
// contribution or additive mix of other controllers. The chore instances share one list, which
// UpdateAllSyncValues walks. When the controller stops, callbacks make both kinds of instance let
// go of it.
QV_DEFINE_SIZE_CLASS_ALLOCATION(SyncValue)
QV_DEFINE_SIZE_CLASS_ALLOCATION(ResourceGroupEntry)

namespace ChoreConfig {
GlobalPrefsObject<bool> UseMasterCutForSubChores(0, Symbol(uint64_t(0x2027C901262BCB26ull)), true);
// Read at the end of FilterByResourceGroups: when on, values that cannot be weighted by bone still
// pass on a track with resource groups.
GlobalPrefsObject<bool> ResourceGroupBypass(0, Symbol(uint64_t(0xA630F7D394B1D054ull)), false);
}  // namespace ChoreConfig

namespace {

using ChoreInstList = LinkedList<ChoreInst, 0>;
using AgentInstList = LinkedList<ChoreAgentInst, 0>;

// A function-local static is built on first use, so an instance made during static initialization
// already finds the list.
ChoreInstList& Instances() {
    static ChoreInstList list;
    return list;
}

// Hooks into other systems, set through SetServices. The callers here test a hook before they use
// it, so one left null just drops that step.
ChoreInst::Services gServices;
// UpdateAllSyncValues' next instance, moved on when one leaves meanwhile.
ChoreInst* gSyncWalkNext = nullptr;
// A parent chain longer than this is taken to be broken.
constexpr int32_t kMaxParentDepth = 64;
// The audio interface agents a chore names by prefix, bound per bottom scene.
constexpr const char* kAudioPrefixes[] = {"audio_ambience_interface_", "audio_listener_interface_",
                                          "audio_music_interface_", "audio_reverb_interface_",
                                          "audio_sfx_interface_"};

// The set holds the types already reported, so a value refused on every bind gives one line per
// type; a null type counts as a type of its own.
void LogNoMixerOnce(MetaClassDescription* type) {
    using Logged = std::set<MetaClassDescription*, std::less<MetaClassDescription*>,
                            StdAllocator<MetaClassDescription*>>;
    static Logged sLogged;
    if (!sLogged.insert(type).second) return;
    EngineLog("animation", "chore values of %s have no mixer: they are refused",
              type ? type->GetCleanTypeName().c_str() : "(no type)");
}

bool IsNothing(const String& name) { return strcasecmp(name.c_str(), ChoreNames::kNothing) == 0; }

// The track attaches its agent to another one.
bool AttachesToAgent(const ChoreAgent* agent) {
    return agent && agent->mAttachment.mbDoAttach && !IsNothing(agent->mAttachment.mAttachTo);
}

// The search goes on behind the inserted text, so a replacement that contains the searched text
// does not loop. The searched text must not be empty.
String ReplaceAll(String text, const String& what, const String& with) {
    for (size_t at = text.find(what); at != String::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// The cut at the last '.'.
String WithoutExtension(const String& name) {
    const size_t dot = name.rfind('.');
    return dot == String::npos ? name : name.substr(0, dot);
}

bool StartsWith(const String& text, const char* prefix) {
    return text.compare(0, strlen(prefix), prefix) == 0;
}

bool EndsWith(const String& text, const char* suffix) {
    const size_t n = strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The agent a chore names by a special name while `bottom` is the bottom
// scene: the scene agent for a ".scene" name, the bottom scene's audio
// interface agent for an audio interface prefix; `found` otherwise.
Agent* FindSpecialAgent(const String& name, Scene* scene, Scene* bottom, Agent* found) {
    // Whichever scene the name mentions, the answer is the agent of the bottom scene, so a chore
    // made for one scene also works in another.
    if (EndsWith(name, ".scene")) return bottom->GetSceneAgent();
    if (!StartsWith(name, "audio_")) return found;
    const String sceneName = bottom->GetName();
    for (const char* prefix : kAudioPrefixes) {
        if (StartsWith(name, prefix)) {
            // Only the prefix of the asked name counts; the rest comes from the bottom scene. With
            // the scene "adv_dock.scene", any name that begins with "audio_sfx_interface_" leads
            // to "audio_sfx_interface_adv_dock".
            const String wanted = WithoutExtension(String(prefix) + sceneName);
            return Agent::FindAgentInScene(Symbol(wanted), scene, true);
        }
        const String camel = ReplaceAll(String(prefix), "_interface", "Interface");
        if (StartsWith(name, camel.c_str())) {
            // The second spelling also drops "adv_": the prefix becomes "audio_sfxInterface_", and
            // the scene "adv_dock.scene" gives "audio_sfxInterface_dock".
            const String wanted =
                ReplaceAll(WithoutExtension(camel + sceneName), "Interface_adv_", "Interface_");
            return Agent::FindAgentInScene(Symbol(wanted), scene, true);
        }
    }
    return found;
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

// The data is either the entry's own inline float, for a single weight, or an allocated row that
// the entry owns. Only the row may be freed.
ResourceGroupEntry::~ResourceGroupEntry() {
    if (mpData != &mInline) Memory::Free(mpData);
    mpData = nullptr;
}

// ---------------------------------------------------------------------------
// ChoreAgentInst

ChoreAgentInst::ChoreAgentInst() = default;

// Moves the animation and its weights out of the source. The entries are relinked, not copied, so
// the mask pointers held by the mixers stay valid. Sync values, the pushed camera layer and the
// controller callbacks are not taken over; callbacks are registered by SetController alone.
ChoreAgentInst::ChoreAgentInst(ChoreAgentInst& source, TakeOver)
    : ListNode<ChoreAgentInst, 0>(),
      mpChoreInst(source.mpChoreInst),
      mpChoreAgent(source.mpChoreAgent),
      mpAgent(source.mpAgent),
      mpController(source.mpController),
      mhSkeleton(source.mhSkeleton),
      mAnimation(std::move(source.mAnimation)),
      mResourceLoads(source.mResourceLoads) {
    // The mixers read these weights: they go with them.
    while (ResourceGroupEntry* entry = source.mResourceGroupEntries.GetHead()) {
        source.mResourceGroupEntries.Remove(entry);
        mResourceGroupEntries.AddTail(entry);
    }
}

ChoreAgentInst::~ChoreAgentInst() {
    FreeSyncValues();
    // Takes this instance's two callbacks off the controller, which may live on and would
    // otherwise call a deleted object.
    SetController(nullptr);
    // Has to come before the agent is let go below, because the layer's scene is reached through
    // the agent.
    PopCameraLayer();
    // The mixers go first: their entries still point at the weights.
    mAnimation.Clear();
    while (ResourceGroupEntry* entry = mResourceGroupEntries.GetHead()) {
        mResourceGroupEntries.Remove(entry);
        delete entry;
    }
    mhSkeleton.Clear();
    mpAgent.Reset();
    mpChoreAgent = nullptr;
}

// Ties the instance to its track and agent. Either may be null: both are stored, and the rest is
// skipped. For a scene agent it may push a camera layer, for a camera it may hold back rendering,
// and for an agent with a skeleton it keeps the skeleton's handle for the bone weights.
void ChoreAgentInst::Bind(ChoreAgent* choreAgent, Agent* agent) {
    mpChoreAgent = choreAgent;
    mpAgent = agent;
    if (!agent || !choreAgent) return;
    Node* node = agent->GetNode();
    Chore* chore = choreAgent->GetChore();
    if (node && chore && node->GetObjData<SceneInstData>(Symbol(), false)) {
        // One track with a keyed scene camera is enough: the layer is pushed once per instance and
        // the loop ends, which matches the single pop in PopCameraLayer.
        for (int32_t i = 0; i < choreAgent->GetNumResources(); ++i) {
            const int32_t index = choreAgent->GetResourceIndex(i);
            if (!chore->IsValidResourceIndex(index) ||
                !chore->GetResource(index)->FindControlValue(ChoreAgent::kSceneCameraKey, 5))
                continue;
            // Named layers belong to the chore and this instance; shared
            // ones are counted under one name.
            const bool named = SceneCameras::IsNamedLayerMode();
            // Name and owner are kept as they were pushed, so that the pop names the same layer
            // even if the layer mode has changed by then.
            mCameraLayerName = named ? chore->mName : String(SceneCameras::kSharedLayerName);
            mpCameraLayerOwner = named ? this : nullptr;
            mbCameraLayerPushed = true;
            SceneCameras::PushCameraLayer(agent->GetScene(), mCameraLayerName, mpCameraLayerOwner);
            break;
        }
    }
    // The false argument makes this a mere lookup, so no blocking track is added to the chore. A
    // camera that has one skips a render count of 1.
    if (node && node->GetObjData<Camera>(Symbol(), false) && choreAgent->AddBlockingResource(false))
        GameEngine::RaiseSkipRenderCount(1);
    if (SkeletonInstance* skeleton = SkeletonInstance::FindForAgent(agent)) mhSkeleton = skeleton->mhSkeleton;
}

// Runs both when the controller stops and on destruction. The flag is cleared first, so the second
// call does nothing and another user's count on a shared layer stays intact.
void ChoreAgentInst::PopCameraLayer() {
    if (!mbCameraLayerPushed) return;
    mbCameraLayerPushed = false;
    Agent* agent = mpAgent.Get();
    Node* node = agent ? agent->GetNode() : nullptr;
    if (node && node->GetObjData<SceneInstData>(Symbol(), false))
        SceneCameras::PopCameraLayer(agent->GetScene(), mCameraLayerName, mpCameraLayerOwner);
}

// Swaps the controller together with its callbacks; null only lets go of the old one. The old
// callbacks go first, so setting the same controller again does not register them twice. The sync
// values are then worked out at once, so the driven controllers do not wait for the next update.
void ChoreAgentInst::SetController(PlaybackController* controller) {
    if (PlaybackController* old = mpController.get()) {
        old->GetPlayStateCallbacks().RemoveMethod(this, &ChoreAgentInst::OnPlayStateChanged);
        old->GetStopCallbacks().RemoveMethod(this, &ChoreAgentInst::OnControllerStopped);
        mpController = nullptr;
    }
    if (!controller) return;
    mpController = controller;
    controller->GetStopCallbacks().Add(MakeMethodDelegate(this, &ChoreAgentInst::OnControllerStopped));
    controller->GetPlayStateCallbacks().Add(MakeMethodDelegate(this, &ChoreAgentInst::OnPlayStateChanged));
    UpdateSyncValues();
}

void ChoreAgentInst::UpdateSyncValues() {
    UpdateSyncValuesAtTime(mpController ? mpController->GetTime() : 0.0f);
}

void ChoreAgentInst::SetTime(float time) {
    if (mpController) mpController->SetTime(time);
    UpdateSyncValuesAtTime(time);
}

// Computes each sync value at the given time with full weights and passes the result to the
// controller it drives. One record is reused, as each result is consumed before the next is
// computed.
void ChoreAgentInst::UpdateSyncValuesAtTime(float time) {
    AnimatedValueResult<float> record;
    const float* full = GetFullWeightTable();
    for (SyncValue* s = mTimeSyncs.GetHead(); s; s = SyncValueList::Next(s)) {
        s->mpValue->ComputeValue(&record, nullptr, time, full);
        s->mpController->SetTimePercent(record.mValue);
    }
    for (SyncValue* s = mContributionSyncs.GetHead(); s; s = SyncValueList::Next(s)) {
        s->mpValue->ComputeValue(&record, nullptr, time, full);
        s->mpController->SetContribution(record.mValue);
    }
    for (SyncValue* s = mAdditiveMixSyncs.GetHead(); s; s = SyncValueList::Next(s)) {
        s->mpValue->ComputeValue(&record, nullptr, time, full);
        // The additive mix is the keyed value turned around: 0.25 gives a mix of 0.75, a value
        // above 1 gives 0 and one below 0 gives 1.
        s->mpController->SetAdditiveMix(Clamp01(1.0f - record.mValue));
    }
}

// The list owns the new entry and FreeSyncValues deletes it, so the returned pointer is only
// borrowed. Duplicates are not looked for: the same pair added twice is evaluated twice.
SyncValue* ChoreAgentInst::AddSync(SyncValueList& list, PlaybackController* controller,
                                   AnimationValueInterfaceBase* value) {
    if (!controller || !value) return nullptr;
    auto* sync = new SyncValue();
    if (!sync) {
        EngineLog("animation", "no memory for a chore's sync value: the track is not driven");
        return nullptr;
    }
    sync->mpController = controller;
    sync->mpValue = value;
    list.AddTail(sync);
    return sync;
}

void ChoreAgentInst::FreeList(SyncValueList& list) {
    while (SyncValue* sync = list.GetHead()) {
        list.Remove(sync);
        delete sync;
    }
}

void ChoreAgentInst::FreeSyncValues() {
    FreeList(mTimeSyncs);
    FreeList(mContributionSyncs);
    FreeList(mAdditiveMixSyncs);
}

// Takes out every entry that drives this controller. With free false the entries are unlinked but
// stay allocated, so the caller must already hold them.
void ChoreAgentInst::Unlink(SyncValueList& list, PlaybackController* controller, bool free) {
    for (SyncValue* s = list.GetHead(); s;) {
        // Read before the entry may be removed and deleted, as its links are gone after that.
        SyncValue* next = SyncValueList::Next(s);
        if (s->mpController.get() == controller) {
            list.Remove(s);
            if (free) delete s;
        }
        s = next;
    }
}

bool ChoreAgentInst::TestAgentFlag8() const {
    return mpChoreAgent && mpChoreAgent->mFlags.Test(ChoreAgent::eResetStyleIdles);
}

ResourceGroupEntry* ChoreAgentInst::NewResourceGroupEntry() {
    auto* entry = new ResourceGroupEntry();
    if (entry) mResourceGroupEntries.AddTail(entry);
    return entry;
}

// Sums, over the included groups, the group's weight times the bone's membership. With include
// body 0.5 and arm 1.0, a bone that is in body by 1.0 and in arm by 0.25 gets 0.5 + 0.25 = 0.75.
// The sum is not clamped here. A bone found nowhere returns false and leaves the weight unwritten.
bool ChoreAgentInst::BoneWeight(const Map<Symbol, float>& include, Symbol bone, float* weight) {
    const Skeleton* skeleton = mhSkeleton.GetObject();
    const Map<Symbol, float>* memberships = nullptr;
    const int32_t index = skeleton ? skeleton->FindEntryIndex(bone) : -1;
    if (index >= 0) {
        memberships = &skeleton->mEntries[index].mResourceGroupMembership;
    } else if (SkeletonInstance* instance = SkeletonInstance::FindForAgent(mpAgent.Get())) {
        if (SklAddedNode* added = instance->FindAddedNode(bone, false))
            memberships = &added->mResourceGroupMembership;
    }
    if (!memberships) return false;
    float sum = 0.0f;
    for (const auto& [group, w] : include) {
        const auto found = memberships->find(group);
        if (found != memberships->end()) sum += w * found->second;
    }
    *weight = sum;
    return sum > 0.0f;
}

// Decides whether a value may pass the track's resource groups and with which weights. False
// refuses the value. True with mask and count untouched means full weight, so the caller must set
// its defaults beforehand. Tracks without included groups let everything through.
bool ChoreAgentInst::FilterByResourceGroups(const ChoreResourceContext& context,
                                            AnimationValueInterfaceBase* value, const float** mask,
                                            int32_t* count) {
    ChoreResource* track = context.mpResource;
    if (!track || track->mResourceGroupInclude.empty()) return true;
    const Map<Symbol, float>& include = track->mResourceGroupInclude;
    const Skeleton* skeleton = mhSkeleton.GetObject();
    const int32_t code = value->GetType();
    // These two types are weighted as one bone, found by the value's name. A weight of 1 or more
    // needs no entry, and a weight of 0 refuses the value.
    if (skeleton && (code == 3 || code == 9)) {
        float weight = 0.0f;
        if (!BoneWeight(include, value->mName, &weight)) return false;
        if (weight < 1.0f) {
            ResourceGroupEntry* entry = NewResourceGroupEntry();
            if (!entry) return false;
            // The weight has to live in an entry of this instance, not in a local, because the
            // mixer goes on reading it through the mask after this call.
            entry->mInline = Clamp01(weight);
            *mask = entry->mpData;
        }
        return true;
    }
    if (skeleton && code == 8) {
        const int32_t n = skeleton->mEntries.GetSize();
        if (n <= 0) return false;
        TempBuffer scratch;
        auto* weights = static_cast<float*>(scratch.Allocate(n * int32_t(sizeof(float)), 16));
        if (!weights) return false;
        std::fill(weights, weights + n, 0.0f);
        // The same sum by two routes: without a group table each bone's memberships are searched,
        // with one only the bones listed under an included group are visited. Bones that no group
        // reaches stay at 0.
        if (skeleton->mResourceGroupTable.empty()) {
            for (int32_t b = 0; b < n; ++b) {
                const Map<Symbol, float>& memberships = skeleton->mEntries[b].mResourceGroupMembership;
                for (const auto& [group, w] : include) {
                    const auto found = memberships.find(group);
                    if (found != memberships.end()) weights[b] += w * found->second;
                }
            }
        } else {
            for (const auto& [group, w] : include) {
                const auto found = skeleton->mResourceGroupTable.find(group);
                if (found == skeleton->mResourceGroupTable.end()) continue;
                // Bone numbers come from the table, so they are checked against the number of
                // entries before they index the scratch weights.
                for (const auto& [bone, membership] : found->second)
                    if (bone >= 0 && bone < n) weights[bone] += membership * w;
            }
        }
        // Three outcomes: no bone above 0 refuses the pose, all bones at 1 keep the caller's full
        // weight table, and anything else needs a mask of its own.
        bool any = false, partial = false;
        for (int32_t b = 0; b < n; ++b) {
            weights[b] = Clamp01(weights[b]);
            any = any || weights[b] > 0.0f;
            partial = partial || weights[b] < 1.0f;
        }
        if (!any) return false;
        if (partial) {
            // Whole rows of four, the padding at 0.
            const int32_t rounded = (n + 3) & ~3;
            // For 61 bones this allocates 64 floats, while the count handed out stays 61. The
            // scratch buffer ends with this function, so the weights are copied to memory that the
            // entry then owns.
            auto* data = static_cast<float*>(Memory::Alloc(size_t(rounded) * sizeof(float), 32));
            ResourceGroupEntry* entry = data ? NewResourceGroupEntry() : nullptr;
            if (!entry) {
                Memory::Free(data);
                EngineLog("animation", "no memory for the bone weights of %s: the pose is refused",
                          value->mName.AsDebugString());
                return false;
            }
            std::copy(weights, weights + n, data);
            std::fill(data + n, data + rounded, 0.0f);
            entry->mpData = data;
            *mask = data;
            *count = n;
        }
        return true;
    }
    // Reached by the types not handled above, and by those too when there is no skeleton. With
    // groups on the track they are refused unless the preference or the agent's flag lets them in.
    return ChoreConfig::ResourceGroupBypass.mValue ||
           (mpChoreAgent && mpChoreAgent->mFlags.Test(ChoreAgent::eNonSkeletalWithGroups));
}

// Routes one value of a track to the mixer of its name, making the mixer on first need. The
// caller's pointer is cleared before any further test, so it is null after a refusal too; only the
// return value tells whether the value went to a mixer.
bool ChoreAgentInst::AddAnimatedValue(const ChoreResourceContext& context,
                                      AnimationValueInterfaceBase** value) {
    if (!value || !*value) return false;
    AnimationValueInterfaceBase* v = *value;
    *value = nullptr;
    const int32_t code = v->GetType();
    if (mpChoreAgent && mpChoreAgent->mFlags.Test(ChoreAgent::eNoMoverOrAttachment) &&
        (code == 4 || (v->mFlags & eAnimValue_Attachment)))
        return false;
    // Control values drive controllers; the blocking transforms reach the
    // agent only through a BlockingValue.
    if (v->mName == ChoreNames::kTime || v->mName == ChoreNames::kContribution ||
        v->mName == ChoreNames::kAdditiveMix || code == 7)
        return false;
    if (!context.mpController) return false;
    // Defaults for an unfiltered value: the full weight table with a count of 1.
    // FilterByResourceGroups replaces them only for partial weights.
    const float* mask = GetFullWeightTable();
    int32_t maskCount = 1;
    if (!FilterByResourceGroups(context, v, &mask, &maskCount)) return false;

    ChoreResource* track = context.mpResource;
    const bool walkTrack = track && track->mFlags.Test(ChoreResource::eWalkController);
    BlockingValue* wrapper = nullptr;
    if (code == 4) {
        bool attachOverride = false;
        // Only a preference that exists and is false counts; a missing one keeps the blocking on.
        // When it is false and this agent or the secondary one attaches to another agent, the
        // blocking value goes to the mixer unwrapped.
        if (PropertySet* prefs = GameEngine::GetPreferencesObject())
            if (const bool* blockWhileAttaching =
                    prefs->GetKeyValue<bool>(ChoreNames::kBlockWhileAttachingKey);
                blockWhileAttaching && !*blockWhileAttaching)
                attachOverride = AttachesToAgent(mpChoreAgent) ||
                                 (context.mpSecondaryAgentInst &&
                                  AttachesToAgent(context.mpSecondaryAgentInst->mpChoreAgent));
        if (v->mName == ChoreNames::kBlocking && context.mpBlockingValue && !attachOverride) {
            wrapper = new BlockingValue();
            if (wrapper) {
                Ptr<PlaybackController> creator(context.mpController);
                wrapper->Initialize(mpChoreAgent ? mpChoreAgent->mAgentName : String(), v,
                                    context.mpBlockingValue, context.mpAttachmentKeyValue, &creator);
                // Holding v shows that Initialize accepted the tracks. From here on the wrapper
                // stands in for v, and v is marked as owned by its holder.
                if (wrapper->GetWrappedValue() == v) {
                    wrapper->mFlags |= eAnimValue_OwnedByHolder;
                    v = wrapper;
                } else {
                    // Tracks of the wrong type: the value goes on unblocked.
                    delete wrapper;
                    wrapper = nullptr;
                }
            }
        } else if (v->mName == ChoreNames::kPathBlocking &&
                   !(track && track->mFlags.Test(ChoreResource::ePathBlocking)) &&
                   gServices.mpSetPathBlockingController) {
            gServices.mpSetPathBlockingController(v, mpChoreInst, context.mpController);
        }
    }

    // Blocking from a walk track gets a mixer under another name, so it is not mixed with the
    // ordinary blocking of the same agent.
    const Symbol mixerName =
        walkTrack && v->mName == ChoreNames::kBlocking ? ChoreNames::kAlternateBlockingMixer : v->mName;
    MetaClassDescription* valueClass = v->GetValueClass();
    // Name, class, type and the two property flags must all match, so a runtime property does not
    // share a mixer with a plain value of the same name.
    AnimationValueInterfaceBase* found =
        mAnimation.FindValue(mixerName, valueClass, v->GetType(),
                             v->mFlags & (eAnimValue_RuntimeProperty | eAnimValue_TransientProperty));
    AnimationMixerBase* mixer = found ? found->AsMixer() : nullptr;
    if (!mixer) {
        mixer = MetaClassDescription::CreateAnimMixer(valueClass);
        AnimationValueInterfaceBase* added = mixer;
        if (mixer) {
            // The aggregated animation owns its mixers whatever the value says.
            mixer->mFlags |= v->mFlags & ~(eAnimValue_OwnedByHolder | eAnimValue_NotOwnedByAnimation);
            mixer->mName = mixerName;
            mAnimation.AddValue(&added);
        }
        // AddValue clears the pointer it takes, so a pointer still set here means that the
        // animation did not accept the mixer.
        if (!mixer || added) {
            delete mixer;
            if (mixer)
                EngineLog("animation", "no room for the mixer of %s: the value is refused",
                          mixerName.AsDebugString());
            else
                LogNoMixerOnce(valueClass);
            if (wrapper) {
                wrapper->Unwrap();
                delete wrapper;
            }
            return false;
        }
    }

    HandleBase transitionMap;
    if (track)
        if (const Handle<TransitionMap>* map =
                track->mResourceProperties.GetKeyValue<Handle<TransitionMap>>(ChoreNames::kTransitionMapKey))
            transitionMap = *map;
    // The track's own transition map wins; the chore instance's map is only a fallback. If both
    // are empty, the mixer gets an empty handle.
    if (transitionMap.IsEmpty() && mpChoreInst) transitionMap = mpChoreInst->mhTransitionMap;
    AnimationValueInterfaceBase* handed = v;
    mixer->AddValue(context.mpController, &handed, transitionMap, mask, maskCount);
    return true;
}

// Ends the instance's hold on the scene while the object itself lives on. The camera layer is
// popped before the agent is reset, since the pop needs the agent's scene.
void ChoreAgentInst::OnControllerStopped(PlaybackController*) {
    SetController(nullptr);
    PopCameraLayer();
    mpAgent.Reset();
    FreeSyncValues();
}

// Applies the track's attachment when the controller becomes active, and undoes it when it is no
// longer active. Nothing happens once the agent is gone, as after OnControllerStopped.
void ChoreAgentInst::OnPlayStateChanged(PlaybackController* controller) {
    Agent* agent = mpAgent.Get();
    if (!agent || !controller || !mpChoreAgent) return;
    const bool active = controller->TestFlags(PlaybackController::eActive);
    // The walk system is told only if this instance has a blocking mixer, that is, if the chore
    // moves the agent.
    if (active && gServices.mpNotifyWalkBlocking && mAnimation.FindValue(ChoreNames::kBlocking))
        gServices.mpNotifyWalkBlocking(agent);
    const ChoreAgent::Attachment& attachment = mpChoreAgent->mAttachment;
    if (!attachment.mbDoAttach) return;
    PropertySet* props = agent->mhAgentProps.GetObject();
    if (!props) return;
    const Symbol locationKey(Agent::kAttachmentKey);
    Scene* scene = agent->GetScene();

    if (active) {
        LocationInfo location;
        // Starts from the current location, so whatever the attachment does not set is kept. If
        // the target agent is not found, this location is written back as it was.
        if (const LocationInfo* current = props->GetKeyValue<LocationInfo>(locationKey)) location = *current;
        if (IsNothing(attachment.mAttachTo)) {
            location.mAttachmentAgent = String();
            location.mAttachmentNode = Symbol();
        } else {
            // The track names its target as the chore knows it. The recursive mapping also applies
            // the renames of the parent chores, so a sub-chore attaches to the agent really in
            // use.
            const String targetName =
                mpChoreInst ? mpChoreInst->MapAgentName(attachment.mAttachTo, true) : attachment.mAttachTo;
            if (Agent* target = Agent::FindAgentInScene(Symbol(targetName), scene, false)) {
                location.mAttachmentAgent = target->GetName();
                location.mAttachmentNode = Symbol(attachment.mAttachToNode);
                if (!attachment.mbAttachPreserveWorldPos) {
                    location.SetInitialLocalTransform(
                        Transform(attachment.mAttachQuat, attachment.mAttachPos));
                } else if (Ptr<Node> node = location.GetAttachmentNode(scene, false)) {
                    // Keeps the agent where it stands by expressing its world transform relative
                    // to the node: without rotation, an agent at x = 5 under a node at x = 3 gets
                    // a local x of 2.
                    location.SetInitialLocalTransform(
                        Agent::GetGlobalTransform(agent).RelativeTo(node->GetGlobalTransform()));
                }
            }
        }
        props->SetKeyValue(locationKey, location);
        return;
    }
    if (attachment.mbLeaveAttachedWhenComplete) return;
    // True only if the agent overrides its location and the scene's own properties give a location
    // with neither agent nor node. In that case the override can simply be removed.
    bool detach = false;
    if (props->ExistKey(locationKey, false))
        if (PropertySet* sceneProps = Agent::GetSceneProperties(agent).GetObject())
            if (const LocationInfo* authored = sceneProps->GetKeyValue<LocationInfo>(locationKey))
                detach = authored->mAttachmentAgent.empty() && authored->mAttachmentNode.IsEmpty();
    if (detach) {
        // The authored location hangs under nothing: the agent stays where
        // the chore left it.
        const Transform world = Agent::GetGlobalTransform(agent);
        props->RemoveKey(locationKey);
        props->CallChangedKeyCallbacks(false);
        if (Node* node = agent->GetNode()) node->SetWorldTransform(world, false);
        return;
    }
    // In the other cases removing the key could hang the agent under its authored parent again, so
    // a location without a parent is written at the present world transform.
    LocationInfo free(String(), Symbol(), Agent::GetGlobalTransform(agent));
    props->SetKeyValue(locationKey, free);
}

// ---------------------------------------------------------------------------
// ChoreInst

void ChoreInst::SetServices(const Services& services) { gServices = services; }

const ChoreInst::Services& ChoreInst::GetServices() { return gServices; }

ChoreInst::ChoreInst() {
    Instances().AddTail(this);
    mbListed = true;
}

// The copy shares the chore, controller, names and parent, and is listed as an instance of its
// own. It does not take over the agent instances, the end callbacks or mbPlaysController, the flag
// that lets a destructor kill the controller.
ChoreInst::ChoreInst(const ChoreInst& other)
    : ListNode<ChoreInst, 0>(),
      WeakPointerID(),
      mhChore(other.mhChore),
      mpController(other.mpController),
      mAgentNames(other.mAgentNames),
      mpClipFilter(other.mpClipFilter),
      mpParentInst(other.mpParentInst),
      mhTransitionMap(other.mhTransitionMap) {
    Instances().AddTail(this);
    mbListed = true;
}

ChoreInst::~ChoreInst() {
    if (mpController && mbPlaysController) {
        // Kill can lead to OnControllerStopped, which clears mpController; the extra reference
        // keeps the controller alive until the call is over.
        const Ptr<PlaybackController> held = mpController;
        held->Kill();
        PlaybackController::DeleteUnreferenced();
    }
    while (ChoreAgentInst* instance = mAgentInsts.GetHead()) {
        mAgentInsts.Remove(instance);
        delete instance;
    }
    mAgentNames.clear();
    mhChore.Clear();
    Unlist();
    // An instance that goes before its controller stopped ends here.
    mEndCallbacks.Call(this, GetMetaClassDescription<ChoreInst>());
    mEndCallbacks.Clear();
    if (PlaybackController* controller = mpController.get())
        controller->GetStopCallbacks().RemoveMethod(this, &ChoreInst::OnControllerStopped);
    mpController = nullptr;
}

void ChoreInst::Unlist() {
    if (!mbListed) return;
    // Done before the removal, while this instance's link to the next one still holds, so that a
    // running UpdateAllSyncValues goes on with a listed instance.
    if (gSyncWalkNext == this) gSyncWalkNext = ChoreInstList::Next(this);
    Instances().Remove(this);
    mbListed = false;
}

void ChoreInst::SetChore(const HandleBase& chore) { mhChore = chore; }

Chore* ChoreInst::GetChore() const { return mhChore.GetObject(); }

// Moves the stop callback from the old controller to the new one. A controller set here counts as
// played by this instance, so the destructor kills it; null clears that.
void ChoreInst::SetController(PlaybackController* controller) {
    if (PlaybackController* old = mpController.get())
        old->GetStopCallbacks().RemoveMethod(this, &ChoreInst::OnControllerStopped);
    mpController = controller;
    mbPlaysController = controller != nullptr;
    if (controller)
        controller->GetStopCallbacks().Add(MakeMethodDelegate(this, &ChoreInst::OnControllerStopped));
}

// The normal end of a chore: it lets go of the controller, applies the chore's render delay and
// camera reset, leaves the list and then tells the listeners. The agent instances stay until the
// destructor.
void ChoreInst::OnControllerStopped(PlaybackController* controller) {
    if (controller) controller->GetStopCallbacks().RemoveMethod(this, &ChoreInst::OnControllerStopped);
    mpController = nullptr;
    mbPlaysController = false;
    if (Chore* chore = GetChore()) {
        if (chore->mRenderDelay > 0) GameEngine::RaiseSkipRenderCount(chore->mRenderDelay);
        if (chore->mFlags.Test(Chore::eResetNavCamsOnExit) && gServices.mpResetNavCams)
            gServices.mpResetNavCams();
    }
    Unlist();
    mEndCallbacks.Call(this, GetMetaClassDescription<ChoreInst>());
}

ChoreAgentInst* ChoreInst::FindAgentInst(Symbol name) const {
    for (ChoreAgentInst* a = mAgentInsts.GetHead(); a; a = AgentInstList::Next(a))
        if (a->mpChoreAgent && Symbol(a->mpChoreAgent->mAgentName) == name) return a;
    return nullptr;
}

ChoreAgentInst* ChoreInst::FindAgentInstForAgent(Agent* agent) const {
    for (ChoreAgentInst* a = mAgentInsts.GetHead(); a; a = AgentInstList::Next(a))
        if (a->GetAgent() == agent) return a;
    return nullptr;
}

// Follows renames upwards: if this instance maps A to B and its parent maps B to C, the recursive
// result is C and the plain one B. An unknown name comes back unchanged, and the depth limit ends
// a parent chain that loops.
String ChoreInst::MapAgentName(const String& name, bool recursive) const {
    String result = name;
    const ChoreInst* instance = this;
    for (int32_t depth = 0; instance && depth < kMaxParentDepth; ++depth) {
        const auto found = instance->mAgentNames.find(result);
        if (found != instance->mAgentNames.end()) result = found->second;
        instance = recursive ? instance->mpParentInst.Get() : nullptr;
    }
    return result;
}

// Binds each enabled agent track of the chore. Calling it again is allowed: a track that already
// has an instance only has its tracks started again, and no second instance is made.
void ChoreInst::BindAgents(Scene* scene, const Map<String, String>* remap, bool bindMissing, void*,
                           uint32_t applyFlags) {
    Chore* chore = GetChore();
    if (!chore) {
        EngineLog("animation", "a chore instance without its chore binds no agents");
        return;
    }
    for (int32_t i = 0; i < chore->GetNumAgents(); ++i) {
        ChoreAgent* choreAgent = chore->GetAgent(i);
        if (!choreAgent) continue;
        Rule& rule = choreAgent->mAgentEnabledRule;
        // An empty rule counts as enabled; only a rule whose conditions fail keeps the track out.
        if (!rule.IsEmpty() && !rule.TestConditions()) continue;
        String name = choreAgent->mAgentName;
        if (remap) {
            const auto mapped = remap->find(name);
            if (mapped != remap->end()) name = mapped->second;
        }
        if (name.empty() || name == ChoreNames::kSkipAgentName) continue;
        Agent* agent = Agent::FindAgentInScene(Symbol(name), scene, true);
        // The special names are tried when the plain lookup finds nothing, or finds an agent
        // marked for rebinding. That agent is passed along, so it is kept if the name is not
        // special.
        if (!agent || agent->mbChoreRebind)
            if (Scene* bottom = Scene::GetBottomScene()) agent = FindSpecialAgent(name, scene, bottom, agent);
        // Without an agent, a track still gets an instance if the caller asks for it or if the
        // track stands for the chore itself.
        if (!agent && !bindMissing && !choreAgent->mFlags.Test(ChoreAgent::eStandsForChore)) continue;

        ChoreAgentInst* existing = nullptr;
        for (ChoreAgentInst* a = mAgentInsts.GetHead(); a; a = AgentInstList::Next(a))
            if (a->mpChoreAgent == choreAgent) existing = a;
        if (existing) {
            chore->StartAgentTracks(existing, choreAgent, mpController.get());
            continue;
        }
        // Turned round for CreateAgentInst, which expects the bound name first. With Guard mapped
        // to Bob this holds Bob to Guard, and mAgentNames then gets Guard to Bob. If two tracks
        // map to one agent, the later one stays in the inverse.
        Map<String, String> inverse;
        if (remap)
            for (const auto& [from, to] : *remap)
                inverse[to] = from;
        ChoreAgentInst* instance = CreateAgentInst(choreAgent, agent, inverse.empty() ? nullptr : &inverse);
        // An instance without an agent stays linked and has its sync values updated, but there is
        // no animation manager to play its animation.
        if (!instance || !agent) continue;
        if (AnimationManager* manager = AnimationManager::GetForAgent(agent, true))
            manager->ApplyAnimation(mpController.get(), &instance->mAnimation, applyFlags, HandleBase());
    }
}

// Records the names before the instance is made, so that MapAgentName can already resolve them
// while the chore creates it. The given names are written after the agent's own and win on a
// clash. Null means that there is no track, no chore or no new instance.
ChoreAgentInst* ChoreInst::CreateAgentInst(ChoreAgent* choreAgent, Agent* agent,
                                           const Map<String, String>* names) {
    if (!choreAgent) return nullptr;
    if (agent) mAgentNames[choreAgent->mAgentName] = agent->GetName();
    if (names)
        for (const auto& [bound, choreName] : *names)
            mAgentNames[choreName] = bound;
    Chore* chore = GetChore();
    if (!chore) return nullptr;
    ChoreAgentInst* instance = chore->CreateAgentInstance(choreAgent, agent, mpController.get(), this);
    if (!instance) return nullptr;
    mAgentInsts.AddTail(instance);
    // Registers the callbacks and evaluates the sync values once, so it has to come after the
    // chore has filled the instance.
    instance->SetController(mpController.get());
    return instance;
}

// An update may end chores, so the next instance is kept in gSyncWalkNext, where Unlist can move
// it on, rather than in a local. Instances without an active controller are passed over.
void ChoreInst::UpdateAllSyncValues() {
    for (ChoreInst* instance = Instances().GetHead(); instance; instance = gSyncWalkNext) {
        gSyncWalkNext = ChoreInstList::Next(instance);
        PlaybackController* controller = instance->mpController.get();
        if (!controller || !controller->TestFlags(PlaybackController::eActive)) continue;
        for (ChoreAgentInst* a = instance->mAgentInsts.GetHead(); a; a = AgentInstList::Next(a))
            a->UpdateSyncValues();
    }
    gSyncWalkNext = nullptr;
}

int32_t ChoreInst::GetCount() { return Instances().GetCount(); }

ChoreInst* ChoreInst::GetFirst() { return Instances().GetHead(); }

ChoreInst* ChoreInst::FindForController(PlaybackController* controller) {
    return controller ? controller->GetObjData<ChoreInst>(Symbol(), false) : nullptr;
}

// The agent's scene name is matched against the names of the chore's tracks. A null agent, or a
// controller without a chore instance, gives false.
bool ChoreInst::PlaysStyledChoreAgent(PlaybackController* controller, Agent* agent) {
    ChoreInst* instance = FindForController(controller);
    ChoreAgentInst* agentInst =
        instance && agent ? instance->FindAgentInst(Symbol(agent->GetName())) : nullptr;
    return agentInst && agentInst->TestAgentFlag8();
}
