// The first-light frame: its resources, its recording and the pixels it leaves.
#include "gameengine/render/engine/renderfirstlight.h"

#include <cstring>

#include "gameengine/core/math/matrix4.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/dynamicdrawdata.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/gfx/k7gfxvertexstate.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/scene/world/cameras/camera.h"

namespace RenderFirstLight {

// Row by row from the top, kTextureSize texels to a row. Every channel is 0 or 255, alpha
// included, so alpha blending yields either the texel or the clear colour and no mixture.
// GetExpectedPixels relies on that: a half-transparent texel here would make its prediction wrong.
const uint8_t kTexels[kTextureSize * kTextureSize][4] = {
    {255, 0, 0, 255},   {0, 255, 0, 255},     {0, 0, 0, 0},       {255, 255, 255, 255},
    {0, 0, 0, 255},     {0, 0, 0, 0},         {255, 0, 255, 255}, {0, 255, 255, 255},
    {0, 255, 255, 255}, {255, 255, 255, 255}, {0, 0, 0, 0},       {255, 0, 0, 255},
    {0, 0, 0, 0},       {255, 0, 255, 255},   {0, 255, 0, 255},   {0, 0, 0, 255},
};
// Channels of this and the quad colour stay at 0 or 1, because GetExpectedPixels turns them into
// bytes by testing against 0.5; a value such as 0.3 would be predicted as 0.
const float kClearColor[4] = {0.0f, 0.0f, 1.0f, 1.0f};
const float kQuadColor[4] = {1.0f, 1.0f, 0.0f, 1.0f};

namespace {

// Parameter ids of the blocks and the texture the two programs read.
constexpr uint32_t kBufferObject = 3;
constexpr uint32_t kBufferSimple = 12;
constexpr uint32_t kDiffuseMap = 61;
// Vertex presets: position and texture coordinate; position alone.
constexpr int32_t kPresetPositionUV = 9;
constexpr int32_t kPresetPosition = 0;

// What Prepare makes and Release lets go of. The texture, the triangle and the camera are owned
// here; the programs come from the effect cache and are only pointed to. mbPrepared is set last,
// so while it is true all the pointers are set.
struct Resources {
    K7EffectCacheProgram* mpTextureProgram = nullptr;
    K7EffectCacheProgram* mpSimpleProgram = nullptr;
    K7Texture* mpTexture = nullptr;
    Ptr<K7GFXVertexState> mpTriangle;
    Camera* mpCamera = nullptr;
    bool mbPrepared = false;
    // Keeps Record from logging the missing preparation on every frame; a successful Prepare and
    // every Release rearm it.
    bool mbUnpreparedLogged = false;
};
Resources gResources;

// The program of the effect at the current quality, created; null, logged, when it cannot be had.
K7EffectCacheProgram* CreatedProgram(const char* effect) {
    K7EffectCache* cache = K7EffectCache::Get();
    const int32_t type = FindEffectTypeByName(effect);
    K7EffectCacheProgram* program =
        cache && type >= 0 ? cache->GetProgram(nullptr, 0, type, K7EffectStaticFeatures{}, 0, -1, effect)
                           : nullptr;
    // The order of the tests matters: without a cache the program is null too, so the first test
    // stops before the cache is used. The state is checked even after a successful wait, so only a
    // created program gets out.
    if (!program || cache->WaitForProgram(program) != 0 || program->mState != eProgramState_Created) {
        RenderLog("render: first light: no program of %s (are the engine shaders mounted?)", effect);
        return nullptr;
    }
    return program;
}

// A 2D RGBA8 texture of the texels, sampled without filtering.
K7Texture* MakeTexture() {
    auto* texture = new K7Texture();
    K7Texture::CreateParams params;
    params.mFormat = eSurface_RGBA8;
    params.mWidth = params.mHeight = kTextureSize;
    params.mMipCount = 1;
    K7TextureBase::LockParams lockParams;
    lockParams.mbWrite = true;
    K7TextureBase::LockContext lock;
    if (!texture->Create(params) || !texture->LockSurface(&lock, lockParams)) {
        RenderLog("render: first light: the %dx%d texture could not be made", kTextureSize, kTextureSize);
        // Reached when either the creation or the lock failed, so the texture object is dropped
        // here in both cases and the caller sees only null.
        K7RenderResource::Destroy(texture);
        return nullptr;
    }
    // Copied a row at a time because the locked surface's pitch may be larger than the 16 bytes
    // that four RGBA8 texels take.
    for (int32_t y = 0; y < kTextureSize; ++y)
        std::memcpy(static_cast<uint8_t*>(lock.mpData) + size_t(y) * lock.mRowPitch,
                    kTexels[y * kTextureSize], sizeof kTexels[0] * kTextureSize);
    texture->UnlockSurface(&lock);
    // Unfiltered, each pixel shows exactly one texel, as GetExpectedPixels computes it; filtering
    // would blend neighbours near the block edges.
    K7SamplerStateBlock::SetField(texture->mSamplerState, eSamplerState_Filtered, 0);
    return texture;
}

// The full-screen triangle in clip space, texture coordinates 0 to 1 across the screen.
K7GFXVertexState* MakeTriangle() {
    struct Vertex {
        float mPosition[3];
        float mUV[2];
    };
    // The corners at 3 and -3 lie outside the screen so that one triangle covers all of it. The
    // coordinates grow with them: at the right edge, x = 1 is halfway from -1 to 3, so u is
    // halfway from 0 to 2, which is 1. v is 0 at the top, putting the first texel row there.
    static const Vertex kVertices[3] = {{{-1, 1, 0}, {0, 0}}, {{3, 1, 0}, {2, 0}}, {{-1, -3, 0}, {0, 2}}};
    auto* state = new K7GFXVertexState();
    void* data = state->CreatePresetVertexData(kPresetPositionUV, 3);
    if (data) std::memcpy(data, kVertices, sizeof kVertices);
    if (!data || !state->UploadVertexData()) {
        RenderLog("render: first light: the triangle's vertex buffer could not be made");
        // The state is still a raw pointer here; the Ptr takes it over so that it is released at
        // the end of this scope.
        Ptr<K7GFXVertexState> drop(state);
        return nullptr;
    }
    return state;
}

// Blocks 3 (the world rows: identity) and 12 (the simple colour) of frame
// memory, and the texture when given, in the draw's own list.
void BindDrawParameters(GFXDrawCall* draw, RenderFrame* frame, LinearHeap* heap, const float color[4],
                        K7Texture* texture) {
    K7EffectParameterMask mask;
    mask.Set(kBufferObject);
    mask.Set(kBufferSimple);
    // Indexed by parameter id and cleared first, so a block that was not allocated stays null and
    // its copy below is skipped.
    void* blocks[kK7EffectParameterBufferCount] = {};
    draw->mParameters.AllocateBuffers(frame, blocks, mask);
    static const float kWorldRows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    if (blocks[kBufferObject]) std::memcpy(blocks[kBufferObject], kWorldRows, sizeof kWorldRows);
    if (blocks[kBufferSimple]) std::memcpy(blocks[kBufferSimple], color, sizeof(float) * 4);
    if (!texture) return;
    K7EffectParameterMask textures;
    textures.Set(kDiffuseMap);
    if (K7EffectParameterGroup* group = draw->mParameters.AddGroupForMask(heap, textures))
        group->SetTexture(kDiffuseMap, texture, ZeroResourceView());
}

// Culling is off, so winding does not matter, and depth is neither tested nor written, so what is
// drawn later covers what came before. Every shape here lies at depth 0 and relies on that order.
K7RenderStateBlock DrawState(bool blended) {
    K7RenderStateBlock state = K7RenderStateBlock::sDefault;
    K7RenderStateBlock::SetField(state, eRenderState_CullMode, 0);
    K7RenderStateBlock::SetField(state, eRenderState_DepthTest, 0);
    K7RenderStateBlock::SetField(state, eRenderState_DepthWrite, 0);
    if (blended) K7RenderStateBlock::SetBlendMode(state, BlendMode{BlendMode::eAlpha});
    return state;
}

// Sets no clear flag, so a pass made from it draws over what is already there; Record adds the
// flags for its clear pass alone.
RenderPassParams BackBufferPass() {
    RenderPassParams params;
    params.mbBackBuffer = 1;
    return params;
}

// The second view's quad: dynamic draw data of four positions and six 16-bit indices.
void RecordQuad(RenderFrameViews* views, RenderPass* pass, int32_t width, int32_t height) {
    DynamicDrawDataResult data;
    // Without the dynamic memory the quad is left out before a draw call is added; the rest of the
    // frame is unaffected.
    if (!DynamicDrawDataPool::AcquirePresetIndexed(views->GetDynamicDrawData(), views->GetFrame(), &data,
                                                   kPresetPosition, 4, 6) ||
        !data.mpVertexData || !data.mpIndexData)
        return;
    int32_t rect[4];
    GetQuadRect(width, height, rect);
    // Pixel edges to clip space, with y flipped because pixel rows count downwards. At 640x480 the
    // rectangle is 240, 180, 160, 120, which gives left -0.25, right 0.25, top 0.25 and bottom
    // -0.25.
    const float left = 2.0f * float(rect[0]) / float(width) - 1.0f;
    const float right = 2.0f * float(rect[0] + rect[2]) / float(width) - 1.0f;
    const float top = 1.0f - 2.0f * float(rect[1]) / float(height);
    const float bottom = 1.0f - 2.0f * float(rect[1] + rect[3]) / float(height);
    const float corners[4][3] = {{left, top, 0}, {right, top, 0}, {left, bottom, 0}, {right, bottom, 0}};
    std::memcpy(data.mpVertexData, corners, sizeof corners);
    // Two triangles sharing the edge between corners 1 (top right) and 2 (bottom left). The vertex
    // range set below, 0 to 3, has to match these indices.
    static const uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(data.mpIndexData, kIndices, sizeof kIndices);

    GFXDrawCall* draw = pass->AddDrawCall();
    draw->mpProgram = gResources.mpSimpleProgram;
    draw->mpVertexState = data.mpVertexState;
    draw->mRenderState = DrawState(false);
    draw->SetIndices(eGFXPlatformPrimitive_Triangles, 0, 6, 1);
    draw->SetVertexRange(0, 3);
    BindDrawParameters(draw, views->GetFrame(), views->GetHeap(), kQuadColor, nullptr);
}

}  // namespace

// Left, top, width and height in pixels. RecordQuad draws from it and GetExpectedPixels tests
// against it, so the integer rounding is the same on both sides. At 640 wide the quad spans 240 to
// 400, across the texel edge at 320. Below 4 pixels in a direction the division gives a size of 0
// and the quad is empty.
void GetQuadRect(int32_t width, int32_t height, int32_t rect[4]) {
    // Across four texel blocks, so it shows as a shape of its own.
    rect[0] = width * 3 / 8;
    rect[1] = height * 3 / 8;
    rect[2] = width / 4;
    rect[3] = height / 4;
}

// Does nothing when already prepared. A failure at any step releases whatever was made, so a later
// call starts from nothing.
bool Prepare() {
    if (gResources.mbPrepared) return true;
    Resources& r = gResources;
    r.mpTextureProgram = CreatedProgram("SceneSimple_Texture");
    r.mpSimpleProgram = CreatedProgram("SceneSimple");
    // The texture and triangle are tried only with both programs at hand, so the single test below
    // also catches a missing program.
    if (r.mpTextureProgram && r.mpSimpleProgram) {
        r.mpTexture = MakeTexture();
        r.mpTriangle = MakeTriangle();
    }
    if (!r.mpTexture || !r.mpTriangle) {
        Release();
        return false;
    }
    // Positions are clip-space positions: view and projection are the identity.
    r.mpCamera = new Camera();
    Matrix4 identity;
    identity.SetIdentity();
    r.mpCamera->SetProjectionMatrix(identity);
    r.mbPrepared = true;
    r.mbUnpreparedLogged = false;
    return true;
}

// Also the way out of a failed Prepare, so any of the pointers may still be null here.
void Release() {
    Resources& r = gResources;
    K7RenderResource::DestroyAndClear(r.mpTexture);
    // Done before the reference is dropped, while the pointer still names a live vertex state.
    if (r.mpTriangle) K7EffectCache::ForgetVertexState(r.mpTriangle.get());
    r.mpTriangle = nullptr;
    delete r.mpCamera;
    r.mpCamera = nullptr;
    // Only forgotten, not destroyed: the programs were obtained from the effect cache.
    r.mpTextureProgram = r.mpSimpleProgram = nullptr;
    r.mbPrepared = false;
    // Let go of, the frame is as it was before the first preparation: an
    // unprepared frame says so again.
    r.mbUnpreparedLogged = false;
}

bool IsPrepared() { return gResources.mbPrepared; }

// Has the shape of a RenderEngine::FrameRecorder; the user pointer is not used. Passes go in
// drawing order: clear, triangle, quad. Unprepared, the clear is still recorded, with a null
// camera in the view parameters.
void Record(RenderFrameViews* views, void*) {
    if (!views) return;
    Resources& r = gResources;
    int32_t width = 0, height = 0;
    GFXPlatformContext_DX11::GetBackBufferSize(&width, &height);
    RenderSceneData* scene = views->AddEmptyScene();
    RenderViewParams viewParams;
    viewParams.mpCamera = r.mpCamera;
    RenderView* view = scene ? views->AddView(scene, viewParams) : nullptr;
    if (view) {
        view->SetName("First Light");
        RenderPassParams clear = BackBufferPass();
        clear.mbClearColor = clear.mbClearDepth = clear.mbClearStencil = 1;
        clear.mbOwnClearValues = 1;
        std::memcpy(clear.mClearColor, kClearColor, sizeof clear.mClearColor);
        if (RenderPass* pass = view->AddPass(clear, nullptr)) pass->SetName("Clear");
    }
    if (view && r.mbPrepared) {
        // A pass of its own without clearing, so the clear colour shows through where the texels
        // have alpha 0.
        RenderPass* pass = view->AddPass(BackBufferPass(), nullptr);
        if (pass) {
            pass->SetName("Textured Triangle");
            GFXDrawCall* draw = pass->AddDrawCall();
            draw->mpProgram = r.mpTextureProgram;
            draw->mpVertexState = r.mpTriangle.get();
            draw->mRenderState = DrawState(true);
            draw->SetPrimitives(eGFXPlatformPrimitive_Triangles, 0, 1, 1);
            static const float kWhite[4] = {1, 1, 1, 1};
            BindDrawParameters(draw, views->GetFrame(), views->GetHeap(), kWhite, r.mpTexture);
            r.mpTexture->MarkUsedInFrame(views->GetFrame());
        }
        // Added after the first view, so the quad lands on top of the triangle; GetExpectedPixels
        // tests the quad first for the same reason.
        if (RenderView* second = views->AddView(scene, viewParams)) {
            second->SetName("Dynamic Quad");
            if (RenderPass* quad = second->AddPass(BackBufferPass(), nullptr)) {
                quad->SetName("Quad");
                RecordQuad(views, quad, width, height);
            }
        }
    } else if (view && !r.mbUnpreparedLogged) {
        RenderLog("render: first light: not prepared; the frame is the clear alone");
        r.mbUnpreparedLogged = true;
    }
    // Reached on every path with views, even when no scene or view could be added, since the
    // recorder has to finish the frame's views.
    views->Finish();
}

// Works out on the CPU the image Record leaves when prepared, as RGBA8 rows from the top, the
// layout RenderEngine::ReadBackBuffer returns.
void GetExpectedPixels(int32_t width, int32_t height, std::vector<uint8_t>* rgba) {
    if (!rgba) return;
    // A zero or negative size counts as 0 here, so the caller gets an empty vector and not its old
    // contents.
    rgba->assign(size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0) * 4, 0);
    if (width <= 0 || height <= 0) return;
    uint8_t clear[4];
    for (int i = 0; i < 4; ++i)
        clear[i] = kClearColor[i] > 0.5f ? 255 : 0;
    int32_t rect[4];
    GetQuadRect(width, height, rect);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* out = rgba->data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
            const bool inQuad =
                x >= rect[0] && x < rect[0] + rect[2] && y >= rect[1] && y < rect[1] + rect[3];
            if (inQuad) {
                for (int i = 0; i < 4; ++i)
                    out[i] = kQuadColor[i] > 0.5f ? 255 : 0;
                continue;
            }
            // The texel under the pixel centre: (x + 0.5) / width of the texture's width.
            const int32_t tx = int32_t((2 * int64_t(x) + 1) * kTextureSize / (2 * int64_t(width)));
            // Doubling both sides keeps the half pixel in integers. At height 480, row 119 gives
            // 239 * 4 / 960 = 0 and row 120 gives 241 * 4 / 960 = 1; the last row, 479, gives 3,
            // so the index stays inside the texture. The 64-bit products cannot overflow.
            const int32_t ty = int32_t((2 * int64_t(y) + 1) * kTextureSize / (2 * int64_t(height)));
            const uint8_t* texel = kTexels[ty * kTextureSize + tx];
            // Stands in for the alpha blend: alpha 0 leaves the clear colour, and the only other
            // alpha in the table, 255, replaces it entirely.
            std::memcpy(out, texel[3] ? texel : clear, 4);
            out[3] = 255;
        }
}

}  // namespace RenderFirstLight
