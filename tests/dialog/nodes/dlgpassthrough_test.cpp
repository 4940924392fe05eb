// The marker, notes, storyboard and stats nodes at run time and in their
// stored form, the stored layouts of the organizer kinds, and the chain
// contexts' rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/dialog/graph/conditions/dlgchaincontext.h"
#include "gameengine/dialog/nodes/conversation/dlgnodeexchange.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "dialog/organizertest.h"

using namespace dlgtest;
using namespace organizertest;

namespace dlgpassthrough_test {

using LayoutRows = std::vector<std::string>;

// Each member as "name" (bare) or "[name]" (in a block), in stored order.
LayoutRows StoredLayout(MetaClassDescription* d) {
    // Walks the linked member list from mFirstMember, so the rows come out in the order the
    // description links its members. The tests compare whole vectors, which makes a moved, added
    // or dropped member fail as well as a renamed one.
    LayoutRows out;
    for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember) {
        // A member counts as bare only when its type is known and carries MetaFlag_NotBlocked. A
        // member with a null type is therefore reported in brackets.
        const bool bare = m->mMemberType && (m->mMemberType->GetFlags() & MetaFlag_NotBlocked);
        out.push_back(bare ? std::string(m->mName) : "[" + std::string(m->mName) + "]");
    }
    return out;
}

// The value names of the member, as "name=value" in list order.
LayoutRows ValueNames(MetaClassDescription* d, const char* member) {
    // Builds one row per enum value of the named member. A name that no member has gives an empty
    // list, so a misspelt name shows up as a mismatch against the expected rows.
    LayoutRows out;
    for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember) {
        if (std::string(m->mName) != member) continue;
        for (const MetaEnumDescription* v = m->mValues; v; v = v->mNext)
            out.push_back(std::string(v->mName) + "=" + std::to_string(v->mValue));
    }
    // Sorting by text frees the comparison from the order in which the values were linked.
    // Expected lists must be written sorted too: "eToNodeAfterParentWaitNode=3" stands before
    // "eToParent=2" because N sorts before P, whatever the numbers are.
    std::sort(out.begin(), out.end());
    return out;
}

// Reads a dialog from memory through the same serialize operation that files use. A stream that
// won't attach is reported as eMetaOp_Fail, so callers need to check only one result. On the other
// path the stream is closed before the result is handed back.
int32_t ReadStoredDlg(const containertest::Bytes& bytes, Dlg& dlg) {
    MetaStream stream;
    if (!stream.Attach(containertest::MemoryOf(bytes), MetaStream::eMode_Read, nullptr)) return eMetaOp_Fail;
    const int32_t result = Meta::PerformOperation(&dlg, GetMetaClassDescription<Dlg>(), nullptr,
                                                  MetaOperation_Serialize, &stream);
    stream.Close();
    return result;
}

// Gives each node type a plain function with one shared signature. The case table below can then
// hold the kinds as function pointers, which the member template Graph::Add<T> could not offer
// directly.
template <class T>
DlgNode* AddKind(Graph& graph, const char* name) {
    return graph.Add<T>(name);
}

}  // namespace dlgpassthrough_test

using namespace dlgpassthrough_test;

// Takes each kind twice through its paces: first in a started run, where the node after it must be
// reached in the same step, then as single instances in the two evaluation modes.
TEST_F(OrganizerTest, PassThroughKindsCompleteInTheStepTheyAreReached) {
    struct Case {
        const char* kind;
        DlgNode* (*add)(Graph&, const char*);
        int32_t number;
        uint32_t flags;
    };
    // The flags are compared exactly, not bit by bit, so a class flag gained or lost by a kind
    // must be entered here as well.
    const Case cases[] = {
        {"marker", &AddKind<DlgNodeMarker>, eNodeMarker, 0x01},
        {"notes", &AddKind<DlgNodeNotes>, eNodeNotes, 0x48},
        {"storyboard", &AddKind<DlgNodeStoryBoard>, eNodeStoryBoard, 0x08},
        {"stats", &AddKind<DlgNodeStats>, eNodeStats, 0x62},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Graph graph(c.kind);
        DlgNode* node = c.add(graph, "node");
        EXPECT_EQ(node->GetClassNumber(), c.number);
        EXPECT_EQ(node->GetClassFlags(), c.flags);
        // The conditional groups as (unspecified is 1 and bit 0x1 is set) ? 2 : 1. Of the four
        // kinds only the marker has bit 0x1, so it is expected to start with context type 2 and
        // the other three with 1.
        EXPECT_EQ(node->mChainContextTypeID, eDlgCCUnspecified == 1 && (c.flags & 0x1) ? 2 : 1);
        graph.Chain({node, graph.Add<DlgNodeMarker>("after")});
        // Only the stats node owns cohorts. The cast is null for the other kinds, which then have
        // no "cohort chain" node at all, and its count of 0 holds for them trivially.
        if (auto* stats = dynamic_cast<DlgNodeStats*>(node))
            AddChild<DlgNodeStats::Cohort>(graph, stats, stats->mCohorts, "cohort",
                                           {graph.Add<DlgNodeMarker>("cohort chain")});
        Start(graph, "node");
        EXPECT_EQ(Count("node"), 1);
        EXPECT_EQ(Count("after"), 1) << "the run went on within the step";
        EXPECT_EQ(Count("cohort chain"), 0) << "a cohort's chain never runs";
        // These instances are built straight from the node and updated once, without a started
        // run. The count was 1 after the run; evaluate adds 0 and evaluate-and-mark adds 1, which
        // gives the 2 checked below.
        for (const int32_t mode :
             {int32_t(eDlgContextModeEvaluate), int32_t(eDlgContextModeEvaluateAndMark)}) {
            EXPECT_EQ(node->CreateInstance(RunContext(graph, mode), graph.handle)->Update(), eStatusDone);
        }
        EXPECT_EQ(Count("node"), 2) << "mode 2 counts nothing, mode 3 one";
        // The next case uses the names "node" and "after" again and expects their counts to begin
        // at nothing, so the runtime state has to go before the loop turns.
        DlgManager::ClearRuntimeState();
    }
}

// Fills each cohort member with a different value, stores the dialog, reads it into a second one
// and compares them member by member and then as bytes.
TEST_F(OrganizerTest, AStatsNodeKeepsItsCohortsInOrderThroughItsStoredForm) {
    Graph graph("stats.dlog");
    auto* stats = graph.Add<DlgNodeStats>("stats");
    // The default is checked before it is changed, and the value set next differs from it. A stats
    // type that was not stored would come back as kChoices and be caught.
    EXPECT_EQ(stats->mStatsType, DlgNodeStats::kChoices);
    stats->mStatsType = DlgNodeStats::kRelationships;
    stats->mDisplayText = LanguageResProxy(9);
    graph.Chain({stats});
    // Line ids are derived from the cohort's number, so no two members share one: cohort 2 gets
    // 21, 22 and 23. Swapped members or reordered cohorts therefore show up as wrong numbers.
    for (int32_t i = 1; i <= 3; ++i) {
        const std::string name = "cohort " + std::to_string(i);
        auto* cohort = AddChild<DlgNodeStats::Cohort>(graph, stats, stats->mCohorts, name.c_str(), {});
        cohort->mDisplayText1 = LanguageResProxy(10 * i + 1);
        cohort->mDisplayText2 = LanguageResProxy(10 * i + 2);
        cohort->mLayout = String(("layout " + std::to_string(i)).c_str());
        cohort->mSummaryDisplayText = LanguageResProxy(10 * i + 3);
    }
    const containertest::Bytes bytes =
        scenetest::FileOfObject(graph.dlg, GetMetaClassDescription<Dlg>(), false);
    Dlg read;
    ASSERT_EQ(ReadStoredDlg(bytes, read), eMetaOp_Succeed);
    // The node is looked up by the id derived from its name, so this also shows that the object id
    // went through the stored form.
    auto* back = dynamic_cast<DlgNodeStats*>(read.FindNodeByID(Id("stats")));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->mStatsType, DlgNodeStats::kRelationships);
    ASSERT_EQ(back->mCohorts.GetNumChildren(), 3);
    for (int32_t i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        // Cohort names count from 1 while GetChild counts from 0, so "cohort 1" is expected at
        // index 0.
        auto* cohort = dynamic_cast<DlgNodeStats::Cohort*>(back->mCohorts.GetChild(i - 1));
        ASSERT_NE(cohort, nullptr);
        EXPECT_EQ(cohort->mDlgObjID, Id(("cohort " + std::to_string(i)).c_str()));
        EXPECT_EQ(cohort->mDisplayText1.GetLineID(), uint32_t(10 * i + 1));
        EXPECT_EQ(cohort->mDisplayText2.GetLineID(), uint32_t(10 * i + 2));
        EXPECT_EQ(cohort->mLayout, String(("layout " + std::to_string(i)).c_str()));
        EXPECT_EQ(cohort->mSummaryDisplayText.GetLineID(), uint32_t(10 * i + 3));
        EXPECT_EQ(cohort->GetClassNumber(), eChildCohort);
        // A cohort is a child that holds data and gives no instance to run. Code that creates
        // instances from children has to accept this null.
        EXPECT_EQ(cohort->CreateInstance(RunContext(graph), graph.handle, WeakPtr<DlgNode>(back)), nullptr);
    }
    // Writing the dialog that was read must give the same bytes. This catches a member that is
    // read into the wrong place or altered on the way, even where no check above names it.
    EXPECT_EQ(scenetest::FileOfObject(&read, GetMetaClassDescription<Dlg>(), false), bytes)
        << "written back the same";
    // A copy holds cloned cohorts of its own.
    DlgNodeStats copy(*back);
    // The copy must have as many cohorts but at other addresses, since cohorts shared between two
    // nodes would tie their contents and lifetimes together. Its child set must also be its own
    // mCohorts: a pointer taken over from the source would lead back into the other node.
    ASSERT_EQ(copy.mCohorts.GetNumChildren(), 3);
    EXPECT_NE(copy.mCohorts.GetChild(0), back->mCohorts.GetChild(0));
    EXPECT_EQ(copy.GetChildSet(), &copy.mCohorts);
    // With the registry filled the node answers its real class number. The last test in this file
    // checks the other state, where the answer is 0.
    EXPECT_EQ(stats->GetClassNumber(), eNodeStats) << "registered";
}

// Pins the stored layout of the classes: the order of the members and whether each one sits in a
// block. Changing either changes the bytes that are written, so a failure here means that data
// stored earlier may no longer read back.
TEST_F(DlgTest, OrganizerClassesStoreTheirMembersInTheirOrder) {
    struct Case {
        MetaClassDescription* type;
        LayoutRows members;
    };
    // Brackets mark members stored in a block, as StoredLayout writes them. In the sequence node,
    // for example, the two mode members are bare while the base class, the elements and the use
    // criteria are blocked.
    const Case cases[] = {
        {GetMetaClassDescription<DlgNodeMarker>(), {"[Baseclass_DlgNode]"}},
        {GetMetaClassDescription<DlgNodeConditional>(), {"[Baseclass_DlgNode]", "[mCases]"}},
        {GetMetaClassDescription<DlgConditionalCase>(), {"[Baseclass_DlgChild]"}},
        {GetMetaClassDescription<DlgNodeSequence>(),
         {"[Baseclass_DlgNode]", "[mElements]", "mPlaybackMode", "mLifetimeMode", "[mElemUseCriteria]"}},
        {GetMetaClassDescription<DlgNodeSequence::Element>(),
         {"[Baseclass_DlgChild]", "mRepeat", "mPlayPosition"}},
        {GetMetaClassDescription<DlgNodeParallel>(),
         {"[Baseclass_DlgNode]", "[mPElements]", "[mElemUseCriteria]"}},
        {GetMetaClassDescription<DlgNodeParallel::PElement>(), {"[Baseclass_DlgChild]"}},
        {GetMetaClassDescription<DlgNodeJump>(),
         {"[Baseclass_DlgNode]", "[mJumpToLink]", "mJumpToName", "mJumpTargetClass", "mJumpBehavior",
          "mChoiceTransparency", "mVisibilityBehavior", "[mhJumpToDlg]"}},
        {GetMetaClassDescription<DlgNodeNotes>(), {"[Baseclass_DlgNode]", "[mNoteText]"}},
        {GetMetaClassDescription<DlgNodeStoryBoard>(), {"[Baseclass_DlgNode]", "mStoryBoardImage"}},
        {GetMetaClassDescription<DlgNodeStats>(),
         {"[Baseclass_DlgNode]", "mStatsType", "[mCohorts]", "[mhImage]", "[mDisplayText]"}},
        {GetMetaClassDescription<DlgNodeStats::Cohort>(),
         {"[Baseclass_DlgChild]", "[mhImage]", "[mDisplayText1]", "[mDisplayText2]", "[mLayout]",
          "[mSummaryDisplayText]"}},
        {GetMetaClassDescription<DlgNodeInstanceSequence::ElemInstanceData>(),
         {"[mElemID]", "miCurNumUsesRemaining"}},
        {GetMetaClassDescription<DlgNodeInstanceParallel::ElemInstanceData>(), {"[mElemID]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type->GetCleanTypeName().c_str());
        EXPECT_EQ(StoredLayout(c.type), c.members);
    }
    EXPECT_TRUE(GetMetaClassDescription<DlgNodeJump>()->GetFlags() & 0x8);
    EXPECT_TRUE(GetMetaClassDescription<DlgNodeStats>()->GetFlags() & 0x8);
    // Nested classes must keep their outer class in the clean name, both alone and as the element
    // of an array type. A shortened name would make the two ElemInstanceData types, of sequence
    // and of parallel, look alike.
    EXPECT_EQ(GetMetaClassDescription<DlgNodeInstanceSequence::ElemInstanceData>()->GetCleanTypeName(),
              "DlgNodeInstanceSequence::ElemInstanceData");
    EXPECT_EQ(
        GetMetaClassDescription<DCArray<DlgNodeInstanceSequence::ElemInstanceData>>()->GetCleanTypeName(),
        "DCArray<DlgNodeInstanceSequence::ElemInstanceData>");

    // One enum member of a class with the names and numbers it must offer.
    struct Named {
        MetaClassDescription* type;
        const char* member;
        LayoutRows values;
    };
    // The rows are in the sorted order that ValueNames returns, not in numeric order. In the stats
    // type, kCrowdPlay=3 comes before kExtended=2 for that reason.
    const Named named[] = {
        {GetMetaClassDescription<DlgNodeJump>(),
         "mJumpTargetClass",
         {"eToName=1", "eToNodeAfterParentWaitNode=3", "eToParent=2"}},
        {GetMetaClassDescription<DlgNodeJump>(),
         "mJumpBehavior",
         {"eJumpAndExecute=1", "eJumpExecuteAndReturn=2", "eReturn=3"}},
        {GetMetaClassDescription<DlgNodeJump>(),
         "mVisibilityBehavior",
         {"eIgnoreVisibility=1", "eObeyVisibility=2", "eReturn=3"}},
        {GetMetaClassDescription<DlgNodeSequence>(), "mPlaybackMode", {"eSequential=1", "eShuffle=2"}},
        {GetMetaClassDescription<DlgNodeSequence>(),
         "mLifetimeMode",
         {"eLooping=1", "eSingleSequence=2", "eSingleSequenceRepeatFinal=3"}},
        {GetMetaClassDescription<DlgNodeStats>(),
         "mStatsType",
         {"kChoices=1", "kCrowdPlay=3", "kExtended=2", "kRelationships=4"}},
    };
    for (const Named& n : named) {
        SCOPED_TRACE(n.member);
        EXPECT_EQ(ValueNames(n.type, n.member), n.values);
    }
}

// Gives the organizer kinds contents of their own, stores them in one dialog and checks that each
// comes back as its own class with its values.
TEST_F(DlgTest, OrganizerKindsLoadBackFromTheirStoredForm) {
    Graph graph("kinds.dlog");
    auto* seq = graph.Add<DlgNodeSequence>("seq");
    seq->mPlaybackMode = DlgNodeSequence::eShuffle;
    seq->mLifetimeMode = DlgNodeSequence::eLooping;
    auto* jump = graph.Add<DlgNodeJump>("jump");
    jump->mJumpToName = Symbol("seq");
    jump->mJumpBehavior = DlgNodeJump::eJumpExecuteAndReturn;
    jump->mChoiceTransparency = 1;
    jump->mVisibilityBehavior = DlgNodeJump::eObeyVisibility;
    auto* notes = graph.Add<DlgNodeNotes>("notes");
    notes->mNoteText = "remember";
    auto* board = graph.Add<DlgNodeStoryBoard>("board");
    board->mStoryBoardImage = Symbol("board_1.png");
    auto* cond = graph.Add<DlgNodeConditional>("cond");
    auto* parallel = graph.Add<DlgNodeParallel>("par");
    graph.Chain({seq, jump, notes, board, cond, parallel});
    // Children are added with empty chains, since only the children themselves and their members
    // matter here. The case and the parallel element are checked by count alone.
    auto* element = AddChild<DlgNodeSequence::Element>(graph, seq, seq->mElements, "element", {});
    element->mRepeat = 42;
    element->mPlayPosition = DlgNodeSequence::Element::eLast;
    AddChild<DlgConditionalCase>(graph, cond, cond->mCases, "case", {});
    AddChild<DlgNodeParallel::PElement>(graph, parallel, parallel->mPElements, "pelement", {});
    const containertest::Bytes bytes =
        scenetest::FileOfObject(graph.dlg, GetMetaClassDescription<Dlg>(), false);
    Dlg read;
    ASSERT_EQ(ReadStoredDlg(bytes, read), eMetaOp_Succeed);
    auto* seqBack = dynamic_cast<DlgNodeSequence*>(read.FindNodeByID(Id("seq")));
    ASSERT_NE(seqBack, nullptr);
    EXPECT_EQ(seqBack->mPlaybackMode, DlgNodeSequence::eShuffle);
    EXPECT_EQ(seqBack->mLifetimeMode, DlgNodeSequence::eLooping);
    // The child comes back through the base child set, so the cast also proves that the element
    // was created as its own class when it was read.
    auto* elementBack = dynamic_cast<DlgNodeSequence::Element*>(seqBack->mElements.GetChild(0));
    ASSERT_NE(elementBack, nullptr);
    EXPECT_EQ(elementBack->mRepeat, 42) << "a stored number outside the list is kept";
    EXPECT_EQ(elementBack->mPlayPosition, DlgNodeSequence::Element::eLast);
    auto* jumpBack = dynamic_cast<DlgNodeJump*>(read.FindNodeByID(Id("jump")));
    ASSERT_NE(jumpBack, nullptr);
    EXPECT_EQ(jumpBack->mJumpToName, Symbol("seq"));
    EXPECT_EQ(jumpBack->mJumpBehavior, DlgNodeJump::eJumpExecuteAndReturn);
    EXPECT_EQ(jumpBack->mChoiceTransparency, 1);
    EXPECT_EQ(jumpBack->mVisibilityBehavior, DlgNodeJump::eObeyVisibility);
    EXPECT_EQ(dynamic_cast<DlgNodeNotes*>(read.FindNodeByID(Id("notes")))->mNoteText, "remember");
    EXPECT_EQ(dynamic_cast<DlgNodeStoryBoard*>(read.FindNodeByID(Id("board")))->mStoryBoardImage,
              Symbol("board_1.png"));
    EXPECT_EQ(dynamic_cast<DlgNodeConditional*>(read.FindNodeByID(Id("cond")))->mCases.GetNumChildren(), 1);
    EXPECT_EQ(dynamic_cast<DlgNodeParallel*>(read.FindNodeByID(Id("par")))->mPElements.GetNumChildren(), 1);
    // The search over the whole dialog and the search within the one node must return the same
    // object. That shows the case is reachable through its parent after loading and exists once.
    EXPECT_EQ(read.FindChildByID(Id("case")), read.FindNodeByID(Id("cond"))->FindChild(Id("case")));
}

// ---- chain contexts ----------------------------------------------------------------------------

class ChainContextTest : public OrganizerTest {
protected:
    // start -> exchange -> (chore-like logic | text) in one chain, each with
    // the given chain-context type.
    DlgNode* BuildChain(Graph& graph, bool withText, int32_t type) {
        // The given type goes to all three nodes first, and a text node at the end is then set to
        // the data type. The order matters, because the loop would otherwise overwrite that
        // setting. The middle node is returned so that callers ask about the chain from a node
        // that has neighbours on both sides.
        auto* start = graph.Add<DlgNodeStart>("start");
        auto* exchange = graph.Add<DlgNodeExchange>("exchange");
        DlgNode* last = withText ? static_cast<DlgNode*>(graph.Add<DlgNodeText>("last"))
                                 : static_cast<DlgNode*>(graph.Add<DlgNodeScript>("last"));
        graph.Chain({start, exchange, last});
        for (DlgNode* node : {static_cast<DlgNode*>(start), static_cast<DlgNode*>(exchange), last})
            node->mChainContextTypeID = type;
        if (withText) last->mChainContextTypeID = eDlgCCData;
        return exchange;
    }

public:
    // These accessors are public because the criteria test stores them as
    // &ChainContextTest::Action and so on. TEST_F bodies are members of a derived class, and C++
    // does not let a derived class form a pointer to a protected member through the base class
    // name.
    DlgNodeChainContext* Action() { return DlgNodeChainContext::Find(eDlgCCAction); }
    DlgNodeChainContext* Data() { return DlgNodeChainContext::Find(eDlgCCData); }
    DlgNodeChainContext* Unspecified() { return DlgNodeChainContext::Find(eDlgCCUnspecified); }
};

TEST_F(ChainContextTest, TheRegistryHoldsTheThreeContextsByType) {
    // Each of the types 1 to 3 must give a context that reports the same number, so entries
    // registered under each other's type would fail. Type 4 is the first number past the end and
    // gives null.
    for (const int32_t type : {1, 2, 3}) {
        ASSERT_NE(DlgNodeChainContext::Find(type), nullptr) << type;
        EXPECT_EQ(DlgNodeChainContext::Find(type)->GetTypeID(), type);
    }
    EXPECT_EQ(DlgNodeChainContext::Find(4), nullptr);
    // Type 1 has no delegate and type 2 hands over to the action context. Callers of GetDelegate
    // must be ready for the null.
    EXPECT_EQ(DlgNodeChainContextUnspecified::GetDelegate(1), nullptr);
    EXPECT_EQ(DlgNodeChainContextUnspecified::GetDelegate(2), Action());
}

// Builds the same chain with a script node or a text node at its end. One node of the data type is
// enough to make the whole chain invalid for the action context.
TEST_F(ChainContextTest, AnActionChainObeysTheActionContextUntilADataNodeJoins) {
    struct Case {
        const char* what;
        bool withText;
        bool valid;
    };
    for (const Case& c :
         {Case{"start, exchange, script", false, true}, Case{"a text node last", true, false}}) {
        SCOPED_TRACE(c.what);
        Graph graph(c.what);
        DlgNode* exchange = BuildChain(graph, c.withText, eDlgCCAction);
        // The chain is asked about from its middle and from its end. Both must answer alike, since
        // validity belongs to the chain and not to the node that was named.
        EXPECT_EQ(Action()->IsChainValid(graph.handle, exchange->mDlgObjID), c.valid);
        EXPECT_EQ(Action()->IsChainValid(graph.handle, Id("last")), c.valid);
        // The unspecified context asked about the chain answers as the chain's own type does.
        const int32_t resolved =
            DlgNodeChainContextUnspecified::ResolveChainType(graph.handle, exchange->mDlgObjID);
        EXPECT_EQ(Unspecified()->IsChainValid(graph.handle, exchange->mDlgObjID),
                  DlgNodeChainContext::Find(resolved)->IsChainValid(graph.handle, exchange->mDlgObjID));
    }
}

// Separates three questions: whether a context allows a node, whether it may be linked, and
// whether the resulting chain is valid. The start node has the action type throughout, so only the
// second node varies.
TEST_F(ChainContextTest, StoryboardAndJumpNodesObeyOnlyWithTheirOwnType) {
    struct Case {
        const char* what;
        bool jump;
        int32_t type;
        bool allowedInAction;
        bool allowedInData;
        bool obeysAction;
    };
    // A storyboard is allowed only by the context of its own type, while a jump is allowed by
    // both. Being allowed is not enough for a valid chain: a jump of type 3 is allowed in action,
    // yet the chain it stands in fails the action context.
    const Case cases[] = {
        {"storyboard of type 2", false, eDlgCCAction, true, false, true},
        {"storyboard of type 3", false, eDlgCCData, false, true, false},
        {"jump of type 2", true, eDlgCCAction, true, true, true},
        {"jump of type 3", true, eDlgCCData, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Graph graph(c.what);
        auto* start = graph.Add<DlgNodeStart>("start");
        DlgNode* node = c.jump ? static_cast<DlgNode*>(graph.Add<DlgNodeJump>("node"))
                               : static_cast<DlgNode*>(graph.Add<DlgNodeStoryBoard>("node"));
        node->mChainContextTypeID = c.type;
        start->mChainContextTypeID = eDlgCCAction;
        graph.Chain({start, node});
        EXPECT_EQ(Action()->IsNodeAllowed(graph.handle, node->mDlgObjID), c.allowedInAction);
        EXPECT_EQ(Data()->IsNodeAllowed(graph.handle, node->mDlgObjID), c.allowedInData);
        EXPECT_EQ(Action()->IsChainValid(graph.handle, node->mDlgObjID), c.obeysAction);
        // Linking follows the same rule as IsNodeAllowed, not that of IsChainValid. The jump of
        // type 3 may be linked after the start node even though the chain is then not valid for
        // action.
        EXPECT_EQ(Action()->CanLinkNode(graph.handle, start->mDlgObjID, node->mDlgObjID), c.allowedInAction);
    }
}

// Checks the class flags each context asks for, and that filling replaces what the criteria held
// before.
TEST_F(ChainContextTest, CriteriaSelectTheNodesAChainMayTake) {
    struct Case {
        const char* what;
        DlgNodeChainContext* (ChainContextTest::*context)();
        uint32_t flags;
    };
    // The unspecified mask is the union of the other two: 0xB is 1011 and 0xE is 1110 in binary,
    // which together give 1111, or 0xF. With no dialog and no node there is no chain to resolve,
    // so it takes what either context would take.
    const Case cases[] = {
        {"action", &ChainContextTest::Action, 0xB},
        {"data", &ChainContextTest::Data, 0xE},
        {"unspecified without a node", &ChainContextTest::Unspecified, 0xF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DlgNodeCriteria criteria;
        // The criteria start out with a class id and a default of pass. FillCriteria has to empty
        // the id list and turn the default to not pass; on fresh criteria a fill that left them
        // alone could go unnoticed.
        criteria.AddClassID(eNodeText);
        criteria.mDefaultResult = DlgNodeCriteria::EnumDefaultResultT(DlgNodeCriteria::eDefaultToPass);
        (this->*c.context)()->FillCriteria(criteria, Handle<Dlg>(), DlgObjID::GetNull());
        EXPECT_TRUE(criteria.mClassIDs.empty());
        EXPECT_EQ(criteria.mClassFlags.mFlags, c.flags);
        EXPECT_EQ(criteria.mTestType.mVal, DlgNodeCriteria::eRequired);
        EXPECT_EQ(criteria.mFlagsThreshold.mVal, DlgNodeCriteria::eAny);
        EXPECT_EQ(criteria.mCriteriaThreshold.mVal, DlgNodeCriteria::eAny);
        EXPECT_EQ(criteria.mDefaultResult.mVal, DlgNodeCriteria::eDefaultToNotPass);
        DlgNodeCriteria atNode;
        (this->*c.context)()->FillNodeCriteria(Handle<Dlg>(), DlgObjID::GetNull(), atNode);
        EXPECT_EQ(atNode.mClassFlags.mFlags, c.flags);
    }
    // On an action chain the unspecified context answers as the action context.
    Graph graph;
    // With a real chain to resolve, the unspecified context narrows its mask from 0xF to the 0xB
    // of the action context, through either way of filling.
    DlgNode* exchange = BuildChain(graph, false, eDlgCCAction);
    DlgNodeCriteria criteria;
    Unspecified()->FillCriteria(criteria, graph.handle, exchange->mDlgObjID);
    EXPECT_EQ(criteria.mClassFlags.mFlags, 0xBu);
    Unspecified()->FillNodeCriteriaAlt(graph.handle, exchange->mDlgObjID, criteria);
    EXPECT_EQ(criteria.mClassFlags.mFlags, 0xBu);
    EXPECT_TRUE(Unspecified()->IsNodeAllowed(graph.handle, exchange->mDlgObjID));
    // An id that belongs to no node of the dialog is refused, not treated as unrestricted.
    EXPECT_FALSE(Unspecified()->IsNodeAllowed(graph.handle, Id("no such node")));
}

TEST_F(ChainContextTest, AChainWhoseHeadCannotBeReachedIsValidForNeither) {
    Graph graph;
    DlgNode* exchange = BuildChain(graph, false, eDlgCCAction);
    // Breaks only the link back from the exchange; the start node still exists and the types are
    // all action. The refusals below therefore come from the head that can't be found, not from a
    // type mismatch.
    exchange->mPrev.mDlgObjID = Id("missing");
    EXPECT_FALSE(Action()->IsChainValid(graph.handle, exchange->mDlgObjID));
    EXPECT_FALSE(Data()->IsChainValid(graph.handle, exchange->mDlgObjID));
    DlgObjID head;
    EXPECT_FALSE(DlgNodeChainContextAction::FindChainHead(graph.handle, exchange->mDlgObjID, head));
    // An empty dialog handle gives the same answer, false, without a chain to look at.
    EXPECT_FALSE(Action()->IsChainValid(Handle<Dlg>(), exchange->mDlgObjID));
}

TEST_F(ChainContextTest, EveryManagerCreationRegistersTheContextsAgain) {
    DlgManager::Destroy();
    // The hooks are emptied between the two managers. A hook or context found afterwards must then
    // come from Create, not from the earlier setup.
    DlgGraphServices::SetHooks(DlgGraphHooks());
    DlgManager::Create();
    // The fixture's pointer still refers to the destroyed manager, so it has to be fetched again
    // before anything else uses it.
    manager = DlgManager::GetManager();
    ASSERT_NE(DlgNodeChainContext::Find(eDlgCCAction), nullptr);
    EXPECT_NE(DlgGraphServices::GetHooks().mpRegisterChainContexts, nullptr);
}

// Runs an instance after its node was deleted. It must finish by itself and leave no count under
// the node's id.
TEST_F(OrganizerTest, AnInstanceWhoseNodeIsGoneCompletesUncounted) {
    struct Case {
        const char* kind;
        DlgNode* (*make)();
    };
    // The lambdas capture nothing, so they convert to the plain function pointer in Case. The
    // nodes are made with new and not through Graph::Add, which leaves them to the test to delete.
    const Case cases[] = {
        {"marker", [] { return static_cast<DlgNode*>(new DlgNodeMarker()); }},
        {"stats", [] { return static_cast<DlgNode*>(new DlgNodeStats()); }},
        {"conditional", [] { return static_cast<DlgNode*>(new DlgNodeConditional()); }},
        {"sequence", [] { return static_cast<DlgNode*>(new DlgNodeSequence()); }},
        {"parallel", [] { return static_cast<DlgNode*>(new DlgNodeParallel()); }},
        {"jump", [] { return static_cast<DlgNode*>(new DlgNodeJump()); }},
    };
    Graph graph;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        DlgNode* node = c.make();
        // The node needs an id before the instance is made, because the count at the end is looked
        // up by that id.
        node->mDlgObjID = Id("gone");
        Ptr<DlgNodeInstance> instance = node->CreateInstance(RunContext(graph), graph.handle);
        // The instance must not keep its node alive: GetNode has to be null after the delete. This
        // is asserted first, since the updates below would otherwise test the ordinary path.
        delete node;
        ASSERT_EQ(instance->GetNode(), nullptr);
        int32_t status = instance->Update();
        if (status == eStatusYield) status = instance->Update();  // the parallel node yields once
        EXPECT_EQ(status, eStatusDone);
        EXPECT_EQ(Count("gone"), 0);
    }
}

// Before the class registry was ever filled in the process, a stats node
// and a cohort answer class number 0: the test runs in a fresh process.
TEST(DlgStatsRegistry, ClassNumbersAreZeroBeforeTheFirstRegistration) {
    // The threadsafe style runs the test binary anew for the child process instead of only
    // forking. The child thus starts without the class registration that earlier tests in this
    // process may have caused.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The registry is checked before any node is built, and the && chain stops at the first
    // condition that fails. The outcome travels as the exit code, 0 when all three hold.
    // std::_Exit ends the child at once, without running static destructors or exit handlers.
    EXPECT_EXIT(
        {
            const bool before = !DlgClassRegistry::IsRegistered() && DlgNodeStats().GetClassNumber() == 0 &&
                                DlgNodeStats::Cohort().GetClassNumber() == 0;
            std::_Exit(before ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
