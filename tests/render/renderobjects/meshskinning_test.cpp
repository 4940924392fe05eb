// Skinning on the processor: the five output states and their buffers, the
// launch palette, and launched jobs: one runs on a worker, the frame waits
// for it and uploads what it wrote (read back from the headless device and
// compared with the scalar reference), and the launches that queue nothing
// (no bones, no kernel, a range past the mesh or the buffers), each fault
// logged once per mesh.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/renderobjects/meshskinning.h"
#include "render/meshskinningreference.h"
#include "render/meshskinningtest.h"
#include "render/renderframetest.h"
#include "render/rendertest.h"

namespace meshskinning_test {

using meshskinningtest::SkinnedMesh;

using OutputStates = Ptr<K7GFXVertexState>[K7MeshCPUSkinningOutput::kSlotCount];

// Expected vector buffer for one mask of streams. Each stream present takes 8 bytes, packed in the
// order 0x8, 0x10, 0x20, so 0x38 gives offsets 0, 8 and 16 and a stride of 24.
struct VectorLayoutCase {
    uint32_t streams;
    uint32_t stride;
    int32_t bufferFormat;
    std::vector<std::array<int32_t, 3>> attributes;  // kind, index, offset
};

TEST(MeshSkinningOutput, FiveStatesWithPositionAndVectorBuffers) {
    renderframetest::ScopedGfxResources scope;
    // A buffer format is expected only when a single stream fills the buffer; with two or three
    // the elements are mixed and the format is none. Mask 0 still expects a vector buffer in every
    // slot, with stride 0.
    const VectorLayoutCase cases[] = {
        {0x0, 0, eGFXPlatformFormat_None, {}},
        {0x8, 8, 25, {{1, 0, 0}}},
        {0x28, 16, eGFXPlatformFormat_None, {{1, 0, 0}, {1, 1, 8}}},
        {0x38, 24, eGFXPlatformFormat_None, {{1, 0, 0}, {2, 0, 8}, {1, 1, 16}}},
        {0x10, 8, 25, {{2, 0, 0}}},
    };
    for (const VectorLayoutCase& c : cases) {
        SCOPED_TRACE(c.streams);
        K7MeshData mesh;
        SkinnedMesh(mesh, 10, c.streams);
        K7MeshCPUSkinningOutput output;
        OutputStates states;
        // No frame is passed, so the states and buffers must be creatable outside of frame
        // processing.
        CreateCPUSkinningOutputStates(&output, nullptr, states, mesh);
        EXPECT_EQ(output.mPositionFormat, 26);
        EXPECT_EQ(output.mNormalFormat, 25);
        for (uint32_t s = 0; s < K7MeshCPUSkinningOutput::kSlotCount; ++s) {
            ASSERT_TRUE(states[s]);
            K7GFXBuffer* positions = output.mPositionBuffers[s].get();
            K7GFXBuffer* vectors = output.mVectorBuffers[s].get();
            ASSERT_TRUE(positions && vectors);
            EXPECT_EQ(positions->mStride, 8u);
            EXPECT_EQ(positions->mCount, 10u);
            EXPECT_EQ(positions->mBufferFormat, 26);
            EXPECT_EQ(positions->mResourceUsage, 2);  // no device: no capability 16
            EXPECT_EQ(vectors->mStride, c.stride);
            EXPECT_EQ(vectors->mCount, 10u);
            EXPECT_EQ(vectors->mBufferFormat, c.bufferFormat);
            // Neighbouring slots must not share a position buffer, or writing one slot would
            // overwrite the positions the ring reads as the previous ones. The modulo compares
            // slot 4 with slot 0.
            EXPECT_NE(output.mPositionBuffers[s], output.mPositionBuffers[(s + 1) % 5]);
            const K7GFXVertexState& st = *states[s];
            // Kind 6 index 7 is where the skinned positions are bound. FindAttribute gives a
            // negative number when there is none, so the assertion has to come before the result
            // is used as an index.
            const int32_t p = st.FindAttribute(6, 7);
            ASSERT_GE(p, 0);
            EXPECT_EQ(st.mAttributes[p].mFormat, 26);
            // An attribute names its buffer by an index into the state's own list. Comparing the
            // pointers shows that state s reads the buffers of slot s and not those of another
            // slot.
            EXPECT_EQ(st.mpVertexBuffers[st.mAttributes[p].mBufferIndex], output.mPositionBuffers[s]);
            // One position attribute plus one for each vector stream: 1 for mask 0, 4 for mask
            // 0x38.
            EXPECT_EQ(st.mAttributeCount, 1 + c.attributes.size());
            for (const auto& a : c.attributes) {
                const int32_t slot = st.FindAttribute(a[0], uint32_t(a[1]));
                ASSERT_GE(slot, 0);
                EXPECT_EQ(st.mAttributes[slot].mFormat, 25);
                EXPECT_EQ(st.mAttributes[slot].mBufferOffset, a[2]);
                EXPECT_EQ(st.mpVertexBuffers[st.mAttributes[slot].mBufferIndex], output.mVectorBuffers[s]);
            }
        }
    }
}

// The buffer a state's (kind, index) attribute reads, or null.
K7GFXBuffer* Reads(const K7GFXVertexState& state, int32_t kind, uint32_t index) {
    const int32_t slot = state.FindAttribute(kind, index);
    return slot < 0 ? nullptr : state.mpVertexBuffers[state.mAttributes[slot].mBufferIndex].get();
}

// Five output slots become ten states, two for each slot. Both read slot k as the current
// positions (6, 7); as the previous positions (6, 6) the even state reads the slot before and the
// odd state reads slot k again, so it sees no movement.
TEST(MeshSkinningOutput, TheRingReadsThePreviousSlotsPositionsInItsEvenStates) {
    renderframetest::ScopedGfxResources scope;
    K7MeshData mesh;
        SkinnedMesh(mesh, 6, 0x8);
    K7MeshCPUSkinningOutput output;
    OutputStates outputs;
    CreateCPUSkinningOutputStates(&output, nullptr, outputs, mesh);
    Ptr<K7GFXVertexState> base(new K7GFXVertexState);
    // Each entry is format, kind, index. The second one, kind 1 index 0, deliberately collides
    // with the skinned normal of the outputs, while kind 0 has no skinned counterpart and must
    // survive from the base.
    const K7GFXVertexAttributeDesc descs[2] = {{3, 0, 0}, {38, 1, 0}};
    K7GFXBuffer* own = base->AddVertexBuffer(6, descs, 2, 0, 0, 0);
    ASSERT_NE(own, nullptr);

    Ptr<K7GFXVertexState> slots[10];
    BuildSkinnedVertexStateRing(slots, outputs, 5, base.get());
    for (uint32_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(slots[2 * k] && slots[2 * k + 1]);
        K7GFXBuffer* current = output.mPositionBuffers[k].get();
        // Adding 4 modulo 5 steps back by one without going below zero: slot 0 has slot 4 as its
        // previous one, slot 3 has slot 2.
        K7GFXBuffer* previous = output.mPositionBuffers[(k + 4) % 5].get();
        for (uint32_t m = 0; m < 2; ++m) {
            const K7GFXVertexState& st = *slots[2 * k + m];
            EXPECT_EQ(Reads(st, 6, 7), current);
            EXPECT_EQ(Reads(st, 6, 6), m == 1 ? current : previous);
            EXPECT_EQ(Reads(st, 1, 0), output.mVectorBuffers[k].get());  // the skinned normal replaces the mesh's
            EXPECT_EQ(Reads(st, 0, 0), own);
            EXPECT_EQ(st.mAttributes[st.FindAttribute(6, 6)].mFormat, 26);
        }
    }
    // Without a base the slots stay empty.
    Ptr<K7GFXVertexState> none[10];
    BuildSkinnedVertexStateRing(none, outputs, 5, nullptr);
    for (const auto& s : none) EXPECT_FALSE(s);
}

// Each matrix moves x by its index plus one, so the x found in a palette entry tells which matrix
// was taken, and 0 means identity.
TEST(MeshSkinningPalette, BonesByTheMapUnmappedByThePreferenceIdentityPastTheMap) {
    Matrix4 matrices[3];
    for (int i = 0; i < 3; ++i) MatrixTranslation(matrices[i], Vector3{float(i + 1), 0.0f, 0.0f});
    const int32_t map[4] = {2, -1, 0, 7};  // 7: past the skeleton's matrices
    const K7MeshCPUSkinningJob::Pose pose{matrices, 3, map, 4};
    struct Case {
        bool useRoot;
        // Entry 0 maps to matrix 2, so x is 3; entry 2 maps to matrix 0, so x is 1. Entry 1 is
        // unmapped (-1) and is the only one that depends on useRoot: identity without it, matrix 0
        // with it. Entry 3 maps to 7, past the three matrices, and stays identity either way.
        float expectedX[6];  // translation x of palette entries 0..4 and 255
    } cases[] = {{false, {3, 0, 1, 0, 0, 0}}, {true, {3, 1, 1, 0, 0, 0}}};
    for (const Case& c : cases) {
        alignas(16) static float palette[256 * 16];
        // The palette is static and shared by both cases. Filling it with a value no entry may
        // hold exposes any entry that BuildPalette leaves unwritten, up to the last one, 255.
        std::fill(std::begin(palette), std::end(palette), -9.0f);
        K7MeshCPUSkinningJob::BuildPalette(palette, pose, c.useRoot);
        const int entries[6] = {0, 1, 2, 3, 4, 255};
        for (int e = 0; e < 6; ++e) {
            // Sixteen floats to an entry, with the translation in the last row, so x is at 12. The
            // other three elements show that a whole matrix was written and not just its
            // translation.
            const float* m = palette + entries[e] * 16;
            EXPECT_EQ(m[12], c.expectedX[e]) << c.useRoot << " entry " << entries[e];
            EXPECT_EQ(m[0], 1.0f);
            EXPECT_EQ(m[1], 0.0f);
            EXPECT_EQ(m[15], 1.0f);
        }
    }
    // Without preferences the preference reads false.
    EXPECT_FALSE(K7MeshCPUSkinningJob::UnmappedBonesUseRoot());
}

// Bits of flags as the cases use them: 0x1 skinned, 0x10 data for the processor present, 0x20
// compute buffers present.
struct ModeCase {
    uint32_t flags;
    bool pose;
    K7MeshSkinningModes::ComputeSupport support;
    int32_t expected;
};

// Compute needs its buffers and every condition of the support. When one fails, bit 0x10 decides:
// 0x31 at quality 2 goes to the processor, while 0x21 at quality 3 has no such data and is left to
// the vertex shader.
TEST(MeshSkinningModes, ComputeFallsBackToCpuWithItsDataElseToTheVertexShader) {
    using namespace K7MeshSkinningModes;
    // The support under which compute is chosen. The cases that refuse it each break one
    // condition, so a wrong result points at the check that failed.
    const ComputeSupport full{true, 1, true, true};
    const ModeCase cases[] = {
        {0x30, true, full, eMode_None},                          // not skinned
        {0x31, false, full, eMode_None},                         // no pose
        {0x31, true, full, eMode_Compute},
        {0x21, true, full, eMode_Compute},
        {0x31, true, {true, 2, true, true}, eMode_CPU},          // quality 2
        {0x21, true, {true, 3, true, true}, eMode_VertexShader},
        {0x31, true, {true, 0, false, true}, eMode_CPU},         // no capability 7
        {0x31, true, {true, 0, true, false}, eMode_CPU},         // feature 20 off
        {0x31, true, {false, 0, true, true}, eMode_CPU},         // no configuration
        {0x11, true, full, eMode_CPU},                           // no compute buffers
        {0x01, true, full, eMode_VertexShader},
    };
    for (const ModeCase& c : cases) {
        EXPECT_EQ(Select(c.flags, c.pose, c.support), c.expected) << std::hex << c.flags << " " << c.support.mQualityLevel;
    }
}

// Slots come in pairs, twice the reduced counter, plus one when the level changed. Compute starts
// at 0 and the processor at 4, with its counter taken modulo 5: counter 7 with a change reduces to
// 2 and gives 4 + 4 + 1 = 9.
TEST(MeshSkinningModes, SlotsFollowTheCounterAndALevelChangeTakesTheOddSlot) {
    using namespace K7MeshSkinningModes;
    struct SlotCase {
        int32_t mode;
        uint32_t counter;
        bool changed;
        int32_t slot;
        uint32_t counterAfter;  // reduced, then advanced
    } cases[] = {
        {eMode_Compute, 0, false, 0, 1}, {eMode_Compute, 1, true, 3, 2},  {eMode_Compute, 6, false, 0, 1},
        {eMode_CPU, 0, false, 4, 1},     {eMode_CPU, 4, false, 12, 5},    {eMode_CPU, 7, true, 9, 3},
        {eMode_VertexShader, 9, true, 0, 9}, {eMode_None, 3, false, 0, 3},
    };
    for (const SlotCase& c : cases) {
        uint32_t counter = c.counter;
        EXPECT_EQ(VertexStateSlot(c.mode, &counter, c.changed), c.slot) << c.mode << " " << c.counter;
        // Advancing comes after the slot is chosen and doesn't wrap: a processor counter of 4
        // yields slot 12 and ends at 5, which the next reduction brings back to 0.
        AdvanceCounter(c.mode, &counter);
        EXPECT_EQ(counter, c.counterAfter) << c.mode << " " << c.counter;
    }
}

// Launches into frames of the headless device.
class MeshSkinningLaunch : public rendertest::BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        DeclareParameterBuffers();
    }
    void TearDown() override {
        // The pool is closed while the base's device is still up. The members are destroyed only
        // after TearDown, which would be too late for buffers that belong to the device.
        K7GFXBufferPool::CloseFrame(&mPool, 0);
        BackendTest::TearDown();
    }
    // Members are destroyed in reverse order: the pool context, then the heap that frames and
    // their jobs are made in, and the scheduler last.
    jobtest::ScopedScheduler mScheduler{2, 2};
    LinearHeap mHeap{0x80000};
    K7GFXBufferPoolContext mPool;
};

// Both from and count are in bytes although the words are floats, and the caller keeps their sum
// within the words. Copying raw bytes compares packed vertices bit for bit, with no float
// comparison.
std::vector<uint8_t> Bytes(const std::vector<float>& words, size_t from, size_t count) {
    std::vector<uint8_t> out(count);
    std::memcpy(out.data(), reinterpret_cast<const uint8_t*>(words.data()) + from, count);
    return out;
}

TEST_F(MeshSkinningLaunch, AJobWritesTheLevelIntoTheSlotsUploadBeforeTheFrameUploads) {
    ASSERT_TRUE(mScheduler.ok);
    // Vertices 4 to 9 of 12. A start other than 0 shows that the launch shifts both the source it
    // reads and the place it writes.
    constexpr uint32_t kVertices = 12, kFirst = 4, kCount = 6;
    K7MeshData mesh;
        SkinnedMesh(mesh, kVertices, 0x28);  // normal and smoothed normal
    K7MeshCPUSkinningOutput output;
    OutputStates states;
    Matrix4 matrices[2];
    MatrixTranslation(matrices[0], Vector3{0.25f, 0.0f, -0.5f});
    matrices[1].SetIdentity();
    matrices[1].m[0][0] = 0.0f;  // a quarter turn about z
    matrices[1].m[0][1] = 1.0f;
    matrices[1].m[1][0] = -1.0f;
    matrices[1].m[1][1] = 0.0f;
    // The map swaps the two bones: palette entry 0 is the quarter turn and entry 1 the
    // translation. A job that ignored the map would produce different vertices.
    const int32_t map[2] = {1, 0};
    const K7MeshCPUSkinningJob::Pose pose{matrices, 2, map, 2};
    const Vector3 scale{0.25f, 0.25f, 0.25f}, offset{0.5f, 0.5f, 0.5f};
    const uint32_t slot = 3;
    {
        RenderFrame frame(&mHeap, &mPool, 5, 0);
        CreateCPUSkinningOutputStates(&output, &frame, states, mesh);
        // With a device the usage depends on capability 16, unlike in the test without one, where
        // 2 is the sole answer.
        const uint32_t expectedUsage = GFXPlatform::HasCapability(16) ? 3 : 2;
        EXPECT_EQ(output.mPositionBuffers[0]->mResourceUsage, int32_t(expectedUsage));
        // True alone proves little, since launches that queue nothing return it too; the bytes
        // read back below are the proof.
        EXPECT_TRUE(K7MeshCPUSkinningJob::Launch(&frame, &output, slot, kFirst, kCount, scale, offset,
                                                 states[slot].get(), pose, mesh.mpCPUSkinningData.get(),
                                                 kVertices));
        RenderFrameStats stats;
        // Processing has to wait for the job before it uploads, or the buffers would be filled
        // from half-written memory. The frame's scope then closes before the heap under it is
        // reset.
        ASSERT_EQ(frame.Process(nullptr, nullptr, &stats, RenderFrame::eMode_Attempt, 5, 2, 0), 0);
    }
    mHeap.Reset();  // the job goes with the frame's heap

    // The reference over the same level with the launch's palette.
    alignas(16) static float palette[256 * 16];
    // Both bones are mapped, so passing false for the root preference can't make this palette
    // differ from the one the launch built.
    K7MeshCPUSkinningJob::BuildPalette(palette, pose, false);
    // The 38 is the normal format of the skinning data, and the final 26 and 25 are the output's
    // position and normal formats. The row has to be the one the launch picks, or the bytes could
    // differ for no fault of the job.
    const K7MeshSkinningKernelRow& row = K7MeshSkinningKernels::Row(K7MeshSkinningKernels::FindRow(3, 26, 38, 2, 26, 25));
    // Positions take 8 bytes a vertex. Vectors take 16, because mask 0x28 has two streams of 8.
    std::vector<uint8_t> positions(kCount * 8), vectors(kCount * 16);
    const K7MeshCPUSkinningData& d = *mesh.mpCPUSkinningData;
    const float s[3] = {scale.x, scale.y, scale.z}, o[3] = {offset.x, offset.y, offset.z};
    // The reference knows nothing of ranges, so its pointers are moved to the first vertex
    // beforehand. The weights sit in the same block from mWeightOffset on, 8 bytes a vertex, here
    // 32 bytes further in.
    meshskinningtest::ReferenceSkin(row, positions.data(), vectors.data(), d.mData.GetData() + kFirst * d.mVertexSize,
                                    d.mData.GetData() + d.mWeightOffset + kFirst * 8, kCount, s, o, palette);

    // Cuts the job's range out of the whole buffer: bytes 32 to 79 of the positions, and 64 to 159
    // of the vectors.
    EXPECT_EQ(Bytes(renderframetest::ReadBack(output.mPositionBuffers[slot].get()), kFirst * 8, kCount * 8), positions);
    EXPECT_EQ(Bytes(renderframetest::ReadBack(output.mVectorBuffers[slot].get()), kFirst * 16, kCount * 16), vectors);
    EXPECT_EQ(output.mPositionBuffers[slot]->GetLastUsedFrame(), 5u);
    EXPECT_EQ(mesh.mpCPUSkinningData->ModifyRefCount(0), 1);  // the job's reference went with the frame heap
}

// One launch that must queue nothing. Having no bones is an ordinary state and stays silent; the
// other reasons are faults and are logged.
struct RefusedCase {
    const char* name;
    uint32_t boneCount;
    int32_t normalFormat;  // of the skinning data
    uint32_t first, count;
    uint32_t bufferCount;  // 0: as made
    const char* logText;   // null: nothing logged
};

TEST_F(MeshSkinningLaunch, LaunchesThatQueueNothingLogOncePerMesh) {
    // The ranges miss by little: 4 + 5 = 9 is past a mesh of 8 vertices, and 8 vertices don't fit
    // buffers cut down to 6. A normal format of 37 in place of 38 leaves no matching kernel.
    const RefusedCase cases[] = {
        {"no bones", 0, 38, 0, 8, 0, nullptr},
        {"no kernel", 2, 37, 0, 8, 0, "no kernel"},
        {"past the mesh", 2, 38, 4, 5, 0, "outside"},
        {"past the buffers", 2, 38, 0, 8, 6, "outside"},
    };
    Matrix4 matrices[2];
    const int32_t map[2] = {0, 1};
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        K7MeshData mesh;
        // Each case has its own mesh and its own log capture, so a fault already reported for one
        // mesh can't silence the next.
        SkinnedMesh(mesh, 8, 0x8);
        mesh.mpCPUSkinningData->mNormalFormat = c.normalFormat;
        K7MeshCPUSkinningOutput output;
        OutputStates states;
        CreateCPUSkinningOutputStates(&output, nullptr, states, mesh);
        // Only the positions of slot 0 are cut down, the slot launched below, so the check has to
        // look at the buffer's own count and not just at the mesh.
        if (c.bufferCount) output.mPositionBuffers[0]->mCount = c.bufferCount;
        rendertest::RenderLogCapture log;
        // The same fault is launched in two frames, and the second one must add no line to the
        // log.
        for (uint32_t frameNumber = 9; frameNumber < 11; ++frameNumber) {
            RenderFrame frame(&mHeap, &mPool, frameNumber, 0);
            const K7MeshCPUSkinningJob::Pose pose{matrices, 2, map, c.boneCount};
            // A refused launch still returns true: to the caller it counts as handled.
            EXPECT_TRUE(K7MeshCPUSkinningJob::Launch(&frame, &output, 0, c.first, c.count, Vector3{1, 1, 1},
                                                     Vector3{}, states[0].get(), pose, mesh.mpCPUSkinningData.get(),
                                                     8));
            mHeap.Reset();
        }
        // A finished job leaves its frame's number on the buffer, as the 5 in the test above
        // shows. Neither 9 nor 10 here means that the refusal came before the buffer was touched.
        EXPECT_NE(output.mPositionBuffers[0]->GetLastUsedFrame(), 9u);  // never mapped
        EXPECT_NE(output.mPositionBuffers[0]->GetLastUsedFrame(), 10u);
        // The total is checked as well as the match, so an additional message with another text
        // would fail the case too.
        EXPECT_EQ(log.Lines().size(), c.logText ? 1u : 0u);
        if (c.logText) {
            EXPECT_EQ(log.Count(c.logText), 1);
        }
    }
}

}  // namespace meshskinning_test
