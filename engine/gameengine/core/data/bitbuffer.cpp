// BitBuffer: bounded least-significant-bit-first reads and writes.
#include "gameengine/core/data/bitbuffer.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "gameengine/core/log/log.h"
#include "gameengine/core/base/memory.h"

// The byte order of the storage is the value order only on a little-endian machine.
static_assert(std::endian::native == std::endian::little);

namespace {

// Shifting a 32-bit value by 32 is undefined, so full width is a case of its own. A width of 5
// gives 0x1F.
inline uint32_t LowMask(int32_t n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u; }

// n is 1 to 32. The fast path loads the 8 bytes from the field's first byte;
// near the ends of the storage the bytes are gathered one by one, those
// outside it counting as 0.
uint32_t ReadAt(const uint8_t* data, int64_t bytes, int64_t pos, int32_t n) {
    // The shift rounds down and the mask is never negative, so positions below 0 also split
    // correctly: -3 becomes byte -1, bit 5.
    const int64_t first = pos >> 3;
    const int shift = int(pos & 7);
    uint64_t v = 0;
    if (first >= 0 && first + 8 <= bytes) {
        std::memcpy(&v, data + first, 8);
    } else {
        // Five bytes are enough for the widest case, a 32-bit field starting at bit 7 of its byte,
        // which covers 39 bits.
        for (int i = 0; i < 5; ++i) {
            const int64_t b = first + i;
            if (b >= 0 && b < bytes) v |= uint64_t(data[b]) << (8 * i);
        }
    }
    // For position 13 and width 6, `first` is 1 and `shift` is 5: the low three bits come from the
    // top of byte 1, the high three from the bottom of byte 2.
    return uint32_t(v >> shift) & LowMask(n);
}

// The first byte keeps its bits below the field; every bit from the field's
// start to the end of its last byte is replaced.
// Specified with no engine user named: WriteBits' and WriteBitsAt's store.
void WriteAt(uint8_t* data, int64_t bytes, int64_t pos, uint32_t value, int32_t n) {
    const int64_t first = pos >> 3;
    const int shift = int(pos & 7);
    const int64_t last = (pos + n - 1) >> 3;
    const uint64_t bits = uint64_t(value & LowMask(n)) << shift;
    if (first >= 0 && first + 8 <= bytes) {
        const int span = int(last - first + 1) * 8;  // at most 40
        // Covers the field's start up to the end of its last byte. With shift 3 and width 7 the
        // span is 16 bits and the mask 0xFFF8: bits 0 to 2 survive, and bits 10 to 15 are cleared
        // along with the field's own. Bytes past the span are stored back as loaded.
        const uint64_t replaced = ((uint64_t(1) << span) - 1) & ~((uint64_t(1) << shift) - 1);
        uint64_t w;
        std::memcpy(&w, data + first, 8);
        w = (w & ~replaced) | bits;
        std::memcpy(data + first, &w, 8);
        return;
    }
    uint64_t v = bits;
    // `v` moves on by a byte even when a byte outside the storage is skipped, so the remaining
    // bytes still get their own part of the value.
    for (int64_t b = first; b <= last; ++b, v >>= 8) {
        if (b < 0 || b >= bytes) continue;
        const uint8_t keep = b == first ? uint8_t(data[b] & ((1u << shift) - 1u)) : uint8_t(0);
        data[b] = uint8_t(keep | uint8_t(v));
    }
}

// Limits only the top; callers deal with widths of 0 and below themselves, since ReadAt and
// WriteAt need at least 1.
inline int32_t ClampWidth(int32_t n) { return n > 32 ? 32 : n; }

}  // namespace

uint32_t ReadBitField(const uint32_t* words, uint32_t offset, uint32_t count) {
    if (count > 32) count = 32;
    if (count == 0) return 0;
    const uint32_t* word = words + offset / 32;
    const uint32_t shift = offset % 32;
    // The part that fits in the first word. Offset 28 with count 10 takes 4 bits here, and the
    // other 6 come from the next word, shifted up by 4.
    const uint32_t first = 32 - shift < count ? 32 - shift : count;
    uint32_t value = (word[0] >> shift) & LowMask(int32_t(first));
    // The second word is touched only when the field crosses into it, so a field ending on the
    // array's last bit reads nothing beyond.
    if (count > first) value |= (word[1] & LowMask(int32_t(count - first))) << first;
    return value;
}

namespace {}  // namespace

void BitBuffer::Release() {
    if (!mbOwned) return;
    Memory::Free(mpData);
    mpData = nullptr;
    mSizeBits = 0;
    mPosBits = 0;
    mbOwned = false;
}

void BitBuffer::Attach(void* storage, int32_t byteCount) {
    DropStorage();
    // The limit keeps byteCount * 8 within int32_t. The previous storage is already dropped, so a
    // refusal leaves the buffer without any.
    if (byteCount < 0 || byteCount > INT32_MAX / 8 || (!storage && byteCount > 0)) {
        EngineLog("BitBuffer", "refused storage of %d bytes", int(byteCount));
        return;
    }
    mpData = static_cast<uint8_t*>(storage);
    mSizeBits = byteCount * 8;
}

void BitBuffer::DropStorage() {
    if (mbOwned) {
        Memory::Free(mpData);
        // Only owned storage takes its position with it; a view that is given other storage keeps
        // its position.
        mPosBits = 0;
    }
    mpData = nullptr;
    mSizeBits = 0;
    mbOwned = false;
}

bool BitBuffer::AllocateOwned(int32_t bytes, int32_t bits) {
    DropStorage();
    auto* block = static_cast<uint8_t*>(Memory::Alloc(size_t(bytes), 16));
    if (!block) {
        EngineLog("BitBuffer", "cannot allocate %d bytes", int(bytes));
        return false;
    }
    std::memset(block, 0, size_t(bytes));
    mpData = block;
    mSizeBits = bits;
    mbOwned = true;
    return true;
}

bool BitBuffer::AllocateBytes(int32_t n) {
    if (n < 0 || n > INT32_MAX / 8) {
        EngineLog("BitBuffer", "refused %d bytes", int(n));
        DropStorage();
        return false;
    }
    return AllocateOwned(n, n * 8);
}

bool BitBuffer::AllocateBits(int32_t n) {
    if (n < 0) {
        EngineLog("BitBuffer", "refused %d bits", int(n));
        DropStorage();
        return false;
    }
    // Widened to 64 bits because n + 7 would overflow near INT32_MAX. Nine bits need 2 bytes.
    return AllocateOwned(int32_t((int64_t(n) + 7) / 8), n);
}

uint32_t BitBuffer::ReadBits(int32_t n) {
    n = ClampWidth(n);
    if (n <= 0) return 0;
    const uint32_t value = ReadAt(mpData, StorageBytes(), mPosBits, n);
    Advance(n);
    return value;
}

float BitBuffer::ReadFloat() { return std::bit_cast<float>(ReadBits(32)); }

void BitBuffer::WriteBits(uint32_t value, int32_t n) {
    n = ClampWidth(n);
    if (n <= 0) return;
    WriteAt(mpData, StorageBytes(), mPosBits, value, n);
    Advance(n);
}

void BitBuffer::WriteFloat(float value) { WriteBits(std::bit_cast<uint32_t>(value), 32); }

void BitBuffer::WriteBitBuffer(BitBuffer& source) {
    // Reader and writer would share one position, and the rewind below would move the write back
    // to the start.
    if (&source == this) {
        EngineLog("BitBuffer", "a buffer cannot be appended to itself");
        return;
    }
    source.mPosBits = 0;
    const int32_t size = source.mSizeBits > 0 ? source.mSizeBits : 0;
    for (int32_t words = size / 32; words > 0; --words)
        WriteBits(source.ReadBits(32), 32);
    // The tail is copied at its exact width, so the position grows by the source's size and no
    // more: 70 bits go as two words and 6 bits.
    if (const int32_t rest = size % 32) WriteBits(source.ReadBits(rest), rest);
    source.mPosBits = size;
}

void BitBuffer::WriteBitsAt(void* storage, int32_t storageBytes, uint32_t value, int32_t bitPos, int32_t n) {
    n = ClampWidth(n);
    if (n <= 0 || !storage) return;
    WriteAt(static_cast<uint8_t*>(storage), storageBytes, bitPos, value, n);
}

int32_t BitBuffer::ReadBitFields(const void* storage, int32_t storageBytes, int32_t bitPos, uint32_t* values,
                                 const uint8_t* widths, int32_t count) {
    const auto* data = static_cast<const uint8_t*>(storage);
    // With no bytes to read, each field comes out as 0 while the position still advances by its
    // width.
    if (!data) storageBytes = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t width = ClampWidth(widths[i]);
        // ReadAt needs a width of at least 1, so an empty field is answered here.
        if (width == 0) {
            values[i] = 0;
            continue;
        }
        values[i] = ReadAt(data, storageBytes, bitPos, width);
        bitPos += width;
    }
    return bitPos;
}
