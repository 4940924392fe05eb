// Arrays of plain values through the binary stream as one block: for every
// element type that takes the block path, whole files (header, version
// records and sections) and read-backs equal those of the element-wise path,
// also for damaged counts and sections cut short; types whose serializer
// stores something else keep the element-wise path.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gameengine/meta/system/containers/darrayimpl.h"
#include "gameengine/meta/system/containers/dcarrayimpl.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/containers/sarrayimpl.h"
#include "gameengine/meta/system/stream/serializedversioninfo.h"
#include "gameengine/stream/datastream.h"
#include "support/memorymetastream.h"
#include "support/performoperation.h"

namespace containerblocks_test {

using Bytes = MemoryMetaStream::Bytes;

// The binary stream without its claim to the binary encodings: every array
// goes element by element through it, as through any subclass.
class ElementWiseStream : public MetaStream {};

// A value of `T` whose bytes differ from those of its neighbours.
template <class T>
T Patterned(int index) {
    T value;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
    for (size_t j = 0; j < sizeof(T); ++j)
        bytes[j] = static_cast<unsigned char>(index * 37 + int(j) * 11 + 1);
    return value;
}

template <class T>
bool SameBytes(const T* a, const T* b, int32_t count) {
    return count == 0 || std::memcmp(a, b, sizeof(T) * size_t(count)) == 0;
}

// The whole file that writing `object` through a stream of class S makes.
template <class S, class O>
Bytes WriteFile(O& object, int32_t* result) {
    Ptr<DataStream> file = MakeMemoryStream({});
    S stream;
    bool compress = false;
    EXPECT_TRUE(stream.Attach(file, MetaStream::eMode_Write, &compress));
    *result = Perform(object, MetaOperation_Serialize, &stream);
    stream.Close();
    return ReadAll(file);
}

// Reads `object` from the file through a stream of class S; the result and
// the position reached in the default section.
template <class S, class O>
int32_t ReadFile(const Bytes& file, O& object, uint64_t* position) {
    S stream;
    EXPECT_TRUE(AttachReader(stream, file));
    const int32_t result = Perform(object, MetaOperation_Serialize, &stream);
    *position = stream.GetPos();
    return result;
}

template <class T>
class ContainerBlocksTest : public ::testing::Test {
protected:
    void SetUp() override { Meta::RegisterEngineTypes(); }

    static DCArray<T> MakeArray(int32_t count) {
        DCArray<T> a;
        for (int32_t i = 0; i < count; ++i)
            a.PushBack(Patterned<T>(i));
        return a;
    }
};

// Every type whose registration declares that its stored form is its bytes.
using BlockTypes = ::testing::Types<int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t, int64_t, uint64_t,
                                    float, double, Vector2, Vector3, Vector4, Quaternion, Color, ColorHDR>;
TYPED_TEST_SUITE(ContainerBlocksTest, BlockTypes);

TYPED_TEST(ContainerBlocksTest, ArraysStoreTheSameFileAsElementByElement) {
    using T = TypeParam;
    // Past the 512-byte section buffer and within it.
    for (const int32_t count : {0, 1, 3, 700}) {
        SCOPED_TRACE(count);
        DCArray<T> a = this->MakeArray(count);
        int32_t blockResult = -1, elementResult = -1;
        const Bytes block = WriteFile<MetaStream>(a, &blockResult);
        const Bytes elementWise = WriteFile<ElementWiseStream>(a, &elementResult);
        EXPECT_EQ(blockResult, eMetaOp_Succeed);
        EXPECT_EQ(elementResult, eMetaOp_Succeed);
        EXPECT_EQ(block, elementWise);

        DCArray<T> back = this->MakeArray(2);
        uint64_t position = 0;
        EXPECT_EQ(ReadFile<MetaStream>(block, back, &position), eMetaOp_Succeed);
        // Reading appends to what the array held.
        ASSERT_EQ(back.GetSize(), count + 2);
        EXPECT_TRUE(SameBytes(back.GetData() + 2, a.GetData(), count));
        EXPECT_EQ(position, 4 + sizeof(T) * size_t(count));
    }
}

TYPED_TEST(ContainerBlocksTest, DArraysAndSArraysStoreTheSameBytesAsElementByElement) {
    using T = TypeParam;
    DArray<T> d;
    SArray<T, 5> s;
    for (int i = 0; i < 5; ++i) {
        d.Add(Patterned<T>(i));
        s[i] = Patterned<T>(i + 9);
    }
    int32_t r1 = -1, r2 = -1, r3 = -1, r4 = -1;
    EXPECT_EQ(WriteFile<MetaStream>(d, &r1), WriteFile<ElementWiseStream>(d, &r2));
    EXPECT_EQ(WriteFile<MetaStream>(s, &r3), WriteFile<ElementWiseStream>(s, &r4));
    EXPECT_EQ(r1, eMetaOp_Succeed);
    EXPECT_EQ(r3, eMetaOp_Succeed);

    int32_t written = -1;
    const Bytes dFile = WriteFile<MetaStream>(d, &written);
    const Bytes sFile = WriteFile<MetaStream>(s, &written);
    DArray<T> dBack;
    SArray<T, 5> sBack;
    uint64_t position = 0;
    EXPECT_EQ(ReadFile<MetaStream>(dFile, dBack, &position), eMetaOp_Succeed);
    EXPECT_EQ(ReadFile<MetaStream>(sFile, sBack, &position), eMetaOp_Succeed);
    ASSERT_EQ(dBack.GetSize(), 5);
    EXPECT_TRUE(SameBytes(&dBack[0], &d[0], 5));
    EXPECT_TRUE(SameBytes(&sBack[0], &s[0], 5));
}

// A section that ends inside the stored elements: both paths keep the same
// elements with the same bytes, answer a failure and stop at the same place
// (a count beyond one byte per element left is refused before anything is
// allocated or read).
TYPED_TEST(ContainerBlocksTest, CutShortSectionsReadAsElementByElement) {
    using T = TypeParam;
    DCArray<T> a = this->MakeArray(40);
    MemoryMetaStream writer;
    ASSERT_EQ(Perform(a, MetaOperation_Serialize, &writer), eMetaOp_Succeed);
    const Bytes whole = writer.GetBytes();
    ASSERT_EQ(whole.size(), 4 + 40 * sizeof(T));

    const size_t cuts[] = {4 + 1, 4 + 7 * sizeof(T), 4 + 7 * sizeof(T) + 1, whole.size() - 1};
    for (const size_t cut : cuts) {
        SCOPED_TRACE(cut);
        const Bytes shortSection(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
        const Bytes file = BuildStreamBytes(shortSection);
        DCArray<T> block, elementWise;
        DArray<T> blockD, elementWiseD;
        uint64_t blockPos = 0, elementPos = 0;
        EXPECT_EQ(ReadFile<MetaStream>(file, block, &blockPos), eMetaOp_Fail);
        EXPECT_EQ(ReadFile<ElementWiseStream>(file, elementWise, &elementPos), eMetaOp_Fail);
        ASSERT_EQ(block.GetSize(), elementWise.GetSize());
        EXPECT_LE(block.GetSize(), 40);
        EXPECT_TRUE(SameBytes(block.GetData(), elementWise.GetData(), block.GetSize()));
        EXPECT_EQ(blockPos, elementPos);

        EXPECT_EQ(ReadFile<MetaStream>(file, blockD, &blockPos), eMetaOp_Fail);
        EXPECT_EQ(ReadFile<ElementWiseStream>(file, elementWiseD, &elementPos), eMetaOp_Fail);
        ASSERT_EQ(blockD.GetSize(), elementWiseD.GetSize());
        EXPECT_TRUE(SameBytes(blockD.begin(), elementWiseD.begin(), blockD.GetSize()));
    }

    // A count of a million with 40 bytes behind it.
    Bytes damaged = whole;
    damaged[2] = 0x10;
    const Bytes file = BuildStreamBytes(Bytes(damaged.begin(), damaged.begin() + 44));
    DCArray<T> refused = this->MakeArray(1);
    uint64_t position = 0;
    EXPECT_EQ(ReadFile<MetaStream>(file, refused, &position), eMetaOp_Fail);
    EXPECT_EQ(refused.GetSize(), 1);
    EXPECT_EQ(refused.GetCapacity(), 4);
}

class ContainerBlocksRulesTest : public ::testing::Test {
protected:
    void SetUp() override { Meta::RegisterEngineTypes(); }
};

// A stream that recorded another layout of Vector2, or none, reads it
// through the default serializer's own rules (here: not at all), not as bytes.
TEST_F(ContainerBlocksRulesTest, DefaultSerializedTypesNeedTheRunningLayoutInTheStream) {
    DCArray<Vector2> a;
    a.PushBack({1.0f, 2.0f});
    a.PushBack({3.0f, 4.0f});
    MemoryMetaStream writer;
    ASSERT_EQ(Perform(a, MetaOperation_Serialize, &writer), eMetaOp_Succeed);
    ASSERT_NE(writer.GetStreamVersion(GetMetaClassDescription<Vector2>()), nullptr);
    const Bytes section = writer.GetBytes();

    const uint64_t vector2 = GetMetaClassDescription<Vector2>()->mTypeSymbol.GetCRC();
    const uint64_t vector3 = GetMetaClassDescription<Vector3>()->mTypeSymbol.GetCRC();
    const uint32_t running = GetMetaClassDescription<Vector2>()->GetVersionInfo()->mVersionCrc;
    struct Case {
        std::vector<MetaVersionInfo> records;
        int32_t result;
    };
    const Case cases[] = {
        {{{vector2, running}}, eMetaOp_Succeed},
        {{{vector2, running + 1}}, eMetaOp_Fail},  // no layout file serves it
        {{{vector3, 1}}, eMetaOp_Fail},            // versions differ and Vector2 has no record
    };
    for (const Case& c : cases) {
        const Bytes file = BuildStreamBytes(section, {}, {}, MetaStream::kWriteVersion, c.records);
        DCArray<Vector2> block, elementWise;
        uint64_t blockPos = 0, elementPos = 0;
        EXPECT_EQ(ReadFile<MetaStream>(file, block, &blockPos), c.result);
        EXPECT_EQ(ReadFile<ElementWiseStream>(file, elementWise, &elementPos), c.result);
        ASSERT_EQ(block.GetSize(), elementWise.GetSize());
        EXPECT_TRUE(SameBytes(block.GetData(), elementWise.GetData(), block.GetSize()));
        EXPECT_EQ(blockPos, elementPos);
    }
}

}  // namespace containerblocks_test

// A record of two plain words whose serializer is its own: the words in the
// other order. Its registration also claims its bytes are its stored form,
// which the installed serializer contradicts.
struct SwappedPair {
    uint32_t mFirst = 0;
    uint32_t mSecond = 0;
};
QV_META_TYPE_NAME(SwappedPair, "struct SwappedPair");

namespace containerblocks_test {

int32_t SwappedPairSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* pair = static_cast<SwappedPair*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    return stream->serialize_uint32(pair->mSecond) && stream->serialize_uint32(pair->mFirst) ? eMetaOp_Succeed
                                                                                             : eMetaOp_Fail;
}

int32_t ClaimedSerialize(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Fail; }

}  // namespace containerblocks_test

template <>
struct MetaType<SwappedPair> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaOperationDescription sOperations[] = {
            {MetaOperation_Serialize, &containerblocks_test::SwappedPairSerialize},
        };
        d->mTypeFunctions = &MetaTypeFunctionsOf<SwappedPair>::kTable;
        d->InstallOperations(sOperations);
        d->SetOwnBytesSerializer(&containerblocks_test::ClaimedSerialize);
    }
};

namespace containerblocks_test {

template <class T>
Bytes Stored(DCArray<T>& a) {
    MemoryMetaStream writer;
    EXPECT_EQ(Perform(a, MetaOperation_Serialize, &writer), eMetaOp_Succeed);
    return writer.GetBytes();
}

TEST_F(ContainerBlocksRulesTest, TypesWithTheirOwnStoredFormKeepTheirSerializer) {
    DCArray<SwappedPair> pairs;
    pairs.PushBack({1, 2});
    EXPECT_EQ(Stored(pairs), golden::Join({golden::U32(1), golden::U32(2), golden::U32(1)}));

    // Bools are stored as characters.
    DCArray<bool> flags;
    flags.PushBack(true);
    flags.PushBack(false);
    EXPECT_EQ(Stored(flags), golden::Join({golden::U32(2), {'1', '0'}}));

    // A Symbol's value comes with a text entry in the debug section.
    DCArray<Symbol> names;
    names.PushBack(Symbol(uint64_t(7)));
    MemoryMetaStream writer;
    ASSERT_EQ(Perform(names, MetaOperation_Serialize, &writer), eMetaOp_Succeed);
    EXPECT_EQ(writer.GetBytes(), golden::Join({golden::U32(1), golden::U64(7)}));
    EXPECT_EQ(writer.GetBytes(MetaStream::eSection_Debug), golden::U32(0));
}

}  // namespace containerblocks_test
