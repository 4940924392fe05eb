// Display preferences: the windowed state and the windowed and full-screen
// sizes kept in step with the preferences ("Windowed", "Window Size",
// "Fullscreen Size"), and the display-changed flag the render step reads.
// Main thread only; the guards keep preference callbacks from re-entering.
#pragma once

#include "gameengine/core/math/vector.h"

namespace DisplayPrefs {

// The render layer's switch of the game window's presentation; nothing
// until it installs one.
struct DisplaySwitch {
    void (*mpEnterFullScreen)() = nullptr;
    void (*mpLeaveFullScreen)() = nullptr;
};
void SetDisplaySwitch(const DisplaySwitch& displaySwitch);

// Applies a wanted windowed state; true only for a call nested in another
// SetWindowed, which does nothing.
bool SetWindowed(bool windowed);
// Flips the windowed state; with store, writes the new state as "Windowed".
void ToggleFullScreen(bool store);
// Keep a size whose squared distance from the cached one is at least 1e-6
// and write it to the preferences; SetWindowSize answers true for a nested call.
bool SetWindowSize(const Vector2& size);
void SetFullscreenSize(const Vector2& size);
// Writes the three keys from the current state into the preferences.
// Specified with no engine user named.
void StoreAll();

bool IsWindowed();
// Test double's entry: the engine never calls this; tests read the window size kept.
Vector2 GetWindowSize();
Vector2 GetFullscreenSize();
// Set by every change; the render step rebuilds the display and clears it.
bool IsDisplayChanged();
void ClearDisplayChanged();

// Fills the application shell's display-state services (the windowed
// state behind FullScreen and IsFullScreen, the frame's windowed
// preference, the game window's new client size).
void InstallServices();
// The full-screen size cache's start-up value: the first display's desktop
// size with each side capped on its own at 1920 and 1080 (the caps when the
// size is unknown, as without a display). The preferences do not change.
void InitFullscreenSize();
// Back to the start state: windowed, no sizes, no change (tests).
// Specified with no engine user named.
void Reset();

}  // namespace DisplayPrefs
