// K7GFXVertexState: construction, cloning, adding vertex buffers and
// rebuilding the interned layouts, the descriptor hash, the vertex format
// conversions, and its deferred end.
#include "gameengine/render/k7gfxvertexstate.h"

#include <cmath>
#include <cstring>

#include "gameengine/render/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/k7effectcache.h"

namespace {

// Keeps a vertex input state's attribute slots, buffers and interned layouts in step, and packs
// float vectors into single vertex elements. A state starts with fresh slots; AddVertexBuffer
// appends an interleaved buffer, points the named slots at it and ends with RebuildVertexLayouts,
// which asks the effect cache for a layout per index-buffer slot. Clone shares the source's
// buffers and layouts and holds the source as its base. In each array the entries below its count
// are the ones in use. ConvertVertexFormat stands apart and touches no state.
void FreshSlot(GFXPlatformAttributeParams& a) {
    a = GFXPlatformAttributeParams();
    a.mAttribute = -1;
    a.mFormat = int32_t(K7GFXVertexState::kFreshFormat);
}

uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }

}  // namespace

K7GFXVertexState::K7GFXVertexState() {
    for (GFXPlatformAttributeParams& a : mAttributes)
        FreshSlot(a);
}

K7GFXVertexState::~K7GFXVertexState() {
    // Runs first, while the platform state, buffers and base are still in place, so the hook is
    // handed a state it can still read.
    K7EffectCache::ForgetVertexState(this);
    if (mpPlatformState) GFXPlatformContext_DX11::DestroyVertexState(mpPlatformState);
    mpPlatformState = nullptr;
    for (Ptr<K7GFXBuffer>& b : mpVertexBuffers)
        b.Clear();
    for (Ptr<K7GFXBuffer>& b : mpIndexBuffers)
        b.Clear();
    mpBase.Clear();
}

// Buffers and layouts are shared, not duplicated, so a write to a buffer's contents through the
// clone shows in the source as well. The platform state is not carried over: the destructor
// destroys it, and a copied pointer would be destroyed twice. A null source gives a fresh state.
K7GFXVertexState* K7GFXVertexState::Clone(K7GFXVertexState* source) {
    auto* s = new K7GFXVertexState;
    if (!source) return s;
    s->mpBase = source;
    s->mAttributeCount = Min(source->mAttributeCount, kGFXPlatformMaxAttributes);
    s->mIndexBufferCount = Min(source->mIndexBufferCount, kMaxIndexBuffers);
    s->mVertexBufferCount = Min(source->mVertexBufferCount, kGFXPlatformMaxVertexBuffers);
    // Slots past the count keep the fresh values the constructor gave them.
    for (uint32_t i = 0; i < s->mAttributeCount; ++i)
        s->mAttributes[i] = source->mAttributes[i];
    for (uint32_t i = 0; i < s->mIndexBufferCount; ++i) {
        s->mpIndexBuffers[i] = source->mpIndexBuffers[i];
        s->mpLayouts[i] = source->mpLayouts[i];
    }
    for (uint32_t i = 0; i < s->mVertexBufferCount; ++i)
        s->mpVertexBuffers[i] = source->mpVertexBuffers[i];
    return s;
}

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
    uint32_t added = 0;
    // Counts the slots the second loop will append, without touching them. With 31 slots in use
    // and two new pairs listed, added is 2 and the call is refused; if one pair already has a
    // slot, added is 1 and the call goes on.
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
        // Searched again because slots appended earlier in this loop count too. A pair listed
        // twice finds its own slot the second time and ends at the later offset, while both
        // entries still take up room in the buffer.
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
        // Rounds up to a multiple of 4: after a 6-byte attribute at 0 the next starts at (6 + 3) &
        // ~3 = 8. The last attribute is rounded too, so the size handed to CreateVertexBuffer is
        // also a multiple of 4.
        offset = (offset + 3u) & ~3u;
    }
    K7GFXBuffer* buffer = K7GFXBuffer::CreateVertexBuffer(vertexCount, offset, resourceUsage, usageFlags);
    mpVertexBuffers[position] = buffer;
    // A buffer with a single attribute takes over its format, unless usage bit 0x20 is set; with
    // several attributes there is no one format to record.
    if (count == 1 && !(usageFlags & 0x20u)) buffer->mBufferFormat = int32_t(descs[0].mFormat);
    RebuildVertexLayouts();
    return buffer;
}

void K7GFXVertexState::RebuildVertexLayouts() {
    // Cleared before the early return, so that without a cache or index buffers no layout of an
    // earlier arrangement stays behind.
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
        // A missing buffer, or one with usage bit 0x80, enters the layout with stride 0.
        layout.mBufferEntries[i] = b && !(b->mBufferUsage & 0x80u) ? b->mStride : 0;
    }
    for (uint32_t i = 0; i < attributes; ++i)
        layout.mAttributes[i] = mAttributes[i];
    layout.mHeaderWord1 = mVertexCountPerInstance;
    layout.mBufferCount = mVertexBufferCount;
    layout.mAttributeCount = mAttributeCount;
    // The slots share one description and differ in mHeaderWord0 alone, so two slots whose index
    // buffers have the same format ask the cache for the same layout.
    for (uint32_t slot = 0; slot < indexBuffers; ++slot) {
        const K7GFXBuffer* index = mpIndexBuffers[slot].get();
        layout.mHeaderWord0 = index ? uint32_t(index->mBufferFormat) : 0;
        mpLayouts[slot] = cache->GetVertexLayout(layout);
    }
}

// Descriptor order matters, and each 32-bit word goes in whole, so the result differs from a
// bytewise FNV. A null list or a count of 0 returns the starting value.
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
    // NaN has to be caught here: it fails both comparisons below and would reach the integer cast,
    // which is undefined for it. With limits 0 and 255, 300.7 gives 255 and 12.9 gives 12.
    if (std::isnan(v)) return 0;
    return int32_t(v < lo ? lo : v > hi ? hi : v);
}

// Stays in float so that the packed formats can clamp to the unit range first and scale
// afterwards.
float Clamp(float v, float lo, float hi) {
    if (std::isnan(v)) return 0.0f;
    return v < lo ? lo : v > hi ? hi : v;
}

// IEEE 754 half precision, rounded to nearest even; overflow to infinity, NaN to 0x7FFF (sign kept).
uint16_t ToHalf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    // Tested before the overflow line, which would otherwise turn a NaN into infinity.
    if (magnitude > 0x7F800000u) return uint16_t(sign | 0x7FFFu);
    if (magnitude >= 0x477FF000u) return uint16_t(sign | 0x7C00u);  // rounds above 65504, or infinity
    if (magnitude < 0x38800000u) {
        // Below the smallest normal half: a denormal of magnitude / 2^-24, rounded to nearest even.
        if (magnitude < 0x33000000u) return sign;  // below half the smallest denormal
        // The implicit leading bit is made explicit and the mantissa shifted down to units of
        // 2^-24. For 2^-15 the exponent field is 112, the shift 14, and 0x800000 >> 14 = 512,
        // which is 2^-15 / 2^-24.
        const uint32_t exponent = magnitude >> 23;
        const uint32_t mantissa = (magnitude & 0x7FFFFFu) | 0x800000u;
        const uint32_t shift = 126u - exponent;  // 14 + (113 - exponent) ... into 10 bits below 2^-14
        uint32_t value = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1u);
        const uint32_t halfway = 1u << (shift - 1u);
        // On an exact tie only an odd value goes up. Rounding 1023 up gives 0x0400, the smallest
        // normal half, so the carry needs no case of its own.
        if (rest > halfway || (rest == halfway && (value & 1u))) ++value;
        return uint16_t(sign | value);
    }
    // Moves the exponent bias from 127 to 15 by taking 112 off the exponent field. For 1.0,
    // 0x3F800000 >> 13 = 0x1FC00, and less 0x1C000 that is 0x3C00. A rounding carry out of the
    // mantissa runs into the exponent and gives the next half up.
    uint32_t value = ((magnitude >> 13) - (112u << 10));
    const uint32_t rest = magnitude & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (value & 1u))) ++value;
    return uint16_t(sign | value);
}

// The position counts elements of T, not bytes, so the type of v sets both the width written and
// the spacing. Copying with memcpy lets the destination have any alignment.
template <class T>
void Put(void* destination, uint32_t at, T v) {
    std::memcpy(static_cast<uint8_t*>(destination) + at * sizeof(T), &v, sizeof(T));
}

}  // namespace

void ConvertVertexFormat(void* destination, const float value[4], uint32_t format) {
    if (!destination || !value) return;
    switch (format) {
        case 1:
        case 2:
        case 3:
        case 4:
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
            // Scaled first, then clamped: 1.0 gives 32767 and -1.0 gives -32767, while -32768 is
            // reached only by input below -1.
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
            // Code 42 stores x and z exchanged: (1, 0.5, 0, 1) is written as the bytes 0, 127,
            // 255, 255.
            static constexpr uint32_t kXyzw[4] = {0, 1, 2, 3}, kZyxw[4] = {2, 1, 0, 3};
            const uint32_t* order = format == 38 ? kXyzw : kZyxw;
            for (uint32_t i = 0; i < 4; ++i)
                Put(destination, i, uint8_t(ToInt(value[order[i]] * 255.0f, 0.0f, 255.0f)));
            return;
        }
        case 39: {
            // The two signs scale differently so that both ends of the two's complement field are
            // reached. In 11 bits 1.0 gives 1023, and -1.0 gives -1024, which the mask turns into
            // 0x400. The mask also keeps the sign bits out of the neighbouring fields.
            auto field = [](float v, float positive, float negative, uint32_t bits) {
                const float c = Clamp(v, -1.0f, 1.0f);
                return uint32_t(int32_t(c * (c < 0.0f ? negative : positive))) & ((1u << bits) - 1u);
            };
            Put(destination, 0,
                field(value[0], 1023.0f, 1024.0f, 11) | field(value[1], 1023.0f, 1024.0f, 11) << 11 |
                    field(value[2], 511.0f, 512.0f, 10) << 22);
            return;
        }
        case 40: {
            uint32_t word = 0;
            // One scale serves both signs here, so -1.0 becomes -511, stored as 0x201, and the
            // lowest 10-bit value is not produced.
            for (uint32_t i = 0; i < 3; ++i)
                word |= (uint32_t(int32_t(Clamp(value[i], -1.0f, 1.0f) * 511.0f)) & 0x3FFu) << (10 * i);
            // Truncation leaves w three values: -1 (stored as 3), 0 and 1. Anything strictly
            // between -1 and 1 becomes 0.
            word |= (uint32_t(int32_t(Clamp(value[3], -1.0f, 1.0f))) & 0x3u) << 30;
            Put(destination, 0, word);
            return;
        }
        case 41: {
            uint32_t word = 0;
            for (uint32_t i = 0; i < 3; ++i)
                word |= (uint32_t(Clamp(value[i], 0.0f, 1.0f) * 1023.0f) & 0x3FFu) << (10 * i);
            // The two bits of w hold four steps; 0.5 * 3 = 1.5 is stored as 1.
            word |= (uint32_t(Clamp(value[3], 0.0f, 1.0f) * 3.0f) & 0x3u) << 30;
            Put(destination, 0, word);
            return;
        }
        default:
            return;
    }
}
