// The rectangle allocator (defaults, packing, pages, limits) and the bone
// matrix atlas: palettes written at their place in float pages of the
// dynamic-texture pool, their place recorded in BufferSkinning, refusals
// that write nothing.
#include "gameengine/render/bonematrixtexture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gameengine/core/linearheap.h"
#include "gameengine/render/k7effectparametergroup.h"
#include "gameengine/render/k7effectparameterlist.h"
#include "gameengine/render/k7effectparametertable.h"
#include "gameengine/render/k7gfxbufferpool.h"
#include "gameengine/render/k7renderstateblock.h"
#include "gameengine/render/k7texture.h"
#include "gameengine/render/renderframe.h"
#include "gameengine/render/textureatlasallocator.h"
#include "renderframetest.h"
#include "rendertest.h"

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

    // Pages of 16 x 4. The cases share one allocator, so their order matters: 10 and 6 fill row 0
    // exactly, the 16 x 2 box takes rows 1 and 2, and the width of 20 fits no 16-wide page and
    // opens page 1. The empty request is refused and reports page -1.
    a.mMinPageSize[0] = 16;
    a.mMinPageSize[1] = 4;
    const struct {
        uint32_t w, h;
        int32_t page;
        uint32_t x, y;
    } cases[] = {
        {10, 1, 0, 0, 0},   // the first corner
        {6, 1, 0, 10, 0},   // the rest of the row
        {16, 2, 0, 0, 1},   // below
        {20, 1, 1, 0, 0},   // wider than a page: a page of its own
        {0, 1, -1, 0, 0},   // empty request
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
    // Page 1 grew to the width asked for, while its height stayed at the minimum of 4.
    EXPECT_EQ(size[0], 20u);
    EXPECT_EQ(size[1], 4u);
    a.GetPageSize(5, size);
    // A page that was not opened reports a size of zero.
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
    // A large factor keeps the second box on the first page. With the default of 2, the space left
    // in the row would count as too wasteful for a box one unit wide, and a new page would put it
    // at x = 0.
    b.mWasteFactor = 1000.0f;
    ASSERT_TRUE(b.Allocate(&r, 5, 1, 1));  // 5 + 1 padding, aligned to 8
    ASSERT_TRUE(b.Allocate(&r, 1, 1, 1));
    // 5 + 1 = 6 is rounded up to the next multiple of 4, so the next box starts at 8.
    EXPECT_EQ(r.mX, 8u);

    TextureAtlasAllocator full;
    full.mMinPageSize[0] = 2;
    full.mMinPageSize[1] = 1;
    // Each 2 x 1 box fills a whole 2 x 1 page, so every request opens a new page until the slots
    // run out.
    for (int i = 0; i < TextureAtlasAllocator::kMaxPages; ++i)
        ASSERT_TRUE(full.Allocate(&r, 2, 1, 1));
    EXPECT_FALSE(full.Allocate(&r, 1, 1, 1)) << "no limit set still means 16 page slots";
    // The region still held the page of the last success, so a refusal must overwrite it.
    EXPECT_EQ(r.mPage, -1);
}

// A palette of `count` bones whose floats count up from `base`.
std::vector<float> Palette(uint32_t count, float base) { return renderframetest::Ramp(size_t(count) * 12, base); }

// Everything an upload needs: a frame with its heap and buffer pool, the atlas, and the parameter
// list that receives the groups. The parameter buffers are declared before each test, because
// ReadLocation looks members up by name in the parameter table.
class BoneAtlas : public ::testing::Test {
protected:
    void SetUp() override { DeclareParameterBuffers(); }
    void TearDown() override { K7GFXBufferPool::CloseFrame(&mPool, 0); }

    // The location the last upload wrote into its BufferSkinning block.
    void ReadLocation(uint32_t u[4], float f[4]) {
        // The block is addressed in 32-bit words, so the member offsets are added as word counts.
        // Each location has four components, hence 16 bytes, and memcpy takes the float bits out
        // of the integer words unchanged.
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
    // The heap and the pool stand before the frame because members are built in declaration order
    // and the frame is given pointers to both.
    LinearHeap mHeap{0x200000};
    K7GFXBufferPoolContext mPool;
    RenderFrame mFrame{&mHeap, &mPool, 12, 0};
    BoneMatrixAtlas mAtlas;
    K7EffectParameterList mList;
};

TEST_F(BoneAtlas, PalettesLandInRowZeroAndRecordTheirColumn) {
    // A bone is 12 floats, that is 48 bytes or three texels of four floats. 100 bones take 4800
    // bytes and 300 texels. The two ramps start far apart, so data from the wrong palette would
    // show.
    const std::vector<float> first = Palette(100, 1.0f), second = Palette(50, 5000.0f);
    K7EffectParameterGroup* g = nullptr;
    ASSERT_TRUE(mAtlas.UploadPalette(&mList, &mFrame, &g, first.data(), 100));
    ASSERT_NE(g, nullptr);
    const BoneMatrixAtlas::PageRecord& page = mAtlas.GetPage(0);
    ASSERT_NE(page.mpTexture, nullptr);
    // A row has 768 texels of 16 bytes, room for 256 bones, and a page has 32 such rows.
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
    // The second palette starts right after the first one's 100 * 3 texels, still in row 0. The
    // same column is recorded as an integer and as a float.
    EXPECT_EQ(u[0], 300u);
    EXPECT_EQ(u[1], 0u);
    EXPECT_EQ(f[0], 300.0f);
    EXPECT_EQ(f[1], 0.0f);
    // Column 300 lies at byte 300 * 16 = 4800, and 50 bones are 2400 bytes.
    EXPECT_EQ(std::memcmp(page.mpData + 4800, second.data(), 2400), 0);
    // The second palette shares the page, so the texture must not be queued for upload again.
    EXPECT_EQ(mFrame.GetCount(RenderFrame::eList_TextureUploads), 1) << "one page texture";
    for (uint32_t field : {eSamplerState_AddressU, eSamplerState_AddressV, eSamplerState_Filtered})
        EXPECT_EQ(K7SamplerStateBlock::GetField(page.mpTexture->mSamplerState, field), 0u) << field;
    EXPECT_EQ(page.mpTexture->mResourceUsage, eResourceUsage_Dynamic);
}

TEST_F(BoneAtlas, OversizedPalettesAndAFullAtlasAreRefusedWithoutWriting) {
    const std::vector<float> big = Palette(300, 1.0f);
    // A non-null placeholder that is not dereferenced: the null found afterwards proves that the
    // refusal cleared the pointer.
    K7EffectParameterGroup* g = reinterpret_cast<K7EffectParameterGroup*>(&mHeap);
    // 300 bones need 900 texels, more than the 768 of a row. The allocator by itself would open a
    // wider page for such a request, so the atlas has to refuse before asking it.
    EXPECT_FALSE(mAtlas.UploadPalette(&mList, &mFrame, &g, big.data(), 300));
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(mAtlas.GetAllocator().GetPageCount(), 0) << "nothing allocated";
    EXPECT_TRUE(mList.IsEmpty());

    // 16 pages of 32 rows of 256 bones; the next palette wants a 17th.
    const std::vector<float> row = Palette(256, 0.0f);
    // 256 bones fill a row exactly, so these 512 palettes leave no texel free. Passing null for
    // the group is allowed.
    for (int i = 0; i < 16 * 32; ++i)
        ASSERT_TRUE(mAtlas.UploadPalette(&mList, &mFrame, nullptr, row.data(), 256)) << i;
    EXPECT_EQ(mAtlas.GetAllocator().GetPageCount(), 16);
    EXPECT_EQ(mLog.Count("Bone matrix atlas full"), 0);
    // Even one bone is refused now. The second refusal is there to show that the log line is not
    // repeated.
    EXPECT_FALSE(mAtlas.UploadPalette(&mList, &mFrame, nullptr, row.data(), 1));
    EXPECT_FALSE(mAtlas.UploadPalette(&mList, &mFrame, nullptr, row.data(), 2));
    EXPECT_EQ(mLog.Count("Bone matrix atlas full"), 1) << "told once per frame's atlas";
    // One upload for each page: neither the 512 palettes nor the refusals added more.
    EXPECT_EQ(mFrame.GetCount(RenderFrame::eList_TextureUploads), 16);
}

}  // namespace bonematrixtexture_test
