// A path-blocking track end to end: qvanim-build's description reader
// writes an animation whose path-blocking track keeps the demo market's
// merchant at its stall with Hero as the focus of its path keys, and a chore
// playing it on the merchant, through the engine's writers. In the market,
// opened headless from the demo's sources with Hero staged beside the
// stored agents (the stored scene stays as it is), a script plays the chore
// and the merchant turns towards Hero over frames, follows Hero round while
// the chore plays, and is let go when it ends. The reader's refusals of
// path tracks come first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/animdescriptiontest.h"
#include "scene/demoanimationframe.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "scene/scenetest.h"
#include "scene/walkerdemo.h"

namespace demomerchantfocus_test {

constexpr float kStep = 0.05f;
float Step() { return kStep; }

const char* const kDescription = R"({
  "animations": [{"file": "merchant_watch.anm", "length": 3, "path": {"agent": "merchant",
    "keys": [{"time": 0, "position": [0, 0, -5]}, {"time": 3, "position": [0, 0, -5]}],
    "focus": [{"time": 0, "agent": "Hero", "damping": 6}]}}],
  "chores": [{"file": "merchant_watch.chore", "agent": "merchant", "animation": "merchant_watch.anm"}]})";

}  // namespace demomerchantfocus_test

namespace dmf = demomerchantfocus_test;

TEST(PathDescriptions, RefusesWhatItCannotUse) {
    const struct {
        const char* mText;
        const char* mReason;
    } kCases[] = {
        {R"({"animations": [{"file": "a.anm", "length": 1, "path": {"keys": [{"time": 0, "position": [0, 0, 0]}]}}]})",
         "needs \"agent\""},
        {R"({"animations": [{"file": "a.anm", "length": 1, "path": {"agent": "m", "keys": []}}]})",
         "\"keys\" is not a list of keys"},
        {R"({"animations": [{"file": "a.anm", "length": 1, "path": {"agent": "m", "keys": [{"time": 0}]}}]})",
         "needs \"position\""},
        {R"({"animations": [{"file": "a.anm", "length": 1, "path": {"agent": "m",
             "keys": [{"time": 0.5, "position": [0, 0, 0]}, {"time": 0.5, "position": [1, 0, 0]}]}}]})",
         "does not rise"},
        {R"({"animations": [{"file": "a.anm", "length": 1, "path": {"agent": "m",
             "keys": [{"time": 2, "position": [0, 0, 0]}]}}]})",
         "does not rise"},
        {R"({"animations": [{"file": "a.anm", "length": 1, "path": {"agent": "m",
             "keys": [{"time": 0, "position": [0, 0, 0]}], "focus": [{"time": 0, "agent": "h", "damping": 0}]}}]})",
         "the damping is not above 0"},
        {R"({"animations": [{"file": "a.anm", "length": 1, "path": {"agent": "m",
             "keys": [{"time": 0, "position": [0, 0, 0]}], "focus": [{"time": 0}]}}]})",
         "needs \"agent\""},
        {R"({"animations": [{"file": "a.anm", "length": 1, "path": {"agent": "m",
             "keys": [{"time": 0, "position": [0, 0, 0]}], "focus": [{"time": 0, "agent": "h", "look": 1}]}}]})",
         "look"},
    };
    for (const auto& c : kCases)
        animdescriptiontest::ExpectRefused(c.mText, c.mReason);
}

#ifdef QV_QVMETA_CONVERT

class DemoMerchantFocus : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        demoanimationframe::Install(&dmf::Step);
        // The state again, with the functions the installation bound.
        ScriptManager::Shutdown();
        ScriptManager::StateInitialize(false, false);
        L = ScriptManager::GetState();
        ASSERT_NE(L, nullptr);
        walkerdemo::StageMarket(std::string(folder.Folder().c_str()), false);

        // The chore and its animation, written by the tool's reader.
        std::vector<animdescription::OutputFile> files;
        std::string error;
        ASSERT_TRUE(animdescription::Build(dmf::kDescription, &files, &error)) << error;
        ASSERT_EQ(files.size(), 2u);
        for (const animdescription::OutputFile& file : files)
            WriteFile(file.mFile, file.mBytes);
        // The reader looked the chore's animation up before it was written.
        ObjCacheMgr::RetryFailedLoads();

        // Hero staged in the converted market, south-east of the stall.
        mMarket = scenetest::SceneHandle("demo_market.scene");
        Scene* market = mMarket.GetObject();
        ASSERT_NE(market, nullptr);
        Scene::AgentInfo* info = market->AddAgentInfo("Hero", scripttest::NamedSet("class_prop.prop"));
        info->mAgentSceneProps.SetKeyValue(
            Symbol(Scene::kStartLocationKey),
            LocationInfo(String(), Symbol(), Transform(Quaternion(), Vector3(4.0f, 0.0f, -2.0f))));
        StoreScene(*market);
    }
    void TearDown() override {
        mAnimation = Handle<Animation>();
        mMarket = Handle<Scene>();
        SceneTest::TearDown();
        demoanimationframe::Uninstall();
    }
    void Frame() {
        SceneFrame(dmf::kStep);
        demoanimationframe::Frame(dmf::kStep);
    }
    void PlaceHero(const Vector3& at) { mpHero->GetNode()->SetLocalTransform(Transform(Quaternion(), at)); }
    float OffHero() {
        return scenetest::YawDegreesTowards(mpMerchant->GetNode(), Agent::GetGlobalPosition(mpHero));
    }

    Handle<Scene> mMarket;
    Handle<Animation> mAnimation;
    Agent* mpMerchant = nullptr;
    Agent* mpHero = nullptr;
};

TEST_F(DemoMerchantFocus, TheMerchantTurnsTowardsHeroWhileTheChorePlays) {
    ASSERT_NE(OpenNow("demo_market.scene"), nullptr);
    mpMerchant = scenetest::Find("merchant");
    mpHero = scenetest::Find("Hero");
    ASSERT_NE(mpMerchant, nullptr);
    ASSERT_NE(mpHero, nullptr);
    for (int i = 0; i < 3; ++i)
        Frame();
    const Vector3 stall = Agent::GetGlobalPosition(mpMerchant);
    ASSERT_TRUE(scenetest::Near(stall, Vector3(0, 0, -5))) << "where the track keeps the merchant";
    const float facing = OffHero();
    ASSERT_GT(facing, 30.0f) << "the merchant starts facing away from Hero";

    mAnimation = Handle<Animation>(ResourceAddress(Symbol("merchant_watch.anm")),
                                   GetMetaClassDescription<Animation>());
    ASSERT_NE(mAnimation.GetObject(), nullptr);
    auto* track = dynamic_cast<CompressedPathBlockingValue*>(mAnimation.GetObject()->GetValue(0));
    ASSERT_NE(track, nullptr) << "read back as a path-blocking track";
    EXPECT_EQ(track->mAgentName, Symbol("merchant"));
    EXPECT_EQ(track->mName, ChoreNames::kPathBlocking);
    EXPECT_EQ(track->GetNumKeys(), 2);
    ASSERT_EQ(track->mCompressedPathInfoKeys.GetNumKeys(), 1);
    EXPECT_EQ(track->mCompressedPathInfoKeys.mSamples[0].mValue.mFocusAgentName, Symbol("Hero"));
    EXPECT_EQ(track->mCompressedPathInfoKeys.mSamples[0].mValue.mfDampingFactor, 6.0f);

    ASSERT_TRUE(Run("watch = ChorePlay('merchant_watch.chore')").empty());
    ASSERT_EQ(Run1("return tostring(ControllerIsPlaying(watch))"), "true");
    Frame();
    const float first = OffHero();
    EXPECT_LT(first, facing) << "turning towards Hero";
    EXPECT_GT(first, 1.0f) << "not at once";
    for (int i = 0; i < 20; ++i)
        Frame();
    EXPECT_LT(OffHero(), 1.0f) << "faces Hero";
    EXPECT_LT((Agent::GetGlobalPosition(mpMerchant) - stall).Length(), 0.01f) << "kept at the stall";

    // Hero steps round the stall: the merchant follows with its gaze.
    PlaceHero({-4.0f, 0.0f, -3.0f});
    Frame();
    EXPECT_GT(OffHero(), 1.0f);
    for (int i = 0; i < 20; ++i)
        Frame();
    EXPECT_LT(OffHero(), 1.0f) << "faces Hero again";
    EXPECT_EQ(Run1("return tostring(ControllerIsPlaying(watch))"), "true");

    // After the chore's three seconds the track lets its controller go, and
    // the merchant no longer follows Hero.
    for (int i = 0; i < 30 && Run1("return tostring(ControllerIsPlaying(watch))") == "true"; ++i)
        Frame();
    Frame();
    EXPECT_EQ(track->GetBoundController(), nullptr);
    const Quaternion after = mpMerchant->GetNode()->GetGlobalRotation();
    PlaceHero({4.0f, 0.0f, -2.0f});
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_GT(OffHero(), 30.0f) << "no longer turned towards Hero";
    EXPECT_TRUE(scenetest::Near(Vector3::Forward * mpMerchant->GetNode()->GetGlobalRotation(),
                                Vector3::Forward * after));
}

#endif
