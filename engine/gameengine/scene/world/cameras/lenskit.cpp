// The lens kit: zoom and field of view, aperture, focus and the thin-lens
// depth of field, written into the camera agent's keys.
#include "gameengine/scene/world/cameras/lenskit.h"

#include <algorithm>
#include <cmath>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/camera.h"

namespace {

// These two bounds are compared exactly, so a range counts as open on a side only when it holds
// precisely this value there.
constexpr float kNoLowerLimit = -9999999.0f;
constexpr float kNoUpperLimit = 9999999.0f;
// Below this size a difference counts as zero, both for range widths and for the divisors of the
// depth of field.
constexpr float kEpsilon = 0.000001f;

// The shaping keys: the camera key written, then its values at focus
// position 0 and 1.
struct Shaping {
    Symbol mCameraKey;
    Symbol mAtZero;
    Symbol mAtOne;
};
// Each value key here must also stand in kInterpolationOrder: UpdateFocus reads them from
// mLensValues with operator[], which would quietly yield 0 for a key that UpdateZoom never filled.
const Shaping kShaping[] = {
    {Camera::kDOFFarMaxKey, Symbol(uint64_t(0x388574ECC7EDF0FAull)), Symbol(uint64_t(0x28C2B4057DBC2DF3ull))},
    {Camera::kDOFNearMaxKey, Symbol(uint64_t(0x31A72AFC1A041319ull)),
     Symbol(uint64_t(0x105ABBB9DB389FF6ull))},
    {Camera::kDOFFarRampKey, Symbol(uint64_t(0xFB35082DD9BE3F03ull)),
     Symbol(uint64_t(0xEB72C8C463EFE20Aull))},
    {Camera::kDOFNearRampKey, Symbol(uint64_t(0x6A352E0B24ABE44Eull)),
     Symbol(uint64_t(0x4BC8BF4EE59768A1ull))},
};
// The order the values are interpolated in.
const uint64_t kInterpolationOrder[] = {0x28C2B4057DBC2DF3ull, 0x105ABBB9DB389FF6ull, 0xEB72C8C463EFE20Aull,
                                        0x4BC8BF4EE59768A1ull, 0x388574ECC7EDF0FAull, 0x31A72AFC1A041319ull,
                                        0xFB35082DD9BE3F03ull, 0x6A352E0B24ABE44Eull};

// A null set and a missing key end alike in the fallback, so callers may pass an unresolved
// property set straight in.
float FloatOf(PropertySet* set, Symbol key, float fallback) {
    const float* value = set ? set->GetKeyValue<float>(key, true) : nullptr;
    return value ? *value : fallback;
}

// Tells whether the difference can serve as a divisor. NaN counts as usable, so it runs through
// the division and is settled later by limitToClips.
bool InsideLimit(float difference) { return std::fabs(difference) > kEpsilon || std::isnan(difference); }

}  // namespace

float ClampToRange(float a, const TRange<float>& range) {
    const float lo = std::min(range.min, range.max), hi = std::max(range.min, range.max);
    if (range.min != kNoLowerLimit && a < lo) return lo;
    if (range.max != kNoUpperLimit && a > hi) return hi;
    return a;
}

// The result is not clamped, so callers clamp the value first. A reversed range works too: 4 in
// 10..2 gives (4 - 10) / (2 - 10) = 0.75. A range without width answers 0 instead of dividing by
// zero.
float RangePosition(float a, const TRange<float>& range) {
    if (range.min < range.max - kEpsilon || range.min > range.max + kEpsilon)
        return (a - range.min) / (range.max - range.min);
    return 0.0f;
}

PropertySet* LensKitApplier::AgentProps() const {
    Agent* agent = mpCamera ? mpCamera->GetAgent() : nullptr;
    return agent ? agent->mhAgentProps.GetObject() : nullptr;
}

PropertySet* LensKitApplier::Transient() const {
    Agent* agent = mpCamera ? mpCamera->GetAgent() : nullptr;
    return agent ? &agent->mAgentTransientProps : nullptr;
}

float LensKitApplier::KitFloat(Symbol key, float fallback) {
    return FloatOf(mhLensKit.GetObject(), key, fallback);
}

// Results go to the agent's own properties, while GetCameraFloat reads the lens position from the
// transient ones. Without an agent or loaded properties the write is dropped.
void LensKitApplier::WriteCamera(Symbol key, float value) {
    if (PropertySet* props = AgentProps()) props->SetKeyValue(key, value);
}

// On failure the output keeps what the caller put there; the callers here preset 0..0.
bool LensKitApplier::GetKitRange(Symbol key, TRange<float>& out) {
    PropertySet* kit = mhLensKit.GetObject();
    const TRange<float>* range = kit ? kit->GetKeyValue<TRange<float>>(key, true) : nullptr;
    if (!range) return false;
    out = *range;
    return true;
}

bool LensKitApplier::GetCameraFloat(Symbol key, float& out) {
    PropertySet* transient = Transient();
    const float* value = transient ? transient->GetKeyValue<float>(key, true) : nullptr;
    if (!value) return false;
    out = *value;
    return true;
}

// Answers false when the agent opted out or has no loaded kit, and no camera key is written then.
// Properties that are not loaded answer true, also without a write.
bool LensKitApplier::Apply(const Handle<PropertySet>& agentProps) {
    PropertySet* props = agentProps.GetObject();
    if (!props) return true;
    const Handle<PropertySet> optOut(kOptOutFile);
    // The opt-out file itself is recognised by name here; the parent test below covers the sets
    // that inherit from it.
    if (agentProps.GetObjectInfo() && agentProps.GetObjectInfo()->GetName() == kOptOutFile) return false;
    if (props->IsMyParent(optOut, true)) return false;
    const Handle<PropertySet>* kit = props->GetKeyValue<Handle<PropertySet>>(Camera::kLensKitKey, true);
    if (!kit) return false;
    mhLensKit = *kit;
    if (!mhLensKit.GetObject()) return false;
    // Zoom must come first: UpdateFocus needs the mZoom, mFocalLength, mbFixedFocalLength and
    // mLensValues it sets. UpdateAperture then fills the range and position that UpdateFocus turns
    // back into an f-number.
    UpdateZoom();
    TRange<float> fRange(0.0f, 0.0f);
    float aperture = 0.0f;
    UpdateAperture(fRange, aperture);
    UpdateFocus(fRange, aperture);
    return true;
}

void LensKitApplier::UpdateZoom() {
    const float f = KitFloat(kFocalLengthKey, 1.0f);
    TRange<float> range(0.0f, 0.0f);
    GetKitRange(kFocalRangeKey, range);
    float zoom = 0.0f;
    // A zoom set on the camera is used as it stands, unclamped, and overrides the kit's focal
    // length. Otherwise the kit's length is clamped and placed in the range: 35 in 24..70 gives 11
    // / 46, about 0.24.
    mZoom = GetCameraFloat(kZoomKey, zoom) ? zoom : RangePosition(ClampToRange(f, range), range);
    mbFixedFocalLength = std::fabs(range.min - range.max) <= kEpsilon;
    mFocalLength = range.min + (range.max - range.min) * mZoom;
    // The factor is 2 * 180 / pi, which turns the half angle in radians into a full angle in
    // degrees. A focal length of 50 gives about 46.8.
    WriteCamera(Symbol("Field of View"), std::atan(21.633308f / mFocalLength) * 114.59155f);
    PropertySet* kit = mhLensKit.GetObject();
    PropertySet* shortEnd = kit ? kit->GetKeyPropertySetValue(kShortEndKey, true) : nullptr;
    PropertySet* longEnd = kit ? kit->GetKeyPropertySetValue(kLongEndKey, true) : nullptr;
    for (uint64_t key : kInterpolationOrder)
        InterpolateLensValue(Symbol(key), shortEnd, longEnd);
}

void LensKitApplier::InterpolateLensValue(Symbol key, PropertySet* shortEnd, PropertySet* longEnd) {
    // An end that lacks the key counts as 0, so a value present only at the long end grows from 0
    // with the zoom.
    const float a = FloatOf(shortEnd, key, 0.0f), b = FloatOf(longEnd, key, 0.0f);
    mLensValues[key] = a + (b - a) * mZoom;
}

void LensKitApplier::UpdateAperture(TRange<float>& outRange, float& outPosition) {
    GetKitRange(kFNumberRangeKey, outRange);
    const float n = KitFloat(kFNumberKey, 0.0f);
    // For f/8 in 2.8..22 the position is 5.2 / 19.2, about 0.27. UpdateFocus reverses this, so it
    // works with the clamped f-number.
    outPosition = RangePosition(ClampToRange(n, outRange), outRange);
    WriteCamera(kApertureKey, outPosition);
}

void LensKitApplier::UpdateFocus(const TRange<float>& fRange, float aperturePosition) {
    TRange<float> range(0.0f, 0.0f);
    GetKitRange(kFocusRangeKey, range);
    // At zoom 0 the blend would return the short end's range unchanged, so the long end is not
    // read. At zoom 0.5, minimums of 0.5 and 1.5 blend to 1.0.
    if (!mbFixedFocalLength && std::fabs(mZoom) > kEpsilon) {
        TRange<float> longEnd(0.0f, 0.0f);
        GetKitRange(kLongEndFocusRangeKey, longEnd);
        range = TRange<float>(range.min + (longEnd.min - range.min) * mZoom,
                              range.max + (longEnd.max - range.max) * mZoom);
    }
    PropertySet* transient = Transient();
    const bool* byDistance = transient ? transient->GetKeyValue<bool>(kFocusByDistanceKey, true) : nullptr;
    float distance = 0.0f, s = 0.0f, g = 0.0f;
    // A missing flag means focus by distance. If the flag is false or no distance is set, the
    // focus position decides instead.
    if ((!byDistance || *byDistance) && GetCameraFloat(kFocusDistanceKey, distance)) {
        s = ClampToRange(distance, range);
        g = RangePosition(s, range);
    } else {
        // The default survives a failed lookup, so a camera without a focus position focuses at
        // the far end of the range.
        g = 1.0f;
        GetCameraFloat(kFocusPositionKey, g);
        s = range.min + (range.max - range.min) * g;
    }
    const float n = fRange.min + (fRange.max - fRange.min) * aperturePosition;
    ApplyDepthOfField(mFocalLength, s, n, KitFloat(kFocusMarginKey, 0.0f));
    for (const Shaping& shaping : kShaping) {
        const float p = mLensValues[shaping.mAtZero], q = mLensValues[shaping.mAtOne];
        // The shaping values were already blended by zoom; this second blend, by focus position,
        // makes each written key depend on both.
        WriteCamera(shaping.mCameraKey, p + (q - p) * g);
    }
}

void LensKitApplier::ApplyDepthOfField(float fmm, float s, float n, float m) {
    const float f = fmm * 0.001f;
    // This is the hyperfocal distance in metres, with f in metres and fmm in millimetres. For 50
    // mm at f/2 it is 2500 * 0.0263 + 0.05, about 65.84.
    const float h = fmm * fmm * (0.052631583f / n) + f;
    float farClip = m, nearClip = m;
    GetCameraFloat(Camera::kFarClipKey, farClip);
    GetCameraFloat(Camera::kNearClipKey, nearClip);
    auto limitToClips = [&](float v) {
        // NaN is caught here because it would pass both comparisons. The far clip is tested last,
        // so it wins if the two planes are crossed.
        if (v < nearClip || std::isnan(v)) v = nearClip;
        if (v >= farClip) v = farClip;
        return v;
    };
    // With h = 65.84, f = 0.05 and s = 10 the far limit is about 11.78. When s meets h the divisor
    // vanishes and the far clip stands in.
    float limit = InsideLimit(h - s) ? s * (h - f) / (h - s) : farClip;
    // The margin guarantees a sharp zone around the focus: with m = 2 the far limit 11.78 is
    // pushed out to 12, and the near limit 8.69 below is pulled in to 8.
    float farDistance = s + m > limit ? s + m : limit;
    farDistance = limitToClips(farDistance);
    limit = InsideLimit(h + s - 2.0f * f) ? s * (h - f) / (h + s - 2.0f * f) : nearClip;
    float nearDistance = s - m < limit ? s - m : limit;
    nearDistance = limitToClips(nearDistance);
    WriteCamera(Camera::kDOFFarKey, farDistance);
    WriteCamera(Camera::kDOFNearKey, nearDistance);
}

// The property set argument is ignored; the agent's own handle is used. A camera without an agent
// counts as handled and answers true.
bool LensKitApplier::ApplyToCamera(Camera* camera, PropertySet*) {
    Agent* agent = camera ? camera->GetAgent() : nullptr;
    if (!agent) return true;
    LensKitApplier applier(camera);
    return applier.Apply(agent->mhAgentProps);
}
