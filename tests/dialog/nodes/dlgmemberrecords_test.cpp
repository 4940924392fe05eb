// The member records of the dialog graph's stored classes: for every
// condition, folder, node, child, child set and line class its members in
// stored order, the type each names and the member flags (0x10 a base part,
// 0x20 and 0x40 kept as stored), and whether the class carries flag 0x8;
// and the choices and conditional nodes forgetting their named child sets
// before those sets go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/dlgtest.h"
#include "gameengine/dialog/graph/conditions/dlgcondition.h"
#include "gameengine/dialog/nodes/conversation/dlgnodechoices.h"
#include "gameengine/dialog/nodes/conversation/dlgnodechore.h"
#include "gameengine/dialog/nodes/organizer/dlgnodeconditional.h"
#include "gameengine/dialog/nodes/conversation/dlgnodeexchange.h"

namespace dlgmemberrecords_test {

struct Record {
    const char* name;
    MetaClassDescription* type;
    uint32_t flags;
};

template <class T>
MetaClassDescription* D() {
    return GetMetaClassDescription<T>();
}

// A child that, as its set deletes it, counts the named child sets its
// node still lists.
DlgNode* gWatchedNode = nullptr;
std::vector<int32_t> gNamedSetsSeen;

class WatchingChild final : public DlgChild {
public:
    ~WatchingChild() override {
        std::vector<DlgChildSet*> sets;
        gNamedSetsSeen.push_back(gWatchedNode ? gWatchedNode->CollectChildSetsInto(sets) : -1);
    }
    MetaClassDescription* GetMetaClassDescription() const override { return D<DlgChoice>(); }
    int32_t GetClassNumber() const override { return eChildChoice; }
    Ptr<DlgChildInstance> CreateInstance(const Ptr<DlgContext>&, const Handle<Dlg>&,
                                         const WeakPtr<DlgNode>&) override {
        return nullptr;
    }
    const String& GetLabel() const override { return mLabel; }

    String mLabel;
};

}  // namespace dlgmemberrecords_test

using namespace dlgmemberrecords_test;

TEST_F(DlgTest, StoredDialogClassesNameTheirMembersTypesAndFlags) {
    struct Case {
        MetaClassDescription* type;
        bool flag8;
        std::vector<Record> members;
    };
    const Case cases[] = {
        {D<DlgCondition>(), true, {{"Baseclass_DlgObjIDOwner", D<DlgObjIDOwner>(), 0x30}}},
        {D<DlgConditionInput>(), false, {{"Baseclass_DlgCondition", D<DlgCondition>(), 0x10}}},
        {D<DlgConditionRule>(),
         false,
         {{"Baseclass_DlgCondition", D<DlgCondition>(), 0x10}, {"mRule", D<Rule>(), 0}}},
        {D<DlgConditionTime>(),
         false,
         {{"Baseclass_DlgCondition", D<DlgCondition>(), 0x10},
          {"mDurationClass", D<int32_t>(), 0x40},
          {"mSeconds", D<float>(), 0}}},
        {D<DlgFolder>(),
         true,
         {{"Baseclass_DlgObjIDOwner", D<DlgObjIDOwner>(), 0x30},
          {"Baseclass_DlgObjectPropsOwner", D<DlgObjectPropsOwner>(), 0x10},
          {"Baseclass_DlgChildSet", D<DlgChildSet>(), 0x30},
          {"mName", D<Symbol>(), 0},
          {"mProdReportProps", D<PropertySet>(), 0}}},
        {D<DlgFolderChild>(), false, {{"Baseclass_DlgChild", D<DlgChild>(), 0x10}}},
        {D<DlgNodeCancelChoices>(),
         true,
         {{"Baseclass_DlgNode", D<DlgNode>(), 0x10}, {"mCancelGroup", D<int32_t>(), 0x20}}},
        {D<DlgNodeChoices>(),
         true,
         {{"Baseclass_DlgNode", D<DlgNode>(), 0x10},
          {"mChoices", D<DlgChildSetChoice>(), 0x20},
          {"mPreChoice", D<DlgChildSetChoicesChildPre>(), 0x20},
          {"mPostChoice", D<DlgChildSetChoicesChildPost>(), 0x20}}},
        {D<DlgNodeChore>(),
         true,
         {{"mChore", D<Handle<Chore>>(), 0},
          {"mPriority", D<int32_t>(), 0},
          {"mLooping", D<bool>(), 0},
          {"Baseclass_DlgNode", D<DlgNode>(), 0x10}}},
        {D<DlgNodeConditional>(),
         true,
         {{"Baseclass_DlgNode", D<DlgNode>(), 0x10}, {"mCases", D<DlgChildSetConditionalCase>(), 0x20}}},
        {D<DlgNodeExchange>(),
         true,
         {{"mPriority", D<float>(), 0},
          {"mhChore", D<Handle<Chore>>(), 0},
          {"Baseclass_DlgNode", D<DlgNode>(), 0x10},
          {"mEntries", D<DCArray<DlgNodeExchange::Entry>>(), 0x20}}},
        {D<DlgNodeExit>(), true, {{"Baseclass_DlgNode", D<DlgNode>(), 0x10}}},
        {D<DlgNodeIdle>(),
         true,
         {{"Baseclass_DlgNode", D<DlgNode>(), 0x10},
          {"mhIdle", D<Handle<Chore>>(), 0},
          {"mOverrideOptionTime", D<int32_t>(), 0x40},
          {"mOverrideOptionStyle", D<int32_t>(), 0x40},
          {"mTransitionTimeOverride", D<float>(), 0},
          {"mTransitionStyleOverride", D<int32_t>(), 0x20},
          {"mIdleSlot", D<int32_t>(), 0x20}}},
        {D<DlgNodeExchange::Entry>(), false, {{"mID", D<int32_t>(), 0}, {"mType", D<int32_t>(), 0x40}}},
        {D<DlgChoice>(),
         true,
         {{"Baseclass_DlgChild", D<DlgChild>(), 0x10}, {"Baseclass_DlgConditionSet", D<DlgConditionSet>(), 0x10}}},
        {D<DlgChoicesChildPre>(), true, {{"Baseclass_DlgChild", D<DlgChild>(), 0x10}}},
        {D<DlgChoicesChildPost>(), true, {{"Baseclass_DlgChild", D<DlgChild>(), 0x10}}},
        {D<DlgConditionalCase>(), true, {{"Baseclass_DlgChild", D<DlgChild>(), 0x10}}},
        {D<DlgChildSetChoice>(), false, {{"Baseclass_DlgChildSet", D<DlgChildSet>(), 0x10}}},
        {D<DlgChildSetChoicesChildPre>(), false, {{"Baseclass_DlgChildSet", D<DlgChildSet>(), 0x10}}},
        {D<DlgChildSetChoicesChildPost>(), false, {{"Baseclass_DlgChildSet", D<DlgChildSet>(), 0x10}}},
        {D<DlgChildSetConditionalCase>(), false, {{"Baseclass_DlgChildSet", D<DlgChildSet>(), 0x10}}},
        {D<DlgLine>(),
         false,
         {{"Baseclass_UID::Owner", D<UID::Owner>(), 0x10},
          {"Baseclass_DlgObjIDOwner", D<DlgObjIDOwner>(), 0x30},
          {"mLangResProxy", D<LanguageResProxy>(), 0}}},
        {D<DlgLineCollection>(),
         false,
         {{"Baseclass_UID::Generator", D<UID::Generator>(), 0x10}, {"mLines", D<Map<int32_t, DlgLine>>(), 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type->GetCleanTypeName().c_str());
        EXPECT_EQ((c.type->GetFlags() & MetaFlag_Bit8) != 0, c.flag8);
        size_t index = 0;
        for (const MetaMemberDescription* m = c.type->mFirstMember; m; m = m->mNextMember, ++index) {
            ASSERT_LT(index, c.members.size()) << m->mName;
            const Record& want = c.members[index];
            EXPECT_EQ(std::string(m->mName), want.name);
            EXPECT_EQ(m->mMemberType, want.type) << want.name;
            EXPECT_EQ(m->mFlags, want.flags) << want.name;
        }
        EXPECT_EQ(index, c.members.size());
    }
}

TEST_F(DlgTest, ChoicesAndConditionalNodesForgetTheirNamedSetsBeforeTheSetsGo) {
    struct Case {
        const char* what;
        DlgNode* (*make)();
        DlgChildSet* (*lastSet)(DlgNode*);
    };
    const Case cases[] = {
        {"choices", [] { return static_cast<DlgNode*>(new DlgNodeChoices()); },
         [](DlgNode* n) -> DlgChildSet* { return &static_cast<DlgNodeChoices*>(n)->mChoices; }},
        {"conditional", [] { return static_cast<DlgNode*>(new DlgNodeConditional()); },
         [](DlgNode* n) -> DlgChildSet* { return &static_cast<DlgNodeConditional*>(n)->mCases; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DlgNode* node = c.make();
        std::vector<DlgChildSet*> sets;
        EXPECT_GT(node->CollectChildSetsInto(sets), 0);
        // The set destroyed last holds the watcher.
        ASSERT_TRUE(c.lastSet(node)->AddChild(new WatchingChild()));
        gWatchedNode = node;
        gNamedSetsSeen.clear();
        delete node;
        gWatchedNode = nullptr;
        EXPECT_EQ(gNamedSetsSeen, std::vector<int32_t>{0});
    }
}
