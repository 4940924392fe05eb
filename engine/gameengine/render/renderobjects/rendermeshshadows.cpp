// RenderObject_Mesh's shadow casting: caster bounds, lit-by and caster tests the lights' shadows ask.
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/lights/lightgroupinstance.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/scene/world/settings/scenerender.h"

void RenderObject_Mesh::GetShadowBounds(RenderFrame* frame, Vector3& centre, Vector3 corners[8]) {
    GetWorldBoxCorners(frame, &centre, corners, nullptr);
}

bool RenderObject_Mesh::IsLitBy(const SceneLight* light) const {
    if (!light) return false;
    if (mLightGroupInstances.IsEmpty()) return true;
    for (const LightGroupInstance& instance : mLightGroupInstances)
        if (instance.group && instance.group->HasLight(light)) return true;
    return false;
}

namespace {

bool ReachedBy(const RenderObject_Mesh& mesh, const SceneLight* light, const RenderObject_Mesh::LightTest& test,
               bool filtered) {
    if (!light) return false;
    if (test.mpHook) return test.mpHook(mesh, *light, test.mpContext);
    return !filtered && mesh.IsLitBy(light);
}

}  // namespace

bool RenderObject_Mesh::IsShadowCasterFor(const SceneLight* light) const {
    return ReachedBy(*this, light, mCastLightTest, mbCastLightFilter);
}

bool RenderObject_Mesh::IsShadowReceiverFor(const SceneLight* light) const {
    return ReachedBy(*this, light, mReceiveLightTest, mbReceiveLightFilter);
}

bool RenderObject_Mesh::IsEnvironmentShadowCaster(RenderFrame* frame, bool lightmapPermission) {
    if (!mbEnvShadowCaster) return false;
    BuildRenderData(frame);
    ApplyPendingTextureOverrides();
    if ((mRenderDirty & eDirty_Shadows) || !mbProgramsSelected ||
        lightmapPermission != mbSelectedLightmapPermission)
        SelectPrograms(MapQualityToEffectQuality(mQualityLevel), lightmapPermission);
    return (mPassMask & (1u << uint32_t(eProgram_ShadowMap))) != 0;
}

bool RenderObject_Mesh::CastsShadowThisFrame(bool bakedLighting) const {
    if (!(GetEffectiveCategory() & (eRenderCategory_Visible | eRenderCategory_ShadowForceVisible))) return false;
    if (!mbCastShadows && !mbEnvShadowCaster) return false;
    // Under baked lighting a mesh whose light comes from its lightmap has
    // its shadow in the bake; a mesh the bake does not cover (no lightmap
    // data or coordinates) still casts, lightmap permission or not.
    return !(bakedLighting && mbSelectedLightmapPermission && mbSelectedLightmapped);
}
