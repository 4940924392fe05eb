// Rules: the serializer's pruning and converted-data flag, the runtime state
// bound on a read (or not, for rules that keep none), the script lock count,
// and a run-once rule made inactive by a successful run.
#include <gtest/gtest.h>

#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/resource/bundles/runtimeproperties.h"
#include "gameengine/scene/logic/rule.h"
#include "scene/scenetest.h"

namespace rule_test {

// The cases write a Rule to a memory stream with WriteRule, read it back with ReadRule, and check
// the rule and the stream's flags. Serializing can prune the rule being written, so some checks
// look at the source object too. A read also binds runtime state that is kept by name outside the
// rule, so rules read under the same name share it until the fixture clears it.
const Symbol kKey("rule key");
const Symbol kInactive(Rule::kInactiveKey);

// A group with an item and a child group: the child is redundant.
void MakeRedundant(LogicGroup& group) {
    // The item alone makes the child group redundant; the two values play no part in the pruning.
    group.GetItem(String(""), true)->SetKeyValue(kKey, int32_t(1));
    group.mLogicGroups.AddDefault()->GetItem(String("other"), true)->SetKeyValue(kKey, int32_t(2));
}

// Keeps the stream's flags beside its bytes, since the stream itself is gone once WriteRule
// returns.
struct WrittenRule {
    containertest::Bytes bytes;
    uint32_t flags = 0;
};

// Takes the rule by non-const reference because a write can change it: redundant child groups are
// gone from it afterwards.
WrittenRule WriteRule(Rule& rule) {
    Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol("rule"), nullptr);
    MetaStream stream;
    bool compress = false;
    EXPECT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
    EXPECT_EQ(Meta::PerformOperation(&rule, GetMetaClassDescription<Rule>(), nullptr, MetaOperation_Serialize,
                                     &stream),
              eMetaOp_Succeed);
    WrittenRule written;
    written.flags = stream.GetFlags();
    // The stream is closed before the memory behind it is read back, so that the bytes form a
    // finished file.
    EXPECT_GT(stream.Close(), 0u);
    written.bytes = containertest::ReadWhole(out);
    return written;
}

// Fills the caller's rule in place and returns the stream's flags, which tell whether the read had
// to prune anything.
uint32_t ReadRule(const containertest::Bytes& bytes, Rule& rule) {
    MetaStream stream;
    EXPECT_TRUE(stream.Attach(containertest::MemoryOf(bytes), MetaStream::eMode_Read, nullptr));
    EXPECT_EQ(Meta::PerformOperation(&rule, GetMetaClassDescription<Rule>(), nullptr, MetaOperation_Serialize,
                                     &stream),
              eMetaOp_Succeed);
    return stream.GetFlags();
}

}  // namespace rule_test

using namespace rule_test;

class RuleRecords : public SceneTest {
protected:
    void TearDown() override {
        // Runtime sets outlive the rules that use them. One left behind as inactive would be
        // picked up by the next rule read under that name.
        SaveLoadManager::ClearRuntimeProperties(true);
        SceneTest::TearDown();
    }
};

TEST_F(RuleRecords, AGroupWithItemsAndChildGroupsIsPrunedBothWays) {
    Rule rule;
    rule.mName = "pruned";
    rule.mRuntimePropName = "rule pruned runtime";
    MakeRedundant(rule.mConditions);
    MakeRedundant(rule.mElse);
    const WrittenRule written = WriteRule(rule);
    // Set on a write too, because the prune altered the rule while it was being serialized.
    EXPECT_TRUE(written.flags & MetaStream::eFlag_DataConverted);
    EXPECT_TRUE(rule.mConditions.mLogicGroups.IsEmpty());
    // The else group is neither pruned nor given the game-logic pass.
    EXPECT_EQ(rule.mElse.mLogicGroups.GetSize(), 1);

    // What was stored before the prune comes out of a read pruned, the
    // stream marked as converted.
    Rule stored;
    MakeRedundant(stored.mActions);
    const WrittenRule unpruned = WriteRule(stored);
    Rule read;
    EXPECT_TRUE(ReadRule(unpruned.bytes, read) & MetaStream::eFlag_DataConverted);
    EXPECT_TRUE(read.mActions.mLogicGroups.IsEmpty());
    // The items survive and the child groups go, the same choice Evaluate makes between them.
    EXPECT_FALSE(read.mActions.mItems.empty());

    Rule clean;
    ReadRule(written.bytes, clean);
    EXPECT_EQ(clean.mName, "pruned");
    EXPECT_EQ(clean.mElse.mLogicGroups.GetSize(), 1);
    EXPECT_EQ(clean.mFlags.mFlags, 3u);
}

TEST_F(RuleRecords, AReadBindsTheRuntimeStateUnlessTheRuleKeepsNone) {
    Rule rule;
    rule.mRuntimePropName = "rule state";
    // One rule object gives two records: this one is taken before the flag and the new name are
    // set, so the later changes do not reach it.
    const WrittenRule plain = WriteRule(rule);
    rule.mFlags.Set(Rule::eNoRuntimeState);
    rule.mRuntimePropName = "rule without state";
    const WrittenRule stateless = WriteRule(rule);

    Rule read;
    ReadRule(plain.bytes, read);
    // The read finds or makes the set under the rule's runtime name and adds the inactive key as
    // false if it is missing.
    PropertySet* runtime = read.GetRuntimeProperties().GetObject();
    ASSERT_NE(runtime, nullptr);
    ASSERT_NE(runtime->GetKeyValue<bool>(kInactive), nullptr);
    EXPECT_FALSE(*runtime->GetKeyValue<bool>(kInactive));
    EXPECT_TRUE(read.IsActive());

    // A runtime set that already says inactive keeps it.
    runtime->SetKeyValue(kInactive, true);
    Rule again;
    ReadRule(plain.bytes, again);
    // The second read binds to the same named set and leaves its true alone, so reloading a rule
    // does not revive it.
    EXPECT_FALSE(again.IsActive());

    Rule none;
    ReadRule(stateless.bytes, none);
    EXPECT_TRUE(none.GetRuntimeProperties().IsEmpty());
    // With no runtime set to ask, a rule counts as active.
    EXPECT_TRUE(none.IsActive());
}

TEST_F(RuleRecords, TheScriptLockCountIsNotStored) {
    Rule rule;
    MetaClassDescription* type = GetMetaClassDescription<Rule>();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Meta::PerformOperation(&rule, type, nullptr, MetaOperation_ScriptLock, nullptr),
                  eMetaOp_Succeed);
    EXPECT_EQ(Meta::PerformOperation(&rule, type, nullptr, MetaOperation_ScriptUnlock, nullptr),
              eMetaOp_Succeed);
    // Three locks less one unlock leave 2; the rule read back below starts from 0 instead.
    EXPECT_EQ(rule.GetScriptLockCount(), 2);
    Rule read;
    ReadRule(WriteRule(rule).bytes, read);
    EXPECT_EQ(read.GetScriptLockCount(), 0);
}

TEST_F(RuleRecords, ARunOnceRuleGoesInactiveAfterASuccessfulRun) {
    PropertySet logic;
    logic.SetKeyValue(kKey, int32_t(1));
    const Handle<PropertySet> handle = logic.GetHandleToSelf();
    Rule rule;
    rule.mRuntimePropName = "rule once";
    rule.mFlags.Set(Rule::eRunOnce);
    rule.mConditions.GetItem(String(""), true)->SetKeyValue(kKey, int32_t(1));
    LogicGroup::LogicItem* add = rule.mActions.GetItem(String(""), true);
    add->SetKeyValue(kKey, int32_t(2));
    add->mKeyActionList[kKey] = LogicGroup::eAction_Add;
    // The round trip matters: the runtime set is bound by the read, and without it the rule has
    // nowhere to record that it has run.
    Rule read;
    ReadRule(WriteRule(rule).bytes, read);
    // Execute takes no arguments, so the set that the conditions and actions work on must be
    // attached first.
    read.SetLogicProperties(handle);
    EXPECT_FALSE(read.IsEmpty());

    // The condition tests 1 == 1 and holds, then the action adds 2, which makes 3 and turns the
    // rule inactive.
    EXPECT_TRUE(read.Execute());
    EXPECT_EQ(*logic.GetKeyValue<int32_t>(kKey), 3);
    EXPECT_FALSE(read.IsActive());
    EXPECT_FALSE(read.TestConditions());
    // Inactive: nothing runs, and that counts as success.
    EXPECT_TRUE(read.ExecuteActions());
    // Another run would have made this 5.
    EXPECT_EQ(*logic.GetKeyValue<int32_t>(kKey), 3);
    read.ClearConditionsAndActions();
    EXPECT_TRUE(read.IsEmpty());
}
