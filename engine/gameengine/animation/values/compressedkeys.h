// Compressed animation tracks, the pieces every compact track shares: the
// 2-bit interpolation modes, the framing with which a value takes its bit
// streams out of an animation file's key buffer, bounded bit reads, the
// compressed time stream (delta-coded key times on a 1/30 s grid) and
// CompressedKeys<T>, the plain-array compact keyframed value of any
// animatable type.
#pragma once

#include <cstdint>
#include <type_traits>

#include "gameengine/core/data/bitbuffer.h"
#include "gameengine/meta/system/animated/animationvalueinterface.h"
#include "gameengine/meta/base/metainstance.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metatype.h"

// Interpolation mode of a compressed key (2 bits); the keyframed tangent
// mode of a code is code + 1 (eTangentStepped .. eTangentFlat).
enum CompressedKeyMode : uint32_t {
    eCompressedKey_Stepped = 0,
    eCompressedKey_Linear = 1,
    eCompressedKey_Smooth = 2,
    eCompressedKey_Flat = 3,
};

// The name the compact key readers know the serialize context by.
using KeyBufferReadContext = AnimationValueSerializeContext;

namespace CompressedStreams {

// The n bits (0 to 32) at the stream's position into `out`; false, with
// nothing read and the position kept, when they do not all lie in the stream.
inline bool ReadField(BitBuffer& bits, int32_t n, uint32_t& out) {
    if (n <= 0) {
        out = 0;
        return true;
    }
    if (n > 32 || bits.mPosBits < 0 || int64_t(bits.mPosBits) + n > int64_t(bits.mSizeBits)) return false;
    out = bits.ReadBits(n);
    return true;
}
bool ReadRawFloat(BitBuffer& bits, float& out);

// A code q of b bits (1 to 32) as a fraction of the all-ones code.
inline float Fraction(uint32_t q, uint32_t b) {
    const uint32_t mask = b >= 32 ? 0xFFFFFFFFu : (1u << b) - 1u;
    return float(q) / float(mask);
}
// A symmetric delta: q / (2^b - 1) x 2r - r, or 0 for b = 0.
inline float SymmetricDelta(uint32_t q, uint32_t b, float r) {
    return b == 0 ? 0.0f : Fraction(q, b) * (2.0f * r) - r;
}

// Reads one framed stream: a byte count in one byte, or 255 and a u16 byte
// count, then the bytes, which land in the key buffer; `bits` is attached
// to them at position 0. False (logged, naming `owner`) when the stream or
// the key buffer cannot give them.
bool ReadFramed(AnimationValueSerializeContext* context, BitBuffer& bits, const char* owner);
// Writes the framing and bytes of `bits` (its whole bytes) and counts them
// as key data of the file being written.
bool WriteFramed(AnimationValueSerializeContext* context, const BitBuffer& bits);
// `n` bytes of the stream into the key buffer, `reserve` (at least n) of it
// taken; null (logged) on failure.
uint8_t* ReadKeyBytes(AnimationValueSerializeContext* context, int32_t n, int32_t reserve, const char* owner);
// Raw bytes to the stream being written, `reserve` counted as key data.
bool WriteKeyBytes(AnimationValueSerializeContext* context, const void* bytes, int32_t n, int32_t reserve);

// The first short stream of a value is told once: its name and which stream.
void ReportShortStream(const AnimationValueInterfaceBase* value, bool& reported, const char* stream);

}  // namespace CompressedStreams

// The key times of every bit-stream track: blocks of steps, first order
// (each step is the time to the next key) or second order (each step changes
// the last time step), starting before key 0 at -1/30 s with a step of 1/30 s.
class CompressedTimeStream {
public:
    static constexpr float kStartStep = 1.0f / 30.0f;
    static constexpr int32_t kHeaderBits = 13;

    CompressedTimeStream() = default;
    // A copy reads the same bits (not owned) from the same place.
    CompressedTimeStream(const CompressedTimeStream&) = default;
    CompressedTimeStream& operator=(const CompressedTimeStream&) = delete;

    // The framed stream from the file into the key buffer; then the stream
    // stands on key 0. False when the bytes cannot be had.
    bool Read(AnimationValueSerializeContext* context, const char* owner);
    bool Write(AnimationValueSerializeContext* context) const {
        return CompressedStreams::WriteFramed(context, mBits);
    }
    // Uses `byteCount` bytes at `bytes` (not owned) and stands on key 0.
    // Test double's entry: the engine never calls this; tests build streams in code (the AttachStreams of the key classes).
    void Attach(const void* bytes, int32_t byteCount);

    // Before key 0: index -1, step 1/30, times -1/30.
    void Reset();
    // The next key of `count`; nothing changes once the index reaches count.
    void Advance(int32_t count);
    // The key at or before `time` (0 before the first, count - 1 past the
    // last) with the times around it; a time before the current segment
    // rewinds to key 0.
    int32_t FindKey(float time, int32_t count, float& t0, float& t1);
    // Every key time, each plus 1e-6, into `times`; leaves the stream on key 0.
    void DecodeAllTimes(int32_t count, float* times);

    // A read ran past the stream's end: the times stop where they were.
    bool HasEnded() const { return mbEnded; }

    BitBuffer mBits;
    float mPrevTime = -kStartStep;
    float mTime = -kStartStep;
    float mDelta = kStartStep;
    int32_t mKeyIndex = -1;
    float mRange = 0.0f;
    uint8_t mStepBits = 0;
    uint8_t mKeysLeft = 1;
    bool mSecondOrder = false;

private:
    void StandOnFirstKey();
    bool ReadBlockHeader();

    // The stream header: widths of the per-block fields and the range rule.
    uint8_t mStepBitsWidth = 0;
    uint8_t mCountWidth = 1;
    uint8_t mRangeWidth = 0;
    uint8_t mRangeIndex = 0;
    bool mbHeaderRead = false;
    bool mbEnded = true;
};

namespace compressed_detail {

// The value types whose key values ReadKeys puts in the key buffer; every
// other type's go to a heap array the value owns (alignment 32).
template <class T>
inline constexpr bool kValuesInKeyBuffer =
    std::is_same_v<T, int32_t> || std::is_same_v<T, float> || std::is_same_v<T, bool> ||
    std::is_same_v<T, Vector3> || std::is_same_v<T, Quaternion> || std::is_same_v<T, Color> ||
    std::is_same_v<T, Polar>;

// The value a key holds before its stored value is read (and keeps when that
// cannot be read): the element default, T's empty value, a colour opaque black.
template <class T>
T InitialValue() {
    return MetaContainerDefault<T>::Make();
}

}  // namespace compressed_detail

// A compact keyframed value of T: values, times and 2-bit modes in plain
// arrays. Read from a file, the times and modes lie in the animation's key
// buffer, and so do the values of the seven plain types of
// compressed_detail::kValuesInKeyBuffer; the values of the others lie in a
// heap array the value owns. Start and end time and emptiness are the base's
// (10000, 0, false): a compact value does not stretch what holds it; the key
// times are read through GetKeys.
template <class T>
class CompressedKeys : public AnimationValueInterfaceBase {
public:
    enum OwnedBuffers : uint16_t { eOwnValues = 0x1, eOwnTimes = 0x2, eOwnModes = 0x4 };

    CompressedKeys() = default;
    // Borrows the arrays its source borrows (the key buffer's) and copies
    // those the source owns: no array has two owners, and a copy outlives
    // a source that frees its own arrays.
    CompressedKeys(const CompressedKeys& source);
    CompressedKeys& operator=(const CompressedKeys&) = delete;
    // Destroys the values and frees the buffers the value owns.
    ~CompressedKeys() override;

    MetaClassDescription* GetValueClass() const override { return GetMetaClassDescription<T>(); }
    // Reading runs ReadKeys (success when it read a whole block); writing
    // stores the same form.
    int32_t Serialize(AnimationValueSerializeContext* context, uint16_t typeFlags) override;
    void ComputeValue(void* result, PlaybackController* controller, float time,
                      const float* contribution) override;
    int32_t GetKeys(float* times, int32_t* modes, void* values) const override;
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }

    // The stored keys: a u16 count, per key the value then its f32 time,
    // then (count + 3) / 4 bytes of modes. Answers the mode bytes read (0
    // without keys). A key whose value does not read keeps its initial value
    // and reading goes on; a missing count, time or mode bytes end the value
    // with kReadFailed, arrays the key buffer or the heap cannot give with
    // kReadOutOfMemory.
    static constexpr int32_t kReadFailed = -1;
    static constexpr int32_t kReadOutOfMemory = -3;
    virtual int32_t ReadKeys(KeyBufferReadContext& context);
    // Keys made in code, in buffers the value owns; modes are the 2-bit codes.
    // Test double's entry: the engine never calls this; tests build keys in code.
    bool SetKeys(const T* values, const float* times, const uint8_t* modes, int32_t count);

    // Key i's two bits of the mode words (bits 2i and 2i + 1).
    uint32_t GetMode(int32_t key) const { return ReadBitField(mpModes, uint32_t(key) * 2u, 2u); }
    // Test double's entry: the engine never calls this; tests count the keys read.
    int32_t GetNumKeys() const { return mNumKeys; }

    T* mpValues = nullptr;
    float* mpTimes = nullptr;
    uint32_t* mpModes = nullptr;
    uint16_t mNumKeys = 0;
    // The arrays this value allocated and frees (OwnedBuffers bits).
    uint16_t mOwnedArrays = 0;

private:
    void FreeKeys();
    int32_t WriteKeys(AnimationValueSerializeContext* context);
};

template <class T>
struct MetaTypeName<CompressedKeys<T>> : MetaTemplateTypeName<"class CompressedKeys", T> {};
template <class T>
struct MetaType<CompressedKeys<T>> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

// The type functions of the compact value classes, made in place by the
// animation reader. A copy borrows the key data its source keeps in a key
// buffer and copies what its source owns; classes that cannot be copied
// have no copy function.
template <class T>
struct CompressedValueTypeFunctions {
    static constexpr void (*CopyFunction())(void*, const void*) {
        if constexpr (std::is_copy_constructible_v<T>)
            return &MetaTypeFunctionsOf<T>::CopyConstruct;
        else
            return nullptr;
    }
    static constexpr MetaTypeFunctions kTable{
        &MetaTypeFunctionsOf<T>::New,       &MetaTypeFunctionsOf<T>::Delete,
        &MetaTypeFunctionsOf<T>::Construct, CopyFunction(),
        &MetaTypeFunctionsOf<T>::Destroy,   &MetaCastingTypeFunctions<T, AnimationValueInterfaceBase>::Cast};
};

QV_META_TYPE_NAME(CompressedTimeStream, "class CompressedTimeStream");

// Instantiated by the animation area's layout table (compressed.table).
QV_DECLARE_INSTANCE(CompressedKeys<float>);
QV_DECLARE_INSTANCE(CompressedKeys<Vector3>);
QV_DECLARE_INSTANCE(CompressedKeys<Quaternion>);
QV_DECLARE_INSTANCE(CompressedKeys<Transform>);
