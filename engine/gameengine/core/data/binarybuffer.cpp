// BinaryBuffer: allocation, copies and fills of the owned block.
#include "gameengine/core/data/binarybuffer.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "gameengine/core/log/log.h"
#include "gameengine/core/base/memory.h"

namespace {

uint8_t* AllocBlock(int32_t size, size_t alignment) {
    auto* block = static_cast<uint8_t*>(Memory::Alloc(size_t(size), alignment));
    if (!block) EngineLog("BinaryBuffer", "cannot allocate %d bytes at alignment %zu", int(size), alignment);
    return block;
}

}  // namespace

// The member initialisers have already set a null block and size 0, so the Free inside Allocate
// meets no stale pointer. Copying an empty buffer gives an empty one.
BinaryBuffer::BinaryBuffer(const BinaryBuffer& other) {
    Allocate(other.mDataSize, other.mpData, kDefaultAlignment);
}

BinaryBuffer& BinaryBuffer::operator=(const BinaryBuffer& other) {
    if (this != &other) Allocate(other.mDataSize, other.mpData, kDefaultAlignment);
    return *this;
}

BinaryBuffer& BinaryBuffer::operator=(BinaryBuffer&& other) noexcept {
    // Without this test a self-move would free the block before the swap.
    if (this != &other) {
        Free();
        // This buffer is empty by now, so the swap also leaves `other` empty.
        Swap(other);
    }
    return *this;
}

void BinaryBuffer::Free() {
    Memory::Free(mpData);
    mpData = nullptr;
    mDataSize = 0;
}

bool BinaryBuffer::Allocate(int32_t size, const void* source, size_t alignment) {
    if (size <= 0) {
        Free();
        if (size == 0) return true;
        EngineLog("BinaryBuffer", "refused a block of %d bytes", int(size));
        return false;
    }
    // The new block is filled before the old one goes, so a source inside the
    // old block is still there to copy.
    uint8_t* block = AllocBlock(size, alignment);
    if (block) {
        if (source)
            std::memcpy(block, source, size_t(size));
        else
            std::memset(block, 0, size_t(size));
    }
    // Runs on failure as well, so a false answer goes with an empty buffer, never with the old
    // contents.
    Free();
    if (!block) return false;
    mpData = block;
    mDataSize = size;
    return true;
}

bool BinaryBuffer::SetSize(int32_t size, size_t alignment) {
    // A matching size returns at once with the old bytes in place, whatever alignment is asked
    // for.
    if (size == mDataSize && (size == 0 || mpData)) return true;
    // Nothing is carried over, so the old block goes first and the two never take up memory
    // together.
    Free();
    if (size == 0) return true;
    if (size < 0) {
        EngineLog("BinaryBuffer", "refused a block of %d bytes", int(size));
        return false;
    }
    mpData = AllocBlock(size, alignment);
    if (!mpData) return false;
    // Set only once the block exists; after a failure the size stays at the 0 that Free left.
    mDataSize = size;
    return true;
}

void BinaryBuffer::Swap(BinaryBuffer& other) noexcept {
    std::swap(mpData, other.mpData);
    std::swap(mDataSize, other.mDataSize);
}

void BinaryBuffer::Fill(uint8_t byte) {
    if (mpData) std::memset(mpData, byte, size_t(mDataSize));
}
