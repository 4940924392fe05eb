// The game window: the global window and its modes, pointer positions and
// conversions, and the concrete window over the window layer with its
// preferences and message map.
#include "gameengine/app/shell/window/gamewindow.h"

#include "gameengine/app/shell/application.h"
#include "gameengine/app/shell/input/cursor.h"
#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/window/displayprefs.h"
#include "gameengine/app/shell/window/gamewindowmodes.h"
#include "gameengine/app/shell/input/inputmapper.h"
#include "gameengine/app/shell/input/padinput.h"
#include "gameengine/core/math/color.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/types/metavaluetypes.h"
#include "gameengine/meta/properties/propertyset.h"
#include "platform/gpu/device.h"
#include "platform/window/window.h"

namespace {

constexpr const char* kDefaultWindowName = "Quorvane Games";
constexpr const char* kPositionKey = "Game Window Position";
constexpr const char* kProjectWindowFile = "project_gamewindow.prop";
// The project template's window place (left, top, right, bottom).
constexpr Rect kDefaultPosition{20, 124, 800, 450};
// Project property files may always be written; the engine has no safe mode.
constexpr bool kWriteProjectFiles = true;
constexpr bool kSafeMode = false;
constexpr int32_t kPointerMoveEvent = 0x310;

// Set by the constructor and cleared by OnDestroy; it does not own the window, and it is null
// before the first window and after the last.
GameWindow* gpGameWindow = nullptr;

// The back buffer's size, else the view's: false when neither is known.
bool GetPixelSize(int32_t* width, int32_t* height) {
    GameWindow* gameWindow = GameWindow::Get();
    if (!gameWindow) return false;
    EngineRenderer* renderer = GetEngineServices().mpRenderer;
    // A renderer that cannot tell its back buffer's size counts like no renderer, and the view
    // rectangle then overwrites both outputs.
    if (!renderer || !renderer->GetBackBufferSize(width, height)) {
        Rect view;
        gameWindow->GetViewRect(view);
        *width = view.right - view.left;
        *height = view.bottom - view.top;
    }
    // Callers divide by these sizes, so a zero or negative side is refused here.
    return *width > 0 && *height > 0;
}

// Picking answers only through an active game window.
bool CanPick() {
    GameWindow* gameWindow = GameWindow::Get();
    return gameWindow && gameWindow->IsActive();
}

// The back buffer is shown stretched over the client area, which differs
// from it when the window keeps its size in full screen or has not yet been
// followed by the back buffer: the factors from a client pixel to the
// back-buffer pixel shown there; false when the sizes agree or are unknown.
bool ClientToBackBuffer(window::Window* layer, float* sx, float* sy) {
    *sx = *sy = 1.0f;
    EngineRenderer* renderer = GetEngineServices().mpRenderer;
    int32_t bw = 0, bh = 0, cw = 0, ch = 0;
    if (!layer || !renderer || !renderer->GetBackBufferSize(&bw, &bh)) return false;
    window::GetClientSize(layer, &cw, &ch);
    // A minimised or not yet sized window can have a zero side; leaving here avoids dividing by it
    // and keeps both factors at 1.
    if (bw <= 0 || bh <= 0 || cw <= 0 || ch <= 0 || (bw == cw && bh == ch)) return false;
    *sx = float(bw) / float(cw);
    *sy = float(bh) / float(ch);
    // A 1920 by 1080 back buffer over a 960 by 540 client area gives factors of 2 and 2. Reading
    // the cursor multiplies by them, and placing the cursor divides.
    return true;
}

bool IsWindowed() {
    const EngineServices& services = GetEngineServices();
    // With no service installed the answer is windowed, which is also the state DisplayPrefs
    // starts in.
    return services.mpIsWindowed ? services.mpIsWindowed() : true;
}

}  // namespace

GameWindowMode::~GameWindowMode() = default;

GameWindow* GameWindow::Get() { return gpGameWindow; }

// The newest window takes over the global pointer. The mode is activated while the object is still
// only a GameWindow, so a virtual call made on the window from there does not reach a derived
// class.
GameWindow::GameWindow() {
    gpGameWindow = this;
    mpOwnedMode = new GameWindow_GameMode();
    mpCurrentMode = mpOwnedMode;
    if (mpCurrentMode) mpCurrentMode->OnActivate();
}

// After an earlier Destroy this runs OnDestroy a second time, which does no harm because the
// pointers are null by then.
GameWindow::~GameWindow() { OnDestroy(); }

void GameWindow::OnDestroy() {
    // The current mode is dropped first, as it may be the very object deleted next. Only the owned
    // mode is deleted; another mode set as current stays with its owner.
    mpCurrentMode = nullptr;
    delete mpOwnedMode;
    mpOwnedMode = nullptr;
    // If a newer window has registered itself since, its registration must survive the end of this
    // one.
    if (gpGameWindow == this) gpGameWindow = nullptr;
}

void GameWindow::OnPointerMove(int32_t pointerId, int32_t x, int32_t y) {
    // The event carries fractions of the picture, not pixels. GameWindow_PC has its own version,
    // which moves the pointer and queues nothing.
    const Vector2 position = PixelToLogicalPos(x, y);
    InputMapper::QueueEvent(kPointerMoveEvent, 0, position.x, position.y, nullptr, pointerId, nullptr);
}

void GameWindow::DrawOverlay(void* context) {
    if (mpCurrentMode) mpCurrentMode->DrawOverlay(context);
}

void GameWindow::RestorePosition() {
    // The cast gives null both for no window and for a window of another kind, so one test below
    // covers the two cases.
    auto* gameWindow = dynamic_cast<GameWindow_PC*>(Get());
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    if (!gameWindow || !prefs) return;
    // Only left and top are used; the size has its own key, read when the window is built.
    if (const Rect* position = prefs->GetKeyValue<Rect>(kPositionKey))
        gameWindow->SetPosition(position->left, position->top);
}

void GameWindow::RegisterPositionPrefs(PropertySet& set) {
    set.SetKeyValue<Rect>(kPositionKey, kDefaultPosition);
    // The constant is false, so the registered default is full screen.
    set.SetKeyValue<bool>("Windowed", kSafeMode);
}

// The defaults are collected in a local set and handed to the project file in one go; the live
// preferences object is not touched.
bool GameWindow::RegisterPreferences(ResourceConcreteLocation* location) {
    if (!kWriteProjectFiles) return false;
    PropertySet set;
    set.SetKeyValue<Rect>(kPositionKey, kDefaultPosition);
    // 816 by 459 is exactly 16 to 9, as both sides are 51 times the ratio.
    set.SetKeyValue<Vector2>("Window Size", Vector2(816.0f, 459.0f));
    int32_t width = 0, height = 0;
    window::GetScreenSize(&width, &height);
    // The desktop size goes in without the 1920 by 1080 caps that DisplayPrefs::InitFullscreenSize
    // puts on its cache.
    set.SetKeyValue<Vector2>("Fullscreen Size", Vector2(float(width), float(height)));
    set.SetKeyValue<bool>("Windowed", false);
    set.SetKeyValue<Color>("Background Color", Color{0.0f, 0.0f, 0.0f, 1.0f});
    set.SetKeyValue<int32_t>("FX Brush Quality", 2);
    set.SetKeyValue<int32_t>("Texture Quality", 0);
    set.SetKeyValue<String>("Game Window Name", String(kDefaultWindowName));
    RegisterPositionPrefs(set);
    return PropertySet::CreateOrMergePropFile(location, String(kProjectWindowFile), set);
}

// The built-in name serves both when there are no preferences and when the key is missing. The
// result is a copy, so later changes to the preferences do not reach it.
String GameWindow::GetWindowName() {
    if (PropertySet* prefs = GameEngine::GetPreferencesObject())
        if (const String* name = prefs->GetKeyValue<String>("Game Window Name")) return *name;
    return String(kDefaultWindowName);
}

Vector2 GameWindow::PixelToLogicalPos(int32_t x, int32_t y) {
    return PixelToLogicalPosFloat(float(x), float(y));
}

// In a 1920 by 1080 picture the pixel (480, 270) becomes (0.25, 0.25). Nothing is clamped, so a
// pixel outside the picture gives a value below 0 or from 1 upwards.
Vector2 GameWindow::PixelToLogicalPosFloat(float x, float y) {
    int32_t width = 0, height = 0;
    if (!GetPixelSize(&width, &height)) return Vector2();
    return Vector2(x / float(width), y / float(height));
}

void GameWindow::ToPixelPosition(float x, float y, int32_t& outX, int32_t& outY) {
    int32_t width = 0, height = 0;
    if (!GetPixelSize(&width, &height)) {
        outX = outY = 0;
        return;
    }
    // The cast drops the fraction: 0.5 of a height of 459 is 229.5 and gives 229. A value of 1
    // gives the full width, one past the last pixel.
    outX = int32_t(float(width) * x);
    outY = int32_t(float(height) * y);
}

// Unlike ToPixelPosition this scales by the view rectangle and does not ask the renderer, so the
// two differ whenever the back buffer and the view differ in size.
void GameWindow::LogicalToPixelPos(float x, float y, int32_t& outX, int32_t& outY) {
    outX = outY = 0;
    GameWindow* gameWindow = Get();
    if (!gameWindow) return;
    Rect view;
    gameWindow->GetViewRect(view);
    outX = int32_t(float(view.right - view.left) * x);
    outY = int32_t(float(view.bottom - view.top) * y);
}

Agent* GameWindow::GetAgentAtScreenPos(int32_t x, int32_t y, bool selectableOnly, Scene* scene) {
    InputAgentServices& services = GetInputAgentServices();
    // The service is tested before CanPick, and an inactive window answers null even with the
    // service installed.
    return services.mpAgentAtScreenPos && CanPick() ? services.mpAgentAtScreenPos(x, y, selectableOnly, scene)
                                                    : nullptr;
}

Agent* GameWindow::GetAgentAtLogicalScreenPos(const Vector2& position, bool selectableOnly, Scene* scene) {
    InputAgentServices& services = GetInputAgentServices();
    return services.mpAgentAtLogicalScreenPos && CanPick()
               ? services.mpAgentAtLogicalScreenPos(position.x, position.y, selectableOnly, scene)
               : nullptr;
}

std::vector<Agent*> GameWindow::GetAgentsAtLogicalScreenPos(const Vector2& position, bool selectableOnly,
                                                            Scene* scene) {
    // The list stays empty when picking is not possible, so callers need no separate test for
    // that.
    std::vector<Agent*> out;
    InputAgentServices& services = GetInputAgentServices();
    if (services.mpAgentsAtLogicalScreenPos && CanPick())
        services.mpAgentsAtLogicalScreenPos(position.x, position.y, selectableOnly, scene, out);
    return out;
}

// This asks about one known agent and does not go through CanPick, so it can answer true while the
// window is inactive.
bool GameWindow::IsAgentAtScreenPos(Agent* agent, int32_t x, int32_t y) {
    InputAgentServices& services = GetInputAgentServices();
    return agent && services.mpIsAgentAtScreenPos && services.mpIsAgentAtScreenPos(agent, x, y);
}

bool GameWindow::IsAgentAtLogicalScreenPos(Agent* agent, const Vector2& position) {
    InputAgentServices& services = GetInputAgentServices();
    return agent && services.mpIsAgentAtLogicalScreenPos &&
           services.mpIsAgentAtLogicalScreenPos(agent, position.x, position.y);
}

Vector2 GameWindow::GetPointerLogicalPos(int32_t index) {
    GameWindow* gameWindow = Get();
    if (!gameWindow) return Vector2();
    int32_t x = 0, y = 0;
    // The position comes back in back-buffer pixels for the system cursor, which is the size
    // PixelToLogicalPos prefers to divide by.
    gameWindow->GetPointerPosition(x, y, index);
    return PixelToLogicalPos(x, y);
}

// ---- GameWindow_PC ----------------------------------------------------------

int32_t GameWindow_PC::GetNumPointers() { return Cursor::IsMultipleEnabled() ? RawPointers::GetCount() : 1; }

// With a single pointer every index has the id 0, which is the id FindPointerIndex then matches at
// index 0.
int32_t GameWindow_PC::GetPointerId(int32_t index) {
    return Cursor::IsMultipleEnabled() ? RawPointers::GetCursorIndex(index) : 0;
}

void GameWindow_PC::GetPointerPosition(int32_t& x, int32_t& y, int32_t index) {
    // An index that no source below covers, such as 1 with multiple cursors off, keeps this (0,
    // 0).
    x = y = 0;
    // With the joystick's events off its stick drives pointer 0.
    if (index == 0 && !PadInput::IsJoystickEnabled()) {
        const Vector2 at = PadInput::GetJoystickCursorPos();
        x = int32_t(at.x);
        y = int32_t(at.y);
        return;
    }
    if (Cursor::IsMultipleEnabled()) {
        const Vector2 at = RawPointers::GetPosition(index);
        x = int32_t(at.x);
        y = int32_t(at.y);
        return;
    }
    // The system cursor is the last choice, used only when neither the stick nor the raw pointers
    // have answered.
    if (index == 0) GetSystemCursorPosition(x, y);
}

void GameWindow_PC::GetSystemCursorPosition(int32_t& x, int32_t& y) {
    x = y = 0;
    window::Window* layerWindow = GetLayerWindow();
    if (!layerWindow) return;
    window::GetCursorPosition(layerWindow, &x, &y);
    float sx = 1.0f, sy = 1.0f;
    // The window layer reports client pixels while the game works in back-buffer pixels. With
    // factors of 2 a cursor at (100, 50) becomes (200, 100); without the scaling, clicks would
    // land away from the cursor shown.
    if (ClientToBackBuffer(layerWindow, &sx, &sy)) {
        x = int32_t(float(x) * sx);
        y = int32_t(float(y) * sy);
    }
}

// Ids need not equal indices when multiple cursors are on, so each index is asked for its id; -1
// means the id is not present.
int32_t GameWindow_PC::FindPointerIndex(int32_t pointerId) {
    const int32_t count = GetNumPointers();
    for (int32_t i = 0; i < count; ++i)
        if (GetPointerId(i) == pointerId) return i;
    return -1;
}

void GameWindow_PC::OnPointerMove(int32_t pointerId, int32_t x, int32_t y) {
    const int32_t index = FindPointerIndex(pointerId);
    if (index < 0) return;
    // GetPointerPosition may read pointer 0 from the stick position, so that position has to
    // follow, or the next read would return the old place.
    if (index == 0) PadInput::SetJoystickCursorPos(float(x), float(y));
    if (Cursor::IsMultipleEnabled()) {
        // Raw pointers keep their own positions, so the system cursor is not warped in this
        // branch.
        RawPointers::SetPosition(index, float(x), float(y));
        return;
    }
    if (index != 0) return;
    window::Window* layerWindow = GetLayerWindow();
    if (!layerWindow) return;
    float sx = 1.0f, sy = 1.0f;
    // This is the reverse of the step in GetSystemCursorPosition: with factors of 2 the target
    // (200, 100) goes back to the client pixel (100, 50).
    if (ClientToBackBuffer(layerWindow, &sx, &sy)) {
        x = int32_t(float(x) / sx);
        y = int32_t(float(y) / sy);
    }
    window::WarpCursor(layerWindow, x, y);
}

// Closing only posts the quit message; the window itself stays until Destroy or the destructor
// takes it down.
void GameWindow_PC::Close() { window::PostQuitMessage(1); }

// ---- GameWindow_WTL ---------------------------------------------------------

GameWindow_WTL::GameWindow_WTL() {
    // -1 marks that no time scale is saved. Scales lie in [0, 10], so it cannot be mistaken for
    // one, not even for a game paused at 0.
    mSavedTimeScale = -1.0f;
    // Leaving here, or after a failed creation below, gives an object without a layer window. The
    // methods that need the window test mpWindow first, and Destroy deletes such an object.
    if (!window::IsInitialized() && !window::Initialize()) return;
    window::WindowDesc desc;
    desc.title = "Game Window";
    desc.x = 30;
    desc.y = 30;
    desc.width = kDefaultWidth;
    desc.height = kDefaultHeight;
    // Presentable by the GPU layer (headless the device renders offscreen).
    gpu::PrepareWindowSystem();
    // The flags are part of the creation, so they must be known before CreateWindow is called.
    desc.sdlFlags = gpu::RequiredWindowFlags();
    mpWindow = window::CreateWindow(desc);
    if (!mpWindow) return;
    // What the creation message does on other systems: the real title.
    UpdateTitle();

    int32_t width = kDefaultWidth, height = kDefaultHeight;
    if (PropertySet* prefs = GameEngine::GetPreferencesObject())
        if (const Vector2* size = prefs->GetKeyValue<Vector2>("Window Size")) {
            width = int32_t(size->x);
            height = int32_t(size->y);
        }
    SetClientSize(width, height);
    // The view is set directly, so it is right even before a size message arrives.
    SetViewRect(Rect{0, 0, width, height});
}

GameWindow_WTL::~GameWindow_WTL() { DestroyLayerWindow(); }

void GameWindow_WTL::DestroyLayerWindow() {
    if (!mpWindow) return;
    // The renderer is told first, while the native handle it receives still belongs to a living
    // window.
    if (EngineRenderer* renderer = GetEngineServices().mpRenderer)
        renderer->OnWindowDestroying(window::GetNativeHandle(mpWindow));
    window::DestroyWindow(mpWindow);
    // Clearing the pointer lets the destructor call this again after Destroy without a second
    // destruction.
    mpWindow = nullptr;
}

void GameWindow_WTL::DestroyAndDelete(GameWindow_WTL*& gameWindow) {
    if (!gameWindow) return;
    // Destroy deletes an object without a window itself.
    if (gameWindow->mpWindow) {
        // With a window, Destroy leaves the object itself alive, so the delete must follow. The
        // choice is made before the call because afterwards the object may be gone.
        gameWindow->Destroy();
        delete gameWindow;
    } else {
        gameWindow->Destroy();
    }
    // The parameter is a reference, so this clears the caller's own pointer.
    gameWindow = nullptr;
}

void GameWindow_WTL::ClipCursor(const Rect& rect) {
    if (!mpWindow) return;
    const window::Rect clip{rect.left, rect.top, rect.right, rect.bottom};
    window::ClipCursor(mpWindow, &clip);
}

void GameWindow_WTL::ConfineCursor(bool on) {
    if (!mpWindow) return;
    if (!on) {
        // A null rectangle lifts the confinement.
        window::ClipCursor(mpWindow, nullptr);
        return;
    }
    // The game viewport: its offset in the back buffer and its size.
    int32_t width = 0, height = 0, left = 0, top = 0;
    EngineRenderer* renderer = GetEngineServices().mpRenderer;
    if (renderer) renderer->GetViewportOffset(&left, &top);
    // The size comes from the viewport, else the back buffer, else the client area. The offsets
    // are asked for separately and stay 0 without a renderer.
    if (!renderer || (!renderer->GetViewportSize(&width, &height) && !renderer->GetBackBufferSize(&width, &height)))
        window::GetClientSize(mpWindow, &width, &height);
    // An offset of (240, 0) with a size of 1440 by 1080 gives the edges 240, 0, 1680 and 1080.
    const window::Rect clip{left, top, left + width, top + height};
    window::ClipCursor(mpWindow, &clip);
}

void* GameWindow_WTL::GetNativeHandle() { return mpWindow ? window::GetNativeHandle(mpWindow) : nullptr; }

bool GameWindow_WTL::IsActive() { return mpWindow && window::IsActive(mpWindow); }

bool GameWindow_WTL::IsVisible() { return mpWindow && window::IsVisible(mpWindow); }

// Windowed, the rectangle last given to SetViewRect counts; in full screen that one is passed
// over, whatever size messages have put in it.
void GameWindow_WTL::GetViewRect(Rect& out) {
    if (IsWindowed()) {
        GameWindow::GetViewRect(out);
        return;
    }
    // The full-screen size the display keeps, whether or not the
    // preferences hold it.
    const Vector2 size = DisplayPrefs::GetFullscreenSize();
    out = Rect{0, 0, int32_t(size.x), int32_t(size.y)};
}

void GameWindow_WTL::GetWindowRect(Rect& out) {
    out = Rect{};
    if (!mpWindow) return;
    const window::Rect rect = window::GetWindowRect(mpWindow);
    out = Rect{rect.left, rect.top, rect.right, rect.bottom};
}

void GameWindow_WTL::Show(int32_t command) {
    if (!mpWindow) return;
    // Only the low byte decides: 0x100 hides the window just as 0 does, and 1 shows it.
    if ((command & 0xFF) == 0)
        window::Hide(mpWindow);
    else
        window::Show(mpWindow);
}

// Without a layer window the object deletes itself, so it must come from new and must not be
// touched after the call. With one, the object survives and its holder deletes it.
void GameWindow_WTL::Destroy() {
    if (!mpWindow) {
        delete this;
        return;
    }
    DestroyLayerWindow();
    OnDestroy();
}

void GameWindow_WTL::GetPosition(int32_t& x, int32_t& y) {
    x = y = 0;
    if (mpWindow) window::GetPosition(mpWindow, &x, &y);
}

void GameWindow_WTL::SetClientSize(int32_t width, int32_t height) {
    if (mpWindow) window::SetClientSize(mpWindow, width, height);
}

void GameWindow_WTL::SetFocus() {
    if (mpWindow) window::SetFocus(mpWindow);
}

void GameWindow_WTL::SetPosition(int32_t x, int32_t y) {
    if (mpWindow) window::SetPosition(mpWindow, x, y);
}

// The name is read from the preferences on each call, so a changed name shows only after another
// call.
void GameWindow_WTL::UpdateTitle() {
    if (mpWindow) window::SetTitle(mpWindow, GetWindowName().c_str());
}

void GameWindow_WTL::SetCapture() {
    if (mpWindow) window::SetCapture(mpWindow, true);
}

void GameWindow_WTL::Close() { GameWindow_PC::Close(); }

bool GameWindow_WTL::ProcessWindowMessage(const window::Message& message, int32_t* result) {
    int32_t ignored = 0;
    // Pointing a null result at a local lets each case write its answer without a test.
    if (!result) result = &ignored;
    switch (message.kind) {
        case window::eMessage_Close:
            Close();
            *result = 0;
            return true;
        case window::eMessage_Move:
            *result = 1;
            return true;
        case window::eMessage_Size:
            // Cameras are invalidated before the new view is stored, and the service is optional.
            if (auto invalidate = GetEngineServices().mpInvalidateCameras) invalidate();
            SetViewRect(Rect{0, 0, message.x, message.y});
            *result = 1;
            return true;
        case window::eMessage_SetCursor:
            // Full screen shows no system cursor over the game; windowed the
            // window's own arrow, which a cursor removed in full screen
            // would otherwise not give back.
            if (mpWindow)
                window::SetCursorShape(mpWindow, IsWindowed() ? window::eCursorShape_Arrow
                                                              : window::eCursorShape_None);
            *result = 1;
            return true;
        case window::eMessage_ExitSizeMove:
            OnExitSizeMove();
            *result = 0;
            return true;
        case window::eMessage_SysKeyDown:
            if (message.key == window::eKey_Return) {
                // Only the preference is flipped here; the display is not switched directly. Other
                // system keys change nothing but still count as handled, so the mode does not get
                // them.
                if (PropertySet* prefs = GameEngine::GetPreferencesObject())
                    prefs->SetKeyValue<bool>("Windowed", !IsWindowed());
            } else if (message.key == window::eKey_F4) {
                Close();
            }
            *result = 1;
            return true;
        case window::eMessage_ActivateApp:
            OnActivateApp(message.active);
            // The mode hears of it as the activation of its window.
            if (GameWindowMode* mode = GetCurrentMode()) {
                // The mode writes into its own variable, so its answer cannot replace the one
                // returned for this message.
                int32_t ignored = 0;
                mode->ProcessWindowMessage(message, &ignored);
            }
            *result = 1;
            return true;
        case window::eMessage_PowerBroadcast:
            // Other power codes change nothing, yet they are reported as handled too.
            if (message.code == window::ePower_Suspend)
                GameEngine::SetSuspended(true);
            else if (message.code == window::ePower_ResumeSuspend)
                GameEngine::SetSuspended(false);
            *result = 1;
            return true;
        case window::eMessage_KeyDown:
            *result = 0;
            [[fallthrough]];
        default:
            // The mode decides both the result and whether the message was handled; without a mode
            // it stays unhandled.
            if (GameWindowMode* mode = GetCurrentMode()) return mode->ProcessWindowMessage(message, result);
            return false;
    }
}

void GameWindow_WTL::SaveWindowPosition() {
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    if (!mpWindow || !prefs) return;
    const window::Rect rect = window::GetWindowRect(mpWindow);
    // Right and bottom are stored as 0, because RestorePosition reads only left and top.
    prefs->SetKeyValue<Rect>(kPositionKey, Rect{rect.left, rect.top, 0, 0});
}

void GameWindow_WTL::OnExitSizeMove() {
    // Only the player moves or sizes a window; in full screen the window
    // system reports the engine's own restyling, which is no windowed place.
    if (!mpWindow || !IsWindowed()) return;
    // The place is saved before the size test, so a plain move is kept although the function then
    // returns early.
    SaveWindowPosition();
    int32_t width = 0, height = 0;
    window::GetClientSize(mpWindow, &width, &height);
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    const Vector2* stored = prefs ? prefs->GetKeyValue<Vector2>("Window Size") : nullptr;
    // Whole pixel counts of this size are exact in a float, so comparing with == is reliable here.
    if (stored && stored->x == float(width) && stored->y == float(height)) return;
    // The service that DisplayPrefs installs updates its cache, the key and the display-changed
    // flag together. The key is written directly only when no service is there.
    if (auto setSize = GetEngineServices().mpSetWindowSize)
        setSize(width, height);
    else if (prefs)
        prefs->SetKeyValue<Vector2>("Window Size", Vector2(float(width), float(height)));
}

void GameWindow_WTL::OnActivateApp(bool active) {
    // The application hears of each activation change, even a repeated one that the tests below
    // cut short.
    Application_PC::SetAppActive(active);
    const EngineServices& services = GetEngineServices();
    if (!active) {
        // A second deactivation keeps the first saved scale (the current one
        // is the 0 set then) and the single pause.
        if (mSavedTimeScale != -1.0f) return;
        // The scale must be read before it is set to 0. A game running at 2 saves 2, stands still
        // while inactive and returns to 2.
        mSavedTimeScale = GameEngine::GetTimeScale();
        GameEngine::SetTimeScale(0.0f);
        if (services.mpPauseMovies) services.mpPauseMovies(true);
        if (services.mpSetMixerSuspended) services.mpSetMixerSuspended(true);
        if (services.mpSetMasterMuted) services.mpSetMasterMuted(true);
        return;
    }
    // An activation with no deactivation before it, such as the first one, has nothing to restore
    // and leaves the sound and movies alone.
    if (mSavedTimeScale == -1.0f) return;
    GameEngine::SetTimeScale(mSavedTimeScale);  // clamps to [0, 10], resets the history
    mSavedTimeScale = -1.0f;
    if (services.mpPauseMovies) services.mpPauseMovies(false);
    if (services.mpSetMixerSuspended) services.mpSetMixerSuspended(false);
    if (services.mpSetMasterMuted) services.mpSetMasterMuted(false);
}
