// FinishLightFrame: the light manager's step once the render objects have rendered.
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightscene.h"

namespace {
LightSceneFinishHook gFinishHook = nullptr;
}  // namespace

void SetLightSceneFinishHook(LightSceneFinishHook hook) { gFinishHook = hook; }

// The frame's shadow-caster culling (one dispatch per instance chunk of the
// scene); the record itself ends with the frame heap.
void LightManager::FinishLightFrame(LightScene& ls) {
    ls.DispatchShadowCulling();
    if (gFinishHook) gFinishHook(ls);
    if (frameLightScene == &ls) frameLightScene = nullptr;
}
