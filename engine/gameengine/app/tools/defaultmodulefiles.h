// Default module files: the tool routine that writes the default property
// file of every agent module at a location, each module's writer a slot its
// module fills, called in one fixed order.
#pragma once

#include <cstdint>

class ResourceConcreteLocation;

namespace DefaultModuleFiles {

// Builds the module's default set and merges it into its file at the
// location (PropertySet::CreateOrMergePropFile).
using Writer = void (*)(ResourceConcreteLocation* location);

// The writers' names in calling order, each named by the file it writes
// without "module_" and ".prop" (a few write more than one file).
// "module_animation.prop" is written, empty, between "viewport" and
// "sound_data".
extern const char* const kWriterNames[];
extern const int32_t kWriterCount;
// The project feature files written with them, after the modules' (named by
// their file without ".prop"): "project_lang" (language sync, the dialog
// area) and "project_auto_acting" (automatic acting and style idles, the
// animation area).
extern const char* const kProjectWriterNames[];
extern const int32_t kProjectWriterCount;

// Fills the named slot of either list (null empties it); false for a name
// in neither.
bool SetWriter(const char* name, Writer writer);
// Test double's entry: the engine never calls this; tests read the writer a module filled in.
Writer GetWriter(const char* name);
// Empties every slot.
// Test double's entry: the engine never calls this; tests start from empty slots.
void ClearWriters();

// Writes an empty "module_null.prop", then runs every filled writer in
// order, with the empty "module_animation.prop" in its place, then the
// filled project writers in theirs. Each file is created when missing and
// merged otherwise (a value set by hand stays).
// Specified with no engine user named: no engine path writes the files.
void WriteAll(ResourceConcreteLocation* location);

}  // namespace DefaultModuleFiles
