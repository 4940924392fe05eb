// The bone-length constraint: a bone pulled back toward its reference or
// animated length by moving its upper or lower joint along it, the joints
// around turned to stay aimed.
#include <cmath>

#include "gameengine/animation/ik/animationconstraint.h"
#include "gameengine/animation/values/nodekey.h"
#include "gameengine/meta/hosted/skeleton.h"

namespace {

// Any one bit of the mask is enough, and a null node counts as not aimed.
bool IsAimedLimb(const ParticleIKNode* node) { return node && (node->mJointClass & eIKClass_AimedLimb); }

// The wrist companion under `pivot` other than `wrist`.
ParticleIKNode* CompanionUnder(ParticleIKNode* pivot, const ParticleIKNode* wrist) {
    // Takes the first match among the pivot's direct children; deeper nodes are not searched.
    for (ParticleIKNode* c = pivot ? pivot->FirstChild() : nullptr; c; c = c->NextSibling())
        if (c != wrist && (c->mJointClass & eIKClass_WristCompanion)) return c;
    return nullptr;
}

}  // namespace

// The length starts as the reference distance between the two joints, whatever restRelative says;
// UpdateParameters replaces it when the key asks for the animated length.
BoneLengthConstraint::BoneLengthConstraint(bool enabled, SkeletonInstance* instance, SklNodeData* upper,
                                           SklNodeData* lower, bool restRelative)
    : AnimationConstraint(enabled, instance, upper),
      mpLowerNode(lower),
      mpGrandparentNode(upper ? upper->mpParentData : nullptr),
      mRestLength(Length(ReferencePosition(lower) - ReferencePosition(upper))),
      mRestRelative(restRelative) {
    ParticleIKNode* wrist = IKNodeOfRecord(lower);
    if (!wrist || !(wrist->mJointClass & eIKClass_Wrist)) return;
    ParticleIKNode* companion = CompanionUnder(wrist->Parent(), wrist);
    const float elbow = Length(ReferencePosition(upper) - ReferencePosition(lower));
    // The ratio is the companion's reference distance from the wrist over the bone's length: 6
    // over 24 gives 0.25. For a bone of almost no length, or without a companion, it stays 0.
    if (companion && instance && elbow > 1e-6f)
        mCompanionRatio =
            Length(ReferencePosition(instance->RecordOfIKNode(companion)) - ReferencePosition(lower)) / elbow;
}

void BoneLengthConstraint::UpdateParameters() {
    if (mpSkeletonInstance) {
        const SkeletonIKParameters& p = mpSkeletonInstance->mIKParameters;
        // The weights multiply, so 0.5 and 0.8 give 0.4, and a zero in either leaves the bone as
        // it is.
        mWeight = p.mUseBoneLengthConstraints * p.mUseAnimationConstraints;
    }
    // The lower joint's key governs the bone. When it is no joint key, the enabled flag, mode and
    // length keep their last values, though the weight is already refreshed.
    const JointKey* key = IKKeyOfRecord(mpLowerNode)->AsJointKey();
    if (!key) return;
    mEnabled = key->mBoneLengthConstraint__Enabled;
    if (!mEnabled) return;
    const bool wasRestRelative = mRestRelative;
    mRestRelative = key->mBoneLengthConstraint_RestRelative;
    if (mRestRelative) {
        // The reference pose length is measured again only on a switch from animated to rest mode,
        // since mRestLength then still holds an animated length.
        if (wasRestRelative) return;
        mRestLength = Length(ReferencePosition(mpLowerNode) - ReferencePosition(mpNode));
        return;
    }
    // Measured between the records' own nodes, not the solver nodes that Apply moves, so a
    // correction does not feed back into its own target.
    if (mpLowerNode && mpNode)
        mRestLength = Length(mpLowerNode->mNode.GetGlobalPosition() - mpNode->mNode.GetGlobalPosition());
}

float BoneLengthConstraint::CorrectionFactor(float h) const {
    return ((h > 1e-6f ? mRestLength / h : 0.5f) - 1.0f) * mWeight + 1.0f;
}

Vector3 BoneLengthConstraint::CorrectedPosition() {
    const Vector3 l = IKWorldPosition(mpLowerNode);
    const Vector3 u = IKWorldPosition(mpNode);
    const float k = CorrectionFactor(Length(l - u));
    // The end that stays is the origin of the scaling, so the moved joint slides along the bone's
    // own line.
    return mMoveUpperJoint ? l + (u - l) * k : u + (l - u) * k;
}

void BoneLengthConstraint::Apply() {
    if (!IKNodeOfRecord(mpNode) || !IKNodeOfRecord(mpLowerNode)) return;
    const Vector3 p = CorrectedPosition();
    if (mMoveUpperJoint) {
        // The move pivots on the grandparent: without one there is none.
        if (p == IKWorldPosition(mpNode) || !IKNodeOfRecord(mpGrandparentNode)) return;
        MoveParentJoint(mpGrandparentNode, mpNode, p);
    } else {
        if (p == IKWorldPosition(mpLowerNode)) return;
        MoveParentJoint(mpNode, mpLowerNode, p);
    }
}

void BoneLengthConstraint::MoveParentJoint(SklNodeData* pivot, SklNodeData* moved, const Vector3& point) {
    ParticleIKNode* g = IKNodeOfRecord(pivot);
    ParticleIKNode* q = IKNodeOfRecord(moved);
    if (!g || !q) return;
    // All new rotations and positions are worked out from the untouched pose before the first
    // write, because turning the pivot also carries its children.
    const Vector3 gp = g->GetGlobalPosition();
    const Vector3 qp = q->GetGlobalPosition();
    const Quaternion aim = ShortestArcRotation(gp - qp, gp - point);
    // An aimed pivot is turned along with the move so that it keeps pointing at the moved joint.
    const bool turnPivot = mMoveUpperJoint && IsAimedLimb(g);
    const Quaternion pivotRot = turnPivot ? IKNormalized(aim * g->GetGlobalRotation()) : Quaternion();
    Quaternion movedRot = q->GetGlobalRotation();
    if (mMoveUpperJoint) {
        // A moved upper joint that is not aimed follows the turn of its line to the pivot. An
        // aimed one keeps its rotation, since it slides along its line to the lower joint.
        if (!IsAimedLimb(q)) movedRot = IKNormalized(aim * movedRot);
    } else if (IsAimedLimb(q)) {
        // A moved aimed lower joint is turned toward the place its child had before the move;
        // without such a child it keeps its rotation.
        if (ParticleIKNode* c = q->FirstClassifiedChild()) {
            const Vector3 cp = c->GetGlobalPosition();
            movedRot = IKNormalized(ShortestArcRotation(cp - qp, cp - point) * movedRot);
        }
    }
    ParticleIKNode* companion = (q->mJointClass & eIKClass_Wrist) ? CompanionUnder(g, q) : nullptr;
    Vector3 companionPos;
    Quaternion companionRot;
    if (companion) {
        // Places the companion on the new line from wrist to pivot: at ratio 0.25 and a distance
        // of 20 it sits 5 from the wrist.
        companionPos = point + (gp - point) * mCompanionRatio;
        companionRot =
            IKNormalized(ShortestArcRotation(gp - companion->GetGlobalPosition(), gp - companionPos) *
                         companion->GetGlobalRotation());
    }
    ParticleIKNode* lower = IKNodeOfRecord(mpLowerNode);
    Transform kept;
    // Saved before the writes below, which would otherwise carry the lower joint along with its
    // parent.
    if (mKeepLowerJoint && lower) kept = lower->GetGlobalTransform();
    // Writes run from parent to child: the pivot's turn shifts the moved joint and the companion,
    // so their world values are set after it, and the kept lower joint is restored last.
    if (turnPivot) g->SetWorldRotation(pivotRot);
    q->SetWorldPosition(point);
    q->SetWorldRotation(movedRot);
    if (companion) {
        companion->SetWorldPosition(companionPos);
        companion->SetWorldRotation(companionRot);
    }
    if (mKeepLowerJoint && lower) lower->SetWorldTransform(kept);
}

// Computes the upper joint's move as Apply would but writes no node. It relies on mMoveUpperJoint
// being set, as CorrectedPosition otherwise returns the lower joint's point.
void BoneLengthConstraint::ProposeCorrection(IKNodeEntry* entry) {
    ParticleIKNode* upper = IKNodeOfRecord(mpNode);
    ParticleIKNode* grandparent = IKNodeOfRecord(mpGrandparentNode);
    if (!entry || !upper || !IKNodeOfRecord(mpLowerNode) || !grandparent) return;
    const Vector3 p = CorrectedPosition();
    const Vector3 u = upper->GetGlobalPosition();
    // A joint already in place adds no entry to the proposals.
    if (p == u) return;
    Quaternion rot = upper->GetGlobalRotation();
    if (!IsAimedLimb(upper)) {
        const Vector3 gp = grandparent->GetGlobalPosition();
        rot = IKNormalized(ShortestArcRotation(gp - u, gp - p) * rot);
    }
    entry->mCorrections.push_back(Transform(rot, p));
}
