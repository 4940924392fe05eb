/*
 * Plays a blend graph on an agent. Setup makes a controller and an entry instance per graph entry
 * and feeds their animation values into shared mixers in mBlendedAnimation. A frame then turns the
 * agent's properties into a point of the parameter space, looks up weighted entries in the stored
 * geometry and hands the weights to the controllers as contributions. Blending the entries'
 * correspondence points with those weights gives one common timeline; time advances on it and is
 * mapped back to a time within each entry. The order matters, since contributions must be set
 * before times are blended. Stopping the graph controller tears everything down and deletes the
 * instance.
 */
#include "gameengine/animation/blend/blendgraphinst.h"

#include <cmath>

#include "gameengine/animation/mixer/animationmixer.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/skeleton/skeletonpose.h"
#include "gameengine/app/tunables/globalprefsobject.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/properties/propertyset.h"

const Symbol BlendGraphInst::kSourceMoverName(0xE469742866DA9111ull);
const Symbol BlendGraphInst::kBlendedMoverName(0x7DC5F26128EC8012ull);
const Symbol BlendGraphInst::kUseActiveContributionKey(0x8FE24527CD312B9Full);
bool BlendGraphInst::gUseActiveContribution = true;
BlendGraphInst::Services BlendGraphInst::gServices;

namespace {

void OnUseActiveContributionChanged(const bool* value) {
    // A null value leaves the switch as it was.
    if (value) BlendGraphInst::gUseActiveContribution = *value;
}

// The tunable the switch follows.
GlobalPrefsObject<bool> gUseActiveContributionPreference(0, BlendGraphInst::kUseActiveContributionKey, true,
                                                         &OnUseActiveContributionChanged);

// An outer key this close to the looked-up value counts as hit exactly, so one row or layer is
// used instead of two with one weighing almost nothing.
constexpr float kSameKey = 1e-6f;

// Any index other than 0 and 1 answers z, so callers keep the index below 3 themselves.
float& At(Vector3& v, int32_t i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }
float At(const Vector3& v, int32_t i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

// The entry's point j time, 0 when the entry has fewer points (data whose
// entries disagree on their point counts).
float PointTime(const BlendEntryInst& entry, int32_t j) {
    return j >= 0 && size_t(j) < entry.mPoints.size() ? entry.mPoints[size_t(j)]->mfTime : 0.0f;
}

// The 1-D lookup of a row at v into two slots from `first`, scaled.
void LookupRow(const KeyframedValue<int32_t>& row, float v, float scale, BlendGraphInst::WeightSet& out,
               int32_t first) {
    // An empty row writes no slot. The keys must ascend, because the search stops at the first key
    // above v.
    const int32_t count = row.mSamples.GetSize();
    if (count == 0) return;
    const auto& s = row.mSamples;
    int32_t b = 1;
    while (b < count && !(s[b].mTime > v)) ++b;
    // Outside the keys the nearest end entry takes the whole scale and fills one slot; the second
    // slot stays unused. Readers must therefore skip unused slots rather than stop at the first
    // one.
    if (count == 1 || v < s[0].mTime || v >= s[count - 1].mTime) {
        const int32_t k = count == 1 || v < s[0].mTime ? 0 : count - 1;
        out.mWeights[first] = scale;
        out.mIndices[first] = uint32_t(s[k].mValue);
        return;
    }
    // Here s[b - 1] is at or below v and s[b] above it, so the divisor is positive even with
    // duplicate keys. With keys 0, 1 and 3 and v = 1.5, b is 2 and u is 0.25: the entry at key 1
    // gets 0.75 of the scale, the one at key 3 gets 0.25.
    float u = (v - s[b - 1].mTime) / (s[b].mTime - s[b - 1].mTime);
    if (!std::isfinite(u)) return;
    u = std::fmin(std::fmax(u, 0.0f), 1.0f);
    out.mWeights[first] = (1.0f - u) * scale;
    out.mIndices[first] = uint32_t(s[b - 1].mValue);
    out.mWeights[first + 1] = u * scale;
    out.mIndices[first + 1] = uint32_t(s[b].mValue);
}

// Brackets the sorted keys of a map by v: the lower and upper rows used
// (either may be null) and the upper row's share u.
template <class M>
void Bracket(const M& rows, float v, const typename M::mapped_type** lower,
             const typename M::mapped_type** upper, float* u) {
    *lower = *upper = nullptr;
    *u = 0.0f;
    // With keys 0 and 2 and v = 0.5, hi is 2 and lo is 0, so both rows are used and u is 0.25.
    auto hi = rows.lower_bound(v);  // first key at or above v
    const bool hasUpper = hi != rows.end();
    const bool hasLower = hi != rows.begin();
    auto lo = hasLower ? std::prev(hi) : rows.end();
    // At or before the first key, or on hi within the tolerance, the upper row stands alone. An
    // empty map also comes through here and leaves both rows null.
    if (!hasLower || (hasUpper && std::fabs(v - hi->first) <= kSameKey)) {
        if (hasUpper) *upper = &hi->second;
        *u = 1.0f;
        return;
    }
    // Past the last key, or on lo within the tolerance, the lower row stands alone and u stays 0.
    if (!hasUpper || std::fabs(v - lo->first) <= kSameKey) {
        *lower = &lo->second;
        return;
    }
    *lower = &lo->second;
    *upper = &hi->second;
    *u = (v - lo->first) / (hi->first - lo->first);
}

// Two rows of a layer into four slots from `first`, scaled.
void LookupLayer(const BlendGraph::Geometry2D& layer, float rowKey, float inRow, float scale,
                 BlendGraphInst::WeightSet& out, int32_t first) {
    const KeyframedValue<int32_t>* lower = nullptr;
    const KeyframedValue<int32_t>* upper = nullptr;
    float u = 0.0f;
    Bracket(layer, rowKey, &lower, &upper, &u);
    // The lower row owns the slots first and first + 1, the upper row the next two, so neither
    // overwrites the other even when one of them fills a single slot.
    if (lower && upper) {
        LookupRow(*lower, inRow, scale * (1.0f - u), out, first);
        LookupRow(*upper, inRow, scale * u, out, first + 2);
    } else if (const KeyframedValue<int32_t>* single = lower ? lower : upper) {
        LookupRow(*single, inRow, scale, out, first);
    }
}

}  // namespace

// ---- entry instances ----------------------------------------------------------------------

BlendEntryInst::BlendEntryInst(const BlendEntry* entry, PlaybackController* controller,
                               ChoreAgentInst* choreAgentInst, AnimationValueInterfaceBase* moverValue)
    : mpEntry(entry), mpController(controller), mpChoreAgentInst(choreAgentInst), mpMoverValue(moverValue) {
    // mPoints holds pointers into the graph's own entry data, as mpEntry does, so the graph's
    // entries must stay in place for as long as this instance uses them.
    if (entry) entry->GetSortedPoints(mPoints);
}

BlendEntryInst::~BlendEntryInst() = default;

// Emptying mPoints as well makes PointTime answer 0 for this entry from here on. The controller
// reference goes too, so code that still needs the controller must hold its own.
void BlendEntryInst::Clear() {
    mpEntry = nullptr;
    mpController = nullptr;
    mpChoreAgentInst = nullptr;
    mpMoverValue = nullptr;
    mpBlendedAnimation = nullptr;
    mPoints.clear();
}

void BlendEntryInst::RemoveFromMixers(Animation* mixers, PlaybackController* controller) {
    if (!mixers || !controller) return;
    for (int32_t i = 0; i < mixers->GetValueCount(); ++i)
        if (AnimationValueInterfaceBase* value = mixers->GetValue(i))
            if (AnimationMixerBase* mixer = value->AsMixer()) mixer->RemoveController(controller);
}

// Runs when one entry's controller stops while the graph goes on. The entry instance stays in
// mEntries but is empty, so indices stored in the geometry keep pointing at the right entries.
void BlendEntryInst::OnControllerStopped(PlaybackController* controller) {
    if (!controller) return;
    // The mixers let go of the entry's values before the held handles are released, because those
    // handles keep the animation or chore that owns the values.
    RemoveFromMixers(mpBlendedAnimation, controller);
    controller->ReleaseHeldHandles();
    // Takes off the ChoreInst that Initialize attached under the same empty name.
    controller->RemoveObjDataEntry(GetMetaClassDescription<ChoreInst>(), Symbol());
    controller->GetStopCallbacks().RemoveMethod(this, &BlendEntryInst::OnControllerStopped);
    Clear();
}

// ---- the instance --------------------------------------------------------------------------

void BlendGraphInst::WeightSet::Clear() {
    // Both arrays are reset: kEmptySlot is what marks a slot as unused, as a weight of 0 can also
    // belong to a slot in use.
    for (int32_t i = 0; i < kMaxWeights; ++i) {
        mWeights[i] = 0.0f;
        mIndices[i] = kEmptySlot;
    }
}

BlendGraphInst::BlendGraphInst(Ptr<Agent> agent, const Handle<BlendGraph>& graph, PlaybackController* controller)
    : mpController(controller), mhGraph(graph), mpAgent(std::move(agent)) {}

BlendGraphInst::~BlendGraphInst() {
    // The mixers go while the values they hold still live.
    mBlendedAnimation.Clear();
    // The callbacks hold plain pointers to the entry instances. A controller that outlives this
    // object would otherwise call into freed memory when it stops.
    for (Ptr<BlendEntryInst>& entry : mEntries)
        if (entry && entry->mpController)
            entry->mpController->GetStopCallbacks().RemoveMethod(entry.get(), &BlendEntryInst::OnControllerStopped);
    // Skipped after OnGraphControllerStopped, which has already removed the callback and set
    // mpController to null.
    if (mpController) mpController->GetStopCallbacks().RemoveMethod(this, &BlendGraphInst::OnGraphControllerStopped);
    // OnGraphControllerStopped leaves the auxiliary controller to this destructor, so both ways of
    // ending the instance kill it here.
    if (mpAuxiliaryController) {
        mpAuxiliaryController->Kill();
        mpAuxiliaryController = nullptr;
    }
}

BlendGraphInst* BlendGraph::CreateInstance(Ptr<Agent> agent, PlaybackController* controller,
                                           bool includeOtherValues) {
    // The instance reaches the graph through the record given to SetHandleRecord, so that call has
    // to come first. Once Initialize has registered the stop callback, the instance deletes itself
    // when the graph controller stops, and a pointer kept by the caller is dead from then on.
    auto* instance = new BlendGraphInst(std::move(agent), Handle<BlendGraph>(GetHandleRecord()), controller);
    instance->Initialize(includeOtherValues);
    return instance;
}

// Under the switch an active controller weighs its own contribution, not the
// one its parents scale: the graph controller starts at 0 and the walk player
// and the walker fade it and its owner, and a weight scaled by them would no
// longer sum to 1, so the blended times would shrink with the fade (at 0 every
// point sits at 0 and the next step sends each entry to its last point).
float BlendGraphInst::EntryWeight(const PlaybackController* controller) {
    // An entry emptied by OnControllerStopped has no controller and so no longer counts toward the
    // blended times.
    if (!controller) return 0.0f;
    if (!gUseActiveContribution) return controller->GetContribution();
    return controller->TestFlags(PlaybackController::eActive) ? controller->GetContribution() : 0.0f;
}

// Values from different entries that share name, class and type code meet in one mixer, made when
// the first of them arrives. True means the value was handed to the mixer; on false the caller
// still owns what it passed, which GatherValues relies on for its compound.
bool BlendGraphInst::GatherValue(BlendEntryInst* entry, AnimationValueInterfaceBase* value, int32_t typeCode,
                                 AnimationValueInterfaceBase** moverValue) {
    const bool mover = value->mName == kSourceMoverName;
    // The blended mover gets a name of its own, so it can be told from the source movers that feed
    // it.
    const Symbol mixerName = mover ? kBlendedMoverName : value->mName;
    MetaClassDescription* valueClass = value->GetValueClass();
    AnimationValueInterfaceBase* found = mBlendedAnimation.FindValue(mixerName, valueClass, typeCode);
    AnimationMixerBase* mixer = found ? found->AsMixer() : nullptr;
    if (!mixer) {
        mixer = MetaClassDescription::CreateAnimMixer(valueClass);
        if (!mixer) {
            EngineLog("animation", "blend graph: no mixer for value %s; the value is left out",
                      value->mName.AsDebugString());
            return false;
        }
        mixer->mName = mixerName;
        // The source's flags carry over except the ownership bit, which describes how the source
        // is held and says nothing about the new mixer.
        mixer->mFlags = (value->mFlags & ~eAnimValue_OwnedByHolder) | AnimationMixerBase::eMixer_SumLayers;
        mixer->SetType(typeCode);
        AnimationValueInterfaceBase* added = mixer;
        mBlendedAnimation.AddValue(&added);
        // AddValue nulls the pointer when it takes the value. One that is still set means refusal,
        // and the mixer is freed here.
        if (added) {
            delete mixer;
            return false;
        }
    }
    AnimationValueInterfaceBase* handed = value;
    mixer->AddValue(entry->mpController.get(), &handed, HandleBase(), nullptr, 0);
    // The caller gets the entry's source mover value, not the mixer it now feeds.
    if (mover && moverValue) *moverValue = value;
    return true;
}

// Sorts a source's values by type code. Those of code 3 are collected into one compound of code 8
// and handed over together at the end, those of code 8 go in singly, and the rest are taken on
// request. A mover is reported from that last branch alone, so without includeOtherValues
// moverValue stays untouched.
void BlendGraphInst::GatherValues(BlendEntryInst* entry, Animation* source, bool fromChore,
                                  bool includeOtherValues, AnimationValueInterfaceBase** moverValue) {
    SkeletonPoseCompoundValue* compound = nullptr;
    for (int32_t i = 0; i < source->GetValueCount(); ++i) {
        AnimationValueInterfaceBase* value = source->GetValue(i);
        if (!value) continue;
        const int32_t code = value->GetType();
        if (code == 3) {
            if (!compound && (compound = new SkeletonPoseCompoundValue())) {
                compound->mName = Symbol("SkeletonPose");
                compound->SetType(8);
                compound->mFlags |= 0x84000;
            }
            if (compound) compound->AddEntry(value, 1.0f);
        } else if (code == 8) {
            // A chore's value of code 8 is taken only if it is itself a mixer; an animation's is
            // taken as it is.
            if (!fromChore || value->AsMixer()) GatherValue(entry, value, 8, nullptr);
        } else if (includeOtherValues) {
            GatherValue(entry, value, code, moverValue);
        }
    }
    // The compound is the mixer's once handed; a refused one is still ours.
    if (compound && !GatherValue(entry, compound, compound->GetType(), nullptr)) delete compound;
}

void BlendGraphInst::Initialize(bool includeOtherValues) {
    BlendGraph* graph = mhGraph.GetObject();
    if (!graph || !mpController) return;
    // The graph starts silent; whoever owns the controller fades it in.
    mpController->SetContribution(0.0f);
    mBlendedAnimation.Clear();
    int32_t priority = kFirstEntryPriority;
    for (const BlendEntry& entry : graph->mEntries) {
        if (entry.mAnimOrChore.IsEmpty()) return;
        Ptr<PlaybackController> controller(new PlaybackController());
        // Priorities count down, so each entry's controller gets its own: with a first priority of
        // P the third entry has P - 2.
        controller->SetPriority(priority--);
        controller->SetLooping(graph->IsLooping());
        controller->SetLength(entry.mfAnimOrChoreLength);
        controller->SetParent(mpController);
        // The entry does not run its own clock: ApplyEntryTimes sets its time each frame from the
        // common timeline.
        controller->SetFlags(PlaybackController::eDrivenByOwner | PlaybackController::eWalkController);
        controller->SetName(entry.GetAnimOrChoreName());
        Ptr<BlendEntryInst> instance(new BlendEntryInst(&entry, controller.get(), nullptr, nullptr));
        instance->mpBlendedAnimation = &mBlendedAnimation;
        AnimationValueInterfaceBase* moverValue = nullptr;
        if (Animation* animation = entry.mAnimOrChore.mhAnim.GetObject()) {
            // The controller keeps the animation held because the mixers refer to its values
            // directly. The handle is released when the controller stops.
            controller->HoldHandle(entry.mAnimOrChore.mhAnim);
            GatherValues(instance.get(), animation, false, includeOtherValues, &moverValue);
        } else if (Chore* chore = entry.mAnimOrChore.mhChore.GetObject()) {
            controller->HoldHandle(entry.mAnimOrChore.mhChore);
            auto* choreInst = new ChoreInst();
            // A refused ChoreInst still belongs to this code and is deleted; the entry then stays
            // in place but contributes no values.
            if (!controller->AddObjData(choreInst, Symbol())) {
                delete choreInst;
                choreInst = nullptr;
            }
            if (choreInst) {
                choreInst->SetChore(entry.mAnimOrChore.mhChore);
                choreInst->SetController(controller.get());
                Agent* agent = mpAgent.get();
                const String agentName = agent ? agent->GetName() : String();
                Map<String, String> names;
                // A chore agent named default, in any of these three spellings, is mapped to the
                // agent this graph plays on.
                names[String("default")] = agentName;
                names[String("Default")] = agentName;
                names[String("DEFAULT")] = agentName;
                // A chore agent with the playing agent's own name wins over the one named default.
                // If neither is found, the entry gets no values but keeps its place in mEntries.
                int32_t index = chore->FindAgent(Symbol(agentName));
                if (index < 0 && !(agentName == "default")) index = chore->FindAgent(Symbol("default"));
                if (ChoreAgent* choreAgent = chore->GetAgent(index)) {
                    ChoreAgentInst* agentInst = choreInst->CreateAgentInst(choreAgent, agent, &names);
                    if (agentInst) {
                        instance->mpChoreAgentInst = agentInst;
                        if (HandleObjectInfo* info = agentInst->mAnimation.GetCacheInfo())
                            controller->HoldHandle(HandleBase(info));
                        GatherValues(instance.get(), &agentInst->mAnimation, true, includeOtherValues,
                                     &moverValue);
                    }
                }
            }
        }
        instance->mpMoverValue = moverValue;
        // The first entry fixes how many graph points there are. Their times and flags are
        // rewritten by AdvanceTime, but the count stays: extra points of other entries are
        // ignored, and missing ones read as time 0.
        if (mEntries.empty()) {
            mGraphPoints.Clear();
            for (const CorrespondencePoint* p : instance->mPoints) mGraphPoints.PushBack(*p);
        }
        controller->SetContribution(0.0f);
        controller->GetStopCallbacks().Add(MakeMethodDelegate(instance.get(), &BlendEntryInst::OnControllerStopped));
        // Instances are stored in the order of the graph's entries, since the geometry's key
        // values are indices into this array.
        mEntries.push_back(instance);
    }
    mpController->GetStopCallbacks().Add(MakeMethodDelegate(this, &BlendGraphInst::OnGraphControllerStopped));
    if (!graph->mhBlendGraphAuxiliaryChore.IsEmpty()) RestartAuxiliaryChore();
}

void BlendGraphInst::OnGraphControllerStopped(PlaybackController* controller) {
    if (controller) {
        controller->ReleaseHeldHandles();
        controller->GetStopCallbacks().RemoveMethod(this, &BlendGraphInst::OnGraphControllerStopped);
    }
    // The mixers are emptied before the entries' handles are released below, as they still refer
    // to values those handles keep.
    mBlendedAnimation.Clear();
    for (Ptr<BlendEntryInst>& entry : mEntries)
        if (entry && entry->mpController) {
            // The local reference keeps the controller alive through Kill and through Clear, which
            // drops the entry's own reference.
            Ptr<PlaybackController> held = entry->mpController;
            // Removed before Kill, so that stopping the controller cannot call back into the entry
            // while this loop takes it apart.
            held->GetStopCallbacks().RemoveMethod(entry.get(), &BlendEntryInst::OnControllerStopped);
            held->ReleaseHeldHandles();
            held->RemoveObjDataEntry(GetMetaClassDescription<ChoreInst>(), Symbol());
            held->Kill();
            entry->Clear();
        }
    // Tells the destructor that the graph controller has been dealt with. Nothing may touch a
    // member after the delete.
    mpController = nullptr;
    delete this;
}

// ---- the frame -------------------------------------------------------------------------------

Vector3 BlendGraphInst::ReadParameters() const {
    Vector3 p;
    const BlendGraph* graph = mhGraph.GetObject();
    Agent* agent = mpAgent.get();
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    if (!graph || !props) return p;
    for (int32_t i = 0; i < graph->mNumDimensions && i < 3 && i < graph->mParameters.GetSize(); ++i) {
        PropertySet::KeyInfo* key = nullptr;
        props->GetKeyInfo(graph->mParameters[i], &key, nullptr, PropertySet::eKey_SearchParents);
        if (!key || key->GetType() != GetMetaClassDescription<float>()) continue;
        if (const float* value = key->GetValue<float>()) At(p, i) = *value;
    }
    return p;
}

bool BlendGraphInst::Update(float frameTime) {
    const BlendGraph* graph = mhGraph.GetObject();
    // Parameters, dimensions and geometry dimensions must agree in number; otherwise the frame is
    // skipped, with weights and times left as they were.
    if (!graph || graph->mParameters.GetSize() != graph->mNumDimensions ||
        graph->mNumGeometryDimensions != graph->mNumDimensions)
        return false;
    return graph->IsLooping() ? UpdateLooping(frameTime) : UpdateNonLooping(frameTime);
}

bool BlendGraphInst::UpdateLooping(float frameTime) {
    const BlendGraph* graph = mhGraph.GetObject();
    if (!graph) return false;
    const Vector3 p = ReadParameters();
    const float before = mGraphTime;
    // A scale of 0 or less leaves the frame time unscaled. The scaled time also drives the
    // dampening.
    if (graph->mfTimeScale > 0.0f) frameTime *= graph->mfTimeScale;
    ComputeWeights(frameTime, p, graph->mDampen);
    AdvanceTime(frameTime, true, false);
    ApplyEntryTimes();
    // True whenever the graph time did not move forward: a wrap from 0.95 to 0.05 on a timeline of
    // length 1, but also a step that adds nothing.
    return before >= mGraphTime;
}

bool BlendGraphInst::UpdateNonLooping(float frameTime) {
    const BlendGraph* graph = mhGraph.GetObject();
    if (!graph) return false;
    Vector3 p = ReadParameters();
    if (graph->mfTimeScale > 0.0f) frameTime *= graph->mfTimeScale;
    // The first frame takes every parameter as it is. After that a frozen parameter keeps its
    // value in mParameterPoint while the others follow the agent. With as many frozen names as
    // parameters the lookup is skipped and the weights stand until Reset clears the flag.
    if (mFlags & eWeightsComputed) {
        if (graph->mFrozenParameterNames.GetSize() != graph->mParameters.GetSize()) {
            for (int32_t i = 0; i < graph->mParameters.GetSize() && i < 3; ++i)
                for (const Symbol& frozen : graph->mFrozenParameterNames)
                    if (frozen == graph->mParameters[i]) At(p, i) = At(mParameterPoint, i);
            ComputeWeights(frameTime, p, false);
        }
    } else {
        ComputeWeights(frameTime, p, false);
        mFlags |= eWeightsComputed;
    }
    const bool result = AdvanceTime(frameTime, false, false);
    ApplyEntryTimes();
    return result;
}

void BlendGraphInst::ComputeWeights(float frameTime, const Vector3& target, bool dampen) {
    const BlendGraph* graph = mhGraph.GetObject();
    if (!graph) return;
    if (dampen) {
        for (int32_t i = 0; i < graph->mNumDimensions && i < 3; ++i) {
            const float k = i < graph->mDampeningConstants.GetSize() ? graph->mDampeningConstants[i] : 0.0f;
            const float x = At(mParameterPoint, i);
            const float v = At(mParameterVelocity, i);
            // An implicit step of a critically damped spring, so a long frame cannot make it
            // overshoot wildly or blow up. From rest at 0 with target 1, k = 10 and a step of 0.1,
            // h is 4, the velocity becomes 10 / 4 = 2.5 and the point moves to 0.25. With k = 0
            // there is no pull toward the target.
            const float h = (1.0f + k * frameTime) * (1.0f + k * frameTime);
            const float next = h > 0.0f ? (v - (x - At(target, i)) * k * k * frameTime) / h : 0.0f;
            At(mParameterVelocity, i) = next;
            At(mParameterPoint, i) = x + next * frameTime;
        }
    } else {
        mParameterVelocity = target - mParameterPoint;
        mParameterPoint = target;
    }
    mWeights.Clear();
    LookupGeometry(mParameterPoint);
    ValidateWeights();
}

void BlendGraphInst::LookupGeometry(const Vector3& q) {
    const BlendGraph* graph = mhGraph.GetObject();
    if (!graph) return;
    const DCArray<int32_t>& order = graph->mParameterOrder;
    // Maps a nesting level of the geometry, outermost first, to the parameter that keys it.
    // Without a stored order level i uses parameter i; an index outside 0 to 2 reads as 0.
    const auto coordinate = [&](int32_t level) {
        const int32_t index = level < order.GetSize() ? order[level] : level;
        return index >= 0 && index < 3 ? At(q, index) : 0.0f;
    };
    if (const BlendGraph::Geometry1D* row = graph->GetGeometry1D()) {
        LookupRow(*row, q.x, 1.0f, mWeights, 0);
    } else if (const BlendGraph::Geometry2D* rows = graph->GetGeometry2D()) {
        // For two dimensions the first order element decides alone: 0 or no order means x picks
        // the rows and y the place within them, anything else swaps the two.
        const bool swapped = !order.IsEmpty() && order[0] != 0;
        LookupLayer(*rows, swapped ? q.y : q.x, swapped ? q.x : q.y, 1.0f, mWeights, 0);
    } else if (const BlendGraph::Geometry3D* layers = graph->GetGeometry3D()) {
        const BlendGraph::Geometry2D* lower = nullptr;
        const BlendGraph::Geometry2D* upper = nullptr;
        float u = 0.0f;
        Bracket(*layers, coordinate(0), &lower, &upper, &u);
        if (lower && upper) {
            // Each layer has four slots, the upper one first. With a layer share u of 0.25 and
            // both inner shares 0.5, each upper slot gets 0.0625 and each lower slot 0.1875,
            // together 1. Slot order matters, because AdvanceTime takes the point flags from the
            // first used slot.
            LookupLayer(*upper, coordinate(1), coordinate(2), u, mWeights, 0);
            LookupLayer(*lower, coordinate(1), coordinate(2), 1.0f - u, mWeights, 4);
        } else if (const BlendGraph::Geometry2D* single = lower ? lower : upper) {
            LookupLayer(*single, coordinate(1), coordinate(2), 1.0f, mWeights, 0);
        }
    }
}

void BlendGraphInst::ValidateWeights() {
    float sum = 0.0f;
    bool bad = false;
    for (int32_t i = 0; i < kMaxWeights; ++i) {
        if (!mWeights.IsUsed(i)) continue;
        const float w = mWeights.mWeights[i];
        if (!IsValidFloat(w)) bad = true;
        sum += w;
    }
    // An invalid weight, or a sum of about zero as when the lookup filled no slot, brings back the
    // weights of the last frame, so the pose holds instead of dropping out.
    if (bad || (sum >= -1e-6f && sum <= 1e-6f)) mWeights = mPreviousWeights;
}

bool BlendGraphInst::AdvanceTime(float frameTime, bool looping, bool weightsOnly) {
    // Past a Force End the time stands still while the weights may go on changing.
    if (!weightsOnly && (mFlags & eForceEndReached)) frameTime = 0.0f;
    const int32_t count = int32_t(mEntries.size());
    // Contributions are zeroed first so that entries absent from the new weight set fall silent.
    for (Ptr<BlendEntryInst>& entry : mEntries)
        if (entry->mpController) entry->mpController->SetContribution(0.0f);
    for (int32_t i = 0; i < kMaxWeights; ++i)
        if (mWeights.IsUsed(i) && mWeights.mIndices[i] < uint32_t(count))
            if (PlaybackController* c = mEntries[size_t(mWeights.mIndices[i])]->mpController.get())
                c->SetContribution(mWeights.mWeights[i]);
    // The graph time is rebuilt from the entry times under the new weights, which keeps the phase
    // when the weights change. Two entries of lengths 1 and 2, both halfway at 0.5 and 1.0, give
    // 0.875 with weights 0.25 and 0.75, again half of the blended length 1.75.
    if (!weightsOnly) {
        float t = 0.0f;
        for (Ptr<BlendEntryInst>& entry : mEntries) t += EntryWeight(entry->mpController.get()) * entry->mTime;
        mGraphTime = t;
    }
    BlendCorrespondenceTimes();
    for (int32_t i = 0; i < kMaxWeights; ++i) {
        if (!mWeights.IsUsed(i)) continue;
        if (mWeights.mIndices[i] < uint32_t(count)) {
            const BlendEntryInst& first = *mEntries[size_t(mWeights.mIndices[i])];
            // Flags cannot be blended, so they come whole from the entry in the first used slot,
            // which need not be the heaviest. The times just blended are left alone.
            for (int32_t j = 0; j < mGraphPoints.GetSize() && size_t(j) < first.mPoints.size(); ++j) {
                CorrespondencePoint& g = mGraphPoints[j];
                const CorrespondencePoint& e = *first.mPoints[size_t(j)];
                g.mFlags = e.mFlags;
                g.mEaseOutStartFlags = e.mEaseOutStartFlags;
                g.mEaseOutEndFlags = e.mEaseOutEndFlags;
                g.mEaseInStartFlags = e.mEaseInStartFlags;
                g.mEaseInEndFlags = e.mEaseInEndFlags;
                g.mSteeringFlags = e.mSteeringFlags;
                g.mTransitionFlags = e.mTransitionFlags;
            }
        }
        break;
    }
    // Saved after validation, so ValidateWeights has a usable set to fall back on next frame.
    mPreviousWeights = mWeights;
    // Changes the blend without advancing: entries are moved to the present graph time on the new
    // timeline.
    if (weightsOnly) {
        SyncEntriesToGraphTime();
        return false;
    }
    float t = mGraphTime + frameTime;
    const bool wrapped = WrapOrForceEnd(t, looping);
    // Called on a wrap, at the end of a non-looping graph and at a Force End, before the entries
    // move to their new times.
    if (wrapped && gServices.mpMoverWrapped && mpAgent) gServices.mpMoverWrapped(mpAgent.get());
    SyncEntriesToTime(t);
    mGraphTime = t;
    // A looping graph gets false here; UpdateLooping detects its wrap by comparing times.
    return wrapped && !looping;
}

void BlendGraphInst::BlendCorrespondenceTimes() {
    for (int32_t j = 0; j < mGraphPoints.GetSize(); ++j) {
        float t = 0.0f;
        // A point at 0.4 in one entry and 0.6 in another, weighted 0.25 and 0.75, lands at 0.55 on
        // the common timeline.
        for (Ptr<BlendEntryInst>& entry : mEntries)
            t += EntryWeight(entry->mpController.get()) * PointTime(*entry, j);
        mGraphPoints[j].mfTime = t;
    }
}

bool BlendGraphInst::WrapOrForceEnd(float& t, bool looping) {
    if (mFlags & eForceEndReached) return true;
    const int32_t n = mGraphPoints.GetSize();
    if (n > 0) {
        const float last = mGraphPoints[n - 1].mfTime;
        if (t > last && last >= 0.0f) {
            if (!looping) {
                t = last;
                return true;
            }
            // Whole loops are taken off at once, so a long frame may pass the end several times:
            // with last = 1.2 and t = 2.5, loops is 2 and t becomes 0.1. If last is 0 the quotient
            // is not finite, and t is left as it is.
            const float loops = std::trunc(t / last);
            if (loops >= 1.0f && std::isfinite(loops)) t -= loops * last;
            return true;
        }
    }
    if (n > 2)
        for (int32_t i = 0; i <= n - 3; ++i)
            if (mGraphPoints[i].mfTime <= t && t <= mGraphPoints[i + 1].mfTime) {
                // The time is pulled back to the marked point, and the flag makes later calls
                // return at the top until Reset clears it.
                if (mGraphPoints[i].mFlags.Test(CorrespondencePoint::eForceEnd)) {
                    mFlags |= eForceEndReached;
                    t = mGraphPoints[i].mfTime;
                    return true;
                }
                break;
            }
    return false;
}

void BlendGraphInst::SyncEntriesToTime(float t) {
    const BlendGraph* graph = mhGraph.GetObject();
    const bool clamp = graph && !graph->IsLooping();
    const int32_t n = mGraphPoints.GetSize();
    // c is the interval that holds t, -1 when t lies before the first point or no interval exists,
    // and n when t is past the last point.
    int32_t c = -1;
    for (int32_t i = 0; i + 1 < n; ++i)
        if (mGraphPoints[i].mfTime <= t && t <= mGraphPoints[i + 1].mfTime) {
            c = i;
            break;
        }
    if (c < 0 && n > 0 && t > mGraphPoints[n - 1].mfTime) c = n;
    const auto clamped = [&](const BlendEntryInst& entry, float time) {
        // In a non-looping graph an entry holds at its own end instead of running past its length.
        if (clamp && entry.mpEntry && time > entry.mpEntry->mfAnimOrChoreLength)
            return entry.mpEntry->mfAnimOrChoreLength;
        return time;
    };
    if (c < 0) {
        const float first = n > 0 ? mGraphPoints[0].mfTime : 0.0f;
        // Before the first point the entry times scale in proportion: with the graph's first point
        // at 0.2, t = 0.1 and the entry's first point at 0.3, the entry is at 0.15. The test rules
        // out a division by zero and times outside that stretch.
        const bool zero = n == 0 || first == 0.0f || t < 0.0f || t > first;
        for (Ptr<BlendEntryInst>& entry : mEntries)
            entry->mTime = zero ? 0.0f : clamped(*entry, t / first * PointTime(*entry, 0));
    } else if (c < n) {
        // The share of the interval passed is carried over to each entry: t = 0.5 between 0.4 and
        // 0.8 gives u = 0.25, so an entry with points 0.3 and 0.7 is at 0.4. That keeps matching
        // moments, such as footfalls, together.
        const float span = mGraphPoints[c + 1].mfTime - mGraphPoints[c].mfTime;
        const float u = span != 0.0f ? (t - mGraphPoints[c].mfTime) / span : 0.0f;
        TrackEaseOutWindow(c, t);
        for (Ptr<BlendEntryInst>& entry : mEntries) {
            const float a = PointTime(*entry, c);
            entry->mTime = clamped(*entry, a + (PointTime(*entry, c + 1) - a) * u);
        }
    } else {
        for (Ptr<BlendEntryInst>& entry : mEntries)
            entry->mTime = entry->mPoints.empty() ? 0.0f : entry->mPoints.back()->mfTime;
    }
    // The point's flags act once, when its interval is entered. A point with neither bit of a pair
    // leaves the state as it was, so steering or a transition window stays switched until a later
    // point changes it.
    if (c != mCurrentPointInterval && c >= 0 && c < n) {
        const CorrespondencePoint& p = mGraphPoints[c];
        if (p.mSteeringFlags.Test(CorrespondencePoint::eSteeringOn))
            mFlags |= eManualSteeringOn;
        else if (p.mSteeringFlags.Test(CorrespondencePoint::eSteeringOff))
            mFlags &= ~eManualSteeringOn;
        if (p.mTransitionFlags.Test(CorrespondencePoint::eTransitionWindowOpen))
            mFlags |= eTransitionWindowOpen;
        else if (p.mTransitionFlags.Test(CorrespondencePoint::eTransitionWindowClosed))
            mFlags &= ~eTransitionWindowOpen;
    }
    mCurrentPointInterval = c;
}

void BlendGraphInst::SyncEntriesToGraphTime() {
    const int32_t n = mGraphPoints.GetSize();
    int32_t a = 0;
    for (int32_t i = 0; i + 1 < n; ++i)
        if (mGraphPoints[i].mfTime <= mGraphTime && mGraphTime <= mGraphPoints[i + 1].mfTime) {
            a = i;
            break;
        }
    float f = 0.0f;
    if (a + 1 < n && mGraphTime > mGraphPoints[a].mfTime) {
        const float span = mGraphPoints[a + 1].mfTime - mGraphPoints[a].mfTime;
        f = span != 0.0f ? (mGraphTime - mGraphPoints[a].mfTime) / span : 0.0f;
    }
    for (Ptr<BlendEntryInst>& entry : mEntries)
        if (entry->mPoints.size() > size_t(a + 1)) {
            const float start = PointTime(*entry, a);
            entry->mTime = start + (PointTime(*entry, a + 1) - start) * f;
        }
}

void BlendGraphInst::ApplyEntryTimes() {
    for (Ptr<BlendEntryInst>& entry : mEntries) {
        float t = entry->mTime;
        const float length = entry->mpEntry ? entry->mpEntry->mfAnimOrChoreLength : 0.0f;
        // The small margin lets a time at the very end stay there instead of jumping to 0. With a
        // length of 1.5, a time of 3.2 becomes 0.2; a length of 0 leaves the time unwrapped.
        if (length > 0.0f && t - length > 1e-6f) t -= std::trunc(t / length) * length;
        if (entry->mpController) entry->mpController->SetTime(t);
        if (entry->mpChoreAgentInst) entry->mpChoreAgentInst->UpdateSyncValuesAtTime(t);
    }
}

void BlendGraphInst::Reset() {
    mParameterPoint = Vector3();
    mParameterVelocity = Vector3();
    // Lifts a Force End and makes UpdateNonLooping read every parameter afresh. The interval of -1
    // below lets the flags of the first interval entered take effect again.
    mFlags = 0;
    mCurrentPointInterval = -1;
    RestartAuxiliaryChore();
    if (mpController) mpController->SetContribution(0.0f);
    mWeights.Clear();
    // Otherwise a failed lookup after the reset would bring back weights from the previous run.
    mPreviousWeights.Clear();
    for (Ptr<BlendEntryInst>& entry : mEntries) {
        // AdvanceTime rebuilds the graph time from the entry times, so zeroing these puts the
        // graph back at its start.
        entry->mTime = 0.0f;
        if (entry->mpController) entry->mpController->SetContribution(0.0f);
    }
}
