// Visible light gathering, light bounds, the sort key, the light-volume
// tests and the 3D light clustering of one view.
#include "gameengine/render/lighting/lightclusteringjob.h"

#include "gameengine/render/lighting/lightclustering.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/k7occlusion.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/lightclustering.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/meta/records/k7stateblocks.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/renderview.h"

namespace {

// Seed for the running minimum and, negated, for the running maximum, so the first point replaces
// both.
constexpr float kFloatMax = 3.4028235e38f;
// Above this full angle BuildSpotLightBounds switches to a box. The tangent it would use otherwise
// grows without limit towards 180 degrees and is already about 11.4 for the 85 degree half angle.
constexpr float kBoxAngle = 2.9670599f;  // 170 degrees

float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// Row vector times the upper 3x3 part. Row 3, the translation, is left out, so this is for
// directions, while positions go through operator* with the whole matrix.
Vector3 Direction(const Vector3& v, const Matrix4& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

Vector3 Axis(const EnvLightDesc& light) { return (Vector3(0, 0, 1) * light.mRotation).Normalized(); }

// Takes the wider of the two full cone angles, so the overlap tests still cover the whole cone
// when the inner angle is the larger one.
float HalfAngle(const EnvLightDesc& light) { return std::max(light.mSpotAngleInner, light.mSpotAngleOuter) * 0.5f; }

}  // namespace

// ---- the light's data ------------------------------------------------------------------

EnvLightData MakeEnvLightData(const EnvironmentLight& light) {
    EnvLightData d;
    d.mDesc = light.GetDesc();
    d.mFlags = light.mFlags;
    d.mShadowType = light.mShadowType;
    d.mLODBehavior = light.mLODBehavior;
    d.mPriority = light.mPriority;
    d.mVisibleThresholdScale = light.mVisibleThresholdScale;
    d.mGroups = light.mGroups.mFlags.mFlags;
    // All four quality entries are copied, since GatherViewLights later picks one by a quality
    // clamped to 0..3.
    for (int i = 0; i < 4; ++i) d.mQualityFlags[i] = uint32_t(light.mInternalData.mEntryForQuality[i].mFlags.mFlags);
    return d;
}

// ---- enable tests and keys -------------------------------------------------------------

bool IsLightEnabled(const EnvLightData& light, bool force) { return IsEnvLightActive(light.mDesc, force); }

// The checks run from strongest to weakest: a disabled light or LOD loses even when `includeBaked`
// is set, while a static light or a bake-only LOD loses just when it is not set.
bool LightAffectsView(const EnvLightData& light, int32_t quality, bool force, bool includeBaked) {
    if (!IsLightEnabled(light, force)) return false;
    static constexpr uint32_t kLODBits[4] = {EnvironmentLight::eFlag_LODHigh, EnvironmentLight::eFlag_LODMedium,
                                             EnvironmentLight::eFlag_LODLow, EnvironmentLight::eFlag_LODLow};
    // A quality outside 0..3 leaves this false, so the LOD behaviour is ignored and the table
    // isn't read out of bounds. Quality 3 shares the low bit with quality 2.
    const bool lodActive = quality >= 0 && quality < 4 && (light.mFlags & kLODBits[quality]) != 0;
    if (lodActive && light.mLODBehavior == eLightEnvLODBehavior_Disable) return false;
    if (includeBaked) return true;
    return light.mDesc.mMobility != eLightEnvMobility_Static &&
           !(lodActive && light.mLODBehavior == eLightEnvLODBehavior_BakeOnly);
}

// GatherViewLights passes the modulated bit of the current quality entry as `flag` and hands the
// result on as `force` to the enable test.
bool IsModulatedShadowLight(const EnvLightData& light, bool flag) {
    return flag ||
           (light.mShadowType == eLightEnvShadowType_Modulated && light.mDesc.mMobility != eLightEnvMobility_Static);
}

// Packs mobility, priority and brightness into one integer, so a plain compare orders by them in
// that sequence. Bit 31 marks a non-static light, bits 16 to 27 hold the priority and the low 16
// bits the brightness.
uint32_t MakeLightSortKey(const EnvLightDesc& light, int32_t priority) {
    // Widened to 64 bits before the addition so a huge priority can't overflow. Priority 0 becomes
    // 2047 (0x7FF), which gives a high half of 0x87FF for a non-static light and 0x07FF for a
    // static one.
    const int64_t p = std::clamp<int64_t>(int64_t(priority) + 2047, 0, 4095);
    const uint32_t high = (light.mMobility != eLightEnvMobility_Static ? 0x8000u : 0u) | uint32_t(p);
    const Color& c = light.mColor;
    // The weights are 0.3, 0.59 and 0.11 times 255, so white at intensity 1 and dimmer 1 comes to
    // about 255.
    const float luma = (76.5f * c.r + 150.45f * c.g + 28.05f * c.b) * light.mIntensity * light.mIntensityDimmer;
    // Limited before the cast, because converting a float beyond the integer's range is undefined.
    // Negative and NaN values fail the comparison and give 0.
    const uint32_t low = luma > 0.0f ? uint32_t(std::min(65535.0f, luma)) : 0u;
    return high << 16 | low;
}

uint32_t MakeLightSortKey(const EnvLightData& light) { return MakeLightSortKey(light.mDesc, light.mPriority); }

float VisibilityFade(float coverage, float threshold) {
    // No threshold means full strength, even at coverage 0, and avoids the division by 0 below.
    if (threshold <= 1e-6f) return 1.0f;
    return Clamp01((coverage - threshold) / (0.1f * threshold));
}

Vector2 GetSpotConeCosines(const EnvLightDesc& light) {
    const float outer = std::cos(light.mSpotAngleOuter * 0.5f);
    // Keeps the inner cosine above the outer one, so the reciprocal stays finite (about a million
    // at most) when the inner angle equals or exceeds the outer.
    const float inner = std::max(std::cos(light.mSpotAngleInner * 0.5f), outer + 1e-6f);
    // For the cosine k of the angle off the axis, (k - x) * y is 0 at the outer edge and 1 at the
    // inner one. Full angles of 90 and 60 degrees give 0.707 and about 6.29.
    return {outer, 1.0f / (inner - outer)};
}

// ---- bounds ------------------------------------------------------------------------------

uint32_t BuildSpotLightBounds(Vector3* out, const EnvLightDesc& light, const Matrix4& view) {
    // The corners come out in the space of `view`. `out` needs room for 8 points, though a narrow
    // cone fills just 5.
    const Vector3 p = light.mPosition * view;
    const Vector3 a = Direction(Vector3(0, 0, 1) * light.mRotation, view);
    const Vector3 u = Direction(Vector3(1, 0, 0) * light.mRotation, view);
    const Vector3 v = Direction(Vector3(0, 1, 0) * light.mRotation, view);
    const float r = light.mRadius;
    if (light.mSpotAngleOuter > kBoxAngle) {
        for (uint32_t i = 0; i < 8; ++i) {
            // Bits 0 and 1 of the index choose the side along u and v, and bit 2 the face: through
            // the light's position or `r` further along the axis. The box does not reach behind
            // the light.
            const Vector3 side = u * ((i & 1) ? r : -r) + v * ((i & 2) ? r : -r);
            out[i] = p + side + ((i & 4) ? a * r : Vector3());
        }
        return 8;
    }
    // The four far points form a square standing on its corners. The factor sqrt(2) makes its
    // inscribed circle as large as the cone's base: with 90 degrees and radius 10, w is 14.14 and
    // the circle is 10.
    const float w = std::tan(light.mSpotAngleOuter * 0.5f) * r * 1.4142135f;
    const Vector3 far = p + a * r;
    out[0] = p;
    out[1] = far + u * w;
    out[2] = far - u * w;
    out[3] = far + v * w;
    out[4] = far - v * w;
    return 5;
}

void ProjectPointsToScreenRect(Vector3& min, Vector3& max, const Vector3* points, uint32_t count,
                               const Matrix4& projection, float nearClip) {
    // Starts inverted, so the first point sets both ends. For x and y the values 1 and -1 suffice,
    // because the projected points are clamped to that range. With `count` 0 the rectangle stays
    // inverted.
    min = {1.0f, 1.0f, kFloatMax};
    max = {-1.0f, -1.0f, -kFloatMax};
    for (uint32_t i = 0; i < count; ++i) {
        const Vector3& q = points[i];
        // The camera looks down -z. Points behind the near plane are moved onto it before
        // projecting, as a w of the wrong sign would mirror them to the opposite side of the
        // screen. Their x and y are then divided by a small w and mostly end at the screen edge.
        const Vector4 h = Vector4(q.x, q.y, std::min(q.z, -nearClip), 1.0f) * projection;
        const float w = std::fabs(h.w) > 1e-20f ? h.w : 1e-20f;
        const float x = std::clamp(h.x / w, -1.0f, 1.0f), y = std::clamp(h.y / w, -1.0f, 1.0f);
        min.x = std::min(min.x, x);
        min.y = std::min(min.y, y);
        max.x = std::max(max.x, x);
        max.y = std::max(max.y, y);
        // Depth is positive in front of the camera and uses the unmoved z, so it can be negative
        // for a light that reaches behind the viewer. GetSlice clamps it later.
        min.z = std::min(min.z, -q.z);
        max.z = std::max(max.z, -q.z);
    }
}

bool ProjectLightBounds(Vector3& min, Vector3& max, const EnvLightDesc& light, const Matrix4& view,
                        const Matrix4& projection, float nearClip) {
    Vector3 points[8];
    const uint32_t n = GetLightVolumeCorners(points, light, view);
    // Without corners the light has no rectangle, and min and max are left unwritten. Callers must
    // check the result before reading them.
    if (n == 0) return false;
    ProjectPointsToScreenRect(min, max, points, n, projection, nearClip);
    return true;
}

// ---- volume tests ------------------------------------------------------------------------

bool SphereTouchesLight(const Vector3& centre, float radius, const EnvLightDesc& light) {
    const float reach = radius + light.mRadius;
    // Comparing squares saves the square root. Spheres that just touch count as touching.
    return reach * reach >= (centre - light.mPosition).LengthSquared();
}

// Reduces the problem to the plane through the cone's axis and the sphere's centre, where the cone
// is a wedge with a rounded end and the nearest edge is a segment of length `r`.
bool SphereTouchesSpotCone(const Vector3& c, float x, const EnvLightDesc& light) {
    const Vector3 v = c - light.mPosition;
    const float r = light.mRadius;
    const float vv = v.LengthSquared();
    if (vv > (x + r) * (x + r)) return false;
    const Vector3 axis = Axis(light);
    const float h = HalfAngle(light);
    const float along = Dot(v, axis);
    // Rounding can push the difference slightly below 0 when the centre lies on the axis, and the
    // root would then be NaN.
    const float across = std::sqrt(std::max(0.0f, vv - along * along));
    const float ch = std::cos(h), sh = std::sin(h);
    // `e` is the centre's position along the edge, and `d` its signed distance from the edge's
    // line, positive on the axis side.
    const float e = along * ch + across * sh;
    const float d = along * sh - across * ch;
    if (d >= 0.0f && vv <= (r + x) * (r + x)) return true;
    // Outside the wedge the closest point is on the edge, clamped to its two ends. With half angle
    // 45 degrees, r 10 and a centre 5 to the side of the apex, e is 3.54 and d -3.54, so a sphere
    // of radius 3 misses (12.5 > 9) and one of radius 4 touches.
    const float off = e - std::min(std::max(e, 0.0f), r);
    return off * off + d * d <= x * x;
}

bool SpotTouchesSpot(const EnvLightDesc& a, const EnvLightDesc& b) {
    // The cheap rejections come first: sphere against sphere, then the sphere around each light
    // against the other's cone. The triangle tests below run just for pairs that survive them.
    if (!SphereTouchesLight(a.mPosition, a.mRadius, b)) return false;
    if (!SphereTouchesSpotCone(a.mPosition, a.mRadius, b) || !SphereTouchesSpotCone(b.mPosition, b.mRadius, a))
        return false;
    const Vector3 axisB = Axis(b);
    const float hb = HalfAngle(b);
    const Vector3 v = a.mPosition - b.mPosition;
    const float along = Dot(v, axisB);
    const float cb = std::cos(hb);
    // The apex of `a` lies within the opening of `b`. The sign test has to come with the squared
    // one, since squaring alone would also accept the mirrored cone behind `b`.
    if (along >= 0.0f && along * along >= v.LengthSquared() * cb * cb) return true;
    const Vector3 axisA = Axis(a);
    const float ca = std::cos(HalfAngle(a));
    const Vector3 u = (Vector3(1, 0, 0) * b.mRotation).Normalized();
    const Vector3 w = (Vector3(0, 1, 0) * b.mRotation).Normalized();
    const Vector3 farCentre = b.mPosition + axisB * b.mRadius;
    // 1.0823921 is 1 / cos(22.5 degrees). It pushes the octagon's corners out until its edges
    // touch the base circle, so the octagon encloses it: half angle 45 degrees and radius 10 give
    // corners at 10.82 and edge midpoints at 10.
    const float rim = std::tan(hb) * b.mRadius * 1.0823921f;
    Vector3 ring[8];
    for (int i = 0; i < 8; ++i) {
        const float t = float(i) * 0.78539816f;
        ring[i] = farCentre + u * (std::cos(t) * rim) + w * (std::sin(t) * rim);
    }
    for (int i = 0; i < 8; ++i) {
        const Vector3& p0 = ring[i];
        // The wrap joins the last corner to the first and closes the ring.
        const Vector3& p1 = ring[(i + 1) % 8];
        // Each ring segment gives one side triangle from the apex and, on the next line, one
        // triangle of the flat base. Together the sixteen triangles close the pyramid that stands
        // in for cone `b`.
        if (TriangleTouchesCone(b.mPosition, p0, p1, a.mPosition, axisA, ca * ca)) return true;
        if (TriangleTouchesCone(farCentre, p0, p1, a.mPosition, axisA, ca * ca)) return true;
    }
    return false;
}

bool LightsOverlap(const EnvLightDesc& a, const EnvLightDesc& b) {
    // Must come before the other pairs: a directional light overlaps whatever it is paired with,
    // whatever the positions and radii. Pairs of kinds not handled below end as not overlapping.
    if (a.mType == eLightEnvType_DirectionalKey || b.mType == eLightEnvType_DirectionalKey) return true;
    const bool pa = a.mType == eLightEnvType_Point, pb = b.mType == eLightEnvType_Point;
    const bool sa = a.mType == eLightEnvType_Spot, sb = b.mType == eLightEnvType_Spot;
    if (pa && pb) return SphereTouchesLight(a.mPosition, a.mRadius, b);
    if (sa && sb) return SpotTouchesSpot(a, b);
    if (pa && sb) return SphereTouchesSpotCone(a.mPosition, a.mRadius, b);
    // The arguments are swapped so that the point light is again the sphere and the spot the cone.
    if (sa && pb) return SphereTouchesSpotCone(b.mPosition, b.mRadius, a);
    return false;
}

namespace {

// A point light reaches by its sphere; every other kind is measured as a
// cone from its position along its axis, with its radius and cone angles.
bool ServiceSphereAgainstLight(const Vector3& centre, float radius, const EnvLightDesc& light) {
    if (light.mType == eLightEnvType_Point) return SphereTouchesLight(centre, radius, light);
    return SphereTouchesSpotCone(centre, radius, light);
}

uint32_t ServiceSpotCorners(Vector3* out, const EnvLightDesc& light, const Matrix4& matrix) {
    return BuildSpotLightBounds(out, light, matrix);
}

// Has static storage, so the address handed over by InstallLightSelectionServices stays valid
// while the program runs.
const LightSelectionServices kSelectionServices{&ServiceSphereAgainstLight, &ServiceSpotCorners};

}  // namespace

void InstallLightSelectionServices() { SetLightSelectionServices(&kSelectionServices); }

// ---- deferred shadow buffers -----------------------------------------------------------

namespace {

constexpr int32_t kTierOwnTargets = 3;
constexpr uint32_t kBlendOpMin = 3;
constexpr uint32_t kBlendOne = 1;

}  // namespace

void SetDeferredShadowTargets(RenderPassParams& pass, DeferredShadowScene& scene, bool quarter, bool modulated) {
    pass.mPassId = 21;
    pass.mSortMode = 2;
    // SetDeferredShadowWriteMask makes the same test. The two must agree, or the blend state would
    // not fit the targets bound here. This path leaves the pending clear flags alone.
    if (modulated && RenderDevice::GetTierForKind(scene.mKind) == kTierOwnTargets) {
        pass.mTargets.SetColor(scene.mMainColorTarget, 0);
        pass.mTargets.SetDepth(scene.mMainDepthTarget);
        return;
    }
    // Relies on four consecutive target ids: full size, full size modulated, quarter, quarter
    // modulated. Quarter with modulated is the base plus 3.
    const int32_t colour = eRenderTargetID_DeferredShadows + 2 * int32_t(quarter) + int32_t(modulated);
    pass.mTargets.SetColor(colour, 0);
    // The flag is used up here: the first pass set up after it was raised clears the target, and
    // later ones add to what is there. The order of these calls must therefore match the order in
    // which the passes draw.
    uint8_t& pending = scene.mbClearPending[modulated ? 1 : 0];
    pass.mbClearColor = pending ? 1 : 0;
    pending = 0;
    pass.mTargets.SetDepth(quarter ? eRenderTargetID_DepthBufferQuarter : eRenderTargetID_DepthBuffer);
}

void SetDeferredShadowWriteMask(K7RenderStateBlock& state, uint32_t channel, bool modulated, int32_t sceneKind) {
    if (modulated && RenderDevice::GetTierForKind(sceneKind) == kTierOwnTargets) {
        K7RenderStateBlock::SetField(state, eRenderState_BlendEnable, 0);
        K7RenderStateBlock::SetField(state, eRenderState_ColorWriteMask, 0xF);
        return;
    }
    K7RenderStateBlock::SetField(state, eRenderState_BlendEnable, 1);
    // Min blending keeps the darkest value per channel, so several lights can write the same
    // target in any order.
    K7RenderStateBlock::SetField(state, eRenderState_BlendOp, kBlendOpMin);
    K7RenderStateBlock::SetField(state, eRenderState_SrcBlend, kBlendOne);
    K7RenderStateBlock::SetField(state, eRenderState_DestBlend, kBlendOne);
    // Unmodulated shadows own one channel each, taken modulo 4: channel 5 gives mask 0x2 and
    // leaves the other three untouched. Modulated ones write the first three channels.
    K7RenderStateBlock::SetField(state, eRenderState_ColorWriteMask, modulated ? 0x7u : 1u << (channel % 4));
}

// ---- gathering ----------------------------------------------------------------------------

uint32_t CollectEnvironmentLights(const LightManager& m, EnvironmentLight** out, uint32_t capacity) {
    // Local lights come first, then directional, then ambient. When `capacity` runs out the rest
    // is dropped silently, so the later lists lose first. The pointers written are borrowed from
    // the lists.
    uint32_t n = 0;
    auto take = [&](const LinkedList<EnvironmentLight, 0>& list) {
        for (EnvironmentLight* l = list.GetHead(); l && n < capacity; l = LinkedList<EnvironmentLight, 0>::Next(l))
            out[n++] = l;
    };
    for (const auto& list : m.localLights) take(list);
    take(m.directionalLights);
    take(m.ambientLights);
    return n;
}

void GatherViewLights(int32_t viewKind, EnvironmentLight* const* lights, uint32_t lightCount, ViewLightList& list,
                      LinearHeap* heap, const GatherViewSettings& settings) {
    // Reset before the early return, so a call without lights or storage still leaves an empty
    // list.
    list.mVisibleCount = list.mInvisibleCount = 0;
    if (!lights || !list.mpLights) return;
    // Each view takes one bit of the 32-bit view mask.
    const uint32_t views = std::min(list.mViewCount, ViewLightList::kMaxViews);
    // A negative setting asks for the configured threshold of this quality. 0 is a real value and
    // turns the fade off.
    const float threshold = settings.mVisibilityThreshold >= 0.0f
                                ? settings.mVisibilityThreshold
                                : RenderConfig::GetLightVisibilityThreshold(list.mQuality);
    const int32_t q = std::clamp(list.mQuality, 0, 3);
    const bool shadows = RenderConfig::GetShadowQuality() != 0;
    for (uint32_t i = 0; i < lightCount; ++i) {
        EnvironmentLight* light = lights[i];
        if (!light) continue;
        // Visible lights fill the array from the front and invisible ones from the back, and this
        // check keeps them from meeting. With capacity 4, two of each take slots 0, 1 and 3, 2,
        // and further lights are dropped.
        if (list.mVisibleCount + list.mInvisibleCount >= list.mCapacity) break;
        const EnvLightData data = MakeEnvLightData(*light);
        const bool force = IsModulatedShadowLight(
            data, (data.mQualityFlags[q] & EnvironmentLight::kQualityEntryModulated) != 0);
        uint32_t mask = 0;
        float coverage = 0.0f, depthMin = 0.0f, depthMax = 0.0f;
        K7OcclusionQuery** results = nullptr;
        // A light that fails here keeps an empty mask and goes to the invisible end.
        if (LightAffectsView(data, list.mQuality, force, !settings.mbBake)) {
            for (uint32_t v = 0; v < views && list.mpViews; ++v) {
                const LightViewRecord& view = list.mpViews[v];
                if (view.mpOcclusion) {
                    K7OcclusionQueryDesc desc;
                    K7OcclusionQuery* result;
                    if (data.mDesc.mType == eLightEnvType_Point) {
                        desc.mSphere.mCenter = data.mDesc.mPosition;
                        desc.mSphere.mRadius = data.mDesc.mRadius;
                        result = view.mpOcclusion->QueryObject(desc);
                    } else {
                        MatrixRotationTranslation(desc.mMatrix, data.mDesc.mRotation, data.mDesc.mPosition);
                        desc.mRange = data.mDesc.mRadius;
                        desc.mConeAngle = data.mDesc.mSpotAngleOuter;
                        result = view.mpOcclusion->QueryLight(desc);
                    }
                    // The array is made at the first query, so lights without queries cost no
                    // heap. Slots of views without a query stay null, and if the heap has no room
                    // the culling still works, just without keeping the results.
                    if (!results && heap) {
                        results = heap->NewArray<K7OcclusionQuery*>(int32_t(views));
                        if (results) std::fill(results, results + views, nullptr);
                    }
                    if (results) results[v] = result;
                    // The answer is read once the query's job has given it.
                    K7OcclusionQuery::WaitForResults(result);
                    // A hidden light gets no bit for this view, but the other views are still
                    // tried.
                    if (!K7OcclusionQuery::IsNotHidden(result)) continue;
                }
                Vector3 points[8];
                const uint32_t n = GetLightVolumeCorners(points, data.mDesc, view.mView);
                float c = 1.0f;  // lights without bounds cover the screen
                if (n) {
                    if (!view.mbNoDepthRange) {
                        depthMin = kFloatMax;
                        depthMax = -kFloatMax;
                        for (uint32_t k = 0; k < n; ++k) {
                            depthMin = std::min(depthMin, -points[k].z);
                            depthMax = std::max(depthMax, -points[k].z);
                        }
                    }
                    Vector3 lo, hi;
                    ProjectPointsToScreenRect(lo, hi, points, n, view.mProjection, view.mNearClip);
                    // The area of the rectangle as a fraction of the screen: corners at -0.5 and
                    // 0.5 on both axes give 0.5 * 0.5 = 0.25. Screen y runs down, so the y
                    // difference is negative and the absolute value is needed.
                    c = std::fabs((Clamp01(0.5f - 0.5f * lo.y) - Clamp01(0.5f - 0.5f * hi.y)) *
                                  (Clamp01((hi.x + 1.0f) * 0.5f) - Clamp01((lo.x + 1.0f) * 0.5f)));
                }
                mask |= 1u << v;
                // The largest share over all views counts, so a light that is small in one view
                // isn't faded out while it is large in another.
                coverage = std::max(coverage, c);
            }
        }
        const float fade = VisibilityFade(coverage, threshold * data.mVisibleThresholdScale);
        EnvLightShadowCacheEntry* shadow = shadows ? light->GetLocalShadowState() : nullptr;
        // The mask is tested as well as the fade, because a threshold of 0 gives a fade of 1 even
        // to a light that no view accepted.
        if (mask != 0 && fade > 1e-6f) {
            VisibleLight& out = list.mpLights[list.mVisibleCount++];
            out = VisibleLight();
            out.mpLight = light;
            out.mpOcclusion = results;
            out.mpShadowState = shadow;
            out.mData = data;
            out.mViewMask = mask;
            out.mDepthMin = depthMin;
            out.mDepthMax = depthMax;
            out.mCoverage = coverage;
            out.mFade = fade;
            out.mSortKey = MakeLightSortKey(data);
            if (list.mKind != 2 && settings.mpLightScene)
                out.mGroupIndex = settings.mpLightScene->FindGroupIndex(light->GetTile());
            (void)viewKind;
        } else {
            // Counted before indexing, so the first invisible light lands in the last slot. These
            // entries carry no mask, depth range, fade or sort key.
            ++list.mInvisibleCount;
            VisibleLight& out = list.mpLights[list.mCapacity - list.mInvisibleCount];
            out = VisibleLight();
            out.mpLight = light;
            out.mpShadowState = shadow;
            out.mData = data;
        }
    }
}

// ---- clustering ---------------------------------------------------------------------------

LightClusteringJob::LightClusteringJob() : Job(eJobQueue_Default, JobPriority::Now(), eJobFlag_NotRefCounted) {}

LightClusteringJob::~LightClusteringJob() = default;

Job* LightClusteringJob::Run(JobWorker*) {
    // The grid is written before the result is set, so the Ok follows the finished words. It is
    // also set when Run() returns early without writing.
    Run();
    SetResult(eJobResult_Ok);
    return nullptr;
}

namespace {

// The plane of clip-space row `a` (+ or -) the w row, normalised; the
// matrix maps row vectors, depth 0 at the near plane.
Plane ClipPlane(const Matrix4& m, int32_t column, float sign, bool addW) {
    Plane p;
    // With row vectors a clip component is the point times a matrix column. x >= -w becomes w + x
    // >= 0 and x <= w becomes w - x >= 0. The near plane is z >= 0 alone, hence the option to
    // leave w out.
    const float w = addW ? 1.0f : 0.0f;
    p.mNormal = Vector3(w * m.m[0][3] + sign * m.m[0][column], w * m.m[1][3] + sign * m.m[1][column],
                        w * m.m[2][3] + sign * m.m[2][column]);
    p.mD = w * m.m[3][3] + sign * m.m[3][column];
    const float length = std::sqrt(p.mNormal.x * p.mNormal.x + p.mNormal.y * p.mNormal.y +
                                   p.mNormal.z * p.mNormal.z);
    if (length > 1e-20f) {
        p.mNormal = p.mNormal * (1.0f / length);
        // The distance must shrink with the normal, or normal . p + d would no longer be a
        // distance.
        p.mD /= length;
    }
    return p;
}

// The job's copy of the view's camera: its matrices and their product, the
// six planes (inside: normal . p + d >= 0; left, right, bottom, top, near,
// far), the clips and the position (the inverse view's translation).
void FillLightViewCamera(LightViewCamera& camera, const LightViewRecord& view) {
    camera = LightViewCamera();
    camera.mView = view.mView;
    camera.mProjection = view.mProjection;
    // Row vectors apply the left matrix first, so the view has to stand before the projection.
    camera.mViewProjection = view.mView * view.mProjection;
    const Matrix4& vp = camera.mViewProjection;
    camera.mPlanes[0] = ClipPlane(vp, 0, 1.0f, true);
    camera.mPlanes[1] = ClipPlane(vp, 0, -1.0f, true);
    camera.mPlanes[2] = ClipPlane(vp, 1, 1.0f, true);
    camera.mPlanes[3] = ClipPlane(vp, 1, -1.0f, true);
    camera.mPlanes[4] = ClipPlane(vp, 2, 1.0f, false);
    camera.mPlanes[5] = ClipPlane(vp, 2, -1.0f, true);
    camera.mPlaneCount = 6;
    camera.mNear = view.mNearClip;
    camera.mFar = view.mFarClip;
    const Matrix4 world = view.mView.Inverse();
    camera.mPosition = Vector3(world.m[3][0], world.m[3][1], world.m[3][2]);
}

}  // namespace

void LightClusteringJob::Setup(const LightViewRecord& view, uint32_t viewIndex, const ClusterLight* lights,
                               uint32_t count, uint32_t* output) {
    FillLightViewCamera(mCamera, view);
    mView = view;
    mViewIndex = viewIndex;
    // Lights beyond kMaxLights are left out of the grid.
    mLightCount = std::min(count, kMaxLights);
    // The lights are copied into the job, but `output` is kept as a pointer, so its memory must
    // stay valid until the job has run.
    if (lights) std::copy(lights, lights + mLightCount, mLights);
    // Rounds up, so a partly covered tile still counts: 1920 x 1080 gives 60 x 34 tiles, the last
    // row reaching below the screen.
    mGridWidth = (view.mWidth + kTileSize - 1) / kTileSize;
    mGridHeight = (view.mHeight + kTileSize - 1) / kTileSize;
    mNearClip = view.mNearClip;
    mFarClip = view.mFarClip;
    // Half the height of the view at the far clip. Run() multiplies it by a depth fraction to get
    // the extent at any nearer depth.
    mTanY = view.mTanHalfFovY * mFarClip;
    mTanX = mTanY * view.mAspect;
    // The slicing near of the view's BufferLightEnvView block (half the far
    // clip when that is not beyond it, so the scale stays finite and positive).
    const float sliceNear = LightClusterSliceNear(mNearClip, mFarClip);
    // Spreads the slices evenly over the logarithm of depth. A slicing near of 5 and a far clip of
    // 1280 span 8 doublings, so the scale is 2 slices per doubling.
    mSliceScale = float(kSliceCount) / std::log2(mFarClip / sliceNear);
    mSliceBias = float(kSliceCount);
    mpOutput = output;
}

uint32_t LightClusteringJob::GetSlice(float depth) const {
    // Depths behind the camera or past the far clip are held within [near, far] first.
    const float lo = std::max(mNearClip, 1e-6f);
    // A NaN fails depth == depth and becomes the nearest depth. The inner max keeps the clamp's
    // upper bound at or above its lower one, as std::clamp requires.
    const float z = depth == depth ? std::clamp(depth, lo, std::max(lo, mFarClip)) : lo;
    // With far 1280 and scale 2, depth 10 gives -7 * 2 + 16 = slice 2. Depth 1280 gives 16, which
    // the next line holds at 15, and depths before the slicing near turn negative and fall into
    // slice 0.
    const float k = std::log2(z / mFarClip) * mSliceScale + mSliceBias;
    return k == k ? uint32_t(std::clamp(k, 0.0f, float(kSliceCount - 1))) : 0u;
}

int32_t LightClusteringJob::Run() {
    const uint32_t W = mGridWidth, H = mGridHeight;
    // Leaves the output untouched. The negated comparison also catches a NaN far clip.
    if (!mpOutput || W == 0 || H == 0 || !(mFarClip > 0.0f)) return 0;
    // Has to come first, because the loops below just set bits with |= and would otherwise keep
    // those of earlier contents.
    std::memset(mpOutput, 0, size_t(W) * H * kSliceCount * kWordsPerCluster * sizeof(uint32_t));
    float b[kSliceCount + 1];
    // Slice bounds are fractions of the far clip. The first starts at the real near clip, since
    // GetSlice puts everything before the slicing near into slice 0 too.
    b[0] = mNearClip / mFarClip;
    // The inverse of GetSlice, and the two must change together: with scale 2 and far 1280, b[2]
    // is 2^-7, which is depth 10.
    for (uint32_t i = 1; i < kSliceCount; ++i) b[i] = std::exp2((float(i) - mSliceBias) / mSliceScale);
    b[kSliceCount] = 1.0f;
    const float width = float(mView.mWidth), height = float(mView.mHeight);
    const float F = mFarClip;
    for (uint32_t i = 0; i < mLightCount; ++i) {
        const ClusterLight& light = mLights[i];
        // Skipped lights keep their index, so a bit's position is the light's place in mLights.
        if (!(light.mViewMask & (1u << mViewIndex))) continue;
        const EnvLightDesc& d = light.mDesc;
        const Vector3 p = d.mPosition * mView.mView;
        const bool spot = d.mType == eLightEnvType_Spot;
        Vector3 A;
        float c = 0.0f, s = 0.0f;
        if (spot) {
            A = Direction(Axis(d), mView.mView).Normalized();
            c = std::cos(d.mSpotAngleOuter * 0.5f);
            s = std::sqrt(std::max(0.0f, 1.0f - c * c));
        }
        Vector3 lo, hi;
        // A light without corners gets no bits in the grid.
        if (!ProjectLightBounds(lo, hi, d, mView.mView, mView.mProjection, mNearClip)) continue;
        const auto col = [&](float v) { return std::clamp<int64_t>(int64_t(v) / 32, 0, int64_t(W) - 1); };
        const auto row = [&](float v) { return std::clamp<int64_t>(int64_t(v) / 32, 0, int64_t(H) - 1); };
        const int64_t x0 = col(std::floor((lo.x + 1.0f) * 0.5f * width));
        // The rounding errs towards one tile too many: a right edge at pixel 70 lies in tile 2,
        // but 70 + 31 gives tile 3. The tests per cluster sort out the surplus.
        const int64_t x1 = col(std::ceil((hi.x + 1.0f) * 0.5f * width) + 31.0f);
        // Rows count from the top, so the upper bound hi.y gives the first row and lo.y the last.
        const int64_t y0 = row(std::floor((0.5f - 0.5f * hi.y) * height));
        const int64_t y1 = row(std::ceil((0.5f - 0.5f * lo.y) * height) + 31.0f);
        const uint32_t k0 = GetSlice(lo.z), k1 = GetSlice(hi.z);
        // Light 37 is bit 5 of word 1. kMaxLights must not exceed 32 * kWordsPerCluster, or the
        // word would belong to the next cluster.
        const uint32_t word = i / 32, bit = 1u << (i % 32);
        const float r = d.mRadius;
        for (uint32_t k = k0; k <= k1; ++k) {
            const float fn = b[k], ff = b[k + 1];
            for (int64_t y = y0; y <= y1; ++y) {
                // 64 is twice the 32-pixel tile, since the screen spans 2 units from 1 down to -1.
                // At height 1080 row 1 starts at 1 - 64 / 1080 = 0.941 of the half height.
                const float top = (1.0f - float(y) * 64.0f / height) * mTanY;
                const float bottom = (1.0f - float(y + 1) * 64.0f / height) * mTanY;
                for (int64_t x = x0; x <= x1; ++x) {
                    const float left = (float(x) * 64.0f / width - 1.0f) * mTanX;
                    const float right = (float(x + 1) * 64.0f / width - 1.0f) * mTanX;
                    // Tile edges run through the eye, so their view-space x and y shrink in
                    // proportion to depth. The first index is the near or far face, the second the
                    // lower or higher value, which for `ys` means bottom before top.
                    const float xs[2][2] = {{left * fn, right * fn}, {left * ff, right * ff}};
                    const float ys[2][2] = {{bottom * fn, top * fn}, {bottom * ff, top * ff}};
                    const float zs[2] = {-F * fn, -F * ff};
                    const Vector3 nearTopLeft(xs[0][0], ys[0][1], zs[0]);
                    const Vector3 farBottomRight(xs[1][1], ys[1][0], zs[1]);
                    const Vector3 centre = (nearTopLeft + farBottomRight) * 0.5f;
                    // The face corner farthest back along a direction, and its distance from p.
                    const auto back = [&](const Vector3& n) {
                        float best = kFloatMax;
                        for (int f = 0; f < 2; ++f) {
                            // Picks the corner per axis by the smaller product with `n`, so two
                            // candidates, one for each face, stand for all eight corners.
                            const float cx = n.x * xs[f][0] < n.x * xs[f][1] ? xs[f][0] : xs[f][1];
                            const float cy = n.y * ys[f][0] < n.y * ys[f][1] ? ys[f][0] : ys[f][1];
                            best = std::min(best, Dot(Vector3(cx, cy, zs[f]) - p, n));
                        }
                        return best;
                    };
                    const Vector3 n = (centre - p).Normalized();
                    // If even the rearmost corner lies at least `r` from the light along the line
                    // to the cluster's centre, the sphere cannot reach into it. The test uses a
                    // single direction, so it may keep a cluster the sphere just misses.
                    if (back(n) >= r) continue;
                    if (spot) {
                        // A cluster centred on the axis takes the tangent
                        // plane of any edge: each one bounds the cone.
                        Vector3 across = Cross(A, centre - p);
                        // Here the cross product is close to 0 and can't be normalised. The helper
                        // axis is x unless A itself is nearly along x, so the replacement doesn't
                        // vanish as well.
                        if (across.LengthSquared() < 1e-20f)
                            across = Cross(A, std::fabs(A.x) < 0.9f ? Vector3(1, 0, 0) : Vector3(0, 1, 0));
                        const Vector3 m = across.Normalized();
                        // `m` is perpendicular to the plane through the axis and the cluster's
                        // centre, and Cross(m, A) points from the axis towards the cluster. The
                        // sum is the cone's edge on that side.
                        const Vector3 e = (A * c + Cross(m, A) * s) * r;
                        const Vector3 qn = Cross(m, e).Normalized();
                        // `qn` points out of the cone at that edge. The cluster stays if at least
                        // one corner lies on the inner side of the tangent plane; a NaN fails the
                        // comparison and is dropped.
                        if (!(back(qn) < 0.0f)) continue;
                    }
                    // Slice, then row, then column, then word. In a 60 x 34 grid, slice 1, row 2,
                    // column 3 is cluster (34 + 2) * 60 + 3 = 2163. Whoever reads the grid has to
                    // use the same order.
                    mpOutput[((k * H + uint32_t(y)) * W + uint32_t(x)) * kWordsPerCluster + word] |= bit;
                }
            }
        }
    }
    return 0;
}
