// Stream play: the stream channel's creation with the producer's description
// passed through, its paused looping controller, the producer given back when
// no channel can take it; and a voice record heard through a stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/sound/audiothread/audiomessages.h"
#include "gameengine/sound/audiothread/audiothread.h"
#include "gameengine/sound/system/soundstream.h"
#include "gameengine/sound/system/soundsystemimpl.h"
#include "gameengine/sound/resources/voicedata.h"
#include "platform/audio/audio.h"
#include "sound/soundsystemfixture.h"
#include "support/soundrig.h"

namespace soundstream_test {

using namespace SoundSystemInternal;
using namespace SoundSystemInternal::MainThread;
namespace K = AudioMessageKey;

// Counts the producers given back. Its address also serves as the context pointer in the
// descriptions, where it is only compared, since neither callback looks at its context.
int gReleased = 0;
void CountRelease(void*) { ++gReleased; }
// Fills every request completely, so the stream never runs dry and ends only when its channel is
// stopped.
void Silence(void*, void* destination, uint32_t bytes) { std::memset(destination, 0, bytes); }

// A description whose numbers all differ from one another, so two fields swapped on the way to the
// message would be noticed. The buffer length of 0 must arrive as 0, not replaced by a default.
SoundSystem::StreamDescription Described() {
    SoundSystem::StreamDescription d;
    d.mpRead = &Silence;
    d.mpRelease = &CountRelease;
    d.mpReadContext = &gReleased;
    d.mpReleaseContext = &gReleased;
    d.mChannels = 2;
    d.mSampleRate = 22050;
    d.mDecodeBufferSize = 512;
    d.mBufferLength = 0;
    d.mFormat = 2;
    return d;
}

// A 440 Hz tone of rate * seconds samples: 16000 Hz for 1.0 s gives 16000 of them. The amplitude
// of 16000 is about 0.49 of full scale, which leaves room for codec loss in both directions.
std::vector<int16_t> Sine(int32_t rate, float seconds) {
    std::vector<int16_t> s(size_t(float(rate) * seconds));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t(16000.0 * std::sin(2.0 * M_PI * 440.0 * double(i) / rate));
    return s;
}

}  // namespace soundstream_test

using namespace soundstream_test;

class SoundStreamTest : public soundtest::SteppedSoundSystemTest {
protected:
    void SetUp() override {
        SteppedSoundSystemTest::SetUp();
        // The clock goes in before the system is created and comes out after the base teardown, so
        // it is there for everything in between.
        soundtest::InstallClock();
        gReleased = 0;
        SoundSystem::Create();
        ASSERT_TRUE(SoundSystem::IsCreated());
    }
    void TearDown() override {
        SteppedSoundSystemTest::TearDown();
        soundtest::RemoveClock();
    }
};

TEST_F(SoundStreamTest, AStreamChannelIsMadeFromTheDescriptionAsGiven) {
    AudioMessageBuffer* buffer = Audio().GetQueueA().GetWriteBuffer();
    buffer->Clear();
    ChannelRecord* record = SoundSystem::PlayStream(Described());
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->mParams.mbKeepUpdating);
    EXPECT_TRUE(record->mParams.mbReportStart);
    ASSERT_NE(record->mpInstance.get(), nullptr);
    PlaybackController* controller = record->mpInstance->mRequest.mpController.get();
    ASSERT_NE(controller, nullptr);
    EXPECT_FLOAT_EQ(controller->GetLength(), 1.23f);
    EXPECT_TRUE(controller->TestFlags(PlaybackController::eLooping));
    EXPECT_TRUE(controller->TestFlags(PlaybackController::ePaused)) << "played, then paused";

    Symbol key;
    const uint8_t* cursor = nullptr;
    int created = 0;
    while (AudioMessageQueue::ForEach(buffer, &key, &cursor)) {
        // Playing may queue other messages as well; only the creation is inspected, and it must
        // occur exactly once.
        if (key != K::kCreateStreamChannel) continue;
        ++created;
        const auto msg = ReadPayload<CreateStreamChannelMsg>(cursor);
        EXPECT_EQ(msg.mChannelId, record->mParams.mChannelId);
        EXPECT_EQ(msg.mpRead, &Silence);
        EXPECT_EQ(msg.mpRelease, &CountRelease);
        EXPECT_EQ(msg.mpReadContext, &gReleased);
        EXPECT_EQ(msg.mChannels, 2);
        EXPECT_EQ(msg.mSampleRate, 22050);
        EXPECT_EQ(msg.mDecodeBufferSize, 512);
        EXPECT_EQ(msg.mBufferLength, 0);
        EXPECT_EQ(msg.mFormat, 2);
    }
    EXPECT_EQ(created, 1);
    EXPECT_EQ(gReleased, 0) << "the channel gives the producer back, not the play";
    // One frame carries the message across, after which the audio thread must know the channel by
    // the id the record was given.
    Frame(0.05f);
    ASSERT_NE(Audio().FindChannelByGameId(record->mParams.mChannelId), nullptr);
    SoundSystem::StopChannel(record->mParams.mChannelId);
    // The release may come some frames after the stop. The loop allows 20 frames of 0.05 s, one
    // second in all, and ends at the first release.
    for (int i = 0; i < 20 && gReleased == 0; ++i)
        Frame(0.05f);
    EXPECT_EQ(gReleased, 1) << "the stopped channel released its producer once";
}

// PlayStream owns the producer from the moment it is called. When it returns null it must already
// have released it, so a caller must not release it again.
TEST_F(SoundStreamTest, AStreamNoChannelTakesGivesItsProducerBack) {
    AudioMessageBuffer* buffer = Audio().GetQueueA().GetWriteBuffer();
    const uint64_t used = buffer->used;
    // With only 100 bytes free the creation message cannot fit. The fill level is put back
    // afterwards, so the real contents of the buffer are untouched.
    buffer->used = buffer->capacity - 100;
    EXPECT_EQ(SoundSystem::PlayStream(Described()), nullptr);
    buffer->used = used;
    EXPECT_EQ(gReleased, 1) << "no room in queue A";
    SoundSystem::Destroy();
    EXPECT_EQ(SoundSystem::PlayStream(Described()), nullptr);
    EXPECT_EQ(gReleased, 2) << "no sound system";
}

TEST_F(SoundStreamTest, AVoiceRecordIsHeardThroughItsStream) {
    VoiceData voice;
    const std::vector<int16_t> source = Sine(16000, 1.0f);
    ASSERT_TRUE(EncodeVoiceData(source.data(), source.size(), 1, 16000, nullptr, voice));
    const int32_t id = PlayVoiceData(voice);
    ASSERT_GE(id, 0);
    std::vector<float> heard;
    // Sound takes some frames to arrive, so up to 40 frames, two seconds, are run until one passes
    // 0.05. That frame is the one measured below.
    for (int i = 0; i < 40 && soundtest::Peak(heard) < 0.05f; ++i)
        heard = Frame(0.05f);
    // The source peaks at 16000 / 32768; the codec keeps it roughly.
    EXPECT_GT(soundtest::Peak(heard), 0.25f);
    EXPECT_LT(soundtest::Peak(heard), 0.75f);
    // Another 1.5 s outlasts the one-second record, so a stream that repeated its data would still
    // be heard.
    for (int i = 0; i < 30; ++i)
        Frame(0.05f);
    EXPECT_LT(soundtest::Peak(Frame(0.05f)), 0.01f) << "silence after the record's end";

    VoiceData broken;
    // A record without a sample rate cannot be played, and -1 is returned in place of a channel
    // id.
    broken.mSampleRate = 0;
    EXPECT_EQ(PlayVoiceData(broken), -1);
}
