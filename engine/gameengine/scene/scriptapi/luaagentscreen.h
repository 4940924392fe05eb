// The agent screen script functions: where an agent is drawn and how large,
// picking agents under the cursor and at screen positions, moving agents to
// picked places, and tests of selection boxes against points and each other.
#pragma once

#include <cstdint>

#include "gameengine/core/math/vector.h"

class Agent;
class Camera;

// The plane in front of the camera that box edges are clipped at.
inline constexpr float kBoxClipDepth = 0.001f;

// The world point at the depth under a position of the game viewport, seen
// through the agent's scene camera; the position is clamped to the viewport
// first. False without an agent or an active camera.
bool ScreenPosToWorld(Agent* agent, int32_t x, int32_t y, float depth, Vector3& out);

// One edge of a projected box, from corner i to corner j: `corners` are in
// the camera's space (depth in z), `projected` their screen projections.
// The part of the edge in front of the clip plane adds its two screen
// points to `points` (growing `count` by two) and to `sum`; a corner
// behind the plane is replaced by the edge's crossing of it, projected with
// depth 0. An edge wholly behind the plane changes nothing.
void ClipBoxEdgeToScreen(Camera* camera, int32_t i, int32_t j, Vector3& sum, int32_t& count, Vector3* points,
                         const Vector3* corners, const Vector3* projected);

namespace LuaAgentScreen {

// Binds the functions to the names the runtime published (once).
void BindScriptFunctions();

}  // namespace LuaAgentScreen
