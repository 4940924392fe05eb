// Dynamic draw data: geometry rebuilt every frame (debug shapes, shadow
// volumes, particles, text quads) draws from pooled vertex states with
// vertex and index buffers of some size and layout. A frame acquires a set
// that fits (same layout, room enough), writes it through the frame's
// upload records, and hands every set it used back when its views are
// finished; sets unused for long are destroyed. The vertex presets describe
// the layouts of the engine's own dynamic geometry.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/render/gfx/k7gfxvertexstate.h"

class RenderFrame;
struct DynamicDrawData;

// A frame's sets, in acquisition order.
struct DynamicDrawDataList {
    int32_t mCount = 0;
    DynamicDrawData* mpHead = nullptr;
    DynamicDrawData* mpTail = nullptr;
};

struct DynamicDrawData {
    enum : int32_t { eIndex_None = 0, eIndex_Shared = 1, eIndex_Own = 2 };

    DynamicDrawData* mpPrev = nullptr;
    DynamicDrawData* mpNext = nullptr;
    Ptr<K7GFXBuffer> mpVertexBuffer;
    Ptr<K7GFXBuffer> mpIndexBuffer;
    Ptr<K7GFXVertexState> mpVertexState;
    int32_t mIndexMode = eIndex_None;
    int32_t mInstanceMode = 0;  // nonzero: per-instance data; 1 also the shared instancing buffers
    uint32_t mAttributeHash = 0;
    uint32_t mLastUsedFrame = 0;
    uint32_t mVertexCapacity = 0;
    uint32_t mIndexCapacity = 0;
    uint8_t mbPersistent = 0;  // 1: contents kept between frames
    uint32_t mVertexBufferUsage = 0;
};

struct DynamicDrawDataRequest {
    const K7GFXVertexAttributeDesc* mpAttributes = nullptr;
    uint32_t mTag = 0;  // stored into each buffer made for the request
    int32_t mIndexMode = DynamicDrawData::eIndex_None;
    int32_t mInstanceMode = 0;
    uint32_t mAttributeHash = 0;
    uint32_t mAttributeCount = 0;
    uint32_t mVertexCount = 0;
    uint32_t mIndexCount = 0;
    uint8_t mbPersistent = 0;
    // Buffer usage bits a vertex buffer made for the request takes besides
    // the vertex bit (unordered access for vertices a compute pass writes);
    // only a set made with the same bits serves the request.
    uint32_t mVertexBufferUsage = 0;
};

struct DynamicDrawDataResult {
    K7GFXVertexState* mpVertexState = nullptr;
    K7GFXBuffer* mpVertexBuffer = nullptr;
    K7GFXBuffer* mpIndexBuffer = nullptr;
    void* mpVertexData = nullptr;
    void* mpIndexData = nullptr;
    uint32_t mVertexStride = 0;
    uint32_t mVertexCount = 0;
    uint32_t mIndexCount = 0;
};

// The layouts of the engine's dynamic geometry, kinds 0 to 13.
struct DynamicVertexPreset {
    static constexpr int32_t kKindCount = 14;
    static constexpr uint32_t kMaxDescriptors = 32;
    // Fills up to 32 descriptors (the rest empty); the count, 0 for a kind outside 0..13.
    static uint32_t GetDescriptors(int32_t kind, K7GFXVertexAttributeDesc out[kMaxDescriptors]);
};

class DynamicDrawDataPool {
public:
    static constexpr uint32_t kTrimFrames = 900;
    static constexpr uint32_t kPressureFrames = 8;
    static constexpr uint32_t kMaxCapacity = 0xFFFFFF;

    // What the render utility shares with dynamic geometry: the global index
    // buffer (index mode 1) and the instancing vertex state (instance mode
    // 1). Until it installs them neither is given.
    struct SharedBuffers {
        K7GFXBuffer* (*mpGetIndexBuffer)() = nullptr;
        K7GFXVertexState* (*mpGetInstancingState)() = nullptr;
    };
    static void SetSharedBuffers(const SharedBuffers* shared);  // not owned

    // Once, at render utility start-up.
    static void Create();
    static void Destroy();
    // Specified with no engine user named.
    static bool Exists();
    // Destroys every free set.
    static void Clear();

    // A fitting free set (the smallest vertex capacity; the later of equal
    // ones), or a new one; listed in the frame list, its data mapped for the
    // frame. True.
    static bool Acquire(DynamicDrawDataList* frameList, RenderFrame* frame, DynamicDrawDataResult* result,
                        const DynamicDrawDataRequest& request);
    // False, acquiring nothing, for a kind outside 0..13.
    static bool AcquirePreset(DynamicDrawDataList* frameList, RenderFrame* frame, DynamicDrawDataResult* result,
                              int32_t kind, uint32_t vertices, int32_t indexMode);
    static bool AcquirePresetIndexed(DynamicDrawDataList* frameList, RenderFrame* frame,
                                     DynamicDrawDataResult* result, int32_t kind, uint32_t vertices,
                                     uint32_t indices);
    // The frame's sets back at the pool's tail, in order; the list is left empty.
    static void ReleaseFrameList(DynamicDrawDataList* frameList);
    // Destroys free sets unused for `minimumAge` frames, from the oldest
    // returned, until `budget` bytes went (0: no budget); the bytes freed.
    static uint64_t Trim(uint32_t frameNumber, uint32_t minimumAge, uint64_t budget);
    // The render thread's trim after each of its loops, `frameNumber` the frame it releases.
    static uint64_t TrimOld(uint32_t frameNumber) { return Trim(frameNumber, kTrimFrames, 0); }
    static uint64_t FreeMemory(uint64_t bytes);

    // For tests and diagnostics.
    // Test double's entry: the engine never asks; tests count the free sets.
    static int32_t GetFreeCount();
};
