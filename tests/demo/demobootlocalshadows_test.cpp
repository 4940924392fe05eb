// A shadowed spot light in the booted demo: the frame builder's light scene
// gathers it and makes and checks its shadow every frame; its shadow state
// goes with the light. (No demo material enables shadow casting, so the
// demo's meshes are in no light group as casters and the light takes no
// atlas block here; the light scene's tests draw one.)
#include <gtest/gtest.h>

#include <memory>

#include "demoboot.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/shadows/shadowatlas.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace demobootlocalshadows_test {
namespace {

class DemoBootLocalShadows : public demoboot::DemoBootTest {};

TEST_F(DemoBootLocalShadows, AShadowedSpotLightsShadowIsCheckedEveryFrame) {
    demoboot::DemoBoot boot;
    constexpr int32_t kFirst = 20, kLast = kFirst + 4;
    std::unique_ptr<EnvironmentLight> light;
    uint32_t checkedFrame = 0, checkedBefore = 0;
    bool stateMade = false;
    int32_t blocksWith = -1, blocksAfter = -1;
    int32_t shadowQuality = -1;
    const int code = boot.Run([&](int32_t frame) {
        Scene* scene = Scene::FindSceneBySymbol(Symbol("demo_game.scene"));
        LightManager* manager = scene ? LightManager::GetIfAny(scene) : nullptr;
        if (!manager) return frame >= 300;
        if (frame == kFirst) {
            shadowQuality = RenderConfig::GetShadowQuality();
            // A stationary spot light of group 0 pointing down, wide enough
            // to touch the camera's view wherever it looks.
            light = std::make_unique<EnvironmentLight>();
            light->mType = eLightEnvType_Spot;
            light->mMobility = eLightEnvMobility_Stationary;
            light->mShadowType = eLightEnvShadowType_PerLight;
            light->mGroups.mFlags.mFlags = 0xFFFFF;  // every group the scene's meshes may be in
            light->mRadius = 500.0f;
            light->mSpotAngleOuter = 2.5f;
            light->mWorldTransform.mTrans = Vector3(0.0f, 20.0f, 0.0f);
            light->mWorldTransform.mRot = Quaternion::FromAxisAngle(Vector3(1, 0, 0), 1.5707964f);
            light->mFlags = EnvironmentLight::eFlag_Enabled | EnvironmentLight::eFlag_TileVisible |
                            EnvironmentLight::eFlag_GroupEnabled;
            // Lit: a light of no colour or intensity is off.
            light->mColor = Color{1.0f, 1.0f, 1.0f, 1.0f};
            light->mIntensity = light->mIntensityDimmer = 1.0f;
            light->mpLightManager = manager;
            manager->AddEnvironmentLight(light.get());
        } else if (frame == kLast - 1) {
            stateMade = light->HasShadowState();
            if (stateMade) checkedBefore = light->GetLocalShadowState()->mSettings.mLastVisibleFrame;
        } else if (frame == kLast) {
            if (light->HasShadowState()) checkedFrame = light->GetLocalShadowState()->mSettings.mLastVisibleFrame;
            blocksWith = GetShadowAtlasState().mAtlas.mList.GetCount();
            light.reset();  // detaches from the manager, its shadow state goes
            blocksAfter = GetShadowAtlasState().mAtlas.mList.GetCount();
            return true;
        }
        return false;
    });
    EXPECT_EQ(code, 0);
    if (shadowQuality == 0) GTEST_SKIP() << "the demo runs without shadows";
    EXPECT_TRUE(stateMade) << "the frame's light scene made the light's shadow state";
    EXPECT_GT(checkedFrame, checkedBefore) << "its casters are looked for every frame";
    EXPECT_LE(blocksAfter, blocksWith) << "the light takes no block with it";
}

}  // namespace
}  // namespace demobootlocalshadows_test
