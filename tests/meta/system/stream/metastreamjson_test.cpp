// The JSON object stream: the stored form of every intrinsic type, exact
// round trips of reals, reading conversions, plain documents, missing data,
// the version table, rewinding, raw bytes, what a read leaves unread, and
// documents it refuses.
#include "gameengine/meta/system/stream/metastreamjson.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "gameengine/core/text/json.h"
#include "gameengine/meta/system/containers/dcarrayimpl.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/stream/datastream.h"
#include "support/goldenjson.h"
#include "support/memorymetastream.h"

using golden::Document;
using golden::JsonReader;
using golden::JsonWriter;
using golden::Keys;
using golden::Wide;

namespace {

// Every member starts at zero, false or empty, so a default-constructed object read into by a test
// shows which values came from the document.
struct JsonIntrinsics {
    int8_t mInt8 = 0;
    uint8_t mUInt8 = 0;
    int16_t mInt16 = 0;
    uint16_t mUInt16 = 0;
    int32_t mInt32 = 0;
    uint32_t mUInt32 = 0;
    int64_t mInt64 = 0;
    uint64_t mUInt64 = 0;
    float mFloat = 0.0f;
    double mDouble = 0.0;
    bool mBool = false;
    String mText;
    Symbol mName;
    DCArray<float> mFloats;
    DCArray<double> mDoubles;
};

// A small class for the tests of member lookup: three members of two types, so a value filed under
// the wrong name is noticed.
struct JsonPair {
    int32_t mFirst = 0;
    String mSecond;
    int32_t mThird = 0;
};

}  // namespace

// The name macros and the MetaType specializations below must stand before the first use of
// GetMetaClassDescription on these two types, since C++ does not allow a template to be
// specialized after it has been implicitly instantiated.
QV_META_TYPE_NAME(JsonIntrinsics, "struct JsonIntrinsics");
QV_META_TYPE_NAME(JsonPair, "struct JsonPair");

template <>
struct MetaType<JsonIntrinsics> {
    // DCArray is not standard-layout, so offsets come from an instance.
    template <class M>
    static int64_t At(M JsonIntrinsics::*member) {
        // The offset is the distance in bytes from the start of a live object to the member inside
        // it. The probe lives for this call alone, so the result must be a number and not a
        // pointer.
        const JsonIntrinsics probe;
        return reinterpret_cast<const char*>(&(probe.*member)) - reinterpret_cast<const char*>(&probe);
    }
    static void RegisterMetaClass(MetaClassDescription* d) {
        // Static storage keeps the addresses handed to AddMember valid after this returns. The
        // bound must cover the highest index used below: a new member needs a new slot, a larger
        // bound and a new entry in the expected text of the stored-form test.
        static MetaMemberDescription s[15];
        using R = JsonIntrinsics;
        d->mTypeFunctions = &MetaTypeFunctionsOf<R>::kTable;
        // The stored-form test expects the members in this order, from mInt8 to mDoubles, so
        // moving a call changes the text it compares with.
        d->AddMember(&s[0], "mInt8", At(&R::mInt8), 0, GetMetaClassDescription<int8_t>());
        d->AddMember(&s[1], "mUInt8", At(&R::mUInt8), 0, GetMetaClassDescription<uint8_t>());
        d->AddMember(&s[2], "mInt16", At(&R::mInt16), 0, GetMetaClassDescription<int16_t>());
        d->AddMember(&s[3], "mUInt16", At(&R::mUInt16), 0, GetMetaClassDescription<uint16_t>());
        d->AddMember(&s[4], "mInt32", At(&R::mInt32), 0, GetMetaClassDescription<int32_t>());
        d->AddMember(&s[5], "mUInt32", At(&R::mUInt32), 0, GetMetaClassDescription<uint32_t>());
        d->AddMember(&s[6], "mInt64", At(&R::mInt64), 0, GetMetaClassDescription<int64_t>());
        d->AddMember(&s[7], "mUInt64", At(&R::mUInt64), 0, GetMetaClassDescription<uint64_t>());
        d->AddMember(&s[8], "mFloat", At(&R::mFloat), 0, GetMetaClassDescription<float>());
        d->AddMember(&s[9], "mDouble", At(&R::mDouble), 0, GetMetaClassDescription<double>());
        d->AddMember(&s[10], "mBool", At(&R::mBool), 0, GetMetaClassDescription<bool>());
        d->AddMember(&s[11], "mText", At(&R::mText), 0, GetMetaClassDescription<String>());
        d->AddMember(&s[12], "mName", At(&R::mName), 0, GetMetaClassDescription<Symbol>());
        d->AddMember(&s[13], "mFloats", At(&R::mFloats), 0, GetMetaClassDescription<DCArray<float>>());
        d->AddMember(&s[14], "mDoubles", At(&R::mDoubles), 0, GetMetaClassDescription<DCArray<double>>());
    }
};

template <>
struct MetaType<JsonPair> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription s[3];
        d->mTypeFunctions = &MetaTypeFunctionsOf<JsonPair>::kTable;
        // With no DCArray among the members, offsetof does here and no probe object is needed.
        d->AddMember(&s[0], "mFirst", offsetof(JsonPair, mFirst), 0, GetMetaClassDescription<int32_t>());
        d->AddMember(&s[1], "mSecond", offsetof(JsonPair, mSecond), 0, GetMetaClassDescription<String>());
        d->AddMember(&s[2], "mThird", offsetof(JsonPair, mThird), 0, GetMetaClassDescription<int32_t>());
    }
};

namespace {

class MetaStreamJsonTest : public ::testing::Test {
protected:
    // GoogleTest calls this before each test of the fixture, so the engine's types are registered
    // even when a single test is run by itself.
    void SetUp() override { Meta::RegisterEngineTypes(); }
};

// Values that expose a wrong width or sign: 200 does not fit an int8, 60000 does not fit an int16,
// and 0xFFFFFFFF has its sign bit set. The text holds a quote and a newline, which JSON has to
// escape.
JsonIntrinsics Sample() {
    JsonIntrinsics r;
    r.mInt8 = -5;
    r.mUInt8 = 200;
    r.mInt16 = -300;
    r.mUInt16 = 60000;
    r.mInt32 = -7;
    r.mUInt32 = 0xFFFFFFFFu;
    r.mInt64 = -2;
    r.mUInt64 = 1;
    r.mFloat = 0.1f;
    r.mDouble = 1.0 / 3.0;
    r.mBool = true;
    r.mText = "a\"b\n";
    r.mName = Symbol(uint64_t(0x0102030405060708));
    r.mFloats.PushBack(1.0f);
    r.mDoubles.PushBack(-2.5);
    return r;
}

// ---------------------------------------------------------------------------
// Stored form

TEST_F(MetaStreamJsonTest, TheStoredFormOfEveryIntrinsicType) {
    JsonIntrinsics r = Sample();
    const String text = golden::WrittenJson(r);
    // The 64-bit texts can be checked by hand: -2 is seven FF bytes and one FE, which Base64 turns
    // into ten slashes, a 4 and one padding sign. In the arrays, the 1 under "Stream Data" is the
    // element count, and the element itself keeps its decimal point as 1.0.
    const String expected = Document(
        nullptr,
        "<mInt8>:-5,<mUInt8>:200,<mInt16>:-300,<mUInt16>:60000,<mInt32>:-7,"
        // uint32 is written as its signed 32-bit value.
        "<mUInt32>:-1,"
        // 64-bit values are Base64 text of their bytes, most significant first.
        "<mInt64>:\"//////////4=\",<mUInt64>:\"AAAAAAAAAAE=\","
        // Reals are the shortest text that reads back as the same value.
        "<mFloat>:0.1,<mDouble>:0.3333333333333333,<mBool>:true,<mText>:\"a\\\"b\\n\","
        "<mName>:\"AQIDBAUGBwg=\","
        R"(<mFloats>:{"Stream Data":[1],<DCArray>:[1.0]},<mDoubles>:{"Stream Data":[1],<DCArray>:[-2.5]})",
        {GetMetaClassDescription<JsonIntrinsics>()});
    EXPECT_EQ(text, expected);

    // Reading into a fresh object makes each comparison below depend on the text, because no value
    // in Sample equals its member's default.
    JsonIntrinsics back;
    ASSERT_EQ(golden::ReadJson(text, back), eMetaOp_Succeed);
    EXPECT_EQ(back.mInt8, -5);
    EXPECT_EQ(back.mUInt8, 200);
    EXPECT_EQ(back.mInt16, -300);
    EXPECT_EQ(back.mUInt16, 60000);
    EXPECT_EQ(back.mInt32, -7);
    EXPECT_EQ(back.mUInt32, 0xFFFFFFFFu);
    EXPECT_EQ(back.mInt64, -2);
    EXPECT_EQ(back.mUInt64, 1u);
    // Exact equality is meant here: the nearest float to 0.1 has to return with no tolerance.
    EXPECT_EQ(back.mFloat, 0.1f);
    EXPECT_EQ(back.mDouble, 1.0 / 3.0);
    EXPECT_TRUE(back.mBool);
    EXPECT_EQ(back.mText, "a\"b\n");
    EXPECT_EQ(back.mName, Symbol(uint64_t(0x0102030405060708)));
    ASSERT_EQ(back.mFloats.GetSize(), 1);
    EXPECT_EQ(back.mFloats[0], 1.0f);
    ASSERT_EQ(back.mDoubles.GetSize(), 1);
    EXPECT_EQ(back.mDoubles[0], -2.5);
}

TEST_F(MetaStreamJsonTest, ExtremeValuesOfEveryTypeRoundTripExactly) {
    JsonIntrinsics r;
    r.mInt8 = INT8_MIN;
    r.mUInt8 = UINT8_MAX;
    r.mInt16 = INT16_MIN;
    r.mUInt16 = UINT16_MAX;
    r.mInt32 = INT32_MIN;
    // The lowest value with the top bit set. Stored as a signed 32-bit number it is -2147483648,
    // which has to come back as 2147483648.
    r.mUInt32 = 0x80000000u;
    r.mInt64 = INT64_MIN;
    r.mUInt64 = UINT64_MAX;
    r.mFloat = std::numeric_limits<float>::denorm_min();
    r.mDouble = std::numeric_limits<double>::max();
    // The length is given because the fourth byte is zero: built from a plain C string, the text
    // would end after three bytes instead of ten. The bytes FF and FE are also not valid UTF-8, so
    // the text must survive as raw bytes.
    r.mText = String("\xff\xfe\x01\x00 bytes", 10);
    r.mName = Symbol("agent_name");
    // Several of these sit on the edges of the format: 16777217 is 2^24 + 1 and already becomes
    // 16777216 as a float, 1e-45f is the smallest denormal, and the infinities and the NaN have no
    // number form in standard JSON.
    const float floats[] = {0.1f, 1.0f / 3.0f, -0.0f, 16777217.0f, 3.4028235e38f, 1.17549435e-38f, 1e-45f,
                            123456.789f,
                            // Its shortest text read as a double rounds to a neighbour.
                            7.038531e-26f, std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    // The same edges for doubles: 9007199254740993 is 2^53 + 1 and is held as 9007199254740992,
    // and 4.9e-324 is the smallest denormal.
    const double doubles[] = {0.1,
                              1.0 / 3.0,
                              -0.0,
                              9007199254740993.0,
                              1.7976931348623157e308,
                              2.2250738585072014e-308,
                              4.9e-324,
                              1e23,
                              std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    for (float f : floats)
        r.mFloats.PushBack(f);
    for (double d : doubles)
        r.mDoubles.PushBack(d);

    JsonIntrinsics back;
    ASSERT_EQ(golden::ReadJson(golden::WrittenJson(r), back), eMetaOp_Succeed);
    EXPECT_EQ(back.mInt8, INT8_MIN);
    EXPECT_EQ(back.mUInt8, UINT8_MAX);
    EXPECT_EQ(back.mInt16, INT16_MIN);
    EXPECT_EQ(back.mUInt16, UINT16_MAX);
    EXPECT_EQ(back.mInt32, INT32_MIN);
    EXPECT_EQ(back.mUInt32, 0x80000000u);
    EXPECT_EQ(back.mInt64, INT64_MIN);
    EXPECT_EQ(back.mUInt64, UINT64_MAX);
    EXPECT_EQ(back.mFloat, r.mFloat);
    EXPECT_EQ(back.mDouble, r.mDouble);
    EXPECT_EQ(back.mText, r.mText);
    EXPECT_EQ(back.mName, Symbol("agent_name"));
    // The loop indexes both arrays by the size of the written one, so unequal sizes must end the
    // test here.
    ASSERT_EQ(back.mFloats.GetSize(), r.mFloats.GetSize());
    // Bits are compared instead of values: a NaN is unequal to itself, and -0.0 equals 0.0, which
    // would hide a lost sign.
    for (int32_t i = 0; i < r.mFloats.GetSize(); ++i)
        EXPECT_EQ(std::memcmp(&back.mFloats[i], &r.mFloats[i], sizeof(float)), 0) << "float " << i;
    ASSERT_EQ(back.mDoubles.GetSize(), r.mDoubles.GetSize());
    for (int32_t i = 0; i < r.mDoubles.GetSize(); ++i)
        EXPECT_EQ(std::memcmp(&back.mDoubles[i], &r.mDoubles[i], sizeof(double)), 0) << "double " << i;
}

// Readers take every real as a double: a float's text must come back as the
// same float through one (every float was tried once; this samples them).
TEST_F(MetaStreamJsonTest, FloatTextsReadBackThroughADouble) {
    // Seed of a xorshift generator. It must not be zero, since shifts and exclusive-ors of zero
    // stay zero. Being fixed, it gives the same patterns on every run, so a failure can be
    // repeated.
    uint32_t state = 0x9E3779B9u;
    // Patterns put in by hand, because random ones would hardly hit them: 0x15AE43FD is the
    // 7.038531e-26 of the previous test, 0x95AE43FD is its negative, then come the largest finite
    // float, the smallest denormal and negative zero.
    std::vector<uint32_t> patterns = {0x15AE43FDu, 0x95AE43FDu, 0x7F7FFFFFu, 0x00000001u, 0x80000000u};
    for (int i = 0; i < 200000; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        patterns.push_back(state);
    }
    for (const uint32_t bits : patterns) {
        float value = 0;
        std::memcpy(&value, &bits, sizeof(value));
        // Patterns whose exponent bits are all set are infinities or NaNs; they are left to the
        // round trip test above.
        if (!std::isfinite(value)) continue;
        char text[32];
        // The text is handled by its length from here on, and a length of zero would mean that
        // nothing was formatted.
        const size_t length = Json::FormatFloat(value, text, sizeof(text));
        ASSERT_GT(length, 0u);
        double read = 0;
        ASSERT_EQ(std::from_chars(text, text + length, read).ec, std::errc()) << text;
        // The cast to float is undefined for a double beyond the range of float. The shortest text
        // of the largest float, 3.4028235e38, read as a double lies slightly above that float, so
        // in this case the original value is taken instead of the cast.
        const float back = std::fabs(read) > double(std::numeric_limits<float>::max()) ? value : float(read);
        // Comparing bytes keeps the sign of zero in the check, which the pattern 0x80000000
        // depends on.
        ASSERT_EQ(std::memcmp(&back, &value, sizeof(value)), 0) << text;
    }
}

TEST_F(MetaStreamJsonTest, APlainDocumentKeepsOnlyObjectsOfOneValue) {
    JsonWriter writer(MetaStream_JSON::eDocument_Plain);
    MetaStream_JSON& s = writer.Stream();
    int one = 1, two = 2, three = 3;
    // Values inside an object carry no names. One value can stand directly as the object's value,
    // giving 3 for "single", while the two in "pair" have no place in a plain document and leave
    // an empty object.
    s.BeginObject("pair", nullptr);
    s.serialize_int(one);
    s.serialize_int(two);
    s.EndObject("pair");
    s.BeginObject("single", nullptr);
    s.serialize_int(three);
    s.EndObject("single");
    EXPECT_EQ(writer.Close(), Keys("{<pair>:{},<single>:3}"));
}

TEST_F(MetaStreamJsonTest, RewindingOverwritesTheValuesInPlace) {
    JsonWriter writer;
    MetaStream_JSON& s = writer.Stream();
    int a = 1, b = 2, c = 9, d = 10, e = 11;
    s.serialize_int(a);
    s.serialize_int(b);
    // Positions count values, not bytes: two integers written, position 2.
    EXPECT_EQ(s.GetPos(), 2u);
    EXPECT_EQ(s.SetPos(0), 0u);
    s.serialize_int(c);
    EXPECT_EQ(s.GetPos(), 1u);
    // Past the next new value the position does not go.
    EXPECT_EQ(s.SetPos(7), 2u);
    s.serialize_int(d);
    s.SetPos(1);
    s.serialize_int(e);
    // Traced: 1,2 is rewound to 0 and becomes 9,2; SetPos(7) stops at 2, so 10 is appended and
    // gives 9,2,10; SetPos(1) then replaces the 2 with 11. Rewinding drops none of the values
    // behind the new position.
    EXPECT_EQ(writer.Close(), Document("9,11,10", nullptr));
}

TEST_F(MetaStreamJsonTest, RawBytesAreBase64Values) {
    JsonWriter writer;
    MetaStream_JSON& s = writer.Stream();
    const uint8_t first[] = {1, 2, 3};
    const uint8_t second[] = {4, 5, 6, 7};
    EXPECT_EQ(s.WriteData(first, 3), 3u);
    // The serialize calls serve both directions, so they take a mutable pointer even when writing;
    // hence the casts.
    EXPECT_TRUE(s.serialize_bytes(const_cast<uint8_t*>(second), 4));
    EXPECT_TRUE(s.serialize_bytes(const_cast<uint8_t*>(first), 3));
    const String text = writer.Close();
    // Each call makes one value of its own, however short. Three bytes fill four Base64 characters
    // exactly, while four bytes need eight with two padding signs.
    EXPECT_EQ(text, Document(R"("AQID","BAUGBw==","AQID")", nullptr));

    JsonReader reader(text);
    ASSERT_TRUE(reader.Attached());
    MetaStream_JSON& r = reader.Stream();
    // At most the bytes asked for are kept; the value is used up either way.
    uint8_t two[2] = {};
    // The first value holds 1, 2, 3. Two bytes are kept and the 3 is lost with its value, so the
    // next read starts at the 4 of the second value.
    EXPECT_EQ(r.ReadData(two, 2), 2u);
    EXPECT_EQ(two[1], 2);
    // A stream of data gathers values until it has the bytes asked for.
    Ptr<DataStream> data;
    r.ReadDataStream(data, 6);
    ASSERT_TRUE(data);
    // Six bytes take the whole second value, 4 to 7, and the first two bytes of the third. The
    // rest of the third value is used up as well.
    EXPECT_EQ(ReadAll(data), (MemoryMetaStream::Bytes{4, 5, 6, 7, 1, 2}));
    r.ReadDataStream(data, 6);
    // With no values left the pointer is cleared, although it held a stream from the call before.
    EXPECT_FALSE(data);
}

// The bytes a data stream presents are a buffer the stream keeps as its
// object data, one per stream handed out, under the empty name.
TEST_F(MetaStreamJsonTest, DataStreamsPresentBuffersTheStreamKeeps) {
    JsonWriter writer;
    const uint8_t bytes[] = {9, 8, 7};
    EXPECT_EQ(writer.Stream().WriteData(bytes, 3), 3u);
    EXPECT_EQ(writer.Stream().WriteData(bytes, 2), 2u);
    JsonReader reader(writer.Close());
    ASSERT_TRUE(reader.Attached());
    MetaStream_JSON& r = reader.Stream();
    EXPECT_EQ(r.GetObjDataCount(), 0);
    Ptr<DataStream> first, second;
    r.ReadDataStream(first, 3);
    r.ReadDataStream(second, 2);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(r.GetObjDataCount(), 2);
    MetaClassDescription* type = GetMetaClassDescription<JSONBuffer>();
    EXPECT_EQ(type->GetCleanTypeName(), "JSONBuffer");
    // Both buffers have the same type and name, and the lookup returns the one added first: its
    // size is 3, where the second holds 2 bytes.
    const auto* held = static_cast<JSONBuffer*>(r.FindObjData(type, Symbol()));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->mSize, 3u);
    // The streams are read after both have been created, which shows that making the second did
    // not disturb the bytes of the first.
    EXPECT_EQ(ReadAll(first), (MemoryMetaStream::Bytes{9, 8, 7}));
    EXPECT_EQ(ReadAll(second), (MemoryMetaStream::Bytes{9, 8}));
}

// ---------------------------------------------------------------------------
// Reading

TEST_F(MetaStreamJsonTest, StoredValuesConvertToTheTypeRead) {
    // One stored text and what each of five readers must make of it.
    struct Case {
        const char* stored;
        int32_t asInt;
        uint32_t asUInt32;
        int8_t asInt8;
        float asFloat;
        bool asBool;
    };
    // Reals lose their fraction toward zero, so -3.9 gives -3, which is 0xFFFFFFFD unsigned. An
    // int8 keeps the low byte: 300 - 256 = 44. 4294967295.0 is capped at INT32_MAX as an int, fits
    // a uint32 exactly, and as a float rounds to 2^32. Any number but zero is true.
    const Case cases[] = {
        {"3.9", 3, 3, 3, 3.9f, true},
        {"-3.9", -3, 0xFFFFFFFDu, -3, -3.9f, true},
        {"300", 300, 300, 44, 300.0f, true},
        {"-1", -1, 0xFFFFFFFFu, -1, -1.0f, true},
        {"4294967295.0", INT32_MAX, 0xFFFFFFFFu, -1, 4294967296.0f, true},
        {"0", 0, 0, 0, 0.0f, false},
        {"true", 1, 1, 1, 1.0f, true},
        {"false", 0, 0, 0, 0.0f, false},
    };
    for (const Case& c : cases) {
        const String value = String(c.stored);
        // A read uses up its value, so the text is repeated once for each of the five reads.
        const String text =
            Keys(("{<v>:[" + value + "," + value + "," + value + "," + value + "," + value + "]}").c_str());
        JsonReader reader(text);
        ASSERT_TRUE(reader.Attached()) << c.stored;
        MetaStream_JSON& r = reader.Stream();
        // 77 is in none of the expected columns, so a number the read leaves untouched fails its
        // comparison.
        int asInt = 77;
        uint32_t asUInt32 = 77;
        int8_t asInt8 = 77;
        float asFloat = 77;
        bool asBool = false;
        // Each element of the array is one object of one value.
        r.BeginObject("v", nullptr);
        // Because value is declared auto&, decltype(value) is a reference to the argument's own
        // type, so the member pointer has to match it exactly: an int8_t cannot be paired with
        // serialize_int. The token from BeginAnonObject goes back to EndAnonObject for the same
        // element.
        auto element = [&r](auto& value, bool (MetaStream::*read)(decltype(value))) {
            const uint32_t token = r.BeginAnonObject(nullptr);
            EXPECT_TRUE((r.*read)(value));
            r.EndAnonObject(token);
        };
        element(asInt, &MetaStream::serialize_int);
        element(asUInt32, &MetaStream::serialize_uint32);
        element(asInt8, &MetaStream::serialize_int8);
        element(asFloat, &MetaStream::serialize_float);
        element(asBool, &MetaStream::serialize_bool);
        r.EndObject("v");
        EXPECT_EQ(asInt, c.asInt) << c.stored;
        EXPECT_EQ(asUInt32, c.asUInt32) << c.stored;
        EXPECT_EQ(asInt8, c.asInt8) << c.stored;
        EXPECT_EQ(asFloat, c.asFloat) << c.stored;
        EXPECT_EQ(asBool, c.asBool) << c.stored;
        // Truncating, wrapping and capping count as ordinary conversions, not as errors of the
        // stream.
        EXPECT_FALSE(r.ReportErrors()) << c.stored;
    }
}

TEST_F(MetaStreamJsonTest, AValueOfAnotherKindIsDroppedAndTheTargetKept) {
    JsonReader reader(Document(R"("text",5,"next")", nullptr));
    ASSERT_TRUE(reader.Attached());
    MetaStream_JSON& r = reader.Stream();
    int number = 4;
    // A failed read still uses up its value. The int read takes "text" and fails, the String read
    // then takes 5 and fails, and the next String read finds "next".
    EXPECT_FALSE(r.serialize_int(number));
    EXPECT_EQ(number, 4);
    String text = "kept";
    EXPECT_FALSE(r.serialize_String(text));
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(r.serialize_String(text));
    EXPECT_EQ(text, "next");
}

TEST_F(MetaStreamJsonTest, AnAbsentObjectReadsAsMissingAndAnEmptyOneAsCorrupt) {
    JsonReader reader(Keys(R"({<present>:{},<other>:1})"));
    ASSERT_TRUE(reader.Attached());
    MetaStream_JSON& r = reader.Stream();
    int value = 5;
    String text = "kept";
    // Inside an object the document lacks, reads return true and leave their targets alone, so the
    // caller's defaults stand and no error is recorded.
    r.BeginObject("absent", nullptr);
    EXPECT_TRUE(r.serialize_int(value));
    EXPECT_TRUE(r.serialize_String(text));
    r.EndObject("absent");
    EXPECT_EQ(value, 5);
    EXPECT_EQ(text, "kept");
    // Checked before the empty object is read, so the result speaks for the absent one alone.
    EXPECT_FALSE(r.ReportErrors());

    // This object exists but holds no value. The target is kept here too, but the read returns
    // false and the stream reports an error.
    r.BeginObject("present", nullptr);
    EXPECT_FALSE(r.serialize_int(value));
    r.EndObject("present");
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(r.ReportErrors());
    // The objects already read are gone; the rest is still there.
    EXPECT_EQ(r.GetStoredItemsLeft(), 2u);
}

TEST_F(MetaStreamJsonTest, BoolsReadFromOneAndZero) {
    JsonReader reader(Keys("{<a>:1,<b>:0,<c>:true}"));
    ASSERT_TRUE(reader.Attached());
    // Each start value is the opposite of the expected one, so a read that leaves its target alone
    // cannot pass.
    bool values[3] = {false, true, false};
    const char* names[3] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        reader.Stream().BeginObject(names[i], nullptr);
        EXPECT_TRUE(reader.Stream().serialize_bool(values[i]));
        reader.Stream().EndObject(names[i]);
    }
    EXPECT_TRUE(values[0]);
    EXPECT_FALSE(values[1]);
    EXPECT_TRUE(values[2]);
}

TEST_F(MetaStreamJsonTest, MembersAreFoundByNameInAnyOrder) {
    JsonPair expected;
    expected.mFirst = 1;
    expected.mSecond = "two";
    expected.mThird = 3;
    const String inOrder = Keys(R"({<mFirst>:1,<mSecond>:"two",<mThird>:3})");
    const String reversed = Keys(R"({<mThird>:3,<mSecond>:"two",<mFirst>:1})");
    const String shuffled = Keys(R"({<mSecond>:"two",<mUnknown>:[1,2],<mThird>:3,<mFirst>:1})");
    // The third text also has a key no member claims, with an array as its value; it is passed
    // over without failing the read or shifting the members after it.
    for (const String& text : {inOrder, reversed, shuffled}) {
        JsonPair back;
        ASSERT_EQ(golden::ReadJson(text, back), eMetaOp_Succeed) << text.c_str();
        EXPECT_EQ(back.mFirst, 1) << text.c_str();
        EXPECT_EQ(back.mSecond, "two") << text.c_str();
        EXPECT_EQ(back.mThird, 3) << text.c_str();
    }
    // A member the document lacks keeps its value.
    JsonPair partial;
    partial.mFirst = 42;
    ASSERT_EQ(golden::ReadJson(Keys("{<mThird>:3}"), partial), eMetaOp_Succeed);
    EXPECT_EQ(partial.mFirst, 42);
    EXPECT_EQ(partial.mThird, 3);
}

// What a read leaves of the text is listed: keys no member asked for,
// wherever they stand, and elements past a stored count, each with its JSON
// pointer (keys as parsed, elements by index) and the offset of its key (of
// an element's value). Members the text lacks, and what was read, are not.
TEST_F(MetaStreamJsonTest, WhatAReadLeavesUnreadIsListedWithItsPlace) {
    // Each key's text, quoted ("<name>" becomes the quoted key) and bare.
    const String unknownQuoted = Keys("<mUnknown>"), extraQuoted = Keys("<mExtra>");
    // Drops the first and last character, the quotes, because a JSON pointer holds the key without
    // them.
    const auto bare = [](const String& quoted) { return String(quoted.c_str() + 1, quoted.size() - 2); };
    const String unknown = bare(unknownQuoted), extra = bare(extraQuoted), list = bare(Keys("<DCArray>"));
    struct Unread {
        String mPointer;
        String mAt;  // the text the offset is at (its first occurrence)
    };
    // The read is run by hand, not through golden::ReadJson, because the list has to be fetched
    // from the reader while it is still alive. This holds for the two helpers below as well.
    const auto pair = [](const String& text) {
        JsonReader reader(text);
        JsonPair back;
        EXPECT_EQ(Perform(back, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
        return reader.Stream().GetUnreadObjects();
    };
    const auto array = [](const String& text) {
        JsonReader reader(text);
        DCArray<JsonPair> back;
        EXPECT_EQ(Perform(back, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
        return reader.Stream().GetUnreadObjects();
    };
    const auto ints = [](const String& text) {
        JsonReader reader(text);
        DCArray<int32_t> back;
        EXPECT_EQ(Perform(back, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
        return reader.Stream().GetUnreadObjects();
    };
    // The stored count is 1 and the single element is an object. The unknown key in it holds a
    // member's name, yet one entry is expected: what lies inside an unread value is not listed
    // again.
    const String nested = Document("1", "<DCArray>:[{<mFirst>:1,<mExtra>:{<mFirst>:2},<mThird>:3}]");
    // The helpers capture nothing, so a unary plus turns each into the plain function pointer kept
    // in read. A JSON pointer writes "/" as ~1 and "~" as ~0, so a/b~c appears as a~1b~0c.
    // "mFirst" given as ordinary text does not match the member and is listed. With a count of 1
    // the 8 at index 1 is left over; searching for "8]" ties the match to that element.
    const struct {
        const char* what;
        String text;
        std::vector<MetaStream_JSON::UnreadObject> (*read)(const String&);
        std::vector<Unread> unread;
    } cases[] = {
        {"all read", Keys(R"({<mFirst>:1,<mSecond>:"two",<mThird>:3})"), +pair, {}},
        {"a member missing", Keys(R"({<mThird>:3})"), +pair, {}},
        {"an unknown key", Keys(R"({<mSecond>:"two",<mUnknown>:[1,2],<mThird>:3})"), +pair,
         {{"/" + unknown, unknownQuoted}}},
        {"a key as text", Keys(R"({"mFirst":1,<mThird>:3,"a/b~c":{"x":1}})"), +pair,
         {{"/mFirst", "\"mFirst\""}, {"/a~1b~0c", "\"a/b~c\""}}},
        {"a key inside an element", nested, +array, {{"/" + list + "/0/" + extra, extraQuoted}}},
        {"an element past the count", Document("1", "<DCArray>:[7,8]"), +ints, {{"/" + list + "/1", "8]"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<MetaStream_JSON::UnreadObject> unread = c.read(c.text);
        ASSERT_EQ(unread.size(), c.unread.size()) << c.text.c_str();
        for (size_t i = 0; i < unread.size(); ++i) {
            EXPECT_EQ(unread[i].mPointer, c.unread[i].mPointer);
            // The offset counts from the start of the whole text and, for a key, falls on its
            // opening quote, as the searched text includes the quotes.
            EXPECT_EQ(unread[i].mOffset, uint64_t(c.text.find(c.unread[i].mAt))) << c.text.c_str();
        }
    }
    // Nothing is listed outside a read.
    JsonWriter writer;
    JsonPair written;
    ASSERT_EQ(Perform(written, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    EXPECT_TRUE(writer.Stream().GetUnreadObjects().empty());
}

TEST_F(MetaStreamJsonTest, ElementsOfAnArrayOfObjectsReadInOrder) {
    DCArray<JsonIntrinsics> items;
    // Each element gets values of its own, so swapped or repeated elements would show.
    for (int i = 0; i < 3; ++i) {
        JsonIntrinsics r;
        r.mInt32 = i + 10;
        r.mText = String(i);
        r.mFloats.PushBack(float(i));
        items.PushBack(r);
    }
    DCArray<JsonIntrinsics> back;
    ASSERT_EQ(golden::ReadJson(golden::WrittenJson(items), back), eMetaOp_Succeed);
    ASSERT_EQ(back.GetSize(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i].mInt32, i + 10);
        EXPECT_EQ(back[i].mText, String(i));
        // A size of 1 also shows that the floats of one element do not pile up in the next.
        ASSERT_EQ(back[i].mFloats.GetSize(), 1);
        EXPECT_EQ(back[i].mFloats[0], float(i));
    }
}

TEST_F(MetaStreamJsonTest, AStoredCountLargerThanTheDocumentIsRefused) {
    DCArray<int32_t> a;
    // The count claims a million elements where two are present. The read fails, and the capacity
    // still being zero shows that no memory was reserved on the word of the count.
    EXPECT_EQ(golden::ReadJson(Document("1000000", "<DCArray>:[1,2]"), a), eMetaOp_Fail);
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(a.GetCapacity(), 0);
}

// ---------------------------------------------------------------------------
// The version table

TEST_F(MetaStreamJsonTest, TheVersionTableIsReadWhetherItsKeyIsTextOrSymbol) {
    // The same opening twice, differing in the form of the key: ordinary text first, then the form
    // Keys produces.
    const String bodies[] = {R"({"_metaVersionInfo":)", Keys("{<_metaVersionInfo>:")};
    for (const String& start : bodies) {
        // The table is stored like any array: a count of 1, then one entry whose values are the
        // type's symbol, 0x1234, and its version, 77. An ordinary object follows it.
        const String text = start + Keys(R"({"Stream Data":[1],<DCArray>:[{"Stream Data":[")") +
                            Wide(0x1234) + Keys(R"(",77]}]},<v>:5})");
        JsonReader reader(text, MetaStream_JSON::eDocument_Plain);
        ASSERT_TRUE(reader.Attached()) << text.c_str();
        MetaStream_JSON& r = reader.Stream();
        // The reader was opened as plain; finding the table in the text is what switches it to
        // versioned.
        EXPECT_EQ(r.GetDocumentMode(), MetaStream_JSON::eDocument_Versioned);
        const MetaVersionInfo* v = r.GetStreamVersionBySymbol(0x1234);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->mVersionCrc, 77u);
        // In a versioned document a class the table does not name has no version, so the lookup
        // gives null.
        EXPECT_EQ(r.GetStreamVersionBySymbol(0x5678), nullptr);
        int value = 0;
        // The table must not be in the way of the data: the object behind it is still found by
        // name.
        r.BeginObject("v", nullptr);
        EXPECT_TRUE(r.serialize_int(value));
        r.EndObject("v");
        EXPECT_EQ(value, 5);
    }
}

TEST_F(MetaStreamJsonTest, ClassesWrittenAreRecordedAndReadBack) {
    JsonIntrinsics r = Sample();
    const String text = golden::WrittenJson(r);
    JsonReader reader(text);
    ASSERT_TRUE(reader.Attached());
    MetaClassDescription* d = GetMetaClassDescription<JsonIntrinsics>();
    const MetaVersionInfo* v = reader.Stream().GetStreamVersion(d);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->mVersionCrc, d->GetVersionInfo()->mVersionCrc);

    // A plain document has no table: every class reads as its running version.
    JsonReader plain(golden::WrittenJson(r, MetaStream_JSON::eDocument_Plain),
                     MetaStream_JSON::eDocument_Plain);
    ASSERT_TRUE(plain.Attached());
    EXPECT_EQ(plain.Stream().GetDocumentMode(), MetaStream_JSON::eDocument_Plain);
    v = plain.Stream().GetStreamVersion(d);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->mVersionCrc, d->GetVersionInfo()->mVersionCrc);
}

// ---------------------------------------------------------------------------
// Writing and attaching

TEST_F(MetaStreamJsonTest, ATextLongerThanTheLimitFailsTheWrite) {
    // The length of a document holding one text is the text's plus a constant.
    JsonWriter probe;
    String small = "x";
    probe.Stream().serialize_String(small);
    const uint64_t overhead = probe.Close().size() - 1;

    // The longest document allowed and one a single byte longer, so both sides of the limit are
    // covered.
    for (const uint64_t total : {MetaStream_JSON::kMaxTextBytes, MetaStream_JSON::kMaxTextBytes + 1}) {
        JsonWriter writer;
        String text(size_t(total - overhead), 'x');
        // Writing the value succeeds in both rounds. The limit shows at Close, which gives an
        // empty text and a length of zero for the longer one.
        EXPECT_TRUE(writer.Stream().serialize_String(text));
        const String written = writer.Close();
        if (total <= MetaStream_JSON::kMaxTextBytes) {
            EXPECT_EQ(writer.ClosedLength(), total);
            EXPECT_EQ(written.size(), total);
        } else {
            EXPECT_EQ(writer.ClosedLength(), 0u);
            EXPECT_TRUE(written.empty());
        }
    }
}

TEST_F(MetaStreamJsonTest, TooDeepADocumentIsNeitherWrittenNorRead) {
    JsonWriter writer;
    // The addresses are made from i + 1, so they differ from level to level and none is null. No
    // object lives there, so they must not be followed.
    for (int i = 0; i < 200; ++i)
        writer.Stream().BeginObject("level", reinterpret_cast<const void*>(uintptr_t(i + 1)));
    int value = 1;
    writer.Stream().serialize_int(value);
    for (int i = 0; i < 200; ++i)
        writer.Stream().EndObject("level");
    // As with the length limit, the refusal shows on closing: no text at all, not one cut off at
    // some level.
    EXPECT_TRUE(writer.Close().empty());
    EXPECT_EQ(writer.ClosedLength(), 0u);

    String deep;
    // One level more than the parser allows. The braces balance and the innermost value is
    // complete, so depth is the only reason left to refuse the text.
    for (int i = 0; i < MetaStream_JSON::kMaxParseDepth + 1; ++i)
        deep += Keys("{<a>:");
    deep += "1";
    for (int i = 0; i < MetaStream_JSON::kMaxParseDepth + 1; ++i)
        deep += "}";
    EXPECT_FALSE(JsonReader(deep).Attached());
}

TEST_F(MetaStreamJsonTest, TextThatIsNotADocumentFailsTheAttach) {
    // 4294967297 is 2^32 + 1 written as an integer. A large number written as a real is accepted,
    // as 4294967295.0 is in the conversion test.
    const char* texts[] = {
        "",                         // an empty stream
        "{",                        // cut short
        "{\"1\":1",                 // cut short after a complete value
        "{\"1\":}",                 // malformed
        "{\"1\":4294967297}",       // an integer beyond 32 bits
        "5",                        // not an object
        "{\"Stream Data\":[[1]]}",  // containers inside the values
        "{\"Stream Data\":[{\"1\":2}]}",
    };
    for (const char* text : texts)
        EXPECT_FALSE(JsonReader(text).Attached()) << text;
}

TEST_F(MetaStreamJsonTest, CommentsAndTextAfterTheDocumentAreAccepted) {
    // The line break ends the second comment, so the closing brace after it still counts. Whatever
    // follows that brace is ignored.
    JsonReader reader(Keys("/* stored */ {<v>: 7 // the value\n} trailing"));
    ASSERT_TRUE(reader.Attached());
    int value = 0;
    reader.Stream().BeginObject("v", nullptr);
    EXPECT_TRUE(reader.Stream().serialize_int(value));
    EXPECT_EQ(value, 7);
}

TEST_F(MetaStreamJsonTest, AWriterLeftOpenIsWrittenWhenDestroyed) {
    // The target is held outside the block below, so it outlives the writer and can be read after
    // the writer is gone.
    Ptr<DataStream> target = MakeMemoryStream({});
    {
        MetaStream_JSON stream;
        bool compress = false;
        ASSERT_TRUE(stream.Attach(target, MetaStream::eMode_Write, &compress));
        int value = 3;
        stream.serialize_int(value);
        EXPECT_EQ(stream.GetStreamType(), 1);
        // The size is still zero after a value has been written, while the writer is open.
        EXPECT_EQ(stream.GetSize(), 0u);
        EXPECT_FALSE(stream.BeginDebugSection());
        EXPECT_FALSE(stream.BeginAsyncSection());
    }
    // Must come after the block: leaving it destroys the writer, and with no explicit close that
    // is what puts the text into the target.
    const MemoryMetaStream::Bytes bytes = ReadAll(target);
    EXPECT_EQ(String(reinterpret_cast<const char*>(bytes.data()), bytes.size()), Document("3", nullptr));
}

TEST_F(MetaStreamJsonTest, AWriterWithoutAStreamHandsOutItsText) {
    MetaStream_JSON stream(MetaStream_JSON::eDocument_Plain);
    // With no target given, the writer keeps the text itself until it is detached.
    ASSERT_TRUE(stream.BeginWrite(nullptr, nullptr));
    stream.BeginObject("v", nullptr);
    int value = 3;
    stream.serialize_int(value);
    stream.EndObject("v");
    Ptr<DataStream> text;
    // Closing fills the pointer with a stream holding the finished text and leaves the writer in
    // closed mode.
    stream.CloseAndDetachStream(text);
    ASSERT_TRUE(text);
    const MemoryMetaStream::Bytes bytes = ReadAll(text);
    EXPECT_EQ(String(reinterpret_cast<const char*>(bytes.data()), bytes.size()), Keys("{<v>:3}"));
    EXPECT_EQ(stream.GetMode(), MetaStream::eMode_Closed);
}

}  // namespace
