// The older dialog UI: a script callback set again replaces the first (the
// branch, item and exchange ones add up), the
// timed texts of a deleted run stay queued until they are done and go with
// the UI that queues them, and the choice module's default file.
#include <gtest/gtest.h>

#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/prefs/propertyfiles.h"
#include "dialog/legacyruntimetest.h"
#include "stream/resourcetest.h"

namespace {

class DialogUITest : public LegacyRuntimeTest {};

// Both names are registered before the talk starts, so the run can show which of them is still
// called.
TEST_F(DialogUITest, ABeginCallbackSetAgainReplacesTheFirst) {
    NewResource();
    AddItem(AddDialog("talk")->GetStartBranch(), "hello");
    ScriptManager::RunString(String("calls = ''\n"
                                    "function First(id) calls = calls .. 'first ' .. id .. ' ' end\n"
                                    "function Second(id) calls = calls .. 'second ' .. id .. ' ' end\n"
                                    "DialogUISetDlgBeginCallback('First')\n"
                                    "DialogUISetDlgBeginCallback('Second')"),
                             false);
    EXPECT_EQ(DialogUI::Get().mDlgBeginCallbacks.Count(), 1u);
    // The id comes from the run itself and isn't assumed. For id 3 the expected text is "second 3
    // ": a surviving First would put "first 3 " in it, and a second call of Second would repeat
    // its part.
    const int32_t id = Run("talk");
    RunFrame();
    EXPECT_EQ(Global("calls"), "second " + std::to_string(id) + " ");
}

TEST_F(DialogUITest, BranchItemAndExchangeCallbacksAddUpTheOthersReplace) {
    // An empty function is enough here, because no dialog runs and the checks look at list sizes
    // alone.
    ScriptManager::RunString(String("function Seen(id) end"), false);
    DialogUI& ui = DialogUI::Get();
    struct Case {
        const char* mpFunction;
        CallbackList* mpList;
        // The list's size after the same name is registered twice: 1 where a new callback replaces
        // the old, 2 where it is added. The 2 also shows that an equal callback isn't dropped as a
        // duplicate.
        size_t mAfterTwo;
    };
    const Case cases[] = {
        {"DialogUISetNewChoiceCallback", &ui.mNewChoiceCallbacks, 1},
        {"DialogUISetDlgBeginCallback", &ui.mDlgBeginCallbacks, 1},
        {"DialogUISetDlgEndCallback", &ui.mDlgEndCallbacks, 1},
        {"DialogUISetBranchBeginCallback", &ui.mBranchBeginCallbacks, 2},
        {"DialogUISetBranchEndCallback", &ui.mBranchEndCallbacks, 2},
        {"DialogUISetItemBeginCallback", &ui.mItemBeginCallbacks, 2},
        {"DialogUISetItemEndCallback", &ui.mItemEndCallbacks, 2},
        {"DialogUISetExchangeBeginCallback", &ui.mExchangeBeginCallbacks, 2},
        {"DialogUISetExchangeEndCallback", &ui.mExchangeEndCallbacks, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpFunction);
        // The lists belong to the shared UI, so each is emptied before counting and again
        // afterwards. Otherwise callbacks set elsewhere would enter the count, and 'Seen' would
        // stay registered past its case.
        c.mpList->Clear();
        // The script holds the call twice, such as "DialogUISetItemEndCallback('Seen')
        // DialogUISetItemEndCallback('Seen')". Lua needs no separator between the two statements.
        const std::string call = std::string(c.mpFunction) + "('Seen')";
        ScriptManager::RunString(String((call + " " + call).c_str()), false);
        EXPECT_EQ(c.mpList->Count(), c.mAfterTwo);
        c.mpList->Clear();
    }
}

TEST_F(DialogUITest, TheTimedTextsOfADeletedRunStayQueuedUntilDone) {
    UseLines({{1, "HERO", "A line long enough to take a while to read."}, {2, "HERO", "And another."}});
    NewResource();
    DialogItem* bark = AddSoloItem("bark", 1, 1);
    // A second line is added to the exchange and pointed at text 2, so that one line is still
    // waiting while the first is shown. The proxies are refreshed after the id is set, to pick up
    // the text it names.
    bark->GetExchange(0)->AddLine()->mLangResProxy.mLangID = 2;
    for (int32_t i = 0; i < 2; ++i)
        bark->GetExchange(0)->GetLine(i)->mLangResProxy.Refresh();
    const int32_t id = Run("bark");
    RunFrame();
    DialogUI& ui = DialogUI::Get();
    ASSERT_EQ(ui.GetNumElements(), 1);
    TimedText* text = ui.FindElementForDialog(id);
    ASSERT_NE(text, nullptr);
    // The lookup goes by the run's id, and an id that queued nothing gives null.
    EXPECT_EQ(ui.FindElementForDialog(id + 1), nullptr);
    // Of the two lines one is already showing, which leaves 1.
    EXPECT_EQ(text->GetLinesLeft(), 1);
    // The stop takes the run away within the next frame but not its text. The queue still counts
    // 1, so the pointer found earlier can still be read, and its lines left go from 1 to 0.
    DialogManager::Get().Stop(id);
    RunFrame();
    EXPECT_EQ(Find(id), nullptr);
    ASSERT_EQ(ui.GetNumElements(), 1) << "still queued";
    EXPECT_EQ(text->GetLinesLeft(), 0) << "its run's end dropped the lines left";
    RunFrames(3);
    EXPECT_EQ(ui.GetNumElements(), 0) << "done once its line was hurried to its end";
}

TEST_F(DialogUITest, ADialogUIGoingAwayDeletesTheTextsItStillQueues) {
    // The queue owns its texts: one still queued when the UI goes is deleted
    // with it, leaving its controller (its stop callback removed, its
    // reference given back) rather than outliving the queue.
    UseLines({{1, "HERO", "A line long enough to take a while to read."}});
    NewResource();
    DialogItem* bark = AddSoloItem("bark", 1, 1);
    bark->GetExchange(0)->GetLine(0)->mLangResProxy.Refresh();
    // Declared outside the block so that this reference keeps the controller alive after the UI
    // and its text are gone, when its counts are read again.
    Ptr<PlaybackController> controller;
    int32_t held = 0;
    {
        // A local UI, not the shared one, so that its destructor runs at the end of the block.
        DialogUI ui;
        TimedText* text = ui.AddElement(41, bark->GetExchange(0));
        ASSERT_NE(text, nullptr);
        ASSERT_FALSE(text->IsChoreMode());
        controller = text->GetController();
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->GetStopCallbacks().Count(), 1u);
        // This count includes both the test's own reference and the text's. Losing the text must
        // lower it by exactly one, for instance from 2 to 1.
        held = controller->GetRefCount();
        EXPECT_EQ(ui.GetNumElements(), 1);
    }
    EXPECT_EQ(controller->GetStopCallbacks().Count(), 0u);
    EXPECT_EQ(controller->GetRefCount(), held - 1);
}

TEST_F(DialogUITest, TheChoiceModuleFileHasItsKeysAndParents) {
    restest::TempFolder tools;
    // The location maps "<Tools>/" to a temporary folder, so the module file is written there and
    // not among real data.
    Ptr<ResourceConcreteLocation> target =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Tools>/"), tools.Folder(), false);
    ASSERT_TRUE(target);
    // The writer registered under this name must be the same function that is called directly
    // below.
    ASSERT_EQ(DefaultModuleFiles::GetWriter("dialog_choice"), &DialogUI::CreateChoiceModuleProps);
    // The two module files it inherits from, written before it.
    std::vector<Handle<PropertySet>> inherited(2);
    ObjCacheMgr::AddCachedObject(inherited[0], ResourceAddress(String("module_selectable.prop")), new PropertySet(),
                                 GetMetaClassDescription<PropertySet>());
    ObjCacheMgr::AddCachedObject(inherited[1], ResourceAddress(String("module_text.prop")), new PropertySet(),
                                 GetMetaClassDescription<PropertySet>());
    DialogUI::CreateChoiceModuleProps(target.get());
    PropertySet module;
    // The set is read back from the stored file, so the checks cover what was written and not an
    // object left in memory.
    ASSERT_TRUE(PropertyFiles::ReadSet(target.get(), Symbol("module_dialog_choice.prop"), module));
    // The three keys are the selectable flag, the text and the font checked below.
    EXPECT_EQ(module.GetNumKeys(false), 3);
    EXPECT_TRUE(*module.GetKeyValue<bool>(Symbol("Game Selectable")));
    EXPECT_EQ(Str(*module.GetKeyValue<String>(Symbol("Text String"))), "Dialog Choice");
    const auto* font = module.GetKeyValue<Handle<Font>>(Symbol("Text Font"));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetObjectName(), Symbol("Comic Sans MS_12.font"));
    std::vector<Symbol> parents;
    for (const auto& parent : module.GetParentList())
        parents.push_back(parent.mhParent.GetObjectName());
    // The order of the parents counts too: the selectable module first, then the text module.
    EXPECT_EQ(parents, (std::vector<Symbol>{Symbol("module_selectable.prop"), Symbol("module_text.prop")}));
}

}  // namespace
