// Transform: frame changes.
#include "gameengine/core/transform.h"

// Expresses this transform in other's frame; the conjugate inverts only a unit mRot.
Transform Transform::RelativeTo(const Transform& other) const {
    const Quaternion inv = other.mRot.Conjugate();
    return Transform(inv * mRot, (mTrans - other.mTrans) * inv);
}
