// Skinning on the processor: the output a mesh instance keeps (five vertex
// states, one per frame slot, each with a dynamic position buffer and a
// dynamic buffer of normal-like vectors) and the job that fills one slot's
// buffers for one level of detail, straight into the frame's upload memory.
//
// Main thread: CreateCPUSkinningOutputStates and Launch, while the frame is
// built. The job runs on a worker; the frame waits for it before it uploads.
#pragma once

#include <cstdint>

#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/k7gfxvertexstate.h"
#include "gameengine/render/renderobjects/meshskinningkernels.h"

class Matrix4;
class RenderFrame;

// How a draw of a skinned mesh is skinned, and which of an instance's
// fourteen vertex-state slots it draws through.
namespace K7MeshSkinningModes {

enum : int32_t {
    eMode_None = 0,          // not skinned, or no skeleton pose this frame
    eMode_CPU = 1,           // the skinning job into the ring of five
    eMode_VertexShader = 2,  // the bone rows in the draw's skinning block
    eMode_Compute = 3,       // the compute pass into the two output sets
};

// What compute skinning needs: a render configuration below quality level 2,
// device capability 7 and render feature 20 ("computeskinning") on.
struct ComputeSupport {
    bool mbConfiguration = false;
    int32_t mQualityLevel = 0;
    bool mbCapability = false;
    bool mbFeatureEnabled = false;
};
ComputeSupport CurrentComputeSupport();

// The mode from the mesh's flags (0x1 skinned, 0x10 CPU skinning data, 0x20
// compute-skinning buffers): compute when it has the buffers and compute is
// supported, else CPU with the data, else the vertex shader.
int32_t Select(uint32_t meshFlags, bool hasPose, const ComputeSupport& support);

// The slot: 2 x (counter mod 2) + c in compute, 4 + 2 x (counter mod 5) + c
// on the processor, else 0; c is 1 when the level differs from the last
// drawn. The counter is reduced in place first.
int32_t VertexStateSlot(int32_t mode, uint32_t* counter, bool levelChanged);
// After the draw: compute and CPU modes raise the counter by one.
void AdvanceCounter(int32_t mode, uint32_t* counter);

}  // namespace K7MeshSkinningModes

struct K7MeshCPUSkinningOutput {
    static constexpr uint32_t kSlotCount = 5;

    int32_t mPositionFormat = 0;
    int32_t mNormalFormat = 0;
    Ptr<K7GFXBuffer> mPositionBuffers[kSlotCount];
    Ptr<K7GFXBuffer> mVectorBuffers[kSlotCount];

    // Faults already logged for this mesh instance (one line each per mesh).
    uint32_t mReportedFaults = 0;
};

// What a mesh instance keeps for skinning its levels: the CPU output ring,
// the frame counter that picks the ring or compute set, the compute inputs
// (position, blend weights, blend indices, then each normal-like stream) and
// outputs (a position buffer per output set, one buffer per extra stream),
// and the bone buffer compute skinning reads.
struct K7MeshInstanceSkinning {
    static constexpr uint32_t kMaxInputs = 6;
    K7MeshCPUSkinningOutput mCPUOutput;
    uint32_t mFrameCounter = 0;
    Ptr<K7GFXBuffer> mpInputs[kMaxInputs];
    uint32_t mInputCount = 0;
    Ptr<K7GFXBuffer> mpPositionOutputs[2];
    Ptr<K7GFXBuffer> mpStreamOutputs[3];
    uint32_t mExtraStreams = 0;
    // The position input is three float32 (the Float3Position programs).
    bool mbFloatPositions = false;
    Ptr<K7GFXBuffer> mpBoneBuffer;
    // Logged once per instance: a compute dispatch without its program.
    bool mbToldNoProgram = false;
};

// Builds the five states and their buffers (positions {26, kind 6, index 7},
// stride 8; the marked normal, tangent and smoothed normal in format 25 at
// 8 bytes each) and schedules their uploads in the frame.
void CreateCPUSkinningOutputStates(K7MeshCPUSkinningOutput* output, RenderFrame* frame,
                                   Ptr<K7GFXVertexState> states[K7MeshCPUSkinningOutput::kSlotCount],
                                   const K7MeshData& mesh);

// The skinned states a mesh instance draws through, two per output state k
// of `n`: slot 2k + 1 is a clone of `base` with output state k's buffers
// merged in and its skinned position (6, 7) read again as the previous
// position (6, 6) (after a level change); slot 2k the same with the previous
// position read from output state (k - 1) mod n, the previous frame's.
// A missing base or output leaves its slots empty.
void BuildSkinnedVertexStateRing(Ptr<K7GFXVertexState>* slots, const Ptr<K7GFXVertexState>* outputs, uint32_t n,
                                 K7GFXVertexState* base);

class K7MeshCPUSkinningJob final : public Job {
public:
    // The skeleton's skin matrices, and the mesh instance's bone map: entry i
    // names the matrix of bone i (negative: none).
    struct Pose {
        const Matrix4* mpMatrices = nullptr;
        uint32_t mMatrixCount = 0;
        const int32_t* mpBoneMap = nullptr;
        uint32_t mBoneCount = 0;
    };

    // Queues the skinning of [firstVertex, firstVertex + vertexCount) of the
    // data into slot `slot` of the output and makes the frame wait for it.
    // Returns true; nothing is queued for a bone count of 0, and (with one
    // log line per mesh) for a format combination without a kernel, for a
    // range past the mesh's vertices or the output buffers, or when the
    // frame has no memory for the palette, the job or the upload.
    static bool Launch(RenderFrame* frame, K7MeshCPUSkinningOutput* output, uint32_t slot, uint32_t firstVertex,
                       uint32_t vertexCount, const Vector3& scale, const Vector3& offset,
                       K7GFXVertexState* state, const Pose& pose, K7MeshCPUSkinningData* data,
                       uint32_t meshVertexCount);

    // The unmapped-bone preference: bone map entries below 0 take the
    // skeleton's matrix 0 instead of the identity.
    static bool UnmappedBonesUseRoot();

    // The palette of a launch: for each bone i of the map, the skeleton's
    // matrix of entry i (below 0: matrix 0 when `unmappedUseRoot`, else the
    // identity; past the skeleton's matrices the identity), then the identity
    // up to 256 entries.
    static void BuildPalette(float* palette, const Pose& pose, bool unmappedUseRoot);

    K7MeshCPUSkinningJob();
    Job* Run(JobWorker* worker) override;

    // Filled by Launch.
    Ptr<K7MeshCPUSkinningData> mpSource;
    const float* mpPalette = nullptr;  // 256 matrices
    uint8_t* mpPositionOutput = nullptr;
    uint32_t mPositionStride = 0;
    uint8_t* mpVectorOutput = nullptr;
    uint32_t mVectorStride = 0;
    uint32_t mFirstVertex = 0;
    uint32_t mVertexCount = 0;
    float mScale[3] = {};
    float mOffset[3] = {};
    K7MeshSkinningKernel mpKernel = nullptr;
};
