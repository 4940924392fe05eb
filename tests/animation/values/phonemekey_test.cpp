// PhonemeKey's description: its operations in their install order, the text
// form it reads but never writes, equivalence that no NaN breaks, and the
// stored members.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <vector>

#include "animation/compressedtest.h"
#include "gameengine/animation/values/phonemekey.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "support/memorymetastream.h"

namespace phonemekey_test {

class PhonemeKeys : public ::testing::Test {
protected:
    // Runs before every test of the suite, so Type() is asked for its description after the
    // registration.
    void SetUp() override { compressedtest::RegisterTypes(); }
    static MetaClassDescription* Type() { return GetMetaClassDescription<PhonemeKey>(); }
    // The raw result code is returned, so each test can expect a failure as easily as a success.
    static int32_t Perform(PhonemeKey& key, int32_t id, void* userData) {
        return Meta::PerformOperation(&key, Type(), nullptr, id, userData);
    }
};

TEST_F(PhonemeKeys, TheOperationsComeInTheirInstallOrder) {
    const int32_t order[] = {MetaOperation_ToString, MetaOperation_Serialize, MetaOperation_FromString,
                             MetaOperation_Equivalence};
    // The list holds the latest installation first.
    std::vector<int32_t> installed;
    // Inserting at the front turns the newest-first list into oldest-first. Operations outside the
    // four are passed over, so installing another kind does not fail the test, while installing
    // one of the four twice does.
    for (const MetaOperationDescription* op = Type()->mFirstOperation.load(); op; op = op->mNext)
        if (std::find(std::begin(order), std::end(order), op->mId) != std::end(order))
            installed.insert(installed.begin(), op->mId);
    EXPECT_EQ(installed, std::vector<int32_t>(std::begin(order), std::end(order)));
    PhonemeKey key;
    EXPECT_EQ(key.mPhoneme, Symbol(uint64_t(0x5CA5959F3BC916C7ull)));
    String text("unchanged");
    // The refusal must also leave the caller's text as it was.
    EXPECT_EQ(Perform(key, MetaOperation_ToString, &text), eMetaOp_Fail);
    EXPECT_EQ(text, String("unchanged"));
}

TEST_F(PhonemeKeys, TextGivesANameAndUpToFourNumbers) {
    const String longName(std::string(300, 'a').c_str());
    // Numbers left out become 0, except the fourth, which becomes 1; a fifth is ignored. Text
    // without a name fails.
    const struct {
        const char* mText;
        bool mRead;
        PhonemeKey mKey;
    } kCases[] = {
        {"AA", true, PhonemeKey(Symbol("AA"), 0.0f, 0.0f, 0.0f, 1.0f)},
        {"  EE 0.5", true, PhonemeKey(Symbol("EE"), 0.5f, 0.0f, 0.0f, 1.0f)},
        {"OO 0.1 0.2 0.3 0.4", true, PhonemeKey(Symbol("OO"), 0.1f, 0.2f, 0.3f, 0.4f)},
        {"MM 1 2 3 4 5", true, PhonemeKey(Symbol("MM"), 1.0f, 2.0f, 3.0f, 4.0f)},
        {"", false, PhonemeKey()},
        {" \t ", false, PhonemeKey()},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.mText);
        // Every number starts at 9, so a field that a short text forgot to reset would show. "AA"
        // must end with 0, 0, 0, 1, while a refused text must leave all the nines in place.
        PhonemeKey key(Symbol("before"), 9.0f, 9.0f, 9.0f, 9.0f);
        const PhonemeKey unchanged = key;
        String text(k.mText);
        EXPECT_EQ(Perform(key, MetaOperation_FromString, &text), k.mRead ? eMetaOp_Succeed : eMetaOp_Fail);
        EXPECT_EQ(key, k.mRead ? k.mKey : unchanged);
    }
    // A name is at most 255 characters; the rest is not a number.
    PhonemeKey key;
    // Of the 300 letters 255 become the name. The 45 left over do not parse as a number, which
    // ends the reading without making it fail, so the contribution keeps its 1.
    String text = longName;
    EXPECT_EQ(Perform(key, MetaOperation_FromString, &text), eMetaOp_Succeed);
    EXPECT_EQ(key.mPhoneme, Symbol(std::string(255, 'a').c_str()));
    EXPECT_EQ(key.mTargetContribution, 1.0f);
}

TEST_F(PhonemeKeys, EquivalenceIsBrokenByNoNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN on either side counts as equal, even against 0.5 in the second row. A plain == on the
    // floats would answer false there and in the first row.
    const struct {
        PhonemeKey mA, mB;
        bool mEqual;
    } kCases[] = {
        {PhonemeKey(Symbol("AA"), nan, 1, 2, 1), PhonemeKey(Symbol("AA"), nan, 1, 2, 1), true},
        {PhonemeKey(Symbol("AA"), nan, 1, 2, 1), PhonemeKey(Symbol("AA"), 0.5f, 1, 2, 1), true},
        {PhonemeKey(Symbol("AA"), 0.5f, 1, 2, 1), PhonemeKey(Symbol("AA"), 0.5f, 1, 2, 1), true},
        {PhonemeKey(Symbol("AA"), 0.5f, 1, 2, 1), PhonemeKey(Symbol("AA"), 0.5f, 1, 2, 0.9f), false},
        {PhonemeKey(Symbol("AA"), 0.5f, 1, 2, 1), PhonemeKey(Symbol("EE"), 0.5f, 1, 2, 1), false},
    };
    for (const auto& k : kCases) {
        // Perform takes a key it may change, and the table is constant, so the left side is
        // copied.
        PhonemeKey a = k.mA;
        EquivalenceRequest request;
        request.mpOther = &k.mB;
        EXPECT_EQ(Perform(a, MetaOperation_Equivalence, &request), eMetaOp_Succeed);
        EXPECT_EQ(request.mbEqual, k.mEqual);
        // The key's own comparison answers as the operation does.
        EXPECT_EQ(k.mA == k.mB, k.mEqual);
    }
}

TEST_F(PhonemeKeys, TheStoredFormIsTheMembersAndAFailedReadFails) {
    PhonemeKey key(Symbol("AA"), 0.25f, 0.5f, 0.75f, 0.5f);
    MemoryMetaStream writer;
    ASSERT_EQ(Perform(key, MetaOperation_Serialize, &writer), eMetaOp_Succeed);
    const MemoryMetaStream::Bytes bytes = writer.GetBytes();
    // The stored form is 8 bytes of name hash and four floats of 4 bytes, 24 in all, with no
    // length or header around them.
    EXPECT_EQ(bytes, golden::Join({golden::U64(Symbol("AA").GetCRC()), golden::F32(0.25f), golden::F32(0.5f),
                                   golden::F32(0.75f), golden::F32(0.5f)}));
    PhonemeKey back;
    MemoryMetaStream reader(bytes);
    EXPECT_EQ(Perform(back, MetaOperation_Serialize, &reader), eMetaOp_Succeed);
    EXPECT_EQ(back, key);
    // Ten bytes hold the whole name and two bytes of the first float, so the read breaks off
    // inside a member.
    MemoryMetaStream::Bytes cut(bytes.begin(), bytes.begin() + 10);
    MemoryMetaStream shortReader(cut);
    PhonemeKey partial;
    EXPECT_EQ(Perform(partial, MetaOperation_Serialize, &shortReader), eMetaOp_Fail);
}

}  // namespace phonemekey_test
