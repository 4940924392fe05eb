// The kit's precomputed blocks: their layout, their binding in place after a
// load, and the builder that writes them for a scene (qvgi-build, tests).
//
// A block is a fixed header followed by sub-blocks. The header starts with
// the block's magic and version (uint32 each) and holds, for each sub-block,
// a descriptor {pointer slot (8 bytes), int32 length, 4 bytes padding}.
// Sub-blocks follow each other in descriptor order, each at the next 16-byte
// boundary; a length below 1 is an absent sub-block. Each present sub-block
// opens with a head {magic, version, count, stride} (uint32 each) followed by
// count x stride bytes. Header fields past the magic and version:
//   radiosity core (112):  8 system id u64, 16 width u32, 20 height u32,
//                          24 cluster count u32; sub-blocks dependencies
//                          (u64 ids), texel offsets (u32, texels + 1),
//                          texel entries (16 bytes: dependency u32, cluster
//                          u32, weight f32, direction 3 x int8 + 1), bounce
//                          texel of each cluster (int32, -1 none)
//   input workspace (80):  8 system id u64; sub-blocks positions (4 x f32),
//                          normals (4 x f32), clusters (first point u32,
//                          point count u32, 8 bytes zero), one unused
//   cluster materials (48): 8 system id u64; sub-blocks material index of
//                          each cluster (u32), materials (instance, mesh,
//                          material identities, 16 bytes each)
//   probe-set core (208):  8 probe count u32, 12 output size u32; sub-blocks
//                          positions (4 x f32), dependencies (u64), probe
//                          offsets (u32, probes + 1), probe entries (24
//                          bytes: dependency u32, cluster u32, 4 x f32 SH
//                          weights), one unused
//   visibility (16 + clusters, not relocated): 8 total size u32, 12 cluster
//                          count u32, then one byte per cluster (255 lit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/lighting/gikit.h"

namespace gi {

enum BlockKind : int32_t {
    eBlock_RadSystemCore = 0,
    eBlock_InputWorkspace = 1,
    eBlock_ClusterMaterial = 2,
    eBlock_ProbeSetCore = 3,
    eBlock_Visibility = 4,
    eBlockKindCount = 5,
};

constexpr uint32_t kBlockVersion = 1;
constexpr int32_t kMaxSubBlocks = 5;

struct BlockLayout {
    uint32_t mMagic;
    int32_t mHeaderBytes;
    int32_t mSubBlockCount;
    int32_t mDescriptors[kMaxSubBlocks];  // pointer slot offsets; the length sits 8 bytes later
    uint32_t mSubMagic[kMaxSubBlocks];
    uint32_t mSubStride[kMaxSubBlocks];
};
// The visibility kind has no descriptors.
const BlockLayout& GetBlockLayout(int32_t kind);

struct SubBlockHead {
    uint32_t mMagic;
    uint32_t mVersion;
    uint32_t mCount;
    uint32_t mStride;
};

// Writes each sub-block's address into its descriptor's pointer slot. True
// when the sub-blocks end at the block's size or within its last 16 bytes;
// false (every slot cleared) when the block is shorter than its header, a
// length runs past the block or the total does not fit. Offsets are worked
// in 64 bits from the block's address.
bool BindBlock(uint8_t* data, int64_t size, int32_t headerBytes, const int32_t* descriptors, int32_t count);
bool BindBlock(uint8_t* data, int64_t size, const BlockLayout& layout);
// True when the visibility object's own size is the buffer's size or rounds
// up to it at 16 bytes.
bool AcceptVisibilityBlock(const uint8_t* data, int64_t size);

// ---- The builder ----------------------------------------------------------------

struct BuildPoint {
    float mPosition[3];
    float mNormal[3];
};
struct BuildCluster {
    float mCentre[3] = {};
    float mNormal[3] = {0.0f, 1.0f, 0.0f};
    float mArea = 0.0f;
    int32_t mMaterial = 0;
    std::vector<BuildPoint> mPoints;
};
struct BuildMaterial {
    Guid mInstance = Guid::Any();
    Guid mMesh = Guid::Any();
    Guid mMaterial = Guid::Any();
};
// What an output texel sees from: its position and normal.
struct BuildTexel {
    float mPosition[3] = {};
    float mNormal[3] = {0.0f, 1.0f, 0.0f};
    bool mbUsed = false;
};
struct BuildSystem {
    uint64_t mId = 0;
    std::vector<BuildCluster> mClusters;
    std::vector<BuildMaterial> mMaterials;
    int32_t mWidth = 1;
    int32_t mHeight = 1;
    std::vector<BuildTexel> mTexels;    // width x height, row by row
    std::vector<int32_t> mBounceTexel;  // per cluster, -1 none
};
struct BuildProbeSet {
    std::vector<BuildPoint> mProbes;  // positions; normals unused
};
struct BuiltSystem {
    std::vector<uint8_t> mRadSystemCore;
    std::vector<uint8_t> mInputWorkspace;
    std::vector<uint8_t> mClusterMaterial;
    std::vector<uint8_t> mVisibility;
};

// Every system depends on every system given (itself included); the texel
// weights are form factors without occlusion from each cluster to the
// texel: area x cos at the texel x cos at the cluster / (pi x d^2 + area).
std::vector<BuiltSystem> BuildSystems(const std::vector<BuildSystem>& systems);
// The probes' L1 weights of each cluster (solid angle / pi x the basis).
std::vector<uint8_t> BuildProbeSetCore(const BuildProbeSet& set, const std::vector<BuildSystem>& systems);

// A system of triangle patches (each a cluster of four points: the centroid
// and the midpoints between it and the corners; one texel a cluster, in
// cluster order, and each cluster's bounce from its own texel): a helper for
// tests and the tool.
struct TrianglePatch {
    float mCorners[3][3];
    int32_t mMaterial = 0;
};
BuildSystem MakeTriangleSystem(uint64_t id, const std::vector<TrianglePatch>& patches,
                               const std::vector<BuildMaterial>& materials);

}  // namespace gi
