// The render utility's textures, buffers and meshes (the immediate draws are
// in renderutilitydraw.cpp).
#include "gameengine/render/draw/renderutility.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "gameengine/core/diag/memorycategory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/render/gfx/dynamicdrawdata.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/gfxplatformparameterstate.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/k7gfxvertexstate.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/resource/tree/objcachemgr.h"

// Builds and keeps the small fixed resources that rendering falls back on or shares: solid
// textures, lookup textures, default buffers, vertex colours and simple meshes. Initialize makes
// most of them and then registers tables of getters with the parameter state, frame views and
// dynamic draw pool; lookups and toon textures are set up on first request. One State object holds
// everything, and the getters read it and mark textures as used in the asking frame. Shutdown
// withdraws the tables before it releases what they lead to.
void PackColorRGBA8(const Color& color, uint8_t out[4]) {
    const float c[4] = {color.r, color.g, color.b, color.a};
    // Values outside 0 to 1 are clamped first, and the product is truncated rather than rounded:
    // 0.5 gives 127.5 and is stored as 127.
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(std::clamp(c[i], 0.0f, 1.0f) * 255.0f);
}

void RenderUtilityDrawParams::SetBlendMode(int32_t mode) {
    // The early return relies on mBlendMode matching what mRenderState already holds, so the blend
    // mode should change through this method alone.
    if (mode == mBlendMode) return;
    mBlendMode = mode;
    K7RenderStateBlock::SetBlendMode(mRenderState, BlendMode{mode});
}

// Works on a copy, so the shared sDefault block stays as it is.
K7RenderStateBlock RenderUtilityDrawParams::DefaultState() {
    K7RenderStateBlock state = K7RenderStateBlock::sDefault;
    K7RenderStateBlock::SetBlendMode(state, BlendMode{BlendMode::eAlpha});
    K7RenderStateBlock::SetField(state, eRenderState_CullMode, 0);
    return state;
}

namespace RenderUtility {

namespace {

// Multiplying by this turns degrees into radians: 180 gives pi.
constexpr double kDegrees = 3.14159265358979323846 / 180.0;

// ---- Static textures ----

enum StaticTexture : int32_t {
    // These values index kStatic as well as the arrays in State, so a new entry needs its row at
    // the same position.
    eWhite = 0,
    eBlack,
    eBlackArray,
    eBlack3D,
    eBlackCube,
    eLightmap,
    eEnlighten,
    eBoneMatrix,
    eStaticCount,
};

struct StaticRow {
    const char* mpName;
    const char* mpAddress;
    int32_t mLayout;
};
// The layout column is used for the solid black textures in FillStatic; the layered ones pass
// their layout to CreateLayered themselves.
const StaticRow kStatic[eStaticCount] = {
    {"Static White Texture", "qvcache:static_white_texture.d3dtx", eTextureLayout_2D},
    {"Static Black Texture", "qvcache:static_black_texture.d3dtx", eTextureLayout_2D},
    {"Static Black Array Texture", "qvcache:static_black_array_texture.d3dtx", eTextureLayout_2DArray},
    {"Static Black3D Texture", "qvcache:static_black3D_texture.d3dtx", eTextureLayout_3D},
    {"Static Black CubeMap Texture", "qvcache:static_black_cubemap_texture.d3dtx", eTextureLayout_Cube},
    {"Default Lightmap Texture", "qvcache:default_lightmap_texture.d3dtx", eTextureLayout_2DArray},
    {"Default Enlighten Texture", "qvcache:default_enlighten_texture.d3dtx", eTextureLayout_2DArray},
    {"Default Bone Matrix Texture", "qvcache:default_bonematrix_texture.d3dtx", eTextureLayout_2D},
};

enum Lookup : int32_t {
    eRandom = 0,
    eHBAONoise,
    eTetrahedral,
    eSMAAArea,
    eSMAASearch,
    eBlueNoise,
    eLookupCount,
};
// In the order of Lookup; LoadedLookup picks the file by that index.
const char* const kLookupFiles[eLookupCount] = {
    "random_lookup.d3dtx",    "hbao_noise_lookup.d3dtx",  "tetrahedral_lookup.d3dtx",
    "smaa_area_lookup.d3dtx", "smaa_search_lookup.d3dtx", "bluenoise.d3dtx",
};

struct State {
    // A lock keeps its texture from being unloaded by the object cache. For each index either this
    // or the mpOwned entry holds the texture, and StaticObject looks here first.
    HandleLock<K7Texture> mStatic[eStaticCount];
    // Textures the cache could not take (no handle table): owned here.
    K7Texture* mpOwned[eStaticCount] = {};
    // Plain handles, left empty until LoadedLookup first needs the file.
    Handle<K7Texture> mLookups[eLookupCount];
    Ptr<K7GFXBuffer> mpBuffers[5];  // 1 to 4
    Ptr<K7GFXVertexState> mpDefaultColors[2];
    // The entries for the two index-only meshes stay null; their buffers live in the two pointers
    // below.
    Ptr<K7GFXVertexState> mpMeshes[eMeshCount];
    Ptr<K7GFXBuffer> mpQuadIndices;
    Ptr<K7GFXBuffer> mpTextBoxIndices;
    // Keyed by the number of steps. The textures are owned through raw pointers, so Shutdown
    // destroys them before it clears the map.
    std::map<int, K7Texture*, std::less<int>> mToon;
    DefaultFontSlot mDefaultFont;
};
// Constructed on the first call, so nothing depends on the order of static initialization between
// source files.
State& S() {
    static State state;
    return state;
}

K7Texture* StaticObject(int32_t index) {
    State& s = S();
    if (K7Texture* t = s.mStatic[index].GetObject()) return t;
    return s.mpOwned[index];
}

K7Texture* MarkedStatic(int32_t index, uint32_t frame) {
    K7Texture* t = StaticObject(index);
    if (t) K7RenderResource::MarkUsedInFrame(t, frame);
    return t;
}

// Writes `texels` (RGBA8, one per texel, tight) into surface `face` (a slice or face).
bool FillSurface(K7Texture* t, int32_t face, const uint8_t* texels, uint32_t width) {
    // Only one row is copied, width * 4 bytes, which is enough because CreateLayered makes its
    // textures one texel high.
    K7TextureBase::LockParams lp;
    lp.mFaceIndex = face;
    lp.mbWrite = true;
    K7TextureBase::LockContext ctx;
    auto* to = static_cast<uint8_t*>(t->LockSurface(&ctx, lp));
    if (!to) return false;
    std::memcpy(to, texels, size_t(width) * 4);
    t->UnlockSurface(&ctx);
    return true;
}

// Each entry of `surfaces` fills the slice of its index and must hold at least width * 4 bytes. On
// failure the texture may be partly made; MakeStatic then destroys it.
bool CreateLayered(K7Texture* t, int32_t layout, uint16_t width, uint16_t slices,
                   const std::vector<std::vector<uint8_t>>& surfaces) {
    K7Texture::CreateParams p;
    p.mLayout = layout;
    p.mFormat = eSurface_RGBA8;
    p.mWidth = width;
    p.mHeight = 1;
    p.mArraySize = slices;
    p.mMipCount = 1;
    if (!t->Create(p)) return false;
    for (size_t i = 0; i < surfaces.size(); ++i)
        if (!FillSurface(t, int32_t(i), surfaces[i].data(), width)) return false;
    return true;
}

std::vector<uint8_t> Texel(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return {r, g, b, a}; }

bool FillStatic(K7Texture* t, int32_t index) {
    switch (index) {
        case eWhite:
            return t->CreateSolidColor(Color{1, 1, 1, 1}, eTextureLayout_2D);
        case eBlack:
        case eBlack3D:
        case eBlackCube:
            return t->CreateSolidColor(Color{0, 0, 0, 0}, kStatic[index].mLayout);
        case eBlackArray:
            return CreateLayered(t, eTextureLayout_2DArray, 1, 1, {Texel(0, 0, 0, 0)});
        case eLightmap: {
            uint8_t black[4];
            // Slice 0 is opaque black in RGBM form, packed to bytes here; slices 1 and 2 are a
            // middle grey and white, written directly.
            PackColorRGBA8(Color{0, 0, 0, 1}.EncodeRGBM(2.0f, 6.0f), black);
            return CreateLayered(t, eTextureLayout_2DArray, 1, 3,
                                 {Texel(black[0], black[1], black[2], black[3]), Texel(127, 127, 127, 255),
                                  Texel(255, 255, 255, 255)});
        }
        case eEnlighten:
            if (!CreateLayered(t, eTextureLayout_2DArray, 1, 2,
                               {Texel(0, 0, 0, 0), Texel(127, 127, 127, 127)}))
                return false;
            t->SetAlphaMode(0);
            t->SetColorMode(0);
            return true;
        case eBoneMatrix: {
            // 256 identity 3 x 4 matrices, one row a texel.
            std::vector<std::vector<uint8_t>> rows(1, std::vector<uint8_t>(768 * 4, 0));
            // Texel i is row i % 3 of matrix i / 3, and its channel i % 3 gets the one. For i = 4,
            // that is row 1 of matrix 1, byte 4 * 4 + 1 = 17 is set to 255.
            for (uint32_t i = 0; i < 768; ++i)
                rows[0][i * 4 + i % 3] = 255;
            return CreateLayered(t, eTextureLayout_2D, 768, 1, rows);
        }
        default:
            return false;
    }
}

bool MakeStatic(int32_t index) {
    State& s = S();
    if (StaticObject(index)) return true;  // kept, also through a device reset
    auto* t = new K7Texture();
    t->SetName(String(kStatic[index].mpName));
    // The texture has not reached the cache yet, so a failed one is destroyed here directly.
    if (!FillStatic(t, index)) {
        RenderLog("render utility: \"%s\" could not be made", kStatic[index].mpName);
        K7RenderResource::Destroy(t);
        return false;
    }
    HandleBase handle;
    ObjCacheMgr::AddCachedObject(handle, ResourceAddress(String(kStatic[index].mpAddress)), t,
                                 GetMetaClassDescription<K7Texture>());
    s.mStatic[index] = handle;
    // Reading the object back shows whether the cache took the texture. If it did not, the lock is
    // cleared and ownership goes to mpOwned, so ReleaseTextures knows to destroy it.
    if (s.mStatic[index].GetObject() != t) {
        s.mStatic[index].Clear();
        s.mpOwned[index] = t;
    }
    return true;
}

// ---- Default buffers ----

bool MakeDefaultBuffers() {
    State& s = S();
    struct Row {
        uint32_t mUsage, mCount;
        int32_t mFormat;
    };
    // Row 0 is a placeholder because the buffer indices start at 1, as in GetDefaultBuffer.
    const Row rows[5] = {{0, 0, 0},
                         {40, 1, eGFXPlatformFormat_U32},
                         {8, 60, eGFXPlatformFormat_F32x4},
                         {8, 2, eGFXPlatformFormat_U8x2},
                         {8, 768, eGFXPlatformFormat_F32x4}};
    bool ok = true;
    for (uint32_t i = 1; i < 5; ++i) {
        // Buffers that already exist are kept, so a repeated call makes only those that failed or
        // were released.
        if (s.mpBuffers[i]) continue;
        Ptr<K7GFXBuffer> b = K7GFXBuffer::Create(rows[i].mUsage, rows[i].mCount, rows[i].mFormat, 0);
        auto* data = static_cast<uint8_t*>(b->GetCPUData());
        if (data) {
            std::memset(data, 0, size_t(b->mCount) * b->mStride);
            if (i == 3) {
                // Two elements of two bytes fill exactly this one word. In little-endian memory
                // the bytes are 00 FF 00 FF, so each element reads (0, 255).
                const uint32_t word = 0xFF00FF00u;
                std::memcpy(data, &word, sizeof word);
            }
        }
        // One failure is logged and remembered, but the loop goes on so the other buffers are
        // still made.
        if (!data || !b->CreateFromCpuCopy()) {
            RenderLog("render utility: default buffer %u could not be made", i);
            ok = false;
            continue;
        }
        s.mpBuffers[i] = b;
    }
    return ok;
}

// White vertex colours 0 and 1, one value every vertex reads: merged into
// the states of meshes stored without colour streams.
bool MakeDefaultColorStates() {
    State& s = S();
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool ok = true;
    for (uint32_t i = 0; i < 2; ++i) {
        if (s.mpDefaultColors[i]) continue;
        Ptr<K7GFXVertexState> state(new K7GFXVertexState());
        // The four floats are given once as a constant attribute; i is the index that tells the
        // two colour sets apart.
        K7GFXBuffer* value = state->AddConstantAttribute({eGFXPlatformFormat_UN8x4, 5, i}, white);
        if (!value || !value->CreateFromCpuCopy()) {
            RenderLog("render utility: default vertex colour %u could not be made", i);
            ok = false;
            continue;
        }
        s.mpDefaultColors[i] = state;
    }
    return ok;
}

// ---- Meshes ----

bool MakeMesh(Mesh mesh) {
    // Turns the arrays from BuildMesh into GPU resources. A slot is assigned only after its
    // uploads succeed, so a failed mesh stays null and a later call can try again.
    State& s = S();
    const MeshData data = BuildMesh(mesh);
    // These two have indices but no vertices, so they become bare index buffers instead of vertex
    // states.
    if (mesh == eMesh_QuadIndices || mesh == eMesh_TextBoxIndices) {
        Ptr<K7GFXBuffer>& slot = mesh == eMesh_QuadIndices ? s.mpQuadIndices : s.mpTextBoxIndices;
        if (slot) return true;
        Ptr<K7GFXBuffer> b = K7GFXBuffer::CreateIndexBuffer(
            uint32_t(data.mIndices.size()), eGFXPlatformFormat_U16, eGFXPlatformAccess_Immutable);
        void* to = b->GetCPUData();
        if (!to) return false;
        // Indices are 16 bits wide, hence two bytes each.
        std::memcpy(to, data.mIndices.data(), data.mIndices.size() * 2);
        if (!b->CreateFromCpuCopy()) return false;
        slot = b;
        return true;
    }
    if (s.mpMeshes[mesh]) return true;
    Ptr<K7GFXVertexState> state;
    if (mesh == eMesh_SolidCube || mesh == eMesh_CubeLines) {
        // Both draw the cube corners' vertices through a clone, with indices of their own.
        if (!MakeMesh(eMesh_CubeCorners)) return false;
        state = K7GFXVertexState::Clone(s.mpMeshes[eMesh_CubeCorners].get());
    } else {
        state = new K7GFXVertexState();
        // The preset's vertex layout has to match the mesh's floats per vertex, because the array
        // is copied in one block.
        void* vertices = state->CreatePresetVertexData(GetMeshPreset(mesh), data.VertexCount());
        if (!vertices) return false;
        std::memcpy(vertices, data.mVertices.data(), data.mVertices.size() * sizeof(float));
        if (!state->UploadVertexData()) return false;
    }
    // The full-screen triangle, the two quads and the cube corners have no indices and are drawn
    // from vertices alone.
    if (!data.mIndices.empty()) {
        void* indices = state->CreateIndexData(uint32_t(data.mIndices.size()));
        if (!indices) return false;
        std::memcpy(indices, data.mIndices.data(), data.mIndices.size() * 2);
        if (!state->UploadIndexData()) return false;
    }
    s.mpMeshes[mesh] = state;
    return true;
}

// ---- Seams this module fills ----

// The binder's default textures 1 to 6, through their getters (each marks
// its texture used in the binding state's frame).
K7Texture* DefaultTextureOf(uint32_t index, uint32_t frame) {
    switch (index) {
        case 1:
            return GetDefaultTexture(frame);
        case 2:
            return GetBlackTexture(frame);
        case 3:
            return GetDefaultLightmapTexture(frame);
        case 4:
            return GetDefaultBoneMatrixTexture(frame);
        case 5:
            return GetBlack3DTexture(frame);
        case 6:
            return GetBlackCubeTexture(frame);
        default:
            return nullptr;
    }
}
// Other modules are handed the address of this table, so it must have static lifetime; Shutdown
// resets the registration to null.
const GFXPlatformParameterState::DefaultResources kDefaults = {&DefaultTextureOf, &GetDefaultBuffer};

K7Texture* LoadedLookup(int32_t which, RenderFrame* frame);
uint32_t FrameNumberOf(const RenderFrame* frame) { return frame ? frame->GetFrameNumber() : 0; }
// What the start of a frame's views binds, through the getters: every
// texture is marked used in that frame, and the lookups asked to stream there.
const RenderFrameViews::UtilityTextures kFrameTextures = {
    [](RenderFrame* frame) { return GetDefaultTexture(FrameNumberOf(frame)); },
    &GetRandomLookup,
    &GetBlueNoise,
    [](RenderFrame* frame) { return GetBlackTexture(FrameNumberOf(frame)); },
    &GetTetrahedralLookup,
};
// The function reads the slot at each call, so it gives null, not a stale pointer, once Shutdown
// has cleared the buffer.
const DynamicDrawDataPool::SharedBuffers kShared = {[] { return S().mpQuadIndices.get(); }, nullptr};

// The lookup's object, its handle set up for the file on first use; marked
// used and asked to stream in the frame.
K7Texture* LoadedLookup(int32_t which, RenderFrame* frame) {
    State& s = S();
    Handle<K7Texture>& h = s.mLookups[which];
    // Setting the address happens once; after ReleaseTextures has cleared the handle, the next
    // request sets it again.
    if (h.IsEmpty())
        h.SetObjectAddress(ResourceAddress(String(kLookupFiles[which])),
                           GetMetaClassDescription<K7Texture>());
    K7Texture* t = h.IsEmpty() ? nullptr : h.GetObject();
    // Without a frame the texture is still returned, but it is neither marked nor asked to stream.
    if (t && frame) {
        t->MarkUsedInFrame(frame);
        frame->RequestTextureStream(t, 2, 0.0f);
    }
    return t;
}

void Push(std::vector<float>& v, std::initializer_list<float> values) { v.insert(v.end(), values); }
// Values are narrowed to 16 bits without a check, so a mesh must keep its vertex numbers below
// 65536.
void PushIndices(std::vector<uint16_t>& v, std::initializer_list<uint32_t> values) {
    for (uint32_t i : values)
        v.push_back(uint16_t(i));
}

}  // namespace

// Goes with mFloatsPerVertex in BuildMesh: preset 10 for six floats, 8 for four and 0 for three.
// The index-only meshes answer -1, as they have no vertices.
int32_t GetMeshPreset(Mesh mesh) {
    switch (mesh) {
        case eMesh_FullScreenTriangle:
            return 10;
        case eMesh_UnitQuad:
        case eMesh_CenteredQuad:
            return 8;
        case eMesh_TextBoxIndices:
        case eMesh_QuadIndices:
            return -1;
        default:
            return 0;
    }
}

// Pure CPU work that touches no shared state. The counts it produces are repeated as literals in
// the Set functions at the end, so a change of tessellation must be made in both places.
MeshData BuildMesh(Mesh mesh) {
    MeshData m;
    switch (mesh) {
        case eMesh_FullScreenTriangle:
            m.mFloatsPerVertex = 6;
            // One triangle with corners (-1, 1), (3, 1) and (-1, -3) covers the whole clip square.
            // Its texture coordinates run to 2, so they reach 1 exactly at the screen's edge; the
            // sixth float numbers the vertex.
            m.mVertices = {-1, 1, 0.5f, 0, 0, 0, 3, 1, 0.5f, 2, 0, 1, -1, -3, 0.5f, 0, 2, 2};
            break;
        case eMesh_UnitQuad:
            m.mFloatsPerVertex = 4;
            // Position and texture coordinate are equal here. The order is that of a triangle
            // strip: the last two vertices share an edge with both triangles' middle.
            m.mVertices = {0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1};
            break;
        case eMesh_CenteredQuad:
            m.mFloatsPerVertex = 4;
            // Also in strip order; y points up while v runs down, so the top left corner has v =
            // 0.
            m.mVertices = {-0.5f, 0.5f, 0, 0, -0.5f, -0.5f, 0, 1, 0.5f, 0.5f, 1, 0, 0.5f, -0.5f, 1, 1};
            break;
        case eMesh_CubeCorners:
        case eMesh_SolidCube:
        case eMesh_CubeLines:
            m.mFloatsPerVertex = 3;
            // The bits of k choose the signs: 4 for x, 2 for y, 1 for z. Corner 6 is therefore (1,
            // 1, -1), and the index lists below rely on this numbering.
            for (uint32_t k = 0; k < 8; ++k)
                Push(m.mVertices, {k & 4 ? 1.0f : -1.0f, k & 2 ? 1.0f : -1.0f, k & 1 ? 1.0f : -1.0f});
            if (mesh == eMesh_SolidCube)
                PushIndices(m.mIndices, {6, 2, 0, 0, 4, 6, 1, 3, 7, 7, 5, 1, 2, 6, 7, 7, 3, 2,
                                         5, 4, 0, 0, 1, 5, 3, 1, 0, 0, 2, 3, 4, 5, 7, 7, 6, 4});
            // Four runs of four corners go round the faces y = 1, z = -1, y = -1 and z = 1.
            // Together they touch all twelve edges, those along x twice.
            if (mesh == eMesh_CubeLines)
                PushIndices(m.mIndices, {7, 6, 2, 3, 6, 4, 0, 2, 4, 5, 1, 0, 5, 7, 3, 1});
            break;
        case eMesh_WireSphere:
            m.mFloatsPerVertex = 3;
            // 11 rings of 21 points each. Point 20 repeats point 0 at 360 degrees, so the index
            // loop needs no wrap-around.
            for (int i = 0; i <= 10; ++i)
                for (int j = 0; j <= 20; ++j) {
                    const double phi = 18.0 * i * kDegrees, theta = 18.0 * j * kDegrees;
                    Push(m.mVertices, {float(std::cos(theta) * std::sin(phi)), float(std::cos(phi)),
                                       float(std::sin(theta) * std::sin(phi))});
                }
            for (uint32_t i = 0; i < 10; ++i)
                for (uint32_t j = 0; j < 20; ++j) {
                    // Two lines per cell: from v along the ring to v + 1, and from there to v +
                    // 22, the same point on the next ring, as rings are 21 apart.
                    const uint32_t v = 21 * i + j;
                    PushIndices(m.mIndices, {v, v + 1, v + 1, v + 22});
                }
            break;
        case eMesh_SolidSphere:
            m.mFloatsPerVertex = 3;
            // 19 columns of 13 points run from pole to pole, 247 vertices in all; the last column
            // repeats the first to close the seam.
            for (int j = 0; j <= 18; ++j)
                for (int k = 0; k <= 12; ++k) {
                    const double a = 15.0 * k * kDegrees, b = 20.0 * j * kDegrees;
                    // (0, sin a, cos a) turned by b about the z axis.
                    Push(m.mVertices, {float(-std::sin(a) * std::sin(b)), float(std::sin(a) * std::cos(b)),
                                       float(std::cos(a))});
                }
            for (uint32_t j = 0; j < 18; ++j)
                for (uint32_t k = 0; k < 12; ++k) {
                    // Neighbouring columns are 13 apart, so each cell joins n and n + 1 with n +
                    // 13 and n + 14. At the poles, points of different columns coincide and one of
                    // the two triangles has no area.
                    const uint32_t n = 13 * j + k;
                    PushIndices(m.mIndices, {n, n + 13, n + 1, n + 13, n + 14, n + 1});
                }
            break;
        case eMesh_DoubleCylinder:
            m.mFloatsPerVertex = 3;
            for (int c = 0; c < 2; ++c)
                for (int r = 0; r < 12; ++r)
                    for (int side = 0; side < 18; ++side) {
                        // Sides are 20 degrees apart without a repeated seam point. The 12 rings
                        // of a cylinder span one unit in z, so the first covers 0 to 1 and the
                        // second 2 to 3.
                        const double t = 20.0 * side * kDegrees;
                        Push(m.mVertices,
                             {float(std::cos(t)), float(std::sin(t)), float(r) / 11.0f + 2.0f * float(c)});
                    }
            for (uint32_t c = 0; c < 2; ++c)
                for (uint32_t r = 0; r < 11; ++r)
                    for (uint32_t side = 0; side < 18; ++side) {
                        // A cylinder has 12 * 18 = 216 vertices. The remainder closes the ring:
                        // for c = 1, r = 0, side = 17, a is 233 and b wraps to 216.
                        const uint32_t a = 216 * c + 18 * r + side, b = 216 * c + 18 * r + (side + 1) % 18;
                        PushIndices(m.mIndices, {a, b, a + 18, a + 18, b, b + 18});
                    }
            break;
        case eMesh_TextBoxIndices:
            // Twelve vertices form five quads in a cross, ten triangles; the last four triangles
            // fill the corners between its arms. That makes 42 indices.
            PushIndices(m.mIndices, {0, 1, 3, 3, 1, 4,  2, 3,  6,  6, 3, 7, 7, 3, 4, 7, 4, 8,  8,  4, 5,
                                     8, 5, 9, 7, 8, 10, 8, 11, 10, 2, 0, 3, 4, 1, 5, 6, 7, 10, 11, 8, 9});
            break;
        case eMesh_QuadIndices:
            m.mIndices.reserve(size_t(kQuadIndexQuads) * 6);
            // Quad 1 gives 4, 5, 6, 6, 7, 4, so users of this buffer must write four vertices per
            // quad in order around its outline.
            for (uint32_t q = 0; q < kQuadIndexQuads; ++q)
                PushIndices(m.mIndices, {4 * q, 4 * q + 1, 4 * q + 2, 4 * q + 2, 4 * q + 3, 4 * q});
            break;
        default:
            break;
    }
    return m;
}

bool Initialize() {
    MemoryCategoryScope category(Symbol("RenderUtility"));
    InitVertexAttributeSlots();
    bool ok = true;
    // The call stands to the left of && here and below, so an earlier failure never skips the
    // remaining resources.
    for (int32_t i = 0; i < eStaticCount; ++i)
        ok = MakeStatic(i) && ok;
    ok = MakeDefaultBuffers() && ok;
    ok = MakeDefaultColorStates() && ok;
    if (!GFXPlatformParameterState::CreateDefaultParameterBuffer()) {
        RenderLog("render utility: the default parameter buffer could not be made");
        ok = false;
    }
    for (int32_t m = 0; m < eMeshCount; ++m)
        if (!MakeMesh(Mesh(m))) {
            RenderLog("render utility: fixed mesh %d could not be made", m);
            ok = false;
        }
    // The tables are registered even after a failure; the getters then return null for what is
    // absent.
    GFXPlatformParameterState::SetDefaultResources(&kDefaults);
    RenderFrameViews::SetUtilityTextures(&kFrameTextures);
    DynamicDrawDataPool::SetSharedBuffers(&kShared);
    return ok;
}

void Shutdown() {
    State& s = S();
    // The tables go first, so the other modules stop reaching these getters before the resources
    // behind them are released.
    GFXPlatformParameterState::SetDefaultResources(nullptr);
    RenderFrameViews::SetUtilityTextures(nullptr);
    DynamicDrawDataPool::SetSharedBuffers(nullptr);
    for (Ptr<K7GFXVertexState>& m : s.mpMeshes)
        m = nullptr;
    for (Ptr<K7GFXVertexState>& c : s.mpDefaultColors)
        c = nullptr;
    s.mpQuadIndices = nullptr;
    s.mpTextBoxIndices = nullptr;
    for (Ptr<K7GFXBuffer>& b : s.mpBuffers)
        b = nullptr;
    GFXPlatformParameterState::ReleaseDefaultParameterBuffer();
    for (auto& [steps, texture] : s.mToon)
        K7RenderResource::Destroy(texture);
    s.mToon.clear();
    ReleaseTextures();
}

void ReleaseTextures() {
    State& s = S();
    // A cached texture is only let go, while one owned here is destroyed. Both slots end up empty,
    // so MakeStatic would build the texture anew.
    for (int32_t i = 0; i < eStaticCount; ++i) {
        // Unlocked, the cache may unload the texture like any other.
        s.mStatic[i].Clear();
        K7RenderResource::DestroyAndClear(s.mpOwned[i]);
    }
    for (int32_t which : {eSMAAArea, eSMAASearch, eBlueNoise, eRandom, eTetrahedral})
        s.mLookups[which].Clear();
    // The handle and the raw font pointer are cleared together, so the slot does not keep a
    // pointer to a font it no longer holds.
    s.mDefaultFont.mhFont.Clear();
    s.mLookups[eHBAONoise].Clear();
    s.mDefaultFont.mpFont = nullptr;
}

K7Texture* GetDefaultTexture(uint32_t frame) { return MarkedStatic(eWhite, frame); }
K7Texture* GetBlackTexture(uint32_t frame) { return MarkedStatic(eBlack, frame); }
K7Texture* GetBlackArrayTexture(uint32_t frame) { return MarkedStatic(eBlackArray, frame); }
K7Texture* GetBlack3DTexture(uint32_t frame) { return MarkedStatic(eBlack3D, frame); }
K7Texture* GetBlackCubeTexture(uint32_t frame) { return MarkedStatic(eBlackCube, frame); }
K7Texture* GetDefaultLightmapTexture(uint32_t frame) { return MarkedStatic(eLightmap, frame); }
K7Texture* GetDefaultEnlightenTexture(uint32_t frame) { return MarkedStatic(eEnlighten, frame); }
K7Texture* GetDefaultBoneMatrixTexture(uint32_t frame) { return MarkedStatic(eBoneMatrix, frame); }

// The numbers here are 0 for 2D, 1 for cube, 2 for 3D and 3 for a 2D array; another value gives
// null.
K7Texture* GetBlackTextureForLayout(int32_t kind, uint32_t frame) {
    switch (kind) {
        case 0:
            return GetBlackTexture(frame);
        case 1:
            return GetBlackCubeTexture(frame);
        case 2:
            return GetBlack3DTexture(frame);
        case 3:
            return GetBlackArrayTexture(frame);
        default:
            return nullptr;
    }
}

Handle<K7Texture> GetDefaultLightmapHandle() { return Handle<K7Texture>(S().mStatic[eLightmap]); }

const char* GetStaticTextureAddress(int32_t index) {
    return index >= 0 && index < eStaticCount ? kStatic[index].mpAddress : nullptr;
}

K7GFXBuffer* GetDefaultBuffer(uint32_t index) {
    // Index 0 is refused along with those above 4, matching the unused first row of
    // MakeDefaultBuffers.
    return index >= 1 && index <= 4 ? S().mpBuffers[index].get() : nullptr;
}

K7Texture* GetRandomLookup(RenderFrame* frame) { return LoadedLookup(eRandom, frame); }
K7Texture* GetHBAONoiseLookup(RenderFrame* frame) { return LoadedLookup(eHBAONoise, frame); }
K7Texture* GetTetrahedralLookup(RenderFrame* frame) { return LoadedLookup(eTetrahedral, frame); }
K7Texture* GetBlueNoise(RenderFrame* frame) { return LoadedLookup(eBlueNoise, frame); }

void BindPostLookupTextures(SceneResourceTable* table, const K7EffectParameterMask& mask,
                            RenderFrame* frame) {
    if (!table) return;
    const struct {
        uint32_t mParameter;
        int32_t mLookup;
    } rows[] = {{107, eRandom}, {105, eSMAAArea}, {106, eSMAASearch}};
    // The mask is tested before the lookup is fetched, so a texture the effect does not read is
    // neither loaded nor streamed on its account.
    for (const auto& r : rows)
        if (mask.Test(r.mParameter)) table->SetTexture(r.mParameter, LoadedLookup(r.mLookup, frame));
}

K7Texture* GetToonTexture(int32_t steps, RenderFrame* frame) {
    const uint32_t frameNumber = frame ? frame->GetFrameNumber() : 0;
    // Zero steps means no gradient: the plain white texture is returned and nothing is added to
    // the map.
    if (steps == 0) return GetDefaultTexture(frameNumber);
    State& s = S();
    auto it = s.mToon.find(steps);
    if (it != s.mToon.end()) {
        K7RenderResource::MarkUsedInFrame(it->second, frameNumber);
        return it->second;
    }
    auto* t = new K7Texture();
    K7SamplerStateBlock::SetField(t->mSamplerState, eSamplerState_AddressU, 0);
    K7SamplerStateBlock::SetField(t->mSamplerState, eSamplerState_AddressV, 0);
    t->SetName(String(("ToonTexture_" + std::to_string(steps)).c_str()));
    static const float kFrom[4] = {0.7f, 0.7f, 0.7f, 1.0f}, kTo[4] = {1, 1, 1, 1};
    // With a frame the fill is handed to that frame; without one the gradient is created at once.
    // Both run from 0.7 grey to white with the same step count.
    if (frame)
        frame->AddTextureFill(t, kFrom, kTo, steps);
    else
        t->CreateGradient(Color{0.7f, 0.7f, 0.7f, 1.0f}, Color{1, 1, 1, 1}, steps);
    // Stored so later requests for this step count share the texture, and so Shutdown can find it.
    s.mToon.emplace(steps, t);
    K7RenderResource::MarkUsedInFrame(t, frameNumber);
    return t;
}

DefaultFontSlot& GetDefaultFontSlot() { return S().mDefaultFont; }

K7GFXVertexState* GetDefaultColorState(uint32_t index) {
    return index < 2 ? S().mpDefaultColors[index].get() : nullptr;
}

K7GFXVertexState* GetMeshState(Mesh mesh) {
    return mesh >= 0 && mesh < eMeshCount ? S().mpMeshes[mesh].get() : nullptr;
}

K7GFXBuffer* GetQuadIndexBuffer() { return S().mpQuadIndices.get(); }
K7GFXBuffer* GetTextBoxIndexBuffer() { return S().mpTextBoxIndices.get(); }

namespace {

// Points a draw at one of the fixed meshes. A nonzero index count selects an indexed draw and
// ignores `primitives`; zero draws `primitives` straight from the vertices. When the mesh was
// never made, the draw is left unchanged.
void SetMesh(GFXDrawCall* draw, uint32_t frame, Mesh mesh, uint32_t type, uint32_t vertices, uint32_t indices,
             int32_t primitives) {
    K7GFXVertexState* state = GetMeshState(mesh);
    if (!draw || !state) return;
    K7GFXResource::MarkUsedInFrame(state, frame);
    draw->mpVertexState = state;
    // The range names its last vertex, not a count, so `vertices` must be at least 1.
    draw->SetVertexRange(0, uint16_t(vertices - 1));
    if (indices)
        draw->SetIndices(type, 0, indices, 1);
    else
        draw->SetPrimitives(type, 0, primitives, 1);
}

}  // namespace

void SetFullScreenTriangle(GFXDrawCall* draw, uint32_t frame) {
    SetMesh(draw, frame, eMesh_FullScreenTriangle, eGFXPlatformPrimitive_Triangles, 3, 0, 1);
}
void SetCenteredQuad(GFXDrawCall* draw, uint32_t frame) {
    // As a strip, four vertices make the two triangles.
    SetMesh(draw, frame, eMesh_CenteredQuad, eGFXPlatformPrimitive_TriangleStrip, 4, 0, 2);
}
void SetSolidSphere(GFXDrawCall* draw, uint32_t frame) {
    // From BuildMesh: 19 * 13 = 247 vertices and 18 * 12 * 6 = 1296 indices.
    SetMesh(draw, frame, eMesh_SolidSphere, eGFXPlatformPrimitive_Triangles, 247, 1296, 0);
}
void SetDoubleCylinder(GFXDrawCall* draw, uint32_t frame) {
    // 2 * 12 * 18 = 432 vertices and 2 * 11 * 18 * 6 = 2376 indices.
    SetMesh(draw, frame, eMesh_DoubleCylinder, eGFXPlatformPrimitive_Triangles, 432, 2376, 0);
}
void SetSolidCube(GFXDrawCall* draw, uint32_t frame) {
    // The eight shared corners, with twelve triangles of three indices.
    SetMesh(draw, frame, eMesh_SolidCube, eGFXPlatformPrimitive_Triangles, 8, 36, 0);
}

}  // namespace RenderUtility
