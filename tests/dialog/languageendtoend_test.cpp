// End to end: with the dialog-graph system on and the master registry
// loaded, "english.langdb" becomes the current database and the game
// language; a line of a per-language database plays on a controller (the
// chore engine's request stands in for its "lang" track), the scripts'
// create and destroy callbacks get subtitle id 1 around the voice's length,
// and the line reads in english. The three files are engine-written and
// committed in tests/data/dialog.
#include <gtest/gtest.h>

#include <string>

#include "gameengine/animation/choreinst.h"
#include "gameengine/app/periodic.h"
#include "gameengine/app/preferences.h"
#include "gameengine/dialog/dialogengine.h"
#include "gameengine/dialog/dialoghooks.h"
#include "gameengine/dialog/languagedatabase.h"
#include "gameengine/dialog/languagedb.h"
#include "gameengine/dialog/lineplayback.h"
#include "gameengine/dialog/localization.h"
#include "gameengine/dialog/subtitle.h"
#include "gameengine/meta/metaoperations.h"
#include "gameengine/resource/resourcepatchset.h"
#include "gameengine/script/luafunction.h"
#include "gameengine/script/scriptmanager.h"
#include "scene/scenetest.h"
#include "support/fuzzseeds.h"

namespace languageendtoend_test {

constexpr float kVoiceLength = 1.5f;

class LanguageEndToEnd : public SceneTest {
protected:
    void TearDown() override {
        if (line) line->DoStop();
        line = nullptr;
        PlaybackController::DeleteUnreferenced();
        LUAFunction::RemoveAllFrom(Subtitle::GetCreateCallback());
        LUAFunction::RemoveAllFrom(Subtitle::GetDestroyCallback());
        LanguageDatabase::ReleaseCurrent();
        Localization::SetCurrentDatabaseHook(nullptr);
        Localization::SetPreferredDatabaseNameHook(nullptr);
        Localization::Shutdown();
        ScriptHooks::RegisterType(ScriptHooks::eType_LanguageResProxy, nullptr);
        DialogServices::SetHooks(DialogHooks());
        LinePlayback::SetHooks(LinePlaybackHooks());
        SceneTest::TearDown();
    }
    // The file as the engine writes it, checked against the committed copy
    // and stored in the test's folder.
    void Commit(const char* name, void* object, MetaClassDescription* type) {
        const containertest::Bytes bytes = scenetest::FileOfObject(object, type, false);
        ExpectCommittedSeed("dialog", name, std::string(bytes.begin(), bytes.end()));
        WriteFile(name, bytes);
    }
    double Number(const char* global) {
        lua_getglobal(L, global);
        const double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }

    Ptr<PlaybackController> line;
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

    DialogHooks hooks;
    hooks.mpIsDlg20SystemEnabled = [] { return true; };
    hooks.mpGetRegisteredVoiceLength = [](Symbol name) {
        return name == Symbol(String::Format("%u.wav", LanguageDB::MakeResourceID(1, 1, 1))) ? kVoiceLength
                                                                                             : 0.0f;
    };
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

    // The track's request, as the chore engine makes it when the line starts.
    LanguageRes track;
    track.mID = id;
    line = Ptr<PlaybackController>(new PlaybackController());
    LanguageDB* owner = nullptr;
    LanguageRes* stored = LanguageDB::FindLanguageRes(id, &owner, false);
    ASSERT_NE(stored, nullptr);
    line->SetLength(stored->GetLength(owner->GetLocalizeInfo(), true));
    EXPECT_FLOAT_EQ(line->GetLength(), kVoiceLength);
    // The chore engine hands the line its track's context, which the hooks
    // DialogEngine::Install registered read.
    ChoreResource choreTrack;
    choreTrack.mResName = Symbol("intro_1.lang");
    choreTrack.mBlocks.PushBack(ChoreResource::Block{0.0f, kVoiceLength});
    ChoreAgentInst agentInst;
    ChoreResourceContext request;
    request.mpAgentInst = &agentInst;
    request.mpResource = &choreTrack;
    request.mpController = line.get();
    ASSERT_EQ(Meta::PerformOperation(&track, GetMetaClassDescription<LanguageRes>(), nullptr,
                                     MetaOperation_AddToPlaybackController, &request),
              eMetaOp_Succeed);
    line->Play();

    float time = 0.0f;
    float createdAt = -1.0f, destroyedAt = -1.0f;
    for (int32_t frame = 0; frame < 60 && destroyedAt < 0.0f; ++frame) {
        PlaybackController::UpdateAll(0.05f, 0.05f);
        Periodic::UpdateAll();
        time += 0.05f;
        if (createdAt < 0.0f && Number("created") == 1) createdAt = time;
        if (destroyedAt < 0.0f && Number("destroyed") == 1) destroyedAt = time;
    }
    EXPECT_GT(createdAt, 0.0f);
    EXPECT_LE(createdAt, 0.1f);
    // The line ends with its controller, within the frames a start and a stop take.
    EXPECT_GE(destroyedAt, kVoiceLength - 1e-3f);
    EXPECT_LE(destroyedAt, kVoiceLength + 0.2f);

    EXPECT_EQ(LanguageDB::GetTextByID(LanguageResProxy{int32_t(id)}, true), "Good morning");
    EXPECT_EQ(LanguageDB::GetPrefixByID(LanguageResProxy{int32_t(id)}, true), "ANNA");
}

}  // namespace languageendtoend_test
