// K7GFXVertexState on the GPU: the render-thread creation job with one
// refused buffer and its retry at the next frame use, frame use through a
// clone's bases, and the stored form read back with its buffers created by
// their load jobs, each malformed stored state refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7gfxvertexstate.h"
#include "gameengine/render/gfx/renderframe.h"
#include "platform/gpu/nulldevice.h"
#include "render/renderframetest.h"
#include "render/rendertest.h"
#include "support/memorymetastream.h"
#include "support/performoperation.h"

namespace vertexstatejobs_test {

using Desc = K7GFXVertexAttributeDesc;

std::string CrcText(const void* data, size_t bytes) {
    char b[20];
    std::snprintf(b, sizeof b, "crc=%08x", gpu::Crc32(data, bytes));
    return b;
}

class VertexStateJobs : public rendertest::BackendTest {
protected:
    VertexStateJobs() : BackendTest(rendertest::Device::Double) {}
    void SetUp() override {
        BackendTest::SetUp();
        Memory::InitializeAllocators();
        rendertest::FreshEffectCache();
        mbOwnAsyncHeap = !AsyncHeap::Exists();
        if (mbOwnAsyncHeap) {
            ASSERT_TRUE(AsyncHeap::Create());
        }
        ASSERT_TRUE(mScheduler.ok);
    }
    void TearDown() override {
        K7EffectCache::Destroy();
        if (mbOwnAsyncHeap) AsyncHeap::Shutdown();
        // A refused buffer counts as a failed allocation of the thread that
        // asked for it, which a frame's processing would take: no frame takes
        // it here, so it goes before the next test's frames count theirs.
        Memory::TakeFailedGpuAllocationBytes();
        Memory::TakeFailedAllocationBytes();
        BackendTest::TearDown();
    }
    rendertest::DeviceDouble* Device() { return rendertest::DeviceDouble::sLast; }
    std::string TakeLog() { return gpu::NullDevice::From(Device()->Inner())->TakeCallLog(); }

    // Positions and texture coordinates in two buffers, 16-bit indices, all with CPU copies of known bytes.
    Ptr<K7GFXVertexState> MakeMeshState() {
        Ptr<K7GFXVertexState> s(new K7GFXVertexState);
        const Desc pos = {3, 0, 0}, normalUv[2] = {{38, 1, 0}, {2, 6, 0}};
        for (K7GFXBuffer* b : {s->AddVertexBuffer(4, &pos, 1, 0, 0, 0), s->AddVertexBuffer(4, normalUv, 2, 0, 0, 0)})
            Fill(b, uint8_t(s->mVertexBufferCount));
        Ptr<K7GFXBuffer> index(K7GFXBuffer::CreateIndexBuffer(6, eGFXPlatformFormat_U16, 0));
        Fill(index.get(), 0x40);
        s->FindOrAddIndexBuffer(index.get());
        s->RebuildVertexLayouts();
        return s;
    }
    static void Fill(K7GFXBuffer* b, uint8_t seed) {
        auto* bytes = static_cast<uint8_t*>(b->GetCPUData());
        for (uint32_t i = 0; i < b->mCount * b->mStride; ++i)
            bytes[i] = uint8_t(seed + 3 * i);
    }

    jobtest::ScopedScheduler mScheduler{2, 2};
    bool mbOwnAsyncHeap = false;
};

TEST_F(VertexStateJobs, OneRefusedBufferFailsTheJobWhileTheOthersAreMadeAndTheNextFrameRetriesIt) {
    Ptr<K7GFXVertexState> s = MakeMeshState();
    const int32_t holders = s->GetRefCount();
    Device()->mBufferCalls = 0;
    Device()->mFailBufferAt = 2;
    LinearHeap heap(0x10000);
    {
        RenderFrame frame(&heap, nullptr, 5, 0);
        EXPECT_TRUE(s->LaunchCreateJob(&frame));
        EXPECT_EQ(s->GetJobOwner().Wait(), 2);
        EXPECT_EQ(s->GetLastUsedFrame(), 5u);
        EXPECT_EQ(frame.GetCount(RenderFrame::eList_JobCallbacks), 1) << "a pending creation is retried";
    }
    EXPECT_EQ(Device()->mBufferCalls, 3);
    EXPECT_NE(s->mpVertexBuffers[0]->GetPlatformBuffer(), nullptr);
    EXPECT_EQ(s->mpVertexBuffers[1]->GetPlatformBuffer(), nullptr);
    EXPECT_NE(s->mpIndexBuffers[0]->GetPlatformBuffer(), nullptr);

    RenderFrame next(&heap, nullptr, 6, 0);
    s->UseInFrame(&next);
    EXPECT_EQ(next.GetCount(RenderFrame::eList_JobCallbacks), 1) << "the failed state registers its retry";
    EXPECT_TRUE(K7GFXVertexState::RetryBufferCreation(&s->GetJobOwner(), s.get()));
    EXPECT_EQ(s->GetJobOwner().Wait(), 0);
    EXPECT_NE(s->mpVertexBuffers[1]->GetPlatformBuffer(), nullptr);
    EXPECT_EQ(Device()->mBufferCalls, 4) << "only the failed buffer is made again";
    EXPECT_FALSE(K7GFXVertexState::RetryBufferCreation(&s->GetJobOwner(), s.get())) << "nothing left to retry";
    EXPECT_EQ(s->GetRefCount(), holders) << "the jobs' references are gone";
}

TEST_F(VertexStateJobs, AStateWithoutCpuDataEndsItsJobWithNothingMade) {
    Ptr<K7GFXVertexState> s(new K7GFXVertexState);
    const Desc pos = {3, 0, 0};
    ASSERT_NE(s->AddVertexBuffer(4, &pos, 1, 0, 0, 0), nullptr);
    const int32_t holders = s->GetRefCount();
    Device()->mBufferCalls = 0;
    EXPECT_TRUE(s->LaunchCreateJob(nullptr));
    EXPECT_EQ(s->GetJobOwner().Wait(), 0);
    EXPECT_EQ(Device()->mBufferCalls, 0);
    EXPECT_EQ(s->mpVertexBuffers[0]->GetPlatformBuffer(), nullptr);
    EXPECT_EQ(s->GetRefCount(), holders);

    // Stored, its buffer writes its five members and no data.
    MemoryMetaStream w;
    ASSERT_EQ(Perform(*s, MetaOperation_Serialize, &w), eMetaOp_Succeed);
    EXPECT_EQ(w.GetBytes().size(), 16u + 20 + 20) << "four counts, one attribute, one buffer's members";
    EXPECT_TRUE(w.GetBytes(MetaStream::eSection_Async).empty());
}

TEST_F(VertexStateJobs, UseInFrameRaisesTheFrameAndRegistersTheBasesStillCreating) {
    Ptr<K7GFXVertexState> base = MakeMeshState();
    Ptr<K7GFXVertexState> clone(K7GFXVertexState::Clone(base.get()));
    LinearHeap heap(0x10000);
    {
        RenderFrame frame(&heap, nullptr, 9, 0);
        clone->UseInFrame(&frame);
        EXPECT_EQ(frame.GetCount(RenderFrame::eList_JobCallbacks), 0) << "a ready clone of a ready base";
        EXPECT_EQ(clone->GetLastUsedFrame(), 9u);
    }
    {
        RenderFrame older(&heap, nullptr, 4, 0);
        clone->UseInFrame(&older);
        EXPECT_EQ(clone->GetLastUsedFrame(), 9u) << "an atomic maximum";
    }
    // The base's creation fails: the clone reports it through its base.
    Device()->mBufferCalls = 0;
    Device()->mFailBufferAt = 1;
    base->LaunchCreateJob(nullptr);
    EXPECT_EQ(base->GetJobOwner().Wait(), 2);
    RenderFrame frame(&heap, nullptr, 10, 0);
    clone->UseInFrame(&frame);
    EXPECT_EQ(frame.GetCount(RenderFrame::eList_JobCallbacks), 1);
    EXPECT_EQ(base->GetLastUsedFrame(), 0u) << "only the clone itself is marked";
}

// A stored state read back: its members, attributes, layouts and buffers,
// each made from its own bytes of the data section (taken in order: the index
// buffers, then the vertex buffers).
TEST_F(VertexStateJobs, AStoredStateReadsBackAndItsBuffersAreMadeFromTheDataSection) {
    Ptr<K7GFXVertexState> stored = MakeMeshState();
    stored->mVertexCountPerInstance = 3;
    stored->RebuildVertexLayouts();
    MemoryMetaStream w;
    ASSERT_EQ(Perform(*stored, MetaOperation_Serialize, &w), eMetaOp_Succeed);
    const MemoryMetaStream::Bytes async = w.GetBytes(MetaStream::eSection_Async);
    EXPECT_EQ(async.size(), 12u + 4 * 12 + 4 * 12);
    const MemoryMetaStream::Bytes members = w.GetBytes();
    EXPECT_EQ(members.size(), 16u + 3 * 20 + 3 * 20) << "four counts, three attributes, three buffers";

    TakeLog();
    MetaStream r;
    ASSERT_TRUE(AttachReader(r, BuildStreamBytes(members, {}, async)));
    Ptr<K7GFXVertexState> loaded(new K7GFXVertexState);
    ASSERT_EQ(Perform(*loaded, MetaOperation_Serialize, &r), eMetaOp_Succeed);
    EXPECT_EQ(loaded->GetJobOwner().Wait(), 0);
    EXPECT_EQ(loaded->mVertexCountPerInstance, 3u);
    EXPECT_EQ(loaded->mIndexBufferCount, 1u);
    EXPECT_EQ(loaded->mVertexBufferCount, 2u);
    ASSERT_EQ(loaded->mAttributeCount, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        GFXPlatformAttributeParams expected = stored->mAttributes[i];
        expected.mReserved = 0;  // the step is not stored
        EXPECT_EQ(std::memcmp(&loaded->mAttributes[i], &expected, sizeof expected), 0) << i;
    }
    EXPECT_EQ(loaded->GetVertexLayout(0), stored->GetVertexLayout(0)) << "the same interned layout";
    const std::string log = TakeLog();
    for (K7GFXBuffer* b : {stored->mpIndexBuffers[0].get(), stored->mpVertexBuffers[0].get(),
                           stored->mpVertexBuffers[1].get()}) {
        EXPECT_NE(log.find(CrcText(b->GetCPUCopy(), b->mCount * b->mStride)), std::string::npos) << log;
    }
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_NE(loaded->mpVertexBuffers[i]->GetPlatformBuffer(), nullptr);
        EXPECT_EQ(loaded->mpVertexBuffers[i]->mStride, stored->mpVertexBuffers[i]->mStride);
    }
    EXPECT_NE(loaded->mpIndexBuffers[0]->GetPlatformBuffer(), nullptr);
}

TEST_F(VertexStateJobs, AStateLetGoWhileItsBuffersLoadOutlivesTheLoads) {
    // The state's creation job waits on its buffers' load jobs and its
    // completion, which lets the state's last reference go, runs inside the
    // completion of the last of them, before that buffer's own: each load
    // holds its buffer until its own completion has run.
    Ptr<K7GFXVertexState> stored = MakeMeshState();
    MemoryMetaStream w;
    ASSERT_EQ(Perform(*stored, MetaOperation_Serialize, &w), eMetaOp_Succeed);

    // Every queue held, so the load waits until the state is let go.
    jobtest::Gate gate;
    jobtest::Concurrency held;
    const JobScheduler* scheduler = JobScheduler::Get();
    std::vector<JobHandleBase> blockers;
    int32_t expected = 0;
    for (int32_t q = 0; q < eJobQueue_Count; ++q) {
        const int32_t slots =
            std::min(scheduler->GetQueueLimit(q) * scheduler->GetGroupCount(), scheduler->GetStartedWorkerCount());
        for (int32_t i = 0; i < slots; ++i, ++expected) {
            jobtest::FnJob* job = jobtest::Make(
                [&](JobWorker*) {
                    held.Enter();
                    gate.Pass();
                    held.Leave();
                },
                q);
            blockers.push_back(JobHandleBase::Adopt(job));
            JobScheduler::Enqueue(job, true);
        }
    }
    jobtest::WaitUntil([&] { return held.now.load() >= std::min(expected, scheduler->GetStartedWorkerCount()); }, 2000);

    MetaStream r;
    ASSERT_TRUE(AttachReader(r, BuildStreamBytes(w.GetBytes(), {}, w.GetBytes(MetaStream::eSection_Async))));
    Ptr<K7GFXVertexState> loaded(new K7GFXVertexState);
    ASSERT_EQ(Perform(*loaded, MetaOperation_Serialize, &r), eMetaOp_Succeed);
    const JobHandleBase pending = loaded->GetJobOwner().GetPendingHandle();
    loaded = nullptr;
    gate.Open();
    ASSERT_FALSE(pending.IsEmpty());
    EXPECT_EQ(JobScheduler::Wait(pending), 0);
    for (const JobHandleBase& h : blockers) JobScheduler::Wait(h);
}

TEST_F(VertexStateJobs, AMalformedStoredStateFailsTheReadWithItsCountsZero) {
    Ptr<K7GFXVertexState> stored = MakeMeshState();
    MemoryMetaStream w;
    ASSERT_EQ(Perform(*stored, MetaOperation_Serialize, &w), eMetaOp_Succeed);
    const MemoryMetaStream::Bytes good = w.GetBytes();
    const MemoryMetaStream::Bytes async = w.GetBytes(MetaStream::eSection_Async);
    auto put = [](MemoryMetaStream::Bytes& bytes, size_t at, uint32_t value) {
        std::memcpy(bytes.data() + at, &value, 4);
    };
    // Attribute i's fields start at 16 + 20 i: kind, format, index, buffer, offset. Buffer j's members
    // (usage, format, usage flags, count, stride) follow at 76 + 20 j; the index buffer comes first.
    const struct {
        const char* label;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"33 attributes", 12, 33},
        {"33 vertex buffers", 8, 33},
        {"5 index buffers", 4, 5},
        {"a buffer past the count", 16 + 20 * 1 + 12, 2},
        {"format 43", 16 + 4, 43},
        {"kind 7", 16, 7},
        {"kind -2", 16, uint32_t(-2)},
        {"offset past the stride", 16 + 20 * 2 + 16, 8},
        {"a stride too small", 76 + 20 * 1 + 16, 8},
    };
    for (const auto& c : cases) {
        MemoryMetaStream::Bytes bad = good;
        put(bad, c.at, c.value);
        MetaStream r;
        ASSERT_TRUE(AttachReader(r, BuildStreamBytes(bad, {}, async)));
        Ptr<K7GFXVertexState> loaded(new K7GFXVertexState);
        EXPECT_EQ(Perform(*loaded, MetaOperation_Serialize, &r), eMetaOp_Fail) << c.label;
        EXPECT_EQ(loaded->mAttributeCount + loaded->mVertexBufferCount + loaded->mIndexBufferCount, 0u)
            << c.label;
        EXPECT_EQ(loaded->GetJobOwner().Wait(), 0) << c.label << ": no job was started";
        EXPECT_GE(mLog.Lines().size(), 1u) << c.label;
    }
}

}  // namespace vertexstatejobs_test
