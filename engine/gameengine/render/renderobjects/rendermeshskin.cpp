// RenderObject_Mesh's skinning: vertex-state instances and a level's compute, vertex-shader or CPU skin.
#include <algorithm>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/bonematrixtexture.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/effects/k7parameterblocks.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/renderobjects/meshskinningcompute.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/render/gfx/renderview.h"

namespace {

namespace SC = K7MeshSkinningCompute;

constexpr uint32_t kUsageSkinningInput = eGFXPlatformBuffer_ShaderResource;
constexpr int32_t kAccessDefault = 4;
// Read by the draws, written by the programs through raw views.
constexpr uint32_t kUsageSkinningOutput =
    eGFXPlatformBuffer_ShaderResource | eGFXPlatformBuffer_UnorderedAccess | eGFXPlatformBuffer_Raw;
constexpr uint32_t kBufferObject = SC::kParameterObject;
constexpr uint32_t kBufferMesh = SC::kParameterMesh;
constexpr uint32_t kSkinningBuffer = SC::kParameterBones;
constexpr uint32_t kFirstInput = SC::kParameterFirstInput;
constexpr uint32_t kFirstOutput = SC::kParameterFirstOutput;

// These two are shared by every mesh, and an entry left null makes DefaultColorState fall back to
// the render utility's state for that index.
Ptr<K7GFXVertexState> gDefaultColor[2];

// The white vertex colours of meshes that store none: those a test set, else
// the render utility's.
K7GFXVertexState* DefaultColorState(uint32_t index) {
    return gDefaultColor[index] ? gDefaultColor[index].get() : RenderUtility::GetDefaultColorState(index);
}

// The normal-like streams compute skinning carries, in binding order.
constexpr struct {
    // The kind and index pair that names a vertex attribute in the searches below; the array order
    // fixes the order in which streams take their input and output slots.
    int32_t mKind;
    uint32_t mIndex;
} kNormalStreams[3] = {{1, 0}, {2, 0}, {1, 1}};

// A level's words of a skinning buffer (from its first vertex rounded down to four).
void BindRange(K7EffectParameterGroup* group, uint32_t id, K7GFXBuffer* buffer, RenderFrame* frame,
               uint32_t vertexStart, uint32_t vertexCount) {
    if (!buffer) return;
    K7GFXResource::MarkUsedInFrame(buffer, frame->GetFrameNumber());
    // The range is worked out for each buffer because the strides differ: the same vertices cover
    // a different run of words in each one.
    const K7MeshSkinningCompute::WordRange range =
        K7MeshSkinningCompute::SkinningWordRange(vertexStart, vertexCount, buffer->mStride);
    group->SetBufferWithDesc(id, buffer, ResourceViewDesc::ForBuffer(range.mFirst, range.mCount));
}


}  // namespace

// Passing null for an index brings back the render utility's state. The states are read while an
// instance's vertex states are being made, so instances that already have theirs are not rebuilt
// by this call.
void RenderObject_Mesh::SetDefaultColorStates(K7GFXVertexState* color0, K7GFXVertexState* color1) {
    gDefaultColor[0] = color0;
    gDefaultColor[1] = color1;
}

// Clones each of the mesh's vertex states for one instance and files the results under the same
// index, so a null source leaves an empty entry in its place. Within an entry the compute ring
// starts at slot 0 and the CPU ring at slot 4, which lets a mesh with both flags hold both; a mesh
// with neither gets the plain clone in slot 0.
void RenderObject_Mesh::CreateVertexStateInstances(MeshInstance& instance, RenderFrame* frame,
                                                   const K7MeshData& mesh) {
    // A filled list means the work is done, so repeated calls cost nothing. The list has to be
    // emptied before changed mesh flags or streams can take effect here.
    if (!instance.mVertexStates.empty()) return;
    instance.mVertexStates.resize(mesh.mVertexStates.size());
    const bool cpu = mesh.mFlags.Test(K7MeshData::eFlag_CPUSkinning);
    bool compute = mesh.mFlags.Test(K7MeshData::eFlag_ComputeSkinning);
    // One CPU ring and one pair of compute sets per instance: made with the
    // first state and shared by the others.
    Ptr<K7GFXVertexState> cpuOutputs[K7MeshCPUSkinningOutput::kSlotCount];
    Ptr<K7GFXVertexState> computeOutputs[2];
    bool outputsMade = false;
    for (size_t i = 0; i < mesh.mVertexStates.size(); ++i) {
        K7GFXVertexState* source = mesh.mVertexStates[i].get();
        if (!source) continue;
        Ptr<K7GFXVertexState> clone(K7GFXVertexState::Clone(source));
        if (!mesh.mVertexStreams.Test(20))
            if (K7GFXVertexState* color = DefaultColorState(0)) clone->CopyBuffersFrom(color);
        if (!mesh.mVertexStreams.Test(21))
            if (K7GFXVertexState* color = DefaultColorState(1)) clone->CopyBuffersFrom(color);
        // Without stream 5 the attribute of kind 1, index 1 is supplied from kind 1, index 0. This
        // comes before the skinning outputs are made because the compute setup searches this clone
        // for its streams.
        if (!mesh.mVertexStreams.Test(5)) clone->DuplicateAttribute(1, 0, 1, 1);
        clone->RemoveUnusedVertexBuffers();

        Ptr<K7GFXVertexState>* slots = instance.mVertexStates[i].mStates;
        // Taken at the first non-null source, whose finished clone becomes the base for the
        // compute inputs. Later states reuse these outputs and are not searched for inputs of
        // their own.
        if (!outputsMade) {
            if (cpu) CreateCPUSkinningOutputStates(&instance.mSkinning.mCPUOutput, frame, cpuOutputs, mesh);
            // The answer overwrites the flag: after a refusal no state gets a compute ring, and if
            // CPU skinning is off too, each falls through to the plain clone in slot 0.
            if (compute) compute = CreateComputeSkinningStates(instance, frame, computeOutputs, clone.get());
            outputsMade = true;
        }
        if (cpu)
            BuildSkinnedVertexStateRing(slots + 4, cpuOutputs, K7MeshCPUSkinningOutput::kSlotCount,
                                        clone.get());
        if (compute) BuildSkinnedVertexStateRing(slots, computeOutputs, 2, clone.get());
        if (!cpu && !compute) slots[0] = clone;
    }
}

// Collects the buffers the skinning programs read from the base state and creates those they
// write. The inputs are appended in binding order, so entry i of the list is later bound as input
// parameter i. It returns true only with a complete set; a null base returns false with both
// counts at zero and no log line.
bool RenderObject_Mesh::CreateComputeSkinningStates(MeshInstance& instance, RenderFrame* frame,
                                                    Ptr<K7GFXVertexState> output[2], K7GFXVertexState* base) {
    K7MeshInstanceSkinning& skin = instance.mSkinning;
    // Undoes a half-built setup by dropping every input and output reference and both output
    // states. The zero input count left behind is what makes SkinLOD turn down compute mode for
    // this instance.
    const auto refuse = [&](const char* what, uint32_t role) {
        for (Ptr<K7GFXBuffer>& b : skin.mpInputs) b = nullptr;
        for (Ptr<K7GFXBuffer>& b : skin.mpPositionOutputs) b = nullptr;
        for (Ptr<K7GFXBuffer>& b : skin.mpStreamOutputs) b = nullptr;
        output[0] = output[1] = nullptr;
        skin.mInputCount = 0;
        skin.mExtraStreams = 0;
        RenderLog("Compute skinning: mesh %s: %s %u cannot be bound by the skinning programs; it skins in "
                  "another mode",
                  mpAgent ? mpAgent->GetName().c_str() : "", what, role);
        return false;
    };
    skin.mInputCount = 0;
    skin.mExtraStreams = 0;
    if (!base) return false;
    // Position, blend weights and blend indices, each readable through a raw view.
    for (int32_t kind : {0, 3, 4}) {
        // The running count doubles as the role: 0 for positions, 1 for blend weights, 2 for blend
        // indices. All three are required, so a missing one refuses compute skinning altogether.
        const uint32_t role = skin.mInputCount;
        K7GFXBuffer* input = base->FindAttributeBufferWithUsage(kUsageSkinningInput, kind, 0);
        const GFXPlatformAttributeParams* a = base->FindAttributeWithUsage(kUsageSkinningInput, kind, 0);
        if (!input || !a || !SC::IsReadableInput(role, input->mBufferUsage, a->mFormat))
            return refuse("input", role);
        if (role == 0) skin.mbFloatPositions = a->mFormat == eGFXPlatformFormat_F32x3;
        skin.mpInputs[skin.mInputCount++] = input;
    }
    // The position buffer's element count sizes every output, so inputs and outputs share the same
    // vertex numbering.
    const uint32_t count = skin.mpInputs[0]->mCount;
    const K7GFXVertexAttributeDesc position{eGFXPlatformFormat_UN16x4, 6, 7};
    // Positions get two buffers, written in turn by the parity of the frame counter in SkinLOD, so
    // a write to one leaves the earlier result in the other intact.
    for (int32_t s = 0; s < 2; ++s) {
        output[s] = new K7GFXVertexState;
        skin.mpPositionOutputs[s] =
            output[s]->AddVertexBuffer(count, &position, 1, kAccessDefault, 0, kUsageSkinningOutput);
        if (!skin.mpPositionOutputs[s] ||
            !SC::IsWritableOutput(0, skin.mpPositionOutputs[s]->mBufferUsage, int32_t(position.mFormat)))
            return refuse("output", 0);
        if (frame) frame->ScheduleBufferUpload(skin.mpPositionOutputs[s].get());
    }
    for (const auto& stream : kNormalStreams) {
        K7GFXBuffer* input =
            base->FindAttributeBufferWithUsage(kUsageSkinningInput, stream.mKind, stream.mIndex);
        // An absent stream is skipped and the following ones close up. With kind 2 missing, kind 1
        // index 0 takes input 3 and kind 1 index 1 takes input 4, for two extra streams. A stream
        // that is present but unreadable refuses the whole setup instead.
        if (!input || skin.mInputCount >= K7MeshInstanceSkinning::kMaxInputs) continue;
        const GFXPlatformAttributeParams* a =
            base->FindAttributeWithUsage(kUsageSkinningInput, stream.mKind, stream.mIndex);
        if (!a || !SC::IsReadableInput(skin.mInputCount, input->mBufferUsage, a->mFormat))
            return refuse("input", skin.mInputCount);
        const K7GFXVertexAttributeDesc desc{eGFXPlatformFormat_SN8x4, stream.mKind, stream.mIndex};
        K7GFXBuffer* out =
            output[0]->AddVertexBuffer(count, &desc, 1, kAccessDefault, 0, kUsageSkinningOutput);
        if (!out || !SC::IsWritableOutput(1 + skin.mExtraStreams, out->mBufferUsage, int32_t(desc.mFormat)))
            return refuse("output", 1 + skin.mExtraStreams);
        if (frame) frame->ScheduleBufferUpload(out);
        // Unlike positions, a normal-like stream has a single buffer for both output states. The
        // second state is pointed at the buffer the first one created, with offset 0 because it
        // holds just this attribute.
        const int32_t buffer = output[1]->FindOrAddVertexBuffer(out);
        const int32_t slot = output[1]->FindOrAddAttribute(stream.mKind, stream.mIndex);
        if (buffer >= 0 && slot >= 0) {
            GFXPlatformAttributeParams& p = output[1]->mAttributes[slot];
            p.mBufferIndex = buffer;
            p.mBufferOffset = 0;
            p.mFormat = int32_t(desc.mFormat);
        }
        // Both counts advance together, after the checks have passed, which keeps extra stream i
        // paired as input 3 + i and output 1 + i.
        skin.mpInputs[skin.mInputCount++] = input;
        skin.mpStreamOutputs[skin.mExtraStreams++] = out;
    }
    return true;
}

// Skins one level of detail in the given mode. The result starts empty and is filled only by a
// successful palette upload or a compute dispatch; CPU mode returns it empty even when its job was
// launched, since that output goes to the instance's own ring.
RenderObject_Mesh::SkinResult RenderObject_Mesh::SkinLOD(const SkinLODContext& c, int32_t mode) {
    SkinResult result;
    RenderFrame* frame = c.mpFrame;
    if (!frame || !c.mpInstance || !c.mpLOD) return result;
    MeshInstance& instance = *c.mpInstance;
    K7MeshInstanceSkinning& skin = instance.mSkinning;
    // Bones past the atlas limit are left out in all three modes, as the one clamped count feeds
    // the palette, the CPU pose and the bone buffer.
    const uint32_t bones = uint32_t(std::min<size_t>(instance.mBoneMap.size(), BoneMatrixAtlas::kMaxBones));
    LinearHeap* heap = frame->GetHeap();

    if (mode == K7MeshSkinningModes::eMode_VertexShader) {
        if (bones == 0 || !c.mpBoneAtlas || !c.mpParameters || !heap) return result;
        // Three rows of four floats for each bone: 60 bones take 180 rows, or 2880 bytes, from the
        // frame's heap.
        auto* rows = static_cast<Vector4*>(heap->Alloc(size_t(bones) * 3 * sizeof(Vector4), 16));
        if (!rows) return result;
        FillBoneMatrixRows(rows, c.mpMatrices, c.mMatrixCount, instance.mBoneMap.data(), bones);
        K7EffectParameterGroup* group = nullptr;
        // A full atlas answers false and writes nothing: the draw goes unskinned, in the bind pose.
        if (c.mpBoneAtlas->UploadPalette(c.mpParameters, frame, &group, &rows[0].x, bones))
            result.mpGroup = group;
        return result;
    }

    if (mode == K7MeshSkinningModes::eMode_CPU) {
        if (!c.mpMesh) return result;
        // Scale and offset map the skeleton box to the range 0 to 1 on each axis. For an axis from
        // -2 to 6 the extent is 8, the scale 0.125 and the offset 0.25, so -2 gives 0 and 6 gives
        // 1.
        Vector3 scale(1.0f, 1.0f, 1.0f), offset(0.0f, 0.0f, 0.0f);
        const BoundingBox& box = mSkeletonBoundingBox;
        const float mins[3] = {box.mMin.x, box.mMin.y, box.mMin.z};
        const float maxs[3] = {box.mMax.x, box.mMax.y, box.mMax.z};
        float* s[3] = {&scale.x, &scale.y, &scale.z};
        float* o[3] = {&offset.x, &offset.y, &offset.z};
        // A flat axis with minimum 3 gets scale 1 and offset -3; an inverted one, its minimum
        // above its maximum, gets scale 1 and offset 0.
        for (int32_t a = 0; a < 3; ++a) {
            // An empty or flat box would give an infinite scale: that axis is
            // quantized unscaled from its minimum instead.
            const float extent = maxs[a] - mins[a];
            *s[a] = extent > 0.0f ? 1.0f / extent : 1.0f;
            *o[a] = mins[a] <= maxs[a] ? -(mins[a] * *s[a]) : 0.0f;
        }
        const K7MeshCPUSkinningJob::Pose pose{c.mpMatrices, c.mMatrixCount, instance.mBoneMap.data(), bones};
        K7MeshCPUSkinningJob::Launch(
            frame, &skin.mCPUOutput, skin.mFrameCounter % K7MeshCPUSkinningOutput::kSlotCount,
            c.mpLOD->mVertexStart, c.mpLOD->mVertexCount, scale, offset, c.mpBaseState, pose,
            c.mpMesh->mpCPUSkinningData.get(), c.mpMesh->mVertexCount);
        return result;
    }

    if (mode != K7MeshSkinningModes::eMode_Compute || !c.mpComputePass || !heap || skin.mInputCount == 0)
        return result;
    // Without bones no bone buffer is bound: the programs find no rows and
    // every influence takes the identity, so the level is dispatched in its
    // bind pose.
    if (bones > 0) {
        // Made on first use; made again when a new bone map outgrows it, so the rows always fit.
        if (!skin.mpBoneBuffer || skin.mpBoneBuffer->mCount < SC::kBoneBufferRowsPerBone * bones)
            skin.mpBoneBuffer =
                K7GFXBuffer::Create(eGFXPlatformBuffer_ShaderResource, SC::kBoneBufferRowsPerBone * bones,
                                    eGFXPlatformFormat_F32x4, eGFXPlatformAccess_DynamicDiscard);
        if (auto* rows = static_cast<Vector4*>(frame->UpdateBufferData(skin.mpBoneBuffer.get(), 0)))
            FillBoneMatrixRows(rows, c.mpMatrices, c.mMatrixCount, instance.mBoneMap.data(), bones);
    }
    // Null without bones even if a buffer remains from an earlier bone map, so its old rows are
    // not bound.
    K7GFXBuffer* boneBuffer = bones > 0 ? skin.mpBoneBuffer.get() : nullptr;
    // The program follows the position input's format.
    const int32_t type = SC::ProgramType(skin.mbFloatPositions, skin.mExtraStreams);
    K7EffectCacheProgram* program = type < 0 ? nullptr : GetEffectHooks().mpGetProgramByType(frame, type, "Skinning");
    if (!program) {
        // The flag is kept per instance so that the message appears once rather than on every call
        // that finds no program.
        if (!skin.mbToldNoProgram) {
            skin.mbToldNoProgram = true;
            RenderLog("Compute skinning: no program of effect type %d for mesh %s; the level is not skinned",
                      type, mpAgent ? mpAgent->GetName().c_str() : "");
        }
        return result;
    }
    // Added only once a program is known, so a failed lookup leaves no dispatch in the pass.
    GFXDispatch* dispatch = c.mpComputePass->AddDispatch();
    if (!dispatch) return result;
    const uint32_t start = c.mpLOD->mVertexStart;
    // The start is passed too because the bound ranges begin at a multiple of four: a level
    // starting at vertex 6 has its views begin at vertex 4.
    const uint32_t v = SC::DispatchVertexCount(start, c.mpLOD->mVertexCount);
    dispatch->mpProgram = program;
    dispatch->mThreads[0] = v;

    // The group is created from this mask, so every parameter bound further down must be named
    // here first, and the bone buffer only when there is one.
    K7EffectParameterMask mask;
    mask.Set(kBufferObject);
    mask.Set(kBufferMesh);
    if (boneBuffer) mask.Set(kSkinningBuffer);
    for (uint32_t i = 0; i < skin.mInputCount; ++i)
        mask.Set(kFirstInput + i);
    // The bound is inclusive because output 0 holds the positions: two extra streams use outputs 0
    // to 2.
    for (uint32_t i = 0; i <= skin.mExtraStreams; ++i)
        mask.Set(kFirstOutput + i);
    if (c.mpLODInstance && c.mpLODInstance->mpParameterGroup)
        dispatch->mParameters.AddGroupCopy(heap, c.mpLODInstance->mpParameterGroup,
                                           c.mpLODInstance->mParameterMask);
    K7EffectParameterGroup* group = dispatch->mParameters.AddGroupForMask(heap, mask);
    if (!group) return result;
    dispatch->mParameters.mMask.Or(mask);

    // The view covers the rows of the current bones rather than the whole buffer, which may be
    // larger after a bone map has shrunk.
    if (boneBuffer) {
        K7GFXResource::MarkUsedInFrame(boneBuffer, frame->GetFrameNumber());
        // Views count 32-bit words: four a row.
        group->SetBufferWithDesc(kSkinningBuffer, boneBuffer,
                                 ResourceViewDesc::ForBuffer(0, SC::kBoneBufferRowsPerBone * bones * 4));
    }
    group->SetBuffer(kBufferObject, mpObjectParameterBuffer.get(), 0);
    for (uint32_t i = 0; i < skin.mInputCount; ++i)
        BindRange(group, kFirstInput + i, skin.mpInputs[i].get(), frame, start, c.mpLOD->mVertexCount);
    // An even frame counter writes position buffer 0 and an odd one buffer 1, while the extra
    // streams below write the same buffers each time.
    BindRange(group, kFirstOutput, skin.mpPositionOutputs[skin.mFrameCounter & 1u].get(), frame, start, c.mpLOD->mVertexCount);
    for (uint32_t i = 0; i < skin.mExtraStreams; ++i)
        BindRange(group, kFirstOutput + 1 + i, skin.mpStreamOutputs[i].get(), frame, start, c.mpLOD->mVertexCount);

    result.mpGroup = group;
    result.mpDispatch = dispatch;
    // The block's address is also handed back in the result. It is null when the allocation fails,
    // and then no words are written although the group and dispatch are still returned.
    result.mpMeshBlock = static_cast<uint32_t*>(group->AllocateBuffer(frame, kBufferMesh, 0));
    if (uint32_t* block = result.mpMeshBlock) SC::WriteBufferMeshWords(block, start, c.mpLOD->mVertexCount, skin.mExtraStreams);
    return result;
}
