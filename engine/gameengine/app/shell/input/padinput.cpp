// Gamepads and the joystick over the window layer's pads: their polls turn
// changes of buttons, sticks and triggers into input events; the platform's
// pad queries, vibration and the joystick's settings.
#include "gameengine/app/shell/input/padinput.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "gameengine/app/shell/input/cursor.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/app/shell/window/gamewindowmodes.h"
#include "gameengine/app/shell/input/inputmapper.h"
#include "platform/window/pads.h"
#include "platform/window/window.h"

namespace {

// Each scale is 1 / (1 - dead zone), so a stick at full deflection still gives exactly about 1: 1
// / (1 - 0.2395) = 1.3150 on the left, 1 / (1 - 0.2652) = 1.3609 on the right. Change a zone and
// its scale together.
constexpr float kLeftDeadZone = 0.23953979f;
constexpr float kLeftScale = 1.3149931f;
constexpr float kRightDeadZone = 0.26517534f;
constexpr float kRightScale = 1.3608688f;
constexpr float kDoubleClickSeconds = 0.35f;

// The last values polled from one pad, after dead zones and scaling. Events come from comparing a
// new record with this one.
struct PadRecord {
    int32_t mButtons = 0;
    float mLeftX = 0.0f, mLeftY = 0.0f, mRightX = 0.0f, mRightY = 0.0f;
    float mLeftTrigger = 0.0f, mRightTrigger = 0.0f, mCombined = 0.0f;
};

// The one joystick that InitDirectInput opened, with its last polled values and its settings. The
// stick values are kept as read, before y is negated for the event. mButtons is indexed by the
// device's own button number, not by input code.
struct JoystickRecord {
    bool mbPresent = false;
    bool mbXboxName = false;
    bool mbAlternate = false;
    bool mbForcePrepared = false;
    int32_t mForceAxes = 0;
    float mLeftX = 0.0f, mLeftY = 0.0f, mRightX = 0.0f, mRightY = 0.0f, mCombined = 0.0f;
    uint32_t mPov = 0;
    uint8_t mButtons[128] = {};
    // True reports the sticks as axis events; false lets the left stick move mCursor instead.
    bool mbEnabled = true;
    float mLeftDeadZone = 0.27466658f;
    float mRightDeadZone = 0.27466658f;
    Vector2 mCursor{640.0f, 480.0f};
    Vector2 mPreviousCursor{0.0f, 0.0f};
    Vector2 mCursorMin{0.0f, 0.0f};
    Vector2 mCursorMax{1280.0f, 960.0f};
    // Time of the last single press of 0x1100. At -1 the next press can't pair with an earlier
    // one, since any time from 0 up is more than 0.35 s later.
    float mLastPress = -1.0f;
};

// mActivePad is the pad that vibration goes to, -1 for none.
struct PadInputState {
    PadRecord mPads[window::kMaxPads];
    int32_t mActivePad = -1;
    JoystickRecord mJoystick;
};

PadInputState gPadInput;

// Works on the high byte only, so small jitter in the low byte causes no events. A high byte of 30
// gives 0.236, inside the left dead zone, and returns 0; 31 gives 0.244 and returns about 0.006,
// so the value leaves zero without a jump.
float StickValue(int16_t thumb, float deadZone, float scale) {
    float v = float(int8_t(thumb >> 8)) / 127.0f;
    // The high byte reaches -128, which would be -1.008.
    v = std::clamp(v, -1.0f, 1.0f);
    if (v > deadZone) return (v - deadZone) * scale;
    if (v < -deadZone) return (v + deadZone) * scale;
    return 0.0f;
}

// Maps 0..65535 to -1..1. No input gives exactly 0: 32767 gives -0.004 and 32768 gives 0.004, so a
// resting stick needs DeadZone to read as zero.
float AxisValue(int32_t raw) { return float(raw >> 8) / 255.0f * 2.0f - 1.0f; }

// Rescales what lies beyond the zone to the full range: with d = 0.25, 0.25 gives 0, 0.625 gives
// 0.5 and 1 gives 1. With d = 1 no value in -1..1 passes either test, so the division by zero is
// not reached.
float DeadZone(float a, float d) {
    if (a > d) return (a - d) / (1.0f - d);
    if (a < -d) return (a + d) / (1.0f - d);
    return 0.0f;
}

// A button's event at cursor 0 with the agent under it, through the remap table.
void QueueButton(int32_t code, int32_t type) {
    const Vector2 at = Cursor::GetLogicalPosByIndex(0);
    const Vector2 viewport = Cursor::GetViewportPosByIndex(0);
    Agent* agent = GameWindow::GetAgentAtScreenPos(int32_t(viewport.x), int32_t(viewport.y), true, nullptr);
    InputMapper::QueueRemappedEvent(code, type, at.x, at.y, agent, -1, nullptr);
}

// Axis codes are already generic and skip the remap table, unlike the button codes.
void QueueAxis(int32_t code, float x, float y) {
    InputMapper::QueueEvent(code, 0, x, y, nullptr, -1, nullptr);
}

bool ContainsNoCase(const std::string& text, const char* part) {
    std::string a = text, b = part;
    // The cast matters: tolower is undefined for a negative char, which a device name outside
    // ASCII can contain.
    for (char& c : a)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : b)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return a.find(b) != std::string::npos;
}

// The diagonals belong to two sets, so two directions can be held at once. A value in no set means
// no direction.
bool InDirection(uint32_t pov, const uint32_t (&set)[3]) {
    return pov == set[0] || pov == set[1] || pov == set[2];
}

// Takes effect once per joystick record. Until there is a game window and a joystick it returns
// without setting the flag, so a later call tries again. Two axes are the limit because
// SetVibration has only a left and a right value.
void PrepareForceFeedback() {
    JoystickRecord& js = gPadInput.mJoystick;
    if (js.mbForcePrepared || !GameWindow::Get() || !window::HasJoystick()) return;
    js.mbForcePrepared = true;
    js.mForceAxes = std::min(window::GetJoystickForceAxes(), 2);
}

// Maps 0..1 to 0..10000, so 0.5 becomes 5000; values outside are clamped first.
void SetConstantForce(int32_t axis, float value) {
    window::SetJoystickConstantForce(axis, int32_t(std::clamp(value, 0.0f, 1.0f) * 10000.0f));
}

// Queues an event only when the button's byte changed; bit 0x80 means pressed. Two presses of
// 0x1100 within 0.35 s make a double click: with presses at 10.0, 10.2 and 10.3 the first queues a
// normal press, the second queues 772 instead, and the third is a normal press again.
void JoystickButton(int32_t index, int32_t code, uint8_t value) {
    JoystickRecord& js = gPadInput.mJoystick;
    if (value == js.mButtons[index]) return;
    js.mButtons[index] = value;
    const bool pressed = (value & 0x80) != 0;
    if (code == 0x1100 && pressed) {
        const float now = GameEngine::GetTotalTime();
        if (now - js.mLastPress > kDoubleClickSeconds) {
            js.mLastPress = now;
        } else {
            const Vector2 at = Cursor::GetLogicalPosByIndex(0);
            const Vector2 viewport = Cursor::GetViewportPosByIndex(0);
            // Queued directly, not through the remap table, and in place of the press of 0x1100.
            // The release that follows is still queued as usual.
            InputMapper::QueueEvent(
                772, 1, at.x, at.y,
                GameWindow::GetAgentAtScreenPos(int32_t(viewport.x), int32_t(viewport.y), true, nullptr), -1,
                nullptr);
            // Forgets the pair, so a third quick press starts a new one.
            js.mLastPress = -1.0f;
            return;
        }
    }
    QueueButton(code, pressed ? 0 : 1);
}

}  // namespace

namespace PadInput {

// Opens the first acceptable joystick and ignores the rest. The record is reset first, so dead
// zones, cursor limits and the enabled flag return to their defaults even when nothing is found.
void InitDirectInput() {
    JoystickRecord& js = gPadInput.mJoystick;
    js = JoystickRecord();
    if (!window::InitializePads()) return;
    const int32_t count = window::GetJoystickCount();
    for (int32_t i = 0; i < count; ++i) {
        window::JoystickInfo info;
        if (!window::GetJoystickInfo(i, &info)) continue;
        const bool xbox = ContainsNoCase(info.name, "XBOX 360 For Windows") ||
                          ContainsNoCase(info.name, "XUSB Gamepad") ||
                          ContainsNoCase(info.name, "Xbox One For Windows");
        bool alternate = false;
        // A device without one of the Xbox names needs type 0x15 or a name containing "Logitech";
        // only the latter gets the alternate layout.
        if (!xbox && info.type != 0x15) {
            alternate = ContainsNoCase(info.name, "Logitech");
            if (!alternate) continue;
        }
        // A device that can't be opened is passed over and the next one is tried.
        if (!window::OpenJoystick(i)) continue;
        js.mbPresent = true;
        js.mbXboxName = xbox;
        js.mbAlternate = alternate;
        return;
    }
}

// Also drops the joystick settings and the active pad. PollDirectInputPad then returns at once
// until InitDirectInput has opened a joystick again.
void Shutdown() {
    window::ShutdownPads();
    gPadInput = PadInputState();
}

// Returns whether any pad answered, changed or not; PollInputDevices uses that to decide whether
// the joystick is read.
bool PollXInputPads() {
    static constexpr struct {
        uint16_t mBit;
        int32_t mCode;
    } kButtons[] = {
        {window::ePad_DPadUp, 0x110E},
        {window::ePad_DPadDown, 0x110F},
        {window::ePad_DPadLeft, 0x110C},
        {window::ePad_DPadRight, 0x110D},
        {window::ePad_A, 0x1100},
        {window::ePad_B, 0x1101},
        {window::ePad_X, 0x1102},
        {window::ePad_Y, 0x1103},
        {window::ePad_LeftShoulder, 0x1104},
        {window::ePad_RightShoulder, 0x1105},
        {window::ePad_LeftThumb, 0x110A},
        {window::ePad_RightThumb, 0x110B},
        {window::ePad_Start, 0x1108},
        {window::ePad_Back, 0x1109},
    };
    bool answered = false;
    for (int32_t pad = 0; pad < window::kMaxPads; ++pad) {
        window::PadState state;
        if (!window::GetPadState(pad, &state)) continue;
        answered = true;
        PadRecord now;
        now.mButtons = state.buttons;
        now.mLeftX = StickValue(state.thumbLX, kLeftDeadZone, kLeftScale);
        now.mLeftY = StickValue(state.thumbLY, kLeftDeadZone, kLeftScale);
        now.mRightX = StickValue(state.thumbRX, kRightDeadZone, kRightScale);
        now.mRightY = StickValue(state.thumbRY, kRightDeadZone, kRightScale);
        now.mLeftTrigger = float(state.leftTrigger) / 255.0f;
        now.mRightTrigger = float(state.rightTrigger) / 255.0f;
        // Both triggers share this one value and cancel out: right 1.0 and left 0.4 give 0.6, two
        // full pulls give 0. The separate codes 1027 and 1028 still tell them apart.
        now.mCombined = now.mRightTrigger - now.mLeftTrigger;
        PadRecord& before = gPadInput.mPads[pad];
        bool changed = false;
        for (const auto& button : kButtons) {
            const bool was = (before.mButtons & button.mBit) != 0, is = (now.mButtons & button.mBit) != 0;
            if (was == is) continue;
            changed = true;
            QueueButton(button.mCode, is ? 0 : 1);
        }
        // Exact comparison works here because a stick within its dead zone is exactly 0 at each
        // poll. x and y go out together when either changes.
        if (now.mLeftX != before.mLeftX || now.mLeftY != before.mLeftY) {
            QueueAxis(1024, now.mLeftX, now.mLeftY);
            changed = true;
        }
        if (now.mRightX != before.mRightX || now.mRightY != before.mRightY) {
            QueueAxis(1025, now.mRightX, now.mRightY);
            changed = true;
        }
        if (now.mCombined != before.mCombined) {
            QueueAxis(1026, now.mCombined, 0.0f);
            changed = true;
        }
        if (now.mLeftTrigger != before.mLeftTrigger) {
            QueueAxis(1027, now.mLeftTrigger, 0.0f);
            changed = true;
        }
        if (now.mRightTrigger != before.mRightTrigger) {
            QueueAxis(1028, now.mRightTrigger, 0.0f);
            changed = true;
        }
        // Must follow all the comparisons above, which need the old values.
        before = now;
        // The pad with the latest change becomes the active one; if several change in one poll,
        // the highest index wins. The motors of the previous one are stopped first, since
        // SetVibration reaches only the active pad.
        if (changed) {
            if (gPadInput.mActivePad != -1) window::SetPadRumble(gPadInput.mActivePad, 0, 0);
            gPadInput.mActivePad = pad;
        }
    }
    return answered;
}

// The layouts differ in which axes hold the right stick. The alternate one uses axes 2 and 5 and
// has no combined value, so mCombined stays 0 and 1026 is not queued for it.
void PollDirectInputPad() {
    JoystickRecord& js = gPadInput.mJoystick;
    if (!js.mbPresent) return;
    window::JoystickState state;
    if (!window::ReadJoystick(&state)) return;
    const float leftX = DeadZone(AxisValue(state.axes[0]), js.mLeftDeadZone);
    const float leftY = DeadZone(AxisValue(state.axes[1]), js.mLeftDeadZone);
    float rightX, rightY, combined;
    if (!js.mbAlternate) {
        rightX = AxisValue(state.axes[3]);
        rightY = AxisValue(state.axes[4]);
        // Runs against the axis: raw 0 gives 1 and raw 65535 gives -1. No dead zone is applied.
        combined = 1.0f - 2.0f * float(state.axes[2] >> 8) / 255.0f;
    } else {
        rightX = AxisValue(state.axes[2]);
        rightY = AxisValue(state.axes[5]);
        combined = 0.0f;
    }
    rightX = DeadZone(rightX, js.mRightDeadZone);
    rightY = DeadZone(rightY, js.mRightDeadZone);
    if (combined != js.mCombined) {
        QueueAxis(1026, combined, 0.0f);
        js.mCombined = combined;
    }
    if (js.mbEnabled) {
        if (leftX != js.mLeftX || leftY != js.mLeftY) {
            // y changes sign only in the event. The record keeps the unnegated value, which the
            // comparison above relies on.
            QueueAxis(1024, leftX, -leftY);
            js.mLeftX = leftX;
            js.mLeftY = leftY;
        }
        if (rightX != js.mRightX || rightY != js.mRightY) {
            QueueAxis(1025, rightX, -rightY);
            js.mRightX = rightX;
            js.mRightY = rightY;
        }
    } else {
        // The stick acts as a speed: full deflection moves the cursor 8 units per poll, so the
        // pace follows the poll rate. y is not negated here, and the right stick is not reported
        // in this mode.
        js.mCursor.x += leftX * 8.0f;
        js.mCursor.y += leftY * 8.0f;
        if (js.mCursor.x < js.mCursorMin.x) js.mCursor.x = js.mCursorMin.x;
        if (js.mCursor.y < js.mCursorMin.y) js.mCursor.y = js.mCursorMin.y;
        if (js.mCursor.x > js.mCursorMax.x) js.mCursor.x = js.mCursorMax.x;
        if (js.mCursor.y > js.mCursorMax.y) js.mCursor.y = js.mCursorMax.y;
        // Compares with the last reported position, so a position set through SetJoystickCursorPos
        // is also reported at the next poll in this mode.
        if (js.mCursor.x != js.mPreviousCursor.x || js.mCursor.y != js.mPreviousCursor.y) {
            js.mPreviousCursor = js.mCursor;
            InputMapper::QueueEvent(784, 0, js.mCursor.x, js.mCursor.y, nullptr, -1, nullptr);
        }
    }
    // The position in the table is the device's button number. Button 0 is 0x1100 in the normal
    // layout but 0x1102 in the alternate one, and only the alternate one produces 0x1106 and
    // 0x1107.
    static constexpr int32_t kNormal[] = {0x1100, 0x1101, 0x1102, 0x1103, 0x1104,
                                          0x1105, 0x1109, 0x1108, 0x110A, 0x110B};
    static constexpr int32_t kAlternate[] = {0x1102, 0x1100, 0x1101, 0x1103, 0x1104, 0x1105,
                                             0x1106, 0x1107, 0x1109, 0x1108, 0x110A, 0x110B};
    if (js.mbAlternate) {
        for (int32_t i = 0; i < int32_t(std::size(kAlternate)); ++i)
            JoystickButton(i, kAlternate[i], state.buttons[i]);
    } else {
        for (int32_t i = 0; i < int32_t(std::size(kNormal)); ++i)
            JoystickButton(i, kNormal[i], state.buttons[i]);
    }
    if (state.pov != js.mPov) {
        static constexpr uint32_t kUp[3] = {0, 4500, 31500};
        static constexpr uint32_t kDown[3] = {13500, 18000, 22500};
        static constexpr uint32_t kRight[3] = {4500, 9000, 13500};
        static constexpr uint32_t kLeft[3] = {22500, 27000, 31500};
        const struct {
            const uint32_t (&mSet)[3];
            int32_t mCode;
        } directions[] = {{kUp, 0x110E}, {kDown, 0x110F}, {kRight, 0x110D}, {kLeft, 0x110C}};
        // Each direction is compared on its own, so moving from 0 to 4500 keeps up held and only
        // presses right; going on to 9000 releases up.
        for (const auto& direction : directions) {
            const bool was = InDirection(js.mPov, direction.mSet),
                       is = InDirection(state.pov, direction.mSet);
            if (was != is) QueueButton(direction.mCode, is ? 0 : 1);
        }
        js.mPov = state.pov;
    }
}

// The joystick is read only when no XInput pad answered, so one connected pad silences it.
void PollInputDevices() {
    window::UpdatePads();
    if (!PollXInputPads()) PollDirectInputPad();
    GameWindow_PC::ReportMovedPointers();
}

bool IsXInputPadConnected() {
    for (int32_t pad = 0; pad < window::kMaxPads; ++pad)
        if (window::GetPadState(pad, nullptr)) return true;
    return false;
}

bool HasJoystick() { return IsXInputPadConnected() || gPadInput.mJoystick.mbPresent; }

// The controller the pad queries ask: the active one, else the first connected.
int32_t QueriedPad() {
    if (window::GetPadState(gPadInput.mActivePad, nullptr)) return gPadInput.mActivePad;
    for (int32_t pad = 0; pad < window::kMaxPads; ++pad)
        if (window::GetPadState(pad, nullptr)) return pad;
    return -1;
}

bool SupportsInputEvent(int32_t code) {
    // The generic buttons 512 to 527 and the controller buttons they come from.
    static constexpr uint16_t kButtons[16] = {
        window::ePad_A,         window::ePad_B,
        window::ePad_X,         window::ePad_Y,
        window::ePad_LeftShoulder, window::ePad_RightShoulder,
        window::ePad_Back,      window::ePad_Start,
        0,                      0,
        window::ePad_LeftThumb, window::ePad_RightThumb,
        window::ePad_DPadUp,    window::ePad_DPadDown,
        window::ePad_DPadRight, window::ePad_DPadLeft,
    };
    const int32_t pad = QueriedPad();
    if (pad >= 0) {
        // Codes outside the generic buttons count as supported. Inside the range, 518 looks up
        // entry 6, the Back button; 520 and 521 have no controller button and give false.
        if (code < 512 || code > 527) return true;
        const uint16_t button = kButtons[code - 512];
        return button != 0 && window::PadHasButton(pad, button);
    }
    // Without a controller only these two codes depend on the joystick's layout. Every other code
    // gives true, even with no joystick at all.
    if (code == 520 || code == 521) return gPadInput.mJoystick.mbAlternate;
    return true;
}

bool IsControllerXbox() { return window::GetPadType(QueriedPad()) == window::ePadType_Xbox; }

bool IsVKeyPressed(int32_t code) { return window::IsVirtualKeyPressed(InputMapper::VKeyFromInputCode(code)); }

// Asks QueriedPad, which falls back to the first connected pad. It can therefore return 2 while
// SetVibration still does nothing because no pad is active yet.
int32_t GetVibrationNumAxes() {
    const int32_t pad = QueriedPad();
    if (pad >= 0) return window::PadHasRumble(pad) ? 2 : 0;
    PrepareForceFeedback();
    return gPadInput.mJoystick.mForceAxes;
}

// Clamping comes before the cast because converting an out-of-range float to uint16_t is
// undefined. 0.5 becomes 32767.
void SetXInputPadVibration(int32_t pad, float left, float right) {
    window::SetPadRumble(pad, uint16_t(std::clamp(left, 0.0f, 1.0f) * 65535.0f),
                         uint16_t(std::clamp(right, 0.0f, 1.0f) * 65535.0f));
}

void SetVibration(float left, float right) {
    // With a controller connected the motors of the active one run: the pad
    // that last reported a change. Until one has, nothing vibrates.
    if (IsXInputPadConnected()) {
        if (gPadInput.mActivePad != -1) SetXInputPadVibration(gPadInput.mActivePad, left, right);
        return;
    }
    if (!gPadInput.mJoystick.mbPresent) return;
    PrepareForceFeedback();
    if (gPadInput.mJoystick.mForceAxes >= 1) SetConstantForce(0, left);
    if (gPadInput.mJoystick.mForceAxes >= 2) SetConstantForce(1, right);
}

// Stops the old pad's motors before the change. Passing -1 leaves no active pad, and SetVibration
// then has no effect while a controller is connected.
void SetActiveXInputPad(int32_t pad) {
    if (gPadInput.mActivePad != -1) window::SetPadRumble(gPadInput.mActivePad, 0, 0);
    gPadInput.mActivePad = pad;
}

int32_t GetActiveXInputPad() { return gPadInput.mActivePad; }

bool IsJoystickXbox() { return gPadInput.mJoystick.mbPresent && gPadInput.mJoystick.mbXboxName; }
bool IsJoystickAlternateLayout() { return gPadInput.mJoystick.mbAlternate; }
// Switches only what the sticks do. Buttons, the direction pad and the combined axis are reported
// either way.
void SetJoystickEnabled(bool enabled) { gPadInput.mJoystick.mbEnabled = enabled; }
bool IsJoystickEnabled() { return gPadInput.mJoystick.mbEnabled; }

// The cursor is not moved here; the next poll in cursor mode pulls it inside. If a minimum exceeds
// its maximum, the maximum wins, as it is applied last.
void SetCursorLimits(float minX, float minY, float maxX, float maxY) {
    gPadInput.mJoystick.mCursorMin = Vector2(minX, minY);
    gPadInput.mJoystick.mCursorMax = Vector2(maxX, maxY);
}

void GetCursorLimits(Vector2& min, Vector2& max) {
    min = gPadInput.mJoystick.mCursorMin;
    max = gPadInput.mJoystick.mCursorMax;
}

Vector2 GetJoystickCursorPos() { return gPadInput.mJoystick.mCursor; }
void SetJoystickCursorPos(float x, float y) { gPadInput.mJoystick.mCursor = Vector2(x, y); }

// The clamp keeps DeadZone within its valid range: 0 lets every deflection through, 1 mutes the
// stick.
void SetJoystickDeadzones(float left, float right) {
    gPadInput.mJoystick.mLeftDeadZone = std::clamp(left, 0.0f, 1.0f);
    gPadInput.mJoystick.mRightDeadZone = std::clamp(right, 0.0f, 1.0f);
}

}  // namespace PadInput
