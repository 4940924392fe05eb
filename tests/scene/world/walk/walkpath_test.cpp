// Walk paths and their segments: sampling by distance, the order table,
// reaching the destination, removing and replacing points, the tool's point
// editing, the curve and animation-driven segments, ray and closest-point
// tests, and the stored form (unknown classes, oversized counts, the named
// paths of chores in binary and JSON).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/meta/system/stream/metastreamjson.h"
#include "support/goldenstream.h"
#include "scene/walkboxestest.h"

namespace walkpath_test {

using walkboxestest::Bytes;
using walkboxestest::Near;
using walkboxestest::Points;

constexpr float kPi = 3.14159265358979f;

// The pointer returned is owned by whoever takes it next: a path it is pushed to, or a unique_ptr.
// No test deletes a segment after pushing it, so don't also keep one in an owner of its own.
PathSegment* Straight(const Vector3& a, const Vector3& b) { return new PathSegment(a, b); }

HermiteCurvePathSegment* Curve(const Vector3& a, const Vector3& aDir, const Vector3& b, const Vector3& bDir) {
    auto* s = new HermiteCurvePathSegment();
    s->SetStart(a);
    s->SetEnd(b);
    s->SetStartDirection(aDir);
    s->SetEndDirection(bDir);
    // Recompute must come after all four setters, since the arc-length table depends on both ends
    // and both directions. A setter called later would need another Recompute before lengths or
    // samples are read.
    s->Recompute();
    return s;
}

AnimationDrivenPathSegment* Animated(const Vector3& a, const Vector3& b, const Vector3& aDir,
                                     const Vector3& bDir) {
    auto* s = new AnimationDrivenPathSegment();
    s->SetStartDirection(aDir);
    s->SetEndDirection(bDir);
    s->mAnimType.mVal = AnimationDrivenPathSegment::eStartType;
    s->SetStart(a);
    s->SetEnd(b);
    return s;
}

// A path through the points, straight segments pushed at the back.
void Through(WalkPath& path, const std::vector<Vector3>& points) {
    // n points give n - 1 segments. Writing the test as i + 1 < size avoids an unsigned underflow,
    // but the list must still hold at least one point, because front() and back() are read below.
    for (size_t i = 0; i + 1 < points.size(); ++i)
        path.PushBack(Straight(points[i], points[i + 1]));
    path.SetEnds(points.front(), points.back());
}

// The path, written with its stored form; with `blocked`, inside a block
// and followed by the marker 77.
Bytes WritePath(WalkPath& path, bool blocked) {
    Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol("walk path"), nullptr);
    MetaStream stream;
    bool compress = false;
    EXPECT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
    if (blocked) stream.BeginBlock();
    EXPECT_EQ(Meta::PerformOperation(&path, GetMetaClassDescription<WalkPath>(), nullptr,
                                     MetaOperation_Serialize, &stream),
              eMetaOp_Succeed);
    if (blocked) {
        stream.EndBlock();
        // The marker is a variable because serialize_int32 takes a reference and serves reading as
        // well as writing. It is written after EndBlock, so it lies outside the path's block.
        int32_t marker = 77;
        stream.serialize_int32(marker);
    }
    // The stream is closed before the bytes are collected, so that everything written has reached
    // the memory stream by then.
    EXPECT_GT(stream.Close(), 0u);
    return containertest::ReadWhole(out);
}

struct ReadBack {
    // The start value of -1 keeps a reader that failed to attach apart from an operation that ran
    // and failed, and a marker of 0 can't be mistaken for the 77 that was written.
    int32_t result = -1;
    int32_t marker = 0;
};

ReadBack ReadPath(const Bytes& bytes, WalkPath& path, bool blocked) {
    ReadBack back;
    MetaStream stream;
    if (!AttachReader(stream, bytes)) return back;
    if (blocked) stream.BeginBlock();
    back.result = Meta::PerformOperation(&path, GetMetaClassDescription<WalkPath>(), nullptr,
                                         MetaOperation_Serialize, &stream);
    if (blocked) {
        // Ending the block moves the stream to the block's end however much of it was consumed.
        // That lets the marker be read even when the path stopped early; `blocked` must match the
        // value used for writing.
        stream.EndBlock();
        stream.serialize_int32(back.marker);
    }
    stream.Close();
    return back;
}

// Replaces the stored class Symbol of the segment with `index` (in walking
// order) by `replacement`. The segments come after the header's version
// table, which names the classes too: the search runs from the end.
void ReplaceClass(Bytes& bytes, const WalkPath& path, int32_t index, const Symbol& replacement) {
    // Counting runs backwards, so the walking index is turned round: with four segments, index 2
    // becomes 4 - 1 - 2 = 1, the second class found from the end.
    const int32_t fromEnd = path.GetSegmentCount() - 1 - index;
    int32_t seen = 0;
    // Class symbols sit at arbitrary byte offsets, so each position is compared with memcmp
    // instead of through a 64-bit pointer. The buffer must hold more than eight bytes, or the
    // unsigned subtraction wraps.
    for (size_t at = bytes.size() - 8; at-- > 0;) {
        for (int32_t k = WalkPath::eKind_Straight; k <= WalkPath::eKind_AnimationDriven; ++k) {
            const uint64_t crc = WalkPath::DescriptionOf(k)->GetCleanTypeSymbol().GetCRC();
            if (std::memcmp(&bytes[at], &crc, 8) != 0) continue;
            if (seen++ == fromEnd) {
                const uint64_t other = replacement.GetCRC();
                // Only the eight bytes of the symbol change. The replaced segment's data stays in
                // place with its old length, as it would if a file named a class this program does
                // not have.
                std::memcpy(&bytes[at], &other, 8);
                return;
            }
        }
    }
    ADD_FAILURE() << "segment " << index << " of " << path.GetSegmentCount() << " not found";
}

std::string JsonOf(void* object, MetaClassDescription* type) {
    MetaStream_JSON stream;
    bool compress = false;
    EXPECT_TRUE(stream.BeginWrite(nullptr, &compress));
    EXPECT_EQ(Meta::PerformOperation(object, type, nullptr, MetaOperation_Serialize, &stream),
              eMetaOp_Succeed);
    Ptr<DataStream> text;
    stream.CloseAndDetachStream(text);
    // If no stream comes back the text is empty, so a caller should check for that before
    // comparing or parsing it.
    const Bytes bytes = text ? containertest::ReadWhole(text) : Bytes();
    return std::string(bytes.begin(), bytes.end());
}

int32_t FromJson(const std::string& text, void* object, MetaClassDescription* type) {
    const Bytes bytes(text.begin(), text.end());
    MetaStream_JSON stream;
    bool compress = false;
    // An attach failure gives -1, so it can't be taken for a success of the read.
    if (!stream.Attach(MakeMemoryStream(bytes), MetaStream::eMode_Read, &compress)) return -1;
    const int32_t result = Meta::PerformOperation(object, type, nullptr, MetaOperation_Serialize, &stream);
    stream.Close();
    return result;
}

void ExpectSamePoints(const std::vector<Vector3>& got, const std::vector<Vector3>& want) {
    // The size assertion has to come first, since the loop indexes both lists. In a helper it
    // leaves only this function, and the calling test carries on with its remaining checks.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(Near(got[i], want[i])) << i << ": " << walkboxestest::Text(got[i]);
}

}  // namespace walkpath_test

using namespace walkpath_test;
using WalkPathSampling = walkboxestest::WalkTest;
using WalkPathOrder = walkboxestest::WalkTest;
using WalkPathEditing = walkboxestest::WalkTest;
using PathSegments = walkboxestest::WalkTest;
using WalkPathStored = walkboxestest::WalkTest;

TEST_F(WalkPathSampling, SegmentsAndPathsAnswerByDistance) {
    PathSegment fiveLong({0, 0, 0}, {3, 0, 4});
    PathSegment point({1, 1, 1}, {1, 1, 1});
    WalkPath twoThenThree;
    Through(twoThenThree, {{0, 0, 0}, {2, 0, 0}, {2, 0, 3}});
    WalkPath empty;
    struct Case {
        const char* name;
        std::function<Vector3()> sample;
        Vector3 want;
        int32_t segment;  // reached, or -1 when not asked
    };
    int32_t reached = -2;
    const auto onPath = [&](float d) {
        // The distance is captured by value because the inner function outlives this call's
        // parameter. The path and `reached` are captured by reference, and they outlive the table
        // of cases.
        return [&, d] { return twoThenThree.GetPointAtDistanceAndSegment(d, &reached); };
    };
    // On the 2 + 3 path, 3.5 falls 1.5 into the second segment and gives (2, 0, 1.5). A distance
    // of exactly 2 belongs to the segment that starts there. Values outside the path are held at
    // its ends, and a segment of zero length must answer without dividing by its length.
    const std::vector<Case> cases = {
        {"3-4-5 past its end", [&] { return fiveLong.GetPointAtDistance(10); }, {3, 0, 4}, -1},
        {"3-4-5 before its start", [&] { return fiveLong.GetPointAtDistance(-1); }, {0, 0, 0}, -1},
        {"3-4-5 halfway", [&] { return fiveLong.GetPointAtDistance(2.5f); }, {1.5f, 0, 2}, -1},
        {"zero length, positive distance", [&] { return point.GetPointAtDistance(1); }, {1, 1, 1}, -1},
        {"2 + 3 at 1", onPath(1), {1, 0, 0}, 0},
        {"2 + 3 at 2: the second segment answers", onPath(2), {2, 0, 0}, 1},
        {"2 + 3 at 3.5", onPath(3.5f), {2, 0, 1.5f}, 1},
        {"2 + 3 at 6: past the end", onPath(6), {2, 0, 3}, 1},
        {"2 + 3 at -1", onPath(-1), {0, 0, 0}, 0},
        {"empty path", [&] { return empty.GetPointAtDistance(1); }, {0, 0, 0}, -1},
    };
    EXPECT_FLOAT_EQ(fiveLong.GetLength(), 5.0f);
    EXPECT_FLOAT_EQ(twoThenThree.GetLength(), 5.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects -2, so a sampler that never writes the segment index is noticed and
        // can't pass on the previous case's answer.
        reached = -2;
        const Vector3 got = c.sample();
        EXPECT_TRUE(Near(got, c.want)) << walkboxestest::Text(got);
        if (c.segment >= 0) {
            EXPECT_EQ(reached, c.segment);
        }
    }
}

TEST_F(WalkPathSampling, AWalkPlayerSamplesTheFirstChordOrSkipsIt) {
    WalkPath path;
    Through(path, {{0, 0, 0}, {2, 0, 0}, {2, 0, 3}});
    walkboxestest::FakePlayer player;
    struct Case {
        const char* name;
        int32_t state;
        bool walkingFirst;
        int32_t segment;  // the caller's
        float distance;
        Vector3 want;
        int32_t reached;
    };
    // Distances count from the start of the path even when a later segment is given: 2.5 from
    // segment 1 is 0.5 into it, at (2, 0, 0.5). Only the start animation leaves the path, where 3
    // along a first chord of length 2 gives (3, 0, 0).
    const std::vector<Case> cases = {
        {"the start animation: along the first chord, unclamped",
         WalkController::eWalk_Inactive,
         false,
         0,
         3,
         {3, 0, 0},
         0},
        {"walking the first segment: the plain walk",
         WalkController::eWalk_Inactive,
         true,
         0,
         3,
         {2, 0, 1},
         1},
        {"from the second segment", WalkController::eWalk_Inactive, true, 1, 2.5f, {2, 0, 0.5f}, 1},
        {"stopping: the last segment", WalkController::eWalk_Stopping, false, 0, 4, {2, 0, 2}, 1},
        {"past the end", WalkController::eWalk_Inactive, true, 1, 9, {2, 0, 3}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player.mState = c.state;
        player.mbWalkingFirst = c.walkingFirst;
        // The segment is both input and output: the sampler starts from it and writes back the one
        // it reached. Hence the copy, which leaves the table of cases unchanged.
        int32_t segment = c.segment;
        const Vector3 got = path.GetPointAtDistanceAnimated(c.distance, &player, &segment);
        EXPECT_TRUE(Near(got, c.want)) << walkboxestest::Text(got);
        EXPECT_EQ(segment, c.reached);
    }
}

TEST_F(WalkPathOrder, FrontPushesReverseTheTableAndItGrows) {
    WalkPath path;
    PathSegment* a = Straight({2, 0, 0}, {3, 0, 0});
    PathSegment* b = Straight({1, 0, 0}, {2, 0, 0});
    PathSegment* c = Straight({0, 0, 0}, {1, 0, 0});
    a->SetTriIndex(7);
    path.PushFrontWithNode(a);
    path.PushFront(b);
    path.PushFrontWithNode(c);
    // The table runs opposite to the walk, with the last segment at index 0 and the first at the
    // back. Walking index i is therefore entry count - 1 - i: segment 0 is c, stored at index 2 of
    // three.
    EXPECT_EQ(path.GetOrderTable(), (std::vector<PathBase*>{a, b, c}));
    EXPECT_EQ(path.GetFirstSegment(), c);
    EXPECT_EQ(c->GetNext(), b);
    EXPECT_EQ(b->GetNext(), a);
    EXPECT_EQ(path.GetSegment(0), c);
    EXPECT_EQ(path.GetSegment(2), a);
    EXPECT_EQ(path.GetPointCount(), 4);
    // Three segments have four points. No segment starts at the last point, so point 3 is answered
    // by the segment that ends there.
    EXPECT_EQ(path.GetSegmentForPoint(3), a);
    // Only a carries a triangle index. b was pushed without its node, and c was pushed with it but
    // has no index set, so neither of them adds an entry.
    EXPECT_EQ(path.GetNodeIds(), (Set<int32_t>{7}));
    // Out of range: nothing, and nothing changes.
    EXPECT_EQ(path.GetSegment(3), nullptr);
    EXPECT_EQ(path.GetSegment(-1), nullptr);
    EXPECT_EQ(path.GetSegmentKind(3), WalkPath::eKind_None);
    // Points run from 0 to 3 here, so 4 is the first invalid one. Both refusals must leave the
    // three segments in place.
    EXPECT_FALSE(path.RemovePoint(4));
    EXPECT_FALSE(path.RemovePoint(-1));
    EXPECT_EQ(path.GetSegmentCount(), 3);

    // Past the 64 reserved entries.
    WalkPath long_;
    std::vector<PathBase*> pushed;
    for (int32_t i = 0; i < 200; ++i) {
        // Each new segment ends where the one pushed before it starts: the first covers 199 to 200
        // in x and the last 0 to 1. The walk is therefore continuous, and a point's x equals its
        // distance along the path.
        pushed.push_back(Straight({float(199 - i), 0, 0}, {float(200 - i), 0, 0}));
        long_.PushFront(pushed.back());
    }
    EXPECT_EQ(long_.GetOrderTable(), pushed);
    EXPECT_EQ(long_.GetSegment(0), pushed.back());
    EXPECT_EQ(long_.GetSegment(199), pushed.front());
    EXPECT_FLOAT_EQ(long_.GetLength(), 200.0f);
    WalkPath copy(long_);
    EXPECT_EQ(copy.GetSegmentCount(), 200);
    // Different pointers at the same walking index show that the copy has segments of its own.
    // Sampling it afterwards proves that its table refers to those and is in the right order.
    EXPECT_NE(copy.GetSegment(5), long_.GetSegment(5));
    EXPECT_TRUE(Near(copy.GetPointAtDistance(150.5f), {150.5f, 0, 0}));
}

TEST_F(WalkPathOrder, TheDestinationIsReachedWithinAHundredth) {
    for (const auto& [shortBy, reaches] :
         std::vector<std::pair<float, bool>>{{0.0f, true}, {0.005f, true}, {0.02f, false}, {1.0f, false}}) {
        SCOPED_TRACE(shortBy);
        WalkPath path;
        Through(path, {{0, 0, 0}, {4.0f - shortBy, 0, 0}});
        // Through records where the path really ends, and this call records where it was asked to
        // go. The two are compared with a tolerance: a gap of 0.005 counts as arrived and one of
        // 0.02 does not.
        path.SetRequestedEnds({0, 0, 0}, {4, 0, 0});
        EXPECT_EQ(path.ReachesDestination(), reaches);
    }
}

TEST_F(WalkPathOrder, TheDirectionSettersStoreUnitVectorsAndForwardForZero) {
    const struct {
        Vector3 mGiven;
        Vector3 mStored;
    } kCases[] = {{{0, 0, 0}, {0, 0, 1}}, {{3, 0, 4}, {0.6f, 0, 0.8f}}, {{0, 0, -2}, {0, 0, -1}},
                  {{5e-5f, 0, 0}, {0, 0, 1}}};
    for (const auto& c : kCases) {
        WalkPath path;
        // (3, 0, 4) has length 5 and is stored as (0.6, 0, 0.8). A length of 5e-5 is treated as
        // zero and gives +z, so tiny differences between points don't become arbitrary directions.
        path.SetStartDirection(c.mGiven);
        path.SetEndDirection(c.mGiven);
        EXPECT_TRUE(Near(path.mStartDirection, c.mStored)) << c.mGiven.x;
        EXPECT_TRUE(Near(path.mEndDirection, c.mStored)) << c.mGiven.x;
    }
}

TEST_F(WalkPathOrder, TheEndDirectionSetterMakesTheCallersVectorUnit) {
    const struct {
        Vector3 mGiven;
        Vector3 mStored;
    } kCases[] = {{{0, 0, 0}, {0, 0, 1}}, {{3, 0, 4}, {0.6f, 0, 0.8f}}, {{0, -2, 0}, {0, -1, 0}}};
    for (const auto& c : kCases) {
        WalkPath path;
        // The setter needs a modifiable vector because it writes the unit form back into its
        // argument, and the caller's original length is lost. The vertical case shows that the y
        // part is kept and not flattened.
        Vector3 direction = c.mGiven;
        path.SetEndDirection(direction);
        EXPECT_TRUE(Near(direction, c.mStored)) << c.mGiven.y;
        EXPECT_TRUE(Near(path.mEndDirection, c.mStored)) << c.mGiven.y;
    }
}

TEST_F(WalkPathEditing, RemovingAndReplacingPointsKeepsTheChain) {
    const std::vector<Vector3> points = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {2, 0, 1}};
    struct Case {
        const char* name;
        int32_t point;
        std::vector<Vector3> left;
        Vector3 start, end;
    };
    const std::vector<Case> cases = {
        {"the first point", 0, {{1, 0, 0}, {1, 0, 1}, {2, 0, 1}}, {1, 0, 0}, {2, 0, 1}},
        {"a middle point", 1, {{0, 0, 0}, {1, 0, 1}, {2, 0, 1}}, {0, 0, 0}, {2, 0, 1}},
        {"the last point", 3, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}}, {0, 0, 0}, {1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WalkPath path;
        Through(path, points);
        ASSERT_TRUE(path.RemovePoint(c.point));
        // Removing point 1 joins its neighbours, so (0, 0, 0) now leads straight to (1, 0, 1).
        // Removing an end point drops one segment and moves the path's start or end to the next
        // remaining point.
        ExpectSamePoints(Points(path), c.left);
        EXPECT_TRUE(Near(path.mStart, c.start));
        EXPECT_TRUE(Near(path.mEnd, c.end));
        EXPECT_EQ(path.GetOrderTable().size(), 2u);
        EXPECT_TRUE(walkboxestest::IsContinuous(path));
    }
    // Removing the first point takes the first segment's end direction: the next chord.
    WalkPath path;
    Through(path, points);
    ASSERT_TRUE(path.RemovePoint(0));
    EXPECT_TRUE(Near(path.mStartDirection, {0, 0, 1}));

    // The agent starts off the path: a curve from it to the first end.
    WalkPath off;
    Through(off, points);
    // The old first segment, (0, 0, 0) to (1, 0, 0), gives way to a curve from the agent's
    // position to that same end. The count stays at three and the rest of the chain is untouched.
    off.ReplaceFirstSegment({0, 0, -1});
    ASSERT_EQ(off.GetSegmentCount(), 3);
    EXPECT_EQ(off.GetSegmentKind(0), WalkPath::eKind_Hermite);
    PathBase* curve = off.GetSegment(0);
    EXPECT_TRUE(Near(curve->GetStart(), {0, 0, -1}));
    EXPECT_TRUE(Near(curve->GetEnd(), {1, 0, 0}));
    const float root = std::sqrt(0.5f);
    // The curve sets off along its chord, (1, 0, 0) - (0, 0, -1) = (1, 0, 1), which as a unit
    // vector has sqrt(0.5) in x and z. It arrives facing along the next segment, +z.
    EXPECT_TRUE(Near(curve->GetStartDirection(), {root, 0, root}));
    EXPECT_TRUE(Near(curve->GetEndDirection(), {0, 0, 1}));
    EXPECT_EQ(off.GetOrderTable().back(), curve);
}

TEST_F(WalkPathEditing, TheToolInsertsPointsOfEitherKind) {
    WalkPath path;
    // Points exist only as the ends of segments, so a first point can't be stored alone and needs
    // a segment of almost no length to hold it.
    path.AppendPoint({0, 0, 0}, {}, WalkPath::eKind_Hermite);
    // A placeholder of 1e-6 along every axis, facing +z.
    ASSERT_EQ(path.GetSegmentCount(), 1);
    // The tolerance of 1e-7 is smaller than the placeholder's 1e-6 offset, so an end left exactly
    // at the start would fail here.
    EXPECT_TRUE(Near(path.mEnd, {1e-6f, 1e-6f, 1e-6f}, 1e-7f));
    EXPECT_TRUE(Near(path.mStartDirection, {0, 0, 1}));
    // The next point becomes the placeholder's end, of the kind asked for.
    path.AppendPoint({2, 0, 0}, {}, WalkPath::eKind_Straight);
    ASSERT_EQ(path.GetSegmentCount(), 1);
    EXPECT_EQ(path.GetSegmentKind(0), WalkPath::eKind_Straight);
    EXPECT_TRUE(Near(path.mEnd, {2, 0, 0}));
    path.AppendPoint({2, 0, 2}, {}, WalkPath::eKind_Hermite);
    path.InsertPoint(0, {-2, 0, 0}, {}, WalkPath::eKind_Straight);
    // Kind 0 splits a segment into two of its own kind.
    path.InsertPoint(2, {1, 0, 0.5f}, {}, WalkPath::eKind_None);
    ExpectSamePoints(Points(path), {{-2, 0, 0}, {0, 0, 0}, {1, 0, 0.5f}, {2, 0, 0}, {2, 0, 2}});
    EXPECT_EQ(walkboxestest::Kinds(path),
              (std::vector<int32_t>{WalkPath::eKind_Straight, WalkPath::eKind_Straight,
                                    WalkPath::eKind_Straight, WalkPath::eKind_Hermite}));
    EXPECT_TRUE(Near(path.mStart, {-2, 0, 0}));
    EXPECT_TRUE(Near(path.mEnd, {2, 0, 2}));
    EXPECT_TRUE(Near(path.mEndDirection, {0, 0, 1}));
    EXPECT_TRUE(Near(path.GetPoint(2), {1, 0, 0.5f}));
    // An index past the last point gives the last point, unlike GetSegment, which answers null
    // when out of range.
    EXPECT_TRUE(Near(path.GetPoint(9), {2, 0, 2}));
    // Point 4 is the last one, so moving it has to update the end recorded on the path as well as
    // the end of the final segment.
    path.SetPoint(4, {3, 0, 2});
    EXPECT_TRUE(Near(path.mEnd, {3, 0, 2}));
    EXPECT_FLOAT_EQ(path.GetLengthOfSegments(1), 2.0f);
    EXPECT_TRUE(walkboxestest::IsContinuous(path));
}

TEST_F(PathSegments, CurvesAndAnimationDrivenSegmentsKeepTheirRules) {
    // Directions along the chord: a straight line, still finely tabled.
    std::unique_ptr<HermiteCurvePathSegment> line(Curve({0, 0, 0}, {4, 0, 0}, {4, 0, 0}, {4, 0, 0}));
    EXPECT_GE(line->GetArcLengthTable().GetNumKeys(), 33);
    EXPECT_NEAR(line->GetLength(), 4.0f, 1e-4f);
    EXPECT_TRUE(Near(line->GetPointAtDistance(-1), {0, 0, 0}));
    EXPECT_TRUE(Near(line->GetPointAtDistance(9), {4, 0, 0}));
    // The position comes from a table of arc lengths and not from an exact formula, hence the
    // wider tolerance for a point inside the curve than for its ends.
    EXPECT_TRUE(Near(line->GetPointAtDistance(1), {1, 0, 0}, 1e-3f));
    // A zero direction is +z.
    std::unique_ptr<HermiteCurvePathSegment> turn(Curve({0, 0, 0}, {}, {1, 0, 1}, {1, 0, 0}));
    EXPECT_EQ(turn->GetStartDirection(), Vector3(0, 0, 1));
    EXPECT_GT(turn->GetLength(), std::sqrt(2.0f));
    std::unique_ptr<AnimationDrivenPathSegment> still(Animated({0, 0, 0}, {0, 0, 1}, {}, {}));
    EXPECT_EQ(still->GetStartDirection(), Vector3(0, 0, 1));

    struct Heading {
        Vector3 from, to;
        float change;
    };
    // Measured as the angle from +z toward +x, the last row goes from -pi + 0.01 to pi - 0.01. The
    // raw difference is about 2 pi - 0.02 and must wrap to -0.02. Exact half turns keep the sign
    // of their difference, so both pi and -pi occur.
    for (const Heading& h : std::vector<Heading>{{{0, 0, 1}, {0, 0, -1}, kPi},
                                                 {{1, 0, 0}, {-1, 0, 0}, -kPi},
                                                 {{0, 0, 1}, {1, 0, 0}, kPi / 2},
                                                 {{-0.01f, 0, -1}, {0.01f, 0, -1}, -0.02f}}) {
        std::unique_ptr<AnimationDrivenPathSegment> s(Animated({0, 0, 0}, {0, 0, 1}, h.from, h.to));
        EXPECT_NEAR(s->GetHeadingChange(), h.change, 1e-4f) << walkboxestest::Text(h.to);
    }

    // A straight segment's end direction follows the next segment.
    WalkPath path;
    path.PushBack(Straight({0, 0, 0}, {1, 0, 0}));
    path.PushBack(Curve({1, 0, 0}, {0, 0, 1}, {1, 0, 2}, {0, 0, 1}));
    // The chord points along +x, but a following segment decides the end direction. Without one
    // the answer is the chord itself at full length, as the unlinked segment below shows with (0,
    // 0, 3).
    EXPECT_EQ(path.GetSegment(0)->GetEndDirection(), Vector3(0, 0, 1));
    PathSegment last({0, 0, 0}, {0, 0, 3});
    EXPECT_EQ(last.GetEndDirection(), Vector3(0, 0, 3));
}

TEST_F(PathSegments, RotationSettersTakeTheLevelForwardOfTheOrientation) {
    // A quarter turn about +y: forward (0, 0, 1) becomes the x axis.
    const Quaternion quarter(Vector3(0, 1, 0), kPi / 2);
    const Vector3 forward = PathBase::ForwardOf(quarter);
    // The sign of x is left open, so the test does not depend on which way a positive angle turns.
    // The segments are compared with this vector and not with a fixed axis.
    ASSERT_NEAR(std::fabs(forward.x), 1.0f, 1e-4f);
    std::unique_ptr<HermiteCurvePathSegment> curve(Curve({0, 0, 0}, {0, 0, 1}, {0, 0, 4}, {0, 0, 1}));
    std::unique_ptr<AnimationDrivenPathSegment> animated(Animated({0, 0, 0}, {0, 0, 4}, {0, 0, 1}, {0, 0, 1}));
    PathSegment straight({0, 0, 0}, {0, 0, 4});
    PathBase* turned[] = {curve.get(), animated.get()};
    for (PathBase* segment : turned) {
        segment->SetStartRotation(quarter);
        segment->SetEndRotation(quarter);
        EXPECT_TRUE(Near(segment->GetStartDirection(), forward)) << walkboxestest::Text(segment->GetStartDirection());
        EXPECT_TRUE(Near(segment->GetEndDirection(), forward)) << walkboxestest::Text(segment->GetEndDirection());
    }
    // A straight segment's directions follow its chord alone.
    straight.SetStartRotation(quarter);
    straight.SetEndRotation(quarter);
    EXPECT_EQ(straight.GetStartDirection(), Vector3(0, 0, 4));
    EXPECT_EQ(straight.GetEndDirection(), Vector3(0, 0, 4));
}

TEST_F(PathSegments, RaysHitWithinATenthAndDegenerateSegmentsIgnoreTheOffset) {
    PathSegment segment({0, 0, 0}, {1, 0, 0});
    struct Case {
        float height;
        bool hit;
    };
    // The limit is exclusive: 0.09 hits and 0.1 does not. The distance returned is the gap between
    // ray and segment, not the 5 units the ray travels, and the hit point lies on the segment.
    for (const Case& c : std::vector<Case>{{0.0f, true}, {0.09f, true}, {0.1f, false}, {0.5f, false}}) {
        SCOPED_TRACE(c.height);
        float distance = -1;
        Vector3 hit;
        EXPECT_EQ(segment.IntersectsRay({0.5f, c.height, -5}, {0, 0, 1}, distance, hit), c.hit);
        if (c.hit) {
            EXPECT_NEAR(distance, c.height, 1e-5f);
            EXPECT_TRUE(Near(hit, {0.5f, 0, 0}));
        }
    }
    std::unique_ptr<HermiteCurvePathSegment> curve(Curve({0, 0, 0}, {0, 0, 1}, {2, 0, 2}, {1, 0, 0}));
    float distance = -1;
    Vector3 hit;
    EXPECT_FALSE(curve->IntersectsRay({5, 0, -5}, {0, 0, 1}, distance, hit));
    // The first ray aims at the middle of the chord, which a bent curve need not pass within reach
    // of. The second drops onto a point taken from the curve itself, so at least one of them has
    // to hit.
    EXPECT_TRUE(
        curve->IntersectsRay({1, 5, 1}, {0, -1, 0}, distance, hit) ||
        curve->IntersectsRay(curve->GetPointAtDistance(1) + Vector3(0, 5, 0), {0, -1, 0}, distance, hit));

    // Closest points: the offset turns with the segment; a point segment
    // answers its start at along 0.
    Vector3 closest;
    float along = -1;
    segment.GetClosestPoint(closest, {0.5f, 0, 1}, distance, along, {0, 0, 0});
    EXPECT_TRUE(Near(closest, {0.5f, 0, 0}));
    EXPECT_NEAR(distance, 1.0f, 1e-5f);
    EXPECT_NEAR(along, 0.5f, 1e-5f);
    PathSegment point({2, 0, 2}, {2, 0, 2});
    // Start and end coincide, so there is no direction to turn the offset (1, 1, 1) by. The start
    // must come back without it, and without a division by the zero length.
    point.GetClosestPoint(closest, {5, 0, 5}, distance, along, {1, 1, 1});
    EXPECT_TRUE(Near(closest, {2, 0, 2}));
    EXPECT_EQ(along, 0.0f);
}

TEST_F(WalkPathStored, EveryKindReadsBackAndUnknownClassesEndThePath) {
    const auto make = [](WalkPath& path) {
        path.SetName("to the door");
        path.PushBack(Animated({0, 0, 0}, {0, 0, 0.5f}, {0, 0, 1}, {0, 0, 1}));
        path.PushBack(Straight({0, 0, 0.5f}, {0, 0, 2}));
        path.PushBack(Curve({0, 0, 2}, {0, 0, 1}, {2, 0, 3}, {1, 0, 0}));
        path.PushBack(Straight({2, 0, 3}, {4, 0, 3}));
    };
    WalkPath stored;
    make(stored);
    const Bytes plain = WritePath(stored, false);
    WalkPath read;
    ASSERT_EQ(ReadPath(plain, read, false).result, eMetaOp_Succeed);
    EXPECT_EQ(read.mName, String("to the door"));
    EXPECT_EQ(walkboxestest::Kinds(read), walkboxestest::Kinds(stored));
    ExpectSamePoints(Points(read), Points(stored));
    EXPECT_NEAR(read.GetLength(), stored.GetLength(), 1e-4f);
    // Reading restores the same order as pushing does: the last segment of the walk is at the
    // front of the table.
    EXPECT_EQ(read.GetOrderTable().front(), read.GetLastSegment());
    EXPECT_TRUE(Near(read.mStart, {0, 0, 0}));
    EXPECT_TRUE(Near(read.mEnd, {4, 0, 3}));
    // After a read the path's end direction is that of its last segment, here the chord from (2,
    // 0, 3) to (4, 0, 3). It has length 2, unlike a value stored through the direction setter.
    EXPECT_TRUE(Near(read.mEndDirection, {2, 0, 0}));
    EXPECT_TRUE(Near(read.mStartDirection, {0, 0, 1}));

    struct Case {
        const char* name;
        Symbol replacement;
        bool blocked;
        int32_t result;
        int32_t segments;
    };
    const std::vector<Case> cases = {
        {"a class no one registered, in a block", Symbol("NoSuchSegment"), true, eMetaOp_Succeed, 2},
        {"a class that is no segment, in a block", GetMetaClassDescription<Vector3>()->GetCleanTypeSymbol(),
         true, eMetaOp_Succeed, 2},
        {"a class no one registered, no block", Symbol("NoSuchSegment"), false, eMetaOp_Fail, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WalkPath source;
        make(source);
        Bytes bytes = WritePath(source, c.blocked);
        // Segment 2 is the curve. The straight segment after it has a known class, yet it is lost
        // too: the reader can't tell how long the unknown segment's data is, so it has no place
        // from which to go on.
        ReplaceClass(bytes, source, 2, c.replacement);
        WalkPath back;
        const ReadBack got = ReadPath(bytes, back, c.blocked);
        // The block decides the result. With one, the remaining data can be skipped and the
        // shortened path counts as a success; without one, the stream is left at an unknown
        // position and the read fails.
        EXPECT_EQ(got.result, c.result);
        EXPECT_EQ(back.GetSegmentCount(), c.segments);
        EXPECT_EQ(walkboxestest::Kinds(back),
                  (std::vector<int32_t>{WalkPath::eKind_AnimationDriven, WalkPath::eKind_Straight}));
        // The path's end must follow the segments that were kept. It is where the second one
        // stops, not the end of the path as it was written.
        EXPECT_TRUE(Near(back.mEnd, {0, 0, 2}));
        // What follows the block still reads.
        if (c.blocked) {
            EXPECT_EQ(got.marker, 77);
        }
    }
}

// A segment's own serializer reports success for a whole read (the straight
// and animation-driven kinds recompute their length at once) and fails a
// read its members cannot finish.
TEST_F(WalkPathStored, ASegmentsReadFailsOnlyWhenItsMembersDo) {
    std::unique_ptr<PathBase> segments[] = {
        std::unique_ptr<PathBase>(Straight({0, 0, 0}, {3, 0, 4})),
        std::unique_ptr<PathBase>(Curve({0, 0, 0}, {0, 0, 1}, {3, 0, 4}, {1, 0, 0})),
        std::unique_ptr<PathBase>(Animated({0, 0, 0}, {3, 0, 4}, {0, 0, 1}, {0, 0, 1})),
    };
    for (const auto& source : segments) {
        MetaClassDescription* type = source->GetMetaClassDescription();
        SCOPED_TRACE(type->GetCleanTypeName().c_str());
        golden::Writer writer;
        ASSERT_EQ(
            Meta::PerformOperation(source.get(), type, nullptr, MetaOperation_Serialize, &writer.Stream()),
            eMetaOp_Succeed);
        const Bytes whole = writer.Written();
        void* read = type->New();
        ASSERT_NE(read, nullptr);
        golden::Reader reader(whole);
        EXPECT_EQ(Meta::PerformOperation(read, type, nullptr, MetaOperation_Serialize, &reader.Stream()),
                  eMetaOp_Succeed);
        // This cast from an untyped pointer is valid only while PathBase lies at the very start of
        // each segment class. A class that put another base before it would need a cast through
        // its own type first.
        auto* segment = static_cast<PathBase*>(read);
        EXPECT_TRUE(Near(segment->GetEnd(), {3, 0, 4}));
        // The curve is left out because its length does not follow from its ends alone. For the
        // other two kinds the chord (3, 0, 4) gives exactly 5.
        if (type != GetMetaClassDescription<HermiteCurvePathSegment>()) {
            EXPECT_NEAR(segment->GetLength(), 5.0f, 1e-5f);
        }
        type->Delete(read);

        void* cut = type->New();
        // Dropping the last two bytes leaves the earlier members readable and cuts the final one
        // short, so the failure has to come from the members. The object is still released through
        // its type.
        golden::Reader shortReader(Bytes(whole.begin(), whole.end() - 2));
        EXPECT_EQ(Meta::PerformOperation(cut, type, nullptr, MetaOperation_Serialize, &shortReader.Stream()),
                  eMetaOp_Fail);
        type->Delete(cut);
    }
}

TEST_F(WalkPathStored, ACountPastTheStreamFailsAndNamedPathsRoundTrip) {
    // The stored name (a blocked empty text), then the count, then nothing
    // or one straight segment's class.
    const uint64_t straight = GetMetaClassDescription<PathSegment>()->GetCleanTypeSymbol().GetCRC();
    struct Case {
        const char* name;
        Bytes rest;
    };
    const std::vector<Case> cases = {
        {"the largest count", golden::U32(0x7fffffff)},
        {"a negative count", golden::U32(0xffffffffu)},
        {"two segments where one class is left", golden::Join({golden::U32(2), golden::U64(straight)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryMetaStream stream(golden::Join({golden::U32(8), golden::Text(""), c.rest}));
        WalkPath read;
        EXPECT_EQ(Meta::PerformOperation(&read, GetMetaClassDescription<WalkPath>(), nullptr,
                                         MetaOperation_Serialize, &stream),
                  eMetaOp_Fail);
        // The count must not be used to build segments ahead of their data: 0x7fffffff has to fail
        // without creating that many. In the third case one class is present, so a single segment
        // may have been added before the failure.
        EXPECT_LE(read.GetSegmentCount(), 1);
    }

    // The named paths of a chore, in binary and in JSON.
    Map<Symbol, WalkPath> named;
    Through(named[Symbol("to the door")], {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}});
    WalkPath& curved = named[Symbol("around")];
    curved.PushBack(Curve({0, 0, 0}, {0, 0, 1}, {2, 0, 2}, {1, 0, 0}));
    curved.PushBack(Animated({2, 0, 2}, {3, 0, 2}, {1, 0, 0}, {0, 0, 1}));
    MetaClassDescription* type = GetMetaClassDescription<Map<Symbol, WalkPath>>();
    EXPECT_EQ(GetMetaClassDescription<WalkPath>()->GetCleanTypeName(), String("WalkPath"));
    const Bytes binary = scenetest::FileOfObject(&named, type, false);
    Map<Symbol, WalkPath> fromBinary;
    {
        MetaStream stream;
        ASSERT_TRUE(AttachReader(stream, binary));
        EXPECT_EQ(Meta::PerformOperation(&fromBinary, type, nullptr, MetaOperation_Serialize, &stream),
                  eMetaOp_Succeed);
    }
    const std::string json = JsonOf(&named, type);
    ASSERT_FALSE(json.empty());
    Map<Symbol, WalkPath> fromJson;
    EXPECT_EQ(FromJson(json, &fromJson, type), eMetaOp_Succeed) << json;
    for (Map<Symbol, WalkPath>* back : {&fromBinary, &fromJson}) {
        ASSERT_EQ(back->size(), 2u);
        for (const auto& [name, path] : named) {
            SCOPED_TRACE(name.AsDebugString());
            // Checking that the name is there before calling at() reports a missing path as a test
            // failure instead of an exception.
            ASSERT_EQ(back->count(name), 1u);
            const WalkPath& other = back->at(name);
            EXPECT_EQ(walkboxestest::Kinds(other), walkboxestest::Kinds(path));
            ExpectSamePoints(Points(other), Points(path));
        }
    }
    // Writing the reread paths again must give the identical text. This catches small changes in
    // numbers that the tolerance of the point comparison lets through, as well as members that are
    // not compared above.
    EXPECT_EQ(JsonOf(&fromJson, type), json);
}
