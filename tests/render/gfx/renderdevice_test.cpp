// The render device's values: the letterboxed game viewport, the aspect lock
// and its display-changed request, device flags, the background colour, the
// viewport helpers and clears, and the nearest display resolution.
#include "gameengine/render/gfx/renderdevice.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gameengine/meta/system/containers/dcarrayimpl.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "platform/gpu/nulldevice.h"
#include "render/rendertest.h"
#include "support/goldenstream.h"

namespace renderdevice_test {

using namespace rendertest;

// A plain global because the hook that bumps it is a lambda without captures. It outlives a test,
// so the test that uses it zeroes it first.
int gDisplayChanges = 0;

// RenderDevice keeps its settings in statics, so they carry over from test to test. The fixture
// puts the lock, the locked aspect and the back buffer size back to a neutral state on both sides
// of each test.
class RenderDeviceValues : public ::testing::Test {
protected:
    // Changing the lock or the locked aspect can raise a display change, so the pending request is
    // taken last. Taken any earlier, a leftover request would make a test's first
    // TakeDisplayChanged answer true.
    void SetUp() override {
        RenderDevice::SetAspectLock(false);
        RenderDevice::SetLockedAspect(0);
        RenderDevice::SetBackBufferSize(0, 0, 0);
        RenderDevice::TakeDisplayChanged();
    }
    // The hook goes first, so that the setters in SetUp cannot call into it while the state is
    // being reset. SetUp then reports a 0 x 0 back buffer, which is what makes the camera viewport
    // say that no device exists.
    void TearDown() override {
        RenderDevice::SetDisplayChangedHook(nullptr);
        SetUp();
        RenderDevice::TakeDisplayChanged();
        EXPECT_FALSE(CameraViewport::Get().mbDeviceExists) << "no back buffer, no device viewport";
    }
};

// Each case fits the locked aspect into the surface and splits what is left over into two equal
// bars. The sizes come out even and the offsets are rounded down.
TEST_F(RenderDeviceValues, LetterboxedGameViewports) {
    struct Case {
        bool lock;
        float locked;
        int32_t w, h;
        int32_t vw, vh, x, y;
    };
    const float k169 = 16.0f / 9.0f;
    // 1920 x 1200 at 16:9 gives 1920 / 1.7778 = 1080 rows, and the 120 spare rows put y at 60.
    // 1001 x 1001 gives 563 rows, made even as 562, and (1001 - 562) / 2 is 219 in whole pixels.
    // 1366 x 768 is a hair wider than 16:9 (768 rows would want 1365.3 columns), yet it keeps its
    // full width without bars. A locked aspect of -1 gives the same result as no lock at all.
    const Case kCases[] = {
        {true, k169, 1920, 1200, 1920, 1080, 0, 60}, {true, k169, 2560, 1080, 1920, 1080, 320, 0},
        {true, k169, 1366, 768, 1366, 768, 0, 0},    {false, k169, 1001, 601, 1000, 600, 0, 0},
        {true, -1.0f, 1001, 601, 1000, 600, 0, 0},   {true, 4.0f / 3.0f, 1920, 1080, 1440, 1080, 240, 0},
        {true, k169, 1001, 1001, 1000, 562, 0, 219},
    };
    for (const Case& c : kCases) {
        // The lock and the aspect are set before the size, because the viewport is worked out when
        // the back buffer size is reported.
        RenderDevice::SetAspectLock(c.lock);
        RenderDevice::SetLockedAspect(c.locked);
        RenderDevice::SetBackBufferSize(c.w, c.h, 0);
        int32_t vw, vh, x, y;
        RenderDevice::GetGameViewportSize(vw, vh);
        RenderDevice::GetGameViewportOffset(x, y);
        EXPECT_EQ(vw, c.vw) << c.w << "x" << c.h;
        EXPECT_EQ(vh, c.vh) << c.w << "x" << c.h;
        EXPECT_EQ(x, c.x) << c.w << "x" << c.h;
        EXPECT_EQ(y, c.y) << c.w << "x" << c.h;
        // The cameras map the screen through the same game viewport.
        const CameraViewport& cameras = CameraViewport::Get();
        EXPECT_TRUE(cameras.mbDeviceExists);
        EXPECT_EQ(cameras.mWidth, c.vw);
        EXPECT_EQ(cameras.mHeight, c.vh);
        EXPECT_EQ(cameras.mOffsetX, c.x);
        EXPECT_EQ(cameras.mOffsetY, c.y);
    }
    // The inset rectangle is the game viewport as fractions of the back buffer: scale 1080 / 1200
    // = 0.9 and bias 60 / 1200 = 0.05 vertically, while the full width gives 1 and 0.
    RenderDevice::SetAspectLock(true);
    RenderDevice::SetLockedAspect(k169);
    RenderDevice::SetBackBufferSize(1920, 1200, 0);
    float sx, sy, bx, by;
    RenderDevice::GetViewportInsetRect(sx, sy, bx, by);
    EXPECT_FLOAT_EQ(sx, 1.0f);
    EXPECT_FLOAT_EQ(sy, 0.9f);
    EXPECT_FLOAT_EQ(bx, 0.0f);
    EXPECT_FLOAT_EQ(by, 0.05f);
    EXPECT_FLOAT_EQ(RenderDevice::GetGameViewportAspect(), k169);
    // An aspect handed in wins over the surface's.
    RenderDevice::SetBackBufferSize(1920, 1080, 2.0f);
    int32_t vw, vh;
    RenderDevice::GetGameViewportSize(vw, vh);
    EXPECT_EQ(vw, 1920);
    EXPECT_EQ(vh, 1080);
    RenderDevice::GetScaledGameViewportSize(vw, vh);
    EXPECT_EQ(vw, 1920);
    EXPECT_FLOAT_EQ(RenderDevice::GetDefaultAspect(), 1.7777778f);
}

// TakeDisplayChanged both reads and clears the request, so a second call straight after a true one
// answers false. A request is raised when a value really changes, not whenever a setter is called.
TEST_F(RenderDeviceValues, TheAspectLockRaisesTheDisplayChange) {
    gDisplayChanges = 0;
    RenderDevice::SetAspectLock(true);
    EXPECT_TRUE(RenderDevice::TakeDisplayChanged());
    EXPECT_FALSE(RenderDevice::TakeDisplayChanged());
    RenderDevice::SetAspectLock(true);  // unchanged
    EXPECT_FALSE(RenderDevice::TakeDisplayChanged());
    // The applied aspect follows the next back-buffer report.
    RenderDevice::SetLockedAspect(1.5f);
    EXPECT_TRUE(RenderDevice::TakeDisplayChanged());
    int32_t vw, vh;
    RenderDevice::GetGameViewportSize(vw, vh);
    EXPECT_EQ(vw, 0);  // the viewport waits for the next size report
    // The square surface makes the new aspect visible: 1500 / 1.5 = 1000 rows. This report is also
    // what turns 1.5 into the applied aspect, so setting it again below raises nothing.
    RenderDevice::SetBackBufferSize(1500, 1500, 0);
    RenderDevice::GetGameViewportSize(vw, vh);
    EXPECT_EQ(vh, 1000);
    RenderDevice::SetLockedAspect(1.5f);  // the applied one
    EXPECT_FALSE(RenderDevice::TakeDisplayChanged());
    // A display layer takes the request itself.
    RenderDevice::SetDisplayChangedHook([] { ++gDisplayChanges; });
    // With a hook installed the change is delivered by the call, once, and no request is left
    // pending for TakeDisplayChanged.
    RenderDevice::SetAspectLock(false);
    EXPECT_EQ(gDisplayChanges, 1);
    EXPECT_FALSE(RenderDevice::TakeDisplayChanged());
}

TEST_F(RenderDeviceValues, FlagsColourAndTextureQuality) {
    // Setting the same flag twice must leave it set, which rules out toggling. Flag 40 is ignored
    // and must not wrap around onto a lower bit.
    RenderDevice::SetDeviceFlag(12);
    RenderDevice::SetDeviceFlag(12);
    RenderDevice::SetDeviceFlag(40);  // no such bit
    EXPECT_TRUE(RenderDevice::HasDeviceFlag(12));
    EXPECT_FALSE(RenderDevice::HasDeviceFlag(40));
    // The colour is stored in linear space, each of r, g and b raised to the power 2.2: 0.5
    // becomes about 0.2176 and 0.25 about 0.0474, while 1 stays 1. The 0.75 alpha handed in is
    // dropped.
    RenderDevice::SetBackgroundColor(Color{0.5f, 0.25f, 1.0f, 0.75f});
    const Color c = RenderDevice::GetBackgroundColor();
    EXPECT_NEAR(c.r, std::pow(0.5f, 2.2f), 1e-6);
    EXPECT_NEAR(c.g, std::pow(0.25f, 2.2f), 1e-6);
    EXPECT_FLOAT_EQ(c.b, 1.0f);
    EXPECT_FLOAT_EQ(c.a, 0.0f);  // alpha is kept as it was
    // Without the texture type registered a quality change unloads nothing.
    RenderDevice::SetTextureQuality(2);
    EXPECT_EQ(RenderDevice::GetTextureQuality(), 2);
    // The fixture resets neither the texture quality nor the background colour, so the test puts
    // both back itself.
    RenderDevice::SetTextureQuality(0);
    RenderDevice::SetBackgroundColor(Color{});
}

// The colour-space and HDR-output names, "unknown" beyond the tables.
TEST(RenderDeviceNames, ColorSpacesAndHDROutputModes) {
    // The value just past the table's end and -1 test both bounds of the lookup. The names are
    // compared as text, not as pointers.
    const std::pair<int32_t, const char*> spaces[] = {{0, "eRenderColorSpace_Gamma22_Prim709"},
                                                      {1, "eRenderColorSpace_Gamma2084_Prim2020"},
                                                      {2, "eRenderColorSpace_Gamma10_Prim709"},
                                                      {3, "unknown"},
                                                      {-1, "unknown"}};
    for (const auto& [value, name] : spaces) EXPECT_STREQ(RenderDevice::GetColorSpaceName(value), name) << value;
    const std::pair<int32_t, const char*> modes[] = {
        {0, "eRenderHDR_10"}, {1, "eRenderHDR_10_Linear"}, {2, "unknown"}, {-1, "unknown"}};
    for (const auto& [value, name] : modes) EXPECT_STREQ(RenderDevice::GetHDROutputModeName(value), name) << value;
}

// Runs on the null device with a 320 x 200 back buffer, so calls can be checked through its log
// without real graphics hardware.
class RenderDeviceNull : public BackendTest {
protected:
    RenderDeviceNull() : BackendTest(Device::Null, 320, 200) {}
};

TEST_F(RenderDeviceNull, ViewportsClearsAndResolutions) {
    // 320 / (16 / 9) = 180 rows, and the 20 left over put the game viewport at y = 10.
    RenderDevice::SetAspectLock(true);
    RenderDevice::SetLockedAspect(16.0f / 9.0f);
    RenderDevice::SetBackBufferSize(320, 200, 0);
    RenderDevice::SetGameViewport();
    EXPECT_TRUE(GFXPlatformContext_DX11::GetViewport() == (GFXViewport{320, 180, 0, 10, 0, 1}));
    EXPECT_TRUE(RenderDevice::GetViewport() == GFXPlatformContext_DX11::GetViewport());
    RenderDevice::SetFullViewport();
    EXPECT_TRUE(GFXPlatformContext_DX11::GetViewport() == (GFXViewport{320, 200, 0, 0, 0, 1}));
    // Without centring the viewport starts at the top edge, and the spare rows all fall below it.
    RenderDevice::SetViewportCentring(false);
    RenderDevice::SetGameViewport();
    EXPECT_EQ(GFXPlatformContext_DX11::GetViewport().mY, 0);
    RenderDevice::SetViewportCentring(true);
    // No back buffer size is reported after the lock goes off, so the game viewport stays at 320 x
    // 180 and the bind below still applies the letterboxed one.
    RenderDevice::SetAspectLock(false);
    RenderDevice::TakeDisplayChanged();

    Context()->BindBackBuffer(GFXClearParams{});
    // The back buffer's game viewport, applied by the back end itself, is the current one.
    EXPECT_TRUE(RenderDevice::GetViewport() == (GFXViewport{320, 180, 0, 10, 0, 1}));
    // Taking the log also empties it, so the comparison below sees nothing but the clears that
    // follow.
    gpu::NullDevice::From(GpuDevice())->TakeCallLog();
    RenderDevice::SetBackgroundColor(Color{0.5f, 0, 0, 0});
    // ClearAll is expected to log the depth-stencil clear before the colour clear. The two single
    // clears then log one line each, which makes four lines in all.
    RenderDevice::ClearAll();
    RenderDevice::ClearColor();
    RenderDevice::ClearDepthStencil();
    const std::string log = gpu::NullDevice::From(GpuDevice())->TakeCallLog();
    // The log names views by their id, so the expected text is built from the views in use instead
    // of fixed numbers.
    const std::string dsv =
        "DepthStencilView#" +
        std::to_string(GFXPlatformContext_DX11::GetDepthStencilTexture()->GetDepthStencilView(0, 0)->GetId());
    const std::string rtv =
        "RenderTargetView#" +
        std::to_string(
            GFXPlatformContext_DX11::GetBackBufferTexture()->GetRenderTargetView(0, 0, true)->GetId());
    // Colour 0.5 under linear lighting: 0.5 to the power 2.2.
    EXPECT_EQ(log, "ClearDepthStencilView " + dsv + " 0x3 1 0\nClearRenderTargetView " + rtv +
                       " (0.217638, 0, 0, 0)\nClearRenderTargetView " + rtv +
                       " (0.217638, 0, 0, 0)\nClearDepthStencilView " + dsv + " 0x3 1 0\n");
    RenderDevice::SetBackgroundColor(Color{});

    // The null device's display lists 640 x 480, 1280 x 720 and 1920 x 1080.
    const float kAsks[][4] = {
        {1300, 700, 1280, 720}, {1920, 1000, 1920, 1080}, {100, 100, 640, 480}, {5000, 5000, 1920, 1080}};
    // Width and height go in as the wish and come back as the chosen mode. A wish below the
    // smallest mode gets the smallest, and one above the largest gets the largest, so an answer is
    // found for these as well.
    for (const auto& a : kAsks) {
        float w = a[0], h = a[1];
        RenderDevice::FindClosestResolution(w, h);
        EXPECT_EQ(w, a[2]) << a[0] << "x" << a[1];
        EXPECT_EQ(h, a[3]) << a[0] << "x" << a[1];
    }

    // The device resolution is the device-information record's: the size
    // the back end reported with its first swap chain, kept over resizes.
    const RenderDevice::DeviceInfo info = RenderDevice::GetDeviceInfo();
    int32_t rw = 0, rh = 0;
    RenderDevice::GetDeviceResolution(rw, rh);
    EXPECT_GT(info.mResolutionWidth, 0);
    EXPECT_GT(info.mResolutionHeight, 0);
    EXPECT_EQ(rw, info.mResolutionWidth);
    EXPECT_EQ(rh, info.mResolutionHeight);
    // Two pixels more in each direction guarantee a size other than the recorded one, so a resize
    // that overwrote the record would show up here.
    RenderDevice::SetBackBufferSize(info.mResolutionWidth + 2, info.mResolutionHeight + 2, 0);
    EXPECT_EQ(RenderDevice::GetDeviceInfo().mResolutionWidth, info.mResolutionWidth);
    EXPECT_EQ(RenderDevice::GetDeviceInfo().mResolutionHeight, info.mResolutionHeight);
    RenderDevice::SetBackBufferSize(320, 200, 0);
}

// A saved binding copies every slot by pointer, its depth slot included;
// destroying the copy leaves the source as it was. A stored stack of n
// entries reads back as n unbound entries with the default viewport.
TEST_F(RenderDeviceValues, StackEntriesCopyTheirBindingAndStoreNothing) {
    MetaClassDescription* d = GetMetaClassDescription<RenderDevice::RenderTargetStackEntry>();
    EXPECT_EQ(d->GetCleanTypeName(), "RenderDevice::RenderTargetStackEntry");
    // The description lists no members, so there is nothing to serialize for an entry. That is why
    // the array at the end of the test is stored as its count alone.
    EXPECT_EQ(d->mFirstMember, nullptr);
    // The addresses of two local ints serve as distinct non-null pointers that can be told apart
    // after the copy.
    int depthStandIn = 0, colorStandIn = 0;  // never dereferenced: textures are not counted
    RenderDevice::RenderTargetStackEntry entry;
    entry.mTargetSet.mDepth = {reinterpret_cast<K7Texture*>(&depthStandIn), 2, 1};
    entry.mTargetSet.mColor[3] = {reinterpret_cast<K7Texture*>(&colorStandIn), 1, 0};
    entry.mTargetSet.mWidth = 640;
    entry.mViewport.Set(320, 200, 8, 4, 0.25f, 0.75f);
    // Raw, suitably aligned storage: CopyConstruct builds the entry in place, and since the
    // compiler will not destroy it, the test has to call Destroy on it.
    alignas(RenderDevice::RenderTargetStackEntry) unsigned char
        copy[sizeof(RenderDevice::RenderTargetStackEntry)];
    d->CopyConstruct(copy, &entry);
    const auto* copied = reinterpret_cast<const RenderDevice::RenderTargetStackEntry*>(copy);
    EXPECT_EQ(copied->mTargetSet.mDepth.mpTexture, entry.mTargetSet.mDepth.mpTexture);
    EXPECT_EQ(copied->mTargetSet.mDepth.mMip, 2);
    EXPECT_EQ(copied->mTargetSet.mDepth.mSlice, 1);
    EXPECT_EQ(copied->mTargetSet.mColor[3].mpTexture, entry.mTargetSet.mColor[3].mpTexture);
    EXPECT_EQ(copied->mTargetSet.mWidth, 640);
    EXPECT_EQ(copied->mViewport, entry.mViewport);
    d->Destroy(copy);
    EXPECT_EQ(entry.mTargetSet.mDepth.mpTexture, reinterpret_cast<K7Texture*>(&depthStandIn));

    MetaClassDescription* stack = GetMetaClassDescription<DCArray<RenderDevice::RenderTargetStackEntry>>();
    EXPECT_EQ(stack->GetCleanTypeName(), "DCArray<RenderDevice::RenderTargetStackEntry>");
    // The stream holds the element count 2 and nothing after it, so reading any data for an entry
    // would run past the end.
    golden::Reader reader(golden::U32(2));
    DCArray<RenderDevice::RenderTargetStackEntry> read;
    ASSERT_EQ(Meta::SerializeObject(&reader.Stream(), &read, stack), eMetaOp_Succeed);
    ASSERT_EQ(read.GetSize(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(read[i].mTargetSet.mDepth.mpTexture, nullptr) << i;
        EXPECT_EQ(read[i].mTargetSet.mColor[0].mpTexture, nullptr) << i;
        EXPECT_EQ(read[i].mTargetSet.mWidth, 0) << i;
        EXPECT_EQ(read[i].mViewport, GFXViewport()) << i;
        EXPECT_EQ(read[i].mViewport.mMaxDepth, 1.0f) << i;
    }
}

}  // namespace renderdevice_test
