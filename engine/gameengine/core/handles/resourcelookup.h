// What addresses and handle records ask of the location tree: the root
// search and the concrete location of a name or an address. The resource
// area installs the lookup when it makes its first location; before that no
// location holds anything and every lookup finds nothing.
#pragma once

#include "gameengine/core/handles/handlelocation.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"

class ResourceAddress;

struct ResourceLookup {
    // The address of the first concrete location under the root that holds
    // the name; false when there is no root or no location holds it.
    bool (*mpLocateConcrete)(Symbol name, ResourceAddress* locationAddress) = nullptr;
    // The address of the concrete location recorded under the location name.
    bool (*mpFindConcrete)(Symbol locationName, ResourceAddress* locationAddress) = nullptr;
    // The first concrete location under the root that holds the name.
    Ptr<HandleLocation> (*mpFindLocation)(Symbol name) = nullptr;
    // The location whose own address is the address.
    Ptr<HandleLocation> (*mpFindLocationByAddress)(const ResourceAddress& address) = nullptr;
};

void InstallResourceLookup(const ResourceLookup& lookup);

bool ResourceLocateConcreteAddress(Symbol name, ResourceAddress* locationAddress);
bool ResourceFindConcreteAddress(Symbol locationName, ResourceAddress* locationAddress);
// Null when nothing is found.
Ptr<HandleLocation> ResourceFindLocation(Symbol name);
Ptr<HandleLocation> ResourceFindLocationByAddress(const ResourceAddress& address);
