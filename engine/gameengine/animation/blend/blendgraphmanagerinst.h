// BlendGraphManagerInst: the walk graph player of one agent in one walk
// mode. It owns one graph instance per graph kind (turn to face, start,
// loop, stop), each under a graph controller of its own parented to the
// owning mode controller, merges their animated values into one Animation
// of mixers that it applies to the agent once, and decides frame by frame
// which graph is heard: requests are queued, entered at matching ease
// windows at the same progress through the window, cross-faded and faded
// out. It is the owning controller's object data under the empty name and
// the walk animator's mode player (WalkModePlayer) and, for the pathing
// mode, the walk controller the walk-box path builders ask (by its own graph
// kinds: 1 turn to face, 2 start, 3 loop, 4 stop).
//
// Main thread only, like the walk animator and the playback controllers.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/blend/blendgraph.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/blend/walkmodeplayer.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/scene/world/walk/pathrequest.h"

class Agent;
class BlendGraphInst;

// The root motion of a walk graph sampled at four times: the graph's root
// translation from its start to each time, and each translation's length.
// The distances list the window sample before the blend-end sample; the
// times and offsets list the blend-end sample first.
struct WindowTrackingData {
    float mfStartDistance = 0.0f;
    float mfEndDistance = 0.0f;
    float mfWindowDistance = 0.0f;
    float mfBlendEndDistance = 0.0f;
    float mfStartTime = 0.0f;
    float mfEndTime = 0.0f;
    float mfBlendEndTime = 0.0f;
    float mfWindowTime = 0.0f;
    // A fresh record's offsets are (1, 1, 1) until sampled.
    Vector3 mStartOffset{1.0f, 1.0f, 1.0f};
    Vector3 mEndOffset{1.0f, 1.0f, 1.0f};
    Vector3 mBlendEndOffset{1.0f, 1.0f, 1.0f};
    Vector3 mWindowOffset{1.0f, 1.0f, 1.0f};
};

class BlendGraphManagerInst final : public WalkModePlayer, public WalkController {
public:
    // Graph kinds.
    enum GraphKind : int32_t {
        eBGMGraph_TurnToFace = 1,
        eBGMGraph_Start = 2,
        eBGMGraph_Loop = 3,
        eBGMGraph_Stop = 4,
    };
    // Walk modes.
    enum Mode : int32_t { eBGMMode_Freewalk = 2, eBGMMode_Strafe = 3, eBGMMode_Pathing = 4 };
    // Walk states: for graph kind k, 2k - 1 is "scheduled" and 2k "playing".
    enum State : int32_t {
        eBGMState_Inactive = 0,
        eBGMState_TurnToFaceScheduled = 1,
        eBGMState_TurningToFace = 2,
        eBGMState_StartScheduled = 3,
        eBGMState_Starting = 4,
        eBGMState_LoopScheduled = 5,
        eBGMState_Looping = 6,
        eBGMState_StopScheduled = 7,
        eBGMState_Stopping = 8,
    };

    static constexpr float kDefaultTransitionTime = 0.3f;
    // A retired graph loses this much contribution per second.
    static constexpr float kRetireFadeRate = 5.0f;
    // The agent's float property the sampled graphs read: the heading
    // change in degrees the walk has to make.
    static constexpr Symbol kHeadingChangeKey{uint64_t(0x606CFB719EC70A5Cull)};
    // The agent's bool cleared whenever the current graph reports completion.
    static constexpr Symbol kGraphCompletedKey{uint64_t(0x0AC62E8EDACAE235ull)};

    // One set-up graph.
    struct PlaybackData {
        Ptr<PlaybackController> mpController;
        BlendGraphInst* mpGraphInst = nullptr;  // owned
        int32_t mKind = 0;
        bool IsValid() const { return mpController && mpGraphInst; }
    };
    // Nothing to play: acceptable wherever a request or a promotion checks.
    static PlaybackData sEmptyPlaybackData;

    // The priority graph controllers get when they are set up: -599 at
    // start, -549 after WalkAnimatorUsePrioritiesVer2 with true.
    static int32_t GetWalkGraphPriority();
    static void SetWalkGraphPriority(int32_t priority);

    // Takes over the three references (the caller's are emptied).
    BlendGraphManagerInst(Ptr<Agent>& agent, Handle<BlendGraphManager>& manager,
                          Ptr<PlaybackController>& controller, int32_t mode);
    BlendGraphManagerInst(const BlendGraphManagerInst&) = delete;
    BlendGraphManagerInst& operator=(const BlendGraphManagerInst&) = delete;
    // The description's copy: the controller, manager and agent shared (one
    // more reference each), the settings and entry distances copied; the
    // graphs it would own, the queue, the retired list and the merged
    // animation start empty, and its end leaves the original's controller,
    // graphs and locks alone.
    struct CopyTag {};
    BlendGraphManagerInst(const BlendGraphManagerInst& other, CopyTag);
    ~BlendGraphManagerInst() override;

    // ---- set-up and tear-down (blendgraphmanagerinst.cpp) ------------------

    // The manager's instance for the agent on the controller: made, attached
    // as the controller's object data under the empty name, initialized, and
    // told when the controller stops. Null without a controller.
    static BlendGraphManagerInst* Create(const Handle<BlendGraphManager>& manager, Agent* agent,
                                         PlaybackController* controller, int32_t mode);
    // The instance attached to the controller, or null.
    static BlendGraphManagerInst* Find(PlaybackController* controller);

    void Initialize();
    BlendGraphInst* CreateGraphInstance(Handle<BlendGraph>& graph, Ptr<PlaybackController>& graphController,
                                        int32_t kind, bool useMover);
    // Releases every graph, the agent, the controller and the locks.
    void OnControllerStopped(PlaybackController* controller);
    void ComputeTravelDistances();

    // ---- queries --------------------------------------------------------------

    bool HasGraph(int32_t kind) const override;
    bool IsStopFinishing() const;
    bool IsSteering() const;
    bool IsStopInTransitionWindow() const;
    float GetIncomingWeight() const;
    int32_t GetEffectiveState() const override;
    void SetCurrentHeld(bool held);
    // Specified with no engine user named.
    void GetQueuedKinds(DCArray<float>& out) const;
    // Specified with no engine user named.
    void GetActiveEntryIndices(DCArray<uint32_t>& out) const;
    // Specified with no engine user named.
    void GetOpenWindowFlags(DCArray<uint32_t>& out) const;
    static float GetStartSteeringTime(const BlendGraphInst* graph);
    // The loop's ease-out opening as a fraction of the loop past its ease-in
    // opening; 0 without a loop graph or either opening.
    // Specified with no engine user named.
    float GetLoopWindowPhase() const;
    // Specified with no engine user named.
    static const char* GetWindowName(int32_t kind);
    static const char* GetGraphKindName(int32_t kind);
    // Specified with no engine user named: the walk states' names.
    static const char* GetStateName(int32_t state);
    static const char* GetModeNamePart(int32_t mode);
    static Symbol GetGraphKey(int32_t kind);

    // ---- requests and the frame (blendgraphmanagerinstsequence.cpp) ---------

    void PlayTurnToFace() override;
    void PlayStartAndLoop() override;
    void PlayLoop() override;
    void PlayStop() override;
    void Request(PlaybackData* data);
    void CancelQueuedStops() override;
    void ClearCurrent();
    // True when the current graph completed in this update.
    bool Update(float graphStep, float frameTime);
    void StopAll();
    void UpdateState();
    // Specified with no engine user named.
    void TransitionTo(PlaybackData* data, int32_t window);
    void RemoveQueued(int32_t index);
    // Specified with no engine user named.
    void AdvanceFadeIn(float frameTime);
    void ResetRetiredGraph(PlaybackData* data);

    // ---- root-motion sampling (blendgraphmanagerinstsampling.cpp) -----------

    // What a sampling gives: the sampled kind and its records by window kind.
    struct SampledMotion {
        int32_t mKind = 0;
        std::map<int32_t, WindowTrackingData> mRecords;
    };
    // Kinds 1, 2 and 4 only; the records go under their window kinds. The
    // agent's heading-change property holds `value` meanwhile.
    void SampleGraphMotion(int32_t kind, float value, SampledMotion& result);
    static void SampleMotionRecord(WindowTrackingData& record, BlendGraphInst* graph);
    // The walk controller's view: past the start, the agent walks the path
    // itself; the start candidates of a graph kind at a heading change are
    // its sampled windows (the offset where the window opens, its length,
    // and the length where the blend out of it ends).
    bool IsWalkingFirstSegment() const override { return IsSteering(); }
    void GetStartCandidates(int32_t kind, float headingDegrees, std::vector<StartCandidate>& out) override;

    // ---- the walk animator's view (blendgraphmanagerinstwalk.cpp) -----------

    int32_t GetWalkState() const override { return mState; }
    int32_t GetGraphKind() const override;
    bool IsGraphStopping() const override;
    float GetWalkSpeedScale() const override;
    float GetRunSpeedScale() const override;
    float GetMaxSteeringVelocity() const override;
    float GetMinSteeringVelocity() const override;
    void Reset() override { StopAll(); }
    void Restart() override { StopAll(); }
    void ResetPlayback() override { ComputeTravelDistances(); }
    float GetMaxLeanVelocity() const override;
    float GetMinLeanVelocity() const override;
    bool UsesAnimationMoverData() const override;
    bool UsesAlgorithmicHeadTurn() const override;
    bool HasStopGraph() const override { return HasGraph(eBGMGraph_Stop); }
    bool IsPastStart() const override { return IsSteering(); }
    float GetSteeringEndTime() const override;
    float GetGraphTime() const override;
    float GetNextSlotContribution() const override { return GetIncomingWeight(); }
    float GetGraphLength() const override;
    float GetTurnStartTime() const override;
    bool IsTurnToFaceFinished() const override { return mbTurnToFaceFinished; }
    bool Advance(float graphStep, float frameTime) override { return Update(graphStep, frameTime); }
    bool IsStopComplete() const override { return IsStopFinishing(); }
    void SetInactive() override;
    void ClearCurrentSlot() override { ClearCurrent(); }
    bool CanTransitionOut() const override { return IsStopInTransitionWindow(); }
    void Shutdown(PlaybackController* controller) override { OnControllerStopped(controller); }
    // The instance on the controller goes (deleted) with every callback of
    // the controller that targets it; nothing without one.
    static void Remove(PlaybackController* controller);
    // The manager's idle when the manager is in memory (loaded with `load`);
    // false otherwise.
    static bool GetManagerIdle(const Handle<BlendGraphManager>& manager, bool load, AnimOrChore* idle);
    // The manager asks for the algorithmic head turn (false unloaded).
    static bool ManagerUsesHeadTurn(const Handle<BlendGraphManager>& manager);

    // ---- members, in order ----------------------------------------------------

    Ptr<PlaybackController> mpController;
    Handle<BlendGraphManager> mhManager;
    Ptr<Agent> mpAgent;
    // Requested graphs not yet entered, oldest first: entries of
    // mPlaybackData or sEmptyPlaybackData.
    std::vector<PlaybackData*> mQueue;
    // The set-up graphs by their kind's key; at most four.
    std::map<Symbol, PlaybackData> mPlaybackData;
    bool mbInTransition = false;
    float mfTransitionTimeLeft = 0.0f;
    float mfTransitionTime = kDefaultTransitionTime;
    PlaybackData* mpCurrent = nullptr;
    PlaybackData* mpNext = nullptr;
    int32_t mState = eBGMState_Inactive;
    bool mbStopped = false;
    int32_t mMode = 0;
    float mfMaxSteeringVelocity = 0.0f;
    float mfMinSteeringVelocity = 0.0f;
    bool mbTurnToFaceFinished = false;
    Animation mAnimation;
    // Per graph kind, the root distance of each entry animation by name.
    std::map<int32_t, Map<Symbol, float>> mEntryDistances;
    // Graphs that were left and are fading out.
    std::list<PlaybackData*> mRetired;

private:
    PlaybackData* FindData(int32_t kind);
    const PlaybackData* FindData(int32_t kind) const;
    static bool IsAcceptable(const PlaybackData* data) { return data && (data == &sEmptyPlaybackData || data->IsValid()); }
    bool IsPlayingOrQueued(const PlaybackData* data) const;
    void FadeRetiredGraphs(float frameTime);
    void PromoteNext();
    void TryWindowTransition();
    // Sub-steps 1 to 8 of entering `data` at ease-in window `window` with `progress`.
    void BeginTransition(PlaybackData* data, int32_t window, float progress);
    void UpdateTransition(float frameTime);
    // The cross-fade's timer and weight; true while it goes on.
    bool StepTransitionWeight(float frameTime);
    // Silences the current graph (contribution 0, auxiliary chore stopped).
    void SilenceCurrent();
    void MakeCurrent(PlaybackData* data);
    void Append(PlaybackData* data);
    void SetAgentMoverSteered();
    void ReleaseGraphs();

    bool mbCopy = false;
};

// The type functions of the description: players are made by their
// manager and deleted with their controller's object data; a copy is the
// description's copy above.
struct BlendGraphManagerInstTypeFunctions {
    static void Delete(void* object) { delete static_cast<BlendGraphManagerInst*>(object); }
    static void CopyConstruct(void* to, const void* from) {
        new (to) BlendGraphManagerInst(*static_cast<const BlendGraphManagerInst*>(from),
                                       BlendGraphManagerInst::CopyTag{});
    }
    static void Destroy(void* object) { static_cast<BlendGraphManagerInst*>(object)->~BlendGraphManagerInst(); }
    static constexpr MetaTypeFunctions kTable{nullptr, &Delete, nullptr, &CopyConstruct, &Destroy, nullptr};
};

QV_META_TYPE_NAME(BlendGraphManagerInst, "class BlendGraphManagerInst");
QV_META_DECLARE_TYPE(BlendGraphManagerInst);
QV_META_TYPE_NAME(BlendGraphManagerInst::PlaybackData, "struct BlendGraphManagerInst::PlaybackData");
QV_META_DECLARE_TYPE(BlendGraphManagerInst::PlaybackData);
QV_META_TYPE_NAME(WindowTrackingData, "struct WindowTrackingData");
QV_META_DECLARE_TYPE(WindowTrackingData);
