// The prompts' drawing back end under SDL's headless driver: typing, Tab and
// the keys that answer, what is drawn, the background image, and start-up's
// choice when there is no display.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "app/promptspy.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/prompts/promptwindowsdl.h"
#include "gameengine/app/prompts/scriptprompts.h"
#include "platform/window/canvas.h"
#include "platform/window/window.h"
#include "stream/resourcetest.h"
#include "support/glsession.h"

namespace promptwindowsdl_test {

using apptest::SpyBackEnd;

// A one-pixel 24-bit BMP of the colour.
std::string OnePixelBmp(uint8_t r, uint8_t g, uint8_t b) {
    // 54 header bytes, three colour bytes and one zero byte, since a BMP row is padded to a
    // multiple of four.
    std::string f(58, '\0');
    // Lowest byte first whatever the host's byte order: put32(2, 58) leaves 58, 0, 0, 0 at offsets
    // 2 to 5.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, 58);
    put32(10, 54);
    put32(14, 40);
    put32(18, 1);
    put32(22, 1);
    f[26] = 1;
    f[28] = 24;
    // A BMP pixel is stored blue first, so (200, 10, 20) becomes the bytes 20, 10, 200.
    f[54] = char(b);
    f[55] = char(g);
    f[56] = char(r);
    return f;
}

// The window layer is started once for the suite, with the display variables taken away; each test
// then has its own spy, and its messages go straight to ScriptPrompts without passing through
// SDL's event queue.
class PromptWindows : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The variables must be gone before Initialize, or a real display could be picked. An
        // unset one is saved as \x01, which keeps it apart from one set to an empty text:
        // tear-down restores the second and leaves the first unset.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
            const char* v = std::getenv(name);
            Saved()[name] = v ? std::string(v) : std::string("\x01");
            unsetenv(name);
        }
        // A layer left running by an earlier suite would keep the driver it started with.
        if (window::IsInitialized()) window::Shutdown();
        ASSERT_TRUE(window::Initialize());
        // A renderer made once, with the libraries it loads kept mapped: SDL
        // unloads them when the last one goes, and their own blocks would
        // then be reported as leaks nobody can name.
        window::WindowDesc desc;
        desc.width = 64;
        desc.height = 64;
        if (window::Window* w = window::CreateWindow(desc)) {
            if (window::Canvas* canvas = window::CreateCanvas(w)) {
                // Pinned while the canvas still holds the libraries; the canvas then goes before
                // the window it draws on.
                glsession::PinLoadedModules();
                window::DestroyCanvas(canvas);
            }
            window::DestroyWindow(w);
        }
    }
    static void TearDownTestSuite() {
        window::Shutdown();
        for (const auto& [name, value] : Saved())
            if (value != "\x01") setenv(name.c_str(), value.c_str(), 1);
    }
    static std::map<std::string, std::string>& Saved() {
        static std::map<std::string, std::string> saved;
        return saved;
    }
    void SetUp() override {
        restest::InitializeMemory();
        apptest::PromptsUse(&spy);
    }
    void TearDown() override {
        apptest::PromptsReset();
    }
    // True when the prompt took the message. The text goes through a "%s" format, so a percent
    // sign stays plain, and it is cut if longer than the message's buffer.
    static bool Send(window::MessageKind kind, int32_t key, const char* text = "") {
        window::Message m;
        m.kind = kind;
        m.key = key;
        std::snprintf(m.text, sizeof m.text, "%s", text);
        return ScriptPrompts::PreTranslateMessage(m);
    }
    static bool Type(const char* text) { return Send(window::eMessage_Text, 0, text); }
    static bool Press(int32_t key) {
        // The release is sent even when the press was refused; the answer is true only when both
        // were taken.
        const bool down = Send(window::eMessage_KeyDown, key);
        return Send(window::eMessage_KeyUp, key) && down;
    }
    // The control's rectangle in the layout the back end was given.
    static PromptControl ControlOf(int32_t resource, int32_t id) {
        int32_t bx = 0, by = 0;
        ScriptPrompts::GetBaseUnits(&bx, &by);
        for (const PromptControl& c : ScriptPrompts::MakeLayout(resource, bx, by).mControls)
            if (c.mId == id) return c;
        return PromptControl();
    }
    // Pixels of the rectangle's inside darker than the field's white.
    int32_t InkIn(const PromptControl& c) {
        int32_t width = 0, height = 0;
        const std::vector<uint8_t>* pixels = PromptWindowSDL::GetPixels(spy.mpLast, &width, &height);
        // -1 keeps a window without pixels apart from a field without ink.
        if (!pixels) return -1;
        int32_t ink = 0;
        // Three pixels are left out on each side so that the control's border isn't counted. A
        // pixel takes four bytes and its first alone is compared: in a window 100 wide, (5, 2) is
        // at (2 * 100 + 5) * 4 = 820.
        for (int32_t y = c.mY + 3; y < c.mY + c.mHeight - 3; ++y)
            for (int32_t x = c.mX + 3; x < c.mX + c.mWidth - 3; ++x)
                if ((*pixels)[(size_t(y) * width + x) * 4] < 128) ++ink;
        return ink;
    }
    std::vector<uint8_t> CornerColour() {
        int32_t width = 0, height = 0;
        const std::vector<uint8_t>* pixels = PromptWindowSDL::GetPixels(spy.mpLast, &width, &height);
        // Inside the popup's one-pixel border.
        const size_t at = (size_t(2) * width + 2) * 4;
        if (!pixels || pixels->size() < at + 4) return {};
        return {(*pixels)[at], (*pixels)[at + 1], (*pixels)[at + 2]};
    }
    SpyBackEnd spy;
};

TEST_F(PromptWindows, WithoutADisplayStartUpRegistersNoBackEndAndPromptsCancel) {
    EXPECT_FALSE(PromptBackEnd_SDL::IsAvailable());
    // Takes out the spy that SetUp registered, so that the outcome rests on InstallPromptBackEnd's
    // own choice.
    ScriptPrompts::SetBackEnd(nullptr);
    InstallPromptBackEnd();
    GenericDlg::Request(String("x"), String(), String(), String());
    GameEngine::RenderFrame();
    EXPECT_EQ(GenericDlg::GetResults(nullptr), 2);
    EXPECT_FALSE(ScriptPrompts::IsOpen());
}

TEST_F(PromptWindows, TypingEditsTheFieldAndEnterAnswers) {
    spy.mReal.SetBackgroundImage(std::string());
    GenericDlg::Request(String("Ad"), String("Your name?"), String(), String());
    GameEngine::RenderFrame();
    ASSERT_TRUE(ScriptPrompts::IsOpen());
    EXPECT_TRUE(window::IsTextInputOn());
    // Every key and character is the prompt's: none reaches the game.
    EXPECT_TRUE(Type("a"));
    // Two UTF-8 bytes for one character, which Back must remove whole: the field returns to Ada,
    // and the m then makes it Adam.
    EXPECT_TRUE(Type("\xC3\xA9"));
    EXPECT_TRUE(Press(window::eKey_Back));
    EXPECT_TRUE(Type("m\x7F"));  // a control character is not text
    // A key press alone adds no text, so no Q shows up in the result.
    EXPECT_TRUE(Press('Q'));
    EXPECT_EQ(GenericDlg::GetResults(nullptr), 0);
    // True only if the release was taken too, so the end of the key that answered doesn't reach
    // the game either.
    EXPECT_TRUE(Press(window::eKey_Return));
    String text;
    ASSERT_EQ(GenericDlg::GetResults(&text), 1);
    EXPECT_EQ(text, String("Adam"));
    EXPECT_FALSE(ScriptPrompts::IsOpen());
    EXPECT_FALSE(window::IsTextInputOn());
    EXPECT_FALSE(Type("z"));  // closed: the game has its keys again

    GenericDlg::Request(String("kept"), String(), String(), String());
    GameEngine::RenderFrame();
    Type("\xC3");  // half a character is dropped
    Press(window::eKey_Escape);
    EXPECT_EQ(GenericDlg::GetResults(&text), 2);
}

TEST_F(PromptWindows, TabWalksTheCredentialFieldsLeftAfterTheLayout) {
    spy.mReal.SetBackgroundImage(std::string());
    PasswordDlg::Request(String("ada@example.com"), String(), String(), String(), String(), String(),
                         String(), false);
    GameEngine::RenderFrame();
    ASSERT_TRUE(ScriptPrompts::IsOpen());
    EXPECT_EQ(PromptWindowSDL::GetFocus(spy.mpLast), ScriptPrompts::kIdUserName);
    Press(window::eKey_Tab);
    EXPECT_EQ(PromptWindowSDL::GetFocus(spy.mpLast), ScriptPrompts::kIdPassword);
    Type("pw");
    Press(window::eKey_Tab);  // no confirmation field: round to the first
    EXPECT_EQ(PromptWindowSDL::GetFocus(spy.mpLast), ScriptPrompts::kIdUserName);
    // Typed after the walk back, the mark lands at the end of the name already there instead of
    // replacing it.
    Type("!");
    Press(window::eKey_Return);
    String user, password, confirm;
    ASSERT_EQ(PasswordDlg::GetResults(&user, &password, &confirm), 1);
    EXPECT_EQ(user, String("ada@example.com!"));
    EXPECT_EQ(password, String("pw"));
    EXPECT_EQ(confirm, String());
}

TEST_F(PromptWindows, TextAndTheBackgroundImageAreDrawn) {
    struct Case {
        std::string image;
        std::vector<uint8_t> corner;
    };
    // The expected corner is red first while the file is blue first, so swapped channels would
    // fail. Bytes that are no image leave the plain grey background.
    const Case cases[] = {
        {OnePixelBmp(200, 10, 20), {200, 10, 20}},
        {std::string("not an image"), {0xF0, 0xF0, 0xF0}},
    };
    for (const Case& c : cases) {
        spy.mReal.SetBackgroundImage(c.image);
        GenericDlg::Request(String(), String(), String(), String());
        GameEngine::RenderFrame();
        ASSERT_TRUE(ScriptPrompts::IsOpen());
        EXPECT_EQ(CornerColour(), c.corner);
        const PromptControl field = ControlOf(368, ScriptPrompts::kIdText);
        const int32_t empty = InkIn(field);  // the caret alone
        Type("WWW");
        // Measured against the empty field because the caret is dark too; the margin of 20 keeps a
        // small change in it from passing for text.
        EXPECT_GT(InkIn(field), empty + 20);
        EXPECT_GT(InkIn(ControlOf(368, ScriptPrompts::kIdOk)), 0) << "the button's caption";
        GenericDlg::Close();
    }
}

}  // namespace promptwindowsdl_test
