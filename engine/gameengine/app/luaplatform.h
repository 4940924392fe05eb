// App script bindings: a published script function name and the function the
// application shell built for it; the platform family's list.
#pragma once

#include <cstddef>

#include "gameengine/script/scriptfunctionlist.h"

struct AppScriptBinding {
    const char* mpName;
    ScriptCFunction mpFunction;
};

// The platform's host-service functions (luaplatform.cpp).
const AppScriptBinding* GetPlatformScriptBindings(size_t* count);
// The input mapper functions (luainput.cpp).
const AppScriptBinding* GetInputScriptBindings(size_t* count);
