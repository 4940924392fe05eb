// The first-light frame: the smallest frame that takes the whole road of
// views, passes and draw calls. Its first view clears the back buffer, then
// draws a full-screen triangle with SceneSimple_Texture of the engine shader
// package, sampling a 4 x 4 texture (blended by its alpha, so the clear
// shows through the transparent texels); its second view draws a quad of
// dynamic draw data (index mode 2) with SceneSimple. The frame is recorded on
// the main thread (a RenderEngine frame recorder), executed on the render
// thread and presented. tools/render-shot draws it, and the render tests
// compare its pixels with the ones GetExpectedPixels computes.
#pragma once

#include <cstdint>
#include <vector>

class RenderFrameViews;

namespace RenderFirstLight {

constexpr int32_t kTextureSize = 4;

// The texture, RGBA8, rows from the top. Every channel is 0 or 255, so the
// sRGB back buffer stores the same bytes the texels hold.
extern const uint8_t kTexels[kTextureSize * kTextureSize][4];
// Linear colours of 0 and 1 only, for the same reason.
extern const float kClearColor[4];
extern const float kQuadColor[4];

// The quad's pixels in a back buffer of width x height: {x, y, width,
// height}, from the top left, whole pixels.
void GetQuadRect(int32_t width, int32_t height, int32_t rect[4]);

// Main thread, where the device may be used (held, or before the render
// thread has it): both programs found and created, the texture made and
// filled, the triangle's vertex state made. False, with a render log line,
// when the effect cache lacks a program or the texture cannot be made; the
// recorder then draws only the clear.
bool Prepare();
// Main thread, with the device held; after the frames that used them. An
// unprepared frame after it logs that it is the clear alone again, once.
void Release();
// Test double's entry: the engine never asks; tests check Prepare and Release.
bool IsPrepared();

// A RenderEngine::FrameRecorder: records the frame into the views and
// finishes them.
void Record(RenderFrameViews* views, void* user);

// The back buffer the frame leaves, width x height RGBA8 rows from the
// top: the clear, the texels (blocks of width / 4 x height / 4 pixels,
// sampled at pixel centres without filtering) and the quad over them.
// Test double's entry: the engine never calls this; tests compare the frame's pixels with these.
void GetExpectedPixels(int32_t width, int32_t height, std::vector<uint8_t>* rgba);

}  // namespace RenderFirstLight
