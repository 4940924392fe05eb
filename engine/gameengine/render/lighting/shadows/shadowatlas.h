// The environment lights' shadow cache: one array texture
// ("ShadowMapTextureAtlas") of P pages of S x S texels, each page a 4 x 4
// grid of cells; a light's shadow takes a square block of cells at one of
// three levels (whole page, 2 x 2 cells, one cell), handed out first-fit and
// reclaimed least-recently-used, and the key light's cascades take whole
// pages. One cache per process (main thread only). Also the per-light cache
// entries that own the blocks, their static shadow copies and the caster
// lists that tell whether a cached shadow still holds.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/render/lighting/shadows/shadowmap.h"
#include "gameengine/render/materials/k7lightselection.h"

class K7Texture;
class LinearHeap;
class RenderFrame;
class RenderTargetRegistry;

// The device depth formats the cache is made in (render-target usages of
// the device layer) and the target usage its description asks for.
enum ShadowAtlasFormat : int32_t {
    eShadowAtlasFormat_None = -1,
    eShadowAtlasFormat_R16 = 22,      // 16-bit single channel, the fallback
    eShadowAtlasFormat_R32UI = 25,    // 32-bit single channel, quality level 0
    eShadowAtlasFormat_Depth16 = 30,  // 16-bit depth, on devices with capability 10
};
constexpr int32_t kShadowAtlasResourceUsage = 3;  // a render target

// 16 bytes, chosen every frame.
struct ShadowAtlasDesc {
    int32_t mFormat = eShadowAtlasFormat_None;
    uint32_t mSize = 0;   // S, texels
    uint32_t mCount = 0;  // P, pages
    uint8_t mbEnabled = 0;
    // The atlas has its mip levels, which the lights and cascades drawn into
    // it then generate inside their regions; no device description asks
    // for them.
    uint8_t mbMips = 0;
    uint8_t mPad[2] = {0, 0};

    bool operator==(const ShadowAtlasDesc& o) const {
        return mFormat == o.mFormat && mSize == o.mSize && mCount == o.mCount && mbEnabled == o.mbEnabled &&
               mbMips == o.mbMips;
    }
};
static_assert(sizeof(ShadowAtlasDesc) == 16);

// A block of the cache, embedded in its cache entry. x, y and side count
// cells (S / 4 texels each); the inherited record is the list link, the
// last-use frame (0 while unlinked), the cell mask, page (255: none) and level.
struct ShadowAtlasSlot : ShadowAtlasEntry {
    ShadowAtlasSlot() = default;
    ShadowAtlasSlot(const ShadowAtlasSlot&) = delete;
    ShadowAtlasSlot& operator=(const ShadowAtlasSlot&) = delete;
    // A slot that goes gives its block back: the atlas list never keeps it.
    ~ShadowAtlasSlot() {
        if (IsAllocated()) Release();
    }
    // Block side in texels; 0 when nothing is free even after eviction.
    uint32_t Allocate(uint32_t level);
    // The whole of page `page` (cascades); false when a block on it was
    // used this frame.
    bool AllocatePage(uint32_t page);
    void Release();
    // To the list's tail, keeping its last-use frame.
    void MarkRecent();
    Vector2 GetUVOffset() const { return {float(mX) / 4.0f, float(mY) / 4.0f}; }
    float GetUVScale() const { return float(mSize) / 4.0f; }
    // Specified with no engine user named.
    uint32_t GetCellCount() const;
    bool IsAllocated() const { return mLayer != 255; }
};

// The process's cache.
struct ShadowAtlasStatsSample {
    float mUsedFraction = 0.0f;
    uint32_t mLevelSlots[3] = {0, 0, 0};
};
struct ShadowAtlasState {
    static constexpr uint32_t kStatsCount = 32;
    ShadowAtlasDesc mDesc;
    K7Texture* mpTexture = nullptr;  // owned; null while disabled
    ShadowAtlas mAtlas;
    ShadowAtlasStatsSample mStats[kStatsCount];
    uint32_t mStatsIndex = 0;
};
ShadowAtlasState& GetShadowAtlasState();

ShadowAtlasDesc GetShadowAtlasDesc(int32_t qualityLevel);
// The description for a quality level and setting given by the caller (the
// render configuration's answers are GetShadowAtlasDesc's).
ShadowAtlasDesc MakeShadowAtlasDesc(int32_t qualityLevel, int32_t qualitySetting, bool depthCapability);
// Specified with no engine user named.
uint32_t GetKeyLightCascadeCount(int32_t qualityLevel, int32_t qualitySetting);
// Advances the frame; a new description resets the cache and remakes the
// texture. The target id of the atlas in the frame's registry (-1 without a
// texture the device made; 0 when there is no registry to register with).
int32_t UpdateShadowAtlas(RenderFrame* frame, RenderTargetRegistry* registry, const ShadowAtlasDesc& desc);
// The texture and every block go (engine shutdown).
void DestroyShadowAtlas();
// Specified with no engine user named.
uint32_t ShadowAtlasLevelForSize(uint32_t texels);
// Specified with no engine user named.
uint32_t ShadowAtlasLevelSize(uint32_t level);
uint32_t ShadowSizeForArea(uint32_t lod, float area);
uint32_t GetShadowAtlasCellCount();
void RecordShadowAtlasStats();

// The per-light settings the light manager keeps in a point or spot
// light's entry.
struct EnvLightShadowSettings {
    uint32_t mSize = 0;
    float mTexelDensity = 0.0f;
    uint32_t mLODValue = 2;
    uint32_t mbVisible = 0;
    uint32_t mLastVisibleFrame = 0;
    uint32_t mLastRenderedFrame = 0;
    uint32_t mRenderCount = 0;
    uint32_t mCasterCount = 0;
};

// The caster record of the shadow caster culling (48 bytes).
struct ShadowCasterRecord {
    uint64_t mViewValues[4] = {0, 0, 0, 0};
    uint64_t mKey = 0;  // bits 6 and up: the shadow views the caster is seen in
    uint32_t mFlags = 0;
    uint32_t mObjectIndex = 0;
};
static_assert(sizeof(ShadowCasterRecord) == 48);

// One shadow-view draw of a caster and the per-object chains they go into
// (chunks of 4 on the frame heap, newest chunk first).
struct ShadowCasterDraw {
    uint64_t mParallelValue = 0;
    uint64_t mViewValue = 0;
};
struct ShadowCasterDrawChunk {
    ShadowCasterDraw mDraws[4];
    uint32_t mCount = 0;
    ShadowCasterDrawChunk* mpNext = nullptr;
};
struct RenderObjectViewList;

struct ShadowCasterDrawLists {
    LinearHeap* mpHeap = nullptr;
    ShadowCasterDrawChunk** mpHeads = nullptr;  // one per render object index
    uint32_t mObjectCount = 0;
    // The views each object is listed for as it renders (one per render
    // object index): given, the per-view values are the shadow views and a
    // caster's draw lists it for the view instead (a null view is skipped).
    RenderObjectViewList* mpViews = nullptr;
};

class EnvLightShadowCacheEntry {
public:
    EnvLightShadowCacheEntry() = default;
    EnvLightShadowCacheEntry(const EnvLightShadowCacheEntry&) = delete;
    EnvLightShadowCacheEntry& operator=(const EnvLightShadowCacheEntry&) = delete;
    // The slot goes back first, then the lists and the static copy.
    ~EnvLightShadowCacheEntry();

    void Invalidate(bool all);
    // Specified with no engine user named.
    bool HasStaticCaster(uint64_t key) const;
    // Specified with no engine user named.
    bool HasDynamicCaster(uint64_t key) const;
    void DestroyStaticShadow();

    std::vector<uint64_t> mStaticCasters;   // ascending
    std::vector<uint64_t> mDynamicCasters;  // ascending
    K7Texture* mpStaticShadow = nullptr;    // owned
    ShadowAtlasSlot mSlot;
    uint32_t mStaticCasterFlags = 0;
    uint32_t mDynamicCasterFlags = 0;
    uint32_t mReuseCount = 0;
    EnvLightShadowSettings mSettings;
    // The caster keys of the last drawn map, and a redraw the budget has
    // not reached yet (the map stays wanted until it is drawn).
    LocalShadowMapCache mLocalCache;
    bool mbRedrawPending = false;
    // The light asked for its map to be drawn again although neither its
    // block nor its casters changed (a setting of the map itself did).
    bool mbRefreshRequested = false;
};

class EnvLightCascadeCacheEntry {
public:
    static constexpr uint32_t kCascadeCount = 4;
    EnvLightCascadeCacheEntry();
    EnvLightCascadeCacheEntry(const EnvLightCascadeCacheEntry&) = delete;
    EnvLightCascadeCacheEntry& operator=(const EnvLightCascadeCacheEntry&) = delete;
    ~EnvLightCascadeCacheEntry();

    // Cascade i takes page i; on a failure all four slots go and the answer
    // is false. A cascade whose page is taken anew keeps no converted layer.
    bool AllocateCascadePages(uint32_t count);
    // Also forgets every converted layer (a light's change may not move its bands).
    void Invalidate(bool all);

    std::vector<uint64_t> mCasters;   // the static map's casters, ascending
    // The same keys in the order the frame listed the casters: a frame that
    // lists them alike finds each one held without a search.
    std::vector<uint64_t> mCasterOrder;
    K7Texture* mpResource = nullptr;  // owned: the static map ("StaticShadowMap")
    ShadowAtlasSlot mSlots[kCascadeCount];
    Matrix4 mMatrices[kCascadeCount];
    uint32_t mCascadeCount = 0;
    float mMaxDistance = 0.0f;   // the furthest shadowed distance
    float mFurthestEnd = 0.0f;   // the end of the furthest cascade drawn
    float mCascadeBlur[kCascadeCount] = {};
    // The static map's size and the static casters' box it was drawn for.
    uint32_t mStaticSize = 0;
    Vector3 mStaticMin;
    Vector3 mStaticMax;
    // Level 0's converted layers: the key of the band each layer's moments
    // were made from (0: none kept, the layer is converted again), and each
    // band's key in the frame before (a key seen twice running is one whose
    // draws had their programs). A band drawing what its layer was made
    // from is not converted again.
    uint64_t mConvertedKeys[kCascadeCount] = {};
    uint64_t mLastBandKeys[kCascadeCount] = {};
};

// Appends every record's key to the entry's list (static or dynamic, with
// its flags) and, for every view j whose bit (first + j - 6) mod 64 the key
// has, a draw to the caster's object chain (or, with the lists' object
// views, view j to the caster's object's views).
void AddShadowCastersToViews(ShadowCasterDrawLists* lists, uint32_t firstViewBit, const uint64_t* parallelValues,
                             uint32_t viewCount, EnvLightShadowCacheEntry* entry, const ShadowCasterRecord* casters,
                             uint32_t casterCount, bool isStatic);

// ---- shadow views --------------------------------------------------------------------

class Camera;
class RenderPass;
class RenderView;

struct ShadowFaceViewRequest {
    RenderFrame* mpFrame = nullptr;
    RenderTargetRegistry* mpRegistry = nullptr;
    RenderView* mpParent = nullptr;
    int32_t mViewKind = 0;
    uint32_t mViewFlags = 0;
    Camera* const* mpCameras = nullptr;
    uint32_t mFaceCount = 1;  // 1 for a spot light, 4 for a point light
    int32_t mTarget = -1;
    int32_t mSlice = 0;
    uint32_t mSize = 0;
    K7Texture* mpStaticSource = nullptr;  // drawn first when given
    bool mbDepthToColor = false;
    const char* mpKind = "";
    const char* mpName = "";
    // The light's block in the slice (scale x, scale y, offset x, offset y,
    // fractions of the slice): every face draws inside it, a point light's
    // four faces in their parts of it. Only a block that is the whole slice
    // is cleared (a clear reaches the whole slice, and other lights keep
    // their maps in the rest of it).
    float mRegion[4] = {1.0f, 1.0f, 0.0f, 0.0f};
};
// The pass the face views draw in: the scene's shadow-map pass, which the
// meshes' shadow batches (batch set 1) are recorded into.
constexpr int32_t kShadowFacePassId = 15;

// The face views of a light's shadow (under a master view "Master %s %s"
// with more than one face), written to `out` (room for 4); their count.
// A point light's face cameras are set up on their tetrahedron faces.
uint32_t CreateShadowFaceViews(RenderView** out, const ShadowFaceViewRequest& request);
// "Static Shadow Copy %s %s": the static copy drawn into the target slice
// with the "Shadow" program of FX_Copy (colour) or FX_CopyDepth (depth).
// With `region` (as the request's) the copy fills only that block.
RenderPass* AddStaticShadowCopyPass(RenderFrame* frame, RenderTargetRegistry* registry, RenderView* view,
                                    K7Texture* staticTexture, int32_t target, int32_t slice, bool colourCopy,
                                    const char* kind, const char* name, const float* region = nullptr);
