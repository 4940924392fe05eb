// The platform interface: the format, semantic and primitive tables, the
// vertex-layout key, capability bits, memory tracking by kind and category,
// and the frame fence ring.
#include "gameengine/render/gfx/gfxplatform.h"

#include <gtest/gtest.h>

#include "gameengine/core/diag/memorycategory.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "render/rendertest.h"

namespace gfxplatform_test {

using namespace rendertest;

TEST(PlatformTables, FormatsSemanticsAndPrimitiveCounts) {
    struct Row {
        int32_t format;
        GFXPlatformFormatInfo info;
        gpu::Format device;
    };
    // Each row gives byte size, component type, width class and component count. The width class
    // is 0 for 8-bit, 1 for 16-bit and 2 for 32-bit components, and 3 for packed ones such as
    // format 41. Formats 39, 40 and 42 have a size but no device format. The numbers 43 and -1 lie
    // outside the table and get the same empty entry as format 0.
    const Row kRows[] = {
        {0, {0, 0, 0, 0}, gpu::Format::UNKNOWN},
        {1, {4, 1, 2, 1}, gpu::Format::R32_FLOAT},
        {4, {16, 1, 2, 4}, gpu::Format::R32G32B32A32_FLOAT},
        {6, {8, 2, 1, 4}, gpu::Format::R16G16B16A16_FLOAT},
        {8, {4, 4, 2, 1}, gpu::Format::R32_UINT},
        {12, {12, 4, 2, 3}, gpu::Format::R32G32B32_UINT},
        {16, {2, 7, 1, 1}, gpu::Format::R16_UINT},
        {21, {2, 6, 1, 1}, gpu::Format::R16_SNORM},
        {26, {8, 8, 1, 4}, gpu::Format::R16G16B16A16_UNORM},
        {31, {4, 9, 0, 4}, gpu::Format::R8G8B8A8_SINT},
        {38, {4, 12, 0, 4}, gpu::Format::R8G8B8A8_UNORM},
        {39, {4, 13, 3, 3}, gpu::Format::UNKNOWN},
        {40, {4, 14, 3, 4}, gpu::Format::UNKNOWN},
        {41, {4, 15, 3, 4}, gpu::Format::R10G10B10A2_UNORM},
        {42, {4, 12, 3, 4}, gpu::Format::UNKNOWN},
        {43, {0, 0, 0, 0}, gpu::Format::UNKNOWN},
        {-1, {0, 0, 0, 0}, gpu::Format::UNKNOWN},
    };
    for (const Row& r : kRows) {
        const GFXPlatformFormatInfo& i = GFXPlatform::GetFormatByteSize(r.format);
        EXPECT_EQ(i.mByteSize, r.info.mByteSize) << r.format;
        EXPECT_EQ(i.mComponentType, r.info.mComponentType) << r.format;
        EXPECT_EQ(i.mWidthClass, r.info.mWidthClass) << r.format;
        EXPECT_EQ(i.mComponentCount, r.info.mComponentCount) << r.format;
        EXPECT_EQ(GFXPlatformFormatToDevice(r.format), r.device) << r.format;
    }
    const char* const kNames[] = {"POSITION",     "NORMAL", "TANGENT", "BLENDWEIGHT",
                                  "BLENDINDICES", "COLOR",  "TEXCOORD"};
    // How many semantic indices each name has, in the order of kNames: TEXCOORD has 8, for
    // example. The loop runs to the engine's own count, so a semantic added there needs an entry
    // in both arrays.
    const uint32_t kIndices[] = {1, 2, 1, 1, 1, 2, 8};
    for (uint32_t i = 0; i < kGFXPlatformVertexSemanticCount; ++i) {
        EXPECT_STREQ(kGFXPlatformVertexSemantics[i].mName, kNames[i]);
        EXPECT_EQ(kGFXPlatformVertexSemantics[i].mIndexCount, kIndices[i]);
    }
    // Each row is the primitive type, the primitive count and the expected index count. Separate
    // primitives multiply, as type 4 with 10 * 3 = 30. Connected ones share indices, so type 3
    // needs 10 + 1 = 11 and types 5 and 6 need 10 + 2 = 12. Types 0 and 9 give 0.
    const uint32_t kCounts[][3] = {{0, 10, 0},  {1, 10, 10}, {2, 10, 20}, {3, 10, 11}, {4, 10, 30},
                                   {5, 10, 12}, {6, 10, 12}, {7, 10, 40}, {8, 10, 60}, {9, 10, 0}};
    for (const auto& c : kCounts)
        EXPECT_EQ(GetPrimitiveIndexCount(c[0], int32_t(c[1])), c[2]) << "type " << c[0];
}

TEST(PlatformTables, VertexLayoutKeyCoversTheCountedEntriesOnly) {
    GFXPlatformVertexLayout a;
    a.mBufferCount = 1;
    a.mAttributeCount = 2;
    a.mAttributes[0].mFormat = eGFXPlatformFormat_F32x3;
    a.mAttributes[1].mAttribute = 6;
    const uint64_t key = GFXPlatform::GetVertexLayoutKey(7, a);
    GFXPlatformVertexLayout b = a;
    // Attribute 5 lies past the 2 counted attributes and buffer entry 3 past the 1 counted buffer,
    // so neither may reach the key. Otherwise equal layouts with different leftovers would get
    // different keys.
    b.mAttributes[5].mFormat = eGFXPlatformFormat_F32x4;  // beyond the count
    b.mBufferEntries[3] = 99;
    EXPECT_EQ(GFXPlatform::GetVertexLayoutKey(7, b), key);
    // Attribute 1 is within the count, so its offset must change the key. The number passed beside
    // the layout is part of the key as well, as 7 and 8 show.
    b.mAttributes[1].mBufferOffset = 12;
    EXPECT_NE(GFXPlatform::GetVertexLayoutKey(7, b), key);
    EXPECT_NE(GFXPlatform::GetVertexLayoutKey(8, a), key);
    // Counts beyond the arrays hash the arrays, not what lies behind them.
    GFXPlatformVertexLayout huge = a;
    huge.mBufferCount = 1000;
    huge.mAttributeCount = 0xFFFFFFFFu;
    EXPECT_NE(GFXPlatform::GetVertexLayoutKey(7, huge), key);
}

TEST(PlatformTables, QueriesWithoutAContext) {
    // The answers below hold only without a context, so the test stops here if one is still
    // present.
    ASSERT_EQ(GFXPlatform::GetContext(), nullptr);
    EXPECT_FALSE(GFXPlatform::HasCapability(0));
    EXPECT_FALSE(GFXPlatform::IsInFrame());
    EXPECT_EQ(GFXPlatform::GetFrameNumber(), 0u);
    EXPECT_TRUE(GFXPlatform::IsFrameComplete(3, false));
    // Must return at once: without a context frame 3 counts as complete, and no fence exists that
    // could ever end a wait.
    GFXPlatform::WaitForFrame(3);
    EXPECT_EQ(GFXPlatform::GetMemoryStats().GetTotalBytes(), 0u);
    EXPECT_EQ(GFXPlatform::GetPlatformObjectMemorySize(nullptr), 0u);
    // The names run from kind 1 to 21. The values on either side, 0 and 22, fall back to the same
    // text.
    EXPECT_STREQ(GetRenderMemoryUsageName(1), "Render Target");
    EXPECT_STREQ(GetRenderMemoryUsageName(21), "Streaming Uniform");
    EXPECT_STREQ(GetRenderMemoryUsageName(0), "Unknown");
    EXPECT_STREQ(GetRenderMemoryUsageName(22), "Unknown");
}

TEST(RenderMemory, RecordsByKindAndCategory) {
    RenderMemoryStats stats;
    RenderMemoryRecord a, b, c;
    {
        MemoryCategoryScope scope(Symbol("Scene A"));
        // Sizes are rounded up to the alignment given last: 100 becomes 112, 64 stays, and 1 with
        // an alignment of 256 becomes 256. The later resize of the first record from 100 to 200
        // books 208.
        RenderMemoryRecord::Set(&stats, &a, eRenderMemory_DiffuseTexture, 100, 16);
        RenderMemoryRecord::Set(&stats, &b, eRenderMemory_DiffuseTexture, 64, 16);
    }
    {
        MemoryCategoryScope scope(Symbol("Scene B"));
        RenderMemoryRecord::Set(&stats, &c, eRenderMemory_StaticMesh, 1, 256);
        // A record keeps the category it was first tracked under.
        RenderMemoryRecord::SetSize(&stats, &a, 200, 16);
    }
    EXPECT_EQ(a.mSize, 208u);
    EXPECT_EQ(c.mSize, 256u);
    EXPECT_EQ(stats.GetTotalBytes(), 208u + 64u + 256u);
    EXPECT_EQ(stats.GetBytes(eRenderMemory_DiffuseTexture), 272u);
    EXPECT_EQ(stats.GetRecordCount(eRenderMemory_DiffuseTexture), 2);
    RenderMemoryStats::CategoryEntry e;
    ASSERT_TRUE(stats.GetCategory(Symbol("Scene A"), &e));
    EXPECT_EQ(e.mName, String::Format("%llu", static_cast<unsigned long long>(Symbol("Scene A").GetCRC())))
        << "an entry is named by its owner's Symbol value in decimal";
    // The first record was resized inside the scope of Scene B, yet its 208 bytes still count for
    // Scene A together with the 64 of the second.
    EXPECT_EQ(e.mTotalBytes, 272u);
    EXPECT_EQ(e.mRecordsByUsage[eRenderMemory_DiffuseTexture], 2);
    ASSERT_TRUE(stats.GetCategory(Symbol("Scene B"), &e));
    EXPECT_EQ(e.mBytesByUsage[eRenderMemory_StaticMesh], 256u);

    // A size rounding to the stored one changes nothing; a kind change moves the bytes.
    RenderMemoryRecord::SetSize(&stats, &a, 201, 16);
    EXPECT_EQ(stats.GetTotalBytes(), 528u);
    // Only the split by kind changes: 64 bytes leave the textures, which keep 208, and the total
    // stays at 528.
    RenderMemoryRecord::SetUsage(&stats, &b, eRenderMemory_RenderTarget);
    EXPECT_EQ(stats.GetBytes(eRenderMemory_RenderTarget), 64u);
    EXPECT_EQ(stats.GetBytes(eRenderMemory_DiffuseTexture), 208u);

    // The last record of a category removes its entry; the next one makes it again.
    stats.Untrack(&c);
    EXPECT_FALSE(stats.GetCategory(Symbol("Scene B"), &e));
    EXPECT_EQ(stats.GetCategoryCount(), 1);
    // No category scope is open here, so Scene B can only come from the record, which keeps its
    // category after it was untracked.
    RenderMemoryRecord::Set(&stats, &c, eRenderMemory_StaticMesh, 32, 16);
    EXPECT_TRUE(stats.GetCategory(Symbol("Scene B"), &e));

    // Untracking twice subtracts once; a size-0 record untracks as nothing.
    RenderMemoryRecord::Set(&stats, &a, eRenderMemory_DiffuseTexture, 0, 16);
    EXPECT_EQ(stats.GetBytes(eRenderMemory_DiffuseTexture), 0u);
    stats.Untrack(&b);
    // Only the third record still counts, with its 32 bytes. The totals are unsigned, so a second
    // subtraction of the same record would wrap round to a huge number instead of going below
    // zero.
    const uint64_t total = stats.GetTotalBytes();
    RenderMemoryRecord::Untrack(&b);
    RenderMemoryRecord::Untrack(&b);
    EXPECT_EQ(b.mSize, 0u);
    stats.Untrack(&b);
    EXPECT_EQ(stats.GetTotalBytes(), total);
}

TEST(RenderMemory, KindsBeyondTheTableAreBookedUnderNone) {
    RenderMemoryStats stats;
    RenderMemoryRecord r;
    // Kind 500 is outside the table of kinds. The bytes are booked under eRenderMemory_None, while
    // a query for 500 itself gives 0 and not the bytes of that entry.
    RenderMemoryRecord::Set(&stats, &r, 500, 48, 16);
    EXPECT_EQ(stats.GetBytes(eRenderMemory_None), 48u);
    EXPECT_EQ(stats.GetRecordCount(eRenderMemory_None), 1);
    EXPECT_EQ(stats.GetBytes(500), 0u);
    // Untracking must subtract from the entry that was booked, so both the bytes of
    // eRenderMemory_None and the total return to 0.
    stats.Untrack(&r);
    EXPECT_EQ(stats.GetBytes(eRenderMemory_None), 0u);
    EXPECT_EQ(stats.GetTotalBytes(), 0u);
}

TEST(RenderMemory, BufferKindsFromTheirUsage) {
    struct Case {
        uint32_t usage;
        int32_t access;
        uint32_t kind;
    };
    // The constant flag wins over the vertex flag when both are set. For vertex and index buffers
    // the access mode decides: 0 counts as a static mesh, 2 as a dynamic one.
    const Case kCases[] = {
        {eGFXPlatformBuffer_Constant | eGFXPlatformBuffer_Vertex, 0, eRenderMemory_UniformBuffer},
        {eGFXPlatformBuffer_ShaderResource, 0, eRenderMemory_GenericBuffer},
        {eGFXPlatformBuffer_Vertex, 0, eRenderMemory_StaticMesh},
        {eGFXPlatformBuffer_Index, 2, eRenderMemory_DynamicMesh}};
    for (const Case& c : kCases) {
        RenderMemoryStats stats;
        RenderMemoryRecord r;
        GFXPlatformBufferParams p;
        p.mUsage = c.usage;
        p.mAccessMode = c.access;
        p.mByteSize = 30;
        RenderMemoryRecord::SetForBuffer(&stats, &r, p, 16);
        EXPECT_EQ(r.mUsage, c.kind) << "usage " << c.usage;
        // The 30 bytes are rounded up to the alignment of 16, which gives 32. Each case has its
        // own statistics, so earlier cases add nothing.
        EXPECT_EQ(stats.GetBytes(c.kind), 32u);
    }
}

class PlatformContext : public BackendTest {
protected:
    PlatformContext() : BackendTest(Device::Double) {}
    void SetUp() override {
        // The settings apply to the next device made, so they must be in place before the base
        // SetUp creates it.
        DeviceDouble::sNext.mbFailQueries = true;
        DeviceDouble::sNext.mbManualFence = true;
        BackendTest::SetUp();
    }
};

// Without event queries every ring slot is closed on the context's fence.
TEST_F(PlatformContext, AFifthFrameWaitsForTheOldest) {
    // The failure is reported once for the context, not once for each of the four ring slots.
    EXPECT_EQ(mLog.Count("frame-fence query could not be created"), 1);
    DeviceDouble::ManualFence* fence = DeviceDouble::sLast->GetManualFence();
    ASSERT_NE(fence, nullptr);
    // Frames 0 to 3 fill the four slots of the ring. None of them finds its slot taken, so no wait
    // is recorded yet, though the fence has not moved.
    for (int i = 0; i < 4; ++i) {
        GFXPlatform::BeginFrame();
        EXPECT_TRUE(GFXPlatform::IsInFrame());
        GFXPlatform::EndFrame();
    }
    EXPECT_FALSE(GFXPlatform::IsInFrame());
    EXPECT_EQ(GFXPlatform::GetFrameNumber(), 4u);
    EXPECT_EQ(Context()->GetPendingFenceCount(), 4u);
    EXPECT_TRUE(fence->mWaits.empty());
    EXPECT_FALSE(GFXPlatform::IsFrameComplete(0, false));
    EXPECT_TRUE(GFXPlatform::IsFrameComplete(4, false));  // the counter itself: no poll

    // Closes frame 4, which needs the slot of frame 0, so the oldest frame is waited for. Frame n
    // is passed at fence value n + 1. One fence leaves and one joins, so frames 1 to 4 are pending
    // and the count stays at 4.
    GFXPlatform::EndFrame();
    ASSERT_EQ(fence->mWaits.size(), 1u);
    EXPECT_EQ(fence->mWaits[0], 1u);  // frame 0 is passed at value 1
    EXPECT_EQ(Context()->GetPendingFenceCount(), 4u);
    EXPECT_TRUE(GFXPlatform::IsFrameComplete(0, false));
    EXPECT_FALSE(GFXPlatform::IsFrameComplete(1, false));

    // The test moves the fence by hand. Value 3 passes frames 0 to 2, so the newest completed
    // frame is 2, and frames 3 and 4 remain pending.
    fence->mCompleted = 3;
    EXPECT_EQ(GFXPlatform::GetCompletedFrame(false), 2u);
    EXPECT_EQ(Context()->GetPendingFenceCount(), 2u);
    EXPECT_TRUE(GFXPlatform::IsFrameComplete(2, true));
}

class PlatformGl : public BackendTest {};

TEST_F(PlatformGl, FramesCompleteOnTheGpu) {
    EXPECT_TRUE(GFXPlatform::HasCapability(GFXPlatform::eCap_RenderJobWorkers));
    EXPECT_FALSE(GFXPlatform::HasCapability(32));
    EXPECT_FALSE(GFXPlatform::HasCapability(0xFFFFFFFFu));
    // Six frames go through a ring of four slots, so some slots are used again. The GPU may finish
    // any number of frames in the meantime, which is why only the upper limit of pending fences is
    // checked.
    for (int i = 0; i < 6; ++i) {
        GFXPlatform::BeginFrame();
        GFXPlatform::EndFrame();
        EXPECT_LE(Context()->GetPendingFenceCount(), 4u);
    }
    // The six frames are numbered 0 to 5, so this waits for the last one. After it the frame must
    // be complete without any further waiting.
    GFXPlatform::WaitForFrame(5);
    EXPECT_TRUE(GFXPlatform::IsFrameComplete(5, false));
    EXPECT_EQ(GFXPlatform::GetCompletedFrame(true), 5u);
}

}  // namespace gfxplatform_test

// A wait for a frame's fence backs off per attempt: the first 1,000 attempts
// spin with a pause, the next 10 yield, the next 10 sleep 0 ms, every later
// one sleeps 1 ms.
TEST(FenceWaits, TheBackOffPausesThenYieldsThenSleepsNoneThenAMillisecond) {
    using C = GFXPlatformContext_DX11;
    // The attempts are chosen on both sides of each change: pausing ends at 999, yielding covers
    // 1000 to 1009, and sleeping 0 ms covers 1010 to 1019. Attempt 100000 shows that the 1 ms
    // sleep from 1020 on stays in force for long waits.
    const struct {
        uint32_t attempt;
        C::FenceBackOffStep step;
    } kSteps[] = {{0, C::eBackOff_Pause},       {999, C::eBackOff_Pause},   {1000, C::eBackOff_Yield},
                  {1009, C::eBackOff_Yield},    {1010, C::eBackOff_Sleep0}, {1019, C::eBackOff_Sleep0},
                  {1020, C::eBackOff_Sleep1ms}, {100000, C::eBackOff_Sleep1ms}};
    for (const auto& s : kSteps) EXPECT_EQ(C::GetFenceBackOffStep(s.attempt), s.step) << "attempt " << s.attempt;
}
