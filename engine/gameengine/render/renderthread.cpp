// RenderThread: the hooks the render thread installs, and the answers without one.
#include "gameengine/render/renderthread.h"

#include <atomic>

#include "gameengine/core/thread.h"

namespace {

// Only the pointer is kept, so the table must outlive every call through it. The release store
// pairs with the acquire loads: a thread that sees the pointer also sees fields filled before
// SetHooks.
std::atomic<const RenderThread::Hooks*> gHooks{nullptr};

}  // namespace

void RenderThread::SetHooks(const Hooks* hooks) { gHooks.store(hooks, std::memory_order_release); }

bool RenderThread::Exists() {
    const Hooks* h = gHooks.load(std::memory_order_acquire);
    return h && h->mpExists ? h->mpExists() : false;
}

// A table lacking this entry falls back to the main-thread test, just as no table does.
bool RenderThread::CanUseDeviceHere() {
    const Hooks* h = gHooks.load(std::memory_order_acquire);
    return h && h->mpCanUseDeviceHere ? h->mpCanUseDeviceHere() : Thread::IsMainThread();
}

void RenderThread::AcquireDevice() {
    const Hooks* h = gHooks.load(std::memory_order_acquire);
    if (h && h->mpAcquireDevice) h->mpAcquireDevice();
}

// Loads the table afresh, so hooks swapped after AcquireDevice receive this release instead.
void RenderThread::ReleaseDevice() {
    const Hooks* h = gHooks.load(std::memory_order_acquire);
    if (h && h->mpReleaseDevice) h->mpReleaseDevice();
}
