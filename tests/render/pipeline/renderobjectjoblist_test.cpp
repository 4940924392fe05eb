// The frame's job lists: handles in frame-heap chunks of 32, each reference
// dropped once, and a phase list that waits for every job it was given,
// with or without a heap.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/pipeline/renderobjectjoblist.h"

namespace renderobjectjoblist_test {

int32_t CountChunks(const MeshDrawList& list) {
    int32_t chunks = 0;
    for (const MeshDrawList::Chunk* c = list.mpFirst; c; c = c->mpNext) ++chunks;
    return chunks;
}

TEST(MeshDrawListTest, HandlesInChunksOf32HoldTheirJobs) {
    LinearHeap heap(0x20000);
    MeshDrawList list;
    JobHandleBase done = JobScheduler::GetCompletedHandle(0);
    Job* job = done.GetJob(0);
    const int32_t before = job->GetRefCount();
    for (int i = 0; i < 70; ++i) ASSERT_TRUE(list.AppendJob(&heap, done)) << i;
    EXPECT_EQ(list.mCount, 70);
    int chunks = 0, handles = 0;
    for (const MeshDrawList::Chunk* c = list.mpFirst; c; c = c->mpNext) {
        ++chunks;
        handles += c->mCount;
        EXPECT_EQ(c->mHandles[0].GetJob(0), job);
    }
    EXPECT_EQ(chunks, 3);
    EXPECT_EQ(handles, 70);
    EXPECT_EQ(list.mpLast->mCount, 6);
    EXPECT_EQ(job->GetRefCount(), before + 70);
    EXPECT_FALSE(MeshDrawList().AppendJob(nullptr, done));
}

// The chunks are the heap's objects: a rewind drops the references they
// still hold, and after Release it finds none left to drop.
TEST(MeshDrawListTest, EveryReferenceIsDroppedOnce) {
    JobHandleBase done = JobScheduler::GetCompletedHandle(0);
    Job* job = done.GetJob(0);
    const int32_t before = job->GetRefCount();
    for (const bool release : {false, true}) {
        SCOPED_TRACE(release ? "released, then rewound" : "rewound");
        LinearHeap heap(0x20000);
        MeshDrawList list;
        for (int i = 0; i < 40; ++i) ASSERT_TRUE(list.AppendJob(&heap, done));
        ASSERT_EQ(job->GetRefCount(), before + 40);
        if (release) {
            list.Release();
            EXPECT_EQ(job->GetRefCount(), before) << "Release drops the references at once";
            EXPECT_EQ(list.mCount, 0);
            EXPECT_EQ(list.mpFirst, nullptr);
        }
        heap.Reset();
        EXPECT_EQ(job->GetRefCount(), before);
    }
}

// A phase list on a frame heap keeps its handles in chunks; without a heap it
// keeps them aside. Either way every job has run when LaunchAndWait returns
// and the list is empty.
TEST(RenderObjectJobListThreads, LaunchAndWaitWaitsForEveryJob) {
    jobtest::ScopedScheduler scheduler(2, 2);
    ASSERT_TRUE(scheduler.ok);
    struct Case {
        const char* name;
        bool heap;
        int32_t chunks;
        int32_t spare;
    };
    for (const Case& c : {Case{"frame heap", true, 3, 0}, Case{"no heap", false, 0, 70}}) {
        SCOPED_TRACE(c.name);
        LinearHeap heap(0x20000);
        RenderObjectJobList list(c.heap ? &heap : nullptr);
        std::atomic<int32_t> ran{0};
        std::vector<JobHandleBase> handles;
        for (int i = 0; i < 70; ++i) {
            handles.push_back(jobtest::Submit([&ran](JobWorker*) { ran.fetch_add(1); }));
            list.Add(handles.back());
        }
        list.Add(JobHandleBase());
        EXPECT_EQ(list.GetCount(), 70) << "an empty handle is not listed";
        EXPECT_EQ(CountChunks(list.GetChunks()), c.chunks);
        EXPECT_EQ(list.GetSpareCount(), c.spare);
        if (c.heap) {
            EXPECT_EQ(list.GetChunks().mpLast->mCount, 6);
        }

        list.LaunchAndWait();
        EXPECT_EQ(ran.load(), 70);
        for (const JobHandleBase& h : handles) EXPECT_TRUE(h.IsComplete());
        EXPECT_EQ(list.GetCount(), 0);
        EXPECT_EQ(list.GetChunks().mpFirst, nullptr);
        EXPECT_EQ(list.GetSpareCount(), 0);
        list.LaunchAndWait();  // an empty list has nothing to wait for
        EXPECT_EQ(list.GetCount(), 0);
    }
}

// LaunchAndWait lets go of its handles itself, not at the heap's rewind;
// without a running scheduler it waits for nothing but still empties the list.
TEST(RenderObjectJobListTest, LaunchAndWaitReleasesItsHandles) {
    for (const bool scheduled : {false, true}) {
        SCOPED_TRACE(scheduled ? "scheduler running" : "no scheduler");
        std::unique_ptr<jobtest::ScopedScheduler> scheduler;
        if (scheduled) {
            scheduler = std::make_unique<jobtest::ScopedScheduler>(2, 2);
            ASSERT_TRUE(scheduler->ok);
        } else {
            JobScheduler::Shutdown();
        }
        // Taken after the scheduler's set-up, dropped before its shutdown.
        JobHandleBase done = JobScheduler::GetCompletedHandle(0);
        Job* job = done.GetJob(0);
        const int32_t before = job->GetRefCount();
        LinearHeap heap(0x20000);
        {
            RenderObjectJobList list(&heap);
            for (int i = 0; i < 33; ++i) list.Add(done);
            ASSERT_EQ(job->GetRefCount(), before + 33);
            list.LaunchAndWait();
            EXPECT_EQ(job->GetRefCount(), before);
            EXPECT_EQ(list.GetCount(), 0);
        }
        heap.Reset();
        EXPECT_EQ(job->GetRefCount(), before) << "the rewind finds no reference left";
        // A list dropped without launching lets go of its handles too.
        {
            RenderObjectJobList list(&heap);
            for (int i = 0; i < 5; ++i) list.Add(done);
        }
        EXPECT_EQ(job->GetRefCount(), before);
        heap.Reset();
        EXPECT_EQ(job->GetRefCount(), before);
    }
}

}  // namespace renderobjectjoblist_test
