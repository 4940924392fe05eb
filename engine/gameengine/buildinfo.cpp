// Build identity.
#include "gameengine/buildinfo.h"

#include <cstdlib>
#include <cstring>

#include "buildid.h"

namespace BuildInfo {

// Serves fixed identity texts; the build number parses the id's first four characters as hex, so
// 00ff gives 255.
const char* GetVersion() { return "0.1.0"; }

const char* GetBuildId() { return QV_BUILD_ID; }

unsigned GetBuildNumber() {
    char head[5] = {};
    std::memcpy(head, QV_BUILD_ID, 4);
    return unsigned(std::strtoul(head, nullptr, 16));
}

}  // namespace BuildInfo
