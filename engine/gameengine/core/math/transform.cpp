// Transform: frame changes.
#include "gameengine/core/math/transform.h"

Transform Transform::RelativeTo(const Transform& other) const {
    // The conjugate undoes a rotation only at unit length, so other.mRot has to be normalised;
    // other * result then gives this transform back, up to rounding.
    const Quaternion inv = other.mRot.Conjugate();
    return Transform(inv * mRot, (mTrans - other.mTrans) * inv);
}

void Transform::Lerp(Transform& out, const Transform& a, const Transform& b, float t) {
    // The rotation waits in a local, so out may be the same object as a or b.
    Quaternion rot;
    Quaternion::SlerpShortestPath(rot, a.mRot, b.mRot, t);
    out.mTrans = a.mTrans + (b.mTrans - a.mTrans) * t;
    out.mRot = rot;
}

void Transform::Lerp(const Transform& target, float t) {
    Quaternion rot;
    Quaternion::Slerp(mRot, target.mRot, t, rot);
    mRot = rot;
    mTrans = mTrans + (target.mTrans - mTrans) * t;
}
