// Tests of the xorshift generator, its seeding and the range draws.
#include "gameengine/core/math/random.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/os/time.h"

namespace {

TEST(Random, DefaultStateGivesTheKnownSequence) {
    Random r;
    EXPECT_EQ(r.NextUInt(), 3701687786u);
    EXPECT_EQ(NextUInt(r), 458299110u);
}

TEST(Random, ZeroSeedWordsAreFilledFromTheOnesBefore) {
    struct Case {
        uint32_t a, b, c, d;
        Random expected;
    };
    auto state = [](uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
        Random r;
        r.x = x, r.y = y, r.z = z, r.w = w;
        return r;
    };
    const Case cases[] = {
        {2, 0, 0, 0, state(2, 4, 8, 16)},
        {3, 5, 0, 0, state(3, 5, 15, 45)},
        {7, 1, 2, 3, state(7, 1, 2, 3)},
        // The products wrap around at 32 bits.
        {0x10000, 0, 0, 0, state(0x10000, 0, 0, 0)},
        {0x10001, 0, 0, 0, state(0x10001, 0x20001, 0x30001, 0x40001)},
    };
    for (const Case& c : cases) {
        Random r;
        r.SetSeed(c.a, c.b, c.c, c.d);
        EXPECT_EQ(r, c.expected) << c.a << " " << c.b << " " << c.c << " " << c.d;
    }
}

TEST(Random, ReseedWithZeroRestoresTheDefaultState) {
    Random r;
    r.Reseed(2);
    Random seeded;
    seeded.SetSeed(2, 0, 0, 0);
    EXPECT_EQ(r, seeded);
    r.NextUInt();
    r.Reseed(0);
    EXPECT_EQ(r, Random());
}

TEST(Random, IntegerAndScaledDrawsTakeOneValueEach) {
    struct Case {
        int32_t min, max;
        int32_t expected;
    };
    // The default state's first value is 3701687786.
    const Case cases[] = {
        {0, 9, 6},
        {-5, 5, -5 + int32_t(3701687786u % 11u)},
        {4, 4, 4},  // one value: still one draw
        {3, 1, 3},  // an empty range answers the minimum
    };
    for (const Case& c : cases) {
        Random r;
        EXPECT_EQ(r.GetInt(c.min, c.max), c.expected) << c.min << ".." << c.max;
        EXPECT_EQ(r.NextUInt(), 458299110u);  // exactly one value was taken
    }
    Random r;
    const float half = r.GetFloatTo(2.0f);
    EXPECT_FLOAT_EQ(half, float(3701687786u) * 2.3283064e-10f * 2.0f);
    EXPECT_GE(half, 0.0f);
    EXPECT_LE(half, 2.0f);
    EXPECT_EQ(r.NextUInt(), 458299110u);
}

TEST(Random, RangeSampleStaysInTheRangeAndHitsMaxOnlyByRounding) {
    Random r;
    EXPECT_EQ(RandomRangeSampleWith(2.5f, 2.5f, r), 2.5f);
    for (int i = 0; i < 1000; ++i) {
        const float v = RandomRangeSampleWith(-3.0f, 5.0f, r);
        EXPECT_GE(v, -3.0f);
        EXPECT_LE(v, 5.0f);
    }
    // A state whose next draw is 0xFFFFFFFF: that draw rounds to 1.0f.
    Random top;
    top.x = 0, top.y = 0, top.z = 0, top.w = 0xFFFFE000u;
    Random copy = top;
    EXPECT_EQ(copy.NextUInt(), 0xFFFFFFFFu);
    EXPECT_EQ(RandomRangeSampleWith(2.0f, 5.0f, top), 5.0f);
}

TEST(Random, RangeSampleDrawsFromTheSharedGeneratorOnly) {
    Random& shared = Random::SharedGenerator();
    Random& script = Random::ScriptGenerator();
    EXPECT_NE(&shared, &script);
    EXPECT_NE(&shared, &Random::StartupGenerator());
    const Random scriptBefore = script;
    Random expected = shared;
    const float want = RandomRangeSampleWith(0.0f, 1.0f, expected);
    EXPECT_EQ(RandomRangeSample(0.0f, 1.0f), want);
    EXPECT_EQ(shared, expected);
    EXPECT_EQ(script, scriptBefore);
}

// The seeds of owners that name none: each differs from the ones before and
// none is 0 (a zero seed stalls the generator). They follow a count, not the
// clock, so two runs that ask in the same order get the same seeds.
TEST(Random, TheSeedSequenceGivesDistinctSeedsThatAreNeverZero) {
    std::set<uint32_t> seen;
    for (int32_t i = 0; i < 10000; ++i) {
        const uint32_t seed = Random::NextSequenceSeed();
        EXPECT_NE(seed, 0u);
        EXPECT_TRUE(seen.insert(seed).second) << "draw " << i;
    }
}

// The seed of an owner that names none: the low 32 bits of the performance
// counter, each reading its own (a reading whose low bits are all 0 gives 1);
// while seeds are deterministic, the sequence, whatever the counter reads.
TEST(Random, TheCounterSeedTakesTheCountersLowBitsUnlessSeedsAreDeterministic) {
    static int64_t sCounter = 0;
    os::SetClockOverride([]() -> int64_t { return sCounter; });
    struct Restore {
        ~Restore() {
            os::SetClockOverride(nullptr);
            Random::SetDeterministicSeeds(false);
        }
    } restore;
    struct Case {
        int64_t mCounter;
        uint32_t mSeed;
    };
    const Case cases[] = {
        {0x123456789ll, 0x23456789u},
        {0x7FFFFFFFFFFFFFFFll, 0xFFFFFFFFu},
        {0x500000000ll, 1u},
        {0, 1u},
    };
    for (const Case& c : cases) {
        sCounter = c.mCounter;
        EXPECT_EQ(Random::NextCounterSeed(), c.mSeed) << std::hex << c.mCounter;
    }
    Random::SetDeterministicSeeds(true);
    sCounter = 0x123456789ll;
    const uint32_t first = Random::NextCounterSeed();
    const uint32_t second = Random::NextCounterSeed();
    EXPECT_NE(first, second);
    EXPECT_NE(first, 0x23456789u);
    EXPECT_NE(second, 0x23456789u);
    Random::SetDeterministicSeeds(false);
    EXPECT_EQ(Random::NextCounterSeed(), 0x23456789u);
}

}  // namespace
