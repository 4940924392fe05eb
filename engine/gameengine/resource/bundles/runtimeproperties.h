// Runtime property sets: the in-memory property sets handed out by name
// (each agent's runtime properties, the game-logic properties, sets scripts
// ask for) that save games carry, kept in the object cache.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/text/symbol.h"

class HandleObjectInfo;
class PropertySet;

// The save-and-load manager's runtime-set operations, its count of running
// save operations and the two bundles saves carry over from; the rest of the
// manager (saving, loading) sits with the save games, above. Main thread
// only, except the bundle handles (each behind its own lock).
class SaveLoadManager {
public:
    // One more running save (a bundle save from its start to its copy's end,
    // a save game). With the flag, the first to ask shows the save
    // indicator; the count's return to zero takes it down again.
    static void BeginSaveOperation(bool showIndicator);
    static void EndSaveOperation();
    // Test double's entry: the engine never calls this; tests read the saves running.
    static int32_t GetSaveOperationCount();
    // Back to no running save: the save games' start-up, so a bracket a
    // script left open in an earlier engine cycle does not count on.
    static void ResetSaveOperationCount();
    // The save games' indicator: shown (the saving overlay and the
    // platform's saving hook) and hidden again (the platform's end hook, the
    // saver's pending messages cleared, the overlay hidden). Until the save
    // games register them no indicator is shown.
    struct SaveIndicatorHooks {
        void (*mpShow)() = nullptr;
        void (*mpHide)() = nullptr;
    };
    static void SetSaveIndicatorHooks(const SaveIndicatorHooks& hooks);
    // Test double's entry: the engine never calls this; tests read whether the indicator shows.
    static bool IsSaveIndicatorShown();
    // The bundle of the last load ("current save": entries carried over are
    // copied from it) and of the last save that filled a bundle (pending:
    // it becomes the current one when that bundle is saved). Each handle
    // holds one lock on its record.
    static HandleBase GetCurrentSaveBundle();
    static void SetCurrentSaveBundle(const HandleBase& bundle);
    static HandleBase GetPendingSaveBundle();
    static void SetPendingSaveBundle(const HandleBase& bundle);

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
    // The handle-table visitor that collects every loaded runtime set of a
    // cache-kind entry into a std::vector<Handle<PropertySet>>; answers 0.
    // It runs under the table's shard locks, so it only collects.
    static int32_t CollectRuntimePropertiesVisitor(HandleObjectInfo* info, void* collected);
};
