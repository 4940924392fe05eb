// The apply step of scene lights' shadows: the stencil marks of each light,
// the screen-grid quads of each record and the apply draws over them.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/dynamicdrawdata.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7gfxvertexstate.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/lights/lightinstance.h"
#include "gameengine/render/lighting/shadows/lightshadowpasses.h"
#include "gameengine/render/lighting/shadows/shadowtilegrid.h"
#include "gameengine/render/gfx/effects/k7lightblocks.h"
#include "gameengine/render/materials/k7materialdata.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenerender.h"

namespace {

constexpr int32_t kEffectRenderShadow = 45;
constexpr uint32_t kApplyBufferObject = 3;
constexpr uint32_t kApplyBufferShadow = 9;
constexpr uint32_t kSamplerShadowMap = 63;
constexpr uint32_t kSamplerProjectedMap = 64;
constexpr uint32_t kSamplerDepthBuffer = 77;
constexpr uint32_t kSamplerLinearDepth = 78;
constexpr uint32_t kSamplerGBuffer0 = 82;
constexpr uint32_t kSamplerGBuffer1 = 83;
constexpr int32_t kTargetGBuffer0 = 13;
constexpr int32_t kTargetGBuffer1 = 15;
constexpr int32_t kTargetLinearDepth = 21;
constexpr int32_t kQuadPreset = 9;  // position (3 floats), texture coordinate (2)
constexpr uint32_t kStencilZeroOp = 1;
constexpr uint32_t kBlendOpMin = 3;
constexpr uint32_t kBlendOne = 1;
constexpr uint32_t kDepthLessEqual = 3;

using RS = K7RenderStateBlock;

// Atomic so that it can be set and read from different threads without a lock; it guards no other
// data.
std::atomic<bool> gDeferredLightsPresent{false};

// Null when the view or its scene is missing. Callers go on with null and record draws without
// programs or geometry.
RenderFrameViews* ViewsOfView(const RenderView* view) {
    return view && view->mpScene ? view->mpScene->mpOwner : nullptr;
}

// The program of the effect type with the view's program-selection value.
K7EffectCacheProgram* ProgramOfType(RenderFrame* frame, int32_t type, uint32_t selection, const char* name) {
    // Without a cache or a frame the program is null, and the draw is still recorded with it.
    K7EffectCache* cache = K7EffectCache::Get();
    return cache && frame ? cache->GetProgram(frame, frame->GetFrameNumber(), type, K7EffectStaticFeatures(),
                                              K7EffectDynamicFeatures(selection), -1, name)
                          : nullptr;
}

// A draw of the pass with its object block (identity) and the pass's camera.
GFXDrawCall* AddScreenDraw(RenderPass* pass, RenderFrame* frame, K7EffectCacheProgram* program,
                           const K7RenderStateBlock& state, uint64_t sortKey, void* blocks[]) {
    // The caller must pass `blocks` zeroed: without a frame no buffers are allocated, and the null
    // entries are what tells this method and its callers to skip filling them. On return the
    // entries point at this draw's own buffers, ready to be written.
    GFXDrawCall* draw = pass->AddDrawCall();
    if (!draw) return nullptr;
    draw->mPrimitiveType = eGFXPlatformPrimitive_TriangleStrip;
    draw->mpProgram = program;
    draw->mRenderState = state;
    // Has to follow the copy of the state, since it replaces the cull mode the caller gave.
    RS::SetField(draw->mRenderState, eRenderState_CullMode, 0);  // screen quads of either winding
    draw->mSortKey = sortKey;
    if (pass->mpCameraParams) draw->mParameters.Append(pass->mpHeap, pass->mpCameraParams->mParameters);
    K7EffectParameterMask mask;
    mask.Set(kApplyBufferObject);
    mask.Set(kApplyBufferShadow);
    if (frame) draw->mParameters.AllocateBuffers(frame, blocks, mask);
    if (float* object = static_cast<float*>(blocks[kApplyBufferObject])) {
        // The table's size counts 4-byte words, hence the factor 4. The steps of 5 below hit
        // elements 0, 5, 10 and 15, the diagonal of the 4 x 4 matrix.
        std::memset(object, 0, 4 * K7EffectParameterTable::GetEntry(kApplyBufferObject).mSize);
        for (int32_t i = 0; i < 4; ++i) object[i * 5] = 1.0f;
    }
    return draw;
}

// For the four-vertex quad of BuildScreenQuad only; a grid's quads are drawn as indexed triangles
// instead.
void SetStrip(GFXDrawCall* draw, K7GFXVertexState* quad) {
    draw->mpVertexState = quad;
    draw->mPrimitiveType = eGFXPlatformPrimitive_TriangleStrip;
    draw->mStartIndex = 0;
    draw->mIndexCount = 4;
    draw->SetVertexRange(0, 3);
}

}  // namespace

bool DeferredLightPasses::AreDeferredLightsPresent() { return gDeferredLightsPresent.load(); }
void DeferredLightPasses::SetDeferredLightsPresent(bool present) { gDeferredLightsPresent.store(present); }

// The depth goes into each vertex as its z, so one call serves both the marks, drawn at a light's
// limit, and the gridless apply at 0. Returns null when there is no frame or no vertex memory
// could be had.
K7GFXVertexState* BuildScreenQuad(RenderFrameViews* views, float depth) {
    RenderFrame* frame = views ? views->GetFrame() : nullptr;
    if (!frame) return nullptr;
    DynamicDrawDataResult data;
    if (!DynamicDrawDataPool::AcquirePreset(views->GetDynamicDrawData(), frame, &data, kQuadPreset, 4,
                                            DynamicDrawData::eIndex_None) ||
        !data.mpVertexData)
        return nullptr;
    // The strip's order: bottom left, top left, bottom right, top right.
    const float v[4][5] = {{-1.0f, -1.0f, depth, 0.0f, 1.0f},
                           {-1.0f, 1.0f, depth, 0.0f, 0.0f},
                           {1.0f, -1.0f, depth, 1.0f, 1.0f},
                           {1.0f, 1.0f, depth, 1.0f, 0.0f}};
    // The copy relies on the preset's vertex being five tightly packed floats, the same layout as
    // a row of v.
    std::memcpy(data.mpVertexData, v, sizeof(v));
    return data.mpVertexState;
}

// `cells` must be the count of this same grid over this same near and far, because it sizes the
// buffer at four vertices per cell: 3 cells ask for 12. The vertices come without indices of their
// own; the shared index data turns each four into two triangles.
K7GFXVertexState* BuildShadowGridQuads(RenderFrameViews* views, const ShadowCasterGrid& grid, int32_t cells,
                                       Camera& camera, float near, float far) {
    RenderFrame* frame = views ? views->GetFrame() : nullptr;
    if (!frame || cells <= 0) return nullptr;
    DynamicDrawDataResult data;
    if (!DynamicDrawDataPool::AcquirePreset(views->GetDynamicDrawData(), frame, &data, kQuadPreset,
                                            uint32_t(cells) * 4u, DynamicDrawData::eIndex_Shared) ||
        !data.mpVertexData)
        return nullptr;
    FillShadowGridQuads(grid, camera, near, far, static_cast<float*>(data.mpVertexData), cells);
    return data.mpVertexState;
}

// A group's bit is its position in the scene's list, so a light in the first and third groups
// gives 5, and reordering the list changes the bits. Groups from the 65th on have no bit, and the
// reported count stops at 64 to match. A null scene or light gives 0 for both.
uint64_t RenderShadowPass::LightGroupBits(const Scene* scene, const LightInstance* light, int32_t* groupCount) {
    uint64_t bits = 0;
    int32_t count = 0;
    if (scene && light)
        for (const LightGroup* g = scene->mRender.mLightGroups.GetHead(); g;
             g = LinkedList<LightGroup, 0>::Next(const_cast<LightGroup*>(g)), ++count)
            if (count < 64 && g->HasLight(light)) bits |= uint64_t(1) << count;
    if (groupCount) *groupCount = std::min(count, 64);
    return bits;
}

// PlanLightMarks decides how many stencil draws the light's groups need and with what states; this
// method only records them, in plan order, all over one shared quad. Returns how many were
// recorded, which can be fewer than planned if the pass gives no more draws.
int32_t RenderShadowPass::MarkLightPixels(RenderPass* pass, const Scene* scene, Camera* camera,
                                          const LightInstance* light, int32_t viewId, float maxDistanceDepth) {
    (void)camera;
    (void)viewId;
    if (!pass || !scene || !light) return 0;
    int32_t groups = 0;
    const uint64_t bits = LightGroupBits(scene, light, &groups);
    LightMarkDraw plan[kMaxMarkDraws];
    const int32_t n =
        PlanLightMarks(bits, groups, scene->mRender.mStencilBitLightGroups, maxDistanceDepth, plan);
    if (n == 0) return 0;
    RenderFrameViews* views = ViewsOfView(pass->mpView);
    RenderFrame* frame = views ? views->GetFrame() : nullptr;
    K7EffectCacheProgram* program = ProgramOfType(
        frame, kEffectRenderShadow, pass->mpView ? pass->mpView->mParams.mProgramSelection : 0u, "RenderShadow");
    // A light without a positive distance limit is marked with the quad at depth 1.
    K7GFXVertexState* quad = BuildScreenQuad(views, maxDistanceDepth > 0.0f ? maxDistanceDepth : 1.0f);
    int32_t recorded = 0;
    for (int32_t i = 0; i < n; ++i) {
        void* blocks[kK7EffectParameterBufferCount] = {};
        GFXDrawCall* draw = AddScreenDraw(pass, frame, program, plan[i].mState, 0, blocks);
        if (!draw) break;
        // The marks need no light data, but the block is fresh memory, so it gets the defaults
        // rather than being left unwritten.
        if (float* block = static_cast<float*>(blocks[kApplyBufferShadow])) InitDefaultBufferShadow(block);
        SetStrip(draw, quad);
        ++recorded;
    }
    return recorded;
}

// Goes through the shadow-map records first and the projected colours second. A record passes the
// skip tests, gets its geometry, marks its light's pixels if the light changed, and then records
// the apply draw and, where asked, a draw that removes the mark. The marks must come before the
// apply draw, whose stencil test depends on them.
DeferredLightPasses::ApplyCounts DeferredLightPasses::ApplyDeferredLights(LightShadowFrame& frame, bool firstView) {
    (void)firstView;
    ApplyCounts counts;
    // Nothing reads a grid before every job of the frame is done.
    frame.mCounter.WaitAll();
    // Stands before the early return, so the flag is cleared even when there is no view or camera.
    SetDeferredLightsPresent(false);
    RenderView* view = frame.mpView;
    RenderFrameViews* views = ViewsOfView(view);
    RenderFrame* renderFrame = views ? views->GetFrame() : nullptr;
    Camera* camera = view ? view->mParams.mpCamera : nullptr;
    // Without the frame (a recording without a device) the draws carry no
    // blocks, programs or geometry.
    if (!view || !camera) return counts;
    const Matrix4 inverseView = camera->GetViewMatrix().Inverse();
    // Higher levels mean lower quality here: 2 still takes the high-quality path, 3 does not.
    const bool lowQuality = frame.mQualityLevel >= 3;
    const bool highQualityPath = !lowQuality;
    bool mapApplied = false;
    const LightInstance* previous = nullptr;
    LinearHeap* heap = view->mpHeap;

    for (int32_t list = 0; list < 2; ++list) {
        LightShadowPassList& records = list == 0 ? frame.mShadowMaps : frame.mProjectedColor;
        for (ShadowDrawRecord* r = records.mpFirst; r; r = r->mpNext) {
            auto* pass = static_cast<RenderPass*>(r->mpApplyPass);
            // The projected colours draw into the view's pass after the line
            // passes; the frame builder adds it after it prepared the apply
            // passes, so it is looked up again once every view is built.
            if (!pass && list == 1) {
                pass = view->GetPass(kProjectedColorPassId);
                r->mpApplyPass = pass;
            }
            RenderPass* mapPass = r->mpShadowView ? r->mpShadowView->GetPass(LightShadowViews::kMapPassId) : nullptr;
            // A map counts as present when its pass has draws or the record has caster views of
            // its own; an empty map would have nothing to darken.
            const bool hasMap = mapPass && (mapPass->mDrawCount > 0 || r->mCasterViews > 0);
            const bool hasTexture = r->mpTexture != nullptr;
            if (!pass || !r->mpLight || !(hasMap || hasTexture)) {
                // Nothing will read this map, so drawing it is switched off as well.
                if (mapPass) mapPass->mParams.mbEnabled = 0;
                ++counts.mSkipped;
                continue;
            }
            // The cells of the record's depth range.
            K7GFXVertexState* geometry = nullptr;
            int32_t cells = 0;
            if (r->mpGrid) {
                cells = r->mpGrid->CountCellsInRange(r->mNear, r->mFar);
                // Checked before the marks are made, so a light with no cell in range costs no
                // stencil draws and `previous` stays as it was; a later record of the same light
                // still gets its marks.
                if (cells == 0) {
                    ++counts.mSkipped;
                    continue;
                }
                geometry = BuildShadowGridQuads(views, *r->mpGrid, cells, *camera, r->mNear, r->mFar);
            } else {
                geometry = BuildScreenQuad(views, 0.0f);
            }
            // Marks are shared by consecutive records of one light. The comparison only looks one
            // record back, so records of a light that are not next to each other cause it to be
            // marked again.
            if (r->mpLight != previous) {
                counts.mMarks += RenderShadowPass::MarkLightPixels(pass, frame.mpScene, camera, r->mpLight, 0,
                                                                   r->mMaxDistanceDepth);
                previous = r->mpLight;
            }
            K7EffectCacheProgram* program =
                ProgramOfType(renderFrame, r->mEffectType, uint32_t(frame.mProgramSelection), "Apply Deferred Light");
            // Off the high-quality path a map's light amount darkens the HDR
            // scene colour itself: it multiplies what is there. On it the
            // amount joins the deferred shadow buffer by the minimum (source
            // and destination factors one, every channel), so it keeps what
            // the key light's shadows and the other lights' maps left darker.
            K7RenderStateBlock state = r->mState;
            // Kind 0 is the map's light amount. Records of other kinds keep the blending already
            // in their own state.
            if (r->mKind == 0 && !highQualityPath) {
                BlendMode multiply;
                multiply.mVal = BlendMode::eMultiply;
                RS::SetBlendMode(state, multiply);
            } else if (r->mKind == 0) {
                RS::SetField(state, eRenderState_BlendEnable, 1);
                RS::SetField(state, eRenderState_BlendOp, kBlendOpMin);
                RS::SetField(state, eRenderState_SrcBlend, kBlendOne);
                RS::SetField(state, eRenderState_DestBlend, kBlendOne);
                RS::SetField(state, eRenderState_ColorWriteMask, 15);
            }
            void* blocks[kK7EffectParameterBufferCount] = {};
            GFXDrawCall* draw = AddScreenDraw(pass, renderFrame, program, state, r->mSortKey, blocks);
            // The light's marks may already be recorded at this point; the record then counts
            // neither as drawn nor as skipped.
            if (!draw) continue;
            // The shadow light's block.
            ShadowViewDesc desc;
            desc.mbDirectional = r->mpLight->IsDirectional();
            desc.mPosition = r->mpLight->GetPosition();
            desc.mDirection = r->mLightDirection;
            desc.mView = camera->GetViewMatrix();
            desc.mProjection = camera->GetProjectionMatrix();
            desc.mFarPlane = camera->GetFarClip();
            // Vectors multiply from the left, so the inverse view acts first and mViewToMap
            // second: the combined matrix takes positions in the camera's view space.
            desc.mShadowMatrices[0] = inverseView * r->mViewToMap;
            desc.mViewport = Vector4(r->mScaleX, r->mScaleY, r->mOffsetX, r->mOffsetY);
            desc.mLightColor = r->mpLight->finalColor;
            desc.mLightIntensity = r->mpLight->intensity;
            desc.mResolution = r->mSize;
            // A record without a map has no size to invert and gets 0. A size of 1024 gives about
            // 0.00098, the width of one texel.
            desc.mResolution1 = r->mSize > 0.0f ? 1.0f / r->mSize : 0.0f;
            // The next four fields carry apply values under the block's general names: the blend
            // factor as a grey colour, mExtra as the moment bias, and the two fade parameters as
            // start and end.
            desc.mGutterColor = Color{r->mBlendFactor, r->mBlendFactor, r->mBlendFactor, 1.0f};
            desc.mMomentBias = r->mExtra;
            desc.mStart = r->mFadeParams[0];
            desc.mEnd = r->mFadeParams[1];
            const int32_t type = r->mpLight->type.mLightType;
            // Only these two light types pass a texture transform. BuildMatrix reads the 17 values
            // by position, so their order must not change.
            if (type == 5 || type == 6) {
                const LightInstance& l = *r->mpLight;
                const float values[17] = {l.spotTextureTranslate.x,
                                          l.spotTextureTranslate.y,
                                          l.spotTextureScale.x,
                                          l.spotTextureScale.y,
                                          0.5f,
                                          0.5f,
                                          l.spotTextureShear.x,
                                          l.spotTextureShear.y,
                                          0.5f,
                                          0.5f,
                                          l.spotTextureRotate,
                                          0.5f,
                                          0.5f,
                                          0.0f,
                                          0.0f,
                                          1.0f,
                                          1.0f};
                float m[6];
                K7MaterialTransform2D::BuildMatrix(values, m);
                // The six results are split over two members, four and then two.
                desc.mTextureMatrix0 = Vector4(m[0], m[1], m[2], m[3]);
                desc.mTextureMatrix1[0] = m[4];
                desc.mTextureMatrix1[1] = m[5];
            } else if (lowQuality) {
                // Off the high-quality path the other light types apply at half strength: an
                // intensity of 2 goes in as 1. This changes the block's value, not the light's.
                desc.mLightIntensity *= 0.5f;
            }
            if (float* block = static_cast<float*>(blocks[kApplyBufferShadow]))
                FillBufferShadowViewParameters(block, desc);
            // The scene's targets, the map and the texture.
            if (K7EffectParameterGroup* g = draw->mParameters.AddSingleParameter(heap, kSamplerLinearDepth))
                g->SetRenderTarget(kSamplerLinearDepth, kTargetLinearDepth, false, ZeroResourceView());
            if (K7EffectParameterGroup* g = draw->mParameters.AddSingleParameter(heap, kSamplerDepthBuffer))
                g->SetRenderTarget(kSamplerDepthBuffer, kTargetDepthBuffer, false, ZeroResourceView());
            if (K7EffectParameterGroup* g = draw->mParameters.AddSingleParameter(heap, kSamplerGBuffer0))
                g->SetRenderTarget(kSamplerGBuffer0, kTargetGBuffer0, false, ZeroResourceView());
            if (K7EffectParameterGroup* g = draw->mParameters.AddSingleParameter(heap, kSamplerGBuffer1))
                g->SetRenderTarget(kSamplerGBuffer1, kTargetGBuffer1, false, ZeroResourceView());
            // A target of -1 means the record samples no map, as with one that has only a texture.
            if (r->mTarget != -1)
                if (K7EffectParameterGroup* g = draw->mParameters.AddSingleParameter(heap, kSamplerShadowMap))
                    g->SetRenderTarget(kSamplerShadowMap, r->mTarget, false, ZeroResourceView());
            if (r->mpTexture) {
                r->mpTexture->MarkUsedInFrame(renderFrame);
                if (K7EffectParameterGroup* g = draw->mParameters.AddSingleParameter(heap, kSamplerProjectedMap))
                    g->SetTexture(kSamplerProjectedMap, r->mpTexture, ZeroResourceView());
            }
            pass->AddTargetDependency(frame.mpRegistry, kTargetLinearDepth);
            pass->AddTargetDependency(frame.mpRegistry, kTargetGBuffer0);
            if (r->mTarget != -1) pass->AddTargetDependency(frame.mpRegistry, r->mTarget);
            if (r->mpGrid) {
                draw->mpVertexState = geometry;
                // The vertex range is 16 bits wide. Three cells give 0 to 11 with 18 indices;
                // 16384 cells reach exactly 65535, and beyond that the range is held there instead
                // of wrapping round.
                draw->SetVertexRange(0, uint16_t(std::min(4 * cells - 1, 0xFFFF)));
                draw->SetIndices(eGFXPlatformPrimitive_Triangles, 0, uint32_t(6 * cells), 1);
            } else {
                SetStrip(draw, geometry);
            }
            ++counts.mDraws[r->mKind == 0 ? 0 : 1];
            if (r->mKind == 0) mapApplied = true;
            // Removes the light's mark after its apply, so that the next light's stencil test does
            // not match these pixels. It starts from the apply's state, so it reaches only pixels
            // passing the same stencil test, and the write mask limits the zeroing to the light
            // mark, leaving the light group bits alone.
            if (r->mbClearMark) {
                K7RenderStateBlock clear = state;
                RS::SetField(clear, eRenderState_ColorWriteMask, 0);
                RS::SetField(clear, eRenderState_StencilWriteMask, LightGroupStencil::kLightMark);
                RS::SetField(clear, eRenderState_StencilPassOp, kStencilZeroOp);
                RS::SetField(clear, eRenderState_DepthTest, 1);
                RS::SetField(clear, eRenderState_DepthFunc, kDepthLessEqual);
                void* clearBlocks[kK7EffectParameterBufferCount] = {};
                // One above the apply's sort key, which keeps the two apart in the order: clearing
                // first would leave the apply nothing to match.
                if (GFXDrawCall* c = AddScreenDraw(pass, renderFrame, program, clear, r->mSortKey + 1, clearBlocks)) {
                    // This draw has its own buffers, so the light's values are written a second
                    // time.
                    if (float* block = static_cast<float*>(clearBlocks[kApplyBufferShadow]))
                        FillBufferShadowViewParameters(block, desc);
                    // Takes the apply draw's geometry and ranges as they are, so both cover the
                    // same pixels for a grid as well as for a single quad.
                    c->mpVertexState = draw->mpVertexState;
                    c->mPrimitiveType = draw->mPrimitiveType;
                    c->mStartIndex = draw->mStartIndex;
                    c->mIndexCount = draw->mIndexCount;
                    c->SetVertexRange(draw->mMinVertex, draw->mMaxVertex);
                    ++counts.mClearMarks;
                }
            }
        }
    }
    // The occlusion clear runs only when no map was applied this frame; after one was, it would
    // wipe the result. Projected colours do not count as a map here. The early return above leaves
    // the pass's switch untouched.
    if (auto* clear = static_cast<RenderPass*>(frame.mpClearOcclusionPass))
        clear->mParams.mbEnabled = mapApplied ? 0 : 1;
    return counts;
}
