// Geometry queries and solvers.
#include "gameengine/core/math/geometry.h"

#include <cmath>
#include <initializer_list>

namespace {

// Specified with no engine user named: a step of the segment and triangle queries.
float DistanceSquared(const Vector3& a, const Vector3& b) { return (a - b).LengthSquared(); }

// A point placed by a transform, taken back into the frame of another.
// Specified with no engine user named: a step of the placed sphere and box tests.
Vector3 IntoFrame(const Vector3& worldPoint, const Transform& frame) {
    // Undoes a placement in reverse order: placing rotates and then adds the translation, so the
    // translation comes off first. The conjugate equals the inverse only for a unit quaternion, so
    // mRot must be normalized.
    return (worldPoint - frame.mTrans) * frame.mRot.Conjugate();
}

// The local axes of a rotation.
void RotationAxes(const Quaternion& q, Vector3 axes[3]) {
    axes[0] = Vector3(1.0f, 0.0f, 0.0f) * q;
    axes[1] = Vector3(0.0f, 1.0f, 0.0f) * q;
    axes[2] = Vector3(0.0f, 0.0f, 1.0f) * q;
}

// The point at parameter s from start to end; true when s lay outside (0, 1)
// or was not a number and the nearer end was taken.
bool PointAtClamped(const Vector3& start, const Vector3& end, float s, Vector3& out) {
    // The order of the comparisons handles a parameter that is not a number: it fails both tests
    // and drops to the start point, reported as clamped.
    if (s >= 1.0f) {
        out = end;
        return true;
    }
    if (s > 0.0f) {
        out = start + (end - start) * s;
        return false;
    }
    out = start;
    return true;
}

float LargestCornerRadius(const BoundingBox& box) {
    return std::sqrt(std::fmax(box.mMin.LengthSquared(), box.mMax.LengthSquared()));
}

}  // namespace

float DistancePointToLine(const Vector3& a, const Vector3& b, const Vector3& p) {
    // The cross product's length is the area of the parallelogram on b - a and a - p; dividing by
    // the base leaves its height, the distance. a and b must differ, or there is no base to divide
    // by.
    return Cross(a - p, b - a).Length() / (b - a).Length();
}

void ClosestPointOnSegment(Vector3& out, const Vector3& a, const Vector3& b, const Vector3& p) {
    const Vector3 ab = b - a;
    // This is the position along the segment times its squared length, so both ends can be tested
    // before any division. With a = (0,0,0), b = (4,0,0), p = (1,3,0) it is 4 against 16, giving
    // ratio 0.25 and the point (1,0,0).
    const float dot = Dot(ab, p - a);
    const float lengthSquared = ab.LengthSquared();
    // A zero dot product also covers a == b, where the ratio is not a number.
    if (dot <= 0.0f)
        out = a;
    else if (dot > lengthSquared)
        out = b;
    else
        out = a + ab * (dot / lengthSquared);
}

void ClosestPointOnRay(Vector3& out, const Vector3& origin, const Vector3& direction, const Vector3& p) {
    const float dot = Dot(direction, p - origin);
    const float lengthSquared = direction.LengthSquared();
    // Dividing by the squared length means direction need not be a unit vector. A zero direction
    // yields the origin instead of 0 / 0.
    out = (dot >= 0.0f && lengthSquared > 0.0f) ? origin + direction * (dot / lengthSquared) : origin;
}

void ClosestPointsBetweenSegments(const Vector3& p0, const Vector3& p1, const Vector3& q0, const Vector3& q1,
                                  Vector3& a, Vector3* b) {
    const Vector3 d1 = p1 - p0;
    const Vector3 d2 = q1 - q0;
    const Vector3 r = q0 - p0;
    // n is perpendicular to both segments, so crossing r with one direction and dotting with n
    // isolates the parameter on the other line. For P (0,0,0)-(2,0,0) and Q (1,-1,1)-(1,1,1), n is
    // (0,0,4), both dot products are 8 and s = t = 0.5.
    const Vector3 n = Cross(d1, d2);
    const float k = 1.0f / n.LengthSquared();

    // Parallel segments make s and t not numbers; they fall to the clamped ends.
    const bool sClamped = PointAtClamped(p0, p1, Dot(Cross(r, d2), n) * k, a);
    Vector3 onQ;
    const bool tClamped = PointAtClamped(q0, q1, Dot(Cross(r, d1), n) * k, onQ);

    // A clamped end is no longer the partner of the other line's point, so that one is projected
    // again. The order matters: a is corrected from onQ first, and b is then taken from the
    // corrected a. Both steps run for parallel segments.
    if (tClamped) ClosestPointOnSegment(a, p0, p1, onQ);
    if (b) {
        if (sClamped)
            ClosestPointOnSegment(*b, q0, q1, a);
        else
            *b = onQ;
    }
}

bool CollinearSegmentsOverlap(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3,
                              int& first, int& second) {
    const Vector3 dir = (p1 - p0).Normalized();
    for (const Vector3* p : {&p2, &p3}) {
        // An endpoint within about 0.03 of p0 (0.001 is a squared distance) skips the angle test,
        // as so short an offset gives no reliable direction. The absolute value accepts points on
        // either side of p0.
        if (DistanceSquared(*p, p0) > 0.001f && std::fabs(Dot(dir, (*p - p0).Normalized())) < 0.99999f)
            return false;
    }

    const Vector3 q = p3 - p2;
    const Vector3 d = p1 - p0;
    // t0 and t1 place p0 and p1 along p2-p3; u2 and u3 place p2 and p3 along p0-p1. A value in [0,
    // 1] means that endpoint lies on the other segment.
    const float t0 = Dot(p0 - p2, q) / q.LengthSquared();
    const float t1 = Dot(p1 - p2, q) / q.LengthSquared();
    const float u2 = Dot(p2 - p0, d) / d.LengthSquared();
    const float u3 = Dot(p3 - p0, d) / d.LengthSquared();
    // Both ends of P beyond the same end of Q means no shared length. Segments that only touch end
    // to end are rejected too: 0..1 against 1..2 gives t0 = -1 and t1 = 0.
    if ((t0 >= 0.99999f && t1 >= 0.99999f) || (t0 <= 1e-5f && t1 <= 1e-5f)) return false;

    auto in = [](float v) { return v >= 0.0f && v <= 1.0f; };
    struct Choice {
        bool hit;
        int first, second;
    };
    // Full containment comes first, then the partial overlaps for each pairing of directions. On
    // one axis, P = 0..2 and Q = 1..3 give t1 = 0.5 and u2 = 0.5 as the only values in range, so
    // the result is 2 and 1.
    const Choice choices[] = {
        {in(t0) && in(t1), 0, 1}, {in(u2) && in(u3), 2, 3}, {in(t0) && in(u3), 0, 3},
        {in(t1) && in(u2), 2, 1}, {in(t1) && in(u3), 1, 3}, {in(t0) && in(u2), 0, 2},
    };
    for (const Choice& c : choices) {
        if (c.hit) {
            first = c.first;
            second = c.second;
            return true;
        }
    }
    return false;
}

bool IntersectRayPlane(const Vector3& a, const Vector3& b, const Vector4& plane, Vector3& hit) {
    const Vector3 normal = plane.xyz();
    const Vector3 dir = (b - a).Normalized();
    const float den = Dot(dir, normal);
    if (den == 0.0f || std::isnan(den)) return false;
    // normal * -w is a point on the plane only when the normal has unit length. As dir is
    // normalized, e is the distance from a; b sets only the direction, so the hit may lie beyond
    // it. From (0,0,5) toward (0,0,4) with plane (0,0,1,-2), e = -3 / -1 = 3.
    const float e = Dot(normal * -plane.w - a, normal) / den;
    if (!(e >= 0.0f)) return false;
    hit = a + dir * e;
    return true;
}

bool PointInTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c) {
    // The normal follows the winding of a, b, c, so the three sign tests work for either winding.
    const Vector3 n = Cross(b - a, c - b).Normalized();
    return Dot(Cross(b - a, p - a), n) >= 0.0f && Dot(Cross(c - b, p - b), n) >= 0.0f &&
           Dot(Cross(a - c, p - c), n) >= 0.0f;
}

void ClosestPointOnTriangle(Vector3& out, const Vector3& p, const Vector3& a, const Vector3& b,
                            const Vector3& c) {
    const Vector3 n = Cross(b - a, c - a).Normalized();
    // Removing the offset along n puts the point on the plane. If it then lies in the triangle it
    // is the answer, otherwise the nearest point is on an edge.
    const Vector3 projected = p - n * Dot(n, p - a);
    if (PointInTriangle(projected, a, b, c)) {
        out = projected;
        return;
    }
    // The first edge seeds the best result and the other two replace it only when strictly nearer.
    // p is read again after out is written, so the two must not be the same object.
    ClosestPointOnSegment(out, a, b, p);
    float best = DistanceSquared(out, p);
    const Vector3* edges[2][2] = {{&b, &c}, {&c, &a}};
    for (const auto& edge : edges) {
        Vector3 candidate;
        ClosestPointOnSegment(candidate, *edge[0], *edge[1], p);
        const float d = DistanceSquared(candidate, p);
        if (d < best) {
            best = d;
            out = candidate;
        }
    }
}

float TriangleArea2D(const Vector2& a, const Vector2& b, const Vector2& c) {
    return ((c.y - a.y) * (b.x - a.x) - (b.y - a.y) * (c.x - a.x)) * 0.5f;
}

float TriangleArea3D(const Vector3& a, const Vector3& b, const Vector3& c) {
    return Cross(b - a, c - a).Length() * 0.5f;
}

float HalfCross2D(const Vector2& u, const Vector2& v) { return (u.x * v.y - u.y * v.x) * 0.5f; }

void MulSymmetric2x2(Vector2& out, const Vector2& v, const float m[3]) {
    out = {m[0] * v.x + m[1] * v.y, m[1] * v.x + m[2] * v.y};
}

float TriangleArea2DTransformed(const Vector2& a, const Vector2& b, const Vector2& c, const float m[3]) {
    Vector2 u, v;
    // Only edge vectors are transformed, so the triangle's position has no effect. The signed area
    // scales by the determinant: m = (2, 0, 3) turns an area of 0.5 into 3.
    MulSymmetric2x2(u, b - a, m);
    MulSymmetric2x2(v, c - a, m);
    return HalfCross2D(u, v);
}

float PolygonArea(const Vector3* points, int count) {
    if (!points || count < 1) return 0.0f;
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
        const Vector3& next = points[(i + 1) % count];
        // Adding count before subtracting 1 keeps the index from going negative at i = 0.
        const Vector3& prev = points[(i + count - 1) % count];
        sum += points[i].x * (next.y - prev.y);
    }
    return sum * 0.5f;
}

bool PointInPolygon2D(int count, const Vector3* vertices, const Vector3& point) {
    if (!vertices || count < 3) return false;
    bool inside = false;
    // j trails i by one and starts at the last vertex, so the closing edge is included.
    for (int i = 0, j = count - 1; i < count; j = i++) {
        const Vector3& a = vertices[i];
        const Vector3& b = vertices[j];
        // The crossing test only divides where the edge spans the point's y.
        if ((point.y < a.y) != (point.y < b.y) && point.x < (point.y - a.y) * (b.x - a.x) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

bool SolveQuadratic(float a, float b, float c, float& r1, float& r2) {
    const float disc = b * b - 4.0f * a * c;
    if (!(disc > 0.0f)) return false;
    const float s = b >= 0.0f ? 0.5f : -0.5f;
    // s takes the sign of b so that both terms add up and no digits cancel; the second root then
    // follows from the product of the roots, c / a. For x^2 - 3x + 2, q = 1.5 + 0.5 = 2, giving r1
    // = 2 and r2 = 1. The roots are not sorted, and a must not be 0.
    const float q = -b * 0.5f - s * std::sqrt(disc);
    r1 = q / a;
    r2 = c / q;
    return true;
}

int SolveCubic(float a, float b, float c, float d, float& r1, float& r2, float& r3) {
    // Cardano on the depressed cubic, in double so the case thresholds see
    // the true discriminant rather than float noise.
    const double A = double(a) / d;
    const double B = double(b) / d;
    const double C = double(c) / d;
    // Substituting x = y - e removes the square term and leaves y^3 + 3g y + 2f = 0. The sign of h
    // then selects the case: positive for one real root, negative for three, near zero for
    // repeated roots.
    const double e = C / 3.0;
    const double f = (C * C * C * 2.0 / 27.0 - e * B) / 2.0 + A / 2.0;
    const double g = B / 3.0 - C * C / 9.0;
    const double h = f * f + g * g * g;

    double roots[3] = {0.0, 0.0, 0.0};
    int count;
    if (std::fabs(h) >= 1e-6 && h >= 0.0) {
        // Adding |f| to the square root avoids cancellation, and the sign of f is restored in the
        // next step. r cannot be 0 here because h is at least 1e-6.
        const double r = std::cbrt(std::sqrt(h) + std::fabs(f));
        roots[0] = f > 0.0 ? g / r - r : r - g / r;
        count = 1;
    } else if (std::fabs(h) >= 1e-6) {
        // A negative h means g is negative and f * f is below -g^3, so m stays within the domain
        // of acos. For roots 1, 2 and 3, f = 0 and g = -1/3, so theta is pi / 6; the roots come
        // out as 1, 0 and -1, and subtracting e = -2 gives 3, 2 and 1.
        const double m = -f / std::sqrt(-g * g * g);
        const double theta = std::acos(m) / 3.0;
        const double o = 2.0 * std::sqrt(-g);
        roots[0] = o * std::cos(theta);
        roots[1] = -o * std::cos(theta + 1.0471976);
        roots[2] = -o * std::cos(theta - 1.0471976);
        count = 3;
    } else if (std::fabs(f) >= 1e-6) {
        // A double root is reported once: x^3 - 3x + 2 has f = 1 and h = 0, giving -2 and the
        // double root 1.
        const double o = std::cbrt(-f);
        roots[0] = 2.0 * o;
        roots[1] = -o;
        count = 2;
    } else {
        count = 1;
    }
    // Undoes the substitution for the found roots only, so the unused outputs stay 0.
    for (int i = 0; i < count; ++i)
        roots[i] -= e;
    r1 = float(roots[0]);
    r2 = float(roots[1]);
    r3 = float(roots[2]);
    return count;
}

void ComputeTangentFrame(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector2& uv0,
                         const Vector2& uv1, const Vector2& uv2, Vector3& tangent, Vector3& bitangent) {
    const Vector3 e1 = p1 - p0;
    const Vector3 e2 = p2 - p0;
    const Vector2 d1 = uv1 - uv0;
    const Vector2 d2 = uv2 - uv0;
    // The edges satisfy e1 = d1.x T + d1.y B and e2 = d2.x T + d2.y B; this is the determinant of
    // that system. Its sign is kept in the divisions below, so mirrored texture coordinates give
    // correctly directed vectors. The two results are normalized separately and need not be
    // perpendicular.
    const float det = d1.x * d2.y - d2.x * d1.y;
    if (std::fabs(det) < 1e-8f) {
        tangent = bitangent = Vector3();
        return;
    }
    tangent = (e1 * d2.y - e2 * d1.y) / det;
    bitangent = (e2 * d1.x - e1 * d2.x) / det;
    tangent.Normalize();
    bitangent.Normalize();
}

void ComputeTangent(Vector3& out, const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector2& uv0,
                    const Vector2& uv1, const Vector2& uv2) {
    Vector3 unused;
    ComputeTangentFrame(p0, p1, p2, uv0, uv1, uv2, out, unused);
}

void ComputeBitangent(Vector3& out, const Vector3& p0, const Vector3& p1, const Vector3& p2,
                      const Vector2& uv0, const Vector2& uv1, const Vector2& uv2) {
    Vector3 unused;
    ComputeTangentFrame(p0, p1, p2, uv0, uv1, uv2, unused, out);
}

bool SpheresOverlap(const Sphere& a, const Transform& xfA, const Sphere& b, const Transform& xfB) {
    // The comparison is strict, so spheres that merely touch do not overlap.
    return a.mRadius + b.mRadius > (a.mCenter * xfA - b.mCenter * xfB).Length();
}

bool SphereContainsSphere(const Sphere& a, const Transform& xfA, const Sphere& b, const Transform& xfB) {
    return a.mRadius - b.mRadius > (a.mCenter * xfA - b.mCenter * xfB).Length();
}

bool SphereOverlapsBox(const BoundingBox& box, const Transform& xfBox, const Sphere& sphere,
                       const Transform& xfSphere) {
    // In the box's own frame its faces are axis-aligned, so the test reduces to ranges per axis.
    const Vector3 c = IntoFrame(sphere.mCenter * xfSphere, xfBox);
    const float r = sphere.mRadius;
    return c.x >= box.mMin.x - r && c.x <= box.mMax.x + r && c.y >= box.mMin.y - r && c.y <= box.mMax.y + r &&
           c.z >= box.mMin.z - r && c.z <= box.mMax.z + r;
}

bool SphereInsideBox(const BoundingBox& box, const Transform& xfBox, const Sphere& sphere,
                     const Transform& xfSphere) {
    const Vector3 c = IntoFrame(sphere.mCenter * xfSphere, xfBox);
    const float r = sphere.mRadius;
    // The center must lie in the box shrunk by the radius. When the sphere is wider than the box
    // on some axis, that range is empty and the result is false.
    return c.x >= box.mMin.x + r && c.x <= box.mMax.x - r && c.y >= box.mMin.y + r && c.y <= box.mMax.y - r &&
           c.z >= box.mMin.z + r && c.z <= box.mMax.z - r;
}

bool BoxInsideSphere(const Sphere& sphere, const Transform& xfSphere, const BoundingBox& box,
                     const Transform& xfBox) {
    const Vector3 c = IntoFrame(sphere.mCenter * xfSphere, xfBox);
    // The bits of i choose min or max per axis. A sphere is convex, so holding all eight corners
    // means holding the whole box.
    for (int i = 0; i < 8; ++i) {
        const Vector3 corner{(i & 4) ? box.mMax.x : box.mMin.x, (i & 2) ? box.mMax.y : box.mMin.y,
                             (i & 1) ? box.mMax.z : box.mMin.z};
        if (!((corner - c).Length() < sphere.mRadius)) return false;
    }
    return true;
}

bool TestBoxesOverlap(const BoundingBox& a, const Transform& xfA, const BoundingBox& b,
                      const Transform& xfB) {
    if ((xfA.mTrans - xfB.mTrans).Length() >= LargestCornerRadius(a) + LargestCornerRadius(b)) return false;

    const Vector3 t = ((b.mMin + b.mMax) * 0.5f) * xfB - ((a.mMin + a.mMax) * 0.5f) * xfA;
    const Vector3 ea = (a.mMax - a.mMin) * 0.5f;
    const Vector3 eb = (b.mMax - b.mMin) * 0.5f;
    Vector3 axesA[3], axesB[3];
    RotationAxes(xfA.mRot, axesA);
    RotationAxes(xfB.mRot, axesB);

    auto separates = [&](const Vector3& axis) {
        // The half extents projected on the axis give each box's reach along it. Both sides of the
        // comparison scale with the axis length, so the cross products need no normalizing, and a
        // zero axis from parallel edges compares 0 > 0 and separates nothing.
        const float ra = ea.x * std::fabs(Dot(axesA[0], axis)) + ea.y * std::fabs(Dot(axesA[1], axis)) +
                         ea.z * std::fabs(Dot(axesA[2], axis));
        const float rb = eb.x * std::fabs(Dot(axesB[0], axis)) + eb.y * std::fabs(Dot(axesB[1], axis)) +
                         eb.z * std::fabs(Dot(axesB[2], axis));
        return std::fabs(Dot(t, axis)) > ra + rb;
    };
    // Three face normals per box, then the nine edge-pair cross products below, make up the
    // fifteen axes; one separating axis settles the answer.
    for (int i = 0; i < 3; ++i)
        if (separates(axesA[i]) || separates(axesB[i])) return false;
    for (const Vector3& u : axesA)
        for (const Vector3& v : axesB)
            if (separates(Cross(u, v))) return false;
    return true;
}

void ComputeConeBoundingSphere(Sphere& out, const Vector3& apex, const Vector3& direction, float range,
                               float angle) {
    const float half = angle * 0.5f;
    // Past a half angle of 45 degrees, the sphere is centered on the rim's circle; below that, it
    // passes through both apex and rim. The formulas meet at the limit: for range 10 each gives a
    // radius and center distance of about 7.07.
    if (half > 0.7853982f) {
        out.mCenter = apex + direction * (std::cos(half) * range);
        out.mRadius = std::sin(half) * range;
    } else {
        out.mRadius = range * 0.5f / std::cos(half);
        out.mCenter = apex + direction * out.mRadius;
    }
}
