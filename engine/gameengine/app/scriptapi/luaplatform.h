// App script bindings: a published script function name and the function the
// application shell built for it; the platform family's list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gameengine/core/base/string.h"

#include "gameengine/script/runtime/functions/scriptfunctionlist.h"

struct AppScriptBinding {
    const char* mpName;
    ScriptCFunction mpFunction;
};

// The platform's functions (luaplatform.cpp).
const AppScriptBinding* GetPlatformScriptBindings(size_t* count);
// The quality level (0 to 4) the graphics tier's device class gives:
// 59 and above 4; 53 to 56 and 58 3; 46 to 52 and 57 2; 39 to 45 1;
// 1 to 38 0; 0 and below 2.
int32_t GetGpuQualityOfDeviceClass(int32_t deviceClass);
// Whether a script's "directory_name" may name a folder below "Quorvane
// Games/" of the documents folder: not empty, no "/", "\" or "..", not
// absolute.
bool IsExternalUserSpaceName(const String& name);
// The input mapper and input device functions (luainput.cpp).
const AppScriptBinding* GetInputScriptBindings(size_t* count);
// The keyboard layout the window layer's keymap shows: "QWERTY" (a US
// arrangement), "SimplifiedChinese" (one under a zh_CN input locale),
// "AZERTY", "Russian" (Cyrillic letter keys) or "unknown".
const char* KeyboardLayoutName();
// The registry, file, build, platform, project, region, preference,
// version-label, memory and debug functions (luaenginequery.cpp).
const AppScriptBinding* GetEngineQueryScriptBindings(size_t* count);
