// Class layout versions: the version CRC, the running layout, ".vers" file
// names, the ".vers" formats and the stored-layout cache over a location.
#include "gameengine/meta/system/stream/serializedversioninfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "support/memorymetastream.h"
#include "support/templocation.h"

using golden::Bytes;
using golden::Join;
using golden::Text;
using golden::U32;
using golden::U64;

namespace {

// The second test on the running layout uses this type's one int32 to spell out the expected CRC
// bytes by hand. Tweaked has the same member, so the two CRCs differ only by what Tweaked's own
// operation adds.
struct Foo {
    int32_t mA = 0;
};
// Its own version operation continues the default CRC over one more byte.
struct Tweaked {
    int32_t mA = 0;
};

}  // namespace

// The leading "class " does not reach the type symbol: the tests find this type under
// Symbol("Foo"). These names and the MetaType specializations stand outside the unnamed namespace,
// since a specialization must be declared in a namespace that encloses its template.
QV_META_TYPE_NAME(Foo, "class Foo");
QV_META_TYPE_NAME(Tweaked, "struct Tweaked");

template <>
struct MetaType<Foo> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        // Static because the class description keeps a pointer to the member instead of a copy.
        // The tests below rely on that when they change a member's flags after AddMember and see
        // the CRC change.
        static MetaMemberDescription sA;
        d->AddMember(&sA, "mA", 0, 0, GetMetaClassDescription<int32_t>());
    }
};

// The default computation has to run first: it fills the SerializedVersionInfo passed as userData,
// and its mVersionCrc is then the starting value for the extra byte. The default's result is
// handed on unchanged.
int32_t TweakedVersionCrc(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData) {
    const int32_t result = MetaClassDescription::ComputeVersionCrc(object, d, m, userData);
    auto* info = static_cast<SerializedVersionInfo*>(userData);
    const uint8_t extra = 7;
    info->mVersionCrc = ComputeCRC32(info->mVersionCrc, &extra, 1);
    return result;
}

template <>
struct MetaType<Tweaked> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription sA;
        // Installed under MetaOperation_GetVersionCrc, so GetVersionInfo reaches TweakedVersionCrc
        // instead of the default.
        static MetaOperationDescription sOperations[] = {{MetaOperation_GetVersionCrc, &TweakedVersionCrc}};
        d->InstallOperations(sOperations);
        d->AddMember(&sA, "mA", 0, 0, GetMetaClassDescription<int32_t>());
    }
};

namespace {

// Starts from 0, so an expected CRC can be written as the plain sequence of bytes that go into it.
uint32_t Crc(const Bytes& bytes) { return ComputeCRC32(0, bytes.data(), uint32_t(bytes.size())); }

// Descriptions made by hand, so a test sets exactly the symbols and flags.
struct HandLayout {
    // The members live beside the host that points to them, so they last as long as it does. All
    // symbols are fixed numbers, which lets the tests compare against literal CRCs.
    MetaClassDescription host;
    MetaClassDescription types[3];
    MetaMemberDescription members[3];

    HandLayout() {
        host.mTypeSymbol = Symbol(uint64_t(0xF00D));
        host.mSize = 24;
        for (int i = 0; i < 3; ++i)
            types[i].mTypeSymbol = Symbol(uint64_t(0x1122334455667788ull + i));
    }
    // Calls the default computation directly with a fresh info each time. GetVersionInfo would
    // keep its first answer and hide flags changed between two calls.
    SerializedVersionInfo Compute() {
        SerializedVersionInfo info;
        MetaClassDescription::ComputeVersionCrc(nullptr, &host, nullptr, &info);
        return info;
    }
};

TEST(VersionCrc, OfABlockedAndAnUnblockedClassWithoutMembers) {
    HandLayout l;
    SerializedVersionInfo blocked = l.Compute();
    // The blocked state goes into the CRC first, as a 4-byte word: all ones when blocked, zero
    // when not. CRC-32 of four 0xFF bytes is 0xFFFFFFFF, and of four zero bytes 0x2144DF1C, the
    // value expected below.
    EXPECT_EQ(blocked.mVersionCrc, 0xFFFFFFFFu);
    EXPECT_TRUE(blocked.mbBlocked);
    EXPECT_EQ(blocked.mTypeSymbolCrc, 0xF00Du);
    EXPECT_EQ(blocked.mSize, 24u);
    l.host.AddFlags(MetaFlag_NotBlocked);
    SerializedVersionInfo unblocked = l.Compute();
    EXPECT_EQ(unblocked.mVersionCrc, 0x2144DF1Cu);
    EXPECT_FALSE(unblocked.mbBlocked);
}

TEST(VersionCrc, CoversEachMembersNameTypeSymbolAndBlock) {
    HandLayout l;
    l.host.AddMember(&l.members[0], "mName", 0, 0, &l.types[0]);
    SerializedVersionInfo one = l.Compute();
    EXPECT_EQ(one.mVersionCrc, 0x030D5B71u);
    ASSERT_EQ(one.mMembers.size(), 1u);
    EXPECT_EQ(one.mMembers[0].mName, "mName");
    EXPECT_EQ(one.mMembers[0].mTypeSymbolCrc, 0x1122334455667788u);
    // A member is blocked unless something turns it off. Its own MetaFlag_NotBlocked does so
    // further down, and a member of type int32 is unblocked even with no flags of its own.
    EXPECT_TRUE(one.mMembers[0].mbBlocked);

    // A member flagged not serialized changes nothing; one of a type flagged
    // so neither.
    l.host.AddMember(&l.members[1], "mSkipped", 4, MetaFlag_NotSerialized, &l.types[1]);
    // Here the flag sits on the member's type and the member's own flags stay 0, so both places
    // have to be looked at.
    l.types[2].AddFlags(MetaFlag_NotSerialized);
    l.host.AddMember(&l.members[2], "mHidden", 8, 0, &l.types[2]);
    EXPECT_EQ(l.Compute().mVersionCrc, 0x030D5B71u);
    EXPECT_EQ(l.Compute().mMembers.size(), 1u);

    l.members[0].mFlags |= MetaFlag_NotBlocked;
    const SerializedVersionInfo unblocked = l.Compute();
    // After the class word come, for each serialized member, the characters of its name with no
    // length or terminator, the 8-byte type symbol and one byte for the block, 0 here.
    EXPECT_EQ(unblocked.mVersionCrc,
              Crc(Join({U32(0xFFFFFFFF), {'m', 'N', 'a', 'm', 'e'}, U64(0x1122334455667788ull), {0}})));
    EXPECT_FALSE(unblocked.mMembers[0].mbBlocked);
}

TEST(VersionCrc, ReorderingMembersChangesIt) {
    HandLayout a, b;
    // Both hosts get the same two members with the same offsets and symbols. Only the order of the
    // AddMember calls differs, so that order, not the offset, decides the CRC.
    a.host.AddMember(&a.members[0], "mX", 0, 0, &a.types[0]);
    a.host.AddMember(&a.members[1], "mY", 4, 0, &a.types[1]);
    b.host.AddMember(&b.members[1], "mY", 4, 0, &b.types[1]);
    b.host.AddMember(&b.members[0], "mX", 0, 0, &b.types[0]);
    EXPECT_NE(a.Compute().mVersionCrc, b.Compute().mVersionCrc);
}

TEST(VersionCrc, NotSerializedClassesHaveNone) {
    HandLayout l;
    l.host.AddFlags(MetaFlag_NotSerialized);
    SerializedVersionInfo info;
    // A value the computation would overwrite. It must still be 5 afterwards, as a refused class
    // leaves the info untouched.
    info.mVersionCrc = 5;
    EXPECT_EQ(MetaClassDescription::ComputeVersionCrc(nullptr, &l.host, nullptr, &info), eMetaOp_Invalid);
    EXPECT_EQ(info.mVersionCrc, 5u);
    EXPECT_EQ(info.mTypeSymbolCrc, 0u);
}

TEST(VersionCrc, TheRunningLayoutIsComputedOnceAndHonoursTheClassOperation) {
    Meta::RegisterEngineTypes();
    MetaClassDescription* foo = GetMetaClassDescription<Foo>();
    SerializedVersionInfo* info = foo->GetVersionInfo();
    ASSERT_NE(info, nullptr);
    // The second call returns the same object, not an equal copy, so callers may compare layouts
    // by pointer.
    EXPECT_EQ(foo->GetVersionInfo(), info);
    EXPECT_EQ(info->mTypeSymbolCrc, Symbol("Foo").GetCRC());
    ASSERT_EQ(info->mMembers.size(), 1u);
    EXPECT_EQ(info->mMembers[0].mTypeName, "int32");
    EXPECT_FALSE(info->mMembers[0].mbBlocked);  // int32 is not blocked
    EXPECT_EQ(info->mVersionCrc,
              Crc(Join({U32(0xFFFFFFFF), {'m', 'A'}, U64(Symbol("int32").GetCRC()), {0}})));

    const uint8_t extra = 7;
    // The class's own name is not part of the CRC. Tweaked has a member of the same name and type
    // as Foo, so its default CRC equals Foo's and only the byte 7 is added.
    EXPECT_EQ(GetMetaClassDescription<Tweaked>()->GetVersionInfo()->mVersionCrc,
              ComputeCRC32(info->mVersionCrc, &extra, 1));
}

TEST(VersionFileName, IsTheTypeNameAndTheCrcInBase36) {
    Meta::RegisterEngineTypes();
    // GetFileName gets only a symbol CRC and must find the type's name from it, so Foo has to be
    // registered first. A CRC that belongs to no type, like 0x5151 below, gives an empty name.
    GetMetaClassDescription<Foo>();
    const uint64_t foo = Symbol("Foo").GetCRC();
    // 0x12345678 is 305419896, which is 51u7i0 in base 36 with lower-case digits.
    EXPECT_EQ(SerializedVersionInfo::GetFileName(foo, 0x12345678, false), "Foo(51u7i0).vers");
    EXPECT_EQ(SerializedVersionInfo::GetFileName(foo, 0x12345678, true), "Foo(51u7i0).vers");
    EXPECT_EQ(ToBase36(0xFFFFFFFF), "1z141z3");
    EXPECT_EQ(ToBase36(0), "0");
    const uint64_t strings = GetMetaClassDescription<DCArray<String>>()->mTypeSymbol.GetCRC();
    // Template brackets become underscores in the file name. 35 is the largest single digit, z.
    EXPECT_EQ(SerializedVersionInfo::GetFileName(strings, 35, false), "DCArray_String_(z).vers");
    EXPECT_EQ(SerializedVersionInfo::GetFileName(strings, 35, true), "DCArray_String_(z).vers");
    EXPECT_EQ(SerializedVersionInfo::GetFileName(0x5151, 1, false), "");
}

// A layout file's default section as a reader sees it.
SerializedVersionInfo ReadFrom(const Bytes& section, bool* result = nullptr) {
    MemoryMetaStream stream(section);
    SerializedVersionInfo info;
    // Plays the Symbol a caller asked for. ReadLayout replaces it when the file identifies a class
    // it can resolve, so a test can tell whether that happened.
    info.mTypeSymbolCrc = 0xA5;
    const bool ok = SerializedVersionInfo::ReadLayout(stream, &info);
    if (result) *result = ok;
    return info;
}

TEST(VersionFile, TheCurrentFormatReadsBackWhatToolsWrite) {
    SerializedVersionInfo layout;
    layout.mTypeSymbolCrc = 0x77;
    layout.mVersionCrc = 0xCAFE;
    layout.mSize = 12;
    layout.mbBlocked = true;
    layout.mMembers.resize(2);
    // The fields here run name, type name, symbol, blocked, size. The file stores the size before
    // the blocked flag, so the two orders must not be mixed up.
    layout.mMembers[0] = {"mA", "int32", Symbol("int32").GetCRC(), false, 4, 0};
    layout.mMembers[1] = {"mB", "class String", Symbol("String").GetCRC(), true, 24, 0};
    MemoryMetaStream w;
    ASSERT_TRUE(SerializedVersionInfo::WriteLayout(w, layout));
    const Bytes written = w.GetBytes();
    // The marker and format number come first, flags are the characters '0' and '1', and strings
    // carry a length. The type names follow after the last member, in member order, which is why a
    // file can end before them and still give complete members.
    EXPECT_EQ(written, Join({U32(0xFFFFFFFF),
                             U32(1),
                             U64(0x77),
                             U32(0xCAFE),
                             U32(12),
                             {'1'},
                             U32(2),
                             Text("mA"),
                             U64(Symbol("int32").GetCRC()),
                             U32(4),
                             {'0'},
                             U32(0),
                             Text("mB"),
                             U64(Symbol("String").GetCRC()),
                             U32(24),
                             {'1'},
                             U32(0),
                             Text("int32"),
                             Text("class String")}));
    const SerializedVersionInfo back = ReadFrom(written);
    EXPECT_EQ(back.mTypeSymbolCrc, 0x77u);
    EXPECT_EQ(back.mVersionCrc, 0xCAFEu);
    EXPECT_EQ(back.mSize, 12u);
    EXPECT_TRUE(back.mbBlocked);
    ASSERT_EQ(back.mMembers.size(), 2u);
    EXPECT_EQ(back.mMembers[1].mName, "mB");
    EXPECT_EQ(back.mMembers[1].mTypeName, "class String");
    EXPECT_EQ(back.mMembers[1].mSize, 24u);
    EXPECT_TRUE(back.mMembers[1].mbBlocked);

    // Without the trailing names the type names stay empty.
    const Bytes noNames(written.begin(), written.end() - 9 - 16);
    // The 9 and 16 bytes cut off are the two names: a 4-byte length plus 5 characters for int32,
    // and plus 12 for class String.
    const SerializedVersionInfo bare = ReadFrom(noNames);
    ASSERT_EQ(bare.mMembers.size(), 2u);
    EXPECT_EQ(bare.mMembers[0].mTypeName, "");
    EXPECT_EQ(bare.mMembers[1].mTypeSymbolCrc, Symbol("String").GetCRC());
}

TEST(VersionFile, LegacyFilesNameTheirTypesAndResolveThem) {
    Meta::RegisterEngineTypes();
    // A leading name that is skipped, the class name, then named members.
    const Bytes legacy = Join({Text("ignored"),
                               Text("NoSuchClass"),
                               U32(0x42),
                               U32(8),
                               {'1'},
                               U32(2),
                               Text("mA"),
                               Text("int32"),
                               U32(4),
                               {'0'},
                               U32(0),
                               Text("mB"),
                               Text("UnknownType"),
                               U32(4),
                               {'1'},
                               U32(0)});
    // A legacy file has no marker: its first four bytes are the length of a string, 7 here, and
    // not 0xFFFFFFFF. Members carry type names in place of symbols, so the symbols are looked up,
    // and a type that is not registered gets 0.
    const SerializedVersionInfo info = ReadFrom(legacy);
    EXPECT_EQ(info.mTypeSymbolCrc, 0xA5u);  // an unknown class keeps the Symbol asked for
    EXPECT_EQ(info.mVersionCrc, 0x42u);
    ASSERT_EQ(info.mMembers.size(), 2u);
    EXPECT_EQ(info.mMembers[0].mTypeSymbolCrc, Symbol("int32").GetCRC());
    EXPECT_EQ(info.mMembers[0].mTypeName, "int32");
    EXPECT_EQ(info.mMembers[1].mTypeSymbolCrc, 0u);
    EXPECT_TRUE(info.mMembers[1].mbBlocked);

    // Marker -1 and format 0: the class by name, resolved.
    const Bytes format0 = Join({U32(0xFFFFFFFF), U32(0), Text("Symbol"), U32(1), U32(8), {'0'}, U32(0)});
    EXPECT_EQ(ReadFrom(format0).mTypeSymbolCrc, Symbol("Symbol").GetCRC());
}

TEST(VersionFile, UnknownFormatsFailAndShortFilesKeepEmptyFields) {
    bool ok = true;
    ReadFrom(Join({U32(0xFFFFFFFF), U32(2), U64(1)}), &ok);
    EXPECT_FALSE(ok);
    // The data ends right after the version CRC. ReadLayout still answers true, so true does not
    // mean that the size, the flag and the members were present.
    const SerializedVersionInfo cut = ReadFrom(Join({U32(0xFFFFFFFF), U32(1), U64(9), U32(3)}), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(cut.mTypeSymbolCrc, 9u);
    EXPECT_EQ(cut.mVersionCrc, 3u);
    EXPECT_TRUE(cut.mMembers.empty());
    // A member count larger than the bytes left can hold is cut to them.
    const SerializedVersionInfo counted = ReadFrom(
        Join({U32(0xFFFFFFFF), U32(1), U64(9), U32(3), U32(4), {'1'}, U32(0x10000000), Text("m")}), &ok);
    EXPECT_TRUE(ok);
    // Only the 5 bytes of Text("m") follow the count of 268435456. A member needs at least 21
    // bytes (4 for the name's length, 8, 4, 1 and 4), so none fits.
    EXPECT_TRUE(counted.mMembers.empty());
}

class StoredLayouts : public TempLocationTest {
protected:
    // This override replaces the base SetUp, so it has to call it itself. Foo is registered
    // because Retrieve derives the file name from the type's symbol.
    void SetUp() override {
        Meta::RegisterEngineTypes();
        GetMetaClassDescription<Foo>();
        TempLocationTest::SetUp();
    }
};

TEST_F(StoredLayouts, AreReadOnceFromTheirFileAndMissingOnesStayMissing) {
    const uint64_t foo = Symbol("Foo").GetCRC();
    SerializedVersionInfo layout;
    layout.mTypeSymbolCrc = foo;
    layout.mVersionCrc = 0x12345678;
    layout.mMembers.resize(1);
    // The running Foo has no mOld, so finding it later proves that the layout came from the file.
    layout.mMembers[0] = {"mOld", "float", Symbol("float").GetCRC(), false, 4, 0};
    MemoryMetaStream w;
    SerializedVersionInfo::WriteLayout(w, layout);
    // Retrieve expects a whole object stream, so the bare section bytes are wrapped before they
    // are written.
    const Bytes file = BuildStreamBytes(w.GetBytes());
    WriteResource("Foo(51u7i0).vers", file);

    SerializedVersionInfo* stored = SerializedVersionInfo::Retrieve(foo, 0x12345678);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->mFileName, "Foo(51u7i0).vers");
    ASSERT_EQ(stored->mMembers.size(), 1u);
    EXPECT_EQ(stored->mMembers[0].mName, "mOld");
    // Cached: the file is not read again.
    WriteResource("Foo(51u7i0).vers", Bytes{'b', 'a', 'd'});
    EXPECT_EQ(SerializedVersionInfo::Retrieve(foo, 0x12345678), stored);

    // No file exists for this CRC yet, and the miss itself is remembered. The file written next,
    // Foo(3dd).vers, is therefore not looked at: a layout added while running stays unseen for a
    // CRC already asked for.
    EXPECT_EQ(SerializedVersionInfo::Retrieve(foo, 0x1111), nullptr);
    folder.Write("Foo(" + std::string(ToBase36(0x1111).c_str()) + ").vers",
                 std::string(file.begin(), file.end()));
    EXPECT_EQ(SerializedVersionInfo::Retrieve(foo, 0x1111), nullptr);

    // A file that is no object stream fails as well.
    WriteResource("Foo(" + std::string(ToBase36(0x2222).c_str()) + ").vers", Bytes{'n', 'o'});
    EXPECT_EQ(SerializedVersionInfo::Retrieve(foo, 0x2222), nullptr);
}

}  // namespace

namespace {

// Used by the thread test alone, so its layout and accelerator have not been computed when the
// threads start.
struct Raced {
    int32_t mA = 0;
    float mB = 0.0f;
};

}  // namespace

QV_META_TYPE_NAME(Raced, "struct Raced");

template <>
struct MetaType<Raced> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription s[2];
        // With two members the offsets matter, so they are taken with offsetof.
        d->AddMember(&s[0], "mA", offsetof(Raced, mA), 0, GetMetaClassDescription<int32_t>());
        d->AddMember(&s[1], "mB", offsetof(Raced, mB), 0, GetMetaClassDescription<float>());
    }
};

namespace {

TEST(VersionInfoThreads, RacingThreadsShareOneLayoutAccelerationAndCacheEntry) {
    Meta::RegisterEngineTypes();
    // The description is fetched before the threads start, so they race on what it computes on
    // demand and not on its registration.
    MetaClassDescription* d = GetMetaClassDescription<Raced>();
    constexpr int kThreads = 8;
    SerializedVersionInfo* layouts[kThreads] = {};
    const MetaSerializeAccelerator* accelerators[kThreads] = {};
    SerializedVersionInfo* stored[kThreads] = {};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop changes it. Each thread writes only its
        // own slot in the three arrays, so they need no lock, and they are read after the joins.
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            // Spins until all eight threads have arrived, so that their first calls overlap as
            // much as possible.
            while (ready.load() < kThreads) {
            }
            layouts[i] = d->GetVersionInfo();
            accelerators[i] = d->GetSerializeAccelerator();
            // No file serves 0xACE, so the threads race on recording a miss, and each must get
            // null.
            stored[i] = SerializedVersionInfo::Retrieve(d->mTypeSymbol.GetCRC(), 0xACE);
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(layouts[i], layouts[0]);
        EXPECT_EQ(accelerators[i], accelerators[0]);
        EXPECT_EQ(stored[i], nullptr);
    }
    // Eight null pointers would also pass the comparisons above, so a real layout is checked for
    // separately.
    ASSERT_NE(layouts[0], nullptr);
    EXPECT_EQ(layouts[0]->mMembers.size(), 2u);
}

}  // namespace
