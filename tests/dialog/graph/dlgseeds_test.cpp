// The seeds of the dialog readers' fuzz target: an engine-written dialog in
// the binary (selector 0) and the JSON object stream (1), and dialog
// settings with a group definition in each map (2); and a dialog state for
// the property-set reader's target.
#include <gtest/gtest.h>

#include <string>

#include "dialog/conversationtest.h"
#include "dialog/dlgtest.h"
#include "gameengine/core/math/random.h"
#include "gameengine/dialog/nodes/conversation/dlgnodechoices.h"
#include "gameengine/dialog/nodes/conversation/dlgnodechore.h"
#include "gameengine/dialog/nodes/conversation/dlgnodeexchange.h"
#include "gameengine/dialog/nodes/conversation/dlgnodewait.h"
#include "dialog/organizertest.h"
#include "support/demodata.h"
#include "support/fuzzseeds.h"

using namespace dlgtest;

// Three tests build dialog graphs and settings in memory with the engine's own classes, serialise
// them and hand the bytes to ExpectCommittedSeed under a target directory and a file name. Seeds
// for dialog/fuzzdlg open with one selector byte, so the same dialog goes out twice, as a binary
// file behind 0 and as JSON behind 1. Nodes are added to a Graph first and then chained, and
// children are attached before anything is serialised. The last test also runs a sequence, because
// the dialog state it stores is filled by execution.
TEST_F(DlgTest, EachDialogReaderHasAnEngineWrittenSeed) {
    Graph graph("seed.dlog");
    auto* start = graph.Add<DlgNodeStart>("start");
    auto* script = graph.Add<DlgNodeScript>("script");
    script->mScriptText = "x = 1";
    script->mVisCond.mScriptVisCond = "return x ~= 2";
    auto* logic = graph.Add<DlgNodeLogic>("logic");
    // Passing true makes the call return an item even from a rule that was just created, so the
    // key has somewhere to go.
    logic->mRule.mActions.GetItem(String(""), true)->SetKeyValue(Symbol("k"), int32_t(1));
    auto* exit = graph.Add<DlgNodeExit>("exit");
    exit->mDlgObjectProps.GetOrCreateProps(DlgObjectProps::eUserProps)->SetKeyValue(Symbol("u"), int32_t(2));
    graph.Chain({start, script, logic, exit});
    const containertest::Bytes binary =
        scenetest::FileOfObject(graph.dlg, GetMetaClassDescription<Dlg>(), false);
    // The count-and-character constructor is needed for the selector: a string made from the
    // literal "\0" would end at its terminator and hold no byte at all. With it the seed is
    // exactly one byte longer than the binary file.
    ExpectCommittedSeed("dialog/fuzzdlg", "dlog.seed",
                        std::string(1, '\0') + std::string(binary.begin(), binary.end()));
    ExpectCommittedSeed("dialog/fuzzdlg", "dlogjson.seed",
                        std::string(1, '\1') + demodata::JsonOf(graph.dlg, GetMetaClassDescription<Dlg>()));

    DlgSystemSettings settings;
    // The two maps get different categories, so a reader that mixed them up would not give the
    // same settings back.
    settings.mPropsMapUser.AddGroupDefinition()->mGroupCat = eGroupCatNodes;
    settings.mPropsMapProduction.AddGroupDefinition()->mGroupCat = eNodeScript;
    const containertest::Bytes dss =
        scenetest::FileOfObject(&settings, GetMetaClassDescription<DlgSystemSettings>(), false);
    ExpectCommittedSeed("dialog/fuzzdlg", "dss.seed",
                        std::string(1, '\2') + std::string(dss.begin(), dss.end()));
}

// A conversation: a choices node whose choices hold condition sets, a wait,
// an exchange with note and line collections, chore and idle nodes.
TEST_F(DlgTest, TheConversationNodesHaveAnEngineWrittenSeed) {
    Graph graph("conversation.dlog");
    auto* ask = graph.Add<DlgNodeChoices>("ask");
    auto* wait = graph.Add<DlgNodeWait>("wait");
    wait->AddCondition(conversationtest::Timed(1.5f));
    wait->AddCondition(new DlgConditionRule());
    // The exchange is left out of the Chain call below; it hangs under the choice instead, through
    // Link.
    auto* exchange = graph.Add<DlgNodeExchange>("exchange");
    exchange->AddLineEntry(LanguageResProxy(7));
    Note* note = nullptr;
    // AddNote has to run as part of building the entry, since the entry stores what it returns.
    // The Note pointer it fills in is not used afterwards.
    exchange->mEntries.PushBack(DlgNodeExchange::Entry{exchange->GetNotes()->AddNote(&note), 2});
    auto* chore = graph.Add<DlgNodeChore>("chore");
    chore->mLooping = true;
    auto* idle = graph.Add<DlgNodeIdle>("idle");
    idle->mOverrideOptionTime = DlgNodeIdle::eOverride;
    graph.Chain({ask, wait, chore, idle});
    auto* choice = conversationtest::MakeChild<DlgChoice>("choice");
    choice->AddCondition(new DlgConditionInput());
    choice->AddCondition(conversationtest::Timed(3.0f, DlgConditionTime::eIndefinitely));
    // The choice joins the node's choices before Link hangs the exchange under it. The post child
    // goes into a separate collection and gets no nodes of its own.
    ask->mChoices.AddChild(choice);
    conversationtest::Link(*graph.dlg, ask, choice, {exchange});
    ask->mPostChoice.AddChild(conversationtest::MakeChild<DlgChoicesChildPost>("post"));
    const containertest::Bytes binary =
        scenetest::FileOfObject(graph.dlg, GetMetaClassDescription<Dlg>(), false);
    ExpectCommittedSeed("dialog/fuzzdlg", "conversation.seed",
                        std::string(1, '\0') + std::string(binary.begin(), binary.end()));
    ExpectCommittedSeed("dialog/fuzzdlg", "conversationjson.seed",
                        std::string(1, '\1') + demodata::JsonOf(graph.dlg, GetMetaClassDescription<Dlg>()));
}

// The organizer and pass-through kinds: a conditional with a case, a
// shuffled sequence with two elements, a parallel with one element, a jump
// into another dialog, marker, notes, storyboard and a stats node with a
// cohort. And a dialog state holding a sequence's play order, for the
// property-set reader's target.
TEST_F(DlgTest, TheOrganizerNodesHaveEngineWrittenSeeds) {
    Graph graph("organizer.dlog");
    auto* cond = graph.Add<DlgNodeConditional>("cond");
    auto* seq = graph.Add<DlgNodeSequence>("seq");
    seq->mPlaybackMode = DlgNodeSequence::eShuffle;
    auto* parallel = graph.Add<DlgNodeParallel>("par");
    auto* jump = graph.Add<DlgNodeJump>("jump");
    jump->mJumpToName = Symbol("elsewhere");
    jump->mJumpBehavior = DlgNodeJump::eJumpExecuteAndReturn;
    jump->mhJumpToDlg = Handle<Dlg>(Symbol("other.dlog"));
    auto* notes = graph.Add<DlgNodeNotes>("notes");
    notes->mNoteText = "a note";
    auto* board = graph.Add<DlgNodeStoryBoard>("board");
    board->mStoryBoardImage = Symbol("board.png");
    auto* stats = graph.Add<DlgNodeStats>("stats");
    graph.Chain({cond, seq, parallel, jump, graph.Add<DlgNodeMarker>("marker"), notes, board, stats});
    // Markers made for a case, an element or a branch stay out of the chain. They are passed to
    // AddChild as the content of their child, so the dialog holds both top-level and nested nodes.
    auto* marked = graph.Add<DlgNodeMarker>("in case");
    organizertest::AddChild<DlgConditionalCase>(graph, cond, cond->mCases, "case", {marked});
    auto* first = organizertest::AddChild<DlgNodeSequence::Element>(graph, seq, seq->mElements, "first",
                                                                    {graph.Add<DlgNodeMarker>("in first")});
    // Only the first element is given a repeat value, which leaves the second with its default in
    // the same seed.
    first->mRepeat = DlgNodeSequence::Element::eTwo;
    organizertest::AddChild<DlgNodeSequence::Element>(graph, seq, seq->mElements, "second",
                                                      {graph.Add<DlgNodeMarker>("in second")});
    organizertest::AddChild<DlgNodeParallel::PElement>(graph, parallel, parallel->mPElements, "branch",
                                                       {graph.Add<DlgNodeMarker>("in branch")});
    // The empty list makes a child without nodes, unlike the case, the elements and the branch
    // above.
    auto* cohort = organizertest::AddChild<DlgNodeStats::Cohort>(graph, stats, stats->mCohorts, "cohort", {});
    cohort->mLayout = "wide";
    // Both dialog seeds are taken before the run below, so nothing that execution changes can
    // reach them.
    const containertest::Bytes binary =
        scenetest::FileOfObject(graph.dlg, GetMetaClassDescription<Dlg>(), false);
    ExpectCommittedSeed("dialog/fuzzdlg", "organizer.seed",
                        std::string(1, '\0') + std::string(binary.begin(), binary.end()));
    ExpectCommittedSeed("dialog/fuzzdlg", "organizerjson.seed",
                        std::string(1, '\1') + demodata::JsonOf(graph.dlg, GetMetaClassDescription<Dlg>()));

    // The sequence is shuffled, so its stored play order depends on random draws. Putting back a
    // newly constructed generator keeps draws made by earlier tests in the process from changing
    // that order, and with it the stored bytes.
    Random::SharedGenerator() = Random();
    ASSERT_GT(manager->Run(RunContext(graph), seq->mDlgObjID, true), 0);
    PropertySet* state = DlgExecutor::GetDialogStateProps().GetObject();
    // Proves that the run left element data under the sequence's own key. Without this check the
    // seed could turn into a state with no play order in it and still be stored.
    ASSERT_NE(
        state->GetKeyValue<DlgSequenceElemData>(seq->GetStateKey(DlgNodeInstanceSequence::eKeyElemData)),
        nullptr);
    const containertest::Bytes stored = scripttest::FileOf(*state);
    // This target gets the stored property set as it is, with no selector byte in front.
    ExpectCommittedSeed("meta/fuzzpropset", "dlgstate.bin", std::string(stored.begin(), stored.end()));
}
