// Steam::Achievement: one achievement of the Steam adapter, under its
// storefront name, in the manager's map by that name.
#pragma once

#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/base/metainstance.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

namespace Steam {

struct Achievement {
    String mName;  // the storefront's name, equal to the map key
    bool mAchieved = false;
};

}  // namespace Steam

QV_META_TYPE_NAME(Steam::Achievement, "struct Steam::Achievement");
QV_META_DECLARE_TYPE(Steam::Achievement);
QV_DECLARE_CONTAINER(Map<String, Steam::Achievement>);
