// The device, swap chain and window modes: adapter classes and the memory
// budget, the swap chain and its textures, resizing, full-screen requests
// without a window, display modes, and the ends of a failed or lost device.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "gameengine/app/graphics/graphicstier.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/containers/dcarrayimpl.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "render/rendertest.h"

namespace dx11device_test {

using namespace rendertest;

constexpr uint64_t kGiB = 1024ull * 1024ull * 1024ull;

// The first three fields describe the adapter to be simulated; the rest are the results expected
// from it. Up reads only the first three, so callers that check something else may put any values
// in the others.
struct AdapterCase {
    uint32_t vendor;
    uint64_t vram;
    uint32_t flags;
    int32_t vendorClass, gpuClass;
    uint64_t budget;
    uint32_t memoryClass;
};

class DeviceClasses : public ::testing::Test {
protected:
    // The creator, the classifier and the double's settings are static and would carry over into
    // the next test, so all are put back after the context is gone. Tests also call this by hand
    // between two devices, and the framework then calls it once more, so it has to stand being
    // repeated.
    void TearDown() override {
        GFXPlatformContext_DX11::DestroyContext();
        GFXPlatformContext_DX11::SetDeviceCreator(nullptr);
        GFXPlatformContext_DX11::SetGpuClassifier(nullptr);
        DeviceDouble::sNext = DeviceDouble::Settings{};
    }
    // Fills in the settings the device double takes at creation, then initialises through it.
    // Every setting has to be in place before Initialize.
    void Up(const AdapterCase& c, const gpu::DeviceOptions& options) {
        DeviceDouble::sNext.mbOwnAdapter = true;
        DeviceDouble::sNext.mAdapter.vendorId = c.vendor;
        DeviceDouble::sNext.mAdapter.deviceId = 0x1234;
        DeviceDouble::sNext.mAdapter.revision = 0xA1;
        DeviceDouble::sNext.mAdapter.dedicatedVideoMemory = c.vram;
        DeviceDouble::sNext.mAdapter.flags = c.flags;
        // The description carries the vendor id in decimal, which gives a classifier something to
        // match: 0x10DE appears as 4318.
        std::snprintf(DeviceDouble::sNext.mAdapter.description,
                      sizeof DeviceDouble::sNext.mAdapter.description, "Test Adapter %u", c.vendor);
        DeviceDouble::sNext.mbOwnOptions = true;
        DeviceDouble::sNext.mOptions = options;
        GFXPlatformContext_DX11::SetDeviceCreator(&DeviceDouble::Create);
        // A failed ASSERT returns from this helper only and not from the calling test, so a caller
        // that goes on to use the context should check for it.
        ASSERT_TRUE(GFXPlatformContext_DX11::Initialize(nullptr));
    }
    DisplayPrefs mPrefs{true, 32, 32};
};

TEST_F(DeviceClasses, AdapterClassesAndTheMemoryBudget) {
    // The rows cover both ends of the budget: 512 MiB of video memory still gets 3 GiB, and 8 GiB
    // gets no more than 4 GiB. In between, 4 GiB gives 3.5 GiB. The fifth and sixth rows have
    // plenty of memory and still land in class 57, one through its vendor and the other through
    // the software flag.
    const AdapterCase kCases[] = {
        {0x10DE, 8 * kGiB, 0, 2, 64, 4 * kGiB, 4},
        {0x1002, 3 * kGiB + kGiB / 2, 0, 1, 64, 3 * kGiB, 3},
        {0x10DE, kGiB + kGiB / 2, 0, 2, 58, 3 * kGiB, 1},
        {0x10DE, kGiB / 2, 0, 2, 57, 3 * kGiB, 1},
        {0x8086, 8 * kGiB, 0, 5, 57, 4 * kGiB, 4},
        {0x1AF4, 4 * kGiB, gpu::AdapterFlag::Software, 0, 57, 3 * kGiB + kGiB / 2, 3},
        {0x1002, 2 * kGiB + kGiB / 4, 0, 1, 64, 3 * kGiB, 2},
    };
    for (const AdapterCase& c : kCases) {
        Up(c, gpu::DeviceOptions{});
        GFXPlatformContext_DX11* ctx = GFXPlatformContext_DX11::GetInstance();
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(GFXPlatformContext_DX11::GetAdapterVendorClass(), c.vendorClass) << c.vendor;
        EXPECT_EQ(GFXPlatformContext_DX11::GetAdapterGpuClass(), c.gpuClass) << c.vendor << " " << c.vram;
        // The tier the scripts read holds what the device settled on, the fallback's class included.
        EXPECT_EQ(GraphicsTier::GetDeviceClass(), c.gpuClass) << c.vendor << " " << c.vram;
        EXPECT_EQ(GraphicsTier::GetVendor(), c.vendorClass) << c.vendor;
        EXPECT_EQ(ctx->mMemoryStats.mBudget, c.budget) << c.vram;
        EXPECT_EQ(ctx->mGpuMemoryClass, c.memoryClass) << c.vram;
        EXPECT_EQ(ctx->mDedicatedVideoMemory, c.vram);
        // The device id fills the upper half and the revision the lower, so 0x1234 and 0xA1 make
        // 0x123400A1.
        EXPECT_EQ(ctx->mDeviceWord, 0x1234u << 16 | 0xA1u);
        EXPECT_STREQ(GFXPlatformContext_DX11::GetAdapterName(), ctx->mAdapterName);
        // Each row needs a device made from its own settings. Initialising over a live device
        // would only resize the swap chain and keep the previous row's classes.
        TearDown();
    }
    // The shell's known-adapter table has the first word.
    GFXPlatformContext_DX11::SetGpuClassifier([](const char* d) { return std::strstr(d, "4318") ? 70 : 0; });
    // This adapter has the same vendor and memory as the fourth row, which got 57 by its memory.
    // Now the classifier finds 4318 in the description and its 70 wins; a return of 0 would leave
    // the choice to the built-in rules.
    Up({0x10DE, kGiB / 2, 0, 2, 70, 3 * kGiB, 1}, gpu::DeviceOptions{});
    EXPECT_EQ(GFXPlatformContext_DX11::GetAdapterGpuClass(), 70);
}

TEST_F(DeviceClasses, CapabilitiesFromTheDeviceOptions) {
    gpu::DeviceOptions all;
    all.constantBufferOffsetting = all.constantBufferPartialUpdate =
        all.mapNoOverwriteOnDynamicConstantBuffer = true;
    all.multithreadedCreation = true;
    // Only the vendor, memory and flags matter here; the expected classes in the row are not read.
    Up({0x10DE, 4 * kGiB, 0, 2, 64, 3 * kGiB + kGiB / 2, 3}, all);
    for (uint32_t bit : {0u, 1u, 3u, 4u, 6u, 7u, 10u, 13u, 14u, 15u})
        EXPECT_TRUE(GFXPlatform::HasCapability(bit)) << bit;
    // These bits stay clear even with all the options above switched on, so the query does not
    // simply answer yes.
    EXPECT_FALSE(GFXPlatform::HasCapability(2));
    EXPECT_FALSE(GFXPlatform::HasCapability(8));
    EXPECT_FALSE(GFXPlatform::HasCapability(16));
    EXPECT_EQ(GFXPlatformContext_DX11::GetInstance()->mRenderJobWorkerCount, 8u);
    // The options are read when a device is made, so the first device has to go before the second
    // set can take effect.
    TearDown();

    // Starts from the full set and takes two options away. Between them they clear bits 1 and 15,
    // and bit 2, which was clear before, becomes set.
    gpu::DeviceOptions some = all;
    some.mapNoOverwriteOnDynamicConstantBuffer = false;
    some.multithreadedCreation = false;
    Up({0x10DE, 4 * kGiB, 0, 2, 64, 3 * kGiB + kGiB / 2, 3}, some);
    EXPECT_FALSE(GFXPlatform::HasCapability(1));
    EXPECT_TRUE(GFXPlatform::HasCapability(2));
    EXPECT_FALSE(GFXPlatform::HasCapability(15));
}

TEST_F(DeviceClasses, InitializingAfterTheDeviceAloneMakesTheSwapChainAndTheContext) {
    // A device made on its own (as a tool or an earlier run of the process
    // may leave it) has neither; success must leave a context to draw with.
    GFXPlatformContext_DX11::SetDeviceCreator(&gpu::CreateNullDevice);
    // The format tables come before the device, and the && stops at the first failure.
    ASSERT_TRUE(GFXPlatformContext_DX11::InitFormatTables() && GFXPlatformContext_DX11::CreateDevice());
    // Both must be absent at this point, or the checks after Initialize would pass without it
    // having made anything.
    ASSERT_EQ(GFXPlatformContext_DX11::GetInstance(), nullptr);
    ASSERT_EQ(GFXPlatformContext_DX11::GetSwapChain(), nullptr);

    ASSERT_TRUE(GFXPlatformContext_DX11::Initialize(nullptr));
    ASSERT_NE(GFXPlatformContext_DX11::GetInstance(), nullptr);
    EXPECT_NE(GFXPlatformContext_DX11::GetSwapChain(), nullptr);
    EXPECT_NE(GFXPlatformContext_DX11::GetBackBufferTexture(), nullptr);
    EXPECT_NE(GFXPlatformContext_DX11::GetDepthStencilTexture(), nullptr);
}

class SwapChain : public BackendTest {
protected:
    // Width and height differ, so a swapped pair would show up in the size checks.
    SwapChain() : BackendTest(Device::Gl, 40, 30) {}
};

TEST_F(SwapChain, OffscreenChainOfTheWantedSize) {
    gpu::SwapChainDesc d;
    ASSERT_EQ(GFXPlatformContext_DX11::GetSwapChain()->GetDesc(&d), gpu::Result::Ok);
    EXPECT_EQ(d.width, 40u);
    EXPECT_EQ(d.height, 30u);
    EXPECT_EQ(d.format, gpu::Format::R8G8B8A8_UNORM);
    EXPECT_EQ(d.bufferCount, 2u);
    EXPECT_EQ(d.bufferUsage, uint32_t(gpu::BufferUsage::RenderTargetOutput));
    EXPECT_EQ(d.scaling, gpu::Scaling::Stretch);
    EXPECT_EQ(d.swapEffect, gpu::SwapEffect::Discard);
    EXPECT_EQ(d.alphaMode, gpu::AlphaMode::Ignore);
    EXPECT_EQ(d.flags, 0u);
    EXPECT_EQ(d.sampleDesc.count, 1u);
    EXPECT_FALSE(GFXPlatformContext_DX11::IsWideBackBufferFormat());
    EXPECT_TRUE(GFXPlatformContext_DX11::IsWindows10OrLater());
    EXPECT_TRUE(GFXPlatformContext_DX11::IsWindowed());
    // The software rasterizer is the lowest class, and the tier says so.
    EXPECT_EQ(GFXPlatformContext_DX11::GetAdapterGpuClass(), 57);
    EXPECT_EQ(GraphicsTier::GetDeviceClass(), 57);
    EXPECT_STREQ(GetDeviceClassName(), "LowEndStandard");

    K7Texture* back = GFXPlatformContext_DX11::GetBackBufferTexture();
    K7Texture* depth = GFXPlatformContext_DX11::GetDepthStencilTexture();
    ASSERT_NE(back, nullptr);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(back->mSurfaceFormat, eSurface_RGBA8);
    EXPECT_EQ(back->mSurfaceGamma, eSurfaceGamma_sRGB);
    EXPECT_EQ(back->mResourceUsage, eResourceUsage_RenderTarget);
    EXPECT_EQ(back->mTargetKind, 2);
    EXPECT_EQ(back->mWidth, 40u);
    EXPECT_EQ(depth->mSurfaceFormat, eSurface_DepthStencil32);
    EXPECT_EQ(depth->mHeight, 30u);
    EXPECT_NE(depth->GetDepthStencilView(0, 0), nullptr);

    // The mask is applied before comparing, so flags outside it may be set without failing the
    // test.
    EXPECT_EQ(RenderDevice::GetDeviceFlags() & 0x1E03E7u, 0x1E03E7u);
    int32_t w = 0, h = 0;
    RenderDevice::GetBackBufferSize(w, h);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
}

TEST_F(SwapChain, ResizingToTheSameSizeKeepsTheBuffers) {
    K7Texture* back = GFXPlatformContext_DX11::GetBackBufferTexture();
    // The underlying resource is remembered as well as the texture, because the texture object
    // could stay the same while its resource was rebuilt.
    gpu::Texture* resource = back->GetResource();
    // Plants a wrong size on purpose. Reading 40 by 30 afterwards shows that the resize reported
    // its size even though it had no buffers to replace.
    RenderDevice::SetBackBufferSize(1, 1, 0);
    GFXPlatformContext_DX11::ResizeBackBuffer(40, 30);
    EXPECT_EQ(GFXPlatformContext_DX11::GetBackBufferTexture(), back);
    EXPECT_EQ(back->GetResource(), resource);
    int32_t w = 0, h = 0;
    RenderDevice::GetBackBufferSize(w, h);
    EXPECT_EQ(w, 40);  // reported again all the same
    EXPECT_EQ(h, 30);

    // A bound back buffer does not keep the old buffers alive.
    Context()->BindBackBuffer(GFXClearParams{});
    GFXPlatformContext_DX11::ResizeBackBuffer(24, 20);
    // The pointer is fetched again, because a real resize may replace the texture and the earlier
    // pointer must not be relied on.
    back = GFXPlatformContext_DX11::GetBackBufferTexture();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->mWidth, 24u);
    EXPECT_EQ(back->mHeight, 20u);
    EXPECT_EQ(GFXPlatformContext_DX11::GetDepthStencilTexture()->mWidth, 24u);
    // This fails only if the back buffer is marked as bound and the target stack is not empty;
    // either one alone is accepted.
    EXPECT_FALSE(Context()->IsBackBufferBound() && Context()->GetTargetStackDepth());
    RenderDevice::GetGameViewportSize(w, h);
    EXPECT_EQ(w, 24);
    EXPECT_EQ(h, 20);

    // Initialising again is the resize to the preferences' size.
    ASSERT_TRUE(GFXPlatformContext_DX11::Initialize(nullptr));
    // The size had been changed to 24 by 20, so a width of 40 can only come from the second
    // Initialize.
    EXPECT_EQ(GFXPlatformContext_DX11::GetBackBufferTexture()->mWidth, 40u);
}

// Each request is refused by its return value, and the two checks at the end make sure that a
// refusal leaves no reset pending and no change of mode behind.
TEST_F(SwapChain, FullScreenRequestsNeedAWindow) {
    EXPECT_FALSE(GFXPlatformContext_DX11::UpdateWindowPlacement(false));
    EXPECT_FALSE(GFXPlatformContext_DX11::EnterFullscreen());
    EXPECT_FALSE(GFXPlatformContext_DX11::RestoreWindowed());
    EXPECT_FALSE(GFXPlatformContext_DX11::IsResetRequested());
    EXPECT_TRUE(GFXPlatformContext_DX11::IsWindowed());
}

TEST_F(SwapChain, DisplayModesComeOnceEach) {
    DCArray<Vector2> modes;
    GFXPlatformContext_DX11::EnumerateDisplayModes(modes);
    ASSERT_GE(modes.GetSize(), 1);
    // Starting the inner loop at i + 1 compares each pair once and never a mode with itself. A
    // list of one mode passes with nothing to compare.
    for (int32_t i = 0; i < modes.GetSize(); ++i)
        for (int32_t j = i + 1; j < modes.GetSize(); ++j)
            EXPECT_FALSE(modes[i].x == modes[j].x && modes[i].y == modes[j].y)
                << modes[i].x << "x" << modes[i].y;
}

// The device follows whoever acquires it: released here, a second thread clears a
// target with it, and once it gives it back the first thread reads the clear.
class DeviceBinding : public BackendTest {};

TEST_F(DeviceBinding, ReleasedHereAcquiredOnAnotherThreadAndBack) {
    K7Texture target;
    ASSERT_TRUE(target.CreateRenderTarget(8, 8, eSurface_RGBA8, false));
    // The device can be held by one thread at a time, so it is given up before the second thread
    // starts.
    Context()->OnDeviceReleased();
    std::thread other([&] {
        Context()->OnDeviceAcquired();
        GFXClearParams clear;
        clear.mbClearColor = true;
        clear.mColor[1] = 1;
        clear.mColor[3] = 1;
        // Setting the target also performs the clear, so the thread needs no draw to leave
        // something to read back.
        Context()->SetRenderTargets(RenderTargetSetDesc(&target), clear, true, true, true);
        Context()->OnDeviceReleased();
    });
    // The join guarantees that the other thread has released the device before this one takes it
    // again.
    other.join();
    Context()->OnDeviceAcquired();
    const std::vector<Rgba8> px = ReadRgba8(&target);
    ASSERT_EQ(px.size(), 64u);
    // Index 27 is row 3, column 3 of the 8 by 8 image, well inside it. Opaque green is the colour
    // set on the other thread.
    EXPECT_TRUE(Near(px[27], 0, 255, 0, 255)) << Describe(px[27]);
    EXPECT_EQ(mLog.Count("could not be bound"), 0);

    // While this thread holds it, another cannot take it: one log line, nothing else.
    std::thread refused([&] { Context()->OnDeviceAcquired(); });
    // The log is read only after the thread has ended, so its line is certain to be there and
    // nothing is writing to the log meanwhile.
    refused.join();
    EXPECT_EQ(mLog.Count("could not be bound"), 1);
    target.ReleaseResources();
}

TEST(DisplayModes, ARefreshRateListYieldsEachResolutionOnce) {
    gpu::ModeDesc list[7];
    // Several entries repeat a resolution with another refresh rate, and the last shares its width
    // with an earlier one but not its height.
    const uint32_t kSizes[7][3] = {{1920, 1080, 60}, {1920, 1080, 144}, {1280, 720, 60}, {1920, 1080, 50},
                                   {1280, 720, 30},  {800, 600, 60},    {1920, 1200, 60}};
    for (int i = 0; i < 7; ++i) {
        list[i].width = kSizes[i][0];
        list[i].height = kSizes[i][1];
        list[i].refreshNumerator = kSizes[i][2];
        list[i].refreshDenominator = 1;
    }
    DCArray<Vector2> modes;
    modes.PushBack(Vector2(800, 600));  // already listed
    GFXPlatformContext_DX11::AppendDisplayModes(modes, list, 7);
    // Of the seven entries, 1920x1080, 1280x720 and 1920x1200 are appended at their first
    // appearance. The other rates of the first two are dropped, and so is 800x600, which was in
    // the list beforehand: 1 + 3 = 4, in order of appearance.
    ASSERT_EQ(modes.GetSize(), 4);
    EXPECT_EQ(modes[0].x, 800.0f);
    EXPECT_EQ(modes[1].x, 1920.0f);
    EXPECT_EQ(modes[1].y, 1080.0f);
    EXPECT_EQ(modes[2].x, 1280.0f);
    EXPECT_EQ(modes[3].y, 1200.0f);
}

using DeviceEndsDeathTest = DeviceClasses;

TEST_F(DeviceEndsDeathTest, CreationFailureShowsTheBoxAndExitsNonZero) {
    // The threadsafe style runs the test binary again for the child process instead of carrying on
    // from a fork of this one, which matters once a graphics driver may have started threads. The
    // environment changes below are made in the child and do not reach later tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No EGL vendor: the headless device cannot be made.
    EXPECT_EXIT(
        {
            setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/egl_vendor.json", 1);
            setenv("__EGL_VENDOR_LIBRARY_DIRS", "/nonexistent", 1);
            GFXPlatformContext_DX11::Initialize(nullptr);
        },
        ::testing::ExitedWithCode(1), "DirectX Error");
    EXPECT_EXIT(
        {
            GFXPlatformContext_DX11::SetDeviceCreator(
                [](const gpu::DeviceParams&, gpu::Device**, gpu::FeatureLevel*, gpu::Context**) {
                    // The creator fails without writing to its output pointers, so the failure
                    // path has only the result code to go by.
                    return gpu::Result::Unsupported;
                });
            GFXPlatformContext_DX11::Initialize(nullptr);
        },
        ::testing::ExitedWithCode(1), "DirectX Error");
}

TEST_F(DeviceEndsDeathTest, AContextWithoutQueriesOrFenceEndsLikeCreation) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The double is set up inside the statement, so only the child process sees the failing
    // settings. Queries and fence fail together; the test does not tell which of them ended the
    // process.
    EXPECT_EXIT(
        {
            DeviceDouble::sNext.mbFailQueries = true;
            DeviceDouble::sNext.mbFailFence = true;
            GFXPlatformContext_DX11::SetDeviceCreator(&DeviceDouble::Create);
            GFXPlatformContext_DX11::Initialize(nullptr);
        },
        ::testing::ExitedWithCode(1), "DirectX Error");
}

TEST_F(DeviceEndsDeathTest, ALostDeviceEndsThroughTheFatalError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit codes tell the stages apart: 3 means that Present did not ask for a reset, and 4
    // that CheckDeviceReset returned. Only the fatal error's 1 passes, and the pattern wants the
    // lost-device message first, with the fatal one anywhere after it.
    EXPECT_EXIT(
        {
            ASSERT_TRUE(GFXPlatformContext_DX11::Initialize(nullptr));
            GFXPlatformContext_DX11::GetDevice()->SimulateDeviceLoss(gpu::Result::DeviceRemoved);
            GFXPlatformContext_DX11::Present();
            if (!GFXPlatformContext_DX11::IsResetRequested()) std::exit(3);
            GFXPlatformContext_DX11::CheckDeviceReset();
            std::exit(4);
        },
        ::testing::ExitedWithCode(1), "graphics device was lost(.|\n)*A fatal error has occurred");
}

}  // namespace dx11device_test
