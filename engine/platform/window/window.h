// Window layer: the game window, its messages, the system cursor, the
// keyboard state, message boxes and the screen size, in the engine's words.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/system.h"

namespace window {

class Window;

// Virtual key codes, the numbering the engine's key handling uses.
enum Key : int32_t {
    eKey_Back = 0x08,
    eKey_Tab = 0x09,
    eKey_Return = 0x0D,
    eKey_Shift = 0x10,
    eKey_Control = 0x11,
    eKey_Menu = 0x12,  // Alt
    eKey_Pause = 0x13,
    eKey_Capital = 0x14,
    eKey_Escape = 0x1B,
    eKey_Space = 0x20,
    eKey_Prior = 0x21,
    eKey_Next = 0x22,
    eKey_End = 0x23,
    eKey_Home = 0x24,
    eKey_Left = 0x25,
    eKey_Up = 0x26,
    eKey_Right = 0x27,
    eKey_Down = 0x28,
    eKey_Insert = 0x2D,
    eKey_Delete = 0x2E,
    eKey_0 = 0x30,        // to 0x39
    eKey_A = 0x41,        // to 0x5A
    eKey_Numpad0 = 0x60,  // to 0x69
    eKey_F1 = 0x70,       // to F12, 0x7B
    eKey_F4 = 0x73,
    eKey_Count = 0x100,
};

// Power events of eMessage_PowerBroadcast.
enum PowerEvent : int32_t {
    ePower_Suspend = 4,
    ePower_ResumeSuspend = 7,
};

enum MessageKind : int32_t {
    eMessage_None = 0,
    eMessage_Quit,          // code: the exit code
    eMessage_Close,         // the user asked to close the window
    eMessage_Move,          // x, y: the window's new position
    eMessage_Size,          // x, y: the new client size
    eMessage_ExitSizeMove,  // a move or a resize ended
    eMessage_KeyDown,       // key; repeat
    eMessage_KeyUp,
    eMessage_SysKeyDown,  // a key pressed with Alt held
    eMessage_SysKeyUp,
    eMessage_ActivateApp,     // active
    eMessage_PowerBroadcast,  // code: a PowerEvent
    eMessage_MouseMove,       // x, y: client pixels
    eMessage_ButtonDown,      // code: 1 left, 2 middle, 3 right; x, y
    eMessage_ButtonUp,
    eMessage_MouseWheel,  // code: steps, positive away from the user; delta: 120 a step
    eMessage_MouseLeave,  // the pointer left the client area
    eMessage_RawMouse,    // device; x, y: relative motion; code: RawButton flags; delta: wheel
    eMessage_Text,        // text: UTF-8 typed while text input is on (StartTextInput)
    // The pointer moved over the client area (x, y: client pixels), just
    // before its eMessage_MouseMove: the window picks its cursor shape
    // (SetCursorShape); a window that leaves it alone keeps the arrow.
    eMessage_SetCursor,
};

// The system cursor's shape over a window's client area.
enum CursorShape : int32_t {
    eCursorShape_Arrow = 0,
    eCursorShape_None = 1,  // no cursor shown over the client area
};

// The button flags of an eMessage_RawMouse record.
enum RawButton : int32_t {
    eRaw_LeftDown = 0x0001,
    eRaw_LeftUp = 0x0002,
    eRaw_RightDown = 0x0004,
    eRaw_RightUp = 0x0008,
    eRaw_MiddleDown = 0x0010,
    eRaw_MiddleUp = 0x0020,
    eRaw_Button4Down = 0x0040,
    eRaw_Button4Up = 0x0080,
    eRaw_Button5Down = 0x0100,
    eRaw_Button5Up = 0x0200,
    eRaw_Wheel = 0x0400,
};

struct Message {
    MessageKind kind = eMessage_None;
    Window* window = nullptr;  // null for the thread's own messages (quit, power)
    int32_t key = 0;
    int32_t code = 0;
    int32_t x = 0;
    int32_t y = 0;
    bool repeat = false;  // the key is held and the system repeats it
    bool active = false;
    // Keys: the PC set-1 scan code of the key's place, without the extended
    // prefix (what the engine maps through the US layout).
    int32_t scan = 0;
    // Buttons: the click count (2 for a double click); wheel: 120 a step;
    // raw records: the wheel delta.
    int32_t clicks = 0;
    int32_t delta = 0;
    // Raw records: the pointing device.
    int64_t device = 0;
    // eMessage_Text: the characters, NUL-terminated.
    char text[32] = {};
};

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Main thread only. Without a display (neither DISPLAY nor WAYLAND_DISPLAY,
// and no SDL_VIDEODRIVER chosen) the layer runs headless on SDL's offscreen
// driver, else on the dummy one; a headless window is always active and
// waiting for a message never blocks. False (logged) when no driver starts.
// Installs os's message waiter until Shutdown: on this thread a wait with
// messages also ends, without a count, when a message is waiting.
bool Initialize();
void Shutdown();

// Log lines of the layer go to standard error until a handler is installed.
using LogHandler = void (*)(const char* line);
void SetLogHandler(LogHandler handler);
bool IsInitialized();
bool IsHeadless();

struct WindowDesc {
    const char* title = "";
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;  // client size
    int32_t height = 0;
    uint32_t sdlFlags = 0;  // ORed into SDL_CreateWindow's (what a GPU layer needs to present)
    // A dialog's popup: no caption or frame of the window manager's, and no
    // taskbar entry of its own.
    bool popup = false;
};
// Hidden until Show. Null (logged) when it cannot be made.
Window* CreateWindow(const WindowDesc& desc);
void DestroyWindow(Window* window);
// The SDL window, for the GPU layer's swap chain.
void* GetNativeHandle(Window* window);
bool IsVisible(Window* window);
bool IsMinimized(Window* window);
// The window the window manager keeps this one above and with (a dialog's
// owner); null clears it. Desktops without the notion ignore it.
void SetOwner(Window* window, Window* owner);
// The window has the keyboard focus; headless, any visible window counts.
bool IsActive(Window* window);
// Maps the window, raises it and gives it the keyboard focus.
void Show(Window* window);
void Hide(Window* window);
void SetTitle(Window* window, const char* utf8);
// Test double's entry: the engine never calls this; tests read the title the engine set.
std::string GetTitle(Window* window);
void GetClientSize(Window* window, int32_t* width, int32_t* height);
// -1 keeps a dimension; false when the size cannot be set.
bool SetClientSize(Window* window, int32_t width, int32_t height);
// Specified with no engine user named: the game window's GetPosition goes through it.
void GetPosition(Window* window, int32_t* x, int32_t* y);
void SetPosition(Window* window, int32_t x, int32_t y);
// The outer rectangle: the client area and the frame around it.
Rect GetWindowRect(Window* window);
// Specified with no engine user named: the game window's SetFocus goes through it.
void SetFocus(Window* window);
void SetCapture(Window* window, bool on);
// Whether a window of this layer has the mouse captured (SetCapture).
bool IsMouseCaptured();
// The shape the system cursor takes over the window's client area; a new
// window has the arrow.
void SetCursorShape(Window* window, CursorShape shape);
// Test double's entry: the engine never calls this; tests read the shape the engine set.
CursorShape GetCursorShape(Window* window);

// The calling thread's messages, in arrival order. False when none waits.
// They are the event thread's (the one that initialized the layer): any
// other thread has none, and takes none of its.
bool PeekMessage(Message* out);
// Blocks until a message waits (returns at once when headless, and on any
// thread but the event thread).
void WaitMessage();
void PostQuitMessage(int32_t code);
// Synthetic input through the system's event queue, read back by
// PeekMessage as if the user had done it (tests, and the script click).
// Test double's entry: the engine never calls this; tests type keys.
void PostKey(Window* window, int32_t key, bool down, bool alt, bool repeat);
// Test double's entry: the engine never calls this; tests give and take the focus.
void PostActivation(Window* window, bool active);
// Test double's entry: the engine never calls this; tests close the window as the user does.
void PostClose(Window* window);
// Test double's entry: the engine never calls this; tests send the system's power events.
void PostPowerEvent(int32_t event);
// Test double's entry: the engine never calls this; tests move the window as the user does.
void PostMove(Window* window, int32_t x, int32_t y);
// A left-button press and release at the cursor.
void PostMouseClick(Window* window);

// The system cursor.
void ShowCursor(bool show);
// Confines the cursor to the client rectangle given (null releases it).
bool ClipCursor(Window* window, const Rect* rect);
// The client rectangle the cursor is confined to; false when it is free.
// Test double's entry: the engine never calls this; tests read the confinement the engine set.
bool GetCursorClip(Window* window, Rect* out);
// Client coordinates of the cursor over the window, as the messages last
// reported it.
void GetCursorPosition(Window* window, int32_t* x, int32_t* y);
void WarpCursor(Window* window, int32_t x, int32_t y);

// Whether the key is held, as the messages read so far tell.
bool IsKeyDown(int32_t key);

// The virtual key the US layout gives a set-1 scan code (0 for none).
int32_t VirtualKeyFromScanCode(int32_t scan);
// Whether a key or mouse button of the virtual key is down now, or was
// pressed since the previous query of that key (1 left, 2 right, 4 middle).
bool IsVirtualKeyPressed(int32_t vkey);

// The keyboard's keymap: the characters the letter keys (the places of the
// US layout's A to Z, in that order) give, as lower-case Unicode code
// points (0 for none), and the input locale (LC_ALL, else LC_CTYPE, else
// LANG, up to its first '.' or '@'; empty without one).
struct Keymap {
    char32_t letters[26] = {};
    std::string locale;
};
void GetKeymap(Keymap* out);
// Tests: the keymap GetKeymap answers from now on; null gives the system's again.
// Test double's entry: the engine never calls this; tests inject their own keymap.
void SetKeymapOverride(const Keymap* keymap);
// Whether the desktop swaps the left and right mouse buttons for the
// engine to undo. The desktops of this platform swap them before the
// events are sent, so never.
bool AreMouseButtonsSwapped();

// Raw pointer records (eMessage_RawMouse) besides the ordinary mouse
// messages: the system mouse is one device; tests inject others.
void SetRawMouseEnabled(bool enabled);
// Test double's entry: the engine never calls this; tests move a mouse of their own.
void PostRawMouse(Window* window, int64_t device, int32_t dx, int32_t dy, int32_t buttons, int32_t wheel);
// Synthetic ordinary mouse input (tests): a button (1 left, 2 middle,
// 3 right, 4 and 5 the extra ones) with its click count, the wheel, a move,
// the pointer leaving the window, a key by its SDL scan code.
void PostButton(Window* window, int32_t button, bool down, int32_t clicks);
void PostWheel(Window* window, int32_t steps);
void PostMouseMotion(Window* window, int32_t x, int32_t y);
// Test double's entry: the engine never calls this; tests take the pointer out of the window.
void PostMouseLeave(Window* window);
void PostScanKey(Window* window, int32_t sdlScancode, bool down, bool alt, bool repeat);
// Text input: eMessage_Text messages for what the user types (composed
// characters included) until StopTextInput. PostText is the synthetic form.
void StartTextInput();
void StopTextInput();
// Test double's entry: the engine never calls this; tests read whether the engine asked for text input.
bool IsTextInputOn();
// Test double's entry: the engine never calls this; tests type text.
void PostText(Window* window, const char* utf8);

// The desktop size of the first display; false when unknown.
bool GetScreenSize(int32_t* width, int32_t* height);
// The work area (the desktop less its panels) of the display that holds the
// window, or of the first display without one; false when unknown.
bool GetWorkArea(Window* window, Rect* out);

// A message box: a line on standard error, and with a display a system box
// that waits for the user, with the icon; none on SDL's headless drivers
// (the layer's, or before it starts or after it stops the one the run had or
// chose).
void ShowMessageBox(const char* title, const char* text,
                    os::MessageBoxIcon icon = os::MessageBoxIcon::eInformation);
// Routes os::ShowMessageBox here.
void InstallMessageBoxHandler();

}  // namespace window

namespace window {
// Test-only input: the file that QUORVANE_SYNTHETIC_INPUT names holds one
// command a line ("wait N" frames, "key NAME down|up", "button N down|up
// [clicks]", "move X Y", "wheel N", "pad attach", "pad button N down|up",
// "pad axis N VALUE"; '#' starts a comment). Each call runs the commands up
// to the next wait; the events reach PeekMessage and the pads as real ones.
// Nothing without the variable; a bad line is logged and skipped.
void StepSyntheticInput(Window* window);
}  // namespace window
