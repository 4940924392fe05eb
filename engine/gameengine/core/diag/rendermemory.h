// The render device's memory figures as the object cache sees them, behind
// an interface that the render device installs when it starts.
#pragma once

#include <cstdint>

struct RenderMemoryFigures {
    uint64_t mBudget = 0;  // device memory in bytes; 0 when the device shares system memory
    uint64_t mUsed = 0;    // device bytes in use
};

// Filled by the render device. Without one the figures are zero and the
// requests do nothing.
class RenderMemoryProvider {
public:
    virtual ~RenderMemoryProvider() = default;
    virtual RenderMemoryFigures GetMemoryStats() = 0;
    // Frees pooled device resources unused for a while until `bytes` went;
    // the bytes released.
    virtual uint64_t ReleasePooledMemory(uint64_t bytes) = 0;
    // Waits for the render thread and deletes the resources queued for deletion.
    virtual void FinishPendingDeletions() = 0;
};

namespace RenderMemory {

// Installs the provider (null removes it); not owned.
void SetProvider(RenderMemoryProvider* provider);
RenderMemoryProvider* GetProvider();

RenderMemoryFigures GetMemoryStats();
uint64_t ReleasePooledMemory(uint64_t bytes);
void FinishPendingDeletions();

}  // namespace RenderMemory
