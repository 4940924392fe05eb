// The ambience channel on a stepped audio thread with studio banks: the
// decisions a seeded generator gives (chance, volume, fade, parameter and
// timer draws in their order), chances at and beyond the ends, timers of
// {0, 0}, a replayed event gliding to its new volume (measured in dB),
// timers kept while paused, and a stop after which no event starts and the
// channel finishes after its last event's tail.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gameengine/core/math/random.h"
#include "gameengine/sound/audiothread/ambiencechannel.h"
#include "gameengine/sound/audiothread/audiomessages.h"
#include "platform/audio/audiotestutil.h"
#include "sound/soundsystemfixture.h"
#include "support/soundrig.h"

namespace ambiencechannel_test {

using namespace SoundSystemInternal;
using namespace soundtest;
using audiotest::Constant;
using audiotest::MakeWav;
using Ambience = AudioThread::AmbienceChannel;
using SoundAmbience::EventContext;
namespace K = AudioMessageKey;

const char* kMasterJson = R"({
  "name": "Master Bank",
  "buses": [ { "path": "bus:/" }, { "path": "bus:/Ambience" } ],
  "audio": [ { "name": "bed", "file": "bed.wav" }, { "name": "tail", "file": "tail.wav" } ],
  "events": [
    { "path": "event:/Birds", "bus": "bus:/Ambience",
      "parameters": [ { "name": "Stop Trigger", "min": 0, "max": 1, "default": 0 },
                      { "name": "Gust", "min": 2, "max": 10, "default": 0 } ],
      "instruments": [ { "start": 0, "sound": "bed" }, { "start": 500, "sound": "tail" } ],
      "loop": { "start": 0, "end": 500, "parameter": "Stop Trigger", "below": 0.5 } } ] })";

// One game id serves each test here. A test that starts a second channel has to see the first one
// gone before it sends the create message again.
constexpr int32_t kId = 40;
constexpr uint32_t kSeed = 20240917u;
constexpr float kBed = 0.5f;  // the looped part's level

// What one decision draws, as the channel takes them: the mirror of a seeded
// generator.
struct Mirror {
    // Calls must come in the channel's own draw order. One draw too many or too few shifts each
    // value compared after it.
    Random random;
    explicit Mirror(uint32_t seed) { random.SetSeed(seed, 0, 0, 0); }
    // The factor is about 100 / 2^32, so a raw number becomes a percentage: 2^31 gives about 50,
    // which plays at a chance of 50 or more. The comparison includes equality, so a draw of 0
    // still plays at a chance of 0.
    bool Plays(float chance) { return float(random.NextUInt()) * 2.3283064e-8f <= chance; }
    // Also called for ranges whose two ends are equal: the result is known then, but the call goes
    // through the same sampler and so keeps the mirror in step.
    float Draw(float min, float max) { return RandomRangeSampleWith(min, max, random); }
};

class AmbienceChannelTest : public ::testing::Test {
protected:
    // The wave files have to exist before the banks are built from them, and the banks before the
    // mount and the start. The seed is set last, so numbers drawn during start-up cannot shift the
    // sequence the tests predict.
    void SetUp() override {
        // Half a second of samples, as long as the loop region from 0 to 500, so the bed sounds
        // without a gap until the loop is left.
        rig.WriteFile("bed.wav", MakeWav(Constant(kBed, kRate / 2)));
        rig.WriteFile("tail.wav", MakeWav(Constant(0.25f, kRate / 4)));
        rig.BuildMasterBanks(kMasterJson);
        rig.Mount();
        ASSERT_TRUE(rig.Start());
        ASSERT_TRUE(rig.Thread().IsStudioMode());
        Ambience::Install();
        rig.Thread().GetRandom().SetSeed(kSeed, 0, 0, 0);
    }

    // Takes the silence range before the play range. The event's key comes from the running
    // thread, so this works only after SetUp has started it. Volume and fade ranges keep their
    // defaults unless a test sets them.
    EventContext Context(float chance, TRange<float> silent, TRange<float> play) {
        EventContext context;
        context.mEventname.mEventGuid = rig.Thread().LookupEventGuidKey(Symbol("/Birds"));
        context.mPlayChance = chance;
        context.mSilentTimeRange = silent;
        context.mPlayTimeRange = play;
        return context;
    }
    void Start(const std::vector<EventContext>& contexts) {
        SoundAmbience::AmbienceDefinition definition;
        for (const EventContext& context : contexts)
            definition.mEvents.PushBack(context);
        CreateAmbienceChannelMsg msg;
        msg.mChannelId = kId;
        msg.mParams = Params(kId);
        msg.mParams.mbLooping = true;
        msg.mName = Symbol("birds.ambience");
        // The local definition dies when this method returns, so the message carries a counted
        // copy that the channel can go on holding.
        msg.mpDefinition = SoundAmbience::AmbienceDefinition::CreateCopy(definition);
        rig.Send(K::kCreateAmbienceChannel, msg);
    }
    // Looked up afresh on every call, and null both when no channel has the id and when it is of
    // another kind. Tests use that null to see that the channel is gone.
    Ambience* Channel() { return dynamic_cast<Ambience*>(rig.Thread().FindChannelByGameId(kId)); }
    // Steps until the channel has its slots.
    bool Started() {
        return rig.StepUntil([this] { return Channel() && !Channel()->GetSlots().empty(); }, 50, 5);
    }
    // Counts over the whole thread but leaves out channels that are stopping. It therefore falls
    // to 0 as soon as a stop is handled, even while tails are still sounding.
    int EventChannels() {
        int count = 0;
        for (const auto& [serial, channel] : rig.Thread().GetChannels())
            count += channel->GetKind() == eChannelKind_Event && !channel->IsStoppingOrFinished();
        return count;
    }

    SoundRig rig{QV_BANK_BUILD};
};

// Level relative to the unscaled bed: a peak of 0.5 is 0 dB, and 0.25 is about -6 dB. The result
// is thus the gain the channel applied.
float Db(float level) { return 20.0f * std::log10(level / kBed); }

TEST_F(AmbienceChannelTest, ChancesAtAndBeyondTheEnds) {
    struct Case {
        const char* what;
        float chance;
        bool plays;
    };
    const Case cases[] = {
        {"100 plays at every decision", 100.0f, true},
        {"0 plays only for a draw of 0", 0.0f, false},
        {"above 100 always plays", 150.0f, true},
        {"a negative chance never plays", -5.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same seed, so the cases differ only in their chance and not in
        // the numbers drawn.
        rig.Thread().GetRandom().SetSeed(kSeed, 0, 0, 0);
        Start({Context(c.chance, {0.0f, 0.0f}, {0.0f, 0.0f})});
        ASSERT_TRUE(Started());
        // Timers of {0, 0}: a decision on every tick.
        for (int i = 0; i < 20; ++i) {
            rig.Step(10);
            const Ambience::Slot& slot = Channel()->GetSlots()[0];
            EXPECT_EQ(slot.mEventSerial >= 0, c.plays) << "tick " << i;
            EXPECT_EQ(slot.mfTimer, 0.0f);
        }
        EXPECT_EQ(EventChannels(), c.plays ? 1 : 0) << "a playing event is never restarted";
        rig.Send(K::kStopChannel, ChannelIdMsg{kId});
        // The next case creates its channel under the same id, so this one must have left the
        // thread first.
        ASSERT_TRUE(rig.StepUntil([this] { return !Channel() && EventChannels() == 0; }, 100, 20));
    }
}

TEST_F(AmbienceChannelTest, DecisionsFollowTheSeededGeneratorInOrder) {
    // Timers that are no whole number of 10 ms ticks: a decision every third
    // tick after a silence, every fifth after a play.
    EventContext context = Context(50.0f, {0.025f, 0.025f}, {0.045f, 0.045f});
    context.mVolumeRangedB = {-12.0f, 0.0f};
    context.mVolumeFadeTimeRange = {0.0f, 0.02f};
    Start({context});
    // Seeded like the thread's generator in SetUp, with nothing drawn in between.
    Mirror mirror(kSeed);
    bool present = false;
    float timer = 0.0f;  // a new slot decides at once
    int32_t serial = -1;
    int decisions = 0, plays = 0, silences = 0, parameters = 0;
    // Even if each decision were a play, 24 of them would take about 24 * 5 = 120 ticks, so 200
    // leaves room for the channel to be created.
    for (int tick = 0; tick < 200 && decisions < 24; ++tick) {
        rig.Step(10);
        if (!Channel() || Channel()->GetSlots().empty()) continue;
        // A tick takes 0.010 off the timer and the test for a decision allows half of that. From
        // 0.045 the timer falls to 0.035, below 0.040, so nothing was decided. From 0.005 it would
        // reach zero, and a new 0.025 or 0.045 shows a decision.
        const Ambience::Slot& after = Channel()->GetSlots()[0];
        // Without a decision the timer only ran down.
        const bool decided = after.mfTimer > std::max(timer - 0.005f, 0.0f);
        const int32_t before = serial;
        timer = after.mfTimer;
        serial = after.mEventSerial;
        if (!decided) {
            EXPECT_EQ(after.mEventSerial, before);
            continue;
        }
        ++decisions;
        SCOPED_TRACE(testing::Message() << "decision " << decisions);
        // A silence draws only chance and timer. A play draws chance, volume, the glide time if an
        // event is already there, "Gust", and then the timer.
        if (!mirror.Plays(context.mPlayChance)) {
            ++silences;
            EXPECT_EQ(after.mEventSerial, -1);
            EXPECT_FLOAT_EQ(after.mfTimer, mirror.Draw(0.025f, 0.025f));
            // The silence gave up the event, so the next play makes a new one and draws no glide
            // time.
            present = false;
            continue;
        }
        ++plays;
        EXPECT_FLOAT_EQ(after.mfVolume, mirror.Draw(-12.0f, 0.0f));
        if (present) {
            // The value is not compared, but it has to be drawn: without it "Gust" and the timer
            // would be checked against the wrong numbers.
            mirror.Draw(0.0f, 0.02f);  // the glide's time
            EXPECT_EQ(after.mEventSerial, before) << "replayed, not restarted";
        } else {
            EXPECT_NE(after.mEventSerial, -1);
            EXPECT_NE(after.mEventSerial, before);
        }
        // One draw for the game-controlled "Gust"; "Stop Trigger" is never drawn.
        const float gust = mirror.Draw(2.0f, 10.0f);
        auto* event =
            dynamic_cast<AudioThread::EventChannel*>(rig.Thread().FindChannelBySerial(after.mEventSerial));
        ASSERT_NE(event, nullptr);
        audio::studio::EventInstance instance = event->GetInstance();
        float value = -1.0f;
        // The event channel can exist before its instance does, so the value is compared only when
        // it can be read. The count at the end makes sure that this happened at least once.
        if (instance.isValid() && instance.getParameterValue("Gust", &value) == audio::kOk) {
            EXPECT_FLOAT_EQ(value, gust);
            ++parameters;
        }
        EXPECT_FLOAT_EQ(after.mfTimer, mirror.Draw(0.045f, 0.045f));
        present = true;
    }
    EXPECT_EQ(decisions, 24);
    EXPECT_GT(plays, 0);
    EXPECT_GT(silences, 0);
    EXPECT_GT(parameters, 0) << "the drawn values reached the events";
}

TEST_F(AmbienceChannelTest, AReplayedEventGlidesToItsNewVolume) {
    EventContext context = Context(100.0f, {1.0f, 1.0f}, {1.0f, 1.0f});
    context.mVolumeRangedB = {-14.0f, -2.0f};
    context.mVolumeFadeTimeRange = {0.4f, 0.4f};
    // The first seed whose two decisions draw volumes at least 4 dB apart:
    // chance, volume, "Gust", timer; then chance and volume again.
    float first = 0.0f, second = 0.0f;
    uint32_t seed = kSeed;
    // The search runs on mirrors alone, so the thread's generator is untouched until the seed
    // found is set below.
    for (;; ++seed) {
        Mirror mirror(seed);
        mirror.Plays(100.0f);
        first = mirror.Draw(-14.0f, -2.0f);
        // No glide time is drawn between the volume and "Gust" here, since the first decision
        // finds no event to replay.
        mirror.Draw(2.0f, 10.0f);
        mirror.Draw(1.0f, 1.0f);
        mirror.Plays(100.0f);
        second = mirror.Draw(-14.0f, -2.0f);
        if (std::fabs(first - second) >= 4.0f) break;
    }
    rig.Thread().GetRandom().SetSeed(seed, 0, 0, 0);
    Start({context});
    ASSERT_TRUE(rig.StepUntilAudible());
    rig.Run(300);
    // Measured 300 to 400 ms after the sound began, well before the second decision at one second.
    EXPECT_NEAR(Db(Peak(rig.Run(100))), first, 0.5f) << "the first decision's volume";
    // The second decision comes one play time after the first, then glides over 0.4 s.
    rig.StepUntil([this] { return Channel()->GetSlots()[0].mfTimer > 0.9f; }, 100, 10);
    const float early = Db(Peak(rig.Run(40)));
    rig.Run(120);
    // This window covers about 160 to 200 ms of the 400 ms glide, so the level should be clear of
    // both ends.
    const float middle = Db(Peak(rig.Run(40)));
    rig.Run(300);
    // Some 500 ms after the decision the glide is over, and the third decision is still about 400
    // ms away.
    EXPECT_NEAR(Db(Peak(rig.Run(100))), second, 0.5f) << "glided to the second volume";
    EXPECT_NEAR(early, first, 1.0f) << "the glide starts from the first volume";
    // Minimum and maximum are used because the second volume may lie above or below the first. A
    // jump straight to the new volume would fail one of the two checks.
    EXPECT_GT(middle, std::min(first, second) + 0.5f);
    EXPECT_LT(middle, std::max(first, second) - 0.5f);
    EXPECT_EQ(EventChannels(), 1);
}

TEST_F(AmbienceChannelTest, APausedChannelKeepsItsTimers) {
    Start({Context(100.0f, {1.0f, 1.0f}, {1.0f, 1.0f})});
    ASSERT_TRUE(Started());
    rig.Run(400, 10);
    // About 0.6 of the one second should be left; the bounds allow for the ticks spent starting.
    const float left = Channel()->GetSlots()[0].mfTimer;
    ASSERT_GT(left, 0.4f);
    ASSERT_LT(left, 0.8f);
    rig.Send(K::kPauseChannel, ChannelFlagMsg{kId, true, {}});
    rig.Run(2000);
    EXPECT_NEAR(Channel()->GetSlots()[0].mfTimer, left, 0.03f) << "no time passed while paused";
    const int32_t serial = Channel()->GetSlots()[0].mEventSerial;
    rig.Send(K::kPauseChannel, ChannelFlagMsg{kId, false, {}});
    rig.Run(200);
    // The 200 ms bring the timer from about 0.6 to about 0.4, so no decision falls into this
    // stretch and the event must still be the same one.
    EXPECT_LT(Channel()->GetSlots()[0].mfTimer, left - 0.1f) << "scheduling resumed where it stopped";
    EXPECT_EQ(Channel()->GetSlots()[0].mEventSerial, serial);
}

TEST_F(AmbienceChannelTest, AfterAStopNoEventStartsAndTheChannelEndsAfterItsLastEvent) {
    // Two slots: one plays at once, the other waits and would start later.
    EventContext waiting = Context(100.0f, {0.0f, 0.0f}, {0.0f, 0.0f});
    Start({Context(100.0f, {0.2f, 0.2f}, {0.2f, 0.2f}), waiting});
    ASSERT_TRUE(rig.StepUntilAudible());
    rig.Run(100);
    const int before = EventChannels();
    // Both slots have a chance of 100, so each has its event by now.
    ASSERT_EQ(before, 2);
    // Drops the messages returned so far, so that the notification looked for at the end was sent
    // after the stop.
    rig.TakeReturned();
    rig.Send(K::kStopChannel, ChannelIdMsg{kId});
    rig.Step(20);
    ASSERT_NE(Channel(), nullptr) << "alive while its events play out";
    EXPECT_EQ(EventChannels(), 0) << "every event asked to stop";
    // The tails sound, then the ambience itself finishes.
    bool heardTail = false;
    // 800 ms cover the longest way out: up to 500 ms until the loop ends, then 250 ms of tail.
    for (int i = 0; i < 40; ++i) {
        const float peak = Peak(rig.Run(20));
        // At full gain two beds add up to 1.0, above the window, while one tail gives 0.25 and two
        // give 0.5.
        heardTail = heardTail || (peak > 0.2f && peak < 0.7f);
        EXPECT_EQ(EventChannels(), 0) << "no event starts after the stop";
    }
    EXPECT_TRUE(heardTail);
    ASSERT_TRUE(rig.StepUntil([this] { return Channel() == nullptr; }, 100, 20));
    bool reported = false;
    for (const Returned& r : rig.Returns(K::kChannelNotifications))
        reported = reported || r.As<ChannelReportMsg>().mChannelId == kId;
    EXPECT_TRUE(reported);
    EXPECT_EQ(Peak(rig.Run(100)), 0.0f);
}

TEST_F(AmbienceChannelTest, AStopRightAfterADecisionKeepsTheNewEventFromStarting) {
    Start({Context(100.0f, {5.0f, 5.0f}, {5.0f, 5.0f})});
    ASSERT_TRUE(Started());
    // The decision of the first tick made an event channel that has not started.
    rig.StepUntil([this] { return Channel()->GetSlots()[0].mEventSerial >= 0; }, 20, 1);
    AudioThread::Channel* event = rig.Thread().FindChannelBySerial(Channel()->GetSlots()[0].mEventSerial);
    ASSERT_NE(event, nullptr);
    // The point of the test is a stop that arrives in this state; for an event already sounding
    // the loop would be left through its tail instead.
    ASSERT_TRUE(event->IsNotYetStarted());
    rig.Send(K::kStopChannel, ChannelIdMsg{kId});
    float peak = 0.0f;
    for (int i = 0; i < 40; ++i)
        peak = std::max(peak, Peak(rig.Run(20)));
    EXPECT_EQ(peak, 0.0f) << "the stopped event never played";
    EXPECT_EQ(Channel(), nullptr);
}

TEST_F(AmbienceChannelTest, AnEmptyDefinitionDecidesNothing) {
    Start({});
    // Started() waits for slots, which an empty definition never gets, so the test runs for a
    // fixed time.
    rig.Run(200);
    ASSERT_NE(Channel(), nullptr);
    EXPECT_TRUE(Channel()->GetSlots().empty());
    EXPECT_EQ(EventChannels(), 0);
    EXPECT_TRUE(Channel()->IsLooping());
    // The definition built in Start is gone by now, so the single reference left is the channel's.
    EXPECT_EQ(Channel()->GetDefinition()->mRefCount.load(), 1) << "the channel holds the copy";
}

}  // namespace ambiencechannel_test
