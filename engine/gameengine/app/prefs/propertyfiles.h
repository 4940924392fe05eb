// Stored property files: a PropertySet read from or written to a named
// resource of a location, for the preferences, the project properties and
// the default module, tool and settings files.
#pragma once

#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"

class PropertySet;
class ResourceConcreteLocation;

namespace PropertyFiles {

// Reads the stored set into `out` (its keys added to what it holds); false,
// with a log line, when the resource is absent or does not read whole.
bool ReadSet(ResourceConcreteLocation* location, Symbol name, PropertySet& out);
// Writes the set as the resource (created when absent); the old content is
// replaced only once the whole set was written. False, with a log line, otherwise.
bool WriteSet(ResourceConcreteLocation* location, const String& name, PropertySet& set);

}  // namespace PropertyFiles
