// Low-level mode: buses from the default set and from a bus holder, bus
// volumes, reverb scale, filters, low-level channels from the sample cache,
// sound lengths, the reverb step, mixer snapshots and the bus description's
// object-stream round trip.
#include <gtest/gtest.h>

#include <cmath>

#include "gameengine/meta/metaoperations.h"
#include "gameengine/meta/metaregistration.h"
#include "gameengine/meta/metastream.h"
#include "gameengine/meta/propertyset.h"
#include "gameengine/meta/serializedversioninfo.h"
#include "gameengine/stream/datastreamfactory.h"
#include "gameengine/sound/audiothread/bus.h"
#include "gameengine/sound/audiothread/lowlevelchannel.h"
#include "gameengine/sound/audiothread/samplecache.h"
#include "gameengine/sound/audiothread/soundengine.h"
#include "gameengine/sound/soundbus.h"
#include "gameengine/sound/soundmeta.h"
#include "platform/audio/audiotestutil.h"
#include "platform/os/thread.h"
#include "support/soundrig.h"

namespace {

using namespace SoundSystemInternal;
using namespace soundtest;
using audiotest::Constant;
using audiotest::MakeWav;
using audiotest::Rms;
using audiotest::Sine;
namespace K = AudioMessageKey;

// Runs the audio thread under test control and checks what it mixes. Most tests write generated
// wave files into a rig, mount and start it, post messages such as bus fades or channel stops,
// then advance it by milliseconds and measure the output's RMS or look at buses, channels and
// cache entries directly. Order matters: a bus holder has to be current before the rig starts,
// because the bus tree is built from it. The current holder, the engine frame and the memory
// override are global state that the tests put back. Stream round trips and property binding are
// tested without a rig.
class LowLevelTest : public ::testing::Test {
protected:
    // Leaves the rig unstarted, so that a test can make its own bus holder current first. The tone
    // is a constant 0.5, whose RMS is also 0.5, which lets the level checks read a gain straight
    // off the output.
    void SetUp() override {
        rig.WriteFile("tone.wav", MakeWav(Constant(0.5f, kRate)));
        rig.WriteFile("hiss.wav", MakeWav(Sine(200, 0.5, kRate, kRate)));
        rig.Mount();
    }
    // Both settings are global and would carry over into the next test. The holders are locals of
    // the test bodies and are already destroyed when this runs, so the pointer must not stay
    // behind.
    void TearDown() override {
        SoundBusSystem::SetCurrentBusHolder(nullptr);
        SetMemoryInUseOverride(nullptr);
    }
    void StartDefault() { ASSERT_TRUE(rig.Start()); }
    Symbol Location() { return rig.mLocation->GetName(); }
    // An empty bus symbol leaves the routing to the holder's asset map, as the asset map test
    // relies on.
    void Play(int32_t id, const char* file, bool looping = true, Symbol bus = Symbol()) {
        rig.PlayLowLevel(id, file, looping, bus);
    }
    // Passes until the sound has opened on the loader thread and plays.
    double Level(int ms = 100) {
        // Loading takes real time on another thread while audio time is stepped, so the loop
        // sleeps as well as runs. It gives up after 100 passes of 20 ms, so a sound that doesn't
        // open shows up as a failed level check and not as a hang.
        for (int i = 0; i < 100 && Rms(rig.Run(20), 0) < 1e-4; ++i)
            os::SleepMs(2);
        return Rms(rig.Run(ms), 0);
    }
    // Null means either that no bus has the name or that the bus found is not a low-level one.
    AudioThread::LowLevelBus* BusNamed(const char* name) {
        return dynamic_cast<AudioThread::LowLevelBus*>(rig.Thread().FindBus(Symbol(name)));
    }
    SoundRig rig{QV_BANK_BUILD};
};

TEST_F(LowLevelTest, TheDefaultBusesAreTheFiveStandardOnes) {
    StartDefault();
    const char* names[5] = {"master", "music", "voice", "ambient", "sfx"};
    for (int i = 0; i < 5; ++i) {
        // The position in the array is also the expected index, the number by which
        // SetBusVolumeMsg addresses a bus: 0 is master and 1 is music.
        AudioThread::LowLevelBus* bus = BusNamed(names[i]);
        ASSERT_NE(bus, nullptr) << names[i];
        EXPECT_EQ(bus->mIndex, i);
        EXPECT_TRUE(bus->mUser) << names[i];
    }
    EXPECT_EQ(rig.Thread().GetDefaultBus(), BusNamed("sfx"));
    // The main thread mirrors every report.
    MainThread::BusMap mirror;
    MainThread::Bus* standard[5] = {};
    // Replays the returned reports into a fresh mirror. The array starts out null, so a filled
    // slot 1 shows that the report for music was placed by its index.
    for (const Returned& r : rig.Returns(K::kAudioInfoReport))
        MirrorReportedBus(mirror, standard, r.As<AudioInfoReportMsg>());
    EXPECT_EQ(mirror.size(), 5u);
    ASSERT_NE(standard[1], nullptr);
    EXPECT_EQ(standard[1]->mName, String("music"));
    EXPECT_EQ(standard[1]->mParent, Symbol("master"));
}

TEST_F(LowLevelTest, AHolderTreeKeepsItsOwnIndicesAndFilters) {
    SoundBusSystem::BusHolder holder;
    SoundBusSystem::BusDescription voice, music, fx;
    fx.bEnableHighPass = true;
    fx.fHighPassFrequencyCutoff = 1000.0f;
    fx.fReverbWetLeveldB = -6.0f;
    music.children[String("Stingers")] = SoundBusSystem::BusDescription();
    holder.masterBus.children[String("voice")] = voice;
    // The capital matters: this bus gets the standard index 1 and counts as a user bus, while the
    // lower-case "voice" stays at -1. Lookup by Symbol ignores case, so BusNamed("music") still
    // finds it.
    holder.masterBus.children[String("Music")] = music;
    holder.masterBus.children[String("fx")] = fx;
    SoundBusSystem::SetCurrentBusHolder(&holder);
    StartDefault();
    EXPECT_TRUE(rig.Thread().AreBusesFromBusHolder());
    EXPECT_EQ(BusNamed("voice")->mIndex, -1);
    EXPECT_FALSE(BusNamed("voice")->mUser);
    EXPECT_EQ(BusNamed("music")->mIndex, 1);
    EXPECT_TRUE(BusNamed("music")->mUser);
    EXPECT_EQ(BusNamed("sfx")->mIndex, -1);  // made under the master bus
    AudioThread::LowLevelBus* f = BusNamed("fx");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->HasHighPass());
    float cutoff = 0;
    // Factor 0 puts the cutoff at 22000 Hz and factor 1 at the authored 1000 Hz, so a lower factor
    // removes more of the sound.
    f->SetHighPassFactor(0.0f);
    f->mHighPass.getParameterFloat(0, &cutoff);
    EXPECT_FLOAT_EQ(cutoff, 22000.0f);
    f->SetHighPassFactor(1.0f);
    f->mHighPass.getParameterFloat(0, &cutoff);
    EXPECT_FLOAT_EQ(cutoff, 1000.0f);
    // The wet level is in decibels and the gain is linear: -6 dB gives 10^(-6/20), about 0.501.
    EXPECT_NEAR(f->GetReverbGain(), std::pow(10.0f, -0.3f), 1e-4);
    // Half the reverb scale on the master halves every descendant's gain.
    const float before = BusNamed("stingers")->GetReverbGain();
    // Kind 2 addresses the reverb scale. The message names just the master, yet the gain of fx
    // goes from about 0.501 to 0.251 and that of the grandchild "stingers" halves too.
    rig.Send(K::kSetBusFade, SetBusFadeMsg{Symbol("master"), 2, 0.5f});
    rig.Step(20);
    EXPECT_NEAR(BusNamed("stingers")->GetReverbGain(), before * 0.5f, 1e-5);
    EXPECT_NEAR(f->GetReverbGain(), std::pow(10.0f, -0.3f) * 0.5f, 1e-4);
}

TEST_F(LowLevelTest, ALowLevelSoundPlaysAndFollowsTheBusVolumes) {
    StartDefault();
    Play(1, "tone.wav", true, Symbol("music"));
    EXPECT_NEAR(Level(), 0.5, 0.02);
    // Volume messages address a bus by index and fade messages by name, and the two are separate
    // factors. The tone's 0.5 becomes 0.25 with music halved, 0.125 with master halved too, and
    // 0.0625 once the music fade adds its own 0.5.
    rig.Send(K::kSetBusVolume, SetBusVolumeMsg{1, 0.5f});
    EXPECT_NEAR(Rms(rig.Run(100), 0), 0.25, 0.02);
    rig.Send(K::kSetBusVolume, SetBusVolumeMsg{0, 0.5f});
    EXPECT_NEAR(Rms(rig.Run(100), 0), 0.125, 0.01);
    rig.Send(K::kSetBusFade, SetBusFadeMsg{Symbol("music"), 1, 0.5f});
    EXPECT_NEAR(Rms(rig.Run(100), 0), 0.0625, 0.01);
}

TEST_F(LowLevelTest, TheAssetMapRoutesASoundWithoutABus) {
    SoundBusSystem::BusHolder holder;
    holder.masterBus.children[String("dialog")] = SoundBusSystem::BusDescription();
    // Maps a sound's file name to a bus. The sound is played without a bus, so this entry decides
    // where it goes.
    holder.assetMap[Symbol("tone.wav")] = Symbol("dialog");
    SoundBusSystem::SetCurrentBusHolder(&holder);
    StartDefault();
    Play(2, "tone.wav");
    // Called for its wait, so that the sound is open and playing before the channel is looked up;
    // the level itself is not used.
    Level(20);
    auto* channel = dynamic_cast<AudioThread::LowLevelChannel*>(rig.Thread().FindChannelByGameId(2));
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->GetCurrentOutputBus(), Symbol("dialog"));
    // Silencing dialog alone must silence the tone, which shows that the sound is mixed through
    // that bus and does not merely carry its name.
    rig.Send(K::kSetBusFade, SetBusFadeMsg{Symbol("dialog"), 1, 0.0f});
    rig.Run(20);  // the mixer ramps a volume change over a block
    EXPECT_LT(Rms(rig.Run(60), 0), 1e-3);
}

TEST_F(LowLevelTest, AVanishedSoundEndsItsChannel) {
    StartDefault();
    Play(3, "tone.wav");
    ASSERT_GT(Level(), 0.4);
    // The sound is identified by name and location together. The channel goes during later passes,
    // hence the stepping until its id is no longer found.
    rig.Send(K::kStopChannelsUsingSound, SoundKeyMsg{Symbol("tone.wav"), Location()});
    EXPECT_TRUE(rig.StepUntil([&] { return rig.Thread().FindChannelByGameId(3) == nullptr; }));
    EXPECT_LT(Rms(rig.Run(40), 0), 1e-4);
}

TEST_F(LowLevelTest, MissingFilesFailTheChannelAndAnswerLengthZero) {
    StartDefault();
    rig.TakeReturned();
    Play(4, "absent.wav");
    EXPECT_TRUE(rig.StepUntil([&] { return rig.Thread().FindChannelByGameId(4) == nullptr; }));
    // The -1 is neither of the expected answers, so the 0 can't be confused with it. The tone
    // holds kRate samples and so lasts one second.
    EXPECT_EQ(rig.Request(K::kGetSoundLength,
                          GetSoundLengthMsg{nullptr, Symbol("absent.wav"), Location(), 0, {}}, -1.0f),
              0.0f);
    float length = rig.Request(K::kGetSoundLength,
                               GetSoundLengthMsg{nullptr, Symbol("tone.wav"), Location(), 0, {}}, -1.0f);
    EXPECT_FLOAT_EQ(length, 1.0f);
}

TEST_F(LowLevelTest, MemoryPressureReleasesRequestsWithoutExpiry) {
    StartDefault();
    AudioThread::SampleCache& cache = rig.Thread().GetSampleCache();
    // Frame 10 lies before the keep-until frame 100 of both requests, so the first step leaves
    // them in place.
    SetEngineFrame(10);
    // The two requests differ, apart from the file, in the fourth argument: -1 sets no expiry and
    // 1000 does. That decides which of them goes under memory pressure.
    cache.RequestSound(SampleKey{Symbol("tone.wav"), Location(), 0}, 2, 0.0f, -1.0f, 100);
    cache.RequestSound(SampleKey{Symbol("hiss.wav"), Location(), 0}, 2, 0.0f, 1000.0f, 100);
    EXPECT_EQ(cache.GetRequests().size(), 2u);
    rig.Step(20);
    EXPECT_EQ(cache.GetRequests().size(), 2u);
    // One byte past the budget already counts as pressure.
    SetMemoryInUseOverride([]() -> int64_t { return AudioThread::SampleCache::kMemoryBudget + 1; });
    rig.Step(20);
    ASSERT_EQ(cache.GetRequests().size(), 1u);
    EXPECT_EQ(cache.GetRequests().begin()->first.mName, Symbol("hiss.wav"));
    SetMemoryInUseOverride(nullptr);
    // A keep-until frame in the past releases the other.
    SetEngineFrame(200);
    rig.Step(20);
    EXPECT_TRUE(cache.GetRequests().empty());
    // The frame number is global and TearDown doesn't reset it, so the test has to.
    SetEngineFrame(0);
}

TEST_F(LowLevelTest, AReverbTargetIsReachedInHalfASecondAtMostATenthPerStep) {
    StartDefault();
    rig.Send(K::kSetReverbTarget, ReverbPresetToTarget(11));
    // A step of zero time takes in the message before the starting value is read.
    rig.Step(0);
    float last = rig.Thread().GetReverbT();
    for (int i = 0; i < 5; ++i) {
        rig.Step(200);  // a long stall still moves one tenth
        // At half a second for the whole way, 200 ms would be worth 0.4; the cap makes it 0.1.
        // Five such steps cover 0.5, and the 500 ms run that follows has time for the rest.
        EXPECT_NEAR(rig.Thread().GetReverbT() - last, 0.1f, 1e-4);
        last = rig.Thread().GetReverbT();
    }
    rig.Run(500);
    EXPECT_FLOAT_EQ(rig.Thread().GetReverbT(), 1.0f);
    EXPECT_NEAR(rig.Thread().GetReverbApplied().mfDecayTime, ReverbPresetToTarget(11).mfDecayTime, 1e-5);
    EXPECT_NEAR(rig.Thread().GetReverbApplied().mfReverb, ReverbPresetToTarget(11).mfReverb, 1e-5);
    audio::ReverbProperties applied;
    // Reads the values back from the mixer core, so the check also covers the conversion to the
    // middleware's properties and not just the thread's own copy.
    rig.Thread().GetCore()->getReverbProperties(0, &applied);
    EXPECT_NEAR(applied.decayTime, ReverbTarget::ToMiddlewareProperties(ReverbPresetToTarget(11)).decayTime,
                0.01);
}

TEST_F(LowLevelTest, AMixerSnapshotFadesItsBusAsAGain) {
    StartDefault();
    Play(5, "tone.wav", true, Symbol("music"));
    ASSERT_NEAR(Level(), 0.5, 0.02);
    Ptr<MixerSnapshot> snapshot(MixerSnapshot::Create());
    snapshot->mLevels[Symbol("music")] = -12.0f;
    snapshot->mfFadeTime = 0.2f;
    SetChannelMixerSnapshotMsg msg;
    msg.mChannelId = 5;
    msg.mpSnapshot = snapshot.get();
    // The message carries a raw pointer to the audio thread, so the count is raised by hand. The
    // receiving side gives it back, which the final count of 1 confirms.
    PtrModifyRefCount(snapshot.get(), 1);  // the reference handed over
    // The weight scales the level in decibels, not the gain: -12 dB at 0.5 is -6 dB, which takes
    // the 0.5 tone to about 0.25.
    msg.mfWeight = 0.5f;
    rig.Send(K::kSetChannelMixerSnapshot, msg);
    // 300 ms outlasts the 0.2 s fade, so the level is measured at rest.
    rig.Run(300);
    EXPECT_NEAR(20 * std::log10(Rms(rig.Run(100), 0) / 0.5), -6.0, 0.3);
    // Ending the channel that carries the snapshot withdraws it, and the bus fade goes back to 0
    // within the next 300 ms.
    rig.Send(K::kStopChannel, ChannelIdMsg{5});
    rig.Run(300);
    EXPECT_NEAR(BusNamed("music")->mFade.Current(), 0.0f, 1e-4);
    EXPECT_EQ(snapshot->mRefCount.load(), 1);  // only the test's own
}

TEST_F(LowLevelTest, BusChangesFlushAsOneFadePerRaisedBit) {
    MainThread::BusMap buses;
    MainThread::Bus& bus = buses[Symbol("music")];
    bus.mKey = Symbol("music");
    // Half a millionth away from the starting volume of 1 counts as no change and raises no bit.
    bus.SetVolume(1.0000005f);
    EXPECT_EQ(bus.mDirtyBits, 0u);
    bus.SetHighPassCutoff(0.2f);
    // Two volume changes raise the same bit, so the later 0.6 is what gets sent and 0.502 leaves
    // no message.
    bus.SetVolume(0.502f);
    bus.SetVolume(0.6f);
    AudioMessageQueue queue(1024, false);
    // With true nothing is written and the raised bits stay, which is why the second call can
    // still send both changes.
    PushBusChanges(buses, queue.GetWriteBuffer(), true);
    EXPECT_EQ(queue.GetWriteBuffer()->used, 0u);
    PushBusChanges(buses, queue.GetWriteBuffer(), false);
    ASSERT_TRUE(queue.Publish());
    AudioMessageBuffer* b = queue.SwapForReading();
    Symbol key;
    const uint8_t* cursor = nullptr;
    std::vector<std::pair<int, float>> sent;
    while (AudioMessageQueue::ForEach(b, &key, &cursor)) {
        const auto m = ReadPayload<SetBusFadeMsg>(cursor);
        sent.push_back({m.mKind, m.mfValue});
    }
    // The volume, kind 1, comes before the high-pass factor, kind 4, although the factor was set
    // first.
    EXPECT_EQ(sent, (std::vector<std::pair<int, float>>{{1, 0.6f}, {4, 0.2f}}));
    EXPECT_EQ(bus.mDirtyBits, 0u);
    EXPECT_EQ(MainThread::Bus::MakePropertyKey(String("music"), "Volume"), String("Audio Bus: music Volume"));
}

TEST(BusHolderStream, RoundTripsWithTheHoldersVersionCrc) {
    restest::InitializeMemory();
    Meta::RegisterEngineTypes();
    SoundBusSystem::BusHolder holder;
    holder.masterBus.fVolumedB = -3.0f;
    SoundBusSystem::BusDescription child;
    child.bEnableLowPass = true;
    child.fLowPassFrequencyCutoff = 900.0f;
    // Gives the collection one element, so that the round trip doesn't pass over an empty one.
    child.autoAssignPatternCollection.mIncludeMasks.AddElement(0, nullptr, nullptr, nullptr);
    holder.masterBus.children[String("music")] = child;
    holder.assetMap[Symbol("a.wav")] = Symbol("music");
    MetaClassDescription* type = GetMetaClassDescription<SoundBusSystem::BusHolder>();
    EXPECT_STREQ(type->mExtension, "audiobus");
    Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol("h.audiobus"), nullptr);
    {
        MetaStream stream;
        bool compress = false;
        ASSERT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
        ASSERT_EQ(Meta::PerformOperation(&holder, type, nullptr, MetaOperation_Serialize, &stream),
                  eMetaOp_Succeed);
        // The stream is closed, and its scope left, before the same memory is opened again for
        // reading.
        EXPECT_GT(stream.Close(), 0u);
    }
    SoundBusSystem::BusHolder back;
    {
        MetaStream stream;
        bool compress = false;
        ASSERT_TRUE(stream.Attach(out, MetaStream::eMode_Read, &compress));
        ASSERT_EQ(Meta::PerformOperation(&back, type, nullptr, MetaOperation_Serialize, &stream),
                  eMetaOp_Succeed);
    }
    EXPECT_TRUE(back.masterBus == holder.masterBus);
    EXPECT_EQ(back.assetMap.size(), 1u);
    // The reference count is no part of the stored form: an object filled from the stream stays at
    // 0.
    EXPECT_EQ(back.mRefCount.load(), 0);
    // The holder's layout CRC folds one byte more than its plain layout.
    SerializedVersionInfo plain;
    // Computes the CRC of the layout alone, to compare with the registered one, which has a byte
    // of value 1 folded on top.
    MetaClassDescription::ComputeVersionCrc(nullptr, type, nullptr, &plain);
    const uint8_t one = 1;
    EXPECT_EQ(type->GetVersionInfo()->mVersionCrc, ComputeCRC32(plain.mVersionCrc, &one, 1));
}

}  // namespace

namespace {

// Writes the fuzz seeds (a type byte, then a stream file) when asked to:
// QV_WRITE_SOUND_SEEDS=<folder>.
TEST(SoundResourceSeeds, WriteWhenAsked) {
    const char* folder = std::getenv("QV_WRITE_SOUND_SEEDS");
    if (!folder) GTEST_SKIP() << "QV_WRITE_SOUND_SEEDS not set";
    restest::InitializeMemory();
    Meta::RegisterEngineTypes();
    const auto write = [folder](const char* name, uint8_t kind, void* object, MetaClassDescription* type) {
        Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol(name), nullptr);
        MetaStream stream;
        bool compress = false;
        ASSERT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
        Meta::PerformOperation(object, type, nullptr, MetaOperation_Serialize, &stream);
        const uint64_t size = stream.Close();
        // One byte longer than the stream and filled with the kind. The read starts at the second
        // byte, so the fill survives as the leading type byte: a 40-byte stream gives a 41-byte
        // file.
        std::vector<uint8_t> bytes(size_t(size) + 1, kind);
        DataStreamOp op;
        op.mpBuffer = bytes.data() + 1;
        op.mSize = uint32_t(size);
        ASSERT_TRUE(out->Read(op));
        audiotest::WriteFile(std::string(folder) + "/" + name, bytes);
    };
    SoundBusSystem::BusHolder holder;
    holder.masterBus.children[String("music")].bEnableHighPass = true;
    holder.assetMap[Symbol("a.wav")] = Symbol("music");
    write("holder.audiobus", 0, &holder, GetMetaClassDescription<SoundBusSystem::BusHolder>());
    SoundReverbDefinition reverb = ReverbPresetToTarget(7);
    write("hall.reverb", 1, &reverb, GetMetaClassDescription<SoundReverbDefinition>());
}

}  // namespace

namespace {

using namespace SoundSystemInternal;
using namespace soundtest;
namespace K = AudioMessageKey;

class SampleCacheTest : public ::testing::Test {
protected:
    // Starts the rig at once, since no test here needs its own bus holder. The long file lasts 12
    // s and the short one 3 s, which puts them on either side of the length at which a preload
    // becomes a stream.
    void SetUp() override {
        rig.WriteFile("tone.wav", audiotest::MakeWav(audiotest::Constant(0.5f, SoundRig::kRate)));
        rig.WriteFile("long.wav", audiotest::MakeWav(audiotest::Constant(0.1f, SoundRig::kRate * 12)));
        rig.WriteFile("short.wav", audiotest::MakeWav(audiotest::Constant(0.1f, SoundRig::kRate * 3)));
        rig.Mount();
        ASSERT_TRUE(rig.Start());
    }
    SampleKey Key(const char* name) { return SampleKey{Symbol(name), rig.mLocation->GetName(), 0}; }
    AudioThread::SampleCache& Cache() { return rig.Thread().GetSampleCache(); }
    SoundRig rig{QV_BANK_BUILD};
};

TEST_F(SampleCacheTest, TwoCallersAndTheKeepAliveRequestHoldThreeReferences) {
    Cache().RequestSound(Key("tone.wav"), 0, 0.0f, -1.0f, 1000);
    Cache().RequestSound(Key("tone.wav"), 0, 0.0f, -1.0f, 1000);
    AudioThread::SampleCache::CacheEntry* entry = Cache().FindEntry(Key("tone.wav"));
    ASSERT_NE(entry, nullptr);
    // Two references belong to the callers and one to the keep-alive request that both calls
    // share. After the two releases the count is 1, and the sound still finishes loading.
    EXPECT_EQ(entry->mRefCount, 3);
    Cache().ReleaseReference(Key("tone.wav"), false);
    Cache().ReleaseReference(Key("tone.wav"), false);
    EXPECT_TRUE(rig.StepUntil([&] { return bool(Cache().GetCachedSound(Key("tone.wav"), false)); }));
    // The callers let go without "at once": the request's reference keeps it until it expires.
    SetEngineFrame(2000);
    rig.Step(20);
    EXPECT_EQ(Cache().FindEntry(Key("tone.wav")), nullptr);
    SetEngineFrame(0);
}

TEST_F(SampleCacheTest, PreloadsCacheLongSoundsAsStreams) {
    rig.Send(K::kLoadCachedSound,
             LoadCachedSoundMsg{Symbol("long.wav"), rig.mLocation->GetName(), 0, -1, 1000, {}});
    rig.Send(K::kLoadCachedSound,
             LoadCachedSoundMsg{Symbol("short.wav"), rig.mLocation->GetName(), 1, -1, 1000, {}});
    ASSERT_TRUE(rig.StepUntil(
        [&] { return Cache().FindEntry(Key("long.wav")) && Cache().FindEntry(Key("short.wav")); }));
    EXPECT_TRUE(Cache().FindEntry(Key("long.wav"))->mbStream);
    EXPECT_FALSE(Cache().FindEntry(Key("short.wav"))->mbStream);
    // Starts at 0, so the 1 has to come from IsIdle.
    uint8_t idle = 0;
    Cache().IsIdle(&idle);
    EXPECT_EQ(idle, 1);
}

TEST_F(SampleCacheTest, AVanishedLocationEndsTheChannelPlayingFromIt) {
    rig.PlayLowLevel(1, "tone.wav");
    ASSERT_TRUE(rig.StepUntilAudible());
    // Takes the location out of the resource tree while a channel plays from it. Dropping the
    // cache entry must then end the channel too.
    ResourceGetRootLocation()->RemoveChild(Symbol("soundtest"), rig.mLocation.get());
    // The facade does this in a fence, as if it were the audio thread.
    Cache().DropEntriesOfVanishedLocations();
    EXPECT_TRUE(rig.StepUntil([&] { return rig.Thread().FindChannelByGameId(1) == nullptr; }));
    EXPECT_EQ(Cache().FindEntry(Key("tone.wav")), nullptr);
    EXPECT_LT(audiotest::Rms(rig.Run(40), 0), 1e-4);
    // Undoes the removal, so that the resource tree ends the test as it began it.
    ResourceGetRootLocation()->AddChild(Symbol("soundtest"), 0, rig.mLocation.get());
}

}  // namespace

namespace {

using namespace SoundSystemInternal;
using namespace soundtest;
namespace K = AudioMessageKey;
// One second of frames, so that fractions of it read as fractions of a second.
constexpr int kFrames = SoundRig::kRate;

class MeasuredTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A loop region (first half, 0.2) with a sync point inside it, then an ending (0.4).
        std::vector<float> samples(size_t(kFrames * 3 / 4), 0.2f);
        // The file lasts 0.75 s, and its two levels let a test tell the loop from the ending by
        // sample value.
        std::fill(samples.begin() + kFrames / 2, samples.end(), 0.4f);
        audiotest::WavOptions looped;
        looped.loopStart = 0;
        // The loop end is inclusive, hence the -1: the loop covers exactly the part at 0.2.
        looped.loopEnd = kFrames / 2 - 1;
        looped.cues = {uint32_t(kFrames / 4)};
        rig.WriteFile("engine.wav", audiotest::MakeWav(samples, looped));
        rig.WriteFile("low.wav", audiotest::MakeWav(audiotest::Sine(200, 0.5, kFrames, kFrames)));
        rig.WriteFile("click.wav", audiotest::MakeWav(audiotest::Constant(0.5f, kFrames / 20)));
        rig.Mount();
    }
    void TearDown() override { SoundBusSystem::SetCurrentBusHolder(nullptr); }
    SoundRig rig{QV_BANK_BUILD};
};

TEST_F(MeasuredTest, ASoftStopPlaysOnFromTheNextSyncPointThroughTheEnding) {
    ASSERT_TRUE(rig.Start());
    rig.PlayLowLevel(1, "engine.wav");
    ASSERT_TRUE(rig.StepUntilAudible());
    rig.Run(600);  // past the loop's first turn: still the loop's level
    EXPECT_NEAR(audiotest::Rms(rig.Run(100), 0), 0.2, 0.01);
    auto* channel = dynamic_cast<AudioThread::LowLevelChannel*>(rig.Thread().FindChannelByGameId(1));
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(channel->HasSoftStop());
    rig.Send(K::kStopChannel, ChannelIdMsg{1});
    // The stop comes roughly 700 ms in, about 200 ms into the second turn of the loop. The sync
    // point at 250 ms is then some 50 ms away, followed by 250 ms to the loop's end and 250 ms of
    // ending: about 550 ms, well inside the 800.
    const std::vector<float> after = rig.Run(800);
    int ending = 0;
    // The output is interleaved stereo, so 2 * i picks the left sample of frame i. Counting frames
    // near 0.4 measures how long the ending was heard.
    for (size_t i = 0; i < after.size() / 2; ++i)
        ending += std::fabs(after[2 * i] - 0.4f) < 0.01f;
    EXPECT_NEAR(ending, kFrames / 4, kFrames / 50);  // the whole ending, once
    EXPECT_EQ(rig.Thread().FindChannelByGameId(1), nullptr);
}

TEST_F(MeasuredTest, HighPassFactorsMoveTheBusCutoff) {
    SoundBusSystem::BusHolder holder;
    SoundBusSystem::BusDescription& fx = holder.masterBus.children[String("fx")];
    fx.bEnableHighPass = true;
    fx.fHighPassFrequencyCutoff = 100.0f;
    SoundBusSystem::SetCurrentBusHolder(&holder);
    ASSERT_TRUE(rig.Start());
    rig.PlayLowLevel(2, "low.wav", true, Symbol("fx"));
    ASSERT_TRUE(rig.StepUntilAudible());
    rig.Run(100);
    const double open = audiotest::Rms(rig.Run(200), 0);  // factor 1: the 100 Hz cutoff
    rig.Send(K::kSetBusFade, SetBusFadeMsg{Symbol("fx"), 4, 0.0f});
    // Lets the new cutoff settle before the level is measured.
    rig.Run(100);
    const double shut = audiotest::Rms(rig.Run(200), 0);  // factor 0: 22000 Hz
    // A sine of amplitude 0.5 has an RMS of about 0.354. At 200 Hz it lies above the 100 Hz cutoff
    // and largely passes, but far below 22000 Hz, where less than a tenth may remain.
    EXPECT_GT(open, 0.25);
    EXPECT_LT(shut, open * 0.1);
}

TEST(ReverbTail, LowLevelModeLeavesAWetTailAndStudioModeNone) {
    for (const bool studio : {false, true}) {
        SoundRig local(QV_BANK_BUILD);
        local.WriteFile("click.wav", audiotest::MakeWav(audiotest::Constant(0.5f, kFrames / 20)));
        // The master banks have to exist before the mount and start; they are what makes this pass
        // run in studio mode. The rest is the same for both modes.
        if (studio) local.BuildMasterBanks(R"({ "name": "Master Bank", "buses": [ { "path": "bus:/" } ] })");
        local.Mount();
        ASSERT_TRUE(local.Start());
        local.Send(K::kSetReverbTarget, ReverbPresetToTarget(11));  // hangar
        // Covers the half second the reverb takes to reach its target, so the click meets the full
        // setting.
        local.Run(600);
        local.PlayLowLevel(3, "click.wav", false);
        ASSERT_TRUE(local.StepUntilAudible());
        // The click lasts 50 ms, so its dry sound is over by now and what is measured next is the
        // reverb alone.
        local.Run(200);
        const double tail = audiotest::Rms(local.Run(300), 0);
        if (studio)
            EXPECT_LT(tail, 1e-4);
        else
            EXPECT_GT(tail, 1e-3);
    }
}

}  // namespace

namespace {

using namespace SoundSystemInternal;

TEST(MainThreadBus, BindingAppliesAStoredValueOrMakesTheDefaultAndFollowsChanges) {
    restest::InitializeMemory();
    Meta::RegisterEngineTypes();
    {
        PropertySet values;
        // Makes a changed value reach the bus inside SetKeyValue, so the checks need no flush in
        // between.
        values.mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
        MainThread::Bus music;
        music.mName = String("music");
        values.SetKeyValue<float>(Symbol("Audio Bus: music Volume"), 0.25f);
        // A value already stored under the key wins over the default given here: the bus gets 0.25
        // and not 1. It arrives through the setter, which raises the volume bit.
        MainThread::Bus::BindProperty(&values, &values, &music, "Volume", 1.0f, &MainThread::Bus::SetVolume);
        EXPECT_FLOAT_EQ(music.mfVolume, 0.25f);
        EXPECT_EQ(music.mDirtyBits, uint32_t(MainThread::Bus::eVolume));
        // Nothing is stored under this key yet, so the default 0.7 is written into the set.
        MainThread::Bus::BindProperty(&values, &values, &music, "Reverb Wet Level", 0.7f,
                                      &MainThread::Bus::SetReverbWetLevel);
        ASSERT_NE(values.GetKeyValue<float>(Symbol("Audio Bus: music Reverb Wet Level")), nullptr);
        EXPECT_FLOAT_EQ(*values.GetKeyValue<float>(Symbol("Audio Bus: music Reverb Wet Level")), 0.7f);
        // Binding again adds no second callback; a change reaches the bus.
        MainThread::Bus::BindProperty(&values, &values, &music, "Volume", 1.0f, &MainThread::Bus::SetVolume);
        EXPECT_EQ(values.GetNumKeyCallbacks(Symbol("Audio Bus: music Volume")), 1);
        values.SetKeyValue<float>(Symbol("Audio Bus: music Volume"), 0.5f);
        EXPECT_FLOAT_EQ(music.mfVolume, 0.5f);
        // The bus is declared after the set and destroyed before it, so its callbacks are taken
        // out while it still exists.
        values.RemoveAllCallbacks(&music);
    }
    PropertySet::FlushPendingCallbacks();
}

}  // namespace
