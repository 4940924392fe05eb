// Whole-skeleton compressed poses: one packed data block per animation,
// written straight into a SkeletonPoseResult four bones at a time, bones
// bound by name (mirror bones when the controller mirrors).
//
// CompressedSkeletonPoseKeys (the older form): every bone keyed at every key
// time, keys either full keyframes or small deltas from the key before, a
// schedule telling how many deltas follow each keyframe; linear between keys.
// CompressedSkeletonPoseKeys2: one time-ordered stream of events, each a
// bone's translation or rotation key, absolute or delta; each channel blends
// between its own two keys.
//
// The decoding state lives per value and controller in the controller's
// object data, so one value plays at different times under different
// controllers. Blocks are checked once against their size; a block whose
// counts do not fit writes nothing (logged once).
#pragma once

#include <cstdint>

#include "gameengine/animation/skeleton/skeletonpose.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/meta/system/animated/animationvalueinterface.h"

class MetaStream;

// The older class's state under one controller: the bound groups of four
// bones, a ring of the last four decoded keys and the schedule position.
// 64 bytes, from the 64-byte size-class pool (tag
// "CompressedSkeletonPoseContext").
class CompressedSkeletonPoseContext {
public:
    QV_POOLED_ALLOCATION();

    struct Group {
        uint16_t mFirstBone;
        int16_t mBones[4];  // skeleton index per lane, -1 for none
    };

    CompressedSkeletonPoseContext() = default;
    // A copy takes every field; the buffers stay the source's (the copy is
    // marked borrowed and never frees them).
    CompressedSkeletonPoseContext(const CompressedSkeletonPoseContext& other);
    CompressedSkeletonPoseContext& operator=(const CompressedSkeletonPoseContext&) = delete;
    // Frees the buffers unless borrowed.
    ~CompressedSkeletonPoseContext();
    // Frees the buffers this context owns and forgets them.
    void ReleaseBuffers();

    // The rows (the pose buffer's order: translation x, y, z, rotation x, y,
    // z, w, four lanes each) of bound group g in ring slot s.
    float* Rows(int32_t slot, int32_t g) const { return mpRing + (slot * mGroupCount + g) * 28; }

    Group* mpGroups = nullptr;  // with the ring in one block
    float* mpRing = nullptr;
    const void* mpOwner = nullptr;  // the data block bound
    int32_t mGroupCount = 0;
    int32_t mLaneCount = 0;
    // The newest key in the ring; past every key (0xFFFFFF) until the
    // first evaluation restarts the schedule.
    int32_t mNewestKey = 0xFFFFFF;
    int32_t mRingHead = 0;
    int32_t mScheduleIndex = 0;
    int32_t mDeltaKeysLeft = 0;
    int32_t mKeyframeIndex = 0;
    int32_t mDeltaIndex = 0;
    int32_t mSerial = 0;
    bool mbMirrored = false;
    bool mbBorrowed = false;
};

static_assert(sizeof(CompressedSkeletonPoseContext) == 64);

// The newer class's state under one controller: per group of four stored
// bones both channels' two keys, the bone table, the read positions and the
// four value kinds' decoded values.
class CSPK2Context {
public:
    // One channel of a group: previous and next key time and value per lane
    // (values component-major: [component][lane]).
    struct Channel {
        float mT0[4];
        float mT1[4];
        float mK0[4][4];
        float mK1[4][4];
    };
    // Four decoded values of one kind and how many are used (4: none left).
    struct Kind {
        float mValues[4][4];
        int32_t mUsed = 4;
    };
    enum KindIndex { eDeltaTranslation = 0, eDeltaRotation, eAbsoluteTranslation, eAbsoluteRotation };

    CSPK2Context() = default;
    // A copy takes every field; the scratch buffer stays the source's (the
    // copy is marked borrowed and never frees it).
    CSPK2Context(const CSPK2Context& other);
    CSPK2Context& operator=(const CSPK2Context&) = delete;
    // Frees the scratch buffer unless borrowed.
    ~CSPK2Context();
    void ReleaseBuffers();

    Channel* mpChannels = nullptr;  // translation then rotation per group, with the table in one block
    uint16_t* mpBoneTable = nullptr;
    const void* mpOwner = nullptr;
    int32_t mGroupCount = 0;
    uint32_t mEventPos = 0;
    uint32_t mValuePos = 0;
    Kind mKinds[4];
    float mLastTime = 0.0f;
    float mFirstEventTime = 0.0f;
    int32_t mSerial = 0;
    bool mbMirrored = false;
    bool mbBound = false;
    bool mbBorrowed = false;
    // Each range times its code step: delta translation, delta rotation,
    // absolute translation (x, y, z each).
    float mScales[3][3] = {};
};

// The contexts' type functions: New and Construct clear the context to zero
// bytes before constructing it (New from the context's allocation), the copy
// borrows the buffers, Destroy frees what the context owns, Delete also the
// context.
template <class C>
struct DecodingContextTypeFunctions {
    static void* New();
    static void Delete(void* object) { delete static_cast<C*>(object); }
    static void Construct(void* address);
    static void CopyConstruct(void* target, const void* source) {
        ::new (target) C(*static_cast<const C*>(source));
    }
    static void Destroy(void* address) { static_cast<C*>(address)->~C(); }
    static constexpr MetaTypeFunctions kTable{&New, &Delete, &Construct, &CopyConstruct, &Destroy, nullptr};
};

class CompressedSkeletonPoseKeys final : public AnimationValueInterfaceBase {
public:
    CompressedSkeletonPoseKeys() = default;
    // A copy refers to the source's block, marked borrowed: only the source
    // frees it.
    CompressedSkeletonPoseKeys(const CompressedSkeletonPoseKeys& other);
    CompressedSkeletonPoseKeys& operator=(const CompressedSkeletonPoseKeys&) = delete;
    ~CompressedSkeletonPoseKeys() override;

    MetaClassDescription* GetValueClass() const override;
    // An int32 size, then the block (its size rounded up to 32 bytes taken
    // from the key buffer).
    int32_t Serialize(AnimationValueSerializeContext* context, uint16_t typeFlags) override;
    void ComputeValue(void* result, PlaybackController* controller, float time,
                      const float* weights) override;
    bool IsEmpty() const override { return mDataSize == 0; }
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }

    // A block made in code, copied into memory the value owns.
    bool SetData(const void* bytes, uint32_t size);

    uint8_t* mpData = nullptr;
    uint32_t mDataSize = 0;
    bool mbInKeyBuffer = false;

private:
    struct Layout;
    bool CheckBlock(Layout& layout);
    void Bind(CompressedSkeletonPoseContext* context, const Layout& layout, const SkeletonPoseResult* result,
              bool mirrored) const;
    void Restart(CompressedSkeletonPoseContext* context, const Layout& layout) const;
    void DecodeKey(CompressedSkeletonPoseContext* context, const Layout& layout) const;

    int8_t mBlockState = 0;  // 0 not checked, 1 good, -1 refused
};

class CompressedSkeletonPoseKeys2 final : public AnimationValueInterfaceBase {
public:
    // Named "SkeletonPose", type code 8.
    CompressedSkeletonPoseKeys2();
    // A copy refers to the source's block, marked borrowed.
    CompressedSkeletonPoseKeys2(const CompressedSkeletonPoseKeys2& other);
    CompressedSkeletonPoseKeys2& operator=(const CompressedSkeletonPoseKeys2&) = delete;
    ~CompressedSkeletonPoseKeys2() override;

    MetaClassDescription* GetValueClass() const override;
    // A u32 size, then the block, whole into the key buffer.
    int32_t Serialize(AnimationValueSerializeContext* context, uint16_t typeFlags) override;
    void ComputeValue(void* result, PlaybackController* controller, float time,
                      const float* weights) override;
    bool IsEmpty() const override { return mDataSize == 0; }
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }

    // Test double's entry: the engine never calls this; tests read the stored data's size.
    uint32_t GetDataSize() const { return mDataSize; }
    // The size (int32) and the block.
    bool WriteData(MetaStream* stream) const;
    bool SetData(const void* bytes, uint32_t size);

    uint8_t* mpData = nullptr;
    uint32_t mDataSize = 0;
    bool mbInKeyBuffer = false;

private:
    struct Layout;
    bool CheckBlock(Layout& layout);
    bool Bind(CSPK2Context* context, const Layout& layout, const Skeleton* skeleton, bool mirrored) const;
    void ResetChannels(CSPK2Context* context, const Layout& layout) const;
    bool NextValue(CSPK2Context* context, const Layout& layout, int32_t kind, uint32_t selector,
                   float* value) const;

    int8_t mBlockState = 0;
};

// How a delta rotation d goes onto the key p before it in the older class:
// x, y and z of the Hamilton product p * d; w as pw dw + px dx + py dy - pz dz
// (the engine's form, kept unnormalised). The Hamilton w (pw dw - px dx -
// py dy - pz dz) is the other candidate; stored data decide.
inline constexpr bool kOlderPoseDeltaEngineW = true;
void ComposeOlderPoseDelta(const float p[4], const float d[4], float out[4]);

QV_META_TYPE_NAME(CompressedSkeletonPoseContext, "class CompressedSkeletonPoseContext");
QV_META_TYPE_NAME(CSPK2Context, "class CSPK2Context");
QV_META_TYPE_NAME(CompressedSkeletonPoseKeys, "class CompressedSkeletonPoseKeys");
QV_META_TYPE_NAME(CompressedSkeletonPoseKeys2, "class CompressedSkeletonPoseKeys2");
QV_META_DECLARE_TYPE(CompressedSkeletonPoseContext);
QV_META_DECLARE_TYPE(CSPK2Context);
QV_META_DECLARE_TYPE(CompressedSkeletonPoseKeys);
QV_META_DECLARE_TYPE(CompressedSkeletonPoseKeys2);
