// The demo town's lighting end to end: converted from the demo's sources by
// the tool and opened with the light manager and the environment and
// indirect-lighting modules installed as the engine installs them, the town
// lists its lantern's environment tile, its fog, its light group and its
// indirect-lighting system in its light manager; the lantern and its light
// hang in the tile, and hiding the tile agent hides the lantern's mesh
// through the render objects' tile seam while the guard's stays shown. Its
// point and spot light (shadows of their own) and its key light are listed,
// the two gathered as visible from the town camera's view, binned around
// themselves, both chosen by the guard between them, and the spot light's
// shadow state takes a block of the shadow cache.
// With the indirect-lighting runtime installed, the town's GI system agent
// makes its light manager load the town's precomputed data (demo_town.enl,
// written by qvgi-build for the demo). The lantern's light follows its
// spot keys and the light manager copies the scene agent's baked record;
// the town's precomputed data read as a resource binds every kit buffer in
// place and passes the light manager's signature test. The town's ground
// names the data's one system as its own indirect lighting.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/lighting/enlightenmodules.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/environmentmodules.h"
#include "gameengine/render/lighting/enlightendata.h"
#include "gameengine/render/lights/lightinstance.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/lighting/lightclustering.h"
#include "gameengine/render/lighting/lightclusteringjob.h"
#include "gameengine/render/lighting/objectlightselection.h"
#include "gameengine/render/lighting/renderenlighten.h"
#include "gameengine/render/lighting/shadows/shadowatlas.h"
#include "gameengine/render/materials/k7materialinstance.h"
#include "gameengine/render/renderobjects/meshkeys.h"
#include "render/lightmoduletest.h"
#include "scene/demotown.h"

#ifdef QV_QVMETA_CONVERT
namespace demotownlighting_test {
namespace {

class DemoTownLighting : public lightmoduletest::LightModuleScene {
protected:
    void SetUp() override {
        LightModuleScene::SetUp();
        // The types of the descriptions' keys, which the engine's start-up registers.
        GetMetaClassDescription<LocationInfo>();
        GetMetaClassDescription<Scene::AgentQualitySettings>();
        GetMetaClassDescription<K7LightSceneInternalData>();
        // And those of the environment lights' keys, which its writer registers.
        EnvironmentLight::CreateDefaultPropFile(location.get());
    }
    void TearDown() override {
        LightModuleScene::TearDown();
        for (const char* routine :
             {"EnvironmentTile", "Environment", "EnvironmentLightGroup", "EnlightenSystem", "EnvironmentLight"})
            AgentModules::SetSetupRoutine(routine, nullptr);
        EnvironmentTile::SetFinder(nullptr);
        SetLightSelectionServices(nullptr);
        DestroyShadowAtlas();
    }
    static Agent* A(const char* name) { return scenetest::Find(name); }
};

TEST_F(DemoTownLighting, TheTownListsItsLightingAndItsLanternTileHidesTheLanternsMesh) {
    ASSERT_EQ(demotown::Convert(std::string(folder.Folder().c_str())), "");
    mpScene = OpenNow("demo_town.scene");
    ASSERT_NE(mpScene, nullptr);
    LightManager* manager = Manager();
    ASSERT_NE(manager, nullptr);

    // Each lighting agent is listed once, under its own agent.
    ASSERT_EQ(manager->environmentTiles.GetCount(), 1);
    EnvironmentTile* tile = manager->environmentTiles.GetHead();
    EXPECT_EQ(tile->GetAgent(), A("lantern_tile"));
    ASSERT_EQ(manager->environments.GetCount(), 1);
    Environment* fog = manager->environments.GetHead();
    EXPECT_EQ(fog, Environment::FindForAgent(A("town_fog")));
    EXPECT_EQ(fog->mFlags & Environment::eFlag_FogEnabled, Environment::eFlag_FogEnabled)
        << "the town's environment has its fog on";
    ASSERT_EQ(manager->environmentLightGroups.GetCount(), 1);
    EXPECT_EQ(manager->environmentLightGroups.GetHead(), EnvironmentLightGroup::FindForAgent(A("town_lights")));
    ASSERT_EQ(manager->GetEnlightenSystemCount(), 1);
    EnlightenSystem* system = EnlightenSystem::FindForAgent(A("town_gi"));
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(manager->FindEnlightenSystem(system->GetName()), system);

    // The lantern and its light are in the tile, still 3 up the lamp post;
    // the guard is in none.
    EXPECT_EQ(EnvironmentTile::FindForNode(A("lantern")->GetNode()), tile);
    EXPECT_EQ(EnvironmentTile::FindForNode(A("lantern_light")->GetNode()), tile);
    EXPECT_NE(LightInstance::FindForAgent(A("lantern_light")), nullptr) << "the lantern's light is a light agent";
    EXPECT_EQ(EnvironmentTile::FindForNode(A("guard")->GetNode()), nullptr);
    EXPECT_TRUE(scenetest::Near(Agent::GetGlobalPosition(A("lantern")), Vector3(2.0f, 3.0f, 0.0f)));
    EXPECT_TRUE(scenetest::Near(Agent::GetGlobalPosition(A("lantern_light")), Vector3(2.0f, 3.0f, 0.0f)));

    RenderObject_Mesh lantern{Ptr<Scene>(mpScene)};
    lantern.BindToAgent(A("lantern"));
    RenderObject_Mesh guard{Ptr<Scene>(mpScene)};
    guard.BindToAgent(A("guard"));
    EXPECT_EQ(lantern.GetEnvironmentTile().get(), tile);
    EXPECT_EQ(guard.GetEnvironmentTile().get(), nullptr);
    const struct {
        bool tileVisible;
        uint32_t lanternMask;
    } kCases[] = {{false, ~uint32_t(eRenderCategory_Visible)}, {true, 0xFFFFFFFFu}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.tileVisible);
        SetKey("lantern_tile", "Runtime: Visible", c.tileVisible);
        EXPECT_EQ(lantern.GetCategoryMask(), c.lanternMask);
        EXPECT_EQ(guard.GetCategoryMask(), 0xFFFFFFFFu) << "a mesh outside the tile stays shown";
    }
}

TEST_F(DemoTownLighting, ItsPointAndSpotLightAreGatheredClusteredChosenAndCached) {
    ASSERT_EQ(demotown::Convert(std::string(folder.Folder().c_str())), "");
    mpScene = OpenNow("demo_town.scene");
    ASSERT_NE(mpScene, nullptr);
    LightManager* m = Manager();
    ASSERT_NE(m, nullptr);
    EnvironmentLight* point = EnvironmentLight::FindForAgent(A("town_point"));
    EnvironmentLight* spot = EnvironmentLight::FindForAgent(A("town_spot"));
    ASSERT_NE(point, nullptr);
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(point->mType, eLightEnvType_Point);
    EXPECT_EQ(spot->mType, eLightEnvType_Spot);
    for (EnvironmentLight* l : {point, spot}) EXPECT_EQ(l->mShadowType, eLightEnvShadowType_PerLight);
    // The local lights first, then the key light that lights the ground.
    EnvironmentLight* lights[4] = {};
    ASSERT_EQ(CollectEnvironmentLights(*m, lights, 4), 3u);
    EXPECT_EQ(lights[0], point);
    EXPECT_EQ(lights[1], spot);
    EXPECT_EQ(lights[2], EnvironmentLight::FindForAgent(A("town_key")));
    ASSERT_NE(lights[2], nullptr);
    EXPECT_EQ(lights[2]->mType, eLightEnvType_DirectionalKey);
    EXPECT_EQ(lights[2]->mShadowType, eLightEnvShadowType_None) << "the sun's light casts the shadows";

    // The view of the town's camera: where its agent stands, looking along its +z.
    Agent* cam = A("town_cam");
    const Vector3 eye = Agent::GetGlobalPosition(cam);
    const Vector3 forward = Vector3(0.0f, 0.0f, 1.0f) * Agent::GetGlobalRotation(cam);
    constexpr uint32_t kWidth = 640, kHeight = 360;
    LightViewRecord view;
    MatrixLookAtRH(view.mView, eye, eye + forward, Vector3(0, 1, 0));
    view.mAspect = float(kWidth) / float(kHeight);
    MatrixPerspectiveFovRH(view.mProjection, 1.0471976f, view.mAspect, 0.1f, 100.0f);
    view.mNearClip = 0.1f;
    view.mFarClip = 100.0f;
    view.mWidth = kWidth;
    view.mHeight = kHeight;
    view.mTanHalfFovY = std::tan(0.5235988f);
    VisibleLight visible[4];
    ViewLightList list;
    list.mpViews = &view;
    list.mViewCount = 1;
    list.mpLights = visible;
    list.mCapacity = 4;
    LinearHeap heap(0x4000);
    GatherViewSettings settings;
    settings.mVisibilityThreshold = 0.0f;
    // The shadow setting is the render configuration's (on by default).
    RenderConfig::Initialize();
    GatherViewLights(0, lights, 2, list, &heap, settings);
    RenderConfig::Shutdown();
    ASSERT_EQ(list.mVisibleCount, 2u);
    EXPECT_EQ(visible[0].mpLight, point);
    EXPECT_EQ(visible[1].mpLight, spot);
    for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(visible[i].mViewMask, 1u);
    EXPECT_EQ(visible[1].mpShadowState, spot->GetLocalShadowState());

    // Clustering sets each light's bit in the clusters around it, not in far ones.
    ClusterLight cluster[2];
    for (uint32_t i = 0; i < 2; ++i) cluster[i] = {visible[i].mData.mDesc, visible[i].mViewMask};
    std::vector<uint32_t> out(ComputeLightClusterConstants(kWidth, kHeight, 0.1f, 100.0f, false).GridElements());
    auto job = std::make_unique<LightClusteringJob>();
    job->Setup(view, 0, cluster, 2, out.data());
    job->Run();
    const auto bitAt = [&](const Vector3& at, uint32_t bit) {
        const Vector4 v = Vector4(at.x, at.y, at.z, 1.0f) * view.mView;
        const Vector4 h = v * view.mProjection;
        const uint32_t x = uint32_t((h.x / h.w + 1.0f) * 0.5f * float(kWidth)) / 32;
        const uint32_t y = uint32_t((0.5f - 0.5f * h.y / h.w) * float(kHeight)) / 32;
        const uint32_t k = job->GetSlice(-v.z);
        return (out[((k * job->mGridHeight + y) * job->mGridWidth + x) * 8] >> bit) & 1u;
    };
    const struct {
        Vector3 at;
        uint32_t bit, set;
        const char* where;
    } kBits[] = {{{-3.0f, 0.0f, 4.0f}, 0, 1, "at the point light"},
                 {{1.0f, 1.0f, 4.0f}, 1, 1, "below the spot light"},
                 {{-3.0f, 0.0f, 60.0f}, 0, 0, "far behind the point light"},
                 {{1.0f, 8.0f, 4.0f}, 1, 0, "above the spot light, behind its apex"}};
    for (const auto& b : kBits) EXPECT_EQ(bitAt(b.at, b.bit), b.set) << b.where;

    // The light scene's group lists, filled from the gathered lights: the
    // guard between the two takes both.
    LightSceneEntry entries[2];
    const void* sources[2];
    LightSceneLights sceneLights;
    for (uint32_t i = 0; i < 2; ++i) {
        entries[i].mDesc = visible[i].mData.mDesc;
        entries[i].mImportance = visible[i].mSortKey;
        entries[i].mNext[0] = i == 0 ? 1 : -1;
        sources[i] = visible[i].mpLight;
    }
    sceneLights.mpEntries = entries;
    sceneLights.mEntryCount = 2;
    sceneLights.mGroups[0].mFirst[eLightEnvMobility_Stationary] = 0;
    sceneLights.mGroups[0].mTotal = 2;
    sceneLights.mLightGroupCount = 1;
    sceneLights.mpSources = sources;
    ObjectLightInfo guard;
    guard.mCentre = Agent::GetGlobalPosition(A("guard")) + Vector3(0.0f, 0.5f, 0.0f);
    guard.mRadius = 1.0f;
    ObjectLightSelection selection;
    selection.Attach(m, &guard, 0);
    LightManager::SetSelectionHandler(nullptr);  // the selections themselves
    selection.Update(sceneLights, nullptr, &guard);
    EXPECT_EQ(selection.mCount, 2u);
    // The engine's mesh services bind its block as a material's lights parameter.
    LinearHeap groupHeap(0x1000);
    K7EffectParameterGroup* group = K7EffectParameterGroup::CreateSingle(&groupHeap, kMaterialLightEnvParameter);
    ASSERT_NE(group, nullptr);
    RenderObject_Mesh::GetLightServices()->BindParameters(&selection, group);
    ASSERT_NE(selection.mpLightsBuffer, nullptr);
    const int32_t slot = group->FindEntry(kMaterialLightEnvParameter);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(ReadSlot<K7EffectParameterBuffer*>(group->SlotOf(uint32_t(slot)), 0), selection.mpLightsBuffer);
    selection.Detach(m);
    ObjectLightSelection::ReleaseParameterBuffer(selection);

    // The spot light's shadow state takes a block of the cache.
    UpdateShadowAtlas(nullptr, nullptr, MakeShadowAtlasDesc(1, 1, false));
    EnvLightShadowCacheEntry* state = spot->GetLocalShadowState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->mSlot.Allocate(ShadowAtlasLevelForSize(ShadowSizeForArea(state->mSettings.mLODValue, 4.0f))),
              128u);
    EXPECT_TRUE(state->mSlot.IsAllocated());
}

TEST_F(DemoTownLighting, TheTownsGISystemAgentLoadsItsPrecomputedData) {
    ASSERT_EQ(demotown::Convert(std::string(folder.Folder().c_str())), "");
    const std::filesystem::path enl = std::filesystem::path(QV_DEMO_STAGE) / "demo_town.enl";
    ASSERT_TRUE(std::filesystem::exists(enl)) << "the demo build writes demo_town.enl";
    std::filesystem::copy_file(enl, std::filesystem::path(folder.Folder().c_str()) / "demo_town.enl",
                               std::filesystem::copy_options::overwrite_existing);
    ResourceDirectory::RefreshAll();
    RenderEnlighten::Install();
    mpScene = OpenNow("demo_town.scene");
    ASSERT_NE(mpScene, nullptr);
    ASSERT_NE(Manager(), nullptr);
    EXPECT_EQ(Manager()->GetEnlightenSystemCount(), 1) << "town_gi";
    RenderEnlightenScene* runtime = RenderEnlighten::FindScene(mpScene);
    ASSERT_NE(runtime, nullptr) << "the town's light manager loaded demo_town.enl";
    ASSERT_FALSE(runtime->GetSystems().IsEmpty());
    RenderEnlightenSystem* ground = runtime->FindSystem(Symbol("Default"));
    ASSERT_NE(ground, nullptr);
    EXPECT_GT(ground->GetOutputWidth() * ground->GetOutputHeight(), 0);
    // The ground's mesh key names that system, with the identity UV
    // transform: its coordinates are the system's texels already.
    PropertySet* groundProps = A("town_ground")->mhAgentProps.GetObject();
    ASSERT_NE(groundProps, nullptr);
    const MeshSceneEnlightenData* gi =
        groundProps->GetKeyValue<MeshSceneEnlightenData>(kMeshKeyEnlightenData, true);
    ASSERT_NE(gi, nullptr) << "town_ground names its indirect-lighting system";
    EXPECT_EQ(runtime->FindSystem(gi->mSystemName), ground);
    EXPECT_EQ(gi->mUVTransform, Vector4(1.0f, 1.0f, 0.0f, 0.0f));
    EXPECT_FALSE(gi->mFlags.Test(MeshSceneEnlightenData::eMeshSceneEnlightenFlag_ProbeLit))
        << "lit by its texels";
    EXPECT_EQ(runtime->GetProbeSets().GetSize(), 1) << "the probe qvgi-build was given";
    RenderEnlighten::Uninstall();
}

// The frame's indirect-lighting inputs come from the town's own lights: each
// visible light gives one input with its kind, strength, groups and shadow
// state, and its visibility object answers the light's own record for the
// town's system, sized for its kind by that system and filled once.
TEST_F(DemoTownLighting, ItsLightsBecomeTheIndirectLightingsInputsWithTheirOwnVisibility) {
    ASSERT_EQ(demotown::Convert(std::string(folder.Folder().c_str())), "");
    const std::filesystem::path enl = std::filesystem::path(QV_DEMO_STAGE) / "demo_town.enl";
    ASSERT_TRUE(std::filesystem::exists(enl)) << "the demo build writes demo_town.enl";
    std::filesystem::copy_file(enl, std::filesystem::path(folder.Folder().c_str()) / "demo_town.enl",
                               std::filesystem::copy_options::overwrite_existing);
    ResourceDirectory::RefreshAll();
    RenderEnlighten::Install();
    mpScene = OpenNow("demo_town.scene");
    ASSERT_NE(mpScene, nullptr);
    LightManager* m = Manager();
    ASSERT_NE(m, nullptr);
    RenderEnlightenScene* runtime = RenderEnlighten::FindScene(mpScene);
    ASSERT_NE(runtime, nullptr);
    ASSERT_FALSE(runtime->GetSystems().IsEmpty());
    EnvironmentLight* lights[2] = {EnvironmentLight::FindForAgent(A("town_point")),
                                   EnvironmentLight::FindForAgent(A("town_spot"))};
    for (EnvironmentLight* l : lights) {
        ASSERT_NE(l, nullptr);
        ASSERT_NE(l->GetLocalShadowState(), nullptr) << "both cast shadows of their own";
    }

    LinearHeap heap(0x10000);
    auto* ls = heap.New<::LightScene>(m, &heap);
    ASSERT_NE(ls, nullptr);
    ls->visibleLights = lights;
    ls->visibleLightCount = 2;
    EnlightenLightEnvironment env;
    m->BuildEnlightenLightEnvironment(*ls, env);
    EXPECT_TRUE(env.mDirectionalLights.empty()) << "this light scene holds only the two local lights";
    ASSERT_EQ(env.mLocalLights.size(), 2u);
    const RenderEnlightenSystem* system = runtime->GetSystems()[0].get();
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const EnlightenLightInput& in = env.mLocalLights[i];
        const EnvironmentLight* l = lights[i];
        EXPECT_EQ(in.mKind, i == 0 ? eLightEnvType_Point : eLightEnvType_Spot);
        EXPECT_FLOAT_EQ(in.mIntensity, l->mIntensity);
        EXPECT_FLOAT_EQ(in.mColorMultiplier[0], l->mEnlightenIntensity);
        EXPECT_FLOAT_EQ(in.mRadius, l->mRadius);
        // The kit's cone angles are half angles in degrees; the light keeps full ones in radians.
        EXPECT_FLOAT_EQ(in.mOuterConeAngle, l->mSpotAngleOuter * 0.5f * 180.0f / 3.14159265f);
        EXPECT_FLOAT_EQ(in.mInnerConeAngle, l->mSpotAngleInner * 0.5f * 180.0f / 3.14159265f);
        EXPECT_EQ(in.mGroupMask, l->mGroups.mFlags.mFlags);
        EXPECT_EQ(in.mEnvTileIndex, -1) << "the town's two lights hang in no tile";
        EXPECT_EQ(in.mpShadow, l->mpShadowState);
        ASSERT_NE(in.mpLight, nullptr);
        const size_t size = system->GetLightVisibilitySize(l->mType);
        ASSERT_GT(size, 0u);
        const void* bytes = in.mpLight->GetEnlightenLightRecord(runtime, 0);
        ASSERT_NE(bytes, nullptr);
        EnlightenLightRecord* own = lights[i]->GetEnlightenLightRecord(runtime, 0);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(bytes, own->mpData) << "the light's own record";
        EXPECT_EQ(size_t(own->mDataSize), size);
        EXPECT_EQ(own->mbNeedsUpdate, 0);
        EXPECT_EQ(in.mpLight->GetEnlightenLightRecord(runtime, 0), bytes) << "kept while the light is unchanged";
        for (bool enabled : in.mbEnabled) EXPECT_TRUE(enabled);
    }
    // Each of the light's three enable bits becomes one of its enable flags.
    const uint32_t bits[3] = {EnvironmentLight::eFlag_Enabled, EnvironmentLight::eFlag_TileVisible,
                              EnvironmentLight::eFlag_GroupEnabled};
    const uint32_t kept = lights[1]->mFlags;
    for (int32_t b = 0; b < 3; ++b) {
        SCOPED_TRACE(b);
        lights[1]->mFlags = kept & ~bits[b];
        EnlightenLightEnvironment off;
        m->BuildEnlightenLightEnvironment(*ls, off);
        ASSERT_EQ(off.mLocalLights.size(), 2u);
        for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(off.mLocalLights[1].mbEnabled[k], k != b) << k;
    }
    lights[1]->mFlags = kept;
    RenderEnlighten::Uninstall();
}

TEST_F(DemoTownLighting, TheLanternLightFollowsItsSpotKeysAndTheManagerCopiesTheBakedRecord) {
    ASSERT_EQ(demotown::Convert(std::string(folder.Folder().c_str())), "");
    mpScene = OpenNow("demo_town.scene");
    ASSERT_NE(mpScene, nullptr);
    LightInstance* lantern = LightInstance::FindForAgent(A("lantern_light"));
    ASSERT_NE(lantern, nullptr);
    EXPECT_EQ(lantern->renderLayer, 2);
    EXPECT_EQ(lantern->spotAlphaMode.mVal, 5);
    EXPECT_TRUE(lantern->spotTextureTranslate == (Vector2{0.25f, -0.5f}));
    EXPECT_TRUE(lantern->spotTextureScale == (Vector2{2.0f, 2.0f}));
    EXPECT_TRUE(lantern->spotTextureShear == (Vector2{0.1f, 0.0f}));
    EXPECT_TRUE(lantern->spotTextureShearOrigin == (Vector2{0.5f, 0.5f}));
    EXPECT_EQ(lantern->spotTextureRotate, 45.0f);
    EXPECT_TRUE(lantern->spotTextureRotateOrigin == (Vector2{0.5f, 0.5f}));
    // A key set while the town runs reaches the light; the light sits where
    // its lantern hangs, 3 up the lamp post.
    PropertySet* props = A("lantern_light")->mhAgentProps.GetObject();
    ASSERT_NE(props, nullptr);
    props->SetKeyValue(Symbol("Light Spot Texture Rotate"), 90.0f);
    props->SetKeyValue(Symbol("Light Spot Texture Translate"), Vector2{1.0f, 1.0f});
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(lantern->spotTextureRotate, 90.0f);
    EXPECT_TRUE(lantern->spotTextureTranslate == (Vector2{1.0f, 1.0f}));
    const Vector3 at = lantern->GetWorldTransform().mTrans;
    EXPECT_NEAR(at.x, 2.0f, 1e-5f);
    EXPECT_NEAR(at.y, 3.0f, 1e-5f);
    EXPECT_NEAR(at.z, 0.0f, 1e-5f);

    ASSERT_NE(Manager(), nullptr);
    const K7LightSceneInternalData& baked = Manager()->GetInternalData();
    EXPECT_EQ(baked.mStationaryLightCount, 2u);
    EXPECT_EQ(baked.mBakeVersion, 3u);
    ASSERT_EQ(baked.mEntryForQuality[1].mLightmapPages.GetSize(), 1);
    EXPECT_EQ(baked.mEntryForQuality[1].mLightmapPages[0].mFlags.mFlags, 0x2u);
    EXPECT_EQ(baked.mEntryForQuality[0].mLightmapPages.GetSize(), 0);
}

TEST_F(DemoTownLighting, TheTownsPrecomputedDataBindsEveryBufferAndPassesTheSignatureTest) {
    const std::filesystem::path enl = std::filesystem::path(QV_DEMO_STAGE) / "demo_town.enl";
    ASSERT_TRUE(std::filesystem::exists(enl)) << "the demo build writes demo_town.enl";
    std::filesystem::copy_file(enl, std::filesystem::path(folder.Folder().c_str()) / "demo_town.enl",
                               std::filesystem::copy_options::overwrite_existing);
    ResourceDirectory::RefreshAll();
    Handle<EnlightenData> handle(String("demo_town.enl"));
    EnlightenData* data = handle.GetObject();
    ASSERT_NE(data, nullptr);
    // The light manager's signature test.
    EXPECT_EQ(data->mSignature.mMagicNumber, LightManager::kEnlightenMagic);
    EXPECT_EQ(int32_t(data->mSignature.mVersion), LightManager::kEnlightenVersion);
    ASSERT_GT(data->mSystemData.GetSize(), 0);
    for (int32_t i = 0; i < data->mSystemData.GetSize(); ++i) {
        const EnlightenSystemData& s = data->mSystemData[i];
        EXPECT_EQ(s.mpRadSystemCore, s.mRadSystemCore.mpData) << i;
        EXPECT_EQ(s.mpInputWorkspace, s.mInputWorkspace.mpData) << i;
        EXPECT_EQ(s.mpClusterAlbedoWorkspaceMaterial, s.mClusterAlbedoWorkspaceMaterial.mpData) << i;
        EXPECT_EQ(s.mpPrecomputedVisibility, s.mPrecomputedVisibility.mpData) << i;
        EXPECT_NE(s.mpRadSystemCore, nullptr) << i;
    }
    ASSERT_EQ(data->mProbeData.GetSize(), 1);
    EXPECT_NE(data->mProbeData[0].mpRadProbeSetCore, nullptr);
    EXPECT_EQ(data->mProbeData[0].mpRadProbeSetCore, data->mProbeData[0].mRadProbeSetCore.mpData);
}

}  // namespace
}  // namespace demotownlighting_test
#endif
