// The light groups in the stencil: the low bits an object writes to say
// which groups light it, which the lights' marking draws then read. Shared
// by the objects that write the codes and the shadow passes that mark.
#pragma once

#include <cstdint>

struct LightGroupStencil {
    static constexpr uint32_t kLightMark = 0x80;
    static constexpr uint32_t kGroupBits = 0x3F;

    // The stencil's light-group layout of a scene of `groupCount` groups,
    // the first `ownBitGroups` (K) with a bit each: how many low bits it
    // takes, the K own bits and the bits of the largest group number after
    // them (at most bits 0 to 5). The marks read only those bits; the bits
    // above them, up to bit 6, tell apart the objects' G-buffer classes.
    static int32_t GroupCodeBits(int32_t groupCount, int32_t ownBitGroups);
    // The code an object in the groups of `objectGroups` (bit i: group i in
    // scene order) writes into those bits: its own-bit groups' bits and the
    // number of its first later group (one number fits). An object that
    // names no group is lit by every light: it takes every own bit and the
    // first later group's number. A number that does not fit is left out,
    // as the marks leave it out.
    static uint32_t ObjectGroupCode(uint64_t objectGroups, bool namesGroups, int32_t groupCount,
                                    int32_t ownBitGroups);
};
