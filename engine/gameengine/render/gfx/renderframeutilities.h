// Frame-layer utilities: a frame's cache turning 32-bit G-buffer flag words
// into small indices (uploaded as a GPU buffer of the words), the scene
// colour target of an antialias type, and the counted GPU read-back objects
// light code keeps.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/render/gfx/renderframe.h"

class K7GFXBuffer;
class K7GFXResource;

// The frame's stencil class table: a 32-bit key (a G-buffer flag word) to
// a small class id, which the G-buffer draws write into the stencil and
// whose word the lighting reads back. One per scene item on the deferred
// path, set up by the frame builder: 997 slots, linear probing from the key
// mod 997, new keys numbered in order of arrival.
struct StencilClassTable {
    static constexpr uint32_t kWords = 128;
    static constexpr uint32_t kSlots = 997;

    static constexpr uint32_t kGroupCodes = 64;

    struct Slot {
        uint32_t mFlags = 0;
        uint8_t mIndex = 0;  // 0: empty
        uint8_t mGroupCode = 0;
    };

    K7GFXBuffer* mpBuffer = nullptr;
    uint32_t* mpWords = nullptr;  // this frame's 128 words of the buffer
    Slot mSlots[kSlots];
    // The next class of group code 0 (from 1: index 0 names no word), and
    // of the other codes (from 0).
    uint8_t mNextIndex = 1;
    uint8_t mNextClass[kGroupCodes] = {};
    bool mbRefusalLogged = false;  // the cache lives one frame: one line per frame

    // The buffer from the frame slot's pool (format U32, written each frame,
    // usage 40, 128 elements), its words zeroed; false without one.
    static bool Create(StencilClassTable* cache, RenderFrame* frame, RenderFrame::PoolContext* pool);
    // The key's id, given the next free one on first sight. Id 0 never
    // names a word; past id 127 the neutral 0 is answered (logged once per
    // frame), since the buffer holds 128 words.
    // Specified with no engine user named.
    static uint8_t FindOrAdd(StencilClassTable* table, uint32_t key);
    // The index of the word for an object whose light-group stencil code
    // (the layout of the light marks, LightGroupStencil::GroupCodeBits) is
    // `groupCode` in the low `codeBits` bits: the G-buffer draw writes the
    // index into stencil bits 0 to 6, so the index keeps the code in those
    // bits and counts the words of the code above them (code | n << bits;
    // the two-argument FindOrAdd is code 0 in no bits). The reader takes the stencil's bits 0
    // to 6 as the index, as before. When a code's classes run out the code
    // alone is answered (logged once per frame): the marks stay right and
    // the pixels share the code's first word.
    static uint8_t FindOrAdd(StencilClassTable* table, uint32_t key, uint32_t groupCode, int32_t codeBits);
};

// 8 (eRenderTargetID_BackBufferHDR_MSAA) for the MSAA kinds 3..8, else 2 (eRenderTargetID_BackBufferHDR).
int32_t GetSceneColorTarget(int32_t antialiasType);

// Counted: the call that brings the count to 0 frees the CPU block, drops
// the buffers and the resource, and the object.
struct GpuReadback {
    std::atomic<int32_t> mRefCount{1};
    Ptr<K7GFXResource> mpResource;
    Ptr<K7GFXBuffer> mpBuffers[3];
    void* mpData = nullptr;  // engine heap
    uint32_t mSize = 0;      // bytes of one read-back

    // Adds n (normally -1); true when this call released the object.
    // Specified with no engine user named.
    static bool Release(GpuReadback* readback, int32_t n);
};
