// The description qvanim-build reads: a JSON object naming skeletons,
// animations keying rotations of their bones (or constant keys, or a
// path-blocking route turning its agent towards a focus), and chores playing one
// animation on one agent; each is written through the engine's own writer.
// The tool and the description's fuzz target call it.
#pragma once

#include <string>
#include <vector>

#include "common/tooldescription.h"

namespace animdescription {

using OutputFile = tooldescription::OutputFile;

// What the description holds, for the tool's --help.
const char* FormatText();

// The engine as far as the writers need it: allocators, types (with the
// animation mixers), handles. Once per process.
void StartEngine();

// The files of the description, in its order; false with the reason (and
// where in the description) for text it cannot use, and no files.
bool Build(const std::string& text, std::vector<OutputFile>* files, std::string* error);

}  // namespace animdescription
