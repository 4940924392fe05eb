// K7GFXVertexState built on the CPU: construction, Clone, adding buffers and
// constant attributes with the interned layouts, merging, duplicating and
// compacting, the queries and their limits, HashAttributes, the vertex format
// conversions both ways and the attribute slot table, over the effect cache on
// the null device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "gameengine/core/base/memory.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7gfxvertexstate.h"
#include "render/rendertest.h"

namespace vertexstate_test {

using Desc = K7GFXVertexAttributeDesc;

// Each test gets its own effect cache on the null device and one empty state to work on. The state
// is a member with an initializer, so it exists before SetUp runs. Layouts are looked up later,
// when a test adds buffers or rebuilds, and by then the cache is there.
class VertexStateTest : public rendertest::BackendTest {
protected:
    VertexStateTest() : BackendTest(rendertest::Device::Null) {}
    void SetUp() override {
        BackendTest::SetUp();
        rendertest::FreshEffectCache();
    }
    // The order mirrors SetUp backwards: the state goes first, while the cache and the device it
    // was built over still exist, then the cache, then the base fixture.
    void TearDown() override {
        mState = nullptr;
        K7EffectCache::Destroy();
        BackendTest::TearDown();
    }
    Ptr<K7GFXVertexState> mState{new K7GFXVertexState};
};

TEST_F(VertexStateTest, AFreshStateHasEverySlotUnusedAndNothingElse) {
    rendertest::ExpectEveryAttributeSlotUnused(mState->mAttributes);
    // The counts are unsigned, so, short of wraparound, one sum of zero shows that all three are
    // zero.
    EXPECT_EQ(mState->mAttributeCount + mState->mVertexBufferCount + mState->mIndexBufferCount, 0u);
    EXPECT_FALSE(mState->mpBase);
    // Asks for a layout at every index buffer slot, although none is filled; an empty slot must
    // answer null.
    for (uint32_t i = 0; i < K7GFXVertexState::kMaxIndexBuffers; ++i)
        EXPECT_EQ(mState->GetVertexLayout(i), nullptr);
}

TEST_F(VertexStateTest, DescriptorsOfTwelveFourAndTwoBytesGiveOffsetsZeroTwelveSixteenAndStrideTwenty) {
    // A descriptor reads format, attribute kind, attribute index. Formats 3, 1 and 16 take 12, 4
    // and 2 bytes, so each offset is the sum of the sizes before it: 0, 12, 16.
    const Desc descs[3] = {{3, 0, 0}, {1, 3, 0}, {16, 6, 0}};
    // The -9 is neither a valid slot nor the -1 used for "not found", so an entry the call failed
    // to write shows up below.
    int32_t slots[3] = {-9, -9, -9};
    K7GFXBuffer* b = mState->AddVertexBuffer(10, descs, 3, 0, 1, 0, slots);
    ASSERT_NE(b, nullptr);
    // The fields end at 12 + 4 + 2 = 18 bytes, and the stride is rounded up to the next multiple
    // of four, 20.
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
        EXPECT_EQ(mState->mAttributes[i].mReserved, 1) << "the step";
    }

    // Attribute index 1 makes this a pair the state does not hold yet. The buffer made after it
    // passes the same descriptor and differs only in the 0x20 usage, which isolates that flag's
    // effect on the buffer format.
    const Desc one = {16, 6, 1};
    K7GFXBuffer* single = mState->AddVertexBuffer(10, &one, 1, 0, 0, 0);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->mStride, 4u) << "a single 2-byte descriptor";
    EXPECT_EQ(single->mBufferFormat, 16) << "one descriptor without usage 0x20 gives the buffer its format";
    K7GFXBuffer* raw = mState->AddVertexBuffer(10, &one, 1, 0, 0, 0x20);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->mBufferFormat, eGFXPlatformFormat_None);
}

// A pair of kind and index has at most one entry in a state. Adding it again moves that entry from
// buffer 0 to buffer 1 instead of adding a second one, so the attribute count stays 1 while the
// buffer count reaches 2.
TEST_F(VertexStateTest, TwoBuffersCarryingTheSameAttributeLeaveItOnTheSecond) {
    const Desc uv = {2, 6, 0};
    K7GFXBuffer* first = mState->AddVertexBuffer(4, &uv, 1, 0, 0, 0);
    K7GFXBuffer* second = mState->AddVertexBuffer(4, &uv, 1, 0, 0, 0);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(mState->mAttributeCount, 1u);
    EXPECT_EQ(mState->mAttributes[0].mBufferIndex, 1);
    EXPECT_EQ(mState->mVertexBufferCount, 2u) << "the first buffer stays until compaction";
    EXPECT_EQ(mState->mpVertexBuffers[0].get(), first);
    EXPECT_EQ(mState->FindAttribute(6, 0), 0);
    EXPECT_EQ(mState->FindAttribute(6, 1), -1);
}

TEST_F(VertexStateTest, LayoutsExistPerIndexBufferAndInternToOnePointerForEqualFormats) {
    const Desc pos = {3, 0, 0};
    ASSERT_NE(mState->AddVertexBuffer(4, &pos, 1, 0, 0, 0), nullptr);
    EXPECT_EQ(mState->GetVertexLayout(0), nullptr) << "no index buffer, no layout";

    // The index buffers are written straight into the array here, so the count has to be set and
    // the layouts rebuilt by hand. Without those two steps GetVertexLayout would have nothing to
    // return for them.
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
    // Comparing whole records after patching the one expected difference also catches a difference
    // in a field this test does not name.
    GFXPlatformVertexLayout sameButIndex = *b;
    sameButIndex.mHeaderWord0 = a->mHeaderWord0;
    EXPECT_EQ(std::memcmp(&sameButIndex, a, sizeof *a), 0) << "they differ only in the index format";
    // The buffer entry holds the stride the layout reads with: 12 bytes for the single format 3
    // attribute.
    EXPECT_EQ(a->mBufferEntries[0], 12u);
    EXPECT_EQ(a->mBufferCount, 1u);
    EXPECT_EQ(a->mAttributeCount, 1u);
    EXPECT_EQ(a->mAttributes[1].mFormat, 0) << "slots past the count are zero in the layout";

    // The new buffer has 9 indices where slot 0 has 6. The layouts still come out as the same
    // pointer, so the index format counts and the number of indices does not.
    mState->mpIndexBuffers[1] = K7GFXBuffer::CreateIndexBuffer(9, eGFXPlatformFormat_U16, 0);
    mState->RebuildVertexLayouts();
    EXPECT_EQ(mState->GetVertexLayout(0), mState->GetVertexLayout(1))
        << "equal records intern to one pointer";

    // A separate state with its own buffers and yet another index count, 3, reaches the same
    // record. Layouts can therefore be compared by pointer, whichever state they came from.
    Ptr<K7GFXVertexState> other(new K7GFXVertexState);
    ASSERT_NE(other->AddVertexBuffer(4, &pos, 1, 0, 0, 0), nullptr);
    other->mpIndexBuffers[0] = K7GFXBuffer::CreateIndexBuffer(3, eGFXPlatformFormat_U16, 0);
    other->mIndexBufferCount = 1;
    other->RebuildVertexLayouts();
    EXPECT_EQ(other->GetVertexLayout(0), mState->GetVertexLayout(0)) << "and so across states";
}

// Usage 0x80 marks the buffer as constant. The buffer keeps its real element size of 4, but the
// layout entry becomes 0, so the read position does not advance and each vertex gets the same
// colour.
TEST_F(VertexStateTest, AConstantBufferHasStrideZeroInTheLayout) {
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
    const Desc tooMany[33] = {};
    EXPECT_EQ(mState->AddVertexBuffer(1, tooMany, 33, 0, 0, 0), nullptr);
    // Each buffer brings a new pair, (6, 0) to (6, 31), so the buffer count and the attribute
    // count reach 32 together.
    for (uint32_t i = 0; i < 32; ++i) {
        const Desc d = {1, 6, i};
        ASSERT_NE(mState->AddVertexBuffer(1, &d, 1, 0, 0, 0), nullptr) << i;
    }
    EXPECT_EQ(mState->mAttributeCount, 32u);
    // The pair (6, 0) is already present and needs no new attribute entry, so the refusal can only
    // come from the buffer limit.
    const Desc again = {1, 6, 0};
    EXPECT_EQ(mState->AddVertexBuffer(1, &again, 1, 0, 0, 0), nullptr) << "a 33rd vertex buffer";
    EXPECT_EQ(mState->mVertexBufferCount, 32u);

    Ptr<K7GFXVertexState> s(new K7GFXVertexState);
    // Here all 32 attributes sit in one buffer, which leaves plenty of room for buffers and puts
    // only the attribute limit to the test.
    Desc full[32];
    for (uint32_t i = 0; i < 32; ++i)
        full[i] = {1, 1, i};
    ASSERT_NE(s->AddVertexBuffer(1, full, 32, 0, 0, 0), nullptr);
    const Desc newPair = {1, 0, 0};
    EXPECT_EQ(s->AddVertexBuffer(1, &newPair, 1, 0, 0, 0), nullptr) << "a 33rd attribute";
    EXPECT_EQ(s->mVertexBufferCount, 1u);
    EXPECT_EQ(s->mAttributeCount, 32u);
    // The pair (1, 5) is among the 32 above, so the call needs a second buffer but no 33rd
    // attribute, and it passes.
    const Desc oldPair = {2, 1, 5};
    EXPECT_NE(s->AddVertexBuffer(1, &oldPair, 1, 0, 0, 0), nullptr) << "re-pointing a present one is fine";

    s->mAttributeCount = 40;  // counts past the limits, as a file might give them
    s->mIndexBufferCount = 9;
    // Clone cuts the counts to the array sizes, 40 to 32 and 9 to 4, instead of copying past the
    // ends of the arrays.
    Ptr<K7GFXVertexState> clone(K7GFXVertexState::Clone(s.get()));
    EXPECT_EQ(clone->mAttributeCount, 32u);
    EXPECT_EQ(clone->mIndexBufferCount, 4u);
    // The true counts go back before the state is released, so nothing later walks its arrays by a
    // false count.
    s->mAttributeCount = 32;
    s->mIndexBufferCount = 0;
}

// A clone takes over the attributes, buffers and layouts by sharing them and holds a reference to
// its source in mpBase. The per-instance vertex count is not carried over: the source has 7, the
// clone 0.
TEST_F(VertexStateTest, ACloneHoldsItsSourceAndSharesItsBuffersAndLayouts) {
    const Desc descs[2] = {{3, 0, 0}, {2, 6, 0}};
    K7GFXBuffer* vb = mState->AddVertexBuffer(4, descs, 2, 0, 1, 0);
    mState->mpIndexBuffers[0] = K7GFXBuffer::CreateIndexBuffer(6, eGFXPlatformFormat_U16, 0);
    mState->mIndexBufferCount = 1;
    mState->mVertexCountPerInstance = 7;
    mState->RebuildVertexLayouts();
    // The raw pointer stays usable for the comparisons because mState, and after it the clone's
    // mpBase, holds the object.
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
    // This count includes both mState and the clone's mpBase. Dropping mState must lower it by
    // exactly one, which shows the clone owns a reference of its own.
    const int32_t refs = source->GetRefCount();
    mState = nullptr;  // the clone keeps the source alive
    EXPECT_EQ(clone->mpBase->GetRefCount(), refs - 1);
    EXPECT_EQ(clone->mpBase->mpVertexBuffers[0].get(), vb);
}

TEST_F(VertexStateTest, MergingAConstantColourRePointsTheMeshColourAndCompactionDropsTheOldBuffer) {
    // The mesh starts with buffer 0 holding position and colour interleaved, the colour at offset
    // 12, and buffer 1 holding the texture coordinates.
    const Desc posColour[2] = {{3, 0, 0}, {38, 5, 0}}, uv = {2, 6, 0};
    K7GFXBuffer* own = mState->AddVertexBuffer(8, posColour, 2, 0, 0, 0);
    K7GFXBuffer* uvs = mState->AddVertexBuffer(8, &uv, 1, 0, 0, 0);
    ASSERT_TRUE(own && uvs);
    Ptr<K7GFXBuffer> index(K7GFXBuffer::CreateIndexBuffer(12, eGFXPlatformFormat_U16, 0));
    ASSERT_EQ(mState->FindOrAddIndexBuffer(index.get()), 0);
    mState->RebuildVertexLayouts();

    Ptr<K7GFXVertexState> tint(new K7GFXVertexState);
    const float red[4] = {1, 0, 0, 1};
    // The four floats are converted to format 38 and stored as a single element. Usage 0x81 is the
    // constant flag 0x80 together with the vertex buffer bit.
    K7GFXBuffer* constant = tint->AddConstantAttribute({38, 5, 0}, red);
    ASSERT_NE(constant, nullptr);
    EXPECT_EQ(constant->mBufferUsage, 0x81u);
    EXPECT_EQ(constant->mCount, 1u);
    EXPECT_EQ(constant->mStride, 4u);
    const uint8_t expected[4] = {255, 0, 0, 255};
    EXPECT_EQ(std::memcmp(constant->GetCPUCopy(), expected, 4), 0);
    ASSERT_EQ(tint->FindOrAddVertexBuffer(uvs), 1) << "a buffer both states share";
    // FindOrAddAttribute only provides an entry for the pair; the buffer index, format and step
    // are filled in here by hand. The step is set to 1 to differ from the mesh's 0, so the check
    // after the merge can tell whose step survived.
    const int32_t shared = tint->FindOrAddAttribute(6, 0);
    tint->mAttributes[shared].mBufferIndex = 1;
    tint->mAttributes[shared].mFormat = 2;
    tint->mAttributes[shared].mReserved = 1;

    mState->mAttributes[mState->FindAttribute(6, 0)].mReserved = 0;
    // Buffer indices are translated during the merge, since the two states number their buffers
    // differently. The shared buffer is index 1 in both and is reused; the constant is index 0 in
    // tint but is appended here as 2. The colour entry therefore moves from buffer 0, offset 12,
    // to buffer 2, offset 0.
    mState->CopyBuffersFrom(tint.get());
    EXPECT_EQ(mState->mVertexBufferCount, 3u) << "the shared buffer is found, the constant appended";
    EXPECT_EQ(mState->mAttributeCount, 3u);
    const GFXPlatformAttributeParams& colour = mState->mAttributes[mState->FindAttribute(5, 0)];
    EXPECT_EQ(colour.mBufferIndex, 2);
    EXPECT_EQ(colour.mBufferOffset, 0);
    EXPECT_EQ(mState->mAttributes[mState->FindAttribute(6, 0)].mBufferIndex, 1);
    EXPECT_EQ(mState->mAttributes[mState->FindAttribute(6, 0)].mReserved, 0) << "the step stays this state's";
    EXPECT_EQ(mState->mIndexBufferCount, 1u);
    ASSERT_NE(mState->GetVertexLayout(0), nullptr);
    EXPECT_EQ(mState->GetVertexLayout(0)->mBufferEntries[2], 0u) << "the constant reads stride 0";

    mState->RemoveUnusedVertexBuffers();
    EXPECT_EQ(mState->mVertexBufferCount, 3u) << "positions still read the first buffer";
    const Desc pos = {3, 0, 0};
    // Positions now come from a new buffer, the fourth. That takes the last reader away from
    // buffer 0, so compaction can drop it and go from four buffers to three.
    K7GFXBuffer* positions = mState->AddVertexBuffer(8, &pos, 1, 0, 0, 0);
    mState->RemoveUnusedVertexBuffers();
    EXPECT_EQ(mState->FindVertexBuffer(own), -1) << "nothing reads the mesh's own buffer any more";
    EXPECT_EQ(mState->mVertexBufferCount, 3u);
    EXPECT_FALSE(mState->mpVertexBuffers[3]);
    // Compaction renumbers buffers, so an index taken before it no longer holds. The check follows
    // each attribute's own buffer index to the buffer it must still reach, without assuming an
    // order.
    const struct {
        int32_t kind;
        K7GFXBuffer* buffer;
    } readers[] = {{0, positions}, {5, constant}, {6, uvs}};
    for (const auto& r : readers) {
        const GFXPlatformAttributeParams& a = mState->mAttributes[mState->FindAttribute(r.kind, 0)];
        EXPECT_EQ(mState->mpVertexBuffers[a.mBufferIndex].get(), r.buffer) << "kind " << r.kind;
    }
}

// The arguments are the source pair, then the new pair. The copy takes over format, offset and
// step, so both entries read the same bytes of the same buffer: format 38 at offset 12, right
// after the 12-byte position.
TEST_F(VertexStateTest, DuplicatingAnAttributeCopiesItUnderTheNewPairOnce) {
    const Desc descs[2] = {{3, 0, 0}, {38, 1, 0}};
    ASSERT_NE(mState->AddVertexBuffer(4, descs, 2, 0, 1, 0), nullptr);
    EXPECT_EQ(mState->DuplicateAttribute(2, 0, 2, 1), -1) << "the source is absent";
    const int32_t smooth = mState->DuplicateAttribute(1, 0, 1, 1);
    ASSERT_EQ(smooth, 2);
    const GFXPlatformAttributeParams& a = mState->mAttributes[smooth];
    EXPECT_EQ(a.mAttribute, 1);
    EXPECT_EQ(a.mAttributeIndex, 1);
    EXPECT_EQ(a.mFormat, 38);
    EXPECT_EQ(a.mBufferOffset, 12);
    EXPECT_EQ(a.mReserved, 1);
    // The source here is the position, with format 3. As the pair (1, 1) already exists, nothing
    // is copied and its format stays 38.
    EXPECT_EQ(mState->DuplicateAttribute(0, 0, 1, 1), smooth) << "an existing pair is returned unchanged";
    EXPECT_EQ(mState->mAttributes[smooth].mFormat, 38);
    EXPECT_EQ(mState->mAttributeCount, 3u);
}

TEST_F(VertexStateTest, QueriesFindBuffersByUsageAndSumTheirSizes) {
    const Desc pos = {3, 0, 0}, uv = {2, 6, 0};
    K7GFXBuffer* p = mState->AddVertexBuffer(10, &pos, 1, 0, 0, 0x8);
    K7GFXBuffer* t = mState->AddVertexBuffer(25, &uv, 1, 0, 0, 0x20);
    Ptr<K7GFXBuffer> index(K7GFXBuffer::CreateIndexBuffer(6, eGFXPlatformFormat_U16, 0));
    EXPECT_EQ(mState->FindOrAddIndexBuffer(index.get()), 0);
    EXPECT_EQ(mState->FindOrAddIndexBuffer(index.get()), 0) << "found, not added twice";
    EXPECT_EQ(mState->FindIndexBuffer(index.get()), 0);
    EXPECT_EQ(mState->FindIndexBuffer(p), -1);
    EXPECT_EQ(mState->FindVertexBuffer(t), 1);
    EXPECT_EQ(mState->FindOrAddVertexBuffer(nullptr), -1);
    // The largest count of any vertex buffer, not the sum of 10 and 25.
    EXPECT_EQ(mState->GetMaxVertexCount(), 25u);
    // The size is count times stride over both vertex buffers and the index buffer: 120 + 200 + 12
    // = 332 bytes.
    EXPECT_EQ(mState->GetByteSize(), 10u * 12 + 25u * 8 + 6u * 2);

    // A buffer matches only if it has all bits of the mask. With the vertex bit added, p has usage
    // 0x9 and t has 0x21. Mask 0x21 with kind 0 finds no attribute buffer, because positions live
    // in p, which lacks 0x20; the search over all buffers still finds t. Where both match, as for
    // mask 0x1, that search returns the first, p.
    const struct {
        uint32_t mask;
        int32_t kind;
        K7GFXBuffer* attributeBuffer;
        K7GFXBuffer* anyBuffer;
    } cases[] = {
        {0x1, 0, p, p},        {0x9, 0, p, p},          {0x21, 0, nullptr, t},
        {0x21, 6, t, t},       {0x8, 6, nullptr, p},    {0x100, 0, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mState->FindAttributeBufferWithUsage(c.mask, c.kind, 0), c.attributeBuffer)
            << c.mask << "/" << c.kind;
        EXPECT_EQ(mState->FindAttributeWithUsage(c.mask, c.kind, 0) != nullptr, c.attributeBuffer != nullptr);
        EXPECT_EQ(mState->FindVertexBufferWithUsage(c.mask), c.anyBuffer) << c.mask;
    }
}

TEST_F(VertexStateTest, AttributeDataComesFromTheCpuCopyOfABufferThatSucceeded) {
    const Desc descs[2] = {{3, 0, 0}, {2, 6, 0}};
    K7GFXBuffer* b = mState->AddVertexBuffer(3, descs, 2, 0, 0, 0);
    K7GFXVertexAttributeData data;
    EXPECT_FALSE(mState->GetAttributeData(6, 0, &data)) << "no CPU copy yet";
    // GetCPUData creates the CPU copy as well as returning it. Until it has been called the same
    // query for attribute data fails, as just checked.
    auto* bytes = static_cast<uint8_t*>(b->GetCPUData());
    ASSERT_NE(bytes, nullptr);
    ASSERT_TRUE(mState->GetAttributeData(6, 0, &data));
    // The pointer is to the first vertex's value, 12 bytes in, behind the position. Later vertices
    // follow at steps of the stride, 12 + 8 = 20, not of the value's own 8 bytes.
    EXPECT_EQ(data.mpData, bytes + 12);
    EXPECT_EQ(data.mFormat, 2u);
    EXPECT_EQ(data.mStride, 20u);
    EXPECT_FALSE(mState->GetAttributeData(5, 0, &data)) << "no such attribute";

    K7GFXIndexData indices;
    EXPECT_FALSE(mState->GetIndexData(0, &indices));
    Ptr<K7GFXBuffer> index(K7GFXBuffer::CreateIndexBuffer(3, eGFXPlatformFormat_U16, 0));
    mState->FindOrAddIndexBuffer(index.get());
    ASSERT_TRUE(index->GetCPUData());
    ASSERT_TRUE(mState->GetIndexData(0, &indices));
    EXPECT_EQ(indices.mpData, index->GetCPUCopy());
    EXPECT_EQ(indices.mFormat, int32_t(eGFXPlatformFormat_U16));
    // Slots run from 0 to 3, so 4 is out of range and is refused, not read.
    EXPECT_FALSE(mState->GetIndexData(4, &indices));
}

TEST_F(VertexStateTest, EachOperationAtItsLimitIsRefusedUnchanged) {
    // The index is split into kind i / 8 and attribute index i % 8, so i = 13 gives (1, 5). That
    // makes 32 distinct pairs of kinds 0 to 3 and leaves (6, 7) free as the pair too many.
    Desc full[32];
    for (uint32_t i = 0; i < 32; ++i)
        full[i] = {1, int32_t(i / 8), i % 8};
    ASSERT_NE(mState->AddVertexBuffer(1, full, 32, 0, 0, 0), nullptr);
    const float one[4] = {1, 1, 1, 1};
    EXPECT_EQ(mState->FindOrAddAttribute(6, 7), -1) << "a 33rd attribute";
    // The source (0, 0) exists, so the -1 here means there is no room, not that the source is
    // absent.
    EXPECT_EQ(mState->DuplicateAttribute(0, 0, 6, 7), -1);
    EXPECT_EQ(mState->AddConstantAttribute({38, 6, 7}, one), nullptr);
    EXPECT_NE(mState->AddConstantAttribute({38, 0, 0}, one), nullptr) << "a present pair needs no slot";
    EXPECT_EQ(mState->mAttributeCount, 32u);

    Ptr<K7GFXVertexState> extra(new K7GFXVertexState);
    const Desc other = {1, 6, 7};
    ASSERT_NE(extra->AddVertexBuffer(1, &other, 1, 0, 0, 0), nullptr);
    // Taken after the successful constant above, which added a buffer. The merge must be all or
    // nothing: extra's buffer would fit, but its attribute would not, so the buffer must not be
    // added either.
    const uint32_t buffers = mState->mVertexBufferCount;
    mState->CopyBuffersFrom(extra.get());
    EXPECT_EQ(mState->mVertexBufferCount, buffers) << "the merge would pass 32 attributes";
    EXPECT_EQ(mState->FindAttribute(6, 7), -1);

    Ptr<K7GFXVertexState> buffersFull(new K7GFXVertexState);
    // Repeating one pair fills all 32 buffers while using a single attribute entry. This is the
    // opposite of the state above, so the refusals that follow come from the buffer limit alone.
    for (uint32_t i = 0; i < 32; ++i)
        ASSERT_NE(buffersFull->AddConstantAttribute({38, 5, 0}, one), nullptr) << i;
    EXPECT_EQ(buffersFull->AddConstantAttribute({38, 5, 0}, one), nullptr) << "a 33rd vertex buffer";
    EXPECT_EQ(buffersFull->FindOrAddVertexBuffer(extra->mpVertexBuffers[0].get()), -1);
    buffersFull->CopyBuffersFrom(extra.get());
    EXPECT_EQ(buffersFull->mAttributeCount, 1u) << "the merge would pass 32 buffers";
    // The vector holds its own references, so the fifth buffer, which the state refuses, is still
    // released properly.
    std::vector<Ptr<K7GFXBuffer>> indices;
    for (uint32_t i = 0; i < 5; ++i)
        indices.emplace_back(K7GFXBuffer::CreateIndexBuffer(3, eGFXPlatformFormat_U16, 0));
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(buffersFull->FindOrAddIndexBuffer(indices[i].get()), int32_t(i));
    EXPECT_EQ(buffersFull->FindOrAddIndexBuffer(indices[4].get()), -1) << "a fifth index buffer";
    EXPECT_EQ(buffersFull->mIndexBufferCount, 4u);
}

TEST(VertexAttributeSlots, TheTableNamesItsSlotsAndFindsThemByPair) {
    // The slot table is set up here before the first lookup in this test.
    InitVertexAttributeSlots();
    const struct {
        int32_t kind;
        uint32_t index;
        int32_t slot;
        const char* name;
    } cases[] = {
        {0, 0, 0, "position"},   {3, 0, 1, "blendweight"}, {4, 0, 2, "blendindex"}, {1, 0, 3, "normal"},
        {2, 0, 4, "tangent"},    {1, 1, 5, "smoothnormal"}, {6, 5, 6, "lightmap"},  {6, 6, 7, "shadowmap"},
        {6, 4, 8, "scaledtex"},  {6, 7, 9, "enlighten"},   {5, 0, 20, "color0"},    {5, 1, 21, "color1"},
        {6, 0, 28, "tex0"},      {6, 3, 31, "tex3"},       {5, 2, -1, ""},          {-1, 0, -1, ""},
    };
    // Each row is checked both ways, from pair to slot and from slot back to name and pair. Pairs
    // without a slot give -1 and stop there, as there is no slot to look up.
    for (const auto& c : cases) {
        EXPECT_EQ(FindVertexAttributeSlot(c.kind, c.index), c.slot) << c.kind << "," << c.index;
        if (c.slot < 0) continue;
        EXPECT_STREQ(GetVertexAttributeName(c.slot), c.name);
        EXPECT_EQ(GetVertexAttributeSlotPair(c.slot).mAttribute, c.kind);
        EXPECT_EQ(GetVertexAttributeSlotPair(c.slot).mAttributeIndex, c.index);
    }
    // Slot 12 lies inside the table but has no attribute, and slot 32 lies just past its end; both
    // give an empty name.
    EXPECT_STREQ(GetVertexAttributeName(12), "");
    EXPECT_EQ(GetVertexAttributeSlotPair(12).mAttribute, -1);
    EXPECT_STREQ(GetVertexAttributeName(32), "");
    // Bit n of a mask stands for slot n. Colours use slots 20 and 21, giving 0x00300000; tex0 to
    // tex3 use 28 to 31, giving 0xF0000000.
    EXPECT_EQ(GetColorAttributeSlotMask(), 0x00300000u);
    EXPECT_EQ(GetTexCoordAttributeSlotMask(), 0xF0000000u);
}

TEST(VertexFormat, ValuesReadBackFromHalfUnorm16AndBytes) {
    const float in[4] = {0.5f, -2.0f, 1024.0f, 0.25f};
    // Format 6 keeps all four values. Format 26 clamps to 0..1, so -2 becomes 0 and 1024 becomes
    // 1. Format 32 clamps to 0..255 and drops fractions, so 0.5 becomes 0 and 1024 becomes 255.
    const struct {
        uint32_t format;
        float out[4];
    } cases[] = {
        {6, {0.5f, -2.0f, 1024.0f, 0.25f}},
        {26, {0.5f, 0.0f, 1.0f, 0.25f}},
        {32, {0.0f, 0.0f, 255.0f, 0.0f}},  // bytes are not scaled on the way in
    };
    for (const auto& c : cases) {
        uint8_t element[16] = {};
        ConvertVertexFormat(element, in, c.format);
        float out[4] = {-9, -9, -9, -9};
        ReadVertexValue(element, out, c.format);
        // Reading format 32 divides by 255 although writing it did not multiply, so the result is
        // scaled back up before it is compared. The tolerance covers the 16-bit step: 0.25 is
        // stored as 16383 and reads back as about 0.249996.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(out[i] * (c.format == 32 ? 255.0f : 1.0f), c.out[i], 1e-4f) << c.format << "[" << i << "]";
    }
    // In order: the smallest denormal, negative zero, infinity and one.
    const uint16_t denormal[4] = {0x0001, 0x8000, 0x7C00, 0x3C00};
    float out[4];
    ReadVertexValue(denormal, out, 6);
    EXPECT_FLOAT_EQ(out[0], std::ldexp(1.0f, -24));
    // Negative zero compares equal to zero, so the sign has to be tested on its own.
    EXPECT_TRUE(std::signbit(out[1]) && out[1] == 0.0f);
    EXPECT_TRUE(std::isinf(out[2]));
    EXPECT_FLOAT_EQ(out[3], 1.0f);
    float untouched[4] = {7, 7, 7, 7};
    ReadVertexValue(denormal, untouched, 3);
    EXPECT_EQ(untouched[0], 7.0f) << "other codes leave the output";
}

TEST(VertexStateHash, AnEmptyListHashesToTheBasisAndTheHashFollowsTheOrder) {
    EXPECT_EQ(K7GFXVertexState::HashAttributes(nullptr, 0), 0x811C9DC5u);
    const Desc ab[2] = {{3, 0, 0}, {2, 6, 0}}, ba[2] = {{2, 6, 0}, {3, 0, 0}};
    EXPECT_NE(K7GFXVertexState::HashAttributes(ab, 2), K7GFXVertexState::HashAttributes(ba, 2));
    // Recomputes the hash independently: for each whole 32-bit word, multiply by the prime, then
    // xor. The words run format, kind, index through each descriptor, so swapping two descriptors
    // changes the result.
    uint32_t h = 0x811C9DC5u;
    for (uint32_t w : {3u, 0u, 0u, 2u, 6u, 0u}) {
        h *= 16777619u;
        h ^= w;
    }
    EXPECT_EQ(K7GFXVertexState::HashAttributes(ab, 2), h);
    const Desc line[2] = {{6, 0, 0}, {4, 6, 7}};  // the mesh's line output layout
    // With a count of 1 the second descriptor is ignored. The kind and index words are zero, and
    // xor with zero changes nothing, so after the 6 only two multiplications remain.
    EXPECT_EQ(K7GFXVertexState::HashAttributes(line, 1),
              (0x811C9DC5u * 16777619u ^ 6u) * 16777619u * 16777619u);
}

// Every byte is set to 0xCD before converting, so a test can tell bytes the conversion wrote from
// bytes it left alone. The array is taken by reference so that sizeof gives its full size; it must
// be large enough for one element of the format.
template <class T, size_t N>
void Convert(T (&out)[N], float x, float y, float z, float w, uint32_t format) {
    const float v[4] = {x, y, z, w};
    std::memset(out, 0xCD, sizeof out);
    ConvertVertexFormat(out, v, format);
}

TEST(VertexFormat, TheConversionsClampScaleTruncateAndPack) {
    uint32_t word[1];
    // Format 39 packs x and y in 11 bits and z in 10, as two's complement. Here -1 gives the
    // lowest value of each field: -1024 is 0x400 in 11 bits and -512 is 0x200 in 10.
    Convert(word, 1.0f, -1.0f, -1.0f, 0.0f, 39);
    EXPECT_EQ(word[0] & 0x7FFu, 1023u);
    EXPECT_EQ((word[0] >> 11) & 0x7FFu, 0x400u);
    EXPECT_EQ(word[0] >> 22, 0x200u);
    // Format 40 scales x, y and z by 511 and cuts toward zero: 0.5 gives 255.5, stored as 255, and
    // -0.5 gives -255. The 2.0 is clamped to 511. In the two bits of w, -1 is binary 11, hence 3.
    Convert(word, 2.0f, 0.5f, -0.5f, -1.0f, 40);
    EXPECT_EQ(word[0] & 0x3FFu, 511u);
    EXPECT_EQ((word[0] >> 10) & 0x3FFu, 255u);
    EXPECT_EQ((word[0] >> 20) & 0x3FFu, uint32_t(-255) & 0x3FFu);
    EXPECT_EQ(word[0] >> 30, 3u) << "w -1 unscaled";
    // The unsigned counterpart scales by 1023, so 0.5 gives 511.5 and is stored as 511. Its w is
    // scaled by 3, so 1 fills both bits.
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
    // Format 31 stores the numbers themselves, clamped to -128..127, with no scaling.
    Convert(signedBytes, -200.0f, 3.7f, -3.7f, 300.0f, 31);
    EXPECT_EQ(signedBytes[0], -128);
    EXPECT_EQ(signedBytes[1], 3);
    EXPECT_EQ(signedBytes[2], -3) << "toward zero";
    EXPECT_EQ(signedBytes[3], 127);
    // Format 37 scales by 127 first and clamps afterwards. So -1 gives -127, but -2 gives -254 and
    // stops at -128, the limit of the type.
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
    // Format 18 clamps without scaling, unlike format 26 above, where 1.0 becomes 65535.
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
    // 65504 is the largest finite half. 65520 lies halfway between it and 65536, and the tie goes
    // to the even pattern 0x7C00, which is infinity. Larger magnitudes become infinity with their
    // sign kept.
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
        // Format 5 writes two halves, so the buffer needs two entries although only the first is
        // checked.
        uint16_t h[2];
        Convert(h, c.in, 0.0f, 0.0f, 0.0f, 5);
        EXPECT_EQ(h[0], c.out) << c.in;
    }
    uint16_t nan[4];
    Convert(nan, std::nanf(""), -std::nanf(""), 0.0f, 1.0f, 6);
    // A NaN becomes the pattern with all exponent and mantissa bits set, and its sign bit is
    // carried over, which turns 0x7FFF into 0xFFFF.
    EXPECT_EQ(nan[0], 0x7FFF);
    EXPECT_EQ(nan[1], 0xFFFF);
    EXPECT_EQ(nan[3], 0x3C00);
}

}  // namespace vertexstate_test
