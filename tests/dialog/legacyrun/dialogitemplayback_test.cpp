// Item playback: the exchange order of the seven playback modes, the used
// exchanges and the repeated callback, display texts, the visibility test's
// moves, items without exchanges, links and exit triggers, and stored
// positions outside the item's list.
#include <gtest/gtest.h>

#include "dialog/legacyruntimetest.h"

namespace {

using legacyruntimetest::Take;
using LegacyEvents = std::vector<std::string>;

// Plays dialog items through short-lived DialogItemInstance objects and through whole runs, and
// checks which exchange comes up, what text a choice shows and which link is followed. Every test
// begins with the dialog "talk" and its start branch, and adds its own items there or as solo
// items. The position in an item's exchange list outlives the instance that moved it, so a later
// instance of the same item goes on from there. Tests on bare instances need no frames, while
// those that call Run need a frame before the run starts.
class ItemPlayback : public LegacyRuntimeTest {
protected:
    void SetUp() override {
        LegacyRuntimeTest::SetUp();
        NewResource();
        dialog = AddDialog("talk");
        start = dialog->GetStartBranch();
    }

    // The exchanges the item plays in `plays` plays, as an instance made for
    // each play begins and finishes it: the position at each play, then
    // "hidden" once the item is no longer visible.
    std::string Plays(DialogItem* item, int32_t plays) {
        std::string out;
        for (int32_t i = 0; i < plays; ++i) {
            DialogItemInstance instance(item, String(), -1, 0);
            // IsVisible has to come before the index is read, because the test itself moves the
            // position past exchanges that can't play. With exchange 1 hidden, the second turn
            // then reads 2 and not 1.
            if (!instance.IsVisible()) return out + "hidden";
            // Each index is followed by a space, so three plays that end hidden give "0 1 2
            // hidden".
            out += std::to_string(instance.GetCurrentExchangeIndex()) + " ";
            instance.AdvanceExchange();
        }
        return out;
    }
    // Each call adds another item, all named "item". Their positions are separate, so a loop can
    // call this once per case and start from a fresh position.
    DialogItem* Item(int32_t mode, int32_t exchanges = 3) {
        DialogItem* item = AddItem(start, "item", exchanges);
        item->mPlaybackMode.mVal = mode;
        return item;
    }

    DialogDialog* dialog = nullptr;
    DialogBranch* start = nullptr;
};

TEST_F(ItemPlayback, TheSequentialModesPlayInListOrder) {
    struct Case {
        int32_t mode;
        bool hideSecond;
        const char* plays;
    } cases[] = {
        {DialogItem::eSequentialLooping, false, "0 1 2 0 1 2 0 "},
        {DialogItem::eSequentialLooping, true, "0 2 0 2 0 2 0 "},
        {DialogItem::eSequentialRepeatFinal, false, "0 1 2 2 2 2 2 "},
        {DialogItem::eSequentialDieOff, false, "0 1 2 hidden"},
        {DialogItem::eFirstThenShuffleRepeatRemaining, false, "0 0 0 0 0 0 0 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.hideSecond ? ", exchange 1 invisible" : ""));
        DialogItem* item = Item(c.mode);
        // The exchange is hidden before the first play, so looping goes from 0 to 2 and back, and
        // seven plays read 0 2 0 2 0 2 0.
        if (c.hideSecond) Hide(item->GetExchange(1));
        // Seven plays are two full cycles of three and one more, enough to show the wrap. The
        // die-off mode stops early: the fourth instance is not visible and Plays returns.
        EXPECT_EQ(Plays(item, 7), c.plays);
    }
}

TEST_F(ItemPlayback, TheShuffleModesPlayEveryExchangeOncePerCycle) {
    for (int32_t seed : {1, 2, 3, 4, 5}) {
        // The shuffles draw from this shared generator, so a fixed seed makes each round
        // repeatable. The checks below still accept any order the mode allows.
        Random::SharedGenerator().Reseed(uint32_t(seed));
        SCOPED_TRACE(seed);
        // 3: cycles of all three; a new cycle never starts with the last one played.
        std::vector<int32_t> order;
        {
            DialogItem* item = Item(DialogItem::eShuffleRepeatAll);
            for (int32_t i = 0; i < 12; ++i) {
                DialogItemInstance instance(item, String(), -1, 0);
                ASSERT_TRUE(instance.IsVisible());
                order.push_back(instance.GetCurrentExchangeIndex());
                instance.AdvanceExchange();
            }
            for (size_t cycle = 0; cycle < 4; ++cycle) {
                // Cycle 1 is a copy of order[3] to order[5]. Sorting the copy leaves order itself
                // as played for the check between cycles.
                std::vector<int32_t> played(order.begin() + long(3 * cycle), order.begin() + long(3 * cycle + 3));
                std::sort(played.begin(), played.end());
                EXPECT_EQ(played, (std::vector<int32_t>{0, 1, 2})) << "cycle " << cycle;
                // Cycle 0 has no play before it, and its index minus one would wrap as a size_t.
                // Cycle 2 compares order[6] with order[5].
                if (cycle > 0) {
                    EXPECT_NE(order[3 * cycle], order[3 * cycle - 1]) << "cycle " << cycle;
                }
            }
        }
        // 4: the others in some order, then the last for ever.
        {
            const std::string plays = Plays(Item(DialogItem::eShuffleRepeatFinal), 6);
            // Only exchanges 0 and 1 can change places, since 2 is kept for the end, so two
            // strings are possible.
            EXPECT_TRUE(plays == "0 1 2 2 2 2 " || plays == "1 0 2 2 2 2 ") << plays;
        }
        // 5: each once, then hidden.
        {
            const std::string plays = Plays(Item(DialogItem::eShuffleDieOff), 5);
            // Three plays of two characters and "hidden" make 12 characters. With the length
            // fixed, finding all three digits below means each played once, and substr(6) stays
            // within the string.
            ASSERT_EQ(plays.size(), std::string("0 1 2 hidden").size()) << plays;
            for (const char* index : {"0", "1", "2"})
                EXPECT_NE(plays.find(index), std::string::npos) << plays;
            EXPECT_EQ(plays.substr(6), "hidden");
        }
    }
}

TEST_F(ItemPlayback, StoredPositionsOutsideTheListPlayNothing) {
    // The list has exchanges 0 to 2, so 3 is the first position past its end.
    for (int32_t stored : {7, -2, 3}) {
        SCOPED_TRACE(stored);
        DialogItem* item = Item(DialogItem::eSequentialLooping);
        {
            // This instance only stores the position and is gone before the next one reads it.
            DialogItemInstance instance(item, String(), -1, 0);
            instance.SetCurrentExchangeIndex(stored);
        }
        EXPECT_EQ(Plays(item, 1), "hidden");
        DialogItemInstance instance(item, String(), -1, 0);
        EXPECT_EQ(instance.GetDisplayText(), "");
        EXPECT_FALSE(instance.AdvanceExchange());
    }
    // Played, nothing begins: no exchange callbacks, no timed text.
    DialogItem* item = AddSoloItem("bark", 3);
    DialogItemInstance(item, String(), -1, 0).SetCurrentExchangeIndex(7);
    Run("bark");
    RunFrames(3);
    // Other events of the run may appear here; only those naming an exchange are ruled out.
    for (const std::string& event : Take())
        EXPECT_EQ(event.find("exchange"), std::string::npos) << event;
}

TEST_F(ItemPlayback, AnExchangeTheResourceDoesNotResolveIsInvisible) {
    DialogItem* item = Item(DialogItem::eSequentialLooping);
    // The id stays in the item's list; the resource no longer knows it.
    std::unique_ptr<DialogExchange> gone(resource->GetResExchange(item->mExchanges[1]));
    // The map holds plain pointers, so erasing the entry deletes nothing. The exchange had to be
    // looked up and handed to gone before this, and is deleted when the test ends.
    resource->mResExchanges.erase(item->mExchanges[1]);
    EXPECT_EQ(Plays(item, 4), "0 2 0 2 ");
    DialogItemInstance instance(item, String(), -1, 0);
    EXPECT_EQ(instance.CountVisibleExchanges(), 2);
}

TEST_F(ItemPlayback, AnExchangePlayedAgainCallsTheRepeatedCallbackWithItsUID) {
    ScriptManager::RunString(String("repeats = {}\nfunction OnRepeat(uid) repeats[#repeats + 1] = uid end"), false);
    DialogManager::Get().SetExchangeRepeatedCallback(String("OnRepeat"));
    DialogItem* item = AddSoloItem("bark", 2);
    // The two exchanges play as 0, 1, 0, so only the third play repeats one and the script's table
    // gets a single entry.
    for (int32_t play = 0; play < 3; ++play) {
        Run("bark");
        RunFrames(3);
    }
    lua_getglobal(L, "repeats");
    ASSERT_EQ(luaL_len(L, -1), 1) << "plays 0, 1, then 0 again";
    lua_rawgeti(L, -1, 1);
    EXPECT_EQ(uint32_t(lua_tointeger(L, -1)), item->GetExchange(0)->mUID);
    // Takes both the table and its first entry off the Lua stack.
    lua_pop(L, 2);
    DialogItemInstance instance(item, String(), -1, 0);
    const DCArray<uint32_t>* used =
        instance.GetStateProps()->GetKeyValue<DCArray<uint32_t>>(Symbol("dlg used exchange IDs"));
    ASSERT_NE(used, nullptr);
    // The third play finds exchange 0 already in the list and adds no second entry.
    EXPECT_EQ(used->GetSize(), 2) << "the list is left as it was";
}

TEST_F(ItemPlayback, AChoiceShowsItsExchangesDisplayTextWhenThatHasLinesAndText) {
    UseLines({{1, "A", "item text"}, {2, "A", "exchange text"}, {3, "A", "a line"}});
    DialogItem* item = Item(DialogItem::eSequentialLooping, 2);
    item->mDispTextProxy.mLangID = 1;
    DialogExchange* first = item->GetExchange(0);
    first->mDispTextProxy.mLangID = 2;
    struct Case {
        bool lines;
        bool allowEmpty;
        const char* shown;
    } cases[] = {{true, false, "exchange text"}, {false, false, "item text"}, {false, true, "exchange text"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        while (first->GetNumLines()) first->RemoveLastLine();
        if (c.lines) first->AddLine()->mLangResProxy.mLangID = 3;
        DialogManager::Get().mBehaviorFlags = c.allowEmpty ? DialogManager::eAllowDispTextForEmptyExchanges : 0;
        DialogItemInstance instance(item, String(), -1, 0);
        EXPECT_EQ(Str(instance.GetDisplayText()), c.shown);
    }
    first->mDispTextProxy.mLangID = 0;
    DialogManager::Get().mBehaviorFlags = 0;
    EXPECT_EQ(Str(DialogItemInstance(item, String(), -1, 0).GetDisplayText()), "item text");
}

TEST_F(ItemPlayback, TheVisibilityTestMovesThePositionEvenOfAHiddenItem) {
    DialogItem* item = Item(DialogItem::eSequentialLooping);
    Hide(item->GetExchange(0));
    {
        DialogItemInstance instance(item, String(), -1, 0);
        instance.SetVisible(false);
        EXPECT_FALSE(instance.IsVisible());
    }
    // This instance never ran the visibility test, so the 1 was left by the hidden one above,
    // which moved past exchange 0.
    EXPECT_EQ(DialogItemInstance(item, String(), -1, 0).GetCurrentExchangeIndex(), 1);
    // The instance that was set invisible is gone, yet the item still answers false, so that
    // setting is kept outside the instance too.
    EXPECT_FALSE(item->IsVisible()) << "the element's test is the run-time one";
}

TEST_F(ItemPlayback, AVisibleItemWithoutExchangesPlaysItsScriptsAndFollowsItsLink) {
    DialogBranch* market = AddBranch(dialog, "market");
    DialogItem* item = AddItem(start, "empty", 0);
    item->mEnterScript = "entered = true";
    item->mExitScript = "exited = true";
    item->mBranchLink = "market";
    AddItem(market, "haggle");
    const int32_t id = Run("talk");
    RunFrame();
    Take();
    // Selecting begins the item at once: its enter script has run before the next frame, while its
    // end and exit script wait for that frame.
    Find(id)->SelectChoice(0);
    EXPECT_EQ(Take(), (LegacyEvents{"item begin " + std::to_string(id)}));
    EXPECT_EQ(Global("entered"), "true");
    EXPECT_EQ(Global("exited"), "nil");
    RunFrame();
    const LegacyEvents events = Take();
    // Indexing needs two events; what follows the new branch's begin is left open.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "item end " + std::to_string(id));
    EXPECT_EQ(events[1], "branch begin " + std::to_string(id)) << "the linked branch";
    EXPECT_EQ(Global("exited"), "true");
    EXPECT_EQ(Str(Find(id)->GetActiveBranchInstance()->mpElement->mName), "market");
}

TEST_F(ItemPlayback, TheExchangesLinkWinsAndTheLargerExitTriggerCounts) {
    AddBranch(dialog, "from exchange");
    AddBranch(dialog, "from item");
    struct Case {
        const char* exchangeLink;
        const char* expected;
    } cases[] = {{"from exchange", "from exchange"}, {"", "from item"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        DialogItem* item = Item(DialogItem::eSequentialLooping, 1);
        item->mBranchLink = "from item";
        item->GetExchange(0)->mBranchLink = String(c.exchangeLink);
        DialogItemInstance instance(item, String(), -1, 0);
        instance.Begin();
        // Finishing the only exchange is what settles the link. The exchange's own link is taken
        // when it names one, and an empty one falls back to "from item".
        instance.FinishExchange();
        EXPECT_EQ(Str(instance.mResolvedBranchLink), c.expected);
        start->RemoveItem(item);
        DialogUI::Get().ClearElements();
    }
    DialogItem* item = Item(DialogItem::eSequentialLooping, 1);
    item->mExitTrigger = 1;
    item->GetExchange(0)->mExitTrigger = 2;
    const int32_t id = Run("talk");
    RunFrame();
    // The loop removed its items from the start branch, so choice 0 is the item just added.
    Find(id)->SelectChoice(0);
    RunFrames(3);
    EXPECT_EQ(Find(id), nullptr) << "trigger 2 of the exchange ends the dialog";
}

}  // namespace
