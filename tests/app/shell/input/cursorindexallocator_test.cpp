// The cursor-index allocator: the smallest given-back index first, else the
// next new one with cursors created up to it.
#include <gtest/gtest.h>

#include <vector>

#include "gameengine/app/shell/input/cursor.h"

namespace cursorindexallocator_test {
namespace {

// Checks which index Acquire hands out and when it creates a cursor. The allocator's indices and
// the cursors themselves are separate static state, so the fixture clears both before and after
// each test.
class CursorIndexAllocatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        Cursor::DestroyAll();
        CursorIndexAllocator::Reset();
    }
    void TearDown() override {
        CursorIndexAllocator::Reset();
        Cursor::DestroyAll();
    }
};

TEST_F(CursorIndexAllocatorTest, NewIndicesMakeTheirCursorsAndGivenBackOnesComeSmallestFirst) {
    std::vector<int32_t> handed;
    for (int i = 0; i < 4; ++i)
        handed.push_back(CursorIndexAllocator::Acquire());
    EXPECT_EQ(handed, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(Cursor::GetNumCursors(), 4);
    ASSERT_NE(Cursor::GetCursorByIndex(3), nullptr);

    // The indices go back out of order so that the rule shows: last-in-first-out would give 3
    // next, first-in-first-out 2.
    CursorIndexAllocator::Release(2);
    CursorIndexAllocator::Release(0);
    CursorIndexAllocator::Release(3);
    std::vector<int32_t> again;
    for (int i = 0; i < 4; ++i)
        again.push_back(CursorIndexAllocator::Acquire());
    // Index 1 is still held, so after 0, 2 and 3 the fourth call needs the new index 4.
    EXPECT_EQ(again, (std::vector<int32_t>{0, 2, 3, 4}));
    EXPECT_EQ(Cursor::GetNumCursors(), 5) << "only the new index made a cursor";
}

TEST_F(CursorIndexAllocatorTest, CursorsThatAlreadyExistAreNotMadeAgain) {
    Cursor::Create();
    Cursor::Create();
    // Indices 0 and 1 find the two cursors created directly; index 2 is the first without one.
    EXPECT_EQ(CursorIndexAllocator::Acquire(), 0);
    EXPECT_EQ(CursorIndexAllocator::Acquire(), 1);
    EXPECT_EQ(Cursor::GetNumCursors(), 2);
    EXPECT_EQ(CursorIndexAllocator::Acquire(), 2);
    EXPECT_EQ(Cursor::GetNumCursors(), 3);
}

}  // namespace
}  // namespace cursorindexallocator_test
