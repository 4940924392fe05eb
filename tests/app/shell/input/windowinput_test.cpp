// Window input on the headless SDL window: the play mode's keys and mouse
// messages, the system-message mode, pads and the joystick on SDL's
// virtual devices, raw pointers of multiple-cursor mode, cursors and the
// rollover module.
#include <SDL.h>
#include <lua.h>

#include <string>
#include <vector>

#include "app/apptest.h"
#include "gameengine/app/shell/input/cursor.h"
#include "gameengine/app/shell/window/gamewindowmodes.h"
#include "gameengine/app/shell/input/inputmapper.h"
#include "gameengine/app/shell/input/padinput.h"
#include "gameengine/app/shell/input/rollover.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/objowner.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "platform/window/pads.h"
#include "platform/window/window.h"

namespace windowinput_test {
namespace {

// A copy of one delivered event's fields, taken during the callback so that the tests can look at
// them after delivery is over. The agent is a bare pointer and is only compared or passed to
// FromAgent.
struct Seen {
    int32_t code;
    int32_t type;
    float x;
    float y;
    int32_t controller;
    Agent* agent;
};
// Global because Record is a free function without access to the fixture. Whoever delivers events
// clears it first, so its indexes count from the latest delivery.
std::vector<Seen> gEvents;

void Record(InputMapper::RawEvent& e) {
    gEvents.push_back({e.mInputCode, e.mEventType, e.mX, e.mY, e.mControllerIndex, e.mAgent.Get()});
}

// Gives the events in delivery order as "code/type" with spaces between, and an empty string for
// none. A key press and release of 65 reads "65/0 65/1": type 0 is the press and type 1 the
// release.
std::string Codes() {
    std::string out;
    for (const Seen& e : gEvents)
        out += (out.empty() ? "" : " ") + std::to_string(e.code) + "/" + std::to_string(e.type);
    return out;
}

// Agents of the test, each with object data and a property set.
struct TestAgent : WeakPointerID {
    explicit TestAgent(const char* n) : name(n) {}
    std::string name;
    ObjOwner data;
    Handle<PropertySet> props;
};
// The Agent pointers these tests hand to the engine really point at TestAgent objects. Whatever
// the engine wants to know about one has to be answered by the services a test installs, since the
// object has no Agent layout.
TestAgent* FromAgent(Agent* a) { return reinterpret_cast<TestAgent*>(a); }
Agent* AsAgent(TestAgent* a) { return reinterpret_cast<Agent*>(a); }

// Connects the posted input to the recorded events. Tests post messages or set virtual device
// states, then call Pump or Poll, which deliver through the mapper to Record and return the result
// as text. The services, cursor mode and devices are shared by the whole process, so TearDown
// resets them for the next test.
class WindowInput : public apptest::EngineCycleTest {
protected:
    void SetUp() override {
        EngineCycleTest::SetUp();
        ShowWindow();
        layer = GameEngine::GetGameWindow()->GetWindow();
        ASSERT_NE(layer, nullptr);
        // Windowed: the view is the client area.
        ScriptManager::RunString("FullScreen(false)", false);
        // Property changes are answered by queued callbacks, so any that the script call left
        // behind are delivered before the pointer is placed.
        PropertySet::FlushPendingCallbacks();
        window::WarpCursor(layer, 0, 0);
        gEvents.clear();
        // Every generic code the tests produce, both types.
        for (int32_t code : {13,  16,  17,  18,  38,  65,  191, 512, 524,  525,  526,  527,  768, 769,
                             770, 771, 772, 784, 801, 802, 816, 817, 1024, 1025, 1026, 1027, 1028})
            mapper.AddEventWithCallback(code, InputMapper::kTypeBoth, MakeFunctionDelegate(&Record), -1);
        // The callbacks above are added for controller -1, which matches every controller: events
        // of cursors 0 and 1 both reach Record.
        mapper.SetActive(true);
        InputMapper::ProcessEvents();
        // Cleared a second time because the setup itself, such as the warp of the pointer, may
        // have produced events.
        gEvents.clear();
    }
    // The devices are detached before InitDirectInput, so that the new search no longer finds a
    // test's joystick. The services go back to empty ones because the installed functions refer to
    // agents of the finished test. The base class comes last, while the window and the scripts are
    // still needed.
    void TearDown() override {
        mapper.SetActive(false);
        Cursor::SetMultipleEnabled(false);
        for (int32_t id : devices)
            window::DetachVirtualDevice(id);
        PadInput::InitDirectInput();
        GetInputAgentServices() = InputAgentServices();
        ScriptHooks::SetAgentServices({});
        ScriptHooks::SetAgentPusher(nullptr);
        EngineCycleTest::TearDown();
    }
    // The window's messages read and the frame's events delivered.
    std::string Pump() {
        // Reading the window's messages and delivering the events are two steps, and both are
        // needed before gEvents holds anything.
        gEvents.clear();
        Application_PC::PumpMessages();
        InputMapper::ProcessEvents();
        return Codes();
    }
    // The counterpart of Pump for devices that are polled: pads, the joystick and the moves of raw
    // pointers. It reads no window messages, so posted ones have to be pumped before it.
    std::string Poll() {
        gEvents.clear();
        PadInput::PollInputDevices();
        InputMapper::ProcessEvents();
        return Codes();
    }
    // Null when the window's current mode is of another class, so callers have to check it.
    GameWindow_GameMode* GameMode() {
        return dynamic_cast<GameWindow_GameMode*>(GameEngine::GetGameWindow()->GetCurrentMode());
    }

    // Borrowed from the game window in SetUp; the fixture does not destroy it.
    window::Window* layer = nullptr;
    InputMapper mapper;
    // Tests add each virtual device as soon as it is attached, so TearDown detaches it even when
    // an assertion ends the test early.
    std::vector<int32_t> devices;
};

TEST_F(WindowInput, KeysFollowUsPositionsAndSystemKeysGiveNothing) {
    struct Case {
        SDL_Scancode key;
        bool alt;
        const char* events;
    };
    // The expected codes are Windows virtual key codes. Right Shift and right Ctrl give 16 and 17,
    // the codes that do not tell the sides apart, and keypad 8 gives the Up arrow's 38. With Alt
    // held, A gives nothing, like the system keys Alt and F10.
    const Case cases[] = {
        {SDL_SCANCODE_A, false, "65/0 65/1"},
        {SDL_SCANCODE_RSHIFT, false, "16/0 16/1"},
        {SDL_SCANCODE_RCTRL, false, "17/0 17/1"},
        {SDL_SCANCODE_KP_8, false, "38/0 38/1"},
        {SDL_SCANCODE_KP_ENTER, false, "13/0 13/1"},
        {SDL_SCANCODE_KP_DIVIDE, false, "191/0 191/1"},
        {SDL_SCANCODE_A, true, ""},
        {SDL_SCANCODE_LALT, false, ""},
        {SDL_SCANCODE_F10, false, ""},
    };
    for (const Case& c : cases) {
        window::PostScanKey(layer, c.key, true, c.alt, false);
        // A second press of a key that is already down, with the last argument set: the expected
        // text has one "/0" per key, so this one must not add another.
        window::PostScanKey(layer, c.key, true, c.alt, true);
        window::PostScanKey(layer, c.key, false, c.alt, false);
        EXPECT_EQ(Pump(), c.events) << SDL_GetScancodeName(c.key) << (c.alt ? " with Alt" : "");
    }
}

TEST_F(WindowInput, MouseMessagesGiveButtonWheelDoubleClickAndLeaveEvents) {
    window::PostMouseMotion(layer, 512, 288);
    EXPECT_EQ(Pump(), "784/0");
    // The event carries logical coordinates, not the posted pixels, hence the conversion.
    EXPECT_FLOAT_EQ(gEvents[0].x, GameWindow::PixelToLogicalPos(512, 288).x);
    EXPECT_GT(gEvents[0].x, 0.0f);
    window::PostButton(layer, 1, true, 1);
    window::PostButton(layer, 1, false, 1);
    // One press gives two events: the left button's own 816 and the shared 768, which the pad's A
    // button gives as well.
    EXPECT_EQ(Pump(), "816/0 768/0 816/1 768/1");
    window::PostButton(layer, 1, true, 2);
    window::PostButton(layer, 1, false, 2);
    // With a click count of 2 the press turns into a single 772/1 and neither 816/0 nor 768/0 is
    // sent. The release is unchanged, so it has no matching press.
    EXPECT_EQ(Pump(), "772/1 816/1 768/1") << "the double click is its own event";
    window::PostButton(layer, 3, true, 3);
    window::PostButton(layer, 2, true, 1);
    // SDL numbers the buttons 1 left, 2 middle and 3 right. The right one gives its own 817 and
    // the shared 769, the middle one only 770.
    EXPECT_EQ(Pump(), "817/0 769/0 770/0") << "three clicks are an ordinary press";
    window::PostButton(layer, 3, true, 2);
    EXPECT_EQ(Pump(), "") << "a right double click is not answered";
    window::PostWheel(layer, 1);
    window::PostWheel(layer, -1);
    // A wheel step is a single event of type 1 with no press before it: 801 for up and 802 for
    // down.
    EXPECT_EQ(Pump(), "801/1 802/1");
    window::PostMouseLeave(layer);
    // Leaving the window uses the code of a move, 784, with type 1 in place of 0.
    EXPECT_EQ(Pump(), "784/1");
    EXPECT_TRUE(GameEngine::GetGameWindow()->GetSystemCursorFlag());

    // The system mouse's raw records are another test's.
    window::SetRawMouseEnabled(false);
    Cursor::SetMultipleEnabled(true);
    window::PostButton(layer, 1, true, 1);
    window::PostWheel(layer, 1);
    window::PostMouseMotion(layer, 10, 10);
    EXPECT_EQ(Pump(), "") << "multiple-cursor mode ignores the ordinary mouse messages";
    // TearDown does not turn the raw mouse on again, so it has to happen here.
    window::SetRawMouseEnabled(true);
}

// Picking is a seam: until selectables fill it no event carries an agent;
// filled, a click carries the agent under the pointer and a mapping's
// "<AGENT>" names its function.
TEST_F(WindowInput, ClicksCarryTheAgentPickingFindsUnderThePointer) {
    window::PostMouseMotion(layer, 100, 50);
    EXPECT_EQ(Pump(), "784/0");
    window::PostButton(layer, 1, true, 1);
    EXPECT_EQ(Pump(), "816/0 768/0");
    EXPECT_EQ(gEvents[0].agent, nullptr) << "no picking, no agent";

    // The service functions are lambdas without captures, as plain function pointers demand, so
    // whatever they touch has to be static.
    static TestAgent door("Door Left");
    static int32_t pickedX = -1, pickedY = -1;
    InputAgentServices& services = GetInputAgentServices();
    services.mpWeakId = [](Agent* a) -> WeakPointerID* { return FromAgent(a); };
    services.mpGetName = [](Agent* a) { return String(FromAgent(a)->name.c_str()); };
    services.mpAgentAtScreenPos = [](int32_t x, int32_t y, bool selectableOnly, Scene*) -> Agent* {
        pickedX = x;
        pickedY = y;
        // Two things are tested at once: picking has to ask for selectable agents only, and the
        // door covers just the pixels left of x = 200.
        return selectableOnly && x < 200 ? AsAgent(&door) : nullptr;
    };
    // The script receives the agent as its name, a plain Lua string, which is what clicked holds
    // afterwards.
    ScriptHooks::SetAgentPusher([](lua_State* L, Agent* a) {
        lua_pushstring(L, a ? FromAgent(a)->name.c_str() : "");
        return String(a ? FromAgent(a)->name.c_str() : "");
    });
    ScriptManager::RunString("clicked = '' function OnDoor_LeftClick(e) clicked = e.agentName end", false);
    // "<AGENT>" is replaced by the agent's name with the space turned into an underscore: "Door
    // Left" makes "OnDoor_LeftClick". The mapping is for type 1, so the release calls it and the
    // press does not.
    mapper.AddEvent(816, 1, String("On<AGENT>Click"), -1);
    window::PostButton(layer, 1, false, 1);
    EXPECT_EQ(Pump(), "816/1 768/1");
    // The release came without a new move, so picking used the pointer's last position of 100, 50.
    EXPECT_EQ(pickedX, 100);
    EXPECT_EQ(pickedY, 50);
    EXPECT_EQ(gEvents[0].agent, AsAgent(&door));
    EXPECT_EQ(ScriptManager::RunString("return clicked", false)[0], String("Door Left"));

    // The press reads the cursor, which follows the pointer at each delivery.
    window::PostMouseMotion(layer, 300, 50);
    EXPECT_EQ(Pump(), "784/0");
    window::PostButton(layer, 1, true, 1);
    EXPECT_EQ(Pump(), "816/0 768/0");
    EXPECT_EQ(pickedX, 300);
    EXPECT_EQ(gEvents[0].agent, nullptr) << "nothing under the pointer";
}

// A back buffer of twice the client's size is shown stretched over it: the
// pointer's client pixels reach the cursor and the events as the back-buffer
// pixels shown there, a cursor placed by the engine warps the pointer back,
// and a press read with the move that led to it lands where the move went.
struct DoubleBackBuffer : EngineRenderer {
    bool InitializeForWindow(void*) override { return true; }
    void Shutdown(bool) override {}
    bool RenderSceneFrame() override { return false; }
    void RenderSkippedFrame() override {}
    // Asks the window on each call, so the factor of two holds whatever the client's size is. The
    // layer has to be set before the renderer is installed.
    bool GetBackBufferSize(int32_t* w, int32_t* h) override {
        int32_t cw = 0, ch = 0;
        window::GetClientSize(layer, &cw, &ch);
        *w = 2 * cw;
        *h = 2 * ch;
        return true;
    }
    window::Window* layer = nullptr;
};

TEST_F(WindowInput, PointerPixelsAreScaledToAStretchedBackBuffer) {
    DoubleBackBuffer renderer;
    renderer.layer = layer;
    // The engine's renderer is put back at the end, because the pointer installed here is to a
    // local object. The checks in between are EXPECTs for that reason: an ASSERT would leave the
    // test early and keep the dead pointer in place.
    EngineRenderer* saved = GetEngineServices().mpRenderer;
    GetEngineServices().mpRenderer = &renderer;
    static int32_t pickedX = -1, pickedY = -1;
    GetInputAgentServices().mpAgentAtScreenPos = [](int32_t x, int32_t y, bool, Scene*) -> Agent* {
        pickedX = x;
        pickedY = y;
        return nullptr;
    };
    window::PostMouseMotion(layer, 100, 50);
    EXPECT_EQ(Pump(), "784/0");
    EXPECT_FLOAT_EQ(gEvents[0].x, GameWindow::PixelToLogicalPos(200, 100).x);
    // The cursor counts in back-buffer pixels: client 100, 50 becomes 200, 100.
    EXPECT_EQ(Cursor::GetFirstCursor()->GetDevicePos().x, 200.0f);
    EXPECT_EQ(Cursor::GetFirstCursor()->GetDevicePos().y, 100.0f);
    window::PostMouseMotion(layer, 150, 60);
    window::PostButton(layer, 1, true, 1);
    EXPECT_EQ(Pump(), "784/0 816/0 768/0");
    // The move and the press are read in one pump, and the press already uses the new place: 2 *
    // 150 = 300 and 2 * 60 = 120.
    EXPECT_EQ(pickedX, 300);
    EXPECT_EQ(pickedY, 120);
    Cursor::GetFirstCursor()->SetPos(400, 200);
    int32_t x = 0, y = 0;
    window::GetCursorPosition(layer, &x, &y);
    // The way back halves the position: a cursor set to 400, 200 puts the system pointer at client
    // pixel 200, 100.
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 100);
    window::PostButton(layer, 1, false, 1);
    Pump();
    GetEngineServices().mpRenderer = saved;
}

TEST_F(WindowInput, TheSystemMessageModeSwallowsKeyUpsAndBlocksInput) {
    GameWindow_GameMode* mode = GameMode();
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->GetModeIndex(), 1);
    // Changing the mode also switches the mapper's events off for the whole process, so the test
    // has to return to mode 1 before it ends.
    mode->SetMode(2);
    EXPECT_FALSE(InputMapper::AreEventsEnabled());
    window::Message up;
    up.kind = window::eMessage_KeyUp;
    up.scan = 0x1E;
    int32_t result = 0;
    // The message is given straight to the mode to see its answer: true means that it was handled,
    // and the result handed back is 1.
    EXPECT_TRUE(mode->ProcessWindowMessage(up, &result));
    EXPECT_EQ(result, 1);
    window::PostScanKey(layer, SDL_SCANCODE_A, true, false, false);
    window::PostScanKey(layer, SDL_SCANCODE_A, false, false, false);
    EXPECT_EQ(Pump(), "");
    mode->SetMode(1);
    EXPECT_TRUE(InputMapper::AreEventsEnabled());
}

TEST_F(WindowInput, APadGivesRemappedButtonsSticksAndTriggers) {
    const int32_t pad = window::AttachVirtualPad();
    ASSERT_GE(pad, 0);
    devices.push_back(pad);
    EXPECT_EQ(Poll(), "") << "a pad at rest reports nothing";
    EXPECT_TRUE(PadInput::IsXInputPadConnected());
    window::SetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, true);
    // As with the mouse, the button's own code 512 comes first and the shared 768 follows.
    EXPECT_EQ(Poll(), "512/0 768/0");
    window::SetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_EQ(Poll(), "512/1 768/1");

    window::SetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    EXPECT_EQ(Poll(), "1024/0");
    EXPECT_NEAR(gEvents[0].x, 1.0f, 1e-5f);
    EXPECT_EQ(gEvents[0].y, 0.0f);
    window::SetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 5000);
    // The stick went from full deflection to 5000, so one more event has to report the return to
    // 0. Without it a listener would go on seeing 1.
    EXPECT_EQ(Poll(), "1024/0");
    EXPECT_EQ(gEvents[0].x, 0.0f) << "inside the dead zone";
    window::SetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    EXPECT_EQ(Poll(), "1024/0");
    EXPECT_NEAR(gEvents[0].y, 1.0f, 1e-5f) << "SDL's down is the engine's up negated";

    window::SetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    // One trigger gives two events with opposite signs: -1 on 1026 and 1 on 1027.
    EXPECT_EQ(Poll(), "1026/0 1027/0");
    EXPECT_FLOAT_EQ(gEvents[0].x, -1.0f);
    EXPECT_FLOAT_EQ(gEvents[1].x, 1.0f);

    // Code 520 is refused for the pad but accepted in the joystick test below, so the answer
    // depends on the device that is connected.
    EXPECT_FALSE(PadInput::SupportsInputEvent(520));
    EXPECT_TRUE(PadInput::SupportsInputEvent(512));
    EXPECT_EQ(PadInput::GetVibrationNumAxes(), 2);
    PadInput::SetVibration(0.5f, 1.0f);
    uint16_t low = 0, high = 0;
    ASSERT_TRUE(window::GetVirtualRumble(pad, &low, &high));
    // The strength is scaled to 65535 and truncated: 0.5 gives 32767.5 and so 32767, while 1.0
    // gives the full 65535.
    EXPECT_EQ(low, 32767);
    EXPECT_EQ(high, 65535);
}

TEST_F(WindowInput, TheJoystickReportsItsHatDoubleClickCursorAndForce) {
    const int32_t stick = window::AttachVirtualJoystick("Logitech Dual Action", 2);
    ASSERT_GE(stick, 0);
    devices.push_back(stick);
    // The joystick is looked for in this call, so it has to follow the attachment.
    PadInput::InitDirectInput();
    EXPECT_TRUE(PadInput::HasJoystick());
    EXPECT_TRUE(PadInput::IsJoystickAlternateLayout());
    EXPECT_TRUE(PadInput::SupportsInputEvent(520)) << "the alternate layout has the triggers' buttons";
    EXPECT_EQ(Poll(), "524/1") << "the stored hat starts at up; a centred one releases it once";
    EXPECT_EQ(Poll(), "");
    window::SetVirtualHat(stick, 0, SDL_HAT_RIGHTUP);
    // A diagonal hat counts as two directions held together, 524 for up and 526 for right.
    EXPECT_EQ(Poll(), "524/0 526/0");

    // Button 1 gives A in the alternate layout.
    const auto press = [&](bool down) {
        window::SetVirtualButton(stick, 1, down);
        return Poll();
    };
    EXPECT_EQ(press(true), "512/0 768/0");
    EXPECT_EQ(press(false), "512/1 768/1");
    // The clock moves 0.2 s in two steps, each taken over by UpdateFrameTime. That keeps the
    // second press inside the 0.35 s limit for a double click.
    apptest::Advance(0.1);
    GameEngine::UpdateFrameTime(0.0f);
    apptest::Advance(0.1);
    GameEngine::UpdateFrameTime(0.0f);
    EXPECT_EQ(press(true), "772/1") << "the second press within 0.35 s";
    EXPECT_EQ(press(false), "512/1 768/1");

    // With its events off, the stick drives a virtual cursor. Full deflection moves it 8 per poll:
    // 1270 becomes 1278, the next step to 1286 is cut to 1280, and the third poll changes nothing
    // and stays silent.
    PadInput::SetJoystickEnabled(false);
    PadInput::SetJoystickCursorPos(1270.0f, 480.0f);
    window::SetVirtualAxis(stick, 0, 32767);
    EXPECT_EQ(Poll(), "784/0");
    EXPECT_FLOAT_EQ(gEvents[0].x, 1278.0f);
    EXPECT_EQ(Poll(), "784/0");
    EXPECT_FLOAT_EQ(gEvents[0].x, 1280.0f) << "held at the limit";
    EXPECT_EQ(Poll(), "");

    EXPECT_EQ(PadInput::GetVibrationNumAxes(), 2);
    // Taking the record empties it, so the text below holds only the forces of the next call.
    window::TakeForceRecord();
    PadInput::SetVibration(0.25f, 1.0f);
    // Each entry is an axis and its force on a scale of 10000, so 0.25 gives 2500.
    EXPECT_EQ(window::TakeForceRecord(), "0:2500 1:10000");
}

TEST_F(WindowInput, RawMiceDriveTheirOwnCursors) {
    Cursor::SetMultipleEnabled(true);
    window::PostRawMouse(layer, 101, 0, 0, window::eRaw_LeftDown, 0);
    window::PostRawMouse(layer, 202, 0, 0, window::eRaw_Button4Down | window::eRaw_Button5Down, 0);
    window::PostRawMouse(layer, 202, 0, 0, window::eRaw_Wheel, -120);
    // Cursors are numbered in the order in which the devices first report: 101 gets 0 and 202 gets
    // 1. Device 202 holds two buttons down in one packet, but only 771/0 is recorded for it.
    EXPECT_EQ(Pump(), "816/0 768/0 771/0 802/1");
    EXPECT_EQ(gEvents[0].controller, 0);
    EXPECT_EQ(gEvents[2].controller, 1);
    EXPECT_EQ(RawPointers::GetCount(), 2);
    EXPECT_EQ(Cursor::GetNumCursors(), 2);
    EXPECT_TRUE(RawPointers::IsCaptured());
    // One packet with many flags: one event per flag, in the flags' order.
    window::PostRawMouse(layer, 101, 0, 0,
                         window::eRaw_LeftDown | window::eRaw_LeftUp | window::eRaw_MiddleDown |
                             window::eRaw_MiddleUp | window::eRaw_RightDown | window::eRaw_RightUp |
                             window::eRaw_Button5Up | window::eRaw_Wheel,
                         120);
    EXPECT_EQ(Pump(), "816/0 768/0 816/1 768/1 770/0 770/1 817/0 769/0 817/1 769/1 771/1 801/1");

    // The first device's capture put it at the system cursor: a move from its start.
    EXPECT_EQ(Poll(), "784/0");
    EXPECT_EQ(gEvents[0].controller, 0);
    window::PostRawMouse(layer, 202, 7, 3, 0, 0);
    // Only the messages are pumped, because a raw move produces no event by itself. The pointer's
    // new place is reported by the next poll.
    Application_PC::PumpMessages();
    EXPECT_EQ(Poll(), "784/0");
    EXPECT_EQ(gEvents[0].controller, 1);
    EXPECT_EQ(Poll(), "") << "only pointers that moved";

    window::PostRawMouse(layer, 101, -5000, 0, 0, 0);
    Application_PC::PumpMessages();
    EXPECT_FALSE(RawPointers::IsCaptured()) << "leaving the view releases the system cursor";
    EXPECT_EQ(RawPointers::GetPosition(0).x, 0.0f) << "clamped to the view's edge";
    // An index with no pointer behind it gives -1, not a cursor.
    EXPECT_EQ(RawPointers::GetCursorIndex(5), -1);
}

// While a window holds the mouse capture raw records wait: no entry, no
// capture of the system mouse, no events; once it lets go they count.
TEST_F(WindowInput, RawMiceWaitWhileAWindowHasTheMouseCaptured) {
    Cursor::SetMultipleEnabled(true);
    // The count is taken as it stands and compared later, so the test does not depend on an empty
    // list at the start.
    const int32_t entries = RawPointers::GetCount();
    window::SetCapture(layer, true);
    EXPECT_TRUE(window::IsMouseCaptured());
    window::PostRawMouse(layer, 101, 0, 0, window::eRaw_LeftDown, 0);
    EXPECT_EQ(Pump(), "");
    EXPECT_EQ(RawPointers::GetCount(), entries);
    EXPECT_FALSE(RawPointers::IsCaptured());

    window::SetCapture(layer, false);
    EXPECT_FALSE(window::IsMouseCaptured());
    window::PostRawMouse(layer, 101, 0, 0, window::eRaw_LeftDown, 0);
    // Just the arrival of events is checked, not their text.
    EXPECT_NE(Pump(), "");
    EXPECT_GE(RawPointers::GetCount(), 1);
    EXPECT_TRUE(RawPointers::IsCaptured());
    // Out of the view again: the system cursor is let go.
    window::PostRawMouse(layer, 101, -5000, 0, 0, 0);
    Application_PC::PumpMessages();
    EXPECT_FALSE(RawPointers::IsCaptured());
}

// Which position each pointer of the window reports, and where a move of it goes.
TEST_F(WindowInput, PointersFollowTheJoystickCursorOrTheRawMice) {
    GameWindow_WTL* gameWindow = GameEngine::GetGameWindow();
    int32_t x = -1, y = -1;

    // The system mouse: one pointer, id 0, at the system cursor.
    window::WarpCursor(layer, 12, 34);
    EXPECT_EQ(gameWindow->GetNumPointers(), 1);
    // With the system mouse the index does not matter: even 3 gives the id 0.
    EXPECT_EQ(gameWindow->GetPointerId(3), 0);
    gameWindow->GetPointerPosition(x, y, 0);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 34);
    gameWindow->GetPointerPosition(x, y, 1);
    // Both outputs are overwritten for a pointer that does not exist; the 12 from the call before
    // must not remain.
    EXPECT_EQ(x, 0) << "only pointer 0 without raw mice";

    // A move of pointer 0 is also the joystick's virtual cursor, which
    // pointer 0 reports, truncated, while the joystick's events are off.
    gameWindow->OnPointerMove(0, 40, 50);
    EXPECT_EQ(PadInput::GetJoystickCursorPos().x, 40.0f);
    EXPECT_EQ(PadInput::GetJoystickCursorPos().y, 50.0f);
    PadInput::SetJoystickEnabled(false);
    PadInput::SetJoystickCursorPos(70.75f, 80.5f);
    gameWindow->GetPointerPosition(x, y, 0);
    // Turned on again before the checks, since the setting is shared and the rest of the test
    // needs the joystick's events on.
    PadInput::SetJoystickEnabled(true);
    EXPECT_EQ(x, 70);
    EXPECT_EQ(y, 80);

    // Multiple-cursor mode: one pointer per raw mouse, its cursor the id.
    Cursor::SetMultipleEnabled(true);
    window::PostRawMouse(layer, 101, 0, 0, window::eRaw_LeftDown, 0);
    window::PostRawMouse(layer, 202, 0, 0, window::eRaw_LeftDown, 0);
    Pump();
    // Asserted because the checks below address pointer 1. The two button records above are enough
    // to enter both mice in the list.
    ASSERT_EQ(gameWindow->GetNumPointers(), 2);
    struct Case {
        int32_t index, id;
    };
    // Indexes just past either end of the list, 2 and -1, give the id -1.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, -1}, Case{-1, -1}})
        EXPECT_EQ(gameWindow->GetPointerId(c.index), c.id) << c.index;
    EXPECT_EQ(gameWindow->FindPointerIndex(1), 1);
    gameWindow->OnPointerMove(1, 25, 35);
    EXPECT_EQ(RawPointers::GetPosition(1).x, 25.0f);
    EXPECT_EQ(RawPointers::GetPosition(1).y, 35.0f);
    gameWindow->GetPointerPosition(x, y, 1);
    EXPECT_EQ(x, 25);
    EXPECT_EQ(y, 35);
    gameWindow->OnPointerMove(1, -300, 35);
    // The request for x = -300 is clamped to the view's left edge instead of being refused.
    EXPECT_EQ(RawPointers::GetPosition(1).x, 0.0f) << "held within the view";
    gameWindow->GetPointerPosition(x, y, 7);
    EXPECT_EQ(x, 0) << "an index outside the list";
    EXPECT_EQ(y, 0);
    // Remembered so that the move of the unknown pointer 9 can be shown to leave both existing
    // pointers where they were.
    const Vector2 first = RawPointers::GetPosition(0);
    gameWindow->OnPointerMove(9, 5, 5);
    EXPECT_EQ(RawPointers::GetPosition(0).x, first.x) << "no such pointer: nothing moves";
    EXPECT_EQ(RawPointers::GetPosition(1).x, 0.0f);
}

TEST_F(WindowInput, CursorsReadTheirLookAndRolloversSwitchIt) {
    Cursor* cursor = Cursor::GetFirstCursor();
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->GetSize(), 24.0f);
    EXPECT_EQ(cursor->GetOffset().x, 1.0f);
    // The valid indexes run from 0 to the count minus one. Both neighbours of that range give
    // null, and a position asked for by a bad index is zero.
    EXPECT_EQ(Cursor::GetCursorByIndex(-1), nullptr);
    EXPECT_EQ(Cursor::GetCursorByIndex(Cursor::GetNumCursors()), nullptr);
    EXPECT_EQ(Cursor::GetLogicalPosByIndex(9).x, 0.0f);

    auto* own = new PropertySet();
    own->SetKeyValue<float>("Cursor Size", 32.0f);
    own->SetKeyValue<float>("Cursor Offset X", 0.0f);
    own->SetKeyValue<float>("Cursor Offset Y", 0.0f);
    const Handle<PropertySet> ownHandle = apptest::CachedPropertySet("own_cursor.prop", own);
    // The texture and the colour are set before the properties, because the point is what applying
    // a set without those keys does to them.
    cursor->SetTexture(
        Handle<K7Texture>(ResourceAddress(String("arrow.d3dtx")), GetMetaClassDescription<K7Texture>()));
    cursor->SetColor(Color{0.5f, 0.5f, 0.5f, 1.0f});
    cursor->SetProperties(ownHandle);
    EXPECT_EQ(cursor->GetSize(), 32.0f);
    EXPECT_EQ(cursor->GetOffset().y, 0.0f);
    EXPECT_TRUE(cursor->GetTexture().IsEmpty()) << "no \"Cursor Texture\" clears the texture";
    EXPECT_EQ(cursor->GetColor().r, 0.5f) << "and only the texture";

    // An agent with the rollover module whose cursor look is 48.
    auto* hover = new PropertySet();
    hover->SetKeyValue<float>("Cursor Size", 48.0f);
    const Handle<PropertySet> hoverHandle = apptest::CachedPropertySet("hover_cursor.prop", hover);
    const Handle<PropertySet> module = apptest::CachedPropertySet("module_rollover.prop", new PropertySet());
    TestAgent door("Door");
    auto* doorProps = new PropertySet();
    door.props = apptest::CachedPropertySet("door.prop", doorProps);
    // Inheriting from the module is what qualifies an agent for a rollover: door gets this parent,
    // plain below does not.
    doorProps->AddParent(module);
    doorProps->SetKeyValue<Handle<PropertySet>>("Rollover Cursor Props", hoverHandle);
    InputAgentServices& services = GetInputAgentServices();
    services.mpWeakId = [](Agent* a) -> WeakPointerID* { return FromAgent(a); };
    services.mpGetName = [](Agent* a) { return String(FromAgent(a)->name.c_str()); };
    services.mpGetObjOwner = [](Agent* a) { return &FromAgent(a)->data; };
    ScriptHooks::AgentServices agents;
    agents.mpGetProps = [](Agent* a) { return FromAgent(a)->props; };
    ScriptHooks::SetAgentServices(agents);
    ScriptHooks::SetAgentPusher([](lua_State* L, Agent* a) {
        lua_pushstring(L, a ? FromAgent(a)->name.c_str() : "");
        return String(a ? FromAgent(a)->name.c_str() : "");
    });

    TestAgent plain("Plain");
    plain.props = apptest::CachedPropertySet("plain.prop", new PropertySet());
    Rollover::SetupAgent(AsAgent(&plain), module);
    EXPECT_EQ(Rollover::Find(AsAgent(&plain)), nullptr) << "it does not inherit the module";
    cursor->SetHoverAgent(AsAgent(&plain));
    // An agent without a rollover is not kept as the hover agent at all.
    EXPECT_EQ(cursor->GetHoverAgent(), nullptr);

    // Lock counts are compared with a starting value because the cache or other handles may
    // already hold locks of their own.
    const int32_t hoverLocks = hoverHandle.GetObjectInfo()->GetLockCount();
    Rollover::SetupAgent(AsAgent(&door), module);
    Rollover* rollover = Rollover::Find(AsAgent(&door));
    ASSERT_NE(rollover, nullptr);
    EXPECT_EQ(hoverHandle.GetObjectInfo()->GetLockCount(), hoverLocks + 1);
    cursor->SetHoverAgent(AsAgent(&door));
    // Hovering only lends the look: 48 comes from the agent's set while it is hovered, and
    // clearing the agent brings back the cursor's own 32.
    EXPECT_EQ(cursor->GetSize(), 48.0f) << "the rollover's look";
    cursor->ClearHoverAgent();
    EXPECT_EQ(cursor->GetSize(), 32.0f) << "the own look again";

    ScriptManager::RunString("rolled = '' function RolledOn(a) rolled = 'on ' .. a end", false);
    cursor->SetRolledOnFunction(String("RolledOn"));
    cursor->SetHoverAgent(AsAgent(&door));
    // The function is called with the agent as the pusher presents it, here the name "Door". While
    // such a function is set, the rollover's look is not applied, so the size stays at 32.
    EXPECT_EQ(ScriptManager::RunString("return rolled", false)[0], String("on Door"));
    EXPECT_EQ(cursor->GetSize(), 32.0f) << "the rolled-on function leaves the look";
    Cursor::ClearAllScriptFunctions();
    EXPECT_TRUE(cursor->GetRolledOnFunction().empty());
    Cursor::ClearAllHoverAgents();

    // The held look stays locked while the key names it.
    const Handle<PropertySet> other = apptest::CachedPropertySet("other_cursor.prop", new PropertySet());
    const int32_t otherLocks = other.GetObjectInfo()->GetLockCount();
    doorProps->SetKeyValue<Handle<PropertySet>>("Rollover Cursor Props", other);
    // The new value reaches the rollover through a queued callback, so the lock moves from the old
    // set to the new one only after this flush.
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(hoverHandle.GetObjectInfo()->GetLockCount(), hoverLocks);
    EXPECT_EQ(other.GetObjectInfo()->GetLockCount(), otherLocks + 1);
    doorProps->SetKeyValue<Handle<PropertySet>>("Rollover Cursor Props", Handle<PropertySet>());
    PropertySet::FlushPendingCallbacks();
    // An empty handle releases the last look without locking another, which brings the count back
    // to its start.
    EXPECT_EQ(other.GetObjectInfo()->GetLockCount(), otherLocks);
    // The agents are locals and their object data is dropped here, while the services and property
    // sets it was made with are still in place.
    door.data.ClearObjData();
    plain.data.ClearObjData();
}

}  // namespace
}  // namespace windowinput_test
