// The user's geographic region as the online services ask for it.
#pragma once

#include "gameengine/core/base/string.h"

// "NA" when the user's territory is the United States, Canada or Mexico,
// else "OTHER".
String GetUserGeoRegion();
