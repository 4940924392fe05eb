// RenderThread: what the device layer asks of the render thread. The thread
// itself is not built yet; these answer as with no render thread until it
// installs its hooks.
#pragma once

class RenderThread {
public:
    struct Hooks {
        bool (*mpExists)() = nullptr;
        // Whether the calling thread may use the device now.
        bool (*mpCanUseDeviceHere)() = nullptr;
        // Takes the device from the render thread (draining the frames in
        // flight) and gives it back.
        void (*mpAcquireDevice)() = nullptr;
        void (*mpReleaseDevice)() = nullptr;
    };
    // Null restores the neutral answers: no render thread, the device usable
    // on the main thread, acquiring and releasing return at once. Not owned.
    static void SetHooks(const Hooks* hooks);

    static bool Exists();
    static bool CanUseDeviceHere();
    static void AcquireDevice();
    static void ReleaseDevice();
};
