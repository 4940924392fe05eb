// Compressed skeleton poses: block checks, bone binding, the keyframe and
// delta decoder of the older class, the event decoder of the newer one, and
// the pose write both share.
#include "gameengine/animation/skeleton/compressedskeletonpose.h"

#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include "gameengine/animation/values/compressedkeys.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"

namespace {

// Code steps of the packed widths: 1 / (2^n - 1) as the stored data use them.
constexpr float kStep10 = 0.0009775171f;
// A full 11-bit code, 2047, times this step gives 1, so multiplying by a stored range first makes
// code 0 the minimum and 2047 the minimum plus the range.
constexpr float kStep11 = 0.0004885198f;
constexpr float kStep20 = 9.536752e-7f;
constexpr float kStep22 = 2.3841864e-7f;
// Keyframe rotations of the older class span [-1, 1]: 2 / (2^n - 1).
constexpr float kKeyRotationStep20 = 1.9073505e-6f;
// Code 0 gives -1 and the full code 4194303 gives +1 once the decoder has subtracted 1.
constexpr float kKeyRotationStep22 = 4.768373e-7f;
// Absolute rotations of the newer class keep the three smallest components,
// each within [-1/sqrt 2, 1/sqrt 2].
constexpr float kSmallestMin = -0.70710677f;
// The square root of 2 divided by the largest code, so the full code lands on +0.7071, the mirror
// of the minimum above.
constexpr float kSmallestStep20 = 1.3487004e-6f;
constexpr float kSmallestStep22 = 3.3717487e-7f;
// An event's 16-bit time code as a fraction of the duration.
constexpr float kEventTimeStep = 1.5259022e-5f;

// Copies the bytes, so a value can be read at any offset whatever its alignment. It checks no
// bounds: CheckBlock must have accepted the block first.
template <class T>
T Load(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

// The integer codes of one packed triple, before a minimum and a step turn them into floats.
struct Codes {
    uint32_t x, y, z;
};
// x in bits 0-9, y in 10-20, z in 21-31.
Codes Unpack10_11_11(uint32_t w) { return {w & 0x3FFu, (w >> 10) & 0x7FFu, (w >> 21) & 0x7FFu}; }
// The same fields of two words, the high word's giving the upper bits.
Codes Unpack20_22_22(uint32_t lo, uint32_t hi) {
    // Gives x 20 bits and y and z 22 bits each. With 5 in the low word's x field and 1 in the high
    // word's, x is 5 + 1024 = 1029.
    return {(lo & 0x3FFu) | (hi & 0x3FFu) << 10, ((lo >> 10) & 0x7FFu) | ((hi >> 10) & 0x7FFu) << 11,
            ((lo >> 21) & 0x7FFu) | ((hi >> 21) & 0x7FFu) << 11};
}

// Rebuilds the fourth component of a unit quaternion, taken as not negative. For (0.6, 0, 0) it
// gives 0.8. Quantised inputs can push the rest slightly below zero, so it is clamped to keep the
// root from giving NaN.
float UnitW(float x, float y, float z) {
    const float rest = 1.0f - x * x - y * y - z * z;
    return std::sqrt(rest > 0.0f ? rest : 0.0f);
}

// Three floats at `at`.
struct Triple {
    float v[3];
};
Triple LoadTriple(const uint8_t* at) {
    Triple t;
    std::memcpy(t.v, at, sizeof(t.v));
    return t;
}

// A normalised blend of two rotations on the shorter arc.
Quaternion BlendRotation(const Quaternion& a, const Quaternion& b, float f) {
    // A quaternion and its negative are the same rotation. A negative dot product means the stored
    // signs lie on opposite sides, so the second weight is negated: at f = 0.25 the weights become
    // 0.75 and -0.25.
    const float hemisphere = Dot(a, b) < 0.0f ? -f : f;
    Quaternion q = a * (1.0f - f) + b * hemisphere;
    const float lsq = q.LengthSquared();
    // Two inputs that cancel leave no direction to normalise; a default quaternion is returned
    // instead of dividing by almost zero.
    if (lsq < kNormalizeMinLengthSquared) return Quaternion();
    return q * (1.0f / std::sqrt(lsq));
}

// The written half of one evaluation: per bone the pose (with its weight)
// or, for an additive value, the pose scaled from the identity.
class PoseWriter {
public:
    PoseWriter(SkeletonPoseResult* result, const float* weights, bool additive)
        : mpResult(result), mpWeights(weights), mbAdditive(additive) {}

    void Write(int32_t bone, const Transform& t) {
        // Bones outside the result's range are skipped, so the decoders can pass on an index
        // without testing it against the bone count.
        if (bone < 0 || bone >= mpResult->mBoneCount) return;
        const float w = BoneMaskAt(mpWeights, bone);
        if (mbAdditive) {
            if (!mpResult->mpAdditiveTransforms) return;
            Transform scaled;
            // The weight is applied to the pose itself: at w = 0.5 a translation of (2, 0, 0)
            // becomes (1, 0, 0), and the rotation goes half the way from the identity.
            scaled.mTrans = t.mTrans * w;
            Quaternion::SlerpShortestPath(scaled.mRot, Quaternion::Identity, t.mRot, w);
            TransformSoA4::Set(mpResult->mpAdditiveTransforms, bone, scaled);
            return;
        }
        // A plain pose is stored unscaled, with its weight beside it in the contributions. The
        // weights are summed so that Finish can set the coverage.
        TransformSoA4::Set(mpResult->mpTransforms, bone, t);
        mpResult->mpContributions[bone] = w;
        mSum += w;
    }
    // Must follow the last Write, because the coverage is taken from the complete sum. Additive
    // values add nothing to that sum and report no coverage.
    void Finish() {
        if (mbAdditive)
            mpResult->mCoverage = SkeletonPoseResult::eCoverage_None;
        else
            mpResult->SetCoverageFromSum(mSum);
    }

private:
    SkeletonPoseResult* mpResult;
    const float* mpWeights;
    bool mbAdditive;
    float mSum = 0.0f;
};

// The value's context under the controller, made when missing; without a
// controller (or object data) the caller's local one.
template <class C>
C* FindContext(PlaybackController* controller, const void* value, C* local) {
    // The context carries the decoding state from one evaluation to the next. It is keyed by the
    // value's address, so two values under one controller do not share their state.
    if (!controller) return local;
    const Symbol identity(uint64_t(reinterpret_cast<uintptr_t>(value)));
    MetaClassDescription* type = GetMetaClassDescription<C>();
    if (auto* found = static_cast<C*>(controller->FindObjData(type, identity))) return found;
    auto* made = static_cast<C*>(type->New());
    if (!made) return local;
    // The controller takes the context over on success. On refusal it is deleted here and the
    // local one is used, which decodes the same pose but starts from the first key each time.
    if (!controller->AddObjData(made, identity)) {
        type->Delete(made);
        return local;
    }
    return made;
}

// A block from the key buffer, or one the value owns.
int32_t ReadBlock(AnimationValueSerializeContext* context, uint32_t size, int32_t reserve, uint8_t** data,
                  bool* inKeyBuffer, const char* owner) {
    *data = CompressedStreams::ReadKeyBytes(context, int32_t(size), reserve, owner);
    *inKeyBuffer = true;
    // A missing block is an error only when bytes were asked for; an empty value reads
    // successfully with a null pointer.
    return *data || size == 0 ? eMetaOp_Succeed : eMetaOp_Fail;
}

bool CopyBlock(const void* bytes, uint32_t size, uint8_t** data, uint32_t* dataSize, bool* inKeyBuffer) {
    // The old block is freed before the new bytes are copied, so the source must not lie inside
    // it. A block in the key buffer is not the value's to free.
    if (!*inKeyBuffer) Memory::Free(*data);
    *data = nullptr;
    *dataSize = 0;
    *inKeyBuffer = false;
    if (size == 0) return true;
    // From here on a failure leaves the value empty, since pointer and size were already reset.
    // Passing null and 0 is the way to clear a value.
    if (!bytes) return false;
    *data = static_cast<uint8_t*>(Memory::Alloc(size, 32));
    if (!*data) return false;
    std::memcpy(*data, bytes, size);
    *dataSize = size;
    return true;
}

int32_t SkeletonIndex(const Skeleton* skeleton, Symbol name, bool mirrored) {
    int32_t index = skeleton->FindEntryIndex(name);
    // In a mirrored pose the data of one bone drive its mirror partner. The range test that
    // follows covers both a name that is not in the skeleton and a mirror index outside the
    // entries.
    if (mirrored && index >= 0) index = skeleton->mEntries[index].mMirrorBoneIndex;
    return index >= 0 && index < skeleton->mEntries.GetSize() ? index : -1;
}

void LogRefusedBlock(const AnimationValueInterfaceBase* value, const char* what, uint32_t size) {
    EngineLog("animation", "%s %s: its %u-byte block holds counts that do not fit it; nothing is written",
              what, value->mName.AsDebugString(), size);
}

}  // namespace

void ComposeOlderPoseDelta(const float p[4], const float d[4], float out[4]) {
    // Applies a delta to the previous key's rotation. Components x, y and z come from this
    // product; w has two forms, chosen by kOlderPoseDeltaEngineW. The result is not normalised
    // here; BlendRotation does that when the pose is read.
    const Quaternion product = Quaternion(p[0], p[1], p[2], p[3]) * Quaternion(d[0], d[1], d[2], d[3]);
    out[0] = product.x;
    out[1] = product.y;
    out[2] = product.z;
    out[3] = kOlderPoseDeltaEngineW ? p[3] * d[3] + p[0] * d[0] + p[1] * d[1] - p[2] * d[2] : product.w;
}

// ---------------------------------------------------------------------------
// Contexts

QV_DEFINE_SIZE_CLASS_ALLOCATION(CompressedSkeletonPoseContext)

CompressedSkeletonPoseContext::CompressedSkeletonPoseContext(const CompressedSkeletonPoseContext& other) {
    // Copies the pointers and not the buffers. The copy is marked as borrowed and won't free them,
    // so it is usable only while the source keeps its buffers.
    std::memcpy(static_cast<void*>(this), &other, sizeof(*this));
    mbBorrowed = true;
}

CompressedSkeletonPoseContext::~CompressedSkeletonPoseContext() { ReleaseBuffers(); }

void CompressedSkeletonPoseContext::ReleaseBuffers() {
    // The ring shares the groups' block.
    if (!mbBorrowed) Memory::Free(mpGroups);
    mpGroups = nullptr;
    mpRing = nullptr;
    // After a release the context counts as an owner again, so whatever Bind allocates next is
    // freed with it, even in a context that began as a copy.
    mbBorrowed = false;
}

CSPK2Context::CSPK2Context(const CSPK2Context& other) {
    // Shares the channel block under the same borrowing rule as the older context.
    std::memcpy(static_cast<void*>(this), &other, sizeof(*this));
    mbBorrowed = true;
}

CSPK2Context::~CSPK2Context() { ReleaseBuffers(); }

void CSPK2Context::ReleaseBuffers() {
    // The bone table shares the channels' block.
    if (!mbBorrowed) Memory::Free(mpChannels);
    mpChannels = nullptr;
    mpBoneTable = nullptr;
    mbBorrowed = false;
}

template <class C>
void* DecodingContextTypeFunctions<C>::New() {
    void* block;
    if constexpr (std::is_same_v<C, CompressedSkeletonPoseContext>)
        block = C::operator new(sizeof(C));
    else
        block = ::operator new(sizeof(C), std::nothrow);
    // A failed allocation is reported as null, on which FindContext falls back to its local
    // context.
    if (!block) return nullptr;
    Construct(block);
    return block;
}

template <class C>
void DecodingContextTypeFunctions<C>::Construct(void* address) {
    // The clearing must come before the constructor; the other way round it would wipe what the
    // constructor had set.
    std::memset(address, 0, sizeof(C));
    ::new (address) C();
}

// The template's functions are defined in this source file, so each context class needs its
// instantiation here; a new one has to be added.
template struct DecodingContextTypeFunctions<CompressedSkeletonPoseContext>;
template struct DecodingContextTypeFunctions<CSPK2Context>;

// A copy shares the source's block and is marked as if the block lay in the key buffer, so its
// destructor doesn't free it. The block must outlive the copy. The check result is taken over as
// well.
CompressedSkeletonPoseKeys::CompressedSkeletonPoseKeys(const CompressedSkeletonPoseKeys& other)
    : AnimationValueInterfaceBase(other),
      mpData(other.mpData),
      mDataSize(other.mDataSize),
      mbInKeyBuffer(true),
      mBlockState(other.mBlockState) {}

CompressedSkeletonPoseKeys2::CompressedSkeletonPoseKeys2(const CompressedSkeletonPoseKeys2& other)
    : AnimationValueInterfaceBase(other),
      mpData(other.mpData),
      mDataSize(other.mDataSize),
      mbInKeyBuffer(true),
      mBlockState(other.mBlockState) {}

// ---------------------------------------------------------------------------
// CompressedSkeletonPoseKeys

// Offsets of the older block: the header (ranges and counts) then bone
// names, keyframes, deltas, key times and the schedule.
struct CompressedSkeletonPoseKeys::Layout {
    // Counts from the header and the byte offsets worked out from them. mKeys counts the key
    // times, mKeyframes those stored in full; the difference is the number of stored deltas.
    int32_t mBones = 0, mKeys = 0, mKeyframes = 0, mSchedule = 0;
    uint32_t mKeyframeData = 0, mDeltaData = 0, mTimes = 0, mScheduleData = 0;
};

namespace {
constexpr uint32_t kOlderNames = 128;
}

CompressedSkeletonPoseKeys::~CompressedSkeletonPoseKeys() {
    if (!mbInKeyBuffer && mDataSize > 0) Memory::Free(mpData);
}

MetaClassDescription* CompressedSkeletonPoseKeys::GetValueClass() const {
    return GetMetaClassDescription<SkeletonPose>();
}

MetaClassDescription* CompressedSkeletonPoseKeys::GetOwnDescription() const {
    return GetMetaClassDescription<CompressedSkeletonPoseKeys>();
}

bool CompressedSkeletonPoseKeys::SetData(const void* bytes, uint32_t size) {
    // New bytes have not been checked, so the state goes back to 0 and the next CheckBlock walks
    // the schedule again.
    mBlockState = 0;
    return CopyBlock(bytes, size, &mpData, &mDataSize, &mbInKeyBuffer);
}

int32_t CompressedSkeletonPoseKeys::Serialize(AnimationValueSerializeContext* context, uint16_t) {
    if (!context || !context->mpStream) return eMetaOp_Fail;
    MetaStream* stream = context->mpStream;
    if (stream->IsWrite()) {
        int32_t size = int32_t(mDataSize);
        stream->serialize_int32(size);
        // The size is written exactly, while the room reserved is rounded up to a multiple of 32:
        // 100 bytes reserve 128.
        return CompressedStreams::WriteKeyBytes(context, mpData, size, (size + 31) & ~31) ? eMetaOp_Succeed
                                                                                          : eMetaOp_Fail;
    }
    if (!stream->IsRead()) return eMetaOp_Fail;
    // Releases an owned block and clears the size and check state, so a read that fails below
    // leaves an empty value.
    SetData(nullptr, 0);
    int32_t size = 0;
    // The upper limit leaves room for the rounding to 32, which would otherwise overflow the
    // signed size.
    if (!stream->serialize_int32(size) || size < 0 || size > INT32_MAX - 31) {
        EngineLog("animation", "CompressedSkeletonPoseKeys: a block size of %d is refused", size);
        return eMetaOp_Fail;
    }
    const int32_t result = ReadBlock(context, uint32_t(size), (size + 31) & ~31, &mpData, &mbInKeyBuffer,
                                     "CompressedSkeletonPoseKeys");
    if (result == eMetaOp_Succeed) mDataSize = uint32_t(size);
    return result;
}

bool CompressedSkeletonPoseKeys::CheckBlock(Layout& l) {
    // State -1 is final until the data change, so a refused block is logged once and not on each
    // evaluation.
    if (mBlockState < 0) return false;
    const int64_t size = mDataSize;
    bool ok = mpData && size >= int64_t(kOlderNames);
    if (ok) {
        l.mBones = Load<int32_t>(mpData + 96);
        l.mKeys = Load<int32_t>(mpData + 100);
        l.mKeyframes = Load<int32_t>(mpData + 104);
        l.mSchedule = Load<int32_t>(mpData + 108);
        const int64_t b = l.mBones, k = l.mKeys, f = l.mKeyframes, s = l.mSchedule;
        // Each count is bounded by the block size before it is multiplied, which keeps the offsets
        // below from overflowing. Bones must come in fours, because the decoder works on groups of
        // four lanes.
        ok = b >= 0 && b % 4 == 0 && k >= 0 && f >= 0 && s >= 0 && f <= k && b <= size / 8 && k <= size / 4 &&
             s <= size / 4 && (b == 0 || (f <= size / (16 * b) && k - f <= size / (8 * b)));
        if (ok) {
            // Per bone, a name takes 8 bytes, a keyframe 16 and a delta 8. With 4 bones, 3 keys, 1
            // keyframe and 1 schedule entry, the keyframes start at 160, the deltas at 224, the
            // times at 288 and the schedule at 300, ending at 304.
            l.mKeyframeData = uint32_t(kOlderNames + 8 * b);
            l.mDeltaData = uint32_t(l.mKeyframeData + 16 * f * b);
            l.mTimes = uint32_t(l.mDeltaData + 8 * (k - f) * b);
            l.mScheduleData = uint32_t(l.mTimes + 4 * k);
            ok = int64_t(l.mScheduleData) + 4 * s <= size;
        }
    }
    // The schedule must not ask for more keyframes or deltas than are stored.
    if (ok && mBlockState == 0) {
        // A schedule entry is the number of delta keys before the next keyframe. With entries 0
        // and 2 and five keys the order is keyframe, delta, delta, keyframe, keyframe: once the
        // entries run out, the remaining keys are keyframes.
        int64_t keyframes = 0, deltas = 0,
                left = l.mSchedule > 0 ? Load<int32_t>(mpData + l.mScheduleData) : 0;
        for (int32_t j = 0; ok && j < l.mSchedule; ++j)
            ok = Load<int32_t>(mpData + l.mScheduleData + 4 * j) >= 0;
        // Runs through the keys exactly as DecodeKey will. The two must stay in step, since
        // DecodeKey reads keyframes and deltas without testing its indices.
        for (int32_t index = 0, key = 0; ok && key < l.mKeys; ++key) {
            if (left > 0) {
                ++deltas;
                --left;
                continue;
            }
            ++keyframes;
            if (++index < l.mSchedule) left = Load<int32_t>(mpData + l.mScheduleData + 4 * index);
        }
        ok = ok && keyframes <= l.mKeyframes && deltas <= int64_t(l.mKeys) - l.mKeyframes;
    }
    if (!ok) {
        mBlockState = -1;
        LogRefusedBlock(this, "CompressedSkeletonPoseKeys", mDataSize);
        return false;
    }
    // Later calls still work out the offsets, because the layout is the caller's local, but skip
    // the walk through the schedule.
    mBlockState = 1;
    return true;
}

void CompressedSkeletonPoseKeys::Bind(CompressedSkeletonPoseContext* c, const Layout& l,
                                      const SkeletonPoseResult* result, bool mirrored) const {
    // Drops the earlier binding first, so that an early return below leaves a context without
    // groups, for which ComputeValue writes nothing.
    c->ReleaseBuffers();
    c->mGroupCount = 0;
    c->mLaneCount = 0;
    const Skeleton* skeleton = result->mpSkeleton;
    const int32_t groups = l.mBones / 4;
    int32_t bound = 0;
    CompressedSkeletonPoseContext::Group staged[1];
    // First count the bound groups, then fill them.
    for (int32_t pass = 0; pass < 2; ++pass) {
        int32_t n = 0;
        for (int32_t g = 0; g < groups; ++g) {
            // The counting pass fills a scratch group and the second pass the allocated ones, so
            // the same test decides in both which groups count.
            CompressedSkeletonPoseContext::Group& group = pass == 0 ? staged[0] : c->mpGroups[n];
            group.mFirstBone = uint16_t(g * 4);
            bool any = false;
            for (int32_t lane = 0; lane < 4; ++lane) {
                const Symbol name(Load<uint64_t>(mpData + kOlderNames + 8 * (g * 4 + lane)));
                int32_t index = SkeletonIndex(skeleton, name, mirrored);
                // A lane is left out when its bone is beyond the result, does not fit the 16-bit
                // field or has no positive mask value. The mask is read here, during binding, and
                // the outcome is kept with the context.
                if (index >= result->mBoneCount || index > INT16_MAX ||
                    !(BoneMaskAt(result->mpBoneMask, index) > 0.0f))
                    index = -1;
                group.mBones[lane] = int16_t(index);
                any = any || index >= 0;
            }
            // A group with no bound lane doesn't advance the index, so it takes no space and is
            // never decoded.
            if (any) ++n;
        }
        if (pass == 0) {
            bound = n;
            // With nothing bound the loop ends without buffers, yet the identity fields below are
            // still set, so the next evaluation does not bind again.
            if (bound == 0) break;
            const size_t groupBytes =
                (sizeof(CompressedSkeletonPoseContext::Group) * size_t(bound) + 15) & ~size_t(15);
            // Room for 4 ring slots of 28 floats per group: three translation and four rotation
            // components, each for 4 lanes. Three groups need 1344 bytes. The groups' part is
            // rounded to 16 so that the ring starts aligned.
            const size_t ringBytes = size_t(bound) * 4 * 28 * sizeof(float);
            auto* block = static_cast<uint8_t*>(Memory::Alloc(groupBytes + ringBytes, 16));
            if (!block) return;
            c->mpGroups = reinterpret_cast<CompressedSkeletonPoseContext::Group*>(block);
            c->mpRing = reinterpret_cast<float*>(block + groupBytes);
        }
    }
    c->mGroupCount = bound;
    c->mLaneCount = bound * 4;
    // ComputeValue compares the block, the skeleton's serial and the mirroring with these fields
    // and binds anew when one differs.
    c->mpOwner = mpData;
    c->mSerial = skeleton->mSerial;
    c->mbMirrored = mirrored;
}

void CompressedSkeletonPoseKeys::Restart(CompressedSkeletonPoseContext* c, const Layout& l) const {
    // Puts the decoder before the first key. Decoding only runs forwards, so ComputeValue also
    // comes here to go back in time.
    c->mNewestKey = -1;
    c->mRingHead = 0;
    c->mScheduleIndex = 0;
    c->mKeyframeIndex = 0;
    c->mDeltaIndex = 0;
    c->mDeltaKeysLeft = l.mSchedule > 0 ? Load<int32_t>(mpData + l.mScheduleData) : 0;
    for (int32_t slot = 0; slot < 4; ++slot)
        for (int32_t g = 0; g < c->mGroupCount; ++g) {
            float* rows = c->Rows(slot, g);
            // Rows 0 to 11 are the translation, 12 to 23 the rotation's x, y and z, and the last
            // four its w. This makes an identity pose for a delta to build on when the schedule
            // starts with one.
            std::memset(rows, 0, 24 * sizeof(float));
            for (int32_t lane = 0; lane < 4; ++lane)
                rows[24 + lane] = 1.0f;
        }
}

void CompressedSkeletonPoseKeys::DecodeKey(CompressedSkeletonPoseContext* c, const Layout& l) const {
    const int32_t previous = c->mRingHead;
    // The ring index wraps from 3 to 0, so the newest key overwrites the oldest of the four.
    c->mRingHead = (c->mRingHead + 1) & 3;
    const int32_t key = ++c->mNewestKey;
    const size_t slotBytes = 28 * sizeof(float);
    // ComputeValue decodes one key past the pair it blends. Beyond the last stored key there is
    // nothing to read, so the previous slot is repeated.
    if (key >= l.mKeys) {
        for (int32_t g = 0; g < c->mGroupCount; ++g)
            std::memcpy(c->Rows(c->mRingHead, g), c->Rows(previous, g), slotBytes);
        return;
    }
    if (c->mDeltaKeysLeft > 0) {
        const Triple tMin = LoadTriple(mpData + 0), tRange = LoadTriple(mpData + 16);
        const Triple rMin = LoadTriple(mpData + 32), rRange = LoadTriple(mpData + 48);
        // The stored range and the code step are combined once per key, so each lane needs just
        // one multiplication and one addition per component.
        const float tStep[3] = {tRange.v[0] * kStep10, tRange.v[1] * kStep11, tRange.v[2] * kStep11};
        const float rStep[3] = {rRange.v[0] * kStep10, rRange.v[1] * kStep11, rRange.v[2] * kStep11};
        const uint8_t* deltas = mpData + l.mDeltaData + size_t(c->mDeltaIndex) * size_t(l.mBones) * 8;
        for (int32_t g = 0; g < c->mGroupCount; ++g) {
            // A group takes 32 bytes: four translation words, then four rotation words. The
            // position comes from the stored group number and not from the loop index, because
            // unbound groups are missing from the context.
            const uint8_t* at = deltas + size_t(c->mpGroups[g].mFirstBone / 4) * 32;
            const float* before = c->Rows(previous, g);
            float* rows = c->Rows(c->mRingHead, g);
            for (int32_t lane = 0; lane < 4; ++lane) {
                const Codes t = Unpack10_11_11(Load<uint32_t>(at + 4 * lane));
                const Codes r = Unpack10_11_11(Load<uint32_t>(at + 16 + 4 * lane));
                // A delta is added to the previous key's value, so each delta key depends on the
                // keys back to the last keyframe and none may be skipped.
                rows[0 + lane] = before[0 + lane] + (tMin.v[0] + float(t.x) * tStep[0]);
                rows[4 + lane] = before[4 + lane] + (tMin.v[1] + float(t.y) * tStep[1]);
                rows[8 + lane] = before[8 + lane] + (tMin.v[2] + float(t.z) * tStep[2]);
                float d[4] = {rMin.v[0] + float(r.x) * rStep[0], rMin.v[1] + float(r.y) * rStep[1],
                              rMin.v[2] + float(r.z) * rStep[2], 0.0f};
                // The delta stores three rotation components; the fourth follows from its unit
                // length.
                d[3] = UnitW(d[0], d[1], d[2]);
                const float p[4] = {before[12 + lane], before[16 + lane], before[20 + lane],
                                    before[24 + lane]};
                float q[4];
                ComposeOlderPoseDelta(p, d, q);
                for (int32_t i = 0; i < 4; ++i)
                    rows[12 + 4 * i + lane] = q[i];
            }
        }
        ++c->mDeltaIndex;
        --c->mDeltaKeysLeft;
    } else {
        const Triple tMin = LoadTriple(mpData + 64), tRange = LoadTriple(mpData + 80);
        const float tStep[3] = {tRange.v[0] * kStep20, tRange.v[1] * kStep22, tRange.v[2] * kStep22};
        const uint8_t* keyframe =
            mpData + l.mKeyframeData + size_t(c->mKeyframeIndex) * size_t(l.mBones) * 16;
        for (int32_t g = 0; g < c->mGroupCount; ++g) {
            // A keyframe group takes 64 bytes: four low and four high translation words, then the
            // same for the rotation. That is twice the size of a delta group.
            const uint8_t* at = keyframe + size_t(c->mpGroups[g].mFirstBone / 4) * 64;
            float* rows = c->Rows(c->mRingHead, g);
            for (int32_t lane = 0; lane < 4; ++lane) {
                const Codes t =
                    Unpack20_22_22(Load<uint32_t>(at + 4 * lane), Load<uint32_t>(at + 16 + 4 * lane));
                const Codes r =
                    Unpack20_22_22(Load<uint32_t>(at + 32 + 4 * lane), Load<uint32_t>(at + 48 + 4 * lane));
                rows[0 + lane] = tMin.v[0] + float(t.x) * tStep[0];
                rows[4 + lane] = tMin.v[1] + float(t.y) * tStep[1];
                rows[8 + lane] = tMin.v[2] + float(t.z) * tStep[2];
                const float x = float(r.x) * kKeyRotationStep20 - 1.0f;
                const float y = float(r.y) * kKeyRotationStep22 - 1.0f;
                const float z = float(r.z) * kKeyRotationStep22 - 1.0f;
                rows[12 + lane] = x;
                rows[16 + lane] = y;
                rows[20 + lane] = z;
                rows[24 + lane] = UnitW(x, y, z);
            }
        }
        ++c->mKeyframeIndex;
        // Loads how many deltas follow this keyframe. Past the last entry the counter stays 0, so
        // the next key is read as a keyframe too.
        if (++c->mScheduleIndex < l.mSchedule)
            c->mDeltaKeysLeft = Load<int32_t>(mpData + l.mScheduleData + 4 * c->mScheduleIndex);
    }
    // The first key is copied into the other three slots, so none of them still holds the identity
    // pose set by Restart.
    if (key == 0)
        for (int32_t slot = 0; slot < 4; ++slot)
            if (slot != c->mRingHead)
                for (int32_t g = 0; g < c->mGroupCount; ++g)
                    std::memcpy(c->Rows(slot, g), c->Rows(c->mRingHead, g), slotBytes);
}

void CompressedSkeletonPoseKeys::ComputeValue(void* out, PlaybackController* controller, float time,
                                              const float* weights) {
    auto* result = static_cast<SkeletonPoseResult*>(out);
    const bool additive = TestFlag16();
    Layout l;
    // On these exits the result is left untouched: no bone is written and no coverage is set.
    if (!result || !result->mpSkeleton || !CheckBlock(l) || l.mKeys == 0) return;
    const bool mirrored = controller && controller->TestFlags(PlaybackController::eMirrored);
    CompressedSkeletonPoseContext local;
    CompressedSkeletonPoseContext* c = FindContext(controller, this, &local);
    if (c->mpOwner != mpData || c->mSerial != result->mpSkeleton->mSerial || c->mbMirrored != mirrored) {
        Bind(c, l, result, mirrored);
        // Restart relies on the group count and the buffers that Bind has just set, so the order
        // of the two matters.
        Restart(c, l);
    }
    if (c->mGroupCount == 0) return;

    const auto timeAt = [&](int32_t i) { return Load<float>(mpData + l.mTimes + 4 * size_t(i)); };
    int32_t lo = 0, hi = l.mKeys - 1;
    // Narrows to two neighbouring keys. For key times 0, 1, 2, 3 and time 1.5, lo goes to 1 and hi
    // to 2. With a single key both stay at 0.
    while (hi - lo > 1) {
        const int32_t mid = (lo + hi) / 2;
        if (timeAt(mid) > time)
            hi = mid;
        else
            lo = mid;
    }
    // The target is the key after hi, or the repeated key past the end. With it as the newest, lo
    // is at most two slots back and always within the ring of four.
    const int32_t n = hi + 1 < l.mKeys ? hi + 1 : l.mKeys;
    // A newest key beyond the target means that time went back. Earlier keys may be overwritten,
    // and deltas can't be undone, so decoding begins again from the first key.
    if (c->mNewestKey > n) Restart(c, l);
    while (c->mNewestKey < n)
        DecodeKey(c, l);

    const float gap = timeAt(hi) - timeAt(lo);
    // Two keys at nearly the same time give 0, which takes the earlier key and avoids dividing by
    // a tiny gap.
    const float u = gap >= 1e-6f ? (time - timeAt(lo)) / gap : 0.0f;
    const float s = mirrored ? -1.0f : 1.0f;
    // Counts back from the newest slot. With head 0, newest key 3 and lo 1, the slot is (0 - 2) &
    // 3 = 2; hi, being key 2, is in slot 3.
    const int32_t loSlot = (c->mRingHead - (c->mNewestKey - lo)) & 3;
    const int32_t hiSlot = (c->mRingHead - (c->mNewestKey - hi)) & 3;
    PoseWriter writer(result, weights, additive);
    for (int32_t g = 0; g < c->mGroupCount; ++g) {
        const float* a = c->Rows(loSlot, g);
        const float* b = c->Rows(hiSlot, g);
        for (int32_t lane = 0; lane < 4; ++lane) {
            const int32_t bone = c->mpGroups[g].mBones[lane];
            if (bone < 0) continue;
            Transform t;
            t.mTrans =
                Vector3(a[lane] + (b[lane] - a[lane]) * u, a[4 + lane] + (b[4 + lane] - a[4 + lane]) * u,
                        a[8 + lane] + (b[8 + lane] - a[8 + lane]) * u);
            t.mRot = BlendRotation(Quaternion(a[12 + lane], a[16 + lane], a[20 + lane], a[24 + lane]),
                                   Quaternion(b[12 + lane], b[16 + lane], b[20 + lane], b[24 + lane]), u);
            // Mirrors the pose across the plane x = 0: the translation's x and the rotation's y
            // and z change sign, so (1, 2, 3) becomes (-1, 2, 3). SkeletonIndex has already
            // swapped the bones during binding.
            t.mTrans.x *= s;
            t.mRot.y *= s;
            t.mRot.z *= s;
            writer.Write(bone, t);
        }
    }
    writer.Finish();
}

// ---------------------------------------------------------------------------
// CompressedSkeletonPoseKeys2

// Offsets of the newer block: ranges, duration and counts, then the value
// chunks, bone names and events.
struct CompressedSkeletonPoseKeys2::Layout {
    int32_t mBones = 0, mGroups = 0, mValueBytes = 0;
    uint32_t mValues = 96, mNames = 0, mEvents = 0, mEventsEnd = 0;
    float mDuration = 0.0f;
};

namespace {

// The size of a chunk of four values, indexed by Event::Kind. A delta takes one 32-bit word and an
// absolute value two, which gives 16 and 32 bytes.
constexpr uint32_t kChunkBytes[4] = {16, 16, 32, 32};

// One key of one lane. The group and lane name the stored bone, the two flags tell what the value
// is, and the selector is used for absolute rotations alone.
struct Event {
    uint32_t mTimeCode, mLane, mGroup, mSelector;
    bool mbRotation, mbDelta;
    int32_t Kind() const {
        return mbDelta ? (mbRotation ? CSPK2Context::eDeltaRotation : CSPK2Context::eDeltaTranslation)
                       : (mbRotation ? CSPK2Context::eAbsoluteRotation : CSPK2Context::eAbsoluteTranslation);
    }
};

Event Unpack(uint32_t e) {
    // For 0x40068000 the time code is 32768, about half the duration, with lane 2 and group 1, so
    // stored bone 1 * 4 + 2 = 6. Bit 30 is set and bit 31 clear, which makes it an absolute
    // rotation.
    return {e & 0xFFFFu,    (e >> 16) & 3u,        (e >> 18) & 0x3FFu,
            (e >> 28) & 3u, ((e >> 30) & 1u) != 0, (e >> 31) != 0};
}

}  // namespace

CompressedSkeletonPoseKeys2::CompressedSkeletonPoseKeys2() {
    mName = Symbol("SkeletonPose");
    SetType(8);
}

CompressedSkeletonPoseKeys2::~CompressedSkeletonPoseKeys2() {
    if (!mbInKeyBuffer) Memory::Free(mpData);
}

MetaClassDescription* CompressedSkeletonPoseKeys2::GetValueClass() const {
    return GetMetaClassDescription<SkeletonPose>();
}

MetaClassDescription* CompressedSkeletonPoseKeys2::GetOwnDescription() const {
    return GetMetaClassDescription<CompressedSkeletonPoseKeys2>();
}

bool CompressedSkeletonPoseKeys2::SetData(const void* bytes, uint32_t size) {
    mBlockState = 0;
    return CopyBlock(bytes, size, &mpData, &mDataSize, &mbInKeyBuffer);
}

bool CompressedSkeletonPoseKeys2::WriteData(MetaStream* stream) const {
    // The size is stored as a signed 32-bit number, so a larger block is refused before anything
    // is written.
    if (!stream || mDataSize > uint32_t(INT32_MAX)) return false;
    int32_t size = int32_t(mDataSize);
    return stream->serialize_int32(size) && (size == 0 || stream->serialize_bytes(mpData, mDataSize));
}

int32_t CompressedSkeletonPoseKeys2::Serialize(AnimationValueSerializeContext* context, uint16_t) {
    if (!context || !context->mpStream) return eMetaOp_Fail;
    MetaStream* stream = context->mpStream;
    if (stream->IsWrite()) {
        if (!WriteData(stream)) return eMetaOp_Fail;
        // These bytes went straight into the stream, so the context is told how many there were.
        // Reading takes them through ReadBlock, as in the older class.
        context->CountWritten(int32_t(mDataSize));
        return eMetaOp_Succeed;
    }
    if (!stream->IsRead()) return eMetaOp_Fail;
    SetData(nullptr, 0);
    uint32_t size = 0;
    if (!stream->serialize_uint32(size) || size > uint32_t(INT32_MAX)) {
        EngineLog("animation", "CompressedSkeletonPoseKeys2: a block size of %u is refused", size);
        return eMetaOp_Fail;
    }
    const int32_t result =
        ReadBlock(context, size, int32_t(size), &mpData, &mbInKeyBuffer, "CompressedSkeletonPoseKeys2");
    if (result == eMetaOp_Succeed) mDataSize = size;
    return result;
}

bool CompressedSkeletonPoseKeys2::CheckBlock(Layout& l) {
    if (mBlockState < 0) return false;
    const int64_t size = mDataSize;
    bool ok = mpData && size >= int64_t(l.mValues);
    if (ok) {
        l.mDuration = Load<float>(mpData + 72);
        l.mBones = Load<uint16_t>(mpData + 76);
        l.mValueBytes = Load<int32_t>(mpData + 80);
        // Rounds up, so 5 bones make 2 groups; the three spare lanes have no name and stay
        // unbound.
        l.mGroups = (l.mBones + 3) / 4;
        ok = l.mValueBytes >= 0 && int64_t(l.mValues) + l.mValueBytes + 8 * int64_t(l.mBones) <= size;
    }
    if (ok) {
        l.mNames = l.mValues + uint32_t(l.mValueBytes);
        l.mEvents = l.mNames + 8 * uint32_t(l.mBones);
        // Events are 4 bytes each; one to three bytes left over at the end of the block are not
        // read.
        l.mEventsEnd = l.mEvents + (uint32_t(size) - l.mEvents) / 4 * 4;
    }
    // Every event names a stored group, and the value chunks the events ask
    // for lie in the value block.
    if (ok && mBlockState == 0) {
        // Counts how many values of each kind the events will take, which NextValue later reads in
        // chunks of four.
        int64_t counts[4] = {};
        for (uint32_t at = l.mEvents; ok && at < l.mEventsEnd; at += 4) {
            const Event e = Unpack(Load<uint32_t>(mpData + at));
            ok = int32_t(e.mGroup) < l.mGroups;
            ++counts[e.Kind()];
        }
        int64_t bytes = 0;
        // A chunk that is only partly used still takes its full size: 5 translation deltas need 2
        // chunks, or 32 bytes.
        for (int32_t k = 0; k < 4; ++k)
            bytes += (counts[k] + 3) / 4 * kChunkBytes[k];
        ok = ok && bytes <= l.mValueBytes;
    }
    if (!ok) {
        mBlockState = -1;
        LogRefusedBlock(this, "CompressedSkeletonPoseKeys2", mDataSize);
        return false;
    }
    mBlockState = 1;
    return true;
}

bool CompressedSkeletonPoseKeys2::Bind(CSPK2Context* c, const Layout& l, const Skeleton* skeleton,
                                       bool mirrored) const {
    c->ReleaseBuffers();
    c->mGroupCount = 0;
    // Cleared first and set again at the very end, so a failed allocation leaves the context
    // unbound and the next evaluation tries again.
    c->mbBound = false;
    if (l.mGroups > 0) {
        // Two channels per group, the translation at the even index and the rotation at the odd
        // one. The bone table follows in the same block, which is why only the channels' pointer
        // is freed.
        const size_t channelBytes = sizeof(CSPK2Context::Channel) * 2 * size_t(l.mGroups);
        auto* block =
            static_cast<uint8_t*>(Memory::Alloc(channelBytes + sizeof(uint16_t) * 4 * size_t(l.mGroups), 16));
        if (!block) return false;
        c->mpChannels = reinterpret_cast<CSPK2Context::Channel*>(block);
        c->mpBoneTable = reinterpret_cast<uint16_t*>(block + channelBytes);
    }
    c->mGroupCount = l.mGroups;
    for (int32_t b = 0; b < l.mGroups * 4; ++b) {
        int32_t index = -1;
        if (b < l.mBones)
            index = SkeletonIndex(skeleton, Symbol(Load<uint64_t>(mpData + l.mNames + 8 * b)), mirrored);
        // 0xFFFF marks a lane without a bone: padding past the last name, a name not found, or an
        // index that doesn't fit.
        c->mpBoneTable[b] = index >= 0 && index < 0xFFFF ? uint16_t(index) : uint16_t(0xFFFF);
    }
    // One row each for translation deltas, rotation deltas and absolute translations, matching the
    // three range offsets below. Absolute rotations have fixed steps and need no row.
    const float steps[3][3] = {
        {kStep10, kStep11, kStep11}, {kStep10, kStep11, kStep11}, {kStep20, kStep22, kStep22}};
    const uint32_t ranges[3] = {12, 36, 60};
    for (int32_t k = 0; k < 3; ++k) {
        const Triple range = LoadTriple(mpData + ranges[k]);
        for (int32_t i = 0; i < 3; ++i)
            c->mScales[k][i] = range.v[i] * steps[k][i];
    }
    // The first event's time is the earliest time the decoder evaluates. An empty event list
    // leaves it at 0.
    c->mFirstEventTime =
        l.mEvents < l.mEventsEnd
            ? float(Unpack(Load<uint32_t>(mpData + l.mEvents)).mTimeCode) * kEventTimeStep * l.mDuration
            : 0.0f;
    c->mpOwner = mpData;
    c->mSerial = skeleton->mSerial;
    c->mbMirrored = mirrored;
    c->mbBound = true;
    return true;
}

void CompressedSkeletonPoseKeys2::ResetChannels(CSPK2Context* c, const Layout& l) const {
    for (int32_t i = 0; i < c->mGroupCount * 2; ++i) {
        CSPK2Context::Channel& ch = c->mpChannels[i];
        for (int32_t lane = 0; lane < 4; ++lane) {
            // A time of -1 marks a lane that has not had a key yet; ComputeValue tests for exactly
            // this value. The keys themselves start as the identity.
            ch.mT0[lane] = ch.mT1[lane] = -1.0f;
            for (int32_t k = 0; k < 4; ++k)
                ch.mK0[k][lane] = ch.mK1[k][lane] = k == 3 ? 1.0f : 0.0f;
        }
    }
    // Events and values are read in step, so both positions are rewound together. Marking each
    // kind's four values as used makes NextValue load a fresh chunk.
    c->mEventPos = l.mEvents;
    c->mValuePos = l.mValues;
    for (CSPK2Context::Kind& kind : c->mKinds)
        kind.mUsed = 4;
}

bool CompressedSkeletonPoseKeys2::NextValue(CSPK2Context* c, const Layout& l, int32_t kind, uint32_t selector,
                                            float* value) const {
    CSPK2Context::Kind& k = c->mKinds[kind];
    // Chunks of the four kinds lie mixed in one stream, each at the point where its kind runs out
    // of values. Values must therefore be taken in event order: skipping one would shift those
    // that follow.
    if (k.mUsed >= 4) {
        const uint32_t size = kChunkBytes[kind];
        // The value chunks end where the names begin. A chunk that would cross that point is not
        // read, and the caller stops.
        if (c->mValuePos + size > l.mNames) return false;
        const uint8_t* at = mpData + c->mValuePos;
        for (int32_t i = 0; i < 4; ++i) {
            float* v = k.mValues[i];
            if (kind == CSPK2Context::eDeltaTranslation || kind == CSPK2Context::eDeltaRotation) {
                const Codes q = Unpack10_11_11(Load<uint32_t>(at + 4 * i));
                const Triple min = LoadTriple(mpData + (kind == CSPK2Context::eDeltaTranslation ? 0 : 24));
                const float* scale = c->mScales[kind == CSPK2Context::eDeltaTranslation ? 0 : 1];
                v[0] = min.v[0] + float(q.x) * scale[0];
                v[1] = min.v[1] + float(q.y) * scale[1];
                v[2] = min.v[2] + float(q.z) * scale[2];
                v[3] = kind == CSPK2Context::eDeltaRotation ? UnitW(v[0], v[1], v[2]) : 0.0f;
            } else {
                const Codes q = Unpack20_22_22(Load<uint32_t>(at + 4 * i), Load<uint32_t>(at + 16 + 4 * i));
                if (kind == CSPK2Context::eAbsoluteTranslation) {
                    const Triple min = LoadTriple(mpData + 48);
                    v[0] = min.v[0] + float(q.x) * c->mScales[2][0];
                    v[1] = min.v[1] + float(q.y) * c->mScales[2][1];
                    v[2] = min.v[2] + float(q.z) * c->mScales[2][2];
                    v[3] = 0.0f;
                } else {
                    // Three components are stored, each at most 0.7071 in size. The fourth,
                    // rebuilt from them, is the largest, which keeps the loss from quantising
                    // small.
                    v[0] = kSmallestMin + float(q.x) * kSmallestStep20;
                    v[1] = kSmallestMin + float(q.y) * kSmallestStep22;
                    v[2] = kSmallestMin + float(q.z) * kSmallestStep22;
                    v[3] = UnitW(v[0], v[1], v[2]);
                }
            }
        }
        c->mValuePos += size;
        k.mUsed = 0;
    }
    const float* v = k.mValues[k.mUsed++];
    // Puts the rebuilt component back in its place, which is selector ^ 3. Selector 0 keeps the
    // order, with the rebuilt value as w; selector 3 reverses it, so the rebuilt value becomes x.
    for (uint32_t j = 0; j < 4; ++j)
        value[j] = kind == CSPK2Context::eAbsoluteRotation ? v[selector ^ j] : v[j];
    return true;
}

void CompressedSkeletonPoseKeys2::ComputeValue(void* out, PlaybackController* controller, float time,
                                               const float* weights) {
    auto* result = static_cast<SkeletonPoseResult*>(out);
    const bool additive = TestFlag16();
    Layout l;
    if (!result || !result->mpSkeleton || !CheckBlock(l)) return;
    const bool mirrored = controller && controller->TestFlags(PlaybackController::eMirrored);
    CSPK2Context local;
    CSPK2Context* c = FindContext(controller, this, &local);
    bool reset = false;
    if (!c->mbBound || c->mpOwner != mpData || c->mbMirrored != mirrored ||
        c->mSerial != result->mpSkeleton->mSerial) {
        if (!Bind(c, l, result->mpSkeleton, mirrored)) return;
        reset = true;
    }
    // A time before the first event is raised to it, so the earliest pose is held instead of an
    // empty channel being read.
    const float o = time > c->mFirstEventTime ? time : c->mFirstEventTime;
    // Going forwards continues from the last event read. Going back replays the events from the
    // start, since a channel keeps just its last two keys.
    if (reset || o < c->mLastTime) ResetChannels(c, l);
    c->mLastTime = o;

    while (c->mEventPos + 4 <= l.mEventsEnd) {
        const Event e = Unpack(Load<uint32_t>(mpData + c->mEventPos));
        if (int32_t(e.mGroup) >= c->mGroupCount) break;
        CSPK2Context::Channel& ch = c->mpChannels[e.mGroup * 2 + (e.mbRotation ? 1 : 0)];
        const uint32_t lane = e.mLane;
        // Stops at the first event whose lane already has a key later than the wanted time. With
        // keys at 0, 1 and 2 and time 0.5, the lane takes 0 and 1 and stops at 2, leaving the pair
        // around 0.5.
        if (o < ch.mT1[lane]) break;
        float v[4];
        if (!NextValue(c, l, e.Kind(), e.mSelector, v)) break;
        const float previous = ch.mT1[lane];
        // The later key becomes the earlier one before the new value arrives. A delta below still
        // builds on mK1, which holds the previous key until it is overwritten.
        ch.mT0[lane] = previous;
        for (int32_t k = 0; k < 4; ++k)
            ch.mK0[k][lane] = ch.mK1[k][lane];
        // A time code of 32768 in a two-second animation is very nearly 1 second; code 65535 is
        // the full duration.
        ch.mT1[lane] = float(e.mTimeCode) * kEventTimeStep * l.mDuration;
        if (e.mbDelta && e.mbRotation) {
            const Quaternion q =
                Quaternion(ch.mK1[0][lane], ch.mK1[1][lane], ch.mK1[2][lane], ch.mK1[3][lane]) *
                Quaternion(v[0], v[1], v[2], v[3]);
            ch.mK1[0][lane] = q.x;
            ch.mK1[1][lane] = q.y;
            ch.mK1[2][lane] = q.z;
            ch.mK1[3][lane] = q.w;
        } else {
            // A translation fills three components; the fourth keeps its reset value and is not
            // read for the pose.
            const int32_t components = e.mbRotation ? 4 : 3;
            for (int32_t k = 0; k < components; ++k)
                ch.mK1[k][lane] = e.mbDelta ? ch.mK1[k][lane] + v[k] : v[k];
        }
        // A lane's first key is copied to both ends, so the lane holds this value and isn't
        // blended from the identity it was reset to.
        if (previous == -1.0f)
            for (int32_t k = 0; k < 4; ++k)
                ch.mK0[k][lane] = ch.mK1[k][lane];
        // Moves on only after the event has been applied. When the loop breaks earlier, the same
        // event is tried again in the next evaluation.
        c->mEventPos += 4;
    }

    // Each channel's own blend factor; two keys at one time give the later.
    const auto factor = [o](const CSPK2Context::Channel& ch, int32_t lane) {
        // A lane that has had no event has -1 at both ends, so its gap is 0 as well and it gives
        // the identity from the reset.
        const float gap = ch.mT1[lane] - ch.mT0[lane];
        return gap != 0.0f ? (o - ch.mT0[lane]) / gap : 1.0f;
    };
    const float s = mirrored ? -1.0f : 1.0f;
    PoseWriter writer(result, weights, additive);
    for (int32_t g = 0; g < c->mGroupCount; ++g) {
        const CSPK2Context::Channel& tr = c->mpChannels[g * 2];
        const CSPK2Context::Channel& rot = c->mpChannels[g * 2 + 1];
        for (int32_t lane = 0; lane < 4; ++lane) {
            const int32_t stored = g * 4 + lane;
            // Skips the padding lanes of the last group and bones that the skeleton doesn't have.
            if (stored >= l.mBones || c->mpBoneTable[stored] == 0xFFFF) continue;
            const float ft = factor(tr, lane);
            Transform t;
            t.mTrans = Vector3(tr.mK0[0][lane] + (tr.mK1[0][lane] - tr.mK0[0][lane]) * ft,
                               tr.mK0[1][lane] + (tr.mK1[1][lane] - tr.mK0[1][lane]) * ft,
                               tr.mK0[2][lane] + (tr.mK1[2][lane] - tr.mK0[2][lane]) * ft);
            t.mRot = BlendRotation(
                Quaternion(rot.mK0[0][lane], rot.mK0[1][lane], rot.mK0[2][lane], rot.mK0[3][lane]),
                Quaternion(rot.mK1[0][lane], rot.mK1[1][lane], rot.mK1[2][lane], rot.mK1[3][lane]),
                factor(rot, lane));
            // The same reflection across x = 0 as in the older class, applied after blending, so
            // the channels keep the values as stored.
            t.mTrans.x *= s;
            t.mRot.y *= s;
            t.mRot.z *= s;
            writer.Write(c->mpBoneTable[stored], t);
        }
    }
    writer.Finish();
}
