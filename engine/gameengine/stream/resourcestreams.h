// Resource streams: opening the stream of a named resource for the areas
// below the location tree (object streams, layout files). The resource area
// installs the opener when it makes its first location; before that no
// location holds anything and nothing opens.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/stream/datastream.h"

class ResourceAddressString;

// Stream modes of the locations' OpenStream and CreateStream.
constexpr int32_t kResourceStreamRead = 1;
constexpr int32_t kResourceStreamWrite = 2;  // create or replace

struct ResourceStreamOpener {
    // Reads the name from the first concrete location under the root that
    // holds it; *found tells whether one does.
    Ptr<DataStream> (*mpOpenByName)(Symbol name, bool* found) = nullptr;
    // Opens the address's resource in the location that holds its folder
    // (mode 1 read, 2 create or replace); *found tells whether one does.
    Ptr<DataStream> (*mpOpenAt)(const ResourceAddressString& address, int32_t mode, bool* found) = nullptr;
};

namespace ResourceStreams {

// The table stays where the installer keeps it (static storage).
void Install(const ResourceStreamOpener& opener);
Ptr<DataStream> OpenByName(Symbol name, bool* found);
// Specified with no engine user named: MetaStream::Open's way to a resource's stream.
Ptr<DataStream> OpenAt(const ResourceAddressString& address, int32_t mode, bool* found);

}  // namespace ResourceStreams
