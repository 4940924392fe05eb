// K7GFXVertexState as far as it is built here (construction,
// Clone, AddVertexBuffer with the interned layouts, HashAttributes,
// ConvertVertexFormat), over the effect cache on the null device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "gameengine/core/memory.h"
#include "gameengine/render/k7effectcache.h"
#include "gameengine/render/k7effectfeatures.h"
#include "gameengine/render/k7gfxvertexstate.h"
#include "rendertest.h"

namespace vertexstate_test {

using Desc = K7GFXVertexAttributeDesc;

// Runs a vertex state through its building steps on the null device and compares the attribute
// table, buffer lists and layouts with numbers worked out by hand. The fixture makes a fresh
// effect cache before each test and drops the state before destroying that cache. Tests that need
// layouts put index buffers into the state directly, raise the count and then call
// RebuildVertexLayouts, in that order. The hash and format conversion tests use no fixture, as
// those functions work on plain arrays.
class VertexStateTest : public rendertest::BackendTest {
protected:
    VertexStateTest() : BackendTest(rendertest::Device::Null) {}
    void SetUp() override {
        BackendTest::SetUp();
        rendertest::FreshEffectCache();
    }
    void TearDown() override {
        // The state has to go while the cache and the device still stand. Left to the member's
        // destructor, it would be released only after TearDown had taken both away.
        mState = nullptr;
        K7EffectCache::Destroy();
        BackendTest::TearDown();
    }
    // Built with the fixture object, before SetUp runs, so constructing a state must not rely on
    // the fresh effect cache.
    Ptr<K7GFXVertexState> mState{new K7GFXVertexState};
};

TEST_F(VertexStateTest, AFreshStateHasEverySlotUnusedAndNothingElse) {
    for (const GFXPlatformAttributeParams& a : mState->mAttributes) {
        EXPECT_EQ(a.mAttribute, -1);
        // An unused slot in the state holds format 4, not 0. Unused slots of a finished layout are
        // zero instead, so the two tables must not be compared past the count.
        EXPECT_EQ(a.mFormat, 4);
        EXPECT_EQ(a.mReserved, 0);
        EXPECT_EQ(a.mAttributeIndex, 0);
        EXPECT_EQ(a.mBufferIndex, 0);
        EXPECT_EQ(a.mBufferOffset, 0);
    }
    EXPECT_EQ(mState->mAttributeCount + mState->mVertexBufferCount + mState->mIndexBufferCount, 0u);
    EXPECT_FALSE(mState->mpBase);
    for (uint32_t i = 0; i < K7GFXVertexState::kMaxIndexBuffers; ++i)
        EXPECT_EQ(mState->GetVertexLayout(i), nullptr);
}

TEST_F(VertexStateTest, DescriptorsOfTwelveFourAndTwoBytesGiveOffsetsZeroTwelveSixteenAndStrideTwenty) {
    // Each descriptor is format, attribute, attribute index. The sizes are 12, 4 and 2 bytes, so
    // the offsets run 0, 12, 16 and the data ends at 18, which is rounded up to a stride of 20.
    const Desc descs[3] = {{3, 0, 0}, {1, 3, 0}, {16, 6, 0}};
    // No slot number is negative except the -1 of a failed search, so an entry still at -9 was
    // never written.
    int32_t slots[3] = {-9, -9, -9};
    K7GFXBuffer* b = mState->AddVertexBuffer(10, descs, 3, 0, 1, 0, slots);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->mStride, 20u);
    EXPECT_EQ(b->mCount, 10u);
    EXPECT_TRUE(b->mBufferUsage & eGFXPlatformBuffer_Vertex);
    EXPECT_EQ(b->mBufferFormat, eGFXPlatformFormat_None) << "more than one descriptor: no buffer format";
    EXPECT_EQ(mState->mVertexBufferCount, 1u);
    EXPECT_EQ(mState->mAttributeCount, 3u);
    const int32_t offsets[3] = {0, 12, 16};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(slots[i], i);
        EXPECT_EQ(mState->mAttributes[i].mBufferOffset, offsets[i]);
        EXPECT_EQ(mState->mAttributes[i].mBufferIndex, 0);
        // Despite its name, mReserved carries the fifth argument of AddVertexBuffer, which is 1
        // here and is given to each attribute of the buffer.
        EXPECT_EQ(mState->mAttributes[i].mReserved, 1) << "the step";
    }

    // Attribute index 1 makes this a new pair beside the (6, 0) added above. Its 2 bytes are
    // rounded up to 4, the same rounding that took 18 to 20.
    const Desc one = {16, 6, 1};
    K7GFXBuffer* single = mState->AddVertexBuffer(10, &one, 1, 0, 0, 0);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->mStride, 4u) << "a single 2-byte descriptor";
    EXPECT_EQ(single->mBufferFormat, 16) << "one descriptor without usage 0x20 gives the buffer its format";
    K7GFXBuffer* raw = mState->AddVertexBuffer(10, &one, 1, 0, 0, 0x20);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->mBufferFormat, eGFXPlatformFormat_None);
}

TEST_F(VertexStateTest, TwoBuffersCarryingTheSameAttributeLeaveItOnTheSecond) {
    // An attribute is identified by its pair of attribute and index, here (6, 0). The second add
    // finds that pair and re-points its slot to buffer 1 instead of taking a new one, so the
    // attribute count stays 1 while the buffer count reaches 2.
    const Desc uv = {2, 6, 0};
    K7GFXBuffer* first = mState->AddVertexBuffer(4, &uv, 1, 0, 0, 0);
    K7GFXBuffer* second = mState->AddVertexBuffer(4, &uv, 1, 0, 0, 0);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(mState->mAttributeCount, 1u);
    EXPECT_EQ(mState->mAttributes[0].mBufferIndex, 1);
    EXPECT_EQ(mState->mVertexBufferCount, 2u) << "the first buffer stays until compaction";
    EXPECT_EQ(mState->mpVertexBuffers[0].get(), first);
    EXPECT_EQ(mState->FindAttribute(6, 0), 0);
    // Both halves of the pair must match: attribute 6 is present, but not with index 1.
    EXPECT_EQ(mState->FindAttribute(6, 1), -1);
}

TEST_F(VertexStateTest, LayoutsExistPerIndexBufferAndInternToOnePointerForEqualFormats) {
    const Desc pos = {3, 0, 0};
    ASSERT_NE(mState->AddVertexBuffer(4, &pos, 1, 0, 0, 0), nullptr);
    EXPECT_EQ(mState->GetVertexLayout(0), nullptr) << "no index buffer, no layout";

    // Two index buffers of equal length and different format, so the format alone can tell the two
    // layouts apart.
    mState->mpIndexBuffers[0] = K7GFXBuffer::CreateIndexBuffer(6, eGFXPlatformFormat_U16, 0);
    mState->mpIndexBuffers[1] = K7GFXBuffer::CreateIndexBuffer(6, eGFXPlatformFormat_U32, 0);
    mState->mIndexBufferCount = 2;
    mState->RebuildVertexLayouts();
    const GFXPlatformVertexLayout* a = mState->GetVertexLayout(0);
    const GFXPlatformVertexLayout* b = mState->GetVertexLayout(1);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->mHeaderWord0, uint32_t(eGFXPlatformFormat_U16));
    EXPECT_EQ(b->mHeaderWord0, uint32_t(eGFXPlatformFormat_U32));
    // The copy takes over the one word that may differ. After that the whole records must match
    // byte for byte, so a second difference anywhere would show.
    GFXPlatformVertexLayout sameButIndex = *b;
    sameButIndex.mHeaderWord0 = a->mHeaderWord0;
    EXPECT_EQ(std::memcmp(&sameButIndex, a, sizeof *a), 0) << "they differ only in the index format";
    // The entry of a vertex buffer is its stride: format 3 takes 12 bytes.
    EXPECT_EQ(a->mBufferEntries[0], 12u);
    EXPECT_EQ(a->mBufferCount, 1u);
    EXPECT_EQ(a->mAttributeCount, 1u);
    EXPECT_EQ(a->mAttributes[1].mFormat, 0) << "slots past the count are zero in the layout";

    // Nine indices instead of six, but now U16 like the first. The index count is not part of the
    // record, so both slots must end up with the same pointer.
    mState->mpIndexBuffers[1] = K7GFXBuffer::CreateIndexBuffer(9, eGFXPlatformFormat_U16, 0);
    mState->RebuildVertexLayouts();
    EXPECT_EQ(mState->GetVertexLayout(0), mState->GetVertexLayout(1))
        << "equal records intern to one pointer";

    // A separate state with yet another index count shows that the interned records are shared by
    // all states and not kept per state.
    Ptr<K7GFXVertexState> other(new K7GFXVertexState);
    ASSERT_NE(other->AddVertexBuffer(4, &pos, 1, 0, 0, 0), nullptr);
    other->mpIndexBuffers[0] = K7GFXBuffer::CreateIndexBuffer(3, eGFXPlatformFormat_U16, 0);
    other->mIndexBufferCount = 1;
    other->RebuildVertexLayouts();
    EXPECT_EQ(other->GetVertexLayout(0), mState->GetVertexLayout(0)) << "and so across states";
}

TEST_F(VertexStateTest, AConstantBufferHasStrideZeroInTheLayout) {
    // One element with usage 0x80. The buffer itself keeps its real stride of 4; only its entry in
    // the layout becomes 0, which makes each vertex read the same element.
    const Desc colour = {38, 5, 0};
    K7GFXBuffer* c = mState->AddVertexBuffer(1, &colour, 1, 0, 0, 0x80);
    ASSERT_NE(c, nullptr);
    mState->mpIndexBuffers[0] = K7GFXBuffer::CreateIndexBuffer(3, eGFXPlatformFormat_U16, 0);
    mState->mIndexBufferCount = 1;
    mState->RebuildVertexLayouts();
    ASSERT_NE(mState->GetVertexLayout(0), nullptr);
    EXPECT_EQ(c->mStride, 4u);
    EXPECT_EQ(mState->GetVertexLayout(0)->mBufferEntries[0], 0u);
}

TEST_F(VertexStateTest, TheLimitsAreRefusedWithoutChangingTheState) {
    // One descriptor more than the 32 slots. Had the refused call left a buffer or an attribute
    // behind, the loop below could not end at exactly 32 of each.
    const Desc tooMany[33] = {};
    EXPECT_EQ(mState->AddVertexBuffer(1, tooMany, 33, 0, 0, 0), nullptr);
    for (uint32_t i = 0; i < 32; ++i) {
        // A different index each time, so that each buffer also takes an attribute slot and both
        // tables are full after the loop.
        const Desc d = {1, 6, i};
        ASSERT_NE(mState->AddVertexBuffer(1, &d, 1, 0, 0, 0), nullptr) << i;
    }
    EXPECT_EQ(mState->mAttributeCount, 32u);
    // The pair (6, 0) is already present and needs no new attribute slot, so only the limit on
    // vertex buffers can refuse this call.
    const Desc again = {1, 6, 0};
    EXPECT_EQ(mState->AddVertexBuffer(1, &again, 1, 0, 0, 0), nullptr) << "a 33rd vertex buffer";
    EXPECT_EQ(mState->mVertexBufferCount, 32u);

    // The other way round: one buffer fills all 32 attribute slots, leaving room for buffers but
    // not for a new pair.
    Ptr<K7GFXVertexState> s(new K7GFXVertexState);
    Desc full[32];
    for (uint32_t i = 0; i < 32; ++i)
        full[i] = {1, 1, i};
    ASSERT_NE(s->AddVertexBuffer(1, full, 32, 0, 0, 0), nullptr);
    const Desc newPair = {1, 0, 0};
    EXPECT_EQ(s->AddVertexBuffer(1, &newPair, 1, 0, 0, 0), nullptr) << "a 33rd attribute";
    // The refusal must come before the buffer is attached, or the state would keep a buffer that
    // no attribute reads.
    EXPECT_EQ(s->mVertexBufferCount, 1u);
    EXPECT_EQ(s->mAttributeCount, 32u);
    const Desc oldPair = {2, 1, 5};
    EXPECT_NE(s->AddVertexBuffer(1, &oldPair, 1, 0, 0, 0), nullptr) << "re-pointing a present one is fine";

    s->mAttributeCount = 40;  // counts past the limits, as a file might give them
    s->mIndexBufferCount = 9;
    Ptr<K7GFXVertexState> clone(K7GFXVertexState::Clone(s.get()));
    EXPECT_EQ(clone->mAttributeCount, 32u);
    EXPECT_EQ(clone->mIndexBufferCount, 4u);
    // The counts go back to what the arrays really hold before the state is released, as the clone
    // may still refer to it.
    s->mAttributeCount = 32;
    s->mIndexBufferCount = 0;
}

TEST_F(VertexStateTest, ACloneHoldsItsSourceAndSharesItsBuffersAndLayouts) {
    const Desc descs[2] = {{3, 0, 0}, {2, 6, 0}};
    K7GFXBuffer* vb = mState->AddVertexBuffer(4, descs, 2, 0, 1, 0);
    mState->mpIndexBuffers[0] = K7GFXBuffer::CreateIndexBuffer(6, eGFXPlatformFormat_U16, 0);
    mState->mIndexBufferCount = 1;
    // Not zero, so that the 0 expected in the clone proves the field is left out of the copy.
    mState->mVertexCountPerInstance = 7;
    mState->RebuildVertexLayouts();
    K7GFXVertexState* source = mState.get();
    Ptr<K7GFXVertexState> clone(K7GFXVertexState::Clone(source));
    EXPECT_EQ(clone->mpBase.get(), source);
    EXPECT_EQ(clone->mVertexCountPerInstance, 0u);
    EXPECT_EQ(clone->mAttributeCount, 2u);
    EXPECT_EQ(std::memcmp(clone->mAttributes, source->mAttributes, 2 * sizeof(GFXPlatformAttributeParams)),
              0);
    EXPECT_EQ(clone->mpVertexBuffers[0].get(), vb);
    EXPECT_EQ(clone->mpIndexBuffers[0].get(), source->mpIndexBuffers[0].get());
    EXPECT_EQ(clone->GetVertexLayout(0), source->GetVertexLayout(0));
    EXPECT_EQ(clone->mAttributes[2].mAttribute, -1) << "slots past the count stay fresh";
    // Taken while mState and the clone both hold the source. Dropping mState must give back
    // exactly one reference, with the clone's still in place.
    const int32_t refs = source->GetRefCount();
    mState = nullptr;  // the clone keeps the source alive
    EXPECT_EQ(clone->mpBase->GetRefCount(), refs - 1);
    EXPECT_EQ(clone->mpBase->mpVertexBuffers[0].get(), vb);
}

TEST(VertexStateHash, AnEmptyListHashesToTheBasisAndTheHashFollowsTheOrder) {
    EXPECT_EQ(K7GFXVertexState::HashAttributes(nullptr, 0), 0x811C9DC5u);
    const Desc ab[2] = {{3, 0, 0}, {2, 6, 0}}, ba[2] = {{2, 6, 0}, {3, 0, 0}};
    EXPECT_NE(K7GFXVertexState::HashAttributes(ab, 2), K7GFXVertexState::HashAttributes(ba, 2));
    // The 32-bit FNV-1 scheme with its usual basis and prime, but fed whole words instead of
    // bytes: multiply first, then xor, over format, attribute and index of each descriptor in
    // turn.
    uint32_t h = 0x811C9DC5u;
    for (uint32_t w : {3u, 0u, 0u, 2u, 6u, 0u}) {
        h *= 16777619u;
        h ^= w;
    }
    EXPECT_EQ(K7GFXVertexState::HashAttributes(ab, 2), h);
    const Desc line[2] = {{6, 0, 0}, {4, 6, 7}};  // the mesh's line output layout
    // Only the first descriptor is hashed, the words 6, 0, 0. Xor with zero changes nothing, so
    // the last two words leave just their multiplications.
    EXPECT_EQ(K7GFXVertexState::HashAttributes(line, 1),
              (0x811C9DC5u * 16777619u ^ 6u) * 16777619u * 16777619u);
}

// Fills the output with 0xCD before converting, so a test can tell bytes the conversion left alone
// from bytes it wrote. The array is taken by reference so that sizeof covers all of it and not a
// pointer.
template <class T, size_t N>
void Convert(T (&out)[N], float x, float y, float z, float w, uint32_t format) {
    const float v[4] = {x, y, z, w};
    std::memset(out, 0xCD, sizeof out);
    ConvertVertexFormat(out, v, format);
}

TEST(VertexFormat, TheConversionsClampScaleTruncateAndPack) {
    uint32_t word[1];
    // Format 39 packs x and y into 11 bits each and z into the top 10, without w. The range is not
    // symmetric: 1.0 gives 1023, while -1.0 gives -1024 (0x400) or, in 10 bits, -512 (0x200).
    Convert(word, 1.0f, -1.0f, -1.0f, 0.0f, 39);
    EXPECT_EQ(word[0] & 0x7FFu, 1023u);
    EXPECT_EQ((word[0] >> 11) & 0x7FFu, 0x400u);
    EXPECT_EQ(word[0] >> 22, 0x200u);
    // Format 40 scales by 511 and cuts toward zero: 0.5 gives 255.5, stored as 255, and -0.5 gives
    // -255. The 2.0 is clamped to 511.
    Convert(word, 2.0f, 0.5f, -0.5f, -1.0f, 40);
    EXPECT_EQ(word[0] & 0x3FFu, 511u);
    EXPECT_EQ((word[0] >> 10) & 0x3FFu, 255u);
    EXPECT_EQ((word[0] >> 20) & 0x3FFu, uint32_t(-255) & 0x3FFu);
    EXPECT_EQ(word[0] >> 30, 3u) << "w -1 unscaled";
    Convert(word, 1.0f, 0.5f, 0.0f, 1.0f, 41);
    EXPECT_EQ(word[0], 1023u | 511u << 10 | 3u << 30);

    uint8_t bytes[4];
    Convert(bytes, 1.0f, 0.5f, 0.0f, 2.0f, 38);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[1], 127);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 255);
    Convert(bytes, 1.0f, 0.5f, 0.0f, 2.0f, 42);
    EXPECT_EQ(bytes[0], 0) << "z first";
    EXPECT_EQ(bytes[2], 255);
    int8_t signedBytes[4];
    Convert(signedBytes, -200.0f, 3.7f, -3.7f, 300.0f, 31);
    EXPECT_EQ(signedBytes[0], -128);
    EXPECT_EQ(signedBytes[1], 3);
    EXPECT_EQ(signedBytes[2], -3) << "toward zero";
    EXPECT_EQ(signedBytes[3], 127);
    // The clamp comes after scaling by 127, at the limits of the byte: -1.0 gives -127, but -2.0
    // gives -254 and stops at -128.
    Convert(signedBytes, -1.0f, 1.0f, 0.5f, -2.0f, 37);
    EXPECT_EQ(signedBytes[0], -127);
    EXPECT_EQ(signedBytes[1], 127);
    EXPECT_EQ(signedBytes[2], 63);
    EXPECT_EQ(signedBytes[3], -128);

    int16_t shorts[4];
    Convert(shorts, 1.0f, -1.0f, 0.0f, 0.0f, 23);
    EXPECT_EQ(shorts[0], 32767);
    EXPECT_EQ(shorts[1], -32767);
    EXPECT_EQ(uint16_t(shorts[2]), 0xCDCD) << "two values only";
    uint16_t ushorts[4];
    Convert(ushorts, 1.0f, 0.5f, -1.0f, 2.0f, 26);
    EXPECT_EQ(ushorts[0], 65535);
    EXPECT_EQ(ushorts[1], 32767);
    EXPECT_EQ(ushorts[2], 0);
    EXPECT_EQ(ushorts[3], 65535);
    // Format 18 clamps without scaling, unlike format 26 above, where 1.0 already reaches 65535.
    Convert(ushorts, 70000.0f, -5.0f, 0.0f, 0.0f, 18);
    EXPECT_EQ(ushorts[0], 65535);
    EXPECT_EQ(ushorts[1], 0);

    float floats[4];
    Convert(floats, 1.5f, 2.5f, 3.5f, 4.5f, 3);
    EXPECT_EQ(floats[2], 3.5f);
    uint32_t untouched[1];
    Convert(untouched, 1.0f, 1.0f, 1.0f, 1.0f, 7);
    EXPECT_EQ(untouched[0], 0xCDCDCDCDu) << "a code without a conversion writes nothing";
    Convert(untouched, 1.0f, 1.0f, 1.0f, 1.0f, 0);
    EXPECT_EQ(untouched[0], 0xCDCDCDCDu);
}

TEST(VertexFormat, HalfFloatsRoundToNearestEvenAndKeepTheirSign) {
    const float inf = std::numeric_limits<float>::infinity();
    // 65504 is the largest finite half. 65520 lies halfway between it and 65536, and rounding to
    // even carries it up to infinity, 0x7C00. Outputs are compared as bits, so -0.0 must keep its
    // sign as 0x8000.
    const struct {
        float in;
        uint16_t out;
    } kCases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},
        {65520.0f, 0x7C00},
        {-1e9f, 0xFC00},
        {inf, 0x7C00},
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {1.0009766f, 0x3C01},         // 1 + 2^-10
        {1.00048828125f, 0x3C00},     // halfway between 0x3C00 and 0x3C01: to even
        {1.00146484375f, 0x3C02},     // halfway between 0x3C01 and 0x3C02: to even
        {6.103515625e-05f, 0x0400},   // the smallest normal
        {5.9604645e-08f, 0x0001},     // 2^-24, the smallest denormal
        {2.98023224e-08f, 0x0000},    // 2^-25: halfway to the smallest denormal, to even
        {3.0517578125e-05f, 0x0200},  // 2^-15, a denormal
    };
    for (const auto& c : kCases) {
        uint16_t h[2];
        Convert(h, c.in, 0.0f, 0.0f, 0.0f, 5);
        EXPECT_EQ(h[0], c.out) << c.in;
    }
    uint16_t nan[4];
    // A NaN becomes the pattern with all exponent and mantissa bits set, and keeps its sign in the
    // top bit.
    Convert(nan, std::nanf(""), -std::nanf(""), 0.0f, 1.0f, 6);
    EXPECT_EQ(nan[0], 0x7FFF);
    EXPECT_EQ(nan[1], 0xFFFF);
    EXPECT_EQ(nan[3], 0x3C00);
}

}  // namespace vertexstate_test
