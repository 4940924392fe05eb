// Texture streaming: what requests ask for (mips to surfaces, the texture
// quality, the swap chain's partial-streaming flag, the hold frame), reads of
// about 64 KiB smallest mips first (one region while the async heap is under
// pressure), each read under way before the one before it is placed, failed
// and short reads, reads done but not placed, the frame's
// stream requests and use stamps, and streaming while other threads look on.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/texturestreamqueue.h"
#include "gameengine/stream/datastream.h"
#include "render/renderframetest.h"
#include "render/texturetest.h"

namespace texturestreaming_test {

using namespace texturetest;

constexpr uint32_t kPartialStreaming = 7;

// Forwards reads to the texture's region stream and records each one; it
// can fail them or cut them one byte short.
class RecordingStream final : public DataStream {
public:
    explicit RecordingStream(const Ptr<DataStream>& inner)
        : DataStream(inner->GetResourceAddress()), mpInner(inner) {}
    bool ReadImpl(DataStreamOp& op) override {
        {
            std::lock_guard<std::mutex> lock(mLock);
            mReads.emplace_back(op.mOffset, op.mSize);
        }
        if (mbFail) return false;
        if (!mpInner->ReadImpl(op)) return false;
        if (mbShort && op.mDone > 0) --op.mDone;
        return true;
    }
    bool WriteImpl(DataStreamOp&) override { return false; }
    // Started on the thread that streams: what the watched texture had placed by then.
    DataStreamTransferHandle AsyncRead(DataStreamOp& op) override {
        if (mpWatched) {
            std::lock_guard<std::mutex> lock(mLock);
            mLoadedAtStart.push_back(mpWatched->mNumSurfacesLoaded);
        }
        return DataStream::AsyncRead(op);
    }
    void GetInfo(DataStreamInfo& info, uint32_t flags) override { mpInner->GetInfo(info, flags); }
    std::vector<uint32_t> LoadedAtStart() {
        std::lock_guard<std::mutex> lock(mLock);
        return mLoadedAtStart;
    }
    std::vector<std::pair<uint64_t, uint32_t>> Reads() {
        std::lock_guard<std::mutex> lock(mLock);
        return mReads;
    }

    std::atomic<bool> mbFail{false};
    std::atomic<bool> mbShort{false};
    const K7Texture* mpWatched = nullptr;

private:
    Ptr<DataStream> mpInner;
    std::mutex mLock;
    std::vector<std::pair<uint64_t, uint32_t>> mReads;
    std::vector<uint32_t> mLoadedAtStart;
};

class TextureStreaming : public TextureTest {
protected:
    // The swap chain's set-up sets the partial-streaming flag; each test says what it wants.
    void SetUp() override {
        TextureTest::SetUp();
        mbHadFlag = RenderDevice::HasDeviceFlag(kPartialStreaming);
        RenderDevice::ClearDeviceFlag(kPartialStreaming);
    }
    void TearDown() override {
        if (mbHadFlag)
            RenderDevice::SetDeviceFlag(kPartialStreaming);
        else
            RenderDevice::ClearDeviceFlag(kPartialStreaming);
        RenderDevice::SetTextureQuality(0);
        TextureTest::TearDown();
    }
    bool mbHadFlag = false;
    std::vector<Ptr<DataStream>> mRecordings;
    // `back` loaded from a written texture of the parameters; its reads are recorded.
    RecordingStream* Load(K7Texture& back, const K7Texture::CreateParams& p) {
        K7Texture source;
        EXPECT_TRUE(MakeFilled(source, p));
        const Written w = Write(source);
        EXPECT_EQ(Read(w.File(), back), eMetaOp_Succeed);
        TextureStreamQueue::Remove(&back);
        if (!back.mpRegionStream) return nullptr;
        auto* recording = new RecordingStream(back.mpRegionStream);
        back.mpRegionStream = Ptr<DataStream>(recording);
        // Kept for the test: the texture lets its stream go once streaming ends.
        mRecordings.push_back(back.mpRegionStream);
        return recording;
    }
    // The surfaces of a mip chain as the pattern makes them.
    static void ExpectMips(K7Texture& t, const K7Texture::CreateParams& p, int32_t fromMip) {
        K7Texture source;
        ASSERT_TRUE(source.Create(p));
        for (int32_t mip = fromMip; mip < int32_t(t.mNumMipLevels); ++mip)
            for (uint32_t face = 0; face < t.GetNumFaces(); ++face)
                EXPECT_EQ(ReadSurface(t, mip, int32_t(face)), Pattern(source, mip, int32_t(face)))
                    << mip << " " << face;
    }
};

TEST_F(TextureStreaming, MipsAreAskedForAsSurfacesOfEveryFace) {
    RenderDevice::SetDeviceFlag(kPartialStreaming);
    const K7Texture::CreateParams cube = Params(eSurface_RGBA8, 16, 16, 0, eTextureLayout_Cube);
    K7Texture t;
    ASSERT_NE(Load(t, cube), nullptr);
    ASSERT_TRUE(t.RequestMipLevels(2.4f));
    EXPECT_EQ(t.mNumSurfacesRequired, 2u * 6);
    EXPECT_EQ(t.mNumSurfacesRequested, 3u * 6);
    t.WaitForStreaming();
    EXPECT_EQ(t.mNumSurfacesLoaded, 3u * 6);
    ExpectMips(t, cube, 2);

    K7Texture none;
    ASSERT_NE(Load(none, cube), nullptr);
    ASSERT_TRUE(none.RequestMipLevels(-1.0f));
    EXPECT_EQ(none.mNumSurfacesRequired, 0u);
    EXPECT_EQ(none.mNumSurfacesRequested, 6u);
    none.WaitForStreaming();
    // A deferred request requires nothing.
    ASSERT_TRUE(none.RequestMipLevelsDeferred(3.6f));
    EXPECT_EQ(none.mNumSurfacesRequired, 0u);
    EXPECT_EQ(none.mNumSurfacesRequested, 4u * 6);
    none.WaitForStreaming();
    EXPECT_EQ(none.mNumSurfacesLoaded, 4u * 6);
}

TEST_F(TextureStreaming, TheTextureQualityDropsTopMipsExceptOfLookupAndEnvironmentMaps) {
    K7Texture t;
    t.mTextureLayout = eTextureLayout_Cube;
    t.mWidth = t.mHeight = 512;
    t.mNumMipLevels = 10;
    RenderDevice::SetTextureQuality(2);
    EXPECT_EQ(t.GetStreamableSurfaceCount(), 8 * 6);
    for (int32_t type : {eTxEnvMap, eTxSDFDetailMap, eTxToonLookup, eTxPrefilteredEnvCubeMapHDR,
                         eTxPrefilteredEnvCubeMapHDRScaled}) {
        t.mType = type;
        EXPECT_EQ(t.GetStreamableSurfaceCount(), 10 * 6) << type;
    }
    t.mType = eTxStandard;
    RenderDevice::SetTextureQuality(40);
    EXPECT_EQ(t.GetStreamableSurfaceCount(), 1 * 6);
    RenderDevice::SetTextureQuality(-3);
    EXPECT_EQ(t.GetStreamableSurfaceCount(), 10 * 6);
    t.mNumMipLevels = 1;
    RenderDevice::SetTextureQuality(2);
    EXPECT_EQ(t.GetStreamableSurfaceCount(), 6);

    // A loaded texture streams what its quality leaves: the device texture holds those mips only.
    const K7Texture::CreateParams p = Params(eSurface_RGBA8, 16, 16);
    K7Texture loaded;
    ASSERT_NE(Load(loaded, p), nullptr);
    loaded.StreamAllNow();
    EXPECT_EQ(loaded.mNumSurfacesLoaded, 3u);
    EXPECT_EQ(loaded.mNumMipLevelsAllocated, 3u);
    EXPECT_TRUE(loaded.IsFullyStreamed());
    ExpectMips(loaded, p, 2);
}

TEST_F(TextureStreaming, AVolumeIsMadeWithoutItsDroppedTopMipsAndAtLeastOneSlice) {
    // 8 x 8 x 2 has four mips; without the top two the device volume is 2 x 2 x 1, not 2 x 2 x 0.
    RenderDevice::SetTextureQuality(2);
    K7Texture::CreateParams volume = Params(eSurface_RGBA8, 8, 8, 0, eTextureLayout_3D);
    volume.mDepth = 2;
    K7Texture t;
    ASSERT_NE(Load(t, volume), nullptr);
    ASSERT_EQ(t.mNumMipLevels, 4u);
    ASSERT_EQ(t.GetStreamableSurfaceCount(), 2);
    ASSERT_TRUE(t.RequestMipLevels(2.0f));
    t.WaitForStreaming();
    EXPECT_TRUE(t.IsCreated());
    EXPECT_EQ(t.mNumMipLevelsAllocated, 2u);
    EXPECT_TRUE(t.IsFullyStreamed());
    ExpectMips(t, volume, 2);
}

TEST_F(TextureStreaming, RequestsAskForEverythingUnlessTheSwapChainAllowsLess) {
    const K7Texture::CreateParams p = Params(eSurface_RGBA8, 16, 16);
    K7Texture all;
    RecordingStream* reads = Load(all, p);
    ASSERT_NE(reads, nullptr);
    ASSERT_TRUE(all.RequestMipLevels(0.0f));
    EXPECT_EQ(all.mNumSurfacesRequired, 5u);
    EXPECT_EQ(all.mNumSurfacesRequested, 5u);
    all.WaitForStreaming();
    EXPECT_EQ(all.mNumSurfacesLoaded, 5u);

    // With the flag, fewer surfaces than are loaded start nothing.
    RenderDevice::SetDeviceFlag(kPartialStreaming);
    K7Texture some;
    reads = Load(some, p);
    ASSERT_TRUE(some.RequestMipLevels(1.0f));
    some.WaitForStreaming();
    EXPECT_EQ(some.mNumSurfacesLoaded, 2u);
    const size_t readsBefore = reads->Reads().size();
    const int32_t next = some.mNextRegionToRead;
    EXPECT_TRUE(some.RequestSurfaces(1, 2, true));
    EXPECT_TRUE(some.mStreamJob.IsEmpty());
    EXPECT_FALSE(some.IsStreamPending());
    EXPECT_EQ(some.mNextRegionToRead, next);
    EXPECT_EQ(reads->Reads().size(), readsBefore);
}

TEST_F(TextureStreaming, WhileTheHoldFrameLastsOnlyRequiredSurfacesStream) {
    RenderDevice::SetDeviceFlag(kPartialStreaming);
    K7Texture t;
    ASSERT_NE(Load(t, Params(eSurface_RGBA8, 16, 16)), nullptr);
    t.SetStreamHoldFrame(0);
    ASSERT_TRUE(t.RequestMipLevelsDeferred(2.0f));
    EXPECT_FALSE(t.IsStreamPending());
    EXPECT_EQ(t.mNumSurfacesLoaded, 0u);
    K7TextureStreaming::AdvanceStreamFrame();
    ASSERT_TRUE(t.RequestMipLevelsDeferred(2.0f));
    EXPECT_TRUE(t.IsStreamPending());
    t.WaitForStreaming();
    EXPECT_EQ(t.mNumSurfacesLoaded, 2u);
}

TEST_F(TextureStreaming, ReadsTakeAbout64KiBSmallestMipsFirstAndOneRegionUnderPressure) {
    // 256 x 256 RGBA8: regions of 4, 16, 64, 256, 1 Ki, 4 Ki, 16 Ki, 64 Ki and 256 KiB.
    const K7Texture::CreateParams p = Params(eSurface_RGBA8, 256, 256);
    K7Texture t;
    RecordingStream* reads = Load(t, p);
    ASSERT_NE(reads, nullptr);
    ASSERT_TRUE(t.RequestMipLevels(9.0f));
    EXPECT_EQ(t.mNextRegionToRead, 8);  // the first read passed 64 KiB with its last region
    EXPECT_EQ(t.mNextRegionToPlace.load(), 0);
    t.WaitForStreaming();
    EXPECT_EQ(reads->Reads(), (std::vector<std::pair<uint64_t, uint32_t>>{{0, 87380}, {87380, 262144}}));
    EXPECT_EQ(t.GetBytesStreamed(), 87380u + 262144u);
    ExpectMips(t, p, 0);

    // Past 90% of the async heap, one region per read.
    uint32_t used = 0, total = 0;
    AsyncHeap::GetUsage(&used, &total);
    void* pressure = AsyncHeap::Alloc(size_t(total) * 19 / 20, 16);
    ASSERT_NE(pressure, nullptr);
    ASSERT_TRUE(AsyncHeap::IsUnderPressure());
    K7Texture tight;
    reads = Load(tight, p);
    ASSERT_TRUE(tight.RequestMipLevels(9.0f));
    tight.WaitForStreaming();
    AsyncHeap::Free(pressure);
    const auto tightReads = reads->Reads();
    ASSERT_EQ(tightReads.size(), 9u);
    uint32_t size = 4;
    for (const auto& r : tightReads) {
        EXPECT_EQ(r.second, size);
        size *= 4;
    }
    ExpectMips(tight, p, 0);
}

TEST_F(TextureStreaming, EachReadIsUnderWayBeforeTheOneBeforeItIsPlaced) {
    // 512 x 512 RGBA8: the eight smallest regions (85 KiB), then 256 KiB, then 1 MiB. Whether asked
    // for mip by mip or all at once, the second and third reads start before the first is placed,
    // and the mips are the same in the end.
    const K7Texture::CreateParams p = Params(eSurface_RGBA8, 512, 512);
    for (bool allNow : {false, true}) {
        SCOPED_TRACE(allNow ? "all now" : "requested");
        K7Texture t;
        RecordingStream* reads = Load(t, p);
        ASSERT_NE(reads, nullptr);
        reads->mpWatched = &t;
        if (allNow) {
            t.StreamAllNow();
        } else {
            ASSERT_TRUE(t.RequestMipLevels(10.0f));
            t.WaitForStreaming();
        }
        EXPECT_EQ(reads->Reads(),
                  (std::vector<std::pair<uint64_t, uint32_t>>{{0, 87380}, {87380, 262144}, {349524, 1048576}}));
        EXPECT_EQ(reads->LoadedAtStart(), (std::vector<uint32_t>{0, 0, 0}));
        EXPECT_EQ(t.mNumSurfacesLoaded, 10u);
        EXPECT_FALSE(t.HasRegionData());
        ExpectMips(t, p, 0);
    }
}

TEST_F(TextureStreaming, AFailedOrShortReadEndsStreamingForGood) {
    const K7Texture::CreateParams p = Params(eSurface_RGBA8, 256, 256);
    for (bool shortRead : {false, true}) {
        SCOPED_TRACE(shortRead ? "short" : "failed");
        K7Texture t;
        RecordingStream* reads = Load(t, p);
        ASSERT_NE(reads, nullptr);
        (shortRead ? reads->mbShort : reads->mbFail) = true;
        mLog.Clear();
        ASSERT_TRUE(t.RequestMipLevels(9.0f));
        t.WaitForStreaming();
        EXPECT_EQ(mLog.Count("a streaming read failed"), 1);
        EXPECT_FALSE(t.HasRegionData());
        EXPECT_EQ(t.mNumSurfacesLoaded, 0u);
        EXPECT_FALSE(t.IsLocked());
        const size_t count = reads->Reads().size();
        EXPECT_TRUE(t.RequestMipLevels(9.0f));
        EXPECT_TRUE(t.mStreamJob.IsEmpty());
        EXPECT_EQ(reads->Reads().size(), count);
        EXPECT_TRUE(t.IsFullyStreamed());
    }
}

TEST_F(TextureStreaming, AReadNotYetPlacedIsStillPending) {
    RenderDevice::SetDeviceFlag(kPartialStreaming);
    const K7Texture::CreateParams p = Params(eSurface_RGBA8, 16, 16);
    K7Texture t;
    RecordingStream* reads = Load(t, p);
    ASSERT_TRUE(t.RequestMipLevels(0.0f));  // requests one mip: one region
    ASSERT_EQ(t.mNextRegionToRead, 1);
    // The read is done once its completion record waits on callback queue 1.
    ASSERT_TRUE(jobtest::WaitUntil([] { return JobCallbackQueues::GetQueuedCount(1) == 1; }));
    EXPECT_TRUE(t.mStreamJob.IsComplete());
    EXPECT_TRUE(t.IsStreamPending());
    EXPECT_TRUE(t.IsStreamBusy());
    // A request while the read waits for its placement starts no second read over the same regions.
    ASSERT_TRUE(t.RequestMipLevels(4.0f));
    EXPECT_EQ(t.mNextRegionToRead, 1);
    EXPECT_EQ(reads->Reads().size(), 1u);
    // Serving the queue places it (and maybe the next read's, when that one is done by then).
    JobCallbackQueues::Dispatch(1);
    EXPECT_GE(t.mNextRegionToPlace.load(), 1);
    t.WaitForStreaming();
    EXPECT_EQ(t.mNumSurfacesLoaded, 5u);
    ExpectMips(t, p, 0);
}

TEST_F(TextureStreaming, StreamingAllNowLeavesTheFramesListAndCompletesEveryRead) {
    RenderDevice::SetDeviceFlag(kPartialStreaming);
    const K7Texture::CreateParams p = Params(eSurface_DXT1, 64, 64);
    K7Texture t;
    ASSERT_NE(Load(t, p), nullptr);
    ASSERT_TRUE(t.RequestMipLevels(1.0f));
    t.StreamAllNow();
    EXPECT_FALSE(t.IsStreamPending());
    EXPECT_EQ(t.mNumSurfacesLoaded, t.mNumMipLevels);
    ExpectMips(t, p, 0);
    // A lock for reading streams in what is left first.
    K7Texture locked;
    ASSERT_NE(Load(locked, Params(eSurface_RGBA8, 8, 8, 0, eTextureLayout_2D, 1, eResourceUsage_System)),
              nullptr);
    K7TextureBase::LockParams lp;
    lp.mbRead = true;
    K7TextureBase::LockContext c;
    ASSERT_NE(locked.LockSurface(&c, lp), nullptr);
    EXPECT_EQ(locked.mNumSurfacesLoaded, 4u);
    locked.UnlockSurface(&c);
}

class TextureStreamingFrames : public TextureStreaming {
protected:
    void SetUp() override {
        TextureStreaming::SetUp();
        DeclareParameterBuffers();
    }
    void TearDown() override {
        K7GFXBufferPool::CloseFrame(&mPool, 0);
        TextureStreaming::TearDown();
    }
    renderframetest::ScopedGfxResources mScope;
    LinearHeap mHeap{0x80000};
    K7GFXBufferPoolContext mPool;
    RenderFrame mFrame{&mHeap, &mPool, 40, 0};
};

TEST_F(TextureStreamingFrames, UseInAFrameAsksForTheTextureAndStampsItsHandle) {
    K7Texture t;
    ASSERT_NE(Load(t, Params(eSurface_RGBA8, 16, 16)), nullptr);
    HandleBase record(HandleObjectInfo::Create(ResourceAddress(String("wall.d3dtx")),
                                               GetMetaClassDescription<K7Texture>(), &t));
    ASSERT_EQ(Perform(t, MetaOperation_AddToCache, record.GetObjectInfo()), eMetaOp_Succeed);
    EXPECT_EQ(record.GetObjectInfo()->mSizeKB, 1u);  // 744 bytes
    const int32_t frame = gCurrentFrame.load();
    const uint32_t stamp = gRenderStamp.load();
    gCurrentFrame.store(17);
    gRenderStamp.store(5);
    t.MarkUsedInFrame(&mFrame);
    EXPECT_EQ(record.GetObjectInfo()->mLastUsedFrame.load(), 17);
    EXPECT_TRUE(record.GetObjectInfo()->IsRenderStamped());
    EXPECT_EQ(mFrame.GetCount(RenderFrame::eList_StreamRequests), 1);
    EXPECT_EQ(t.mStreamFrameRequestCount, 1);

    // The frame streams it completely; the request goes once the device texture exists.
    EXPECT_EQ(mFrame.Process(nullptr, nullptr, nullptr, RenderFrame::eMode_Attempt, 40, 1, 0), 1);
    EXPECT_TRUE(t.IsFullyStreamed());
    ExpectMips(t, Params(eSurface_RGBA8, 16, 16), 0);
    EXPECT_EQ(mFrame.Process(nullptr, nullptr, nullptr, RenderFrame::eMode_Attempt, 40, 2, 0), 0);
    EXPECT_EQ(mFrame.GetCount(RenderFrame::eList_StreamRequests), 0);
    EXPECT_EQ(t.mStreamFrameRequestCount, 0);
    // A streamed texture is only marked used.
    t.MarkUsedInFrame(&mFrame);
    EXPECT_EQ(mFrame.GetCount(RenderFrame::eList_StreamRequests), 0);
    EXPECT_EQ(t.GetLastUsedFrame(), mFrame.GetFrameNumber());
    gCurrentFrame.store(frame);
    gRenderStamp.store(stamp);
}

// Streams a set of textures on this thread, which holds the device and
// places what workers read, while another thread asks what is resident.
class TextureStreamingThreads : public TextureStreaming {};

TEST_F(TextureStreamingThreads, ReadsArePlacedWhileAnotherThreadAsksWhatIsResident) {
    RenderDevice::SetDeviceFlag(kPartialStreaming);
    const K7Texture::CreateParams p = Params(eSurface_RGBA8, 64, 64);
    constexpr int kTextures = 6;
    K7Texture textures[kTextures];
    for (K7Texture& t : textures)
        ASSERT_NE(Load(t, p), nullptr);
    std::atomic<bool> done{false};
    std::atomic<int32_t> seen{0};
    std::thread observer([&] {
        while (!done.load()) {
            int32_t resident = 0;
            for (K7Texture& t : textures)
                resident += t.IsFullyStreamed() ? 1 : 0;
            seen.store(resident);
        }
    });
    for (int round = 1; round <= 7; ++round) {
        for (K7Texture& t : textures)
            EXPECT_TRUE(t.RequestMipLevels(float(round)));
        JobCallbackQueues::Dispatch(1);
    }
    for (K7Texture& t : textures)
        t.WaitForStreaming();
    done.store(true);
    observer.join();
    for (K7Texture& t : textures) {
        EXPECT_TRUE(t.IsFullyStreamed());
        ExpectMips(t, p, 0);
    }
    EXPECT_LE(seen.load(), kTextures);
}

}  // namespace texturestreaming_test
