// Gamepads and the joystick: the first pad interface (up to four pads with
// XInput-shaped state), the second (one joystick chosen at platform start-up,
// its virtual cursor and double click), their per-frame polls that queue
// input events, the platform's pad queries and vibration. Main thread only.
#pragma once

#include <cstdint>

#include "gameengine/core/math/vector.h"

namespace PadInput {

// The platform's construction: the pad layer and the joystick chosen.
void InitDirectInput();
void Shutdown();
// One poll of the four pads; true when one answered.
bool PollXInputPads();
void PollDirectInputPad();
// The platform's per-frame poll: pads, else the joystick, then the moved
// raw pointers.
void PollInputDevices();

bool IsXInputPadConnected();
bool HasJoystick();
// With a controller: whether it has the button of a generic pad code (512
// to 527; other codes are supported); the joystick's answer otherwise.
bool SupportsInputEvent(int32_t code);
// The active (else the first) controller is of the Xbox family.
bool IsControllerXbox();
bool IsVKeyPressed(int32_t code);
// 2 for a controller with rumble (0 without), else the joystick's force axes.
int32_t GetVibrationNumAxes();
// The active controller's motors (none before a pad has reported a change),
// else the joystick's force.
void SetVibration(float left, float right);
// Specified with no engine user named.
void SetActiveXInputPad(int32_t pad);
// Test double's entry: the engine never calls this; tests read the pad that last reported a change.
int32_t GetActiveXInputPad();
void SetXInputPadVibration(int32_t pad, float left, float right);

// The joystick's settings.
bool IsJoystickXbox();
// Test double's entry: the engine never calls this; tests read the layout the device's name chose.
bool IsJoystickAlternateLayout();
void SetJoystickEnabled(bool enabled);
bool IsJoystickEnabled();
void SetCursorLimits(float minX, float minY, float maxX, float maxY);
// The joystick cursor's limits in pixels: left and top, right and bottom.
// Test double's entry: the engine never calls this; tests read the limits set.
void GetCursorLimits(Vector2& min, Vector2& max);
Vector2 GetJoystickCursorPos();
void SetJoystickCursorPos(float x, float y);
// Specified with no engine user named.
void SetJoystickDeadzones(float left, float right);

}  // namespace PadInput
