// What the shadows of scene lights ask of a mesh: its caster bounds and
// whether a light reaches it.
#include "gameengine/render/lights/lightgroupinstance.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/scene/scenerender.h"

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
