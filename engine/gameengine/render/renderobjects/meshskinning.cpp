// Skinning on the processor: the output states and the skinning job (see
// meshskinning.h).
#include "gameengine/render/renderobjects/meshskinning.h"

#include <cstring>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/effects/k7parameterblocks.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/base/renderlog.h"

namespace {

// CreateCPUSkinningOutputStates tests this capability once per call, so all five slots of an
// instance get the same usage.
constexpr uint32_t kCapabilityDynamicWrite = 16;
constexpr int32_t kUsageDynamic = 2;
constexpr int32_t kUsageDynamicWrite = 3;

// The faults logged once per mesh instance.
enum : uint32_t {
    eFault_NoKernel = 0x1,
    eFault_Range = 0x2,
    eFault_NoMemory = 0x4,
};

// Returns true only the first time a fault bit is seen for this output, so callers log inside the
// test. The bits are independent: after 0x1 and then 0x4 the field holds 0x5, and a range fault
// (0x2) can still be logged.
bool ReportOnce(K7MeshCPUSkinningOutput* output, uint32_t fault) {
    if (output->mReportedFaults & fault) return false;
    output->mReportedFaults |= fault;
    return true;
}

// Copies the sixteen floats in their stored order without transposing, so the kernels see the
// matrix layout of Matrix4.
void CopyMatrix(float* to, const Matrix4& m) { std::memcpy(to, &m.m[0][0], 64); }

void SetIdentity(float* to) {
    // The multiples of 5 below 16 are 0, 5, 10 and 15, the diagonal of a 4 x 4 matrix.
    for (int k = 0; k < 16; ++k) to[k] = (k % 5 == 0) ? 1.0f : 0.0f;
}

}  // namespace

namespace K7MeshSkinningModes {

ComputeSupport CurrentComputeSupport() {
    constexpr uint32_t kCapabilityCompute = 7;
    constexpr int32_t kFeatureComputeSkinning = 20;
    ComputeSupport s;
    s.mbConfiguration = RenderConfig::Exists();
    s.mQualityLevel = RenderConfig::GetQualityLevel();
    s.mbCapability = GFXPlatform::HasCapability(kCapabilityCompute);
    // The feature is asked for only when a configuration exists; otherwise it counts as off.
    s.mbFeatureEnabled = s.mbConfiguration && RenderConfig::IsFeatureEnabled(kFeatureComputeSkinning);
    return s;
}

// Falls through from compute to CPU to vertex shader. Flags 0x31 give compute when it is supported
// and CPU when it is not; flags 0x21 without compute support give the vertex shader, since there
// is no CPU data.
int32_t Select(uint32_t meshFlags, bool hasPose, const ComputeSupport& support) {
    if (!(meshFlags & K7MeshData::eFlag_Skinned) || !hasPose) return eMode_None;
    // The configuration is tested on its own because the default quality level of 0 would pass the
    // comparison with 2.
    const bool compute = support.mbConfiguration && support.mQualityLevel < 2 && support.mbCapability &&
                         support.mbFeatureEnabled;
    if ((meshFlags & 0x20u) && compute) return eMode_Compute;
    if (meshFlags & K7MeshData::eFlag_CPUSkinning) return eMode_CPU;
    return eMode_VertexShader;
}

// Slots 0 to 3 belong to compute and 4 to 13 to the CPU ring, so the two never overlap. With a
// counter of 7 in CPU mode and a changed level, the counter becomes 2 and the slot is 4 + 4 + 1 =
// 9. The odd slot of a pair is the one whose previous position equals the current one, which suits
// a level that has no history.
int32_t VertexStateSlot(int32_t mode, uint32_t* counter, bool levelChanged) {
    const int32_t c = levelChanged ? 1 : 0;
    if (mode == eMode_Compute) {
        *counter &= 1u;
        return int32_t(2 * *counter) + c;
    }
    if (mode == eMode_CPU) {
        *counter %= 5u;
        return 4 + int32_t(2 * *counter) + c;
    }
    return 0;
}

// Raised only after the draw, so that everything done for one frame sees the same counter value.
// The result may be 2 or 5 for a while; the next VertexStateSlot brings it back into range.
void AdvanceCounter(int32_t mode, uint32_t* counter) {
    if (mode == eMode_Compute || mode == eMode_CPU) ++*counter;
}

}  // namespace K7MeshSkinningModes

// The formats are stored in the output because Launch looks up its kernel by them; they must agree
// with the attribute formats given to the buffers below. A null frame still gets the states and
// buffers, but no upload is scheduled.
void CreateCPUSkinningOutputStates(K7MeshCPUSkinningOutput* output, RenderFrame* frame,
                                   Ptr<K7GFXVertexState> states[K7MeshCPUSkinningOutput::kSlotCount],
                                   const K7MeshData& mesh) {
    output->mPositionFormat = 26;
    output->mNormalFormat = 25;
    const int32_t usage = GFXPlatform::HasCapability(kCapabilityDynamicWrite) ? kUsageDynamicWrite : kUsageDynamic;
    const K7MeshCPUSkinningData* data = mesh.mpCPUSkinningData.get();
    // A mesh without CPU data counts as having no normal-like stream and gets position buffers
    // only in effect.
    const uint32_t streams = data ? data->mVertexStreams[0] : 0u;

    K7GFXVertexAttributeDesc vectors[3];
    uint32_t vectorCount = 0;
    const struct {
        uint32_t bit;
        int32_t kind;
        uint32_t index;
    } kVectors[] = {{0x8u, 1, 0}, {0x10u, 2, 0}, {0x20u, 1, 1}};
    // The table order fixes the order of the vectors within a vertex, and absent streams leave no
    // gap: bits 0x28 give the normal first and the smoothed normal directly after it.
    for (const auto& v : kVectors) {
        if (streams & v.bit) vectors[vectorCount++] = {25, v.kind, v.index};
    }
    // BuildSkinnedVertexStateRing finds the skinned position by this kind and index (6, 7), so the
    // two must change together.
    const K7GFXVertexAttributeDesc position{26, 6, 7};

    for (uint32_t s = 0; s < K7MeshCPUSkinningOutput::kSlotCount; ++s) {
        states[s] = new K7GFXVertexState;
        K7GFXVertexState* state = states[s].get();
        output->mPositionBuffers[s] = state->AddVertexBuffer(mesh.mVertexCount, &position, 1, usage, 0, 0);
        if (frame && output->mPositionBuffers[s]) frame->ScheduleBufferUpload(output->mPositionBuffers[s].get());
        output->mVectorBuffers[s] = state->AddVertexBuffer(mesh.mVertexCount, vectors, vectorCount, usage, 0, 0);
        // Without normal-like streams the vector buffer holds no attribute and has no size: the
        // device cannot make it, and a frame that tried would fail its uploads.
        if (frame && output->mVectorBuffers[s] && vectorCount)
            frame->ScheduleBufferUpload(output->mVectorBuffers[s].get());
    }
}

void BuildSkinnedVertexStateRing(Ptr<K7GFXVertexState>* slots, const Ptr<K7GFXVertexState>* outputs, uint32_t n,
                                 K7GFXVertexState* base) {
    for (uint32_t k = 0; k < n; ++k) {
        // Both slots are cleared first, so that a skipped k does not keep states from an earlier
        // build.
        slots[2 * k] = nullptr;
        slots[2 * k + 1] = nullptr;
        if (!base || !outputs[k]) continue;
        Ptr<K7GFXVertexState> same(K7GFXVertexState::Clone(base));
        same->CopyBuffersFrom(outputs[k].get());
        // Reading the current position as the previous one as well gives the vertices no skinning
        // motion, which is right when the last frame drew another level with other vertices.
        same->DuplicateAttribute(6, 7, 6, 6);
        slots[2 * k + 1] = same;

        Ptr<K7GFXVertexState> previous(K7GFXVertexState::Clone(same.get()));
        // Stored before the redirection below, so if either attribute is missing the slot still
        // holds a usable state that reads the current position twice.
        slots[2 * k] = previous;
        // Adding n before subtracting keeps the unsigned index from wrapping: for k = 0 and n = 5
        // it is 4, the last output of the ring.
        const K7GFXVertexState* before = outputs[(k + n - 1) % n].get();
        const int32_t from = before ? before->FindAttribute(6, 7) : -1;
        const int32_t to = previous->FindAttribute(6, 6);
        if (from < 0 || to < 0) continue;
        const GFXPlatformAttributeParams& source = before->mAttributes[from];
        const int32_t buffer = previous->FindOrAddVertexBuffer(before->mpVertexBuffers[source.mBufferIndex].get());
        if (buffer < 0) continue;
        GFXPlatformAttributeParams& a = previous->mAttributes[to];
        a.mBufferIndex = buffer;
        a.mBufferOffset = source.mBufferOffset;
        a.mFormat = source.mFormat;
        // The attribute was changed in place, so the layouts are rebuilt once its buffer, offset
        // and format are all set.
        previous->RebuildVertexLayouts();
    }
}

K7MeshCPUSkinningJob::K7MeshCPUSkinningJob() : Job(eJobQueue_Default, JobPriority::Now(), eJobFlag_NotRefCounted) {}

// Output and source pointers are all advanced to the first vertex, so levels occupy their own
// ranges of shared buffers: first vertex 100 with a position stride of 8 starts writing at byte
// 800. The kernel gets a null vector output when its row has no vectors.
Job* K7MeshCPUSkinningJob::Run(JobWorker*) {
    const K7MeshCPUSkinningData& d = *mpSource;
    const uint8_t* base = d.mData.GetData();
    mpKernel(mpPositionOutput + size_t(mFirstVertex) * mPositionStride,
             mpVectorOutput ? mpVectorOutput + size_t(mFirstVertex) * mVectorStride : nullptr,
             base + size_t(mFirstVertex) * d.mVertexSize, base + d.mWeightOffset + size_t(mFirstVertex) * d.mWeightSize,
             mVertexCount, mScale, mOffset, mpPalette);
    SetResult(eJobResult_Ok);
    return nullptr;
}

// The preference counts only when the key is found; with no preferences object or no key the
// answer is false.
bool K7MeshCPUSkinningJob::UnmappedBonesUseRoot() {
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    bool value = false;
    if (prefs &&
        prefs->GetKeyValue<bool>(Symbol(kSkinningPreferenceKey), value, PropertySet::eSearch_Parents)) {
        return value;
    }
    return false;
}

void K7MeshCPUSkinningJob::BuildPalette(float* palette, const Pose& pose, bool unmappedUseRoot) {
    // Identity past the map's bones, so that any stored bone byte reads inside the palette.
    constexpr uint32_t kEntries = K7MeshSkinningKernels::kPaletteEntries;
    // A map longer than the palette is cut at 256 entries, so the loop never writes past the
    // allocation.
    const uint32_t mapped = pose.mBoneCount < kEntries ? pose.mBoneCount : kEntries;
    for (uint32_t i = 0; i < kEntries; ++i) {
        float* to = palette + size_t(i) * 16;
        int32_t source = -1;
        if (i < mapped) {
            // Without a map each bone counts as unmapped. For a map of {2, -1} and ten matrices,
            // entry 0 takes matrix 2, entry 1 takes matrix 0 or the identity by the preference,
            // and entries 2 to 255 are the identity.
            const int32_t j = pose.mpBoneMap ? pose.mpBoneMap[i] : -1;
            source = j >= 0 ? j : (unmappedUseRoot ? 0 : -1);
        }
        if (source >= 0 && pose.mpMatrices && uint32_t(source) < pose.mMatrixCount) {
            CopyMatrix(to, pose.mpMatrices[source]);
        } else {
            SetIdentity(to);
        }
    }
}

// All checks come before any allocation or mapping, and the job is complete before it is queued.
// The result is true on every path, so it does not tell a caller whether the level was skinned.
bool K7MeshCPUSkinningJob::Launch(RenderFrame* frame, K7MeshCPUSkinningOutput* output, uint32_t slot,
                                  uint32_t firstVertex, uint32_t vertexCount, const Vector3& scale,
                                  const Vector3& offset, K7GFXVertexState* state, const Pose& pose,
                                  K7MeshCPUSkinningData* data, uint32_t meshVertexCount) {
    if (pose.mBoneCount == 0 || !frame || !output || !data || slot >= K7MeshCPUSkinningOutput::kSlotCount) return true;

    const int row = K7MeshSkinningKernels::FindRow(data->mPositionFormat, data->mWeightFormat, data->mNormalFormat,
                                                   data->mNormalCount, output->mPositionFormat, output->mNormalFormat);
    if (row < 0) {
        if (ReportOnce(output, eFault_NoKernel)) {
            RenderLog("CPU skinning: no kernel for position format %d, weight format %d, normal format %d, %u vectors "
                      "into formats %d and %d; the mesh is not skinned",
                      data->mPositionFormat, data->mWeightFormat, data->mNormalFormat, data->mNormalCount,
                      output->mPositionFormat, output->mNormalFormat);
        }
        return true;
    }
    const K7MeshSkinningKernelRow& kernelRow = K7MeshSkinningKernels::Row(row);

    // References for the duration of the launch.
    const Ptr<K7GFXBuffer> positions = output->mPositionBuffers[slot];
    const Ptr<K7GFXBuffer> vectors = output->mVectorBuffers[slot];
    // Summed in 64 bits, so a large first vertex cannot wrap around and pass the range tests
    // below.
    const uint64_t end = uint64_t(firstVertex) + vertexCount;
    const bool hasVectors = kernelRow.mNormalCount != 0;
    if (!positions || (hasVectors && !vectors) || end > meshVertexCount || end > positions->mCount ||
        positions->mStride != kernelRow.mPositionBytes || (hasVectors && (end > vectors->mCount ||
                                                                          vectors->mStride != kernelRow.mVectorBytes)) ||
        !data->IsConsistent(meshVertexCount)) {
        // One bit covers missing buffers, strides that differ from the kernel row and inconsistent
        // source data as well as the range itself.
        if (ReportOnce(output, eFault_Range)) {
            RenderLog("CPU skinning: vertices %u to %u are outside the mesh's %u or its output buffers; the level is "
                      "not skinned",
                      firstVertex, uint32_t(end), meshVertexCount);
        }
        return true;
    }
    // An empty level is valid and needs no job; it leaves before taking frame memory.
    if (vertexCount == 0) return true;

    LinearHeap* heap = frame->GetHeap();
    constexpr uint32_t kEntries = K7MeshSkinningKernels::kPaletteEntries;
    // 256 matrices of 64 bytes, 16384 bytes in all, taken from the frame's heap for each launch.
    auto* palette = heap ? static_cast<float*>(heap->Alloc(size_t(kEntries) * 64, 16)) : nullptr;
    // Each step runs only if the one before succeeded, so the single test below catches a failure
    // anywhere in the chain.
    K7MeshCPUSkinningJob* job = palette ? heap->New<K7MeshCPUSkinningJob>() : nullptr;
    void* positionMemory = job ? frame->MapBufferForUpload(state, positions.get(), 0) : nullptr;
    void* vectorMemory = positionMemory && hasVectors ? frame->MapBufferForUpload(state, vectors.get(), 0) : nullptr;
    if (!positionMemory || (hasVectors && !vectorMemory)) {
        if (ReportOnce(output, eFault_NoMemory)) {
            RenderLog("CPU skinning: the frame has no memory for the palette, the job or the upload; the level is "
                      "not skinned");
        }
        return true;
    }

    // Built here on the calling thread, so the worker reads this copy and not the skeleton's own
    // matrices.
    BuildPalette(palette, pose, UnmappedBonesUseRoot());

    // The job's reference keeps the source data alive while the worker reads it.
    job->mpSource = data;
    job->mpPalette = palette;
    job->mpPositionOutput = static_cast<uint8_t*>(positionMemory);
    job->mPositionStride = positions->mStride;
    job->mpVectorOutput = static_cast<uint8_t*>(vectorMemory);
    job->mVectorStride = hasVectors ? vectors->mStride : 0;
    job->mFirstVertex = firstVertex;
    job->mVertexCount = vertexCount;
    job->mScale[0] = scale.x;
    job->mScale[1] = scale.y;
    job->mScale[2] = scale.z;
    job->mOffset[0] = offset.x;
    job->mOffset[1] = offset.y;
    job->mOffset[2] = offset.z;
    job->mpKernel = K7MeshSkinningKernels::Kernel(row);

    const JobHandleBase handle(job);
    // A worker may start the job at once, so no field may be written after this. The dependency
    // then makes the frame wait before it uploads the mapped memory.
    JobScheduler::Enqueue(job);
    frame->AddJobDependency(handle, true);
    return true;
}
