// End to end: with the dialog-graph system on and the master registry
// loaded, "english.langdb" becomes the current database and the game
// language; a chore whose "lang" track holds a line of a per-language
// database plays under a controller (Chore::CreateInstance) in engine frames
// over the stepped sound system's offline output: the line's voice file is
// heard through the sound system, the scripts' create and destroy callbacks
// get subtitle id 1 around the voice's length, and the line reads in
// english. The three files are engine-written and committed in
// tests/data/dialog. A chore of two lines voices each in its own block.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/shared/periodic.h"
#include "gameengine/app/prefs/preferences.h"
#include "gameengine/dialog/engine/dialogengine.h"
#include "gameengine/dialog/base/dialoghooks.h"
#include "gameengine/dialog/base/dialognames.h"
#include "gameengine/dialog/language/languagedatabase.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/dialog/language/lineplayback.h"
#include "gameengine/dialog/localization/localization.h"
#include "gameengine/dialog/language/subtitle.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/base/enginepreferences.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "gameengine/script/runtime/values/luafunction.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/sound/audiothread/samplecache.h"
#include "platform/audio/audiotestutil.h"
#include "scene/scenetest.h"
#include "dialog/dialogenginetest.h"
#include "sound/soundsystemfixture.h"
#include "support/fuzzseeds.h"
#include "support/ownstepwork.h"

namespace languageendtoend_test {

constexpr float kVoiceLength = 1.5f;
constexpr float kVoiceLevel = 0.4f;

class LanguageEndToEnd : public SceneTest, protected soundtest::SteppedSoundSystem {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        soundtest::InstallClock();
        Choose();
    }
    void TearDown() override {
        if (line) line->DoStop();
        line = nullptr;
        chore = Handle<Chore>();
        Release();
        soundtest::RemoveClock();
        LUAFunction::RemoveAllFrom(Subtitle::GetCreateCallback());
        LUAFunction::RemoveAllFrom(Subtitle::GetDestroyCallback());
        dialogenginetest::UndoInstall();
        SceneTest::TearDown();
    }
    // The file as the engine writes it, checked against the committed copy
    // and stored in the test's folder.
    void Commit(const char* name, void* object, MetaClassDescription* type) {
        const containertest::Bytes bytes = scenetest::FileOfObject(object, type, false);
        ExpectCommittedSeed("dialog", name, std::string(bytes.begin(), bytes.end()));
        WriteFile(name, bytes);
    }
    // The speakers' scene, and the chore loaded by name playing under the
    // line controller.
    void PlayChore(const char* name, const std::vector<std::string>& speakers) {
        StoreScene("stage.scene", speakers);
        Scene* stage = AddNow("stage.scene");
        ASSERT_NE(stage, nullptr);
        chore = Handle<Chore>(ResourceAddress(Symbol(name)), GetMetaClassDescription<Chore>());
        ASSERT_NE(chore.GetObject(), nullptr);
        line = Ptr<PlaybackController>(new PlaybackController());
        ASSERT_NE(chore->CreateInstance(stage, 0, nullptr, line.get(), true), nullptr);
        line->Play();
    }
    // The voice file opened on the audio layer's loader thread ahead of
    // the line, in passes that move no time on; false when it never opens.
    bool OpenVoiceAhead(Symbol name) {
        const SoundSystemInternal::SampleKey voice{name, location->GetName(), 0};
        Audio().GetSampleCache().RequestSound(voice, 0, 0.0f, -1.0f, 1000000);
        const auto voiceOpen = [&] {
            SoundSystemInternal::AudioThread::SampleCache::CacheEntry* entry =
                Audio().GetSampleCache().FindEntry(voice);
            return entry && !entry->mbOpenPending.load() && Audio().GetSampleCache().GetCachedSound(voice, false);
        };
        for (int32_t pass = 0; pass < 20000 && !voiceOpen(); ++pass) {
            SteppedSoundSystem::Frame(0.0f);
            soundtest::SoundRig::SleepBriefly();
        }
        return voiceOpen();
    }
    double Number(const char* global) {
        lua_getglobal(L, global);
        const double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }

    Ptr<PlaybackController> line;
    Handle<Chore> chore;
};

TEST_F(LanguageEndToEnd, ALinePlaysItsSubtitleInTheGameLanguage) {
    const uint32_t id = LanguageDB::MakeResourceID(1, 1, 1);
    {
        LanguageDatabase english;
        english.mName = String("english.langdb");
        LanguageResource greeting;
        greeting.mId = 1;
        greeting.SetText(String("Welcome back"));
        english.mLanguageResources[1] = greeting;
        Commit("english.langdb", &english, GetMetaClassDescription<LanguageDatabase>());

        LanguageDB intro;
        intro.miUniqueID = 1;
        intro.miNextUniqueID = 2;
        intro.mProjectID = 1;
        LanguageRes& res = intro.mLanguageResources[id];
        res.mID = id;
        res.mResName = Symbol("intro_1.lang");
        LanguageResLocal german, inEnglish;
        german.mPrefix = String("ANNA");
        german.mText = String("Guten Morgen");
        german.mLocalInfo = LocalizeInfo(2);
        inEnglish.mPrefix = String("ANNA");
        inEnglish.mText = String("Good morning");
        inEnglish.mLocalInfo = LocalizeInfo(1);
        res.mLocalData.PushBack(german);
        res.mLocalData.PushBack(inEnglish);
        Commit("intro_english.landb", &intro, GetMetaClassDescription<LanguageDB>());

        LocalizationRegistry master;
        master.mFlagIndexMap[Symbol("remaster")] = 0;
        master.mFlagIndexMapReverse[0] = Symbol("remaster");
        Commit("MasterLocalizationRegistry.locreg", &master, GetMetaClassDescription<LocalizationRegistry>());
    }

    // The line's recorded voice, found by the line's id.
    WriteFile(String::Format("%u.wav", id).c_str(),
              audiotest::MakeWav(audiotest::Constant(kVoiceLevel, int(soundtest::kRate * kVoiceLength))));
    // The chore with the line as its "lang" track, stored as the game's are;
    // authored before the sound system starts: the stepped audio thread
    // cannot answer the voice-length query a new track makes while the
    // voice is still opening.
    {
        Chore authored;
        authored.mName = String("intro_1.chore");
        const int32_t index = authored.AddResource(Symbol("intro_1.lang"), GetMetaClassDescription<LanguageRes>(),
                                                   0, HandleBase());
        ASSERT_GE(index, 0);
        authored.GetAgent(authored.FindOrAddAgent(String("ANNA")))->AddResourceIndex(index);
        ChoreResource* track = authored.GetResource(index);
        track->mResLength = kVoiceLength;
        track->mBlocks.PushBack(ChoreResource::Block{0.0f, kVoiceLength});
        authored.SetLength(kVoiceLength);
        WriteFile("intro_1.chore", scenetest::FileOfObject(&authored, GetMetaClassDescription<Chore>()));
    }
    SoundSystem::Create();
    ASSERT_TRUE(SoundSystem::IsCreated());
    // The audio thread's first pass starts it; then it answers queries.
    SteppedSoundSystem::Frame(0.0f);

    DialogHooks hooks;
    hooks.mpIsDlg20SystemEnabled = [] { return true; };
    DialogServices::SetHooks(hooks);
    DialogEngine::Install();
    Localization::Initialize();
    ASSERT_NE(Localization::GetMasterRegistry(), nullptr);

    // What the preferences' set-up does with the stored database name.
    GetPreferenceServices().mpSetCurrentLanguageDatabase(String("english.langdb"));
    ASSERT_NE(LanguageDatabase::GetCurrent().GetObject(), nullptr);
    EXPECT_EQ(LanguageDatabase::GetCurrent()->mName, "english.langdb");
    EXPECT_EQ(Localization::GetGameLanguageSymbol(), Symbol("english"));

    Handle<LanguageDB> database(
        String(LanguageDB::MakeDatabaseName(String("Intro.dlog"), String("english"))));
    ASSERT_NE(database.GetObject(), nullptr);
    EXPECT_EQ(LanguageDB::GetListHead(), database.GetObject());

    ScriptManager::RunString(String("created, destroyed = -1, -1\n"
                                    "function OnCreate(id) created = id end\n"
                                    "function OnDestroy(id) destroyed = id end\n"),
                             false);
    LUAFunction::AddToList(Subtitle::GetCreateCallback(), String("OnCreate"));
    LUAFunction::AddToList(Subtitle::GetDestroyCallback(), String("OnDestroy"));
    Subtitle::SetNextID(1);

    PlayChore("intro_1.chore", {"ANNA"});
    ASSERT_FALSE(HasFatalFailure());

    // The voice opens on the audio layer's loader thread, in real time: it
    // is opened ahead, in passes that move no time on, so that the line's
    // clock and the voice start together however long the opening takes (a
    // voice that started late would still be within its tail when the line
    // ends, and play on).
    ASSERT_TRUE(OpenVoiceAhead(Symbol(String::Format("%u.wav", id).c_str()))) << "the voice never opened";

    // Engine frames: controllers, sound, the audio thread and its output.
    float time = 0.0f, heardAt = -1.0f, level = 0.0f;
    float createdAt = -1.0f, destroyedAt = -1.0f;
    for (int32_t frame = 0; frame < 200 && destroyedAt < 0.0f; ++frame) {
        const float peak = soundtest::Peak(SteppedSoundSystem::Frame(0.05f));
        Periodic::UpdateAll();
        time += 0.05f;
        if (peak > 0.0f && heardAt < 0.0f) heardAt = time;
        level = std::max(level, peak);
        if (createdAt < 0.0f && Number("created") == 1) createdAt = time;
        if (destroyedAt < 0.0f && Number("destroyed") == 1) destroyedAt = time;
        if (heardAt < 0.0f) soundtest::SoundRig::SleepBriefly();
    }
    EXPECT_GT(heardAt, 0.0f) << "the voice was never heard";
    EXPECT_NEAR(level, kVoiceLevel, 0.05f) << "the recorded voice's own level";
    EXPECT_GT(createdAt, 0.0f);
    EXPECT_LE(createdAt, 0.1f);
    // The line ends with its controller, within the frames a start and a stop take.
    EXPECT_GE(destroyedAt, kVoiceLength - 1e-3f);
    EXPECT_LE(destroyedAt, kVoiceLength + 0.2f);
    // And the voice with it.
    for (int32_t frame = 0; frame < 4; ++frame)
        SteppedSoundSystem::Frame(0.05f);
    EXPECT_EQ(soundtest::Peak(SteppedSoundSystem::Frame(0.05f)), 0.0f) << "the voice outlived its line";

    EXPECT_EQ(LanguageDB::GetTextByID(LanguageResProxy{id}, true), "Good morning");
    EXPECT_EQ(LanguageDB::GetPrefixByID(LanguageResProxy{id}, true), "ANNA");
}

// A chore of two lines in blocks one after the other, as the tools and the
// dialog graph's exchanges make them: each line's voice is heard in its own
// block on the chore's clock, the second's not before its block comes, and
// nothing after.
TEST_F(LanguageEndToEnd, EachLineOfAChoreIsVoicedInItsOwnBlock) {
    const uint32_t ids[] = {LanguageDB::MakeResourceID(1, 2, 1), LanguageDB::MakeResourceID(1, 2, 2)};
    const char* const speakers[] = {"ANNA", "BOB"};
    const float levels[] = {0.4f, 0.2f};
    constexpr float kBlock = 1.0f;
    {
        LanguageDB duet;
        duet.miUniqueID = 2;
        duet.mProjectID = 1;
        for (int i = 0; i < 2; ++i) {
            LanguageRes& res = duet.mLanguageResources[ids[i]];
            res.mID = ids[i];
            res.mResName = Symbol(String::Format("duet_%d.lang", i + 1).c_str());
            LanguageResLocal local;
            local.mPrefix = String(speakers[i]);
            local.mText = String("words");
            local.mLocalInfo = LocalizeInfo(1);
            res.mLocalData.PushBack(local);
            WriteFile(String::Format("%u.wav", ids[i]).c_str(),
                      audiotest::MakeWav(audiotest::Constant(levels[i], int(soundtest::kRate * kBlock))));
        }
        WriteFile("duet_english.landb",
                  scenetest::FileOfObject(&duet, GetMetaClassDescription<LanguageDB>(), false));
    }
    // The lines' database loaded, so the chore's tracks find their lines.
    Handle<LanguageDB> database(String("duet_english.landb"));
    ASSERT_NE(database.GetObject(), nullptr);
    // Authored before the sound system starts (see above).
    {
        Chore authored;
        authored.mName = String("duet.chore");
        for (int i = 0; i < 2; ++i) {
            const int32_t index =
                authored.AddResource(Symbol(String::Format("duet_%d.lang", i + 1).c_str()),
                                     GetMetaClassDescription<LanguageRes>(), 0, HandleBase());
            ASSERT_GE(index, 0);
            authored.GetAgent(authored.FindOrAddAgent(String(speakers[i])))->AddResourceIndex(index);
            ChoreResource* track = authored.GetResource(index);
            track->mResLength = kBlock;
            const float start = kBlock * float(i);
            track->mBlocks.PushBack(ChoreResource::Block{start, start + kBlock});
            // As the tools place a line: its time and contribution keyed for its block.
            ChoreResource::SetupDefaultControlValues(nullptr, nullptr, nullptr, track);
            BuildTransitionKeys(Ptr<ChoreResource>(track), 0, start, start + kBlock, 0.0f, true);
        }
        authored.SetLength(2.0f * kBlock);
        WriteFile("duet.chore", scenetest::FileOfObject(&authored, GetMetaClassDescription<Chore>()));
    }
    SoundSystem::Create();
    ASSERT_TRUE(SoundSystem::IsCreated());
    SteppedSoundSystem::Frame(0.0f);
    DialogEngine::Install();
    PlayChore("duet.chore", {"ANNA", "BOB"});
    ASSERT_FALSE(HasFatalFailure());

    // The loudest sample of each tenth of a second, by its start time.
    std::vector<float> peaks;
    for (int32_t frame = 0; frame < 30; ++frame) {
        peaks.push_back(soundtest::Peak(SteppedSoundSystem::Frame(0.1f, &ChoreInst::UpdateAllSyncValues)));
        Periodic::UpdateAll();
        // Voices open on the audio layer's loader thread, in real time.
        soundtest::SoundRig::SleepBriefly();
    }
    // Voices open on the loader thread in real time, so each may start a
    // little after its block does; the second never before its block, and
    // still speaking in its second half.
    const auto near = [](float peak, float level) { return std::fabs(peak - level) < 0.05f; };
    bool first = false, second = false;
    for (int32_t tenth = 0; tenth < 10; ++tenth) {
        SCOPED_TRACE(tenth);
        EXPECT_TRUE(peaks[size_t(tenth)] == 0.0f || near(peaks[size_t(tenth)], levels[0]))
            << peaks[size_t(tenth)];
        first = first || near(peaks[size_t(tenth)], levels[0]);
    }
    for (int32_t tenth = 15; tenth < 20; ++tenth)
        second = second || near(peaks[size_t(tenth)], levels[1]);
    EXPECT_TRUE(first) << "the first line's voice in its block";
    EXPECT_TRUE(second) << "the second line's voice in its block";
    for (int32_t tenth = 27; tenth < 30; ++tenth)
        EXPECT_EQ(peaks[size_t(tenth)], 0.0f) << tenth;
}

// A line of the older language system on a chore's track, as the legacy
// exchanges build their chores: with "english.langdb" current, the track's
// line is found by its name, its subtitle reaches the scripts' create
// callback with id 1 and reads the database's text, and its voice file is
// heard in the track's block. (The track runs on the chore's controller for
// the track, a child of the chore's own.)
TEST_F(LanguageEndToEnd, AnOlderLineOnAChoreTrackShowsItsSubtitleAndIsVoiced) {
    constexpr float kBlock = 1.0f;
    constexpr float kLevel = 0.3f;
    {
        LanguageDatabase english;
        english.mName = String("english.langdb");
        LanguageResource welcome;
        welcome.mId = 7;
        welcome.mPrefix = String("ANNA");
        welcome.SetText(String("Welcome back"));
        english.mLanguageResources[7] = welcome;
        WriteFile("english.langdb", scenetest::FileOfObject(&english, GetMetaClassDescription<LanguageDatabase>(), false));
    }
    // Current before the chore is authored: the track's line is found by
    // its name in the database current when the handle loads.
    LanguageDatabase::SetCurrent(String("english.langdb"));
    ASSERT_NE(LanguageDatabase::GetCurrent().GetObject(), nullptr);
    WriteFile("7.wav", audiotest::MakeWav(audiotest::Constant(kLevel, int(soundtest::kRate * kBlock))));
    {
        Chore authored;
        authored.mName = String("older.chore");
        const int32_t index =
            authored.AddResource(Symbol("7.langres"), GetMetaClassDescription<LanguageResource>(), 0, HandleBase());
        ASSERT_GE(index, 0);
        authored.GetAgent(authored.FindOrAddAgent(String("ANNA")))->AddResourceIndex(index);
        ChoreResource* track = authored.GetResource(index);
        track->mResLength = kBlock;
        track->mBlocks.PushBack(ChoreResource::Block{0.0f, kBlock});
        authored.SetLength(kBlock);
        WriteFile("older.chore", scenetest::FileOfObject(&authored, GetMetaClassDescription<Chore>()));
    }
    SoundSystem::Create();
    ASSERT_TRUE(SoundSystem::IsCreated());
    SteppedSoundSystem::Frame(0.0f);
    DialogEngine::Install();

    ScriptManager::RunString(String("created = -1\nfunction OnCreate(id) created = id end\n"), false);
    LUAFunction::AddToList(Subtitle::GetCreateCallback(), String("OnCreate"));
    Subtitle::SetNextID(1);
    PlayChore("older.chore", {"ANNA"});
    ASSERT_FALSE(HasFatalFailure());
    // The voice opened ahead on the loader thread, as above, so that it is
    // heard within its block however long the opening takes.
    ASSERT_TRUE(OpenVoiceAhead(Symbol("7.wav"))) << "the voice never opened";
    float level = 0.0f;
    bool shown = false;
    for (int32_t frame = 0; frame < 15; ++frame) {
        level = std::max(level, soundtest::Peak(SteppedSoundSystem::Frame(0.1f, &ChoreInst::UpdateAllSyncValues)));
        Periodic::UpdateAll();
        if (Subtitle* subtitle = Subtitle::FindById(1); subtitle && !shown && Number("created") == 1) {
            shown = true;
            LanguageResource* record = subtitle->mhLanguageResource.GetObject();
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->GetText(), "Welcome back");
            // The track's own controller, under the chore's.
            PlaybackController* track = subtitle->mpController.get();
            ASSERT_NE(track, nullptr);
            EXPECT_EQ(track->GetParent(), line.get());
            EXPECT_EQ(track->GetPriority(), 10000);
            EXPECT_TRUE(track->TestFlags(PlaybackController::eVoice));
        }
        soundtest::SoundRig::SleepBriefly();
    }
    EXPECT_TRUE(shown) << "the scripts never heard of the line's subtitle";
    EXPECT_NEAR(level, kLevel, 0.05f) << "the line's voice file in its block";
}

// The game preferences of a fresh start hold no language yet when the sound
// system is made, so it cannot follow the key then. Choosing the game
// language tells the events' user language at once, and from then on the
// system follows the key the choice wrote: a later change of the key (the
// player's) reaches it through the key's callback; an unknown name leaves it.
TEST_F(LanguageEndToEnd, TheChosenGameLanguageBecomesTheEventsUserLanguageAndTheKeyIsFollowedFromThen) {
    ownstepwork::Run(ePhase_Initialize, "21");
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    ASSERT_NE(prefs, nullptr);
    EnginePreferences::SetSource([] { return GameEngine::GetPreferencesObject(); });
    SoundSystem::SetUserLanguageIndex(0);
    auto* germanSet = new ResourcePatchSet();
    germanSet->SetName(Symbol("german"));
    germanSet->GetFlags() |= ResourcePatchSet::eResourceSetEnabled;

    const Symbol key = DialogNames::kGameLanguageKey;
    ASSERT_FALSE(prefs->ExistKey(key, true));
    SoundSystem::Create();
    ASSERT_TRUE(SoundSystem::IsCreated());
    SteppedSoundSystem::Frame(0.0f);
    DialogEngine::Install();
    Localization::Initialize();

    struct Case {
        const char* chosen;  // through the game language, else the key's text
        const char* written;
        uint32_t expected;  // the built-in table's index
    };
    const Case cases[] = {
        {"german", nullptr, 2},             // chosen: at once, before any callback ran
        {nullptr, "french", 3},             // the key written later: its callback
        {nullptr, "no such language", 3},   // unknown: unchanged
        {"english", nullptr, 1},            // chosen again
    };
    for (const Case& c : cases) {
        if (c.chosen) {
            Localization::SetGameLanguage(String(c.chosen));
        } else {
            prefs->SetKeyValue<String>(key, String(c.written));
            PropertySet::FlushPendingCallbacks();
        }
        const char* name = c.chosen ? c.chosen : c.written;
        EXPECT_EQ(SoundSystem::GetUserLanguageIndex(), c.expected) << name;
        EXPECT_EQ(SoundSystemInternal::GetUserLanguageIndex(), int32_t(c.expected)) << name;
    }

    Release();
    SoundSystem::SetUserLanguageIndex(0);
    EnginePreferences::SetSource(nullptr);
    ResourcePatchSet::DestroyAll();
    ownstepwork::Run(ePhase_Shutdown, "31");
}

}  // namespace languageendtoend_test
