// The demo's content tools run as the build runs them: a command line through
// the shell, its exit status and what it wrote to stderr.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/demodata.h"

namespace demotools {

struct ToolRun {
    int mStatus = -1;
    std::string mErrors;
};

// `arguments` are given to the shell as they are (quote paths); stdout is
// dropped, stderr goes through the file `errors`.
inline ToolRun RunTool(const std::string& tool, const std::string& arguments, const std::string& errors) {
    const std::string command = "'" + tool + "' " + arguments + " >/dev/null 2>'" + errors + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, demodata::ReadText(errors)};
}

}  // namespace demotools
