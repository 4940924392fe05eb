// The render utility's immediate draws: each records one draw (text: one per
// 16,384 glyphs) into a pass of the frame being built, with a program of the
// engine package (SceneSimple, SceneSimple_Texture, SceneText), its own
// parameter blocks and a fixed or dynamic mesh.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gameengine/app/shell/input/cursor.h"
#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/render/gfx/dynamicdrawdata.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/effects/k7parameterblocks.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7gfxvertexstate.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/scene/world/cameras/camera.h"

namespace RenderUtility {

namespace {

// These numbers select the size entry in the parameter table, the bit set in the mask and the slot
// of mpBlocks where the block comes back, so all three uses have to take the same constant.
constexpr uint32_t kBufferCamera = 0;
constexpr uint32_t kBufferObject = 3;
constexpr uint32_t kBufferSimple = 12;
constexpr uint32_t kDiffuseMap = 61;
constexpr int32_t kEffectSimple = 8;                           // SceneSimple
constexpr int32_t kEffectSimpleTexture = 9;                    // SceneSimple_Texture
constexpr int32_t kEffectText = 60;                            // SceneText
constexpr K7EffectDynamicFeatures kClipPlaneFeature = 0x2000;  // VAR_CLIP_PLANE
constexpr int32_t kTextPreset = 8;

// BufferCamera of a screen-space or camera draw: the given view and
// projection over the pass's target, the pass's view's depth direction.
void FillCamera(float* block, const Matrix4& view, const Matrix4& projection, float nearClip, float farClip,
                int32_t width, int32_t height, bool inverted) {
    // A null block is passed over, so the draws can hand on their mpBlocks slots unchecked.
    if (!block) return;
    // The table counts a block's size in 32-bit words, hence the factor 4. Zeroing it all first
    // gives a defined value to whatever the fill below leaves alone.
    std::memset(block, 0, 4 * K7EffectParameterTable::GetEntry(kBufferCamera).mSize);
    CameraRenderDesc desc;
    // The previous matrices equal the current ones, so these draws show no camera motion between
    // frames.
    desc.mView = desc.mPrevView = view;
    desc.mProjection = desc.mPrevProjection = projection;
    desc.mNear = nearClip;
    desc.mFar = farClip;
    // An empty target leaves the description's defaults in place and avoids a division by zero. A
    // 1920 x 1080 pass gives an aspect of about 1.778.
    if (width > 0 && height > 0) {
        desc.mViewport[2] = width;
        desc.mViewport[3] = height;
        desc.mTargetWidth = width;
        desc.mTargetHeight = height;
        desc.mAspect = float(width) / float(height);
    }
    // This has to agree with the InvertDepth field that Record puts in the render state from the
    // same view; otherwise the projection and the depth comparison would run in opposite
    // directions.
    desc.mbInvertedDepth = inverted ? 1 : 0;
    FillBufferCameraParameters(block, desc);
}

// BufferObject: the transform (this frame's and the previous), scale 1, alpha 1.
void FillObject(float* block, const Matrix4& world) {
    if (!block) return;
    std::memset(block, 0, 4 * K7EffectParameterTable::GetEntry(kBufferObject).mSize);
    RenderObjectParams params;
    // The previous transform is set to the current one, so the object shows no motion of its own.
    params.mPrevWorld = world;
    params.mAlpha = 1.0f;
    FillBufferObjectParameters(block, world, params);
}

// The renderer works in linear space: the caller's gamma colour is converted.
Color LinearColor(const Color& color) {
    // GammaToLinear changes the colour in place, so a copy is converted and the caller's
    // parameters stay in gamma space.
    Color c = color;
    c.GammaToLinear();
    return c;
}

// BufferSimple of the colour-and-vector form (the vector: the clip plane).
void FillSimple(float* block, const Color& color, const Vector4& second = Vector4(0.0f, 0.0f, 0.0f, 0.0f)) {
    if (!block) return;
    std::memset(block, 0, 4 * K7EffectParameterTable::GetEntry(kBufferSimple).mSize);
    InitDrawParams(block, LinearColor(color), second);
}

// Walks from the view over its scene to the owner of the frame. A missing link gives null, which
// the draws treat as having no frame.
RenderFrameViews* ViewsOf(const RenderView* view) {
    return view && view->mpScene ? view->mpScene->mpOwner : nullptr;
}

// Steps 1 to 5 of every immediate draw: program, draw call, parameter
// blocks and texture. Null, nothing recorded, without a program or pass.
struct Recorded {
    GFXDrawCall* mpDraw = nullptr;
    // Indexed by the kBuffer constants. The slots start null, and the fill functions accept null,
    // so a block that was not handed out is left unfilled.
    void* mpBlocks[kK7EffectParameterBufferCount] = {};
    RenderFrame* mpFrame = nullptr;
};

// Finds the program before it adds the draw call, so a missing program leaves the pass untouched.
// Every failing return comes before `out` is written, which therefore keeps its null defaults. On
// success the caller still has to fill the blocks it asked for and bind a mesh.
bool Record(RenderPass* pass, int32_t effect, const K7EffectStaticFeatures& features,
            K7EffectDynamicFeatures dynamic, int64_t sortKey, const K7RenderStateBlock& state, bool camera,
            K7Texture* texture, Recorded* out) {
    RenderFrameViews* views = pass ? ViewsOf(pass->mpView) : nullptr;
    RenderFrame* frame = views ? views->GetFrame() : nullptr;
    K7EffectCache* cache = K7EffectCache::Get();
    if (!frame || !cache) return false;
    K7EffectCacheProgram* program =
        cache->GetProgram(frame, frame->GetFrameNumber(), effect, features, dynamic, -1, nullptr);
    if (!program) return false;
    GFXDrawCall* draw = pass->AddDrawCall();
    if (!draw) return false;
    draw->mpProgram = program;
    // The signed key is converted modulo 2^64, so a negative one lands at the top of the unsigned
    // range: -1 becomes 18446744073709551615.
    draw->mSortKey = uint64_t(sortKey);
    draw->mRenderState = state;
    // Depth direction belongs to the view, so it overrides whatever the caller's render state
    // holds in this field.
    K7RenderStateBlock::SetField(draw->mRenderState, eRenderState_InvertDepth,
                                 pass->mpView->mbInvertedDepth ? 1 : 0);
    K7EffectParameterMask mask;
    // The camera block is asked for on request, because a caller that passes false does not fill
    // one.
    if (camera) mask.Set(kBufferCamera);
    mask.Set(kBufferObject);
    mask.Set(kBufferSimple);
    if (texture) mask.Set(kDiffuseMap);
    K7EffectParameterGroup* group = draw->mParameters.AllocateBuffers(frame, out->mpBlocks, mask);
    // Binding, marking and streaming go together: the texture is tied to this frame because the
    // draw runs after this function has returned.
    if (texture && group) {
        group->SetTexture(kDiffuseMap, texture, ZeroResourceView());
        texture->MarkUsedInFrame(frame);
        frame->RequestTextureStream(texture, 2, 0.0f);
    }
    out->mpDraw = draw;
    out->mpFrame = frame;
    return true;
}

// Screen-space draws: depth off, cull off.
K7RenderStateBlock ScreenState(const K7RenderStateBlock& base) {
    // Works on a copy and changes the cull and depth fields alone; the other fields of the
    // caller's state, such as blending, carry through.
    K7RenderStateBlock s = base;
    K7RenderStateBlock::SetField(s, eRenderState_CullMode, 0);
    K7RenderStateBlock::SetField(s, eRenderState_DepthTest, 0);
    K7RenderStateBlock::SetField(s, eRenderState_DepthWrite, 0);
    K7RenderStateBlock::SetField(s, eRenderState_DepthFunc, 3);
    return s;
}

// The draw is already in the pass when this runs. Without the mesh it simply keeps no vertex
// state, and execution passes over it.
void SetUnitQuad(GFXDrawCall* draw, RenderFrame* frame) {
    K7GFXVertexState* quad = GetMeshState(eMesh_UnitQuad);
    if (!quad) return;
    K7GFXResource::MarkUsedInFrame(quad, frame->GetFrameNumber());
    draw->mpVertexState = quad;
    // Both ends count: vertices 0 to 3 are the four corners, which as a strip make the two
    // triangles given below.
    draw->SetVertexRange(0, 3);
    draw->SetPrimitives(eGFXPlatformPrimitive_TriangleStrip, 0, 2, 1);
}

// The pixel camera of billboards and text: x right, y down over W x H.
Matrix4 PixelProjection(float width, float height) {
    Matrix4 p;
    // Bottom is given as the height and top as 0, which turns y downwards: pixel (0, 0) lands in
    // the top left corner of the target and (W, H) in the bottom right.
    MatrixOrthoOffCenterLH(p, 0.0f, width, height, 0.0f, 0.0f, 1.0f);
    return p;
}

}  // namespace

namespace {

// A draw of the program in the pass with the pass's camera, an object block
// of the given world matrix and the group's settings; null without a frame,
// a program or room for the draw.
GFXDrawCall* AddWorldDraw(RenderPass* pass, K7EffectCacheProgram* program, K7EffectParameterGroup* group,
                          const K7RenderStateBlock& state, const Matrix4& world, RenderFrame*& frame) {
    // `frame` is an output for the callers, who need its number to bind their mesh. It is set
    // before the first return, and a non-null draw implies a non-null frame.
    RenderFrameViews* views = pass ? ViewsOf(pass->mpView) : nullptr;
    frame = views ? views->GetFrame() : nullptr;
    if (!frame || !program) return nullptr;
    GFXDrawCall* draw = pass->AddDrawCall();
    if (!draw) return nullptr;
    draw->mpProgram = program;
    draw->mRenderState = state;
    // The camera comes from parameters the pass already holds, so no camera block is allocated
    // here, unlike in Record.
    if (pass->mpCameraParams) draw->mParameters.Append(pass->mpHeap, pass->mpCameraParams->mParameters);
    K7EffectParameterMask mask;
    mask.Set(kBufferObject);
    // The object block is the one buffer allocated for this draw; other inputs of the program come
    // from the pass's camera and the optional group.
    void* blocks[kK7EffectParameterBufferCount] = {};
    draw->mParameters.AllocateBuffers(frame, blocks, mask);
    FillObject(static_cast<float*>(blocks[kBufferObject]), world);
    if (group) draw->mParameters.AddGroupSettingIds(pass->mpHeap, group);
    return draw;
}

}  // namespace

GFXDrawCall* DrawFullScreenPass(RenderPass* pass, K7EffectCacheProgram* program,
                                K7EffectParameterGroup* group, const K7RenderStateBlock& state,
                                uint32_t value) {
    // Culling is switched off in a copy of the state, so the triangle shows whichever way it
    // winds.
    K7RenderStateBlock uncull = state;
    K7RenderStateBlock::SetField(uncull, eRenderState_CullMode, 0);
    Matrix4 identity;
    identity.SetIdentity();
    RenderFrame* frame = nullptr;
    GFXDrawCall* draw = AddWorldDraw(pass, program, group, uncull, identity, frame);
    if (!draw) return nullptr;
    draw->mUserValue = value;
    SetFullScreenTriangle(draw, frame->GetFrameNumber());
    return draw;
}

GFXDrawCall* DrawVolumePass(RenderPass* pass, K7EffectCacheProgram* program, K7EffectParameterGroup* group,
                            const K7RenderStateBlock& state, Mesh mesh, const Matrix4& world) {
    // Tested before a draw is added, so an unsupported mesh leaves nothing behind in the pass.
    if (mesh != eMesh_SolidSphere && mesh != eMesh_DoubleCylinder) return nullptr;
    RenderFrame* frame = nullptr;
    // The state goes in as given, culling included, so a caller can choose to draw the inner or
    // the outer faces of the volume.
    GFXDrawCall* draw = AddWorldDraw(pass, program, group, state, world, frame);
    if (!draw) return nullptr;
    if (mesh == eMesh_SolidSphere)
        SetSolidSphere(draw, frame->GetFrameNumber());
    else
        SetDoubleCylinder(draw, frame->GetFrameNumber());
    return draw;
}

// The width of the slice of quad space that the target shows, where the quad spans 0 to 1. With a
// default aspect of 16:9, a 4:3 viewport gives 0.75, so the quad's sides are cropped; a 21:9 one
// gives 1.3125, so the quad fills about 76% of the width.
float GetTexturedQuadExtent(bool keepAspect, float viewportAspect) {
    return keepAspect ? viewportAspect / RenderDevice::GetDefaultAspect() : 1.0f;
}

bool DrawTexturedQuad(RenderPass* pass, const RenderUtilityDrawParams& params, bool keepAspect, bool flip) {
    Recorded r;
    const int32_t effect = params.mpTexture ? kEffectSimpleTexture : kEffectSimple;
    if (!Record(pass, effect, params.mStaticFeatures, 0, params.mSortKey, ScreenState(params.mRenderState),
                true, params.mpTexture, &r))
        return false;
    const float d = GetTexturedQuadExtent(keepAspect, RenderDevice::GetGameViewportAspect());
    // Centres the slice on 0.5. An extent of 0.75 shows 0.125 to 0.875, and one of 1.3125 shows
    // -0.156 to 1.156, which leaves a margin at both sides.
    const float left = (1.0f - d) / 2.0f;
    Matrix4 projection;
    // Flipping swaps the bottom and top of the projection, so the picture turns over while the
    // quad and its texture coordinates stay as they are.
    MatrixOrthoOffCenterLH(projection, left, left + d, flip ? 0.0f : 1.0f, flip ? 1.0f : 0.0f, 0.0f, 1.0f);
    FillCamera(static_cast<float*>(r.mpBlocks[kBufferCamera]), Matrix4(), projection, 0.0f, 1.0f,
               pass->mWidth, pass->mHeight, pass->mpView->mbInvertedDepth);
    FillObject(static_cast<float*>(r.mpBlocks[kBufferObject]), Matrix4());
    FillSimple(static_cast<float*>(r.mpBlocks[kBufferSimple]), params.mColor);
    SetUnitQuad(r.mpDraw, r.mpFrame);
    return true;
}

void MakeRectTransform(float x0, float y0, float x1, float y1, float sx, float sy, float ox, float oy,
                       float out[6]) {
    out[0] = (x1 - x0) * sx;
    out[1] = 0.0f;
    out[2] = 0.0f;
    out[3] = (y1 - y0) * sy;
    out[4] = x0 * sx + ox;
    out[5] = y0 * sy + oy;
}

void GetBillboardTextureMatrix(const RenderUtilityDrawParams& params, float matrix0[4], float matrix1[2]) {
    // The identity map stays in force when there is no texture. With one, the caller's UV
    // rectangle is taken within the part of the texture that its own scale and offset describe.
    float m[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    if (const K7Texture* t = params.mpTexture)
        MakeRectTransform(params.mUVMin.x, params.mUVMin.y, params.mUVMax.x, params.mUVMax.y, t->mUVScale.x,
                          t->mUVScale.y, t->mUVOffset.x, t->mUVOffset.y, m);
    for (int i = 0; i < 4; ++i)
        matrix0[i] = m[i];
    matrix1[0] = m[4];
    matrix1[1] = m[5];
}

// Position is a fraction of the viewport and size is in pixels. False means that nothing was
// recorded, be it for an off-screen billboard or for a failed Record.
bool DrawBillboard(RenderPass* pass, const RenderUtilityDrawParams& params, const Vector2& position,
                   const Vector2& size, float rotation) {
    const float W = float(params.mViewportWidth), H = float(params.mViewportHeight);
    const bool rotated = std::fabs(rotation) > 0.000001f;
    // A quad turned about its centre reaches past its upright box, a square of side 100 by up to
    // about 21 pixels, so the margin of the left and top tests is doubled.
    const float vx = rotated ? 2.0f * size.x : size.x, vy = rotated ? 2.0f * size.y : size.y;
    // With W 1920 and a width of 64, an upright billboard is dropped once its left edge lies below
    // -64 pixels, where its right edge has left the screen.
    if (W * position.x < -vx || position.x >= 1.0f || H * position.y < -vy || position.y >= 1.0f)
        return false;
    Recorded r;
    const int32_t effect = params.mpTexture ? kEffectSimpleTexture : kEffectSimple;
    if (!Record(pass, effect, params.mStaticFeatures, 0, params.mSortKey, params.mRenderState, true,
                params.mpTexture, &r))
        return false;
    r.mpDraw->SetDebugName("DrawBillboad: %s", params.mpName);
    Matrix4 world;
    if (!rotated) {
        // The unit quad starts at its top left corner, so scaling by the size and moving to the
        // pixel position is enough.
        MatrixScalingTranslation(world, Vector3(size.x, size.y, 1.0f),
                                 Vector3(W * position.x, H * position.y, 0));
    } else {
        Matrix4 centre, turn, place;
        MatrixTranslationScaling(centre, -0.5f * size.x, -0.5f * size.y, 0, 1, 1, 1);
        Matrix4 scale;
        MatrixScaling(scale, size.x, size.y, 1.0f);
        MatrixRotationZ(turn, rotation);
        MatrixTranslation(place, Vector3(W * position.x + size.x / 2, H * position.y + size.y / 2, 0));
        // The factors apply from left to right: size the quad, move its centre to the origin, turn
        // it, then move the centre into place. For 100 x 50 at pixel (200, 100), corner (1, 1)
        // goes to (100, 50), then (50, 25), and without a turn to (300, 150). Another order would
        // swing the quad about a corner.
        world = scale * centre * turn * place;
    }
    FillCamera(static_cast<float*>(r.mpBlocks[kBufferCamera]), Matrix4(), PixelProjection(W, H), 0.0f, 1.0f,
               pass->mWidth, pass->mHeight, pass->mpView->mbInvertedDepth);
    FillObject(static_cast<float*>(r.mpBlocks[kBufferObject]), world);
    // Filled here instead of through FillSimple, because a billboard also needs the texture
    // matrix.
    if (auto* block = static_cast<float*>(r.mpBlocks[kBufferSimple])) {
        std::memset(block, 0, 4 * K7EffectParameterTable::GetEntry(kBufferSimple).mSize);
        SimpleDrawDesc simple;
        simple.mColor = LinearColor(params.mColor);
        simple.mDepthScale = 1.0f;
        float matrix0[4];
        GetBillboardTextureMatrix(params, matrix0, simple.mTextureMatrix1);
        simple.mTextureMatrix0 = Vector4(matrix0[0], matrix0[1], matrix0[2], matrix0[3]);
        FillBufferSimpleParameters(block, simple);
    }
    SetUnitQuad(r.mpDraw, r.mpFrame);
    return true;
}

bool DrawGlyphs(RenderPass* pass, const RenderUtilityDrawParams& params, const Vector2& position,
                const RenderUtilityGlyph* glyphs, uint32_t count, float lineHeight, K7Texture* defaultPage) {
    RenderFrameViews* views = pass ? ViewsOf(pass->mpView) : nullptr;
    RenderFrame* frame = views ? views->GetFrame() : nullptr;
    if (!frame || !glyphs || count == 0) return false;

    // The glyph quads first: four vertices each (x, y; u, v). One draw binds
    // one page: the page of the first glyph drawn, where a glyph of another
    // page is left out (a string in one font of the size the debug text
    // draws in takes one page).
    struct Vertex {
        float x, y, u, v;
    };
    std::vector<Vertex> quads;
    // Four vertices per glyph is the upper limit, so the pushes below do not reallocate. New lines
    // and undrawn glyphs use less.
    quads.reserve(size_t(count) * 4);
    // Negative means that no page has been chosen yet. The first drawn glyph sets both the index
    // and the texture; without one, the default page is bound.
    int32_t pageIndex = -1;
    K7Texture* page = defaultPage;
    float x = 0.0f, y = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const RenderUtilityGlyph& g = glyphs[i];
        if (g.mKind == RenderUtilityGlyph::eNewLine) {
            x = 0.0f;
            // A new line sets the pen back to the left edge and skips the advance at the end of
            // the loop.
            y += lineHeight;
            continue;
        }
        if (g.mKind == RenderUtilityGlyph::eDrawn && (pageIndex < 0 || g.mPage == pageIndex)) {
            if (pageIndex < 0) page = g.mpPageTexture;
            pageIndex = g.mPage;
            const float gx = x + g.mX, gy = y + g.mY;
            // The corners run top left, bottom left, bottom right, top right, with y down. The
            // shared quad indices need this same order in every quad.
            quads.push_back({gx, gy, g.mU0, g.mV0});
            quads.push_back({gx, gy + g.mHeight, g.mU0, g.mV1});
            quads.push_back({gx + g.mWidth, gy + g.mHeight, g.mU1, g.mV1});
            quads.push_back({gx + g.mWidth, gy, g.mU1, g.mV0});
        }
        // Undrawn glyphs and those of another page move the pen too, so the text after them keeps
        // its place.
        x += g.mAdvance;
    }

    const uint32_t drawn = uint32_t(quads.size() / 4);
    const float W = float(params.mViewportWidth), H = float(params.mViewportHeight);
    Matrix4 world;
    // The glyph quads are laid out from (0, 0), and the world matrix moves the whole string to its
    // pixel position.
    MatrixTranslation(world, Vector3(W * position.x, H * position.y, 0));
    bool recorded = false;
    // The shared index pattern covers 16,384 quads: longer text takes several draws.
    uint32_t first = 0;
    // The body runs at least once, so text without a drawn glyph still records a draw and returns
    // true. 40,000 glyphs make three draws of 16,384, 16,384 and 7,232 quads.
    do {
        const uint32_t n = std::min(drawn - first, kQuadIndexQuads);
        Recorded r;
        // A failure on a later part still returns true if an earlier part is already in the pass.
        if (!Record(pass, kEffectText, params.mStaticFeatures, 0, params.mSortKey, params.mRenderState, true,
                    page, &r))
            return recorded;
        recorded = true;
        r.mpDraw->SetDebugName("DrawString[%s]", params.mpName);
        FillCamera(static_cast<float*>(r.mpBlocks[kBufferCamera]), Matrix4(), PixelProjection(W, H), 0.0f,
                   1.0f, pass->mWidth, pass->mHeight, pass->mpView->mbInvertedDepth);
        FillObject(static_cast<float*>(r.mpBlocks[kBufferObject]), world);
        FillSimple(static_cast<float*>(r.mpBlocks[kBufferSimple]), params.mColor);
        if (n == 0) break;  // no vertex state: execution skips the draw
        DynamicDrawDataResult data;
        // Each draw takes its own vertex memory for the frame. If there is none, the draw just
        // recorded stays without a vertex state and the remaining text is given up.
        if (!DynamicDrawDataPool::AcquirePreset(views->GetDynamicDrawData(), frame, &data, kTextPreset, 4 * n,
                                                DynamicDrawData::eIndex_Shared) ||
            !data.mpVertexData)
            return recorded;
        std::memcpy(data.mpVertexData, quads.data() + size_t(first) * 4, size_t(n) * 4 * sizeof(Vertex));
        r.mpDraw->mpVertexState = data.mpVertexState;
        // The quad limit per draw exists for this range: 4 x 16,384 - 1 is 65,535, the largest
        // value of 16 bits.
        r.mpDraw->SetVertexRange(0, uint16_t(4 * n - 1));
        // Indices start at 0 in every draw, because its quads were copied to the start of its own
        // vertex memory. Six indices make the two triangles of a quad.
        r.mpDraw->SetIndices(eGFXPlatformPrimitive_Triangles, 0, 6 * n, 1);
        first += n;
    } while (first < drawn);
    return recorded;
}

void DrawCursors(RenderView* view) {
    if (!view) return;
    RenderUtilityDrawParams params;
    params.mpName = "DrawCursors";
    int32_t width = 0, height = 0;
    RenderDevice::GetBackBufferSize(width, height);
    params.mViewportWidth = width;
    params.mViewportHeight = height;
    params.mRenderState = ScreenState(params.mRenderState);
    // The pass may be null; the loop still runs then, since the hover agents have to be kept up to
    // date even when nothing can be drawn.
    RenderPass* pass = view->GetPass(params.mPassIndex);
    Cursor* firstCursor = Cursor::GetFirstCursor();
    for (int32_t i = 0; i < Cursor::GetNumCursors(); ++i) {
        Cursor* cursor = Cursor::GetCursorByIndex(i);
        if (!cursor || cursor->IsHidden()) continue;
        const Vector2 pos = cursor->GetDevicePos();
        // The hit test takes the unclamped device position and comes before the texture checks, so
        // a cursor without an image still hovers.
        Agent* agent = GameWindow::GetAgentAtScreenPos(int32_t(pos.x), int32_t(pos.y), true, nullptr);
        if (agent != cursor->GetHoverAgent()) {
            // The old agent is cleared before the new one is set. Over no agent, the cursor is
            // left with none.
            cursor->ClearHoverAgent();
            if (agent) cursor->SetHoverAgent(agent);
        }
        // The lock lives to the end of the loop body, so the texture stays held while
        // DrawBillboard records it.
        HandleLock<K7Texture> texture(cursor->GetTexture());
        K7Texture* t = texture.GetObject();
        if (!t && firstCursor) {
            // A cursor without a loaded texture borrows that of the first cursor.
            texture = firstCursor->GetTexture();
            t = texture.GetObject();
        }
        if (!t || !pass || width <= 0 || height <= 0) continue;
        const float x = std::clamp(pos.x, 0.0f, float(width)), y = std::clamp(pos.y, 0.0f, float(height));
        const Vector2 offset = cursor->GetOffset();
        params.mColor = cursor->GetColor();
        params.mpTexture = t;
        // Offset x is added and offset y subtracted, so a positive y moves the image up. With a
        // height of 1000, y 500 and offset 10 give 0.49, which DrawBillboard multiplies by the
        // same height to get pixel 490.
        DrawBillboard(pass, params, Vector2((offset.x + x) / float(width), (y - offset.y) / float(height)),
                      Vector2(cursor->GetSize(), cursor->GetSize()), 0.0f);
    }
}

void DrawCursorOverlay(void* overlay) {
    // The pointer is cast unchecked, so callers must pass a WindowOverlay or null; null draws
    // nothing.
    if (const auto* o = static_cast<const WindowOverlay*>(overlay)) DrawCursors(o->mpOverOverlaysView);
}

bool DrawSphere(RenderView* view, const RenderUtilityPrimitiveParams& params, int32_t kind,
                const Vector3& scale) {
    RenderPass* pass = view ? view->GetPass(params.mPassIndex) : nullptr;
    if (!pass) return false;
    // The fourth component doubles as the switch: a plane with 0 there draws unclipped, with the
    // program variant that lacks the feature.
    const K7EffectDynamicFeatures dynamic = params.mClipPlane[3] != 0.0f ? kClipPlaneFeature : 0;
    Recorded r;
    if (!Record(pass, kEffectSimple, params.mStaticFeatures, dynamic, params.mSortKey, params.mRenderState,
                params.mpCamera != nullptr, nullptr, &r))
        return false;
    r.mpDraw->SetDebugName("DrawSphere: %s", params.mpName);
    if (Camera* camera = params.mpCamera)
        FillCamera(static_cast<float*>(r.mpBlocks[kBufferCamera]), camera->GetViewMatrix(),
                   camera->GetProjectionMatrix(), camera->GetNearClip(), camera->GetFarClip(), pass->mWidth,
                   pass->mHeight, view->mbInvertedDepth);
    Matrix4 s;
    MatrixScaling(s, scale.x, scale.y, scale.z);
    // The scale comes first, along the sphere's own axes, before the world matrix turns and places
    // it.
    FillObject(static_cast<float*>(r.mpBlocks[kBufferObject]), s * params.mWorld);
    FillSimple(static_cast<float*>(r.mpBlocks[kBufferSimple]), params.mColor,
               Vector4(params.mClipPlane[0], params.mClipPlane[1], params.mClipPlane[2], params.mClipPlane[3]));
    const uint32_t frameNumber = r.mpFrame->GetFrameNumber();
    // Kind 0 is the solid sphere and 1 the wire one. The return value tells that a draw was
    // recorded, not that a mesh was bound.
    if (kind == 0) {
        SetSolidSphere(r.mpDraw, frameNumber);
    } else if (kind == 1) {
        if (K7GFXVertexState* wire = GetMeshState(eMesh_WireSphere)) {
            K7GFXResource::MarkUsedInFrame(wire, frameNumber);
            r.mpDraw->mpVertexState = wire;
            r.mpDraw->SetVertexRange(0, 230);
            // The third argument counts indices, as in the text draws, so 800 indices make 400
            // line segments. These counts and the vertex range have to follow the wire sphere
            // mesh.
            r.mpDraw->SetIndices(eGFXPlatformPrimitive_Lines, 0, 800, 1);
        }
    }
    return true;
}

bool DrawSphereUniform(RenderView* view, const RenderUtilityPrimitiveParams& params, int32_t kind,
                       float scale) {
    return DrawSphere(view, params, kind, Vector3(scale, scale, scale));
}

}  // namespace RenderUtility
