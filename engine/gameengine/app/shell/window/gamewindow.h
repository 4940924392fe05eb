// The game window: GameWindow (the neutral window: modes, view rectangle,
// system-cursor flag, pixel and logical positions), GameWindow_PC (cursor
// clipping, pointers, show and close) and GameWindow_WTL (the window over
// the window layer, its preferences and its message map).
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/math/vector.h"

namespace window {
class Window;
struct Message;
}  // namespace window

// The mode that receives the messages the window's own map leaves (the game
// window modes register a factory for it).
class GameWindowMode {
public:
    virtual ~GameWindowMode();
    virtual void OnActivate() {}
    // Specified with no engine user named.
    virtual void OnDeactivate() {}
    // True when handled; `result` is the message result.
    virtual bool ProcessWindowMessage(const window::Message& message, int32_t* result) = 0;
    virtual void DrawOverlay(void*) {}
};

class Agent;
class PropertySet;
class ResourceConcreteLocation;
class Scene;

class GameWindow {
public:
    // The one game window; null before graphics start-up and once its
    // native window is gone.
    static GameWindow* Get();

    GameWindow();
    virtual ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    virtual void ClipCursor(const Rect&) {}
    virtual void ConfineCursor(bool) {}
    // Specified with no engine user named.
    virtual void* GetNativeHandle() { return nullptr; }
    virtual bool IsActive() { return true; }
    virtual void GetViewRect(Rect& out) { out = mViewRect; }
    // A pointer-move input event at the position's logical place.
    virtual void OnPointerMove(int32_t pointerId, int32_t x, int32_t y);
    virtual int32_t GetNumPointers() = 0;
    virtual void GetPointerPosition(int32_t& x, int32_t& y, int32_t index) = 0;
    virtual int32_t GetPointerId(int32_t) { return 0; }

    // The modes deleted and the global window cleared.
    void OnDestroy();
    GameWindowMode* GetCurrentMode() const { return mpCurrentMode; }
    bool GetSystemCursorFlag() const { return mbSystemCursor; }
    void SetSystemCursorFlag(bool on) { mbSystemCursor = on; }
    void SetViewRect(const Rect& rect) { mViewRect = rect; }
    void DrawOverlay(void* context);

    // "Quorvane Games", or the "Game Window Name" preference.
    static String GetWindowName();
    // Moves the game window to the left and top of the "Game Window
    // Position" preference, when the preferences hold one (leaving full
    // screen from a script).
    static void RestorePosition();
    // Writes "project_gamewindow.prop" at the location: the window's keys
    // with their project-template defaults, merged into an existing file.
    // Nothing in the engine's own start-up calls it.
    // Specified with no engine user named.
    static bool RegisterPreferences(ResourceConcreteLocation* location);
    // The keys a window position registers: "Game Window Position" and
    // "Windowed" (the safe-mode flag's value: the engine has no safe mode).
    // Specified with no engine user named.
    static void RegisterPositionPrefs(PropertySet& set);
    // (0,0) without a game window; otherwise divided by the back buffer.
    static Vector2 PixelToLogicalPos(int32_t x, int32_t y);
    static Vector2 PixelToLogicalPosFloat(float x, float y);
    static void ToPixelPosition(float x, float y, int32_t& outX, int32_t& outY);
    // Specified with no engine user named.
    static void LogicalToPixelPos(float x, float y, int32_t& outX, int32_t& outY);
    // Specified with no engine user named.
    static Vector2 GetPointerLogicalPos(int32_t index);
    // Picking through the scene area (InputAgentServices); a null scene
    // means every scene. Nothing is picked without the scene area, without a
    // game window or while it is not active, so a click that activates
    // another window never picks through this one.
    static Agent* GetAgentAtScreenPos(int32_t x, int32_t y, bool selectableOnly, Scene* scene);
    static Agent* GetAgentAtLogicalScreenPos(const Vector2& position, bool selectableOnly, Scene* scene);
    static std::vector<Agent*> GetAgentsAtLogicalScreenPos(const Vector2& position, bool selectableOnly,
                                                           Scene* scene);
    static bool IsAgentAtScreenPos(Agent* agent, int32_t x, int32_t y);
    static bool IsAgentAtLogicalScreenPos(Agent* agent, const Vector2& position);
    // A raw mouse record of multiple-cursor mode: the entry of its device
    // moved, and its buttons and wheel queued for that entry's cursor.
    static void ProcessRawInput(const window::Message& record);

private:
    GameWindowMode* mpCurrentMode = nullptr;
    GameWindowMode* mpOwnedMode = nullptr;
    Rect mViewRect;
    bool mbSystemCursor = true;
};

class GameWindow_PC : public GameWindow {
public:
    // One pointer for the system mouse, or one per raw mouse in
    // multiple-cursor mode.
    int32_t GetNumPointers() override;
    // Pointer 0 is the joystick's virtual cursor while its events are off.
    void GetPointerPosition(int32_t& x, int32_t& y, int32_t index) override;
    // The pointer's cursor index; -1 for an index outside the raw pointers.
    int32_t GetPointerId(int32_t index) override;
    // Pointer 0's position also becomes the joystick's virtual cursor.
    void OnPointerMove(int32_t pointerId, int32_t x, int32_t y) override;
    int32_t FindPointerIndex(int32_t pointerId);
    // The system cursor in back-buffer pixels of the client area, whatever
    // drives the pointers.
    void GetSystemCursorPosition(int32_t& x, int32_t& y);
    // Multiple-cursor mode: a pointer-move event for every raw pointer that
    // moved since the last report (the platform's per-frame poll).
    static void ReportMovedPointers();

    virtual void GetWindowRect(Rect& out) = 0;
    virtual void Show(int32_t command) = 0;
    virtual void Destroy() = 0;
    virtual void GetPosition(int32_t& x, int32_t& y) = 0;
    virtual void SetClientSize(int32_t width, int32_t height) = 0;
    virtual void SetFocus() = 0;
    virtual void SetPosition(int32_t x, int32_t y) = 0;
    virtual void UpdateTitle() = 0;
    // Specified with no engine user named.
    virtual void SetCapture() {}
    virtual void OnFullscreenChanged(bool) {}
    // Ends the application loop: the quit message with exit code 1.
    virtual void Close();

protected:
    // The window-layer window the pointer operations use; null without one.
    virtual window::Window* GetLayerWindow() { return nullptr; }
};

class GameWindow_WTL final : public GameWindow_PC {
public:
    static constexpr int32_t kDefaultWidth = 1024;
    static constexpr int32_t kDefaultHeight = 576;

    GameWindow_WTL();
    ~GameWindow_WTL() override;

    // Destroys the window and the object (the object alone when it has no window).
    static void DestroyAndDelete(GameWindow_WTL*& window);

    void ClipCursor(const Rect& rect) override;
    void ConfineCursor(bool on) override;
    void* GetNativeHandle() override;
    bool IsActive() override;
    void GetViewRect(Rect& out) override;
    // Specified with no engine user named.
    void GetWindowRect(Rect& out) override;
    void Show(int32_t command) override;
    void Destroy() override;
    // Specified with no engine user named.
    void GetPosition(int32_t& x, int32_t& y) override;
    void SetClientSize(int32_t width, int32_t height) override;
    // Specified with no engine user named.
    void SetFocus() override;
    void SetPosition(int32_t x, int32_t y) override;
    void UpdateTitle() override;
    // Specified with no engine user named.
    void SetCapture() override;
    void Close() override;

    // The message map; true when handled.
    bool ProcessWindowMessage(const window::Message& message, int32_t* result);
    bool IsVisible();
    // Stores the window's left and top as "Game Window Position" (right and
    // bottom 0).
    void SaveWindowPosition();
    window::Window* GetWindow() const { return mpWindow; }
    // Test double's entry: the engine never calls this; tests read the time scale kept while minimized.
    float GetSavedTimeScale() const { return mSavedTimeScale; }

private:
    window::Window* GetLayerWindow() override { return mpWindow; }
    // The render device lets the window go first.
    void DestroyLayerWindow();
    void OnExitSizeMove();
    void OnActivateApp(bool active);

    window::Window* mpWindow = nullptr;
    float mSavedTimeScale = -1.0f;
};
