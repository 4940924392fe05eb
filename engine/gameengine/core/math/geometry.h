// Geometry queries and solvers: closest points, point-in-triangle, areas,
// overlaps of placed spheres and boxes, quadratic and cubic roots, tangent
// frames and the bounding sphere of a cone.
#pragma once

#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/core/math/vector.h"

// Distance from p to the infinite line through a and b.
// Specified with no engine user named.
float DistancePointToLine(const Vector3& a, const Vector3& b, const Vector3& p);
void ClosestPointOnSegment(Vector3& out, const Vector3& a, const Vector3& b, const Vector3& p);
// The origin for points behind it.
// Specified with no engine user named.
void ClosestPointOnRay(Vector3& out, const Vector3& origin, const Vector3& direction, const Vector3& p);
// a on segment p0-p1 and, when asked for, b on q0-q1. Parallel segments give
// the point of P nearest q0 and the point of Q nearest that.
void ClosestPointsBetweenSegments(const Vector3& p0, const Vector3& p1, const Vector3& q0, const Vector3& q1,
                                  Vector3& a, Vector3* b = nullptr);
// True when p0-p1 and p2-p3 lie on one line and overlap; first and second are
// the indices (0 to 3) of the endpoints that bound the shared part.
// Specified with no engine user named.
bool CollinearSegmentsOverlap(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3,
                              int& first, int& second);

// The plane is (normal, d) for the points X with normal . X + d = 0. The ray
// runs from a toward b; false when parallel or the plane lies behind a.
// Specified with no engine user named.
bool IntersectRayPlane(const Vector3& a, const Vector3& b, const Vector4& plane, Vector3& hit);
// Edges included; points off the plane are tested against the prism over
// the triangle.
bool PointInTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c);
// Specified with no engine user named.
void ClosestPointOnTriangle(Vector3& out, const Vector3& p, const Vector3& a, const Vector3& b,
                            const Vector3& c);

// Positive counter-clockwise.
// Specified with no engine user named.
float TriangleArea2D(const Vector2& a, const Vector2& b, const Vector2& c);
// Specified with no engine user named.
float TriangleArea3D(const Vector3& a, const Vector3& b, const Vector3& c);
// Specified with no engine user named.
float HalfCross2D(const Vector2& u, const Vector2& v);
// m = (m0, m1, m2) is the symmetric matrix [[m0, m1], [m1, m2]].
// Specified with no engine user named.
void MulSymmetric2x2(Vector2& out, const Vector2& v, const float m[3]);
// Specified with no engine user named.
float TriangleArea2DTransformed(const Vector2& a, const Vector2& b, const Vector2& c, const float m[3]);
// Signed area of the closed polygon in the x-y plane; 0 for no points.
// Specified with no engine user named.
float PolygonArea(const Vector3* points, int count);
// Even-odd rule in the x-y plane; a point on an edge falls on either side,
// and fewer than three vertices enclose nothing.
bool PointInPolygon2D(int count, const Vector3* vertices, const Vector3& point);

// Real roots of a x^2 + b x + c; false unless there are two distinct ones.
// Specified with no engine user named.
bool SolveQuadratic(float a, float b, float c, float& r1, float& r2);
// Real roots of a + b x + c x^2 + d x^3 (d not 0): the count (1, 2 or 3);
// outputs beyond the count hold 0.
// Specified with no engine user named.
int SolveCubic(float a, float b, float c, float d, float& r1, float& r2, float& r3);

// Unit tangent and bitangent of a textured triangle; both zero when its
// texture coordinates are degenerate.
// Specified with no engine user named.
void ComputeTangentFrame(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector2& uv0,
                         const Vector2& uv1, const Vector2& uv2, Vector3& tangent, Vector3& bitangent);
// Specified with no engine user named.
void ComputeTangent(Vector3& out, const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector2& uv0,
                    const Vector2& uv1, const Vector2& uv2);
// Specified with no engine user named.
void ComputeBitangent(Vector3& out, const Vector3& p0, const Vector3& p1, const Vector3& p2,
                      const Vector2& uv0, const Vector2& uv1, const Vector2& uv2);

// Spheres and boxes placed by transforms (rotation, then translation).
// Specified with no engine user named.
bool SpheresOverlap(const Sphere& a, const Transform& xfA, const Sphere& b, const Transform& xfB);
// Specified with no engine user named.
bool SphereContainsSphere(const Sphere& a, const Transform& xfA, const Sphere& b, const Transform& xfB);
// Specified with no engine user named.
bool SphereOverlapsBox(const BoundingBox& box, const Transform& xfBox, const Sphere& sphere,
                       const Transform& xfSphere);
// Specified with no engine user named.
bool SphereInsideBox(const BoundingBox& box, const Transform& xfBox, const Sphere& sphere,
                     const Transform& xfSphere);
// Specified with no engine user named.
bool BoxInsideSphere(const Sphere& sphere, const Transform& xfSphere, const BoundingBox& box,
                     const Transform& xfBox);
// Separating-axis test of two oriented boxes after a bounding-radius early out.
bool TestBoxesOverlap(const BoundingBox& a, const Transform& xfA, const BoundingBox& b, const Transform& xfB);

// A sphere around a light cone: apex, unit direction, range to the rim of the
// cap, full cone angle in radians.
void ComputeConeBoundingSphere(Sphere& out, const Vector3& apex, const Vector3& direction, float range,
                               float angle);
