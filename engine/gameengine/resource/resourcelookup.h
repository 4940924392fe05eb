// What address resolution asks of the location tree: the root search and the
// concrete location of a name, each answered with the location's address.
#pragma once

#include "gameengine/core/symbol.h"

class ResourceAddress;

// The address of the first concrete location under the root that holds the
// name; false when there is no root or no location holds it.
bool ResourceLocateConcreteAddress(Symbol name, ResourceAddress* locationAddress);
// The address of the concrete location recorded under the location name.
bool ResourceFindConcreteAddress(Symbol locationName, ResourceAddress* locationAddress);
