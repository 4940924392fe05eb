// Compressed lip-sync and vertex tracks beside a compressed time stream:
// CompressedPhonemeKeys (PhonemeKey records, the key at or before the time
// applies, never blended) and CompressedVertexPositionKeys /
// CompressedVertexNormalKeys (a whole vertex array per key, key 0 absolute
// and each later key against the one before, blended linearly).
#pragma once

#include <cstdint>

#include "gameengine/animation/values/compressedkeys.h"
#include "gameengine/animation/values/phonemekey.h"
#include "gameengine/animation/values/vertexsample.h"

class CompressedPhonemeKeys final : public AnimationValueInterfaceBase {
public:
    static constexpr int32_t kFirstBlock = 32;

    CompressedPhonemeKeys() = default;
    // A copy takes the streams (sharing their bits, owning none), the
    // decoder's parameters, its current key and its state.
    CompressedPhonemeKeys(const CompressedPhonemeKeys&) = default;
    CompressedPhonemeKeys& operator=(const CompressedPhonemeKeys&) = delete;

    MetaClassDescription* GetValueClass() const override { return GetMetaClassDescription<PhonemeKey>(); }
    // The framed value stream, then the framed time stream.
    int32_t Serialize(AnimationValueSerializeContext* context, uint16_t typeFlags) override;
    void ComputeValue(void* result, PlaybackController* controller, float time,
                      const float* contribution) override;
    bool IsEmpty() const override { return GetNumKeys() == 0; }
    // Times (each + 1e-6), modes (all flat) and every key decoded from the start.
    int32_t GetKeys(float* times, int32_t* modes, void* values) const override;
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }

    // Streams made in code (bytes not owned).
    // Test double's entry: the engine never calls this; tests build keys in code.
    void AttachStreams(const void* values, int32_t valueBytes, const void* times, int32_t timeBytes);
    void Reset();
    // The next key into mCurrentKey.
    void Advance();
    int32_t GetNumKeys() const { return mNumKeys; }

    CompressedTimeStream mTimeStream;
    BitBuffer mValueBits;
    PhonemeKey mCurrentKey;
    int32_t mCurrentIndex = -1;
    int32_t mKeysDecodedInBlock = 0;
    uint8_t mFadeInBits = 0;
    uint8_t mHoldBits = 0;
    uint8_t mFadeOutBits = 0;
    uint8_t mTargetBits = 0;
    int32_t mKeysPerBlock = 1;
    float mTimeRange = 0.0f;

private:
    void ReadHeader();
    bool ReadBlockHeader();
    bool DecodeKey();

    uint16_t mNumKeys = 0;
    // Header: widths of the four per-block bit fields, of the block key
    // count and of the phoneme code.
    uint8_t mFieldWidths[4] = {};
    uint8_t mCountWidth = 1;
    uint8_t mCodeBits = 0;
    bool mbHeaderRead = false;
    bool mbValuesEnded = false;
    bool mbReportedShort = false;
};

// Both vertex classes: positions (D = K7PositionSampleData) or normals.
template <class D>
class CompressedVertexKeys : public AnimationValueInterfaceBase {
public:
    using Sample = K7VertexBufferSample<D, K7HeapAllocator>;

    CompressedVertexKeys() = default;
    // A copy takes the streams (sharing their bits, owning none), one more
    // reference on each decoded vertex array and the sample parameters.
    CompressedVertexKeys(const CompressedVertexKeys&) = default;
    CompressedVertexKeys& operator=(const CompressedVertexKeys&) = delete;

    MetaClassDescription* GetValueClass() const override { return GetMetaClassDescription<Sample>(); }
    // A u16 byte count and the value bytes, the key and vertex counts (u16),
    // then the framed time stream.
    int32_t Serialize(AnimationValueSerializeContext* context, uint16_t typeFlags) override;
    void ComputeValue(void* result, PlaybackController* controller, float time,
                      const float* contribution) override;
    bool IsEmpty() const override { return mNumKeys == 0; }

    // Streams made in code (bytes not owned).
    // Test double's entry: the engine never calls this; tests build keys in code.
    void AttachStreams(const void* values, int32_t valueBytes, int32_t keys, int32_t vertices,
                       const void* times, int32_t timeBytes);
    // Keys 0 and 1 decoded into A and B.
    void Reset();

    CompressedTimeStream mTimeStream;
    BitBuffer mValueBits;
    uint16_t mNumKeys = 0;
    uint16_t mNumVerts = 0;
    uint16_t mOlderIndex = 0;
    Sample mA;
    Sample mB;

private:
    // The next key of the stream into `out` against `previous` (null: key 0).
    bool DecodeKey(Sample& out, const Sample* previous);
    void EndValues();

    bool mbValuesEnded = false;
    bool mbReportedShort = false;
};

class CompressedVertexPositionKeys final : public CompressedVertexKeys<K7PositionSampleData> {
public:
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }
};

class CompressedVertexNormalKeys final : public CompressedVertexKeys<K7NormalSampleData> {
public:
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }
};

extern template class CompressedVertexKeys<K7PositionSampleData>;
extern template class CompressedVertexKeys<K7NormalSampleData>;

QV_META_TYPE_NAME(CompressedPhonemeKeys, "class CompressedPhonemeKeys");
QV_META_TYPE_NAME(CompressedVertexPositionKeys, "class CompressedVertexPositionKeys");
QV_META_TYPE_NAME(CompressedVertexNormalKeys, "class CompressedVertexNormalKeys");
QV_META_DECLARE_TYPE(CompressedPhonemeKeys);
QV_META_DECLARE_TYPE(CompressedVertexPositionKeys);
QV_META_DECLARE_TYPE(CompressedVertexNormalKeys);
