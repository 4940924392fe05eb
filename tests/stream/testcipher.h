// The legacy cipher parameters the resource tests and the container fuzz
// target use in place of the real configuration, which is not in the tree.
#pragma once

#include <cstdint>
#include <cstring>

#include "gameengine/stream/blowfish.h"

namespace containertest {

// Test values only: the legacy format's real key and order are configuration.
inline constexpr char kTestCipherKey[] = "a test key of fifty-five bytes, for the tests only.....";
static_assert(sizeof kTestCipherKey - 1 == 55);
inline constexpr uint8_t kTestCipherOrder[5] = {3, 0, 4, 2, 1};

// Two variants; legacy object streams of version 1 take variant 0.
inline LegacyCipherConfig TestCipherConfig() {
    LegacyCipherConfig config;
    config.mKeyLength = uint32_t(sizeof kTestCipherKey - 1);
    std::memcpy(config.mKey, kTestCipherKey, config.mKeyLength);
    std::memcpy(config.mRoundKeyOrder, kTestCipherOrder, 5);
    config.mVariants[0] = {64, 4, 3};
    config.mVariants[1] = {8, 1, 2};
    config.mStreamVersionVariants[0] = 0;
    return config;
}

}  // namespace containertest
