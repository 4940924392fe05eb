// The math value types' descriptions: members, text forms and comparisons.
#include <gtest/gtest.h>

#include <cmath>

#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "support/performoperation.h"

namespace {

// SetUp runs before each test, so RegisterEngineTypes is called many times in one process and has
// to bear that.
class MetaMath : public ::testing::Test {
protected:
    void SetUp() override { Meta::RegisterEngineTypes(); }
};

// Runs ToString on the by-value parameter, so the caller's object stays as it was. EXPECT is used
// because gtest's ASSERT macros cannot stand in a function that returns a value.
template <class T>
String ToText(T value) {
    String out;
    EXPECT_EQ(
        Meta::PerformOperation(&value, GetMetaClassDescription<T>(), nullptr, MetaOperation_ToString, &out),
        eMetaOp_Succeed);
    return out;
}

// start is what the object holds before the text is read, so a caller can show which components
// the parse leaves alone.
template <class T>
T FromText(const char* text, T start = T()) {
    String source(text);
    EXPECT_EQ(Meta::PerformOperation(&start, GetMetaClassDescription<T>(), nullptr, MetaOperation_FromString,
                                     &source),
              eMetaOp_Succeed);
    return start;
}

TEST_F(MetaMath, MembersInComponentOrder) {
    // Aggregate initialization pads the shorter rows with null names, and the inner loop stops at
    // the first null: Vector2 ends at i = 2, Vector4 at i = 4.
    const struct {
        MetaClassDescription* d;
        const char* names[4];
    } cases[] = {
        {GetMetaClassDescription<Vector2>(), {"x", "y"}},
        {GetMetaClassDescription<Vector3>(), {"x", "y", "z"}},
        {GetMetaClassDescription<Vector4>(), {"x", "y", "z", "w"}},
        {GetMetaClassDescription<Quaternion>(), {"x", "y", "z", "w"}},
        {GetMetaClassDescription<Color>(), {"r", "g", "b", "a"}},
        {GetMetaClassDescription<ColorHDR>(), {"r", "g", "b", "intensity"}},
        {GetMetaClassDescription<Transform>(), {"mRot", "mTrans"}},
    };
    for (const auto& c : cases) {
        MetaMemberDescription* m = c.d->mFirstMember;
        for (int i = 0; i < 4 && c.names[i]; ++i, m = m->mNextMember) {
            ASSERT_NE(m, nullptr) << c.d->mTypeName;
            EXPECT_STREQ(m->mName, c.names[i]);
            // Floats lie four bytes apart, so z is at 2 * 4 = 8. Transform steps by 16, as mTrans
            // comes after the four floats of mRot.
            EXPECT_EQ(m->mOffset, i * (c.d == GetMetaClassDescription<Transform>() ? 16 : 4));
        }
        // m moves along with i, so null here means the list ends exactly with the last expected
        // name.
        EXPECT_EQ(m, nullptr) << c.d->mTypeName;
    }
}

TEST_F(MetaMath, TextForms) {
    EXPECT_EQ(ToText(Vector2{1, 2}), "1.000000,2.000000");
    EXPECT_EQ(ToText(Vector3{1, -2, 3.5f}), "1.000000,-2.000000,3.500000");
    EXPECT_EQ(ToText(Vector4{1, 2, 3, 4}), "1.000000,2.000000,3.000000,4.000000");
    EXPECT_EQ(ToText(Quaternion{0, 0, 0, 1}), "0.000000,0.000000,0.000000,1.000000");
    EXPECT_EQ(ToText(Color{0.5f, 0.25f, 1, 0}), "0.500000,0.250000,1.000000,0.000000");
    EXPECT_EQ(ToText(ColorHDR{1, 2, 3, 9}), "1.000000,2.000000,3.000000");
    EXPECT_EQ(ToText(Transform(Quaternion{0, 0, 0, 1}, Vector3{1, 2, 3})),
              "0.000000,0.000000,0.000000,1.000000|1.000000,2.000000,3.000000");
}

TEST_F(MetaMath, FromTextRepeatsTheLastComponent) {
    EXPECT_EQ(FromText<Vector3>("1.5"), (Vector3{1.5f, 1.5f, 1.5f}));
    // Empty text still writes: the nines become zeros.
    EXPECT_EQ(FromText<Vector3>("", Vector3{9, 9, 9}), (Vector3{0, 0, 0}));
    EXPECT_EQ(FromText<Vector3>("1,2,3,4"), (Vector3{1, 2, 3}));
    EXPECT_EQ(FromText<Vector3>("1,2"), (Vector3{1, 2, 2}));
    // A part that is no number reads as 0 but counts as given, so the third component takes the 3
    // and not a repeat.
    EXPECT_EQ(FromText<Vector3>(" 1 , x ,3"), (Vector3{1, 0, 3}));
    EXPECT_EQ(FromText<Vector2>("4,5"), (Vector2{4, 5}));
    EXPECT_EQ(FromText<Vector4>("1,2,3,4"), (Vector4{1, 2, 3, 4}));
    EXPECT_EQ(FromText<Quaternion>("0.5,0.5,0.5,0.5"), (Quaternion{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(FromText<Color>("1,0.5"), (Color{1, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(FromText<Color>("0.5"), (Color{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(FromText<ColorHDR>("1,2,3", ColorHDR{0, 0, 0, 7}), (ColorHDR{1, 2, 3, 7}));
    // The repeat stops before intensity, which the text form does not carry.
    EXPECT_EQ(FromText<ColorHDR>("0.1", ColorHDR{0, 0, 0, 7}), (ColorHDR{0.1f, 0.1f, 0.1f, 7}));

    const Transform t(Quaternion{0, 0, 0, 1}, Vector3{1, 2, 3});
    EXPECT_EQ(FromText<Transform>("0.000000,0.000000,0.000000,1.000000|1.000000,2.000000,3.000000"), t);
    const Transform kept(Quaternion{0, 1, 0, 0}, Vector3{4, 5, 6});
    // FromText expects success here too, so the result code does not tell a caller that nothing
    // was read.
    EXPECT_EQ(FromText<Transform>("1,2,3", kept), kept);  // no '|': unchanged
}

TEST_F(MetaMath, VectorEqualityHasAStrictTolerance) {
    // The same 0.0005 passes here and fails for Vector3 below: the limit for Vector2 lies between
    // 0.0005 and 0.002, that for Vector3 between 0.00005 and 0.0005.
    EXPECT_TRUE(Equal(Vector2{0, 0}, Vector2{0.0005f, 0}));
    EXPECT_FALSE(Equal(Vector3{0, 0, 0}, Vector3{0.0005f, 0, 0}));
    EXPECT_TRUE(Equal(Vector3{0, 0, 0}, Vector3{0.00005f, 0, 0}));
    EXPECT_FALSE(Equal(Vector2{0, 0}, Vector2{0.002f, 0}));
    const float nan = std::nanf("");
    // One NaN makes the whole pair equal although y and z differ by 2 and 3; testing each
    // component on its own would refuse it.
    EXPECT_TRUE(Equal(Vector3{nan, 0, 0}, Vector3{1, 2, 3}));
    // Vector4 has no tolerance: its members compare bit for bit.
    EXPECT_FALSE(Equal(Vector4{0, 0, 0, 0}, Vector4{1e-20f, 0, 0, 0}));
    EXPECT_TRUE(Equal(Vector4{1, 2, 3, 4}, Vector4{1, 2, 3, 4}));
}

TEST_F(MetaMath, QuaternionAndColourEqualityAreExactButNaNPairsCount) {
    // Zero and minus zero differ in their bits but match here, so the comparison is numeric.
    EXPECT_TRUE(Equal(Quaternion{0, 0, 0, 1}, Quaternion{-0.0f, 0, 0, 1}));
    EXPECT_FALSE(Equal(Quaternion{0, 0, 0, 1}, Quaternion{1e-30f, 0, 0, 1}));
    EXPECT_TRUE(Equal(Quaternion{std::nanf(""), 0, 0, 1}, Quaternion{5, 0, 0, 1}));
    EXPECT_TRUE(Equal(Color{1, 2, 3, 4}, Color{1, 2, 3, 4}));
    EXPECT_FALSE(Equal(Color{1, 2, 3, 4}, Color{1, 2, 3, 5}));
    EXPECT_FALSE(Equal(ColorHDR{1, 2, 3, 4}, ColorHDR{1, 2, 3, 5}));  // intensity counts
    EXPECT_TRUE(Equal(Color{1, std::nanf(""), 3, 4}, Color{1, 2, 3, 4}));
    EXPECT_TRUE(Equal(ColorHDR{1, 2, 3, std::nanf("")}, ColorHDR{1, 2, 3, 4}));
}

}  // namespace
