// The window layer on an X server (an Xvfb display started here): a window
// mapped under the system pointer still reports the pointer where the motion
// messages put it, synthetic ones included, so a replay moves the cursor.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/window/window.h"
#include "support/xvfb.h"

namespace window_x11_test {
namespace {

TEST(WindowLayerOnX11, TheCursorFollowsSyntheticMotionOverAWindowUnderThePointer) {
    const char* xvfb = testsupport::FindXvfb();
    if (!xvfb) GTEST_SKIP() << "the xvfb package is not installed (no Xvfb binary)";
    testsupport::Xvfb server;
    std::string why;
    // The pointer starts at the screen's centre, inside the window below.
    ASSERT_TRUE(server.Start(xvfb, &why, "640x480x24")) << why;
    setenv("DISPLAY", server.Display().c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("WAYLAND_DISPLAY");
    ASSERT_TRUE(window::Initialize());
    if (window::IsHeadless()) {
        // The driver hint of a headless start earlier in this process stays.
        window::Shutdown();
        GTEST_SKIP() << "the layer started headless before in this process";
    }
    window::WindowDesc desc;
    desc.title = "Pointer Test";
    desc.x = 0;
    desc.y = 0;
    desc.width = 640;
    desc.height = 480;
    window::Window* w = window::CreateWindow(desc);
    ASSERT_NE(w, nullptr);
    window::Show(w);
    window::Message m;
    // Waits until the server has mapped the window and told of the pointer
    // entering it at the screen's centre, and of the window's activation:
    // neither comes later to put the cursor back where the real pointer is.
    // The limit only keeps a broken server from hanging the run.
    bool entered = false, activated = false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!(entered && activated) && std::chrono::steady_clock::now() < limit) {
        while (window::PeekMessage(&m)) {
            entered |= m.kind == window::eMessage_MouseMove && m.x == 320 && m.y == 240;
            activated |= m.kind == window::eMessage_ActivateApp && m.active;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(entered) << "the server never told of the pointer entering the window";
    ASSERT_TRUE(activated) << "the window was never activated";
    const struct { int32_t x, y; } moves[] = {{100, 50}, {600, 400}, {3, 470}};
    for (const auto& move : moves) {
        window::PostMouseMotion(w, move.x, move.y);
        while (window::PeekMessage(&m)) {
        }
        int32_t x = -1, y = -1;
        window::GetCursorPosition(w, &x, &y);
        EXPECT_EQ(x, move.x);
        EXPECT_EQ(y, move.y);
    }
    window::DestroyWindow(w);
    window::Shutdown();
}

}  // namespace
}  // namespace window_x11_test
