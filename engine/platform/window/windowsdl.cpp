// Window layer over SDL2: windows, the event queue translated into the
// engine's messages, the tracked keyboard and cursor state, message boxes,
// and the waits that also wake for a message.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>

#include "platform/os/sync.h"
#include "platform/os/system.h"
#include "platform/window/pads.h"
#include "platform/window/window.h"

namespace window {

namespace detail {
// x11threads.cpp: Xlib's locking on, before the first connection opens.
bool PrepareX11Threads();
}  // namespace detail

// Stands between SDL2 and the engine's messages. Initialize picks a video driver, registers the
// layer's own event types and marks the calling thread as the event thread; Shutdown takes this
// down again. System input and posted input both pass through SDL's queue: PeekMessage takes
// events out, and Translate turns them into Message records in gState.mPending while it updates
// the key, latch and cursor state. IsKeyDown and GetCursorPosition answer from that state, so a
// posted event shows there only once it has been read back. Window objects sit in the eight slots
// of gState.mpWindows and are found by their SDL window id.
class Window {
public:
    // Owned: DestroyWindow and Shutdown destroy it before they delete the Window.
    SDL_Window* mpSdl = nullptr;
    // Events carry this number and no pointer; FindWindow maps it back.
    uint32_t mId = 0;
    // The shape last asked for, kept even when SDL's cursor is left as it is (headless, or the
    // pointer is elsewhere).
    CursorShape mCursorShape = eCursorShape_Arrow;
};

namespace {

// SetLogHandler's release store pairs with the acquire load in Log, so a thread that sees the
// handler also sees what was written before it was set. Null means standard error.
std::atomic<LogHandler> gLogHandler{nullptr};

__attribute__((format(printf, 1, 2))) void Log(const char* format, ...) {
    // vsnprintf cuts a longer line to 511 characters and the NUL.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // Loaded once into a local, so a handler changed meanwhile cannot turn null between the test
    // and the call. A handler gets the line without the "window: " prefix.
    if (LogHandler handler = gLogHandler.load(std::memory_order_acquire))
        handler(line);
    else
        std::fprintf(stderr, "window: %s\n", line);
}

// Plain fields without a lock: PeekMessage, WaitMessage and MessageWaiter turn other threads away
// before they reach mPending.
struct LayerState {
    bool mbInitialized = false;
    bool mbHeadless = false;
    // Whether the layer ever started, and on a headless driver the last time:
    // message boxes after a shutdown follow the driver the run had.
    bool mbStartedOnce = false;
    bool mbLastHeadless = false;
    uint32_t mUserEvents = 0;  // first of our two registered event types
    // Messages translated but not handed out yet: Translate appends at the back, PeekMessage takes
    // from the front.
    std::deque<Message> mPending;
    // Held keys by virtual key, as the active layout names them; mScanHeld below goes by the key's
    // place instead.
    bool mKeys[eKey_Count] = {};
    int32_t mCursorX = 0;
    int32_t mCursorY = 0;
    // Null marks a free slot.
    Window* mpWindows[8] = {};
    // Scan codes held as the messages tell, and the virtual keys pressed
    // since their last query.
    bool mScanHeld[128] = {};
    // Set by a press and cleared by IsVirtualKeyPressed, so a press and release between two
    // queries still counts once. Entries 1, 2 and 4 are the mouse buttons.
    bool mLatch[eKey_Count] = {};
    bool mbRawMouse = false;
    bool mbTextInput = false;
    // The window holding the mouse capture; null when none does.
    Window* mpCapture = nullptr;
    // The empty cursor of eCursorShape_None, made on first use.
    SDL_Cursor* mpBlankCursor = nullptr;
};

LayerState gState;
// The thread that started the layer: SDL's event queue is pumped only there.
std::atomic<std::thread::id> gEventThread{std::thread::id()};

// Offsets added to gState.mUserEvents. eUser_Count is the number of types Initialize registers, so
// it must stay last and grow with a new kind.
enum : int32_t {
    eUser_Quit = 0,
    eUser_Power = 1,
    eUser_RawMouse = 2,
    eUser_Count = 3,
};

// A raw pointer record rides in a user event: the button flags and wheel in
// the code, the device and the motion in the two data words.
struct RawRecord {
    int64_t mDevice;
    int32_t mDx;
    int32_t mDy;
    int32_t mButtons;
    int32_t mWheel;
};

// SDL scan codes to PC set-1 codes without the extended prefix, by key place.
int32_t SetOneFromSdl(SDL_Scancode sc) {
    // In alphabetical order and indexed from SDL_SCANCODE_A, because SDL numbers the letter places
    // A to Z in one run.
    static constexpr uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                             0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                             0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    static constexpr uint8_t kKeypad[10] = {0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x52};
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return kLetters[sc - SDL_SCANCODE_A];
    // Both numberings run in step here: the place of 5 gives 0x02 + 4 = 0x06. SDL puts 0 after 9,
    // so it has its own case below.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return 0x02 + (sc - SDL_SCANCODE_1);
    // F1 to F10 give 0x3B to 0x44. F11, F12 and F24 lie outside the two runs of function keys and
    // are in the switch.
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) return 0x3B + (sc - SDL_SCANCODE_F1);
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return kKeypad[sc - SDL_SCANCODE_KP_1];
    if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F23) return 0x64 + (sc - SDL_SCANCODE_F13);
    // Places that differ only by the extended prefix share a code: Left and keypad 4 both give
    // 0x4B, Insert and keypad 0 both give 0x52.
    switch (sc) {
        case SDL_SCANCODE_0:
            return 0x0B;
        case SDL_SCANCODE_RETURN:
            return 0x1C;
        case SDL_SCANCODE_ESCAPE:
            return 0x01;
        case SDL_SCANCODE_BACKSPACE:
            return 0x0E;
        case SDL_SCANCODE_TAB:
            return 0x0F;
        case SDL_SCANCODE_SPACE:
            return 0x39;
        case SDL_SCANCODE_MINUS:
            return 0x0C;
        case SDL_SCANCODE_EQUALS:
            return 0x0D;
        case SDL_SCANCODE_LEFTBRACKET:
            return 0x1A;
        case SDL_SCANCODE_RIGHTBRACKET:
            return 0x1B;
        case SDL_SCANCODE_BACKSLASH:
            return 0x2B;
        case SDL_SCANCODE_NONUSHASH:
            return 0x2B;
        case SDL_SCANCODE_SEMICOLON:
            return 0x27;
        case SDL_SCANCODE_APOSTROPHE:
            return 0x28;
        case SDL_SCANCODE_GRAVE:
            return 0x29;
        case SDL_SCANCODE_COMMA:
            return 0x33;
        case SDL_SCANCODE_PERIOD:
            return 0x34;
        case SDL_SCANCODE_SLASH:
            return 0x35;
        case SDL_SCANCODE_CAPSLOCK:
            return 0x3A;
        case SDL_SCANCODE_F11:
            return 0x57;
        case SDL_SCANCODE_F12:
            return 0x58;
        case SDL_SCANCODE_F24:
            return 0x76;
        case SDL_SCANCODE_PRINTSCREEN:
            return 0x37;
        case SDL_SCANCODE_SCROLLLOCK:
            return 0x46;
        case SDL_SCANCODE_PAUSE:
            return 0x45;
        case SDL_SCANCODE_INSERT:
            return 0x52;
        case SDL_SCANCODE_HOME:
            return 0x47;
        case SDL_SCANCODE_PAGEUP:
            return 0x49;
        case SDL_SCANCODE_DELETE:
            return 0x53;
        case SDL_SCANCODE_END:
            return 0x4F;
        case SDL_SCANCODE_PAGEDOWN:
            return 0x51;
        case SDL_SCANCODE_RIGHT:
            return 0x4D;
        case SDL_SCANCODE_LEFT:
            return 0x4B;
        case SDL_SCANCODE_DOWN:
            return 0x50;
        case SDL_SCANCODE_UP:
            return 0x48;
        case SDL_SCANCODE_NUMLOCKCLEAR:
            return 0x45;
        case SDL_SCANCODE_KP_DIVIDE:
            return 0x35;
        case SDL_SCANCODE_KP_MULTIPLY:
            return 0x37;
        case SDL_SCANCODE_KP_MINUS:
            return 0x4A;
        case SDL_SCANCODE_KP_PLUS:
            return 0x4E;
        case SDL_SCANCODE_KP_ENTER:
            return 0x1C;
        case SDL_SCANCODE_KP_0:
            return 0x52;
        case SDL_SCANCODE_KP_PERIOD:
            return 0x53;
        case SDL_SCANCODE_NONUSBACKSLASH:
            return 0x56;
        case SDL_SCANCODE_APPLICATION:
            return 0x5D;
        case SDL_SCANCODE_LCTRL:
            return 0x1D;
        case SDL_SCANCODE_LSHIFT:
            return 0x2A;
        case SDL_SCANCODE_LALT:
            return 0x38;
        case SDL_SCANCODE_LGUI:
            return 0x5B;
        case SDL_SCANCODE_RCTRL:
            return 0x1D;
        case SDL_SCANCODE_RSHIFT:
            return 0x36;
        case SDL_SCANCODE_RALT:
            return 0x38;
        case SDL_SCANCODE_RGUI:
            return 0x5C;
        default:
            // 0 means no set-1 code. Translate still sends the key message then, but leaves the
            // held and latch state alone.
            return 0;
    }
}

// What the US layout answers for a scan code asked for a virtual key that
// does not tell left from right (0 where it gives none).
constexpr uint8_t kUsVirtualKeys[128] = {
    0,    0x1B, '1',  '2',  '3',  '4',  '5',  '6',  '7',  '8',  '9',  '0',  0xBD, 0xBB, 0x08, 0x09,  // 0x00
    'Q',  'W',  'E',  'R',  'T',  'Y',  'U',  'I',  'O',  'P',  0xDB, 0xDD, 0x0D, 0x11, 'A',  'S',   // 0x10
    'D',  'F',  'G',  'H',  'J',  'K',  'L',  0xBA, 0xDE, 0xC0, 0x10, 0xDC, 'Z',  'X',  'C',  'V',   // 0x20
    'B',  'N',  'M',  0xBC, 0xBE, 0xBF, 0x10, 0x6A, 0x12, 0x20, 0x14, 0x70, 0x71, 0x72, 0x73, 0x74,  // 0x30
    0x75, 0x76, 0x77, 0x78, 0x79, 0x90, 0x91, 0x24, 0x26, 0x21, 0x6D, 0x25, 0x0C, 0x27, 0x6B, 0x23,  // 0x40
    0x28, 0x22, 0x2D, 0x2E, 0x2C, 0,    0xE2, 0x7A, 0x7B, 0x0C, 0xEE, 0xF1, 0xEA, 0xF9, 0xF5, 0xF3,  // 0x50
    0,    0,    0xFB, 0x2F, 0x7C, 0x7D, 0x7E, 0x7F, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0,     // 0x60
    0,    0,    0,    0,    0,    0,    0x87, 0,    0,    0,    0,    0,    0,    0,    0,    0,     // 0x70
};

bool IsHeadlessDriver(const char* driver) {
    // Null, as getenv gives for an unset variable, counts as not headless.
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// Whether message boxes stay on standard error: the layer runs on a headless
// driver, or ran on one last, or (before it ever started) the driver chosen
// is one.
bool BoxesAreHeadless() {
    // The order matters: Shutdown resets mbHeadless, so after a run only the copy in
    // mbLastHeadless still tells which driver it had.
    if (gState.mbInitialized) return gState.mbHeadless;
    if (gState.mbStartedOnce) return gState.mbLastHeadless;
    return IsHeadlessDriver(std::getenv("SDL_VIDEODRIVER"));
}

bool HasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    return (x11 && *x11) || (wayland && *wayland);
}

Window* FindWindow(uint32_t id) {
    // An id that matches no slot, as after DestroyWindow, gives null; the message then goes out
    // without a window.
    for (Window* w : gState.mpWindows)
        if (w && w->mId == id) return w;
    return nullptr;
}

// Maps by keycode, so by the character the layout gives the key, where SetOneFromSdl maps by
// place. On a French layout the place of the US Q sends SDLK_a: the key is eKey_A here while the
// scan code stays that of Q, 0x10.
int32_t KeyFromSdl(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return eKey_A + int32_t(key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return eKey_0 + int32_t(key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return eKey_F1 + int32_t(key - SDLK_F1);
    // SDL numbers the keypad 1 to 9 and then 0, so keypad 4 gives 0x60 + 1 + 3 = 0x64 and 0 needs
    // its own case.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return eKey_Numpad0 + 1 + int32_t(key - SDLK_KP_1);
    switch (key) {
        case SDLK_KP_0:
            return eKey_Numpad0;
        case SDLK_BACKSPACE:
            return eKey_Back;
        case SDLK_TAB:
            return eKey_Tab;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return eKey_Return;
        // Left and right fold into one key from here on: the Key numbering has a single code for
        // Shift, Control and Alt each.
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
            return eKey_Shift;
        case SDLK_LCTRL:
        case SDLK_RCTRL:
            return eKey_Control;
        case SDLK_LALT:
        case SDLK_RALT:
            return eKey_Menu;
        case SDLK_PAUSE:
            return eKey_Pause;
        case SDLK_CAPSLOCK:
            return eKey_Capital;
        case SDLK_ESCAPE:
            return eKey_Escape;
        case SDLK_SPACE:
            return eKey_Space;
        case SDLK_PAGEUP:
            return eKey_Prior;
        case SDLK_PAGEDOWN:
            return eKey_Next;
        case SDLK_END:
            return eKey_End;
        case SDLK_HOME:
            return eKey_Home;
        case SDLK_LEFT:
            return eKey_Left;
        case SDLK_UP:
            return eKey_Up;
        case SDLK_RIGHT:
            return eKey_Right;
        case SDLK_DOWN:
            return eKey_Down;
        case SDLK_INSERT:
            return eKey_Insert;
        case SDLK_DELETE:
            return eKey_Delete;
        default:
            // A key without an engine code still makes a message, with key 0; its scan field can
            // then tell which key it was.
            return 0;
    }
}

// Test double's entry: the engine never calls this; the tests' synthetic input (Post...) goes through it.
SDL_Keycode SdlFromKey(int32_t key) {
    // The way back from KeyFromSdl, for fewer keys. Shift, Control and Alt return as the left
    // ones. A key not covered gives SDLK_UNKNOWN, which Translate reports as key 0.
    if (key >= eKey_A && key <= eKey_A + 25) return SDLK_a + (key - eKey_A);
    if (key >= eKey_0 && key <= eKey_0 + 9) return SDLK_0 + (key - eKey_0);
    if (key >= eKey_F1 && key <= eKey_F1 + 11) return SDLK_F1 + (key - eKey_F1);
    switch (key) {
        case eKey_Back:
            return SDLK_BACKSPACE;
        case eKey_Tab:
            return SDLK_TAB;
        case eKey_Return:
            return SDLK_RETURN;
        case eKey_Shift:
            return SDLK_LSHIFT;
        case eKey_Control:
            return SDLK_LCTRL;
        case eKey_Menu:
            return SDLK_LALT;
        case eKey_Escape:
            return SDLK_ESCAPE;
        case eKey_Space:
            return SDLK_SPACE;
        case eKey_Left:
            return SDLK_LEFT;
        case eKey_Up:
            return SDLK_UP;
        case eKey_Right:
            return SDLK_RIGHT;
        case eKey_Down:
            return SDLK_DOWN;
        default:
            return SDLK_UNKNOWN;
    }
}

void Push(const SDL_Event& event) {
    // SDL_PushEvent takes a pointer it may write through (it stamps the time), so it gets a copy
    // and the caller's event stays const.
    SDL_Event copy = event;
    // Negative is an error, such as a full queue. Zero, an event dropped by a filter, is not
    // logged.
    if (SDL_PushEvent(&copy) < 0) Log("an event was lost: %s", SDL_GetError());
}

void PushUser(int32_t which, int32_t code) {
    // mUserEvents is a registered type only once Initialize has run; without this test the sum
    // below would name a type that is not ours.
    if (!gState.mbInitialized) return;
    SDL_Event event;
    // SDL_Event is a union on the stack: fields not set below must read as zero when Translate
    // gets the event.
    std::memset(&event, 0, sizeof event);
    event.type = gState.mUserEvents + uint32_t(which);
    event.user.code = code;
    Push(event);
}

// Test double's entry: the engine never calls this; the tests' synthetic input (Post...) goes through it.
void PushWindowEvent(Window* window, uint8_t kind, int32_t a = 0, int32_t b = 0) {
    if (!window || !gState.mbInitialized) return;
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = SDL_WINDOWEVENT;
    // The event holds the id and not the pointer, so a window destroyed before the event is read
    // does no harm: the lookup just fails.
    event.window.windowID = window->mId;
    event.window.event = kind;
    event.window.data1 = a;
    event.window.data2 = b;
    Push(event);
}

// Uses window and the layer's state without a test: PostButton and PostMouseClick have checked
// both.
void PushButton(Window* window, uint8_t button, bool down, int32_t clicks) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = window->mId;
    event.button.button = button;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = uint8_t(clicks);
    // The position is the one the messages read so far gave. A motion that is still queued does
    // not count yet.
    event.button.x = gState.mCursorX;
    event.button.y = gState.mCursorY;
    Push(event);
}

void PushKey(Window* window, SDL_Scancode scancode, SDL_Keycode sym, bool down, bool alt, bool repeat) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    // Without a window the id is 0 and the key message carries a null window.
    event.key.windowID = window ? window->mId : 0;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = sym;
    // Translate takes the Alt state from this field and not from earlier Alt messages, so F4
    // posted with alt set arrives as a system key by itself.
    event.key.keysym.mod = alt ? KMOD_LALT : KMOD_NONE;
    Push(event);
}

// Test double's entry: the engine never calls this; the tests' synthetic input (Post...) goes through it.
void PushText(uint32_t windowId, const char* utf8) {
    if (!gState.mbInitialized || !utf8) return;
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = SDL_TEXTINPUT;
    event.text.windowID = windowId;
    // Cut at a character boundary so the message never holds half of one.
    size_t n = std::min(std::strlen(utf8), sizeof event.text.text - 1);
    // utf8[n] is the first byte left out. If it is a continuation byte (10xxxxxx), the cut would
    // split a character. With 30 ASCII letters and then a two-byte character, n starts at 31, byte
    // 31 is a continuation, and the cut moves back to 30.
    while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80)
        --n;
    // n is at most 31 and the event was zeroed, so the text ends in a NUL without one being
    // copied.
    std::memcpy(event.text.text, utf8, n);
    Push(event);
}

void PushRawRecord(uint32_t windowId, int64_t device, int32_t dx, int32_t dy, int32_t buttons,
                   int32_t wheel) {
    if (!gState.mbInitialized) return;
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = gState.mUserEvents + eUser_RawMouse;
    event.user.windowID = windowId;
    // The record lives on the heap and the queued event owns it: Translate deletes it when the
    // event is read, Shutdown when it never was.
    event.user.data1 = new RawRecord{device, dx, dy, buttons, wheel};
    // On an error no reader will get the record, so it is freed here. This is why the code does
    // not go through Push, which would only log.
    if (SDL_PushEvent(&event) < 0) {
        delete static_cast<RawRecord*>(event.user.data1);
        Log("a raw pointer record was lost: %s", SDL_GetError());
    }
}

// One SDL event as messages (none, one or two) appended to the pending list.
void Translate(const SDL_Event& e) {
    // The defaults stand for whatever an event does not fill in: SDL_QUIT goes out with exit code
    // 0 and no window.
    Message m;
    // The layer's own types are numbers given at run time and cannot be case labels, so they are
    // tested before the switch.
    if (e.type == gState.mUserEvents + eUser_RawMouse) {
        auto* record = static_cast<RawRecord*>(e.user.data1);
        if (!record) return;
        m.kind = eMessage_RawMouse;
        m.window = FindWindow(e.user.windowID);
        m.device = record->mDevice;
        m.x = record->mDx;
        m.y = record->mDy;
        m.code = record->mButtons;
        m.delta = record->mWheel;
        // The values have been copied into m, and with the event gone from the queue this was the
        // last pointer to the record.
        delete record;
        gState.mPending.push_back(m);
        return;
    }
    if (e.type >= gState.mUserEvents && e.type < gState.mUserEvents + 2) {
        if (e.type == gState.mUserEvents + eUser_Quit) {
            m.kind = eMessage_Quit;
        } else {
            m.kind = eMessage_PowerBroadcast;
        }
        // The code travels unchanged: the exit code of PostQuitMessage, or the PowerEvent of
        // PostPowerEvent.
        m.code = e.user.code;
        gState.mPending.push_back(m);
        return;
    }
    switch (e.type) {
        case SDL_QUIT:
            m.kind = eMessage_Quit;
            break;
        case SDL_WINDOWEVENT:
            m.window = FindWindow(e.window.windowID);
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    m.kind = eMessage_Close;
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    m.kind = eMessage_ActivateApp;
                    m.active = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
                    // Drops all held keys, so IsKeyDown answers false until a new key-down is
                    // read, even if no key-up follows the loss of focus.
                    if (!m.active) std::memset(gState.mKeys, 0, sizeof gState.mKeys);
                    break;
                case SDL_WINDOWEVENT_LEAVE:
                    m.kind = eMessage_MouseLeave;
                    break;
                case SDL_WINDOWEVENT_MOVED:
                // SIZE_CHANGED comes whether the user or SetClientSize changed the size. SDL's
                // further RESIZED event for outside changes falls to the default below, so one
                // resize is not reported twice.
                case SDL_WINDOWEVENT_SIZE_CHANGED: {
                    m.kind = e.window.event == SDL_WINDOWEVENT_MOVED ? eMessage_Move : eMessage_Size;
                    m.x = e.window.data1;
                    m.y = e.window.data2;
                    // Two messages from one event: Move or Size here, then ExitSizeMove through
                    // the push at the end, with the same x and y.
                    gState.mPending.push_back(m);
                    // The system reports a move or resize once it is done:
                    // that is where the engine stores the window's place.
                    m.kind = eMessage_ExitSizeMove;
                    break;
                }
                default:
                    // A return and not a break: a break would reach the push at the end and send a
                    // message of kind eMessage_None.
                    return;
            }
            break;
        case SDL_TEXTINPUT:
            m.kind = eMessage_Text;
            m.window = FindWindow(e.text.windowID);
            // Copies one byte less than the array holds and closes it with a NUL, so a reader can
            // treat it as a C string.
            std::memcpy(m.text, e.text.text, sizeof m.text - 1);
            m.text[sizeof m.text - 1] = '\0';
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const bool down = e.type == SDL_KEYDOWN;
            const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
            m.window = FindWindow(e.key.windowID);
            m.key = KeyFromSdl(e.key.keysym.sym);
            m.scan = SetOneFromSdl(e.key.keysym.scancode);
            m.repeat = e.key.repeat != 0;
            // As the system reports them: Alt itself, F10 and any key with Alt
            // held are system keys.
            const bool system = alt || m.key == eKey_Menu || m.key == eKey_F1 + 9;
            if (system)
                m.kind = down ? eMessage_SysKeyDown : eMessage_SysKeyUp;
            else
                m.kind = down ? eMessage_KeyDown : eMessage_KeyUp;
            // Key 0 is no key and is not recorded. System keys are recorded as well, so IsKeyDown
            // tells of Alt itself.
            if (m.key > 0 && m.key < eKey_Count) gState.mKeys[m.key] = down;
            if (m.scan > 0 && m.scan < 128) {
                gState.mScanHeld[m.scan] = down;
                // Filed under the US virtual key of the place and not under m.key, because
                // IsVirtualKeyPressed finds held keys through the same table.
                if (down && kUsVirtualKeys[m.scan]) gState.mLatch[kUsVirtualKeys[m.scan]] = true;
            }
            break;
        }
        case SDL_MOUSEMOTION:
            m.window = FindWindow(e.motion.windowID);
            // Written when the motion is read and not when it is posted; PushButton and
            // PostMouseMotion build on this value.
            m.x = gState.mCursorX = e.motion.x;
            m.y = gState.mCursorY = e.motion.y;
            // As the system asks a window for its cursor before telling it
            // of the move.
            if (m.window) {
                // Only for a window of this layer, since the receiver answers by setting a shape
                // on it. The push copies m, so the same record can go on to be the move.
                m.kind = eMessage_SetCursor;
                gState.mPending.push_back(m);
            }
            m.kind = eMessage_MouseMove;
            // The relative motion goes back into SDL's queue as an event of its own, so
            // eMessage_RawMouse arrives after this move and after the events already queued.
            if (gState.mbRawMouse)
                PushRawRecord(e.motion.windowID, e.motion.which, e.motion.xrel, e.motion.yrel, 0, 0);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            m.kind = down ? eMessage_ButtonDown : eMessage_ButtonUp;
            m.window = FindWindow(e.button.windowID);
            switch (e.button.button) {
                case SDL_BUTTON_LEFT:
                    m.code = 1;
                    break;
                case SDL_BUTTON_MIDDLE:
                    m.code = 2;
                    break;
                case SDL_BUTTON_X1:
                    m.code = 4;
                    break;
                case SDL_BUTTON_X2:
                    m.code = 5;
                    break;
                // The right button, and with it any button SDL numbers above 5.
                default:
                    m.code = 3;
                    break;
            }
            m.clicks = e.button.clicks;
            m.x = e.button.x;
            m.y = e.button.y;
            if (down) {
                // Virtual keys number the buttons differently from messages: right is code 3 but
                // key 2, middle is code 2 but key 4. Codes 4 and 5 give 0 and leave no latch.
                const int32_t vkey = m.code == 1 ? 1 : m.code == 3 ? 2 : m.code == 2 ? 4 : 0;
                if (vkey) gState.mLatch[vkey] = true;
            }
            if (gState.mbRawMouse) {
                // Indexed by m.code, which the switch above keeps within 1 to 5; row 0 only fills
                // the place. A right press takes [3][0], eRaw_RightDown.
                static constexpr int32_t kFlags[6][2] = {{0, 0},
                                                         {eRaw_LeftDown, eRaw_LeftUp},
                                                         {eRaw_MiddleDown, eRaw_MiddleUp},
                                                         {eRaw_RightDown, eRaw_RightUp},
                                                         {eRaw_Button4Down, eRaw_Button4Up},
                                                         {eRaw_Button5Down, eRaw_Button5Up}};
                PushRawRecord(e.button.windowID, e.button.which, 0, 0, kFlags[m.code][down ? 0 : 1], 0);
            }
            break;
        }
        case SDL_MOUSEWHEEL:
            m.kind = eMessage_MouseWheel;
            m.window = FindWindow(e.wheel.windowID);
            m.code = e.wheel.y;
            // Two steps towards the user are y = -2: code -2 and delta -240.
            m.delta = e.wheel.y * 120;
            // A sideways scroll moves no vertical wheel: no raw wheel record
            // (its delta of 0 would read as a turn up).
            if (gState.mbRawMouse && m.delta != 0)
                PushRawRecord(e.wheel.windowID, e.wheel.which, 0, 0, eRaw_Wheel, m.delta);
            break;
        default:
            return;
    }
    gState.mPending.push_back(m);
}

void MessageBoxHandler(const char* title, const char* text, os::MessageBoxIcon icon) {
    // Only forwards, so a box asked for through os follows the same headless rules as one asked
    // for here.
    window::ShowMessageBox(title, text, icon);
}

// The messages are the event thread's (the one that started the layer):
// any other thread has none. Read from another thread as well (a worker's
// wait for a load pumps), the one queue, unguarded, could lose a message
// to the two readers, a window's close among them.
bool OnEventThread() { return std::this_thread::get_id() == gEventThread.load(std::memory_order_acquire); }

// Other threads have no messages and wait for the count alone; the event
// thread looks at its queue between short waits.
bool MessageWaiter(os::Semaphore& sem, int timeoutMs) {
    // One plain wait: SDL may be pumped only on the thread that started video.
    if (!OnEventThread()) return sem.Wait(timeoutMs);
    // Taken once, before the loop, so the time spent pumping counts towards the timeout too.
    const uint64_t start = SDL_GetTicks64();
    for (;;) {
        // The count is tried first, so a semaphore that is already signalled wins over a waiting
        // message.
        if (sem.Wait(0)) return true;
        // Messages already translated no longer show in SDL's queue, so they need a test of their
        // own.
        if (!gState.mPending.empty()) return false;
        SDL_PumpEvents();
        // Only looks: the event stays queued for PeekMessage to take and translate.
        if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return false;
        // Milliseconds of sleep between two looks at the queue. It bounds how late a message is
        // noticed; the semaphore itself ends the sleep.
        int slice = 2;
        // A negative timeout waits without end. With 5 ms asked for and 4 gone, left is 1 and the
        // slice shrinks from 2 to 1, so the wait does not run over.
        if (timeoutMs >= 0) {
            const int left = timeoutMs - int(SDL_GetTicks64() - start);
            // A timeout of 0 ends here in the first round, after one look at the count and one at
            // the queue.
            if (left <= 0) return false;
            slice = std::min(slice, left);
        }
        if (sem.Wait(slice)) return true;
    }
}

}  // namespace

bool Initialize() {
    // A repeated call changes nothing and is not counted: a single Shutdown ends the layer.
    if (gState.mbInitialized) return true;
    // Closing the window is the engine's decision (it posts the quit).
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    const bool explicitDriver = chosen && *chosen;
    // Before SDL opens the X display: the render thread presents through
    // the connection the main thread pumps.
    if (std::getenv("DISPLAY") && !detail::PrepareX11Threads())
        Log("Xlib's thread locking could not be set up");
    // Stays -1 when there is neither a chosen driver nor a display, which leads straight to the
    // headless drivers below.
    int result = -1;
    if (explicitDriver || HasDisplay()) result = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    // A driver chosen through the environment gets no substitute: if it fails, Initialize fails.
    if (result != 0 && !explicitDriver) {
        if (HasDisplay()) Log("no display driver (%s); headless", SDL_GetError());
        for (const char* driver : {"offscreen", "dummy"}) {
            // The hint must be set before the next start, since SDL picks its driver there. The
            // loop ends with the first one that starts.
            SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
            result = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
            if (result == 0) break;
        }
    }
    if (result != 0) {
        Log("no video driver starts: %s", SDL_GetError());
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    // Judged by the driver SDL really started, so a headless one chosen through the environment
    // counts as well.
    gState.mbHeadless = IsHeadlessDriver(driver);
    gState.mbStartedOnce = true;
    gState.mbLastHeadless = gState.mbHeadless;
    // One block for all the layer's types, so that base plus eUser_ offset names each of them.
    gState.mUserEvents = SDL_RegisterEvents(eUser_Count);
    // SDL's answer when no types are left. The subsystems started above are stopped again, so
    // nothing stays running after the failure.
    if (gState.mUserEvents == uint32_t(-1)) {
        Log("no room for the engine's events");
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return false;
    }
    // Nothing of an earlier run may show through: an old latch would report a press that this run
    // never had.
    gState.mPending.clear();
    std::memset(gState.mKeys, 0, sizeof gState.mKeys);
    std::memset(gState.mScanHeld, 0, sizeof gState.mScanHeld);
    std::memset(gState.mLatch, 0, sizeof gState.mLatch);
    gState.mbInitialized = true;
    // SDL starts with text input on; only a text field asks for it.
    SDL_StopTextInput();
    // Before the waiter is installed, because MessageWaiter compares against this id; with it
    // still empty, this thread would wait for the count alone and miss its messages.
    gEventThread.store(std::this_thread::get_id(), std::memory_order_release);
    os::SetMessageWaiter(&MessageWaiter);
    return true;
}

void Shutdown() {
    if (!gState.mbInitialized) return;
    // Pads first, while SDL's video and event subsystems are still up.
    ShutdownPads();
    // Raw records still queued own their data.
    SDL_Event event;
    SDL_PumpEvents();
    // The same type at both ends of the range takes out raw records alone; other events stay and
    // own nothing of this layer's.
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, gState.mUserEvents + eUser_RawMouse,
                          gState.mUserEvents + eUser_RawMouse) > 0)
        delete static_cast<RawRecord*>(event.user.data1);
    // Removed before SDL stops, so that a later wait does not pump a queue that is gone.
    os::SetMessageWaiter(nullptr);
    gEventThread.store(std::thread::id(), std::memory_order_release);
    // By reference, so that the slot itself is emptied and the next run finds all eight free.
    for (Window*& w : gState.mpWindows) {
        if (!w) continue;
        SDL_DestroyWindow(w->mpSdl);
        delete w;
        w = nullptr;
    }
    // These messages hold pointers to the windows just deleted.
    gState.mPending.clear();
    gState.mpCapture = nullptr;
    if (gState.mpBlankCursor) {
        // The blank cursor may be the one in use, so the default is put back before it is freed.
        SDL_SetCursor(SDL_GetDefaultCursor());
        SDL_FreeCursor(gState.mpBlankCursor);
        gState.mpBlankCursor = nullptr;
    }
    // Comes after the windows and the cursor, which belong to the video subsystem.
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    gState.mbInitialized = false;
    // mbStartedOnce and mbLastHeadless keep their values on purpose: BoxesAreHeadless answers from
    // them after a shutdown.
    gState.mbHeadless = false;
}

bool IsInitialized() { return gState.mbInitialized; }
bool IsHeadless() { return gState.mbHeadless; }

Window* CreateWindow(const WindowDesc& desc) {
    if (!gState.mbInitialized) return nullptr;
    Window** slot = nullptr;
    // The slot is looked for before SDL makes anything, so a ninth window fails with nothing to
    // undo.
    for (Window*& w : gState.mpWindows)
        if (!w) {
            slot = &w;
            break;
        }
    if (!slot) {
        Log("too many windows");
        return nullptr;
    }
    // The caller's flags, meant for presenting through a GPU, are left out on a headless driver.
    uint32_t flags = SDL_WINDOW_HIDDEN | (gState.mbHeadless ? 0u : desc.sdlFlags);
    if (desc.popup) flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR;
    SDL_Window* sdl = SDL_CreateWindow(desc.title ? desc.title : "", desc.x, desc.y, desc.width, desc.height, flags);
    if (!sdl) {
        Log("cannot create the window: %s", SDL_GetError());
        return nullptr;
    }
    Window* window = new Window;
    window->mpSdl = sdl;
    // Read back now because FindWindow needs it for the first event that names this window.
    window->mId = SDL_GetWindowID(sdl);
    *slot = window;
    return window;
}

void DestroyWindow(Window* window) {
    if (!window) return;
    // Otherwise IsMouseCaptured would go on answering true for a deleted window.
    if (gState.mpCapture == window) gState.mpCapture = nullptr;
    // The slot is emptied before SDL destroys its window, so events for it that are still in SDL's
    // queue match nothing and translate to messages without a window.
    for (Window*& w : gState.mpWindows)
        if (w == window) w = nullptr;
    SDL_DestroyWindow(window->mpSdl);
    // Messages still queued for it must not reach its successor.
    for (Message& m : gState.mPending)
        if (m.window == window) m.window = nullptr;
    delete window;
}

// An SDL_Window* that the layer goes on owning; it is valid until DestroyWindow or Shutdown.
void* GetNativeHandle(Window* window) { return window ? window->mpSdl : nullptr; }

bool IsVisible(Window* window) {
    if (!window) return false;
    const uint32_t flags = SDL_GetWindowFlags(window->mpSdl);
    return (flags & SDL_WINDOW_SHOWN) && !(flags & SDL_WINDOW_HIDDEN);
}

bool IsMinimized(Window* window) {
    return window && (SDL_GetWindowFlags(window->mpSdl) & SDL_WINDOW_MINIMIZED);
}

void SetOwner(Window* window, Window* owner) {
    if (window && owner) SDL_SetWindowModalFor(window->mpSdl, owner->mpSdl);
}

bool IsActive(Window* window) {
    if (!window) return false;
    if (gState.mbHeadless) return IsVisible(window);
    return SDL_GetKeyboardFocus() == window->mpSdl;
}

void Show(Window* window) {
    if (!window) return;
    SDL_ShowWindow(window->mpSdl);
    SDL_RaiseWindow(window->mpSdl);
    // Headless the focus is not asked for: IsActive goes by visibility there.
    if (!gState.mbHeadless) SDL_SetWindowInputFocus(window->mpSdl);
}

void Hide(Window* window) {
    if (window) SDL_HideWindow(window->mpSdl);
}

void SetTitle(Window* window, const char* utf8) {
    if (window) SDL_SetWindowTitle(window->mpSdl, utf8 ? utf8 : "");
}

std::string GetTitle(Window* window) {
    const char* title = window ? SDL_GetWindowTitle(window->mpSdl) : nullptr;
    // A copy, since SDL owns the string it returns. Empty without a window.
    return title ? title : "";
}

void GetClientSize(Window* window, int32_t* width, int32_t* height) {
    int w = 0, h = 0;
    if (window) SDL_GetWindowSize(window->mpSdl, &w, &h);
    // Without a window both results are 0. Either pointer may be null when only one size is
    // wanted.
    if (width) *width = w;
    if (height) *height = h;
}

bool SetClientSize(Window* window, int32_t width, int32_t height) {
    if (!window) return false;
    int w = 0, h = 0;
    // The present size stands in for a negative argument: 800 by 600 with (-1, 720) becomes 800 by
    // 720. A 0 counts as asked for and is refused below.
    SDL_GetWindowSize(window->mpSdl, &w, &h);
    if (width >= 0) w = width;
    if (height >= 0) h = height;
    if (w <= 0 || h <= 0) return false;
    SDL_SetWindowSize(window->mpSdl, w, h);
    return true;
}

void GetPosition(Window* window, int32_t* x, int32_t* y) {
    // The frame's corner and not SDL's client corner, to match what SetPosition takes.
    const Rect outer = GetWindowRect(window);
    if (x) *x = outer.left;
    if (y) *y = outer.top;
}

void SetPosition(Window* window, int32_t x, int32_t y) {
    if (!window) return;
    int top = 0, left = 0;
    SDL_GetWindowBordersSize(window->mpSdl, &top, &left, nullptr, nullptr);
    // SDL places the client area, the caller means the outer corner. With a frame of 8 on the left
    // and 30 on top, (100, 50) puts the client area at (108, 80), and GetPosition gives (100, 50)
    // again.
    SDL_SetWindowPosition(window->mpSdl, x + left, y + top);
}

Rect GetWindowRect(Window* window) {
    Rect r;
    if (!window) return r;
    int x = 0, y = 0, w = 0, h = 0, top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowPosition(window->mpSdl, &x, &y);
    SDL_GetWindowSize(window->mpSdl, &w, &h);
    // Unknown without a window manager; the client area is the window then.
    SDL_GetWindowBordersSize(window->mpSdl, &top, &left, &bottom, &right);
    // A client area of 640 by 480 at (108, 80) with a frame of 8 left, 30 top, 8 right and 8
    // bottom gives 100, 50, 756, 568. Right and bottom are one past the last pixel.
    r.left = x - left;
    r.top = y - top;
    r.right = x + w + right;
    r.bottom = y + h + bottom;
    return r;
}

void SetFocus(Window* window) {
    if (window && !gState.mbHeadless) SDL_SetWindowInputFocus(window->mpSdl);
}

void SetCapture(Window* window, bool on) {
    if (on)
        gState.mpCapture = window;
    else if (gState.mpCapture == window || !window)
        gState.mpCapture = nullptr;
    SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);
}

// Answers from the layer's own record; SDL is not asked.
bool IsMouseCaptured() { return gState.mpCapture != nullptr; }

void SetCursorShape(Window* window, CursorShape shape) {
    if (!window) return;
    // Recorded before the early return below, so GetCursorShape tells the shape asked for even
    // when no cursor changes.
    window->mCursorShape = shape;
    // SDL's cursor is one for all windows: it changes only while the pointer
    // is over this one. Headless there is no cursor to show.
    if (!gState.mbInitialized || gState.mbHeadless || SDL_GetMouseFocus() != window->mpSdl) return;
    if (shape == eCursorShape_None) {
        // Made once and shared by all windows; Shutdown frees it.
        if (!gState.mpBlankCursor) {
            static const uint8_t kEmpty[1] = {0};
            gState.mpBlankCursor = SDL_CreateCursor(kEmpty, kEmpty, 1, 1, 0, 0);
        }
        if (gState.mpBlankCursor) SDL_SetCursor(gState.mpBlankCursor);
    } else if (SDL_Cursor* arrow = SDL_GetDefaultCursor()) {
        SDL_SetCursor(arrow);
    }
}

CursorShape GetCursorShape(Window* window) { return window ? window->mCursorShape : eCursorShape_Arrow; }

bool PeekMessage(Message* out) {
    // The layer's start is tested first: before it there is no event thread to compare with.
    if (!gState.mbInitialized || !OnEventThread()) return false;
    // Messages already translated go out before SDL's queue is touched, which keeps them in
    // arrival order.
    if (gState.mPending.empty()) {
        // Peeked rather than polled: polling stops at the end of each pump
        // cycle, which would hold a message posted while handling this one
        // (the quit after a close) back to the next pass.
        SDL_PumpEvents();
        SDL_Event event;
        // Loops because an event may give no message. It stops at the first that does and leaves
        // the rest in SDL's queue, so the tracked key and cursor state does not run far ahead of
        // what the caller has read.
        while (gState.mPending.empty() &&
               SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
            Translate(event);
    }
    if (gState.mPending.empty()) return false;
    // A null out still takes the message off the list.
    if (out) *out = gState.mPending.front();
    gState.mPending.pop_front();
    return true;
}

void WaitMessage() {
    // SDL_WaitEvent sees SDL's queue alone, so with a message in mPending it could sleep although
    // there is work.
    if (!gState.mbInitialized || gState.mbHeadless || !OnEventThread() || !gState.mPending.empty()) return;
    SDL_Event event;
    // The event has left SDL's queue by now and would be lost if it were not translated here. It
    // may give no message, so a return does not promise that PeekMessage finds one.
    if (SDL_WaitEvent(&event)) Translate(event);
}

// Queued behind the events already there, so messages posted before the quit are read first.
void PostQuitMessage(int32_t code) { PushUser(eUser_Quit, code); }

void PostKey(Window* window, int32_t key, bool down, bool alt, bool repeat) {
    if (!gState.mbInitialized) return;
    const SDL_Keycode sym = SdlFromKey(key);
    // The place is looked up from the keycode through SDL's current layout, so the scan field of
    // the message depends on that layout.
    PushKey(window, SDL_GetScancodeFromKey(sym), sym, down, alt, repeat);
}

void PostActivation(Window* window, bool active) {
    PushWindowEvent(window, active ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST);
}

void PostClose(Window* window) { PushWindowEvent(window, SDL_WINDOWEVENT_CLOSE); }

void PostPowerEvent(int32_t event) { PushUser(eUser_Power, event); }

void PostMove(Window* window, int32_t x, int32_t y) { PushWindowEvent(window, SDL_WINDOWEVENT_MOVED, x, y); }

void PostMouseClick(Window* window) {
    if (!window || !gState.mbInitialized) return;
    // Two events at the same tracked cursor position, each with a click count of 1.
    PushButton(window, SDL_BUTTON_LEFT, true, 1);
    PushButton(window, SDL_BUTTON_LEFT, false, 1);
}

void ShowCursor(bool show) {
    if (gState.mbInitialized) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

bool ClipCursor(Window* window, const Rect* rect) {
    if (!window) return false;
    if (!rect) {
        SDL_SetWindowMouseRect(window->mpSdl, nullptr);
        return true;
    }
    // SDL wants a corner and a size: left 10, top 20, right 110, bottom 70 becomes 100 by 50 at
    // (10, 20).
    SDL_Rect r{rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top};
    return SDL_SetWindowMouseRect(window->mpSdl, &r) == 0;
}

bool GetCursorClip(Window* window, Rect* out) {
    const SDL_Rect* r = window ? SDL_GetWindowMouseRect(window->mpSdl) : nullptr;
    if (!r) return false;
    // Back from corner and size to two corners, the reverse of ClipCursor.
    if (out) *out = Rect{r->x, r->y, r->x + r->w, r->y + r->h};
    return true;
}

// The motion messages read, the system's and the synthetic ones alike: SDL's
// own mouse state never sees a motion pushed into its queue, so reading it
// would pin the cursor to the system pointer under a synthetic replay.
void GetCursorPosition(Window*, int32_t* x, int32_t* y) {
    if (x) *x = gState.mCursorX;
    if (y) *y = gState.mCursorY;
}

void WarpCursor(Window* window, int32_t x, int32_t y) {
    // Set at once, so GetCursorPosition gives the new place before any motion event is read.
    // Headless this is all the warp does.
    gState.mCursorX = x;
    gState.mCursorY = y;
    if (window && !gState.mbHeadless) SDL_WarpMouseInWindow(window->mpSdl, x, y);
}

// The range test keeps the index inside mKeys; a key out of range reads as not held.
bool IsKeyDown(int32_t key) { return key > 0 && key < eKey_Count && gState.mKeys[key]; }

// Scan code 0x1E gives 'A', 0x41. Codes outside 1 to 127 give 0, as do the gaps in the table.
int32_t VirtualKeyFromScanCode(int32_t scan) { return scan > 0 && scan < 128 ? kUsVirtualKeys[scan] : 0; }

bool IsVirtualKeyPressed(int32_t vkey) {
    if (vkey <= 0 || vkey >= eKey_Count) return false;
    bool down = gState.mLatch[vkey];
    // Cleared even if the key is still down; the tests below then find it held.
    gState.mLatch[vkey] = false;
    if (vkey == 1 || vkey == 2 || vkey == 4) {
        // SDL's state tells of a real button held since an earlier query. A posted one shows
        // through the latch alone, because pushing an event does not change SDL's state.
        const uint32_t mask = gState.mbInitialized ? SDL_GetMouseState(nullptr, nullptr) : 0;
        const uint32_t button = vkey == 1   ? SDL_BUTTON_LMASK
                                : vkey == 2 ? SDL_BUTTON_RMASK
                                            : SDL_BUTTON_MMASK;
        return down || (mask & button) != 0;
    }
    // Stays 0 while the layer is not running, so the loop is passed over and only the latch
    // counts.
    int count = 0;
    const uint8_t* keyboard = gState.mbInitialized ? SDL_GetKeyboardState(&count) : nullptr;
    // There is no table from virtual keys to places, so each place is carried through set 1 to its
    // US key and compared. Several can match: the two Shift keys, 0x2A and 0x36, both give 0x10.
    for (int sc = 0; sc < count && !down; ++sc) {
        const int32_t scan = SetOneFromSdl(SDL_Scancode(sc));
        // SDL's array knows the keys of the real keyboard, mScanHeld the posted ones too. scan is
        // at most 0x76 here, so it stays inside both arrays.
        if (scan > 0 && kUsVirtualKeys[scan] == vkey && (keyboard[sc] || gState.mScanHeld[scan])) down = true;
    }
    return down;
}

namespace {
bool gKeymapOverridden = false;
Keymap gKeymapOverride;
}  // namespace

void GetKeymap(Keymap* out) {
    if (!out) return;
    // The override is returned whole, locale included; nothing of the system's is mixed in.
    if (gKeymapOverridden) {
        *out = gKeymapOverride;
        return;
    }
    Keymap keymap;
    for (int32_t i = 0; i < 26; ++i) {
        // Asked by place: on a French layout entry 0, the place of the US A, holds 'q'.
        const SDL_Keycode key = SDL_GetKeyFromScancode(SDL_Scancode(SDL_SCANCODE_A + i));
        // Letter keycodes are their characters; keys without one have the scan-code bit.
        keymap.letters[i] = (key & SDLK_SCANCODE_MASK) || key <= 0 ? 0 : char32_t(key);
        // Moves A to Z down to a to z by adding 32; characters outside that range stay as SDL
        // gives them.
        if (keymap.letters[i] >= U'A' && keymap.letters[i] <= U'Z') keymap.letters[i] += U'a' - U'A';
    }
    const char* locale = nullptr;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        locale = std::getenv(name);
        if (locale && *locale) break;
        // A variable that is set but empty is passed over. The reset counts after the last name,
        // so an empty LANG is not taken for a locale.
        locale = nullptr;
    }
    if (locale) {
        keymap.locale = locale;
        // "de_DE.UTF-8" becomes "de_DE". Without '.' or '@' the search gives npos and the whole
        // name stays.
        keymap.locale = keymap.locale.substr(0, keymap.locale.find_first_of(".@"));
    }
    *out = keymap;
}

void SetKeymapOverride(const Keymap* keymap) {
    gKeymapOverridden = keymap != nullptr;
    // The map is copied, so the caller's may go away after the call; null also empties the stored
    // one.
    gKeymapOverride = keymap ? *keymap : Keymap();
}

bool AreMouseButtonsSwapped() { return false; }

// Tested when an event is translated, so events already in SDL's queue follow the new setting.
void SetRawMouseEnabled(bool enabled) { gState.mbRawMouse = enabled; }
void PostRawMouse(Window* window, int64_t device, int32_t dx, int32_t dy, int32_t buttons, int32_t wheel) {
    // Does not look at mbRawMouse: an injected record arrives even while the system mouse gives
    // none. A null window sends id 0.
    PushRawRecord(window ? window->mId : 0, device, dx, dy, buttons, wheel);
}

void PostButton(Window* window, int32_t button, bool down, int32_t clicks) {
    if (!window || !gState.mbInitialized) return;
    static constexpr uint8_t kButtons[6] = {
        0, SDL_BUTTON_LEFT, SDL_BUTTON_MIDDLE, SDL_BUTTON_RIGHT, SDL_BUTTON_X1, SDL_BUTTON_X2};
    // Keeps the index inside kButtons; any other number is dropped without a log line.
    if (button < 1 || button > 5) return;
    PushButton(window, kButtons[button], down, clicks);
}

void PostWheel(Window* window, int32_t steps) {
    if (!window || !gState.mbInitialized) return;
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = window->mId;
    // Steps as SDL counts them; Translate makes the delta of 120 a step from them.
    event.wheel.y = steps;
    Push(event);
}

void PostMouseMotion(Window* window, int32_t x, int32_t y) {
    if (!window || !gState.mbInitialized) return;
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = window->mId;
    event.motion.x = x;
    event.motion.y = y;
    // Relative to the position last read back: with the cursor at 100, a move to 130 gives xrel
    // 30, which Translate passes on as raw motion when that is enabled.
    event.motion.xrel = x - gState.mCursorX;
    event.motion.yrel = y - gState.mCursorY;
    Push(event);
}

void PostMouseLeave(Window* window) { PushWindowEvent(window, SDL_WINDOWEVENT_LEAVE); }

void PostScanKey(Window* window, int32_t sdlScancode, bool down, bool alt, bool repeat) {
    // The bound matters because SDL looks the code up in a table of SDL_NUM_SCANCODES entries.
    if (!gState.mbInitialized || sdlScancode <= 0 || sdlScancode >= SDL_NUM_SCANCODES) return;
    const SDL_Scancode scancode = SDL_Scancode(sdlScancode);
    // The keycode comes from the current layout, so the key field follows the layout while the
    // scan field follows the place.
    PushKey(window, scancode, SDL_GetKeyFromScancode(scancode), down, alt, repeat);
}

// The canvas file's lines, through the same handler.
void LayerLog(const char* line) { Log("%s", line); }

// Headless, nobody types: SDL's input-method set-up (which keeps memory
// of its own at each start) is skipped and only the flag is kept.
void StartTextInput() {
    if (!gState.mbInitialized) return;
    // The flag is kept apart from SDL's state, so IsTextInputOn answers alike with and without a
    // display.
    gState.mbTextInput = true;
    if (!gState.mbHeadless) SDL_StartTextInput();
}

void StopTextInput() {
    if (!gState.mbInitialized) return;
    gState.mbTextInput = false;
    if (!gState.mbHeadless) SDL_StopTextInput();
}

bool IsTextInputOn() { return gState.mbInitialized && gState.mbTextInput; }

// Does not look at mbTextInput: posted text arrives even while text input is off.
void PostText(Window* window, const char* utf8) { PushText(window ? window->mId : 0, utf8); }

bool GetScreenSize(int32_t* width, int32_t* height) {
    SDL_DisplayMode mode;
    // Display 0 is the first one. On failure width and height are left as they were.
    if (!gState.mbInitialized || SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
    if (width) *width = mode.w;
    if (height) *height = mode.h;
    return true;
}

bool GetWorkArea(Window* window, Rect* out) {
    if (!gState.mbInitialized || !out) return false;
    int display = window ? SDL_GetWindowDisplayIndex(window->mpSdl) : 0;
    // SDL gives a negative index when it cannot tell the window's display; the first display is
    // used then.
    if (display < 0) display = 0;
    SDL_Rect r;
    // An empty area counts as unknown, and out is left untouched.
    if (SDL_GetDisplayUsableBounds(display, &r) != 0 || r.w <= 0 || r.h <= 0) return false;
    out->left = r.x;
    out->top = r.y;
    out->right = r.x + r.w;
    out->bottom = r.y + r.h;
    return true;
}

void ShowMessageBox(const char* title, const char* text, os::MessageBoxIcon icon) {
    // Null becomes an empty string, since both go to a %s and on to SDL.
    title = title ? title : "";
    text = text ? text : "";
    std::fprintf(stderr, "[%s] %s\n", title, text);
    // Flushed before the box opens, because the box blocks until the user answers and the line
    // should be readable meanwhile.
    std::fflush(stderr);
    // HasDisplay is tested as well because before the first start, with no driver chosen,
    // BoxesAreHeadless answers false even where there is no display.
    if (BoxesAreHeadless() || !HasDisplay()) return;
    // An icon other than warning or error falls to information.
    const Uint32 flags = icon == os::MessageBoxIcon::eWarning ? SDL_MESSAGEBOX_WARNING
                         : icon == os::MessageBoxIcon::eError ? SDL_MESSAGEBOX_ERROR
                                                               : SDL_MESSAGEBOX_INFORMATION;
    // SDL allows this call before its video starts, so a failure to start can still be shown. The
    // null parent leaves the box without an owner.
    if (SDL_ShowSimpleMessageBox(flags, title, text, nullptr) != 0)
        Log("the message box cannot be shown: %s", SDL_GetError());
}

void InstallMessageBoxHandler() { os::SetMessageBoxHandler(&MessageBoxHandler); }

// Null sends the lines back to standard error.
void SetLogHandler(LogHandler handler) { gLogHandler.store(handler, std::memory_order_release); }

}  // namespace window
