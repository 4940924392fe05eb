// The render device's memory figures, through the provider it installs.
#include "gameengine/core/diag/rendermemory.h"

#include <atomic>

namespace {

// Forwards each request to the installed provider. The release store and acquire load let a thread
// that sees the pointer also see what was written before SetProvider.
std::atomic<RenderMemoryProvider*> gProvider{nullptr};

}  // namespace

namespace RenderMemory {

void SetProvider(RenderMemoryProvider* provider) { gProvider.store(provider, std::memory_order_release); }

RenderMemoryProvider* GetProvider() { return gProvider.load(std::memory_order_acquire); }

RenderMemoryFigures GetMemoryStats() {
    // Loaded once, so the null test and the call use the same pointer even if SetProvider runs
    // between them.
    RenderMemoryProvider* p = GetProvider();
    return p ? p->GetMemoryStats() : RenderMemoryFigures{};
}

uint64_t ReleasePooledMemory(uint64_t bytes) {
    RenderMemoryProvider* p = GetProvider();
    return p ? p->ReleasePooledMemory(bytes) : 0;
}

void FinishPendingDeletions() {
    if (RenderMemoryProvider* p = GetProvider()) p->FinishPendingDeletions();
}

}  // namespace RenderMemory
