// On screen: an SDL2 window on an Xvfb display (started here) presents frames, and a
// screenshot of the window shows what was drawn, the right way up.
#include <SDL.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "gputest.h"
#include "x11grab.h"

namespace gputest {
namespace {

using namespace gpu;

const char* FindXvfb() {
    static const char* const kPaths[] = {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb", "/bin/Xvfb"};
    for (const char* p : kPaths)
        if (access(p, X_OK) == 0) return p;
    return nullptr;
}

// An Xvfb server on a free display, which it reports through -displayfd.
class Xvfb {
public:
    bool Start(const char* path, std::string* why) {
        int fds[2];
        if (pipe(fds) != 0) return *why = "no pipe", false;
        pid_ = fork();
        if (pid_ < 0) return *why = "no fork", false;
        if (pid_ == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            execl(path, path, "-displayfd", fd.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp",
                  "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
            char buf[16];
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, size_t(n));
        }
        close(fds[0]);
        if (number.empty() || number.find('\n') == std::string::npos)
            return *why = "Xvfb did not report a display", false;
        display_ = ":" + number.substr(0, number.find('\n'));
        return true;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

TEST(GpuWindow, PresentsToAnXvfbWindow) {
    const char* xvfb = FindXvfb();
    if (!xvfb) GTEST_SKIP() << "the xvfb package is not installed (no Xvfb binary)";
    Xvfb server;
    std::string why;
    ASSERT_TRUE(server.Start(xvfb, &why)) << why;
    setenv("DISPLAY", server.Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    LogCapture log;
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_TRUE(PrepareWindowSystem());
    const int W = 64, H = 48;
    SDL_Window* window = SDL_CreateWindow("gpu test", 0, 0, W, H, SDL_WINDOW_SHOWN | RequiredWindowFlags());
    ASSERT_NE(window, nullptr) << SDL_GetError();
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

}  // namespace
}  // namespace gputest
