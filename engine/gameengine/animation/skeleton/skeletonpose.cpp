// Skeleton poses: the pose buffer and its scratch memory, the keyframed pose
// with its per-controller binding, the compound of per-bone tracks.
#include "gameengine/animation/skeleton/skeletonpose.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gameengine/animation/mixer/animationmixer.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/math/transformspline.h"

namespace {
// Its own pool, sized for the compounds an animation's tracks make.
__attribute__((init_priority(103)))
ObjectPool gSkeletonPoseCompoundPool(false, "SkeletonPoseCompoundValue",
                                     int(sizeof(SkeletonPoseCompoundValue)), 256, 128, eHeap_GP2Preferred);
}  // namespace
ObjectPool* SkeletonPoseCompoundValue::GetAllocationPool() { return &gSkeletonPoseCompoundPool; }
QV_DEFINE_POOLED_OPERATORS(SkeletonPoseCompoundValue)

namespace {

// Weights at or below this count as none: AddEntry does not store such a value, and the compound's
// ComputeValue skips a bone whose incoming weight is no higher.
constexpr float kWeightFloor = 1e-5f;
constexpr float kCoverageSlack = 1e-6f;

}  // namespace

// ---------------------------------------------------------------------------
// PoseMemory

PoseMemory::~PoseMemory() {
    // The link to the next block lives inside the block itself, so it has to be read before the
    // block is freed.
    while (mpHeap) {
        HeapBlock* next = mpHeap->mpNext;
        Memory::Free(mpHeap);
        mpHeap = next;
    }
}

void* PoseMemory::Alloc(size_t bytes) {
    // A zero-byte request still gets a real block, so a null answer means failure and nothing
    // else.
    if (bytes == 0) bytes = 16;
    if (void* block = mScope.Alloc(bytes, 16)) return block;
    // The header keeps the block's payload 16-byte aligned.
    auto* block = static_cast<HeapBlock*>(Memory::Alloc(bytes + 16, 16));
    if (!block) return nullptr;
    // The new block goes to the head of the list the destructor walks; the caller gets the address
    // 16 bytes further on, past the link, and must not free it itself.
    block->mpNext = mpHeap;
    mpHeap = block;
    return reinterpret_cast<uint8_t*>(block) + 16;
}

const float* FullBoneWeights(PoseMemory& memory, int32_t count) {
    // The shared table costs no memory. A longer request gets its own array, which lives only as
    // long as `memory`, and null comes back when that array cannot be had.
    if (count <= kFullWeightCount) return GetFullWeightTable();
    float* ones = memory.AllocFloats(count);
    if (!ones) return nullptr;
    std::fill(ones, ones + count, 1.0f);
    return ones;
}

// ---------------------------------------------------------------------------
// SkeletonPoseResult

// Pose, weights, second rows, second weights of one block of 16 floats a
// transform, for the record's bone count.
void CarvePoseBlock(SkeletonPoseResult& record, float* block) {
    // With 8 bones the block is 128 floats: transforms at 0 to 55, contributions at 56 to 63,
    // additive transforms at 64 to 119 and mix weights at 120 to 127. Only the two storage
    // pointers are set for the additive half; whoever calls this decides whether the public
    // additive pointers are switched on.
    const int32_t n = record.mBoneCount;
    record.mpTransforms = block;
    record.mpContributions = block + n * 7;
    record.mpAdditiveStorage = block + n * 8;
    record.mpMixStorage = block + n * 15;
}

// The bone count comes from `entryCount`, not from the skeleton: InitPoseBuffer fills in the
// skeleton's own count first and the next line replaces it. An entry count of 5 gives 8 bones. The
// storage belongs to `memory`, so the record must not be used after that is gone.
bool SkeletonPoseResult::Allocate(PoseMemory& memory, const Skeleton* skeleton, int32_t entryCount,
                                  bool additive) {
    InitPoseBuffer(*this, skeleton);
    mBoneCount = RoundedBoneCount(entryCount);
    if (mBoneCount == 0) {
        ResetPoseBuffer(*this, false);
        return true;
    }
    if (!AllocPoseBuffer(*this, memory)) {
        // With a count of 0, the range tests in the ComputeValue code turn away every bone, so
        // nothing is written through the null pointers.
        mBoneCount = 0;
        ResetPoseBuffer(*this, false);
        return false;
    }
    // The pose rows are cleared already; a plain result drops the second rows.
    if (!additive) ResetWeights(false);
    return true;
}

bool SkeletonPoseResult::AllocateForOutput(PoseMemory& memory, const Skeleton* skeleton, int32_t entryCount) {
    const int32_t n = RoundedBoneCount(entryCount);
    // Pose, weights, additive pose, mix weights: 16 floats a bone.
    auto* block = n > 0 ? memory.AllocFloats(n * 16) : nullptr;
    // No block means either an empty skeleton, which is a success, or no memory. Both leave a
    // record with count 0 and null rows, and the return value tells them apart.
    if (!block) {
        *this = SkeletonPoseResult();
        mpSkeleton = skeleton;
        Reset(false);
        return n == 0;
    }
    mBoneCount = n;
    mpSkeleton = skeleton;
    CarvePoseBlock(*this, block);
    // The additive pointers are live at once but the floats behind them are uninitialised, as are
    // the pose rows and contributions. The coverage below is only a starting value for the caller
    // to replace.
    mpAdditiveTransforms = mpAdditiveStorage;
    mpAdditiveContributions = mpMixStorage;
    mpBoneMask = GetFullWeightTable();
    mCoverage = eCoverage_None;
    mAdditiveCoverage = eMix_All;
    return true;
}

void SkeletonPoseResult::Reset(bool additive) { ResetPoseBuffer(*this, additive); }

// Works on storage already carved and allocates nothing. The additive part can be switched off and
// on again, because mpAdditiveStorage and mpMixStorage keep the addresses while the public
// pointers go null.
void SkeletonPoseResult::ResetWeights(bool additive) {
    const int32_t n = mBoneCount;
    if (mpContributions) std::memset(mpContributions, 0, size_t(n) * sizeof(float));
    if (additive && mpAdditiveStorage) {
        mpAdditiveTransforms = mpAdditiveStorage;
        mpAdditiveContributions = mpMixStorage;
        std::memset(mpAdditiveTransforms, 0, size_t(n) * 7 * sizeof(float));
        // An identity is all zeros except rotation w, the seventh row of a block, so only floats
        // 24 to 27 of each block need a 1. For the second block that is floats 52 to 55.
        for (int32_t g = 0; g < n / 4; ++g)
            std::fill(mpAdditiveTransforms + g * 28 + 24, mpAdditiveTransforms + g * 28 + 28, 1.0f);
        std::fill(mpAdditiveContributions, mpAdditiveContributions + n, 1.0f);
    } else {
        mpAdditiveTransforms = nullptr;
        mpAdditiveContributions = nullptr;
    }
    mpBoneMask = GetFullWeightTable();
    mCoverage = eCoverage_None;
    mAdditiveCoverage = eMix_All;
}

// Earlier storage pointers are dropped without being freed, since a PoseMemory owns the rows. The
// count is set even though there is no storage yet; AllocPoseBuffer and AllocPoseBufferWeights
// take their size from it.
void InitPoseBuffer(SkeletonPoseResult& record, const Skeleton* skeleton) {
    record.mpTransforms = nullptr;
    record.mpAdditiveTransforms = nullptr;
    record.mpContributions = nullptr;
    record.mpAdditiveContributions = nullptr;
    record.mpAdditiveStorage = nullptr;
    record.mpMixStorage = nullptr;
    record.mpBoneMask = GetFullWeightTable();
    record.mCoverage = SkeletonPoseResult::eCoverage_None;
    record.mAdditiveCoverage = SkeletonPoseResult::eMix_All;
    record.mpSkeleton = skeleton;
    record.mBoneCount = skeleton ? SkeletonPoseResult::RoundedBoneCount(skeleton->mEntries.GetSize()) : 0;
}

// Works on a record without storage too: the null rows are skipped here and the null contributions
// in ResetWeights, while mask and coverage still get their defaults.
void ResetPoseBuffer(SkeletonPoseResult& record, bool keepSecond) {
    if (record.mpTransforms)
        std::memset(record.mpTransforms, 0, size_t(record.mBoneCount) * 7 * sizeof(float));
    record.ResetWeights(keepSecond);
}

bool AllocPoseBuffer(SkeletonPoseResult& record, PoseMemory& memory) {
    // The count must be set and already be a multiple of 4, as InitPoseBuffer leaves it. A count
    // of 0 succeeds without storage.
    const int32_t n = record.mBoneCount;
    // Pose, weights, second rows, second weights: 16 floats a transform.
    float* block = n > 0 ? memory.AllocFloats(n * 16) : nullptr;
    if (!block) return n == 0;
    CarvePoseBlock(record, block);
    ResetPoseBuffer(record, true);
    return true;
}

// Seven floats of transform and one of weight per bone. The additive pointers, mask and coverage
// are left as they were, so InitPoseBuffer has to run first for them to be defined.
bool AllocPoseBufferWeights(SkeletonPoseResult& record, PoseMemory& memory) {
    const int32_t n = record.mBoneCount;
    float* block = n > 0 ? memory.AllocFloats(n * 8) : nullptr;
    if (!block) return n == 0;
    std::memset(block, 0, size_t(n) * 8 * sizeof(float));
    record.mpTransforms = block;
    record.mpContributions = block + n * 7;
    return true;
}

void TransformSoA4::Get(const float* blocks, Transform& out, int32_t index) {
    // Slot finds the transform's column in its block, and each step of 4 floats then moves one
    // component down. Transform 5 starts at float 29 (block 1, column 1), so its rotation w is at
    // 29 + 24 = 53.
    const float* g = blocks + Slot(index, 0);
    out = Transform(Quaternion(g[12], g[16], g[20], g[24]), Vector3(g[0], g[4], g[8]));
}

void TransformSoA4::Set(float* blocks, int32_t index, const Transform& t) {
    // Writes only this transform's column; the other three transforms of the block keep their
    // values.
    float* g = blocks + Slot(index, 0);
    g[0] = t.mTrans.x;
    g[4] = t.mTrans.y;
    g[8] = t.mTrans.z;
    g[12] = t.mRot.x;
    g[16] = t.mRot.y;
    g[20] = t.mRot.z;
    g[24] = t.mRot.w;
}

void SkeletonPoseResult::SetCoverageFromSum(float sum) {
    // The sum is held against the rounded count, padding bones included: a skeleton of 5 entries
    // has a count of 8, so weights of 1.0 on all five sum to 5 and give partial coverage. A sum
    // within the slack of 0 leaves mCoverage as it was on a record that has bones.
    if (sum >= float(mBoneCount) - kCoverageSlack)
        mCoverage = eCoverage_Full;
    else if (sum > kCoverageSlack)
        mCoverage = eCoverage_Partial;
}

// ---------------------------------------------------------------------------
// SkeletonPoseValue

SkeletonPoseValueContext::SkeletonPoseValueContext(const SkeletonPoseValueContext& other)
    : mSerial(other.mSerial), mbMirrored(other.mbMirrored) {
    if (!other.mpBoneIndices || other.mCount <= 0) return;
    const size_t bytes = size_t(other.mCount) * sizeof(int32_t);
    mpBoneIndices = static_cast<int32_t*>(Memory::Alloc(bytes, 16));
    // mCount stays 0 here, so it always tells how many indices the table really holds. BindBones
    // compares it with the bone list and therefore binds again even when serial and mirrored flag
    // match.
    if (!mpBoneIndices) return;
    std::memcpy(mpBoneIndices, other.mpBoneIndices, bytes);
    mCount = other.mCount;
}

SkeletonPoseValueContext::~SkeletonPoseValueContext() {
    Memory::Free(mpBoneIndices);
    mpBoneIndices = nullptr;
}

bool SkeletonPoseValue::Sample::operator==(const Sample& o) const {
    // Times are compared exactly, without tolerance. The array sizes are compared next, so that
    // the loops can index both samples by one length.
    if (mTime != o.mTime || mRecipTimeToNextSample != o.mRecipTimeToNextSample) return false;
    if (mValues.GetSize() != o.mValues.GetSize() || mTangents.GetSize() != o.mTangents.GetSize())
        return false;
    for (int32_t i = 0; i < mValues.GetSize(); ++i)
        if (!(mValues[i] == o.mValues[i])) return false;
    for (int32_t i = 0; i < mTangents.GetSize(); ++i)
        if (mTangents[i] != o.mTangents[i]) return false;
    return true;
}

SkeletonPoseValue::~SkeletonPoseValue() = default;

// Takes the first sample as the earliest; samples must be in ascending time, which the search in
// ComputeValue relies on as well.
float SkeletonPoseValue::GetStartTime() const { return mSamples.IsEmpty() ? 0.0f : mSamples[0].mTime; }

float SkeletonPoseValue::GetEndTime() const {
    return mSamples.IsEmpty() ? 0.0f : mSamples[mSamples.GetSize() - 1].mTime;
}

void SkeletonPoseValue::Prepare(Set<Symbol>* names) {
    if (!names) return;
    for (const BoneEntry& b : mBones)
        if (!(b.mFlags & eAnimValue_NotPrepared)) names->insert(b.mName);
}

MetaClassDescription* SkeletonPoseValue::GetValueClass() const {
    return GetMetaClassDescription<SkeletonPose>();
}

MetaClassDescription* SkeletonPoseValue::GetOwnDescription() const {
    return GetMetaClassDescription<SkeletonPoseValue>();
}

int32_t SkeletonPoseValue::RecomputeSampleRecips() {
    const int32_t n = mSamples.GetSize();
    for (int32_t i = 0; i < n; ++i) {
        if (i + 1 == n) {
            mSamples[i].mRecipTimeToNextSample = 1.0f;
            break;
        }
        // A gap of 0.5 gives 2.0. For a gap too small to divide by, the 0 keeps the interpolation
        // parameter at 0, so the earlier sample's pose holds across it.
        const float gap = mSamples[i + 1].mTime - mSamples[i].mTime;
        mSamples[i].mRecipTimeToNextSample = gap > 1e-4f ? 1.0f / gap : 0.0f;
    }
    return n;
}

void SkeletonPoseValue::BindBones(SkeletonPoseValueContext* context, const Skeleton* skeleton,
                                  bool mirrored) const {
    if (!context || !skeleton) return;
    // The binding is reused while skeleton serial, mirrored flag and bone count all stay the same,
    // which spares a name lookup per bone on each evaluation.
    if (context->mSerial == skeleton->mSerial && context->mbMirrored == mirrored &&
        context->mCount == mBones.GetSize())
        return;
    const int32_t count = mBones.GetSize();
    // A table of the right length is refilled in place. If a new one cannot be had the count
    // becomes 0, the loop below does nothing, and ComputeValue sees the mismatch and writes no
    // pose.
    if (context->mCount != count) {
        Memory::Free(context->mpBoneIndices);
        context->mpBoneIndices =
            count > 0 ? static_cast<int32_t*>(Memory::Alloc(size_t(count) * sizeof(int32_t), 16)) : nullptr;
        context->mCount = context->mpBoneIndices ? count : 0;
    }
    const int32_t entries = skeleton->mEntries.GetSize();
    for (int32_t b = 0; b < context->mCount; ++b) {
        int32_t index = skeleton->FindEntryIndex(mBones[b].mName);
        // When mirrored, a bone's keys drive its counterpart: the entry found by name only
        // supplies the index of the bone on the other side.
        if (mirrored && index >= 0) index = skeleton->mEntries[index].mMirrorBoneIndex;
        // The checked mirror table never names a joint outside the skeleton;
        // an unchecked one must not write past the pose either.
        context->mpBoneIndices[b] = index >= 0 && index < entries ? index : -1;
    }
    context->mSerial = skeleton->mSerial;
    context->mbMirrored = mirrored;
    // Samples shorter than the bone list would be read past their end.
    int32_t shortSamples = 0;
    // Counted only when a binding is made, so a reused binding does not log the same message on
    // every evaluation.
    for (const Sample& s : mSamples)
        if (s.mValues.GetSize() < count || s.mTangents.GetSize() < count) ++shortSamples;
    if (shortSamples > 0)
        EngineLog("animation",
                  "skeleton pose %s: %d of %d samples hold fewer keys than its %d bones; "
                  "those bones are not written",
                  mName.AsDebugString(), shortSamples, mSamples.GetSize(), count);
}

namespace {

// Whether sample s holds key b in both its values and its tangents.
bool Holds(const SkeletonPoseValue::Sample& s, int32_t b) {
    return b < s.mValues.GetSize() && b < s.mTangents.GetSize();
}

Transform Extrapolated(const Transform& from, const Transform& through) {
    Transform out;
    // Parameter 2 asks for the point as far beyond `through` as `from` lies before it: from 4
    // through 10 that is 16.
    Transform::Lerp(out, from, through, 2.0f);
    return out;
}

}  // namespace

// Works in three steps: bind the bone names to skeleton indices, build one transform per keyed
// bone in scratch memory, then let ApplyTransforms mirror, weight and store them. Until that last
// step the arrays are indexed by position in mBones, not by skeleton bone.
void SkeletonPoseValue::ComputeValue(void* out, PlaybackController* controller, float time,
                                     const float* weights) {
    auto* result = static_cast<SkeletonPoseResult*>(out);
    const int32_t count = mSamples.GetSize();
    const int32_t bones = mBones.GetSize();
    if (count == 0 || bones == 0 || !result || !result->mpSkeleton) return;
    const bool mirrored = controller && controller->TestFlags(PlaybackController::eMirrored);

    // Serves when there is no controller or the controller will not take the entry; the binding is
    // then made afresh for this call and freed on return.
    SkeletonPoseValueContext local;
    SkeletonPoseValueContext* context = &local;
    if (controller) {
        // The value's address is the key, so several pose values under one controller each find
        // their own binding.
        const Symbol identity(uint64_t(reinterpret_cast<uintptr_t>(this)));
        MetaClassDescription* type = GetMetaClassDescription<SkeletonPoseValueContext>();
        context = static_cast<SkeletonPoseValueContext*>(controller->FindObjData(type, identity));
        if (!context) {
            context = new SkeletonPoseValueContext();
            if (!controller->AddObjDataEntry(context, type, identity)) {
                delete context;
                context = &local;
            }
        }
    }
    BindBones(context, result->mpSkeleton, mirrored);
    if (context->mCount != bones) return;

    PoseMemory memory;
    auto* transforms = static_cast<Transform*>(memory.Alloc(size_t(bones) * sizeof(Transform)));
    // A bone's transform is filled in only where its `held` byte ends up set; ApplyTransforms
    // skips the others and never reads their uninitialised memory.
    auto* held = static_cast<uint8_t*>(memory.Alloc(size_t(bones)));
    if (!transforms || !held) return;

    const Sample& first = mSamples[0];
    const Sample& last = mSamples[count - 1];
    const Sample* direct = nullptr;
    // Outside the keyed range the nearest end sample is used as it stands. This also covers a
    // single sample, so the search below has at least two to work with.
    if (time < first.mTime || count == 1)
        direct = &first;
    else if (time >= last.mTime)
        direct = &last;
    if (direct) {
        for (int32_t b = 0; b < bones; ++b) {
            held[b] = Holds(*direct, b);
            if (held[b]) transforms[b] = direct->mValues[b];
        }
    } else {
        int32_t lo = 0, hi = count - 1;
        // Keeps sample lo at or before `time` and sample hi after it until they are neighbours.
        // With samples at 0, 1, 2 and 3 and time 1.5, lo goes to 1, then hi to 2, and u becomes
        // 0.5.
        while (hi - lo > 1) {
            const int32_t mid = (lo + hi) / 2;
            if (time >= mSamples[mid].mTime)
                lo = mid;
            else
                hi = mid;
        }
        const Sample& a = mSamples[lo];
        const Sample& c = mSamples[hi];
        // The outer neighbours are clamped at the ends: in the first interval `before` is `a`
        // itself, and in the last one `after` is `c`.
        const Sample& before = mSamples[lo > 0 ? lo - 1 : lo];
        const Sample& after = mSamples[hi + 1 < count ? hi + 1 : hi];
        const float u = (time - a.mTime) * a.mRecipTimeToNextSample;
        for (int32_t b = 0; b < bones; ++b) {
            held[b] = Holds(a, b) && Holds(c, b);
            if (!held[b]) continue;
            const int32_t m0 = a.mTangents[b], m1 = c.mTangents[b];
            const Transform& p1 = a.mValues[b];
            const Transform& p2 = c.mValues[b];
            // Two knots make a straight segment, so no spline is built. A knot on only one side
            // falls through to the extrapolated outer point below.
            if (m0 == eTangentKnot && m1 == eTangentKnot) {
                Transform::Lerp(transforms[b], p1, p2, u);
                continue;
            }
            // A stepped key holds its value for the whole interval; at the next sample's time the
            // search already picks that sample as `a`. Only the earlier key's mode is tested, as
            // the later one applies to the interval that follows it.
            if (m0 == eTangentStepped) {
                transforms[b] = p1;
                continue;
            }
            Transform p0, p3;
            // The earlier key's mode picks the outer point p0. Flat repeats p2, so the points on
            // either side of p1 coincide and the slope between them is zero; smooth takes the real
            // previous key; other modes continue the segment in a straight line. The later key's
            // mode picks p3 in the same way.
            if (m0 == eTangentFlat) {
                p0 = p2;
            } else if (m0 == eTangentSmooth) {
                // A smooth key needs the neighbouring sample's key as well. Without it the bone is
                // dropped for this evaluation, although both samples around `time` hold it.
                if (!Holds(before, b)) {
                    held[b] = 0;
                    continue;
                }
                p0 = before.mValues[b];
            } else {
                p0 = Extrapolated(p2, p1);
            }
            if (m1 == eTangentFlat) {
                p3 = p1;
            } else if (m1 == eTangentSmooth) {
                if (!Holds(after, b)) {
                    held[b] = 0;
                    continue;
                }
                p3 = after.mValues[b];
            } else {
                p3 = Extrapolated(p1, p2);
            }
            transforms[b] = TransformSplineSegment(p0, p1, p2, p3).Evaluate(u);
        }
    }
    ApplyTransforms(context, result, transforms, held, weights, mirrored);
}

void SkeletonPoseValue::ApplyTransforms(const SkeletonPoseValueContext* context, SkeletonPoseResult* result,
                                        const Transform* transforms, const uint8_t* held,
                                        const float* weights, bool mirrored) {
    // Done before the additive flag is read, so the flag is taken as Update leaves it.
    if (mFlags & eAnimValue_NeedsRefresh) Update();
    const float s = mirrored ? -1.0f : 1.0f;
    const bool additive = (mFlags & eAnimValue_Additive) != 0;
    float sum = 0.0f;
    for (int32_t b = 0; b < context->mCount; ++b) {
        const int32_t i = context->mpBoneIndices[b];
        // The index was checked against the skeleton's entries, but the buffer may have been made
        // for fewer bones, so it is checked against the buffer too. A null `held` means every bone
        // has a transform.
        if (i < 0 || i >= result->mBoneCount || (held && !held[b])) continue;
        const float c = BoneMaskAt(weights, i);
        Quaternion q = transforms[b].mRot;
        q.Normalize();
        Transform t(q, transforms[b].mTrans);
        // An additive pose has its weight applied before it is stored: at 0.25 a translation of 8
        // is stored as 2 and the rotation goes a quarter of the way from identity. A plain pose is
        // stored at full size with its weight beside it in mpContributions.
        if (additive) {
            if (!result->mpAdditiveTransforms) continue;
            Quaternion::SlerpShortestPath(t.mRot, Quaternion::Identity, q, c);
            t.mTrans = transforms[b].mTrans * c;
        }
        // Reflects across the plane x = 0: translation (1, 2, 3) becomes (-1, 2, 3), and rotation
        // y and z change sign while x and w stay. The rotation keeps its length. Without mirroring
        // s is 1 and nothing changes.
        t.mTrans.x *= s;
        t.mRot.y *= s;
        t.mRot.z *= s;
        if (additive) {
            TransformSoA4::Set(result->mpAdditiveTransforms, i, t);
        } else {
            TransformSoA4::Set(result->mpTransforms, i, t);
            result->mpContributions[i] = c;
            sum += c;
        }
    }
    // An additive pose writes neither pose rows nor contributions, so it reports that it covers no
    // bone.
    if (additive)
        result->mCoverage = SkeletonPoseResult::eCoverage_None;
    else
        result->SetCoverageFromSum(sum);
}

// ---------------------------------------------------------------------------
// SkeletonPoseCompoundValue

namespace {

// A value the compound does not keep goes when its holder handed it over.
void Discard(AnimationValueInterfaceBase* value) {
    if (value && (value->mFlags & eAnimValue_OwnedByHolder)) AnimationMixerBase::ReleaseOwnedValue(&value);
}

}  // namespace

SkeletonPoseCompoundValue::~SkeletonPoseCompoundValue() {
    for (Entry& e : mEntries)
        AnimationMixerBase::ReleaseOwnedValue(&e.mpValue);
    for (Entry& e : mAdditiveEntries)
        AnimationMixerBase::ReleaseOwnedValue(&e.mpValue);
}

void SkeletonPoseCompoundValue::Prepare(Set<Symbol>* names) {
    for (Entry& e : mEntries)
        if (e.mpValue) e.mpValue->Prepare(names);
    for (Entry& e : mAdditiveEntries)
        if (e.mpValue) e.mpValue->Prepare(names);
}

MetaClassDescription* SkeletonPoseCompoundValue::GetValueClass() const {
    return GetMetaClassDescription<SkeletonPose>();
}

MetaClassDescription* SkeletonPoseCompoundValue::GetOwnDescription() const {
    return GetMetaClassDescription<SkeletonPoseCompoundValue>();
}

// Looks through both lists, so a bone name is held at most once in the whole compound, either
// plain or additive.
bool SkeletonPoseCompoundValue::HasBone(Symbol name) const {
    for (const Entry& e : mEntries)
        if (e.mpValue && e.mpValue->mName == name) return true;
    for (const Entry& e : mAdditiveEntries)
        if (e.mpValue && e.mpValue->mName == name) return true;
    return false;
}

bool SkeletonPoseCompoundValue::AddEntry(AnimationValueInterfaceBase* value, float weight) {
    if (!value || !(value->mFlags & eAnimValue_NotPrepared)) {
        Discard(value);
        return false;
    }
    // The first value makes the compound a per-bone one by setting the flag on it; later values
    // are taken only while that flag is still there.
    if (mEntries.IsEmpty() && mAdditiveEntries.IsEmpty()) {
        mFlags |= eAnimValue_NotPrepared;
    } else if (!(mFlags & eAnimValue_NotPrepared)) {
        EngineLog("animation",
                  "Animation %s: Attempt to mix homogenous and non homogenous data in skeleton for bone %s\n",
                  "", value->mName.AsDebugString());
        Discard(value);
        return false;
    }
    // Written as a negated comparison so that a NaN weight is dropped too. For a bone held
    // already, the first value stays and the new one is discarded.
    if (!(weight > kWeightFloor) || HasBone(value->mName)) {
        Discard(value);
        return true;
    }
    Entry entry{value, weight, -1};
    // One additive track marks the whole compound as additive, even when plain tracks are stored
    // beside it.
    if (value->TestFlag16()) {
        mAdditiveEntries.PushBack(entry);
        mFlags |= eAnimValue_Additive;
    } else {
        mEntries.PushBack(entry);
    }
    // The new entry has no bone index yet; clearing the serial makes BindBones look up the entries
    // again instead of keeping the earlier binding.
    mBoundSerial = 0;
    return true;
}

void SkeletonPoseCompoundValue::BindBones(const Skeleton* skeleton, bool mirrored) {
    if (!skeleton || (mBoundSerial == skeleton->mSerial && mbBoundMirrored == mirrored)) return;
    const int32_t entries = skeleton->mEntries.GetSize();
    // Each track's value carries the name of the bone it drives. A name the skeleton lacks leaves
    // -1, and ComputeValue skips that entry.
    auto bind = [&](Entry& e) {
        int32_t index = e.mpValue ? skeleton->FindEntryIndex(e.mpValue->mName) : -1;
        if (mirrored && index >= 0) index = skeleton->mEntries[index].mMirrorBoneIndex;
        e.mBoneIndex = index >= 0 && index < entries ? index : -1;
    };
    for (Entry& e : mEntries)
        bind(e);
    for (Entry& e : mAdditiveEntries)
        bind(e);
    mBoundSerial = skeleton->mSerial;
    mbBoundMirrored = mirrored;
}

void SkeletonPoseCompoundValue::ComputeValue(void* out, PlaybackController* controller, float time,
                                             const float* weights) {
    auto* result = static_cast<SkeletonPoseResult*>(out);
    if (!result || !result->mpSkeleton) return;
    const bool mirrored = controller && controller->TestFlags(PlaybackController::eMirrored);
    const float s = mirrored ? -1.0f : 1.0f;
    BindBones(result->mpSkeleton, mirrored);
    float sum = 0.0f;
    auto evaluate = [&](Entry& e, bool additive) {
        const int32_t i = e.mBoneIndex;
        if (i < 0 || i >= result->mBoneCount || !e.mpValue) return;
        const float incoming = BoneMaskAt(weights, i);
        // A bone masked out keeps whatever its rows and contribution held, so the caller has to
        // hand over a buffer that was reset.
        if (!(incoming > kWeightFloor)) return;
        // The bone's mask weight and the track's own weight multiply, 0.5 and 0.8 giving 0.4, and
        // the track receives the product as its single weight.
        float c = incoming * e.mWeight;
        AnimatedValueResult<Transform> r;
        // The rotation starts as all zeros rather than identity, so a track that writes no
        // rotation leaves none in the pose row; the additive part starts from the default
        // Transform.
        r.mValue = Transform(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3());
        r.mAdditiveValue = Transform();
        e.mpValue->ComputeValue(&r, controller, time, &c);
        // A track reports its translation and rotation contributions separately, while the buffer
        // has one weight per bone, so the larger counts: 0.3 and 0.4 give 0.4.
        const float w = std::max(r.mContribution, r.mRotationContribution);
        sum += w;
        if (additive) {
            if (result->mpAdditiveTransforms) {
                Transform a = r.mAdditiveValue;
                a.mTrans.x *= s;
                a.mRot.y *= s;
                a.mRot.z *= s;
                TransformSoA4::Set(result->mpAdditiveTransforms, i, a);
            }
            TransformSoA4::Set(result->mpTransforms, i, r.mValue);
        } else {
            Transform v = r.mValue;
            v.mTrans.x *= s;
            v.mRot.y *= s;
            v.mRot.z *= s;
            TransformSoA4::Set(result->mpTransforms, i, v);
        }
        result->mpContributions[i] = w;
    };
    for (Entry& e : mEntries)
        evaluate(e, false);
    for (Entry& e : mAdditiveEntries)
        evaluate(e, true);
    // The sum takes in plain and additive tracks alike, so coverage can only be decided after both
    // loops.
    result->SetCoverageFromSum(sum);
}
