// Seeds of the object-stream fuzz target for table-described types, kept in
// tests/data/meta/fuzz (QV_WRITE_FUZZ_SEEDS=1 rewrites them): a stream file of
// one object followed by the 8 bytes of its type Symbol, through which the
// target picks the type it reads the stream as. Each reads back whole.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/records/recordcatalogue.h"
#include "support/fuzzseeds.h"
#include "support/memorymetastream.h"

namespace layoutseeds_test {

using golden::Bytes;

// The stream file of `object`, then its type's Symbol.
template <class T>
Bytes SeedOf(T& object) {
    // The stream's backing memory starts empty and is read back as the finished file, so the
    // helper touches no disk.
    Ptr<DataStream> file = MakeMemoryStream({});
    MetaStream w;
    bool compress = false;
    w.Attach(file, MetaStream::eMode_Write, &compress);
    MetaClassDescription* type = GetMetaClassDescription<T>();
    EXPECT_EQ(Meta::PerformOperation(&object, type, nullptr, MetaOperation_Serialize, &w), eMetaOp_Succeed);
    // Close comes before ReadAll, and the second write in the round-trip test keeps the same
    // order, so both comparisons use finished streams.
    w.Close();
    Bytes bytes = ReadAll(file);
    // The Symbol is appended as its eight bytes lie in memory, and the round-trip test copies them
    // back out with memcpy the same way. The trailer is therefore not part of the stream: a reader
    // must be given the bytes without the last eight.
    const uint64_t symbol = type->GetCleanTypeSymbol().GetCRC();
    const auto* at = reinterpret_cast<const uint8_t*>(&symbol);
    bytes.insert(bytes.end(), at, at + sizeof(symbol));
    return bytes;
}

struct Seed {
    // Borrowed, not copied: MakeSeeds passes string literals, which outlive the Seed.
    const char* mName;
    Bytes mBytes;
    MetaClassDescription* mType;
};

template <class T>
Seed Make(const char* name, T object) {
    // The object comes in by value because SeedOf needs a non-const object to hand to the
    // serializer. The type is kept beside the bytes so that the test can compare it with what the
    // trailing Symbol finds.
    return Seed{name, SeedOf(object), GetMetaClassDescription<T>()};
}

std::vector<Seed> MakeSeeds() {
    // Registration sits here because both tests start from MakeSeeds, and the lookup by Symbol
    // needs the types registered first.
    Meta::RegisterEngineTypes();
    std::vector<Seed> seeds;

    KeyframedValue<String> captions;
    // Stepped already: a read turns String samples of unknown tangent into steps.
    KeyframedValue<String>::Sample sample;
    sample.mTangentMode = eTangentStepped;
    sample.mValue = "first";
    captions.mSamples.PushBack(sample);
    // The same Sample is edited and pushed again, so the second key differs from the first in time
    // and value and keeps the stepped tangent.
    sample.mTime = 1.5f;
    sample.mValue = "second";
    captions.mSamples.PushBack(sample);
    seeds.push_back(Make("layout-keyframedstring.bin", captions));

    DCArray<K7TextureRecords::RegionStreamHeader> faces;
    faces.PushBack(K7TextureRecords::RegionStreamHeader{0, 1, 9, 4096, 64, 0});
    faces.PushBack(K7TextureRecords::RegionStreamHeader{5, 0, 1, 16, 4, 16});
    seeds.push_back(Make("layout-regionheaders.bin", faces));

    PhysicsData physics;
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Nine bytes is no multiple of four or eight, so a length rounded up to a whole word would
    // show in the stream.
    physics.mDataBuffer.Allocate(int32_t(sizeof(bytes)), bytes);
    seeds.push_back(Make("layout-physicsdata.bin", physics));

    Set<Meta::DependentResource> dependencies;
    Meta::DependentResource dependency;
    dependency.mResourceName = Symbol("crate.k7bullet");
    dependency.mMetaClassDescriptionCrc = 99;
    dependencies.insert(dependency);
    // Only the name changes before the second insert; both entries carry 99.
    dependency.mResourceName = Symbol("layouts.prop");
    dependencies.insert(dependency);
    seeds.push_back(Make("layout-dependencies.bin", dependencies));

    SoundEventBankMap banks;
    DCArray<String> needs;
    needs.PushBack(String("a.bank"));
    needs.PushBack(String("b.bank"));
    banks.mBankMap[String("c.bank")] = needs;
    seeds.push_back(Make("layout-soundbanks.bin", banks));

    K7LightEnvInternalData light;
    // One of the quality entries and the light index leave their defaults (4294967295 and -1 in
    // the defaults table of the New tests), so the seed holds set and unset entries together.
    light.mEntryForQuality[2].mShadowLayer = 3;
    light.mStationaryLightIndex = 4;
    seeds.push_back(Make("layout-lightenv.bin", light));

    K7MaterialSwizzleParams swizzle;
    swizzle.mSwizzle[1].mVal = 2;
    seeds.push_back(Make("layout-swizzle.bin", swizzle));
    return seeds;
}

TEST(LayoutSeeds, EachSeedNamesItsTypeAndReadsBackWhole) {
    for (const Seed& seed : MakeSeeds()) {
        SCOPED_TRACE(seed.mName);
        uint64_t symbol = 0;
        // Strictly greater, so at least one stream byte stands ahead of the Symbol and the
        // subtraction on the next line cannot wrap below zero.
        ASSERT_GT(seed.mBytes.size(), sizeof(symbol));
        std::memcpy(&symbol, seed.mBytes.data() + seed.mBytes.size() - sizeof(symbol), sizeof(symbol));
        MetaClassDescription* type = MetaClassDescription::FindByTypeSymbol(symbol);
        ASSERT_EQ(type, seed.mType);

        const Bytes file(seed.mBytes.begin(), seed.mBytes.end() - sizeof(symbol));
        MetaStream r;
        ASSERT_TRUE(AttachReader(r, file));
        // The loop knows the type only at run time, so the object is made by the description and
        // given back to the same description's Delete at the end.
        void* object = type->New();
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(Meta::PerformOperation(object, type, nullptr, MetaOperation_Serialize, &r),
                  eMetaOp_Succeed);
        // A read that stops early can still answer success; nothing remaining shows that it used
        // up the whole file.
        EXPECT_EQ(r.GetRemaining(), 0u);
        // Written again, the object makes the same file.
        Ptr<DataStream> again = MakeMemoryStream({});
        MetaStream w;
        bool compress = false;
        w.Attach(again, MetaStream::eMode_Write, &compress);
        EXPECT_EQ(Meta::PerformOperation(object, type, nullptr, MetaOperation_Serialize, &w),
                  eMetaOp_Succeed);
        w.Close();
        // Equal bytes are a fair test because this write uses the same mode and compression flag
        // as SeedOf. A member that was read wrongly or dropped shows up here even if the read
        // reported success.
        EXPECT_EQ(ReadAll(again), file);
        type->Delete(object);
    }
}

TEST(LayoutSeeds, TheCommittedSeedsAreTheStreamsTheWriterMakes) {
    // The string is built from an iterator range and not from a C string, so zero bytes inside the
    // stream do not cut it short.
    for (const Seed& seed : MakeSeeds())
        ExpectCommittedSeed("meta/fuzz", seed.mName, std::string(seed.mBytes.begin(), seed.mBytes.end()));
}

}  // namespace layoutseeds_test
