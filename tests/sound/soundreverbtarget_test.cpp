// The frame's reverb target chosen from the current preset, and a channel's
// reverb send from its controller's flags and its scene.
#include <gtest/gtest.h>

#include <vector>

#include "gameengine/animation/playbackcontroller.h"
#include "gameengine/scene/scene.h"
#include "gameengine/sound/audiothread/audiomessages.h"
#include "gameengine/sound/audiothread/audiothread.h"
#include "gameengine/sound/soundreverb.h"
#include "gameengine/sound/soundsystem.h"
#include "gameengine/sound/soundsystemimpl.h"
#include "platform/audio/audio.h"
#include "sound/soundfixture.h"

namespace soundreverbtarget_test {

using namespace SoundSystemInternal;
namespace K = AudioMessageKey;
using Impl = SoundSystem::Implementation;

// Every test gets its own sound system and calls UpdateReverbTarget by hand, so no frame, scene or
// controller update stands between the preset index and the message it produces.
class SoundReverbTargetTest : public soundtest::HandleTableTest {
protected:
    void SetUp() override {
        HandleTableTest::SetUp();
        // Output type and stepping come before Create because the audio thread is started with
        // them. TearDown restores them after Destroy, once the system that ran with them is gone.
        SoundSystem::SetOutputType(audio::kOutputOffline);
        SoundSystem::SetStepped(true);
        SoundSystem::Create();
        SoundSystem::SetReverbPresetIndex(0);
    }
    void TearDown() override {
        SoundSystem::SetReverbPresetIndex(0);
        SoundSystem::Destroy();
        SoundSystem::SetStepped(false);
        SoundSystem::SetOutputType(audio::kOutputAuto);
        HandleTableTest::TearDown();
    }
    static Impl& System() { return *SoundSystem::Get()->GetImplementation(); }
    // The targets one update sends.
    std::vector<SoundReverbDefinition> Sent() {
        // The queue's own write buffer is borrowed. Clearing it first keeps other messages out of
        // the result, and clearing it again before returning keeps these targets from going on to
        // the audio thread.
        AudioMessageBuffer* buffer = SoundSystem::Get()->GetAudioThread()->GetQueueA().GetWriteBuffer();
        buffer->Clear();
        System().UpdateReverbTarget(buffer, nullptr);
        std::vector<SoundReverbDefinition> sent;
        Symbol key;
        const uint8_t* cursor = nullptr;
        while (AudioMessageQueue::ForEach(buffer, &key, &cursor)) {
            EXPECT_EQ(key, K::kSetReverbTarget);
            sent.push_back(ReadPayload<SoundReverbDefinition>(cursor));
        }
        buffer->Clear();
        return sent;
    }
};

TEST_F(SoundReverbTargetTest, TheFirstUpdateSendsOffAndAnUnchangedPresetNothing) {
    EXPECT_FALSE(ReverbTarget::Differs(System().mReverbTarget, SoundReverbDefinition()))
        << "it starts as the default target";
    EXPECT_EQ(SoundSystem::GetReverbPresetIndex(), 0);
    std::vector<SoundReverbDefinition> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].mbEnabled);
    EXPECT_FLOAT_EQ(sent[0].mfRoomEffectLevel, -100.0f);
    EXPECT_FLOAT_EQ(sent[0].mfRoomEffectLevelHighFrequency, -100.0f);
    EXPECT_TRUE(Sent().empty());

    SoundSystem::SetReverbPresetIndex(4);
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(ReverbTarget::Differs(sent[0], ReverbPresetToTarget(4)));
    // A millibel is a hundredth of a decibel, so 1030 / 100 gives 10.3.
    EXPECT_FLOAT_EQ(sent[0].mfReverb, 10.3f) << "\"Bathroom\": 1030 mB";
    SoundSystem::SetReverbPresetIndex(-1);
    EXPECT_EQ(SoundSystem::GetReverbPresetIndex(), 4) << "a negative index changes nothing";
    EXPECT_TRUE(Sent().empty());
}

TEST_F(SoundReverbTargetTest, StudioAndAuthoredBusesTakeNoPresetTarget) {
    System().mbStudioMode = true;
    EXPECT_TRUE(Sent().empty());
    System().mbStudioMode = false;
    System().mbCustomBusTree = true;
    EXPECT_TRUE(Sent().empty());
    System().mbCustomBusTree = false;
    // The preset stays at 0 throughout, so this one message shows that the two held-back updates
    // did not record the target as sent. Both flags must be off again for it to go out.
    EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(SoundReverbTargetTest, TheSendFollowsTheControllersKindAndScene) {
    struct Case {
        const char* what;
        uint32_t flags;
        bool scene;
        float send;
    };
    // The rows fix the precedence. Music gives 0 even with the voice flag and a scene, and a voice
    // gives 1 even without a scene. With no flags the scene decides: 1 with one, 0 without.
    const Case cases[] = {
        {"a voice without a scene", PlaybackController::eVoice, false, 1.0f},
        {"another sound without a scene", 0, false, 0.0f},
        {"music", PlaybackController::eMusic | PlaybackController::eVoice, true, 0.0f},
        {"an ambient sound", PlaybackController::eAmbient, false, 0.0f},
        {"a sound of a scene without its agent", 0, true, 1.0f},
    };
    Scene scene;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaybackController controller;
        controller.SetFlags(c.flags);
        EXPECT_EQ(Impl::GetSceneReverbSend(&controller, c.scene ? &scene : nullptr), c.send);
    }
    // With neither controller nor scene the send is 0, so a null controller is valid input here.
    EXPECT_EQ(Impl::GetSceneReverbSend(nullptr, nullptr), 0.0f);
}

}  // namespace soundreverbtarget_test
