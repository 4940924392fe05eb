// The JSON stream fuzz target's seed documents, made here and kept in
// tests/data/meta/fuzzjson (run with QV_WRITE_FUZZ_SEEDS=1 to rewrite them):
// a record in a versioned and in a plain document, and one written by hand
// with members out of order, comments and values of other kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastreamjson.h"
#include "meta/fuzzrecord.h"
#include "support/fuzzseeds.h"
#include "support/goldenjson.h"

namespace metastreamjsonseeds_test {

MetaClassDescription* RecordType() { return FuzzRecordType(); }

struct Seed {
    const char* mName;
    String mText;
};

std::vector<Seed> MakeSeeds() {
    RecordType();
    FuzzRecord r = SampleFuzzRecord();
    std::vector<Seed> seeds;
    seeds.push_back({"record.json", golden::WrittenJson(r)});
    seeds.push_back({"plain.json", golden::WrittenJson(r, MetaStream_JSON::eDocument_Plain)});
    seeds.push_back({"hand.json", golden::Keys(R"(/* written by hand */
{"_metaVersionInfo": {"Stream Data": [0], <DCArray>: []},
 <mValue>: "NaN",
 <mCounts>: {"Stream Data": [3], <DCArray>: [1, 2.5, true]},
 <mFlag>: 1, // a bool as an integer
 <mUnknown>: {"Stream Data": ["skipped"], <x>: [null, {}]},
 <mNumber>: 7.9,
 <mText>: "hand"}
)")});
    return seeds;
}

TEST(MetaStreamJsonSeeds, EachSeedReadsBackAsTheFuzzTargetReadsIt) {
    for (const Seed& seed : MakeSeeds()) {
        SCOPED_TRACE(seed.mName);
        golden::JsonReader reader(seed.mText);
        ASSERT_TRUE(reader.Attached());
        FuzzRecord back;
        const int32_t result =
            Meta::PerformOperation(&back, RecordType(), nullptr, MetaOperation_Serialize, &reader.Stream());
        const std::string name = seed.mName;
        if (name == "record.json") {
            EXPECT_EQ(result, eMetaOp_Succeed);
            // What was read writes the same document again.
            EXPECT_EQ(golden::WrittenJson(back), seed.mText);
        } else if (name == "plain.json") {
            // Plain documents drop the counts of containers: they are for
            // sending, and do not read back whole.
            EXPECT_EQ(result, eMetaOp_Fail);
            EXPECT_EQ(back.mNumber, 42);
            EXPECT_EQ(back.mText, "hello");
        } else {
            EXPECT_EQ(result, eMetaOp_Succeed);
            EXPECT_TRUE(std::isnan(back.mValue));
            EXPECT_TRUE(back.mFlag);
            EXPECT_EQ(back.mNumber, 7);
            EXPECT_EQ(back.mText, "hand");
            ASSERT_EQ(back.mCounts.GetSize(), 3);
            EXPECT_EQ(back.mCounts[1], 2);
            EXPECT_EQ(back.mCounts[2], 1);
            EXPECT_EQ(back.mTexts.GetSize(), 0);
        }
    }
}

TEST(MetaStreamJsonSeeds, TheCommittedSeedsAreTheDocumentsTheWriterMakes) {
    for (const Seed& seed : MakeSeeds())
        ExpectCommittedSeed("meta/fuzzjson", seed.mName, std::string(seed.mText.c_str(), seed.mText.size()));
}

}  // namespace metastreamjsonseeds_test
