// Sound event names and the packed constant values of animation files.
#include "gameengine/animation/values/singlevalue.h"

#include <gtest/gtest.h>

#include "animation/posetest.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/values/soundeventname.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"
#include "support/goldenstream.h"
#include "support/memorymetastream.h"

namespace singlevalue_test {

using Bytes = MemoryMetaStream::Bytes;

// SetUp runs before every test, so registering the engine's types has to bear being repeated
// within one process.
class StoredValues : public ::testing::Test {
protected:
    void SetUp() override { Meta::RegisterEngineTypes(); }
};

template <class T>
Bytes Write(T& value) {
    Ptr<DataStream> out = MakeMemoryStream({});
    MetaStream stream;
    bool compress = false;
    EXPECT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
    EXPECT_EQ(Meta::PerformOperation(&value, GetMetaClassDescription<T>(), nullptr, MetaOperation_Serialize,
                                     &stream),
              eMetaOp_Succeed);
    // The stream is closed before the bytes are collected, so that the caller gets a finished
    // file.
    stream.Close();
    return ReadAll(out);
}

// Returns the operation's result and does not check it, which leaves the expected outcome to each
// test. The bytes must have been written from the same T.
template <class T>
int32_t Read(const Bytes& bytes, T& value) {
    MetaStream stream;
    EXPECT_TRUE(AttachReader(stream, bytes));
    return Meta::PerformOperation(&value, GetMetaClassDescription<T>(), nullptr, MetaOperation_Serialize,
                                  &stream);
}

TEST_F(StoredValues, SoundEventNamesCompareByIdentity) {
    SoundEventName<0> a, b;
    // The two names share the guid and differ in the display name. They must still count as equal,
    // so only the guid decides.
    a.mEventGuid = b.mEventGuid = Symbol("{guid}");
    a.mEventDisplayName = Symbol("one");
    b.mEventDisplayName = Symbol("two");
    // Starts as false, so a true afterwards can only have been set by the operation.
    EquivalenceRequest request{false, &b};
    ASSERT_EQ(Meta::PerformOperation(&a, GetMetaClassDescription<SoundEventName<0>>(), nullptr,
                                     MetaOperation_Equivalence, &request),
              eMetaOp_Succeed);
    EXPECT_TRUE(request.mbEqual);

    MetaClassDescription* two = GetMetaClassDescription<SoundEventName<2>>();
    // New returns an untyped pointer. The kind in the made object must equal the template
    // argument, though only the type's functions were used to construct it.
    void* made = two->mTypeFunctions->New();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<SoundEventNameBase*>(made)->mKind, 2);
    EXPECT_EQ(static_cast<SoundEventNameBase*>(made)->mEventGuid, Symbol());
    two->mTypeFunctions->Delete(made);

    SoundEventName<1> stored;
    stored.mEventGuid = Symbol("{e}");
    stored.mEventDisplayName = Symbol("shown");
    const Bytes bytes = Write(stored);
    SoundEventName<1> back;
    ASSERT_EQ(Read(bytes, back), eMetaOp_Succeed);
    EXPECT_EQ(back.mEventGuid, Symbol("{e}"));
    // The display name is stored too, although it plays no part in the comparison above.
    EXPECT_EQ(back.mEventDisplayName, Symbol("shown"));
    EXPECT_EQ(back.mKind, 1);
}

TEST_F(StoredValues, PackedVectorWords) {
    // Bits 0 to 9 hold x, followed by ten bits each for y and z; a field n stands for -1 + n * 2 /
    // 1023. The top two bits pick a scale: index 0 is 1.0 and index 1 is 1.5, so 0x7FFFFFFF gives
    // 1.5 on each axis.
    const struct {
        uint32_t mWord;
        Vector3 mValue;
    } cases[] = {{0x00000000u, {-1, -1, -1}},
                 {0x3FFFFFFFu, {1, 1, 1}},
                 {0x7FFFFFFFu, {1.5f, 1.5f, 1.5f}},
                 {0xFFFFFFFEu, {0, 2, 2}}};  // the unnamed scale index 3 reads as 2.0
    for (const auto& k : cases) {
        const Vector3 v = DecodePackedVector3(k.mWord);
        // In this word the x field is 1022, not 1023, so x comes to about 1.996. The 0 in the
        // table only fills the place and is not compared.
        if (k.mWord != 0xFFFFFFFEu) {
            EXPECT_NEAR(v.x, k.mValue.x, 1e-6f) << std::hex << k.mWord;
        }
        EXPECT_NEAR(v.y, k.mValue.y, 1e-6f) << std::hex << k.mWord;
        EXPECT_NEAR(v.z, k.mValue.z, 1e-6f) << std::hex << k.mWord;
    }
    // Field 511 gives -1 + 1022 / 1023, about -0.00098. With 1023 steps there is no field for
    // exactly zero.
    EXPECT_NEAR(DecodePackedVector3(511).x, -1.0f + 511.0f * 2.0f / 1023.0f, 1e-6f);

    // The escape carries the whole vector, and the writer uses it.
    SingleVector3Value value;
    // -7 lies outside the range of the packed word, whose largest scale here is 2.0, so the value
    // survives only in unpacked form. That is why the comparison below is exact.
    value.mValue = Vector3(0.125f, -7.0f, 3.5f);
    SingleVector3Value back;
    ASSERT_EQ(Read(Write(value), back), eMetaOp_Succeed);
    EXPECT_EQ(back.mValue, value.mValue);
}

TEST_F(StoredValues, PackedQuaternionsRoundTrip) {
    SingleQuaternionValue value;
    // A quarter turn about y, with y and w both about 0.7071.
    value.mValue = Quaternion(0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f));
    SingleQuaternionValue back;
    ASSERT_EQ(Read(Write(value), back), eMetaOp_Succeed);
    // The stored form is packed, so the components return only within a tolerance. Comparing them
    // directly also requires their signs to survive.
    EXPECT_NEAR(back.mValue.y, value.mValue.y, 2e-3f);
    EXPECT_NEAR(back.mValue.w, value.mValue.w, 2e-3f);
    const float full = 1.0f;
    AnimatedValueResult<Quaternion> r;
    back.ComputeValue(&r, nullptr, 0.0f, &full);
    EXPECT_EQ(r.mContribution, 1.0f);
    EXPECT_TRUE(back.IsStatic());
}

// One stored word as the default section of a stream.
int32_t ReadWord(uint32_t word, SingleVector3Value& value) {
    golden::Reader reader(golden::U32(word));
    return Meta::PerformOperation(&value, GetMetaClassDescription<SingleVector3Value>(), nullptr,
                                  MetaOperation_Serialize, &reader.Stream());
}

TEST_F(StoredValues, AWordOfTheUnnamedScaleIsNotRead) {
    SingleVector3Value value;
    value.mValue = Vector3(4.0f, 5.0f, 6.0f);
    // DecodePackedVector3 gives a value for this scale index, but reading a stored value refuses
    // it. The second word has the same index with all fields zero, so the index alone is the
    // cause.
    EXPECT_EQ(ReadWord(0xFFFFFFFEu, value), eMetaOp_Fail);  // scale index 3
    EXPECT_EQ(ReadWord(0xC0000000u, value), eMetaOp_Fail);
    // x all ones, y and z zero, scale 1.0.
    ASSERT_EQ(ReadWord(0x000003FFu, value), eMetaOp_Succeed);
    // The x field is 1023, giving -1 + 2 = 1, and the zero fields give -1. None of these equals
    // the 4, 5, 6 set before, so the word really was read.
    EXPECT_FLOAT_EQ(value.mValue.x, 1.0f);
    EXPECT_FLOAT_EQ(value.mValue.y, -1.0f);
    EXPECT_FLOAT_EQ(value.mValue.z, -1.0f);
}

class SingleValues : public ::testing::Test {
protected:
    void SetUp() override { Meta::RegisterEngineTypes(); }
    // Supplies playing controllers of a given contribution. The tests use the pointers from
    // Playing without deleting them.
    posetest::Controllers mControllers;
};

TEST_F(SingleValues, AnAdditiveVectorScalesBelowFullContribution) {
    SingleVector3Value value;
    value.mValue = Vector3(1.0f, 2.0f, 3.0f);
    value.mFlags |= eAnimValue_Additive;
    const struct {
        float mContribution;
        Vector3 mExpected;
    } cases[] = {{0.5f, {0.5f, 1.0f, 1.5f}}, {0.99999f, {1, 2, 3}}, {1.0f, {1, 2, 3}}, {0.0f, {0, 0, 0}}};
    // 0.99999 must give the whole vector: a contribution that close to 1 counts as full. Scaled, z
    // would be 2.99997, which EXPECT_FLOAT_EQ would reject.
    for (const auto& k : cases) {
        AnimatedValueResult<Vector3> r;
        // Set to 7 so that the 0 expected below has to be written by ComputeValue. An additive
        // value reports its share in mAdditiveValue and adds no weight.
        r.mContribution = 7.0f;
        // The controller is not read: its contribution differs from the caller's.
        value.ComputeValue(&r, mControllers.Playing(0.25f), 3.0f, &k.mContribution);
        EXPECT_FLOAT_EQ(r.mAdditiveValue.x, k.mExpected.x) << k.mContribution;
        EXPECT_FLOAT_EQ(r.mAdditiveValue.y, k.mExpected.y) << k.mContribution;
        EXPECT_FLOAT_EQ(r.mAdditiveValue.z, k.mExpected.z) << k.mContribution;
        EXPECT_EQ(r.mContribution, 0.0f) << k.mContribution;
    }
    // Without the additive flag the vector comes back unscaled, and the contribution is handed on
    // beside it.
    value.mFlags = 0;
    AnimatedValueResult<Vector3> plain;
    const float half = 0.5f;
    value.ComputeValue(&plain, nullptr, 0.0f, &half);
    EXPECT_EQ(plain.mValue, Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(plain.mContribution, 0.5f);
}

TEST_F(SingleValues, ARotationTakesItsControllersContribution) {
    SingleQuaternionValue value;
    value.mValue = Quaternion(0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f));
    // The controller's 0.25 and the caller's 0.9 differ, so the result tells which was used.
    // Rotations take the controller's, unlike the vectors above.
    PlaybackController* quarter = mControllers.Playing(0.25f);
    const float passed = 0.9f;
    AnimatedValueResult<Quaternion> r;
    value.ComputeValue(&r, quarter, 0.0f, &passed);
    EXPECT_FLOAT_EQ(r.mContribution, 0.25f);
    EXPECT_EQ(r.mValue, value.mValue);
    // Without a controller the caller's contribution serves.
    value.ComputeValue(&r, nullptr, 0.0f, &passed);
    EXPECT_FLOAT_EQ(r.mContribution, 0.9f);

    value.mFlags |= eAnimValue_Additive;
    AnimatedValueResult<Quaternion> additive;
    // At contribution 0 the additive rotation is the identity, w = 1 and y = 0, and at 1 it is the
    // whole stored rotation. The 0.9 passed in has no influence on either.
    value.ComputeValue(&additive, mControllers.Playing(0.0f), 0.0f, &passed);
    EXPECT_EQ(additive.mContribution, 0.0f);
    EXPECT_NEAR(additive.mAdditiveValue.w, 1.0f, 1e-6f);
    EXPECT_NEAR(additive.mAdditiveValue.y, 0.0f, 1e-6f);
    value.ComputeValue(&additive, mControllers.Playing(1.0f), 0.0f, &passed);
    EXPECT_EQ(additive.mAdditiveValue, value.mValue);
}

TEST_F(SingleValues, ConstantVectorsAndRotationsAreNotCopiedThroughClone) {
    SingleVector3Value vector;
    vector.mName = Symbol("root");
    vector.mValue = Vector3(1.0f, 2.0f, 3.0f);
    SingleQuaternionValue rotation;
    rotation.mName = Symbol("root");
    rotation.mValue = Quaternion(0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f));
    AnimationValueInterfaceBase* const values[] = {&vector, &rotation};
    // Callers of Clone must be ready for null from these two types. Deleting a null pointer does
    // nothing, so the delete matters only if a copy is returned after all.
    for (AnimationValueInterfaceBase* value : values) {
        AnimationValueInterfaceBase* copy = value->Clone();
        EXPECT_EQ(copy, nullptr) << value->GetOwnDescription()->mTypeName;
        delete copy;
    }
}

}  // namespace singlevalue_test
