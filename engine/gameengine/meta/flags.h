// Flags: a 32-bit word of bits, described as one int32 member.
#pragma once

#include <cstdint>

#include "gameengine/meta/metaintrinsics.h"

struct Flags {
    uint32_t mFlags = 0;

    bool Test(uint32_t bits) const { return (mFlags & bits) != 0; }
    void Set(uint32_t bits) { mFlags |= bits; }
    void Clear(uint32_t bits) { mFlags &= ~bits; }
    bool operator==(const Flags&) const = default;
};

QV_META_TYPE_NAME(Flags, "class Flags");
QV_META_DECLARE_TYPE(Flags);
