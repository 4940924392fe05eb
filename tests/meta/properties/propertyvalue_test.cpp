// Tests of PropertyValue: inline and heap values, construction, copies,
// type changes and comparison through the type's operations.
#include "gameengine/meta/properties/propertyvalue.h"

#include <gtest/gtest.h>

#include <cstring>

#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/types/metavaluetypes.h"

namespace {

// A 48-byte value that counts its live instances and remembers how it was made.
struct Big {
    // Both constructors raise this and the destructor lowers it, so a Big that leaks or is
    // destroyed twice shows up as a count other than the expected one.
    static inline int sLive = 0;
    String mText{"default"};
    int32_t mMadeBy = 0;  // 1 constructed, 2 copied
    int32_t mPad[3] = {};

    Big() : mMadeBy(1) { ++sLive; }
    // Sets 2 instead of copying the other's mark, so a copy of a copy also reads 2. A byte copy
    // would carry over the source's mark and would not raise the count.
    Big(const Big& other) : mText(other.mText), mMadeBy(2) { ++sLive; }
    ~Big() { --sLive; }
};
// The text takes 32 bytes and the four integers 16. At 48 bytes a Big is past the 40 that fit in
// place, so the tests that use it exercise the heap path.
static_assert(sizeof(Big) == 40 + 8);

// A 40-byte value: the largest that is held in place.
struct Edge {
    int64_t mWords[5] = {1, 2, 3, 4, 5};
};

// A record described without type functions.
struct Bare {
    int32_t mA;
    int32_t mB;
};

// A class that is described but cannot be made (abstract).
struct UnmadeShape {
    virtual ~UnmadeShape() = default;
    virtual int32_t Sides() const = 0;
    int32_t mTag = 0;
};

}  // namespace

QV_META_TYPE_NAME(Big, "struct Big");
QV_META_TYPE_NAME(Edge, "struct Edge");
QV_META_TYPE_NAME(Bare, "struct Bare");
QV_META_TYPE_NAME(UnmadeShape, "struct UnmadeShape");

// An explicit specialization has to be declared before anything would instantiate the general
// template, and outside the unnamed namespace, so these stand between its two halves.
template <>
struct MetaType<Big> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        // Static, because the description is handed its address and outlives this call.
        static MetaMemberDescription sText;
        d->mTypeFunctions = &MetaTypeFunctionsOf<Big>::kTable;
        // Only the text is described. mMadeBy and mPad are therefore invisible to operations that
        // walk the members, which the CRC test relies on.
        d->AddMember(&sText, "mText", offsetof(Big, mText), 0, GetMetaClassDescription<String>());
    }
};
template <>
struct MetaType<Edge> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        d->mTypeFunctions = &MetaTypeFunctionsOf<Edge>::kTable;
    }
};
template <>
struct MetaType<Bare> {
    // Leaves mTypeFunctions null, which selects the zero-fill and byte-copy path.
    static void RegisterMetaClass(MetaClassDescription*) {}
};
template <>
struct MetaType<UnmadeShape> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        // The table is present, unlike Bare's, but it belongs to a type that cannot be
        // constructed. Set has to tell these two cases apart.
        d->mTypeFunctions = &MetaAbstractTypeFunctions<UnmadeShape>::kTable;
    }
};

namespace {

class PropertyValueTest : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::RegisterEngineTypes();
        // Starts each test from zero, so a leak in one test is not counted against the next.
        Big::sLive = 0;
    }
    // Runs after the locals of the test body are gone, so zero means that every Big made during
    // the test was also destroyed.
    void TearDown() override { EXPECT_EQ(Big::sLive, 0); }
};

TEST_F(PropertyValueTest, SmallValuesLiveInTheStorage) {
    PropertyValue v;
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(v.GetValue(), nullptr);
    ASSERT_TRUE(v.SetValue(int32_t(1234)));
    EXPECT_EQ(v.GetType(), GetMetaClassDescription<int32_t>());
    EXPECT_EQ(v.GetValue(), v.mStorage);
    ASSERT_NE(v.Get<int32_t>(), nullptr);
    EXPECT_EQ(*v.Get<int32_t>(), 1234);
    // Asking for another type gives null, even though a float would fit the same four bytes.
    EXPECT_EQ(v.Get<float>(), nullptr);

    ASSERT_TRUE(v.SetValue(Edge{}));
    EXPECT_FALSE(v.IsHeld());
    EXPECT_EQ(v.GetValue(), v.mStorage);
    EXPECT_EQ(v.Get<Edge>()->mWords[4], 5);
}

TEST_F(PropertyValueTest, LargeValuesLiveInAHeapBlockThatClearFrees) {
    MetaClassDescription* big = GetMetaClassDescription<Big>();
    // Taken after the description is fetched, so that whatever the lookup may allocate is not
    // counted as part of the value.
    const int64_t before = Memory::GetAllocatedBytes();
    PropertyValue v;
    ASSERT_TRUE(v.Set(nullptr, big));
    EXPECT_TRUE(v.IsHeld());
    EXPECT_EQ(Big::sLive, 1);
    void* block;
    // For a held value the storage starts with the address of the block. It is copied out bytewise
    // because mStorage is not declared as a pointer.
    std::memcpy(&block, v.mStorage, sizeof(block));
    EXPECT_EQ(v.GetValue(), block);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    // A null value default-constructs.
    EXPECT_EQ(v.Get<Big>()->mMadeBy, 1);
    EXPECT_EQ(v.Get<Big>()->mText, "default");
    EXPECT_GT(Memory::GetAllocatedBytes(), before);

    v.Clear();
    EXPECT_TRUE(v.IsEmpty());
    // The live count shows that the destructor ran, and the byte count below that the block was
    // released. Either could fail without the other.
    EXPECT_EQ(Big::sLive, 0);
    EXPECT_EQ(Memory::GetAllocatedBytes(), before);
}

TEST_F(PropertyValueTest, SetCopiesTheGivenValue) {
    Big source;
    source.mText = "a text long enough to live outside the string";
    PropertyValue v;
    ASSERT_TRUE(v.SetValue(source));
    EXPECT_EQ(v.Get<Big>()->mMadeBy, 2);
    // Had only the bytes been copied, both objects would share one character buffer, and this
    // assignment would disturb the held text.
    source.mText = "changed";
    EXPECT_EQ(v.Get<Big>()->mText, "a text long enough to live outside the string");
}

TEST_F(PropertyValueTest, TypeChangesDestroyTheOldValue) {
    PropertyValue v;
    ASSERT_TRUE(v.SetValue(String("first")));
    // The steps go from an in-place value to a heap block, back in place, to a block again and
    // then to empty, so the old value is released in both directions.
    ASSERT_TRUE(v.Set(nullptr, GetMetaClassDescription<Big>()));
    EXPECT_EQ(Big::sLive, 1);
    ASSERT_TRUE(v.SetValue(Vector3{1, 2, 3}));
    EXPECT_EQ(Big::sLive, 0);
    EXPECT_EQ(*v.Get<Vector3>(), (Vector3{1, 2, 3}));
    ASSERT_TRUE(v.Set(nullptr, GetMetaClassDescription<Big>()));
    // A null type is a valid request to empty the value: it succeeds, where a type that cannot be
    // made returns false.
    ASSERT_TRUE(v.Set(nullptr, nullptr));
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(Big::sLive, 0);
}

TEST_F(PropertyValueTest, CopiesAreIndependent) {
    PropertyValue a;
    ASSERT_TRUE(a.Set(nullptr, GetMetaClassDescription<Big>()));
    a.Get<Big>()->mText = "shared?";
    PropertyValue b(a);
    EXPECT_NE(b.GetValue(), a.GetValue());
    EXPECT_EQ(b.Get<Big>()->mText, "shared?");
    EXPECT_EQ(b.Get<Big>()->mMadeBy, 2);
    b.Get<Big>()->mText = "no";
    EXPECT_EQ(a.Get<Big>()->mText, "shared?");

    PropertyValue c;
    ASSERT_TRUE(c.SetValue(String("replaced")));
    c = a;
    EXPECT_EQ(c.Get<Big>()->mText, "shared?");
    // One each in a, b and c. The String that c held before was replaced, not kept beside the new
    // value.
    EXPECT_EQ(Big::sLive, 3);
    c = PropertyValue();
    EXPECT_TRUE(c.IsEmpty());
    PropertyValue fromEmpty(c);
    EXPECT_TRUE(fromEmpty.IsEmpty());
    PropertyValue& self = a;
    // Assignment must not clear the target before reading the source, since here they are one
    // object.
    a = self;
    EXPECT_EQ(a.Get<Big>()->mText, "shared?");
}

TEST_F(PropertyValueTest, ASourceInsideTheHeldValueIsCopiedFirst) {
    PropertyValue v;
    ASSERT_TRUE(v.Set(nullptr, GetMetaClassDescription<Big>()));
    v.Get<Big>()->mText = "a text long enough to live outside the string";
    // The whole value, then a part of it as a value of another type.
    ASSERT_TRUE(v.Set(v.GetValue(), v.GetType()));
    EXPECT_EQ(v.Get<Big>()->mText, "a text long enough to live outside the string");
    // The source is a member of the Big that this call replaces. The new String has to be built
    // before the old block is destroyed, or it would be read from freed memory.
    ASSERT_TRUE(v.SetValue(v.Get<Big>()->mText));
    EXPECT_EQ(Big::sLive, 0);
    ASSERT_NE(v.Get<String>(), nullptr);
    EXPECT_EQ(*v.Get<String>(), "a text long enough to live outside the string");
    // Now the source lies in the in-place storage itself, so the copy cannot be constructed
    // straight over it.
    ASSERT_TRUE(v.Set(v.GetValue(), v.GetType()));
    EXPECT_EQ(*v.Get<String>(), "a text long enough to live outside the string");
}

TEST_F(PropertyValueTest, TypesWithoutFunctionsAreZeroedAndCopiedByBytes) {
    MetaClassDescription* d = GetMetaClassDescription<Bare>();
    ASSERT_EQ(d->mTypeFunctions, nullptr);
    PropertyValue v;
    // Fills eight bytes of the storage with ones, so the zeros read below must come from Set and
    // not from storage that happened to be clear.
    ASSERT_TRUE(v.SetValue(int64_t(-1)));
    ASSERT_TRUE(v.Set(nullptr, d));
    EXPECT_EQ(v.Get<Bare>()->mA, 0);
    EXPECT_EQ(v.Get<Bare>()->mB, 0);
    const Bare source{7, 9};
    ASSERT_TRUE(v.Set(&source, d));
    EXPECT_EQ(v.Get<Bare>()->mB, 9);
}

TEST_F(PropertyValueTest, EquivalenceGoesThroughTheType) {
    PropertyValue a, b;
    EXPECT_TRUE(a.IsEquivalent(b));
    ASSERT_TRUE(a.SetValue(int32_t(5)));
    EXPECT_FALSE(a.IsEquivalent(b));
    ASSERT_TRUE(b.SetValue(int32_t(5)));
    EXPECT_TRUE(a.IsEquivalent(b));
    // The bits equal those of the signed 5, but values of different types are never compared
    // further.
    ASSERT_TRUE(b.SetValue(uint32_t(5)));
    EXPECT_FALSE(a.IsEquivalent(b));
    // Polar's own operation allows a millionth; String's default compares the text.
    ASSERT_TRUE(a.SetValue(Polar{1, 2, 3}));
    // As a float this is about 0.0000005 above 3: different bits, yet within the millionth
    // allowed.
    ASSERT_TRUE(b.SetValue(Polar{1, 2, 3.0000005f}));
    EXPECT_TRUE(a.IsEquivalent(b));
    ASSERT_TRUE(a.SetValue(String("x")));
    const String x("x");
    // This overload compares with a bare object and its type, so b, which still holds a Polar,
    // plays no part.
    EXPECT_TRUE(a.IsEquivalent(&x, GetMetaClassDescription<String>()));
    ASSERT_TRUE(a.Set(nullptr, GetMetaClassDescription<Big>()));
    ASSERT_TRUE(b.Set(nullptr, GetMetaClassDescription<Big>()));
    EXPECT_TRUE(a.IsEquivalent(b));
    b.Get<Big>()->mText = "other";
    EXPECT_FALSE(a.IsEquivalent(b));
}

TEST_F(PropertyValueTest, TheKeyCrcReadsTheHolderLayout) {
    PropertyValue v;
    ObjectCrcState state{0, false};
    // An empty holder has nothing to hash. The state is used again below, so the expected CRC also
    // depends on this call leaving it at 0.
    EXPECT_EQ(Meta::PropertyValueObjectCrc(&v, nullptr, nullptr, &state), eMetaOp_Invalid);
    const int32_t number = 1234;
    ASSERT_TRUE(v.SetValue(number));
    EXPECT_EQ(Meta::PropertyValueObjectCrc(&v, nullptr, nullptr, &state), eMetaOp_Succeed);
    EXPECT_EQ(state.mCrc, ComputeCRC32(0, &number, 4));

    ASSERT_TRUE(v.Set(nullptr, GetMetaClassDescription<Big>()));
    ObjectCrcState held{0, false};
    EXPECT_EQ(Meta::PropertyValueObjectCrc(&v, nullptr, nullptr, &held), eMetaOp_Succeed);
    // Covers the seven characters of the text alone, reached through the block's address, with no
    // terminator and nothing from the undescribed members.
    EXPECT_EQ(held.mCrc, ComputeCRC32(0, "default", 7));
}

TEST_F(PropertyValueTest, TheHolderIsADescribedType) {
    MetaClassDescription* d = GetMetaClassDescription<PropertyValue>();
    // With 40 bytes of in-place storage this leaves 8 for the rest. A holder is thus too large to
    // sit inside another one and goes to a block.
    EXPECT_EQ(d->mSize, 48u);
    EXPECT_EQ(d->GetCleanTypeName(), "PropertyValue");
    EXPECT_EQ(d->mFirstMember, nullptr);
    EXPECT_EQ(d->mFirstOperation.load(), nullptr);
    // A holder of holders copies deeply through the type functions.
    PropertyValue inner;
    ASSERT_TRUE(inner.Set(nullptr, GetMetaClassDescription<Big>()));
    PropertyValue outer;
    ASSERT_TRUE(outer.SetValue(inner));
    // One Big belongs to inner and one to the copy within outer.
    EXPECT_EQ(Big::sLive, 2);
    EXPECT_NE(outer.Get<PropertyValue>()->GetValue(), inner.GetValue());
    void* made = d->New();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(static_cast<PropertyValue*>(made)->IsEmpty());
    d->Delete(made);
}

}  // namespace

// A type that cannot be made gets no value, rather than bytes its
// operations and destruction would take for an object (a stored property
// set naming an abstract class, say); the value is left empty.
TEST_F(PropertyValueTest, ATypeThatCannotBeMadeGetsNoValue) {
    PropertyValue v;
    // Holding an int first shows that the failed Set below also drops the old value.
    ASSERT_TRUE(v.Set(nullptr, GetMetaClassDescription<int32_t>()));
    EXPECT_FALSE(v.Set(nullptr, GetMetaClassDescription<UnmadeShape>()));
    EXPECT_EQ(v.GetType(), nullptr);
    EXPECT_EQ(v.GetValue(), nullptr);
    // The engine's abstract bases construct as nothing; they get no value
    // either, made or copied.
    ASSERT_TRUE(v.Set(nullptr, GetMetaClassDescription<int32_t>()));
    EXPECT_FALSE(v.Set(nullptr, GetMetaClassDescription<ContainerInterface>()));
    EXPECT_EQ(v.GetType(), nullptr);
    DCArray<int32_t> held;
    // The array is a real object, but copying it as its abstract base could not reproduce it, so a
    // source does not make the type acceptable.
    EXPECT_FALSE(v.Set(static_cast<ContainerInterface*>(&held), GetMetaClassDescription<ContainerInterface>()));
    EXPECT_EQ(v.GetType(), nullptr);
    // Types without type functions are still made, of plain bytes.
    EXPECT_TRUE(v.Set(nullptr, GetMetaClassDescription<Bare>()));
}
