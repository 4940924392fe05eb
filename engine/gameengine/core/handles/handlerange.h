// Releases of handle ranges: the handles of an array that is about to go.
#pragma once

#include "gameengine/core/handles/handle.h"

// Releases every handle of [first, last), leaving each empty.
// Specified with no engine user named.
void DestroyHandles(HandleBase* first, HandleBase* last);
