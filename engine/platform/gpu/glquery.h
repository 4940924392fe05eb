// GPU layer, GL back end: what tests ask of a GL shader that the device
// interface does not say (the layout GL gave its uniform blocks).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/gpu/device.h"

namespace gpu {

// The byte offset of every member of the shader's uniform blocks, by the
// name GL reports ("name[0]" for arrays). False for a shader that is not
// the GL device's; the device must be current on the calling thread.
// Test double's entry: the engine never calls this; tests compare GL's block layout with the engine's.
bool GetUniformBlockMemberOffsets(Shader* shader, std::vector<std::pair<std::string, int32_t>>* offsets);

}  // namespace gpu
