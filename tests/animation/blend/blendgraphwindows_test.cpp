// The blend graph instance's ease windows and marks (window tracking across
// the loop end, hold flags, jumps into ease-in windows and Force End points
// inside them, the mark queries), the steering start, the blended mover and
// the root distances it measures, and the auxiliary chore.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "animation/blendgraphtest.h"

namespace blendgraphwindows_test {

constexpr float kWindowTolerance = 1e-5f;

// The fields are filled by position, so their order matters: {3.0f, 0, kA} opens ease-out window A
// at 3.0, and an ease-in opening needs two more zeros before its bits. Fields left out stay 0 and
// mark nothing.
struct Mark {
    float time;
    uint32_t flags = 0, easeOutOpen = 0, easeOutClose = 0, easeInOpen = 0, easeInClose = 0, steering = 0;
};

// The points keep the order of the list and are not sorted, so marks must be written with rising
// times. The indices the tests pass as intervals or expect as opening and closing points count
// positions in this list.
DCArray<CorrespondencePoint> Points(std::initializer_list<Mark> marks) {
    DCArray<CorrespondencePoint> points;
    for (const Mark& m : marks) {
        CorrespondencePoint p;
        p.mfTime = m.time;
        p.mFlags.mFlags = m.flags;
        p.mEaseOutStartFlags.mFlags = m.easeOutOpen;
        p.mEaseOutEndFlags.mFlags = m.easeOutClose;
        p.mEaseInStartFlags.mFlags = m.easeInOpen;
        p.mEaseInEndFlags.mFlags = m.easeInClose;
        p.mSteeringFlags.mFlags = m.steering;
        points.PushBack(p);
    }
    return points;
}

// An instance of no graph and no agent holding only graph points.
struct Bare {
    // SetGraphPoints hands the points over directly, so the window functions run on exactly the
    // written times, with no entries to blend and no controllers involved.
    BlendGraphInst instance{Ptr<Agent>(), Handle<BlendGraph>(), nullptr};
    explicit Bare(const DCArray<CorrespondencePoint>& points) { instance.SetGraphPoints(points); }
};

// Windows are marked by bits but reported as kinds that count the bits from 1: kA is kind 1 and kB
// is kind 2. Kind 0 means that no window is current.
constexpr uint32_t kA = 0x1;
constexpr uint32_t kB = 0x2;
constexpr uint32_t kForceEnd = CorrespondencePoint::eForceEnd;

class BlendGraphSteering : public BlendGraphStageTest {
protected:
    // A clip whose source mover moves along x from 0 to `distance` over 1 s.
    Handle<Animation> MoverClip(const std::string& name, float distance) {
        auto* animation = new Animation();
        animation->mLength = 1.0f;
        auto* mover = new KeyframedValue<Transform>();
        // The name comes from the instance's own constant, not from a literal, so the test clips
        // follow if that constant changes.
        mover->mName = BlendGraphInst::kSourceMoverName;
        mover->SetType(4);
        for (float t : {0.0f, 1.0f}) {
            KeyframedValue<Transform>::Sample s;
            s.mTime = t;
            s.mValue.mTrans = Vector3(distance * t, 0.0f, 0.0f);
            mover->mSamples.PushBack(s);
        }
        mover->RecomputeKeys();
        choretest::AddValue(*animation, mover);
        return StoreClip(animation, name);
    }

    // Entries at 0 and 4 on one parameter, with the given points and movers.
    BlendGraph TwoEntries(const std::vector<std::vector<Mark>>& points, const std::vector<float>& distances) {
        BlendGraph graph;
        graph.mNumDimensions = graph.mNumGeometryDimensions = 1;
        graph.mParameters.PushBack(Symbol("speed"));
        graph.SetGeometry1D(blendgraphtest::Keys({{0.0f, 0}, {4.0f, 1}}));
        for (size_t i = 0; i < points.size(); ++i) {
            BlendEntry entry;
            entry.mfAnimOrChoreLength = 1.0f;
            // Points takes an initializer list, which a vector cannot be turned into, so the marks
            // are converted one at a time and the single resulting point is appended.
            for (const Mark& m : points[i])
                entry.mCorrespondencePoints.PushBack(Points({m})[0]);
            // The number is read before the new clip is stored, so the clips of a test are called
            // mover0.anm, mover1.anm and so on, also across several graphs. Tests look distances
            // up by these names.
            entry.mAnimOrChore.mhAnim =
                MoverClip("mover" + std::to_string(mAnimations.size()) + ".anm", distances[i]);
            graph.mEntries.PushBack(entry);
        }
        return graph;
    }

    BlendGraphInst* Instance(const BlendGraph& graph) { return Play(graph); }
    void SetSpeed(float value) { SetParameter("speed", value); }
};

TEST(BlendGraphWindows, EaseOutProgressRunsAcrossTheLoopEnd) {
    // Window A opens at point 3 and closes at point 1 of a 5-point loop of 4 s.
    Bare bare(Points({{0.0f}, {1.0f, 0, 0, kA}, {2.0f}, {3.0f, 0, kA}, {4.0f}}));
    BlendGraphInst& g = bare.instance;
    // The interval is the index of the point at or before t, and the caller has to keep the two in
    // step. The result is the time of the opening point, or 0 when no window is found.
    struct Step {
        int32_t interval;
        float t;
        int32_t kind;
        float progress, result;
    };
    // The closing point lies before the opening one, so the window runs from 3.0 to 1.0 + 4.0 =
    // 5.0 and is 2 s long. At 0.5 in the next loop the time counts as 4.5, which gives (4.5 - 3.0)
    // / 2.0 = 0.75.
    const Step steps[] = {
        {2, 2.5f, 0, 0.0f, 0.0f},                              // before the window: none found
        {3, 3.0f, 1, 0.0f, 3.0f},                              // the window opens
        {3, 3.5f, 1, 0.25f, 3.0f}, {0, 0.5f, 1, 0.75f, 3.0f},  // the next loop: times move one loop on
        {0, 0.9f, 1, 0.95f, 3.0f}, {1, 1.5f, 0, 1.0f, 0.0f},   // closed
    };
    // The steps share one instance and must run in this order, since tracking carries the current
    // window from call to call.
    for (const Step& s : steps) {
        const float result = g.TrackEaseOutWindow(s.interval, s.t);
        EXPECT_EQ(g.GetCurrentWindowKind(), s.kind) << s.t;
        EXPECT_NEAR(g.GetWindowProgress(), s.progress, kWindowTolerance) << s.t;
        EXPECT_NEAR(result, s.result, kWindowTolerance) << s.t;
    }
    // Closing a window resets its kind but leaves the opening point and a progress of 1 behind, so
    // the kind is the value to test for an open window.
    EXPECT_EQ(g.GetWindowOpeningPoint(), 3);
}

TEST(BlendGraphWindows, TheLowestOpeningBitWinsAndForceEndClosingsAreMarked) {
    Bare bare(Points({{0.0f}, {1.0f, 0, kA | kB}, {2.0f, kForceEnd, 0, kA}, {3.0f, 0, 0, kB}, {4.0f}}));
    BlendGraphInst& g = bare.instance;
    // A and B both open at 1.0 and the lower bit is taken first. A closes at 2.0, so at 1.5 its
    // progress is 0.5, and the point it closes on carries the Force End mark.
    g.TrackEaseOutWindow(1, 1.5f);
    EXPECT_EQ(g.GetCurrentWindowKind(), 1);
    EXPECT_EQ(g.GetWindowClosingPoint(), 2);
    EXPECT_NEAR(g.GetWindowProgress(), 0.5f, kWindowTolerance);
    EXPECT_TRUE(g.WindowClosesOnForceEnd());
    // Past A's close, B (opened at the same point) is found behind it.
    g.TrackEaseOutWindow(2, 2.5f);
    EXPECT_EQ(g.GetCurrentWindowKind(), 2);
    EXPECT_EQ(g.GetWindowClosingPoint(), 3);
    EXPECT_NEAR(g.GetWindowProgress(), 0.75f, kWindowTolerance);
    EXPECT_FALSE(g.WindowClosesOnForceEnd());
}

TEST(BlendGraphWindows, HoldFlagsKeepTheWindowOnItsOpeningPoint) {
    Bare bare(Points({{0.0f}, {1.0f, 0, kA}, {2.0f, 0, 0, kA}, {3.0f}}));
    BlendGraphInst& g = bare.instance;
    g.TrackEaseOutWindow(1, 1.5f);
    ASSERT_EQ(g.GetCurrentWindowKind(), 1);
    for (uint32_t hold : {BlendGraphInst::eHoldA, BlendGraphInst::eHoldB}) {
        g.SetFlags(hold);
        // At 2.5 the window is already past its close at 2.0. Either hold flag alone keeps the
        // kind and the progress of the last free call and returns the opening time 1.0. The walk
        // graph player's cross-fade relies on this, setting eHoldA on both graphs.
        EXPECT_EQ(g.TrackEaseOutWindow(2, 2.5f), 1.0f);
        EXPECT_EQ(g.GetCurrentWindowKind(), 1);
        EXPECT_NEAR(g.GetWindowProgress(), 0.5f, kWindowTolerance);
        g.ClearFlags(hold);
    }
    // The same call without a hold flag drops the window, which shows that the flags and not the
    // times kept it open.
    g.TrackEaseOutWindow(2, 2.5f);
    EXPECT_EQ(g.GetCurrentWindowKind(), 0);
    // Without points nothing is found.
    Bare empty(Points({}));
    EXPECT_EQ(empty.instance.TrackEaseOutWindow(0, 1.0f), 0.0f);
}

TEST(BlendGraphWindows, StartAtWindowJumpsIntoTheWindowStoppingAtForceEnd) {
    struct Case {
        const char* what;
        DCArray<CorrespondencePoint> points;
        int32_t kind;
        float fraction;
        bool result;
        float graphTime;
        bool forceEnd;
    };
    // The target is the opening time plus the fraction of the window's length, and a Force End
    // counts only if it lies before that target: with the target at 1.5, 1.25 stops the jump and
    // 1.75 does not. Across the loop end, 3.0 + 0.75 * 2.0 = 4.5 wraps to 0.5.
    const Case cases[] = {
        {"halfway", Points({{0.0f}, {1.0f, 0, 0, 0, kA}, {2.0f, 0, 0, 0, 0, kA}, {3.0f}}), 1, 0.5f, true,
         1.5f, false},
        {"a Force End point inside",
         Points({{0.0f}, {1.0f, 0, 0, 0, kA}, {1.25f, kForceEnd}, {2.0f, 0, 0, 0, 0, kA}, {3.0f}}), 1, 0.5f,
         true, 1.25f, true},
        {"a Force End point after the target",
         Points({{0.0f}, {1.0f, 0, 0, 0, kA}, {1.75f, kForceEnd}, {2.0f, 0, 0, 0, 0, kA}, {3.0f}}), 1, 0.5f,
         true, 1.5f, false},
        {"across the loop end", Points({{0.0f}, {1.0f, 0, 0, 0, 0, kA}, {2.0f}, {3.0f, 0, 0, 0, kA}, {4.0f}}),
         1, 0.75f, true, 0.5f, false},
        {"no window opens", Points({{0.0f}, {1.0f}, {2.0f}}), 2, 0.5f, true, 0.0f, false},
        {"kind 0", Points({{0.0f}, {1.0f, 0, 0, 0, kA}, {2.0f, 0, 0, 0, 0, kA}}), 0, 0.5f, false, 0.0f,
         false},
    };
    for (const Case& c : cases) {
        Bare bare(c.points);
        BlendGraphInst& g = bare.instance;
        // A true result does not mean that a window was entered: it is also returned when no point
        // opens the kind, with the time left at 0. Only kind 0 gives false in these cases. The
        // current window kind tells whether the jump took place.
        EXPECT_EQ(g.StartAtWindow(c.kind, c.fraction), c.result) << c.what;
        EXPECT_NEAR(g.GetGraphTime(), c.graphTime, kWindowTolerance) << c.what;
        EXPECT_EQ((g.GetFlags() & BlendGraphInst::eForceEndReached) != 0, c.forceEnd) << c.what;
        // This works because no case in the table enters a window at time 0. A new case that lands
        // exactly there would need a field of its own.
        const bool entered = c.graphTime != 0.0f;
        EXPECT_EQ(g.GetCurrentWindowKind(), entered ? c.kind : 0) << c.what;
        EXPECT_EQ((g.GetFlags() & BlendGraphInst::eWeightsComputed) != 0, entered) << c.what;
    }
    // With Force End reached the time stays where it is.
    Bare stopped(Points({{0.0f}, {1.0f, 0, 0, 0, kA}, {2.0f, 0, 0, 0, 0, kA}, {3.0f}}));
    stopped.instance.SetFlags(BlendGraphInst::eForceEndReached);
    stopped.instance.SetGraphTime(0.25f);
    EXPECT_TRUE(stopped.instance.StartAtWindow(1, 0.5f));
    EXPECT_EQ(stopped.instance.GetGraphTime(), 0.25f);
    // The window is still recorded as current although the time did not move, so the kind can be
    // set while the graph stands outside that window.
    EXPECT_EQ(stopped.instance.GetCurrentWindowKind(), 1);
}

TEST(BlendGraphWindows, MarkQueries) {
    Bare bare(Points({{0.0f},
                      {0.5f, CorrespondencePoint::eStartPositionLerp, kB},
                      {1.0f, 0, kA, 0, kA},
                      {1.5f, kForceEnd | CorrespondencePoint::eStartPositionLerp},
                      {2.0f, CorrespondencePoint::eEndPositionLerp | kForceEnd, kA},
                      {3.0f}}));
    const BlendGraphInst& g = bare.instance;
    struct Case {
        int32_t kind;
        float easeOutOpen, forceEndAfter;
    };
    // Kind 1 opens its ease-out at 1.0 and 2.0 and the first one counts. The Force End query goes
    // by the ease-in opening instead: A's is at 1.0, so 1.5 follows, while B has only an ease-out
    // and gives 0. Kind 0 returns the last point's time, and kinds that no point opens return 0.
    const Case cases[] = {
        {0, 3.0f, 3.0f}, {1, 1.0f, 1.5f}, {2, 0.5f, 0.0f}, {3, 0.0f, 0.0f}, {17, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(g.GetEaseOutOpenTime(c.kind), c.easeOutOpen) << c.kind;
        EXPECT_EQ(g.GetForceEndTimeAfterWindow(c.kind), c.forceEndAfter) << c.kind;
    }
    float start = 0.0f, end = 0.0f;
    g.GetPositionLerpWindow(start, end);
    EXPECT_EQ(start, 1.5f);  // the last mark wins
    EXPECT_EQ(end, 2.0f);
    // Without position marks the window spans all the points, from the first time to the last. The
    // first point is at 0.25 to tell its time apart from a plain 0.
    Bare plain(Points({{0.25f}, {1.0f}, {2.5f}}));
    plain.instance.GetPositionLerpWindow(start, end);
    EXPECT_EQ(start, 0.25f);
    EXPECT_EQ(end, 2.5f);
    // A window opening only on the last point is no window.
    Bare last(Points({{0.0f}, {1.0f, 0, kA, 0, kA}}));
    // Nothing follows the last point, so the window could not have any length. Both queries answer
    // 0, the same as for a kind that is not marked.
    EXPECT_EQ(last.instance.GetEaseOutOpenTime(1), 0.0f);
    EXPECT_EQ(last.instance.GetForceEndTimeAfterWindow(1), 0.0f);
}

TEST_F(BlendGraphSteering, SteeringStartsAtTheWeightedSteeringPoint) {
    const Mark on{0.0f, 0, 0, 0, 0, 0, CorrespondencePoint::eSteeringOn};
    Mark first = on, second = on;
    first.time = 0.4f;
    second.time = 0.8f;
    BlendGraph graph = TwoEntries({{{0.0f}, first, {1.0f}}, {{0.0f}, second, {1.0f}}}, {1.0f, 1.0f});
    // Speed 3 lies three quarters of the way from the key at 0 to the key at 4. The steering start
    // blends with the same weights: 0.25 * 0.4 + 0.75 * 0.8 = 0.7.
    SetSpeed(3.0f);  // 0.25 and 0.75
    BlendGraphInst* instance = Instance(graph);
    instance->Update(0.0f);
    EXPECT_NEAR(instance->GetSteeringStartTime(), 0.7f, kWindowTolerance);
    // Without a steering mark: the last point.
    BlendGraph unmarked = TwoEntries({{{0.0f}, {0.4f}, {1.0f}}, {{0.0f}, {0.8f}, {2.0f}}}, {1.0f, 1.0f});
    BlendGraphInst* other = Instance(unmarked);
    other->Update(0.0f);
    // The speed is still 3, so the last points at 1.0 and 2.0 blend to 0.25 * 1.0 + 0.75 * 2.0 =
    // 1.75. The unmarked middle points have no part in it.
    EXPECT_NEAR(other->GetSteeringStartTime(), 1.75f, kWindowTolerance);
    Bare none(Points({}));
    EXPECT_EQ(none.instance.GetSteeringStartTime(), 0.0f);
}

TEST_F(BlendGraphSteering, TheMoverIsEvaluatedAsAbsoluteAndMeasured) {
    BlendGraph graph = TwoEntries({{{0.0f}, {1.0f}}, {{0.0f}, {1.0f}}}, {2.0f, 4.0f});
    SetSpeed(2.0f);  // 0.5 each
    BlendGraphInst* instance = Instance(graph);
    // The walk graph player fades the graph in; here it is in at once.
    instance->GetController()->SetContribution(1.0f);
    instance->GetController()->Play();
    Frame(0.0f);
    instance->Update(0.0f);
    Transform at;
    float weight = -1.0f;
    instance->EvaluateMoverAtTime(0.0f, at, &weight);
    EXPECT_EQ(at.mTrans, Vector3());
    EXPECT_EQ(at.mRot, Quaternion());
    // Halfway through, the clips stand at x = 1 and x = 2, and equal weights blend them to 1.5.
    // The call is not a pure query: it leaves the graph and its entries' controllers at the time
    // asked for, as the next checks show.
    instance->EvaluateMoverAtTime(0.5f, at, &weight);
    EXPECT_NEAR(at.mTrans.x, 1.5f, 1e-4f);
    EXPECT_NEAR(instance->GetGraphTime(), 0.5f, kWindowTolerance);
    EXPECT_NEAR(instance->GetEntry(1)->mpController->GetOwnTime(), 0.5f, kWindowTolerance);
    // The controllers' rate-of-change flag is back.
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_TRUE(instance->GetEntry(i)->mpController->TestFlags(PlaybackController::eWalkController));
    Map<Symbol, float> distances;
    // Each clip is measured by itself over its whole length, keyed by its name, so the results are
    // 2 and 4 and not the blended 3. The graph time of 0.5 left by the evaluation above does not
    // shorten them.
    instance->ComputeRootDistances(distances);
    ASSERT_EQ(distances.size(), 2u);
    EXPECT_NEAR(distances[Symbol("mover0.anm")], 2.0f, kWindowTolerance);
    EXPECT_NEAR(distances[Symbol("mover1.anm")], 4.0f, kWindowTolerance);
}

TEST_F(BlendGraphSteering, StartAndStopGraphsMeasureFromTheirFirstMarkedPoint) {
    struct Case {
        int32_t role;
        float distance;
    };
    // The foot mark at 0.25 leaves 0.75 of a clip that covers 4, so the start and the stop measure
    // 3. The loop and the turn to face ignore the mark and measure the full 4.
    const Case cases[] = {{BlendGraphInst::eRole_Start, 3.0f},
                          {BlendGraphInst::eRole_Stop, 3.0f},
                          {BlendGraphInst::eRole_Loop, 4.0f},
                          {BlendGraphInst::eRole_TurnToFace, 4.0f}};
    for (const Case& c : cases) {
        BlendGraph graph =
            TwoEntries({{{0.0f}, {0.25f, CorrespondencePoint::eLeftFootDown}, {1.0f}}}, {4.0f});
        BlendGraphInst* instance = Instance(graph);
        instance->SetRole(c.role);
        Map<Symbol, float> distances;
        instance->ComputeRootDistances(distances);
        ASSERT_EQ(distances.size(), 1u) << c.role;
        // The clip's name changes with each pass, because the clips are numbered on, so the only
        // element is read by position and not by name.
        EXPECT_NEAR(distances.begin()->second, c.distance, kWindowTolerance) << c.role;
    }
}

// A chore entry's mover is the chore agent's mixer, which evaluates its
// sources at their controllers' times: the measurement sets the chore agent
// instance (and so its controller) to the start and to the end.
TEST_F(BlendGraphSteering, AChoreEntryMeasuresItsMoverBetweenTheStartAndTheEnd) {
    // The returned handle is not needed: the chore refers to the clip by its name, so the clip
    // must be stored under that name before the chore is played.
    MoverClip("walkmover.anm", 3.0f);
    Chore chore;
    chore.mName = "walkmover.chore";
    chore.mLength = 1.0f;
    const int32_t index =
        chore.AddResource(Symbol("walkmover.anm"), GetMetaClassDescription<Animation>(), 0, HandleBase());
    chore.GetResource(index)->mResLength = 1.0f;
    chore.GetAgent(chore.FindOrAddAgent("hero"))->AddResourceIndex(index);
    // The chore is stored before the entry below makes its handle, since that handle holds only
    // the name.
    ASSERT_NE(StoreAndLoad(chore, "walkmover.chore"), nullptr);
    BlendGraph graph;
    graph.mNumDimensions = graph.mNumGeometryDimensions = 1;
    graph.mParameters.PushBack(Symbol("speed"));
    graph.SetGeometry1D(blendgraphtest::Keys({{0.0f, 0}}));
    BlendEntry entry;
    entry.mfAnimOrChoreLength = 1.0f;
    entry.mCorrespondencePoints = Points({{0.0f}, {1.0f}});
    entry.mAnimOrChore.mhChore = Handle<Chore>(Symbol("walkmover.chore"));
    graph.mEntries.PushBack(entry);
    BlendGraphInst* instance = Instance(graph);
    ASSERT_EQ(instance->GetEntryCount(), 1);
    BlendEntryInst* played = instance->GetEntry(0);
    ASSERT_NE(played->mpChoreAgentInst, nullptr);
    ASSERT_NE(played->mpMoverValue, nullptr);
    // This makes sure that the test takes the path through a mixer. With a plain keyframed mover
    // the distance could come out right without the chore agent's controller being moved at all.
    ASSERT_NE(played->mpMoverValue->AsMixer(), nullptr);
    // Played, as the walk graph player plays its graphs while it measures.
    instance->GetController()->SetContribution(1.0f);
    instance->GetController()->Play();
    Frame(0.0f);
    Map<Symbol, float> distances;
    instance->ComputeRootDistances(distances);
    ASSERT_EQ(distances.size(), 1u);
    // The distance is filed under the chore's name, not the clip's, and equals the 3 units that
    // the clip inside the chore moves along x.
    EXPECT_NEAR(distances[Symbol("walkmover.chore")], 3.0f, kWindowTolerance);
}

TEST_F(BlendGraphSteering, TheAuxiliaryChoreWaitsStoppedUntilPlayed) {
    Chore aux;
    aux.mName = "aux.chore";
    aux.mLength = 2.0f;
    Chore* loaded = StoreAndLoad(aux, "aux.chore");
    ASSERT_NE(loaded, nullptr);
    BlendGraph graph = TwoEntries({{{0.0f}, {1.0f}}}, {1.0f});
    graph.mhBlendGraphAuxiliaryChore = Handle<Chore>(Symbol("aux.chore"));
    BlendGraphInst* instance = Instance(graph);
    // The first auxiliary controller already exists at this point, so the 7 set here can show that
    // a restart picks up the graph's priority of that moment.
    instance->GetController()->SetPriority(7);
    PlaybackController* first = instance->GetAuxiliaryController();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetName(), Symbol("aux.chore"));
    // The controller has full contribution from the start and is merely not playing, so
    // PlayAuxiliaryChore has only to start it, from time 0.
    EXPECT_EQ(first->GetContribution(), 1.0f);
    EXPECT_FALSE(first->IsPlaying());
    instance->PlayAuxiliaryChore();
    EXPECT_TRUE(first->IsPlaying());
    EXPECT_EQ(first->GetOwnTime(), 0.0f);
    // A restart replaces the controller, taking the graph's priority now.
    instance->RestartAuxiliaryChore();
    // The pointer has to be fetched again after a restart. The old one is used below only for
    // comparing addresses and is not followed. The new controller waits stopped too, so a restart
    // needs another PlayAuxiliaryChore to be seen.
    PlaybackController* second = instance->GetAuxiliaryController();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->GetPriority(), 7);
    EXPECT_FALSE(second->IsPlaying());
    // A graph without one has none, and playing it does nothing.
    BlendGraphInst* plain = Instance(TwoEntries({{{0.0f}, {1.0f}}}, {1.0f}));
    EXPECT_EQ(plain->GetAuxiliaryController(), nullptr);
    // There is nothing to check afterwards: the test passes if the call returns with no controller
    // to play.
    plain->PlayAuxiliaryChore();
}

}  // namespace blendgraphwindows_test
