// The walk graph player's set-up and tear-down: one graph controller and
// graph instance per graph kind the manager names, their values merged into
// one Animation of mixers applied to the agent once; the release of it all
// when the owning controller stops; the travel distances of the entries;
// the queries the walk animator and the path mover read.
#include "gameengine/animation/blend/blendgraphmanagerinst.h"

#include <cmath>

#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/mixer/animationmixer.h"
#include "gameengine/animation/blend/blendgraphinst.h"
#include "gameengine/core/text/debugnametable.h"
#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/scene/world/agents/agent.h"

// Plays several blend graphs as one walk, blending them by contribution. CreateInstance attaches a
// player to the owning controller, Initialize builds a child controller and graph instance per
// graph that resolves, and their values meet in the mixers of mAnimation, applied under the owner.
// Since the graph controllers start at contribution 0, raising or lowering those contributions
// decides which graph is seen. Tear-down runs through OnControllerStopped, reached from the
// owner's stop callback or the destructor, and mixers must be emptied before the graph instances
// whose values they hold. The queries at the end read the current, next and queued playback data
// together with the hold flags.
BlendGraphManagerInst::PlaybackData BlendGraphManagerInst::sEmptyPlaybackData;

namespace {

// Initialize reads this once, so a change through SetWalkGraphPriority reaches players set up
// afterwards, not graph controllers that already exist.
int32_t gWalkGraphPriority = -599;

// The kinds in set-up order.
constexpr int32_t kKinds[] = {BlendGraphManagerInst::eBGMGraph_TurnToFace, BlendGraphManagerInst::eBGMGraph_Start,
                              BlendGraphManagerInst::eBGMGraph_Loop, BlendGraphManagerInst::eBGMGraph_Stop};

// Indexed directly by graph kind, so the order must follow the eBGMGraph values. The empty first
// key doubles as the answer for an invalid kind, which FindData treats as not found.
constexpr Symbol kGraphKeys[] = {Symbol(), Symbol("BGM Turn To Face"), Symbol("BGM Playback Start"),
                                 Symbol("BGM Playback Loop"), Symbol("BGM Playback Stop")};

// Bits a new mixer does not copy from the first value it is made for. Ownership by a holder
// describes that value, not the mixer that gathers it.
constexpr uint32_t kMixerFlagsNotTaken = eAnimValue_OwnedByHolder | 0x800000u;
// Pi / 180: a limit of 90 degrees becomes about 1.5708 radians.
constexpr float kDegreesToRadians = 0.017453292f;

}  // namespace

int32_t BlendGraphManagerInst::GetWalkGraphPriority() { return gWalkGraphPriority; }
void BlendGraphManagerInst::SetWalkGraphPriority(int32_t priority) { gWalkGraphPriority = priority; }

// The range check guards the table index. Kinds outside the four graphs get the empty key instead
// of reading past the array.
Symbol BlendGraphManagerInst::GetGraphKey(int32_t kind) {
    return kind >= eBGMGraph_TurnToFace && kind <= eBGMGraph_Stop ? kGraphKeys[kind] : Symbol();
}

const char* BlendGraphManagerInst::GetGraphKindName(int32_t kind) {
    switch (kind) {
        case eBGMGraph_TurnToFace: return "Turn To Face";
        case eBGMGraph_Start: return "Start";
        case eBGMGraph_Loop: return "Loop";
        case eBGMGraph_Stop: return "Stop";
        default: return "Invalid";
    }
}

// The names follow a pattern that GetEffectiveState relies on: graph kind k is scheduled in state
// 2k - 1 and playing in state 2k. Loop is kind 3, so 5 reads "Loop Scheduled" and 6 reads
// "Looping".
const char* BlendGraphManagerInst::GetStateName(int32_t state) {
    static const char* const kNames[] = {"Inactive",         "Turn To Face Scheduled", "Turning To Face",
                                         "Start Scheduled",  "Starting",               "Loop Scheduled",
                                         "Looping",          "Stop Scheduled",         "Stopping"};
    return state >= 0 && state <= eBGMState_Stopping ? kNames[state] : "Invalid";
}

const char* BlendGraphManagerInst::GetWindowName(int32_t kind) {
    static const char* const kNames[] = {"Window None", "Window A", "Window B", "Window C", "Window D", "Window E",
                                         "Window F",    "Window G", "Window H", "Window I", "Window J", "Window K",
                                         "Window L",    "Window M", "Window N", "Window O", "Window P"};
    return kind >= 0 && kind <= 16 ? kNames[kind] : "Invalid";
}

// The trailing space is part of the name, because Initialize joins the pieces without a separator:
// an agent named X in pathing mode gets "X: Pathing Loop". An unknown mode adds nothing.
const char* BlendGraphManagerInst::GetModeNamePart(int32_t mode) {
    switch (mode) {
        case eBGMMode_Freewalk: return "Freewalk ";
        case eBGMMode_Strafe: return "Strafe ";
        case eBGMMode_Pathing: return "Pathing ";
        default: return "";
    }
}

// ---- creation and tear-down -----------------------------------------------------------------

BlendGraphManagerInst::BlendGraphManagerInst(Ptr<Agent>& agent, Handle<BlendGraphManager>& manager,
                                             Ptr<PlaybackController>& controller, int32_t mode)
    : mMode(mode) {
    // The arguments are references to the caller's variables. Each one is copied and then cleared,
    // so the caller is left holding nothing and the player's own reference is the one that counts.
    mpAgent = agent;
    agent = nullptr;
    mhManager = manager;
    manager.Clear();
    mpController = controller;
    controller = nullptr;
    // With no manager object to read, the member keeps its default transition time.
    if (BlendGraphManager* m = mhManager.GetObject()) mfTransitionTime = m->mfTransitionTime;
}

// Copies the state and the travel distances but not the playback data, the current and next
// graphs, the queue or the mixers, so the graph instances stay with the original. mbCopy tells the
// destructor to leave the shared controller and the graph locks alone.
BlendGraphManagerInst::BlendGraphManagerInst(const BlendGraphManagerInst& other, CopyTag)
    : mpController(other.mpController),
      mhManager(other.mhManager),
      mpAgent(other.mpAgent),
      mbInTransition(other.mbInTransition),
      mfTransitionTimeLeft(other.mfTransitionTimeLeft),
      mfTransitionTime(other.mfTransitionTime),
      mState(other.mState),
      mbStopped(other.mbStopped),
      mMode(other.mMode),
      mfMaxSteeringVelocity(other.mfMaxSteeringVelocity),
      mfMinSteeringVelocity(other.mfMinSteeringVelocity),
      mbTurnToFaceFinished(other.mbTurnToFaceFinished),
      mEntryDistances(other.mEntryDistances),
      mbCopy(true) {}

BlendGraphManagerInst::~BlendGraphManagerInst() {
    if (mbCopy) {
        // Nothing here is the copy's to stop, unlock or take back.
        mpController = nullptr;
        mpAgent = nullptr;
        mhManager.Clear();
        return;
    }
    // The agent's animation manager lets go of the merged values before they go.
    if (mpController && mpAgent)
        if (AnimationManager* manager = AnimationManager::GetForAgent(mpAgent.get(), false))
            manager->OnControllerStopped(mpController.get());
    // The mixers go while the graph instances that supplied their values still exist; the next
    // call deletes those instances.
    mAnimation.Clear();
    // If the stop callback has already run, mpController is null and this returns at once, so the
    // graph locks are not given back a second time.
    OnControllerStopped(mpController.get());
    mQueue.clear();
    mpCurrent = nullptr;
    mpNext = nullptr;
    mpAgent = nullptr;
    mhManager.Clear();
    mEntryDistances.clear();
    mRetired.clear();
}

BlendGraphManagerInst* BlendGraphManager::CreateInstance(Ptr<Agent> agent, PlaybackController* controller,
                                                         int32_t mode) {
    // The player lives as object data of this controller, so without one there is nothing to
    // attach to and no player is made.
    if (!controller) return nullptr;
    Handle<BlendGraphManager> self(GetHandleRecord());
    Ptr<PlaybackController> owner(controller);
    auto* inst = new BlendGraphManagerInst(agent, self, owner, mode);
    if (!controller->AddObjData(inst, Symbol())) {
        EngineLog("animation", "a walk graph player could not be attached to its controller");
        delete inst;
        return nullptr;
    }
    inst->Initialize();
    // Stopping the owner now tears down the whole player. The graph controllers have no such
    // callback for their instances, because CreateGraphInstance takes it off.
    controller->GetStopCallbacks().Add(MakeMethodDelegate(inst, &BlendGraphManagerInst::OnControllerStopped));
    return inst;
}

BlendGraphManagerInst* BlendGraphManagerInst::Create(const Handle<BlendGraphManager>& manager, Agent* agent,
                                                     PlaybackController* controller, int32_t mode) {
    BlendGraphManager* m = manager.GetObject();
    if (!m || !controller) return nullptr;
    // CreateInstance builds the player's handle to the manager from this record, so it has to be
    // set before that call.
    if (!m->GetHandleRecord()) {
        HandleBase record(manager);
        m->SetHandleRecord(record);
    }
    return m->CreateInstance(Ptr<Agent>(agent), controller, mode);
}

BlendGraphManagerInst* BlendGraphManagerInst::Find(PlaybackController* controller) {
    // The empty Symbol must match the name CreateInstance attaches the player under, or the lookup
    // misses it.
    return controller ? controller->GetObjData<BlendGraphManagerInst>(Symbol(), false) : nullptr;
}

void BlendGraphManagerInst::Initialize() {
    BlendGraphManager* manager = mhManager.GetObject();
    if (!manager || !mpController) return;
    mAnimation.Clear();
    // The owner stands at full contribution while every graph controller starts at 0, so the
    // set-up by itself gives no graph any weight.
    mpController->SetContribution(1.0f);
    const int32_t priority = gWalkGraphPriority;
    mfMaxSteeringVelocity = manager->mfMaxManualSteeringVelocityInDegrees * kDegreesToRadians;
    mfMinSteeringVelocity = manager->mfMinManualSteeringVelocityInDegrees * kDegreesToRadians;
    const String agentName = mpAgent ? String(mpAgent->GetName()) : String();

    for (int32_t kind : kKinds) {
        const Handle<BlendGraph>* handle = manager->GetGraphOfKind(kind);
        BlendGraph* graph = handle ? handle->GetObject() : nullptr;
        if (!graph) {
            // An empty handle means the manager has no graph of this kind, which is normal and
            // passes silently. A handle that names a graph but yields no object is logged.
            if (handle && !handle->IsEmpty())
                EngineLog("animation", "%s: the %s graph %s cannot be loaded; it is left out",
                          mhManager.GetObjectName().AsDebugString(), GetGraphKindName(kind),
                          DebugNameTable::Describe(handle->GetObjectName()).c_str());
            continue;
        }
        // Taken before the instance is built, so a kind whose instance creation fails still holds
        // its lock. OnControllerStopped walks the same kinds to give the locks back.
        handle->GetObjectInfo()->AdjustLockCount(1);
        Ptr<PlaybackController> graphController(new PlaybackController());
        HandleBase record(*handle);
        graph->SetHandleRecord(record);
        graphController->SetPriority(priority);
        graphController->SetName(Symbol(agentName + ": " + GetModeNamePart(mMode) + GetGraphKindName(kind)));
        // A stop graph in pathing mode runs without animation mover data whatever the manager
        // says; every other combination follows the manager's setting.
        const bool useMover =
            kind == eBGMGraph_Stop && mMode == eBGMMode_Pathing ? false : manager->mbUseAnimationMoverData;
        Handle<BlendGraph> graphHandle(*handle);
        // CreateGraphInstance empties graphController, so the raw pointer is kept for the code
        // below. It is used only when an instance came back, and that instance holds a reference
        // to the controller.
        PlaybackController* controller = graphController.get();
        BlendGraphInst* inst = CreateGraphInstance(graphHandle, graphController, kind, useMover);
        if (!inst) continue;
        PlaybackData& data = mPlaybackData[GetGraphKey(kind)];
        if (data.mpGraphInst && data.mpGraphInst != inst) delete data.mpGraphInst;
        data.mpController = controller;
        data.mpGraphInst = inst;
        data.mKind = kind;

        Animation& values = inst->GetBlendedAnimation();
        for (int32_t i = 0; i < values.GetValueCount(); ++i) {
            AnimationValueInterfaceBase* value = values.GetValue(i);
            if (!value) continue;
            MetaClassDescription* valueClass = value->GetValueClass();
            // Values of different graphs share a mixer when name, value class and type all agree.
            // If the start and loop graphs both animate the same value, the first creates the
            // mixer and the second joins it, each under its own graph controller, so their
            // contributions blend there.
            AnimationValueInterfaceBase* found = mAnimation.FindValue(value->mName, valueClass, value->GetType());
            AnimationMixerBase* mixer = found ? found->AsMixer() : nullptr;
            if (!found) {
                mixer = MetaClassDescription::CreateAnimMixer(valueClass);
                if (!mixer) continue;
                mixer->mName = value->mName;
                mixer->mFlags |= value->mFlags & ~kMixerFlagsNotTaken;
                AnimationValueInterfaceBase* added = mixer;
                mAnimation.AddValue(&added);
                // A pointer still set after AddValue means the animation did not take the mixer,
                // so it is deleted here and the value is left out.
                if (added) {
                    delete mixer;
                    continue;
                }
            }
            // Also reached when a value of that name was found but is not a mixer; nothing can be
            // added to it, so this graph's value is skipped.
            if (!mixer) continue;
            AnimationValueInterfaceBase* handed = value;
            mixer->AddValue(controller, &handed, HandleBase(), nullptr, 0);
        }
    }

    if (mpAgent)
        if (AnimationManager* animationManager = AnimationManager::GetForAgent(mpAgent.get(), true))
            animationManager->ApplyAnimation(mpController.get(), &mAnimation, 0xFFFFFFFFu, HandleBase());
}

BlendGraphInst* BlendGraphManagerInst::CreateGraphInstance(Handle<BlendGraph>& graphHandle,
                                                           Ptr<PlaybackController>& graphController, int32_t kind,
                                                           bool useMover) {
    BlendGraph* graph = graphHandle.GetObject();
    PlaybackController* controller = graphController.get();
    BlendGraphInst* inst = nullptr;
    if (graph && controller) {
        // The controller is fully set up before the graph instance is created on it. Contribution
        // 0 keeps the graph silent until it is raised, and any type other than non-looping loops.
        controller->SetContribution(0.0f);
        controller->SetLooping(graph->mBlendGraphType.mVal != BlendGraph::eBlendgraph_NonLooping);
        controller->SetLength(1.0f);
        controller->SetParent(mpController);
        controller->SetFlags(PlaybackController::eDrivenByOwner);
        inst = graph->CreateInstance(mpAgent, controller, useMover);
        if (inst) {
            // BlendGraphInst numbers its roles like the graph kinds, so the kind is stored
            // unchanged. GetStartSteeringTime later checks it.
            inst->SetRole(kind);
            // The player owns its graph instances: they go in its tear-down,
            // never behind its back when a graph controller stops.
            controller->GetStopCallbacks().RemoveMethod(inst, &BlendGraphInst::OnGraphControllerStopped);
        }
    }
    // Both references are cleared on failure as well, so the caller must not use either after this
    // call.
    graphHandle.Clear();
    graphController = nullptr;
    return inst;
}

void BlendGraphManagerInst::ReleaseGraphs() {
    for (auto& [key, data] : mPlaybackData) {
        PlaybackController* controller = data.mpController.get();
        if (BlendGraphInst* inst = data.mpGraphInst) {
            if (PlaybackController* graphController = inst->GetController()) graphController->Kill();
            if (PlaybackController* aux = inst->GetAuxiliaryController()) aux->Kill();
        }
        if (controller) controller->Kill();
        // Killing the controllers did not delete the instance, since its stop callback was removed
        // when it was created. It is therefore still valid here, and the explicit call below is
        // what deletes it.
        if (BlendGraphInst* inst = data.mpGraphInst) {
            data.mpGraphInst = nullptr;
            // Releases the locks, kills the entries and deletes the instance.
            inst->OnGraphControllerStopped(inst->GetController());
        }
        data.mpController = nullptr;
    }
    mPlaybackData.clear();
}

void BlendGraphManagerInst::OnControllerStopped(PlaybackController* controller) {
    // The argument serves only as a guard; the work below goes by the members. A null controller,
    // as the destructor passes after an earlier stop, does nothing.
    if (!controller) return;
    if (mpCurrent && mpCurrent->mpController) mpCurrent->mpController->SetContribution(0.0f);
    mpCurrent = nullptr;
    if (mpNext && mpNext->mpController) mpNext->mpController->SetContribution(0.0f);
    mpNext = nullptr;
    mQueue.clear();
    mRetired.clear();
    mbInTransition = false;
    // The mixers hold values that belong to the graph instances, so they are emptied before
    // ReleaseGraphs deletes those instances.
    mAnimation.Clear();
    ReleaseGraphs();
    // Without this the controller would keep a delegate to a player that may be gone by the time
    // it is called.
    if (mpController) mpController->GetStopCallbacks().RemoveByTarget(this);
    mpAgent = nullptr;
    mpController = nullptr;
    // The graphs to unlock are found through the manager, so its handle can be cleared only after
    // this loop.
    if (BlendGraphManager* manager = mhManager.GetObject()) {
        for (int32_t kind : kKinds) {
            const Handle<BlendGraph>* handle = manager->GetGraphOfKind(kind);
            if (handle && handle->GetObjectInfo() && handle->GetObjectInfo()->GetLoadedObject())
                handle->GetObjectInfo()->AdjustLockCount(-1);
        }
    }
    mhManager.Clear();
}

// Measures with the owner and each valid graph controller active at full contribution, because a
// graph at 0 would carry no weight in the blended mover. The distances are stored by kind number,
// not by the key of mPlaybackData. On return the controllers are still active at contribution 1,
// and each graph has been reset.
void BlendGraphManagerInst::ComputeTravelDistances() {
    mEntryDistances.clear();
    if (mpController) {
        mpController->SetContribution(1.0f);
        mpController->SetActiveIfChanged(true);
    }
    for (auto& [key, data] : mPlaybackData) {
        if (!data.IsValid()) continue;
        data.mpController->SetContribution(1.0f);
        data.mpController->SetActiveIfChanged(true);
        Map<Symbol, float> distances;
        data.mpGraphInst->ComputeRootDistances(distances);
        mEntryDistances[data.mKind] = distances;
        data.mpGraphInst->Reset();
    }
}

// ---- queries --------------------------------------------------------------------------------

BlendGraphManagerInst::PlaybackData* BlendGraphManagerInst::FindData(int32_t kind) {
    const Symbol key = GetGraphKey(kind);
    if (key == Symbol()) return nullptr;
    // A find rather than operator[], so that asking about a kind that was not set up does not
    // insert an empty entry.
    auto it = mPlaybackData.find(key);
    return it == mPlaybackData.end() ? nullptr : &it->second;
}

const BlendGraphManagerInst::PlaybackData* BlendGraphManagerInst::FindData(int32_t kind) const {
    // The cast is sound because the non-const version only looks up and changes nothing.
    return const_cast<BlendGraphManagerInst*>(this)->FindData(kind);
}

// An entry exists once the instance for that kind was built, so a graph that failed to load
// answers false, as does every kind after tear-down.
bool BlendGraphManagerInst::HasGraph(int32_t kind) const { return FindData(kind) != nullptr; }

namespace {

bool CrossFadingOrHeld(const BlendGraphInst* inst) {
    return inst && (inst->GetFlags() & BlendGraphInst::eHoldFlags) != 0;
}

}  // namespace

bool BlendGraphManagerInst::IsStopFinishing() const {
    // With no current graph there is nothing left to wait for, so this counts as finishing.
    // Otherwise a stop graph must be playing inside an ease window that closes on a Force End
    // point.
    if (!mpCurrent) return true;
    const BlendGraphInst* inst = mpCurrent->mpGraphInst;
    return mState == eBGMState_Stopping && mpCurrent->mKind == eBGMGraph_Stop && inst &&
           inst->GetCurrentWindowKind() != 0 && inst->WindowClosesOnForceEnd();
}

bool BlendGraphManagerInst::IsSteering() const {
    // States from "Loop Scheduled" on always steer. Up to "Starting" it depends on whether the
    // current graph has passed into manual steering.
    if (mState > eBGMState_Starting) return true;
    return mpCurrent && mpCurrent->mpGraphInst && mpCurrent->mpGraphInst->IsManualSteeringOn();
}

bool BlendGraphManagerInst::IsStopInTransitionWindow() const {
    if (mState != eBGMState_Stopping || !mpCurrent || !mpCurrent->mpGraphInst) return false;
    // A hold flag on the stop graph makes its window read as closed, so a held stop answers false
    // even inside the window.
    return mpCurrent->mpGraphInst->IsTransitionWindowOpen();
}

float BlendGraphManagerInst::GetIncomingWeight() const {
    // While the current graph is not held nothing is coming in, and the weight is 1. When it is
    // held and the next graph stands at contribution 0.3, the answer is 0.3.
    if (!mpCurrent || !CrossFadingOrHeld(mpCurrent->mpGraphInst)) return 1.0f;
    if (mpNext && mpNext->IsValid()) return mpNext->mpController->GetContribution();
    return 1.0f;
}

int32_t BlendGraphManagerInst::GetEffectiveState() const {
    if (!mpCurrent || !CrossFadingOrHeld(mpCurrent->mpGraphInst)) return mState;
    // Playing states are twice the kind, so an incoming loop graph, kind 3, gives 6, the looping
    // state. The incoming graph thus decides the state while the current one is held.
    if (mpNext && mpNext->IsValid()) return 2 * mpNext->mKind;
    // With no next graph, the front of the queue decides. Kinds other than turn-to-face and start,
    // stop included, read as looping.
    if (!mQueue.empty() && mQueue[0] && mQueue[0]->IsValid()) {
        switch (mQueue[0]->mKind) {
            case eBGMGraph_TurnToFace: return eBGMState_TurningToFace;
            case eBGMGraph_Start: return eBGMState_Starting;
            default: return eBGMState_Looping;
        }
    }
    return mState;
}

void BlendGraphManagerInst::SetCurrentHeld(bool held) {
    if (!mpCurrent || !mpCurrent->mpGraphInst) return;
    // This touches just eHoldB. A graph that also has eHoldA set stays held after the release
    // here.
    held ? mpCurrent->mpGraphInst->SetFlags(BlendGraphInst::eHoldB)
         : mpCurrent->mpGraphInst->ClearFlags(BlendGraphInst::eHoldB);
}

void BlendGraphManagerInst::GetQueuedKinds(DCArray<float>& out) const {
    // Kinds are appended as floats to whatever the array already holds. A null queue entry gives 0
    // and so keeps its position.
    for (int32_t i = 0; i < int32_t(mQueue.size()); ++i) out.PushBack(float(mQueue[i] ? mQueue[i]->mKind : 0));
}

void BlendGraphManagerInst::GetActiveEntryIndices(DCArray<uint32_t>& out) const {
    if (!mpCurrent || !mpCurrent->mpGraphInst) return;
    const BlendGraphInst::WeightSet& weights = mpCurrent->mpGraphInst->GetWeights();
    // Unused slots are skipped, so the output can be shorter than eight, and position in it does
    // not match the slot number.
    for (int32_t slot = 0; slot < BlendGraphInst::kMaxWeights; ++slot)
        if (weights.mIndices[slot] != BlendGraphInst::kEmptySlot) out.PushBack(weights.mIndices[slot]);
}

void BlendGraphManagerInst::GetOpenWindowFlags(DCArray<uint32_t>& out) const {
    if (!mpCurrent || !mpCurrent->mpGraphInst) return;
    const DCArray<CorrespondencePoint>& points = mpCurrent->mpGraphInst->GetGraphPoints();
    uint32_t closed = 0;
    for (int32_t i = 0; i < points.GetSize(); ++i) {
        // Ends are merged before the starts of the same point are tested, so a window that ends
        // and starts at one point is not listed. Flag 0x1 starting at points 0 and 1, ending at 2
        // and starting again at 3 is listed twice, for points 0 and 1. The graph time plays no
        // part.
        closed |= points[i].mEaseOutEndFlags.mFlags;
        const uint32_t open = points[i].mEaseOutStartFlags.mFlags;
        for (int32_t bit = 0; bit < 32; ++bit) {
            const uint32_t b = 1u << bit;
            if ((open & b) && !(closed & b)) out.PushBack(b);
        }
    }
}

float BlendGraphManagerInst::GetStartSteeringTime(const BlendGraphInst* graph) {
    // 0 stands both for a graph that is not a start graph and for a start graph without a steering
    // point; callers cannot tell these apart.
    if (!graph || graph->GetRole() != eBGMGraph_Start) return 0.0f;
    const DCArray<CorrespondencePoint>& points = graph->GetGraphPoints();
    for (int32_t i = 0; i < points.GetSize(); ++i)
        if (points[i].mSteeringFlags.mFlags & CorrespondencePoint::eSteeringOn) return points[i].mfTime;
    return 0.0f;
}

// The share of the loop between the first ease-in start and the first ease-out start, measured
// forward in time. A missing loop graph, missing points or either window start absent gives 0.
float BlendGraphManagerInst::GetLoopWindowPhase() const {
    const PlaybackData* loop = FindData(eBGMGraph_Loop);
    if (!loop || !loop->mpGraphInst) return 0.0f;
    const DCArray<CorrespondencePoint>& points = loop->mpGraphInst->GetGraphPoints();
    const int32_t n = points.GetSize();
    if (n == 0) return 0.0f;
    int32_t a = -1;
    int32_t b = -1;
    for (int32_t i = 0; i < n; ++i) {
        if (a < 0 && points[i].mEaseInStartFlags.mFlags) a = i;
        if (b < 0 && points[i].mEaseOutStartFlags.mFlags) b = i;
    }
    // The last point's time serves as the loop length, so the points are expected in time order.
    const float length = points[n - 1].mfTime;
    if (a < 0 || b < 0 || !(length > 0.0f)) return 0.0f;
    float span = points[b].mfTime - points[a].mfTime;
    // The ease-out start lies earlier in the loop, so the span runs over the wrap. With length
    // 2.0, ease-in at 1.5 and ease-out at 0.5, the span is -1.0 + 2.0 = 1.0 and the result 0.5.
    if (b < a) span += length;
    return span / length;
}
