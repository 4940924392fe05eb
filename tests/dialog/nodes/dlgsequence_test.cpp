// The sequence node: its play orders by lifetime and repeat, play
// positions and shuffles, invisible and dying-off elements, a changed
// element list, and the evaluation modes; its state in the dialog-state set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/core/math/random.h"
#include "dialog/organizertest.h"

using namespace dlgtest;
using namespace organizertest;

namespace dlgsequence_test {

// A sequence "seq" of elements "e1".. "eN", each heading a chain of one
// marker "in eK", followed by the marker "after".
struct Sequence {
    // Builds the node chain seq -> after and gives the elements their numbered names. The graph is
    // held by reference, so it must outlive this helper. Changes to an element, such as its repeat
    // count, are made after construction and before the first visit, while no play order is saved
    // yet.
    Sequence(Graph& graph, int32_t elements, int32_t lifetime,
             int32_t playback = DlgNodeSequence::eSequential)
        : graph(graph) {
        seq = graph.Add<DlgNodeSequence>("seq");
        seq->mLifetimeMode = lifetime;
        seq->mPlaybackMode = playback;
        graph.Chain({seq, graph.Add<DlgNodeMarker>("after")});
        for (int32_t i = 1; i <= elements; ++i)
            Add();
    }
    // The name comes from the current child count, so the first element is "e1" and a fourth one
    // added later is "e4". Visit relies on this numbering to find the marker of each element.
    DlgNodeSequence::Element* Add() {
        const int32_t k = int32_t(seq->mElements.GetNumChildren()) + 1;
        const std::string name = "e" + std::to_string(k);
        auto* marker = graph.Add<DlgNodeMarker>(("in " + name).c_str());
        return AddChild<DlgNodeSequence::Element>(graph, seq, seq->mElements, name.c_str(), {marker});
    }
    // Takes the one-based number used in the names: Element(1) is child 0, "e1". k must lie
    // between 1 and the number of children.
    DlgNodeSequence::Element* Element(int32_t k) const {
        return static_cast<DlgNodeSequence::Element*>(seq->mElements.GetChild(k - 1));
    }
    Graph& graph;
    DlgNodeSequence* seq = nullptr;
};

// The element each visit plays (0: none), as counted by the markers.
std::vector<int32_t> gPlayed;

}  // namespace dlgsequence_test

using namespace dlgsequence_test;

// Drives the node through whole dialog runs and sees the result only through marker counts and the
// saved dialog state. That state outlasts a single run, which lets one visit continue where the
// last one stopped, and is why tests with several cases clear it between them.
class SequenceTest : public OrganizerTest {
protected:
    // One run through the sequence: the element it played, 0 for none.
    int32_t Visit(const Graph& graph, int32_t elements) {
        // Marker counts add up over the runs of a test, so a visit is recognised by the
        // difference. If "in e2" goes from 4 to 5 while the others stand still, the visit played
        // 2.
        std::vector<int32_t> before;
        for (int32_t k = 1; k <= elements; ++k)
            before.push_back(Count(("in e" + std::to_string(k)).c_str()));
        const int32_t after = Count("after");
        FinishRun(Start(graph, "seq"));
        // A non-fatal check, because gtest's ASSERT macros need a function returning void.
        EXPECT_EQ(Count("after"), after + 1) << "the run goes on after the sequence";
        int32_t played = 0;
        for (int32_t k = 1; k <= elements; ++k) {
            if (Count(("in e" + std::to_string(k)).c_str()) != before[size_t(k - 1)]) {
                EXPECT_EQ(played, 0) << "one element per visit";
                played = k;
            }
        }
        return played;
    }
    // Nothing is cleared between the visits, so two calls of three visits each see the same order
    // as one call of six.
    std::vector<int32_t> Visits(const Graph& graph, int32_t elements, int32_t visits) {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < visits; ++i)
            out.push_back(Visit(graph, elements));
        return out;
    }
    template <class T>
    const T* State(DlgNodeSequence* seq, int32_t key) {
        // Reads the live dialog state rather than the node, and gives null when there is no state
        // object.
        PropertySet* state = DlgExecutor::GetDialogStateProps().GetObject();
        return state ? state->GetKeyValue<T>(seq->GetStateKey(key), false) : nullptr;
    }
};

using Order = std::vector<int32_t>;

TEST_F(SequenceTest, ThreeSingleUseElementsPlayByTheLifetimeMode) {
    struct Case {
        const char* what;
        int32_t lifetime;
        Order played;
        bool finished;
    };
    const Case cases[] = {
        {"looping", DlgNodeSequence::eLooping, {1, 2, 3, 1, 2, 3}, false},
        {"single sequence", DlgNodeSequence::eSingleSequence, {1, 2, 3, 0, 0, 0}, true},
        {"repeat final", DlgNodeSequence::eSingleSequenceRepeatFinal, {1, 2, 3, 3, 3, 3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Graph graph(c.what);
        Sequence sequence(graph, 3, c.lifetime);
        // Six visits are split in two so that the state can be read exactly where the first pass
        // over the three elements ends.
        const Order firstThree = Visits(graph, 3, 3);
        EXPECT_EQ(firstThree, Order(c.played.begin(), c.played.begin() + 3));
        if (c.lifetime == DlgNodeSequence::eLooping) {
            ASSERT_NE(State<int32_t>(sequence.seq, DlgNodeInstanceSequence::eKeyCompleteCycles), nullptr);
            // The third visit itself closes the cycle: the count is already 1 and the index back
            // at 0 before a fourth visit starts.
            EXPECT_EQ(*State<int32_t>(sequence.seq, DlgNodeInstanceSequence::eKeyCompleteCycles), 1);
            EXPECT_EQ(*State<int32_t>(sequence.seq, DlgNodeInstanceSequence::eKeyCurElemIndex), 0);
        }
        EXPECT_EQ(Visits(graph, 3, 3), Order(c.played.begin() + 3, c.played.end()));
        ASSERT_NE(State<bool>(sequence.seq, DlgNodeInstanceSequence::eKeyFinished), nullptr);
        // Only the plain single sequence ends as finished. Repeat final goes on offering element
        // 3, so it never reaches that state here.
        EXPECT_EQ(*State<bool>(sequence.seq, DlgNodeInstanceSequence::eKeyFinished), c.finished);
        DlgManager::ClearRuntimeState();
    }
}

TEST_F(SequenceTest, RepeatCountsGiveTheirUses) {
    struct Case {
        const char* what;
        // A plain integer rather than the enum, so that a row can hold 42, which no enumerator
        // stands for.
        int32_t repeat;
        Order played;
    };
    const Case cases[] = {
        {"two", DlgNodeSequence::Element::eTwo, {1, 1, 2, 3, 1, 1}},
        {"three", DlgNodeSequence::Element::eThree, {1, 1, 1, 2, 3, 1}},
        {"indefinitely", DlgNodeSequence::Element::eIndefinitely, {1, 1, 1, 1, 1, 1}},
        {"max plus one counts as one", DlgNodeSequence::Element::eMaxPlusOne, {1, 2, 3, 1, 2, 3}},
        {"outside the list counts as one", 42, {1, 2, 3, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Graph graph(c.what);
        Sequence sequence(graph, 3, DlgNodeSequence::eLooping);
        // Only element 1 changes; the others keep a single use. With two uses a cycle takes four
        // visits, 1 1 2 3, and visits five and six begin the next one with 1 1.
        sequence.Element(1)->mRepeat = c.repeat;
        EXPECT_EQ(Visits(graph, 3, 6), c.played);
        DlgManager::ClearRuntimeState();
    }
}

TEST_F(SequenceTest, FirstAndLastElementsFrameTheMiddleAlsoWhenShuffled) {
    for (const int32_t playback :
         {int32_t(DlgNodeSequence::eSequential), int32_t(DlgNodeSequence::eShuffle)}) {
        SCOPED_TRACE(playback);
        Graph graph(playback == DlgNodeSequence::eShuffle ? "shuffled.dlog" : "sequential.dlog");
        Sequence sequence(graph, 5, DlgNodeSequence::eLooping, playback);
        // The positions run against the list order: element 1 goes last and element 4 first.
        // Sequential play then gives 4, the untouched 2 3 5, and 1, which plain list order could
        // not produce.
        sequence.Element(1)->mPlayPosition = DlgNodeSequence::Element::eLast;
        sequence.Element(4)->mPlayPosition = DlgNodeSequence::Element::eFirst;
        // The generator is shared by the whole process; a fixed seed makes the shuffles
        // repeatable.
        Random::SharedGenerator().SetSeed(7, 0, 0, 0);
        for (int32_t cycle = 0; cycle < 4; ++cycle) {
            // Five single-use elements make a cycle of five visits, so each call covers exactly
            // one cycle and front and back are its true ends.
            const Order played = Visits(graph, 5, 5);
            EXPECT_EQ(played.front(), 4);
            EXPECT_EQ(played.back(), 1);
            if (playback == DlgNodeSequence::eSequential) {
                EXPECT_EQ(played, (Order{4, 2, 3, 5, 1}));
            }
            // Sorting removes the shuffled order and leaves the question whether each middle
            // element played once: 4 5 2 3 1 has the middle 5 2 3, sorted 2 3 5.
            Order middle(played.begin() + 1, played.end() - 1);
            std::sort(middle.begin(), middle.end());
            EXPECT_EQ(middle, (Order{2, 3, 5}));
        }
        DlgManager::ClearRuntimeState();
    }
    // Puts back a default generator so that the fixed seed does not carry over into later tests.
    Random::SharedGenerator() = Random();
}

TEST_F(SequenceTest, ANewShuffleNeverStartsWithTheElementThatEndedTheLastOne) {
    Graph graph;
    Sequence sequence(graph, 2, DlgNodeSequence::eLooping, DlgNodeSequence::eShuffle);
    for (const uint32_t seed : {1u, 2u, 3u, 99u}) {
        SCOPED_TRACE(seed);
        Random::SharedGenerator().SetSeed(seed, 0, 0, 0);
        Order played = Visits(graph, 2, 40);
        // With two elements every even index starts a cycle, so i = 2 compares the start of the
        // second cycle with the end of the first. Forty visits give 19 such borders for each seed.
        for (size_t i = 2; i < played.size(); i += 2)
            EXPECT_NE(played[i], played[i - 1]) << "visit " << i;
        // Both orders come up: the avoidance does not fix one.
        EXPECT_NE(std::count(played.begin(), played.end(), 1), 0);
        // All seeds share one node, so without this the next seed would continue from the saved
        // order of the last.
        DlgManager::ClearRuntimeState();
    }
    Random::SharedGenerator() = Random();
}

TEST_F(SequenceTest, ASequenceWithNothingPlayableCompletesAtOnce) {
    struct Case {
        const char* what;
        int32_t elements;
        int32_t lifetime;
        bool finished;
    };
    const Case cases[] = {
        {"no elements", 0, DlgNodeSequence::eLooping, false},
        {"all invisible, looping", 3, DlgNodeSequence::eLooping, false},
        {"all invisible, repeat final", 3, DlgNodeSequence::eSingleSequenceRepeatFinal, false},
        {"all invisible, single sequence", 3, DlgNodeSequence::eSingleSequence, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Graph graph(c.what);
        Sequence sequence(graph, c.elements, c.lifetime);
        for (int32_t k = 1; k <= c.elements; ++k)
            sequence.Element(k)->mVisCond.mScriptVisCond = "return false";
        // Zero means no element marker moved, while Visit also checks that "after" was reached: an
        // empty pass must not hold up the run.
        EXPECT_EQ(Visits(graph, c.elements, 2), (Order{0, 0}));
        const bool* finished = State<bool>(sequence.seq, DlgNodeInstanceSequence::eKeyFinished);
        ASSERT_NE(finished, nullptr);
        EXPECT_EQ(*finished, c.finished);
        EXPECT_EQ(*State<int32_t>(sequence.seq, DlgNodeInstanceSequence::eKeyCompleteCycles), 0)
            << "a pass that used nothing is no cycle";
        DlgManager::ClearRuntimeState();
    }
}

TEST_F(SequenceTest, AnElementThatDiesOffIsSkippedForGood) {
    Graph graph;
    Sequence sequence(graph, 3, DlgNodeSequence::eLooping);
    // The first cycle plays all three elements; later cycles consist of 2 and 3 alone.
    sequence.Element(1)->mVisCond.mbDiesOff = true;
    EXPECT_EQ(Visits(graph, 3, 7), (Order{1, 2, 3, 2, 3, 2, 3}));
}

TEST_F(SequenceTest, AChangedElementListDiscardsTheSavedOrder) {
    struct Case {
        const char* what;
        bool add;
    };
    for (const Case& c : {Case{"added", true}, Case{"removed", false}}) {
        SCOPED_TRACE(c.what);
        Graph graph(c.what);
        Sequence sequence(graph, 3, DlgNodeSequence::eLooping);
        EXPECT_EQ(Visits(graph, 3, 2), (Order{1, 2}));
        if (c.add) {
            sequence.Add();
        } else {
            // The pointer is fetched before the removal, since taking the entry out of the list
            // does not delete the element.
            DlgChild* last = sequence.seq->mElements.GetChild(2);
            sequence.seq->mElements.mChildren.RemoveElement(2);
            delete last;
        }
        // After visits 1 and 2 the saved order would go on with 3, so a 1 shows that it was
        // dropped. Asking for four elements also covers the added one.
        EXPECT_EQ(Visit(graph, 4), 1) << "the order was built anew";
        DlgManager::ClearRuntimeState();
    }
}

TEST_F(SequenceTest, OnlyMarkingModesTakeAUse) {
    struct Case {
        int32_t mode;
        // The element a normal visit plays after the evaluation: 1 if no use was taken, 2 if
        // element 1 was used up.
        int32_t next;
    };
    for (const Case& c : {Case{eDlgContextModeEvaluate, 1}, Case{eDlgContextModeEvaluateAndMark, 2}}) {
        SCOPED_TRACE(c.mode);
        Graph graph("modes.dlog");
        Sequence sequence(graph, 3, DlgNodeSequence::eLooping);
        // The instance is created directly instead of through Start, so that the context can carry
        // the mode under test.
        Ptr<DlgNodeInstance> instance = sequence.seq->CreateInstance(RunContext(graph, c.mode), graph.handle);
        EXPECT_EQ(instance->Update(), eStatusDone);
        EXPECT_EQ(Count("seq"), c.mode == eDlgContextModeEvaluate ? 0 : 1);
        EXPECT_EQ(Visit(graph, 3), c.next);
        DlgManager::ClearRuntimeState();
    }
}

TEST_F(SequenceTest, TheStateLivesUnderTheNodesKeysAndSurvivesItsStoredForm) {
    Graph graph;
    Sequence sequence(graph, 3, DlgNodeSequence::eLooping);
    // Three uses let the state be saved in the middle of an element, with uses of element 2 still
    // open.
    sequence.Element(2)->mRepeat = DlgNodeSequence::Element::eThree;
    EXPECT_EQ(Visits(graph, 3, 2), (Order{1, 2}));
    // The key is the node's object ID with a fixed name appended. It is rebuilt by hand here
    // because state stored under one key is not found under another.
    Symbol key = sequence.seq->mDlgObjID.mID;
    key.Concat(DlgNames::kSequenceElemDataName);
    EXPECT_EQ(sequence.seq->GetStateKey(DlgNodeInstanceSequence::eKeyElemData), key);
    const DlgSequenceElemData* data =
        State<DlgSequenceElemData>(sequence.seq, DlgNodeInstanceSequence::eKeyElemData);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->GetSize(), 3);
    // Each entry pairs an element ID with its uses left: e1 had one and spent it, leaving 0, and
    // e2 spent one of three, leaving 2.
    EXPECT_EQ((*data)[0], (DlgNodeInstanceSequence::ElemInstanceData{Id("e1"), 0}));
    EXPECT_EQ((*data)[1], (DlgNodeInstanceSequence::ElemInstanceData{Id("e2"), 2}));
    EXPECT_EQ(*State<int32_t>(sequence.seq, DlgNodeInstanceSequence::eKeyElemUsesInCycle), 2);

    // Written and read back as a save carries it, the next visits continue.
    PropertySet* state = DlgExecutor::GetDialogStateProps().GetObject();
    const containertest::Bytes stored = scripttest::FileOf(*state);
    DlgManager::ClearRuntimeState();
    // Shows that clearing really loses the position, so the later result can only come from the
    // stored bytes. This visit saves state of its own, hence the second clear.
    EXPECT_EQ(Visit(graph, 3), 1) << "a cleared state starts over";
    DlgManager::ClearRuntimeState();
    MetaStream stream;
    ASSERT_TRUE(stream.Attach(containertest::MemoryOf(stored), MetaStream::eMode_Read, nullptr));
    ASSERT_EQ(propset_test::Serialize(*DlgExecutor::GetDialogStateProps().GetObject(), stream),
              eMetaOp_Succeed);
    stream.Close();
    // Element 2 plays its two remaining uses before 3 follows. A lost state would have given 1 2
    // 2.
    EXPECT_EQ(Visits(graph, 3, 3), (Order{2, 2, 3}));
}
