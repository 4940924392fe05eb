// The particle sample scene that render-shot draws (--particles) and the
// end-to-end tests check: an active scene with a camera layer, its own
// particle manager, a sprite bucket of the demo torch's kind (a one-frame
// sprite without a texture, alpha blended, white particles) left of the
// middle as the camera sees it, and a red strip of a private owner across
// the right half. Main thread; the scene renders through the scene pipeline.
#pragma once

#include "gameengine/core/math/vector.h"

class Camera;
class ParticleBucket;
class Scene;

namespace ParticleSample {
// Makes the scene, listed in the scene list, with its buckets and
// particles; false (nothing made) when it exists already.
bool Prepare();
// Takes it all down, the device held (the buckets' buffers go).
void Release();
// Starts the main programs of both buckets and waits until they are made
// (their draws are skipped until then); false when one cannot be.
bool WaitForPrograms();
// Test double's entry: the engine never asks; tests render the sample's scene.
Scene* GetScene();
// Test double's entry: the engine never asks; tests project through the sample's camera.
Camera* GetCamera();
// Test double's entry: the engine never asks; tests read the torch's bucket.
ParticleBucket* GetSpriteBucket();
// Test double's entry: the engine never asks; tests read the strip's bucket.
ParticleBucket* GetStripBucket();
// World points inside the torch's and the strip's screen rectangles, and
// three outside both.
// Test double's entry: the engine never asks; tests look at the torch's pixels there.
Vector3 GetTorchPoint();
// Test double's entry: the engine never asks; tests look at the strip's pixels there.
Vector3 GetStripPoint();
// Test double's entry: the engine never asks; tests check that nothing is drawn there.
const Vector3* GetOutsidePoints(int32_t* count);
}  // namespace ParticleSample
