// The render utility: the lightmap colour encoding, the fixed mesh tables,
// and on the headless GL device the static textures (texels read back, cache
// addresses, locked through a flush, kept by a second Initialize), the
// default buffers, toon ramps, black textures by layout and the lookups
// (null when missing, loaded and streamed when present).
#include "gameengine/render/materials/k7materialinstance.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/engine/materialinstanceservices.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/gfxplatformparameterstate.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/k7gfxvertexstate.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "render/renderframetest.h"
#include "stream/resourcetest.h"
#include "render/texturetest.h"

namespace renderutility_test {

using namespace rendertest;
using namespace texturetest;
namespace RU = RenderUtility;

// The static lightmap texture packs the colour RGBM encoding (exponent 2,
// range 6) of its colours.
TEST(LightmapColor, PacksTheColourEncoding) {
    // The encoding takes the square root of a colour, divides by 6 and moves the largest channel
    // into the multiplier. Black keeps the least multiplier, 1/6 of 255 = 42.5, packed as 43. For
    // 9 beside a clamped 36 the roots are 3 and 6, so that channel packs to half scale, about 127.
    const struct {
        Color in;
        uint8_t packed[4];
    } cases[] = {
        {{0, 0, 0, 1}, {0, 0, 0, 43}},            // the multiplier's floor is 1 / range
        {{36, 36, 36, 1}, {255, 255, 255, 255}},  // range^exponent: full scale
        {{100, -1, 9, 1}, {255, 0, 127, 255}},    // clamped to 0 .. 36
        {{1, 0, 0, 1}, {255, 0, 0, 43}},          // channels over the unrounded multiplier
    };
    // The tolerance of 1 absorbs the rounding of halves such as 127.5, yet still tells the two
    // multipliers apart: red 1 over the rounded 43/255 would pack to about 252 instead of 255.
    for (const auto& c : cases) {
        uint8_t out[4];
        PackColorRGBA8(c.in.EncodeRGBM(2.0f, 6.0f), out);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(out[i], c.packed[i], 1) << c.in.r << " channel " << i;
    }
    // Chosen so that rounding the multiplier loses nothing: the largest root is 2, and 2/6 is
    // exactly 85/255. Decoding as (channel * multiplier * 6) squared therefore gives back 4 and 1
    // within the tight tolerance.
    const Color e = Color{4, 1, 0.25f, 1}.EncodeRGBM(2.0f, 6.0f);
    EXPECT_NEAR(std::pow(e.r * e.a * 6.0f, 2.0f), 4.0f, 1e-4f);
    EXPECT_NEAR(std::pow(e.g * e.a * 6.0f, 2.0f), 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(e.a * 255.0f, std::round(e.a * 255.0f));
}

TEST(UtilityMeshes, CountsContentsAndIndexRanges) {
    // The last two rows are index lists without vertices, marked by preset -1. The quad list has
    // 98304 indices, which is 16384 quads of 6, and at 4 vertices a quad they address 65536
    // vertices, all that 16-bit indices can reach.
    const struct {
        RU::Mesh mesh;
        uint32_t vertices;
        size_t indices;
        int32_t preset;
    } cases[] = {
        {RU::eMesh_FullScreenTriangle, 3, 0, 10}, {RU::eMesh_UnitQuad, 4, 0, 8},
        {RU::eMesh_CenteredQuad, 4, 0, 8},        {RU::eMesh_CubeCorners, 8, 0, 0},
        {RU::eMesh_SolidCube, 8, 36, 0},          {RU::eMesh_CubeLines, 8, 16, 0},
        {RU::eMesh_WireSphere, 231, 800, 0},      {RU::eMesh_SolidSphere, 247, 1296, 0},
        {RU::eMesh_DoubleCylinder, 432, 2376, 0}, {RU::eMesh_TextBoxIndices, 0, 42, -1},
        {RU::eMesh_QuadIndices, 0, 98304, -1},
    };
    for (const auto& c : cases) {
        const RU::MeshData m = RU::BuildMesh(c.mesh);
        EXPECT_EQ(m.VertexCount(), c.vertices) << c.mesh;
        EXPECT_EQ(m.mIndices.size(), c.indices) << c.mesh;
        EXPECT_EQ(RU::GetMeshPreset(c.mesh), c.preset) << c.mesh;
        // A mesh with vertices must index only its own. The index-only lists are measured against
        // the vertices they are meant to address instead: 12 for the text box and 65536 for the
        // quads.
        const uint32_t bound = c.vertices ? c.vertices : (c.mesh == RU::eMesh_TextBoxIndices ? 12u : 65536u);
        for (uint16_t i : m.mIndices)
            ASSERT_LT(i, bound) << c.mesh;
        // Positions of the spheres and cylinders lie on the unit circle around their axis.
        if (c.mesh == RU::eMesh_WireSphere || c.mesh == RU::eMesh_SolidSphere)
            for (uint32_t v = 0; v < m.VertexCount(); ++v) {
                const float* p = &m.mVertices[v * 3];
                ASSERT_NEAR(p[0] * p[0] + p[1] * p[1] + p[2] * p[2], 1.0f, 1e-5f) << c.mesh << " " << v;
            }
    }
    const RU::MeshData triangle = RU::BuildMesh(RU::eMesh_FullScreenTriangle);
    // Six floats a vertex: position, texture coordinates and the corner's number. Corners at x = 3
    // and y = -3 make one triangle cover the -1 to 1 square, and the coordinates, which run to 2,
    // reach 1 at the square's edges.
    const std::vector<float> expected = {-1, 1, 0.5f, 0, 0, 0, 3, 1, 0.5f, 2, 0, 1, -1, -3, 0.5f, 0, 2, 2};
    EXPECT_EQ(triangle.mVertices, expected);
    const RU::MeshData cube = RU::BuildMesh(RU::eMesh_SolidCube);
    // Corners 6, 2, 0 and 4 are those with bit 0 clear, so they make one face of the cube, cut
    // into two triangles along the edge from 0 to 6.
    EXPECT_EQ(std::vector<uint16_t>(cube.mIndices.begin(), cube.mIndices.begin() + 6),
              (std::vector<uint16_t>{6, 2, 0, 0, 4, 6}));
    // Corner 5 (bits 2 and 0): (+1, -1, +1).
    EXPECT_EQ(std::vector<float>(cube.mVertices.begin() + 15, cube.mVertices.begin() + 18),
              (std::vector<float>{1, -1, 1}));
    const RU::MeshData quads = RU::BuildMesh(RU::eMesh_QuadIndices);
    // The last quad starts at 16383 * 4 = 65532 and follows the pattern 0, 1, 2, 2, 3, 0, which
    // ends the list on the largest 16-bit index, 65535.
    EXPECT_EQ(std::vector<uint16_t>(quads.mIndices.end() - 6, quads.mIndices.end()),
              (std::vector<uint16_t>{65532, 65533, 65534, 65534, 65535, 65532}));
    const RU::MeshData wire = RU::BuildMesh(RU::eMesh_WireSphere);
    EXPECT_EQ(std::vector<uint16_t>(wire.mIndices.begin(), wire.mIndices.begin() + 4),
              (std::vector<uint16_t>{0, 1, 1, 22}));
    const RU::MeshData cylinder = RU::BuildMesh(RU::eMesh_DoubleCylinder);
    // The 432 vertices are two cylinders of 216, so vertex 216 is the first of the second one.
    // Component 2 of a vertex is its height here.
    EXPECT_FLOAT_EQ(cylinder.mVertices[216 * 3 + 2], 2.0f) << "the second cylinder starts 2 higher";
    EXPECT_FLOAT_EQ(cylinder.mVertices[431 * 3 + 2], 3.0f);
}

// The utility brought up on the GL device with a handle table and a
// directory of lookup files mounted.
class Utility : public TextureTest {
protected:
    // The handle table, the address interning and the root location are up before the object
    // cache, which comes last. The tests call RU::Initialize themselves, so that each can check
    // its answer.
    void SetUp() override {
        TextureTest::SetUp();
        ASSERT_TRUE(HandleObjectTable::Initialize());
        HandleObjectInfo::CreateEmptyInfo();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        ResourceGetRootLocation()->Activate();
        DeclareParameterBuffers();
        ASSERT_TRUE(ObjCacheMgr::Initialize());
    }
    // Takes things down from the users to what they use. The frame was built on the pool, so it
    // goes before the pool is closed, and the utility shuts down while the object cache and the
    // handle table that hold its textures still exist.
    void TearDown() override {
        mFrame.reset();
        K7GFXBufferPool::CloseFrame(&mPool, 0);
        // One test has already shut the utility down by the time this runs, so a second Shutdown
        // must do no harm.
        RU::Shutdown();
        mLookups = nullptr;
        ObjCacheMgr::Shutdown();
        ResourceShutdownLocations();
        HandleObjectTable::Shutdown();
        HandleObjectInfo::ReleaseEmptyInfo();
        TextureTest::TearDown();
    }
    // Writes a 4 x 4 RGBA8 texture of the pattern under each name and mounts the folder.
    void ShipLookups(std::initializer_list<const char*> files) {
        // All the files get the same bytes, so a test tells lookups apart by name, never by
        // content. A failed ASSERT in here leaves just this helper, and the calling test goes on.
        K7Texture made;
        ASSERT_TRUE(MakeFilled(made, Params(eSurface_RGBA8, 4, 4, 1)));
        const Written w = Write(made);
        ASSERT_EQ(w.mResult, eMetaOp_Succeed);
        const Bytes bytes = w.File();
        for (const char* file : files)
            mFolder.Write(file, std::string(bytes.begin(), bytes.end()));
        // The folder is mounted after its files are written. A test that asked for a lookup before
        // this point has to call RetryFailedLoads afterwards to get it.
        mLookups =
            ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Lookups>/"), mFolder.Folder(), false);
        ASSERT_TRUE(mLookups);
        ResourceGetRootLocation()->AddChild(Symbol("lookups"), 0, mLookups.get());
    }

    restest::TempFolder mFolder;
    Ptr<ResourceConcreteLocation> mLookups;
    renderframetest::ScopedGfxResources mScope;
    LinearHeap mHeap{0x80000};
    K7GFXBufferPoolContext mPool;
    // Declared after the heap and the pool it points to, and optional so that TearDown can end it
    // early. Its number, 40, is what the toon ramp test passes to the getters and to Process.
    std::optional<RenderFrame> mFrame{std::in_place, &mHeap, &mPool, 40, 0};
};

TEST_F(Utility, StaticTexturesHoldTheirTexelsUnderTheirCacheAddresses) {
    ASSERT_TRUE(RU::Initialize()) << ::testing::PrintToString(mLog.Lines());
    struct Surface {
        uint32_t subresource;
        Rgba8 texel;
    };
    // A row's position is also the index given to GetStaticTextureAddress below, so the rows must
    // stay in address order. The bone matrix texture, checked apart from them, follows at index 7.
    // The surfaces are array slices or cube faces by subresource number.
    const struct {
        K7Texture* (*get)(uint32_t);
        int32_t layout;
        std::vector<Surface> surfaces;
    } cases[] = {
        {&RU::GetDefaultTexture, eTextureLayout_2D, {{0, {255, 255, 255, 255}}}},
        {&RU::GetBlackTexture, eTextureLayout_2D, {{0, {0, 0, 0, 0}}}},
        {&RU::GetBlackArrayTexture, eTextureLayout_2DArray, {{0, {0, 0, 0, 0}}}},
        {&RU::GetBlack3DTexture, eTextureLayout_3D, {{0, {0, 0, 0, 0}}}},
        {&RU::GetBlackCubeTexture,
         eTextureLayout_Cube,
         {{0, {0, 0, 0, 0}},
          {1, {0, 0, 0, 0}},
          {2, {0, 0, 0, 0}},
          {3, {0, 0, 0, 0}},
          {4, {0, 0, 0, 0}},
          {5, {0, 0, 0, 0}}}},
        {&RU::GetDefaultLightmapTexture,
         eTextureLayout_2DArray,
         {{0, {0, 0, 0, 43}}, {1, {127, 127, 127, 255}}, {2, {255, 255, 255, 255}}}},
        {&RU::GetDefaultEnlightenTexture,
         eTextureLayout_2DArray,
         {{0, {0, 0, 0, 0}}, {1, {127, 127, 127, 127}}}},
    };
    std::set<K7Texture*> distinct;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The number passed to a getter is the frame in which the texture is used, and it must
        // come back from GetLastUsedFrame.
        K7Texture* t = cases[i].get(7);
        ASSERT_NE(t, nullptr) << i;
        distinct.insert(t);
        EXPECT_EQ(t->mTextureLayout, cases[i].layout) << i;
        EXPECT_EQ(t->mSurfaceFormat, eSurface_RGBA8) << i;
        EXPECT_EQ(t->mNumMipLevels, 1u) << i;
        EXPECT_EQ(t->GetLastUsedFrame(), 7u) << i;
        for (const Surface& s : cases[i].surfaces) {
            const std::vector<Rgba8> texels = ReadRgba8(t, s.subresource);
            ASSERT_FALSE(texels.empty()) << i;
            EXPECT_TRUE(Near(texels[0], s.texel.r, s.texel.g, s.texel.b, s.texel.a, 0))
                << i << " surface " << s.subresource << ": " << Describe(texels[0]);
        }
        // Found again under its address.
        HandleBase found;
        ObjCacheMgr::FindCachedObject(found,
                                      ResourceAddress(String(RU::GetStaticTextureAddress(int32_t(i)))));
        EXPECT_EQ(found.GetObject(), t) << RU::GetStaticTextureAddress(int32_t(i));
    }
    // No two getters may share a texture; the four black ones in particular differ only in layout.
    EXPECT_EQ(distinct.size(), std::size(cases));

    K7Texture* bones = RU::GetDefaultBoneMatrixTexture(7);
    ASSERT_NE(bones, nullptr);
    EXPECT_EQ(bones->mWidth, 768u);
    EXPECT_EQ(bones->mHeight, 1u);
    const std::vector<Rgba8> rows = ReadRgba8(bones);
    ASSERT_EQ(rows.size(), 768u);
    // Three texels make one bone, each a matrix row: (1,0,0,0), (0,1,0,0), (0,0,1,0). That is an
    // identity without translation, and 768 texels hold 256 of them.
    for (size_t k = 0; k < rows.size(); ++k) {
        const int c = int(k % 3);
        ASSERT_TRUE(Near(rows[k], c == 0 ? 255 : 0, c == 1 ? 255 : 0, c == 2 ? 255 : 0, 0, 0))
            << "texel " << k << ": " << Describe(rows[k]);
    }
    EXPECT_STREQ(RU::GetStaticTextureAddress(7), "qvcache:default_bonematrix_texture.d3dtx");
    EXPECT_EQ(RU::GetDefaultLightmapHandle().GetObject(), RU::GetDefaultLightmapTexture(7));

    // The kinds run 2D, cube, 3D, 2D array, which is not the order of the table above. Numbers on
    // either side of that range, such as 4 and -1, answer null.
    const struct {
        int32_t kind;
        K7Texture* expected;
    } layouts[] = {{0, RU::GetBlackTexture(7)},
                   {1, RU::GetBlackCubeTexture(7)},
                   {2, RU::GetBlack3DTexture(7)},
                   {3, RU::GetBlackArrayTexture(7)},
                   {4, nullptr},
                   {-1, nullptr}};
    for (const auto& l : layouts)
        EXPECT_EQ(RU::GetBlackTextureForLayout(l.kind, 7), l.expected) << l.kind;
}

// Start-up fills the platform's vertex attribute slot table.
TEST_F(Utility, StartUpFillsTheVertexAttributeSlotTable) {
    ASSERT_TRUE(RU::Initialize()) << ::testing::PrintToString(mLog.Lines());
    // Bit n stands for slot n, so the colour mask 0x00300000 means slots 20 and 21 and the texture
    // coordinate mask means slots 28 to 31. Slot 20 is looked up the other way below.
    EXPECT_EQ(GetColorAttributeSlotMask(), 0x00300000u);
    EXPECT_EQ(GetTexCoordAttributeSlotMask(), 0xF0000000u);
    EXPECT_EQ(FindVertexAttributeSlot(6, 7), 9) << "enlighten";
    EXPECT_EQ(GetVertexAttributeSlotPair(20).mAttribute, 5) << "color0";
}

TEST_F(Utility, StaticTexturesStayThroughAFlushAndASecondInitialize) {
    ASSERT_TRUE(RU::Initialize());
    K7Texture* white = RU::GetDefaultTexture(1);
    K7Texture* lightmap = RU::GetDefaultLightmapTexture(1);
    // Comparing the pointers afterwards shows that the flush neither unloaded nor replaced the
    // textures. The numbers 1 to 4 given to the getters are frame numbers, not texture indices.
    ObjCacheMgr::Get()->FlushAll();
    EXPECT_EQ(RU::GetDefaultTexture(2), white);
    EXPECT_EQ(RU::GetDefaultLightmapTexture(2), lightmap);
    // After a device reset Initialize runs again: existing objects stay.
    ASSERT_TRUE(RU::Initialize());
    // The same objects must come back, since a pointer taken before the second Initialize would
    // otherwise dangle.
    EXPECT_EQ(RU::GetDefaultTexture(3), white);
    EXPECT_EQ(RU::GetDefaultLightmapTexture(3), lightmap);
    // Released, the cache may let them go; the getters answer null.
    RU::ReleaseTextures();
    EXPECT_EQ(RU::GetDefaultTexture(4), nullptr);
}

TEST_F(Utility, DefaultBuffersAndTheBindersDefaults) {
    ASSERT_TRUE(RU::Initialize());
    // Valid indices are 1 to 4; 0 and 5, checked after the loop, answer null.
    const struct {
        uint32_t index, usage, count;
        int32_t format;
    } cases[] = {{1, 40, 1, eGFXPlatformFormat_U32},
                 {2, 8, 60, eGFXPlatformFormat_F32x4},
                 {3, 8, 2, eGFXPlatformFormat_U8x2},
                 {4, 8, 768, eGFXPlatformFormat_F32x4}};
    for (const auto& c : cases) {
        K7GFXBuffer* b = RU::GetDefaultBuffer(c.index);
        ASSERT_NE(b, nullptr) << c.index;
        EXPECT_EQ(b->mBufferUsage, c.usage) << c.index;
        EXPECT_EQ(b->mCount, c.count) << c.index;
        EXPECT_EQ(b->mBufferFormat, c.format) << c.index;
        const auto* bytes = static_cast<const uint8_t*>(b->GetCPUCopy());
        ASSERT_NE(bytes, nullptr) << c.index;
        uint32_t first = 0;
        // Four bytes are as many as the smallest buffers hold: one U32, or two U8x2 elements. For
        // index 3 the value 0xFF00FF00 reads in memory as 00 FF 00 FF on a little-endian machine,
        // so both elements are (0, 255).
        std::memcpy(&first, bytes, 4);
        EXPECT_EQ(first, c.index == 3 ? 0xFF00FF00u : 0u) << c.index;
    }
    EXPECT_EQ(RU::GetDefaultBuffer(0), nullptr);
    EXPECT_EQ(RU::GetDefaultBuffer(5), nullptr);
    // Comparing two truth values with NE demands that exactly one holds: the default parameter
    // buffer exists just when the device does not report this capability.
    EXPECT_NE(GFXPlatformParameterState::GetDefaultParameterBuffer() != nullptr,
              GFXPlatform::HasCapability(GFXPlatform::eCap_NoConstantBufferRanges));
    EXPECT_NE(RU::GetQuadIndexBuffer(), nullptr);
    // The two index-only meshes have no vertices to describe, so they are left out of the vertex
    // state check.
    for (int32_t m = 0; m < RU::eMeshCount; ++m)
        if (m != RU::eMesh_TextBoxIndices && m != RU::eMesh_QuadIndices) {
            EXPECT_NE(RU::GetMeshState(RU::Mesh(m)), nullptr) << m;
        }
    // The solid cube and the cube lines draw the corners' vertices through clones.
    K7GFXVertexState* corners = RU::GetMeshState(RU::eMesh_CubeCorners);
    // A clone shares the base's vertex buffer and adds one index buffer of its own, 36 indices for
    // the solid cube and 16 for the lines.
    for (RU::Mesh m : {RU::eMesh_SolidCube, RU::eMesh_CubeLines}) {
        K7GFXVertexState* cube = RU::GetMeshState(m);
        ASSERT_NE(cube, nullptr) << m;
        EXPECT_EQ(cube->mpBase.get(), corners) << m;
        EXPECT_EQ(cube->mpVertexBuffers[0], corners->mpVertexBuffers[0]) << m;
        EXPECT_EQ(cube->mIndexBufferCount, 1u) << m;
        ASSERT_NE(cube->mpIndexBuffers[0], nullptr) << m;
        EXPECT_EQ(cube->mpIndexBuffers[0]->mCount, m == RU::eMesh_SolidCube ? 36u : 16u);
    }
    // The base must still have no index buffer, or giving one to a clone would have changed the
    // corners' own drawing.
    EXPECT_EQ(corners->mIndexBufferCount, 0u);
}

TEST_F(Utility, ToonRampsAreMadeOnceAndFilledByTheirFrame) {
    ASSERT_TRUE(RU::Initialize());
    // Zero steps make no ramp: the answer is the white default texture, and no fill is queued for
    // it.
    EXPECT_EQ(RU::GetToonTexture(0, &*mFrame), RU::GetDefaultTexture(40));
    K7Texture* four = RU::GetToonTexture(4, &*mFrame);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->mName, String("ToonTexture_4"));
    EXPECT_EQ(RU::GetToonTexture(4, &*mFrame), four);
    EXPECT_NE(RU::GetToonTexture(3, &*mFrame), four);
    EXPECT_EQ(K7SamplerStateBlock::GetField(four->mSamplerState, eSamplerState_AddressU), 0u);
    // Two fills for four ramp requests: the repeated requests for 4 steps reuse the texture made
    // first, and 3 steps add the second.
    EXPECT_EQ(mFrame->GetCount(RenderFrame::eList_TextureFills), 2);
    EXPECT_FALSE(four->IsCreated()) << "the gradient comes when the frame runs";
    // The texture object exists from the first request, but its texels are made by the frame's
    // fill list, so nothing can be read back until Process has run.
    ASSERT_EQ(mFrame->Process(nullptr, nullptr, nullptr, RenderFrame::eMode_Attempt, 40, 1, 0), 0);
    ASSERT_TRUE(four->IsCreated());
    const std::vector<Rgba8> ramp = ReadRgba8(four);
    ASSERT_EQ(ramp.size(), 64u);
    EXPECT_LT(ramp.front().r, ramp.back().r);
    EXPECT_TRUE(Near(ramp.back(), 255, 255, 255, 255, 0)) << Describe(ramp.back());
}

TEST_F(Utility, MaterialInstancesTakeTheLayoutDefaultsAndToonRampsFromTheUtility) {
    ASSERT_TRUE(RU::Initialize());
    InstallMaterialInstanceServices();
    K7MaterialInstanceServices* services = GetMaterialInstanceServices();
    const uint32_t frame = mFrame->GetFrameNumber();
    // Layout 4 lies past the known kinds, so both sides are null there.
    for (int32_t layout = 0; layout < 5; ++layout)
        EXPECT_EQ(services->GetDefaultLayoutTexture(layout, &*mFrame), RU::GetBlackTextureForLayout(layout, frame))
            << layout;
    // Equality alone would also pass if both sides were null, so one layout is checked to have a
    // real texture.
    EXPECT_NE(services->GetDefaultLayoutTexture(1, &*mFrame), nullptr);
    EXPECT_EQ(services->GetToonRampTexture(4, &*mFrame), RU::GetToonTexture(4, &*mFrame));
    RemoveMaterialInstanceServices();
    RU::Shutdown();
    // The services are fetched again because the installed ones were removed. The getter still
    // answers an object after that, one whose default textures are null.
    EXPECT_EQ(GetMaterialInstanceServices()->GetDefaultLayoutTexture(1, &*mFrame), nullptr)
        << "the neutral services once the utility is down";
}

TEST_F(Utility, LookupsAreNullWhenMissingAndLoadedAndStreamedWhenShipped) {
    ASSERT_TRUE(RU::Initialize());
    EXPECT_EQ(RU::GetRandomLookup(&*mFrame), nullptr);
    EXPECT_EQ(RU::GetBlueNoise(&*mFrame), nullptr);
    ShipLookups({"random_lookup.d3dtx", "smaa_area_lookup.d3dtx"});
    // The two requests above failed before the files existed, so the cache has to be told to try
    // again.
    ObjCacheMgr::RetryFailedLoads();
    K7Texture* random = RU::GetRandomLookup(&*mFrame);
    ASSERT_NE(random, nullptr);
    EXPECT_EQ(random->mWidth, 4u);
    EXPECT_GE(mFrame->GetCount(RenderFrame::eList_StreamRequests), 1);
    EXPECT_EQ(RU::GetRandomLookup(&*mFrame), random);
    // The folder is mounted now, but this file was not among those shipped, so its lookup stays
    // null.
    EXPECT_EQ(RU::GetHBAONoiseLookup(&*mFrame), nullptr);

    SceneResourceTable table;
    // Only the parameters set in the mask are asked for. A parameter's place in the table is its
    // number less 61, so 105, 106 and 107 land in bindings 44, 45 and 46.
    K7EffectParameterMask mask;
    mask.Set(105);
    mask.Set(106);
    mask.Set(107);
    RU::BindPostLookupTextures(&table, mask, &*mFrame);
    EXPECT_EQ(table.mBindings[107 - 61].mpTexture, random);
    EXPECT_EQ(table.mBindings[107 - 61].mKind, 4u);
    EXPECT_NE(table.mBindings[105 - 61].mpTexture, nullptr);
    EXPECT_EQ(table.mBindings[106 - 61].mpTexture, nullptr) << "not shipped";
}

// The start of a frame's views binds the random and blue-noise lookups and
// the black software-occlusion map into the frame's scene resources, and
// marks the white default used: each is marked used in that frame, and the
// lookups are asked to stream there, so that the cache keeps what the
// frame's bindings hold.
TEST_F(Utility, TheFrameMarksTheTexturesItBindsUsedAndAsksTheLookupsToStream) {
    ASSERT_TRUE(RU::Initialize());
    // The files are there before anything asks for them, so no failed load has to be retried here.
    ShipLookups({"random_lookup.d3dtx", "bluenoise.d3dtx"});
    // Asked for with no frame, or with frame 0, so that nothing is marked as used in frame 40 yet.
    // Otherwise the check after Begin would prove nothing.
    K7Texture* const used[] = {RU::GetRandomLookup(nullptr), RU::GetBlueNoise(nullptr), RU::GetBlackTexture(0),
                               RU::GetDefaultTexture(0)};
    for (K7Texture* texture : used) {
        ASSERT_NE(texture, nullptr);
        EXPECT_NE(texture->GetLastUsedFrame(), mFrame->GetFrameNumber()) << "not used in the frame yet";
    }
    // Taken before Begin, so that the comparison counts just the requests Begin adds, at least one
    // for each of the two lookups.
    const int32_t requests = mFrame->GetCount(RenderFrame::eList_StreamRequests);
    RenderFrameViews views(&mHeap, mFrame->GetFrameNumber(), &*mFrame, &mPool);
    views.Begin();
    ASSERT_NE(views.GetFrameGroup(), nullptr);
    for (K7Texture* texture : used)
        EXPECT_EQ(texture->GetLastUsedFrame(), mFrame->GetFrameNumber()) << texture->mName.c_str();
    EXPECT_GE(mFrame->GetCount(RenderFrame::eList_StreamRequests), requests + 2) << "a request each at least";
    views.Release();
}

}  // namespace renderutility_test
