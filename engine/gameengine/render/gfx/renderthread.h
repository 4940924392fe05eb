// RenderThread: the thread "RenderThread" and its four frame slots. The main
// thread records each frame into a slot and hands it over; the render thread
// processes the slot's RenderFrame, executes its views, presents, and retires
// the buffers and resources the frame used. The graphics device belongs to
// one side at a time: other threads take it with AcquireDevice, which first
// drains the frames in flight.
#pragma once

#include <cstdint>

#include "gameengine/render/gfx/renderframestats.h"

class LinearHeap;
class RenderFrame;
class RenderFrameViews;
class RenderTargetTable;
namespace os {
class CriticalSection;
}

// The render-thread context's lock set-up: a spin count of 4000.
void InitCriticalSectionWithSpin(os::CriticalSection& section);

class RenderThread {
public:
    static constexpr int32_t kSlotCount = 4;
    static constexpr int32_t kSlotPageBytes = 0x100000;
    static constexpr int32_t kContextPageBytes = 0x8000;
    // GL driver code runs on this thread.
    static constexpr int32_t kStackBytes = 0x200000;
    static constexpr int32_t kScratchBytes = 0x20000;
    // A frame handed back this many times is dropped.
    static constexpr int32_t kMaxRetries = 8;

    // A stand-in for the render thread (tests of the device layer): while
    // installed it answers these four in place of the thread. Not owned.
    struct Hooks {
        bool (*mpExists)() = nullptr;
        bool (*mpCanUseDeviceHere)() = nullptr;
        void (*mpAcquireDevice)() = nullptr;
        void (*mpReleaseDevice)() = nullptr;
    };
    // Test double's entry: the engine never calls this; tests inject a stand-in for the render thread.
    static void SetHooks(const Hooks* hooks);

    // What the thread calls of subsystems above the frame layer; each
    // answers as given until installed. Not owned.
    struct Services {
        // 2 when an overlay owns the screen this pass; without one, 1.
        int32_t (*mpOverlayPass)(RenderFrameViews* overlay, RenderTargetTable* targets,
                                 float sinceHousekeeping, bool arrived, float sinceArrival) = nullptr;
        // True while the scene's frames wait behind an overlay coming up
        // over a screen that has shown nothing yet; none: never. `wanted`:
        // a device acquisition waits for the frame's slot.
        bool (*mpHoldSceneFrames)(bool wanted) = nullptr;
        // One pass of the window message pump, between the main thread's waits;
        // GameEngine::PumpMessages.
        void (*mpPumpMessages)() = nullptr;
    };
    static void SetServices(const Services* services);

    // Graphics start-up, once: the thread starts and slot 0 is begun; the
    // creating thread holds the device until ReleaseDevice.
    static bool Create();
    // The frames in flight finish; the frame being recorded and anything the
    // thread made for a pass it has not run yet are dropped, never run.
    static void Destroy();
    static bool Exists();

    // ---- Recording (main thread) ----

    static RenderFrame* GetCurrentFrame();
    static RenderFrameViews* GetCurrentFrameViews();
    static LinearHeap* GetCurrentFrameHeap();
    static uint32_t GetCurrentFrameNumber();
    // False without a thread, during a submission, or with four slots nested.
    static bool BeginSceneFrame();
    static void EndSceneFrame();
    // Specified with no engine user named.
    static bool IsSceneFrameOpen();
    // Hands the recorded slot over and begins the next (or returns to the
    // enclosing one). With the multithreaded flag off the frame runs here.
    static void FlushAndWait();
    static void ResubmitReturnedFrames();
    static void FlushResourceReleases();
    static void SetMultithreaded(bool multithreaded);
    static bool IsMultithreaded();

    // ---- Device ownership (any thread) ----

    static void AcquireDevice();
    static void ReleaseDevice();
    // Acquires the device for the teardown of what recorded work names: until
    // EndTeardownHold (a restart's start-up) or Destroy, no flush, resubmission
    // or release hands it back to the render thread.
    static void HoldDeviceForTeardown();
    static void EndTeardownHold();
    static bool CanUseDeviceHere();
    static bool IsDeviceWithRenderThread();

    // ---- Other ----

    static bool IsPaused() { return false; }
    // The loop of the thread "RenderThread"; its argument is the thread context.
    static void ThreadMain(void* context);
    // The render enable flag (true at start): the frame loop renders only
    // while it is set (RenderEngine's renderer answers it).
    static void SetRenderingEnabled(bool enabled);
    static bool IsRenderingEnabled();
    // The lock lent to other modules (index 0); null otherwise.
    static os::CriticalSection* GetLock(int32_t index);
    // Specified with no engine user named.
    static void GetLastFrameStats(RenderFrameStats* out);
    static bool IsMainThread();

    // For tests and diagnostics.
    static int32_t GetInFlightCount();
    // Test double's entry: the engine never asks; tests check the recording depth.
    static int32_t GetRecordingDepth();
    // Specified with no engine user named.
    static uint32_t GetFrameCounter();
    // The frames presented so far (the process's): what a benchmark counts as drawn.
    // Test double's entry: the engine never asks; benchmarks and tests count the frames presented.
    static uint32_t GetPresentCount();
    // Test double's entry: the engine never asks; tests count the returned frames.
    static int32_t GetReturnedCount();
    // Device acquisitions waiting for frames in flight to drain.
    // Test double's entry: the engine never asks; tests count the waiting acquisitions.
    static int32_t GetPendingDeviceAcquisitions();
    // Submission routines nested on the calling side (0 outside them).
    // Test double's entry: the engine never asks; tests check the nesting count.
    static int32_t GetSubmissionNesting();

    // Held by a submission routine that raised the context's nesting count
    // on entry: leaving the routine by any path lowers it again.
    class NestingGuard {
    public:
        explicit NestingGuard(int32_t* count) : mpCount(count) {}
        ~NestingGuard() {
            if (mpCount) --*mpCount;
        }
        NestingGuard(const NestingGuard&) = delete;
        NestingGuard& operator=(const NestingGuard&) = delete;

    private:
        int32_t* mpCount;
    };
};
