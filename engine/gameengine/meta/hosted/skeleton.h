// Skeleton, its joint entries and their bone constraints, and the node data
// of a skeleton instance, as far as descriptions and the stored form need them.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/system/types/trange.h"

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
        // Not stored: set by ComputeRestData.
        Vector3 mRestOffset;
        Quaternion mRestCorrection;
    };

    // Each resource group's joints with their membership weights.
    using ResourceGroupTable = std::map<Symbol, std::vector<std::pair<int32_t, float>>>;

    // Every skeleton object, a copy too, takes a new serial: pose values
    // bound to one skeleton's indices rebind when the serial differs.
    Skeleton();
    Skeleton(const Skeleton& other);
    Skeleton& operator=(const Skeleton& other);
    ~Skeleton();

    // The rest of the members are the animation area's (animation/skeleton/skeletonrest.cpp).

    // The first entry of that joint name, else -1.
    int32_t FindEntryIndex(Symbol jointName) const;
    // -1 outside [0, count) and for a stored parent that names no other entry.
    int32_t GetParentIndex(int32_t index) const;
    // Rebuilt from the entries' memberships; nothing changes without entries.
    void BuildResourceGroupTable();
    // Checks the stored parent and mirror indices (see CheckIndices), then
    // the rest transforms, bone lengths, rest offsets and rest corrections.
    // Runs once.
    void ComputeRestData();
    // Parent indices outside [-1, count), naming their own entry or closing
    // a cycle (the cycle's lowest joint) and mirror indices outside
    // [-1, count) become -1, logged: every walk over the table relies on it.
    // Answers how many indices were replaced.
    int32_t CheckIndices();

    // Replaces the bone index map and takes a new serial, so that masks
    // reordered by the old map are rebuilt.
    // Test double's entry: the engine never calls this; tests give a skeleton its bone map through it.
    void SetBoneIndexMap(std::vector<int32_t> map);

    DCArray<Entry> mEntries;
    ResourceGroupTable mResourceGroupTable;  // not stored
    // For each bone of this skeleton, the index of the matching bone in the
    // bone order of the masks it is given; empty when the orders agree.
    std::vector<int32_t> mBoneIndexMap;      // not stored
    int32_t mSerial = 0;                     // not stored
    bool mbRestDataComputed = false;         // not stored
};

// The node of one joint in a skeleton instance, with the pose it holds.
// Only the node is stored; the rest and the members below are the
// animation area's (animation/skeleton/skeletoninstance.cpp).
class SklNodeData {
public:
    enum : int32_t {
        eBlendFromHeld = 0x2,
        eNonHomogenous = 0x4,
        eHomogenous = 0x8,
        eIKControlled = 0x10,
    };

    // From joint `entry`: a joint with a parent in `nodes` hangs under that
    // record's node, a root joint under `rootNode` (none when it is null).
    void InitFromSkeletonEntry(const Skeleton::Entry& entry, DCArray<SklNodeData>& nodes, Ptr<Node> rootNode);
    // Fixes the translation space of the first track bound; false when a
    // track asks for the other space.
    bool CaptureInMode(bool homogenous, const Vector3& scale);
    void Apply(const Transform& pose, float translationWeight, float rotationWeight, bool ikPass);
    void ApplyAdditive(const Transform& pose, const Transform& additive, float translationWeight,
                       float rotationWeight, bool ikPass);
    // The homogenous space of the entry: bone length on every axis and the
    // rest correction, or unit scale without a length.
    void SetHomogenousSpace(const Skeleton::Entry& entry);

    Quaternion mPoseRot;
    Vector3 mPoseTrans;
    Transform mRestXform;
    Vector3 mTransScale{1.0f, 1.0f, 1.0f};
    Quaternion mTransRot;
    int32_t mFlags = eBlendFromHeld;
    void* mpIKJoint = nullptr;
    Node mNode;
    SklNodeData* mpParentData = nullptr;

private:
    void Write(const Quaternion& rotation, const Vector3& translation);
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
