// The 3D sound, snapshot and event emitter modules on agents of scenes
// opened from stored descriptions, over the stepped sound system in studio
// mode, heard in the rendered output: one-shots added by a stream-flag
// change and replaced by looping, equal and new sound handles, distances
// passed on unchanged and distance attenuation; the snapshot's bus offset,
// an empty name and two holders of one snapshot; the emitter's event over
// sound data, its parameter discovery (from "audioMix.prop" or the scene
// properties), a parameter heard ending a loop, a display-name-only change
// and the inert flag.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sound/agentsoundtest.h"

namespace playbackmodules_test {

using namespace agentsoundtest;

// The tests share one pattern: Open builds the scene, Set changes an agent's property, and a Tick
// lets the module act on it. Checks on the pending level therefore come before the Tick, and
// checks on what plays or is heard come after it.
class PlaybackModulesTest : public AgentSoundTest {
protected:
    // Looks the agent up by name in the opened scene and returns its module of type T, so it is of
    // use only after Open. The tests check the result for null before they use it.
    template <class T>
    static T* Module(const char* agent) {
        return FindAgentModule<T>(scenetest::Find(agent));
    }
    // The level after the sound has settled: the peak of a whole frame.
    static float Level() {
        // These two frames are thrown away so that a sound just starting or stopping does not
        // count. Only the peak of the third frame is returned, which means each call also moves
        // the sound system on by three frames.
        TickPeaks(2);
        return soundtest::Peak(Tick());
    }
};

// ---- 3D sound ---------------------------------------------------------------------

TEST_F(PlaybackModulesTest, AStreamFlagChangeAddsAOneShotAndLoopingReplacesThem) {
    ASSERT_NE(Open("yard", {{"radio", kSound3dClass}}), nullptr);
    Sound3dInstance* radio = Module<Sound3dInstance>("radio");
    ASSERT_NE(radio, nullptr);
    Set("radio", Sound3dInstance::kSoundKey, Sound("theme.wav"));
    Set("radio", Sound3dInstance::kPlayKey, true);
    // The level of a single one-shot, kept as the unit for the doubled level expected below.
    const float one = TickUntilHeard();
    ASSERT_GT(one, 0.0f);
    EXPECT_EQ(radio->GetPlaying().size(), 1u);
    // Play is still set and the sound does not loop, so the change starts another one-shot and
    // leaves the first one running. Had it replaced the first, the level would have stayed at one
    // instead of doubling.
    Set("radio", Sound3dInstance::kStreamKey, true);
    EXPECT_NEAR(Level(), 2.0f * one, 0.05f) << "a second one-shot beside the first";
    EXPECT_EQ(radio->GetPlaying().size(), 2u);
    // All three changes are made before a single Tick, so the count afterwards shows that none of
    // them, alone or together, starts or stops a sound.
    Set("radio", Sound3dInstance::kPitchKey, 1.5f);
    Set("radio", Sound3dInstance::kMinDistanceKey, 6.0f);
    Set("radio", Sound3dInstance::kVolumeKey, 0.9f);
    Tick();
    EXPECT_EQ(radio->GetPlaying().size(), 2u) << "pitch, distance and volume start nothing";
    // Unlike the stream flag, the loop flag does not add to what plays: both one-shots go and a
    // single looped sound is left.
    Set("radio", Sound3dInstance::kLoopKey, true);
    Tick();
    EXPECT_EQ(radio->GetPlaying().size(), 1u) << "one looped sound replaces them";
}

TEST_F(PlaybackModulesTest, AnEqualSoundHandleChangesNothingAndAnotherRestarts) {
    ASSERT_NE(Open("yard", {{"radio", kSound3dClass}}), nullptr);
    Sound3dInstance* radio = Module<Sound3dInstance>("radio");
    ASSERT_NE(radio, nullptr);
    Set("radio", Sound3dInstance::kSoundKey, Sound("theme.wav"));
    Set("radio", Sound3dInstance::kLoopKey, true);
    Set("radio", Sound3dInstance::kPlayKey, true);
    const float theme = TickUntilHeard();
    ASSERT_GT(theme, 0.0f);
    // Kept only as an address to compare with the controller that plays after the restart. It is
    // not used to reach the object.
    PlaybackController* first = radio->GetPlaying().at(0).mpController.get();
    // The pending level is read with no Tick in between, because a Tick would work off a queued
    // change and hide that the set had queued one.
    Set("radio", Sound3dInstance::kSoundKey, Sound("theme.wav"));
    EXPECT_EQ(radio->GetPendingLevel(), Sound3dInstance::eNothingPending) << "an equal handle";
    Set("radio", Sound3dInstance::kVolumeKey, 1.0f);
    EXPECT_EQ(radio->GetPendingLevel(), Sound3dInstance::eNothingPending) << "the volume it already has";
    Set("radio", Sound3dInstance::kSoundKey, Sound("other.wav"));
    // The new handle is only queued here. The running sound is exchanged in the Tick that follows.
    EXPECT_EQ(radio->GetPendingLevel(), Sound3dInstance::eSourceChange);
    Tick();
    ASSERT_EQ(radio->GetPlaying().size(), 1u);
    EXPECT_NE(radio->GetPlaying()[0].mpController.get(), first) << "the running sound was replaced";
    // Gives the replaced sound time to fall silent, so that the level measured next is the new
    // sound's alone.
    TickPeaks(20);
    // The theme level was measured in this same scene, so whatever scales it applies to the new
    // sound too. Multiplying by the ratio of the two source levels gives the expected value
    // without having to know that scale.
    EXPECT_NEAR(Level(), theme * scenesoundtest::kOther / scenesoundtest::kTheme, 0.03f) << "the new sound is heard";
}

TEST_F(PlaybackModulesTest, DistancesGoToTheChannelUnchangedAndAttenuate) {
    ASSERT_NE(Open("yard", {{"radio", kSound3dClass}}), nullptr);
    Sound3dInstance* radio = Module<Sound3dInstance>("radio");
    ASSERT_NE(radio, nullptr);
    Set("radio", Sound3dInstance::kSoundKey, Sound("theme.wav"));
    Set("radio", Sound3dInstance::kLoopKey, true);
    Set("radio", Sound3dInstance::kPlayKey, true);
    // Placed before the first Tick, so the near level is taken from the start at 2 m, inside the
    // minimum distance of 5.
    PlaceAgent("radio", Vector3{2.0f, 0.0f, 0.0f});
    const float near = TickUntilHeard();
    ASSERT_GT(near, 0.0f);
    PlaceAgent("radio", Vector3{25.0f, 0.0f, 0.0f});
    TickPeaks(20);
    // The checks on this level are loose on purpose: still audible, yet under half the near level.
    // They fix that distance attenuates, not the shape of the curve.
    const float far = Level();
    EXPECT_GT(far, 0.0f);
    EXPECT_LT(far, 0.5f * near) << "25 m away, between 5 and 30";
    // Above the maximum: passed on as given.
    Set("radio", Sound3dInstance::kMinDistanceKey, 40.0f);
    // With a minimum of 40 and a maximum of 10 the pair is the wrong way round, so clamping or
    // swapping either value would show in the checks below.
    Set("radio", Sound3dInstance::kMaxDistanceKey, 10.0f);
    Tick();
    ASSERT_EQ(radio->GetPlaying().size(), 1u);
    // The module knows its sound by channel id. The scheduler found under that id holds the
    // instance whose distance fields show what was really passed on.
    scenesoundtest::PlaybackScheduler* play = System().FindScheduler(radio->GetPlaying()[0].mChannelId);
    ASSERT_NE(play, nullptr);
    ASSERT_TRUE(play->mpInstance);
    // Compared exactly, since the values must arrive as given, with no scaling or conversion on
    // the way.
    EXPECT_EQ(play->mpInstance->mfMinDistance, 40.0f);
    EXPECT_EQ(play->mpInstance->mfMaxDistance, 10.0f);
    Set("radio", Sound3dInstance::kParamsFlagKey, true);
    EXPECT_EQ(radio->GetPendingLevel(), Sound3dInstance::eNothingPending) << "the params flag is only kept";
}

// ---- snapshot ---------------------------------------------------------------------

TEST_F(PlaybackModulesTest, ASnapshotLowersItsBusWhilePlayIsSet) {
    // The emitter supplies a steady sound and the snapshot acts on the bus it plays through, so
    // the snapshot is heard only as a change in the emitter's level.
    ASSERT_NE(Open("hall", {{"band", kEmitterClass}, {"hush", kSnapshotClass}}), nullptr);
    Set("band", SoundEventEmitterInstance::kEventNameKey, EventName("/Theme"));
    Set("band", SoundEventEmitterInstance::kPlayKey, true);
    const float full = TickUntilHeard();
    ASSERT_NEAR(full, scenesoundtest::kTheme, 0.03f);
    // Snapshots take their name as SoundEventName<1>, while the emitter's events use
    // SoundEventName<0>. Only the GUID is filled in here, and that is enough to start the
    // snapshot.
    SoundEventName<1> quiet;
    quiet.mEventGuid = Event("/Quiet");
    // An empty GUID would start nothing, so a failed lookup is caught here and not later as a
    // puzzling level.
    ASSERT_FALSE(quiet.mEventGuid.IsEmpty());
    Set("hush", SoundSnapshotInstance::kSnapshotKey, quiet);
    Tick();
    EXPECT_NEAR(Level(), full, 0.02f) << "named while play is off: nothing starts";
    Set("hush", SoundSnapshotInstance::kPlayKey, true);
    TickPeaks(10);
    // A drop of 12 dB is a factor of 10^(-12/20), about 0.25, so roughly a quarter of the full
    // level is expected.
    EXPECT_NEAR(Level(), full * std::pow(10.0f, -12.0f / 20.0f), 0.02f) << "the bus 12 dB down";
    SoundSnapshotInstance* hush = Module<SoundSnapshotInstance>("hush");
    ASSERT_NE(hush, nullptr);
    ASSERT_EQ(hush->GetPlaying().size(), 1u);
    // The running snapshot takes the new volume in place, as the contribution of the controller it
    // already has.
    Set("hush", SoundSnapshotInstance::kVolumeKey, 0.5f);
    Tick();
    EXPECT_EQ(hush->GetPlaying()[0].mpController->GetContribution(), 0.5f) << "the volume is its contribution";
    Set("hush", SoundSnapshotInstance::kPlayKey, false);
    TickPeaks(10);
    EXPECT_NEAR(Level(), full, 0.02f) << "back up once play is cleared";
}

TEST_F(PlaybackModulesTest, AnEmptySnapshotStartsNothingAndTwoHoldersStopOnlyTheirOwn) {
    ASSERT_NE(Open("hall", {{"a", kSnapshotClass}, {"b", kSnapshotClass}}), nullptr);
    SoundSnapshotInstance* a = Module<SoundSnapshotInstance>("a");
    SoundSnapshotInstance* b = Module<SoundSnapshotInstance>("b");
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->IsLooping()) << "snapshots always loop";
    // Play is set while the snapshot has no name. The Tick uses the request up, so nothing stays
    // queued to be tried again.
    Set("a", SoundSnapshotInstance::kPlayKey, true);
    Tick();
    EXPECT_TRUE(a->GetPlaying().empty()) << "no name, nothing started";
    EXPECT_EQ(a->GetPendingLevel(), SoundSnapshotInstance::eNothingPending) << "and nothing retried";
    SoundEventName<1> quiet;
    quiet.mEventGuid = Event("/Quiet");
    // The two agents reach the same state in opposite order: a has play set already and is started
    // by getting a name, while b gets its name first and is then told to play.
    Set("a", SoundSnapshotInstance::kSnapshotKey, quiet);
    Set("b", SoundSnapshotInstance::kSnapshotKey, quiet);
    Set("b", SoundSnapshotInstance::kPlayKey, true);
    Tick();
    ASSERT_EQ(a->GetPlaying().size(), 1u);
    ASSERT_EQ(b->GetPlaying().size(), 1u);
    // Held through a Ptr so that the controller can still be asked for its flags at the end,
    // whatever the module has done with it by then.
    Ptr<PlaybackController> kept = b->GetPlaying()[0].mpController;
    // Each module has a controller of its own for the shared snapshot, which is what lets one stop
    // without ending the other.
    EXPECT_NE(a->GetPlaying()[0].mpController.get(), kept.get());
    Set("a", SoundSnapshotInstance::kPlayKey, false);
    Tick();
    EXPECT_TRUE(a->GetPlaying().empty());
    ASSERT_EQ(b->GetPlaying().size(), 1u);
    EXPECT_EQ(b->GetPlaying()[0].mpController.get(), kept.get());
    EXPECT_FALSE(kept->TestFlags(PlaybackController::eEnded));
}

// ---- event emitter ----------------------------------------------------------------

TEST_F(PlaybackModulesTest, AnEventPlaysOverSoundDataWhoseFlagsAreLeftAlone) {
    ASSERT_NE(Open("hall", {{"band", kEmitterClass}}), nullptr);
    // Both sources are set before play, so the level heard tells which one wins: kTheme for the
    // event, kOther for the sound data.
    Set("band", SoundEventEmitterInstance::kSoundDataKey, Sound("other.wav"));
    Set("band", SoundEventEmitterInstance::kStreamKey, true);
    Set("band", SoundEventEmitterInstance::kEventNameKey, EventName("/Theme"));
    Set("band", SoundEventEmitterInstance::kLoopingKey, true);
    Set("band", SoundEventEmitterInstance::kPlayKey, true);
    EXPECT_NEAR(TickUntilHeard(), scenesoundtest::kTheme, 0.03f) << "the event, not the sound data";
    // Kept across the next change, so that the same object shows its stream flag first untouched
    // and then set.
    auto* other = static_cast<SoundData*>(LoadNow(Sound("other.wav")));
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(other->mbStream) << "the sound data's stream flag was not set";
    // Without the event the sound data plays, its flag set first.
    Set("band", SoundEventEmitterInstance::kEventNameKey, SoundEventName<0>());
    // The empty event name set above makes the emitter fall back to its sound data while play
    // stays on. The frames let the event die away before the level is taken.
    TickPeaks(20);
    EXPECT_NEAR(Level(), scenesoundtest::kOther, 0.03f);
    EXPECT_TRUE(other->mbStream);
}

TEST_F(PlaybackModulesTest, ParametersComeFromAudioMixOrElseFromTheSceneProperties) {
    PropertySet mix;
    mix.SetKeyValue(Symbol("Speed"), 0.0f);
    mix.SetKeyValue(Symbol("Brightness"), 0.5f);
    // A string among the numbers: only float properties count as parameters, so Label must not
    // turn up in the expected keys.
    mix.SetKeyValue(Symbol("Label"), String("not a number"));
    StoreSet(SoundEventEmitterInstance::kAudioMixFile, mix);
    PropertySet mixed;
    // The class inherits from two sets: the module file gives its agents an emitter, and the mix
    // file supplies the parameters.
    mixed.AddParent(scripttest::NamedSet(SoundEventEmitterInstance::kModuleFile));
    mixed.AddParent(scripttest::NamedSet(SoundEventEmitterInstance::kAudioMixFile));
    StoreSet("class_emitter_mix.prop", mixed);
    ASSERT_NE(OpenDescribed("hall", {{"mixed", "class_emitter_mix.prop"}, {"plain", kEmitterClass}},
                            [](const std::string&, PropertySet& props) {
                                // Wetness is set on the scene properties, yet it is expected only
                                // for the plain agent. An agent whose class has the mix file takes
                                // its parameters from there alone.
                                props.SetKeyValue(Symbol("Wetness"), 0.25f);
                                props.SetKeyValue(Symbol("Name Tag"), String("x"));
                                // These two are floats as well, but they are the emitter's own
                                // settings and must not be taken for parameters.
                                props.SetKeyValue(SoundEventEmitterInstance::kVolumeKey, 0.8f);
                                props.SetKeyValue(SoundEventEmitterInstance::kMinDistanceKey, 2.0f);
                            }),
              nullptr);
    struct Case {
        const char* agent;
        std::vector<const char*> keys;
    };
    const Case cases[] = {
        {"mixed", {"Speed", "Brightness"}},
        {"plain", {"Wetness"}},
    };
    for (const Case& c : cases) {
        SoundEventEmitterInstance* emitter = Module<SoundEventEmitterInstance>(c.agent);
        ASSERT_NE(emitter, nullptr) << c.agent;
        ::Set<Symbol> expected;
        // The container is written ::Set above because the fixture's own Set would hide it inside
        // a test.
        for (const char* key : c.keys)
            expected.insert(Symbol(key));
        // Whole sets are compared, so a key too many fails just as a missing one does.
        EXPECT_TRUE(emitter->mParameterKeys == expected) << c.agent << " has "
                                                          << emitter->mParameterKeys.size() << " keys";
    }
}

TEST_F(PlaybackModulesTest, AParameterReachesThePlayingEvent) {
    PropertySet mix;
    // Speed starts at 0, below the 0.5 at which the event leaves its loop.
    mix.SetKeyValue(Symbol("Speed"), 0.0f);
    StoreSet(SoundEventEmitterInstance::kAudioMixFile, mix);
    PropertySet mixed;
    mixed.AddParent(scripttest::NamedSet(SoundEventEmitterInstance::kModuleFile));
    mixed.AddParent(scripttest::NamedSet(SoundEventEmitterInstance::kAudioMixFile));
    StoreSet("class_emitter_mix.prop", mixed);
    ASSERT_NE(Open("hall", {{"engine", "class_emitter_mix.prop"}}), nullptr);
    Set("engine", SoundEventEmitterInstance::kEventNameKey, EventName("/Hum"));
    Set("engine", SoundEventEmitterInstance::kPlayKey, true);
    EXPECT_NEAR(TickUntilHeard(), kHum, 0.03f);
    const std::vector<float> looping = TickPeaks(40);
    EXPECT_GT(looping.back(), 0.0f) << "held in its loop past its 300 ms while Speed is below 0.5";
    // Set while the event plays, with no change to play or to the name, so the value must reach
    // the instance that is already running.
    Set("engine", Symbol("Speed"), 1.0f);
    const std::vector<float> released = TickPeaks(40);
    EXPECT_EQ(released.back(), 0.0f) << "Speed 1 let the event run out of its loop";
}

TEST_F(PlaybackModulesTest, ADisplayNameChangeAndTheInertFlagQueueNothing) {
    ASSERT_NE(Open("hall", {{"band", kEmitterClass}}), nullptr);
    SoundEventEmitterInstance* band = Module<SoundEventEmitterInstance>("band");
    ASSERT_NE(band, nullptr);
    SoundEventName<0> theme = EventName("/Theme");
    Set("band", SoundEventEmitterInstance::kEventNameKey, theme);
    // Works off the change queued by naming the event, so that a level found pending later can
    // only come from the cases below.
    Tick();
    ASSERT_EQ(band->GetPendingLevel(), SoundEventEmitterInstance::eNothingPending);
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"the display name alone",
         [&] {
             SoundEventName<0> renamed = theme;
             renamed.mEventDisplayName = Symbol("another name");
             Set("band", SoundEventEmitterInstance::kEventNameKey, renamed);
         }},
        {"the inert flag", [&] { Set("band", SoundEventEmitterInstance::kInertKey, true); }},
    };
    // No Tick runs between the cases, so anything the first one queued would still be pending when
    // the second is checked.
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(band->GetPendingLevel(), SoundEventEmitterInstance::eNothingPending) << c.what;
    }
}

}  // namespace playbackmodules_test
