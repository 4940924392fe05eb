// Build identity: the engine's version and the revision it was built from.
#pragma once

namespace BuildInfo {

// The engine's version text, "major.minor.patch".
const char* GetVersion();
// The 40-hex-digit revision text the program was built from.
const char* GetBuildId();
// The first four hex digits of the build id read as a number.
unsigned GetBuildNumber();

}  // namespace BuildInfo
