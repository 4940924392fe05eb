// Bokeh::Render: the sprite pass and the rasterisation pass of the bokeh.
#include "gameengine/render/post/bokeh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gameengine/render/post/depthoffield.h"
#include "gameengine/render/gfx/dynamicdrawdata.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/k7renderresource.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/effects/k7blockwords.h"
#include "gameengine/render/gfx/effects/k7parameterblocks.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/scene/world/cameras/camera.h"

namespace {

// Draws bright, out-of-focus spots as sprites whose number the GPU decides. Bokeh::Render adds a
// child view and records passes in it that reset an indirect argument buffer, write sprite
// vertices while counting them, and draw those vertices additively into the bokeh target. The
// passes share the argument buffer, the vertex buffer and one post block filled by FillPostBlock,
// so their order matters. ComputeSpriteBudget sizes the vertex buffer, and a budget of zero
// replaces the whole sequence with a plain clear of the target. The choice between points and
// triangles is made once and must agree in the programs, the vertex layout and the draw.
constexpr int32_t kFeatureBokeh = 11;  // render feature "bokeh"
constexpr int32_t kEffectClearIndirectDraw = 181;
constexpr int32_t kEffectBokehSprites = 201;
constexpr int32_t kEffectBokehRaster = 202;

// Parameter ids.
constexpr uint32_t kBufferMesh = 22;
// This id and kBufferMesh also index the block pointer arrays in Render, so both must stay below
// kK7EffectParameterBufferCount.
constexpr uint32_t kBufferPost = 14;
constexpr uint32_t kSpriteVertices = 33;
constexpr uint32_t kIndirectArguments = 36;
constexpr uint32_t kBokehPattern = 68;
constexpr uint32_t kLinearDepth = 78;
constexpr uint32_t kDepthOfFieldHalf = 94;
constexpr uint32_t kPostInput0 = 137;
constexpr uint32_t kPostInput1 = 138;

// BufferMesh words the sprite pass reads.
constexpr uint32_t kMeshSpriteCount = 0;
// Word positions inside the block, not parameter ids; Render writes the budget and the vertex
// stride there for the sprite pass.
constexpr uint32_t kMeshVertexStride = 4;

// The indirect arguments: vertex count, instance count, first vertex,
// first instance, and the sprite counter the sprite pass keeps.
constexpr uint32_t kArgumentWords = 5;
constexpr uint32_t kArgumentFormat = 8;  // 32-bit unsigned
constexpr uint32_t kArgumentBindFlags = 80;

constexpr int32_t kAttributePosition = 0, kAttributeColor = 5;
constexpr uint32_t kFormatHalf2 = 5, kFormatHalf4 = 6;
// Used both to size the vertex buffer and to cap the budget, so the two stay consistent when it
// changes.
constexpr uint32_t kVerticesPerSprite = 6;  // two triangles without a geometry shader

void SetBit(K7EffectStaticFeatures& f, int32_t bit) { f.Set(bit); }

// The post block of the sprite passes: the target size, the camera's bokeh
// members, the budget and the camera's depth-of-field terms.
void FillPostBlock(float* block, const Camera* camera, int32_t width, int32_t height, uint32_t budget) {
    // Without a camera the depth-of-field terms keep the defaults of PostEffectSettings and the
    // camera's bokeh words stay zero, while the size and the budget are still written.
    PostEffectSettings d;
    d.mTargetWidth = width;
    d.mTargetHeight = height;
    // Words 161 on; the bokeh members from word 167.
    float farWords[22] = {};
    if (camera) {
        float far = 0, near = 0, farRamp = 1, nearRamp = 1, farMax = 0, nearMax = 0, debug = 0, coverage = 0;
        // The getter takes far before near in each pair, while the words below store nearMax first
        // and farMax second. Swapping either order would compile without complaint, as they are
        // all floats.
        camera->GetDOFParameters(far, near, farRamp, nearRamp, farMax, nearMax, debug, coverage);
        d.mDOFNear = near;
        d.mDOFFar = far;
        d.mDOFNearRamp = nearRamp;
        d.mDOFFarRamp = farRamp;
        d.mFarPlane = camera->GetFarClip();
        // Copies the four bytes of the float unchanged, with no numeric conversion.
        std::memcpy(&d.mDOFWords[0], &nearMax, 4);
        std::memcpy(&d.mDOFWords[1], &farMax, 4);
        // Indices are written as block word minus 161, the first word of the array: word 167 lands
        // in slot 6. The array's 22 slots cover words 161 to 182, and the vector at word 180 takes
        // the last three, so a later word needs a larger array.
        farWords[167 - 161] = camera->mBokehBrightnessDeltaThreshold;
        farWords[168 - 161] = camera->mBokehBrightnessThreshold;
        farWords[169 - 161] = camera->mBokehBlurThreshold;
        farWords[170 - 161] = camera->mBokehMinSize;
        farWords[171 - 161] = camera->mBokehMaxSize;
        farWords[172 - 161] = camera->mBokehFalloff;
        K7BlockWords::Put3(farWords, 176 - 161, camera->mBokehAberrationOffsetsX);
        K7BlockWords::Put3(farWords, 180 - 161, camera->mBokehAberrationOffsetsY);
    }
    farWords[173 - 161] = float(width);
    farWords[174 - 161] = float(height);
    // The budget is stored as an unsigned integer among floats, unlike the width and height before
    // it.
    K7BlockWords::PutU32(farWords, 175 - 161, budget);
    // Has to come before FillBufferPostParameters, which builds the block from these settings.
    std::memcpy(d.mFarWords, farWords, sizeof farWords);
    FillBufferPostParameters(block, d);
}

}  // namespace

namespace Bokeh {

// Works in doubles, so large targets don't overflow on the way. An amount of 0.25 on a 1920 by
// 1080 target gives 518400 sprites.
uint32_t ComputeSpriteBudget(float amount, int32_t width, int32_t height) {
    const double n = std::floor(double(amount) * double(width) * double(height));
    // The negated test also catches NaN, so a zero, negative or NaN product, or one below a single
    // sprite, gives 0.
    if (!(n > 0.0)) return 0;
    // Six vertices a sprite must still be countable in 32 bits.
    const double limit = double(UINT32_MAX / kVerticesPerSprite);
    return uint32_t(std::min(n, limit));
}

// Returns false when the bokeh is off or a resource can't be had, and true when the target was
// either drawn or cleared. It needs a view whose scene record has an owner, and it runs at quality
// level 0 only. A false result can come after the child view and some passes have been recorded.
bool Render(RenderView* view, RenderTargetRegistry* registry) {
    if (!view || !registry || !view->mpScene || !view->mpScene->mpOwner) return false;
    if (!RenderConfig::IsFeatureEnabled(kFeatureBokeh) || RenderConfig::GetQualityLevel() != 0 ||
        RenderConfig::GetBokehQuality() == 0)
        return false;
    RenderFrameViews* views = view->mpScene->mpOwner;
    RenderFrame* frame = views->GetFrame();
    K7EffectCache* cache = K7EffectCache::Get();
    if (!frame || !cache) return false;
    const uint32_t frameNumber = views->GetFrameNumber();
    // The camera may be null: the budget then becomes 0 and Render takes the clear path.
    Camera* camera = view->mParams.mpCamera;

    // 1. The feature words; occlusion is always the depth test.
    K7EffectStaticFeatures features;
    // Decides the primitive for the whole function: with the geometry variant a sprite is one
    // point, otherwise six vertices of two triangles.
    const bool geometry = RenderConfig::IsBokehVariantAllowed();
    if (geometry) SetBit(features, ePostFeature_BokehGS);
    const bool occlusion = true;
    SetBit(features, ePostFeature_BokehZTest);

    // 2. The target's size, the sprite program and the child view.
    int32_t width = 0, height = 0;
    registry->GetTargetSize(eRenderTargetID_Bokeh, 0, width, height);
    const int32_t quality = GetCurrentEffectQuality();
    // Fetched before the child view is made, so a missing program leaves the view as it was. The
    // aberration feature is not set yet at this point, so it doesn't affect this program.
    K7EffectCacheProgram* sprites =
        cache->GetProgram(frame, frameNumber, kEffectBokehSprites, features, 0, quality, "ComputeBokehSprites");
    if (!sprites) return false;
    K7EffectParameterMask spriteMask;
    uint32_t groupSize[3] = {1, 1, 1};
    cache->GetPassParameterInfo(sprites, 0, &spriteMask, groupSize);
    RenderViewParams childParams;
    childParams.mpCamera = camera;
    const uint8_t flags[3] = {1, 1, 0};
    RenderView* child = view->AddChildView(flags, childParams);
    if (!child) return false;
    child->SetName("ComputeBokehSprites");
    // A target of one pixel or less in either direction gets no bokeh.
    if (width <= 1 || height <= 1) return false;

    // 3. The indirect draw arguments.
    K7GFXBufferKey key;
    key.mFormat = int32_t(kArgumentFormat);
    key.mAccess = K7GFXBufferKey::eAccess_Upload;
    key.mUsage = kArgumentBindFlags;
    key.mCount = kArgumentWords;
    K7GFXBufferPool::BufferResult arguments;
    // The frame's "IndirectDrawBuffer".
    if (!K7GFXBufferPool::Acquire(frame, &arguments, key) || !arguments.mpBuffer) return false;

    // 4. The budget.
    const float amount = camera ? camera->mMaxBokehBufferVertexAmount : 0.0f;
    const uint32_t budget = ComputeSpriteBudget(amount, width, height);
    // Both sides of the target are at least 2 here, so zero means no camera or an amount too small
    // for one sprite.
    if (budget == 0) {
        // Nothing to draw, and the final pass still adds the bokeh target:
        // it holds no sprites rather than whatever its texture held.
        RenderPassParams clear;
        clear.mTargets.SetColor(eRenderTargetID_Bokeh, 0);
        clear.mbClearColor = clear.mbOwnClearValues = 1;
        if (RenderPass* pass = child->AddPass(clear, registry)) pass->SetName("ClearBokeh Pass");
        return true;
    }

    // 5. The sprite vertices, written by the sprite pass.
    K7GFXVertexAttributeDesc layout[2] = {{kFormatHalf2, kAttributePosition, 0}, {kFormatHalf4, kAttributeColor, 0}};
    DynamicDrawDataRequest request;
    request.mpAttributes = layout;
    request.mAttributeCount = geometry ? 1 : 2;
    request.mAttributeHash = K7GFXVertexState::HashAttributes(layout, request.mAttributeCount);
    // A budget of 1000 makes 1000 points or 6000 triangle vertices. The multiplication can't wrap,
    // because ComputeSpriteBudget capped the budget for it.
    request.mVertexCount = geometry ? budget : budget * kVerticesPerSprite;
    // Written by the sprite pass as raw words: GPU memory, uploaded once when made.
    request.mbPersistent = 1;
    request.mVertexBufferUsage = eGFXPlatformBuffer_UnorderedAccess | eGFXPlatformBuffer_Raw;
    DynamicDrawDataResult vertices;
    // Both pointers are checked because the sprite pass binds the vertex buffer and the draw needs
    // the vertex state.
    if (!DynamicDrawDataPool::Acquire(views->GetDynamicDrawData(), frame, &vertices, request) ||
        !vertices.mpVertexBuffer || !vertices.mpVertexState)
        return false;

    // 6. The post block.
    K7EffectParameterMask postMask;
    postMask.Set(kBufferPost);
    void* blocks[kK7EffectParameterBufferCount] = {};
    // Filled once and copied into the lists of the sprite pass and the draw, so both read the same
    // camera terms and budget.
    K7EffectParameterList postList;
    if (!postList.AllocateBuffers(frame, blocks, postMask)) return false;
    if (auto* block = static_cast<float*>(blocks[kBufferPost])) FillPostBlock(block, camera, width, height, budget);

    const ResourceViewDesc whole = ZeroResourceView();
    // 7. The arguments cleared to a draw of nothing.
    K7EffectCacheProgram* clear = cache->GetProgramByType(frame, frameNumber, kEffectClearIndirectDraw, "ComputeBokehLayer");
    // Must be recorded before the sprite pass: the counts of an earlier use would otherwise
    // remain, and clearing later would erase the new ones.
    if (RenderPass* pass = child->AddPass(RenderPassParams(), registry)) {
        K7EffectParameterList list;
        if (K7EffectParameterGroup* g = list.AddSingleParameter(child->mpHeap, kIndirectArguments))
            g->SetBufferWithDesc(kIndirectArguments, arguments.mpBuffer, whole);
        if (GFXDispatch* d = pass->AddDispatchWithParameters(list)) d->mpProgram = clear;
    }

    // 8. The sprites.
    if (RenderPass* pass = child->AddPass(RenderPassParams(), registry)) {
        pass->SetName("ComputeBokehSprite Pass");
        K7EffectParameterMask mask;
        for (uint32_t id : {kIndirectArguments, kSpriteVertices, kBufferMesh, kPostInput0, kPostInput1})
            mask.Set(id);
        if (occlusion) mask.Set(kLinearDepth);
        void* meshBlocks[kK7EffectParameterBufferCount] = {};
        // Starts from the post block and adds this pass's own group. The mesh block gets its own
        // pointer array, so the post block's pointers aren't overwritten.
        K7EffectParameterList list = postList;
        if (K7EffectParameterGroup* g = list.AllocateBuffers(frame, meshBlocks, mask)) {
            g->SetBufferWithDesc(kIndirectArguments, arguments.mpBuffer, whole);
            g->SetBufferWithDesc(kSpriteVertices, vertices.mpVertexBuffer, whole);
            g->SetRenderTarget(kPostInput0, eRenderTargetID_NewDepthOfFieldHalf, false, whole);
            g->SetRenderTarget(kPostInput1, eRenderTargetID_BackBufferHDR, false, whole);
            if (occlusion) g->SetRenderTarget(kLinearDepth, eRenderTargetID_LinearDepth, false, whole);
            if (auto* mesh = static_cast<float*>(meshBlocks[kBufferMesh])) {
                // Tells the sprite pass how many sprites the vertex buffer holds and how far apart
                // the vertices are. The stride comes from the acquired buffer, so it follows the
                // chosen layout.
                K7BlockWords::PutU32(mesh, kMeshSpriteCount, budget);
                K7BlockWords::PutU32(mesh, kMeshVertexStride, vertices.mVertexStride);
            }
        }
        // Each target bound by id above is declared again here as a dependency; an input added to
        // the group needs its line here too.
        for (int32_t id : {eRenderTargetID_NewDepthOfFieldHalf, eRenderTargetID_BackBufferHDR})
            pass->AddTargetDependency(registry, id);
        if (occlusion) pass->AddTargetDependency(registry, eRenderTargetID_LinearDepth);
        if (GFXDispatch* d = pass->AddDispatchWithParameters(list)) {
            d->mpProgram = sprites;
            // The dispatch spans the bokeh target: at 960 by 540 the counts are 960, 540 and 1.
            d->mThreads[0] = uint32_t(width);
            d->mThreads[1] = uint32_t(height);
            d->mThreads[2] = 1;
        }
    }

    // 9. The lens fringe.
    const auto fringe = [](const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) > 1e-6f; };
    if (camera && (fringe(camera->mBokehAberrationOffsetsX) || fringe(camera->mBokehAberrationOffsetsY)))
        SetBit(features, ePostFeature_BokehAberration);

    // 10. The sprites drawn into the bokeh target.
    K7EffectCacheProgram* raster =
        cache->GetProgram(frame, frameNumber, kEffectBokehRaster, features, 0, quality, "RasterizeBokehSprites");
    // Without it the frame's pool takes the buffers back at its end.
    if (!raster) return false;
    RenderPassParams rasterParams;
    rasterParams.mTargets.SetColor(eRenderTargetID_Bokeh, 0);
    // The clear matters because the sprites are added to what the target holds; without it, old
    // contents would show through.
    rasterParams.mbClearColor = rasterParams.mbOwnClearValues = 1;
    RenderPass* pass = child->AddPass(rasterParams, registry);
    if (!pass) return false;
    pass->SetName("RasterizeBokehSprite Pass");
    K7EffectParameterMask mask;
    mask.Set(kBokehPattern);
    mask.Set(kDepthOfFieldHalf);
    if (occlusion) mask.Set(kLinearDepth);
    K7EffectParameterList list = postList;
    if (K7EffectParameterGroup* g = list.AddGroupForMask(child->mpHeap, mask)) {
        // The camera's shape when it is loaded; without one the pattern is
        // left unbound, reads as no coverage, and no sprite shows.
        const Handle<K7Texture>* shape = camera ? &camera->GetBokehPatternTexture() : nullptr;
        // The texture is taken only once loaded, and marked as used in this frame only when it is
        // actually bound.
        K7Texture* texture = shape && shape->IsLoaded() ? shape->GetObject() : nullptr;
        if (texture) {
            K7RenderResource::MarkUsedInFrame(texture, frameNumber);
            g->SetTexture(kBokehPattern, texture, whole);
        }
        g->SetRenderTarget(kDepthOfFieldHalf, eRenderTargetID_NewDepthOfFieldHalf, false, whole);
        if (occlusion) g->SetRenderTarget(kLinearDepth, eRenderTargetID_LinearDepth, false, whole);
    }
    pass->AddTargetDependency(registry, eRenderTargetID_NewDepthOfFieldHalf);
    if (occlusion) pass->AddTargetDependency(registry, eRenderTargetID_LinearDepth);
    GFXDrawCall* draw = pass->AddDrawCallWithParameters(list);
    if (!draw) return false;
    draw->mpProgram = raster;
    draw->mpVertexState = vertices.mpVertexState;
    // Starts from the default state and changes just this draw's copy. The depth test is off here
    // because occlusion is left to the programs, which read the linear depth as an input.
    draw->mRenderState = K7RenderStateBlock::sDefault;
    K7RenderStateBlock::SetField(draw->mRenderState, eRenderState_CullMode, 0);
    K7RenderStateBlock::SetField(draw->mRenderState, eRenderState_DepthTest, 0);
    K7RenderStateBlock::SetField(draw->mRenderState, eRenderState_DepthWrite, 0);
    // Overlapping sprites sum up, so the order in which the sprite pass wrote them doesn't matter.
    K7RenderStateBlock::SetBlendMode(draw->mRenderState, BlendMode{BlendMode::eAdd});
    // The vertex count comes from the argument buffer at offset 0, so the CPU never learns how
    // many sprites were drawn. The primitive must match the layout chosen above: triangles read
    // from one-vertex sprites would join unrelated points.
    draw->SetIndirect(geometry ? eGFXPlatformPrimitive_Points : eGFXPlatformPrimitive_Triangles, arguments.mpBuffer, 0);
    return true;
}

}  // namespace Bokeh
