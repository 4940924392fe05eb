// Block-delta compressed tracks: the header and block reads, the forward
// decoder with its ring of four keys, and the evaluation by the keys' modes.
#include "gameengine/animation/values/compresseddeltakeys.h"

#include <cmath>
#include <type_traits>

#include "gameengine/core/math/transformspline.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"

using CompressedStreams::ReadField;

namespace {

// Component order in the float arrays is rotation x, y, z, w first and, for a transform,
// translation in slots 4 to 6. The key ring is kept in this order, so Traits::kRotation has to
// agree with it.
template <class T>
T FromComponents(const float* c) {
    if constexpr (std::is_same_v<T, Quaternion>)
        return Quaternion(c[0], c[1], c[2], c[3]);
    else if constexpr (std::is_same_v<T, Vector3>)
        return Vector3(c[0], c[1], c[2]);
    else
        return Transform(Quaternion(c[0], c[1], c[2], c[3]), Vector3(c[4], c[5], c[6]));
}

// 2 from - to: for rotations the shortest-path slerp from `to` through `from` at 2.
template <class T>
T Extrapolate(const T& from, const T& to) {
    // Mirrors `to` about `from`, giving the neighbour a straight line through both keys would
    // have: from 3 and to 5 give 1.
    if constexpr (std::is_same_v<T, Quaternion>) {
        Quaternion out;
        Quaternion::SlerpShortestPath(out, to, from, 2.0f);
        return out;
    } else if constexpr (std::is_same_v<T, Vector3>) {
        return from * 2.0f - to;
    } else {
        Transform out;
        Quaternion::SlerpShortestPath(out.mRot, to.mRot, from.mRot, 2.0f);
        out.mTrans = from.mTrans * 2.0f - to.mTrans;
        return out;
    }
}

// The vector branch does not clamp u, so a u above 1 runs on past b along the same line.
template <class T>
T LinearBetween(const T& a, const T& b, float u) {
    T out;
    if constexpr (std::is_same_v<T, Quaternion>)
        Quaternion::SlerpShortestPath(out, a, b, u);
    else if constexpr (std::is_same_v<T, Vector3>)
        out = a + (b - a) * u;
    else
        Transform::Lerp(out, a, b, u);
    return out;
}

// The segment runs from p1 at u = 0 to p2 at u = 1; p0 and p3 only shape the tangents at its ends.
template <class T>
T SplineBetween(const T& p0, const T& p1, const T& p2, const T& p3, float u) {
    if constexpr (std::is_same_v<T, Quaternion>) {
        const Quaternion keys[4] = {p0, p1, p2, p3};
        Quaternion out;
        InterpolateQuaternionSpline(keys, out, u);
        out.Normalize();
        return out;
    } else if constexpr (std::is_same_v<T, Vector3>) {
        CatmullRomCoefficients c;
        ComputeCatmullRomCoefficients(c, p0, p1, p2, p3);
        // Clamped because the cubic leaves the segment quickly outside 0 to 1.
        const float s = u > 0.0f ? (u < 1.0f ? u : 1.0f) : 0.0f;
        return ((c.mA * s + c.mB) * s + c.mC) * s + c.mD;
    } else {
        return TransformSplineSegment(p0, p1, p2, p3).Evaluate(u);
    }
}

// What a value without keys writes: the neutral rotation and vector; for
// transforms the all-zero transform (rotation (0, 0, 0, 0)), which stored
// data may rely on.
template <class T>
T EmptyValue() {
    if constexpr (std::is_same_v<T, Transform>)
        return Transform(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3());
    else
        return T();
}

}  // namespace

// A negative kRotation marks a type without rotation. Otherwise the fourth rotation component, w,
// becomes 1, so that deltas start from the identity and not from a zero quaternion.
template <class Traits>
void CompressedDeltaKeys<Traits>::SetNeutral(float* key) {
    for (int32_t i = 0; i < kComponents; ++i)
        key[i] = 0.0f;
    if constexpr (Traits::kRotation >= 0) key[Traits::kRotation + 3] = 1.0f;
}

// Writing passes the stored bits on without decoding any key. Value bits come before the time
// stream in both directions, and a failure in the first skips the second.
template <class Traits>
int32_t CompressedDeltaKeys<Traits>::Serialize(AnimationValueSerializeContext* context, uint16_t) {
    if (!context || !context->mpStream) return eMetaOp_Fail;
    const char* owner = GetOwnDescription()->mTypeName;
    if (context->mpStream->IsWrite())
        return CompressedStreams::WriteFramed(context, mValueBits) && mTimeStream.Write(context)
                   ? eMetaOp_Succeed
                   : eMetaOp_Fail;
    if (!context->mpStream->IsRead()) return eMetaOp_Fail;
    if (!CompressedStreams::ReadFramed(context, mValueBits, owner) || !mTimeStream.Read(context, owner))
        return eMetaOp_Fail;
    // The header goes first: ResetDecoder takes the default mode and the header's success from it.
    ReadHeader();
    ResetDecoder();
    return eMetaOp_Succeed;
}

template <class Traits>
void CompressedDeltaKeys<Traits>::AttachStreams(const void* values, int32_t valueBytes, const void* times,
                                                int32_t timeBytes) {
    mValueBits.Attach(const_cast<void*>(values), valueBytes);
    mTimeStream.Attach(times, timeBytes);
    ReadHeader();
    ResetDecoder();
}

// Reads are chained through ok, so after one fails the later ones are skipped and their fields
// keep zero. mbHeaderRead then stays false and the decoder starts out as ended, yielding neutral
// keys.
template <class Traits>
void CompressedDeltaKeys<Traits>::ReadHeader() {
    mValueBits.SetPosition(0);
    uint32_t count = 0;
    bool ok = ReadField(mValueBits, kKeyCountBits, count);
    mNumKeys = uint16_t(count);
    for (int32_t i = 0; i < kComponents; ++i) {
        uint32_t w = 0;
        ok = ok && ReadField(mValueBits, 3, w);
        mComponentWidths[i] = uint8_t(w);
    }
    uint32_t m = 0, index = 0, c = 0, mode = 0, perBlock = 0;
    ok = ok && ReadField(mValueBits, 4, m) && ReadField(mValueBits, 4, index) &&
         ReadField(mValueBits, 3, c) && ReadField(mValueBits, 2, mode) && ReadField(mValueBits, 1, perBlock);
    mRangeWidth = uint8_t(m);
    mRangeIndex = uint8_t(index);
    // Stored 0 to 7 means a width of 1 to 8 bits, so a block's key count is at most 255 and fits
    // its uint8_t.
    mCountWidth = uint8_t(c + 1);
    mDefaultMode = uint8_t(mode);
    mbPerBlockMode = perBlock != 0;
    mbHeaderRead = ok;
}

template <class Traits>
void CompressedDeltaKeys<Traits>::ResetDecoder() {
    mValueBits.SetPosition(kFirstBlock);
    for (auto& key : mKeyRing)
        SetNeutral(key);
    for (float& d : mDelta)
        d = 0.0f;
    // No key is decoded yet; the first DecodeNextKey makes this 0.
    mRingKeyIndex = -1;
    mMode = mDefaultMode;
    // The multiplication repeats the two-bit mode in all 16 slots of the history: mode 2 gives
    // 0xAAAAAAAA.
    mModeHistory = uint32_t(mMode) * 0x55555555u;
    mBlockKeysDone = 0;
    mRingHead = 0;
    // With 0 keys done of 1, the first DecodeNextKey counts up to 1, finds the block used up and
    // reads a block header.
    mBlockKeyCount = 1;
    mbValuesEnded = !mbHeaderRead;
}

// Fields are read into locals and stored only once all reads succeed, so a cut-off header leaves
// the previous block's settings in place. mDelta is not reset here: a second-order block carries
// on from the last delta of the block before.
template <class Traits>
bool CompressedDeltaKeys<Traits>::ReadBlockHeader() {
    uint32_t order = 0, keys = 0, mode = mMode;
    uint32_t bits[kComponents];
    bool any = false;
    if (!ReadField(mValueBits, 1, order)) return false;
    for (int32_t i = 0; i < kComponents; ++i) {
        // A width field of up to 7 bits can hold as much as 127, but a component is read into 32
        // bits, so larger sizes end the stream.
        if (!ReadField(mValueBits, mComponentWidths[i], bits[i]) || bits[i] > 32) return false;
        any = any || bits[i] != 0;
    }
    if (!ReadField(mValueBits, mCountWidth, keys)) return false;
    float range = 0.0f;
    // The range is present in the stream only when some component has bits; reading it regardless
    // would shift everything after it.
    if (any) {
        if (mRangeIndex == kRawRangeIndex) {
            if (!CompressedStreams::ReadRawFloat(mValueBits, range)) return false;
        } else {
            uint32_t q = 0;
            if (!ReadField(mValueBits, mRangeWidth, q)) return false;
            range = DequantizeRange(q, mRangeWidth, Traits::kRanges[mRangeIndex]);
        }
    }
    if (mbPerBlockMode && !ReadField(mValueBits, 2, mode)) return false;
    mSecondOrder = order != 0;
    for (int32_t i = 0; i < kComponents; ++i)
        mComponentBits[i] = uint8_t(bits[i]);
    mBlockKeyCount = uint8_t(keys == 0 ? 1 : keys);
    mRange = range;
    mMode = uint8_t(mode);
    mBlockKeysDone = 0;
    return true;
}

template <class Traits>
void CompressedDeltaKeys<Traits>::DecodeNextKey() {
    // The new key starts as a copy of the previous one, so every early return below leaves a valid
    // repeated key.
    const int32_t previous = mRingHead;
    mRingHead = uint8_t((mRingHead + 1) & 3);
    float* key = mKeyRing[mRingHead];
    for (int32_t i = 0; i < kComponents; ++i)
        key[i] = mKeyRing[previous][i];
    ++mRingKeyIndex;
    ++mBlockKeysDone;
    // Shifted before a block header can change mMode; each way out then puts the mode in force
    // into the low two bits.
    mModeHistory <<= 2;
    // Past the end, or past where the stream ended, the last key repeats.
    if (mRingKeyIndex >= mNumKeys || mbValuesEnded) {
        mModeHistory |= mMode;
        return;
    }
    uint32_t q[kComponents];
    // A block of 3 keys decodes them with mBlockKeysDone at 0, 1 and 2; at 3 the next header is
    // read, which sets it back to 0.
    bool read = mBlockKeysDone < mBlockKeyCount || ReadBlockHeader();
    for (int32_t i = 0; read && i < kComponents; ++i)
        read = ReadField(mValueBits, mComponentBits[i], q[i]);
    // Nothing has been added to the key yet, so a key cut off halfway is dropped whole.
    if (!read) {
        mbValuesEnded = true;
        mModeHistory |= mMode;
        return;
    }
    for (int32_t i = 0; i < kComponents; ++i) {
        const float d = CompressedStreams::SymmetricDelta(q[i], mComponentBits[i], mRange);
        // With stored values 2 then 1 from a zero delta, second order moves the key by 2 then 3,
        // first order by 2 then 1.
        mDelta[i] = mSecondOrder ? mDelta[i] + d : d;
        key[i] += mDelta[i];
    }
    // The next key is copied from this normalized rotation, so its deltas apply to the normalized
    // values, not to the raw sum. A near-zero length falls back to the identity instead of being
    // divided by.
    if constexpr (Traits::kRotation >= 0) {
        float* r = key + Traits::kRotation;
        const float lsq = r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3];
        if (lsq < kNormalizeMinLengthSquared) {
            r[0] = r[1] = r[2] = 0.0f;
            r[3] = 1.0f;
        } else {
            const float len = std::sqrt(lsq);
            for (int32_t i = 0; i < 4; ++i)
                r[i] /= len;
        }
    }
    mModeHistory |= mMode;
    // Key 0 fills the whole ring, so the segment starting at key 0 finds key 0 itself as its
    // earlier neighbour.
    if (mRingKeyIndex == 0) {
        for (auto& slot : mKeyRing)
            for (int32_t i = 0; i < kComponents; ++i)
                slot[i] = key[i];
        mModeHistory = uint32_t(mMode) * 0x55u;
    }
}

// 0 is the newest key, 3 the oldest. The mask also wraps negative slots: head 1 and back 3 give
// -2, which becomes slot 2.
template <class Traits>
typename CompressedDeltaKeys<Traits>::T CompressedDeltaKeys<Traits>::GetRingKey(int32_t back) const {
    return FromComponents<T>(mKeyRing[(mRingHead - back) & 3]);
}

template <class Traits>
void CompressedDeltaKeys<Traits>::ComputeValue(void* out, PlaybackController*, float time,
                                               const float* contribution) {
    auto* result = static_cast<AnimatedValueResult<T>*>(out);
    const bool additive = TestFlag16();
    const float c = contribution ? *contribution : 1.0f;
    if (mNumKeys == 0) {
        if (additive) {
            result->mAdditiveValue = T();
        } else {
            result->mValue = EmptyValue<T>();
        }
        result->mContribution = 0.0f;
        if constexpr (std::is_same_v<T, Transform>) result->mRotationContribution = 0.0f;
        return;
    }
    float t0 = 0.0f, t1 = 0.0f;
    const int32_t k = mTimeStream.FindKey(time, mNumKeys, t0, t1);
    // Keys are sums of deltas and can only be decoded forward. Going from k = 5 (ring at 7) back
    // to k = 3 (needs 5) restarts and decodes keys 0 to 5 again.
    if (mRingKeyIndex > k + 2) ResetDecoder();
    while (mRingKeyIndex < k + 2)
        DecodeNextKey();
    if (mbValuesEnded && mbHeaderRead) CompressedStreams::ReportShortStream(this, mbReportedShort, "value");
    if (mTimeStream.HasEnded()) CompressedStreams::ReportShortStream(this, mbReportedShort, "time");

    float u = time - t0 > 0.0f ? time - t0 : 0.0f;
    // Equal key times would divide by zero, so the time elapsed since t0 is used there, capped at
    // 1.
    if (t0 != t1)
        u /= t1 - t0;
    else if (u > 1.0f)
        u = 1.0f;
    // The ring holds k - 1 .. k + 2, the newest at the head.
    const uint32_t m0 = (mModeHistory >> 4) & 3u, m1 = (mModeHistory >> 2) & 3u;
    const T a = GetRingKey(2), b = GetRingKey(1);
    T value;
    if (m0 == eCompressedKey_Linear && m1 == eCompressedKey_Linear) {
        value = LinearBetween(a, b, u);
    } else if (m0 == eCompressedKey_Stepped) {
        // Holds key k for the whole segment, whatever the mode of key k + 1.
        value = a;
    } else {
        // The outer points set the Catmull-Rom tangents, half the difference of a key's
        // neighbours. Flat uses the opposite end, giving zero; smooth uses the real neighbour key;
        // otherwise the mirrored point gives the straight slope: a = 3, b = 5 make p0 = 1 and (5 -
        // 1) / 2 = 2.
        const T p0 = m0 == eCompressedKey_Flat     ? b
                     : m0 == eCompressedKey_Smooth ? GetRingKey(3)
                                                   : Extrapolate(a, b);
        const T p3 = m1 == eCompressedKey_Flat     ? a
                     : m1 == eCompressedKey_Smooth ? GetRingKey(0)
                                                   : Extrapolate(b, a);
        value = SplineBetween(p0, a, b, p3, u);
    }
    AnimatedValueResultSet::SetScaled(result, additive, value, c);
}

// The member bodies are defined in this source file, so a further traits type needs its own
// instantiation here to link.
template class CompressedDeltaKeys<CompressedQuaternionTraits>;
template class CompressedDeltaKeys<CompressedVector3Traits>;
template class CompressedDeltaKeys<CompressedTransformTraits>;

// Serialize takes the type name it hands to the stream reads from this description.
MetaClassDescription* CompressedQuaternionKeys2::GetOwnDescription() const {
    return GetMetaClassDescription<CompressedQuaternionKeys2>();
}
MetaClassDescription* CompressedVector3Keys2::GetOwnDescription() const {
    return GetMetaClassDescription<CompressedVector3Keys2>();
}
MetaClassDescription* CompressedTransformKeys::GetOwnDescription() const {
    return GetMetaClassDescription<CompressedTransformKeys>();
}
