// The particle IK skeleton's constraints and per-frame solve: the joint
// constraints built from the joint keys into the eight priority lists and
// the per-joint lists, and the solve itself (walk suspension, pose load,
// list passes, the chain solve between the seven entries, the write-back
// with its velocity records).
#include <algorithm>
#include <cmath>

#include "gameengine/animation/ik/animationconstraint.h"
#include "gameengine/animation/ik/jointangleconstraint.h"
#include "gameengine/animation/ik/jointrateconstraint.h"
#include "gameengine/animation/ik/linkedjointconstraint.h"
#include "gameengine/animation/values/nodekey.h"
#include "gameengine/animation/ik/particleikskeleton.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/meta/hosted/skeleton.h"

namespace {

float EngineFrameTime() { return GameEngine::GetFrameTime(); }
// The cast drops the fraction, so 1.2345 measured seconds give 1234.
uint64_t EngineMilliseconds() { return uint64_t(GameEngine::GetMeasuredSeconds() * 1000.0); }

// The solve reads time only through this pair: Update takes the frame time from it and
// UpdateConstraintList the milliseconds. Both pointers are called without a null test, so a
// replacement clock has to supply both functions.
IKSolveClock gSolveClock{&EngineFrameTime, &EngineMilliseconds};

// Multiplies the echo delay of a key when a linked constraint is built: a delay of 3 in the key
// becomes about 100 in the constraint.
constexpr float kEchoDelayScale = 33.333332f;

// The key's view for the joint class (the kind the class's constraints read);
// null when the key has none.
NodeKey* ClassView(uint32_t cls, NodeKey* key) {
    // The groups are tested from top to bottom and the first match decides the view, so the order
    // matters for a class word with bits from several groups. A joint that has only the
    // neck-dependent, group or other bit matches none and gets null, which makes the construction
    // passes skip it.
    if (!key) return nullptr;
    if (cls & eIKClass_SpineAndNeck) return key->AsLinkedBallTwistJointKey();
    if (cls & (eIKClass_Head | eIKClass_Pelvis | eIKClass_Arm)) return key->AsBallTwistJointKey();
    if (cls & eIKClass_Root) return key->AsRootKey();
    if (cls & (eIKClass_Shoulder | eIKClass_Leg)) return key->AsBallJointKey();
    if (cls & (eIKClass_Elbow | eIKClass_Knee | eIKClass_Digits)) return key->AsHingeJointKey();
    if (cls & (eIKClass_Wrist | eIKClass_WristCompanion | eIKClass_Ankle))
        return key->AsPlaceableBallTwistJointKey();
    if (cls & eIKClass_Eye) return key->AsPivotJointKey();
    return nullptr;
}

// Rotation-rate limits of a view, angles in degrees as the key holds them.
struct ViewRates {
    // The defaults stand for what a key kind doesn't supply. BendOnly leaves both twist rates at
    // -1 and mHasTwist false, and the twist-rate pass tests that flag before it makes a
    // constraint.
    bool mEnabled = false;
    int32_t mFrame = eIKFrame_World;
    float mBendVelocity = -1.0f, mBendAcceleration = -1.0f;
    float mTwistVelocity = -1.0f, mTwistAcceleration = -1.0f;
    bool mHasTwist = false;
};

// The template relies only on the member names, so it serves each key type that has these four
// fields, without a common base that declares them.
template <class K>
ViewRates BendOnly(const K* k) {
    ViewRates r;
    r.mEnabled = k->mRotationConstraint__Enabled;
    r.mFrame = k->mRotationConstraint_ReferenceFrame;
    r.mBendVelocity = k->mRotationConstraint_MaxBendAngularVelocity;
    r.mBendAcceleration = k->mRotationConstraint_MaxBendAngularAcceleration;
    return r;
}

template <class K>
ViewRates BendAndTwist(const K* k) {
    ViewRates r = BendOnly(k);
    r.mTwistVelocity = k->mRotationConstraint_MaxTwistAngularVelocity;
    r.mTwistAcceleration = k->mRotationConstraint_MaxTwistAngularAcceleration;
    r.mHasTwist = true;
    return r;
}

// Returns false and leaves out untouched when the view is null or of no known kind. The root key
// is handled apart from the templates because only its enable flag and its four rates are read, so
// its frame stays eIKFrame_World. The one-line returns use the comma operator: the assignment runs
// first, then true is returned.
bool RatesOf(NodeKey* view, ViewRates& out) {
    if (!view) return false;
    if (RootKey* k = view->AsRootKey()) {
        out = ViewRates();
        out.mEnabled = k->mRotationConstraint__Enabled;
        out.mBendVelocity = k->mRotationConstraint_MaxBendAngularVelocity;
        out.mBendAcceleration = k->mRotationConstraint_MaxBendAngularAcceleration;
        out.mTwistVelocity = k->mRotationConstraint_MaxTwistAngularVelocity;
        out.mTwistAcceleration = k->mRotationConstraint_MaxTwistAngularAcceleration;
        out.mHasTwist = true;
        return true;
    }
    if (LinkedBallTwistJointKey* k = view->AsLinkedBallTwistJointKey()) return out = BendAndTwist(k), true;
    if (PlaceableBallTwistJointKey* k = view->AsPlaceableBallTwistJointKey())
        return out = BendAndTwist(k), true;
    if (BallTwistJointKey* k = view->AsBallTwistJointKey()) return out = BendAndTwist(k), true;
    if (BallJointKey* k = view->AsBallJointKey()) return out = BendOnly(k), true;
    if (HingeJointKey* k = view->AsHingeJointKey()) return out = BendOnly(k), true;
    if (PivotJointKey* k = view->AsPivotJointKey()) return out = BendOnly(k), true;
    return false;
}

// Angle limits of the ball-like views (degrees).
struct ViewAngles {
    bool mEnabled = false;
    float mMaxBend = 0.0f, mMinTwist = 0.0f, mMaxTwist = 0.0f;
};

template <class K>
ViewAngles AnglesOf(const K* k) {
    // The braces fill ViewAngles by position: enabled, largest bend, smallest twist, largest
    // twist. Reordering the struct's floats would swap the limits without an error from the
    // language.
    return {k->mAngleConstraint__Enabled, k->mAngleConstraint_MaxBendAngle, k->mAngleConstraint_MinTwistAngle,
            k->mAngleConstraint_MaxTwistAngle};
}

// A ball joint key has no twist limits, so both twist fields come back as 0 for it. The
// twist-angle pass therefore rejects ball joint keys itself; otherwise those zeros would be taken
// as a real range. Hinge and pivot views return false, as their limits have another shape and are
// read directly.
bool BallAnglesOf(NodeKey* view, ViewAngles& out) {
    if (!view) return false;
    if (LinkedBallTwistJointKey* k = view->AsLinkedBallTwistJointKey()) return out = AnglesOf(k), true;
    if (PlaceableBallTwistJointKey* k = view->AsPlaceableBallTwistJointKey()) return out = AnglesOf(k), true;
    if (BallTwistJointKey* k = view->AsBallTwistJointKey()) return out = AnglesOf(k), true;
    if (BallJointKey* k = view->AsBallJointKey()) {
        out = ViewAngles();
        out.mEnabled = k->mAngleConstraint__Enabled;
        out.mMaxBend = k->mAngleConstraint_MaxBendAngle;
        return true;
    }
    return false;
}

// The mask drops the left and right bits but keeps the other class bits. A left companion, 0x8001,
// masks to 0x8000 and passes; a joint that is wrist and companion at once, 0xC000, keeps both bits
// and fails.
bool IsCompanionOnly(uint32_t cls) { return (cls & eIKClass_CompanionOnlyMask) == eIKClass_WristCompanion; }

// The rotation vector per second of a turn.
Vector3 RatePerSecond(const Quaternion& q, float inv) { return q.ToRotationVector() * inv; }

}  // namespace

void SetIKSolveClock(const IKSolveClock& clock) { gSolveClock = clock; }
void ResetIKSolveClock() { gSolveClock = IKSolveClock{&EngineFrameTime, &EngineMilliseconds}; }

// ---------------------------------------------------------------------------
// Constraint construction

void ParticleIKSkeleton::BuildConstraints() {
    // The lambdas below use one index for the solver's nodes and the instance's records, so the
    // instance must have at least as many records as the solver has nodes. Nothing here empties
    // the lists, so a second call on the same binding would add a second set of constraints.
    if (!gIKEnabled || !mpSkeletonInstance || mEntries.size() != size_t(gIKEntryCount)) return;
    SkeletonInstance* si = mpSkeletonInstance;
    const int32_t count = int32_t(mNodes.size());
    if (count == 0 || si->mNodes.GetSize() < count) return;
    // The per-joint lists are indexed by node index in the chain solve, so there has to be one
    // list for each node, even if it stays empty.
    if (mNodeConstraints.size() != mNodes.size()) mNodeConstraints.assign(mNodes.size(), {});

    auto rec = [&](int32_t i) { return &si->mNodes[i]; };
    auto cls = [&](int32_t i) { return mNodes[size_t(i)].mJointClass; };
    auto key = [&](int32_t i) { return mNodes[size_t(i)].mpKey; };
    // The first classified joint below (null for the classes given).
    auto next = [&](int32_t i, uint32_t nullFor) -> SklNodeData* {
        // Wrists, wrist companions and ankles end a limb for these passes, so they get no
        // following joint even when fingers hang below them. The rotation-rate passes treat eyes
        // the same way through nextR.
        if (cls(i) & nullFor) return nullptr;
        return si->FindNearestIKNode(rec(i));
    };
    auto nextTA = [&](int32_t i) { return next(i, eIKClass_Extremity); };
    auto nextR = [&](int32_t i) { return next(i, eIKClass_Extremity | eIKClass_Eye); };
    // The skeleton parent; for the root, another joint beside the next one.
    auto ref = [&](int32_t i) { return si->GetLinkedNodeData(rec(i), si->FindNearestIKNode(rec(i))); };
    // The rate limits take the plain skeleton parent as their reference. The root has no such
    // parent to measure against, so it alone goes through the linked-joint query.
    auto refTR = [&](int32_t i) { return (cls(i) & eIKClass_Root) ? ref(i) : rec(i)->mpParentData; };
    auto isHeadOrPelvis = [&](int32_t i) { return (cls(i) & (eIKClass_Head | eIKClass_Pelvis)) != 0; };
    // Maps a class to its priority list. Update applies the lists in rising order, so torso joints
    // (1) are corrected before limbs (2) and limbs before digits (3). Eyes and neck dependents
    // match no mask and give -1, which callers must test unless their own class filter already
    // rules it out.
    auto listOf = [&](int32_t i) -> int32_t {
        if (cls(i) & eIKClass_Torso) return 1;
        if (cls(i) & eIKClass_Limb) return 2;
        if (cls(i) & eIKClass_Digits) return 3;
        return -1;
    };

    // Linked twist, then linked bend: from the last joint down, with the
    // head and neck most recently passed.
    for (int32_t pass = 0; pass < 2; ++pass) {
        // Both are reset for each pass and filled as the index falls, so a spine joint sees only a
        // head or neck with a higher index than its own. A head with a lower index than a spine
        // joint comes too late, and that joint gets no link.
        SklNodeData* head = nullptr;
        SklNodeData* neck = nullptr;
        for (int32_t i = count - 1; i >= 1; --i) {
            const uint32_t c = cls(i);
            if (c & eIKClass_Head) head = rec(i);
            if (c & eIKClass_Neck) neck = rec(i);
            if (!(c & eIKClass_SpineAndNeck)) continue;
            LinkedBallTwistJointKey* k = key(i) ? key(i)->AsLinkedBallTwistJointKey() : nullptr;
            if (!k) continue;
            SklNodeData* follower = si->FindNearestIKNode(rec(i));
            SklNodeData* base = ref(i);
            // The alternate link leaves out the Neck2 and Spine4 joints and bridges the gaps. The
            // neck takes its base one joint further up and follows the head directly, and the
            // spine joint just below Spine4 follows the neck instead.
            if (si->mIKParameters.mAlternateSpineLink) {
                if (c & (eIKClass_Neck2 | eIKClass_Spine4)) continue;
                if (c & eIKClass_Neck) {
                    base = base ? base->mpParentData : nullptr;
                    follower = head;
                } else if ((c & eIKClass_Spine) && (IKClassOfRecord(follower) & eIKClass_Spine4)) {
                    follower = neck;
                }
            }
            // Both linked kinds measure the head: without one there is nothing to echo.
            if (!head) continue;
            // Running the twist pass to its end first puts all linked twists ahead of all linked
            // bends in list 0, and the list is applied in that order. The joint index -1 keeps
            // them out of the per-joint lists, so the chain solve doesn't apply them again.
            if (pass == 0) {
                auto* t = new LinkedTwistJointAngleConstraint(k->mLinkTwistConstraint__Enabled, si, rec(i),
                                                              base, follower, head);
                t->mStrength = k->mLinkTwistConstraint_Strength;
                t->mEchoDelay = k->mLinkTwistConstraint_EchoDelay * kEchoDelayScale;
                AddConstraint(t, 0, -1);
            } else {
                auto* b = new LinkedBendJointAngleConstraint(k->mLinkBendConstraint__Enabled, si, rec(i),
                                                             base, follower, head);
                b->mStrength = k->mLinkBendConstraint_Strength;
                b->mEchoDelay = k->mLinkBendConstraint_EchoDelay * kEchoDelayScale;
                AddConstraint(b, 0, -1);
            }
        }
    }

    // Translation rate limits.
    for (int32_t i = 0; i < count; ++i) {
        // The order of these passes is also the order inside each list. A wrist with a placeable
        // key and a bone collects translation rate, bend rate, twist rate, bend angle, twist
        // angle, two anchors, two locks and the bone length, ten in all. A new pass has to go
        // before the bone lengths, since these are looked up at the end of the joint's list.
        const uint32_t c = cls(i);
        if (!(c & eIKClass_Classified) || (c & eIKClass_Eye)) continue;
        NodeKey* view = ClassView(c, key(i));
        const int32_t list = listOf(i);
        if (!view || list < 0) continue;
        SklNodeData* child = (c & eIKClass_Torso) ? (isHeadOrPelvis(i) ? nullptr : nextTA(i)) : nextTA(i);
        auto* t = new JointTranslationConstraint(view->mTranslationConstraint__Enabled, si, rec(i), refTR(i),
                                                 child, this);
        t->mMaxVelocity = view->mTranslationConstraint_MaxVelocity;
        t->mMaxAcceleration = view->mTranslationConstraint_MaxAcceleration;
        // Translation limits are measured in world space and are not converted, while the rotation
        // passes take their frame from the view and turn degrees into radians.
        t->mReferenceFrame = eIKFrame_World;
        t->mFollow = 1.0f;
        AddConstraint(t, list, i);
    }

    // Bend-rotation rate limits.
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t c = cls(i);
        if (!(c & eIKClass_Classified) || (c & eIKClass_Eye)) continue;
        NodeKey* view = ClassView(c, key(i));
        ViewRates r;
        const int32_t list = listOf(i);
        // RatesOf accepts a null view, so this one test covers a missing key, a key of the wrong
        // kind and a class that has no list.
        if (!RatesOf(view, r) || list < 0) continue;
        SklNodeData* nx = nextR(i);
        SklNodeData* parent = refTR(i);
        SklNodeData* child = (c & eIKClass_Torso) ? (isHeadOrPelvis(i) ? nullptr : nx) : nx;
        JointRotationConstraint* made = nullptr;
        if (c & (eIKClass_Elbow | eIKClass_Knee | eIKClass_Digits)) {
            // The reference bend angle is measured over three joints: parent, joint and next. The
            // last joint of a finger has nothing after it, so it gets no hinge rate limit.
            if (!nx) continue;
            Vector3 axis;
            if (c & eIKClass_Elbow)
                axis = ElbowHingeAxis(rec(i), parent, nx);
            else if (c & eIKClass_Knee)
                axis = Vector3(1.0f, 0.0f, 0.0f);
            else if ((c & eIKClass_CompanionOnlyMask) == eIKClass_Finger)
                axis = FingerHingeAxis(this, rec(i));
            else
                axis = ThumbHingeAxis(rec(i), parent);
            made = new HingeJointRotationConstraint(r.mEnabled, si, rec(i), parent, child, this, axis,
                                                    ReferenceBendAngle(rec(i), parent, nx));
        } else {
            made = new BallJointRotationConstraint(r.mEnabled, si, rec(i), parent, child, this);
        }
        made->mReferenceFrame = r.mFrame;
        // The key holds degrees and the constraint works in radians: 180 degrees per second become
        // about 3.14. A negative value stays negative through the conversion.
        made->mMaxVelocity = r.mBendVelocity * kIKDegreesToRadians;
        made->mMaxAcceleration = r.mBendAcceleration * kIKDegreesToRadians;
        AddConstraint(made, list, i);
    }

    // Twist-rotation rate limits.
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t c = cls(i);
        if (!(c &
              (eIKClass_Torso | eIKClass_Arm | eIKClass_Wrist | eIKClass_WristCompanion | eIKClass_Ankle)))
            continue;
        ViewRates r;
        // Classes with a ball or hinge view carry no twist rates. The classes let through above
        // all lie in the torso or limb mask, so listOf can't return -1 here and needs no test.
        if (!RatesOf(ClassView(c, key(i)), r) || !r.mHasTwist) continue;
        SklNodeData* nx = nextR(i);
        SklNodeData* child = (c & eIKClass_Torso) ? (isHeadOrPelvis(i) ? nullptr : nx) : nx;
        auto* t = new TwistJointRotationConstraint(r.mEnabled, si, rec(i), refTR(i), child, this);
        t->mReferenceFrame = r.mFrame;
        t->mMaxVelocity = r.mTwistVelocity * kIKDegreesToRadians;
        t->mMaxAcceleration = r.mTwistAcceleration * kIKDegreesToRadians;
        AddConstraint(t, listOf(i), i);
    }

    // Bend angle limits.
    for (int32_t i = 1; i < count; ++i) {
        const uint32_t c = cls(i);
        // The root is left out because a bend angle is measured against a parent joint. It gets
        // rate limits only.
        if (!(c & eIKClass_Classified) || (c & eIKClass_Root)) continue;
        NodeKey* view = ClassView(c, key(i));
        if (!view) continue;
        SklNodeData* nx = nextTA(i);
        SklNodeData* parent = ref(i);
        if (c & (eIKClass_Elbow | eIKClass_Knee | eIKClass_Digits)) {
            HingeJointKey* k = view->AsHingeJointKey();
            if (!k) continue;
            Vector3 axis;
            float stiffness = 1.0f;
            if (c & eIKClass_Elbow) {
                axis = ElbowHingeAxis(rec(i), parent, nx);
                stiffness = 0.8f;
            } else if (c & eIKClass_Knee) {
                axis = Vector3(1.0f, 0.0f, 0.0f);
                stiffness = 0.8f;
            } else if ((c & eIKClass_CompanionOnlyMask) == eIKClass_Finger) {
                // The exact comparison ignores the side bits: a left finger, 0x100001, masks to
                // 0x100000 and takes this branch. A joint that also has the thumb bit doesn't
                // compare equal and gets the thumb axis.
                axis = FingerHingeAxis(this, rec(i));
            } else {
                axis = ThumbHingeAxis(rec(i), parent);
            }
            auto* h = new HingeJointAngleConstraint(k->mAngleConstraint__Enabled, si, rec(i), parent, nx,
                                                    axis, ReferenceBendAngle(rec(i), parent, nx));
            h->mMinBend = k->mAngleConstraint_MinBendAngle * kIKDegreesToRadians;
            h->mMaxBend = k->mAngleConstraint_MaxBendAngle * kIKDegreesToRadians;
            h->mStiffness = stiffness;
            AddConstraint(h, listOf(i), i);
            continue;
        }
        // Eyes are the only joints in list 4. They take no part in the rate passes, and their
        // limits are a separate horizontal and vertical range instead of one bend cone, which is
        // why they don't reach the ball-joint code below.
        if (c & eIKClass_Eye) {
            PivotJointKey* k = view->AsPivotJointKey();
            if (!k) continue;
            auto* p = new PivotJointAngleConstraint(k->mAngleConstraint__Enabled, si, rec(i), parent, nx);
            p->mMinHorizontalBend = k->mAngleConstraint_MinHorizontalBendAngle * kIKDegreesToRadians;
            p->mMaxHorizontalBend = k->mAngleConstraint_MaxHorizontalBendAngle * kIKDegreesToRadians;
            p->mMinVerticalBend = k->mAngleConstraint_MinVerticalBendAngle * kIKDegreesToRadians;
            p->mMaxVerticalBend = k->mAngleConstraint_MaxVerticalBendAngle * kIKDegreesToRadians;
            p->mPivotAxis = Vector3(0.0f, 0.0f, 1.0f);
            p->mStiffness = 1.0f;
            AddConstraint(p, 4, i);
            continue;
        }
        ViewAngles a;
        const int32_t list = listOf(i);
        if (!BallAnglesOf(view, a) || list < 0) continue;
        SklNodeData* child = isHeadOrPelvis(i) ? nullptr : nx;
        auto* b = new BallJointAngleConstraint(a.mEnabled, si, rec(i), parent, child);
        b->mMaxBend = a.mMaxBend * kIKDegreesToRadians;
        b->mStiffness = 1.0f;
        AddConstraint(b, list, i);
    }

    // Twist angle limits.
    for (int32_t i = 1; i < count; ++i) {
        const uint32_t c = cls(i);
        if (!(c & (eIKClass_Head | eIKClass_Pelvis | eIKClass_Arm | eIKClass_SpineAndNeck | eIKClass_Wrist |
                   eIKClass_WristCompanion | eIKClass_Ankle)))
            continue;
        ViewAngles a;
        NodeKey* view = ClassView(c, key(i));
        // The order of the two tests matters: BallAnglesOf returns false for a null view, so the
        // second test never goes through a null pointer.
        if (!BallAnglesOf(view, a) || view->AsBallJointKey()) continue;
        SklNodeData* parent = rec(i)->mpParentData;
        SklNodeData* child = isHeadOrPelvis(i) ? nullptr : nextTA(i);
        Vector3 axis;
        // Head, pelvis and arm get their axis from TwistAxis, which also sees the following joint.
        // The others twist around the bone that leads to them, from the parent's reference
        // position to their own.
        if (c & (eIKClass_Head | eIKClass_Pelvis | eIKClass_Arm))
            axis = TwistAxis(rec(i), parent, child);
        else
            axis = (ReferencePosition(rec(i)) - ReferencePosition(parent)).Normalized();
        float minTwist = a.mMinTwist * kIKDegreesToRadians;
        float maxTwist = a.mMaxTwist * kIKDegreesToRadians;
        // A companion gets half the range its key allows: limits of -90 and 90 degrees become -45
        // and 45.
        if (c & eIKClass_WristCompanion) {
            minTwist *= 0.5f;
            maxTwist *= 0.5f;
        }
        auto* t = new TwistJointAngleConstraint(a.mEnabled, si, rec(i), parent, child, axis);
        t->mMinTwist = minTwist;
        t->mMaxTwist = maxTwist;
        t->mStiffness = 1.0f;
        AddConstraint(t, listOf(i), i);
    }

    // Placement: anchors to the animation, locks to another joint.
    const SkeletonIKParameters& params = si->mIKParameters;
    for (int32_t i = 1; i < count; ++i) {
        const uint32_t c = cls(i);
        if (!(c & (eIKClass_Wrist | eIKClass_Ankle))) continue;
        PlaceableBallTwistJointKey* k = key(i) ? key(i)->AsPlaceableBallTwistJointKey() : nullptr;
        if (!k) continue;
        // Only wrists have offsets in the instance's parameters. Ankles keep the
        // default-constructed transforms for both anchor and lock.
        Transform anchor, lock;
        if (c & eIKClass_Wrist) {
            const bool left = (c & eIKClass_Left) != 0;
            anchor = left ? params.mLockToAnimLeftWristOffset : params.mLockToAnimRightWristOffset;
            lock = left ? params.mLockToNodeLeftWristOffset : params.mLockToNodeRightWristOffset;
        }
        const int32_t animMode = k->mPlacementLockToAnimConstraint_LockMode;
        const int32_t nodeMode = k->mPlacementLockToNodeConstraint_LockMode;
        const bool anim = k->mPlacementLockToAnimConstraint__Enabled;
        const bool node = k->mPlacementLockToNodeConstraint__Enabled;
        const int32_t role = k->mPlacementLockToNodeConstraint_Node;
        const auto pos = [](int32_t m) { return m == eIKLock_PositionAndRotation || m == eIKLock_Position; };
        const auto rot = [](int32_t m) { return m == eIKLock_PositionAndRotation || m == eIKLock_Rotation; };
        // All four placement constraints are made whatever the key says; the enable flag and lock
        // mode decide only which start enabled. With eIKLock_Position the position constraint
        // starts enabled and the orientation one disabled, and with eIKLock_PositionAndRotation
        // both start enabled. The locks are given the joint role from the key, not a node index.
        AddConstraint(new PositionAnchorConstraint(anim && pos(animMode), si, rec(i), i, anchor.mTrans), 5,
                      i);
        AddConstraint(new OrientationAnchorConstraint(anim && rot(animMode), si, rec(i), i, anchor.mRot), 5,
                      i);
        AddConstraint(new PositionLockConstraint(node && pos(nodeMode), si, rec(i), role, lock.mTrans), 6, i);
        AddConstraint(new OrientationLockConstraint(node && rot(nodeMode), si, rec(i), role, lock.mRot), 6,
                      i);
    }

    // Bone lengths, each the last of its lower joint's list.
    constexpr uint32_t kNoBone = eIKClass_Other | eIKClass_Group | eIKClass_NeckDependent;
    constexpr uint32_t kSkipped = eIKClass_Other | eIKClass_Group;
    for (int32_t i = 1; i < count; ++i) {
        const uint32_t c = cls(i);
        if (c & kNoBone) continue;
        SklNodeData* upper = rec(i)->mpParentData;
        // The mask spans the bits from head to ankle. These joints look past unclassified and
        // group ancestors, so a helper joint between two limb joints doesn't break the bone.
        // Digits look no further than their direct parent and get no bone if it is such a joint.
        // The step count bounds the climb by the number of nodes.
        if (c & 0x7FFF0u)
            for (int32_t steps = 0; upper && (IKClassOfRecord(upper) & kSkipped) && steps < count; ++steps)
                upper = upper->mpParentData;
        if (!upper || (IKClassOfRecord(upper) & kSkipped)) continue;
        // A bone that begins or ends at a wrist companion gets no length constraint. PullJoint
        // therefore steps past a companion when it looks for the next bone, and ChainLength counts
        // nothing for a joint that is only a companion.
        if ((c & eIKClass_WristCompanion) || (IKClassOfRecord(upper) & eIKClass_WristCompanion)) continue;
        JointKey* k = key(i) ? key(i)->AsJointKey() : nullptr;
        if (!k) continue;
        auto* b = new BoneLengthConstraint(k->mBoneLengthConstraint__Enabled, si, upper, rec(i),
                                           k->mBoneLengthConstraint_RestRelative);
        b->mpGrandparentNode = si->GetLinkedNodeData(upper, rec(i));
        // These are starting values only. The chain solve changes the two switches to suit its
        // direction, so neither can be relied on to keep its value between calls.
        b->mMoveUpperJoint = true;
        b->mKeepLowerJoint = false;
        AddConstraint(b, 7, i);
    }
}

// ---------------------------------------------------------------------------
// The solve

void ParticleIKSkeleton::Update() {
    if (!gIKEnabled || !mpSkeletonInstance) return;
    // A key value replaced in the property set is freed before its callbacks
    // run: the frame reads the keys afresh first.
    RefreshNodeKeys();
    SkeletonIKParameters& p = mpSkeletonInstance->mIKParameters;
    const float t = gSolveClock.mFrameTime();

    // The walk suspension fades both weights out and brings them back at its end.
    WalkAnimator* walker = WalkAnimator::FindForAgent(mpSkeletonInstance->mpAgent);
    // An agent without a walk animator counts as not suspended.
    const bool suspended = walker && walker->mbSuspendIK;
    if (suspended == mWalkSuspended) {
        if (suspended) {
            // Once the weight has faded to 0, the rest of the frame is skipped until the
            // suspension ends. Each step subtracts a share of the saved weight, not of the current
            // one, so the fade is linear and takes about one second: a saved 0.8 with a step of
            // 0.1 falls by 0.08 a frame. The frame that starts the suspension only saves the
            // weights, and the frame that ends it restores them at once.
            if (p.mUseAnimationConstraints <= 0.0f) return;
            p.mUseAnimationConstraints =
                std::max(0.0f, p.mUseAnimationConstraints - t * mSavedAnimationConstraints);
            p.mUseSpineEcho = std::max(0.0f, p.mUseSpineEcho - t * mSavedSpineEcho);
        }
    } else if (suspended) {
        mSavedAnimationConstraints = p.mUseAnimationConstraints;
        mSavedSpineEcho = p.mUseSpineEcho;
    } else {
        p.mUseAnimationConstraints = mSavedAnimationConstraints;
        p.mUseSpineEcho = mSavedSpineEcho;
    }
    // Has to be stored before the exits below. Otherwise a frame without a solve would see the
    // same change again on the next call and save weights that have already begun to fade.
    mWalkSuspended = suspended;

    // Written as a negated comparison so that a weight that is not a number also ends the frame
    // here; the test of the time step below works the same way.
    if (mEntries.size() != size_t(gIKEntryCount) || !(p.mUseAnimationConstraints > 0.0f)) return;
    mDeltaTime = t;
    if (!(t >= 0.0f)) return;
    bool any = false;
    for (const auto& list : mConstraintLists)
        any = any || !list.empty();
    if (!any) return;
    // A step of 0.02 gives 50. A step of zero or nearly zero gives 0 instead of a huge or infinite
    // factor, so a paused frame still solves but yields no velocities.
    mInvDeltaTime = t > 1e-6f ? 1.0f / t : 0.0f;
    // The order is fixed: the pose is loaded first, then every list refreshes its parameters, and
    // only then is any constraint applied. So no list reads its parameters from a pose that an
    // earlier list has already changed.
    LoadPose();
    for (int32_t k = 0; k < gIKConstraintListCount; ++k)
        UpdateConstraintList(k);
    // Stops before list 7, the bone lengths. Their parameters are refreshed above, but they are
    // applied only by the chain solve, which first sets which end of the bone may move.
    for (int32_t k = 0; k < gIKConstraintListCount - 1; ++k)
        ApplyConstraintList(k);
    if (p.mUseBoneLengthConstraints > 0.0f) {
        ResetEntryTargets();
        if (gIKSolveEntryTree)
            SolveEntryTree(&mEntries[0]);
        else
            SolveSweeps(&mEntries[0]);
    }
    WriteBack();
}

void ParticleIKSkeleton::LoadPose() {
    SkeletonInstance* si = mpSkeletonInstance;
    const int32_t count = std::min(int32_t(mNodes.size()), si->mNodes.GetSize());
    for (int32_t i = 0; i < count; ++i) {
        ParticleIKNode& s = mNodes[size_t(i)];
        Node& n = si->mNodes[i].mNode;
        // Node 0 is read in world space because its scene node may hang under a parent that the
        // solver doesn't know. WriteBack turns the result back into that parent's frame.
        if (i == 0) {
            Transform world = n.GetGlobalTransform();
            world.mRot.Normalize();
            s.mLocal = s.Parent() ? world.RelativeTo(s.Parent()->GetGlobalTransform()) : world;
        } else {
            s.mLocal = n.mLocalXform;
            const float len = std::sqrt(s.mLocal.mRot.LengthSquared());
            if (len < 0.95f || len > 1.05f) s.mLocal.mRot.Normalize();
            // A local offset longer than the limit is replaced by a default vector, so one broken
            // scene value doesn't throw the joints below it far away.
            if (Length(s.mLocal.mTrans) > gIKMaxLocalTranslation) s.mLocal.mTrans = Vector3();
        }
        s.mLocal.mRot.Normalize();
        // The local transform was written directly, without SetLocalTransform, so the cached world
        // transform has to be dropped by hand. If the bit is already clear, there is nothing left
        // to do, as the descent ends at a clear bit.
        if (s.mState & ParticleIKNode::eState_GlobalValid) s.Invalidate();
        s.mPoseWeight = 1.0f;
        s.mState |= ParticleIKNode::eState_PoseLoaded;
    }
    // A separate loop, because a world transform depends on the parents and so needs all local
    // transforms loaded first. It gives a joint its first previous pose, so the first frame
    // measures its velocities from the loaded pose and not from an empty transform.
    for (int32_t i = 0; i < count; ++i) {
        ParticleIKNode& s = mNodes[size_t(i)];
        if (s.mState & ParticleIKNode::eState_PrevPose) continue;
        s.CalcGlobalTransform();
        s.mPrevGlobal = s.mGlobal;
        s.mPrevGlobal.mRot.Normalize();
        s.mState |= ParticleIKNode::eState_PrevPose;
    }
}

void ParticleIKSkeleton::UpdateConstraintList(int32_t list) {
    if (list < 0 || list >= gIKConstraintListCount) return;
    for (AnimationConstraint* c : mConstraintLists[list])
        c->UpdateParameters();
    if (list != 0) return;
    // The clock is read once, so all linked constraints of a frame carry the same time stamp.
    const uint64_t now = gSolveClock.mMilliseconds();
    for (AnimationConstraint* c : mConstraintLists[0])
        if (auto* linked = dynamic_cast<LinkedJointAngleConstraint*>(c)) linked->mTimeStamp = now;
}

void ParticleIKSkeleton::ApplyConstraintList(int32_t list) {
    if (list < 0 || list >= gIKConstraintListCount) return;
    for (AnimationConstraint* c : mConstraintLists[list])
        if (c->mEnabled && c->mWeight > 0.0f) c->Apply();
}

void ParticleIKSkeleton::ResetEntryTargets() {
    // Runs after the list passes, so the targets are where the constraints have put the chain
    // ends. The chain solve then restores the bone lengths while it pulls the ends back towards
    // these places. Corrections left from the previous frame are dropped here.
    for (IKNodeEntry& e : mEntries) {
        ParticleIKNode* n = NodeOf(e.mpNode);
        e.mTarget = n ? n->GetGlobalTransform() : Transform();
        e.mReachableTarget = e.mTarget;
        e.mCorrections.clear();
    }
}

void ParticleIKSkeleton::SolveEntryTree(IKNodeEntry* entry) {
    if (!entry) return;
    IKNodeEntry* parent = entry->mpParent;
    // Children are solved first, so the wrists are done before the chain from the chest to its own
    // parent. The root has no parent and returns after its children.
    for (IKNodeEntry* child = entry->mpFirstChild; child; child = child->mpNextSibling)
        SolveEntryTree(child);
    if (!parent) return;
    ClampEntryTarget(entry, parent);
    for (int32_t i = 0; i < gIKIterations; ++i) {
        // Each round goes up from the end and then back down. The loop stops early once both ends
        // are within the tolerances, so one entry costs at most 2 x 5 = 10 chain solves.
        SolveChain(entry, parent);
        SolveChain(parent, entry);
        if (EntryReached(entry) && EntryReached(parent)) break;
    }
}

void ParticleIKSkeleton::SolveSweeps(IKNodeEntry* root) {
    for (int32_t i = 0; i < gIKIterations; ++i) {
        SweepEntries(root, true, i);
        SweepEntries(root, false, i);
        if (AllEndsReached()) break;
    }
}

void ParticleIKSkeleton::SweepEntries(IKNodeEntry* entry, bool upward, int32_t iteration) {
    if (!entry) return;
    IKNodeEntry* parent = entry->mpParent;
    if (!upward && parent) {
        // When the entry has a sibling still to come and the parent is not the tree's root, the
        // parent's target is moved to where its joint stands now, so the clamp below measures from
        // the current position.
        if (parent->mpParent && entry->mpNextSibling)
            if (ParticleIKNode* n = NodeOf(parent->mpNode)) parent->mTarget = n->GetGlobalTransform();
        ClampEntryTarget(entry, parent);
        SolveChain(parent, entry);
    }
    // The place of this recursion sets the order: the downward step above has already run, so
    // parents go before children, while the upward step below waits until all children are
    // finished.
    for (IKNodeEntry* child = entry->mpFirstChild; child; child = child->mpNextSibling)
        SweepEntries(child, upward, iteration);
    if (upward && parent) {
        // An inner entry takes its target from the corrections its lower chains proposed. An entry
        // without children keeps the target it has.
        if (entry->mpFirstChild) entry->mTarget = AverageCorrections(entry);
        ClampEntryTarget(entry, parent);
        SolveChain(entry, parent);
    }
}

float ParticleIKSkeleton::ChainLength(IKNodeEntry* entry, IKNodeEntry* parent) {
    if (!entry || !parent) return 0.0f;
    float length = 0.0f;
    const SklNodeData* top = parent->mpNode;
    SklNodeData* joint = entry->mpNode;
    for (size_t steps = 0; joint && joint != top && steps <= mNodes.size(); ++steps) {
        ParticleIKNode* n = NodeOf(joint);
        // A joint that is only a wrist companion adds nothing. Other joints add the rest length of
        // an active bone constraint or, without one, their current distance to the parent node.
        // Bones of 0.25 and 0.5 give a length of 0.75.
        if (n && !IsCompanionOnly(n->mJointClass)) {
            BoneLengthConstraint* bone = GetBoneLengthConstraint(joint);
            if (bone && bone->mEnabled && bone->mWeight > 0.0f) {
                length += bone->mRestLength;
            } else if (ParticleIKNode* up = GetParentNode(n->mIndex)) {
                length += Length(n->GetGlobalPosition() - up->GetGlobalPosition());
            }
        }
        joint = joint->mpParentData;
    }
    return length;
}

float ParticleIKSkeleton::TargetDistance(IKNodeEntry* entry, IKNodeEntry* parent) const {
    if (!entry || !parent) return 0.0f;
    return Length(entry->mTarget.mTrans - parent->mTarget.mTrans);
}

void ParticleIKSkeleton::ClampEntryTarget(IKNodeEntry* entry, IKNodeEntry* parent) {
    if (!entry || !parent) return;
    const float l = ChainLength(entry, parent);
    const Vector3 d = entry->mTarget.mTrans - parent->mTarget.mTrans;
    float dist = TargetDistance(entry, parent);
    // Only targets beyond the chain's reach are moved; the rotation is left alone. With a length
    // of 0.5 and a target 2 units away along x, the offset is scaled by 0.25 and ends 0.5 from the
    // parent's target. If nothing is clamped, mReachableTarget keeps its earlier value.
    if (!(l < dist)) return;
    // Avoids dividing by a vanishing distance. In that case the offset itself is close to zero, so
    // the target lands practically on the parent's.
    if (d.LengthSquared() < 1e-20f) dist = 1.0f;
    entry->mTarget.mTrans = parent->mTarget.mTrans + d * (l / dist);
    entry->mReachableTarget = entry->mTarget;
}

void ParticleIKSkeleton::SolveChain(IKNodeEntry* from, IKNodeEntry* to) {
    if (!from || !to || !mpSkeletonInstance) return;
    ++mChainSolves;
    // The direction follows from the tree links: upward if the destination is the parent of the
    // start. The two calls in SolveEntryTree differ only in the order of their arguments.
    const bool upward = from->mpParent == to;
    IKChainEnd a, b;
    a.mpStart = from->mpNode;
    a.mpFollowing = from->mpChainStart;
    b.mpStart = to->mpNode;
    b.mpFollowing = to->mpChainStart;
    if (upward) a.mpLink = &b;
    // Either way this is the upper entry's own joint, so a single lower chain doesn't move the
    // joint it shares with its siblings as a step of its own.
    const SklNodeData* skip = upward ? to->mpNode : from->mpNode;
    SklNodeData* joint = from->mpNode;
    for (size_t steps = 0; joint && steps <= mNodes.size(); ++steps) {
        if (joint != skip) {
            // Going up, the joint's other constraints run before its bone is pulled; going down,
            // they run after the bone is applied. In both directions the step count limits the
            // walk, even if the successor query doesn't end by itself.
            if (upward && gIKNodeConstraintsInChain) ApplyOtherNodeConstraints(joint);
            const ParticleIKNode* n = NodeOf(joint);
            if (n && !IsCompanionOnly(n->mJointClass)) {
                if (upward) {
                    PullJoint(joint, from, to);
                } else if (BoneLengthConstraint* bone = GetBoneLengthConstraint(joint)) {
                    if (bone->mEnabled && bone->mWeight > 0.0f) {
                        // Going down, the upper joint stays fixed and the change passes outwards.
                        // The lower joint's switch is set for every joint but the last of the
                        // chain. Both are written before each Apply because the upward pass leaves
                        // other values in them.
                        bone->mMoveUpperJoint = false;
                        bone->mKeepLowerJoint = joint != to->mpNode;
                        bone->Apply();
                    }
                }
            }
            if (!upward && gIKNodeConstraintsInChain) ApplyOtherNodeConstraints(joint);
        }
        joint = mpSkeletonInstance->GetIKSuccessor(joint, a, b);
    }
}

void ParticleIKSkeleton::PullJoint(SklNodeData* joint, IKNodeEntry* from, IKNodeEntry* to) {
    if (!joint || !from || !to || !mpSkeletonInstance) return;
    auto usable = [](BoneLengthConstraint* bone) { return bone && bone->mEnabled && bone->mWeight > 0.0f; };
    if (joint == from->mpNode) {
        BoneLengthConstraint* bone = GetBoneLengthConstraint(joint);
        if (usable(bone)) {
            bone->mMoveUpperJoint = true;
            bone->mKeepLowerJoint = false;
            const Vector3 at = IKWorldPosition(joint);
            // The goal is blended by the bone's weight: with the joint at x = 0, a target at x = 1
            // and a weight of 0.25, it is x = 0.25. An inner end takes its reachable target in
            // full instead, without the weight.
            Vector3 goal = at + (from->mTarget.mTrans - at) * bone->mWeight;
            if (gIKReachableTargetForInnerEnds && from->mpFirstChild) goal = from->mReachableTarget.mTrans;
            if (goal.x != at.x || goal.y != at.y || goal.z != at.z)
                bone->MoveParentJoint(bone->mpNode, joint, goal);
        }
    } else {
        // A bone constraint sits on its lower joint, so moving this joint means using the bone of
        // the next joint towards the chain's end.
        SklNodeData* below = mpSkeletonInstance->FindNearestIKNode(joint);
        if (below && (IKClassOfRecord(below) & eIKClass_WristCompanion)) {
            IKChainEnd down, up;
            down.mpStart = to->mpNode;
            down.mpFollowing = to->mpChainStart;
            up.mpStart = from->mpNode;
            up.mpFollowing = from->mpChainStart;
            // A companion carries no bone, so the search goes one joint further. The chain ends
            // are given in the opposite order to the upward walk, because this step leads back
            // down towards the starting entry.
            below = mpSkeletonInstance->GetIKSuccessor(below, down, up);
        }
        BoneLengthConstraint* bone = GetBoneLengthConstraint(below);
        if (usable(bone)) {
            bone->mMoveUpperJoint = true;
            bone->mKeepLowerJoint = true;
            bone->Apply();
        }
    }
    // SolveChain skips the upper entry's own joint, so the last joint below it is the place to
    // pass the pull on. It goes to the entry as a proposal, which lets several chains have a say
    // in where that joint goes.
    if (joint->mpParentData == to->mpNode) {
        BoneLengthConstraint* bone = GetBoneLengthConstraint(joint);
        if (usable(bone)) {
            bone->mMoveUpperJoint = true;
            bone->ProposeCorrection(to);
        }
    }
}

void ParticleIKSkeleton::ApplyOtherNodeConstraints(SklNodeData* joint) {
    const ParticleIKNode* n = NodeOf(joint);
    // The conversion to an unsigned type turns a node index of -1 into a huge number, so this one
    // test rejects unbound nodes as well as indexes past the end.
    if (!n || size_t(n->mIndex) >= mNodeConstraints.size()) return;
    const auto& list = mNodeConstraints[size_t(n->mIndex)];
    // Leaves out the last place of the list, where the bone length belongs, because the chain
    // solve handles that one itself. Writing i + 1 < size also keeps an empty list from wrapping
    // around, as size - 1 would.
    for (size_t i = 0; i + 1 < list.size(); ++i)
        if (list[i]->mEnabled && list[i]->mWeight > 0.0f) list[i]->Apply();
}

BoneLengthConstraint* ParticleIKSkeleton::GetBoneLengthConstraint(const SklNodeData* joint) {
    const ParticleIKNode* n = NodeOf(joint);
    if (!n || size_t(n->mIndex) >= mNodeConstraints.size()) return nullptr;
    const auto& list = mNodeConstraints[size_t(n->mIndex)];
    // Finds the bone by its place at the end of the list. The cast gives null if the last
    // constraint is of another kind, so a constraint added after the bone would hide it from the
    // whole chain solve.
    return list.empty() ? nullptr : dynamic_cast<BoneLengthConstraint*>(list.back());
}

float ParticleIKSkeleton::EntryPositionError(IKNodeEntry* entry) {
    ParticleIKNode* n = entry ? NodeOf(entry->mpNode) : nullptr;
    // An entry without a node has no error and so counts as reached; it can't keep the iterations
    // going.
    return n ? Length(n->GetGlobalPosition() - entry->mTarget.mTrans) : 0.0f;
}

float ParticleIKSkeleton::EntryRotationError(IKNodeEntry* entry) {
    ParticleIKNode* n = entry ? NodeOf(entry->mpNode) : nullptr;
    if (!n) return 0.0f;
    const Quaternion& q = n->GetGlobalRotation();
    const Quaternion& t = entry->mTarget.mRot;
    // A quaternion and its negative are the same rotation, so the sign is chosen to compare the
    // nearer pair. If t is exactly -q, the dot product is -1, s is 1 and the sum is 0, so no error
    // is reported. For small angles the result is about half the angle in radians.
    const float s = Dot(q, t) >= 0.0f ? -1.0f : 1.0f;
    const float x = q.x + s * t.x, y = q.y + s * t.y, z = q.z + s * t.z, w = q.w + s * t.w;
    return std::sqrt(x * x + y * y + z * z + w * w);
}

bool ParticleIKSkeleton::EntryReached(IKNodeEntry* entry) {
    return EntryPositionError(entry) < gIKPositionTolerance &&
           EntryRotationError(entry) < gIKRotationTolerance;
}

bool ParticleIKSkeleton::AllEndsReached() {
    // Only entries without children are tested, since the targets of the inner ones are recomputed
    // from their corrections in each upward sweep.
    for (IKNodeEntry& e : mEntries)
        if (!e.mpFirstChild && !EntryReached(&e)) return false;
    return true;
}

Transform ParticleIKSkeleton::AverageCorrections(IKNodeEntry* entry) {
    ParticleIKNode* n = entry ? NodeOf(entry->mpNode) : nullptr;
    Transform result = n ? n->GetGlobalTransform() : Transform();
    if (!entry) return result;
    // One correction is taken as it is. Two are averaged, so positions x = 1 and x = 3 give x = 2,
    // with the rotation halfway along the shorter arc. Any other count leaves the joint's current
    // transform. The list is emptied afterwards so that the next sweep starts anew.
    if (entry->mCorrections.size() == 1) {
        result = entry->mCorrections[0];
    } else if (entry->mCorrections.size() == 2) {
        const Transform& a = entry->mCorrections[0];
        const Transform& b = entry->mCorrections[1];
        result.mTrans = (a.mTrans + b.mTrans) * 0.5f;
        Quaternion::SlerpShortestPath(result.mRot, a.mRot, b.mRot, 0.5f);
    }
    entry->mCorrections.clear();
    return result;
}

void ParticleIKSkeleton::WriteBack() {
    SkeletonInstance* si = mpSkeletonInstance;
    const int32_t count = std::min(int32_t(mNodes.size()), si->mNodes.GetSize());
    // The pose, into the editable scene nodes.
    for (int32_t i = 0; i < count; ++i) {
        ParticleIKNode& s = mNodes[size_t(i)];
        if (!(s.mState & ParticleIKNode::eState_PoseLoaded)) continue;
        Node& n = si->mNodes[i].mNode;
        Transform value = s.mLocal;
        if (i == 0) {
            s.CalcGlobalTransform();
            // Undoes what LoadPose did for node 0: the solved world transform is expressed in the
            // frame of the scene parent, if there is one. The other nodes write their local
            // transform back as it is.
            value = n.GetParent() ? s.mGlobal.RelativeTo(n.GetParent()->GetGlobalTransform()) : s.mGlobal;
        }
        if (n.IsTransformEditable(nullptr)) n.SetLocalTransform(value);
    }
    // The rates the next frame's rate limits read.
    auto change = [&](ParticleIKNode& j, ParticleIKNode* x) {
        // Joining both state words with the bit means that each joint needs a previous pose;
        // otherwise the change is the identity. If x has not moved and j has turned by d in world
        // space, the result is d.
        if (!x || !(j.mState & x->mState & ParticleIKNode::eState_PrevPose)) return Quaternion();
        const Quaternion now = j.GetGlobalRotation() * x->GetGlobalRotation().Conjugate();
        const Quaternion before = j.mPrevGlobal.mRot * x->mPrevGlobal.mRot.Conjugate();
        return IKNormalized(now * before.Conjugate());
    };
    auto split = [](const Quaternion& q, const Vector3& axis, Quaternion& swing, Quaternion& twist) {
        // Splits q into a twist around the axis and the swing that remains, so that q = twist *
        // swing. A turn purely about the axis leaves an identity swing; a turn about a
        // perpendicular axis gives d = 0 and is all swing. The clamps keep rounding from pushing w
        // outside -1 to 1.
        const float d = Dot(axis, Vector3(q.x, q.y, q.z));
        twist = IKNormalized(Quaternion(axis.x * d, axis.y * d, axis.z * d, q.w));
        twist.w = std::clamp(twist.w, -1.0f, 1.0f);
        swing = IKNormalized(twist.Conjugate() * q);
        swing.w = std::clamp(swing.w, -1.0f, 1.0f);
    };
    // A step of at most 1e-6 records nothing (its inverse is 0).
    if (mDeltaTime > 1e-6f) {
        for (int32_t i = 0; i < count; ++i) {
            ParticleIKNode& s = mNodes[size_t(i)];
            if (!(s.mJointClass & eIKClass_Classified)) continue;
            SklNodeData* record = &si->mNodes[i];
            record->mNode.GetGlobalTransform();
            const bool prev = (s.mState & ParticleIKNode::eState_PrevPose) != 0;
            // Without a previous pose the velocity is zero. A joint that moved 0.01 in a step of
            // 0.02 gets 0.01 x 50 = 0.5 units per second.
            s.mPrevVelocity =
                prev ? (s.GetGlobalPosition() - s.mPrevGlobal.mTrans) * mInvDeltaTime : Vector3();
            s.mState |= ParticleIKNode::eState_PrevVelocity;
            // The root has no joint above it, so its bone axis and its relative rates are taken
            // against the nearest classified joint instead.
            SklNodeData* reference =
                (s.mJointClass & eIKClass_Root) ? si->FindNearestIKNode(record) : record->mpParentData;
            ParticleIKNode* r = NodeOf(reference);
            const Vector3 axis = BoneAxis(record, reference);
            Quaternion swing, twist;
            const Quaternion world =
                prev ? IKNormalized(s.GetGlobalRotation() * s.mPrevGlobal.mRot.Conjugate()) : Quaternion();
            split(world, axis, swing, twist);
            s.mPrevSwingVelocityWorld = RatePerSecond(swing, mInvDeltaTime);
            s.mPrevTwistVelocityWorld = RatePerSecond(twist, mInvDeltaTime);
            // Relative to itself the root doesn't turn, so its root-frame rates are zero.
            if (s.mJointClass & eIKClass_Root) {
                s.mPrevSwingVelocityRoot = Vector3();
                s.mPrevTwistVelocityRoot = Vector3();
            } else {
                split(change(s, &mNodes[0]), axis, swing, twist);
                s.mPrevSwingVelocityRoot = RatePerSecond(swing, mInvDeltaTime);
                s.mPrevTwistVelocityRoot = RatePerSecond(twist, mInvDeltaTime);
            }
            split(change(s, r), axis, swing, twist);
            s.mPrevSwingVelocityParent = RatePerSecond(swing, mInvDeltaTime);
            s.mPrevTwistVelocityParent = RatePerSecond(twist, mInvDeltaTime);
            s.mState |= ParticleIKNode::eState_PrevSwingWorld | ParticleIKNode::eState_PrevSwingRoot |
                        ParticleIKNode::eState_PrevSwingParent | ParticleIKNode::eState_PrevTwistWorld |
                        ParticleIKNode::eState_PrevTwistRoot | ParticleIKNode::eState_PrevTwistParent;
        }
    }
    // The pose the next frame measures from: the scene nodes' own.
    for (int32_t i = 0; i < count; ++i) {
        // Has to come after the velocity loop, which still needs the old previous pose. The scene
        // transforms are used instead of the solver's, so a node that refused the edit is
        // remembered where it really stands. This loop also runs for steps too short to record
        // velocities.
        ParticleIKNode& s = mNodes[size_t(i)];
        if (!(s.mJointClass & eIKClass_Classified)) continue;
        s.mPrevGlobal = si->mNodes[i].mNode.GetGlobalTransform();
        s.mPrevGlobal.mRot.Normalize();
        s.mState |= ParticleIKNode::eState_PrevPose;
    }
}
