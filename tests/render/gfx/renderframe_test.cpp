// Render frames: what recording takes from which heap and counts, upload
// space in chunks, the texture stream queue, and processing: its order, work
// that is not ready, failures with what was missing, callbacks kept for the
// next processing, and uploads and copies that reach the device.
#include "gameengine/render/gfx/renderframe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/k7renderresource.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/render/gfx/texturestreamqueue.h"
#include "core/jobtest.h"
#include "platform/os/time.h"
#include "render/renderframetest.h"
#include "render/rendertest.h"

namespace renderframe_test {

using renderframetest::ScopedGfxResources;

// A frame on its own heap, with the table declared.
class Frames : public ::testing::Test {
protected:
    // The frame number 40 is the one the tests pass to Process and expect as a buffer's last used
    // frame.
    explicit Frames(int32_t pageBytes = 0x80000) : mHeap(pageBytes), mFrame(&mHeap, &mPool, 40, 0) {}
    void SetUp() override { DeclareParameterBuffers(); }
    // Runs before the fixture's members are destroyed, so the pool is closed while the frame and
    // its heap still exist.
    void TearDown() override { K7GFXBufferPool::CloseFrame(&mPool, 0); }

    // The declaration order matters: the frame holds pointers to the heap and the pool, so both
    // must be built before it and outlive it.
    ScopedGfxResources mScope;
    LinearHeap mHeap;
    K7GFXBufferPoolContext mPool;
    RenderFrame mFrame;
};

// A size of 0 means the whole buffer of that kind, and the table counts in words: 180 words are
// 720 bytes. A size that is given wins over the kind's own, so kind 0 adds 720 + 64 = 784 bytes in
// two updates. Kind -1 adds its 48 bytes to the total but to no kind.
TEST_F(Frames, AWholeBufferUpdateTakesTheKindsSizeAndKindMinusOneCountsOnlyInTheTotals) {
    K7EffectParameterBuffer buffer;
    const struct {
        int32_t kind;
        uint32_t size;
        uint32_t expectBytes;
    } cases[] = {
        {0, 0, 4 * 180},  // BufferCamera: 180 words
        {3, 0, 4 * K7EffectParameterTable::GetEntry(3).mSize},
        {0, 64, 64},
        {-1, 48, 48},
    };
    uint32_t total = 0, kind0 = 0;
    for (const auto& c : cases) {
        EXPECT_NE(mFrame.AllocateResourceUpdate(&buffer, 0, c.size, c.kind), nullptr) << c.kind;
        total += c.expectBytes;
        if (c.kind == 0) kind0 += c.expectBytes;
        EXPECT_EQ(mFrame.GetConstantBytes(), total) << c.kind;
    }
    EXPECT_EQ(mFrame.GetKindBytes(0), kind0);
    EXPECT_EQ(mFrame.GetKindBytes(3), 4 * K7EffectParameterTable::GetEntry(3).mSize);
    EXPECT_EQ(mFrame.GetCount(RenderFrame::eList_ConstantUpdates), 4);
    // Recording stamps the buffer with the frame's number at once, before the frame is processed.
    EXPECT_EQ(buffer.GetLastUsedFrame(), 40u);
    EXPECT_EQ(mFrame.Process(nullptr, nullptr, nullptr, RenderFrame::eMode_Attempt, 40, 1, 0), 0);
}

// Frames on 512 KiB pages: blocks above half a page come from the async heap.
class LargeBlocks : public Frames {
protected:
    // Half of a 512 KiB page is 256 KiB, so the tests use a 300 KiB block for the large path and a
    // 200 KiB block for the page path.
    LargeBlocks() : Frames(0x80000) {}
    void SetUp() override {
        Frames::SetUp();
        // The async heap is shared by the process. The fixture creates it when there is none and
        // remembers that, so TearDown does not shut down a heap somebody else made.
        mbOwnAsyncHeap = !AsyncHeap::Exists();
        if (mbOwnAsyncHeap) {
            ASSERT_TRUE(AsyncHeap::Create());
        }
    }
    void TearDown() override {
        Frames::TearDown();
        if (mbOwnAsyncHeap) AsyncHeap::Shutdown();
    }
    static uint32_t AsyncUsed() {
        uint32_t used = 0;
        AsyncHeap::GetUsage(&used, nullptr);
        return used;
    }
    bool mbOwnAsyncHeap = false;
};

TEST_F(LargeBlocks, ALargeBlockComesFromTheAsyncHeapUntilItIsApplied) {
    K7EffectParameterBuffer buffer;
    // The size is in words: 0x20000 words are 512 KiB, enough room for either block.
    buffer.Configure(0x20000, K7EffectParameterBuffer::eUsage_Deferred);
    const uint32_t before = AsyncUsed();
    ASSERT_NE(mFrame.AllocateResourceUpdate(&buffer, 0, 300 * 1024, -1), nullptr);
    // The comparisons of async heap usage leave 4096 bytes of slack, so they do not depend on its
    // exact bookkeeping.
    EXPECT_GE(AsyncUsed(), before + 300 * 1024 - 4096);
    const int32_t freeInPage = mHeap.GetFreeBytesInPage();
    // The 300 KiB block must not have touched the page: of its 512 KiB more than 500 are still
    // free, and the rest leaves room for the record itself.
    EXPECT_GT(freeInPage, 500 * 1024);
    const uint32_t afterLarge = AsyncUsed();
    // 200 KiB is under half a page, so the async heap's usage stays as it was and the page loses
    // at least that much.
    ASSERT_NE(mFrame.AllocateResourceUpdate(&buffer, 0, 200 * 1024, -1), nullptr);
    EXPECT_EQ(AsyncUsed(), afterLarge);
    EXPECT_LE(mHeap.GetFreeBytesInPage(), freeInPage - 200 * 1024);
    EXPECT_EQ(mFrame.Process(nullptr, nullptr, nullptr, RenderFrame::eMode_Attempt, 40, 1, 0), 0);
    // Applying the update gives the large block back right away. The frame itself is still alive
    // here, so this does not wait for its destructor.
    EXPECT_LE(AsyncUsed(), before + 4096);
}

TEST_F(LargeBlocks, WithoutTheAsyncHeapALargeBlockComesFromTheFrameHeap) {
    // Taking the heap away makes the large block fall back to the frame's own heap instead of
    // failing.
    AsyncHeap::Shutdown();
    K7EffectParameterBuffer buffer;
    buffer.Configure(0x20000, K7EffectParameterBuffer::eUsage_Deferred);
    auto* block = static_cast<uint8_t*>(mFrame.AllocateResourceUpdate(&buffer, 0, 300 * 1024, -1));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5A, 300 * 1024);
    EXPECT_EQ(mFrame.Process(nullptr, nullptr, nullptr, RenderFrame::eMode_Attempt, 40, 1, 0), 0);
    // The whole block was filled, so its last byte, at offset 307199, shows that the copy reached
    // the end.
    EXPECT_EQ(static_cast<const uint8_t*>(buffer.GetCPUCopy())[300 * 1024 - 1], 0x5A);
    // TearDown shuts the heap down when the fixture made it, so there has to be one again by then.
    if (mbOwnAsyncHeap) {
        ASSERT_TRUE(AsyncHeap::Create());
    }
}

TEST_F(LargeBlocks, ARecordNeverAppliedGivesItsAsyncBlockBack) {
    const uint32_t before = AsyncUsed();
    {
        // A local frame on a local heap, so that its destructor runs inside the test. Going out of
        // scope unprocessed, the frame must free the async block that its record still owns.
        LinearHeap heap(0x80000);
        RenderFrame frame(&heap, nullptr, 3, 0);
        K7EffectParameterBuffer buffer;
        ASSERT_NE(frame.AllocateResourceUpdate(&buffer, 0, 300 * 1024, -1), nullptr);
        EXPECT_GT(AsyncUsed(), before);
    }
    EXPECT_LE(AsyncUsed(), before + 4096);
}

// Requests are in words and are rounded up to 64, so one word takes 64 words, which is 256 bytes,
// and the second request starts at offset 64. The third takes all that is left after those 128
// words and still fits the same buffer.
TEST_F(Frames, UploadSpaceIsHandedOutInSixtyFourWordStepsOfAChunk) {
    RenderFrame::UploadSpace a, b, c, d;
    ASSERT_TRUE(mFrame.AllocateUploadSpace(1, &a));
    ASSERT_TRUE(mFrame.AllocateUploadSpace(1, &b));
    EXPECT_EQ(a.mpBuffer, b.mpBuffer);
    EXPECT_EQ(a.mOffset, 0u);
    EXPECT_EQ(b.mOffset, 64u);
    EXPECT_EQ(static_cast<uint8_t*>(b.mpData) - static_cast<uint8_t*>(a.mpData), 256);
    EXPECT_EQ(a.mpBuffer->GetSize(), uint32_t(RenderFrame::kUploadChunkMinWords));
    // The rest of the chunk, then more than a whole chunk holds.
    ASSERT_TRUE(mFrame.AllocateUploadSpace(RenderFrame::kUploadChunkMinWords - 128, &c));
    EXPECT_EQ(c.mpBuffer, a.mpBuffer);
    ASSERT_TRUE(mFrame.AllocateUploadSpace(9000, &d));
    EXPECT_NE(d.mpBuffer, a.mpBuffer);
    // 9000 words round up to 141 steps of 64, which is 9024, and a request that large gets a
    // buffer of exactly its rounded size.
    EXPECT_EQ(d.mpBuffer->GetSize(), 9024u);
    EXPECT_EQ(d.mOffset, 0u);
}

// What the streaming hooks saw, and the clock that streaming advances.
struct StreamWatch {
    std::mutex mLock;
    std::vector<std::string> mCalls;
    // Both flags are answers the test sets for the hooks: whether a texture is busy and whether it
    // is already resident.
    bool mbBusy = false;
    bool mbResident = false;
    void Add(const std::string& s) {
        std::lock_guard<std::mutex> l(mLock);
        mCalls.push_back(s);
    }
};
// The hooks are plain functions without captures and find the running test's record through this
// pointer. It is null outside the streaming tests.
StreamWatch* gWatch = nullptr;
// A fake clock that moves when a texture is streamed and at no other time, so elapsed time in the
// queue is exact. It is not reset, and differences are what count.
int64_t gClockNs = 0;

const K7TextureStreaming::Hooks kStreamHooks{
    [](K7Texture*) { return gWatch->mbResident; },
    [](K7Texture*) { return gWatch->mbBusy; },
    [](K7Texture*, float) {
        gWatch->Add("stream");
        gClockNs += 1000000;  // each streamed texture takes a millisecond
        return true;
    },
    [](K7Texture*) {
        gWatch->Add("complete");
        return true;
    },
    [](K7Texture*) { return true; },
    [](K7Texture*, const float*, const float*, int32_t) {
        gWatch->Add("fill");
        return true;
    },
};

class Streaming : public Frames {
protected:
    // gWatch is set before the hooks are installed, since they use it without a check. The queue
    // is emptied as well, because it is shared and could hold entries from elsewhere.
    void SetUp() override {
        Frames::SetUp();
        gWatch = &mWatch;
        K7TextureStreaming::SetHooks(&kStreamHooks);
        TextureStreamQueue::Clear();
        for (K7Texture& t : mTextures) {
            t.mWidth = t.mHeight = 4;
            t.mNumMipLevels = 1;
        }
    }
    // The queue holds pointers to this fixture's textures, so it is cleared before they go. The
    // hooks come off before gWatch turns null, because they would dereference it.
    void TearDown() override {
        TextureStreamQueue::Clear();
        K7TextureStreaming::SetHooks(nullptr);
        os::SetClockOverride(nullptr);
        gWatch = nullptr;
        Frames::TearDown();
    }
    StreamWatch mWatch;
    K7Texture mTextures[10];
};

// Requests with a second argument of 0 land in the shared queue here. The same texture is queued
// twice without merging, so the queue holds 3 entries and the texture counts 2 of them. Cancelling
// removes both and leaves the other texture's entry.
TEST_F(Streaming, ATextureQueuedTwiceLeavesTheQueueWhole) {
    K7Texture& t = mTextures[0];
    EXPECT_TRUE(mFrame.RequestTextureStream(&t, 0, 1.0f));
    EXPECT_TRUE(mFrame.RequestTextureStream(&mTextures[1], 0, 1.0f));
    EXPECT_TRUE(mFrame.RequestTextureStream(&t, 0, 2.0f));
    EXPECT_EQ(TextureStreamQueue::GetCount(), 3);
    EXPECT_EQ(t.mStreamQueuedCount.load(), 2);
    mFrame.CancelTextureStream(&t);
    EXPECT_EQ(t.mStreamQueuedCount.load(), 0);
    EXPECT_EQ(TextureStreamQueue::GetCount(), 1);
    // A resident texture is not asked for.
    mWatch.mbResident = true;
    EXPECT_FALSE(mFrame.RequestTextureStream(&t, 0, 1.0f));
}

TEST_F(Streaming, ServicingStopsOnceItStreamedForThreeMilliseconds) {
    os::SetClockOverride([] { return gClockNs; });
    for (K7Texture& t : mTextures)
        TextureStreamQueue::Push(&t, 1.0f);
    // Starting a new stream frame makes ServicedThisFrame false, whatever ran before this test.
    K7TextureStreaming::AdvanceStreamFrame();
    EXPECT_FALSE(TextureStreamQueue::ServicedThisFrame());
    TextureStreamQueue::Service();
    EXPECT_TRUE(TextureStreamQueue::ServicedThisFrame());
    // Each stream call moves the clock by 1 ms, so the limit is reached after the third. Textures
    // 9, 8 and 7 leave the queue and the 7 entries for textures 0 to 6 stay.
    EXPECT_EQ(mWatch.mCalls.size(), 3u);
    EXPECT_EQ(TextureStreamQueue::GetCount(), 7);
    // The newest went first; the rest are stamped with the frame that asked.
    EXPECT_EQ(mTextures[9].mStreamQueuedCount.load(), 0);
    EXPECT_EQ(mTextures[0].mStreamQueuedCount.load(), 1);
    EXPECT_EQ(mTextures[0].mStreamRequestFrame, K7TextureStreaming::GetStreamFrame());
}

// Render-thread callbacks that log their name and answer as told.
struct Answer {
    const char* mpName;
    // What a callback's answer does to the frame: 0 is a failure and makes Process answer -1, 1
    // means done, and 2 means done for now but to be called again at the next processing.
    int32_t mAnswer;
    std::vector<std::string>* mpLog;
};
// The user pointer is an Answer owned by the test, which must stay alive as long as the frame may
// call back. The name goes into the watch too, so callbacks can be ordered against the streaming
// hooks.
int32_t Answering(uint32_t, void* user) {
    auto* a = static_cast<Answer*>(user);
    a->mpLog->push_back(a->mpName);
    if (gWatch) gWatch->Add(a->mpName);
    return a->mAnswer;
}

TEST_F(Streaming, ProcessingStreamsThenCallsBackThenFillsAndCallbacksAnsweringTwoRunAgainInOrder) {
    std::vector<std::string> log;
    Answer a{"a", 2, &log}, b{"b", 1, &log}, c{"c", 2, &log};
    const float start[4] = {0, 0, 0, 1}, end[4] = {1, 1, 1, 1};
    // The fill is recorded first and the stream request last, the reverse of the order they must
    // run in, so the result cannot come from recording order.
    mFrame.AddTextureFill(&mTextures[0], start, end, 4);
    mFrame.AddRenderThreadCallback(&Answering, &a);
    mFrame.AddRenderThreadCallback(&Answering, &b);
    mFrame.AddRenderThreadCallback(&Answering, &c);
    EXPECT_TRUE(mFrame.RequestTextureStream(&mTextures[1], 1, 1.0f));
    // The final attempt streams the texture completely and waits for nothing else.
    EXPECT_EQ(mFrame.Process(nullptr, nullptr, nullptr, RenderFrame::eMode_Final, 40, 1, 0), 0);
    EXPECT_EQ(mWatch.mCalls, (std::vector<std::string>{"complete", "a", "b", "c", "fill"}));
    EXPECT_EQ(mTextures[1].mStreamFrameRequestCount, 0);
    // The callbacks that answered 2, a and c, are kept, while b is dropped. They run again below
    // in the order they were added.
    EXPECT_EQ(mFrame.GetCount(RenderFrame::eList_RenderThreadCallbacks), 2);
    log.clear();
    EXPECT_EQ(mFrame.Process(nullptr, nullptr, nullptr, RenderFrame::eMode_Attempt, 40, 2, 0), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
}

TEST_F(Streaming, WorkNotReadyAnswersOneAndAFailureAnswersMinusOneWithWhatWasMissing) {
    std::vector<std::string> log;
    Answer fails{"fails", 0, &log};
    // A busy texture is not streamed at all: Process answers 1, the hook stays silent and the
    // request remains in the frame's list.
    mWatch.mbBusy = true;
    EXPECT_TRUE(mFrame.RequestTextureStream(&mTextures[2], 1, 1.0f));
    RenderFrame::Shortfall missing;
    EXPECT_EQ(mFrame.Process(&missing, nullptr, nullptr, RenderFrame::eMode_Attempt, 40, 1, 0), 1);
    EXPECT_EQ(mFrame.GetCount(RenderFrame::eList_StreamRequests), 1);
    EXPECT_TRUE(mWatch.mCalls.empty());
    // Not busy, the texture streams at its priority and the request waits for it.
    mWatch.mbBusy = false;
    // Streaming was started, but the texture is still not resident, so the answer is 1 again, not
    // 0.
    EXPECT_EQ(mFrame.Process(&missing, nullptr, nullptr, RenderFrame::eMode_Attempt, 40, 1, 0), 1);
    EXPECT_EQ(mWatch.mCalls, (std::vector<std::string>{"stream"}));
    // Without this the waiting request would still hold the frame back, and the processings below
    // could not come down to the callback alone.
    mFrame.CancelTextureStream(&mTextures[2]);
    EXPECT_EQ(mTextures[2].mStreamFrameRequestCount, 0);

    mFrame.AddRenderThreadCallback(&Answering, &fails);
    // Stands in for allocations that failed during the work. When a processing fails, the
    // shortfall reports the two sizes, main memory first and GPU memory second.
    Memory::RecordFailedAllocation(4096);
    Memory::RecordFailedGpuAllocation(65536);
    EXPECT_EQ(mFrame.Process(&missing, nullptr, nullptr, RenderFrame::eMode_Attempt, 40, 1, 0), -1);
    EXPECT_EQ(missing.mPrimary, 4096);
    EXPECT_EQ(missing.mSecondary, 65536);
    // The callback that failed stays for the next attempt.
    EXPECT_EQ(mFrame.GetCount(RenderFrame::eList_RenderThreadCallbacks), 1);
    fails.mAnswer = 1;
    EXPECT_EQ(mFrame.Process(&missing, nullptr, nullptr, RenderFrame::eMode_Attempt, 40, 1, 0), 0);
    // One call failed and one succeeded. The same Shortfall is passed both times, so the zero
    // checked next shows that a successful processing clears the earlier sizes.
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(missing.mPrimary, 0);
}

std::vector<float> Ramp16(float base) { return renderframetest::Ramp(16, base); }

// `part` over floats 8 to 11 of `base`.
std::vector<float> Spliced(std::vector<float> base, const std::vector<float>& part) {
    // Float 8 is byte 32, the offset of the partial updates below. Nothing checks the length, so
    // the part must not be longer than the floats from there to the end of the base.
    std::copy(part.begin(), part.end(), base.begin() + 8);
    return base;
}

// Uploads and copies of a processed frame, read back from the device.
class FrameUploads : public rendertest::BackendTest {
protected:
    // The device comes up before the buffers are declared, and TearDown goes the other way: the
    // pool is closed while the device still exists.
    void SetUp() override {
        BackendTest::SetUp();
        DeclareParameterBuffers();
    }
    void TearDown() override {
        K7GFXBufferPool::CloseFrame(&mPool, 0);
        BackendTest::TearDown();
    }
    // There is no frame member here: each test makes its frames locally, so they are gone before
    // TearDown closes the pool they use.
    LinearHeap mHeap{0x80000};
    K7GFXBufferPoolContext mPool;
};

TEST_F(FrameUploads, UploadedAndCopiedBuffersReadBackTheirData) {
    const std::vector<float> written = renderframetest::Ramp(16, 1.0f);
    const std::vector<float> own = renderframetest::Ramp(16, 100.0f);
    Ptr<K7GFXBuffer> uploaded(K7GFXBuffer::Create(eGFXPlatformBuffer_ShaderResource, 4,
                                                  eGFXPlatformFormat_F32x4, eGFXPlatformAccess_Default));
    Ptr<K7GFXBuffer> scheduled(K7GFXBuffer::Create(eGFXPlatformBuffer_ShaderResource, 4,
                                                   eGFXPlatformFormat_F32x4, eGFXPlatformAccess_Default));
    Ptr<K7GFXBuffer> copy(K7GFXBuffer::Create(eGFXPlatformBuffer_ShaderResource, 4, eGFXPlatformFormat_F32x4,
                                              eGFXPlatformAccess_Default));
    // This buffer brings its own CPU data, 4 elements of four floats or 64 bytes, and is only
    // scheduled. The other upload writes into memory handed out by the frame.
    std::memcpy(scheduled->AllocateCPUData(4), own.data(), 64);
    // The target of a copy needs a platform buffer beforehand. It starts with zeros, so the copied
    // data cannot be mistaken for what was there.
    ASSERT_TRUE(copy->CreatePlatformBuffer(4, std::vector<float>(16, 0.0f).data()));
    {
        RenderFrame frame(&mHeap, &mPool, 7, 0);
        void* data = frame.UpdateBufferData(uploaded.get(), 4);
        ASSERT_NE(data, nullptr);
        std::memcpy(data, written.data(), 64);
        frame.ScheduleBufferUpload(scheduled.get());
        frame.AddBufferCopy(copy.get(), uploaded.get());
        RenderFrameStats stats;
        ASSERT_EQ(frame.Process(nullptr, nullptr, &stats, RenderFrame::eMode_Attempt, 7, 3, 0), 0);
        // Two uploads of 64 bytes make 128. The buffer copy does not count as an upload.
        EXPECT_EQ(stats.mBufferUploads, 2u);
        EXPECT_EQ(stats.mBufferUploadBytes, 128u);
        // Copies run after Process, when the upload has filled their source. The 3 is the GPU
        // frame, which the target is stamped with.
        frame.RunBufferCopies(3);
    }
    // Read back after the frame is gone, so the data has to have reached the device and cannot
    // come from the frame's memory.
    EXPECT_EQ(renderframetest::ReadBack(uploaded.get()), written);
    EXPECT_EQ(renderframetest::ReadBack(scheduled.get()), own);
    EXPECT_EQ(renderframetest::ReadBack(copy.get()), written);
    EXPECT_EQ(copy->GetGpuFrame(), 3u);
    EXPECT_EQ(uploaded->GetLastUsedFrame(), 7u);
}

TEST_F(FrameUploads, ConstantUpdatesAndUploadSpaceReachTheirParameterBuffers) {
    Ptr<K7EffectParameterBuffer> deferred(new K7EffectParameterBuffer);
    deferred->Configure(16, K7EffectParameterBuffer::eUsage_Deferred);
    const std::vector<float> block = renderframetest::Ramp(8, 3.0f);
    RenderFrame frame(&mHeap, &mPool, 8, 0);
    // Offset and size are in bytes here: 32 bytes from byte 32 are floats 8 to 15, the second half
    // of the 16 word buffer. The first half was never written and must read as zeros.
    std::memcpy(frame.AllocateResourceUpdate(deferred.get(), 32, 32, -1), block.data(), 32);
    RenderFrame::UploadSpace space;
    // Upload space is asked for in words instead, so 8 words hold the same 32 bytes. It is the
    // frame's first piece and starts its chunk, which is why the data is read back from the
    // buffer's start.
    ASSERT_TRUE(frame.AllocateUploadSpace(8, &space));
    std::memcpy(space.mpData, block.data(), 32);
    ASSERT_EQ(frame.Process(nullptr, nullptr, nullptr, RenderFrame::eMode_Attempt, 8, 1, 0), 0);
    std::vector<float> expect(16, 0.0f);
    std::copy(block.begin(), block.end(), expect.begin() + 8);
    EXPECT_EQ(renderframetest::ReadBack(deferred->GetPlatformBuffer(), 64), expect);
    const std::vector<float> chunk = renderframetest::ReadBack(space.mpBuffer->GetPlatformBuffer(), 32);
    EXPECT_EQ(chunk, block);
}

TEST_F(FrameUploads, APartialUpdateWritesOnlyItsBytes) {
    const std::vector<float> whole = Ramp16(1.0f);
    const std::vector<float> part = renderframetest::Ramp(4, 50.0f);
    const struct {
        const char* label;
        uint32_t usage;
        bool first;  // a whole update before the partial one
        std::vector<float> expect;
    } cases[] = {
        // An immutable buffer is made with the part at its place and zeros elsewhere.
        {"immutable", K7EffectParameterBuffer::eUsage_Immutable, false,
         Spliced(std::vector<float>(16, 0.0f), part)},
        // A dynamic buffer is rewritten through a discarding map: only the part is known.
        {"dynamic", K7EffectParameterBuffer::eUsage_Dynamic, true, {}},
        // A deferred buffer writes its CPU copy whole.
        {"deferred", K7EffectParameterBuffer::eUsage_Deferred, true, Spliced(whole, part)},
    };
    for (const auto& c : cases) {
        Ptr<K7EffectParameterBuffer> b(new K7EffectParameterBuffer);
        b->Configure(16, c.usage);
        // Pass 0 writes the whole buffer and pass 1 the 16 bytes at byte 32, each in a frame of
        // its own. Cases without a first whole update start at pass 1.
        for (int pass = c.first ? 0 : 1; pass < 2; ++pass) {
            RenderFrame frame(&mHeap, &mPool, 9, 0);
            if (pass == 0)
                std::memcpy(frame.AllocateResourceUpdate(b.get(), 0, 64, -1), whole.data(), 64);
            else
                std::memcpy(frame.AllocateResourceUpdate(b.get(), 32, 16, -1), part.data(), 16);
            ASSERT_EQ(frame.Process(nullptr, nullptr, nullptr, RenderFrame::eMode_Attempt, 9, 1, 0), 0)
                << c.label;
        }
        const std::vector<float> read = renderframetest::ReadBack(b->GetPlatformBuffer(), 64);
        // An empty expectation marks the dynamic case. A discarding map leaves the other floats
        // undefined, so the comparison covers just floats 8 to 11, the ones written last.
        if (c.expect.empty())
            EXPECT_EQ(std::vector<float>(read.begin() + 8, read.begin() + 12), part) << c.label;
        else
            EXPECT_EQ(read, c.expect) << c.label;
    }
}

// Decides which way a touch goes: true lets it stamp the resource directly, false makes it leave
// the work to the frame's processing.
bool gDeviceHere = true;
const RenderThread::Hooks kDeviceHooks{
    nullptr,
    [] { return gDeviceHere; },
    nullptr,
    nullptr,
};

// With the device here the GPU frame is written at once and no callback is recorded. Without it
// the resource keeps 0 until the frame is processed, and since a frame can be processed more than
// once, each run must stamp it again: 5 first, then 6.
TEST_F(FrameUploads, ATouchedResourceTakesItsGpuFrameNowOrAtEveryProcessingOfItsFrame) {
    RenderThread::SetHooks(&kDeviceHooks);
    K7Texture here, elsewhere;
    RenderFrame frame(&mHeap, &mPool, 12, 0);
    gDeviceHere = true;
    K7RenderResource::TouchInFrame(&here, &frame);
    EXPECT_EQ(here.GetGpuFrame(), GFXPlatform::GetFrameNumber());
    EXPECT_EQ(frame.GetCount(RenderFrame::eList_RenderThreadCallbacks), 0);
    gDeviceHere = false;
    K7RenderResource::TouchInFrame(&elsewhere, &frame);
    const uint32_t before = elsewhere.GetGpuFrame();
    // The hooks come off before the loop, whose ASSERT can leave the test early and would
    // otherwise leave them installed for later tests.
    RenderThread::SetHooks(nullptr);
    for (uint32_t gpu : {5u, 6u}) {
        ASSERT_EQ(frame.Process(nullptr, nullptr, nullptr, RenderFrame::eMode_Attempt, 12, gpu, 0), 0);
        EXPECT_EQ(elsewhere.GetGpuFrame(), gpu);
    }
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(here.GetLastUsedFrame(), 12u);
    EXPECT_EQ(elsewhere.GetLastUsedFrame(), 12u);
}

// A scheduled upload without data makes a buffer the GPU writes; one without
// usage bits has nothing to be made from and leaves the frame to succeed.
TEST_F(FrameUploads, TheFloat2BufferIsMadeWithoutDataOnceThenMarkedInLaterFrames) {
    // Starts null, so the first call creates the buffer and stores it here. Later calls find it
    // and hand back the same one.
    K7GFXBuffer* kept = nullptr;
    Ptr<K7GFXBuffer> bare(K7GFXBuffer::Create(0, 1, eGFXPlatformFormat_F32x2, eGFXPlatformAccess_Default));
    {
        RenderFrame frame(&mHeap, &mPool, 20, 0);
        frame.ScheduleBufferUpload(bare.get());
        K7GFXBuffer* made = AcquireFrameFloat2Buffer(kept, &frame, eGFXPlatformBuffer_ShaderResource,
                                                     eGFXPlatformAccess_Default);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made, kept);
        EXPECT_EQ(made->mCount, 1u);
        EXPECT_EQ(made->mBufferFormat, int32_t(eGFXPlatformFormat_F32x2));
        // One upload is the bare buffer's and the other the new float2 buffer's. Both are
        // processed, but only the second one ends up with a platform buffer.
        EXPECT_EQ(frame.GetCount(RenderFrame::eList_BufferUploads), 2);
        ASSERT_EQ(frame.Process(nullptr, nullptr, nullptr, RenderFrame::eMode_Attempt, 20, 1, 0), 0);
        EXPECT_NE(made->GetPlatformBuffer(), nullptr);
        EXPECT_EQ(bare->GetPlatformBuffer(), nullptr);
    }
    {
        RenderFrame frame(&mHeap, &mPool, 21, 0);
        EXPECT_EQ(AcquireFrameFloat2Buffer(kept, &frame, eGFXPlatformBuffer_ShaderResource,
                                           eGFXPlatformAccess_Default),
                  kept);
        // The buffer already has its platform buffer, so the second frame schedules no upload and
        // just stamps it as used in frame 21.
        EXPECT_EQ(frame.GetCount(RenderFrame::eList_BufferUploads), 0);
        EXPECT_EQ(kept->GetLastUsedFrame(), 21u);
    }
    // The caller's reference is the only one.
    kept->ModifyRefCount(-1);
}

// A job of the frame writing into the frame's memory once it is let go.
class HeldWriter final : public Job {
public:
    HeldWriter(std::atomic<bool>* go, std::atomic<bool>* done, uint8_t* target)
        : mpGo(go), mpDone(done), mpTarget(target) {}
    // Spins until the test lets it go, so the write cannot happen early. The done flag is set
    // after the write, so seeing it true means the 64 bytes have been written.
    Job* Run(JobWorker*) override {
        while (!mpGo->load()) std::this_thread::yield();
        std::memset(mpTarget, 0xAB, 64);
        mpDone->store(true);
        return nullptr;
    }

private:
    std::atomic<bool>* mpGo;
    std::atomic<bool>* mpDone;
    uint8_t* mpTarget;
};

// A frame dropped before it ran (destroyed unprocessed, as the render thread
// drops one it cannot run) waits for the jobs it depends on: they may still
// write into its memory (the indirect lighting's solves fill its texture
// updates), which goes with it.
TEST(FrameJobs, ADroppedFrameWaitsForTheJobsWritingIntoIt) {
    jobtest::ScopedScheduler scheduler{2, 2};
    ASSERT_TRUE(scheduler.ok);
    std::atomic<bool> go{false}, done{false};
    // The heap, the pool and the release thread are declared outside the block, so they outlive
    // the frame whose destructor is being tested.
    LinearHeap heap(0x10000);
    K7GFXBufferPoolContext pool;
    std::thread release;
    {
        RenderFrame frame(&heap, &pool, 3, 0);
        auto* job = new HeldWriter(&go, &done, static_cast<uint8_t*>(heap.Alloc(64, 16)));
        // The handle exists before the job is submitted, since from then on a worker may run it at
        // any moment.
        const JobHandleBase handle = JobHandleBase::Adopt(job);
        JobScheduler::SubmitAfter(job, JobHandleBase());
        frame.AddJobDependency(handle, false, true);
        // The frame's destructor blocks this thread at the end of the block, so another thread has
        // to let the job go. The delay makes it likely that the frame is already waiting by then.
        release = std::thread([&go] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            go.store(true);
        });
    }
    // Checked before the join: if the frame had not waited, the job would most likely still be
    // spinning here and the flag would be false.
    EXPECT_TRUE(done.load()) << "the frame went before its job finished writing into it";
    release.join();
    K7GFXBufferPool::CloseFrame(&pool, 0);
}

// A job group that goes while a worker still owes it a unit waits for that
// unit before its counter is released.
TEST(RenderJobGroups, AGroupGoingWithAUnitOutstandingWaitsForIt) {
    LinearHeap heap(0x1000);
    std::atomic<bool> finished{false};
    std::thread worker;
    {
        RenderJobGroup group(&heap);
        // Registers the unit before the worker starts, so the group cannot find its count at zero
        // and leave early.
        group.AddPending();
        worker = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            finished = true;
            // The worker reaches the group by reference, which works only because the group's
            // destructor waits for this decrement. The flag is set before it, so once the group is
            // gone the flag must be true.
            group.GetCounter().Decrement(true);
        });
    }
    EXPECT_TRUE(finished.load()) << "the group went before its last unit was done";
    worker.join();
}

}  // namespace renderframe_test
