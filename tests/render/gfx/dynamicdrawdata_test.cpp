// Dynamic draw data on the null device: capacities, reuse by best fit and
// order, the persistent byte, trimming by age and by bytes, the presets.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/diag/rendermemory.h"
#include "gameengine/render/gfx/dynamicdrawdata.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/renderframe.h"
#include "render/rendertest.h"

namespace dynamicdrawdata_test {

using namespace rendertest;

class DynamicDrawDataTest : public BackendTest {
protected:
    DynamicDrawDataTest() : BackendTest(Device::Null) {}
    void SetUp() override {
        BackendTest::SetUp();
        DynamicDrawDataPool::Create();
        mCount = DynamicVertexPreset::GetDescriptors(3, mDescs);
        ASSERT_GT(mCount, 0u);
    }
    void TearDown() override {
        DynamicDrawDataPool::Destroy();
        BackendTest::TearDown();
    }
    // One frame numbered `number`: each request acquired, then the list given back.
    std::vector<DynamicDrawData*> Frame(uint32_t number, std::initializer_list<std::pair<uint32_t, uint8_t>> requests,
                                        uint32_t vertexBufferUsage = 0) {
        LinearHeap heap(0x10000);
        K7GFXBufferPoolContext pool;
        std::vector<DynamicDrawData*> out;
        {
            RenderFrame frame(&heap, &pool, number, 0);
            DynamicDrawDataList list;
            for (const auto& [vertices, persistent] : requests) {
                DynamicDrawDataRequest r;
                r.mpAttributes = mDescs;
                r.mAttributeCount = mCount;
                r.mAttributeHash = K7GFXVertexState::HashAttributes(mDescs, mCount);
                r.mVertexCount = vertices;
                r.mIndexMode = DynamicDrawData::eIndex_Own;
                r.mIndexCount = vertices;
                r.mbPersistent = persistent;
                r.mVertexBufferUsage = vertexBufferUsage;
                DynamicDrawDataResult result;
                EXPECT_TRUE(DynamicDrawDataPool::Acquire(&list, &frame, &result, r));
                // Persistent sets are written by their owner's uploads, not mapped per frame.
                EXPECT_EQ(result.mpVertexData != nullptr, !persistent);
                EXPECT_EQ(result.mpIndexData != nullptr, !persistent);
                out.push_back(list.mpTail);
            }
            DynamicDrawDataPool::ReleaseFrameList(&list);
            EXPECT_EQ(list.mCount, 0);
        }
        K7GFXBufferPool::CloseFrame(&pool, 0);
        return out;
    }

    K7GFXVertexAttributeDesc mDescs[DynamicVertexPreset::kMaxDescriptors];
    uint32_t mCount = 0;
};

TEST_F(DynamicDrawDataTest, CapacityReuseOrderAndThePersistentByte) {
    const auto first = Frame(10, {{300, 0}});
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]->mVertexCapacity, 400u) << "(300 x 4 / 3 + 15) rounded down to 16";
    EXPECT_EQ(Frame(11, {{390, 0}})[0], first[0]) << "390 fits the 400 set";
    EXPECT_EQ(DynamicDrawDataPool::GetFreeCount(), 1);

    const auto two = Frame(12, {{300, 0}, {300, 0}});
    ASSERT_EQ(DynamicDrawDataPool::GetFreeCount(), 2);
    EXPECT_EQ(Frame(13, {{300, 0}})[0], two[1]) << "of equal sets the later one";

    const auto persistent = Frame(14, {{300, 1}});
    EXPECT_NE(persistent[0], two[0]);
    EXPECT_NE(persistent[0], two[1]);
    EXPECT_EQ(DynamicDrawDataPool::GetFreeCount(), 3) << "a different persistent byte makes a new set";
    // Kept contents are GPU memory: both buffers take unordered and raw views.
    const uint32_t kept = eGFXPlatformBuffer_UnorderedAccess | eGFXPlatformBuffer_Raw;
    ASSERT_TRUE(persistent[0]->mpVertexBuffer && persistent[0]->mpIndexBuffer);
    EXPECT_EQ(persistent[0]->mpVertexBuffer->mBufferUsage, kept | eGFXPlatformBuffer_Vertex);
    EXPECT_EQ(persistent[0]->mpIndexBuffer->mBufferUsage, kept | eGFXPlatformBuffer_Index);
    ASSERT_TRUE(two[0]->mpVertexBuffer && two[0]->mpIndexBuffer);
    EXPECT_EQ(two[0]->mpVertexBuffer->mBufferUsage, uint32_t(eGFXPlatformBuffer_Vertex)) << "rewritten sets take none";
    EXPECT_EQ(two[0]->mpIndexBuffer->mBufferUsage, uint32_t(eGFXPlatformBuffer_Index));

    // Vertices a compute pass writes: their own set, whose buffer takes the bits.
    const uint32_t written = eGFXPlatformBuffer_UnorderedAccess | eGFXPlatformBuffer_Raw;
    const auto compute = Frame(15, {{300, 1}}, written);
    EXPECT_NE(compute[0], persistent[0]) << "other usage bits make a new set";
    ASSERT_TRUE(compute[0]->mpVertexBuffer);
    EXPECT_EQ(compute[0]->mpVertexBuffer->mBufferUsage, written | eGFXPlatformBuffer_Vertex);
    EXPECT_EQ(Frame(16, {{300, 1}}, written)[0], compute[0]) << "and serve the same bits again";
    EXPECT_EQ(Frame(17, {{300, 1}})[0], persistent[0]);
}

TEST_F(DynamicDrawDataTest, TrimByAgeAndByBytes) {
    Frame(1000, {{64, 0}});
    EXPECT_EQ(DynamicDrawDataPool::TrimOld(1899), 0u);
    EXPECT_EQ(DynamicDrawDataPool::GetFreeCount(), 1);
    EXPECT_GT(DynamicDrawDataPool::TrimOld(1900), 0u) << "unused for 900 frames";
    EXPECT_EQ(DynamicDrawDataPool::GetFreeCount(), 0);

    // Without a render thread the current frame is 0: sets used 10 frames before it.
    Frame(uint32_t(-10), {{64, 0}, {64, 0}});
    ASSERT_EQ(DynamicDrawDataPool::GetFreeCount(), 2);
    EXPECT_GT(DynamicDrawDataPool::FreeMemory(1), 0u);
    EXPECT_EQ(DynamicDrawDataPool::GetFreeCount(), 1) << "one byte asked: one set";
}

// When the object cache must free memory, the device's pooled memory gives
// back dynamic draw sets unused for a few frames once the buffer pool has
// nothing free.
TEST_F(DynamicDrawDataTest, TheObjectCacheFreesOldSetsThroughThePooledMemory) {
    // Without a render thread the current frame is 0: sets used 10 frames before it.
    Frame(uint32_t(-10), {{64, 0}, {64, 0}});
    ASSERT_EQ(DynamicDrawDataPool::GetFreeCount(), 2);
    K7GFXBufferPool::ReleaseFreeMemory(uint64_t(1) << 40);  // the buffer pool has nothing left to give
    EXPECT_GT(RenderMemory::ReleasePooledMemory(1), 0u);
    EXPECT_EQ(DynamicDrawDataPool::GetFreeCount(), 1) << "one byte asked: one set";
    // Sets used in the current frame stay.
    Frame(0, {{64, 0}});
    RenderMemory::ReleasePooledMemory(uint64_t(1) << 30);
    EXPECT_EQ(DynamicDrawDataPool::GetFreeCount(), 1);
}

TEST_F(DynamicDrawDataTest, PresetFourteenYieldsNothing) {
    K7GFXVertexAttributeDesc descs[DynamicVertexPreset::kMaxDescriptors];
    EXPECT_EQ(DynamicVertexPreset::GetDescriptors(14, descs), 0u);
    EXPECT_EQ(DynamicVertexPreset::GetDescriptors(-1, descs), 0u);
    for (int32_t kind = 0; kind < DynamicVertexPreset::kKindCount; ++kind)
        EXPECT_GT(DynamicVertexPreset::GetDescriptors(kind, descs), 0u) << kind;
    LinearHeap heap(0x10000);
    K7GFXBufferPoolContext pool;
    {
        RenderFrame frame(&heap, &pool, 5, 0);
        DynamicDrawDataList list;
        DynamicDrawDataResult result;
        EXPECT_FALSE(DynamicDrawDataPool::AcquirePreset(&list, &frame, &result, 14, 6, DynamicDrawData::eIndex_None));
        EXPECT_EQ(list.mCount, 0);
        EXPECT_TRUE(DynamicDrawDataPool::AcquirePreset(&list, &frame, &result, 0, 6, DynamicDrawData::eIndex_None));
        EXPECT_EQ(result.mpIndexBuffer, nullptr) << "index mode 0";
        DynamicDrawDataPool::ReleaseFrameList(&list);
    }
    K7GFXBufferPool::CloseFrame(&pool, 0);
}

// A preset buffer made from a data record: the vertices are copied into its
// CPU copy and uploaded; a kind outside the presets, or no vertices, make nothing.
TEST_F(DynamicDrawDataTest, APresetBufferFromDataUploadsItsVertices) {
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};  // preset 3: one float2 per vertex
    struct Case {
        int32_t kind;
        const void* data;
        uint32_t count;
        bool made;
    };
    const Case cases[] = {{3, uv, 4, true}, {14, uv, 4, false}, {3, nullptr, 4, false}, {3, uv, 0, false}};
    for (const Case& c : cases) {
        Ptr<K7GFXVertexState> state = new K7GFXVertexState();
        K7GFXVertexState::PresetVertexData data;
        data.mpData = c.data;
        data.mVertexCount = c.count;
        EXPECT_EQ(state->AddPresetVertexBufferFromData(c.kind, data), c.made) << "kind " << c.kind;
        K7GFXBuffer* buffer = state->mpVertexBuffers[0].get();
        EXPECT_EQ(buffer != nullptr, c.made) << "kind " << c.kind;
        if (!c.made || !buffer) continue;
        EXPECT_EQ(buffer->mCount, 4u);
        EXPECT_EQ(buffer->mStride, sizeof uv[0]);
        ASSERT_NE(buffer->GetCPUCopy(), nullptr);
        EXPECT_EQ(std::memcmp(buffer->GetCPUCopy(), uv, sizeof uv), 0);
        EXPECT_NE(buffer->GetPlatformBuffer(), nullptr) << "uploaded";
    }
}

}  // namespace dynamicdrawdata_test
