// Every audio-thread message through its handler, as a table run once on a
// running middleware (with a check of what the handler did) and once in the
// gap between a middleware shutdown and its restart (where nothing may touch
// the middleware); the registries, the listener transform, the file
// callbacks and the mixer-snapshot choice.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gameengine/sound/audiothread/ambiencechannel.h"
#include "gameengine/sound/audiothread/bus.h"
#include "gameengine/sound/audiothread/lowlevelchannel.h"
#include "gameengine/sound/audiothread/samplecache.h"
#include "gameengine/sound/common/soundengine.h"
#include "gameengine/stream/datastreamcontainercache.h"
#include "platform/audio/audiotestutil.h"
#include "platform/os/sync.h"
#include "platform/os/thread.h"
#include "support/soundrig.h"

namespace audiothreadmessages_test {

using namespace SoundSystemInternal;
using namespace soundtest;
using audiotest::Constant;
using audiotest::MakeWav;
using audiotest::Rms;
namespace K = AudioMessageKey;

// Each test builds its own fixture, so no channel, bus setting or report carries over from one
// table row to the next. Channel 1, looping tone.wav, is already audible when the constructor
// returns, and most rows act on it.
class MessageFixture {
public:
    MessageFixture() {
        // The tone holds kRate samples and so lasts one second, which is the 1.0 that the sound
        // length rows expect. hiss.wav is half as long and is not loaded by the fixture, so rows
        // can use it as a fresh sound.
        rig.WriteFile("tone.wav", MakeWav(Constant(0.5f, kRate)));
        rig.WriteFile("hiss.wav", MakeWav(Constant(0.25f, kRate / 2)));
        rig.Mount();
        EXPECT_TRUE(rig.Start());
        Play(1, "tone.wav");
        EXPECT_TRUE(rig.StepUntilAudible());
        // Drops the reports that starting channel 1 may have produced, so a row that counts
        // reports sees those caused by its own message.
        rig.TakeReturned();
    }
    Symbol Location() { return rig.mLocation->GetName(); }
    void Play(int32_t id, const char* file, bool looping = true, Symbol bus = Symbol()) {
        rig.PlayLowLevel(id, file, looping, bus);
    }
    AudioThread& T() { return rig.Thread(); }
    // Gives null both when no channel has the id and when the channel is of another kind, because
    // the cast is dynamic. Channels are looked up afresh on each call, so a pointer from before a
    // step is not reused by accident.
    AudioThread::LowLevelChannel* Low(int32_t id) {
        return dynamic_cast<AudioThread::LowLevelChannel*>(T().FindChannelByGameId(id));
    }
    AudioThread::LowLevelBus* Bus(const char* name) {
        return dynamic_cast<AudioThread::LowLevelBus*>(T().FindBus(Symbol(name)));
    }
    // Set by the test body after the middleware has shut down. Send functions that check their
    // answers on the spot read it to pick the expected value.
    bool gap = false;
    SoundRig rig{QV_BANK_BUILD};
};

int gStreamReads = 0;
// Writes a constant non-zero level as 16-bit samples, two bytes each, so a request of 8 bytes
// gives 4 samples. The counter lets a check prove that the middleware really pulled data.
void FillStream(void*, void* destination, uint32_t bytes) {
    ++gStreamReads;
    auto* samples = static_cast<int16_t*>(destination);
    for (uint32_t i = 0; i < bytes / 2; ++i)
        samples[i] = 8000;
}
int gStreamReleases = 0;
void ReleaseStream(void*) { ++gStreamReleases; }

// One row of the table. The send function runs in both modes, so whatever it asserts must hold
// with and without a middleware, or branch on the gap flag. Rows whose answer comes back at once
// assert in send and leave check empty.
struct MessageCase {
    const char* name;
    void (*send)(MessageFixture& f);
    void (*check)(MessageFixture& f);  // on a running middleware only
};

// Rows that create channels use ids 2 to 5 so that they do not collide with the fixture's channel
// 1, and id 99 stands for a channel that does not exist. To add a message, add a row: both modes
// then run by themselves.
const MessageCase kMessages[] = {
    {"SetBusVolume",
     [](MessageFixture& f) {
         f.rig.Send(K::kSetBusVolume, SetBusVolumeMsg{1, 0.5f});
     },
     [](MessageFixture& f) {
         float v = 0;
         // Index 1 in the message is the bus named music. Its volume lands on the mUser group,
         // whereas the mute in the next row lands on mMain, so the two settings do not overwrite
         // each other.
         f.Bus("music")->mUser.getVolume(&v);
         EXPECT_FLOAT_EQ(v, 0.5f);
     }},
    {"SetBusMute",
     [](MessageFixture& f) {
         f.rig.Send(K::kSetBusMute, SetBusMuteMsg{1, 1, {}});
     },
     [](MessageFixture& f) {
         bool muted = false;
         f.Bus("music")->mMain.getMute(&muted);
         EXPECT_TRUE(muted);
     }},
    {"CreateLowLevelChannel", [](MessageFixture& f) { f.Play(2, "hiss.wav"); },
     [](MessageFixture& f) { EXPECT_NE(f.Low(2), nullptr); }},
    {"CreateEventChannel",
     [](MessageFixture& f) {
         CreateEventChannelMsg msg;
         msg.mChannelId = 3;
         msg.mEventName = Symbol("{00000000-0000-0000-0000-000000000001}");
         msg.mParams.mChannelId = 3;
         msg.mParams.mbReportStart = true;
         f.rig.Send(K::kCreateEventChannel, msg);
     },
     [](MessageFixture& f) {
         const std::vector<Returned> ended = f.rig.Returns(K::kChannelEnded);
         // Exactly one end report is expected, and its flag must be 0. The size is asserted first
         // because the next line indexes the vector.
         ASSERT_EQ(ended.size(), 1u);
         EXPECT_EQ(ended[0].As<ChannelReportMsg>().mbFlag, 0);
     }},
    {"CreateAmbienceChannel",
     [](MessageFixture& f) {
         AudioThread::AmbienceChannel::Install();
         CreateAmbienceChannelMsg msg;
         msg.mChannelId = 4;
         // The definition is a heap copy to which the test keeps no pointer, so it belongs to the
         // receiving side once the message is sent.
         msg.mpDefinition =
             SoundAmbience::AmbienceDefinition::CreateCopy(SoundAmbience::AmbienceDefinition());
         f.rig.Send(K::kCreateAmbienceChannel, msg);
     },
     [](MessageFixture& f) {
         AudioThread::Channel* channel = f.T().FindChannelByGameId(4);
         ASSERT_NE(channel, nullptr);
         EXPECT_EQ(channel->GetKind(), eChannelKind_Ambience);
     }},
    {"CreateStreamChannel",
     [](MessageFixture& f) {
         CreateStreamChannelMsg msg;
         msg.mChannelId = 5;
         msg.mpRead = &FillStream;
         msg.mpRelease = &ReleaseStream;
         msg.mChannels = 2;
         msg.mSampleRate = 48000;
         msg.mFormat = audio::kFormatPcm16;
         // The counter is global and this row runs twice in one process, so it is cleared before
         // the message to make the later check count only this channel's reads.
         gStreamReads = 0;
         f.rig.Send(K::kCreateStreamChannel, msg);
     },
     [](MessageFixture& f) {
         auto* stream = dynamic_cast<AudioThread::StreamChannel*>(f.T().FindChannelByGameId(5));
         ASSERT_NE(stream, nullptr);
         EXPECT_EQ(stream->GetDecodeBufferSize(), 48000);
         // The length works out as two seconds of the format requested above: 48000 frames x 2
         // channels x 2 bytes x 2 seconds = 384000. Changing the rate, channel count or format in
         // the message changes this number too.
         EXPECT_EQ(stream->GetBufferLength(), 384000);
         f.rig.Run(100);
         EXPECT_GT(gStreamReads, 0);
         EXPECT_GT(stream->GetTimelinePosition(), 0.05f);
     }},
    {"StopChannel", [](MessageFixture& f) { f.rig.Send(K::kStopChannel, ChannelIdMsg{1}); },
     [](MessageFixture& f) {
         f.rig.Run(40);
         EXPECT_EQ(f.T().FindChannelByGameId(1), nullptr);
     }},
    {"PauseChannel",
     [](MessageFixture& f) {
         f.rig.Send(K::kPauseChannel, ChannelFlagMsg{1, 1, {}});
     },
     [](MessageFixture& f) {
         bool paused = false;
         audio::Channel c = f.Low(1)->GetCoreChannel();
         c.getPaused(&paused);
         EXPECT_TRUE(paused);
     }},
    {"SetChannelLooping",
     [](MessageFixture& f) {
         f.rig.Send(K::kSetChannelLooping, ChannelFlagMsg{1, 0, {}});
     },
     [](MessageFixture& f) {
         // Starts at a value that is not expected, so the 0 must have been written by the call.
         // Zero loops means the sound plays to its end once; the channel's own parameters must
         // agree with the middleware's channel.
         int loops = 5;
         audio::Channel c = f.Low(1)->GetCoreChannel();
         c.getLoopCount(&loops);
         EXPECT_EQ(loops, 0);
         EXPECT_FALSE(f.Low(1)->GetParams().mbLooping);
     }},
    {"SetChannelFilter",
     [](MessageFixture& f) {
         f.rig.Send(K::kSetChannelFilter, SetChannelFilterMsg{1, 1, 1, {}});
     },
     [](MessageFixture& f) { EXPECT_TRUE(f.Low(1)->HasDsp(1)); }},
    {"ChannelTimeControl",
     [](MessageFixture& f) {
         f.rig.Send(K::kChannelTimeControl, ChannelTimeControlMsg{1, eChannelCode_Pitch, 2.0f});
     },
     [](MessageFixture& f) {
         float pitch = 0;
         audio::Channel c = f.Low(1)->GetCoreChannel();
         c.getPitch(&pitch);
         EXPECT_FLOAT_EQ(pitch, 2.0f);
     }},
    {"SetChannelParameters",
     [](MessageFixture& f) {
         f.rig.Send(K::kSetChannelParameters, SetChannelParametersMsg{1, {}, Symbol("x"), 1.0f, {}});
     },
     [](MessageFixture& f) { EXPECT_NE(f.Low(1), nullptr); }},
    {"SetBusFade",
     [](MessageFixture& f) {
         f.rig.Send(K::kSetBusFade, SetBusFadeMsg{Symbol("music"), 3, 0.5f});
     },
     [](MessageFixture& f) { EXPECT_FLOAT_EQ(f.Bus("music")->mfLowPassFactor, 0.5f); }},
    {"SetChannel3DAttributes",
     [](MessageFixture& f) {
         f.rig.Send(K::kSetChannel3DAttributes, SetChannel3DAttributesMsg{1, {1, 2, 3}});
     },
     [](MessageFixture& f) { EXPECT_EQ(f.Low(1)->GetParams().mPosition.y, 2.0f); }},
    {"SetListenerAttributes",
     [](MessageFixture& f) {
         SetListenerAttributesMsg msg;
         msg.mPosition = {4, 0, 0};
         f.rig.Send(K::kSetListenerAttributes, msg);
     },
     [](MessageFixture& f) {
         audio::studio::Attributes3D a;
         f.T().GetStudio()->getListenerAttributes(0, &a);
         EXPECT_EQ(a.position.x, 4.0f);
     }},
    {"SetReverbTarget", [](MessageFixture& f) { f.rig.Send(K::kSetReverbTarget, ReverbPresetToTarget(5)); },
     [](MessageFixture& f) {
         // The new target is stored at once, but the blend towards it is still under way after the
         // short run, which is why the blend position must be below 1.
         EXPECT_FALSE(ReverbTarget::Differs(f.T().GetReverbTarget(), ReverbPresetToTarget(5)));
         EXPECT_LT(f.T().GetReverbT(), 1.0f);
     }},
    {"RequestEventSampleLoad",
     [](MessageFixture& f) {
         f.rig.Send(K::kRequestEventSampleLoad, RequestEventSampleLoadMsg{Symbol("e"), 0, -1, 5, {}});
     },
     [](MessageFixture&) {}},
    {"LoadCachedSound",
     [](MessageFixture& f) {
         f.rig.Send(K::kLoadCachedSound,
                    LoadCachedSoundMsg{Symbol("hiss.wav"), f.Location(), 0.0f, -1.0f, 1000, {}});
     },
     [](MessageFixture& f) {
         // Loading may need real time as well as rig steps, so each pass does both. After 100
         // passes the loop gives up and the expectation below reports the missing entry instead of
         // hanging.
         for (int i = 0;
              i < 100 && !f.T().GetSampleCache().FindEntry(SampleKey{Symbol("hiss.wav"), f.Location(), 0});
              ++i) {
             f.rig.Step(20);
             os::SleepMs(1);
         }
         EXPECT_NE(f.T().GetSampleCache().FindEntry(SampleKey{Symbol("hiss.wav"), f.Location(), 0}), nullptr);
     }},
    {"UnloadEventSamples",
     [](MessageFixture& f) {
         f.rig.Send(K::kUnloadEventSamples, SoundKeyMsg{Symbol("tone.wav"), f.Location()});
     },
     [](MessageFixture& f) {
         // Channel 1 is still playing tone.wav, and its cache entry must outlive an unload message
         // that carries the same name and location.
         EXPECT_NE(f.T().GetSampleCache().FindEntry(SampleKey{Symbol("tone.wav"), f.Location(), 0}), nullptr);
     }},
    {"AddAndReleaseSampleReference",
     [](MessageFixture& f) {
         f.rig.Send(K::kAddSampleReference, SampleReferenceMsg{Symbol("b.bank"), f.Location(), Symbol("me")});
         f.rig.Step(20);
         f.rig.Send(K::kAddDialogSampleReference, SoundKeyMsg{Symbol("d.bank"), f.Location()});
         f.rig.Step(20);
     },
     [](MessageFixture& f) {
         EXPECT_EQ(f.T().GetSampleCache().GetBanks().size(), 2u);
         // A plain reference is released by its owner alone, so the bank and location stay empty
         // and "me" does the matching. The dialog reference was added without an owner and is
         // released by the same bank and location key.
         f.rig.Send(K::kReleaseSampleReference, SampleReferenceMsg{Symbol(), Symbol(), Symbol("me")});
         f.rig.Send(K::kReleaseDialogSampleReference, SoundKeyMsg{Symbol("d.bank"), f.Location()});
         f.rig.Step(20);
         for (int i = 0; i < 2; ++i) {
             f.rig.SendKey(K::kStampTime);  // banks are settled in a woken pass, before queue A
             f.rig.Step(20);
         }
         EXPECT_TRUE(f.T().GetSampleCache().GetBanks().empty());
     }},
    {"LowLevelChannelSetup",
     [](MessageFixture& f) {
         f.rig.Send(K::kLowLevelChannelSetup, LowLevelChannelSetupMsg{1, {}, Symbol("voice")});
     },
     [](MessageFixture& f) { EXPECT_EQ(f.Low(1)->GetCurrentOutputBus(), Symbol("voice")); }},
    {"SetChannelMixerSnapshotWithNone",
     [](MessageFixture& f) {
         f.rig.Send(K::kSetChannelMixerSnapshot, SetChannelMixerSnapshotMsg{1, {}, nullptr, 1.0f, {}});
     },
     [](MessageFixture& f) { EXPECT_NEAR(f.Bus("master")->mFade.Current(), 0.0f, 1e-6); }},
    {"RequestSoundLength",
     [](MessageFixture& f) {
         f.rig.Send(K::kRequestSoundLength, RequestSoundLengthMsg{Symbol("tone.wav"), f.Location(), 0, {}});
     },
     [](MessageFixture& f) {
         const std::vector<Returned> lengths = f.rig.Returns(K::kSoundLength);
         ASSERT_EQ(lengths.size(), 1u);
         EXPECT_FLOAT_EQ(lengths[0].As<SoundLengthMsg>().mfSeconds, 1.0f);
     }},
    {"DeleteHandedObjects",
     [](MessageFixture& f) {
         // Both arrays change owner with the message: the test keeps no pointer and frees nothing.
         // This has to hold in the gap as well, since the row also runs there.
         f.rig.Send(K::kDeleteHandedObjects, DeleteHandedObjectsMsg{new String[2], new String[3]});
     },
     [](MessageFixture&) {}},
    {"StopChannelsUsingSound",
     [](MessageFixture& f) {
         f.rig.Send(K::kStopChannelsUsingSound, SoundKeyMsg{Symbol("tone.wav"), f.Location()});
     },
     [](MessageFixture& f) {
         f.rig.Run(40);
         EXPECT_EQ(f.T().FindChannelByGameId(1), nullptr);
     }},
    {"StampTime",
     [](MessageFixture& f) {
         f.rig.SendKey(K::kStampTime);
         f.rig.Step(20);
         if (!f.gap) {
             // The comparison is exact, so it has to stand here, straight after the step; the test
             // body runs the rig further before it calls check, and the current time would then
             // have moved past the stamp.
             EXPECT_EQ(f.T().GetStampTime(), Now());
         }
     },
     [](MessageFixture&) {}},
    {"QueryCacheIdle",
     [](MessageFixture& f) {
         // The message carries the address of this byte and the handler writes through it, so it
         // must outlive the lambda; static storage ensures that. It is cleared by hand because the
         // initial value is set only once while the row runs twice.
         static uint8_t done;
         done = 0;
         f.rig.SendB(K::kQueryCacheIdle, QueryCacheIdleMsg{&done});
         f.rig.Step(20);
         EXPECT_EQ(done, 1);
     },
     [](MessageFixture&) {}},
    {"MuteMaster", [](MessageFixture& f) { f.rig.SendB(K::kMuteMaster, ByteMsg{1}); },
     [](MessageFixture& f) {
         EXPECT_TRUE(f.Bus("master")->mbMasterMuted);
         // Channel 1 is still looping a constant 0.5, so near silence in the output can come only
         // from the mute and not from a sound that has ended.
         EXPECT_LT(Rms(f.rig.Run(60), 0), 1e-3);
     }},
    {"SuspendMixer", [](MessageFixture& f) { f.rig.SendB(K::kSuspendMixer, ByteMsg{1}); },
     [](MessageFixture& f) { EXPECT_TRUE(f.T().IsMixerSuspended()); }},
    {"GetChannelTime",
     [](MessageFixture& f) {
         // The last argument is the value the result starts with. The expected answers are never
         // negative, so a request that nobody answered would show up as -1 and fail. An unknown
         // channel id answers 0 in both modes.
         const float t = f.rig.Request(K::kGetChannelTime, GetChannelTimeMsg{nullptr, 1, {}}, -1.0f);
         if (!f.gap) {
             EXPECT_GT(t, 0.0f);
         }
         EXPECT_EQ(f.rig.Request(K::kGetChannelTime, GetChannelTimeMsg{nullptr, 99, {}}, -1.0f), 0.0f);
     },
     [](MessageFixture&) {}},
    {"GetSoundLength",
     [](MessageFixture& f) {
         const float s = f.rig.Request(
             K::kGetSoundLength, GetSoundLengthMsg{nullptr, Symbol("tone.wav"), f.Location(), 0, {}}, -1.0f);
         // Without a middleware the request must still be answered, with 0, rather than leave the
         // caller waiting.
         EXPECT_FLOAT_EQ(s, f.gap ? 0.0f : 1.0f);
     },
     [](MessageFixture&) {}},
    {"GetEventLengthAndLookup",
     [](MessageFixture& f) {
         EXPECT_EQ(f.rig.Request(K::kGetEventLength, KeyRequestMsg{nullptr, Symbol("x")}, -1.0f), 0.0f);
         // The result starts as a non-empty symbol, so an empty one proves that the lookup replied
         // and found nothing.
         EXPECT_TRUE(
             f.rig.Request(K::kLookupEventGuid, KeyRequestMsg{nullptr, Symbol("/x")}, Symbol("z")).IsEmpty());
     },
     [](MessageFixture&) {}},
    {"Fence",
     [](MessageFixture& f) {
         auto* lock = new os::CriticalSection(4000);
         // The reply changes the starting 0 to 1, and it must do so in the gap too, because a
         // caller waiting on a fence depends on the answer.
         EXPECT_EQ(f.rig.Request(K::kFence, FenceMsg{nullptr, lock}, uint8_t(0)), 1);
     },
     [](MessageFixture&) {}},
};

class AudioThreadMessages : public ::testing::TestWithParam<std::tuple<MessageCase, bool>> {};

// Runs one row in one mode. The gap mode shuts the middleware down, sends the message, then
// restarts it; the row's check is skipped there because it reads objects that need a running
// middleware.
TEST_P(AudioThreadMessages, HandlerDoesItsWork) {
    const auto& [c, inGap] = GetParam();
    MessageFixture f;
    if (inGap) {
        // The request waits for its reply, so the middleware is already gone when the row sends
        // its message. Merely posting the shutdown would let the message race with it.
        EXPECT_EQ(f.rig.Request(K::kShutdownFMOD, ReplyMsg{}, uint8_t(0)), 1);
        f.gap = true;
    }
    c.send(f);
    f.rig.Run(40);
    if (inGap) {
        // The core must still be null after the message was handled, so no handler may bring the
        // middleware back. The restart that follows must then succeed whatever the message left
        // behind.
        EXPECT_EQ(f.T().GetCore(), nullptr);
        EXPECT_EQ(f.rig.Request(K::kReinitializeFMOD, ReplyMsg{}, uint8_t(0)), 1);
        f.rig.Run(40);
        EXPECT_NE(f.T().GetCore(), nullptr);
    } else {
        c.check(f);
    }
}

// Combines every row with false and true, giving names such as SetBusVolume and
// SetBusVolumeInTheGap. Row names become part of test names, so they must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, AudioThreadMessages,
                         ::testing::Combine(::testing::ValuesIn(kMessages), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "InTheGap" : "");
                         });

// A 3D sound 2 units from the listener and 10 from the player origin sounds
// as loud as one 10 units away without the origin.
TEST(AudioThreadRegistry, PlayerOriginKeepsTheDirectionAndTakesTheDistance) {
    MessageFixture f;
    // Silences the fixture's tone so that the measured level comes from channel 2 alone.
    f.rig.Send(K::kStopChannel, ChannelIdMsg{1});
    CreateLowLevelChannelMsg msg = f.rig.LowLevelMessage(2, "tone.wav");
    SoundRig::Place3D(msg, {2, 0, 0}, 1.0f, 20.0f);
    f.rig.Send(K::kCreateLowLevelChannel, msg);
    ASSERT_TRUE(f.rig.StepUntilAudible());
    // The first run is thrown away to let a changed position settle before measuring. Combining
    // the left and right levels with hypot keeps a shift in panning from being mistaken for a
    // change in loudness.
    const auto level = [&f] {
        f.rig.Run(40);
        const std::vector<float> out = f.rig.Run(100);
        return std::hypot(Rms(out, 0), Rms(out, 1));
    };
    const double near = level();
    SetListenerAttributesMsg listener;
    listener.mbPlayerOrigin = 1;
    // The sound at x = 2 is 10 from an origin at x = 12, and it lies on the +x side of the
    // listener. The transform therefore gives x = 10: direction from the listener, distance from
    // the origin. With the flag set to true the position comes back unchanged.
    listener.mPlayerOrigin = {12, 0, 0};
    f.rig.Send(K::kSetListenerAttributes, listener);
    const double placed = level();
    EXPECT_NEAR(f.T().ListenerTransform({2, 0, 0}, false).x, 10.0f, 1e-5);
    EXPECT_EQ(f.T().ListenerTransform({2, 0, 0}, true).x, 2.0f);
    // Default attributes switch the player origin off again, so moving the sound to x = 10 gives a
    // plain distance of 10 to compare with.
    f.rig.Send(K::kSetListenerAttributes, SetListenerAttributesMsg{});
    f.rig.Send(K::kSetChannel3DAttributes, SetChannel3DAttributesMsg{2, {10, 0, 0}});
    const double far = level();
    // Guards the comparison below: if distance had no effect, placed and far would match without
    // proving anything.
    EXPECT_LT(far, near * 0.6);
    EXPECT_NEAR(placed, far, far * 0.02);
}

TEST(AudioThreadRegistry, ALaterChannelUnderTheSameIdTakesTheMessages) {
    MessageFixture f;
    AudioThread::Channel* first = f.T().FindChannelByGameId(1);
    f.Play(1, "hiss.wav");
    f.rig.Step(20);
    AudioThread::Channel* second = f.T().FindChannelByGameId(1);
    EXPECT_NE(first, second);
    f.rig.Send(K::kStopChannel, ChannelIdMsg{1});
    f.rig.Run(60);
    // The stop went to the newer channel only. The older one is still looping, so it is the single
    // channel left and its pointer is still valid to read here.
    EXPECT_FALSE(first->IsStopRequested());
    EXPECT_EQ(f.T().GetChannels().size(), 1u);
}

// Opens a file of the location through the middleware's open callback; null
// when it does not answer kOk.
void* OpenThroughCallback(Symbol location, const char* file, unsigned* size) {
    char name[40];
    FormatMiddlewareFileName(name, location, Symbol(file));
    void* handle = nullptr;
    return FMODFileOpen(name, size, &handle, nullptr) == audio::kOk ? handle : nullptr;
}

TEST(AudioThreadRegistry, TheFileCallbacksOpenReadShortAndMiss) {
    MessageFixture f;
    unsigned size = 0;
    void* handle = OpenThroughCallback(f.Location(), "tone.wav", &size);
    ASSERT_NE(handle, nullptr);
    char name[40];
    // A 44-byte WAV header followed by one 16-bit sample, two bytes, for each of the kRate
    // samples.
    EXPECT_EQ(size, 44u + 2u * kRate);
    std::vector<uint8_t> buffer(size);
    unsigned got = 0;
    // Ten bytes remain, so a request for 64 delivers 10 and reports the end of the file. The
    // position then stands 54 bytes past the end, and the next read delivers nothing until a seek
    // brings it back.
    ASSERT_EQ(FMODFileSeek(handle, size - 10, nullptr), audio::kOk);
    EXPECT_EQ(FMODFileRead(handle, buffer.data(), 64, &got, nullptr), audio::kErrFileEof);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(FMODFileRead(handle, buffer.data(), 64, &got, nullptr), audio::kErrFileEof);
    EXPECT_EQ(got, 0u);  // the position moved on by the size asked
    ASSERT_EQ(FMODFileSeek(handle, 0, nullptr), audio::kOk);
    EXPECT_EQ(FMODFileRead(handle, buffer.data(), 4, &got, nullptr), audio::kOk);
    EXPECT_EQ(std::memcmp(buffer.data(), "RIFF", 4), 0);
    EXPECT_EQ(FMODFileClose(handle, nullptr), audio::kOk);
    // A name without a slash cannot be split into its location and file parts and counts as not
    // found, as does a missing file or a name of 302 characters.
    EXPECT_EQ(FMODFileOpen("noslash", &size, &handle, nullptr), audio::kErrFileNotFound);
    FormatMiddlewareFileName(name, f.Location(), Symbol("absent.wav"));
    EXPECT_EQ(FMODFileOpen(name, &size, &handle, nullptr), audio::kErrFileNotFound);
    const std::string longName = std::string(300, 'a') + "/1";
    EXPECT_EQ(FMODFileOpen(longName.c_str(), &size, &handle, nullptr), audio::kErrFileNotFound);
    // A stream that refuses the read: result 13 and nothing read.
    GateLocation& gate = f.rig.MountGate("<Gate>/", {"tone.wav"});
    gate.mbFailReads = true;
    FormatMiddlewareFileName(name, gate.GetName(), Symbol("tone.wav"));
    ASSERT_EQ(FMODFileOpen(name, &size, &handle, nullptr), audio::kOk);
    // Preset to a value the read must overwrite: a failed read has to report 0 bytes, not leave
    // the old count standing. Opening still succeeds, since the gate refuses only reads.
    got = 99;
    EXPECT_EQ(FMODFileRead(handle, buffer.data(), 64, &got, nullptr), audio::kErrFileBad);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(FMODFileClose(handle, nullptr), audio::kOk);
}

TEST(AudioThreadRegistry, EveryFileReadMakesTheChunkCacheWhenItIsGone) {
    MessageFixture f;
    unsigned size = 0;
    void* handle = OpenThroughCallback(f.Location(), "tone.wav", &size);
    ASSERT_NE(handle, nullptr);
    uint8_t buffer[8] = {};
    unsigned got = 0;
    // Twice: the first read may meet the cache the engine set up, the second
    // only the one the first read made.
    for (int read = 0; read < 2; ++read) {
        DataStreamContainerCache::Shutdown();  // as engine shutdown leaves it
        ASSERT_EQ(DataStreamContainerCache::Get(), nullptr);
        // The handle was opened before the cache went away and must stay usable; the read itself
        // has to create the cache again before it can deliver data.
        EXPECT_EQ(FMODFileRead(handle, buffer, 4, &got, nullptr), audio::kOk);
        ASSERT_NE(DataStreamContainerCache::Get(), nullptr);
        EXPECT_EQ(DataStreamContainerCache::Get()->GetEntryCount(), 50);
    }
    EXPECT_EQ(FMODFileClose(handle, nullptr), audio::kOk);
}

TEST(AudioThreadRegistry, AHandedOverSnapshotNoChannelKeepsIsReleased) {
    MessageFixture f;
    Ptr<MixerSnapshot> snapshot(MixerSnapshot::Create());
    snapshot->mLevels[Symbol("music")] = -6.0f;
    for (const int32_t id : {99, 1}) {  // no channel, then a channel that keeps it
        // The message carries a raw pointer, so the sender adds the reference that travels with
        // it. With id 99 no channel takes it and the handler must drop it, leaving the test's own
        // count of 1. With id 1 the channel keeps it, giving 2, until the null snapshot below
        // replaces it.
        PtrModifyRefCount(snapshot.get(), 1);
        f.rig.Send(K::kSetChannelMixerSnapshot, SetChannelMixerSnapshotMsg{id, {}, snapshot.get(), 1.0f, {}});
        f.rig.Step(20);
        EXPECT_EQ(snapshot->mRefCount.load(), id == 99 ? 1 : 2) << id;
    }
    f.rig.Send(K::kSetChannelMixerSnapshot, SetChannelMixerSnapshotMsg{1, {}, nullptr, 1.0f, {}});
    f.rig.Run(40);
    EXPECT_EQ(snapshot->mRefCount.load(), 1);
}

TEST(AudioThreadRegistry, ALengthOfALoadedSoundIsAnsweredInTheSameHandler) {
    MessageFixture f;
    f.rig.Send(K::kRequestSoundLength, RequestSoundLengthMsg{Symbol("tone.wav"), f.Location(), 0, {}});
    // One step has to be enough: tone.wav is already loaded for channel 1, so the answer needs no
    // wait for a load.
    f.rig.Step(20);
    const std::vector<Returned> lengths = f.rig.Returns(K::kSoundLength);
    ASSERT_EQ(lengths.size(), 1u);
    EXPECT_EQ(lengths[0].As<SoundLengthMsg>().mName, Symbol("tone.wav"));
    EXPECT_FLOAT_EQ(lengths[0].As<SoundLengthMsg>().mfSeconds, 1.0f);
}

TEST(AudioThreadRegistry, TheWalkersFindTheSoundThatCarriesTheVoiceTag) {
    MessageFixture f;
    char name[40];
    FormatMiddlewareFileName(name, f.Location(), Symbol("hiss.wav"));
    audio::Sound sound;
    ASSERT_EQ(f.T().GetCore()->createSound(name, audio::kModeLoopNormal, nullptr, &sound), audio::kOk);
    audio::ChannelGroup master;
    f.T().GetCore()->getMasterChannelGroup(&master);
    float seconds = -1;
    // Channel 1 is playing in this group, but its sound does not carry the tag, so nothing may be
    // found yet.
    EXPECT_FALSE(AudioThread::GetMarkedSoundPosition(master, &seconds));
    sound.setUserData(GetVoiceTag());
    audio::Channel channel;
    ASSERT_EQ(f.T().GetCore()->playSound(sound, master, false, &channel), audio::kOk);
    // 0.2 seconds lies inside the half-second hiss.wav. The rig is not stepped before the position
    // is read back, so it can be compared within a millisecond.
    AudioThread::SetMarkedSoundPosition(master, 0.2f);
    ASSERT_TRUE(AudioThread::GetMarkedSoundPosition(master, &seconds));
    EXPECT_NEAR(seconds, 0.2f, 0.001f);
    AudioThread::StopChannelsPlayingSound(master, sound);
    bool playing = true;
    channel.isPlaying(&playing);
    EXPECT_FALSE(playing);
    // The test created this sound itself, outside the sample cache, so it has to release it, and
    // does so once the channel playing it has stopped.
    sound.release();
}

TEST(AudioThreadRegistry, ReportsThatDoNotFitWaitInOrder) {
    AudioThread thread;
    // Each report takes 24 bytes in the buffer although its payload is 8, so seven reports
    // overflow it and the rest must wait in the thread.
    AudioMessageQueue small(3 * 24, false);  // three 8-byte reports per buffer
    thread.SetReturnQueue(&small);
    for (int32_t id = 0; id < 7; ++id)
        thread.PostReturn(K::kChannelNotifications, ChannelReportMsg{id, 0, {}});
    std::vector<int32_t> seen;
    for (int round = 0; round < 4; ++round) {
        // Publishing comes before the swap, otherwise the reader would get a buffer without the
        // waiting reports. The rounds deliver 0 to 2, then 3 to 5, then 6 and 7; the last round
        // shows that nothing is repeated.
        thread.PublishReturn();
        AudioMessageBuffer* b = small.SwapForReading();
        Symbol key;
        const uint8_t* cursor = nullptr;
        while (b && AudioMessageQueue::ForEach(b, &key, &cursor))
            seen.push_back(ReadPayload<ChannelReportMsg>(cursor).mChannelId);
        // Posted while older reports are still waiting and the buffer has just been emptied. It
        // must line up behind them instead of taking the free space, or 7 would arrive before 3.
        if (round == 0) thread.PostReturn(K::kChannelNotifications, ChannelReportMsg{7, 0, {}});
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(AudioThreadRegistry, ReservedParametersAreNeverRandomized) {
    EXPECT_TRUE(IsReservedParameter(Symbol("Stop Trigger")));
    EXPECT_TRUE(IsReservedParameter(Symbol(0xF2A2B40CF06B5467ull)));
    audio::studio::ParameterDescription d;
    d.name = "Wind";
    EXPECT_TRUE(IsRandomizableParameter(d));
    // The lower-case spelling must be refused as well, so the match does not depend on case.
    d.name = "stop trigger";
    EXPECT_FALSE(IsRandomizableParameter(d));
}

// Two registrations on the music bus: the smaller level x weight wins, a
// removal hands the bus to the other over the removed snapshot's fade.
TEST(AudioThreadRegistry, MixerSnapshotsChooseTheLowestLevel) {
    MessageFixture f;
    const auto snapshot = [](float db, float fade) {
        Ptr<MixerSnapshot> s(MixerSnapshot::Create());
        s->mLevels[Symbol("music")] = db;
        s->mfFadeTime = fade;
        return s;
    };
    const int32_t a = f.T().AddMixerSnapshot(snapshot(-12.0f, 0.1f), 1.0f);
    const int32_t b = f.T().AddMixerSnapshot(snapshot(-6.0f, 0.4f), 1.0f);
    f.rig.Run(200);
    AudioThread::LowLevelBus* music = f.Bus("music");
    // Level times weight gives -12 for a and -6 for b, so a holds the bus. The run is longer than
    // its 0.1 second fade, so the level has arrived.
    EXPECT_NEAR(music->mFade.Current(), -12.0f, 1e-4);
    EXPECT_EQ(music->mSnapshotRegistration, a);
    f.T().RemoveMixerSnapshot(a);
    f.rig.Step(20);
    EXPECT_EQ(music->mSnapshotRegistration, b);
    // The duration is that of the removed snapshot, 0.1, and not the 0.4 of the one taking over.
    EXPECT_FLOAT_EQ(music->mFade.mfDuration, 0.1f);
    f.rig.Run(200);
    EXPECT_NEAR(music->mFade.Current(), -6.0f, 1e-4);
    // A registration that takes the bus while neither is new nor removed moves it in a millisecond.
    const int32_t c = f.T().AddMixerSnapshot(snapshot(-12.0f, 0.3f), 0.25f);
    f.rig.Step(20);
    // At weight 0.25 the new registration counts as -12 x 0.25 = -3, which is above -6, so b keeps
    // the bus. Raising the weight to 1 makes it -12 and c wins.
    EXPECT_EQ(music->mSnapshotRegistration, b);
    f.T().SetMixerSnapshotWeight(c, 1.0f);
    f.rig.Step(20);
    EXPECT_EQ(music->mSnapshotRegistration, c);
    EXPECT_FLOAT_EQ(music->mFade.mfDuration, 0.001f);
    EXPECT_NEAR(music->mFade.mfTo, -12.0f, 1e-4);
    f.T().RemoveMixerSnapshot(c);
    f.T().RemoveMixerSnapshot(b);
    // Long enough for the longest fade in play, 0.4 seconds. With no registration left the bus
    // returns to 0 and its registration id to -1, meaning none.
    f.rig.Run(600);
    EXPECT_NEAR(music->mFade.Current(), 0.0f, 1e-4);
    EXPECT_EQ(music->mSnapshotRegistration, -1);
}

}  // namespace audiothreadmessages_test
