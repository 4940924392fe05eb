// The footsteps modules over scenes opened from stored descriptions, foot
// nodes lifted and lowered under their agent, walk boxes of two materials
// and the stepped sound system, every step heard in the rendered output:
// FootSteps' cyclic lists (an unloadable sound skipped), its hysteresis,
// walking test, paused scenes, one sound for two feet, material and bank
// fallbacks, empty banks, preloading and volume, and the copy rule;
// Footsteps2's events at each foot's position, its material fallbacks, an
// up-height change and a paused scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/sound/system/soundeventdata.h"
#include "sound/agentsoundtest.h"

namespace footsteps_test {

using namespace agentsoundtest;

class FootStepsTest : public AgentSoundTest {
protected:
    // A walker on the floor's Grass side with one foot, every key given,
    // walking test off and the default list {A, B, C} unless told otherwise.
    FootSteps* Walker(std::initializer_list<const char*> sounds = {"stepA.wav", "stepB.wav", "stepC.wav"},
                      float volume = 1.0f) {
        scene = Open("street", {{"walker", kFootstepsClass}});
        EXPECT_NE(scene, nullptr);
        StoreFloor(scene);
        PlaceAgent("walker", Vector3{5.0f, 0.0f, 0.0f});
        foot = AddFoot("walker", "footL");
        Set("walker", FootSteps::kVolumeKey, volume);
        Set("walker", FootSteps::kOnlyWhenWalkingKey, false);
        Set("walker", FootSteps::kDefaultSoundsKey, Sounds(sounds));
        DCArray<String> names;
        names.PushBack(String("footL"));
        Set("walker", FootSteps::kFootNodesKey, names);
        return FindAgentModule<FootSteps>(scenetest::Find("walker"));
    }
    // Lifts the foot, lowers it, and answers the level heard (0 for none);
    // `onset` gets the frames from the landing frame to the first sound.
    float Step(int* onset = nullptr, Node* other = nullptr) {
        Lift(foot, 0.2f);
        if (other) Lift(other, 0.2f);
        const std::vector<float> lifted = TickPeaks(2);
        EXPECT_EQ(lifted.back(), 0.0f) << "nothing while the foot is up";
        Lift(foot, 0.0f);
        if (other) Lift(other, 0.0f);
        // A sample that is not resident loads on the layer's threads, which a
        // loaded machine can hold up for many frames of 1 ms each: the wait
        // is long, and a silent step simply runs it out.
        int frames = -1;
        const float level = TickUntilHeard(300, &frames);
        if (onset) *onset = frames;
        TickUntilSilent();
        return level;
    }

    Scene* scene = nullptr;
    Node* foot = nullptr;
};

TEST_F(FootStepsTest, ListsPlayInTurnAndAnUnloadableSoundIsSkipped) {
    struct Case {
        std::initializer_list<const char*> list;
        std::vector<float> heard;
    };
    const Case cases[] = {
        {{"stepA.wav", "stepB.wav", "stepC.wav"}, {kStepA, kStepB, kStepC, kStepA}},
        {{"stepA.wav", "missing.wav", "stepC.wav"}, {kStepA, kStepC, kStepA}},
    };
    for (const Case& c : cases) {
        Walker(c.list);
        for (size_t i = 0; i < c.heard.size(); ++i) {
            int onset = -1;
            EXPECT_NEAR(Step(&onset), c.heard[i], 0.02f) << "step " << i;
            EXPECT_GE(onset, 0);
            // A sound's first play may wait for its sample to load; one heard
            // before in the case is heard at the landing frame's sound update.
            const bool heardBefore =
                std::find(c.heard.begin(), c.heard.begin() + i, c.heard[i]) != c.heard.begin() + i;
            // The audio thread runs apart from the stepped frames: a loaded
            // machine can add a frame or two.
            if (heardBefore) {
                EXPECT_LE(onset, 6) << "step " << i;
            }
        }
        CloseAll();
    }
}

TEST_F(FootStepsTest, AFootCountsOncePerLiftAboveTheUpperHeight) {
    struct Case {
        const char* what;
        std::vector<float> heights;
        int steps;
    };
    const Case cases[] = {
        {"a foot that starts on the ground", {0.0f, 0.03f}, 0},
        {"lifted and lowered", {0.2f, 0.0f}, 1},
        {"dips, rises to 0.07 and dips again", {0.2f, 0.04f, 0.07f, 0.04f}, 1},
        {"rises above 0.075 between the dips", {0.2f, 0.04f, 0.08f, 0.04f}, 2},
        {"0.05 itself is not down", {0.2f, 0.05f}, 0},
    };
    for (const Case& c : cases) {
        Walker({"stepA.wav"});
        // A sound starts after at least three silent frames: the audio thread
        // runs apart from the stepped frames, so a loaded machine can leave a
        // single frame of a playing sound without a peak.
        int onsets = 0;
        int silentFrames = 3;
        for (float h : c.heights) {
            Lift(foot, h);
            for (float peak : TickPeaks(12)) {
                if (peak > 0.0f) {
                    if (silentFrames >= 3) ++onsets;
                    silentFrames = 0;
                } else {
                    ++silentFrames;
                }
            }
        }
        EXPECT_EQ(onsets, c.steps) << c.what;
        CloseAll();
    }
}

TEST_F(FootStepsTest, OnlyAWalkingAgentStepsWhenTheWalkingTestIsOn) {
    struct Case {
        float contribution;
        bool steps;
    };
    for (const Case& c : {Case{0.89f, false}, Case{0.9f, true}}) {
        Walker();
        Agent* walker = scenetest::Find("walker");
        auto* animator = new WalkAnimator();
        ASSERT_TRUE(walker->GetNode()->AddObjData(animator, Symbol()));
        animator->mpForwardController = new PlaybackController();
        animator->mpForwardController->SetContribution(c.contribution);
        Set("walker", FootSteps::kOnlyWhenWalkingKey, true);
        EXPECT_EQ(Step() > 0.0f, c.steps) << c.contribution;
        animator->mpForwardController = nullptr;
        CloseAll();
    }
}

TEST_F(FootStepsTest, APausedOrInactiveSceneKeepsTheFootUntilItRunsAgain) {
    for (bool inactive : {false, true}) {
        SCOPED_TRACE(inactive ? "inactive" : "paused");
        Walker({"stepA.wav"});
        // One step first, so the sample is loaded before the pause.
        EXPECT_NEAR(Step(), kStepA, 0.02f);
        Lift(foot, 0.2f);
        TickPeaks(2);
        if (inactive)
            scene->mbActive = false;
        else
            scene->SetTimeScale(0.0f);
        Lift(foot, 0.0f);
        const std::vector<float> paused = TickPeaks(10);
        EXPECT_EQ(*std::max_element(paused.begin(), paused.end()), 0.0f) << "no foot is tested";
        if (inactive)
            scene->mbActive = true;
        else
            scene->SetTimeScale(1.0f);
        int onset = -1;
        EXPECT_NEAR(TickUntilHeard(300, &onset), kStepA, 0.02f) << "the landing made during the pause";
        EXPECT_LE(onset, 6) << "soon after the scene runs again (the audio thread may lag a loaded machine)";
        TickUntilSilent();
        CloseAll();
    }
}

TEST_F(FootStepsTest, TwoFeetLandingTogetherMakeOneSound) {
    Walker({"stepA.wav", "stepB.wav"});
    Node* right = AddFoot("walker", "footR");
    DCArray<String> names;
    names.PushBack(String("footL"));
    names.PushBack(String("footR"));
    Set("walker", FootSteps::kFootNodesKey, names);
    EXPECT_NEAR(Step(nullptr, right), kStepA, 0.02f) << "one sound, not two summed";
    EXPECT_NEAR(Step(nullptr, right), kStepB, 0.02f) << "the list moved on by one";
}

TEST_F(FootStepsTest, TheMaterialUnderTheAgentChoosesTheListAndFallsBackToDefault) {
    FootStepsTest::Walker({"stepA.wav", "stepB.wav"});
    FootstepMaterialSounds materials;
    materials[SoundFootsteps::EnumMaterial(kWood)] = Sounds({"stepC.wav"});
    Set("walker", FootSteps::kDefaultMaterialSoundsKey, materials);
    ASSERT_NE(LoadNow(scene->mSettings.mhFootstepWalkBoxes), nullptr) << "the scene's footstep walk boxes";
    EXPECT_NEAR(Step(), kStepA, 0.02f) << "Grass has no list: the Default list";
    EXPECT_NEAR(Step(), kStepB, 0.02f) << "and its counter advanced";
    PlaceAgent("walker", Vector3{-5.0f, 0.0f, 0.0f});
    EXPECT_NEAR(Step(), kStepC, 0.02f) << "Wood's own list";
    PlaceAgent("walker", Vector3{0.0f, 0.0f, 30.0f});
    EXPECT_NEAR(Step(), kStepA, 0.02f) << "off the walk boxes: Default";
}

TEST_F(FootStepsTest, ABankNameChoosesItsBankAndAMissingOneTheDefaultBank) {
    struct Case {
        const char* bank;
        float heard;
    };
    for (const Case& c : {Case{"boots", kStepC}, Case{"socks", kStepA}, Case{"", kStepA}}) {
        Walker({"stepA.wav"});
        FootSteps::BankMap banks;
        banks[Symbol("boots")].mSounds = Sounds({"stepC.wav"});
        Set("walker", FootSteps::kBanksKey, banks);
        Set("walker", FootSteps::kBankNameKey, Symbol(c.bank));
        EXPECT_NEAR(Step(), c.heard, 0.02f) << c.bank;
        CloseAll();
    }
}

TEST_F(FootStepsTest, EmptyBanksDetectStepsButPlayAndPreloadNothing) {
    FootSteps* module = Walker({});
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(module->mMonitors.GetSize(), 1);
    EXPECT_EQ(Step(), 0.0f);
    EXPECT_TRUE(module->mMonitors[0].mbFootDown) << "the step was detected";
    EXPECT_FALSE(module->mbPreloadSounds);
    EXPECT_FALSE(module->mbSoundsPreloaded);
}

TEST_F(FootStepsTest, PreloadingIsKeptWhenTheFlagGoesOffAndTheFirstStepTurnsItOn) {
    FootSteps* module = Walker();
    ASSERT_NE(module, nullptr);
    EXPECT_FALSE(module->mbSoundsPreloaded) << "the module file's default";
    Set("walker", FootSteps::kPreloadKey, true);
    EXPECT_TRUE(module->mbSoundsPreloaded);
    Set("walker", FootSteps::kPreloadKey, false);
    EXPECT_FALSE(module->mbPreloadSounds);
    EXPECT_TRUE(module->mbSoundsPreloaded) << "nothing is unloaded until the module goes";
    EXPECT_NEAR(Step(), kStepA, 0.02f);
    EXPECT_TRUE(module->mbPreloadSounds) << "the first step that finds a list turns preloading on";
}

TEST_F(FootStepsTest, TheVolumeKeyScalesTheStepUpToFullContribution) {
    struct Case {
        float volume;
        float heard;
    };
    for (const Case& c : {Case{0.5f, kStepB * 0.5f}, Case{1.0f, kStepB}, Case{1.5f, kStepB}}) {
        Walker({"stepB.wav"}, c.volume);
        EXPECT_NEAR(Step(), c.heard, 0.015f) << c.volume;
        CloseAll();
    }
}

TEST_F(FootStepsTest, ACopyHoldsNothingPreloadedAndWatchesNoKeys) {
    FootSteps* module = Walker();
    ASSERT_NE(module, nullptr);
    Set("walker", FootSteps::kPreloadKey, true);
    ASSERT_TRUE(module->mbSoundsPreloaded);
    {
        FootSteps copy(*module);
        EXPECT_FALSE(copy.mbSoundsPreloaded) << "the original's preloads are not the copy's to release";
        EXPECT_EQ(copy.mMonitors.GetSize(), 1);
        EXPECT_EQ(copy.mDefaultBank.mSounds.GetSize(), 3);
        Set("walker", FootSteps::kVolumeKey, 0.25f);
        EXPECT_EQ(copy.mfVolume, 1.0f) << "no key callbacks of its own";
    }
    EXPECT_EQ(module->mfVolume, 0.25f) << "the original's callbacks survive the copy";
    EXPECT_TRUE(module->mbSoundsPreloaded);
    EXPECT_NEAR(Step(), kStepA * 0.25f, 0.01f);
}

// ---- event footsteps ------------------------------------------------------------

class Footsteps2Test : public AgentSoundTest {
protected:
    void Walker(const Footsteps2::FootstepBank& bank, const Vector3& at = Vector3{5.0f, 0.0f, 0.0f}) {
        scene = Open("street", {{"walker", kFootsteps2Class}});
        ASSERT_NE(scene, nullptr);
        StoreFloor(scene);
        PlaceAgent("walker", at);
        left = AddFoot("walker", "footL", Vector3{-3.0f, 0.0f, 0.0f});
        right = AddFoot("walker", "footR", Vector3{6.0f, 0.0f, 0.0f});
        Set("walker", Footsteps2::kDefaultBankKey, bank);
        DCArray<Symbol> names;
        names.PushBack(Symbol("footL"));
        names.PushBack(Symbol("footR"));
        Set("walker", Footsteps2::kFootNodesKey, names);
    }
    Footsteps2::FootstepBank Bank(const char* event) {
        Footsteps2::FootstepBank bank;
        if (event) bank.mEventName = EventName(event);
        return bank;
    }
    // Lifts the given feet, lowers them together; the level heard.
    float Land(std::initializer_list<Node*> which) {
        for (Node* f : which)
            Lift(f, 0.2f);
        TickPeaks(2);
        for (Node* f : which)
            Lift(f, 0.0f);
        const float level = TickUntilHeard(300);
        TickUntilSilent();
        return level;
    }

    Scene* scene = nullptr;
    Node* left = nullptr;
    Node* right = nullptr;
};

TEST_F(Footsteps2Test, EachLandingFootPlaysAtItsOwnPosition) {
    Walker(Bank("/Step"));
    const float nearer = Land({left});   // at x = 2
    const float farther = Land({right});  // at x = 11
    EXPECT_GT(nearer, 0.0f);
    EXPECT_GT(farther, 0.0f);
    EXPECT_GT(nearer, farther * 1.5f) << "placed at the foot, not at the agent";
    EXPECT_NEAR(Land({left, right}), nearer + farther, 0.03f) << "two events, one per foot";
}

TEST_F(Footsteps2Test, TheMaterialChoosesTheEventWithFallbacks) {
    enum Heard { eNothing, eStep, eGravel };
    struct Case {
        const char* what;
        float x;
        const char* woodEvent;   // null: no entry
        const char* grassEvent;  // null: no entry; "": an empty event
        Heard heard;
    };
    const Case cases[] = {
        {"a missing material plays the bank's own event", 5.0f, "/Gravel", nullptr, eStep},
        {"the material's own event", -5.0f, "/Gravel", nullptr, eGravel},
        {"an empty material event silences the material", 5.0f, nullptr, "", eNothing},
    };
    for (const Case& c : cases) {
        Footsteps2::FootstepBank bank = Bank("/Step");
        if (c.woodEvent) bank.mMaterialMap[SoundFootsteps::EnumMaterial(kWood)] = EventName(c.woodEvent);
        if (c.grassEvent)
            bank.mMaterialMap[SoundFootsteps::EnumMaterial(kGrassMaterial)] =
                *c.grassEvent ? EventName(c.grassEvent) : SoundEventName<0>();
        Walker(bank, Vector3{c.x, 0.0f, 0.0f});
        const float level = Land({left});
        // The bank's own event at the same place, for the level to compare with.
        Set("walker", Footsteps2::kDefaultBankKey, Bank("/Step"));
        const float step = Land({left});
        ASSERT_GT(step, 0.0f) << c.what;
        const float expected = c.heard == eNothing ? 0.0f : c.heard == eStep ? step : step * kEventGravel / kEventStep;
        EXPECT_NEAR(level, expected, 0.1f * step) << c.what;
        CloseAll();
    }
}

TEST_F(Footsteps2Test, AnUpHeightChangeAppliesAtTheFootsNextTest) {
    Walker(Bank("/Step"));
    Set("walker", Footsteps2::kFootUpHeightKey, 0.3f);
    Lift(left, 0.2f);
    TickPeaks(2);
    Lift(left, 0.0f);
    EXPECT_EQ(TickUntilHeard(10), 0.0f) << "0.2 is no longer a lift";
    Lift(left, 0.4f);
    TickPeaks(2);
    Lift(left, 0.0f);
    EXPECT_GT(TickUntilHeard(300), 0.0f) << "above the new height it is";
}

TEST_F(Footsteps2Test, APausedSceneTestsNoFootAndAFootStartingDownIsSilent) {
    Walker(Bank("/Step"));
    Lift(left, 0.03f);
    EXPECT_EQ(TickUntilHeard(10), 0.0f) << "a foot that starts on the ground";
    Lift(left, 0.2f);
    TickPeaks(2);
    scene->SetTimeScale(0.0f);
    Lift(left, 0.0f);
    EXPECT_EQ(TickUntilHeard(10), 0.0f);
    scene->SetTimeScale(1.0f);
    EXPECT_GT(TickUntilHeard(10), 0.0f) << "detected on the first running frame";
}

}  // namespace footsteps_test
