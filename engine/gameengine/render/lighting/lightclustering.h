// The light grid and depth bins of a camera view: the per-view constants
// (tiles of 32 pixels, 16 logarithmic depth slices from at least 5 units
// on, 4096 depth bins a group or 2 for a secondary view), the
// BufferLightEnvView block, the per-group depth bins (lowest and highest
// light index a bin holds, as bytes) and the record the clustering job gets
// on the frame heap. The light manager's BuildLightClusters,
// ComputeDeferredLighting and FilterDeferredLighting (lightclustering.cpp)
// record them into the frame.
#pragma once

#include <cstdint>

#include "gameengine/render/lighting/lightclusteringjob.h"

class RenderFrame;

constexpr uint32_t kLightGridParameter = 40;
constexpr uint32_t kLightZBinParameter = 41;
constexpr uint32_t kBufferLightEnvView = 19;
constexpr uint32_t kDeferredShadowsParameter = 86;
constexpr uint32_t kDeferredLight0Parameter = 89;
constexpr uint32_t kDeferredLight1Parameter = 90;
constexpr uint32_t kDeferredLinearDepthParameter = 78;
constexpr uint32_t kDeferredGBuffer0Parameter = 82;
constexpr uint32_t kDeferredDebugOverlayParameter = 113;
constexpr uint32_t kDeferredFilterDepthParameter = 137;
// The effect types of the clustering, the deferred lighting and its filter.
constexpr int32_t kEffectLightClustering3D = 183;
constexpr int32_t kEffectApplyDeferred = 207;
constexpr int32_t kEffectApplyDeferredLowRes = 208;
constexpr int32_t kEffectDeferredFilterLight = 87;
constexpr int32_t kEffectDeferredFilterShadow = 88;
constexpr int32_t kEffectDeferredFilterLightShadow = 89;

struct LightClusterConstants {
    static constexpr uint32_t kTileSize = 32;
    static constexpr uint32_t kLog2TileSize = 5;
    static constexpr uint32_t kSlices = 16;
    static constexpr uint32_t kBins = 4096;
    static constexpr uint32_t kSecondaryBins = 2;
    static constexpr uint32_t kGroups = 8;
    static constexpr float kMinSliceNear = 5.0f;

    uint32_t mTilesX = 0;
    uint32_t mTilesY = 0;
    uint32_t mBins = kBins;
    uint32_t mGroupCount = kBins / 2;   // 4-byte units of a group's bins
    uint32_t mGroupStride = kBins / 2;  // 0 for a secondary view
    float mSliceNear = kMinSliceNear;
    float mDepthScale = 0.0f;
    float mDepthBias = 0.0f;

    uint32_t GridElements() const { return mTilesX * mTilesY * kSlices * 8u; }
};

// The slicing near of a view: max(near, 5), or far / 2 when the far clip is
// not beyond that (the span would be 0 or negative).
float LightClusterSliceNear(float nearClip, float farClip);
LightClusterConstants ComputeLightClusterConstants(int32_t width, int32_t height, float nearClip, float farClip,
                                                   bool secondary);
// The BufferLightEnvView words (its table size, zeroed first).
void FillLightEnvViewBlock(uint32_t* words, const LightClusterConstants& c, bool secondary, bool lowRes);

// A visible light as the depth bins see it in one view.
struct LightBinRange {
    float mNearest = 0.0f;
    float mFarthest = 0.0f;
    uint32_t mGroups = 0;  // light groups 0..7
    bool mbInView = false;
};
// The 8 groups' bins (bins x 8 pairs of bytes, group-major): for each light
// in the view, each group it belongs to (every group when `groupBins` is
// off), the lowest and highest light index over its bins; an empty bin is
// (255, 0).
void BuildLightDepthBins(uint8_t* out, uint32_t bins, float farClip, const LightBinRange* lights, uint32_t count,
                         bool groupBins);

// The filter's effect type: lighting and shadows, shadows only, or lighting only.
int32_t DeferredFilterEffect(bool lighting, bool shadows);

// The clustering job of one view on the frame heap (LinearHeap::New: the
// heap's current context destroys it), set up from the view, with `output`
// (the view's grid words) to fill. Null when the heap has no room.
LightClusteringJob* NewLightClusteringJob(LinearHeap* heap, const LightViewRecord& view, uint32_t viewIndex,
                                          const ClusterLight* lights, uint32_t count, uint32_t* output);
