// TransformTarget: the blend towards the target.
#include "gameengine/animation/values/transformtarget.h"

// Scales t by each rate separately: t = 0.5 with a position rate of 0.5 closes a quarter of the
// distance.
void TransformTarget::BlendInto(Transform& target, float t) const {
    const float kp = t * mPositionRate;
    const float kr = t * mRotationRate;
    target.mTrans += (mTransform.mTrans - target.mTrans) * kp;
    Quaternion::SlerpShortestPath(target.mRot, target.mRot, mTransform.mRot, kr);
}
