// BitBuffer: values of any width from 1 to 32 bits packed least-significant
// bit first into bytes (bit k is bit k % 8 of byte k / 8).
#pragma once

#include <cstdint>

// `count` (0 to 32; more reads 32) bits of an array of 32-bit words from bit
// `offset` on, bit 0 being the lowest bit of word 0: a field crossing a word
// boundary takes its low bits from the top of the first word and its high
// bits from the bottom of the next. A count of 0 reads nothing; the caller
// keeps the field inside the array.
uint32_t ReadBitField(const uint32_t* words, uint32_t offset, uint32_t count);

// Reads and writes move the position by the width whatever the size; a bit
// outside the storage reads as 0 and is not written, so a corrupt count can
// never take a reader or writer past the storage.
class BitBuffer {
public:
    BitBuffer() = default;
    // A copy reads the same storage at the same position without owning it,
    // so the storage is freed once, by its owner (copies of compressed
    // tracks share their source's key data so). It must not outlive that.
    BitBuffer(const BitBuffer& other)
        : mpData(other.mpData), mSizeBits(other.mSizeBits), mPosBits(other.mPosBits), mbOwned(false) {}
    BitBuffer& operator=(const BitBuffer&) = delete;
    ~BitBuffer() { Release(); }

    // Frees owned storage and clears the buffer; storage that is not owned
    // stays as it is.
    void Release();
    // Uses `storage` (not owned) as `byteCount` bytes. Replacing owned storage
    // also returns the position to 0; otherwise the caller sets it.
    void Attach(void* storage, int32_t byteCount);
    // Owned storage of `n` zeroed bytes, or of ceil(n / 8) zeroed bytes and
    // `n` bits; false (and an empty buffer) when it cannot be allocated.
    // Specified with no engine user named.
    bool AllocateBytes(int32_t n);
    // Specified with no engine user named.
    bool AllocateBits(int32_t n);

    void SetPosition(int32_t bits) { mPosBits = bits; }
    // Test double's entry: the engine never calls this; tests read the bit position.
    int32_t GetPosition() const { return mPosBits; }
    // Test double's entry: the engine never calls this; tests read the size in bits.
    int32_t GetSizeBits() const { return mSizeBits; }
    // Test double's entry: the engine never calls this; tests read the storage.
    uint8_t* GetData() const { return mpData; }

    // The `n` bits (1 to 32) at the position as the low bits of the result.
    uint32_t ReadBits(int32_t n);
    // Specified with no engine user named.
    float ReadFloat();
    // Writes the `n` low bits of `value`; the rest of the last byte touched
    // is cleared, and the next write fills it.
    // Specified with no engine user named.
    void WriteBits(uint32_t value, int32_t n);
    // Specified with no engine user named.
    void WriteFloat(float value);
    // Appends every bit of `source`, whose position ends at its size.
    // Specified with no engine user named.
    void WriteBitBuffer(BitBuffer& source);

    // The write into bare storage of `storageBytes` bytes.
    // Specified with no engine user named.
    static void WriteBitsAt(void* storage, int32_t storageBytes, uint32_t value, int32_t bitPos, int32_t n);
    // Reads `count` fields of widths[i] bits (0 to 32; 0 gives 0 and reads
    // nothing) from bit `bitPos` on; answers the bit position after them.
    // Specified with no engine user named.
    static int32_t ReadBitFields(const void* storage, int32_t storageBytes, int32_t bitPos, uint32_t* values,
                                 const uint8_t* widths, int32_t count);

    uint8_t* mpData = nullptr;
    int32_t mSizeBits = 0;
    int32_t mPosBits = 0;
    bool mbOwned = false;

private:
    void DropStorage();
    // Specified with no engine user named: AllocateBytes' and AllocateBits' storage.
    bool AllocateOwned(int32_t bytes, int32_t bits);
    int64_t StorageBytes() const { return mpData && mSizeBits > 0 ? (int64_t(mSizeBits) + 7) / 8 : 0; }
    // Wraps rather than overflows at the end of the position's range.
    void Advance(int32_t n) { mPosBits = int32_t(uint32_t(mPosBits) + uint32_t(n)); }
};
