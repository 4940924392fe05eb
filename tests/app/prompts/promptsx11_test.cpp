// The text prompt on an X server (an Xvfb display started here; skipped
// without the xvfb package): the player's keys and pointer come through
// XTest, so they reach the prompt as the window layer reads them from the
// server. The arrow, Home and End keys move the caret, typing and the
// erasing keys act at it, and a click on OK accepts what the field holds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "app/promptspy.h"
#include "gameengine/app/shell/application.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/prompts/promptwindowsdl.h"
#include "gameengine/app/prompts/scriptprompts.h"
#include "platform/window/window.h"
#include "stream/resourcetest.h"
#include "support/glsession.h"
#include "support/x11input.h"
#include "support/xvfb.h"

namespace promptsx11_test {
namespace {

using apptest::SpyBackEnd;

class PromptsOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        const char* xvfb = testsupport::FindXvfb();
        if (!xvfb) GTEST_SKIP() << "the xvfb package is not installed (no Xvfb binary)";
        std::string why;
        ASSERT_TRUE(server.Start(xvfb, &why, "800x600x24")) << why;
        setenv("DISPLAY", server.Display().c_str(), 1);
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("WAYLAND_DISPLAY");
        restest::InitializeMemory();
        ASSERT_TRUE(window::Initialize());
        if (window::IsHeadless()) GTEST_SKIP() << "the layer started headless before in this process";
        if (!PromptBackEnd_SDL::IsAvailable()) GTEST_SKIP() << "no prompt font (fonts-dejavu-core)";
        ScriptPrompts::SetBackEnd(&backEnd);
    }
    void TearDown() override {
        ScriptPrompts::Shutdown();
        ScriptPrompts::SetBackEnd(nullptr);
        if (window::IsInitialized()) window::Shutdown();
    }
    // Pumps the messages until `done` answers true; false after ten seconds.
    static bool PumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            Application_PC::PumpMessages();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::u16string Field() {
        std::u16string text;
        backEnd.mpLast->ReadField(ScriptPrompts::kIdText, &text);
        return text;
    }
    // A key through XTest, then the prompt's answer to it.
    bool Key(const char* keysym, const std::u16string& field, size_t caret) {
        if (!x11input::TypeKey(server.Display().c_str(), keysym)) return false;
        return PumpUntil(
            [&] { return Field() == field && PromptWindowSDL::GetCaret(backEnd.mpLast) == caret; });
    }

    testsupport::Xvfb server;
    SpyBackEnd backEnd;
};

TEST_F(PromptsOnX11, TheCaretMovesWithTheArrowKeysAndAClickOnOkAccepts) {
    GenericDlg::Request(String("abc"), String("Your name?"), String(), String());
    GameEngine::SetPromptRequest(0);  // the render step opens it and clears the request
    ScriptPrompts::OpenRequested(2);
    ASSERT_TRUE(ScriptPrompts::IsOpen());
    ASSERT_NE(backEnd.mpLast, nullptr);
    const char* display = server.Display().c_str();
    x11input::Geometry prompt;
    ASSERT_TRUE(PumpUntil([&] {
        prompt = x11input::FindWindow(display, "Enter text");
        return prompt.viewable;
    }));
    // The libraries the window and its renderer loaded stay mapped, so that
    // their own blocks are named in leak reports.
    glsession::PinLoadedModules();
    EXPECT_EQ(PromptWindowSDL::GetCaret(backEnd.mpLast), 3u) << "at the end of the first text";

    const struct {
        const char* key;
        std::u16string field;
        size_t caret;
    } steps[] = {
        {"Left", u"abc", 2},  {"Left", u"abc", 1},   {"x", u"axbc", 2},    {"Right", u"axbc", 3},
        {"Home", u"axbc", 0}, {"Delete", u"xbc", 0}, {"End", u"xbc", 3},   {"BackSpace", u"xb", 2},
        {"Left", u"xb", 1},   {"y", u"xyb", 2},      {"Right", u"xyb", 3}, {"Right", u"xyb", 3},
    };
    for (const auto& step : steps)
        ASSERT_TRUE(Key(step.key, step.field, step.caret)) << step.key;

    // A press in the field puts the caret at the press: before the first character.
    int32_t bx = 0, by = 0;
    ScriptPrompts::GetBaseUnits(&bx, &by);
    const PromptLayout layout = ScriptPrompts::MakeLayout(368, bx, by);
    const auto centre = [&](int32_t id, int32_t dx) {
        for (const PromptControl& c : layout.mControls)
            if (c.mId == id)
                return std::pair{prompt.x + c.mX + (dx >= 0 ? dx : c.mWidth / 2),
                                 prompt.y + c.mY + c.mHeight / 2};
        return std::pair{0, 0};
    };
    const auto [fieldX, fieldY] = centre(ScriptPrompts::kIdText, 2);
    ASSERT_TRUE(x11input::MovePointer(display, fieldX, fieldY));
    ASSERT_TRUE(x11input::Click(display, 1));
    ASSERT_TRUE(PumpUntil([&] { return PromptWindowSDL::GetCaret(backEnd.mpLast) == 0; }));

    const auto [okX, okY] = centre(ScriptPrompts::kIdOk, -1);
    ASSERT_TRUE(x11input::MovePointer(display, okX, okY));
    ASSERT_TRUE(x11input::Click(display, 1));
    String text;
    ASSERT_TRUE(PumpUntil([&] { return GenericDlg::GetResults(&text) != 0; }));
    EXPECT_EQ(GenericDlg::GetResults(&text), 1) << "accepted";
    EXPECT_EQ(text, String("xyb"));
    EXPECT_FALSE(ScriptPrompts::IsOpen());
}

}  // namespace
}  // namespace promptsx11_test
