// RenderThread: the context of four frame slots, the main thread's
// recording and submission, the device hand-over and the thread's loop.
//
// Device ownership: the device is with one client thread, with the render
// thread or with nobody; the owner changes under the device-state lock, and
// a side that waits for it is woken by its own hand-over semaphore. Client
// threads take the client token first, so one of them at a time waits for or
// holds the device.
#include "gameengine/render/gfx/renderthread.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/dynamicdrawdata.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/k7gfxresource.h"
#include "gameengine/render/gfx/k7renderresource.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/gfx/texturestreamqueue.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "platform/os/sync.h"
#include "platform/os/time.h"

namespace {

constexpr uint64_t kMinimumEviction = 32ull << 20;
constexpr double kHousekeepingSeconds = 0.05;
constexpr int kQueueWaitMs = 20;
constexpr int kPendingSleepMs = 4;
constexpr int kSlotWaitStepMs = 100;
constexpr int kDrainStepMs = 20;
constexpr int32_t kEffectTrimLimit = 50;

enum : int32_t { eList_Free = 0, eList_Returned = 1, eList_Queued = 2, eListCount = 3, eState_Held = -1 };
enum : int32_t { eOwner_None = 0, eOwner_Client = 1, eOwner_Render = 2 };

struct RenderFrameSlot {
    RenderFrameSlot* mpPrev = nullptr;
    RenderFrameSlot* mpNext = nullptr;
    LinearHeap mHeap{RenderThread::kSlotPageBytes};
    K7GFXBufferPoolContext mBufferPool;
    RenderFrame* mpFrame = nullptr;
    RenderFrameViews* mpViews = nullptr;
    RenderFrame::Shortfall mShortfall;
    int32_t mState = eList_Free;
    std::atomic<int32_t> mRetryCount{0};
    uint32_t mGpuFrame = 0;
    uint32_t mFrameNumber = 0;
    bool mbSceneOpen = false;

    void Begin(uint32_t frameNumber, uint32_t completedGpuFrame) {
        mHeap.Reset();
        mFrameNumber = frameNumber;
        mGpuFrame = 0;
        mShortfall = RenderFrame::Shortfall{};
        mpViews = nullptr;
        mbSceneOpen = false;
        mpFrame = mHeap.New<RenderFrame>(&mHeap, &mBufferPool, frameNumber, completedGpuFrame);
        mRetryCount.store(0, std::memory_order_relaxed);
    }
    // The slot's objects go back to the pool once the GPU finished its frame.
    void ReleaseBuffers() { K7GFXBufferPool::CloseFrame(&mBufferPool, mGpuFrame); }
};

struct RenderFrameSlotList {
    int32_t mCount = 0;
    RenderFrameSlot* mpFirst = nullptr;
    RenderFrameSlot* mpLast = nullptr;

    void Append(RenderFrameSlot* s) {
        s->mpNext = nullptr;
        s->mpPrev = mpLast;
        (mpLast ? mpLast->mpNext : mpFirst) = s;
        mpLast = s;
        ++mCount;
    }
    void Prepend(RenderFrameSlot* s) {
        s->mpPrev = nullptr;
        s->mpNext = mpFirst;
        (mpFirst ? mpFirst->mpPrev : mpLast) = s;
        mpFirst = s;
        ++mCount;
    }
    RenderFrameSlot* PopFront() {
        RenderFrameSlot* s = mpFirst;
        if (!s) return nullptr;
        mpFirst = s->mpNext;
        (mpFirst ? mpFirst->mpPrev : mpLast) = nullptr;
        s->mpPrev = s->mpNext = nullptr;
        --mCount;
        return s;
    }
};

void InitCriticalSectionWithSpin(os::CriticalSection& section) { section.SetSpinCount(4000); }

struct RenderThreadContext {
    RenderFrameSlot mSlots[RenderThread::kSlotCount];
    LinearHeap mHeap{RenderThread::kContextPageBytes};
    RenderFrameStats mStats[4];
    int32_t mStatsIndex = 0;
    os::CriticalSection mStatsLock;
    RenderFrameSlot* mpRecording[RenderThread::kSlotCount] = {};
    std::atomic<RenderFrameSlot*> mpExecuting{nullptr};
    RenderFrameSlotList mLists[eListCount];
    os::CriticalSection mListLocks[eListCount];
    int32_t mTop = 0;
    RenderFrameSlotList mDrain;
    int32_t mDrainDepth = 0;  // the main thread's acquisitions collecting slots
    std::atomic<int32_t> mDeviceAcquireCount{0};
    os::Semaphore mFramesQueued{0};
    os::Semaphore mFreeSlots{RenderThread::kSlotCount - 1};
    os::Semaphore mHandOverToRender{0};
    os::Semaphore mHandOverToClient{0};
    os::CriticalSection mDeviceStateLock;
    int32_t mOwner = eOwner_Client;  // under mDeviceStateLock
    bool mbClientWaiting = false;    // under mDeviceStateLock
    bool mbRenderWaiting = false;    // under mDeviceStateLock
    std::atomic<int32_t> mInFlight{0};
    std::atomic<uint32_t> mCompletedGpuFrame{0};
    os::CriticalSection mGeneralLock;
    int32_t mSubmitDepth = 0;
    std::atomic<int32_t> mRunning{0};
    std::atomic<int32_t> mClientWantsDevice{0};
    std::atomic<int32_t> mDeviceAcquirePending{0};
    std::atomic<bool> mClientHoldsDevice{true};
    std::atomic<bool> mRenderHoldsDevice{false};
    // The client holds the device for a teardown (HoldDeviceForTeardown).
    std::atomic<bool> mbTeardownHold{false};
    // The client token: the creating thread holds it (and the device) at first.
    os::Semaphore mClientToken{0};
    std::atomic<uint32_t> mClientHolder{0};
    Thread* mpThread = nullptr;
    int32_t mReturnedCount = 0;

    // Appends every slot of `source`, in order, to list `list` (state = the list).
    void MoveSlotsToList(int32_t list, RenderFrameSlotList& source);
    // Swaps list `list` with an empty one; every taken slot is held (state -1).
    void TakeList(int32_t list, RenderFrameSlotList& out);
    // The render thread: one slot goes back to the free list.
    void FreeSlot(RenderFrameSlot* s);
    // A slot taken by the main thread (state held), or null when `timeoutMs` (>= 0) ran out.
    RenderFrameSlot* AcquireFreeSlot(int timeoutMs, bool keepToken = false);

    RenderThreadContext() {
        InitCriticalSectionWithSpin(mStatsLock);
        for (os::CriticalSection& lock : mListLocks) InitCriticalSectionWithSpin(lock);
        InitCriticalSectionWithSpin(mDeviceStateLock);
        InitCriticalSectionWithSpin(mGeneralLock);
        for (int32_t i = 1; i < RenderThread::kSlotCount; ++i) {
            mSlots[i].mState = eList_Free;
            mLists[eList_Free].Append(&mSlots[i]);
        }
        mSlots[0].mState = eState_Held;
        mpRecording[0] = &mSlots[0];
    }
};

std::atomic<const RenderThread::Hooks*> gHooks{nullptr};
std::atomic<const RenderThread::Services*> gServices{nullptr};
std::atomic<RenderThreadContext*> gContext{nullptr};
std::atomic<uint32_t> gFrameCounter{2};
// Frames handed to the swap chain's present, on either side.
std::atomic<uint32_t> gPresentCount{0};
std::atomic<bool> gMultithreaded{true};

RenderThreadContext* Ctx() { return gContext.load(std::memory_order_acquire); }

double SecondsSince(int64_t then) {
    const int64_t freq = os::QueryPerformanceFrequency();
    return freq > 0 ? double(os::QueryPerformanceCounter() - then) / double(freq) : 0.0;
}

// The shell's pump unless a test installs its own.
void PumpMessages() {
    const RenderThread::Services* s = gServices.load(std::memory_order_acquire);
    if (s && s->mpPumpMessages)
        s->mpPumpMessages();
    else
        GameEngine::PumpMessages();
}

void DeviceAcquiredHere() {
    if (GFXPlatformContext_DX11* c = GFXPlatform::GetContext()) c->OnDeviceAcquired();
}

void DeviceReleasedHere() {
    if (GFXPlatformContext_DX11* c = GFXPlatform::GetContext()) c->OnDeviceReleased();
}

// Waits for a count, pumping window messages between steps; false on time-out (ms < 0: none).
bool WaitPumping(os::Semaphore& sem, int timeoutMs) {
    if (timeoutMs < 0) {
        while (!sem.WaitWithMessages(kSlotWaitStepMs))
            PumpMessages();
        return true;
    }
    const int64_t start = os::QueryPerformanceCounter();
    int remaining = timeoutMs;
    while (!sem.WaitWithMessages(remaining)) {
        PumpMessages();
        const double elapsedMs = SecondsSince(start) * 1000.0;
        if (elapsedMs >= double(timeoutMs)) return false;
        remaining = timeoutMs - int(elapsedMs);
        if (remaining < 1) remaining = 1;
    }
    return true;
}

// ---- Lists ----

void RenderThreadContext::MoveSlotsToList(int32_t list, RenderFrameSlotList& source) {
    RenderThreadContext* const c = this;
    os::ScopedLock lock(c->mListLocks[list]);
    while (RenderFrameSlot* s = source.PopFront()) {
        s->mState = list;
        c->mLists[list].Append(s);
    }
}

void RenderThreadContext::TakeList(int32_t list, RenderFrameSlotList& out) {
    RenderThreadContext* const c = this;
    RenderFrameSlotList taken;
    {
        os::ScopedLock lock(c->mListLocks[list]);
        taken = c->mLists[list];
        c->mLists[list] = RenderFrameSlotList{};
    }
    for (RenderFrameSlot* s = taken.mpFirst; s; s = s->mpNext)
        s->mState = eState_Held;
    out = taken;
}

RenderFrameSlot* PopFree(RenderThreadContext* c) {
    os::ScopedLock lock(c->mListLocks[eList_Free]);
    RenderFrameSlot* s = c->mLists[eList_Free].PopFront();
    if (s) s->mState = eState_Held;
    return s;
}

void RenderThreadContext::FreeSlot(RenderFrameSlot* s) {
    RenderThreadContext* const c = this;
    {
        os::ScopedLock lock(c->mListLocks[eList_Free]);
        s->mState = eList_Free;
        c->mLists[eList_Free].Append(s);
    }
    c->mFreeSlots.Post();
    c->mInFlight.fetch_sub(1, std::memory_order_acq_rel);
}

// ---- Device, client side ----

uint32_t Me() { return Thread::GetCurrentThreadId(); }

bool ClientHoldsHere(RenderThreadContext* c) {
    return c->mClientHoldsDevice.load(std::memory_order_acquire) &&
           c->mClientHolder.load(std::memory_order_acquire) == Me();
}

bool TokenHeldHere(RenderThreadContext* c) {
    return c->mClientHolder.load(std::memory_order_acquire) == Me();
}

// The token holder takes the device: at once when nobody has it, else from the render thread.
void ClientTakeDevice(RenderThreadContext* c) {
    if (c->mClientHoldsDevice.load(std::memory_order_acquire)) return;
    bool wait;
    {
        os::ScopedLock lock(c->mDeviceStateLock);
        wait = c->mOwner != eOwner_None;
        if (wait) {
            c->mbClientWaiting = true;
            c->mClientWantsDevice.store(1, std::memory_order_release);
        } else {
            c->mOwner = eOwner_Client;
        }
    }
    if (wait) c->mHandOverToClient.Wait();
    DeviceAcquiredHere();
    c->mClientHoldsDevice.store(true, std::memory_order_release);
}

// The holding client lets the device go, to the render thread when it waits for it.
void ClientReleaseDevice(RenderThreadContext* c) {
    DeviceReleasedHere();
    c->mClientHoldsDevice.store(false, std::memory_order_release);
    os::ScopedLock lock(c->mDeviceStateLock);
    if (c->mbRenderWaiting) {
        c->mbRenderWaiting = false;
        c->mOwner = eOwner_Render;
        c->mHandOverToRender.Post();
    } else {
        c->mOwner = eOwner_None;
    }
}

// The calling client gives the device (and its token) up when it has them.
void ClientGiveUp(RenderThreadContext* c) {
    if (!TokenHeldHere(c)) return;
    // Held for a teardown: the thread's recorded work names what goes now.
    if (c->mbTeardownHold.load(std::memory_order_acquire)) return;
    if (c->mClientHoldsDevice.load(std::memory_order_acquire)) ClientReleaseDevice(c);
    c->mClientHolder.store(0, std::memory_order_release);
    c->mClientToken.Post();
}

void ClientTakeToken(RenderThreadContext* c, bool pump) {
    if (TokenHeldHere(c)) return;
    if (pump)
        WaitPumping(c->mClientToken, -1);
    else
        c->mClientToken.Wait();
    c->mClientHolder.store(Me(), std::memory_order_release);
}

// ---- Device, render side ----

void RenderTakeDevice(RenderThreadContext* c) {
    if (c->mRenderHoldsDevice.load(std::memory_order_relaxed)) return;
    bool wait;
    {
        os::ScopedLock lock(c->mDeviceStateLock);
        wait = c->mOwner != eOwner_None;
        if (wait)
            c->mbRenderWaiting = true;
        else
            c->mOwner = eOwner_Render;
    }
    if (wait) c->mHandOverToRender.Wait();
    DeviceAcquiredHere();
    c->mRenderHoldsDevice.store(true, std::memory_order_release);
}

// `always`: the device goes even when no client waits for it.
void RenderGiveUp(RenderThreadContext* c, bool always) {
    if (!c->mRenderHoldsDevice.load(std::memory_order_relaxed)) return;
    if (!always && !c->mClientWantsDevice.load(std::memory_order_acquire)) return;
    os::ScopedLock lock(c->mDeviceStateLock);
    if (!always && !c->mbClientWaiting) return;
    DeviceReleasedHere();
    c->mRenderHoldsDevice.store(false, std::memory_order_release);
    if (c->mbClientWaiting) {
        c->mbClientWaiting = false;
        c->mClientWantsDevice.store(0, std::memory_order_release);
        c->mOwner = eOwner_Client;
        c->mHandOverToClient.Post();
    } else {
        c->mOwner = eOwner_None;
    }
}

// ---- Main thread: returned slots ----

void PrepareReturned(RenderFrameSlotList& slots) {
    uint64_t primary = 0, secondary = 0;
    for (RenderFrameSlot* s = slots.mpFirst; s; s = s->mpNext) {
        primary += uint64_t(s->mShortfall.mPrimary > 0 ? s->mShortfall.mPrimary : 0);
        secondary += uint64_t(s->mShortfall.mSecondary > 0 ? s->mShortfall.mSecondary : 0);
    }
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    if (GFXPlatform::GetMemoryStats().mBudget <= 0)
        primary += secondary;
    else if (cache)
        cache->ReclaimVram(2 * secondary > kMinimumEviction ? 2 * secondary : kMinimumEviction, false);
    if (cache) cache->ReclaimHeap(2 * primary > kMinimumEviction ? 2 * primary : kMinimumEviction, false);
    for (RenderFrameSlot* s = slots.mpFirst; s; s = s->mpNext)
        if (s->mpFrame) s->mpFrame->RunJobCallbacks();
}

void QueueSlots(RenderThreadContext* c, RenderFrameSlotList& slots) {
    const int32_t n = slots.mCount;
    if (n <= 0) return;
    c->mInFlight.fetch_add(n, std::memory_order_acq_rel);
    c->MoveSlotsToList(eList_Queued, slots);
    c->mFramesQueued.Post(n);
}

// Takes the returned slots, with one free-slot count each (`already` of them taken by the caller).
void TakeReturned(RenderThreadContext* c, RenderFrameSlotList& out, int32_t already) {
    c->TakeList(eList_Returned, out);
    for (int32_t i = already; i < out.mCount; ++i)
        WaitPumping(c->mFreeSlots, -1);
    if (out.mCount > 0) PrepareReturned(out);
}

// The frames ahead cannot run while this thread keeps the device: it goes first, and
// the client token too unless a device acquisition keeps it.
RenderFrameSlot* RenderThreadContext::AcquireFreeSlot(int timeoutMs, bool keepToken) {
    RenderThreadContext* const c = this;
    if (!gMultithreaded.load(std::memory_order_acquire)) {
        // Frames run here: the device stays.
    } else if (keepToken) {
        if (ClientHoldsHere(c)) ClientReleaseDevice(c);
    } else {
        ClientGiveUp(c);
    }
    if (!WaitPumping(c->mFreeSlots, timeoutMs)) return nullptr;
    for (;;) {
        if (RenderFrameSlot* s = PopFree(c)) return s;
        // The count taken was a returned slot's: they go back to the render thread first.
        RenderFrameSlotList taken;
        TakeReturned(c, taken, 1);
        if (taken.mCount == 0) continue;
        QueueSlots(c, taken);
        WaitPumping(c->mFreeSlots, -1);
    }
}

void BeginNewRecording(RenderThreadContext* c) {
    RenderFrameSlot* s = c->AcquireFreeSlot(-1);
    s->Begin(gFrameCounter.fetch_add(1, std::memory_order_acq_rel),
             c->mCompletedGpuFrame.load(std::memory_order_acquire));
    c->mpRecording[0] = s;
}

// ---- Executing a slot ----

uint32_t CurrentGpuFrame() { return GFXPlatform::GetFrameNumber(); }

void PublishStats(RenderThreadContext* c, const RenderFrameStats& stats) {
    os::ScopedLock lock(c->mStatsLock);
    c->mStatsIndex = (c->mStatsIndex + 1) % 4;
    c->mStats[c->mStatsIndex] = stats;
}

void RunDeviceThreadWork() {
    if (JobScheduler::IsInitialized())
        if (JobScheduler* js = JobScheduler::Get())
            if (js->GetRenderJobWorkerLimit() == 0) JobScheduler::ExecuteRenderThreadJobs(0, -1);
    if (JobCallbackQueues::IsInitialized()) JobCallbackQueues::Dispatch(1);
}

void ReleaseResources(uint32_t releaseFrame, uint32_t completedGpuFrame) {
    K7GFXResourceManager::ReleaseDeferred(releaseFrame, completedGpuFrame);
    K7RenderResourceManager::ProcessDeferredDestroys(releaseFrame, completedGpuFrame);
}

void DropSlot(RenderThreadContext* c, RenderFrameSlot* s) {
    RenderLog("frame %u was handed back %d times and is dropped", s->mFrameNumber,
              s->mRetryCount.load(std::memory_order_relaxed));
    if (s->mpViews) s->mpViews->Release();
    s->mpViews = nullptr;
    s->ReleaseBuffers();
    c->FreeSlot(s);
}

int32_t OverlayPass(RenderFrameViews* overlay, RenderTargetTable* targets, float sinceHousekeeping,
                    bool arrived, float sinceArrival) {
    const RenderThread::Services* s = gServices.load(std::memory_order_acquire);
    return s && s->mpOverlayPass
               ? s->mpOverlayPass(overlay, targets, sinceHousekeeping, arrived, sinceArrival)
               : 1;
}

bool HoldSceneFrames(bool wanted) {
    const RenderThread::Services* s = gServices.load(std::memory_order_acquire);
    return s && s->mpHoldSceneFrames && s->mpHoldSceneFrames(wanted);
}

}  // namespace

void RenderThread::ThreadMain(void* user) {
    auto* c = static_cast<RenderThreadContext*>(user);
    int64_t lastHousekeeping = os::QueryPerformanceCounter();
    int64_t lastArrival = lastHousekeeping;
    RenderFrameSlot* pending = nullptr;
    RenderFrameSlot* kept = nullptr;
    bool held = false;  // `pending` waits behind the start's overlay
    uint32_t overlayFrameNumber = 1;
    uint32_t releaseBase = 1;
    for (;;) {
        bool signalled;
        if (pending) {
            // A frame held behind the overlay waits a housekeeping turn, the
            // overlay's own pace; one not ready is tried again soon. Under
            // the frame clock's fixed step a turn is a step of the overlay's
            // fades whatever its length, so it waits no longer than a retry.
            const bool paced = held && GameEngine::GetFixedTimeStep() <= 0.0f;
            Thread::Sleep(paced ? int(kHousekeepingSeconds * 1000.0) : kPendingSleepMs);
            signalled = true;
        } else {
            signalled = c->mFramesQueued.Wait(kQueueWaitMs);
        }
        if (!c->mRunning.load(std::memory_order_acquire)) break;
        if (c->mRenderHoldsDevice.load(std::memory_order_acquire)) {
            c->mCompletedGpuFrame.store(GFXPlatform::GetCompletedFrame(false), std::memory_order_release);
            K7GFXBufferPool::RetireFences(c->mCompletedGpuFrame.load(std::memory_order_relaxed));
        }
        const float sinceHousekeeping = float(SecondsSince(lastHousekeeping));
        if (sinceHousekeeping < kHousekeepingSeconds && !signalled) {
            if (kept && c->mDeviceAcquirePending.load(std::memory_order_acquire) > 0) {
                kept->ReleaseBuffers();
                c->FreeSlot(kept);
                kept = nullptr;
            }
            RenderGiveUp(c, false);
            continue;
        }
        lastHousekeeping = os::QueryPerformanceCounter();
        RenderFrameSlot* slot = nullptr;
        if (pending) {
            slot = pending;
            pending = nullptr;
        } else if (signalled) {
            os::ScopedLock lock(c->mListLocks[eList_Queued]);
            slot = c->mLists[eList_Queued].PopFront();
            if (slot) slot->mState = eState_Held;
        }
        if (slot) overlayFrameNumber = slot->mFrameNumber;

        // The overlay frame of this pass.
        K7GFXBufferPoolContext localPool;
        RenderFrame* overlayFrame = c->mHeap.New<RenderFrame>(
            &c->mHeap, &localPool, overlayFrameNumber, c->mCompletedGpuFrame.load(std::memory_order_relaxed));
        RenderFrameViews* overlayViews =
            c->mHeap.New<RenderFrameViews>(&c->mHeap, overlayFrameNumber, overlayFrame, &localPool);
        RenderTargetTable* overlayTargets = overlayViews ? overlayViews->GetTargetTable() : nullptr;
        const int32_t overlay = OverlayPass(overlayViews, overlayTargets, sinceHousekeeping, signalled,
                                            float(SecondsSince(lastArrival)));
        if (signalled) lastArrival = os::QueryPerformanceCounter();
        if (overlayViews) overlayViews->Finish();
        // The screen comes up from black under the start's overlay: the scene
        // frame waits, and the overlay is drawn alone. One a device
        // acquisition waits for (the scene's open flushes the frames) may go
        // while the screen is still black.
        held = slot && overlay == 2 &&
               HoldSceneFrames(c->mDeviceAcquirePending.load(std::memory_order_acquire) > 0);
        if (held) {
            pending = slot;
            slot = nullptr;
        }

        RenderTakeDevice(c);
        // Shutting down: the device came back only to be handed over at the
        // end. What this pass built was made before the client took the
        // device down to the effect caches, so none of it runs.
        if (!c->mRunning.load(std::memory_order_acquire)) {
            if (overlayViews) overlayViews->Release();
            c->mHeap.Reset();
            K7GFXBufferPool::ReturnToPool(&localPool);
            break;
        }
        c->mpExecuting.store(slot, std::memory_order_release);
        RunDeviceThreadWork();

        RenderFrameStats stats;
        const uint32_t gpuNow = CurrentGpuFrame();
        bool failed = false;
        if (slot && slot->mpFrame) {
            const int32_t r = slot->mpFrame->Process(
                &slot->mShortfall, slot->mpViews ? slot->mpViews->GetTargetTable() : nullptr, &stats,
                RenderFrame::eMode_Attempt, overlayFrameNumber, gpuNow,
                slot->mRetryCount.load(std::memory_order_relaxed));
            if (r < 0) {
                failed = true;
                slot->mRetryCount.fetch_add(1, std::memory_order_acq_rel);
            } else if (r == 1) {
                pending = slot;
                slot = nullptr;
            }
        }
        bool suppressed = false;
        if (!failed) {
            RenderFrame::Shortfall scratch;
            bool overlayOk =
                overlayFrame != nullptr &&
                overlayFrame->Process(&scratch, overlayTargets, &stats, RenderFrame::eMode_Final,
                                      overlayFrameNumber, gpuNow,
                                      slot ? slot->mRetryCount.load(std::memory_order_relaxed) : 0) == 0;
            RenderFrameViews* overlayRun = overlayOk ? overlayViews : nullptr;
            RenderFrameViews* views = nullptr;
            if (slot) {
                views = slot->mpViews;
                slot->mGpuFrame = gpuNow;
            } else if (kept && overlay == 1) {
                views = kept->mpViews;
                kept->mGpuFrame = gpuNow;
            }
            bool drew = false;
            RenderFrameViews::ExecuteArgs args;
            args.mpOwnFrame = overlayFrame;
            args.mPlatformFrame = gpuNow;
            if (views) {
                args.mpOther = overlayRun;
                args.mpFrame = slot ? slot->mpFrame : nullptr;
                drew = views->Execute(&stats, args);
                suppressed = views->IsPresentSuppressed();
            } else {
                // A frame without views still makes its copies.
                if (slot && slot->mpFrame) slot->mpFrame->RunBufferCopies(gpuNow);
                if (overlay == 2 && overlayRun)
                    drew = overlayRun->Execute(&stats, args);
                else if (overlayViews)
                    overlayViews->Release();
            }
            if (slot) slot->mpFrame = nullptr;
            K7TextureStreaming::AdvanceStreamFrame();
            if (drew && !suppressed)
                if (GFXPlatformContext_DX11* ctx = GFXPlatform::GetContext()) {
                    ctx->Present();
                    gPresentCount.fetch_add(1, std::memory_order_acq_rel);
                }
            K7GFXBufferPool::CloseFrame(&localPool, drew ? gpuNow : 0);
        }
        PublishStats(c, stats);

        // A frame that ran and reached the screen replaces the kept one, even
        // when it cannot be kept itself (a device acquisition waits for its
        // slot): the kept frame is older than the picture now shown, and
        // redrawing it would put that older picture back.
        bool shown = false, keepable = false;
        if (slot) {
            if (!failed) releaseBase = slot->mFrameNumber;
            shown = !failed && slot->mpViews && !slot->mpViews->IsPresentSuppressed();
            keepable = shown && c->mDeviceAcquirePending.load(std::memory_order_acquire) == 0;
        }
        uint32_t releaseFrame;
        if (kept)
            releaseFrame = kept->mFrameNumber - 1;
        else if (pending)
            releaseFrame = pending->mFrameNumber - 1;
        else if (keepable)
            releaseFrame = releaseBase - 1;
        else
            releaseFrame = releaseBase;
        const uint32_t completed = c->mCompletedGpuFrame.load(std::memory_order_relaxed);
        if (overlay == 2)
            if (K7EffectCache* cache = K7EffectCache::Get())
                cache->Trim(releaseFrame, completed, kEffectTrimLimit);
        DynamicDrawDataPool::TrimOld(releaseFrame);
        ReleaseResources(releaseFrame, completed);

        c->mpExecuting.store(nullptr, std::memory_order_release);
        RenderGiveUp(c, false);

        if (slot) {
            int32_t freed = 0;
            if (failed && slot->mRetryCount.load(std::memory_order_relaxed) >= RenderThread::kMaxRetries) {
                DropSlot(c, slot);
            } else if (failed) {
                RenderFrameSlotList behind;
                {
                    os::ScopedLock lock(c->mListLocks[eList_Queued]);
                    behind = c->mLists[eList_Queued];
                    c->mLists[eList_Queued] = RenderFrameSlotList{};
                }
                for (int32_t i = 0; i < behind.mCount; ++i)
                    c->mFramesQueued.Wait();
                // The frame's pooled objects stay with it: its records still refer to them.
                behind.Prepend(slot);
                freed = behind.mCount;
                c->MoveSlotsToList(eList_Returned, behind);
            } else {
                if (shown && kept) {
                    kept->ReleaseBuffers();
                    os::ScopedLock lock(c->mListLocks[eList_Free]);
                    kept->mState = eList_Free;
                    c->mLists[eList_Free].Append(kept);
                    kept = nullptr;
                    freed = 1;
                }
                if (keepable) {
                    kept = slot;
                } else {
                    slot->ReleaseBuffers();
                    os::ScopedLock lock(c->mListLocks[eList_Free]);
                    slot->mState = eList_Free;
                    c->mLists[eList_Free].Append(slot);
                    ++freed;
                }
            }
            if (freed > 0) {
                c->mFreeSlots.Post(freed);
                c->mInFlight.fetch_sub(freed, std::memory_order_acq_rel);
            }
        } else if (kept && c->mDeviceAcquirePending.load(std::memory_order_acquire) > 0) {
            kept->ReleaseBuffers();
            c->FreeSlot(kept);
            kept = nullptr;
        }
        c->mHeap.Reset();
        K7GFXBufferPool::ReturnToPool(&localPool);
    }
    if (kept) kept->ReleaseBuffers();
    RenderGiveUp(c, true);
}

namespace {

// ---- Running a frame on the calling thread (multithreaded flag off) ----

void RunSlotHere(RenderThreadContext* c, RenderFrameSlot* s) {
    ClientTakeToken(c, true);
    ClientTakeDevice(c);
    const uint32_t gpuNow = CurrentGpuFrame();
    RenderFrameStats stats;
    RunDeviceThreadWork();
    int32_t r = -1;
    for (int32_t attempt = 0; s->mpFrame && attempt <= RenderThread::kMaxRetries; ++attempt) {
        r = s->mpFrame->Process(&s->mShortfall, s->mpViews ? s->mpViews->GetTargetTable() : nullptr, &stats,
                                RenderFrame::eMode_Attempt, s->mFrameNumber, gpuNow, attempt);
        if (r == 0) break;
        if (r == 1) {
            // Work not ready yet: run what this thread owes, then try again.
            --attempt;
            Thread::Sleep(kPendingSleepMs);
            RunDeviceThreadWork();
            continue;
        }
        RenderFrameSlotList one;
        one.Append(s);
        PrepareReturned(one);
        one.PopFront();
    }
    bool drew = false, suppressed = false;
    if (r == 0) {
        s->mGpuFrame = gpuNow;
        if (s->mpViews) {
            RenderFrameViews::ExecuteArgs args;
            args.mpFrame = s->mpFrame;
            args.mPlatformFrame = gpuNow;
            drew = s->mpViews->Execute(&stats, args);
            suppressed = s->mpViews->IsPresentSuppressed();
        } else if (s->mpFrame) {
            s->mpFrame->RunBufferCopies(gpuNow);
        }
        K7TextureStreaming::AdvanceStreamFrame();
        if (drew && !suppressed)
            if (GFXPlatformContext_DX11* ctx = GFXPlatform::GetContext()) {
                ctx->Present();
                gPresentCount.fetch_add(1, std::memory_order_acq_rel);
            }
    } else {
        RenderLog("frame %u could not be run and is dropped", s->mFrameNumber);
    }
    PublishStats(c, stats);
    if (s->mpViews) s->mpViews->Release();
    s->mpViews = nullptr;
    s->mpFrame = nullptr;
    s->ReleaseBuffers();
    const uint32_t completed = GFXPlatform::GetCompletedFrame(false);
    c->mCompletedGpuFrame.store(completed, std::memory_order_release);
    K7GFXBufferPool::RetireFences(completed);
    ReleaseResources(s->mFrameNumber, completed);
}

}  // namespace

// ---- Hooks and services ----

void RenderThread::SetHooks(const Hooks* hooks) { gHooks.store(hooks, std::memory_order_release); }

void RenderThread::SetServices(const Services* services) {
    gServices.store(services, std::memory_order_release);
}

// ---- Thread life ----

bool RenderThread::Create() {
    if (Ctx()) return false;
    auto* c = new RenderThreadContext();
    c->mClientHolder.store(Me(), std::memory_order_release);
    c->mRunning.store(1, std::memory_order_release);
    ThreadParams params;
    params.mName = "RenderThread";
    params.mpEntry = &RenderThread::ThreadMain;
    params.mpUserData = c;
    params.mRole = eThreadRole_Render;
    params.mFlags = 0;
    params.mSetting1 = 0;
    params.mStackSize = kStackBytes;
    params.mScratchSize = kScratchBytes;
    params.mSetting2 = 2;
    params.mbSetting3 = true;
    c->mpThread = Thread::Create(params);
    if (!c->mpThread) {
        RenderLog("the render thread could not be started");
        delete c;
        return false;
    }
    c->mSlots[0].Begin(gFrameCounter.fetch_add(1, std::memory_order_acq_rel), 0);
    gContext.store(c, std::memory_order_release);
    JobScheduler::SetDeviceThreadQuery(&RenderThread::CanUseDeviceHere);
    return true;
}

void RenderThread::Destroy() {
    RenderThreadContext* c = Ctx();
    if (!c) return;
    // The frames in flight come back (they were made while what they name
    // lived) and the device stays here. Nothing else runs: the render thread
    // gets the device back only once it is told to stop. At shutdown the
    // caller has held the device since before the effect caches and the
    // utility's meshes went; an overlay pass the thread made before then (its
    // draws name the caches' vertex layouts) and the frame recorded since
    // (what the teardown let go) would read freed memory. Both are dropped
    // with the slots below.
    AcquireDevice();
    ClientTakeToken(c, true);
    ClientTakeDevice(c);
    c->mRunning.store(0, std::memory_order_release);
    // The thread finishes with the device.
    ClientReleaseDevice(c);
    c->mFramesQueued.Post();
    c->mpThread->Join();
    ClientTakeDevice(c);
    JobScheduler::SetDeviceThreadQuery(nullptr);
    gContext.store(nullptr, std::memory_order_release);
    for (RenderFrameSlot& s : c->mSlots) {
        if (s.mpViews) s.mpViews->Release();
        s.mpViews = nullptr;
        s.mpFrame = nullptr;
        s.mHeap.FreeAll();
        K7GFXBufferPool::ReturnToPool(&s.mBufferPool);
    }
    c->mHeap.FreeAll();
    delete c->mpThread;
    delete c;
    // Everything is let go: up to the frame after the last one, the GPU's
    // frames counted by the platform context (which runs ahead of the frame
    // counter), so a resource stamped by the frames just drawn is not left
    // behind in the list when the manager goes.
    const uint32_t after = gFrameCounter.load(std::memory_order_acquire);
    K7RenderResourceManager::ProcessWorkerDestroys();
    K7RenderResourceManager::ProcessDeferredDestroys(after, std::max(after, GFXPlatform::GetFrameNumber()));
}

bool RenderThread::Exists() {
    const Hooks* h = gHooks.load(std::memory_order_acquire);
    if (h && h->mpExists) return h->mpExists();
    return Ctx() != nullptr;
}

// ---- Recording ----

RenderFrame* RenderThread::GetCurrentFrame() {
    RenderThreadContext* c = Ctx();
    return c ? c->mpRecording[c->mTop]->mpFrame : nullptr;
}

RenderFrameViews* RenderThread::GetCurrentFrameViews() {
    RenderThreadContext* c = Ctx();
    return c ? c->mpRecording[c->mTop]->mpViews : nullptr;
}

LinearHeap* RenderThread::GetCurrentFrameHeap() {
    RenderThreadContext* c = Ctx();
    return c ? &c->mpRecording[c->mTop]->mHeap : nullptr;
}

uint32_t RenderThread::GetCurrentFrameNumber() {
    RenderThreadContext* c = Ctx();
    return c ? c->mpRecording[c->mTop]->mFrameNumber : 0;
}

bool RenderThread::BeginSceneFrame() {
    RenderThreadContext* c = Ctx();
    if (!c || c->mSubmitDepth != 0) return false;
    RenderFrameSlot* s = c->mpRecording[c->mTop];
    if (s->mpViews) {
        if (c->mTop + 1 >= kSlotCount) return false;
        ResubmitReturnedFrames();
        RenderFrameSlot* nested = c->AcquireFreeSlot(-1);
        ++c->mTop;
        nested->Begin(gFrameCounter.load(std::memory_order_acquire) - 1,
                      c->mCompletedGpuFrame.load(std::memory_order_acquire));
        c->mpRecording[c->mTop] = nested;
        s = nested;
    }
    s->mpViews = s->mHeap.New<RenderFrameViews>(&s->mHeap, s->mFrameNumber, s->mpFrame, &s->mBufferPool);
    if (!s->mpViews) return false;
    s->mpViews->Begin();
    s->mbSceneOpen = true;
    return true;
}

void RenderThread::EndSceneFrame() {
    if (RenderThreadContext* c = Ctx()) c->mpRecording[c->mTop]->mbSceneOpen = false;
}

bool RenderThread::IsSceneFrameOpen() {
    RenderThreadContext* c = Ctx();
    return c && c->mpRecording[c->mTop]->mbSceneOpen;
}

void RenderThread::FlushAndWait() {
    RenderThreadContext* c = Ctx();
    if (!c) return;
    ++c->mSubmitDepth;
    RenderThread::NestingGuard nesting(&c->mSubmitDepth);
    RenderFrameSlot* current = c->mpRecording[c->mTop];
    if (!gMultithreaded.load(std::memory_order_acquire)) {
        RunSlotHere(c, current);
        if (c->mTop == 0) {
            current->Begin(gFrameCounter.fetch_add(1, std::memory_order_acq_rel),
                           c->mCompletedGpuFrame.load(std::memory_order_acquire));
        } else {
            {
                os::ScopedLock lock(c->mListLocks[eList_Free]);
                current->mState = eList_Free;
                c->mLists[eList_Free].Append(current);
            }
            c->mFreeSlots.Post();
            c->mpRecording[c->mTop--] = nullptr;
        }
        return;
    }
    RenderFrameSlotList slots;
    TakeReturned(c, slots, 0);
    ClientGiveUp(c);
    slots.Append(current);
    K7RenderResourceManager::ProcessWorkerDestroys();
    QueueSlots(c, slots);
    if (c->mTop == 0) {
        BeginNewRecording(c);
    } else {
        c->mpRecording[c->mTop--] = nullptr;
    }
}

void RenderThread::ResubmitReturnedFrames() {
    RenderThreadContext* c = Ctx();
    if (!c || !gMultithreaded.load(std::memory_order_acquire) || c->mSubmitDepth != 0) return;
    if (c->mbTeardownHold.load(std::memory_order_acquire)) return;
    RenderFrameSlotList slots;
    TakeReturned(c, slots, 0);
    if (slots.mCount == 0) return;
    ClientGiveUp(c);
    K7RenderResourceManager::ProcessWorkerDestroys();
    QueueSlots(c, slots);
}

void RenderThread::FlushResourceReleases() {
    RenderThreadContext* c = Ctx();
    if (!c || c->mSubmitDepth != 0) return;
    ResubmitReturnedFrames();
    if (!gMultithreaded.load(std::memory_order_acquire)) {
        K7RenderResourceManager::ProcessDeferredDestroys(gFrameCounter.load(std::memory_order_acquire) - 1,
                                                         GFXPlatform::GetFrameNumber());
        return;
    }
    ++c->mSubmitDepth;
    RenderThread::NestingGuard nesting(&c->mSubmitDepth);
    K7RenderResourceManager::ProcessWorkerDestroys();
    ClientGiveUp(c);
}

void RenderThread::SetMultithreaded(bool multithreaded) {
    if (gMultithreaded.load(std::memory_order_acquire) == multithreaded) return;
    FlushAndWait();
    AcquireDevice();
    gMultithreaded.store(multithreaded, std::memory_order_release);
}

namespace {
std::atomic<bool> gRenderingEnabled{true};
}  // namespace

void RenderThread::SetRenderingEnabled(bool enabled) {
    gRenderingEnabled.store(enabled, std::memory_order_relaxed);
}

bool RenderThread::IsRenderingEnabled() { return gRenderingEnabled.load(std::memory_order_relaxed); }

bool RenderThread::IsMultithreaded() { return gMultithreaded.load(std::memory_order_acquire) && Ctx(); }

// ---- Device ownership ----

void RenderThread::AcquireDevice() {
    if (const Hooks* h = gHooks.load(std::memory_order_acquire); h && h->mpAcquireDevice) {
        h->mpAcquireDevice();
        return;
    }
    RenderThreadContext* c = Ctx();
    if (!c) return;
    const int32_t role = Thread::GetCurrentRole();
    if (role == eThreadRole_Render) return;
    if (ClientHoldsHere(c)) return;
    const bool main = role == eThreadRole_Main;
    if (main && !gMultithreaded.load(std::memory_order_acquire)) return;
    c->mDeviceAcquireCount.fetch_add(1, std::memory_order_acq_rel);
    // One client at a time: another one holding the device keeps the token until it gives it up.
    ClientTakeToken(c, main);
    const bool drain = c->mInFlight.load(std::memory_order_acquire) > 0;
    if (drain) c->mDeviceAcquirePending.fetch_add(1, std::memory_order_acq_rel);
    if (drain && main) {
        // Every slot the recording stack does not hold comes back free.
        const int32_t want = (kSlotCount - 1) - c->mTop;
        ++c->mDrainDepth;
        while (c->mDrain.mCount < want)
            if (RenderFrameSlot* s = c->AcquireFreeSlot(kDrainStepMs, true)) c->mDrain.Append(s);
        // An acquisition nested in this one (through the message pump) leaves the slots to it.
        const bool outermost = --c->mDrainDepth == 0;
        if (outermost) {
            const int32_t n = c->mDrain.mCount;
            c->MoveSlotsToList(eList_Free, c->mDrain);
            c->mFreeSlots.Post(n);
        }
    }
    ClientTakeDevice(c);
    if (drain) c->mDeviceAcquirePending.fetch_sub(1, std::memory_order_acq_rel);
    c->mDeviceAcquireCount.fetch_sub(1, std::memory_order_acq_rel);
}

void RenderThread::ReleaseDevice() {
    if (const Hooks* h = gHooks.load(std::memory_order_acquire); h && h->mpReleaseDevice) {
        h->mpReleaseDevice();
        return;
    }
    RenderThreadContext* c = Ctx();
    if (!c) return;
    const bool main = IsMainThread();
    if (main) ++c->mSubmitDepth;
    ClientGiveUp(c);
    if (main) --c->mSubmitDepth;
}

void RenderThread::HoldDeviceForTeardown() {
    AcquireDevice();
    if (RenderThreadContext* c = Ctx(); c && ClientHoldsHere(c))
        c->mbTeardownHold.store(true, std::memory_order_release);
}

void RenderThread::EndTeardownHold() {
    if (RenderThreadContext* c = Ctx()) c->mbTeardownHold.store(false, std::memory_order_release);
}

bool RenderThread::CanUseDeviceHere() {
    if (const Hooks* h = gHooks.load(std::memory_order_acquire); h && h->mpCanUseDeviceHere)
        return h->mpCanUseDeviceHere();
    const int32_t role = Thread::GetCurrentRole();
    if (role == eThreadRole_Render) return true;
    RenderThreadContext* c = Ctx();
    if (role != eThreadRole_Main) return c && ClientHoldsHere(c);
    return !(gMultithreaded.load(std::memory_order_acquire) && c && !ClientHoldsHere(c));
}

bool RenderThread::IsDeviceWithRenderThread() {
    RenderThreadContext* c = Ctx();
    return c && !c->mClientHoldsDevice.load(std::memory_order_acquire);
}

// ---- Other ----

os::CriticalSection* RenderThread::GetLock(int32_t index) {
    RenderThreadContext* c = Ctx();
    return c && index == 0 ? &c->mGeneralLock : nullptr;
}

void RenderThread::GetLastFrameStats(RenderFrameStats* out) {
    RenderThreadContext* c = Ctx();
    if (!out) return;
    if (!c) {
        *out = RenderFrameStats{};
        return;
    }
    os::ScopedLock lock(c->mStatsLock);
    *out = c->mStats[c->mStatsIndex];
}

bool RenderThread::IsMainThread() { return Thread::GetCurrentRole() == eThreadRole_Main; }

int32_t RenderThread::GetInFlightCount() {
    RenderThreadContext* c = Ctx();
    return c ? c->mInFlight.load(std::memory_order_acquire) : 0;
}

int32_t RenderThread::GetRecordingDepth() {
    RenderThreadContext* c = Ctx();
    return c ? c->mTop : 0;
}

uint32_t RenderThread::GetFrameCounter() { return gFrameCounter.load(std::memory_order_acquire); }
uint32_t RenderThread::GetPresentCount() { return gPresentCount.load(std::memory_order_acquire); }

int32_t RenderThread::GetPendingDeviceAcquisitions() {
    RenderThreadContext* c = Ctx();
    return c ? c->mDeviceAcquirePending.load(std::memory_order_acquire) : 0;
}

int32_t RenderThread::GetReturnedCount() {
    RenderThreadContext* c = Ctx();
    if (!c) return 0;
    os::ScopedLock lock(c->mListLocks[eList_Returned]);
    return c->mLists[eList_Returned].mCount;
}

int32_t RenderThread::GetSubmissionNesting() {
    RenderThreadContext* c = Ctx();
    return c ? c->mSubmitDepth : 0;
}
