// The legacy dialog resource's searches for elements nothing refers to (a
// child against every list of its parent kind) and its per-class readers
// starting from empty outputs.
#include <gtest/gtest.h>

#include <vector>

#include "dialog/legacydlgtest.h"

namespace legacyunreferenced_test {

std::vector<int32_t> IdsOf(const DArray<int32_t>& ids) { return std::vector<int32_t>(ids.begin(), ids.end()); }

}  // namespace legacyunreferenced_test

using namespace legacyunreferenced_test;

TEST_F(LegacyDlgTest, OnlyChildrenNoParentListReachesAreReportedUnreferenced) {
    DialogResource resource;
    // Branches 1 and 2; dialog 1 lists branch 1 only.
    resource.mResBranches[1] = new DialogBranch(&resource);
    resource.mResBranches[2] = new DialogBranch(&resource);
    auto* dialog = new DialogDialog(&resource);
    dialog->mBranches.Add(1);
    resource.mResDialogs[1] = dialog;
    // Items 1 to 3; branch 1 lists item 1 as an exit item and item 2 as an
    // enter item; item 3 is in no list.
    for (int32_t id : {1, 2, 3})
        resource.mResItems[id] = new DialogItem(&resource);
    resource.mResBranches[1]->mExitItems.Add(1);
    resource.mResBranches[2]->mEnterItems.Add(2);
    // Lines 1 and 2; the exchange names line 1 as a line and line 2 as a
    // note only.
    resource.mResLines[1] = new DialogLine(&resource);
    resource.mResLines[2] = new DialogLine(&resource);
    auto* exchange = new DialogExchange(&resource);
    exchange->mElems.Add({1, DialogExchange::eElemLine});
    exchange->mElems.Add({2, DialogExchange::eElemNote});
    resource.mResExchanges[1] = exchange;

    struct Case {
        const char* what;
        void (*collect)(const DialogResource&, DArray<int32_t>&);
        std::vector<int32_t> want;
    };
    const Case cases[] = {
        {"branches no dialog lists",
         [](const DialogResource& r, DArray<int32_t>& out) {
             r.CollectUnreferencedIDs(r.mResBranches, r.mResDialogs, out);
         },
         {2}},
        {"items in no list of any branch",
         [](const DialogResource& r, DArray<int32_t>& out) {
             r.CollectUnreferencedItemIDs(r.mResItems, r.mResBranches, out);
         },
         {3}},
        {"lines no exchange names as a line",
         [](const DialogResource& r, DArray<int32_t>& out) {
             r.CollectUnreferencedLineIDs(r.mResLines, r.mResExchanges, out);
         },
         {2}},
        {"exchanges no item lists",
         [](const DialogResource& r, DArray<int32_t>& out) {
             r.CollectUnreferencedIDs(r.mResExchanges, r.mResItems, out);
         },
         {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DArray<int32_t> out;
        out.Add(99);  // emptied first
        c.collect(resource, out);
        EXPECT_EQ(IdsOf(out), c.want);
    }
}

TEST_F(LegacyDlgTest, AReaderOfNoElementsLeavesBothOutputsEmpty) {
    DialogResource resource;
    MetaStream stream;
    DArray<int32_t> ids;
    ids.Add(7);
    std::vector<DialogText*> texts{nullptr};
    EXPECT_TRUE(resource.ReadResTexts(ids, texts, stream, 0));
    EXPECT_EQ(ids.GetSize(), 0);
    EXPECT_TRUE(texts.empty());
    std::vector<DialogDialog*> dialogs{nullptr, nullptr};
    ids.Add(8);
    EXPECT_TRUE(resource.ReadResDialogs(ids, dialogs, stream, -3));
    EXPECT_EQ(ids.GetSize(), 0);
    EXPECT_TRUE(dialogs.empty());
    EXPECT_TRUE(resource.mResTexts.empty() && resource.mResDialogs.empty());
}

// A reader whose stream runs out goes on: it makes every element the count
// asks for, each given the resource, keeps the ids it read, and answers
// false for its caller to decide (the resource's read then frees them).
TEST_F(LegacyDlgTest, AReaderWhoseStreamRunsOutStillMakesEveryElementAndSaysSo) {
    int32_t seven = 7;
    const containertest::Bytes bytes = legacydlgtest::Stored(seven);
    MetaStream stream;
    ASSERT_TRUE(stream.Attach(containertest::MemoryOf(bytes), MetaStream::eMode_Read, nullptr));
    DialogResource resource;
    DArray<int32_t> ids;
    std::vector<DialogText*> texts;
    EXPECT_FALSE(resource.ReadResTexts(ids, texts, stream, 2));
    ASSERT_EQ(ids.GetSize(), 2);
    EXPECT_EQ(ids[0], 7);
    EXPECT_GE(ids.GetCapacity(), 2);
    ASSERT_EQ(texts.size(), 2u);
    for (DialogText* text : texts) {
        EXPECT_EQ(text->GetResource(), &resource);
        delete text;
    }
    stream.Close();
}
