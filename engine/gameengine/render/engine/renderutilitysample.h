// The render utility's sample frame: a cleared back buffer under a textured
// quad (a 2 x 1 texture, green and red, over the whole screen), a yellow
// billboard, the string "a b" in magenta in a font of square glyphs, and a
// solid cyan sphere. tools/render-shot draws it (--utility) and the render
// tests compare its pixels with the ones GetExpectedPixels computes.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/render/draw/renderutility.h"

class Camera;
class K7Texture;
class RenderFrameViews;
class RenderSceneData;

namespace RenderUtilitySample {

// Main thread with the device held, after RenderUtility::Initialize: the
// texture, the font and the camera made and the programs created. False,
// with a render-log line, when a program is missing.
bool Prepare();
// Main thread with the device held, after the frames that used them.
void Release();

// Glyphs of 8 x 8 pixels over the whole page (a white texture of the font's
// own), 10 pixels apart; a space is drawn as nothing.
// Test double's entry: the engine never calls this; tests draw with the sample's font.
Font* GetFont();
// A new prebuilt font of that kind (printable ASCII, line height 12), its
// page made on the device; null when the page cannot be made. The caller
// releases it through K7RenderResource::Destroy.
Font* MakeSquareFont();
// A new 2 x 1 texture, a green texel then a red one, unfiltered: the sample
// quad's; null when it cannot be made. The caller releases it through
// K7RenderResource::Destroy.
K7Texture* MakeQuadTexture();
// Identity view and projection: world positions are clip positions.
// Test double's entry: the engine never calls this; tests draw with the sample's camera.
Camera* GetCamera();

// The sample's view into the scene record; Record adds the record and finishes the frame.
void RecordViews(RenderFrameViews* views, RenderSceneData* scene);
void Record(RenderFrameViews* views, void* user);

// The back buffer the frame leaves, width x height RGBA8 rows from the top,
// and for each pixel whether it is to be compared (0 where the sphere's edge
// passes, which rasterisation may put either way).
// Test double's entry: the engine never calls this; tests compare the frame's pixels with these.
void GetExpectedPixels(int32_t width, int32_t height, std::vector<uint8_t>* rgba,
                       std::vector<uint8_t>* compared);

}  // namespace RenderUtilitySample
