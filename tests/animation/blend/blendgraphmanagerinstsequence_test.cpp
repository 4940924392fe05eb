// The walk graph player's sequencing: the queueing rules, promotion, the
// entry at matching windows at the same progress, the cross-fade weights,
// the fade of left graphs, the derived state and StopAll.
#include "animation/blendgraphmanagerinsttest.h"

namespace blendgraphmanagerinstsequence_test {

using BGMI = BlendGraphManagerInst;

TEST_F(BlendGraphManagerInstTest, StartAndLoopFromIdlePromoteTheStartAndQueueTheLoop) {
    // The numbers compared with Queued() are graph kinds in play order. The request table in the
    // next test shows which is which: 1 is the turn to face, 2 the start, 3 the loop and 4 the
    // stop.
    BGMI* player = Player(FullManager());
    ASSERT_NE(player, nullptr);
    player->PlayStartAndLoop();
    // Requests alone do not change the state.
    EXPECT_EQ(player->mState, BGMI::eBGMState_Inactive);
    EXPECT_EQ(Queued(player), (std::vector<int32_t>{2, 3}));
    // With no current graph there is nothing to fade from, so one Update makes the start current
    // at full contribution and leaves the loop queued. A true result from Update is checked in the
    // last test, where the stop has run into its Force End.
    EXPECT_FALSE(player->Update(0.1f, 0.1f));
    EXPECT_EQ(CurrentKind(player), BGMI::eBGMGraph_Start);
    EXPECT_EQ(player->mState, BGMI::eBGMState_Starting);
    EXPECT_EQ(Queued(player), (std::vector<int32_t>{3}));
    EXPECT_FLOAT_EQ(Data(player, BGMI::eBGMGraph_Start)->mpController->GetContribution(), 1.0f);
    EXPECT_FALSE(player->IsSteering());
    EXPECT_FLOAT_EQ(player->GetSteeringEndTime(), 0.4f);
}

TEST_F(BlendGraphManagerInstTest, RequestRules) {
    // Each case: requests on a player whose start (or loop) was made current
    // first, then the queue and the incoming graph.
    enum Setup { eIdle, eStartCurrent, eStartCurrentStopIncoming, eLoopCurrent };
    const struct {
        const char* mName;
        Setup mSetup;
        std::vector<int32_t> mRequests;
        std::vector<int32_t> mQueue;
    } kCases[] = {
        {"a loop behind a lone stop is ignored", eLoopCurrent, {4, 3}, {4}},
        {"a loop from idle is queued", eIdle, {3}, {3}},
        {"the same start again is ignored", eStartCurrent, {2}, {}},
        {"a start with a stop incoming replaces the queue", eStartCurrentStopIncoming, {3, 2}, {2}},
        {"a stop asked twice is queued once", eStartCurrent, {4, 4}, {4}},
        {"a turn to face replaces the queue", eIdle, {3, 4, 1}, {1}},
        {"a loop while the start plays is queued", eStartCurrent, {3}, {3}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mName);
        BGMI* player = Player(FullManager(0.25f));
        ASSERT_NE(player, nullptr);
        if (c.mSetup == eStartCurrent || c.mSetup == eStartCurrentStopIncoming) {
            // The zero-time Update promotes the queued start without advancing it, which also
            // leaves the queue empty. Whatever the queue holds at the end of the case therefore
            // comes from the case's own requests.
            player->Request(Data(player, BGMI::eBGMGraph_Start));
            player->Update(0.0f, 0.0f);
            ASSERT_EQ(CurrentKind(player), BGMI::eBGMGraph_Start);
        }
        if (c.mSetup == eStartCurrentStopIncoming) {
            // TransitionTo makes the stop the incoming graph directly, with no trip through the
            // queue. The case needs this state to show that a later start request drops a loop
            // queued in the meantime: {3, 2} ends as {2}.
            player->TransitionTo(Data(player, BGMI::eBGMGraph_Stop), 2);
            ASSERT_EQ(NextKind(player), BGMI::eBGMGraph_Stop);
        }
        if (c.mSetup == eLoopCurrent) {
            player->PlayLoop();
            player->Update(0.1f, 0.1f);
            ASSERT_EQ(CurrentKind(player), BGMI::eBGMGraph_Loop);
        }
        // No Update runs between the requests, so nothing is promoted and the queue shows the
        // request rules alone. For {3, 4, 1} the loop and the stop line up first, then the turn to
        // face drops both and leaves {1}.
        for (int32_t kind : c.mRequests)
            player->Request(Data(player, kind));
        EXPECT_EQ(Queued(player), c.mQueue);
        mpOwner->Kill();
    }
}

TEST_F(BlendGraphManagerInstTest, AQueuedStopEntersAtTheLoopsWindowAtTheSameProgress) {
    // The loop's ease-out B spans 0.5 .. 1.0; at 0.625 it is a quarter through.
    const struct {
        const char* mName;
        // A Point takes its time first, then the ease-out bits that open and close, the ease-in
        // bits that open and close, and then the mark flags, where 0x8 is the Force End. The order
        // differs from Mark in the window tests, where the flags come second.
        std::initializer_list<Point> mStop;
        float mTime;
        bool mForceEnd;
    } kCases[] = {
        {"a quarter into the stop's B",
         {{0.0f}, {1.0f, 0, 0, kB}, {2.0f, 0, 0, 0, kB}, {3.0f}},
         1.25f,
         false},
        {"held at a Force End inside the stretch",
         {{0.0f}, {1.0f, 0, 0, kB}, {1.1f, 0, 0, 0, 0, 0x8}, {2.0f, 0, 0, 0, kB}, {3.0f}},
         1.1f,
         true},
    };
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mName);
        // Each pass names its graph, clip and manager after its number, so the second case does
        // not reuse the asset names of the first.
        const std::string name = "stop" + std::to_string(n++);
        Handle<BlendGraph> stop = MakeGraph((name + ".bgh").c_str(), false, c.mStop,
                                            MakeAnimation((name + ".anm").c_str(), 3.0f, 1.0f), 3.0f);
        BGMI* player = Player(MakeManager((name + ".bgm").c_str(), {}, {}, LoopGraph(), stop));
        ASSERT_NE(player, nullptr);
        player->PlayLoop();
        player->PlayStop();
        EXPECT_EQ(Queued(player), (std::vector<int32_t>{3, 4}));
        // This single Update promotes the loop, moves it to 0.625 and, finding its B window open,
        // brings in the queued stop. The first argument moves the graphs, the second drives the
        // fades.
        player->Update(0.625f, 0.1f);
        BlendGraphInst* loop = Graph(player, BGMI::eBGMGraph_Loop);
        ASSERT_EQ(CurrentKind(player), BGMI::eBGMGraph_Loop);
        EXPECT_EQ(loop->GetCurrentWindowKind(), 2);
        // The progress is (0.625 - 0.5) / (1.0 - 0.5) = 0.25. Applied to the stop's ease-in B from
        // 1.0 to 2.0 it gives 1.25, so a Force End at 1.1 lies in the way and the stop is held
        // there instead.
        EXPECT_NEAR(loop->GetWindowProgress(), 0.25f, 1e-5f);
        EXPECT_EQ(NextKind(player), BGMI::eBGMGraph_Stop);
        // The stop has moved from the queue to mpNext, so it is in one place only. The loop is
        // still current, which is why mState reads StopScheduled while the effective state already
        // reads Stopping.
        EXPECT_TRUE(Queued(player).empty());
        EXPECT_EQ(player->mState, BGMI::eBGMState_StopScheduled);
        BlendGraphInst* stopInst = Graph(player, BGMI::eBGMGraph_Stop);
        EXPECT_NEAR(stopInst->GetGraphTime(), c.mTime, 1e-5f);
        EXPECT_EQ((stopInst->GetFlags() & BlendGraphInst::eForceEndReached) != 0, c.mForceEnd);
        // Both graphs are marked as cross-fading; the incoming one mixes over.
        EXPECT_TRUE(loop->GetFlags() & BlendGraphInst::eHoldA);
        EXPECT_TRUE(stopInst->GetFlags() & BlendGraphInst::eHoldA);
        EXPECT_EQ(Data(player, BGMI::eBGMGraph_Stop)->mpController->GetPriority(),
                  Data(player, BGMI::eBGMGraph_Loop)->mpController->GetPriority() + 1);
        EXPECT_EQ(player->GetEffectiveState(), BGMI::eBGMState_Stopping);
        EXPECT_TRUE(player->IsGraphStopping());
        // Asking for the stop again while it fades in keeps its state.
        player->PlayStop();
        // The request must not restart the incoming stop. If it did, the hold flag of the running
        // cross-fade and the mark of the Force End already reached would be lost.
        EXPECT_TRUE(stopInst->GetFlags() & BlendGraphInst::eHoldA);
        EXPECT_EQ((stopInst->GetFlags() & BlendGraphInst::eForceEndReached) != 0, c.mForceEnd);
        mpOwner->Kill();
    }
}

TEST_F(BlendGraphManagerInstTest, QueuedGraphWithoutAMatchingWindowWaits) {
    // The start's only ease-out window is J; the loop opens only B.
    BGMI* player = Player(FullManager());
    ASSERT_NE(player, nullptr);
    player->PlayStartAndLoop();
    // Eight steps of 0.1 bring the start to about 0.8, where window J is open. Window kinds count
    // the flag bits from 1, so A is 1, B is 2 and J is 10. An open window is not enough: the
    // queued graph needs one of the same kind to enter.
    for (int i = 0; i < 8; ++i)
        player->Update(0.1f, 0.1f);
    EXPECT_EQ(Graph(player, BGMI::eBGMGraph_Start)->GetCurrentWindowKind(), 10);
    EXPECT_EQ(CurrentKind(player), BGMI::eBGMGraph_Start);
    EXPECT_EQ(Queued(player), (std::vector<int32_t>{3}));
    EXPECT_EQ(player->mState, BGMI::eBGMState_Starting);
}

TEST_F(BlendGraphManagerInstTest, CrossFadeWeightsFollowTheTransitionTime) {
    const struct {
        float mTransitionTime;
        // The weight grows by the frame time over the transition time: 0.125 / 0.25 = 0.5 after
        // one frame and 1.0 after two. A transition time of 0 must give full weight on the first
        // frame.
        std::vector<float> mWeights;  // the incoming contribution after each frame of 0.125 s
    } kCases[] = {{0.25f, {0.5f, 1.0f}}, {0.0f, {1.0f}}};
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mTransitionTime);
        const std::string name = "fade" + std::to_string(n++) + ".bgm";
        BGMI* player = Player(MakeManager(name.c_str(), {}, {}, LoopGraph(), StopGraph(), c.mTransitionTime));
        ASSERT_NE(player, nullptr);
        player->PlayLoop();
        player->PlayStop();
        // The fade time is 0 here, so this call only opens the transition. The frames below pass 0
        // as the graph time and so change the weights while both graphs stand still.
        player->Update(0.625f, 0.0f);
        ASSERT_TRUE(player->mbInTransition);
        PlaybackController* incoming = Data(player, BGMI::eBGMGraph_Stop)->mpController.get();
        for (size_t i = 0; i < c.mWeights.size(); ++i) {
            player->Update(0.0f, 0.125f);
            EXPECT_NEAR(incoming->GetContribution(), c.mWeights[i], 1e-5f) << i;
            // The transition ends in the very frame in which the weight reaches 1, so the flag is
            // false after the last listed weight and true after the ones before it.
            EXPECT_EQ(player->mbInTransition, i + 1 < c.mWeights.size()) << i;
        }
        // At the end of the fade the incoming stop becomes the current graph, mpNext is cleared,
        // the stop's hold flag is taken off and the loop is handed to mRetired, where it fades on
        // its own.
        EXPECT_EQ(CurrentKind(player), BGMI::eBGMGraph_Stop);
        EXPECT_EQ(player->mpNext, nullptr);
        EXPECT_EQ(player->mState, BGMI::eBGMState_Stopping);
        EXPECT_FALSE(Graph(player, BGMI::eBGMGraph_Stop)->GetFlags() & BlendGraphInst::eHoldA);
        ASSERT_EQ(player->mRetired.size(), 1u);
        EXPECT_EQ(player->mRetired.front()->mKind, BGMI::eBGMGraph_Loop);
        mpOwner->Kill();
    }
}

TEST_F(BlendGraphManagerInstTest, LeftGraphFadesOutAtFivePerSecondThenResets) {
    BGMI* player = Player(MakeManager("retire.bgm", {}, {}, LoopGraph(), StopGraph(), 0.0f));
    ASSERT_NE(player, nullptr);
    player->PlayLoop();
    player->PlayStop();
    player->Update(0.625f, 0.0f);
    // A transition time of 0 completes even in a frame of length 0. The loop is thus retired while
    // still at contribution 1, which gives the fade below a known starting value.
    player->Update(0.0f, 0.0f);
    ASSERT_EQ(CurrentKind(player), BGMI::eBGMGraph_Stop);
    PlaybackController* loop = Data(player, BGMI::eBGMGraph_Loop)->mpController.get();
    ASSERT_FLOAT_EQ(loop->GetContribution(), 1.0f);
    // At five per second a frame of 0.1 takes off 0.5, so the loop needs two frames to go from 1
    // to 0. This rate does not depend on the manager's transition time, which is 0 here.
    player->Update(0.0f, 0.1f);
    EXPECT_NEAR(loop->GetContribution(), 0.5f, 1e-5f);
    EXPECT_EQ(player->mRetired.size(), 1u);
    player->Update(0.0f, 0.1f);
    EXPECT_FLOAT_EQ(loop->GetContribution(), 0.0f);
    EXPECT_TRUE(player->mRetired.empty());
    // A retired graph is rewound once it has faded to 0, in the same frame that removes it from
    // mRetired, so it can be entered again from its beginning.
    EXPECT_FLOAT_EQ(Graph(player, BGMI::eBGMGraph_Loop)->GetEntry(0)->mTime, 0.0f);
    // The current graph is back at the walk graph priority.
    EXPECT_EQ(Data(player, BGMI::eBGMGraph_Stop)->mpController->GetPriority(), -599);
}

TEST_F(BlendGraphManagerInstTest, StopAllOnlyOnceUntilTheNextPlayRequest) {
    BGMI* player = Player(FullManager());
    ASSERT_NE(player, nullptr);
    player->PlayStartAndLoop();
    player->Update(0.1f, 0.1f);
    player->StopAll();
    EXPECT_EQ(player->mpCurrent, nullptr);
    EXPECT_TRUE(Queued(player).empty());
    EXPECT_EQ(player->mState, BGMI::eBGMState_Inactive);
    // StopAll cuts the contribution to 0 at once instead of sending the graph through the retired
    // fade.
    EXPECT_FLOAT_EQ(Data(player, BGMI::eBGMGraph_Start)->mpController->GetContribution(), 0.0f);
    // A stop request does not undo the stop; StopAll then does nothing.
    player->PlayStop();
    player->StopAll();
    // The queued stop survives because the player remembers that it was already stopped, and
    // PlayStop leaves that memory in place. PlayLoop clears it, so the next StopAll empties the
    // queue again.
    EXPECT_EQ(Queued(player), (std::vector<int32_t>{4}));
    // After a play request it works again.
    player->PlayLoop();
    player->StopAll();
    EXPECT_TRUE(Queued(player).empty());
}

TEST_F(BlendGraphManagerInstTest, StateStaysInactiveWhenTheStopStaysCurrentAfterTheWalkEnded) {
    BGMI* player = Player(MakeManager("end.bgm", {}, {}, LoopGraph(), StopGraph(), 0.0f));
    ASSERT_NE(player, nullptr);
    player->PlayLoop();
    player->PlayStop();
    player->Update(0.625f, 0.0f);
    player->Update(0.0f, 0.0f);
    ASSERT_EQ(player->mState, BGMI::eBGMState_Stopping);
    player->SetCurrentHeld(true);
    EXPECT_TRUE(player->IsGraphStopping());
    player->SetInactive();
    EXPECT_FALSE(player->IsGraphStopping());
    // The stop graph is still current during these frames, so a state worked out from the current
    // graph alone would turn back to Stopping. SetInactive has to outlast the updates until
    // something new is played.
    for (int i = 0; i < 3; ++i)
        player->Update(0.1f, 0.1f);
    EXPECT_EQ(CurrentKind(player), BGMI::eBGMGraph_Stop);
    EXPECT_EQ(player->mState, BGMI::eBGMState_Inactive);
}

TEST_F(BlendGraphManagerInstTest, StopFinishesInItsForceEndWindowAndCancelledStopsLeaveTheQueue) {
    // The stop's ease-out A and its transition window open at 2.0; A closes
    // on the Force End at 3.0.
    Handle<BlendGraph> stop = MakeGraph(
        "finish.bgh", false,
        {{0.0f}, {1.0f, 0, 0, kB}, {2.0f, kA, 0, 0, kB, 0, 0, 0x1}, {3.0f, 0, kA, 0, 0, 0x8}, {3.5f}, {4.0f}},
        MakeAnimation("finish.anm", 4.0f, 2.0f), 4.0f);
    BGMI* player = Player(MakeManager("finish.bgm", {}, {}, LoopGraph(), stop, 0.0f));
    ASSERT_NE(player, nullptr);
    player->PlayLoop();
    player->PlayStop();
    player->CancelQueuedStops();
    // Only the stop is taken out; the loop queued before it stays and can still be promoted.
    EXPECT_EQ(Queued(player), (std::vector<int32_t>{3}));
    player->PlayStop();
    player->Update(0.625f, 0.0f);
    // The stop entered at 1.25, a quarter into its ease-in B, and this frame completes the
    // cross-fade of length 0. At 1.25 it is still before window A, so the finishing and transition
    // queries read false.
    player->Update(0.0f, 0.0f);
    ASSERT_EQ(player->mState, BGMI::eBGMState_Stopping);
    EXPECT_FALSE(player->IsStopFinishing());
    EXPECT_FALSE(player->IsStopInTransitionWindow());
    EXPECT_TRUE(player->IsSteering());
    EXPECT_FALSE(player->Update(1.0f, 0.1f));  // 1.25 + 1.0: inside A
    EXPECT_TRUE(player->IsStopFinishing());
    EXPECT_TRUE(player->IsStopComplete());
    EXPECT_TRUE(player->IsStopInTransitionWindow());
    EXPECT_TRUE(player->CanTransitionOut());
    // Held, the stop reads as not in its transition window.
    player->SetCurrentHeld(true);
    EXPECT_FALSE(player->IsStopInTransitionWindow());
    player->SetCurrentHeld(false);
    // Past the Force End the stop reports its completion and stays there.
    EXPECT_TRUE(player->Update(1.0f, 0.1f));
    // The step would lead to 2.25 + 1.0 = 3.25, but the Force End at 3.0 holds the graph. The
    // points at 3.5 and 4.0 exist to show that it does not run on to its last point.
    EXPECT_NEAR(Graph(player, BGMI::eBGMGraph_Stop)->GetGraphTime(), 3.0f, 1e-5f);
    player->ClearCurrent();
    EXPECT_EQ(player->mState, BGMI::eBGMState_Inactive);
    // With no current graph the stop counts as finishing, so code that waits for the end of a stop
    // does not hang after the graph was cleared.
    EXPECT_TRUE(player->IsStopFinishing());
}

}  // namespace blendgraphmanagerinstsequence_test
