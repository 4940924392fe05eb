// The walk animator end to end on the demo's walk graphs: qvbgraph-build
// makes the hero's start, loop, stop and turn-to-face graphs and its
// freewalk and pathing managers from demo/characters/hero.blendgraphs.json
// over the animations qvanim-build makes, and the demo build packs them. A
// walker with both managers on the demo's walk boxes starts, loops, steers,
// stays on the boxes and, after its still frames, stops. The description's
// refusals come first.
#include <fstream>
#include <string>
#include <vector>

#include "gameengine/animation/blend/blendgraphmanagerinst.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "graphdescription.h"
#include "scene/walkanimatortest.h"
#include "support/demodata.h"

namespace walkanimatordemowalk_test {

using BGMI = BlendGraphManagerInst;

// Every refused text goes through Build and must give false, an error holding the expected reason
// and no output files. One accepted description at the end guards against a Build that refuses
// everything.
TEST(WalkGraphDescription, RefusesWhatItCannotUse) {
    const std::string graph =
        R"({"file": "g.bgh", "looping": true, "parameter": "Speed", "entries": [{"animation": "a.anm",
            "length": 1, "points": [{"time": 0}, {"time": 1, "marks": ["Ease Out B Open"]}]}]})";
    // The reason is matched as a substring, so the error may also name the file or entry at fault.
    // "does not rise" covers two cases: a point at the same time as the one before it (0.5 and
    // 0.5), and a last point at 2 in an animation of length 1.
    const struct {
        const char* mText;
        const char* mReason;
    } kCases[] = {
        {"[1]", "is not an object"},
        {"{", "is not JSON"},
        {"{}", "names no file"},
        {R"({"graphs": [{"file": "g.anm", "looping": true}]})", "is not a file name ending in .bgh"},
        {R"({"graphs": [{"file": "g.bgh", "looping": true, "parameter": "x", "entries": [{"animation": "a.anm",
             "length": 1, "points": [{"time": 0}, {"time": 1, "marks": ["Ease Out Q Open"]}]}]}]})",
         "is not a mark"},
        {R"({"graphs": [{"file": "g.bgh", "looping": true, "parameter": "x", "entries": [{"animation": "a.anm",
             "length": 1, "points": [{"time": 0.5}, {"time": 0.5}]}]}]})",
         "does not rise"},
        {R"({"graphs": [{"file": "g.bgh", "looping": true, "parameter": "x", "entries": [{"animation": "a.anm",
             "length": 1, "points": [{"time": 0}, {"time": 2}]}]}]})",
         "does not rise"},
        {R"({"graphs": [{"file": "g.bgh", "looping": true, "parameter": "x", "entries": [
             {"animation": "a.anm", "length": 1, "points": [{"time": 0}, {"time": 1}]},
             {"animation": "b.anm", "length": 1, "at": 1, "points": [{"time": 0}, {"time": 0.5}, {"time": 1}]}]}]})",
         "not as many points"},
        {R"({"graphs": [{"file": "g.bgh", "looping": true, "parameter": "x", "entries": [
             {"animation": "a.anm", "length": 1, "points": [{"time": 0}, {"time": 1}]},
             {"animation": "b.anm", "length": 1, "points": [{"time": 0}, {"time": 1}]}]}]})",
         "parameter value of an entry before it"},
        {R"({"graphs": [{"file": "g.bgh", "looping": true, "parameter": "x", "entries": [{"animation": "a.wav",
             "length": 1, "points": [{"time": 0}, {"time": 1}]}]}]})",
         "neither an animation"},
        {R"({"managers": [{"file": "m.bgm", "loop": "missing.bgh"}]})", "is not described here"},
        {R"({"managers": [{"file": "m.bgm", "transition time": -1}]})", "is below 0"},
        {R"({"managers": [{"file": "m.bgm", "speed": 1}]})", "unknown member \"speed\""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mText);
        // Made afresh for every case, so the emptiness check below shows that this refused build
        // added nothing.
        std::vector<graphdescription::OutputFile> files;
        std::string error;
        EXPECT_FALSE(graphdescription::Build(c.mText, &files, &error));
        EXPECT_NE(error.find(c.mReason), std::string::npos) << error;
        EXPECT_TRUE(files.empty());
    }
    std::vector<graphdescription::OutputFile> files;
    std::string error;
    // The manager's loop names a graph from the same text. The case with "missing.bgh" above is
    // refused because its graph is not described alongside it.
    ASSERT_TRUE(graphdescription::Build(R"({"graphs": [)" + graph + R"(], "managers": [{"file": "m.bgm",
        "loop": "g.bgh", "transition time": 0.5}]})", &files, &error)) << error;
    // Fatal on a wrong count, because the next lines index both entries. The graph comes out ahead
    // of the manager that refers to it.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].mFile, "g.bgh");
    EXPECT_EQ(files[1].mFile, "m.bgm");
}

// The demo's files the walker plays.
const char* const kStageFiles[] = {"hero_walk_start.bgh", "hero_walk_loop.bgh", "hero_walk_stop.bgh",
                                   "hero_turn_to_face.bgh", "hero_freewalk.bgm", "hero_pathing.bgm",
                                   "2101249.anm", "2101251.anm", "2101252.anm", "2101253.anm",
                                   "hero_idle.anm"};

}  // namespace walkanimatordemowalk_test

#ifdef QV_QVMETA_CONVERT

namespace wdw = walkanimatordemowalk_test;

// Puts the built demo files into the test's resource folder and gives the hero both managers and
// the walk boxes. A test calls WalkOn first, then finds the players on the mode controllers, sets
// the input and steps with WalkFrame.
class WalkAnimatorDemoWalk : public WalkAnimators {
protected:
    using BGMI = BlendGraphManagerInst;

    // The base fixture comes first because it provides the folder and the animator. The engine's
    // players are chosen here, before WalkOn sets the manager keys, since setting those keys is
    // what makes the players.
    void SetUp() override {
        WalkAnimators::SetUp();
        UseTheEnginesPlayers();
        for (const char* file : wdw::kStageFiles) {
            const std::string bytes = demodata::ReadText(std::string(QV_DEMO_STAGE) + "/" + file);
            // An empty read means the stage file is absent or empty. A fatal failure in SetUp
            // makes gtest skip the test body, so no test runs on a partial set of files.
            ASSERT_FALSE(bytes.empty()) << file;
            folder.Write(file, bytes);
        }
        // The walk boxes are converted from their JSON source on the spot, while the files above
        // are copied as built. A result of 0 is success.
        ASSERT_EQ(demodata::Convert(demodata::DemoFile("demo_walk.wbox.json"),
                                    std::string(folder.Folder().c_str()) + "demo_walk.wbox"),
                  0);
        // The files were written after the base set-up, so the directories are read again before
        // Named looks them up by name.
        ResourceDirectory::RefreshAll();
    }
    template <class T>
    static Handle<T> Named(const char* file) {
        return Handle<T>(ResourceAddress(Symbol(file)), GetMetaClassDescription<T>());
    }
    // The start position has z = 1.5, midway in the 0 to 3 range that the first walking test
    // accepts for a position held on the boxes.
    void WalkOn() {
        SetKey(K::kWalkBoxes, Named<WalkBoxes>("demo_walk.wbox"));
        SetKey(K::kFreewalkManager, Named<BlendGraphManager>("hero_freewalk.bgm"));
        SetKey(K::kPathingManager, Named<BlendGraphManager>("hero_pathing.bgm"));
        SetKey(K::kUseNewWalkAnimator, true);
        SetKey(K::kClampToWalkBoxes, true);
        mpHero->GetNode()->SetLocalTransform(Transform(Quaternion(), {2.0f, 0.0f, 1.5f}));
    }
    // A chore of the length with a track for the walker.
    HandleBase TransitionChore(const char* name, float length) {
        auto* chore = new Chore();
        chore->mName = name;
        chore->mLength = length;
        chore->FindOrAddAgent("Hero");
        mChoreHandles.push_back(choretest::CacheObject(chore, name));
        return mChoreHandles.back();
    }
    // One frame of what the walker needs: the locomotion pass, the clocks,
    // the layer pass.
    void WalkFrame(float seconds) {
        WalkAnimator::UpdateAllLocomotion(seconds);
        PC::UpdateAll(seconds, seconds);
        WalkAnimator::UpdateAllLayers(seconds);
    }
};

TEST_F(WalkAnimatorDemoWalk, TheDemoWalkerStartsLoopsSteersStaysOnTheBoxesAndStopsAfterItsStillFrames) {
    WalkOn();
    ASSERT_NE(mpAnimator->GetAgentWalkBoxes(), nullptr);

    BGMI* freewalk = BGMI::Find(mpAnimator->mpFreewalkController.get());
    BGMI* pathing = BGMI::Find(mpAnimator->mpPathingController.get());
    ASSERT_NE(freewalk, nullptr);
    ASSERT_NE(pathing, nullptr);
    EXPECT_EQ(mpAnimator->mpFreewalkController->GetName(), Symbol("Hero: Traditional Freewalk"));
    EXPECT_TRUE(pathing->HasGraph(BGMI::eBGMGraph_TurnToFace));
    EXPECT_FALSE(freewalk->HasGraph(BGMI::eBGMGraph_TurnToFace));
    EXPECT_EQ(freewalk->mPlaybackData.size(), 3u);

    std::vector<int32_t> states;
    const auto frame = [&] {
        WalkFrame(1.0f / 30.0f);
        // Records changes of state, one entry however many frames a state lasts. It samples once a
        // frame, after the update, so a state entered and left within one frame would not appear.
        if (states.empty() || states.back() != freewalk->mState) states.push_back(freewalk->mState);
    };
    Input(1.0f, 30.0f);
    // 60 frames of 1/30 s are two seconds of walking, enough to reach the loop, whose state is the
    // 6 that ends the list.
    for (int i = 0; i < 60; ++i) frame();
    EXPECT_EQ(states, (std::vector<int32_t>{4, 5, 6}));
    EXPECT_FLOAT_EQ(mpAnimator->mpFreewalkController->GetContribution(), 1.0f) << "the freewalk layer faded in";
    EXPECT_TRUE(mpAnimator->mSteeringFlags & 0x1u) << "the walker steers";
    EXPECT_FALSE(mpAnimator->mSteeringRotation == Quaternion());
    // A step off the boxes is held on them.
    Vector3 kept;
    // The requested z of -4 lies outside the boxes. The result must come back between 0 and 3,
    // with 0.01 of tolerance at both ends.
    mpAnimator->ConstrainPosition(kept, Vector3(2.0f, 0.0f, -4.0f), 1.0f / 30.0f);
    EXPECT_GE(kept.z, -0.01f);
    EXPECT_LE(kept.z, 3.01f);

    // Standing still: the loop plays on for the still frames, then the stop.
    Input(0.0f, 0.0f);
    // One frame short of the limit, so the player must still be looping. The next loop supplies
    // the frame that reaches the limit.
    for (int i = 0; i < mpAnimator->mMaxStillFrames - 1; ++i) frame();
    EXPECT_EQ(freewalk->mState, BGMI::eBGMState_Looping);
    // The bound of 120 frames is four seconds. A walker that never stops ends the loop there and
    // fails the check on the states instead of hanging the test.
    for (int i = 0; i < 120 && freewalk->mState != BGMI::eBGMState_Inactive; ++i) frame();
    EXPECT_EQ(states, (std::vector<int32_t>{4, 5, 6, 7, 8, 0}));
    EXPECT_TRUE(mpAnimator->IsFreewalkIdle());
}

// Asks for a start, loop and stop sequence in the middle of the walk loop, checks that it is held
// back, then lets the walker stop and checks the chore built from the three entries.
TEST_F(WalkAnimatorDemoWalk, ATransitionAskedWhileWalkingWaitsForTheStopsWindowAndPlaysItsThreeBlocks) {
    WalkOn();
    BGMI* freewalk = BGMI::Find(mpAnimator->mpFreewalkController.get());
    ASSERT_NE(freewalk, nullptr);
    Input(1.0f, 0.0f);
    for (int i = 0; i < 60; ++i) WalkFrame(1.0f / 30.0f);
    // The deferral below depends on the walk being in its loop, so the test ends here if it is
    // not.
    ASSERT_EQ(freewalk->mState, BGMI::eBGMState_Looping);

    DCArray<BGMTransitionEntry> sequence;
    const std::pair<int32_t, HandleBase> kEntries[] = {
        {BGMTransitionEntry::eStart, TransitionChore("start.chore", 2.0f)},
        {BGMTransitionEntry::eLoop, TransitionChore("loop.chore", 0.5f)},
        {BGMTransitionEntry::eStop, TransitionChore("stop.chore", 1.0f)}};
    for (const auto& [kind, chore] : kEntries) {
        BGMTransitionEntry entry;
        entry.mKind = kind;
        entry.mhChore = Handle<Chore>(chore);
        sequence.PushBack(entry);
    }
    Ptr<PC> top;
    // The 5.0 is the length of the whole sequence. The start takes 2 s and the stop 1 s, which
    // leaves 2 s for the loop entry, four passes of its 0.5 s chore.
    mpAnimator->TransitionBGM(top, sequence, Handle<BlendGraphManager>(), 5.0f);
    EXPECT_TRUE(mpAnimator->mFlags & 0x8u) << "deferred while the walk cannot hand over";
    EXPECT_EQ(mpAnimator->mhTransitionChore.GetObject(), nullptr);

    Input(0.0f, 0.0f);
    int32_t stateAtStart = -1;
    // Ends on the first frame that has a transition chore, so stateAtStart is the player's state
    // right after that frame. It stays -1 if no chore appears within 120 frames.
    for (int i = 0; i < 120 && !mpAnimator->mhTransitionChore.GetObject(); ++i) {
        WalkFrame(1.0f / 30.0f);
        if (mpAnimator->mhTransitionChore.GetObject()) stateAtStart = freewalk->mState;
    }
    auto* chore = static_cast<Chore*>(mpAnimator->mhTransitionChore.GetObject());
    ASSERT_NE(chore, nullptr) << "the stop's transition window let the transition in";
    // Inactive is accepted too, because the state is read after the whole frame and the stop may
    // have finished by then.
    EXPECT_TRUE(stateAtStart == BGMI::eBGMState_Stopping || stateAtStart == BGMI::eBGMState_Inactive) << stateAtStart;
    // The deferral flag must be cleared once the transition has begun.
    EXPECT_FALSE(mpAnimator->mFlags & 0x8u);
    const struct {
        float mStart;
        float mEnd;
        bool mLoop;
    } kBlocks[] = {{0, 2, false}, {2, 4, true}, {4, 5, false}};
    // One resource per entry, in the order of the sequence. The check is fatal so that GetResource
    // below stays in range.
    ASSERT_EQ(chore->GetNumResources(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const ChoreResource* resource = chore->GetResource(i);
        ASSERT_EQ(resource->mBlocks.GetSize(), 1);
        EXPECT_FLOAT_EQ(resource->mBlocks[0].mStartTime, kBlocks[i].mStart);
        // The middle block ends at 4, not at 2.5 where a single pass of the loop chore would end,
        // and it is the one marked as looping.
        EXPECT_FLOAT_EQ(resource->mBlocks[0].mEndTime, kBlocks[i].mEnd);
        EXPECT_EQ(resource->mBlocks[0].mbLoopingBlock, kBlocks[i].mLoop);
    }
}

#endif
