// K7MeshPropertyEntry: a property set for the meshes whose names pass two
// filters, with a priority among entries; and its array.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/description/metatype.h"

class PropertySet;

// A plain value: copies take one more reference on the set's handle record,
// assignment (to itself too) keeps the counts balanced, destruction releases
// the handle before the filters.
struct K7MeshPropertyEntry {
    String mIncludeFilter;
    String mExcludeFilter;
    Handle<PropertySet> mhProperties;
    int32_t mPriority = 0;
};

QV_META_TYPE_NAME(K7MeshPropertyEntry, "struct K7MeshPropertyEntry");
QV_META_DECLARE_TYPE(K7MeshPropertyEntry);
QV_DECLARE_CONTAINER(DCArray<K7MeshPropertyEntry>);
