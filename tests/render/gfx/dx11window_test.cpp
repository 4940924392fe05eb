// Window modes on an SDL window of an Xvfb display (started here; skipped
// without the xvfb package): the swap chain on the window, the borderless
// full-screen window over the display and back, and the resets they request.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "platform/gpu/window.h"
#include "render/rendertest.h"
#include "support/glsession.h"
#include "support/xvfb.h"

namespace dx11window_test {

using namespace rendertest;

// The client rectangle's right and bottom edges are exclusive, so right minus left is the width:
// 640 - 0 gives 640. A failed ASSERT here leaves only this helper, and the calling test carries
// on.
void ExpectClientSize(gpu::WindowHandle* window, int32_t w, int32_t h) {
    gpu::WindowPlacement p;
    ASSERT_TRUE(gpu::GetWindowPlacement(window, &p));
    EXPECT_EQ(p.client.right - p.client.left, w);
    EXPECT_EQ(p.client.bottom - p.client.top, h);
}

// Compares the size the context reports and the size stored in the back buffer texture with the
// same numbers, so a resize that updates just one of them fails.
void ExpectBackBuffer(int32_t w, int32_t h) {
    int32_t bw = 0, bh = 0;
    GFXPlatformContext_DX11::GetBackBufferSize(&bw, &bh);
    EXPECT_EQ(bw, w);
    EXPECT_EQ(bh, h);
    K7Texture* back = GFXPlatformContext_DX11::GetBackBufferTexture();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->mWidth, uint32_t(w));
    EXPECT_EQ(back->mHeight, uint32_t(h));
}

TEST(WindowModes, BorderlessFullScreenAndBackOnAnXvfbWindow) {
    const char* xvfb = testsupport::FindXvfb();
    if (!xvfb) GTEST_SKIP() << "the xvfb package is not installed (no Xvfb binary)";
    // Declared ahead of all SDL work so that it lives until the test returns, after SDL_Quit has
    // closed the connection to this display.
    testsupport::Xvfb server;
    std::string why;
    ASSERT_TRUE(server.Start(xvfb, &why, "640x480x24")) << why;
    // Both variables must be set before SDL_Init, which chooses the video driver and opens the
    // display. The final 1 overwrites inherited values, so a desktop session's own display is not
    // used.
    setenv("DISPLAY", server.Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_TRUE(gpu::PrepareWindowSystem());
    // The window starts away from the origin and smaller than the 640x480 display, so going full
    // screen has to change both position and size.
    SDL_Window* sdl = SDL_CreateWindow("render test", 40, 30, 200, 150,
                                       SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | gpu::RequiredWindowFlags());
    ASSERT_NE(sdl, nullptr) << SDL_GetError();
    auto* window = reinterpret_cast<gpu::WindowHandle*>(sdl);
    {
        DisplayPrefs prefs(true, 200, 150);
        // Matches the screen given to the server at start, so a window of this size at 0,0 covers
        // it exactly.
        prefs.Get()->SetKeyValue(Symbol("Fullscreen Size"), Vector2(640, 480));
        ASSERT_TRUE(GFXPlatformContext_DX11::Initialize(window));
        glsession::PinLoadedModules();
        ExpectBackBuffer(200, 150);
        GFXPlatformContext_DX11* ctx = GFXPlatformContext_DX11::GetInstance();
        GFXClearParams clear;
        clear.mbClearColor = true;
        ctx->BindBackBuffer(clear);
        GFXPlatformContext_DX11::Present();
        // Baseline for the later checks: presenting at an unchanged size leaves no reset pending.
        EXPECT_FALSE(GFXPlatformContext_DX11::IsResetRequested());
        gpu::WindowPlacement windowed;
        ASSERT_TRUE(gpu::GetWindowPlacement(window, &windowed));

        // The preferences say full screen; the window covers the display without a frame.
        prefs.Get()->SetKeyValue(Symbol("Windowed"), false);
        ASSERT_TRUE(GFXPlatformContext_DX11::EnterFullscreen());
        // Lets SDL take in the X11 events caused by the mode change before the window state is
        // read.
        SDL_PumpEvents();
        EXPECT_FALSE(GFXPlatformContext_DX11::IsWindowed());
        gpu::WindowPlacement full;
        ASSERT_TRUE(gpu::GetWindowPlacement(window, &full));
        EXPECT_FALSE(full.bordered);
        EXPECT_EQ(full.client.left, 0);
        EXPECT_EQ(full.client.top, 0);
        ExpectClientSize(window, 640, 480);
        // Entering full screen leaves the reset pending; CheckDeviceReset then carries it out and
        // clears the request, after which the back buffer is 640x480 instead of 200x150.
        EXPECT_TRUE(GFXPlatformContext_DX11::IsResetRequested());
        GFXPlatformContext_DX11::CheckDeviceReset();
        EXPECT_FALSE(GFXPlatformContext_DX11::IsResetRequested());
        ExpectBackBuffer(640, 480);
        // Once in full screen, asking again changes nothing.
        EXPECT_TRUE(GFXPlatformContext_DX11::EnterFullscreen());
        EXPECT_FALSE(GFXPlatformContext_DX11::IsResetRequested());

        // Back to the saved placement with the preferred client size.
        prefs.Get()->SetKeyValue(Symbol("Windowed"), true);
        ASSERT_TRUE(GFXPlatformContext_DX11::RestoreWindowed());
        SDL_PumpEvents();
        EXPECT_TRUE(GFXPlatformContext_DX11::IsWindowed());
        gpu::WindowPlacement back;
        ASSERT_TRUE(gpu::GetWindowPlacement(window, &back));
        EXPECT_EQ(back.bordered, windowed.bordered);
        // The window was created resizable, and the borderless phase must not lose that.
        EXPECT_TRUE(back.resizable);
        ExpectClientSize(window, 200, 150);
        EXPECT_TRUE(GFXPlatformContext_DX11::IsResetRequested());
        GFXPlatformContext_DX11::CheckDeviceReset();
        ExpectBackBuffer(200, 150);
        EXPECT_FALSE(GFXPlatformContext_DX11::RestoreWindowed());  // no saved placement
        // Clears and presents once more, so the resized back buffer is used and not just measured.
        ctx->BindBackBuffer(clear);
        GFXPlatformContext_DX11::Present();
        EXPECT_EQ(GFXPlatformContext_DX11::GetDevice()->GetBackEndErrorCount(), 0u);

        // A full-screen size equal to the back buffer's needs no reset.
        prefs.Get()->SetKeyValue(Symbol("Fullscreen Size"), Vector2(200, 150));
        ASSERT_TRUE(GFXPlatformContext_DX11::Initialize(window));
        // The Windowed preference is still true here, yet the direct call is expected to succeed.
        ASSERT_TRUE(GFXPlatformContext_DX11::EnterFullscreen());
        EXPECT_FALSE(GFXPlatformContext_DX11::IsResetRequested());
        // The context goes first, while the window its swap chain presents to still exists; the
        // window and then SDL follow.
        GFXPlatformContext_DX11::DestroyContext();
    }
    SDL_DestroyWindow(sdl);
    SDL_Quit();
}

}  // namespace dx11window_test
