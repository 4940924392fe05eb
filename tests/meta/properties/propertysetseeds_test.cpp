// The property-set fuzz target's seed streams, made here and kept in
// tests/data/meta/fuzzpropset (run with QV_WRITE_FUZZ_SEEDS=1 to rewrite
// them), each read back as the fuzz target reads it.
#include <gtest/gtest.h>

#include <string>

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/stream/datastream.h"
#include "meta/propertysetfixture.h"
#include "support/fuzzseeds.h"
#include "support/memorymetastream.h"

using golden::Bytes;
using propset_test::Serialize;

namespace propertysetseeds_test {

// Builds three property sets as complete stream files in memory and checks them in two ways.
// MakeSeeds writes two of them through Written, which runs a set through a MetaStream on a memory
// file, and puts the third together field by field because the writer does not produce its form.
// One test reads each seed into a fresh set; the other compares the same bytes with the committed
// files, so they must come out the same on every run.
Bytes Written(PropertySet& set) {
    Ptr<DataStream> file = MakeMemoryStream({});
    MetaStream w;
    bool compress = false;
    w.Attach(file, MetaStream::eMode_Write, &compress);
    Serialize(set, w);
    w.Close();
    return ReadAll(file);
}

struct Seed {
    const char* mName;
    Bytes mBytes;
};

class PropertySetSeeds : public ::testing::Test {
protected:
    propset_test::HandleTableScope mTable;

    std::vector<Seed> MakeSeeds() {
        std::vector<Seed> seeds;
        PropertySet plain;
        plain.SetKeyValue<int32_t>("count", 3);
        plain.SetKeyValue<float>("scale", 0.5f);
        plain.SetKeyValue<String>("title", String("seed"));
        plain.SetKeyValue<Symbol>("name", Symbol("agent"));
        plain.SetKeyValue<bool>("on", true);
        // Eight different bytes, so a value read in the wrong byte order cannot look right.
        plain.SetKeyValue<uint64_t>("wide", 0x0102030405060708ull);
        plain.SetKeyValue<Vector3>("where", Vector3{1, 2, 3});
        PropertySet inner;
        inner.SetKeyValue<double>("ratio", 0.25);
        plain.SetKeyValue("inner", inner);
        // A seed holds finished bytes, not the set, so the sets may go when MakeSeeds returns.
        seeds.push_back({"plain.bin", Written(plain)});

        PropertySet base;
        base.SetKeyValue<int32_t>("base", 1);
        HandleBase record;
        const Symbol baseName("base.prop");
        // Gives base a cache entry under a name: a parent is stored by its name, and one with just
        // a temporary entry would be left out of the file.
        HandleObjectTable::AddCacheObject(record, &base, GetMetaClassDescription<PropertySet>(), false,
                                          &baseName);
        PropertySet child;
        child.SetKeyValue<int32_t>("own", 2);
        child.AddParent(Handle<PropertySet>(record));
        seeds.push_back({"parents.bin", Written(child)});
        child.ClearParents(0);

        // A stored set that announces a trailing set, as older files hold
        // them (the writer never does).
        const Bytes trailingSet =
            golden::Join({golden::U32(2), golden::U32(0), golden::U32(32), golden::U32(0), golden::U32(1),
                          golden::U64(GetMetaClassDescription<int32_t>()->GetCleanTypeSymbol().GetCRC()),
                          golden::U32(1), golden::U64(Symbol("dropped").GetCRC()), golden::U32(5)});
        // The 12 counts the length word itself, the parent count and the group count, four bytes
        // each; the trailing set follows inside the same block.
        const Bytes section = golden::Join({golden::U32(2), golden::U32(PropertySet::eTrailingSet),
                                            golden::U32(uint32_t(12 + trailingSet.size())), golden::U32(0),
                                            golden::U32(0), trailingSet});
        MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
        MetaClassDescription* flagsType = GetMetaClassDescription<Flags>();
        seeds.push_back(
            {"trailing.bin",
             BuildStreamBytes(
                 section, {}, {}, 6,
                 {{setType->GetCleanTypeSymbol().GetCRC(), setType->GetVersionInfo()->mVersionCrc},
                  {flagsType->GetCleanTypeSymbol().GetCRC(), flagsType->GetVersionInfo()->mVersionCrc}})});
        return seeds;
    }
};

TEST_F(PropertySetSeeds, EachSeedReadsBackAsTheFuzzTargetReadsIt) {
    for (const Seed& seed : MakeSeeds()) {
        SCOPED_TRACE(seed.mName);
        MetaStream r;
        ASSERT_TRUE(AttachReader(r, seed.mBytes));
        PropertySet back;
        EXPECT_EQ(Serialize(back, r), eMetaOp_Succeed);
        // The trailing set's key is dropped with it.
        EXPECT_EQ(back.GetKeyCount() > 0, std::string(seed.mName) != "trailing.bin");
        // Nothing may be left over: a read that stopped early could still have reported success
        // above.
        EXPECT_EQ(r.GetRemaining(), 0u);
    }
}

TEST_F(PropertySetSeeds, TheCommittedSeedsAreTheStreamsTheWriterMakes) {
    // The string is built from two iterators, so zero bytes in a seed do not end it. A change in
    // the stored form shows up here as a difference from the files.
    for (const Seed& seed : MakeSeeds())
        ExpectCommittedSeed("meta/fuzzpropset", seed.mName,
                            std::string(seed.mBytes.begin(), seed.mBytes.end()));
}

}  // namespace propertysetseeds_test
