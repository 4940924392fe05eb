// OS layer: starting another program directly (no shell). The child gets
// /dev/null for its standard handles and none of the engine's descriptors.
#pragma once

#include <string>
#include <vector>

namespace os {

struct SpawnedProcess {
    int mPid = -1;  // -1 when the start failed
    std::string mError;  // the system's message when the start failed
};

// Starts `program` (searched on PATH when it has no "/") with `arguments`
// (argv[1..]) in `workingFolder` (empty: the engine's own). A detached child
// is reaped by a later spawn or reap; otherwise the caller waits for it.
SpawnedProcess SpawnProcess(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& workingFolder, bool detached);
// Reaps the detached children that have ended; the number reaped.
int ReapDetachedProcesses();

// Splits a parameter text into words at white space; double quotes group
// (the quotes themselves are dropped). No other character is special.
std::vector<std::string> SplitCommandWords(const std::string& text);

}  // namespace os
