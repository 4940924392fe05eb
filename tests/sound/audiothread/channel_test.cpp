// The channel state machine over a stand-in channel on an audio thread that
// never starts the middleware: start offsets, stops while loading, channels
// made during the walk, shared game ids and unaddressable channels.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "gameengine/core/base/thread.h"
#include "gameengine/sound/audiothread/channel.h"
#include "stream/resourcetest.h"

namespace channel_test {

using namespace SoundSystemInternal;
namespace K = AudioMessageKey;

// Answers what the test sets; records what the state machine asked of it.
class StandInChannel : public AudioThread::Channel {
public:
    StandInChannel(AudioThread& owner, int32_t serial, const ChannelParams& params)
        : Channel(owner, serial, eChannelKind_LowLevel, params, Symbol("stand-in")) {}

    float GetAudibility() override { return 0.0f; }
    Ptr<Channel> Clone() override { return Ptr<Channel>(); }
    bool HasFailed() override { return mbFails; }
    bool IsReady() override { return mbReady; }
    // Loading is the exact opposite of ready, so a test that clears mbReady before the first tick
    // holds the channel in eChannelState_Loading for as long as it likes.
    bool IsLoading() override { return !mbReady; }
    float GetLength() override { return mfLength; }
    bool IsLooping() override { return mParams.mbLooping; }
    // Each start adds its offset to mStarts, so an empty list proves the channel never started and
    // a size of one proves it started just once.
    bool Start(float offset) override {
        mStarts.push_back(offset);
        mbPlaying = true;
        return true;
    }
    // The flag is ignored and the sound ends at once, so no test here depends on a gradual stop.
    void Stop(bool) override { mbPlaying = false; }
    bool IsPlaying() override { return mbPlaying; }
    void Update(float) override {
        ++mUpdates;
        // The hook runs inside the thread's walk over its channels, so whatever it registers
        // arrives while that walk is still going on.
        if (mOnUpdate) mOnUpdate(*this);
    }

    bool mbFails = false;
    bool mbReady = true;
    bool mbPlaying = false;
    float mfLength = 10.0f;
    int mUpdates = 0;
    std::vector<float> mStarts;
    std::function<void(StandInChannel&)> mOnUpdate;
};

class ChannelStateTest : public ::testing::Test {
protected:
    ChannelStateTest() { thread.SetReturnQueue(&returns); }
    static void SetUpTestSuite() {
        // GoogleTest calls this once per suite, and ChannelStartOffsets inherits it, so a process
        // that runs both suites makes these calls twice.
        restest::InitializeMemory();
        ::Thread::InitMainThread();
    }
    // The game id replaces whatever id the params carried, while the serial comes from the thread.
    // The raw pointer stays valid until the fixture goes, because kept holds a reference; tests
    // can therefore read the state of a channel the thread has already dropped.
    StandInChannel* Add(int32_t gameId, ChannelParams params = ChannelParams()) {
        params.mChannelId = gameId;
        const int32_t serial = thread.NextChannelSerial();
        auto* channel = new StandInChannel(thread, serial, params);
        thread.RegisterChannel(Ptr<AudioThread::Channel>(channel), serial, gameId);
        kept.push_back(Ptr<AudioThread::Channel>(channel));  // looked at after the thread lets go
        return channel;
    }
    template <class T>
    void Send(Symbol key, const T& payload) {
        // The message has to be in the write buffer before Publish hands that buffer over. A
        // failed ASSERT here leaves only Send, not the test that called it.
        ASSERT_TRUE(PushMessage(thread.GetQueueA().GetWriteBuffer(), key, payload));
        thread.GetQueueA().Publish();
        thread.GetWakeEvent().Set();
    }
    // One tick; what queue C carried, as (key, channel id) pairs.
    std::vector<std::pair<Symbol, int32_t>> Tick() {
        thread.Tick(0);
        std::vector<std::pair<Symbol, int32_t>> seen;
        // Drains every buffer waiting in the queue, with a fresh cursor for each. Every payload is
        // read as a ChannelReportMsg whatever its key, so this suits only ticks whose messages
        // have that form.
        while (AudioMessageBuffer* buffer = returns.SwapForReading()) {
            Symbol key;
            const uint8_t* cursor = nullptr;
            while (AudioMessageQueue::ForEach(buffer, &key, &cursor))
                seen.push_back({key, ReadPayload<ChannelReportMsg>(cursor).mChannelId});
        }
        return seen;
    }
    using Reports = std::vector<std::pair<Symbol, int32_t>>;

    // Members are destroyed in reverse order: first the kept references, then the thread, then
    // this queue, which the thread was given a pointer to. Moving the queue below the thread would
    // leave that pointer dangling during the thread's destruction.
    AudioMessageQueue returns{81920, false};
    AudioThread thread;
    std::vector<Ptr<AudioThread::Channel>> kept;
};

// Where a channel starts, from its saved offset, its length and its tail.
struct OffsetCase {
    const char* name;
    float startOffset, length, tail;
    float startedAt;  // -1: no seek; -2: stopped before it started
};

// With a length of 10 and a tail of 0.5, an offset of 2 is past the tail and is used, 0.3 is
// inside it and gives -1, and 12 is past the end and stops the channel. With a length of 0 the
// same 12 starts at 0, since an unknown length cannot rule an offset out. Note that 0 and -1 are
// different results: only -1 means that no seek was asked for.
const OffsetCase kOffsets[] = {
    {"NoOffsetNoSeek", 0.0f, 10.0f, 0.5f, -1.0f},
    {"AnOffsetPastTheTailSeeks", 2.0f, 10.0f, 0.5f, 2.0f},
    {"AnOffsetInsideTheTailStartsWithoutSeeking", 0.3f, 10.0f, 0.5f, -1.0f},
    {"ATinyOffsetStartsAtZero", 0.05f, 10.0f, 0.01f, 0.0f},
    {"ASoundNoLongerThanItsTailStartsAtZero", 0.4f, 0.5f, 0.5f, 0.0f},
    {"AnOffsetBeyondTheLengthStopsIt", 12.0f, 10.0f, 0.5f, -2.0f},
    {"AnUnknownLengthStartsAtZero", 12.0f, 0.0f, 0.5f, 0.0f},
};

class ChannelStartOffsets : public ChannelStateTest, public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(ChannelStartOffsets, StartWhereTheRulesSay) {
    const OffsetCase& c = GetParam();
    ChannelParams params;
    params.mfStartOffset = c.startOffset;
    params.mfTailTime = c.tail;
    params.mbReportStart = true;
    StandInChannel* channel = Add(1, params);
    // Add does not tick, so the length is in place before the tick that decides the start.
    channel->mfLength = c.length;
    const Reports reports = Tick();
    if (c.startedAt == -2.0f) {
        EXPECT_TRUE(channel->mStarts.empty());
        EXPECT_EQ(channel->GetState(), eChannelState_Stopping);
        EXPECT_TRUE(reports.empty());  // no start report either way
    } else {
        // This must be an ASSERT, because the next line reads element 0.
        ASSERT_EQ(channel->mStarts.size(), 1u);
        EXPECT_FLOAT_EQ(channel->mStarts[0], c.startedAt);
        // The report asked for by mbReportStart arrives under the key kChannelEnded; the other
        // tests see a finished channel reported under kChannelNotifications.
        EXPECT_EQ(reports, (Reports{{K::kChannelEnded, 1}}));
    }
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ChannelStartOffsets, ::testing::ValuesIn(kOffsets),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChannelStateTest, AStopRequestEndsALoadingChannelWithoutAStartReport) {
    ChannelParams params;
    params.mbReportStart = true;
    StandInChannel* channel = Add(5, params);
    channel->mbReady = false;
    EXPECT_TRUE(Tick().empty());
    EXPECT_EQ(channel->GetState(), eChannelState_Loading);
    Send(K::kStopChannel, ChannelIdMsg{5});
    // The stop takes two ticks: this one moves the channel to Stopping without a report, and the
    // next one reports it and drops it from the thread.
    EXPECT_TRUE(Tick().empty());
    EXPECT_EQ(channel->GetState(), eChannelState_Stopping);
    EXPECT_EQ(Tick(), (Reports{{K::kChannelNotifications, 5}}));
    EXPECT_TRUE(channel->mStarts.empty());
    EXPECT_TRUE(thread.GetChannels().empty());
}

TEST_F(ChannelStateTest, AChannelMadeDuringTheWalkIsFoundAtOnceAndUpdatedFromTheNextTick) {
    StandInChannel* maker = Add(1);
    StandInChannel* made = nullptr;
    bool foundAtOnce = false;
    maker->mOnUpdate = [&](StandInChannel&) {
        // The hook runs on every update of the maker, so without this guard each later tick would
        // add another channel 60.
        if (made) return;
        made = Add(60);
        foundAtOnce = thread.FindChannelByGameId(60) == made;
        // During the walk the new channel can be found by game id and by serial, but it joins the
        // table being walked only afterwards.
        EXPECT_EQ(thread.GetChannels().count(made->GetSerial()), 0u);
        EXPECT_EQ(thread.FindChannelBySerial(made->GetSerial()), made);
    };
    Tick();  // the maker starts
    Tick();  // and makes the other while playing
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(foundAtOnce);
    EXPECT_EQ(thread.GetChannels().count(made->GetSerial()), 1u);
    // Still Created, as the tick that made it did not update it; the next tick takes it straight
    // to Playing because mbReady is true from the start.
    EXPECT_EQ(made->GetState(), eChannelState_Created);
    Tick();
    EXPECT_EQ(made->GetState(), eChannelState_Playing);
}

TEST_F(ChannelStateTest, TheEarlierChannelUnderASharedIdFinishesAndReportsThatId) {
    StandInChannel* first = Add(3);
    Tick();
    StandInChannel* second = Add(3);
    Tick();
    // A message to a shared id reaches the channel registered last, so only the second one is
    // paused.
    Send(K::kPauseChannel, ChannelFlagMsg{3, 1, {}});
    Tick();
    EXPECT_TRUE(second->GetParams().mbPaused);
    EXPECT_FALSE(first->GetParams().mbPaused);
    first->mbPlaying = false;  // the earlier one reaches its end
    EXPECT_TRUE(Tick().empty());
    EXPECT_EQ(Tick(), (Reports{{K::kChannelNotifications, 3}}));
    // Removing the first channel must not erase the id's entry, which by now belongs to the
    // second.
    EXPECT_EQ(thread.FindChannelByGameId(3), second);
}

TEST_F(ChannelStateTest, ANegativeIdPlaysUnaddressedAndUnreported) {
    StandInChannel* channel = Add(-1);
    Tick();
    EXPECT_EQ(channel->GetState(), eChannelState_Playing);
    // The id -1 matches no channel even though one carries it, so the stop request has no effect.
    Send(K::kStopChannel, ChannelIdMsg{-1});
    Tick();
    EXPECT_FALSE(channel->IsStopRequested());
    channel->mbPlaying = false;
    Tick();
    // The second tick after the end is where an addressed channel would send its report, so this
    // is the one that has to be empty.
    EXPECT_TRUE(Tick().empty());
    EXPECT_TRUE(thread.GetChannels().empty());
}

}  // namespace channel_test
