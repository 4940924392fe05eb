// Animated locations: the key arithmetic of KeyframedValue<LocationInfo>
// (blends through LocationInfo::Lerp, splines through the world transforms,
// re-expressed against the first location's attachment node) and the
// preference behind LocationInfo::InterpolateInLocalSpace.
#pragma once

#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/script/runtime/objects/locationinfo.h"

namespace LocationInfoValues {
// The location at u of the spline segment p1 -> p2; the default location
// while locations interpolate in local space.
LocationInfo EvaluateLocationSpline(const LocationInfo& p0, const LocationInfo& p1, const LocationInfo& p2,
                                    const LocationInfo& p3, float u);
// a copy of `a` blended toward `b` by t.
LocationInfo LerpLocation(const LocationInfo& a, const LocationInfo& b, float t);
// The derivative at u of the spline segment p1 -> p2: the transform spline's
// derivative pair re-expressed against p1's attachment node as a transform
// would be, carrying p1's agent and node; the default location while
// locations interpolate in local space.
LocationInfo EvaluateLocationSplineDerivative(const LocationInfo& p0, const LocationInfo& p1,
                                              const LocationInfo& p2, const LocationInfo& p3, float u);
}  // namespace LocationInfoValues

template <>
struct KeyframedArithmetic<LocationInfo> {
    static constexpr bool kDefined = true;
    static LocationInfo Linear(const LocationInfo& lo, const LocationInfo& hi, float u) {
        return LocationInfoValues::LerpLocation(lo, hi, u);
    }
    // `from` mirrored away from `to`.
    static LocationInfo Extrapolated(const LocationInfo& from, const LocationInfo& to) {
        return LocationInfoValues::LerpLocation(to, from, 2.0f);
    }
    static LocationInfo Curve(const LocationInfo& p0, const LocationInfo& p1, const LocationInfo& p2,
                              const LocationInfo& p3, float u) {
        return LocationInfoValues::EvaluateLocationSpline(p0, p1, p2, p3, u);
    }
    // A linear segment's slope: unattached, rotation (0, 0, 0, recip), no
    // translation, whatever the two keys hold.
    static LocationInfo LinearSlope(const LocationInfo&, const LocationInfo&, float recip) {
        Transform slope;
        slope.mRot = Quaternion(0.0f, 0.0f, 0.0f, recip);
        slope.mTrans = Vector3(0.0f, 0.0f, 0.0f);
        return LocationInfo(String(), Symbol(), slope);
    }
    static LocationInfo CurveSlope(const LocationInfo& p0, const LocationInfo& p1, const LocationInfo& p2,
                                   const LocationInfo& p3, float u) {
        return LocationInfoValues::EvaluateLocationSplineDerivative(p0, p1, p2, p3, u);
    }
};

QV_DECLARE_INSTANCE(KeyframedValue<LocationInfo>);
