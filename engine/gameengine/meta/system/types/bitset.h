// BitSetBase: a set of flags held in N 32-bit words, reached only as a member
// of other records.
#pragma once

#include <cstdint>

#include "gameengine/meta/base/metainstance.h"
#include "gameengine/meta/system/description/metatype.h"

// Bit i lives in word i / 32 at bit i % 32 from the least significant bit.
// Stored as the N words; a stored set of another width converts by keeping
// the words both have and clearing the rest. Instances exist for N = 1 to 9.
template <int N>
class BitSetBase {
    static_assert(N >= 1 && N <= 9);

public:
    static constexpr int32_t kWords = N;
    static constexpr int32_t kBits = 32 * N;

    void Set(int32_t bit, bool on = true) {
        if (on)
            mWords[bit >> 5] |= 1u << (bit & 31);
        else
            Clear(bit);
    }
    void Clear(int32_t bit) { mWords[bit >> 5] &= ~(1u << (bit & 31)); }
    bool Test(int32_t bit) const { return (mWords[bit >> 5] >> (bit & 31)) & 1u; }
    uint32_t& operator[](int32_t word) { return mWords[word]; }
    uint32_t operator[](int32_t word) const { return mWords[word]; }

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_ConvertFrom(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                             void* userData);

    uint32_t mWords[N] = {};
};

template <int N>
struct MetaTypeName<BitSetBase<N>> : MetaTemplateTypeName<"class BitSetBase", MetaValueArg<N>> {};

template <int N>
struct MetaType<BitSetBase<N>> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

QV_DECLARE_INSTANCE(BitSetBase<1>);
QV_DECLARE_INSTANCE(BitSetBase<2>);
QV_DECLARE_INSTANCE(BitSetBase<3>);
QV_DECLARE_INSTANCE(BitSetBase<4>);
QV_DECLARE_INSTANCE(BitSetBase<5>);
QV_DECLARE_INSTANCE(BitSetBase<6>);
QV_DECLARE_INSTANCE(BitSetBase<7>);
QV_DECLARE_INSTANCE(BitSetBase<8>);
QV_DECLARE_INSTANCE(BitSetBase<9>);
