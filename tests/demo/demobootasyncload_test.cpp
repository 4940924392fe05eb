// The asynchronous loads in the booted demo: a batch of a texture and two
// voices, waited for in a frame of the empty scene, reaches the owners the
// engine's start-up registered. The voice asked for at once is in the sound
// system's sample cache when the wait returns; the one queued with the
// frame's messages gets there with them, frames later; the texture, which
// nothing in the scene draws, was asked of the frame being built and
// streams in completely.
#include <gtest/gtest.h>

#include "demoboot.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/texturestreamqueue.h"
#include "gameengine/resource/loading/asyncloadmanager.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/sound/audiothread/audiothread.h"
#include "gameengine/sound/audiothread/samplecache.h"
#include "gameengine/sound/resources/sounddata.h"
#include "gameengine/sound/system/soundsystem.h"
#include "gameengine/sound/system/soundsystemimpl.h"

namespace demobootasyncload_test {
namespace {

constexpr char kTexture[] = "hero_skin.d3dtx";
constexpr char kAtOnce[] = "4.wav";
constexpr char kQueued[] = "5.wav";
constexpr int32_t kBatchFrame = 5;

// Whether the sample cache holds the sound, asked while the audio thread
// waits.
bool SampleCached(const char* name) {
    SoundSystem* system = SoundSystem::Get();
    const Ptr<ResourceConcreteLocation> holder =
        ResourceConcreteLocation::FindByAddress(ResourceAddress(Symbol(name)).GetLocationAddress());
    if (!system || !holder) return false;
    SoundSystemInternal::SampleKey key;
    key.mName = Symbol(name);
    key.mLocation = holder->GetName();
    bool cached = false;
    system->GetImplementation()->WithAudioThreadHeld(
        [&] { cached = system->GetAudioThread()->GetSampleCache().FindEntry(key) != nullptr; });
    return cached;
}

class DemoBootAsyncLoads : public demoboot::DemoBootTest {};

TEST_F(DemoBootAsyncLoads, ABatchPreloadsTheVoicesAndStreamsTheTextureThroughTheOwners) {
    demoboot::DemoBoot boot("demo_empty.lua");
    boot.OnTheFixedStep();
    bool cachedBefore = true, atOnceAfterWait = false, queuedAfterWait = true, waited = false;
    int32_t queuedAt = -1, resident = -1;
    HandleBase texture;
    const int code = boot.Run([&](int32_t frame) {
        if (frame == kBatchFrame) {
            cachedBefore = SampleCached(kAtOnce) || SampleCached(kQueued);
            AsyncLoadManager::Batch batch(Symbol("seam probe"), 0, 0.0f);
            AsyncLoadRequest plain;
            AsyncLoadManager::AddToBatch(&batch, ResourceAddress(Symbol(kTexture)),
                                         GetMetaClassDescription<K7Texture>(), plain);
            AsyncLoadRequest atOnce;
            atOnce.mbSoundFlag = true;
            AsyncLoadManager::AddToBatch(&batch, ResourceAddress(Symbol(kAtOnce)),
                                         GetMetaClassDescription<SoundData>(), atOnce);
            // Kept for as long as the run lasts: the frames it waits for the
            // frame's messages are not counted here.
            AsyncLoadRequest queued;
            queued.mFrames = 1000000;
            AsyncLoadManager::AddToBatch(&batch, ResourceAddress(Symbol(kQueued)),
                                         GetMetaClassDescription<SoundData>(), queued);
            AsyncLoadManager::SubmitBatch(&batch);
            AsyncLoadManager::WaitForBatch(&batch);
            waited = true;
            atOnceAfterWait = SampleCached(kAtOnce);
            queuedAfterWait = SampleCached(kQueued);
            texture.SetObjectAddress(ResourceAddress(Symbol(kTexture)), GetMetaClassDescription<K7Texture>());
        }
        if (frame > kBatchFrame && queuedAt < 0 && SampleCached(kQueued)) queuedAt = frame;
        if (frame > kBatchFrame && resident < 0)
            if (auto* loaded = static_cast<K7Texture*>(texture.GetObject()))
                if (K7TextureStreaming::IsFullyResident(loaded)) resident = frame;
        return (resident > 0 && queuedAt > 0) || frame >= 300;
    });
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(waited);
    EXPECT_FALSE(cachedBefore) << "nothing played the voices before the batch";
    EXPECT_TRUE(atOnceAfterWait) << "the wait returned before the sample cache had the voice";
    EXPECT_FALSE(queuedAfterWait) << "the queued voice goes with the frame's messages";
    EXPECT_GT(queuedAt, kBatchFrame) << "the queued voice never reached the sample cache";
    EXPECT_GT(resident, kBatchFrame) << "the texture never streamed in";
}

}  // namespace
}  // namespace demobootasyncload_test
