// TLSF regions: sizes, splitting and merging, alignment, resizing, accounting.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/tlsf.h"

namespace {

// A region from the engine heap, aligned as the engine's owners align theirs.
class Region {
public:
    explicit Region(size_t bytes) : bytes_(bytes), mem_(static_cast<char*>(Memory::Alloc(bytes, 32))) {}
    ~Region() { Memory::Free(mem_); }
    char* begin() const { return mem_; }
    char* end() const { return mem_ + bytes_; }
    size_t size() const { return bytes_; }

private:
    size_t bytes_;
    char* mem_;
};

TEST(Tlsf, Configuration) {
    EXPECT_EQ(tlsf_size(), 6536u);
    EXPECT_EQ(tlsf_align_size(), 8u);
    EXPECT_EQ(tlsf_block_size_min(), 24u);
    EXPECT_EQ(tlsf_block_size_max(), 1ull << 32);
    EXPECT_EQ(tlsf_pool_overhead(), 16u);
    EXPECT_EQ(tlsf_alloc_overhead(), 8u);
}

TEST(Tlsf, UsableSizes) {
    Region r(1 << 20);
    tlsf_t t = tlsf_create_with_pool(r.begin(), r.size());
    ASSERT_NE(t, nullptr);
    const struct {
        size_t request;
        size_t usable;
    } cases[] = {{1, 24},    {8, 24},    {24, 24},     {25, 32},    {100, 104},
                 {255, 256}, {256, 256}, {1000, 1000}, {1001, 1008}};
    for (const auto& c : cases) {
        void* p = tlsf_malloc(t, c.request);
        ASSERT_NE(p, nullptr) << c.request;
        EXPECT_EQ(tlsf_block_size(p), c.usable) << c.request;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        tlsf_free(t, p);
    }
    EXPECT_EQ(tlsf_malloc(t, 0), nullptr);
    EXPECT_EQ(tlsf_malloc(t, size_t(1) << 33), nullptr);
    EXPECT_EQ(tlsf_block_size(nullptr), 0u);
    EXPECT_EQ(tlsf_check(t), 0);
    EXPECT_EQ(tlsf_check_pool(tlsf_get_pool(t)), 0);
}

struct Block {
    void* ptr;
    size_t size;
    int used;
};

std::vector<Block> Blocks(tlsf_t t) {
    std::vector<Block> out;
    tlsf_walk_pool(
        tlsf_get_pool(t),
        [](void* ptr, size_t size, int used, void* user) {
            static_cast<std::vector<Block>*>(user)->push_back({ptr, size, used});
        },
        &out);
    return out;
}

TEST(Tlsf, SplitsAndMergesInEitherOrder) {
    for (bool firstA : {true, false}) {
        Region r(64 * 1024);
        tlsf_t t = tlsf_create_with_pool(r.begin(), r.size());
        const size_t pool = Blocks(t).at(0).size;
        void* a = tlsf_malloc(t, 1000);
        void* b = tlsf_malloc(t, 1000);
        void* guard = tlsf_malloc(t, 64);  // keeps the pair from merging with the rest
        ASSERT_TRUE(a && b && guard);
        EXPECT_EQ(Blocks(t).size(), 4u);  // a, b, guard and the free remainder
        tlsf_free(t, firstA ? a : b);
        tlsf_free(t, firstA ? b : a);
        std::vector<Block> bl = Blocks(t);
        ASSERT_EQ(bl.size(), 3u);
        EXPECT_EQ(bl[0].used, 0);
        EXPECT_EQ(bl[0].size, 1000u + 8u + 1000u);  // the two bodies and one size word
        // The merged block serves a request of its list's size class in place.
        void* big = tlsf_malloc(t, 1984);
        EXPECT_EQ(big, a);
        tlsf_free(t, big);
        tlsf_free(t, guard);
        bl = Blocks(t);
        ASSERT_EQ(bl.size(), 1u);
        EXPECT_EQ(bl[0].size, pool);
        EXPECT_EQ(tlsf_check(t), 0);
    }
}

// Free blocks of one size share a list; merging takes blocks out of the
// middle and the ends of such lists, not only their heads, and the lists
// must stay whole for every block to be found again.
TEST(Tlsf, MergesUnlinkBlocksAnywhereInTheirList) {
    Region r(64 * 1024);
    tlsf_t t = tlsf_create_with_pool(r.begin(), r.size());
    constexpr int kPairs = 8;
    void* holes[kPairs];
    void* used[kPairs];
    for (int i = 0; i < kPairs; ++i) {
        holes[i] = tlsf_malloc(t, 200);
        used[i] = tlsf_malloc(t, 200);
        ASSERT_TRUE(holes[i] && used[i]);
    }
    // Eight free 200-byte blocks in one list, each followed by a used one.
    for (void* h : holes)
        tlsf_free(t, h);
    ASSERT_EQ(tlsf_check(t), 0);
    // Each release merges a hole (in front) and the next pair's hole (behind),
    // from whichever position they hold in the list by then.
    for (int i : {3, 0, 6, 1}) {
        tlsf_free(t, used[i]);
        used[i] = nullptr;
        ASSERT_EQ(tlsf_check(t), 0) << i;
        ASSERT_EQ(tlsf_check_pool(tlsf_get_pool(t)), 0) << i;
    }
    // h0 u0 h1 u1 h2 | h3 u3 h4 | h5 | h6 u6 h7, then the untouched remainder.
    std::vector<size_t> freeSizes;
    for (const Block& b : Blocks(t))
        if (!b.used) freeSizes.push_back(b.size);
    ASSERT_EQ(freeSizes.size(), 5u);
    freeSizes.pop_back();
    EXPECT_EQ(freeSizes, (std::vector<size_t>{5 * 200 + 4 * 8, 3 * 200 + 2 * 8, 200, 3 * 200 + 2 * 8}));
    // Every free block is still reachable through the lists: once requests of
    // 200 bytes fail, no free block of 200 bytes or more is left.
    std::vector<void*> again;
    while (void* p = tlsf_malloc(t, 200))
        again.push_back(p);
    for (const Block& b : Blocks(t)) {
        if (!b.used) {
            EXPECT_LT(b.size, 200u);
        }
    }
    EXPECT_EQ(tlsf_check(t), 0);
    for (void* p : again)
        tlsf_free(t, p);
    for (void* u : used)
        tlsf_free(t, u);
    EXPECT_EQ(Blocks(t).size(), 1u);
    EXPECT_EQ(tlsf_check(t), 0);
}

TEST(Tlsf, AlignedRequests) {
    Region r(1 << 20);
    tlsf_t t = tlsf_create_with_pool(r.begin(), r.size());
    std::vector<void*> live;
    for (size_t align : {size_t(8), size_t(16), size_t(64), size_t(256), size_t(4096)}) {
        for (size_t size : {size_t(1), size_t(40), size_t(777)}) {
            void* p = tlsf_memalign(t, align, size);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u) << align;
            EXPECT_GE(tlsf_block_size(p), size);
            std::memset(p, 0x5A, size);
            live.push_back(p);
        }
    }
    EXPECT_EQ(tlsf_check(t), 0);
    EXPECT_EQ(tlsf_check_pool(tlsf_get_pool(t)), 0);
    for (void* p : live)
        tlsf_free(t, p);
    EXPECT_EQ(Blocks(t).size(), 1u);
}

TEST(Tlsf, ReallocGrowsInPlaceOrMoves) {
    Region r(64 * 1024);
    tlsf_t t = tlsf_create_with_pool(r.begin(), r.size());
    char* p = static_cast<char*>(tlsf_malloc(t, 100));
    std::memcpy(p, "payload", 8);
    // The following block is free: growth stays in place.
    char* q = static_cast<char*>(tlsf_realloc(t, p, 400));
    EXPECT_EQ(q, p);
    EXPECT_STREQ(q, "payload");
    void* blocker = tlsf_malloc(t, 32);
    // Now the neighbour is used: growth moves and copies.
    char* m = static_cast<char*>(tlsf_realloc(t, q, 2000));
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m, q);
    EXPECT_STREQ(m, "payload");
    // Shrinking stays in place.
    EXPECT_EQ(tlsf_realloc(t, m, 50), m);
    EXPECT_EQ(tlsf_block_size(m), 56u);
    EXPECT_EQ(tlsf_realloc(t, m, 0), nullptr);  // frees
    tlsf_free(t, blocker);
    EXPECT_EQ(Blocks(t).size(), 1u);
    EXPECT_EQ(tlsf_check(t), 0);
}

TEST(Tlsf, FullRegionAnswersNull) {
    Region r(16 * 1024);
    tlsf_t t = tlsf_create_with_pool(r.begin(), r.size());
    std::vector<void*> live;
    while (void* p = tlsf_malloc(t, 512))
        live.push_back(p);
    EXPECT_FALSE(live.empty());
    EXPECT_EQ(tlsf_malloc(t, 512), nullptr);
    for (void* p : live)
        tlsf_free(t, p);
    EXPECT_NE(tlsf_malloc(t, 512 * live.size() / 2), nullptr);
}

TEST(Tlsf, RandomWorkloadStaysConsistent) {
    Region r(256 * 1024);
    tlsf_t t = tlsf_create_with_pool(r.begin(), r.size());
    struct Live {
        unsigned char* p;
        size_t n;
        unsigned char fill;
    };
    std::vector<Live> live;
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 20000; ++i) {
        const uint32_t r1 = next();
        if (live.empty() || (r1 & 3) != 0) {
            const size_t n = 1 + (next() >> 8) % 3000;
            const size_t align = size_t(8) << ((next() >> 5) % 4);
            auto* p = static_cast<unsigned char*>(align > 8 ? tlsf_memalign(t, align, n) : tlsf_malloc(t, n));
            if (!p) continue;
            const unsigned char fill = (unsigned char)(i);
            std::memset(p, fill, n);
            live.push_back({p, n, fill});
        } else {
            const size_t k = (next() >> 7) % live.size();
            for (size_t j = 0; j < live[k].n; ++j)
                ASSERT_EQ(live[k].p[j], live[k].fill);
            if (r1 & 4) {
                const size_t n = 1 + (next() >> 8) % 3000;
                auto* p = static_cast<unsigned char*>(tlsf_realloc(t, live[k].p, n));
                if (!p) continue;
                const size_t keep = n < live[k].n ? n : live[k].n;
                for (size_t j = 0; j < keep; ++j)
                    ASSERT_EQ(p[j], live[k].fill);
                std::memset(p, live[k].fill, n);
                live[k] = {p, n, live[k].fill};
            } else {
                tlsf_free(t, live[k].p);
                live.erase(live.begin() + long(k));
            }
        }
        if (i % 1000 == 0) {
            ASSERT_EQ(tlsf_check(t), 0) << i;
            ASSERT_EQ(tlsf_check_pool(tlsf_get_pool(t)), 0) << i;
        }
    }
    for (const Live& l : live)
        tlsf_free(t, l.p);
    EXPECT_EQ(Blocks(t).size(), 1u);
}

TEST(Tlsf, RefusesBadPools) {
    alignas(8) static char mem[64];
    testing::internal::CaptureStdout();
    EXPECT_EQ(tlsf_create(mem + 1), nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "tlsf_create: Memory must be aligned to 8 bytes.\n");

    Region r(8192);
    tlsf_t t = tlsf_create(r.begin());
    testing::internal::CaptureStdout();
    EXPECT_EQ(tlsf_add_pool(t, r.begin() + tlsf_size() + 4, 512), nullptr);
    EXPECT_EQ(tlsf_add_pool(t, r.begin() + tlsf_size(), 32), nullptr);
    // A pool whose one free block would be 2^32 bytes has no free list to go
    // to: refused before anything is written.
    EXPECT_EQ(tlsf_add_pool(t, r.begin() + tlsf_size(), tlsf_block_size_max() + tlsf_pool_overhead()), nullptr);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "tlsf_add_pool: Memory must be aligned by 8 bytes.\n"
              "tlsf_add_pool: Memory size must be between 0x28 and 0x100000000 bytes.\n"
              "tlsf_add_pool: Memory size must be between 0x28 and 0x100000000 bytes.\n");
}

TEST(TlsfPool, AccountingAndBounds) {
    Region r(1 << 20);
    TlsfPool pool;
    pool.Clear();
    EXPECT_FALSE(pool.Contains(r.begin()));
    pool.Init(7, r.begin(), r.end());
    EXPECT_EQ(pool.GetId(), 7);
    EXPECT_EQ(pool.GetUsed(), 8u);
    EXPECT_FLOAT_EQ(pool.GetUsedFraction(), 8.0f / 1048576.0f);

    void* p = pool.Alloc(100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pool.GetUsed(), 8u + 104u + 16u);
    EXPECT_EQ(pool.BlockSize(p), 104u);
    EXPECT_EQ(pool.BlockSizeWithOverhead(p), 120u);
    void* a = pool.AllocAligned(64, 10);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 64, 0u);
    p = pool.Realloc(p, 1000);
    EXPECT_EQ(pool.GetUsed(), 8u + 1000u + 16u + pool.BlockSizeWithOverhead(a));
    pool.Free(a);
    pool.Free(p);
    pool.Free(nullptr);
    EXPECT_EQ(pool.GetUsed(), 8u);
    EXPECT_FLOAT_EQ(pool.GetUsedFraction(), 8.0f / 1048576.0f);

    EXPECT_TRUE(pool.Contains(r.begin()));
    EXPECT_TRUE(pool.Contains(r.end() - 1));
    EXPECT_FALSE(pool.Contains(r.end()));
    EXPECT_FALSE(pool.Contains(nullptr));
    pool.Walk();
    pool.Clear();
    EXPECT_FALSE(pool.Contains(r.begin()));
}

// A resize the region cannot serve keeps the old block, so the count keeps
// it too: the owner still frees that block afterwards (the script allocator
// copies it to the heap and frees it), and a count that had already dropped
// it would fall below what is in use.
TEST(TlsfPool, FailedResizeKeepsTheBlockCounted) {
    Region r(64 * 1024);
    TlsfPool pool;
    pool.Init(1, r.begin(), r.end());
    void* p = pool.Alloc(100);
    ASSERT_NE(p, nullptr);
    const size_t used = pool.GetUsed();
    EXPECT_EQ(pool.Realloc(p, 1 << 20), nullptr);
    EXPECT_EQ(pool.GetUsed(), used);
    EXPECT_EQ(pool.BlockSize(p), 104u);
    pool.Free(p);
    EXPECT_EQ(pool.GetUsed(), 8u);
    // Resizing to 0 frees the block and its count.
    void* q = pool.Alloc(40);
    EXPECT_EQ(pool.Realloc(q, 0), nullptr);
    EXPECT_EQ(pool.GetUsed(), 8u);
}

}  // namespace
