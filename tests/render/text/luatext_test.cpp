// The text object script functions from Lua over a scene's agents: "Plain"
// inherits the text module, "Dialog" the dialog text 2.0 module, "Bare"
// neither. The keys through the agent's set, what the text objects take of
// them (at once for a query, and for the next draw), pages, playback, lines,
// measures, extents and the two globals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/text/rendertext.h"
#include "gameengine/render/text/rendertext2.h"
#include "gameengine/render/text/font.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "render/rendertexttest.h"
#include "scene/scenetest.h"

namespace luatext_test {

using namespace rendertexttest;

constexpr const char* kScene = "text.scene";

// gtest builds a fresh fixture for each test, so every test starts from its own scene and script
// state. The hooks SetUp installs (setup routines, gFont, the font resolver) are static and
// outlive the fixture, so whatever is added to SetUp needs its counterpart in TearDown, or it
// leaks into the next test.
class LuaText : public SceneTest {
protected:
    void SetUp() override {
        // Before the fixture's script state is made, which takes them.
        RenderObject_Text::BindScriptFunctions();
        SceneTest::SetUp();
        // The routines are registered under the module names before AddNow brings the agents up.
        // The asserts on Text() and Text2() further down rely on this order.
        AgentModules::SetSetupRoutine("RenderObject_Text", &RenderObject_Text::SetupAgent);
        AgentModules::SetSetupRoutine("RenderObject_Text2", &RenderObject_Text2::SetupAgent);
        // gFont points into this fixture, so it is valid only while the fixture lives. TearDown
        // sets it back to null.
        gFont = &mFont;
        TextFonts::SetResolver(&ResolveTestFont);
        MakeLayoutFont(mhLayoutFont);
        RenderObject_Text::CreateDefaultPropFile(location.get());
        RenderObject_Text2::CreateDefaultPropFile(location.get());
        // Each class set takes the module's set as parent and adds only a string of its own. An
        // agent thus reads "Text String" from its class set and the other defaults, such as the
        // minimum width, from the module set one level further up.
        const struct {
            const char* mClass;
            const char* mModule;
            const char* mText;
        } classes[] = {{"class_text.prop", RenderObject_Text::kModuleFile, "hello world"},
                       {"class_text2.prop", RenderObject_Text2::kModuleFile, "one two"}};
        for (const auto& c : classes) {
            PropertySet set;
            set.AddParent(scripttest::NamedSet(c.mModule));
            set.SetKeyValue(Symbol("Text String"), String(c.mText));
            StoreSet(c.mClass, set);
        }
        auto scene = std::make_unique<Scene>();
        scene->mName = kScene;
        scene->AddAgentInfo(String(kScene), scripttest::NamedSet(scenetest::kPlainClassFile));
        scene->AddAgentInfo(String("Plain"), scripttest::NamedSet("class_text.prop"));
        scene->AddAgentInfo(String("Dialog"), scripttest::NamedSet("class_text2.prop"));
        scene->AddAgentInfo(String("Bare"), scripttest::NamedSet(scenetest::kPlainClassFile));
        StoreScene(*scene);
        // A failed assert here ends SetUp, and gtest then skips the test body but still runs
        // TearDown. The tests can therefore use Text() and Text2() without checking them for null.
        ASSERT_NE(AddNow(kScene), nullptr);
        ASSERT_NE(Text(), nullptr);
        ASSERT_NE(Text2(), nullptr);
        // Both draw in the layout font (the plain object reads it as the test font).
        ASSERT_EQ(Run1("TextSetFont('Plain', 'layout_test.font') TextSetFont('Dialog', 'layout_test.font') "
                       "return 1"),
                  "1");
        // Delivers the key callbacks of the font setters now, so that a test doesn't begin with
        // changes pending from its own setup.
        PropertySet::FlushPendingCallbacks();
    }
    // The scenes go first, while the fonts and the resolver are still in place, and the callbacks
    // left pending are flushed after that. Only then are the static settings reset, and the base
    // fixture is torn down last because SetUp started it before the hooks.
    void TearDown() override {
        Scene::RemoveAllScenes();
        PropertySet::FlushPendingCallbacks();
        RenderTextLayout::SetRenderEmptyChars(false);
        RenderObject_Text::SetRefreshStamp(-1);
        RenderObject_Text2::SetRefreshStamp(-1);
        TextFonts::SetResolver(nullptr);
        gFont = nullptr;
        // The info is null when SetUp stopped before the layout font was made. It has to be
        // fetched and unloaded before Clear, which empties the handle it is read from.
        if (HandleObjectInfo* info = mhLayoutFont.GetObjectInfo()) info->Unload();
        mhLayoutFont.Clear();
        AgentModules::SetSetupRoutine("RenderObject_Text", nullptr);
        AgentModules::SetSetupRoutine("RenderObject_Text2", nullptr);
        SceneTest::TearDown();
    }

    // Looked up by agent name on each call rather than kept, so the result belongs to the scene as
    // it is now.
    static RenderObject_Text* Text() { return RenderObject_Text::FindForAgent(scenetest::Find("Plain")); }
    static RenderObject_Text2* Text2() { return RenderObject_Text2::FindForAgent(scenetest::Find("Dialog")); }
    // Dereferences the found agent without a check, so it may only be used with agents the scene
    // has, not with "Nobody".
    static PropertySet* Props(const char* agent) { return scenetest::Find(agent)->mhAgentProps.GetObject(); }
    // The agent's own keys, where its agent set writes them (the set its
    // redirect names).
    template <class T>
    static const T* Own(const char* agent, const char* key) {
        // The false keeps the lookup out of the parent sets. A key the agent merely inherits gives
        // null here, which is how the tests tell a written key from an inherited one.
        return Props(agent)->GetRedirectTarget()->GetKeyValue<T>(Symbol(key), false);
    }
    // 100 characters on two pages: 40 (39 and a line break), then 60.
    void TwoPages() {
        // The doubled backslash leaves a backslash and an n in the Lua source, and Lua turns them
        // into one line break. The count is thus 39 + 1 + 60 = 100 characters.
        const std::string text = std::string(39, 'a') + "\\n" + std::string(60, 'b');
        ASSERT_EQ(Run1("TextSetWidth('Plain', 10) TextSet('Plain', '" + text + "') return 1"), "1");
        // With one line to a page, the line break also ends the first page. The page numbers in
        // the tests below hold only while neither line wraps at the width set above.
        Props("Plain")->SetKeyValue(Symbol("Text Max Lines To Display"), int32_t(1));
    }

    TestFont mFont;
    // Keeps the layout font at hand for the whole test. The font test compares its object info
    // with the one stored in the agent's key.
    HandleBase mhLayoutFont;
};

// An agent can be given by name or as the object AgentFind returns. A missing agent, a missing
// argument and an agent without the text keys all give nil rather than an error or a default. The
// colour row rounds blue to a byte, floor(b * 255 + 0.5), so that the comparison doesn't depend on
// how a float is printed.
TEST_F(LuaText, GettersReadTheAgentsKeysWithTheirParents) {
    const struct {
        const char* call;
        const char* expected;
    } rows[] = {
        {"return TextGet('Plain')", "hello world"},  // the class set's string
        {"return TextGet(AgentFind('Plain'))", "hello world"},
        {"return TextGet('Bare')", "nil"},
        {"return TextGet('Nobody')", "nil"},
        {"return TextGet()", "nil"},
        {"return TextGetMinWidth('Plain')", "0"},
        {"return TextGetMinWidth('Bare')", "nil"},
        {"return TextGetBackgroundColor('Bare')", "nil"},
        {"local c = TextGetBackgroundColor('Plain') return math.floor(c.b * 255 + 0.5)", "215"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Run1(row.call), row.expected) << row.call;
}

// The rows also fix what happens to arguments of the wrong type: a number becomes its text, a
// table an empty string, and a string given as a colour is stored as opaque black (0, 0, 0, 1).
// Calls with an unknown, nil or absent agent are ignored without an error, so the script still
// reaches its final return.
TEST_F(LuaText, SettersWriteTheAgentsOwnSetWithTheKeysTypes) {
    const struct {
        const char* call;
        const char* check;
    } rows[] = {
        {"TextSet('Plain', 'ab')", "return TextGet('Plain') == 'ab'"},
        {"TextSet('Plain', 5)", "return TextGet('Plain') == '5'"},
        {"TextSet('Plain', {})", "return TextGet('Plain') == ''"},
        {"TextSetMinWidth('Plain', 0.5)", "return TextGetMinWidth('Plain') == 0.5"},
        {"TextSetBackgroundColor('Plain', {r = 1, g = 0.5, b = 0, a = 0.25})",
         "local c = TextGetBackgroundColor('Plain') return c.r == 1 and c.g == 0.5 and c.b == 0 and c.a == "
         "0.25"},
        {"TextSetBackgroundColor('Plain', 'junk')",
         "local c = TextGetBackgroundColor('Plain') return c.r == 0 and c.g == 0 and c.b == 0 and c.a == 1"},
        {"TextSet('Nobody', 'x') TextSetScale(nil, 2) TextSetColor()",
         "return TextGet('Plain') == 'hello world'"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.call);
        // The setters' results are of no interest here; the appended return gives Run1 a value
        // that shows the script ran to its end.
        ASSERT_EQ(Run1(std::string(row.call) + " return 1"), "1");
        scenetest::ExpectLuaTrue(L, row.check);
        // Removes the string a row may have written, so the next row starts from the inherited one
        // again. The last row depends on this, as it expects "hello world" after earlier rows
        // stored other texts.
        Props("Plain")->RemoveKey(Symbol("Text String"));
    }
    // The inherited string is shadowed by the agent's own key; the class set keeps its own.
    Run("TextSet('Plain', 'mine')");
    ASSERT_NE((Own<String>("Plain", "Text String")), nullptr);
    EXPECT_EQ(*Own<String>("Plain", "Text String"), String("mine"));
    // The same key read with the parents included: the agent's own value is found before the class
    // set's "hello world".
    EXPECT_EQ(*Props("Plain")->GetKeyValue<String>(Symbol("Text String"), true), String("mine"));

    Run("TextSetColor('Plain', {r = 0.2, g = 0.4, b = 0.6, a = 0.8}) TextSetScale('Plain', 2) "
        "TextSetKerning('Plain', 1.5) TextSetWidth('Plain', 3) TextEnableBackground('Plain', true)");
    ASSERT_NE((Own<Color>("Plain", "Text Color")), nullptr);
    EXPECT_FLOAT_EQ(Own<Color>("Plain", "Text Color")->b, 0.6f);
    EXPECT_FLOAT_EQ(*Own<float>("Plain", "Text Scale"), 2.0f);
    EXPECT_FLOAT_EQ(*Own<float>("Plain", "Text Kerning"), 1.5f);
    EXPECT_FLOAT_EQ(*Own<float>("Plain", "Text Width"), 3.0f);
    EXPECT_TRUE(*Own<bool>("Plain", "Text Background"));
}

// Codes 1 to 3 are stored as they are and everything else becomes 0. Most rows for 0 follow one
// that stored another value, so 2 followed by 4 must visibly change the key from 2 to 0.
TEST_F(LuaText, AlignmentCodesOutsideOneToThreeStoreNone) {
    const struct {
        const char* call;
        const char* key;
        int32_t stored;
    } rows[] = {
        {"TextSetHorizAlign('Plain', 2)", "Text Alignment Horizontal", 2},
        {"TextSetHorizAlign('Plain', 4)", "Text Alignment Horizontal", 0},
        {"TextSetHorizAlign('Plain', 0)", "Text Alignment Horizontal", 0},
        {"TextSetHorizAlign('Plain', 3)", "Text Alignment Horizontal", 3},
        {"TextSetHorizAlign('Plain', -1)", "Text Alignment Horizontal", 0},
        {"TextSetVertAlign('Plain', 1)", "Text Alignment Vertical", 1},
        {"TextSetVertAlign('Plain', 7)", "Text Alignment Vertical", 0},
    };
    for (const auto& row : rows) {
        Run(row.call);
        // The two keys hold different enum types and the lookup is typed, so the key is read as
        // both and the pointer that isn't null is used. The assert comes before the value is read,
        // as neither may be found.
        const EnumHTextAlignmentType* h = Own<EnumHTextAlignmentType>("Plain", row.key);
        const EnumVTextAlignmentType* v = Own<EnumVTextAlignmentType>("Plain", row.key);
        ASSERT_TRUE(h || v) << row.call;
        EXPECT_EQ(h ? h->mVal : v->mVal, row.stored) << row.call;
    }
    // The object takes the keys through callbacks, so its flags are current only after the flush.
    // The last vertical code was 7, stored as 0, hence no vertical bit may be left set.
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(Text()->mFlags & eTextFlag_VerticalMask, 0u) << "the object follows the key";
}

TEST_F(LuaText, AFontThatLoadsIsSetAndOneThatDoesNotChangesNothing) {
    const Handle<Font>* font = Own<Handle<Font>>("Plain", "Text Font");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetObjectInfo(), mhLayoutFont.GetObjectInfo());
    // Three failing cases in a row: a name that can't be found, a file that isn't a font, and no
    // font argument at all.
    Run("TextSetFont('Plain', 'missing.font') TextSetFont('Plain', 'layout_test.prop') TextSetFont('Plain')");
    // A handle object of another type (a property set) is no font.
    ASSERT_GT(ScriptPushHandle(L, scripttest::NamedSet("class_text.prop")), 0);
    // Takes the pushed handle off the stack and makes it a global, the only way the script text
    // below can name it. That script clears the global again when done.
    lua_setglobal(L, "setHandle");
    Run("TextSetFont('Plain', setHandle) setHandle = nil");
    // Read again instead of reusing the earlier pointer, because the scripts in between could have
    // replaced the stored value.
    font = Own<Handle<Font>>("Plain", "Text Font");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetObjectInfo(), mhLayoutFont.GetObjectInfo());
    Run("TextSetFont('Bare', 'missing.font')");
    // On an agent that never had the key, a failed font must not create an empty one either.
    EXPECT_EQ((Own<Handle<Font>>("Bare", "Text Font")), nullptr);
}

// What the demo's choice texts rely on: the text objects take what a setter
// stored, for a query in the same script and for the next draw.
TEST_F(LuaText, TheTextObjectsFollowTheSettersAtOnceForQueriesAndForTheNextDraw) {
    RenderObject_Text* text = Text();
    EXPECT_EQ(Run1("return TextGetWidth('Plain')"), "110");  // eleven advances of 10
    // Setter and query run in one script with no flush between them, so the query itself has to
    // bring the object up to date: two characters at 10 give 20. With kerning 2, the next line
    // gets 40 for the same two characters.
    EXPECT_EQ(Run1("TextSet('Plain', 'ab') return TextGetWidth('Plain')"), "20");
    EXPECT_EQ(Run1("TextSetKerning('Plain', 2) return TextGetWidth('Plain')"), "40");
    // The given text is counted (two lines) while the new own text, "x y z", stays in the object;
    // the line builder is checked for it below.
    EXPECT_EQ(Run1("TextSet('Dialog', 'x y z') return TextGetNumLines('Dialog', 'a\\nb')"), "2");
    EXPECT_EQ(Run1("local lo, hi = TextGetExtents('Dialog') return hi.x - lo.x > 0"), "true");
    EXPECT_EQ(std::string(Text2()->mpLineBuilder->mText.c_str()), "x y z");

    // A text built, then changed: the next draw rebuilds it with the new text and settings.
    text->GetNumPages();
    // Cleared by hand after GetNumPages, so that a set flag further down can only come from the
    // setters. No query follows them, which leaves the flush as the one thing that delivers the
    // changes.
    text->mbLayoutDirty = false;
    Run("TextSet('Plain', 'choice two') TextSetColor('Plain', {r = 1, g = 0, b = 0, a = 1}) "
        "TextSetScale('Plain', 1.5)");
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(std::string(text->GetDisplayText().c_str()), "choice two");
    EXPECT_TRUE(text->mbLayoutDirty);
    EXPECT_FLOAT_EQ(text->mColor.g, 0.0f);
    EXPECT_FLOAT_EQ(text->mScale, 1.5f);
}

// All rows share the one text set first, so none of them may write; the TextGet row in the middle
// would show a given text that had replaced it. "Dialog" still has its class string "one two",
// hence its single line. For "Bare" the numeric queries give 0, but TextGetLines gives nil.
TEST_F(LuaText, MeasuresAndLinesOfTheCurrentOrAGivenText) {
    Run("TextSet('Plain', 'ab\\ncd')");
    const struct {
        const char* call;
        const char* expected;
    } rows[] = {
        {"return TextGetWidth('Plain', 'abc')", "30"},
        {"return TextGetWidth('Plain', '')", "20"},  // an empty text measures the current one
        {"return TextGetWidth('Bare')", "0"},
        {"return TextGetHeight('Plain') == TextGetHeight('Plain', 'xy\\nzw')", "true"},
        {"return TextGetHeight('Plain') ~= TextGetHeight('Plain', 'xy')", "true"},
        {"return TextGetHeight('Plain', 'xy')", "16"},  // one line: the measure, minus a line, made positive
        {"return TextGetHeight('Nobody')", "0"},
        {"return TextGetLineHeight('Plain')", "16"},
        {"return TextGetLineHeight('Dialog')", "0"},
        {"return TextGetNumLines('Plain')", "2"},
        {"return TextGetNumLines('Plain', 'x')", "1"},
        {"return TextGetNumLines('Bare')", "0"},
        {"return #TextGetLines('Plain', 'a\\nb\\nc')", "3"},
        {"local t = TextGetLines('Plain', 'a\\nb\\nc') return t[3]", "c"},
        {"return TextGet('Plain')", "ab\ncd"},  // the given texts left it alone
        {"return #TextGetLines('Plain')", "2"},
        {"return TextGetLines('Bare')", "nil"},
        {"return #TextGetLines('Dialog')", "1"},
        {"return #TextGetLines('Dialog', 'a\\nb')", "2"},
        {"return TextGetNumLines('Dialog')", "1"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Run1(row.call), row.expected) << row.call;
}

// Without a text object the text 2.0 object's extents give the measures,
// of its own text or of a given one; its own text is kept.
TEST_F(LuaText, TheText2ObjectMeasuresByItsExtents) {
    // A query first: the object takes the new text from its key callbacks.
    ASSERT_EQ(Run1("TextSet('Dialog', 'x y z') return TextGetNumLines('Dialog')"), "1");
    RenderObject_Text2* text2 = Text2();
    Vector2 lo, hi, givenLo, givenHi;
    text2->GetExtents(&lo, &hi);
    // The expected sizes come from the object itself, not from fixed numbers. The C++ string holds
    // a real line break, whereas the rows below spell it for Lua to convert; both must end up as
    // the same text.
    text2->GetExtents(String("a much longer line\nand a second"), &givenLo, &givenHi);
    ASSERT_GT(hi.x - lo.x, 0.0f);
    // Makes sure the two texts differ in height, as otherwise a height row would pass even if the
    // given text were ignored.
    ASSERT_GT(givenHi.y - givenLo.y, hi.y - lo.y);
    const struct {
        const char* call;
        float expected;
    } rows[] = {
        {"return TextGetWidth('Dialog')", hi.x - lo.x},
        {"return TextGetHeight('Dialog')", hi.y - lo.y},
        {"return TextGetWidth('Dialog', '')", hi.x - lo.x},
        {"return TextGetWidth('Dialog', 'a much longer line\\nand a second')", givenHi.x - givenLo.x},
        {"return TextGetHeight('Dialog', 'a much longer line\\nand a second')", givenHi.y - givenLo.y},
    };
    // The numbers come back as printed text, so they are compared with a tolerance.
    for (const auto& row : rows)
        EXPECT_NEAR(std::stof(Run1(row.call)), row.expected, 1e-3f) << row.call;
    EXPECT_EQ(std::string(text2->mpLineBuilder->mText.c_str()), "x y z");
}

TEST_F(LuaText, PagesOfTheTextObjectAndTheirBounds) {
    // An ASSERT inside TwoPages only returns from TwoPages. The wrapper stops this test as well.
    ASSERT_NO_FATAL_FAILURE(TwoPages());
    // Page ends are inclusive indices: page 0 covers 0 to 39, with the line break at 39, and page
    // 1 covers 40 to 99. An index outside 0 to 1 gives nil. The text 2.0 object counts as one
    // page, numbered 0, but has no start or end to report.
    const struct {
        const char* call;
        const char* expected;
    } rows[] = {
        {"return TextGetNumPages('Plain')", "2"},
        {"return TextGetPageStart('Plain', 0)", "0"},
        {"return TextGetPageEnd('Plain', 0)", "39"},
        {"return TextGetPageStart('Plain', 1)", "40"},
        {"return TextGetPageEnd('Plain', 1)", "99"},
        {"return TextGetPageStart('Plain', 2)", "nil"},
        {"return TextGetPageEnd('Plain', -1)", "nil"},
        {"return TextGetPageStart('Dialog', 0)", "nil"},  // the text object's own
        {"return TextGetNumPages('Dialog')", "1"},
        {"return TextGetCurPage('Dialog')", "0"},
        {"return TextGetNumPages('Bare')", "nil"},
        {"return TextGetCurPage('Bare')", "nil"},
        {"return TextGetCurPage('Plain')", "0"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Run1(row.call), row.expected) << row.call;

    // The page is truncated; the current page or one past the end changes nothing.
    RenderObject_Text* text = Text();
    // 1.9 becomes page 1; rounding would give 2, which is past the last page and would leave the
    // page at 0.
    Run("TextSetCurPage('Plain', 1.9)");
    EXPECT_EQ(text->mCurPage, 1);
    EXPECT_TRUE(text->mbLayoutDirty);
    for (const char* call :
         {"TextSetCurPage('Plain', 1)", "TextSetCurPage('Plain', 2)", "TextSetCurPage('Plain', -1)"}) {
        // The flag is cleared anew for each call, after the query, so that a rebuild requested by
        // that call alone would show.
        text->GetNumPages();
        text->mbLayoutDirty = false;
        Run(call);
        EXPECT_EQ(text->mCurPage, 1) << call;
        EXPECT_FALSE(text->mbLayoutDirty) << call;
    }
}

// The steps build on each other: page, controller time and bindings carry over from one call to
// the next, so they can't be reordered.
TEST_F(LuaText, AdvancingAPageMovesTheTextsControllerToThePagesEnd) {
    ASSERT_NO_FATAL_FAILURE(TwoPages());
    Run("TextSetCurPage('Plain', 1)");
    EXPECT_EQ(Run1("return TextAdvancePage('Plain')"), "false") << "no controller";
    EXPECT_EQ(Text()->mCurPage, 0) << "the playback's page: 0 without a controller";
    EXPECT_EQ(Run1("return TextAdvancePage('Bare')"), "false");
    EXPECT_EQ(Run1("return TextCreatePlaybackController('Bare')"), "nil");

    ASSERT_EQ(Run1("gTextController = TextCreatePlaybackController('Plain') return gTextController ~= nil"),
              "true");
    PlaybackController* controller = Text()->mpPlaybackController.get();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->GetName(), Symbol("ScriptTextPBC_Plain"));
    EXPECT_FLOAT_EQ(controller->GetLength(), 0.0f);
    // No length, no progress: the first page, and nothing to move.
    Run("TextSetCurPage('Plain', 1)");
    // The result is true as soon as a controller is bound, even though its length of 0 leaves
    // nothing to move. The page still goes from 1 back to 0, the page that time 0 stands for.
    EXPECT_EQ(Run1("return TextAdvancePage('Plain')"), "true");
    EXPECT_EQ(Text()->mCurPage, 0);
    EXPECT_FLOAT_EQ(controller->GetTime(), 0.0f);
    // The target time is the page's end as a share of all characters, times the length. Page 0
    // ends after 40 of 100, so 0.4 * 10 = 4; from there the second call is on page 1, whose end is
    // 100 of 100, so 10.
    controller->SetLength(10.0f);
    // Page 0 ends at 40 of 100 characters, page 1 at the end.
    EXPECT_EQ(Run1("return TextAdvancePage('Plain')"), "true");
    EXPECT_FLOAT_EQ(controller->GetTime(), 4.0f);
    EXPECT_EQ(Run1("return TextAdvancePage('Plain')"), "true");
    EXPECT_EQ(Text()->mCurPage, 1);
    EXPECT_FLOAT_EQ(controller->GetTime(), 10.0f);

    // A controller of a script binds; without one nothing changes.
    Ptr<PlaybackController> other(new PlaybackController());
    Run("TextSetPlaybackController('Plain', nil)");
    EXPECT_EQ(Text()->mpPlaybackController.get(), controller);
    ScriptManager::PushValue(L, other.get(), GetMetaClassDescription<PlaybackController>());
    lua_setglobal(L, "gOther");
    Run("TextSetPlaybackController('Plain', gOther) TextSetPlaybackController('Dialog', gTextController)");
    EXPECT_EQ(Text()->mpPlaybackController.get(), other.get());
    EXPECT_EQ(Text2()->mpPlaybackController.get(), controller)
        << "the text 2.0 object's when it has no other";
    // Drops the script's references before `other` goes out of scope, so no global still names a
    // controller when the fixture is torn down.
    Run("gTextController = nil gOther = nil");
}

TEST_F(LuaText, ExtentsAreTheText2ObjectsAndZeroWithoutOne) {
    ASSERT_EQ(Run1("gLo, gHi = TextGetExtents('Dialog') return gLo.x <= gHi.x and gLo.y < gHi.y"), "true");
    Vector2 lo, hi;
    Text2()->GetExtents(&lo, &hi);
    // The object's corners are handed to Lua as numbers and compared there, which allows an exact
    // comparison without going through printed text.
    lua_pushnumber(L, lo.y);
    lua_setglobal(L, "gLoY");
    lua_pushnumber(L, hi.x);
    lua_setglobal(L, "gHiX");
    EXPECT_EQ(Run1("return gLo.y == gLoY and gHi.x == gHiX"), "true") << "the object's own corners, in order";
    // Agents without a text 2.0 object, and even one that doesn't exist, yield two zero points
    // instead of nil, so a script can read x and y from the result unchecked.
    for (const char* agent : {"Plain", "Bare", "Nobody"}) {
        SCOPED_TRACE(agent);
        scenetest::ExpectLuaTrue(L, (std::string("local a, b = TextGetExtents('") + agent +
                                     "') return a.x == 0 and a.y == 0 and b.x == 0 and b.y == 0")
                                        .c_str());
    }
}

// Both settings are static, which is why TearDown resets them. Empty characters are switched on
// first so that the call without an argument, which counts as false, has something to change.
TEST_F(LuaText, TheLayoutGlobals) {
    Run("TextRenderEmptyChars(true)");
    EXPECT_TRUE(RenderTextLayout::GetRenderEmptyChars());
    Run("TextRenderEmptyChars()");
    EXPECT_FALSE(RenderTextLayout::GetRenderEmptyChars());
    Run("TextRefreshRenderedText()");
    // The stamp is the number of the frame in which the script ran. Nothing advances the frame
    // between the call and this check.
    EXPECT_EQ(RenderObject_Text::GetRefreshStamp(), int32_t(GameEngine::GetFrameNumber()));
}

}  // namespace luatext_test
