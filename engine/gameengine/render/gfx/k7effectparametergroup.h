// K7EffectParameterGroup: a flat block binding resources (parameter blocks,
// GPU buffers, textures, render targets) to a set of parameter ids, one entry
// and one 16-byte data slot per id; its layout, creation and binding; and the
// scene-resource table through which recorders bind textures in one step.
#pragma once

#include <cstdint>

#include "gameengine/render/gfx/dx11/k7texture_dx11.h"
#include "gameengine/render/gfx/k7effectparametertable.h"

class ByteBuffer;
class K7EffectParameterBuffer;
class K7GFXBuffer;
class K7Texture;
class LinearHeap;
class RenderFrame;
class RenderTargetUseCounts;
struct RenderTargetUseList;

// An all-zero view description: the whole resource (counts of 0 are completed
// from the resource when bound).
inline ResourceViewDesc ZeroResourceView() {
    ResourceViewDesc d;
    d.mSliceCount = 0;
    d.mMipCount = 0;
    return d;
}

enum K7EffectBindingKind : uint8_t {
    eEffectBinding_None = 0,
    eEffectBinding_Buffer = 1,          // a K7EffectParameterBuffer and a u64 word offset
    eEffectBinding_CpuBlock = 2,        // an address and a u32 size in words
    eEffectBinding_BufferResource = 3,  // a view description and a K7GFXBuffer
    eEffectBinding_Texture = 4,         // a view description and a K7Texture
    eEffectBinding_TargetRead = 5,      // a view description and a u32 render-target id
    eEffectBinding_TargetWrite = 6,     // the same, bound for unordered access
};

// The scratch result of a layout: slot offsets relative to the data start.
struct K7EffectParameterGroupLayout {
    struct Entry {
        uint16_t mOffset;
        uint8_t mParameter;
    };
    Entry mEntries[kK7EffectParameterCount];
    uint32_t mHeaderWords = 0;
    uint32_t mTotalWords = 0;
    uint32_t mAlignment = 1;  // words
    uint32_t mCount = 0;
};

// The binding of one texture parameter in a scene-resource table (24 bytes).
struct SceneResourceBinding {
    uint32_t mKind = 0;  // 4 texture, 5 target read, 6 target written; anything else binds nothing
    uint32_t mUnused = 0;
    ResourceViewDesc mView = ZeroResourceView();
    union {
        K7Texture* mpTexture;
        uint32_t mTarget;
    };
    SceneResourceBinding() : mpTexture(nullptr) {}
};
static_assert(sizeof(SceneResourceBinding) == 24);

// Record i binds parameter id 61 + i. A new table starts cleared
// (ParameterSlotTable89::Clear) before the render and light code fill it.
struct SceneResourceTable {
    static constexpr uint32_t kCount = kK7EffectParameterCount - kK7EffectFirstTexture;  // 89
    SceneResourceBinding mBindings[kCount];

    SceneResourceTable();

    void SetTexture(uint32_t parameter, K7Texture* texture,
                    const ResourceViewDesc& view = ZeroResourceView());
    void SetTarget(uint32_t parameter, int32_t target, bool writable,
                   const ResourceViewDesc& view = ZeroResourceView());
};

// The 89 scene-resource slots of one draw, each a kind (0 empty) and two
// pointers, and the routine that resets them all to kind 0 with null
// pointers: for the slot record itself and for a draw's binding table.
struct ParameterSlotTable89 {
    static constexpr int32_t kSlotCount = 89;
    struct Slot {
        int32_t mKind = 0;
        const void* mpResource = nullptr;
        const void* mpExtra = nullptr;
    };
    Slot mSlots[kSlotCount];

    // Specified with no engine user named.
    void Clear();
    // Every binding of the table kind 0, with no resource and the zero view.
    static void Clear(SceneResourceTable& table);
};
static_assert(SceneResourceTable::kCount == uint32_t(ParameterSlotTable89::kSlotCount));

// Bits 61 + i for every record whose kind is not 0; nothing is cleared.
void GetSceneResourceParameterMask(const SceneResourceTable& table, K7EffectParameterMask* mask);
// The parameter id of post-effect input n: 137 + n for 0 to 4, else 139.
// Specified with no engine user named.
uint32_t GetPostInputParameter(uint32_t n);

// Walks the mask's ids in ascending order; returns the group's size in bytes.
uint32_t ComputeParameterGroupLayout(K7EffectParameterGroupLayout* layout, const K7EffectParameterMask& mask);
uint32_t ComputeSingleParameterLayout(K7EffectParameterGroupLayout* layout, uint32_t parameter);

// Header: u16 total words, u16 entry count, then {u16 slot offset in words
// from the group's start, u8 id, u8 kind} per entry in ascending id order;
// the slots follow at 8-byte alignment. Groups hold plain pointers and take
// no references: whoever binds a resource keeps it alive until the frame ran.
class K7EffectParameterGroup {
public:
    struct Entry {
        uint16_t mOffset;
        uint8_t mParameter;
        uint8_t mKind;
    };
    static constexpr uint32_t kSlotWords = 4;
    static constexpr uint32_t kSlotAlignment = 2;

    // `memory` aligned to the layout's alignment (4 bytes per word).
    static K7EffectParameterGroup* InitFromLayout(void* memory, const K7EffectParameterGroupLayout& layout);
    static K7EffectParameterGroup* Create(LinearHeap* heap, const K7EffectParameterMask& mask);
    static K7EffectParameterGroup* CreateSingle(LinearHeap* heap, uint32_t parameter);
    // Reallocates `buffer` to the group, zero-filled at the group's
    // alignment, and writes the group there; null, the buffer empty, when the
    // allocation fails. The group lives until the buffer is reallocated or freed.
    static K7EffectParameterGroup* CreateInByteBuffer(ByteBuffer* buffer, const K7EffectParameterMask& mask);
    // A 16-byte aligned block copy; slots keep pointing at the same resources.
    static K7EffectParameterGroup* Copy(LinearHeap* heap, const K7EffectParameterGroup* group);

    // Each binding finds the first entry of the id and changes nothing without
    // one. Inline: recorders bind many groups each frame.
    void SetBuffer(uint32_t parameter, K7EffectParameterBuffer* buffer, uint64_t wordOffset) {
        Bind(FindEntry(parameter), eEffectBinding_Buffer, &buffer, &wordOffset);
    }
    void SetCpuBlock(uint32_t parameter, const void* address, uint32_t words) {
        const uint64_t size = words;
        Bind(FindEntry(parameter), eEffectBinding_CpuBlock, &address, &size);
    }
    // A fresh block of `words` (0: the parameter's size) for the caller to
    // fill: frame-heap memory (kind 2) where parameter blocks live in CPU
    // memory, else the frame's upload space (kind 1). Null, the entry as it
    // was, without an entry or upload space.
    void* AllocateBuffer(RenderFrame* frame, uint32_t parameter, uint32_t words);
    void SetBufferWithDesc(uint32_t parameter, K7GFXBuffer* buffer, const ResourceViewDesc& view) {
        Bind(FindEntry(parameter), eEffectBinding_BufferResource, &view, &buffer);
    }
    void SetTexture(uint32_t parameter, K7Texture* texture, const ResourceViewDesc& view) {
        Bind(FindEntry(parameter), eEffectBinding_Texture, &view, &texture);
    }
    void SetRenderTarget(uint32_t parameter, int32_t target, bool writable, const ResourceViewDesc& view) {
        const uint64_t id = uint32_t(target);
        Bind(FindEntry(parameter), writable ? eEffectBinding_TargetWrite : eEffectBinding_TargetRead, &view,
             &id);
    }
    void Unbind(uint32_t parameter) { Bind(FindEntry(parameter), eEffectBinding_None, nullptr, nullptr); }
    // Every entry below 30 whose offset is not -1: kind 1 in `buffer` at base
    // + offset, and its address (cpuBase + offset words, or null) in `blocks`.
    void BindBufferBlocks(K7EffectParameterBuffer* buffer, void* cpuBase, void* blocks[30],
                          const int32_t offsets[30], uint32_t baseOffset);
    // The CPU counterpart: kind 2 blocks of `area`, each sized to the next one's offset (the last to
    // `total`).
    void AssignCpuBlocks(void* area, void* blocks[30], const int32_t offsets[30], uint32_t total);
    // Every entry of id 61 to 149 from record id - 61; other kinds of record unbind it.
    void BindSceneResources(const SceneResourceTable& table);

    // Entries are in ascending id order, one per id. Small groups are walked
    // up to the first id not below the one asked for: a call site binds the
    // same ids into groups of the same shape, so the exit branch is learnt,
    // and only id bytes are read, never the kind bytes the last binding just
    // stored (a wider load would wait for that store). Large groups are
    // halved towards the id.
    int32_t FindEntry(uint32_t parameter) const {
        const uint32_t count = mCount;
        const Entry* e = Entries();
        if (count <= 16) {
            for (uint32_t k = 0; k < count; ++k)
                if (e[k].mParameter >= parameter) return e[k].mParameter == parameter ? int32_t(k) : -1;
            return -1;
        }
        const Entry* base = e;
        for (uint32_t n = count; n > 1;) {
            const uint32_t half = n / 2;
            base = base[half].mParameter < parameter ? base + half : base;
            n -= half;
        }
        const uint32_t i = uint32_t(base - e) + (base->mParameter < parameter ? 1u : 0u);
        return i < count && e[i].mParameter == parameter ? int32_t(i) : -1;
    }
    // Specified with no engine user named.
    void* FindData(uint32_t parameter);
    // Bytes 8 to 15 of the entry's slot (the resource of kinds 3 and 4); null without an entry.
    // Specified with no engine user named.
    void* GetBoundResource(uint32_t parameter) const;
    // Kind 1: a resource update of the frame at the block; kind 2: the block; else null.
    // Specified with no engine user named.
    void* GetWritableData(RenderFrame* frame, uint32_t parameter, uint32_t bytes);

    void MarkResourcesUsed(RenderFrame* frame) const;
    void AddTargetUses(LinearHeap* heap, RenderTargetUseCounts* counts, RenderTargetUseList* list) const;

    // Test double's entry: the engine never asks; tests read a group's size.
    uint32_t GetTotalWords() const { return mTotalWords; }
    uint32_t GetCount() const { return mCount; }
    const Entry& GetEntry(uint32_t i) const { return Entries()[i]; }
    uint8_t* SlotOf(uint32_t i) {
        return reinterpret_cast<uint8_t*>(this) + size_t(Entries()[i].mOffset) * 4;
    }
    const uint8_t* SlotOf(uint32_t i) const {
        return reinterpret_cast<const uint8_t*>(this) + size_t(Entries()[i].mOffset) * 4;
    }

private:
    K7EffectParameterGroup() = default;
    Entry* Entries() { return reinterpret_cast<Entry*>(this + 1); }
    const Entry* Entries() const { return reinterpret_cast<const Entry*>(this + 1); }
    // Both halves are 8 bytes; null leaves a half as it is.
    void Bind(int32_t entry, uint8_t kind, const void* first, const void* second) {
        if (entry < 0) return;
        uint8_t* slot = SlotOf(uint32_t(entry));
        if (first) __builtin_memcpy(slot, first, 8);
        if (second) __builtin_memcpy(slot + 8, second, 8);
        Entries()[entry].mKind = kind;
    }

    uint16_t mTotalWords = 0;
    uint16_t mCount = 0;
};
static_assert(sizeof(K7EffectParameterGroup) == 4);

// The two halves of a slot, read without assuming their types' alignment.
template <class T>
inline T ReadSlot(const uint8_t* slot, uint32_t byteOffset) {
    T v;
    __builtin_memcpy(&v, slot + byteOffset, sizeof(T));
    return v;
}
