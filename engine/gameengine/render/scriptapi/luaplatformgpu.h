// The platform script functions that ask the graphics adapter: its memory
// in megabytes, its memory quality, its description and its device id, all
// from the platform context the scripts see (GFXPlatform::GetContextForScript).
#pragma once

#include <cstdint>
#include <string>

namespace LuaPlatformGPU {

// Binds the four names over their stubs; once (RenderEngine::Install).
void BindScriptFunctions();

// A memory figure in bytes as megabytes: divided by 1,024 with the remainder
// dropped, then by 1,024 as a float.
double MegabytesOf(uint64_t bytes);
// The device id as eight uppercase hexadecimal digits.
std::string FormatDeviceId(uint32_t deviceId);

}  // namespace LuaPlatformGPU
