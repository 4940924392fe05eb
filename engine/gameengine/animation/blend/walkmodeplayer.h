// What a locomotion mode's blend-graph player answers the walk animator.
// The engine's player is the walk blend-graph manager instance on the mode
// controller (animation/blend/blendgraphmanagerinst.h), which the walk
// animator finds there; without one its mode queries answer false, 0 or
// "idle". The walk animator's tests play a double of their own.
#pragma once

#include <cstdint>

class PlaybackController;

class WalkModePlayer {
public:
    // Walk states 0 "Inactive" ... 8 "Stopping".
    enum WalkState : int32_t {
        eInactive = 0,
        eTurnToFaceScheduled = 1,
        eTurningToFace = 2,
        eStartScheduled = 3,
        eStarting = 4,
        eLoopScheduled = 5,
        eLooping = 6,
        eStopScheduled = 7,
        eStopping = 8,
    };
    // The current graph's kind: 1 turn to face, 2 start, 3 loop, 4 stop.
    enum GraphKind : int32_t { eNoGraph = 0, eTurnToFaceGraph = 1, eStartGraph = 2, eLoopGraph = 3, eStopGraph = 4 };

    virtual ~WalkModePlayer() = default;
    virtual int32_t GetWalkState() const = 0;
    virtual int32_t GetGraphKind() const = 0;
    // The current graph is cross-fading into another or held.
    virtual bool IsGraphStopping() const = 0;
    // The manager's speed scales and steering limits (degrees per second).
    virtual float GetWalkSpeedScale() const = 0;
    virtual float GetRunSpeedScale() const = 0;
    virtual float GetMaxSteeringVelocity() const = 0;
    virtual float GetMinSteeringVelocity() const = 0;
    // Everything stops at once; the state becomes "Inactive".
    virtual void Reset() = 0;
    virtual void PlayStartAndLoop() = 0;
    virtual void PlayLoop() = 0;
    virtual void PlayTurnToFace() = 0;
    // A new walk begins from nothing (the path mover's restart).
    virtual void Restart() = 0;
    // A new pathing player measures its graphs' root travel and starts reset.
    virtual void ResetPlayback() { Reset(); }

    // What the mode updates drive. The defaults are a player that never
    // moves: no lean velocities, motion carried by its animations, no head
    // turn and no stop graph, nothing changes on an advance.
    virtual float GetMaxLeanVelocity() const { return 0.0f; }
    virtual float GetMinLeanVelocity() const { return 0.0f; }
    virtual bool UsesAnimationMoverData() const { return true; }
    virtual bool UsesAlgorithmicHeadTurn() const { return false; }
    virtual bool HasStopGraph() const { return false; }
    // The state the player acts on this frame (4 while a start is under way).
    virtual int32_t GetEffectiveState() const { return GetWalkState(); }
    // The player steers: past its start, or its graph has steering on.
    virtual bool IsPastStart() const { return false; }
    // The time from which the current start graph may steer, and that graph's time.
    virtual float GetSteeringEndTime() const { return 0.0f; }
    virtual float GetGraphTime() const { return 0.0f; }
    // The weight of the graph being faded in; 1 without a cross-fade.
    virtual float GetNextSlotContribution() const { return 1.0f; }
    // The current graph's length (0 without one), the time from which it
    // turns the agent (0 when it has no such mark), and whether a
    // turn-to-face graph has finished its turn.
    virtual float GetGraphLength() const { return 0.0f; }
    virtual float GetTurnStartTime() const { return 0.0f; }
    virtual bool IsTurnToFaceFinished() const { return false; }
    // One step by the scaled and the plain delta: true when the current
    // graph completed (wrapped, or reached its end).
    virtual bool Advance(float /*scaledDelta*/, float /*dt*/) { return false; }
    virtual void PlayStop() {}
    // No graph left, or the stop graph is in its closing window.
    virtual bool IsStopComplete() const { return true; }
    // The state becomes "Inactive" and the hold mark is cleared.
    virtual void SetInactive() {}
    // The queued stop graphs go (movement is asked for again).
    virtual void CancelQueuedStops() {}
    // The current graph is silenced and forgotten.
    virtual void ClearCurrentSlot() {}
    // "Stopping" with the stop graph's transition window open.
    virtual bool CanTransitionOut() const { return false; }
    // Controller shutdown: the player lets go of its controller.
    virtual void Shutdown(PlaybackController* /*controller*/) {}
};
