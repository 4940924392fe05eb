// The window layer headless: the offscreen driver chosen without a display,
// window state, synthetic input read back as messages, the tracked keyboard
// message boxes, and waits that end for a message.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/sync.h"
#include "platform/window/canvas.h"
#include "platform/window/window.h"
#include "support/glsession.h"

namespace window_test {
namespace {

// A fixture for the tests below: the layer starts once for the whole suite, while each test gets a
// hidden window of its own and an emptied queue. The message queue and the keyboard state outlive
// a window, so a test that leaves messages behind relies on TearDown to drop them.
class WindowLayer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The layer must find neither a display nor a named driver in the environment, so these go
        // before Initialize, which chooses the driver.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        ASSERT_TRUE(window::Initialize());
    }
    static void TearDownTestSuite() { window::Shutdown(); }

    void SetUp() override {
        window::WindowDesc desc;
        desc.title = "Window Test";
        desc.x = 30;
        desc.y = 30;
        desc.width = 1024;
        desc.height = 576;
        w = window::CreateWindow(desc);
        ASSERT_NE(w, nullptr);
        // Drops whatever creating the window queued, so the tests can compare exact message
        // counts.
        Drain();
    }
    void TearDown() override {
        window::DestroyWindow(w);
        // Runs after the window is destroyed, so that messages from its destruction are not left
        // for the next test either.
        Drain();
    }

    // Every waiting message but the window's moves and resizes.
    std::vector<window::Message> Drain() {
        std::vector<window::Message> out;
        window::Message m;
        // PeekMessage takes each message off the queue and returns false once it is empty. The
        // kinds filtered out here are therefore consumed too. Reading is also what updates the
        // keyboard state, which is why some tests call Drain and ignore its result.
        while (window::PeekMessage(&m))
            if (m.kind != window::eMessage_Move && m.kind != window::eMessage_Size &&
                m.kind != window::eMessage_ExitSizeMove)
                out.push_back(m);
        return out;
    }

    window::Window* w = nullptr;
};

TEST_F(WindowLayer, WithoutADisplayTheOffscreenDriverRunsHeadless) {
    EXPECT_TRUE(window::IsHeadless());
}

TEST_F(WindowLayer, AWindowIsHiddenUntilShownAndThenCountsAsActive) {
    EXPECT_FALSE(window::IsVisible(w));
    EXPECT_FALSE(window::IsActive(w));
    window::Show(w);
    EXPECT_TRUE(window::IsVisible(w));
    // No message is read between Show and this check, so the active state has to be set by Show
    // itself.
    EXPECT_TRUE(window::IsActive(w));
    window::Hide(w);
    EXPECT_FALSE(window::IsVisible(w));

    EXPECT_EQ(window::GetTitle(w), "Window Test");
    window::SetTitle(w, "Quorvane Games");
    EXPECT_EQ(window::GetTitle(w), "Quorvane Games");

    int32_t width = 0, height = 0;
    window::GetClientSize(w, &width, &height);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 576);
    EXPECT_TRUE(window::SetClientSize(w, -1, 300));
    window::GetClientSize(w, &width, &height);
    EXPECT_EQ(width, 1024) << "-1 keeps the width";
    EXPECT_EQ(height, 300);
    EXPECT_NE(window::GetNativeHandle(w), nullptr);
}

TEST_F(WindowLayer, SyntheticInputComesBackAsMessagesInOrder) {
    window::PostKey(w, 'A', true, false, false);
    window::PostKey(w, 'A', true, false, true);
    // The fourth argument turns a KeyDown into a SysKeyDown; the last one comes back as the repeat
    // flag.
    window::PostKey(w, window::eKey_Return, true, true, false);
    window::PostActivation(w, false);
    window::PostClose(w);
    window::PostPowerEvent(window::ePower_Suspend);
    window::PostMouseClick(w);
    window::PostQuitMessage(7);

    const std::vector<window::Message> got = Drain();
    struct Expected {
        window::MessageKind kind;
        int32_t key;
        int32_t code;
        bool repeat;
        bool fromWindow;
    };
    // Eight posts give nine messages, because the mouse click comes back as a press and a release.
    // The code field carries the power event, the button number or the quit value, and the power
    // and quit messages belong to no window.
    const Expected expected[] = {
        {window::eMessage_KeyDown, 'A', 0, false, true},
        {window::eMessage_KeyDown, 'A', 0, true, true},
        {window::eMessage_SysKeyDown, window::eKey_Return, 0, false, true},
        {window::eMessage_ActivateApp, 0, 0, false, true},
        {window::eMessage_Close, 0, 0, false, true},
        {window::eMessage_PowerBroadcast, 0, window::ePower_Suspend, false, false},
        {window::eMessage_ButtonDown, 0, 1, false, true},
        {window::eMessage_ButtonUp, 0, 1, false, true},
        {window::eMessage_Quit, 0, 7, false, false},
    };
    // Must stop the test on a mismatch: the loop indexes the expected table by the number of
    // messages received.
    ASSERT_EQ(got.size(), std::size(expected));
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].kind, expected[i].kind);
        EXPECT_EQ(got[i].key, expected[i].key);
        EXPECT_EQ(got[i].code, expected[i].code);
        EXPECT_EQ(got[i].repeat, expected[i].repeat);
        EXPECT_EQ(got[i].window, expected[i].fromWindow ? w : nullptr);
    }
    // Entry 3 is the ActivateApp message. The table has no column for its active flag, so it is
    // checked apart.
    EXPECT_FALSE(got[3].active);
}

TEST_F(WindowLayer, AMessagePostedWhileOneIsHandledComesInTheSamePass) {
    window::PostClose(w);
    std::vector<window::MessageKind> kinds;
    window::Message m;
    // The quit is posted from inside the loop, after the close was taken. The same loop must still
    // find it, so PeekMessage has to look at the live queue and not at a copy made when the pass
    // began.
    while (window::PeekMessage(&m)) {
        kinds.push_back(m.kind);
        if (m.kind == window::eMessage_Close) window::PostQuitMessage(1);
    }
    EXPECT_EQ(kinds, (std::vector<window::MessageKind>{window::eMessage_Close, window::eMessage_Quit}));
}

// The messages are the event thread's: another thread that reads (a
// worker's wait for a load pumps the window's messages) takes none of them,
// so the event thread still gets the window's close.
TEST_F(WindowLayer, AnotherThreadReadsNoneOfTheEventThreadsMessages) {
    window::PostClose(w);
    // Starts as true, so the check below passes only if the thread really stored a false.
    bool taken = true;
    std::thread reader([&] {
        window::Message m;
        taken = window::PeekMessage(&m);
        window::WaitMessage();  // returns at once there
    });
    // The join comes before taken is read, which makes the thread's write visible here without a
    // lock.
    reader.join();
    EXPECT_FALSE(taken);
    const std::vector<window::Message> got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, window::eMessage_Close);
}

TEST_F(WindowLayer, TheKeyboardStateFollowsTheMessagesRead) {
    window::PostKey(w, window::eKey_Shift, true, false, false);
    window::PostKey(w, 'D', true, false, false);
    // Posting alone changes nothing: a key counts as down only once its message has been read, so
    // the state agrees with the messages handled so far.
    EXPECT_FALSE(window::IsKeyDown(window::eKey_Shift)) << "not read yet";
    Drain();
    EXPECT_TRUE(window::IsKeyDown(window::eKey_Shift));
    EXPECT_TRUE(window::IsKeyDown('D'));
    window::PostKey(w, 'D', false, false, false);
    Drain();
    EXPECT_FALSE(window::IsKeyDown('D'));
    // Losing the focus lets go of every key.
    window::PostActivation(w, false);
    Drain();
    // No release was posted for Shift, so only the lost activation can have cleared it.
    EXPECT_FALSE(window::IsKeyDown(window::eKey_Shift));
}

TEST_F(WindowLayer, HeadlessWaitsNeverBlockAndBoxesGoToStandardError) {
    window::WaitMessage();  // nothing waits, and it returns
    testing::internal::CaptureStderr();
    window::ShowMessageBox("Quorvane Games", "Please install OpenGL 4.5.\n");
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("[Quorvane Games] Please install OpenGL 4.5.\n"), std::string::npos) << text;
}

TEST_F(WindowLayer, AWaitWithMessagesEndsForACountAMessageOrTheTime) {
    // Starts with no count, so the first wait has nothing to take. A true result means a count was
    // taken; false means that the time ran out or a message came.
    os::Semaphore sem(0, 8);
    EXPECT_FALSE(sem.WaitWithMessages(5)) << "neither: the time runs out";

    sem.Post(1);
    EXPECT_TRUE(sem.WaitWithMessages(-1));

    // A message ends the wait without taking a count, and is still there.
    window::PostKey(w, 'Q', true, false, false);
    // The count posted above is already used up and -1 sets no time limit, so this false can come
    // only from the key message.
    EXPECT_FALSE(sem.WaitWithMessages(-1));
    // Also empties the queue; a key left there would end the next wait before the other thread's
    // count arrived.
    EXPECT_EQ(Drain().size(), 1u);

    // Another thread's count wakes the event thread.
    std::thread poster([&sem] { sem.Post(1); });
    EXPECT_TRUE(sem.WaitWithMessages(-1));
    poster.join();

    // Other threads wait for the count alone.
    window::PostKey(w, 'Q', false, false, false);
    bool counted = false;
    // The key release is still queued for the event thread while this thread waits. The wait must
    // pass over it and return true for the count.
    std::thread waiter([&] { counted = sem.WaitWithMessages(-1); });
    // Without the pause the count could be posted first, and the wait would succeed without having
    // waited at all.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it wait first
    sem.Post(1);
    waiter.join();
    EXPECT_TRUE(counted);
    Drain();
}

TEST_F(WindowLayer, TextInputArrivesAsWholeCharacters) {
    EXPECT_FALSE(window::IsTextInputOn());  // off until a field asks
    window::StartTextInput();
    EXPECT_TRUE(window::IsTextInputOn());
    window::StopTextInput();
    EXPECT_FALSE(window::IsTextInputOn());

    // 15 two-byte characters: the 31st byte would split the last one.
    std::string longText;
    for (int i = 0; i < 16; ++i)
        longText += "\xC3\xA9";
    window::PostText(w, "h\xC3\xA9");
    window::PostText(w, longText.c_str());
    const std::vector<window::Message> got = Drain();
    // The long text gives one message: what does not fit is dropped, not sent on in a second one.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, window::eMessage_Text);
    EXPECT_EQ(got[0].window, w);
    EXPECT_EQ(std::string(got[0].text), "h\xC3\xA9");
    // 32 bytes were posted and 30 come back, 15 characters of 2 bytes. The cut falls on a
    // character boundary, so the text stays valid UTF-8.
    EXPECT_EQ(std::string(got[1].text), longText.substr(0, 30));
}

TEST_F(WindowLayer, ACanvasShowsThePixelsStretchedOverTheClientArea) {
    window::Canvas* canvas = window::CreateCanvas(w);
    ASSERT_NE(canvas, nullptr);
    // The renderer's libraries stay mapped, so their own blocks are named in
    // leak reports (lsan.supp).
    glsession::PinLoadedModules();
    // Two columns: red, then blue.
    const uint8_t pixels[] = {255, 0, 0, 255, 0, 0, 255, 255};
    ASSERT_TRUE(window::PresentPixels(canvas, pixels, 2, 1));
    std::vector<uint8_t> shown;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(window::ReadPixels(canvas, &shown, &width, &height));
    // The size has to match before any pixel is looked up, since the lookup below does no bounds
    // check.
    ASSERT_EQ(width, 1024);
    ASSERT_EQ(height, 576);
    auto at = [&](int32_t x, int32_t y) {
        // Rows are tightly packed from the start of the buffer: (10, 300) begins at byte (300 *
        // 1024 + 10) * 4 = 1228840. The fourth byte of the pixel is not compared.
        const uint8_t* p = &shown[(size_t(y) * size_t(width) + size_t(x)) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // Stretched to 1024 wide, each source column covers 512 pixels. Both samples lie far from the
    // seam at x = 512, so filtering there cannot affect them.
    EXPECT_EQ(at(10, 300), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(at(1000, 10), (std::vector<int>{0, 0, 255}));
    EXPECT_FALSE(window::PresentPixels(canvas, nullptr, 2, 1));
    EXPECT_FALSE(window::PresentPixels(canvas, pixels, 0, 1));
    // The canvas goes before its window, which TearDown destroys.
    window::DestroyCanvas(canvas);
    EXPECT_EQ(window::CreateCanvas(nullptr), nullptr);
}

}  // namespace
}  // namespace window_test
