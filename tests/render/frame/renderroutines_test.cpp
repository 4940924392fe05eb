// The submission routines' nesting guard and the counted-pointer forms of
// the render and mesh code.
#include <gtest/gtest.h>

#include <stdexcept>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/render/gfx/k7gfxvertexstate.h"
#include "gameengine/render/gfx/renderrefcounts.h"
#include "gameengine/render/gfx/renderthread.h"

namespace renderroutines_test {

// A routine that raises the count on entry and leaves by the path asked.
int32_t Submit(int32_t* count, int32_t path) {
    ++*count;
    RenderThread::NestingGuard guard(count);
    if (path == 0) return *count;
    if (path == 1) throw std::runtime_error("left by an exception");
    // A nested submission, lowered again before this one returns.
    return Submit(count, 0) + 10;
}

class CountedThing final : public PlainCountedObject {
public:
    explicit CountedThing(int32_t* destroyed) : mpDestroyed(destroyed) {}
    ~CountedThing() override { ++*mpDestroyed; }

private:
    int32_t* mpDestroyed;
};

}  // namespace renderroutines_test

using namespace renderroutines_test;

TEST(RenderRoutineGuards, EveryExitOfASubmissionLowersTheNestingCount) {
    const struct {
        int32_t mPath;
        int32_t mInside;  // the count seen inside (-1: left by an exception)
    } kPaths[] = {{0, 1}, {1, -1}, {2, 12}};
    for (const auto& p : kPaths) {
        SCOPED_TRACE(p.mPath);
        int32_t count = 0;
        if (p.mInside < 0) {
            EXPECT_THROW(Submit(&count, p.mPath), std::runtime_error);
        } else {
            EXPECT_EQ(Submit(&count, p.mPath), p.mInside);
        }
        EXPECT_EQ(count, 0);
    }
    {
        RenderThread::NestingGuard nothing(nullptr);  // no count: nothing to lower
    }
    // Without a render thread nothing is nested.
    EXPECT_EQ(RenderThread::GetSubmissionNesting(), 0);
}

TEST(RenderRoutineGuards, CountedPointerFormsTakeBeforeTheyRelease) {
    // A vertex state counts through the resource's hook.
    auto* state = new K7GFXVertexState();
    {
        Ptr<K7GFXVertexState> held(state);
        Ptr<K7GFXVertexState>& same = held;
        held = same;
        EXPECT_EQ(state->GetRefCount(), 1);
        Ptr<K7GFXVertexState> other(held);
        EXPECT_EQ(state->GetRefCount(), 2);
    }

    // A plain count: deleted through its virtual destructor at 0, once.
    int32_t destroyed = 0;
    auto* thing = new CountedThing(&destroyed);
    {
        Ptr<PlainCountedObject> a(thing);
        Ptr<PlainCountedObject>& same = a;
        a = same;
        EXPECT_EQ(thing->GetRefCount(), 1);
        Ptr<PlainCountedObject> b(a);
        EXPECT_EQ(thing->GetRefCount(), 2);
        a = nullptr;
        EXPECT_EQ(destroyed, 0);
        EXPECT_EQ(thing->GetRefCount(), 1);
    }
    EXPECT_EQ(destroyed, 1);

    // A shared block: its buffers and the record go with the last reference.
    const int32_t liveBefore = SharedBlockRecord::GetLiveCount();
    SharedBlockRecord* block = SharedBlockRecord::Create(64, 16);
    ASSERT_NE(block->mpFirst, nullptr);
    ASSERT_NE(block->mpSecond, nullptr);
    EXPECT_EQ(block->mpFirst[63], 0);
    SharedBlockRecord* empty = SharedBlockRecord::Create(0, 8);
    EXPECT_EQ(empty->mpFirst, nullptr);
    {
        Ptr<SharedBlockRecord> a(block);
        Ptr<SharedBlockRecord>& same = a;
        a = same;
        EXPECT_EQ(block->mRefCount.load(), 1);
        Ptr<SharedBlockRecord> b(a);
        EXPECT_EQ(block->mRefCount.load(), 2);
        b = empty;
        EXPECT_EQ(block->mRefCount.load(), 1);
        EXPECT_EQ(SharedBlockRecord::GetLiveCount(), liveBefore + 2);
    }
    EXPECT_EQ(SharedBlockRecord::GetLiveCount(), liveBefore);
}
