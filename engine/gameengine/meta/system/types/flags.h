// Flags: a 32-bit word of named bits, stored as one int32.
#pragma once

#include <cstdint>

#include "gameengine/meta/system/types/metaintrinsics.h"

class Flags {
public:
    constexpr Flags() = default;
    constexpr explicit Flags(uint32_t bits) : mFlags(bits) {}

    bool Test(uint32_t bits) const { return (mFlags & bits) != 0; }
    void Set(uint32_t bits) { mFlags |= bits; }
    void Clear(uint32_t bits) { mFlags &= ~bits; }
    friend constexpr bool operator==(Flags a, Flags b) { return a.mFlags == b.mFlags; }

    uint32_t mFlags = 0;
};

QV_META_TYPE_NAME(Flags, "class Flags");
QV_META_DECLARE_TYPE(Flags);
