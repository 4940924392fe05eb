// Subtitles: ids and their wrap, the shown state over a controller's
// contribution with its create and destroy callbacks, sequences of two
// chores, advance requests, hidden lines.
#include "gameengine/dialog/language/subtitle.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/dialog/base/dialognames.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "scene/scenetest.h"

namespace subtitle_test {

std::vector<std::string> gEvents;

void OnCreate(int32_t id) { gEvents.push_back("create " + std::to_string(id)); }
void OnDestroy(int32_t id) { gEvents.push_back("destroy " + std::to_string(id)); }
void OnBegin(int32_t id) { gEvents.push_back("begin " + std::to_string(id)); }
void OnEnd(int32_t id) { gEvents.push_back("end " + std::to_string(id)); }

class Subtitles : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        gEvents.clear();
        Subtitle::SetNextID(1);
        Subtitle::GetCreateCallback().Add(MakeFunctionDelegate(&OnCreate));
        Subtitle::GetDestroyCallback().Add(MakeFunctionDelegate(&OnDestroy));
        Subtitle::GetBeginSequenceCallback().Add(MakeFunctionDelegate(&OnBegin));
        Subtitle::GetEndSequenceCallback().Add(MakeFunctionDelegate(&OnEnd));
        db.miUniqueID = 1;
        db.mProjectID = 1;
        AddLine(1, "a.lang", "Hello there", 0);
        AddLine(2, "b.lang", "[sighs]{face:sad}", 0);
        AddLine(3, "silent.lang", "Quietly", LanguageRes::eIsSilent);
        db.AddToMRUList();
    }
    void TearDown() override {
        subtitles.clear();
        Subtitle::ClearOpenSequences();
        Subtitle::GetCreateCallback().Clear();
        Subtitle::GetDestroyCallback().Clear();
        Subtitle::GetBeginSequenceCallback().Clear();
        Subtitle::GetEndSequenceCallback().Clear();
        controllers.clear();
        SceneTest::TearDown();
    }
    void AddLine(uint32_t index, const char* name, const char* text, uint32_t flags) {
        LanguageRes& line = db.mLanguageResources[LanguageDB::MakeResourceID(1, 1, index)];
        line.mID = LanguageDB::MakeResourceID(1, 1, index);
        line.mResName = Symbol(name);
        line.mFlags = Flags(flags);
        LanguageResLocal local;
        local.mText = String(text);
        line.mLocalData.PushBack(local);
    }
    // A subtitle showing the line on a new controller of that length.
    Subtitle& Show(const char* line, float length = 2.0f, const char* chore = "", uint32_t sequence = 0) {
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->SetLength(length);
        controller->SetEffectiveContribution(0.0f, false);
        controllers.push_back(controller);
        subtitles.push_back(std::make_unique<Subtitle>());
        Subtitle& s = *subtitles.back();
        s.mChoreName = String(chore);
        s.mSequenceFlags = sequence;
        s.DisplayLanguageRes(controller, Handle<LanguageRes>(Symbol(line)), &db);
        return s;
    }
    static void Contribute(Subtitle& s, float contribution) {
        s.mpController->SetEffectiveContribution(contribution, false);
        s.Update();
    }

    LanguageDB db;
    std::vector<Ptr<PlaybackController>> controllers;
    std::vector<std::unique_ptr<Subtitle>> subtitles;
};

TEST_F(Subtitles, IdsCountFromOneSkipLiveOnesAndWrapToOne) {
    Subtitle first, second, third;
    EXPECT_EQ(first.mID, 1);
    EXPECT_EQ(second.mID, 2);
    EXPECT_EQ(third.mID, 3);
    Subtitle::SetNextID(2);
    Subtitle fourth;
    EXPECT_EQ(fourth.mID, 4);  // 2 and 3 are taken
    Subtitle::SetNextID(0x7FFFFFFF);
    Subtitle last, wrapped;
    EXPECT_EQ(last.mID, 0x7FFFFFFF);
    EXPECT_EQ(wrapped.mID, 5);  // after the wrap, 1 to 4 are taken
    Subtitle copy(third);
    EXPECT_EQ(copy.mID, 6);
    EXPECT_EQ(Subtitle::FindById(6), &copy);
}

TEST_F(Subtitles, GetControllerHandsOutOneMoreReferenceOrNull) {
    Subtitle idle;
    Ptr<PlaybackController> out(new PlaybackController());
    idle.GetController(&out);
    EXPECT_EQ(out.get(), nullptr) << "no controller: the out pointer is cleared";

    Subtitle& s = Show("a.lang");
    PlaybackController* controller = s.mpController.get();
    ASSERT_NE(controller, nullptr);
    const int32_t before = controller->GetRefCount();
    {
        Ptr<PlaybackController> held;
        s.GetController(&held);
        EXPECT_EQ(held.get(), controller);
        EXPECT_EQ(controller->GetRefCount(), before + 1);
    }
    EXPECT_EQ(controller->GetRefCount(), before);
}

// A line learns its dialog run from its controller's id record without
// making one; the record's description makes none either, so a lookup that
// may create appends an entry holding nothing.
TEST_F(Subtitles, TheDialogRunIdIsLookedUpWithoutCreatingAndTheDescriptionMakesNoRecord) {
    struct Case {
        const char* what;
        int32_t tag;  // -1: no record on the controller
        int32_t expectedId;
        int32_t entries;
    };
    const Case cases[] = {{"no record", -1, -1, 0}, {"a record of run 7", 7, 7, 1}};
    for (const Case& c : cases) {
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->SetLength(2.0f);
        if (c.tag != -1) {
            auto* record = DialogInstanceRecords::NewInstanceID(c.tag);
            ASSERT_NE(record, nullptr);
            ASSERT_NE(controller->AddObjData(record, Symbol(DialogNames::kDialogInstanceName)), nullptr);
        }
        Subtitle s;
        s.DisplayLanguageRes(controller, Handle<LanguageRes>(Symbol("a.lang")), &db);
        EXPECT_EQ(s.mDlgInstanceID, c.expectedId) << c.what;
        EXPECT_EQ(controller->GetObjDataCount(), c.entries) << c.what << ": the lookup appends nothing";
        s.EndDisplay();
    }

    MetaClassDescription* d = GetMetaClassDescription<DialogInstanceRecords::InstanceID>();
    EXPECT_EQ(d->New(), nullptr);
    PlaybackController owner;
    EXPECT_EQ(owner.GetObjData<DialogInstanceRecords::InstanceID>(Symbol("run"), true), nullptr);
    EXPECT_EQ(owner.GetObjDataCount(), 1);
}

// A copy made through the description follows the source's controller with
// a reference of its own and keeps the line's database record locked for
// itself; the display agent and a pending advance stay with the source.
TEST_F(Subtitles, ACopyFollowsTheSourcesControllerWithReferencesOfItsOwn) {
    Subtitle& s = Show("a.lang");
    PlaybackController* controller = s.mpController.get();
    ASSERT_NE(controller, nullptr);
    HandleObjectInfo record(ResourceAddress(), nullptr, nullptr, false);
    s.SetDatabaseInfo(&record);
    s.mDlgInstanceID = 7;
    s.RequestAdvance();
    const int32_t references = controller->GetRefCount();
    const int32_t locks = record.GetLockCount();

    MetaClassDescription* d = GetMetaClassDescription<Subtitle>();
    ASSERT_NE(d->mTypeFunctions, nullptr);
    ASSERT_NE(d->mTypeFunctions->CopyConstruct, nullptr);
    alignas(Subtitle) unsigned char storage[sizeof(Subtitle)];
    d->mTypeFunctions->CopyConstruct(storage, &s);
    auto* copy = std::launder(reinterpret_cast<Subtitle*>(storage));
    EXPECT_NE(copy->mID, s.mID);
    EXPECT_EQ(Subtitle::FindById(copy->mID), copy);
    EXPECT_EQ(copy->mpController.get(), controller);
    EXPECT_EQ(controller->GetRefCount(), references + 1);
    EXPECT_EQ(copy->mpLanguageDB, &db);
    EXPECT_EQ(copy->mhLanguageDBInfo, &record);
    EXPECT_EQ(record.GetLockCount(), locks + 1);
    EXPECT_EQ(copy->mDlgInstanceID, 7);
    EXPECT_EQ(copy->mhLanguageRes.GetObjectName(), Symbol("a.lang"));
    EXPECT_FALSE(copy->mbAdvanceRequested);
    EXPECT_EQ(copy->mpDisplayAgent.Get(), nullptr);

    // The controller's end ends both displays.
    controller->Kill();
    EXPECT_EQ(copy->mpController.get(), nullptr);
    EXPECT_EQ(s.mpController.get(), nullptr);
    d->mTypeFunctions->Destroy(copy);
    EXPECT_EQ(record.GetLockCount(), locks);
    s.SetDatabaseInfo(nullptr);
}

TEST_F(Subtitles, AShownLineFiresCreateAndDestroyAndADisplayEndsTheEarlierOne) {
    Subtitle& s = Show("a.lang");
    s.Update();
    EXPECT_TRUE(gEvents.empty());  // no contribution yet
    Contribute(s, 1.0f);
    Contribute(s, 0.5f);
    EXPECT_EQ(gEvents, (std::vector<std::string>{"create 1"}));
    // Displayed again: destroy of the first display before create of the second.
    Ptr<PlaybackController> next(new PlaybackController());
    next->SetEffectiveContribution(0.0f, false);
    controllers.push_back(next);
    s.DisplayLanguageRes(next, Handle<LanguageRes>(Symbol("a.lang")), &db);
    Contribute(s, 1.0f);
    Contribute(s, 0.0f);
    EXPECT_EQ(gEvents, (std::vector<std::string>{"create 1", "destroy 1", "create 1", "destroy 1"}));

    // A text of annotations alone fires nothing.
    gEvents.clear();
    Subtitle& aside = Show("b.lang");
    Contribute(aside, 1.0f);
    aside.EndDisplay();
    EXPECT_TRUE(gEvents.empty());
    EXPECT_EQ(aside.mpController.get(), nullptr);
}

TEST_F(Subtitles, OnlyTheFirstOfTwoChoresBeginsASequenceAndTheLastToEndEndsIt) {
    Subtitle& a = Show("a.lang", 2.0f, "A", Subtitle::eBeginsSequence);
    Subtitle& b = Show("a.lang", 2.0f, "B", Subtitle::eBeginsSequence);
    Contribute(a, 1.0f);
    Contribute(b, 1.0f);
    EXPECT_TRUE(Subtitle::IsSequenceOpen(String("A")));
    EXPECT_TRUE(Subtitle::IsSequenceOpen(String("B")));
    EXPECT_EQ(gEvents, (std::vector<std::string>{"begin 1", "create 1", "create 2"}));
    gEvents.clear();

    Subtitle& endA = Show("a.lang", 2.0f, "A", Subtitle::eEndsSequence);
    Subtitle& stray = Show("a.lang", 2.0f, "C", Subtitle::eEndsSequence);
    Subtitle& endB = Show("a.lang", 2.0f, "B", Subtitle::eEndsSequence);
    for (Subtitle* s : {&endA, &stray, &endB}) {
        Contribute(*s, 1.0f);
        Contribute(*s, 0.0f);
    }
    EXPECT_EQ(gEvents, (std::vector<std::string>{"create 3", "destroy 3", "create 4", "destroy 4", "create 5",
                                                 "destroy 5", "end 5"}));
    // Clearing the open sequences leaves shown lines shown.
    Subtitle::ClearOpenSequences();
    EXPECT_GT(a.mShownContribution, 0.0f);
}

// Once a scene has finished opening (after its script callbacks) no
// sequence is open: the engine's subtitles clear them.
TEST_F(Subtitles, AnOpenedSceneStartsWithNoSequenceOpen) {
    Subtitle::Install();
    Subtitle& a = Show("a.lang", 2.0f, "A", Subtitle::eBeginsSequence);
    Contribute(a, 1.0f);
    ASSERT_TRUE(Subtitle::IsSequenceOpen(String("A")));
    StoreScene("room.scene", {});
    ASSERT_NE(OpenNow("room.scene"), nullptr);
    EXPECT_FALSE(Subtitle::IsSequenceOpen(String("A")));
    EXPECT_GT(a.mShownContribution, 0.0f) << "the line itself stays shown";
}

TEST_F(Subtitles, AnAdvanceSkipsTheLineNearestItsEndOnItsRootController) {
    Subtitle& longer = Show("a.lang", 2.0f);
    Subtitle& shorter = Show("a.lang", 2.0f);
    Ptr<PlaybackController> root(new PlaybackController());
    root->SetLength(10.0f);
    controllers.push_back(root);
    shorter.mpController->SetParent(root);
    longer.mpController->SetTime(0.5f);   // 1.5 s left
    shorter.mpController->SetTime(1.5f);  // 0.5 s left
    Contribute(longer, 1.0f);
    Contribute(shorter, 1.0f);
    Subtitle::AdvanceActive();
    EXPECT_FALSE(longer.mbAdvanceRequested);
    ASSERT_TRUE(shorter.mbAdvanceRequested);
    const float before = root->GetTime();
    shorter.Update();
    EXPECT_NEAR(root->GetTime(), before + 0.5f, 1e-5f);
    EXPECT_TRUE(root->TestFlags(PlaybackController::eTimeSetDirectly));
    EXPECT_FALSE(shorter.mbAdvanceRequested);

    // Without a controller the request waits.
    Subtitle idle;
    idle.RequestAdvance();
    idle.Update();
    EXPECT_TRUE(idle.mbAdvanceRequested);
}

// The text object hook as a record of its calls: the agent and whether a
// controller was given.
std::vector<std::string> gBinds;
bool RecordBind(Agent* agent, PlaybackController* controller, bool) {
    gBinds.push_back(agent->GetName().c_str() + std::string(controller ? " bound" : " let go"));
    return true;
}

// Scripts destroy a line's display agent as the line goes, often from the
// destroy callback: the subtitle lets the agent go without touching it.
TEST_F(Subtitles, ADisplayAgentDestroyedWhileBoundIsNeverTouchedAgain) {
    gBinds.clear();
    const SubtitleHooks saved = Subtitle::GetHooks();
    SubtitleHooks hooks = saved;
    hooks.mpBindTextObject = &RecordBind;
    Subtitle::SetHooks(hooks);
    StoreScene("subtitles.scene", {"line_text", "other_text"});
    Scene* scene = OpenNow("subtitles.scene");
    ASSERT_NE(scene, nullptr);
    Agent* shown = scenetest::Find("line_text");
    ASSERT_NE(shown, nullptr);

    Subtitle& s = Show("a.lang");
    s.SetDisplayAgent(shown);
    Contribute(s, 1.0f);
    Scene::DestroyAgent(scene, shown);
    Scene::ProcessDeferredAgentDeletions(scene);
    EXPECT_EQ(s.mpDisplayAgent.Get(), nullptr);
    Contribute(s, 0.0f);
    s.EndDisplay();
    // Another agent binds as before (the line has ended: no controller).
    Agent* other = scenetest::Find("other_text");
    ASSERT_NE(other, nullptr);
    s.SetDisplayAgent(other);
    s.SetDisplayAgent(nullptr);
    EXPECT_EQ(gBinds, (std::vector<std::string>{"line_text bound", "other_text let go", "other_text let go"}));
    Subtitle::SetHooks(saved);
}

// An agent bound before its line plays takes only the game language's
// direction when the line is displayed, not the line's controller; bound
// with no line it holds none.
TEST_F(Subtitles, AnAgentBoundBeforeTheLineTakesOnlyTheLanguagesDirectionWhenItIsDisplayed) {
    gBinds.clear();
    const SubtitleHooks saved = Subtitle::GetHooks();
    SubtitleHooks hooks = saved;
    hooks.mpBindTextObject = &RecordBind;
    hooks.mpSetTextRightToLeft = [](Agent* agent, bool) {
        gBinds.push_back(agent->GetName().c_str() + std::string(" direction"));
    };
    Subtitle::SetHooks(hooks);
    StoreScene("early.scene", {"early_text"});
    ASSERT_NE(OpenNow("early.scene"), nullptr);
    Agent* shown = scenetest::Find("early_text");
    ASSERT_NE(shown, nullptr);

    subtitles.push_back(std::make_unique<Subtitle>());
    Subtitle& s = *subtitles.back();
    s.SetDisplayAgent(shown);
    Ptr<PlaybackController> controller(new PlaybackController());
    controllers.push_back(controller);
    s.DisplayLanguageRes(controller, Handle<LanguageRes>(Symbol("a.lang")), &db);
    EXPECT_EQ(gBinds, (std::vector<std::string>{"early_text let go", "early_text direction"}));
    EXPECT_EQ(s.mpDisplayAgent.Get(), shown);
    s.EndDisplay();
    Subtitle::SetHooks(saved);
}

TEST_F(Subtitles, ASilentLineIsHiddenExceptUnderATimedTextRoot) {
    Subtitle& s = Show("silent.lang");
    EXPECT_TRUE(s.IsHidden());
    Contribute(s, 1.0f);
    EXPECT_TRUE(gEvents.empty());
    s.mpController->SetFlags(PlaybackController::eTextPlayback);
    EXPECT_FALSE(s.IsHidden());
    EXPECT_FALSE(Show("a.lang").IsHidden());
    EXPECT_EQ(Subtitle::FindByDlgInstance(-1), &s);
}

}  // namespace subtitle_test
