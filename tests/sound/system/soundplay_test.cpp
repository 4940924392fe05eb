// Playing sound data through the facade: the play's controller, volume and
// fade; the channel parameters computed from controller and sound property
// set; the frame's channel requests; the scheduler's time windows; and a WAV
// under a controller heard fading in and pausing with it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/sound/audiothread/audiomessages.h"
#include "gameengine/sound/audiothread/audiothread.h"
#include "gameengine/sound/resources/sounddata.h"
#include "gameengine/sound/system/soundplay.h"
#include "gameengine/sound/system/soundsystem.h"
#include "gameengine/sound/system/soundsystemimpl.h"
#include "platform/audio/audio.h"
#include "platform/audio/audiotestutil.h"
#include "sound/soundsystemfixture.h"
#include "support/soundrig.h"

namespace soundplay_test {

using namespace SoundSystemInternal;
using namespace SoundSystemInternal::MainThread;
namespace K = AudioMessageKey;
using Impl = SoundSystem::Implementation;

// One queue entry, copied out, so it stays readable after the buffer it came from is cleared or
// written again.
struct Message {
    Symbol key;
    std::vector<uint8_t> payload;
    // Reads the bytes as T; the caller picks the type that belongs to the key.
    template <class T>
    T As() const {
        return ReadPayload<T>(payload.data());
    }
};

// Copies a buffer's messages in the order they were written. A null buffer, as when nothing was
// published, gives an empty list.
std::vector<Message> Messages(AudioMessageBuffer* buffer) {
    std::vector<Message> out;
    if (!buffer) return out;
    Symbol key;
    // A null cursor starts the walk; each ForEach step then moves it to the next payload and
    // returns false at the end.
    const uint8_t* cursor = nullptr;
    while (AudioMessageQueue::ForEach(buffer, &key, &cursor)) {
        uint64_t size = 0;
        // The payload's size stands in the 8 bytes right before it. memcpy reads it without asking
        // anything of the address's alignment.
        std::memcpy(&size, cursor - 8, 8);
        out.push_back({key, std::vector<uint8_t>(cursor, cursor + size)});
    }
    return out;
}

// Keeps the order of the messages, so an index into the result is still an index in time.
std::vector<Message> Only(const std::vector<Message>& all, Symbol key) {
    std::vector<Message> out;
    for (const Message& m : all)
        if (m.key == key) out.push_back(m);
    return out;
}

class SoundPlayTest : public soundtest::SteppedSoundSystemTest {
protected:
    void SetUp() override {
        SteppedSoundSystemTest::SetUp();
        soundtest::InstallClock();
        // 192000 samples at 48000 a second: the 4 seconds that the length test expects, at a
        // constant level of 0.5. The file is written before Create so that each test can play it
        // at once.
        WriteResource("tone.wav", audiotest::MakeWav(std::vector<float>(48000 * 4, 0.5f)));
        SoundSystem::Create();
        ASSERT_TRUE(SoundSystem::IsCreated());
    }
    void TearDown() override {
        SteppedSoundSystemTest::TearDown();
        soundtest::RemoveClock();
    }
    // A set a play takes for a sound's keys: the sound defaults are its parent.
    void InheritSoundDefaults(PropertySet& set) {
        // The defaults have to exist in the location before the handle below can find them by name
        // as a parent.
        SoundData::CreateDefaultPropertySet(location.get());
        ASSERT_TRUE(set.AddParent(Handle<PropertySet>(ResourceAddress(Symbol(SoundData::kDefaultsFile)),
                                                      GetMetaClassDescription<PropertySet>())));
        ASSERT_TRUE(SoundData::IsSoundPropertySet(set.GetHandleToSelf()));
    }
    static HandleAndSoundEventName Tone() {
        Handle<SoundData> sound(ResourceAddress(Symbol("tone.wav")), GetMetaClassDescription<SoundData>());
        HandleAndSoundEventName asset;
        asset.SetResource(sound.GetObjectInfo());
        return asset;
    }
    // What the frame wrote into queue A before it is published.
    static std::vector<Message> Pending() { return Messages(Audio().GetQueueA().GetWriteBuffer()); }
    // The batch the last update published, taken as the audio thread would.
    static std::vector<Message> TakePublished() {
        // Takes the batch for good, unlike Pending. The messages are copied before Clear empties
        // the buffer, and a second call sees only what was published since.
        AudioMessageBuffer* published = Audio().GetQueueA().SwapForReading();
        std::vector<Message> out = Messages(published);
        if (published) published->Clear();
        return out;
    }
};

using soundtest::Peak;

TEST_F(SoundPlayTest, APlaysControllerVolumeAndStartFollowItsOptions) {
    struct Case {
        const char* what;
        float volume;
        bool playNow;
        float fadeIn;
        float contribution;
        bool playing;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The last two rows differ in the fade alone: both play at once, but the 2 second fade starts
    // from contribution 0 with eFadingIn set, while the other keeps 1.
    const Case cases[] = {
        {"volume 1 leaves the contribution", 1.0f, false, 0.0f, 1.0f, false},
        {"volume 0.5 sets it", 0.5f, false, 0.0f, 0.5f, false},
        {"a volume that is no number leaves it", nan, false, 0.0f, 1.0f, false},
        {"play now without fade plays at once", 1.0f, true, 0.0f, 1.0f, true},
        {"play now with a fade fades in from 0", 1.0f, true, 2.0f, 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ThreePtrRecord options;
        options.mfVolume = c.volume;
        options.mbPlayNow = c.playNow;
        options.mfFadeIn = c.fadeIn;
        const SoundSystem::PlayResult result = SoundSystem::Play(Tone(), options);
        ASSERT_TRUE(result.mpController);
        EXPECT_GE(result.mId, 0);
        EXPECT_EQ(result.mpController->GetContribution(), c.contribution);
        EXPECT_EQ(result.mpController->IsPlaying(), c.playing);
        EXPECT_EQ(result.mpController->TestFlags(PlaybackController::eFadingIn), c.fadeIn > 0.0f);
        EXPECT_EQ(SoundSystem::GetChannelId(result.mpController.get()), result.mId);
        // Ends the case's sound so that it doesn't play on through the following rows.
        result.mpController->Stop();
    }
    // A controller that no play has seen has no channel, and a play without a sound gets no id;
    // both answer -1.
    PlaybackController bare;
    EXPECT_EQ(SoundSystem::GetChannelId(&bare), -1);
    HandleAndSoundEventName none;
    EXPECT_EQ(SoundSystem::Play(none, ThreePtrRecord()).mId, -1);
}

TEST_F(SoundPlayTest, AnUnknownLengthGivesAThousandSecondsAndOneRequest) {
    const SoundSystem::PlayResult result = SoundSystem::Play(Tone(), ThreePtrRecord());
    ASSERT_TRUE(result.mpController);
    // The 1000 seconds stand in until the real length is known. No update has run since Play, so
    // the request for the length is still in the write buffer.
    EXPECT_EQ(result.mpController->GetLength(), 1000.0f);
    EXPECT_EQ(Only(Pending(), K::kRequestSoundLength).size(), 1u);
    EXPECT_TRUE(SoundSystem::IsChannelAlive(result.mId));
    // The length arrives, and the next frames hand it to the controller.
    result.mpController->Play();
    Frame(0.02f);
    ASSERT_TRUE(System().mChannels.size() == 1u);
    // The answer comes from another thread, so frames alternate with short real pauses. A length
    // still at 1000 is the sign that nothing has arrived; after 100 rounds the check below fails
    // instead of the loop going on.
    for (int i = 0; i < 100 && result.mpController->GetLength() == 1000.0f; ++i) {
        Frame(0.02f);
        soundtest::SoundRig::SleepBriefly();
    }
    EXPECT_NEAR(result.mpController->GetLength(), 4.0f, 0.001f);
}

// With a controller that is already playing, Play starts the channel itself instead of waiting for
// an update. The two updates afterwards look at the same scheduler again and must find its channel
// already there.
TEST_F(SoundPlayTest, APlayUnderAnActiveControllerStartsOneChannel) {
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetLength(10.0f);
    controller->Play();
    ThreePtrRecord options;
    options.mpController = controller;
    const SoundSystem::PlayResult result = SoundSystem::Play(Tone(), options);
    EXPECT_EQ(System().mChannels.size(), 1u) << "started with its scheduler";
    SoundSystem::Update();
    SoundSystem::Update();
    EXPECT_EQ(System().mChannels.size(), 1u) << "later updates start no second channel";
    const std::vector<Message> sent = TakePublished();
    ASSERT_EQ(Only(sent, K::kCreateLowLevelChannel).size(), 1u);
    const auto create = Only(sent, K::kCreateLowLevelChannel)[0].As<CreateLowLevelChannelMsg>();
    EXPECT_EQ(create.mName, Symbol("tone.wav"));
    EXPECT_EQ(create.mLocation, location->GetName());
    // A play without sound properties and without bus flags on its controller lands on the sfx
    // bus.
    EXPECT_EQ(create.mParams.mBusName, Symbol("sfx"));

    // Stopping drops the scheduler's instance at once but leaves its entry in the map, which is
    // why at() still finds the id.
    SoundSystem::StopChannel(result.mId);
    EXPECT_FALSE(System().mSchedulers.at(result.mId).mpInstance);
}

// Each case creates a scheduler that starts at once and reads the parameters its new channel was
// given, with no frame in between.
TEST_F(SoundPlayTest, TheChannelParametersFollowControllerAndSoundProperties) {
    PropertySet props;
    InheritSoundDefaults(props);
    Handle<PropertySet> propsHandle = props.GetHandleToSelf();
    struct Case {
        const char* what;
        float contribution;
        int32_t cents;
        float timeScale;
        uint32_t flags;
        float volume, pitch, tail;
        const char* bus;
    };
    // Contributions below 0.01 are cut to 0. The pitch is 2 to the power of cents / 1200, so 1200
    // gives 2 and -1200 gives 0.5. The tail time is normally 0.5; at a time scale of 0.95 it
    // becomes 0.625 / 0.95, about 0.658. With several bus flags set, voice wins over music.
    const Case cases[] = {
        {"0.009 is sent as 0", 0.009f, 0, 1.0f, 0, 0.0f, 1.0f, 0.5f, "sfx"},
        {"0.01 is kept", 0.01f, 0, 1.0f, 0, 0.01f, 1.0f, 0.5f, "sfx"},
        {"1200 cents double the pitch", 1.0f, 1200, 1.0f, 0, 1.0f, 2.0f, 0.5f, "sfx"},
        {"-1200 cents halve it", 1.0f, -1200, 1.0f, 0, 1.0f, 0.5f, 0.5f, "sfx"},
        {"a time scale of 0.95 lengthens the tail", 1.0f, 0, 0.95f, 0, 1.0f, 1.0f, 0.625f / 0.95f, "sfx"},
        {"voice before music", 1.0f, 0, 1.0f, PlaybackController::eVoice | PlaybackController::eMusic, 1.0f,
         1.0f, 0.5f, "voice"},
        {"music", 1.0f, 0, 1.0f, PlaybackController::eMusic, 1.0f, 1.0f, 0.5f, "music"},
        {"ambient", 1.0f, 0, 1.0f, PlaybackController::eAmbient, 1.0f, 1.0f, 0.5f, "ambient"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        props.SetKeyValue(SoundData::Keys::kPitchCents, c.cents);
        // The time scale is global to the engine, so the case has to put it back to 1 before the
        // next one starts.
        GameEngine::SetTimeScale(c.timeScale);
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->SetFlags(c.flags);
        controller->Play();
        controller->SetContribution(c.contribution);
        // No frame runs in this test, so the effective contribution is set by hand along with the
        // contribution.
        controller->SetEffectiveContribution(c.contribution, false);
        Impl::ExtendedRequest request;
        request.mRequest.mAsset = Tone();
        request.mRequest.mhSoundProperties = propsHandle;
        request.mRequest.mpController = controller;
        // Makes the scheduler open its channel inside CreateScheduler, so index 0 of the window
        // channels is there on the next line.
        request.mbStartAtOnce = true;
        const int32_t id = System().CreateScheduler(request);
        const int32_t channel = System().mSchedulers.at(id).mWindowChannels.at(0);
        // A reference into the stored record, not a copy: the Update further down changes what p
        // shows.
        const ChannelParams& p = System().mChannels.at(channel).mParams;
        EXPECT_NEAR(p.mfVolume, c.volume, 1e-5f);
        EXPECT_NEAR(p.mfPitch, c.pitch, 1e-3f);
        EXPECT_NEAR(p.mfTailTime, c.tail, 1e-5f);
        EXPECT_EQ(p.mBusName, Symbol(c.bus));
        GameEngine::SetTimeScale(1.0f);
        // The time scale is back at 1, where a new channel would get a tail of 0.5. In the 0.95
        // case the record must still hold 0.658 after this update.
        System().mChannels.at(channel).Update(System());
        EXPECT_NEAR(p.mfTailTime, c.tail, 1e-5f) << "a raised tail time stays";
        SoundSystem::StopChannel(id);
    }
}

// A positional sound's 3D distances: the play's overrides, else the sound's
// own distance keys, else -1 (the middleware keeps its own).
TEST_F(SoundPlayTest, APositionalSoundsDistancesAreItsOverridesElseItsOwnKeys) {
    struct Case {
        const char* what;
        bool keys;  // the sound's set gives 2 and 40
        float minOverride, maxOverride;
        float minSent, maxSent;
    };
    // -1 means not given, both for an override and in what is sent. Each distance is settled on
    // its own: in the fourth row the override 3 replaces the key 2, while the missing maximum
    // falls back to the key 40.
    const Case cases[] = {
        {"neither keys nor overrides", false, -1.0f, -1.0f, -1.0f, -1.0f},
        {"the keys", true, -1.0f, -1.0f, 2.0f, 40.0f},
        {"the overrides before the keys", true, 3.0f, 12.0f, 3.0f, 12.0f},
        {"one override, the other key", true, 3.0f, -1.0f, 3.0f, 40.0f},
        {"overrides without keys", false, 3.0f, 12.0f, 3.0f, 12.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new set for every case, so distance keys written by one row can't show up in the next.
        PropertySet props;
        InheritSoundDefaults(props);
        props.SetKeyValue(SoundData::Keys::kPositional, true);
        if (c.keys) {
            props.SetKeyValue(SoundData::Keys::kMinDistance, 2.0f);
            props.SetKeyValue(SoundData::Keys::kMaxDistance, 40.0f);
        }
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->Play();
        Impl::ExtendedRequest request;
        request.mRequest.mAsset = Tone();
        request.mRequest.mhSoundProperties = props.GetHandleToSelf();
        request.mRequest.mpController = controller;
        request.mbStartAtOnce = true;
        const int32_t id = System().CreateScheduler(request);
        ChannelRecord& record = System().mChannels.at(System().mSchedulers.at(id).mWindowChannels.at(0));
        // The overrides are stored under the play's id and reach the channel's parameters with the
        // record's next Update, hence the explicit call.
        SoundSystem::SetChannelDistances(id, c.minOverride, c.maxOverride);
        record.Update(System());
        EXPECT_TRUE(record.mParams.mb3D);
        EXPECT_EQ(record.mParams.mfMinDistance, c.minSent);
        EXPECT_EQ(record.mParams.mfMaxDistance, c.maxSent);
        SoundSystem::StopChannel(id);
    }
}

TEST_F(SoundPlayTest, ARequestedPositionIsSentOnceEvenWithinTheTail) {
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetLength(10.0f);
    controller->Play();
    ThreePtrRecord options;
    options.mpController = controller;
    const SoundSystem::PlayResult result = SoundSystem::Play(Tone(), options);
    // The controller was active, so Play has already opened the one channel this takes.
    ChannelRecord& record = System().mChannels.begin()->second;
    // Drops the bits left from the creation, so a start offset bit seen below can only come from
    // this Update.
    record.mParams.mDirtyFlags = 0;
    // 0.2 seconds is less than the default tail of 0.5, a difference that could pass for ordinary
    // drift. A position that was asked for must be sent all the same.
    SoundSystem::SetChannelRawTime(result.mId, 0.2f);
    record.Update(System());
    EXPECT_TRUE(record.mParams.mDirtyFlags & eChannelParam_StartOffset);
    EXPECT_FLOAT_EQ(record.mParams.mfStartOffset, 0.2f);
    // Taking the request resets it to -1, so the next update doesn't send the same jump again.
    EXPECT_EQ(System().mSchedulers.at(result.mId).mpInstance->mfRequestedPosition, -1.0f);
}

TEST_F(SoundPlayTest, TheFramesRequestsFollowTheRaisedBitsInOrder) {
    struct Case {
        const char* what;
        uint32_t bits;
        std::vector<Symbol> keys;
        bool erased;
    };
    // In the first row the creation was never sent, so there is no channel to stop: no message
    // goes out and the record is handed back for erasing. In the second, the stop suppresses the
    // pause raised beside it. The other two rows fix the order in which several bits are sent.
    const Case cases[] = {
        {"created and stopped at once: nothing, erased",
         kCreationPending | eChannelParam_StopRequested,
         {},
         true},
        {"a stop goes alone", eChannelParam_StopRequested | eChannelParam_Paused, {K::kStopChannel}, false},
        {"timeline, volume and tail time",
         eChannelParam_StartOffset | eChannelParam_Volume | eChannelParam_TailTime,
         {K::kChannelTimeControl, K::kChannelTimeControl, K::kChannelTimeControl},
         false},
        {"pause, looping and position",
         eChannelParam_Paused | eChannelParam_Looping | eChannelParam_Position,
         {K::kPauseChannel, K::kSetChannelLooping, K::kSetChannel3DAttributes},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Makes a bare record without scheduler or controller, so only the bits and values set
        // here decide what is sent.
        ChannelRecord& record = System().mChannels[77];
        record.mParams.mChannelId = 77;
        record.mParams.mDirtyFlags = c.bits;
        record.mParams.mfStartOffset = 1.5f;
        record.mParams.mfVolume = 0.25f;
        record.mParams.mfTailTime = 0.75f;
        AudioMessageBuffer* buffer = Audio().GetQueueA().GetWriteBuffer();
        // Removes whatever the frame has already written, so the count below covers this record
        // alone.
        buffer->Clear();
        std::vector<int32_t> erase;
        System().SendChannelRequests(buffer, {Impl::ChangedRecord::Of(record)}, erase);
        const std::vector<Message> sent = Messages(buffer);
        ASSERT_EQ(sent.size(), c.keys.size());
        for (size_t i = 0; i < sent.size(); ++i)
            EXPECT_EQ(sent[i].key, c.keys[i]) << i;
        // One row raises the tail time, and it sends three messages under the same key. They
        // differ in code: 1 carries the start offset, 2 the volume and 4 the tail time.
        if (c.bits & eChannelParam_TailTime) {
            const int32_t codes[] = {1, 2, 4};
            const float values[] = {1.5f, 0.25f, 0.75f};
            for (size_t i = 0; i < 3; ++i) {
                EXPECT_EQ(sent[i].As<ChannelTimeControlMsg>().mCode, codes[i]);
                EXPECT_EQ(sent[i].As<ChannelTimeControlMsg>().mfValue, values[i]);
            }
        }
        EXPECT_EQ(!erase.empty(), c.erased);
        buffer->Clear();
        // The next row must start from a fresh record, without the bits and values of this one.
        System().mChannels.erase(77);
    }
}

// A record whose only message is its volume is sent from the frame's list;
// the bytes and their order are those of the record's own requests.
TEST_F(SoundPlayTest, AFramesLoneVolumesAreSentFromTheListInIdOrder) {
    struct Case {
        int32_t id;
        uint32_t bits;
        Symbol snapshot;
        bool volumeOnly;
    };
    // The unscaled volume is a message of its own only when a snapshot is named. So record 5
    // counts as volume only in spite of its second bit, while record 8 with a snapshot does not;
    // record 6 falls out because its pitch has to be sent too.
    const Case cases[] = {
        {5, eChannelParam_Volume | eChannelParam_UnscaledVolume, Symbol(), true},
        {6, eChannelParam_Volume | eChannelParam_Pitch, Symbol(), false},
        {7, eChannelParam_Volume, Symbol(), true},
        {8, eChannelParam_Volume | eChannelParam_UnscaledVolume, Symbol("duck.bussnapshot"), false},
    };
    Impl::RecordList list;
    for (const Case& c : cases) {
        ChannelRecord& record = System().mChannels[c.id];
        record.mParams.mChannelId = c.id;
        record.mParams.mDirtyFlags = c.bits;
        record.mParams.mfVolume = 0.125f * float(c.id);
        record.mParams.mfUnscaledVolume = 0.5f;
        record.mParams.mfPitch = 2.0f;
        record.mParams.mSnapshotName = c.snapshot;
        // Of decides here whether the volume is all there is to send, so the bits and the snapshot
        // name have to be set before this call.
        list.push_back(Impl::ChangedRecord::Of(record));
        EXPECT_EQ(list.back().mbVolumeOnly, c.volumeOnly) << c.id;
    }
    AudioMessageBuffer* buffer = Audio().GetQueueA().GetWriteBuffer();
    buffer->Clear();
    std::vector<int32_t> erase;
    System().SendChannelRequests(buffer, list, erase);
    // A copy of the raw bytes, since the same buffer is cleared and filled again for the
    // comparison.
    const std::vector<uint8_t> fromList(buffer->data, buffer->data + buffer->used);
    buffer->Clear();
    // Sends the same records one by one through their own path. The raised bits must still be
    // there after the first sending, or this second run would come out shorter.
    for (const Case& c : cases)
        System().SendRecordRequests(buffer, System().mChannels[c.id], erase);
    const std::vector<uint8_t> fromRecords(buffer->data, buffer->data + buffer->used);
    EXPECT_EQ(fromList, fromRecords);
    const std::vector<Message> sent = Messages(buffer);
    // Pairs of channel id and code: 2 is the volume, 3 the pitch, 14 the snapshot's weight.
    // Records 5 and 7 give one message each, 6 and 8 give two, which makes six in the order of the
    // ids.
    const std::pair<int32_t, int32_t> expected[] = {{5, 2}, {6, 2}, {6, 3}, {7, 2}, {8, 2}, {8, 14}};
    ASSERT_EQ(sent.size(), std::size(expected));
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].key, K::kChannelTimeControl);
        EXPECT_EQ(sent[i].As<ChannelTimeControlMsg>().mChannelId, expected[i].first) << i;
        EXPECT_EQ(sent[i].As<ChannelTimeControlMsg>().mCode, expected[i].second) << i;
    }
    // Record 5 was given 0.125 x 5 = 0.625.
    EXPECT_EQ(sent[0].As<ChannelTimeControlMsg>().mfValue, 0.625f);
    EXPECT_EQ(sent[5].As<ChannelTimeControlMsg>().mfValue, 0.5f) << "the snapshot's weight";
    buffer->Clear();
    for (const Case& c : cases)
        System().mChannels.erase(c.id);
}

TEST_F(SoundPlayTest, AWindowIsEnteredJustAfterItsStartAndLeftAsAsked) {
    struct Case {
        const char* what;
        bool stopWhenPaused;
        bool pauseAfter;
        float after;  // the time after the window
        bool stopped;
    };
    // The window runs from 1 to 2 seconds. A controller that plays past its end lets the sound
    // ring out unless stop-when-paused is set; going back before the start stops it in any case. A
    // pause stops it only when the time is outside the window: at 1.5 it stays, at 2.5 it goes.
    const Case cases[] = {
        {"past the end it plays on", false, false, 2.5f, false},
        {"past the end with stop-when-paused it stops", true, false, 2.5f, true},
        {"back before the start it stops", false, false, 0.5f, true},
        {"paused inside it plays on", false, true, 1.5f, false},
        {"paused past the end it stops", false, true, 2.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->SetLength(10.0f);
        controller->Play();
        Impl::ExtendedRequest request;
        request.mRequest.mAsset = Tone();
        request.mRequest.mpController = controller;
        request.mWindows.push_back({1.0f, 2.0f});
        request.mbStopWhenPaused = c.stopWhenPaused;
        // Set before the scheduler is made, because creation already checks the windows. Half a
        // millisecond past the start is not enough to enter, 2 milliseconds are.
        controller->SetTime(1.0005f);
        const int32_t id = System().CreateScheduler(request);
        PlaybackScheduler& scheduler = System().mSchedulers.at(id);
        EXPECT_TRUE(scheduler.mWindowChannels.empty()) << "1.0005 is not inside yet";
        controller->SetTime(1.002f);
        // Setting the controller's time does nothing by itself; the scheduler notices it only in
        // its own Update.
        scheduler.Update();
        ASSERT_EQ(scheduler.mWindowChannels.size(), 1u);
        const int32_t channel = scheduler.mWindowChannels.at(0);
        controller->SetTime(c.after);
        if (c.pauseAfter) controller->Pause();
        scheduler.Update();
        // Stopping raises the request on the channel's record, which is still in the map, while
        // the window lets go of its channel at once. Both must agree with the case.
        EXPECT_EQ(System().mChannels.at(channel).mParams.mbStopRequested, c.stopped);
        EXPECT_EQ(scheduler.mWindowChannels.empty(), c.stopped);
        SoundSystem::StopChannel(id);
    }
}

TEST_F(SoundPlayTest, AWavUnderAControllerFadesInAndPausesWithIt) {
    ThreePtrRecord options;
    options.mbPlayNow = true;
    options.mfFadeIn = 2.0f;
    const SoundSystem::PlayResult result = SoundSystem::Play(Tone(), options);
    ASSERT_TRUE(result.mpController);
    std::vector<float> heard;
    // The sound opens on the audio layer's loader thread, in real time.
    for (int i = 0; i < 200 && Peak(heard) == 0.0f; ++i) {
        heard = Frame(0.02f);
        soundtest::SoundRig::SleepBriefly();
    }
    ASSERT_GT(Peak(heard), 0.0f) << "never heard";
    // The controller may have run on while the file was opening, so the 2.5 seconds are measured
    // from the moment the tone is heard.
    const float start = result.mpController->GetTime();
    std::vector<float> peaks;
    // Steps of 0.1 seconds over 2.5 seconds give about 25 peaks. The check for at least 20 comes
    // before the indexing, so peaks[18] exists.
    while (result.mpController->GetTime() < start + 2.5f)
        peaks.push_back(Peak(Frame(0.1f)));
    // A 2 s ramp up to the tone's level, then the level held.
    ASSERT_GE(peaks.size(), 20u);
    // The ramp climbs 0.5 in 2 seconds, about 0.025 a step. The third peak is therefore still low,
    // the later ones are higher in turn, and the last lies beyond the ramp at the full 0.5.
    EXPECT_LT(peaks[2], 0.25f);
    EXPECT_GT(peaks[10], peaks[2]);
    EXPECT_GT(peaks[18], peaks[10]);
    EXPECT_NEAR(peaks.back(), 0.5f, 0.05f);

    result.mpController->Pause();
    // Two short frames let the pause travel to the audio side before the level is measured; a peak
    // taken straight away could still hold sound from before.
    Frame(0.02f);
    Frame(0.02f);
    EXPECT_LT(Peak(Frame(0.1f)), 0.01f) << "paused with its controller";
    result.mpController->Play();
    Frame(0.02f);
    EXPECT_NEAR(Peak(Frame(0.1f)), 0.5f, 0.05f) << "and going on again";
}

}  // namespace soundplay_test

namespace soundplay_test {

TEST_F(SoundPlayTest, SendingAFramesRequestsAllocatesNothing) {
    std::vector<Ptr<PlaybackController>> controllers;
    // Sixteen plays under controllers that are already active, so each has its channel before the
    // first measured frame. The vector keeps the controllers so the loop below can change them.
    for (int i = 0; i < 16; ++i) {
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->SetLength(10.0f);
        controller->Play();
        ThreePtrRecord options;
        options.mpController = controller;
        SoundSystem::Play(Tone(), options);
        controllers.push_back(controller);
    }
    // A few ordinary frames first, so the creation of the channels and the first growth of buffers
    // are over before anything is counted.
    for (int i = 0; i < 4; ++i)
        Frame(0.02f);
    for (int frame = 0; frame < 10; ++frame) {
        // Each controller moves by 0.01 from one frame to the next, between 0.5 and 0.5 + 0.01 x
        // (9 + 15) = 0.74. Every record thus has a new volume to send in every frame; with
        // unchanged values the test would measure an idle update.
        for (size_t i = 0; i < controllers.size(); ++i)
            controllers[i]->SetEffectiveContribution(0.5f + 0.01f * float(frame + int(i)), false);
        PlaybackController::UpdateAll(0.02f, 0.02f);
        // The count encloses SoundSystem::Update alone. The controllers' own update runs before
        // it, and TakePublished, which builds vectors, comes after the check.
        const uint64_t before = Memory::GetThreadAllocationCount();
        SoundSystem::Update();
        EXPECT_EQ(Memory::GetThreadAllocationCount(), before) << "frame " << frame;
        // Shows that the measured update really did send something: at least one message for each
        // of the 16 controllers. Taking the batch also empties it for the next frame.
        EXPECT_GE(Only(TakePublished(), K::kChannelTimeControl).size(), controllers.size());
    }
}

}  // namespace soundplay_test

namespace soundplay_test {

TEST_F(SoundPlayTest, AFinishedChannelsRecordGoesWithTheAudioThreadsReport) {
    // 4800 samples, a tenth of a second: short enough to end by itself within a few frames.
    WriteResource("blip.wav", audiotest::MakeWav(std::vector<float>(48000 / 10, 0.5f)));
    Handle<SoundData> sound(ResourceAddress(Symbol("blip.wav")), GetMetaClassDescription<SoundData>());
    HandleAndSoundEventName asset;
    asset.SetResource(sound.GetObjectInfo());
    ThreePtrRecord options;
    options.mbPlayNow = true;
    const SoundSystem::PlayResult result = SoundSystem::Play(asset, options);
    ASSERT_TRUE(result.mpController);
    std::vector<float> heard;
    for (int i = 0; i < 200 && Peak(heard) == 0.0f; ++i) {
        heard = Frame(0.02f);
        soundtest::SoundRig::SleepBriefly();
    }
    ASSERT_GT(Peak(heard), 0.0f) << "never heard";
    EXPECT_FALSE(System().mChannels.empty());
    // The record stays until the audio thread has reported the channel's end, and that report
    // takes both frames and real time. The loop gives it up to 200 rounds.
    for (int i = 0; i < 200 && !System().mChannels.empty(); ++i) {
        Frame(0.02f);
        soundtest::SoundRig::SleepBriefly();
    }
    EXPECT_TRUE(System().mChannels.empty()) << "the record went with the channel";
    // One more frame after the record has gone lets the play itself end, and only then is its id
    // no longer alive.
    Frame(0.02f);
    EXPECT_FALSE(SoundSystem::IsChannelAlive(result.mId));
}

}  // namespace soundplay_test

namespace soundplay_test_slots {

// A control value of the track: a constant float under the name.
void Key(ChoreResource& track, Symbol name, float value) {
    KeyframedValue<float>* keyed = nullptr;
    // Adds the animation to the track and hands its address back through the pointer, which is why
    // the pointer is checked before the sample is filled.
    track.GetControlAnimation().AddKeyframedFloatValue(&keyed, name, 0);
    ASSERT_NE(keyed, nullptr);
    KeyframedValue<float>::Sample s;
    s.mTime = 0.0f;
    s.mValue = value;
    keyed->mSamples.PushBack(s);
    // Runs after the sample is in place, so that the keys are worked out with it. With a single
    // sample at time 0 the value is the same at every time of the track.
    keyed->RecomputeKeys();
}

}  // namespace soundplay_test_slots

// The parameter slots of a sound a chore track plays take the track's own
// control values: the gain scales the volume, the pitch track the pitch, the
// pan, reverb and filter slots their values; the start contribution stands
// in while a driven sound has not faded in.
namespace soundplay_test {

TEST_F(SoundPlayTest, TheChoreTracksControlValuesDriveTheSoundsParameters) {
    using soundplay_test_slots::Key;
    // Lives on the stack, and the request below takes its plain address, so the play is stopped
    // before the test leaves this scope.
    ChoreResource track;
    Key(track, Symbol(uint64_t(0x40FCC48BF884A11Bull)), 0.5f);  // gain
    Key(track, Symbol("pitch"), 2.0f);
    Key(track, Symbol("pan"), -0.25f);
    Key(track, Symbol(uint64_t(0x8D24454462AFB9FDull)), 0.0f);   // low-pass: fully open
    Key(track, Symbol(uint64_t(0x918230451B22110Bull)), 0.5f);   // high-pass: half the cutoff
    Key(track, Symbol(uint64_t(0x1209BE46C8FC01E0ull)), 0.75f);  // start contribution
    PropertySet props;
    InheritSoundDefaults(props);
    // The two cutoffs of the sound's own set are what the track's filter values work against: the
    // high-pass value scales the 400, and a low-pass value of 0 overrides the 1000 with the fully
    // open 22000.
    props.SetKeyValue(SoundData::Keys::kHighPassCutoff, 400.0f);
    props.SetKeyValue(SoundData::Keys::kLowPassCutoff, 1000.0f);
    Handle<PropertySet> propsHandle = props.GetHandleToSelf();
    // Two controllers take part: this one stands for the chore that drives the sound, the one
    // below is the sound's own.
    Ptr<PlaybackController> driving(new PlaybackController());
    driving->SetLength(10.0f);
    driving->Play();
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetLength(10.0f);
    controller->Play();
    // With the contribution at 0 the sound counts as not faded in yet. This is what brings the
    // start contribution into play; without it the volume would be 0 whatever the gain.
    controller->SetContribution(0.0f);
    controller->SetEffectiveContribution(0.0f, false);
    Impl::ExtendedRequest request;
    request.mRequest.mAsset = Tone();
    request.mRequest.mhSoundProperties = propsHandle;
    request.mRequest.mpController = controller;
    request.mRequest.mpDrivingController = driving;
    request.mRequest.mpChoreResource = &track;
    request.mbStartAtOnce = true;
    const int32_t id = System().CreateScheduler(request);
    const int32_t channel = System().mSchedulers.at(id).mWindowChannels.at(0);
    const ChannelParams& p = System().mChannels.at(channel).mParams;
    // 0.75 start contribution x 0.5 gain.
    EXPECT_NEAR(p.mfUnscaledVolume, 0.375f, 1e-5f);
    // The sound's own pitch is 1, without cents in its set, so the track's factor of 2 shows
    // unchanged.
    EXPECT_NEAR(p.mfPitch, 2.0f, 1e-5f);
    EXPECT_NEAR(p.mfPan, -0.25f, 1e-5f);
    EXPECT_NEAR(p.mfLowPassCutoff, 22000.0f, 1e-2f);
    // Half of the 400 from the sound's properties.
    EXPECT_NEAR(p.mfHighPassCutoff, 200.0f, 1e-3f);
    SoundSystem::StopChannel(id);
}

}  // namespace soundplay_test
