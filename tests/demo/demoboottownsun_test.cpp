// The town's sun in the booted demo (the town boot, demo_cycles.lua), at
// High, this platform's first level: the light agent of its class
// (class_town_sun.prop, "Light Type" 9, "Directional scene shadows") is in
// the town's "default" light group; the crate casts shadows (it sets its
// cobblestone's cast key), the ground does not; and every frame the frame
// builder builds the sun's shadow map with the crate among its casters and
// applies it into the deferred-shadow target.
#include <gtest/gtest.h>

#include <string>

#include "demoboot.h"
#include "gameengine/render/lighting/lightinstance.h"
#include "gameengine/render/lighting/lightshadowpasses.h"
#include "gameengine/render/renderconfig.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/render/scenepipelineservices.h"
#include "gameengine/scene/agent.h"
#include "gameengine/scene/scene.h"
#include "gameengine/scene/scenerender.h"

namespace demoboottownsun_test {
namespace {

ScenePipelineServices gSaved;
const LightInstance* gSun = nullptr;
const RenderObject_Mesh* gCrate = nullptr;
int32_t gApplied = 0;       // frames whose apply step held an applied map of the sun
int32_t gCrateCasting = 0;  // of them, with the crate among the map's casters

void ApplyAndCount(void* shadowFrame, bool firstView) {
    auto* frame = static_cast<LightShadowFrame*>(shadowFrame);
    bool applied = false, crate = false;
    for (LightShadowPass* r = frame ? frame->mShadowMaps.mpFirst : nullptr; r; r = r->mpNext) {
        if (r->mpLight != gSun || !gSun) continue;
        // Made before the apply step runs: what the build left for it.
        for (int32_t c = 0; c < r->mCasterCount; ++c)
            crate |= r->mpCasters && r->mpCasters[c] == gCrate;
        gSaved.mpApplyDeferredLights(shadowFrame, firstView);
        applied = r->mpApplyPass != nullptr;
        gApplied += applied;
        gCrateCasting += applied && crate;
        return;
    }
    gSaved.mpApplyDeferredLights(shadowFrame, firstView);
}

class DemoBootTownSun : public demoboot::DemoBootTest {};

TEST_F(DemoBootTownSun, TheSunsShadowMapOfTheCrateIsBuiltAndAppliedEveryFrame) {
    demoboot::DemoBoot boot("demo_cycles.lua");
    constexpr int32_t kFrames = 10;
    int32_t first = -1, quality = -1, type = -1;
    bool inGroup = false, crateCasts = false, groundCasts = true, wrapped = false;
    const int code = boot.Run([&](int32_t frame) {
        Scene* town = Scene::FindSceneBySymbol(Symbol("demo_town.scene"));
        Agent* sun = town ? Agent::FindAgent(Symbol("town_sun")) : nullptr;
        Agent* crate = town ? Agent::FindAgent(Symbol("town_crate")) : nullptr;
        Agent* ground = town ? Agent::FindAgent(Symbol("town_ground")) : nullptr;
        if (first < 0) {
            LightInstance* light = sun ? LightInstance::FindForAgent(sun) : nullptr;
            RenderObject_Mesh* crateMesh = crate ? RenderObject_Mesh::FindForAgent(crate) : nullptr;
            RenderObject_Mesh* groundMesh = ground ? RenderObject_Mesh::FindForAgent(ground) : nullptr;
            if (!light || !crateMesh || !groundMesh) return frame >= 300;
            first = frame;
            quality = RenderConfig::GetQualityLevel();
            type = light->type.mLightType;
            LightGroup* group = SceneRender::GetLightGroup(town, Symbol("default"), false);
            inGroup = group && group->HasLight(light);
            crateCasts = crateMesh->mbCastShadows;
            groundCasts = groundMesh->mbCastShadows;
            gSun = light;
            gCrate = crateMesh;
            gSaved = ScenePipeline::GetServices();
            if (gSaved.mpApplyDeferredLights) {
                ScenePipelineServices counting = gSaved;
                counting.mpApplyDeferredLights = &ApplyAndCount;
                ScenePipeline::SetServices(counting);
                wrapped = true;
            }
            return false;
        }
        if (frame < first + kFrames) return false;
        if (wrapped) ScenePipeline::SetServices(gSaved);
        gSun = nullptr;
        gCrate = nullptr;
        return true;
    });
    EXPECT_EQ(code, 0);
    ASSERT_GE(first, 0) << "the town's sun, crate and ground were never set up";
    EXPECT_EQ(quality, 0) << "High";
    EXPECT_EQ(type, 9) << "Directional scene shadows";
    EXPECT_TRUE(inGroup) << "the sun lights the town's default group";
    EXPECT_TRUE(crateCasts) << "the crate casts shadows";
    EXPECT_FALSE(groundCasts) << "the ground does not";
    ASSERT_TRUE(wrapped) << "the engine's scene-light apply step";
    // The frames after the first: one apply step each.
    EXPECT_GE(gApplied, kFrames - 2) << "the sun's map applied";
    EXPECT_EQ(gCrateCasting, gApplied) << "with the crate among its casters";
}

}  // namespace
}  // namespace demoboottownsun_test
