// GogAchievement: one achievement of the Galaxy adapter, under the name
// Galaxy knows, in the manager's map by that name.
#pragma once

#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/base/metainstance.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

struct GogAchievement {
    String mApiName;
    bool mAchieved = false;
};

QV_META_TYPE_NAME(GogAchievement, "struct GogAchievement");
QV_META_DECLARE_TYPE(GogAchievement);
QV_DECLARE_CONTAINER(Map<String, GogAchievement>);
