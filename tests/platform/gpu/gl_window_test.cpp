// On screen: an SDL2 window on an Xvfb display (started here) presents frames, and a
// screenshot of the window shows what was drawn, the right way up; the device
// outlives its window and retires before the window system goes.
#include <SDL.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "gputest.h"
#include "support/xvfb.h"
#include "x11grab.h"

namespace gputest {
namespace {

using namespace gpu;

using testsupport::FindXvfb;
using testsupport::Xvfb;

// An SDL window of the size, shown on a display of its own Xvfb server.
void OpenWindowOnXvfb(Xvfb& server, int width, int height, SDL_Window** window) {
    std::string why;
    ASSERT_TRUE(server.Start(FindXvfb(), &why)) << why;
    setenv("DISPLAY", server.Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_TRUE(PrepareWindowSystem());
    *window = SDL_CreateWindow("gpu test", 0, 0, width, height, SDL_WINDOW_SHOWN | RequiredWindowFlags());
    ASSERT_NE(*window, nullptr) << SDL_GetError();
}

// Both presents a software rasterizer can take: the X image, and the GL
// blit and swap of every other rasterizer.
class GpuWindowPresent : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { SetSoftwareImagePresent(GetParam()); }
    void TearDown() override { SetSoftwareImagePresent(true); }
};

TEST_P(GpuWindowPresent, PresentsToAnXvfbWindow) {
    if (!FindXvfb()) GTEST_SKIP() << "the xvfb package is not installed (no Xvfb binary)";
    Xvfb server;
    LogCapture log;
    const int W = 64, H = 48;
    SDL_Window* window = nullptr;
    OpenWindowOnXvfb(server, W, H, &window);
    if (HasFatalFailure()) return;
    {
        DeviceParams params;
        params.flags = DeviceFlag::Debug;
        params.window = reinterpret_cast<WindowHandle*>(window);
        Ref<Device> device;
        Ref<Context> ctx;
        ASSERT_EQ(CreateDevice(params, device.Out(), nullptr, ctx.Out()), Result::Ok)
            << (log.Lines().empty() ? "" : log.Lines()[0]);
        PinLoadedModules();
        SwapChainDesc scd;  // size 0: the window's
        Ref<SwapChain> sc;
        ASSERT_EQ(device->CreateSwapChain(params.window, scd, sc.Out()), Result::Ok);
        Ref<Texture> buffer;
        ASSERT_EQ(sc->GetBuffer(0, buffer.Out()), Result::Ok);
        EXPECT_EQ(buffer->GetDesc().width, uint32_t(W));
        EXPECT_EQ(buffer->GetDesc().height, uint32_t(H));
        Ref<RenderTargetView> rtv;
        ASSERT_EQ(device->CreateRenderTargetView(buffer.get(), nullptr, rtv.Out()), Result::Ok);
        RenderTargetView* rtvs[] = {rtv.get()};
        // The whole window sky blue, its top-left quarter orange (a scissored clear would not
        // show orientation, so the quarter is a second clear of a quarter-sized view's texture).
        Texture2DDesc qd;
        qd.width = W / 2;
        qd.height = H / 2;
        qd.format = Format::R8G8B8A8_UNORM;
        qd.bindFlags = BindFlag::RenderTarget;
        Ref<Texture> quarter;
        ASSERT_EQ(device->CreateTexture2D(qd, nullptr, quarter.Out()), Result::Ok);
        Ref<RenderTargetView> quarterRtv;
        ASSERT_EQ(device->CreateRenderTargetView(quarter.get(), nullptr, quarterRtv.Out()), Result::Ok);
        const float sky[4] = {0.2f, 0.6f, 1.0f, 1.0f}, orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
        for (int frame = 0; frame < 3; ++frame) {
            SDL_PumpEvents();
            ctx->SetRenderTargets(1, rtvs, nullptr);
            ctx->ClearRenderTargetView(rtv.get(), sky);
            ctx->ClearRenderTargetView(quarterRtv.get(), orange);
            Box box{0, 0, 0, uint32_t(W / 2), uint32_t(H / 2), 1};
            ctx->CopySubresourceRegion(buffer.get(), 0, 0, 0, 0, quarter.get(), 0, &box);
            ASSERT_EQ(sc->Present(1, 0), Result::Ok);
        }
        EXPECT_EQ(sc->GetPresentCount(), 3u);
        Ref<Output> output;
        ASSERT_EQ(sc->GetContainingOutput(output.Out()), Result::Ok);
        uint32_t modes = 0;
        EXPECT_EQ(output->GetDisplayModeList(Format::B8G8R8A8_UNORM, 0, &modes, nullptr), Result::Ok);
        EXPECT_GE(modes, 1u);
        EXPECT_EQ(device->GetBackEndErrorCount(), 0u);

        // The screenshot.
        std::vector<uint32_t> shot;
        ASSERT_TRUE(GrabX11Window(server.Display().c_str(), window, W, H, &shot));
        auto rgb = [&](int x, int y) {
            uint32_t p = shot[size_t(y) * W + x];
            return std::array<int, 3>{int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
        };
        std::array<int, 3> topLeft = rgb(4, 4), bottomRight = rgb(W - 4, H - 4);
        EXPECT_NEAR(topLeft[0], 255, 2);
        EXPECT_NEAR(topLeft[1], 128, 2);
        EXPECT_NEAR(topLeft[2], 0, 2);
        EXPECT_NEAR(bottomRight[0], 51, 2);
        EXPECT_NEAR(bottomRight[1], 153, 2);
        EXPECT_NEAR(bottomRight[2], 255, 2);
        ctx->ClearState();
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

INSTANTIATE_TEST_SUITE_P(Paths, GpuWindowPresent, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "XImage" : "BlitAndSwap");
                         });

// The game window goes before the device, and the window system before the
// last of its objects: once the window is let go the device binds on other
// threads all the same and presents nothing; once retired, what is still
// held frees nothing of a graphics system that is gone.
TEST(GpuWindow, TheDeviceOutlivesItsWindowAndRetiresBeforeTheWindowSystem) {
    if (!FindXvfb()) GTEST_SKIP() << "the xvfb package is not installed (no Xvfb binary)";
    Xvfb server;
    LogCapture log;
    SDL_Window* window = nullptr;
    OpenWindowOnXvfb(server, 32, 24, &window);
    if (HasFatalFailure()) return;
    DeviceParams params;
    params.window = reinterpret_cast<WindowHandle*>(window);
    Ref<Device> device;
    Ref<Context> ctx;
    ASSERT_EQ(CreateDevice(params, device.Out(), nullptr, ctx.Out()), Result::Ok);
    PinLoadedModules();
    Ref<SwapChain> sc;
    ASSERT_EQ(device->CreateSwapChain(params.window, SwapChainDesc(), sc.Out()), Result::Ok);
    ASSERT_EQ(sc->Present(0, 0), Result::Ok);
    log.Clear();  // Xvfb takes no sync interval: said once, at the first present

    ASSERT_EQ(device->DetachWindow(), Result::Ok);
    SDL_DestroyWindow(window);
    EXPECT_EQ(sc->Present(0, 0), Result::Ok) << "nothing to present to, and no failure";
    Texture2DDesc desc;
    desc.width = desc.height = 4;
    desc.format = Format::R8G8B8A8_UNORM;
    desc.bindFlags = BindFlag::RenderTarget;
    const auto drawOnce = [&] {
        Ref<Texture> t;
        Ref<RenderTargetView> v;
        if (device->CreateTexture2D(desc, nullptr, t.Out()) != Result::Ok ||
            device->CreateRenderTargetView(t.get(), nullptr, v.Out()) != Result::Ok)
            return false;
        const float red[4] = {1, 0, 0, 1};
        ctx->ClearRenderTargetView(v.get(), red);
        ctx->Flush();
        return true;
    };
    ASSERT_EQ(device->UnbindFromCurrentThread(), Result::Ok);
    bool drewElsewhere = false;
    std::thread other([&] {
        if (device->BindToCurrentThread() != Result::Ok) return;
        drewElsewhere = drawOnce();
        device->UnbindFromCurrentThread();
    });
    other.join();
    EXPECT_TRUE(drewElsewhere) << "the device binds on another thread without its window";
    ASSERT_EQ(device->BindToCurrentThread(), Result::Ok);
    EXPECT_TRUE(drawOnce());

    Ref<Texture> kept;
    ASSERT_EQ(device->CreateTexture2D(desc, nullptr, kept.Out()), Result::Ok);
    ASSERT_EQ(device->Retire(), Result::Ok);
    sc.Reset();
    ctx.Reset();
    device.Reset();
    SDL_Quit();
    kept.Reset();  // the device's last reference: nothing left to free GL names in
    EXPECT_EQ(log.Lines(), std::vector<std::string>()) << "no failure on the way down";
}

}  // namespace
}  // namespace gputest
