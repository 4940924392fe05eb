// BlendGraphInst: one blend graph (blendgraph.h) playing on one agent under
// a graph controller. Every entry plays under a child controller of its
// own; the values of all entries meet in one Animation of mixers. Each
// frame the instance reads the blend parameters from the agent's property
// set, smooths or holds them, weights at most eight entries through the
// graph's blend-space geometry, and advances one graph time that the
// correspondence points map onto every entry's timeline, keeping the
// entries in step. The walk graph player steers it through the ease
// windows, the mover and the auxiliary chore (blendgraphwindows.cpp).
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/blend/blendgraph.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/scene/world/agents/agent.h"

class AnimationValueInterfaceBase;
class ChoreAgentInst;

// The playing state of one entry of a graph instance.
class BlendEntryInst {
public:
    BlendEntryInst(const BlendEntry* entry, PlaybackController* controller, ChoreAgentInst* choreAgentInst,
                   AnimationValueInterfaceBase* moverValue);
    ~BlendEntryInst();
    BlendEntryInst(const BlendEntryInst&) = delete;
    BlendEntryInst& operator=(const BlendEntryInst&) = delete;

    // The entry controller's stop callback: takes the controller's values out
    // of the graph's mixers (they would point at what the locks kept),
    // releases its resource locks, removes the chore instance bound to it,
    // takes itself off the controller and empties this entry instance.
    void OnControllerStopped(PlaybackController* controller);
    // Takes the controller's values out of every mixer of the animation.
    static void RemoveFromMixers(Animation* mixers, PlaybackController* controller);
    // Empties the instance: entry, controller reference, chore agent
    // instance, mover value, points.
    void Clear();

    const BlendEntry* mpEntry = nullptr;
    Ptr<PlaybackController> mpController;
    ChoreAgentInst* mpChoreAgentInst = nullptr;
    AnimationValueInterfaceBase* mpMoverValue = nullptr;
    float mTime = 0.0f;
    std::vector<const CorrespondencePoint*> mPoints;
    // The graph instance's mixers, which hold the entry's values.
    Animation* mpBlendedAnimation = nullptr;

    int32_t mRefCount = 0;
};

inline void PtrModifyRefCount(BlendEntryInst* entry, int delta) {
    entry->mRefCount += delta;
    if (entry->mRefCount == 0) delete entry;
}

class BlendGraphInst {
public:
    // State flags.
    enum : uint32_t {
        eWeightsComputed = 0x1,
        eHoldA = 0x2,
        eHoldB = 0x4,
        eHoldFlags = eHoldA | eHoldB,
        eForceEndReached = 0x8,
        eManualSteeringOn = 0x10,
        eWindowClosesOnForceEnd = 0x20,
        eTransitionWindowOpen = 0x40,
    };
    // Walk graph roles given by the walk graph player.
    enum : int32_t { eRole_None = 0, eRole_TurnToFace = 1, eRole_Start = 2, eRole_Loop = 3, eRole_Stop = 4 };

    static constexpr int32_t kMaxWeights = 8;
    static constexpr uint32_t kEmptySlot = 0xFFFE;
    static constexpr int32_t kFirstEntryPriority = 100000;
    // The name of an entry's source mover value, and of the mixer the
    // movers of all entries meet in.
    static const Symbol kSourceMoverName;
    static const Symbol kBlendedMoverName;
    // The preference key of the active-contribution switch.
    static const Symbol kUseActiveContributionKey;
    // Whether an entry's weight in the sums below counts only while its
    // controller is active (its own contribution then, 0 otherwise) rather
    // than always being its own contribution. Follows the tunable of
    // kUseActiveContributionKey (default true).
    static bool gUseActiveContribution;

    // What other parts of an agent hear of a graph; nothing until registered.
    struct Services {
        // Walking: the graph time wrapped or ended, or a manager's graph
        // steers the agent; the agent's mover marks it (its flag 0x10). The
        // movers fill it (walk/mover.h, above this folder).
        void (*mpMoverWrapped)(Agent* agent) = nullptr;
    };
    static Services gServices;

    struct WeightSet {
        float mWeights[kMaxWeights];
        uint32_t mIndices[kMaxWeights];
        WeightSet() { Clear(); }
        void Clear();
        bool IsUsed(int32_t slot) const { return mIndices[slot] < kEmptySlot; }
    };

    // Bound to the agent, the graph and the graph controller (holding a
    // reference to it); Initialize builds the rest.
    BlendGraphInst(Ptr<Agent> agent, const Handle<BlendGraph>& graph, PlaybackController* controller);
    ~BlendGraphInst();
    BlendGraphInst(const BlendGraphInst&) = delete;
    BlendGraphInst& operator=(const BlendGraphInst&) = delete;

    // ---- set-up and the frame --------------------------------------------------

    // The entry instances, their controllers and the mixers; the graph
    // controller's stop callback, which deletes this instance; the
    // auxiliary chore. An entry that names nothing ends the set-up there:
    // the entries after it, the stop callback and the auxiliary chore are
    // not set up, and the instance is then its owner's to delete.
    void Initialize(bool includeOtherValues);
    // False without doing anything for a graph that is not loaded or whose
    // parameter, dimension and geometry counts disagree; else the looping or
    // non-looping update and its answer.
    bool Update(float frameTime);
    // True when the graph time did not grow (it wrapped).
    bool UpdateLooping(float frameTime);
    // True when the graph time reached the last point or a Force End point.
    bool UpdateNonLooping(float frameTime);
    void ComputeWeights(float frameTime, const Vector3& target, bool dampen);
    bool AdvanceTime(float frameTime, bool looping, bool weightsOnly);
    void SyncEntriesToTime(float graphTime);
    void SyncEntriesToGraphTime();
    bool WrapOrForceEnd(float& graphTime, bool looping);
    void ApplyEntryTimes();
    void BlendCorrespondenceTimes();
    void Reset();
    // The blend parameters read from the agent's property set and its
    // parents (missing keys and keys of other types read 0).
    Vector3 ReadParameters() const;

    // The graph controller's stop callback: releases its resource locks,
    // kills the entry controllers, removes itself and deletes this instance.
    void OnGraphControllerStopped(PlaybackController* controller);

    // ---- windows, marks and steering (blendgraphwindows.cpp) --------------------

    // Kind 0 stands for the whole graph: these answer the last point's time.
    float GetEaseOutOpenTime(int32_t kind) const;
    float GetForceEndTimeAfterWindow(int32_t kind) const;
    // Specified with no engine user named.
    void GetPositionLerpWindow(float& start, float& end) const;
    float GetSteeringStartTime() const;
    bool IsManualSteeringOn() const { return (mFlags & eManualSteeringOn) != 0; }
    // Reads closed while a hold flag is set.
    bool IsTransitionWindowOpen() const {
        return (mFlags & eTransitionWindowOpen) != 0 && (mFlags & eHoldFlags) == 0;
    }
    bool WindowClosesOnForceEnd() const { return (mFlags & eWindowClosesOnForceEnd) != 0; }
    int32_t GetCurrentWindowKind() const { return mCurrentWindowKind; }
    float GetWindowProgress() const { return mWindowProgress; }
    // The ease-out window time of graph time t in point interval c.
    float TrackEaseOutWindow(int32_t pointIndex, float t);
    // Puts the graph into ease-in window `kind` at the fraction of it;
    // false only for kind 0.
    bool StartAtWindow(int32_t kind, float fraction);

    // ---- mover and auxiliary chore (blendgraphwindows.cpp) ---------------------------

    // The blended mover transform at graph time t (identity at 0); its total
    // weight into *weight when given.
    void EvaluateMoverAtTime(float t, Transform& out, float* weight = nullptr);
    void ComputeRootDistances(Map<Symbol, float>& distances);
    void RestartAuxiliaryChore();
    void PlayAuxiliaryChore();

    // ---- access ----------------------------------------------------------------------

    // The weight of an entry's controller in the sums (gUseActiveContribution).
    static float EntryWeight(const PlaybackController* controller);
    BlendGraph* GetGraph() const { return mhGraph.GetObject(); }
    PlaybackController* GetController() const { return mpController.get(); }
    // Test double's entry: the engine never calls this; tests read the instance's agent.
    Agent* GetAgent() const { return mpAgent.get(); }
    Animation& GetBlendedAnimation() { return mBlendedAnimation; }
    // Test double's entry: the engine never calls this; tests read the entry instances.
    int32_t GetEntryCount() const { return int32_t(mEntries.size()); }
    // Test double's entry: the engine never calls this; tests read the entry instances.
    BlendEntryInst* GetEntry(int32_t index) const { return mEntries[size_t(index)].get(); }
    const DCArray<CorrespondencePoint>& GetGraphPoints() const { return mGraphPoints; }
    float GetGraphTime() const { return mGraphTime; }
    // Test double's entry: the engine never calls this; tests set the graph time directly.
    void SetGraphTime(float t) { mGraphTime = t; }
    uint32_t GetFlags() const { return mFlags; }
    void SetFlags(uint32_t mask) { mFlags |= mask; }
    void ClearFlags(uint32_t mask) { mFlags &= ~mask; }
    // Test double's entry: the engine never calls this; tests read the weights of the last update.
    const WeightSet& GetWeights() const { return mWeights; }
    // Test double's entry: the engine never calls this; tests read the parameter point.
    const Vector3& GetParameterPoint() const { return mParameterPoint; }
    // Test double's entry: the engine never calls this; tests read the parameter velocity.
    const Vector3& GetParameterVelocity() const { return mParameterVelocity; }
    int32_t GetRole() const { return mRole; }
    void SetRole(int32_t role) { mRole = role; }
    // Test double's entry: the engine never calls this; tests read the window tracking's state.
    int32_t GetCurrentPointInterval() const { return mCurrentPointInterval; }
    // Test double's entry: the engine never calls this; tests read the window tracking's state.
    int32_t GetWindowOpeningPoint() const { return mWindowOpeningPoint; }
    // Test double's entry: the engine never calls this; tests read the window tracking's state.
    int32_t GetWindowClosingPoint() const { return mWindowClosingPoint; }
    PlaybackController* GetAuxiliaryController() const { return mpAuxiliaryController.get(); }

    // Test double's entry: the engine never calls this; tests set the graph points directly.
    void SetGraphPoints(const DCArray<CorrespondencePoint>& points) { mGraphPoints = points; }

private:
    void GatherValues(BlendEntryInst* entry, Animation* source, bool fromChore, bool includeOtherValues,
                      AnimationValueInterfaceBase** moverValue);
    bool GatherValue(BlendEntryInst* entry, AnimationValueInterfaceBase* value, int32_t typeCode,
                     AnimationValueInterfaceBase** moverValue);
    void LookupGeometry(const Vector3& q);
    void ValidateWeights();

    Ptr<PlaybackController> mpController;
    Handle<BlendGraph> mhGraph;
    std::vector<Ptr<BlendEntryInst>> mEntries;
    Ptr<Agent> mpAgent;
    DCArray<CorrespondencePoint> mGraphPoints;
    Vector3 mParameterPoint;
    Vector3 mParameterVelocity;
    float mGraphTime = 0.0f;
    Animation mBlendedAnimation;
    uint32_t mFlags = 0;
    int32_t mCurrentWindowKind = 0;
    float mWindowProgress = 0.0f;
    WeightSet mWeights;
    WeightSet mPreviousWeights;
    int32_t mWindowOpeningPoint = -1;
    int32_t mWindowClosingPoint = -1;
    int32_t mRole = eRole_None;
    int32_t mCurrentPointInterval = -1;
    Ptr<PlaybackController> mpAuxiliaryController;
};
