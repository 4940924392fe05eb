// Skeleton, its joint entries and their bone constraints, and the node data
// of a skeleton instance, as far as descriptions and the stored form need them.
#pragma once

#include <cstdint>

#include "gameengine/core/quaternion.h"
#include "gameengine/core/symbol.h"
#include "gameengine/core/transform.h"
#include "gameengine/core/vector.h"
#include "gameengine/meta/dcarray.h"
#include "gameengine/meta/flags.h"
#include "gameengine/meta/map.h"
#include "gameengine/meta/metahandle.h"
#include "gameengine/meta/metamath.h"
#include "gameengine/meta/node.h"
#include "gameengine/meta/trange.h"

// The class is spelled so in the stored names.
class BoneContraints {
public:
    enum BoneType : int32_t {
        eBoneType_Hinge = 0,
        eBoneType_Ball = 1,
    };

    BoneContraints();

    int32_t mBoneType = eBoneType_Ball;
    Vector3 mHingeAxis{0.0f, 1.0f, 0.0f};
    SArray<TRange<float>, 3> mAxisRange;
};

class Skeleton {
public:
    class Entry {
    public:
        Symbol mJointName;
        Symbol mParentName;
        int32_t mParentIndex = -1;
        Symbol mMirrorBoneName;
        int32_t mMirrorBoneIndex = -1;
        float mBoneLength = 1.0f;  // not stored
        Vector3 mLocalPos;
        Quaternion mLocalQuat;
        Transform mRestXform;
        Vector3 mGlobalTranslationScale{1.0f, 1.0f, 1.0f};
        Vector3 mLocalTranslationScale{1.0f, 1.0f, 1.0f};
        Vector3 mAnimTranslationScale{1.0f, 1.0f, 1.0f};
        Map<Symbol, float> mResourceGroupMembership;
        BoneContraints mConstraints;
        Flags mFlags;
    };

    DCArray<Entry> mEntries;
};

// The node of one joint in a skeleton instance.
class SklNodeData {
public:
    Node mNode;
};

QV_META_TYPE_NAME(BoneContraints, "class BoneContraints");
QV_META_TYPE_NAME(Skeleton, "class Skeleton");
template <>
struct MetaTypeName<Skeleton::Entry> : MetaNestedTypeName<"struct", Skeleton, "Entry"> {};
QV_META_TYPE_NAME(SklNodeData, "class SklNodeData");

QV_META_DECLARE_TYPE(BoneContraints);
QV_META_DECLARE_TYPE(Skeleton);
QV_META_DECLARE_TYPE(Skeleton::Entry);
QV_META_DECLARE_TYPE(SklNodeData);

// Instantiated in skeleton.cpp.
QV_DECLARE_HANDLES(Skeleton);
QV_DECLARE_CONTAINER(DCArray<Skeleton::Entry>);
QV_DECLARE_CONTAINER(DCArray<SklNodeData>);
