// The walk graph player's set-up and tear-down: graph controllers, shared
// mixers, priorities, locks, the graph kinds a manager names, and the
// loop's window phase.
#include "animation/blendgraphmanagerinsttest.h"

namespace blendgraphmanagerinst_test {

using BGMI = BlendGraphManagerInst;

// The player is set up but never played here, so each controller must exist, be valid and be
// parented to the owner before any request. The mode passed in supplies the middle word of the
// names, so eBGMMode_Strafe with the loop kind gives "hero: Strafe Loop".
TEST_F(BlendGraphManagerInstTest, SetsUpOneParentedControllerPerGraphNamedAfterAgentModeAndKind) {
    BGMI* player = Player(FullManager(), BGMI::eBGMMode_Strafe);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(BGMI::Find(mpOwner), player);
    EXPECT_EQ(player->mPlaybackData.size(), 4u);
    const struct {
        int32_t mKind;
        const char* mName;
    } kCases[] = {{BGMI::eBGMGraph_TurnToFace, "hero: Strafe Turn To Face"},
                  {BGMI::eBGMGraph_Start, "hero: Strafe Start"},
                  {BGMI::eBGMGraph_Loop, "hero: Strafe Loop"},
                  {BGMI::eBGMGraph_Stop, "hero: Strafe Stop"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mName);
        BGMI::PlaybackData* data = Data(player, c.mKind);
        ASSERT_NE(data, nullptr);
        ASSERT_TRUE(data->IsValid());
        PlaybackController* controller = data->mpController.get();
        EXPECT_EQ(controller->GetName(), Symbol(c.mName));
        // This is the priority in force at set-up when SetWalkGraphPriority has not been given
        // another value; a player made after a call with -549 reads -549 instead.
        EXPECT_EQ(controller->GetPriority(), -599);
        EXPECT_FLOAT_EQ(controller->GetLength(), 1.0f);
        EXPECT_EQ(controller->GetParent(), mpOwner);
        EXPECT_TRUE(controller->TestFlags(PlaybackController::eDrivenByOwner));
        // Comparing with the kind checks both directions: the flag must be set on the loop's
        // controller and clear on the other three.
        EXPECT_EQ(controller->TestFlags(PlaybackController::eLooping), c.mKind == BGMI::eBGMGraph_Loop);
        EXPECT_EQ(data->mpGraphInst->GetRole(), c.mKind);
        // A graph that is only set up must add nothing to the pose, so its contribution stays at 0
        // until it is played.
        EXPECT_FLOAT_EQ(controller->GetContribution(), 0.0f);
    }
    EXPECT_FLOAT_EQ(player->mfTransitionTime, 0.25f);
    // The expected limits are degrees turned into radians with pi / 180: 700 gives about 12.217
    // and 100 gives about 1.745.
    EXPECT_NEAR(player->mfMaxSteeringVelocity, 700.0f * 0.017453292f, 1e-4f);
    EXPECT_NEAR(player->mfMinSteeringVelocity, 100.0f * 0.017453292f, 1e-4f);
    EXPECT_EQ(player->mState, BGMI::eBGMState_Inactive);
}

TEST_F(BlendGraphManagerInstTest, HasGraphReportsTheKindsTheManagerNames) {
    // The stop graph names a file that is not there: left out, with a line.
    choretest::LogCapture log;
    const Handle<BlendGraph> missing(ResourceAddress(Symbol("missing.bgh")),
                                     GetMetaClassDescription<BlendGraph>());
    BGMI* player = Player(MakeManager("nostop.bgm", TurnGraph(), StartGraph(), LoopGraph(), missing));
    ASSERT_NE(player, nullptr);
    bool logged = false;
    // Both fragments must occur in the same logged line; what stands between them is not checked.
    for (const std::string& line : log.mLines)
        logged = logged || (line.find("the Stop graph") != std::string::npos &&
                            line.find("cannot be loaded; it is left out") != std::string::npos);
    EXPECT_TRUE(logged);
    // Kinds 1 to 4 are turn to face, start, loop and stop. Kind 4 is false only because its file
    // is missing, while 0 and 5 lie outside the range and must answer false, not fail.
    const std::pair<int32_t, bool> kCases[] = {{0, false}, {1, true},  {2, true},
                                               {3, true},  {4, false}, {5, false}};
    for (const auto& [kind, has] : kCases)
        EXPECT_EQ(player->HasGraph(kind), has) << kind;
    EXPECT_FALSE(player->HasStopGraph());
    // No stop graph: a stop request is the empty request and changes nothing.
    player->PlayStop();
    EXPECT_TRUE(Queued(player).empty());
}

// The loop follows the manager's mover flag in every mode tried, but the stop graph also depends
// on the mode: with the flag on, Freewalk and Strafe give it the blended mover value and Pathing
// does not.
TEST_F(BlendGraphManagerInstTest, StopGraphOfAPathingPlayerNeverTakesMoverValues) {
    const struct {
        int32_t mMode;
        bool mManagerUsesMover;
        bool mStopHasMover;
    } kCases[] = {{BGMI::eBGMMode_Freewalk, true, true},
                  {BGMI::eBGMMode_Strafe, true, true},
                  {BGMI::eBGMMode_Pathing, true, false},
                  {BGMI::eBGMMode_Freewalk, false, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mMode);
        Handle<BlendGraphManager> manager = FullManager();
        // The flag has to be written before the player is made, because the blended animations are
        // inspected straight after set-up with no update in between.
        manager.GetObject()->mbUseAnimationMoverData = c.mManagerUsesMover;
        BGMI* player = Player(manager, c.mMode);
        ASSERT_NE(player, nullptr);
        Animation& stop = Graph(player, BGMI::eBGMGraph_Stop)->GetBlendedAnimation();
        EXPECT_EQ(stop.FindValue(BlendGraphInst::kBlendedMoverName) != nullptr, c.mStopHasMover);
        Animation& loop = Graph(player, BGMI::eBGMGraph_Loop)->GetBlendedAnimation();
        EXPECT_EQ(loop.FindValue(BlendGraphInst::kBlendedMoverName) != nullptr, c.mManagerUsesMover);
        // Killing the owner makes this case's player let go of its graphs before the next case
        // sets up another.
        mpOwner->Kill();
    }
}

TEST_F(BlendGraphManagerInstTest, GraphsAnimatingTheSameNameShareOneMixer) {
    BGMI* player = Player(FullManager());
    ASSERT_NE(player, nullptr);
    // Turn to face, start and stop animate "glow"; the loop animates "tint".
    AnimationValueInterfaceBase* glow = player->mAnimation.FindValue(choreplaytest::kGlow);
    ASSERT_NE(glow, nullptr);
    ASSERT_NE(glow->AsMixer(), nullptr);
    // One entry each for turn to face, start and stop, all feeding the single "glow" mixer.
    EXPECT_EQ(EntryCount(glow->AsMixer()), 3);
    AnimationValueInterfaceBase* tint = player->mAnimation.FindValue(Symbol("tint"));
    ASSERT_NE(tint, nullptr);
    EXPECT_EQ(EntryCount(tint->AsMixer()), 1);
    // FindValue hands back just one value, so a second mixer of the same name would go unnoticed;
    // counting over the whole list shows there is exactly one.
    int32_t glowMixers = 0;
    for (int32_t i = 0; i < player->mAnimation.GetValueCount(); ++i)
        glowMixers += player->mAnimation.GetValue(i)->mName == choreplaytest::kGlow;
    EXPECT_EQ(glowMixers, 1);
}

TEST_F(BlendGraphManagerInstTest, WalkGraphPriorityIsReadWhenGraphsAreSetUp) {
    Handle<BlendGraphManager> manager = FullManager();
    BGMI* before = Player(manager);
    // The new priority is set between the two set-ups, and both players are checked afterwards, so
    // the test also shows that the change does not reach controllers that already exist.
    BGMI::SetWalkGraphPriority(-549);
    BGMI* after = Player(manager);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(Data(before, BGMI::eBGMGraph_Loop)->mpController->GetPriority(), -599);
    EXPECT_EQ(Data(after, BGMI::eBGMGraph_Loop)->mpController->GetPriority(), -549);
}

TEST_F(BlendGraphManagerInstTest, GraphLocksAreTakenOnceAndGivenBackOnce) {
    Handle<BlendGraphManager> manager = FullManager();
    const Handle<BlendGraph> loop = manager.GetObject()->mhFreewalkLoopGraph;
    // The count is taken before the player exists and later checks are relative to it, so locks
    // held by others do not matter.
    const int32_t base = loop.GetObjectInfo()->GetLockCount();
    BGMI* player = Player(manager);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(loop.GetObjectInfo()->GetLockCount(), base + 1);
    // Killing the owner releases the graphs and empties the playback data, but the player object
    // itself lives on until its object data is removed, which is why it can still be queried
    // below.
    mpOwner->Kill();
    EXPECT_EQ(loop.GetObjectInfo()->GetLockCount(), base);
    EXPECT_TRUE(player->mPlaybackData.empty());
    EXPECT_FALSE(player->HasGraph(BGMI::eBGMGraph_Loop));
    // Destroying the player after its controller stopped releases nothing again.
    mpOwner->RemoveObjData<BlendGraphManagerInst>(Symbol());
    EXPECT_EQ(BGMI::Find(mpOwner), nullptr);
    // A second release during destruction would show up here as base - 1.
    EXPECT_EQ(loop.GetObjectInfo()->GetLockCount(), base);
}

// The opposite order to the lock test: the player is destroyed while its owning controller still
// runs and graphs are in play, so destruction alone must give the locks back.
TEST_F(BlendGraphManagerInstTest, DestroyingAPlayingPlayerLetsGoOfItsGraphsAndValues) {
    Handle<BlendGraphManager> manager = FullManager();
    const Handle<BlendGraph> stop = manager.GetObject()->mhFreewalkStopGraph;
    const int32_t base = stop.GetObjectInfo()->GetLockCount();
    BGMI* player = Player(manager);
    ASSERT_NE(player, nullptr);
    player->PlayStartAndLoop();
    player->Update(0.1f, 0.1f);
    Frame(0.1f);
    mpOwner->RemoveObjData<BlendGraphManagerInst>(Symbol());
    EXPECT_EQ(stop.GetObjectInfo()->GetLockCount(), base);
    // The agent's frame still runs with the owning controller alive.
    Frame(0.1f);
}

TEST_F(BlendGraphManagerInstTest, AGraphControllerStoppedFromOutsideLeavesTheInstanceToThePlayer) {
    BGMI* player = Player(FullManager());
    ASSERT_NE(player, nullptr);
    player->PlayStartAndLoop();
    player->Update(0.1f, 0.1f);
    // The loop's controller is killed by someone else: its instance stays
    // the player's, and plays and goes with it.
    BGMI::PlaybackData* loop = Data(player, BGMI::eBGMGraph_Loop);
    // The instance pointer is kept from before the kill, so the comparison after it proves that
    // the same instance survived and was not rebuilt.
    BlendGraphInst* inst = loop->mpGraphInst;
    loop->mpController->Kill();
    EXPECT_EQ(Data(player, BGMI::eBGMGraph_Loop)->mpGraphInst, inst);
    player->TransitionTo(loop, 2);
    // Four updates of 0.1 come to 0.4 s, longer than the 0.25 s transition time the first test
    // reads from a player on the same default manager.
    for (int i = 0; i < 4; ++i)
        player->Update(0.1f, 0.1f);
    EXPECT_EQ(CurrentKind(player), BGMI::eBGMGraph_Loop);
    mpOwner->Kill();
    EXPECT_TRUE(player->mPlaybackData.empty());
}

// The phase is the ease-out time minus the ease-in time, with one loop added when that is
// negative: 0.3 - 0.8 = -0.5 becomes 0.5, while 0.7 - 0.2 is 0.5 as it stands. The loops are 1 s
// long, so seconds and fractions of the loop agree.
TEST_F(BlendGraphManagerInstTest, LoopWindowPhaseMeasuresFromEaseInToEaseOutAcrossTheLoopEnd) {
    const struct {
        float mIn;
        float mOut;
        float mPhase;
    } kCases[] = {{0.8f, 0.3f, 0.5f}, {0.2f, 0.7f, 0.5f}, {0.0f, 0.25f, 0.25f}};
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mIn);
        const std::string name = "phase" + std::to_string(n++);
        // The window bit sits in the ease-in opening field, the fourth, whereas the ease-out point
        // below has it in the second.
        Point in{c.mIn, 0, 0, kA};
        Point out{c.mOut, kA};
        // The two branches differ only in the order of the points, which keeps them in rising
        // time: for 0.8 and 0.3 the ease-out point comes first.
        Handle<BlendGraph> loop = c.mIn < c.mOut
                                      ? MakeGraph((name + ".bgh").c_str(), true, {{0.0f}, in, out, {1.0f}},
                                                  MakeAnimation((name + ".anm").c_str(), 1.0f, 1.0f), 1.0f)
                                      : MakeGraph((name + ".bgh").c_str(), true, {{0.0f}, out, in, {1.0f}},
                                                  MakeAnimation((name + ".anm").c_str(), 1.0f, 1.0f), 1.0f);
        BGMI* player = Player(MakeManager((name + ".bgm").c_str(), {}, {}, loop, {}));
        ASSERT_NE(player, nullptr);
        EXPECT_NEAR(player->GetLoopWindowPhase(), c.mPhase, 1e-5f);
    }
    BGMI* none = Player(MakeManager("noloop.bgm", {}, StartGraph(), {}, {}));
    // Without a loop graph there is nothing to measure, and the phase falls back to 0.
    EXPECT_FLOAT_EQ(none->GetLoopWindowPhase(), 0.0f);
}

TEST_F(BlendGraphManagerInstTest, TravelDistancesMeasureEachEntrysRootMotion) {
    BGMI* player = Player(FullManager());
    ASSERT_NE(player, nullptr);
    player->ComputeTravelDistances();
    // Start and stop measure from their first marked point (the stop's
    // Force End at its end), the others from 0, each to the entry's length.
    const std::pair<int32_t, float> kCases[] = {{1, 0.5f}, {2, 1.0f}, {3, 2.0f}, {4, 0.0f}};
    ASSERT_EQ(player->mEntryDistances.size(), 4u);
    for (const auto& [kind, distance] : kCases) {
        SCOPED_TRACE(kind);
        const Map<Symbol, float>& distances = player->mEntryDistances[kind];
        // This must hold before begin() is read below, since a kind with no entries would give an
        // empty map.
        ASSERT_EQ(distances.size(), 1u);
        EXPECT_NEAR(distances.begin()->second, distance, 1e-4f);
        // Measuring must leave the controllers silent, or it would show in the agent's pose.
        EXPECT_FLOAT_EQ(Data(player, kind)->mpController->GetContribution(), 0.0f);
    }
}

TEST_F(BlendGraphManagerInstTest, DisplayNames) {
    EXPECT_STREQ(BGMI::GetGraphKindName(1), "Turn To Face");
    EXPECT_STREQ(BGMI::GetGraphKindName(4), "Stop");
    EXPECT_STREQ(BGMI::GetGraphKindName(5), "Invalid");
    EXPECT_STREQ(BGMI::GetWindowName(0), "Window None");
    EXPECT_STREQ(BGMI::GetWindowName(16), "Window P");
    // Windows are numbered from A = 1, so 16 is P, the last name, and 17 is the first number past
    // the end.
    EXPECT_STREQ(BGMI::GetWindowName(17), "Invalid");
    EXPECT_STREQ(BGMI::GetStateName(7), "Stop Scheduled");
    EXPECT_STREQ(BGMI::GetStateName(9), "Invalid");
    EXPECT_EQ(BGMI::GetGraphKey(3), Symbol("BGM Playback Loop"));
    EXPECT_EQ(BGMI::GetGraphKey(0), Symbol());
}

// The description's copy shares the controller, manager and agent and the
// settings, owns no graph, and its end leaves the original player whole.
TEST_F(BlendGraphManagerInstTest, TheDescriptionsCopySharesTheCountedMembersAndOwnsNoGraph) {
    BGMI* player = Player(FullManager(), BGMI::eBGMMode_Strafe);
    ASSERT_NE(player, nullptr);
    // An entry is put in by hand so that the later comparison of the distances is not between two
    // empty maps.
    player->mEntryDistances[2][Symbol("start")] = 1.5f;
    MetaClassDescription* type = GetMetaClassDescription<BGMI>();
    ASSERT_NE(type->mTypeFunctions->CopyConstruct, nullptr);
    // The copy is constructed in place in raw, suitably aligned storage, so nothing destroys it
    // automatically; the Destroy call below must be paired with CopyConstruct.
    alignas(BGMI) unsigned char storage[sizeof(BGMI)];
    type->mTypeFunctions->CopyConstruct(storage, player);
    auto* copy = reinterpret_cast<BGMI*>(storage);
    EXPECT_EQ(copy->mpController, player->mpController);
    EXPECT_EQ(copy->mpAgent, player->mpAgent);
    EXPECT_EQ(copy->mhManager, player->mhManager);
    EXPECT_EQ(copy->mMode, BGMI::eBGMMode_Strafe);
    EXPECT_FLOAT_EQ(copy->mfTransitionTime, player->mfTransitionTime);
    EXPECT_FLOAT_EQ(copy->mfMaxSteeringVelocity, player->mfMaxSteeringVelocity);
    EXPECT_EQ(copy->mEntryDistances, player->mEntryDistances);
    EXPECT_TRUE(copy->mPlaybackData.empty());
    EXPECT_TRUE(copy->mQueue.empty());
    EXPECT_EQ(copy->mpCurrent, nullptr);
    // After this the copy may no longer be used. The checks that follow would fail if its end had
    // released the original's graphs or unregistered the player from the owner.
    type->mTypeFunctions->Destroy(storage);
    EXPECT_EQ(BGMI::Find(mpOwner), player);
    ASSERT_EQ(player->mPlaybackData.size(), 4u);
    for (int32_t kind : {BGMI::eBGMGraph_TurnToFace, BGMI::eBGMGraph_Start, BGMI::eBGMGraph_Loop, BGMI::eBGMGraph_Stop})
        EXPECT_TRUE(Data(player, kind)->IsValid()) << kind;
    EXPECT_EQ(player->mpController.get(), mpOwner);
}

}  // namespace blendgraphmanagerinst_test
