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
// bounced light (demobootground.h). Hero is lit by his cinematic light rig:
// with its lights at their intensities his pixels read brighter than with
// them at 0, and nothing else changes but the anti-aliasing at his outline.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "demoboot.h"
#include "demobootground.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/lighting/cinematiclight.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lights/lightinstance.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/lighting/renderenlighten.h"
#include "gameengine/render/lighting/shadows/shadowatlas.h"
#include "gameengine/render/particles/particleemitter.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/scene/world/cameras/camera.h"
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


// Hero's rig at High, before the story takes its first choice: the rig
// (hero_rig) with its key, fill and rim lights (hero_key, hero_fill,
// hero_rim), which his mesh names, lights him from its BufferLightCin
// block. The game's clock is all but stopped once the rig has lit a few
// frames, so that nothing moves between the two pictures; each is taken
// after a multiple of the temporal anti-aliasing's eight jitter offsets
// (so at the same offset), long enough after the stop for the characters'
// looks, which the story begins a few frames after the scene opens and
// which go on turning the heads for some frames after the clock has
// stopped, to have come to rest: one with the lights at their intensities, one
// with all three at 0. Within Hero's box on the screen most pixels differ,
// brighter with the rig's light; outside it (a few pixels round it for the
// anti-aliasing's reach) next to none do.
class DemoBootHarbourHeroRig : public demoboot::DemoBootTest {};

TEST_F(DemoBootHarbourHeroRig, HerosRigLightsHisPixelsAndNothingElse) {
    demoboot::DemoBoot boot;
    boot.SetEnvironment("QUORVANE_DEMO_QUALITY", "High");
    boot.OnTheFixedStep();
    ASSERT_TRUE(demobootground::NameNoLoadingScreen(boot));
    const char* const kLights[3] = {"hero_key", "hero_fill", "hero_rim"};
    constexpr int32_t kSettleFrames = 5, kStillFrames = 64;
    struct {
        int32_t mFirst = -1, mStill = -1, mSwitched = -1, mQuality = -1;
        bool mbLightsFound = false;
        float mIntensities[3] = {-1, -1, -1};
        float mKeyFacing = 0.0f;  // the key light's direction against the camera's view of Hero
        int32_t mBox[4] = {0, 0, 0, 0};  // Hero's screen box: left, top, right, bottom
    } seen;
    demobootground::Picture lit, unlit;
    const int code = boot.Run([&](int32_t frame) {
        Agent* hero = Find("Hero");
        RenderObject_Mesh* mesh = hero ? RenderObject_Mesh::FindForAgent(hero) : nullptr;
        if (seen.mFirst < 0) {
            if (!mesh || !mesh->mpLightRig) return frame >= 600;
            seen.mFirst = frame;
            seen.mQuality = RenderConfig::GetQualityLevel();
            auto* rig = static_cast<CinematicLightRig*>(mesh->mpLightRig);
            seen.mbLightsFound = rig->GetLight(0) && rig->GetLight(1) && rig->GetLight(2);
            for (int32_t i = 0; i < 3; ++i)
                if (CinematicLight* light = rig->GetLight(i)) seen.mIntensities[i] = light->intensity;
            return !seen.mbLightsFound;
        }
        if (seen.mStill < 0) {
            if (frame < seen.mFirst + kSettleFrames) return false;
            // The clock all but stopped: no animation, particle or story moves on.
            GameEngine::SetFixedTimeStep(1e-6f);
            seen.mStill = frame;
            return false;
        }
        if (seen.mSwitched < 0) {
            if (frame < seen.mStill + kStillFrames) return false;
            RenderEngine::ReadBackBuffer(&lit.mRgba, &lit.mWidth, &lit.mHeight);
            // Hero's box on the screen: his mesh's box through the game camera.
            Agent* camAgent = Find("game_cam");
            Camera* camera = camAgent ? Camera::FindForAgent(camAgent) : nullptr;
            if (camera && mesh && lit.mWidth > 0) {
                float box[4] = {1e9f, 1e9f, -1e9f, -1e9f};
                const BoundingBox& b = mesh->mBoundingBox;
                for (int32_t corner = 0; corner < 8; ++corner) {
                    const Vector3 p((corner & 1) ? b.mMax.x : b.mMin.x, (corner & 2) ? b.mMax.y : b.mMin.y,
                                    (corner & 4) ? b.mMax.z : b.mMin.z);
                    const Vector3 screen = camera->WorldToScreen(p * mesh->mWorldMatrix);
                    box[0] = std::min(box[0], screen.x * float(lit.mWidth));
                    box[1] = std::min(box[1], screen.y * float(lit.mHeight));
                    box[2] = std::max(box[2], screen.x * float(lit.mWidth));
                    box[3] = std::max(box[3], screen.y * float(lit.mHeight));
                }
                for (int32_t k = 0; k < 4; ++k) seen.mBox[k] = int32_t(std::lround(box[k]));
                const Vector3 toHero = Agent::GetGlobalPosition(hero) - Agent::GetGlobalPosition(camAgent);
                if (CinematicLight* key = CinematicLight::FindForAgent(Find("hero_key")))
                    seen.mKeyFacing = Dot(key->direction, toHero) / std::max(toHero.Length(), 1e-6f);
            }
            for (const char* name : kLights)
                if (Agent* agent = Find(name))
                    if (PropertySet* props = agent->mhAgentProps.GetObject())
                        props->SetKeyValue(Symbol("CinLight - Intensity"), 0.0f);
            PropertySet::FlushPendingCallbacks();
            seen.mSwitched = frame;
            return false;
        }
        if (frame < seen.mSwitched + kStillFrames) return false;
        RenderEngine::ReadBackBuffer(&unlit.mRgba, &unlit.mWidth, &unlit.mHeight);
        GameEngine::SetFixedTimeStep(1.0f / 30.0f);
        return true;
    });
    EXPECT_EQ(code, 0);
    ASSERT_GE(seen.mFirst, 0) << "Hero's mesh never found its rig";
    EXPECT_TRUE(seen.mbLightsFound) << "the rig finds its key, fill and rim lights";
    EXPECT_EQ(seen.mQuality, 0) << "High";
    EXPECT_FLOAT_EQ(seen.mIntensities[0], 0.9f);
    EXPECT_FLOAT_EQ(seen.mIntensities[1], 0.35f);
    EXPECT_FLOAT_EQ(seen.mIntensities[2], 1.6f);
    EXPECT_GT(seen.mKeyFacing, 0.5f) << "the key light shines from the camera's side";
    ASSERT_GT(seen.mSwitched, 0) << "the pictures were never taken";
    ASSERT_EQ(lit.mWidth, unlit.mWidth);
    ASSERT_EQ(lit.mHeight, unlit.mHeight);
    ASSERT_GT(lit.mWidth, 0);
    // A pixel differs when its channel sum moves by more than 6.
    const int32_t w = lit.mWidth, h = lit.mHeight;
    const int32_t left = std::max(seen.mBox[0], 0), top = std::max(seen.mBox[1], 0),
                  right = std::min(seen.mBox[2], w - 1), bottom = std::min(seen.mBox[3], h - 1);
    ASSERT_LT(left, right) << "Hero's box";
    ASSERT_LT(top, bottom) << "Hero's box";
    constexpr int32_t kOutline = 3;
    int64_t inside = 0, insideDiffer = 0, outsideDiffer = 0, litSum = 0, unlitSum = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 4;
            const int32_t a = lit.mRgba[i] + lit.mRgba[i + 1] + lit.mRgba[i + 2];
            const int32_t b = unlit.mRgba[i] + unlit.mRgba[i + 1] + unlit.mRgba[i + 2];
            const bool differs = std::abs(a - b) > 6;
            if (x >= left && x <= right && y >= top && y <= bottom) {
                ++inside;
                insideDiffer += differs;
                litSum += a;
                unlitSum += b;
            } else if (x < left - kOutline || x > right + kOutline || y < top - kOutline || y > bottom + kOutline) {
                outsideDiffer += differs;
            }
        }
    const std::string figures = "box (" + std::to_string(left) + ", " + std::to_string(top) + ") - (" +
                                std::to_string(right) + ", " + std::to_string(bottom) + "): " +
                                std::to_string(insideDiffer) + " of " + std::to_string(inside) +
                                " pixels differ, mean channel sum " + std::to_string(double(litSum) / double(inside)) +
                                " lit, " + std::to_string(double(unlitSum) / double(inside)) + " without; outside " +
                                std::to_string(outsideDiffer) + " differ";
    RecordProperty("figures", figures);
    EXPECT_GT(insideDiffer * 4, inside) << "a quarter of his box at least: " << figures;
    EXPECT_GT(litSum, unlitSum) << figures;
    EXPECT_LE(outsideDiffer, 20) << figures;
}

}  // namespace
}  // namespace demobootharbour_test
