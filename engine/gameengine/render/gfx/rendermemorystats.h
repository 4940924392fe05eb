// RenderMemoryStats and RenderMemoryRecord: every device allocation booked by
// usage kind and memory category.
#pragma once

#include <atomic>
#include <cstdint>
#include <unordered_map>

#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "platform/os/sync.h"

struct GFXPlatformBufferParams;
class RenderMemoryStats;

// Usage kinds of the records (the statistics count kinds 0 to 22).
enum RenderMemoryUsage : uint32_t {
    eRenderMemory_None = 0,
    eRenderMemory_RenderTarget = 1,
    eRenderMemory_ShadowMap = 2,
    eRenderMemory_DiffuseTexture = 3,
    eRenderMemory_NormalmapTexture = 4,
    eRenderMemory_LightmapTexture = 5,
    eRenderMemory_DetailTexture = 6,
    eRenderMemory_AOTexture = 7,
    eRenderMemory_FontTexture = 8,
    eRenderMemory_ParticleTexture = 9,
    eRenderMemory_MiscTexture = 10,
    eRenderMemory_StaticMesh = 11,
    eRenderMemory_TextMesh = 12,
    eRenderMemory_NPRLineMesh = 13,
    eRenderMemory_BokehMesh = 14,
    eRenderMemory_DynamicMesh = 15,
    eRenderMemory_GenericBuffer = 16,
    eRenderMemory_ParticleMesh = 17,
    eRenderMemory_EffectProgram = 18,
    eRenderMemory_EffectShader = 19,
    eRenderMemory_UniformBuffer = 20,
    eRenderMemory_StreamingUniform = 21,
    eRenderMemory_KindCount = 23,
};

// "Render Target" ... "Streaming Uniform"; "Unknown" for any other kind.
const char* GetRenderMemoryUsageName(uint32_t kind);

// Embedded in every object that owns device memory. Changes go through the
// statics below, which untrack before and track after, so the statistics
// never count a record twice.
struct RenderMemoryRecord {
    uint32_t mUsage = 0;
    uint32_t mSize = 0;  // bytes; 0 = nothing tracked
    Symbol mCategory;    // empty until first tracked

    static void SetSize(RenderMemoryStats* stats, RenderMemoryRecord* record, uint32_t size,
                        uint32_t alignment);
    static void SetUsage(RenderMemoryStats* stats, RenderMemoryRecord* record, uint32_t kind);
    static void Set(RenderMemoryStats* stats, RenderMemoryRecord* record, uint32_t kind, uint32_t size,
                    uint32_t alignment);
    static void SetForBuffer(RenderMemoryStats* stats, RenderMemoryRecord* record,
                             const GFXPlatformBufferParams& params, uint32_t alignment);
    // Leaves the current context's statistics (a record is tracked there or nowhere).
    static void Untrack(RenderMemoryRecord* record);
};

class RenderMemoryStats {
public:
    struct CategoryEntry {
        String mName;  // the owner Symbol's value in decimal
        bool mbUsed = true;
        uint64_t mTotalBytes = 0;
        uint64_t mBytesByUsage[eRenderMemory_KindCount] = {};
        int32_t mRecordsByUsage[eRenderMemory_KindCount] = {};
    };

    // No bytes and no categories (16 buckets, at most one entry a bucket).
    RenderMemoryStats();

    void Track(const RenderMemoryRecord* record);
    void Untrack(const RenderMemoryRecord* record);

    uint64_t GetTotalBytes() const { return mTotalBytes.load(std::memory_order_relaxed); }
    uint64_t GetBytes(uint32_t kind) const;
    // Test double's entry: the engine never asks; tests count a kind's records.
    int32_t GetRecordCount(uint32_t kind) const;
    // A copy of the category's entry; false when the category holds nothing.
    // Test double's entry: the engine never asks; tests read a category.
    bool GetCategory(Symbol category, CategoryEntry* out);
    // Test double's entry: the engine never asks; tests count the categories.
    int32_t GetCategoryCount();

    uint64_t mBudget = 0;

private:
    // Thomas Wang's 64-bit integer mix.
    struct CategoryHash {
        size_t operator()(uint64_t key) const;
    };

    std::atomic<uint64_t> mTotalBytes{0};
    std::atomic<uint64_t> mBytesByUsage[eRenderMemory_KindCount] = {};
    std::atomic<int32_t> mRecordsByUsage[eRenderMemory_KindCount] = {};
    os::CriticalSection mLock{4000};
    std::unordered_map<uint64_t, CategoryEntry, CategoryHash> mCategories;
};
