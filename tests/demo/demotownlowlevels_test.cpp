// The town's sun in the booted demo (the town boot, demo_cycles.lua) on a
// platform whose levels reach the lowest, at level 4: the sun's map of the
// crate is drawn into a slot of the frame's shared shadow-map pool (no map
// of its own), and on the low-quality path its apply multiplies the scene's
// colour, so the ground in the crate's shadow is darker on the picture than
// the lit ground beside it, and both read alike with the sun turned off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "demoboot.h"
#include "demobootground.h"
#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/lights/lightinstance.h"
#include "gameengine/render/lighting/shadows/lightshadowpasses.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/engine/renderengine.h"
#include "gameengine/render/lighting/shadows/shadowmapatlas.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "render/framestepstest.h"

namespace demotownlowlevels_test {
namespace {

const LightInstance* gSun = nullptr;

// What the apply steps saw of the sun's map.
struct SunMaps {
    int32_t mApplied = 0;   // apply steps that applied a map of the sun
    int32_t mPooled = 0;    // of them, with the map in a page of the frame's pool
    int32_t mQuality = -1;  // the level the last of them was built at
    int32_t mSize = 0;      // the last map's size in texels
    int32_t mPages = 0;     // the pool's pages then
};
SunMaps gMaps;

void ApplyAndCheck(LightShadowFrame* frame, bool firstView) {
    framestepstest::Engine().ApplyDeferredLights(frame, firstView);
    for (ShadowDrawRecord* r = frame && gSun ? frame->mShadowMaps.mpFirst : nullptr; r; r = r->mpNext) {
        if (r->mpLight != gSun || !r->mpApplyPass) continue;
        ++gMaps.mApplied;
        bool pooled = false;
        int32_t pages = 0;
        for (ShadowMapAtlasPage* p = frame->mpPool ? frame->mpPool->mpFirstPage : nullptr; p; p = p->mpNext) {
            pooled |= r->mTarget >= 0 && p->mRenderTarget == r->mTarget;
            ++pages;
        }
        gMaps.mPooled += pooled;
        gMaps.mQuality = frame->mQualityLevel;
        gMaps.mSize = int32_t(r->mSize);
        gMaps.mPages = pages;
        return;
    }
}

// A picture read back, and its mean channel sum around a point.
using demobootground::Picture;

// The platform kind the run is booted as, and back to the engine's own.
struct LowestLevelPlatform {
    LowestLevelPlatform() { QVPlatform::SetPlatformTypeForTests(ePlatform_Android); }
    ~LowestLevelPlatform() { QVPlatform::SetPlatformTypeForTests(-1); }
};

struct TownRun {
    int mCode = -1;
    int32_t mFirst = -1;
    int32_t mOnAt = -1;  // the frame the picture with the sun on was read at
    uint32_t mAllowed = 0;
    int32_t mLevel = -1;
    bool mbWrapped = false;
    Picture mSunOn, mSunOff;
    SunMaps mMapsOn;          // what the apply steps saw with the sun on
    int32_t mAppliedOff = 0;  // and with it off
};

// The frames each half of the run lasts at least: long enough for the
// level's programs and the shadow map to settle.
constexpr int32_t kFrames = 12;
// The frames after the sun is set up by which the town has settled (the
// cycle resets the engine some frames later).
constexpr int32_t kSettleFrames = 16;

// Whether the town stands still for the picture: Hero has walked through the
// door to the lamp post (demo_town.lua) and the market's add in the
// background has finished, so neither is on its way across the ground.
bool TownSettled() {
    Scene* market = Scene::FindSceneBySymbol(Symbol("demo_market.scene"));
    if (!market || market->mProgressState != Scene::eProgress_Added) return false;
    lua_State* L = ScriptManager::GetState();
    return L && demoboot::RunChunk(L, "return tostring(DemoTownDone)") == "true";
}

// Boots the town at level 4 on the fixed step; once its sun is set up,
// runs `kFrames` frames with the sun on and, once the town has settled,
// reads the picture, then `kFrames` with it off and reads it again.
TownRun RunTown() {
    TownRun run;
    LowestLevelPlatform platform;
    demoboot::DemoBoot boot("demo_cycles.lua");
    // Hero's walk and the torch keep the game's time: on the fixed step a
    // frame's count gives where they are on the picture, on any machine.
    boot.OnTheFixedStep();
    // The preferences of the frame tests' runs: no loading screen over the picture.
    if (!demobootground::NameNoLoadingScreen(boot)) {
        ADD_FAILURE() << "the preferences were not made";
        return run;
    }
    run.mCode = boot.Run([&](int32_t frame) {
        if (frame == 1) {
            run.mAllowed = RenderConfig::GetAllowedQualityLevels();
            RenderConfig::SetQualityLevel(4);
        }
        Scene* town = Scene::FindSceneBySymbol(Symbol("demo_town.scene"));
        Agent* sun = town ? Agent::FindAgent(Symbol("town_sun")) : nullptr;
        if (run.mFirst < 0) {
            LightInstance* light = sun ? LightInstance::FindForAgent(sun) : nullptr;
            if (!light) return frame >= 300;
            run.mFirst = frame;
            run.mLevel = RenderConfig::GetQualityLevel();
            gSun = light;
            {
                framestepstest::Runs checking;
                checking.mpApplyDeferredLights = &ApplyAndCheck;
                framestepstest::Set(checking);
                run.mbWrapped = true;
            }
            return false;
        }
        const int32_t at = frame - run.mFirst;
        if (run.mOnAt < 0 && at >= kFrames && (TownSettled() || at >= kSettleFrames)) {
            run.mOnAt = frame;
            RenderEngine::ReadBackBuffer(&run.mSunOn.mRgba, &run.mSunOn.mWidth, &run.mSunOn.mHeight);
            run.mMapsOn = gMaps;
            if (sun) {
                sun->mhAgentProps.GetObject()->SetKeyValue(Symbol("Light Turned On"), false);
                PropertySet::FlushPendingCallbacks();
            }
            // The frames after the switch: the apply steps of the light off.
            gMaps = SunMaps();
        }
        if (run.mOnAt < 0 || frame - run.mOnAt < kFrames) return false;
        RenderEngine::ReadBackBuffer(&run.mSunOff.mRgba, &run.mSunOff.mWidth, &run.mSunOff.mHeight);
        // The frame just recorded may still have applied the map it had.
        run.mAppliedOff = gMaps.mApplied;
        if (run.mbWrapped) framestepstest::Reset();
        gSun = nullptr;
        return true;
    });
    return run;
}

// On the ground (see tests/demo/demogameframes_test.cpp for the points):
// (0.3, 0, -1), whose ray towards the sun passes through the crate's
// cobblestone front and back, at (482, 483) of the 1024 x 768 frame, and
// (-1.5, 0, -1), whose ray passes beside the crate, at (660, 483).
constexpr float kShadowU = 482.0f / 1024.0f, kLitU = 660.0f / 1024.0f, kGroundV = 483.0f / 768.0f;

class DemoTownLevelFour : public demoboot::DemoBootTest {};

TEST_F(DemoTownLevelFour, TheSunsMapComesFromThePoolAndTheCratesShadowDarkensTheGround) {
    const TownRun run = RunTown();
    EXPECT_EQ(run.mCode, 0);
    EXPECT_TRUE((run.mAllowed >> 4) & 1u) << "the platform allows level 4: " << run.mAllowed;
    ASSERT_GE(run.mFirst, 0) << "the town's sun was never set up";
    EXPECT_EQ(run.mLevel, 4);
    ASSERT_TRUE(run.mbWrapped) << "the engine's scene-light apply step";
    EXPECT_LT(run.mOnAt - run.mFirst, kSettleFrames) << "Hero at the lamp post and the market added";
    // Every frame from the second with the sun on applies its map, each from
    // a page of the pool: 512 texels, no transient map of its own.
    EXPECT_GE(run.mMapsOn.mApplied, kFrames - 2) << "the sun's map applied";
    EXPECT_EQ(run.mMapsOn.mPooled, run.mMapsOn.mApplied) << "from a slot of the frame's pool";
    EXPECT_EQ(run.mMapsOn.mQuality, 4);
    EXPECT_EQ(run.mMapsOn.mSize, 512);
    EXPECT_GE(run.mMapsOn.mPages, 1);
    EXPECT_LE(run.mAppliedOff, 2) << "no map once the sun is off";

    ASSERT_FALSE(run.mSunOn.mRgba.empty()) << "no picture with the sun on";
    ASSERT_FALSE(run.mSunOff.mRgba.empty()) << "no picture with the sun off";
    ASSERT_EQ(run.mSunOn.mWidth, 1024) << "the points are placed for this size";
    ASSERT_EQ(run.mSunOn.mHeight, 768);
    const double onShadow = run.mSunOn.MeanAround(kShadowU, kGroundV),
                 onLit = run.mSunOn.MeanAround(kLitU, kGroundV);
    const double offShadow = run.mSunOff.MeanAround(kShadowU, kGroundV),
                 offLit = run.mSunOff.MeanAround(kLitU, kGroundV);
    const std::string readings = "sun on: " + std::to_string(onShadow) + " in the shadow, " +
                                 std::to_string(onLit) + " beside it; off: " + std::to_string(offShadow) +
                                 ", " + std::to_string(offLit);
    RecordProperty("readings", readings);
    EXPECT_GT(onLit, 30.0) << "the ground beside the shadow is lit; " << readings;
    EXPECT_LT(onShadow, 0.8 * onLit) << "the crate's shadow; " << readings;
    EXPECT_NEAR(offShadow, offLit, 0.05 * offLit + 3.0) << "the sun off: alike; " << readings;
    EXPECT_NEAR(onLit, offLit, 0.05 * offLit + 3.0)
        << "beside the shadow the sun changes nothing; " << readings;
}

}  // namespace
}  // namespace demotownlowlevels_test
