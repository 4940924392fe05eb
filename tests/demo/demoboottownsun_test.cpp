// The town's sun in the booted demo (the town boot, demo_cycles.lua), at
// High, this platform's first level: the light agent of its class
// (class_town_sun.prop, "Light Type" 9, "Directional scene shadows") is in
// the town's "default" light group; the crate casts shadows (it sets its
// cobblestone's cast key), the ground does not; and every frame the frame
// builder builds the sun's shadow map with the crate among its casters and
// applies it into the deferred-shadow target. The ground's mesh takes the
// town's bounced light (demobootground.h).
#include <gtest/gtest.h>

#include <string>

#include "demoboot.h"
#include "demobootground.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/lights/lightinstance.h"
#include "gameengine/render/lighting/shadows/lightshadowpasses.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenerender.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "render/framestepstest.h"

namespace demoboottownsun_test {
namespace {

const LightInstance* gSun = nullptr;
const RenderObject_Mesh* gCrate = nullptr;
int32_t gApplied = 0;       // frames whose apply step held an applied map of the sun
int32_t gCrateCasting = 0;  // of them, with the crate among the map's casters

// The deferred-shadow target as the sun's apply pass left it, read back on
// the render thread, which holds the device.
struct ShadowTarget {
    std::vector<uint8_t> mTexels;  // RGBA8 rows
    uint32_t mWidth = 0, mHeight = 0;
    std::atomic<int32_t> mReads{0};
};
ShadowTarget gTarget;
bool gReadNext = false;

void ReadShadowTarget(RenderView* view, uint32_t, void*) {
    RenderFrameViews* views = view && view->mpScene ? view->mpScene->mpOwner : nullptr;
    RenderTargetTable* table = views ? views->GetTargetTable() : nullptr;
    K7Texture* target = table ? RenderTargetTable::GetTexture(table, eRenderTargetID_DeferredShadows) : nullptr;
    gpu::Texture* texture = target ? target->GetResource() : nullptr;
    gpu::Device* device = GFXPlatformContext_DX11::GetDevice();
    gpu::Context* context = GFXPlatformContext_DX11::GetDeviceContext();
    if (!texture || !device || !context) return;
    const gpu::TextureDesc& desc = texture->GetDesc();
    gpu::Texture2DDesc staging;
    staging.width = desc.width;
    staging.height = desc.height;
    staging.format = desc.format;
    staging.usage = gpu::Usage::Staging;
    staging.cpuAccessFlags = gpu::CpuAccess::Read;
    gpu::Texture* copy = nullptr;
    if (!gpu::Succeeded(device->CreateTexture2D(staging, nullptr, &copy))) return;
    context->CopySubresourceRegion(copy, 0, 0, 0, 0, texture, 0, nullptr);
    gpu::MappedSubresource mapped;
    if (gpu::Succeeded(context->Map(copy, 0, gpu::MapType::Read, 0, &mapped))) {
        const size_t row = size_t(desc.width) * 4;
        gTarget.mTexels.resize(row * desc.height);
        for (uint32_t y = 0; y < desc.height; ++y)
            std::memcpy(gTarget.mTexels.data() + row * y, static_cast<const uint8_t*>(mapped.data) + y * mapped.rowPitch,
                        row);
        gTarget.mWidth = desc.width;
        gTarget.mHeight = desc.height;
        context->Unmap(copy, 0);
        gTarget.mReads.fetch_add(1);
    }
    copy->Release();
}

// The target's first channel (the light amount) at a point of the frame
// given as fractions of its width and height.
int32_t LightAmountAt(float u, float v) {
    if (gTarget.mTexels.empty()) return -1;
    const uint32_t x = std::min(uint32_t(u * float(gTarget.mWidth)), gTarget.mWidth - 1);
    const uint32_t y = std::min(uint32_t(v * float(gTarget.mHeight)), gTarget.mHeight - 1);
    return gTarget.mTexels[(size_t(y) * gTarget.mWidth + x) * 4];
}

void ApplyAndCount(LightShadowFrame* frame, bool firstView) {
    bool applied = false, crate = false;
    for (ShadowDrawRecord* r = frame ? frame->mShadowMaps.mpFirst : nullptr; r; r = r->mpNext) {
        if (r->mpLight != gSun || !gSun) continue;
        // Made before the apply step runs: what the build left for it.
        for (int32_t c = 0; c < r->mCasterCount; ++c)
            crate |= r->mpCasters && r->mpCasters[c] == gCrate;
        framestepstest::Engine().ApplyDeferredLights(frame, firstView);
        applied = r->mpApplyPass != nullptr;
        if (applied && gReadNext) {
            static_cast<RenderPass*>(r->mpApplyPass)->AddPostCallback(&ReadShadowTarget, nullptr, 0);
            gReadNext = false;
        }
        gApplied += applied;
        gCrateCasting += applied && crate;
        return;
    }
    framestepstest::Engine().ApplyDeferredLights(frame, firstView);
}

// What the town's run showed.
struct TownRun {
    int mCode = -1;
    int32_t mFirst = -1, mQuality = -1, mType = -1;
    bool mbInGroup = false, mbCrateCasts = false, mbGroundCasts = true, mbWrapped = false;
};
constexpr int32_t kFrames = 10;

// Boots the town, and from the first frame its sun, crate and ground are set
// up counts the sun's apply steps for `kFrames` frames, reading the
// deferred-shadow target back after the last frames' apply passes.
TownRun RunTown() {
    TownRun run;
    demoboot::DemoBoot boot("demo_cycles.lua");
    run.mCode = boot.Run([&](int32_t frame) {
        Scene* town = Scene::FindSceneBySymbol(Symbol("demo_town.scene"));
        Agent* sun = town ? Agent::FindAgent(Symbol("town_sun")) : nullptr;
        Agent* crate = town ? Agent::FindAgent(Symbol("town_crate")) : nullptr;
        Agent* ground = town ? Agent::FindAgent(Symbol("town_ground")) : nullptr;
        if (run.mFirst < 0) {
            LightInstance* light = sun ? LightInstance::FindForAgent(sun) : nullptr;
            RenderObject_Mesh* crateMesh = crate ? RenderObject_Mesh::FindForAgent(crate) : nullptr;
            RenderObject_Mesh* groundMesh = ground ? RenderObject_Mesh::FindForAgent(ground) : nullptr;
            if (!light || !crateMesh || !groundMesh) return frame >= 300;
            run.mFirst = frame;
            run.mQuality = RenderConfig::GetQualityLevel();
            run.mType = light->type.mLightType;
            LightGroup* group = SceneRender::GetLightGroup(town, Symbol("default"), false);
            run.mbInGroup = group && group->HasLight(light);
            run.mbCrateCasts = crateMesh->mbCastShadows;
            run.mbGroundCasts = groundMesh->mbCastShadows;
            gSun = light;
            gCrate = crateMesh;
            {
                framestepstest::Runs counting;
                counting.mpApplyDeferredLights = &ApplyAndCount;
                framestepstest::Set(counting);
                run.mbWrapped = true;
            }
            return false;
        }
        if (frame >= run.mFirst + kFrames - 3) gReadNext = true;
        if (frame < run.mFirst + kFrames) return false;
        if (run.mbWrapped) framestepstest::Reset();
        gReadNext = false;
        gSun = nullptr;
        gCrate = nullptr;
        return true;
    });
    return run;
}

class DemoBootTownSun : public demoboot::DemoBootTest {};

TEST_F(DemoBootTownSun, TheSunsShadowMapOfTheCrateIsBuiltAndAppliedEveryFrame) {
    const TownRun run = RunTown();
    EXPECT_EQ(run.mCode, 0);
    ASSERT_GE(run.mFirst, 0) << "the town's sun, crate and ground were never set up";
    EXPECT_EQ(run.mQuality, 0) << "High";
    EXPECT_EQ(run.mType, 9) << "Directional scene shadows";
    EXPECT_TRUE(run.mbInGroup) << "the sun lights the town's default group";
    EXPECT_TRUE(run.mbCrateCasts) << "the crate casts shadows";
    EXPECT_FALSE(run.mbGroundCasts) << "the ground does not";
    ASSERT_TRUE(run.mbWrapped) << "the engine's scene-light apply step";
    // The frames after the first: one apply step each.
    EXPECT_GE(gApplied, kFrames - 2) << "the sun's map applied";
    EXPECT_EQ(gCrateCasting, gApplied) << "with the crate among its casters";
}

// On the ground (see tests/demo/demogameframes_test.cpp for the points):
// (0.3, 0, -1), whose ray towards the sun passes through the crate's
// cobblestone front and back, at (482, 483) of the 1024 x 768 frame, and
// (-1.5, 0, -1), whose ray passes beside the crate, at (660, 483): the
// light amount the sun's apply pass leaves there. The ground does not cast,
// so it lies beyond the far end of the sun's map, whose depth spans the
// crate alone.
class DemoBootTownSunTarget : public demoboot::DemoBootTest {};

TEST_F(DemoBootTownSunTarget, TheCratesShadowDarkensTheDeferredShadowTargetBesideTheLitGround) {
    const TownRun run = RunTown();
    EXPECT_EQ(run.mCode, 0);
    ASSERT_GT(gTarget.mReads.load(), 0) << "the deferred-shadow target was never read";
    const int32_t shadowed = LightAmountAt(482.0f / 1024.0f, 483.0f / 768.0f);
    const int32_t lit = LightAmountAt(660.0f / 1024.0f, 483.0f / 768.0f);
    EXPECT_LT(shadowed, 64) << "in the crate's shadow";
    EXPECT_GT(lit, 192) << "beside it";
}

// Whether the town stands still: Hero has walked through the door to the
// lamp post (demo_town.lua) and the market's add in the background has
// finished.
bool TownStill() {
    Scene* market = Scene::FindSceneBySymbol(Symbol("demo_market.scene"));
    if (!market || market->mProgressState != Scene::eProgress_Added) return false;
    lua_State* L = ScriptManager::GetState();
    return L && demoboot::RunChunk(L, "return tostring(DemoTownDone)") == "true";
}

// The town's ground (town_ground, the mesh of the patches of demo_town.enl)
// drawn at High with the town's bounced light, once the town stands still:
// each patch takes its texel's light, most beside the house fronts at the
// square's far right and in the crate's shadow, which the sun leaves black
// but the bounced light does not; with the town light group's
// indirect-lighting intensity at 0 both read darker, and the night sky
// above the square and the crate (lit, but by no system) alike.
class DemoBootTownGroundIndirect : public demoboot::DemoBootTest {};

TEST_F(DemoBootTownGroundIndirect, TheGroundTakesTheTownsBouncedLight) {
    demoboot::DemoBoot boot("demo_cycles.lua");
    const demobootground::GroundRun run =
        demobootground::RunGround(boot, {"demo_town.scene", "town_ground", "town_lights", &TownStill});
    demobootground::ExpectFoundAndPictured(run, "Default");
    std::vector<demobootground::Reading> bounced = {{"the crate's shadow", 600, 520},
                                                    {"the far right, by the house fronts", 950, 450}},
                                         alike = {{"the sky", 512, 100}, {"the crate", 440, 450}};
    demobootground::Read(run, bounced);
    demobootground::Read(run, alike);
    const std::string readings = demobootground::Describe(bounced) + "; " + demobootground::Describe(alike);
    RecordProperty("readings", readings);
    // About 15 and 14 of the channel sum: 0 in the shadow, 200 on the lit ground.
    for (const demobootground::Reading& r : bounced)
        EXPECT_GT(r.mLit, r.mUnlit + 6.0) << r.mWhat << "; " << readings;
    for (const demobootground::Reading& r : alike)
        EXPECT_NEAR(r.mLit, r.mUnlit, 1.0) << r.mWhat << "; " << readings;
}

}  // namespace
}  // namespace demoboottownsun_test
