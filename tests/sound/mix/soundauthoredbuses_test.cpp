// Bus snapshots and snapshot suites: their descriptions and stored form; and
// on authored buses the snapshot a sound's own properties name, or its
// scene's suite names for its bus, heard lowering the buses it lists while
// the sound plays, weighted by the sound's unscaled volume, and the reverb
// the scene's definition asks for heard in a sound's tail.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/settings/scenesettings.h"
#include "gameengine/sound/audiothread/audiothread.h"
#include "gameengine/sound/mix/soundbussnapshot.h"
#include "gameengine/sound/common/soundbussystem.h"
#include "gameengine/sound/resources/sounddata.h"
#include "gameengine/sound/resources/soundmeta.h"
#include "gameengine/sound/system/soundplay.h"
#include "gameengine/sound/common/soundreverb.h"
#include "gameengine/sound/system/soundsystem.h"
#include "gameengine/sound/system/soundsystemimpl.h"
#include "gameengine/stream/datastreamfactory.h"
#include "platform/audio/audiotestutil.h"
#include "scene/scenetest.h"
#include "sound/soundfixture.h"
#include "sound/soundsystemfixture.h"

namespace soundauthoredbuses_test {

using SoundBusSnapshot::Snapshot;
using SoundBusSnapshot::SnapshotSuite;

// Checks bus snapshots and suites first as data, then by ear. The type tests compare the reflected
// descriptions, store objects, read them back and store them again. The play tests write sounds,
// property sets, scenes and an authored bus tree to files, create the sound system over them and
// step it frame by frame, measuring how loud a constant music tone remains while silent sounds
// bring their snapshots in. What is measured thus comes from the buses and not from the added
// sounds. Files have to be stored before the system is created, and time passes just as frames are
// stepped.
std::vector<std::string> MemberNames(MetaClassDescription* type) {
    std::vector<std::string> names;
    for (MetaMemberDescription* m = type->mFirstMember; m; m = m->mNextMember)
        names.push_back(m->mName);
    return names;
}

// The bytes are taken by value because the stream wants a writable buffer, and the copy lives
// until the read is done. False covers both a header that can't be attached and a failed
// serialization.
bool Read(std::vector<uint8_t> bytes, void* object, MetaClassDescription* type) {
    Ptr<DataStream> in = DataStreamFactory::CreateMemoryBufferStream(Symbol("in"), bytes.data(), bytes.size());
    MetaStream stream;
    bool compress = false;
    if (!stream.Attach(in, MetaStream::eMode_Read, &compress)) return false;
    return Meta::PerformOperation(object, type, nullptr, MetaOperation_Serialize, &stream) == eMetaOp_Succeed;
}

// Builds a handle from the name alone. The resource need not exist: the suite in the round-trip
// test also names a "hush.bussnapshot" that is not stored there.
Handle<Snapshot> SnapshotNamed(const char* name) {
    return Handle<Snapshot>(ResourceAddress(Symbol(name)), GetMetaClassDescription<Snapshot>());
}

class SoundBusSnapshotTypes : public soundtest::HandleTableTest {};

TEST_F(SoundBusSnapshotTypes, TheDescriptionsCarryTheStoredNamesAndExtensions) {
    MetaClassDescription* snapshot = GetMetaClassDescription<Snapshot>();
    MetaClassDescription* suite = GetMetaClassDescription<SnapshotSuite>();
    EXPECT_STREQ(snapshot->mExtension, "bussnapshot");
    EXPECT_STREQ(suite->mExtension, "snapshotsuite");
    EXPECT_EQ(MetaClassDescription::FindByExtension("bussnapshot"), snapshot);
    EXPECT_EQ(MetaClassDescription::FindByExtension("snapshotsuite"), suite);
    EXPECT_EQ(snapshot->mTypeSymbol, Symbol("SoundBusSnapshot::Snapshot"));
    EXPECT_EQ(suite->mTypeSymbol, Symbol("SoundBusSnapshot::SnapshotSuite"));
    // The order is checked along with the names, since the list follows the description's member
    // chain.
    EXPECT_EQ(MemberNames(snapshot), (std::vector<std::string>{"mfFadeTime", "mBusVolumes"}));
    EXPECT_EQ(snapshot->mFirstMember->mMemberType, GetMetaClassDescription<float>());
    EXPECT_EQ(snapshot->mFirstMember->mNextMember->mMemberType, (GetMetaClassDescription<Map<Symbol, float>>()));
    EXPECT_EQ(MemberNames(suite), std::vector<std::string>{"mSnapshotMap"});
    EXPECT_EQ(suite->mFirstMember->mMemberType,
              (GetMetaClassDescription<Map<Symbol, Handle<Snapshot>>>()));
    for (MetaClassDescription* type : {snapshot, suite})
        for (MetaMemberDescription* m = type->mFirstMember; m; m = m->mNextMember)
            EXPECT_EQ(m->mFlags, 0u) << m->mName;
    // The scene key takes values of exactly this handle type.
    EXPECT_STREQ(GetMetaClassDescription<Handle<SnapshotSuite>>()->mTypeName,
                 "class Handle<class SoundBusSnapshot::SnapshotSuite>");
    EXPECT_TRUE(GetMetaClassDescription<Handle<Snapshot>>()->HasFlags(MetaFlag_Handle));

    // New hands back an untyped object, and Delete from the same function table takes it away
    // again. In between, the defaults show: a one-second fade and no buses.
    auto* made = static_cast<Snapshot*>(snapshot->mTypeFunctions->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mfFadeTime, 1.0f);
    EXPECT_TRUE(made->mBusVolumes.empty());
    snapshot->mTypeFunctions->Delete(made);
}

TEST_F(SoundBusSnapshotTypes, SnapshotsAndSuitesLoadAndAreWrittenAgainByteForByte) {
    Snapshot duck;
    duck.mfFadeTime = 0.25f;
    duck.mBusVolumes[Symbol("music")] = -12.0f;
    duck.mBusVolumes[Symbol("ambient")] = -3.5f;
    const std::vector<uint8_t> duckBytes = soundtest::StoredBytes(duck);
    // Stored as a resource so that the handle in the suite read back can load it.
    WriteResource("duck.bussnapshot", duckBytes);
    SnapshotSuite suite;
    suite.mSnapshotMap[Symbol("sfx")] = SnapshotNamed("duck.bussnapshot");
    suite.mSnapshotMap[Symbol("voice")] = SnapshotNamed("hush.bussnapshot");
    const std::vector<uint8_t> suiteBytes = soundtest::StoredBytes(suite);
    SnapshotSuite empty;
    const std::vector<uint8_t> emptyBytes = soundtest::StoredBytes(empty);

    Snapshot back;
    ASSERT_TRUE(Read(duckBytes, &back, GetMetaClassDescription<Snapshot>()));
    EXPECT_EQ(back.mfFadeTime, 0.25f);
    ASSERT_EQ(back.mBusVolumes.size(), 2u);
    EXPECT_EQ(back.mBusVolumes[Symbol("music")], -12.0f);
    EXPECT_EQ(back.mBusVolumes[Symbol("ambient")], -3.5f);
    // Storing the object read back must give the same bytes, which also catches a difference the
    // member checks don't look at.
    EXPECT_EQ(soundtest::StoredBytes(back), duckBytes);

    SnapshotSuite suiteBack;
    ASSERT_TRUE(Read(suiteBytes, &suiteBack, GetMetaClassDescription<SnapshotSuite>()));
    ASSERT_EQ(suiteBack.mSnapshotMap.size(), 2u);
    const Handle<Snapshot>& sfx = suiteBack.mSnapshotMap[Symbol("sfx")];
    EXPECT_EQ(sfx.GetObjectName(), Symbol("duck.bussnapshot"));
    EXPECT_EQ(sfx.GetTypeDescription(), GetMetaClassDescription<Snapshot>());
    ASSERT_NE(sfx.GetObject(), nullptr) << "the handle loads the stored snapshot";
    EXPECT_EQ(sfx.GetObject()->mBusVolumes.size(), 2u);
    EXPECT_EQ(soundtest::StoredBytes(suiteBack), suiteBytes);

    SnapshotSuite emptyBack;
    ASSERT_TRUE(Read(emptyBytes, &emptyBack, GetMetaClassDescription<SnapshotSuite>()));
    EXPECT_TRUE(emptyBack.mSnapshotMap.empty());
    EXPECT_EQ(soundtest::StoredBytes(emptyBack), emptyBytes);

    for (const std::vector<uint8_t>* bytes : {&duckBytes, &suiteBytes}) {
        // Five bytes short, the data ends inside the object, and the read must report failure for
        // both types. Comparing the pointers tells which type the bytes belong to.
        std::vector<uint8_t> cut(bytes->begin(), bytes->end() - 5);
        Snapshot s;
        SnapshotSuite t;
        EXPECT_FALSE(bytes == &duckBytes ? Read(cut, &s, GetMetaClassDescription<Snapshot>())
                                         : Read(cut, &t, GetMetaClassDescription<SnapshotSuite>()));
    }
}

TEST_F(SoundBusSnapshotTypes, TheMixerSnapshotCopiesTheLevelsAndTheFadeTime) {
    Snapshot duck;
    duck.mfFadeTime = 0.5f;
    duck.mBusVolumes[Symbol("music")] = -6.0f;
    SoundSystemInternal::MixerSnapshot* made = duck.CreateMixerSnapshot();
    ASSERT_NE(made, nullptr);
    // The new object comes with one reference that belongs to the caller, so the test gives it up
    // by hand at the end.
    EXPECT_EQ(made->mRefCount.load(), 1);
    EXPECT_EQ(made->mfFadeTime, 0.5f);
    ASSERT_EQ(made->mLevels.size(), 1u);
    EXPECT_EQ(made->mLevels[Symbol("music")], -6.0f);
    SoundSystemInternal::PtrModifyRefCount(made, -1);
}

// ---- on authored buses ---------------------------------------------------------

constexpr float kMusic = 0.4f;

class SoundBusSnapshotPlay : public SceneTest, protected soundtest::SteppedSoundSystem {
protected:
    // Writes the whole project before the sound system is created, because the bus tree is taken
    // from the stored holder at creation. The clock is installed first, so that time moves with
    // the stepped frames.
    void SetUp() override {
        SceneTest::SetUp();
        soundtest::InstallClock();
        Choose();
        WriteFile("music.wav", audiotest::MakeWav(audiotest::Constant(kMusic, soundtest::kRate * 6)));
        // Both named sounds are silent, so a change in the measured level can come only from what
        // their snapshots do to the music bus.
        WriteFile("hush.wav", audiotest::MakeWav(std::vector<float>(soundtest::kRate * 6, 0.0f)));
        WriteFile("chime.wav", audiotest::MakeWav(std::vector<float>(soundtest::kRate * 6, 0.0f)));
        SoundBusSystem::BusHolder authored;
        authored.masterBus.children[String("music")] = SoundBusSystem::BusDescription();
        authored.masterBus.children[String("sfx")] = SoundBusSystem::BusDescription();
        WriteFile("master.audiobus", soundtest::StoredBytes(authored));
        Snapshot duck;
        duck.mfFadeTime = 0.05f;
        duck.mBusVolumes[Symbol("music")] = -12.0f;
        WriteFile("duck.bussnapshot", soundtest::StoredBytes(duck));
        SnapshotSuite suite;
        suite.mSnapshotMap[Symbol("sfx")] = SnapshotNamed("duck.bussnapshot");
        WriteFile("room.snapshotsuite", soundtest::StoredBytes(suite));
        SoundData::CreateDefaultPropertySet(location.get());
        // "hush.wav" names the snapshot itself; "chime.wav" only its bus.
        PropertySet hush;
        // The parent supplies the defaults; the set itself holds just the keys that differ from
        // them.
        hush.AddParent(scripttest::NamedSet(SoundData::kDefaultsFile));
        hush.SetKeyValue(SoundData::Keys::kBus, Symbol("sfx"));
        hush.SetKeyValue(SoundData::Keys::kBusSnapshot, SnapshotNamed("duck.bussnapshot"));
        StoreSet("hush.wav.prop", hush);
        PropertySet chime;
        chime.AddParent(scripttest::NamedSet(SoundData::kDefaultsFile));
        chime.SetKeyValue(SoundData::Keys::kBus, Symbol("sfx"));
        StoreSet("chime.wav.prop", chime);
        // A scene whose own agent names the suite.
        PropertySet module;
        StoreSet("module_scene.prop", module);
        PropertySet room;
        room.AddParent(scripttest::NamedSet("module_scene.prop"));
        room.SetKeyValue(Symbol("Scene Audio: Snapshot Suite"),
                         Handle<SnapshotSuite>(ResourceAddress(Symbol("room.snapshotsuite")),
                                               GetMetaClassDescription<SnapshotSuite>()));
        StoreSet("class_room.prop", room);
        // Scenes whose definitions are a hangar's reverb and one that does not load.
        WriteFile("click.wav", audiotest::MakeWav(audiotest::Constant(0.5f, soundtest::kRate / 20)));
        // Preset 11 is strong enough to leave a measurable tail. The other scene names a
        // definition that is not written, so its handle finds nothing to load.
        SoundReverbDefinition hangar = SoundSystemInternal::ReverbPresetToTarget(11);
        WriteFile("hangar.reverb", soundtest::StoredBytes(hangar));
        for (const auto& [file, definition] : {std::pair{"class_hangar.prop", "hangar.reverb"},
                                               std::pair{"class_dead.prop", "missing.reverb"}}) {
            PropertySet reverb;
            reverb.AddParent(scripttest::NamedSet("module_scene.prop"));
            reverb.SetKeyValue(Symbol("Scene Audio: Reverb Definition"),
                               Handle<SoundReverbDefinition>(ResourceAddress(Symbol(definition)),
                                                             GetMetaClassDescription<SoundReverbDefinition>()));
            StoreSet(file, reverb);
        }
        SceneProperties::Install();
        SoundSystem::Create();
        ASSERT_TRUE(SoundSystem::IsCreated());
        ASSERT_TRUE(Audio().AreBusesFromBusHolder());
        // The audio thread has the authored tree right after creation. The main-thread side is
        // checked once a frame has passed.
        Frame();
        ASSERT_TRUE(System().mbCustomBusTree);
    }
    // The controllers are let go before the sound system is released, and the clock is removed
    // after it, so that nothing playing outlives what it runs on.
    void TearDown() override {
        controllers.clear();
        Release();
        soundtest::RemoveClock();
        SceneTest::TearDown();
    }
    // Steps a sixtieth of a second of audio, then sleeps briefly in real time so that other
    // threads get to run.
    static std::vector<float> Frame() {
        std::vector<float> block = SteppedSoundSystem::Frame(1.0f / 60.0f);
        soundtest::SoundRig::SleepBriefly();
        return block;
    }
    // The left channel's level over `frames` frames.
    static double Level(int frames = 12) {
        // Joins the blocks first, so the RMS covers the whole span. Some callers drop the result
        // and use this just to let time pass: 6 frames are 100 ms.
        std::vector<float> all;
        for (int i = 0; i < frames; ++i) {
            const std::vector<float> block = Frame();
            all.insert(all.end(), block.begin(), block.end());
        }
        return audiotest::Rms(all, 0);
    }
    // A scene whose own agent inherits the class.
    Scene* OpenScene(const char* name, const char* agentClass) {
        // The scene built here is a template that is stored and then discarded; the one returned
        // is the copy loaded by name.
        auto scene = std::make_unique<Scene>();
        scene->mName = name;
        scene->AddAgentInfo(String(name), scripttest::NamedSet(agentClass));
        StoreScene(*scene);
        return AddNow(name);
    }
    PlaybackController* Play(const char* file, Symbol bus, Scene* scene = nullptr, float volume = 1.0f,
                             bool looping = true) {
        Handle<SoundData> sound(ResourceAddress(Symbol(file)), GetMetaClassDescription<SoundData>());
        HandleAndSoundEventName asset;
        asset.SetResource(sound.GetObjectInfo());
        Ptr<PlaybackController> controller(new PlaybackController());
        // A looping sound gets a length of 100 s, far beyond what a test plays, so it ends when a
        // test stops it and not by itself.
        controller->SetLength(looping ? 100.0f : 2.0f);
        controller->SetLooping(looping);
        controller->Play();
        ThreePtrRecord options;
        options.mpController = controller;
        options.mBus = bus;
        options.mpScene = Ptr<Scene>(scene);
        options.mfVolume = volume;
        SoundSystem::Play(asset, options);
        // The list keeps the controller alive until TearDown, which is what makes the plain
        // pointer returned here valid for the rest of the test.
        controllers.push_back(controller);
        return controller.get();
    }
    bool FramesUntilHeard() {
        // 300 frames are 5 s of audio, the limit for a sound to load. A silent file can't end this
        // wait, so it suits the music and the click.
        for (int i = 0; i < 300; ++i)
            if (soundtest::Peak(Frame()) > 0.0f) return true;
        return false;
    }
    SoundSystemInternal::MainThread::ChannelRecord* RecordOf(const char* file) {
        // Finds a playing sound by its file name. Records without an instance are passed over, and
        // null means that no channel plays the file.
        for (auto& [id, record] : System().mChannels)
            if (record.mpInstance &&
                record.mpInstance->mRequest.mAsset.mHandle.GetObjectName() == Symbol(file))
                return &record;
        return nullptr;
    }

    std::vector<Ptr<PlaybackController>> controllers;
};

// -12 dB is a factor of about 0.251, so the tone drops from 0.4 to about 0.1.
const double kDucked = kMusic * std::pow(10.0, -12.0 / 20.0);

TEST_F(SoundBusSnapshotPlay, ASoundsOwnSnapshotLowersTheBusesItListsWhileItPlays) {
    Play("music.wav", Symbol("music"));
    ASSERT_TRUE(FramesUntilHeard());
    EXPECT_NEAR(Level(), kMusic, 0.01);

    // The empty bus symbol lets the sound's own properties decide, and they name sfx. The snapshot
    // therefore lowers a bus other than the one its sound plays on.
    PlaybackController* hush = Play("hush.wav", Symbol());
    Level(6);  // the channel made and the 50 ms fade gone by
    ASSERT_NE(RecordOf("hush.wav"), nullptr);
    EXPECT_EQ(RecordOf("hush.wav")->mParams.mSnapshotName, Symbol("duck.bussnapshot"));
    EXPECT_EQ(RecordOf("hush.wav")->mParams.mBusName, Symbol("sfx"));
    EXPECT_NEAR(Level(), kDucked, 0.01);
    hush->Stop();
    Level(10);
    EXPECT_NEAR(Level(), kMusic, 0.01) << "the bus back at its level";

    // Played at half volume, the snapshot registers with half its levels.
    Play("hush.wav", Symbol(), nullptr, 0.5f);
    // The volume weights the level in decibels: 0.5 makes -12 dB into -6 dB, which leaves the tone
    // at about 0.2.
    Level(6);
    EXPECT_NEAR(Level(), kMusic * std::pow(10.0, -6.0 / 20.0), 0.01);
}

TEST_F(SoundBusSnapshotPlay, TheScenesSuiteNamesTheSnapshotForTheSoundsBus) {
    Scene* room = OpenScene("room.scene", "class_room.prop");
    ASSERT_NE(room, nullptr);
    // Checks that the key on the scene's agent has arrived and that its handle loads, so that a
    // later failure points at the playing and not at the scene.
    const HandleBase& suite = SceneCameras::GetSnapshotSuiteHandle(room);
    ASSERT_EQ(suite.GetObjectName(), Symbol("room.snapshotsuite")) << "the scene key loaded and stored";
    ASSERT_NE(suite.GetObject(), nullptr);

    Play("music.wav", Symbol("music"));
    ASSERT_TRUE(FramesUntilHeard());
    EXPECT_NEAR(Level(), kMusic, 0.01);
    // Outside the scene the chime names no snapshot.
    PlaybackController* loose = Play("chime.wav", Symbol());
    Level(6);
    // The chime's properties name a bus but no snapshot, and without a scene there is no suite to
    // look the bus up in.
    EXPECT_TRUE(RecordOf("chime.wav")->mParams.mSnapshotName.IsEmpty());
    EXPECT_NEAR(Level(), kMusic, 0.01);
    loose->Stop();
    Level(6);

    // The same sound played in the scene: its bus sfx is looked up in the room's suite, which
    // leads to the duck snapshot.
    Play("chime.wav", Symbol(), room);
    Level(6);
    ASSERT_NE(RecordOf("chime.wav"), nullptr);
    EXPECT_EQ(RecordOf("chime.wav")->mParams.mSnapshotName, Symbol("duck.bussnapshot"));
    EXPECT_NEAR(Level(), kDucked, 0.01);
}

TEST_F(SoundBusSnapshotPlay, TheScenesReverbDefinitionIsHeardInASoundsTail) {
    const struct {
        const char* scene;
        const char* agentClass;
        bool wet;
    } cases[] = {{"hangar.scene", "class_hangar.prop", true}, {"dead.scene", "class_dead.prop", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        // The earlier scene has to go first, so that the new one becomes the bottom scene, as
        // asserted below.
        Scene::RemoveAllScenes();
        Scene* scene = OpenScene(c.scene, c.agentClass);
        ASSERT_NE(scene, nullptr);
        ASSERT_EQ(Scene::GetBottomScene(), scene);
        // 36 frames are 600 ms, a little more than the half second the reverb takes to reach a new
        // target.
        Level(36);  // the target sent and reached
        // A definition that doesn't load must behave like preset 0, with no reverb heard.
        const SoundReverbDefinition expected = SoundSystemInternal::ReverbPresetToTarget(c.wet ? 11 : 0);
        EXPECT_FALSE(SoundSystemInternal::ReverbTarget::Differs(Audio().GetReverbTarget(), expected));
        EXPECT_EQ(Audio().GetReverbApplied().mbEnabled, expected.mbEnabled);
        EXPECT_NEAR(Audio().GetReverbApplied().mfDecayTime, expected.mfDecayTime, 1e-4);
        Play("click.wav", Symbol("sfx"), scene, 1.0f, false);
        ASSERT_TRUE(FramesUntilHeard());
        Level(6);  // the 50 ms click over, its dry sound gone
        // 18 frames are 300 ms of what follows the click. With the dry sound over, a level above
        // 1e-3 is reverb, and the scene without a definition must stay below 1e-4.
        const double tail = Level(18);
        if (c.wet)
            EXPECT_GT(tail, 1e-3);
        else
            EXPECT_LT(tail, 1e-4);
    }
}

}  // namespace soundauthoredbuses_test
