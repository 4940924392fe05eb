// End to end on the headless GL device: the render thread runs a stream of
// recorded frames of constant-buffer updates, buffer uploads and copies, job
// dependencies and callbacks; a worker takes the device in the middle of the
// stream and makes a buffer; afterwards the buffers read back as the last
// frame wrote them. The thread's teardown deletes what the last GPU frame used.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/core/jobs/jobowner.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/render/gfx/dynamicdrawdata.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/k7renderresource.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderthread.h"
#include "render/renderframetest.h"
#include "render/rendertest.h"

namespace renderthreadendtoend_test {

using renderframetest::Ramp;
using renderframetest::ReadBack;

constexpr int kFrames = 24;

struct FrameWork {
    std::atomic<int32_t> mJobRan{0};
    std::atomic<int32_t> mSeenByCallback{-1};
    JobOwnerBase mOwner;
};

void RunJob(void* user) { static_cast<FrameWork*>(user)->mJobRan.store(1); }

// The frame's job ran before the frame's render-thread work.
int32_t CheckJobRan(uint32_t, void* user) {
    auto* w = static_cast<FrameWork*>(user);
    w->mSeenByCallback.store(w->mJobRan.load());
    return 1;
}

bool KeepNothing(JobOwnerBase*, void*) { return false; }

class RenderThreadEndToEnd : public rendertest::BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        Memory::InitializeAllocators();
        DeclareParameterBuffers();
        mpScheduler = std::make_unique<jobtest::ScopedScheduler>(2, 2);
        ASSERT_TRUE(mpScheduler->ok);
        ASSERT_TRUE(RenderThread::Create());
    }
    void TearDown() override {
        RenderThread::Destroy();
        mpScheduler.reset();
        BackendTest::TearDown();
    }
    static Ptr<K7GFXBuffer> NewBuffer() {
        Ptr<K7GFXBuffer> b(K7GFXBuffer::Create(eGFXPlatformBuffer_ShaderResource, 4, eGFXPlatformFormat_F32x4,
                                               eGFXPlatformAccess_Default));
        b->CreatePlatformBuffer(4, std::vector<float>(16, 0.0f).data());
        return b;
    }
    std::unique_ptr<jobtest::ScopedScheduler> mpScheduler;
};

TEST_F(RenderThreadEndToEnd, AStreamOfFramesLeavesTheLastFramesContentsAndAWorkerMakesABufferMidway) {
    // Made while graphics start-up holds the device.
    Ptr<K7GFXBuffer> rewritten = NewBuffer();
    Ptr<K7GFXBuffer> copy = NewBuffer();
    Ptr<K7EffectParameterBuffer> constants(new K7EffectParameterBuffer);
    constants->Configure(16, K7EffectParameterBuffer::eUsage_Deferred);
    RenderThread::ReleaseDevice();

    std::vector<std::unique_ptr<FrameWork>> work;
    std::thread worker;
    std::atomic<bool> workerMade{false};
    std::vector<float> workerRead;
    for (int i = 0; i < kFrames; ++i) {
        RenderFrame* f = RenderThread::GetCurrentFrame();
        ASSERT_NE(f, nullptr);
        const std::vector<float> values = Ramp(16, float(100 * i));
        std::memcpy(f->UpdateBufferData(rewritten.get(), 4), values.data(), 64);
        f->AddBufferCopy(copy.get(), rewritten.get());
        const std::vector<float> block = Ramp(16, float(i));
        std::memcpy(f->AllocateResourceUpdate(constants.get(), 0, 64, -1), block.data(), 64);

        work.push_back(std::make_unique<FrameWork>());
        FrameWork* w = work.back().get();
        const JobHandleBase job =
            JobScheduler::CreateGenericJob(&RunJob, w, eJobQueue_Default, JobPriority::Now(), 0);
        f->AddJobDependency(job, false);
        w->mOwner.SetPending(job);
        f->AddJobCallback(&w->mOwner, &KeepNothing, nullptr);
        f->AddRenderThreadCallback(&CheckJobRan, w);
        // Every other frame draws a scene; the others, the last among them, only apply their work.
        if (i % 2 == 0) {
            ASSERT_TRUE(RenderThread::BeginSceneFrame());
        }
        RenderThread::FlushAndWait();

        if (i == kFrames / 2) {
            worker = std::thread([&] {
                RenderThread::AcquireDevice();
                const std::vector<float> mine = Ramp(16, -50.0f);
                Ptr<K7GFXBuffer> made(K7GFXBuffer::Create(eGFXPlatformBuffer_ShaderResource, 4,
                                                          eGFXPlatformFormat_F32x4,
                                                          eGFXPlatformAccess_Default));
                workerMade = made->CreatePlatformBuffer(4, mine.data());
                workerRead = ReadBack(made.get());
                RenderThread::ReleaseDevice();
            });
        }
    }
    worker.join();
    EXPECT_TRUE(workerMade.load());
    EXPECT_EQ(workerRead, Ramp(16, -50.0f));

    // Every frame in flight has run once the device is back here.
    RenderThread::AcquireDevice();
    EXPECT_EQ(RenderThread::GetInFlightCount(), 0);
    const std::vector<float> last = Ramp(16, float(100 * (kFrames - 1)));
    EXPECT_EQ(ReadBack(rewritten.get()), last);
    EXPECT_EQ(ReadBack(copy.get()), last);
    EXPECT_EQ(ReadBack(constants->GetPlatformBuffer(), 64), Ramp(16, float(kFrames - 1)));
    for (const auto& w : work) {
        EXPECT_EQ(w->mSeenByCallback.load(), 1);
        EXPECT_EQ(w->mOwner.Wait(), 0);
    }
    EXPECT_EQ(mLog.Count("gpu:"), 0);
}

// A resource that notes its deletion.
class Noted final : public K7RenderResource {
public:
    explicit Noted(bool* deleted) : mpDeleted(deleted) {}
    ~Noted() override { *mpDeleted = true; }
    bool* mpDeleted;
};

TEST_F(RenderThreadEndToEnd, TheTeardownDeletesAResourceTheLastGpuFrameUsed) {
    // The platform context's frames run ahead of the frame counter, as a
    // device that drew before the render thread's frames does.
    for (int i = 0; i < 10000 && GFXPlatform::GetFrameNumber() <= RenderThread::GetFrameCounter() + 2; ++i) {
        GFXPlatform::BeginFrame();
        GFXPlatform::EndFrame();
    }
    ASSERT_GT(GFXPlatform::GetFrameNumber(), RenderThread::GetFrameCounter() + 2);
    bool deleted = false;
    auto* resource = new Noted(&deleted);
    K7RenderResource::MarkUsedInFrame(resource, RenderThread::GetCurrentFrameNumber());
    K7RenderResource::SetGpuFrame(resource, GFXPlatform::GetFrameNumber() - 1);
    // Destroyed on the main thread while the render thread runs: it waits.
    K7RenderResource::Destroy(resource);
    EXPECT_FALSE(deleted);
    RenderThread::Destroy();
    EXPECT_TRUE(deleted);
}

// After each of its loops the render thread gives back the dynamic draw sets
// unused for 900 frames before the frame it releases; newer ones stay.
TEST_F(RenderThreadEndToEnd, ItsLoopsGiveBackDynamicDrawSetsUnusedFor900Frames) {
    DynamicDrawDataPool::Create();
    struct PoolGoes {
        ~PoolGoes() { DynamicDrawDataPool::Destroy(); }
    } poolGoes;
    K7GFXVertexAttributeDesc descs[DynamicVertexPreset::kMaxDescriptors];
    const uint32_t count = DynamicVertexPreset::GetDescriptors(3, descs);
    ASSERT_GT(count, 0u);
    const uint32_t now = RenderThread::GetCurrentFrameNumber();
    // Made while graphics start-up holds the device: one set last used 1000
    // frames ago, one in this frame.
    for (uint32_t used : {now - 1000u, now}) {
        LinearHeap heap(0x10000);
        K7GFXBufferPoolContext pool;
        {
            RenderFrame frame(&heap, &pool, used, 0);
            DynamicDrawDataList list;
            DynamicDrawDataRequest r;
            r.mpAttributes = descs;
            r.mAttributeCount = count;
            r.mAttributeHash = K7GFXVertexState::HashAttributes(descs, count);
            r.mVertexCount = used == now ? 600 : 64;  // the second fits no set of the first
            r.mIndexMode = DynamicDrawData::eIndex_Own;
            r.mIndexCount = r.mVertexCount;
            DynamicDrawDataResult result;
            ASSERT_TRUE(DynamicDrawDataPool::Acquire(&list, &frame, &result, r));
            DynamicDrawDataPool::ReleaseFrameList(&list);
        }
        K7GFXBufferPool::CloseFrame(&pool, 0);
    }
    ASSERT_EQ(DynamicDrawDataPool::GetFreeCount(), 2);
    RenderThread::ReleaseDevice();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(RenderThread::BeginSceneFrame());
        RenderThread::FlushAndWait();
    }
    RenderThread::AcquireDevice();
    EXPECT_EQ(DynamicDrawDataPool::GetFreeCount(), 1) << "the old set went, the new one stayed";
}

}  // namespace renderthreadendtoend_test
