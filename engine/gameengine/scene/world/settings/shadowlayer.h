// ShadowLayer: the lights of a scene that cast into one shadow layer. Its
// description carries no members, so a layer is stored as an empty object.
#pragma once

#include <set>

#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/base/metainstance.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/scene/world/settings/scenerender.h"

struct ShadowLayer {
    // Copies copy the set; the scene owns the lights themselves.
    std::set<SceneLight*> mLights;
};

QV_META_TYPE_NAME(ShadowLayer, "class ShadowLayer");
QV_META_DECLARE_TYPE(ShadowLayer);
QV_DECLARE_CONTAINER(DCArray<ShadowLayer>);
