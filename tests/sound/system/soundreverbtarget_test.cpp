// The frame's reverb target chosen from the current preset, or on authored
// buses from the scene's reverb definition, and a channel's reverb send from
// its controller's flags and its scene.
#include <gtest/gtest.h>

#include <vector>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/app/prefs/preferences.h"
#include "gameengine/app/services/engineservices.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenesettings.h"
#include "gameengine/sound/resources/sounddata.h"
#include "gameengine/sound/audiothread/audiomessages.h"
#include "gameengine/sound/audiothread/audiothread.h"
#include "gameengine/sound/common/soundreverb.h"
#include "gameengine/sound/system/soundsystem.h"
#include "gameengine/sound/system/soundsystemimpl.h"
#include "platform/audio/audio.h"
#include "sound/soundsystemfixture.h"

namespace soundreverbtarget_test {

using namespace SoundSystemInternal;
namespace K = AudioMessageKey;
using Impl = SoundSystem::Implementation;

// Shared ground for the reverb and category volume tests. The audio scales, the preference
// handlers and the five standard bus slots outlive a single test, so SetUp and TearDown both put
// them back; a value left behind would change which messages the next test counts.
class SoundReverbTargetTest : public soundtest::SteppedSoundSystemTest {
protected:
    void SetUp() override {
        SteppedSoundSystemTest::SetUp();
        SoundSystem::Create();
        SceneProperties::ResetAudioScales();
        EnginePreferenceHandlers::Register(mPrefs);
    }
    void TearDown() override {
        // The tests point these slots at buses on their own stack, which are gone by the time
        // TearDown runs. The slots are emptied before the base teardown so that it finds no
        // dangling pointer.
        for (int32_t k = 0; k < 5; ++k)
            System().mpStandardBuses[k] = nullptr;
        // The handlers were registered on mPrefs, a member of this fixture, so they are taken off
        // while it still exists.
        EnginePreferenceHandlers::Reset();
        SceneProperties::ResetAudioScales();
        SteppedSoundSystemTest::TearDown();
    }
    // A preference as the options menu sets it: the engine's handler copies it.
    template <class T>
    void SetPreference(uint64_t key, T value) {
        mPrefs.SetKeyValue<T>(Symbol(key), value);
        // Change callbacks wait until they are flushed. Without this call an update made right
        // after the change would still work with the engine's old copy.
        PropertySet::FlushPendingCallbacks();
    }
    PropertySet mPrefs;
    // The targets one update sends.
    std::vector<SoundReverbDefinition> Sent(Scene* scene = nullptr) {
        AudioMessageBuffer* buffer = SoundSystem::Get()->GetAudioThread()->GetQueueA().GetWriteBuffer();
        // The update writes straight into queue A's write buffer. Clearing before it and again
        // after the reading means the result holds one update's messages and nothing is left to be
        // published later.
        buffer->Clear();
        System().UpdateReverbTarget(buffer, scene);
        std::vector<SoundReverbDefinition> sent;
        Symbol key;
        const uint8_t* cursor = nullptr;
        while (AudioMessageQueue::ForEach(buffer, &key, &cursor)) {
            // Any other message kind would be read with the wrong payload type, so the key is
            // checked for each message.
            EXPECT_EQ(key, K::kSetReverbTarget);
            sent.push_back(ReadPayload<SoundReverbDefinition>(cursor));
        }
        buffer->Clear();
        return sent;
    }
};

// The stored target starts equal to a default definition, yet the first update under preset 0 must
// send one message: disabled, with both room levels at -100. A second update with the same preset
// sends nothing.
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
    // Millibels are hundredths of a decibel, so 1030 / 100 gives the expected 10.3.
    EXPECT_FLOAT_EQ(sent[0].mfReverb, 10.3f) << "\"Bathroom\": 1030 mB";
    // Preset 4 has already been sent. If the negative index were stored or clamped to 0, the
    // getter or the empty update below would show it.
    SoundSystem::SetReverbPresetIndex(-1);
    EXPECT_EQ(SoundSystem::GetReverbPresetIndex(), 4) << "a negative index changes nothing";
    EXPECT_TRUE(Sent().empty());

    // What a scene's "Scene Audio Reverb" key stores is the current preset.
    SceneProperties::GetAudioScales().mReverbPreset = 7;
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(ReverbTarget::Differs(sent[0], ReverbPresetToTarget(7)));
}

// The two flags are raised one at a time, so each must hold back the preset target by itself. The
// single message once both are down shows that the held-back updates did not count the target as
// sent.
TEST_F(SoundReverbTargetTest, StudioAndAuthoredBusesTakeNoPresetTarget) {
    System().mbStudioMode = true;
    EXPECT_TRUE(Sent().empty());
    System().mbStudioMode = false;
    System().mbCustomBusTree = true;
    EXPECT_TRUE(Sent().empty());
    System().mbCustomBusTree = false;
    EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(SoundReverbTargetTest, OnAuthoredBusesTheScenesDefinitionIsSentWhenItIsAnotherOne) {
    System().mbCustomBusTree = true;
    SoundReverbDefinition hall = ReverbPresetToTarget(8);
    // One field is changed so that the stored definition equals no preset. An update that fell
    // back to preset 8 would then fail the comparison.
    hall.mfReverb = -7.0f;
    WriteStored("hall.reverb", hall);
    const auto named = [](const char* name) {
        return Handle<SoundReverbDefinition>(ResourceAddress(Symbol(name)),
                                             GetMetaClassDescription<SoundReverbDefinition>());
    };
    // Preset 0's target stands for no reverb. It is what the update must send when the scene's
    // handle changes to one that yields no usable definition.
    const SoundReverbDefinition off = ReverbPresetToTarget(0);
    Scene scene;
    EXPECT_TRUE(Sent().empty()) << "no scene";
    EXPECT_TRUE(Sent(&scene).empty()) << "no definition, as at the start";

    // One change of the scene's handle and what the update must do about it. The target is null
    // only when no message is expected.
    struct Step {
        const char* what;
        HandleBase definition;
        bool sent;
        const SoundReverbDefinition* target;
    };
    // The order matters, since each step is judged against the handle left by the step before. The
    // last three all end in the same off target and still expect a message each, so it is a change
    // of the definition's handle that triggers sending, not a change in the target's values.
    const Step steps[] = {
        {"the scene's definition", named("hall.reverb"), true, &hall},
        {"the same one again", named("hall.reverb"), false, nullptr},
        {"a definition that does not load", named("missing.reverb"), true, &off},
        {"none", HandleBase(), true, &off},
        {"a handle of another type", Handle<SoundData>(ResourceAddress(Symbol("door.wav")),
                                                       GetMetaClassDescription<SoundData>()),
         true, &off},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        scene.mSettings.mhReverbDefinition = step.definition;
        const std::vector<SoundReverbDefinition> sent = Sent(&scene);
        ASSERT_EQ(sent.size(), step.sent ? 1u : 0u);
        if (step.sent) {
            EXPECT_FALSE(ReverbTarget::Differs(sent[0], *step.target));
        }
        // This holds for silent steps too. The repeated handle sends nothing, and the stored
        // target must still be the hall sent one step earlier.
        EXPECT_FALSE(ReverbTarget::Differs(System().mReverbTarget, step.target ? *step.target : hall));
    }

    // A target that does not fit goes next frame.
    scene.mSettings.mhReverbDefinition = named("hall.reverb");
    AudioMessageBuffer* buffer = SoundSystem::Get()->GetAudioThread()->GetQueueA().GetWriteBuffer();
    buffer->Clear();
    // Only 40 bytes stay free, too few for the reverb message. The steps ended on another handle,
    // so the hall counts as new here and the update does try to send it.
    buffer->used = buffer->capacity - 40;
    System().UpdateReverbTarget(buffer, &scene);
    // An unchanged fill level means that no part of the message was written.
    EXPECT_EQ(buffer->used, buffer->capacity - 40);
    // Sent clears the buffer first, so there is room now. The message goes out only because the
    // failed attempt did not record the definition as sent.
    const std::vector<SoundReverbDefinition> sent = Sent(&scene);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(ReverbTarget::Differs(sent[0], hall));
    scene.mSettings.mhReverbDefinition.Clear();
}

// The send is either 0 or 1. Music gives 0 even with the voice flag and a scene, so the music flag
// outranks both; a voice gives 1 without a scene; a sound with no flags depends on whether a scene
// was passed.
TEST_F(SoundReverbTargetTest, TheSendFollowsTheControllersKindAndScene) {
    struct Case {
        const char* what;
        uint32_t flags;
        bool scene;
        float send;
    };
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
    // A missing controller is valid input and gives no send.
    EXPECT_EQ(Impl::GetSceneReverbSend(nullptr, nullptr), 0.0f);
}

// A common form for volume and mute messages, so that one list keeps their order. For a mute the
// value is 1 when muted and 0 when not.
struct CategoryMessage {
    Symbol key;
    int32_t bus;
    float value;
};

// Runs one category update on an emptied buffer and returns what it wrote. Whatever is not a
// volume message is read as a mute, so a third message kind in PushBusCategoryVolumes would need
// its own branch here.
std::vector<CategoryMessage> CategoryUpdate(SoundSystem::Implementation& system, AudioMessageBuffer* buffer) {
    buffer->Clear();
    system.PushBusCategoryVolumes(buffer);
    std::vector<CategoryMessage> sent;
    Symbol key;
    const uint8_t* cursor = nullptr;
    while (AudioMessageQueue::ForEach(buffer, &key, &cursor)) {
        if (key == K::kSetBusVolume) {
            const auto msg = ReadPayload<SetBusVolumeMsg>(cursor);
            sent.push_back({key, msg.mBusIndex, msg.mfVolume});
        } else {
            const auto msg = ReadPayload<SetBusMuteMsg>(cursor);
            sent.push_back({key, msg.mBusIndex, float(msg.mbMuted)});
        }
    }
    buffer->Clear();
    return sent;
}

// The preference keys of the standard buses' volumes (master, music, voice,
// ambient, sfx), of their scales and of the voice mute.
constexpr uint64_t kVolumeKeys[] = {0xea625c4f584f9e98ull, 0xd6c6e8fbc7217f7aull, 0xf1cd8ffffe1cb324ull,
                                    0xe0f0ca9c0b601f3aull, 0x8ae2d5acaeeb9a75ull};
// Same order as the volume keys: in both tables the index is the number of the standard bus.
constexpr uint64_t kScaleKeys[] = {0xdf545b0016b9c1adull, 0x744cbf2b6060ac37ull, 0x5347d82f595d6069ull,
                                   0x427a9d4cac21cc77ull, 0x1d61944c4e3efb08ull};
constexpr uint64_t kVoiceMuteKey = 0x2584a25244b91688ull;

// Each bus volume is a product of its settings, compared with what was last sent. The steps build
// on one another, because a bus whose product has not moved gets no message.
TEST_F(SoundReverbTargetTest, ACategoryVolumeIsSentOnceWhenItChanges) {
    MainThread::Bus buses[5];
    for (int k = 0; k < 5; ++k)
        System().mpStandardBuses[k] = &buses[k];
    AudioMessageBuffer* buffer = SoundSystem::Get()->GetAudioThread()->GetQueueA().GetWriteBuffer();
    EXPECT_TRUE(CategoryUpdate(System(), buffer).empty()) << "every setting starts at 1.0";

    SetPreference(kVolumeKeys[1], 0.5f);
    std::vector<CategoryMessage> sent = CategoryUpdate(System(), buffer);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].key, K::kSetBusVolume);
    EXPECT_EQ(sent[0].bus, 1);
    EXPECT_EQ(sent[0].value, 0.5f);
    EXPECT_TRUE(CategoryUpdate(System(), buffer).empty()) << "and nothing in the following frames";

    // Volume and scale multiply, so bus 4 must receive 0.5 * 0.5 = 0.25 in one message, not one
    // message for each preference.
    SetPreference(kVolumeKeys[4], 0.5f);
    SetPreference(kScaleKeys[4], 0.5f);
    SoundSystem::SetSceneMasterFactor(-1.0f);
    SoundSystem::SetSceneMasterFactor(0.8f);
    EXPECT_FLOAT_EQ(SceneProperties::GetAudioScales().mMaster, 0.8f) << "the scenes' own master factor";
    SetPreference(kVoiceMuteKey, true);
    sent = CategoryUpdate(System(), buffer);
    // The volumes come first in bus order and the mute after them. Music is still at 0.5 and is
    // not sent again, and muting the voice bus leaves its volume alone.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].bus, 0);
    EXPECT_FLOAT_EQ(sent[0].value, 0.8f) << "the scene master factor";
    EXPECT_EQ(sent[1].bus, 4);
    EXPECT_FLOAT_EQ(sent[1].value, 0.25f);
    EXPECT_EQ(sent[2].key, K::kSetBusMute);
    EXPECT_EQ(sent[2].bus, 2);
    EXPECT_EQ(sent[2].value, 1.0f);

    // With studio buses only the master and music settings count.
    System().mbStudioMode = true;
    sent = CategoryUpdate(System(), buffer);
    // The scene factor drops out of bus 0, 0.8 to 1, and the sfx settings out of bus 4, 0.25 to 1.
    // Music keeps its 0.5 and so stays silent, and no mute message is sent.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bus, 0);
    EXPECT_FLOAT_EQ(sent[0].value, 1.0f);
    EXPECT_EQ(sent[1].bus, 4);
    EXPECT_FLOAT_EQ(sent[1].value, 1.0f);
    System().mbStudioMode = false;

    // A value that does not fit goes next frame.
    SetPreference(kVolumeKeys[3], 0.3f);
    const uint64_t capacity = buffer->capacity;
    buffer->Clear();
    // Eight free bytes hold no volume message, so the fill level must stay as it was.
    buffer->used = capacity - 8;
    System().PushBusCategoryVolumes(buffer);
    EXPECT_EQ(buffer->used, capacity - 8);
    buffer->Clear();
    sent = CategoryUpdate(System(), buffer);
    bool ambient = false;
    // Leaving studio mode also brings buses 0 and 4 back to their own products, so the ambient
    // message is searched for instead of expected at a fixed place.
    for (const CategoryMessage& s : sent)
        ambient = ambient || (s.bus == 3 && s.value == 0.3f);
    EXPECT_TRUE(ambient);
}

// The lambda installed as a service captures nothing and reads this pointer at every call, so a
// test changes the bottom scene's agent by assigning it.
PropertySet* gBottomSceneAgent = nullptr;

TEST_F(SoundReverbTargetTest, TheCategoryFactorsAreTheLastScaleTheBottomScenesAgentGave) {
    MainThread::Bus buses[5];
    for (int k = 0; k < 5; ++k)
        System().mpStandardBuses[k] = &buses[k];
    AudioMessageBuffer* buffer = SoundSystem::Get()->GetAudioThread()->GetQueueA().GetWriteBuffer();
    EngineServices& services = GetEngineServices();
    // The services are shared by the whole process, so the full set is copied here and put back at
    // the end.
    const EngineServices saved = services;
    services.mpBottomSceneAgentProperties = [] { return gBottomSceneAgent; };
    PropertySet agent;
    agent.SetKeyValue<float>("Scene Audio: Voice", 0.5f);
    agent.SetKeyValue<float>("Scene Audio: Ambient", 0.25f);
    gBottomSceneAgent = &agent;
    std::vector<CategoryMessage> sent = CategoryUpdate(System(), buffer);
    // Only the two categories whose keys the agent holds change; the other three stay at 1 and
    // send nothing.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bus, 2);
    EXPECT_FLOAT_EQ(sent[0].value, 0.5f);
    EXPECT_EQ(sent[1].bus, 3);
    EXPECT_FLOAT_EQ(sent[1].value, 0.25f);

    // A later bottom scene without the keys, or none, keeps the last factors.
    PropertySet bare;
    gBottomSceneAgent = &bare;
    EXPECT_TRUE(CategoryUpdate(System(), buffer).empty());
    gBottomSceneAgent = nullptr;
    EXPECT_TRUE(CategoryUpdate(System(), buffer).empty());

    // The scales live for the process: back to 1 for the tests that follow.
    PropertySet plain;
    plain.SetKeyValue<float>("Scene Audio: Voice", 1.0f);
    plain.SetKeyValue<float>("Scene Audio: Ambient", 1.0f);
    gBottomSceneAgent = &plain;
    // Setting the properties alone resets nothing: it is this update that reads them into the
    // scales. Two messages confirm that 0.5 and 0.25 both went back to 1.
    sent = CategoryUpdate(System(), buffer);
    EXPECT_EQ(sent.size(), 2u);
    gBottomSceneAgent = nullptr;
    services = saved;
}

}  // namespace soundreverbtarget_test
