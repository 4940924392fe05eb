// GPU resources and buffers: the deferred release by frame and GPU stamp,
// the buffer pool's reuse rules and fence ring, and a mesh buffer stored and
// loaded back through a memory stream and its creation job.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/diag/rendermemory.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/k7gfxresource.h"
#include "gameengine/render/gfx/renderframe.h"
#include "render/renderframetest.h"
#include "render/rendertest.h"
#include "support/memorymetastream.h"
#include "support/performoperation.h"

namespace gfxbuffer_test {

using renderframetest::ScopedGfxResources;

// The destructor adds one to a counter owned by the test, so a deletion stays visible after the
// object is gone. The counter must outlive the probe, since the probe keeps only its address.
struct Probe : K7GFXResource {
    explicit Probe(int* deaths) : mpDeaths(deaths) {}
    ~Probe() override { ++*mpDeaths; }
    int* mpDeaths;
};

TEST(GfxResources, AReleasedResourceWaitsForItsLastFrameAndItsGpuStamp) {
    ScopedGfxResources scope;
    int deaths = 0;
    auto* r = new Probe(&deaths);
    K7GFXResource::MarkUsedInFrame(r, 10);
    K7GFXResource::RaiseGpuFrame(r, 7);
    // The count has to rise to one first, because it is the fall of the last reference that hands
    // the probe to the manager's release list.
    r->ModifyRefCount(1);
    r->ModifyRefCount(-1);  // released in frame 12: it waits
    K7GFXResourceManager* m = K7GFXResourceManager::Get();
    EXPECT_EQ(m->GetCount(K7GFXResource::eList_Release), 1);
    const struct {
        uint32_t releaseFrame, completedGpuFrame;
        int deaths;
    } steps[] = {
        {9, 0xFFFFFFFF, 0},  // a frame up to 9 may still use it
        {10, 6, 0},          // the GPU has not finished its frame
        {10, 7, 1},
    };
    // The steps run in order on the same probe, and both limits must be reached before it dies. In
    // the first step the GPU limit is at its maximum, so only frame 10 being above 9 holds the
    // probe. In the second, frame 10 is reached but stamp 7 is above 6. The third meets both with
    // equal values, which is enough.
    for (const auto& s : steps) {
        K7GFXResourceManager::ReleaseDeferred(s.releaseFrame, s.completedGpuFrame);
        EXPECT_EQ(deaths, s.deaths) << s.releaseFrame << "/" << s.completedGpuFrame;
    }
    EXPECT_EQ(m->GetCount(K7GFXResource::eList_Release), 0);
}

TEST(GfxResources, OneReleaseDeletesTheThousandAndOneOldest) {
    ScopedGfxResources scope;
    // The vector gets its full size up front, because every probe keeps the address of its own
    // element and a later growth would move the elements.
    std::vector<int> deaths(2500, 0);
    for (int& d : deaths) {
        // No frame or GPU stamp is set on these probes, so the limits of 100 hold none of them
        // back and only the cap per call decides how many die.
        auto* r = new Probe(&d);
        r->ModifyRefCount(1);
        r->ModifyRefCount(-1);
    }
    K7GFXResourceManager::ReleaseDeferred(100, 100);
    // Elements 0 to 1000 were released first and must be the ones deleted, each exactly once. The
    // other 2500 - 1001 = 1499 stay untouched in the list.
    EXPECT_EQ(std::count(deaths.begin(), deaths.begin() + 1001, 1), 1001);
    EXPECT_EQ(std::count(deaths.begin() + 1001, deaths.end(), 0), 1499);
    EXPECT_EQ(K7GFXResourceManager::Get()->GetCount(K7GFXResource::eList_Release), 1499);
    // The second call takes 1001 of the remaining 1499 and leaves 498, which the third call
    // deletes. The final count looks for the value 1, so a probe deleted twice would fail it too.
    K7GFXResourceManager::ReleaseDeferred(100, 100);
    K7GFXResourceManager::ReleaseDeferred(100, 100);
    EXPECT_EQ(std::count(deaths.begin(), deaths.end(), 1), 2500);
}

TEST(GfxResources, WithoutAManagerTheLastReferenceDeletesAtOnce) {
    // This test has no ScopedGfxResources and shuts the manager down itself, so there is no
    // release list for the probe to wait in.
    K7GFXResourceManager::Shutdown();
    int deaths = 0;
    auto* r = new Probe(&deaths);
    r->ModifyRefCount(1);
    r->ModifyRefCount(-1);
    EXPECT_EQ(deaths, 1);
}

// A constant attribute: one immutable element (usage 0x81) whose CPU copy
// holds the four floats converted into the format.
TEST(GfxBuffers, AConstantAttributeIsOneConvertedElement) {
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    struct Case {
        int32_t format;
        uint32_t stride;
        std::vector<uint8_t> bytes;
    };
    // In F32x4 the expected bytes are the 16 bytes of the input floats unchanged. In UN8x4 each
    // float becomes one byte, 1.0 as 255 and 0.0 as 0, so the stride drops to 4.
    std::vector<uint8_t> floats(16);
    std::memcpy(floats.data(), red, sizeof red);
    const Case cases[] = {
        {eGFXPlatformFormat_F32x4, 16, floats},
        {eGFXPlatformFormat_UN8x4, 4, {255, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        Ptr<K7GFXBuffer> b = K7GFXBuffer::CreateConstantVertexBuffer(c.format, red);
        ASSERT_TRUE(b) << "format " << c.format;
        EXPECT_EQ(b->mBufferUsage, 0x81u);
        EXPECT_EQ(b->mResourceUsage, eGFXPlatformAccess_Immutable);
        EXPECT_EQ(b->mCount, 1u);
        EXPECT_EQ(b->mStride, c.stride);
        // This check has to end the test on failure, as the comparison after it reads through the
        // pointer.
        ASSERT_NE(b->GetCPUCopy(), nullptr);
        EXPECT_EQ(std::memcmp(b->GetCPUCopy(), c.bytes.data(), c.bytes.size()), 0) << "format " << c.format;
    }
}

// Frames of the pool tests, each with its own pool context.
class BufferPool : public ::testing::Test {
protected:
    // The context is declared before the frame because the frame's constructor receives its
    // address. Members are built in declaration order and destroyed in reverse, so the context is
    // there for the frame's whole life.
    struct Frame {
        Frame(LinearHeap* heap, uint32_t number) : mFrame(heap, &mContext, number, 0) {}
        K7GFXBufferPoolContext mContext;
        RenderFrame mFrame;
    };
    // Each frame is allocated on its own, so the returned pointer, and the context address inside
    // the frame, stay valid when the vector grows. Numbers start at 1, since the counter is raised
    // before use.
    Frame* NewFrame() {
        mFrames.push_back(std::make_unique<Frame>(&mHeap, ++mNumber));
        return mFrames.back().get();
    }
    // Takes one buffer for the frame and checks that a key with CPU write access also yields a
    // pointer to write through. The result is a bare pointer that holds no reference. The checks
    // are EXPECTs because gtest's ASSERTs cannot be used in a function that returns a value.
    K7GFXBuffer* Take(Frame* f, const K7GFXBufferKey& key) {
        K7GFXBufferPool::BufferResult r;
        EXPECT_TRUE(K7GFXBufferPool::Acquire(&f->mFrame, &r, key));
        if (key.mAccess & K7GFXBufferKey::eAccess_CPUWrite) {
            EXPECT_NE(r.mpWrite, nullptr);
        }
        return r.mpBuffer;
    }
    // Describes eight F32x4 elements. A stride of 0 leaves the element size to the format, which
    // makes it 16 bytes.
    static K7GFXBufferKey Key(uint32_t access, uint32_t stride = 0) {
        K7GFXBufferKey k;
        k.mFormat = eGFXPlatformFormat_F32x4;
        k.mAccess = access;
        k.mUsage = eGFXPlatformBuffer_ShaderResource;
        k.mCount = 8;
        k.mStride = stride;
        return k;
    }
    // The frames were built on mHeap and their contexts list pool entries, so they go first, while
    // the heap and the pool's scope still exist.
    void TearDown() override { mFrames.clear(); }

    // Declared first, so it is built before the heap and the frames and destroyed after them.
    ScopedGfxResources mScope;
    LinearHeap mHeap{0x10000};
    uint32_t mNumber = 0;
    std::vector<std::unique_ptr<Frame>> mFrames;
};

// A buffer taken with neither a CPU write nor an upload never gets a device
// buffer: the pool says so in one render log line when it makes it, and
// not again when the same buffer comes back from the pool; the other
// access modes say nothing.
TEST_F(BufferPool, ABufferTakenWithNoAccessModeIsLoggedOnceWhenItIsMade) {
    struct Case {
        uint32_t access;
        int lines;
    };
    const Case cases[] = {{0, 1},
                          {K7GFXBufferKey::eAccess_CPUWrite, 0},
                          {K7GFXBufferKey::eAccess_Upload, 0},
                          {K7GFXBufferKey::eAccess_CPUWrite | K7GFXBufferKey::eAccess_Upload, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("access " + std::to_string(c.access));
        rendertest::RenderLogCapture log;
        const K7GFXBufferKey key = Key(c.access, 16);
        Frame* a = NewFrame();
        K7GFXBuffer* first = Take(a, key);
        ASSERT_NE(first, nullptr);
        // Closing with GPU frame 0 lets even a CPU-written buffer come back in the next frame
        // without a call to RetireFences. With a real stamp the second take would get a new
        // buffer, and the count of log lines would no longer show that reuse is silent.
        K7GFXBufferPool::CloseFrame(&a->mContext, 0);
        Frame* b = NewFrame();
        EXPECT_EQ(Take(b, key), first) << "the same buffer, from the pool";
        K7GFXBufferPool::CloseFrame(&b->mContext, 0);
        EXPECT_EQ(log.Count("taken with no access mode"), c.lines) << ::testing::PrintToString(log.Lines());
    }
}

TEST_F(BufferPool, CpuWrittenBuffersComeBackOnlyOnceTheGpuCompletedTheirFrame) {
    const K7GFXBufferKey key = Key(K7GFXBufferKey::eAccess_CPUWrite);
    Frame* a = NewFrame();
    K7GFXBuffer* first = Take(a, key);
    // Two takes with the same key within one frame must give two buffers, since the first is still
    // in use by that frame.
    K7GFXBuffer* second = Take(a, key);
    EXPECT_NE(first, second);
    K7GFXBufferPool::CloseFrame(&a->mContext, 5);

    // Before the GPU finished frame 5 a new frame gets a new buffer.
    Frame* b = NewFrame();
    K7GFXBuffer* third = Take(b, key);
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    K7GFXBufferPool::CloseFrame(&b->mContext, 6);
    // Closing the frame with stamp 6 also closed the batch of stamp 5, which makes that batch
    // eligible for recycling. Stamp 4 is still too early for it, so all three buffers stay fenced.
    K7GFXBufferPool::RetireFences(4);
    EXPECT_EQ(K7GFXBufferPool::Get()->GetFencedCount(), 3u);

    K7GFXBufferPool::RetireFences(5);
    Frame* c = NewFrame();
    // A set is compared because the order in which the two buffers come back is no part of the
    // rule. The third buffer belongs to stamp 6 and must not appear.
    const std::set<K7GFXBuffer*> again{Take(c, key), Take(c, key)};
    EXPECT_EQ(again, (std::set<K7GFXBuffer*>{first, second}));
    K7GFXBufferPool::CloseFrame(&c->mContext, 0);
}

TEST_F(BufferPool, GpuOnlyBuffersAreReusedInTheNextFrameAndStrideZeroIsTheFormatSize) {
    Frame* a = NewFrame();
    K7GFXBuffer* used = Take(a, Key(0));
    // The stamp of 9 has no effect on a buffer without CPU access: nothing is fenced, and the
    // buffer is free for the next frame although no fence was retired.
    K7GFXBufferPool::CloseFrame(&a->mContext, 9);
    EXPECT_EQ(K7GFXBufferPool::Get()->GetFencedCount(), 0u);
    Frame* b = NewFrame();
    // The description with the format's size spelt out is the same one.
    EXPECT_EQ(K7GFXBufferPool::HashKey(Key(0)), K7GFXBufferPool::HashKey(Key(0, 16)));
    EXPECT_EQ(Take(b, Key(0, 16)), used);
    EXPECT_EQ(used->mStride, 16u);
    // A stride of 32 is a different description, so it must not be served with the 16-byte buffer.
    EXPECT_NE(Take(b, Key(0, 32)), used);
    K7GFXBufferPool::CloseFrame(&b->mContext, 0);
}

TEST_F(BufferPool, WithEveryFenceSlotClosedAFrameJoinsTheNewestSlot) {
    const K7GFXBufferKey key = Key(K7GFXBufferKey::eAccess_CPUWrite);
    K7GFXBufferPool* pool = K7GFXBufferPool::Get();
    for (uint32_t gpuFrame = 1; gpuFrame <= 10; ++gpuFrame) {
        Frame* f = NewFrame();
        Take(f, key);
        K7GFXBufferPool::CloseFrame(&f->mContext, gpuFrame);
        // One slot stays open for the newest frames, so at most kFenceSlots - 1 are closed. The
        // first frame closes none, the second closes the slot of the first, and so on up to 7
        // closed slots at frame 8. After that the count stands still.
        EXPECT_EQ(pool->GetClosedSlotCount(), std::min(gpuFrame - 1, K7GFXBufferPool::kFenceSlots - 1))
            << gpuFrame;
    }
    EXPECT_EQ(pool->GetFencedCount(), 10u);
    // Frames 1 to 7 had slots of their own; 8 to 10 share the newest.
    K7GFXBufferPool::RetireFences(9);
    // Seven closed slots with one buffer each are recycled. The three buffers of frames 8 to 10
    // sit in the slot that is still open.
    EXPECT_EQ(pool->GetFreeCount(), 7u);
    EXPECT_EQ(pool->GetFencedCount(), 3u);
    Frame* f = NewFrame();
    Take(f, key);
    // The seven slots are empty again, so frame 11 can close the shared slot and open one of its
    // own. Retiring 11 then recycles the three shared buffers, and only the one of frame 11, in
    // the open slot, stays fenced.
    K7GFXBufferPool::CloseFrame(&f->mContext, 11);
    K7GFXBufferPool::RetireFences(11);
    EXPECT_EQ(pool->GetFencedCount(), 1u);
}

// ---- release batches ----

TEST_F(BufferPool, AFreshBatchIsEmptyAndTheFirstFrameDoesNotCloseIt) {
    // Frame 0 marks a batch that no frame has joined yet. CloseFrame relies on it: the first frame
    // takes over such a batch instead of closing it and moving to the next slot.
    const K7GFXBufferPool::ReleaseBatch fresh;
    EXPECT_EQ(fresh.mpFirst, nullptr);
    EXPECT_EQ(fresh.mpLast, nullptr);
    EXPECT_EQ(fresh.mFrame, 0u);
    K7GFXBufferPool* pool = K7GFXBufferPool::Get();
    Frame* f = NewFrame();
    Take(f, Key(K7GFXBufferKey::eAccess_CPUWrite));
    K7GFXBufferPool::CloseFrame(&f->mContext, 40);
    EXPECT_EQ(pool->GetClosedSlotCount(), 0u) << "the write batch had no frame yet";
    EXPECT_EQ(pool->GetFencedCount(), 1u);
    K7GFXBufferPool::RetireFences(40);
    EXPECT_EQ(pool->GetFencedCount(), 1u) << "an open batch is not recycled";
}

TEST_F(BufferPool, ADestroyedBatchHandsItsEntriesToTheirBucketsWhileThePoolIsRegistered) {
    K7GFXBufferPool* pool = K7GFXBufferPool::Get();
    // Destroying an empty batch changes nothing.
    delete new K7GFXBufferPool::ReleaseBatch;
    EXPECT_EQ(pool->GetFreeCount(), 0u);

    const K7GFXBufferKey key = Key(K7GFXBufferKey::eAccess_CPUWrite);
    Frame* a = NewFrame();
    const std::set<K7GFXBuffer*> taken{Take(a, key), Take(a, key)};
    auto* batch = new K7GFXBufferPool::ReleaseBatch;
    // The list changes hands. The context's head is cleared so that the entries have one owner and
    // the frame does not return them a second time.
    batch->mpFirst = a->mContext.mpHead;
    a->mContext.mpHead = nullptr;
    // The stamp does not delay anything here: destroying the batch frees its entries at once,
    // without asking whether the GPU reached frame 3.
    batch->mFrame = 3;
    delete batch;
    EXPECT_EQ(pool->GetFreeCount(), 2u);
    EXPECT_EQ(pool->GetFencedCount(), 0u);

    // The same description finds them again, with their buffers.
    Frame* b = NewFrame();
    EXPECT_EQ((std::set<K7GFXBuffer*>{Take(b, key), Take(b, key)}), taken);
    // The one reference is that of the pool's entry. The trip through the batch must neither drop
    // it nor add another.
    for (K7GFXBuffer* buffer : taken)
        EXPECT_EQ(buffer->GetRefCount(), 1);
    K7GFXBufferPool::CloseFrame(&b->mContext, 0);
}

TEST_F(BufferPool, AfterTheUnregistrationABatchHandsNothingBack) {
    Frame* a = NewFrame();
    Take(a, Key(K7GFXBufferKey::eAccess_CPUWrite));
    Take(a, Key(0));
    auto* batch = new K7GFXBufferPool::ReleaseBatch;
    // The test keeps the head of the list itself, because after the batch is gone nothing else
    // leads to the two entries.
    K7GFXBufferPoolNode* list = a->mContext.mpHead;
    batch->mpFirst = list;
    a->mContext.mpHead = nullptr;

    // The pool has to be unregistered before the batch is deleted, otherwise the destructor would
    // hand the entries back to it.
    K7GFXBufferPool::Destroy();
    delete batch;
    // A new pool got nothing from it; the entries were left as they were.
    K7GFXBufferPool::Create();
    EXPECT_EQ(K7GFXBufferPool::Get()->GetFreeCount(), 0u);
    // Gives both entries to the new pool, which then owns them. One call takes the whole linked
    // list, although the two have different keys.
    K7GFXBufferPool::ReturnToPool(list);
    EXPECT_EQ(K7GFXBufferPool::Get()->GetFreeCount(), 2u);
}

TEST_F(BufferPool, ShutdownReleasesWhatStillWaitsInABatch) {
    const K7GFXBufferKey key = Key(K7GFXBufferKey::eAccess_CPUWrite);
    for (uint32_t gpuFrame = 1; gpuFrame <= 3; ++gpuFrame) {
        Frame* f = NewFrame();
        Take(f, key);
        Take(f, key);
        K7GFXBufferPool::CloseFrame(&f->mContext, gpuFrame);
    }
    Frame* plain = NewFrame();
    Take(plain, Key(0));
    K7GFXBufferPool::CloseFrame(&plain->mContext, 0);
    K7GFXBufferPool* pool = K7GFXBufferPool::Get();
    // Three frames with two CPU-written buffers each make 6 fenced ones. The plain buffer skips
    // the fences and is free at once, which makes 7 in all.
    ASSERT_EQ(pool->GetFencedCount(), 6u);
    ASSERT_EQ(pool->GetFreeCount(), 1u);

    // Every buffer of the pool goes to the deferred release: none is lost with its entry.
    K7GFXResourceManager* manager = K7GFXResourceManager::Get();
    // Taken as a baseline so that the check counts only what the pool's destruction adds to the
    // list.
    const int32_t waiting = manager->GetCount(K7GFXResource::eList_Release);
    K7GFXBufferPool::Destroy();
    EXPECT_EQ(K7GFXBufferPool::Get(), nullptr);
    EXPECT_EQ(manager->GetCount(K7GFXResource::eList_Release), waiting + 7);
    // Registers a pool again before the fixture's scope ends.
    K7GFXBufferPool::Create();
}

// The device's memory provider gives the object cache the pool's free objects.
class PooledMemory : public rendertest::BackendTest {
protected:
    PooledMemory() : BackendTest(rendertest::Device::Null) {}
};

TEST_F(PooledMemory, ReleasingPooledMemoryFreesThePoolsFreeObjects) {
    LinearHeap heap(0x10000);
    K7GFXBufferPoolContext context;
    {
        // The frame lives in an inner block, so it is gone before its context is closed, while the
        // context, declared outside, survives it.
        RenderFrame frame(&heap, &context, 3, 0);
        K7GFXBufferPool::BufferResult r;
        K7GFXBufferKey key;
        key.mFormat = eGFXPlatformFormat_F32x4;
        key.mUsage = eGFXPlatformBuffer_ShaderResource;
        key.mCount = 64;
        ASSERT_TRUE(K7GFXBufferPool::Acquire(&frame, &r, key));
        RenderFrame::UploadSpace space;
        // The upload request puts a second buffer on the context, a whole chunk of at least
        // kUploadChunkMinWords words however small the request is. That is why two objects are
        // free after the close.
        ASSERT_TRUE(frame.AllocateUploadSpace(1, &space));
    }
    K7GFXBufferPool::CloseFrame(&context, 0);
    K7GFXBufferPool* pool = K7GFXBufferPool::Get();
    ASSERT_EQ(pool->GetFreeCount(), 2u);
    // Asking for a single byte must free just one object, as the release stops once the wanted
    // amount is reached. The later request for 1 GB is more than the pool holds and empties it.
    EXPECT_GE(RenderMemory::ReleasePooledMemory(1), 1u);
    EXPECT_EQ(pool->GetFreeCount(), 1u);
    EXPECT_GE(RenderMemory::ReleasePooledMemory(1u << 30), uint64_t(RenderFrame::kUploadChunkMinWords) * 4);
    EXPECT_EQ(pool->GetFreeCount(), 0u);
    RenderMemory::FinishPendingDeletions();  // no render thread: nothing to do
}

// A mesh buffer stored with its CPU copy and loaded on a worker; reads take
// their blocks from the async heap.
class MeshBufferLoad : public rendertest::BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        Memory::InitializeAllocators();
        // Another user of the process may already have made the heap. The flag records whether
        // this fixture created it, so that TearDown shuts down only its own.
        mbOwnAsyncHeap = !AsyncHeap::Exists();
        if (mbOwnAsyncHeap) {
            ASSERT_TRUE(AsyncHeap::Create());
        }
    }
    void TearDown() override {
        // The heap goes before the backend, the reverse of the order in SetUp.
        if (mbOwnAsyncHeap) AsyncHeap::Shutdown();
        BackendTest::TearDown();
    }
    bool mbOwnAsyncHeap = false;
};

TEST_F(MeshBufferLoad, AStoredBufferLoadsThroughItsCreateJobAndReadsBackEqual) {
    jobtest::ScopedScheduler scheduler(2, 2);
    ASSERT_TRUE(scheduler.ok);
    const std::vector<float> values = renderframetest::Ramp(16, 0.5f);
    Ptr<K7GFXBuffer> stored(K7GFXBuffer::Create(eGFXPlatformBuffer_Vertex, 4, eGFXPlatformFormat_F32x4,
                                                eGFXPlatformAccess_Immutable));
    // Four elements of 16 bytes are the 64 bytes of the 16 floats. This CPU copy is what
    // serialization writes to the async section, apart from the members.
    std::memcpy(stored->AllocateCPUData(4), values.data(), 64);
    MemoryMetaStream w;
    ASSERT_EQ(Perform(*stored, MetaOperation_Serialize, &w), eMetaOp_Succeed);
    const MemoryMetaStream::Bytes async = w.GetBytes(MetaStream::eSection_Async);
    EXPECT_EQ(async.size(), 64u);

    MetaStream r;
    ASSERT_TRUE(AttachReader(r, BuildStreamBytes(w.GetBytes(), {}, async)));
    // Starts with no usage, count or format, so the values checked below can only have come from
    // the stream.
    Ptr<K7GFXBuffer> loaded(K7GFXBuffer::Create(0, 0, eGFXPlatformFormat_None, eGFXPlatformAccess_Default));
    ASSERT_EQ(Perform(*loaded, MetaOperation_Serialize, &r), eMetaOp_Succeed);
    EXPECT_EQ(loaded->mResourceUsage, int32_t(eGFXPlatformAccess_Immutable));
    EXPECT_EQ(loaded->mBufferFormat, int32_t(eGFXPlatformFormat_F32x4));
    EXPECT_EQ(loaded->mBufferUsage, uint32_t(eGFXPlatformBuffer_Vertex));
    EXPECT_EQ(loaded->mCount, 4u);
    EXPECT_EQ(loaded->mStride, 16u);
    // Serialization read just the members. The vertex data is read and the device buffer made by
    // this job, so the reader must stay alive until the wait returns.
    const JobHandleBase job = loaded->LoadDataAndCreate(&r);
    ASSERT_FALSE(job.IsEmpty());
    EXPECT_EQ(JobScheduler::Wait(job), 0);
    EXPECT_EQ(loaded->GetJobOwner().Wait(), 0);
    // After the job the buffer no longer holds on to the stream it was loaded from.
    EXPECT_FALSE(loaded->GetSourceStream());
    ASSERT_NE(loaded->GetPlatformBuffer(), nullptr);
    EXPECT_EQ(renderframetest::ReadBack(loaded.get()), values);
}

TEST_F(MeshBufferLoad, ASizeItsDataSectionCannotHoldFailsTheLoad) {
    jobtest::ScopedScheduler scheduler(1, 1);
    Ptr<K7GFXBuffer> stored(K7GFXBuffer::Create(eGFXPlatformBuffer_Vertex, 4, eGFXPlatformFormat_F32x4,
                                                eGFXPlatformAccess_Immutable));
    std::memset(stored->AllocateCPUData(4), 0, 64);
    MemoryMetaStream w;
    ASSERT_EQ(Perform(*stored, MetaOperation_Serialize, &w), eMetaOp_Succeed);
    const MemoryMetaStream::Bytes async = w.GetBytes(MetaStream::eSection_Async);
    // The section holds 64 bytes. Five elements need 5 * 16 = 80. The second product is
    // 0x100000010, which cut to 32 bits is only 16 and would seem to fit, so the size has to be
    // computed in 64 bits.
    const struct {
        const char* label;
        uint32_t count, stride;
    } cases[] = {
        {"one element more", 5, 16},
        {"a product past 32 bits", 0x10000001, 16},
    };
    for (const auto& c : cases) {
        // Each case needs a new reader, as the previous one has already been read from.
        MetaStream r;
        ASSERT_TRUE(AttachReader(r, BuildStreamBytes(w.GetBytes(), {}, async)));
        Ptr<K7GFXBuffer> loaded(
            K7GFXBuffer::Create(0, 0, eGFXPlatformFormat_None, eGFXPlatformAccess_Default));
        ASSERT_EQ(Perform(*loaded, MetaOperation_Serialize, &r), eMetaOp_Succeed);
        // The sizes are changed after the members were read, so the stream itself is intact and
        // the failure comes from LoadDataAndCreate alone.
        loaded->mCount = c.count;
        loaded->mStride = c.stride;
        // The failure shows in two ways: no job is returned, and a wait on the buffer's job owner
        // gives a non-zero result. Code that looks only at the owner therefore still learns of it.
        EXPECT_TRUE(loaded->LoadDataAndCreate(&r).IsEmpty()) << c.label;
        EXPECT_NE(loaded->GetJobOwner().Wait(), 0) << c.label;
        EXPECT_EQ(loaded->GetPlatformBuffer(), nullptr) << c.label;
    }
}

}  // namespace gfxbuffer_test
