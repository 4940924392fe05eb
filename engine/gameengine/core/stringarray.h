// StringArray: the array of Strings that String::Split fills, the engine's
// DCArray<String> under the name its callers know.
#pragma once

#include "gameengine/meta/dcarray.h"

using StringArray = DCArray<String>;
