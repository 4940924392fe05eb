// Async heap: an 8 MiB TLSF region for in-flight I/O and upload buffers,
// spilling to the engine heap when full, with owner lists of blocks.
#pragma once

#include <cstddef>
#include <cstdint>

class AsyncHeap {
public:
    static constexpr size_t kRegionBytes = 0x800000;
    static constexpr size_t kHeaderBytes = 40;
    static constexpr uint32_t kLockSpinCount = 4000;

    // The 40 bytes in front of every block.
    struct BlockList;
    struct BlockHeader {
        BlockHeader* older;  // neighbours in the owner list
        BlockHeader* newer;
        BlockList* list;  // or null
        void* raw;
        uint64_t rawSize;
    };
    static_assert(sizeof(BlockHeader) == kHeaderBytes);

    // Blocks that one owner releases together; changed only through the heap.
    struct BlockList {
        BlockList() = default;
        int32_t count = 0;
        BlockHeader* oldest = nullptr;
        BlockHeader* newest = nullptr;
    };

    // Builds the heap once; later calls do nothing. False when the region
    // cannot be allocated (the heap then does not exist).
    static bool Create();
    // Releases the region; blocks still held must not be used afterwards.
    static void Shutdown();
    static bool Exists();

    // A block without owner list, or null when the heap does not exist or no memory is left.
    static void* Alloc(size_t size, size_t alignment);
    // The same, appended to the list as its newest block.
    static void* AllocInList(BlockList* list, size_t size, size_t alignment);
    // Unlinks the block from its list and releases it; null does nothing.
    static void Free(void* block);
    // Releases every block of the list, newest first, and leaves it empty.
    static void FreeList(BlockList* list);

    // True when the heap does not exist, when blocks have spilled to the
    // engine heap, or when more than 90% of the region is in use.
    static bool IsUnderPressure();
    // Bytes in use of the region and its total.
    // Specified with no engine user named.
    static void GetUsage(uint32_t* used, uint32_t* total);
    // Raw bytes of the blocks the engine heap serves now.
    // Test double's entry: the engine never calls this; tests read the bytes spilled to the heap.
    static uint64_t GetSpilledBytes();

    static BlockHeader* HeaderOf(void* block) {
        return reinterpret_cast<BlockHeader*>(static_cast<char*>(block) - kHeaderBytes);
    }
};
