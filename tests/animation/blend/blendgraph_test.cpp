// Blend graphs and blend-graph managers as stored data: defaults, round
// trips of both resources (geometry of every dimension count included), the
// upgrades of older graph data, the packed correspondence flags of old
// files, the time order of correspondence points, and truncated or corrupt
// streams failing with a log line.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "animation/blendgraphtest.h"
#include "animation/choretest.h"
#include "gameengine/animation/blend/blendgraph.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "support/fuzzseeds.h"
#include "support/logcapture.h"
#include "support/memorymetastream.h"

namespace blendgraph_test {

using Bytes = MemoryMetaStream::Bytes;
using testsupport::LogCapture;

using blendgraphtest::Keys;
using blendgraphtest::Point;

// A 2-D looping graph of three entries with points, flags and comments.
BlendGraph Fixture() {
    // Many fields are moved off the defaults, such as mfTimeScale at 1.25 instead of 1 and
    // mbInvertParameters at 1 instead of 0, so a member lost in writing or reading shows up. The
    // committed seed fixture.bgh is made from this graph as well, so any change here changes that
    // file.
    BlendGraph graph;
    graph.mNumDimensions = 2;
    graph.mNumGeometryDimensions = 2;
    graph.mParameters.PushBack(Symbol("Player - Current Speed"));
    graph.mParameters.PushBack(Symbol("Player - Current Direction"));
    graph.mDampeningConstants.PushBack(5.0f);
    graph.mDampeningConstants.PushBack(3.0f);
    graph.mDampen = true;
    graph.mfTimeScale = 1.25f;
    graph.mComment = "walk";
    graph.mbInvertParameters = 1;
    // The order is reversed, so a reader that filled in the natural order 0, 1 would be noticed.
    graph.mParameterOrder.PushBack(1);
    graph.mParameterOrder.PushBack(0);
    // The entries differ by index: entry 2 has parameters (2, 1, 0), length 3 and its second point
    // at 0.7. Swapped entries therefore cannot compare equal.
    for (int32_t i = 0; i < 3; ++i) {
        BlendEntry entry;
        entry.mParameterValues = Vector3(float(i), 0.5f * float(i), 0.0f);
        entry.mfAnimOrChoreLength = 1.0f + float(i);
        entry.mComment = "entry";
        // Between them the two points set a bit in each of the six flag words beside mFlags, with
        // different values in the four ease words, so words read in the wrong order are caught.
        CorrespondencePoint a = Point(0.0f, CorrespondencePoint::eLeftFootDown);
        a.mEaseOutStartFlags.Set(0x1);
        a.mSteeringFlags.Set(CorrespondencePoint::eSteeringOn);
        CorrespondencePoint b = Point(0.5f + 0.1f * float(i), CorrespondencePoint::eForceEnd);
        b.mEaseOutEndFlags.Set(0x1);
        b.mEaseInStartFlags.Set(0x8000);
        b.mEaseInEndFlags.Set(0x4);
        b.mTransitionFlags.Set(CorrespondencePoint::eTransitionWindowClosed);
        b.mComment = "contact";
        entry.mCorrespondencePoints.PushBack(a);
        entry.mCorrespondencePoints.PushBack(b);
        graph.mEntries.PushBack(entry);
    }
    // The rows have different lengths, so both the number of rows and the number of keys in each
    // have to survive.
    BlendGraph::Geometry2D rows;
    rows[0.0f] = Keys({{0.0f, 0}, {1.0f, 1}});
    rows[2.0f] = Keys({{0.5f, 2}});
    graph.SetGeometry2D(rows);
    return graph;
}

// Writes through the type's own serialize operation. The object is not const because writing a
// graph stamps its current version into it.
template <class T>
Bytes Write(T& object) {
    MemoryMetaStream stream;
    EXPECT_EQ(choretest::Serialize(object, stream), eMetaOp_Succeed);
    return stream.GetBytes();
}

// The members exactly as they are (no version stamp) and then what `tail`
// writes in place of the geometry: how older tools stored graphs.
Bytes WriteRaw(BlendGraph& graph, const std::function<void(MetaStream&)>& tail) {
    // DefaultSerialize goes through the members without the graph's own serialize step, so the
    // mVersion a test has set reaches the bytes unchanged. The caller's `tail` then has to supply
    // everything that follows the members, beginning with the flag that says whether geometry is
    // stored.
    MemoryMetaStream stream;
    EXPECT_EQ(Meta::DefaultSerialize(&graph, GetMetaClassDescription<BlendGraph>(), nullptr, &stream),
              eMetaOp_Succeed);
    tail(stream);
    return stream.GetBytes();
}

// A graph without geometry still needs its flag, so the tail is a single false.
Bytes WriteRaw(BlendGraph& graph) {
    return WriteRaw(graph, [](MetaStream& s) {
        bool none = false;
        s.serialize_bool(none);
    });
}

// The flags are taken after the read, because the mark for converted data is set while reading.
// They are handed out on failure too, and the object stays with the caller in whatever state the
// read left it.
template <class T>
int32_t Read(const Bytes& bytes, T& object, uint32_t* streamFlags = nullptr) {
    MemoryMetaStream stream(bytes);
    const int32_t result = choretest::Serialize(object, stream);
    if (streamFlags) *streamFlags = stream.GetFlags();
    return result;
}

// Times are compared exactly: a stored float comes back with the same bits, so no tolerance is
// wanted.
void ExpectSamePoints(const CorrespondencePoint& a, const CorrespondencePoint& b) {
    EXPECT_EQ(a.mFlags, b.mFlags);
    EXPECT_EQ(a.mEaseOutStartFlags, b.mEaseOutStartFlags);
    EXPECT_EQ(a.mEaseOutEndFlags, b.mEaseOutEndFlags);
    EXPECT_EQ(a.mEaseInStartFlags, b.mEaseInStartFlags);
    EXPECT_EQ(a.mEaseInEndFlags, b.mEaseInEndFlags);
    EXPECT_EQ(a.mSteeringFlags, b.mSteeringFlags);
    EXPECT_EQ(a.mTransitionFlags, b.mTransitionFlags);
    EXPECT_EQ(a.mfTime, b.mfTime);
    EXPECT_EQ(a.mComment, b.mComment);
}

// Handles are compared by object name, so the graphs and the idle animation need not exist as
// files.
void ExpectSameManager(const BlendGraphManager& a, const BlendGraphManager& b) {
    EXPECT_EQ(a.mVersion, b.mVersion);
    EXPECT_EQ(a.mfTransitionTime, b.mfTransitionTime);
    EXPECT_EQ(a.mIdleAnimOrChore.mhAnim.GetObjectName(), b.mIdleAnimOrChore.mhAnim.GetObjectName());
    EXPECT_EQ(a.mIdleAnimOrChore.mhChore.GetObjectName(), b.mIdleAnimOrChore.mhChore.GetObjectName());
    // Kinds 1 to 4 each have a graph handle, so the result can be dereferenced. Outside that range
    // the answer is null.
    for (int32_t kind = 1; kind <= 4; ++kind)
        EXPECT_EQ(a.GetGraphOfKind(kind)->GetObjectName(), b.GetGraphOfKind(kind)->GetObjectName()) << kind;
    EXPECT_EQ(a.mbUseAlgorithmicHeadTurn, b.mbUseAlgorithmicHeadTurn);
    EXPECT_EQ(a.mfMaxManualSteeringVelocityInDegrees, b.mfMaxManualSteeringVelocityInDegrees);
    EXPECT_EQ(a.mfMinManualSteeringVelocityInDegrees, b.mfMinManualSteeringVelocityInDegrees);
    EXPECT_EQ(a.mfMaxLeanInPercentVelocity, b.mfMaxLeanInPercentVelocity);
    EXPECT_EQ(a.mfMinLeanInPercentVelocity, b.mfMinLeanInPercentVelocity);
    EXPECT_EQ(a.mfWalkSpeedScale, b.mfWalkSpeedScale);
    EXPECT_EQ(a.mfRunSpeedScale, b.mfRunSpeedScale);
    EXPECT_EQ(a.mbUseAnimationMoverData, b.mbUseAnimationMoverData);
}

class BlendGraphData : public ::testing::Test {
protected:
    // Runs once for the suite, before any test asks for a type's description or serializes an
    // object.
    static void SetUpTestSuite() { choretest::SetUpTypes(); }
};

// The literal values matter beyond this test: the manager's speeds and scales are also the answers
// given for a handle with no manager behind it.
TEST_F(BlendGraphData, DefaultsOfBothResources) {
    const BlendGraph graph;
    EXPECT_EQ(graph.mfTimeScale, 1.0f);
    EXPECT_EQ(graph.mBlendGraphType.mVal, BlendGraph::eBlendgraph_Looping);
    EXPECT_EQ(graph.mbInvertParameters, 0);
    EXPECT_EQ(graph.GetGeometryDimensions(), 0);
    EXPECT_TRUE(graph.mhBlendGraphAuxiliaryChore.IsEmpty());
    EXPECT_EQ(graph.GetHandleRecord(), nullptr);
    const BlendGraphManager manager;
    EXPECT_EQ(manager.mfTransitionTime, 0.3f);
    EXPECT_TRUE(manager.mIdleAnimOrChore.IsEmpty());
    EXPECT_FALSE(manager.mbUseAlgorithmicHeadTurn);
    EXPECT_EQ(manager.mfMaxManualSteeringVelocityInDegrees, 700.0f);
    EXPECT_EQ(manager.mfMinManualSteeringVelocityInDegrees, 100.0f);
    EXPECT_EQ(manager.mfMaxLeanInPercentVelocity, 100.0f);
    EXPECT_EQ(manager.mfMinLeanInPercentVelocity, 50.0f);
    EXPECT_EQ(manager.mfWalkSpeedScale, 1.1f);
    EXPECT_EQ(manager.mfRunSpeedScale, 1.37f);
    EXPECT_TRUE(manager.mbUseAnimationMoverData);
    // The type name includes the word class. Making one side a std::string compares the characters
    // and not two pointers.
    EXPECT_EQ(GetMetaClassDescription<BlendGraph>()->mTypeName, std::string("class BlendGraph"));
    EXPECT_EQ(GetMetaClassDescription<BlendGraphManager>()->mTypeName,
              std::string("class BlendGraphManager"));
}

TEST_F(BlendGraphData, AGraphRoundTripsWithItsGeometryAndVersionNine) {
    BlendGraph graph = Fixture();
    // An old number is put in on purpose. Writing must replace it with kVersion, otherwise the
    // read would treat the data as version 4 and run the upgrades.
    graph.mVersion = 4;
    const Bytes bytes = Write(graph);
    EXPECT_EQ(graph.mVersion, BlendGraph::kVersion);
    BlendGraph read;
    uint32_t flags = 0;
    ASSERT_EQ(Read(bytes, read, &flags), eMetaOp_Succeed);
    // Data at the current version passes through no upgrade, so the stream must not be marked as
    // converted.
    EXPECT_FALSE(flags & MetaStream::eFlag_DataConverted);
    EXPECT_EQ(read.mVersion, 9);
    EXPECT_EQ(read.mNumDimensions, 2);
    EXPECT_EQ(read.mNumGeometryDimensions, 2);
    ASSERT_EQ(read.mParameters.GetSize(), 2);
    EXPECT_EQ(read.mParameters[1], Symbol("Player - Current Direction"));
    // Nothing was frozen before writing, so a name here could only come from an upgrade that
    // should not have run.
    EXPECT_TRUE(read.mFrozenParameterNames.IsEmpty());
    ASSERT_EQ(read.mDampeningConstants.GetSize(), 2);
    EXPECT_EQ(read.mDampeningConstants[0], 5.0f);
    EXPECT_TRUE(read.mDampen);
    EXPECT_EQ(read.mfTimeScale, 1.25f);
    EXPECT_EQ(read.mComment, "walk");
    EXPECT_EQ(read.mbInvertParameters, 1);
    ASSERT_EQ(read.mParameterOrder.GetSize(), 2);
    EXPECT_EQ(read.mParameterOrder[0], 1);
    ASSERT_EQ(read.mEntries.GetSize(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        const BlendEntry& a = graph.mEntries[i];
        const BlendEntry& b = read.mEntries[i];
        EXPECT_EQ(b.mParameterValues, a.mParameterValues);
        EXPECT_EQ(b.mfAnimOrChoreLength, a.mfAnimOrChoreLength);
        EXPECT_EQ(b.mComment, a.mComment);
        ASSERT_EQ(b.mCorrespondencePoints.GetSize(), 2);
        for (int32_t j = 0; j < 2; ++j)
            ExpectSamePoints(b.mCorrespondencePoints[j], a.mCorrespondencePoints[j]);
    }
    ASSERT_NE(read.GetGeometry2D(), nullptr);
    EXPECT_EQ(read.GetGeometryDimensions(), 2);
    const BlendGraph::Geometry2D& rows = *read.GetGeometry2D();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.at(0.0f).mSamples.GetSize(), 2);
    EXPECT_EQ(rows.at(0.0f).mSamples[1].mValue, 1);
    EXPECT_EQ(rows.at(2.0f).mSamples[0].mTime, 0.5f);
    // Written again, the bytes are the same.
    EXPECT_EQ(Write(read), bytes);
}

// Covers zero, one and three dimensions; the fixture's round trip covers two. Each case brings its
// own setter and check because every dimension count has a different container type.
TEST_F(BlendGraphData, GeometryOfEveryDimensionCountRoundTrips) {
    struct Case {
        int32_t dimensions;
        std::function<void(BlendGraph&)> set;
        std::function<bool(const BlendGraph&)> check;
    };
    const Case cases[] = {
        {0, [](BlendGraph&) {}, [](const BlendGraph& g) { return g.GetGeometryDimensions() == 0; }},
        {1,
         [](BlendGraph& g) {
             g.SetGeometry1D(Keys({{0.0f, 0}, {2.0f, 1}}));
         },
         [](const BlendGraph& g) {
             return g.GetGeometry1D() && g.GetGeometry1D()->mSamples.GetSize() == 2 &&
                    g.GetGeometry1D()->mSamples[1].mTime == 2.0f;
         }},
        {3,
         [](BlendGraph& g) {
             // The two layers hold two rows and one row, and one row has two keys, so the counts
             // at all three levels have to be read correctly.
             BlendGraph::Geometry3D layers;
             layers[1.0f][0.0f] = Keys({{0.0f, 0}});
             layers[1.0f][1.0f] = Keys({{0.0f, 1}, {1.0f, 2}});
             layers[4.0f][0.0f] = Keys({{3.0f, 2}});
             g.SetGeometry3D(layers);
         },
         [](const BlendGraph& g) {
             const BlendGraph::Geometry3D* l = g.GetGeometry3D();
             return l && l->size() == 2 && l->at(1.0f).size() == 2 &&
                    l->at(1.0f).at(1.0f).mSamples[1].mValue == 2 &&
                    l->at(4.0f).at(0.0f).mSamples[0].mTime == 3.0f;
         }},
    };
    for (const Case& c : cases) {
        BlendGraph graph;
        // Both counts are set because the geometry count decides which shape the reader expects
        // after the flag.
        graph.mNumDimensions = graph.mNumGeometryDimensions = c.dimensions;
        c.set(graph);
        BlendGraph read;
        ASSERT_EQ(Read(Write(graph), read), eMetaOp_Succeed) << c.dimensions;
        EXPECT_TRUE(c.check(read)) << c.dimensions;
        // A copy owns a geometry of its own.
        BlendGraph copy(read);
        // The source is cleared before the copy is checked. If the two shared one geometry, the
        // copy would lose it here.
        read.ClearGeometry();
        EXPECT_TRUE(c.check(copy)) << c.dimensions;
    }
}

TEST_F(BlendGraphData, AManagerRoundTrips) {
    BlendGraphManager manager;
    manager.mVersion = 3;
    // Every setting from here on differs from a new manager's, for example 0.5 against 0.3 and
    // false against true for the mover data, so a member left unread keeps its default and fails
    // the comparison.
    manager.mfTransitionTime = 0.5f;
    // The handles carry names only. No such files are made here, and the round trip must keep the
    // names without loading anything.
    manager.mhFreewalkStartGraph = Handle<BlendGraph>(Symbol("start.bgh"));
    manager.mhFreewalkLoopGraph = Handle<BlendGraph>(Symbol("loop.bgh"));
    manager.mhFreewalkStopGraph = Handle<BlendGraph>(Symbol("stop.bgh"));
    manager.mhTurnToFaceGraph = Handle<BlendGraph>(Symbol("turn.bgh"));
    manager.mIdleAnimOrChore.mhAnim = Handle<Animation>(Symbol("idle.anm"));
    manager.mbUseAlgorithmicHeadTurn = true;
    manager.mfMaxManualSteeringVelocityInDegrees = 600.0f;
    manager.mfMinManualSteeringVelocityInDegrees = 90.0f;
    manager.mfMaxLeanInPercentVelocity = 80.0f;
    manager.mfMinLeanInPercentVelocity = 40.0f;
    manager.mfWalkSpeedScale = 1.2f;
    manager.mfRunSpeedScale = 1.5f;
    manager.mbUseAnimationMoverData = false;
    const Bytes bytes = Write(manager);
    BlendGraphManager read;
    ASSERT_EQ(Read(bytes, read), eMetaOp_Succeed);
    ExpectSameManager(read, manager);
    EXPECT_EQ(Write(read), bytes);
    // The graphs by walk graph kind.
    EXPECT_EQ(read.GetGraphOfKind(1), &read.mhTurnToFaceGraph);
    EXPECT_EQ(read.GetGraphOfKind(2), &read.mhFreewalkStartGraph);
    EXPECT_EQ(read.GetGraphOfKind(3), &read.mhFreewalkLoopGraph);
    EXPECT_EQ(read.GetGraphOfKind(4), &read.mhFreewalkStopGraph);
    // Kinds 0 and 5 are the nearest values outside the range and answer null.
    EXPECT_EQ(read.GetGraphOfKind(0), nullptr);
    EXPECT_EQ(read.GetGraphOfKind(5), nullptr);
}

// The five settings the walk reads through a manager handle: the manager's
// own when it can be had, a new manager's for an empty handle and for one
// whose manager does not load.
TEST_F(BlendGraphData, ManagerSettingsThroughAHandle) {
    // Declared ahead of the handle that refers to it, so it is destroyed after that handle and
    // after the copies in the case table.
    BlendGraphManager tuned;
    tuned.mfMaxManualSteeringVelocityInDegrees = 600.0f;
    tuned.mfMinManualSteeringVelocityInDegrees = 90.0f;
    tuned.mfWalkSpeedScale = 1.2f;
    tuned.mfRunSpeedScale = 1.5f;
    tuned.mbUseAnimationMoverData = false;
    Handle<BlendGraphManager> held;
    // Registers the local object under a name, so the handle has a manager to give without any
    // file being stored.
    HandleObjectTable::CreateInfo(held, Symbol("tuned.bgm"), &tuned,
                                  GetMetaClassDescription<BlendGraphManager>(), false);
    // Stands for the expected answer in both fallback cases, whatever the defaults are.
    const BlendGraphManager fresh;
    const struct {
        const char* mWhat;
        Handle<BlendGraphManager> mHandle;
        const BlendGraphManager* mAnswers;
    } kCases[] = {
        {"empty", Handle<BlendGraphManager>(), &fresh},
        {"not loadable", Handle<BlendGraphManager>(Symbol("missing.bgm")), &fresh},
        {"held", held, &tuned},
    };
    namespace H = BlendGraphManagerHandle;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mWhat);
        EXPECT_EQ(H::GetMaxManualSteeringVelocity(c.mHandle),
                  c.mAnswers->mfMaxManualSteeringVelocityInDegrees);
        EXPECT_EQ(H::GetMinManualSteeringVelocity(c.mHandle),
                  c.mAnswers->mfMinManualSteeringVelocityInDegrees);
        EXPECT_EQ(H::GetWalkSpeedScale(c.mHandle), c.mAnswers->mfWalkSpeedScale);
        EXPECT_EQ(H::GetRunSpeedScale(c.mHandle), c.mAnswers->mfRunSpeedScale);
        EXPECT_EQ(H::GetUseAnimationMoverData(c.mHandle), c.mAnswers->mbUseAnimationMoverData);
    }
    // The literal numbers pin the fallback itself; the loop only shows that it agrees with a newly
    // constructed manager.
    EXPECT_EQ(H::GetMaxManualSteeringVelocity(Handle<BlendGraphManager>()), 700.0f);
    EXPECT_EQ(H::GetRunSpeedScale(Handle<BlendGraphManager>()), 1.37f);
}

// The upgrades end at different versions. Below 4 the geometry count is taken from mNumDimensions,
// below 5 a non-looping graph freezes all its parameters, and below 6 the packed flags are
// converted. The cases sit on both sides of each limit: version 4 non-looping, for instance, keeps
// its geometry count of 1 but still gets frozen parameters and converted flags.
TEST_F(BlendGraphData, OlderVersionsAreUpgradedOnRead) {
    struct Case {
        const char* what;
        int32_t version;
        int32_t type;
        bool frozenAll;        // every parameter frozen after the read
        bool geometryFollows;  // mNumGeometryDimensions taken from mNumDimensions
        bool flagsConverted;
    };
    const Case cases[] = {
        {"version 3 looping", 3, BlendGraph::eBlendgraph_Looping, false, true, true},
        {"version 3 non-looping", 3, BlendGraph::eBlendgraph_NonLooping, true, true, true},
        {"version 4 non-looping", 4, BlendGraph::eBlendgraph_NonLooping, true, false, true},
        {"version 4 looping", 4, BlendGraph::eBlendgraph_Looping, false, false, true},
        {"version 5 non-looping", 5, BlendGraph::eBlendgraph_NonLooping, false, false, true},
        {"version 6", 6, BlendGraph::eBlendgraph_NonLooping, false, false, false},
        {"version 8", 8, BlendGraph::eBlendgraph_Looping, false, false, false},
    };
    for (const Case& c : cases) {
        BlendGraph graph;
        graph.mVersion = c.version;
        graph.mNumDimensions = 2;
        // Deliberately unlike mNumDimensions, so the result tells whether the count was replaced
        // (2) or kept (1).
        graph.mNumGeometryDimensions = 1;
        graph.mBlendGraphType.mVal = c.type;
        graph.mParameters.PushBack(Symbol("a"));
        graph.mParameters.PushBack(Symbol("b"));
        // Shows whether the stored list survives. Freezing all parameters replaces the list with a
        // and b and does not append to it, so the size is 2 and not 3.
        graph.mFrozenParameterNames.PushBack(Symbol("kept"));
        BlendEntry entry;
        // The low part 0xE must stay in mFlags, while the bits 0xF0000 move to the ease-out words
        // when converted. An unconverted point keeps the whole word.
        entry.mCorrespondencePoints.PushBack(Point(0.0f, 0x000F000E));
        graph.mEntries.PushBack(entry);
        BlendGraph read;
        uint32_t flags = 0;
        // The raw writer is needed here, since the normal one would stamp the current version and
        // no upgrade would run.
        ASSERT_EQ(Read(WriteRaw(graph), read, &flags), eMetaOp_Succeed) << c.what;
        // Every version in the table is marked as converted, even 6 and 8, where none of the three
        // checked upgrades changes anything.
        EXPECT_TRUE(flags & MetaStream::eFlag_DataConverted) << c.what;
        EXPECT_EQ(read.mNumGeometryDimensions, c.geometryFollows ? 2 : 1) << c.what;
        if (c.frozenAll) {
            ASSERT_EQ(read.mFrozenParameterNames.GetSize(), 2) << c.what;
            EXPECT_EQ(read.mFrozenParameterNames[1], Symbol("b")) << c.what;
        } else {
            ASSERT_EQ(read.mFrozenParameterNames.GetSize(), 1) << c.what;
            EXPECT_EQ(read.mFrozenParameterNames[0], Symbol("kept")) << c.what;
        }
        const CorrespondencePoint& p = read.mEntries[0].mCorrespondencePoints[0];
        EXPECT_EQ(p.mFlags.mFlags, c.flagsConverted ? 0xEu : 0x000F000Eu) << c.what;
        EXPECT_EQ(p.mEaseOutStartFlags.mFlags, c.flagsConverted ? 0x3u : 0u) << c.what;
    }
    // Current data is not marked as converted.
    BlendGraph graph;
    // The counterpart to the cases above: the same raw writing at version 9 must leave the mark
    // clear.
    graph.mVersion = 9;
    uint32_t flags = 0;
    BlendGraph read;
    ASSERT_EQ(Read(WriteRaw(graph), read, &flags), eMetaOp_Succeed);
    EXPECT_FALSE(flags & MetaStream::eFlag_DataConverted);
}

// The first row traced: 0x000F000E keeps 0xE in mFlags, and its four bits 0xF0000 become 0x3 in
// the ease-out start word and 0x3 in the ease-out end word. The third row spreads 0x20, 0x40 and
// 0x80 over the other three ease words, each as 0x40. The sixth row shows that only 0xE of the low
// four bits remains.
TEST_F(BlendGraphData, PackedFlagWordsConvertToWindowWords) {
    struct Case {
        uint32_t old;
        uint32_t flags, easeOutOpen, easeOutClose, easeInOpen, easeInClose;
    };
    const Case cases[] = {
        {0x000F000E, 0xE, 0x3, 0x3, 0, 0},
        {0x10, 0, 0x40, 0, 0, 0},
        {0x20 | 0x40 | 0x80, 0, 0, 0x40, 0x40, 0x40},
        {0x100 | 0x800 | 0x1000 | 0x8000, 0, 0x10, 0x20, 0x10, 0x20},
        {0x100000 | 0x200000 | 0x400000 | 0x800000, 0, 0, 0, 0x3, 0x3},
        {0x1000000 | 0x8000000 | 0x10000000 | 0x80000000, 0, 0x4, 0x8, 0x4, 0x8},
        {0x2 | 0x4 | 0x8 | 0x1, 0xE, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CorrespondencePoint p = Point(0.0f, c.old);
        // A bit that no row produces is set beforehand, so overwriting the word instead of adding
        // to it would show. The row for 0x10 must end at 0x8040.
        p.mEaseOutStartFlags.Set(0x8000);  // new words keep what they held
        p.ConvertPackedFlags();
        EXPECT_EQ(p.mFlags.mFlags, c.flags) << std::hex << c.old;
        EXPECT_EQ(p.mEaseOutStartFlags.mFlags, c.easeOutOpen | 0x8000) << std::hex << c.old;
        // The other three ease words start empty, so they must equal the table exactly, which also
        // catches a bit sent to the wrong word.
        EXPECT_EQ(p.mEaseOutEndFlags.mFlags, c.easeOutClose) << std::hex << c.old;
        EXPECT_EQ(p.mEaseInStartFlags.mFlags, c.easeInOpen) << std::hex << c.old;
        EXPECT_EQ(p.mEaseInEndFlags.mFlags, c.easeInClose) << std::hex << c.old;
    }
}

// Missing constants are filled with 6 for the first dimension and 2 for those after it, up to
// three in all, so five dimensions still give only three values. Stored constants are kept: {9}
// with three dimensions becomes {9, 2, 2}, and four stored values for one dimension are not cut
// down.
TEST_F(BlendGraphData, DampeningDefaultsFillTheMissingDimensions) {
    struct Case {
        int32_t dimensions;
        std::vector<float> stored;
        std::vector<float> read;
    };
    const Case cases[] = {
        {2, {}, {6.0f, 2.0f}},
        {3, {9.0f}, {9.0f, 2.0f, 2.0f}},
        {1, {}, {6.0f}},
        {1, {1.0f, 2.0f, 3.0f, 4.0f}, {1.0f, 2.0f, 3.0f, 4.0f}},
        {5, {}, {6.0f, 2.0f, 2.0f}},
        {0, {}, {}},
    };
    for (const Case& c : cases) {
        BlendGraph graph;
        graph.mNumDimensions = c.dimensions;
        for (float k : c.stored)
            graph.mDampeningConstants.PushBack(k);
        // Stored by an older tool, without defaults.
        graph.mVersion = 9;
        BlendGraph read;
        ASSERT_EQ(Read(WriteRaw(graph), read), eMetaOp_Succeed);
        // Comparing whole vectors checks the length along with the values, so a constant too many
        // fails as well.
        std::vector<float> got(read.mDampeningConstants.begin(), read.mDampeningConstants.end());
        EXPECT_EQ(got, c.read) << c.dimensions;
    }
}

TEST_F(BlendGraphData, GeometryIsReadOnlyForOneToThreeDimensionsOfAVersionedGraph) {
    struct Case {
        const char* what;
        int32_t version;
        int32_t geometryDimensions;
        bool hasGeometry;
    };
    const Case cases[] = {
        {"1-D", 9, 1, true},
        {"no dimensions", 9, 0, false},
        {"four dimensions", 9, 4, false},
        {"version 0", 0, 1, false},
    };
    for (const Case& c : cases) {
        BlendGraph graph;
        graph.mVersion = c.version;
        // The same count goes into both members, so the geometry count is the one under test
        // whichever of them a version reads.
        graph.mNumDimensions = graph.mNumGeometryDimensions = c.geometryDimensions;
        // A stored 1-D geometry follows the flag: only a graph that may read
        // it takes it; the others stop after the flag.
        const Bytes bytes = WriteRaw(graph, [](MetaStream& s) {
            // Every case gets identical bytes after the members: a true flag and one row of two
            // keys. What the reader does with them therefore depends only on the version and the
            // dimension count.
            bool has = true;
            s.serialize_bool(has);
            KeyframedValue<int32_t> row = Keys({{0.0f, 0}, {1.0f, 1}});
            choretest::Serialize(row, s);
        });
        BlendGraph read;
        LogCapture log;
        // Leaving the geometry unread still counts as success, so the refusal can only be seen in
        // the missing geometry and, for four dimensions, in the log.
        ASSERT_EQ(Read(bytes, read), eMetaOp_Succeed) << c.what;
        EXPECT_EQ(read.GetGeometryDimensions() != 0, c.hasGeometry) << c.what;
        if (c.geometryDimensions == 4) {
            EXPECT_TRUE(log.Has("geometry of 4 dimensions")) << c.what;
        }
    }
}

// Two kinds of damage are tried: a valid stream that ends too early, and a complete one whose row
// count is impossible. In both the read must fail, write a log line and leave the graph without
// geometry.
TEST_F(BlendGraphData, TruncatedAndCorruptStreamsFailWithALogLine) {
    BlendGraph graph = Fixture();
    const Bytes bytes = Write(graph);
    // Every cut of the graph's bytes fails (or, cut inside the geometry,
    // leaves no geometry), logs and never reads past the end.
    int32_t failures = 0;
    // Starts with an empty stream and moves on three bytes at a time, always staying short of the
    // full length, which would succeed. A new graph and a new log capture for each cut keep one
    // result from hiding another.
    for (size_t cut = 0; cut < bytes.size(); cut += 3) {
        BlendGraph read;
        LogCapture log;
        const int32_t result = Read(Bytes(bytes.begin(), bytes.begin() + long(cut)), read);
        EXPECT_NE(result, eMetaOp_Succeed) << cut;
        EXPECT_TRUE(log.Has("blend graph")) << cut;
        EXPECT_EQ(read.GetGeometryDimensions(), 0) << cut;
        failures += result != eMetaOp_Succeed;
    }
    // Fails if the loop never ran, which would happen if the fixture had written no bytes.
    EXPECT_GT(failures, 0);
    // A geometry whose stored rows do not fit what is left.
    BlendGraph corrupt;
    corrupt.mVersion = 9;
    corrupt.mNumDimensions = corrupt.mNumGeometryDimensions = 2;
    const Bytes bad = WriteRaw(corrupt, [](MetaStream& s) {
        bool has = true;
        s.serialize_bool(has);
        // The count is large but still positive, so a test for negative numbers would not stop it.
        // No rows follow, so the reader has to notice that the stream cannot hold them.
        int32_t rows = 0x7FFFFFF0;
        s.serialize_int32(rows);
    });
    BlendGraph read;
    LogCapture log;
    EXPECT_NE(Read(bad, read), eMetaOp_Succeed);
    EXPECT_TRUE(log.Has("geometry cannot be read"));
    EXPECT_EQ(read.GetGeometryDimensions(), 0);
}

// Of points with equal times only the one stored last stays. Index 4 is at 0, index 1 at 0.1,
// indices 3, 5 and 6 share 0.3 and leave 6, and indices 0 and 2 share 0.5 and leave 2, which gives
// 4162.
TEST_F(BlendGraphData, PointsSortByTimeKeepingTheLastOfEqualTimes) {
    BlendEntry entry;
    const float times[] = {0.5f, 0.1f, 0.5f, 0.3f, 0.0f, 0.3f, 0.3f};
    for (int32_t i = 0; i < 7; ++i) {
        entry.mCorrespondencePoints.PushBack(Point(times[i]));
        // The index goes into the comment so that points with the same time can be told apart
        // after sorting.
        entry.mCorrespondencePoints[i].mComment = String(std::to_string(i).c_str());
    }
    std::vector<const CorrespondencePoint*> sorted;
    entry.GetSortedPoints(sorted);
    std::string order;
    for (const CorrespondencePoint* p : sorted)
        order += p->mComment.c_str();
    EXPECT_EQ(order, "4162");
    BlendEntry none;
    // The vector still holds four pointers from the first call, so this also shows that the
    // function clears its output when the entry has no points.
    none.GetSortedPoints(sorted);
    EXPECT_TRUE(sorted.empty());
}

// Kinds run from 1 to 16 and kind n is bit n - 1, so kind 1 is 0x1 and kind 16 is 0x8000. The two
// functions must be each other's inverse over that range, and 0 is the answer for anything outside
// it.
TEST_F(BlendGraphData, WindowKindsAndBits) {
    for (int32_t kind = 1; kind <= 16; ++kind) {
        EXPECT_EQ(CorrespondencePoint::WindowBit(kind), 0x1u << (kind - 1));
        EXPECT_EQ(CorrespondencePoint::WindowKind(0x1u << (kind - 1)), kind);
    }
    for (int32_t kind : {0, -1, 17, 32})
        EXPECT_EQ(CorrespondencePoint::WindowBit(kind), 0u) << kind;
    // These are no bit at all, two bits at once, the first bit past kind 16, the top bit, and all
    // sixteen bits together. Only a single bit among the low sixteen names a kind.
    for (uint32_t bit : {0u, 0x3u, 0x10000u, 0x80000000u, 0xFFFFu})
        EXPECT_EQ(CorrespondencePoint::WindowKind(bit), 0) << bit;
}

TEST_F(BlendGraphData, TheFuzzSeedsAreTheFixtures) {
    BlendGraph graph = Fixture();
    // StreamFile is used here in place of Write, because the committed seeds are whole stream
    // files and not just the data section.
    const Bytes graphFile = choretest::StreamFile([&](MetaStream& s) { choretest::Serialize(graph, s); });
    ExpectCommittedSeed("animation/fuzzbgraph", "fixture.bgh",
                        std::string(graphFile.begin(), graphFile.end()));
    // A small graph that needs all the upgrades: version 3 is below each limit, the type is
    // non-looping and its point carries packed flags. mNumGeometryDimensions is left alone because
    // the reader takes it from mNumDimensions, here 1, which matches the single row written after
    // the flag.
    BlendGraph old;
    old.mVersion = 3;
    old.mNumDimensions = 1;
    old.mBlendGraphType.mVal = BlendGraph::eBlendgraph_NonLooping;
    old.mParameters.PushBack(Symbol("speed"));
    BlendEntry entry;
    entry.mCorrespondencePoints.PushBack(Point(0.25f, 0x000F000E));
    old.mEntries.PushBack(entry);
    const Bytes oldFile = choretest::StreamFile([&](MetaStream& s) {
        // Member-by-member writing keeps version 3 in the file, and the flag and the row then have
        // to be added by hand in the order the reader takes them.
        Meta::DefaultSerialize(&old, GetMetaClassDescription<BlendGraph>(), nullptr, &s);
        bool has = true;
        s.serialize_bool(has);
        KeyframedValue<int32_t> row = Keys({{0.0f, 0}, {1.0f, 0}});
        choretest::Serialize(row, s);
    });
    ExpectCommittedSeed("animation/fuzzbgraph", "version3.bgh", std::string(oldFile.begin(), oldFile.end()));
    BlendGraphManager manager;
    // One named graph is enough to put a filled handle beside empty ones in the manager's seed.
    manager.mhFreewalkLoopGraph = Handle<BlendGraph>(Symbol("loop.bgh"));
    const Bytes managerFile = choretest::StreamFile([&](MetaStream& s) { choretest::Serialize(manager, s); });
    ExpectCommittedSeed("animation/fuzzbgraph", "fixture.bgm",
                        std::string(managerFile.begin(), managerFile.end()));
}

}  // namespace blendgraph_test
