// RenderUtility: what the renderer needs without any content file. Static
// textures (solid white and black in every layout, the default lightmap,
// enlighten and bone-matrix textures) registered in the object cache under
// "qvcache:" addresses and held by locked handles; the four default GPU
// buffers and the default parameter buffer; toon gradient ramps made on
// request; the lookup textures and the default font loaded by name on first
// use (the default font is held here, loaded and drawn in by
// text/utilitytext.h); the fixed meshes (full-screen triangle, quads, cube,
// spheres, the double cylinder, index patterns); and immediate draws that
// record one draw into a pass of the current frame (renderutilitydraw.cpp).
//
// Initialize, Shutdown and toon-texture creation run on the main thread with
// the device held; the getters may run while frames are built.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/math/color.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7renderstateblock.h"

class Camera;
class Font;
class K7GFXBuffer;
class K7GFXVertexState;
class K7Texture;
class RenderFrame;
class RenderPass;
class RenderView;
struct GFXDrawCall;
struct K7EffectCacheProgram;
class K7EffectParameterGroup;
struct K7EffectParameterList;
struct K7EffectParameterMask;
struct SceneResourceTable;

// Every channel clamped to 0..1, times 255, truncated; r in the first byte.
void PackColorRGBA8(const Color& color, uint8_t out[4]);

// The screen-space draws' parameters (defaults as the constructor sets them).
struct RenderUtilityDrawParams {
    const char* mpName = "Object";
    int64_t mSortKey = -1;
    Font* mpFont = nullptr;   // null: the default font
    int32_t mPassIndex = 10;  // the view's Main_Alpha pass
    K7EffectStaticFeatures mStaticFeatures;
    Color mColor{1, 1, 1, 1};
    K7Texture* mpTexture = nullptr;
    Vector2 mUVMin{0, 0};
    Vector2 mUVMax{1, 1};
    K7RenderStateBlock mRenderState = DefaultState();
    int32_t mViewportWidth = 0;
    int32_t mViewportHeight = 0;
    int32_t mBlendMode = 1;

    // Changes the render state's blend fields only when the mode differs.
    void SetBlendMode(int32_t mode);
    static K7RenderStateBlock DefaultState();
};

// One character of a string, resolved in its font (ResolveGlyphs of
// text/utilitytext.h): pixels
// at the font's scale 1 from the pen position and the line's top.
struct RenderUtilityGlyph {
    enum Kind : int32_t { eSpace = 0, eDrawn, eNewLine };
    int32_t mKind = eSpace;
    int32_t mPage = 0;
    K7Texture* mpPageTexture = nullptr;
    float mX = 0.0f;
    float mY = 0.0f;
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    float mU0 = 0.0f;  // texture coordinates of the left, top, right and bottom edges
    float mV0 = 0.0f;
    float mU1 = 0.0f;
    float mV1 = 0.0f;
    float mAdvance = 0.0f;
};

// The world-space draws' parameters.
struct RenderUtilityPrimitiveParams {
    const char* mpName = "Object";
    int64_t mSortKey = -1;
    int32_t mPassIndex = 10;
    K7EffectStaticFeatures mStaticFeatures;
    Color mColor{1, 1, 1, 1};
    K7RenderStateBlock mRenderState = RenderUtilityDrawParams::DefaultState();
    float mClipPlane[4] = {0, 0, 0, 0};
    Matrix4 mWorld;  // identity
    Camera* mpCamera = nullptr;
};

namespace RenderUtility {

// ---- Fixed mesh contents (16-bit indices) ----
struct MeshData {
    std::vector<float> mVertices;  // floats of the preset's layout, packed
    uint32_t mFloatsPerVertex = 0;
    std::vector<uint16_t> mIndices;
    uint32_t VertexCount() const {
        return mFloatsPerVertex ? uint32_t(mVertices.size() / mFloatsPerVertex) : 0;
    }
};
enum Mesh : int32_t {
    eMesh_FullScreenTriangle = 0,  // preset 10: position xyz, coordinate uvw
    eMesh_UnitQuad,                // preset 8: position xy (= uv), strip
    eMesh_CenteredQuad,            // preset 8, strip
    eMesh_CubeCorners,             // preset 0
    eMesh_SolidCube,               // the corners, 36 indices
    eMesh_CubeLines,               // the corners, 16 indices
    eMesh_WireSphere,              // 231 vertices, 800 line indices
    eMesh_SolidSphere,             // 247 vertices, 1296 indices
    eMesh_DoubleCylinder,          // 432 vertices, 2376 indices
    eMesh_TextBoxIndices,          // 42 indices
    eMesh_QuadIndices,             // 98304 indices: 16384 quads
    eMeshCount,
};
MeshData BuildMesh(Mesh mesh);
int32_t GetMeshPreset(Mesh mesh);
constexpr uint32_t kQuadIndexQuads = 16384;

// ---- Lifecycle ----
// Fills the vertex attribute slot table, makes every static texture whose
// handle yields no object (one it yields stays), the default buffers, the
// default vertex colours, the default parameter buffer and the meshes, and
// installs the utility into the frame, binder and dynamic-draw seams (the material instances' services are the
// engine's: engine/renderutilityservices.h).
// False, with a render-log line, when something could not be made.
bool Initialize();
// Meshes, buffers, vertex colours, the default parameter buffer and toon textures released,
// then ReleaseTextures; the seams removed.
void Shutdown();
void ReleaseTextures();

// ---- Static textures, each marked used in the frame ----
K7Texture* GetDefaultTexture(uint32_t frame);  // white
K7Texture* GetBlackTexture(uint32_t frame);
K7Texture* GetBlackArrayTexture(uint32_t frame);
K7Texture* GetBlack3DTexture(uint32_t frame);
K7Texture* GetBlackCubeTexture(uint32_t frame);
K7Texture* GetDefaultLightmapTexture(uint32_t frame);
// Test double's entry: the engine binds no default enlighten texture; tests read its texels.
K7Texture* GetDefaultEnlightenTexture(uint32_t frame);
K7Texture* GetDefaultBoneMatrixTexture(uint32_t frame);
// 0 black 2D, 1 black cube, 2 black 3D, 3 black array, anything else null.
K7Texture* GetBlackTextureForLayout(int32_t kind, uint32_t frame);
// Specified with no engine user named.
Handle<K7Texture> GetDefaultLightmapHandle();
// The cache address of static texture `index` (0 to 7, in the order above
// from white), or null.
// Test double's entry: the engine never asks; tests find the static textures in the cache by it.
const char* GetStaticTextureAddress(int32_t index);

// ---- Default buffers (index 1 to 4) ----
K7GFXBuffer* GetDefaultBuffer(uint32_t index);
// The white vertex colours of streams 20 and 21 (index 0 and 1) for meshes
// that store none; null before Initialize and after Shutdown.
K7GFXVertexState* GetDefaultColorState(uint32_t index);

// ---- Lookups, loaded by file name on first request; null when missing ----
K7Texture* GetRandomLookup(RenderFrame* frame);
K7Texture* GetHBAONoiseLookup(RenderFrame* frame);
K7Texture* GetTetrahedralLookup(RenderFrame* frame);
K7Texture* GetBlueNoise(RenderFrame* frame);
// For each lookup whose id the mask holds: 107 random, 105 SMAA area, 106
// SMAA search, bound as textures (null when not loaded).
void BindPostLookupTextures(SceneResourceTable* table, const K7EffectParameterMask& mask, RenderFrame* frame);

// ---- Toon ramps ----
// 0: the white texture. Otherwise the ramp of that many steps, made on the
// first request ("ToonTexture_<steps>") and filled by the frame's gradient
// request from (0.7, 0.7, 0.7, 1) to white when that frame runs.
K7Texture* GetToonTexture(int32_t steps, RenderFrame* frame);

// ---- The default font's slot ----
// The default font as the utility holds it among its objects: locked once
// loaded, let go with the textures (ReleaseTextures). The text folder loads
// it and draws in it (text/utilitytext.h).
struct DefaultFontSlot {
    HandleLock<Font> mhFont;
    Font* mpFont = nullptr;       // the cached object of mhFont
    Font* mpInstalled = nullptr;  // SetDefaultFont's, not owned
};
DefaultFontSlot& GetDefaultFontSlot();

// ---- Meshes on draw calls ----
K7GFXVertexState* GetMeshState(Mesh mesh);
K7GFXBuffer* GetQuadIndexBuffer();
// The 42 indices of the text objects' bevelled background box.
K7GFXBuffer* GetTextBoxIndexBuffer();
void SetFullScreenTriangle(GFXDrawCall* draw, uint32_t frame);
void SetCenteredQuad(GFXDrawCall* draw, uint32_t frame);
void SetSolidSphere(GFXDrawCall* draw, uint32_t frame);
void SetDoubleCylinder(GFXDrawCall* draw, uint32_t frame);
void SetSolidCube(GFXDrawCall* draw, uint32_t frame);

// ---- Immediate draws (renderutilitydraw.cpp) ----
// The orthographic projections of the draws, for callers and tests: the
// textured quad's horizontal extent d = 1, or the viewport aspect / (16 / 9)
// with keep-aspect, left (1 - d) / 2, right left + d.
float GetTexturedQuadExtent(bool keepAspect, float viewportAspect);
// A full-screen pass: the full-screen triangle drawn with `program`, the
// value in the draw's user field, BufferCamera from the pass's view and
// BufferObject of the identity transform, then the caller's group (may be
// null); the render state is `state` without culling. Null, nothing
// recorded, without a pass of a frame or a program.
GFXDrawCall* DrawFullScreenPass(RenderPass* pass, K7EffectCacheProgram* program,
                                K7EffectParameterGroup* group, const K7RenderStateBlock& state,
                                uint32_t value);
// A light volume: `mesh` (the solid sphere or the double cylinder, whose
// vertex program shapes it) through `world`, with `program`, BufferCamera
// from the pass's view, BufferObject of `world` and the caller's group
// (may be null); the render state is `state` as given, its culling kept.
// Null, nothing recorded, for another mesh or without a pass of a frame or
// a program.
GFXDrawCall* DrawVolumePass(RenderPass* pass, K7EffectCacheProgram* program, K7EffectParameterGroup* group,
                            const K7RenderStateBlock& state, Mesh mesh, const Matrix4& world);
bool DrawTexturedQuad(RenderPass* pass, const RenderUtilityDrawParams& params, bool keepAspect, bool flip);
// The rectangle (x0, y0)-(x1, y1) scaled by (sx, sy) and offset by (ox, oy)
// as m00, m01, m10, m11, m30, m31 of a texture-coordinate transform: the
// unit square maps onto the scaled, offset rectangle.
void MakeRectTransform(float x0, float y0, float x1, float y1, float sx, float sy, float ox, float oy,
                       float out[6]);
// Position as fractions of the viewport, size in pixels, rotation in radians.
// The billboard's sTextureMatrix0 and sTextureMatrix1: the params' UV
// rectangle through the texture's mUVOffset and mUVScale; (1, 0, 0, 1) and
// (0, 0) without a texture.
void GetBillboardTextureMatrix(const RenderUtilityDrawParams& params, float matrix0[4], float matrix1[2]);
bool DrawBillboard(RenderPass* pass, const RenderUtilityDrawParams& params, const Vector2& position,
                   const Vector2& size, float rotation);
// The draws of resolved glyphs (RenderUtility::ResolveGlyphs of
// text/utilitytext.h): `lineHeight` between lines, the page of the first
// glyph drawn bound (`defaultPage` when none is drawn). Text of more than
// 16,384 glyphs is drawn in several draws of at most 16,384 glyphs each,
// since the shared quad pattern holds no more.
bool DrawGlyphs(RenderPass* pass, const RenderUtilityDrawParams& params, const Vector2& position,
                const RenderUtilityGlyph* glyphs, uint32_t count, float lineHeight, K7Texture* defaultPage);
void DrawCursors(RenderView* view);

// What the game window's mode draws its overlay into at the end of each
// scene frame (GameWindow::DrawOverlay's context).
struct WindowOverlay {
    RenderView* mpLetterboxedView = nullptr;
    RenderView* mpFinalView = nullptr;
    // The back buffer's view over everything, the render thread's overlays
    // (menus, the loading screen) included.
    RenderView* mpOverOverlaysView = nullptr;
    Camera* mpCamera = nullptr;
    uint32_t mFrameNumber = 0;
};
// The play mode's overlay: the cursors, over the whole back buffer (their
// positions are the device's) in the view over the overlays.
void DrawCursorOverlay(void* overlay);
// Kind 0 solid, 1 wire; any other kind records a draw without geometry.
bool DrawSphere(RenderView* view, const RenderUtilityPrimitiveParams& params, int32_t kind,
                const Vector3& scale);
bool DrawSphereUniform(RenderView* view, const RenderUtilityPrimitiveParams& params, int32_t kind,
                       float scale);

}  // namespace RenderUtility
