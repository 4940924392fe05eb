// The legacy dialog elements: dialogs and their branches, the names new
// children and copies get, background chores, the dependent-branch test, the
// base's stored form, lines and their acting commands, exchanges, items and
// branches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/animation/acting/styleguideref.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/scene/logic/rule.h"
#include "dialog/legacydlgtest.h"
#include "support/goldenstream.h"

using legacydlgtest::ReadInto;
using legacydlgtest::Stored;

namespace legacyelements_test {
namespace {

// Turns the engine's string into a std::string, so that an expectation against a literal compares
// the characters and prints both texts when it fails.
std::string Str(const String& s) { return s.c_str(); }

// Each pointer becomes a string of its own through the range constructor, so the list may be empty
// but must not hold a null pointer.
std::vector<std::string> Names(const std::vector<const char*>& names) {
    return std::vector<std::string>(names.begin(), names.end());
}

}  // namespace

// ---- dialogs, names and the base -----------------------------------------------------

TEST_F(LegacyDlgTest, ANewDialogHasItsStartBranchAndNamesTheNextBranchOne) {
    DialogResource resource;
    DialogDialog* dialog = resource.AddDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->mBranches.GetSize(), 1);
    DialogBranch* start = dialog->GetStartBranch();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(Str(start->mName), "START");
    EXPECT_EQ(start, dialog->GetBranch(0));
    // The number is the first one free among names of the form "branch N", not the count of
    // branches. START is already in the list, yet the next branch is "branch 1".
    EXPECT_EQ(Str(dialog->AddBranch()->mName), "branch 1");
    EXPECT_EQ(Str(dialog->AddBranch()->mName), "branch 2");
    // The dialog now holds three branches at indexes 0 to 2, so 3 is the first index past the end.
    // Both it and a negative index give null.
    EXPECT_EQ(dialog->GetBranch(3), nullptr);
    EXPECT_EQ(dialog->GetBranch(-1), nullptr);
}

// Both helpers see the taken names only through a count and a callback, so they can be tested here
// without a dialog or a resource.
TEST(LegacyDialogNames, NewNamesTakeTheFirstFreeNumberAndCopiesTheirSourcesName) {
    struct Case {
        std::vector<const char*> taken;
        const char* unique;  // "item " and the first free number
        const char* copy;    // a copy of "x"
    };
    // Names are compared without regard to case, and gaps are filled. With "ITEM 1" and "item 3"
    // taken, 1 is in use and 2 is free, which gives "item 2". With "x" and "X1" taken, a copy of
    // "x" finds both "x" and "x1" in use and becomes "x2". A copy whose source name is free keeps
    // it without a number, even when "x2" is taken.
    const Case cases[] = {
        {{}, "item 1", "x"},
        {{"x"}, "item 1", "x1"},
        {{"x", "X1"}, "item 1", "x2"},
        {{"ITEM 1", "item 3"}, "item 2", "x"},
        {{"item 1", "item 2", "x2"}, "item 3", "x"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> taken = Names(c.taken);
        // Valid indexes run from 0 to the count passed beside it. The lambda holds the list by
        // reference and so must not outlive this pass of the loop.
        const auto nameAt = [&](int32_t i) { return String(taken[size_t(i)].c_str()); };
        EXPECT_EQ(Str(DialogIDs::UniqueName("item ", int32_t(taken.size()), nameAt)), c.unique);
        EXPECT_EQ(Str(DialogIDs::CopyName(String("x"), int32_t(taken.size()), nameAt)), c.copy);
    }
}

TEST_F(LegacyDlgTest, ABranchCopiedBesideItsNameAndNameOneTakesNameTwo) {
    DialogResource resource;
    DialogDialog* dialog = resource.AddDialog();
    DialogBranch* x = dialog->AddBranch();
    x->mName = "x";
    x->AddItem()->mName = "greet";
    // This branch is made as "branch 1", since the first one gave that name up, and is then
    // renamed. The copy below therefore finds "x" and "x1" taken and has to go on to "x2".
    dialog->AddBranch()->mName = "x1";
    DialogBranch* copy = dialog->CopyBranch(x);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Str(copy->mName), "x2");
    ASSERT_EQ(copy->mItems.GetSize(), 1);
    EXPECT_NE(copy->mItems[0], x->mItems[0]) << "the copy's item is a new one";
    EXPECT_EQ(Str(copy->GetItem(0)->mName), "greet");
}

TEST_F(LegacyDlgTest, TheBackgroundChoreIsInheritedFromTheParentOnly) {
    Handle<Chore> chore;
    ObjCacheMgr::AddCachedObject(chore, ResourceAddress(String("legacy_bg.chore")), new Chore(),
                                 GetMetaClassDescription<Chore>());
    DialogResource resource;
    DialogDialog* dialog = resource.AddDialog();
    DialogBranch* branch = dialog->GetStartBranch();
    DialogItem* item = branch->AddItem();
    // The three elements get distinct ids before the children are linked, and the inherited
    // lookups below all run after that link.
    dialog->mUID = 1;
    branch->mUID = 2;
    item->mUID = 3;
    dialog->LinkChildren();
    dialog->mhBackgroundChore = chore;

    // The argument says whether the parent may be asked when the element has no chore of its own.
    // With false the branch answers only for itself, and its own handle is empty.
    EXPECT_EQ(branch->GetBackgroundChore(true), chore);
    EXPECT_TRUE(branch->GetBackgroundChore(false).IsEmpty());
    // The lookup goes up one level and reads the parent's own handle. The item's parent is the
    // branch, which holds none itself, so the dialog's chore does not reach the item until the
    // branch is given it.
    EXPECT_TRUE(item->GetBackgroundChore(true).IsEmpty()) << "not the grandparent's";
    branch->mhBackgroundChore = chore;
    EXPECT_EQ(item->GetBackgroundChore(true), chore);
    // A chore that does not load counts as none.
    item->mhBackgroundChore = Handle<Chore>(String("missing.chore"));
    EXPECT_EQ(item->GetBackgroundChore(true), chore);
    chore.Clear();
}

TEST_F(LegacyDlgTest, TheDependentBranchTestLooksAtTheBranchsVisibleRegularItems) {
    // The resource has to be in the object cache for this test: an element of a resource outside
    // it gets false for any branch name it depends on, as the next test shows.
    DialogResource* resource = Cached("legacy_vis.dlg");
    DialogDialog* dialog = resource->AddDialog();
    DialogItem* item = dialog->GetStartBranch()->AddItem();
    DialogBranch* other = dialog->AddBranch();
    DialogItem* fallback = other->AddItem();
    fallback->mbFallbackModeOn = true;

    EXPECT_TRUE(item->TestDependentVisBranch()) << "no dependency";
    // An empty name means no dependency and passes, while a name that matches no branch fails. A
    // misspelt or renamed branch thus hides the item instead of being ignored.
    item->mDependentVisBranch = "no such branch";
    EXPECT_FALSE(item->TestDependentVisBranch());
    // The name is matched without regard to case, so this finds "branch 1". The answer is still
    // false, because an item in fallback mode does not count as a regular item; the plain item
    // added next turns it to true.
    item->mDependentVisBranch = "BRANCH 1";
    EXPECT_FALSE(item->TestDependentVisBranch()) << "only a fallback item";
    other->AddItem();
    EXPECT_TRUE(item->TestDependentVisBranch());
    EXPECT_TRUE(item->IsVisible());
}

TEST_F(LegacyDlgTest, AMutualDependencyAndAResourceOutsideTheCacheAnswerFalse) {
    DialogResource* resource = Cached("legacy_mutual.dlg");
    DialogDialog* dialog = resource->AddDialog();
    DialogItem* a = dialog->GetStartBranch()->AddItem();
    DialogItem* b = dialog->AddBranch()->AddItem();
    a->mDependentVisBranch = "branch 1";
    // At this point b has no dependency and is visible, so a is too. The next line closes the
    // circle: a needs "branch 1", which holds only b, and b needs START, which holds only a. The
    // test must then end with false for both and not go round for ever.
    EXPECT_TRUE(a->IsVisible());
    b->mDependentVisBranch = "START";
    EXPECT_FALSE(a->IsVisible());
    EXPECT_FALSE(b->IsVisible());

    // The same arrangement as a working dependency, with a regular item in "branch 1", but in a
    // resource the cache does not know. The answer is false although the branch exists.
    DialogResource loose;
    DialogDialog* looseDialog = loose.AddDialog();
    looseDialog->AddBranch()->AddItem();
    DialogItem* looseItem = looseDialog->GetStartBranch()->AddItem();
    looseItem->mDependentVisBranch = "branch 1";
    EXPECT_FALSE(looseItem->TestDependentVisBranch());
}

TEST_F(LegacyDlgTest, MovingTheFirstBranchUpKeepsTheOrderAndSucceeds) {
    DialogResource resource;
    DialogDialog* dialog = resource.AddDialog();
    dialog->AddBranch();
    // The list holds ids, not pointers. They are copied out first because the moves below change
    // which id stands at each index.
    const int32_t first = dialog->mBranches[0];
    const int32_t second = dialog->mBranches[1];
    // True moves towards the front and false towards the back. At the edge there is nowhere to go,
    // but the call still reports success, because the result tells whether the id is in the list,
    // not whether the order changed.
    EXPECT_TRUE(dialog->MoveChild(first, true));
    EXPECT_EQ(dialog->mBranches[0], first);
    EXPECT_TRUE(dialog->MoveChild(first, false));
    EXPECT_EQ(dialog->mBranches[0], second);
    EXPECT_FALSE(dialog->MoveChild(99, true)) << "not a branch of the dialog";
    // A branch moves through its parent.
    dialog->LinkChildren();
    // After the move down the order is second, first, so index 1 is the branch that began in
    // front. Moving it up through its parent restores the first order; the link made just before
    // is what gives it a parent to ask.
    EXPECT_TRUE(dialog->GetBranch(1)->MoveInParent(true));
    EXPECT_EQ(dialog->mBranches[0], first);
}

TEST_F(LegacyDlgTest, TheBaseCopyKeepsTheTargetsIdentity) {
    DialogResource resource;
    DialogItem* source = resource.AddSoloItem();
    DialogItem* target = resource.AddSoloItem();
    source->mUID = 11;
    source->mDescriptiveName = "source";
    source->mTaskID = 5;
    source->mDependentVisBranch = "b";
    source->GetOrCreateRule()->mName = "r";
    target->mUID = 22;
    target->mDescriptiveName = "target";
    target->CopyBaseFrom(*source);
    // The target keeps its id 22, its descriptive name and its own task id of 0, where the source
    // has 5. The dependent branch is taken over.
    EXPECT_EQ(target->mUID, 22u);
    EXPECT_EQ(Str(target->mDescriptiveName), "target");
    EXPECT_EQ(target->mTaskID, 0u);
    EXPECT_EQ(Str(target->mDependentVisBranch), "b");
    ASSERT_NE(target->GetRule(), nullptr);
    // The rule is copied into an object of the target's own, so a later change to one element's
    // rule does not reach the other's. The flag must be set along with it.
    EXPECT_NE(target->GetRule(), source->GetRule());
    EXPECT_TRUE(target->mFlags.Test(DialogBase::eHasRule));
}

TEST_F(LegacyDlgTest, WritingAnElementWithAnEmptyRuleDropsTheRule) {
    DialogResource resource;
    DialogText* text = resource.AddText();
    text->mUID = 7;
    text->GetOrCreateRule();
    DialogItem* item = resource.AddSoloItem();
    item->mUID = 8;
    // One key in the actions is enough to make this rule count as not empty, in contrast to the
    // text's rule above, which was created and left bare.
    item->GetOrCreateRule()->mActions.GetItem(String(""), true)->SetKeyValue(Symbol("k"), int32_t(1));
    // Storing changes the elements being stored: the text's bare rule and its flag are gone from
    // the object in memory, not just left out of the bytes. A rule pointer fetched before a write
    // may therefore no longer be valid after it.
    const containertest::Bytes bytes = Stored(resource);
    EXPECT_EQ(text->GetRule(), nullptr);
    EXPECT_FALSE(text->mFlags.Test(DialogBase::eHasRule));

    DialogResource read;
    ASSERT_TRUE(ReadInto(read, bytes));
    EXPECT_FALSE(read.GetText(0)->mFlags.Test(DialogBase::eHasRule));
    EXPECT_EQ(read.GetText(0)->GetRule(), nullptr);
    ASSERT_NE(read.GetSoloItem(0)->GetRule(), nullptr) << "a rule with an action stays";
    EXPECT_FALSE(read.GetSoloItem(0)->GetRule()->IsEmpty());
    EXPECT_EQ(Str(read.GetSoloItem(0)->GetRule()->mName), ":item 1") << "named after the read";
}

namespace {

// The bytes an element's base writes, and the result of reading them into
// another element.
containertest::Bytes BaseBytes(DialogBase* element) {
    golden::Writer writer;
    // The base's description is used instead of the element's own, so the bytes hold the base part
    // alone and no members of the derived type.
    EXPECT_EQ(Meta::PerformOperation(element, GetMetaClassDescription<DialogBase>(), nullptr,
                                     MetaOperation_Serialize, &writer.Stream()),
              eMetaOp_Succeed);
    return writer.Written();
}

int32_t ReadBase(DialogBase* element, const containertest::Bytes& bytes) {
    golden::Reader reader(bytes);
    // The result is handed back unchecked, because callers use this for reads that must fail as
    // well as for those that must succeed.
    return Meta::PerformOperation(element, GetMetaClassDescription<DialogBase>(), nullptr,
                                  MetaOperation_Serialize, &reader.Stream());
}

// Overwrites four bytes in place and leaves the size alone, so what follows keeps its offset. The
// copy goes through memcpy because the offset need not be aligned. A failed bounds check leaves
// only this helper; the calling test goes on.
void PutUint32(containertest::Bytes& bytes, size_t at, uint32_t value) {
    ASSERT_LE(at + 4, bytes.size());
    std::memcpy(bytes.data() + at, &value, 4);
}

}  // namespace

// The base's own members read, a rule or a style-guide list that cannot be
// read fails the element's read: it is not reported as read.
TEST_F(LegacyDlgTest, AnElementWhoseRuleOrStyleGuideListCannotBeReadFailsItsRead) {
    DialogResource resource;
    DialogText* ruled = resource.AddText();
    ruled->mUID = 7;
    Rule* rule = ruled->GetOrCreateRule();
    // A text that occurs nowhere else in the element, so that its characters can be found in the
    // stored bytes and its position need not be worked out from the layout.
    rule->mAgentCategory = "category of the rule";
    rule->mActions.GetItem(String(""), true)->SetKeyValue(Symbol("k"), int32_t(1));
    const containertest::Bytes ruleBytes = BaseBytes(ruled);
    const std::string marker = "category of the rule";
    const auto found = std::search(ruleBytes.begin(), ruleBytes.end(), marker.begin(), marker.end());
    ASSERT_NE(found, ruleBytes.end());
    // A text is stored as a four-byte length followed by its characters. If the characters were
    // found at offset 60, the length would be at 56, and that is the place to damage.
    const size_t ruleText = size_t(found - ruleBytes.begin()) - 4;  // the text's length

    DialogText* guided = resource.AddText();
    guided->mUID = 8;
    // The size has to be measured before the list is attached. The bytes without a list end
    // exactly where the list's data will begin, so this size is later the offset of its first four
    // bytes.
    const size_t listAt = BaseBytes(guided).size();  // the list follows the members
    auto guides = std::make_unique<DCArray<StyleGuideRef>>();
    guides->PushBack(StyleGuideRef());
    guided->SetStyleGuides(std::move(guides));
    const containertest::Bytes guideBytes = BaseBytes(guided);
    ASSERT_GT(guideBytes.size(), listAt);

    struct Case {
        const char* mpWhat;
        const containertest::Bytes* mpBytes;
        size_t mAt;  // where a length or count far beyond the data goes
    };
    // Each case reads the intact bytes first, which shows that the later failure comes from the
    // four changed bytes alone and not from the way the bytes were made.
    for (const Case& c :
         {Case{"the rule's text", &ruleBytes, ruleText}, Case{"the style-guide list", &guideBytes, listAt}}) {
        SCOPED_TRACE(c.mpWhat);
        DialogText* intact = resource.AddText();
        EXPECT_EQ(ReadBase(intact, *c.mpBytes), eMetaOp_Succeed);
        containertest::Bytes broken = *c.mpBytes;
        // The value is about 2.1 billion, still positive as a signed 32-bit number, so it cannot
        // be turned away merely for being negative. It has to fail against the data that is really
        // there.
        PutUint32(broken, c.mAt, 0x7FFFFFF0u);
        DialogText* failed = resource.AddText();
        EXPECT_NE(ReadBase(failed, broken), eMetaOp_Succeed);
    }
    // The texts are numbered in the order they were added: 0 and 1 are the sources, 2 and 3 the
    // intact and failed reads of the rule case, 4 and 5 those of the list case. Adding another
    // text earlier would shift these indexes.
    EXPECT_EQ(resource.GetText(2)->GetRule()->mAgentCategory, String("category of the rule"));
    ASSERT_NE(resource.GetText(4)->GetStyleGuides(), nullptr);
    EXPECT_EQ(resource.GetText(4)->GetStyleGuides()->GetSize(), 1);
}

TEST_F(LegacyDlgTest, AnElementWithoutItsIdMarksTheStreamUnlessOnlyTheLocalDatabaseIsUsed) {
    struct Case {
        uint32_t uid;
        bool localOnly;
        bool marked;
    };
    // Both 0 and 0xFFFFFFFF count as having no id, and either marks the stream as converted. A
    // real id such as 5 does not, and with the local database preference on even 0 leaves the
    // stream unmarked.
    const Case cases[] = {{0, false, true}, {0xFFFFFFFFu, false, true}, {5, false, false}, {0, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        // Set in every pass, since the preferences outlive the loop's body and a value from one
        // case would otherwise carry over into the next.
        prefs.SetKeyValue<bool>(Symbol("SQL Use Only Local Database"), c.localOnly);
        DialogResource resource;
        resource.AddText()->mUID = c.uid;
        DialogResource read;
        uint32_t flags = 0;
        ASSERT_TRUE(ReadInto(read, Stored(resource), &flags));
        EXPECT_EQ((flags & MetaStream::eFlag_DataConverted) != 0, c.marked);
    }
}

// ---- lines -------------------------------------------------------------------------------

class LegacyLines : public LegacyDlgTest {
protected:
    // The base's set-up runs first, then the language lines are put in place before any dialog
    // line refers to them. The line made here is the only one in exchange 0 of solo item 0, and
    // later tests reach it by that path.
    void SetUp() override {
        LegacyDlgTest::SetUp();
        UseLines({{10, "BOB", "plain words"},
                  {20, "BOB", "{ok} hello {bad}"},
                  {30, "ANN", "[aside] {k0 wave} hi {k1 nod} there {s1 x}"}});
        resource = Cached("legacy_lines.dlg");
        line = resource->AddSoloItem()->AddExchange()->AddLine();
    }
    DialogResource* resource = nullptr;
    DialogLine* line = nullptr;
};

TEST_F(LegacyLines, ALineWithoutBracesIsValidAndAFailedCommandIsReported) {
    // The report starts with old text to show that a successful validation clears it; a caller
    // need not empty it first.
    String report("stale");
    line->mLangResProxy.mLangID = 10;
    EXPECT_TRUE(line->ValidateActingCommands(report));
    EXPECT_TRUE(report.empty());

    // A line reads its cached text first: a second line for the other text.
    DialogLine* failing = resource->GetSoloItem(0)->GetExchange(0)->AddLine();
    failing->mLangResProxy.mLangID = 20;
    // The line has two commands, and only the one that fails is listed, without its braces. The
    // one that parses leaves no trace in the report.
    EXPECT_FALSE(failing->ValidateActingCommands(report));
    EXPECT_EQ(Str(report),
              "The following acting commands failed to parse:\n" + std::string(53, '-') + "\n- bad\n");

    // Without a parser no command parses.
    LegacyDialogServices::SetHooks(LegacyDialogHooks());
    line->mLangResProxy.mLangID = 10;
    // This text has no braces, so there is nothing to hand to a parser and the line stays valid
    // even with none installed.
    EXPECT_TRUE(line->ValidateActingCommands(report));
}

TEST_F(LegacyLines, RemappingAnUnusedIdChangesNothingAndCopiesLoseTheirId) {
    line->mLangResProxy.mLangID = 10;
    // The first argument is the id to replace and the second the new one. The line holds 10, not
    // 99, so it is left alone; the caller can offer the same pair to lines that do not use the id.
    line->RemapLangID(99, 5);
    EXPECT_EQ(line->mLangResProxy.mLangID, 10);
    line->RemapLangID(10, 5);
    EXPECT_EQ(line->mLangResProxy.mLangID, 5);

    line->mUID = 40;
    DialogLine copy(*line);
    // A copy-constructed line starts without an id, and an assigned one keeps the id it had, 41.
    // In both cases the language id 5 comes across, so two elements never end up sharing an id
    // through a copy.
    EXPECT_EQ(copy.mUID, 0u);
    EXPECT_EQ(copy.mLangResProxy.mLangID, 5);
    DialogLine assigned(resource);
    assigned.mUID = 41;
    assigned = *line;
    EXPECT_EQ(assigned.mUID, 41u);
    EXPECT_EQ(assigned.mLangResProxy.mLangID, 5);
}

TEST_F(LegacyLines, AReportRowHoldsTheColumnsTheOptionsAskFor) {
    struct Case {
        const char* what;
        int32_t langID;
        int32_t sequence;
        DialogLine::ReportOptions options;
        bool useOptions;
        const char* row;
    };
    DialogLine::ReportOptions strip;
    strip.mbStripKind0 = strip.mbStripKind1 = strip.mbStripComments = true;
    DialogLine::ReportOptions list;
    list.mbListKind0 = list.mbListKind1 = list.mbListComments = true;
    DialogLine::ReportOptions known;
    known.mbKnownSpeakersOnly = true;
    // The columns are language id, resource name, speaker, text, sequence number and a flag,
    // parted by tabs. Stripping takes out only the marked parts and keeps the spaces around them,
    // hence two spaces before "hi" and two after it. Listing leaves the text whole and adds a
    // column for the comment and for each command of kind 0 and 1, while "{s1 x}" gets none. A
    // speaker who is not known empties the whole row.
    const Case cases[] = {
        {"plain", 10, 10, {}, false, "10\tlegacy_lines.dlg\tBOB\tplain words\t000010\tfalse"},
        {"wider than the width",
         10,
         1234567,
         {},
         false,
         "10\tlegacy_lines.dlg\tBOB\tplain words\t1234567\tfalse"},
        {"stripped", 30, 20, strip, true, "30\tlegacy_lines.dlg\tANN\t  hi  there \t000020\tfalse"},
        {"listed", 30, 30, list, true,
         "30\tlegacy_lines.dlg\tANN\t[aside] {k0 wave} hi {k1 nod} there {s1 x}\t000030\tfalse\t[aside]\t{k0 "
         "wave}\t{k1 "
         "nod}"},
        {"unknown speaker", 30, 40, known, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        line->mLangResProxy.mLangID = c.langID;
        String row("stale");
        // The sequence number is padded with zeros to a width of 6, so 10 becomes 000010, but
        // 1234567 is longer and is written in full. Null options mean no stripping, listing or
        // filtering, and the row's old text is replaced, not added to.
        line->BuildReportRow(row, c.sequence, 6, c.useOptions ? &c.options : nullptr);
        EXPECT_EQ(Str(row), c.row);
    }
}

// ---- exchanges ---------------------------------------------------------------------------

TEST_F(LegacyLines, AnExchangesLinesCountOnlyItsLineElements) {
    DialogExchange* exchange = resource->GetSoloItem(0)->AddExchange();
    ASSERT_GE(exchange->AddNote(nullptr), 0);
    DialogLine* first = exchange->AddLine();
    ASSERT_GE(exchange->AddNote(nullptr), 0);
    DialogLine* second = exchange->AddLine();
    ASSERT_EQ(exchange->mElems.GetSize(), 4);
    EXPECT_EQ(exchange->GetNumLines(), 2);
    EXPECT_EQ(exchange->GetLine(0), first);
    EXPECT_EQ(exchange->GetLine(1), second);
    EXPECT_EQ(exchange->mElems[3].mID, resource->GetLineID(second));
    EXPECT_EQ(exchange->GetLine(2), nullptr);
    EXPECT_EQ(exchange->GetLine(-1), nullptr);
}

TEST_F(LegacyLines, AnExchangeCopyMakesNewLinesKeepsTheNotesAndNotTheTexture) {
    DialogItem* item = resource->GetSoloItem(0);
    DialogExchange* exchange = item->GetExchange(0);
    line->mLangResProxy.mLangID = 10;
    exchange->AddNote(nullptr);
    exchange->mhTexture = Handle<K7Texture>(String("portrait.d3dtx"));
    exchange->mEnterScript = "enter()";
    DialogExchange* copy = item->CopyExchange(exchange);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->mElems.GetSize(), 2);
    EXPECT_EQ(copy->mElems[0].mType, int32_t(DialogExchange::eElemLine));
    // A line's id names an entry in the resource, so the copy needs a new one. A note's id is
    // looked up in the exchange's own collection, which is copied too, and can stay the same.
    EXPECT_NE(copy->mElems[0].mID, exchange->mElems[0].mID);
    EXPECT_EQ(copy->GetLine(0)->mLangResProxy.mLangID, 10);
    EXPECT_EQ(copy->mElems[1].mType, int32_t(DialogExchange::eElemNote));
    EXPECT_EQ(copy->mElems[1].mID, exchange->mElems[1].mID);
    EXPECT_EQ(copy->mNotes.mNotes.size(), 1u);
    EXPECT_TRUE(copy->mhTexture.IsEmpty());
    EXPECT_EQ(Str(copy->mEnterScript), "enter()");
}

// Taking another exchange's elements moves its lines in as new lines of
// this exchange, keeps its notes and their ids, and leaves the source empty
// with its lines gone from the resource.
TEST_F(LegacyLines, TakingAnExchangesElementsMovesItsLinesAndNotesAndEmptiesIt) {
    DialogItem* item = resource->GetSoloItem(0);
    DialogExchange* source = item->GetExchange(0);
    line->mLangResProxy.mLangID = 20;
    ASSERT_GE(source->AddNote(nullptr), 0);
    // The source's ids are noted now because its element list is empty after the call.
    const int32_t sourceLine = source->mElems[0].mID;
    const int32_t note = source->mElems[1].mID;
    DialogExchange* target = item->AddExchange();
    target->AddLine()->mLangResProxy.mLangID = 10;
    const int32_t replaced = target->mElems[0].mID;
    target->TakeElementsFrom(*source);
    ASSERT_EQ(target->mElems.GetSize(), 2);
    EXPECT_EQ(target->mElems[0].mType, int32_t(DialogExchange::eElemLine));
    EXPECT_EQ(target->GetNumLines(), 1);
    EXPECT_EQ(target->GetLine(0)->mLangResProxy.mLangID, 20) << "the source's line, not the target's own";
    EXPECT_EQ(target->mElems[1].mType, int32_t(DialogExchange::eElemNote));
    EXPECT_EQ(target->mElems[1].mID, note);
    EXPECT_NE(target->mNotes.GetNote(note), nullptr);
    EXPECT_EQ(source->mElems.GetSize(), 0);
    EXPECT_TRUE(source->mNotes.mNotes.empty());
    // The target's earlier line and the source's left the resource (the
    // moved line takes the first free id again).
    EXPECT_EQ(resource->mResLines.size(), 1u);
    // The moved line carries the id that the target's discarded line had. An id kept from before
    // the call may therefore name a different line afterwards.
    EXPECT_EQ(target->mElems[0].mID, replaced);
    EXPECT_NE(sourceLine, replaced);
}

TEST_F(LegacyLines, AnExchangesNameFallsBackToItsFirstLine) {
    DialogExchange* exchange = resource->GetSoloItem(0)->GetExchange(0);
    line->mLangResProxy.mLangID = 10;
    // The exchange has no display text yet, so its first line's text is used. Once the display
    // text is set to 20 that one wins, with its commands still in it. With neither a display text
    // nor a line the name is empty.
    EXPECT_EQ(Str(exchange->GetName(true)), "plain words");
    exchange->mDispTextProxy.mLangID = 20;
    EXPECT_EQ(Str(exchange->GetName(true)), "{ok} hello {bad}");
    DialogExchange* empty = resource->GetSoloItem(0)->AddExchange();
    EXPECT_EQ(Str(empty->GetName(true)), "");
}

TEST_F(LegacyLines, RemovingAnExchangesChildrenEmptiesNotesAndElements) {
    DialogExchange* exchange = resource->GetSoloItem(0)->AddExchange();
    exchange->AddNote(nullptr);
    exchange->AddNote(nullptr);
    exchange->RemoveChildrenFromResource();
    EXPECT_EQ(exchange->mElems.GetSize(), 0);
    EXPECT_TRUE(exchange->mNotes.mNotes.empty());

    DialogExchange* withLine = resource->GetSoloItem(0)->GetExchange(0);
    // The id is asked for while the line is still in the resource; after the removal it is used
    // only to show that the entry is gone.
    const int32_t lineID = resource->GetLineID(line);
    withLine->RemoveChildrenFromResource();
    EXPECT_EQ(resource->GetResLine(lineID), nullptr);
}

TEST_F(LegacyLines, AnExchangeWithoutARuleIsVisible) {
    DialogExchange* exchange = resource->GetSoloItem(0)->GetExchange(0);
    EXPECT_TRUE(exchange->IsVisible());
    Handle<PropertySet> logic;
    // The plain pointer is kept so that the value can be changed after the rule has been given the
    // handle. The rule reads the set at each visibility test, so the change to true shows without
    // setting the rule up again.
    auto* logicSet = new PropertySet();
    logicSet->SetKeyValue(Symbol("door open"), false);
    ObjCacheMgr::AddCachedObject(logic, ResourceAddress(String("legacy_logic.prop")), logicSet,
                                 GetMetaClassDescription<PropertySet>());
    Rule* rule = exchange->GetOrCreateRule();
    rule->SetLogicProperties(logic);
    rule->mConditions.GetItem(String(""), true)->SetKeyValue(Symbol("door open"), true);
    EXPECT_FALSE(exchange->IsVisible());
    logicSet->SetKeyValue(Symbol("door open"), true);
    EXPECT_TRUE(exchange->IsVisible());
    // The rule refers to the logic set, so it is deleted before the test gives up its own handle.
    exchange->DeleteRule();
    logic.Clear();
}

namespace {

struct Placement {
    std::string command, speaker;
    int32_t agent;
    float start, duration;
};
// The lambda that fills this list captures nothing and so needs a place outside the test. The list
// outlives each test, which is why it has to be cleared before a build is looked at.
std::vector<Placement> gPlacements;

}  // namespace

TEST_F(LegacyDlgTest, TheActingChoreHoldsEachLinesTrackAndItsPlacedCommands) {
    UseLines({{10, "BOB", "{k0 2} Hello {k1} there"},
              {20, "ANN", "Hi {k1 1.5} you {bad}"},
              {30, "NARRATOR", "{k0 9}"}});
    DialogResource* resource = Cached("legacy_acting.dlg");
    Chore stored;
    WriteFile("legacy_act.chore", scenetest::FileOfObject(&stored, GetMetaClassDescription<Chore>(), false));
    DialogExchange* exchange = resource->AddSoloItem()->AddExchange();
    // The speakers are the proxies' cached prefixes.
    for (int32_t id : {10, 20, 30}) {
        DialogLine* line = exchange->AddLine();
        line->mLangResProxy.mLangID = id;
        line->mLangResProxy.Refresh();
    }
    exchange->mhChore = Handle<Chore>(String("legacy_act.chore"));
    Chore* chore = exchange->mhChore.GetObject();
    ASSERT_NE(chore, nullptr);

    // Starts from the hooks already installed and replaces just three of them, so the command
    // parser the fixture set up stays in use.
    LegacyDialogHooks hooks = LegacyDialogServices::GetHooks();
    hooks.mpIsActionActor = [](const String& speaker) { return speaker == String("NARRATOR"); };
    // An empty answer means there is no agent of another name, and the speaker's own name is used:
    // BOB's track goes to agent "Bob", ANN's to "ANN".
    hooks.mpActorToAgent = [](const String& speaker) { return speaker == String("BOB") ? String("Bob") : String(); };
    hooks.mpPlaceActing = [](Chore*, int32_t agent, const String& command, const String& speaker, float start,
                             float duration, const StyleGuideRef*) {
        gPlacements.push_back({command.c_str(), speaker.c_str(), agent, start, duration});
    };
    LegacyDialogServices::SetHooks(hooks);
    gPlacements.clear();
    legacydlgtest::LogLines log;
    exchange->BuildActingChore(nullptr);

    ASSERT_EQ(gPlacements.size(), 3u) << "the action actor's line and the command that fails are left out";
    EXPECT_EQ(gPlacements[0].command, "k0 2");
    EXPECT_EQ(gPlacements[0].speaker, "BOB");
    EXPECT_FLOAT_EQ(gPlacements[0].start, 0.0f);
    EXPECT_FLOAT_EQ(gPlacements[0].duration, 2.0f);
    // A line lasts its record's length or until its last command ends; the
    // next starts 0.011 s later, a command at its place in the line's text.
    LanguageDatabase* database = LanguageDatabase::GetCurrent().GetObject();
    const float first = database->FindResource(10)->GetLength();
    const float length = database->FindResource(20)->GetLength();
    // The first line lasts for its record or for the 2 seconds of "{k0 2}", whichever is longer.
    // With a record of 1 second the next line would start at 2.011.
    const float start = std::max(first, 2.0f) + 0.011f;
    // The command's place is its character offset over the length of the whole text, commands
    // included. "Hi " puts the brace at 3 of 21 characters; in the first line "{k1}" stands at 13
    // of 23.
    const float at = start + 3.0f / 21.0f * length;
    // A look (kind 1) of no length of its own lasts to its line's end.
    EXPECT_EQ(gPlacements[1].command, "k1");
    EXPECT_FLOAT_EQ(gPlacements[1].start, 13.0f / 23.0f * first);
    EXPECT_FLOAT_EQ(gPlacements[1].duration, first - 13.0f / 23.0f * first);
    EXPECT_EQ(gPlacements[2].command, "k1 1.5");
    EXPECT_FLOAT_EQ(gPlacements[2].start, at);
    EXPECT_FLOAT_EQ(gPlacements[2].duration, 1.5f);
    // The action actor adds neither an agent nor a track, so the three lines give two of each.
    ASSERT_EQ(chore->GetNumAgents(), 2);
    EXPECT_EQ(chore->GetAgent(gPlacements[0].agent)->GetAgentName(), "Bob");
    EXPECT_EQ(chore->GetAgent(gPlacements[2].agent)->GetAgentName(), "ANN");
    EXPECT_EQ(chore->GetAgent(gPlacements[0].agent)->mAABinding.mActorName, "BOB");
    ASSERT_EQ(chore->GetNumResources(), 2);
    const ChoreResource* second = chore->GetResource(1);
    ASSERT_EQ(second->mBlocks.GetSize(), 1);
    EXPECT_FLOAT_EQ(second->mBlocks[0].mStartTime, start);
    // ANN's block runs until her record ends or until her 1.5 second command does, whichever is
    // later. As the last block it also sets the chore's length.
    EXPECT_FLOAT_EQ(second->mBlocks[0].mEndTime, std::max(start + length, at + 1.5f));
    EXPECT_FLOAT_EQ(chore->mLength, second->mBlocks[0].mEndTime);
    EXPECT_FALSE(log.Has("was not saved"));

    // A second build replaces the speakers' line tracks.
    exchange->BuildActingChore(nullptr);
    EXPECT_EQ(chore->GetNumResources(), 2);
}

// An exchange whose lines are all the action actor's builds no record: its
// chore is emptied in memory but not saved over the stored one.
TEST_F(LegacyDlgTest, AnActingChoreWithoutARecordIsNotSaved) {
    UseLines({{30, "NARRATOR", "{k0 9}"}});
    DialogResource* resource = Cached("legacy_quiet.dlg");
    Chore stored;
    stored.mName = "kept";
    // The stored chore holds an agent so that emptying it can be seen: the count in memory drops
    // to 0 while the file keeps its bytes.
    stored.FindOrAddAgent("Bob");
    WriteFile("legacy_quiet.chore", scenetest::FileOfObject(&stored, GetMetaClassDescription<Chore>(), false));
    const std::string before = folder.Read("legacy_quiet.chore");
    DialogExchange* exchange = resource->AddSoloItem()->AddExchange();
    DialogLine* line = exchange->AddLine();
    line->mLangResProxy.mLangID = 30;
    line->mLangResProxy.Refresh();
    exchange->mhChore = Handle<Chore>(String("legacy_quiet.chore"));
    ASSERT_NE(exchange->mhChore.GetObject(), nullptr);
    LegacyDialogHooks hooks = LegacyDialogServices::GetHooks();
    hooks.mpIsActionActor = [](const String& speaker) { return speaker == String("NARRATOR"); };
    LegacyDialogServices::SetHooks(hooks);
    legacydlgtest::LogLines log;
    exchange->BuildActingChore(nullptr);
    EXPECT_EQ(exchange->mhChore.GetObject()->GetNumAgents(), 0);
    EXPECT_EQ(folder.Read("legacy_quiet.chore"), before);
    // Leaving out the save is the intended outcome here, so it must not be logged as a save that
    // failed.
    EXPECT_FALSE(log.Has("was not saved"));
}

// ---- items and branches --------------------------------------------------------------------

TEST_F(LegacyLines, AnItemWithAGeneratedNameShowsItsDisplayText) {
    struct Case {
        const char* name;
        const char* shown;
    };
    // A name counts as generated when it is empty or holds "item " and a number above zero, in any
    // case and at any place. "the ITEM 9 choice" therefore shows the display text, while "item 0"
    // and "item x" are taken as names someone chose.
    const Case cases[] = {
        {"Item 3", "plain words"}, {"the ITEM 9 choice", "plain words"},
        {"", "plain words"},       {"item 0", "item 0"},
        {"item x", "item x"},      {"greeting", "greeting"},
    };
    DialogItem* item = resource->GetSoloItem(0);
    item->mDispTextProxy.mLangID = 10;
    for (const Case& c : cases) {
        item->mName = c.name;
        EXPECT_EQ(Str(item->GetName(true)), c.shown) << c.name;
    }
    // Without a display text the first exchange's first line stands in.
    item->mDispTextProxy.mLangID = -1;
    line->mLangResProxy.mLangID = 20;
    item->mName = "item 3";
    EXPECT_EQ(Str(item->GetName(true)), "{ok} hello {bad}");
}

TEST_F(LegacyDlgTest, AReadBranchFoldsItsOlderEnterItemOnceAndMarksTheStream) {
    DialogBranch branch;
    branch.mUID = 3;
    branch.mEnterItems.Add(7);
    // Item 7 is both in the list and in the older single field, so folding must not add it twice.
    // Exit item 4 is only in the single field and has to be added. Both fields are 0 after the
    // read, so a second read has nothing left to fold.
    branch.mEnterItemID = 7;
    branch.mExitItemID = 4;
    DialogBranch read;
    uint32_t flags = 0;
    ASSERT_TRUE(ReadInto(read, Stored(branch), &flags));
    ASSERT_EQ(read.mEnterItems.GetSize(), 1);
    EXPECT_EQ(read.mEnterItems[0], 7);
    EXPECT_EQ(read.mEnterItemID, 0);
    ASSERT_EQ(read.mExitItems.GetSize(), 1);
    EXPECT_EQ(read.mExitItems[0], 4);
    EXPECT_EQ(read.mExitItemID, 0);
    EXPECT_NE(flags & MetaStream::eFlag_DataConverted, 0u);

    branch.mEnterItemID = branch.mExitItemID = 0;
    // The flags still hold the mark from the first read, so this also relies on ReadInto replacing
    // them and not adding to them.
    ASSERT_TRUE(ReadInto(read, Stored(branch), &flags));
    EXPECT_EQ(flags & MetaStream::eFlag_DataConverted, 0u);
}

TEST_F(LegacyDlgTest, ListNamesAreUniqueWithinTheirListAndCopiesAcrossAllThree) {
    DialogResource resource;
    DialogBranch* branch = resource.AddDialog()->GetStartBranch();
    EXPECT_EQ(Str(branch->AddEnterItem()->mName), "Enter 1");
    EXPECT_EQ(Str(branch->AddEnterItem()->mName), "Enter 2");
    // Renaming the second entry leaves 1 and 3 in use, so the next new one fills the gap as "Enter
    // 2".
    branch->GetEnterItem(1)->mName = "Enter 3";
    EXPECT_EQ(Str(branch->AddEnterItem()->mName), "Enter 2");
    EXPECT_EQ(Str(branch->AddExitItem()->mName), "Exit 1");
    // The enter list already has an "Enter 1", which shows that a name may repeat across lists.
    // The rename also frees "item 1" for the next item.
    branch->AddItem()->mName = "Enter 1";
    EXPECT_EQ(Str(branch->AddItem()->mName), "item 1");

    branch->GetExitItem(0)->mName = "greet";
    DialogItem* source = resource.AddSoloItem();
    source->mName = "greet";
    // A copy's name is checked against all three lists. "greet" is held by an exit item, so the
    // copy becomes "greet1" although no entry of the list it joins has that name.
    DialogItem* copy = branch->CopyItem(source, DialogBranch::eList_Items);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Str(copy->mName), "greet1");
    EXPECT_EQ(branch->GetItemRole(copy), 2);
    EXPECT_EQ(branch->GetItemRole(branch->GetExitItem(0)), 1);
    EXPECT_EQ(branch->CopyItem(source, 3), nullptr);
    EXPECT_EQ(branch->CopyItem(nullptr, 0), nullptr);
}

TEST_F(LegacyDlgTest, MovingAnItemAtTheEdgeSucceedsForAListedItem) {
    DialogResource resource;
    DialogBranch* branch = resource.AddDialog()->GetStartBranch();
    branch->AddItem();
    branch->AddItem();
    const int32_t first = branch->mItems[0];
    EXPECT_TRUE(branch->MoveChild(first, true));
    EXPECT_EQ(branch->mItems[0], first);
    EXPECT_TRUE(branch->MoveChild(first, false));
    EXPECT_EQ(branch->mItems[1], first);
    EXPECT_FALSE(branch->MoveChild(99, true));
    // With two items the valid indexes are 0 and 1, so 2 removes nothing and reports false.
    EXPECT_FALSE(branch->RemoveItemAt(2));
    EXPECT_EQ(branch->GetItem(5), nullptr);
}

TEST_F(LegacyDlgTest, AnItemCopyKeepsItsExchangesButNotItsUserData) {
    DialogResource resource;
    DialogItem* source = resource.AddSoloItem();
    source->mUserData = Symbol("marker");
    source->mPlaybackMode.mVal = DialogItem::eShuffleDieOff;
    source->mbCutscene = true;
    source->AddExchange()->mExitScript = "done()";
    DialogItem* copy = resource.CopySoloItem(source);
    ASSERT_NE(copy, nullptr);
    // The user data goes back to its empty default, while the playback mode and the cutscene flag
    // are carried over. The exchange is copied as a new entry with its own id.
    EXPECT_EQ(copy->mUserData, Symbol());
    EXPECT_EQ(copy->mPlaybackMode.mVal, int32_t(DialogItem::eShuffleDieOff));
    EXPECT_TRUE(copy->mbCutscene);
    ASSERT_EQ(copy->mExchanges.GetSize(), 1);
    EXPECT_NE(copy->mExchanges[0], source->mExchanges[0]);
    EXPECT_EQ(Str(copy->GetExchange(0)->mExitScript), "done()");
}

TEST_F(LegacyDlgTest, NewItemsAndBranchesTakeTheirDefaultsFromThePreferences) {
    DialogResource resource;
    EXPECT_EQ(resource.AddSoloItem()->mPlaybackMode.mVal, int32_t(DialogItem::eSequentialLooping));
    EXPECT_TRUE(resource.AddDialog()->AddBranch()->mPersistBGChore);

    prefs.SetKeyValue(Symbol("Default Item Playback Mode"),
                      DialogItem::EnumPlaybackMode(DialogItem::eShuffleRepeatAll));
    prefs.SetKeyValue(Symbol("Default Branch Background Chore Persist Across Jumps"), false);
    EXPECT_EQ(resource.AddSoloItem()->mPlaybackMode.mVal, int32_t(DialogItem::eShuffleRepeatAll));
    EXPECT_FALSE(resource.AddDialog()->AddBranch()->mPersistBGChore);
    // A value of another type counts as none.
    prefs.SetKeyValue(Symbol("Default Item Playback Mode"), String("shuffle_die_off"));
    // The text names a real mode but is not converted. The built-in default applies, not the
    // shuffle mode stored before, since that value has been replaced.
    EXPECT_EQ(resource.AddSoloItem()->mPlaybackMode.mVal, int32_t(DialogItem::eSequentialLooping));
}

}  // namespace legacyelements_test
