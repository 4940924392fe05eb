// Engine services: what the application shell reaches of subsystems above it
// (render, sound, scenes, display preferences, movies),
// through interfaces they register. Until one registers, each service
// answers its neutral value.
#pragma once

#include <cstdint>

#include "gameengine/core/base/string.h"

class PropertySet;
namespace gpu {
struct AdapterDesc;
}

// The render layer's side of the engine frame, graphics start-up, teardown
// and suspension. Without one the game window is made and nothing renders.
class EngineRenderer {
public:
    virtual ~EngineRenderer() = default;
    // Graphics start-up for the game window; false when no device can be
    // made for it (a fatal error of kind 1).
    virtual bool InitializeForWindow(void* nativeWindow) = 0;
    // Graphics teardown; with a restart the device goes back to the render
    // thread, which stays.
    virtual void Shutdown(bool restart) = 0;
    // The whole frame submitted; true when one was.
    virtual bool RenderSceneFrame() = 0;
    // Resources and overlays kept alive, no scene passes.
    virtual void RenderSkippedFrame() = 0;
    virtual bool IsRenderingEnabled() { return true; }
    // The main thread holds the device: the render thread is parked.
    virtual bool IsDeviceHeld() { return false; }
    virtual void AcquireDevice() {}
    // The device taken for the teardown of what the render thread's work
    // names (the effect caches): nothing gives it back until the thread goes,
    // or a restart hands it back at start-up.
    virtual void HoldDeviceForTeardown() { AcquireDevice(); }
    // Queued render work is asked to finish; IsFlushed tells when it has.
    virtual void StartFlush() {}
    virtual bool IsFlushed() { return true; }
    // The back buffer in pixels; false when there is none.
    virtual bool GetBackBufferSize(int32_t*, int32_t*) { return false; }
    // The game viewport's offset in the back buffer, in pixels.
    virtual void GetViewportOffset(int32_t* x, int32_t* y) { *x = *y = 0; }
    // The game viewport's size in pixels (letterboxed inside the back
    // buffer); false when there is no device.
    virtual bool GetViewportSize(int32_t*, int32_t*) { return false; }
    // The display changed (windowed or full screen, a new size): the
    // device taken from the render thread and the back buffer brought to
    // the wanted size for the game window. False when there is no window
    // to follow (headless the back buffer keeps the screen's size).
    virtual bool RebuildDisplay() { return false; }
    // The game window is about to be destroyed: the device stops presenting
    // to it and using it first.
    virtual void OnWindowDestroying(void*) {}
};

struct EngineServices {
    EngineRenderer* mpRenderer = nullptr;

    // The sound system's mixer and master output.
    void (*mpSetMixerSuspended)(bool suspended) = nullptr;
    void (*mpSetMasterMuted)(bool muted) = nullptr;
    // Every movie player: one more pause (paused at 1) or one less (resumed at 0).
    void (*mpPauseMovies)(bool pause) = nullptr;
    // Every playback controller's root is told the game resumed.
    void (*mpControllersResumed)() = nullptr;

    // Display preferences: the windowed state, a switch to full screen and
    // back, and a new windowed client size.
    bool (*mpIsWindowed)() = nullptr;
    void (*mpSetWindowed)(bool windowed) = nullptr;
    void (*mpSetWindowSize)(int32_t width, int32_t height) = nullptr;

    // Every camera's view and projection are recomputed (the window resized).
    void (*mpInvalidateCameras)() = nullptr;
    // The camera-cut tracker, before each frame renders or is skipped.
    void (*mpTrackCameraMotion)() = nullptr;
    // The property set of the bottom scene's scene agent; null without one.
    PropertySet* (*mpBottomSceneAgentProperties)() = nullptr;
    // The script prompts (1 user name and password, 2 text) open as dialogs
    // of the game window.
    void (*mpOpenPrompt)(int32_t request) = nullptr;
    // The graphics adapter the render device runs on; false without one.
    bool (*mpGetAdapterDesc)(gpu::AdapterDesc* out) = nullptr;
};

EngineServices& GetEngineServices();
