// The older dialogs' query functions from Lua: which names a resource holds,
// what a run plays (its controller, with the timed text's as the fallback,
// its solo item, its exit triggers), the choices' user data and textures,
// the texts, the exchanges' lines and chores, the missing-chore report and
// the background chores set in the loaded resource.
#include <gtest/gtest.h>

#include <lauxlib.h>

#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "dialog/legacyruntimetest.h"

namespace legacyqueries_test {

// Gives the symbol in argument 1 as its CRC in decimal text, which the tests compare with
// Symbol(...).GetCRC() on the C++ side. Anything else, nil included, gives "no symbol" instead of
// an error.
int SymCrc(lua_State* L) {
    const std::string text =
        ScriptManager::IsSymbol(L, 1) ? std::to_string(ScriptManager::GetSymbolFromStack(L, 1).GetCRC()) : "no symbol";
    // The arguments can be dropped here because the text is already a C++ copy; the pushed string
    // is then the only value on the stack.
    lua_settop(L, 0);
    lua_pushstring(L, text.c_str());
    return 1;
}

// Sets the global to the script object of the handle.
void SetHandleGlobal(lua_State* L, const char* name, const HandleBase& handle) {
    // The push leaves one value and lua_setglobal pops it, so the stack ends as it began.
    LuaPushHandleScriptObject(L, handle);
    lua_setglobal(L, name);
}

// Builds one resource, talk.dlg, whose items differ in just the ways the queries must tell apart:
// with a chore, with one that does not load, with none, hidden, and with textures on the item, the
// exchange or both. Expected counts and orders in the tests depend on this setup, so an item added
// here changes the name lists and perhaps the missing-chore report.
class LegacyQueries : public LegacyRuntimeTest {
protected:
    void SetUp() override {
        LegacyRuntimeTest::SetUp();
        lua_register(L, "SymCrc", &SymCrc);
        // The chore for exchanges that must count as having one; it is cached under its name, so
        // scripts can also name it as 'ok.chore'.
        ok = CachedChore("ok.chore", 5.0f);
        NewResource("talk.dlg");
        talk = AddDialog("talk");
        start = talk->GetStartBranch();
        // Left without a chore, so it is the first entry of the missing-chore report.
        AddItem(start, "greet", 1, 0, DialogBranch::eList_Enter);
        hello = AddItem(start, "hello", 2);
        hello->GetExchange(0)->mhChore = ok;
        // Names a chore that was never cached. The handle is set but gives no object, so the
        // queries must treat it like an exchange with no chore.
        hello->GetExchange(1)->mhChore = Handle<Chore>(String("gone.chore"));
        AddItem(start, "leave", 1, 0, DialogBranch::eList_Exit)->GetExchange(0)->mhChore = ok;

        DialogDialog* menu = AddDialog("menu");
        // The last argument is the language ID, which picks the line in the UseLines table below:
        // 11 gives "First", as 12 gives "Second" and 7 the guard's line.
        DialogItem* first = AddItem(menu->GetStartBranch(), "first", 1, 11);
        first->mUserData = Symbol("greeting");
        first->mhTexture = Texture("item one.d3dtx");
        // This choice has a texture on both the item and the exchange, so the choice query has to
        // show which one it prefers.
        first->GetExchange(0)->mhTexture = Texture("exchange one.d3dtx");
        DialogItem* second = AddItem(menu->GetStartBranch(), "second", 1, 12);
        second->mhTexture = Texture("item two.d3dtx");
        // A texture that does not load, so the query has to fall back to the item's own.
        second->GetExchange(0)->mhTexture = Handle<K7Texture>(String("missing.d3dtx"));

        bark = AddSoloItem("guard bark", 2);
        bark->GetExchange(0)->mhChore = ok;
        bark->mbCutscene = true;
        // With 2 on both the item and the exchange, the exit queries answer true; the timed text
        // test sets the item's to 1 and expects false.
        bark->mExitTrigger = 2;
        bark->GetExchange(0)->mExitTrigger = 2;
        // No chore but a line of text, so a run of it plays as a timed text.
        lines = AddSoloItem("lines", 1, 7);
        lines->mUserData = Symbol("chatter");
        // Hidden, yet still in the name lists, the exchange counts and the report; only
        // DialogExists with true as its third argument leaves it out.
        Hide(AddSoloItem("unseen", 1));
        text = resource->AddText();
        text->mName = String("title");
        text->mUID = nextUID++;
        // Language ID 9 is "[angry] Hello {note}" below, and DialogGetText is expected to give
        // just "Hello", without the bracketed and braced parts.
        text->mLangResProxy.mLangID = 9;

        UseLines({{7, "GUARD", "Halt, who goes there?"},
                  {9, "", "[angry] Hello {note}"},
                  {11, "", "First"},
                  {12, "", "Second"}});
    }

    // Returns one string for each value the script returns, with nil as "nil" and booleans as
    // "true" or "false". Run1 gives only the first value.
    std::vector<std::string> Lua(const std::string& text) { return ScriptTest::Run(text); }

    // Caches an empty texture under the name, so a handle made later from that name alone finds
    // the same object. A name not passed through here, such as missing.d3dtx, does not load.
    Handle<K7Texture> Texture(const char* name) {
        Handle<K7Texture> out;
        ObjCacheMgr::AddCachedObject(out, ResourceAddress(String(name)), new K7Texture(),
                                     GetMetaClassDescription<K7Texture>());
        return out;
    }

    Handle<Chore> ok;
    // These point into the resource built by SetUp and are not owned here; tests use them to read
    // UIDs and to change items before a run.
    DialogDialog* talk = nullptr;
    DialogBranch* start = nullptr;
    DialogItem* hello = nullptr;
    DialogItem* bark = nullptr;
    DialogItem* lines = nullptr;
    DialogText* text = nullptr;
};

TEST_F(LegacyQueries, TheResourceQueriesAnswerNamesTextsAndCounts) {
    DialogExchange* exchange = hello->GetExchange(0);
    Note* note = nullptr;
    // The note is there to show that it does not add to the line count, which stays at the two
    // lines added next.
    exchange->AddNote(&note);
    exchange->AddLine()->mUID = nextUID++;
    exchange->AddLine()->mUID = nextUID++;
    const std::string exchangeUID = std::to_string(exchange->mUID);
    // A UID that exists in the resource but belongs to a branch, so the line count query must
    // answer nil for it just as for 999999, which belongs to nothing.
    const std::string branchUID = std::to_string(start->mUID);
    // Joins a returned table with commas and keeps two failures apart: an unknown kind such as
    // 'dialogs' gives an empty table and so "", while a resource that does not load gives "nil".
    const std::string names = "local function names(t) return t and table.concat(t, ',') or 'nil' end\n";
    struct Case {
        std::string mScript;
        std::string mResult;
    };
    // The rows fix these rules: names and kinds match whatever their case, the .dlg extension may
    // be left out, names come as dialogs, then solo items, then texts, and an empty kind or true
    // as the third argument lists them all. Where a row wraps a call in tostring, the call must
    // return a real nil, since tostring raises an error when given no value.
    const Case cases[] = {
        {"return DialogExists('talk.dlg', 'talk')", "true"},
        {"return DialogExists('talk', 'MENU')", "true"},
        {"return DialogExists('talk.dlg', 'unseen')", "true"},
        {"return DialogExists('talk.dlg', 'unseen', true)", "false"},
        {"return DialogExists('talk.dlg', 'guard bark', true)", "true"},
        {"return DialogExists('talk.dlg', 'nothing')", "false"},
        {"return DialogExists('missing.dlg', 'talk')", "false"},
        {names + "return names(DialogGetAllNames('talk.dlg'))", "talk,menu,guard bark,lines,unseen,title"},
        {names + "return names(DialogGetAllNames('talk.dlg', 'solo'))", "guard bark,lines,unseen"},
        {names + "return names(DialogGetAllNames('talk.dlg', 'Solo'))", "guard bark,lines,unseen"},
        {names + "return names(DialogGetAllNames('talk.dlg', 'interactive'))", "talk,menu"},
        {names + "return names(DialogGetAllNames('talk.dlg', 'TEXT'))", "title"},
        {names + "return names(DialogGetAllNames('talk.dlg', 'dialogs'))", ""},
        {names + "return names(DialogGetAllNames('talk.dlg', ''))", "talk,menu,guard bark,lines,unseen,title"},
        {names + "return names(DialogGetAllNames('talk.dlg', 'solo', true))",
         "talk,menu,guard bark,lines,unseen,title"},
        {names + "return names(DialogGetAllNames('missing.dlg'))", "nil"},
        {"return DialogGetText('talk.dlg', 'TITLE')", "Hello"},
        {"return DialogGetText('talk.dlg', 'no text')", ""},
        {"return DialogGetText('missing.dlg', 'title')", ""},
        {"return DialogGetSoloItemNumExchanges('talk.dlg', 'guard bark')", "2"},
        {"return DialogGetSoloItemNumExchanges('talk.dlg', 'unseen')", "1"},
        {"return DialogGetSoloItemNumExchanges('talk.dlg', 'hello')", "nil"},
        {"return SymCrc(DialogGetSoloItemUserdata('talk.dlg', 'lines'))", std::to_string(Symbol("chatter").GetCRC())},
        {"return tostring(DialogGetSoloItemUserdata('talk.dlg', 'unseen'))", "nil"},
        {"return DialogExchangeGetNumLines('talk.dlg', " + exchangeUID + ")", "2"},
        {"return DialogExchangeGetNumLines('talk.dlg', " + branchUID + ")", "nil"},
        {"return DialogExchangeGetNumLines('talk.dlg', 999999)", "nil"},
        {"return DialogExchangeGetChore('talk.dlg', " + exchangeUID + ") ~= nil", "true"},
        {"return tostring(DialogExchangeGetChore('talk.dlg', " + std::to_string(hello->GetExchange(1)->mUID) + "))",
         "nil"},
        {"return select('#', DialogGetSoloItemNotes('talk.dlg', 'guard bark')), DialogGetSoloItemNotes()", "1"},
        {"return tostring(DialogGetSoloItemNotes('talk.dlg', 'guard bark'))", "nil"},
        {"return select('#', DialogSanityCheck())", "0"},
    };
    // The trace prints the script of a failing row, and EXPECT lets the remaining rows still run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mScript);
        EXPECT_EQ(Run1(c.mScript), c.mResult);
    }
}

TEST_F(LegacyQueries, TheMissingChoreReportListsEveryExchangeWithoutAChoreThatLoads) {
    const std::string branch = Str(start->mName);
    // Kept in a global because the next script is a separate chunk and could not see a local.
    Lua("report = DialogGetMissingChores('talk.dlg')");
    const std::string dialog = "FILE: talk.dlg\t DIALOG: ";
    // Exchange numbers count from 1, so hello's GetExchange(1) is reported as number 2. Within the
    // branch the enter item comes before the ordinary one, and the solo items follow all dialogs.
    // Each of the seven items listed has exactly one exchange without a chore that loads.
    EXPECT_EQ(Lua("return #report, report[1], report[2], report[3], report[4], report[5], report[6], report[7]"),
              (std::vector<std::string>{
                  "7",
                  dialog + "talk\t BRANCH: " + branch + "\t ENTER ITEM: greet\t EXCHANGE NUMBER: 1",
                  dialog + "talk\t BRANCH: " + branch + "\t ITEM: hello\t EXCHANGE NUMBER: 2",
                  dialog + "menu\t BRANCH: START\t ITEM: first\t EXCHANGE NUMBER: 1",
                  dialog + "menu\t BRANCH: START\t ITEM: second\t EXCHANGE NUMBER: 1",
                  "FILE: talk.dlg\t SOLO ITEM: guard bark\t EXCHANGE NUMBER: 2",
                  "FILE: talk.dlg\t SOLO ITEM: lines\t EXCHANGE NUMBER: 1",
                  "FILE: talk.dlg\t SOLO ITEM: unseen\t EXCHANGE NUMBER: 1"}))
        << "the exit item's chore and the first exchanges of hello and the guard's bark load";
}

TEST_F(LegacyQueries, TheReportOfAResourceWhoseChoresAllLoadIsEmpty) {
    // From here on the Add helpers fill clean.dlg, not the talk.dlg of SetUp, which has missing
    // chores of its own.
    NewResource("clean.dlg");
    DialogItem* item = AddItem(AddDialog("only")->GetStartBranch(), "one", 2);
    item->GetExchange(0)->mhChore = ok;
    item->GetExchange(1)->mhChore = ok;
    AddSoloItem("solo", 1)->GetExchange(0)->mhChore = ok;
    EXPECT_EQ(Lua("local t = DialogGetMissingChores('clean.dlg') return type(t), #t"),
              (std::vector<std::string>{"table", "0"}));
    // A resource that does not load gives no value at all, not an empty table and not nil, hence
    // the count through select.
    EXPECT_EQ(Run1("return select('#', DialogGetMissingChores('missing.dlg'))"), "0");
}

TEST_F(LegacyQueries, BackgroundChoresAreSetInTheLoadedResource) {
    Handle<Chore> loop = CachedChore("loop.chore", 2.0f);
    // The dialog is named in capitals to show that its case does not matter here either.
    Lua("DialogSetBranchBackgroundChore('talk.dlg', 'TALK', '" + Str(start->mName) + "', 'loop.chore')");
    // Comparing the objects works because the handle set from the script's name and the one cached
    // above lead to the same chore.
    EXPECT_EQ(start->mhBackgroundChore.GetObject(), loop.GetObject());
    Lua("DialogSetDialogBackgroundChore('talk.dlg', 'talk', 'loop.chore')");
    EXPECT_EQ(talk->mhBackgroundChore.GetObject(), loop.GetObject());
    // What does not load changes nothing.
    Lua("DialogSetDialogBackgroundChore('talk.dlg', 'talk', 'missing.chore')");
    // Each of these two calls has one wrong part, the branch name and then the resource, while
    // ok.chore itself would load. Had either been applied, ok would have replaced loop.
    Lua("DialogSetBranchBackgroundChore('talk.dlg', 'talk', 'no branch', 'ok.chore')");
    Lua("DialogSetDialogBackgroundChore('missing.dlg', 'talk', 'ok.chore')");
    EXPECT_EQ(talk->mhBackgroundChore.GetObject(), loop.GetObject());
    EXPECT_EQ(start->mhBackgroundChore.GetObject(), loop.GetObject());
}

TEST_F(LegacyQueries, ASoloItemRunAnswersWhileItIsPendingAndWhileItPlays) {
    const std::string id = Run1("return DialogRun('talk.dlg', 'guard bark')");
    // DialogRun gives -1 when nothing starts; the ID is spliced into every script below, so the
    // test stops here in that case.
    ASSERT_NE(id, "-1");
    // No frame has run yet, so these answers must come from the waiting run, before the item
    // plays.
    EXPECT_EQ(Run1("return DialogIsSoloItemRunning(" + id + ")"), "true") << "pending";
    EXPECT_EQ(Run1("return DialogIsSoloItemCutscene(" + id + ")"), "true") << "pending";
    EXPECT_EQ(Run1("return DialogLineIsRunning()"), "true") << "no active dialog: anything running";
    RunFrame();
    // The bark's first exchange has a chore that loads, so both controller queries find one;
    // compare the timed text test, where only the current one does.
    const std::vector<std::string> playing =
        Lua("return DialogIsSoloItemRunning(" + id + "), DialogIsSoloItemCutscene(" + id +
            "), DialogGetSoloItemChore(" + id + ") ~= nil, DialogItemExitsDialog(" + id +
            "), DialogExchangeExitsDialog(" + id + "), DialogGetCurPlaybackController(" + id +
            ") ~= nil, DialogGetPlaybackController(" + id + ") ~= nil");
    EXPECT_EQ(playing, (std::vector<std::string>{"true", "true", "true", "true", "true", "true", "true"}));
    EXPECT_EQ(Run1("return DialogGetInstanceActiveDlgName(" + id + ")"), "") << "a solo item has no dialog";
    // 9999 is the ID of no run. The two yes-or-no queries answer false for it, while those below
    // answer nil.
    for (const char* query : {"DialogIsSoloItemRunning", "DialogIsSoloItemCutscene"})
        EXPECT_EQ(Run1(std::string("return ") + query + "(9999)"), "false") << query;
    for (const char* query : {"DialogGetSoloItemChore", "DialogItemExitsDialog", "DialogExchangeExitsDialog",
                              "DialogGetCurPlaybackController"})
        EXPECT_EQ(Run1(std::string("return tostring(") + query + "(9999))"), "nil") << query;
}

TEST_F(LegacyQueries, WithoutAnExchangeChoreTheCurrentControllerIsTheTimedTexts) {
    // Set before the run starts; together with the exchange's untouched trigger it makes both exit
    // queries answer false rather than nil, as the run does exist.
    lines->mExitTrigger = 1;
    const std::string id = Run1("return DialogRun('talk.dlg', 'lines')");
    RunFrame();
    ASSERT_NE(DialogUI::Get().FindElementForDialog(std::stoi(id)), nullptr) << "the line plays as a timed text";
    // Without a chore DialogGetPlaybackController has nothing to give, while
    // DialogGetCurPlaybackController falls back to the controller of the timed text.
    EXPECT_EQ(Lua("return DialogGetCurPlaybackController(" + id + ") ~= nil, DialogGetPlaybackController(" + id +
                  "), DialogGetSoloItemChore(" + id + "), DialogItemExitsDialog(" + id + "), " +
                  "DialogExchangeExitsDialog(" + id + ")"),
              (std::vector<std::string>{"true", "nil", "nil", "false", "false"}));
}

TEST_F(LegacyQueries, TheChoicesOfARunGiveTheirUserDataAndTextures) {
    // Has to come before DialogRun, after which the current ID is that of the new run.
    EXPECT_EQ(Run1("return DialogGetCurrentID()"), "nil") << "no dialog started yet";
    const std::string id = Run1("return DialogRun('talk.dlg', 'menu')");
    RunFrame();
    ASSERT_EQ(Run1("return DialogGetNumChoices(" + id + ")"), "2");
    // The one jump that succeeds stands last and goes to the menu's own start branch, so the
    // queries below still find the menu and its two choices.
    EXPECT_EQ(Lua("return DialogGetNumChoices(9999), DialogGetCurrentID(), DialogJumpToBranch(nil, ''), "
                  "DialogJumpToBranch(9999, 'START'), DialogJumpToBranch(nil, 'START')"),
              (std::vector<std::string>{"-1", id, "false", "false", "true"}))
        << "no run: -1; nil names the active run; an empty branch name jumps nowhere";
    EXPECT_EQ(Run1("return DialogGetInstanceActiveDlgName(" + id + ")"), "menu");
    EXPECT_EQ(Run1("return DialogLineIsRunning()"), "false") << "the menu waits for an answer";
    // Handles made from the names alone; their script objects must equal, by Lua's ==, those that
    // the texture query returns.
    SetHandleGlobal(L, "exchangeOne", Handle<K7Texture>(String("exchange one.d3dtx")));
    SetHandleGlobal(L, "itemTwo", Handle<K7Texture>(String("item two.d3dtx")));
    const std::string run = id + ", ";
    // Choices count from 1. The second item has no user data and gives the empty symbol, not nil;
    // nil is kept for an index past the last choice and for an unknown run.
    EXPECT_EQ(Lua("return SymCrc(DialogGetChoiceUserdata(" + run + "1)), SymCrc(DialogGetChoiceUserdata(" + run +
                  "2)), DialogGetChoiceUserdata(" + run + "3), DialogGetChoiceUserdata(9999, 1)"),
              (std::vector<std::string>{std::to_string(Symbol("greeting").GetCRC()), std::to_string(Symbol().GetCRC()),
                                        "nil", "nil"}));
    EXPECT_EQ(Lua("return DialogGetChoiceTexture(" + run + "1) == exchangeOne, DialogGetChoiceTexture(" + run +
                  "2) == itemTwo, DialogGetChoiceTexture(" + run + "0), DialogGetChoiceTexture(9999, 1)"),
              (std::vector<std::string>{"true", "true", "nil", "nil"}))
        << "the exchange's texture first; one that does not load gives the item's";
}

TEST_F(LegacyQueries, TheChoreAgentRemapTakesPairsAndAnOddCountEmptiesIt) {
    DialogManager& manager = DialogManager::Get();
    // Six arguments make three pairs, but Guard is the key of two of them, so the map ends with
    // two entries.
    Lua("DialogSetChoreAgentRemap('Guard', 'Guard2', 'Boy', 'Kid', 'Guard', 'Guard3')");
    // Must hold before going on, since the lookups below use the found entries without checking
    // that there are any.
    ASSERT_EQ(manager.GetChoreAgentRemap().size(), 2u);
    EXPECT_EQ(Str(manager.GetChoreAgentRemap().find(String("Guard"))->second), "Guard3") << "a later pair wins";
    EXPECT_EQ(Str(manager.GetChoreAgentRemap().find(String("Boy"))->second), "Kid");
    // Three arguments leave 'Boy' without a partner. The whole map is emptied: the complete first
    // pair is not kept, and neither are the entries of the earlier call.
    Lua("DialogSetChoreAgentRemap('Guard', 'Guard2', 'Boy')");
    EXPECT_TRUE(manager.GetChoreAgentRemap().empty());
}

}  // namespace legacyqueries_test
