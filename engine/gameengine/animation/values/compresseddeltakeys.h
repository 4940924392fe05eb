// Block-delta compressed tracks of rotations, vectors and transforms:
// CompressedQuaternionKeys2, CompressedVector3Keys2 and
// CompressedTransformKeys. A value stream of quantized per-component deltas
// in blocks beside a compressed time stream; decoding runs forward in step
// with the times and keeps the last four keys in a ring, so a segment and
// its neighbours are at hand for the spline.
#pragma once

#include <cstdint>

#include "gameengine/animation/values/compressedkeys.h"

// What differs between the three classes: the value type, its components in
// stream order and the range table of the stream header's range index.
struct CompressedQuaternionTraits {
    using Value = Quaternion;
    static constexpr int32_t kComponents = 4;
    static constexpr int32_t kRotation = 0;  // first rotation component, -1 for none
    static constexpr float kRanges[15] = {0.01f, 0.05f, 0.1f, 0.5f, 0.7f, 0.8f, 1.0f, 1.5f,
                                          2.0f,  2.5f,  3.0f, 4.0f, 5.0f, 6.0f, 8.0f};
};
struct CompressedVector3Traits {
    using Value = Vector3;
    static constexpr int32_t kComponents = 3;
    static constexpr int32_t kRotation = -1;
    static constexpr float kRanges[15] = {0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.5f, 2.0f,
                                          2.5f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f, 10.0f};
};
struct CompressedTransformTraits {
    using Value = Transform;
    static constexpr int32_t kComponents = 7;  // rotation x, y, z, w, translation x, y, z
    static constexpr int32_t kRotation = 0;
    static constexpr float kRanges[15] = {0.01f, 0.05f, 0.1f, 0.5f, 0.7f, 0.8f, 1.0f, 1.5f,
                                          2.0f,  3.0f,  4.0f, 5.5f, 7.0f, 8.5f, 10.0f};
};

template <class Traits>
class CompressedDeltaKeys : public AnimationValueInterfaceBase {
public:
    using T = typename Traits::Value;
    static constexpr int32_t kComponents = Traits::kComponents;
    static constexpr int32_t kKeyCountBits = 14;
    // The header: key count, one 3-bit width per component, range width (4),
    // range index (4), block key-count width - 1 (3), default mode (2) and
    // the per-block mode flag (1).
    static constexpr int32_t kFirstBlock = kKeyCountBits + 3 * kComponents + 14;
    static constexpr uint32_t kRawRangeIndex = 15;

    CompressedDeltaKeys() = default;
    // A copy takes the streams (sharing their bits, owning none), the block
    // parameters and the decoder's state.
    CompressedDeltaKeys(const CompressedDeltaKeys&) = default;
    CompressedDeltaKeys& operator=(const CompressedDeltaKeys&) = delete;

    MetaClassDescription* GetValueClass() const override { return GetMetaClassDescription<T>(); }
    // Reading: the framed value stream, then the time stream; writing stores them back.
    int32_t Serialize(AnimationValueSerializeContext* context, uint16_t typeFlags) override;
    void ComputeValue(void* result, PlaybackController* controller, float time,
                      const float* contribution) override;
    bool IsEmpty() const override { return mNumKeys == 0; }

    // Streams made in code (bytes not owned): the value stream and the time
    // stream; the decoder stands before key 0.
    // Test double's entry: the engine never calls this; tests build keys in code.
    void AttachStreams(const void* values, int32_t valueBytes, const void* times, int32_t timeBytes);
    void ResetDecoder();
    // Key index - back (back 0 to 3) of the ring, as a value.
    T GetRingKey(int32_t back) const;

    CompressedTimeStream mTimeStream;
    BitBuffer mValueBits;
    uint16_t mNumKeys = 0;
    float mKeyRing[4][kComponents] = {};
    float mDelta[kComponents] = {};
    uint32_t mModeHistory = 0;
    float mRange = 0.0f;
    int16_t mRingKeyIndex = -1;
    bool mSecondOrder = false;
    uint8_t mComponentBits[kComponents] = {};
    uint8_t mBlockKeyCount = 1;
    uint8_t mMode = 0;
    uint8_t mBlockKeysDone = 0;
    uint8_t mRingHead = 0;

private:
    void ReadHeader();
    bool ReadBlockHeader();
    void DecodeNextKey();
    static void SetNeutral(float* key);

    uint8_t mComponentWidths[kComponents] = {};
    uint8_t mRangeWidth = 0;
    uint8_t mRangeIndex = 0;
    uint8_t mCountWidth = 1;
    uint8_t mDefaultMode = 0;
    bool mbPerBlockMode = false;
    bool mbHeaderRead = false;
    bool mbValuesEnded = false;
    bool mbReportedShort = false;
};

class CompressedQuaternionKeys2 final : public CompressedDeltaKeys<CompressedQuaternionTraits> {
public:
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }
};

class CompressedVector3Keys2 final : public CompressedDeltaKeys<CompressedVector3Traits> {
public:
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }
};

class CompressedTransformKeys final : public CompressedDeltaKeys<CompressedTransformTraits> {
public:
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }
};

extern template class CompressedDeltaKeys<CompressedQuaternionTraits>;
extern template class CompressedDeltaKeys<CompressedVector3Traits>;
extern template class CompressedDeltaKeys<CompressedTransformTraits>;

QV_META_TYPE_NAME(CompressedQuaternionKeys2, "class CompressedQuaternionKeys2");
QV_META_TYPE_NAME(CompressedVector3Keys2, "class CompressedVector3Keys2");
QV_META_TYPE_NAME(CompressedTransformKeys, "class CompressedTransformKeys");
QV_META_DECLARE_TYPE(CompressedQuaternionKeys2);
QV_META_DECLARE_TYPE(CompressedVector3Keys2);
QV_META_DECLARE_TYPE(CompressedTransformKeys);
