// SymbolTree: trees linked from sorted records in one pass are sound
// red-black trees that later inserts and erases keep working on.
#include "gameengine/core/containers/symboltree.h"

#include <gtest/gtest.h>

#include <vector>

namespace symboltree_test {

struct Record {
    SymbolTreeHook hook;
    uint64_t key = 0;
};

uint64_t KeyOf(const SymbolTreeHook* hook) { return reinterpret_cast<const Record*>(hook)->key; }

SymbolTreeHook* ParentOf(const SymbolTreeHook* node) {
    return reinterpret_cast<SymbolTreeHook*>(node->mParentAndColor & ~uintptr_t(1));
}

bool IsBlack(const SymbolTreeHook* node) { return !node || (node->mParentAndColor & 1); }

// Checks order, parent links, colours and black heights below `node`;
// answers the black height, or -1 on a fault.
int BlackHeight(const SymbolTreeHook* node, uint64_t low, uint64_t high, int32_t* count) {
    if (!node) return 1;
    ++*count;
    const uint64_t key = KeyOf(node);
    if (key < low || key > high) return -1;
    for (const SymbolTreeHook* child : {node->mpLeft, node->mpRight})
        if (child && (ParentOf(child) != node || (!IsBlack(node) && !IsBlack(child)))) return -1;
    const int left = BlackHeight(node->mpLeft, low, key - 1, count);
    const int right = BlackHeight(node->mpRight, key + 1, high, count);
    if (left < 0 || left != right) return -1;
    return left + (IsBlack(node) ? 1 : 0);
}

// The whole tree is sound and holds exactly `expected` records.
void ExpectSound(const SymbolTree& tree, int32_t expected) {
    ASSERT_EQ(tree.Size(), expected);
    SymbolTreeHook* first = tree.First();
    if (expected == 0) {
        EXPECT_EQ(first, nullptr);
        return;
    }
    ASSERT_NE(first, nullptr);
    // The root is the node whose parent (the tree's header) points back at it.
    SymbolTreeHook* root = first;
    while (ParentOf(ParentOf(root)) != root)
        root = ParentOf(root);
    EXPECT_TRUE(IsBlack(root));
    int32_t count = 0;
    EXPECT_GT(BlackHeight(root, 0, ~uint64_t(0), &count), 0);
    EXPECT_EQ(count, expected);
    int32_t walked = 0;
    uint64_t last = 0;
    for (SymbolTreeHook* h = first; h; h = tree.Next(h)) {
        if (walked > 0) {
            EXPECT_LT(last, KeyOf(h));
        }
        last = KeyOf(h);
        ++walked;
    }
    EXPECT_EQ(walked, expected);
}

TEST(SymbolTree, SortedRecordsLinkIntoASoundTreeThatKeepsWorking) {
    for (int32_t n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 63, 64, 65, 100, 127, 128, 129, 1000}) {
        SCOPED_TRACE(n);
        std::vector<Record> records(static_cast<size_t>(n) + 64);
        for (int32_t i = 0; i < n + 64; ++i)
            records[size_t(i)].key = uint64_t(i) * 10 + 5;
        SymbolTree tree;
        tree.LinkSorted(n, [&](int32_t i) { return &records[size_t(i)].hook; });
        ExpectSound(tree, n);
        for (int32_t i = 0; i < n; ++i)
            ASSERT_EQ(tree.Find(records[size_t(i)].key, &KeyOf), &records[size_t(i)].hook);
        EXPECT_EQ(tree.Find(7, &KeyOf), nullptr);

        // Every other record goes, and new ones come between and behind.
        int32_t size = n;
        for (int32_t i = 0; i < n; i += 2, --size)
            tree.Erase(&records[size_t(i)].hook);
        ExpectSound(tree, size);
        std::vector<Record> between(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            between[size_t(i)].key = uint64_t(i) * 10 + 7;
            ASSERT_EQ(tree.Insert(&between[size_t(i)].hook, between[size_t(i)].key, &KeyOf),
                      &between[size_t(i)].hook);
        }
        for (int32_t i = n; i < n + 64; ++i)
            tree.Insert(&records[size_t(i)].hook, records[size_t(i)].key, &KeyOf);
        ExpectSound(tree, size + n + 64);
        tree.Reset();
    }
}

}  // namespace symboltree_test
