// The joint keys of the particle IK skeleton: one polymorphic record per
// skeleton joint, held as the value of an agent property, that configures the
// joint's constraints. The typed views answer the key as one kind or null;
// they are exact (a placeable ball-twist key is no ball-twist key).
#pragma once

#include <cstdint>

#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metatype.h"

// Describes how each joint of a skeleton is constrained, as plain data behind a polymorphic base.
// Code holds a NodeKey pointer and asks it for a typed view, which is the object itself when the
// kind fits and null otherwise, so no runtime type cast is needed. The translation limits sit in
// the base, the bone length limits in JointKey, and the bend, twist and placement limits in the
// final classes. Nothing here applies a constraint; each group has an Enabled flag beside its
// numbers for the code that does.
class MetaClassDescription;
class MetaMemberDescription;
// The views in NodeKey return pointers to classes derived from it, so these names must be known
// before any of them can be defined.
class RootKey;
class JointKey;
class PivotJointKey;
class BallJointKey;
class HingeJointKey;
class BallTwistJointKey;
class LinkedBallTwistJointKey;
class PlaceableBallTwistJointKey;

// Values of the reference-frame members: "World", "Root", "Parent".
enum IKReferenceFrame : int32_t {
    // The members that store these are plain int32_t, so the type does not stop a number outside 0
    // to 2, and reading code has to cope with one.
    eIKFrame_World = 0,
    eIKFrame_Root = 1,
    eIKFrame_Parent = 2,
};

// Values of the lock-mode members: "pos & rot", "pos", "rot".
enum IKLockMode : int32_t {
    // Stored as int32_t in the two LockMode members of PlaceableBallTwistJointKey, where 0 is the
    // default.
    eIKLock_PositionAndRotation = 0,
    eIKLock_Position = 1,
    eIKLock_Rotation = 2,
};

// Base of all keys. Every view answers null here, so a derived class overrides just the ones that
// fit it. The virtual destructor lets a key be deleted through a NodeKey pointer.
class NodeKey {
public:
    virtual ~NodeKey();
    virtual RootKey* AsRootKey() { return nullptr; }
    // The one view that covers several kinds: every class derived from JointKey answers it, while
    // RootKey and UnknownKey give null.
    virtual JointKey* AsJointKey() { return nullptr; }
    virtual PivotJointKey* AsPivotJointKey() { return nullptr; }
    virtual BallJointKey* AsBallJointKey() { return nullptr; }
    virtual HingeJointKey* AsHingeJointKey() { return nullptr; }
    virtual BallTwistJointKey* AsBallTwistJointKey() { return nullptr; }
    virtual LinkedBallTwistJointKey* AsLinkedBallTwistJointKey() { return nullptr; }
    virtual PlaceableBallTwistJointKey* AsPlaceableBallTwistJointKey() { return nullptr; }

    // Off by default, so the three members below are settings held ready until the flag is set.
    bool mTranslationConstraint__Enabled = false;
    int32_t mTranslationConstraint_ReferenceFrame = eIKFrame_World;
    // The velocity and acceleration limits in all these classes start at -1.0. No speed is below
    // that, so a plain comparison against the default would reject every motion.
    float mTranslationConstraint_MaxVelocity = -1.0f;
    float mTranslationConstraint_MaxAcceleration = -1.0f;

    // Keys have no text form: both operations fail.
    static int32_t MetaOperation_ToString(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                          void* userData);
    // Static and declared in the base, so one pair of functions can serve every concrete key;
    // neither looks at its arguments.
    static int32_t MetaOperation_FromString(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);
};

// The key of a joint without one of its own: default members, every view null.
class UnknownKey final : public NodeKey {
public:
    // The one shared key, alive until the program ends.
    static UnknownKey* Get();
};

// What every key except the root and the unknown one shares: a bone to a parent, whose length can
// be constrained. It has no description of its own, so a property value is always one of the final
// classes below.
class JointKey : public NodeKey {
public:
    JointKey* AsJointKey() override { return this; }

    // The only constraint in these classes that starts enabled; a default joint key therefore
    // already asks for its bone length to be kept.
    bool mBoneLengthConstraint__Enabled = true;
    bool mBoneLengthConstraint_RestRelative = false;
    // Node and parent start with equal mobility, 1.0 each, so neither end of the bone is favoured
    // by default.
    float mBoneLengthConstraint_NodeMobility = 1.0f;
    float mBoneLengthConstraint_ParentMobility = 1.0f;
};

// The accessors the description's cast to the concrete key calls.
#define QV_NODE_KEY_CONCRETE()                               \
    virtual MetaClassDescription* GetMetaClassDescription(); \
    virtual void* GetObject() { return this; }

// Derives from NodeKey directly, not JointKey, so it carries no bone length members and AsJointKey
// gives null for it.
class RootKey final : public NodeKey {
public:
    RootKey* AsRootKey() override { return this; }
    // The macro adds two virtual methods that NodeKey lacks, so they can be called only through
    // the concrete class. GetObject returns this as that class, which makes casting the void
    // pointer back to it valid.
    QV_NODE_KEY_CONCRETE()

    bool mRotationConstraint__Enabled = false;
    // Bend and twist have separate limits, but unlike the joint keys there is no reference frame
    // to choose.
    float mRotationConstraint_MaxBendAngularVelocity = -1.0f;
    float mRotationConstraint_MaxBendAngularAcceleration = -1.0f;
    float mRotationConstraint_MaxTwistAngularVelocity = -1.0f;
    float mRotationConstraint_MaxTwistAngularAcceleration = -1.0f;
};

// Limits the bend by a single maximum angle and has no twist members.
class BallJointKey final : public JointKey {
public:
    BallJointKey* AsBallJointKey() override { return this; }
    QV_NODE_KEY_CONCRETE()

    bool mAngleConstraint__Enabled = false;
    // Zero allows no bend at all, so set an angle before enabling the constraint.
    float mAngleConstraint_MaxBendAngle = 0.0f;
    bool mRotationConstraint__Enabled = false;
    int32_t mRotationConstraint_ReferenceFrame = eIKFrame_World;
    float mRotationConstraint_MaxBendAngularVelocity = -1.0f;
    float mRotationConstraint_MaxBendAngularAcceleration = -1.0f;
};

// Bends within a range, so it needs a minimum as well as the maximum that a ball joint has.
class HingeJointKey final : public JointKey {
public:
    HingeJointKey* AsHingeJointKey() override { return this; }
    QV_NODE_KEY_CONCRETE()

    bool mAngleConstraint__Enabled = false;
    // Both ends start at zero, an empty range; set them together with the flag.
    float mAngleConstraint_MinBendAngle = 0.0f;
    float mAngleConstraint_MaxBendAngle = 0.0f;
    bool mRotationConstraint__Enabled = false;
    int32_t mRotationConstraint_ReferenceFrame = eIKFrame_World;
    float mRotationConstraint_MaxBendAngularVelocity = -1.0f;
    float mRotationConstraint_MaxBendAngularAcceleration = -1.0f;
};

// Has two independent bend ranges, horizontal and vertical, but one shared set of bend velocity
// limits.
class PivotJointKey final : public JointKey {
public:
    PivotJointKey* AsPivotJointKey() override { return this; }
    QV_NODE_KEY_CONCRETE()

    bool mAngleConstraint__Enabled = false;
    float mAngleConstraint_MinHorizontalBendAngle = 0.0f;
    float mAngleConstraint_MaxHorizontalBendAngle = 0.0f;
    float mAngleConstraint_MinVerticalBendAngle = 0.0f;
    float mAngleConstraint_MaxVerticalBendAngle = 0.0f;
    bool mRotationConstraint__Enabled = false;
    int32_t mRotationConstraint_ReferenceFrame = eIKFrame_World;
    float mRotationConstraint_MaxBendAngularVelocity = -1.0f;
    float mRotationConstraint_MaxBendAngularAcceleration = -1.0f;
};

// The ball joint's members plus a twist range and twist velocity limits. It repeats them instead
// of deriving from BallJointKey, which is final, so AsBallJointKey gives null for it.
class BallTwistJointKey final : public JointKey {
public:
    BallTwistJointKey* AsBallTwistJointKey() override { return this; }
    QV_NODE_KEY_CONCRETE()

    bool mAngleConstraint__Enabled = false;
    float mAngleConstraint_MaxBendAngle = 0.0f;
    // Twist has two ends and can be lopsided, for example -20 to 45, whereas the bend has a
    // maximum only.
    float mAngleConstraint_MinTwistAngle = 0.0f;
    float mAngleConstraint_MaxTwistAngle = 0.0f;
    bool mRotationConstraint__Enabled = false;
    int32_t mRotationConstraint_ReferenceFrame = eIKFrame_World;
    float mRotationConstraint_MaxBendAngularVelocity = -1.0f;
    float mRotationConstraint_MaxBendAngularAcceleration = -1.0f;
    float mRotationConstraint_MaxTwistAngularVelocity = -1.0f;
    float mRotationConstraint_MaxTwistAngularAcceleration = -1.0f;
};

// Repeats the ball-twist members and adds two links, one for bend and one for twist, each with its
// own flag, strength and delay.
class LinkedBallTwistJointKey final : public JointKey {
public:
    LinkedBallTwistJointKey* AsLinkedBallTwistJointKey() override { return this; }
    QV_NODE_KEY_CONCRETE()

    bool mAngleConstraint__Enabled = false;
    float mAngleConstraint_MaxBendAngle = 0.0f;
    float mAngleConstraint_MinTwistAngle = 0.0f;
    float mAngleConstraint_MaxTwistAngle = 0.0f;
    bool mRotationConstraint__Enabled = false;
    // The one key whose rotation frame defaults to the parent; the other joint keys start with the
    // world. Keep this in mind when copying settings between kinds.
    int32_t mRotationConstraint_ReferenceFrame = eIKFrame_Parent;
    float mRotationConstraint_MaxBendAngularVelocity = -1.0f;
    float mRotationConstraint_MaxBendAngularAcceleration = -1.0f;
    float mRotationConstraint_MaxTwistAngularVelocity = -1.0f;
    float mRotationConstraint_MaxTwistAngularAcceleration = -1.0f;
    // Bend and twist links are switched separately, and a strength of 0.0 is the default for both.
    bool mLinkBendConstraint__Enabled = false;
    float mLinkBendConstraint_Strength = 0.0f;
    float mLinkBendConstraint_EchoDelay = 0.0f;
    bool mLinkTwistConstraint__Enabled = false;
    float mLinkTwistConstraint_Strength = 0.0f;
    float mLinkTwistConstraint_EchoDelay = 0.0f;
};

// Ball-twist members plus two placement locks, one to the animation and one to another node, which
// have separate flags and can both be set.
class PlaceableBallTwistJointKey final : public JointKey {
public:
    PlaceableBallTwistJointKey* AsPlaceableBallTwistJointKey() override { return this; }
    QV_NODE_KEY_CONCRETE()

    bool mAngleConstraint__Enabled = false;
    float mAngleConstraint_MaxBendAngle = 0.0f;
    float mAngleConstraint_MinTwistAngle = 0.0f;
    float mAngleConstraint_MaxTwistAngle = 0.0f;
    bool mPlacementLockToAnimConstraint__Enabled = false;
    int32_t mPlacementLockToAnimConstraint_LockMode = eIKLock_PositionAndRotation;
    bool mPlacementLockToNodeConstraint__Enabled = false;
    // An IKJointRole (particleikskeleton.h).
    int32_t mPlacementLockToNodeConstraint_Node = 0;
    // Independent of the animation lock's mode, so one lock may hold position while the other
    // holds rotation.
    int32_t mPlacementLockToNodeConstraint_LockMode = eIKLock_PositionAndRotation;
    bool mRotationConstraint__Enabled = false;
    int32_t mRotationConstraint_ReferenceFrame = eIKFrame_World;
    float mRotationConstraint_MaxBendAngularVelocity = -1.0f;
    float mRotationConstraint_MaxBendAngularAcceleration = -1.0f;
    float mRotationConstraint_MaxTwistAngularVelocity = -1.0f;
    float mRotationConstraint_MaxTwistAngularAcceleration = -1.0f;
};

#undef QV_NODE_KEY_CONCRETE

// The joint key a property value of that type holds; null for a value of
// any other type.
NodeKey* NodeKeyOfValue(void* value, MetaClassDescription* type);

// The seven named types are exactly those NodeKeyOfValue tests for. NodeKey, JointKey and
// UnknownKey are left out, so they have no property type here.
QV_META_TYPE_NAME(RootKey, "class RootKey");
QV_META_TYPE_NAME(BallJointKey, "class BallJointKey");
QV_META_TYPE_NAME(HingeJointKey, "class HingeJointKey");
QV_META_TYPE_NAME(PivotJointKey, "class PivotJointKey");
QV_META_TYPE_NAME(BallTwistJointKey, "class BallTwistJointKey");
QV_META_TYPE_NAME(LinkedBallTwistJointKey, "class LinkedBallTwistJointKey");
QV_META_TYPE_NAME(PlaceableBallTwistJointKey, "class PlaceableBallTwistJointKey");
QV_META_DECLARE_TYPE(RootKey);
QV_META_DECLARE_TYPE(BallJointKey);
QV_META_DECLARE_TYPE(HingeJointKey);
QV_META_DECLARE_TYPE(PivotJointKey);
QV_META_DECLARE_TYPE(BallTwistJointKey);
QV_META_DECLARE_TYPE(LinkedBallTwistJointKey);
QV_META_DECLARE_TYPE(PlaceableBallTwistJointKey);
