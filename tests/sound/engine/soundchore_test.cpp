// Sounds played as chore tracks: a chore with a WAV track started through
// Chore::CreateInstance under a controller is heard in the track's block,
// at the controller's contribution, and stops with the controller; the
// operation the sound types install, and its refusals.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/dialog/language/languageres.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/sound/resources/sounddata.h"
#include "gameengine/sound/system/soundeventdata.h"
#include "gameengine/sound/system/soundplay.h"
#include "gameengine/sound/system/soundsystem.h"
#include "gameengine/sound/system/soundsystemimpl.h"
#include "platform/audio/audiotestutil.h"
#include "sound/soundsystemfixture.h"
#include "support/soundrig.h"

namespace soundchore_test {

using soundtest::Peak;
using PC = PlaybackController;

// The chore "beep.chore" (6 s): one track of "tone.wav" (a 2 s tone at 0.5)
// in the block [1, 3], its "time" running the sound from 0 at the block's
// start to its end at the block's end.
class SoundChoreTest : public soundtest::SteppedSoundSystemTest {
protected:
    void SetUp() override {
        SteppedSoundSystemTest::SetUp();
        soundtest::InstallClock();
        WriteResource("tone.wav", audiotest::MakeWav(std::vector<float>(48000 * 2, 0.5f)));
        {
            Chore chore;
            chore.mName = "beep";
            chore.mLength = 6.0f;
            const int32_t index =
                chore.AddResource(Symbol("tone.wav"), GetMetaClassDescription<SoundData>(), 0, HandleBase());
            ASSERT_GE(index, 0);
            chore.GetAgent(chore.FindOrAddAgent("speaker"))->AddResourceIndex(index);
            ChoreResource* track = chore.GetResource(index);
            track->mResLength = 2.0f;
            ChoreResource::Block block;
            block.mStartTime = 1.0f;
            block.mEndTime = 3.0f;
            track->mBlocks.PushBack(block);
            auto* time = dynamic_cast<KeyframedValue<float>*>(track->mControlAnimation.FindValue(Symbol("time")));
            ASSERT_NE(time, nullptr) << "the track's default control values";
            for (auto [at, value] : {std::pair{1.0f, 0.0f}, std::pair{3.0f, 1.0f}}) {
                KeyframedValue<float>::Sample s;
                s.mTime = at;
                s.mValue = value;
                s.mTangentMode = eTangentKnot;
                time->mSamples.PushBack(s);
            }
            time->RecomputeKeys();
            WriteStored("beep.chore", chore);
        }
        mhChore = Handle<Chore>(ResourceAddress(Symbol("beep.chore")), GetMetaClassDescription<Chore>());
        ASSERT_NE(mhChore.GetObject(), nullptr);
        SoundSystem::Create();
        ASSERT_TRUE(SoundSystem::IsCreated());
    }
    void TearDown() override {
        mpController = nullptr;
        mhChore.Clear();
        SteppedSoundSystemTest::TearDown();
        EXPECT_EQ(ChoreInst::GetCount(), 0);
        soundtest::RemoveClock();
    }

    // The chore playing under a new controller, with no scene.
    void Start() {
        mpController = Ptr<PC>(new PC());
        ASSERT_NE(mhChore.GetObject()->CreateInstance(nullptr, 0, nullptr, mpController.get(), true, true),
                  nullptr);
        mpController->Play();
    }
    // The chore's frame: its tracks follow their "time" values.
    static std::vector<float> ChoreFrame(float seconds) {
        return Frame(seconds, &ChoreInst::UpdateAllSyncValues);
    }
    // Frames of 0.1 s until the chore's controller reaches `until`: the
    // peak heard in each.
    std::vector<float> PeaksUntil(float until) {
        std::vector<float> peaks;
        while (mpController->GetTime() < until - 0.001f)
            peaks.push_back(Peak(ChoreFrame(0.1f)));
        return peaks;
    }
    // Frames of 20 ms (with the loader thread given real time to open the
    // sound) until it is heard or the controller reaches `until`.
    bool HeardBefore(float until) {
        while (mpController->GetTime() < until) {
            if (Peak(ChoreFrame(0.02f)) > 0.0f) return true;
            soundtest::SoundRig::SleepBriefly();
        }
        return false;
    }

    Handle<Chore> mhChore;
    Ptr<PC> mpController;
};

// Asked on the thread that steps the audio thread, in the middle of a frame,
// before the sound was ever opened: the request waits for the loader thread,
// not for a pass that the asking thread would have to run.
float gLengthInFrame = -1.0f;

TEST_F(SoundChoreTest, ASoundsLengthIsAnsweredInTheMiddleOfAFrame) {
    Frame(0.0f);  // the first pass starts the audio thread
    const Handle<SoundData> tone(String("tone.wav"));
    ASSERT_NE(tone.GetObject(), nullptr);
    Frame(1.0f / 60.0f, [] { gLengthInFrame = Handle<SoundData>(String("tone.wav"))->GetLength(true); });
    EXPECT_FLOAT_EQ(gLengthInFrame, 2.0f);
    EXPECT_FLOAT_EQ(tone->GetLength(true), 2.0f) << "asked again, once the sound is open";
}

TEST_F(SoundChoreTest, TheTrackIsHeardInItsBlockOnly) {
    Start();
    for (float peak : PeaksUntil(0.9f))
        EXPECT_EQ(peak, 0.0f) << "silent before the block";
    EXPECT_TRUE(System().mChannels.empty());
    ASSERT_TRUE(HeardBefore(1.5f)) << "heard once the block starts";
    const std::vector<float> inside = PeaksUntil(2.8f);
    ASSERT_FALSE(inside.empty());
    for (float peak : inside)
        EXPECT_NEAR(peak, 0.5f, 0.05f) << "the tone at full contribution";
    PeaksUntil(3.3f);
    for (float peak : PeaksUntil(5.0f))
        EXPECT_LT(peak, 0.01f) << "over with the block";
}

TEST_F(SoundChoreTest, TheTrackFadesWithTheChoresContributionAndStopsWithIt) {
    struct Case {
        const char* what;
        float contribution;
        float expected;
    };
    const Case cases[] = {
        {"half the contribution, half the level", 0.5f, 0.25f},
        {"a tenth", 0.1f, 0.05f},
        {"none: silent", 0.0f, 0.0f},
        {"back to full", 1.0f, 0.5f},
    };
    Start();
    PeaksUntil(0.9f);
    ASSERT_TRUE(HeardBefore(1.5f));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mpController->SetContribution(c.contribution);
        ChoreFrame(0.02f);
        EXPECT_NEAR(Peak(ChoreFrame(0.1f)), c.expected, 0.02f);
    }
    ASSERT_LT(mpController->GetTime(), 2.5f) << "all inside the block";
    mpController->Stop();
    ChoreFrame(0.02f);
    ChoreFrame(0.02f);
    EXPECT_LT(Peak(ChoreFrame(0.1f)), 0.01f) << "stopped with the chore's controller";
    for (const auto& [id, record] : System().mChannels)
        EXPECT_TRUE(record.mParams.mbStopRequested) << "no channel plays on";
    // The chore's end takes its tracks' controllers along: the sound lets go.
    const auto playing = [] {
        int32_t count = 0;
        for (const auto& [id, scheduler] : System().mSchedulers)
            count += scheduler.mpInstance != nullptr;
        return count;
    };
    EXPECT_EQ(playing(), 1) << "the track's scheduler waits for its controller";
    mpController->Kill();
    ChoreFrame(0.02f);
    EXPECT_EQ(playing(), 0) << "and goes with it";
}

TEST_F(SoundChoreTest, TheSoundTypesPlayUnderAControllerAndRefuseAContextWithout) {
    for (MetaClassDescription* type : {GetMetaClassDescription<SoundData>(), GetMetaClassDescription<SoundEventData>(),
                                       GetMetaClassDescription<SoundEventSnapshotData>()}) {
        SCOPED_TRACE(type->mTypeName);
        MetaOperation add = type->FindOperation(MetaOperation_AddToPlaybackController);
        ASSERT_NE(add, nullptr);
        SoundData sound;
        SoundEventData event;
        SoundEventSnapshotData snapshot;
        void* object = type == GetMetaClassDescription<SoundData>()        ? static_cast<void*>(&sound)
                       : type == GetMetaClassDescription<SoundEventData>() ? static_cast<void*>(&event)
                                                                           : static_cast<void*>(&snapshot);
        ChoreResourceContext empty;
        EXPECT_EQ(add(object, type, nullptr, &empty), eMetaOp_Invalid);
        EXPECT_EQ(add(object, type, nullptr, nullptr), eMetaOp_Invalid);
    }
    EXPECT_TRUE(System().mSchedulers.empty());
}

// Only a track controller longer than ten seconds streams its sound; a
// later shorter one plays it from memory again.
TEST_F(SoundChoreTest, OnlyATrackLongerThanTenSecondsStreamsItsSound) {
    Handle<SoundData> tone(ResourceAddress(Symbol("tone.wav")), GetMetaClassDescription<SoundData>());
    SoundData* sound = tone.GetObject();
    ASSERT_NE(sound, nullptr);
    MetaClassDescription* type = GetMetaClassDescription<SoundData>();
    const MetaOperation add = type->FindOperation(MetaOperation_AddToPlaybackController);
    ASSERT_NE(add, nullptr);
    const std::pair<float, bool> cases[] = {{10.0f, false}, {10.01f, true}, {2.0f, false}};
    for (const auto& [length, streams] : cases) {
        SCOPED_TRACE(length);
        ChoreResource track;
        Ptr<PC> controller(new PC());
        controller->SetLength(length);
        ChoreResourceContext context;
        context.mpResource = &track;
        context.mpController = controller.get();
        ASSERT_EQ(add(sound, type, nullptr, &context), eMetaOp_Succeed);
        EXPECT_EQ(sound->GetStream(), streams);
        controller->Kill();
    }
}

// The reader the dialog area registers, as a line "hello" of id 12 answers it.
bool ReadHelloLine(const HandleBase& line, SoundVoiceLine::Facts* facts) {
    if (line.GetObjectName() != Symbol("hello.langres")) return false;
    facts->mVoiceDataName = Symbol("hello.wav");
    facts->mLineId = 12;
    return true;
}

TEST_F(SoundChoreTest, ATracksSchedulerTakesItsBlocksTheChoresClockAndItsHolder) {
    struct Case {
        const char* what;
        MetaClassDescription* type;
        bool voiceLine;  // the track is a line's
        bool stopWhenPaused;
        bool languageTracks;
        const char* voiceData;
        int32_t lineId;
    };
    const Case cases[] = {
        {"an event plays on past its block", GetMetaClassDescription<SoundEventData>(), false, false, false, nullptr, 0},
        {"a snapshot stops past its block when paused", GetMetaClassDescription<SoundEventSnapshotData>(), false,
         true, false, nullptr, 0},
        {"an event of a line plays that line", GetMetaClassDescription<SoundEventData>(), true, false, true,
         "hello.wav", 12},
        {"a snapshot of a line stays a snapshot", GetMetaClassDescription<SoundEventSnapshotData>(), true, true,
         false, nullptr, 0},
    };
    SoundVoiceLine::SetReader(&ReadHelloLine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handle<SoundEventData> event = SoundEventData::FindOrCreateHandle(Symbol("event:/door"));
        Handle<SoundEventSnapshotData> snapshot =
            SoundEventSnapshotData::FindOrCreateHandle(Symbol("snapshot:/hush"));
        void* object = c.type == GetMetaClassDescription<SoundEventData>() ? static_cast<void*>(event.GetObject())
                                                                           : static_cast<void*>(snapshot.GetObject());
        ASSERT_NE(object, nullptr);
        ChoreResource track;
        if (c.voiceLine)
            track.mhObject.SetObjectAddress(ResourceAddress(Symbol("hello.langres")),
                                            GetMetaClassDescription<LanguageRes>());
        for (auto [start, end] : {std::pair{0.5f, 1.5f}, std::pair{2.0f, 4.0f}}) {
            ChoreResource::Block block;
            block.mStartTime = start;
            block.mEndTime = end;
            track.mBlocks.PushBack(block);
        }
        Ptr<PC> chore(new PC());
        Ptr<PC> child(new PC());
        child->SetParent(chore);
        ChoreResourceContext context;
        context.mpResource = &track;
        context.mpController = child.get();
        ASSERT_EQ(c.type->FindOperation(MetaOperation_AddToPlaybackController)(object, c.type, nullptr, &context),
                  eMetaOp_Succeed);
        const int32_t id = SoundSystem::GetChannelId(child.get());
        ASSERT_NE(id, -1) << "the track's controller holds the play";
        const auto& scheduler = System().mSchedulers.at(id);
        ASSERT_EQ(scheduler.mWindows.size(), 2u);
        EXPECT_EQ(scheduler.mWindows[1].mfStart, 2.0f);
        EXPECT_EQ(scheduler.mWindows[1].mfEnd, 4.0f);
        EXPECT_FALSE(scheduler.mbStartAtOnce);
        EXPECT_EQ(scheduler.mbStopWhenPaused, c.stopWhenPaused);
        EXPECT_EQ(scheduler.mpInstance->mRequest.mpDrivingController.get(), chore.get()) << "the chore's clock";
        EXPECT_EQ(scheduler.mpInstance->mRequest.mpController.get(), child.get());
        EXPECT_EQ(scheduler.mpInstance->mRequest.mbLanguageTracks, c.languageTracks);
        EXPECT_EQ(scheduler.mpInstance->mRequest.mVoiceDataName, c.voiceData ? Symbol(c.voiceData) : Symbol());
        EXPECT_EQ(scheduler.mpInstance->mRequest.mVoiceLineId, c.lineId);
        child->Kill();
        chore->Kill();
    }
    SoundVoiceLine::SetReader(nullptr);
}

ChoreResource::LipSyncLeadSettings LeadsOn() {
    ChoreResource::LipSyncLeadSettings settings;
    settings.mbEnabled[0] = settings.mbEnabled[1] = true;
    settings.mLead[1] = 0.25f;
    return settings;
}

// With the lip-sync tail on, a line's sound plays under the line's own
// voice controller, below the line's track controller: it runs on the
// chore's clock, one step further up, in the track's blocks less the
// lead-in at the start and the lead-out at the end. Any other track's sound
// runs on its controller's parent, in its blocks.
TEST_F(SoundChoreTest, ALinesVoiceRunsOnTheChoresClockInsideItsLeads) {
    ChoreResource::RegisterTrackKind({GetMetaClassDescription<LanguageRes>(), true, nullptr});
    ChoreResource::SetLipSyncLeadSettingsHook(&LeadsOn);
    Handle<SoundEventData> event = SoundEventData::FindOrCreateHandle(Symbol("event:/line"));
    ASSERT_NE(event.GetObject(), nullptr);
    MetaClassDescription* type = GetMetaClassDescription<SoundEventData>();
    for (const bool line : {true, false}) {
        SCOPED_TRACE(line ? "a line's track" : "an event's track");
        ChoreResource track;
        if (line)
            track.mhObject.SetObjectAddress(ResourceAddress(Symbol("hello.langres")),
                                            GetMetaClassDescription<LanguageRes>());
        for (auto [start, end] : {std::pair{1.0f, 4.0f}, std::pair{5.0f, 8.0f}}) {
            ChoreResource::Block block;
            block.mStartTime = start;
            block.mEndTime = end;
            track.mBlocks.PushBack(block);
        }
        KeyframedValue<float>* lead = nullptr;
        track.GetControlAnimation().AddKeyframedFloatValue(&lead, ChoreResource::kLanguageLeadKey, 0);
        ASSERT_NE(lead, nullptr);
        for (const float at : {1.25f, 2.0f, 3.0f, 3.5f}) {
            KeyframedValue<float>::Sample s;
            s.mTime = at;
            lead->mSamples.PushBack(s);
        }
        lead->RecomputeKeys();
        Ptr<PC> chore(new PC());
        Ptr<PC> trackController(new PC());
        trackController->SetParent(chore);
        Ptr<PC> child(new PC());
        child->SetParent(trackController);
        ChoreResourceContext context;
        context.mpResource = &track;
        context.mpController = child.get();
        ASSERT_EQ(type->FindOperation(MetaOperation_AddToPlaybackController)(event.GetObject(), type, nullptr,
                                                                             &context),
                  eMetaOp_Succeed);
        const int32_t id = SoundSystem::GetChannelId(child.get());
        ASSERT_NE(id, -1);
        const auto& scheduler = System().mSchedulers.at(id);
        EXPECT_EQ(scheduler.mpInstance->mRequest.mpDrivingController.get(),
                  line ? chore.get() : trackController.get());
        const auto& windows = scheduler.mWindows;
        ASSERT_EQ(windows.size(), 2u);
        const float in = line ? 0.25f : 0.0f, out = line ? 0.5f : 0.0f;
        EXPECT_FLOAT_EQ(windows[0].mfStart, 1.0f + in);
        EXPECT_FLOAT_EQ(windows[0].mfEnd, 4.0f - out);
        EXPECT_FLOAT_EQ(windows[1].mfStart, 5.0f + in);
        EXPECT_FLOAT_EQ(windows[1].mfEnd, 8.0f - out);
        child->Kill();
        trackController->Kill();
        chore->Kill();
    }
    ChoreResource::SetLipSyncLeadSettingsHook(nullptr);
    ChoreResource::RegisterTrackKind({GetMetaClassDescription<LanguageRes>(), false, nullptr});
}

// A constant control value of the track.
void KeyControl(ChoreResource& track, Symbol name, float value) {
    KeyframedValue<float>* keyed = nullptr;
    track.GetControlAnimation().AddKeyframedFloatValue(&keyed, name, 0);
    ASSERT_NE(keyed, nullptr);
    KeyframedValue<float>::Sample s;
    s.mValue = value;
    keyed->mSamples.PushBack(s);
    keyed->RecomputeKeys();
}

// The chore's tracks drive the sound: the tone track's own gain control
// value halves it, and an animation track of the chore keyed under the
// chore volume key halves it again, heard at the output.
TEST_F(SoundChoreTest, TheChoresTracksDriveTheSoundsVolume) {
    // The chore's agent instance mixes the animation's float value.
    AnimationMixers::Install();
    {
        Animation fade;
        fade.mName = Symbol("fade.anm");
        fade.mLength = 6.0f;
        auto* volume = new KeyframedValue<float>;
        volume->mName = Symbol(uint64_t(0x1B3D31AA31D64541ull));
        KeyframedValue<float>::Sample s;
        s.mValue = 0.5f;
        volume->mSamples.PushBack(s);
        volume->RecomputeKeys();
        AnimationValueInterfaceBase* handed = volume;
        fade.AddValue(&handed);
        WriteStored("fade.anm", fade);
    }
    Chore* chore = mhChore.GetObject();
    ChoreResource* tone = chore->GetResource(0);
    KeyControl(*tone, Symbol(uint64_t(0x40FCC48BF884A11Bull)), 0.5f);
    const int32_t index =
        chore->AddResource(Symbol("fade.anm"), GetMetaClassDescription<Animation>(), 0, HandleBase());
    ASSERT_GE(index, 0);
    // The chore's animation track starts before the sound's: the sound binds
    // what the chore plays when its scheduler is made.
    DCArray<int32_t>& order = chore->GetAgent(0)->mResources;
    order.Clear();
    order.PushBack(index);
    order.PushBack(0);
    ChoreResource::Block block;
    block.mStartTime = 0.0f;
    block.mEndTime = 6.0f;
    chore->GetResource(index)->mBlocks.PushBack(block);
    Start();
    ASSERT_TRUE(HeardBefore(1.5f));
    const std::vector<float> inside = PeaksUntil(2.8f);
    ASSERT_FALSE(inside.empty());
    for (float peak : inside)
        EXPECT_NEAR(peak, 0.125f, 0.02f) << "0.5 x the gain 0.5 x the chore's volume 0.5";
}

// A chore plays its sound with the track's property set when that set holds
// a sound's keys: stored with the sound's own set as its parent, the track
// turns the sound down with a gain of its own and keeps the sound's pitch.
// A track set that does not inherit the sound defaults gives way to the
// sound's own set. The sound's set: -6.02 dB (half) and -1200 cents.
TEST_F(SoundChoreTest, AChoreSoundReadsItsTracksSetOverTheSoundsOwn) {
    using Keys = SoundData::Keys;
    SoundData::CreateDefaultPropertySet(location.get());
    const auto named = [](const char* name) {
        return Handle<PropertySet>(ResourceAddress(Symbol(name)), GetMetaClassDescription<PropertySet>());
    };
    {
        PropertySet own;
        ASSERT_TRUE(own.AddParent(named(SoundData::kDefaultsFile)));
        own.SetKeyValue(Keys::kGainDb, -6.0206f);
        own.SetKeyValue(Keys::kPitchCents, int32_t(-1200));
        WriteStored("tone.wav.prop", own);
    }
    struct Case {
        const char* what;
        bool overTheSoundsSet;  // the track's set has the sound's set as parent
        float peak;
    };
    const Case cases[] = {
        {"the track's -12.04 dB over the sound's set", true, 0.125f},
        {"a set without the sound defaults: the sound's -6.02 dB", false, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The track of "beep.chore", stored again under a name of its own.
            Chore* beep = Handle<Chore>(ResourceAddress(Symbol("beep.chore")), GetMetaClassDescription<Chore>())
                              .GetObject();
            ASSERT_NE(beep, nullptr);
            PropertySet& trackSet = beep->GetResource(0)->mResourceProperties;
            trackSet.ClearParents(0);
            if (c.overTheSoundsSet) ASSERT_TRUE(trackSet.AddParent(named("tone.wav.prop")));
            trackSet.SetKeyValue(Keys::kGainDb, -12.0412f);
            const std::string name = std::string("track") + (c.overTheSoundsSet ? "1" : "2") + ".chore";
            WriteStored(name, *beep);
            mhChore = Handle<Chore>(ResourceAddress(Symbol(name.c_str())), GetMetaClassDescription<Chore>());
        }
        ASSERT_NE(mhChore.GetObject(), nullptr);
        EXPECT_EQ(mhChore->GetResource(0)->mResourceProperties.GetNumParents(), c.overTheSoundsSet ? 1 : 0)
            << "the stored chore keeps the track set's parent";
        Start();
        ASSERT_TRUE(HeardBefore(1.5f));
        const std::vector<float> inside = PeaksUntil(2.8f);
        ASSERT_FALSE(inside.empty());
        for (float peak : inside)
            EXPECT_NEAR(peak, c.peak, 0.02f);
        ASSERT_EQ(System().mChannels.size(), 1u);
        EXPECT_NEAR(System().mChannels.begin()->second.mParams.mfPitch, 0.5f, 1e-3f) << "the sound's pitch";
        mpController->Kill();
        ChoreFrame(0.02f);
        ChoreFrame(0.02f);
        mpController = nullptr;
    }
}

}  // namespace soundchore_test
