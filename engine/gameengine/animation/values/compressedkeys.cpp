// Compressed tracks: the framing of their streams in animation files,
// bounded reads and the compressed time stream.
#include "gameengine/animation/values/compressedkeys.h"

#include <bit>

#include "gameengine/core/log/log.h"
#include "gameengine/core/math/transformspline.h"
#include "gameengine/meta/system/stream/metastream.h"

namespace CompressedStreams {

bool ReadRawFloat(BitBuffer& bits, float& out) {
    uint32_t word = 0;
    if (!ReadField(bits, 32, word)) return false;
    out = std::bit_cast<float>(word);
    return true;
}

// The length is checked against what is left in the stream before any of the key buffer is taken,
// so a bad count reserves nothing. A null answer with a reserve of 0 is not logged and need not
// mean failure, so callers with n = 0 must not treat it as one.
uint8_t* ReadKeyBytes(AnimationValueSerializeContext* context, int32_t n, int32_t reserve,
                      const char* owner) {
    if (!context || !context->mpStream || n < 0 || reserve < n) return nullptr;
    MetaStream* stream = context->mpStream;
    if (uint64_t(n) > stream->GetRemaining()) {
        EngineLog("animation", "%s: %d bytes of key data stored, more than the file holds", owner, n);
        return nullptr;
    }
    uint8_t* bytes = context->Allocate(reserve);
    if (!bytes && reserve > 0) {
        EngineLog("animation", "%s: no room for %d bytes of key data in the key buffer", owner, reserve);
        return nullptr;
    }
    if (n > 0 && !stream->serialize_bytes(bytes, uint32_t(n))) {
        EngineLog("animation", "%s: its key data is cut short", owner);
        return nullptr;
    }
    return bytes;
}

// Counts the reserve rather than n, so the total matches what ReadKeyBytes takes from the key
// buffer when the data is loaded.
bool WriteKeyBytes(AnimationValueSerializeContext* context, const void* bytes, int32_t n, int32_t reserve) {
    if (!context || !context->mpStream || n < 0 || (n > 0 && !bytes)) return false;
    if (n > 0 && !context->mpStream->serialize_bytes(const_cast<void*>(bytes), uint32_t(n))) return false;
    context->CountWritten(reserve);
    return true;
}

bool ReadFramed(AnimationValueSerializeContext* context, BitBuffer& bits, const char* owner) {
    if (!context || !context->mpStream) return false;
    MetaStream* stream = context->mpStream;
    uint8_t small = 0;
    if (!stream->serialize_uint8(small)) {
        EngineLog("animation", "%s: a stream's byte count is missing", owner);
        return false;
    }
    int32_t n = small;
    // 255 is only a marker: 254 bytes are framed as the single byte 254, while 255 bytes need the
    // marker and then a 16-bit 255.
    if (small == 255) {
        uint16_t large = 0;
        if (!stream->serialize_uint16(large)) {
            EngineLog("animation", "%s: a stream's byte count is missing", owner);
            return false;
        }
        n = large;
    }
    uint8_t* bytes = ReadKeyBytes(context, n, n, owner);
    if (!bytes && n > 0) return false;
    bits.Attach(n > 0 ? bytes : nullptr, n);
    bits.SetPosition(0);
    return true;
}

bool WriteFramed(AnimationValueSerializeContext* context, const BitBuffer& bits) {
    if (!context || !context->mpStream) return false;
    MetaStream* stream = context->mpStream;
    // A partly filled last byte is stored whole: 13 bits give (13 + 7) / 8 = 2 bytes.
    const int32_t n = bits.mpData && bits.mSizeBits > 0 ? (bits.mSizeBits + 7) / 8 : 0;
    if (n > UINT16_MAX) return false;
    if (n < 255) {
        uint8_t small = uint8_t(n);
        stream->serialize_uint8(small);
    } else {
        uint8_t marker = 255;
        uint16_t large = uint16_t(n);
        stream->serialize_uint8(marker);
        stream->serialize_uint16(large);
    }
    return WriteKeyBytes(context, bits.mpData, n, n);
}

void ReportShortStream(const AnimationValueInterfaceBase* value, bool& reported, const char* stream) {
    if (reported) return;
    reported = true;
    EngineLog("animation",
              "compressed track %s: its %s stream ends before its keys do; the last key decoded holds",
              value ? value->mName.AsDebugString() : "?", stream);
}

}  // namespace CompressedStreams

// ---------------------------------------------------------------------------
// CompressedTimeStream

namespace {

// Step ranges of the header's range index 0 to 6; 7 stores a raw float per block.
constexpr float kTimeRanges[7] = {0.1f, 1.0f / 6.0f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 1.0f, 2.0f};
constexpr uint32_t kRawRangeIndex = 7;

}  // namespace

using CompressedStreams::ReadField;

bool CompressedTimeStream::Read(AnimationValueSerializeContext* context, const char* owner) {
    if (!CompressedStreams::ReadFramed(context, mBits, owner)) return false;
    StandOnFirstKey();
    return true;
}

void CompressedTimeStream::Attach(const void* bytes, int32_t byteCount) {
    mBits.Attach(const_cast<void*>(bytes), byteCount);
    StandOnFirstKey();
}

// The four fields take 3 + 3 + 4 + 3 = 13 bits, which is kHeaderBits, the place Reset returns to.
// Decoding key 0 and copying its time into mPrevTime leaves a segment of no length there, as
// FindKey expects.
void CompressedTimeStream::StandOnFirstKey() {
    mBits.SetPosition(0);
    uint32_t s = 0, c = 0, m = 0, index = 0;
    const bool header = ReadField(mBits, 3, s) && ReadField(mBits, 3, c) && ReadField(mBits, 4, m) &&
                        ReadField(mBits, 3, index);
    mStepBitsWidth = uint8_t(s);
    mCountWidth = uint8_t(c + 1);
    mRangeWidth = uint8_t(m);
    mRangeIndex = uint8_t(index);
    // A stream too short for its header has no keys to give.
    mbHeaderRead = header;
    Reset();
    Advance(1);
    mPrevTime = mTime;
}

void CompressedTimeStream::Reset() {
    mKeyIndex = -1;
    mDelta = kStartStep;
    mBits.SetPosition(kHeaderBits);
    // One key left makes the next Advance count down to 0 and read the first block header.
    mKeysLeft = 1;
    mPrevTime = -kStartStep;
    mTime = -kStartStep;
    mbEnded = !mbHeaderRead;
}

bool CompressedTimeStream::ReadBlockHeader() {
    uint32_t order = 0, bits = 0, keys = 0;
    if (!ReadField(mBits, 1, order) || !ReadField(mBits, mStepBitsWidth, bits) ||
        !ReadField(mBits, mCountWidth, keys))
        return false;
    float range = mRange;
    // A block of zero-width steps stores no range; the next block with a width brings its own.
    if (bits != 0) {
        if (mRangeIndex == kRawRangeIndex) {
            if (!CompressedStreams::ReadRawFloat(mBits, range)) return false;
        } else {
            uint32_t q = 0;
            if (!ReadField(mBits, mRangeWidth, q)) return false;
            range = DequantizeRange(q, mRangeWidth, kTimeRanges[mRangeIndex]);
        }
    }
    // A step wider than a field can be names no time.
    if (bits > 32) return false;
    mSecondOrder = order != 0;
    mStepBits = uint8_t(bits);
    // Eight bits wide: a count of 0 holds 256 keys.
    mKeysLeft = uint8_t(keys);
    mRange = range;
    return true;
}

void CompressedTimeStream::Advance(int32_t count) {
    // The index moves even after the stream has ended, which lets the loop in FindKey reach count
    // and stop.
    ++mKeyIndex;
    if (mKeyIndex >= count || mbEnded) return;
    // The count includes the key that opened the block: with 3, two more keys follow and the third
    // countdown reads a new header. From 0 the byte wraps to 255, giving 256 keys.
    --mKeysLeft;
    if (mKeysLeft == 0 && !ReadBlockHeader()) {
        mbEnded = true;
        return;
    }
    uint32_t q = 0;
    if (!ReadField(mBits, mStepBits, q)) {
        mbEnded = true;
        return;
    }
    float d = 0.0f;
    if (mStepBits != 0)
        d = mSecondOrder ? CompressedStreams::SymmetricDelta(q, mStepBits, mRange)
                         : CompressedStreams::Fraction(q, mStepBits) * mRange;
    // A second-order block of zero width repeats the last step. From the start state, that puts
    // key 0 at -1/30 + 1/30 = 0 and key 1 at 1/30 without any step bits.
    mDelta = mSecondOrder ? mDelta + d : d;
    mTime += mDelta;
}

// The result comes from the position left by the last call, so forward playback decodes few keys.
// Once past the last key both times equal that key's, so going back even into the last segment
// decodes again from key 0.
int32_t CompressedTimeStream::FindKey(float time, int32_t count, float& t0, float& t1) {
    if (count <= 0) {
        t0 = t1 = 0.0f;
        return 0;
    }
    if (time < mPrevTime) {
        if (mKeyIndex > 0) {
            Reset();
            Advance(count);
            mPrevTime = mTime;
        }
        if (time <= mPrevTime) {
            t0 = mPrevTime;
            t1 = mTime;
            return 0;
        }
    }
    // Both ends count as inside, so moving forward to exactly a segment's end still gives the key
    // that begins it.
    while (mKeyIndex < count && !(mPrevTime <= time && time <= mTime)) {
        mPrevTime = mTime;
        Advance(count);
    }
    t0 = mPrevTime;
    t1 = mTime;
    // mKeyIndex is the segment's end key, or count past the last one, hence the minus 1.
    return mKeyIndex > 1 ? mKeyIndex - 1 : 0;
}

void CompressedTimeStream::DecodeAllTimes(int32_t count, float* times) {
    Reset();
    for (int32_t i = 0; i < count; ++i) {
        Advance(count);
        // The small addition puts the time just past key i, so FindKey picks the segment starting
        // there, as long as float precision keeps the difference.
        if (times) times[i] = mTime + 1e-6f;
    }
    Reset();
    // With count 0, Advance would return before decoding and leave the time at -1/30.
    Advance(count > 0 ? count : 1);
    mPrevTime = mTime;
}
