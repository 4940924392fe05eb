// Preference saving: a snapshot of the preferences serialized on the main
// thread and written to its file by a job, the pending saves and the wait
// for them.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"

class PropertySet;

// Saves the engine preferences' own keys to the file (found in the location
// that holds it). With exclude false only the keys the filter set has (its
// parents included) are saved, with exclude true only those it lacks; an
// empty filter saves every key. True when the write job started; false, with
// nothing written, when no location holds the file or it cannot be opened
// or serialized.
//
// The file is replaced only once the whole snapshot is in it, so a failed or
// cut-off write (logged with the file name) leaves the old file. Saves of one
// file finish in call order, so the newest snapshot is the one left.
bool AsyncSavePrefs(const String& fileName, const Handle<PropertySet>& filter, bool exclude);
// The same with the set to take the snapshot of.
bool AsyncSavePrefs(PropertySet& source, const String& fileName, const Handle<PropertySet>& filter,
                    bool exclude);

namespace PendingPrefsSaves {

// Saves whose completion has not run yet (main thread).
int32_t GetCount();
// Waits for every pending save, oldest first, running their completions.
// Test double's entry: the engine never calls this; tests wait for their saves' completions.
void WaitForAll();

}  // namespace PendingPrefsSaves
