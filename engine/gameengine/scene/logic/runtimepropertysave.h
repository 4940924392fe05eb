// RuntimePropertySave: which runtime property sets a save game carries and
// how: embedded when new or changed since the last load, referenced from the
// loaded save otherwise, nothing when saving over that save; a set holding
// only an agent's unchanged visibility is left out. And their read-back
// when a save is loaded.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/set.h"

class HandleObjectInfo;
class PropertySet;
class ResourceBundle;

namespace RuntimePropertySave {

// What the save being written gathers.
struct SaveContext {
    // The names of the runtime sets the save holds.
    Set<Symbol, std::less<Symbol>>* mpRuntimePropNames = nullptr;
    // The bundle being written.
    ResourceBundle* mpBundle = nullptr;
    // Filled by the visitor: the loaded runtime sets of the handle table.
    std::vector<Handle<PropertySet>> mCollected;
    // When set, receives the sets whose modified mark this save cleared
    // (a save that fails marks them again).
    std::vector<Handle<PropertySet>>* mpUnmarked = nullptr;
};

// The handle-table visitor: it runs under the table's shard locks, so it
// only collects the loaded runtime sets into the context; answers 0.
int32_t SaveRuntimePropertiesVisitor(HandleObjectInfo* info, void* context);

// Walks the handle table with the visitor, then enters each set as its
// state says and clears its modified mark. The loaded save's bundle is the
// save-load manager's current save bundle.
void SaveRuntimeProperties(SaveContext& context);

// For each name, in Symbol order, whose entry the bundle stores: the
// runtime set of that name (made when missing) emptied and read from the
// entry, its version 0 and its modified mark clear. A name without a stored
// entry, or whose entry is no object stream, is passed over (the set, if
// any, stays as it was); an entry that fails to read is logged.
void LoadRuntimeProperties(ResourceBundle& bundle, const Set<Symbol>& names);

}  // namespace RuntimePropertySave
