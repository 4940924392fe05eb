// LinkedList: adding at either end, the removal rules, objects in two lists
// at once, clearing, and moving one list behind another.
#include "gameengine/core/containers/linkedlist.h"

#include <gtest/gtest.h>

#include <vector>

namespace linkedlist_test {

// The two ListNode bases differ in their number, so they are distinct types and each Item carries
// two separate sets of links, one per list it may join.
struct Item : ListNode<Item, 0>, ListNode<Item, 1> {
    explicit Item(int v) : mValue(v) {}
    int mValue;
};

template <int N>
std::vector<int> Values(const LinkedList<Item, N>& list) {
    std::vector<int> out;
    // Next has to be named through the list type with the same N, since an Item has a different
    // successor in each list.
    for (Item* i = list.GetHead(); i; i = LinkedList<Item, N>::Next(i))
        out.push_back(i->mValue);
    return out;
}

// N cannot be deduced from an Item, so callers name the hook they mean, as in Unlinked<0>(b).
template <int N>
bool Unlinked(Item& item) {
    return !LinkedList<Item, N>::HookOf(&item)->mpPrev && !LinkedList<Item, N>::HookOf(&item)->mpNext;
}

TEST(LinkedList, AddingAtEitherEnd) {
    Item a(1), b(2), c(3);
    LinkedList<Item> list;
    // Adding to an empty list has to set both ends. AddTail is checked for the same thing on
    // tailFirst below.
    list.AddHead(&b);
    EXPECT_EQ(list.GetHead(), &b);
    EXPECT_EQ(list.GetTail(), &b);
    list.AddHead(&a);
    list.AddTail(&c);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(LinkedList<Item>::Prev(&a), nullptr);
    EXPECT_EQ(LinkedList<Item>::Next(&c), nullptr);

    LinkedList<Item> tailFirst;
    Item d(4);
    tailFirst.AddTail(&d);
    EXPECT_EQ(tailFirst.GetHead(), &d);
    EXPECT_EQ(tailFirst.GetTail(), &d);
}

TEST(LinkedList, RemovalRules) {
    // removed is an index into items, while left holds values: {3, 1, {1, 3}} links 1, 2, 3 and
    // removes items[1], the value 2.
    struct Case {
        int linked;
        int removed;
        std::vector<int> left;
    };
    // Head, middle and tail of three, then either end of two. No row empties the list, because
    // front() and back() below need a remaining value; that case follows the loop.
    for (const Case& c : {Case{3, 0, {2, 3}}, Case{3, 1, {1, 3}}, Case{3, 2, {1, 2}}, Case{2, 0, {2}},
                          Case{2, 1, {1}}}) {
        Item items[] = {Item(1), Item(2), Item(3)};
        LinkedList<Item> list;
        for (int i = 0; i < c.linked; ++i)
            list.AddTail(&items[i]);
        EXPECT_TRUE(list.Remove(&items[c.removed]));
        EXPECT_EQ(Values(list), c.left);
        EXPECT_EQ(list.GetCount(), c.linked - 1);
        EXPECT_EQ(list.GetHead()->mValue, c.left.front());
        EXPECT_EQ(list.GetTail()->mValue, c.left.back());
        EXPECT_TRUE(Unlinked<0>(items[c.removed]));
        EXPECT_EQ(LinkedList<Item>::Prev(list.GetHead()), nullptr);
        EXPECT_EQ(LinkedList<Item>::Next(list.GetTail()), nullptr);
        // A second removal is harmless.
        EXPECT_FALSE(list.Remove(&items[c.removed]));
        EXPECT_EQ(list.GetCount(), c.linked - 1);
    }

    Item only(1), stray(2);
    LinkedList<Item> list;
    EXPECT_FALSE(list.Remove(&stray));
    list.AddHead(&only);
    EXPECT_TRUE(list.Remove(&only));
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_EQ(list.GetTail(), nullptr);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(LinkedList, AnObjectSitsInTwoListsAtOnce) {
    Item a(1), b(2);
    LinkedList<Item, 0> first;
    LinkedList<Item, 1> second;
    first.AddTail(&a);
    first.AddTail(&b);
    // Linked in the opposite order to the first list, so each item has different neighbours in the
    // two and a mix-up of hooks would change the values read.
    second.AddTail(&b);
    second.AddTail(&a);
    EXPECT_EQ(Values(first), (std::vector<int>{1, 2}));
    EXPECT_EQ(Values(second), (std::vector<int>{2, 1}));
    EXPECT_TRUE(first.Remove(&b));
    EXPECT_EQ(Values(second), (std::vector<int>{2, 1}));
    EXPECT_TRUE(Unlinked<0>(b));
    // In the second list b still has a behind it, so its hook there is not empty.
    EXPECT_FALSE(Unlinked<1>(b));

    second.Clear();
    EXPECT_EQ(second.GetCount(), 0);
    EXPECT_TRUE(Unlinked<1>(a));
    EXPECT_TRUE(Unlinked<1>(b));
}

TEST(LinkedList, AppendAllMovesEveryNodeInOrder) {
    struct Case {
        std::vector<int> front;
        std::vector<int> back;
    };
    for (const Case& c : {Case{{1, 2}, {3, 4}}, Case{{}, {1, 2}}, Case{{1, 2}, {}}, Case{{}, {}}}) {
        std::vector<Item> items;
        // The lists point at the items themselves. Without the reserve, a growing vector would
        // move them and leave those pointers dangling.
        items.reserve(c.front.size() + c.back.size());
        LinkedList<Item> front, back;
        for (int v : c.front)
            front.AddTail(&items.emplace_back(v));
        for (int v : c.back)
            back.AddTail(&items.emplace_back(v));
        // The rows make either side or both empty, so the join must also work with no tail to
        // attach to and with nothing to attach.
        front.AppendAll(back);
        std::vector<int> all = c.front;
        all.insert(all.end(), c.back.begin(), c.back.end());
        EXPECT_EQ(Values(front), all);
        EXPECT_EQ(front.GetCount(), int32_t(all.size()));
        EXPECT_EQ(back.GetCount(), 0);
        EXPECT_EQ(back.GetHead(), nullptr);
        EXPECT_EQ(back.GetTail(), nullptr);
        // With both lists empty there is no head or tail to look at, and all.back() would be
        // undefined.
        if (!all.empty()) {
            EXPECT_EQ(LinkedList<Item>::Prev(front.GetHead()), nullptr);
            EXPECT_EQ(LinkedList<Item>::Next(front.GetTail()), nullptr);
            EXPECT_EQ(front.GetTail()->mValue, all.back());
        }
    }
}

}  // namespace linkedlist_test
