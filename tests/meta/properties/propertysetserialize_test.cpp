// PropertySet's stored form: the bytes of a small set, a round trip of every
// intrinsic type and embedded sets, version 0 names, the flag and version
// rules of a read, stored data that fails cleanly, ToolProps.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gameengine/core/math/color.h"
#include "gameengine/core/text/debugnametable.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/resources/toolprops.h"
#include "meta/propertysetfixture.h"
#include "support/goldenjson.h"
#include "support/logcapture.h"
#include "support/memorymetastream.h"
#include "support/templocation.h"

using golden::Bytes;
using golden::Join;
using golden::Text;
using golden::U32;
using golden::U64;
using propset_test::IntOf;
using propset_test::PropertySetTest;
using propset_test::Serialize;

namespace {

// Checks what PropertySet writes and what it accepts, by comparing written bytes with blocks put
// together by hand and by reading such blocks back. Members and Block build a stored set: version
// and flags, then a length-prefixed block of parents and key groups. Simple cases run on a memory
// stream that carries the set alone; cases that need older layouts, named parents or load batches
// use whole resource files. A full read is two steps on one stream, Serialize and then Finish;
// tests that look only at bytes or plain keys stop after the first.
int32_t Finish(PropertySet& set, MetaStream& stream) {
    return Meta::PerformOperation(&set, GetMetaClassDescription<PropertySet>(), nullptr,
                                  MetaOperation_SerializeFinish, &stream);
}

// The stored form names a value type by this CRC, both ahead of each key group and in a stream's
// list of type versions.
uint64_t TypeSymbol(MetaClassDescription* type) { return type->GetCleanTypeSymbol().GetCRC(); }

template <class T>
uint64_t TypeSymbolOf() {
    return TypeSymbol(GetMetaClassDescription<T>());
}

// A block: its u32 length (counting itself) and the bytes.
Bytes Block(const Bytes& content) { return Join({U32(uint32_t(content.size() + 4)), content}); }

// The members of a set as stored (version, flags).
Bytes Members(uint32_t version, uint32_t flags) { return Join({U32(version), U32(flags)}); }

// Compares bytes, not values, so -0.0 differs from 0.0 and a float must come back bit for bit.
// This suits types without padding or pointers; a String is compared with == in the tests. The
// assertion inside returns from this helper alone, and the calling test goes on.
template <class T>
void ExpectValue(PropertySet& set, Symbol key, const T& expected) {
    const T* value = set.GetKeyValue<T>(key);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::memcmp(value, &expected, sizeof(T)), 0);
}

// For one int32 key the block is 36 bytes: its length 4, parent count 4, group count 4, type CRC
// 8, key count 4, key CRC 8 and value 4. With version and flags ahead of it the set takes 44
// bytes.
TEST_F(PropertySetTest, ASetIsItsMembersThenABlockOfParentsAndTypedKeyGroups) {
    PropertySet set;
    set.SetKeyValue<int32_t>("k", 7);
    MemoryMetaStream w;
    ASSERT_EQ(Serialize(set, w), eMetaOp_Succeed);
    const Bytes expected = Join({Members(2, 0), Block(Join({U32(0), U32(1), U64(TypeSymbolOf<int32_t>()),
                                                            U32(1), U64(Symbol("k").GetCRC()), U32(7)}))});
    EXPECT_EQ(w.GetBytes(), expected);
    EXPECT_EQ(set.mPropVersion, 2);
    ASSERT_NE(w.GetStreamVersion(GetMetaClassDescription<PropertySet>()), nullptr);
}

TEST_F(PropertySetTest, KeysOfOneTypeShareAGroupInAscendingKeyOrder) {
    PropertySet set;
    set.SetKeyValue<int32_t>("one", 1);
    set.SetKeyValue<float>("half", 0.5f);
    set.SetKeyValue<String>("text", String("t"));
    set.SetKeyValue<int32_t>("two", 2);
    MemoryMetaStream w;
    ASSERT_EQ(Serialize(set, w), eMetaOp_Succeed);
    const Bytes bytes = w.GetBytes();
    uint32_t groups = 0;
    // Offset 16 skips version, flags, block length and parent count, four bytes each. Four keys of
    // three types give three groups, as the two int32 keys share one.
    std::memcpy(&groups, bytes.data() + 16, 4);
    EXPECT_EQ(groups, 3u);

    MemoryMetaStream r(bytes);
    PropertySet back;
    // The callbacks are registered before the read, on keys the set does not hold yet. Two of the
    // four stored keys are watched, so two calls are expected after the flush.
    propset_test::LogCallback* callback = Watch(back, "one", "one");
    (void)callback;
    Watch(back, "two", "two");
    ASSERT_EQ(Serialize(back, r), eMetaOp_Succeed);
    EXPECT_EQ(r.GetRemaining(), 0u);
    EXPECT_EQ(back.GetKeyCount(), 4);
    EXPECT_TRUE(back.IsEquivalentTo(set));
    // Each key read is notified as changed.
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(PropertySetTest, EveryIntrinsicTypeAndEmbeddedSetsComeBackFromTheBinaryStream) {
    PropertySet set;
    set.SetKeyValue<int8_t>("int8", -8);
    set.SetKeyValue<uint8_t>("uint8", 0xF8);
    set.SetKeyValue<int16_t>("int16", -16000);
    set.SetKeyValue<uint16_t>("uint16", 0xFEDC);
    set.SetKeyValue<int32_t>("int32", std::numeric_limits<int32_t>::min());
    set.SetKeyValue<uint32_t>("uint32", 0xFFFFFFFFu);
    set.SetKeyValue<int64_t>("int64", std::numeric_limits<int64_t>::min() + 1);
    set.SetKeyValue<uint64_t>("uint64", 0x0102030405060708ull);
    set.SetKeyValue<float>("float", 0.1f);
    set.SetKeyValue<double>("double", 1.0 / 3.0);
    set.SetKeyValue<bool>("bool", true);
    // The length 18 is passed because the text holds a zero byte at index 10; taken as a plain C
    // string it would end there, after ten characters.
    set.SetKeyValue<String>("String", String("text with \0 inside", 18));
    set.SetKeyValue<Symbol>("Symbol", Symbol("a symbol"));
    set.SetKeyValue<Vector2>("Vector2", Vector2{1.5f, -2.5f});
    set.SetKeyValue<Vector3>("Vector3", Vector3{1, 2, 3});
    set.SetKeyValue<Vector4>("Vector4", Vector4{1, 2, 3, 4});
    set.SetKeyValue<Quaternion>("Quaternion", Quaternion{0, 0, 0.5f, 0.75f});
    set.SetKeyValue<Color>("Color", Color{0.25f, 0.5f, 0.75f, 1.0f});
    PropertySet inner, innermost;
    innermost.SetKeyValue<int32_t>("deepest", 3);
    inner.SetKeyValue<double>("nested", -0.0);
    // Sets are filled from the inside out: innermost is complete before it becomes a value of
    // inner, and inner before it becomes a value of set.
    inner.SetKeyValue("innermost", innermost);
    set.SetKeyValue("inner", inner);
    set.mPropertyFlags.Set(PropertySet::eChangedByScript);

    MemoryMetaStream w;
    ASSERT_EQ(Serialize(set, w), eMetaOp_Succeed);
    MemoryMetaStream r(w.GetBytes());
    PropertySet back;
    ASSERT_EQ(Serialize(back, r), eMetaOp_Succeed);
    ASSERT_EQ(Finish(back, r), eMetaOp_Succeed);
    EXPECT_EQ(r.GetRemaining(), 0u);
    EXPECT_EQ(back.GetKeyCount(), set.GetKeyCount());
    EXPECT_TRUE(back.IsEquivalentTo(set));
    EXPECT_EQ(back.mPropertyFlags.mFlags, uint32_t(PropertySet::eChangedByScript));
    ExpectValue<int8_t>(back, "int8", -8);
    ExpectValue<uint32_t>(back, "uint32", 0xFFFFFFFFu);
    ExpectValue<uint64_t>(back, "uint64", 0x0102030405060708ull);
    ExpectValue<float>(back, "float", 0.1f);
    ExpectValue<double>(back, "double", 1.0 / 3.0);
    EXPECT_EQ(*back.GetKeyValue<String>("String"), String("text with \0 inside", 18));
    ExpectValue<Quaternion>(back, "Quaternion", Quaternion{0, 0, 0.5f, 0.75f});
    PropertySet* backInner = back.GetKeyPropertySetValue("inner", false);
    ASSERT_NE(backInner, nullptr);
    ExpectValue<double>(*backInner, "nested", -0.0);
    EXPECT_TRUE(std::signbit(*backInner->GetKeyValue<double>("nested")));
    PropertySet* backInnermost = backInner->GetKeyPropertySetValue("innermost", false);
    ASSERT_NE(backInnermost, nullptr);
    EXPECT_EQ(IntOf(*backInnermost, "deepest"), 3);
}

TEST_F(PropertySetTest, AReadTakesTheVersionAndFlagsByItsRules) {
    struct Case {
        const char* what;
        uint32_t storedVersion;
        uint32_t storedFlags;
        uint32_t flagsBefore;
        int32_t version;
        uint32_t flags;
    };
    // Stored flags are merged with those the set had before. In the last row the stored 0x1000 is
    // dropped and the set's own 0x2000 stays, giving 0x2000; in the first the stored 0x100 is
    // taken. 0xFFFFFFFF is -1 as a signed version, and like 5 it reads as 1.
    const Case cases[] = {
        {"a current version", 2, 0x100, 0, 2, 0x100},
        {"a newer version reads as the first", 5, 0, 0, 1, 0},
        {"a negative version too", 0xFFFFFFFF, 0, 0, 1, 0},
        {"the own-entry bit is never taken", 2, 0x2000000, 0, 2, 0},
        {"0x8000 keeps its value from before", 2, 0x8000, 0, 2, 0},
        {"0x8000 kept when set before", 2, 0, 0x8000, 2, 0x8000},
        {"run-time bits are never taken and stay", 2, 0x1000, 0x2000, 2, 0x2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryMetaStream r(Join({Members(c.storedVersion, c.storedFlags), Block(Join({U32(0), U32(0)}))}));
        PropertySet set;
        set.mPropertyFlags.mFlags = c.flagsBefore;
        EXPECT_EQ(Serialize(set, r), eMetaOp_Succeed);
        EXPECT_EQ(set.mPropVersion, c.version);
        EXPECT_EQ(set.mPropertyFlags.mFlags, c.flags);
    }
}

// A set that made its own cache entry keeps the bit that says so through a
// read, so that its destructor still detaches it from the entry: handles
// held elsewhere then find a failed load, not the destroyed set.
TEST_F(PropertySetTest, ASetWithItsOwnEntryKeepsItThroughARead) {
    // The bit must hold whatever the file says, so the set is read once with the stored bit clear
    // and once with it set.
    for (const uint32_t storedFlags : {0u, uint32_t(PropertySet::eOwnHandle)}) {
        SCOPED_TRACE(storedFlags);
        MemoryMetaStream r(Join({Members(2, storedFlags), Block(Join({U32(0), U32(0)}))}));
        auto* set = new PropertySet();
        // Asking for the handle is what makes the entry and sets eOwnHandle.
        const Handle<PropertySet> self = set->GetHandleToSelf();
        ASSERT_TRUE(set->mPropertyFlags.Test(PropertySet::eOwnHandle));
        EXPECT_EQ(Serialize(*set, r), eMetaOp_Succeed);
        EXPECT_TRUE(set->mPropertyFlags.Test(PropertySet::eOwnHandle));
        delete set;
        // The entry outlives the set because self still refers to it; with the bit lost in the
        // read, it would keep a pointer to the deleted set.
        HandleObjectInfo* info = self.GetObjectInfo();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->GetLoadedObject(), nullptr);
        EXPECT_TRUE(info->HasFlags(HandleObjectInfo::eLoadFailed));
    }
}

TEST_F(PropertySetTest, WritingLeavesOutRunTimeBitsAndClearsTheModifiedMark) {
    PropertySet set;
    set.mPropertyFlags.Set(PropertySet::eRunTime1000 | PropertySet::eModified | 0x100);
    MemoryMetaStream w;
    ASSERT_EQ(Serialize(set, w), eMetaOp_Succeed);
    // Of the three bits just 0x100 reaches the stream. In the set itself the write clears
    // eModified and leaves eRunTime1000 alone.
    EXPECT_EQ(w.GetBytes(), Join({Members(2, 0x100), Block(Join({U32(0), U32(0)}))}));
    EXPECT_EQ(set.mPropertyFlags.mFlags, uint32_t(PropertySet::eRunTime1000 | 0x100));
}

TEST_F(PropertySetTest, StoredSetsThatCannotBeReadFailAndKeepWhatWasRead) {
    const uint64_t int32Type = TypeSymbolOf<int32_t>();
    const uint64_t stringType = TypeSymbolOf<String>();
    // A whole key as stored, its CRC and the int32 value 1, 12 bytes in all.
    const Bytes firstKey = Join({U64(Symbol("first").GetCRC()), U32(1)});
    struct Case {
        const char* what;
        Bytes block;
        int32_t keys;  // kept
    };
    // The kept count shows where each read stops. An unknown type ends it at the second group, so
    // the first key stays. A String that fails leaves 2, because its key is already in the set
    // when the value is read. A count of 100000 against 12 remaining bytes is refused before any
    // key is made, while a count of 2 with bytes for one reads the first and then fails.
    const Case cases[] = {
        {"an unknown value type",
         Join({U32(0), U32(2), U64(int32Type), U32(1), firstKey, U64(0x1234), U32(1),
               U64(Symbol("second").GetCRC()), U32(2)}),
         1},
        // The second String's length runs past the stored bytes.
        {"a value that fails to read",
         Join({U32(0),
               U32(2),
               U64(int32Type),
               U32(1),
               firstKey,
               U64(stringType),
               U32(1),
               U64(Symbol("second").GetCRC()),
               U32(1000),
               {'x'}}),
         2},
        {"more keys than the bytes could hold", Join({U32(0), U32(1), U64(int32Type), U32(100000), firstKey}),
         0},
        {"a negative key count", Join({U32(0), U32(1), U64(int32Type), U32(0xFFFFFFFF)}), 0},
        {"a block cut short", Join({U32(0), U32(1), U64(int32Type), U32(2), firstKey}), 1},
        {"no parent list", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Whatever follows the set is still found after its block.
        MemoryMetaStream r(Join({Members(2, 0), Block(c.block), U32(0xABCD)}));
        PropertySet set;
        EXPECT_EQ(Serialize(set, r), eMetaOp_Fail);
        EXPECT_EQ(set.GetKeyCount(), c.keys);
        EXPECT_EQ(IntOf(set, "first"), c.keys ? 1 : -1);
        uint32_t after = 0;
        // The reader stands right behind the block even after a failure: the block's length, not
        // the last value read, decides where it goes on.
        EXPECT_TRUE(r.serialize_uint32(after));
        EXPECT_EQ(after, 0xABCDu);
    }
    // Here the stream ends after version and flags, so even the block length is absent.
    MemoryMetaStream truncated(Members(2, 0));
    PropertySet set;
    EXPECT_EQ(Serialize(set, truncated), eMetaOp_Fail);
}

TEST_F(PropertySetTest, TheTrailingSetIsReadAndDropped) {
    const Bytes trailing = Join({Members(2, 0), Block(Join({U32(0), U32(1), U64(TypeSymbolOf<int32_t>()),
                                                            U32(1), U64(Symbol("t").GetCRC()), U32(9)}))});
    // The flag in the members announces the extra set, which stands after the two zero counts and
    // inside the outer block. Its key t must not turn up in the set that is read.
    MemoryMetaStream r(
        Join({Members(2, PropertySet::eTrailingSet), Block(Join({U32(0), U32(0), trailing}))}));
    PropertySet set;
    EXPECT_EQ(Serialize(set, r), eMetaOp_Succeed);
    EXPECT_EQ(set.GetKeyCount(), 0);
    EXPECT_EQ(r.GetRemaining(), 0u);

    // The announced set has just a version word here, and its failure fails the outer set too.
    MemoryMetaStream bad(
        Join({Members(2, PropertySet::eTrailingSet), Block(Join({U32(0), U32(0), U32(2)}))}));
    PropertySet other;
    EXPECT_EQ(Serialize(other, bad), eMetaOp_Fail);

    // The set read keeps the bit, but writing it again leaves it out: the
    // dropped set is not there to follow.
    EXPECT_TRUE(set.mPropertyFlags.Test(PropertySet::eTrailingSet));
    MemoryMetaStream w;
    ASSERT_EQ(Serialize(set, w), eMetaOp_Succeed);
    EXPECT_EQ(w.GetBytes(), Join({Members(2, 0), Block(Join({U32(0), U32(0)}))}));
    EXPECT_TRUE(set.mPropertyFlags.Test(PropertySet::eTrailingSet));
}

TEST_F(PropertySetTest, DeeplyNestedStoredSetsAreRefused) {
    // Each level is a trailing set inside the one before.
    Bytes nested = Join({Members(2, 0), Block(Join({U32(0), U32(0)}))});
    // Each turn wraps the set built so far in another one, adding 20 bytes: version, flags, length
    // and two counts. The result is 101 sets in 2020 bytes with nothing missing, so the failure
    // comes from the depth and not from short data.
    for (int i = 0; i < 100; ++i)
        nested = Join({Members(2, PropertySet::eTrailingSet), Block(Join({U32(0), U32(0), nested}))});
    MemoryMetaStream r(nested);
    PropertySet set;
    EXPECT_EQ(Serialize(set, r), eMetaOp_Fail);
}

TEST_F(PropertySetTest, ToolPropsAreWrittenEmptyAndSkippedWhenRead) {
    ToolProps props;
    props.mbHasProps = true;
    MemoryMetaStream w;
    ASSERT_EQ(Meta::PerformOperation(&props, GetMetaClassDescription<ToolProps>(), nullptr,
                                     MetaOperation_Serialize, &w),
              eMetaOp_Succeed);
    // The flag is stored as a character, '0' or '1', not as a binary zero or one.
    EXPECT_EQ(w.GetBytes(), Bytes{'0'});
    EXPECT_FALSE(props.mbHasProps);

    PropertySet stored;
    stored.SetKeyValue<int32_t>("k", 1);
    MemoryMetaStream setWriter;
    ASSERT_EQ(Serialize(stored, setWriter), eMetaOp_Succeed);
    // A '1' is followed by a whole set, then a marker. Finding 0x55 after the read shows that the
    // skipped set was consumed to its exact end.
    MemoryMetaStream r(Join({{'1'}, setWriter.GetBytes(), U32(0x55)}));
    ToolProps read;
    EXPECT_EQ(Meta::PerformOperation(&read, GetMetaClassDescription<ToolProps>(), nullptr,
                                     MetaOperation_Serialize, &r),
              eMetaOp_Succeed);
    EXPECT_TRUE(read.mbHasProps);
    uint32_t after = 0;
    EXPECT_TRUE(r.serialize_uint32(after));
    EXPECT_EQ(after, 0x55u);
}

// A tool-only set that does not read (here: cut short) is dropped, and the
// resource holding it still loads: one log line, success.
TEST_F(PropertySetTest, ToolPropsWhoseSetDoesNotReadAreDroppedWithOneLine) {
    PropertySet stored;
    stored.SetKeyValue<int32_t>("k", 1);
    MemoryMetaStream setWriter;
    ASSERT_EQ(Serialize(stored, setWriter), eMetaOp_Succeed);
    Bytes cut = setWriter.GetBytes();
    // The set takes 44 bytes, so 22 remain: the two members, the length and both counts, then two
    // bytes of the type CRC. The block's length still promises 36 bytes, which are not there.
    cut.resize(cut.size() / 2);
    MemoryMetaStream r(Join({{'1'}, cut}));
    testsupport::LogCapture log;
    ToolProps read;
    EXPECT_EQ(Meta::PerformOperation(&read, GetMetaClassDescription<ToolProps>(), nullptr,
                                     MetaOperation_Serialize, &r),
              eMetaOp_Succeed);
    EXPECT_TRUE(read.mbHasProps);
    size_t lines = 0;
    for (const std::string& line : log.mLines)
        lines += line.find("ToolProps") != std::string::npos;
    EXPECT_EQ(lines, 1u);
}

// Streams of an older layout of PropertySet, read through its ".vers" file.
class PropertySetVersions : public TempLocationTest {
protected:
    void SetUp() override {
        Meta::RegisterEngineTypes();
        TempLocationTest::SetUp();
    }

    // The layout without mPropVersion, stored under a CRC of its own.
    uint32_t StoreLayoutWithoutVersion() {
        // A copy: the registered description has to keep its current layout, as other tests in the
        // process use it.
        SerializedVersionInfo layout = *GetMetaClassDescription<PropertySet>()->GetVersionInfo();
        // mPropVersion is the first member, so erasing it leaves a layout that starts with the
        // flags.
        layout.mMembers.erase(layout.mMembers.begin());
        // Exclusive or with a value that is not zero always gives another CRC, so this layout
        // cannot be taken for the current one.
        layout.mVersionCrc ^= 0x5A5A5A5A;
        MemoryMetaStream w;
        SerializedVersionInfo::WriteLayout(w, layout);
        // The file name is made from the type and the version CRC. A stream that names this pair
        // leads the reader to the file, so it has to be written before such a stream is read.
        WriteResource(
            SerializedVersionInfo::GetFileName(layout.mTypeSymbolCrc, layout.mVersionCrc, false).c_str(),
            BuildStreamBytes(w.GetBytes()));
        return layout.mVersionCrc;
    }
};

TEST_F(PropertySetVersions, AVersionZeroStreamNamesTypesAndKeysWithText) {
    const uint32_t crc = StoreLayoutWithoutVersion();
    // No version word leads the section, since the layout has none: the first number is the flags.
    // In the block a text takes the place of each CRC, so the first group reads as type int, one
    // key, Count, value 12.
    const Bytes section =
        Join({U32(0), Block(Join({U32(0), U32(2), Text("int"), U32(1), Text("Count"), U32(12),
                                  Text("class String"), U32(1), Text("Title"), Text("hello")}))});
    const uint64_t setType = TypeSymbolOf<PropertySet>();
    const uint32_t flagsCrc = GetMetaClassDescription<Flags>()->GetVersionInfo()->mVersionCrc;
    MetaStream r;
    // The version list pairs PropertySet with the old layout's CRC and Flags with its current one;
    // this is what makes the reader leave out mPropVersion.
    ASSERT_TRUE(AttachReader(
        r, BuildStreamBytes(section, {}, {}, 6, {{setType, crc}, {TypeSymbolOf<Flags>(), flagsCrc}})));
    PropertySet set;
    ASSERT_EQ(Serialize(set, r), eMetaOp_Succeed);
    // With no version in the stream the set ends up with 0, the version whose groups carry names
    // in place of CRCs.
    EXPECT_EQ(set.mPropVersion, 0);
    // The stored Count is found as count, because a Symbol's value does not depend on letter case.
    EXPECT_EQ(set.GetKeyType("count"), GetMetaClassDescription<MetaBuiltin<int>>());
    ASSERT_NE(set.GetKeyValue<String>("title"), nullptr);
    EXPECT_EQ(*set.GetKeyValue<String>("title"), "hello");
    EXPECT_EQ(r.GetRemaining(), 0u);
}

}  // namespace

// A value type whose older files spell its name "D3DPixelShader".
struct RenamedShaderValue {
    int32_t mId = 0;
};

// The type and its specialization stand outside the unnamed namespace, because a template can be
// specialized only in a namespace that encloses it.
QV_META_TYPE_NAME(RenamedShaderValue, "class K7PixelShader");

template <>
struct MetaType<RenamedShaderValue> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        // AddMember gets the address of this object, so it is static and outlives the call.
        static MetaMemberDescription sId;
        d->mTypeFunctions = &MetaTypeFunctionsOf<RenamedShaderValue>::kTable;
        d->AddMember(&sId, "mId", offsetof(RenamedShaderValue, mId), 0, GetMetaClassDescription<int32_t>());
    }
};

namespace {

TEST_F(PropertySetVersions, AVersionZeroTypeNameOfAnOlderSpellingFindsTheCurrentType) {
    const uint32_t crc = StoreLayoutWithoutVersion();
    MetaClassDescription* shader = GetMetaClassDescription<RenamedShaderValue>();
    const uint64_t setType = TypeSymbolOf<PropertySet>();
    const uint32_t flagsCrc = GetMetaClassDescription<Flags>()->GetVersionInfo()->mVersionCrc;
    const uint32_t shaderCrc = shader->GetVersionInfo()->mVersionCrc;
    // The first two names lead to the same registered type, one by the former spelling. The third
    // has the same D3D prefix but no current type behind it, so a prefix alone must not be enough.
    const struct {
        const char* storedName;
        bool read;
    } cases[] = {
        {"class D3DPixelShader", true},  // the former spelling of a registered type
        {"class K7PixelShader", true},   // the current one
        {"class D3DNoSuchShader", false},
    };
    for (const auto& c : cases) {
        // The value is the type's single int32 member, so 77 is expected in mId.
        const Bytes section =
            Join({U32(0), Block(Join({U32(0), U32(1), Text(c.storedName), U32(1), Text("Shader"), U32(77)}))});
        MetaStream r;
        ASSERT_TRUE(AttachReader(r, BuildStreamBytes(section, {}, {}, 6,
                                                     {{setType, crc},
                                                      {TypeSymbolOf<Flags>(), flagsCrc},
                                                      {TypeSymbol(shader), shaderCrc}})));
        PropertySet set;
        EXPECT_EQ(Serialize(set, r), c.read ? eMetaOp_Succeed : eMetaOp_Fail) << c.storedName;
        if (!c.read) continue;
        EXPECT_EQ(set.GetKeyType("shader"), shader) << c.storedName;
        ASSERT_NE(set.GetKeyValue<RenamedShaderValue>("shader"), nullptr);
        EXPECT_EQ(set.GetKeyValue<RenamedShaderValue>("shader")->mId, 77);
    }
}

// Sets stored as resources: parents by name, loaded on demand, and the
// cache entries of loaded sets and their embedded sets.
class PropertySetResources : public propset_test::PropertySetFileTest {
protected:
    // Reads a whole file into the set and finishes it.
    static int32_t ReadFile(PropertySet& set, const Bytes& file) {
        MetaStream stream;
        if (!AttachReader(stream, file)) return eMetaOp_Fail;
        const int32_t read = Serialize(set, stream);
        // Finish gets the same stream as the read and runs only after a success; a failed read
        // returns its own result.
        return read == eMetaOp_Succeed ? Finish(set, stream) : read;
    }
};

TEST_F(PropertySetResources, NamedParentsAreWrittenAndLoadedWhenTheSetIsRead) {
    PropertySet base;
    base.SetKeyValue<int32_t>("from base", 1);
    Store("base.prop", base);

    // Three parents that must stay out of the file: one flagged as generated, one flagged as never
    // written as a parent, and one with no flag but just a temporary entry.
    PropertySet generated, anonymous, neverWritten;
    generated.mPropertyFlags.Set(PropertySet::eGenerated);
    neverWritten.mPropertyFlags.Set(PropertySet::eNeverWrittenAsParent);
    anonymous.SetKeyValue<int32_t>("from anonymous", 2);
    Handle<PropertySet> unresolvable = Named("missing.prop");
    PropertySet set;
    set.SetKeyValue<int32_t>("own", 3);
    ASSERT_TRUE(set.AddParent(Named("base.prop")));
    ASSERT_TRUE(set.AddParent(generated.GetHandleToSelf()));
    ASSERT_TRUE(set.AddParent(anonymous.GetHandleToSelf()));
    ASSERT_TRUE(set.AddParent(neverWritten.GetHandleToSelf()));
    EXPECT_EQ(IntOf(set, "from base"), 1);
    const Bytes file = FileOf(set);

    PropertySet back;
    ASSERT_EQ(ReadFile(back, file), eMetaOp_Succeed);
    // Only the named parent was written; temporary entries never are.
    ASSERT_EQ(back.GetNumParents(), 1);
    EXPECT_TRUE(back.GetParentList().front().mbLinked);
    EXPECT_EQ(IntOf(back, "from base"), 1);
    EXPECT_EQ(IntOf(back, "own"), 3);
    // anonymous gave this key while the set was in memory; its absence shows that the parent's
    // keys were not copied into the file either.
    EXPECT_EQ(IntOf(back, "from anonymous"), -1);

    // A runtime set writes no parents at all.
    set.mPropertyFlags.Set(PropertySet::eRuntime);
    PropertySet runtimeBack;
    ASSERT_EQ(ReadFile(runtimeBack, FileOf(set)), eMetaOp_Succeed);
    EXPECT_EQ(runtimeBack.GetNumParents(), 0);
    EXPECT_EQ(IntOf(runtimeBack, "own"), 3);
}

// Sets read while a load batch is open wait in it unlinked (their lookups
// already reach the parents); the end of the outermost batch links them in
// the order they were read, and a set destroyed before leaves the batch.
TEST_F(PropertySetResources, SetsReadWhileALoadBatchIsOpenLinkToTheirParentsWhenItEnds) {
    PropertySet base;
    base.SetKeyValue<int32_t>("from base", 1);
    Store("base.prop", base);
    PropertySet stored;
    ASSERT_TRUE(stored.AddParent(Named("base.prop")));
    const Bytes file = FileOf(stored);
    PropertySet* parent = Named("base.prop").GetObject();
    ASSERT_NE(parent, nullptr);
    // stored has already added the parent, so the later checks count children from here and not
    // from zero.
    const int32_t childrenBefore = parent->GetNumChildren();

    PropertySet first, second;
    PropertySet::BeginLoadBatch();
    EXPECT_TRUE(PropertySet::IsLoadBatchOpen());
    ASSERT_EQ(ReadFile(first, file), eMetaOp_Succeed);
    {
        // brief joins the batch as its second set and leaves it again when the block ends. second
        // then brings the count back to 2.
        PropertySet brief;
        ASSERT_EQ(ReadFile(brief, file), eMetaOp_Succeed);
        EXPECT_EQ(PropertySet::GetLoadBatchCount(), 2);
    }
    ASSERT_EQ(ReadFile(second, file), eMetaOp_Succeed);
    // Read once more: still one entry.
    ASSERT_EQ(ReadFile(second, file), eMetaOp_Succeed);
    EXPECT_EQ(PropertySet::GetLoadBatchCount(), 2);
    for (PropertySet* set : {&first, &second}) {
        ASSERT_EQ(set->GetNumParents(), 1);
        // The parent is in the set's list, but the set is not yet among the parent's children.
        // Lookups go up the list, so base's 1 is already found.
        EXPECT_FALSE(set->GetParentList().front().mbLinked);
        EXPECT_EQ(IntOf(*set, "from base"), 1);
    }
    EXPECT_EQ(parent->GetNumChildren(), childrenBefore);

    // An inner batch ends without finishing anything.
    PropertySet::BeginLoadBatch();
    // Batches nest. This pair opens a second level and closes it, and the two waiting sets stay
    // put until the outer end.
    PropertySet::EndLoadBatch();
    EXPECT_TRUE(PropertySet::IsLoadBatchOpen());
    EXPECT_EQ(PropertySet::GetLoadBatchCount(), 2);

    PropertySet::EndLoadBatch();
    EXPECT_FALSE(PropertySet::IsLoadBatchOpen());
    EXPECT_EQ(PropertySet::GetLoadBatchCount(), 0);
    for (PropertySet* set : {&first, &second})
        EXPECT_TRUE(set->GetParentList().front().mbLinked);
    ASSERT_EQ(parent->GetNumChildren(), childrenBefore + 2);
    const PropertySet::ChildList& children = parent->GetChildList();
    // Links are added at the back of the child list, so first comes next to last and second last,
    // the order in which they were read.
    EXPECT_EQ(std::prev(children.end(), 2)->get(), &first);
    EXPECT_EQ(std::prev(children.end())->get(), &second);

    // Outside a batch a read links at once; an end without a begin is
    // logged and changes nothing.
    PropertySet third;
    ASSERT_EQ(ReadFile(third, file), eMetaOp_Succeed);
    EXPECT_TRUE(third.GetParentList().front().mbLinked);
    testsupport::LogCapture log;
    PropertySet::EndLoadBatch();
    EXPECT_FALSE(PropertySet::IsLoadBatchOpen());
    EXPECT_TRUE(log.Has("PropertySet: a load batch was ended that was not begun"));
}

// A named parent that does not load leaves the set without it; the add
// still answers success (callers go on with the set), and the log names the
// parent and the set.
TEST_F(PropertySetResources, ANamedParentThatDoesNotLoadIsLoggedAndTheAddStillSucceeds) {
    PropertySet stored;
    stored.SetKeyValue<int32_t>("stored", 1);
    Store("present.prop", stored);
    PropertySet set;
    testsupport::LogCapture log;
    // The answer true does not mean that a parent was added; the parent count of 0 tells that.
    EXPECT_TRUE(set.AddParent(Named("missing.prop")));
    EXPECT_EQ(set.GetNumParents(), 0);
    // The load's own line says the file was not found; the add's names what
    // the set is left without (a handle made from a Symbol: by its value,
    // unless its text is known from elsewhere).
    const std::string missing = DebugNameTable::Describe(Symbol("missing.prop")).c_str();
    const std::string added = "PropertySet: the parent " + missing + " of ";
    ASSERT_EQ(std::count_if(log.mLines.begin(), log.mLines.end(),
                            [&](const std::string& line) { return line.find(added) != std::string::npos; }),
              1);
    EXPECT_TRUE(log.Has("did not load; the set does not inherit from it"));

    // A parent named by text: both lines give its name with its value.
    log.mLines.clear();
    EXPECT_TRUE(set.AddParent(Handle<PropertySet>(String("Absent_Parent_By_Text.prop"))));
    // The text keeps the letter case it was given, while the number is that of the lower-case
    // name: both spellings have the same Symbol value.
    const std::string named = "\"Absent_Parent_By_Text.prop\" (" +
                              std::to_string(Symbol("absent_parent_by_text.prop").GetCRC()) + ")";
    EXPECT_TRUE(log.Has("Load: resource " + named + " was not found"));
    EXPECT_TRUE(log.Has("PropertySet: the parent " + named + " of "));
    // A parent that loads, and an empty handle (no parent named), log
    // nothing of a load or a parent (the job scheduler's one line about its
    // first job in the process may come from the load).
    log.mLines.clear();
    EXPECT_TRUE(set.AddParent(Named("present.prop")));
    EXPECT_TRUE(set.AddParent(Handle<PropertySet>()));
    // Four adds have answered true by now, and only present.prop became a parent.
    EXPECT_EQ(set.GetNumParents(), 1);
    EXPECT_EQ(IntOf(set, "stored"), 1);
    for (const std::string& line : log.mLines) {
        EXPECT_EQ(line.find("Load:"), std::string::npos) << line;
        EXPECT_EQ(line.find("PropertySet:"), std::string::npos) << line;
    }
}

TEST_F(PropertySetResources, ALoadedSetRegistersItsEmbeddedSetsAndMarksItselfModified) {
    PropertySet inner;
    inner.SetKeyValue<int32_t>("deep", 4);
    PropertySet stored;
    stored.SetKeyValue("inner", inner);
    Store("owner.prop", stored);

    Handle<PropertySet> owner = Named("owner.prop");
    PropertySet* set = owner.GetObject();
    ASSERT_NE(set, nullptr);
    // A set loaded through a handle uses that handle's entry and does not make its own.
    EXPECT_EQ(set->GetHandleObjectInfo(), owner.GetObjectInfo());
    PropertySet* embedded = set->GetKeyPropertySetValue("inner", false);
    ASSERT_NE(embedded, nullptr);
    EXPECT_TRUE(embedded->mPropertyFlags.Test(PropertySet::eEmbedded));
    ASSERT_NE(embedded->GetHandleObjectInfo(), nullptr);
    // An embedded set gets an entry named after its owner's entry and its key, so a handle to it
    // can be resolved to the very object inside the owner.
    EXPECT_EQ(embedded->GetHandleObjectInfo()->GetName(),
              Symbol(PropertySet::MakeEmbeddedName(owner.GetObjectInfo(), "inner")));
    EXPECT_EQ(embedded->GetHandleToSelf().GetObject(), embedded);

    EXPECT_FALSE(owner.GetObjectInfo()->HasFlags(HandleObjectInfo::ePersistent));
    // One change marks both sides: eModified on the set and ePersistent on its cache entry. The
    // write below takes both marks away again.
    set->SetKeyValue<int32_t>("changed", 1);
    EXPECT_TRUE(set->mPropertyFlags.Test(PropertySet::eModified));
    EXPECT_TRUE(owner.GetObjectInfo()->HasFlags(HandleObjectInfo::ePersistent));
    // Writing makes the set clean again.
    FileOf(*set);
    EXPECT_FALSE(set->mPropertyFlags.Test(PropertySet::eModified));
    EXPECT_FALSE(owner.GetObjectInfo()->HasFlags(HandleObjectInfo::ePersistent));
    // Unloading comes last, because set and embedded point into what it takes away.
    EXPECT_TRUE(owner.GetObjectInfo()->Unload());
}

// What a test loads goes when its table scope ends: the loaded set is
// destroyed, and with it the key callbacks it owns.
TEST_F(PropertySetResources, EndingTheTableScopeDestroysTheLoadedSetsAndTheirCallbacks) {
    struct Counted : propset_test::LogCallback {
        int* destroyed;
        Counted(std::vector<std::string>* log, int* d) : LogCallback("counted", log), destroyed(d) {}
        ~Counted() override { ++*destroyed; }
    };
    PropertySet stored;
    stored.SetKeyValue<int32_t>("a", 1);
    Store("held.prop", stored);
    // log and destroyed are declared outside the block, because the callback keeps pointers to
    // them until the table is reset.
    std::vector<std::string> log;
    int destroyed = 0;
    {
        Handle<PropertySet> held = Named("held.prop");
        ASSERT_NE(held.GetObject(), nullptr);
        held.GetObject()->AddKeyCallback("a", new Counted(&log, &destroyed));
    }
    // Dropping the local handle does not unload the set, so the callback is still alive.
    EXPECT_EQ(destroyed, 0);
    mTable.reset();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(PropertySetResources, StoredSetsThatListEachOtherAsParentsDoNotLoopLookups) {
    // Each file names the other as its parent.
    for (const auto& [name, other] : {std::pair{"a.prop", "b.prop"}, std::pair{"b.prop", "a.prop"}}) {
        PropertySet parent;
        // Makes an entry for the other file without loading it; while a.prop is built, b.prop has
        // not been written yet.
        HandleObjectInfo* info = HandleObjectTable::FindOrCreate(ResourceAddress(Symbol(other)),
                                                                 GetMetaClassDescription<PropertySet>());
        Handle<PropertySet> h;
        h.AdoptObjectInfo(info);
        PropertySet set;
        set.SetKeyValue<int32_t>(name, 1);
        // Built by hand: AddParent would load the other file first.
        MemoryMetaStream w;
        ASSERT_EQ(Serialize(set, w), eMetaOp_Succeed);
        Bytes section = w.GetBytes();
        // The empty parent list (count 0 at offset 12) becomes one handle.
        MemoryMetaStream handleWriter;
        ASSERT_EQ(Meta::PerformOperation(&h, GetMetaClassDescription<Handle<PropertySet>>(), nullptr,
                                         MetaOperation_Serialize, &handleWriter),
                  eMetaOp_Succeed);
        // A parent count of 1 followed by the handle's stored bytes, to stand where the four bytes
        // of count 0 were.
        const Bytes handle = Join({U32(1), handleWriter.GetBytes()});
        section.erase(section.begin() + 12, section.begin() + 16);
        section.insert(section.begin() + 12, handle.begin(), handle.end());
        uint32_t blockSize = 0;
        std::memcpy(&blockSize, section.data() + 8, 4);
        // The old count's four bytes were already in the block length, so it grows by the size of
        // the new list less 4. A list of 12 bytes, for example, would add 8.
        blockSize += uint32_t(handle.size() - 4);
        std::memcpy(section.data() + 8, &blockSize, 4);
        const uint32_t flagsCrc = GetMetaClassDescription<Flags>()->GetVersionInfo()->mVersionCrc;
        const uint32_t setCrc = GetMetaClassDescription<PropertySet>()->GetVersionInfo()->mVersionCrc;
        WriteResource(name, BuildStreamBytes(
                                section, {}, {}, 6,
                                {{TypeSymbolOf<PropertySet>(), setCrc}, {TypeSymbolOf<Flags>(), flagsCrc}}));
    }
    Handle<PropertySet> a = Named("a.prop");
    // Loading a.prop leads to b.prop, which names a.prop again, so the load itself has to end as
    // well.
    PropertySet* set = a.GetObject();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(IntOf(*set, "a.prop"), 1);
    EXPECT_EQ(IntOf(*set, "b.prop"), 1);
    // A key that neither set holds is the hard case: no hit ends the search early, so it has to
    // stop by itself when the parents lead back to a set already visited.
    EXPECT_EQ(IntOf(*set, "nowhere"), -1);
    EXPECT_EQ(set->GetKeyOwner("nowhere", true).GetObject(), nullptr);
    EXPECT_FALSE(set->ExistKeyInParents("nowhere"));
    std::set<uint64_t> keys;
    set->GetKeys(keys, true);
    EXPECT_EQ(keys.size(), 2u);
    // The std::set above drops repeats, so it has exactly two keys. This count is checked against
    // a lower bound alone.
    EXPECT_GE(set->GetNumKeys(true), 2);
    PropertySet* b = Named("b.prop").GetObject();
    ASSERT_NE(b, nullptr);
    // Neither may become the other's ancestor through AddParent either.
    EXPECT_FALSE(b->AddParent(a));
    // A change is passed on to inheriting sets, and here each inherits from the other; the test
    // ends only if that stops too.
    set->SetKeyValue<int32_t>("a.prop", 2);
    PropertySet::FlushPendingCallbacks();
}

}  // namespace

namespace {

// The JSON object stream carries the same stored form.
TEST_F(PropertySetTest, TheJsonStreamCarriesASetWithFloatsAndDoublesExact) {
    // Values that a short decimal form would damage: fractions with no exact binary form, the sign
    // of zero, the smallest and largest numbers. 16777217 is 2^24 + 1, which a float cannot hold,
    // so the literal is already 16777216.
    const float floats[] = {0.1f,
                            1.0f / 3.0f,
                            -0.0f,
                            std::numeric_limits<float>::min(),
                            std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::max(),
                            16777217.0f,
                            -123.456f};
    // 9007199254740993 is 2^53 + 1 and becomes 9007199254740992 as a double.
    const double doubles[] = {0.1,
                              1.0 / 3.0,
                              -0.0,
                              std::numeric_limits<double>::min(),
                              std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::max(),
                              9007199254740993.0,
                              1e-300,
                              2.5};
    PropertySet set;
    // Keys are named by index, f0 to f7 and d0 to d8, so the checks below can rebuild the same
    // names.
    for (size_t i = 0; i < std::size(floats); ++i)
        set.SetKeyValue<float>(Symbol(("f" + std::to_string(i)).c_str()), floats[i]);
    for (size_t i = 0; i < std::size(doubles); ++i)
        set.SetKeyValue<double>(Symbol(("d" + std::to_string(i)).c_str()), doubles[i]);
    set.SetKeyValue<uint32_t>("uint32", 0xFFFFFFFFu);
    set.SetKeyValue<uint64_t>("uint64", 1);
    set.SetKeyValue<int64_t>("int64", std::numeric_limits<int64_t>::min());
    set.SetKeyValue<int8_t>("int8", -128);
    set.SetKeyValue<bool>("bool", true);
    // Characters that JSON has to escape, and a two-byte UTF-8 letter.
    set.SetKeyValue<String>("String", String("quote \" and \\ and \xc3\xa9"));
    set.SetKeyValue<Symbol>("Symbol", Symbol("name"));
    set.SetKeyValue<Vector3>("Vector3", Vector3{0.1f, 0.2f, 0.3f});
    PropertySet inner;
    inner.SetKeyValue<float>("inner float", 0.7f);
    set.SetKeyValue("inner", inner);

    golden::JsonWriter writer;
    ASSERT_EQ(Serialize(set, writer.Stream()), eMetaOp_Succeed);
    const String text = writer.Close();
    ASSERT_FALSE(text.empty());

    golden::JsonReader reader(text);
    ASSERT_TRUE(reader.Attached());
    PropertySet back;
    ASSERT_EQ(Serialize(back, reader.Stream()), eMetaOp_Succeed);
    ASSERT_EQ(Finish(back, reader.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(back.GetKeyCount(), set.GetKeyCount());
    for (size_t i = 0; i < std::size(floats); ++i) {
        SCOPED_TRACE(i);
        // The comparison is by bytes, so even the last bit and the sign of -0.0 must survive the
        // text form.
        ExpectValue<float>(back, Symbol(("f" + std::to_string(i)).c_str()), floats[i]);
    }
    for (size_t i = 0; i < std::size(doubles); ++i) {
        SCOPED_TRACE(i);
        ExpectValue<double>(back, Symbol(("d" + std::to_string(i)).c_str()), doubles[i]);
    }
    ExpectValue<uint32_t>(back, "uint32", 0xFFFFFFFFu);
    ExpectValue<uint64_t>(back, "uint64", 1);
    ExpectValue<int64_t>(back, "int64", std::numeric_limits<int64_t>::min());
    ExpectValue<int8_t>(back, "int8", -128);
    ExpectValue<Vector3>(back, "Vector3", Vector3{0.1f, 0.2f, 0.3f});
    EXPECT_EQ(*back.GetKeyValue<String>("String"), String("quote \" and \\ and \xc3\xa9"));
    EXPECT_EQ(*back.GetKeyValue<Symbol>("Symbol"), Symbol("name"));
    PropertySet* backInner = back.GetKeyPropertySetValue("inner", false);
    ASSERT_NE(backInner, nullptr);
    ExpectValue<float>(*backInner, "inner float", 0.7f);
    EXPECT_TRUE(back.IsEquivalentTo(set));
}

TEST_F(PropertySetTest, AJsonDocumentThatEndsEarlyIsNotASet) {
    PropertySet set;
    set.SetKeyValue<int32_t>("k", 1);
    golden::JsonWriter writer;
    ASSERT_EQ(Serialize(set, writer.Stream()), eMetaOp_Succeed);
    const String text = writer.Close();
    // Two characters are cut from the end, so the document is not closed. The reader refuses it
    // when attaching, before any set is read.
    golden::JsonReader reader(String(text.c_str(), text.size() - 2));
    EXPECT_FALSE(reader.Attached());
}

}  // namespace
