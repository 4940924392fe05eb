// The two pair conversions: a triple's outer values, and a pair swapped with
// its second moved down by the sign bit (wrapping as unsigned values do).
#include <gtest/gtest.h>

#include "gameengine/core/math/pairconversions.h"

TEST(PairConversions, OuterValuesAndTheSwappedPairBelowTheSignBit) {
    static_assert(OuterPair(std::tuple<int32_t, float, uint32_t>{-3, 2.5f, 9u}) ==
                  std::pair<int32_t, uint32_t>{-3, 9u});
    const struct {
        uint32_t mA, mB, mFirst, mSecond;
    } kCases[] = {
        {7, 0x80000005u, 5, 7}, {1, 0, 0x80000000u, 1}, {0xFFFFFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}};
    for (const auto& c : kCases) {
        const std::pair<uint32_t, uint32_t> out = SwappedBelowSign({c.mA, c.mB});
        EXPECT_EQ(out.first, c.mFirst) << c.mB;
        EXPECT_EQ(out.second, c.mSecond) << c.mB;
    }
}
