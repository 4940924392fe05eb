// The member records of the dialog graph's stored classes: for every
// condition, folder, node, child, child set and line class its members in
// stored order, the type each names and the member flags (0x10 a base part,
// 0x20 and 0x40 kept as stored), and whether the class carries flag 0x8;
// and the choices and conditional nodes forgetting their named child sets
// before those sets go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dialog/dlgtest.h"
#include "gameengine/dialog/graph/conditions/dlgcondition.h"
#include "gameengine/dialog/nodes/conversation/dlgnodechoices.h"
#include "gameengine/dialog/nodes/conversation/dlgnodechore.h"
#include "gameengine/dialog/nodes/conversation/dlgnodeexchange.h"
#include "gameengine/dialog/nodes/dlgnodes.h"
#include "gameengine/dialog/nodes/organizer/dlgnodeconditional.h"
#include "support/describedobject.h"
#include "support/goldenstream.h"
#include "support/refusingheap.h"

namespace dlgmemberrecords_test {

// One expected member of a stored class. The name is compared as text, the type by the address of
// its description, and the flags as a whole value, so 0x30 demands exactly 0x10 and 0x20 together
// and any extra bit fails.
struct Record {
    const char* name;
    MetaClassDescription* type;
    uint32_t flags;
};

// Shorthand for the tables below. Its results are compared by address, so the checks rely on a
// type having a single description, the same one at each call.
template <class T>
MetaClassDescription* D() {
    return GetMetaClassDescription<T>();
}

// A child that, as its set deletes it, counts the named child sets its
// node still lists.
DlgNode* gWatchedNode = nullptr;
// Gets one entry per destroyed watcher. A watcher that dies while no node is being watched records
// -1, which keeps that case apart from 0, a node that lists no sets any more.
std::vector<int32_t> gNamedSetsSeen;

// Answers with DlgChoice's description and class number, whichever set holds it: the same watcher
// goes into a choices node's mChoices and into a conditional node's mCases.
class WatchingChild final : public DlgChild {
public:
    ~WatchingChild() override {
        // This runs in the middle of the node's delete. Member sets are destroyed after the body
        // of the node's destructor and before its DlgNode base, so the base can still be asked for
        // its list, and the answer shows what the destructor body left in it.
        DCArray<Ptr<DlgChildSet>> sets;
        gNamedSetsSeen.push_back(gWatchedNode ? gWatchedNode->CollectChildSetsInto(sets) : -1);
    }
    MetaClassDescription* GetMetaClassDescription() const override { return D<DlgChoice>(); }
    int32_t GetClassNumber() const override { return eChildChoice; }
    // Null is enough here, because the watcher is only added and deleted and no dialog is run over
    // it.
    Ptr<DlgChildInstance> CreateInstance(const Ptr<DlgContext>&, const Handle<Dlg>&,
                                         const WeakPtr<DlgNode>&) override {
        return nullptr;
    }
    // Returns a reference, so the label has to be a member that lives as long as the child.
    const String& GetLabel() const override { return mLabel; }

    String mLabel;
};

// A node of class T made through its description's New: what it starts with,
// and its cancel group when it has one.
struct Made {
    // The defaults double as the failure result: when New gives null, classNumber stays 0, which
    // no row of the node table expects, and castFindsItself stays false, so the test fails without
    // touching a null node.
    int32_t chainContext = 0, prevContext = 0, nextContext = 0, classNumber = 0;
    Symbol registeredName;
    bool castFindsItself = false;
};

template <class T>
Made MadeThroughDescription(int32_t* cancelGroup) {
    // Everything is copied into Made before the node is deleted, so the result holds no pointer
    // into it. The return type does not depend on T, which lets one table hold a pointer to each
    // instantiation.
    MetaClassDescription* type = D<T>();
    T* node = static_cast<T*>(type->New());
    Made made;
    if (!node) return made;
    void* object = node;
    MetaClassDescription* concrete = type;
    // The cast takes both pointers by address and may redirect them. For an object that already is
    // of its concrete class, both must come back as they went in.
    type->CastToConcreteObject(&object, &concrete);
    made.castFindsItself = object == static_cast<void*>(node) && concrete == type;
    made.chainContext = node->mChainContextTypeID;
    made.prevContext = node->mPrev.mRequiredCCType;
    made.nextContext = node->mNext.mRequiredCCType;
    if (DlgNodeClassInfo* info = node->GetClassInfo()) {
        made.classNumber = info->mClassNumber;
        made.registeredName = info->mTypeSymbol;
    }
    // Decided at compile time for each T: a class without mCancelGroup drops the assignment, and
    // the caller's value stays untouched.
    if constexpr (requires { node->mCancelGroup; }) *cancelGroup = node->mCancelGroup;
    type->Delete(node);
    return made;
}

}  // namespace dlgmemberrecords_test

using namespace dlgmemberrecords_test;

// Walks each description's linked member list beside the expected row. Order counts: a member that
// is moved, retyped, added or dropped fails here even when the class still compiles and runs.
TEST_F(DlgTest, StoredDialogClassesNameTheirMembersTypesAndFlags) {
    struct Case {
        MetaClassDescription* type;
        bool flag8;
        std::vector<Record> members;
    };
    // The rows follow the stored order, which need not start with the base: DlgNodeChore lists its
    // DlgNode part last and DlgNodeExchange lists it third, after mPriority and mhChore. Sorting
    // the bases to the front would break the comparison.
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
         {{"Baseclass_DlgChild", D<DlgChild>(), 0x10},
          {"Baseclass_DlgConditionSet", D<DlgConditionSet>(), 0x10}}},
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
         {{"Baseclass_UID::Generator", D<UID::Generator>(), 0x10},
          {"mLines", D<Map<int32_t, DlgLine>>(), 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type->GetCleanTypeName().c_str());
        EXPECT_EQ((c.type->GetFlags() & MetaFlag_Bit8) != 0, c.flag8);
        // Declared outside the loop because its final value is checked afterwards: a description
        // with too few members ends the loop early without any mismatch, and only the count shows
        // it.
        size_t index = 0;
        for (const MetaMemberDescription* m = c.type->mFirstMember; m; m = m->mNextMember, ++index) {
            // Must stop the test rather than just report, since the next line indexes the expected
            // row and a surplus member would read past its end.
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
        // Picks the set that is destroyed last. Members are destroyed in reverse order of
        // declaration, so by the time this set deletes its child, the node's later-declared sets
        // are already gone, and a list still naming them would hold dead sets.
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
        DCArray<Ptr<DlgChildSet>> sets;
        // Shows that the node does list sets while alive; without this, the 0 seen during the
        // delete would prove nothing.
        EXPECT_GT(node->CollectChildSetsInto(sets), 0);
        // The set destroyed last holds the watcher.
        ASSERT_TRUE(c.lastSet(node)->AddChild(new WatchingChild()));
        // Set just before the delete and cleared right after it, so the raw pointer is never left
        // aimed at a freed node.
        gWatchedNode = node;
        gNamedSetsSeen.clear();
        delete node;
        gWatchedNode = nullptr;
        // Exactly one entry of 0: the watcher died once and the list was already empty. An empty
        // vector would mean that the set never deleted its child.
        EXPECT_EQ(gNamedSetsSeen, std::vector<int32_t>{0});
    }
}

// Made through its description, every node class starts unspecified in its
// chain context and both links and answers its registered class record; a
// cancel-choices node starts in cancel group 1.
TEST_F(DlgTest, NodeClassesMadeThroughTheirDescriptionsStartAsTheirClassesSay) {
    struct Case {
        const char* registeredName;
        int32_t classNumber;
        Made (*make)(int32_t* cancelGroup);
    };
    const Case cases[] = {
        {"Cancel Choices", 15, &MadeThroughDescription<DlgNodeCancelChoices>},
        {"Choices", 1, &MadeThroughDescription<DlgNodeChoices>},
        {"Chore", 3, &MadeThroughDescription<DlgNodeChore>},
        {"Conditional", 2, &MadeThroughDescription<DlgNodeConditional>},
        {"Exchange", 4, &MadeThroughDescription<DlgNodeExchange>},
        {"Exit", 5, &MadeThroughDescription<DlgNodeExit>},
        {"Idle", 6, &MadeThroughDescription<DlgNodeIdle>},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.registeredName);
        // A marker that no node is expected to start with. It must survive for each class without
        // a cancel group.
        int32_t cancelGroup = -7;
        const Made made = c.make(&cancelGroup);
        EXPECT_EQ(made.chainContext, eDlgCCUnspecified);
        EXPECT_EQ(made.prevContext, eDlgCCUnspecified);
        EXPECT_EQ(made.nextContext, eDlgCCUnspecified);
        EXPECT_EQ(made.classNumber, c.classNumber);
        EXPECT_EQ(made.registeredName, Symbol(c.registeredName));
        EXPECT_TRUE(made.castFindsItself);
        // Only the row numbered eNodeCancelChoices expects 1. Another class that gained an
        // mCancelGroup would overwrite the -7 and fail here.
        EXPECT_EQ(cancelGroup, c.classNumber == eNodeCancelChoices ? 1 : -7);
    }
}

// An exchange entry made through its description, or a slot an array of
// entries adds, is zeroed: neither a line nor a note.
TEST_F(DlgTest, ExchangeEntriesStartZeroed) {
    MetaClassDescription* type = D<DlgNodeExchange::Entry>();
    auto* made = static_cast<DlgNodeExchange::Entry*>(type->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mID, 0);
    EXPECT_EQ(made->mType, 0);
    type->Delete(made);
    // Starts from non-zero values so that the zeros read later can only come from Construct.
    DlgNodeExchange::Entry placed{7, DlgNodeExchange::Entry::eNote};
    // Destroy ends the first object's lifetime before Construct builds another in the same
    // storage; the second one is then destroyed normally at the end of the scope.
    type->Destroy(&placed);
    type->Construct(&placed);
    EXPECT_EQ(placed.mID, 0);
    EXPECT_EQ(placed.mType, 0);
    // An entry has no cast function in its table, so code that goes through mTypeFunctions has to
    // expect null in this slot.
    EXPECT_EQ(type->mTypeFunctions->CastToConcreteObject, nullptr);
    DCArray<DlgNodeExchange::Entry> entries;
    // The first entry is non-zero, so a new slot that merely copied its neighbour would show up.
    entries.PushBack(DlgNodeExchange::Entry{3, DlgNodeExchange::Entry::eLine});
    // Index 1 equals the current size, so this appends. With no key and no value given, the new
    // slot keeps its starting state.
    entries.AddElement(1, nullptr, nullptr, nullptr);
    ASSERT_EQ(entries.GetSize(), 2);
    EXPECT_EQ(entries[1].mID, 0);
    EXPECT_EQ(entries[1].mType, 0);
}

// Of the idle node's members only the two override options name values,
// each exactly "eUseDefaults" (1) and "eOverride" (2).
TEST_F(DlgTest, OnlyTheIdleNodesOverrideOptionsNameTheirValues) {
    std::vector<std::string> named;
    for (const MetaMemberDescription* m = D<DlgNodeIdle>()->mFirstMember; m; m = m->mNextMember) {
        std::vector<std::string> values;
        for (const MetaEnumDescription* v = m->mValues; v; v = v->mNext)
            values.push_back(std::string(v->mName) + "=" + std::to_string(v->mValue));
        // Members that name no values are skipped, which leaves in `named` just those that do, in
        // stored member order.
        if (values.empty()) continue;
        named.push_back(m->mName);
        // The order of the value list is not under test. Sorted as text, "eOverride=2" comes
        // before "eUseDefaults=1".
        std::sort(values.begin(), values.end());
        EXPECT_EQ(values, (std::vector<std::string>{"eOverride=2", "eUseDefaults=1"})) << m->mName;
    }
    EXPECT_EQ(named, (std::vector<std::string>{"mOverrideOptionTime", "mOverrideOptionStyle"}));
}

// While the heap refuses, every node, child and child-set class made through
// its description is null, and made once the heap gives again.
TEST_F(DlgTest, NewThroughTheDescriptionsIsNullWhenTheHeapRefuses) {
    MetaClassDescription* const types[] = {
        D<DlgNodeCancelChoices>(),       D<DlgNodeChoices>(),          D<DlgNodeChore>(),
        D<DlgNodeConditional>(),         D<DlgNodeExchange>(),         D<DlgNodeExit>(),
        D<DlgNodeIdle>(),                D<DlgChoice>(),               D<DlgChoicesChildPre>(),
        D<DlgChoicesChildPost>(),        D<DlgConditionalCase>(),      D<DlgChildSetChoice>(),
        D<DlgChildSetChoicesChildPre>(), D<DlgChildSetChoicesChildPost>(), D<DlgChildSetConditionalCase>(),
    };
    for (MetaClassDescription* type : types)
        testsupport::ExpectNewIsNullWhileTheHeapRefuses(type);
}

// Made through its description, each child class answers its number and its
// registered class record, and its cast finds it again.
TEST_F(DlgTest, ChildClassesMadeThroughTheirDescriptionsAnswerTheirNumbersAndRecords) {
    struct Case {
        MetaClassDescription* type;
        int32_t classNumber;
        const char* registeredName;
    };
    const Case cases[] = {
        {D<DlgChoice>(), 100, "Choice"},
        {D<DlgChoicesChildPre>(), 101, "Pre-Choice"},
        {D<DlgChoicesChildPost>(), 102, "Post-Choice"},
        {D<DlgConditionalCase>(), 104, "Case"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.registeredName);
        // New returns the address of the concrete object as void*. It has to be cast to its own
        // class before going to DlgChild, because DlgChoice also has a DlgConditionSet base and a
        // direct cast from void* would skip any pointer adjustment.
        void* made = c.type->New();
        ASSERT_NE(made, nullptr);
        void* object = made;
        MetaClassDescription* concrete = c.type;
        c.type->CastToConcreteObject(&object, &concrete);
        EXPECT_EQ(object, made);
        EXPECT_EQ(concrete, c.type);
        // Every child class's own part reaches its DlgChild base the same way.
        DlgChild* child = c.type == D<DlgChoice>() ? static_cast<DlgChild*>(static_cast<DlgChoice*>(made))
                          : c.type == D<DlgChoicesChildPre>() ? static_cast<DlgChoicesChildPre*>(made)
                          : c.type == D<DlgChoicesChildPost>()
                              ? static_cast<DlgChild*>(static_cast<DlgChoicesChildPost*>(made))
                              : static_cast<DlgConditionalCase*>(made);
        EXPECT_EQ(child->GetClassNumber(), c.classNumber);
        EXPECT_EQ(child->GetMetaClassDescription(), c.type);
        const Ptr<DlgChildClassInfo> info = child->GetClassInfo();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->mClassNumber, c.classNumber);
        EXPECT_EQ(info->mTypeSymbol, Symbol(c.registeredName));
        // Deletes through the original pointer and the description that made it, not through the
        // DlgChild view.
        c.type->Delete(made);
    }
}

// The exchange's line map: its type name carries the comparator; a stored
// count of 0 or less reads nothing; a key read twice keeps the line read
// last; setting by index past the end, or on an empty map, changes nothing.
TEST_F(DlgTest, TheLineMapReadsMergesAndSetsAsAMapOfLines) {
    using Lines = Map<int32_t, DlgLine>;
    testsupport::ExpectContainerShape(D<Lines>(), testsupport::MapShape("Map<int,DlgLine,less<int> >"));
    EXPECT_EQ(testsupport::DescribedObject(D<Lines>()).Container()->GetValueClassDescription(), D<DlgLine>());
    EXPECT_EQ(testsupport::DescribedObject(D<Lines>()).Container()->GetKeyClassDescription(), D<int32_t>());

    auto lineWith = [](int32_t unique, uint32_t resource) {
        DlgLine line;
        line.miUniqueID = unique;
        line.mLangResProxy = LanguageResProxy(resource);
        return line;
    };
    // Gives the map's stored bytes: a four-byte count, then the key and line pairs. The cases
    // below cut and join these bytes by hand.
    auto written = [](Lines& lines) {
        golden::Writer writer;
        EXPECT_EQ(Perform(lines, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
        return writer.Written();
    };
    Lines first, second;
    first[5] = lineWith(1, 11);
    second[5] = lineWith(2, 22);
    const golden::Bytes a = written(first), b = written(second);
    // Count 2, then both stored pairs under the same key.
    golden::Bytes twice = {2, 0, 0, 0};
    twice.insert(twice.end(), a.begin() + 4, a.end());
    twice.insert(twice.end(), b.begin() + 4, b.end());
    {
        golden::Reader reader(twice);
        Lines back;
        ASSERT_EQ(Perform(back, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[5].miUniqueID, 2);
        EXPECT_EQ(back[5].mLangResProxy.mID, 22);
        // Both pairs must be consumed even though only one line remains, or whatever follows the
        // map in a stream would be read from the wrong place.
        EXPECT_EQ(reader.Left(), 0u);
    }
    for (const int32_t count : {0, -3}) {
        SCOPED_TRACE(count);
        golden::Bytes stored(4);
        std::memcpy(stored.data(), &count, 4);
        // A full pair follows the count, so a reader that ignored the 0 or -3 would find data to
        // take, and the position check would catch it.
        stored.insert(stored.end(), a.begin() + 4, a.end());
        golden::Reader reader(stored);
        Lines back;
        // An entry held beforehand shows that such a read leaves the map as it was instead of
        // clearing it.
        back[9] = lineWith(3, 33);
        ASSERT_EQ(Perform(back, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
        EXPECT_EQ(reader.Pos(), 4u);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[9].miUniqueID, 3);
    }

    const DlgLine value = lineWith(4, 44);
    Lines empty;
    empty.SetElement(0, nullptr, &value, nullptr);
    EXPECT_TRUE(empty.empty());
    Lines held;
    held[1] = lineWith(1, 11);
    // The map holds one line, so index 1 is already past the end, although 1 is also the key. The
    // argument is a position, and the line keeps its unique ID of 1.
    held.SetElement(1, nullptr, &value, nullptr);
    EXPECT_EQ(held[1].miUniqueID, 1);
    // Position 0 is the line under key 1. No key is passed, so the key stays and only the line
    // changes, from 1/11 to 4/44.
    held.SetElement(0, nullptr, &value, nullptr);
    EXPECT_EQ(held[1].miUniqueID, 4);
    EXPECT_EQ(held[1].mLangResProxy.mID, 44);
    // Without a value the line becomes a default one.
    const int32_t key = 1;
    held.SetElement(0, &key, nullptr, nullptr);
    EXPECT_EQ(held[1].miUniqueID, -1);
    EXPECT_EQ(held[1].mLangResProxy.mID, 0);
    EXPECT_TRUE(held[1].mDlgObjID.IsNull());
}
