// Scene sound end to end: a scene whose ambience agent selects a definition
// of two one-shot events and whose music agent selects a looped event runs
// four seconds of frames on the stepped sound system. The ambience's events
// start at the times a mirror of the seeded generator draws and are heard
// over the music, on "/Ambience"; the music fades in on "/Music"; closing the
// scene fades the music out and stops the ambience.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "gameengine/core/math/random.h"
#include "sound/scenesoundtest.h"

namespace scenesoundendtoend_test {

using namespace scenesoundtest;
using SoundAmbience::EventContext;
using soundtest::Peak;

constexpr uint32_t kSeed = 77u;
constexpr int kFrames = 240;

struct Schedule {
    EventContext context;
    float timer = 0.0f;
    std::vector<int> starts;  // frames at which a new event starts
};

// The frames of new events the seeded generator gives, from the frame of the
// first decision on: per tick every slot in order, draws in the channel's order.
std::vector<std::vector<int>> Predict(std::vector<Schedule> slots, int firstFrame, int lastFrame, float dt) {
    Random random;
    random.SetSeed(kSeed, 0, 0, 0);
    for (int frame = firstFrame; frame <= lastFrame; ++frame) {
        for (Schedule& slot : slots) {
            if (frame > firstFrame) slot.timer -= dt;
            if (slot.timer > 0.0f) continue;
            const EventContext& c = slot.context;
            if (float(random.NextUInt()) * 2.3283064e-8f > c.mPlayChance) {
                slot.timer = RandomRangeSampleWith(c.mSilentTimeRange.min, c.mSilentTimeRange.max, random);
                continue;
            }
            RandomRangeSampleWith(c.mVolumeRangedB.min, c.mVolumeRangedB.max, random);
            // The last event ended long before: a new one, without parameters.
            slot.starts.push_back(frame);
            slot.timer = RandomRangeSampleWith(c.mPlayTimeRange.min, c.mPlayTimeRange.max, random);
        }
    }
    std::vector<std::vector<int>> starts;
    for (const Schedule& slot : slots)
        starts.push_back(slot.starts);
    return starts;
}

class SceneSoundEndToEnd : public SceneSoundTest {};

TEST_F(SceneSoundEndToEnd, AmbienceAndMusicPlayWithTheirSceneAndStopWithIt) {
    EventContext wind;
    wind.mEventname.mEventGuid = Event("/Wind");
    wind.mPlayChance = 60.0f;
    wind.mSilentTimeRange = {0.4f, 0.9f};
    wind.mPlayTimeRange = {0.5f, 1.2f};
    wind.mVolumeRangedB = {-6.0f, 0.0f};
    EventContext chirp;
    chirp.mEventname.mEventGuid = Event("/Chirp");
    chirp.mPlayTimeRange = {0.3f, 0.7f};
    StoreAmbience("forest.ambience", {wind, chirp});
    Audio().GetRandom().SetSeed(kSeed, 0, 0, 0);

    Scene* scene = Open("woods.scene", {{"amb", kAmbienceClass}, {"band", kMusicClass}});
    ASSERT_NE(scene, nullptr);
    Set("amb", SoundAmbienceInterface::kAmbienceKey, AmbienceHandle("forest.ambience"));
    Set("amb", SoundAmbienceInterface::kEnabledKey, true);
    Set("band", SoundMusicInterface::kStopWithSceneKey, true);
    PlayMusic("band", "/Theme", 1.0f);

    // Four seconds; each slot's new events noted by the frame they start in.
    std::vector<float> peaks;
    std::vector<std::vector<int>> seen(2);
    std::vector<int32_t> serials(2, -1);
    int firstDecision = -1;
    AudioThread::AmbienceChannel* ambience = nullptr;
    for (int frame = 0; frame < kFrames; ++frame) {
        peaks.push_back(Peak(Frame()));
        const int32_t id = Ambience().mEntries.empty() ? -1 : Ambience().mEntries[0].mChannelId;
        ambience = dynamic_cast<AudioThread::AmbienceChannel*>(AudioChannel(id));
        if (!ambience || ambience->GetSlots().size() != 2) continue;
        for (size_t s = 0; s < 2; ++s) {
            const AudioThread::AmbienceChannel::Slot& slot = ambience->GetSlots()[s];
            if (firstDecision < 0 && slot.mfTimer > 0.0f) firstDecision = frame;
            if (slot.mEventSerial >= 0 && slot.mEventSerial != serials[s]) {
                seen[s].push_back(frame);
                AudioThread::Channel* event = Audio().FindChannelBySerial(slot.mEventSerial);
                ASSERT_NE(event, nullptr);
                EXPECT_EQ(event->GetParams().mBusName, Symbol("/Ambience"));
                EXPECT_EQ(event->GetChannelId(), -1) << "the main thread never hears of it";
            }
            serials[s] = slot.mEventSerial;
        }
    }
    ASSERT_NE(ambience, nullptr);
    ASSERT_GE(firstDecision, 0);
    EXPECT_EQ(ambience->GetParams().mBusName, Symbol("/Ambience"));

    // The drawn times, frame for frame (a tick either way where a timer ends
    // right at a frame's edge).
    const std::vector<std::vector<int>> drawn =
        Predict({{wind}, {chirp}}, firstDecision, kFrames - 1, 16666666e-9f);
    for (size_t s = 0; s < 2; ++s) {
        SCOPED_TRACE(s == 0 ? "wind" : "chirp");
        ASSERT_EQ(seen[s].size(), drawn[s].size());
        for (size_t i = 0; i < drawn[s].size(); ++i)
            EXPECT_LE(std::abs(seen[s][i] - drawn[s][i]), 1) << "event " << i;
    }
    EXPECT_GE(seen[0].size() + seen[1].size(), 8u);

    // Over the faded-in music, every event is heard for its whole 0.2 s (12
    // frames, under the shortest play time) from the frame after its start:
    // its samples are in memory and the studio step of each frame finishes
    // before the frame is rendered.
    MusicSceneEntry& music = Music().mEntries.at(0);
    EXPECT_EQ(Record(music.mChannelId)->mpInstance->mRequest.mBus, Symbol("/Music"));
    EXPECT_LT(peaks[20], 0.5f * kTheme) << "the music fades in over a second";
    EXPECT_GE(peaks[80], kTheme - 0.02f);
    for (size_t s = 0; s < 2; ++s)
        for (int start : seen[s]) {
            if (start < 75 || start + 12 >= kFrames) continue;
            float heard = peaks[size_t(start) + 1];
            for (int f = start + 1; f <= start + 12; ++f)
                heard = std::min(heard, peaks[size_t(f)]);
            EXPECT_GT(heard, kTheme + 0.5f * kChirp) << "an event starting at frame " << start;
        }

    // Closing the scene: the music fades out over its second, the ambience stops.
    const int32_t ambienceId = Ambience().mEntries[0].mChannelId;
    Scene::Close(scene);
    const std::vector<float> after = Peaks(90);
    EXPECT_GT(after[10], 0.5f * kTheme);
    EXPECT_LT(after[45], 0.75f * kTheme);
    EXPECT_EQ(after[89], 0.0f);
    EXPECT_EQ(AudioChannel(ambienceId), nullptr) << "the ambience finished";
    EXPECT_TRUE(Ambience().mEntries.empty());
    int events = 0;
    for (const auto& [serial, channel] : Audio().GetChannels())
        events += channel->GetKind() == eChannelKind_Event;
    EXPECT_EQ(events, 0);
}

}  // namespace scenesoundendtoend_test
