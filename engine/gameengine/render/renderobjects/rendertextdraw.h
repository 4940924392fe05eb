// The draw recording both text objects share: the view's camera block for a
// text's projection, and one glyph or background draw with its object and
// simple blocks and texture, sorted by the object's layer and its draw count.
#pragma once

#include <cstdint>

#include "gameengine/core/color.h"
#include "gameengine/core/matrix4.h"
#include "gameengine/render/k7effectparameterlist.h"
#include "gameengine/render/k7renderstateblock.h"

class K7GFXVertexState;
class K7Texture;
class RenderFrame;
class RenderPass;
class RenderView;
struct GFXDrawCall;
struct K7EffectCacheProgram;

class Camera;
struct Vector3;

namespace TextDraw {

// The point through the camera's view and projection: x and y normalised
// over the viewport (0 at the left and the bottom, 1 at the right and the
// top) and the normalised depth z / w; false for a point on the camera plane.
bool ProjectToViewport(Camera* camera, const Vector3& world, Vector3* out);

constexpr int32_t kEffectSimple = 8;         // SceneSimple: backgrounds
constexpr int32_t kEffectSimpleTexture = 9;  // SceneSimple_Texture: glyphs

struct Setup {
    RenderPass* mpPass = nullptr;
    RenderFrame* mpFrame = nullptr;
    K7EffectParameterList mCamera;
    K7RenderStateBlock mState;
    int32_t mLayer = 0;
    int32_t mCount = 0;  // draws this object added in the view so far
};

// The frame of the view's scene record, or null.
RenderFrame* FrameOf(const RenderView* view);
// The pass, frame and BufferCamera block (view matrix and projection over the
// pass's viewport); false without a frame.
bool Begin(Setup* setup, RenderPass* pass, const Matrix4& viewMatrix, const Matrix4& projection);
// The program of a text effect, no features, for the setup's frame.
K7EffectCacheProgram* GetProgram(const Setup& setup, int32_t effect);
// A draw appended with the setup's state and camera; `color` is already linear.
GFXDrawCall* Add(Setup& setup, K7EffectCacheProgram* program, K7GFXVertexState* state, const Matrix4& world,
                 const Color& color, K7Texture* texture);

}  // namespace TextDraw
