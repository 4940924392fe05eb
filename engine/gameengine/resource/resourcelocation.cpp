// Resource locations: logical and concrete locations, the root and the mounts.
#include "gameengine/resource/resourcelookup.h"

// The location tree comes with the containers it is built on.
bool ResourceLocateConcreteAddress(Symbol, ResourceAddress*) { return false; }
bool ResourceFindConcreteAddress(Symbol, ResourceAddress*) { return false; }
