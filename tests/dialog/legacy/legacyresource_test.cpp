// The legacy dialog resource: its description and defaults, ids, lookups,
// removal and the purge of what a load leaves unreachable, its stored form
// (order, damaged counts and ids), the editor operations, the element kinds'
// default sets and the editor and module default files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/dialog/base/dialognames.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "dialog/legacydlgtest.h"
#include "support/goldennames.h"
#include "stream/resourcetest.h"

using legacydlgtest::ReadInto;
using legacydlgtest::Stored;

namespace legacyresource_test {
namespace {

std::string Str(const String& s) { return s.c_str(); }

std::vector<int32_t> Ids(const DArray<int32_t>& ids) { return std::vector<int32_t>(ids.begin(), ids.end()); }

// The keys come out in the map's own iteration order, so the callers can compare them with plain
// ascending id lists such as 1, 3, 4.
template <class T>
std::vector<int32_t> Keys(const Map<int32_t, Ptr<T>>& map) {
    std::vector<int32_t> keys;
    for (const auto& entry : map)
        keys.push_back(entry.first);
    return keys;
}

// The offset of the int32 values in the bytes; npos when they are not there.
size_t Find(const containertest::Bytes& bytes, const std::vector<int32_t>& values, size_t from = 0) {
    // The search steps one byte at a time, because names of odd length may precede the values and
    // leave them off a four-byte boundary. It returns the first match. Adding the length to the
    // position, rather than subtracting it from the size, keeps the unsigned arithmetic from
    // wrapping when the buffer is shorter than the pattern.
    const size_t length = values.size() * 4;
    for (size_t at = from; at + length <= bytes.size(); ++at)
        if (std::memcmp(bytes.data() + at, values.data(), length) == 0) return at;
    return std::string::npos;
}

// Overwrites four bytes in place and leaves the size alone, so the damage is limited to that one
// value. The caller must pass an offset with four bytes behind it. The bytes are in the host's
// order, as in Find.
void Put(containertest::Bytes& bytes, size_t at, int32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

}  // namespace

// ---- description, defaults, ids --------------------------------------------------------

TEST_F(LegacyDlgTest, ANewResourceHasItsDefaultsAndItsDescription) {
    DialogResource resource;
    for (int32_t counter :
         {resource.miNextDialogID, resource.miNextBranchID, resource.miNextItemID, resource.miNextExchangeID,
          resource.miNextLineID, resource.miNextTextID, resource.miNextChoreID})
        EXPECT_EQ(counter, 1);
    EXPECT_EQ(resource.mProjectID, -1);
    EXPECT_EQ(resource.mTaskID, 0u);
    EXPECT_TRUE(resource.mResDialogs.empty() && resource.mResBranches.empty() && resource.mResItems.empty() &&
                resource.mResExchanges.empty() && resource.mResLines.empty() && resource.mResTexts.empty());

    MetaClassDescription* type = GetMetaClassDescription<DialogResource>();
    EXPECT_STREQ(type->mExtension, "dlg");
    std::vector<std::string> members;
    for (MetaMemberDescription* m = type->mFirstMember; m; m = m->mNextMember)
        members.push_back(m->mName);
    // The order matters twice: it is the order in which the members are described, and the check
    // below splits the list at index 13. The first 13 names are serialized and the last six, the
    // element maps, are not. A new serialized member has to go in before mResDialogs and move that
    // 13.
    const std::vector<std::string> expected = {
        "miNextDialogID", "miNextBranchID", "miNextItemID", "miNextExchangeID", "miNextLineID",
        "miNextTextID",   "miNextChoreID",  "mDialogs",     "mSoloItems",       "mTexts",
        "mProjectID",     "mResourcePath",  "mTaskID",      "mResDialogs",      "mResBranches",
        "mResItems",      "mResExchanges",  "mResLines",    "mResTexts"};
    EXPECT_EQ(members, expected);
    // The test works in both directions: a map that loses its NotSerialized flag fails, and so
    // does a plain member that gains one.
    for (MetaMemberDescription* m = type->mFirstMember; m; m = m->mNextMember)
        EXPECT_EQ((m->mFlags & MetaFlag_NotSerialized) != 0,
                  std::find(expected.begin() + 13, expected.end(), m->mName) != expected.end())
            << m->mName;
    // Operation 16, then Serialize, SerializeFinish and SetObjectName, and no
    // others; a resource is not copied through its description.
    EXPECT_EQ(golden::OperationIds(type), (std::vector<int32_t>{16, 74, 75, 22}));
    EXPECT_EQ(type->mTypeFunctions->CopyConstruct, nullptr);
    EXPECT_NE(type->mTypeFunctions->New, nullptr);
}

// Asking for an id does not reserve it. The same number is returned until an element is stored
// under it in the map of its kind, and each kind counts on its own. A caller that needs two ids
// must therefore store the first element before asking again.
TEST_F(LegacyDlgTest, IdsStartAtOneRepeatUntilStoredAndWrapPastTheLargest) {
    DialogResource resource;
    EXPECT_EQ(resource.GetNextDialogID(), 1);
    EXPECT_EQ(resource.GetNextDialogID(), 1);
    EXPECT_EQ(resource.GetNextTextID(), 1);
    resource.AddDialog();
    EXPECT_EQ(resource.GetNextDialogID(), 2);
    EXPECT_EQ(resource.GetNextBranchID(), 2) << "the dialog's start branch took 1";

    // With the counter at the largest int32 and that id taken, the search cannot go up and starts
    // over at 1. Dialog 1 was added above, so the answer is 2.
    resource.miNextDialogID = 0x7FFFFFFF;
    // An entry with a null element is enough to make the id taken, so the test needs no real
    // dialog there.
    resource.mResDialogs[0x7FFFFFFF] = nullptr;
    EXPECT_EQ(resource.GetNextDialogID(), 2) << "1 is taken";
    resource.mResDialogs.erase(0x7FFFFFFF);
    // The same wrap in a map that holds no other line: the first id tried after the largest is 1,
    // and it is free. The counter itself is moved back to 1 as well, so later requests do not
    // start from the top again.
    resource.miNextLineID = 0x7FFFFFFF;
    resource.mResLines[0x7FFFFFFF] = nullptr;
    EXPECT_EQ(resource.GetNextLineID(), 1);
    EXPECT_EQ(resource.miNextLineID, 1);
    resource.mResLines.clear();
}

// ---- lookups and removal -------------------------------------------------------------------

TEST_F(LegacyDlgTest, NamesMatchWithASCIICaseFoldedOnly) {
    DialogResource resource;
    resource.AddDialog()->mName = "Caf\xC3\xA9 Talk";
    // The name is UTF-8, where the accented letter is the two bytes C3 A9 and its capital is C3
    // 89. The last bytes differ by 0x20, the same distance as between ASCII upper and lower case,
    // so folding that ignored the 0x80 limit would wrongly match the second lookup.
    EXPECT_NE(resource.FindDialogByName(String("cAF\xC3\xA9 tALK")), nullptr);
    EXPECT_EQ(resource.FindDialogByName(String("Caf\xC3\x89 Talk")), nullptr)
        << "bytes from 0x80 match exactly";
    resource.AddText()->mName = "Sign";
    EXPECT_NE(resource.FindTextByName(String("SIGN")), nullptr);
    resource.AddSoloItem()->mName = "Bark";
    EXPECT_NE(resource.FindSoloItemByName(String("bark"), false), nullptr);
}

// Ids are shared on purpose here to make the search order visible. The text is created before the
// dialog, yet the dialog wins for UID 5, so the order goes by element kind and not by age.
TEST_F(LegacyDlgTest, FindingByUIDSearchesDialogsFirstAndTextsLast) {
    DialogResource resource;
    DialogText* text = resource.AddText();
    DialogDialog* dialog = resource.AddDialog();
    DialogBranch* branch = dialog->GetStartBranch();
    DialogLine* line = branch->AddItem()->AddExchange()->AddLine();
    text->mUID = dialog->mUID = 5;
    branch->mUID = line->mUID = 6;
    text->mTaskID = 9;
    EXPECT_EQ(resource.FindElementByUID(5), dialog);
    EXPECT_EQ(resource.FindElementByUID(6), branch);
    // With its own UID the line is found, which shows that the earlier answer for 6 came from the
    // order and not from lines being left out.
    line->mUID = 7;
    EXPECT_EQ(resource.FindElementByUID(7), line);
    // The search limited to texts still reaches the text that the general search hides behind the
    // dialog.
    EXPECT_EQ(resource.FindResTextByUID(5), text);
    EXPECT_EQ(resource.FindElementByUID(8), nullptr);
    // Task id 9 sits on the text only, and the dialog lookup does not look at other kinds.
    EXPECT_EQ(resource.FindDialogByTaskID(9), nullptr);
}

// Removal has to keep three places in step: the id map of the element, the maps of everything
// below it, and the root list if the element was a root. An id left behind in any of them would be
// written to the next stored file.
TEST_F(LegacyDlgTest, RemovingAnElementTakesItsChildrenAndItsRootEntry) {
    DialogResource resource;
    DialogDialog* dialog = resource.AddDialog();
    DialogItem* item = dialog->GetStartBranch()->AddItem();
    item->AddExchange()->AddLine();
    DialogItem* solo = resource.AddSoloItem();
    solo->AddExchange();
    const int32_t soloID = resource.GetItemID(solo);

    // Two exchanges exist at this point, one under the dialog and one under the solo item.
    // Removing the solo item takes its exchange too, so one is left. The pointer to the solo item
    // must not be used after this.
    resource.RemoveResItem(soloID);
    EXPECT_TRUE(resource.mSoloItems.GetSize() == 0);
    EXPECT_EQ(resource.GetResItem(soloID), nullptr);
    EXPECT_EQ(resource.mResExchanges.size(), 1u);
    resource.RemoveResItem(soloID);  // an id without an element: nothing happens
    resource.RemoveResLine(42);

    // The dialog still has its default name "dialog 1", and the lookup folds case. The start
    // branch, item, exchange and line below it all go, which empties five maps at once.
    resource.RemoveDialogByName(String("DIALOG 1"));
    EXPECT_TRUE(resource.mDialogs.GetSize() == 0);
    EXPECT_TRUE(resource.mResDialogs.empty() && resource.mResBranches.empty() && resource.mResItems.empty() &&
                resource.mResExchanges.empty() && resource.mResLines.empty());
}

// The ids are handed out per kind in creation order: the items are 1 for the kept dialog, 2 for
// the dropped one, 3 for the solo item and 4 for the stray. The exchanges are 1 under the dropped
// dialog and 2 under the solo item. The expectations below follow from these numbers.
TEST_F(LegacyDlgTest, ALoadPurgesWhatNoRootReachesAndLinksTheRest) {
    DialogResource resource;
    DialogDialog* kept = resource.AddDialog();
    kept->mUID = 1;
    kept->GetStartBranch()->mUID = 2;
    DialogItem* keptItem = kept->GetStartBranch()->AddItem();
    keptItem->mUID = 3;
    DialogDialog* dropped = resource.AddDialog();
    dropped->GetStartBranch()->AddItem()->AddExchange()->AddLine();
    // Shortening the root list by hand leaves the dialog and its children in their maps, so they
    // are still written. Removing the dialog properly would take them out before the write and
    // leave the load nothing to purge.
    resource.mDialogs.mSize = 1;  // the second dialog is in the map only
    DialogItem* solo = resource.AddSoloItem();
    solo->mUID = 4;
    solo->AddExchange()->mUID = 5;
    int32_t strayID = 0;
    resource.NewItem(&strayID);  // listed nowhere

    DialogResource read;
    read.SetName(String("purged.dlg"));
    ASSERT_TRUE(ReadInto(read, Stored(resource)));
    EXPECT_EQ(Keys(read.mResDialogs), std::vector<int32_t>({1}));
    EXPECT_EQ(Keys(read.mResBranches), std::vector<int32_t>({1}));
    EXPECT_EQ(Keys(read.mResItems), std::vector<int32_t>({1, 3}));
    EXPECT_EQ(Keys(read.mResExchanges), std::vector<int32_t>({2}));
    // The only line belonged to the dropped dialog, so the purge must have followed the whole
    // chain from dialog to line.
    EXPECT_TRUE(read.mResLines.empty());
    EXPECT_EQ(read.GetResItem(1)->GetParent(), read.GetResBranch(1));
    EXPECT_EQ(read.GetResBranch(1)->GetParent(), read.GetResDialog(1));
    EXPECT_EQ(read.GetResExchange(2)->GetParent(), read.GetResItem(3));
    // A solo item hangs directly on the resource, so it has no parent element, unlike an item in a
    // branch.
    EXPECT_EQ(read.GetResItem(3)->GetParent(), nullptr);
    // The back pointer names the resource that was read into, not the one that was written.
    EXPECT_EQ(read.GetResItem(1)->GetResource(), &read);
}

// ---- the stored form ----------------------------------------------------------------------------

TEST_F(LegacyDlgTest, TheStoredFormIsTheMembersTheCountsThenEachKindsIdsAndElements) {
    DialogResource resource;
    DialogDialog* dialog = resource.AddDialog();
    resource.AddText()->mName = "sign";
    resource.miNextChoreID = 7;
    resource.mProjectID = 42;
    resource.mResourcePath = "legacy/path";
    resource.mTaskID = 9;
    dialog->mUID = 21;
    const containertest::Bytes bytes = Stored(resource);

    MetaStream stream;
    ASSERT_TRUE(stream.Attach(containertest::MemoryOf(bytes), MetaStream::eMode_Read, nullptr));
    DialogResource members;
    // The default serializer is called directly, which reads just the described members and leaves
    // the stream at the first count. The resource's own operation would go on to read the
    // elements, and the rest of the layout could not be checked by hand.
    ASSERT_EQ(Meta::DefaultSerialize(&members, GetMetaClassDescription<DialogResource>(), nullptr, &stream),
              eMetaOp_Succeed);
    EXPECT_EQ(members.miNextChoreID, 7);
    EXPECT_EQ(Ids(members.mDialogs), std::vector<int32_t>({1}));
    EXPECT_EQ(Ids(members.mTexts), std::vector<int32_t>({1}));
    EXPECT_EQ(members.mProjectID, 42);
    EXPECT_EQ(Str(members.mResourcePath), "legacy/path");
    EXPECT_EQ(members.mTaskID, 9u);
    EXPECT_TRUE(members.mResDialogs.empty());
    // All six counts stand together ahead of any element, in the order dialogs, branches, items,
    // exchanges, lines, texts. One dialog, its start branch and one text give 1, 1, 0, 0, 0, 1.
    std::vector<int32_t> counts(6);
    for (int32_t& count : counts)
        ASSERT_TRUE(stream.serialize_int32(count));
    EXPECT_EQ(counts, std::vector<int32_t>({1, 1, 0, 0, 0, 1}));
    // Each kind present has one element here, so its id is directly followed by that element. With
    // more of a kind, all its ids come first and the elements after them. A failed assertion
    // inside the lambda leaves only the lambda, so the calls after it still run.
    const auto element = [&](auto& object, const char* what) {
        SCOPED_TRACE(what);
        int32_t id = 0;
        ASSERT_TRUE(stream.serialize_int32(id));
        EXPECT_EQ(id, 1);
        ASSERT_EQ(Meta::PerformOperation(&object, object.GetMetaClassDescription(), nullptr,
                                         MetaOperation_Serialize, &stream),
                  eMetaOp_Succeed);
    };
    DialogDialog storedDialog;
    element(storedDialog, "dialog");
    EXPECT_EQ(Str(storedDialog.mName), "dialog 1");
    EXPECT_EQ(storedDialog.mUID, 21u);
    DialogBranch storedBranch;
    element(storedBranch, "branch");
    EXPECT_EQ(Str(storedBranch.mName), "START");
    DialogText storedText;
    element(storedText, "text");
    EXPECT_EQ(Str(storedText.mName), "sign");
    EXPECT_EQ(storedText.mDialogElemType, int32_t(DialogBase::eElem_Text));
    // Nothing may follow the last text, so reading must end exactly at the end of the stream.
    EXPECT_EQ(stream.GetPos(), stream.GetSize());
    stream.Close();

    DialogResource read;
    ASSERT_TRUE(ReadInto(read, bytes));
    EXPECT_TRUE(Stored(read) == bytes) << "a read resource writes the same bytes";
}

// The removals leave gaps, and the read must keep them instead of numbering the elements afresh,
// since the root lists and parents refer to elements by id. Each pass of the loop takes the same
// id in all five kinds, so removing dialog 2 removes id 2 from each of those maps.
TEST_F(LegacyDlgTest, AWriteAndReadKeepEveryMapId) {
    DialogResource resource;
    for (int32_t i = 0; i < 4; ++i)
        resource.AddDialog()->GetStartBranch()->AddItem()->AddExchange()->AddLine();
    resource.AddText();
    resource.AddText();
    resource.RemoveResDialog(2);
    resource.RemoveResText(1);
    DialogResource read;
    ASSERT_TRUE(ReadInto(read, Stored(resource)));
    EXPECT_EQ(Keys(read.mResDialogs), std::vector<int32_t>({1, 3, 4}));
    EXPECT_EQ(Keys(read.mResBranches), Keys(resource.mResBranches));
    EXPECT_EQ(Keys(read.mResItems), Keys(resource.mResItems));
    EXPECT_EQ(Keys(read.mResExchanges), Keys(resource.mResExchanges));
    EXPECT_EQ(Keys(read.mResLines), Keys(resource.mResLines));
    EXPECT_EQ(Keys(read.mResTexts), std::vector<int32_t>({2}));
    EXPECT_EQ(Ids(read.mDialogs), Ids(resource.mDialogs));
    // The comparison with the source above would also pass if both maps were wrong in the same
    // way, so the ids are spelled out once.
    EXPECT_EQ(Keys(read.mResBranches), std::vector<int32_t>({1, 3, 4}));
}

TEST_F(LegacyDlgTest, WritingClearsEveryLinesRuleAlsoInMemory) {
    DialogResource resource;
    DialogLine* line = resource.AddSoloItem()->AddExchange()->AddLine();
    line->GetOrCreateRule()->mConditions.GetItem(String(""), true)->SetKeyValue(Symbol("c"), true);
    line->GetRule()->mActions.GetItem(String(""), true)->SetKeyValue(Symbol("a"), int32_t(1));
    // The exchange above the line gets a rule too, as the contrast: a write that cleared the rules
    // of all kinds would fail further down.
    DialogExchange* exchange = resource.GetSoloItem(0)->GetExchange(0);
    exchange->GetOrCreateRule()->mActions.GetItem(String(""), true)->SetKeyValue(Symbol("a"), int32_t(1));
    // This write is what clears the rule. Storing a resource therefore changes the live object,
    // and code that still needs a line's rule must take it before saving.
    const containertest::Bytes bytes = Stored(resource);
    // Either outcome is accepted, a rule that is gone or one that is empty. The flag must be off
    // in both cases.
    EXPECT_TRUE(line->GetRule() == nullptr || line->GetRule()->IsEmpty());
    EXPECT_FALSE(line->mFlags.Test(DialogBase::eHasRule));
    ASSERT_NE(exchange->GetRule(), nullptr) << "other kinds keep theirs";
    EXPECT_FALSE(exchange->GetRule()->IsEmpty());

    DialogResource read;
    ASSERT_TRUE(ReadInto(read, bytes));
    EXPECT_EQ(read.GetResLine(1)->GetRule(), nullptr);
}

TEST_F(LegacyDlgTest, CountsPastTheBytesLeftFailTheRead) {
    DialogResource empty;
    containertest::Bytes bytes = Stored(empty);
    // An empty resource has no ids or elements after its counts, so the file ends with six int32
    // values, 24 bytes in all.
    const size_t counts = bytes.size() - 24;
    ASSERT_EQ(Find(bytes, {0, 0, 0, 0, 0, 0}, counts), counts) << "the counts end the file";
    // No bytes follow the counts, so even 2 promises more than the file holds, just as a million
    // does. The value -1 covers a negative count, which must not be taken for a huge unsigned one.
    // Offset 4 is the second count, that of the branches.
    for (int32_t bad : {1000000, 2, -1}) {
        SCOPED_TRACE(bad);
        containertest::Bytes damaged = bytes;
        Put(damaged, counts + 4, bad);
        legacydlgtest::LogLines log;
        DialogResource read;
        read.SetName(String("damaged.dlg"));
        EXPECT_FALSE(ReadInto(read, damaged));
        EXPECT_TRUE(read.mResBranches.empty());
        EXPECT_TRUE(log.Has("damaged.dlg")) << "a log line names the resource";
    }
}

TEST_F(LegacyDlgTest, ARepeatedIdKeepsTheLaterElementAndFreesTheEarlier) {
    DialogResource resource;
    resource.AddText()->mName = "first";
    resource.AddText()->mName = "second";
    containertest::Bytes bytes = Stored(resource);
    // The pattern is the five zero counts, the count of 2 for the texts and then the text ids 1
    // and 2. The long pattern keeps a chance match on shorter runs of zeros unlikely.
    const size_t at = Find(bytes, {0, 0, 0, 0, 0, 2, 1, 2});
    ASSERT_NE(at, std::string::npos);
    // Index 7 in the pattern is the second id. Both texts now claim id 1 while the count stays 2,
    // so both elements are still read and the later one replaces the earlier.
    Put(bytes, at + 7 * 4, 1);
    legacydlgtest::LogLines log;
    DialogResource read;
    read.SetName(String("twice.dlg"));
    ASSERT_TRUE(ReadInto(read, bytes));
    ASSERT_EQ(read.mResTexts.size(), 1u);
    EXPECT_EQ(Str(read.GetResText(1)->mName), "second");
    EXPECT_TRUE(log.Has("twice.dlg holds element id 1 twice"));
    // The root list was not damaged and still holds 1 and 2. Index 1 therefore leads to id 2,
    // which no element has any more, and the lookup has to answer null.
    EXPECT_EQ(read.GetText(1), nullptr) << "the root id without an element finds nothing";
}

TEST_F(LegacyDlgTest, AnElementThatDoesNotReadFailsTheResource) {
    DialogResource resource;
    resource.AddText()->mName = "a sign with a long name";
    containertest::Bytes bytes = Stored(resource);
    // The cut falls inside the last element, so the counts and ids are still whole and the failure
    // comes from reading the text itself. The half-read text must not stay in the map.
    bytes.resize(bytes.size() - 6);
    legacydlgtest::LogLines log;
    DialogResource read;
    read.SetName(String("cut.dlg"));
    EXPECT_FALSE(ReadInto(read, bytes));
    EXPECT_TRUE(read.mResTexts.empty());
}

TEST_F(LegacyDlgTest, NamingTheResourceAndFinishingAWriteChangeNoStoredMember) {
    // Language id 10 is given a text so that a lookup would leave a visible trace: the proxy's
    // cached text would no longer be empty after the finish step below.
    UseLines({{10, "", "hello"}});
    DialogResource resource;
    DialogText* text = resource.AddText();
    text->mLangResProxy.mLangID = 10;
    const containertest::Bytes before = Stored(resource);
    const String name("renamed.dlg");
    MetaClassDescription* type = GetMetaClassDescription<DialogResource>();
    ASSERT_EQ(Meta::PerformOperation(&resource, type, nullptr, MetaOperation_SetObjectName,
                                     const_cast<String*>(&name)),
              eMetaOp_Succeed);
    EXPECT_EQ(Str(resource.GetName()), "renamed.dlg");
    // The name belongs to the loaded object and is no stored member, so renaming must leave the
    // bytes the same.
    EXPECT_TRUE(Stored(resource) == before);

    // Finishing on a writing stream leaves the elements alone.
    Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol("finish"), nullptr);
    MetaStream writing;
    ASSERT_TRUE(writing.Attach(out, MetaStream::eMode_Write, nullptr));
    EXPECT_EQ(Meta::PerformOperation(&resource, type, nullptr, MetaOperation_SerializeFinish, &writing),
              eMetaOp_Succeed);
    writing.Close();
    EXPECT_TRUE(text->mLangResProxy.mCachedText.empty());
    EXPECT_TRUE(Stored(resource) == before);
}

// ---- editing ---------------------------------------------------------------------------------------

TEST_F(LegacyDlgTest, NewRootsTakeTheFirstFreeNumberOfTheirPrefix) {
    DialogResource resource;
    DialogDialog* first = resource.AddDialog();
    EXPECT_EQ(Str(first->mName), "dialog 1");
    EXPECT_EQ(resource.GetDialogID(first), 1);
    DialogDialog* second = resource.AddDialog();
    EXPECT_EQ(Str(second->mName), "dialog 2");
    EXPECT_EQ(resource.GetDialogID(second), 2);
    // This frees the number 2 and takes 3. The next dialog fills the gap as "dialog 2", and the
    // one after it skips 3, because "DIALOG 3" matches when case is folded, and becomes "dialog
    // 4". The number in a name is therefore not the id of the dialog.
    second->mName = "DIALOG 3";
    EXPECT_EQ(Str(resource.AddDialog()->mName), "dialog 2");
    EXPECT_EQ(Str(resource.AddDialog()->mName), "dialog 4");
    EXPECT_EQ(Str(resource.AddSoloItem()->mName), "item 1");
    EXPECT_EQ(Str(resource.AddText()->mName), "text 1");
}

TEST_F(LegacyDlgTest, CopiesOfRootsAreRenamedUnlessThePreferencesSayOtherwise) {
    DialogResource resource;
    DialogDialog* source = resource.AddDialog();
    source->mName = "talk";
    source->GetStartBranch()->AddItem();
    // The copy's number is joined to the source name without a space and counts up from 1. As
    // "talk1" is taken here, the copy becomes "talk2".
    resource.AddDialog()->mName = "talk1";
    DialogDialog* copy = resource.CopyDialog(source);
    EXPECT_EQ(Str(copy->mName), "talk2");
    EXPECT_EQ(resource.GetNumDialogs(), 3);
    // Only the root is renamed. The children keep their names, but they are new elements with ids
    // of their own.
    EXPECT_EQ(Str(copy->GetStartBranch()->GetItem(0)->mName), "item 1");
    EXPECT_NE(copy->mBranches[0], source->mBranches[0]);

    // One row per preference and setting. The texts field picks whether a text or a solo item is
    // copied, and name is what the copy must be called. With the preference off, the copy shares
    // the name of its source.
    struct Case {
        const char* key;
        bool on;
        bool texts;
        const char* name;
    };
    const Case cases[] = {{"Dialog - Postfix Text Items", true, true, "sign1"},
                          {"Dialog - Postfix Text Items", false, true, "sign"},
                          {"Dialog - Postfix Solo Items", true, false, "sign1"},
                          {"Dialog - Postfix Solo Items", false, false, "sign"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.on ? " on" : " off"));
        DialogResource roots;
        prefs.SetKeyValue(Symbol(c.key), c.on);
        if (c.texts) {
            DialogText* text = roots.AddText();
            text->mName = "sign";
            EXPECT_EQ(Str(roots.CopyText(text)->mName), c.name);
            EXPECT_EQ(roots.GetNumTexts(), 2);
        } else {
            DialogItem* item = roots.AddSoloItem();
            item->mName = "sign";
            EXPECT_EQ(Str(roots.CopySoloItem(item)->mName), c.name);
            EXPECT_EQ(roots.GetNumSoloItems(), 2);
        }
        // The preferences belong to the fixture and outlive the loop pass, so the key is taken out
        // again before the next row.
        prefs.RemoveKey(Symbol(c.key));
    }
}

// The flag means towards the front when true and towards the back when false. A move that would
// leave the list returns false and changes nothing.
TEST_F(LegacyDlgTest, RootsMoveOneStepWithinTheirListButNotPastItsEnds) {
    DialogResource resource;
    DialogDialog* a = resource.AddDialog();
    DialogDialog* b = resource.AddDialog();
    EXPECT_FALSE(resource.MoveDialog(a, true));
    EXPECT_FALSE(resource.MoveDialog(b, false));
    EXPECT_EQ(Ids(resource.mDialogs), std::vector<int32_t>({1, 2}));
    EXPECT_TRUE(resource.MoveDialog(b, true));
    EXPECT_EQ(Ids(resource.mDialogs), std::vector<int32_t>({2, 1}));

    DialogText* sign = resource.AddText();
    resource.AddText()->mUID = 8;
    EXPECT_TRUE(resource.MoveElementByUID(8, true));
    EXPECT_EQ(resource.GetText(0)->mUID, 8u);
    EXPECT_FALSE(resource.MoveText(resource.GetText(0), true));
    // The text with UID 8 was moved to the front, so the first text now stands at index 1 and has
    // room to move up.
    EXPECT_TRUE(resource.MoveText(sign, true));
    DialogItem* branchItem = a->GetStartBranch()->AddItem();
    branchItem->mUID = 9;
    // The item is found by its UID, but it is listed in a branch and not in a root list, so there
    // is nothing to move it in.
    EXPECT_FALSE(resource.MoveElementByUID(9, true)) << "not a solo item";
    EXPECT_FALSE(resource.MoveElementByUID(99, true));
}

TEST_F(LegacyDlgTest, ALineCopyNoExchangeListsIsPurgedByTheNextLoad) {
    DialogResource resource;
    DialogLine* line = resource.AddSoloItem()->AddExchange()->AddLine();
    line->mLangResProxy.mLangID = 3;
    DialogLine* stray = nullptr;
    // The copy gets its own id and goes into the line map, but no exchange lists it. It stays in
    // memory until the resource is written and read back, so a caller that wants to keep it must
    // put it into an exchange before that.
    const int32_t strayID = resource.AddLineCopy(line, &stray);
    ASSERT_NE(stray, nullptr);
    EXPECT_EQ(strayID, 2);
    EXPECT_EQ(stray->mLangResProxy.mLangID, 3);
    EXPECT_EQ(resource.mResLines.size(), 2u);
    DialogResource read;
    ASSERT_TRUE(ReadInto(read, Stored(resource)));
    EXPECT_EQ(Keys(read.mResLines), std::vector<int32_t>({1}));
}

// ---- defaults --------------------------------------------------------------------------------------

TEST_F(LegacyDlgTest, TheElementDefaultSetsStayInTheCache) {
    Handle<PropertySet> line{Symbol(DialogNames::kDefaultLineProps)};
    ASSERT_NE(line.GetObject(), nullptr);
    EXPECT_EQ(line.GetObject()->GetNumKeys(false), 0);
    EXPECT_TRUE(line.GetObjectInfo()->HasFlags(HandleObjectInfo::ePersistent));
    Handle<PropertySet> item{Symbol(DialogNames::kDefaultItemProps)};
    ASSERT_NE(item.GetObject(), nullptr);
    bool visible = false;
    EXPECT_TRUE(item.GetObject()->GetKeyValue(Symbol("dlg visible"), visible, PropertySet::eSearch_Parents));
    EXPECT_TRUE(visible);
    EXPECT_NE(item.GetObject()->GetKeyValue<DCArray<uint32_t>>(Symbol("dlg used exchange IDs")), nullptr);
    // The handles are let go first so that they do not keep the two sets in use. Otherwise the
    // unload below would prove nothing about the persistent flag.
    line.Clear();
    item.Clear();
    ObjCacheMgr::Get()->UnloadUnusedObjectsOfType(GetMetaClassDescription<PropertySet>());
    for (const char* name :
         {DialogNames::kDefaultDialogProps, DialogNames::kDefaultBranchProps, DialogNames::kDefaultItemProps,
          DialogNames::kDefaultExchangeProps, DialogNames::kDefaultLineProps}) {
        HandleBase handle;
        ObjCacheMgr::FindCachedObject(handle, ResourceAddress(String(name)));
        EXPECT_TRUE(handle.GetObjectInfo() && handle.GetObjectInfo()->GetLoadedObject()) << name;
    }
    // Made again, the sets already there stay.
    PropertySet* before = Handle<PropertySet>(Symbol(DialogNames::kDefaultLineProps)).GetObject();
    // Comparing the pointers shows that the second call did not replace the object, so handles
    // already held elsewhere stay good.
    DialogResource::CreateDefaultElementPropSets();
    EXPECT_EQ(Handle<PropertySet>(Symbol(DialogNames::kDefaultLineProps)).GetObject(), before);
}

TEST_F(LegacyDlgTest, TheEditorAndModuleFilesMergeWithWhatIsThere) {
    restest::TempFolder folder;
    Ptr<ResourceConcreteLocation> location =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Tools>/"), folder.Folder(), false);
    ASSERT_TRUE(location);
    // The file exists beforehand with one of the keys set to false. The merge must add the missing
    // keys and leave this value alone.
    PropertySet existing;
    existing.SetKeyValue(Symbol("Dialog - Postfix Solo Items"), false);
    ASSERT_TRUE(PropertySet::CreateOrMergePropFile(location.get(), String("tool_dialog.prop"), existing));
    DialogResource::CreateToolPropFile(location.get());
    PropertySet tool;
    ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol("tool_dialog.prop"), tool));
    // The key that was already there is counted once, so the merge adds five keys to it.
    EXPECT_EQ(tool.GetNumKeys(false), 6);
    EXPECT_FALSE(*tool.GetKeyValue<bool>(Symbol("Dialog - Postfix Solo Items")));
    EXPECT_TRUE(*tool.GetKeyValue<bool>(Symbol("Dialog - Postfix Text Items")));
    EXPECT_TRUE(*tool.GetKeyValue<bool>(Symbol("Default Branch Background Chore Persist Across Jumps")));
    EXPECT_TRUE(*tool.GetKeyValue<bool>(Symbol("Cut/Paste Between Editors Warning On")));
    EXPECT_FALSE(*tool.GetKeyValue<bool>(Symbol("Suppress post-localization edit warning")));
    const auto* mode = tool.GetKeyValue<DialogItem::EnumPlaybackMode>(Symbol("Default Item Playback Mode"));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->mVal, 0);

    CreateDialogModulePropFile(location.get());
    PropertySet module;
    ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol("module_dialog.prop"), module));
    EXPECT_EQ(module.GetNumKeys(false), 3);
    EXPECT_EQ(Str(*module.GetKeyValue<String>(Symbol("Dialog Name"))), "default");
    // Only the presence of the key with this handle type is checked, not whether the handle points
    // to a resource.
    EXPECT_NE(module.GetKeyValue<Handle<DialogResource>>(Symbol("Dialog Resource")), nullptr);
    EXPECT_EQ(Str(*module.GetKeyValue<String>(Symbol("Dialog Branch"))), "");
}

}  // namespace legacyresource_test
