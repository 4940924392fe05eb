// SharedParameterBlockPool: the effect system's side of the shared blocks,
// one K7EffectParameterBlockPool per parameter-buffer kind it shares: one GPU
// copy of each distinct small parameter block that many draws carry alike (the per-instance block of a mesh LOD
// instance, parameter buffer 4 BufferInstance, and the tool block of a
// material instance, parameter buffer 27 BufferMaterial_Tool). A block is
// found by the FNV-1 hash of its bytes, stored once in a slot of a pooled page
// buffer, counted by its users and bound into a draw's parameter list by
// buffer and offset instead of being uploaded per draw.
#pragma once

#include <cstdint>

#include "gameengine/render/gfx/effects/k7effectparameterblockpool.h"

class RenderFrame;
struct K7EffectParameterList;

class SharedParameterBlockPool {
public:
    enum SubPool : int32_t { eInstance = 0, eToolMaterial = 1, eSubPoolCount = 2 };
    using Location = K7EffectParameterBlockPool::BlockRef;

    // The one pool of the process: made at render start-up, destroyed at
    // engine shutdown (every page buffer released). Create again keeps it.
    static SharedParameterBlockPool* Create();
    static void Destroy();
    static SharedParameterBlockPool* Get();

    SharedParameterBlockPool();
    ~SharedParameterBlockPool();
    SharedParameterBlockPool(const SharedParameterBlockPool&) = delete;
    SharedParameterBlockPool& operator=(const SharedParameterBlockPool&) = delete;

    // Releases the handle's previous block, finds or stores the block (128
    // bytes, 16 bytes for the tool block), adds one use, writes the handle
    // and binds the block into the list (which may be null). A block stored
    // anew is uploaded through the frame (when one is given).
    void AcquireInstanceBlock(SharedParameterBlockHandle* handle, K7EffectParameterList* list,
                              RenderFrame* frame, const void* block);
    // Specified with no engine user named: material instances are its callers, but no step of the
    // instance acquires a tool block (no owner sets the tool state).
    void AcquireToolMaterialBlock(SharedParameterBlockHandle* handle, K7EffectParameterList* list,
                                  RenderFrame* frame, const void* block);
    // One use less; the handle becomes none. A none handle changes nothing.
    void ReleaseInstanceBlock(SharedParameterBlockHandle* handle);
    // Specified with no engine user named.
    void ReleaseToolMaterialBlock(SharedParameterBlockHandle* handle);

    // The two halves of an acquisition for a parameter-buffer id: the handle
    // written and the first list entry of the id pointed at the slot (a list
    // without one is left as it is); and the slot's bytes in the page buffer
    // written through the frame (null without a frame or upload memory).
    void BindBlock(SharedParameterBlockHandle* handle, K7EffectParameterList* list, const Location& location,
                   int32_t bufferId) const;
    void* UploadBlock(const Location& location, RenderFrame* frame, int32_t bufferId) const;

    // FNV-1 from 0: each byte multiplies then XORs, so leading zero bytes
    // leave 0 and the all-zero block hashes to 0.
    static uint32_t HashBlock(const void* bytes, uint32_t count);

    // For tests and diagnostics.
    // Test double's entry: the engine never asks; tests count a sub-pool's pages.
    int32_t GetPageCount(SubPool pool) const { return int32_t(mPools[pool].mBlocks.GetPageCount()); }
    // Test double's entry: the engine never asks; tests read a page by its id.
    K7EffectParameterBlockPage* FindPage(SubPool pool, int32_t id) const { return mPools[pool].mBlocks.FindPage(id); }
    // Test double's entry: the engine never asks; tests count a block's users.
    int32_t GetUseCount(SubPool pool, const SharedParameterBlockHandle& handle) const;
    // Test double's entry: the engine never asks; tests read a sub-pool's stride.
    uint32_t GetStrideBytes(SubPool pool) const { return mPools[pool].mStrideBytes; }
    // Test double's entry: the engine never asks; tests read a sub-pool's block size.
    uint32_t GetBlockBytes(SubPool pool) const { return mPools[pool].mBlockBytes; }

private:
    struct Pool {
        int32_t mBufferId = 0;
        uint32_t mBlockBytes = 0;                                       // the buffer kind's size
        uint32_t mStrideBytes = 0;  // that size rounded up to 64 words
        K7EffectParameterBlockPool mBlocks;
    };

    void Acquire(Pool& pool, SharedParameterBlockHandle* handle, K7EffectParameterList* list,
                 RenderFrame* frame, const void* block);
    void Release(Pool& pool, SharedParameterBlockHandle* handle);
    // The slot holding these bytes, or none, with the content key to store
    // them under: the hash, stepped past keys whose slots hold other bytes.
    Location Find(Pool& pool, uint32_t hash, const void* block, uint32_t* freeKey) const;
    Location Store(Pool& pool, uint32_t key, const void* block);
    const Pool& PoolFor(int32_t bufferId) const { return mPools[bufferId == mPools[0].mBufferId ? 0 : 1]; }

    Pool mPools[eSubPoolCount];
};
