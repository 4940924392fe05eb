// The indirect-lighting runtime: the data records' binding after a read and
// a copy, SetData, the material commands, the kit's allocator and a system's
// kit buffers and defaults.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/enlightentest.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/core/base/thread.h"
#include "support/memorymetastream.h"
#include "support/performoperation.h"

namespace enlightenruntime_test {
namespace {

using enlightentest::EnlightenFixture;
using enlightentest::MakeData;

// Neither suite adds anything to the shared fixture. They are kept apart so that the record tests
// and the scene tests can be picked out by name.
class EnlightenRecords : public EnlightenFixture {};
class EnlightenScenes : public EnlightenFixture {};

TEST_F(EnlightenRecords, AReadBindsEachBlockInPlaceAndACopyBindsItsOwnBuffers) {
    EnlightenData* data = MakeData({{"sys", "tile"}}, {"tile"});
    data->mName = "room.enl";
    // A stored probe-set block shorter than its header and a system whose
    // core is cut short load unbound; the rest stays bound.
    EnlightenSystemData cut = data->mSystemData[0];
    // Only the core loses its last 32 bytes. The entry's other blocks stay whole, so the test can
    // check further down that one bad block does not unbind its neighbours.
    cut.mRadSystemCore.Allocate(cut.mRadSystemCore.mDataSize - 32, cut.mRadSystemCore.mpData);
    data->mSystemData.PushBack(cut);
    EnlightenProbeData shortProbe;
    // The null source supplies no contents, so the length alone must be enough for the block to be
    // refused.
    shortProbe.mRadProbeSetCore.Allocate(200, nullptr);
    data->mProbeData.PushBack(shortProbe);

    MemoryMetaStream w;
    ASSERT_EQ(Perform(*data, MetaOperation_Serialize, &w), eMetaOp_Succeed);
    // The stored blocks hold no addresses: a copy at other addresses writes the same bytes.
    EnlightenData elsewhere = *data;
    // The copy was made before this write and its buffers lie elsewhere, so any address left in a
    // stored block would make the two byte streams differ.
    MemoryMetaStream w2;
    ASSERT_EQ(Perform(elsewhere, MetaOperation_Serialize, &w2), eMetaOp_Succeed);
    EXPECT_EQ(w2.GetBytes(), w.GetBytes());
    // The stored form holds no addresses but the record in memory does, so a write must not leave
    // the live record stripped of them.
    EXPECT_NE(data->mSystemData[0].mpInputWorkspace, nullptr) << "writing leaves the record bound";
    EnlightenData read;
    MemoryMetaStream r(w.GetBytes());
    r.SetFlags(MetaStream::eFlag_VersionsMatch);
    ASSERT_EQ(Perform(read, MetaOperation_Serialize, &r), eMetaOp_Succeed);
    // Damaged entries keep their places instead of being dropped: index 1 is the damaged one in
    // both arrays, and code that walks them has to expect null pointers there.
    ASSERT_EQ(read.mSystemData.GetSize(), 2);
    ASSERT_EQ(read.mProbeData.GetSize(), 2);
    EXPECT_EQ(read.mName, data->mName);
    EXPECT_EQ(read.mSignature.mMagicNumber, EnlightenSignature::kMagic);
    const EnlightenSystemData& s = read.mSystemData[0];
    EXPECT_EQ(s.mName, Symbol("sys"));
    EXPECT_EQ(s.mEnvTileName, Symbol("tile"));
    // Bound means that the typed pointer is the start of the record's own buffer, not a separate
    // allocation, so it is good only as long as that buffer is.
    EXPECT_EQ(s.mpRadSystemCore, s.mRadSystemCore.mpData);
    EXPECT_EQ(s.mpInputWorkspace, s.mInputWorkspace.mpData);
    EXPECT_EQ(s.mpClusterAlbedoWorkspaceMaterial, s.mClusterAlbedoWorkspaceMaterial.mpData);
    EXPECT_EQ(s.mpPrecomputedVisibility, s.mPrecomputedVisibility.mpData);
    EXPECT_EQ(read.mSystemData[1].mpRadSystemCore, nullptr) << "a core cut short is missing";
    EXPECT_NE(read.mSystemData[1].mpInputWorkspace, nullptr);
    EXPECT_EQ(read.mProbeData[0].mpRadProbeSetCore, read.mProbeData[0].mRadProbeSetCore.mpData);
    EXPECT_EQ(read.mProbeData[1].mpRadProbeSetCore, nullptr) << "shorter than its header";
    // The block's sub-block pointers are addresses in its own buffer.
    uintptr_t first;
    // The pointer-sized value at offset 16 is the address of a place 80 bytes into the same block.
    // For a buffer at 0x1000 it reads 0x1050.
    std::memcpy(&first, s.mInputWorkspace.mpData + 16, sizeof first);
    EXPECT_EQ(first, reinterpret_cast<uintptr_t>(s.mInputWorkspace.mpData) + 80);

    // Copying the bytes alone would carry over addresses that point into the buffer of s, and they
    // would dangle once s is gone. The copy has to rebind them to its own block.
    const EnlightenSystemData copy = s;
    EXPECT_NE(copy.mInputWorkspace.mpData, s.mInputWorkspace.mpData);
    EXPECT_EQ(copy.mpInputWorkspace, copy.mInputWorkspace.mpData);
    std::memcpy(&first, copy.mInputWorkspace.mpData + 16, sizeof first);
    EXPECT_EQ(first, reinterpret_cast<uintptr_t>(copy.mInputWorkspace.mpData) + 80) << "bound to its own buffer";
    // Copying the outer record must rebind its array elements as well, seen here on a probe set.
    const EnlightenData wholeCopy = read;
    EXPECT_EQ(wholeCopy.mProbeData[0].mpRadProbeSetCore, wholeCopy.mProbeData[0].mRadProbeSetCore.mpData);
    // Here the test owns what MakeData returned. The scene tests hand theirs to Cache and do not
    // delete it.
    delete data;
}

TEST(EnlightenCommands, HoldTheOwnerAndMaterialIdentitiesAndTheScaledValue) {
    // A transparency is a single number: it goes in the first of the three value slots and the
    // other two are zero.
    const float expectedValue[3] = {0.5f, 0.0f, 0.0f};
    // Two 16-byte identities and three floats take 44 bytes, which leaves four for the kind. Whole
    // commands are compared with memcmp below, so stray padding bytes would make those checks
    // fail.
    EXPECT_EQ(sizeof(EnlightenCommand), 48u);
    const EnlightenCommand none;
    // An unset identity is all ones. A posted command has zeros in the first eight bytes of its
    // owner identity, as checked below, so the two cannot be mistaken for each other.
    for (uint8_t b : none.mInstanceGuid)
        EXPECT_EQ(b, 0xFF);
    for (uint8_t b : none.mMaterialGuid)
        EXPECT_EQ(b, 0xFF);
    EXPECT_EQ(none.mValue[0], 0.0f);
    EXPECT_EQ(none.mKind, 0);

    // Described with no stored members and only the construct, copy and
    // destroy functions: they make the default command in place.
    Meta::RegisterEngineTypes();
    MetaClassDescription* d = GetMetaClassDescription<EnlightenCommand>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->mSize, 48u);
    EXPECT_EQ(d->mFirstMember, nullptr);
    ASSERT_NE(d->mTypeFunctions, nullptr);
    // With no New or Delete the description cannot allocate a command. It can only build one in
    // memory that the caller provides, as an array does for its elements.
    EXPECT_EQ(d->mTypeFunctions->New, nullptr);
    EXPECT_EQ(d->mTypeFunctions->Delete, nullptr);
    ASSERT_NE(d->mTypeFunctions->Construct, nullptr);
    ASSERT_NE(d->mTypeFunctions->CopyConstruct, nullptr);
    ASSERT_NE(d->mTypeFunctions->Destroy, nullptr);
    alignas(EnlightenCommand) uint8_t place[sizeof(EnlightenCommand)];
    // The filler makes a field that Construct forgets show up: it would still read 0x11 and the
    // comparison with a default command would fail.
    std::memset(place, 0x11, sizeof place);
    d->mTypeFunctions->Construct(place);
    EXPECT_EQ(std::memcmp(place, &none, sizeof none), 0);
    const EnlightenCommand transparency =
        EnlightenCommand::Make(Symbol("o"), Symbol("m"), EnlightenCommand::eKind_Transparency, expectedValue);
    // CopyConstruct builds a new object in raw memory, so the command already living there has to
    // be ended first.
    d->mTypeFunctions->Destroy(place);
    d->mTypeFunctions->CopyConstruct(place, &transparency);
    EXPECT_EQ(std::memcmp(place, &transparency, sizeof transparency), 0);
    d->mTypeFunctions->Destroy(place);
    EXPECT_NE(GetMetaClassDescription<DCArray<EnlightenCommand>>(), nullptr);
    // The runtime's three arrays are engine containers with the container shape.
    for (MetaClassDescription* array : {GetMetaClassDescription<DCArray<EnlightenCommand>>(),
                                        GetMetaClassDescription<DCArray<Ptr<RenderEnlightenSystem>>>(),
                                        GetMetaClassDescription<DCArray<Ptr<RenderEnlightenProbeSet>>>()}) {
        ASSERT_NE(array, nullptr);
        std::vector<std::string> members;
        for (MetaMemberDescription* m = array->mFirstMember; m; m = m->mNextMember) members.push_back(m->mName);
        // The whole list is compared in order, so an extra or moved member fails the test just as
        // a missing one does.
        EXPECT_EQ(members, (std::vector<std::string>{"Baseclass_ContainerInterface", "mSize", "mCapacity"}));
    }

    // No data is set on this scene. Posting only queues a command, so the queue can be read
    // without any system to apply it to.
    RenderEnlightenScene scene;
    // The alpha scales the colour and is not stored itself: 0.5, 0.25, 1.0 at alpha 0.5 becomes
    // 0.25, 0.125, 0.5.
    scene.PostAlbedoColour(Symbol("agent"), Symbol("brick"), Color{0.5f, 0.25f, 1.0f, 0.5f});
    // An alpha above one brightens without clamping: 1, 1, 0 at alpha 2 is stored as 2, 2, 0.
    scene.PostEmissiveColour(Symbol("agent"), Symbol("brick"), Color{1.0f, 1.0f, 0.0f, 2.0f});
    scene.PostTransparency(Symbol("agent"), Symbol("glass"), 0.25f);
    const struct {
        int32_t kind;
        const char* material;
        float value[3];
    } expected[] = {{0, "brick", {0.25f, 0.125f, 0.5f}}, {1, "brick", {2.0f, 2.0f, 0.0f}}, {2, "glass", {0.25f, 0, 0}}};
    ASSERT_EQ(scene.GetCommands().GetSize(), 3);
    // Commands stay in the order they were posted, also when they differ in kind, so one index
    // serves both lists.
    for (size_t i = 0; i < 3; ++i) {
        const EnlightenCommand& c = scene.GetCommands()[i];
        EXPECT_EQ(c.mKind, expected[i].kind);
        uint64_t owner, material;
        uint32_t three, zero4;
        // Both identities carry the symbol's 64-bit CRC in their last eight bytes. The first eight
        // differ: all zero for an owner, but four zero bytes and then the 32-bit number 3 for a
        // material.
        std::memcpy(&owner, c.mInstanceGuid + 8, 8);
        std::memcpy(&material, c.mMaterialGuid + 8, 8);
        std::memcpy(&three, c.mMaterialGuid + 4, 4);
        std::memcpy(&zero4, c.mMaterialGuid, 4);
        EXPECT_EQ(owner, Symbol("agent").GetCRC());
        EXPECT_EQ(material, Symbol(expected[i].material).GetCRC());
        EXPECT_EQ(three, 3u);
        EXPECT_EQ(zero4, 0u);
        for (int32_t b = 0; b < 8; ++b)
            EXPECT_EQ(c.mInstanceGuid[b], 0);
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(c.mValue[k], expected[i].value[k]) << i << " " << k;
    }
}

TEST(EnlightenAllocator, GivesMaxOfSizeAndAlignmentAtSixteenOrMore) {
    EnlightenMemoryAllocator& a = EnlightenMemoryAllocator::Get();
    // The edge cases are an alignment below 16, which is raised to 16; a size of 8 at alignment
    // 64, which must give at least 64 bytes; and a size of 0, which still gives a real block of 16
    // or more.
    const struct {
        size_t size, alignment;
    } cases[] = {{1, 1}, {100, 8}, {8, 64}, {4096, 128}, {0, 16}};
    for (const auto& c : cases) {
        void* p = a.Allocate(c.size, c.alignment);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % std::max<size_t>(c.alignment, 16), 0u) << c.size;
        EXPECT_GE(Memory::GetAllocSize(p), std::max(c.size, c.alignment)) << c.size;
        a.Free(p);
    }
    // Reallocate keeps the contents up to the smaller size.
    auto* p = static_cast<uint8_t*>(a.Allocate(64, 16));
    for (int32_t i = 0; i < 64; ++i)
        p[i] = uint8_t(i);
    // Growing from 64 to 256 must carry over all 64 bytes and also apply the new alignment of 32.
    // From here on only q may be used, since p has been given up.
    auto* q = static_cast<uint8_t*>(a.Reallocate(p, 256, 32));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 32, 0u);
    for (int32_t i = 0; i < 64; ++i)
        ASSERT_EQ(q[i], uint8_t(i));
    // When shrinking, only the first 16 bytes have to survive.
    auto* small = static_cast<uint8_t*>(a.Reallocate(q, 16, 16));
    for (int32_t i = 0; i < 16; ++i)
        ASSERT_EQ(small[i], uint8_t(i));
    a.Free(small);
    EXPECT_FALSE(a.IsTracking());
    // With tracking off the counters stay at zero in spite of the calls above. The sum of unsigned
    // counts checks all four at once.
    EXPECT_EQ(a.GetAllocatedBytes() + a.GetPeakBytes() + a.GetAllocationCount() + a.GetFailedCount(), 0u);
}

TEST_F(EnlightenScenes, SetDataMakesSystemsInOrderAndKeepsTheOldOnAFailedLoad) {
    const Handle<EnlightenData> good = Cache("setdata_good.enl", MakeData({{"a", ""}, {"b", "east"}, {"c", ""}}, {"", "east"}));
    RenderEnlightenScene scene;
    ASSERT_TRUE(scene.SetData(good));
    ASSERT_EQ(scene.GetSystems().GetSize(), 3);
    const char* names[] = {"a", "b", "c"};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(scene.GetSystems()[i]->GetName(), Symbol(names[i]));
    EXPECT_EQ(scene.GetProbeSets().GetSize(), 2);
    // A lookup gives the scene's own object rather than a copy, and null for a name it does not
    // have.
    EXPECT_EQ(scene.FindSystem(Symbol("b")), scene.GetSystems()[1].get());
    EXPECT_EQ(scene.FindSystem(Symbol("none")), nullptr);
    EXPECT_EQ(scene.FindProbeSet(Symbol("east")), scene.GetProbeSets()[1].get());
    EXPECT_EQ(scene.GetSystems()[1]->GetEnvTileName(), Symbol("east"));
    // Three systems and two probe sets come from this data, yet the scene takes a single lock on
    // it, not one for each of them.
    EXPECT_EQ(good.GetObjectInfo()->mLockCount.load(), 1) << "the data is locked while set";

    // A handle that cannot load changes nothing.
    const RenderEnlightenSystem* before = scene.GetSystems()[0].get();
    // The command is posted so that the failed load below can be shown to leave the queue alone as
    // well as the systems.
    scene.PostTransparency(Symbol("o"), Symbol("m"), 0.5f);
    EXPECT_FALSE(scene.SetData(Handle<EnlightenData>(String("setdata_missing.enl"))));
    // Comparing addresses proves that the systems were kept, not made again from the old data.
    EXPECT_EQ(scene.GetSystems()[0].get(), before);
    EXPECT_EQ(scene.GetCommands().GetSize(), 1);

    // Data without a usable system (blocks not ours) gives false and no probe sets.
    EnlightenData* foreign = MakeData({{"x", ""}}, {""});
    // XOR with a non-zero value changes the byte whatever it held, so the start of the block is
    // sure to differ from what MakeData wrote.
    foreign->mSystemData[0].mInputWorkspace.mpData[0] ^= 0x5A;
    const Handle<EnlightenData> bad = Cache("setdata_foreign.enl", foreign);
    // Unlike the missing file, this data does load, so it replaces the old set even though the
    // result is false. A caller cannot take false to mean that the scene is unchanged.
    EXPECT_FALSE(scene.SetData(bad));
    EXPECT_TRUE(scene.GetSystems().IsEmpty());
    EXPECT_TRUE(scene.GetProbeSets().IsEmpty());
    EXPECT_TRUE(scene.GetCommands().IsEmpty()) << "the old commands went with the old data";
    // Replacing the data gives back the lock taken by the first SetData.
    EXPECT_EQ(good.GetObjectInfo()->mLockCount.load(), 0);
}

TEST_F(EnlightenScenes, ASystemHoldsItsKitBuffersWithTheDefaultMaterials) {
    const Handle<EnlightenData> h = Cache("buffers.enl", MakeData({{"a", ""}}, {}));
    RenderEnlightenScene scene;
    ASSERT_TRUE(scene.SetData(h));
    RenderEnlightenSystem* s = scene.GetSystems()[0].get();
    const void* ws = h.GetObject()->mSystemData[0].mpInputWorkspace;
    // Engine kinds 0, 1, 2 size as kit types 1, 0, 2; other kinds have none.
    const struct {
        int32_t kind;
        int32_t kitType;
    } kinds[] = {{0, gi::eLight_Point}, {1, gi::eLight_Spot}, {2, gi::eLight_Directional}};
    for (const auto& k : kinds) {
        EXPECT_EQ(s->GetLightVisibilitySize(k.kind), gi::CalcLightVisibilitySize(ws, k.kitType));
        // Real kinds must have a size above zero, because zero is the answer for a kind that does
        // not exist.
        EXPECT_GT(s->GetLightVisibilitySize(k.kind), 0u);
    }
    EXPECT_EQ(s->GetLightVisibilitySize(3), 0u);
    EXPECT_EQ(s->GetLightVisibilitySize(-1), 0u);

    // The default albedo is a 0.75 grey taken to linear light with an exponent of 2.2, about
    // 0.531.
    const float grey = std::pow(0.75f, 2.2f);
    const struct {
        const void* buffer;
        float expected;
    } defaults[] = {{s->mpAlbedoBuffer, grey}, {s->mpEmissiveBuffer, 0.0f}, {s->mpTransparencyBuffer, 1.0f}};
    for (const auto& d : defaults) {
        // Without this check a buffer with no clusters would skip the loop and pass with nothing
        // compared.
        ASSERT_GT(gi::GetBufferClusterCount(d.buffer), 0);
        for (int32_t c = 0; c < gi::GetBufferClusterCount(d.buffer); ++c) {
            float v[4];
            ASSERT_TRUE(gi::GetClusterValue(d.buffer, c, v));
            EXPECT_FLOAT_EQ(v[0], d.expected);
        }
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s->mpPersistentData) % 128, 0u);

    // Sample points: 2n elements of 16 bytes, position then normal per point.
    const int32_t n = gi::GetNumberOfPointsInInputWorkspace(ws);
    ASSERT_GT(n, 0);
    EXPECT_EQ(s->GetSamplePointCount(), n);
    K7GFXBuffer* points = s->GetSamplePointBuffer();
    ASSERT_NE(points, nullptr);
    // Each point takes 32 bytes, so point 5 has its position at byte 160 and its normal at byte
    // 176. The source arrays are separate, with four floats a point.
    EXPECT_EQ(points->mCount, uint32_t(2 * n));
    EXPECT_EQ(points->mBufferFormat, eGFXPlatformFormat_F32x4);
    const auto* bytes = static_cast<const uint8_t*>(points->GetCPUCopy());
    ASSERT_NE(bytes, nullptr);
    const float* positions = gi::GetInputWorkspacePositionArray(ws);
    const float* normals = gi::GetInputWorkspaceNormalArray(ws);
    for (int32_t i = 0; i < n; i += 5) {
        EXPECT_EQ(std::memcmp(bytes + size_t(i) * 32, positions + size_t(i) * 4, 16), 0) << i;
        EXPECT_EQ(std::memcmp(bytes + size_t(i) * 32 + 16, normals + size_t(i) * 4, 16), 0) << i;
    }
    EXPECT_EQ(s->GetIrradianceTexture()->mName, String("EnlightenTexture"));
}

// A system made while a frame is being built hands its sample points to
// that frame's buffer uploads at once.
TEST_F(EnlightenScenes, ASystemMadeWhileAFrameIsBuiltUploadsItsSamplePointsWithThatFrame) {
    const Handle<EnlightenData> h = Cache("upload.enl", MakeData({{"a", ""}, {"b", ""}}, {}));
    Thread::InitMainThread();
    // The render thread has to exist before SetData, because a system hands over its sample points
    // while it is being made and needs a current frame for that.
    ASSERT_TRUE(RenderThread::Create());
    RenderFrame* frame = RenderThread::GetCurrentFrame();
    ASSERT_NE(frame, nullptr);
    // The frame may already hold other uploads, so only the increase is checked.
    const int32_t before = frame->GetCount(RenderFrame::eList_BufferUploads);
    {
        RenderEnlightenScene scene;
        ASSERT_TRUE(scene.SetData(h));
        EXPECT_EQ(frame->GetCount(RenderFrame::eList_BufferUploads), before + 2) << "one upload a system";
        for (const auto& system : scene.GetSystems()) {
            ASSERT_NE(system->GetSamplePointBuffer(), nullptr);
            // The buffer is also marked as used by the frame that uploads it.
            EXPECT_EQ(system->GetSamplePointBuffer()->GetLastUsedFrame(), RenderThread::GetCurrentFrameNumber());
            // Handed over: a later frame has nothing more to upload.
            system->ScheduleSamplePointUpload(frame);
        }
        EXPECT_EQ(frame->GetCount(RenderFrame::eList_BufferUploads), before + 2);
        // The render thread is taken down inside the block, while the scene and the sample-point
        // buffers it handed over are still alive.
        RenderThread::Destroy();
    }
    // The services are static state, so they are cleared to keep them from reaching later tests in
    // the same process.
    RenderThread::SetServices(nullptr);
}

}  // namespace
}  // namespace enlightenruntime_test
