// The two resource transfers the synchronized file systems make while they
// apply a manifest: a copy (or move) of one resource between concrete
// locations, and the deletion of one resource together with the engine's
// cached object of its name. Both take their location references by value
// and release them before they return; names are resource names of the
// location (manifest names checked when the manifest was read), never paths.
#pragma once

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"

class ResourceConcreteLocation;

namespace SyncFs {

// Opens the source for reading and the destination for writing, copies every
// byte and commits the destination. True only when both opened and the whole
// copy was committed; a copy cut short (or refused while written) answers
// false and leaves the destination's old contents. With `move`, a finished
// copy closes the source stream and then deletes the source; a failed one
// keeps it.
bool CopyResource(Ptr<ResourceConcreteLocation> source, Symbol sourceName,
                  Ptr<ResourceConcreteLocation> destination, String destinationName, bool move);

// Deletes the resource when the location holds it, then unloads the cached
// object of that name when it can be unloaded (held or not).
void DeleteResource(Ptr<ResourceConcreteLocation> location, String name);

}  // namespace SyncFs
