// Window layer: gamepads and joysticks over SDL2. Up to four game
// controllers read as the engine's first pad interface (XInput-shaped
// buttons, 16-bit thumbs, byte triggers, rumble), and one joystick that is
// not a game controller as the second (axes 0-65535, a point-of-view hat,
// 128 button bytes, constant-force feedback). Virtual devices stand in for
// hardware in tests. Main thread only, after window::Initialize.
#pragma once

#include <cstdint>
#include <string>

namespace window {

constexpr int32_t kMaxPads = 4;

// Button bits of PadState::buttons.
enum PadButton : uint16_t {
    ePad_DPadUp = 0x0001,
    ePad_DPadDown = 0x0002,
    ePad_DPadLeft = 0x0004,
    ePad_DPadRight = 0x0008,
    ePad_Start = 0x0010,
    ePad_Back = 0x0020,
    ePad_LeftThumb = 0x0040,
    ePad_RightThumb = 0x0080,
    ePad_LeftShoulder = 0x0100,
    ePad_RightShoulder = 0x0200,
    ePad_A = 0x1000,
    ePad_B = 0x2000,
    ePad_X = 0x4000,
    ePad_Y = 0x8000,
};

struct PadState {
    uint16_t buttons = 0;
    // Up is positive.
    int16_t thumbLX = 0;
    int16_t thumbLY = 0;
    int16_t thumbRX = 0;
    int16_t thumbRY = 0;
    uint8_t leftTrigger = 0;
    uint8_t rightTrigger = 0;
};

// Opens the controller and joystick subsystems; false (logged) when they
// cannot start. Pads attached later are picked up by UpdatePads.
bool InitializePads();
void ShutdownPads();
// Reads the devices' news, opens new game controllers and renews rumble.
void UpdatePads();
// False when no controller is open at that place.
bool GetPadState(int32_t pad, PadState* out);
// Motor speeds until changed (0 stops them).
bool SetPadRumble(int32_t pad, uint16_t low, uint16_t high);
// The controller's family as its vendor and product tell; ePadType_None
// without a controller at that place.
enum PadType : int32_t {
    ePadType_None = 0,
    ePadType_Unknown,
    ePadType_Xbox,
    ePadType_PlayStation,
    ePadType_Nintendo,
    ePadType_Other,
};
PadType GetPadType(int32_t pad);
// Whether the controller has the button (a PadButton bit) or rumble motors.
bool PadHasButton(int32_t pad, uint16_t button);
bool PadHasRumble(int32_t pad);

// The joysticks that are not game controllers.
struct JoystickInfo {
    std::string name;
    // 0x15 for a device that calls itself a gamepad.
    int32_t type = 0;
};
int32_t GetJoystickCount();
bool GetJoystickInfo(int32_t index, JoystickInfo* out);
bool OpenJoystick(int32_t index);
bool HasJoystick();
struct JoystickState {
    // X, Y, Z, Rx, Ry, Rz, each 0-65535 (32768 centred).
    int32_t axes[6] = {32768, 32768, 32768, 32768, 32768, 32768};
    // Hundredths of degrees clockwise from up; 0xFFFFFFFF centred.
    uint32_t pov = 0xFFFFFFFFu;
    // High bit set while pressed.
    uint8_t buttons[128] = {};
};
// False when the device is lost; re-opening it is tried at most three times
// a call.
bool ReadJoystick(JoystickState* out);
// The axes that carry constant force (0 to 2); 0 without feedback.
int32_t GetJoystickForceAxes();
// A constant force on an axis (0 X, 1 Y), magnitude 0..10000.
bool SetJoystickConstantForce(int32_t axis, int32_t magnitude);

// ---- virtual devices (tests and the synthetic input file) ------------------------------
// A virtual game controller; its id, or -1.
int32_t AttachVirtualPad();
// One of a given vendor and product (its PadType), with the PadButton bits
// it has (0 for all; its buttons are then numbered in SDL's order among
// those it has) and with or without rumble.
struct VirtualPadDesc {
    uint16_t vendor = 0;
    uint16_t product = 0;
    uint16_t buttons = 0;
    bool rumble = true;
};
// Test double's entry: the engine never calls this; tests attach a pad of their own.
int32_t AttachVirtualPad(const VirtualPadDesc& desc);
// A virtual joystick of an unknown type with the given name; its id, or -1.
// With force axes > 0 its feedback is recorded (TakeForceRecord).
// Test double's entry: the engine never calls this; tests attach a joystick of their own.
int32_t AttachVirtualJoystick(const char* name, int32_t forceAxes);
// Test double's entry: the engine never calls this; tests unplug the devices they attached.
bool DetachVirtualDevice(int32_t id);
// Controller buttons and axes in SDL's game-controller numbering; joystick
// buttons, axes (-32768..32767) and the hat (SDL hat bits).
bool SetVirtualButton(int32_t id, int32_t button, bool down);
bool SetVirtualAxis(int32_t id, int32_t axis, int16_t value);
// Test double's entry: the engine never calls this; tests move a joystick's hat.
bool SetVirtualHat(int32_t id, int32_t hat, uint8_t value);
// The last rumble asked of a virtual pad (low, high); false without one.
// Test double's entry: the engine never calls this; tests read the rumble the engine asked for.
bool GetVirtualRumble(int32_t id, uint16_t* low, uint16_t* high);
// The constant forces set on a recorded joystick, "axis:magnitude" joined by
// spaces, emptied by the call.
// Test double's entry: the engine never calls this; tests read the forces the engine set.
std::string TakeForceRecord();

}  // namespace window
