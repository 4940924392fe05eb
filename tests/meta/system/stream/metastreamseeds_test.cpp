// The object-stream fuzz target's seed streams, made here from FuzzRecord
// values and kept in tests/data/meta/fuzz (run with QV_WRITE_FUZZ_SEEDS=1 to
// rewrite them), and each read back as the fuzz target reads it: a record of
// the running layout, one of an older layout read through its layout file,
// a nested stream and an MSV4 file.
#include <gtest/gtest.h>

#include <string>

#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"
#include "meta/fuzzrecord.h"
#include "support/fuzzseeds.h"
#include "support/memorymetastream.h"

using golden::Bytes;

namespace metastreamseeds_test {

MetaClassDescription* RecordType() {
    Meta::RegisterEngineTypes();
    return GetMetaClassDescription<FuzzRecord>();
}

FuzzRecord Sample() { return SampleFuzzRecord(); }

int32_t Serialize(FuzzRecord& r, MetaStream& stream) {
    return Meta::PerformOperation(&r, RecordType(), nullptr, MetaOperation_Serialize, &stream);
}

void ExpectSample(const FuzzRecord& r) {
    EXPECT_EQ(r.mNumber, 42);
    EXPECT_EQ(r.mText, "hello");
    EXPECT_EQ(r.mName, Symbol("fuzz"));
    EXPECT_EQ(r.mTexts.GetSize(), 2);
    EXPECT_EQ(r.mTable.size(), 2u);
    EXPECT_EQ(r.mNames.count(Symbol("x")), 1u);
    EXPECT_EQ(r.mPoint.z, 3.0f);
    EXPECT_EQ(r.mNote, "");
    EXPECT_EQ(r.mCounts.GetSize(), 2);
    EXPECT_EQ(r.mValue, 0.25f);
}

// The older layout: mFlag did not exist yet, and three members existed that
// are gone now: a blocked String, an int16 and a 6-byte value of a type
// unknown here.
SerializedVersionInfo OlderLayout() {
    SerializedVersionInfo layout = *RecordType()->GetVersionInfo();
    layout.mVersionCrc = 0x0DDF00D;
    std::vector<SerializedVersionInfo::MemberDesc> members;
    for (const SerializedVersionInfo::MemberDesc& m : layout.mMembers) {
        if (m.mName == "mFlag") continue;
        members.push_back(m);
        if (m.mName == "mText") {
            members.push_back({"mGoneText", "class String", Symbol("String").GetCRC(), true, 24, 0});
            members.push_back({"mGoneNumber", "int16", Symbol("int16").GetCRC(), false, 2, 0});
            members.push_back({"mMystery", "Mystery", 0x5EC7E7ull, false, 6, 0});
        }
    }
    layout.mMembers = members;
    return layout;
}

// The default section of the sample as the older layout stored it.
void WriteOlder(MetaStream& w, FuzzRecord& r, const SerializedVersionInfo& layout) {
    MetaClassDescription* type = RecordType();
    for (const SerializedVersionInfo::MemberDesc& stored : layout.mMembers) {
        if (stored.mbBlocked) w.BeginBlock();
        if (MetaMemberDescription* m = type->GetMemberDescription(stored.mName)) {
            Meta::PerformOperation(reinterpret_cast<char*>(&r) + m->mOffset, m->mMemberType, m,
                                   MetaOperation_Serialize, &w);
        } else if (stored.mName == "mGoneText") {
            String text("gone");
            w.serialize_String(text);
        } else if (stored.mName == "mGoneNumber") {
            int16_t number = 7;
            w.serialize_int16(number);
        } else {
            uint8_t mystery[6] = {1, 2, 3, 4, 5, 6};
            w.serialize_bytes(mystery, 6);
        }
        if (stored.mbBlocked) w.EndBlock();
    }
}

// The async section's nested stream: the layout as its ".vers" file holds it.
void WriteLayoutSection(MetaStream& w, const SerializedVersionInfo& layout) {
    w.BeginAsyncSection();
    w.BeginNestedStream();
    SerializedVersionInfo::WriteLayout(w, layout);
    w.EndNestedStream();
    w.EndAsyncSection();
}

template <class Write>
Bytes Written(Write write) {
    Ptr<DataStream> file = MakeMemoryStream({});
    MetaStream w;
    bool compress = false;
    w.Attach(file, MetaStream::eMode_Write, &compress);
    write(w);
    w.Close();
    return ReadAll(file);
}

struct Seed {
    const char* mName;
    Bytes mBytes;
};

std::vector<Seed> MakeSeeds() {
    std::vector<Seed> seeds;
    seeds.push_back({"record.bin", Written([](MetaStream& w) {
                         FuzzRecord r = Sample();
                         Serialize(r, w);
                         WriteLayoutSection(w, *RecordType()->GetVersionInfo());
                     })});
    seeds.push_back({"older.bin", Written([](MetaStream& w) {
                         FuzzRecord r = Sample();
                         const SerializedVersionInfo layout = OlderLayout();
                         w.AddVersion(&layout);
                         WriteOlder(w, r, layout);
                         WriteLayoutSection(w, layout);
                     })});
    seeds.push_back({"nested.bin", Written([](MetaStream& w) {
                         FuzzRecord r = Sample();
                         w.BeginNestedStream();
                         Serialize(r, w);
                         w.EndNestedStream();
                     })});
    MemoryMetaStream section;
    FuzzRecord r = Sample();
    Serialize(r, section);
    const std::vector<MetaVersionInfo> records = {
        {RecordType()->mTypeSymbol.GetCRC(), RecordType()->GetVersionInfo()->mVersionCrc}};
    seeds.push_back(
        {"msv4.bin",
         BuildStreamBytes(section.GetBytes(), section.GetBytes(MetaStream::eSection_Debug), {}, 4, records)});
    return seeds;
}

TEST(MetaStreamSeeds, EachSeedReadsBackAsTheFuzzTargetReadsIt) {
    for (const Seed& seed : MakeSeeds()) {
        SCOPED_TRACE(seed.mName);
        MetaStream r;
        ASSERT_TRUE(AttachReader(r, seed.mBytes));
        FuzzRecord back;
        const std::string name = seed.mName;
        if (name == "nested.bin") {
            ASSERT_TRUE(r.BeginNestedStream());
            EXPECT_EQ(Serialize(back, r), eMetaOp_Succeed);
            r.EndNestedStream();
            EXPECT_EQ(r.GetRemaining(), 0u);
        } else if (name == "older.bin") {
            // No layout file serves the stored CRC; the layout in the async
            // section does.
            EXPECT_EQ(Serialize(back, r), eMetaOp_Fail);
            SerializedVersionInfo layout;
            ASSERT_TRUE(r.BeginAsyncSection());
            ASSERT_TRUE(r.BeginNestedStream());
            EXPECT_TRUE(SerializedVersionInfo::ReadLayout(r, &layout));
            r.EndNestedStream();
            r.EndAsyncSection();
            EXPECT_EQ(layout.mMembers.size(), OlderLayout().mMembers.size());
            r.SetPos(0);
            EXPECT_EQ(Meta::ReadStoredLayout(&back, RecordType(), &r, layout), eMetaOp_Succeed);
            EXPECT_FALSE(back.mFlag);  // not in the older layout
            EXPECT_EQ(r.GetRemaining(), 0u);
        } else {
            EXPECT_EQ(Serialize(back, r), eMetaOp_Succeed);
            EXPECT_TRUE(back.mFlag);
            EXPECT_EQ(r.GetRemaining(), 0u);
        }
        ExpectSample(back);
    }
}

TEST(MetaStreamSeeds, TheCommittedSeedsAreTheStreamsTheWriterMakes) {
    for (const Seed& seed : MakeSeeds())
        ExpectCommittedSeed("meta/fuzz", seed.mName, std::string(seed.mBytes.begin(), seed.mBytes.end()));
}

}  // namespace metastreamseeds_test
