// Script prompts over a scripted back end: which request opens, the status
// and result rules, the failed-read rule, and the keys a prompt takes.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/promptspy.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/prompts/scriptprompts.h"
#include "platform/window/window.h"
#include "stream/resourcetest.h"

namespace scriptprompts_test {

// Runs the script prompts without a real window and checks what a script gets back. A request
// stays pending until the next rendered frame, when ScriptPrompts asks the back end for a window;
// the back end records that window in an Opened, which the test reads and also writes to stand in
// for typing. A command or a key then answers the prompt, and GetResults gives the script's view:
// 0 while unanswered, 1 accepted, 2 cancelled. The Opened belongs to the back end and outlives its
// window, so a test can still look at it after the prompt has closed.
struct Opened {
    int32_t mResource = 0;
    // Control id to text: the layout's captions first, then what SetText puts there and what a
    // test types.
    std::map<int32_t, String> mTexts;
    std::set<int32_t> mRemoved;
    int32_t mFocus = 0;
    int32_t mFailRead = 0;  // a field whose read comes back short
    int32_t mBeeps = 0;
    // Presses only; HandleKey leaves releases out.
    std::vector<int32_t> mKeys;
    bool mbOpen = true;
};

// Holds no state of its own: everything goes to the Opened it points to, which must outlive it.
// Its destruction is what clears mbOpen, so that flag tells whether the prompt has let its window
// go.
class ScriptedWindow final : public PromptWindow {
public:
    explicit ScriptedWindow(Opened* state) : mp(state) {}
    ~ScriptedWindow() override { mp->mbOpen = false; }
    void SetText(int32_t id, const String& text) override { mp->mTexts[id] = text; }
    void RemoveControl(int32_t id) override { mp->mRemoved.insert(id); }
    void Focus(int32_t id) override { mp->mFocus = id; }
    bool ReadField(int32_t id, std::u16string* text) override {
        const String& t = mp->mTexts[id];
        text->assign(t.c_str(), t.c_str() + t.size());  // the tests type ASCII
        // A short read: for longpassword the first six characters come back with false, so a
        // caller that ignored the answer would pass on half a password.
        if (id == mp->mFailRead) {
            text->resize(text->size() / 2);
            return false;
        }
        return true;
    }
    void Beep() override { ++mp->mBeeps; }
    int32_t HandleKey(const window::Message& key) override {
        if (key.kind != window::eMessage_KeyDown) return 0;
        mp->mKeys.push_back(key.key);
        // The answer is the control the key stands for, or 0 for none: Enter is OK, Escape is
        // Cancel.
        if (key.key == 0x0D) return ScriptPrompts::kIdOk;
        if (key.key == 0x1B) return ScriptPrompts::kIdCancel;
        return 0;
    }
    Opened* mp;
};

class ScriptedBackEnd final : public PromptBackEnd {
public:
    std::unique_ptr<PromptWindow> Create(const PromptLayout& layout) override {
        // Each Opened is allocated on its own, so the window's pointer and a test's reference
        // still hold when the vector grows.
        mOpened.emplace_back(new Opened);
        mOpened.back()->mResource = layout.mResource;
        // The layout's captions go in before any SetText, so one that the request leaves empty
        // still reads as the default.
        for (const PromptControl& c : layout.mControls)
            mOpened.back()->mTexts[c.mId] = c.mText;
        return std::make_unique<ScriptedWindow>(mOpened.back().get());
    }
    // Needs a prompt opened before: an empty list has no last element.
    Opened& Last() { return *mOpened.back(); }
    std::vector<std::unique_ptr<Opened>> mOpened;
};

class ScriptPromptsTest : public ::testing::Test {
protected:
    void SetUp() override {
        restest::InitializeMemory();
        apptest::PromptsUse(&backEnd);
    }
    void TearDown() override {
        apptest::PromptsReset();
    }
    // The render step after a frame, as the engine runs it.
    static void Frame() { GameEngine::RenderFrame(); }
    static void RequestCredentials(bool confirmation) {
        PasswordDlg::Request(String("ada@example.com"), String("Sign in"), String("Go"), String("Back"),
                             String("Mail:"), String("Secret:"), String("Again:"), confirmation);
    }
    static window::Message Key(int32_t vk, window::MessageKind kind = window::eMessage_KeyDown) {
        window::Message m;
        m.kind = kind;
        m.key = vk;
        return m;
    }
    ScriptedBackEnd backEnd;
};

TEST_F(ScriptPromptsTest, TheLaterRequestBeforeTheFrameIsTheOneOpened) {
    RequestCredentials(true);
    // One request is held at a time: this one replaces the credentials, so the frame opens layout
    // 368 and not 130.
    GenericDlg::Request(String("Ada"), String("Your name?"), String(), String());
    Frame();
    ASSERT_EQ(backEnd.mOpened.size(), 1u);
    Opened& o = backEnd.Last();
    EXPECT_EQ(o.mResource, 368);
    EXPECT_EQ(o.mTexts[ScriptPrompts::kIdText], String("Ada"));
    EXPECT_EQ(o.mTexts[ScriptPrompts::kIdTextMessage], String("Your name?"));
    EXPECT_EQ(o.mTexts[ScriptPrompts::kIdOk], String("&OK"));  // empty captions keep the defaults
    EXPECT_EQ(o.mFocus, ScriptPrompts::kIdText);
    EXPECT_EQ(GameEngine::GetPromptRequest(), 0);
    Frame();
    EXPECT_EQ(backEnd.mOpened.size(), 1u);  // nothing more to open
}

TEST_F(ScriptPromptsTest, OkGivesTheTextsAndCancelGivesTwo) {
    RequestCredentials(true);
    String user, password, confirm;
    EXPECT_EQ(PasswordDlg::GetResults(&user, &password, &confirm), 0);  // before the frame
    Frame();
    Opened& o = backEnd.Last();
    EXPECT_EQ(o.mResource, 130);
    EXPECT_EQ(o.mTexts[ScriptPrompts::kIdUserName], String("ada@example.com"));
    EXPECT_EQ(o.mTexts[ScriptPrompts::kIdUserLabel], String("Mail:"));
    EXPECT_EQ(o.mTexts[ScriptPrompts::kIdConfirmLabel], String("Again:"));
    EXPECT_EQ(o.mTexts[ScriptPrompts::kIdOk], String("Go"));
    EXPECT_EQ(PasswordDlg::GetResults(&user, &password, &confirm), 0);  // open
    // Stands in for typing: OK must pick up what the fields hold when it is given, not their first
    // texts.
    o.mTexts[ScriptPrompts::kIdPassword] = String("hunter2");
    o.mTexts[ScriptPrompts::kIdConfirm] = String("hunter2");
    PasswordDlg::Command(ScriptPrompts::kIdOk);
    EXPECT_FALSE(o.mbOpen);
    ASSERT_EQ(PasswordDlg::GetResults(&user, &password, &confirm), 1);
    EXPECT_EQ(user, String("ada@example.com"));
    EXPECT_EQ(password, String("hunter2"));
    EXPECT_EQ(confirm, String("hunter2"));
    EXPECT_EQ(PasswordDlg::GetResults(&user, &password, &confirm), 1);  // it stays

    // The next one polls 0 until it is answered, never the old result.
    RequestCredentials(false);
    // The request itself clears the old status, before any frame has opened the new prompt.
    EXPECT_EQ(PasswordDlg::GetResults(&user, &password, &confirm), 0);
    Frame();
    EXPECT_EQ(PasswordDlg::GetResults(&user, &password, &confirm), 0);
    PasswordDlg::Command(ScriptPrompts::kIdCancel);
    EXPECT_EQ(PasswordDlg::GetResults(&user, &password, &confirm), 2);

    GenericDlg::Request(String("x"), String(), String(), String());
    Frame();
    // Closing without an answer counts as cancelling.
    GenericDlg::Close();
    String text;
    EXPECT_EQ(GenericDlg::GetResults(&text), 2);
}

TEST_F(ScriptPromptsTest, WithoutConfirmationTheFieldAndResultAreAbsent) {
    RequestCredentials(false);
    Frame();
    Opened& o = backEnd.Last();
    EXPECT_EQ(o.mRemoved, (std::set<int32_t>{ScriptPrompts::kIdConfirm, ScriptPrompts::kIdConfirmLabel}));
    o.mTexts[ScriptPrompts::kIdPassword] = String("pw");
    // Left under the removed field's id to show that it doesn't reach the result; confirm below
    // starts as stale to show that GetResults overwrites it.
    o.mTexts[ScriptPrompts::kIdConfirm] = String("ignored");
    PasswordDlg::Command(ScriptPrompts::kIdOk);
    String user, password, confirm("stale");
    ASSERT_EQ(PasswordDlg::GetResults(&user, &password, &confirm), 1);
    EXPECT_EQ(password, String("pw"));
    EXPECT_EQ(confirm, String());
}

TEST_F(ScriptPromptsTest, AFailedReadKeepsThePromptOpenOnThatField) {
    RequestCredentials(true);
    Frame();
    Opened& o = backEnd.Last();
    o.mTexts[ScriptPrompts::kIdPassword] = String("longpassword");
    o.mFailRead = ScriptPrompts::kIdPassword;
    PasswordDlg::Command(ScriptPrompts::kIdOk);
    // One failed field stops the whole answer: the window stays, the status remains 0, and the
    // focus goes to the field that could not be read.
    EXPECT_TRUE(o.mbOpen);
    EXPECT_EQ(o.mBeeps, 1);
    EXPECT_EQ(o.mFocus, ScriptPrompts::kIdPassword);
    String user, password, confirm;
    EXPECT_EQ(PasswordDlg::GetResults(&user, &password, &confirm), 0);
    // The text is still in the field, so the same OK now goes through.
    o.mFailRead = 0;
    PasswordDlg::Command(ScriptPrompts::kIdOk);
    ASSERT_EQ(PasswordDlg::GetResults(&user, &password, &confirm), 1);
    EXPECT_EQ(password, String("longpassword"));
}

TEST_F(ScriptPromptsTest, KeysGoToThePromptAndNeverToTheGame) {
    EXPECT_FALSE(ScriptPrompts::PreTranslateMessage(Key('A')));  // no prompt: the game's
    GenericDlg::Request(String("Ada"), String(), String(), String());
    Frame();
    ASSERT_TRUE(ScriptPrompts::IsOpen());
    Opened& o = backEnd.Last();
    EXPECT_TRUE(ScriptPrompts::PreTranslateMessage(Key('B')));
    EXPECT_TRUE(ScriptPrompts::PreTranslateMessage(Key('B', window::eMessage_KeyUp)));
    EXPECT_TRUE(ScriptPrompts::PreTranslateMessage(Key(0x09)));
    window::Message move;
    move.kind = window::eMessage_MouseMove;
    // A mouse move isn't claimed even while the prompt is open.
    EXPECT_FALSE(ScriptPrompts::PreTranslateMessage(move));
    EXPECT_TRUE(ScriptPrompts::PreTranslateMessage(Key(0x0D)));  // Enter: OK
    // The release of B was taken but isn't listed, and Tab is listed though it answered nothing.
    EXPECT_EQ(o.mKeys, (std::vector<int32_t>{'B', 0x09, 0x0D}));
    EXPECT_FALSE(ScriptPrompts::IsOpen());
    String text;
    EXPECT_EQ(GenericDlg::GetResults(&text), 1);
    EXPECT_EQ(text, String("Ada"));
    EXPECT_FALSE(ScriptPrompts::PreTranslateMessage(Key('C')));
}

TEST_F(ScriptPromptsTest, LayoutsInDialogUnitsAndNoBackEnd) {
    // A dialog unit is a quarter of the base width across and an eighth of the base height down,
    // cut to whole pixels: at 6 and 13 a button of 50 by 14 units is 75 by 22, from 22.75.
    const PromptLayout layout = ScriptPrompts::MakeLayout(130, 6, 13);
    EXPECT_EQ(layout.mWidth, 426);
    EXPECT_EQ(layout.mHeight, 289);
    ASSERT_EQ(layout.mControls.size(), 9u);
    EXPECT_EQ(layout.mControls[0].mId, ScriptPrompts::kIdOk);
    EXPECT_EQ(layout.mControls[0].mX, 339);
    EXPECT_EQ(layout.mControls[0].mY, 206);
    EXPECT_EQ(layout.mControls[0].mWidth, 75);
    EXPECT_EQ(layout.mControls[0].mHeight, 22);
    EXPECT_EQ(ScriptPrompts::MakeLayout(368, 6, 13).mControls.size(), 4u);
    int32_t bx = 0, by = 0;
    ScriptPrompts::GetBaseUnits(&bx, &by);
    // Held to a range, not to one pair; the layout above passes 6 and 13 itself to get exact
    // pixels.
    EXPECT_GE(bx, 5);
    EXPECT_LE(bx, 8);
    EXPECT_GE(by, 11);
    EXPECT_LE(by, 16);

    ScriptPrompts::SetBackEnd(nullptr);
    GenericDlg::Request(String("x"), String(), String(), String());
    Frame();
    String text;
    EXPECT_EQ(GenericDlg::GetResults(&text), 2);  // nothing can show it: cancelled
}

}  // namespace scriptprompts_test
