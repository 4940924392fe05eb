// The walk graph player's root-motion sampling: the records of the turn to
// face, start and stop graphs by window kind, their times and offsets, the
// driving property set meanwhile and restored, and the kinds not sampled.
#include "animation/blendgraphmanagerinsttest.h"
#include "gameengine/meta/properties/propertyset.h"

namespace blendgraphmanagerinstsampling_test {

using BGMI = BlendGraphManagerInst;

std::vector<int32_t> Keys(const BGMI::SampledMotion& motion) {
    std::vector<int32_t> keys;
    for (const auto& [key, record] : motion.mRecords)
        keys.push_back(key);
    return keys;
}

TEST_F(BlendGraphManagerInstTest, SampledGraphsGiveTheirWindowKinds) {
    BGMI* player = Player(FullManager(0.25f));
    ASSERT_NE(player, nullptr);
    const struct {
        int32_t mKind;
        std::vector<int32_t> mKeys;
    } kCases[] = {{BGMI::eBGMGraph_TurnToFace, {1}},
                  {BGMI::eBGMGraph_Start, {10, 11}},
                  {BGMI::eBGMGraph_Stop, {1, 2}},
                  {BGMI::eBGMGraph_Loop, {}},
                  {7, {}}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mKind);
        BGMI::SampledMotion motion;
        player->SampleGraphMotion(c.mKind, 30.0f, motion);
        EXPECT_EQ(motion.mKind, c.mKind);
        EXPECT_EQ(Keys(motion), c.mKeys);
    }
}

TEST_F(BlendGraphManagerInstTest, StartRecordsMeasureFromTheStartToSteeringAndWindows) {
    // The start moves its root 1.0 along z over 1 s; steering comes on at
    // 0.4 s, ease-out J opens at 0.6 s, K never opens.
    BGMI* player = Player(FullManager(0.25f));
    ASSERT_NE(player, nullptr);
    BGMI::SampledMotion motion;
    player->SampleGraphMotion(BGMI::eBGMGraph_Start, 0.0f, motion);
    ASSERT_EQ(motion.mRecords.count(10), 1u);
    ASSERT_EQ(motion.mRecords.count(11), 1u);
    const WindowTrackingData& j = motion.mRecords[10];
    EXPECT_FLOAT_EQ(j.mfStartTime, 0.0f);
    EXPECT_FLOAT_EQ(j.mfStartDistance, 0.0f);
    EXPECT_EQ(j.mStartOffset, Vector3(0, 0, 0));
    EXPECT_NEAR(j.mfEndTime, 0.4f, 1e-5f);
    EXPECT_NEAR(j.mfWindowTime, 0.6f, 1e-5f);
    EXPECT_NEAR(j.mfBlendEndTime, 0.85f, 1e-5f);
    EXPECT_NEAR(j.mfEndDistance, 0.4f, 1e-4f);
    EXPECT_NEAR(j.mfWindowDistance, 0.6f, 1e-4f);
    EXPECT_NEAR(j.mfBlendEndDistance, 0.85f, 1e-4f);
    EXPECT_NEAR(j.mEndOffset.z, 0.4f, 1e-4f);
    // Without "Ease Out K Open" the window sample is at 0 and the blend end
    // at the manager's transition time.
    const WindowTrackingData& k = motion.mRecords[11];
    EXPECT_FLOAT_EQ(k.mfWindowTime, 0.0f);
    EXPECT_FLOAT_EQ(k.mfWindowDistance, 0.0f);
    EXPECT_NEAR(k.mfBlendEndTime, 0.25f, 1e-6f);
    // The graph is left as it was.
    EXPECT_FLOAT_EQ(Graph(player, BGMI::eBGMGraph_Start)->GetEntry(0)->mTime, 0.0f);
    EXPECT_FLOAT_EQ(Data(player, BGMI::eBGMGraph_Start)->mpController->GetContribution(), 0.0f);
}

// The path builders keep the start with the shortest travel: the distance
// the start covers before steering may begin, not the distance to its
// window (which is 0 for a window the start never opens).
TEST_F(BlendGraphManagerInstTest, StartCandidatesTravelAsFarAsTheSteeringStart) {
    BGMI* player = Player(FullManager(0.25f));
    ASSERT_NE(player, nullptr);
    std::vector<WalkController::StartCandidate> candidates;
    player->GetStartCandidates(BGMI::eBGMGraph_Start, 0.0f, candidates);
    ASSERT_EQ(candidates.size(), 2u);
    const struct {
        const char* mWindow;
        float mWindowZ;
        float mReach;
    } kCases[] = {{"J", 0.6f, 0.85f}, {"K", 0.0f, 0.25f}};
    for (size_t i = 0; i < candidates.size(); ++i) {
        SCOPED_TRACE(kCases[i].mWindow);
        EXPECT_NEAR(candidates[i].mTravelDistance, 0.4f, 1e-4f);
        EXPECT_NEAR(candidates[i].mDisplacement.z, kCases[i].mWindowZ, 1e-4f);
        EXPECT_NEAR(candidates[i].mReachDistance, kCases[i].mReach, 1e-4f);
    }
}

TEST_F(BlendGraphManagerInstTest, StopRecordsStartAtTheEaseInOpening) {
    // Ease-in B opens at 1.0 s; the Force End after it lies at 3.0 s; A never opens.
    BGMI* player = Player(FullManager(0.25f));
    ASSERT_NE(player, nullptr);
    BGMI::SampledMotion motion;
    player->SampleGraphMotion(BGMI::eBGMGraph_Stop, 0.0f, motion);
    const WindowTrackingData& b = motion.mRecords[2];
    EXPECT_NEAR(b.mfStartTime, 1.0f, 1e-5f);
    EXPECT_NEAR(b.mfWindowTime, 1.0f, 1e-5f);
    EXPECT_NEAR(b.mfEndTime, 3.0f, 1e-5f);
    EXPECT_NEAR(b.mfBlendEndTime, 1.25f, 1e-5f);
    EXPECT_NEAR(b.mfStartDistance, 0.5f, 1e-4f);
    EXPECT_NEAR(b.mfEndDistance, 1.5f, 1e-4f);
    const WindowTrackingData& a = motion.mRecords[1];
    EXPECT_FLOAT_EQ(a.mfStartTime, 0.0f);
    EXPECT_FLOAT_EQ(a.mfEndTime, 0.0f);
}

TEST_F(BlendGraphManagerInstTest, TurnToFaceRecordIsKeyedByItsFirstEaseOutWord) {
    const struct {
        const char* mName;
        uint32_t mOpen;
        int32_t mKey;
        float mWindowTime;
    } kCases[] = {{"A alone", kA, 1, 0.5f}, {"A and B at once", kA | kB, 0, 0.5f}, {"no window", 0, 1, 1.0f}};
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mName);
        const std::string name = "ttf" + std::to_string(n++);
        Handle<BlendGraph> turn =
            MakeGraph((name + ".bgh").c_str(), false, {{0.0f}, {0.5f, c.mOpen}, {1.0f, 0, c.mOpen}},
                      MakeAnimation((name + ".anm").c_str(), 1.0f, 0.5f), 1.0f);
        BGMI* player = Player(MakeManager((name + ".bgm").c_str(), turn, {}, {}, {}, 0.3f));
        ASSERT_NE(player, nullptr);
        BGMI::SampledMotion motion;
        player->SampleGraphMotion(BGMI::eBGMGraph_TurnToFace, 90.0f, motion);
        ASSERT_EQ(Keys(motion), std::vector<int32_t>{c.mKey});
        const WindowTrackingData& r = motion.mRecords[c.mKey];
        EXPECT_NEAR(r.mfEndTime, 1.0f, 1e-5f);
        EXPECT_NEAR(r.mfWindowTime, c.mWindowTime, 1e-5f);
        EXPECT_NEAR(r.mfBlendEndTime, c.mWindowTime + 0.3f, 1e-5f);
        EXPECT_NEAR(r.mfEndDistance, 0.5f, 1e-4f);
    }
}

TEST_F(BlendGraphManagerInstTest, DrivingPropertyHoldsTheValueWhileSamplingAndIsRestored) {
    // Where the agent set's own keys are written: the set its redirect names.
    PropertySet* props = mpHero->mhAgentProps.GetObject()->GetRedirectTarget();
    ASSERT_NE(props, nullptr);
    ASSERT_FALSE(props->ExistKey(BGMI::kHeadingChangeKey, true));
    BGMI* player = Player(FullManager());
    ASSERT_NE(player, nullptr);
    BGMI::SampledMotion motion;
    // A kind without a graph leaves the records alone but still sets and restores.
    BGMI* bare = Player(MakeManager("bare.bgm", {}, {}, LoopGraph(), {}));
    bare->SampleGraphMotion(BGMI::eBGMGraph_Start, 45.0f, motion);
    EXPECT_TRUE(motion.mRecords.empty());
    float value = -1.0f;
    EXPECT_TRUE(props->GetKeyValue<float>(BGMI::kHeadingChangeKey, value, PropertySet::eSearch_Local));
    EXPECT_FLOAT_EQ(value, 0.0f);
    props->SetKeyValue<float>(BGMI::kHeadingChangeKey, 12.0f);
    player->SampleGraphMotion(BGMI::eBGMGraph_Stop, 45.0f, motion);
    EXPECT_TRUE(props->GetKeyValue<float>(BGMI::kHeadingChangeKey, value, PropertySet::eSearch_Local));
    EXPECT_FLOAT_EQ(value, 12.0f);
}

}  // namespace blendgraphmanagerinstsampling_test
