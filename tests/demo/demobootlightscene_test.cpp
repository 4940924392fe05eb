// The light scene in the booted demo: every frame the frame builder hands
// the demo scene's light manager a light scene, which lays out the scene's
// light-environment buffer for its entries and lights it (the statistics
// ring steps once a frame); an environment light added to the scene is
// among the next frame's visible lights.
#include <gtest/gtest.h>

#include <memory>

#include "demoboot.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/k7effectparameterbuffer.h"
#include "gameengine/scene/scene.h"

namespace demobootlightscene_test {
namespace {

class DemoBootLightScene : public demoboot::DemoBootTest {};

TEST_F(DemoBootLightScene, EveryFrameLightsTheSceneAndAnAddedLightIsVisible) {
    demoboot::DemoBoot boot;
    constexpr int32_t kFirst = 20, kLast = kFirst + 3;
    int32_t firstFrames = -1, framesLit = -1;
    uint32_t bufferWords = 0, expectedWords = 0;
    float visible = -1.0f;
    std::unique_ptr<EnvironmentLight> light;
    LightManager* manager = nullptr;
    const int code = boot.Run([&](int32_t frame) {
        Scene* scene = Scene::FindSceneBySymbol(Symbol("demo_game.scene"));
        manager = scene ? LightManager::GetIfAny(scene) : nullptr;
        if (!manager) return frame >= 300;
        if (frame == kFirst) {
            firstFrames = manager->framesSoFar;
            // A moveable point light of group 0, on at every quality.
            light = std::make_unique<EnvironmentLight>();
            light->mType = eLightEnvType_Point;
            light->mMobility = eLightEnvMobility_Moveable;
            light->mGroups.mFlags = 0x1;
            light->mRadius = 5.0f;
            light->mFlags = EnvironmentLight::eFlag_Enabled | EnvironmentLight::eFlag_TileVisible |
                            EnvironmentLight::eFlag_GroupEnabled | EnvironmentLight::eFlag_LODMask;
            light->mpLightManager = manager;
            manager->AddEnvironmentLight(light.get());
        } else if (frame == kLast) {
            framesLit = manager->framesSoFar - firstFrames;
            visible = manager->stats[manager->statsIndex].mValues[0];
            bufferWords = manager->lightEnvBuffer ? manager->lightEnvBuffer->GetSize() : 0;
            // The default entry and one per tile met (at most every tile).
            for (int32_t e = 1; e <= manager->environmentTiles.GetCount() + 1; ++e)
                if (bufferWords == LightEnvironmentBufferWords(e)) expectedWords = bufferWords;
            light.reset();  // detaches from the manager
            return true;
        }
        return false;
    });
    EXPECT_EQ(code, 0);
    ASSERT_GE(firstFrames, 1) << "the demo scene was never lit";
    EXPECT_EQ(framesLit, kLast - kFirst) << "one light scene a frame";
    EXPECT_NE(bufferWords, 0u);
    EXPECT_EQ(bufferWords, expectedWords) << "20 x (ambient + (entries + 1) x light-env) blocks";
    EXPECT_GE(visible, 1.0f) << "the added light is among the frame's visible lights";
}

}  // namespace
}  // namespace demobootlightscene_test
