// The skeleton's derived data: entry lookup, the checked parent and mirror
// tables, the resource-group table and the rest data computed once from the
// rest pose.
#include <cmath>
#include <vector>

#include "gameengine/core/log/log.h"
#include "gameengine/meta/hosted/skeleton.h"

namespace {

// Normalisation that leaves near-zero vectors as they are.
Vector3 NormalizedOrSame(const Vector3& v) {
    const float lsq = v.LengthSquared();
    // A zero vector has no direction and would divide by zero here, so it comes back as zero and
    // never as NaN.
    if (lsq < kNormalizeMinLengthSquared) return v;
    return v * (1.0f / std::sqrt(lsq));
}

}  // namespace

// The scan runs in index order, so the first entry wins if two share a name; -1 means that no
// joint has it.
int32_t Skeleton::FindEntryIndex(Symbol jointName) const {
    for (int32_t i = 0; i < mEntries.GetSize(); ++i)
        if (mEntries[i].mJointName == jointName) return i;
    return -1;
}

// Range and self-reference are tested on every call, so this also works before CheckIndices has
// run. Longer cycles are not noticed here.
int32_t Skeleton::GetParentIndex(int32_t index) const {
    const int32_t count = mEntries.GetSize();
    if (index < 0 || index >= count) return -1;
    const int32_t parent = mEntries[index].mParentIndex;
    return parent < 0 || parent >= count || parent == index ? -1 : parent;
}

void Skeleton::BuildResourceGroupTable() {
    if (mEntries.GetSize() == 0) return;
    mResourceGroupTable.clear();
    for (int32_t i = 0; i < mEntries.GetSize(); ++i)
        for (const auto& [group, weight] : mEntries[i].mResourceGroupMembership)
            mResourceGroupTable[group].emplace_back(i, weight);
}

int32_t Skeleton::CheckIndices() {
    const int32_t count = mEntries.GetSize();
    int32_t replaced = 0;
    for (int32_t i = 0; i < count; ++i) {
        Entry& e = mEntries[i];
        // -1 is the one negative value that stands for a root. A joint may be its own mirror, but
        // not its own parent, so only this test compares with i.
        if (e.mParentIndex < -1 || e.mParentIndex >= count || e.mParentIndex == i) {
            EngineLog("animation",
                      "skeleton joint %d (%s): parent index %d names no other joint; made a root", i,
                      e.mJointName.AsDebugString(), e.mParentIndex);
            e.mParentIndex = -1;
            ++replaced;
        }
        if (e.mMirrorBoneIndex < -1 || e.mMirrorBoneIndex >= count) {
            EngineLog("animation",
                      "skeleton joint %d (%s): mirror index %d outside the skeleton; not mirrored", i,
                      e.mJointName.AsDebugString(), e.mMirrorBoneIndex);
            e.mMirrorBoneIndex = -1;
            ++replaced;
        }
    }
    // Cycles: walking up from each joint, state 1 marks the joints of the
    // walk under way, 2 those known to reach a root.
    std::vector<uint8_t> state(static_cast<size_t>(count), 0);
    std::vector<int32_t> path;
    // This pass indexes by parent without a range test, so it must follow the loop above. With
    // parents 0 to 2, 2 to 1 and 1 to 0, the walk from 0 visits 0, 2, 1 and meets 0 again; 0
    // becomes the root, while 1 and 2 keep their parents.
    for (int32_t start = 0; start < count; ++start) {
        path.clear();
        int32_t j = start;
        while (j >= 0 && state[j] == 0) {
            state[j] = 1;
            path.push_back(j);
            j = mEntries[j].mParentIndex;
        }
        // Ending on state 2 means the walk joined a chain already settled by an earlier start, so
        // there is nothing to cut.
        if (j >= 0 && state[j] == 1) {
            // The walk met itself: the cycle runs from j back to j.
            int32_t lowest = j;
            for (int32_t k = mEntries[j].mParentIndex; k != j; k = mEntries[k].mParentIndex)
                if (k < lowest) lowest = k;
            EngineLog("animation", "skeleton joint %d (%s): parent index %d closes a cycle; made a root",
                      lowest, mEntries[lowest].mJointName.AsDebugString(), mEntries[lowest].mParentIndex);
            mEntries[lowest].mParentIndex = -1;
            ++replaced;
        }
        for (int32_t k : path)
            state[k] = 2;
    }
    return replaced;
}

void Skeleton::ComputeRestData() {
    if (mbRestDataComputed) return;
    CheckIndices();
    const int32_t count = mEntries.GetSize();
    // The temporary pose: one node per joint in the rest local transforms,
    // under a parentless root with the identity transform.
    Node root;
    // Sized once, because the nodes point at each other and must not move. The root is declared
    // before them and so outlives them.
    std::vector<Node> nodes(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        nodes[i].mName = mEntries[i].mJointName;
        nodes[i].SetLocalTransform(Transform(mEntries[i].mLocalQuat, mEntries[i].mLocalPos));
    }
    // A parent may stand after its child in the array, so linking waits until every node has its
    // local transform.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t parent = mEntries[i].mParentIndex;
        nodes[i].SetParentForced(parent >= 0 ? &nodes[parent] : &root);
    }
    for (int32_t i = 0; i < count; ++i) {
        Entry& e = mEntries[i];
        Node& node = nodes[i];
        const Transform& global = node.GetGlobalTransform();
        e.mRestXform = global;
        e.mBoneLength = e.mLocalPos.Length();
        const float lsq = e.mLocalPos.LengthSquared();
        // For an ordinary offset the factor is length over length: (0, 3, 4) gives 5 / 5 = 1 and
        // stays as it is. Only a near-zero offset is multiplied by its own tiny length.
        e.mRestOffset =
            e.mLocalPos * (e.mBoneLength / (lsq < kNormalizeMinLengthSquared ? 1.0f : std::sqrt(lsq)));
        Node* parentNode = node.GetParent();
        const Transform& parent = (parentNode ? parentNode : &root)->GetGlobalTransform();
        // The parent's conjugate rotation takes the world offset back into the parent's frame.
        const Vector3 d = NormalizedOrSame((global.mTrans - parent.mTrans) * parent.mRot.Conjugate());
        const Vector3& scale = e.mAnimTranslationScale;
        const Vector3 s = NormalizedOrSame(Vector3(d.x / scale.x, d.y / scale.y, d.z / scale.z));
        const float cosAngle = Dot(s, d);
        // The correction is the half-angle quaternion that turns s onto d. A uniform positive
        // scale leaves both equal and needs none. A joint lying on its parent has zero s and d,
        // hence cosine 0 and the quaternion (0, 0, 0, 0.707), which Normalize turns into the
        // identity.
        if (cosAngle < 1.0f) {
            const float half = std::acos(Clamp(cosAngle, -1.0f, 1.0f)) * 0.5f;
            const Vector3 axis = NormalizedOrSame(Cross(s, d)) * std::sin(half);
            Quaternion correction(axis.x, axis.y, axis.z, std::cos(half));
            correction.Normalize();
            e.mRestCorrection = correction;
        }
    }
    mbRestDataComputed = true;
}
