// K7GFXVertexState: construction, cloning, building, merging and compacting,
// the interned layouts, the queries, the descriptor hash, the vertex format
// conversions, the attribute slot table, and its deferred end.
#include "gameengine/render/gfx/k7gfxvertexstate.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/base/renderlog.h"

namespace {

// Describes the vertex input of a draw: which buffers are bound, which attribute reads which
// buffer at what offset and format, and one interned layout for each index buffer. The adding and
// merging methods check the limits first, then append buffers, point attributes at them by index,
// and have RebuildVertexLayouts look the layouts up in the effect cache. Attributes are identified
// by their pair of kind and index, and every look-up goes through that pair. The free functions
// convert four floats to and from packed vertex formats, and map the pairs to 32 fixed platform
// slots through a table filled once.
void FreshSlot(GFXPlatformAttributeParams& a) {
    a = GFXPlatformAttributeParams();
    a.mAttribute = -1;
    a.mFormat = int32_t(K7GFXVertexState::kFreshFormat);
}

uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }

}  // namespace

K7GFXVertexState::K7GFXVertexState() {
    // Marks each slot unused with kind -1. FindAttributeWithUsage scans the whole array without
    // looking at the count, so it depends on this.
    for (GFXPlatformAttributeParams& a : mAttributes)
        FreshSlot(a);
}

K7GFXVertexState::~K7GFXVertexState() {
    // The cache is told to forget this state while its platform state and buffers are still in
    // place.
    K7EffectCache::ForgetVertexState(this);
    if (mpPlatformState) GFXPlatformContext_DX11::DestroyVertexState(mpPlatformState);
    mpPlatformState = nullptr;
    for (Ptr<K7GFXBuffer>& b : mpVertexBuffers)
        b.Clear();
    for (Ptr<K7GFXBuffer>& b : mpIndexBuffers)
        b.Clear();
    mpBase.Clear();
}

K7GFXVertexState* K7GFXVertexState::Clone(K7GFXVertexState* source) {
    auto* s = new K7GFXVertexState;
    if (!source) return s;
    // The clone shares the source's buffers and holds a reference on the source itself. A null
    // source gives an empty state, not null.
    s->mpBase = source;
    s->mAttributeCount = Min(source->mAttributeCount, kGFXPlatformMaxAttributes);
    s->mIndexBufferCount = Min(source->mIndexBufferCount, kMaxIndexBuffers);
    s->mVertexBufferCount = Min(source->mVertexBufferCount, kGFXPlatformMaxVertexBuffers);
    for (uint32_t i = 0; i < s->mAttributeCount; ++i)
        s->mAttributes[i] = source->mAttributes[i];
    for (uint32_t i = 0; i < s->mIndexBufferCount; ++i) {
        s->mpIndexBuffers[i] = source->mpIndexBuffers[i];
        // The layouts are interned in the effect cache, so copying the pointers is enough; no
        // look-up is made here.
        s->mpLayouts[i] = source->mpLayouts[i];
    }
    for (uint32_t i = 0; i < s->mVertexBufferCount; ++i)
        s->mpVertexBuffers[i] = source->mpVertexBuffers[i];
    return s;
}

// Returns the slot, or -1 when no slot in use has the pair. Slots past the count are not looked
// at.
int32_t K7GFXVertexState::FindAttribute(int32_t kind, uint32_t index) const {
    const uint32_t n = Min(mAttributeCount, kGFXPlatformMaxAttributes);
    for (uint32_t i = 0; i < n; ++i)
        if (mAttributes[i].mAttribute == kind && uint32_t(mAttributes[i].mAttributeIndex) == index)
            return int32_t(i);
    return -1;
}

K7GFXBuffer* K7GFXVertexState::AddVertexBuffer(uint32_t vertexCount, const K7GFXVertexAttributeDesc* descs,
                                               uint32_t count, int32_t resourceUsage, int32_t step,
                                               uint32_t usageFlags, int32_t* slots) {
    // The limits first, so that a refused call changes nothing.
    if (count > kGFXPlatformMaxAttributes || (count && !descs)) return nullptr;
    if (mVertexBufferCount >= kGFXPlatformMaxVertexBuffers || mAttributeCount > kGFXPlatformMaxAttributes)
        return nullptr;
    // Counts only pairs that are new to the state. If it already has (0, 0) and the list names (0,
    // 0), (1, 0) and (1, 0) again, one slot is added.
    uint32_t added = 0;
    for (uint32_t d = 0; d < count; ++d) {
        bool earlier = false;  // a pair named twice in the list adds one slot
        for (uint32_t e = 0; e < d && !earlier; ++e)
            earlier = descs[e].mAttribute == descs[d].mAttribute &&
                      descs[e].mAttributeIndex == descs[d].mAttributeIndex;
        if (!earlier && FindAttribute(descs[d].mAttribute, descs[d].mAttributeIndex) < 0) ++added;
    }
    if (mAttributeCount + added > kGFXPlatformMaxAttributes) return nullptr;

    const uint32_t position = mVertexBufferCount++;
    uint32_t offset = 0;
    for (uint32_t d = 0; d < count; ++d) {
        // An attribute the state already has keeps its slot and is pointed at the new buffer. A
        // pair named twice in the list ends at the later offset, while the earlier bytes still
        // count towards the stride.
        int32_t slot = FindAttribute(descs[d].mAttribute, descs[d].mAttributeIndex);
        if (slot < 0) {
            slot = int32_t(mAttributeCount++);
            mAttributes[slot].mAttribute = descs[d].mAttribute;
            mAttributes[slot].mAttributeIndex = int32_t(descs[d].mAttributeIndex);
        }
        GFXPlatformAttributeParams& a = mAttributes[slot];
        a.mBufferIndex = int32_t(position);
        a.mBufferOffset = int32_t(offset);
        a.mFormat = int32_t(descs[d].mFormat);
        a.mReserved = step;
        if (slots) slots[d] = slot;
        offset += GFXPlatform::GetFormatByteSize(int32_t(descs[d].mFormat)).mByteSize;
        // Each attribute starts on a multiple of 4 bytes. Sizes 12, 6 and 4 give offsets 0, 12 and
        // 20, and the final offset, 24, becomes the buffer's stride.
        offset = (offset + 3u) & ~3u;
    }
    K7GFXBuffer* buffer = K7GFXBuffer::CreateVertexBuffer(vertexCount, offset, resourceUsage, usageFlags);
    mpVertexBuffers[position] = buffer;
    // A buffer with a single attribute also records that attribute's format as its own, unless
    // usage flag 0x20 is set.
    if (count == 1 && !(usageFlags & 0x20u)) buffer->mBufferFormat = int32_t(descs[0].mFormat);
    RebuildVertexLayouts();
    return buffer;
}

K7GFXBuffer* K7GFXVertexState::AddConstantAttribute(const K7GFXVertexAttributeDesc& desc, const float value[4]) {
    // A full attribute table still accepts a pair it already holds, since that only repoints the
    // existing slot. Because both limits are checked before the buffer is created,
    // FindOrAddAttribute cannot fail below.
    const bool absent = FindAttribute(desc.mAttribute, desc.mAttributeIndex) < 0;
    if (mVertexBufferCount >= kGFXPlatformMaxVertexBuffers ||
        (absent && mAttributeCount >= kGFXPlatformMaxAttributes)) {
        RenderLog("a vertex state with %u buffers and %u attributes takes no constant attribute",
                  mVertexBufferCount, mAttributeCount);
        return nullptr;
    }
    K7GFXBuffer* buffer = K7GFXBuffer::CreateConstantVertexBuffer(int32_t(desc.mFormat), value);
    const uint32_t position = mVertexBufferCount++;
    mpVertexBuffers[position] = buffer;
    GFXPlatformAttributeParams& a = mAttributes[FindOrAddAttribute(desc.mAttribute, desc.mAttributeIndex)];
    a.mBufferIndex = int32_t(position);
    a.mFormat = int32_t(desc.mFormat);
    a.mBufferOffset = 0;
    a.mReserved = 0;
    RebuildVertexLayouts();
    return buffer;
}

void K7GFXVertexState::CopyBuffersFrom(K7GFXVertexState* other) {
    if (!other || other == this) return;
    const uint32_t otherBuffers = Min(other->mVertexBufferCount, kGFXPlatformMaxVertexBuffers);
    const uint32_t otherAttributes = Min(other->mAttributeCount, kGFXPlatformMaxAttributes);
    // What the merge would append, counted first so that a refused merge changes nothing.
    uint32_t newBuffers = 0, newAttributes = 0;
    for (uint32_t i = 0; i < otherBuffers; ++i) {
        K7GFXBuffer* b = other->mpVertexBuffers[i].get();
        bool earlier = false;
        for (uint32_t j = 0; j < i && !earlier; ++j)
            earlier = other->mpVertexBuffers[j].get() == b;
        if (!earlier && FindVertexBuffer(b) < 0) ++newBuffers;
    }
    for (uint32_t i = 0; i < otherAttributes; ++i)
        if (FindAttribute(other->mAttributes[i].mAttribute, uint32_t(other->mAttributes[i].mAttributeIndex)) < 0)
            ++newAttributes;
    if (mVertexBufferCount + newBuffers > kGFXPlatformMaxVertexBuffers ||
        mAttributeCount + newAttributes > kGFXPlatformMaxAttributes) {
        RenderLog("merging a vertex state would pass %u buffers or %u attributes; nothing is merged",
                  kGFXPlatformMaxVertexBuffers, kGFXPlatformMaxAttributes);
        return;
    }
    // Maps the other state's buffer indices to ours. If the other holds A and B, and this state
    // holds B and C, A is appended at 2 and B is found at 0, so the map is {2, 0}.
    int32_t mapped[kGFXPlatformMaxVertexBuffers];
    for (uint32_t i = 0; i < otherBuffers; ++i) {
        K7GFXBuffer* b = other->mpVertexBuffers[i].get();
        int32_t at = FindVertexBuffer(b);
        if (at < 0) {
            at = int32_t(mVertexBufferCount++);
            mpVertexBuffers[at] = b;
        }
        mapped[i] = at;
    }
    for (uint32_t i = 0; i < otherAttributes; ++i) {
        const GFXPlatformAttributeParams& from = other->mAttributes[i];
        GFXPlatformAttributeParams& a = mAttributes[FindOrAddAttribute(from.mAttribute, uint32_t(from.mAttributeIndex))];
        a.mBufferOffset = from.mBufferOffset;
        a.mFormat = from.mFormat;
        const uint32_t source = uint32_t(from.mBufferIndex);
        // The attribute follows its buffer to the new index. An index outside the other's buffers,
        // negative ones included, has no entry in the map and is copied as it is.
        a.mBufferIndex = source < otherBuffers ? mapped[source] : from.mBufferIndex;
    }
    const uint32_t otherIndexBuffers = Min(other->mIndexBufferCount, kMaxIndexBuffers);
    // Index buffers are merged by slot, not by identity: a buffer of the other state replaces ours
    // in the same slot, and an empty slot there leaves ours alone. The count must be raised before
    // the rebuild, which makes layouts only for slots below it.
    if (otherIndexBuffers > mIndexBufferCount) mIndexBufferCount = otherIndexBuffers;
    for (uint32_t i = 0; i < otherIndexBuffers; ++i)
        if (other->mpIndexBuffers[i]) mpIndexBuffers[i] = other->mpIndexBuffers[i];
    RebuildVertexLayouts();
}

int32_t K7GFXVertexState::DuplicateAttribute(int32_t kind, uint32_t index, int32_t newKind, uint32_t newIndex) {
    const int32_t source = FindAttribute(kind, index);
    if (source < 0) return -1;
    const int32_t existing = FindAttribute(newKind, newIndex);
    // A target pair that already exists is returned untouched; it is not repointed at the source's
    // data.
    if (existing >= 0) return existing;
    if (mAttributeCount >= kGFXPlatformMaxAttributes) {
        RenderLog("a vertex state with %u attributes takes no duplicate", mAttributeCount);
        return -1;
    }
    const int32_t slot = int32_t(mAttributeCount++);
    // Copies the buffer index, offset and format too, so both attributes read the same bytes. Only
    // the identifying pair is changed afterwards.
    mAttributes[slot] = mAttributes[source];
    mAttributes[slot].mAttribute = newKind;
    mAttributes[slot].mAttributeIndex = int32_t(newIndex);
    RebuildVertexLayouts();
    return slot;
}

// Drops the vertex buffers no attribute reads and closes the gaps, keeping the order of the rest.
// With three buffers and the middle one unread, the new indices are {0, -1, 1} and two buffers
// stay.
void K7GFXVertexState::RemoveUnusedVertexBuffers() {
    const uint32_t buffers = Min(mVertexBufferCount, kGFXPlatformMaxVertexBuffers);
    const uint32_t attributes = Min(mAttributeCount, kGFXPlatformMaxAttributes);
    uint32_t readers[kGFXPlatformMaxVertexBuffers] = {};
    // The cast turns a negative buffer index into a huge number, so one comparison rejects both
    // ends of the range.
    for (uint32_t i = 0; i < attributes; ++i)
        if (uint32_t(mAttributes[i].mBufferIndex) < buffers) ++readers[mAttributes[i].mBufferIndex];
    int32_t renumbered[kGFXPlatformMaxVertexBuffers];
    uint32_t kept = 0;
    for (uint32_t i = 0; i < buffers; ++i) {
        if (!readers[i]) {
            mpVertexBuffers[i].Clear();
            renumbered[i] = -1;
            continue;
        }
        renumbered[i] = int32_t(kept);
        // A buffer that stays in place must skip the move, since the Clear after it would drop the
        // buffer just kept. Otherwise `kept` is below `i`, so the target slot has already been
        // dealt with.
        if (kept != i) {
            mpVertexBuffers[kept] = mpVertexBuffers[i];
            mpVertexBuffers[i].Clear();
        }
        ++kept;
    }
    mVertexBufferCount = kept;
    // An attribute that passes this test was counted as a reader above, so its buffer was kept and
    // the -1 entries are never used.
    for (uint32_t i = 0; i < attributes; ++i)
        if (uint32_t(mAttributes[i].mBufferIndex) < buffers)
            mAttributes[i].mBufferIndex = renumbered[mAttributes[i].mBufferIndex];
}

// A new slot gets only its kind and index here; the caller has to fill in the buffer, offset and
// format. Returns -1 when the pair is absent and the table is full, so check the result before
// using it as an index.
int32_t K7GFXVertexState::FindOrAddAttribute(int32_t kind, uint32_t index) {
    const int32_t found = FindAttribute(kind, index);
    if (found >= 0) return found;
    if (mAttributeCount >= kGFXPlatformMaxAttributes) {
        RenderLog("a vertex state with %u attributes takes no more", mAttributeCount);
        return -1;
    }
    const int32_t slot = int32_t(mAttributeCount++);
    mAttributes[slot].mAttribute = kind;
    mAttributes[slot].mAttributeIndex = int32_t(index);
    return slot;
}

namespace {

template <size_t N>
int32_t FindBuffer(const Ptr<K7GFXBuffer> (&buffers)[N], uint32_t count, const K7GFXBuffer* buffer) {
    // A null would otherwise match the first empty slot and be reported as found.
    if (!buffer) return -1;
    for (uint32_t i = 0; i < Min(count, uint32_t(N)); ++i)
        if (buffers[i].get() == buffer) return int32_t(i);
    return -1;
}

// One template serves both the index and the vertex buffers, taking the limit from the array's own
// size. Returns the index of the buffer, found or appended, or -1 for a null buffer or a full
// array.
template <size_t N>
int32_t FindOrAddBuffer(Ptr<K7GFXBuffer> (&buffers)[N], uint32_t& count, K7GFXBuffer* buffer) {
    if (!buffer) return -1;
    const int32_t found = FindBuffer(buffers, count, buffer);
    if (found >= 0) return found;
    if (count >= N) {
        RenderLog("a vertex state holding %u buffers of a kind takes no more", count);
        return -1;
    }
    buffers[count] = buffer;
    return int32_t(count++);
}

}  // namespace

int32_t K7GFXVertexState::FindOrAddIndexBuffer(K7GFXBuffer* buffer) {
    return FindOrAddBuffer(mpIndexBuffers, mIndexBufferCount, buffer);
}

int32_t K7GFXVertexState::FindOrAddVertexBuffer(K7GFXBuffer* buffer) {
    return FindOrAddBuffer(mpVertexBuffers, mVertexBufferCount, buffer);
}

int32_t K7GFXVertexState::FindIndexBuffer(const K7GFXBuffer* buffer) const {
    return FindBuffer(mpIndexBuffers, mIndexBufferCount, buffer);
}

int32_t K7GFXVertexState::FindVertexBuffer(const K7GFXBuffer* buffer) const {
    return FindBuffer(mpVertexBuffers, mVertexBufferCount, buffer);
}

// Finds the pair only where its buffer has every bit of the mask; a mask of 0 accepts any buffer
// that is present. The result points into this state's own array, so a later change to that slot
// shows through it.
const GFXPlatformAttributeParams* K7GFXVertexState::FindAttributeWithUsage(uint32_t usageMask, int32_t kind,
                                                                          uint32_t index) const {
    for (const GFXPlatformAttributeParams& a : mAttributes) {
        if (a.mAttribute != kind || uint32_t(a.mAttributeIndex) != index) continue;
        if (uint32_t(a.mBufferIndex) >= kGFXPlatformMaxVertexBuffers) continue;
        const K7GFXBuffer* b = mpVertexBuffers[a.mBufferIndex].get();
        if (b && (b->mBufferUsage & usageMask) == usageMask) return &a;
    }
    return nullptr;
}

K7GFXBuffer* K7GFXVertexState::FindAttributeBufferWithUsage(uint32_t usageMask, int32_t kind,
                                                            uint32_t index) const {
    const GFXPlatformAttributeParams* a = FindAttributeWithUsage(usageMask, kind, index);
    // No further check is needed: a returned attribute has a buffer index in range and a buffer in
    // that slot.
    return a ? mpVertexBuffers[a->mBufferIndex].get() : nullptr;
}

K7GFXBuffer* K7GFXVertexState::FindVertexBufferWithUsage(uint32_t usageMask) const {
    for (uint32_t i = 0; i < Min(mVertexBufferCount, kGFXPlatformMaxVertexBuffers); ++i) {
        K7GFXBuffer* b = mpVertexBuffers[i].get();
        if (b && (b->mBufferUsage & usageMask) == usageMask) return b;
    }
    return nullptr;
}

// The largest count among the vertex buffers, not a count that all of them can serve. It is 0 when
// there are no buffers.
uint32_t K7GFXVertexState::GetMaxVertexCount() const {
    uint32_t most = 0;
    for (uint32_t i = 0; i < Min(mVertexBufferCount, kGFXPlatformMaxVertexBuffers); ++i)
        if (mpVertexBuffers[i] && mpVertexBuffers[i]->mCount > most) most = mpVertexBuffers[i]->mCount;
    return most;
}

// Sums by slot, so a buffer held in two slots counts twice, and one shared with a clone counts in
// both states.
uint64_t K7GFXVertexState::GetByteSize() const {
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < Min(mVertexBufferCount, kGFXPlatformMaxVertexBuffers); ++i)
        if (mpVertexBuffers[i]) bytes += mpVertexBuffers[i]->GetMemorySize();
    for (uint32_t i = 0; i < Min(mIndexBufferCount, kMaxIndexBuffers); ++i)
        if (mpIndexBuffers[i]) bytes += mpIndexBuffers[i]->GetMemorySize();
    return bytes;
}

bool K7GFXVertexState::GetAttributeData(int32_t kind, uint32_t index, K7GFXVertexAttributeData* out) {
    const int32_t slot = FindAttribute(kind, index);
    if (slot < 0 || !out) return false;
    const GFXPlatformAttributeParams& a = mAttributes[slot];
    if (uint32_t(a.mBufferIndex) >= kGFXPlatformMaxVertexBuffers) return false;
    K7GFXBuffer* b = mpVertexBuffers[a.mBufferIndex].get();
    // Data can be read only from a buffer that keeps a CPU copy, and only after its job owner has
    // been waited on, so this call may block. On failure `out` is left as it was.
    if (!b || !b->GetCPUCopy() || b->GetJobOwner().Wait() != 0) return false;
    // Points at the attribute of the first vertex; the next vertex is mStride bytes further on.
    // The memory still belongs to the buffer.
    out->mpData = static_cast<const uint8_t*>(b->GetCPUCopy()) + a.mBufferOffset;
    out->mFormat = uint32_t(a.mFormat);
    out->mStride = b->mStride;
    return true;
}

bool K7GFXVertexState::GetIndexData(uint32_t slot, K7GFXIndexData* out) {
    // Checked against the array's size and not the count; a slot that was never filled fails the
    // null test that follows.
    if (slot >= kMaxIndexBuffers || !out) return false;
    K7GFXBuffer* b = mpIndexBuffers[slot].get();
    if (!b || !b->GetCPUCopy() || b->GetJobOwner().Wait() != 0) return false;
    out->mpData = static_cast<const uint8_t*>(b->GetCPUCopy());
    out->mFormat = b->mBufferFormat;
    return true;
}

void K7GFXVertexState::RebuildVertexLayouts() {
    // Cleared before anything can return, so that no layout of an earlier attribute set survives.
    // With no cache, or with no index buffers, the layouts stay null.
    for (GFXPlatformVertexLayout*& l : mpLayouts)
        l = nullptr;
    K7EffectCache* cache = K7EffectCache::Get();
    const uint32_t indexBuffers = Min(mIndexBufferCount, kMaxIndexBuffers);
    if (!cache || indexBuffers == 0) return;
    GFXPlatformVertexLayout layout;
    const uint32_t buffers = Min(mVertexBufferCount, kGFXPlatformMaxVertexBuffers);
    const uint32_t attributes = Min(mAttributeCount, kGFXPlatformMaxAttributes);
    for (uint32_t i = 0; i < buffers; ++i) {
        const K7GFXBuffer* b = mpVertexBuffers[i].get();
        // An empty slot, or a buffer with usage bit 0x80, enters the layout with stride 0, so
        // every vertex reads the same bytes.
        layout.mBufferEntries[i] = b && !(b->mBufferUsage & 0x80u) ? b->mStride : 0;
    }
    // The state's attributes, then zero records (not the fresh layout's
    // unused slots).
    for (uint32_t i = 0; i < kGFXPlatformMaxAttributes; ++i)
        layout.mAttributes[i] = i < attributes ? mAttributes[i] : GFXPlatformAttributeParams();
    layout.mHeaderWord1 = mVertexCountPerInstance;
    layout.mBufferCount = mVertexBufferCount;
    layout.mAttributeCount = mAttributeCount;
    // The index format is part of the description, so each index buffer gets its own look-up;
    // everything else in the layout is the same for all of them.
    for (uint32_t slot = 0; slot < indexBuffers; ++slot) {
        const K7GFXBuffer* index = mpIndexBuffers[slot].get();
        layout.mHeaderWord0 = index ? uint32_t(index->mBufferFormat) : 0;
        mpLayouts[slot] = cache->FindOrCreateVertexLayout(layout);
    }
}

// FNV-1 in its order of multiply, then xor, but over whole 32-bit words instead of bytes. The
// order of the descriptions matters, and a null or empty list gives the starting value 0x811C9DC5.
uint32_t K7GFXVertexState::HashAttributes(const K7GFXVertexAttributeDesc* descs, uint32_t count) {
    uint32_t h = 0x811C9DC5u;
    for (uint32_t i = 0; descs && i < count; ++i)
        for (uint32_t word : {descs[i].mFormat, uint32_t(descs[i].mAttribute), descs[i].mAttributeIndex}) {
            h *= 16777619u;
            h ^= word;
        }
    return h;
}

// ---- Vertex format conversions ----

namespace {

// Clamped, then truncated toward zero; NaN as 0.
int32_t ToInt(float v, float lo, float hi) {
    // NaN fails both comparisons below and would reach the cast, where converting it to an integer
    // is undefined.
    if (std::isnan(v)) return 0;
    return int32_t(v < lo ? lo : v > hi ? hi : v);
}

// The same clamp as ToInt but kept as a float, for packed fields that are scaled after clamping.
float ClampPacked(float v, float lo, float hi) {
    if (std::isnan(v)) return 0.0f;
    return v < lo ? lo : v > hi ? hi : v;
}

// IEEE 754 half precision, rounded to nearest even; overflow to infinity, NaN to 0x7FFF (sign kept).
uint16_t ToHalf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude > 0x7F800000u) return uint16_t(sign | 0x7FFFu);
    // The bound is 65520, halfway between 65504, the largest half, and 65536. A tie there rounds
    // to even, which is already infinity.
    if (magnitude >= 0x477FF000u) return uint16_t(sign | 0x7C00u);  // rounds above 65504, or infinity
    if (magnitude < 0x38800000u) {
        // Below the smallest normal half: a denormal of magnitude / 2^-24, rounded to nearest even.
        if (magnitude < 0x33000000u) return sign;  // below half the smallest denormal
        const uint32_t exponent = magnitude >> 23;
        const uint32_t mantissa = (magnitude & 0x7FFFFFu) | 0x800000u;
        // The shift runs from 14 to 24. For 2^-15 the exponent is 112 and the shift 14, so
        // 0x800000 becomes 512, and 512 * 2^-24 is 2^-15 again.
        const uint32_t shift = 126u - exponent;  // 14 + (113 - exponent) ... into 10 bits below 2^-14
        uint32_t value = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1u);
        const uint32_t halfway = 1u << (shift - 1u);
        // Rounding up from 0x3FF gives 0x400, which is the encoding of the smallest normal half,
        // so the carry needs no special case.
        if (rest > halfway || (rest == halfway && (value & 1u))) ++value;
        return uint16_t(sign | value);
    }
    // Moves the exponent bias from 127 to 15, a difference of 112. For 1.0f, 0x3F800000 >> 13 is
    // 0x1FC00, and taking off 0x1C000 leaves 0x3C00.
    uint32_t value = ((magnitude >> 13) - (112u << 10));
    const uint32_t rest = magnitude & 0x1FFFu;
    // A carry out of the mantissa moves into the exponent, as it should. It cannot reach infinity,
    // because larger inputs returned above.
    if (rest > 0x1000u || (rest == 0x1000u && (value & 1u))) ++value;
    return uint16_t(sign | value);
}

// `at` counts elements of T, not bytes. The copy through memcpy allows a destination that is not
// aligned for T.
template <class T>
void Put(void* destination, uint32_t at, T v) {
    std::memcpy(static_cast<uint8_t*>(destination) + at * sizeof(T), &v, sizeof(T));
}

}  // namespace

// Writes one value in the given format; the destination must have room for all its components. A
// null pointer or a format without a case writes nothing.
void ConvertVertexFormat(void* destination, const float value[4], uint32_t format) {
    if (!destination || !value) return;
    switch (format) {
        case 1:
        case 2:
        case 3:
        case 4:
            // For these four formats the number is also the component count: format 3 copies 12
            // bytes.
            std::memcpy(destination, value, format * sizeof(float));
            return;
        case 5:
        case 6:
            for (uint32_t i = 0; i < (format == 5 ? 2u : 4u); ++i)
                Put(destination, i, ToHalf(value[i]));
            return;
        case 17:
        case 19:
            for (uint32_t i = 0; i < (format == 17 ? 2u : 4u); ++i)
                Put(destination, i, int16_t(ToInt(value[i], -32768.0f, 32767.0f)));
            return;
        case 18:
        case 20:
            for (uint32_t i = 0; i < (format == 18 ? 2u : 4u); ++i)
                Put(destination, i, uint16_t(ToInt(value[i], 0.0f, 65535.0f)));
            return;
        case 23:
        case 25:
            // Scaled first, clamped after: -1 gives -32767, and only inputs below -1 can reach
            // -32768.
            for (uint32_t i = 0; i < (format == 23 ? 2u : 4u); ++i)
                Put(destination, i, int16_t(ToInt(value[i] * 32767.0f, -32768.0f, 32767.0f)));
            return;
        case 24:
        case 26:
            for (uint32_t i = 0; i < (format == 24 ? 2u : 4u); ++i)
                Put(destination, i, uint16_t(ToInt(value[i] * 65535.0f, 0.0f, 65535.0f)));
            return;
        case 31:
            for (uint32_t i = 0; i < 4; ++i)
                Put(destination, i, int8_t(ToInt(value[i], -128.0f, 127.0f)));
            return;
        case 32:
            for (uint32_t i = 0; i < 4; ++i)
                Put(destination, i, uint8_t(ToInt(value[i], 0.0f, 255.0f)));
            return;
        case 37:
            for (uint32_t i = 0; i < 4; ++i)
                Put(destination, i, int8_t(ToInt(value[i] * 127.0f, -128.0f, 127.0f)));
            return;
        case 38:
        case 42: {
            static constexpr uint32_t kXyzw[4] = {0, 1, 2, 3}, kZyxw[4] = {2, 1, 0, 3};
            // Format 42 swaps the first and third components: {1, 0, 0, 1} is stored as bytes 0,
            // 0, 255, 255, where format 38 stores 255, 0, 0, 255.
            const uint32_t* order = format == 38 ? kXyzw : kZyxw;
            for (uint32_t i = 0; i < 4; ++i)
                Put(destination, i, uint8_t(ToInt(value[order[i]] * 255.0f, 0.0f, 255.0f)));
            return;
        }
        case 39: {
            auto field = [](float v, float positive, float negative, uint32_t bits) {
                const float c = ClampPacked(v, -1.0f, 1.0f);
                // Negative values have a larger scale, so both ends of the two's complement range
                // are reached: in 11 bits, 1 gives 0x3FF and -1 gives 0x400. The mask cuts off the
                // sign bits that would spill into the neighbouring field.
                return uint32_t(int32_t(c * (c < 0.0f ? negative : positive))) & ((1u << bits) - 1u);
            };
            Put(destination, 0,
                field(value[0], 1023.0f, 1024.0f, 11) | field(value[1], 1023.0f, 1024.0f, 11) << 11 |
                    field(value[2], 511.0f, 512.0f, 10) << 22);
            return;
        }
        case 40: {
            uint32_t word = 0;
            // Here both signs are scaled by 511, so -1 becomes -511, stored as 0x201.
            for (uint32_t i = 0; i < 3; ++i)
                word |= (uint32_t(int32_t(ClampPacked(value[i], -1.0f, 1.0f) * 511.0f)) & 0x3FFu) << (10 * i);
            // Two bits with no scale: the cast truncates, so 1 gives 1, -1 gives 3, and everything
            // strictly between them gives 0.
            word |= (uint32_t(int32_t(ClampPacked(value[3], -1.0f, 1.0f))) & 0x3u) << 30;
            Put(destination, 0, word);
            return;
        }
        case 41: {
            uint32_t word = 0;
            for (uint32_t i = 0; i < 3; ++i)
                word |= (uint32_t(ClampPacked(value[i], 0.0f, 1.0f) * 1023.0f) & 0x3FFu) << (10 * i);
            // The last component has two bits and is truncated as well: 0.5 * 3 is 1.5 and is
            // stored as 1.
            word |= (uint32_t(ClampPacked(value[3], 0.0f, 1.0f) * 3.0f) & 0x3u) << 30;
            Put(destination, 0, word);
            return;
        }
        default:
            return;
    }
}

namespace {

// IEEE 754 half to float.
// Specified with no engine user named: ReadVertexValue's half-float read.
float FromHalf(uint16_t h) {
    const uint32_t sign = uint32_t(h & 0x8000u) << 16;
    const uint32_t exponent = (h >> 10) & 0x1Fu;
    uint32_t mantissa = h & 0x3FFu;
    uint32_t bits;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent != 0) {
        // Adds back the bias difference of 112: for 0x3C00 the exponent 15 becomes 127, which is
        // 1.0f.
        bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // A denormal: normalise it.
        uint32_t e = 113;
        // Ends because a zero mantissa was handled above. For mantissa 1 it shifts ten times and
        // leaves e at 103, which is 2^-24, the smallest denormal half.
        while (!(mantissa & 0x400u)) {
            mantissa <<= 1;
            --e;
        }
        bits = sign | (e << 23) | ((mantissa & 0x3FFu) << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

void ReadVertexValue(const void* source, float value[4], uint32_t format) {
    if (!source || !value) return;
    const auto* bytes = static_cast<const uint8_t*>(source);
    for (uint32_t i = 0; i < 4; ++i) {
        uint16_t word;
        switch (format) {
            case 6:
                std::memcpy(&word, bytes + 2 * i, 2);
                value[i] = FromHalf(word);
                break;
            case 26:
                std::memcpy(&word, bytes + 2 * i, 2);
                value[i] = float(word) / 65535.0f;
                break;
            case 32:
                value[i] = float(bytes[i]) / 255.0f;
                break;
            default:
                // An unsupported format returns in the first round, before anything is written, so
                // `value` keeps its old contents.
                return;
        }
    }
}

// ---- The platform attribute slots ----

namespace {

// The pair of each of the 32 platform slots, and two masks in which bit i stands for slot i.
struct SlotTable {
    K7VertexAttributeSlotPair mPairs[32];
    uint32_t mColorMask = 0;
    uint32_t mTexCoordMask = 0;
};

SlotTable gSlots;
std::once_flag gSlotsOnce;

// Indexed by slot and parallel to the pairs in FillSlots; slots without a pair have an empty name.
constexpr const char* kSlotNames[32] = {
    "position", "blendweight", "blendindex", "normal", "tangent", "smoothnormal", "lightmap", "shadowmap",
    "scaledtex", "enlighten", "", "", "", "", "", "", "", "", "", "", "color0", "color1", "", "", "", "",
    "", "", "tex0", "tex1", "tex2", "tex3"};

void FillSlots() {
    struct Entry {
        int32_t slot, kind;
        uint32_t index;
    };
    static constexpr Entry kPairs[] = {{0, 0, 0},  {1, 3, 0},  {2, 4, 0},  {3, 1, 0},  {4, 2, 0},
                                       {5, 1, 1},  {6, 6, 5},  {7, 6, 6},  {8, 6, 4},  {9, 6, 7},
                                       {20, 5, 0}, {21, 5, 1}, {28, 6, 0}, {29, 6, 1}, {30, 6, 2},
                                       {31, 6, 3}};
    SlotTable t;
    for (const Entry& e : kPairs)
        t.mPairs[e.slot] = {e.kind, e.index};
    // Bits 20 and 21, the two slots of kind 5.
    t.mColorMask = 0x00300000u;
    // Bits 28 to 31. Slots 6 to 9 also hold kind 6, with indices 4 to 7, but are not part of this
    // mask.
    t.mTexCoordMask = 0xF0000000u;
    gSlots = t;
}

// Empty (every pair (-1, 0), no masks) until InitVertexAttributeSlots. The
// slot look-ups read it.
// Specified with no engine user named.
const SlotTable& Slots() { return gSlots; }

}  // namespace

// Repeated or concurrent calls fill the table once. The look-ups read it without a lock, so this
// has to finish before other threads use them.
void InitVertexAttributeSlots() { std::call_once(gSlotsOnce, &FillSlots); }

// Reads the constant names, so it works before the table is filled. Never returns null: a slot out
// of range gives an empty string.
const char* GetVertexAttributeName(int32_t slot) { return slot >= 0 && slot < 32 ? kSlotNames[slot] : ""; }

int32_t FindVertexAttributeSlot(int32_t kind, uint32_t index) {
    const SlotTable& t = Slots();
    // Unused slots carry kind -1, and the test for a kind of at least 0 keeps a search for -1 from
    // matching them. Before the table is filled every search returns -1.
    for (int32_t i = 0; i < 32; ++i)
        if (t.mPairs[i].mAttribute >= 0 && t.mPairs[i].mAttribute == kind && t.mPairs[i].mAttributeIndex == index)
            return i;
    return -1;
}

K7VertexAttributeSlotPair GetVertexAttributeSlotPair(int32_t slot) {
    // An out-of-range slot gives the same empty pair as an unused one, so the caller cannot tell
    // them apart.
    return slot >= 0 && slot < 32 ? Slots().mPairs[slot] : K7VertexAttributeSlotPair();
}

uint32_t GetColorAttributeSlotMask() { return Slots().mColorMask; }
uint32_t GetTexCoordAttributeSlotMask() { return Slots().mTexCoordMask; }
