// Path search and builds over walk boxes: the same-triangle curve, start
// and goal moved onto the boxes, the nearest reachable point of a cut-off
// goal, string pulling on level and sloped ground, the open set's order,
// the turn and direct builds, the curved and walk-animator builds, start
// animations from a walk controller's candidates, and obstacle avoidance.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "scene/walkboxestest.h"

namespace pathsearch_test {

using walkboxestest::FakeAgentServices;
using walkboxestest::FakePlayer;
using walkboxestest::Kinds;
using walkboxestest::Near;
using walkboxestest::Points;
using walkboxestest::Request;
using walkboxestest::Strip;
using walkboxestest::Text;

constexpr int32_t S = WalkPath::eKind_Straight;
constexpr int32_t H = WalkPath::eKind_Hermite;
constexpr int32_t A = WalkPath::eKind_AnimationDriven;

std::string Describe(const WalkPath& path) {
    std::string text;
    for (const Vector3& p : Points(path))
        text += Text(p) + " ";
    return text;
}

// Every point of the path lies on the boxes.
bool OnBoxes(const WalkBoxes& box, const WalkPath& path) {
    for (const Vector3& p : Points(path))
        if (box.FindTriangle(p) < 0) return false;
    return true;
}

}  // namespace pathsearch_test

using namespace pathsearch_test;

class PathSearch : public walkboxestest::WalkTest {
protected:
    void TearDown() override {
        UseCurvedPaths = false;
        FakeAgentServices::Remove();
    }
};

using PathBuilds = PathSearch;

TEST_F(PathSearch, OneTriangleGivesACurveAndOffBoxEndsAreMovedOn) {
    WalkBoxes box = Strip(3);
    // Start and goal in the first triangle: a curve, although the line is clear.
    WalkPath path;
    PathRequest same = Request({0.1f, 0, 0.2f}, {0.5f, 0, 0.3f}, &path);
    ASSERT_TRUE(box.FindPathForRequest(same));
    EXPECT_EQ(Kinds(path), (std::vector<int32_t>{H}));
    EXPECT_TRUE(Near(path.mStart, {0.1f, 0, 0.2f}));
    EXPECT_TRUE(Near(path.mEnd, {0.5f, 0, 0.3f}));
    EXPECT_TRUE(path.ReachesDestination());
    // Without an agent the walk-animator flag is dropped: still the curve.
    PathRequest animator = Request({0.1f, 0, 0.2f}, {0.5f, 0, 0.3f}, &path, PathRequest::eFlag_WalkAnimator);
    ASSERT_TRUE(box.FindPathForRequest(animator));
    EXPECT_EQ(animator.mFlags & PathRequest::eFlag_WalkAnimator, 0u);
    EXPECT_EQ(Kinds(path), (std::vector<int32_t>{H}));

    // Off the boxes: moved onto the surface shrunk by the radius, and the
    // request keeps the moved points while the path keeps the asked ones.
    PathRequest off = Request({-1, 0, 0.5f}, {2.5f, 0, 3}, &path, 0, 0.1f);
    ASSERT_TRUE(box.FindPathForRequest(off));
    EXPECT_TRUE(Near(off.mStart, {0.1f, 0, 0.5f}, 1e-3f)) << Text(off.mStart);
    EXPECT_TRUE(Near(off.mGoal, {2.5f, 0, 0.9f}, 1e-3f)) << Text(off.mGoal);
    EXPECT_TRUE(Near(path.mStart, off.mStart));
    EXPECT_TRUE(Near(path.mEnd, off.mGoal));
    EXPECT_TRUE(Near(path.mRequestedStart, {-1, 0, 0.5f}));
    EXPECT_TRUE(Near(path.mRequestedGoal, {2.5f, 0, 3}));
    EXPECT_FALSE(path.ReachesDestination());
    EXPECT_TRUE(OnBoxes(box, path)) << Describe(path);

    // Nothing usable to stand on.
    PathRequest lost = Request({0.2f, 0, 0.2f}, {2.5f, 0, 0.5f}, &path);
    for (int32_t t = 0; t < box.mTris.GetSize(); ++t)
        box.SetTriDisabled(t, true);
    EXPECT_FALSE(box.FindPathForRequest(lost));
    EXPECT_TRUE(path.IsEmpty());
}

TEST_F(PathSearch, ACutOffGoalGivesTheNearestReachablePointOnlyWhenAsked) {
    // Square 3 of six is disabled: squares 4 and 5 cannot be reached.
    WalkBoxes box = Strip(6);
    box.SetTriDisabled(6, true);
    box.SetTriDisabled(7, true);
    for (const bool partial : {true, false}) {
        SCOPED_TRACE(partial);
        WalkPath path;
        PathRequest request = Request({0.5f, 0, 0.5f}, {5.5f, 0, 0.5f}, &path,
                                      partial ? uint32_t(PathRequest::eFlag_PartialPath) : 0u, 0.1f);
        EXPECT_EQ(box.FindPathForRequest(request), partial);
        if (!partial) {
            EXPECT_TRUE(path.IsEmpty());
            continue;
        }
        // The point of square 2's last triangle nearest the goal: the edge
        // toward the disabled square is shared, so it does not shrink.
        EXPECT_TRUE(Near(path.mEnd, {3, 0, 0.5f}, 1e-3f)) << Describe(path);
        EXPECT_TRUE(Near(path.mRequestedGoal, {5.5f, 0, 0.5f}));
        EXPECT_FALSE(path.ReachesDestination());
        EXPECT_TRUE(walkboxestest::IsContinuous(path));
    }
    // A start triangle with no usable neighbour: nothing was ever taken.
    WalkBoxes closed = Strip(2);
    closed.SetTriDisabled(1, true);
    for (const uint32_t flags : {0u, uint32_t(PathRequest::eFlag_PartialPath)}) {
        WalkPath path;
        PathRequest request = Request({0.2f, 0, 0.2f}, {1.5f, 0, 0.5f}, &path, flags);
        EXPECT_FALSE(closed.FindPathForRequest(request)) << flags;
        EXPECT_TRUE(path.IsEmpty());
    }
}

TEST_F(PathSearch, LevelGroundPullsTheStringSlopedGroundKeepsTheCrossings) {
    // Square k holds triangle 2k below its diagonal (x + z < k + 1) and 2k + 1
    // above it. The segment to the goal carries the triangle its crossing
    // enters: the start triangle for the first crossing.
    struct Case {
        const char* name;
        float slope;
        Vector3 start, goal;
        size_t points;  // of the path, start and goal included
        Set<int32_t> nodes;
    };
    const std::vector<Case> cases = {
        {"one crossing, level", 0.0f, {0.2f, 0, 0.5f}, {0.8f, 0, 0.5f}, 2, {0}},
        {"two crossings, level: the first stays", 0.0f, {0.2f, 0, 0.5f}, {1.2f, 0, 0.5f}, 3, {0, 2}},
        {"three crossings, level", 0.0f, {0.2f, 0, 0.5f}, {1.8f, 0, 0.5f}, 2, {3}},
        {"five crossings around a bend, level", 0.0f, {0.2f, 0, 0.2f}, {2.8f, 0, 0.8f}, 2, {5}},
        {"one crossing, sloped", 0.1f, {0.2f, 0.02f, 0.5f}, {0.8f, 0.08f, 0.5f}, 2, {0}},
        {"three crossings, sloped: all but the last",
         0.1f,
         {0.2f, 0.02f, 0.5f},
         {1.8f, 0.18f, 0.5f},
         4,
         {0, 1, 3}},
        {"three crossings, just below the slope",
         0.0299f,
         {0.2f, 0.00598f, 0.5f},
         {1.8f, 0.05382f, 0.5f},
         2,
         {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WalkBoxes box = Strip(3, c.slope);
        WalkPath path;
        PathRequest request = Request(c.start, c.goal, &path);
        ASSERT_TRUE(box.FindPathForRequest(request));
        EXPECT_EQ(Points(path).size(), c.points) << Describe(path);
        EXPECT_TRUE(Near(path.mStart, c.start));
        EXPECT_TRUE(Near(path.mEnd, c.goal));
        EXPECT_TRUE(walkboxestest::IsContinuous(path));
        EXPECT_EQ(path.GetNodeIds(), c.nodes);
        for (int32_t i = 0; i < path.GetSegmentCount(); ++i)
            EXPECT_EQ(path.GetSegmentKind(i), S);
        EXPECT_TRUE(Near(path.mEndDirection, (c.goal - path.GetLastSegment()->GetStart()).Normalized()));
    }
}

TEST_F(PathSearch, TheChainsLineTestsAnswerAsTheLinksDo) {
    // A chain of crossings along a strip of six squares, triangle t into t + 1.
    WalkBoxes box = Strip(6);
    std::vector<SearchElement> elements(11);
    for (int32_t t = 0; t < 11; ++t) {
        SearchElement& e = elements[size_t(t)];
        e.mFrom = t;
        e.mTo = t + 1;
        for (int32_t i = 0; i < 3; ++i)
            if (box.mTris[t].mEdgeInfo[i].mEdgeDest == t + 1) e.mEdge = i;
        ASSERT_GE(e.mEdge, 0);
        e.mpPrevious = t > 0 ? &elements[size_t(t - 1)] : nullptr;
        e.mCrossing = box.GetCrossingPointForSegment(t, e.mEdge, 0.0f, {0, 0, 0.5f}, {6, 0, 0.5f});
    }
    SearchElement* goal = &elements.back();
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    int32_t answers[3] = {0, 0, 0};
    for (const float radius : {0.0f, 0.2f}) {
        const PullChain chain(box, goal, radius);
        for (int32_t n = 0; n < 2000; ++n) {
            // Some points on the grid's vertices, the rest anywhere near the strip.
            const bool onGrid = n % 5 == 0;
            const Vector3 point =
                onGrid ? Vector3(float(n % 7), 0, float(n % 2)) : Vector3(next() * 8 - 1, 0, next() * 3 - 1);
            const Vector3 target(next() * 8 - 1, 0, next() * 3 - 1);
            SearchElement* from = &elements[size_t(n % 11)];
            SearchElement* stop = n % 3 == 0 ? nullptr : &elements[size_t((n * 7) % 11)];
            const int32_t links = box.LineCrossesEdges(point, target, from, radius, stop);
            ASSERT_EQ(box.LineCrossesEdges(point, target, from, radius, stop, &chain), links)
                << n << " " << Text(point) << " " << Text(target);
            ++answers[links];
        }
        // String pulling from the goal gives the same start and element.
        for (const Vector3& end : {Vector3(5.8f, 0, 0.5f), Vector3(5.5f, 0, 0.9f), Vector3(6, 0, 1)}) {
            WalkPath path;
            PathRequest request = Request({0.2f, 0, 0.2f}, end, &path);
            Vector3 viaLinks, viaChain;
            EXPECT_EQ(box.PullString(end, request, goal, radius, viaLinks),
                      box.PullString(end, request, goal, radius, viaChain, &chain));
            EXPECT_EQ(viaLinks, viaChain);
        }
    }
    // Every answer came up.
    for (const int32_t count : answers)
        EXPECT_GT(count, 0);
}

TEST_F(PathSearch, TheOpenSetOrdersBySumThenDistanceAndKeepsTheFirstOfEquals) {
    SearchSet open;
    const auto add = [&open](float cost, float distance) {
        SearchElement* e = open.NewElement();
        e->mCost = cost;
        e->mDistanceToGoal = distance;
        open.Insert(e);
        return e;
    };
    SearchElement* far = add(1, 5);
    SearchElement* first = add(2, 2);
    SearchElement* equal = add(2, 2);
    SearchElement* nearer = add(3, 1);
    SearchElement* cheap = add(0.5f, 1);
    (void)equal;
    EXPECT_EQ(open.GetOpenCount(), 4u);
    EXPECT_EQ(open.GetElementCount(), 5u);
    std::vector<SearchElement*> order;
    while (!open.IsEmpty())
        order.push_back(open.TakeFirst());
    EXPECT_EQ(order, (std::vector<SearchElement*>{cheap, nearer, first, far}));
    open.Release();
    EXPECT_EQ(open.GetElementCount(), 0u);
    // A new element: nothing crossed yet.
    SearchElement fresh;
    EXPECT_EQ(fresh.mFrom, -1);
    EXPECT_EQ(fresh.mTo, -1);
    EXPECT_EQ(fresh.mEdge, -1);
    EXPECT_EQ(fresh.mpPrevious, nullptr);
}

TEST_F(PathSearch, TurnOnlyAndDirectRequestsAreOneSegment) {
    WalkBoxes box = Strip(3);
    struct Case {
        uint32_t flags;
        int32_t kind;
    };
    for (const Case& c : std::vector<Case>{{PathRequest::eFlag_TurnOnly, A},
                                           {PathRequest::eFlag_Direct, H},
                                           {PathRequest::eFlag_TurnOnly | PathRequest::eFlag_Direct, A}}) {
        SCOPED_TRACE(c.flags);
        WalkPath path;
        PathRequest request = Request({0.5f, 0, 0.5f}, {2.5f, 0, 0.5f}, &path, c.flags);
        ASSERT_TRUE(box.FindPathForRequest(request));
        EXPECT_EQ(Kinds(path), (std::vector<int32_t>{c.kind}));
        // Without a goal orientation the end faces along start to goal.
        EXPECT_TRUE(Near(path.mEndDirection, {1, 0, 0}));
        EXPECT_TRUE(Near(path.mEnd, {2.5f, 0, 0.5f}));
    }
    // With a goal orientation the segment arrives with it.
    WalkPath path;
    PathRequest turned({0.5f, 0, 0.5f}, {2.5f, 0, 0.5f}, {}, nullptr, Quaternion(Vector3(0, 0, -1)));
    turned.mFlags |= PathRequest::eFlag_Direct;
    turned.SetPath(&path, false);
    EXPECT_NE(turned.mFlags & PathRequest::eFlag_GoalOrientation, 0u);
    ASSERT_TRUE(box.FindPathForRequest(turned));
    EXPECT_TRUE(Near(path.mEndDirection, {0, 0, -1})) << Text(path.mEndDirection);
}

TEST_F(PathBuilds, CurvedPathsStartStraightForAQuarterAndSkipNearCrossings) {
    UseCurvedPaths = true;
    struct Case {
        const char* name;
        Vector3 start, goal;
        std::vector<int32_t> kinds;
    };
    const std::vector<Case> cases = {
        {"one crossing: a single curve", {0.2f, 0, 0.5f}, {0.8f, 0, 0.5f}, {H}},
        {"three crossings, pulled: a single curve", {0.2f, 0, 0.5f}, {1.8f, 0, 0.5f}, {H}},
        {"two crossings: a quarter straight, then curves", {0.2f, 0, 0.5f}, {1.2f, 0, 0.5f}, {S, H, H}},
        {"a crossing within 0.05 of the start adds nothing", {0.47f, 0, 0.5f}, {1.2f, 0, 0.5f}, {H}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WalkBoxes box = Strip(3);
        WalkPath path;
        PathRequest request = Request(c.start, c.goal, &path);
        ASSERT_TRUE(box.FindPathForRequest(request));
        EXPECT_EQ(Kinds(path), c.kinds) << Describe(path);
        EXPECT_TRUE(walkboxestest::IsContinuous(path));
        EXPECT_TRUE(Near(path.mEnd, c.goal));
        if (c.kinds.size() == 3) {
            // The first crossing is on the diagonal at x 0.5: the quarter point lies between.
            const Vector3 crossing = path.GetSegment(1)->GetEnd();
            EXPECT_TRUE(Near(crossing, {0.5f, 0, 0.5f}, 1e-3f)) << Text(crossing);
            EXPECT_TRUE(Near(path.GetSegment(0)->GetEnd(), c.start + (crossing - c.start) * 0.25f));
            EXPECT_TRUE(Near(path.mStart, c.start));
            EXPECT_EQ(path.GetNodeIds(), (Set<int32_t>{0}));
        }
        if (c.kinds.size() == 1 && c.start.x > 0.4f) {
            // The path begins at the crossing, 0.03 from the start.
            EXPECT_TRUE(Near(path.mStart, {0.5f, 0, 0.5f}, 1e-3f)) << Describe(path);
        }
    }
}

TEST_F(PathBuilds, WalkAnimatorStepsBelowTheLimitAreStraight) {
    UseCurvedPaths = true;
    FakeAgentServices::Install();
    FakeAgentServices::sMovementKind = 3;
    FakePlayer player;
    struct Case {
        const char* name;
        float size;  // of the grid's squares: the crossings lie half a square apart
        std::vector<int32_t> kinds;
    };
    const std::vector<Case> cases = {
        {"steps of about 0.3 and 0.5", 1.0f, {S, S, H}},
        {"steps of about 0.9 and 1.5", 3.0f, {H, H, H}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sloped, so every crossing is kept.
        WalkBoxes box = walkboxestest::Loaded(walkboxestest::QuadGrid(2, 1, c.size, Vector3(), 0.1f));
        WalkPath path;
        const Vector3 start(0.2f * c.size, 0.02f * c.size, 0.5f * c.size);
        const Vector3 goal(1.8f * c.size, 0.18f * c.size, 0.5f * c.size);
        PathRequest request = Request(start, goal, &path, PathRequest::eFlag_WalkAnimator);
        request.mpWalkController = &player;
        ASSERT_TRUE(box.FindPathForRequest(request));
        EXPECT_EQ(Kinds(path), c.kinds) << Describe(path);
        EXPECT_TRUE(walkboxestest::IsContinuous(path));
        EXPECT_TRUE(Near(path.mStart, start));
        EXPECT_TRUE(Near(path.mEnd, goal));
        EXPECT_TRUE(player.mAskedKinds.empty());
    }
}

TEST_F(PathBuilds, AStartAnimationTakesTheCandidateThatTravelsLeast) {
    UseCurvedPaths = true;
    FakeAgentServices::Install();
    using Candidate = WalkController::StartCandidate;
    struct Case {
        const char* name;
        std::vector<Candidate> candidates;
        std::vector<int32_t> kinds;
        Vector3 animationEnd;
    };
    const std::vector<Case> cases = {
        {"the shorter of two, then a curve to the goal",
         {{{0, 0, 1}, 1.0f, 1.2f}, {{0, 0, 0.25f}, 0.5f, 0.6f}},
         {A, H},
         {0.2f, 0, 0.75f}},
        {"a candidate that reaches the goal is the whole path",
         {{{0, 0, 0.5f}, 2.0f, 2.5f}},
         {A},
         {0.2f, 0, 1.0f}},
        {"no candidate: the walk starts without one", {}, {H}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WalkBoxes box = Strip(2);
        FakePlayer player;
        player.mCandidates = c.candidates;
        WalkPath path;
        // Three crossings on level ground: the string is pulled to the start.
        PathRequest request = Request({0.2f, 0, 0.5f}, {1.8f, 0, 0.5f}, &path,
                                      PathRequest::eFlag_WalkAnimator | PathRequest::eFlag_StartAnimation);
        request.mpWalkController = &player;
        ASSERT_TRUE(box.FindPathForRequest(request));
        EXPECT_EQ(Kinds(path), c.kinds) << Describe(path);
        // Asked once, for the loop graph, with the heading change in degrees:
        // facing +z, the goal lies along +x.
        EXPECT_EQ(player.mAskedKinds, (std::vector<int32_t>{WalkController::eGraph_Loop}));
        ASSERT_EQ(player.mAskedHeadings.size(), 1u);
        EXPECT_NEAR(player.mAskedHeadings[0], 90.0f, 1e-3f);
        EXPECT_TRUE(walkboxestest::IsContinuous(path));
        EXPECT_TRUE(Near(path.mStart, {0.2f, 0, 0.5f}));
        if (c.kinds.front() == A) {
            auto* animation = static_cast<AnimationDrivenPathSegment*>(path.GetSegment(0));
            EXPECT_TRUE(Near(animation->GetEnd(), c.animationEnd)) << Text(animation->GetEnd());
            EXPECT_EQ(animation->mAnimType.mVal, AnimationDrivenPathSegment::eStartType);
            EXPECT_TRUE(Near(animation->GetEndDirection(), {1, 0, 0}));
        }
        if (c.kinds.size() > 1) {
            EXPECT_TRUE(Near(path.mEnd, {1.8f, 0, 0.5f}));
        }
    }
    // A walk already under way gets no start animation.
    WalkBoxes box = Strip(2);
    FakePlayer walking;
    walking.mState = WalkController::eWalk_Stopping;
    walking.mCandidates = {{{0, 0, 0.25f}, 0.5f, 0.6f}};
    WalkPath path;
    PathRequest request = Request({0.2f, 0, 0.5f}, {1.8f, 0, 0.5f}, &path,
                                  PathRequest::eFlag_WalkAnimator | PathRequest::eFlag_StartAnimation);
    request.mpWalkController = &walking;
    ASSERT_TRUE(box.FindPathForRequest(request));
    EXPECT_EQ(Kinds(path), (std::vector<int32_t>{H}));
    EXPECT_TRUE(walking.mAskedKinds.empty());
}

TEST_F(PathBuilds, ObstaclesBendThePathAtTheClearanceOnTheWalkableSide) {
    // A corridor two units wide along x.
    WalkBoxes box = walkboxestest::Loaded(walkboxestest::QuadGrid(10, 2));
    struct Case {
        const char* name;
        float z;  // of the path's line
        Vector3 goal;
        PathObstacle obstacle;
        bool bends;
        Vector3 bend;  // the point beside the obstacle the path passes
    };
    const std::vector<Case> cases = {
        {"far from the path", 1.0f, {9, 0, 1}, {0.3f, {5, 0, 3}}, false, {}},
        {"nearer than the clearance to the line, the far side off the boxes: the near side",
         1.4f,
         {9, 0, 1.4f},
         {0.3f, {5, 0, 1.7f}},
         true,
         {5.143674f, 0, 1.221087f}},
        {"on the line, room on both sides: the side nearer the goal",
         1.0f,
         {9, 0, 1.8f},
         {0.2f, {5, 0, 1.0f}},
         true,
         {5, 0, 1.5f}},
        {"an obstacle standing higher than the line: the turn about the vertical keeps the height of "
         "the offset, so the point beside it lies at the clearance",
         1.0f,
         {9, 0, 1.8f},
         {0.2f, {5, 0.4f, 1.0f}},
         true,
         {5, 0.2143047f, 1.4642383f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vector3 start(1, 0, c.z);
        WalkPath input;
        input.PushBack(new PathSegment(start, {4, 0, c.z}));
        input.PushBack(new PathSegment({4, 0, c.z}, {6, 0, c.z}));
        input.PushBack(new PathSegment({6, 0, c.z}, c.goal));
        input.SetEnds(start, c.goal);
        input.SetRequestedEnds(start, c.goal);
        PathRequest request = Request(start, c.goal, &input);
        request.mObstacles = {c.obstacle};
        WalkPath out;
        ASSERT_TRUE(box.AvoidObstacles(request, 0.5f, &out));
        EXPECT_TRUE(walkboxestest::IsContinuous(out)) << Describe(out);
        EXPECT_TRUE(Near(out.mStart, start));
        EXPECT_TRUE(Near(out.mEnd, c.goal));
        EXPECT_TRUE(Near(out.GetLastSegment()->GetEnd(), c.goal));
        EXPECT_TRUE(Near(out.GetFirstSegment()->GetStart(), start));
        if (!c.bends) {
            EXPECT_EQ(Kinds(out), (std::vector<int32_t>{S, S, S}));
            EXPECT_EQ(Points(out).size(), 4u);
            continue;
        }
        // The first segment is copied; the detour through the point beside
        // the obstacle replaces the second and consumes the third.
        EXPECT_EQ(Kinds(out), (std::vector<int32_t>{S, H, H})) << Describe(out);
        const Vector3 bend = out.GetSegment(1)->GetEnd();
        EXPECT_TRUE(Near(bend, c.bend, 1e-3f)) << Text(bend);
        EXPECT_NEAR((bend - c.obstacle.mPosition).Length(), 0.5f, 1e-4f);
        EXPECT_GE(box.FindTriangle(bend), 0);
    }

    // A corridor too narrow to pass beside the obstacle: up to the point at
    // the clearance before it and on, both straight as the segment was; the
    // start animation in front is copied as it is.
    WalkBoxes narrow = Strip(10);
    WalkPath input;
    auto* animation = new AnimationDrivenPathSegment();
    animation->SetStartDirection({1, 0, 0});
    animation->SetEndDirection({1, 0, 0});
    animation->SetStart({0.5f, 0, 0.5f});
    animation->SetEnd({1, 0, 0.5f});
    input.PushBack(animation);
    input.PushBack(new PathSegment({1, 0, 0.5f}, {4, 0, 0.5f}));
    input.PushBack(new PathSegment({4, 0, 0.5f}, {6, 0, 0.5f}));
    input.PushBack(new PathSegment({6, 0, 0.5f}, {9, 0, 0.5f}));
    PathRequest request = Request({0.5f, 0, 0.5f}, {9, 0, 0.5f}, &input);
    request.mObstacles = {{0.2f, {5, 0, 0.5f}}};
    WalkPath out;
    ASSERT_TRUE(narrow.AvoidObstacles(request, 0.8f, &out));
    EXPECT_EQ(Kinds(out), (std::vector<int32_t>{A, S, S, S, S})) << Describe(out);
    EXPECT_TRUE(walkboxestest::IsContinuous(out)) << Describe(out);
    EXPECT_TRUE(Near(out.GetSegment(2)->GetEnd(), {4.2f, 0, 0.5f})) << Describe(out);
    EXPECT_TRUE(Near(out.GetLastSegment()->GetEnd(), {9, 0, 0.5f}));
    EXPECT_TRUE(Near(out.GetSegment(0)->GetEnd(), {1, 0, 0.5f}));
}

TEST_F(PathBuilds, ADetourArrivesWithTheDirectionOfTheSegmentItReplaces) {
    // Curves whose directions differ at each point: the detour beside the
    // obstacle runs on to the end of the next curve and arrives there as the
    // replaced curve arrived, not as the next one did.
    WalkBoxes box = walkboxestest::Loaded(walkboxestest::QuadGrid(10, 2));
    const Vector3 start(1, 0, 1), goal(9, 0, 1.8f);
    const Vector3 bend = Vector3(1, 0, 0.5f).Normalized();
    // A straight stretch, then two curves: the first arrives along `bend`,
    // the second along +z.
    WalkPath input;
    input.AppendPoint(start, {1, 0, 0}, S);
    input.AppendPoint({4, 0, 1}, {1, 0, 0}, S);
    input.AppendPoint({6, 0, 1}, bend, H);
    input.AppendPoint(goal, {0, 0, 1}, H);
    input.SetRequestedEnds(start, goal);
    ASSERT_EQ(Kinds(input), (std::vector<int32_t>{S, H, H}));
    const Vector3 replacedEnd = input.GetSegment(1)->GetEndDirection().Normalized();
    const Vector3 nextEnd = input.GetSegment(2)->GetEndDirection().Normalized();
    ASSERT_FALSE(Near(replacedEnd, nextEnd)) << "the two curves must arrive differently";
    PathRequest request = Request(start, goal, &input);
    request.mObstacles = {{0.2f, {5, 0, 1}}};
    WalkPath out;
    ASSERT_TRUE(box.AvoidObstacles(request, 0.5f, &out));
    ASSERT_EQ(Kinds(out), (std::vector<int32_t>{S, H, H})) << Describe(out);
    EXPECT_TRUE(walkboxestest::IsContinuous(out)) << Describe(out);
    const PathBase* onward = out.GetSegment(2);
    EXPECT_TRUE(Near(onward->GetEnd(), goal));
    EXPECT_TRUE(Near(onward->GetEndDirection().Normalized(), replacedEnd))
        << Text(onward->GetEndDirection()) << " instead of " << Text(replacedEnd);
}

// The walk animator's turn in place within one triangle: taken only when
// the agent services report a walk animator whose pathing player has a
// start graph (nothing reports one until the walk animator is built).
class PathSearchAgent : public SceneTest {
protected:
    void TearDown() override {
        FakeAgentServices::Remove();
        SceneTest::TearDown();
    }
};

TEST_F(PathSearchAgent, AShortWalkInOneTriangleTurnsOnlyWithAWalkAnimator) {
    StoreScene("walk.scene", {"walker"});
    ASSERT_NE(AddNow("walk.scene"), nullptr);
    Agent* walker = scenetest::Find("walker");
    ASSERT_NE(walker, nullptr);
    WalkBoxes box = Strip(3);
    FakePlayer player;
    FakePlayer pathing;
    struct Case {
        const char* name;
        bool services;
        bool walkAnimator;
        Vector3 goal;
        std::vector<int32_t> kinds;
    };
    const std::vector<Case> cases = {
        {"no walk animator services: the curve", false, false, {0.5f, 0, 0.3f}, {H}},
        {"no walk animator on the agent: the curve", true, false, {0.5f, 0, 0.3f}, {H}},
        {"a walk animator, a short walk: the turn", true, true, {0.5f, 0, 0.3f}, {A}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAgentServices::Remove();
        if (c.services) FakeAgentServices::Install();
        FakeAgentServices::sHasWalkAnimator = c.walkAnimator;
        FakeAgentServices::sPathing = &pathing;
        WalkPath path;
        PathRequest request({0.1f, 0, 0.2f}, c.goal, {}, walker, Quaternion());
        request.mFlags |= PathRequest::eFlag_WalkAnimator;
        request.mpWalkController = &player;
        request.SetPath(&path, false);
        ASSERT_TRUE(box.FindPathForRequest(request));
        EXPECT_EQ(Kinds(path), c.kinds);
        const uint32_t turn = PathRequest::eFlag_TurnOnly | PathRequest::eFlag_Direct;
        EXPECT_EQ(request.mFlags & turn, c.kinds.front() == A ? turn : 0u);
    }
}
