// Compressed phoneme and vertex tracks: their stream framing, forward
// decoders and evaluation.
#include "gameengine/animation/values/compressedphonemekeys.h"

#include <cstring>

#include "gameengine/animation/values/vertexdecoders.h"
#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"

using CompressedStreams::ReadField;

// ---------------------------------------------------------------------------
// CompressedPhonemeKeys

MetaClassDescription* CompressedPhonemeKeys::GetOwnDescription() const {
    return GetMetaClassDescription<CompressedPhonemeKeys>();
}

// Writing and reading use the same order, value stream first and then time stream. A successful
// read ends with the decoder rewound, so the first evaluation starts at key 0.
int32_t CompressedPhonemeKeys::Serialize(AnimationValueSerializeContext* context, uint16_t) {
    if (!context || !context->mpStream) return eMetaOp_Fail;
    if (context->mpStream->IsWrite())
        return CompressedStreams::WriteFramed(context, mValueBits) && mTimeStream.Write(context)
                   ? eMetaOp_Succeed
                   : eMetaOp_Fail;
    if (!context->mpStream->IsRead()) return eMetaOp_Fail;
    const char* owner = GetMetaTypeName<CompressedPhonemeKeys>();
    if (!CompressedStreams::ReadFramed(context, mValueBits, owner) || !mTimeStream.Read(context, owner))
        return eMetaOp_Fail;
    // ReadHeader must come before Reset, which takes mbHeaderRead to decide whether the values
    // count as ended already.
    ReadHeader();
    Reset();
    return eMetaOp_Succeed;
}

void CompressedPhonemeKeys::AttachStreams(const void* values, int32_t valueBytes, const void* times,
                                          int32_t timeBytes) {
    // The bytes must outlive this track and its copies, since decoding keeps reading from them.
    mValueBits.Attach(const_cast<void*>(values), valueBytes);
    mTimeStream.Attach(times, timeBytes);
    ReadHeader();
    Reset();
}

// The header is 32 bits: 14 for the key count, four 3-bit widths, then 3 bits each for c and p.
// That sum is kFirstBlock, where Reset starts the first block. After a failed read the later
// fields stay zero and mbHeaderRead is false.
void CompressedPhonemeKeys::ReadHeader() {
    mValueBits.SetPosition(0);
    uint32_t count = 0, c = 0, p = 0;
    bool ok = ReadField(mValueBits, 14, count);
    for (uint8_t& width : mFieldWidths) {
        uint32_t w = 0;
        ok = ok && ReadField(mValueBits, 3, w);
        width = uint8_t(w);
    }
    ok = ok && ReadField(mValueBits, 3, c) && ReadField(mValueBits, 3, p);
    mNumKeys = uint16_t(count);
    // Stored less one, so the block key count is 1 to 8 bits wide; a stored 4 means 5 bits.
    mCountWidth = uint8_t(c + 1);
    mCodeBits = uint8_t(p);
    mbHeaderRead = ok;
}

// Rewinds the value side only and leaves mTimeStream alone. Index -1 means that no key is decoded
// yet, so one Advance yields key 0.
void CompressedPhonemeKeys::Reset() {
    mCurrentIndex = -1;
    mValueBits.SetPosition(kFirstBlock);
    mKeysDecodedInBlock = 0;
    // With 0 keys decoded of 1, the first Advance counts up to 1, finds the block used up and
    // reads a block header before any key.
    mKeysPerBlock = 1;
    mCurrentKey = PhonemeKey();
    mbValuesEnded = !mbHeaderRead;
}

// Everything is read into locals first, so a header that breaks off leaves the previous block's
// parameters in place.
bool CompressedPhonemeKeys::ReadBlockHeader() {
    uint32_t bits[4], keys = 0;
    for (int32_t i = 0; i < 4; ++i)
        if (!ReadField(mValueBits, mFieldWidths[i], bits[i]) || bits[i] > 32) return false;
    float range = 0.0f;
    if (!ReadField(mValueBits, mCountWidth, keys) || !CompressedStreams::ReadRawFloat(mValueBits, range))
        return false;
    mFadeInBits = uint8_t(bits[0]);
    mHoldBits = uint8_t(bits[1]);
    mFadeOutBits = uint8_t(bits[2]);
    mTargetBits = uint8_t(bits[3]);
    mKeysPerBlock = int32_t(keys);
    mTimeRange = range;
    // Counts from 0 for the key that follows. In a block of 3 keys the next two calls of Advance
    // reach 1 and 2 and decode directly; the third reaches 3 and reads a new header.
    mKeysDecodedInBlock = 0;
    return true;
}

// mCurrentKey is written only after all five fields are read, so a key cut short leaves the last
// whole key in force.
bool CompressedPhonemeKeys::DecodeKey() {
    uint32_t code = 0, fadeIn = 0, hold = 0, fadeOut = 0, target = 0;
    if (!ReadField(mValueBits, mCodeBits, code) || !ReadField(mValueBits, mFadeInBits, fadeIn) ||
        !ReadField(mValueBits, mHoldBits, hold) || !ReadField(mValueBits, mFadeOutBits, fadeOut) ||
        !ReadField(mValueBits, mTargetBits, target))
        return false;
    const float range = mTimeRange;
    const auto scaled = [](uint32_t q, uint32_t b) { return CompressedStreams::Fraction(q, b); };
    mCurrentKey.mPhoneme = PhonemeCodes::Get(code);
    // A width of 0 selects a fixed value: the full block range for either fade, 0 for the hold and
    // 1 for the target contribution. Otherwise times are fractions of the range, while the target
    // is a fraction not scaled by it.
    mCurrentKey.mFadeInTime = mFadeInBits ? scaled(fadeIn, mFadeInBits) * range : range;
    mCurrentKey.mHoldTime = mHoldBits ? scaled(hold, mHoldBits) * range : 0.0f;
    mCurrentKey.mFadeOutTime = mFadeOutBits ? scaled(fadeOut, mFadeOutBits) * range : range;
    mCurrentKey.mTargetContribution = mTargetBits ? scaled(target, mTargetBits) : 1.0f;
    return true;
}

// The index moves even when nothing can be decoded. ComputeValue loops until it reaches its key,
// so an index that stopped with the stream would never end that loop.
void CompressedPhonemeKeys::Advance() {
    ++mCurrentIndex;
    ++mKeysDecodedInBlock;
    if (mCurrentIndex >= mNumKeys || mbValuesEnded) return;
    if ((mKeysDecodedInBlock >= mKeysPerBlock && !ReadBlockHeader()) || !DecodeKey()) mbValuesEnded = true;
}

void CompressedPhonemeKeys::ComputeValue(void* out, PlaybackController*, float time,
                                         const float* contribution) {
    auto* result = static_cast<AnimatedValueResult<PhonemeKey>*>(out);
    const bool additive = TestFlag16();
    const float c = contribution ? *contribution : 1.0f;
    if (mNumKeys == 0) {
        (additive ? result->mAdditiveValue : result->mValue) = PhonemeKey();
        result->mContribution = 0.0f;
        return;
    }
    float t0 = 0.0f, t1 = 0.0f;
    const int32_t k = mTimeStream.FindKey(time, mNumKeys, t0, t1);
    // Keys decode forward only, so going back from key 7 to key 5 rewinds and decodes keys 0 to 5
    // again. Staying on the same key decodes nothing.
    if (k < mCurrentIndex) Reset();
    while (mCurrentIndex < k)
        Advance();
    // Reset also marks the values as ended when the header was not read; the second test keeps
    // that case out of this report.
    if (mbValuesEnded && mbHeaderRead) CompressedStreams::ReportShortStream(this, mbReportedShort, "value");
    if (mTimeStream.HasEnded()) CompressedStreams::ReportShortStream(this, mbReportedShort, "time");
    if (additive) {
        result->mAdditiveValue = mCurrentKey;
        // An additive track hands its key over in mAdditiveValue with contribution 0; the caller's
        // contribution is used only in the other branch.
        result->mContribution = 0.0f;
    } else {
        result->mValue = mCurrentKey;
        result->mContribution = c;
    }
}

// Any of the arrays may be null, and each one given needs room for the returned count. If the
// values run out early, the remaining entries repeat the last key decoded.
int32_t CompressedPhonemeKeys::GetKeys(float* times, int32_t* modes, void* values) const {
    // Decoding moves the forward decoders; the next evaluation finds its key again.
    auto* self = const_cast<CompressedPhonemeKeys*>(this);
    const int32_t count = mNumKeys;
    if (times) self->mTimeStream.DecodeAllTimes(count, times);
    if (modes)
        for (int32_t i = 0; i < count; ++i)
            modes[i] = eTangentFlat;
    if (values) {
        self->Reset();
        for (int32_t i = 0; i < count; ++i) {
            self->Advance();
            static_cast<PhonemeKey*>(values)[i] = mCurrentKey;
        }
        self->Reset();
    }
    return count;
}

// ---------------------------------------------------------------------------
// Vertex keys

template <class D>
int32_t CompressedVertexKeys<D>::Serialize(AnimationValueSerializeContext* context, uint16_t) {
    if (!context || !context->mpStream) return eMetaOp_Fail;
    MetaStream* stream = context->mpStream;
    if (stream->IsWrite()) {
        const int32_t bytes =
            mValueBits.mpData && mValueBits.mSizeBits > 0 ? (mValueBits.mSizeBits + 7) / 8 : 0;
        uint16_t n = uint16_t(bytes), keys = mNumKeys, verts = mNumVerts;
        // Tested on the full integer before anything is written, because the 16-bit count in n
        // cannot hold more than 65535.
        if (bytes > UINT16_MAX) return eMetaOp_Fail;
        stream->serialize_uint16(n);
        if (!CompressedStreams::WriteKeyBytes(context, mValueBits.mpData, bytes, bytes)) return eMetaOp_Fail;
        stream->serialize_uint16(keys);
        stream->serialize_uint16(verts);
        return mTimeStream.Write(context) ? eMetaOp_Succeed : eMetaOp_Fail;
    }
    if (!stream->IsRead()) return eMetaOp_Fail;
    const char* owner = GetOwnDescription()->mTypeName;
    uint16_t n = 0;
    if (!stream->serialize_uint16(n)) return eMetaOp_Fail;
    uint8_t* bytes = CompressedStreams::ReadKeyBytes(context, n, n, owner);
    // Null bytes are a failure only when some were announced; a count of 0 is a valid empty
    // stream.
    if (!bytes && n > 0) return eMetaOp_Fail;
    mValueBits.Attach(n > 0 ? bytes : nullptr, n);
    if (!stream->serialize_uint16(mNumKeys) || !stream->serialize_uint16(mNumVerts) ||
        !mTimeStream.Read(context, owner))
        return eMetaOp_Fail;
    Reset();
    return eMetaOp_Succeed;
}

template <class D>
void CompressedVertexKeys<D>::AttachStreams(const void* values, int32_t valueBytes, int32_t keys,
                                            int32_t vertices, const void* times, int32_t timeBytes) {
    mValueBits.Attach(const_cast<void*>(values), valueBytes);
    // Both counts are kept in 16 bits, so they must lie in 0 to 65535. They are set before Reset,
    // which decodes up to two keys with them at once.
    mNumKeys = uint16_t(keys);
    mNumVerts = uint16_t(vertices);
    mTimeStream.Attach(times, timeBytes);
    Reset();
}

template <class D>
bool CompressedVertexKeys<D>::DecodeKey(Sample& out, const Sample* previous) {
    // The output needs its own array before it is written: after mA = mB both samples can refer to
    // the same one, and writing there would alter the base that the relative key is decoded
    // against.
    K7VertexSampleDataBase* data = out.MakeUnique();
    if (!data || !data->Resize(mNumVerts)) return false;
    void* samples = mNumVerts > 0 ? data->GetSample(0) : nullptr;
    const void* base =
        previous && previous->mpData && mNumVerts > 0 ? previous->mpData->GetSample(0) : nullptr;
    constexpr int32_t kStride = K7VertexSampleDataBase::kSampleSize;
    if constexpr (Sample::kNormals)
        return previous ? DecodeRelativeVertexNormals(samples, base, mNumVerts, kStride, kStride, mValueBits)
                        : DecodeAngleVertexNormals(samples, mNumVerts, kStride, mValueBits);
    else
        return previous
                   ? DecodeRelativeVertexPositions(samples, base, mNumVerts, kStride, kStride, mValueBits)
                   : DecodeAbsoluteVertexPositions(samples, mNumVerts, kStride, mValueBits);
}

template <class D>
void CompressedVertexKeys<D>::EndValues() {
    mbValuesEnded = true;
    CompressedStreams::ReportShortStream(this, mbReportedShort, "value");
}

template <class D>
void CompressedVertexKeys<D>::Reset() {
    // Sets up the window that ComputeValue slides: A holds key mOlderIndex and B the key after it.
    // mbReportedShort is not cleared, so it carries over rewinds.
    mOlderIndex = 0;
    mbValuesEnded = false;
    mValueBits.SetPosition(0);
    for (Sample* s : {&mA, &mB})
        if (K7VertexSampleDataBase* data = s->MakeUnique()) data->Resize(mNumVerts);
    if (mNumKeys == 0) return;
    if (!DecodeKey(mA, nullptr)) {
        // No key decoded: the samples hold zero.
        if (mA.mpData && mA.mpData->mpData)
            std::memset(mA.mpData->mpData, 0, size_t(mA.mpData->mNumVerts) * size_t(mA.mpData->mVertSize));
        EndValues();
        mB = mA;
        return;
    }
    if (mNumKeys < 2) {
        // With a single key B repeats it, because ComputeValue answers from B at the last key.
        mB.CopySamples(mA);
        return;
    }
    if (!DecodeKey(mB, &mA)) {
        EndValues();
        // B may be partly written after a failure, so it takes key 0 again and the track holds
        // that pose.
        mB = mA;
    }
}

template <class D>
void CompressedVertexKeys<D>::ComputeValue(void* out, PlaybackController*, float time,
                                           const float* contribution) {
    auto* result = static_cast<AnimatedValueResult<Sample>*>(out);
    const float c = contribution ? *contribution : 1.0f;
    if (mNumKeys == 0) {
        result->mValue = Sample();
        result->mContribution = 0.0f;
        return;
    }
    float t0 = 0.0f, t1 = 0.0f;
    const int32_t k = mTimeStream.FindKey(time, mNumKeys, t0, t1);
    if (k < mOlderIndex) Reset();
    // The next key to decode is mOlderIndex + 2, hence the second test. With 5 keys the window
    // stops at A = 3 and B = 4, which serves k = 3 by blending and k = 4 from B alone.
    while (mOlderIndex < k && mOlderIndex + 2 < mNumKeys && !mbValuesEnded) {
        mA = mB;
        if (!DecodeKey(mB, &mA)) {
            EndValues();
            // A already holds the last whole key here; giving it to B as well makes every later
            // blend return that key.
            mB = mA;
        }
        ++mOlderIndex;
    }
    if (mTimeStream.HasEnded()) CompressedStreams::ReportShortStream(this, mbReportedShort, "time");
    if (k + 1 < mNumKeys) {
        // Times before t0 count as t0. With t0 = 1, t1 = 3 and time 1.5, u is 0.5 / 2 = 0.25.
        // Equal key times would divide by zero, so there the elapsed time itself serves, capped at
        // 1.
        float u = time - t0 > 0.0f ? time - t0 : 0.0f;
        if (t0 != t1)
            u /= t1 - t0;
        else if (u > 1.0f)
            u = 1.0f;
        // The result's own copy of A, moved toward B.
        if (result->mValue.CopySamples(mA) && mB.mpData) result->mValue.mpData->Lerp(*mB.mpData, u);
    } else {
        result->mValue.CopySamples(mB);
    }
    result->mContribution = c;
}

// The member templates are defined in this source and the header declares these instances extern,
// so another sample type needs its own line here.
template class CompressedVertexKeys<K7PositionSampleData>;
template class CompressedVertexKeys<K7NormalSampleData>;

MetaClassDescription* CompressedVertexPositionKeys::GetOwnDescription() const {
    return GetMetaClassDescription<CompressedVertexPositionKeys>();
}
MetaClassDescription* CompressedVertexNormalKeys::GetOwnDescription() const {
    return GetMetaClassDescription<CompressedVertexNormalKeys>();
}
