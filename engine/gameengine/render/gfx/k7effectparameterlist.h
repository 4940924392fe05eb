// K7EffectParameterList: the chain of parameter groups a draw, dispatch,
// pass, view or scene record carries (newest group first); and the block
// layout of several parameter buffers in one area.
#pragma once

#include <cstdint>

#include "gameengine/render/gfx/k7effectparametertable.h"

class K7EffectParameterGroup;
class LinearHeap;
class RenderFrame;

// Every parameter buffer of the mask gets a block offset (in words, each
// block on 64 words and its size rounded up to 64, in ascending id order) and
// every other id -1. Returns the end of the last block, or the start rounded
// up to 64 without any.
uint32_t ComputeParameterBufferLayout(uint32_t startOffset, const K7EffectParameterMask& mask,
                                      int32_t offsets[kK7EffectParameterBufferCount]);
// The inverse of the layout: sets the mask's bit of every parameter buffer
// whose entry is 0 or more (an entry below 0 means the buffer is absent);
// the mask's other bits are kept.
void AddParameterBuffersOfLayout(K7EffectParameterMask& mask, const int32_t entries[kK7EffectParameterBufferCount]);
// Three floats and an int, as the effect system keeps a vector with a count
// beside it. Copies go field by field.
struct K7EffectFloat3Int {
    float mX = 0.0f;
    float mY = 0.0f;
    float mZ = 0.0f;
    int32_t mW = 0;

    K7EffectFloat3Int() = default;
    K7EffectFloat3Int(const K7EffectFloat3Int& other) : mX(other.mX), mY(other.mY), mZ(other.mZ), mW(other.mW) {}
    K7EffectFloat3Int& operator=(const K7EffectFloat3Int& other) {
        mX = other.mX;
        mY = other.mY;
        mZ = other.mZ;
        mW = other.mW;
        return *this;
    }
    void Set(float x, float y, float z, int32_t w) {
        mX = x;
        mY = y;
        mZ = z;
        mW = w;
    }
};

// One CPU block of the id from the heap: its size rounded up to 64 words, 16-byte aligned.
void* AllocateParameterBlock(LinearHeap* heap, uint32_t parameter);

// The list object is the chain's head node. Each older node carries the mask
// the head had when it was split off, so a node's mask covers its own group
// and every node after it: the binder stops at the first node holding none
// of the ids it still needs. Nodes and groups live on the heap given.
struct K7EffectParameterList {
    K7EffectParameterGroup* mpGroup = nullptr;
    K7EffectParameterList* mpNext = nullptr;
    K7EffectParameterMask mMask;

    // Puts the group at the head; the mask is left to the caller.
    void AddGroup(LinearHeap* heap, K7EffectParameterGroup* group);
    // The groups of another chain from `node` on, oldest first, with their masks.
    void AppendChain(LinearHeap* heap, const K7EffectParameterList* node);
    // Every group of `other`, in its order, ahead of this list's own.
    void Append(LinearHeap* heap, const K7EffectParameterList& other);
    void AddGroupWithMask(LinearHeap* heap, K7EffectParameterGroup* group, const K7EffectParameterMask& mask);
    // A copy of the group on the heap, for groups their owner may rewrite before the frame ran.
    K7EffectParameterGroup* AddGroupCopy(LinearHeap* heap, const K7EffectParameterGroup* group,
                                         const K7EffectParameterMask& mask);
    void AddGroupSettingIds(LinearHeap* heap, K7EffectParameterGroup* group);
    K7EffectParameterGroup* AddGroupCopySettingIds(LinearHeap* heap, const K7EffectParameterGroup* group);
    // An unbound group for the mask (one id), added, for the caller to bind.
    K7EffectParameterGroup* AddGroupForMask(LinearHeap* heap, const K7EffectParameterMask& mask);
    K7EffectParameterGroup* AddSingleParameter(LinearHeap* heap, uint32_t parameter);
    // A group for the mask whose parameter buffers get blocks of frame
    // memory, their addresses in `blocks` (null where the frame had no upload
    // space); the other ids stay unbound.
    K7EffectParameterGroup* AllocateBuffers(RenderFrame* frame, void* blocks[kK7EffectParameterBufferCount],
                                            const K7EffectParameterMask& mask);

    bool IsEmpty() const { return mpGroup == nullptr; }
};
