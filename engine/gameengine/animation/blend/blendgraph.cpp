// Blend graphs ("bgh") and blend-graph managers ("bgm"): the graph's stored
// form with its geometry and repairs, the managers' copies, cache records and
// the settings read through a manager handle.
#include "gameengine/animation/blend/blendgraph.h"

#include <algorithm>
#include <vector>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"

// ---- correspondence points -----------------------------------------------------------

uint32_t CorrespondencePoint::WindowBit(int32_t kind) {
    // Kinds count from 1: kind 1 gives 0x1 and kind 3 gives 0x1 << 2 = 0x4. The range test also
    // keeps the shift count from going negative for kind 0.
    return kind >= 1 && kind <= kWindowCount ? 0x1u << (kind - 1) : 0u;
}

int32_t CorrespondencePoint::WindowKind(uint32_t bit) {
    // Undoes WindowBit by search, so 0x4 comes back as 3. The match is exact: 0 or a combination
    // such as 0x3 gives 0.
    for (int32_t kind = 1; kind <= kWindowCount; ++kind)
        if (bit == WindowBit(kind)) return kind;
    return 0;
}

namespace {

// The packed layout of old data: per window (A .. G) the bits of ease-out
// open, ease-out close, ease-in open and ease-in close.
struct PackedWindow {
    // The bit to set in the point's separate flag sets; the other four members are masks tested
    // against the old single word.
    uint32_t window;
    uint32_t easeOutOpen, easeOutClose, easeInOpen, easeInClose;
};
// The distance between a window's bit and its masks differs from row to row, so the conversion
// looks them up instead of shifting.
constexpr PackedWindow kPackedWindows[] = {
    {0x1, 0x10000, 0x20000, 0x100000, 0x200000},
    {0x2, 0x40000, 0x80000, 0x400000, 0x800000},
    {0x4, 0x1000000, 0x2000000, 0x10000000, 0x20000000},
    {0x8, 0x4000000, 0x8000000, 0x40000000, 0x80000000},
    {0x10, 0x100, 0x200, 0x1000, 0x2000},
    {0x20, 0x400, 0x800, 0x4000, 0x8000},
    {0x40, 0x10, 0x20, 0x40, 0x80},
};
constexpr uint32_t kKeptPackedBits = CorrespondencePoint::eLeftFootDown | CorrespondencePoint::eRightFootDown |
                                     CorrespondencePoint::eForceEnd;

}  // namespace

// The old word is saved first because the table tests need bits that the mask then removes from
// mFlags. For example, 0x12000 sets window 0x1 in mEaseOutStartFlags (0x10000) and window 0x10 in
// mEaseInEndFlags (0x2000). The four sets are only added to, so bits already in them stay.
void CorrespondencePoint::ConvertPackedFlags() {
    const uint32_t old = mFlags.mFlags;
    mFlags.mFlags = old & kKeptPackedBits;
    for (const PackedWindow& w : kPackedWindows) {
        if (old & w.easeOutOpen) mEaseOutStartFlags.Set(w.window);
        if (old & w.easeOutClose) mEaseOutEndFlags.Set(w.window);
        if (old & w.easeInOpen) mEaseInStartFlags.Set(w.window);
        if (old & w.easeInClose) mEaseInEndFlags.Set(w.window);
    }
}

// The output points into mCorrespondencePoints, whose stored order is left alone. The pointers
// hold only while that array is unchanged and the entry exists.
void BlendEntry::GetSortedPoints(std::vector<const CorrespondencePoint*>& out) const {
    out.clear();
    const int32_t count = mCorrespondencePoints.GetSize();
    std::vector<const CorrespondencePoint*> order;
    order.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) order.push_back(&mCorrespondencePoints[i]);
    // Stable, so that among equal times the later stored point comes last.
    std::stable_sort(order.begin(), order.end(),
                     [](const CorrespondencePoint* a, const CorrespondencePoint* b) { return a->mfTime < b->mfTime; });
    for (size_t i = 0; i < order.size(); ++i) {
        // Skips a point when the next one has the same time, which leaves the last of each run.
        // Stored times 0.5, 0.2, 0.5 sort to 0.2, 0.5, 0.5 and come out as 0.2 and the later
        // stored 0.5. Times that differ even slightly both stay.
        if (i + 1 < order.size() && order[i + 1]->mfTime == order[i]->mfTime) continue;
        out.push_back(order[i]);
    }
}

// ---- blend graphs --------------------------------------------------------------------

BlendGraph::BlendGraph() = default;
BlendGraph::~BlendGraph() = default;

// A copy shares the source's handle record (one more reference); an
// assignment keeps the target's own.
BlendGraph::BlendGraph(const BlendGraph& other) : mHandleRecord(other.mHandleRecord) { *this = other; }

BlendGraph& BlendGraph::operator=(const BlendGraph& other) {
    // Without this return, CopyGeometry would clear the graph's geometry before reading it, and a
    // graph assigned to itself would lose it.
    if (this == &other) return *this;
    mNumDimensions = other.mNumDimensions;
    mNumGeometryDimensions = other.mNumGeometryDimensions;
    mVersion = other.mVersion;
    mParameters = other.mParameters;
    mFrozenParameterNames = other.mFrozenParameterNames;
    mDampeningConstants = other.mDampeningConstants;
    mEntries = other.mEntries;
    mBlendGraphType = other.mBlendGraphType;
    mDampen = other.mDampen;
    mfTimeScale = other.mfTimeScale;
    mComment = other.mComment;
    mhBlendGraphAuxiliaryChore = other.mhBlendGraphAuxiliaryChore;
    mbInvertParameters = other.mbInvertParameters;
    mParameterOrder = other.mParameterOrder;
    // mGeometryDimensions is not assigned above because the geometry setters derive it. The
    // geometry itself is duplicated, so the two graphs share none.
    CopyGeometry(other);
    return *this;
}

void BlendGraph::CopyGeometry(const BlendGraph& other) {
    ClearGeometry();
    if (other.mpGeometry1D) SetGeometry1D(*other.mpGeometry1D);
    if (other.mpGeometry2D) SetGeometry2D(*other.mpGeometry2D);
    if (other.mpGeometry3D) SetGeometry3D(*other.mpGeometry3D);
}

const BlendGraph::Geometry1D* BlendGraph::GetGeometry1D() const { return mpGeometry1D.get(); }
const BlendGraph::Geometry2D* BlendGraph::GetGeometry2D() const { return mpGeometry2D.get(); }
const BlendGraph::Geometry3D* BlendGraph::GetGeometry3D() const { return mpGeometry3D.get(); }

// Clearing first keeps at most one geometry alive, with mGeometryDimensions naming it; the 2D and
// 3D setters do the same. The argument must not be the graph's own geometry, which is freed before
// the copy is made. The returned reference ends with the next set, clear or assignment.
BlendGraph::Geometry1D& BlendGraph::SetGeometry1D(const Geometry1D& geometry) {
    ClearGeometry();
    mpGeometry1D = std::make_unique<Geometry1D>(geometry);
    mGeometryDimensions = 1;
    return *mpGeometry1D;
}

BlendGraph::Geometry2D& BlendGraph::SetGeometry2D(const Geometry2D& geometry) {
    ClearGeometry();
    mpGeometry2D = std::make_unique<Geometry2D>(geometry);
    mGeometryDimensions = 2;
    return *mpGeometry2D;
}

BlendGraph::Geometry3D& BlendGraph::SetGeometry3D(const Geometry3D& geometry) {
    ClearGeometry();
    mpGeometry3D = std::make_unique<Geometry3D>(geometry);
    mGeometryDimensions = 3;
    return *mpGeometry3D;
}

// The count must fall to 0 together with the pointers, since SerializeGeometry derives its stored
// flag from it.
void BlendGraph::ClearGeometry() {
    mpGeometry1D.reset();
    mpGeometry2D.reset();
    mpGeometry3D.reset();
    mGeometryDimensions = 0;
}

// The graph takes the record before the caller's handle lets go of it, so the record has a holder
// throughout.
void BlendGraph::SetHandleRecord(HandleBase& handle) {
    mHandleRecord.SetObjectInfo(handle.GetObjectInfo());
    handle.SetObjectInfo(nullptr);
}

// Runs after the members are read and before the geometry, whose type depends on the dimension
// count repaired here. The steps add up: version 3 meets the first three version tests, version 5
// only the third.
void BlendGraph::ApplyReadUpgrades(MetaStream* stream) {
    if (mVersion < 4) mNumGeometryDimensions = mNumDimensions;
    if (mVersion < 5 && mBlendGraphType.mVal == eBlendgraph_NonLooping) mFrozenParameterNames = mParameters;
    if (mVersion < 6)
        for (BlendEntry& entry : mEntries)
            for (CorrespondencePoint& point : entry.mCorrespondencePoints) point.ConvertPackedFlags();
    // mVersion keeps the stored number, which SerializeGeometry still tests for 0. Writing the
    // graph is what raises it.
    if (mVersion < kVersion) stream->SetFlags(MetaStream::eFlag_DataConverted);
}

int32_t BlendGraph::SerializeGeometry(MetaStream* stream) {
    // When writing, this is the flag that gets stored; when reading, the stored flag replaces it.
    bool hasGeometry = mGeometryDimensions != 0;
    if (!stream->serialize_bool(hasGeometry)) {
        EngineLog("animation", "blend graph: the stream ends before its geometry flag");
        return eMetaOp_Fail;
    }
    void* object = nullptr;
    MetaClassDescription* type = nullptr;
    if (stream->IsRead()) {
        // Comes before the early returns so that a graph read into again does not keep its earlier
        // geometry. Data of version 0 has its flag consumed, but no geometry is read after it.
        ClearGeometry();
        if (!hasGeometry || mVersion == 0) return eMetaOp_Succeed;
        // The stored count picks the type, as mGeometryDimensions has just been reset. An empty
        // geometry is installed first and then filled in place by the serialize call below.
        switch (mNumGeometryDimensions) {
            case 1:
                object = &SetGeometry1D(Geometry1D());
                type = GetMetaClassDescription<Geometry1D>();
                break;
            case 2:
                object = &SetGeometry2D(Geometry2D());
                type = GetMetaClassDescription<Geometry2D>();
                break;
            case 3:
                object = &SetGeometry3D(Geometry3D());
                type = GetMetaClassDescription<Geometry3D>();
                break;
            default:
                // Nothing more is stored for other counts; the graph cannot weight.
                EngineLog("animation", "blend graph: stored geometry of %d dimensions is not read",
                          mNumGeometryDimensions);
                return eMetaOp_Succeed;
        }
    } else {
        // At most one pointer is set, so the order of these tests does not matter. The reader
        // chooses its type by mNumGeometryDimensions, so that member must agree with the geometry
        // held here for the data to read back.
        if (mpGeometry1D) object = mpGeometry1D.get(), type = GetMetaClassDescription<Geometry1D>();
        if (mpGeometry2D) object = mpGeometry2D.get(), type = GetMetaClassDescription<Geometry2D>();
        if (mpGeometry3D) object = mpGeometry3D.get(), type = GetMetaClassDescription<Geometry3D>();
        if (!object) return eMetaOp_Succeed;
    }
    const int32_t result = Meta::PerformOperation(object, type, nullptr, ::MetaOperation_Serialize, stream);
    // A failed read may leave the geometry partly filled, so it is dropped, and the failure is
    // still returned. A failed write leaves the graph's geometry in place.
    if (result != eMetaOp_Succeed && stream->IsRead()) {
        EngineLog("animation", "blend graph: its %d-dimensional geometry cannot be read; the graph keeps none",
                  mNumGeometryDimensions);
        ClearGeometry();
    }
    return result;
}

int32_t BlendGraph::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData) {
    auto* graph = static_cast<BlendGraph*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!graph || !stream) return eMetaOp_Fail;
    // Set before the members go out so that the stored version matches the current layout. This
    // changes the graph in memory as well.
    if (stream->IsWrite()) graph->mVersion = kVersion;
    int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    if (result != eMetaOp_Succeed) {
        // Upgrades and geometry are skipped after this failure, because both rely on a version and
        // dimension counts that may not have been read.
        if (stream->IsRead()) {
            EngineLog("animation", "blend graph: its members cannot be read; the graph keeps no geometry");
            graph->ClearGeometry();
        }
        return result;
    }
    if (stream->IsRead()) graph->ApplyReadUpgrades(stream);
    result = graph->SerializeGeometry(stream);
    // Dampening defaults for the dimensions without a stored constant.
    static constexpr float kDefaultDampening[3] = {6.0f, 2.0f, 2.0f};
    // The array's size is also the index of the next default: three dimensions with one stored
    // constant of 5 end as 5, 2, 2. The limit of 3 keeps the index inside the table. This runs
    // even when the geometry failed, without changing the result.
    while (graph->mDampeningConstants.GetSize() < graph->mNumDimensions &&
           graph->mDampeningConstants.GetSize() < 3)
        graph->mDampeningConstants.PushBack(kDefaultDampening[graph->mDampeningConstants.GetSize()]);
    return result;
}

// ---- blend-graph managers --------------------------------------------------------------

BlendGraphManager::BlendGraphManager(const BlendGraphManager& other) { *this = other; }

// mpSelfHandleInfo is left out, so an assigned manager keeps its own record and a copy does not
// take the source's, unlike a copied graph. Members are listed by hand; one missing here would
// silently keep the target's old value.
BlendGraphManager& BlendGraphManager::operator=(const BlendGraphManager& other) {
    if (this == &other) return *this;
    mVersion = other.mVersion;
    mfTransitionTime = other.mfTransitionTime;
    mIdleAnimOrChore = other.mIdleAnimOrChore;
    mhFreewalkStartGraph = other.mhFreewalkStartGraph;
    mhFreewalkLoopGraph = other.mhFreewalkLoopGraph;
    mhFreewalkStopGraph = other.mhFreewalkStopGraph;
    mhTurnToFaceGraph = other.mhTurnToFaceGraph;
    mbUseAlgorithmicHeadTurn = other.mbUseAlgorithmicHeadTurn;
    mfMaxManualSteeringVelocityInDegrees = other.mfMaxManualSteeringVelocityInDegrees;
    mfMinManualSteeringVelocityInDegrees = other.mfMinManualSteeringVelocityInDegrees;
    mfMaxLeanInPercentVelocity = other.mfMaxLeanInPercentVelocity;
    mfMinLeanInPercentVelocity = other.mfMinLeanInPercentVelocity;
    mfWalkSpeedScale = other.mfWalkSpeedScale;
    mfRunSpeedScale = other.mfRunSpeedScale;
    mbUseAnimationMoverData = other.mbUseAnimationMoverData;
    return *this;
}

// The record must be read before the handle is reset, or null would be stored.
void BlendGraphManager::SetHandleRecord(HandleBase& handle) {
    mpSelfHandleInfo = handle.GetObjectInfo();
    handle.SetObjectInfo(nullptr);
}

// Any kind outside 1 to 4 gives null, which callers must test for. Otherwise the pointer refers to
// a member and is valid as long as the manager.
const Handle<BlendGraph>* BlendGraphManager::GetGraphOfKind(int32_t kind) const {
    switch (kind) {
        case 1: return &mhTurnToFaceGraph;
        case 2: return &mhFreewalkStartGraph;
        case 3: return &mhFreewalkLoopGraph;
        case 4: return &mhFreewalkStopGraph;
        default: return nullptr;
    }
}

// ---- manager settings through a handle --------------------------------------------------

namespace {

// The manager of the handle, made resident when it names one; the settings
// of a new manager when there is none to be had.
const BlendGraphManager& ResidentManager(const Handle<BlendGraphManager>& handle) {
    // Built on first use and kept until the program ends, so the reference returned for a missing
    // manager stays valid.
    static const BlendGraphManager kNewManager;
    HandleObjectInfo* info = handle.GetObjectInfo();
    if (!info) return kNewManager;
    void* object = info->GetObject();
    // A load is tried only for a record with a name; an unnamed one can still supply an object it
    // already holds. If the load brings nothing, the defaults are returned and no error is
    // reported.
    if (!object && !info->mObjectName.IsEmpty()) {
        info->EnsureIsLoaded();
        object = info->GetLoadedObject();
    }
    return object ? *static_cast<const BlendGraphManager*>(object) : kNewManager;
}

}  // namespace

namespace BlendGraphManagerHandle {

// May load the manager during the call. The setting is returned by value, so the caller keeps no
// reference into the manager.
float GetMaxManualSteeringVelocity(const Handle<BlendGraphManager>& handle) {
    return ResidentManager(handle).mfMaxManualSteeringVelocityInDegrees;
}
float GetMinManualSteeringVelocity(const Handle<BlendGraphManager>& handle) {
    return ResidentManager(handle).mfMinManualSteeringVelocityInDegrees;
}
float GetWalkSpeedScale(const Handle<BlendGraphManager>& handle) {
    return ResidentManager(handle).mfWalkSpeedScale;
}
float GetRunSpeedScale(const Handle<BlendGraphManager>& handle) {
    return ResidentManager(handle).mfRunSpeedScale;
}
// Resolves the handle on each call, as the other getters do, so a manager that becomes available
// later is used from then on. The result alone does not tell a stored setting from a default.
bool GetUseAnimationMoverData(const Handle<BlendGraphManager>& handle) {
    return ResidentManager(handle).mbUseAnimationMoverData;
}

}  // namespace BlendGraphManagerHandle
