// ByteBuffer: an owned, aligned byte block that records are written into in
// place (parameter groups, parameter stores, whole streams read at once).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "gameengine/core/data/binarybuffer.h"

// Not copyable: what is written into the block may point into it, and a
// reallocation or a free ends everything that lives there.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ByteBuffer(ByteBuffer&& other) noexcept { mBlock.Swap(other.mBlock); }
    ByteBuffer& operator=(ByteBuffer&& other) noexcept {
        mBlock = std::move(other.mBlock);
        return *this;
    }

    // Replaces the block by one of `size` bytes at `alignment` (a power of
    // two; smaller ones are raised to the heap's own), holding a copy of
    // `source` or zeros when it is null; `source` may lie in the old block.
    // Size 0 only frees and succeeds. A failed allocation logs, leaves the
    // buffer empty and answers false.
    bool Allocate(uint32_t size, const void* source, size_t alignment);
    // Specified with no engine user named.
    void Free() { mBlock.Free(); }

    uint8_t* GetData() { return mBlock.mpData; }
    const uint8_t* GetData() const { return mBlock.mpData; }
    uint32_t GetSize() const { return uint32_t(mBlock.mDataSize); }
    // Test double's entry: the engine never calls this; tests ask whether a buffer holds a block.
    bool IsEmpty() const { return mBlock.mpData == nullptr; }

private:
    BinaryBuffer mBlock;
};
