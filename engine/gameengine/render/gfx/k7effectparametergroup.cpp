// K7EffectParameterGroup: layout, creation, binding, queries and frame hooks;
// the scene-resource table.
#include "gameengine/render/gfx/k7effectparametergroup.h"

#include <cstring>

#include "gameengine/core/data/bytebuffer.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"

namespace {

// `to` must not be zero. RoundUp(3, 2) is 4 and RoundUp(4, 2) stays 4.
uint32_t RoundUp(uint32_t v, uint32_t to) { return (v + to - 1) / to * to; }

// The mask's ids (ids beyond the last parameter dropped) counted in one pass:
// without a population-count instruction in the target the builtin is a
// library call, and counting word by word costs a full fold per word.
uint32_t CountIds(const uint32_t words[5]) {
    constexpr uint64_t k1 = 0x5555555555555555ull, k2 = 0x3333333333333333ull, k4 = 0x0F0F0F0F0F0F0F0Full;
    uint64_t a = words[0] | uint64_t(words[1]) << 32;
    uint64_t b = words[2] | uint64_t(words[3]) << 32;
    uint64_t c = words[4];
    // Each pair of bits becomes the number of bits set in it, 0 to 2: binary 11 minus 01 gives 10.
    a -= (a >> 1) & k1;
    b -= (b >> 1) & k1;
    c -= (c >> 1) & k1;
    // Three 2-bit counts per nibble stay below 16.
    uint64_t sum = (a & k2) + ((a >> 2) & k2) + (b & k2) + ((b >> 2) & k2) + (c & k2) + ((c >> 2) & k2);
    // Each nibble holds at most 12 by now, so the two of a byte add up to at most 24 and cannot
    // spill into the next byte.
    sum = (sum & k4) + ((sum >> 4) & k4);
    // The multiplication sums all eight bytes into the top one. Five words hold at most 160 bits,
    // which fits in a byte.
    return uint32_t((sum * 0x0101010101010101ull) >> 56);
}

// Decides where parameter blocks live: in the frame's heap as CPU memory when true, otherwise in
// GPU buffers. AllocateBuffer picks its path by it.
bool CpuParameterBlocks() { return GFXPlatform::HasCapability(GFXPlatform::eCap_NoConstantBufferRanges); }

}  // namespace

// ---- Scene resources ----

SceneResourceTable::SceneResourceTable() { ParameterSlotTable89::Clear(*this); }

void ParameterSlotTable89::Clear() {
    for (Slot& slot : mSlots)
        slot = Slot();
}

// Kind 0 is what makes a binding count as empty for GetSceneResourceParameterMask and
// BindSceneResources.
void ParameterSlotTable89::Clear(SceneResourceTable& table) {
    for (SceneResourceBinding& binding : table.mBindings) {
        binding.mKind = 0;
        binding.mUnused = 0;
        binding.mView = ZeroResourceView();
        binding.mpTexture = nullptr;
    }
}

// Ids outside 61 to 149 are ignored; the table index is the id minus 61. A null texture still
// records the texture kind, so the id then appears in the parameter mask.
void SceneResourceTable::SetTexture(uint32_t parameter, K7Texture* texture, const ResourceViewDesc& view) {
    if (parameter < kK7EffectFirstTexture || parameter >= kK7EffectParameterCount) return;
    SceneResourceBinding& b = mBindings[parameter - kK7EffectFirstTexture];
    b.mKind = eEffectBinding_Texture;
    b.mView = view;
    b.mpTexture = texture;
}

// Records a target by index instead of by texture pointer, since BindSceneResources and
// AddTargetUses pass the index on. Ids out of range are ignored, as in SetTexture.
void SceneResourceTable::SetTarget(uint32_t parameter, int32_t target, bool writable,
                                   const ResourceViewDesc& view) {
    if (parameter < kK7EffectFirstTexture || parameter >= kK7EffectParameterCount) return;
    SceneResourceBinding& b = mBindings[parameter - kK7EffectFirstTexture];
    b.mKind = writable ? eEffectBinding_TargetWrite : eEffectBinding_TargetRead;
    b.mView = view;
    b.mpTexture = nullptr;
    b.mTarget = uint32_t(target);
}

// Adds to the mask without clearing it, so the caller's earlier ids stay.
void GetSceneResourceParameterMask(const SceneResourceTable& table, K7EffectParameterMask* mask) {
    if (!mask) return;
    for (uint32_t i = 0; i < SceneResourceTable::kCount; ++i)
        if (table.mBindings[i].mKind != 0) mask->Set(kK7EffectFirstTexture + i);
}

// 0 to 4 give 137 to 141; anything larger falls back to 139, the same id that 2 gives.
uint32_t GetPostInputParameter(uint32_t n) { return n <= 4 ? 137 + n : 139; }

// ---- Layout and creation ----

uint32_t ComputeParameterGroupLayout(K7EffectParameterGroupLayout* layout,
                                     const K7EffectParameterMask& mask) {
    // Offsets here count from the start of the slot area, because the header's size is not known
    // until the ids have been counted; InitFromLayout adds it.
    uint32_t cursor = 0, alignment = 1, count = 0;
    for (uint32_t w = 0; w < 5; ++w) {
        // Clearing the lowest set bit each time visits the ids in ascending order, which
        // AssignCpuBlocks relies on.
        for (uint32_t bits = mask.mWords[w]; bits; bits &= bits - 1) {
            const uint32_t id = w * 32 + uint32_t(__builtin_ctz(bits));
            // The break leaves only the inner loop, which is enough: the last id lies in the fifth
            // and last word, so no later word follows.
            if (id >= kK7EffectParameterCount) break;
            const uint32_t offset = RoundUp(cursor, K7EffectParameterGroup::kSlotAlignment);
            layout->mEntries[count] = {uint16_t(offset), uint8_t(id)};
            cursor = offset + K7EffectParameterGroup::kSlotWords;
            if (K7EffectParameterGroup::kSlotAlignment > alignment)
                alignment = K7EffectParameterGroup::kSlotAlignment;
            ++count;
        }
    }
    layout->mCount = count;
    layout->mAlignment = alignment;
    // One word for the group's two counts and one per entry, rounded up so that the slots start
    // aligned. Three ids give a header of 4 words and a total of 4 + 3 * 4 = 16, or 64 bytes; an
    // empty mask gives 1 word.
    layout->mHeaderWords = RoundUp(count + 1, alignment);
    layout->mTotalWords = layout->mHeaderWords + cursor;
    return layout->mTotalWords * 4;
}

uint32_t ComputeSingleParameterLayout(K7EffectParameterGroupLayout* layout, uint32_t parameter) {
    K7EffectParameterMask mask;
    mask.Set(parameter);
    return ComputeParameterGroupLayout(layout, mask);
}

// `memory` must hold mTotalWords words at the layout's alignment. Entries start with no binding
// and the slots are not filled in, so a slot means something only once its entry has a kind.
K7EffectParameterGroup* K7EffectParameterGroup::InitFromLayout(void* memory,
                                                               const K7EffectParameterGroupLayout& layout) {
    if (!memory) return nullptr;
    auto* g = new (memory) K7EffectParameterGroup;
    g->mTotalWords = uint16_t(layout.mTotalWords);
    g->mCount = uint16_t(layout.mCount);
    Entry* e = g->Entries();
    for (uint32_t i = 0; i < layout.mCount; ++i)
        e[i] = Entry{uint16_t(layout.mHeaderWords + layout.mEntries[i].mOffset),
                     layout.mEntries[i].mParameter, eEffectBinding_None};
    return g;
}

namespace {

K7EffectParameterGroup* CreateFromLayout(LinearHeap* heap, const K7EffectParameterGroupLayout& layout) {
    if (!heap) return nullptr;
    return K7EffectParameterGroup::InitFromLayout(heap->Alloc(layout.mTotalWords * 4, layout.mAlignment * 4),
                                                  layout);
}

}  // namespace

// The layout's result without its scratch record: every slot is 4 words at
// 2-word alignment, so slot i lies at header + 4i (groups are made per draw).
K7EffectParameterGroup* K7EffectParameterGroup::Create(LinearHeap* heap, const K7EffectParameterMask& mask) {
    if (!heap) return nullptr;
    // The last word is cut to ids 128 to 149. Otherwise CountIds would include ids that the layout
    // function drops, and the two ways of making a group would disagree.
    const uint32_t words[5] = {mask.mWords[0], mask.mWords[1], mask.mWords[2], mask.mWords[3],
                               mask.mWords[4] & ((1u << (kK7EffectParameterCount - 128)) - 1)};
    const uint32_t count = CountIds(words);
    // An empty group is the single word of counts, with no rounding, just as
    // ComputeParameterGroupLayout has it.
    const uint32_t header = count ? RoundUp(count + 1, kSlotAlignment) : 1;
    const uint32_t total = header + count * kSlotWords;
    void* memory = heap->Alloc(size_t(total) * 4, count ? kSlotAlignment * 4 : 4);
    if (!memory) return nullptr;
    auto* g = new (memory) K7EffectParameterGroup;
    g->mTotalWords = uint16_t(total);
    g->mCount = uint16_t(count);
    // Each entry as one word: offset, then id, then kind 0 (little-endian).
    uint8_t* e = reinterpret_cast<uint8_t*>(g->Entries());
    uint32_t offset = header;
    for (uint32_t w = 0; w < 5; ++w)
        for (uint32_t bits = words[w]; bits; bits &= bits - 1) {
            // The offset cannot run into the id's bits: even with all 150 ids the group is 152 +
            // 600 = 752 words. For ids 0 and 61 the header is 4 words and the entries are
            // 0x00000004 and 0x003D0008.
            const uint32_t entry = offset | (w * 32 + uint32_t(__builtin_ctz(bits))) << 16;
            std::memcpy(e, &entry, 4);
            e += 4;
            offset += kSlotWords;
        }
    return g;
}

K7EffectParameterGroup* K7EffectParameterGroup::CreateSingle(LinearHeap* heap, uint32_t parameter) {
    K7EffectParameterGroupLayout layout;
    ComputeSingleParameterLayout(&layout, parameter);
    return CreateFromLayout(heap, layout);
}

// The group is built at the start of the buffer's own memory, so it lasts only as long as that
// allocation does.
K7EffectParameterGroup* K7EffectParameterGroup::CreateInByteBuffer(ByteBuffer* buffer,
                                                                   const K7EffectParameterMask& mask) {
    if (!buffer) return nullptr;
    K7EffectParameterGroupLayout layout;
    const uint32_t bytes = ComputeParameterGroupLayout(&layout, mask);
    if (!buffer->Allocate(bytes, nullptr, size_t(layout.mAlignment) * 4)) return nullptr;
    return InitFromLayout(buffer->GetData(), layout);
}

// A plain byte copy works because entries find their slots by word offset from the group's start,
// not by address. The bindings are copied as they are: both groups refer to the same buffers,
// textures and CPU blocks, and rebinding one does not affect the other.
K7EffectParameterGroup* K7EffectParameterGroup::Copy(LinearHeap* heap, const K7EffectParameterGroup* group) {
    if (!heap || !group) return nullptr;
    const size_t bytes = size_t(group->mTotalWords) * 4;
    void* memory = heap->Alloc(bytes, 16);
    if (!memory) return nullptr;
    std::memcpy(memory, group, bytes);
    return static_cast<K7EffectParameterGroup*>(memory);
}

// ---- Binding ----

void* K7EffectParameterGroup::FindData(uint32_t parameter) {
    // Gives the address of the slot itself, not of what is bound there; null when the group has no
    // such id.
    const int32_t i = FindEntry(parameter);
    return i < 0 ? nullptr : SlotOf(uint32_t(i));
}

// Byte 8 is where texture and buffer-resource slots keep their pointer. Parameter buffers and CPU
// blocks keep theirs at byte 0, so this is meant for ids from 30 up that have a resource bound.
void* K7EffectParameterGroup::GetBoundResource(uint32_t parameter) const {
    const int32_t i = FindEntry(parameter);
    return i < 0 ? nullptr : ReadSlot<void*>(SlotOf(uint32_t(i)), 8);
}

// Finds room for one parameter block, binds it and returns the memory to fill in. The binding is
// made only after the allocation succeeds, so on a null result the slot keeps what it had.
void* K7EffectParameterGroup::AllocateBuffer(RenderFrame* frame, uint32_t parameter, uint32_t words) {
    const int32_t entry = FindEntry(parameter);
    if (entry < 0 || !frame) return nullptr;
    // Zero asks for the parameter's full size from the table.
    if (words == 0) words = K7EffectParameterTable::GetEntry(parameter).mSize;
    if (CpuParameterBlocks()) {
        void* block = frame->GetHeap()->Alloc(size_t(words) * 4, 16);
        if (block) SetCpuBlock(parameter, block, words);
        return block;
    }
    RenderFrame::UploadSpace space;
    if (!frame->AllocateUploadSpace(words, &space)) return nullptr;
    SetBuffer(parameter, space.mpBuffer, space.mOffset);
    return space.mpData;
}

// Points every parameter buffer in the group at its block inside one shared buffer; a negative
// offset marks an id without a block, whose slot stays as it was. `cpuBase` must already address
// the word at `baseOffset`: with a base of 100 and an offset of 16 the slot is bound at word 116,
// while the CPU pointer is cpuBase + 16.
void K7EffectParameterGroup::BindBufferBlocks(K7EffectParameterBuffer* buffer, void* cpuBase,
                                              void* blocks[30], const int32_t offsets[30],
                                              uint32_t baseOffset) {
    const Entry* e = Entries();
    for (uint32_t i = 0; i < mCount; ++i) {
        const uint32_t id = e[i].mParameter;
        if (id >= kK7EffectParameterBufferCount || offsets[id] < 0) continue;
        SetBuffer(id, buffer, uint64_t(baseOffset) + uint32_t(offsets[id]));
        if (blocks) blocks[id] = cpuBase ? static_cast<uint32_t*>(cpuBase) + offsets[id] : nullptr;
    }
}

// The CPU counterpart of BindBufferBlocks. A block's size is the distance to the next block, so
// the offsets must rise with the id: offsets 0 and 16 in a total of 24 words give blocks of 16 and
// 8.
void K7EffectParameterGroup::AssignCpuBlocks(void* area, void* blocks[30], const int32_t offsets[30],
                                             uint32_t total) {
    const Entry* e = Entries();
    for (uint32_t i = 0; i < mCount; ++i) {
        const uint32_t id = e[i].mParameter;
        if (id >= kK7EffectParameterBufferCount || offsets[id] < 0) continue;
        // Entries are in ascending id order, so the next block is the next entry's.
        uint32_t end = total;
        // Entries without a block are passed over, and the first id beyond the parameter buffers
        // ends the search, leaving `end` at the total.
        for (uint32_t j = i + 1; j < mCount; ++j) {
            const uint32_t next = e[j].mParameter;
            if (next >= kK7EffectParameterBufferCount) break;
            if (offsets[next] >= 0) {
                end = uint32_t(offsets[next]);
                break;
            }
        }
        uint32_t* block = static_cast<uint32_t*>(area) + offsets[id];
        SetCpuBlock(id, block, end - uint32_t(offsets[id]));
        if (blocks) blocks[id] = block;
    }
}

void K7EffectParameterGroup::BindSceneResources(const SceneResourceTable& table) {
    const Entry* e = Entries();
    for (uint32_t i = 0; i < mCount; ++i) {
        const uint32_t id = e[i].mParameter;
        // Parameter buffers and buffer resources have no place in the table and keep their
        // bindings.
        if (id < kK7EffectFirstTexture) continue;
        const SceneResourceBinding& b = table.mBindings[id - kK7EffectFirstTexture];
        if (b.mKind == eEffectBinding_Texture) {
            Bind(int32_t(i), eEffectBinding_Texture, &b.mView, &b.mpTexture);
        } else if (b.mKind == eEffectBinding_TargetRead || b.mKind == eEffectBinding_TargetWrite) {
            // Widened to eight bytes to match the pointer passed for a texture. AddTargetUses
            // reads the index back as the low four bytes at byte 8 of the slot.
            const uint64_t target = b.mTarget;
            Bind(int32_t(i), uint8_t(b.mKind), &b.mView, &target);
        } else {
            // An id the table leaves empty loses whatever an earlier call had bound, so the
            // group's texture slots mirror the table exactly.
            Bind(int32_t(i), eEffectBinding_None, nullptr, nullptr);
        }
    }
}

// For a GPU buffer this returns space for an update that the frame holds, not the buffer's own
// memory; for a CPU block it returns the block itself. Textures, targets, buffer resources and
// unbound slots give null.
void* K7EffectParameterGroup::GetWritableData(RenderFrame* frame, uint32_t parameter, uint32_t bytes) {
    const int32_t i = FindEntry(parameter);
    if (i < 0) return nullptr;
    const uint8_t* slot = SlotOf(uint32_t(i));
    switch (Entries()[i].mKind) {
        case eEffectBinding_Buffer: {
            auto* buffer = ReadSlot<K7EffectParameterBuffer*>(slot, 0);
            if (!frame || !buffer) return nullptr;
            // The slot holds the offset in words. The product is formed in 64 bits so that one too
            // large for the 32-bit byte offset is refused instead of wrapping: word 0x40000000
            // would otherwise become byte 0.
            const uint64_t offset = ReadSlot<uint64_t>(slot, 8) * 4;
            if (offset > 0xFFFFFFFFu) return nullptr;
            return frame->AllocateResourceUpdate(buffer, uint32_t(offset), bytes, int32_t(parameter));
        }
        // `bytes` plays no part here, so the caller must keep within the size the block was bound
        // with.
        case eEffectBinding_CpuBlock:
            return ReadSlot<void*>(slot, 0);
        default:
            return nullptr;
    }
}

// ---- Frame hooks ----

void K7EffectParameterGroup::MarkResourcesUsed(RenderFrame* frame) const {
    if (!frame) return;
    const Entry* e = Entries();
    for (uint32_t i = 0; i < mCount; ++i) {
        const uint8_t* slot = SlotOf(i);
        switch (e[i].mKind) {
            // The pointer sits at byte 0 for a parameter buffer, whose word offset fills byte 8,
            // but at byte 8 for the two kinds below, which have a view description in front of it.
            case eEffectBinding_Buffer:
                if (auto* b = ReadSlot<K7EffectParameterBuffer*>(slot, 0))
                    K7GFXResource::MarkUsedInFrame(b, frame->GetFrameNumber());
                break;
            case eEffectBinding_BufferResource:
                if (auto* b = ReadSlot<K7GFXBuffer*>(slot, 8))
                    K7GFXResource::MarkUsedInFrame(b, frame->GetFrameNumber());
                break;
            case eEffectBinding_Texture:
                if (auto* t = ReadSlot<K7Texture*>(slot, 8)) t->MarkUsedInFrame(frame);
                break;
            // Targets are indices and not resources, so they are reported through AddTargetUses;
            // CPU blocks are plain memory with no frame to record.
            default:
                break;
        }
    }
}

// Reads and writes are reported alike, one call per entry, so a target bound to two parameters is
// added twice. `heap` and `counts` are only passed through to the list.
void K7EffectParameterGroup::AddTargetUses(LinearHeap* heap, RenderTargetUseCounts* counts,
                                           RenderTargetUseList* list) const {
    if (!list) return;
    const Entry* e = Entries();
    for (uint32_t i = 0; i < mCount; ++i)
        if (e[i].mKind == eEffectBinding_TargetRead || e[i].mKind == eEffectBinding_TargetWrite)
            list->AddTargetUse(heap, counts, int32_t(ReadSlot<uint32_t>(SlotOf(i), 8)));
}
