// The walk animator on the engine's walk graph player: the manager keys
// make players on the mode controllers through the services the player
// installs, and the freewalk update drives the player through its start,
// loop and stop graphs made in the test.
#include <algorithm>
#include <vector>

#include "animation/blendgraphmanagerinsttest.h"
#include "scene/walkanimatortest.h"

namespace walkanimatorgraphs_test {

using BGMI = BlendGraphManagerInst;
using Point = blendgraphmanagerinsttest::Point;
constexpr uint32_t kA = blendgraphmanagerinsttest::kA;
constexpr uint32_t kB = blendgraphmanagerinsttest::kB;

}  // namespace walkanimatorgraphs_test

namespace wag = walkanimatorgraphs_test;

class WalkAnimatorGraphs : public WalkAnimators {
protected:
    using BGMI = BlendGraphManagerInst;

    void SetUp() override {
        WalkAnimators::SetUp();
        UseTheEnginesPlayers();
        // The fixture's path mover doubles stay; the players are the engine's.
        mpAnimator->mbUseNewWalkAnimator = true;
    }
    void TearDown() override {
        WalkAnimators::TearDown();
        mStore.Clear();
    }

    // Start and loop share window B; the stop enters at B and finishes in
    // its ease-out A, which closes on its Force End.
    Handle<BlendGraphManager> WalkManager() {
        using wag::kA;
        using wag::kB;
        Handle<BlendGraph> start = mStore.MakeGraph("start.bgh", false,
                                                    {{0.0f}, {0.5f, kB, 0, 0, 0, 0, 0x1}, {1.0f, 0, kB}},
                                                    mStore.MakeAnimation("start.anm", 1.0f, 1.0f), 1.0f);
        Handle<BlendGraph> loop = mStore.MakeGraph("loop.bgh", true,
                                                   {{0.0f, 0, 0, kB}, {0.5f, kB}, {1.0f, 0, kB, 0, kB}},
                                                   mStore.MakeAnimation("loop.anm", 1.0f, 2.0f), 1.0f);
        Handle<BlendGraph> stop = mStore.MakeGraph(
            "stop.bgh", false,
            {{0.0f}, {0.5f, 0, 0, kB}, {1.0f, kA, 0, 0, kB}, {1.5f, 0, kA, 0, 0, 0x8}, {1.75f}, {2.0f}},
            mStore.MakeAnimation("stop.anm", 2.0f, 1.0f), 2.0f);
        return mStore.MakeManager("walk.bgm", {}, start, loop, stop, 0.2f);
    }
    BGMI* FreewalkPlayer() { return BGMI::Find(mpAnimator->mpFreewalkController.get()); }

    blendgraphmanagerinsttest::Store mStore;
};

TEST_F(WalkAnimatorGraphs, AManagerKeyMakesTheEnginesPlayerOnTheModeController) {
    Handle<BlendGraphManager> manager = WalkManager();
    mpAnimator->SetFreewalkManager(manager);
    PC* controller = mpAnimator->mpFreewalkController.get();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->GetName(), Symbol("Hero: Traditional Freewalk"));
    BGMI* player = FreewalkPlayer();
    ASSERT_NE(player, nullptr);
    WalkModePlayer* found = nullptr;
    mpAnimator->GetModePlayer(found, WalkAnimator::eMode_Freewalk);
    EXPECT_EQ(found, player);
    EXPECT_EQ(player->mMode, BGMI::eBGMMode_Freewalk);
    EXPECT_FALSE(player->HasGraph(BGMI::eBGMGraph_TurnToFace));
    EXPECT_TRUE(player->HasStopGraph());
    EXPECT_NEAR(mpAnimator->GetSpeedScale(WalkAnimator::eMode_Freewalk), 1.1f, 1e-6f);
    EXPECT_FLOAT_EQ(mpAnimator->GetMaxSteeringVelocity(WalkAnimator::eMode_Freewalk), 700.0f);
    EXPECT_EQ(player->mPlaybackData.begin()->second.mpController->GetParent(), controller);
    // A pathing player measures its graphs' travel as it is made, and starts reset.
    mpAnimator->SetPathingManager(manager);
    BGMI* pathing = BGMI::Find(mpAnimator->mpPathingController.get());
    ASSERT_NE(pathing, nullptr);
    EXPECT_EQ(pathing->mEntryDistances.size(), 3u);
    EXPECT_NEAR(pathing->mEntryDistances[BGMI::eBGMGraph_Loop].begin()->second, 2.0f, 1e-4f);
    EXPECT_EQ(pathing->mState, BGMI::eBGMState_Inactive);
    mpAnimator->SetPathingManager(Handle<BlendGraphManager>());
    const Handle<BlendGraph> loop = manager.GetObject()->mhFreewalkLoopGraph;
    const int32_t locks = loop.GetObjectInfo()->GetLockCount();
    // Clearing the key kills the controller and deletes the player with its locks.
    mpAnimator->SetFreewalkManager(Handle<BlendGraphManager>());
    EXPECT_EQ(mpAnimator->mpFreewalkController, nullptr);
    EXPECT_EQ(loop.GetObjectInfo()->GetLockCount(), locks - 1);
}

TEST_F(WalkAnimatorGraphs, FreewalkPlaysStartLoopAndAfterTheStillFramesTheStop) {
    mpAnimator->SetFreewalkManager(WalkManager());
    BGMI* player = FreewalkPlayer();
    ASSERT_NE(player, nullptr);
    std::vector<int32_t> states;
    const auto step = [&] {
        ASSERT_TRUE(mpAnimator->UpdateFreewalk(0.1f));
        if (states.empty() || states.back() != player->mState) states.push_back(player->mState);
    };
    Input(1.0f, 0.0f);
    for (int i = 0; i < 20; ++i) step();
    EXPECT_EQ(player->mState, BGMI::eBGMState_Looping);
    EXPECT_FLOAT_EQ(mpAnimator->mpFreewalkController->GetContribution(), 1.0f);
    EXPECT_TRUE(player->IsSteering());
    EXPECT_EQ(states, (std::vector<int32_t>{4, 5, 6}));
    // Standing still: the walk goes on for the still frames, then stops.
    Input(0.0f, 0.0f);
    for (int i = 0; i < mpAnimator->mMaxStillFrames - 1; ++i) step();
    EXPECT_EQ(player->mState, BGMI::eBGMState_Looping);
    for (int i = 0; i < 60 && player->mState != BGMI::eBGMState_Inactive; ++i) step();
    EXPECT_EQ(states, (std::vector<int32_t>{4, 5, 6, 7, 8, 0}));
    EXPECT_TRUE(gMoverFlags & 0x10u) << "the stop's entry hands the steering to the mover";
    EXPECT_FALSE(player->IsGraphStopping());
}

TEST_F(WalkAnimatorGraphs, GraphsSetUpAfterThePriorityFunctionPlayAtItsPriority) {
    const struct {
        const char* mCall;
        int32_t mPriority;
    } kCases[] = {{"WalkAnimatorUsePrioritiesVer2()", -549},
                  {"WalkAnimatorUsePrioritiesVer2(false)", -599},
                  {"WalkAnimatorUsePrioritiesVer2(true)", -549}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mCall);
        ASSERT_EQ(luaL_dostring(L, c.mCall), 0);
        mpAnimator->SetFreewalkManager(WalkManager());
        BGMI* player = FreewalkPlayer();
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->mPlaybackData.begin()->second.mpController->GetPriority(), c.mPriority);
    }
}
