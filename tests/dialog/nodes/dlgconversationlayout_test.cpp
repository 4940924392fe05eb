// The stored layouts of the conversation classes: member order, which
// members stand bare and which in a block, the enumerated members' values,
// the time condition's bytes, and the preload answer of chore and exchange
// nodes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dialog/conversationtest.h"
#include "gameengine/dialog/nodes/conversation/dlgnodechoices.h"
#include "gameengine/dialog/nodes/conversation/dlgnodechore.h"
#include "gameengine/dialog/nodes/conversation/dlgnodeexchange.h"
#include "gameengine/dialog/nodes/conversation/dlgnodewait.h"
#include "support/goldenstream.h"

using namespace dlgtest;

namespace dlgconversationlayout_test {

// Each member as "name" (bare) or "[name]" (in a block), in stored order.
std::vector<std::string> Layout(MetaClassDescription* d) {
    std::vector<std::string> out;
    for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember) {
        const bool bare = m->mMemberType && (m->mMemberType->GetFlags() & MetaFlag_NotBlocked);
        out.push_back(bare ? std::string(m->mName) : "[" + std::string(m->mName) + "]");
    }
    return out;
}

using Rows = std::vector<std::string>;

}  // namespace dlgconversationlayout_test

using namespace dlgconversationlayout_test;

TEST_F(DlgTest, ConversationClassesStoreTheirMembersInTheirOrder) {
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
        EXPECT_EQ(Layout(c.type), c.members);
        if (c.node) {
            EXPECT_TRUE(c.type->GetFlags() & 0x8) << "node classes carry class flag 0x8";
        }
    }
    EXPECT_TRUE(GetMetaClassDescription<DlgCondition>()->GetFlags() & 0x8);
    // The enumerated members name their values.
    const MetaMemberDescription* duration = GetMetaClassDescription<DlgConditionTime>()->mFirstMember->mNextMember;
    std::vector<std::string> names;
    for (const MetaEnumDescription* v = duration->mValues; v; v = v->mNext)
        names.push_back(std::string(v->mName) + "=" + std::to_string(v->mValue));
    EXPECT_EQ(names, (Rows{"eIndefinitely=2", "eTimed=1"}));
}

TEST_F(DlgTest, ATimeConditionEndsWithItsClassAndSecondsBareAndKeepsAnyStoredClass) {
    DlgConditionTime time;
    time.mDurationClass = 0;  // outside the list
    time.mSeconds = 1.25f;
    golden::Writer writer;
    ASSERT_EQ(Perform(time, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    const golden::Bytes bytes = writer.Written();
    ASSERT_GE(bytes.size(), 8u);
    int32_t storedClass = -1;
    float seconds = 0.0f;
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
    chore.mName = Symbol("beat");
    golden::Writer writer;
    ASSERT_EQ(Perform(chore, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    golden::Reader reader(writer.Written());
    DlgNodeChore back;
    ASSERT_EQ(Perform(back, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(back.mPriority, 42);
    EXPECT_TRUE(back.mLooping);
    EXPECT_EQ(back.mName, Symbol("beat"));
    EXPECT_EQ(reader.Left(), 0u);

    int32_t priority = 5;
    DlgNodeExchange exchange;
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
