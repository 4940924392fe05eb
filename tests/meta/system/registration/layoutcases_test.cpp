// The particular promises of the layout tables: a value stored without a
// block inside its host, a set running the default object CRC, the own
// conversions and text reading, the keyframed String values' member order and
// the stepped String's stored form, new container elements at their defaults.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "gameengine/animation/walk/guide.h"
#include "gameengine/meta/system/containers/containerinterface.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/types/metavaluetypes.h"
#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/resource/archives/archiverecords.h"
#include "support/goldenjson.h"
#include "support/goldenstream.h"
#include "support/performoperation.h"

namespace layoutcases_test {

// A matrix between two numbers, to see where its bytes lie.
struct Framed {
    // The plain numbers on both sides of the matrix act as markers: a length or padding written
    // around it would shift the bytes of mAfter.
    int32_t mBefore = 0;
    Matrix4 mMatrix;
    int32_t mAfter = 0;
};

}  // namespace layoutcases_test

QV_META_TYPE_NAME(layoutcases_test::Framed, "struct Framed");

// Specializes the global MetaType template, so it stands outside the test namespace and names
// Framed in full.
template <>
struct MetaType<layoutcases_test::Framed> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        using F = layoutcases_test::Framed;
        // Static, because AddMember receives the addresses of these entries and they must stay
        // valid after this function returns.
        static MetaMemberDescription s[3];
        d->mTypeFunctions = &MetaTypeFunctionsOf<F>::kTable;
        // The order of the AddMember calls is the member order the expected bytes follow: number,
        // matrix, number.
        d->AddMember(&s[0], "mBefore", offsetof(F, mBefore), 0, GetMetaClassDescription<int32_t>());
        d->AddMember(&s[1], "mMatrix", offsetof(F, mMatrix), 0, GetMetaClassDescription<Matrix4>());
        d->AddMember(&s[2], "mAfter", offsetof(F, mAfter), 0, GetMetaClassDescription<int32_t>());
    }
};

namespace layoutcases_test {

using golden::Bytes;
using golden::F32;
using golden::Join;
using golden::U32;

// The cast keeps the bit pattern, so -1 becomes 0xFFFFFFFF and negative numbers can use the
// unsigned helper.
Bytes I32(int32_t v) { return U32(uint32_t(v)); }

class LayoutCases : public ::testing::Test {
protected:
    // GoogleTest calls this before each test of the fixture, so one run of the program requests
    // registration repeatedly; the call has to bear that.
    void SetUp() override { Meta::RegisterEngineTypes(); }
};

// Takes a non-const reference because the same serialize operation also reads into objects. The
// check is an EXPECT, since GoogleTest's ASSERT macros cannot be used in a function that returns a
// value; after a failure the caller still gets whatever was written.
template <class T>
Bytes Written(T& object) {
    golden::Writer writer;
    EXPECT_EQ(Perform(object, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    return writer.Written();
}

// The argument's static type S selects the source description, so 2.5f is offered as a float and
// int32_t(6) as an int32_t. The source is taken by value: the request points at this copy, which
// lives until Perform has returned.
template <class T, class S>
int32_t Convert(T& object, S source) {
    ConvertFromRequest request{&source, GetMetaClassDescription<S>()};
    return Perform(object, MetaOperation_ConvertFrom, &request);
}

TEST_F(LayoutCases, MatrixAsAMemberTakesNoBlock) {
    Framed framed;
    framed.mBefore = 7;
    framed.mAfter = 9;
    Bytes floats;
    for (int i = 0; i < 16; ++i) {
        // Row i / 4, column i % 4: i = 6 puts 7.0f into m[1][2], and i = 15 puts 16.0f into
        // m[3][3].
        framed.mMatrix.m[i / 4][i % 4] = float(i + 1);
        floats = Join({floats, F32(float(i + 1))});
    }
    // Sixteen floats right after the first number: no length before them.
    EXPECT_EQ(Written(framed), Join({I32(7), floats, I32(9)}));
    // Both numbers start at 0 here, so mAfter becomes 9 only if reading the matrix consumed
    // exactly its 64 bytes. The whole input is 4 + 64 + 4 = 72 bytes.
    Framed back;
    golden::Reader reader(Written(framed));
    ASSERT_EQ(Perform(back, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(reader.Left(), 0u);
    EXPECT_EQ(back.mAfter, 9);
    EXPECT_EQ(back.mMatrix.m[3][3], 16.0f);
}

TEST_F(LayoutCases, DependentResourceSetRunsTheDefaultObjectCrc) {
    MetaClassDescription* type = GetMetaClassDescription<Set<Meta::DependentResource>>();
    // This gives the comparison below its meaning: with no operation of its own registered,
    // Perform has to reach the default to succeed.
    EXPECT_EQ(type->FindOperation(MetaOperation_ObjectCrc), nullptr);
    Set<Meta::DependentResource> set;
    Meta::DependentResource entry;
    entry.mResourceName = Symbol("crate.k7bullet");
    entry.mMetaClassDescriptionCrc = 0x1234;
    // With an entry inserted, both checksums cover real content and not just an empty set.
    set.insert(entry);
    // Each run gets a fresh state; with a shared one the second result could depend on the first.
    ObjectCrcState viaOperation;
    ObjectCrcState viaDefault;
    EXPECT_EQ(Perform(set, MetaOperation_ObjectCrc, &viaOperation), eMetaOp_Succeed);
    EXPECT_EQ(Meta::DefaultObjectCrc(&set, type, nullptr, &viaDefault), eMetaOp_Succeed);
    EXPECT_EQ(viaOperation.mCrc, viaDefault.mCrc);
}

TEST_F(LayoutCases, GuideTakesItsTimeFromAFloat) {
    Guide guide;
    // A value other than the default shows that the conversion sets the time alone and does not
    // replace the whole guide.
    guide.m_Bitfield = 5;
    EXPECT_EQ(Convert(guide, 2.5f), eMetaOp_Succeed);
    EXPECT_EQ(guide.m_Time, 2.5f);
    EXPECT_EQ(guide.m_Bitfield, 5);
    // Any other source goes to the default conversion, which takes none of
    // these and leaves the guide.
    Guide other;
    // Differs from the 2.5 already in the guide, so a copy made despite the failure result would
    // show in the time.
    other.m_Time = 4.0f;
    EXPECT_EQ(Convert(guide, other), eMetaOp_Fail);
    EXPECT_EQ(Convert(guide, int32_t(6)), eMetaOp_Fail);
    EXPECT_EQ(guide.m_Time, 2.5f);
    EXPECT_EQ(guide.m_AutoActRole, 0);
    // Empty braces leave the request without a source or a source type; the operation must answer
    // failure for it too.
    ConvertFromRequest empty{};
    EXPECT_EQ(Perform(guide, MetaOperation_ConvertFrom, &empty), eMetaOp_Fail);
}

TEST_F(LayoutCases, AutoActStatusTakesItsStatusFromAnInt) {
    AutoActStatus status;
    EXPECT_EQ(Convert(status, int32_t(3)), eMetaOp_Succeed);
    EXPECT_EQ(status.m_Status, 3);
    AutoActStatus other;
    other.m_Status = 8;
    EXPECT_EQ(Convert(status, other), eMetaOp_Fail);
    EXPECT_EQ(Convert(status, 1.5f), eMetaOp_Fail);
    // C++ would turn a bool into an int silently, but here the source keeps its own description,
    // so it is refused like the float.
    EXPECT_EQ(Convert(status, true), eMetaOp_Fail);
    EXPECT_EQ(status.m_Status, 3);
}

TEST_F(LayoutCases, TextAlignmentReadsItsNames) {
    struct Case {
        const char* text;
        int32_t before;
        int32_t after;
    };
    // The recognized names give 1, 2, 4, 8, 16 and 32, one bit each, and "None" gives 0, which is
    // why it starts from 5. The remaining rows keep their starting value: an unknown word, a
    // different case, empty text and a trailing space do not match.
    const Case cases[] = {
        {"Centered", 0, 2}, {"Left Justified", 0, 1}, {"Right Justified", 0, 4},
        {"Top", 0, 8},      {"Middle", 0, 16},        {"Bottom", 0, 32},
        {"None", 5, 0},     {"Sideways", 5, 5},       {"centered", 9, 9},
        {"", 9, 9},         {"Bottom ", 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TextAlignmentType alignment{c.before};
        String text(c.text);
        // The result is 1 for unknown text as well, so a caller cannot learn from it whether a
        // name matched; only the stored value tells.
        EXPECT_EQ(Perform(alignment, MetaOperation_FromString, &text), 1);
        EXPECT_EQ(alignment.mAlignmentType, c.after);
    }
    // No text of its own: the default ToString.
    EXPECT_EQ(GetMetaClassDescription<TextAlignmentType>()->FindOperation(MetaOperation_ToString), nullptr);
}

KeyframedValue<String> OpenKeys() {
    KeyframedValue<String> value;
    value.mMinVal = "a";
    value.mMaxVal = "z";
    KeyframedValue<String>::Sample sample;
    sample.mTime = 0.5f;
    // Deliberately not 1, the value a last sample has after reading, so the tests can tell a
    // stored reciprocal from a recomputed one.
    sample.mRecipTimeToNextSample = 0.25f;
    sample.mbInterpolateToNextKey = false;
    sample.mTangentMode = eTangentStepped;
    sample.mValue = "open";
    value.mSamples.AddElement(0, nullptr, &sample, nullptr);
    return value;
}

// The length counts its own four bytes: a block around one U32 starts with 8, and an empty one
// would hold just the number 4.
Bytes Block(std::initializer_list<Bytes> parts) {
    const Bytes inner = Join(parts);
    return Join({U32(uint32_t(inner.size() + 4)), inner});
}

// The base parts first (the interface part stores nothing), then the range
// and the samples: time, interpolation flag, tangent mode, value.
Bytes OpenKeysBytes() {
    // The nested blocks at the start are the two base parts. The inner one holds the 8-byte name
    // and 4-byte flags, so its length is 16 and the outer one's is 20. Within the sample only the
    // String value has a block; time, flag and tangent mode lie bare after the count.
    return Join(
        {Block({Block({golden::U64(0), U32(0)})}), Block({golden::Text("a")}), Block({golden::Text("z")}),
         Block({U32(1), F32(0.5f), Bytes{'0'}, I32(eTangentStepped), Block({golden::Text("open")})})});
}

TEST_F(LayoutCases, KeyframedStringStoresItsSamplesWithoutTheReciprocal) {
    KeyframedValue<String> value = OpenKeys();
    EXPECT_EQ(Written(value), OpenKeysBytes());

    const std::vector<String> events = golden::WrittenStructure(value);
    // Only neighbouring repeats are dropped, which is enough for members opened twice in a row. A
    // second sample would list its four members again.
    std::vector<String> members;
    for (const String& e : events)
        if (std::strncmp(e.c_str(), "begin ", 6) == 0 &&
            (members.empty() || members.back() != e))  // each member opens twice
            members.push_back(e);
    const std::vector<String> expected{"begin Baseclass_AnimatedValueInterface<T>",
                                       "begin Baseclass_AnimationValueInterfaceBase",
                                       "begin mName",
                                       "begin mFlags",
                                       "begin mMinVal",
                                       "begin mMaxVal",
                                       "begin mSamples",
                                       "begin DCArray",
                                       "begin mTime",
                                       "begin mbInterpolateToNextKey",
                                       "begin mTangentMode",
                                       "begin mValue"};
    EXPECT_EQ(members, expected);

    KeyframedValue<String> back;
    golden::Reader reader(OpenKeysBytes());
    // Reading must have succeeded, and the size must be 1, before element 0 is touched below.
    ASSERT_EQ(Perform(back, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
    ASSERT_EQ(back.mSamples.GetSize(), 1);
    EXPECT_EQ(back.mSamples[0].mValue, String("open"));
    EXPECT_FALSE(back.mSamples[0].mbInterpolateToNextKey);
    // Recomputed after reading: the last sample's reciprocal is 1.
    EXPECT_EQ(back.mSamples[0].mRecipTimeToNextSample, 1.0f);
}

TEST_F(LayoutCases, SteppedStringStoresWhatItsBaseStores) {
    KeyframedValueSteppedString stepped;
    // OpenKeys returns the base type, so the cast selects the base's assignment and fills just
    // that part of the object.
    static_cast<KeyframedValue<String>&>(stepped) = OpenKeys();
    // Its one member is the base part: the base's bytes in the base's block.
    EXPECT_EQ(Written(stepped), Block({OpenKeysBytes()}));
    const String steppedJson = golden::WrittenJson(stepped);
    // In JSON too its one member, keyed by the base part's name, holds the base.
    const std::string baseKey =
        "\"" + std::to_string(Symbol("Baseclass_KeyframedValue<String>").GetCRC()) + "\"";
    // Looks for the key anywhere in the text; that the base's data really lies under it is shown
    // by the reading below.
    EXPECT_NE(std::strstr(steppedJson.c_str(), baseKey.c_str()), nullptr);
    KeyframedValueSteppedString fromJson;
    ASSERT_EQ(golden::ReadJson(steppedJson, fromJson), eMetaOp_Succeed);
    // Written deduces its type from this reference, so it writes the base's description, without
    // the outer block the stepped type adds.
    KeyframedValue<String>& fromJsonBase = fromJson;
    EXPECT_EQ(Written(fromJsonBase), OpenKeysBytes());

    KeyframedValueSteppedString back;
    golden::Reader reader(Block({OpenKeysBytes()}));
    ASSERT_EQ(Perform(back, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(reader.Left(), 0u);
    KeyframedValue<String>& backBase = back;
    EXPECT_EQ(Written(backBase), OpenKeysBytes());
}

TEST_F(LayoutCases, NewContainerElementsStartAtTheirDefaults) {
    DCArray<K7TextureRecords::RegionStreamHeader> faces;
    // The value pointer is null, unlike in OpenKeys, so the container itself has to construct the
    // element.
    faces.AddElement(0, nullptr, nullptr, nullptr);
    ASSERT_EQ(faces.GetSize(), 1);
    const K7TextureRecords::RegionStreamHeader& face = faces[0];
    EXPECT_EQ(face.mFaceIndex, 0);
    EXPECT_EQ(face.mMipIndex, 0);
    // The one default here that is not zero: an element merely cleared to zero bytes would fail on
    // it.
    EXPECT_EQ(face.mMipCount, 1);
    EXPECT_EQ(face.mDataSize, 0);
    EXPECT_EQ(face.mPitch, 0);
    EXPECT_EQ(face.mSlicePitch, 0);

    DCArray<QVArchive2::ResourceEntry> entries;
    entries.AddElement(0, nullptr, nullptr, nullptr);
    ASSERT_EQ(entries.GetSize(), 1);
    const QVArchive2::ResourceEntry& entry = entries[0];
    EXPECT_EQ(entry.mNameSymbol, 0u);
    EXPECT_EQ(entry.mOffset, 0u);
    EXPECT_EQ(entry.mSize, 0u);
    EXPECT_EQ(entry.mNamePage, 0u);
    EXPECT_EQ(entry.mPageOffset, 0u);
}

}  // namespace layoutcases_test
