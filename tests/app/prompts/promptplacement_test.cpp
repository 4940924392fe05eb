// Where a prompt opens: over the game window while it is shown and not
// minimised, else over its display's work area, and never off that area; a
// popup without the window manager's caption or frame.
#include <gtest/gtest.h>

#include "app/apptest.h"
#include "app/promptspy.h"
#include "gameengine/app/prompts/promptwindowsdl.h"
#include "gameengine/app/prompts/scriptprompts.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/window/gamewindow.h"
#include "platform/window/window.h"
#include "support/glsession.h"

namespace promptplacement_test {

class PromptPlacement : public apptest::EngineCycleTest {
protected:
    void SetUp() override {
        apptest::EngineCycleTest::SetUp();
        apptest::PromptsUse(&spy);
    }
    void TearDown() override {
        apptest::PromptsReset();
        apptest::EngineCycleTest::TearDown();
    }
    // Opens the text prompt the way a script does and answers its window
    // rectangle (all zero when none opened).
    window::Rect OpenTextPrompt() {
        GenericDlg::Request(String(), String("Name?"), String(), String());
        GameEngine::RenderFrame();
        // The prompt's canvas loaded the renderer's libraries: kept mapped,
        // their own blocks stay theirs in leak reports.
        glsession::PinLoadedModules();
        window::Window* w = ScriptPrompts::IsOpen() ? PromptWindowSDL::GetWindow(spy.mpLast) : nullptr;
        return w ? window::GetWindowRect(w) : window::Rect();
    }
    static int32_t CentreX(const window::Rect& r) { return (r.left + r.right) / 2; }
    static int32_t CentreY(const window::Rect& r) { return (r.top + r.bottom) / 2; }
    apptest::SpyBackEnd spy;
};

TEST_F(PromptPlacement, APromptCentresOverTheShownGameWindowAndStaysOnTheWorkArea) {
    window::Window* game = GameEngine::GetGameWindow()->GetWindow();
    ASSERT_NE(game, nullptr);
    window::Rect work;
    ASSERT_TRUE(window::GetWorkArea(game, &work));
    ShowWindow();
    window::SetClientSize(game, 320, 240);

    struct Case {
        int32_t x, y;
        bool clampedLeft;  // the centred place would leave the work area
    };
    const Case cases[] = {{work.left + 10, work.top + 10, true}, {work.left + 200, work.top + 150, false}};
    for (const Case& c : cases) {
        window::SetPosition(game, c.x, c.y);
        const window::Rect owner = window::GetWindowRect(game);
        const window::Rect prompt = OpenTextPrompt();
        ASSERT_GT(prompt.right - prompt.left, 0) << c.x;
        int32_t width = 0, height = 0;
        window::GetClientSize(PromptWindowSDL::GetWindow(spy.mpLast), &width, &height);
        // A popup: its window is its client area, no caption or frame.
        EXPECT_EQ(prompt.right - prompt.left, width);
        EXPECT_EQ(prompt.bottom - prompt.top, height);
        EXPECT_GE(prompt.left, work.left);
        EXPECT_GE(prompt.top, work.top);
        if (c.clampedLeft) {
            EXPECT_EQ(prompt.left, work.left) << c.x;
        } else {
            EXPECT_NEAR(CentreX(prompt), CentreX(owner), 1) << c.x;
            EXPECT_NEAR(CentreY(prompt), CentreY(owner), 1) << c.y;
        }
        GenericDlg::Close();
    }
}

TEST_F(PromptPlacement, AHiddenGameWindowPutsThePromptOverTheWorkArea) {
    window::Window* game = GameEngine::GetGameWindow()->GetWindow();
    ASSERT_NE(game, nullptr);
    window::Rect work;
    ASSERT_TRUE(window::GetWorkArea(game, &work));
    window::SetPosition(game, work.left + 5, work.top + 5);
    ASSERT_FALSE(window::IsVisible(game));
    const window::Rect prompt = OpenTextPrompt();
    ASSERT_GT(prompt.right - prompt.left, 0);
    EXPECT_NEAR(CentreX(prompt), CentreX(work), 1);
    EXPECT_NEAR(CentreY(prompt), CentreY(work), 1);
}

}  // namespace promptplacement_test
