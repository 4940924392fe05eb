// K7EffectParameterList: building chains of parameter groups, and the block
// layout of parameter buffers.
#include "gameengine/render/gfx/k7effectparameterlist.h"

#include <atomic>
#include <cstring>
#include <new>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/base/renderlog.h"

namespace {

// Blocks are placed in steps of 64 words, 256 bytes, the step at which Direct3D 11.1 accepts
// constant-buffer offsets.
constexpr uint32_t kBlockWords = 64;

// 180 becomes 192, 64 stays 64 and 0 stays 0.
uint32_t RoundUpBlock(uint32_t v) { return (v + kBlockWords - 1) / kBlockWords * kBlockWords; }

// A null group yields the empty mask.
K7EffectParameterMask MaskOfGroup(const K7EffectParameterGroup* group) {
    K7EffectParameterMask mask;
    for (uint32_t i = 0; group && i < group->GetCount(); ++i)
        mask.Set(group->GetEntry(i).mParameter);
    return mask;
}

// The frame last told it had no upload space: one line per frame is enough.
std::atomic<uint32_t> gLastUploadFailureFrame{0};

}  // namespace

// Sizes come from the table DeclareParameterBuffers fills, so that must run first. Ids 0, 3 and 9
// from start 0 have 180, 80 and 160 words: they land at 0, 192 and 320, and 512 is returned.
uint32_t ComputeParameterBufferLayout(uint32_t startOffset, const K7EffectParameterMask& mask,
                                      int32_t offsets[kK7EffectParameterBufferCount]) {
    static_assert(kK7EffectParameterBufferCount <= 32, "the buffer ids lie in the mask's first word");
    uint32_t cursor = RoundUpBlock(startOffset);
    // Null offsets are allowed when just the total is wanted.
    if (offsets)
        for (uint32_t id = 0; id < kK7EffectParameterBufferCount; ++id)
            offsets[id] = -1;
    // Only the ids the mask holds, in ascending order: draws ask for two or three.
    constexpr uint32_t kBufferBits =
        kK7EffectParameterBufferCount == 32 ? ~0u : (1u << kK7EffectParameterBufferCount) - 1u;
    // Each turn drops the lowest set bit and the loop ends at zero, so ctz never sees zero.
    for (uint32_t bits = mask.mWords[0] & kBufferBits; bits; bits &= bits - 1) {
        const uint32_t id = uint32_t(__builtin_ctz(bits));
        if (offsets) offsets[id] = int32_t(cursor);
        cursor += RoundUpBlock(K7EffectParameterTable::GetEntry(id).mSize);
    }
    return cursor;
}

void* AllocateParameterBlock(LinearHeap* heap, uint32_t parameter) {
    // Ids from 30 on are resources without a block.
    if (!heap || parameter >= kK7EffectParameterBufferCount) return nullptr;
    return heap->Alloc(size_t(RoundUpBlock(K7EffectParameterTable::GetEntry(parameter).mSize)) * 4, 16);
}

void K7EffectParameterList::AddGroup(LinearHeap* heap, K7EffectParameterGroup* group) {
    if (mpGroup) {
        void* memory = heap ? heap->Alloc(sizeof(K7EffectParameterList), 8) : nullptr;
        // Without a node the older groups stay reachable only through this head; keep them.
        if (!memory) return;
        // The copy takes the old group, next pointer and mask before the head's group is replaced;
        // the first group of a list needs no node.
        mpNext = new (memory) K7EffectParameterList(*this);
    }
    mpGroup = group;
}

// Recursion reaches the oldest node first because AddGroup prepends: appending C, B, A to a list
// holding X gives C, B, A, X. The depth grows with the chain.
void K7EffectParameterList::AppendChain(LinearHeap* heap, const K7EffectParameterList* node) {
    if (!node) return;
    AppendChain(heap, node->mpNext);
    if (node->mpGroup) {
        AddGroup(heap, node->mpGroup);
        mMask.Or(node->mMask);
    }
}

// `other` must be a different list: AppendChain changes this head before the group of `other` is
// read.
void K7EffectParameterList::Append(LinearHeap* heap, const K7EffectParameterList& other) {
    if (!other.mpGroup) return;
    AppendChain(heap, other.mpNext);
    AddGroup(heap, other.mpGroup);
    mMask.Or(other.mMask);
}

void K7EffectParameterList::AddGroupWithMask(LinearHeap* heap, K7EffectParameterGroup* group,
                                             const K7EffectParameterMask& mask) {
    AddGroup(heap, group);
    // The mask grows after AddGroup has split off the old head; merged earlier, the older node
    // would claim ids it does not hold and the binder would search past it for nothing.
    mMask.Or(mask);
}

K7EffectParameterGroup* K7EffectParameterList::AddGroupCopy(LinearHeap* heap,
                                                            const K7EffectParameterGroup* group,
                                                            const K7EffectParameterMask& mask) {
    K7EffectParameterGroup* copy = K7EffectParameterGroup::Copy(heap, group);
    // If the copy fails, list and mask stay as they were.
    if (copy) AddGroupWithMask(heap, copy, mask);
    return copy;
}

void K7EffectParameterList::AddGroupSettingIds(LinearHeap* heap, K7EffectParameterGroup* group) {
    AddGroupWithMask(heap, group, MaskOfGroup(group));
}

K7EffectParameterGroup* K7EffectParameterList::AddGroupCopySettingIds(LinearHeap* heap,
                                                                      const K7EffectParameterGroup* group) {
    return AddGroupCopy(heap, group, MaskOfGroup(group));
}

K7EffectParameterGroup* K7EffectParameterList::AddGroupForMask(LinearHeap* heap,
                                                               const K7EffectParameterMask& mask) {
    K7EffectParameterGroup* group = K7EffectParameterGroup::Create(heap, mask);
    // The list's mask claims the ids from here on, though their entries are still unbound.
    if (group) AddGroupWithMask(heap, group, mask);
    return group;
}

K7EffectParameterGroup* K7EffectParameterList::AddSingleParameter(LinearHeap* heap, uint32_t parameter) {
    K7EffectParameterMask mask;
    mask.Set(parameter);
    K7EffectParameterGroup* group = K7EffectParameterGroup::CreateSingle(heap, parameter);
    if (group) AddGroupWithMask(heap, group, mask);
    return group;
}

K7EffectParameterGroup* K7EffectParameterList::AllocateBuffers(RenderFrame* frame,
                                                               void* blocks[kK7EffectParameterBufferCount],
                                                               const K7EffectParameterMask& mask) {
    if (!frame) return nullptr;
    LinearHeap* heap = frame->GetHeap();
    K7EffectParameterGroup* group = K7EffectParameterGroup::Create(heap, mask);
    if (!group) return nullptr;
    int32_t offsets[kK7EffectParameterBufferCount];
    const uint32_t total = ComputeParameterBufferLayout(0, mask, offsets);
    // Zero when the mask names no parameter buffer, or just ones of size 0 such as 28; the group
    // is still added for the other ids.
    if (total != 0) {
        if (GFXPlatform::HasCapability(GFXPlatform::eCap_NoConstantBufferRanges)) {
            void* area = heap->Alloc(size_t(total) * 4, 16);
            if (area) group->AssignCpuBlocks(area, blocks, offsets, total);
        } else {
            RenderFrame::UploadSpace space;
            if (frame->AllocateUploadSpace(total, &space)) {
                group->BindBufferBlocks(space.mpBuffer, space.mpData, blocks, offsets, space.mOffset);
            } else {
                // Without upload space the buffer entries stay unbound yet the group is still
                // returned, so callers must test their block pointers, not the return value alone.
                for (uint32_t id = 0; blocks && id < kK7EffectParameterBufferCount; ++id)
                    if (offsets[id] >= 0) blocks[id] = nullptr;
                const uint32_t n = frame->GetFrameNumber();
                // The exchange lets the first failing thread of a frame see a different number and
                // log; relaxed order is enough as no other data hangs on it.
                if (gLastUploadFailureFrame.exchange(n, std::memory_order_relaxed) != n)
                    RenderLog("frame %u has no upload space for %u words of parameter blocks", n, total);
            }
        }
    }
    AddGroupWithMask(heap, group, mask);
    return group;
}
