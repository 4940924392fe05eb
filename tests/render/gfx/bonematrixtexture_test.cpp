// The rectangle allocator (defaults, packing, pages, limits) and the bone
// matrix atlas: palettes written at their place in float pages of the
// dynamic-texture pool, their place recorded in BufferSkinning, refusals
// that write nothing, and a draw on the GL device that fetches a palette
// back from the atlas page at its recorded place.
#include "gameengine/render/gfx/bonematrixtexture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/textureatlasallocator.h"
#include "render/renderframetest.h"
#include "render/rendertest.h"

namespace bonematrixtexture_test {

using Region = TextureAtlasAllocator::Region;

TEST(TextureAtlasAllocator, DefaultsAndPacking) {
    TextureAtlasAllocator a;
    EXPECT_EQ(a.mMinPageSize[0], 1024u);
    EXPECT_EQ(a.mMinPageSize[1], 1024u);
    EXPECT_EQ(a.mMinPageSize[2], 1u);
    EXPECT_EQ(a.mAlignment[0], 1u);
    EXPECT_EQ(a.mPageLimit, 0);
    EXPECT_EQ(a.mPadding, 0u);
    EXPECT_EQ(a.mWasteFactor, 2.0f);

    a.mMinPageSize[0] = 16;
    a.mMinPageSize[1] = 4;
    const struct {
        uint32_t w, h;
        int32_t page;
        uint32_t x, y;
    } cases[] = {
        {10, 1, 0, 0, 0},  // the first corner
        {6, 1, 0, 10, 0},  // the rest of the row
        {16, 2, 0, 0, 1},  // below
        {20, 1, 1, 0, 0},  // wider than a page: a page of its own
        {0, 1, -1, 0, 0},  // empty request
    };
    for (const auto& c : cases) {
        Region r;
        EXPECT_EQ(a.Allocate(&r, c.w, c.h, 1), c.page >= 0) << c.w << " x " << c.h;
        EXPECT_EQ(r.mPage, c.page) << c.w;
        if (c.page >= 0) {
            EXPECT_EQ(r.mX, c.x) << c.w;
            EXPECT_EQ(r.mY, c.y) << c.w;
        }
    }
    uint32_t size[3];
    a.GetPageSize(1, size);
    EXPECT_EQ(size[0], 20u);
    EXPECT_EQ(size[1], 4u);
    a.GetPageSize(5, size);
    EXPECT_EQ(size[0], 0u);
}

TEST(TextureAtlasAllocator, WasteFactorPaddingAlignmentAndPageLimit) {
    TextureAtlasAllocator a;
    a.mMinPageSize[0] = 64;
    a.mMinPageSize[1] = 1;
    Region r;
    ASSERT_TRUE(a.Allocate(&r, 8, 1, 1));
    // 56 units left in the row: more than twice 8, so a new page is preferred.
    ASSERT_TRUE(a.Allocate(&r, 8, 1, 1));
    EXPECT_EQ(r.mPage, 1);
    // Beyond the limit the wasteful box is used rather than refusing.
    a.mPageLimit = 2;
    ASSERT_TRUE(a.Allocate(&r, 8, 1, 1));
    EXPECT_EQ(r.mPage, 0);
    EXPECT_EQ(r.mX, 8u);

    TextureAtlasAllocator b;
    b.mMinPageSize[0] = 32;
    b.mMinPageSize[1] = 1;
    b.mPadding = 1;
    b.mAlignment[0] = 4;
    b.mWasteFactor = 1000.0f;
    ASSERT_TRUE(b.Allocate(&r, 5, 1, 1));  // 5 + 1 padding, aligned to 8
    ASSERT_TRUE(b.Allocate(&r, 1, 1, 1));
    EXPECT_EQ(r.mX, 8u);

    TextureAtlasAllocator full;
    full.mMinPageSize[0] = 2;
    full.mMinPageSize[1] = 1;
    for (int i = 0; i < TextureAtlasAllocator::kMaxPages; ++i)
        ASSERT_TRUE(full.Allocate(&r, 2, 1, 1));
    EXPECT_FALSE(full.Allocate(&r, 1, 1, 1)) << "no limit set still means 16 page slots";
    EXPECT_EQ(r.mPage, -1);
}

// A palette of `count` bones whose floats count up from `base`.
std::vector<float> Palette(uint32_t count, float base) {
    return renderframetest::Ramp(size_t(count) * 12, base);
}

class BoneAtlas : public ::testing::Test {
protected:
    void SetUp() override { DeclareParameterBuffers(); }
    void TearDown() override { K7GFXBufferPool::CloseFrame(&mPool, 0); }

    // The location the last upload wrote into its BufferSkinning block.
    void ReadLocation(uint32_t u[4], float f[4]) {
        const uint32_t* block = mAtlas.GetLastSkinningBlock();
        ASSERT_NE(block, nullptr);
        const uint32_t uo = K7EffectParameterTable::GetMember(
                                uint32_t(K7EffectParameterTable::FindMember("sBoneMatrixLocation")))
                                .mOffset;
        const uint32_t fo = K7EffectParameterTable::GetMember(
                                uint32_t(K7EffectParameterTable::FindMember("sBoneMatrixLocationf")))
                                .mOffset;
        std::memcpy(u, block + uo, 16);
        std::memcpy(f, block + fo, 16);
    }

    renderframetest::ScopedGfxResources mScope;
    rendertest::RenderLogCapture mLog;
    LinearHeap mHeap{0x200000};
    K7GFXBufferPoolContext mPool;
    RenderFrame mFrame{&mHeap, &mPool, 12, 0};
    BoneMatrixAtlas mAtlas;
    K7EffectParameterList mList;
};

TEST_F(BoneAtlas, PalettesLandInRowZeroAndRecordTheirColumn) {
    const std::vector<float> first = Palette(100, 1.0f), second = Palette(50, 5000.0f);
    K7EffectParameterGroup* g = nullptr;
    ASSERT_TRUE(mAtlas.UploadPalette(&mList, &mFrame, &g, first.data(), 100));
    ASSERT_NE(g, nullptr);
    const BoneMatrixAtlas::PageRecord& page = mAtlas.GetPage(0);
    ASSERT_NE(page.mpTexture, nullptr);
    EXPECT_EQ(page.mPitch, 768u * 16u);
    EXPECT_EQ(page.mSize, 768u * 16u * 32u);
    EXPECT_EQ(mFrame.GetCount(RenderFrame::eList_TextureUploads), 1);
    EXPECT_EQ(std::memcmp(page.mpData, first.data(), 4800), 0);
    for (uint32_t i = 4800; i < page.mSize; ++i)
        ASSERT_EQ(page.mpData[i], 0) << "the page is cleared beyond the palette: byte " << i;
    EXPECT_EQ(g->GetBoundResource(BoneMatrixAtlas::kBoneSampler), page.mpTexture);
    uint32_t u[4];
    float f[4];
    ReadLocation(u, f);
    EXPECT_EQ(u[0], 0u);
    EXPECT_EQ(u[1], 0u);

    ASSERT_TRUE(mAtlas.UploadPalette(&mList, &mFrame, &g, second.data(), 50));
    ReadLocation(u, f);
    EXPECT_EQ(u[0], 300u);
    EXPECT_EQ(u[1], 0u);
    EXPECT_EQ(f[0], 300.0f);
    EXPECT_EQ(f[1], 0.0f);
    EXPECT_EQ(std::memcmp(page.mpData + 4800, second.data(), 2400), 0);
    EXPECT_EQ(mFrame.GetCount(RenderFrame::eList_TextureUploads), 1) << "one page texture";
    for (uint32_t field : {eSamplerState_AddressU, eSamplerState_AddressV, eSamplerState_Filtered})
        EXPECT_EQ(K7SamplerStateBlock::GetField(page.mpTexture->mSamplerState, field), 0u) << field;
    EXPECT_EQ(page.mpTexture->mResourceUsage, eResourceUsage_Dynamic);
}

TEST_F(BoneAtlas, OversizedPalettesAndAFullAtlasAreRefusedWithoutWriting) {
    const std::vector<float> big = Palette(300, 1.0f);
    // More bones than a row holds, and no bones at all: neither has a place.
    for (const uint32_t count : {300u, 257u, 0u}) {
        K7EffectParameterGroup* g = reinterpret_cast<K7EffectParameterGroup*>(&mHeap);
        EXPECT_FALSE(mAtlas.UploadPalette(&mList, &mFrame, &g, big.data(), count)) << count;
        EXPECT_EQ(g, nullptr) << count;
        EXPECT_EQ(mAtlas.GetAllocator().GetPageCount(), 0) << "nothing allocated for " << count;
        EXPECT_TRUE(mList.IsEmpty()) << count;
    }

    // 16 pages of 32 rows of 256 bones; the next palette wants a 17th.
    const std::vector<float> row = Palette(256, 0.0f);
    for (int i = 0; i < 16 * 32; ++i)
        ASSERT_TRUE(mAtlas.UploadPalette(&mList, &mFrame, nullptr, row.data(), 256)) << i;
    EXPECT_EQ(mAtlas.GetAllocator().GetPageCount(), 16);
    EXPECT_EQ(mLog.Count("Bone matrix atlas full"), 0);
    EXPECT_FALSE(mAtlas.UploadPalette(&mList, &mFrame, nullptr, row.data(), 1));
    EXPECT_FALSE(mAtlas.UploadPalette(&mList, &mFrame, nullptr, row.data(), 2));
    EXPECT_EQ(mLog.Count("Bone matrix atlas full"), 1) << "told once per frame's atlas";
    EXPECT_EQ(mFrame.GetCount(RenderFrame::eList_TextureUploads), 16);
}

}  // namespace bonematrixtexture_test

namespace bonematrixtexture_test {

// A skinned test draw on the GL device: a pixel shader fetches the palette's
// texels from the atlas page at the place the upload recorded.
class BoneAtlasGl : public rendertest::BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        DeclareParameterBuffers();
        ASSERT_TRUE(mTarget.CreateRenderTarget(8, 1, eSurface_RGBA8, false));
        const float cover[] = {-1, -1, 3, -1, -1, 3};
        mpCover =
            MakePositionState(PositionShader(), MakeBuffer(eGFXPlatformBuffer_Vertex, 0, 0, 8, cover, 24));
    }
    void TearDown() override {
        mFrame.reset();
        K7GFXBufferPool::CloseFrame(&mPool, 0);
        mTarget.ReleaseResources();
        BackendTest::TearDown();
    }
    renderframetest::ScopedGfxResources mScope;
    LinearHeap mHeap{0x200000};
    K7GFXBufferPoolContext mPool;
    std::optional<RenderFrame> mFrame{std::in_place, &mHeap, &mPool, 12, 0};
    K7Texture mTarget;
    GFXPlatformVertexState_DX11* mpCover = nullptr;
};

TEST_F(BoneAtlasGl, ADrawReadsItsPaletteBackThroughTheAtlas) {
    BoneMatrixAtlas atlas;
    K7EffectParameterList list;
    // A first palette takes columns 0 to 299; the drawn one, three bones, starts at 300.
    const std::vector<float> first = Palette(100, 0.0f);
    ASSERT_TRUE(atlas.UploadPalette(&list, &*mFrame, nullptr, first.data(), 100));
    std::vector<float> bones(3 * 12);
    for (size_t i = 0; i < bones.size(); ++i)
        bones[i] = float((i * 37) % 256) / 255.0f;
    K7EffectParameterGroup* group = nullptr;
    ASSERT_TRUE(atlas.UploadPalette(&list, &*mFrame, &group, bones.data(), 3));
    const uint32_t* location = atlas.GetLastSkinningBlock();
    ASSERT_NE(location, nullptr);
    const uint32_t column = location[0], row = location[1];
    ASSERT_EQ(column, 300u);
    auto* page = static_cast<K7Texture*>(group->GetBoundResource(BoneMatrixAtlas::kBoneSampler));
    ASSERT_EQ(page, atlas.GetPage(0).mpTexture);
    // The frame's processing creates the page texture and uploads it.
    ASSERT_EQ(mFrame->Process(nullptr, nullptr, nullptr, RenderFrame::eMode_Attempt, 12, 1, 0), 0);
    ASSERT_TRUE(page->IsCreated());

    GFXPlatformProgram_DX11* program =
        MakeProgram(
            PositionShader(), MakeShader(1, {{BoneMatrixAtlas::kBoneSampler, 0, 0}},
                                         R"(
layout(binding = QV_SRV(0)) uniform sampler2D bones;
layout(location = 0) out vec4 outColor;
void main() {
    outColor = texelFetch(bones, ivec2()" + std::to_string(column) +
                                             R"( + int(gl_FragCoord.x), )" + std::to_string(row) + R"(), 0);
}
)"));
    ASSERT_NE(program, nullptr);
    GFXClearParams clear;
    clear.mbClearColor = true;
    Context()->SetRenderTargets(RenderTargetSetDesc(&mTarget), clear, true, false, true);
    Context()->SetProgram(program);
    Context()->SetShaderResources(BoneMatrixAtlas::kBoneSampler, page, K7SamplerStateBlock::sDefault,
                                  ResourceViewDesc{});
    Context()->Draw(rendertest::TriangleDraw(mpCover, 3));
    const std::vector<rendertest::Rgba8> pixels = ReadRgba8(&mTarget);
    ASSERT_EQ(pixels.size(), 8u);
    for (size_t k = 0; k < 8; ++k) {
        const float* texel = bones.data() + k * 4;  // texel k: bone k / 3, row k % 3
        EXPECT_TRUE(rendertest::Near(pixels[k], int(std::lround(texel[0] * 255)),
                                     int(std::lround(texel[1] * 255)), int(std::lround(texel[2] * 255)),
                                     int(std::lround(texel[3] * 255)), 1))
            << "texel " << k << ": " << rendertest::Describe(pixels[k]);
    }
    Context()->FlushBindings();
}

}  // namespace bonematrixtexture_test
