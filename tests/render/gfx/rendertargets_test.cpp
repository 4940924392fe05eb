// Render targets: the usage table, target textures made from descriptions,
// the pool and its collection, the viewport record, the fixed target table
// and the post-pass definitions set up for a quality level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/app/tunables/tunables.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/rendertargetpool.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/rendertargetset.h"
#include "render/rendertargetstest.h"
#include "render/rendertest.h"

namespace rendertargets_test {

using rendertargetstest::ConfiguredTargets;
using rendertargetstest::ScopedDeviceFlags;
using rendertest::BackendTest;
using rendertest::Device;
using rendertest::DeviceDouble;

// ---- usages ------------------------------------------------------------------------

TEST(RenderTargetUsage, FormatGammaAndSampling) {
    // The formats depend on device flags, so they are pinned to 0 here. The scope further down
    // sets bit 0, which switches the two shadow map usages to their PCF formats.
    ScopedDeviceFlags flags(0);
    struct Row {
        // Some formats are given as plain numbers. Values outside 0 to 34 give the same result as
        // -1: linear, filtered RGBA8, not an error.
        int32_t usage, format, gamma;
        bool point;
    } const rows[] = {
        {-1, eSurface_RGBA8, eSurfaceGamma_Linear, false},
        {0, eSurface_RGBA8, eSurfaceGamma_Linear, false},
        {1, eSurface_RGBA8, eSurfaceGamma_Linear, false},
        {2, 15, eSurfaceGamma_Linear, false},
        {3, eSurface_RGBA8, eSurfaceGamma_sRGB, false},
        {4, eSurface_RGB565, eSurfaceGamma_Linear, false},
        {5, eSurface_RGB565, eSurfaceGamma_sRGB, false},
        {6, eSurface_ARGB2101010, eSurfaceGamma_Linear, false},
        {7, eSurface_RGBA16F, eSurfaceGamma_Linear, false},
        {8, eSurface_RGBA32F, eSurfaceGamma_Linear, false},
        {9, 38, eSurfaceGamma_Linear, false},
        {10, 39, eSurfaceGamma_Linear, false},
        {11, 40, eSurfaceGamma_Linear, false},
        {12, eSurface_R8, eSurfaceGamma_Linear, false},
        {13, eSurface_RG8, eSurfaceGamma_Linear, false},
        {14, eSurface_RG16F, eSurfaceGamma_Linear, false},
        {15, eSurface_R16F, eSurfaceGamma_Linear, true},
        {16, eSurface_R32F, eSurfaceGamma_Linear, true},
        {17, eSurface_RG32F, eSurfaceGamma_Linear, false},
        {18, eSurface_RGBA16, eSurfaceGamma_Linear, false},
        {19, eSurface_RG16, eSurfaceGamma_Linear, false},
        {20, 21, eSurfaceGamma_Linear, false},
        {21, 20, eSurfaceGamma_Linear, false},
        {22, eSurface_R16, eSurfaceGamma_Linear, false},
        {23, 22, eSurfaceGamma_Linear, true},
        {24, 23, eSurfaceGamma_Linear, true},
        {25, 11, eSurfaceGamma_Linear, true},
        {26, 12, eSurfaceGamma_Linear, true},
        {27, 13, eSurfaceGamma_Linear, true},
        {28, eSurface_Depth16, eSurfaceGamma_Linear, true},
        {29, eSurface_Depth24, eSurfaceGamma_Linear, true},
        {30, eSurface_Depth16, eSurfaceGamma_Linear, true},
        {31, eSurface_Depth32F, eSurfaceGamma_Linear, true},
        {32, eSurface_Depth32F_Stencil8, eSurfaceGamma_Linear, true},
        {33, eSurface_Depth32F, eSurfaceGamma_Linear, true},
        {34, eSurface_R32F, eSurfaceGamma_Linear, true},
        {35, eSurface_RGBA8, eSurfaceGamma_Linear, false},  // any other value
        {-7, eSurface_RGBA8, eSurfaceGamma_Linear, false},
    };
    for (const Row& r : rows) {
        const RenderTargetUsageFormat f = GetRenderTargetUsageFormat(r.usage);
        EXPECT_EQ(f.mSurfaceFormat, r.format) << "usage " << r.usage;
        EXPECT_EQ(f.mGamma, r.gamma) << "usage " << r.usage;
        EXPECT_EQ(f.mbPointSampled, r.point) << "usage " << r.usage;
        // Only 28 and 29 count as shadow maps. Usage 30 has the same format as 28 but not the
        // mark, so the format alone does not tell a shadow map.
        EXPECT_EQ(f.mbShadowMap, r.usage == 28 || r.usage == 29) << "usage " << r.usage;
    }

    ScopedDeviceFlags pcf(1u);
    EXPECT_EQ(GetRenderTargetUsageFormat(28).mSurfaceFormat, eSurface_DepthPCF16);
    EXPECT_EQ(GetRenderTargetUsageFormat(29).mSurfaceFormat, eSurface_DepthPCF24);
    EXPECT_FALSE(GetRenderTargetUsageFormat(29).mbPointSampled) << "PCF formats are filtered";
    EXPECT_TRUE(GetRenderTargetUsageFormat(29).mbShadowMap);
    EXPECT_EQ(GetRenderTargetUsageFormat(30).mSurfaceFormat, eSurface_Depth16)
        << "only the shadow maps change";
}

// Several usages that do have a format, such as 2 and 6, give "Unknown". The name is a label for
// output and cannot serve as a key. Values out of range give the same text, so a caller gets a
// printable string there too.
TEST(RenderTargetUsage, NamesForTheNamedUsagesOnly) {
    struct Case {
        int32_t usage;
        const char* name;
    } const cases[] = {
        {-1, "eRenderTargetUsage_Unused"},
        {0, "eRenderTargetUsage_Default"},
        {1, "eRenderTargetUsage_RGBA8"},
        {2, "Unknown"},
        {3, "eRenderTargetUsage_sRGBA8"},
        {4, "eRenderTargetUsage_RGB565"},
        {5, "eRenderTargetUsage_sRGB565"},
        {6, "Unknown"},
        {7, "eRenderTargetUsage_RGBA16F"},
        {8, "eRenderTargetUsage_RGBA32F"},
        {9, "Unknown"},
        {13, "Unknown"},
        {14, "eRenderTargetUsage_RG16F"},
        {15, "Unknown"},
        {26, "Unknown"},
        {27, "eRenderTargetUsage_RGBA32"},
        {28, "eRenderTargetUsage_ShadowMap16"},
        {29, "eRenderTargetUsage_ShadowMap24"},
        {30, "eRenderTargetUsage_Depth16"},
        {31, "eRenderTargetUsage_Depth"},
        {32, "eRenderTargetUsage_DepthStencil"},
        {33, "eRenderTargetUsage_Depth32F"},
        {34, "eRenderTargetUsage_LinearDepth"},
        {35, "Unknown"},
        {-2, "Unknown"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(GetRenderTargetUsageName(c.usage), c.name) << c.usage;
}

// These values matter to the tests below: their Desc helper fills in only usage and size and
// leaves the single mip, target kind 1 and resource usage 3 to this constructor. The size starts
// at 0 and has to be given.
TEST(RenderTargetDesc, FreshDescription) {
    const RenderTargetDesc d;
    EXPECT_EQ(d.mMemoryUsage, 1);
    EXPECT_EQ(d.mWidth, 0);
    EXPECT_EQ(d.mHeight, 0);
    EXPECT_EQ(d.mDepth, 1);
    EXPECT_EQ(d.mArraySize, 1);
    EXPECT_EQ(d.mMipCount, 1);
    EXPECT_EQ(d.mUsage, -1);
    EXPECT_EQ(d.mTargetKind, 1);
    EXPECT_EQ(d.mLayout, 0);
    EXPECT_EQ(d.mMultisample, 0);
    for (float c : d.mClearColor)
        EXPECT_EQ(c, 0.0f);
    EXPECT_EQ(d.mClearDepth, 1.0f);
    EXPECT_EQ(d.mClearStencil, 0);
    EXPECT_EQ(d.mResourceUsage, 3);
    EXPECT_EQ(d.mSpare, -1);
}

// ---- the viewport record -------------------------------------------------------------

TEST(GFXViewport, SetFromNormalizedAndInset) {
    // A fresh viewport has no area but already spans the full depth range 0 to 1.
    const GFXViewport fresh;
    EXPECT_EQ(fresh.mWidth, 0);
    EXPECT_EQ(fresh.mX, 0);
    EXPECT_EQ(fresh.mMinDepth, 0.0f);
    EXPECT_EQ(fresh.mMaxDepth, 1.0f);

    struct Case {
        GFXNormalizedViewport n;
        int32_t w, h;
        GFXViewport expected;
    };
    // The arguments run width, height, x, y and then the depth range, so the size comes before the
    // position. The normalized record follows the same order.
    auto vp = [](int32_t w, int32_t h, int32_t x, int32_t y, float lo, float hi) {
        GFXViewport v;
        v.Set(w, h, x, y, lo, hi);
        return v;
    };
    // Products are cut down, not rounded: 1281 * 0.5 = 640.5 gives 640, and 10 * 0.999 = 9.99
    // gives 9. Two halves of an odd width thus leave a column uncovered: 640 + 640 is 1280 of
    // 1281. The depth range is passed through unscaled.
    const Case cases[] = {
        {{0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}, 1281, 720, vp(640, 720, 0, 0, 0.0f, 1.0f)},
        {{0.5f, 0.5f, 0.5f, 0.5f, 0.25f, 0.75f}, 1281, 721, vp(640, 360, 640, 360, 0.25f, 0.75f)},
        {{0.333f, 0.999f, 0.1f, 0.0f, 0.0f, 1.0f}, 100, 10, vp(33, 9, 10, 0, 0.0f, 1.0f)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GFXViewport::FromNormalized(c.n, c.w, c.h), c.expected) << c.w << "x" << c.h;

    GFXViewport v = vp(100, 50, 10, 20, 0.0f, 1.0f);
    // An inset of 4 moves the corner by 4 and shrinks each dimension by 8, since it applies on
    // both sides: 100 x 50 at (10, 20) becomes 92 x 42 at (14, 24).
    v.Inset(4);
    EXPECT_EQ(v, vp(92, 42, 14, 24, 0.0f, 1.0f));
}

// ---- target textures and the pool ------------------------------------------------------

class TargetPoolNull : public BackendTest {
protected:
    TargetPoolNull() : BackendTest(Device::Null) {}
    // The sampler field table is filled first because the checks read sampler states through
    // GetField, which looks fields up there.
    void SetUp() override {
        K7SamplerStateBlock::InitializeFieldTable();
        BackendTest::SetUp();
    }
    void TearDown() override {
        // The pool is reached through static functions and would carry its textures into the next
        // test. It is emptied before the base class takes its side down.
        RenderTargetPool::Shutdown();
        BackendTest::TearDown();
    }
    static RenderTargetDesc Desc(int32_t usage, int32_t width, int32_t height) {
        RenderTargetDesc d;
        d.mUsage = usage;
        d.mWidth = width;
        d.mHeight = height;
        return d;
    }
    // As a member this pins the device flags to 0 for the whole test, before SetUp runs. A test
    // that needs others opens an inner scope over it.
    ScopedDeviceFlags mFlags{0};
};

// Shadow maps differ from other targets in their addressing: mode 2 (border) with border colour 1
// (white) on both axes. Filtering is on only for the PCF formats, which device flag bit 0 selects.
TEST_F(TargetPoolNull, ShadowMapTargetsSampleThroughAWhiteBorder) {
    struct Case {
        uint32_t flags;
        int32_t usage, format;
        bool filtered;
    } const cases[] = {
        {0, eRenderTargetUsage_ShadowMap24, eSurface_Depth24, false},
        {0, eRenderTargetUsage_ShadowMap16, eSurface_Depth16, false},
        {1, eRenderTargetUsage_ShadowMap24, eSurface_DepthPCF24, true},
        {1, eRenderTargetUsage_ShadowMap16, eSurface_DepthPCF16, true},
    };
    for (const Case& c : cases) {
        ScopedDeviceFlags flags(c.flags);
        // A new texture for each case is needed: all cases are 16 x 8, and
        // CreateRenderTargetFromDesc keeps an existing texture of the same size, so a shared one
        // would hold on to the first format.
        K7Texture t;
        ASSERT_TRUE(t.CreateRenderTargetFromDesc(Desc(c.usage, 16, 8))) << c.usage << " flags " << c.flags;
        EXPECT_EQ(t.mSurfaceFormat, c.format);
        EXPECT_EQ(K7SamplerStateBlock::GetField(t.mSamplerState, eSamplerState_AddressU), 2u) << "border";
        EXPECT_EQ(K7SamplerStateBlock::GetField(t.mSamplerState, eSamplerState_AddressV), 2u);
        EXPECT_EQ(K7SamplerStateBlock::GetField(t.mSamplerState, eSamplerState_Filtered),
                  c.filtered ? 1u : 0u);
        EXPECT_EQ(K7SamplerStateBlock::GetField(t.mSamplerState, eSamplerState_BorderColor), 1u) << "white";
    }
}

TEST_F(TargetPoolNull, TargetsAreClampedAndSampledByUsage) {
    struct Case {
        int32_t usage, format, gamma;
        bool filtered;
    } const cases[] = {
        {eRenderTargetUsage_sRGBA8, eSurface_RGBA8, eSurfaceGamma_sRGB, true},
        {eRenderTargetUsage_R16F, eSurface_R16F, eSurfaceGamma_Linear, false},
        {eRenderTargetUsage_RG16F, eSurface_RG16F, eSurfaceGamma_Linear, true},
        {eRenderTargetUsage_DepthStencil, eSurface_Depth32F_Stencil8, eSurfaceGamma_Linear, false},
    };
    for (const Case& c : cases) {
        K7Texture t;
        RenderTargetDesc d = Desc(c.usage, 20, 10);
        // Only the mip count leaves its default, so the check further down shows that it is
        // carried over from the description.
        d.mMipCount = 2;
        ASSERT_TRUE(t.CreateRenderTargetFromDesc(d)) << c.usage;
        EXPECT_EQ(t.mSurfaceFormat, c.format);
        EXPECT_EQ(t.mSurfaceGamma, c.gamma);
        EXPECT_EQ(t.mWidth, 20u);
        EXPECT_EQ(t.mHeight, 10u);
        EXPECT_EQ(t.mNumMipLevels, 2u);
        EXPECT_EQ(t.mTargetKind, 1);
        EXPECT_EQ(t.mResourceUsage, 3);
        EXPECT_EQ(K7SamplerStateBlock::GetField(t.mSamplerState, eSamplerState_AddressU), 0u) << "clamp";
        EXPECT_EQ(K7SamplerStateBlock::GetField(t.mSamplerState, eSamplerState_AddressV), 0u);
        EXPECT_EQ(K7SamplerStateBlock::GetField(t.mSamplerState, eSamplerState_Filtered),
                  c.filtered ? 1u : 0u);
        // Outside the shadow maps the border colour is left at the default, since clamped
        // addressing does not sample it.
        EXPECT_EQ(K7SamplerStateBlock::GetField(t.mSamplerState, eSamplerState_BorderColor),
                  K7SamplerStateBlock::GetField(K7SamplerStateBlock::sDefault, eSamplerState_BorderColor));
    }
}

TEST_F(TargetPoolNull, AnExistingTextureOfTheSizeIsKept) {
    K7Texture t;
    ASSERT_TRUE(t.CreateRenderTargetFromDesc(Desc(eRenderTargetUsage_RGBA8, 16, 16)));
    gpu::Texture* made = t.GetResource();
    // Another usage at the same size succeeds and changes nothing: the resource and the RGBA8
    // format stay. A true result therefore does not mean that the texture has the format asked
    // for.
    ASSERT_TRUE(t.CreateRenderTargetFromDesc(Desc(eRenderTargetUsage_R16F, 16, 16)));
    EXPECT_EQ(t.GetResource(), made) << "only the size is compared";
    EXPECT_EQ(t.mSurfaceFormat, eSurface_RGBA8);
    ASSERT_TRUE(t.CreateRenderTargetFromDesc(Desc(eRenderTargetUsage_R16F, 32, 16)));
    EXPECT_EQ(t.mSurfaceFormat, eSurface_R16F) << "another size makes it again";
    EXPECT_EQ(t.mWidth, 32u);
}

// Format 38 cannot be made on the device. Each way in reports that in its own manner: false from
// the texture, null from Acquire and CreateEntry, and nothing at all from CreateFree. The counts
// show that no half-made entry stays in a list.
TEST_F(TargetPoolNull, AUsageWithoutDeviceFormatFailsAndLeavesNothing) {
    K7Texture t;
    EXPECT_FALSE(t.CreateRenderTargetFromDesc(Desc(eRenderTargetUsage_Format38, 8, 8)));
    EXPECT_EQ(RenderTargetPool::Acquire(Desc(eRenderTargetUsage_Format38, 8, 8), "none"), nullptr);
    EXPECT_EQ(RenderTargetPool::CreateEntry(Desc(eRenderTargetUsage_Format38, 8, 8), "none"), nullptr);
    RenderTargetPool::CreateFree(eRenderTargetUsage_Format38, 8, 8, 1);
    EXPECT_EQ(RenderTargetPool::GetFreeCount(), 0);
    EXPECT_EQ(RenderTargetPool::GetInUseCount(), 0);
    EXPECT_EQ(RenderTargetPool::GetPendingCount(), 0);
}

TEST_F(TargetPoolNull, AcquireReusesTheFirstMatchingFreeTexture) {
    K7Texture* a = RenderTargetPool::Acquire(Desc(eRenderTargetUsage_RGBA8, 32, 16), "A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->mName, String("A"));
    EXPECT_EQ(RenderTargetPool::GetInUseCount(), 1);
    EXPECT_TRUE(RenderTargetPool::Release(a));
    // A second release is refused with false, and the free count stays at 1, so the same texture
    // cannot be listed twice and given to two users.
    EXPECT_FALSE(RenderTargetPool::Release(a)) << "no longer in use";
    EXPECT_EQ(RenderTargetPool::GetFreeCount(), 1);

    // Every compared field decides: none of these takes the free texture.
    struct Change {
        // Each change touches one field of the description that made the free texture, so a match
        // that ignored the field would hand out a and fail.
        const char* what;
        void (*apply)(RenderTargetDesc&);
    } const changes[] = {
        {"usage", [](RenderTargetDesc& d) { d.mUsage = eRenderTargetUsage_sRGBA8; }},
        {"width", [](RenderTargetDesc& d) { d.mWidth = 33; }},
        {"height", [](RenderTargetDesc& d) { d.mHeight = 15; }},
        {"mips", [](RenderTargetDesc& d) { d.mMipCount = 2; }},
        {"multisample", [](RenderTargetDesc& d) { d.mMultisample = 1; }},
        {"target kind", [](RenderTargetDesc& d) { d.mTargetKind = 2; }},
    };
    for (const Change& c : changes) {
        RenderTargetDesc d = Desc(eRenderTargetUsage_RGBA8, 32, 16);
        c.apply(d);
        K7Texture* other = RenderTargetPool::Acquire(d, c.what);
        // Null is accepted here, as the question is only whether the free texture was wrongly
        // taken. What was made goes back to the free list, so that list grows as the loop runs.
        if (other) {
            EXPECT_NE(other, a) << c.what;
            RenderTargetPool::Release(other);
        }
    }
    RenderTargetDesc same = Desc(eRenderTargetUsage_RGBA8, 32, 16);
    same.mClearColor[0] = 1.0f;  // not compared
    same.mSpare = 7;
    K7Texture* again = RenderTargetPool::Acquire(same, "B");
    // The free list may now hold several textures, but only a agrees in every compared field.
    EXPECT_EQ(again, a);
    EXPECT_EQ(again->mName, String("B")) << "renamed for its new user";

    // Detaching takes the entry out of the in-use list and hands it to the caller, so a second
    // attempt finds nothing. The entry then belongs to no list until AddPending takes it, and
    // dropping it in between would lose the texture.
    RenderTargetPoolEntry* detached = RenderTargetPool::DetachInUse(again);
    ASSERT_NE(detached, nullptr);
    EXPECT_EQ(detached->mpTexture, a);
    EXPECT_EQ(RenderTargetPool::DetachInUse(again), nullptr);
    // The loop above released an unknown number of textures, so the check compares with the count
    // before instead of a fixed number.
    const int32_t free = RenderTargetPool::GetFreeCount();
    RenderTargetPool::AddPending(detached);
    EXPECT_EQ(RenderTargetPool::GetPendingCount(), 1);
    RenderTargetPool::Collect(0);
    EXPECT_EQ(RenderTargetPool::GetPendingCount(), 0);
    EXPECT_EQ(RenderTargetPool::GetFreeCount(), free + 1) << "pending becomes free at collection";
}

// The age is now minus last use in unsigned arithmetic, and a texture goes at 900 or more. In the
// wrapping case 0xFFFFFF00 + 899 comes out as 643, smaller than the last use, yet the difference
// is still 899 and the texture stays. Comparing the two frame numbers directly would break at the
// wrap.
TEST_F(TargetPoolNull, CollectionDeletesTexturesUnusedFor900Frames) {
    struct Case {
        uint32_t lastUse, now;
        bool kept;
    } const cases[] = {
        {100, 100 + 899, true},
        {100, 100 + 900, false},
        {100, 100 + 5000, false},
        {0xFFFFFF00u, 0xFFFFFF00u + 899, true},  // unsigned ages across the wrap
        {0xFFFFFF00u, 0xFFFFFF00u + 900, false},
    };
    for (const Case& c : cases) {
        K7Texture* t = RenderTargetPool::Acquire(Desc(eRenderTargetUsage_RGBA8, 8, 8), "aged");
        ASSERT_NE(t, nullptr);
        // The frame is marked while the texture is in use, before the release. Collect takes the
        // age from this mark.
        K7RenderResource::SetGpuFrame(t, c.lastUse);
        RenderTargetPool::Release(t);
        RenderTargetPool::Collect(c.now);
        EXPECT_EQ(RenderTargetPool::GetFreeCount(), c.kept ? 1 : 0) << c.lastUse << " at " << c.now;
        // Besides checking Trim, this empties the pool for the next case. All cases ask for the
        // same 8 x 8 description, so a texture left over would be reused and the counts would be
        // off.
        RenderTargetPool::Trim(0, c.now);
        EXPECT_EQ(RenderTargetPool::GetFreeCount(), 0) << "trimming at age 0 takes every free texture";
    }
}

// The lines come out in the order the textures were made. The R8 usage has no name, so its line
// says "Unknown" and only the size tells it apart.
TEST_F(TargetPoolNull, DumpFreeListsEachFreeTexture) {
    RenderTargetPool::CreateFree(eRenderTargetUsage_DepthStencil, 64, 32, 1);
    RenderTargetPool::CreateFree(eRenderTargetUsage_R8, 4, 2, 1);
    ASSERT_EQ(RenderTargetPool::GetFreeCount(), 2);
    std::vector<std::string> lines;
    // The lambda has no captures and gets the vector through the user pointer. The hook is cleared
    // again right after the dump, since the pointer to this local would dangle once the test
    // returns.
    SetEffectTraceHook(
        [](const char* text, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(text); },
        &lines);
    RenderTargetPool::DumpFree();
    SetEffectTraceHook(nullptr, nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"Render Target eRenderTargetUsage_DepthStencil (64x32)\n",
                                               "Render Target Unknown (4x2)\n"}));
}

// A frame the device has not finished keeps its textures alive.
class TargetPoolFence : public BackendTest {
protected:
    TargetPoolFence() : BackendTest(Device::Double) {}
    void SetUp() override {
        // Both switches are set before the base SetUp so that they are in place when the device is
        // brought up. The manual fence keeps a finished frame from counting as complete on its
        // own.
        DeviceDouble::sNext.mbFailQueries = true;
        DeviceDouble::sNext.mbManualFence = true;
        BackendTest::SetUp();
    }
    void TearDown() override {
        RenderTargetPool::Shutdown();
        BackendTest::TearDown();
    }
};

TEST_F(TargetPoolFence, ATextureTheDeviceMayStillUseSurvives) {
    // One whole frame is begun and ended, so frame 0 has been submitted but not completed. The
    // ASSERT makes sure of that, as the rest would prove nothing otherwise.
    GFXPlatform::BeginFrame();
    GFXPlatform::EndFrame();
    ASSERT_FALSE(GFXPlatform::IsFrameComplete(0, false));
    RenderTargetDesc d;
    d.mUsage = eRenderTargetUsage_RGBA8;
    d.mWidth = d.mHeight = 8;
    K7Texture* t = RenderTargetPool::Acquire(d, "busy");
    ASSERT_NE(t, nullptr);
    // Ties the texture to the unfinished frame 0.
    K7RenderResource::SetGpuFrame(t, 0);
    RenderTargetPool::Release(t);
    // At frame 5000 the age is far above 900, so age alone would delete the texture. It stays
    // because of the unfinished frame, which shows that both conditions must hold.
    RenderTargetPool::Collect(5000);
    EXPECT_EQ(RenderTargetPool::GetFreeCount(), 1) << "frame 0 is not complete";
    // With this flag Collect no longer asks whether the frame is complete, and the age decides
    // alone.
    t->SetFlags(K7RenderResource::eFlag_NoGpuWait);
    RenderTargetPool::Collect(5000);
    EXPECT_EQ(RenderTargetPool::GetFreeCount(), 0) << "a texture needing no wait goes";
}

// ---- the fixed target table ------------------------------------------------------------

class TargetTable : public ::testing::Test {
protected:
    // The tests write mValue of these three settings directly, so they are put back here, also
    // when an ASSERT ended the test early.
    void TearDown() override {
        Tunables::gAntialiasType.RestoreDefault();
        Tunables::gDOFQualityLevel.RestoreDefault();
        Tunables::gBokehQualityLevel.RestoreDefault();
    }
    // The tests read the tables without a set-up call of their own at the start, so the tables
    // have to be ready once this member is constructed, before SetUp and the test body.
    ConfiguredTargets mTargets;
};

// Fills in what most rows share: one scale for both axes, target kind 1, spare -1, one mip,
// scaled. The clear values and the multisample code keep the type's defaults, and HighTable then
// patches the rows that differ.
RenderTargetInfo Entry(const char* name, int32_t usage, float scale, bool external) {
    RenderTargetInfo i;
    i.mpName = name;
    i.mUsage = usage;
    i.mExternal = external ? 1 : 0;
    i.mWidthScale = i.mHeightScale = scale;
    i.mTargetKind = 1;
    i.mSpare = -1;
    i.mMipCount = 1;
    i.mScaled = 1;
    return i;
}

// The table at High with the default settings, as the set-up must give it.
std::vector<RenderTargetInfo> HighTable() {
    constexpr int32_t sRGBA8 = eRenderTargetUsage_sRGBA8, RGBA8 = eRenderTargetUsage_RGBA8,
                      R8 = eRenderTargetUsage_R8, RG32F = eRenderTargetUsage_RG32F,
                      R11 = eRenderTargetUsage_R11G11B10F, DS = eRenderTargetUsage_DepthStencil,
                      Snorm = eRenderTargetUsage_RG16Snorm;
    constexpr int32_t hdr = sRGBA8;  // HDR format 0, tier 1, flag 19 clear
    constexpr int32_t dof = sRGBA8;  // flag 19 clear
    // The list is as long as the fixed table, and ids 61 and 62 are never assigned below. They
    // stay default entries with a null name, and the comparison expects exactly that.
    std::vector<RenderTargetInfo> t(68);
    t[0] = Entry("eRenderTargetID_BackBuffer", sRGBA8, 1, true);
    t[1] = Entry("eRenderTargetID_BackBufferUnscaled", sRGBA8, 1, true);
    t[1].mScaled = 0;
    t[2] = Entry("eRenderTargetID_BackBufferHDR", hdr, 1, false);
    // The HDR buffer and the depth buffer are the two rows with spare 1. Their multisampled copies
    // take it over in the loop at the end.
    t[2].mSpare = 1;
    t[3] = Entry("eRenderTargetID_BackBufferHDR_LinearDepth", eRenderTargetUsage_RGBA16F, 1, false);
    t[4] = Entry("eRenderTargetID_BackBufferHDR_TAAOutput", hdr, 1, false);
    t[5] = Entry("eRenderTargetID_BackBufferHDRResolved", hdr, 1, false);
    // This is the only target with more than one mip. Definitions 28 and 29 write it and ask for
    // the mips to be generated.
    t[5].mMipCount = 4;
    t[6] = Entry("eRenderTargetID_DepthBuffer", DS, 1, true);
    t[6].mSpare = 1;
    t[7] = Entry("eRenderTargetID_DepthBufferUnscaled", DS, 1, true);
    t[7].mScaled = 0;
    t[13] = Entry("eRenderTargetID_GBuffer0", RGBA8, 1, true);
    t[14] = Entry("eRenderTargetID_GBuffer0Quarter", RGBA8, 0.5f, true);
    t[15] = Entry("eRenderTargetID_GBuffer1", R11, 1, true);
    t[16] = Entry("eRenderTargetID_DeferredDecalBuffer0", sRGBA8, 1, true);
    t[17] = Entry("eRenderTargetID_DeferredDecalBuffer1", eRenderTargetUsage_RGBA8Snorm, 1, true);
    t[18] = Entry("eRenderTargetID_Velocity", Snorm, 1, true);
    t[19] = Entry("eRenderTargetID_VelocityQuarter", Snorm, 0.5f, true);
    t[20] = Entry("eRenderTargetID_GlowIntensity", R8, 1, true);
    t[21] = Entry("eRenderTargetID_LinearDepth", RG32F, 1, true);
    t[22] = Entry("eRenderTargetID_LinearDepthMax", RG32F, 1, true);
    t[23] = Entry("eRenderTargetID_AlphaMeshLinearDepth", eRenderTargetUsage_RG16, 1, true);
    t[24] = Entry("eRenderTargetID_DeferredLight0", RGBA8, 1, true);
    t[25] = Entry("eRenderTargetID_DeferredLight1", R11, 1, true);
    t[26] = Entry("eRenderTargetID_DeferredLightQuarter0", RGBA8, 0.5f, true);
    t[27] = Entry("eRenderTargetID_DeferredLightQuarter1", R11, 0.5f, true);
    t[28] = Entry("eRenderTargetID_DeferredShadows", RGBA8, 1, true);
    t[29] = Entry("eRenderTargetID_DeferredModulatedShadows", R8, 1, true);
    t[30] = Entry("eRenderTargetID_DeferredShadowsQuarter", RGBA8, 0.5f, true);
    t[31] = Entry("eRenderTargetID_DeferredModulatedShadowsQuarter", R8, 0.5f, true);
    // The shadow targets clear to 1 in all four channels, where the other targets clear to 0.
    for (int32_t id = 28; id <= 31; ++id)
        for (float& c : t[id].mClearColor)
            c = 1.0f;
    t[32] = Entry("eRenderTargetID_DebugOverlayColor", sRGBA8, 1, true);
    t[33] = Entry("eRenderTargetID_DebugOverlayColorQuarter", sRGBA8, 0.5f, true);
    t[34] = Entry("eRenderTargetID_BackBufferQuarter", sRGBA8, 0.5f, true);
    // Only alpha is set: the quarter back buffer clears to black with alpha 1.
    t[34].mClearColor[3] = 1.0f;
    t[35] = Entry("eRenderTargetID_DepthBufferQuarter", DS, 0.5f, true);
    t[36] = Entry("eRenderTargetID_LinearDepthQuarter", RG32F, 0.5f, true);
    t[37] = Entry("eRenderTargetID_OutlineSrc", RGBA8, 1, false);
    t[38] = Entry("eRenderTargetID_OutlineSrcQuarter", RGBA8, 0.5f, false);
    t[39] = Entry("eRenderTargetID_Outline", RGBA8, 0.5f, false);
    t[40] = Entry("eRenderTargetID_OutlineBlur1x", RGBA8, 0.25f, false);
    t[41] = Entry("eRenderTargetID_OutlineBlur2x", RGBA8, 0.125f, false);
    t[42] = Entry("eRenderTargetID_OutlineBlur3x", RGBA8, 0.0625f, false);
    t[43] = Entry("eRenderTargetID_BrushOffset", eRenderTargetUsage_RG16F, 1, false);
    t[44] = Entry("eRenderTargetID_GlowBlur1x", sRGBA8, 0.5f, false);
    t[45] = Entry("eRenderTargetID_GlowBlur2x", sRGBA8, 0.25f, false);
    t[46] = Entry("eRenderTargetID_GlowBlur3x", sRGBA8, 0.125f, false);
    t[47] = Entry("eRenderTargetID_GlowBlur4x", sRGBA8, 0.0625f, false);
    t[48] = Entry("eRenderTargetID_NewGlowBuffer", sRGBA8, 0, false);
    t[49] = Entry("eRenderTargetID_NewGlowBlur1x", sRGBA8, 0, false);
    t[50] = Entry("eRenderTargetID_NewGlowBlur2x", sRGBA8, 0, false);
    t[51] = Entry("eRenderTargetID_NewGlowBlur3x", sRGBA8, 0, false);
    t[52] = Entry("eRenderTargetID_DepthOfField", dof, 1, false);
    t[53] = Entry("eRenderTargetID_DofBlur1x", dof, 0.5f, false);
    t[54] = Entry("eRenderTargetID_DofBlur2x", dof, 0.25f, false);
    t[55] = Entry("eRenderTargetID_DofBlur3x", dof, 0.125f, false);
    t[56] = Entry("eRenderTargetID_NewDepthOfFieldHalf", dof, 0.5f, false);
    t[57] = Entry("eRenderTargetID_NewDofNearH", dof, 0.5f, false);  // DOF quality 2
    t[58] = Entry("eRenderTargetID_NewDofNearV", dof, 0.5f, false);
    t[59] = Entry("eRenderTargetID_NewDofFarH1x", dof, 0.5f, false);
    t[60] = Entry("eRenderTargetID_NewDofFarV1x", dof, 0.5f, false);
    t[63] = Entry("eRenderTargetID_Bokeh", dof, 1, false);  // bokeh quality 3
    t[64] = Entry("eRenderTargetID_RadialBlur", RGBA8, 0.5f, false);
    t[65] = Entry("eRenderTargetID_SMAA_Edges", RGBA8, 1, false);
    t[66] = Entry("eRenderTargetID_SMAA_Blend", RGBA8, 1, false);
    t[67] = Entry("eRenderTargetID_SSLines", R8, 1, false);
    // The multisampled copies of 2, 6, 13, 15 and 18, at 4x.
    const struct {
        int32_t id, source;
        const char* name;
    } copies[] = {{8, 2, "eRenderTargetID_BackBufferHDR_MSAA"},
                  {9, 6, "eRenderTargetID_DepthBuffer_MSAA"},
                  {10, 13, "eRenderTargetID_GBuffer0_MSAA"},
                  {11, 15, "eRenderTargetID_GBuffer1_MSAA"},
                  {12, 18, "eRenderTargetID_Velocity_MSAA"}};
    // The copies are taken last, after every patch to their sources, so they inherit those too: id
    // 8 gets spare 1 from id 2. A patch to a source placed below this loop would not reach its
    // copy. Code 2 stands for 4x in this table.
    for (const auto& c : copies) {
        t[c.id] = t[c.source];
        t[c.id].mpName = c.name;
        t[c.id].mMultisample = 2;
    }
    return t;
}

std::string Describe(const RenderTargetInfo& i) {
    // A std::string must not be built from a null pointer, and the entries 61 and 62 have no name.
    std::string s = i.mpName ? i.mpName : "(none)";
    // Every field goes into the text, so comparing two texts compares the whole entry, and a
    // failure prints both in full. Floats show six decimals, enough for the smallest scale here,
    // 0.0625. A field added to RenderTargetInfo has to be added here, or it goes unchecked.
    s += " usage " + std::to_string(i.mUsage) + " external " + std::to_string(i.mExternal) + " clear (" +
         std::to_string(i.mClearColor[0]) + "," + std::to_string(i.mClearColor[1]) + "," +
         std::to_string(i.mClearColor[2]) + "," + std::to_string(i.mClearColor[3]) + ") depth " +
         std::to_string(i.mClearDepth) + " stencil " + std::to_string(i.mClearStencil) + " scale " +
         std::to_string(i.mWidthScale) + "x" + std::to_string(i.mHeightScale) + " ms " +
         std::to_string(i.mMultisample) + " kind " + std::to_string(i.mTargetKind) + " spare " +
         std::to_string(i.mSpare) + " mips " + std::to_string(i.mMipCount) + " scaled " +
         std::to_string(i.mScaled);
    return s;
}

void ExpectTable(const std::vector<RenderTargetInfo>& expected, const char* what) {
    // The expected list is indexed without a check, so it must hold at least
    // eRenderTargetID_FixedCount entries.
    for (int32_t id = 0; id < eRenderTargetID_FixedCount; ++id) {
        // Every field, the name by its text.
        EXPECT_EQ(Describe(RenderTargets::GetTargetInfo(id)), Describe(expected[id]))
            << what << ": id " << id;
    }
}

TEST_F(TargetTable, HighWithDefaultSettings) {
    // HighTable describes exactly this level and antialias type. The two ASSERTs stop the test at
    // once if the starting settings differ, before 68 rows fail for that one reason.
    ASSERT_EQ(RenderConfig::GetQualityLevel(), 0);
    ASSERT_EQ(RenderConfig::GetEffectiveAntialiasType(), 7) << "TAA with 4x MSAA";
    ExpectTable(HighTable(), "High");
    EXPECT_EQ(RenderTargets::GetTargetInfo(61).mpName, nullptr);
    EXPECT_EQ(RenderTargets::GetTargetInfo(62).mClearDepth, 1.0f) << "never written";
}

TEST_F(TargetTable, EveryLevelButHighTakesR16FOutlineSources) {
    // -1 is tested along with the real levels: it fills the table too, and like all but High it
    // takes R16F for the quarter outline source.
    for (int32_t level : {1, 2, 3, 4, -1}) {
        RenderTargets::SetupForQuality(level);
        // Built anew for each level because the lines below change it. The edit for level 4 must
        // not leak into the next round.
        std::vector<RenderTargetInfo> t = HighTable();
        t[38].mUsage = eRenderTargetUsage_R16F;
        if (level == 4)  // tier 0 there: the depth buffers take the other target kind
            for (int32_t id : {6, 7, 9})
                t[id].mTargetKind = 2;
        ExpectTable(t, ("level " + std::to_string(level)).c_str());
    }
}

// Each case changes one setting or a few and names what should follow. Flag 19 raises HDR format 0
// from sRGBA8 to R11G11B10F and the depth-of-field targets to RGBA16F, but at DOF quality 1 those
// stay sRGBA8 even with the flag. Adding flag 15 moves HDR on to RGBA16F and the depth buffers to
// kind 2. An HDR format from 2 to 4 picks the usage directly, with no flag needed.
TEST_F(TargetTable, SettingsDecideHDRDepthOfFieldAndMultisample) {
    struct Case {
        const char* what;
        uint32_t flags;
        int32_t hdrFormat, dofQuality, bokehQuality, antialias;
        int32_t hdrUsage, depthKind, dofUsage;
        float dofScale, bokehScale;
        // The code in the table is 0 for none, 1 for 2x, 2 for 4x and 3 for 8x. It is one higher
        // than the value GetMSAAMode gives for the same sample count.
        int32_t multisample;
    } const cases[] = {
        {"defaults", 0, 0, 2, 3, 7, eRenderTargetUsage_sRGBA8, 1, eRenderTargetUsage_sRGBA8, 0.5f, 1, 2},
        {"flag 19", 1u << 19, 0, 2, 3, 7, eRenderTargetUsage_R11G11B10F, 1, eRenderTargetUsage_RGBA16F, 0.5f,
         1, 2},
        {"tier 3", (1u << 15) | (1u << 19), 0, 2, 3, 7, eRenderTargetUsage_RGBA16F, 2,
         eRenderTargetUsage_RGBA16F, 0.5f, 1, 2},
        {"HDR 1", 0, 1, 2, 3, 7, eRenderTargetUsage_sRGBA8, 1, eRenderTargetUsage_sRGBA8, 0.5f, 1, 2},
        {"HDR 2", 0, 2, 2, 3, 7, eRenderTargetUsage_RGB10A2, 1, eRenderTargetUsage_sRGBA8, 0.5f, 1, 2},
        {"HDR 3", 0, 3, 2, 3, 7, eRenderTargetUsage_R11G11B10F, 1, eRenderTargetUsage_sRGBA8, 0.5f, 1, 2},
        {"HDR 4", 0, 4, 2, 3, 7, eRenderTargetUsage_RGBA16F, 1, eRenderTargetUsage_sRGBA8, 0.5f, 1, 2},
        {"DOF 1", 1u << 19, 0, 1, 1, 3, eRenderTargetUsage_R11G11B10F, 1, eRenderTargetUsage_sRGBA8, 0.25f,
         0.25f, 1},
        {"DOF 3", 0, 0, 3, 2, 5, eRenderTargetUsage_sRGBA8, 1, eRenderTargetUsage_sRGBA8, 0.5f, 0.5f, 3},
        {"DOF 0", 0, 0, 0, 0, 2, eRenderTargetUsage_sRGBA8, 1, eRenderTargetUsage_sRGBA8, 1, 1, 0},
        {"TAA 8x", 0, 0, 2, 3, 8, eRenderTargetUsage_sRGBA8, 1, eRenderTargetUsage_sRGBA8, 0.5f, 1, 3},
        {"TAA 2x", 0, 0, 2, 3, 6, eRenderTargetUsage_sRGBA8, 1, eRenderTargetUsage_sRGBA8, 0.5f, 1, 1},
        {"MSAA 4x", 0, 0, 2, 3, 4, eRenderTargetUsage_sRGBA8, 1, eRenderTargetUsage_sRGBA8, 0.5f, 1, 2},
        {"TAA", 0, 0, 2, 3, 9, eRenderTargetUsage_sRGBA8, 1, eRenderTargetUsage_sRGBA8, 0.5f, 1, 0},
    };
    for (const Case& c : cases) {
        // Lives for one case: the flags go back before the next case sets its own.
        ScopedDeviceFlags flags(c.flags);
        RenderConfig::SetHDRSurfaceFormat(c.hdrFormat);
        Tunables::gDOFQualityLevel.mValue = EnumDOFQualityLevel(c.dofQuality);
        Tunables::gBokehQualityLevel.mValue = EnumBokehQualityLevel(c.bokehQuality);
        Tunables::gAntialiasType.mValue = EnumRenderAntialiasType(c.antialias);
        // The settings above take effect only through this call. Until it runs, the tables still
        // show the previous case.
        RenderTargets::SetupForQuality(0);
        for (int32_t id : {2, 4, 5, 8})
            EXPECT_EQ(RenderTargets::GetTargetInfo(id).mUsage, c.hdrUsage) << c.what << " id " << id;
        for (int32_t id : {6, 7, 9})
            EXPECT_EQ(RenderTargets::GetTargetInfo(id).mTargetKind, c.depthKind) << c.what << " id " << id;
        // Ids 61 and 62 fall inside the range but are left out, because the set-up never writes
        // them.
        for (int32_t id : {52, 53, 54, 55, 56, 57, 58, 59, 60, 63})
            EXPECT_EQ(RenderTargets::GetTargetInfo(id).mUsage, c.dofUsage) << c.what << " id " << id;
        // Quality 1 gives a quarter scale, 2 and 3 give a half and 0 gives full size. The
        // half-size target 56 and the older blur targets do not follow this setting.
        for (int32_t id : {57, 58, 59, 60}) {
            EXPECT_EQ(RenderTargets::GetTargetInfo(id).mWidthScale, c.dofScale) << c.what << " id " << id;
            EXPECT_EQ(RenderTargets::GetTargetInfo(id).mHeightScale, c.dofScale) << c.what << " id " << id;
        }
        EXPECT_EQ(RenderTargets::GetTargetInfo(63).mWidthScale, c.bokehScale) << c.what;
        EXPECT_EQ(RenderTargets::GetTargetInfo(63).mHeightScale, c.bokehScale) << c.what;
        for (int32_t id = 8; id <= 12; ++id)
            EXPECT_EQ(RenderTargets::GetTargetInfo(id).mMultisample, c.multisample) << c.what << " id " << id;
        EXPECT_EQ(RenderTargets::GetTargetInfo(2).mMultisample, 0) << "only the copies are multisampled";
    }
    // Put back by hand, because TearDown restores only the three tunables.
    RenderConfig::SetHDRSurfaceFormat(0);
}

// ---- the post-pass definitions ------------------------------------------------------------

struct In {
    // The producer is the index of the definition whose output feeds this input, while target is
    // an id in the fixed target table. Both are small integers and easy to mix up: {45, 5} reads
    // target 45 as written by definition 5.
    int32_t target;
    int32_t producer;  // -1 for external targets and unproduced ones
    int32_t mip = 0;
};
// Holds only the graph side of a definition: effect, inputs, outputs and depth target. Clears,
// render state and pass masks are checked separately in HighWithTAAAnd4xMSAA.
struct Def {
    const char* effect;
    std::vector<In> inputs;
    std::vector<int32_t> outputs;
    int32_t depth = -1;
};

// The definitions at High with TAA and 4x MSAA, shadow kind not active.
std::vector<Def> HighDefs() {
    // X marks an input that no definition in the list produces.
    constexpr int32_t D = eRenderTargetID_DepthBuffer, X = -1;
    // The position in the list is the definition's index, and the producers refer to it, so
    // inserting a row means renumbering every producer after it. The order is not the order of
    // execution: definition 0 reads what 1 and 16 write, and 39 reads the output of 40. Several
    // definitions may write the same target, as 4 and 3 do with 44, so the producer says which one
    // is meant.
    return {
        /* 0 */ {"FX_PostColor", {{3, 1}, {64, 16}}, {0}, D},
        /* 1 */ {"FX_MergeColorDepth", {{2, 2}, {21, X}, {23, X}}, {3}, D},
        /* 2 */ {"FX_Glow", {{2, 8}, {44, 3}, {45, 5}, {46, 6}, {47, 7}}, {2}, D},
        /* 3 */ {"FX_GlowPrepare", {{2, 2}, {20, X}}, {44}},
        /* 4 */ {"FX_GaussianBlur", {{44, 3}}, {44}},
        /* 5 */ {"FX_GaussianBlur", {{44, 3}}, {45}},
        /* 6 */ {"FX_GaussianBlur", {{45, 5}}, {46}},
        /* 7 */ {"FX_GaussianBlur", {{46, 6}}, {47}},
        /* 8 */ {"FX_NewGlowPresent", {{2, 2}, {49, X}, {50, X}, {51, X}}, {2}, D},
        /* 9 */ {"FX_GlowPrepare", {{2, 2}, {20, X}}, {48}},
        /* 10 */ {"FX_DepthOfFieldPrepare", {{2, 2}}, {52}},
        /* 11 */ {"FX_DepthOfFieldPrepare", {{2, 2}}, {53}},
        /* 12 */ {"FX_GaussianBlur", {{52, 10}}, {53}},
        /* 13 */ {"FX_GaussianBlur", {{53, 11}}, {53}},
        /* 14 */ {"FX_GaussianBlur", {{53, 12}}, {54}},
        /* 15 */ {"FX_GaussianBlur", {{54, 14}}, {55}},
        /* 16 */ {"FX_RadialBlur", {{2, 2}}, {64}},
        /* 17 */ {"FX_MotionBlur", {{2, 2}, {18, X}}, {2}},
        /* 18 */ {"FX_SMAA_EdgeDetect", {{0, X, 1}}, {65}, D},
        /* 19 */ {"FX_SMAA_BlendWeight", {{65, 18}}, {66}, D},
        /* 20 */ {"FX_SMAA_Final", {{0, X}, {66, 19}}, {0}, D},
        /* 21 */ {"FX_FXAA", {{0, X}}, {0}, D},
        /* 22 */ {"FX_Copy", {{0, X}}, {0}, D},
        /* 23 */ {"FX_SceneResolve_TAA", {{2, 2}, {18, X}}, {2, 4}},
        /* 24 */ {"FX_Copy", {{2, 2}}, {4}},
        /* 25 */ {"FX_MSAASceneResolve_4x", {{8, 50}}, {2}},
        /* 26 */ {"FX_MSAASceneResolve_TAA_4x", {{8, 50}, {18, X}}, {2, 4}},
        /* 27 */ {"FX_MSAAGBufferResolve_4x", {{9, X}, {9, X, 2}, {10, X}, {12, X}}, {21, 22, 13, 18}, D},
        /* 28 */ {"FX_MSAAResolve_4x", {{8, 50}}, {5}},
        /* 29 */ {"FX_Copy", {{2, 2}}, {5}},
        /* 30 */ {"FX_GBufferResolve", {{6, X}, {6, X, 2}}, {21}},
        /* 31 */ {"FX_GBufferDownSample", {{21, X}, {13, X}, {18, X}}, {36, 14, 19}, 35},
        /* 32 */ {"FX_OcclusionFilter", {{28, X}}, {28}, D},
        /* 33 */ {"FX_CreateOutlineSrc", {}, {37}, D},
        /* 34 */ {"FX_CreateOutlineSrcQuarter", {{37, 33}}, {38}},
        /* 35 */ {"FX_CreateOutlineSrcQuarter", {{2, 2}}, {38}},
        /* 36 */ {"FX_CreateOutline", {{2, 2}, {38, 34}}, {39}},
        /* 37 */ {"FX_GaussianBlur_Outline", {{39, 36}}, {40}},
        /* 38 */ {"FX_GaussianBlur_Outline", {{40, 37}}, {41}},
        /* 39 */ {"FX_BlurUp", {{39, 36}, {40, 40}}, {39}},
        /* 40 */ {"FX_BlurUp", {{40, 37}, {41, 38}}, {40}},
        /* 41 */ {"FX_BrushOutline", {{39, 36}}, {43}, D},
        /* 42 */ {"FX_BrushOutline_Simple", {{39, 36}, {2, 2}}, {2}, D},
        /* 43 */ {"FX_BrushOffsetApply", {{2, 2}, {43, 41}}, {2}, D},
        /* 44 */ {"FX_BrushOutlineBlurPrepare", {{2, 2}, {39, 36}, {21, X}}, {2}, D},
        /* 45 */ {"FX_BrushOutlineBlur", {{2, 2}, {39, 36}, {21, X}}, {2}, D},
        /* 46 */ {"FX_DownSampleDepth", {{6, X}}, {35}},
        /* 47 */ {"FX_StencilMaskRestore", {{21, X}}, {}, D},
        /* 48 */ {"FX_LinearDownSampleDepth", {}, {36}},
        /* 49 */ {"FX_CompositeQuarter", {{2, 2}, {34, X}}, {2}, D},
        /* 50 */ {"FX_ApplyModulatedShadow", {{29, X}}, {8}, 9},
        /* 51 */ {"FX_FinalResolve", {{0, X}}, {0}},
        /* 52 */ {"FX_FinalDebugOverlay", {{0, X}}, {0}},
        /* 53 */ {"SSLines", {}, {67}},
        /* 54 */ {"CS_WaveformMonitor", {{0, X}}, {}},
        /* 55 */ {"FX_NewDepthOfFieldPrepareHalf", {{3, 1}}, {56}},
        /* 56 */ {"FX_DepthOfFieldBlurH1x", {{56, 55}}, {57, 59}},
        /* 57 */ {"FX_DepthOfFieldBlurV1x", {{57, 56}, {59, 56}}, {58, 60}},
        /* 58 */ {"FX_DepthOfFieldBlurH1x", {{56, 55}}, {57, 59}},
        /* 59 */ {"FX_DepthOfFieldBlurV1x", {{57, 58}, {59, 58}}, {58, 60}},
        /* 60 */ {"FX_DepthOfFieldBlurHNear1x", {{56, 55}}, {57}},
        /* 61 */ {"FX_DepthOfFieldBlurHFar1x", {{56, 55}}, {59}},
        /* 62 */ {"FX_DepthOfFieldBlurVNear1x", {{57, 60}}, {58}},
        /* 63 */ {"FX_DepthOfFieldBlurVFar1x", {{59, 61}}, {60}},
        /* 64 */ {"CS_ComputeTest", {{0, X}}, {0}},
    };
}

// Adds the checks of the post-pass definitions to the fixture for the target table. Both are
// filled by the same SetupForQuality call, so the settings restored by the base class matter to
// these tests as well.
class PostPassDefs : public TargetTable {
protected:
    // The definitions are compared by effect name, and the lookup through GetEffectTypeName relies
    // on the effect types being initialized.
    void SetUp() override { InitializeEffectTypes(); }
    // The starting value of every definition.
    static PostEffectDesc Start() {
        PostEffectDesc d;
        d.mRenderState = K7RenderStateBlock::sDefault;
        // The default block has CullMode 1. The post passes start from 0 instead, so every
        // expected state has to be built from this and not from sDefault.
        K7RenderStateBlock::SetField(d.mRenderState, eRenderState_CullMode, 0);
        return d;
    }
    static void ExpectDefs(const std::vector<Def>& expected, const std::string& what) {
        // Checked first because expected is indexed by definition below. As in any helper, a
        // failed ASSERT leaves only this function and the calling test goes on.
        ASSERT_EQ(expected.size(), size_t(RenderTargets::kPostPassCount));
        for (int32_t i = 0; i < RenderTargets::kPostPassCount; ++i) {
            const PostEffectDesc& got = RenderTargets::GetPostPassDef(i);
            const Def& e = expected[i];
            const std::string at = what + ", definition " + std::to_string(i);
            EXPECT_STREQ(GetEffectTypeName(got.mEffectType), e.effect) << at;
            // Must stop here on a mismatch: the loop below runs to got's count and would read past
            // the end of the expected inputs.
            ASSERT_EQ(got.mInputCount, int32_t(e.inputs.size())) << at;
            for (int32_t k = 0; k < got.mInputCount; ++k) {
                EXPECT_EQ(got.mInputs[k].mTarget, e.inputs[k].target) << at << " input " << k;
                EXPECT_EQ(got.mInputs[k].mProducer, e.inputs[k].producer) << at << " input " << k;
                EXPECT_EQ(got.mInputs[k].mMip, e.inputs[k].mip) << at << " input " << k;
            }
            // Slots past the count must be in their initial state, so that inputs left from an
            // earlier set-up with more of them are noticed.
            for (int32_t k = got.mInputCount; k < PostEffectDesc::kMaxInputs; ++k)
                EXPECT_EQ(got.mInputs[k], PostPassInput{}) << at << " unused input " << k;
            ASSERT_EQ(got.mOutputCount, int32_t(e.outputs.size())) << at;
            // Runs over all slots: used ones hold the target, the rest must be -1. The count is
            // tested before the expected output is read, which keeps the index in range.
            for (int32_t k = 0; k < PostEffectDesc::kMaxOutputs; ++k)
                EXPECT_EQ(got.mOutputs[k], k < got.mOutputCount ? e.outputs[k] : -1) << at << " output " << k;
            EXPECT_EQ(got.mDepthTarget, e.depth) << at;
        }
    }
};

TEST_F(PostPassDefs, HighWithTAAAnd4xMSAA) {
    // The expected list holds only with MSAA on and mode 1, which is 4x. Mode 0 would be 2x, or no
    // MSAA at all.
    ASSERT_TRUE(RenderTargets::IsMSAAEnabled());
    EXPECT_EQ(RenderTargets::GetMSAAMode(), 1);
    ExpectDefs(HighDefs(), "High");

    // The fields the table leaves at their starting values, and those it sets.
    const PostEffectDesc start = Start();
    // Each expected record is the starting value plus the changes listed for its index. The whole
    // records are compared, so a field that the set-up changes without a case here fails the test.
    for (int32_t i = 0; i < RenderTargets::kPostPassCount; ++i) {
        PostEffectDesc got = RenderTargets::GetPostPassDef(i);
        PostEffectDesc expected = start;
        switch (i) {
            case 18:
                // Edge detection clears all three. The blend weight pass after it uses the same
                // depth target but clears colour only, so the depth and stencil left by edge
                // detection survive into it.
                expected.mbClearColor = expected.mbClearDepth = expected.mbClearStencil = 1;
                break;
            case 19:
                expected.mbClearColor = 1;
                break;
            case 27:
                // Function 7 always passes, so with depth write on the resolve replaces the depth
                // of every pixel it covers. The test has to be enabled as well, since depth is not
                // written while it is off.
                K7RenderStateBlock::SetField(expected.mRenderState, eRenderState_DepthTest, 1);
                K7RenderStateBlock::SetField(expected.mRenderState, eRenderState_DepthWrite, 1);
                K7RenderStateBlock::SetField(expected.mRenderState, eRenderState_DepthFunc, 7);
                break;
            case 28:
            case 29:
                // Both definitions write target 5, the one target with four mips, whose lower
                // levels would otherwise not be filled.
                expected.mbGenerateMips = expected.mMipGenerationFlag = 1;
                break;
            case 44:
                // This pass and definition 45 work as a pair on the top stencil bit of the shared
                // depth target. The stencil is cleared to 128, and each pixel drawn here replaces
                // the bit with the reference, which stays at its default 0. Drawn pixels end at 0,
                // and all others keep 128.
                expected.mbClearDepth = expected.mbClearStencil = 1;
                expected.mClearStencil = 128;
                expected.mbUseOwnClearValues = 1;
                expected.mPassMask = 1;
                K7RenderStateBlock::SetField(expected.mRenderState, eRenderState_StencilEnable, 1);
                K7RenderStateBlock::SetField(expected.mRenderState, eRenderState_StencilFunc, 7);
                K7RenderStateBlock::SetField(expected.mRenderState, eRenderState_StencilPassOp, 2);
                K7RenderStateBlock::SetField(expected.mRenderState, eRenderState_StencilReadMask, 0x80);
                K7RenderStateBlock::SetField(expected.mRenderState, eRenderState_StencilWriteMask, 0x80);
                break;
            case 45:
                expected.mPassMask = 2;
                K7RenderStateBlock::SetField(expected.mRenderState, eRenderState_StencilEnable, 1);
                // Function 5 is not equal, with reference 0 and read mask 0x80. A pixel still at
                // 128 passes, as 128 differs from 0, and one reset by definition 44 fails. No
                // write mask is set, so the marks stay as they were.
                K7RenderStateBlock::SetField(expected.mRenderState, eRenderState_StencilFunc, 5);
                K7RenderStateBlock::SetField(expected.mRenderState, eRenderState_StencilReadMask, 0x80);
                break;
            case 47:
                // This pass writes only stencil: it has no outputs and its colour mask is 0.
                // Covered pixels are replaced with the reference 128, and those that fail the
                // depth test are set to 0 by operation 1.
                expected.mbClearStencil = 1;
                expected.mPassMask = 1;
                K7RenderStateBlock::SetField(expected.mRenderState, eRenderState_ColorWriteMask, 0);
                K7RenderStateBlock::SetField(expected.mRenderState, eRenderState_StencilEnable, 1);
                K7RenderStateBlock::SetField(expected.mRenderState, eRenderState_StencilFunc, 7);
                K7RenderStateBlock::SetField(expected.mRenderState, eRenderState_StencilRef, 128);
                K7RenderStateBlock::SetField(expected.mRenderState, eRenderState_StencilFailOp, 1);
                K7RenderStateBlock::SetField(expected.mRenderState, eRenderState_StencilDepthFailOp, 1);
                K7RenderStateBlock::SetField(expected.mRenderState, eRenderState_StencilPassOp, 2);
                K7RenderStateBlock::SetField(expected.mRenderState, eRenderState_StencilWriteMask, 0xFF);
                break;
            case 50:
                // The factors are the reverse of plain alpha blending: 5 for the source and 4 for
                // the destination give source * (1 - a) + destination * a, so a = 1 leaves the
                // target untouched. Alpha has its own factors, 0 and 1, which keep the
                // destination's alpha whatever the pass puts out.
                K7RenderStateBlock::SetField(expected.mRenderState, eRenderState_BlendEnable, 1);
                K7RenderStateBlock::SetField(expected.mRenderState, eRenderState_SrcBlend, 5);
                K7RenderStateBlock::SetField(expected.mRenderState, eRenderState_DestBlend, 4);
                K7RenderStateBlock::SetField(expected.mRenderState, eRenderState_BlendOp, 0);
                K7RenderStateBlock::SetField(expected.mRenderState, eRenderState_SeparateAlphaBlend, 1);
                K7RenderStateBlock::SetField(expected.mRenderState, eRenderState_AlphaSrcBlend, 0);
                K7RenderStateBlock::SetField(expected.mRenderState, eRenderState_AlphaDestBlend, 1);
                K7RenderStateBlock::SetField(expected.mRenderState, eRenderState_AlphaBlendOp, 0);
                break;
            default:
                break;
        }
        // Compare what the table does not give: the graph was checked above.
        got.mEffectType = expected.mEffectType;
        std::copy(std::begin(got.mInputs), std::end(got.mInputs), expected.mInputs);
        std::copy(std::begin(got.mOutputs), std::end(got.mOutputs), expected.mOutputs);
        expected.mDepthTarget = got.mDepthTarget;
        expected.mInputCount = got.mInputCount;
        expected.mOutputCount = got.mOutputCount;
        EXPECT_TRUE(got == expected) << "definition " << i;
    }
}

// Without MSAA the resolve definitions are still filled in, using the 2x effects. The shadow pass,
// definition 50, now draws into the plain HDR buffer and depth buffer (2 and 6), not the copies 8
// and 9. Nothing writes target 8 any more, so the resolves that read it have producer -1.
TEST_F(PostPassDefs, WithoutMSAAThe2xResolvesHaveNoProducer) {
    struct Case {
        int32_t antialias;
        const char* what;
    } const cases[] = {{1, "FXAA"}, {2, "SMAA"}, {0, "none"}, {9, "TAA"}};
    for (const Case& c : cases) {
        Tunables::gAntialiasType.mValue = EnumRenderAntialiasType(c.antialias);
        RenderTargets::SetupForQuality(0);
        EXPECT_FALSE(RenderTargets::IsMSAAEnabled()) << c.what;
        // Mode 0 is also what 2x reports, so the mode says something only when IsMSAAEnabled is
        // true.
        EXPECT_EQ(RenderTargets::GetMSAAMode(), 0) << c.what;
        std::vector<Def> defs = HighDefs();
        defs[25] = {"FX_MSAASceneResolve_2x", {{8, -1}}, {2}};
        defs[26] = {"FX_MSAASceneResolve_TAA_2x", {{8, -1}, {18, -1}}, {2, 4}};
        // Only the effect name changes here: the inputs of this resolve have no producer at High
        // either.
        defs[27].effect = "FX_MSAAGBufferResolve_2x";
        defs[28] = {"FX_MSAAResolve_2x", {{8, -1}}, {5}};
        defs[50] = {"FX_ApplyModulatedShadow", {{29, -1}}, {2}, 6};
        // The line pass gets the HDR buffer as an input here, where with MSAA it has none.
        defs[53] = {"SSLines", {{2, 2}}, {67}};
        ExpectDefs(defs, c.what);
    }
}

// The plain and the TAA form of a sample count share a code: 3 and 6 give 0, 4 and 7 give 1, 5 and
// 8 give 2. All four resolve definitions must switch together, since a resolve for the wrong
// sample count would not match the multisampled targets.
TEST_F(PostPassDefs, MultisampleCodesChooseTheResolveTypes) {
    struct Case {
        int32_t antialias, code;
        const char* suffix;
    } const cases[] = {{3, 0, "2x"}, {6, 0, "2x"}, {4, 1, "4x"}, {7, 1, "4x"}, {5, 2, "8x"}, {8, 2, "8x"}};
    for (const Case& c : cases) {
        Tunables::gAntialiasType.mValue = EnumRenderAntialiasType(c.antialias);
        RenderTargets::SetupForQuality(0);
        EXPECT_TRUE(RenderTargets::IsMSAAEnabled()) << c.antialias;
        EXPECT_EQ(RenderTargets::GetMSAAMode(), c.code) << c.antialias;
        const std::string s = c.suffix;
        EXPECT_EQ(GetEffectTypeName(RenderTargets::GetPostPassDef(25).mEffectType),
                  "FX_MSAASceneResolve_" + s);
        EXPECT_EQ(GetEffectTypeName(RenderTargets::GetPostPassDef(26).mEffectType),
                  "FX_MSAASceneResolve_TAA_" + s);
        EXPECT_EQ(GetEffectTypeName(RenderTargets::GetPostPassDef(27).mEffectType),
                  "FX_MSAAGBufferResolve_" + s);
        EXPECT_EQ(GetEffectTypeName(RenderTargets::GetPostPassDef(28).mEffectType), "FX_MSAAResolve_" + s);
        EXPECT_EQ(RenderTargets::GetPostPassDef(25).mInputs[0].mProducer, 50) << "the shadow pass writes it";
    }
}

// Many definitions write the HDR buffer, but all its readers are linked to the glow, definition 2.
// The glow itself takes it from 8, and 8 in turn names 2. Following the producers from either one
// therefore comes back to the start, so code that walks the links must not count on reaching an
// end.
TEST_F(PostPassDefs, HDRInputsLinkToTheGlowExceptTheGlowsOwn) {
    for (int32_t i = 0; i < RenderTargets::kPostPassCount; ++i) {
        const PostEffectDesc& d = RenderTargets::GetPostPassDef(i);
        for (int32_t k = 0; k < d.mInputCount; ++k) {
            if (d.mInputs[k].mTarget == eRenderTargetID_BackBufferHDR) {
                EXPECT_EQ(d.mInputs[k].mProducer, i == 2 ? 8 : 2) << "definition " << i;
            }
        }
    }
    const PostEffectDesc& edge = RenderTargets::GetPostPassDef(18);
    EXPECT_EQ(edge.mInputs[0].mTarget, eRenderTargetID_BackBuffer);
    EXPECT_EQ(edge.mInputs[0].mMip, 1);
    EXPECT_TRUE(edge.mbClearColor && edge.mbClearDepth && edge.mbClearStencil);
}

// Levels 3 and 4 resolve depth from one input, the others, -1 included, from two. The shadow pass
// gains a second output, the multisampled GBuffer1, exactly when the shadow kind is active for the
// level.
TEST_F(PostPassDefs, LevelsDecideTheDepthResolveAndTheShadowOutput) {
    struct Case {
        int32_t level;
        int32_t depthInputs;
    } const cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 1}, {4, 1}, {-1, 2}};
    for (const Case& c : cases) {
        RenderTargets::SetupForQuality(c.level);
        EXPECT_EQ(RenderTargets::GetPostPassDef(30).mInputCount, c.depthInputs) << "level " << c.level;
        const PostEffectDesc& shadow = RenderTargets::GetPostPassDef(50);
        // Whether the kind is active depends on more than the level, so the test asks RenderConfig
        // and does not fix an answer per level.
        if (RenderConfig::IsShadowKindActive(c.level)) {
            ASSERT_EQ(shadow.mOutputCount, 2) << "level " << c.level;
            EXPECT_EQ(shadow.mOutputs[1], eRenderTargetID_GBuffer1_MSAA);
        } else {
            EXPECT_EQ(shadow.mOutputCount, 1) << "level " << c.level;
        }
    }
    // The loop above may have seen only the inactive branch. Shadow quality 1 makes the kind
    // active at level 3, and the ASSERT confirms it, so the two-output form is checked in any
    // case.
    RenderConfig::SetShadowQuality(1);
    ASSERT_TRUE(RenderConfig::IsShadowKindActive(3));
    // The changed shadow quality reaches the definitions only when they are set up again.
    RenderTargets::SetupForQuality(3);
    ASSERT_EQ(RenderTargets::GetPostPassDef(50).mOutputCount, 2);
    EXPECT_EQ(RenderTargets::GetPostPassDef(50).mOutputs[1], eRenderTargetID_GBuffer1_MSAA);
}

TEST_F(PostPassDefs, LevelMinusOneBuildsBothTables) {
    // -1 is not an index into anything here but still fills both the targets and the definitions.
    // The definitions match those of High, while the quarter outline source is R16F as on the
    // other levels.
    RenderTargets::SetupForQuality(-1);
    EXPECT_EQ(RenderTargets::GetTargetInfo(eRenderTargetID_OutlineSrcQuarter).mUsage,
              eRenderTargetUsage_R16F);
    EXPECT_STREQ(RenderTargets::GetTargetInfo(eRenderTargetID_SSLines).mpName, "eRenderTargetID_SSLines");
    ExpectDefs(HighDefs(), "level -1");
}

// Running the set-up twice must not pile up state: definitions are written over their old
// contents, so counts or inputs left from the first run would show as differences from the copies
// taken here.
TEST_F(PostPassDefs, ASecondSetUpGivesTheSameTables) {
    RenderTargets* record = RenderTargets::Get();
    ASSERT_NE(record, nullptr);
    std::vector<RenderTargetInfo> table;
    std::vector<PostEffectDesc> defs;
    for (int32_t id = 0; id < eRenderTargetID_FixedCount; ++id)
        table.push_back(RenderTargets::GetTargetInfo(id));
    for (int32_t i = 0; i < RenderTargets::kPostPassCount; ++i)
        defs.push_back(RenderTargets::GetPostPassDef(i));
    // Plants one texture and one name to see what a new set-up clears. The record takes over the
    // texture and disposes of it, so the test does not delete it.
    record->mpPersistentTextures[3] = new K7Texture;
    record->mNames.insert(String("kept"));

    RenderTargets::SetupForQuality(0);
    EXPECT_EQ(RenderTargets::Get(), record) << "the record is made once";
    // One reference after two set-ups: a repeated set-up must not add another, or Shutdown could
    // not release the record.
    EXPECT_EQ(record->GetRefCount(), 1);
    for (K7Texture* t : record->mpPersistentTextures)
        EXPECT_EQ(t, nullptr) << "the persistent textures are dropped";
    // The names, unlike the textures, survive the set-up.
    EXPECT_EQ(record->mNames.size(), 1u);
    for (int32_t id = 0; id < eRenderTargetID_FixedCount; ++id)
        EXPECT_TRUE(RenderTargets::GetTargetInfo(id) == table[id]) << "id " << id;
    for (int32_t i = 0; i < RenderTargets::kPostPassCount; ++i)
        EXPECT_TRUE(RenderTargets::GetPostPassDef(i) == defs[i]) << "definition " << i;

    // From here on Get gives null and the local record pointer must not be used again.
    RenderTargets::Shutdown();
    EXPECT_EQ(RenderTargets::Get(), nullptr);
    RenderTargets::Shutdown();  // nothing left to do
}

}  // namespace rendertargets_test
