// RenderObject_Mesh's ink lines: per view the line buffers, generation dispatches and indirect draws.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/dynamicdrawdata.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/k7gfxvertexstate.h"
#include "gameengine/render/gfx/effects/k7blockwords.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/pipeline/scenepasses.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace {

// Parameter ids of the generation inputs.
constexpr uint32_t kBufferMesh = 22;
// Unlike the ids in the `inputs` mask, this block is allocated per dispatch in
// DispatchLineGeneration, because its contents change with each batch and line index.
constexpr uint32_t kBufferMeshDynamicBatch = 24;
constexpr uint32_t kSourcePositions = 31;    // "sBuffer0VertexIn"
constexpr uint32_t kSourceLineData = 32;     // "sBuffer1VertexIn"
constexpr uint32_t kGeneratedVertices = 33;  // "sBufferVertexOut"
constexpr uint32_t kSourceIndices = 35;      // "sBufferIndices"
constexpr uint32_t kIndirectArguments = 36;  // "sBufferIndirectArgs"

// "CS_ClearIndirectDraw", "Compute/ComputeClearIndirectDraw.fx".
constexpr int32_t kClearIndirectDrawEffect = 181;
// Program slots of a batch: "ProceduralLinesCS_Generate", "ProceduralLinesCS_Rasterize",
// "ProceduralLinesCS_LinearDepth".
constexpr int32_t kGenerateSlot = 9;
// The slot follows the pass: AddLineDraw takes this one for eScenePass_Main_Lines and the next one
// for eScenePass_ForceLinearDepth.
constexpr int32_t kRasterizeSlot = 10;
constexpr int32_t kLinearDepthSlot = 11;
// The device runs the mesh's compute work (compute skinning, generated lines).
constexpr uint32_t kComputeCapability = 7;

// Dynamic features of the four line kinds: "VAR_CREASE_LINES", "VAR_BOUNDARY_LINES",
// "VAR_JAGGED_LINES", "VAR_SMOOTH_LINES".
constexpr uint32_t kCreaseLinesFeature = 1u << 25;
constexpr uint32_t kBoundaryLinesFeature = 1u << 26;
constexpr uint32_t kJaggedLinesFeature = 1u << 27;
constexpr uint32_t kSmoothLinesFeature = 1u << 28;

// Five 32-bit words of draw arguments per batch.
constexpr uint32_t kArgumentWords = 5;
// 5 words of 4 bytes make 20 bytes, so the record of line index 3 starts at byte 60. The buffer's
// element count and the draw's byte offset both derive from kArgumentWords and must stay in step.
constexpr uint32_t kArgumentBytes = kArgumentWords * 4;
// The draw kind of the indirect line draws.
constexpr uint32_t kLineDrawKind = eGFXPlatformPrimitive_TriangleStrip;

// BufferMesh words written here (word 1 is not).
enum : uint32_t {
    // These are word positions in the constant block, not bytes. The two offset ranges hold seven
    // words each, one per entry of kSourceAttributes, so a new attribute would run the source
    // range into the destination range unless both are moved.
    eMesh_VertexCount = 0,
    eMesh_NormalCount = 2,
    eMesh_SrcVertexStride = 3,
    eMesh_DstVertexStride = 4,
    eMesh_SrcVertexUVStride = 5,
    eMesh_FirstSrcOffset = 6,   // 6 to 12
    eMesh_FirstDstOffset = 13,  // 13 to 19
};

// The source attributes whose byte offsets BufferMesh carries, with the
// usage bits of the buffers they are looked up among: normal, tangent and
// smoothed normal in the normal-like streams, then texture coordinates 0
// and 1 and colours 0 and 1.
struct SourceAttribute {
    // The three values are passed as they stand to the vertex state's lookups, which need usage,
    // kind and index together to tell, for example, texture coordinates 0 from 1.
    uint32_t mUsage;
    int32_t mKind;
    uint32_t mIndex;
};
// The order is part of the block's layout: entry a fills words 6 + a and 13 + a, so texture
// coordinates 0 (entry 3) land in words 9 and 16. The search for the line data buffer also counts
// on the non-normal streams starting at entry 3.
constexpr SourceAttribute kSourceAttributes[7] = {{40, 1, 0}, {40, 2, 0}, {40, 1, 1}, {8, 6, 0},
                                                  {8, 6, 1},  {8, 5, 0},  {8, 5, 1}};

// Gathers the line kinds a material asks for as feature bits. They are ORed onto the draw's own
// features to choose the program variant, in generation and drawing alike, and a result of 0 means
// the material has no lines at all.
uint32_t LineFeatures(const K7MaterialInstance& material) {
    uint32_t f = 0;
    if (material.HasCreaseLines()) f |= kCreaseLinesFeature;
    if (material.HasBoundaryLines()) f |= kBoundaryLinesFeature;
    if (material.HasJaggedLines()) f |= kJaggedLinesFeature;
    if (material.HasSmoothLines()) f |= kSmoothLinesFeature;
    return f;
}

// Resolves a material in two steps: the mesh's own index goes through the instance's map, and the
// mapped value indexes the object's list. With a map of {4, 0, 1}, mesh material 2 gives
// materials[1]. Either index out of range, negatives included, gives null.
const K7MaterialInstance* BatchMaterial(const std::vector<K7MaterialInstance>& materials,
                                        const RenderObject_Mesh::MeshInstance& instance,
                                        int32_t materialIndex) {
    if (materialIndex < 0 || materialIndex >= int32_t(instance.mMaterialMap.size())) return nullptr;
    const int32_t index = instance.mMaterialMap[size_t(materialIndex)];
    return index >= 0 && index < int32_t(materials.size()) ? &materials[size_t(index)] : nullptr;
}

// Null when either the context or its views are missing, so callers have one pointer to test
// before they use the frame's heap.
RenderFrame* FrameOf(SceneRenderContext* renderParams) {
    return renderParams && renderParams->mpViews ? renderParams->mpViews->GetFrame() : nullptr;
}

// The view's compute pass, else the scene's.
RenderPass* ComputePassOf(RenderView* view, SceneRenderContext* renderParams) {
    // With neither a view pass nor a context the result is null.
    RenderPass* pass = view ? view->GetPass(eScenePass_SceneCompute) : nullptr;
    return pass ? pass : renderParams ? renderParams->mpComputePass : nullptr;
}

GFXDispatch* AddComputeDispatch(RenderView* view, SceneRenderContext* renderParams,
                                const K7EffectParameterList& parameters, K7EffectCacheProgram* program,
                                uint32_t groupsX, int32_t order) {
    // The dispatch is created in the pass first and filled in afterwards through the returned
    // pointer, so a null result must end the function before the fields are written.
    GFXDispatch* d = AddDispatchWithParametersToPass(ComputePassOf(view, renderParams), parameters);
    if (!d) return nullptr;
    d->mpProgram = program;
    d->mThreads[0] = groupsX;
    // The order is what separates dispatches within the pass: the arguments' clear passes 0 here,
    // and generation starts at 1.
    d->mSortKey = MakeDrawSortKey(0, order, 0);
    return d;
}

// Views of other kinds get no line buffers, so their records keep whatever line pointers they came
// with and this file's setup does not touch them.
bool IsLineViewKind(int32_t kind) { return kind == 0 || kind == 5 || kind == 6; }

}  // namespace

// Gives the distance past which lines are not set up. Scene and object each have a line and an
// alpha falloff; each pair is blended, the larger blend wins, and the result is scaled by the
// camera's vertical field of view. Without a camera the scale is 1, and without a scene the
// scene's values count as 0.
float RenderObject_Mesh::GetLineFalloffDistance(const Camera* camera) const {
    float factor = 1.0f;
    if (camera) {
        float horizontal = 0.0f, vertical = 0.0f;
        camera->GetFieldOfView(horizontal, vertical);
        // A narrower view magnifies, so lines stay on farther out. For a vertical angle of 60
        // degrees, 2 * tan(30 degrees) is about 1.1547 and the factor about 1; for 30 degrees it
        // is about 2.15. The lower bound keeps a zero angle from dividing by zero.
        factor = 1.1546773f / std::max(2.0f * std::tan(vertical * 0.5f), 1e-6f);
    }
    const float sceneLine = mpScene ? mpScene->mSettings.mNPRLinesFalloff : 0.0f;
    const float sceneAlpha = mpScene ? mpScene->mSettings.mNPRLinesAlphaFalloff : 0.0f;
    // The bias is a blend weight: 0 keeps the scene's value and 1 takes the object's own. With
    // scene 20, object 50 and bias 0.5 the result is 35. Nothing clamps the weight, so values
    // outside 0 to 1 extrapolate.
    const float line = sceneLine + (mNPRLineFalloff - sceneLine) * mNPRLineFalloffBiasOverride;
    const float alpha = sceneAlpha + (mNPRLineAlphaFalloff - sceneAlpha) * mNPRLineAlphaFalloffBiasOverride;
    return std::max(line, alpha) * factor;
}

// Prepares everything the later per-batch calls rely on: for each line view an arguments buffer, a
// parameter list and a generated vertex state per batch, and the dispatch that clears the
// arguments. It must run before DispatchLineGeneration and AddLineDraw, which only read the
// record's arrays and give up when these are missing.
void RenderObject_Mesh::RenderMeshLineInstance(SceneRenderContext* renderParams, Camera* camera,
                                               MeshInstance& instance, int32_t viewCount, SkeletonInstance*,
                                               K7GFXVertexState* vertexState, MeshViewRecord* views,
                                               MeshLODInstance& lodInstance, const K7MeshLOD& lod) {
    RenderFrame* frame = FrameOf(renderParams);
    if (!frame || !vertexState || !views) return;
    LinearHeap* heap = frame->GetHeap();
    // One distance serves all the views, taken from the camera passed in and not from each view's
    // own.
    const float falloff = GetLineFalloffDistance(camera);

    // Two skinning outputs alternate by frame counter, so counter 7 picks output 1. An instance
    // with no output there falls back to the positions of the source vertex buffer.
    K7GFXBuffer* positions = instance.mSkinning.mpPositionOutputs[instance.mSkinning.mFrameCounter % 2].get();
    if (!positions) positions = vertexState->FindAttributeBufferWithUsage(8, 0, 0);
    // The first of texture coordinates 0, 1 and colours 0, 1 that has a buffer supplies the line
    // data. Its stride is what BufferMesh reports as the UV stride for the whole batch.
    K7GFXBuffer* lineData = nullptr;
    for (int32_t a = 3; a < 7 && !lineData; ++a)
        lineData = vertexState->FindAttributeBufferWithUsage(
            kSourceAttributes[a].mUsage, kSourceAttributes[a].mKind, kSourceAttributes[a].mIndex);
    // Generation reads both buffers, so with either missing the instance gets no lines in any
    // view.
    if (!positions || !lineData) return;

    // What every batch's BufferMesh shares.
    int32_t sourceOffsets[7];
    for (int32_t a = 0; a < 7; ++a) {
        const GFXPlatformAttributeParams* p = vertexState->FindAttributeWithUsage(
            kSourceAttributes[a].mUsage, kSourceAttributes[a].mKind, kSourceAttributes[a].mIndex);
        // An absent attribute is marked by -1, which the cast below stores as 0xFFFFFFFF. Offset 0
        // cannot serve as the marker, since it is a valid place for an attribute.
        sourceOffsets[a] = p ? p->mBufferOffset : -1;
    }
    K7GFXVertexAttributeDesc layout[2];
    // The clamp keeps the copy inside the two-entry array whatever count the level carries. A
    // count of 0 makes each batch skip its vertex allocation further down.
    const uint32_t layoutCount = uint32_t(std::clamp(lodInstance.mLineAttributeCount, 0, 2));
    for (uint32_t a = 0; a < layoutCount; ++a)
        layout[a] = {uint32_t(lodInstance.mLineAttributes[a][0]), lodInstance.mLineAttributes[a][1],
                     uint32_t(lodInstance.mLineAttributes[a][2])};

    // Only the first batch set has lines, so every batch index used with the record's arrays is an
    // index into mBatches[0].
    const uint32_t batchCount = lod.mBatches[0].GetSize();
    const char* agentName = mpAgent ? mpAgent->GetName().c_str() : "";
    char label[160];
    K7EffectCache* cache = K7EffectCache::Get();

    K7EffectParameterMask inputs;
    for (uint32_t id : {kBufferMesh, kSourcePositions, kSourceLineData, kGeneratedVertices, kSourceIndices,
                        kIndirectArguments})
        inputs.Set(id);
    // The clear touches nothing but the arguments, so it gets a group of its own with this single
    // input.
    K7EffectParameterMask argumentsOnly;
    argumentsOnly.Set(kIndirectArguments);

    for (int32_t v = 0; v < viewCount; ++v) {
        MeshViewRecord& record = views[v];
        if (!record.mpView || !IsLineViewKind(record.mpView->mParams.mKind)) continue;
        // Measures to the near side of the bounding sphere, so a large mesh keeps its lines until
        // all of it is beyond the distance. Depth 30 with radius 4 gives 26, which is skipped for
        // a falloff of 25 and kept for 26.
        if (record.mDepth - mBoundingSphere.mRadius > falloff) continue;

        K7GFXBufferKey key;
        key.mFormat = 8;
        key.mAccess = K7GFXBufferKey::eAccess_Upload;
        key.mUsage = 80;
        // Room for one argument record per batch: 6 batches need 30 words. Line indices address
        // these records, so a view must not hand out more of them than there are batches.
        key.mCount = kArgumentWords * batchCount;
        K7GFXBufferPool::BufferResult arguments;
        if (batchCount == 0 || !K7GFXBufferPool::Acquire(frame, &arguments, key) || !arguments.mpBuffer)
            continue;
        record.mpLineArguments = arguments.mpBuffer;
        // The arrays come from the frame's heap, so the record's pointers are good for this frame
        // only and nothing here frees them.
        record.mpLineParameters = heap->NewArray<K7EffectParameterList>(int32_t(batchCount));
        record.mpLineVertexStates = heap->NewArray<K7GFXVertexState*>(int32_t(batchCount));
        // The record is either complete or empty. Clearing all three pointers together lets the
        // later methods see from any one of them that this view has no lines.
        if (!record.mpLineParameters || !record.mpLineVertexStates) {
            record.mpLineArguments = nullptr;
            record.mpLineParameters = nullptr;
            record.mpLineVertexStates = nullptr;
            continue;
        }
        // Set only once the arrays exist, because the later methods use it as the bound for their
        // batch index.
        record.mLineArrayCount = int32_t(batchCount);

        for (uint32_t i = 0; i < batchCount; ++i) {
            const K7MeshBatch& batch = lod.mBatches[0][i];
            const K7MaterialInstance* material =
                BatchMaterial(mMaterialInstances, instance, batch.mMaterialIndex);
            // The vertex buffer must hold what the generation dispatch announces in its own block,
            // which is the same product of vertices per primitive and primitive count. Without a
            // material 18 is used, so 200 primitives reserve 3600 vertices.
            const uint32_t perPrimitive = material ? material->GetLineVerticesPerPrimitive() : 18;
            DynamicDrawDataRequest request;
            request.mpAttributes = layout;
            request.mAttributeCount = layoutCount;
            // The hash belongs to the level's full attribute list that `layout` was copied from,
            // so the two have to change together.
            request.mAttributeHash = lodInstance.mLineAttributeHash;
            request.mTag = 13;
            request.mVertexCount = perPrimitive * batch.mNumPrimitives;
            DynamicDrawDataResult generated;
            if (!renderParams->mpViews || layoutCount == 0 ||
                !DynamicDrawDataPool::Acquire(renderParams->mpViews->GetDynamicDrawData(), frame, &generated,
                                              request))
                continue;
            // Stored by batch index, not by line index: the line index is not known yet and is
            // handed out only when a batch is really dispatched.
            record.mpLineVertexStates[i] = generated.mpVertexState;

            // AllocateBuffers fills this table by parameter id. Only the BufferMesh entry is read,
            // and it is tested for null before any word is written.
            void* blocks[kK7EffectParameterBufferCount] = {};
            K7EffectParameterList& list = record.mpLineParameters[i];
            K7EffectParameterGroup* group = list.AllocateBuffers(frame, blocks, inputs);
            if (!group) continue;
            const ResourceViewDesc whole = ZeroResourceView();
            // The group is bound to the original index buffer and vertex streams as inputs and to
            // the pooled buffers as outputs. All use the same zeroed view description.
            group->SetBufferWithDesc(kSourceIndices, vertexState->mpIndexBuffers[0].get(), whole);
            group->SetBufferWithDesc(kGeneratedVertices, generated.mpVertexBuffer, whole);
            group->SetBufferWithDesc(kIndirectArguments, record.mpLineArguments, whole);
            group->SetBufferWithDesc(kSourcePositions, positions, whole);
            group->SetBufferWithDesc(kSourceLineData, lineData, whole);
            if (auto* mesh = static_cast<float*>(blocks[kBufferMesh])) {
                using K7BlockWords::PutU32;
                // Counts and strides are read from the buffers actually bound, so they stay right
                // whether positions came from skinning or from the source vertices.
                PutU32(mesh, eMesh_VertexCount, positions->mCount);
                PutU32(mesh, eMesh_NormalCount, uint32_t(instance.mSkinning.mExtraStreams));
                PutU32(mesh, eMesh_SrcVertexStride, positions->mStride);
                PutU32(mesh, eMesh_DstVertexStride,
                       generated.mpVertexBuffer ? generated.mpVertexBuffer->mStride : 0);
                PutU32(mesh, eMesh_SrcVertexUVStride, lineData->mStride);
                for (uint32_t a = 0; a < 7; ++a) {
                    // Source offsets are shared by the batches, while destination offsets come
                    // from the instance. Both are written in the order of kSourceAttributes.
                    PutU32(mesh, eMesh_FirstSrcOffset + a, uint32_t(sourceOffsets[a]));
                    PutU32(mesh, eMesh_FirstDstOffset + a, uint32_t(instance.mLineDestinations[a]));
                }
            }
            group->MarkResourcesUsed(frame);
        }
        // DispatchLineGeneration refuses instances without this flag. It says that some view was
        // set up, not which one; that is told by the pointers in each view's record.
        instance.mbLinesGenerated = true;

        std::snprintf(label, sizeof label, "%s IndirectClear", agentName);
        K7EffectCacheProgram* clear =
            cache ? cache->GetProgramByType(frame, frame->GetFrameNumber(), kClearIndirectDrawEffect, label)
                  : nullptr;
        K7EffectParameterList clearList;
        if (K7EffectParameterGroup* g = clearList.AddGroupForMask(heap, argumentsOnly))
            g->SetBufferWithDesc(kIndirectArguments, record.mpLineArguments, ZeroResourceView());
        // One group per batch covers every record of the buffer. Order 0 must stay below all
        // generation orders, or the clear would wipe arguments that had just been generated. Views
        // whose mask lacks the lines pass get no generation either, so they need no clear.
        if (record.mPassMask & (1u << eScenePass_Main_Lines))
            AddComputeDispatch(record.mpView, renderParams, clearList, clear, batchCount, 0);
    }
}

// Queues the compute work that builds one batch's line vertices and returns the line index that
// AddLineDraw needs to find the matching arguments. A result of -1 means nothing was queued, and
// AddLineDraw answers it with null.
int32_t RenderObject_Mesh::DispatchLineGeneration(SceneRenderContext* renderParams, MeshViewRecord& record,
                                                  uint32_t requestMask, const MeshInstance& instance,
                                                  int32_t batchIndex, const K7MeshBatch& batch,
                                                  const TriangleSetInstance& set,
                                                  const K7MaterialInstance& material,
                                                  const K7EffectParameterList& drawParameters,
                                                  uint32_t drawFeatures) {
    constexpr uint32_t kLinesPass = 1u << eScenePass_Main_Lines;
    RenderFrame* frame = FrameOf(renderParams);
    if (!frame || !record.mpLineArguments || !record.mpLineParameters || !record.mpLineVertexStates ||
        batchIndex < 0 || batchIndex >= record.mLineArrayCount || !record.mpLineVertexStates[batchIndex])
        return -1;
    // Both masks must name the lines pass: the view has to take part in it and the caller has to
    // be asking for it.
    if (!(record.mPassMask & kLinesPass) || !(requestMask & kLinesPass)) return -1;
    if (!instance.mbLinesGenerated || !set.mPrograms[kGenerateSlot]) return -1;
    const uint32_t lines = LineFeatures(material);
    if (!lines) return -1;

    // The index is claimed only after all the tests have passed, so skipped batches leave no gaps.
    // If batch 0 has no lines and batch 1 does, batch 1 gets index 0.
    const int32_t lineIndex = record.mLineBatchCounter++;
    // Works on a copy, so the caller's draw parameters do not pick up the generation inputs
    // appended here.
    K7EffectParameterList parameters = drawParameters;
    parameters.Append(frame->GetHeap(), record.mpLineParameters[batchIndex]);
    char label[160];
    const char* agentName = mpAgent ? mpAgent->GetName().c_str() : "";
    D3DMesh* mesh = instance.mhD3DMesh.IsLoaded() ? instance.mhD3DMesh.GetObject() : nullptr;
    std::snprintf(label, sizeof label, "%s[%s]", agentName, mesh ? mesh->mName.c_str() : "");
    K7EffectCache* cache = K7EffectCache::Get();
    K7EffectCacheProgram* program =
        cache ? cache->GetProgramForEffect(frame, frame->GetFrameNumber(),
                                           static_cast<K7EffectCacheEffect*>(set.mPrograms[kGenerateSlot]),
                                           drawFeatures | lines, label)
              : nullptr;
    // Ordered after the arguments' clear (order 0), in the same compute pass.
    GFXDispatch d;
    d.mParameters = parameters;
    d.mpProgram = program;
    // The dispatch is sized by the batch's primitives, and the block below carries the matching
    // total of vertices.
    d.mThreads[0] = batch.mNumPrimitives;
    d.mSortKey = MakeDrawSortKey(0, lineIndex + 1, 0);

    K7EffectParameterMask mask;
    mask.Set(kBufferMeshDynamicBatch);
    void* blocks[kK7EffectParameterBufferCount] = {};
    d.mParameters.AllocateBuffers(frame, blocks, mask);
    if (auto* words = static_cast<float*>(blocks[kBufferMeshDynamicBatch])) {
        // Word 0 tells the program which argument record belongs to this batch; AddLineDraw turns
        // the same number into a byte offset. The two must agree, or the draw reads another
        // batch's arguments.
        K7BlockWords::PutU32(words, 0, uint32_t(lineIndex));
        K7BlockWords::PutU32(words, 1, uint32_t(record.mLineCount));
        K7BlockWords::PutU32(words, 2, material.GetLineVerticesPerPrimitive() * batch.mNumPrimitives);
    }
    // The count is handed to one dispatch and then reset, so the next one for this view starts
    // from 0 unless something sets it again in between.
    record.mLineCount = 0;
    // An active draw recorder takes the dispatch in place of the compute pass, so it is never
    // added to both.
    if (MeshDrawRecorder* recorder = GetDrawRecorder())
        recorder->AddDispatch(record.mpView, kGenerateSlot, d);
    else
        AddDispatchCopyToPass(ComputePassOf(record.mpView, renderParams), d);
    return lineIndex;
}

// Adds the indirect draw for lines generated earlier. The caller supplies the ordinary draw as a
// template; this replaces its vertex state, arguments, sort key, render state fields and program,
// and returns null when the view, the pass or the device has no line draw.
GFXDrawCall* RenderObject_Mesh::AddLineDraw(SceneRenderContext* renderParams, MeshViewRecord& record,
                                            int32_t passId, int32_t lineIndex, int32_t batchIndex,
                                            const GFXDrawCall& drawTemplate, const TriangleSetInstance& set,
                                            const K7MaterialInstance& material, uint32_t drawFeatures,
                                            uint64_t sortKey) {
    RenderFrame* frame = FrameOf(renderParams);
    if (!frame || lineIndex < 0 || batchIndex < 0 || batchIndex >= record.mLineArrayCount || !record.mpView ||
        !record.mpLineArguments || !record.mpLineVertexStates)
        return nullptr;
    if (passId != eScenePass_ForceLinearDepth && passId != eScenePass_Main_Lines) return nullptr;
    if (!GFXPlatform::HasCapability(kComputeCapability)) return nullptr;

    GFXDrawCall draw = drawTemplate;
    // Two indices are at work: vertices are found by batch, arguments by line. For batch 1 with
    // line index 0 this binds vertex state 1 and reads arguments from byte 0.
    draw.mpVertexState = record.mpLineVertexStates[batchIndex];
    draw.SetIndirect(kLineDrawKind, record.mpLineArguments, uint32_t(lineIndex) * kArgumentBytes);
    draw.mSortKey = sortKey;
    int32_t slot = kRasterizeSlot;
    if (passId == eScenePass_ForceLinearDepth) {
        slot = kLinearDepthSlot;
        // The state is changed on the local copy, so the template can be reused by the caller for
        // other passes.
        K7RenderStateBlock::SetField(draw.mRenderState, 3, 3);
        K7RenderStateBlock::SetField(draw.mRenderState, 4, 0);
        K7RenderStateBlock::SetField(draw.mRenderState, 1, 1);
    } else {
        K7RenderStateBlock::SetField(draw.mRenderState, 4, 0);
        K7RenderStateBlock::SetField(draw.mRenderState, 2, 0);
    }
    char label[160];
    std::snprintf(label, sizeof label, "%s", mpAgent ? mpAgent->GetName().c_str() : "");
    K7EffectCache* cache = K7EffectCache::Get();
    draw.mpProgram = cache && set.mPrograms[slot]
                         ? cache->GetProgramForEffect(frame, frame->GetFrameNumber(),
                                                      static_cast<K7EffectCacheEffect*>(set.mPrograms[slot]),
                                                      drawFeatures | LineFeatures(material), label)
                         : nullptr;
    if (MeshDrawRecorder* recorder = GetDrawRecorder())
        return recorder->AddDraw(record.mpView, passId, slot, drawFeatures | LineFeatures(material), draw);
    return record.mpView->AddDrawCallToPass(passId, draw);
}
