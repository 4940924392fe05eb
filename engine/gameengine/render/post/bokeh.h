// Bokeh sprites of the depth of field: a compute pass finds the bright
// out-of-focus texels of the half-resolution depth-of-field source and
// writes one sprite each into a vertex buffer, counting them into indirect
// draw arguments; a second pass draws the sprites with the camera's shape
// texture into the bokeh target, which the final colour pass adds. Main
// thread, while a frame is recorded.
#pragma once

#include <cstdint>

class RenderTargetRegistry;
class RenderView;

namespace Bokeh {

// Records the bokeh passes into a child view of the view. True when they
// were recorded, or when the sprite budget is 0 (nothing to draw: the child
// view, the indirect arguments and a clear of the bokeh target, which the
// final pass adds all the same). False without render
// feature "bokeh", away from render quality level 0, with bokeh quality 0,
// without the programs, or for a bokeh target of a side of 1 or less.
bool Render(RenderView* view, RenderTargetRegistry* registry);

// floor(amount x width x height), 0 for a negative or non-finite product
// and at most what a vertex buffer of six vertices a sprite can count.
uint32_t ComputeSpriteBudget(float amount, int32_t width, int32_t height);

}  // namespace Bokeh
