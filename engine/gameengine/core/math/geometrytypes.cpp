// BoundingBox operations (extents, faces, segment and triangle tests) and
// the evaluation of a cubic segment, the bounding-sphere merge, the polar triple as a vector.
#include "gameengine/core/math/geometrytypes.h"

#include <cfloat>
#include <cmath>

#include "gameengine/core/math/geometry.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/math/transform.h"

namespace {

float& Axis(Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
float Axis(const Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// A face as a bound on one axis, named by an outcode bit or a face code.
struct FacePlane {
    uint32_t code;
    int axis;
    bool isMax;
};
// The faces of the segment tests by outcode bit, in the order they are tried.
constexpr FacePlane kSegmentFaces[6] = {
    {eOutcode_BelowMinX, 0, false}, {eOutcode_AboveMaxX, 0, true},  {eOutcode_BelowMinY, 1, false},
    {eOutcode_AboveMaxY, 1, true},  {eOutcode_BelowMinZ, 2, false}, {eOutcode_AboveMaxZ, 2, true},
};

// Where the line start + (end - start) t meets the face's plane, and whether
// that point lies on the face. The parameter is the distance to the plane
// times the reciprocal of the axis's direction component (not a division:
// the two round differently). The point is put exactly on the plane, so the
// face lookup of it (1e-6 tolerance) names the face crossed even for a long
// segment, whose computed coordinate would miss the plane by more than that.
bool CrossFace(const BoundingBox& box, const FacePlane& face, const Vector3& start, const Vector3& end,
               Vector3& point, float& t) {
    const float plane = Axis(face.isMax ? box.mMax : box.mMin, face.axis);
    const float reciprocal = 1.0f / (Axis(end, face.axis) - Axis(start, face.axis));
    t = (plane - Axis(start, face.axis)) * reciprocal;
    point = start + (end - start) * t;
    Axis(point, face.axis) = plane;
    for (int other = 0; other < 3; ++other) {
        if (other == face.axis) continue;
        const float v = Axis(point, other);
        if (!(v >= Axis(box.mMin, other) && v <= Axis(box.mMax, other))) return false;
    }
    return true;
}

// The axis and bound of a face code; false for a code that names no face.
// Specified with no engine user named: GetFaceCenter's and MoveFace's face.
bool FaceAxis(uint32_t face, int& axis, bool& isMax) {
    static constexpr FacePlane kFaces[6] = {
        {eFace_PosY, 1, true},  {eFace_NegY, 1, false}, {eFace_PosX, 0, true},
        {eFace_NegX, 0, false}, {eFace_PosZ, 2, true},  {eFace_NegZ, 2, false},
    };
    for (const FacePlane& f : kFaces) {
        if (f.code != face) continue;
        axis = f.axis;
        isMax = f.isMax;
        return true;
    }
    return false;
}

// Specified with no engine user named: GetFaceOfPoint's tolerance.
bool Near(float a, float b) { return std::fabs(a - b) <= 1e-6f; }

}  // namespace

void BoundingBox::SetEmpty() {
    mMin = {FLT_MAX, FLT_MAX, FLT_MAX};
    mMax = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
}

void BoundingBox::Extend(const Vector3& p) {
    for (int axis = 0; axis < 3; ++axis) {
        if (Axis(mMin, axis) >= Axis(p, axis)) Axis(mMin, axis) = Axis(p, axis);
        if (Axis(mMax, axis) < Axis(p, axis)) Axis(mMax, axis) = Axis(p, axis);
    }
}

void BoundingBox::FixInverted() {
    for (int axis = 0; axis < 3; ++axis) {
        if (!(Axis(mMax, axis) >= Axis(mMin, axis))) Axis(mMin, axis) = Axis(mMax, axis) = 0.0f;
    }
}

BoundingBox& BoundingBox::Merge(const BoundingBox& other) {
    for (int axis = 0; axis < 3; ++axis) {
        if (Axis(other.mMin, axis) - Axis(mMin, axis) < 0.0f) Axis(mMin, axis) = Axis(other.mMin, axis);
        if (!(Axis(mMax, axis) - Axis(other.mMax, axis) > 0.0f)) Axis(mMax, axis) = Axis(other.mMax, axis);
    }
    return *this;
}

void BoundingBox::ClampPoint(Vector3& out, const Vector3& p) const {
    out = {std::fmin(std::fmax(p.x, mMin.x), mMax.x), std::fmin(std::fmax(p.y, mMin.y), mMax.y),
           std::fmin(std::fmax(p.z, mMin.z), mMax.z)};
}

uint32_t BoundingBox::GetOutcode(const Vector3& p) const {
    uint32_t code = 0;
    if (p.y < mMin.y)
        code |= eOutcode_BelowMinY;
    else if (p.y > mMax.y)
        code |= eOutcode_AboveMaxY;
    if (p.x < mMin.x)
        code |= eOutcode_BelowMinX;
    else if (p.x > mMax.x)
        code |= eOutcode_AboveMaxX;
    if (p.z < mMin.z)
        code |= eOutcode_BelowMinZ;
    else if (p.z > mMax.z)
        code |= eOutcode_AboveMaxZ;
    return code;
}

bool BoundingBox::IntersectsSphere(const Sphere& sphere) const {
    Vector3 nearest;
    ClampPoint(nearest, sphere.mCenter);
    return (nearest - sphere.mCenter).LengthSquared() <= sphere.mRadius * sphere.mRadius;
}

void BoundingBox::GetBoundingSphere(Sphere& out) const {
    out.mCenter = (mMin + mMax) * 0.5f;
    out.mRadius = (mMax - mMin).Length() * 0.5f;
}

bool BoundingBox::IntersectsTriangle(const Vector3& a, const Vector3& b, const Vector3& c) const {
    const uint32_t ca = GetOutcode(a), cb = GetOutcode(b), cc = GetOutcode(c);
    if (ca & cb & cc) return false;
    if (ca == 0 || cb == 0 || cc == 0) return true;
    if (TestSegment(a, b, ca ^ cb) || TestSegment(b, c, cb ^ cc) || TestSegment(c, a, ca ^ cc)) return true;

    // The triangle may still cut the box without an edge entering it: test
    // its plane against the four main diagonals.
    const Vector3 n = Cross(b - a, c - a);
    const float d = -Dot(n, a);
    const Vector3 diagonals[4][2] = {
        {mMin, mMax},
        {{mMin.x, mMin.y, mMax.z}, {mMax.x, mMax.y, mMin.z}},
        {{mMin.x, mMax.y, mMin.z}, {mMax.x, mMin.y, mMax.z}},
        {{mMin.x, mMax.y, mMax.z}, {mMax.x, mMin.y, mMin.z}},
    };
    for (const auto& diagonal : diagonals) {
        const float s0 = Dot(n, diagonal[0]) + d;
        const float s1 = Dot(n, diagonal[1]) + d;
        if ((s0 >= 0.0f) == (s1 >= 0.0f)) continue;
        const Vector3 crossing = diagonal[0] + (diagonal[1] - diagonal[0]) * (s0 / (s0 - s1));
        if (PointInTriangle(crossing, a, b, c)) return true;
    }
    return false;
}

void BoundingBox::GetTransformedCorners(Vector3 out[8], const Matrix4& m) const {
    const Vector3 corners[8] = {
        {mMin.x, mMin.y, mMin.z}, {mMin.x, mMin.y, mMax.z}, {mMin.x, mMax.y, mMax.z},
        {mMin.x, mMax.y, mMin.z}, {mMax.x, mMin.y, mMin.z}, {mMax.x, mMin.y, mMax.z},
        {mMax.x, mMax.y, mMax.z}, {mMax.x, mMax.y, mMin.z},
    };
    for (int i = 0; i < 8; ++i)
        out[i] = corners[i] * m;
}

bool BoundingBox::ContainsPlacedBox(const Transform& xfThis, const BoundingBox& b,
                                    const Transform& xfB) const {
    const Transform relative = xfB.RelativeTo(xfThis);
    const Vector3 lo = b.mMin * relative;
    const Vector3 hi = b.mMax * relative;
    for (int i = 0; i < 8; ++i) {
        const Vector3 p{(i & 4) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 1) ? hi.z : lo.z};
        if (!(p.x >= mMin.x && p.x <= mMax.x && p.y >= mMin.y && p.y <= mMax.y && p.z >= mMin.z &&
              p.z <= mMax.z))
            return false;
    }
    return true;
}

void BoundingBox::MoveFace(uint32_t face, const Vector3& delta) {
    int axis;
    bool isMax;
    if (FaceAxis(face, axis, isMax)) Axis(isMax ? mMax : mMin, axis) += Axis(delta, axis);
}

void BoundingBox::GetFaceCenter(Vector3& out, uint32_t face) const {
    out = (mMin + mMax) * 0.5f;
    int axis;
    bool isMax;
    if (FaceAxis(face, axis, isMax))
        Axis(out, axis) = Axis(isMax ? mMax : mMin, axis);
    else
        out.z = mMax.z;
}

uint32_t BoundingBox::GetFaceOfPoint(const Vector3& p) const {
    if (Near(p.z, mMax.z)) return eFace_PosZ;
    if (Near(p.z, mMin.z)) return eFace_NegZ;
    if (Near(p.x, mMax.x)) return eFace_PosX;
    if (Near(p.x, mMin.x)) return eFace_NegX;
    if (Near(p.y, mMax.y)) return eFace_PosY;
    return eFace_NegY;
}

uint32_t BoundingBox::RayHitFace(const Vector3& origin, const Vector3& direction, Vector3* hit) const {
    Vector3 point = origin;
    const uint32_t c0 = GetOutcode(origin);
    if (c0 != 0) {
        const Vector3 end = origin + direction * 1000.0f;
        const uint32_t c1 = GetOutcode(end);
        if (c0 & c1) return 0;
        float t;
        if (!IntersectSegment(origin, end, c0 ^ c1, point, t)) return 0;
    }
    if (hit) *hit = point;
    return GetFaceOfPoint(point);
}

bool BoundingBox::IntersectSegment(const Vector3& start, const Vector3& end, uint32_t outcodeMask,
                                   Vector3& point, float& parameter) const {
    float best = 2.0f;
    bool found = false;
    for (const FacePlane& face : kSegmentFaces) {
        if (!(outcodeMask & face.code)) continue;
        Vector3 p;
        float t;
        if (CrossFace(*this, face, start, end, p, t) && t < best) {
            best = t;
            point = p;
            found = true;
        }
    }
    if (found) parameter = best;
    return found;
}

bool BoundingBox::TestSegment(const Vector3& start, const Vector3& end, uint32_t outcodeMask) const {
    for (const FacePlane& face : kSegmentFaces) {
        Vector3 p;
        float t;
        if ((outcodeMask & face.code) && CrossFace(*this, face, start, end, p, t)) return true;
    }
    return false;
}

bool BoundingBox::HitTestSegment(const Vector3& start, const Vector3& end, float& fraction) const {
    const uint32_t startCode = GetOutcode(start);
    if (startCode == 0) {
        fraction = 0.0f;
        return true;
    }
    const uint32_t endCode = GetOutcode(end);
    if (endCode == 0) {
        fraction = 1.0f;
        return true;
    }
    if (startCode & endCode) return false;
    Vector3 point;
    return IntersectSegment(start, end, startCode ^ endCode, point, fraction);
}

uint32_t NextBoxFace(uint32_t face, bool forward) {
    static constexpr uint32_t kCycle[6] = {eFace_PosY, eFace_PosZ, eFace_NegX,
                                           eFace_NegZ, eFace_PosX, eFace_NegY};
    for (int i = 0; i < 6; ++i)
        if (kCycle[i] == face) return kCycle[(i + (forward ? 1 : 5)) % 6];
    return 0;
}

Vector3 CubicSegment::Evaluate(float t) const {
    const float u = Clamp(t, 0.0f, 1.0f);  // NaN gives 0
    return ((mA * u + mB) * u + mC) * u + mD;
}

namespace {

// Radius 0 and not-a-number radii stand for "no sphere yet".
bool IsEmptyRadius(float radius) { return radius == 0.0f || std::isnan(radius); }

constexpr float kSphereTolerance = 1.0001f;

}  // namespace

bool Sphere::Contains(const Sphere& other) const {
    if (IsEmptyRadius(other.mRadius)) return true;
    return !(Length(other.mCenter - mCenter) + other.mRadius > mRadius * kSphereTolerance);
}

Sphere& Sphere::Merge(const Sphere& other) {
    if (IsEmptyRadius(mRadius)) return *this = other;
    const float e = Length(other.mCenter - mCenter);
    if (e + mRadius <= other.mRadius * kSphereTolerance) return *this = other;
    if (Contains(other)) return *this;
    const float g = (other.mRadius + e - mRadius) * 0.5f / e;
    mCenter = mCenter + (other.mCenter - mCenter) * g;
    mRadius = (e + mRadius + other.mRadius) * 0.5f;
    return *this;
}

Vector3 Polar::ToVector3() const {
    const float flat = mR * std::cos(mPhi);
    return {flat * std::sin(mTheta), mR * std::sin(mPhi), flat * std::cos(mTheta)};
}
