// The game window's modes: the game mode that holds the play mode (window
// messages become input events) and the system-message mode (input
// blocked); the raw pointers of multiple-cursor mode, one per mouse device,
// and their mouse records. Main thread only.
#pragma once

#include <cstdint>

#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/core/math/vector.h"

class GameWindow_PlayMode final : public GameWindowMode {
public:
    void OnActivate() override;
    // Specified with no engine user named.
    void OnDeactivate() override;
    bool ProcessWindowMessage(const window::Message& message, int32_t* result) override;
    void DrawOverlay(void* context) override;
};

class GameWindow_SystemMessageMode final : public GameWindowMode {
public:
    void OnActivate() override;
    // Specified with no engine user named.
    void OnDeactivate() override;
    bool ProcessWindowMessage(const window::Message& message, int32_t* result) override;
};

class GameWindow_GameMode final : public GameWindowMode {
public:
    static constexpr int32_t kModeCount = 3;

    GameWindow_GameMode();
    ~GameWindow_GameMode() override;
    void OnActivate() override;
    // Specified with no engine user named.
    void OnDeactivate() override;
    bool ProcessWindowMessage(const window::Message& message, int32_t* result) override;
    void DrawOverlay(void* context) override;
    // 1 the play mode, 2 the system-message mode; 0 is empty.
    // Specified with no engine user named.
    void SetMode(int32_t index);
    // Test double's entry: the engine never calls this; tests read the current mode.
    int32_t GetModeIndex() const { return mIndex; }

private:
    GameWindowMode* Current() const { return mIndex >= 0 && mIndex < kModeCount ? mpModes[mIndex] : nullptr; }

    int32_t mIndex = 1;
    GameWindowMode* mpModes[kModeCount] = {};
};

// The cursor pass of the renderer draws the cursors for the play mode.
using CursorOverlayDrawer = void (*)(void* context);
void SetCursorOverlayDrawer(CursorOverlayDrawer drawer);

// The raw pointers: one per mouse device seen in multiple-cursor mode.
namespace RawPointers {
int32_t GetCount();
int32_t GetCursorIndex(int32_t entry);
Vector2 GetPosition(int32_t entry);
// Clamped into the view rectangle.
void SetPosition(int32_t entry, float x, float y);
// Test double's entry: the engine never calls this; tests read the raw-capture flag.
bool IsCaptured();
// Platform start-up: the engine has not taken the system mouse.
void ResetCapture();
// The system's swapped-buttons setting (the mouse records' left and right).
bool AreButtonsSwapped();
}  // namespace RawPointers
