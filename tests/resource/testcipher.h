// The legacy cipher parameters the resource tests and the container fuzz
// target use in place of the real configuration, which is not in the tree.
#pragma once

#include <cstring>

#include "gameengine/resource/blowfish.h"

namespace containertest {

inline LegacyCipherConfig TestCipherConfig() {
    static const char kKey[] = "a test key of fifty-five bytes, for the tests only.....";
    LegacyCipherConfig config;
    config.mKeyLength = uint32_t(sizeof kKey - 1);
    std::memcpy(config.mKey, kKey, config.mKeyLength);
    const uint8_t order[5] = {3, 0, 4, 2, 1};
    std::memcpy(config.mRoundKeyOrder, order, 5);
    config.mVariants[0] = {64, 4, 3};
    config.mStreamVersionVariants[0] = 0;
    return config;
}

}  // namespace containertest
