// Storefront achievement rows: what the adapters hand scripts as their
// achievement table, and the one routine that pushes it.
#pragma once

#include <vector>

#include "gameengine/core/base/string.h"

struct lua_State;

struct StorefrontAchievementRow {
    String mKey;
    String mId;
    bool mbAchieved;
};

// A table keyed by each row's key, whose value is {id = <id>, achieved =
// <boolean>}; later rows of the same key win. Nothing without a state.
void PushStorefrontAchievements(lua_State* L, const std::vector<StorefrontAchievementRow>& rows);
