// Shared parameter blocks: equal blocks share one counted slot, released
// slots are stored and uploaded again, pages grow by 256 slots, blocks bind
// into parameter lists by buffer and offset, and two different blocks of the
// same hash keep slots of their own.
#include "gameengine/render/gfx/effects/sharedparameterblocks.h"
#include "gameengine/render/gfx/effects/k7effectparameterblockpool.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/renderframe.h"
#include "render/renderframetest.h"

namespace sharedparameterblocks_test {

using Pool = SharedParameterBlockPool;
using Block = std::array<uint8_t, 128>;

// The seed fills the first four bytes, so different seeds always give different blocks. The last
// byte also varies, which puts content at the far end: seed 1 stores 8 there.
Block MakeBlock(uint32_t seed) {
    Block b{};
    std::memcpy(b.data(), &seed, sizeof seed);
    b[127] = uint8_t(seed * 7 + 1);
    return b;
}

class SharedBlocks : public ::testing::Test {
protected:
    // Members are built in declaration order, so the heap and pool context exist before the frame
    // takes their addresses, and they outlive it on destruction.
    SharedBlocks() : mHeap(0x80000), mFrame(&mHeap, &mPoolContext, 5, 0) {}
    void SetUp() override { DeclareParameterBuffers(); }
    void TearDown() override { K7GFXBufferPool::CloseFrame(&mPoolContext, 0); }

    // The count builds up over a test and is not reset between acquires, so the expected values
    // are running totals.
    int32_t Uploads() const { return mFrame.GetCount(RenderFrame::eList_ConstantUpdates); }

    renderframetest::ScopedGfxResources mScope;
    LinearHeap mHeap;
    K7GFXBufferPoolContext mPoolContext;
    RenderFrame mFrame;
    Pool mPool;
};

// Each step multiplies by the prime and then xors the byte in. Starting from 0 instead of the
// usual FNV offset basis means leading zero bytes leave no trace, so {0, 0, 'a'} hashes like
// {'a'}.
TEST(SharedBlockHash, IsFnv1FromZero) {
    const uint8_t zeros[16] = {};
    const uint8_t a[] = {'a'};
    const uint8_t ab[] = {'a', 'b'};
    const uint8_t leadingZero[] = {0, 0, 'a'};
    const struct {
        const uint8_t* bytes;
        uint32_t count;
        uint32_t hash;
    } cases[] = {
        {zeros, 16, 0u},  // leading zeros keep 0
        {a, 1, 0x61u},    // no multiplication after the last byte
        {ab, 2, (0x61u * 16777619u) ^ 0x62u},
        {leadingZero, 3, 0x61u},
        {a, 0, 0u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Pool::HashBlock(c.bytes, c.count), c.hash) << c.count;
}

TEST_F(SharedBlocks, StridesAreTheKindSizesRoundedUpTo64Words) {
    // Table sizes count 4-byte words. An instance block is 32 words, or 128 bytes, and a tool
    // material block is 4 words, or 16 bytes; both round up to 64 words, a stride of 256 bytes.
    EXPECT_EQ(mPool.GetBlockBytes(Pool::eInstance), 4 * K7EffectParameterTable::GetEntry(4).mSize);
    EXPECT_EQ(mPool.GetBlockBytes(Pool::eToolMaterial), 4 * K7EffectParameterTable::GetEntry(27).mSize);
    EXPECT_EQ(mPool.GetStrideBytes(Pool::eInstance), 256u);
    EXPECT_EQ(mPool.GetStrideBytes(Pool::eToolMaterial), 256u);
}

TEST_F(SharedBlocks, EqualBlocksShareOneCountedSlotUntilTheLastUserGoes) {
    const Block b = MakeBlock(1);
    SharedParameterBlockHandle first, second;
    // The null second argument is the parameter list: the block gets a slot but is bound nowhere.
    mPool.AcquireInstanceBlock(&first, nullptr, &mFrame, b.data());
    mPool.AcquireInstanceBlock(&second, nullptr, &mFrame, b.data());
    EXPECT_EQ(first.mPage, 0);
    EXPECT_EQ(first.mSlot, 0);
    EXPECT_EQ(second.mPage, first.mPage);
    EXPECT_EQ(second.mSlot, first.mSlot);
    EXPECT_EQ(mPool.GetUseCount(Pool::eInstance, first), 2);
    EXPECT_EQ(Uploads(), 1) << "stored once";
    // One block of 128 bytes; a second upload of the same content would make this 256.
    EXPECT_EQ(mFrame.GetKindBytes(4), 128u);

    // Release resets the handle passed to it, so a copy is needed to ask about the slot
    // afterwards.
    const SharedParameterBlockHandle kept = first;
    mPool.ReleaseInstanceBlock(&first);
    EXPECT_TRUE(first.IsNone());
    EXPECT_EQ(mPool.GetUseCount(Pool::eInstance, kept), 1);
    mPool.ReleaseInstanceBlock(&second);
    EXPECT_EQ(mPool.GetUseCount(Pool::eInstance, kept), 0);
    EXPECT_EQ(mPool.FindPage(Pool::eInstance, 0)->mFirstFree, 0) << "the slot is free again";
    // A freed slot also loses its content key, so a later lookup cannot match the old content.
    EXPECT_EQ(mPool.FindPage(Pool::eInstance, 0)->mContentKey[0], 0u);
}

TEST_F(SharedBlocks, ReacquiringWithTheOnlyUserStoresAndUploadsAgain) {
    const Block b = MakeBlock(2);
    SharedParameterBlockHandle h;
    mPool.AcquireInstanceBlock(&h, nullptr, &mFrame, b.data());
    ASSERT_EQ(Uploads(), 1);
    // The handle gives up its old reference before the lookup. That was the last one, so the slot
    // is freed and its key cleared, and identical bytes count as new content.
    mPool.AcquireInstanceBlock(&h, nullptr, &mFrame, b.data());
    EXPECT_EQ(Uploads(), 2);
    EXPECT_EQ(mPool.GetUseCount(Pool::eInstance, h), 1);
    EXPECT_EQ(h.mSlot, 0) << "the freed slot is the first free one";

    // A handle moving to other content frees its old slot first, which
    // then takes the new content; the old content is stored anew.
    const Block other = MakeBlock(3);
    const SharedParameterBlockHandle old = h;
    mPool.AcquireInstanceBlock(&h, nullptr, &mFrame, other.data());
    // Had the new slot been taken before the old one was released, this would be slot 1.
    EXPECT_EQ(h.mSlot, old.mSlot);
    EXPECT_EQ(mPool.GetUseCount(Pool::eInstance, h), 1);
    EXPECT_EQ(Uploads(), 3);
    SharedParameterBlockHandle again;
    mPool.AcquireInstanceBlock(&again, nullptr, &mFrame, b.data());
    // Slot 0 now holds the other content, so the first block no longer matches anything and goes
    // to the next free slot.
    EXPECT_EQ(again.mSlot, 1);
    EXPECT_EQ(Uploads(), 4);
}

TEST_F(SharedBlocks, The257thDistinctBlockMakesPageOne) {
    SharedParameterBlockHandle handles[257];
    // Slots and pages are assigned even with a null frame, so this test needs no uploads. Blocks 0
    // to 255 fill page 0 and block 256 opens page 1.
    for (uint32_t i = 0; i < 257; ++i)
        mPool.AcquireInstanceBlock(&handles[i], nullptr, nullptr, MakeBlock(100 + i).data());
    EXPECT_EQ(mPool.GetPageCount(Pool::eInstance), 2);
    EXPECT_EQ(handles[255].mPage, 0);
    EXPECT_EQ(handles[255].mSlot, 255);
    EXPECT_EQ(handles[256].mPage, 1);
    EXPECT_EQ(handles[256].mSlot, 0);
    EXPECT_EQ(mPool.GetPageCount(Pool::eToolMaterial), 0) << "the sub-pools are apart";

    // A slot freed on page 0 is taken before page 1's.
    mPool.ReleaseInstanceBlock(&handles[10]);
    SharedParameterBlockHandle again;
    // Seed 9999 lies outside the 100 to 356 used above, so the block cannot share a live slot and
    // has to take a free one.
    mPool.AcquireInstanceBlock(&again, nullptr, nullptr, MakeBlock(9999).data());
    EXPECT_EQ(again.mPage, 0);
    EXPECT_EQ(again.mSlot, 10);
}

TEST_F(SharedBlocks, ReleasingNoneOrAStaleHandleChangesNothing) {
    const Block b = MakeBlock(4);
    SharedParameterBlockHandle h;
    mPool.AcquireInstanceBlock(&h, nullptr, nullptr, b.data());
    SharedParameterBlockHandle none;
    mPool.ReleaseInstanceBlock(&none);
    EXPECT_TRUE(none.IsNone());
    SharedParameterBlockHandle stale{7, 3};  // no page 7
    mPool.ReleaseInstanceBlock(&stale);
    EXPECT_TRUE(stale.IsNone());
    // The copy names page 0, slot 0, and the release method called decides which sub-pool is
    // searched. The instance slot must therefore keep its count of 1.
    SharedParameterBlockHandle otherPool = h;  // the tool sub-pool has no page
    mPool.ReleaseToolMaterialBlock(&otherPool);
    EXPECT_EQ(mPool.GetUseCount(Pool::eInstance, h), 1);
}

TEST_F(SharedBlocks, BlocksOfEqualHashButOtherBytesKeepTheirOwnSlots) {
    // Two 16-byte blocks with the same FNV-1 hash.
    const uint8_t a[16] = {0, 0, 0, 0, 0, 0, 0, 0, 203, 76, 229, 85, 72, 153, 234, 179};
    const uint8_t b[16] = {0, 0, 0, 0, 0, 0, 0, 0, 153, 72, 125, 29, 61, 42, 197, 240};
    // The rest of the test depends on this collision; with different hashes the byte comparison
    // would never be exercised.
    ASSERT_EQ(Pool::HashBlock(a, 16), Pool::HashBlock(b, 16));
    SharedParameterBlockHandle ha, hb, ha2;
    mPool.AcquireToolMaterialBlock(&ha, nullptr, &mFrame, a);
    mPool.AcquireToolMaterialBlock(&hb, nullptr, &mFrame, b);
    // The first block is acquired again after the second is stored, so the lookup has to tell the
    // two apart by their bytes and return the original slot.
    mPool.AcquireToolMaterialBlock(&ha2, nullptr, &mFrame, a);
    EXPECT_NE(ha.mSlot, hb.mSlot);
    EXPECT_EQ(ha2.mSlot, ha.mSlot);
    EXPECT_EQ(Uploads(), 2);
    // Two stored blocks of 16 bytes each; the repeated acquire adds nothing.
    EXPECT_EQ(mFrame.GetKindBytes(27), 32u);
    EXPECT_EQ(mPool.GetUseCount(Pool::eToolMaterial, ha), 2);
    EXPECT_EQ(mPool.GetUseCount(Pool::eToolMaterial, hb), 1);

    // Freeing one leaves the other findable.
    mPool.ReleaseToolMaterialBlock(&hb);
    SharedParameterBlockHandle ha3;
    // The count rising from 2 to 3 shows that the block was found again, not stored a second time.
    mPool.AcquireToolMaterialBlock(&ha3, nullptr, &mFrame, a);
    EXPECT_EQ(ha3.mSlot, ha.mSlot);
    EXPECT_EQ(mPool.GetUseCount(Pool::eToolMaterial, ha), 3);
}

TEST_F(SharedBlocks, AcquiringBindsTheFirstListEntryOfTheBufferByOffset) {
    K7EffectParameterMask instance, other;
    instance.Set(4);
    other.Set(3);
    K7EffectParameterList list;
    // Both groups hold buffer 4. The search meets the group added last first, so the newer one is
    // bound and the older one stays empty.
    K7EffectParameterGroup* older = list.AddGroupForMask(&mHeap, instance);
    K7EffectParameterGroup* newer = list.AddGroupForMask(&mHeap, instance);
    K7EffectParameterList unrelated;
    K7EffectParameterGroup* lone = unrelated.AddGroupForMask(&mHeap, other);

    SharedParameterBlockHandle h1, h2, h3;
    // Takes slot 0 without a list, so the bound block lands in slot 1 and its offset is not zero.
    mPool.AcquireInstanceBlock(&h1, nullptr, nullptr, MakeBlock(20).data());
    mPool.AcquireInstanceBlock(&h2, &list, nullptr, MakeBlock(21).data());
    // This list has no entry for buffer 4; the handle still gets its slot while the list stays
    // untouched.
    mPool.AcquireInstanceBlock(&h3, &unrelated, nullptr, MakeBlock(22).data());
    ASSERT_EQ(h2.mSlot, 1);

    // The index is signed and negative when the buffer is absent, so it is checked before the
    // casts to unsigned below.
    const int32_t e = newer->FindEntry(4);
    ASSERT_GE(e, 0);
    EXPECT_EQ(newer->GetEntry(uint32_t(e)).mKind, eEffectBinding_Buffer);
    // A bound entry keeps the buffer pointer at byte 0 and a 64-bit offset, counted in words, at
    // byte 8.
    EXPECT_EQ(ReadSlot<K7EffectParameterBuffer*>(newer->SlotOf(uint32_t(e)), 0),
              mPool.FindPage(Pool::eInstance, 0)->mpBuffer.get());
    EXPECT_EQ(ReadSlot<uint64_t>(newer->SlotOf(uint32_t(e)), 8), 64u) << "slot 1 x 64 words";
    EXPECT_EQ(older->GetEntry(uint32_t(older->FindEntry(4))).mKind, eEffectBinding_None) << "only the first";
    EXPECT_EQ(lone->GetEntry(0).mKind, eEffectBinding_None);
    EXPECT_EQ(mPool.FindPage(Pool::eInstance, 0)->mpBuffer->GetSize(), 256u * 64u);
}

TEST(SharedBlockPoolGlobal, CreateKeepsTheOnePoolAndDestroyFreesIt) {
    // Relies on no earlier test in the same process leaving the global pool alive.
    EXPECT_EQ(Pool::Get(), nullptr);
    Pool* p = Pool::Create();
    EXPECT_EQ(Pool::Create(), p);
    EXPECT_EQ(Pool::Get(), p);
    SharedParameterBlockHandle h;
    p->AcquireInstanceBlock(&h, nullptr, nullptr, MakeBlock(1).data());
    // The handle still holds a reference here: destroying the pool does not wait for its users.
    Pool::Destroy();
    EXPECT_EQ(Pool::Get(), nullptr);
    // With no pool left, a second Destroy only has to return.
    Pool::Destroy();
}

// The per-kind pool itself: keys to slots, the caller's reference counts,
// pages in creation order and Clear.
class BlockPool : public ::testing::Test {
protected:
    void SetUp() override { DeclareParameterBuffers(); }
    static constexpr int32_t kKind = 4;  // BufferInstance
    // A slot for the key with one reference, as the effect system takes it.
    SharedParameterBlockHandle Take(uint32_t key) {
        // Acquire finds or assigns the slot but leaves the counting to its caller, so the
        // reference is added by hand on the next line.
        K7EffectParameterBlockPool::BlockRef* ref = mBlocks.Acquire(key, kKind);
        ++ref->mpPage->mRefCount[ref->mSlot];
        return {int16_t(ref->mpPage->mId), int16_t(ref->mSlot)};
    }
    renderframetest::ScopedGfxResources mScope;
    K7EffectParameterBlockPool mBlocks;
};

TEST_F(BlockPool, KeysTakeSlotsInOrderAndThe257thMakesPageOne) {
    // Keys are the multiples of 3 from 3 to 771, so key 5, looked up below, was never taken.
    for (uint32_t key = 1; key <= 257; ++key) Take(key * 3);
    EXPECT_EQ(mBlocks.GetPageCount(), 2u);
    K7EffectParameterBlockPool::BlockRef* last = mBlocks.FindBlock(257 * 3);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->mpPage->mId, 1);
    EXPECT_EQ(last->mSlot, 0);
    // Pages form a doubly linked list in creation order, so both directions are checked.
    EXPECT_EQ(mBlocks.GetFirstPage()->mpNext, last->mpPage);
    EXPECT_EQ(last->mpPage->mpPrev, mBlocks.GetFirstPage());
    // -1 ends a page's free list, so as the head it means that no slot is left.
    EXPECT_EQ(mBlocks.GetFirstPage()->mFirstFree, -1) << "page 0 is full";
    EXPECT_EQ(mBlocks.FindBlock(5), nullptr);
    // Every page buffer holds 256 blocks of the kind's size rounded up to 64 words.
    EXPECT_EQ(K7EffectParameterBlockPool::GetBlockWords(kKind), 64u);
    EXPECT_EQ(last->mpPage->mpBuffer->GetSize(), 256u * 64u);
    EXPECT_EQ(mBlocks.FindPage(1), last->mpPage);
    EXPECT_EQ(mBlocks.FindPage(2), nullptr);
}

TEST_F(BlockPool, AFreedSlotHeadsTheFreeListAndTwoReferencesNeedTwoReleases) {
    const SharedParameterBlockHandle a = Take(10);
    SharedParameterBlockHandle b = Take(20);
    const SharedParameterBlockHandle c = Take(30);
    EXPECT_EQ(b.mSlot, 1);
    EXPECT_EQ(c.mSlot, 2);
    mBlocks.Release(&b);
    EXPECT_TRUE(b.IsNone());
    EXPECT_EQ(mBlocks.FindBlock(20), nullptr);
    // Slots 0 and 2 are in use and 3 has never been used. The freed slot 1 was put at the head of
    // the list, so it goes out before 3.
    const SharedParameterBlockHandle d = Take(40);
    EXPECT_EQ(d.mSlot, 1) << "D takes the slot B had";
    EXPECT_EQ(mBlocks.GetFirstPage()->mContentKey[1], 40u);

    // A second reference on A: the first release keeps the slot and the key.
    ++mBlocks.FindBlock(10)->mpPage->mRefCount[a.mSlot];
    SharedParameterBlockHandle h = a;
    mBlocks.Release(&h);
    EXPECT_TRUE(h.IsNone());
    EXPECT_NE(mBlocks.FindBlock(10), nullptr);
    // The first release reset the handle, so it is filled again from the copy before the second
    // one.
    h = a;
    mBlocks.Release(&h);
    EXPECT_EQ(mBlocks.FindBlock(10), nullptr);
    EXPECT_EQ(mBlocks.GetFirstPage()->mContentKey[0], 0u);
    EXPECT_EQ(mBlocks.GetFirstPage()->mFirstFree, 0);
    // Slot 0 was pushed in front of the remaining free slots; 1 and 2 are still taken, so its link
    // leads to 3.
    EXPECT_EQ(mBlocks.GetFirstPage()->mNextFree[0], 3);
}

TEST_F(BlockPool, ClearDropsPagesAndKeysButKeepsTheNextPageId) {
    const SharedParameterBlockHandle a = Take(7);
    Take(8);
    // Both references are still held; Clear drops the pages whatever their counts.
    mBlocks.Clear();
    EXPECT_EQ(mBlocks.GetPageCount(), 0u);
    EXPECT_EQ(mBlocks.GetFirstPage(), nullptr);
    EXPECT_EQ(mBlocks.GetBlockCount(), 0u);
    EXPECT_EQ(mBlocks.FindBlock(7), nullptr);
    // A handle of a page that is gone only resets.
    SharedParameterBlockHandle stale = a;
    mBlocks.Release(&stale);
    EXPECT_TRUE(stale.IsNone());
    // Page ids are not reused after Clear. An old handle to page 0 therefore cannot match a page
    // made later, which gets id 1.
    EXPECT_EQ(mBlocks.GetNextPageId(), 1);
    EXPECT_EQ(Take(9).mPage, 1) << "the next page is page 1";
    EXPECT_EQ(mBlocks.FindPage(0), nullptr);
}

}  // namespace sharedparameterblocks_test
