// The environment lights' shadow cache: the description per quality, the
// block search order, refreshing in place, texture-space placement,
// eviction that spares this frame's blocks, whole-page cascades, the reset
// on a new description, the sizing rules and the cache entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/lighting/shadows/shadowatlas.h"
#include "gameengine/render/lighting/shadows/shadowcamera.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/rendermemorystats.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/pipeline/renderobjectinterface.h"
#include "render/rendertest.h"

namespace shadowatlas_test {
namespace {

ShadowAtlasDesc Desc(uint32_t size, uint32_t count) {
    ShadowAtlasDesc d;
    d.mFormat = eShadowAtlasFormat_Depth16;
    d.mSize = size;
    d.mCount = count;
    d.mbEnabled = 1;
    return d;
}

class ShadowAtlasTest : public ::testing::Test {
protected:
    void SetUp() override { DestroyShadowAtlas(); }
    void TearDown() override {
        slots.clear();
        DestroyShadowAtlas();
    }
    // A new frame of the cache at S x S, P pages.
    static void Frame(uint32_t size = 1024, uint32_t count = 32) { UpdateShadowAtlas(nullptr, nullptr, Desc(size, count)); }
    ShadowAtlasSlot& NewSlot() {
        slots.push_back(std::make_unique<ShadowAtlasSlot>());
        return *slots.back();
    }
    std::vector<std::unique_ptr<ShadowAtlasSlot>> slots;
};

TEST(ShadowAtlasDescTest, TheDescriptionFollowsQualityLevelAndSetting) {
    const struct {
        int32_t level, setting;
        bool capability;
        int32_t format;
        uint32_t size, count;
        uint8_t enabled;
    } cases[] = {
        {1, 0, true, -1, 0, 0, 0},   // setting 0: nothing
        {2, 3, true, 30, 1024, 0, 0},  // level 2: a format but no pages, off
        {0, 1, false, 25, 512, 32, 1},
        {1, 2, true, 30, 768, 32, 1},
        {1, 2, false, 22, 768, 32, 1},
        {3, 3, true, 30, 1024, 6, 1},
        {3, 7, true, 30, 0, 6, 1},  // an unknown setting leaves the size 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " setting " << c.setting);
        const ShadowAtlasDesc d = MakeShadowAtlasDesc(c.level, c.setting, c.capability);
        EXPECT_EQ(d.mFormat, c.format);
        EXPECT_EQ(d.mSize, c.size);
        EXPECT_EQ(d.mCount, c.count);
        EXPECT_EQ(d.mbEnabled, c.enabled);
        EXPECT_EQ(d.mbMips, 0) << "no description asks for mips";
    }
    EXPECT_EQ(GetKeyLightCascadeCount(1, 1), 3u);
    EXPECT_EQ(GetKeyLightCascadeCount(0, 1), 4u);
    EXPECT_EQ(GetKeyLightCascadeCount(1, 2), 4u);
}

// The recording device with and without depth arrays (capability 10): the
// atlas of levels 1, 3 and 4 is depth, or 16-bit single-channel colour.
class ShadowAtlasOnTheDevice : public rendertest::BackendTest {
protected:
    ShadowAtlasOnTheDevice() : BackendTest(rendertest::Device::Null) {}
};

TEST_F(ShadowAtlasOnTheDevice, ADeviceWithoutDepthArraysGetsTheSingleChannelAtlas) {
    RenderConfig::Initialize();
    RenderConfig::SetShadowQuality(3);
    const uint32_t saved = Context()->mCapabilities;
    Context()->mCapabilities = saved | (1u << 10);
    EXPECT_EQ(GetShadowAtlasDesc(1).mFormat, eShadowAtlasFormat_Depth16);
    EXPECT_EQ(GetShadowAtlasDesc(3).mFormat, eShadowAtlasFormat_Depth16);
    Context()->mCapabilities = saved & ~(1u << 10);
    EXPECT_EQ(GetShadowAtlasDesc(1).mFormat, eShadowAtlasFormat_R16);
    EXPECT_EQ(GetShadowAtlasDesc(3).mFormat, eShadowAtlasFormat_R16);
    EXPECT_EQ(GetShadowAtlasDesc(0).mFormat, eShadowAtlasFormat_R32UI) << "level 0 keeps its moments";
    Context()->mCapabilities = saved;
    RenderConfig::Shutdown();
}

// The quality setting the description follows is the render configuration's
// (none at the lowest level), and the atlas of the frame is the view's
// external target "EnvLight Shadow Cache" over the texture named
// "ShadowMapTextureAtlas", known to the frame as "ShadowMap".
TEST_F(ShadowAtlasOnTheDevice, TheFramesAtlasIsTheNamedExternalTargetOfTheSetting) {
    DestroyShadowAtlas();
    RenderConfig::Initialize();
    RenderConfig::SetShadowQuality(2);
    EXPECT_EQ(RenderConfig::GetQualitySetting(), 2);
    EXPECT_EQ(GetShadowAtlasDesc(1).mSize, 768u);
    EXPECT_EQ(GetShadowAtlasDesc(4).mbEnabled, 0) << "quality level 4 reads the setting as 0";
    EXPECT_EQ(GetShadowAtlasDesc(4).mFormat, eShadowAtlasFormat_None);
    LinearHeap heap(0x10000);
    auto* registry = heap.New<RenderTargetRegistry>(&heap);
    const int32_t id = UpdateShadowAtlas(nullptr, registry, GetShadowAtlasDesc(1));
    ASSERT_GE(id, int32_t(eRenderTargetID_FixedCount));
    const ShadowAtlasState& state = GetShadowAtlasState();
    ASSERT_NE(state.mpTexture, nullptr);
    EXPECT_EQ(state.mpTexture->mName, String("ShadowMapTextureAtlas"));
    EXPECT_EQ(state.mpTexture->mRenderResourceName, Symbol("ShadowMap"));
    const TransientTarget* target = registry->FindTransient(id);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->mpExternalTexture, state.mpTexture);
    EXPECT_STREQ(target->mpName, "EnvLight Shadow Cache");
    const RenderTargetDesc& d = target->mDesc;
    EXPECT_EQ(d.mTargetKind, 2);
    EXPECT_EQ(d.mWidth, 768);
    EXPECT_EQ(d.mHeight, 768);
    EXPECT_EQ(d.mArraySize, 32);
    EXPECT_EQ(d.mUsage, state.mDesc.mFormat);
    EXPECT_EQ(d.mClearDepth, 1.0f);
    EXPECT_EQ(d.mDepth, 1);
    EXPECT_EQ(d.mMipCount, 1);
    EXPECT_EQ(d.mMultisample, 0);
    EXPECT_EQ(d.mResourceUsage, 3);
    DestroyShadowAtlas();
    RenderConfig::Shutdown();
}

// The device books the atlas as the shadow atlas (usage Shadow Map), not
// among the render targets, from its creation until it is destroyed.
TEST_F(ShadowAtlasOnTheDevice, TheAtlasIsBookedAsShadowMapMemory) {
    DestroyShadowAtlas();
    RenderMemoryStats& stats = GFXPlatform::GetMemoryStats();
    const uint64_t shadowBefore = stats.GetBytes(eRenderMemory_ShadowMap);
    const uint64_t targetsBefore = stats.GetBytes(eRenderMemory_RenderTarget);
    ASSERT_EQ(UpdateShadowAtlas(nullptr, nullptr, MakeShadowAtlasDesc(1, 1, true)), 0);
    EXPECT_GE(stats.GetBytes(eRenderMemory_ShadowMap) - shadowBefore, 512u * 512u * 2u * 32u);
    EXPECT_EQ(stats.GetBytes(eRenderMemory_RenderTarget), targetsBefore);
    DestroyShadowAtlas();
    EXPECT_EQ(stats.GetBytes(eRenderMemory_ShadowMap), shadowBefore);
}

TEST_F(ShadowAtlasTest, LevelOneBlocksFillPageZeroInRowOrderThenPageOne) {
    Frame();
    const uint16_t masks[] = {0x0033, 0x00CC, 0x3300, 0xCC00};
    const uint8_t xs[] = {0, 2, 0, 2}, ys[] = {0, 0, 2, 2};
    for (int i = 0; i < 4; ++i) {
        ShadowAtlasSlot& s = NewSlot();
        EXPECT_EQ(s.Allocate(1), 512u);
        EXPECT_EQ(s.mLayer, 0);
        EXPECT_EQ(s.mCellMask, masks[i]);
        EXPECT_EQ(s.mX, xs[i]);
        EXPECT_EQ(s.mY, ys[i]);
        EXPECT_EQ(s.mSize, 2);
        EXPECT_EQ(s.GetCellCount(), 4u);
    }
    ShadowAtlasSlot& fifth = NewSlot();
    EXPECT_EQ(fifth.Allocate(1), 512u);
    EXPECT_EQ(fifth.mLayer, 1);
    EXPECT_EQ(fifth.mCellMask, 0x0033);
    const ShadowAtlas& a = GetShadowAtlasState().mAtlas;
    EXPECT_EQ(a.mLayerMasks[0], 0xFFFF);
    EXPECT_EQ(a.mTilesPerLevel[1], 5u);
    EXPECT_EQ(a.mUsedArea, 20);
}

TEST_F(ShadowAtlasTest, ARequestAtTheSameLevelRefreshesInPlaceAndAnotherLevelMoves) {
    Frame();
    ShadowAtlasSlot& a = NewSlot();
    ShadowAtlasSlot& b = NewSlot();
    ASSERT_EQ(a.Allocate(2), 256u);
    ASSERT_EQ(b.Allocate(2), 256u);
    const ShadowAtlas& atlas = GetShadowAtlasState().mAtlas;
    EXPECT_EQ(atlas.mList.GetHead(), &a);
    Frame();
    EXPECT_EQ(a.Allocate(2), 256u);  // same block, now the most recent
    EXPECT_EQ(a.mCellMask, 0x0001);
    EXPECT_EQ(a.mLastUsedFrame, atlas.mFrame);
    EXPECT_EQ(atlas.mList.GetTail(), &a);
    EXPECT_EQ(b.mLastUsedFrame, atlas.mFrame - 1);
    // MarkRecent moves without stamping.
    b.MarkRecent();
    EXPECT_EQ(atlas.mList.GetTail(), &b);
    EXPECT_EQ(b.mLastUsedFrame, atlas.mFrame - 1);
    // Another level gives the old block back first.
    EXPECT_EQ(a.Allocate(1), 512u);
    EXPECT_EQ(a.mCellMask, 0x00CC);  // cells 0 (freed) and 1 (b) rule out the first quarter
    EXPECT_EQ(atlas.mTilesPerLevel[2], 1u);
    a.Release();
    EXPECT_FALSE(a.IsAllocated());
    EXPECT_EQ(a.mLastUsedFrame, 0u);
    EXPECT_EQ(a.GetCellCount(), 0u);
}

// Blocks taken before the cache's first frame (frame counter 0) are
// refreshed and given back without breaking the list.
TEST_F(ShadowAtlasTest, BlocksTakenBeforeTheFirstFrameRefreshWithoutBreakingTheList) {
    Frame();
    ShadowAtlas& atlas = GetShadowAtlasState().mAtlas;
    atlas.mFrame = 0;
    ShadowAtlasSlot& a = NewSlot();
    ShadowAtlasSlot& b = NewSlot();
    for (int32_t round = 0; round < 2; ++round) {
        ASSERT_EQ(a.Allocate(2), 256u) << round;
        ASSERT_EQ(b.Allocate(2), 256u) << round;
    }
    EXPECT_EQ(atlas.mList.GetCount(), 2);
    EXPECT_EQ(atlas.mList.GetHead(), &a);
    EXPECT_EQ(atlas.mList.GetTail(), &b);
    EXPECT_EQ(a.mCellMask, 0x0001);
    EXPECT_EQ(b.mCellMask, 0x0002);
    a.Release();
    b.Release();
    EXPECT_EQ(atlas.mList.GetCount(), 0);
    EXPECT_EQ(atlas.mList.GetHead(), nullptr);
    EXPECT_EQ(atlas.mUsedArea, 0);
}

TEST_F(ShadowAtlasTest, PlacementInTextureSpaceHoldsForEveryPageSize) {
    Frame(768, 2);
    ShadowAtlasSlot* last = nullptr;
    for (int i = 0; i < 4; ++i) {
        last = &NewSlot();
        ASSERT_EQ(last->Allocate(2), 192u);
    }
    // The fourth one-cell block is column 3 of row 0: texels 576 to 767.
    EXPECT_EQ(last->mX, 3);
    EXPECT_EQ(last->mY, 0);
    EXPECT_FLOAT_EQ(last->GetUVOffset().x, 0.75f);
    EXPECT_FLOAT_EQ(last->GetUVOffset().y, 0.0f);
    EXPECT_FLOAT_EQ(last->GetUVScale(), 0.25f);
    EXPECT_EQ(last->mX * 768u / 4, 576u);
}

TEST_F(ShadowAtlasTest, EvictionSparesThisFramesBlocksAndFreesNothingWhenOldOnesFallShort) {
    Frame(1024, 1);
    // 15 one-cell blocks from an old frame and one from this frame fill the page.
    for (int i = 0; i < 15; ++i) ASSERT_EQ(NewSlot().Allocate(2), 256u);
    Frame(1024, 1);
    ShadowAtlasSlot& fresh = NewSlot();
    ASSERT_EQ(fresh.Allocate(2), 256u);
    ASSERT_EQ(GetShadowAtlasState().mAtlas.mLayerMasks[0], 0xFFFF);
    // A whole page needs all 16 cells: only 15 are old, so nothing goes.
    ShadowAtlasSlot& page = NewSlot();
    EXPECT_EQ(page.Allocate(0), 0u);
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(slots[size_t(i)]->IsAllocated());
    EXPECT_TRUE(fresh.IsAllocated());
    // A quarter needs 4 cells: the oldest 8 (the target) go, in list order.
    ShadowAtlasSlot& quarter = NewSlot();
    EXPECT_EQ(quarter.Allocate(1), 512u);
    for (int i = 0; i < 8; ++i) EXPECT_FALSE(slots[size_t(i)]->IsAllocated()) << i;
    for (int i = 8; i < 15; ++i) EXPECT_TRUE(slots[size_t(i)]->IsAllocated()) << i;
    EXPECT_TRUE(fresh.IsAllocated());
    EXPECT_EQ(quarter.mCellMask, 0x0033);
}

// An eviction frees the oldest cells wherever they lie and the search runs
// once more: when they leave no quarter whole the request fails for now,
// and the next request evicts again and fits.
TEST_F(ShadowAtlasTest, ScatteredOldCellsAreEvictedOnceARequestThenTheNextFits) {
    Frame(1024, 1);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(NewSlot().Allocate(2), 256u);
    Frame(1024, 1);
    // Rows 1 and 3 are used again: the oldest cells are rows 0 and 2, and
    // with those gone no quarter is free.
    for (int i : {4, 5, 6, 7, 12, 13, 14, 15}) ASSERT_EQ(slots[size_t(i)]->Allocate(2), 256u);
    Frame(1024, 1);
    ShadowAtlasSlot& quarter = NewSlot();
    EXPECT_EQ(quarter.Allocate(1), 0u);
    EXPECT_FALSE(quarter.IsAllocated());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(slots[size_t(i)]->IsAllocated(), (i / 4) % 2 == 1) << i;
    const ShadowAtlas& a = GetShadowAtlasState().mAtlas;
    EXPECT_EQ(a.mLayerMasks[0], 0xF0F0);
    EXPECT_EQ(a.mUsedArea, 8);
    // The next request evicts rows 1 and 3 and takes the first quarter.
    EXPECT_EQ(quarter.Allocate(1), 512u);
    EXPECT_EQ(quarter.mCellMask, 0x0033);
    for (int i = 0; i < 16; ++i) EXPECT_FALSE(slots[size_t(i)]->IsAllocated()) << i;
    EXPECT_EQ(a.mLayerMasks[0], 0x0033);
    EXPECT_EQ(a.mUsedArea, 4);
    EXPECT_EQ(int(a.mList.mCount), 1);
}

TEST_F(ShadowAtlasTest, CascadePagesFailAsAWholeWhenAPageHoldsABlockOfThisFrame) {
    Frame(1024, 4);
    ShadowAtlasSlot& old = NewSlot();
    ASSERT_EQ(old.Allocate(2), 256u);  // page 0
    Frame(1024, 4);
    EnvLightCascadeCacheEntry cascades;
    EXPECT_TRUE(cascades.AllocateCascadePages(3));  // the old block on page 0 is evicted
    EXPECT_FALSE(old.IsAllocated());
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(cascades.mSlots[i].mLayer, i);
        EXPECT_EQ(cascades.mSlots[i].mCellMask, 0xFFFF);
    }
    EXPECT_FALSE(cascades.mSlots[3].IsAllocated());
    // A block of this frame on page 3 makes four cascades fail, and all go.
    Frame(1024, 4);
    ShadowAtlasSlot& busy = NewSlot();
    ASSERT_EQ(busy.Allocate(2), 256u);
    EXPECT_EQ(busy.mLayer, 3);
    EXPECT_FALSE(cascades.AllocateCascadePages(4));
    for (const ShadowAtlasSlot& s : cascades.mSlots) EXPECT_FALSE(s.IsAllocated());
    EXPECT_TRUE(busy.IsAllocated());
}

TEST_F(ShadowAtlasTest, ANewSettingResetsTheCacheAndRemakesTheTexture) {
    ShadowAtlasDesc low = MakeShadowAtlasDesc(1, 1, true);
    UpdateShadowAtlas(nullptr, nullptr, low);
    ShadowAtlasSlot& s = NewSlot();
    ASSERT_EQ(s.Allocate(0), 512u);
    const ShadowAtlasState& state = GetShadowAtlasState();
    ASSERT_NE(state.mpTexture, nullptr);
    EXPECT_EQ(state.mpTexture->mName, String("ShadowMapTextureAtlas"));
    UpdateShadowAtlas(nullptr, nullptr, low);  // unchanged: kept
    EXPECT_TRUE(s.IsAllocated());
    const ShadowAtlasDesc high = MakeShadowAtlasDesc(1, 3, true);
    const int32_t target = UpdateShadowAtlas(nullptr, nullptr, high);
    // Registered only when the device made it (not on the tests' device).
    EXPECT_EQ(target, state.mpTexture && state.mpTexture->IsCreated() ? 0 : -1);
    EXPECT_FALSE(s.IsAllocated());
    EXPECT_EQ(state.mAtlas.mUsedArea, 0);
    EXPECT_EQ(state.mDesc.mSize, 1024u);
    ASSERT_NE(state.mpTexture, nullptr);
    EXPECT_EQ(s.Allocate(0), 1024u);
    // Disabled: no texture, no target.
    EXPECT_EQ(UpdateShadowAtlas(nullptr, nullptr, MakeShadowAtlasDesc(1, 0, true)), -1);
    EXPECT_EQ(state.mpTexture, nullptr);
    EXPECT_EQ(s.Allocate(0), 0u);
}

TEST_F(ShadowAtlasTest, SizingAndStatistics) {
    Frame(1024, 40);
    EXPECT_EQ(ShadowAtlasLevelForSize(2000), 0u);
    EXPECT_EQ(ShadowAtlasLevelForSize(1024), 0u);
    EXPECT_EQ(ShadowAtlasLevelForSize(513), 0u);
    EXPECT_EQ(ShadowAtlasLevelForSize(512), 1u);
    EXPECT_EQ(ShadowAtlasLevelForSize(256), 2u);
    EXPECT_EQ(ShadowAtlasLevelForSize(1), 2u);
    EXPECT_EQ(ShadowAtlasLevelSize(1), 512u);
    EXPECT_EQ(ShadowSizeForArea(0, 4.0f), 32u);
    EXPECT_EQ(ShadowSizeForArea(1, 4.0f), 64u);
    EXPECT_EQ(ShadowSizeForArea(2, 4.0f), 128u);
    EXPECT_EQ(ShadowSizeForArea(3, 4.0f), 0u);
    EXPECT_EQ(GetShadowAtlasCellCount(), 32u * 16u);  // masks exist for 32 pages
    ASSERT_EQ(NewSlot().Allocate(0), 1024u);
    ASSERT_EQ(NewSlot().Allocate(1), 512u);
    const ShadowAtlasState& s = GetShadowAtlasState();
    const uint32_t before = s.mStatsIndex;
    RecordShadowAtlasStats();
    const ShadowAtlasStatsSample& sample = s.mStats[(before + 1) % 32];
    EXPECT_FLOAT_EQ(sample.mUsedFraction, 20.0f / 512.0f);
    EXPECT_EQ(sample.mLevelSlots[0], 1u);
    EXPECT_EQ(sample.mLevelSlots[1], 1u);
    EXPECT_EQ(sample.mLevelSlots[2], 0u);
}

TEST_F(ShadowAtlasTest, CacheEntriesInvalidateSearchCastersAndGiveTheirBlocksBack) {
    Frame();
    auto entry = std::make_unique<EnvLightShadowCacheEntry>();
    EXPECT_EQ(entry->mSettings.mLODValue, 2u);
    EXPECT_FALSE(entry->mSlot.IsAllocated());
    ShadowCasterRecord casters[3];
    casters[0].mKey = 5;
    casters[0].mFlags = 1;
    casters[1].mKey = 9 | (uint64_t(1) << 7);  // key bit 7: the second view from view bit 12
    casters[1].mFlags = 4;
    casters[1].mObjectIndex = 1;
    casters[1].mViewValues[1] = 77;
    casters[2].mKey = 40;
    AddShadowCastersToViews(nullptr, 6, nullptr, 2, entry.get(), casters, 2, true);
    AddShadowCastersToViews(nullptr, 6, nullptr, 2, entry.get(), casters + 2, 1, false);
    EXPECT_TRUE(entry->HasStaticCaster(5));
    EXPECT_TRUE(entry->HasStaticCaster(casters[1].mKey));
    EXPECT_FALSE(entry->HasStaticCaster(6));
    EXPECT_FALSE(entry->HasStaticCaster(40));
    EXPECT_TRUE(entry->HasDynamicCaster(40));
    EXPECT_EQ(entry->mStaticCasterFlags, 5u);
    EXPECT_GE(entry->mStaticCasters.capacity(), 10u);
    entry->mReuseCount = 3;
    entry->Invalidate(false);
    EXPECT_FALSE(entry->HasDynamicCaster(40));
    EXPECT_TRUE(entry->HasStaticCaster(5));
    EXPECT_EQ(entry->mReuseCount, 0u);
    entry->Invalidate(true);
    EXPECT_FALSE(entry->HasStaticCaster(5));
    EXPECT_EQ(entry->mStaticCasterFlags, 0u);

    // The draws go to the caster's object chain for the views its key names.
    LinearHeap heap(0x4000);
    ShadowCasterDrawChunk* heads[2] = {nullptr, nullptr};
    ShadowCasterDrawLists lists{&heap, heads, 2};
    const uint64_t parallel[2] = {11, 22};
    AddShadowCastersToViews(&lists, 12, parallel, 2, nullptr, casters, 2, true);
    EXPECT_EQ(heads[0], nullptr);
    ASSERT_NE(heads[1], nullptr);
    ASSERT_EQ(heads[1]->mCount, 1u);
    EXPECT_EQ(heads[1]->mDraws[0].mParallelValue, 22u);
    EXPECT_EQ(heads[1]->mDraws[0].mViewValue, 77u);

    // Destroying the entry gives its block back.
    ASSERT_EQ(entry->mSlot.Allocate(1), 512u);
    entry.reset();
    EXPECT_EQ(GetShadowAtlasState().mAtlas.mUsedArea, 0);
    EXPECT_EQ(GetShadowAtlasState().mAtlas.mList.GetHead(), nullptr);
    EnvLightCascadeCacheEntry cascade;
    for (const Matrix4& m : cascade.mMatrices) EXPECT_TRUE(m.IsIdentity(1e-6f));
}

// With the objects' view lists the draws list the views themselves: view j
// of the parallel values for every view bit of the key, from the first view
// bit on (64: the cameras' bits 58 to 61 above the caster's key), a null
// view skipped, a record past the objects ignored, and the cache entry, when
// given, still records every key.
TEST_F(ShadowAtlasTest, CasterDrawsListTheViewsInTheObjectsViewLists) {
    Frame();
    alignas(8) static int views[4];
    const uint64_t parallel[4] = {uint64_t(reinterpret_cast<uintptr_t>(&views[0])),
                                  uint64_t(reinterpret_cast<uintptr_t>(&views[1])), 0,
                                  uint64_t(reinterpret_cast<uintptr_t>(&views[3]))};
    const struct {
        const char* what;
        uint32_t cameras;  // bits 58.. of the key
        uint32_t object;
        std::vector<int> listed;  // the views listed for object 1, in order
    } cases[] = {
        {"camera 0", 0x1, 1, {0}},
        {"cameras 1 and 3", 0xA, 1, {1, 3}},
        {"camera 2 has no view", 0x4, 1, {}},
        {"every camera", 0xF, 1, {0, 1, 3}},
        {"an object past the lists", 0xF, 2, {}},
    };
    for (const auto& c : cases) {
        LinearHeap heap(0x4000);
        RenderObjectViewList objects[2];
        ShadowCasterDrawLists lists;
        lists.mpHeap = &heap;
        lists.mObjectCount = 2;
        lists.mpViews = objects;
        ShadowCasterRecord record;
        record.mKey = (uint64_t(c.cameras) << 58) | 123;
        record.mObjectIndex = c.object;
        EnvLightShadowCacheEntry entry;
        AddShadowCastersToViews(&lists, 64, parallel, 4, &entry, &record, 1, false);
        EXPECT_EQ(objects[0].mCount, 0) << c.what;
        ASSERT_EQ(objects[1].mCount, int32_t(c.listed.size())) << c.what;
        for (size_t i = 0; i < c.listed.size(); ++i)
            EXPECT_EQ(static_cast<void*>(objects[1].GetView(int32_t(i))), static_cast<void*>(&views[c.listed[i]]))
                << c.what << " " << i;
        EXPECT_TRUE(entry.HasDynamicCaster(record.mKey)) << c.what;
    }
}

// The children of a view in order: passes by name, sub-views by name with a "view " prefix.
std::vector<std::string> Children(const RenderView* view) {
    std::vector<std::string> out;
    for (const RenderFrame::Record* r = view->mChildren.mpHead; r; r = r->mpNext) {
        const auto* child = static_cast<const RenderViewChild*>(r);
        if (child->mKind == RenderViewChild::eKind_Pass)
            out.push_back(static_cast<const RenderPass*>(child)->mpName);
        else
            out.push_back(std::string("view ") + static_cast<const RenderSubViewEntry*>(child)->mpView->mpName);
    }
    return out;
}

const RenderPass* FirstPass(const RenderView* view) {
    for (const RenderFrame::Record* r = view->mChildren.mpHead; r; r = r->mpNext)
        if (static_cast<const RenderViewChild*>(r)->mKind == RenderViewChild::eKind_Pass)
            return static_cast<const RenderPass*>(r);
    return nullptr;
}

TEST(ShadowAtlasViewsTest, FacesUnderAMasterTheStaticCopyFirstAndTheDepthToColourVariant) {
    LinearHeap heap(0x40000);
    RenderFrameViews views(&heap, 3, nullptr, nullptr);
    RenderView* parent = views.AddView(views.AddEmptyScene(), RenderViewParams());
    ASSERT_NE(parent, nullptr);
    auto* registry = heap.New<RenderTargetRegistry>(&heap);
    Camera* const cameras[4] = {nullptr, nullptr, nullptr, nullptr};
    ShadowFaceViewRequest r;
    r.mpRegistry = registry;
    r.mpParent = parent;
    r.mpCameras = cameras;
    r.mTarget = 70;
    r.mSlice = 3;
    r.mSize = 256;
    r.mpKind = "Shadow";
    r.mpName = "lamp";
    RenderView* out[4] = {};

    // A spot light: one face, which clears the slice's depth.
    ASSERT_EQ(CreateShadowFaceViews(out, r), 1u);
    EXPECT_EQ(Children(parent), std::vector<std::string>{"view Shadow lamp 0"});
    const RenderPass* pass = FirstPass(out[0]);
    ASSERT_NE(pass, nullptr);
    EXPECT_STREQ(pass->mpName, "Shadow lamp 0");
    EXPECT_EQ(pass->mParams.mTargets.mDepth.mId, 70);
    EXPECT_EQ(pass->mParams.mTargets.mDepth.mSlice, 3);
    EXPECT_EQ(pass->mParams.mbClearDepth, 1);

    // A point light over its static copy: the copy first, then a master of
    // four faces, none of which clears.
    RenderView* second = views.AddView(views.AddEmptyScene(), RenderViewParams());
    K7Texture copy;
    r.mpParent = second;
    r.mFaceCount = 4;
    r.mpStaticSource = &copy;
    ASSERT_EQ(CreateShadowFaceViews(out, r), 4u);
    EXPECT_EQ(Children(second), (std::vector<std::string>{"Static Shadow Copy Shadow lamp", "view Master Shadow lamp"}));
    const RenderView* master = static_cast<const RenderSubViewEntry*>(second->mChildren.mpTail)->mpView;
    EXPECT_EQ(Children(master), (std::vector<std::string>{"view Shadow lamp 0", "view Shadow lamp 1",
                                                          "view Shadow lamp 2", "view Shadow lamp 3"}));
    for (RenderView* face : out) {
        ASSERT_NE(FirstPass(face), nullptr);
        EXPECT_EQ(FirstPass(face)->mParams.mbClearDepth, 0);
        EXPECT_EQ(FirstPass(face)->mParams.mbClearWhenTargetsChange, 0);
    }
    EXPECT_EQ(FirstPass(second)->mParams.mTargets.mDepth.mSlice, 3);

    // Depth to colour: the map is the colour target (cleared to 1) over a
    // temporary depth target.
    RenderView* third = views.AddView(views.AddEmptyScene(), RenderViewParams());
    r.mpParent = third;
    r.mFaceCount = 1;
    r.mpStaticSource = nullptr;
    r.mbDepthToColor = true;
    ASSERT_EQ(CreateShadowFaceViews(out, r), 1u);
    pass = FirstPass(out[0]);
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->mParams.mTargets.mColor[0].mId, 70);
    EXPECT_EQ(pass->mParams.mTargets.mColor[0].mSlice, 3);
    EXPECT_NE(pass->mParams.mTargets.mDepth.mId, 70);
    EXPECT_GE(pass->mParams.mTargets.mDepth.mId, 68);
    EXPECT_EQ(pass->mParams.mbClearColor, 1);
    EXPECT_FLOAT_EQ(pass->mParams.mClearColor[0], 1.0f);
    EXPECT_EQ(pass->mParams.mbOwnClearValues, 1) << "the pass's own 1.0, not the frame's clear colour";
    EXPECT_EQ(out[0]->mFlags & kShadowViewDepthToColor, kShadowViewDepthToColor);
    RenderTargetDesc temporary;
    ASSERT_TRUE(registry->GetTargetDesc(temporary, pass->mParams.mTargets.mDepth.mId));
    EXPECT_EQ(temporary.mWidth, 256) << "a page the registry does not know: the map's size";

    // A quarter block at the far corner of a known 1024 page: the temporary
    // depth covers the whole page, so that the block's place exists in it.
    RenderTargetDesc atlas;
    atlas.mTargetKind = 2;
    atlas.mWidth = atlas.mHeight = 1024;
    atlas.mArraySize = 4;
    atlas.mUsage = eShadowAtlasFormat_R16;
    r.mTarget = RenderView::AddTransientTarget(registry, atlas);
    ASSERT_GE(r.mTarget, 0);
    const float block[4] = {0.25f, 0.25f, 0.75f, 0.75f};
    std::copy(block, block + 4, r.mRegion);
    RenderView* fourth = views.AddView(views.AddEmptyScene(), RenderViewParams());
    r.mpParent = fourth;
    ASSERT_EQ(CreateShadowFaceViews(out, r), 1u);
    pass = FirstPass(out[0]);
    ASSERT_NE(pass, nullptr);
    ASSERT_TRUE(registry->GetTargetDesc(temporary, pass->mParams.mTargets.mDepth.mId));
    EXPECT_EQ(temporary.mWidth, 1024);
    EXPECT_EQ(temporary.mHeight, 1024);
    EXPECT_EQ(temporary.mUsage, eShadowAtlasFormat_Depth16);
    EXPECT_EQ(pass->mParams.mbClearColor, 0) << "a part of the page is drawn over, not cleared";
}

// The first camera's world transform is brought up to date before the
// faces take it.
TEST(ShadowAtlasViewsTest, TheFirstCamerasStaleWorldTransformIsRefreshed) {
    LinearHeap heap(0x40000);
    RenderFrameViews views(&heap, 3, nullptr, nullptr);
    RenderView* parent = views.AddView(views.AddEmptyScene(), RenderViewParams());
    ASSERT_NE(parent, nullptr);
    auto* registry = heap.New<RenderTargetRegistry>(&heap);
    Camera camera;
    camera.SetWorldPosition(Vector3(1.0f, 2.0f, 3.0f));
    camera.mbWorldMatrixDirty = true;
    Camera* const cameras[1] = {&camera};
    ShadowFaceViewRequest r;
    r.mpRegistry = registry;
    r.mpParent = parent;
    r.mpCameras = cameras;
    r.mTarget = 70;
    r.mSize = 256;
    RenderView* out[4] = {};
    ASSERT_EQ(CreateShadowFaceViews(out, r), 1u);
    EXPECT_FALSE(camera.mbWorldMatrixDirty);
    EXPECT_EQ(out[0]->mParams.mpCamera, &camera);
}

TEST(ShadowAtlasViewsTest, FacesDrawTheShadowPassInsideTheirBlockWhichIsClearedByItself) {
    LinearHeap heap(0x40000);
    RenderFrameViews views(&heap, 3, nullptr, nullptr);
    Camera* const cameras[4] = {nullptr, nullptr, nullptr, nullptr};
    const struct {
        const char* what;
        uint32_t faces;
        float region[4];
        bool cleared;
    } cases[] = {
        {"a spot light's whole page", 1, {1.0f, 1.0f, 0.0f, 0.0f}, true},
        {"a spot light's cell", 1, {0.25f, 0.25f, 0.5f, 0.75f}, false},
        {"a point light's quarter page", 4, {0.5f, 0.5f, 0.5f, 0.0f}, false},
        {"a point light's whole page", 4, {1.0f, 1.0f, 0.0f, 0.0f}, true},
    };
    for (const auto& c : cases) {
        RenderView* parent = views.AddView(views.AddEmptyScene(), RenderViewParams());
        ShadowFaceViewRequest r;
        r.mpRegistry = heap.New<RenderTargetRegistry>(&heap);
        r.mpParent = parent;
        r.mpCameras = cameras;
        r.mFaceCount = c.faces;
        r.mTarget = 70;
        r.mSize = 256;
        std::copy(c.region, c.region + 4, r.mRegion);
        r.mpKind = "EnvLight";
        r.mpName = "lamp";
        RenderView* out[4] = {};
        ASSERT_EQ(CreateShadowFaceViews(out, r), c.faces) << c.what;
        // A block that is part of the slice is drawn over at the far depth
        // first, inside the block only.
        const RenderPass* first = FirstPass(parent);
        if (c.cleared) {
            EXPECT_EQ(first, nullptr) << c.what;
        } else {
            ASSERT_NE(first, nullptr) << c.what;
            EXPECT_STREQ(first->mpName, "Shadow Block Clear EnvLight lamp");
            EXPECT_EQ(first->mParams.mTargets.mDepth.mId, 70);
            EXPECT_EQ(first->mParams.mbClearDepth, 0);
            EXPECT_EQ(first->mParams.mbClearWhenTargetsChange, 0);
            const GFXNormalizedViewport& v = first->mParams.mViewport;
            EXPECT_FLOAT_EQ(v.mWidth, c.region[0]) << c.what;
            EXPECT_FLOAT_EQ(v.mX, c.region[2]) << c.what;
            EXPECT_FLOAT_EQ(v.mY, c.region[3]) << c.what;
            EXPECT_FLOAT_EQ(v.mMinDepth, 1.0f) << c.what;
            EXPECT_FLOAT_EQ(v.mMaxDepth, 1.0f) << c.what;
        }
        for (uint32_t i = 0; i < c.faces; ++i) {
            const RenderPass* pass = FirstPass(out[i]);
            ASSERT_NE(pass, nullptr) << c.what;
            EXPECT_EQ(pass->mParams.mPassId, kShadowFacePassId) << c.what;
            EXPECT_EQ(out[i]->GetPass(kShadowFacePassId), pass) << c.what;
            // The face's part of the block: all of it for one face, the
            // layout's part for each of four.
            const Vector4 part = c.faces == 4 ? ShadowCamera::FaceViewportRect(ShadowCamera::eLayout_Halves, int32_t(i))
                                              : Vector4(1.0f, 1.0f, 0.0f, 0.0f);
            const GFXNormalizedViewport& v = pass->mParams.mViewport;
            EXPECT_EQ(pass->mParams.mbOwnViewport, 1) << c.what;
            EXPECT_FLOAT_EQ(v.mWidth, c.region[0] * part.x) << c.what << " face " << i;
            EXPECT_FLOAT_EQ(v.mHeight, c.region[1] * part.y) << c.what << " face " << i;
            EXPECT_FLOAT_EQ(v.mX, c.region[2] + c.region[0] * part.z) << c.what << " face " << i;
            EXPECT_FLOAT_EQ(v.mY, c.region[3] + c.region[1] * part.w) << c.what << " face " << i;
            const bool clears = i == 0 && c.cleared;
            EXPECT_EQ(pass->mParams.mbClearDepth, clears ? 1 : 0) << c.what << " face " << i;
            EXPECT_EQ(pass->mParams.mbClearWhenTargetsChange, clears ? 1 : 0) << c.what << " face " << i;
        }
    }
}

}  // namespace
}  // namespace shadowatlas_test
