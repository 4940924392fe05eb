// The description qvbgraph-build reads: a JSON object naming blend graphs
// (one-parameter blend spaces of animations or chores with their
// correspondence points) and blend-graph managers grouping a walker's turn
// to face, start, loop and stop graphs with its tunables; each is written
// through the engine's own writer.
#pragma once

#include <string>
#include <vector>

#include "common/tooldescription.h"

namespace graphdescription {

using OutputFile = tooldescription::OutputFile;

// What the description holds, for the tool's --help.
const char* FormatText();

// The engine as far as the writers need it: allocators, types, handles.
// Once per process.
void StartEngine();

// The files of the description, in its order; false with the reason (and
// where in the description) for text it cannot use, and no files.
bool Build(const std::string& text, std::vector<OutputFile>* files, std::string* error);

}  // namespace graphdescription
