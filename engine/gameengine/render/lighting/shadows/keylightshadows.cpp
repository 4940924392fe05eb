// The key light's shadow distances, splits, render states and
// the render-thread depth culling of cascade casters.
#include "gameengine/render/lighting/shadows/keylightshadows.h"

#include <algorithm>
#include <cmath>

#include "gameengine/render/gfx/renderview.h"
#include "gameengine/scene/world/cameras/camera.h"

namespace KeyLightShadows {
namespace {

using RS = K7RenderStateBlock;
// These values go raw into the state block's fields through SetField, so they must stay in step
// with the encoding those fields use.
enum : uint32_t { kCmpEqual = 2, kCmpLessEqual = 3, kCmpGreaterEqual = 6, kCmpAlways = 7 };
enum : uint32_t { kStencilKeep = 0, kStencilZero = 1, kStencilReplace = 2 };
enum : uint32_t { kCullNone = 0, kCullBack = 1, kCullFront = 2 };
constexpr uint32_t kBlendOpMin = 3;
constexpr uint32_t kBlendOne = 1;

// Maps a comparison written for normal depth (0 near, 1 far) to the camera's depth direction.
// Reversing swaps less-or-equal with greater-or-equal; other functions, such as equal or always,
// do not depend on direction and pass through.
uint32_t DepthCompare(bool reversed, uint32_t func) {
    if (!reversed) return func;
    return func == kCmpLessEqual ? kCmpGreaterEqual : func == kCmpGreaterEqual ? kCmpLessEqual : func;
}

}  // namespace

// The order of the steps matters: far is limited first, near is then held below that far, and the
// maximum is applied last against the new near. With near 0.1, far 100, limitFar, minimum 50 and
// maximum 10, far becomes 40, near 39.99, and far stays at 40 because it may not drop below near +
// 0.01. A minimum or maximum of 0 or less is ignored.
Distances ShadowDistances(float cameraNear, float cameraFar, bool limitFar, float minDistance, float maxDistance) {
    Distances d;
    d.mNear = cameraNear;
    d.mFar = limitFar ? std::min(cameraFar, kLayerFarLimit) : cameraFar;
    if (minDistance > 0.0f) d.mNear = std::min(std::max(minDistance, d.mNear), d.mFar - 0.01f);
    if (maxDistance > 0.0f) d.mFar = std::min(std::max(maxDistance, d.mNear + 0.01f), d.mFar);
    return d;
}

Splits CascadeSplits(int32_t count, float splitBias, float near, float far) {
    Splits s;
    s.mCount = std::clamp(count, 1, kMaxCascades);
    const float n = float(s.mCount);
    // The logarithmic share grows with the cascade count: at a bias of 0.5, four cascades give 0.5
    // and two give 0.25, so fewer cascades are spaced more evenly.
    s.mLambda = n * 0.25f * splitBias;
    float split[kMaxCascades + 1] = {};
    split[0] = near;
    for (int32_t i = 1; i < s.mCount; ++i) {
        const float t = float(i) / n;
        // The ratio far / near has no value at a near of 0, so the logarithmic part is then 0 and
        // only the even part moves the split.
        const float logPart = near > 0.0f ? near * std::pow(far / near, t) : 0.0f;
        // Example with count 4, bias 0.5, near 1 and far 16: at i = 2 the logarithmic part is 4
        // and the even part 8.5, so the split is 6.25.
        split[i] = s.mLambda * logPart + (1.0f - s.mLambda) * (near + (far - near) * t);
    }
    for (int32_t i = 0; i < s.mCount; ++i) {
        s.mStart[i] = split[i];
        // The overlap gives neighbouring cascades a shared strip, so no depth falls between them:
        // a next split of 6.25 ends this cascade at 6.28125. The last cascade has no neighbour and
        // ends exactly at far.
        s.mEnd[i] = i + 1 < s.mCount ? split[i + 1] * kCascadeOverlap : far;
    }
    return s;
}

// The direction is expected at unit length. The bounds reach at most half a diagonal from their
// centre, so stepping back 0.7 of it puts the light outside them whatever the direction.
Vector3 LightPosition(const Vector3& boundsMin, const Vector3& boundsMax, const Vector3& direction) {
    const Vector3 centre = (boundsMin + boundsMax) * 0.5f;
    const Vector3 d = boundsMax - boundsMin;
    const float diagonal = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return centre - direction * (diagonal * kLightOffsetFactor);
}

// Works only together with PlaceMarkPass, which puts the draw on the far plane. With normal depth,
// a pixel the scene drew at 0.98 fails the test 1.0 <= 0.98 and gets the reference 1 by the
// depth-fail operation, while an empty pixel at 1.0 passes and gets 0. That is why passing zeroes
// and failing replaces.
K7RenderStateBlock KeyMarkState(bool reversed, bool hiStencil) {
    K7RenderStateBlock s = RS::sDefault;
    RS::SetField(s, eRenderState_DepthTest, 1);
    RS::SetField(s, eRenderState_DepthFunc, DepthCompare(reversed, kCmpLessEqual));
    RS::SetField(s, eRenderState_DepthWrite, 0);
    RS::SetField(s, eRenderState_ColorWriteMask, 0);
    RS::SetField(s, eRenderState_StencilEnable, 1);
    RS::SetField(s, eRenderState_StencilFunc, kCmpAlways);
    RS::SetField(s, eRenderState_StencilPassOp, kStencilZero);
    RS::SetField(s, eRenderState_StencilFailOp, kStencilReplace);
    RS::SetField(s, eRenderState_StencilDepthFailOp, kStencilReplace);
    RS::SetField(s, eRenderState_StencilRef, 1);
    RS::SetField(s, eRenderState_StencilWriteMask, hiStencil ? 255 : 1);
    return s;
}

// Draws on the near plane set by PlaceApplyPass, so the depth test passes and the stencil mark
// alone selects the pixels.
K7RenderStateBlock KeyApplyState(bool reversed, bool hiStencil, int32_t channel) {
    K7RenderStateBlock s = RS::sDefault;
    RS::SetField(s, eRenderState_DepthTest, 1);
    RS::SetField(s, eRenderState_DepthFunc, DepthCompare(reversed, kCmpLessEqual));
    RS::SetField(s, eRenderState_DepthWrite, 0);
    RS::SetField(s, eRenderState_StencilEnable, 1);
    RS::SetField(s, eRenderState_StencilFunc, kCmpEqual);
    // Only bit 0 carries the mark. A stencil byte of 0x81 still matches reference 1, so bits kept
    // there for other uses do not disturb the comparison.
    RS::SetField(s, eRenderState_StencilReadMask, 1);
    RS::SetField(s, eRenderState_StencilRef, 1);
    if (!hiStencil) {
        RS::SetField(s, eRenderState_StencilWriteMask, 1);
        // Passing consumes the mark, so a pixel one apply draw has shaded is not shaded again by
        // the next, while pixels that fail keep theirs for a later draw.
        RS::SetField(s, eRenderState_StencilPassOp, kStencilZero);
        RS::SetField(s, eRenderState_StencilFailOp, kStencilKeep);
        RS::SetField(s, eRenderState_StencilDepthFailOp, kStencilKeep);
    } else {
        // With hiStencil the apply leaves the stencil untouched, so the mark outlives the draw and
        // has to be removed separately, as CascadeClearState does.
        RS::SetField(s, eRenderState_StencilWriteMask, 0);
    }
    SetDeferredShadowBlend(s, channel);
    return s;
}

// With depth testing off and the stencil function at always, the whole stencil byte becomes 0 on
// every pixel the draw covers.
K7RenderStateBlock CascadeClearState() {
    K7RenderStateBlock s = RS::sDefault;
    RS::SetField(s, eRenderState_DepthTest, 0);
    RS::SetField(s, eRenderState_DepthWrite, 0);
    RS::SetField(s, eRenderState_ColorWriteMask, 0);
    RS::SetField(s, eRenderState_StencilEnable, 1);
    RS::SetField(s, eRenderState_StencilFunc, kCmpAlways);
    RS::SetField(s, eRenderState_StencilPassOp, kStencilZero);
    RS::SetField(s, eRenderState_StencilWriteMask, 255);
    return s;
}

K7RenderStateBlock VolumeMarkState(bool reversed, bool hiStencil) {
    K7RenderStateBlock s = RS::sDefault;
    RS::SetField(s, eRenderState_ColorWriteMask, 0);
    RS::SetField(s, eRenderState_DepthWrite, 0);
    RS::SetField(s, eRenderState_DepthTest, 1);
    RS::SetField(s, eRenderState_DepthFunc, DepthCompare(reversed, kCmpGreaterEqual));
    RS::SetField(s, eRenderState_CullMode, kCullBack);
    RS::SetField(s, eRenderState_StencilEnable, 1);
    RS::SetField(s, eRenderState_StencilFunc, kCmpAlways);
    RS::SetField(s, eRenderState_StencilPassOp, kStencilReplace);
    RS::SetField(s, eRenderState_StencilFailOp, kStencilZero);
    RS::SetField(s, eRenderState_StencilDepthFailOp, kStencilZero);
    RS::SetField(s, eRenderState_StencilRef, 1);
    // Under mask 255 the replace stores the whole byte as 1 and the zero operations clear all of
    // it; under mask 1 bits 1 to 7 survive.
    RS::SetField(s, eRenderState_StencilWriteMask, hiStencil ? 255 : 1);
    return s;
}

K7RenderStateBlock VolumeApplyState(bool insideVolume, bool hiStencil, int32_t channel) {
    K7RenderStateBlock s = RS::sDefault;
    RS::SetField(s, eRenderState_DepthWrite, 0);
    if (insideVolume) {
        RS::SetField(s, eRenderState_DepthTest, 0);
        RS::SetField(s, eRenderState_CullMode, kCullBack);
    } else {
        RS::SetField(s, eRenderState_CullMode, kCullFront);
    }
    RS::SetField(s, eRenderState_StencilEnable, 1);
    RS::SetField(s, eRenderState_StencilFunc, kCmpEqual);
    RS::SetField(s, eRenderState_StencilReadMask, 1);
    RS::SetField(s, eRenderState_StencilRef, 1);
    RS::SetField(s, eRenderState_StencilWriteMask, hiStencil ? 255 : 1);
    // All three outcomes write zero, so the volume's mark is gone wherever the draw reaches,
    // whether or not the pixel was shaded, and the next light starts without it.
    RS::SetField(s, eRenderState_StencilPassOp, kStencilZero);
    RS::SetField(s, eRenderState_StencilFailOp, kStencilZero);
    RS::SetField(s, eRenderState_StencilDepthFailOp, kStencilZero);
    SetDeferredShadowBlend(s, channel);
    return s;
}

// Minimum blending keeps the darker of the stored and the new amount, so overlapping shadows do
// not darken twice: 0.4 over 0.7 leaves 0.4, and so does 0.7 over 0.4. The channel is clamped
// before the shift: 3 gives mask 8, and 5 is treated as 3. It replaces any colour write mask set
// earlier.
void SetDeferredShadowBlend(K7RenderStateBlock& s, int32_t channel) {
    RS::SetField(s, eRenderState_BlendEnable, 1);
    RS::SetField(s, eRenderState_BlendOp, kBlendOpMin);
    RS::SetField(s, eRenderState_SrcBlend, kBlendOne);
    RS::SetField(s, eRenderState_DestBlend, kBlendOne);
    RS::SetField(s, eRenderState_ColorWriteMask, 1u << uint32_t(std::clamp(channel, 0, 3)));
}

// The view looks along negative z, so -centreViewZ is the distance ahead. A centre at z = -10 with
// range 10 gives 10 - 10.5 = -0.5, and a near of 0.1 counts as inside; with range 9 the limit is
// 0.55 and it counts as outside. Only depth is compared, so a volume off to the side can count as
// inside too.
bool CameraInsideVolume(float cameraNear, float centreViewZ, float range) {
    return cameraNear > -centreViewZ - 1.05f * range;
}

// The slices run from far to near, and mFrom is the farther end of each. With near 0 and far 100
// the blend strip is 100 to 95, and neighbouring slices share their boundary value, so no distance
// is left out.
Slices DeferredSlices(float cameraFar, float near, float far) {
    Slices s;
    const float blendStart = far - 0.05f * (far - near);
    s.mFrom[0] = cameraFar;
    s.mTo[0] = far;
    s.mFrom[1] = far;
    s.mTo[1] = blendStart;
    s.mFrom[2] = blendStart;
    s.mTo[2] = near;
    return s;
}

SliceRange DeferredSliceRange(const Slices& slices, int32_t slice) {
    SliceRange r;
    // An index outside 0..2 returns the empty range 0..0.
    if (slice < 0 || slice > 2) return r;
    r.mNear = std::max(slices.mTo[slice], 1e-6f);
    r.mFar = slices.mFrom[slice];
    return r;
}

float KeyMarkDepth(bool reversed) { return reversed ? 0.0f : 1.0f; }
float KeyApplyDepth(bool reversed) { return reversed ? 1.0f : 0.0f; }

namespace {

// A missing view or camera counts as normal depth.
bool ViewUsesReversedDepth(const RenderView* view) {
    return view && view->mParams.mpCamera && view->mParams.mpCamera->UsesReversedDepth();
}

// Equal minimum and maximum depths collapse the viewport's depth range, so whatever depth the
// vertices carry lands on this one value.
void PinDepth(RenderPass* pass, float depth) {
    if (!pass) return;
    pass->mViewport.mMinDepth = depth;
    pass->mViewport.mMaxDepth = depth;
}

}  // namespace

void PlaceMarkPass(RenderPass* pass, const RenderView* reversedOf) {
    PinDepth(pass, KeyMarkDepth(ViewUsesReversedDepth(reversedOf)));
}

void PlaceApplyPass(RenderPass* pass, const RenderView* reversedOf) {
    PinDepth(pass, KeyApplyDepth(ViewUsesReversedDepth(reversedOf)));
}

bool StaticMapNeedsRender(const StaticMapState& kept, uint32_t size, bool newCasters, uint32_t cachedCount,
                          const Vector3& boxMin, const Vector3& boxMax) {
    // The tolerance is compared with a squared length, so 1e-8 means a corner has moved by about
    // 0.0001 units. Leaving out the root is deliberate: a plain distance here would need another
    // constant.
    auto moved = [](const Vector3& a, const Vector3& b) {
        const Vector3 d = a - b;
        return d.x * d.x + d.y * d.y + d.z * d.z >= kStaticMoveTolerance;
    };
    // Any single difference is enough. The box corners are tested as well as the counts because
    // the kept map was drawn for the old box.
    return kept.mSize != size || newCasters || cachedCount != kept.mKeptCount || moved(kept.mMin, boxMin) ||
           moved(kept.mMax, boxMax);
}

bool ClampToStaticBounds(Vector3& boxMin, Vector3& boxMax, const Vector3& limitMin, const Vector3& limitMax) {
    // Written as a negated "greater than" so that a NaN limit is refused as well. On false the box
    // is left as it came in.
    if (!(limitMax.x > limitMin.x && limitMax.y > limitMin.y && limitMax.z > limitMin.z)) return false;
    boxMin = Vector3(std::max(boxMin.x, limitMin.x), std::max(boxMin.y, limitMin.y), std::max(boxMin.z, limitMin.z));
    boxMax = Vector3(std::min(boxMax.x, limitMax.x), std::min(boxMax.y, limitMax.y), std::min(boxMax.z, limitMax.z));
    return true;
}

const char* TracedShadowProgram(bool ambientOcclusion, int32_t q, bool multisampled) {
    int32_t kind = 0;  // plain, low, mid, high
    // A quality outside 0..4 falls back to the plain program even with ambient occlusion on.
    // Quality 2 with multisampling picks row 1, column 2: ShadowTrace_HBAOMid_MSAA.
    if (ambientOcclusion) kind = q == 0 || q == 1 ? 1 : q == 2 || q == 3 ? 2 : q == 4 ? 3 : 0;
    static const char* const kNames[2][4] = {
        {"ShadowTrace", "ShadowTrace_HBAOLow", "ShadowTrace_HBAOMid", "ShadowTrace_HBAOHigh"},
        {"ShadowTrace_MSAA", "ShadowTrace_HBAOLow_MSAA", "ShadowTrace_HBAOMid_MSAA", "ShadowTrace_HBAOHigh_MSAA"},
    };
    return kNames[multisampled ? 1 : 0][kind];
}

float TraceDistance(float traceMaxDistance, bool ambientOcclusion, float hbaoMaxDistance) {
    return ambientOcclusion ? std::max(traceMaxDistance, hbaoMaxDistance) : traceMaxDistance;
}

bool TracedShadowsWanted(float traceMaxDistance, bool hbaoEnabled) { return traceMaxDistance > 0.0f || hbaoEnabled; }

void CullCascadeCastersByDepth(DepthCullRecord& r, RenderView* view) {
    // Reset before any early return, so a record used again does not report an earlier count.
    r.mEnabled = 0;
    float near = r.mFittedNear, far = r.mFittedFar;
    const float span = r.mCameraFar - r.mCameraNear;
    float range[2] = {0.0f, 1.0f};
    bool readable = false;
    if (r.mpDepthRange) {
        range[0] = r.mpDepthRange[0];
        range[1] = r.mpDepthRange[1];
        readable = true;
    } else if (r.mbReadback && span > 0.0f) {
        // The staging buffer holds view distances: as fractions of near..far.
        float distances[2];
        // A failed read, a non-finite value or a reversed pair leaves readable false, and the
        // fitted range is used unchanged.
        if (DepthReduction::ReadStagingRange(r.mReadback, distances) && std::isfinite(distances[0]) &&
            std::isfinite(distances[1]) && distances[0] <= distances[1]) {
            range[0] = std::clamp((distances[0] - r.mCameraNear) / span, 0.0f, 1.0f);
            range[1] = std::clamp((distances[1] - r.mCameraNear) / span, 0.0f, 1.0f);
            readable = true;
        }
    }
    if (readable) {
        // The read range can only narrow the fitted one. With a camera range of 0.1 to 100.1 and
        // fractions 0.1 and 0.5, the limits are 10.1 and 50.1, then held inside the fitted near
        // and far.
        near = std::max(r.mFittedNear, r.mCameraNear + range[0] * span);
        far = std::min(r.mFittedFar, r.mCameraNear + range[1] * span);
    }
    // An empty or NaN range enables no caster and leaves the refit fields at their former values.
    if (!(far > near)) return;
    r.mRefitNear = near;
    r.mRefitFar = far;
    // The eight corners of the narrowed frustum (view space), into world and then light space.
    const float ty = std::tan(r.mFieldOfView * 0.5f);
    const Matrix4 world = r.mCameraView.Inverse();
    Vector3 lightMin(3.4e38f, 3.4e38f, 3.4e38f), lightMax(-3.4e38f, -3.4e38f, -3.4e38f);
    for (int32_t i = 0; i < 8; ++i) {
        // The bits of i choose the corner: bit 0 the side, bit 1 the height, bit 2 the depth.
        // Corner 5 is right, bottom, far. The view looks along negative z, hence -d below.
        const float d = (i & 4) ? far : near;
        const float y = ((i & 2) ? 1.0f : -1.0f) * ty * d;
        const float x = ((i & 1) ? 1.0f : -1.0f) * ty * r.mAspect * d;
        const Vector3 p = (Vector3(x, y, -d) * world) * r.mLightView;
        lightMin = Vector3(std::min(lightMin.x, p.x), std::min(lightMin.y, p.y), std::min(lightMin.z, p.z));
        lightMax = Vector3(std::max(lightMax.x, p.x), std::max(lightMax.y, p.y), std::max(lightMax.z, p.z));
    }
    // Casters may stand anywhere towards the light: depth is open on the light's side.
    lightMax.z = 3.4e38f;
    // A camera near of 0 gives scale 0, so every projected size below is 0 and only a negative LOD
    // factor lets a caster through.
    const float nearScale = r.mCameraNear > 0.0f ? 1.0f / (ty * r.mCameraNear) : 0.0f;
    for (int32_t i = 0; i < r.mCasterCount && r.mpCasters; ++i) {
        const DepthCullCaster& c = r.mpCasters[i];
        const Vector3 centre(c.mValues[6], c.mValues[7], c.mValues[8]);
        const float radius = c.mValues[9];
        const Vector3 p = centre * r.mLightView;
        // The sphere is tested against five sides of the box. The missing sixth, towards the
        // light, is what lets a caster outside the camera's view still throw its shadow into it.
        if (p.x + radius < lightMin.x || p.x - radius > lightMax.x || p.y + radius < lightMin.y ||
            p.y - radius > lightMax.y || p.z + radius < lightMin.z)
            continue;
        // Its size as seen from the camera's near distance, against its LOD distance factor.
        if (radius * nearScale <= c.mValues[10]) continue;
        // Rejected casters are only skipped: this loop turns visibility on and does not turn it
        // off.
        if (view) view->SetVisible(uint32_t(c.mObjectIndex));
        ++r.mEnabled;
    }
}

void CullCascadeCastersByDepthCallback(RenderView* view, uint32_t, void* user) {
    if (user) CullCascadeCastersByDepth(*static_cast<DepthCullRecord*>(user), view);
}

}  // namespace KeyLightShadows
