// The platform user, storage, achievement, statistics and joystick script
// functions (luaplatformusers.cpp).
#pragma once

#include <cstddef>

#include "gameengine/app/scriptapi/luaplatform.h"

const AppScriptBinding* GetPlatformUserScriptBindings(size_t* count);
