// The parameter buffers' sizing from kinds and masks, the dirty list's
// clearing, and the effect system's bit, feature-set and hash helpers.
#include <gtest/gtest.h>

#include <vector>

#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/k7effectparametertable.h"

namespace parameterbufferhelpers_test {

// The tests below expect sizes and offsets that come from the table of declared buffers, so the
// declaration runs before every test body.
class ParameterBufferHelpers : public ::testing::Test {
protected:
    void SetUp() override { DeclareParameterBuffers(); }
};

TEST_F(ParameterBufferHelpers, ConfigureForKindAndMaskSizeFromTheTable) {
    K7EffectParameterBuffer b;
    b.ConfigureForKind(18, K7EffectParameterBuffer::eUsage_Dynamic);
    // The size here is the block's own 96 words, not rounded up; the rounding to 64 belongs to
    // ConfigureForMask.
    EXPECT_EQ(b.GetSize(), 96u);
    EXPECT_EQ(b.GetUsageKind(), uint32_t(K7EffectParameterBuffer::eUsage_Dynamic));

    struct Case {
        std::vector<uint32_t> ids;
        uint32_t total;
        std::vector<int32_t> offsets;  // per listed id
    };
    // Blocks start on 64 words and take their size rounded up to 64.
    const Case cases[] = {
        {{0, 3}, 192 + 128, {0, 192}},   // BufferCamera 180, BufferObject 80
        {{5}, 256, {0}},                 // BufferLights 240
        {{}, 0, {}},
    };
    for (const Case& k : cases) {
        K7EffectParameterMask mask;
        for (uint32_t id : k.ids)
            mask.Set(id);
        int32_t offsets[kK7EffectParameterBufferCount];
        K7EffectParameterBuffer buffer;
        // For ids 0 and 3 the 180 words round up to 192, so id 3 starts at 192; its 80 words round
        // up to 128, which gives 320 in total. The 240 words of id 5 become 256.
        EXPECT_EQ(buffer.ConfigureForMask(mask, offsets, K7EffectParameterBuffer::eUsage_Deferred), k.total);
        EXPECT_EQ(buffer.GetSize(), k.total);
        for (size_t i = 0; i < k.ids.size(); ++i)
            EXPECT_EQ(offsets[k.ids[i]], k.offsets[i]);
        // Id 1 is in none of the masks. The array starts uninitialised, so reading -1 shows that
        // ids outside the mask are written too, even when the mask is empty.
        EXPECT_EQ(offsets[1], -1);
        // A caller that wants just the size may pass null for the offsets.
        EXPECT_EQ(buffer.ConfigureForMask(mask, nullptr, 1), k.total);
    }
}

TEST_F(ParameterBufferHelpers, TheLayoutPlacesExactlyTheBuffersOfTheMask) {
    struct Case {
        std::vector<uint32_t> ids;
    };
    const Case cases[] = {{{0, 3}}, {{29}}, {{}}, {{1, 2, 17, 28}}};
    for (const Case& k : cases) {
        K7EffectParameterMask mask;
        for (uint32_t id : k.ids)
            mask.Set(id);
        // Ids past the buffers change nothing.
        mask.Set(40);
        int32_t offsets[kK7EffectParameterBufferCount];
        ComputeParameterBufferLayout(0, mask, offsets);
        // Being placed depends on the mask and not on the size: id 29 has no words and still gets
        // an offset of 0 or more.
        for (uint32_t id = 0; id < kK7EffectParameterBufferCount; ++id)
            EXPECT_EQ(offsets[id] >= 0, mask.Test(id)) << "buffer " << id;
    }
}

TEST_F(ParameterBufferHelpers, ClearDirtyListUnlinksEveryBuffer) {
    K7EffectParameterBuffer a, b, c;
    ParameterBufferUploadList list;
    list.mBuffers.AddHead(&a);
    list.mBuffers.AddHead(&b);
    list.mBuffers.AddHead(&c);
    K7EffectParameterBuffer::ClearDirtyList(list);
    EXPECT_EQ(list.mBuffers.GetCount(), 0);
    EXPECT_EQ(list.mBuffers.GetHead(), nullptr);
    EXPECT_EQ(list.mBuffers.GetTail(), nullptr);
    // Each AddHead puts its buffer in front, so the order was c, b, a and b had a neighbour on
    // both sides. An empty list head would not reveal links left behind in the buffers themselves.
    for (K7EffectParameterBuffer* x : {&a, &b, &c}) {
        using Uploads = LinkedList<K7EffectParameterBuffer, 0>;
        EXPECT_EQ(Uploads::Next(x), nullptr);
        EXPECT_EQ(Uploads::Prev(x), nullptr);
        EXPECT_EQ(x->GetFlags() & K7EffectParameterBuffer::eFlag_Listed, 0u);
    }
    K7EffectParameterBuffer::ClearDirtyList(list);  // an empty list stays empty
    EXPECT_EQ(list.mBuffers.GetCount(), 0);
}

TEST_F(ParameterBufferHelpers, BitAndFeatureSetHelpers) {
    uint32_t set[3] = {0, 0, 0};
    BitSet::Assign(set, 33, true);
    BitSet::Assign(set, 95, true);
    BitSet::Assign(set, 0, false);
    // Bit 33 is bit 1 of word 1, hence 2; bit 95 is the top bit of word 2.
    EXPECT_EQ(set[1], 2u);
    EXPECT_EQ(set[2], 0x80000000u);
    BitSet::Clear(set, 33);
    BitSet::Assign(set, 95, false);
    EXPECT_EQ(set[1] | set[2], 0u);

    struct Case {
        int32_t feature;
        K7EffectDynamicFeatures expected;
    };
    // Dynamic features run from 54, which is bit 0, to 83, which is bit 29. The neighbours 53 and
    // 84 fall outside and must leave the set at 0.
    const Case cases[] = {{54, 1u}, {55, 2u}, {83, 1u << 29}, {53, 0u}, {84, 0u}};
    for (const Case& k : cases) {
        K7EffectDynamicFeatures dynamic = 0;
        FeatureSet::AssignDynamic(dynamic, k.feature, true);
        EXPECT_EQ(dynamic, k.expected) << k.feature;
        FeatureSet::AssignDynamic(dynamic, k.feature, false);
        EXPECT_EQ(dynamic, 0u) << k.feature;
    }

    K7EffectFeatures a, b;
    a.Set(3);
    b.Set(40);
    b.Set(80);
    // The result goes into the first argument: a keeps 3 and gains 40 and 80.
    FeatureSet::Or(a, b);
    EXPECT_TRUE(a.Has(3) && a.Has(40) && a.Has(80));
    EXPECT_FALSE(a.Has(4));
}

TEST_F(ParameterBufferHelpers, FnvAppendContinuesTheOneAtATimeHash) {
    // FNV-1a from the standard basis: "a" and "foobar".
    EXPECT_EQ(FnvAppend(0x811C9DC5u, "a"), 0xE40C292Cu);
    EXPECT_EQ(FnvAppend(0x811C9DC5u, "foobar"), 0xBF9CF968u);
    // The hash of "foo" serves as the starting value for "bar", so a name can be hashed in pieces.
    EXPECT_EQ(FnvAppend(FnvAppend(0x811C9DC5u, "foo"), "bar"), 0xBF9CF968u);
    // Empty and null text both return the incoming hash unchanged.
    EXPECT_EQ(FnvAppend(1234u, ""), 1234u);
    EXPECT_EQ(FnvAppend(1234u, nullptr), 1234u);
}

}  // namespace parameterbufferhelpers_test
