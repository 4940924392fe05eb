// The description of the chore-recording options (app/chorecorderparameters.h):
// its two chores are Handle<Chore> values, so it is published here, where
// that description exists, together with the map of named option sets.
#pragma once

#include "gameengine/app/chorecorderparameters.h"
#include "gameengine/meta/map.h"
#include "gameengine/meta/metaintrinsics.h"

QV_META_DECLARE_TYPE(ChorecorderParameters);
QV_DECLARE_CONTAINER(Map<String, ChorecorderParameters>);
