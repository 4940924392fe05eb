// The preload-pack fuzz target's seeds, made here and kept in
// tests/data/render/fuzzpreloadpack (run with QV_WRITE_FUZZ_SEEDS=1 to
// rewrite them): a pack with layouts, entries and a light group, an empty
// pack, one of another magic, and the packs the reader refuses.
#include <gtest/gtest.h>

#include "render/preloadpacktest.h"
#include "support/fuzzseeds.h"

namespace preloadpackseeds_test {

TEST(PreloadPackSeeds, CommittedSeedsAreThePacksMadeNow) {
    ExpectCommittedSeed("render/fuzzpreloadpack", "good.k7fxpreloadpack", preloadpacktest::GoodPack());
    ExpectCommittedSeed("render/fuzzpreloadpack", "empty.k7fxpreloadpack",
                        preloadpacktest::Header(0, 0, 0).mText);
    ExpectCommittedSeed("render/fuzzpreloadpack", "magic.k7fxpreloadpack",
                        preloadpacktest::Header(0, 0, 0, 0x12345678u).mText);
    for (const preloadpacktest::RefusedPack& refused : preloadpacktest::RefusedPacks())
        ExpectCommittedSeed("render/fuzzpreloadpack", refused.mName, refused.mBytes);
}

}  // namespace preloadpackseeds_test
