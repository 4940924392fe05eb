// The game window's modes and their message handling; the raw pointers of
// multiple-cursor mode and the events of their mouse records.
#include "gameengine/app/shell/window/gamewindowmodes.h"

#include <cstdio>
#include <vector>

#include "gameengine/app/shell/application.h"
#include "gameengine/app/shell/input/cursor.h"
#include "gameengine/app/shell/input/inputmapper.h"
#include "platform/window/window.h"

namespace {

// Turns window messages into queued input events and tracks one software pointer per mouse device
// for multiple-cursor mode. GameWindow_GameMode forwards each call to the mode at its current
// index; the play mode queues events, while the system-message mode blocks input. With multiple
// cursors on, ordinary mouse messages are swallowed and raw records go through
// GameWindow::ProcessRawInput, which moves a pointer and queues its buttons and wheel at once.
// Movement is queued later, when GameWindow_PC::ReportMovedPointers compares positions with those
// last reported. The pointers and the single capture flag live in gRaw, shared by all these
// functions without a lock.
constexpr int32_t kLeftClick = 0x1080;
constexpr int32_t kRightClick = 0x1081;
// 0x302 is 770, the number the raw-record table writes for its middle button; in the same way
// kWheelUp and kWheelDown are its 801 and 802.
constexpr int32_t kMiddleButton = 0x302;
constexpr int32_t kXButton = 771;
constexpr int32_t kDoubleClick = 0x304;
constexpr int32_t kMouseMove = 0x310;
constexpr int32_t kWheelUp = 0x321;
constexpr int32_t kWheelDown = 0x322;

// Null until SetCursorOverlayDrawer is called, and the play mode then draws no overlay.
CursorOverlayDrawer gCursorDrawer = nullptr;

// The position is in the view rectangle's pixels and keeps fractions. The previous position is the
// one last reported as a move, not the one before the last record. mCursor is passed as the
// controller of the pointer's events.
struct RawPointer {
    int64_t mDevice = 0;
    float mX = 0.0f;
    float mY = 0.0f;
    float mPreviousX = 0.0f;
    float mPreviousY = 0.0f;
    int32_t mCursor = 0;
};

// Entries are added and not removed, so an entry index keeps naming the same device. One capture
// flag serves all devices: a pointer that leaves the view ends the capture for the others too.
struct RawState {
    std::vector<RawPointer> mPointers;
    bool mbCaptured = false;
};

RawState gRaw;

// Null when there is no game window, when it is not a GameWindow_WTL, or when that has no layer
// window; callers then skip capture and warping.
window::Window* LayerWindow() {
    GameWindow* gameWindow = GameWindow::Get();
    auto* wtl = dynamic_cast<GameWindow_WTL*>(gameWindow);
    return wtl ? wtl->GetWindow() : nullptr;
}

// Where the system mouse is, not what drives pointer 0.
void SystemCursorPosition(GameWindow* gameWindow, int32_t& x, int32_t& y) {
    // Stays at (0,0) for a null window or one that is not a GameWindow_PC.
    x = y = 0;
    if (auto* pc = dynamic_cast<GameWindow_PC*>(gameWindow)) pc->GetSystemCursorPosition(x, y);
}

// Buttons and keys use type 0 for the press and 1 for the release. Wheel and double-click events
// are sent as type 1, and a mouse move is 0 inside the window and 1 on leaving it. A controller of
// -1 means the event belongs to no raw pointer.
void Queue(int32_t code, int32_t type, float x, float y, Agent* agent, int32_t controller = -1) {
    InputMapper::QueueEvent(code, type, x, y, agent, controller, nullptr);
}

// An event at the pointer's logical place with the agent under it.
void QueueAtPointer(int32_t code, int32_t type) {
    GameWindow* gameWindow = GameWindow::Get();
    if (!gameWindow) return;
    int32_t x = 0, y = 0;
    gameWindow->GetPointerPosition(x, y, 0);
    // The event carries the logical position, but the agent is picked with the pixel position.
    const Vector2 at = GameWindow::PixelToLogicalPos(x, y);
    Queue(code, type, at.x, at.y, GameWindow::GetAgentAtScreenPos(x, y, true, nullptr));
}

// The key is found from its scan code, through the virtual key, so press and release of one key
// map alike.
int32_t KeyCode(const window::Message& message) {
    return InputMapper::InputCodeFromVKey(window::VirtualKeyFromScanCode(message.scan));
}

// Raw records are left out on purpose: in multiple-cursor mode they must still reach the play
// mode's switch.
bool IsMouseMessage(window::MessageKind kind) {
    return kind == window::eMessage_ButtonDown || kind == window::eMessage_ButtonUp ||
           kind == window::eMessage_MouseWheel || kind == window::eMessage_MouseMove ||
           kind == window::eMessage_MouseLeave;
}

// Returns false for a message the mode leaves unanswered, and the caller then leaves the result
// untouched. The second press of a left double click queues kDoubleClick instead of a kLeftClick
// press, but its release still queues kLeftClick with type 1.
bool PlayModeButton(const window::Message& message) {
    GameWindow* gameWindow = GameWindow::Get();
    const bool down = message.kind == window::eMessage_ButtonDown;
    switch (message.code) {
        case 1:
            if (down && message.clicks == 2) {
                if (gameWindow) {
                    if (window::Window* layer = LayerWindow()) window::SetCapture(layer, true);
                    QueueAtPointer(kDoubleClick, 1);
                }
            } else if (down) {
                // Capture is taken on the press and given back on the release, so both branches
                // that handle a press must take it.
                if (window::Window* layer = LayerWindow()) window::SetCapture(layer, true);
                // A move read in the same pass as the press is where it lands.
                Cursor::UpdateFromPointers();
                // Two spaces are needed: the logical position goes into the event and the viewport
                // position picks the agent. Both are read after the update, so they describe the
                // same place.
                const Vector2 at = Cursor::GetLogicalPosByIndex(0);
                const Vector2 viewport = Cursor::GetViewportPosByIndex(0);
                Queue(
                    kLeftClick, 0, at.x, at.y,
                    GameWindow::GetAgentAtScreenPos(int32_t(viewport.x), int32_t(viewport.y), true, nullptr));
            } else {
                if (window::Window* layer = LayerWindow()) window::SetCapture(layer, false);
                QueueAtPointer(kLeftClick, 1);
            }
            return true;
        case 3:
            // A right double click is no message the mode answers.
            if (down && message.clicks == 2) return false;
            QueueAtPointer(kRightClick, down ? 0 : 1);
            return true;
        case 2:
            if (down && message.clicks == 2) return false;
            QueueAtPointer(kMiddleButton, down ? 0 : 1);
            return true;
        default:
            return false;
    }
}

// The returned pointer refers into the vector and is valid only until another device is added.
RawPointer* FindOrAddPointer(int64_t device, const Rect& view) {
    for (RawPointer& pointer : gRaw.mPointers)
        if (pointer.mDevice == device) return &pointer;
    RawPointer pointer;
    pointer.mDevice = device;
    // A new pointer starts at the view's centre, for example (512, 288) in a view from (0,0) to
    // (1024,576). Current and previous are equal, so its creation alone is not reported as a move.
    pointer.mX = pointer.mPreviousX = float((view.left + view.right) / 2);
    pointer.mY = pointer.mPreviousY = float((view.top + view.bottom) / 2);
    const int32_t count = int32_t(gRaw.mPointers.size());
    // The new entry takes the cursor at its own index if one exists. With two cursors and one
    // pointer, count is 1 and the second cursor is used; with one cursor, another is created.
    if (Cursor::GetNumCursors() > count) {
        pointer.mCursor = Cursor::GetCursorByIndex(count)->GetIndex();
    } else {
        pointer.mCursor = Cursor::Create()->GetIndex();
    }
    gRaw.mPointers.push_back(pointer);
    return &gRaw.mPointers.back();
}

// All four edges count as inside, so a pointer clamped to the right or bottom edge still passes
// this test.
bool Inside(const Rect& view, float x, float y) {
    return x >= float(view.left) && x <= float(view.right) && y >= float(view.top) && y <= float(view.bottom);
}

void Clamp(RawPointer& pointer, const Rect& view) {
    pointer.mX = std::min(std::max(pointer.mX, float(view.left)), float(view.right));
    pointer.mY = std::min(std::max(pointer.mY, float(view.top)), float(view.bottom));
}

// The record's buttons and wheel as events of the pointer's cursor.
void ProcessMouseInput(const RawPointer& pointer, const window::Message& record) {
    const int32_t x = int32_t(pointer.mX), y = int32_t(pointer.mY);
    const Vector2 at = GameWindow::PixelToLogicalPos(x, y);
    // Raw records name the buttons before the system's swap, so it is applied here: with the
    // setting on, eRaw_LeftDown is queued as kRightClick.
    const bool swapped = RawPointers::AreButtonsSwapped();
    const int32_t left = swapped ? kRightClick : kLeftClick;
    const int32_t right = swapped ? kLeftClick : kRightClick;
    struct Row {
        int32_t mFlags;
        int32_t mCode;
        int32_t mType;
    };
    // A delta of 120 stays 120 and gives 801; -120 becomes 65416, which is not below 0x7FFF, and
    // gives 802.
    const uint16_t wheel = uint16_t(record.delta);
    const Row rows[] = {
        {window::eRaw_LeftDown, left, 0},
        {window::eRaw_LeftUp, left, 1},
        {window::eRaw_MiddleDown, 770, 0},
        {window::eRaw_MiddleUp, 770, 1},
        {window::eRaw_RightDown, right, 0},
        {window::eRaw_RightUp, right, 1},
        {window::eRaw_Button4Down | window::eRaw_Button5Down, kXButton, 0},
        {window::eRaw_Button4Up | window::eRaw_Button5Up, kXButton, 1},
        {window::eRaw_Wheel, wheel < 0x7FFF ? 801 : 802, 1},
    };
    // One record can carry several flags, and each matching row queues its own event in table
    // order. Buttons 4 and 5 share a row, so both going down in one record make a single event.
    for (const Row& row : rows)
        if (record.code & row.mFlags)
            Queue(row.mCode, row.mType, at.x, at.y, GameWindow::GetAgentAtScreenPos(x, y, true, nullptr),
                  pointer.mCursor);
}

}  // namespace

void SetCursorOverlayDrawer(CursorOverlayDrawer drawer) { gCursorDrawer = drawer; }

// ---- the play mode -----------------------------------------------------------------

void GameWindow_PlayMode::OnActivate() {
    InputMapper::SetEventsEnabled(true);
    if (GameWindow* gameWindow = GameWindow::Get()) gameWindow->SetSystemCursorFlag(false);
}

void GameWindow_PlayMode::OnDeactivate() {
    InputMapper::SetEventsEnabled(false);
    if (GameWindow* gameWindow = GameWindow::Get()) gameWindow->SetSystemCursorFlag(true);
}

void GameWindow_PlayMode::DrawOverlay(void* context) {
    if (gCursorDrawer) gCursorDrawer(context);
}

bool GameWindow_PlayMode::ProcessWindowMessage(const window::Message& message, int32_t* result) {
    GameWindow* gameWindow = GameWindow::Get();
    // The raw records already supply these events, so handling the ordinary messages as well would
    // queue each click twice. They are reported as handled, so the caller does not pass them on as
    // unanswered.
    if (Cursor::IsMultipleEnabled() && IsMouseMessage(message.kind)) {
        *result = 1;
        return true;
    }
    switch (message.kind) {
        case window::eMessage_ActivateApp:
            if (message.active && gameWindow) gameWindow->SetSystemCursorFlag(false);
            break;
        case window::eMessage_KeyDown:
            // Auto-repeat is not handled, so a held key queues one press.
            if (message.repeat) return false;
            Queue(KeyCode(message), 0, 0.0f, 0.0f, nullptr);
            break;
        case window::eMessage_KeyUp:
            Queue(KeyCode(message), 1, 0.0f, 0.0f, nullptr);
            break;
        case window::eMessage_ButtonDown:
        case window::eMessage_ButtonUp:
            if (!PlayModeButton(message)) return false;
            break;
        case window::eMessage_MouseWheel:
            if (!gameWindow) break;
            // Read as the system's unsigned word: below 0x7FFF is away from the user.
            QueueAtPointer(uint16_t(message.delta) < 0x7FFF ? kWheelUp : kWheelDown, 1);
            break;
        case window::eMessage_MouseMove:
            // A move over an inactive window counts as handled but queues nothing and leaves the
            // cursor flag alone.
            if (!gameWindow || !gameWindow->IsActive()) break;
            {
                // The message's client pixel as the back-buffer pixel shown there.
                int32_t x = 0, y = 0;
                SystemCursorPosition(gameWindow, x, y);
                const Vector2 at = GameWindow::PixelToLogicalPos(x, y);
                Queue(kMouseMove, 0, at.x, at.y, nullptr);
            }
            gameWindow->SetSystemCursorFlag(false);
            break;
        case window::eMessage_MouseLeave:
            Queue(kMouseMove, 1, 0.0f, 0.0f, nullptr);
            if (gameWindow) gameWindow->SetSystemCursorFlag(true);
            break;
        case window::eMessage_RawMouse:
            if (Cursor::IsMultipleEnabled()) GameWindow::ProcessRawInput(message);
            break;
        default:
            return false;
    }
    *result = 1;
    return true;
}

// ---- the system-message mode -------------------------------------------------------

void GameWindow_SystemMessageMode::OnActivate() { InputMapper::SetEventsEnabled(false); }
void GameWindow_SystemMessageMode::OnDeactivate() { InputMapper::SetEventsEnabled(true); }

// Only key releases are consumed; other messages are reported as unhandled.
bool GameWindow_SystemMessageMode::ProcessWindowMessage(const window::Message& message, int32_t* result) {
    if (message.kind != window::eMessage_KeyUp) return false;
    *result = 1;
    return true;
}

// ---- the game mode -----------------------------------------------------------------

GameWindow_GameMode::GameWindow_GameMode() {
    mpModes[1] = new GameWindow_PlayMode();
    mpModes[2] = new GameWindow_SystemMessageMode();
}

GameWindow_GameMode::~GameWindow_GameMode() {
    for (GameWindowMode*& mode : mpModes) {
        delete mode;
        mode = nullptr;
    }
}

void GameWindow_GameMode::OnActivate() {
    if (GameWindowMode* mode = Current()) mode->OnActivate();
}

void GameWindow_GameMode::OnDeactivate() {
    if (GameWindowMode* mode = Current()) mode->OnDeactivate();
}

void GameWindow_GameMode::DrawOverlay(void* context) {
    if (GameWindowMode* mode = Current()) mode->DrawOverlay(context);
}

bool GameWindow_GameMode::ProcessWindowMessage(const window::Message& message, int32_t* result) {
    GameWindowMode* mode = Current();
    return mode && mode->ProcessWindowMessage(message, result);
}

// The current index and indices outside 0 to 2 are ignored. The index must change between the two
// calls because Current() reads it. SetMode(0) from the play mode turns input events off and
// activates nothing; from the system-message mode it leaves them on.
void GameWindow_GameMode::SetMode(int32_t index) {
    if (index == mIndex || index < 0 || index >= kModeCount) return;
    if (GameWindowMode* mode = Current()) mode->OnDeactivate();
    mIndex = index;
    if (GameWindowMode* mode = Current()) mode->OnActivate();
}

// ---- raw pointers -------------------------------------------------------------------

void GameWindow::ProcessRawInput(const window::Message& record) {
    GameWindow* gameWindow = GameWindow::Get();
    if (!gameWindow) return;
    Rect view;
    gameWindow->GetViewRect(view);
    int32_t cursorX = 0, cursorY = 0;
    SystemCursorPosition(gameWindow, cursorX, cursorY);
    // Capture starts only with the system cursor inside the view, the window active and no mouse
    // capture held. Once captured, these tests are skipped.
    if (!gRaw.mbCaptured && (!Inside(view, float(cursorX), float(cursorY)) || !gameWindow->IsActive() ||
                             window::IsMouseCaptured()))
        return;
    RawPointer* pointer = FindOrAddPointer(record.device, view);
    if (!gRaw.mbCaptured) {
        gRaw.mbCaptured = true;
        gameWindow->SetSystemCursorFlag(false);
        Application_PC::ShowCursor(false);
        // The record that starts the capture puts its pointer at the system cursor, and its own
        // movement is not added. Later records add theirs to the stored position.
        pointer->mX = float(cursorX);
        pointer->mY = float(cursorY);
    } else {
        pointer->mX += float(record.x);
        pointer->mY += float(record.y);
    }
    window::Window* layer = LayerWindow();
    if (Inside(view, pointer->mX, pointer->mY)) {
        // The hidden system cursor is put back at the centre after each record, which keeps it
        // from wandering out of the window while the pointers move.
        if (layer) window::WarpCursor(layer, (view.left + view.right) / 2, (view.top + view.bottom) / 2);
        ProcessMouseInput(*pointer, record);
    } else {
        // The system cursor reappears where the pointer went out, so this must come before the
        // clamp. With a right edge of 1024, a pointer at 1020 moved by 10 puts the cursor at 1030,
        // ends the capture and is then stored as 1024. Buttons in that record are not queued.
        if (layer) window::WarpCursor(layer, int32_t(pointer->mX), int32_t(pointer->mY));
        gRaw.mbCaptured = false;
        gameWindow->SetSystemCursorFlag(true);
        Application_PC::ShowCursor(true);
    }
    Clamp(*pointer, view);
}

// Several records between two calls merge into one event at the latest position. A pointer moved
// through RawPointers::SetPosition is reported here too.
void GameWindow_PC::ReportMovedPointers() {
    if (!Cursor::IsMultipleEnabled() || !GameWindow::Get()) return;
    for (RawPointer& pointer : gRaw.mPointers) {
        if (pointer.mX == pointer.mPreviousX && pointer.mY == pointer.mPreviousY) continue;
        const Vector2 at = GameWindow::PixelToLogicalPos(int32_t(pointer.mX), int32_t(pointer.mY));
        Queue(kMouseMove, 0, at.x, at.y, nullptr, pointer.mCursor);
        pointer.mPreviousX = pointer.mX;
        pointer.mPreviousY = pointer.mY;
    }
}

namespace RawPointers {

int32_t GetCount() { return int32_t(gRaw.mPointers.size()); }

int32_t GetCursorIndex(int32_t entry) {
    return entry >= 0 && entry < GetCount() ? gRaw.mPointers[size_t(entry)].mCursor : -1;
}

Vector2 GetPosition(int32_t entry) {
    if (entry < 0 || entry >= GetCount()) return Vector2();
    return Vector2(gRaw.mPointers[size_t(entry)].mX, gRaw.mPointers[size_t(entry)].mY);
}

// Does nothing for an index out of range or without a game window, whose view rectangle is needed
// for the clamp.
void SetPosition(int32_t entry, float x, float y) {
    GameWindow* gameWindow = GameWindow::Get();
    if (entry < 0 || entry >= GetCount() || !gameWindow) return;
    Rect view;
    gameWindow->GetViewRect(view);
    RawPointer& pointer = gRaw.mPointers[size_t(entry)];
    pointer.mX = x;
    pointer.mY = y;
    Clamp(pointer, view);
}

bool IsCaptured() { return gRaw.mbCaptured; }
void ResetCapture() { gRaw.mbCaptured = false; }
// The system setting, as the platform layer reports it.
bool AreButtonsSwapped() { return window::AreMouseButtonsSwapped(); }

}  // namespace RawPointers
