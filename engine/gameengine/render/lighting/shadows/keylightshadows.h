// The directional key light's shadows: the shadow distances and cascade
// splits of the scene camera's frustum, the light's position, the render
// states of the deferred-shadow mark,
// apply and clear draws, the distance slices of the level-1 maps, the static
// map's re-render test and the traced-shadow program choice. The frame
// steps that use them are LightManager's (keylightcascades.cpp,
// recorddeferredshadows.cpp, renderraytracedshadows.cpp).
#pragma once

#include <cstdint>

#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/records/k7stateblocks.h"
#include "gameengine/render/post/depthreduction.h"

class Camera;
struct SceneSettings;
class RenderPass;
class RenderView;

namespace KeyLightShadows {

constexpr float kLightOffsetFactor = 0.7f;   // bounds diagonals against the light direction
constexpr float kLayerFarLimit = 40.0f;      // the far distance of the cascades of levels 2..4
constexpr float kCascadeOverlap = 1.005f;    // a cascade ends 0.5 % past the next one's start
constexpr float kMinCasterCoverage = 1e-6f;  // casters below it cast into no key-light map
constexpr float kStaticMoveTolerance = 1e-8f;  // squared corner movement that re-renders the static map
constexpr bool kLightBoundsReduction = true;
constexpr int32_t kMaxCascades = 4;
// The deferred-shadow target's channel of the key light (alpha).
constexpr int32_t kKeyLightShadowChannel = 3;

// The render configuration's features these steps read.
enum Feature : int32_t {
    eFeature_DepthCullShadows = 9,
    eFeature_OptimizeSDSM = 10,
    eFeature_ForwardKeyShadow = 14,
    eFeature_LowResLight = 17,
    eFeature_HiStencilShadow = 18,
};

// Near and far of the key light's shadows: from the camera's, far at most
// 40 when `limitFar`; a positive scene minimum raises near (to at most
// far - 0.01), a positive maximum sets far (at least near + 0.01, at most far).
struct Distances {
    float mNear = 0.0f;
    float mFar = 0.0f;
};
Distances ShadowDistances(float cameraNear, float cameraFar, bool limitFar, float minDistance, float maxDistance);

// n cascades (1..4) between near and far: lambda = n x 0.25 x split bias;
// split i = lambda near (far / near)^(i / n) + (1 - lambda)(near + (far - near) i / n);
// cascade i starts at split i (0 at near) and ends at 1.005 x the next
// split (the last at far).
struct Splits {
    int32_t mCount = 0;
    float mLambda = 0.0f;
    float mStart[kMaxCascades] = {};
    float mEnd[kMaxCascades] = {};
};
Splits CascadeSplits(int32_t count, float splitBias, float near, float far);

// The shadow bounds' centre minus 0.7 x their diagonal's length along the light direction.
Vector3 LightPosition(const Vector3& boundsMin, const Vector3& boundsMax, const Vector3& direction);

// The deferred-shadow draws' render states. `reversed`: the camera uses reversed depth.
// Full-screen mark of a key light's range: depth test less-or-equal, no
// depth or colour writes, stencil always, pass zero, fail and depth-fail
// replace, reference 1, write mask 255 (`hiStencil`) or 1.
K7RenderStateBlock KeyMarkState(bool reversed, bool hiStencil);
// A cascade's apply: depth test as the mark's, no depth writes, stencil
// equal, read mask 1, reference 1; without `hiStencil` write mask 1, pass
// zero, fail and depth-fail keep; then the deferred-shadow blend of `channel`.
K7RenderStateBlock KeyApplyState(bool reversed, bool hiStencil, int32_t channel);
// "Clear Cascade Deferred Shadow": no colour writes, write mask 255, pass zero.
K7RenderStateBlock CascadeClearState();
// A local light's volume mark: no colour or depth writes, depth test
// greater-or-equal, back faces culled, stencil always, pass replace, fail
// and depth-fail zero, reference 1, write mask 255 (`hiStencil`) or 1.
K7RenderStateBlock VolumeMarkState(bool reversed, bool hiStencil);
// A local light's volume apply: inside the volume depth test off and back
// faces culled, else the default depth test and front faces culled;
// stencil equal, read mask 1, reference 1, the mark's write mask, pass,
// fail and depth-fail zero; the blend of `channel`.
K7RenderStateBlock VolumeApplyState(bool insideVolume, bool hiStencil, int32_t channel);
// The deferred-shadow blend: blending on, operation minimum, source and
// destination factors one, writing only channel 0..3 (red..alpha).
void SetDeferredShadowBlend(K7RenderStateBlock& state, int32_t channel);

// The camera is inside a local light's volume: near > -(view depth of its centre) - 1.05 x range.
bool CameraInsideVolume(float cameraNear, float centreViewZ, float range);

// The three slices of the level-1 maps with t = far, o = near: 0 from the
// camera's far to t (static map), 1 from t to t - 0.05 (t - o) (both), 2
// from there to o (dynamic map).
struct Slices {
    float mFrom[3] = {};
    float mTo[3] = {};
};
Slices DeferredSlices(float cameraFar, float near, float far);
// A slice's range in view distances (the apply program's units: the linear
// depth target holds view distances): near end `mTo` held to at least 1e-6,
// far end `mFrom`.
struct SliceRange {
    float mNear = 0.0f;
    float mFar = 0.0f;
};
SliceRange DeferredSliceRange(const Slices& slices, int32_t slice);

// Where the key light's full-screen mark and apply draws stand in depth (the
// pass viewport's depth range pinned there): the mark at the far plane, so
// that it marks every pixel the scene drew and no empty one; the apply at the
// near plane, so that its depth test keeps every marked pixel and the apply
// program alone cuts them to the slice's or cascade's range. 0 and 1 swap
// with reversed depth.
float KeyMarkDepth(bool reversed);
float KeyApplyDepth(bool reversed);
// Pins the pass's viewport depth range at `depth` (0..1): the full-screen
// triangle of its draws then stands at that depth. `reversedOf` names the
// view whose camera tells whether depth is reversed (KeyMarkDepth and
// KeyApplyDepth take that).
void PlaceMarkPass(RenderPass* pass, const RenderView* reversedOf);
void PlaceApplyPass(RenderPass* pass, const RenderView* reversedOf);

// The static map's re-render test of level 1.
struct StaticMapState {
    uint32_t mSize = 0;
    Vector3 mMin;
    Vector3 mMax;
    uint32_t mKeptCount = 0;
};
bool StaticMapNeedsRender(const StaticMapState& kept, uint32_t size, bool newCasters, uint32_t cachedCount,
                          const Vector3& boxMin, const Vector3& boxMax);
// The scene's static bounds clamp the box only when max is above min on all three axes.
bool ClampToStaticBounds(Vector3& boxMin, Vector3& boxMax, const Vector3& limitMin, const Vector3& limitMax);

// Whether level 0 sums a cascade's 9 x 9 conversion blur a line at a time
// (two dispatches: the rows into a scratch target, then its columns; the
// default) or over its square in one dispatch, as the local lights' maps
// are; the two give the same moments (the tests compare them).
// Test double's entry: the engine keeps the default; tests switch to compare the two blurs.
void SetSeparableCascadeBlur(bool on);
// Test double's entry: the engine never calls this; tests read the blur switch.
bool IsSeparableCascadeBlur();

// The traced-shadow program name: by the HBAO quality with ambient
// occlusion on (0, 1 Low; 2, 3 Mid; 4 High; else the plain one), with
// "_MSAA" when multisampled.
const char* TracedShadowProgram(bool ambientOcclusion, int32_t hbaoQuality, bool multisampled);
// The trace distance: the scene's, raised to the HBAO maximum with ambient occlusion on.
float TraceDistance(float traceMaxDistance, bool ambientOcclusion, float hbaoMaxDistance);
// Whether the scene asks for the traced-shadow pass: it traces contact
// shadows out to a positive "Light Shadow Trace Max Distance", or it has
// "HBAO Enabled" (the pass computes the ambient occlusion too).
bool TracedShadowsWanted(float traceMaxDistance, bool hbaoEnabled);

// Words of the BufferHBAO members the traced pass writes.
enum : uint32_t {
    eHBAO_ScreenParams = 24,      // width, height, 1 / width, 1 / height
    eHBAO_ProjectionParams = 28,  // near, far, vertical field of view, aspect
    eHBAO_DistanceFalloff = 42,
    eHBAO_DepthRange = 43,
    eHBAO_Radius = 44,
    eHBAO_MaxRadiusPixels = 45,
    eHBAO_NegInvRadius2 = 46,
    eHBAO_AngleBias = 47,
    eHBAO_AOMultiplier = 48,
    eHBAO_Intensity = 49,
    eHBAO_NoiseTexSize = 50,
    eHBAO_BlurSharpness = 51,
    eHBAO_LuminanceInfluence = 54,
    eHBAO_MaxDistance = 55,
};
// The traced pass's BufferHBAO words from the camera, a view of width x
// height and the scene's HBAO settings; the intensity is scaled by the
// render configuration's ambient occlusion and shadow scale.
void FillHBAOBlock(float* block, const SceneSettings& settings, const Camera& camera, float width, float height);

// ---- the depth-culled cascade casters ------------------------------------------------------

// One candidate of the cascade view: its bounds (min, max, centre, radius,
// LOD distance factor: 11 values) and its object's index.
struct DepthCullCaster {
    float mValues[11] = {};
    int32_t mObjectIndex = 0;
};
struct DepthCullRecord {
    // The visible depth range (0..1 of near..far) when the caller has it on
    // the CPU already; null: read it from mReadback.
    const float* mpDepthRange = nullptr;
    // The depth reduction's result whose staging buffer holds the scene
    // depth range (view distances) of an earlier frame, read on the render
    // thread; unused when mbReadback is false or mpDepthRange is set.
    DepthReduction::Result mReadback;
    bool mbReadback = false;
    Vector3 mLightPosition;
    Vector3 mBoundsMin;
    Vector3 mBoundsMax;
    Matrix4 mCameraView;
    float mCameraNear = 0.0f;
    float mCameraFar = 0.0f;
    float mFieldOfView = 0.0f;  // vertical, radians
    float mAspect = 1.0f;
    float mFittedNear = 0.0f;
    float mFittedFar = 0.0f;
    Matrix4 mLightView;  // world to light space of the shadow camera
    DepthCullCaster* mpCasters = nullptr;
    int32_t mCasterCount = 0;
    // What the callback enabled (tests): the count and the last refit depth range.
    int32_t mEnabled = 0;
    float mRefitNear = 0.0f;
    float mRefitFar = 0.0f;
};
// The render-thread step on the cascade view: narrows near..far to the read
// depth range (mpDepthRange, else the readback's staging range; neither: the
// fitted range), refits the light-space box to the eight frustum corners and
// enables every caster inside it whose projected size at the camera's near
// distance exceeds its LOD distance factor, in the view's draw mask
// (RenderView::SetVisible). `view` may be null (tests).
void CullCascadeCastersByDepth(DepthCullRecord& record, RenderView* view);
// The same as the view's registered callback (the record is `user`).
void CullCascadeCastersByDepthCallback(RenderView* view, uint32_t frameIndex, void* user);

}  // namespace KeyLightShadows
