// Blend graphs (resource "bgh") and blend-graph managers (resource "bgm"):
// a blend space of animations or chores placed at points of a one- to
// three-dimensional parameter space, the correspondence points that line
// their timelines up, and the walk graphs an agent's free walking plays.
// Stored data, defaults, the stored form with its upgrades of older data,
// and the operations on the data alone; the run-time instance lives in
// blendgraphinst.h.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/enumbase.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/types/metamath.h"

class Agent;
class BlendGraphInst;
class BlendGraphManagerInst;
class MetaStream;
class PlaybackController;

// One mark on an entry's timeline. Point j of every entry of a graph marks
// the same moment of the motion.
class CorrespondencePoint {
public:
    // mFlags bits.
    enum : uint32_t {
        eLeftFootDown = 0x2,
        eRightFootDown = 0x4,
        eForceEnd = 0x8,
        eStartPositionLerp = 0x10,
        eEndPositionLerp = 0x20,
    };
    // mSteeringFlags bits.
    enum : uint32_t { eSteeringOn = 0x1, eSteeringOff = 0x2 };
    // mTransitionFlags bits.
    enum : uint32_t { eTransitionWindowOpen = 0x1, eTransitionWindowClosed = 0x2 };

    // Windows A .. P are kinds 1 .. 16; kind 0 is no window.
    static constexpr int32_t kWindowCount = 16;
    // The flag bit of a kind: 0x1 << (kind - 1); 0 for kinds outside 1 .. 16.
    static uint32_t WindowBit(int32_t kind);
    // The kind of a bit; 0 for anything that is not exactly one of the sixteen bits.
    static int32_t WindowKind(uint32_t bit);

    // Rebuilds the window words from a flag word of the packed layout that
    // data before version 6 stored in mFlags alone; mFlags keeps its foot
    // and Force End bits.
    void ConvertPackedFlags();

    Flags mFlags;
    Flags mEaseOutStartFlags;
    Flags mEaseOutEndFlags;
    Flags mEaseInStartFlags;
    Flags mEaseInEndFlags;
    Flags mSteeringFlags;
    Flags mTransitionFlags;
    float mfTime = 0.0f;
    String mComment;
};

// One animation or chore of a graph, at its point of the parameter space.
class BlendEntry {
public:
    // The points by ascending time; of points with exactly equal times only
    // the last one stored is kept.
    void GetSortedPoints(std::vector<const CorrespondencePoint*>& out) const;
    // The object name of what the entry plays: the animation's, else the chore's.
    const Symbol& GetAnimOrChoreName() const {
        return mAnimOrChore.mhAnim.IsEmpty() ? mAnimOrChore.mhChore.GetObjectName()
                                             : mAnimOrChore.mhAnim.GetObjectName();
    }

    // Stored in the order of the description (the points before the
    // length and the comment); the points sit last in memory.
    Vector3 mParameterValues;
    AnimOrChore mAnimOrChore;
    float mfAnimOrChoreLength = 0.0f;
    String mComment;
    DCArray<CorrespondencePoint> mCorrespondencePoints;
};

class BlendGraph {
public:
    QV_ENUM_WRAPPER(EnumBlendGraphType);
    enum : int32_t { eBlendgraph_Looping = 0, eBlendgraph_NonLooping = 1 };

    // The data version written.
    static constexpr int32_t kVersion = 9;

    // The stored blend-space geometry: key times are parameter values, key
    // values entry indices; rows (2 dimensions) and layers of rows
    // (3 dimensions) are keyed by the outer parameters.
    using Geometry1D = KeyframedValue<int32_t>;
    using Geometry2D = Map<float, KeyframedValue<int32_t>>;
    using Geometry3D = Map<float, Map<float, KeyframedValue<int32_t>>>;

    BlendGraph();
    BlendGraph(const BlendGraph& other);
    BlendGraph& operator=(const BlendGraph& other);
    ~BlendGraph();

    // The geometry's dimension count (0 without geometry) and the geometry
    // of each count: null unless the graph holds that one.
    // Test double's entry: the engine never calls this; tests read the geometry's dimension count.
    int32_t GetGeometryDimensions() const { return mGeometryDimensions; }
    const Geometry1D* GetGeometry1D() const;
    const Geometry2D* GetGeometry2D() const;
    const Geometry3D* GetGeometry3D() const;
    // Replaces the geometry (the authoring tool's and the tests' way in).
    Geometry1D& SetGeometry1D(const Geometry1D& geometry);
    Geometry2D& SetGeometry2D(const Geometry2D& geometry);
    Geometry3D& SetGeometry3D(const Geometry3D& geometry);
    void ClearGeometry();

    bool IsLooping() const { return mBlendGraphType.mVal == eBlendgraph_Looping; }

    // The graph keeps a reference to the handle's record (releasing the one
    // it held), through which its instances are bound to it; the handle is
    // released.
    void SetHandleRecord(HandleBase& handle);
    HandleObjectInfo* GetHandleRecord() const { return mHandleRecord.GetObjectInfo(); }

    // A new instance for the agent under the graph controller, initialized
    // with the flag (blendgraphinst.h); the caller's agent reference is taken.
    BlendGraphInst* CreateInstance(Ptr<Agent> agent, PlaybackController* controller, bool includeOtherValues);

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);

    int32_t mNumDimensions = 0;
    int32_t mNumGeometryDimensions = 0;
    int32_t mVersion = 0;
    DCArray<Symbol> mParameters;
    DCArray<Symbol> mFrozenParameterNames;
    DCArray<float> mDampeningConstants;
    DCArray<BlendEntry> mEntries;

private:
    void CopyGeometry(const BlendGraph& other);
    void ApplyReadUpgrades(MetaStream* stream);
    int32_t SerializeGeometry(MetaStream* stream);

    int32_t mGeometryDimensions = 0;
    std::unique_ptr<Geometry1D> mpGeometry1D;
    std::unique_ptr<Geometry2D> mpGeometry2D;
    std::unique_ptr<Geometry3D> mpGeometry3D;
    HandleBase mHandleRecord;

public:
    EnumBlendGraphType mBlendGraphType;
    bool mDampen = false;
    float mfTimeScale = 1.0f;
    String mComment;
    Handle<Chore> mhBlendGraphAuxiliaryChore;
    int32_t mbInvertParameters = 0;
    DCArray<int32_t> mParameterOrder;
};

// The graphs an agent's free walking plays and the walking tunables.
class BlendGraphManager {
public:
    BlendGraphManager() = default;
    // A copy is no cache entry's: it has no record of its own.
    BlendGraphManager(const BlendGraphManager& other);
    BlendGraphManager& operator=(const BlendGraphManager& other);

    // The manager's own cache record, from which its instances are made: set
    // by the first walk graph player made from the manager's handle, through
    // SetHandleRecord (the handle is released). Not counted: the record owns
    // the manager.
    void SetHandleRecord(HandleBase& handle);
    HandleObjectInfo* GetHandleRecord() const { return mpSelfHandleInfo; }
    // Specified with no engine user named.
    Handle<BlendGraphManager> GetHandleToSelf() const { return Handle<BlendGraphManager>(mpSelfHandleInfo); }

    // The graph of a walk graph kind (1 turn to face, 2 start, 3 loop,
    // 4 stop); null for any other kind.
    const Handle<BlendGraph>* GetGraphOfKind(int32_t kind) const;

    // A new walk graph player for the agent, bound to the controller as its
    // object data, started, and stopped with it; the mode is handed on.
    // Defined with the player (blendgraphmanagerinst.cpp).
    BlendGraphManagerInst* CreateInstance(Ptr<Agent> agent, PlaybackController* controller, int32_t mode);

    int32_t mVersion = 0;
    float mfTransitionTime = 0.3f;
    AnimOrChore mIdleAnimOrChore;
    Handle<BlendGraph> mhFreewalkStartGraph;
    Handle<BlendGraph> mhFreewalkLoopGraph;
    Handle<BlendGraph> mhFreewalkStopGraph;
    Handle<BlendGraph> mhTurnToFaceGraph;
    bool mbUseAlgorithmicHeadTurn = false;
    float mfMaxManualSteeringVelocityInDegrees = 700.0f;
    float mfMinManualSteeringVelocityInDegrees = 100.0f;
    float mfMaxLeanInPercentVelocity = 100.0f;
    float mfMinLeanInPercentVelocity = 50.0f;
    float mfWalkSpeedScale = 1.1f;
    float mfRunSpeedScale = 1.37f;
    bool mbUseAnimationMoverData = true;

private:
    HandleObjectInfo* mpSelfHandleInfo = nullptr;
};

// The settings the walk animator reads through a manager handle: the
// manager is made resident first (loaded now on the main thread, queued
// elsewhere); an empty handle, or one whose manager cannot be had, answers
// the values of a new manager.
namespace BlendGraphManagerHandle {
float GetMaxManualSteeringVelocity(const Handle<BlendGraphManager>& handle);
float GetMinManualSteeringVelocity(const Handle<BlendGraphManager>& handle);
float GetWalkSpeedScale(const Handle<BlendGraphManager>& handle);
float GetRunSpeedScale(const Handle<BlendGraphManager>& handle);
bool GetUseAnimationMoverData(const Handle<BlendGraphManager>& handle);
}  // namespace BlendGraphManagerHandle

QV_META_TYPE_NAME(CorrespondencePoint, "class CorrespondencePoint");
QV_META_TYPE_NAME(BlendEntry, "class BlendEntry");
QV_META_TYPE_NAME(BlendGraph, "class BlendGraph");
QV_META_TYPE_NAME(BlendGraphManager, "class BlendGraphManager");
QV_META_DECLARE_TYPE(CorrespondencePoint);
QV_META_DECLARE_TYPE(BlendEntry);
QV_META_DECLARE_TYPE(BlendGraph);
QV_META_DECLARE_TYPE(BlendGraphManager);
QV_ENUM_WRAPPER_META(BlendGraph::EnumBlendGraphType, "struct BlendGraph::EnumBlendGraphType");
QV_DECLARE_CONTAINER(DCArray<CorrespondencePoint>);
QV_DECLARE_CONTAINER(DCArray<BlendEntry>);
QV_DECLARE_HANDLES(BlendGraph);
QV_DECLARE_HANDLES(BlendGraphManager);
