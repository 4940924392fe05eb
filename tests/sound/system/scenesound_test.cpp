// Scene sound over a stepped sound system in studio mode: the interface
// modules (their default files, the sources they send, the scene's agent
// names and the lookups through them), the ambience system (one channel per
// scene, change and clear, equal priorities, close and removal, the
// bottom-scene-only setting, time scale 0, volume changes, a creation with
// no room in the queue) and the music system (fades measured, drift,
// adoption without a gap, another music replacing a drifting one, time scale
// 0, float properties as event parameters, a failed event retried, a music
// file streamed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/sound/system/soundeventdata.h"
#include "gameengine/sound/system/soundlistener.h"
#include "resource/memorylocation.h"
#include "sound/scenesoundtest.h"

namespace scenesound_test {

using namespace scenesoundtest;
using soundtest::Peak;
using Source = HandleAndSoundEventName;
using SoundAmbience::EventContext;

// Both ends of each range are equal, so any pick from them gives 0.1. The bed's alternation of
// silence and sound is therefore the same on every run.
EventContext Bed(Symbol event) {
    EventContext context;
    context.mEventname.mEventGuid = event;
    context.mSilentTimeRange = {0.1f, 0.1f};
    context.mPlayTimeRange = {0.1f, 0.1f};
    return context;
}

// ---- the interface modules ----------------------------------------------------

class SoundInterfaceModuleTest : public SceneSoundTest {};

TEST_F(SoundInterfaceModuleTest, TheDefaultFilesHoldTheKeysWithTheirDefaults) {
    struct Case {
        const char* file;
        Symbol key;
        MetaClassDescription* type;
    };
    const Case cases[] = {
        {SoundAmbienceInterface::kModuleFile, SoundAmbienceInterface::kAmbienceKey,
         GetMetaClassDescription<Handle<SoundAmbience::AmbienceDefinition>>()},
        {SoundAmbienceInterface::kModuleFile, SoundAmbienceInterface::kVolumeKey,
         GetMetaClassDescription<float>()},
        {SoundMusicInterface::kModuleFile, SoundMusicInterface::kEventNameKey,
         GetMetaClassDescription<SoundEventName<0>>()},
        {SoundMusicInterface::kModuleFile, SoundMusicInterface::kStopWithSceneKey,
         GetMetaClassDescription<bool>()},
        {SoundReverbInterface::kModuleFile, SoundReverbInterface::kSnapshotKey,
         GetMetaClassDescription<SoundEventName<1>>()},
        {SoundListenerInterface::kModuleFile, SoundListenerInterface::kListenerAgentKey,
         GetMetaClassDescription<String>()},
        {SoundEventPreloadInterface::kModuleFile, SoundEventPreloadInterface::kPreloadList2Key,
         GetMetaClassDescription<DCArray<String>>()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        PropertySet* set = scripttest::NamedSet(c.file).GetObject();
        ASSERT_NE(set, nullptr);
        // Types are compared by description pointer, so a key that is missing or holds another
        // type fails the row.
        EXPECT_EQ(set->GetKeyType(c.key), c.type);
    }
    PropertySet* music = scripttest::NamedSet(SoundMusicInterface::kModuleFile).GetObject();
    EXPECT_EQ(*music->GetKeyValue<float>(SoundMusicInterface::kVolumeKey), 1.0f);
    EXPECT_EQ(*music->GetKeyValue<float>(SoundMusicInterface::kFadeTimeKey), 0.0f);
    PropertySet* sfx = scripttest::NamedSet(SoundSfxInterface::kModuleFile).GetObject();
    ASSERT_NE(sfx, nullptr);
    EXPECT_EQ(sfx->GetKeyCount(), 0);
    // The common preload set: only its parent, the module's file.
    PropertySet* common = scripttest::NamedSet(SoundEventPreloadInterface::kCommonFile).GetObject();
    ASSERT_NE(common, nullptr);
    EXPECT_TRUE(common->IsMyParent(scripttest::NamedSet(SoundEventPreloadInterface::kModuleFile), false));
    // The parent holds keys, as the table above shows for the preload list, yet the count here is
    // 0: GetKeyCount counts the set's own keys and leaves out inherited ones.
    EXPECT_EQ(common->GetKeyCount(), 0);
}

TEST_F(SoundInterfaceModuleTest, TheCommonPreloadFileIsWrittenWholeOrNotAtAll) {
    // A second location: the common file is absent everywhere until written.
    ASSERT_TRUE(location->DeleteResource(Symbol(SoundEventPreloadInterface::kCommonFile)));
    ResourceDirectory::RefreshAll();
    // The extra location joins the resource root under its own name and has to be removed at the
    // end, or it would stay there for the tests that follow.
    Ptr<memloc::MemoryLocation> memory(new memloc::MemoryLocation("preloads"));
    ResourceGetRootLocation()->AddChild(Symbol("preloads"), 0, memory.get());
    memory->mbFailWrites = true;
    SoundEventPreloadInterface::CreateDefaultPropFile(memory.get());
    EXPECT_EQ(memory->Get(SoundEventPreloadInterface::kCommonFile), nullptr)
        << "a failed write leaves nothing";
    memory->mbFailWrites = false;
    SoundEventPreloadInterface::CreateDefaultPropFile(memory.get());
    ASSERT_NE(memory->Get(SoundEventPreloadInterface::kCommonFile), nullptr);
    // The bytes are copied, not referenced, so that a second call that rewrote the file in place
    // would still show up as a difference.
    const std::vector<uint8_t> written = *memory->Get(SoundEventPreloadInterface::kCommonFile);
    SoundEventPreloadInterface::CreateDefaultPropFile(memory.get());
    EXPECT_EQ(*memory->Get(SoundEventPreloadInterface::kCommonFile), written)
        << "an existing file is left alone";
    ResourceGetRootLocation()->RemoveChild(Symbol("preloads"), memory.get());
}

// No frame runs in this test, so each report a property change makes stays in mPending, where it
// can be read. The kinds seen there in turn are eAmbience, eAmbience, eNone and eSoundData.
TEST_F(SoundInterfaceModuleTest, AmbienceSourcesPreferTheDefinitionAndDisablingSendsNothing) {
    StoreAmbience("forest.ambience", {Bed(Event("/Wind"))});
    Scene* scene = Open("woods.scene", {{"amb", kAmbienceClass}});
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->mSoundAgentNames[Scene::eSoundAgent_Ambience], Symbol("amb"));
    Handle<SoundData> wind(ResourceAddress(Symbol("wind.wav")), GetMetaClassDescription<SoundData>());
    // Drops whatever opening the scene reported, so the checks below see just what the following
    // Set calls cause.
    Ambience().mPending.clear();
    Set("amb", SoundAmbienceInterface::kAmbienceKey, AmbienceHandle("forest.ambience"));
    EXPECT_TRUE(Ambience().mPending.empty()) << "nothing while disabled";
    Set("amb", SoundAmbienceInterface::kSoundDataKey, wind);
    Set("amb", SoundAmbienceInterface::kEnabledKey, true);
    ASSERT_EQ(Ambience().mPending.size(), 1u);
    EXPECT_EQ(Ambience().mPending[0].mScene, Symbol("woods.scene"));
    EXPECT_EQ(Ambience().mPending[0].mSource.mKind, Source::eAmbience)
        << "the definition over the sound data";
    // A definition that does not load: the sound data.
    Set("amb", SoundAmbienceInterface::kAmbienceKey, AmbienceHandle("missing.ambience"));
    ASSERT_EQ(Ambience().mPending.size(), 1u) << "the scene's report replaced";
    EXPECT_EQ(Ambience().mPending[0].mSource.mKind, Source::eAmbience) << "a new handle is sent as it is";
    // The fallback needs this round trip. Setting the missing definition while enabled sends its
    // handle unresolved; switching the module off and on makes it choose its source again, and
    // this time the sound data is picked.
    Set("amb", SoundAmbienceInterface::kEnabledKey, false);
    EXPECT_EQ(Ambience().mPending[0].mSource.mKind, Source::eNone);
    Set("amb", SoundAmbienceInterface::kEnabledKey, true);
    EXPECT_EQ(Ambience().mPending[0].mSource.mKind, Source::eSoundData);
    EXPECT_EQ(Ambience().mPending[0].mSource.mHandle, wind);
    // A volume change sends nothing; the system reads it at its update.
    Ambience().mPending.clear();
    Set("amb", SoundAmbienceInterface::kVolumeKey, 0.5f);
    EXPECT_TRUE(Ambience().mPending.empty());
    // The new volume sits in the module's own field, which is where the ambience update later
    // picks it up.
    EXPECT_EQ(FindAgentModule<SoundAmbienceInterface>(scenetest::Find("amb"))->mfVolume, 0.5f);
}

TEST_F(SoundInterfaceModuleTest, MusicNamesAreSentWhileEnabledAndASecondAgentTakesOver) {
    // Agents are set up in list order, so "choir" comes last and is the one the scene names.
    Scene* scene = Open("hall.scene", {{"band", kMusicClass}, {"choir", kMusicClass}});
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->mSoundAgentNames[Scene::eSoundAgent_Music], Symbol("choir")) << "the one set up last";
    Music().mPending.clear();
    Set("band", SoundMusicInterface::kEventNameKey, EventName("/Theme"));
    EXPECT_TRUE(Music().mPending.empty());
    Set("band", SoundMusicInterface::kEnabledKey, true);
    ASSERT_EQ(Music().mPending.size(), 1u);
    EXPECT_EQ(Music().mPending[0].mSource.mKind, Source::eNamedEvent);
    // A name without its identity is sent all the same.
    Set("band", SoundMusicInterface::kEventNameKey, SoundEventName<0>());
    // Still one entry: the nameless report took the place of the one before it. An empty identity
    // is a named event all the same, distinct from eNone, which is what disabling sends.
    ASSERT_EQ(Music().mPending.size(), 1u);
    EXPECT_EQ(Music().mPending[0].mSource.mKind, Source::eNamedEvent);
    EXPECT_TRUE(Music().mPending[0].mSource.mEventName.mEventGuid.IsEmpty());
    Music().mPending.clear();
    Set("band", SoundMusicInterface::kVolumeKey, 0.3f);
    EXPECT_TRUE(Music().mPending.empty()) << "a volume change sends nothing";
    Set("band", SoundMusicInterface::kEnabledKey, false);
    // The list was emptied above, so index 0 is valid here just because disabling queued a fresh
    // report.
    EXPECT_EQ(Music().mPending[0].mSource.mKind, Source::eNone);
    // Destroying the first carrier leaves the scene without a music agent.
    Scene::DestroyAgent(scene, scenetest::Find("band"));
    // Destruction is deferred, so the pending deletions are run by hand before the scene's name is
    // read. The name ends up empty although "choir" still exists; there is no fallback to it.
    Scene::ProcessDeferredAgentDeletions(scene);
    EXPECT_TRUE(scene->mSoundAgentNames[Scene::eSoundAgent_Music].IsEmpty());
}

// The listener and reverb lookups take the agent the scene names (the one
// set up last) and read its module; with that one gone the scene names none,
// and another agent carrying the same interface is not taken in its place.
TEST_F(SoundInterfaceModuleTest, TheInterfaceLookupsTakeOnlyTheAgentTheSceneNames) {
    struct Case {
        const char* scene;
        const char* classFile;
        const char* moduleFile;
        Scene::SoundAgent subject;
        // The lookup is held as a function pointer so that listener and reverb go through the same
        // steps; the rows differ in the reverb snapshot they expect.
        Agent* (*find)(Scene*);
        const char* first;
        const char* last;
    };
    const Case cases[] = {
        {"room.scene", "class_sound_listener.prop", SoundListenerInterface::kModuleFile,
         Scene::eSoundAgent_Listener, &FindListenerInterfaceAgent, "earA", "earB"},
        {"hall.scene", "class_sound_reverb.prop", SoundReverbInterface::kModuleFile, Scene::eSoundAgent_Reverb,
         &FindReverbInterfaceAgent, "wetA", "wetB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        StoreClass(c.classFile, c.moduleFile);
        Scene* scene = Open(c.scene, {{c.first, c.classFile}, {c.last, c.classFile}});
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->mSoundAgentNames[c.subject], Symbol(c.last));
        EXPECT_EQ(c.find(scene), scenetest::Find(c.last)) << "the one set up last";
        SoundEventName<1> wet;
        // Each agent gets its own name as snapshot identity, so the value read back tells whose
        // module was used. The listener agents get the key too, and the scene must still report no
        // reverb for them.
        for (const char* agent : {c.first, c.last}) {
            wet.mEventGuid = Symbol(agent);
            Set(agent, SoundReverbInterface::kSnapshotKey, wet);
        }
        SoundEventNameBase heard;
        scene->GetReverbDefinition(heard);
        const bool reverb = c.subject == Scene::eSoundAgent_Reverb;
        EXPECT_EQ(heard.mEventGuid, reverb ? Symbol(c.last) : Symbol());
        Scene::DestroyAgent(scene, scenetest::Find(c.last));
        Scene::ProcessDeferredAgentDeletions(scene);
        EXPECT_EQ(c.find(scene), nullptr) << "the scene names none";
        // The same variable is passed again on purpose. In the reverb row it still holds "wetB",
        // so an empty identity afterwards proves that the call clears its output when the scene
        // names no agent.
        scene->GetReverbDefinition(heard);
        EXPECT_EQ(heard.mEventGuid, Symbol()) << "no reverb snapshot";
    }
}

TEST_F(SoundInterfaceModuleTest, EveryInterfaceKeyIsKnownAndNoOtherKey) {
    for (Symbol key : {SoundAmbienceInterface::kAmbienceKey, SoundAmbienceInterface::kEnabledKey,
                       SoundMusicInterface::kStopWithSceneKey, SoundMusicInterface::kVolumeKey,
                       SoundReverbInterface::kSnapshotLevelKey, SoundListenerInterface::kSmoothDistanceKey,
                       SoundEventPreloadInterface::kPreloadList1Key})
        EXPECT_TRUE(SoundInterfaceModules::IsInterfaceKey(key));
    // "Intensity" is an ordinary property name. The music test below relies on this distinction:
    // names outside the interface may become event parameters, while interface keys may not.
    EXPECT_FALSE(SoundInterfaceModules::IsInterfaceKey(Symbol("Intensity")));
}

// ---- the ambience system --------------------------------------------------------

class AmbienceSystemTest : public SceneSoundTest {
protected:
    void SetUp() override {
        SceneSoundTest::SetUp();
        StoreAmbience("forest.ambience", {Bed(Event("/Wind"))});
        StoreAmbience("beach.ambience", {Bed(Event("/Chirp"))});
    }
    // The definition is set before the module is enabled, so the source is reported once,
    // complete. The channel does not exist until the next Frame applies that report.
    Scene* OpenWithAmbience(const char* name, const char* agent, const char* ambience, int32_t priority = 0) {
        Scene* scene = Open(name, {{agent, kAmbienceClass}}, priority);
        Set(agent, SoundAmbienceInterface::kAmbienceKey, AmbienceHandle(ambience));
        Set(agent, SoundAmbienceInterface::kEnabledKey, true);
        return scene;
    }
    // Returns -1 both when the scene has no entry and when its entry has no channel, so a test
    // that must tell the two apart has to look at mEntries as well.
    static int32_t ChannelOf(const char* scene) {
        const int32_t i = Ambience().Find(Symbol(scene));
        return i < 0 ? -1 : Ambience().mEntries[size_t(i)].mChannelId;
    }
};

TEST_F(AmbienceSystemTest, ASceneGetsOneChannelHoweverOftenItsSourceRepeats) {
    Scene* scene = OpenWithAmbience("woods.scene", "amb", "forest.ambience");
    Frame();
    const int32_t id = ChannelOf("woods.scene");
    ASSERT_GE(id, 0);
    ChannelRecord* record = Record(id);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->mpInstance->mRequest.mbDirectMode);
    EXPECT_EQ(record->mParams.mBusName, Symbol("/Ambience"));
    EXPECT_TRUE(record->mParams.mbLooping);
    for (int i = 0; i < 10; ++i) {
        // Reports the unchanged source straight to the sound system, as a module would. A repeat
        // must be recognised as the same source; otherwise each of the ten frames would start the
        // ambience again under a new id.
        SoundSystem::SetSceneAmbience(
            scene, FindAgentModule<SoundAmbienceInterface>(scenetest::Find("amb"))->GetCurrentSource());
        Frame();
    }
    EXPECT_EQ(ChannelOf("woods.scene"), id);
    EXPECT_EQ(System().mChannels.size(), 1u);
    AudioThread::Channel* channel = AudioChannel(id);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->GetKind(), eChannelKind_Ambience);
    EXPECT_EQ(channel->GetParams().mBusName, Symbol("/Ambience"));
    EXPECT_EQ(channel->GetName(), Symbol("forest.ambience"));
}

TEST_F(AmbienceSystemTest, ChangingStopsTheOldChannelAndClearingCreatesNone) {
    OpenWithAmbience("woods.scene", "amb", "forest.ambience");
    Frame();
    const int32_t first = ChannelOf("woods.scene");
    // The old stop and the new creation both have to come out of the single Frame that follows, so
    // the scene is not left silent for an update.
    Set("amb", SoundAmbienceInterface::kAmbienceKey, AmbienceHandle("beach.ambience"));
    Frame();
    const int32_t second = ChannelOf("woods.scene");
    EXPECT_GT(second, first) << "a new channel in the same update";
    AudioThread::Channel* old = AudioChannel(first);
    // A stopped channel may already be gone from the audio thread or may still be finishing,
    // depending on how far it got. Both are accepted; a channel playing on without a stop request
    // is not.
    EXPECT_TRUE(!old || old->IsStopRequested()) << "the old one stopped";
    ASSERT_NE(AudioChannel(second), nullptr);
    EXPECT_EQ(AudioChannel(second)->GetName(), Symbol("beach.ambience"));
    Set("amb", SoundAmbienceInterface::kEnabledKey, false);
    Frame();
    EXPECT_EQ(ChannelOf("woods.scene"), -1);
    EXPECT_TRUE(!AudioChannel(second) || AudioChannel(second)->IsStopRequested());
    EXPECT_EQ(Ambience().mEntries.size(), 1u) << "the entry stays with its open scene";
}

TEST_F(AmbienceSystemTest, EqualPrioritiesPutTheLaterAppliedSceneFirst) {
    OpenWithAmbience("a.scene", "ambA", "forest.ambience", 5);
    // This frame applies "a.scene" before "b.scene" exists, which fixes their order of arrival.
    // The entries are kept from lowest priority to highest, so the result is c (1), then b and a
    // (both 5), with the later b in front of a.
    Frame();
    OpenWithAmbience("b.scene", "ambB", "beach.ambience", 5);
    OpenWithAmbience("c.scene", "ambC", "beach.ambience", 1);
    Frame();
    ASSERT_EQ(Ambience().mEntries.size(), 3u);
    EXPECT_EQ(Ambience().mEntries[0].mScene, Symbol("c.scene"));
    EXPECT_EQ(Ambience().mEntries[1].mScene, Symbol("b.scene"));
    EXPECT_EQ(Ambience().mEntries[2].mScene, Symbol("a.scene"));
}

// A creation that finds no room in queue A writes nothing and still counts
// as sent: the record stays, as it does for events and sound data.
TEST_F(AmbienceSystemTest, ACreationWithNoRoomInTheQueueKeepsItsRecord) {
    OpenWithAmbience("woods.scene", "amb", "forest.ambience");
    Frame();
    const int32_t id = ChannelOf("woods.scene");
    ChannelRecord* record = Record(id);
    ASSERT_NE(record, nullptr);
    // The first frame has already sent the creation, so the pending flag is set again by hand to
    // bring the record back to the point of being created.
    record->mParams.mDirtyFlags = SoundSystemInternal::MainThread::kCreationPending;
    uint8_t bytes[16] = {};
    // Sixteen bytes are too few for a creation message. The used count must stay 0, which also
    // rules out a message written in part.
    AudioMessageBuffer full{bytes, sizeof bytes, 0};
    std::vector<int32_t> erase;
    System().SendRecordRequests(&full, *record, erase);
    EXPECT_EQ(full.used, 0u);
    EXPECT_TRUE(erase.empty());
    // Takes back the forced flag, so that no later update tries to create a channel that already
    // exists.
    record->mParams.mDirtyFlags = 0;
}

TEST_F(AmbienceSystemTest, ASceneThatClosesStopsItsAmbienceAndLosesItsEntry) {
    Scene* scene = OpenWithAmbience("woods.scene", "amb", "forest.ambience");
    Frame();
    const int32_t id = ChannelOf("woods.scene");
    Scene::Close(scene);
    Frame();
    AudioThread::Channel* channel = AudioChannel(id);
    EXPECT_TRUE(!channel || channel->IsStopRequested());
    // The stop is a request, and the record outlives it until the channel reports its end. The
    // loop allows up to 120 frames for that and leaves as soon as the record is gone.
    for (int i = 0; i < 120 && Record(id); ++i)
        Frame();
    EXPECT_EQ(Record(id), nullptr) << "the record went when the channel finished";
    EXPECT_TRUE(Ambience().mEntries.empty());
}

TEST_F(AmbienceSystemTest, BottomSceneOnlyPausesEveryOtherScene) {
    Scene* low = OpenWithAmbience("low.scene", "ambLow", "forest.ambience", 1);
    Scene* high = OpenWithAmbience("high.scene", "ambHigh", "beach.ambience", 2);
    Frame();
    EXPECT_FALSE(Record(ChannelOf("low.scene"))->mParams.mbPaused);
    EXPECT_FALSE(Record(ChannelOf("high.scene"))->mParams.mbPaused) << "off by default";
    // The bottom scene is the visible one with the lowest priority: "low" (1) before "high" (2).
    // Hiding "low" below makes "high" the bottom one, and the pause changes sides in the same
    // frame.
    SetBottomSceneOnly(true);
    Frame();
    EXPECT_FALSE(Record(ChannelOf("low.scene"))->mParams.mbPaused);
    EXPECT_TRUE(Record(ChannelOf("high.scene"))->mParams.mbPaused);
    low->SetHidden(true);
    Frame();
    EXPECT_TRUE(Record(ChannelOf("low.scene"))->mParams.mbPaused);
    EXPECT_FALSE(Record(ChannelOf("high.scene"))->mParams.mbPaused) << "the new bottom scene";
    (void)high;
}

TEST_F(AmbienceSystemTest, TimeScaleZeroPausesAndRestoringResumesInPlace) {
    Scene* scene = OpenWithAmbience("woods.scene", "amb", "forest.ambience");
    // A few frames let the channel get going first, so there is a slot with a running timer to
    // hold still.
    for (int i = 0; i < 5; ++i)
        Frame();
    const int32_t id = ChannelOf("woods.scene");
    auto* channel = dynamic_cast<AudioThread::AmbienceChannel*>(AudioChannel(id));
    ASSERT_NE(channel, nullptr);
    const int32_t serial = channel->GetSerial();
    scene->SetTimeScale(0.0f);
    // The pause goes through two places, the main thread's record and then the audio channel's own
    // parameters. Both are checked before the timer is sampled, as a timer read too early could
    // still move.
    Frame();
    Frame();
    EXPECT_TRUE(Record(id)->mParams.mbPaused);
    EXPECT_TRUE(channel->GetParams().mbPaused);
    const float timer = channel->GetSlots()[0].mfTimer;
    for (int i = 0; i < 30; ++i)
        Frame();
    EXPECT_EQ(channel->GetSlots()[0].mfTimer, timer) << "its schedule waits";
    scene->SetTimeScale(1.0f);
    Frame();
    Frame();
    EXPECT_FALSE(Record(id)->mParams.mbPaused);
    ASSERT_EQ(AudioChannel(id), channel);
    // The pointer alone would not prove this, since a new channel could be allocated at the old
    // one's address. The serial tells the two apart.
    EXPECT_EQ(channel->GetSerial(), serial) << "the same channel goes on";
    EXPECT_FALSE(channel->GetParams().mbPaused);
}

TEST_F(AmbienceSystemTest, TheModuleVolumeReachesTheRecordAndATinyChangeMarksNothing) {
    OpenWithAmbience("woods.scene", "amb", "forest.ambience");
    Frame();
    ChannelRecord* record = Record(ChannelOf("woods.scene"));
    Set("amb", SoundAmbienceInterface::kVolumeKey, 0.5f);
    Frame();
    EXPECT_EQ(record->mParams.mfVolume, 0.5f);
    EXPECT_EQ(record->mpInstance->mRequest.mfBaseVolume, 0.5f);
    // Floats near 0.5 lie about 6e-8 apart, so this value is some eight steps above 0.5 and really
    // differs from it. The change is ignored because it is small, not because it is lost in
    // rounding.
    Set("amb", SoundAmbienceInterface::kVolumeKey, 0.5f + 5e-7f);
    // The steps of an update are run by hand. The flags are cleared between them, so a volume flag
    // seen at the end can only have been set by the ambience update itself.
    System().UpdateChannelRecords(System().mChangedRecords);
    record->mParams.mDirtyFlags = 0;
    Ambience().Update(System());
    EXPECT_EQ(record->mParams.mDirtyFlags & eChannelParam_Volume, 0u);
}

// ---- the music system -------------------------------------------------------------

class MusicSystemTest : public SceneSoundTest {
protected:
    // The result points into mEntries, so it may go stale when entries are added or removed. Fetch
    // it again after frames that can do that.
    static MusicSceneEntry* EntryOf(const char* scene) {
        const int32_t i = Music().Find(Symbol(scene));
        return i < 0 ? nullptr : &Music().mEntries[size_t(i)];
    }
    // Entries without a channel are skipped, so null means that no detached music is left
    // sounding, even if an emptied entry is still in the list.
    static MusicSceneEntry* Detached() {
        for (MusicSceneEntry& entry : Music().mEntries)
            if (entry.mbDetached && entry.mChannelId >= 0) return &entry;
        return nullptr;
    }
};

TEST_F(MusicSystemTest, ATwoSecondFadeInAndOutIsHeard) {
    Open("hall.scene", {{"band", kMusicClass}});
    PlayMusic("band", "/Theme", 2.0f);
    Frame();
    MusicSceneEntry* entry = EntryOf("hall.scene");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->mpController);
    EXPECT_EQ(entry->mpController->GetName(), Symbol("hall.scene").Concat(" - Music"));
    EXPECT_TRUE(entry->mpController->TestFlags(PlaybackController::eDrift));
    EXPECT_EQ(Record(entry->mChannelId)->mpInstance->mRequest.mBus, Symbol("/Music"));
    ASSERT_TRUE(FramesUntilHeard());
    // Half the level near frame 55 puts the whole fade at about 120 frames, so 150 frames reach
    // past its end. The tolerance there is 0.12 of the level, which accepts 0.38 to 0.62.
    const std::vector<float> in = Peaks(150);
    EXPECT_LT(in[0], 0.2f * kTheme);
    EXPECT_NEAR(in[55], 0.5f * kTheme, 0.12f * kTheme) << "half way after a second";
    EXPECT_NEAR(in[149], kTheme, 0.03f);
    // Compares points ten frames apart, the last pair being 100 and 110. It ends there because the
    // level goes flat once the fade is complete, and a strict rise would no longer hold.
    for (size_t i = 10; i < 110; i += 10)
        EXPECT_GT(in[i + 10], in[i]) << "rising at frame " << i;
    Set("band", SoundMusicInterface::kEnabledKey, false);
    const std::vector<float> out = Peaks(150);
    EXPECT_NEAR(out[5], kTheme, 0.1f);
    EXPECT_NEAR(out[60], 0.5f * kTheme, 0.12f * kTheme);
    // Exactly zero, not merely quiet: a channel left running at a very low volume would fail here.
    EXPECT_EQ(out[149], 0.0f) << "faded out and stopped";
}

TEST_F(MusicSystemTest, WithoutStopWithSceneTheNextSceneAdoptsTheMusicWithoutAGap) {
    Scene* first = Open("first.scene", {{"band", kMusicClass}});
    PlayMusic("band", "/Theme");
    ASSERT_TRUE(FramesUntilHeard());
    Peaks(10);
    // Channel id and controller are noted before the scene closes; they are what shows later that
    // the second scene took over the same playback.
    const int32_t channel = EntryOf("first.scene")->mChannelId;
    PlaybackController* controller = EntryOf("first.scene")->mpController.get();
    Scene::Close(first);
    std::vector<float> peaks = Peaks(20);
    MusicSceneEntry* drifting = Detached();
    ASSERT_NE(drifting, nullptr) << "the music plays on without a scene";
    EXPECT_TRUE(drifting->mScene.IsEmpty());
    EXPECT_EQ(drifting->mScenePriority, -1);
    Open("second.scene", {{"band2", kMusicClass}});
    // The one-second fade is there to expose a restart. Music started anew would climb from
    // silence and pull the lowest peak far below the 0.9 limit, while adopted music ignores the
    // fade.
    PlayMusic("band2", "/Theme", 1.0f);
    for (float p : Peaks(30))
        peaks.push_back(p);
    MusicSceneEntry* adopted = EntryOf("second.scene");
    ASSERT_NE(adopted, nullptr);
    EXPECT_EQ(adopted->mChannelId, channel) << "no restart";
    EXPECT_EQ(adopted->mpController.get(), controller);
    EXPECT_FALSE(adopted->mbDrift);
    // The peaks cover 20 frames after the close and 30 after the second scene opens, so both the
    // detaching and the adoption fall within the measured stretch.
    EXPECT_GT(*std::min_element(peaks.begin(), peaks.end()), 0.9f * kTheme) << "no gap, no fade";
}

TEST_F(MusicSystemTest, AnotherMusicFadesTheDriftingOneOut) {
    Scene* first = Open("first.scene", {{"band", kMusicClass}});
    PlayMusic("band", "/Theme", 0.5f);
    ASSERT_TRUE(FramesUntilHeard());
    Peaks(60);
    Scene::Close(first);
    Peaks(5);
    ASSERT_NE(Detached(), nullptr);
    // Kept as a raw pointer for the checks one frame later, while the half-second fade-out still
    // runs. It should not be used after the 90 frames that follow, as the music has ended by then.
    PlaybackController* drifting = Detached()->mpController.get();
    Open("second.scene", {{"band2", kMusicClass}});
    PlayMusic("band2", "/Other", 0.5f);
    Frame();
    EXPECT_TRUE(drifting->TestFlags(PlaybackController::eFadingOut));
    EXPECT_NE(EntryOf("second.scene")->mpController.get(), drifting);
    Peaks(90);
    // Only the new music is left, at its own level.
    EXPECT_NEAR(Peak(Frame()), kOther, 0.03f);
}

TEST_F(MusicSystemTest, DriftWithBottomSceneOnlyDetachesAndWithoutItPauses) {
    SetBottomSceneOnly(true);
    Scene* a = Open("a.scene", {{"bandA", kMusicClass}}, 1);
    PlayMusic("bandA", "/Theme");
    ASSERT_TRUE(FramesUntilHeard());
    // This marks the entry and does not detach it. Detaching happens once "b.scene", with priority
    // 0 under this scene's 1, becomes the bottom one.
    SoundSystem::StartMusicDriftForSceneChange(a);
    EXPECT_TRUE(EntryOf("a.scene")->mbDrift);
    // Another scene becomes the bottom one.
    Open("b.scene", {}, 0);
    Peaks(5);
    MusicSceneEntry* drifting = Detached();
    ASSERT_NE(drifting, nullptr);
    EXPECT_TRUE(drifting->mpController->TestFlags(PlaybackController::eDisableTimeSync));
    EXPECT_GT(Peak(Frame()), 0.9f * kTheme) << "it keeps playing";

    // Without drift the music pauses, and plays again with its scene at the bottom.
    Scene* c = Open("c.scene", {{"bandC", kMusicClass}}, -1);
    PlayMusic("bandC", "/Other");
    Peaks(30);
    ASSERT_NE(EntryOf("c.scene"), nullptr);
    PlaybackController* other = EntryOf("c.scene")->mpController.get();
    // With priority 3 the scene lies above "b.scene" at 0, so it is no longer at the bottom, and
    // its music, which was not told to drift, pauses. Going back to -1 puts it below the others
    // again.
    c->SetPriority(3);
    Peaks(5);
    EXPECT_TRUE(other->TestFlags(PlaybackController::ePaused));
    c->SetPriority(-1);
    Peaks(5);
    EXPECT_FALSE(other->TestFlags(PlaybackController::ePaused));
}

TEST_F(MusicSystemTest, TimeScaleZeroPausesTheController) {
    Scene* scene = Open("hall.scene", {{"band", kMusicClass}});
    PlayMusic("band", "/Theme");
    ASSERT_TRUE(FramesUntilHeard());
    PlaybackController* controller = EntryOf("hall.scene")->mpController.get();
    scene->SetTimeScale(0.0f);
    Peaks(5);
    EXPECT_TRUE(controller->TestFlags(PlaybackController::ePaused));
    // Zero means the paused controller leaves no sound at all in the frame, rather than music held
    // at its last level or still fading.
    EXPECT_EQ(Peak(Frame()), 0.0f);
    scene->SetTimeScale(1.0f);
    Peaks(5);
    EXPECT_FALSE(controller->TestFlags(PlaybackController::ePaused));
    EXPECT_GT(Peak(Frame()), 0.0f);
}

TEST_F(MusicSystemTest, AFloatPropertyBecomesAnEventParameterAndAModuleKeyNever) {
    Open("hall.scene", {{"band", kMusicClass}});
    PlayMusic("band", "/Theme");
    Frame();
    ChannelRecord* record = Record(EntryOf("hall.scene")->mChannelId);
    ASSERT_NE(record, nullptr);
    // Three properties take three paths. The float outside the interface becomes a parameter, the
    // string is left out because of its type, and the module's own volume goes to the request's
    // base volume instead.
    Set("band", Symbol("Intensity"), 0.75f);
    Set("band", Symbol("Label"), String("loud"));
    Set("band", SoundMusicInterface::kVolumeKey, 0.8f);
    Frame();
    // Presence is asserted before the value is read, because indexing a map adds a missing key and
    // would hide its absence.
    ASSERT_EQ(record->mEventValues.count(Symbol("Intensity")), 1u);
    EXPECT_EQ(record->mEventValues[Symbol("Intensity")], 0.75f);
    EXPECT_EQ(record->mEventValues.count(SoundMusicInterface::kVolumeKey), 0u);
    EXPECT_EQ(record->mEventValues.count(SoundMusicInterface::kFadeTimeKey), 0u);
    EXPECT_EQ(record->mEventValues.count(Symbol("Label")), 0u);
    EXPECT_EQ(record->mpInstance->mRequest.mfBaseVolume, 0.8f);
}

TEST_F(MusicSystemTest, AFailedEventIsTriedAgainWhileTheModuleSelectsIt) {
    Open("hall.scene", {{"band", kMusicClass}});
    SoundEventName<0> unknown;
    unknown.mEventGuid = Symbol("no such event");
    Set("band", SoundMusicInterface::kEventNameKey, unknown);
    Set("band", SoundMusicInterface::kEnabledKey, true);
    // Collects the distinct channel ids over 60 frames. One failure alone would give one id; a
    // second id means that the music system started over.
    std::set<int32_t> channels;
    for (int i = 0; i < 60; ++i) {
        Frame();
        // Between a failure and the next try the entry may be missing or without a channel, so
        // both are checked before the id is taken.
        if (MusicSceneEntry* entry = EntryOf("hall.scene"))
            if (entry->mChannelId >= 0) channels.insert(entry->mChannelId);
    }
    EXPECT_GE(channels.size(), 2u) << "each failure reported, each retry a new channel";
    // Retries must not pile up: however many channels were tried, the scene has one entry at most.
    EXPECT_LE(Music().mEntries.size(), 1u);
}

TEST_F(MusicSystemTest, AMusicFileIsStreamedWithItsLengthOnTheController) {
    Open("hall.scene", {{"band", kMusicClass}});
    Handle<SoundData> theme(ResourceAddress(Symbol("theme.wav")), GetMetaClassDescription<SoundData>());
    ASSERT_NE(theme.GetObject(), nullptr);
    // The flag has to be off beforehand, or the check further down could not show that starting
    // the music is what turned streaming on.
    ASSERT_FALSE(theme->GetStream());
    Set("band", SoundMusicInterface::kSoundDataKey, theme);
    Set("band", SoundMusicInterface::kEnabledKey, true);
    Frame();
    MusicSceneEntry* entry = EntryOf("hall.scene");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->mpController);
    EXPECT_NEAR(entry->mpController->GetLength(), 1.0f, 0.01f) << "the file's length, asked once";
    EXPECT_TRUE(theme->GetStream()) << "the channel is created as a stream";
    EXPECT_TRUE(FramesUntilHeard());
}

TEST_F(MusicSystemTest, StopWithSceneStopsTheMusicWithItsScene) {
    Scene* scene = Open("hall.scene", {{"band", kMusicClass}});
    Set("band", SoundMusicInterface::kStopWithSceneKey, true);
    PlayMusic("band", "/Theme", 0.25f);
    ASSERT_TRUE(FramesUntilHeard());
    // Lets the quarter-second fade-in finish, so that the fall measured after the close starts
    // from full level.
    Peaks(30);
    Scene::Close(scene);
    const std::vector<float> peaks = Peaks(40);
    // The third frame after the close must still sound, which rules out a hard cut. By the
    // fortieth the fade is over, and no detached entry with a channel may be left, unlike music
    // without this setting.
    EXPECT_GT(peaks[2], 0.0f) << "fading";
    EXPECT_EQ(peaks[39], 0.0f);
    EXPECT_EQ(Detached(), nullptr);
}

// An event a chore track plays takes the track's other float control values
// as event parameters (not its clock), and the names its properties list
// from the "logic_game" agent's properties.
class ChoreEventTrackTest : public SceneSoundTest {};

TEST_F(ChoreEventTrackTest, TheTracksControlValuesAndListedGameLogicBecomeEventParameters) {
    // The class given to this agent does not matter to the test; its name and the "Tension"
    // property set on it do.
    Open("stage.scene", {{"logic_game", kAmbienceClass}});
    Set("logic_game", Symbol("Tension"), 0.3f);
    Handle<SoundEventData> event = SoundEventData::FindOrCreateHandle(Symbol("event:/Wind"));
    ASSERT_NE(event.GetObject(), nullptr);
    ChoreResource track;
    ChoreResource::Block block;
    block.mStartTime = 0.0f;
    block.mEndTime = 4.0f;
    track.mBlocks.PushBack(block);
    // Two float controls of the same kind, so the name alone decides: "Intensity" must come
    // through as a parameter and "time" must not. One sample each is enough, as the values need
    // not change during the block.
    for (auto [name, value] : {std::pair{"Intensity", 0.6f}, std::pair{"time", 0.0f}}) {
        KeyframedValue<float>* keyed = nullptr;
        track.GetControlAnimation().AddKeyframedFloatValue(&keyed, Symbol(name), 0);
        ASSERT_NE(keyed, nullptr);
        KeyframedValue<float>::Sample s;
        s.mValue = value;
        keyed->mSamples.PushBack(s);
        keyed->RecomputeKeys();
    }
    // The property is addressed by its 64-bit symbol value. It lists names only; the 0.3 for
    // "Tension" has to be fetched from the agent when the event plays.
    track.mResourceProperties.SetKeyValue(Symbol(uint64_t(0x668C457530F5719Cull)),
                                          ::Set<Symbol>{Symbol("Tension")});
    Ptr<PlaybackController> chore(new PlaybackController());
    chore->SetLength(4.0f);
    Ptr<PlaybackController> child(new PlaybackController());
    // The track's event is added to the child, while Play is called on the parent, so the sound
    // has to start through the link between the two controllers.
    child->SetParent(chore);
    ChoreResourceContext context;
    context.mpResource = &track;
    context.mpController = child.get();
    MetaClassDescription* type = GetMetaClassDescription<SoundEventData>();
    // The operation is looked up in the type's description and called directly with the track as
    // context, so the handling of an event in a chore can be tested without building a whole
    // chore.
    ASSERT_EQ(type->FindOperation(MetaOperation_AddToPlaybackController)(event.GetObject(), type, nullptr,
                                                                         &context),
              eMetaOp_Succeed);
    chore->Play();
    Peaks(3);
    ASSERT_FALSE(System().mChannels.empty());
    // Nothing else plays in this scene, so the first record is the event's.
    ChannelRecord& record = System().mChannels.begin()->second;
    ASSERT_EQ(record.mEventValues.count(Symbol("Intensity")), 1u);
    EXPECT_FLOAT_EQ(record.mEventValues[Symbol("Intensity")], 0.6f);
    EXPECT_EQ(record.mEventValues.count(Symbol("time")), 0u) << "the track's clock is no parameter";
    ASSERT_EQ(record.mEventValues.count(Symbol("Tension")), 1u);
    EXPECT_FLOAT_EQ(record.mEventValues[Symbol("Tension")], 0.3f);
    child->Kill();
    chore->Kill();
}

}  // namespace scenesound_test
