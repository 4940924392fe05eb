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
