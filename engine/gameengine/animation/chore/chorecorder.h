// The description of the chore-recording options (app/tools/chorecorderparameters.h):
// its two chores are Handle<Chore> values, so it is published here, where
// that description exists, together with the map of named option sets.
#pragma once

#include "gameengine/app/tools/chorecorderparameters.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

QV_META_DECLARE_TYPE(ChorecorderParameters);
QV_DECLARE_CONTAINER(Map<String, ChorecorderParameters>);
