// A shadowed spot light in the booted demo: the frame builder's light scene
// gathers it, gives its shadow an atlas block and draws its map through the
// engine frame; the block goes back to the atlas when the light goes.
#include <gtest/gtest.h>

#include <memory>

#include "demoboot.h"
#include "gameengine/core/quaternion.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/shadowatlas.h"
#include "gameengine/render/renderconfig.h"
#include "gameengine/scene/scene.h"

namespace demobootlocalshadows_test {
namespace {

class DemoBootLocalShadows : public demoboot::DemoBootTest {};

TEST_F(DemoBootLocalShadows, AShadowedSpotLightTakesABlockDrawsItsMapAndGivesTheBlockBack) {
    demoboot::DemoBoot boot;
    constexpr int32_t kFirst = 20, kLast = kFirst + 4;
    std::unique_ptr<EnvironmentLight> light;
    uint32_t renders = 0, size = 0;
    bool allocated = false;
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
            light->mGroups.mFlags = 0x1;
            light->mRadius = 500.0f;
            light->mSpotAngleOuter = 2.5f;
            light->mWorldTransform.mTrans = Vector3(0.0f, 20.0f, 0.0f);
            light->mWorldTransform.mRot = Quaternion::FromAxisAngle(Vector3(1, 0, 0), 1.5707964f);
            light->mFlags = EnvironmentLight::eFlag_Enabled | EnvironmentLight::eFlag_TileVisible |
                            EnvironmentLight::eFlag_GroupEnabled | EnvironmentLight::eFlag_LODMask;
            light->mpLightManager = manager;
            manager->AddEnvironmentLight(light.get());
        } else if (frame == kLast) {
            if (EnvLightShadowCacheEntry* state = light->GetLocalShadowState()) {
                renders = state->mSettings.mRenderCount;
                size = state->mSettings.mSize;
                allocated = state->mSlot.IsAllocated();
            }
            blocksWith = GetShadowAtlasState().mAtlas.mList.GetCount();
            light.reset();  // detaches from the manager, its shadow state goes
            blocksAfter = GetShadowAtlasState().mAtlas.mList.GetCount();
            return true;
        }
        return false;
    });
    EXPECT_EQ(code, 0);
    if (shadowQuality == 0) GTEST_SKIP() << "the demo runs without shadows";
    EXPECT_TRUE(allocated) << "the light's shadow holds an atlas block";
    EXPECT_NE(size, 0u);
    EXPECT_GE(renders, 1u) << "its map was drawn through the engine frame";
    EXPECT_EQ(blocksAfter, blocksWith - 1) << "the block is given back when the light goes";
}

}  // namespace
}  // namespace demobootlocalshadows_test
