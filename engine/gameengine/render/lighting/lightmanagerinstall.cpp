// LightManager::Install: the scene's light-manager slots, the mesh objects' light and probe services, the lighting modules' routines and writers.
#include <algorithm>
#include <cstring>

#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/lighting/cinematiclight.h"
#include "gameengine/render/lighting/enlightenmodules.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/environmentmodules.h"
#include "gameengine/render/lighting/lightclusteringjob.h"
#include "gameengine/render/lighting/objectlightselection.h"
#include "gameengine/render/lighting/shadows/shadowatlas.h"
#include "gameengine/render/lighting/shadows/shadowcamera.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/render/lighting/environmentkeys.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightprobe.h"
#include "gameengine/render/lighting/lightprobedata.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/lighting/shadows/lightshadowpasses.h"
#include "gameengine/render/lighting/renderenlighten.h"
#include "gameengine/render/post/depthreduction.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/effects/k7lightblocks.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/pipeline/environmenttile.h"
#include "gameengine/render/renderobjects/renderdecal.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenerender.h"

// What the light manager installs at start-up: the scene's light-manager
// slots, the mesh render objects' light services (selections by group, the
// cinematic rigs) and probe services (the probe data of a tile or the scene,
// sampled at the object's position), and the lighting modules' set-up
// routines and module-file writers.

namespace {

// ---- the scene's slots ------------------------------------------------------------

void* CreateManager(Scene* scene) { return new LightManager(scene); }
void DestroyManager(void* manager) { delete static_cast<LightManager*>(manager); }
// A refresh of the scene's lights: every object chooses its lights again.
void RefreshManager(void* manager) { static_cast<LightManager*>(manager)->ClearAllSelections(); }
void* ManagerData(void* manager) { return &static_cast<LightManager*>(manager)->internalData; }
void LoadIndirect(void* manager) {
    auto* m = static_cast<LightManager*>(manager);
    if (m->GetEnlightenSystemCount() >= 1) m->LoadEnlightenData();
}
void DumpInfo(void* manager) { static_cast<LightManager*>(manager)->DumpLightInfo(); }

// ---- the mesh objects' light services ----------------------------------------------

class ManagerLightServices final : public MeshLightServices {
public:
    void Attach(Scene* scene, RenderObject_Mesh*, int32_t group, ObjectLightSelection* selection) override {
        // The selection's view slot is its group's: it gathers that group's lists.
        if (LightManager* manager = LightManager::Get(scene))
            if (selection) selection->Attach(manager, nullptr, group);
    }
    void Detach(Scene* scene, RenderObject_Mesh*, ObjectLightSelection* selection) override {
        if (LightManager* manager = LightManager::GetIfAny(scene)) manager->DetachSelection(selection);
    }
    // The selection's lights block, bound as parameter 18 of the material's group.
    void BindParameters(ObjectLightSelection* selection, K7EffectParameterGroup* group) override {
        if (selection && group) selection->BindParameters(group);
    }
    // A moved object chooses its lights again next frame.
    void Invalidate(ObjectLightSelection* selection) override {
        if (selection) selection->Invalidate();
    }
    // The light scene's table and group lists; the object's bounds and row.
    // A frame with no light in its table still updates the selection: it
    // empties the object's block, which would otherwise keep the last
    // lights chosen (a removed light went on lighting the object).
    void UpdateSelection(void* lightFrame, ObjectLightSelection* selection, RenderFrame* frame, int32_t row,
                         const Vector3& centre, float radius) override {
        auto* ls = static_cast<LightScene*>(lightFrame);
        if (!ls || !selection) return;
        ObjectLightInfo info;
        info.mLightGroup = row;
        info.mCentre = centre;
        info.mRadius = radius;
        selection->Update(ls->lights, frame, &info);
    }
    void LeaveRig(void* rig, RenderObject_Mesh* mesh) override {
        if (rig) static_cast<CinematicLightRig*>(rig)->RemoveMesh(mesh);
    }
    // The frame's light scene.
    int32_t FindLightGroup(void* lightFrame, RenderObject_Mesh* mesh) override {
        auto* ls = static_cast<LightScene*>(lightFrame);
        if (!ls || !mesh) return -1;
        return ls->FindGroupIndex(mesh->GetEnvironmentTile().get());
    }
    int32_t GetLightGroupCount(void* lightFrame) override {
        auto* ls = static_cast<LightScene*>(lightFrame);
        return ls ? ls->envEntryCount : 0;
    }
    bool HasShadowVolumes(void* lightFrame) override {
        auto* ls = static_cast<LightScene*>(lightFrame);
        return ls && ls->shadowVolumeCount > 0;
    }
    // The block: three scale vectors, three bias vectors, nine matrix
    // vectors, then the filled-slot count.
    void FillShadowVolume(void* lightFrame, int32_t group, const Vector3& center, float radius,
                          float* block) override {
        auto* ls = static_cast<LightScene*>(lightFrame);
        if (!ls || !block) return;
        ShadowVolumeSelection sel;
        ls->SelectStaticShadowVolumes(sel, group, center, radius);
        std::memcpy(block, sel.mScale, sizeof(sel.mScale));
        std::memcpy(block + 12, sel.mBias, sizeof(sel.mBias));
        std::memcpy(block + 24, sel.mMatrix, sizeof(sel.mMatrix));
        std::memcpy(block + 60, &sel.mCount, sizeof(sel.mCount));
    }
    // A shadowed key light in one of the entry's light groups.
    bool HasGroupShadows(void* lightFrame, int32_t group) override {
        auto* ls = static_cast<LightScene*>(lightFrame);
        if (!ls || uint32_t(group) >= uint32_t(ls->envEntryCount)) return false;
        for (const LightEnvGroupSlot& slot : ls->envEntries[group].mSlots)
            if (slot.mKeyLight >= 0 && ls->keyLights[slot.mKeyLight].mbShadowData) return true;
        return false;
    }
    // The group block of the object's row (the scene's defaults for a row
    // not below the count), the first of its two lists.
    void AddGroupParameters(void* lightFrame, int32_t row, int32_t group, LinearHeap* heap,
                            K7EffectParameterList* list) override {
        auto* ls = static_cast<LightScene*>(lightFrame);
        if (!ls || !heap || !list) return;
        int32_t mask = 0;
        if (K7EffectParameterGroup* parameters = ls->GetGroupParameters(mask, row, group, true))
            list->AddGroupSettingIds(heap, parameters);
    }
    void AddLightmapPageParameters(void* lightFrame, int32_t page, LinearHeap* heap,
                                   K7EffectParameterList* list) override {
        auto* ls = static_cast<LightScene*>(lightFrame);
        if (!ls || !heap || !list || !ls->lightmapPages || page < 0 || page >= ls->lightmapPageCount) return;
        if (K7EffectParameterGroup* group = ls->lightmapPages[page].mpGroup) list->AddGroupSettingIds(heap, group);
    }
    // The view's clustered lights for the group (groups 0 to 7 have depth
    // bins of their own; the others get none, so no clustered light reaches
    // them) and its deferred-light targets, then the frame's lights buffer
    // and shadow atlas.
    void AddViewParameters(void* lightFrame, RenderView* view, int32_t group, LinearHeap* heap,
                           K7EffectParameterList* list) override {
        auto* ls = static_cast<LightScene*>(lightFrame);
        if (!ls || !view || !heap || !list) return;
        for (int32_t v = 0; v < ls->viewCount; ++v) {
            const LightSceneView& record = ls->views[v];
            if (record.mpView != view) continue;
            if (uint32_t(group) < LightClusterConstants::kGroups && !record.mGroupParameters[group].IsEmpty())
                list->Append(heap, record.mGroupParameters[group]);
            if (!record.mDeferredLightParameters.IsEmpty()) list->Append(heap, record.mDeferredLightParameters);
            break;
        }
        if (!ls->sceneParameters.IsEmpty()) list->Append(heap, ls->sceneParameters);
    }
    bool ReserveShadowInstances(void* lightFrame, RenderFrame* frame, LinearHeap* heap, RenderPass* pass,
                                uint32_t n, MeshShadowInstances& out) override {
        out = MeshShadowInstances();
        auto* ls = static_cast<LightScene*>(lightFrame);
        ShadowInstanceReservation r;
        if (!ls || !ls->ReserveShadowInstances(ls->OwnerFor(frame, heap, pass), r, n)) return false;
        out.mpBatchData = r.mpBatchData;
        out.mpIndirectDraw = r.mpIndirectDraw;
        out.mpInstanceStart = r.mpInstanceStart;
        out.mFirstArgument = r.mFirstArgument;
        out.mFirstInstance = r.mFirstInstance;
        out.mCount = r.mCount;
        return true;
    }
    const RenderObjectViewList* GetShadowCasterViews(void* lightFrame, RenderObject_Mesh* mesh) override {
        auto* ls = static_cast<LightScene*>(lightFrame);
        return ls ? ls->GetCasterShadowViews(mesh) : nullptr;
    }
    int32_t AddRigShadowLights(void* lightFrame, void* rig, const Matrix4& view) override {
        auto* ls = static_cast<LightScene*>(lightFrame);
        return ls ? ls->AddRigShadowLights(static_cast<CinematicLightRig*>(rig), view) : 0;
    }
    void FillAmbientBlock(void* lightFrame, int32_t group, float* block) override {
        auto* ls = static_cast<LightScene*>(lightFrame);
        if (!ls || group < 0 || group >= kLightSceneGroupCount) {
            MeshLightServices::FillAmbientBlock(lightFrame, group, block);
            return;
        }
        Vector4 diffuse[4], specular[4];
        const LightSceneGroup& g = ls->groups[group];
        for (int n = 0; n < 4; ++n) {
            diffuse[n] = Vector4(g.mAmbient[0][n].r, g.mAmbient[0][n].g, g.mAmbient[0][n].b, 0.0f);
            specular[n] = Vector4(g.mAmbient[1][n].r, g.mAmbient[1][n].g, g.mAmbient[1][n].b, 0.0f);
        }
        FillBufferLightAmbientParameters(block, diffuse, specular);
    }
    void* FindIndirectLightingScene(Scene* scene) override { return RenderEnlighten::FindScene(scene); }
    void* FindIndirectLightingSystem(Scene* scene, Symbol name) override {
        RenderEnlightenScene* gi = RenderEnlighten::FindScene(scene);
        return gi ? gi->FindSystem(name) : nullptr;
    }
    K7Texture* GetIndirectLightingTexture(void* system, RenderFrame* frame) override {
        K7Texture* texture = system ? static_cast<RenderEnlightenSystem*>(system)->GetIrradianceTexture() : nullptr;
        if (texture && frame) texture->MarkUsedInFrame(frame);
        return texture;
    }
    void* FindRig(Scene* scene, Symbol name, RenderObject_Mesh* mesh) override {
        LightManager* manager = LightManager::GetIfAny(scene);
        CinematicLightRig* rig = manager ? manager->FindCinematicLightRig(name) : nullptr;
        if (rig) rig->AddMesh(mesh);
        return rig;
    }
    // The rig's settings, and what each slot's light holds in the filler's
    // terms: its dimmer scales its intensity, its two shadow values (the
    // shadow intensity and the trace length) are the shadow terms, and its
    // ambient-occlusion participation is the kind the filler reads (0 auto,
    // the slot's default; 1 forced on; 2 forced off).
    bool GetRigDescription(void* rig, CinematicLightRigDesc& desc) override {
        auto* r = static_cast<CinematicLightRig*>(rig);
        if (!r) return false;
        desc.mIntensities[0] = r->intensityCinLight;
        desc.mIntensities[1] = r->intensityEnvLight;
        desc.mEnlightenIntensity = r->enlightenIntensity;
        desc.mEnlightenSaturation = r->enlightenSaturation;
        desc.mFlags = r->flags;
        for (int32_t slot = 0; slot < CinematicLightRig::kSlotCount; ++slot) {
            LightInstanceParams& out = desc.mLights[slot];
            out = LightInstanceParams();
            const CinematicLight* light = r->GetLight(slot);
            out.mbEnabled = light && (light->flags & CinematicLight::eFlag_Enabled);
            if (!light) continue;
            out.mKind = light->hbaoParticipation;
            out.mDirection = light->direction;
            out.mColor = light->color;
            out.mIntensity = light->intensity;
            out.mIntensityScale = light->dimmer;
            out.mDiffuseIntensity = light->intensityDiffuse;
            out.mSpecularIntensity = light->intensitySpecular;
            out.mWrap = light->wrap;
            out.mShadowIntensity = light->shadowIntensity;
            out.mShadowTerms[0] = light->shadowIntensity;
            out.mShadowTerms[1] = light->shadowTraceLength;
            out.mOpacity = light->opacity;
        }
        return true;
    }
    void ApplyRigToMaterialFlags(void* rig, uint32_t& features, uint32_t& allowed) override {
        if (rig) static_cast<const CinematicLightRig*>(rig)->ApplyToMaterialFlags(features, allowed);
    }
};

// ---- the mesh objects' probe services -----------------------------------------------

// The probe level of the render quality: 0, 1, 2, 2, 3.
int32_t ProbeLevel() {
    static constexpr int32_t kLevels[5] = {0, 1, 2, 2, 3};
    const int32_t quality = RenderConfig::GetQualityLevel();
    return quality >= 0 && quality < 5 ? kLevels[quality] : 0;
}

class ManagerProbeServices final : public MeshProbeServices {
public:
    void* GetProbeData(RenderObject_Mesh* mesh, Transform* transform) override {
        if (!mesh) return nullptr;
        if (EnvironmentTile* tile = mesh->GetEnvironmentTile().get())
            if (LightProbeData* data = tile->GetLightProbeData(transform)) return data;
        Scene* scene = mesh->mpScene.get();
        auto* data =
            scene ? static_cast<LightProbeData*>(scene->mSettings.mhLightEnvProbeData.GetObject()) : nullptr;
        if (data && transform) *transform = Transform();
        return data;
    }
    void Sample(void* data, const Vector3& position, MeshLightProbeSample* out) override {
        auto* probes = static_cast<LightProbeData*>(data);
        if (probes && out) SampleMeshProbes(*probes, position, ProbeLevel(), *out);
    }
    // The light group rows are the indirect lighting's.
    bool Refresh(void*, int32_t, MeshLightProbeSample*) override { return false; }
    // `system` is the scene's indirect-lighting runtime: the probe set of
    // the tile whose probe data this is (the scene's own: the set without a tile).
    MeshProbeCoefficientTable* GetCoefficientTable(void* system, void* data) override {
        auto* runtime = static_cast<RenderEnlightenScene*>(system);
        if (!runtime || !data) return nullptr;
        RenderEnlightenProbeSet* set = runtime->FindProbeSet(ProbeTileOf(runtime, data));
        return set ? set->GetCoefficientTable() : nullptr;
    }

private:
    // The name of the tile of the runtime's scene whose probe data `data`
    // is; none for the scene's own probe data.
    static Symbol ProbeTileOf(RenderEnlightenScene* runtime, void* data) {
        for (Scene* s = Scene::GetSceneList().GetHead(); s; s = Scene::SceneList::Next(s)) {
            LightManager* manager = LightManager::GetIfAny(s);
            if (!manager || manager->GetRenderEnlighten() != runtime) continue;
            for (EnvironmentTile* t = manager->environmentTiles.GetHead(); t;
                 t = LinkedList<EnvironmentTile, 0>::Next(t)) {
                Transform unused;
                if (t->GetLightProbeData(&unused) == data) return t->GetName();
            }
        }
        return Symbol();
    }
};

// A decal's tile in its view's scene: the light scene of that scene's
// manager while the frame is built; 0 outside a frame.
int32_t ViewLightGroupIndex(RenderView* view, EnvironmentTile* tile) {
    Scene* scene = view && view->mpScene ? view->mpScene->mRequest.mpScene : nullptr;
    LightManager* manager = scene ? LightManager::GetIfAny(scene) : nullptr;
    // Only a record of the view's own frame is alive (an earlier frame's
    // heap has gone even when its finish never came).
    LightScene* ls = manager && manager->frameLightSceneNumber == view->mFrameNumber ? manager->frameLightScene
                                                                                    : nullptr;
    return ls ? ls->FindGroupIndex(tile) : 0;
}

ManagerLightServices gLightServices;
ManagerProbeServices gProbeServices;

void SetUpLightProbe(Agent* agent, const Handle<PropertySet>& props) { LightProbe::CreateForAgent(agent, props); }
void SetUpCinematicLight(Agent* agent, const Handle<PropertySet>& props) {
    CinematicLight::SetupAgent(agent, props);
}
void SetUpCinematicLightRig(Agent* agent, const Handle<PropertySet>& props) {
    CinematicLightRig::SetupAgent(agent, props);
}

}  // namespace

void LightManager::Install() {
    SceneRender::Services services = SceneRender::GetServices();
    services.mpCreateLightManager = &CreateManager;
    services.mpDestroyLightManager = &DestroyManager;
    services.mpRefreshLightManager = &RefreshManager;
    services.mpGetLightManagerData = &ManagerData;
    services.mpLoadIndirectLighting = &LoadIndirect;
    services.mpDumpLightInfo = &DumpInfo;
    SceneRender::SetServices(services);
    RenderObject_Mesh::SetLightServices(&gLightServices);
    RenderObject_Mesh::SetProbeServices(&gProbeServices);
    AgentModules::SetSetupRoutine("LightProbe", &SetUpLightProbe);
    AgentModules::SetSetupRoutine("CinematicLight", &SetUpCinematicLight);
    AgentModules::SetSetupRoutine("CinematicLightRig", &SetUpCinematicLightRig);
    AgentModules::SetSetupRoutine("EnlightenModule", &EnlightenModule::SetupAgent);
    AgentModules::SetSetupRoutine("EnlightenProbeVolume", &EnlightenProbeVolume::SetupAgent);
    AgentModules::SetSetupRoutine("EnlightenAutoProbeVolume", &EnlightenAutoProbeVolume::SetupAgent);
    AgentModules::SetSetupRoutine("EnlightenAdaptiveProbeVolume", &EnlightenAdaptiveProbeVolume::SetupAgent);
    AgentModules::SetSetupRoutine("EnlightenCubemap", &EnlightenCubemap::SetupAgent);
    AgentModules::SetSetupRoutine("EnlightenSystem", &EnlightenSystem::SetupAgent);
    AgentModules::SetSetupRoutine("EnvironmentTile", &EnvironmentTile::CreateForAgent);
    AgentModules::SetSetupRoutine("EnvironmentLightGroup", &EnvironmentLightGroup::CreateForAgent);
    AgentModules::SetSetupRoutine("Environment", &Environment::CreateForAgent);
    AgentModules::SetSetupRoutine("EnvironmentLight", &EnvironmentLight::CreateForAgent);
    EnvironmentTile::SetFinder(&EnvironmentTile::FindForNode);
    InstallLightSelectionServices();
    SetLightGroupIndexFinder(&ViewLightGroupIndex);
    DefaultModuleFiles::SetWriter("lightprobe", &LightProbe::Register);
    DefaultModuleFiles::SetWriter("cin_light", &CinematicLight::CreateDefaultPropFile);
    DefaultModuleFiles::SetWriter("cin_lightrig", &CinematicLightRig::CreateDefaultPropFile);
    DefaultModuleFiles::SetWriter("cin_rigLightRotation", &CinematicLightRig::CreateRotationPropFile);
    DefaultModuleFiles::SetWriter("env_light", &EnvironmentLight::CreateDefaultPropFile);
    DefaultModuleFiles::SetWriter("environment", &Environment::CreateDefaultPropFile);
    DefaultModuleFiles::SetWriter("env_tile", &EnvironmentTile::CreateDefaultPropFile);
    DefaultModuleFiles::SetWriter("env_lightgroup", &EnvironmentLightGroup::CreateDefaultPropFile);
    DefaultModuleFiles::SetWriter("enlighten", &EnlightenModule::CreateDefaultPropFile);
    DefaultModuleFiles::SetWriter("enlightenprobevolume", &EnlightenProbeVolume::CreateDefaultPropFile);
    DefaultModuleFiles::SetWriter("enlightenautoprobevolume", &EnlightenAutoProbeVolume::CreateDefaultPropFile);
    DefaultModuleFiles::SetWriter("enlightenadaptiveprobevolume",
                                  &EnlightenAdaptiveProbeVolume::CreateDefaultPropFile);
    DefaultModuleFiles::SetWriter("enlightencubemap", &EnlightenCubemap::CreateDefaultPropFile);
    DefaultModuleFiles::SetWriter("enlightensystem", &EnlightenSystem::CreateDefaultPropFile);
}
