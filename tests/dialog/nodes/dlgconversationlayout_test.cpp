// The stored layouts of the conversation classes: member order, which
// members stand bare and which in a block, the enumerated members' values,
// the time condition's bytes, and the preload of chore and exchange nodes:
// its answer and the load it asks for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dialog/conversationtest.h"
#include "gameengine/dialog/nodes/conversation/dlgnodechoices.h"
#include "gameengine/dialog/nodes/conversation/dlgnodechore.h"
#include "gameengine/dialog/nodes/conversation/dlgnodeexchange.h"
#include "gameengine/dialog/nodes/conversation/dlgnodewait.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/resource/loading/asyncloadmanager.h"
#include "support/goldenstream.h"

using namespace dlgtest;

namespace dlgconversationlayout_test {

// Each member as "name" (bare) or "[name]" (in a block), in stored order.
std::vector<std::string> Layout(MetaClassDescription* d) {
    // The result follows the description's linked member list, so the order of the strings is the
    // order of that list.
    std::vector<std::string> out;
    for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember) {
        // A member is bare only if its type is known and carries the not-blocked flag. One without
        // a type is reported as blocked. So `mPriority` comes out as it is, and `mChore` as
        // "[mChore]".
        const bool bare = m->mMemberType && (m->mMemberType->GetFlags() & MetaFlag_NotBlocked);
        out.push_back(bare ? std::string(m->mName) : "[" + std::string(m->mName) + "]");
    }
    return out;
}

using Rows = std::vector<std::string>;

}  // namespace dlgconversationlayout_test

using namespace dlgconversationlayout_test;

TEST_F(DlgTest, ConversationClassesStoreTheirMembersInTheirOrder) {
    // The `node` flag only decides whether class flag 0x8 is checked for the row; the layout is
    // compared for every row.
    struct Case {
        MetaClassDescription* type;
        Rows members;
        bool node;
    };
    const Case cases[] = {
        {GetMetaClassDescription<DlgNodeChore>(),
         {"[mChore]", "mPriority", "mLooping", "[Baseclass_DlgNode]"}, true},
        {GetMetaClassDescription<DlgNodeExchange>(),
         {"mPriority", "[mhChore]", "[Baseclass_DlgNode]", "[mEntries]"}, true},
        {GetMetaClassDescription<DlgNodeWait>(), {"[Baseclass_DlgNode]", "[Baseclass_DlgConditionSet]"}, true},
        {GetMetaClassDescription<DlgNodeText>(), {"[Baseclass_DlgNode]", "[mLangResProxy]"}, true},
        {GetMetaClassDescription<DlgNodeChoices>(),
         {"[Baseclass_DlgNode]", "[mChoices]", "[mPreChoice]", "[mPostChoice]"}, true},
        {GetMetaClassDescription<DlgNodeCancelChoices>(), {"[Baseclass_DlgNode]", "mCancelGroup"}, true},
        {GetMetaClassDescription<DlgNodeIdle>(),
         {"[Baseclass_DlgNode]", "[mhIdle]", "mOverrideOptionTime", "mOverrideOptionStyle",
          "mTransitionTimeOverride", "mTransitionStyleOverride", "mIdleSlot"},
         true},
        {GetMetaClassDescription<DlgConditionInput>(), {"[Baseclass_DlgCondition]"}, false},
        {GetMetaClassDescription<DlgConditionRule>(), {"[Baseclass_DlgCondition]", "[mRule]"}, false},
        {GetMetaClassDescription<DlgConditionTime>(),
         {"[Baseclass_DlgCondition]", "mDurationClass", "mSeconds"}, false},
        {GetMetaClassDescription<DlgChoice>(), {"[Baseclass_DlgChild]", "[Baseclass_DlgConditionSet]"}, false},
        {GetMetaClassDescription<DlgNodeExchange::Entry>(), {"mID", "mType"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type->GetCleanTypeName().c_str());
        // Comparing whole vectors catches a missing, extra or reordered member as well as one that
        // changed between bare and blocked. In an exchange, for example, the base class must come
        // third, after `mPriority` and `mhChore`.
        EXPECT_EQ(Layout(c.type), c.members);
        if (c.node) {
            EXPECT_TRUE(c.type->GetFlags() & 0x8) << "node classes carry class flag 0x8";
        }
    }
    // The flag is not limited to nodes: the condition base class carries it too.
    EXPECT_TRUE(GetMetaClassDescription<DlgCondition>()->GetFlags() & 0x8);
    // The enumerated members name their values.
    const MetaMemberDescription* duration = GetMetaClassDescription<DlgConditionTime>()->mFirstMember->mNextMember;
    std::vector<std::string> names;
    // The duration class is the second member, after the base class, hence the single step along
    // the list. The values are compared in list order, which puts 2 before 1.
    for (const MetaEnumDescription* v = duration->mValues; v; v = v->mNext)
        names.push_back(std::string(v->mName) + "=" + std::to_string(v->mValue));
    EXPECT_EQ(names, (Rows{"eIndefinitely=2", "eTimed=1"}));
}

// The named durations are 1 and 2, so 0 matches neither. It must still survive writing and reading
// unchanged, without being corrected or refused.
TEST_F(DlgTest, ATimeConditionEndsWithItsClassAndSecondsBareAndKeepsAnyStoredClass) {
    DlgConditionTime time;
    time.mDurationClass = 0;  // outside the list
    time.mSeconds = 1.25f;
    golden::Writer writer;
    ASSERT_EQ(Perform(time, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    const golden::Bytes bytes = writer.Written();
    // The size is checked first because the offsets below subtract 8 and 4 from an unsigned size,
    // which would wrap around on a shorter buffer.
    ASSERT_GE(bytes.size(), 8u);
    int32_t storedClass = -1;
    float seconds = 0.0f;
    // Both members are bare four-byte values stored last, so the final 8 bytes are exactly the
    // class followed by the seconds. Copying the bytes avoids any demand on alignment.
    std::memcpy(&storedClass, bytes.data() + bytes.size() - 8, 4);
    std::memcpy(&seconds, bytes.data() + bytes.size() - 4, 4);
    EXPECT_EQ(storedClass, 0);
    EXPECT_FLOAT_EQ(seconds, 1.25f);
    golden::Reader reader(bytes);
    DlgConditionTime back;
    ASSERT_EQ(Perform(back, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(back.mDurationClass, 0);
    EXPECT_FLOAT_EQ(back.mSeconds, 1.25f);
}

TEST_F(DlgTest, AChoreNodeRoundTripsAndPreloadsAnswerSuccessWithOrWithoutAChore) {
    DlgNodeChore chore;
    chore.mPriority = 42;
    chore.mLooping = true;
    // The name is not among the chore node's own members, so it also shows that the node base
    // block is written and read back.
    chore.mName = Symbol("beat");
    golden::Writer writer;
    ASSERT_EQ(Perform(chore, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    golden::Reader reader(writer.Written());
    DlgNodeChore back;
    ASSERT_EQ(Perform(back, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(back.mPriority, 42);
    EXPECT_TRUE(back.mLooping);
    EXPECT_EQ(back.mName, Symbol("beat"));
    // Nothing may be left over: unread bytes would mean that the reading side consumed less than
    // the writing side produced.
    EXPECT_EQ(reader.Left(), 0u);

    // The preload operation receives its priority as a pointer to a float, so a variable is needed
    // to point at.
    float priority = 5.0f;
    DlgNodeExchange exchange;
    // The empty pass has to come first, since the handles set in the second pass stay on the same
    // two nodes.
    for (const bool withChore : {false, true}) {
        SCOPED_TRACE(withChore ? "with a chore" : "without");
        if (withChore) {
            chore.mChore = Handle<Chore>(String("beat.chore"));
            exchange.mhChore = chore.mChore;
        }
        EXPECT_EQ(Perform(chore, MetaOperation_PreloadDependentResources, &priority), eMetaOp_Succeed);
        EXPECT_EQ(Perform(exchange, MetaOperation_PreloadDependentResources, &priority), eMetaOp_Succeed);
    }
}

// Preloading a chore or exchange node asks the loads for its chore, ranked by
// the preload's float priority taken whole.
TEST_F(DlgTest, ChoreAndExchangeNodesAskTheLoadsForTheirChoreAtThePreloadsPriority) {
    ASSERT_TRUE(AsyncLoadManager::Create());
    // Both chores are written out under the names that the handles use, so that each preload has a
    // stored resource to ask for.
    for (const char* name : {"beat.chore", "talk.chore"}) {
        Chore stored;
        stored.mName = name;
        stored.mLength = 1.0f;
        WriteFile(name, scenetest::FileOfObject(&stored, GetMetaClassDescription<Chore>()));
    }
    DlgNodeChore chore;
    chore.mChore = Handle<Chore>(String("beat.chore"));
    DlgNodeExchange exchange;
    exchange.mhChore = Handle<Chore>(String("talk.chore"));
    float priority = 3.0f;
    EXPECT_EQ(Perform(chore, MetaOperation_PreloadDependentResources, &priority), eMetaOp_Succeed);
    // The same variable is reused with another value, so the recorded 3 and 2 show that each
    // request kept the priority given at its own call.
    priority = 2.0f;
    EXPECT_EQ(Perform(exchange, MetaOperation_PreloadDependentResources, &priority), eMetaOp_Succeed);
    // The handles are held by reference, so the loop looks at the very handles the nodes own.
    const struct {
        const HandleBase& mHandle;
        int32_t mPriority;
    } asked[] = {{chore.mChore, 3}, {exchange.mhChore, 2}};
    for (const auto& a : asked) {
        // The record stays with the request until the main thread finishes it.
        const auto* record =
            static_cast<const AsyncLoadInfo*>(a.mHandle.GetObjectInfo()->mpAsyncRequest.load());
        // A null request means that the preload asked for nothing. The test has to stop there,
        // because the next line reads the record.
        ASSERT_NE(record, nullptr) << a.mPriority;
        EXPECT_EQ(record->mPriority, a.mPriority);
    }
    // The manager goes last, after the checks have read the pending request records.
    AsyncLoadManager::Destroy();
}
