// Runtime property sets: the in-memory property sets handed out by name
// (each agent's runtime properties, the game-logic properties, sets scripts
// ask for) that save games carry, kept in the object cache.
#pragma once

#include <cstdint>

#include "gameengine/core/handle.h"
#include "gameengine/core/symbol.h"

class PropertySet;

// The save-and-load manager's runtime-set operations; the rest of the
// manager (saving, loading, bundles) sits with the save games, above. Main
// thread only.
class SaveLoadManager {
public:
    // The runtime set of the name under its cache-kind address, made empty
    // (runtime flag, modified mark) when absent or not loadable; persistent
    // while handed out. Empty only without a handle table.
    static Handle<PropertySet> GetRuntimeProperties(Symbol name);
    // Every loaded runtime set: one that nothing else holds is flushed from
    // the cache; the others lose their keys, callbacks and don't-save flag.
    // With `release` they are no longer persistent either.
    static void ClearRuntimeProperties(bool release);
    // Lets the cache unload the set: not persistent, last use 0.
    static void ReleaseRuntimeProperties(const Handle<PropertySet>& set);
    // Not persistent, and removed from the cache when nothing else refers to it.
    static bool FlushRuntimeProperties(Handle<PropertySet>& set);
    // The cache-kind address of a runtime set's name.
    static ResourceAddress GetRuntimeAddress(Symbol name);
};
