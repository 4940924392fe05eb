// Timed text: the lines it keeps (action lines out, annotation-only lines in
// but not counted as text), the sequence flags, line lengths from the text
// or the voice, the chore mode switch, and the hurried end of a run.
#include <gtest/gtest.h>

#include <algorithm>

#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/sound/resources/sounddata.h"
#include "dialog/legacyruntimetest.h"

namespace {

bool IsAction(const String& speaker) { return speaker == "ACTION"; }

class TimedTextTest : public LegacyRuntimeTest {
protected:
    void SetUp() override {
        LegacyRuntimeTest::SetUp();
        LegacyDialogHooks hooks = LegacyDialogServices::GetHooks();
        hooks.mpIsActionActor = &IsAction;
        LegacyDialogServices::SetHooks(hooks);
        NewResource();
    }
    // An exchange of lines with those language ids, their proxies refreshed
    // as a loaded resource's are.
    DialogExchange* Exchange(std::initializer_list<int32_t> ids) {
        DialogItem* item = AddSoloItem("bark", 1);
        DialogExchange* exchange = item->GetExchange(0);
        for (int32_t id : ids) {
            DialogLine* line = exchange->AddLine();
            line->mLangResProxy.mLangID = id;
            line->mLangResProxy.Refresh();
        }
        return exchange;
    }
    // Frames until the timed text is ready again; the seconds they took.
    float PlayLine(TimedText& text) {
        float seconds = 0.0f;
        for (int32_t frame = 0; frame < 400 && !text.IsReady(); ++frame) {
            PlaybackController::UpdateAll(0.05f, 0.05f);
            seconds += 0.05f;
        }
        return seconds;
    }
};

TEST_F(TimedTextTest, ActionLinesArePassedOverAndTheTextLinesMarkTheSequence) {
    UseLines({{1, "HERO", "Hello."}, {2, "ACTION", "{walks away}"}, {3, "GRETA", "Goodbye."}});
    TimedText text(-1, Exchange({1, 2, 3}));
    EXPECT_EQ(text.GetLineCount(), 2);
    EXPECT_EQ(text.GetFirstTextLine(), 0);
    EXPECT_EQ(text.GetLastTextLine(), 1);
    ASSERT_NE(text.GetLine(1), nullptr);
    EXPECT_EQ(text.GetLine(1)->GetId(), 3);
    text.Update();
    EXPECT_EQ(text.GetSubtitle()->mSequenceFlags, uint32_t(Subtitle::eBeginsSequence));
    EXPECT_EQ(text.GetSubtitle()->mhLanguageResource.GetObject()->GetId(), 1);
    PlayLine(text);
    text.Update();
    EXPECT_EQ(text.GetSubtitle()->mSequenceFlags, uint32_t(Subtitle::eEndsSequence));
    EXPECT_EQ(text.GetSubtitle()->mhLanguageResource.GetObject()->GetId(), 3);
    PlayLine(text);
    text.Update();
    EXPECT_TRUE(text.IsDone());
}

TEST_F(TimedTextTest, ALineOfOnlyADirectorsCommentPlaysButIsNoText) {
    UseLines({{1, "HERO", "[looks around]"}, {2, "HERO", "Anyone here?"}});
    TimedText text(-1, Exchange({1, 2}));
    EXPECT_EQ(text.GetLineCount(), 2);
    EXPECT_EQ(text.GetFirstTextLine(), 1);
    EXPECT_EQ(text.GetLastTextLine(), 1);
    text.Update();
    EXPECT_EQ(text.GetSubtitle()->mSequenceFlags, 0u);
    EXPECT_FLOAT_EQ(text.GetController()->GetLength(), 1.0f) << "the minimum display time";
}

TEST_F(TimedTextTest, ALineLastsForItsTextOrItsVoice) {
    Handle<SoundData> voice;
    auto* sound = new SoundData();
    sound->SetLength(3.2f);
    ObjCacheMgr::AddCachedObject(voice, ResourceAddress(String("greta_1.wav")), sound,
                                 GetMetaClassDescription<SoundData>());
    {
        LanguageDatabase database;
        database.mName = String("english.langdb");
        for (int32_t id : {1, 2}) {
            LanguageResource& record = database.mLanguageResources[id];
            record.mId = id;
            record.mPrefix = String("GRETA");
            record.SetText(String("Twenty bytes of text"));  // 20 bytes
        }
        database.mLanguageResources[2].SetVoiceData(voice);
        WriteFile("english.langdb",
                  scenetest::FileOfObject(&database, GetMetaClassDescription<LanguageDatabase>(), false));
        LanguageDatabase::SetCurrent(String("english.langdb"));
    }
    TimedText text(-1, Exchange({1, 2}));
    text.Update();
    EXPECT_FLOAT_EQ(text.GetController()->GetLength(), 1.5f) << "20 x 0.075 s";
    // Its controller ends at its length; the start and the end take a frame each.
    const float first = PlayLine(text);
    EXPECT_GE(first, 1.5f - 1e-3f);
    EXPECT_LE(first, 1.5f + 0.16f);
    text.Update();
    EXPECT_FLOAT_EQ(text.GetController()->GetLength(), 3.2f) << "the voice's length";
    const float second = PlayLine(text);
    EXPECT_GE(second, 3.2f - 1e-3f);
    EXPECT_LE(second, 3.2f + 0.16f);
}

// A line's record is looked up in the database current when the line
// plays: a record with the id 0 plays like any other, and a database
// switch between the making and the playing gives the new database's line
// (the old database may be gone by then).
TEST_F(TimedTextTest, EachLineIsTheRecordOfItsIdInTheDatabaseCurrentWhenItPlays) {
    UseLines({{0, "HERO", "Zero."}, {1, "HERO", "One."}});
    TimedText text(-1, Exchange({0, 1}));
    EXPECT_EQ(text.GetLineCount(), 2);
    EXPECT_EQ(text.GetFirstTextLine(), 0);
    text.Update();
    ASSERT_FALSE(text.IsDone());
    ASSERT_NE(text.GetSubtitle()->mhLanguageResource.GetObject(), nullptr);
    EXPECT_EQ(text.GetSubtitle()->mhLanguageResource.GetObject()->GetText(), "Zero.");
    PlayLine(text);
    UseLines({{1, "HERO", "Eins."}}, "german.langdb");
    text.Update();
    ASSERT_NE(text.GetSubtitle()->mhLanguageResource.GetObject(), nullptr);
    EXPECT_EQ(text.GetSubtitle()->mhLanguageResource.GetObject()->GetText(), "Eins.");
}

TEST_F(TimedTextTest, TheChoreSwitchChangesOnlyLaterTimedTexts) {
    UseLines({{1, "HERO", "Hello."}});
    TimedText before(-1, Exchange({1}));
    ScriptManager::RunString(String("TimedTextUseCreateChores()"), false);
    ASSERT_TRUE(*TimedText::UseCreateChoresFlag());
    TimedText after(-1, Exchange({1}));
    EXPECT_FALSE(before.IsChoreMode());
    EXPECT_TRUE(after.IsChoreMode());
    EXPECT_EQ(before.GetLineCount(), 1);
    EXPECT_FALSE(after.GetChoreController()) << "the line is no line of the per-language databases";
    after.Update();
    EXPECT_TRUE(after.IsDone()) << "a chore that cannot be built reports the exchange over at once";
}

TEST_F(TimedTextTest, TheEndOfTheRunDuringTheFirstOfThreeLinesEndsTheTextAfterIt) {
    UseLines({{1, "HERO", "One."}, {2, "HERO", "Two."}, {3, "HERO", "Three."}});
    TimedText text(-1, Exchange({1, 2, 3}));
    text.Update();
    EXPECT_EQ(text.GetLinesLeft(), 2);
    text.OnDialogEnd();
    EXPECT_EQ(text.GetLinesLeft(), 0);
    for (int32_t frame = 0; frame < 3 && !text.IsReady(); ++frame) {
        Periodic::UpdateAll();
        PlaybackController::UpdateAll(0.05f, 0.05f);
    }
    ASSERT_TRUE(text.IsReady()) << "the subtitle hurried the line to its end";
    text.Update();
    EXPECT_TRUE(text.IsDone());
}

TEST_F(TimedTextTest, InChoreModeAChoreSpeaksTheLinesAndItsEndTellsTheRun) {
    const uint32_t id = LanguageDB::MakeResourceID(1, 1, 1);
    {
        LanguageDB database;
        database.miUniqueID = 1;
        database.miNextUniqueID = 2;
        database.mProjectID = 1;
        LanguageRes& line = database.mLanguageResources[id];
        line.mID = id;
        line.mResName = Symbol("bark_1.lang");
        LanguageResLocal local;
        local.mPrefix = String("GUARD");
        local.mText = String("Move along.");
        line.mLocalData.PushBack(local);
        WriteFile("bark.landb", scenetest::FileOfObject(&database, GetMetaClassDescription<LanguageDB>(), false));
    }
    Handle<LanguageDB> lines(String("bark.landb"));
    ASSERT_NE(lines.GetObject(), nullptr);
    Exchange({int32_t(id)});
    *TimedText::UseCreateChoresFlag() = true;
    const int32_t run = Run("bark");
    RunFrame();
    TimedText* text = DialogUI::Get().FindElementForDialog(run);
    ASSERT_NE(text, nullptr);
    PlaybackController* chore = text->GetChoreController().get();
    ASSERT_NE(chore, nullptr);
    EXPECT_TRUE(chore->TestFlags(PlaybackController::eTextPlayback));
    EXPECT_EQ(chore->GetPriority(), TimedText::kChorePriority);
    EXPECT_GT(chore->GetLength(), 0.0f);
    EXPECT_NE(chore->GetObjData<Chore>(Symbol(TimedText::kGeneratedChoreName), false), nullptr);
    float seconds = 0.0f;
    while (Find(run) && seconds < 10.0f) {
        RunFrame(0.1f);
        seconds += 0.1f;
    }
    EXPECT_EQ(Find(run), nullptr) << "the chore's end ended the exchange, the item and the run";
    EXPECT_GE(seconds, 0.9f) << "the line's estimated 1 s";
    lines = Handle<LanguageDB>();
}

// A chore-mode timed text stays ready once its chore is over, and the queue
// deletes it only in a later update: it tells the run once, so the exchange
// the run plays next is not ended by it.
TEST_F(TimedTextTest, InChoreModeTheRunIsToldOnceAndTheNextExchangePlaysOn) {
    DialogBranch* start = AddDialog("talk")->GetStartBranch();
    AddItem(start, "one")->GetExchange(0)->mhChore = CachedChore("one.chore", 5.0f);
    AddItem(start, "two")->GetExchange(0)->mhChore = CachedChore("two.chore", 5.0f);
    const int32_t run = DialogManager::Get().Run(handle, String("talk"), String(""));
    const std::string id = std::to_string(run);
    RunFrame();
    Find(run)->SelectChoice(0);
    RunFrame();
    ASSERT_NE(Find(run)->GetCurrentItemInstance(), nullptr);
    *TimedText::UseCreateChoresFlag() = true;
    // No exchange to build a chore from: ready at once, as after its chore.
    TimedText text(run, nullptr);
    ASSERT_TRUE(text.IsReady());
    legacyruntimetest::Take();
    RunFrames(2);
    EXPECT_TRUE(text.IsDone());
    const std::vector<std::string> first = legacyruntimetest::Take();
    EXPECT_EQ(std::count(first.begin(), first.end(), "exchange end " + id), 1) << "the first item's exchange";

    Find(run)->SelectChoice(1);
    RunFrames(3);
    const std::vector<std::string> second = legacyruntimetest::Take();
    EXPECT_EQ(std::count(second.begin(), second.end(), "exchange begin " + id), 1);
    EXPECT_EQ(std::count(second.begin(), second.end(), "exchange end " + id), 0) << "the second plays on";
    ASSERT_NE(Find(run), nullptr);
    ASSERT_NE(Find(run)->GetCurrentItemInstance(), nullptr);
    EXPECT_TRUE(Find(run)->GetCurrentItemInstance()->mpController) << "its chore plays";
    DialogManager::Get().StopAll();
    RunFrames(3);
    EXPECT_EQ(Find(run), nullptr);
    // The first exchange's chore, let go when the timed text ended it, plays
    // its 5 s out and lets go of the chore.
    RunFrames(6, 1.0f);
}

}  // namespace
