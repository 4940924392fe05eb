// The mesh render object's skinning set-up: the vertex-state instances of a
// mesh instance (colour streams from the default states, the smoothed normal
// from the normal, the CPU ring and the compute sets in their slots), the
// compute-skinning states and buffers, and the skinning of a level in each
// mode: the recorded compute dispatch, the bone rows of vertex-shader
// skinning (the bind pose when the atlas is full) and the CPU skinning job;
// end to end, a strip from d3dmesh-build in two poses: skinned by the CPU job
// and by the compute dispatch and read back from the headless device, placed
// by the vertex-shader rows its bone atlas holds, and drawn through them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/render/gfx/bonematrixtexture.h"
#include "gameengine/render/gfx/gfxplatformparameterstate.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/effects/k7blockwords.h"
#include "gameengine/render/gfx/effects/k7parameterblocks.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/renderobjects/meshskinningcompute.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/frame/renderviewexecute.h"
#include "gameengine/stream/datastreamfactory.h"
#include "meta/propertysetfixture.h"
#include "render/meshskinningtest.h"
#include "render/rendermeshtest.h"
#include "render/rendertest.h"
#include "stream/resourcetest.h"
#include "support/memorymetastream.h"
#include "support/performoperation.h"
#include "support/unloadeverything.h"

namespace rendermeshskin_test {

using namespace rendermeshtest;

// A program the effect cache would hand out, recorded by type.
std::vector<int32_t> gProgramTypes;
// While false, FakeProgram still records the type it was asked for but answers null, which is how
// a test plays a missing program. It is a global, so MeshSkin::SetUp puts it back to true before
// each test.
bool gAnswerPrograms = true;
// The answer is a made-up address, 0x1000 plus the type (172 gives 0x10AC), so a test can tell
// which program a dispatch got by comparing pointers. Nothing lies at that address: a dispatch
// recorded with it must not be submitted or have its program read.
K7EffectCacheProgram* FakeProgram(RenderFrame*, int32_t type, const char*) {
    gProgramTypes.push_back(type);
    return gAnswerPrograms ? reinterpret_cast<K7EffectCacheProgram*>(uintptr_t(0x1000 + type)) : nullptr;
}

// The vertex streams of a base state: position, blend weights and indices,
// then the normal-like streams asked for, each in a buffer of its own that
// compute skinning can read (usage 8 and the raw bit 0x20), unless the
// weights or the normal are asked without the raw bit.
struct BaseStreams {
    // Positions take format 3 instead of 26; the compute tests expect another program type for
    // them.
    bool mbFloatPositions = false;
    bool mbNormal = false;
    bool mbTangent = false;
    bool mbSmoothedNormal = false;
    // Gives the weights usage 0x8, that is 0x28 without the raw bit 0x20. The mesh can still be
    // drawn, but its weights cannot be a compute input.
    bool mbWeightsNotRaw = false;
    // Has an effect together with mbNormal, since the usage is chosen when the normal is added.
    bool mbNormalNotRaw = false;
};

// Builds the state by appending one buffer and one attribute per stream. Failures are recorded
// with EXPECT, as a function that returns a value cannot use ASSERT, so after a failed append the
// state comes back with that stream missing.
Ptr<K7GFXVertexState> BaseState(uint32_t vertices, const BaseStreams& s) {
    Ptr<K7GFXVertexState> state(new K7GFXVertexState);
    const auto add = [&](uint32_t format, int32_t kind, uint32_t index, uint32_t usage) {
        const K7GFXVertexAttributeDesc desc{format, kind, index};
        EXPECT_NE(state->AddVertexBuffer(vertices, &desc, 1, 0, 0, usage), nullptr);
    };
    // The second argument is the attribute kind and the third its index: 0 is the position, 3 the
    // weights, 4 the bone indices, 1 the normal and 2 the tangent. The assertions of the tests
    // look streams up by these pairs.
    add(s.mbFloatPositions ? 3 : 26, 0, 0, 0x28);
    add(26, 3, 0, s.mbWeightsNotRaw ? 0x8 : 0x28);
    add(32, 4, 0, 0x28);
    if (s.mbNormal) add(38, 1, 0, s.mbNormalNotRaw ? 0x8 : 0x28);
    if (s.mbTangent) add(38, 2, 0, 0x28);
    // The smoothed normal is of the same kind as the normal and told apart by index 1, so a lookup
    // has to give both kind and index.
    if (s.mbSmoothedNormal) add(38, 1, 1, 0x28);
    return state;
}

// Finds the buffer an attribute is fed from, or null when the state is null or has no such
// attribute. Two absent attributes therefore compare equal, so a test that compares buffers has to
// know that one side is not null.
K7GFXBuffer* Reads(const K7GFXVertexState* state, int32_t kind, uint32_t index) {
    const int32_t a = state ? state->FindAttribute(kind, index) : -1;
    return a < 0 ? nullptr : state->mpVertexBuffers[state->mAttributes[a].mBufferIndex].get();
}

// A bound buffer view as first element and element count; the compute test expects both in 32-bit
// words.
struct Range {
    uint32_t mFirst;
    uint32_t mCount;
};
// Reads back the view stored in a parameter's slot. A parameter the group does not hold gives ~0
// for both values, which no expected range equals, so a missing binding shows up as a failed
// comparison. The view is copied out with memcpy because the slot is raw storage.
Range BoundRange(const K7EffectParameterGroup* group, uint32_t id) {
    const int32_t e = group->FindEntry(id);
    if (e < 0) return {~0u, ~0u};
    ResourceViewDesc view;
    std::memcpy(&view, group->SlotOf(uint32_t(e)), sizeof view);
    return {view.BufferFirst(), view.BufferCount()};
}

class MeshSkin : public MeshObjectTest {
protected:
    void SetUp() override {
        MeshObjectTest::SetUp();
        gProgramTypes.clear();
        gAnswerPrograms = true;
        MeshEffectHooks hooks;
        hooks.mpGetProgramByType = &FakeProgram;
        // The hooks are static on RenderObject_Mesh and so apply to every mesh object until
        // TearDown replaces them with empty ones.
        RenderObject_Mesh::SetEffectHooks(hooks);
        mPass.mpHeap = &mHeap;
    }
    void TearDown() override {
        RenderObject_Mesh::SetEffectHooks(MeshEffectHooks());
        // The default colour states are static too. A test hands over raw pointers to states it
        // holds in local Ptrs, so they are cleared here and do not reach the next test.
        RenderObject_Mesh::SetDefaultColorStates(nullptr, nullptr);
        K7GFXBufferPool::CloseFrame(&mPool, 0);
        MeshObjectTest::TearDown();
    }
    // A mesh of one vertex state and the flags and streams given.
    void MakeMesh(K7MeshData& mesh, uint32_t flags, uint32_t vertices, const BaseStreams& streams,
                  std::vector<int32_t> presentStreams = {}) {
        // The stream bits are set apart from the attributes in the state. A test can declare
        // streams 5, 20 and 21 present although BaseState made no such attribute, and thereby stop
        // the instance from completing them.
        mesh.mFlags = Flags(flags);
        mesh.mVertexCount = vertices;
        mesh.mVertexStates.push_back(BaseState(vertices, streams));
        for (int32_t bit : presentStreams)
            mesh.mVertexStreams.Set(bit);
    }

    LinearHeap mHeap{0x100000};
    K7GFXBufferPoolContext mPool;
    // The compute pass dispatches are recorded into. The fixture gives it mHeap, so its dispatch
    // list is gone once that heap is reset, while mDispatchCount stays readable.
    RenderPass mPass;
};

// One mesh set-up and what CreateVertexStateInstances has to make of it.
struct StateCase {
    const char* mWhat;
    uint32_t mFlags;
    std::vector<int32_t> mPresentStreams;
    BaseStreams mStreams;
    uint32_t mFilledSlots;  // bit per slot
    bool mbColorMerged;     // colour 0 and 1 from the default states
    bool mbSmoothedFromNormal;
    // Buffers the compute program reads: positions, weights and indices plus one for each extra
    // stream, so 5 goes with 2 extra streams and 6 with 3. Both counts are 0 when no compute sets
    // are made.
    uint32_t mInputs;
    uint32_t mExtraStreams;
};

// Bit 0x10 of the flags asks for the CPU ring and 0x20 for the compute sets. The ring is 0x3FF0,
// slots 4 to 13, two for each of five entries; the two compute sets are 0xF, slots 0 to 3;
// together they give 0x3FFF. Stream bits 20 and 21 stand for the colours and 5 for the smoothed
// normal: the case with {20, 21} keeps its colours unmerged but still gets a smoothed normal from
// the normal.
const StateCase kStateCases[] = {
    {"a plain mesh without colour or smoothed-normal streams",
     0x0,
     {},
     {.mbNormal = true},
     0x1,
     true,
     true,
     0,
     0},
    {"a plain mesh with every stream", 0x0, {5, 20, 21}, {.mbNormal = true}, 0x1, false, false, 0, 0},
    {"CPU skinning data: the ring in slots 4 to 13, slot 0 empty",
     0x11,
     {5, 20, 21},
     {.mbNormal = true},
     0x3FF0,
     false,
     false,
     0,
     0},
    {"compute buffers with a normal and a tangent: slots 0 to 3",
     0x21,
     {5, 20, 21},
     {.mbNormal = true, .mbTangent = true},
     0xF,
     false,
     false,
     5,
     2},
    {"compute buffers with float positions and all three streams",
     0x21,
     {5, 20, 21},
     {.mbFloatPositions = true, .mbNormal = true, .mbTangent = true, .mbSmoothedNormal = true},
     0xF,
     false,
     false,
     6,
     3},
    {"both families; the duplicated smoothed normal is skinned as well",
     0x31,
     {20, 21},
     {.mbNormal = true},
     0x3FFF,
     false,
     true,
     5,
     2},
    {"compute buffers whose weights lack the raw bit: no compute sets, the plain clone in slot 0",
     0x21,
     {5, 20, 21},
     {.mbNormal = true, .mbWeightsNotRaw = true},
     0x1,
     false,
     false,
     0,
     0},
    {"both families, a normal without the raw bit: the CPU ring alone",
     0x31,
     {5, 20, 21},
     {.mbNormal = true, .mbNormalNotRaw = true},
     0x3FF0,
     false,
     false,
     0,
     0},
};

}  // namespace rendermeshskin_test

using namespace rendermeshskin_test;

// Runs each state case through CreateVertexStateInstances and checks which of the 14 slots are
// filled, what the state in each slot reads, and how the compute buffers are wired between the
// slots.
TEST_F(MeshSkin, VertexStateInstancesCompleteTheCloneAndFillTheSlotsOfEachFamily) {
    RenderObject_Mesh* object = MakeMeshAgent("Skinned");
    ASSERT_NE(object, nullptr);
    Ptr<K7GFXVertexState> color0(new K7GFXVertexState), color1(new K7GFXVertexState);
    const float white[4] = {1, 1, 1, 1};
    // Kind 5 is the colour, with index 0 and 1 for the two colours. These states hold one constant
    // value each instead of a value per vertex.
    ASSERT_NE(color0->AddConstantAttribute({32, 5, 0}, white), nullptr);
    ASSERT_NE(color1->AddConstantAttribute({32, 5, 1}, white), nullptr);
    // Raw pointers are passed, so color0 and color1 have to stay alive for the whole loop below.
    RenderObject_Mesh::SetDefaultColorStates(color0.get(), color1.get());
    for (const StateCase& c : kStateCases) {
        SCOPED_TRACE(c.mWhat);
        K7MeshData mesh;
        MakeMesh(mesh, c.mFlags, 16, c.mStreams, c.mPresentStreams);
        RenderObject_Mesh::MeshInstance instance;
        {
            // The frame lives in this inner scope so that it has ended before the heap it was
            // built on is reset. The instance keeps its states and buffers beyond the frame.
            RenderFrame frame(&mHeap, &mPool, 3, 0);
            object->CreateVertexStateInstances(instance, &frame, mesh);
        }
        mHeap.Reset();
        ASSERT_EQ(instance.mVertexStates.size(), 1u);
        const RenderObject_Mesh::MeshVertexStateInstance& slots = instance.mVertexStates[0];
        // Both directions are checked: a slot outside the mask has to be empty. For 0x3FF0 that
        // means slots 0 to 3 are null and 4 to 13 are not.
        for (uint32_t s = 0; s < 14; ++s)
            EXPECT_EQ(slots.mStates[s] != nullptr, ((c.mFilledSlots >> s) & 1u) != 0) << "slot " << s;
        // Every filled slot draws from the completed clone.
        for (uint32_t s = 0; s < 14; ++s) {
            const K7GFXVertexState* state = slots.mStates[s].get();
            if (!state) continue;
            // BaseState adds no colour itself, so a colour found here can have come only from the
            // default states. Where the stream bits declare the colours present, nothing is merged
            // and the lookup gives null.
            EXPECT_EQ(Reads(state, 5, 0) != nullptr, c.mbColorMerged) << "slot " << s;
            EXPECT_EQ(Reads(state, 5, 1) != nullptr, c.mbColorMerged) << "slot " << s;
            // Checked in one direction, because a case that does not derive the smoothed normal
            // may still bring one of its own.
            if (c.mbSmoothedFromNormal) {
                EXPECT_GE(state->FindAttribute(1, 1), 0) << "slot " << s;
            }
        }
        if (c.mbSmoothedFromNormal && (c.mFlags & 0x30) == 0) {
            // On a plain mesh the derived smoothed normal is a second attribute on the normal's
            // own buffer, not a copy. With skinning the check does not apply: there the two are
            // counted as separate extra streams.
            EXPECT_EQ(Reads(slots.mStates[0].get(), 1, 1), Reads(slots.mStates[0].get(), 1, 0));
        }
        const K7MeshInstanceSkinning& skin = instance.mSkinning;
        EXPECT_EQ(skin.mInputCount, c.mInputs);
        EXPECT_EQ(skin.mExtraStreams, c.mExtraStreams);
        // A case with the compute flag but no inputs is one where a buffer lacked the raw bit, so
        // there are no outputs to look at.
        if ((c.mFlags & 0x20) && c.mInputs) {
            // Slot 2k + 1 reads set k's positions; both sets write the same
            // normal-like buffers, and every output is a format-26 or 37 buffer
            // the device writes (access 4, usage 24) of the positions' count.
            for (uint32_t k = 0; k < 2; ++k) {
                K7GFXBuffer* out = skin.mpPositionOutputs[k].get();
                ASSERT_NE(out, nullptr);
                // With k = 0, slot 1 reads output 0 as its current positions (kind 6, index 7) and
                // slot 0 reads output 1 as the previous ones (kind 6, index 6). With k = 1 it is
                // slot 3 with output 1 and slot 2 with output 0. Swapping the two sets each frame
                // thus keeps the last frame's positions readable.
                EXPECT_EQ(Reads(slots.mStates[2 * k + 1].get(), 6, 7), out);
                EXPECT_EQ(Reads(slots.mStates[2 * k].get(), 6, 6), skin.mpPositionOutputs[1 - k].get())
                    << "the previous frame's set";
                EXPECT_EQ(out->mResourceUsage, 4);
                EXPECT_TRUE(K7MeshSkinningCompute::IsWritableOutput(0, out->mBufferUsage, 26));
                EXPECT_EQ(out->mBufferUsage & 8u, 8u) << "the draws read it";
                EXPECT_EQ(out->mCount, 16u);
            }
            for (uint32_t n = 0; n < skin.mExtraStreams; ++n) {
                ASSERT_NE(skin.mpStreamOutputs[n], nullptr);
                EXPECT_EQ(skin.mpStreamOutputs[n]->mResourceUsage, 4);
            }
            // The normal is the first extra stream, and slots 1 and 3 read the same buffer of it:
            // positions are kept for two frames, normal-like streams for one.
            EXPECT_EQ(Reads(slots.mStates[1].get(), 1, 0), skin.mpStreamOutputs[0].get());
            EXPECT_EQ(Reads(slots.mStates[3].get(), 1, 0), skin.mpStreamOutputs[0].get());
            // The inputs are the mesh's own buffers, shared and not copied. Their order is
            // positions, weights, indices, then the normal-like streams, which puts the normal at
            // index 3.
            EXPECT_EQ(skin.mpInputs[0].get(), Reads(mesh.mVertexStates[0].get(), 0, 0));
            EXPECT_EQ(skin.mpInputs[3].get(), Reads(mesh.mVertexStates[0].get(), 1, 0));
        }
        // Once per instance: a second call keeps what the first made.
        const Ptr<K7GFXVertexState> first = slots.mStates[c.mFilledSlots & 1u ? 0 : 4];
        // The null frame shows that the second call returns before it needs one. Slot 0 is
        // compared where it is filled and slot 4 where just the ring exists; the Ptr held in first
        // keeps the old state alive, so a new state could not pass by taking over its address.
        object->CreateVertexStateInstances(instance, nullptr, mesh);
        EXPECT_EQ(instance.mVertexStates[0].mStates[c.mFilledSlots & 1u ? 0 : 4], first);
    }
}

// One level to skin and the dispatch expected of it.
struct DispatchCase {
    const char* mWhat;
    BaseStreams mStreams;
    uint32_t mBones;
    uint32_t mVertexStart;
    uint32_t mVertexCount;
    uint32_t mFrameCounter;
    // The expected program type follows from the streams: 172, plus one for each extra stream,
    // plus 4 for float positions. A normal with float positions gives 172 + 1 + 4 = 177, and three
    // streams with unorm16 positions give 175.
    int32_t mProgram;
    // The vertex count plus the vertices between the level's start and the multiple of four below
    // it. A start of 6 is rounded down to 4, so 10 vertices need 12 threads; a start of 4 adds
    // none.
    uint32_t mThreads;
};

// Starts on and off a multiple of four, both kinds of positions, none to three extra streams, no
// bones, and odd and even frame counters.
const DispatchCase kDispatchCases[] = {
    {"unorm16 positions, no normal-like streams, two bones", {}, 2, 0, 8, 0, 172, 8},
    {"float positions and a normal, a level from vertex 6: two more threads",
     {.mbFloatPositions = true, .mbNormal = true},
     3,
     6,
     10,
     1,
     177,
     12},
    {"three streams from vertex 4",
     {.mbNormal = true, .mbTangent = true, .mbSmoothedNormal = true},
     1,
     4,
     4,
     2,
     175,
     4},
    {"no bones: dispatched without a bone buffer", {.mbNormal = true}, 0, 0, 8, 1, 173, 8},
};

// Skins one level per case in compute mode and reads the recorded dispatch back: its program and
// thread count, the parameters bound with their word ranges, and the words of the mesh block.
// Nothing is run, since the programs are made up.
TEST_F(MeshSkin, TheComputeDispatchBindsItsInputsOutputsBonesAndMeshBlock) {
    RenderObject_Mesh* object = MakeMeshAgent("Compute");
    ASSERT_NE(object, nullptr);
    // Four matrices cover every bone map used here, whose highest entry is 2.
    std::vector<Matrix4> matrices(4);
    for (const DispatchCase& c : kDispatchCases) {
        SCOPED_TRACE(c.mWhat);
        gProgramTypes.clear();
        K7MeshData mesh;
        // The stream bits declare the smoothed normal present, so none is derived from the normal
        // and the number of extra streams is what the case itself asks for.
        MakeMesh(mesh, 0x21, 32, c.mStreams, {5, 20, 21});
        K7MeshLOD* lod = mesh.mLODs.AddDefault();
        lod->mVertexStart = c.mVertexStart;
        lod->mVertexCount = c.mVertexCount;
        RenderObject_Mesh::MeshInstance instance;
        for (uint32_t b = 0; b < c.mBones; ++b)
            instance.mBoneMap.push_back(int32_t(b));
        RenderObject_Mesh::MeshLODInstance lodInstance;
        // The previous case's dispatches lay on the heap reset at the end of the loop, so the pass
        // has to forget them, and the count has to start from 0 for the check of a single
        // dispatch.
        mPass.mpDispatches = nullptr;
        mPass.mDispatchCount = 0;
        {
            RenderFrame frame(&mHeap, &mPool, 7, 0);
            object->CreateVertexStateInstances(instance, &frame, mesh);
            // Bit 0 of the counter chooses the output set, so a counter of 1 writes set 1 and one
            // of 2 writes set 0 again.
            instance.mSkinning.mFrameCounter = c.mFrameCounter;
            RenderObject_Mesh::SkinLODContext context;
            context.mpFrame = &frame;
            context.mpInstance = &instance;
            context.mpLODInstance = &lodInstance;
            context.mpLOD = lod;
            context.mpMesh = &mesh;
            context.mpComputePass = &mPass;
            context.mpMatrices = matrices.data();
            context.mMatrixCount = uint32_t(matrices.size());
            const RenderObject_Mesh::SkinResult r =
                object->SkinLOD(context, K7MeshSkinningModes::eMode_Compute);
            // Comparing the whole list shows both that the type is right and that the cache was
            // asked just once.
            ASSERT_EQ(gProgramTypes, std::vector<int32_t>{c.mProgram});
            ASSERT_EQ(mPass.mDispatchCount, 1u);
            ASSERT_EQ(r.mpDispatch, mPass.mpDispatches);
            EXPECT_EQ(r.mpDispatch->mpProgram,
                      reinterpret_cast<K7EffectCacheProgram*>(uintptr_t(0x1000 + c.mProgram)));
            EXPECT_EQ(r.mpDispatch->mThreads[0], c.mThreads);
            const K7EffectParameterGroup* g = r.mpGroup;
            ASSERT_NE(g, nullptr);
            const K7MeshInstanceSkinning& skin = instance.mSkinning;
            // The ids of the mask: 3, 22, 30 with bones, the inputs from 48, the outputs from 56.
            std::vector<uint32_t> ids = {3, 22};
            if (c.mBones) ids.push_back(30);
            for (uint32_t i = 0; i < skin.mInputCount; ++i)
                ids.push_back(48 + i);
            // The loop runs up to and including the extra stream count because id 56 is the
            // position output and the streams follow from 57. The float case with a normal and
            // three bones binds 3, 22, 30, 48 to 51, 56 and 57.
            for (uint32_t i = 0; i <= skin.mExtraStreams; ++i)
                ids.push_back(56 + i);
            std::vector<uint32_t> bound;
            for (uint32_t i = 0; i < g->GetCount(); ++i)
                bound.push_back(g->GetEntry(i).mParameter);
            // The order counts as well as the ids: the entries of the group come in ascending
            // parameter order.
            EXPECT_EQ(bound, ids);
            EXPECT_EQ(r.mpDispatch->mParameters.mMask.Test(30), c.mBones > 0);
            EXPECT_EQ(g->GetBoundResource(3), object->mpObjectParameterBuffer.get());
            if (c.mBones) {
                ASSERT_NE(skin.mpBoneBuffer, nullptr);
                // The buffer holds six rows of four floats per bone, twice the three rows of
                // vertex-shader skinning. Two bones make 12 rows, which is 48 words in the bound
                // view.
                EXPECT_EQ(skin.mpBoneBuffer->mCount, 6 * c.mBones);
                EXPECT_EQ(skin.mpBoneBuffer->mBufferFormat, int32_t(eGFXPlatformFormat_F32x4));
                EXPECT_EQ(g->GetBoundResource(30), skin.mpBoneBuffer.get());
                EXPECT_EQ(BoundRange(g, 30).mCount, 6 * c.mBones * 4) << "every row of every bone, in words";
            } else {
                EXPECT_EQ(skin.mpBoneBuffer, nullptr);
            }
            // Word ranges from the level's first vertex rounded down to four.
            for (uint32_t i = 0; i < skin.mInputCount; ++i) {
                // The first word is the rounded start times the stride, divided by four bytes. A
                // start of 6 with a stride of 8 gives 6 / 4 * 8 = 8 words, which is byte 32 and so
                // vertex 4; 12 threads then read 24 words. The integer division has to come first,
                // as it does the rounding.
                const uint32_t stride = skin.mpInputs[i]->mStride;
                const Range range = BoundRange(g, 48 + i);
                EXPECT_EQ(range.mFirst, c.mVertexStart / 4 * stride) << "input " << i;
                EXPECT_EQ(range.mCount, c.mThreads * stride / 4) << "input " << i;
                EXPECT_EQ(g->GetBoundResource(48 + i), skin.mpInputs[i].get());
            }
            EXPECT_EQ(g->GetBoundResource(56), skin.mpPositionOutputs[c.mFrameCounter & 1].get())
                << "the set of the frame counter";
            // Output positions take 8 bytes per vertex, four unorm16 values, even where the input
            // positions are floats.
            EXPECT_EQ(BoundRange(g, 56).mCount, c.mThreads * 8 / 4);
            for (uint32_t i = 0; i < skin.mExtraStreams; ++i)
                EXPECT_EQ(g->GetBoundResource(57 + i), skin.mpStreamOutputs[i].get());
            ASSERT_NE(r.mpMeshBlock, nullptr);
            // Words 0 and 1 both hold the thread count and word 2 the number of extra streams.
            EXPECT_EQ(r.mpMeshBlock[0], c.mThreads);
            EXPECT_EQ(r.mpMeshBlock[1], c.mThreads);
            EXPECT_EQ(r.mpMeshBlock[2], skin.mExtraStreams);
            // A bone map that outgrows the bone buffer gets a buffer its rows fit.
            if (c.mBones) {
                // This has to come last in the case, because it records a second dispatch and
                // replaces the bone buffer the checks above compare with. The new entries name
                // matrix 0, which exists. From 2 bones the map grows to 6 and the buffer to 36
                // rows.
                instance.mBoneMap.resize(instance.mBoneMap.size() + 4, 0);
                object->SkinLOD(context, K7MeshSkinningModes::eMode_Compute);
                EXPECT_EQ(skin.mpBoneBuffer->mCount, 6 * (c.mBones + 4));
            }
        }
        // The dispatch, its group and the mesh block come from this heap, so nothing of r may be
        // read after this line.
        mHeap.Reset();
    }
}

// With FakeProgram answering null, SkinLOD has to return neither dispatch nor group and leave the
// pass empty. The missing program is logged once, not on each frame.
TEST_F(MeshSkin, AComputeLevelWithoutItsProgramRecordsNothingAndLogsOnce) {
    RenderObject_Mesh* object = MakeMeshAgent("NoProgram");
    gAnswerPrograms = false;
    K7MeshData mesh;
    // Without a normal there is nothing to derive a smoothed normal from, so no extra stream
    // exists and the type asked for is 172, the one looked for in the log below.
    MakeMesh(mesh, 0x21, 8, {});
    K7MeshLOD* lod = mesh.mLODs.AddDefault();
    lod->mVertexCount = 8;
    RenderObject_Mesh::MeshInstance instance;
    instance.mBoneMap = {0};
    Matrix4 identity;
    rendertest::RenderLogCapture log;
    // Two frames are needed to tell one message in all from one message per frame.
    for (uint32_t frameNumber = 1; frameNumber < 3; ++frameNumber) {
        RenderFrame frame(&mHeap, &mPool, frameNumber, 0);
        object->CreateVertexStateInstances(instance, &frame, mesh);
        RenderObject_Mesh::SkinLODContext context{.mpFrame = &frame,
                                                  .mpInstance = &instance,
                                                  .mpLOD = lod,
                                                  .mpMesh = &mesh,
                                                  .mpComputePass = &mPass,
                                                  .mpMatrices = &identity,
                                                  .mMatrixCount = 1};
        const RenderObject_Mesh::SkinResult r = object->SkinLOD(context, K7MeshSkinningModes::eMode_Compute);
        EXPECT_EQ(r.mpDispatch, nullptr);
        EXPECT_EQ(r.mpGroup, nullptr);
    }
    mHeap.Reset();
    EXPECT_EQ(mPass.mDispatchCount, 0u);
    EXPECT_EQ(log.Count("no program of effect type 172"), 1);
}

// A skinned instance without bones is still dispatched, with no bone buffer
// bound: the programs find no rows and skin it in its bind pose.
TEST_F(MeshSkin, AComputeLevelWithoutBonesIsDispatchedWithoutABoneBuffer) {
    RenderObject_Mesh* object = MakeMeshAgent("NoBones");
    K7MeshData mesh;
    // The smoothed normal is not declared present, so it is derived from the normal and skinned as
    // a second extra stream: 3 + 2 = 5 inputs and program type 172 + 2 = 174.
    MakeMesh(mesh, 0x21, 8, {.mbNormal = true});
    K7MeshLOD* lod = mesh.mLODs.AddDefault();
    lod->mVertexCount = 8;
    RenderObject_Mesh::MeshInstance instance;
    Matrix4 identity;
    {
        RenderFrame frame(&mHeap, &mPool, 1, 0);
        object->CreateVertexStateInstances(instance, &frame, mesh);
        ASSERT_EQ(instance.mSkinning.mInputCount, 5u) << "the smoothed normal duplicated from the normal";
        RenderObject_Mesh::SkinLODContext context{.mpFrame = &frame,
                                                  .mpInstance = &instance,
                                                  .mpLOD = lod,
                                                  .mpMesh = &mesh,
                                                  .mpComputePass = &mPass,
                                                  .mpMatrices = &identity,
                                                  .mMatrixCount = 1};
        const RenderObject_Mesh::SkinResult r = object->SkinLOD(context, K7MeshSkinningModes::eMode_Compute);
        ASSERT_NE(r.mpDispatch, nullptr);
        // Parameter 30, the bone rows, is missing from the mask, while the position output 56 is
        // bound as usual.
        EXPECT_FALSE(r.mpDispatch->mParameters.mMask.Test(30));
        EXPECT_TRUE(r.mpDispatch->mParameters.mMask.Test(56));
        ASSERT_NE(r.mpMeshBlock, nullptr);
        // The level starts at vertex 0, so no threads are added for rounding and its 8 vertices
        // make 8 threads.
        EXPECT_EQ(r.mpMeshBlock[0], 8u);
    }
    mHeap.Reset();
    // The count is a member of the pass and may be read after the heap reset, unlike the dispatch
    // list.
    EXPECT_EQ(mPass.mDispatchCount, 1u);
    EXPECT_EQ(gProgramTypes, std::vector<int32_t>{174}) << "the normal and the smoothed normal: two extra streams";
    EXPECT_EQ(instance.mSkinning.mpBoneBuffer, nullptr);
}

// Vertex-shader skinning hands three rows per bone to the draw's list
// through the bone atlas; once the atlas is full it answers no group and
// the draw goes in the bind pose.
TEST_F(MeshSkin, VertexShaderBonesGoThroughTheAtlasAndAFullAtlasLeavesTheBindPose) {
    RenderObject_Mesh* object = MakeMeshAgent("Rows");
    std::vector<Matrix4> matrices(2);
    // One matrix has to differ from the other, or swapped rows would compare equal. Together with
    // the map {1, 0} this shows that the rows are ordered by the mesh's bones and not by the
    // skeleton's.
    MatrixTranslation(matrices[1], Vector3(3, 4, 5));
    K7MeshData mesh;
    // The level and the mesh stay empty: this mode reads no vertices on the CPU and makes no
    // buffers for them.
    K7MeshLOD* lod = mesh.mLODs.AddDefault();
    RenderObject_Mesh::MeshInstance instance;
    instance.mBoneMap = {1, 0};
    BoneMatrixAtlas atlas;
    K7EffectParameterList list;
    RenderFrame frame(&mHeap, &mPool, 4, 0);
    RenderObject_Mesh::SkinLODContext context{.mpFrame = &frame,
                                              .mpInstance = &instance,
                                              .mpLOD = lod,
                                              .mpMesh = &mesh,
                                              .mpParameters = &list,
                                              .mpBoneAtlas = &atlas,
                                              .mpMatrices = matrices.data(),
                                              .mMatrixCount = 2};
    RenderObject_Mesh::SkinResult r = object->SkinLOD(context, K7MeshSkinningModes::eMode_VertexShader);
    ASSERT_NE(r.mpGroup, nullptr);
    // The atlas is new, so the first palette starts at the beginning of page 0.
    const BoneMatrixAtlas::PageRecord& page = atlas.GetPage(0);
    ASSERT_NE(page.mpData, nullptr);
    Vector4 rows[6];
    // The expected rows come from the same inputs through FillBoneMatrixRows, three per bone. Rows
    // 0 to 2 are made of matrix 1, the translated one, and rows 3 to 5 of matrix 0.
    FillBoneMatrixRows(rows, matrices.data(), 2, instance.mBoneMap.data(), 2);
    EXPECT_EQ(std::memcmp(page.mpData, rows, sizeof rows), 0) << "bone 0 takes the skeleton's matrix 1";

    // Fill the 16 pages, then the mesh's palette finds no place.
    const std::vector<float> full(256 * 12, 0.0f);
    // Palettes of 256 bones, each bone 12 floats, go in until one is refused. That can leave gaps
    // smaller than 256 bones, so the loop after it fills those one bone at a time; when not even a
    // single bone fits, the mesh's two cannot either.
    while (atlas.UploadPalette(&list, &frame, nullptr, full.data(), 256)) {
    }
    while (atlas.UploadPalette(&list, &frame, nullptr, full.data(), 1)) {
    }
    // The same context is used again, so the answer can differ from the first call only because of
    // the full atlas.
    r = object->SkinLOD(context, K7MeshSkinningModes::eMode_VertexShader);
    EXPECT_EQ(r.mpGroup, nullptr);
    // No bones: nothing to upload.
    instance.mBoneMap.clear();
    EXPECT_EQ(object->SkinLOD(context, K7MeshSkinningModes::eMode_VertexShader).mpGroup, nullptr);
}

// CPU skinning launches the job into the ring slot of the frame counter
// and the frame waits for it.
class MeshSkinThreads : public MeshSkin {
protected:
    // The CPU skinning job needs a running scheduler. As a member it exists before SetUp and until
    // after TearDown, and so outlasts every job a test starts.
    jobtest::ScopedScheduler mScheduler{2, 2};
};

// Shows that CPU skinning adds one job dependency to the frame and uses just the ring entry chosen
// by the frame counter, told by the frame number each buffer was last used in.
TEST_F(MeshSkinThreads, TheCpuJobGoesIntoTheSlotOfTheFrameCounter) {
    ASSERT_TRUE(mScheduler.ok);
    RenderObject_Mesh* object = MakeMeshAgent("Cpu");
    K7MeshData mesh;
    // The flags are assigned after this helper has set the mesh up, so that the instance sees
    // 0x11, the flags of CPU skinning data.
    meshskinningtest::SkinnedMesh(mesh, 8, 0x0);
    mesh.mFlags = Flags(0x11);
    mesh.mVertexStates.push_back(BaseState(8, {}));
    K7MeshLOD* lod = mesh.mLODs.AddDefault();
    lod->mVertexCount = 8;
    RenderObject_Mesh::MeshInstance instance;
    // Both bones take matrix 0, the one matrix handed over below.
    instance.mBoneMap = {0, 0};
    Matrix4 identity;
    object->mSkeletonBoundingBox = {Vector3(-1, -1, -1), Vector3(1, 1, 1)};
    instance.mSkinning.mFrameCounter = 7;  // slot 2
    {
        RenderFrame frame(&mHeap, &mPool, 8, 0);
        // Creating the ring happens in frame 8, so all five position buffers are marked with 8
        // before the skinning frame touches any.
        object->CreateVertexStateInstances(instance, &frame, mesh);
        // Five position buffers; the vector buffers of a mesh without
        // normal-like streams have no size and are not uploaded.
        EXPECT_EQ(frame.GetCount(RenderFrame::eList_BufferUploads), 5);
    }
    mHeap.Reset();
    {
        RenderFrame frame(&mHeap, &mPool, 9, 0);
        // The base state has to belong to the same ring entry as the counter: 7 % 5 = 2, and the
        // entry's state lies in slot 4 + 2 * 2 = 8.
        RenderObject_Mesh::SkinLODContext context{
            .mpFrame = &frame,
            .mpInstance = &instance,
            .mpLOD = lod,
            .mpMesh = &mesh,
            .mpBaseState = instance.mVertexStates[0].mStates[4 + 2 * 2].get(),
            .mpMatrices = &identity,
            .mMatrixCount = 1};
        // Counted relative to what the frame already holds, so that dependencies of other origin
        // do not matter.
        const int32_t before = frame.GetCount(RenderFrame::eList_JobDependencies);
        object->SkinLOD(context, K7MeshSkinningModes::eMode_CPU);
        EXPECT_EQ(frame.GetCount(RenderFrame::eList_JobDependencies), before + 1);
        // Without bones no job is queued.
        instance.mBoneMap.clear();
        object->SkinLOD(context, K7MeshSkinningModes::eMode_CPU);
        EXPECT_EQ(frame.GetCount(RenderFrame::eList_JobDependencies), before + 1);
        // Waits for the job; without a device the uploads then fail, and the
        // shortfall takes the failure this thread recorded.
        RenderFrameStats stats;
        RenderFrame::Shortfall missing;
        // The instance and the matrix must outlive this call, as the job may still be running
        // until the frame has waited for it.
        frame.Process(&missing, nullptr, &stats, RenderFrame::eMode_Attempt, 9, 2, 0);
    }
    mHeap.Reset();
    const K7MeshCPUSkinningOutput& out = instance.mSkinning.mCPUOutput;
    // Entry 2 was used again in frame 9. The others still carry 8 from their creation, so skinning
    // left them alone.
    for (uint32_t s = 0; s < K7MeshCPUSkinningOutput::kSlotCount; ++s)
        EXPECT_EQ(out.mPositionBuffers[s]->GetLastUsedFrame(), s == 2 ? 9u : 8u) << "slot " << s;
}

// ---- End to end: a mesh from d3dmesh-build skinned by the CPU job ----

namespace rendermeshskin_test {

// A strip of two bones: "hip" holds the corners at x = 0, "knee" the ones at
// x = 1 (whole, four vertices).
constexpr char kStripObj[] = R"(v 0 0 0
v 1 0 0
v 0 1 0
v 1 1 0
usemtl skin
f 1 2 4 3
vw 1 hip 1
vw 3 hip 1
vw 2 knee 1
vw 4 knee 1
)";

// The command line for the mesh tool. Its path is put in single quotes here and the caller quotes
// the arguments itself; standard output is dropped, while error messages still reach the test log.
std::string Tool(const std::string& args) {
    return std::string("'") + QV_MESH_BUILD + "' " + args + " > /dev/null";
}

// Fixture for the strip tests: sets up the device, the type registrations and the asynchronous
// heap that loading a mesh needs, and offers the strip with its expected poses. The expected
// corners come from the bind positions by plain arithmetic, so they do not depend on any of the
// skinning paths under test.
class MeshSkinEndToEnd : public rendertest::BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        Memory::InitializeAllocators();
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        DeclareParameterBuffers();
        mTable = std::make_unique<propset_test::HandleTableScope>();
        // The heap may already exist in the process. The flag records whether this fixture made
        // it, so that TearDown shuts down nothing it did not create.
        mbOwnAsyncHeap = !AsyncHeap::Exists();
        if (mbOwnAsyncHeap) {
            ASSERT_TRUE(AsyncHeap::Create());
        }
    }
    void TearDown() override {
        // The pool's frame is closed first and the base class runs last, so that buffers and
        // objects are let go while the device still exists. The handle table goes after everything
        // has been unloaded.
        K7GFXBufferPool::CloseFrame(&mPool, 0);
        if (mbOwnAsyncHeap) AsyncHeap::Shutdown();
        PropertySet::FlushPendingCallbacks();
        testsupport::UnloadEverything();
        mTable.reset();
        BackendTest::TearDown();
    }
    // The strip through the tool, read back.
    void LoadStrip(D3DMesh& d3d) {
        // The ASSERTs below leave just this function, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well. The temporary folder lasts until the function
        // returns, by which time the file has been read into memory.
        restest::TempFolder folder;
        const std::string obj = folder.File("strip.obj"), file = folder.File("strip.d3dmesh");
        {
            // The inner scope closes the stream, which writes the text out to the file before the
            // tool opens it.
            std::ofstream out(obj);
            out << kStripObj;
        }
        ASSERT_EQ(std::system(Tool("'" + obj + "' '" + file + "'").c_str()), 0);
        std::ifstream in(file, std::ios::binary);
        // The extra parentheses around the first argument are needed: without them the line would
        // declare a function instead of a vector.
        const MemoryMetaStream::Bytes bytes((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
        MetaStream reader;
        ASSERT_TRUE(AttachReader(reader, bytes));
        ASSERT_EQ(Perform(d3d, MetaOperation_Serialize, &reader), eMetaOp_Succeed);
        // Serializing may leave jobs working on a vertex state; they are waited for before anyone
        // reads the mesh and before the bytes go out of scope.
        for (const Ptr<K7GFXVertexState>& s : d3d.mMeshData.mVertexStates)
            s->GetJobOwner().Wait();
        const K7MeshData& mesh = d3d.mMeshData;
        // The tests rely on these counts: their bone map has two entries and they walk four
        // vertices.
        ASSERT_TRUE(mesh.mpCPUSkinningData);
        ASSERT_EQ(mesh.mBones.GetSize(), 2);
        ASSERT_EQ(mesh.mVertexCount, 4u);
    }
    // The knee's quarter turn about z; vertex v's bind position and bone.
    static Matrix4 KneeTurn() {
        Matrix4 turn;
        // The quaternion is (0, 0, sin 45°, cos 45°), a turn of 90° about z. It takes (x, y) to
        // (-y, x), the mapping Posed repeats by hand.
        MatrixRotationTranslation(turn, Quaternion(0.0f, 0.0f, 0.70710677f, 0.70710677f), Vector3(0, 0, 0));
        return turn;
    }
    // Reads one vertex of the packed CPU skinning data: 12 bytes of float position, then the first
    // bone index in the byte after them. One index is enough because each corner of the strip
    // hangs on a single bone. The position is copied with memcpy since the data is a plain byte
    // array.
    static Vector3 Bind(const K7MeshCPUSkinningData& d, uint32_t v, uint8_t* bone) {
        Vector3 p;
        std::memcpy(&p, d.mData.GetData() + size_t(v) * d.mVertexSize, 12);
        *bone = d.mData.GetData()[size_t(v) * d.mVertexSize + 12];
        return p;
    }
    // The knee's corners swing from (1, y) to (-y, 1) when it is turned.
    static Vector3 Posed(const Vector3& bind, uint8_t bone, bool turned) {
        // Corners of bone 0, the hip, stay where they are in both poses. For the knee, (1, 0) goes
        // to (0, 1) and (1, 1) to (-1, 1).
        return (turned && bone == 1) ? Vector3(-bind.y, bind.x, bind.z) : bind;
    }

    // Declared first and therefore destroyed last, after the heap and the pool that jobs may have
    // worked with.
    jobtest::ScopedScheduler mScheduler{2, 2};
    std::unique_ptr<propset_test::HandleTableScope> mTable;
    bool mbOwnAsyncHeap = false;
    LinearHeap mHeap{0x100000};
    K7GFXBufferPoolContext mPool;
};

}  // namespace rendermeshskin_test

// Two frames, the knee straight then turned a quarter about z at the hip:
// the CPU job's output, read back from the device, decodes to the posed
// corners (within one step of unorm16 over the skeleton box).
TEST_F(MeshSkinEndToEnd, ACpuSkinnedStripFollowsItsPoseFrameByFrame) {
    ASSERT_TRUE(mScheduler.ok);
    D3DMesh d3d;
    ASSERT_NO_FATAL_FAILURE(LoadStrip(d3d));
    const K7MeshData& mesh = d3d.mMeshData;
    RenderObject_Mesh object{Ptr<Scene>()};
    // Positions are quantized over this box, so it has to hold the corners of both poses; turned,
    // they reach x = -1. Its width of 4 and its minimum of -2 are the constants used to decode
    // below.
    object.mSkeletonBoundingBox = {Vector3(-2, -2, -2), Vector3(2, 2, 2)};
    RenderObject_Mesh::MeshInstance instance;
    instance.mBoneMap = {0, 1};
    // Indexed by frame, then bone. The matrices left at their default are the identity, so only
    // the knee in the second frame moves.
    Matrix4 pose[2][2];
    pose[1][1] = KneeTurn();
    const K7MeshCPUSkinningData& data = *mesh.mpCPUSkinningData;
    for (uint32_t f = 0; f < 2; ++f) {
        SCOPED_TRACE(f ? "the knee turned" : "the knee straight");
        // Taken before the counter advances, because the buffer read back further down has to be
        // the one this frame wrote: entry 0, then entry 1.
        const uint32_t slot = instance.mSkinning.mFrameCounter % K7MeshCPUSkinningOutput::kSlotCount;
        {
            RenderFrame frame(&mHeap, &mPool, 20 + f, 0);
            // Makes the ring in the first frame; in the second the instance is complete and the
            // call changes nothing.
            object.CreateVertexStateInstances(instance, &frame, mesh);
            RenderObject_Mesh::SkinLODContext context{
                .mpFrame = &frame,
                .mpInstance = &instance,
                .mpLOD = &mesh.mLODs[0],
                .mpMesh = &mesh,
                .mpBaseState = instance.mVertexStates[0].mStates[4 + 2 * slot].get(),
                .mpMatrices = pose[f],
                .mMatrixCount = 2};
            object.SkinLOD(context, K7MeshSkinningModes::eMode_CPU);
            RenderFrameStats stats;
            RenderFrame::Shortfall missing;
            // Process waits for the skinning job and uploads its result. A return of 0 means that
            // nothing fell short, without which the read-back would not show this pose.
            ASSERT_EQ(frame.Process(&missing, nullptr, &stats, RenderFrame::eMode_Attempt, 20 + f, 2, 0), 0)
                << missing.mPrimary << " " << missing.mSecondary;
        }
        mHeap.Reset();
        // Advancing moves the next frame on to the next ring entry, so the second pose is not
        // written over the first.
        K7MeshSkinningModes::AdvanceCounter(K7MeshSkinningModes::eMode_CPU,
                                            &instance.mSkinning.mFrameCounter);
        // The buffer comes back as floats, but its bytes are four unorm16 values per vertex. Eight
        // floats are 32 bytes, enough for the four vertices.
        const std::vector<float> words =
            renderframetest::ReadBack(instance.mSkinning.mCPUOutput.mPositionBuffers[slot].get());
        ASSERT_GE(words.size(), 8u);
        for (uint32_t v = 0; v < 4; ++v) {
            uint8_t bone = 0;
            const Vector3 bind = Bind(data, v, &bone);
            const Vector3 want = Posed(bind, bone, f == 1);
            uint16_t q[4];
            std::memcpy(q, reinterpret_cast<const uint8_t*>(words.data()) + v * 8, 8);
            // Undoes the quantization: 0 stands for -2 and 65535 for 2. A coordinate of 1 is 0.75
            // of the range, 49151.25, so it is stored as a whole number nearby and comes back
            // about 0.00002 off, within the step of 4 / 65535 allowed below.
            const float got[3] = {q[0] / 65535.0f * 4.0f - 2.0f, q[1] / 65535.0f * 4.0f - 2.0f,
                                  q[2] / 65535.0f * 4.0f - 2.0f};
            EXPECT_NEAR(got[0], want.x, 4.0f / 65535.0f) << "vertex " << v;
            EXPECT_NEAR(got[1], want.y, 4.0f / 65535.0f) << "vertex " << v;
            EXPECT_NEAR(got[2], want.z, 4.0f / 65535.0f) << "vertex " << v;
        }
    }
    d3d.mMeshData.Reset();
}

// Vertex-shader skinning of the same strip: the rows the atlas holds for
// each frame place every corner at its posed position.
TEST_F(MeshSkinEndToEnd, VertexShaderRowsOfTheStripPlaceItsCornersAtThePose) {
    ASSERT_TRUE(mScheduler.ok);
    D3DMesh d3d;
    ASSERT_NO_FATAL_FAILURE(LoadStrip(d3d));
    const K7MeshData& mesh = d3d.mMeshData;
    RenderObject_Mesh object{Ptr<Scene>()};
    RenderObject_Mesh::MeshInstance instance;
    instance.mBoneMap = {0, 1};
    Matrix4 pose[2][2];
    pose[1][1] = KneeTurn();
    for (uint32_t f = 0; f < 2; ++f) {
        SCOPED_TRACE(f ? "the knee turned" : "the knee straight");
        // A new atlas for each pose puts the palette at the start of page 0 again, where the rows
        // are read from.
        BoneMatrixAtlas atlas;
        K7EffectParameterList list;
        RenderFrame frame(&mHeap, &mPool, 30 + f, 0);
        RenderObject_Mesh::SkinLODContext context{.mpFrame = &frame,
                                                  .mpInstance = &instance,
                                                  .mpLOD = &mesh.mLODs[0],
                                                  .mpMesh = &mesh,
                                                  .mpParameters = &list,
                                                  .mpBoneAtlas = &atlas,
                                                  .mpMatrices = pose[f],
                                                  .mMatrixCount = 2};
        ASSERT_NE(object.SkinLOD(context, K7MeshSkinningModes::eMode_VertexShader).mpGroup, nullptr);
        // The rows are read from the page's CPU memory, so the frame need not be processed and no
        // device upload takes part.
        const auto* rows = reinterpret_cast<const Vector4*>(atlas.GetPage(0).mpData);
        ASSERT_NE(rows, nullptr);
        for (uint32_t v = 0; v < 4; ++v) {
            uint8_t bone = 0;
            const Vector3 p = Bind(*mesh.mpCPUSkinningData, v, &bone);
            // Three rows per bone: the hip has rows 0 to 2 and the knee rows 3 to 5.
            const Vector4* r = rows + 3 * bone;
            // Each row gives one coordinate as its dot product with the position, plus the
            // translation in w. The turned knee's first row takes (1, 1, 0) to x = -1 and its
            // second row to y = 1.
            const float got[3] = {r[0].x * p.x + r[0].y * p.y + r[0].z * p.z + r[0].w,
                                  r[1].x * p.x + r[1].y * p.y + r[1].z * p.z + r[1].w,
                                  r[2].x * p.x + r[2].y * p.y + r[2].z * p.z + r[2].w};
            const Vector3 want = Posed(p, bone, f == 1);
            // The rows are floats and nothing is quantized, so the tolerance is just rounding.
            EXPECT_NEAR(got[0], want.x, 1e-5f) << "vertex " << v;
            EXPECT_NEAR(got[1], want.y, 1e-5f) << "vertex " << v;
            EXPECT_NEAR(got[2], want.z, 1e-5f) << "vertex " << v;
        }
    }
    // Reset once after the loop, when both frames have ended; their allocations sit side by side
    // until then.
    mHeap.Reset();
    d3d.mMeshData.Reset();
}

// Vertex-shader skinning of the same strip drawn on the headless device: the
// engine package's Mesh "Main" program of a level that skins in the vertex
// shader (Low+; the levels this platform draws at take vertices skinned
// before drawing, so the test links the program from the package itself)
// reads the bone rows SkinLOD hands the level's draws in mode 2 from the
// frame's atlas, into a 16 x 16 target read back.
class MeshSkinVertexShaderEndToEnd : public rendermeshskin_test::MeshSkinEndToEnd {
protected:
    void SetUp() override {
        MeshSkinEndToEnd::SetUp();
        // The cache starts empty, so that programs and vertex bindings of earlier tests play no
        // part.
        rendertest::FreshEffectCache();
        std::ifstream in(QV_ENGINE_SHADER_PACKAGE, std::ios::binary);
        mPackage.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // An unopened file also reads as empty, so this catches a missing package and prints its
        // path.
        ASSERT_FALSE(mPackage.empty()) << QV_ENGINE_SHADER_PACKAGE;
        ASSERT_TRUE(GFXPlatformParameterState::CreateDefaultParameterBuffer());
        ASSERT_TRUE(mTarget.CreateRenderTarget(16, 16, eSurface_RGBA8, false));
    }
    void TearDown() override {
        // The target, the cache and the parameter buffer are released before the base fixture
        // takes the device down.
        mTarget.ReleaseResources();
        K7EffectCache::Destroy();
        GFXPlatformParameterState::ReleaseDefaultParameterBuffer();
        MeshSkinEndToEnd::TearDown();
    }
    std::vector<uint8_t> mPackage;
    K7Texture mTarget;
};

// Straight, the strip covers the square (0, 0) .. (1, 1) of the clip space,
// the upper right quarter; turned, its knee swings the far corners to (0, 1)
// and (-1, 1), into the upper left quarter: drawn in the material colour
// there and nowhere else.
TEST_F(MeshSkinVertexShaderEndToEnd, TheStripDrawnThroughTheBoneRowsFollowsItsPose) {
    ASSERT_TRUE(mScheduler.ok);
    D3DMesh d3d;
    ASSERT_NO_FATAL_FAILURE(LoadStrip(d3d));
    const K7MeshData& mesh = d3d.mMeshData;
    // One batch is drawn below, so the strip has to consist of exactly one.
    ASSERT_EQ(mesh.mLODs[0].mBatches[0].GetSize(), 1);
    const K7MeshBatch& batch = mesh.mLODs[0].mBatches[0][0];
    // The features the batch's programs are chosen with, at Low+.
    constexpr int32_t kMeshEffect = 0, kLowPlus = 2;
    K7EffectStaticFeatures requested;
    GetBatchMaterialFeatures(&requested.mWords[0], mesh, batch);
    // The batch asks for features by its material and mesh; normalizing them for the quality level
    // decides which remain. The two checks after it make sure that the program linked is one that
    // skins in the vertex shader.
    const K7EffectStaticFeatures features = NormalizeStaticFeatures(kMeshEffect, requested, kLowPlus);
    ASSERT_TRUE(features.Has(1)) << "SKINNING_ON";
    ASSERT_FALSE(features.Has(3)) << "no SKINNING_COMPUTE below Mid";
    K7EffectParameterMask mask;
    GFXPlatformProgram_DX11* program =
        LinkPackageProgram(mPackage, uint32_t(kMeshEffect), 0x5a1d000000000200ull, kLowPlus, features, &mask);
    ASSERT_NE(program, nullptr);
    // The mask lists the parameters the program reads and steers the binding of the draw. Without
    // the bone sampler in it the rows would have no effect on the picture.
    EXPECT_TRUE(mask.Test(BoneMatrixAtlas::kBoneSampler));
    K7GFXVertexState* state = mesh.GetLODVertexState(0);
    ASSERT_NE(state, nullptr);
    // The lit programs read a normal, which the strip does not store: one
    // towards the camera in a buffer of its own.
    ASSERT_TRUE(state->mpVertexBuffers[0]);
    // The state's arrays have a fixed size and are appended to by hand below, so the room is
    // checked first.
    ASSERT_LT(state->mVertexBufferCount, kGFXPlatformMaxVertexBuffers);
    ASSERT_LT(state->mAttributeCount, kGFXPlatformMaxAttributes);
    const uint32_t vertices = state->mpVertexBuffers[0]->mCount;
    std::vector<float> normals;
    for (uint32_t v = 0; v < vertices; ++v)
        normals.insert(normals.end(), {0.0f, 0.0f, -1.0f});
    // The new buffer takes the next free index, and the attribute added after it refers to it by
    // that index.
    const uint32_t normalBuffer = state->mVertexBufferCount++;
    state->mpVertexBuffers[normalBuffer] =
        K7GFXBuffer::CreateVertexBuffer(vertices, 12, eGFXPlatformAccess_Immutable, 0);
    ASSERT_TRUE(state->mpVertexBuffers[normalBuffer]->CreatePlatformBuffer(vertices, normals.data()));
    state->mAttributes[state->mAttributeCount++] = {1, eGFXPlatformFormat_F32x3, 0, 0, int32_t(normalBuffer), 0};
    // The binding is made after the normal has been added, since it is built from the state's
    // attributes and the program's inputs.
    GFXPlatformVertexState_DX11* binding = K7EffectCache::Get()->GetVertexBinding(state, 0, 0, program, 1);
    ASSERT_NE(binding, nullptr);

    RenderObject_Mesh object{Ptr<Scene>()};
    RenderObject_Mesh::MeshInstance instance;
    instance.mBoneMap = {0, 1};
    Matrix4 pose[2][2];
    pose[1][1] = KneeTurn();
    // The first four values are the colour. Times 255 they give 51, 153, 255 and 255, the values
    // looked for in the pixels.
    static const float kMaterial[8] = {0.2f, 0.6f, 1.0f, 1.0f, 0, 0, 0, 0};
    for (uint32_t f = 0; f < 2; ++f) {
        SCOPED_TRACE(f ? "the knee turned" : "the knee straight");
        // Declared outside the frame's scope so that the pixels can be checked after the frame and
        // its heap are gone.
        std::vector<rendertest::Rgba8> pixels;
        {
            RenderFrame frame(&mHeap, &mPool, 60 + f, 0);
            // The camera, object and level blocks: everything in place.
            K7EffectParameterList own, parent;
            K7EffectParameterMask blocksMask;
            // Ids 0, 3 and 4 are the camera, object and level blocks. The blocks array is indexed
            // by these ids, and the entries not asked for stay null.
            for (uint32_t id : {0u, 3u, 4u})
                blocksMask.Set(id);
            void* blocks[kK7EffectParameterBufferCount] = {};
            // The blocks are written through the returned pointers, and that has to happen before
            // Process uploads them.
            own.AllocateBuffers(&frame, blocks, blocksMask);
            ASSERT_TRUE(blocks[0] && blocks[3] && blocks[4]);
            // With an identity camera and object matrix, skinned positions are clip positions, so
            // corners can be matched with pixels by hand.
            K7BlockWords::PutMatrix(static_cast<float*>(blocks[0]), 0, Matrix4());
            RenderObjectParams white;
            // White with full alpha leaves the material colour unchanged in the picture.
            white.mDiffuseColor = Vector3(1.0f, 1.0f, 1.0f);
            white.mAlpha = 1.0f;
            FillBufferObjectParameters(static_cast<float*>(blocks[3]), Matrix4(), white);
            BatchInstanceDesc level;
            level.mPositionScale = Vector3(1, 1, 1);
            FillBufferInstanceParameters(static_cast<float*>(blocks[4]), level);
            K7EffectParameterMask materialMask;
            materialMask.Set(29);
            // The material goes into the parent list and the rest into the level's own; the draw
            // binds from both.
            parent.AddGroupForMask(&mHeap, materialMask)->SetCpuBlock(29, kMaterial, 4);
            // Mode 2: the pose's rows into the frame's atlas, bound into the level's list.
            BoneMatrixAtlas atlas;
            RenderObject_Mesh::SkinLODContext context{.mpFrame = &frame,
                                                      .mpInstance = &instance,
                                                      .mpLOD = &mesh.mLODs[0],
                                                      .mpMesh = &mesh,
                                                      .mpParameters = &own,
                                                      .mpBoneAtlas = &atlas,
                                                      .mpMatrices = pose[f],
                                                      .mMatrixCount = 2};
            // A null group would mean the bind pose, which in the first frame looks just like the
            // right result, so the group is checked here.
            ASSERT_NE(object.SkinLOD(context, K7MeshSkinningModes::eMode_VertexShader).mpGroup, nullptr);
            RenderFrameStats stats;
            RenderFrame::Shortfall missing;
            // The blocks and bone rows have to reach the device before the draw reads them, so the
            // frame is processed first. The last two numbers, 60 + f and 1 + f, are the same pair
            // the parameter state gets below.
            ASSERT_EQ(frame.Process(&missing, nullptr, &stats, RenderFrame::eMode_Attempt, 60 + f, 1 + f, 0),
                      0)
                << "the blocks and the atlas page uploaded";

            GFXClearParams clear;
            clear.mbClearColor = true;
            Context()->SetRenderTargets(RenderTargetSetDesc(&mTarget), clear, true, true, true);
            GFXPlatformParameterState params(60 + f, 1 + f);
            Context()->SetProgram(program);
            params.SetCurrentProgram(program);
            params.BindDrawParameters(nullptr, &own, &parent, mask, nullptr);
            Context()->Draw(rendertest::TriangleDraw(binding, batch.mNumIndices));
            // Read while this frame's resources still exist and before the bindings are flushed.
            pixels = ReadRgba8(&mTarget);
            Context()->FlushBindings();
            Context()->EndFrame();
        }
        mHeap.Reset();
        ASSERT_EQ(pixels.size(), 256u);
        // Pixel centres: in the straight square, in the turned triangle, in neither.
        const rendertest::Rgba8 straight = pixels[4 * 16 + 12], turned = pixels[2 * 16 + 6],
                                neither = pixels[12 * 16 + 4];
        const auto drawn = [](const rendertest::Rgba8& p) { return rendertest::Near(p, 51, 153, 255, 255); };
        // Comparing with the frame number checks presence and absence at once: the square has to
        // be empty when the knee is turned, and the triangle when it is straight.
        EXPECT_EQ(drawn(straight), f == 0) << rendertest::Describe(straight);
        EXPECT_EQ(drawn(turned), f == 1) << rendertest::Describe(turned);
        EXPECT_TRUE(rendertest::Near(neither, 0, 0, 0, 0)) << rendertest::Describe(neither);
    }
    // The cache keeps bindings for this state, so they are dropped before the mesh that owns the
    // state is reset.
    K7EffectCache::Get()->ForgetVertexStateBindings(state);
    d3d.mMeshData.Reset();
}

// Compute skinning of the same strip on the headless device: the level's
// dispatch as the draw records it, run with the engine package's program,
// writes the posed corners into the output set of each frame.
class MeshSkinComputeEndToEnd : public rendermeshskin_test::MeshSkinEndToEnd {
protected:
    void SetUp() override {
        MeshSkinEndToEnd::SetUp();
        rendertest::FreshEffectCache();
        // The quality level is global configuration, set before the package is loaded and put back
        // to -1 in TearDown.
        RenderConfig::SetQualityLevel(0);
        std::ifstream in(QV_ENGINE_SHADER_PACKAGE, std::ios::binary);
        mPackage.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_FALSE(mPackage.empty()) << QV_ENGINE_SHADER_PACKAGE;
        // The stream is made on the bytes of mPackage, so that vector must not change while the
        // stream is in use. TearDown destroys the cache first, then lets the stream go.
        mpStream = DataStreamFactory::CreateBufferStream(ResourceAddress(Symbol("engine.k7fxpack")),
                                                         mPackage.data(), mPackage.size());
        ASSERT_TRUE(K7EffectCache::Get()->LoadShaderPackage(mpStream, "engine"));
        ASSERT_TRUE(GFXPlatformParameterState::CreateDefaultParameterBuffer());
    }
    void TearDown() override {
        K7EffectCache::Destroy();
        mpStream = nullptr;
        GFXPlatformParameterState::ReleaseDefaultParameterBuffer();
        RenderConfig::SetQualityLevel(-1);
        MeshSkinEndToEnd::TearDown();
    }
    std::vector<uint8_t> mPackage;
    Ptr<DataStream> mpStream;
};

// The path the CPU test takes, but with the dispatch really submitted to the headless device. The
// test provides what the frame render otherwise would: the object and mesh blocks and the
// submission.
TEST_F(MeshSkinComputeEndToEnd, AComputeSkinnedStripFollowsItsPoseFrameByFrame) {
    ASSERT_TRUE(mScheduler.ok);
    D3DMesh d3d;
    ASSERT_NO_FATAL_FAILURE(LoadStrip(d3d));
    const K7MeshData& mesh = d3d.mMeshData;
    // Without this flag the instance would get no compute buffers and there would be nothing to
    // dispatch.
    ASSERT_TRUE(mesh.mFlags.Test(K7MeshData::eFlag_ComputeSkinning));
    namespace SC = K7MeshSkinningCompute;
    // Float positions and no extra stream, as the strip stores neither normal nor tangent. SkinLOD
    // has to arrive at the same type, which the comparison of the dispatch's program checks below.
    K7EffectCacheProgram* program =
        K7EffectCache::Get()->GetProgramByType(nullptr, 1, SC::ProgramType(true, 0), "test");
    ASSERT_NE(program, nullptr);
    // The program has to be ready before the first pose, since a level without its program is not
    // dispatched.
    ASSERT_EQ(K7EffectCache::Get()->WaitForProgram(program), 0);

    RenderObject_Mesh object{Ptr<Scene>()};
    RenderObject_Mesh::MeshInstance instance;
    instance.mBoneMap = {0, 1};
    {
        // The buffers are created and uploaded in a frame of their own, so the skinning frames
        // below have just the bone rows to upload.
        RenderFrame frame(&mHeap, &mPool, 40, 0);
        object.CreateVertexStateInstances(instance, &frame, mesh);
        RenderFrameStats stats;
        RenderFrame::Shortfall missing;
        ASSERT_EQ(frame.Process(&missing, nullptr, &stats, RenderFrame::eMode_Attempt, 40, 2, 0), 0);
    }
    mHeap.Reset();
    const K7MeshInstanceSkinning& skin = instance.mSkinning;
    ASSERT_EQ(skin.mInputCount, 3u) << "positions, weights and indices, each read through a raw view";
    ASSERT_TRUE(skin.mbFloatPositions);

    Matrix4 pose[2][2];
    pose[1][1] = KneeTurn();
    const K7MeshCPUSkinningData& data = *mesh.mpCPUSkinningData;
    for (uint32_t f = 0; f < 2; ++f) {
        SCOPED_TRACE(f ? "the knee turned" : "the knee straight");
        // Taken before the counter advances: the first pose goes into set 0 and the second into
        // set 1.
        const uint32_t set = skin.mFrameCounter & 1u;
        {
            RenderFrame frame(&mHeap, &mPool, 41 + f, 0);
            RenderPass pass;
            pass.mpHeap = &mHeap;
            RenderObject_Mesh::MeshLODInstance lodInstance;
            RenderObject_Mesh::SkinLODContext context{.mpFrame = &frame,
                                                      .mpInstance = &instance,
                                                      .mpLODInstance = &lodInstance,
                                                      .mpLOD = &mesh.mLODs[0],
                                                      .mpMesh = &mesh,
                                                      .mpComputePass = &pass,
                                                      .mpMatrices = pose[f],
                                                      .mMatrixCount = 2};
            const RenderObject_Mesh::SkinResult r =
                object.SkinLOD(context, K7MeshSkinningModes::eMode_Compute);
            ASSERT_NE(r.mpDispatch, nullptr);
            ASSERT_EQ(r.mpDispatch->mpProgram, program);
            ASSERT_NE(r.mpMeshBlock, nullptr);
            // Copies the three words SkinLOD wrote into a zeroed block of the 20 words bound
            // below.
            uint32_t meshWords[20] = {};
            std::memcpy(meshWords, r.mpMeshBlock, 3 * sizeof(uint32_t));
            RenderFrameStats stats;
            RenderFrame::Shortfall missing;
            ASSERT_EQ(frame.Process(&missing, nullptr, &stats, RenderFrame::eMode_Attempt, 41 + f, 2, 0), 0)
                << "the bone rows uploaded";
            // The object block the frame render writes: positions quantized
            // over the skeleton box -2 .. 2.
            float objectBlock[80] = {};
            RenderObjectParams box;
            box.mBoundsMin = Vector3(-2.0f, -2.0f, -2.0f);
            box.mBoundsMax = Vector3(2.0f, 2.0f, 2.0f);
            // The box given here sets the range the program quantizes over, so it has to agree
            // with the decoding below. Different bounds would shift and scale every corner.
            FillBufferObjectParameters(objectBlock, Matrix4(), box);
            // Binds CPU memory for both blocks in the group the dispatch uses. The arrays are
            // locals of this scope and stay valid until the dispatch has been submitted.
            r.mpGroup->SetCpuBlock(SC::kParameterObject, objectBlock, 80);
            r.mpGroup->SetCpuBlock(SC::kParameterMesh, meshWords, 20);
            GFXPlatformParameterState params(41 + f, 1 + f);
            GFXSubmitContext ctx;
            ctx.mpParameters = &params;
            // The same platform frame as given to the parameter state above: 1 for the first pose,
            // 2 for the second.
            ctx.mPlatformFrame = 1 + f;
            ASSERT_TRUE(GFXPlatform::SubmitDispatch(*r.mpDispatch, ctx));
            Context()->EndFrame();
        }
        mHeap.Reset();
        K7MeshSkinningModes::AdvanceCounter(K7MeshSkinningModes::eMode_Compute, &instance.mSkinning.mFrameCounter);
        // Reads the set written in this frame; the counter has already moved on to the other one.
        const std::vector<float> words = renderframetest::ReadBack(skin.mpPositionOutputs[set].get());
        ASSERT_GE(words.size(), 8u);
        for (uint32_t v = 0; v < 4; ++v) {
            uint8_t bone = 0;
            const Vector3 bind = Bind(data, v, &bone);
            const Vector3 want = Posed(bind, bone, f == 1);
            uint16_t q[4];
            std::memcpy(q, reinterpret_cast<const uint8_t*>(words.data()) + v * 8, 8);
            const float got[3] = {q[0] / 65535.0f * 4.0f - 2.0f, q[1] / 65535.0f * 4.0f - 2.0f,
                                  q[2] / 65535.0f * 4.0f - 2.0f};
            // Allows two steps of unorm16 where the CPU test allows one, as the device does its
            // own arithmetic and rounding.
            EXPECT_NEAR(got[0], want.x, 8.0f / 65535.0f) << "vertex " << v;
            EXPECT_NEAR(got[1], want.y, 8.0f / 65535.0f) << "vertex " << v;
            EXPECT_NEAR(got[2], want.z, 8.0f / 65535.0f) << "vertex " << v;
        }
    }
    d3d.mMeshData.Reset();
}
