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
// The input mapper and input device functions (luainput.cpp).
const AppScriptBinding* GetInputScriptBindings(size_t* count);
// The keyboard layout the window layer's keymap shows: "QWERTY" (a US
// arrangement), "SimplifiedChinese" (one under a zh_CN input locale),
// "AZERTY", "Russian" (Cyrillic letter keys) or "unknown".
const char* KeyboardLayoutName();
// The registry, file, build, platform, project, region, preference,
// version-label, memory and debug functions (luaenginequery.cpp).
const AppScriptBinding* GetEngineQueryScriptBindings(size_t* count);
