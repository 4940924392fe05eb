// K7GFXBufferPool: transient GPU buffers, upload chunks and dynamic textures
// recycled between frames: free objects in hash buckets by description, and
// a ring of 8 fence slots for the objects the GPU may still read.
#pragma once

#include <cstdint>

#include "gameengine/render/gfx/renderframe.h"
#include "platform/os/sync.h"

class K7GFXBuffer;
class K7EffectParameterBuffer;
class K7Texture;

// The 20-byte description buffers are pooled by.
struct K7GFXBufferKey {
    enum : uint32_t {
        eAccess_CPUWrite = 1,  // the CPU writes it each frame it is taken
        eAccess_Upload = 2,    // a new buffer is uploaded in its first frame
    };
    int32_t mFormat = 0;
    uint32_t mAccess = 0;
    uint32_t mUsage = 0;
    uint32_t mCount = 0;
    uint32_t mStride = 0;  // 0: the format's size
};
static_assert(sizeof(K7GFXBufferKey) == 20);

// The 24-byte description dynamic textures are pooled by.
struct K7GFXTextureKey {
    int32_t mLayout = 0;  // 0 2D, 2 volume
    int32_t mFormat = 0;
    uint32_t mSamplerState = 0;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint32_t mDepth = 0;
};
static_assert(sizeof(K7GFXTextureKey) == 24);

class K7GFXBufferPool {
public:
    static constexpr uint32_t kBucketCount = 10177;
    static constexpr uint32_t kFenceSlots = 8;
    static constexpr uint32_t kLockSpinCount = 4000;

    using Node = K7GFXBufferPoolNode;
    struct BufferResult {
        K7GFXBuffer* mpBuffer = nullptr;
        void* mpWrite = nullptr;  // with eAccess_CPUWrite: this frame's bytes of the buffer
    };
    struct UploadChunk {
        K7EffectParameterBuffer* mpChunk = nullptr;
        uint32_t mWords = 0;
        void* mpWrite = nullptr;
    };
    struct TextureResult {
        K7Texture* mpTexture = nullptr;
        RenderFrame::TextureData mData;
    };

    // One of the ring's eight release batches: the objects of closed frames
    // the GPU may still read, chained through their next links, newest first.
    struct ReleaseBatch {
        Node* mpFirst = nullptr;
        Node* mpLast = nullptr;  // the one that came first
        uint32_t mFrame = 0;     // the newest GPU frame among them; 0 for a batch no frame used
        ReleaseBatch() = default;
        // Hands the entries to the free buckets of the registered pool (under
        // its lock); with no pool registered, or none to hand, nothing.
        ~ReleaseBatch() { ReturnToPool(mpFirst); }
        ReleaseBatch(const ReleaseBatch&) = delete;
        ReleaseBatch& operator=(const ReleaseBatch&) = delete;
    };

    // Made and destroyed with the GPU resource manager. Destroy frees the
    // free objects together with those still waiting in a release batch,
    // then unregisters the pool, then destroys the batches (empty by then).
    static void Create();
    static void Destroy();
    static K7GFXBufferPool* Get();

    // Each takes a free object of the description or makes one, and lists it
    // in the frame's pool context.
    static bool Acquire(RenderFrame* frame, BufferResult* result, const K7GFXBufferKey& key);
    static bool AcquireUploadChunk(RenderFrame* frame, UploadChunk* result, uint32_t words);
    static bool AcquireDynamicTexture(RenderFrame* frame, TextureResult* result, const K7GFXTextureKey& key,
                                      const char* name);
    // A frame's objects go back: GPU-only buffers at once, the rest once the
    // GPU completed `gpuFrame` (0: all at once, the frame never ran).
    static void CloseFrame(RenderFrame::PoolContext* context, uint32_t gpuFrame);
    static void RetireFences(uint32_t completedGpuFrame);
    // Straight back into the buckets.
    static void ReturnToPool(RenderFrame::PoolContext* context);
    // A list chained through the next links into the buckets of the
    // registered pool, under its lock; the list's head is left as it is.
    static void ReturnToPool(Node* list);
    // Frees free objects, oldest buckets first, until `bytes` went; the bytes freed.
    static uint64_t ReleaseFreeMemory(uint64_t bytes);

    // The FNV-1a hashes of the descriptions (stride 0 taken as the format's size).
    static uint32_t HashKey(const K7GFXBufferKey& key);
    static uint32_t HashChunk(uint32_t words);
    static uint32_t HashTexture(const K7GFXTextureKey& key);

    // For tests and diagnostics.
    // Test double's entry: the engine never asks; tests count the free buffers.
    uint32_t GetFreeCount();
    // Test double's entry: the engine never asks; tests count the closed slots.
    uint32_t GetClosedSlotCount();
    // Test double's entry: the engine never asks; tests count the fenced buffers.
    uint32_t GetFencedCount();

private:
    K7GFXBufferPool() = default;
    ~K7GFXBufferPool();
    Node* TakeFree(uint32_t kind, uint32_t hash, const void* key, uint32_t keyBytes);
    void ReturnNodes(Node* list);
    void PushFreeLocked(Node* node);
    void PushFenced(ReleaseBatch& slot, Node* node);
    // Under the lock: every batch's entries into the buckets, the batches as constructed.
    void EmptyBatchesLocked();
    // Releases and deletes every free object.
    void FreeAll();

    os::CriticalSection mLock{kLockSpinCount};
    Node* mpBuckets[kBucketCount] = {};
    ReleaseBatch mSlots[kFenceSlots];
    uint32_t mWrite = 0;
    uint32_t mRead = 0;
    uint32_t mClosed = 0;
};
