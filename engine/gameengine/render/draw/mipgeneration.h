// Mip generation: the lower mips of a render target filled from its mip 0,
// one pass per mip recorded into a view (plainly, with a separable blur
// through a transient target, or for one slice of an array target only
// inside a list of rectangles), drawn with the engine package's MakeMipLevel
// programs. Main thread, while a frame is recorded.
#pragma once

#include <cstdint>

class RenderTargetRegistry;
class RenderView;

namespace RenderUtility {

struct RenderTargetReference {
    int32_t mId = -1;
    bool mbBlur = false;
};

// False only when the frame does not know the target; one mip needs no work.
bool ComputeMipMaps(RenderView* view, RenderTargetRegistry* registry, const RenderTargetReference& target,
                    int32_t quality);
// Rectangles are x, y, width, height in texture coordinates.
bool GenerateArrayMips(RenderView* view, RenderTargetRegistry* registry, const RenderTargetReference& target,
                       int32_t slice, const float (*rectangles)[4], int32_t count, int32_t quality);
// The lower mips of one page of an atlas array target, only inside the
// regions (offset x, y, width, height in units of the page) whose shadow
// maps were just drawn: passes "Generate Array <page> Mip <n>". False when
// the frame does not know the target.
bool GenerateAtlasRegionMips(RenderView* view, RenderTargetRegistry* registry, int32_t atlasTarget, int32_t page,
                             const float (*regions)[4], int32_t count, int32_t quality);

}  // namespace RenderUtility
