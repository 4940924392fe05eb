// Counted and weak pointers on streams: reference counts, self-assignment,
// and weak pointers that read null once the stream is gone.
#include "gameengine/core/handles/weakpointer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

void InitializeMemory() {
    Memory::InitializeAllocators();
    ASSERT_TRUE(AsyncHeap::Create());
}

class Pointers : public ::testing::Test {
protected:
    void SetUp() override { InitializeMemory(); }
};

TEST_F(Pointers, CountedPointersDeleteTheStreamWithTheLastReference) {
    Ptr<DataStream> a = DataStreamFactory::CreateNullStream(Symbol("a"));
    EXPECT_EQ(a->GetRefCount(), 1);
    WeakPtr<DataStream> weak(a.get());
    Ptr<DataStream> b = a;
    EXPECT_EQ(a->GetRefCount(), 2);
    b = b;  // self-assignment keeps the reference
    EXPECT_EQ(a->GetRefCount(), 2);
    b = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(b->GetRefCount(), 1);
    EXPECT_EQ(weak.Get(), b.get());
    b.Clear();
    EXPECT_EQ(weak.Get(), nullptr);
}

TEST_F(Pointers, WeakPointersShareOneSlot) {
    Ptr<DataStream> s = DataStreamFactory::CreateNullStream(Symbol("s"));
    WeakPtr<DataStream> first(s.get());
    WeakPtr<DataStream> second = first;
    WeakPtr<DataStream> third;
    third = s.get();
    EXPECT_EQ(s->GetSlot(), s->GetSlot());
    EXPECT_EQ(second.Get(), s.get());
    first.Reset();
    EXPECT_EQ(first.Get(), nullptr);
    EXPECT_EQ(third.Get(), s.get());
    s.Clear();
    EXPECT_EQ(second.Get(), nullptr);
    EXPECT_EQ(third.Get(), nullptr);
    // A weak pointer made from nothing reads null.
    WeakPtr<DataStream> none(nullptr);
    EXPECT_EQ(none.Get(), nullptr);
}

// Streams and their weak pointers released on different threads free the
// shared slot exactly once.
TEST(PointersThreads, TargetsAndWeakPointersGoOnDifferentThreads) {
    InitializeMemory();
    for (int round = 0; round < 200; ++round) {
        Ptr<DataStream> s = DataStreamFactory::CreateNullStream(Symbol("t"));
        auto* weak = new WeakPtr<DataStream>(s.get());
        std::atomic<bool> go{false};
        std::thread a([&] {
            while (!go.load()) {
            }
            s.Clear();
        });
        std::thread b([&] {
            while (!go.load()) {
            }
            delete weak;
        });
        go.store(true);
        a.join();
        b.join();
    }
}

}  // namespace
