// Object pools: fixed-size elements carved from chunks, the class pools of
// pooled classes and the shared size-class pools "Block8" to "Block1024".
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/base/memory.h"
#include "platform/os/sync.h"

// Every pool hands out elements of one size. Allocation and release normally
// touch only memory of the calling thread. Each thread keeps, per pool, a
// cache: a run of free elements of one chunk (reserved as the chunk's lowest
// free indices, or freed by the thread since), and a few freed elements of
// other chunks that it recognised by the chunks' ranges. The pool lock is
// taken only to reserve a new run, to give a full run or cache back, or for
// an element of a chunk the thread has not seen yet. Frees are checked against the pool's own
// chunks, so an element of another pool is refused.
// Hook 0 links it into the list of every pool, hook 1 into the size classes
// ordered by element size; both under the registry lock.
class ObjectPool : public ListNode<ObjectPool, 0>, public ListNode<ObjectPool, 1> {
public:
    struct Chunk;
    struct ThreadCache;

    static constexpr uint32_t kFreeMarker = 0x12345678;
    static constexpr int32_t kMinElementSize = 8;
    static constexpr uint32_t kLockSpinCount = 4000;

    ObjectPool(bool sizeClass, const char* name, int elementSize, int initialCount, int growCount,
               HeapType heap);
    ~ObjectPool();
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    // An element, or null when the heap cannot give a new chunk. A request
    // larger than the element is refused (null) rather than overrun.
    void* Alloc(size_t size = 0, const char* className = nullptr);
    // True when the element was taken back; false (and nothing changed) for
    // an element that belongs to no chunk of this pool.
    bool Free(void* element);

    // Releases the chunks whose elements are all free, except the newest.
    // Elements cached by other live threads keep their chunks.
    void Trim();
    // Trims every pool in creation order.
    static void TrimAll();

    // The smallest size-class pool whose elements hold `size` bytes; null above 1024.
    static ObjectPool* FindForSize(int size);
    // Give a block back to the size-class pool of 48-byte and of 112-byte
    // blocks; each looks its pool up once and keeps it. A null block, or one
    // of no chunk of that pool, is left alone (false).
    // Specified with no engine user named.
    static bool Free48(void* block);
    // Specified with no engine user named.
    static bool Free112(void* block);
    // Inserts a pool built without it into the size-class list.
    // Specified with no engine user named.
    void RegisterSizeClass();

    // Specified with no engine user named.
    int GetChunkCount();
    // Specified with no engine user named.
    int64_t GetCapacityBytes();
    // Bytes of the elements handed out and not freed.
    // Specified with no engine user named.
    int64_t GetUsedBytes();
    int GetElementSize() const { return mElementSize; }
    // Test double's entry: the engine never calls this; tests read the pool's grow count.
    int GetGrowCount() const { return mGrowCount; }
    // Test double's entry: the engine never calls this; tests read the pool's heap type.
    HeapType GetHeapType() const { return mHeap; }

    // Gives the calling thread's cached elements of every pool back to their
    // chunks. Caches also go back when the thread ends; a thread that goes
    // idle for long calls this so that trimming can release its chunks.
    // Test double's entry: the engine never calls this; tests hand a thread's cached elements back.
    static void ReleaseThreadCache();

private:
    struct OverflowBlock;
    struct ThreadExit;

    void* AllocSlow();
    bool FreeSlow(void* element);
    ThreadCache* PrepareCache();
    ThreadCache* LocalCache() const;
    void AttachCache(ThreadCache* cache);
    void EmptyCache(ThreadCache* cache);
    void ReturnRun(ThreadCache* cache, int32_t keep);
    void ReserveRun(ThreadCache* cache, Chunk* chunk);
    void ReturnLoose(ThreadCache* cache, int32_t count);
    void RememberChunks(ThreadCache* cache);
    Chunk* CreateChunk(int32_t count);
    void ReleaseChunk(Chunk* chunk);
    Chunk* FindChunk(const void* element) const;
    bool HasRunOn(const Chunk* chunk) const;
    void* AllocOverflow();
    bool FreeOverflow(void* element);
    uint32_t IndexOf(const char* storage, const void* element) const;
    void InsertSizeClassLocked();
    static void ReleaseThreadCaches(bool threadEnds);

    // Read on every allocation and release; fixed at construction.
    int32_t mElementSize;
    int32_t mSlot;
    int32_t mRunLength;
    int32_t mRunMax;
    int32_t mLooseMax;
    uint64_t mDivisor;
    int32_t mInitialCount;
    int32_t mGrowCount;
    HeapType mHeap;
    // Moves on when a chunk is released, so that threads stop trusting the
    // chunk ranges they remembered.
    std::atomic<uint32_t> mReleaseGeneration{0};

    bool mInSizeClassList = false;

    // Everything below is guarded by the lock.
    alignas(64) os::CriticalSection mLock{kLockSpinCount};
    Chunk* mpChunks = nullptr;  // newest first
    int32_t mChunkCount = 0;
    ThreadCache* mpCaches = nullptr;
    OverflowBlock* mpOverflow = nullptr;
};

// One line about a memory error (bad argument, foreign block, exhausted heap)
// from `source`, the pools' and the async heap's only log output.
__attribute__((format(printf, 2, 3))) void ReportMemoryError(const char* source, const char* format, ...);

// Figures of the engine's class pools, in their creation order. The element
// size is the size of the class each serves.
struct ClassPoolFigures {
    const char* name;
    int32_t initialCount;
    int32_t growCount;
    HeapType heap;
};

inline constexpr ClassPoolFigures kClassPoolFigures[] = {
    {"FunctionBase", 65536, 4096, eHeap_GP2Preferred},
    {"Agent", 1024, 256, eHeap_GP1Preferred},
    {"AnimationMixerBase", 2048, 512, eHeap_GP1Preferred},
    {"AnimationMixerValueInfo", 1024, 512, eHeap_GP2Preferred},
    {"HandleObjectInfo", 12288, 1024, eHeap_GP2Preferred},
    {"LightInstance", 256, 64, eHeap_GP1Preferred},
    {"LUAFunction", 512, 32, eHeap_GP2Preferred},
    {"LUAPropertyKeyCallback", 1024, 512, eHeap_GP2Preferred},
    {"PlaybackController", 1024, 512, eHeap_GP2Preferred},
    {"PropertySet", 6144, 512, eHeap_GP2Preferred},
    {"PropertySet::KeyInfo", 98304, 4096, eHeap_GP2Preferred},
    {"PropertySet::KeyCallbacks", 98304, 4096, eHeap_GP2Preferred},
    {"RenderObject_Mesh", 256, 32, eHeap_GP2Preferred},
    {"ScriptObject", 2048, 1024, eHeap_GP2Preferred},
    {"Selectable", 512, 128, eHeap_GP2Preferred},
    {"NavCam", 64, 32, eHeap_GP2Preferred},
    {"Node", 1024, 512, eHeap_GP1Preferred},
    {"LightGroup", 64, 32, eHeap_GP2Preferred},
    {"WeakPointerSlot", 512, 256, eHeap_GP2Preferred},
    {"RenderTexture", 16, 16, eHeap_GP2Preferred},
};

// A name missing from the table does not compile.
void UnknownClassPoolName();
consteval ClassPoolFigures FindClassPoolFigures(std::string_view name) {
    for (const ClassPoolFigures& f : kClassPoolFigures)
        if (name == std::string_view(f.name)) return f;
    UnknownClassPoolName();
    return {};
}

// Pooled allocation. In the class body: QV_POOLED_ALLOCATION(); in one .cpp
// either QV_DEFINE_CLASS_POOL(Class, "PoolName") for a class with a pool of
// its own, or QV_DEFINE_SIZE_CLASS_ALLOCATION(Class) for one that shares the
// size-class pool of its size. Allocation returns null when memory runs out.
// A derived class larger than the pooled one goes to the engine heap.
#define QV_POOLED_ALLOCATION()                       \
    static ObjectPool* GetAllocationPool();          \
    static void* operator new(size_t size) noexcept; \
    static void operator delete(void* block, size_t size) noexcept

#define QV_DEFINE_POOLED_OPERATORS(Class)                                  \
    void* Class::operator new(size_t size) noexcept {                      \
        if (size > sizeof(Class)) return Memory::Alloc(size, 16);          \
        ObjectPool* pool = GetAllocationPool();                            \
        return pool ? pool->Alloc(size, #Class) : Memory::Alloc(size, 16); \
    }                                                                      \
    void Class::operator delete(void* block, size_t size) noexcept {       \
        ObjectPool* pool = GetAllocationPool();                            \
        if (!block) return;                                                \
        if (size > sizeof(Class) || !pool)                                 \
            Memory::Free(block);                                           \
        else                                                               \
            pool->Free(block);                                             \
    }

#define QV_POOL_CONCAT_(a, b) a##b
#define QV_POOL_CONCAT(a, b) QV_POOL_CONCAT_(a, b)

// Class pools are built right after the size-class pools, ahead of every
// other static object.
#define QV_DEFINE_CLASS_POOL(Class, poolName) \
    QV_DEFINE_CLASS_POOL_NAMED(Class, poolName, QV_POOL_CONCAT(gClassPool, __LINE__))
#define QV_DEFINE_CLASS_POOL_NAMED(Class, poolName, var)                                            \
    namespace {                                                                                     \
    __attribute__((init_priority(103))) ObjectPool var(false, poolName, int(sizeof(Class)),         \
                                                       FindClassPoolFigures(poolName).initialCount, \
                                                       FindClassPoolFigures(poolName).growCount,    \
                                                       FindClassPoolFigures(poolName).heap);        \
    }                                                                                               \
    ObjectPool* Class::GetAllocationPool() { return &var; }                                         \
    QV_DEFINE_POOLED_OPERATORS(Class)

#define QV_DEFINE_SIZE_CLASS_ALLOCATION(Class)                                       \
    ObjectPool* Class::GetAllocationPool() {                                         \
        static ObjectPool* const pool = ObjectPool::FindForSize(int(sizeof(Class))); \
        return pool;                                                                 \
    }                                                                                \
    QV_DEFINE_POOLED_OPERATORS(Class)
