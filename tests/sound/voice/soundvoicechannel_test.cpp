// The dialog channel: a voice line played through a dialog event's programmer
// instrument, from the bank's audio table (found by the wave map's file name)
// or from a loose sound file through the sample cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gameengine/sound/audiothread/audiomessages.h"
#include "gameengine/sound/audiothread/audiothread.h"
#include "gameengine/sound/audiothread/channel.h"
#include "gameengine/sound/audiothread/samplecache.h"
#include "gameengine/sound/voice/soundbankmap.h"
#include "gameengine/sound/voice/soundvoicechannel.h"
#include "platform/audio/audiotestutil.h"
#include "support/soundrig.h"

namespace soundvoicechannel_test {

using namespace SoundSystemInternal;
using namespace soundtest;
using audiotest::Constant;
using audiotest::MakeWav;
using audiotest::Rms;
using audiotest::Sine;
namespace K = AudioMessageKey;

// Describes a bank with a single event whose programmer instrument has no sound of its own. The
// table key "vo_7" leads to the audio "tone"; SetUp writes the same "vo_7" into the wave map
// entry, so the two must change together.
const char* kDialogJson = R"({
  "name": "Master Bank",
  "buses": [ { "path": "bus:/" }, { "path": "bus:/Dialog" } ],
  "audio": [ { "name": "tone", "file": "tone.wav" } ],
  "events": [
    { "path": "event:/Line", "bus": "bus:/Dialog",
      "instruments": [ { "start": 0, "programmer": "line", "length": 500 } ] }
  ],
  "tables": { "vo_7": "tone" }
})";

// Each test sends one creation message to the rig's audio thread, runs the mixer until something
// is heard, then checks the channel and the samples. The audio thread holds a bare pointer to
// mTable, which is set before Start and cleared in TearDown.
class SoundVoiceChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        AudioThread::EventDialogChannel::Install();
        // kRate / 2 samples make half a second, the length that the wave map entry below and the
        // first test state by hand.
        rig.WriteFile("tone.wav", MakeWav(Sine(1000, 0.5, kRate, kRate / 2)));
        rig.WriteFile("12.wav", MakeWav(Constant(0.3f, kRate / 2)));
        // Quiet for a quarter second, then louder: where the line is is heard.
        std::vector<float> steps = Constant(0.1f, kRate);
        std::fill(steps.begin() + kRate / 4, steps.end(), 0.4f);
        rig.WriteFile("13.wav", MakeWav(steps));
        rig.BuildMasterBanks(kDialogJson);
        rig.Mount();
        SoundBankWaveMap lines;
        // The message asks for "7.wav", but the audio table is searched with strFileName, so the
        // name a line is asked by and its table key may differ.
        SoundBankWaveMapEntry& entry = lines.mWaveMap[Symbol("7.wav")];
        entry.strFileName = "vo_7";
        entry.fLengthSeconds = 0.5f;
        mTable.mSpeakers[Symbol("Alice")][Symbol("vo.bank")] =
            Ptr<SoundBankWaveMap>(new SoundBankWaveMap(lines));
        rig.Thread().mpWaveTable = &mTable;
        ASSERT_TRUE(rig.Start());
        rig.TakeReturned();
    }
    void TearDown() override { rig.Thread().mpWaveTable = nullptr; }

    // Builds a message that names the event but no voice source. A test then adds either a speaker
    // and wave name, for the audio table, or a voice name and location, for a loose file.
    CreateEventChannelMsg Line(int32_t id) {
        CreateEventChannelMsg msg;
        msg.mChannelId = id;
        msg.mEventName = rig.Thread().LookupEventGuidKey(Symbol("/Line"));
        msg.mParams = Params(id);
        msg.mKind = 2;
        return msg;
    }
    std::vector<int32_t> Ended() {
        std::vector<int32_t> ids;
        for (const Returned& r : rig.Returns(K::kChannelNotifications))
            ids.push_back(r.As<ChannelReportMsg>().mChannelId);
        return ids;
    }

    // Declared before the rig, so it is destroyed after it: members go in reverse order, and the
    // audio thread points at this table.
    WaveTable mTable;
    SoundRig rig{QV_BANK_BUILD};
};

TEST_F(SoundVoiceChannelTest, ALineOfTheSpeakersWaveMapPlaysFromTheAudioTable) {
    CreateEventChannelMsg msg = Line(1);
    msg.mSpeaker = Symbol("Alice");
    msg.mWaveName = Symbol("7.wav");
    // Matches the wave map entry's 0.5 seconds, which the channel then reports as its length.
    msg.mfKnownLength = 0.5f;
    rig.Send(K::kCreateEventChannel, msg);
    ASSERT_TRUE(rig.StepUntilAudible());
    AudioThread::Channel* channel = rig.Thread().FindChannelByGameId(1);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->GetKind(), eChannelKind_Dialog);
    EXPECT_FLOAT_EQ(channel->GetLength(), 0.5f);
    // A sine of amplitude 0.5 has an RMS of 0.5 / √2, about 0.354.
    EXPECT_NEAR(Rms(rig.Run(200), 0), 0.5 / std::sqrt(2.0), 0.06);
    // Runs well past the half-second line, so the next stretch must be silent and the channel gone
    // from the lookup.
    rig.Run(1000);
    EXPECT_EQ(Rms(rig.Run(100), 0), 0.0);
    EXPECT_EQ(rig.Thread().FindChannelByGameId(1), nullptr) << "the line ended";
}

// Sends no known length, unlike the table test, so the 0.5 seconds can only come from the file
// once it is loaded.
TEST_F(SoundVoiceChannelTest, ALooseLineFilePlaysThroughTheSampleCache) {
    CreateEventChannelMsg msg = Line(2);
    msg.mVoiceName = Symbol("12.wav");
    msg.mVoiceLocation = rig.mLocation->GetName();
    rig.Send(K::kCreateEventChannel, msg);
    ASSERT_TRUE(rig.StepUntilAudible());
    AudioThread::Channel* channel = rig.Thread().FindChannelByGameId(2);
    ASSERT_NE(channel, nullptr);
    EXPECT_NEAR(channel->GetLength(), 0.5f, 0.01f) << "taken from the loaded sound";
    // For a constant signal the RMS equals its level, here 0.3.
    EXPECT_NEAR(Rms(rig.Run(200), 0), 0.3, 0.04);
    rig.Run(1000);
    EXPECT_EQ(rig.Thread().FindChannelByGameId(2), nullptr);
    EXPECT_TRUE(
        rig.Thread().GetSampleCache().FindEntry(SampleKey{Symbol("12.wav"), rig.mLocation->GetName(), 0}))
        << "the cache keeps the sound after the reference goes";
}

TEST_F(SoundVoiceChannelTest, SettingThePositionMovesTheVoiceItself) {
    CreateEventChannelMsg msg = Line(4);
    msg.mVoiceName = Symbol("13.wav");
    msg.mVoiceLocation = rig.mLocation->GetName();
    rig.Send(K::kCreateEventChannel, msg);
    ASSERT_TRUE(rig.StepUntilAudible());
    AudioThread::Channel* channel = rig.Thread().FindChannelByGameId(4);
    ASSERT_NE(channel, nullptr);
    EXPECT_LT(channel->GetTimelinePosition(), 0.2f);
    EXPECT_NEAR(Rms(rig.Run(60), 0), 0.1, 0.03);
    // 0.35 s lies past the step at 0.25 s, so what remains of the one-second file is 0.65 s, all
    // at level 0.4.
    channel->SetTimelinePosition(0.35f);
    EXPECT_NEAR(channel->GetTimelinePosition(), 0.35f, 0.03f);
    // The event's seek asks for the line again and plays it on from 0.35 s:
    // the rest of the loud part, and nothing of the quiet one.
    const std::vector<float> after = rig.Run(1000);
    // Counts frames close to a level. The samples are interleaved in pairs, so stepping by two
    // reads the first channel only and counts each frame once.
    const auto framesAt = [&after](float level) {
        int n = 0;
        for (size_t i = 0; i < after.size(); i += 2)
            n += std::fabs(after[i] - level) < 0.01f;
        return n;
    };
    // 65 / 100 of the rate is the 0.65 s left after the seek; the tolerance of kRate / 25 allows
    // 0.04 s either way.
    EXPECT_NEAR(framesAt(0.4f), kRate * 65 / 100, kRate / 25);
    EXPECT_EQ(framesAt(0.1f), 0);
}

// The speaker exists, but the wave map holds only "7.wav" and no loose file is named, so neither
// source can supply the line. The channel must disappear without a sound instead of waiting.
TEST_F(SoundVoiceChannelTest, ALineFoundNowhereFailsSilently) {
    CreateEventChannelMsg msg = Line(3);
    msg.mSpeaker = Symbol("Alice");
    msg.mWaveName = Symbol("99.wav");
    rig.Send(K::kCreateEventChannel, msg);
    const std::vector<float> heard = rig.Run(300);
    EXPECT_EQ(Rms(heard, 0), 0.0);
    EXPECT_EQ(rig.Thread().FindChannelByGameId(3), nullptr);
}

}  // namespace soundvoicechannel_test
