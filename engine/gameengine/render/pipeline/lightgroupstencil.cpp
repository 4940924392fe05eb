// The light groups' stencil layout and the codes objects write into it.
#include "gameengine/render/pipeline/lightgroupstencil.h"

#include <algorithm>

// Packs an object's light groups into at most six low stencil bits: the first K groups take one
// bit each, the later ones share a number counted from 1, so 0 there means no later group. Both
// functions clamp their counts alike, which keeps layout and codes in step.
int32_t LightGroupStencil::GroupCodeBits(int32_t groupCount, int32_t ownBitGroups) {
    const int32_t groups = std::clamp(groupCount, 0, 64);
    const int32_t K = std::clamp(ownBitGroups, 0, std::min(6, groups));
    int32_t bits = 0;
    while (bits < 6 && (1 << bits) <= groups - K) ++bits;
    return std::min(6, K + bits);
}

uint32_t LightGroupStencil::ObjectGroupCode(uint64_t objectGroups, bool namesGroups, int32_t groupCount,
                                            int32_t ownBitGroups) {
    const int32_t groups = std::clamp(groupCount, 0, 64);
    const int32_t K = std::clamp(ownBitGroups, 0, std::min(6, groups));
    const uint32_t ownMask = (1u << K) - 1u;
    if (!namesGroups) {
        uint32_t code = ownMask;
        if (groups > K) code |= 1u << K;
        return code & kGroupBits;
    }
    uint32_t code = uint32_t(objectGroups) & ownMask;
    for (int32_t i = K; i < groups; ++i) {
        if (!(objectGroups & (uint64_t(1) << i))) continue;
        // With K = 2, group 4 gets number 3, stored as 12; with group 0 the code is 13.
        const uint32_t number = uint32_t(i - K + 1) << K;
        if (!(number & ~kGroupBits)) code |= number;
        break;
    }
    return code;
}
