// LinearHeap: a bump allocator over a chain of large pages, rewound as a
// whole, with nested contexts and registered objects destroyed on rewind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "gameengine/core/base/memory.h"

// One owner at a time: the heap takes no lock.
class LinearHeap : public QVAllocator {
public:
    static constexpr int32_t kDefaultPageSize = 0x80000;
    static constexpr int32_t kPageHeaderBytes = 32;

    struct Page {
        int32_t mSize;   // payload bytes
        int32_t mIndex;  // unique among the live pages
        Page* mpNext;    // toward newer pages
        char* Payload() { return reinterpret_cast<char*>(this) + kPageHeaderBytes; }
        const char* Payload() const { return reinterpret_cast<const char*>(this) + kPageHeaderBytes; }
    };

    // An object whose destructor runs when its context is popped or the heap
    // reset. The destructor releases no memory: the heap owns it.
    class ObjWrapperBase {
    public:
        virtual ~ObjWrapperBase() = default;
        ObjWrapperBase* mpNext = nullptr;
    };

    template <class T>
    class ObjWrapper final : public ObjWrapperBase {
    public:
        template <class... Args>
        explicit ObjWrapper(Args&&... args) : mObj(std::forward<Args>(args)...) {}
        T mObj;
    };

    // An array of T placed right after the wrapper; destroyed element by element.
    template <class T>
    class ObjArrayWrapper final : public ObjWrapperBase {
    public:
        ~ObjArrayWrapper() override {
            for (int32_t i = 0; i < mCount; ++i)
                mpItems[i].~T();
        }
        T* mpItems = nullptr;
        int32_t mCount = 0;
    };

    // A list of registered objects in registration order.
    struct ObjList {
        ObjWrapperBase* mpHead = nullptr;
        ObjWrapperBase* mpTail = nullptr;
        int32_t mCount = 0;
    };

    struct Context {
        ObjList mObjects;
        Page* mpSavedPage = nullptr;
        int32_t mSavedOffset = 0;
        Context* mpBelow = nullptr;
    };

    explicit LinearHeap(int32_t pageSize = kDefaultPageSize, HeapType heap = eHeap_All,
                        AllocType allocType = eMiscAlloc);
    ~LinearHeap() override;
    LinearHeap(const LinearHeap&) = delete;
    LinearHeap& operator=(const LinearHeap&) = delete;

    // Null for a request above 2 GiB or when the engine heap cannot supply a
    // page. Alignments are powers of two.
    void* Alloc(size_t size, size_t alignment) override;
    // Memory comes back only by rewinding.
    void Free(void*) override {}

    // A new unlinked page with at least `minPayload` bytes; null when the
    // engine heap cannot supply it.
    Page* NewPage(int32_t minPayload);

    // Specified with no engine user named.
    Context* PushContext();
    // Destroys the top context's objects and rewinds to where the heap stood
    // at the push; the base context is never popped.
    void PopContext();
    void RegisterObject(ObjWrapperBase* object);
    // Pops every context, destroys the base context's objects and rewinds to
    // the start of the first page; the pages are kept for reuse.
    void Reset();
    // Reset, then every page goes back to the engine heap.
    void FreeAll();
    // A NUL-terminated copy of `length` bytes of `text` (0: its own length).
    char* StrDup(const char* text, int32_t length = 0);

    // Places a T in the heap and registers it, so that its destructor runs on
    // rewind. A T that needs no destruction is not registered: the rewind drops it.
    template <class T, class... Args>
    T* New(Args&&... args) {
        if constexpr (std::is_trivially_destructible_v<T>) {
            void* mem = Alloc(sizeof(T), alignof(T));
            return mem ? new (mem) T(std::forward<Args>(args)...) : nullptr;
        }
        void* mem = Alloc(sizeof(ObjWrapper<T>), alignof(ObjWrapper<T>));
        if (!mem) return nullptr;
        auto* w = new (mem) ObjWrapper<T>(std::forward<Args>(args)...);
        RegisterObject(w);
        return &w->mObj;
    }

    // Places `count` default-constructed Ts in the heap, destroyed on rewind.
    // Records that need no destruction get no wrapper: the rewind drops them.
    template <class T>
    T* NewArray(int32_t count) {
        if (count <= 0) return nullptr;
        if constexpr (std::is_trivially_destructible_v<T>) {
            if (size_t(count) > size_t(0x7FFFFFFF) / sizeof(T)) return nullptr;
            auto* items = static_cast<T*>(Alloc(sizeof(T) * size_t(count), alignof(T)));
            if (!items) return nullptr;
            for (int32_t i = 0; i < count; ++i)
                new (&items[i]) T();
            return items;
        }
        using Wrapper = ObjArrayWrapper<T>;
        constexpr size_t kItemsAt = (sizeof(Wrapper) + alignof(T) - 1) / alignof(T) * alignof(T);
        constexpr size_t kAlign = alignof(T) > alignof(Wrapper) ? alignof(T) : alignof(Wrapper);
        if (size_t(count) > (size_t(0x7FFFFFFF) - kItemsAt) / sizeof(T)) return nullptr;
        auto* mem = static_cast<char*>(Alloc(kItemsAt + sizeof(T) * size_t(count), kAlign));
        if (!mem) return nullptr;
        auto* w = new (mem) Wrapper;
        w->mpItems = reinterpret_cast<T*>(mem + kItemsAt);
        for (int32_t i = 0; i < count; ++i) {
            new (&w->mpItems[i]) T();
            w->mCount = i + 1;
        }
        RegisterObject(w);
        return w->mpItems;
    }

    // First-in, first-out use.
    // Specified with no engine user named.
    int32_t GetFirstPageIndex() const { return mpFirstPage ? mpFirstPage->mIndex : -1; }
    // Specified with no engine user named.
    int32_t FindPageIndex(const void* address) const;
    // Releases the oldest page. Refused while it is also the current page
    // and newer pages exist, since allocation would lose its place.
    // Specified with no engine user named.
    void FreeFirstPage();
    int32_t GetFreeBytesInPage() const;
    int32_t GetPageCount() const { return mPageCount; }
    int64_t GetTotalPageBytes() const { return mTotalPageBytes; }
    int32_t GetPageSize() const { return mPageSize; }
    // Test double's entry: the engine never calls this; tests read the heap type the pages come from.
    HeapType GetHeapType() const { return mHeapType; }
    // Test double's entry: the engine never calls this; tests read the pages' allocation type.
    AllocType GetAllocType() const { return mAllocType; }
    // Test double's entry: the engine never calls this; tests read the context stack's top.
    const Context* GetTopContext() const { return mpTop; }

    // For owners that keep their own lists.
    static void DestroyObjectList(ObjList& list);
    static void FreePageChain(Page* first);

private:
    void RewindTo(Page* page, int32_t offset);

    Context* mpTop;
    Context mBase;
    Page* mpFirstPage = nullptr;
    Page* mpCurrentPage = nullptr;
    int32_t mOffset = 0;
    int32_t mPageCount = 0;
    int32_t mNextPageIndex = 0;
    int64_t mTotalPageBytes = 0;
    int32_t mPageSize;
    HeapType mHeapType;
    AllocType mAllocType;
};
