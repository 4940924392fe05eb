// The two text objects outside a frame: their property rows through a
// property set, the script operations (pages, playback, heights, lines,
// extents), the dialog text 2.0 blocks and line placement with a prebuilt
// font in memory, and the render states.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/app/tunables/tunables.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/text/font.h"
#include "gameengine/render/text/rendertext.h"
#include "gameengine/render/text/rendertext2.h"
#include "gameengine/scene/world/agents/agent.h"
#include "meta/propertysetfixture.h"
#include "render/rendertexttest.h"

namespace rendertext_test {

using namespace rendertexttest;

// The two text classes get their fonts by different routes. RenderObject_Text asks the resolver
// installed in SetUp for any non-empty handle, while RenderObject_Text2 is given the font built
// into mhLayoutFont through UseLayoutFont. The resolver, gFont and the text tunable live outside
// the fixture, so a test that changes such a global relies on TearDown, or must put it back
// itself.
class TextObjects : public ::testing::Test {
protected:
    void SetUp() override {
        mpSet = new PropertySet();
        // The handle and the raw pointer reach the same set. Objects under test register through
        // mhSet, while the tests write keys and count callbacks through mpSet.
        HandleObjectTable::AddCacheObject(mhSet, mpSet, GetMetaClassDescription<PropertySet>(), true);
        gFont = &mFont;
        TextFonts::SetResolver(&ResolveTestFont);
        MakeLayoutFont(mhLayoutFont);
        K7RenderStateBlock::InitializeFieldTable();
    }
    void TearDown() override {
        // The resolver is taken out before gFont becomes null, so there is no moment at which it
        // is installed with no font behind it.
        TextFonts::SetResolver(nullptr);
        gFont = nullptr;
        // The last line placement case leaves this tunable switched on. Without the reset, later
        // tests in the same process would lay out their lines with the leading applied.
        Tunables::gTextTunable.RestoreDefault();
        // The layout font's record owns it: unloading frees it.
        if (HandleObjectInfo* info = mhLayoutFont.GetObjectInfo()) info->Unload();
        // The record is looked up through this handle, so clearing has to come after the unload.
        mhLayoutFont.Clear();
    }
    // The type of the value passed is the type stored under the key, which is why callers write
    // 0.1f, int32_t(4) or String("abc") instead of a bare literal of another type.
    template <class V>
    void Set(const char* key, const V& value) {
        mpSet->SetKeyValue(Symbol(key), value);
        // Writing a key leaves its callbacks pending. They are flushed here so that a check on the
        // very next line already sees what the object's setter did.
        PropertySet::FlushPendingCallbacks();
    }
    // A handle the test font resolver answers (any non-empty one).
    HandleBase FontHandle() {
        // The address carries the property set's description because some type has to be named;
        // the handle is used as a font in one test and as a dialog in another.
        HandleBase h;
        h.SetObjectAddress(ResourceAddress(Symbol("test.font")), GetMetaClassDescription<PropertySet>());
        return h;
    }
    // Members are built in declaration order and destroyed in reverse, so the handle table scope
    // stands first: it exists before the handles below it and outlives them.
    propset_test::HandleTableScope mTable;
    PropertySet* mpSet = nullptr;
    Handle<PropertySet> mhSet;
    TestFont mFont;
    HandleBase mhLayoutFont;
    // A dialog text of the layout font, two lines a page.
    void UseLayoutFont(RenderObject_Text2& text, int32_t linesPerPage = 2) {
        // This writes the builder's fields directly, without a property row or a setter, so call
        // it before anything lays the text out.
        text.mpLineBuilder->mhFont = Handle<Font>(mhLayoutFont);
        text.mpLineBuilder->mLinesPerPage = linesPerPage;
    }
};

// Widths are stored times one hundred and wrapping starts above 10: 0.1 gives 10 and stays off,
// 0.11 gives 11 and turns it on. A shadow height below 0.1 clears the flag but is still stored as
// given, unlike in the newer text object, where it becomes 0.
TEST_F(TextObjects, TextPropertyRowsStoreValuesAndSetTheirBits) {
    RenderObject_Text text{Ptr<Scene>()};
    text.RegisterCallbacks(mhSet);
    // The rows run in order on one object and build on each other. The same text row needs "abc"
    // from the row before, and clearing the horizontal bits proves something only because left was
    // set just above. Keep the order when adding rows.
    const struct {
        const char* what;
        std::function<void()> change;
        std::function<bool()> check;
    } rows[] = {
        {"a new text resets the page", [&] { text.mCurPage = 3, Set("Text String", String("abc")); },
         [&] { return text.mCurPage == 0 && text.mbLayoutDirty; }},
        {"the same text keeps it",
         [&] { text.mCurPage = 2, text.mbLayoutDirty = false, Set("Text String", String("abc")); },
         [&] { return text.mCurPage == 2 && !text.mbLayoutDirty; }},
        {"width 0.1 leaves wrapping off", [&] { Set("Text Width", 0.1f); },
         [&] { return text.mWrapWidth == 10.0f && !(text.mFlags & eTextFlag_Wrap); }},
        {"width 0.11 wraps at 11", [&] { Set("Text Width", 0.11f); },
         [&] { return std::abs(text.mWrapWidth - 11.0f) < 1e-4f && (text.mFlags & eTextFlag_Wrap); }},
        {"shadow 0.09 is off", [&] { Set("Text Shadow Height", 0.09f); },
         [&] { return !(text.mFlags & eTextFlag_Shadow) && text.mShadowHeight == 0.09f; }},
        {"shadow 0.1 is on", [&] { Set("Text Shadow Height", 0.1f); },
         [&] { return (text.mFlags & eTextFlag_Shadow) != 0; }},
        {"a negative extrude is 0", [&] { Set("Text Extrude X", -5.0f); },
         [&] { return text.mExtrudeX == 0.0f; }},
        {"left justified", [&] { Set("Text Alignment Horizontal", EnumHTextAlignmentType(1)); },
         [&] { return (text.mFlags & eTextFlag_HorizontalMask) == eTextFlag_Left; }},
        {"none clears the three bits", [&] { Set("Text Alignment Horizontal", EnumHTextAlignmentType(0)); },
         [&] { return (text.mFlags & eTextFlag_HorizontalMask) == 0; }},
        {"bottom", [&] { Set("Text Alignment Vertical", EnumVTextAlignmentType(3)); },
         [&] { return (text.mFlags & eTextFlag_VerticalMask) == eTextFlag_Bottom; }},
        {"min width in hundreds", [&] { Set("Text Min Width", 0.5f); },
         [&] { return text.mMinWidth == 50.0f; }},
        {"background", [&] { Set("Text Background", true); },
         [&] { return (text.mFlags & eTextFlag_Background) != 0; }},
        {"visible", [&] { Set("Runtime: Visible", true); },
         [&] { return (text.mRenderCategory & eRenderCategory_Visible) != 0; }},
        {"a dialog node name re-resolves",
         [&] { text.mbSourceDirty = false, Set("Text Dialog 2.0 Node Name", String("n")); },
         [&] { return text.mbSourceDirty && text.mbLayoutDirty; }},
        {"layer", [&] { Set("Text Render Layer", int32_t(4)); }, [&] { return text.mRenderLayer == 4; }},
    };
    for (const auto& row : rows) {
        row.change();
        // The check follows its own change directly, before the next row alters the object. A
        // failed row is reported by name and the rest still run.
        EXPECT_TRUE(row.check()) << row.what;
    }
}

TEST_F(TextObjects, RegistrationTakesTheSetsValuesAndDestructionRemovesTheCallbacks) {
    // Both keys are written before any object exists, so no change callback can deliver them. The
    // values seen below can only have been taken over during RegisterCallbacks.
    Set("Text String", String("hello"));
    Set("Text Max Lines To Display", int32_t(3));
    {
        RenderObject_Text text{Ptr<Scene>()};
        text.RegisterCallbacks(mhSet);
        EXPECT_EQ(std::string(text.mTextValue.c_str()), "hello");
        EXPECT_EQ(text.mMaxLines, 3);
        EXPECT_TRUE(text.mbLayoutDirty);
        EXPECT_GT(mpSet->GetNumKeyCallbacks(Symbol("Text String")), 0);
    }
    // The object went out of scope at the brace above. A callback left on the key would point into
    // its dead storage, and the write that follows would run it.
    EXPECT_EQ(mpSet->GetNumKeyCallbacks(Symbol("Text String")), 0);
    Set("Text String", String("after"));  // reaches no destroyed object
}

TEST_F(TextObjects, TextScriptOperations) {
    RenderObject_Text text{Ptr<Scene>()};
    EXPECT_FLOAT_EQ(text.GetLineHeight(), 0.0f) << "no font";
    text.mhFont = FontHandle();
    text.mLeading = 1.5f;
    // The test font's line is 16 high, as the one-line height below shows, and the leading
    // multiplies it: 16 x 1.5 = 24.
    EXPECT_FLOAT_EQ(text.GetLineHeight(), 24.0f);
    // The height measure of 1, 2 and 3 lines: R, 0, R made positive (no line limit, as the module file has
    // it).
    text.mMaxLines = 0;
    // Only the magnitude is compared, so the sign of the measure is left open. Two lines measure 0
    // while one and three both measure 16, which means the result does not grow with the line
    // count.
    for (const auto& [lines, height] :
         std::vector<std::pair<const char*, float>>{{"a", 16}, {"a\nb", 0}, {"a\nb\nc", 16}})
        EXPECT_FLOAT_EQ(std::abs(text.GetHeight(String(lines))), height) << lines;
    // The test font advances 10 per character, so three characters are 30 wide.
    EXPECT_FLOAT_EQ(text.GetWidth(String("abc")), 30.0f);
    DCArray<String> lines;
    text.mTextValue = String("x\ny");
    // GetLines splits the object's own text, whereas GetNumLines on the next line counts the
    // string it is handed and takes no notice of the stored "x\ny".
    EXPECT_EQ(text.GetLines(lines), 2u);
    EXPECT_EQ(text.GetNumLines(String("p\nq\nr")), 3u);

    // Five lines, two a page: three pages.
    text.mTextValue = String("a\nb\nc\nd\ne");
    text.mFlags |= eTextFlag_Wrap;
    // Wrapping is on, but a width of 1000 is far beyond a line of one 10 wide character, so only
    // the newlines break lines. Five lines at two a page round up to three pages, with valid
    // indices 0 to 2.
    text.mWrapWidth = 1000.0f;
    text.mMaxLines = 2;
    EXPECT_EQ(text.GetNumPages(), 3u);
    EXPECT_FALSE(text.AdvancePagePlayback()) << "no controller";
    // Without a controller the first page shows whatever SetCurPage asked.
    text.SetCurPage(5);
    EXPECT_EQ(text.mCurPage, 0) << "out of range";
    text.SetCurPage(1);
    EXPECT_EQ(text.mCurPage, 1);
    // The page was just set to 1, so finding 0 afterwards shows that building the geometry, and
    // not SetCurPage, put it back.
    text.BuildGeometry(nullptr, text.GetDisplayText(), nullptr);
    EXPECT_EQ(text.mCurPage, 0);

    // The page playback moves the root controller to the next page's start.
    Ptr<PlaybackController> root(new PlaybackController());
    Ptr<PlaybackController> child(new PlaybackController());
    // The two lengths differ so that the result tells which one is used. The child's 9 gives a
    // target of 4, while the root's 20 would give about 8.9.
    root->SetLength(20.0f);
    child->SetLength(9.0f);
    child->SetParent(root);
    text.SetPlaybackController(child);
    // The text has nine characters, newlines included, and its second page starts at "c", index 4.
    // That share of the child's length, 9 x 4/9, is the time 4. It is set on the root although the
    // text was given the child.
    ASSERT_TRUE(text.AdvancePagePlayback());
    EXPECT_FLOAT_EQ(root->GetTime(), 4.0f) << "9 x 4/9 - 0";
    EXPECT_TRUE(root->TestFlags(PlaybackController::eTimeSetDirectly));
    // The links are undone by hand while both controllers are still alive: first the text lets go
    // of the child, then the child of its parent.
    text.SetPlaybackController(nullptr);
    child->SetParent(nullptr);
}

TEST_F(TextObjects, TheDisplayTextComesFromADialogSourceWhenOneAnswers) {
    RenderObject_Text text{Ptr<Scene>()};
    text.mTextValue = String("plain");
    text.mhDlg = FontHandle();
    text.mDlgNodeName = String("node");
    // The display text is looked up again only when this flag is raised, so the test raises it
    // before each query. With no source to answer, the result falls back to mTextValue.
    text.mbSourceDirty = true;
    EXPECT_EQ(std::string(text.GetDisplayText().c_str()), "plain") << "no source registered";
    TextDialogSources sources;
    // The source writes the text through the out pointer and returns true to say that it answered.
    // Putting the node name into the line proves that the object passed its own mDlgNodeName
    // along.
    sources.mpDlgText = [](const HandleBase&, const String& node, String* out) {
        *out = String(("line of " + std::string(node.c_str())).c_str());
        return true;
    };
    RenderObject_Text::SetDialogSources(sources);
    text.mbSourceDirty = true;
    EXPECT_EQ(std::string(text.GetDisplayText().c_str()), "line of node");
    EXPECT_FALSE(text.mbSourceDirty);
    // The sources are static and shared by every text object, so an empty set is put back here;
    // TearDown does not do it. The checks above are non-fatal, so this line runs even when one of
    // them fails.
    RenderObject_Text::SetDialogSources(TextDialogSources());
}

TEST_F(TextObjects, TextRenderStateDependsOnTheVendor) {
    // Vendor 6 gets depth function 1, and the two other codes tried get 3. The remaining fields
    // are expected to be the same for all three vendors.
    for (const auto& [vendor, func] : std::vector<std::pair<int32_t, uint32_t>>{{6, 1}, {0, 3}, {2, 3}}) {
        const K7RenderStateBlock s = RenderObject_Text::BuildRenderState(vendor);
        EXPECT_EQ(K7RenderStateBlock::GetField(s, eRenderState_DepthFunc), func) << vendor;
        EXPECT_EQ(K7RenderStateBlock::GetField(s, eRenderState_DepthTest), 1u);
        EXPECT_EQ(K7RenderStateBlock::GetField(s, eRenderState_DepthWrite), 0u);
        EXPECT_EQ(K7RenderStateBlock::GetField(s, eRenderState_ColorWriteMask), 7u);
        EXPECT_EQ(K7RenderStateBlock::GetField(s, eRenderState_CullMode), 0u);
        EXPECT_EQ(K7RenderStateBlock::GetField(s, eRenderState_BlendEnable), 1u);
    }
}

TEST_F(TextObjects, Text2PropertyRowsReachTheLineBuilder) {
    RenderObject_Text2 text{Ptr<Scene>()};
    text.RegisterCallbacks(mhSet);
    // This reference points into the text object's own builder, so the checks can read what a
    // property row passed on without going through the text object.
    TextLineBuilder& b = *text.mpLineBuilder;
    // As in the table for the plain text, the rows share one object and run in order. Horizontal
    // alignment is renumbered on its way to the builder: property value 3 becomes code 2 and value
    // 0 becomes code 3, while the flags on the text object follow the property. A width of 0.5
    // arrives as 50 and also discards the finished layout.
    const struct {
        const char* what;
        std::function<void()> change;
        std::function<bool()> check;
    } rows[] = {
        {"shadow 0.05 is off and 0", [&] { Set("Text Shadow Height", 0.05f); },
         [&] { return !(text.mFlags & eTextFlag_Shadow) && b.mShadowHeight == 0.0f; }},
        {"shadow 0.5 is on", [&] { Set("Text Shadow Height", 0.5f); },
         [&] { return (text.mFlags & eTextFlag_Shadow) && b.mShadowHeight == 0.5f; }},
        {"orientation outside 0..2 is Screen", [&] { Set("Text Orientation", EnumTextOrientationType(7)); },
         [&] {
             return (text.mFlags & RenderObject_Text2::eFlag_OrientationMask) ==
                    RenderObject_Text2::eFlag_Screen;
         }},
        {"WorldXYZ", [&] { Set("Text Orientation", EnumTextOrientationType(2)); },
         [&] {
             // Comparing the whole masked field, not one bit, also requires that nothing of the
             // orientation set by the row before is left over.
             return (text.mFlags & RenderObject_Text2::eFlag_OrientationMask) ==
                    RenderObject_Text2::eFlag_WorldXYZ;
         }},
        {"right justified is builder code 2",
         [&] { Set("Text Alignment Horizontal", EnumHTextAlignmentType(3)); },
         [&] { return b.mAlignment == 2 && (text.mFlags & eTextFlag_Right); }},
        {"none is builder code 3", [&] { Set("Text Alignment Horizontal", EnumHTextAlignmentType(0)); },
         [&] { return b.mAlignment == 3 && !(text.mFlags & eTextFlag_HorizontalMask); }},
        {"none again changes nothing",
         [&] { text.mbGeometryDirty = false, text.SetAlignmentH(EnumHTextAlignmentType(0)); },
         [&] { return !text.mbGeometryDirty && b.mAlignment == 3; }},
        {"a new text resets the page", [&] { text.mCurPage = 2, Set("Text String", String("q")); },
         [&] { return text.mCurPage == 0 && text.mbGeometryDirty; }},
        {"the same text keeps it", [&] { text.mCurPage = 2, Set("Text String", String("q")); },
         [&] { return text.mCurPage == 2; }},
        {"width in hundreds", [&] { Set("Text Width", 0.5f); },
         [&] { return b.mWrapWidth == 50.0f && !b.IsLaidOut(); }},
        {"a fit key by its Symbol",
         [&] { mpSet->SetKeyValue(Symbol(kText2KeyFitToWidth), true), PropertySet::FlushPendingCallbacks(); },
         [&] { return text.mbFitToWidth; }},
        {"an extra extrusion by its Symbol",
         [&] {
             // This row writes its key without the Set helper, so it has to flush the callbacks
             // itself; otherwise the check would still read the old extrusion.
             mpSet->SetKeyValue(Symbol(kText2KeyExtrudeExtraB), Vector2(3, 4)),
                 PropertySet::FlushPendingCallbacks();
         },
         [&] { return text.mExtrudeExtraB.x == 3.0f && text.mExtrudeExtraB.y == 4.0f; }},
        {"mask test", [&] { Set("Text Render Mask Test", EnumRenderMaskTest(2)); },
         [&] { return text.mRenderMaskTest == RenderObject_Text2::eMask_Set; }},
    };
    for (const auto& row : rows) {
        row.change();
        EXPECT_TRUE(row.check()) << row.what;
    }
}

TEST_F(TextObjects, Text2PagesLinesAndExtents) {
    RenderObject_Text2 text{Ptr<Scene>()};
    UseLayoutFont(text);
    TextLineBuilder& b = *text.mpLineBuilder;
    // Three lines at two a page make two pages, so 0 and 1 are the valid indices in the calls
    // below.
    b.SetText(String("aa\nbbb\nc"));
    // SetCurPage with the current page lays nothing out; another page does, in range or not.
    text.SetCurPage(0);
    EXPECT_FALSE(b.IsLaidOut());
    // Page 9 has to be held against the page count, which needs a layout. The request is then
    // refused and the current page stays 0, but the layout remains.
    text.SetCurPage(9);
    EXPECT_TRUE(b.IsLaidOut());
    EXPECT_EQ(text.mCurPage, 0);
    text.SetCurPage(1);
    EXPECT_EQ(text.mCurPage, 1);
    EXPECT_EQ(text.GetNumPages(), 2);
    EXPECT_EQ(text.GetNumLines(), 3);

    // A given text is laid out for the query only; the object's own comes back.
    text.mbGeometryDirty = false;
    // The query swaps its text in, lays it out and restores the old text without marking the
    // geometry dirty. The flag was cleared just before so that this can be seen. GetExtents with a
    // given text, further down, does leave the flag raised.
    EXPECT_EQ(text.GetNumLines(String("x\ny\nz\nw\nv")), 5);
    EXPECT_FALSE(text.mbGeometryDirty);
    EXPECT_EQ(std::string(b.mText.c_str()), "aa\nbbb\nc");
    // The five lines of the query must not linger: asking again without a text has to count the
    // object's own three.
    EXPECT_EQ(text.GetNumLines(), 3) << "counts follow the settings change";
    Vector2 lo, hi;
    text.GetExtents(String("abcd"), &lo, &hi);
    EXPECT_TRUE(text.mbGeometryDirty);
    // Four characters of 10 each.
    EXPECT_FLOAT_EQ(hi.x, 40.0f);
    EXPECT_EQ(std::string(b.mText.c_str()), "aa\nbbb\nc");

    // WorldXYZ divides by the pixels per world unit.
    text.mFlags |= RenderObject_Text2::eFlag_WorldXYZ;
    b.SetText(String("abc"));
    text.GetExtents(&lo, &hi);
    // "abc" is 30 wide and 16 high before the division. The expected 0.3 and 0.16 therefore mean
    // 100 pixels to a world unit, and the low y is negative because lines run downwards from 0.
    EXPECT_FLOAT_EQ(hi.x, 0.3f);
    EXPECT_FLOAT_EQ(lo.y, -0.16f);

    // An empty text: no pages, no lines.
    b.SetText(String());
    EXPECT_EQ(text.GetNumPages(), 0);
    EXPECT_EQ(text.GetNumLines(), 0);

    text.mbGeometryDirty = false;
    // The layout is finished first; otherwise finding it gone after ForceRebuild would prove
    // nothing.
    b.EnsureLaidOut();
    text.ForceRebuild();
    EXPECT_TRUE(text.mbGeometryDirty);
    EXPECT_FALSE(b.IsLaidOut());
}

TEST_F(TextObjects, Text2BatchesHoldWholeLinesOfAtMost5451Glyphs) {
    const struct {
        std::vector<size_t> lines;  // characters of each line
        size_t batches;
        int32_t firstGlyphs;
    } cases[] = {{{3000, 3000, 3000}, 3, 3000}, {{6000}, 1, 6000}, {{2000, 3000, 3000}, 2, 5000}};
    for (const auto& c : cases) {
        std::string string;
        // The separator is added only when something is already there, so no empty line appears at
        // the start or the end and the line count matches the table.
        for (size_t n : c.lines)
            string += (string.empty() ? "" : "\n") + std::string(n, 'x');
        SCOPED_TRACE(string.size());
        RenderObject_Text2 text{Ptr<Scene>()};
        // Three lines a page put every line of each case on the first page. With the default of
        // two, the third line would fall outside the geometry that is counted.
        UseLayoutFont(text, 3);
        text.mpLineBuilder->SetText(String(string.c_str()));
        text.RebuildGeometry(nullptr);
        // The checks from here on dereference the geometry and index its first block, so these two
        // conditions stop the test instead of merely reporting.
        ASSERT_TRUE(text.mpGeometry);
        ASSERT_EQ(text.mpGeometry->GetBlocks().size(), c.batches);
        EXPECT_EQ(text.mpGeometry->GetBlocks()[0]->GetCharCount(), c.firstGlyphs);
    }
}

TEST_F(TextObjects, Text2LinesStartByTheVerticalAlignmentAndTheTunableLeading) {
    // Three lines of 16 make 48. Top and no flag run from 0 down to -48, middle is centred from 24
    // to -24, and bottom ends at 0. With the tunable on, leading 0.5 makes each step 8, so the
    // lines start at 0, -8 and -16 and the last one ends at -32.
    const struct {
        uint32_t flags;
        bool tunable;
        float top, bottom;
    } cases[] = {
        {0, false, 0, -48},
        {eTextFlag_Top, false, 0, -48},
        {eTextFlag_Middle, false, 24, -24},
        {eTextFlag_Bottom, false, 48, 0},
        {0, true, 0, -32},  // leading 0.5: each later line half a line up
    };
    for (const auto& c : cases) {
        RenderObject_Text2 text{Ptr<Scene>()};
        UseLayoutFont(text, 3);
        text.mFlags = c.flags;
        // The leading is set in every case, so the rows with the tunable off also show that it is
        // ignored there.
        text.mLeading = 0.5f;
        Tunables::gTextTunable.mValue = c.tunable;
        text.mpLineBuilder->SetText(String("a\nb\nc"));
        text.RebuildGeometry(nullptr);
        EXPECT_FLOAT_EQ(text.mBounds[3], c.top) << c.flags << " " << c.tunable;
        EXPECT_FLOAT_EQ(text.mBounds[1], c.bottom) << c.flags << " " << c.tunable;
    }
}

TEST_F(TextObjects, Text2RenderStates) {
    RenderObject_Text2 text{Ptr<Scene>()};
    // The state is built anew on each call, so the checks below follow every change made to the
    // text object between them.
    const auto field = [&](uint32_t f) {
        return K7RenderStateBlock::GetField(text.BuildRenderState(nullptr), f);
    };
    EXPECT_EQ(field(eRenderState_StencilEnable), 0u);
    EXPECT_EQ(field(eRenderState_CullMode), 0u) << "double sided";
    EXPECT_EQ(field(eRenderState_DepthTest), 0u);
    text.mbDoubleSided = false;
    EXPECT_EQ(field(eRenderState_CullMode), 1u);
    text.mFlags |= RenderObject_Text2::eFlag_WorldXYZ;
    text.mbDepthTest = true;
    EXPECT_EQ(field(eRenderState_DepthTest), 1u);
    // The stencil test compares for equality under read mask 128, so only that one bit decides.
    // Reference 128 passes where the bit is set, reference 0 where it is clear. With a write mask
    // of 0 the text leaves the stencil buffer as it found it.
    for (const auto& [test, ref] : std::vector<std::pair<int32_t, uint32_t>>{{2, 128}, {3, 0}}) {
        text.mRenderMaskTest = test;
        EXPECT_EQ(field(eRenderState_StencilEnable), 1u);
        EXPECT_EQ(field(eRenderState_StencilFunc), 2u) << "equal";
        EXPECT_EQ(field(eRenderState_StencilReadMask), 128u);
        EXPECT_EQ(field(eRenderState_StencilRef), ref);
        EXPECT_EQ(field(eRenderState_StencilWriteMask), 0u);
    }
}

// The meta system sees the text object's values at their places, and its
// interface base; the newer text object lists the interface's five values
// as its own, at their places inside it, and casts to itself; describing
// them hands out no object id.
// The orientation is a stored enumeration: a wrapper named by its three
// values, which start-up registration describes.
TEST_F(TextObjects, TheOrientationNamesItsThreeValues) {
    MetaClassDescription* d = GetMetaClassDescription<EnumTextOrientationType>();
    // Both bits of 0x8008 must be set; other flags are free to differ.
    EXPECT_EQ(d->GetFlags() & 0x8008u, 0x8008u);
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("EnumTextOrientationType")), d);
    const struct {
        const char* name;
        int32_t value;
    } rows[] = {{"Screen", 0}, {"WorldZ", 1}, {"WorldXYZ", 2}};
    for (const auto& row : rows) {
        // The value starts at -1, which is none of the three, so a conversion that wrote nothing
        // could not pass for Screen with its 0.
        EnumTextOrientationType value(-1);
        String text(row.name);
        EXPECT_EQ(Meta::PerformOperation(&value, d, nullptr, MetaOperation_FromString, &text), eMetaOp_Succeed)
            << row.name;
        EXPECT_EQ(value.mVal, row.value) << row.name;
        String back;
        EXPECT_EQ(Meta::PerformOperation(&value, d, nullptr, MetaOperation_ToString, &back), eMetaOp_Succeed);
        EXPECT_EQ(back, String(row.name));
    }
    // 3 is the first value past the named ones. Converting it has to fail and must leave the
    // output string as it was, so a caller keeps whatever it had there.
    EnumTextOrientationType unnamed(3);
    String untouched("kept");
    EXPECT_EQ(Meta::PerformOperation(&unnamed, d, nullptr, MetaOperation_ToString, &untouched), eMetaOp_Fail);
    EXPECT_EQ(untouched, String("kept"));
}

TEST_F(TextObjects, TheMetaDescriptionsPlaceTheMembersAndTheBase) {
    // The counter is read on both sides of the two lookups and before this test makes any object,
    // so the comparison sees only what describing the types does.
    const uint32_t nextId = RenderObjectInterface::GetNextObjectId();
    MetaClassDescription* text = GetMetaClassDescription<RenderObject_Text>();
    MetaClassDescription* text2 = GetMetaClassDescription<RenderObject_Text2>();
    EXPECT_EQ(RenderObjectInterface::GetNextObjectId(), nextId);

    RenderObject_Text object{Ptr<Scene>()};
    // An offset is the distance in bytes from the start of this live object to the member. The
    // expected places thus come from the real class layout and stay right when members move.
    const auto at = [&object](const void* part) {
        return int64_t(static_cast<const char*>(part) - reinterpret_cast<const char*>(&object));
    };
    const struct {
        const char* name;
        int64_t offset;
        MetaClassDescription* type;
    } rows[] = {
        {"mFlags", at(&object.mFlags), GetMetaClassDescription<Flags>()},
        {"mpAgent", at(&object.mpAgent), GetMetaClassDescription<Ptr<PtrBase>>()},
        {"mhFont", at(&object.mhFont), GetMetaClassDescription<Handle<Font>>()},
        {"mbDraw", at(&object.mbDraw), GetMetaClassDescription<bool>()},
        {"mTextValue", at(&object.mTextValue), GetMetaClassDescription<String>()},
        {"mScale", at(&object.mScale), GetMetaClassDescription<float>()},
        {"mScaleNonProportional", at(&object.mScaleNonProportional), GetMetaClassDescription<Vector3>()},
        {"mColor", at(&object.mColor), GetMetaClassDescription<Color>()},
        {"mShadowColor", at(&object.mShadowColor), GetMetaClassDescription<Color>()},
        {"mbWorldSpaceZ", at(&object.mbWorldSpaceZ), GetMetaClassDescription<bool>()},
        {"mTextAlphaScale", at(&object.mTextAlphaScale), GetMetaClassDescription<float>()},
        {"mBackgroundAlphaScale", at(&object.mBackgroundAlphaScale), GetMetaClassDescription<float>()},
    };
    // Exactly these members, in this order, and no base-class member.
    const MetaMemberDescription* member = text->mFirstMember;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // This stops the test when the description lists fewer members than the table; the lines
        // below would otherwise read through null. The null check after the loop covers the
        // opposite case, a member too many.
        ASSERT_NE(member, nullptr);
        EXPECT_STREQ(member->mName, row.name);
        EXPECT_EQ(member->mOffset, row.offset);
        EXPECT_EQ(member->mMemberType, row.type);
        EXPECT_EQ(member->mFlags, 0u);
        member = member->mNextMember;
    }
    EXPECT_EQ(member, nullptr);
    EXPECT_EQ(text->mFirstOperation.load(), nullptr);
    // The agent placeholder takes no room in a stream; the description
    // makes, constructs and copies nothing, and casts through the interface.
    EXPECT_TRUE(GetMetaClassDescription<Ptr<PtrBase>>()->HasFlags(MetaFlag_NotSerialized));
    const MetaTypeFunctions* f = text->mTypeFunctions;
    EXPECT_EQ(f->New, nullptr);
    EXPECT_EQ(f->Construct, nullptr);
    EXPECT_EQ(f->CopyConstruct, nullptr);
    ASSERT_NE(f->CastToConcreteObject, nullptr);
    // The cast starts from the interface pointer and has to come back as the address of the whole
    // object, together with the concrete type. The type begins as null, so it must have been
    // filled in by the call.
    void* cast = static_cast<RenderObjectInterface*>(&object);
    MetaClassDescription* castType = nullptr;
    f->CastToConcreteObject(&cast, &castType);
    EXPECT_EQ(cast, static_cast<void*>(&object));
    EXPECT_EQ(castType, text);

    RenderObject_Text2 object2{Ptr<Scene>()};
    // The fields are named through the interface but measured from the start of object2, so each
    // offset includes the place of the interface inside the newer text object.
    const RenderObjectInterface& base2 = object2;
    const auto at2 = [&object2](const void* part) {
        return int64_t(static_cast<const char*>(part) - reinterpret_cast<const char*>(&object2));
    };
    const struct {
        const char* name;
        int64_t offset;
        MetaClassDescription* type;
    } rows2[] = {
        {"mpScene", at2(&base2.mpScene), GetMetaClassDescription<Ptr<PtrBase>>()},
        {"mName", at2(&base2.mName), GetMetaClassDescription<Symbol>()},
        {"mRenderLayer", at2(&base2.mRenderLayer), GetMetaClassDescription<int32_t>()},
        {"mRenderDirty", at2(&base2.mRenderDirty), GetMetaClassDescription<uint32_t>()},
        {"mRenderCategory", at2(&base2.mRenderCategory), GetMetaClassDescription<uint32_t>()},
    };
    const MetaMemberDescription* m = text2->mFirstMember;
    for (const auto& row : rows2) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(m->mName, row.name);
        EXPECT_EQ(m->mOffset, row.offset);
        EXPECT_EQ(m->mMemberType, row.type);
        EXPECT_EQ(m->mFlags, 0u);
        m = m->mNextMember;
    }
    EXPECT_EQ(m, nullptr) << "five members, no base";
    // Here New can be called and answers null, whereas the plain text's description has no New
    // function at all.
    EXPECT_EQ(text2->New(), nullptr) << "made only by its agent's set-up";
    void* concrete = static_cast<RenderObjectInterface*>(&object2);
    MetaClassDescription* type = GetMetaClassDescription<RenderObjectInterface>();
    text2->CastToConcreteObject(&concrete, &type);
    EXPECT_EQ(concrete, &object2);
    EXPECT_EQ(type, text2);
    // The object's own description slot answers the interface's, not a text description.
    EXPECT_EQ(static_cast<RenderObjectInterface&>(object2).GetMetaClassDescription(),
              GetMetaClassDescription<RenderObjectInterface>());
    EXPECT_NE(object2.GetMetaClassDescription(), text2);
}

// An agent whose set descends from a module's gets one object of that module
// on its node, registered to its set; others get none; the node deleting the
// object takes its callbacks away.
TEST_F(TextObjects, AgentSetUpAddsOneObjectOnlyUnderTheModule) {
    PropertySet* module = new PropertySet();
    Handle<PropertySet> hModule;
    HandleObjectTable::AddCacheObject(hModule, module, GetMetaClassDescription<PropertySet>(), true);
    PropertySet* other = new PropertySet();
    Handle<PropertySet> hOther;
    HandleObjectTable::AddCacheObject(hOther, other, GetMetaClassDescription<PropertySet>(), true);
    // Only the first module becomes a parent of the agent's set. This descent is what SetupAgent
    // goes by, so the same agent is refused under hOther and accepted under hModule.
    ASSERT_TRUE(mpSet->AddParent(hModule));
    Set("Text String", String("sign"));

    // Both classes go through the same steps. Objects travel as void*, so within a row the
    // functions have to belong to one class: agentOf casts back to exactly the type that find
    // returned.
    const struct {
        const char* kind;
        std::function<void(Agent*, const Handle<PropertySet>&)> setup;
        std::function<void*(Agent*)> find;
        std::function<Agent*(void*)> agentOf;
        std::function<bool(Node*)> remove;
    } rows[] = {
        {"text", &RenderObject_Text::SetupAgent,
         [](Agent* a) -> void* { return RenderObject_Text::FindForAgent(a); },
         [](void* o) { return static_cast<RenderObject_Text*>(o)->mpAgent; },
         [](Node* n) { return n->RemoveObjData<RenderObject_Text>(Symbol()); }},
        {"text2", &RenderObject_Text2::SetupAgent,
         [](Agent* a) -> void* { return RenderObject_Text2::FindForAgent(a); },
         [](void* o) { return static_cast<RenderObject_Text2*>(o)->mpAgent; },
         [](Node* n) { return n->RemoveObjData<RenderObject_Text2>(Symbol()); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        std::unique_ptr<Agent> agent(new Agent(false));
        // Set-up on an agent that has neither a node nor a property set must do nothing, so it is
        // tried before the two are attached below.
        row.setup(agent.get(), hModule);
        EXPECT_EQ(row.find(agent.get()), nullptr) << "no node, no set";
        agent->mpNode = Ptr<Node>(new Node());
        agent->mpNode->SetAgent(agent.get());
        Agent::SetPropertySets(agent.get(), mhSet, Handle<PropertySet>());

        row.setup(agent.get(), hOther);
        EXPECT_EQ(row.find(agent.get()), nullptr) << "the set is not under that module";
        row.setup(agent.get(), hModule);
        void* object = row.find(agent.get());
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(row.agentOf(object), agent.get());
        EXPECT_GT(mpSet->GetNumKeyCallbacks(Symbol("Text String")), 0);
        // A second set-up must find the first object and leave it in place. The same pointer and a
        // count of one rule out both a replacement and a duplicate.
        row.setup(agent.get(), hModule);
        EXPECT_EQ(row.find(agent.get()), object);
        EXPECT_EQ(agent->mpNode->GetObjDataCount(), 1);

        ASSERT_TRUE(row.remove(agent->GetNode()));
        EXPECT_EQ(row.find(agent.get()), nullptr);
        // The set outlives the agents of both rows. In the second row, zero therefore also shows
        // that the agent destroyed at the end of the first row took its object's callbacks with
        // it.
        EXPECT_EQ(mpSet->GetNumKeyCallbacks(Symbol("Text String")), 0);
        Set("Text String", String("after"));  // reaches no deleted object
        row.setup(agent.get(), hModule);
        EXPECT_NE(row.find(agent.get()), nullptr) << "set up again; the agent deletes it";
    }
}

// The plain text object is linked in front of the node's objects, the 2.0
// object appended after them, whichever is set up first.
TEST_F(TextObjects, AgentSetUpLinksThePlainTextInFrontAndAppendsTheText2Object) {
    PropertySet* module = new PropertySet();
    Handle<PropertySet> hModule;
    HandleObjectTable::AddCacheObject(hModule, module, GetMetaClassDescription<PropertySet>(), true);
    ASSERT_TRUE(mpSet->AddParent(hModule));
    std::unique_ptr<Agent> agent(new Agent(false));
    agent->mpNode = Ptr<Node>(new Node());
    agent->mpNode->SetAgent(agent.get());
    Agent::SetPropertySets(agent.get(), mhSet, Handle<PropertySet>());
    Node* node = agent->GetNode();
    // An unrelated object is put on the node first, so that front and back can be told apart. The
    // order check below looks at the types, not at the value 7.
    ASSERT_NE(node->AddObjData(new int32_t(7), Symbol("earlier")), nullptr);

    // The 2.0 object is set up first on purpose. Appending it gives int32_t, Text2, and linking
    // the plain text in front then gives Text, int32_t, Text2. If both were appended, the plain
    // text would come last.
    RenderObject_Text2::SetupAgent(agent.get(), hModule);
    RenderObject_Text::SetupAgent(agent.get(), hModule);
    std::vector<MetaClassDescription*> order;
    for (const ObjOwner::ObjData* e = node->GetFirstObjData(); e; e = e->mpNext) order.push_back(e->mpType);
    const std::vector<MetaClassDescription*> expected = {GetMetaClassDescription<RenderObject_Text>(),
                                                         GetMetaClassDescription<int32_t>(),
                                                         GetMetaClassDescription<RenderObject_Text2>()};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(node->GetFirstObjData()->mpObject, RenderObject_Text::FindForAgent(agent.get()));
    EXPECT_EQ(node->GetObjDataCount(), 3);
}

}  // namespace rendertext_test
