// The subtitle script functions from Lua: the four callback setters, a
// subtitle's line from a language database entry or a language resource
// (text cleaned by the preference, comments, speaker and its agent, the
// resource id), its controller's answers, the advance requests, and the
// display binding to the agents' text objects.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/dialog/base/dialognames.h"
#include "gameengine/dialog/legacy/legacydialoghooks.h"
#include "gameengine/dialog/language/subtitle.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/render/text/rendertext.h"
#include "gameengine/render/text/rendertext2.h"
#include "scene/scenetest.h"
#include "support/ownstepwork.h"

namespace luasubtitle_test {

// Stands in for the speaker-to-agent lookup. "GUIDE" gives "Guide"; any other speaker, the empty
// one included, gives an empty String, so a line without a prefix names no agent.
String SpeakerAgent(const String& speaker) { return speaker == String("GUIDE") ? String("Guide") : String(); }

// The fixture gives the tests a small language database, a scene of three agents and a speaker
// hook. Show makes a subtitle on a fresh controller, and Call or Run then reaches it from Lua by
// its number. Subtitle ids, callback lists and hooks are shared static state, so SetUp and
// TearDown must put them back around each test.
class LuaSubtitle : public SceneTest {
protected:
    void SetUp() override {
        // Before the fixture's script state is made, which takes them.
        Subtitle::Install();
        SceneTest::SetUp();
        // Restarts the numbering so that the first subtitle a test constructs is 1, the next 2,
        // and so on. The ids written into the scripts rely on this construction order.
        Subtitle::SetNextID(1);
        // The same two ones go to MakeResourceID in AddLine and in the id test, so change them
        // together.
        mDb.miUniqueID = 1;
        mDb.mProjectID = 1;
        // One line has bracketed comments at both ends and a speaker the hook knows; the other has
        // neither, which gives the getters their empty cases.
        AddLine(1, "a.lang", "GUIDE", "[sighs] Hello there [laughs]");
        AddLine(2, "b.lang", "", "Plain words");
        mDb.AddToMRUList();
        // Read, change and write back, so that only this one hook is replaced and others already
        // installed stay.
        LegacyDialogHooks hooks = LegacyDialogServices::GetHooks();
        hooks.mpActorToAgent = &SpeakerAgent;
        LegacyDialogServices::SetHooks(hooks);
        // Each agent is a different binding case: Speaker gets a text object, Other only a text
        // 2.0 object, and Mute no text object at all.
        StoreScene("subtitles.scene", {"Speaker", "Other", "Mute"});
        ASSERT_NE(AddNow("subtitles.scene"), nullptr);
        mpText = new RenderObject_Text(Ptr<Scene>());
        ASSERT_TRUE(scenetest::Find("Speaker")->GetNode()->AddObjData(mpText, Symbol()));
        mpText2 = new RenderObject_Text2(Ptr<Scene>());
        ASSERT_TRUE(scenetest::Find("Other")->GetNode()->AddObjData(mpText2, Symbol()));
    }
    void TearDown() override {
        // Subtitles go first, while the scene, the hooks and the controllers they refer to still
        // exist.
        mSubtitles.clear();
        Subtitle::ClearOpenSequences();
        // The lists are static and outlive the test, so a script function left in one would still
        // be there for the next test.
        for (CallbackList* list :
             {&Subtitle::GetCreateCallback(), &Subtitle::GetDestroyCallback(),
              &Subtitle::GetBeginSequenceCallback(), &Subtitle::GetEndSequenceCallback()})
            list->Clear();
        mControllers.clear();
        LegacyDialogServices::SetHooks(LegacyDialogHooks());
        // Runs only when a test started the preferences itself; the other tests have no such step
        // to undo.
        if (mbPreferences) ownstepwork::Run(ePhase_Shutdown, "31");
        SceneTest::TearDown();
        // Comes after the base teardown, mirroring SetUp, where Install comes before the base
        // setup.
        Subtitle::SetHooks(SubtitleHooks());
    }
    // Stores a record under its numeric resource id and also gives it a name, which is what Show
    // looks it up by. Using an index twice would add a second local entry to the same record
    // instead of replacing the first.
    void AddLine(uint32_t index, const char* name, const char* prefix, const char* text) {
        const uint32_t id = LanguageDB::MakeResourceID(1, 1, index);
        LanguageRes& line = mDb.mLanguageResources[id];
        line.mID = id;
        line.mResName = Symbol(name);
        LanguageResLocal local;
        local.mPrefix = String(prefix);
        local.mText = String(text);
        line.mLocalData.PushBack(local);
    }
    // The extra reference in mControllers keeps the controller alive until TearDown, whatever its
    // subtitle does with its own.
    Ptr<PlaybackController> NewController(float length, float time, float contribution) {
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->SetLength(length);
        controller->SetTime(time);
        controller->SetEffectiveContribution(contribution, false);
        mControllers.push_back(controller);
        return controller;
    }
    // A subtitle showing the database line on a new controller.
    Subtitle& Show(const char* line, float length = 2.0f, float time = 0.0f, float contribution = 1.0f) {
        // Held by pointer so that a Subtitle stays at its address when the vector grows; tests
        // keep the returned references across later Show calls.
        mSubtitles.push_back(std::make_unique<Subtitle>());
        Subtitle& s = *mSubtitles.back();
        s.DisplayLanguageRes(NewController(length, time, contribution), Handle<LanguageRes>(Symbol(line)),
                             &mDb);
        return s;
    }
    // Builds a one-argument call, such as "return SubtitleGetText(1)", and gives its result as
    // text.
    std::string Call(const std::string& function, int32_t id) {
        return Run1("return " + function + "(" + std::to_string(id) + ")");
    }

    // Members are destroyed in reverse order, so any subtitles still held go before the
    // controllers and this database.
    LanguageDB mDb;
    std::vector<Ptr<PlaybackController>> mControllers;
    std::vector<std::unique_ptr<Subtitle>> mSubtitles;
    RenderObject_Text* mpText = nullptr;
    RenderObject_Text2* mpText2 = nullptr;
    bool mbPreferences = false;
};

TEST_F(LuaSubtitle, EachSetterLeavesOnlyItsFunctionInItsList) {
    // Each function writes its own name before the id, so gSeen tells which one ran. The returned
    // 1 only confirms that the chunk was executed.
    ASSERT_EQ(Run1("function OnOne(id) gSeen = 'one ' .. id end function OnTwo(id) gSeen = 'two ' .. id end "
                   "return 1"),
              "1");
    const struct {
        const char* setter;
        CallbackList& (*list)();
    } rows[] = {{"SubtitleSetCreateCallback", &Subtitle::GetCreateCallback},
                {"SubtitleSetDestroyCallback", &Subtitle::GetDestroyCallback},
                {"SubtitleSetBeginSequenceCallback", &Subtitle::GetBeginSequenceCallback},
                {"SubtitleSetEndSequenceCallback", &Subtitle::GetEndSequenceCallback}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.setter);
        // Sets two functions in a row: a count of 1 and the answer "two 7" together show that the
        // second replaced the first rather than joining it.
        Run(std::string(row.setter) + "('OnOne') " + row.setter + "('OnTwo')");
        EXPECT_EQ(row.list().Count(), 1u);
        int32_t id = 7;
        row.list().Call(&id, GetMetaClassDescription<int32_t>());
        EXPECT_EQ(Run1("return gSeen"), "two 7");
        Run(std::string(row.setter) + "()");
        EXPECT_EQ(row.list().Count(), 1u) << "a missing name is the empty name";
        // Otherwise the next row could pass on the "two 7" left by this one.
        Run("gSeen = nil");
    }
}

TEST_F(LuaSubtitle, TheLineOfADatabaseEntryAndItsParts) {
    Show("a.lang");  // 1
    Show("b.lang");  // 2
    // A local, so it is destroyed when the test body ends, before TearDown runs.
    Subtitle blank;  // 3: shows nothing
    const std::string id = std::to_string(LanguageDB::MakeResourceID(1, 1, 1));
    // Number 3 exists but has no line, and 99 matches no subtitle; both answer with an empty
    // string, not with an error.
    const struct {
        const char* function;
        int32_t subtitle;
        std::string expected;
    } rows[] = {
        {"SubtitleGetText", 1, "Hello there"},  // cleaned while the preference is missing
        {"SubtitleGetTextComments", 1, "sighs, laughs"},
        {"SubtitleGetTextComments", 2, ""},
        {"SubtitleGetText", 2, "Plain words"},
        {"SubtitleGetPrefix", 1, "GUIDE"},
        {"SubtitleGetAgentName", 1, "Guide"},
        {"SubtitleGetAgentName", 2, ""},
        {"SubtitleGetLangResID", 1, id},
        {"SubtitleGetText", 3, ""},
        {"SubtitleGetPrefix", 3, ""},
        {"SubtitleGetLangResID", 3, ""},
        {"SubtitleGetText", 99, ""},
        {"SubtitleGetAgentName", 99, ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Call(row.function, row.subtitle), row.expected) << row.function << " " << row.subtitle;
    EXPECT_EQ(Run1("return SubtitleGetPrefix(1.7)"), "GUIDE") << "an id is truncated";
    EXPECT_EQ(Run1("return SubtitleGetText()"), "");

    // The preference off: the raw text.
    ownstepwork::Run(ePhase_Initialize, "21");
    // Set right after the initialize step, so that TearDown shuts it down even when a later
    // assertion ends the test early.
    mbPreferences = true;
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    ASSERT_NE(prefs, nullptr);
    prefs->SetKeyValue(Symbol(DialogNames::kStripDirectorsCommentsKey), false);
    EXPECT_EQ(Call("SubtitleGetText", 1), "[sighs] Hello there [laughs]");
    // The same key now holds an integer. Zero is not taken as false, so the text is cleaned as if
    // the preference were missing.
    prefs->SetKeyValue(Symbol(DialogNames::kStripDirectorsCommentsKey), int32_t(0));
    EXPECT_EQ(Call("SubtitleGetText", 1), "Hello there") << "not a bool: cleaned";
}

TEST_F(LuaSubtitle, TheLineOfALanguageResourceHasNoResourceId) {
    // The test's own record, as a database owns its records.
    auto resource = std::make_unique<LanguageResource>();
    resource->mPrefix = String("GUIDE");
    resource->mText = String("[aside] Over here");
    HandleBase handle;
    const Symbol name("line.langres");
    // The table is given a plain pointer while the unique_ptr keeps ownership, so the test itself
    // must end the record's life.
    HandleObjectTable::AddCacheObject(handle, resource.get(), GetMetaClassDescription<LanguageResource>(),
                                      false, &name);
    mSubtitles.push_back(std::make_unique<Subtitle>());
    mSubtitles.back()->DisplayLanguageResource(NewController(1.0f, 0.0f, 1.0f),
                                               Handle<LanguageResource>(handle));
    EXPECT_EQ(Call("SubtitleGetText", 1), "Over here");
    EXPECT_EQ(Call("SubtitleGetTextComments", 1), "aside");
    EXPECT_EQ(Call("SubtitleGetAgentName", 1), "Guide");
    EXPECT_EQ(Call("SubtitleGetLangResID", 1), "");
    // The subtitle must let go of the resource before the resource is deleted.
    mSubtitles.clear();
    resource.reset();  // leaves its record empty
}

TEST_F(LuaSubtitle, TheControllersAnswersAndTheRun) {
    Subtitle& shown = Show("a.lang", 3.0f, 1.0f, 0.5f);  // 1
    Subtitle bare;                                       // 2
    shown.mDlgInstanceID = 5;
    const struct {
        const char* call;
        const char* expected;
    } rows[] = {
        {"return SubtitleGetLength(1)", "3"},
        {"return SubtitleGetContribution(1)", "0.5"},
        {"return SubtitleGetDlgInstanceID(1)", "5"},
        {"return SubtitleGetController(1) ~= nil", "true"},
        {"return SubtitleGetLength(2)", "0"},
        {"return SubtitleGetContribution(2)", "0"},
        {"return SubtitleGetController(2)", "nil"},
        {"return SubtitleGetDlgInstanceID(2)", "nil"},  // -1 is none
        {"return SubtitleGetController(9)", "nil"},
        {"return SubtitleGetDlgInstanceID()", "nil"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Run1(row.call), row.expected) << row.call;
    // Goes through the Lua API because the text that Run1 returns could show only that a
    // controller came back, not that it is the subtitle's own.
    lua_getglobal(L, "SubtitleGetController");
    lua_pushinteger(L, 1);
    ASSERT_EQ(lua_pcallk(L, 1, 1, 0, 0, nullptr), LUA_OK);
    EXPECT_EQ(LuaGetPlaybackController(L, lua_gettop(L)), shown.mpController.get());
    // Drops the controller value that the call left on the stack.
    lua_settop(L, 0);
}

TEST_F(LuaSubtitle, AdvanceRequestsGoToTheNamedOrTheNearestEndingSubtitle) {
    Subtitle& far = Show("a.lang", 2.0f, 0.5f);           // 1.5 s to go
    Subtitle& near = Show("b.lang", 2.0f, 1.5f);          // 0.5 s
    // Only 0.1 s remains here, less than on the other two, so it would be picked if a contribution
    // of zero did not rule it out.
    Subtitle& silent = Show("b.lang", 2.0f, 1.9f, 0.0f);  // contributes nothing
    Run("AdvanceActiveSubtitles()");
    EXPECT_FALSE(far.mbAdvanceRequested);
    EXPECT_TRUE(near.mbAdvanceRequested);
    EXPECT_FALSE(silent.mbAdvanceRequested);
    // Id 1 is the far subtitle, which the general request passed over; 42 matches none and is
    // ignored.
    Run("SubtitleAdvanceToEnd(1) SubtitleAdvanceToEnd(42)");
    EXPECT_TRUE(far.mbAdvanceRequested);
    EXPECT_FALSE(silent.mbAdvanceRequested);
    // The request only sets a flag. Update acts on it by moving the controller from 0.5 to its
    // length, 2.0.
    far.Update();
    EXPECT_FLOAT_EQ(far.mpController->GetTime(), 2.0f) << "its line ends at its next update";
}

TEST_F(LuaSubtitle, TheDisplayBindsToTheAgentsTextObjectAndUnbindingLetsItGo) {
    Subtitle& s = Show("a.lang");
    PlaybackController* controller = s.mpController.get();
    Run("SubtitleBindDisplayAgent(1, 'Speaker')");
    EXPECT_EQ(s.mpDisplayAgent.Get(), scenetest::Find("Speaker"));
    EXPECT_EQ(mpText->mpPlaybackController.get(), controller);
    // The agent may be given as an agent value as well as by name.
    Run("SubtitleBindDisplayAgent(1, AgentFind('Other'))");
    EXPECT_EQ(mpText->mpPlaybackController.get(), nullptr) << "the agent before let go";
    EXPECT_EQ(mpText2->mpPlaybackController.get(), controller) << "a text 2.0 object when there is no other";
    // With no text object to bind, the subtitle still takes the agent, and the previous agent's
    // object is released.
    Run("SubtitleBindDisplayAgent(1, 'Mute')");
    EXPECT_EQ(s.mpDisplayAgent.Get(), scenetest::Find("Mute"));
    EXPECT_EQ(mpText2->mpPlaybackController.get(), nullptr);

    // Unbinding clears the named agent's object, whichever agent the subtitle shows on.
    mpText->SetPlaybackController(Ptr<PlaybackController>(controller));
    // The first call has a real agent but no such subtitle, the second a real subtitle but no such
    // agent.
    Run("SubtitleUnbindDisplayAgent(9, 'Speaker') SubtitleUnbindDisplayAgent(1, 'Nobody')");
    EXPECT_EQ(mpText->mpPlaybackController.get(), controller) << "no subtitle or no agent: nothing";
    Run("SubtitleUnbindDisplayAgent(1, 'Speaker')");
    EXPECT_EQ(mpText->mpPlaybackController.get(), nullptr);
    EXPECT_EQ(s.mpDisplayAgent.Get(), scenetest::Find("Mute")) << "the subtitle keeps its agent";
    Run("SubtitleBindDisplayAgent(1)");
    EXPECT_EQ(s.mpDisplayAgent.Get(), nullptr) << "no agent detaches";
}

}  // namespace luasubtitle_test
