// The light scene in the booted demo: every frame the frame builder hands
// the demo scene's light manager a light scene, which lays out the scene's
// light-environment buffer for its one entry, makes the dynamic shadow view
// named after the scene and lights it (the statistics ring steps once a
// frame); the demo's meshes are its shadow casters, inside the shadow
// bounds; an environment light added to the scene is in its group's
// visible list of the next frames.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "demoboot.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace demobootlightscene_test {
namespace {

// What each finished light scene of the demo scene showed.
struct Seen {
    int32_t mFrames = 0;
    int32_t mNamedViews = 0;
    int32_t mOneEntry = 0;
    int32_t mInGroupList = 0;
    int32_t mCasters = 0;
    bool mCastersInBounds = true;
    const EnvironmentLight* mpWatched = nullptr;
};
Seen gSeen;

bool Inside(const Vector3& p, const Vector3& lo, const Vector3& hi) {
    const float e = 1e-3f;
    return p.x >= lo.x - e && p.y >= lo.y - e && p.z >= lo.z - e && p.x <= hi.x + e && p.y <= hi.y + e &&
           p.z <= hi.z + e;
}

void OnFinish(const ::LightScene& ls) {
    const Scene* scene = ls.mpManager ? ls.mpManager->GetScene() : nullptr;
    if (!scene || std::string(scene->GetName().c_str()) != "demo_game.scene") return;
    ++gSeen.mFrames;
    if (ls.envLightShadowView && ls.envLightShadowView->mpName &&
        std::string(ls.envLightShadowView->mpName) == "\"demo_game.scene\" EnvLight dynamic shadow view")
        ++gSeen.mNamedViews;
    if (ls.envEntryCount == 1 && ls.mpManager->lightEnvBuffer &&
        ls.mpManager->lightEnvBuffer->GetSize() == LightEnvironmentBufferWords(1))
        ++gSeen.mOneEntry;
    // Group 0's moveable list of the frame's light table.
    for (int32_t i = ls.lights.mGroups[0].mFirst[eLightEnvMobility_Moveable], steps = 0;
         i >= 0 && i < ls.visibleLightCount && steps < ls.visibleLightCount; ++steps) {
        if (ls.visibleLights[i] == gSeen.mpWatched && gSeen.mpWatched) {
            ++gSeen.mInGroupList;
            break;
        }
        i = ls.lights.mpEntries[i].mNext[0];
    }
    gSeen.mCasters = ls.casterCount;
    for (int32_t c = 0; c < ls.casterCount; ++c)
        if (!Inside(ls.casters[c].mCornersMin, ls.shadowBoundsMin, ls.shadowBoundsMax) ||
            !Inside(ls.casters[c].mCornersMax, ls.shadowBoundsMin, ls.shadowBoundsMax))
            gSeen.mCastersInBounds = false;
}

class DemoBootLightScene : public demoboot::DemoBootTest {
protected:
    void TearDown() override {
        SetLightSceneFinishHook(nullptr);
        demoboot::DemoBootTest::TearDown();
    }
};

TEST_F(DemoBootLightScene, EveryFrameLightsTheSceneAndAnAddedLightIsInItsGroupsList) {
    gSeen = Seen();
    SetLightSceneFinishHook(&OnFinish);
    demoboot::DemoBoot boot;
    constexpr int32_t kFrames = 3;
    int32_t first = -1, seenAtFirst = 0, namedAtFirst = 0, oneEntryAtFirst = 0;
    int32_t framesLit = -1, named = -1, oneEntry = -1;
    std::unique_ptr<EnvironmentLight> light;
    const int code = boot.Run([&](int32_t frame) {
        Scene* scene = Scene::FindSceneBySymbol(Symbol("demo_game.scene"));
        LightManager* manager = scene ? LightManager::GetIfAny(scene) : nullptr;
        if (!manager || gSeen.mFrames < 20) return frame >= 300;
        if (first < 0) {
            first = frame;
            seenAtFirst = gSeen.mFrames;
            namedAtFirst = gSeen.mNamedViews;
            oneEntryAtFirst = gSeen.mOneEntry;
            // A moveable point light of group 0 at the origin, on at every quality.
            light = std::make_unique<EnvironmentLight>();
            light->mType = eLightEnvType_Point;
            light->mMobility = eLightEnvMobility_Moveable;
            light->mGroups.mFlags.mFlags = 0x1;
            light->mRadius = 5.0f;
            light->mFlags = EnvironmentLight::eFlag_Enabled | EnvironmentLight::eFlag_TileVisible |
                            EnvironmentLight::eFlag_GroupEnabled;
            // Lit: a light of no colour or intensity is off.
            light->mColor = Color{1.0f, 1.0f, 1.0f, 1.0f};
            light->mIntensity = light->mIntensityDimmer = 1.0f;
            light->mpLightManager = manager;
            manager->AddEnvironmentLight(light.get());
            gSeen.mpWatched = light.get();
            return false;
        }
        if (frame < first + kFrames) return false;
        framesLit = gSeen.mFrames - seenAtFirst;
        named = gSeen.mNamedViews - namedAtFirst;
        oneEntry = gSeen.mOneEntry - oneEntryAtFirst;
        light.reset();  // detaches from the manager
        gSeen.mpWatched = nullptr;
        return true;
    });
    EXPECT_EQ(code, 0);
    ASSERT_GE(first, 0) << "the demo scene was never lit";
    EXPECT_EQ(framesLit, kFrames) << "one light scene a frame";
    EXPECT_EQ(named, kFrames) << "the dynamic shadow view, named after the scene";
    EXPECT_EQ(oneEntry, kFrames) << "20 x (env + ambient + env) blocks";
    EXPECT_EQ(gSeen.mInGroupList, kFrames) << "the added light is in group 0's visible list";
    EXPECT_GE(gSeen.mCasters, 1) << "the demo's meshes cast shadows";
    EXPECT_TRUE(gSeen.mCastersInBounds) << "every caster's corner box is inside the shadow bounds";
}

}  // namespace
}  // namespace demobootlightscene_test
