// Transform: a rotation followed by a translation, the placement of nodes,
// agents and shapes.
#pragma once

#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/math/vector.h"

// A point p maps to p * mRot + mTrans.
struct Transform {
    Quaternion mRot;
    Vector3 mTrans;
    // Keeps the record at its stored size of 32 bytes.
    float mPadding = 0.0f;

    constexpr Transform() = default;
    constexpr Transform(const Quaternion& rot, const Vector3& trans) : mRot(rot), mTrans(trans) {}

    // Specified with no engine user named.
    bool operator==(const Transform& o) const { return mRot == o.mRot && mTrans == o.mTrans; }

    // The point in this transform's frame (its position taken off, then
    // turned back by the rotation's conjugate), written to out and returned.
    Vector3& InverseTransformPoint(Vector3& out, const Vector3& point) const {
        out = (point - mTrans) * mRot.Conjugate();
        return out;
    }
    // The transform that undoes this one: the conjugate rotation and the
    // negated position turned by it (the mesh's inverse world matrix).
    constexpr Transform Inverse() const {
        const Quaternion rot = mRot.Conjugate();
        return Transform(rot, (-mTrans) * rot);
    }
    // This transform expressed in the frame of `other`.
    Transform RelativeTo(const Transform& other) const;
    // Rotation by shortest-arc slerp, position linearly; t is not clamped.
    static void Lerp(Transform& out, const Transform& a, const Transform& b, float t);
    // Moves this transform towards `target` by t: the rotation by slerp from
    // its own, then the position linearly.
    void Lerp(const Transform& target, float t);
};

constexpr Vector3 operator*(const Vector3& p, const Transform& t) { return p * t.mRot + t.mTrans; }

// `local` placed in the frame of `parent`: rotation parent x local, position
// parent's position plus local's turned by parent's rotation.
constexpr Transform operator*(const Transform& parent, const Transform& local) {
    return Transform(parent.mRot * local.mRot, local.mTrans * parent.mRot + parent.mTrans);
}

static_assert(sizeof(Transform) == 32 && alignof(Transform) == 4);
