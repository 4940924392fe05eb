// BinaryBuffer: an owned block of bytes with its size.
#pragma once

#include <cstddef>
#include <cstdint>

// The block comes from the engine heap. Every failed allocation leaves the
// buffer empty (no block, size 0) and answers false.
class BinaryBuffer {
public:
    static constexpr size_t kDefaultAlignment = 16;

    BinaryBuffer() = default;
    BinaryBuffer(const BinaryBuffer& other);
    BinaryBuffer(BinaryBuffer&& other) noexcept { Swap(other); }
    BinaryBuffer& operator=(const BinaryBuffer& other);
    BinaryBuffer& operator=(BinaryBuffer&& other) noexcept;
    ~BinaryBuffer() { Free(); }

    void Free();
    // A new block of `size` bytes holding a copy of `source`, or zeros when
    // it is null; size 0 only frees. `source` may lie in the old block.
    bool Allocate(int32_t size, const void* source, size_t alignment = kDefaultAlignment);
    // A new block of `size` bytes, neither copied nor cleared; the same size
    // keeps the block as it is.
    // Specified with no engine user named.
    bool SetSize(int32_t size, size_t alignment = kDefaultAlignment);
    void Swap(BinaryBuffer& other) noexcept;
    // Specified with no engine user named.
    void Fill(uint8_t byte);

    uint8_t* GetData() { return mpData; }
    const uint8_t* GetData() const { return mpData; }
    int32_t GetSize() const { return mDataSize; }

    uint8_t* mpData = nullptr;
    int32_t mDataSize = 0;
};
