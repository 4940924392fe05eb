// Event channels over a master bank from qvbank-build: an event's
// "IgnorePlayerOrigin" user property read in each of its forms, the user
// language given to an event that has the "UserLanguageInt" parameter, and
// the event look-ups where an event and a bus share a path.
#include <gtest/gtest.h>

#include <string>

#include "gameengine/sound/audiothread/channel.h"
#include "gameengine/sound/common/soundengine.h"
#include "platform/audio/audiotestutil.h"
#include "platform/audio/studio.h"
#include "support/soundrig.h"

namespace eventchannel_test {

using namespace SoundSystemInternal;
using soundtest::SoundRig;
namespace K = AudioMessageKey;

// Only the event "/Spoken" has an instrument, since the others are constructed but never played.
// It shares its path with the bus "bus:/Spoken" yet plays on "bus:/", so the shared path is a
// matter of look-up and not of routing.
const char* kMasterJson = R"({
  "name": "Master Bank",
  "buses": [ { "path": "bus:/" }, { "path": "bus:/Spoken" } ],
  "audio": [ { "name": "tone", "file": "tone.wav" } ],
  "events": [
    { "path": "event:/IntOne", "properties": { "IgnorePlayerOrigin": 1 } },
    { "path": "event:/IntZero", "properties": { "IgnorePlayerOrigin": 0 } },
    { "path": "event:/BoolTrue", "properties": { "IgnorePlayerOrigin": true } },
    { "path": "event:/BoolFalse", "properties": { "IgnorePlayerOrigin": false } },
    { "path": "event:/FloatZero", "properties": { "IgnorePlayerOrigin": 0.0 } },
    { "path": "event:/FloatNegative", "properties": { "IgnorePlayerOrigin": -0.5 } },
    { "path": "event:/TextUpper", "properties": { "IgnorePlayerOrigin": "TRUE" } },
    { "path": "event:/TextOther", "properties": { "IgnorePlayerOrigin": "yes" } },
    { "path": "event:/OtherProperty", "properties": { "Priority": 3 } },
    { "path": "event:/Plain" },
    { "path": "event:/Spoken", "bus": "bus:/",
      "parameters": [ { "name": "UserLanguageInt", "min": 0, "max": 20, "default": 0 } ],
      "instruments": [ { "start": 0, "sound": "tone" } ] }
  ] })";

class EventChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Twice the sample rate is two seconds of sound, the length the look-up test expects for
        // "/Spoken".
        rig.WriteFile("tone.wav", audiotest::MakeWav(audiotest::Constant(0.2f, SoundRig::kRate * 2)));
        rig.BuildMasterBanks(kMasterJson);
        rig.Mount();
        ASSERT_TRUE(rig.Start());
    }
    // The language index is global and would otherwise carry over into the next test.
    void TearDown() override { SetUserLanguageIndex(0); }
    Symbol Key(const char* path) { return rig.Thread().LookupEventGuidKey(Symbol(path)); }
    // The value of the started event's "UserLanguageInt", -1 when it has none.
    static float LanguageParameter(AudioThread::Channel* channel) {
        // A dynamic_cast of a null pointer gives null, so a channel that was not found also ends
        // in -1.
        auto* event = dynamic_cast<AudioThread::EventChannel*>(channel);
        if (!event) return -1.0f;
        audio::studio::EventInstance instance = event->GetInstance();
        audio::studio::ParameterInstance parameter;
        // The parameter runs from 0 to 20, so -1 can never be mistaken for a language.
        float value = -1.0f;
        if (instance.getParameter("UserLanguageInt", &parameter) != audio::kOk || !parameter.isValid() ||
            parameter.getValue(&value) != audio::kOk)
            return -1.0f;
        return value;
    }

    SoundRig rig{QV_BANK_BUILD};
};

// The channels are constructed directly, without being registered or started, because the property
// can already be read after construction.
TEST_F(EventChannelTest, IgnorePlayerOriginIsReadByItsPropertysType) {
    struct Case {
        const char* path;
        bool ignores;
    };
    // Numbers count as true when they are not zero: -0.5 does, though cutting it to an integer
    // would give 0. The text "TRUE" counts in capitals, while "yes" does not count at all. An
    // event with another property, or with none, ignores nothing.
    const Case cases[] = {
        {"/IntOne", true},         {"/IntZero", false},      {"/BoolTrue", true},  {"/BoolFalse", false},
        {"/FloatZero", false},     {"/FloatNegative", true}, {"/TextUpper", true}, {"/TextOther", false},
        {"/OtherProperty", false}, {"/Plain", false},
    };
    for (const Case& c : cases) {
        // The rows share the same checks, so the trace names the path of the one that failed.
        SCOPED_TRACE(c.path);
        const Symbol key = Key(c.path);
        ASSERT_FALSE(key.IsEmpty());
        Ptr<AudioThread::EventChannel> channel(new AudioThread::EventChannel(
            rig.Thread(), rig.Thread().NextChannelSerial(), ChannelParams(), key));
        ASSERT_FALSE(channel->HasFailed());
        EXPECT_EQ(channel->IgnoresPlayerOrigin(), c.ignores);
    }
    // Without a description nothing is ignored.
    Ptr<AudioThread::EventChannel> unknown(new AudioThread::EventChannel(
        rig.Thread(), rig.Thread().NextChannelSerial(), ChannelParams(), Symbol("{no such event}")));
    // A key without an event marks the channel as failed, and asking about the player origin must
    // still work on it.
    EXPECT_TRUE(unknown->HasFailed());
    EXPECT_FALSE(unknown->IgnoresPlayerOrigin());
}

TEST_F(EventChannelTest, AStartedEventTakesTheUserLanguageAndAnotherStartTheNewOne) {
    // Set before the channel is created, because the event receives the index when it starts.
    SetUserLanguageIndex(4);
    const Symbol key = Key("/Spoken");
    ASSERT_FALSE(key.IsEmpty());
    // The game id goes into both the message and its params, as the message carries the two
    // separately.
    const auto play = [this, key](int32_t id) {
        CreateEventChannelMsg msg;
        msg.mChannelId = id;
        msg.mEventName = key;
        msg.mParams.mChannelId = id;
        rig.Send(K::kCreateEventChannel, msg);
    };
    play(1);
    // Creation and loading take several steps, so the channel may not exist yet; the pointer is
    // tested before its state is read.
    ASSERT_TRUE(rig.StepUntil([this] {
        return rig.Thread().FindChannelByGameId(1) &&
               rig.Thread().FindChannelByGameId(1)->GetState() == eChannelState_Playing;
    }));
    EXPECT_EQ(LanguageParameter(rig.Thread().FindChannelByGameId(1)), 4.0f);
    // The index is read at each start: a channel started later has the new one.
    SetUserLanguageIndex(7);
    play(2);
    ASSERT_TRUE(rig.StepUntil([this] {
        return rig.Thread().FindChannelByGameId(2) &&
               rig.Thread().FindChannelByGameId(2)->GetState() == eChannelState_Playing;
    }));
    EXPECT_EQ(LanguageParameter(rig.Thread().FindChannelByGameId(2)), 7.0f);
    // The first event keeps 4 after the index became 7: a change of language does not reach events
    // that are already playing.
    EXPECT_EQ(LanguageParameter(rig.Thread().FindChannelByGameId(1)), 4.0f);
}

TEST_F(EventChannelTest, APathOfAnEventAndABusFindsTheEventAndABusKeyHasNoLength) {
    const Symbol event = Key("/Spoken");
    // The same path goes through two separate look-ups, and each must return the key of its own
    // kind of object.
    const Symbol bus = rig.Thread().LookupBusGuidKey(Symbol("/Spoken"));
    ASSERT_FALSE(event.IsEmpty());
    ASSERT_FALSE(bus.IsEmpty());
    EXPECT_NE(event, bus);
    EXPECT_EQ(rig.Thread().GetEventGuids().count(event), 1u) << "the event's key, not the bus's";
    const auto lookup = [this](Symbol path) {
        // "unanswered" is a value no event key equals, so a request without a reply cannot pass
        // for a right answer.
        return rig.Request(K::kLookupEventGuid, KeyRequestMsg{nullptr, path}, Symbol("unanswered"));
    };
    EXPECT_EQ(lookup(Symbol("/Spoken")), event);
    const auto length = [this](Symbol key) {
        // The fallback of -1 differs from both expected lengths, so the 0 for the bus key has to
        // be a real reply.
        return rig.Request(K::kGetEventLength, KeyRequestMsg{nullptr, key}, -1.0f);
    };
    EXPECT_FLOAT_EQ(length(event), 2.0f);
    EXPECT_EQ(length(bus), 0.0f) << "a bus has no event description";
}

// The code is printed as an unsigned 32-bit number in eight digits: 46 is 0x2E and is padded with
// zeros, while -1 becomes FFFFFFFF.
TEST(EventChannelErrorText, AMiddlewareResultReadsAsItsCodeInHexadecimal) {
    EXPECT_STREQ(FormatFMODError(46), "FMOD_ERR(0x0000002E)");
    EXPECT_STREQ(FormatFMODError(0), "FMOD_ERR(0x00000000)");
    EXPECT_STREQ(FormatFMODError(-1), "FMOD_ERR(0xFFFFFFFF)");
}

}  // namespace eventchannel_test
