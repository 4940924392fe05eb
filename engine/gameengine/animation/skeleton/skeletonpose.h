// Whole-skeleton poses: the pose buffer every skeleton-pose value writes
// (SkeletonPoseResult, four bones per row), the scratch memory poses live in,
// the keyframed pose of named bones (SkeletonPoseValue) with its
// per-controller bone binding, and the pose assembled from per-bone tracks
// (SkeletonPoseCompoundValue).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/meta/system/animated/animationvalueinterface.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/hosted/skeleton.h"

// The value class of whole-skeleton poses: the results are pose buffers,
// never values of this type.
class SkeletonPose {
public:
    void* mpData = nullptr;
};

// Scratch memory for one evaluation, taken back when it ends; blocks the
// thread's scratch cannot serve come from the heap and are freed with it.
class PoseMemory {
public:
    PoseMemory() = default;
    ~PoseMemory();
    PoseMemory(const PoseMemory&) = delete;
    PoseMemory& operator=(const PoseMemory&) = delete;

    // 16-byte aligned; null only when the heap fails too.
    void* Alloc(size_t bytes);
    float* AllocFloats(int32_t count) { return static_cast<float*>(Alloc(size_t(count) * sizeof(float))); }

private:
    struct HeapBlock {
        HeapBlock* mpNext;
    };
    ScratchScope mScope;
    HeapBlock* mpHeap = nullptr;
};

// Transforms stored in blocks of four: a block is seven rows of four floats
// (position x, y, z, rotation x, y, z, w; row r holds that component of the
// block's four transforms), 28 floats a block.
struct TransformSoA4 {
    // The float of component `row` of transform `index`.
    static constexpr int32_t Slot(int32_t index, int32_t row) { return (index >> 2) * 28 + row * 4 + (index & 3); }
    static void Get(const float* blocks, Transform& out, int32_t index);
    static void Set(float* blocks, int32_t index, const Transform& t);
};

// A pose of mBoneCount bones (the skeleton's entries rounded up to a
// multiple of 4) in blocks of four (TransformSoA4). The fields in order: the
// bone transforms, the additive transforms (null without an additive part),
// the bone mask the pose was computed under (the shared full table when it
// has none), the per-bone contributions, the additive part's per-bone
// weights, the count, the coverage (0 none, 1 full, 2 partial), the additive
// part's coverage (1 once set up) and the skeleton it was made for.
struct SkeletonPoseBuffer {
    enum Coverage : int32_t { eCoverage_None = 0, eCoverage_Full = 1, eCoverage_Partial = 2 };
    enum MixState : int32_t { eMix_None = 0, eMix_All = 1, eMix_Some = 2 };

    float* mpTransforms = nullptr;
    float* mpAdditiveTransforms = nullptr;
    const float* mpBoneMask = nullptr;
    float* mpContributions = nullptr;
    float* mpAdditiveContributions = nullptr;
    int32_t mBoneCount = 0;
    int32_t mCoverage = eCoverage_None;
    int32_t mAdditiveCoverage = eMix_All;
    const Skeleton* mpSkeleton = nullptr;

    static constexpr int32_t RoundedBoneCount(int32_t entries) {
        return entries <= 0 ? 0 : (entries + 3) & ~3;
    }

    // Pose, weights, additive pose and mix weights (64 bytes a bone) from
    // `memory`, in the state Reset(additive) gives. False, with the record
    // empty, when no memory can be had.
    bool Allocate(PoseMemory& memory, const Skeleton* skeleton, int32_t entryCount, bool additive = true);
    // The same storage for a record every bone of which is written before
    // it is read (a layer's blend): only the pointers and counts are set.
    bool AllocateForOutput(PoseMemory& memory, const Skeleton* skeleton, int32_t entryCount);
    // Pose and weights zero, mask the full sentinel, coverage none, mix state
    // all; with additive the additive pose identity and mix weights 1, else
    // both null.
    void Reset(bool additive);
    // Reset without clearing the pose rows: for records whose readers take
    // a bone's rows only where its weight is above 0 (the layer kernels).
    void ResetWeights(bool additive);

    // TransformSoA4::Get answering the transform.
    static Transform GetBone(const float* pose, int32_t bone) {
        Transform t;
        TransformSoA4::Get(pose, t, bone);
        return t;
    }
    // Coverage from the weight sum a value wrote over its bones.
    void SetCoverageFromSum(float sum);

private:
    friend void InitPoseBuffer(SkeletonPoseBuffer& record, const Skeleton* skeleton);
    friend void ResetPoseBuffer(SkeletonPoseBuffer& record, bool keepSecond);
    friend bool AllocPoseBuffer(SkeletonPoseBuffer& record, PoseMemory& memory);
    friend bool AllocPoseBufferWeights(SkeletonPoseBuffer& record, PoseMemory& memory);
    friend void CarvePoseBlock(SkeletonPoseBuffer& record, float* block);
    float* mpAdditiveStorage = nullptr;
    float* mpMixStorage = nullptr;

public:
    // The poses of one priority layer (`poseCount` of at least 1, each
    // driving some bone) into `out`, set up here for `skeleton` (may be
    // null) with zeroed rows and contributions for `boneCount` bones (the
    // skeleton's count rounded up to 4) taken from `scratch`, without an
    // additive part: per bone the largest contribution, translations and
    // hemisphere-aligned rotations summed by contribution over `layerTotals`
    // (floored at 1e-6; not renormalised). Coverage full only when every
    // pose's was. When `scratch` has no room, `out` stays empty.
    static void BlendLayer(const SkeletonPoseBuffer* const* poses, int32_t poseCount, SkeletonPoseBuffer* out,
                           const Skeleton* skeleton, int32_t boneCount, const float* layerTotals,
                           PoseMemory& scratch);
    // Layer poses ordered highest priority first into `out`'s rows and
    // contributions for `boneCount` bones: from the lowest layer up, each
    // interpolates over the result by its contribution over the reference
    // contributions (or, with mixer flag 0x800000, over the running sum of
    // contributions, floored at 1e-6), the rotation renormalised after
    // every step. Coverage, mask and additive part are left to the caller.
    static void BlendLayerStack(const SkeletonPoseBuffer* const* layers, int32_t layerCount, SkeletonPoseBuffer* out,
                                int32_t boneCount, const float* referenceContributions, uint32_t mixerFlags);
};

// The name the pose code has long used for the pose buffer.
using SkeletonPoseResult = SkeletonPoseBuffer;

// The pose buffer operations. InitPoseBuffer: no storage, the default mask,
// spare 0, valid 1, the skeleton as owner and, when there is one, its entry
// count rounded up to a multiple of 4.
void InitPoseBuffer(SkeletonPoseResult& record, const Skeleton* skeleton);
// Valid 1, the default mask, spare 0; pose rows and weights zero. Keeping the
// second area sets its blocks to identities and its weights to 1.0; else its
// two pointers become null.
void ResetPoseBuffer(SkeletonPoseResult& record, bool keepSecond);
// count x 64 bytes from `memory`: pose rows, weights, second rows, second
// weights, in the state ResetPoseBuffer(record, true) gives. False, with no
// storage, when no memory can be had.
bool AllocPoseBuffer(SkeletonPoseResult& record, PoseMemory& memory);
// count x 32 bytes from `memory`, zero: pose rows and weights only.
bool AllocPoseBufferWeights(SkeletonPoseResult& record, PoseMemory& memory);

// A bone mask that is the shared full-weight table reads 1.0 at every bone,
// also past the table's end.
inline float BoneMaskAt(const float* mask, int32_t bone) {
    return mask == GetFullWeightTable() || !mask ? 1.0f : mask[bone];
}
// Per-bone weights of 1.0 for `count` bones: the shared table when it is
// long enough, else ones in `memory`.
const float* FullBoneWeights(PoseMemory& memory, int32_t count);

// The bone binding of one SkeletonPoseValue under one controller, held as
// the controller's object data under the value's identity.
class SkeletonPoseValueContext {
public:
    SkeletonPoseValueContext() = default;
    ~SkeletonPoseValueContext();
    // The serial, the mirrored flag and a table of its own with the same
    // entries (a shared table would be freed twice); without memory for it
    // the copy holds none and is bound again on its first use.
    SkeletonPoseValueContext(const SkeletonPoseValueContext& other);
    SkeletonPoseValueContext& operator=(const SkeletonPoseValueContext&) = delete;

    int32_t mSerial = 0;
    bool mbMirrored = false;
    int32_t* mpBoneIndices = nullptr;
    int32_t mCount = 0;
};

class SkeletonPoseValue final : public AnimationValueInterfaceBase {
public:
    struct BoneEntry {
        Symbol mName;
        int32_t mFlags = 0;
        bool operator==(const BoneEntry&) const = default;
    };
    struct Sample {
        float mTime = 0.0f;
        float mRecipTimeToNextSample = 0.0f;
        DCArray<Transform> mValues;
        DCArray<int32_t> mTangents;
        // Specified with no engine user named. Two sample arrays compare equal when every sample does.
        bool operator==(const Sample& o) const;
    };

    SkeletonPoseValue() = default;
    SkeletonPoseValue(const SkeletonPoseValue&) = default;
    ~SkeletonPoseValue() override;

    AnimationValueInterfaceBase* Clone() const override { return new SkeletonPoseValue(*this); }
    // Specified with no engine user named.
    float GetStartTime() const override;
    float GetEndTime() const override;
    // The names of the bones without flag 0x200.
    void Prepare(Set<Symbol>* names) override;
    MetaClassDescription* GetValueClass() const override;
    // Writes the keyed pose into the SkeletonPoseResult at `result`;
    // `weights` are the caller's per-bone weights.
    void ComputeValue(void* result, PlaybackController* controller, float time,
                      const float* weights) override;
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }

    // 1 / gap to the next sample (0 for gaps up to 1e-4), 1 for the last;
    // answers the sample count.
    // Specified with no engine user named.
    int32_t RecomputeSampleRecips();
    void BindBones(SkeletonPoseValueContext* context, const Skeleton* skeleton, bool mirrored) const;
    void ApplyTransforms(const SkeletonPoseValueContext* context, SkeletonPoseResult* result,
                         const Transform* transforms, const uint8_t* held, const float* weights,
                         bool mirrored);

    DCArray<BoneEntry> mBones;
    DCArray<Sample> mSamples;
};

class SkeletonPoseCompoundValue final : public AnimationValueInterfaceBase {
public:
    // From the "SkeletonPoseCompoundValue" class pool.
    QV_POOLED_ALLOCATION();

    // A per-bone value (not owned by the entry), its weight and the bone it
    // drives (-1 until bound). Taking an entry away only clears its pointer.
    struct Entry {
        Entry() = default;
        Entry(AnimationValueInterfaceBase* value, float weight, int32_t boneIndex)
            : mpValue(value), mWeight(weight), mBoneIndex(boneIndex) {}
        Entry(const Entry&) = default;
        Entry& operator=(const Entry&) = default;
        ~Entry() { mpValue = nullptr; }

        AnimationValueInterfaceBase* mpValue = nullptr;
        float mWeight = 0.0f;
        int32_t mBoneIndex = -1;
    };

    SkeletonPoseCompoundValue() = default;
    SkeletonPoseCompoundValue(const SkeletonPoseCompoundValue&) = delete;
    SkeletonPoseCompoundValue& operator=(const SkeletonPoseCompoundValue&) = delete;
    // Releases every entry: detached from its mixer, deleted when owned.
    ~SkeletonPoseCompoundValue() override;

    void Prepare(Set<Symbol>* names) override;
    MetaClassDescription* GetValueClass() const override;
    void ComputeValue(void* result, PlaybackController* controller, float time,
                      const float* weights) override;
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }

    // Takes a per-bone Transform value (flag 0x200). False when it is
    // refused (null, not per-bone, or homogenous data mixed with other
    // data, logged); true when stored, and also when its weight is not
    // above 1e-5 or its bone is held already (then not stored). A value not
    // stored is deleted when it carries 0x4000; others stay their owner's.
    bool AddEntry(AnimationValueInterfaceBase* value, float weight);
    void BindBones(const Skeleton* skeleton, bool mirrored);
    bool HasBone(Symbol name) const;

    // Test double's entry: the engine never calls this; tests read the compound value's entries.
    const DCArray<Entry>& GetEntries() const { return mEntries; }
    // Test double's entry: the engine never calls this; tests read the additive entries.
    const DCArray<Entry>& GetAdditiveEntries() const { return mAdditiveEntries; }

private:
    DCArray<Entry> mEntries;
    DCArray<Entry> mAdditiveEntries;
    int32_t mBoundSerial = 0;
    bool mbBoundMirrored = false;
};

// The compound's type functions: made from its class pool, deleted through
// the virtual destructor, cast to the most-derived value as every animated
// value is; never copied (it points at values it does not own).
struct SkeletonPoseCompoundValueTypeFunctions {
    using Pooled = MetaPooledTypeFunctions<SkeletonPoseCompoundValue>;
    static constexpr MetaTypeFunctions kTable{
        &Pooled::New,     &Pooled::Delete, &Pooled::Construct, nullptr,
        &Pooled::Destroy, &MetaCastingTypeFunctions<SkeletonPoseCompoundValue, AnimationValueInterfaceBase>::Cast};
};

QV_META_TYPE_NAME(SkeletonPose, "SkeletonPose");
QV_META_TYPE_NAME(SkeletonPoseValueContext, "class SkeletonPoseValueContext");
QV_META_TYPE_NAME(SkeletonPoseValue, "class SkeletonPoseValue");
template <>
struct MetaTypeName<SkeletonPoseValue::BoneEntry>
    : MetaNestedTypeName<"struct", SkeletonPoseValue, "BoneEntry"> {};
template <>
struct MetaTypeName<SkeletonPoseValue::Sample> : MetaNestedTypeName<"struct", SkeletonPoseValue, "Sample"> {};
QV_META_TYPE_NAME(SkeletonPoseCompoundValue, "class SkeletonPoseCompoundValue");
template <>
struct MetaTypeName<SkeletonPoseCompoundValue::Entry>
    : MetaNestedTypeName<"struct", SkeletonPoseCompoundValue, "Entry"> {};

QV_META_DECLARE_TYPE(SkeletonPose);
QV_META_DECLARE_TYPE(SkeletonPoseValueContext);
QV_META_DECLARE_TYPE(SkeletonPoseValue);
QV_META_DECLARE_TYPE(SkeletonPoseValue::BoneEntry);
QV_META_DECLARE_TYPE(SkeletonPoseValue::Sample);
QV_META_DECLARE_TYPE(SkeletonPoseCompoundValue);
QV_META_DECLARE_TYPE(SkeletonPoseCompoundValue::Entry);

QV_DECLARE_CONTAINER(DCArray<Transform>);
QV_DECLARE_CONTAINER(DCArray<SkeletonPoseValue::BoneEntry>);
QV_DECLARE_CONTAINER(DCArray<SkeletonPoseValue::Sample>);
QV_DECLARE_CONTAINER(DCArray<SkeletonPoseCompoundValue::Entry>);
