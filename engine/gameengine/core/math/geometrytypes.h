// Small geometry records: BoundingBox, Sphere, Polar, Rect and the cubic
// curve piece CubicSegment.
#pragma once

#include <cstdint>

#include "gameengine/core/math/vector.h"

class Matrix4;
template <class T>
class Ptr;
struct Sphere;
struct Transform;

// Outcode bits of a point against a box: set where the point lies outside.
enum BoxOutcode : uint32_t {
    eOutcode_AboveMaxY = 0x01,
    eOutcode_BelowMinY = 0x02,
    eOutcode_BelowMinX = 0x04,
    eOutcode_AboveMaxX = 0x08,
    eOutcode_BelowMinZ = 0x10,
    eOutcode_AboveMaxZ = 0x20,
};

// Face codes of the face operations; the x and z bits differ from the outcode.
enum BoxFace : uint32_t {
    eFace_PosY = 1,
    eFace_NegY = 2,
    eFace_PosX = 4,
    eFace_NegX = 8,
    eFace_PosZ = 16,
    eFace_NegZ = 32,
};

// Axis-aligned box between two corners.
struct BoundingBox {
    Vector3 mMin;
    Vector3 mMax;

    bool operator==(const BoundingBox&) const = default;

    // mMin at +FLT_MAX and mMax at -FLT_MAX, so the first Extend sets both.
    void SetEmpty();
    // Specified with no engine user named.
    void SetPoint(const Vector3& p) { mMin = mMax = p; }
    void Extend(const Vector3& p);
    // An axis whose bounds are inverted (or not numbers) collapses to 0.
    // Specified with no engine user named.
    void FixInverted();
    // The union with the other box. Components compare by the sign of their
    // difference: where it is not a number the minimum keeps this box's
    // value and the maximum takes the other's.
    // Specified with no engine user named.
    BoundingBox& Merge(const BoundingBox& other);
    // Specified with no engine user named.
    void ClampPoint(Vector3& out, const Vector3& p) const;
    uint32_t GetOutcode(const Vector3& p) const;

    // Specified with no engine user named.
    bool IntersectsSphere(const Sphere& sphere) const;
    void GetBoundingSphere(Sphere& out) const;
    bool IntersectsTriangle(const Vector3& a, const Vector3& b, const Vector3& c) const;
    // Corners in the order (x, y, z from min or max): mmm, mmM, mMM, mMm, Mmm,
    // MmM, MMM, MMm, each times m.
    void GetTransformedCorners(Vector3 out[8], const Matrix4& m) const;
    // Box B placed by xfB lies wholly within this box placed by xfThis.
    bool ContainsPlacedBox(const Transform& xfThis, const BoundingBox& b, const Transform& xfB) const;

    // Face operations take face codes.
    // Specified with no engine user named.
    void MoveFace(uint32_t face, const Vector3& delta);
    // Specified with no engine user named.
    void GetFaceCenter(Vector3& out, uint32_t face) const;
    // Specified with no engine user named.
    uint32_t GetFaceOfPoint(const Vector3& p) const;
    // The face where the ray enters (its origin's face when it starts
    // inside), or 0 when the ray misses within 1000 units.
    // Specified with no engine user named.
    uint32_t RayHitFace(const Vector3& origin, const Vector3& direction, Vector3* hit = nullptr) const;

    // Segment tests against the faces named by an outcode mask. The nearest
    // crossing inside its face (bounds included) with parameter below 2; the
    // outputs are left alone when there is none.
    bool IntersectSegment(const Vector3& start, const Vector3& end, uint32_t outcodeMask, Vector3& point,
                          float& parameter) const;
    // Whether the line through the two points crosses any of the named faces.
    bool TestSegment(const Vector3& start, const Vector3& end, uint32_t outcodeMask) const;
    // Whether the segment meets the box: fraction 0 when it starts inside, 1
    // when it ends inside (not the entry point), false at once when both
    // ends lie beyond one face, else the nearest crossing of the faces
    // between the ends' outcodes.
    bool HitTestSegment(const Vector3& start, const Vector3& end, float& fraction) const;
    // Extends the box by the node's position in the reference node's frame,
    // and when asked by its next sibling's and first child's (no further).
    // The scene graph's Node is above this layer: the one instance is
    // declared and defined with it (meta/hosted/node.h); the pointers go when it
    // returns.
    template <class SceneNode>
    void ExtendWithNode(Ptr<SceneNode> reference, Ptr<SceneNode> node, bool withNeighbours);
};

// The next face of the cycle +Y, +Z, -X, -Z, +X, -Y (forward) or the one
// before it; 0 for a code that names no single face.
// Specified with no engine user named.
uint32_t NextBoxFace(uint32_t face, bool forward);

struct Sphere {
    Vector3 mCenter;
    float mRadius = 0.0f;

    // Inside within 0.01 % of this radius; a sphere of radius 0 (or not a
    // number) is always inside.
    bool Contains(const Sphere& other) const;
    // Grows this sphere to enclose the other; a sphere of radius 0 (or not a
    // number) becomes a copy of it.
    Sphere& Merge(const Sphere& other);

    bool operator==(const Sphere&) const = default;
};

// Spherical coordinates: radius, then two angles in radians; a new one is a
// unit radius along +Z.
struct Polar {
    float mR = 1.0f;
    float mTheta = 0.0f;
    float mPhi = 0.0f;

    // (mR cos mPhi sin mTheta, mR sin mPhi, mR cos mPhi cos mTheta): (0, 0, mR)
    // turned by mPhi about -X, then by mTheta about +Y.
    Vector3 ToVector3() const;

    bool operator==(const Polar&) const = default;
};

// One piece of a cubic curve, ((A t + B) t + C) t + D per component; path
// segments and point-of-interest curves set the coefficients.
struct CubicSegment {
    Vector3 mA;
    Vector3 mB;
    Vector3 mC;
    Vector3 mD;

    // t is held to [0, 1]; a t that is not a number counts as 0.
    Vector3 Evaluate(float t) const;
};

// Integer rectangle, in memory as left, top, right, bottom (streams name the
// members in the order left, right, top, bottom).
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool operator==(const Rect&) const = default;
};

static_assert(sizeof(BoundingBox) == 24 && alignof(BoundingBox) == 4);
static_assert(sizeof(Sphere) == 16 && alignof(Sphere) == 4);
static_assert(sizeof(Polar) == 12 && alignof(Polar) == 4);
static_assert(sizeof(Rect) == 16 && alignof(Rect) == 4);
