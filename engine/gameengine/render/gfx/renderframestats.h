// RenderFrameStats: the counters of one executed frame.
#pragma once

#include <cstdint>

// Plain 32-bit tallies, starting at zero, that RenderFrame::Process and RenderFrameViews::Execute
// both take by pointer, so one object can gather a frame's uploads and its draws.
struct RenderFrameStats {
    uint32_t mDraws = 0;
    uint32_t mDispatches = 0;
    uint32_t mProgramChanges = 0;
    uint32_t mConstantBufferBinds = 0;
    uint32_t mBufferResourceBinds = 0;
    uint32_t mTextureBinds = 0;
    uint32_t mIndices = 0;
    uint32_t mVertices = 0;
    uint32_t mBufferUploads = 0;
    uint32_t mBufferUploadBytes = 0;
    uint32_t mParameterBufferUploads = 0;
    uint32_t mParameterBufferUploadBytes = 0;
    uint32_t mTextureUploads = 0;
    uint32_t mTextureUploadBytes = 0;
};
