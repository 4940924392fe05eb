// The input device script functions over the window layer's virtual pads
// and joysticks: which codes the platform produces, the confirm and cancel
// arrangement of the remap table, vibration and its axes, the controller's
// family, the keyboard layout of fixture keymaps, and the fixed answers.
#include <SDL.h>

#include <string>
#include <vector>

#include "app/apptest.h"
#include "gameengine/app/shell/input/inputmapper.h"
#include "gameengine/app/shell/input/padinput.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "platform/window/pads.h"
#include "platform/window/window.h"

namespace luainputdevices_test {
namespace {

// Runs the text as a chunk and turns each returned value into text, so true arrives as "true". A
// chunk that returns nothing gives an empty vector, which keeps "no result" apart from a nil
// result.
std::vector<std::string> Lua(const std::string& text) {
    std::vector<std::string> out;
    for (const String& value : ScriptManager::RunString(text.c_str(), false))
        out.emplace_back(value.c_str());
    return out;
}

// Puts "return " before the expression and insists on exactly one value. Any other count becomes
// text such as "<0 results>", so a comparison fails with the count in its message instead of
// reading from an empty vector.
std::string One(const std::string& expression) {
    const std::vector<std::string> out = Lua("return " + expression);
    return out.size() == 1 ? out[0] : "<" + std::to_string(out.size()) + " results>";
}

class InputDeviceFunctions : public apptest::EngineCycleTest {
protected:
    // The devices go before the pad update and the joystick setup, so both refresh without them.
    // The keymap override and the remap table are reset as well, because tests replace the one and
    // add pairs to or destroy the other. All of this comes before the base class takes its own
    // state down.
    void TearDown() override {
        for (int32_t id : devices)
            window::DetachVirtualDevice(id);
        window::UpdatePads();
        PadInput::InitDirectInput();
        window::SetKeymapOverride(nullptr);
        InputMapper::CreateRemapTable();
        EngineCycleTest::TearDown();
    }
    // The update after attaching makes the pad visible to the script functions at once; the
    // recorded id is what TearDown detaches.
    int32_t Attach(const window::VirtualPadDesc& desc) {
        const int32_t id = window::AttachVirtualPad(desc);
        EXPECT_GE(id, 0);
        devices.push_back(id);
        window::UpdatePads();
        return id;
    }
    // A joystick is picked up by PadInput::InitDirectInput and not by the pad update, so it cannot
    // go through Attach. The number of force axes given here is the one InputGetVibrationNumAxes
    // answers later.
    int32_t AttachJoystick(const char* name, int32_t forceAxes) {
        const int32_t id = window::AttachVirtualJoystick(name, forceAxes);
        EXPECT_GE(id, 0);
        devices.push_back(id);
        PadInput::InitDirectInput();
        return id;
    }
    // Ids that TearDown still has to detach. A test that detaches a device itself must empty this
    // list, or the same id would be detached twice.
    std::vector<int32_t> devices;
};

TEST_F(InputDeviceFunctions, TheFixedAnswersAndTheFunctionsWithoutEffect) {
    struct Row {
        const char* call;
        const char* result;
    };
    const Row rows[] = {
        {"InputSupportsJoystick()", "true"},  {"InputHasKeyboard()", "true"},
        {"InputSupportsKeyboard()", "true"},  {"InputHasMouse()", "true"},
        {"InputSupportsMouse()", "true"},     {"InputHasTouch()", "false"},
        {"InputSupportsTouch()", "false"},    {"AppleControllerIsConnected()", "false"},
        {"InputPCMouseButtonsAreSwapped()", "false"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(One(row.call), row.result) << row.call;
    // These must return no value at all: a returned nil would make the vector one entry long and
    // fail the check.
    for (const char* call :
         {"InputEnableNunchuk(true)", "InputSetVibration(1, 1)", "AppleGameControllerSetConnectedCallback('f')",
          "AppleGameControllerSetDisconnectedCallback('f')", "InputSetTouchEnabled(true)"})
        EXPECT_TRUE(Lua(call).empty()) << call;
    EXPECT_EQ(One("InputPCIsVKeyPressed(65)"), "false") << "no key is held";
}

TEST_F(InputDeviceFunctions, TheCodesThePlatformProducesFollowTheRemapTableAndTheController) {
    PlatformInputMapper* table = InputMapper::GetRemapTable();
    ASSERT_NE(table, nullptr);
    // No pair leads to 784, yet the function answers true for it below, so that answer cannot rest
    // on the table alone.
    EXPECT_FALSE(table->HasTarget(784));
    EXPECT_EQ(One("InputPlatformSupportsEvent(784)"), "true") << "the mouse move needs no remap pair";
    EXPECT_EQ(One("InputPlatformSupportsEvent(1025)"), "false") << "no controller";
    EXPECT_EQ(One("InputPlatformSupportsEvent(512)"), "false");
    EXPECT_EQ(One("InputPlatformSupportsEvent(768)"), "true");
    EXPECT_EQ(One("InputPlatformSupportsEvent(900)"), "false") << "an unmarked code";
    EXPECT_EQ(One("InputPlatformSupportsEvent(1280)"), "false");
    // The source comes first and the target second. 900 answered false just before, so the added
    // pair alone turns it to true, while the same kind of pair leaves 1280 at false.
    table->AddMapping(0x1200, 900);
    table->AddMapping(0x1201, 1280);
    EXPECT_EQ(One("InputPlatformSupportsEvent(900)"), "true") << "a marked code";
    EXPECT_EQ(One("InputPlatformSupportsEvent(1280)"), "false") << "marked, but never produced here";

    // A controller with the face buttons A and B only.
    window::VirtualPadDesc desc;
    // With two buttons in the mask, 512 and 513 answer true but 514 and 524 false: those answers
    // follow the single buttons the pad reports, not merely the presence of a pad.
    desc.buttons = window::ePad_A | window::ePad_B;
    Attach(desc);
    EXPECT_EQ(One("InputPlatformSupportsEvent(1025)"), "true");
    EXPECT_EQ(One("InputPlatformSupportsEvent(512)"), "true");
    EXPECT_EQ(One("InputPlatformSupportsEvent(513)"), "true");
    EXPECT_EQ(One("InputPlatformSupportsEvent(514)"), "false") << "it has no X";
    EXPECT_EQ(One("InputPlatformSupportsEvent(524)"), "false") << "nor a D-pad";
    EXPECT_EQ(One("InputHasJoystick()"), "true");
}

TEST_F(InputDeviceFunctions, ConfirmAndCancelAreSwappedUnlessButtonZeroComesFromAConfirmSource) {
    struct Case {
        const char* arrangement;
        void (*arrange)();
        const char* swapped;
    };
    // ReplaceSource takes the target, the old source and the new one. Moving 512 from 0x1100 to
    // 0x1101 leaves its source without a pair to 768, which reads as swapped; adding 0x1101 to 768
    // turns the answer back to false. Without a table no confirm source can be found, so the
    // answer is true.
    const Case cases[] = {
        {"the default table", [] {}, "false"},
        {"button 0 from B", [] { InputMapper::GetRemapTable()->ReplaceSource(512, 0x1100, 0x1101); }, "true"},
        {"button 0 from B, which also confirms",
         [] {
             InputMapper::GetRemapTable()->ReplaceSource(512, 0x1100, 0x1101);
             InputMapper::GetRemapTable()->AddMapping(0x1101, 768);
         },
         "false"},
        {"no table", [] { InputMapper::DestroyRemapTable(); }, "true"},
    };
    for (const Case& c : cases) {
        // Each case starts from a new table, since the arrangements edit it and the last one
        // destroys it.
        InputMapper::CreateRemapTable();
        c.arrange();
        EXPECT_EQ(One("InputSwapsConfirmCancelButtons()"), c.swapped) << c.arrangement;
    }
}

TEST_F(InputDeviceFunctions, VibrationDrivesTheControllersRumbleElseTheJoysticksForce) {
    EXPECT_EQ(One("InputGetVibrationNumAxes()"), "0");
    const int32_t pad = Attach(window::VirtualPadDesc());
    EXPECT_EQ(One("InputGetVibrationNumAxes()"), "2") << "a rumbling controller";
    // Both start at 0 and the first read of the motors is not asserted, so the zero checks hold
    // whether or not that call fills them in.
    uint16_t low = 0, high = 0;
    // The motors of the active controller run: none is active before a pad
    // has reported a change, so nothing vibrates yet.
    PadInput::SetActiveXInputPad(-1);
    EXPECT_TRUE(Lua("InputSetVibrationEx(1)").empty());
    window::GetVirtualRumble(pad, &low, &high);
    EXPECT_EQ(low, 0) << "no active controller";
    EXPECT_EQ(high, 0);
    // The press is the change to be reported. The pad update has to come before the poll, which
    // then sees the new state and makes this pad the active one.
    window::SetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, true);
    window::UpdatePads();
    ASSERT_TRUE(PadInput::PollXInputPads());
    ASSERT_NE(PadInput::GetActiveXInputPad(), -1) << "the pad that reported a change";
    EXPECT_TRUE(Lua("InputSetVibrationEx(1)").empty());
    ASSERT_TRUE(window::GetVirtualRumble(pad, &low, &high));
    EXPECT_EQ(low, 65535);
    EXPECT_EQ(high, 65535);
    // The strength is scaled to 16 bits and cut, not rounded: 0.5 * 65535 = 32767.5 gives 32767,
    // and 0.25 further down gives 16383 from 16383.75.
    Lua("InputSetVibrationEx(0.5)");
    ASSERT_TRUE(window::GetVirtualRumble(pad, &low, &high));
    EXPECT_EQ(low, 32767);
    EXPECT_EQ(high, 32767) << "two axes: the right motor follows the left";
    // A second argument sets the right motor by itself, and 0 counts as a given value: the right
    // motor stops instead of following the left.
    Lua("InputSetVibrationEx(0.25, 0)");
    ASSERT_TRUE(window::GetVirtualRumble(pad, &low, &high));
    EXPECT_EQ(low, 16383);
    EXPECT_EQ(high, 0);
    // The controller has to be gone before the joystick part, because a rumbling controller is
    // served ahead of a joystick.
    window::DetachVirtualDevice(pad);
    devices.clear();
    window::UpdatePads();

    window::VirtualPadDesc still;
    still.rumble = false;
    Attach(still);
    EXPECT_EQ(One("InputGetVibrationNumAxes()"), "0") << "a controller without motors";
    window::DetachVirtualDevice(devices.back());
    devices.clear();
    window::UpdatePads();

    struct Joystick {
        int32_t forceAxes;
        const char* axes;
        const char* forces;
    };
    // The record lists axis:force pairs. A strength of 0.5 arrives as 5000 on every axis the stick
    // has, so two axes give "0:5000 1:5000".
    for (const Joystick& j : {Joystick{1, "1", "0:5000"}, Joystick{2, "2", "0:5000 1:5000"}}) {
        const int32_t stick = AttachJoystick("Logitech Dual Action", j.forceAxes);
        EXPECT_EQ(One("InputGetVibrationNumAxes()"), j.axes);
        // The result is dropped on purpose: the next take should hold only what the vibration call
        // produced.
        window::TakeForceRecord();
        Lua("InputSetVibrationEx(0.5)");
        EXPECT_EQ(window::TakeForceRecord(), j.forces) << j.forceAxes << " force axes";
        window::DetachVirtualDevice(stick);
        devices.clear();
    }
}

TEST_F(InputDeviceFunctions, TheControllersFamilyTellsWhetherItIsAnXboxPad) {
    EXPECT_EQ(One("IsJoystickXbox()"), "false") << "no pad";
    // The two pads differ only in vendor and product, so the answer must come from those ids. The
    // first is detached and the pads updated before the second arrives, which leaves one
    // controller to ask about.
    window::VirtualPadDesc playstation;
    playstation.vendor = 0x054c;
    playstation.product = 0x09cc;
    const int32_t ps = Attach(playstation);
    EXPECT_EQ(One("IsJoystickXbox()"), "false");
    window::DetachVirtualDevice(ps);
    devices.clear();
    window::UpdatePads();
    window::VirtualPadDesc xbox;
    xbox.vendor = 0x045e;
    xbox.product = 0x028e;
    Attach(xbox);
    EXPECT_EQ(One("IsJoystickXbox()"), "true");
}

TEST_F(InputDeviceFunctions, TheKeyboardLayoutComesFromTheLetterKeys) {
    // Entry i is the character that the key at the US place of letter i produces; entry 0 belongs
    // to the A key and entry 25 to the Z key.
    const std::u32string us = U"abcdefghijklmnopqrstuvwxyz";
    // The letters of the keys at the US places A to Z.
    const std::u32string german = U"abcdefghijklmnopqrstuvwzyx";
    const std::u32string russian = U"фисвуапршолдьтщзйкыегмцчня";
    struct Case {
        const char* name;
        std::u32string letters;
        const char* locale;
        const char* layout;
    };
    // French: A and Q, Z and W change places, and the M place gives a comma.
    std::u32string frenchKeys = us;
    // The index counts from A: 0 is the A place, 12 is M, 16 is Q, 22 is W and 25 is Z.
    frenchKeys[0] = U'q';
    frenchKeys[12] = U',';
    frenchKeys[16] = U'a';
    frenchKeys[22] = U'z';
    frenchKeys[25] = U'w';
    // The first two rows have the same letters and differ in locale only, so the locale decides
    // between them. German differs from the US row just in Y and Z and is already "unknown".
    const Case cases[] = {
        {"US", us, "en_US", "QWERTY"},
        {"US under a Chinese input locale", us, "zh_CN", "SimplifiedChinese"},
        {"French", frenchKeys, "fr_FR", "AZERTY"},
        {"Russian", russian, "ru_RU", "Russian"},
        {"German", german, "de_DE", "unknown"},
        {"no letters", std::u32string(26, U'\0'), "", "unknown"},
    };
    for (const Case& c : cases) {
        // The loop below reads 26 entries, so a letter string that is too short has to stop the
        // test here.
        ASSERT_EQ(c.letters.size(), 26u) << c.name;
        window::Keymap keymap;
        for (size_t i = 0; i < 26; ++i)
            keymap.letters[i] = c.letters[i];
        keymap.locale = c.locale;
        window::SetKeymapOverride(&keymap);
        EXPECT_EQ(One("InputGetKeyboardLayout()"), c.layout) << c.name;
    }
    window::SetKeymapOverride(nullptr);
    // Without the override the layout depends on the machine running the test, so only the type
    // can be checked.
    EXPECT_EQ(One("type(InputGetKeyboardLayout())"), "string");
}

}  // namespace
}  // namespace luainputdevices_test
