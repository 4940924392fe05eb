// The language word: its language byte and flags, the match score, and the
// choice of a line's variant by it.
#include "gameengine/dialog/localization/localizeinfo.h"

#include <gtest/gtest.h>

#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"
#include "support/memorymetastream.h"

namespace localizeinfo_test {

using Bytes = MemoryMetaStream::Bytes;

LanguageResLocal Variant(const char* text, uint32_t word) {
    LanguageResLocal v;
    v.mText = String(text);
    v.mLocalInfo = LocalizeInfo(word);
    return v;
}

TEST(LocalizeInfoWord, LanguageIndexAndFlagsRefuseWhatLeavesTheirField) {
    struct IndexCase {
        int32_t index;
        bool taken;
        uint32_t word;
    };
    // The word starts with two flags and no language. An accepted index fills the low byte only,
    // so 255 gives 0x3FF; a refused one, 0 included, changes nothing, and 256 must not spill into
    // the first flag.
    const IndexCase indices[] = {
        {0, false, 0x300}, {1, true, 0x301}, {255, true, 0x3FF}, {256, false, 0x300}, {-1, false, 0x300}};
    for (const IndexCase& c : indices) {
        LocalizeInfo info(0x300);
        EXPECT_EQ(info.SetLanguageIndex(c.index), c.taken) << c.index;
        EXPECT_EQ(info.GetWord(), c.word) << c.index;
    }

    struct FlagCase {
        int32_t n;
        bool taken;
        uint32_t word;
    };
    // Flag n is bit 8 + n: 0 gives 0x100 and 23 gives the top bit, 0x80000000. Number 24 would
    // need bit 32 and is refused. Clearing afterwards brings back 0x7 in every row, because for a
    // refused number there was nothing to undo.
    const FlagCase flags[] = {{-1, false, 0x7}, {0, true, 0x107}, {23, true, 0x80000007u}, {24, false, 0x7}};
    for (const FlagCase& c : flags) {
        LocalizeInfo info(0x7);
        EXPECT_EQ(info.SetFlag(c.n, true), c.taken) << c.n;
        EXPECT_EQ(info.GetWord(), c.word) << c.n;
        info.SetFlag(c.n, false);
        EXPECT_EQ(info.GetWord(), 0x7u) << c.n;
    }

    // The flags come back in their place, not shifted down: 0x00A10305 splits into language 5 and
    // flags 0x00A10300.
    LocalizeInfo both(0x00A10305);
    EXPECT_EQ(both.GetLanguageIndex(), 5);
    EXPECT_EQ(both.GetFlags(), 0x00A10300u);
    both.Clear();
    EXPECT_EQ(both.GetWord(), 0u);
}

TEST(LocalizeInfoWord, ScoreCountsEveryStoredFlagOnceAnyIsWanted) {
    struct Case {
        uint32_t stored, wanted;
        int32_t score;
    };
    // Equal language bytes give 100. If at least one flag is shared, each flag set in the stored
    // word adds 1, so 0x0301 against 0x0101 scores 100 + 2. Two zero words have equal language
    // bytes and score 100 as well.
    const Case cases[] = {
        {0x01, 0x01, 100},     {0x02, 0x01, 0},
        {0x0301, 0x0101, 102},                       // both stored flags count, though one is shared
        {0x0302, 0x0101, 2},   {0x0200, 0x0101, 0},  // no shared flag: nothing added
        {0x0100, 0x0001, 0},                         // the language byte is not a flag
        {0x0000, 0x0000, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocalizeInfo::Score(LocalizeInfo(c.stored), LocalizeInfo(c.wanted)), c.score)
            << std::hex << c.stored << " " << c.wanted;
}

TEST(LocalizeInfoWord, TheBestVariantIsTheFirstOfTheHighestScore) {
    DCArray<LanguageResLocal> variants;
    // An empty list is the one case here that gives null; with any variant present the first
    // serves as the fallback.
    EXPECT_EQ(LocalData::FindBest(variants, LocalizeInfo(1)), nullptr);
    variants.PushBack(Variant("german", 2));
    variants.PushBack(Variant("english", 1));
    variants.PushBack(Variant("english again", 1));
    variants.PushBack(Variant("english flagged", 0x0201));

    struct Case {
        uint32_t wanted;
        const char* text;
    };
    // For 0x1 the three english variants all score 100, since no flag is wanted, and the earliest
    // wins. For 0x0203 no language is equal, but the flagged variant shares one flag and scores 1
    // against 0.
    const Case cases[] = {
        {0x1, "english"},             // equal scores: the earlier one
        {0x2, "german"},              //
        {0x9, "german"},              // no language matches: the first variant
        {0x0201, "english flagged"},  // 100 plus its one flag
        {0x0203, "english flagged"},  // 1 beats 0
    };
    for (const Case& c : cases) {
        const LanguageResLocal* best = LocalData::FindBest(variants, LocalizeInfo(c.wanted));
        ASSERT_NE(best, nullptr) << c.wanted;
        EXPECT_STREQ(best->mText.c_str(), c.text) << std::hex << c.wanted;
    }
    // The exact search does not score: 0x0203 finds nothing, although FindBest settles for a
    // variant. The result points at the array's own element, the earlier of the two that hold 1.
    EXPECT_EQ(LocalData::FindExact(variants, LocalizeInfo(1)), &variants[1]);
    EXPECT_EQ(LocalData::FindExact(variants, LocalizeInfo(0x0203)), nullptr);
}

class LocalizeInfoStored : public ::testing::Test {
protected:
    // The stored form is written and read through meta class descriptions, so the engine types are
    // registered first. The tests of the plain word above do without this.
    void SetUp() override { Meta::RegisterEngineTypes(); }
};

TEST_F(LocalizeInfoStored, AVariantStoresPrefixTextAndWordInOrder) {
    LanguageResLocal v = Variant("Hi", 0x0301);
    v.mPrefix = String("Al: ");
    Ptr<DataStream> out = MakeMemoryStream({});
    {
        MetaStream stream;
        bool compress = false;
        ASSERT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
        ASSERT_EQ(Meta::PerformOperation(&v, GetMetaClassDescription<LanguageResLocal>(), nullptr,
                                         MetaOperation_Serialize, &stream),
                  eMetaOp_Succeed);
        // The stream is closed before the bytes are read back from the memory it wrote to.
        stream.Close();
    }
    const Bytes bytes = ReadAll(out);
    // Each member in its block (the size counts itself), the word last.
    const Bytes tail = {12, 0, 0, 0, 4, 0,   0,   0, 'A', 'l', ':', ' ', 10, 0, 0,
                        0,  2, 0, 0, 0, 'H', 'i', 8, 0,   0,   0,   1,   3,  0, 0};
    // Only the end is compared, as the stream begins with a header. The tail is 30 bytes: 12 for
    // the prefix (size, length, four characters), 10 for the text and 8 for the word, whose 0x0301
    // is stored low byte first. The size check keeps the subtraction below inside the buffer.
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_EQ(Bytes(bytes.end() - static_cast<std::ptrdiff_t>(tail.size()), bytes.end()), tail);

    LanguageResLocal back;
    MetaStream in;
    ASSERT_TRUE(AttachReader(in, bytes));
    ASSERT_EQ(Meta::PerformOperation(&back, GetMetaClassDescription<LanguageResLocal>(), nullptr,
                                     MetaOperation_Serialize, &in),
              eMetaOp_Succeed);
    EXPECT_STREQ(back.mPrefix.c_str(), "Al: ");
    EXPECT_STREQ(back.mText.c_str(), "Hi");
    EXPECT_EQ(back.mLocalInfo.GetWord(), 0x0301u);
}

}  // namespace localizeinfo_test
