// Engine heap: the one private heap with its budget and byte counter, the
// heap and allocation vocabularies, and the allocator interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

enum HeapType : int32_t {
    eHeap_GP1Preferred = -3,
    eHeap_GP2Preferred = -2,
    eHeap_All = -1,
    eHeap_GP1 = 0,
    eHeap_GP2 = 1,
    eHeapTexture = 2,
    eHeapFramebuffer = 3,
    eHeapRenderBuffers = 4,
    eHeapGeometry = 5,
    eHeapShader = 6,
};

enum AllocType : int32_t {
    eErrorAlloc = -1,
    eLuaAlloc = 0,
    eGraphicsAlloc,
    eTextureAlloc,
    eEffectAlloc,
    eMeshAlloc,
    eContainerAlloc,
    ePoolAlloc,
    eStringAlloc,
    eUnknownCachedResource,
    eAnimation,
    eAudio,
    eChore,
    eSceneAlloc,
    eDlgAlloc,
    ePropertySet,
    eSkeletonAlloc,
    eFontAlloc,
    eLanguageAlloc,
    eInputMapperAlloc,
    eActingAlloc,
    eBundleAlloc,
    eMiscAlloc,
    eOverhead,
};

struct HeapAllocParams {
    HeapType heap = eHeap_All;
    size_t alignment = 16;
};

// Every block carries this header immediately before the address handed out.
struct MemoryBlockHeader {
    int32_t rawOffset;  // raw block address minus header address (zero or negative)
    int32_t alignment;
    int32_t size;
    uint32_t magic;
};
static_assert(sizeof(MemoryBlockHeader) == 16);

class Memory {
public:
    static constexpr uint32_t kBlockMagic = 0x8912FEDC;
    static constexpr uint64_t kMinBudget = 0x40000000ull;   // 1 GiB
    static constexpr uint64_t kMaxBudget = 0x300000000ull;  // 12 GiB
    static constexpr uint64_t kReserve = 0x20000000ull;     // 512 MiB

    // The main thread's scratch buffer, given by InitializeAllocators.
    static constexpr uint64_t kMainScratchBytes = 0x400000ull;

    Memory();
    ~Memory();

    static void InitHeap();
    static void* Alloc(size_t size, size_t alignment);
    static void* AllocFromHeap(HeapType heap, size_t size, size_t alignment);
    static void Free(void* block);
    static void* Realloc(void* block, size_t newSize);
    static size_t GetAllocSize(const void* block);
    // The bytes handed out and not yet freed: read under the heap lock, a
    // count that was true at one moment whatever other threads do meanwhile.
    static int64_t GetAllocatedBytes();
    // The heap blocks this thread has taken so far (tests and benchmarks
    // check that a path allocates nothing).
    // Test double's entry: the engine never calls this; tests check that a path allocates nothing.
    static uint64_t GetThreadAllocationCount();
    static uint64_t GetBudget();
    // The raw allocation step: heap request, header and counter.
    static void* AllocAlignedBlock(size_t size, size_t alignment);

    // Specified with no engine user named.
    static const char* GetHeapName(int heap);
    // Specified with no engine user named.
    static const char* GetAllocTypeName(int type);

    // The budget for a machine with these figures (ok false: the query failed).
    static uint64_t ComputeBudget(bool ok, uint64_t totalPhysical, uint64_t totalVirtual);
    // The budget for the figures the OS layer reports now.
    static uint64_t ComputeBudgetFromMachine();

    static void RecordFailedAllocation(int bytes);
    static void RecordFailedGpuAllocation(int bytes);
    static int32_t TakeFailedAllocationBytes();
    static int32_t TakeFailedGpuAllocationBytes();

    static void InitializeAllocators();
    static void ShutdownAllocators();
};

// Allocator interface handed to streams, jobs and per-frame heaps.
class QVAllocator {
public:
    virtual ~QVAllocator();
    virtual void* Alloc(size_t size, size_t alignment) = 0;
    virtual void Free(void* block) = 0;
};

class QVAllocator_Default : public QVAllocator {
public:
    void* Alloc(size_t size, size_t alignment) override;
    void Free(void* block) override;
};

class QVAllocator_AsyncHeap : public QVAllocator {
public:
    void* Alloc(size_t size, size_t alignment) override;
    void Free(void* block) override;
};

QVAllocator* GetDefaultAllocator();
QVAllocator* GetAsyncAllocator();

// Heap-aware allocation forms. They return null when the heap cannot serve.
// Specified with no engine user named.
void* operator new(size_t size, int heap) noexcept;
void* operator new[](size_t size, int heap) noexcept;
// Specified with no engine user named.
void* operator new(size_t size, const HeapAllocParams& params) noexcept;
void* operator new[](size_t size, const HeapAllocParams& params) noexcept;
// Specified with no engine user named.
void operator delete(void* block, int heap) noexcept;
// Specified with no engine user named.
void operator delete[](void* block, int heap) noexcept;
// Specified with no engine user named.
void operator delete(void* block, const HeapAllocParams& params) noexcept;
// Specified with no engine user named.
void operator delete[](void* block, const HeapAllocParams& params) noexcept;
