// Logic groups: the combination of items, keys and child groups, the
// comparison and action codes with their texts, target selection (the
// caller's set, a named agent, a dialog node's counter), reference-key
// paths, and a group through the object stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/scene/logic/logicgroup.h"
#include "scene/scenetest.h"

namespace logicgroup_test {

// The cases drive LogicGroup against a PropertySet that the fixture owns, with Evaluate for
// conditions and Apply for actions. Most build a group on the stack with Item and KeyOf, pass the
// fixture's handle as the caller's set, and read the outcome from the return value and from the
// set itself. The dialog counter and the change count are globals because the lookup and the key
// callback are plain functions with no state argument, so SetUp has to reset them before each
// case.
const Symbol kA("logic a");
const Symbol kB("logic b");
// Serves both as an item name and, through Symbol, as the node CounterOf answers for. An item
// named this way is resolved as a dialog node, not as an agent.
const char* const kNodeGuid = "{12345678-1234-1234-1234-123456789abc}";

// The two keys in the order items visit them (Symbol order).
Symbol FirstKey() { return kA.GetCRC() < kB.GetCRC() ? kA : kB; }
// The mirror of FirstKey: whichever CRC is lower, the two together cover both keys, so a case can
// put the failing key first without knowing the hashes.
Symbol SecondKey() { return kA.GetCRC() < kB.GetCRC() ? kB : kA; }

// Handed out by address, so assigning it changes what the next Evaluate reads without registering
// the lookup again.
int32_t gCounter = 0;
Symbol gCounterNode;
// Null means the node has no counter, which the group reads as zero.
const int32_t* CounterOf(Symbol node) { return node == gCounterNode ? &gCounter : nullptr; }

// Counts callback deliveries, not values: a key set twice and delivered twice counts two.
int32_t gChanges = 0;
void CountChange(int32_t) { ++gChanges; }

// The true flag creates the item on first use. A later call with the same name returns the same
// item, which lets a case adjust one it built earlier. The reference must not outlive the group.
LogicGroup::LogicItem& Item(LogicGroup& group, const char* name) {
    return *group.GetItem(String(name), true);
}

// A key of the item with its comparison, negation and action.
void KeyOf(LogicGroup::LogicItem& item, Symbol key, int32_t value, int32_t comparison = 0,
           bool negated = false, int32_t action = 0) {
    // The value is the right-hand side of a comparison or the operand of an action, as one item
    // can carry codes for both. All three code maps get an entry here, even for the defaults; keys
    // without entries are covered separately by the code-text and key-action cases.
    item.SetKeyValue(key, value);
    item.mKeyComparisonList[key] = comparison;
    item.mKeyNegateList[key] = negated;
    item.mKeyActionList[key] = action;
}

}  // namespace logicgroup_test

using namespace logicgroup_test;

// Gives each case a fresh property set to act as the caller's set, and undoes the global lookup
// that a dialog case may have registered.
class LogicGroups : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        gChanges = 0;
        gCounter = 0;
        // The dialog case points this at another node, so it is restored here for the next one.
        gCounterNode = Symbol(kNodeGuid);
        logic = std::make_unique<PropertySet>();
        handle = logic->GetHandleToSelf();
    }
    void TearDown() override {
        // The lookup is static and would outlive the case. Left registered, it would break the
        // check that every node reads 0 before a lookup exists.
        LogicGroup::SetDlgNodeCounterLookup(nullptr);
        // The handle is dropped before the set it refers to is destroyed, and both go before the
        // scene base shuts down.
        handle.Clear();
        logic.reset();
        SceneTest::TearDown();
    }

    std::unique_ptr<PropertySet> logic;
    Handle<PropertySet> handle;
};

// Having nothing to test counts as holding, and having nothing to write counts as applied.
TEST_F(LogicGroups, EmptyGroupsHoldAndApply) {
    LogicGroup conditions;
    LogicGroup actions(LogicGroup::eType_Action);
    EXPECT_TRUE(conditions.IsEmpty());
    EXPECT_TRUE(conditions.Evaluate(handle));
    EXPECT_TRUE(actions.Apply(handle));
    // Only empty child groups: still empty.
    conditions.mLogicGroups.AddDefault();
    // Nested two deep, so IsEmpty has to look down the whole tree and not just at the direct
    // children.
    conditions.mLogicGroups[0].mLogicGroups.AddDefault();
    EXPECT_TRUE(conditions.IsEmpty());
    EXPECT_TRUE(conditions.Evaluate(handle));
    // Without a set to test, nothing holds.
    EXPECT_FALSE(conditions.Evaluate(Handle<PropertySet>()));
    // Defaults of a fresh group: its name is the text "0", and its type is the one passed to the
    // constructor.
    EXPECT_EQ(conditions.mName, "0");
    EXPECT_EQ(actions.mType, LogicGroup::eType_Action);
}

// Operator 3 is neither AND nor OR, and its two rows tell it apart from both: true then false
// would hold under OR, and false then true would fail under AND. Only the last key's result
// explains both rows.
TEST_F(LogicGroups, OperatorsStopAtTheDecidingKey) {
    struct Case {
        int32_t op;
        bool firstHolds, secondHolds;
        bool expected;
    };
    const Case cases[] = {
        {LogicGroup::eOperator_And, false, true, false},  // stops at the failing first key
        {LogicGroup::eOperator_And, true, true, true},
        {LogicGroup::eOperator_Or, true, false, true},  // stops at the matching first key
        {LogicGroup::eOperator_Or, false, false, false},
        {3, true, false, false},  // every key, the last counts
        {3, false, true, true},
    };
    // Both keys hold 1, so under the default equality an item value of 1 makes its key hold and 2
    // makes it fail.
    logic->SetKeyValue(kA, int32_t(1));
    logic->SetKeyValue(kB, int32_t(1));
    for (const Case& c : cases) {
        LogicGroup group;
        group.mOperator = c.op;
        LogicGroup::LogicItem& item = Item(group, "Game Logic");
        // Placed by visiting order, not by name, so that firstHolds really describes the key that
        // is evaluated first.
        KeyOf(item, FirstKey(), c.firstHolds ? 1 : 2);
        KeyOf(item, SecondKey(), c.secondHolds ? 1 : 2);
        EXPECT_EQ(group.Evaluate(handle), c.expected) << c.op << " " << c.firstHolds << c.secondHolds;
    }
    // Items combine by the same operator: an OR group holds when one item does.
    LogicGroup either;
    either.mOperator = LogicGroup::eOperator_Or;
    // The set holds 1 for this key: the first item tests 1 == 2 and fails, the second tests 1 == 1
    // and holds. That gives true for OR and false for AND.
    KeyOf(Item(either, "first"), kA, 2);
    KeyOf(Item(either, "second"), kA, 1);
    EXPECT_TRUE(either.Evaluate(handle));
    either.mOperator = LogicGroup::eOperator_And;
    EXPECT_FALSE(either.Evaluate(handle));
}

// The comparison reads target, code, value, with the set's value on the left: target 5 with "<"
// and value 6 is 5 < 6. Rows with equal numbers pin the boundary, since 5 < 5 fails and its
// negation must therefore hold.
TEST_F(LogicGroups, ComparisonCodesAndNegation) {
    struct Case {
        int32_t code;
        bool negated;
        int32_t target, value;
        bool expected;
    };
    const Case cases[] = {
        {LogicGroup::eCompare_Equal, false, 5, 5, true},
        {LogicGroup::eCompare_Equal, true, 5, 5, false},
        {LogicGroup::eCompare_Equal, true, 5, 6, true},
        {LogicGroup::eCompare_Less, false, 5, 6, true},
        {LogicGroup::eCompare_Less, true, 5, 5, true},  // "<" negated is ">="
        {LogicGroup::eCompare_Less, true, 5, 6, false},
        {LogicGroup::eCompare_Greater, false, 5, 4, true},
        {LogicGroup::eCompare_Greater, true, 5, 5, true},  // ">" negated is "<="
        {LogicGroup::eCompare_LessOrEqual, false, 5, 5, true},
        {LogicGroup::eCompare_LessOrEqual, true, 5, 5, false},  // "<=" negated is ">"
        {LogicGroup::eCompare_GreaterOrEqual, false, 5, 6, false},
        {LogicGroup::eCompare_GreaterOrEqual, true, 5, 6, true},  // ">=" negated is "<"
        {7, false, 5, 5, false},                                  // no such code
    };
    for (const Case& c : cases) {
        // The same set serves every row, so the target is overwritten each time, while the group
        // is built anew and carries no codes over.
        logic->SetKeyValue(kA, c.target);
        LogicGroup group;
        KeyOf(Item(group, ""), kA, c.value, c.code, c.negated);
        EXPECT_EQ(group.Evaluate(handle), c.expected)
            << "code " << c.code << (c.negated ? " negated " : " ") << c.target << " against " << c.value;
    }
}

TEST_F(LogicGroups, TheCodeTexts) {
    // Both tables are indexed by code. The last entry of each stands for the first code past the
    // known ones, and the loops below must run exactly as far as the tables do.
    const char* const comparisons[] = {"==", "<", ">", "<=", ">=", ""};
    const char* const actions[] = {"=", "+=", "-=", ""};
    LogicGroup::LogicItem item;
    for (int32_t code = 0; code < 6; ++code) {
        // Only the code entry is written; the item has no value for the key, so the text depends
        // on the code map alone.
        item.mKeyComparisonList[kA] = code;
        EXPECT_STREQ(item.GetComparisonText(kA), comparisons[code]);
    }
    for (int32_t code = 0; code < 4; ++code) {
        item.mKeyActionList[kA] = code;
        EXPECT_STREQ(item.GetActionText(kA), actions[code]);
    }
    // A key without codes is a plain equality test and assignment.
    EXPECT_STREQ(item.GetComparisonText(kB), "==");
    EXPECT_STREQ(item.GetActionText(kB), "=");
}

// GetKeyAction returns the number as stored, without checking it against the known actions: 9
// comes back as 9. A key with no entry reads 0, the code whose text is "=".
TEST_F(LogicGroups, AKeysActionIsItsEntryOrZero) {
    struct Case {
        const char* what;
        bool stored;
        int32_t action;
        int32_t expected;
    };
    const Case cases[] = {
        {"absent", false, 0, 0},
        {"add", true, LogicGroup::eAction_Add, LogicGroup::eAction_Add},
        {"subtract", true, 2, 2},
        {"an unknown code as stored", true, 9, 9},
    };
    for (const Case& c : cases) {
        LogicGroup::LogicItem item;
        if (c.stored) item.mKeyActionList[kA] = c.action;
        EXPECT_EQ(item.GetKeyAction(kA), c.expected) << c.what;
        // This key never gets an entry, so a code stored for one key must not show up under
        // another.
        EXPECT_EQ(item.GetKeyAction(kB), 0) << c.what;
    }
}

TEST_F(LogicGroups, ItemsBesideChildGroupsWin) {
    logic->SetKeyValue(kA, int32_t(1));
    LogicGroup group;
    // The group's own item tests 1 == 1 and holds, while the child's tests 1 == 2 and would fail.
    // The group still holds because child groups are not consulted when it has items of its own.
    KeyOf(Item(group, "Game Logic"), kA, 1);
    LogicGroup* child = group.mLogicGroups.AddDefault();
    KeyOf(Item(*child, "Game Logic"), kA, 2);
    EXPECT_TRUE(group.Evaluate(handle));
    // A child with items and grandchildren loses them too, depth first.
    child->mLogicGroups.AddDefault();
    // The flag reports whether anything was removed. It is cleared by hand before the second pass,
    // so false there means that the tree was already pruned.
    bool changed = false;
    group.RemoveRedundantChildGroups(changed);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(group.mLogicGroups.IsEmpty());
    changed = false;
    group.RemoveRedundantChildGroups(changed);
    EXPECT_FALSE(changed);
    // Without items, the child groups decide by the group operator.
    LogicGroup parent;
    // mGroupOperator combines child groups, separately from mOperator, which combines items. Here
    // x tests 1 == 2 and y tests 1 == 1, so OR holds and AND does not.
    KeyOf(Item(*parent.mLogicGroups.AddDefault(), "x"), kA, 2);
    KeyOf(Item(*parent.mLogicGroups.AddDefault(), "y"), kA, 1);
    parent.mGroupOperator = LogicGroup::eOperator_Or;
    EXPECT_TRUE(parent.Evaluate(handle));
    parent.mGroupOperator = LogicGroup::eOperator_And;
    EXPECT_FALSE(parent.Evaluate(handle));
}

// In each row, applied is what Apply returns and changes is the number of callbacks delivered.
// Subtract with target 3 and value 2 writes 3 - 2 = 1 and notifies once. Adding 0 gives 3 again,
// so it succeeds without a write or a callback.
TEST_F(LogicGroups, ActionsWriteOnlyChangedValues) {
    struct Case {
        int32_t action;
        int32_t target, value;
        bool applied;
        int32_t after;
        int32_t changes;
    };
    const Case cases[] = {
        {LogicGroup::eAction_Add, 3, 2, true, 5, 1},
        {LogicGroup::eAction_Subtract, 3, 2, true, 1, 1},
        {LogicGroup::eAction_Set, 3, 2, true, 2, 1},
        {LogicGroup::eAction_Set, 3, 3, true, 3, 0},  // equal: nothing written, no callback
        {LogicGroup::eAction_Add, 3, 0, true, 3, 0},
        {3, 3, 2, false, 3, 0},  // no such action: the key fails, nothing written
    };
    logic->AddKeyCallback(kA, MakeFunctionDelegate(&CountChange));
    for (const Case& c : cases) {
        logic->SetKeyValue(kA, c.target);
        // Setting up the row can itself queue a callback. It is delivered here, before the count
        // is zeroed, so that only changes made by Apply are counted.
        PropertySet::FlushPendingCallbacks();
        gChanges = 0;
        LogicGroup group(LogicGroup::eType_Action);
        KeyOf(Item(group, ""), kA, c.value, 0, false, c.action);
        EXPECT_EQ(group.Apply(handle), c.applied) << c.action;
        // Callbacks wait until they are flushed; the count would be read too early without this.
        PropertySet::FlushPendingCallbacks();
        EXPECT_EQ(*logic->GetKeyValue<int32_t>(kA), c.after) << c.action;
        EXPECT_EQ(gChanges, c.changes) << c.action;
    }
}

// Apply does not stop at a failing key and does not roll back: one bad key makes the result false,
// but the good ones stay written.
TEST_F(LogicGroups, AppliedKeysFailAloneAndTheRestAreWritten) {
    logic->SetKeyValue(kA, int32_t(1));
    logic->SetKeyValue(kB, String("text"));
    LogicGroup group(LogicGroup::eType_Action);
    LogicGroup::LogicItem& item = Item(group, "");
    KeyOf(item, kA, 9);
    KeyOf(item, kB, 4);  // an int32 for a String key
    item.SetKeyValue(Symbol("logic missing"), int32_t(1));
    EXPECT_FALSE(group.Apply(handle));
    // Went from 1 to 9 although the other two keys of the item failed.
    EXPECT_EQ(*logic->GetKeyValue<int32_t>(kA), 9);
    EXPECT_EQ(*logic->GetKeyValue<String>(kB), "text");
    // An action does not create a key that its target lacks; it counts as a failure.
    EXPECT_FALSE(logic->ExistKey(Symbol("logic missing"), true));
    // "+=" on a type without arithmetic leaves the value alone and fails.
    LogicGroup append(LogicGroup::eType_Action);
    LogicGroup::LogicItem& text = Item(append, "");
    text.SetKeyValue(kB, String("more"));
    text.mKeyActionList[kB] = LogicGroup::eAction_Add;
    EXPECT_FALSE(append.Apply(handle));
    EXPECT_EQ(*logic->GetKeyValue<String>(kB), "text");
}

// A type mismatch is not the same as being unequal. If it were, negating the test would turn it
// true; both checks are false, so the mismatch settles the key before negation applies.
TEST_F(LogicGroups, ValuesOfAnotherTypeNeverCompare) {
    logic->SetKeyValue(kA, String("5"));
    LogicGroup group;
    KeyOf(Item(group, ""), kA, 5);
    EXPECT_FALSE(group.Evaluate(handle));
    Item(group, "").mKeyNegateList[kA] = true;
    EXPECT_FALSE(group.Evaluate(handle));
}

TEST_F(LogicGroups, ADialogNodeItemReadsTheNodeCounter) {
    LogicGroup group;
    // Holds once the counter reaches 1: 0 fails, 1 and 3 hold.
    KeyOf(Item(group, kNodeGuid), LogicGroup::kDlgNodeCounterKey, 1, LogicGroup::eCompare_GreaterOrEqual);
    // Until the dialog graph registers its counters every node reads 0.
    EXPECT_FALSE(group.Evaluate(handle));
    LogicGroup::SetDlgNodeCounterLookup(&CounterOf);
    EXPECT_FALSE(group.Evaluate(handle));
    gCounter = 1;
    EXPECT_TRUE(group.Evaluate(handle));
    gCounter = 3;
    EXPECT_TRUE(group.Evaluate(handle));
    // Another node of the same dialog has no counter: the shared zero.
    gCounterNode = Symbol("{00000000-1234-1234-1234-123456789abc}");
    EXPECT_FALSE(group.Evaluate(handle));
    // Only the counter key can be read of a node.
    gCounterNode = Symbol(kNodeGuid);
    // The caller's set is given the very value this item asks for, so falling back to it would
    // make the test hold. The false result shows that a node item does not do that.
    LogicGroup other;
    KeyOf(Item(other, kNodeGuid), kA, 0);
    logic->SetKeyValue(kA, int32_t(0));
    EXPECT_FALSE(other.Evaluate(handle));
}

TEST_F(LogicGroups, ADialogNodeItemWritesIntoTheDialogNodeFile) {
    LogicGroup::SetDlgNodeCounterLookup(&CounterOf);
    // Differs from the 2 being assigned, so the checks can tell the file's value from the live
    // counter.
    gCounter = 1;
    LogicGroup group(LogicGroup::eType_Action);
    KeyOf(Item(group, kNodeGuid), LogicGroup::kDlgNodeCounterKey, 2);
    // The file has to exist before Apply, which looks for it as the target of node items.
    LogicGroup::LogicItem::CreateDefaultDlgNodePropFile(location.get());
    EXPECT_TRUE(group.Apply(handle));
    PropertySet* file = scripttest::NamedSet(LogicGroup::kDlgNodePropFile).GetObject();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(*file->GetKeyValue<int32_t>(LogicGroup::kDlgNodeCounterKey), 2);
    // Reads of a node go through the registered counter but writes go to the file, so the counter
    // keeps its 1.
    EXPECT_EQ(gCounter, 1);
}

TEST_F(LogicGroups, NamedItemsTestTheAgentOrTheCallersSet) {
    StoreScene("logic.scene", {"lamp"});
    ASSERT_NE(AddNow("logic.scene"), nullptr);
    Agent* lamp = scenetest::Find("lamp");
    ASSERT_NE(lamp, nullptr);
    // The agent holds 7 and the caller's set 3 for the same key, so the value that matches shows
    // which set was read.
    lamp->mhAgentProps.GetObject()->SetKeyValue(kA, int32_t(7));
    logic->SetKeyValue(kA, int32_t(3));

    LogicGroup onLamp;
    KeyOf(Item(onLamp, "lamp"), kA, 7);
    EXPECT_TRUE(onLamp.Evaluate(handle));
    LogicGroup onNobody;
    KeyOf(Item(onNobody, "nobody"), kA, 3);  // no such agent: the caller's set
    EXPECT_TRUE(onNobody.Evaluate(handle));

    LogicGroup raise(LogicGroup::eType_Action);
    KeyOf(Item(raise, "lamp"), kA, 1, 0, false, LogicGroup::eAction_Add);
    // The addition lands on the agent only: 7 + 1 = 8 there, and the caller's 3 is untouched.
    EXPECT_TRUE(raise.Apply(handle));
    EXPECT_EQ(*lamp->mhAgentProps.GetObject()->GetKeyValue<int32_t>(kA), 8);
    EXPECT_EQ(*logic->GetKeyValue<int32_t>(kA), 3);
}

TEST_F(LogicGroups, AReferencePathReachesIntoAnEmbeddedSet) {
    PropertySet inner;
    inner.SetKeyValue(kA, int32_t(4));
    logic->SetKeyValue(Symbol("inner"), inner);
    LogicGroup group;
    LogicGroup::LogicItem& item = Item(group, "");
    KeyOf(item, kA, 4);
    EXPECT_FALSE(group.Evaluate(handle));  // the caller's set lacks the key
    // Each name on the list is one step from the target into a set stored under that key; the
    // comparison then uses the set reached last.
    item.mReferenceKeyList.PushBack(String("inner"));
    EXPECT_TRUE(group.Evaluate(handle));
    // A name that holds no set leaves no target.
    item.mReferenceKeyList.PushBack(String("nowhere"));
    EXPECT_FALSE(group.Evaluate(handle));
    // Drops the dead step, so the path is "inner" again for the action below.
    item.mReferenceKeyList.PopBack();
    // An assignment reads through the path and writes where the item points.
    item.mKeyActionList[kA] = LogicGroup::eAction_Add;
    EXPECT_TRUE(group.Apply(handle));
    // The 4 read from the inner set plus the item's 4 gives 8, stored in the caller's set, which
    // had no such key before. The inner set keeps its 4.
    EXPECT_EQ(*logic->GetKeyValue<int32_t>(kA, false), 8);
    EXPECT_EQ(*logic->GetKeyPropertySetValue(Symbol("inner"))->GetKeyValue<int32_t>(kA), 4);
}

TEST_F(LogicGroups, TheGameLogicItemReadsThroughToTheRulesSet) {
    logic->SetKeyValue(kA, int32_t(2));
    LogicGroup group;
    LogicGroup* child = group.mLogicGroups.AddDefault();
    PropertySet source;
    source.SetKeyValue(kB, int32_t(1));
    child->AddItemFromPropertySet(String(""), source);
    LogicGroup::LogicItem* item = child->GetItem(String("Game Logic"), false);
    // Looked up with the create flag off, so null would mean that the item had not been added.
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->mName, "Game Logic");
    EXPECT_STREQ(item->GetComparisonText(kB), "==");
    EXPECT_FALSE(item->ExistKey(kA, true));
    // Asks whether the set has the keys the items name. The item names the second key, which the
    // set lacks until the next step.
    EXPECT_FALSE(group.TargetHasGameLogicKeys(handle));
    logic->SetKeyValue(kB, int32_t(1));
    EXPECT_TRUE(group.TargetHasGameLogicKeys(handle));

    // Called on the outer group but seen in the child's item, so the link is passed down the tree.
    // Lookups that miss in the item then continue in the caller's set, which supplies the 2.
    group.SetParentProperties(handle);
    EXPECT_EQ(*item->GetKeyValue<int32_t>(kA), 2);
    group.ClearParentProperties();
    EXPECT_FALSE(item->ExistKey(kA, true));
    // A source without keys of its own adds no item.
    PropertySet empty;
    group.AddItemFromPropertySet(String("none"), empty);
    EXPECT_EQ(group.GetItem(String("none"), false), nullptr);
}

// The item sits in a child group, so the read has to rebuild the nesting as well as the values.
// The empty outer item map shows that the item was not attached a level too high.
TEST_F(LogicGroups, AGroupKeepsItsTreeThroughTheObjectStream) {
    LogicGroup group;
    group.mOperator = LogicGroup::eOperator_Or;
    group.mName = "conditions";
    LogicGroup* child = group.mLogicGroups.AddDefault();
    child->mGroupOperator = 2;
    child->mType = LogicGroup::eType_Action;
    LogicGroup::LogicItem& item = Item(*child, "lamp");
    KeyOf(item, kA, 3, LogicGroup::eCompare_Greater, true, LogicGroup::eAction_Subtract);
    item.mReferenceKeyList.PushBack(String("inner"));

    const containertest::Bytes bytes = scenetest::FileOfObject(&group, GetMetaClassDescription<LogicGroup>());
    Ptr<DataStream> in = containertest::MemoryOf(bytes);
    MetaStream stream;
    ASSERT_TRUE(stream.Attach(in, MetaStream::eMode_Read, nullptr));
    LogicGroup read;
    ASSERT_EQ(Meta::PerformOperation(&read, GetMetaClassDescription<LogicGroup>(), nullptr,
                                     MetaOperation_Serialize, &stream),
              eMetaOp_Succeed);
    EXPECT_EQ(read.mOperator, LogicGroup::eOperator_Or);
    EXPECT_EQ(read.mName, "conditions");
    EXPECT_TRUE(read.mItems.empty());
    ASSERT_EQ(read.mLogicGroups.GetSize(), 1);
    const LogicGroup& readChild = read.mLogicGroups[0];
    EXPECT_EQ(readChild.mGroupOperator, 2);
    EXPECT_EQ(readChild.mType, LogicGroup::eType_Action);
    auto it = readChild.mItems.find(String("lamp"));
    ASSERT_NE(it, readChild.mItems.end());
    // A copy, so the checks below also need the code maps and the reference list to survive
    // copying an item.
    LogicGroup::LogicItem readItem = it->second;
    EXPECT_EQ(readItem.mName, "lamp");
    EXPECT_EQ(*readItem.GetKeyValue<int32_t>(kA), 3);
    EXPECT_STREQ(readItem.GetComparisonText(kA), ">");
    EXPECT_STREQ(readItem.GetActionText(kA), "-=");
    EXPECT_TRUE(readItem.IsNegated(kA));
    ASSERT_EQ(readItem.mReferenceKeyList.GetSize(), 1);
    EXPECT_EQ(readItem.mReferenceKeyList[0], "inner");
}
