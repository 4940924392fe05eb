// Parameter-buffer layouts, parameter lists and parameter groups: block
// offsets, chain order and masks, group layouts, every binding kind, scene
// resources and the frame hooks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gameengine/core/data/bytebuffer.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "render/renderframetest.h"

namespace parametergroup_test {

// Builds a mask by setting one bit per id, so the order of the ids and repeats make no difference,
// and an empty list gives an empty mask.
K7EffectParameterMask MaskOf(std::initializer_list<uint32_t> ids) {
    K7EffectParameterMask m;
    for (uint32_t id : ids)
        m.Set(id);
    return m;
}

// Declares the parameter buffers before each test, since layouts and allocations take their block
// sizes from that table. The list and frame fixtures below inherit this step.
class ParameterLayout : public ::testing::Test {
protected:
    void SetUp() override { DeclareParameterBuffers(); }
};

TEST_F(ParameterLayout, BlocksFollowInIdOrderOnSixtyFourWordSteps) {
    int32_t offsets[30];
    // Id 0 takes 180 words rounded to 192, id 3 starts there and takes 80 rounded to 128, and id 8
    // starts at 320 and fills one step of 64, ending at 384.
    EXPECT_EQ(ComputeParameterBufferLayout(0, MaskOf({0, 3, 8}), offsets), 384u);
    for (uint32_t id = 0; id < 30; ++id) {
        const int32_t expected = id == 0 ? 0 : id == 3 ? 192 : id == 8 ? 320 : -1;
        EXPECT_EQ(offsets[id], expected) << id;
    }
    // The start of 10 is rounded up to 64 before the first block is placed, and the returned value
    // is the end of the layout, not the number of words added.
    EXPECT_EQ(ComputeParameterBufferLayout(10, MaskOf({3}), offsets), 64u + 128u);
    EXPECT_EQ(offsets[3], 64);
    // Only textures and buffer resources: no blocks, the start rounded up.
    EXPECT_EQ(ComputeParameterBufferLayout(0, MaskOf({30, 61}), offsets), 0u);
    // Even with no block to place, the result is the rounded start and not the 10 passed in.
    EXPECT_EQ(ComputeParameterBufferLayout(10, MaskOf({61}), offsets), 64u);
    // The material buffers have no words: both get the same offset.
    EXPECT_EQ(ComputeParameterBufferLayout(0, MaskOf({0, 28, 29}), offsets), 192u);
    // A block of zero words does not advance the position, so 28 and 29 both sit where the block
    // of id 0 ends.
    EXPECT_EQ(offsets[28], 192);
    EXPECT_EQ(offsets[29], 192);

    // On the CPU path the block of id 28 runs to the next block: size 0.
    LinearHeap heap;
    K7EffectParameterGroup* g = K7EffectParameterGroup::Create(&heap, MaskOf({0, 28, 29}));
    std::vector<uint32_t> area(192);
    void* blocks[30] = {};
    // The offsets must come from a layout of the group's own mask; they still hold the one for 0,
    // 28 and 29 computed above. The last argument is the end of the area, in words.
    g->AssignCpuBlocks(area.data(), blocks, offsets, 192);
    const uint8_t* slot = static_cast<const uint8_t*>(g->FindData(28));
    EXPECT_EQ(g->GetEntry(g->FindEntry(28)).mKind, eEffectBinding_CpuBlock);
    // A CPU block's size is the distance to the next offset: 192 - 192 = 0 for id 28, and 192 - 0
    // = 192 for id 0.
    EXPECT_EQ(ReadSlot<uint32_t>(slot, 8), 0u);
    EXPECT_EQ(ReadSlot<uint32_t>(static_cast<const uint8_t*>(g->FindData(0)), 8), 192u);
    // This pointer is one past the end of the area. It goes with a size of 0 and must not be
    // written through.
    EXPECT_EQ(blocks[28], area.data() + 192);
    EXPECT_EQ(AllocateParameterBlock(&heap, 3) != nullptr, true);
}

// Groups whose only entry names them, to read chains back.
class ParameterLists : public ParameterLayout {
protected:
    // With a single entry, the parameter of entry 0 is enough to tell which group a node holds.
    K7EffectParameterGroup* Named(uint32_t id) { return K7EffectParameterGroup::CreateSingle(&mHeap, id); }
    // Walks from the head along mpNext and skips nodes without a group, so a list that was never
    // filled gives an empty vector.
    static std::vector<uint32_t> Chain(const K7EffectParameterList& list) {
        std::vector<uint32_t> ids;
        for (const K7EffectParameterList* n = &list; n; n = n->mpNext)
            if (n->mpGroup) ids.push_back(n->mpGroup->GetEntry(0).mParameter);
        return ids;
    }
    LinearHeap mHeap;
};

TEST_F(ParameterLists, TheNewestGroupComesFirstAndEachNodeKeepsTheMaskOfItsTime) {
    K7EffectParameterList list;
    list.AddGroupWithMask(&mHeap, Named(1), MaskOf({1}));  // A
    list.AddGroupWithMask(&mHeap, Named(2), MaskOf({2}));  // B
    list.AddGroupWithMask(&mHeap, Named(3), MaskOf({3}));  // C
    // The caller's list object stays the head of the chain: it holds the newest group, and the
    // older ones move behind it.
    EXPECT_EQ(Chain(list), (std::vector<uint32_t>{3, 2, 1}));
    EXPECT_EQ(list.mMask, MaskOf({1, 2, 3}));
    // The node behind the head keeps the mask from before C was added, so a mask covers its own
    // node and those after it, not the newer ones in front.
    EXPECT_EQ(list.mpNext->mMask, MaskOf({1, 2}));
    EXPECT_EQ(list.mpNext->mpNext->mMask, MaskOf({1}));
    // Three groups make three nodes: the first one filled the head itself and left no empty node
    // at the end.
    EXPECT_EQ(list.mpNext->mpNext->mpNext, nullptr);

    // Y, X appended to B, A: the appended list's groups come first, in their order.
    K7EffectParameterList own, other;
    own.AddGroupWithMask(&mHeap, Named(1), MaskOf({1}));
    own.AddGroupWithMask(&mHeap, Named(2), MaskOf({2}));
    other.AddGroupWithMask(&mHeap, Named(24), MaskOf({24}));  // X
    other.AddGroupWithMask(&mHeap, Named(25), MaskOf({25}));  // Y
    own.Append(&mHeap, other);
    // The appended chain reads 25, 24 on its own and keeps that order in front of 2, 1, while the
    // head's mask becomes the union of both.
    EXPECT_EQ(Chain(own), (std::vector<uint32_t>{25, 24, 2, 1}));
    EXPECT_EQ(own.mMask, MaskOf({1, 2, 24, 25}));

    // Copies the head node, not the chain, which is enough to show that appending an empty list
    // adds no node and changes no mask.
    const K7EffectParameterList before = own;
    own.Append(&mHeap, K7EffectParameterList{});
    EXPECT_EQ(own.mpGroup, before.mpGroup);
    EXPECT_EQ(own.mpNext, before.mpNext);
    EXPECT_EQ(own.mMask, before.mMask);
}

TEST_F(ParameterLists, CopiesAndIdsSetFromTheGroup) {
    K7EffectParameterGroup* g = K7EffectParameterGroup::Create(&mHeap, MaskOf({3, 61}));
    K7Texture texture;
    g->SetTexture(61, &texture, ZeroResourceView());
    K7EffectParameterList list;
    // The mask passed in is what the list records, even though the group also has an entry for id
    // 3.
    K7EffectParameterGroup* copy = list.AddGroupCopy(&mHeap, g, MaskOf({61}));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, g);
    // The copy is bit for bit over the whole group, here 12 words or 48 bytes, so the bound
    // texture pointer comes along with it.
    EXPECT_EQ(std::memcmp(copy, g, g->GetTotalWords() * 4), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(copy) % 16, 0u);
    EXPECT_EQ(list.mpGroup, copy);
    EXPECT_EQ(list.mMask, MaskOf({61}));
    // A later change of the owner's group does not reach the copy.
    g->Unbind(61);
    EXPECT_EQ(copy->GetBoundResource(61), &texture);

    K7EffectParameterList ids;
    ids.AddGroupSettingIds(&mHeap, g);
    EXPECT_EQ(ids.mpGroup, g);
    // The mask is built from the group's entries and not from what is bound: 61 was unbound above
    // and still counts.
    EXPECT_EQ(ids.mMask, MaskOf({3, 61}));
    K7EffectParameterGroup* single = ids.AddSingleParameter(&mHeap, 30);
    EXPECT_EQ(single->GetCount(), 1u);
    EXPECT_EQ(ids.mMask, MaskOf({3, 30, 61}));
    EXPECT_NE(ids.AddGroupCopySettingIds(&mHeap, g), g);
    // The copy brings ids that are already set, so the mask stays as it was.
    EXPECT_EQ(ids.mMask, MaskOf({3, 30, 61}));
}

// A group is one word of header, one word per entry, and then a slot of four words per entry
// starting on an even word. One entry gives 1 + 1 = 2 and a total of 6; two give 3, rounded to 4,
// and a total of 12; three give 4 and a total of 16. The empty group is the header alone.
TEST_F(ParameterLists, GroupLayoutsByEntryCount) {
    const struct {
        std::vector<uint32_t> ids;
        uint32_t total;
        std::vector<uint16_t> slots;
    } cases[] = {
        {{}, 1, {}},
        {{61}, 6, {2}},
        {{3, 61}, 12, {4, 8}},
        {{0, 30, 149}, 16, {4, 8, 12}},
    };
    for (const auto& c : cases) {
        K7EffectParameterMask mask;
        for (uint32_t id : c.ids)
            mask.Set(id);
        K7EffectParameterGroupLayout layout;
        // The layout reports bytes while the group stores words, hence the factor of 4.
        EXPECT_EQ(ComputeParameterGroupLayout(&layout, mask), c.total * 4) << c.ids.size();
        K7EffectParameterGroup* g = K7EffectParameterGroup::Create(&mHeap, mask);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->GetTotalWords(), c.total);
        ASSERT_EQ(g->GetCount(), c.ids.size());
        for (size_t i = 0; i < c.ids.size(); ++i) {
            EXPECT_EQ(g->GetEntry(uint32_t(i)).mOffset, c.slots[i]);
            EXPECT_EQ(g->GetEntry(uint32_t(i)).mParameter, c.ids[i]);
            EXPECT_EQ(g->GetEntry(uint32_t(i)).mKind, eEffectBinding_None);
        }
        // Slots hold 8-byte pointers at even word offsets, which are aligned only if the group
        // itself starts on 8 bytes. The empty group has no slots and is not held to this.
        if (!c.ids.empty()) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(g) % 8, 0u);
        }
    }
    // The empty group: every lookup misses and every binding changes nothing.
    K7EffectParameterGroup* empty = K7EffectParameterGroup::Create(&mHeap, K7EffectParameterMask{});
    K7Texture texture;
    empty->SetTexture(61, &texture, ZeroResourceView());
    EXPECT_EQ(empty->FindEntry(61), -1);
    EXPECT_EQ(empty->FindData(61), nullptr);
    EXPECT_EQ(empty->GetBoundResource(61), nullptr);
    EXPECT_EQ(empty->GetTotalWords(), 1u);
    K7EffectParameterGroupLayout single;
    // The size follows from the number of entries and not their kind: one buffer id takes 6 words,
    // like the single texture id above.
    EXPECT_EQ(ComputeSingleParameterLayout(&single, 3), 24u);
}

// A group kept in a byte buffer is the heap group's image on fresh zeros, and
// a second one replaces the first.
TEST_F(ParameterLists, AGroupInAByteBufferIsLaidOutAsOnTheHeap) {
    ByteBuffer buffer;
    ASSERT_TRUE(buffer.Allocate(256, nullptr, 16));
    // Filling the buffer with a nonzero pattern first makes any byte the group fails to clear show
    // up below.
    std::memset(buffer.GetData(), 0xCD, 256);
    K7EffectParameterGroup* g = K7EffectParameterGroup::CreateInByteBuffer(&buffer, MaskOf({3, 61}));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(static_cast<void*>(g), buffer.GetData());
    EXPECT_EQ(buffer.GetSize(), 48u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(g) % 8, 0u);
    const K7EffectParameterGroup* onHeap = K7EffectParameterGroup::Create(&mHeap, MaskOf({3, 61}));
    // The first 12 bytes are the header word and two entry words; the bytes after them are padding
    // and the two slots, which must read zero.
    EXPECT_EQ(std::memcmp(g, onHeap, 12), 0);
    for (uint32_t b = 12; b < 48; ++b)
        ASSERT_EQ(buffer.GetData()[b], 0) << b;
    K7Texture texture;
    g->SetTexture(61, &texture, ZeroResourceView());
    EXPECT_EQ(g->GetBoundResource(61), &texture);

    // The new group is written at the start of the same buffer, so g must not be used from here
    // on.
    K7EffectParameterGroup* empty = K7EffectParameterGroup::CreateInByteBuffer(&buffer, MaskOf({}));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(buffer.GetSize(), 4u);
    EXPECT_EQ(empty->GetTotalWords(), 1u);
    EXPECT_EQ(empty->GetCount(), 0u);
    // A null buffer gives no group instead of a crash.
    EXPECT_EQ(K7EffectParameterGroup::CreateInByteBuffer(nullptr, MaskOf({3})), nullptr);
}

TEST_F(ParameterLists, EveryBindingKindWritesItsSlot) {
    K7EffectParameterGroup* g = K7EffectParameterGroup::Create(&mHeap, MaskOf({3, 12, 30, 61, 62, 63}));
    K7EffectParameterBuffer buffer;
    K7GFXBuffer gfx;
    K7Texture texture;
    uint32_t block[64] = {};
    // A view with nonzero values, so that its key can be told apart from a slot that was never
    // written.
    const ResourceViewDesc view = ResourceViewDesc::ForBuffer(4, 8);
    g->SetBuffer(3, &buffer, 192);
    g->SetCpuBlock(12, block, 64);
    g->SetBufferWithDesc(30, &gfx, view);
    g->SetTexture(61, &texture, view);
    g->SetRenderTarget(62, 17, false, view);
    g->SetRenderTarget(63, 70, true, view);
    const struct {
        uint32_t id;
        uint8_t kind;
        const void* first;  // the pointer of bytes 0 to 7, or null for a view there
        uint64_t second;    // bytes 8 to 15
    } cases[] = {
        {3, eEffectBinding_Buffer, &buffer, 192},
        {12, eEffectBinding_CpuBlock, block, 64},
        {30, eEffectBinding_BufferResource, nullptr, reinterpret_cast<uintptr_t>(&gfx)},
        {61, eEffectBinding_Texture, nullptr, reinterpret_cast<uintptr_t>(&texture)},
        {62, eEffectBinding_TargetRead, nullptr, 17},
        {63, eEffectBinding_TargetWrite, nullptr, 70},
    };
    for (const auto& c : cases) {
        const int32_t e = g->FindEntry(c.id);
        ASSERT_GE(e, 0) << c.id;
        EXPECT_EQ(g->GetEntry(uint32_t(e)).mKind, c.kind) << c.id;
        const uint8_t* slot = g->SlotOf(uint32_t(e));
        // Buffers and CPU blocks keep a pointer in the first eight bytes; the other kinds keep the
        // key of their view there.
        const uint64_t first = c.first ? reinterpret_cast<uintptr_t>(c.first) : view.Key();
        EXPECT_EQ(ReadSlot<uint64_t>(slot, 0), first) << c.id;
        // CPU block sizes and target ids are compared as 32 bits, the rest as 64. The comparison
        // with eEffectBinding_TargetRead needs both target kinds to be numbered above the kinds
        // that hold a pointer here.
        const uint64_t second = c.kind >= eEffectBinding_TargetRead || c.kind == eEffectBinding_CpuBlock
                                    ? ReadSlot<uint32_t>(slot, 8)
                                    : ReadSlot<uint64_t>(slot, 8);
        EXPECT_EQ(second, c.second) << c.id;
    }
    EXPECT_EQ(g->GetBoundResource(30), &gfx);
    EXPECT_EQ(g->GetBoundResource(61), &texture);
    // The written target bound again read-only.
    g->SetRenderTarget(63, 70, false, view);
    // Binding an id again overwrites its entry, so the kind follows the latest call.
    EXPECT_EQ(g->GetEntry(uint32_t(g->FindEntry(63))).mKind, eEffectBinding_TargetRead);
    g->Unbind(61);
    // Unbinding resets the kind but keeps the entry, so the id can still be found and bound again.
    EXPECT_EQ(g->GetEntry(uint32_t(g->FindEntry(61))).mKind, eEffectBinding_None);
}

TEST_F(ParameterLists, SceneResourcesMaskAndBind) {
    SceneResourceTable table;
    K7Texture texture;
    table.SetTexture(61, &texture);
    table.SetTexture(67, nullptr);  // kind 4 without a texture
    table.SetTarget(77, 53, false);
    table.SetTarget(80, 70, true);
    K7EffectParameterMask mask = MaskOf({3});
    GetSceneResourceParameterMask(table, &mask);
    // The scene's ids are added to what the mask already holds, so 3 survives. Id 67 counts
    // although its texture is null.
    EXPECT_EQ(mask, MaskOf({3, 61, 67, 77, 80}));
    K7EffectParameterMask none;
    GetSceneResourceParameterMask(SceneResourceTable{}, &none);
    EXPECT_TRUE(none.IsEmpty());

    // The group holds a texture id the table does not supply: it is unbound.
    K7EffectParameterGroup* g = K7EffectParameterGroup::Create(&mHeap, MaskOf({3, 61, 62, 67, 77, 80}));
    g->SetTexture(62, &texture, ZeroResourceView());
    K7EffectParameterBuffer buffer;
    g->SetBuffer(3, &buffer, 0);
    // Binding goes over the group's texture ids and not just the table's: 62 held a texture, is
    // missing from the table and ends up unbound, while the buffer at id 3 is left as it was.
    g->BindSceneResources(table);
    auto kind = [&](uint32_t id) { return g->GetEntry(uint32_t(g->FindEntry(id))).mKind; };
    EXPECT_EQ(kind(3), eEffectBinding_Buffer);
    EXPECT_EQ(kind(61), eEffectBinding_Texture);
    EXPECT_EQ(g->GetBoundResource(61), &texture);
    EXPECT_EQ(kind(62), eEffectBinding_None);
    EXPECT_EQ(kind(67), eEffectBinding_Texture);
    // An id the table lists with a null texture is bound as a texture holding null, unlike 62,
    // which has no binding at all.
    EXPECT_EQ(g->GetBoundResource(67), nullptr);
    EXPECT_EQ(kind(77), eEffectBinding_TargetRead);
    EXPECT_EQ(kind(80), eEffectBinding_TargetWrite);
    EXPECT_EQ(ReadSlot<uint32_t>(static_cast<const uint8_t*>(g->FindData(80)), 8), 70u);

    // Indices 0 and 4 give 137 plus the index. Index 7 gives 139, which is 137 + 7 % 5, so larger
    // indices wrap around.
    EXPECT_EQ(GetPostInputParameter(0), 137u);
    EXPECT_EQ(GetPostInputParameter(4), 141u);
    EXPECT_EQ(GetPostInputParameter(7), 139u);
}

// Groups against a frame of their own (no device: blocks come from upload space).
class ParameterGroupFrames : public ParameterLayout {
protected:
    // Closes the pool's frame while the members are still alive, since TearDown runs before the
    // fixture is destroyed.
    void TearDown() override { K7GFXBufferPool::CloseFrame(&mPool, 0); }
    renderframetest::ScopedGfxResources mScope;
    LinearHeap mHeap{0x80000};
    K7GFXBufferPoolContext mPool;
    // Declared last because it is built from the heap and the pool; members are destroyed in
    // reverse order, so the frame goes before both. The 30 is the frame number that used resources
    // are stamped with.
    RenderFrame mFrame{&mHeap, &mPool, 30, 0};
};

TEST_F(ParameterGroupFrames, AllocatedBlocksWritableDataAndTexturesOnlyMasks) {
    K7EffectParameterList list;
    void* blocks[30];
    for (void*& b : blocks)
        b = &mHeap;  // a sentinel
    // Textures only: the group is made and added, the caller's array is left alone.
    K7EffectParameterGroup* textures = list.AllocateBuffers(&mFrame, blocks, MaskOf({61, 30}));
    ASSERT_NE(textures, nullptr);
    EXPECT_EQ(list.mpGroup, textures);
    // Without a buffer id in the mask, the array is not even cleared, so callers must not expect
    // null in it.
    for (void* b : blocks)
        EXPECT_EQ(b, &mHeap);
    EXPECT_EQ(mFrame.GetCount(RenderFrame::eList_ConstantUpdates), 0);

    K7EffectParameterGroup* g = list.AllocateBuffers(&mFrame, blocks, MaskOf({0, 3, 61}));
    ASSERT_NE(g, nullptr);
    // Ids 30 and 61 were in the mask from the first call; this one adds 0 and 3.
    EXPECT_EQ(list.mMask, MaskOf({0, 3, 30, 61}));
    const uint8_t* camera = static_cast<const uint8_t*>(g->FindData(0));
    const uint8_t* object = static_cast<const uint8_t*>(g->FindData(3));
    auto* chunk = ReadSlot<K7EffectParameterBuffer*>(camera, 0);
    ASSERT_NE(chunk, nullptr);
    // Both blocks come from one chunk and differ just in their offset.
    EXPECT_EQ(ReadSlot<K7EffectParameterBuffer*>(object, 0), chunk);
    const uint64_t base = ReadSlot<uint64_t>(camera, 8);
    // Offsets count words: the 180 words of id 0 take 192, and the CPU pointers lie the same
    // distance apart.
    EXPECT_EQ(ReadSlot<uint64_t>(object, 8), base + 192);
    EXPECT_EQ(static_cast<uint32_t*>(blocks[3]) - static_cast<uint32_t*>(blocks[0]), 192);
    // Allocation fills in the buffers only; a texture id gets an entry that the caller still has
    // to bind.
    EXPECT_EQ(g->GetEntry(uint32_t(g->FindEntry(61))).mKind, eEffectBinding_None);
    // The entry of an id outside the mask keeps its old value, so a caller has to clear the array
    // itself if it wants to test for null.
    EXPECT_EQ(blocks[1], &mHeap);

    // Writable data by kind: a frame update at the block for kind 1, the block for kind 2.
    const int32_t updates = mFrame.GetCount(RenderFrame::eList_ConstantUpdates);
    EXPECT_NE(g->GetWritableData(&mFrame, 3, 0), nullptr);
    EXPECT_EQ(mFrame.GetCount(RenderFrame::eList_ConstantUpdates), updates + 1);
    // The count is in bytes of the block's own size, without the rounding to 64 words, and the
    // earlier allocation of this same block adds nothing to it.
    EXPECT_EQ(mFrame.GetKindBytes(3), 4 * K7EffectParameterTable::GetEntry(3).mSize);
    uint32_t own[64];
    K7EffectParameterGroup* cpu = K7EffectParameterGroup::Create(&mHeap, MaskOf({12, 61}));
    cpu->SetCpuBlock(12, own, 64);
    // A CPU block is handed out directly, so writes land in the caller's array and no frame update
    // is queued.
    EXPECT_EQ(cpu->GetWritableData(&mFrame, 12, 0), own);
    // Null covers two cases: id 61 has an entry without data, and id 5 has no entry.
    EXPECT_EQ(cpu->GetWritableData(&mFrame, 61, 0), nullptr);
    EXPECT_EQ(cpu->GetWritableData(&mFrame, 5, 0), nullptr);

    // A group without the id allocates nothing.
    EXPECT_EQ(cpu->AllocateBuffer(&mFrame, 3, 0), nullptr);
    EXPECT_EQ(mFrame.GetCount(RenderFrame::eList_ConstantUpdates), updates + 1);
    EXPECT_NE(cpu->AllocateBuffer(&mFrame, 12, 0), nullptr);
    // Allocating replaces the CPU block: the entry now refers to a buffer and no longer to the
    // caller's array.
    EXPECT_EQ(cpu->GetEntry(uint32_t(cpu->FindEntry(12))).mKind, eEffectBinding_Buffer);
}

// Keeps the ids in the order they arrive instead of counting them, so that the test sees order and
// repeats as well.
struct CountingUses final : RenderTargetUseCounts {
    void AddUse(int32_t id) override { ids.push_back(id); }
    std::vector<int32_t> ids;
};

TEST_F(ParameterGroupFrames, ResourcesAreMarkedUsedAndTargetsCounted) {
    K7EffectParameterBuffer buffer;
    K7GFXBuffer gfx;
    K7Texture texture;  // invalid: the frame declines to stream it, so it is marked used
    K7EffectParameterGroup* g = K7EffectParameterGroup::Create(&mHeap, MaskOf({3, 4, 30, 61, 62, 63, 64}));
    g->SetBuffer(3, &buffer, 0);
    // A bound buffer may be null, and id 64 is never bound; marking has to pass over both.
    g->SetBuffer(4, nullptr, 0);
    g->SetBufferWithDesc(30, &gfx, ZeroResourceView());
    g->SetTexture(61, &texture, ZeroResourceView());
    g->SetRenderTarget(62, 53, false, ZeroResourceView());
    g->SetRenderTarget(63, 70, true, ZeroResourceView());
    g->MarkResourcesUsed(&mFrame);
    EXPECT_EQ(buffer.GetLastUsedFrame(), 30u);
    EXPECT_EQ(gfx.GetLastUsedFrame(), 30u);
    EXPECT_EQ(texture.GetLastUsedFrame(), 30u);

    CountingUses counts;
    RenderTargetUseList uses;
    g->AddTargetUses(&mHeap, &counts, &uses);
    // Targets read and targets written are both reported, in entry order; buffers and textures are
    // not.
    EXPECT_EQ(counts.ids, (std::vector<int32_t>{53, 70}));
    ASSERT_EQ(uses.GetCount(), 2);
    // The list is filled at its tail, so walking from the head gives the same order as the counter
    // saw.
    EXPECT_EQ(uses.GetId(uses.mUses.mpHead), 53);
    EXPECT_EQ(uses.GetId(uses.mUses.mpTail), 70);
}

}  // namespace parametergroup_test
