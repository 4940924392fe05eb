// The shadow tile grid: the view divided into screen tiles for shadows fitted
// per screen region. ShadowTileGrid is the view frustum record (the view
// camera's matrices, its view-space frustum planes and every tile's side
// planes); ShadowReceiverGrid collects per tile the view-space depth range
// of the shadow receivers there and the tile's eight corner points;
// ShadowCasterGrid, one per light, collects per tile the bounds of the
// casters whose shadows reach that tile's receivers. The shadow jobs fill
// the caster grids on worker threads (the per-cell update is locked); the
// receiver grid is filled before and only read by them.
//
// View space: the camera looks along -Z, depth is -z. Tile (column, row):
// column 0 on the left, row 0 at the top. Corner numbering by bits: bit 0
// right, bit 1 top, bit 2 the far depth (ConvexClip's box edges follow it).
#pragma once

#include <cstdint>

#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/math/vector.h"
#include "platform/os/sync.h"

class Camera;
class LightInstance;
class LinearHeap;
struct LightShadowBuildArgs;
struct LightShadowFrame;

struct ShadowTile {
    Vector4 mPlanes[4];  // left, right, top, bottom; inside n . p + w >= 0
    Vector3 mNearCentre;
    Vector3 mFarCentre;
};

struct ShadowTileGrid {
    LinearHeap* mpHeap = nullptr;
    ShadowTile* mpTiles = nullptr;
    Camera* mpCamera = nullptr;
    Camera* mpCameraCopy = nullptr;  // on the frame heap
    // View space: near, far, left, right, top, bottom.
    Vector4 mPlanes[6];
    int32_t mPlaneCount = 6;
    Matrix4 mView;
    Matrix4 mProjection;
    Matrix4 mViewProjection;
    Matrix4 mInverseView;
    float mNear = 0.0f;
    float mFar = 0.0f;
    float mTanHalfFov = 0.0f;  // vertical
    float mAspect = 1.0f;
    // The near-plane rectangle's left and top, the far plane's half extents
    // and the tile step (in units of the half extent at depth 1).
    float mNearLeft = 0.0f;
    float mNearTop = 0.0f;
    float mFarHalfWidth = 0.0f;
    float mFarHalfHeight = 0.0f;
    float mStepX = 0.0f;
    float mStepY = 0.0f;
    int32_t mColumns = 0;
    int32_t mRows = 0;

    // An empty record: six planes, identity matrices, no tiles.
    static void InitFrustum(ShadowTileGrid& grid);
    // Copies the camera onto the heap and builds the tile records; false
    // (the record left empty) without a heap, camera or grid size.
    static bool SetupFrustum(ShadowTileGrid& grid, LinearHeap* heap, int32_t columns, int32_t rows,
                             Camera* camera);

    // A tile's four corners at a depth (bits 0 right, 1 top).
    void TileCorners(int32_t column, int32_t row, float depth, Vector3 out[4]) const;
};

struct ShadowReceiverCell {
    float mMinDepth = 3.402823466e38f;
    float mMaxDepth = -3.402823466e38f;
    Vector3 mCorners[8];
    bool IsUsed() const { return mMaxDepth >= 0.0f; }
};

struct ShadowCellRange {
    int32_t mFirstColumn = 0;
    int32_t mFirstRow = 0;
    int32_t mLastColumn = -1;  // inclusive
    int32_t mLastRow = -1;
    float mNear = 0.0f;
    float mFar = 0.0f;
};

struct ShadowReceiverGrid {
    const ShadowTileGrid* mpFrustum = nullptr;
    ShadowReceiverCell* mpCells = nullptr;

    // Cells from the frustum record's heap; false when it gives none.
    static bool Init(ShadowReceiverGrid& grid, const ShadowTileGrid& frustum);
    // A world-space sphere: its view-space box widens the depth range of
    // every cell it covers.
    static void AddReceiver(ShadowReceiverGrid& grid, const Vector3& centre, float radius);
    static void BuildCellCorners(ShadowReceiverGrid& grid);
    // A receiver set of the frame's grid set-up fed with the world bounding
    // spheres of the scene's meshes that receive shadows, are visible and
    // are reached by the light, then closed. Null without a grid set-up.
    static ShadowReceiverGrid* AddSceneReceivers(LightShadowFrame& frame, const LightShadowBuildArgs& args,
                                                 const LightInstance& light);
    // The cells a view-space box covers; false when it lies beyond the far
    // distance or before the near distance.
    static bool CellRange(const ShadowReceiverGrid& grid, const Vector3& boxMin, const Vector3& boxMax,
                          ShadowCellRange& out);

    ShadowReceiverCell& Cell(int32_t column, int32_t row) const {
        return mpCells[row * mpFrustum->mColumns + column];
    }
};

// The receiver grid is the frame's set of shadow receivers that the lights'
// grid results (ShadowGridResult, one ShadowCasterGrid each) work against.
using ShadowReceiverSet = ShadowReceiverGrid;

struct ShadowCasterCell {
    // Tile-local x and y (-1 to 1 across the tile), depth.
    float mMinX = 1.0f;
    float mMinY = 1.0f;
    float mMaxX = -1.0f;
    float mMaxY = -1.0f;
    float mMinDepth = 3.402823466e38f;
    float mMaxDepth = -1.0f;
};

struct ShadowCasterGrid {
    static constexpr uint32_t kSpinCount = 4000;

    os::CriticalSection mLock{kSpinCount};
    ShadowCasterCell* mpCells = nullptr;
    Vector3 mLightDirection;  // view space, unit length
    const ShadowTileGrid* mpFrustum = nullptr;
    const ShadowReceiverGrid* mpReceivers = nullptr;

    // Cells from the frustum's heap; the world-space light direction is
    // turned into view space. False when the heap gives no cells.
    static bool Init(ShadowCasterGrid& grid, const ShadowReceiverGrid& receivers, const Vector3& lightDirection);
    // A caster by its world-space centre and eight box corners (corner
    // bits: 0 x, 1 y, 2 z of the box).
    static void AddCasterSphere(ShadowCasterGrid& grid, const Vector3& centre, const Vector3 corners[8]);
    // The caster's shadow volume (an open prism along the light: one plane
    // per silhouette edge) and the cells it can reach; answers the plane
    // count, 0 when the caster cannot shadow the view. AddCasterSphere, under
    // the grid's lock, clips every used cell of the range against it and
    // widens what remains (WidenCell).
    static constexpr int32_t kMaxVolumePlanes = 14;
    static int32_t BuildShadowVolume(const ShadowCasterGrid& grid, const Vector3& centre, const Vector3 corners[8],
                                     Vector4 planes[kMaxVolumePlanes], ShadowCellRange& range);
    // A cell widened by a clipped box: its depth range, and its x and y
    // mapped into the cell's own span. The caller holds the grid's lock.
    static void WidenCell(ShadowCasterGrid& grid, int32_t column, int32_t row, const Vector3& clippedMin,
                          const Vector3& clippedMax);
    // A caster by its world transform and local box.
    // Specified with no engine user named.
    static void AddCasterBox(ShadowCasterGrid& grid, const Matrix4& world, const Vector3& boxMin,
                             const Vector3& boxMax);
    // A projected texture culls nothing: every cell holding receivers takes
    // its whole box over their depth range.
    static void AddProjection(ShadowCasterGrid& grid);
    // Cells whose depth range overlaps [near, far]: the quads a light's
    // shadow apply draws over this grid (a light's grid result).
    int32_t CountCellsInRange(float near, float far) const;

    ShadowCasterCell& Cell(int32_t column, int32_t row) const {
        return mpCells[row * mpFrustum->mColumns + column];
    }
};

// Clips the box of eight corners (edges by the corner bits) against each
// plane in turn (n . p + w >= 0 stays) and grows the bounds by every vertex
// that survives all; true when one does. The work memory is 3584 bytes of
// the thread's scratch (a stack block when the thread has none); a clip that
// would need more widens the bounds by the whole box and answers true.
bool ConvexClip(const Vector4* planes, int32_t planeCount, const Vector3 corners[8], Vector3& boundsMin,
                Vector3& boundsMax);
