// The harbour lit, in the booted demo: the story's scene (demo_game.scene)
// opens with its lights as agents of the environment-light module and its
// GI system agent, whose light manager loads the harbour's precomputed
// indirect lighting (demo_game.enl, which the demo build solves with
// qvgi-build). Every frame the frame builder's light scene gathers them: the
// lantern and the quay lamp are visible point lights of their group, the key
// light is the frame's directional key light with its cascade state (its
// shadow cascaded), and the dusk sky's ambient colour is in the group's
// ambient term. The lantern's flame, a particle emitter attached to the
// lantern, burns where the lantern hangs: its particles rise above none and
// stay within the emitter's limit (twice its reservation, its rate times its
// longest life) for the whole run. The quay's mesh takes the harbour's
// bounced light (demobootground.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "demoboot.h"
#include "demobootground.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lights/lightinstance.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/lighting/renderenlighten.h"
#include "gameengine/render/lighting/shadows/shadowatlas.h"
#include "gameengine/render/particles/particleemitter.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace demobootharbour_test {
namespace {

const char* const kScene = "demo_game.scene";

Agent* Find(const char* name) { return Agent::FindAgent(Symbol(name)); }

EnvironmentLight* LightOf(const char* name) {
    Agent* agent = Find(name);
    return agent ? EnvironmentLight::FindForAgent(agent) : nullptr;
}

// What the finished light scenes of the harbour gathered.
struct Gathered {
    int32_t mFrames = 0;
    int32_t mLanternVisible = 0;
    int32_t mLampVisible = 0;
    int32_t mKeyLight = 0;      // the key light was the frame's key light
    int32_t mKeyCascades = 0;   // with its cascade state
    int32_t mSkyAmbient = 0;    // the sky's blue in group 0's ambient term
    int32_t mQuality = -1;
};
Gathered gGathered;

void OnFinish(const ::LightScene& ls) {
    const Scene* scene = ls.mpManager ? ls.mpManager->GetScene() : nullptr;
    if (!scene || std::string(scene->GetName().c_str()) != kScene) return;
    EnvironmentLight* lantern = LightOf("lantern");
    EnvironmentLight* lamp = LightOf("quay_lamp");
    EnvironmentLight* key = LightOf("harbour_key");
    if (!lantern || !lamp || !key) return;
    Gathered& g = gGathered;
    ++g.mFrames;
    g.mQuality = ls.qualityLevel;
    for (int32_t i = 0; i < ls.visibleLightCount; ++i) {
        g.mLanternVisible += ls.visibleLights[i] == lantern;
        g.mLampVisible += ls.visibleLights[i] == lamp;
    }
    for (int32_t k = 0; k < ls.keyLightCount; ++k) {
        if (ls.keyLights[k].mpLight != key) continue;
        ++g.mKeyLight;
        g.mKeyCascades += ls.keyLights[k].mpShadowData != nullptr;
    }
    const Color& ambient = ls.groups[0].mAmbient[0][0];
    g.mSkyAmbient += ambient.b > 0.0f && ambient.b > ambient.r;
}

class DemoBootHarbourLights : public demoboot::DemoBootTest {
protected:
    void TearDown() override {
        SetLightSceneFinishHook(nullptr);
        demoboot::DemoBootTest::TearDown();
    }
};

TEST_F(DemoBootHarbourLights, TheHarboursLightsLoadAndEveryFrameGathersThem) {
    gGathered = Gathered();
    SetLightSceneFinishHook(&OnFinish);
    demoboot::DemoBoot boot;
    // At High, whatever the adapter's pick: its key light's cascades are
    // gathered too.
    boot.SetEnvironment("QUORVANE_DEMO_QUALITY", "High");
    constexpr int32_t kGathered = 10;
    struct {
        bool mbOpened = false;
        int32_t mTypes[4] = {-1, -1, -1, -1};
        int32_t mKeyShadow = -1;
        bool mbGameLight = false;
        int32_t mGISystems = -1;
        bool mbGIData = false;
        bool mbGroundSystem = false;
        int32_t mShadowQuality = -1;
    } seen;
    const int code = boot.Run([&](int32_t frame) {
        Scene* scene = Scene::FindSceneBySymbol(Symbol(kScene));
        LightManager* manager = scene ? LightManager::GetIfAny(scene) : nullptr;
        if (!manager) return frame >= 300;
        if (gGathered.mFrames < kGathered) return frame >= 600;
        seen.mbOpened = true;
        const char* const lights[] = {"harbour_key", "harbour_sky", "lantern", "quay_lamp"};
        for (int32_t i = 0; i < 4; ++i)
            if (EnvironmentLight* l = LightOf(lights[i])) seen.mTypes[i] = l->mType;
        if (EnvironmentLight* key = LightOf("harbour_key")) seen.mKeyShadow = key->mShadowType;
        Agent* game = Find("game_light");
        seen.mbGameLight = game && LightInstance::FindForAgent(game);
        seen.mGISystems = manager->GetEnlightenSystemCount();
        RenderEnlightenScene* runtime = RenderEnlighten::FindScene(scene);
        seen.mbGIData = runtime && !runtime->GetSystems().IsEmpty();
        seen.mbGroundSystem = runtime && runtime->FindSystem(Symbol("Default"));
        seen.mShadowQuality = RenderConfig::GetShadowQuality();
        return true;
    });
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(seen.mbOpened) << "the harbour was never lit for " << kGathered << " frames";
    // The lights' agents: the key light, the sky, the lantern and the quay lamp.
    EXPECT_EQ(seen.mTypes[0], eLightEnvType_DirectionalKey);
    EXPECT_EQ(seen.mTypes[1], eLightEnvType_Ambient);
    EXPECT_EQ(seen.mTypes[2], eLightEnvType_Point);
    EXPECT_EQ(seen.mTypes[3], eLightEnvType_Point);
    EXPECT_EQ(seen.mKeyShadow, eLightEnvShadowType_PerLight) << "the key light casts shadows";
    EXPECT_TRUE(seen.mbGameLight) << "the scene's light agent";
    // The GI system agent, and the precomputed data its manager loaded.
    EXPECT_EQ(seen.mGISystems, 1);
    EXPECT_TRUE(seen.mbGIData) << "demo_game.enl was loaded";
    EXPECT_TRUE(seen.mbGroundSystem) << "the quay's system";
    // Gathered in every frame the test counted.
    const Gathered& g = gGathered;
    EXPECT_EQ(g.mQuality, 0) << "the demo runs at High when asked to";
    EXPECT_EQ(g.mLanternVisible, g.mFrames) << "the lantern, a visible point light";
    EXPECT_EQ(g.mLampVisible, g.mFrames) << "the quay lamp, a visible point light";
    EXPECT_EQ(g.mKeyLight, g.mFrames) << "the key light";
    if (seen.mShadowQuality != 0) {
        EXPECT_EQ(g.mKeyCascades, g.mFrames) << "the key light's cascades";
    }
    EXPECT_EQ(g.mSkyAmbient, g.mFrames) << "the dusk sky's ambient colour";
}

class DemoBootLanternFlame : public demoboot::DemoBootTest {};

TEST_F(DemoBootLanternFlame, TheFlameBurnsOnTheLanternWithinItsLimit) {
    demoboot::DemoBoot boot;
    // Its 150 frames are five seconds of the flame, past its longest life.
    boot.OnTheNullDevice();
    constexpr int32_t kFrames = 150;
    int32_t first = -1, most = 0, last = -1, limit = -1;
    float distance = -1.0f;
    const int code = boot.Run([&](int32_t frame) {
        Agent* flame = Find("lantern_flame");
        Agent* lantern = Find("lantern");
        ParticleEmitter* emitter = flame ? ParticleEmitter::FindOnAgent(flame) : nullptr;
        if (!emitter || !lantern) return frame >= 300;
        if (first < 0) {
            first = frame;
            // The emitter's limit: twice its reservation, its rate (ten a
            // second) times its longest life (four seconds).
            PropertySet* props = flame->mhAgentProps.GetObject();
            constexpr uint64_t kRateKey = 0x2611B5EDA252063Eull, kLifeMaxKey = 0x982BDE33AF640CB6ull;
            const float* rate = props ? props->GetKeyValue<float>(Symbol(kRateKey), true) : nullptr;
            const float* life = props ? props->GetKeyValue<float>(Symbol(kLifeMaxKey), true) : nullptr;
            if (rate && life) limit = ParticleEmitter::kLiveLimitFactor * int32_t(*rate * *life);
        }
        distance = (emitter->GetWorldTransform().mTrans - Agent::GetGlobalPosition(lantern)).Length();
        last = emitter->GetLiveCount();
        most = std::max(most, last);
        return frame >= first + kFrames;
    });
    EXPECT_EQ(code, 0);
    ASSERT_GE(first, 0) << "the lantern's flame never had an emitter";
    EXPECT_LT(distance, 1e-3f) << "the flame burns where the lantern hangs";
    ASSERT_GT(limit, 0) << "the flame's rate and life";
    EXPECT_GT(most, 0) << "the flame's particles";
    EXPECT_GT(last, 0) << "still burning at the end";
    EXPECT_LE(most, limit) << "within the emitter's limit";
}

// The quay and its sea wall (harbour_quay, the mesh of the patches of
// demo_game.enl) drawn at High with the harbour's bounced light, before the
// story takes its first choice: the sunlit quay's light bouncing onto the
// face of the sea wall across its far end, which faces the camera, and onto
// the quay's far edge beside it, brightens both; with the harbour light
// group's indirect-lighting intensity at 0 they read darker. The near quay,
// which the wall is too far from to light, the crate (lit, but by no
// system) and the sky read alike. In the 1024 x 768 frame the wall's face
// lies between rows 470 and 500 (the sea above it); the points keep clear of
// the characters and the lantern, whose flame flickers.
class DemoBootHarbourQuayIndirect : public demoboot::DemoBootTest {};

TEST_F(DemoBootHarbourQuayIndirect, TheQuayAndItsWallTakeTheHarboursBouncedLight) {
    demoboot::DemoBoot boot;
    boot.SetEnvironment("QUORVANE_DEMO_QUALITY", "High");
    const demobootground::GroundRun run =
        demobootground::RunGround(boot, {kScene, "harbour_quay", "harbour_lights", nullptr});
    demobootground::ExpectFoundAndPictured(run, "Default");
    std::vector<demobootground::Reading> bounced = {{"the wall's face left", 200, 485},
                                                    {"the wall's face middle", 500, 485},
                                                    {"the far quay", 200, 512}},
                                         alike = {{"the near quay", 512, 740},
                                                  {"the crate", 930, 450},
                                                  {"the sky", 512, 100}};
    demobootground::Read(run, bounced);
    demobootground::Read(run, alike);
    const std::string readings = demobootground::Describe(bounced) + "; " + demobootground::Describe(alike);
    RecordProperty("readings", readings);
    // The wall's face: about 12 of the channel sum's 154; the far quay 3 of 176.
    for (const demobootground::Reading& r : bounced)
        EXPECT_GT(r.mLit, r.mUnlit + (r.mY < 500 ? 6.0 : 1.5)) << r.mWhat << "; " << readings;
    for (const demobootground::Reading& r : alike)
        EXPECT_NEAR(r.mLit, r.mUnlit, 1.0) << r.mWhat << "; " << readings;
}

}  // namespace
}  // namespace demobootharbour_test
