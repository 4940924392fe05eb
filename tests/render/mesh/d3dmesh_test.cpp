// The mesh resource: a full mesh stored and read back (levels, batches,
// materials with an embedded one, bones, CPU skinning, two vertex states
// whose buffers are made by their load jobs, occlusion data), the older
// layouts, the texture-slot list, and the checks that keep what a file says
// inside the mesh: texture-coordinate sets, indices past their arrays, the
// CPU skinning record, counts; the override query and property keys; the
// meshes the OBJ builder makes, skinned ones included, and the text it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/resources/handlecollector.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/renderobjects/d3dmeshbuilder.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/gfx/k7occlusionmeshdata.h"
#include "gameengine/render/renderobjects/meshskinningcompute.h"
#include "meta/propertysetfixture.h"
#include "platform/gpu/nulldevice.h"
#include "render/rendertest.h"
#include "support/fuzzseeds.h"
#include "support/memorymetastream.h"
#include "support/performoperation.h"
#include "support/unloadeverything.h"

namespace d3dmesh_test {

using Bytes = MemoryMetaStream::Bytes;
using Desc = K7GFXVertexAttributeDesc;

// Tests here follow one path: MakeMesh builds a known mesh, Write turns it into section bytes, a
// test may change those bytes, and Read or ReadFile loads them into a second mesh that is then
// checked. The Null device stands in for a GPU, so buffers get device objects and uploads can be
// checked through the call log. Members are destroyed after TearDown has run, in reverse order, so
// the scheduler outlives the other two.
class MeshTest : public rendertest::BackendTest {
protected:
    MeshTest() : BackendTest(rendertest::Device::Null) {}
    // The steps build on one another: allocators come before the type descriptions, and the
    // descriptions before the handle table that will hold objects of those types. The async heap
    // is process-wide, so it is created here when none exists, and mbOwnAsyncHeap remembers that
    // so TearDown shuts down nothing it did not start.
    void SetUp() override {
        BackendTest::SetUp();
        Memory::InitializeAllocators();
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        mTable = std::make_unique<propset_test::HandleTableScope>();
        rendertest::FreshEffectCache();
        mbOwnAsyncHeap = !AsyncHeap::Exists();
        if (mbOwnAsyncHeap) {
            ASSERT_TRUE(AsyncHeap::Create());
        }
        ASSERT_TRUE(mScheduler.ok);
    }
    // Resources are unloaded while the handle table still exists, since their handles refer into
    // it; mTable.reset() therefore comes after UnloadEverything, and the base fixture, set up
    // first, goes last. Pending property callbacks are flushed before the unload, while the sets
    // they concern can still be there.
    void TearDown() override {
        K7EffectCache::Destroy();
        if (mbOwnAsyncHeap) AsyncHeap::Shutdown();
        PropertySet::FlushPendingCallbacks();
        testsupport::UnloadEverything();
        mTable.reset();
        BackendTest::TearDown();
    }

    // A vertex state of `vertices` positions and 16-bit indices, both with CPU copies.
    static Ptr<K7GFXVertexState> MakeState(uint32_t vertices, uint8_t seed) {
        Ptr<K7GFXVertexState> s(new K7GFXVertexState);
        // Format 3 takes 12 bytes a vertex, three floats, and the fill below relies on that: 4
        // vertices give 48 bytes and 3 give 36. Changing the format here means changing the 12 in
        // the loop and the section sizes the round-trip test expects.
        const Desc pos = {3, 0, 0};
        K7GFXBuffer* b = s->AddVertexBuffer(vertices, &pos, 1, 0, 0, 8);
        auto* bytes = static_cast<uint8_t*>(b->GetCPUData());
        for (uint32_t i = 0; i < vertices * 12; ++i)
            bytes[i] = uint8_t(seed + i);
        Ptr<K7GFXBuffer> index(K7GFXBuffer::CreateIndexBuffer(3, eGFXPlatformFormat_U16, 0));
        // Three 16-bit indices take 6 bytes. Filling them with one byte makes each index the seed
        // repeated: seed 1 gives 0x0101, or 257, which is past the 4 vertices. That does no harm
        // because these states are stored and loaded but never drawn; the seed is there to give
        // the two states different contents.
        std::memset(index->GetCPUData(), seed, 6);
        s->FindOrAddIndexBuffer(index.get());
        s->RebuildVertexLayouts();
        return s;
    }

    // A consistent CPU skinning record for `vertices` vertices with one normal.
    static K7MeshCPUSkinningData* MakeSkinning(uint32_t vertices) {
        // The fields must agree with one another or a read drops the record. One vertex is 12
        // bytes of position, 4 of bone indices and 4 for the one normal, so 20; the weights take 8
        // more and lie in a block of their own after all the vertices. With 4 vertices the weights
        // start at 80 and the data is 4 * 28 = 112 bytes long. The single bit in mVertexStreams[0]
        // matches mNormalCount of 1.
        auto* k = new K7MeshCPUSkinningData;
        k->mPositionFormat = 3;
        k->mWeightFormat = 26;
        k->mNormalFormat = 38;
        k->mVertexStreams[0] = 0x8;
        k->mNormalCount = 1;
        k->mVertexSize = 20;
        k->mWeightSize = 8;
        k->mWeightOffset = vertices * 20;
        k->mData.Allocate(int32_t(vertices * 28), nullptr);
        for (int32_t i = 0; i < k->mData.GetSize(); ++i)
            k->mData.GetData()[i] = uint8_t(i);
        return k;
    }

    // Two levels, two materials (the second embedded in the file), a texture, an override, bones,
    // a transform, CPU skinning, a texture-coordinate transform, two vertex states, occlusion data.
    std::unique_ptr<D3DMesh> MakeMesh() {
        // The values are chosen so that a field lost or swapped in storage shows up: almost none
        // equals its default. Many tests depend on the exact counts, such as 2 levels, 2
        // materials, 1 texture and 2 vertex states, because they pick indices just inside or just
        // past them. The committed fuzz seeds are made from this mesh too, so a change here
        // changes those files.
        auto mesh = std::make_unique<D3DMesh>();
        mesh->mName = "box.d3dmesh";
        mesh->mLightmapGlobalScale = 2.0f;
        mesh->mLODParamCRC = 0x1122334455667788ull;
        K7MeshData& d = mesh->mMeshData;
        // AddDefault returns a pointer to the new element in the array, and a later AddDefault on
        // the same array may move its elements. The first level is therefore filled in completely
        // before the second is added, and the materials below keep the same order.
        K7MeshLOD* lod0 = d.mLODs.AddDefault();
        for (int32_t i = 0; i < 2; ++i) {
            K7MeshBatch* b = lod0->mBatches[0].AddDefault();
            b->mMaterialIndex = i;
            b->mNumIndices = 3;
            // Slot 1 names texture 0 while slot 0 keeps its default of -1, so the round trip
            // covers both a set and an unset slot.
            b->mTextureIndices.mIndex[1] = 0;
        }
        lod0->mBatches[1].AddDefault()->mBatchUsage = Flags(2);
        lod0->mBones.PushBack(Symbol("root"));
        lod0->mPixelSize = 100.0f;
        K7MeshLOD* lod1 = d.mLODs.AddDefault();
        lod1->mBatches[0].AddDefault()->mMaterialIndex = 1;
        lod1->mVertexStateIndex = 1;
        lod1->mDistance = 25.0f;
        K7MeshTexture* t = d.mTextures.AddDefault();
        t->mTextureType = 4;
        t->mhTexture = Handle<K7Texture>(String("wood.d3dtx"));
        t->mNameSymbol = Symbol("wood");
        K7MeshMaterial* a = d.mMaterials.AddDefault();
        a->mhMaterial = Handle<PropertySet>(String("a.prop"));
        a->mBaseMaterialName = Symbol("a");
        K7MeshMaterial* b = d.mMaterials.AddDefault();
        b->mhMaterial = Handle<PropertySet>(String("b.prop"));
        // The flag marks this slot as one whose material travels inside the mesh file. On a read
        // the slot is tied to the entry of mInternalResources with the same name, so the name
        // b.prop here and in the CreateInfo call below must stay equal.
        b->mFlags = Flags(K7MeshMaterial::eFlag_Embedded);
        K7MeshMaterialOverride* o = d.mMaterialOverrides.AddDefault();
        o->mhOverrideMaterial = Handle<PropertySet>(String("c.prop"));
        o->mMaterialIndex = 1;
        for (const char* bone : {"root", "head"})
            d.mBones.AddDefault()->mBoneName = Symbol(bone);
        d.mLocalTransforms.AddDefault()->mCameraFacingType = 2;
        // Bit 70 lies beyond the first 64, so a bit set that stored just its leading words would
        // lose it and fail the round trip.
        d.mMaterialRequirements.mInputs.Set(70);
        d.mVertexStreams[0] = 0x1F;
        d.mVertexCount = 4;
        d.mPropertyKeyBase = Symbol("box");
        d.mFlags = Flags(K7MeshData::eFlag_Skinned | K7MeshData::eFlag_CPUSkinning);
        // The entry's effect type is left at its default, which the round trip expects to come
        // back as 219.
        d.mMeshPreload.AddDefault()->mEntries.AddDefault()->mMaterialCRC = 77;
        // Set 1 gets a transform and the others stay identity, so the read must put it back at the
        // right set. The pair 2.5 and 3.5 is also distinctive enough to be searched for as raw
        // bytes in another test.
        d.mTexCoordTransforms[1].mScale = Vector2(2.5f, 3.5f);
        d.mpCPUSkinningData = MakeSkinning(4);
        d.mVertexStates.push_back(MakeState(4, 1));
        d.mVertexStates.push_back(MakeState(3, 9));

        MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
        HandleBase embedded;
        // The handle's object is a PropertySet made through its type description, as a loader
        // would make one. A test that takes the embedded resource out of the mesh has to delete
        // that object through the same description.
        HandleObjectTable::CreateInfo(embedded, Symbol("b.prop"), setType->New(), setType, false);
        mesh->mInternalResources.PushBack(embedded);
        return mesh;
    }

    // The stream of a mesh written: its default section and its data section.
    struct Stored {
        Bytes mDefault, mAsync;
    };
    // The mesh is taken by non-const reference because writing changes it: mVersion becomes 55.
    // The default section holds the members and the data after them, the async section the
    // contents of the vertex and index buffers.
    static Stored Write(D3DMesh& mesh) {
        MemoryMetaStream w;
        EXPECT_EQ(Perform(mesh, MetaOperation_Serialize, &w), eMetaOp_Succeed);
        return {w.GetBytes(), w.GetBytes(MetaStream::eSection_Async)};
    }
    // The bytes the default serializer writes for the mesh's own members.
    static Bytes MemberBytes(D3DMesh& mesh) {
        MemoryMetaStream w;
        // Calling the default operation directly goes round the mesh's own serializer, so the
        // result stops where the members end. Its length is thus the offset of the
        // embedded-resource count in a full write. Call Write first when the two are compared,
        // because Write sets mVersion and the version is one of the members.
        Meta::GetDefaultOperation(MetaOperation_Serialize)(&mesh, GetMetaClassDescription<D3DMesh>(), nullptr, &w);
        return w.GetBytes();
    }
    // A mesh read from the bytes and finished; the read's result.
    int32_t Read(const Bytes& def, const Bytes& async, D3DMesh* mesh) {
        return ReadFile(BuildStreamBytes(def, {}, async), mesh);
    }
    // A mesh read from a whole file and finished; the read's result.
    int32_t ReadFile(const Bytes& file, D3DMesh* mesh) {
        MetaStream r;
        // A stream that cannot be opened returns -1 before the mesh is touched, so the -1 comes
        // from here and not from the serializer.
        if (!AttachReader(r, file)) return -1;
        const int32_t result = Perform(*mesh, MetaOperation_Serialize, &r);
        // The buffers are made by load jobs, so the wait comes before the local stream goes out of
        // scope and before a caller looks at a buffer. It also runs after a failed read, which may
        // have started some states already, and skips null entries. MetaOperation_SerializeFinish
        // is not performed here; the property-set test does that itself.
        for (const Ptr<K7GFXVertexState>& s : mesh->mMeshData.mVertexStates)
            if (s) s->GetJobOwner().Wait();
        return result;
    }
    // Gives the offset of the first match, or npos. Adding the pattern's size to i, instead of
    // subtracting it from the length, keeps the unsigned comparison right when the pattern is
    // longer than the bytes; an empty pattern matches at 0 if there are any bytes or none.
    static size_t Find(const Bytes& bytes, const Bytes& pattern) {
        for (size_t i = 0; i + pattern.size() <= bytes.size(); ++i)
            if (std::memcmp(bytes.data() + i, pattern.data(), pattern.size()) == 0) return i;
        return std::string::npos;
    }
    // Overwrites four bytes in place and never grows the vector, so offsets computed earlier stay
    // valid. The caller must keep at + 4 within the bytes.
    static void Put32(Bytes& bytes, size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

    jobtest::ScopedScheduler mScheduler{2, 2};
    std::unique_ptr<propset_test::HandleTableScope> mTable;
    bool mbOwnAsyncHeap = false;
};

TEST_F(MeshTest, AWrittenMeshReadsBackWithItsStatesBuffersAndEmbeddedMaterial) {
    std::unique_ptr<D3DMesh> stored = MakeMesh();
    // An old number is set on purpose, so that the 55 found after the write can have come from the
    // write alone.
    stored->mVersion = 3;
    const Stored bytes = Write(*stored);
    EXPECT_EQ(stored->mVersion, 55) << "every write stores the current layout";
    // The two states add up to (48 + 6) + (36 + 6) = 96 bytes.
    EXPECT_EQ(bytes.mAsync.size(), 4u * 12 + 6 + 3 * 12 + 6) << "each state's index, then vertex bytes";

    D3DMesh loaded;
    ASSERT_EQ(Read(bytes.mDefault, bytes.mAsync, &loaded), eMetaOp_Succeed);
    EXPECT_EQ(loaded.mName, stored->mName);
    EXPECT_EQ(loaded.mVersion, 55);
    EXPECT_EQ(loaded.mLightmapGlobalScale, 2.0f);
    EXPECT_EQ(loaded.mLODParamCRC, 0x1122334455667788ull);
    const K7MeshData& d = loaded.mMeshData;
    ASSERT_EQ(d.mLODs.GetSize(), 2);
    EXPECT_EQ(d.mLODs[0].mBatches[0].GetSize(), 2);
    EXPECT_EQ(d.mLODs[0].mBatches[1].GetSize(), 1);
    EXPECT_EQ(d.mLODs[0].mBatches[1][0].mBatchUsage.mFlags, 2u);
    EXPECT_EQ(d.mLODs[0].mBatches[0][1].mMaterialIndex, 1);
    EXPECT_EQ(d.mLODs[0].mBatches[0][1].mTextureIndices.mIndex[0], -1);
    EXPECT_EQ(d.mLODs[0].mBatches[0][1].mTextureIndices.mIndex[1], 0);
    EXPECT_EQ(d.mLODs[0].mBones.GetSize(), 1);
    EXPECT_EQ(d.mLODs[0].mPixelSize, 100.0f);
    EXPECT_EQ(d.mLODs[1].mVertexStateIndex, 1u);
    EXPECT_EQ(d.mLODs[1].mDistance, 25.0f);
    ASSERT_EQ(d.mTextures.GetSize(), 1);
    EXPECT_EQ(d.mTextures[0].mTextureType, 4);
    EXPECT_EQ(d.mTextures[0].mhTexture.GetObjectName(), Symbol("wood.d3dtx"));
    ASSERT_EQ(d.mMaterials.GetSize(), 2);
    EXPECT_EQ(d.mMaterials[0].mhMaterial.GetObjectName(), Symbol("a.prop"));
    ASSERT_EQ(loaded.mInternalResources.GetSize(), 1);
    // Comparing the object infos proves more than comparing names would: both handles must lead to
    // the very same table entry, not to two entries that happen to be called b.prop.
    EXPECT_EQ(d.mMaterials[1].mhMaterial.GetObjectInfo(), loaded.mInternalResources[0].GetObjectInfo())
        << "the embedded slot refers to the material the file carries";
    EXPECT_NE(loaded.mInternalResources[0].GetObjectInfo()->GetLoadedObject(), nullptr);
    EXPECT_EQ(d.mMaterialOverrides.GetSize(), 1);
    EXPECT_EQ(d.mBones.GetSize(), 2);
    EXPECT_EQ(d.mBones[1].mBoneName, Symbol("head"));
    EXPECT_EQ(d.mLocalTransforms[0].mCameraFacingType, 2);
    EXPECT_TRUE(d.mMaterialRequirements.mInputs.Test(70));
    EXPECT_EQ(d.mVertexStreams[0], 0x1Fu);
    EXPECT_EQ(d.mPropertyKeyBase, Symbol("box"));
    EXPECT_EQ(d.mMeshPreload[0].mEntries[0].mMaterialCRC, 77u);
    EXPECT_EQ(d.mMeshPreload[0].mEntries[0].mEffectType, 219u);
    EXPECT_EQ(d.mTexCoordTransforms[1].mScale.y, 3.5f);
    EXPECT_TRUE(d.mTexCoordTransforms[0].IsIdentity());
    ASSERT_TRUE(d.mpCPUSkinningData);
    // 80 is 4 vertices of 20 bytes, and 112 adds 4 weights of 8. A record that failed the read's
    // consistency check would have been dropped, and the assertion above would have stopped the
    // test.
    EXPECT_EQ(d.mpCPUSkinningData->mWeightOffset, 80u);
    EXPECT_EQ(d.mpCPUSkinningData->mData.GetSize(), 112);
    EXPECT_EQ(std::memcmp(d.mpCPUSkinningData->mData.GetData(), stored->mMeshData.mpCPUSkinningData->mData.GetData(),
                          112),
              0);
    ASSERT_EQ(d.mVertexStates.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        K7GFXVertexState* s = d.mVertexStates[i].get();
        // The device buffers are checked after the wait, since the state's load job makes them; 0
        // is the result of a job that went well.
        EXPECT_EQ(s->GetJobOwner().Wait(), 0);
        EXPECT_EQ(s->mpVertexBuffers[0]->mCount, stored->mMeshData.mVertexStates[i]->mpVertexBuffers[0]->mCount);
        EXPECT_NE(s->mpVertexBuffers[0]->GetPlatformBuffer(), nullptr);
        EXPECT_NE(s->mpIndexBuffers[0]->GetPlatformBuffer(), nullptr);
    }
    EXPECT_EQ(d.GetLODVertexState(1), d.mVertexStates[1].get());
    // Starts at -1 so that an operation which succeeds without writing a size is noticed.
    int32_t size = -1;
    EXPECT_EQ(Perform(loaded, MetaOperation_GetSize, &size), eMetaOp_Succeed);
    EXPECT_EQ(size, int32_t(d.GetByteSize()));
    EXPECT_GE(size, int32_t(4 * 12 + 6 + 3 * 12 + 6)) << "the platform sizes of the buffers";
    EXPECT_EQ(loaded.GetOcclusionData(), nullptr);
}

TEST_F(MeshTest, OlderLayoutsReadWithoutTheSectionsTheyLackAndLayoutEighteenFails) {
    // The older layouts carry no embedded resources.
    std::unique_ptr<D3DMesh> stored = MakeMesh();
    for (HandleBase& h : stored->mInternalResources) {
        // The type and the object are fetched before Clear, because an emptied handle no longer
        // leads to either. With the array emptied as well, the write below stores an embedded
        // count of 0 and no resource bodies, which is what makes the fixed offsets after the
        // members hold.
        MetaClassDescription* type = h.GetTypeDescription();
        void* object = h.GetObjectInfo()->GetLoadedObject();
        h.Clear();
        type->Delete(object);
    }
    stored->mInternalResources.Clear();
    const Stored bytes = Write(*stored);
    // This must follow Write, so that both byte strings carry version 55. The assertion below
    // confirms that the full write begins with exactly these bytes; all the cutting in the loop
    // rests on it.
    const Bytes members = MemberBytes(*stored);
    ASSERT_EQ(std::memcmp(bytes.mDefault.data(), members.data(), members.size()), 0);
    // The name's block (its size, its length, its bytes), then the version.
    const size_t versionAt = 8 + std::strlen(stored->mName.c_str());
    // After the members: the embedded count (4), the legacy count (4), the occlusion flag (1).
    const struct {
        // The versions sit on both sides of the changes in layout: 21 has neither the embedded
        // count nor the occlusion flag, 51 has the count alone, 52 has both, and 18 is refused
        // whatever follows.
        int32_t version;
        bool embedded, occlusionFlag;
        int32_t result;
    } cases[] = {
        {21, false, false, eMetaOp_Succeed},
        {51, true, false, eMetaOp_Succeed},
        {52, true, true, eMetaOp_Succeed},
        {18, false, false, eMetaOp_Fail},
    };
    for (const auto& c : cases) {
        Bytes b(members);
        // The name box.d3dmesh has 11 characters, so the version lies at 8 + 11 = 19.
        Put32(b, versionAt, uint32_t(c.version));
        const size_t rest = members.size();
        // The file is put together again piece by piece: members, the embedded count if this
        // version has one, the legacy count, the flag if it has one, then everything from rest + 9
        // on. A piece too many or too few would shift all that follows, and the level and
        // vertex-state counts checked below would not come out.
        if (c.embedded) b.insert(b.end(), bytes.mDefault.begin() + rest, bytes.mDefault.begin() + rest + 4);
        b.insert(b.end(), bytes.mDefault.begin() + rest + 4, bytes.mDefault.begin() + rest + 8);
        if (c.occlusionFlag) b.push_back(bytes.mDefault[rest + 8]);
        b.insert(b.end(), bytes.mDefault.begin() + rest + 9, bytes.mDefault.end());
        D3DMesh loaded;
        EXPECT_EQ(Read(b, bytes.mAsync, &loaded), c.result) << c.version;
        if (c.result != eMetaOp_Succeed) continue;
        EXPECT_EQ(loaded.mVersion, c.version);
        EXPECT_EQ(loaded.mMeshData.mLODs.GetSize(), 2) << c.version;
        EXPECT_EQ(loaded.mMeshData.mVertexStates.size(), 2u) << c.version;
    }
}

TEST_F(MeshTest, OcclusionDataTravelsInItsOwnBlock) {
    std::unique_ptr<D3DMesh> stored = MakeMesh();
    auto* occlusion = new K7OcclusionMeshData;
    ASSERT_TRUE(occlusion->Allocate(2, 4));
    occlusion->mBatches.AddDefault()->mNumTriangles = 2;
    // The mesh takes the object over, so nothing here deletes it. The pointer stays usable for the
    // size comparison below because the stored mesh lives to the end of the test.
    stored->SetOcclusionData(occlusion);
    const Stored bytes = Write(*stored);
    D3DMesh loaded;
    ASSERT_EQ(Read(bytes.mDefault, bytes.mAsync, &loaded), eMetaOp_Succeed);
    ASSERT_NE(loaded.GetOcclusionData(), nullptr);
    EXPECT_EQ(loaded.GetOcclusionData()->mVertexCount, 4u);
    EXPECT_EQ(loaded.GetOcclusionData()->mData.GetSize(), occlusion->mData.GetSize());
    EXPECT_EQ(loaded.GetOcclusionData()->mBatches.GetSize(), 1);
    EXPECT_EQ(loaded.mMeshData.mVertexStates.size(), 2u) << "the mesh data follows the block";
}

TEST_F(MeshTest, TextureSlotsStoreTheSetOnesEndedByMinusOneAndATruncatedListFails) {
    K7MeshTextureIndices indices;
    indices.mIndex[1] = 5;
    MemoryMetaStream w;
    ASSERT_EQ(Perform(indices, MetaOperation_Serialize, &w), eMetaOp_Succeed);
    // A slot is stored as its number followed by its texture index, and -1 in place of a slot
    // number ends the list. With slot 1 holding 5 and slot 0 unset, the words are 1, 5, -1.
    Bytes expected = golden::U32(1);
    for (const Bytes& part : {golden::U32(5), golden::U32(uint32_t(-1))})
        expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_EQ(w.GetBytes(), expected);

    // The words 0, 2, 7, 9, 1, 3, -1 read as slot 0 = 2, slot 7 = 9, slot 1 = 3 and the end; slot
    // 7 does not exist, so its value is consumed and dropped and the pairs after it stay aligned.
    // A list that runs out of bytes fails but keeps the pairs already read, which is why the case
    // without a terminator still expects 2 in slot 0.
    const struct {
        const char* label;
        std::vector<uint32_t> words;
        int32_t result, slot0, slot1;
    } cases[] = {
        {"slot 1 only", {1, 5, uint32_t(-1)}, eMetaOp_Succeed, -1, 5},
        {"both, slot 7 dropped", {0, 2, 7, 9, 1, 3, uint32_t(-1)}, eMetaOp_Succeed, 2, 3},
        {"no terminator", {0, 2}, eMetaOp_Fail, 2, -1},
        {"no index", {0}, eMetaOp_Fail, -1, -1},
    };
    for (const auto& c : cases) {
        Bytes b;
        for (uint32_t word : c.words) {
            const Bytes part = golden::U32(word);
            b.insert(b.end(), part.begin(), part.end());
        }
        MemoryMetaStream r(b);
        K7MeshTextureIndices read;
        EXPECT_EQ(Perform(read, MetaOperation_Serialize, &r), c.result) << c.label;
        EXPECT_EQ(read.mIndex[0], c.slot0) << c.label;
        EXPECT_EQ(read.mIndex[1], c.slot1) << c.label;
    }
}

TEST_F(MeshTest, ReadIndicesPastTheirArraysAreClearedAndALevelWithoutItsStateIsNotDrawable) {
    std::unique_ptr<D3DMesh> stored = MakeMesh();
    K7MeshData& d = stored->mMeshData;
    // The mesh has 2 materials, 1 texture and 2 vertex states, so 7, 3, 9 and the state index 2
    // are past the end, and -4 covers the negative side. State index 2 is the first bad value,
    // which catches a check that is off by one.
    d.mLODs[0].mBatches[0][0].mMaterialIndex = 7;
    d.mLODs[0].mBatches[0][1].mTextureIndices.mIndex[0] = 3;
    d.mLODs[0].mBatches[1][0].mMaterialIndex = -4;
    d.mMaterialOverrides[0].mMaterialIndex = 9;
    d.mLODs[1].mVertexStateIndex = 2;
    const Stored bytes = Write(*stored);
    D3DMesh loaded;
    ASSERT_EQ(Read(bytes.mDefault, bytes.mAsync, &loaded), eMetaOp_Succeed);
    const K7MeshData& l = loaded.mMeshData;
    EXPECT_EQ(l.mLODs[0].mBatches[0][0].mMaterialIndex, -1);
    EXPECT_EQ(l.mLODs[0].mBatches[0][1].mMaterialIndex, 1) << "a correct index stays";
    EXPECT_EQ(l.mLODs[0].mBatches[0][1].mTextureIndices.mIndex[0], -1);
    EXPECT_EQ(l.mLODs[0].mBatches[0][1].mTextureIndices.mIndex[1], 0);
    EXPECT_EQ(l.mLODs[0].mBatches[1][0].mMaterialIndex, -1);
    EXPECT_EQ(l.mMaterialOverrides[0].mMaterialIndex, uint32_t(-1));
    // Unlike the material and texture indices, the state index is not reset, so code that wants a
    // level's state has to go through GetLODVertexState and handle null. The same null comes back
    // for level 2, which does not exist in a mesh of two levels.
    EXPECT_EQ(l.mLODs[1].mVertexStateIndex, 2u) << "kept as read";
    EXPECT_EQ(l.GetLODVertexState(1), nullptr);
    EXPECT_EQ(l.GetLODVertexState(0), l.mVertexStates[0].get());
    EXPECT_EQ(l.GetLODVertexState(2), nullptr);
    EXPECT_GE(mLog.Count("is not drawn"), 1);
}

TEST_F(MeshTest, AnInconsistentCpuSkinningRecordIsDroppedWithItsFlag) {
    // The expected layout follows from the fields. Half-float positions take 8 bytes, so 8 + 4 + 4
    // = 16 is right, and the weights may stay at 80 even though the vertices now end at 64. The
    // offset 60 falls inside the 80 bytes of vertices. The offset 0xFFFFFFF0 plus 32 bytes of
    // weights wraps to 16 in 32-bit arithmetic, so a bounds check done that way would accept it.
    const struct {
        const char* label;
        void (*change)(K7MeshCPUSkinningData&);
        bool kept;
    } cases[] = {
        {"consistent", [](K7MeshCPUSkinningData&) {}, true},
        {"half-float positions", [](K7MeshCPUSkinningData& k) { k.mPositionFormat = 6, k.mVertexSize = 16; }, true},
        {"position format 4", [](K7MeshCPUSkinningData& k) { k.mPositionFormat = 4; }, false},
        {"normal count past the streams", [](K7MeshCPUSkinningData& k) { k.mNormalCount = 2, k.mVertexSize = 24; },
         false},
        {"four normals", [](K7MeshCPUSkinningData& k) { k.mVertexStreams[0] = 0x38, k.mNormalCount = 4; }, false},
        {"vertex size", [](K7MeshCPUSkinningData& k) { k.mVertexSize = 24; }, false},
        {"weight size", [](K7MeshCPUSkinningData& k) { k.mWeightSize = 16; }, false},
        {"weights inside the vertices", [](K7MeshCPUSkinningData& k) { k.mWeightOffset = 60; }, false},
        {"weights past the data", [](K7MeshCPUSkinningData& k) { k.mWeightOffset = 0xFFFFFFF0u; }, false},
        {"data too short", [](K7MeshCPUSkinningData& k) { k.mData.Allocate(100, nullptr); }, false},
    };
    for (const auto& c : cases) {
        std::unique_ptr<D3DMesh> stored = MakeMesh();
        // A new mesh is built for each case, so one change cannot carry over into the next.
        c.change(*stored->mMeshData.mpCPUSkinningData);
        const Stored bytes = Write(*stored);
        D3DMesh loaded;
        // The read succeeds in all cases: a bad record costs the mesh its CPU skinning but not its
        // other data. The record and its flag go together, while the general skinned flag stays.
        ASSERT_EQ(Read(bytes.mDefault, bytes.mAsync, &loaded), eMetaOp_Succeed) << c.label;
        EXPECT_EQ(bool(loaded.mMeshData.mpCPUSkinningData), c.kept) << c.label;
        EXPECT_EQ(loaded.mMeshData.mFlags.Test(K7MeshData::eFlag_CPUSkinning), c.kept) << c.label;
        EXPECT_TRUE(loaded.mMeshData.mFlags.Test(K7MeshData::eFlag_Skinned)) << c.label;
        EXPECT_EQ(loaded.mMeshData.mVertexStates.size(), 2u) << c.label << ": the rest is read";
    }
}

TEST_F(MeshTest, StoredCountsAndSetsOutsideTheMeshFailTheRead) {
    std::unique_ptr<D3DMesh> stored = MakeMesh();
    // Set 1 returns to identity so that set 3 holds the one transform worth storing. The stored
    // list is then a count, the set number and the scale, which puts the set number at setAt - 4
    // and the count at setAt - 8. With a second transform stored before it, setAt - 8 would no
    // longer be the count.
    stored->mMeshData.mTexCoordTransforms[1] = K7MeshTexCoordTransform();
    stored->mMeshData.mTexCoordTransforms[3].mScale = Vector2(2.5f, 3.5f);
    const Stored bytes = Write(*stored);
    const Bytes members = MemberBytes(*stored);
    Bytes scale = golden::F32(2.5f);
    const Bytes y = golden::F32(3.5f);
    scale.insert(scale.end(), y.begin(), y.end());
    const size_t setAt = Find(bytes.mDefault, scale);
    ASSERT_NE(setAt, std::string::npos);
    const struct {
        const char* label;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"texture-coordinate set 4", setAt - 4, 4},
        {"a negative embedded count", members.size(), uint32_t(-1)},
        {"an embedded count past the bytes", members.size(), 0x7FFFFFFF},
        {"a transform count past the bytes", setAt - 8, 0x7FFFFFFF},
    };
    for (const auto& c : cases) {
        Bytes b = bytes.mDefault;
        Put32(b, c.at, c.value);
        D3DMesh loaded;
        EXPECT_EQ(Read(b, bytes.mAsync, &loaded), eMetaOp_Fail) << c.label;
        // A mesh left half read must still be able to empty itself, and the destructor then runs
        // on the cleared mesh.
        loaded.Clear();
    }
    D3DMesh good;
    EXPECT_EQ(Read(bytes.mDefault, bytes.mAsync, &good), eMetaOp_Succeed);
    EXPECT_EQ(good.mMeshData.mTexCoordTransforms[3].mScale.x, 2.5f);
    for (uint32_t set : {0u, 1u, 2u})
        EXPECT_TRUE(good.mMeshData.mTexCoordTransforms[set].IsIdentity()) << set;
}

TEST_F(MeshTest, AnEmbeddedResourceOfUnknownTypeIsSkippedAndItsSlotKeepsItsHandle) {
    std::unique_ptr<D3DMesh> stored = MakeMesh();
    Bytes bytes = Write(*stored).mDefault;
    const Bytes members = MemberBytes(*stored);
    // Count, name Symbol, type Symbol: the type follows the count and the name.
    const size_t typeAt = members.size() + 4 + 8;
    // The type Symbol is 8 bytes, replaced here in two halves by a value that matches no
    // registered type.
    Put32(bytes, typeAt, 0xDEADBEEF);
    Put32(bytes, typeAt + 4, 0x01234567);
    D3DMesh loaded;
    // The mesh is written a second time for its async section, which is the same as in the first
    // write because nothing in the mesh changed in between.
    ASSERT_EQ(Read(bytes, Write(*stored).mAsync, &loaded), eMetaOp_Succeed);
    EXPECT_EQ(loaded.mInternalResources.GetSize(), 0);
    EXPECT_EQ(loaded.mMeshData.mMaterials[1].mhMaterial.GetObjectName(), Symbol("b.prop"));
    EXPECT_EQ(loaded.mMeshData.mLODs.GetSize(), 2) << "the rest of the file is read";
    EXPECT_GE(mLog.Count("unknown type"), 1);
}

TEST_F(MeshTest, OverridesMatchSlotAndHandleAndPropertyKeysContinueTheBase) {
    std::unique_ptr<D3DMesh> mesh = MakeMesh();
    // The override made by MakeMesh is c.prop on slot 1, and a match needs both parts: the right
    // handle on slot 0 fails, and so does another handle on slot 1. An empty handle matches
    // nothing.
    const Handle<PropertySet> c(String("c.prop")), a(String("a.prop"));
    EXPECT_TRUE(mesh->HasMaterialOverride(1, c));
    EXPECT_FALSE(mesh->HasMaterialOverride(0, c)) << "no override names slot 0";
    EXPECT_FALSE(mesh->HasMaterialOverride(1, a)) << "a handle none of the slot's overrides hold";
    EXPECT_FALSE(mesh->HasMaterialOverride(1, Handle<PropertySet>()));

    // The key is computed from the base's Symbol alone, without its text, yet it must equal the
    // Symbol of the whole string: box with Visible gives the Symbol of "box - Visible". The empty
    // base checks that the continuation also holds from the start.
    const struct {
        const char* base;
        const char* suffix;
    } keys[] = {{"box", "Visible"}, {"Body_Mat", "Material Override"}, {"", "LightEnv Group"}};
    for (const auto& k : keys) {
        const std::string whole = std::string(k.base) + " - " + k.suffix;
        EXPECT_EQ(MakeMeshPropertyKey(Symbol(k.base), k.suffix), Symbol(whole.c_str())) << whole;
    }
}

TEST_F(MeshTest, AFinishedReadMakesTheMeshPropertySetOnceWithItsDefaults) {
    std::unique_ptr<D3DMesh> stored = MakeMesh();
    // The second material gets a base name and a separate render-texture name so that the key
    // checks below can tell which of the two a key is built from.
    stored->mMeshData.mMaterials[1].mBaseMaterialName = Symbol("b");
    stored->mMeshData.mMaterials[1].mLegacyRenderTextureProperty = Symbol("screen");
    const Stored bytes = Write(*stored);
    // Does what Read does and then finishes the load while the stream is still alive, since
    // finishing is what makes the property set. The ASSERT macros need a function that returns
    // void, and a failure leaves the lambda but not the test.
    auto load = [&](D3DMesh* mesh) {
        MetaStream r;
        ASSERT_TRUE(AttachReader(r, BuildStreamBytes(bytes.mDefault, {}, bytes.mAsync)));
        ASSERT_EQ(Perform(*mesh, MetaOperation_Serialize, &r), eMetaOp_Succeed);
        for (const Ptr<K7GFXVertexState>& s : mesh->mMeshData.mVertexStates)
            if (s) s->GetJobOwner().Wait();
        ASSERT_EQ(Perform(*mesh, MetaOperation_SerializeFinish, &r), eMetaOp_Succeed);
    };
    D3DMesh first;
    load(&first);
    Handle<PropertySet> found;
    // The set is looked up by its resource name, which includes the quotation marks around the
    // mesh name, and must turn out to be the one the mesh itself holds.
    HandleObjectTable::FindHandle(found,
                                  ResourceAddress(Symbol("\"box.d3dmesh\" Mesh Properties"), eResourceAddress_Cache));
    ASSERT_FALSE(found.IsEmpty());
    EXPECT_EQ(found.GetObjectInfo(), first.GetMeshProperties().GetObjectInfo());
    auto* set = static_cast<PropertySet*>(found.GetObjectInfo()->GetLoadedObject());
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->mPropertyFlags.Test(PropertySet::eGenerated));
    EXPECT_EQ(set->GetKeyCount(), 2 + 2 * 6) << "visibility, lighting, six keys a material";
    // The variables start with values that differ from the defaults, false here and 5 for the
    // group below, so a lookup that leaves its output alone cannot pass.
    bool visible = false;
    EXPECT_TRUE(set->GetKeyValue(MakeMeshPropertyKey(Symbol("box"), "Visible"), visible, PropertySet::eSearch_Local));
    EXPECT_TRUE(visible);
    EnumK7LightEnvGroup group(5);
    EXPECT_TRUE(set->GetKeyValue(MakeMeshPropertyKey(Symbol("b"), "LightEnv Group"), group, PropertySet::eSearch_Local));
    EXPECT_EQ(group.mVal, -1);
    // The lighting settings' defaults, read through their description.
    PropertySet::KeyInfo* lighting = set->FindLocalKey(Symbol(0xB8459793CE36A468ull));
    ASSERT_NE(lighting, nullptr);
    MetaClassDescription* lightingType = lighting->GetType();
    ASSERT_EQ(lightingType, MetaClassDescription::FindByTypeSymbol(Symbol("EnlightenModule::EnlightenMeshSettings")));
    MetaMemberDescription* uvMember = lightingType->GetMemberDescription("mAutoUVSettings");
    ASSERT_NE(uvMember, nullptr);
    // The settings have no C++ type here, so members are found by adding offsets to the start of
    // the value: first the offset of mAutoUVSettings for members nested in it, then the member's
    // own.
    const auto* value = static_cast<const uint8_t*>(lighting->GetValue());
    const struct {
        bool inUV;
        const char* member;
        float value;  // the float, or the enumeration's value
    } kLighting[] = {
        {false, "mEnlightenLightingMode", 0}, {false, "mEnlightenQuality", 4}, {true, "mSimplificationMode", 2},
        {true, "mMaxDistance", 0.5f},         {true, "mMaxInitialNormalDeviation", 30.0f},
        {true, "mMaxGeneralNormalDeviation", 60.0f}, {true, "mExpansionFactor", 0.6f},
        {true, "mSignificantAreaRatio", 0.1f},
    };
    for (const auto& k : kLighting) {
        MetaClassDescription* owner = k.inUV ? uvMember->mMemberType : lightingType;
        MetaMemberDescription* m = owner->GetMemberDescription(k.member);
        ASSERT_NE(m, nullptr) << k.member;
        const uint8_t* at = value + (k.inUV ? uvMember->mOffset : 0) + m->mOffset;
        // Members that are not floats are read as 32-bit enumeration values. The start value -9 is
        // not among the expected ones, so it cannot be mistaken for a stored default.
        if (m->mMemberType == GetMetaClassDescription<float>()) {
            float value = 0.0f;
            std::memcpy(&value, at, 4);
            EXPECT_EQ(value, k.value) << k.member;
        } else {
            int32_t value = -9;
            std::memcpy(&value, at, 4);
            EXPECT_EQ(value, int32_t(k.value)) << k.member;
        }
    }
    // The override key uses the material's base name, while the render keys use the legacy name if
    // there is one: for the second material they appear under screen and not under b. The first
    // material has no legacy name, so its render keys fall back to a.
    const struct {
        const char* base;
        const char* suffix;
        bool present;
    } keys[] = {
        {"b", "Material Override", true},      {"screen", "Render Scene", true}, {"screen", "Render Clear Color", true},
        {"b", "Render Scene", false},          {"a", "Render Camera", true},     {"a", "Render Resolution", true},
    };
    for (const auto& k : keys)
        EXPECT_EQ(set->ExistKey(MakeMeshPropertyKey(Symbol(k.base), k.suffix), false), k.present)
            << k.base << " - " << k.suffix;

    bool changed = false;
    // Changing a value between the loads is what makes the second half of the test mean something:
    // had the second load written the defaults again, Visible would be true once more.
    set->SetKeyValue(MakeMeshPropertyKey(Symbol("box"), "Visible"), changed);
    D3DMesh second;
    load(&second);
    EXPECT_EQ(second.GetMeshProperties().GetObjectInfo(), found.GetObjectInfo()) << "one set a mesh name";
    EXPECT_TRUE(set->GetKeyValue(MakeMeshPropertyKey(Symbol("box"), "Visible"), visible, PropertySet::eSearch_Local));
    EXPECT_FALSE(visible) << "the second load writes no defaults";
}

TEST_F(MeshTest, DefaultsAreThoseReadsKeepAndClearEmptiesTheMesh) {
    // Unset indices are -1 rather than 0, because 0 is a valid index and would tie a new batch to
    // the first material and texture.
    const K7MeshBatch batch;
    EXPECT_EQ(batch.mMaterialIndex, -1);
    EXPECT_EQ(batch.mTextureIndices.mIndex[0], -1);
    EXPECT_EQ(batch.mTextureIndices.mIndex[1], -1);
    EXPECT_EQ(K7MeshTexture().mTextureType, -1);
    EXPECT_EQ(K7MeshEffectPreload().mEffectQuality, -1);
    EXPECT_EQ(K7MeshEffectPreloadEntry().mEffectType, 219u);
    const K7MeshData fresh;
    EXPECT_EQ(fresh.mPositionScale.x, 1.0f);
    EXPECT_TRUE(fresh.mTexCoordTransforms[3].IsIdentity());
    const D3DMesh mesh;
    EXPECT_EQ(mesh.mLightmapGlobalScale, 1.0f);
    EXPECT_EQ(GetMetaClassDescription<D3DMesh>()->mExtension, std::string("d3dmesh"));

    // The mesh holds levels, states, a skinning record, flags and an embedded resource, so the
    // checks below would catch a member that Clear forgot.
    std::unique_ptr<D3DMesh> full = MakeMesh();
    full->Clear();
    EXPECT_EQ(full->mMeshData.mLODs.GetSize(), 0);
    EXPECT_TRUE(full->mMeshData.mVertexStates.empty());
    EXPECT_FALSE(full->mMeshData.mpCPUSkinningData);
    EXPECT_EQ(full->mMeshData.mFlags.mFlags, 0u);
    EXPECT_EQ(full->mInternalResources.GetSize(), 0);
}

TEST_F(MeshTest, BatchFeatureBitsFollowTheTextureSlotsUsageAndSkinning) {
    // This bit depends on the render configuration and not on the batch, so it is worked out once
    // and added to every expected value.
    const uint32_t ao = RenderConfig::IsAmbientOcclusionEnabled() ? 0x100u : 0u;
    // Slot 0 adds 0x10, and slot 1 adds 0x20 but needs slot 0 as well; texture 0 counts as set.
    // Usage bit 0 adds 0x2, usage bit 1 adds 0x4 when bit 0 is there too, and mesh flag 0x10 or
    // 0x20 adds 0x8 to a batch with usage bit 0. In the third row that makes 0x10 + 0x2 + 0x4 +
    // 0x8 = 0x1E besides the configuration's bit.
    const struct {
        int32_t slot0, slot1;
        uint32_t usage, meshFlags, start, expected;
    } cases[] = {
        {-1, 3, 2, 0, 0, ao},                  // slot 1 alone and usage bit 1 alone add nothing
        {-1, -1, 1, 0x20, 0, ao | 0x2 | 0x8},  // usage bit 0 on a compute-skinned mesh
        {4, -1, 3, 0x10, 0, ao | 0x10 | 0x2 | 0x4 | 0x8},
        {0, 1, 0, 0x1, 0x40000000, 0x40000000 | ao | 0x10 | 0x20},  // bits already set stay
        {-1, -1, 1, 0x1, 0, ao | 0x2},
    };
    for (const auto& c : cases) {
        K7MeshData mesh;
        mesh.mFlags = Flags(c.meshFlags);
        K7MeshBatch batch;
        batch.mTextureIndices.mIndex[0] = c.slot0;
        batch.mTextureIndices.mIndex[1] = c.slot1;
        batch.mBatchUsage = Flags(c.usage);
        // The function adds to the caller's word instead of assigning it, so the word has to start
        // from a known value.
        uint32_t word = c.start;
        GetBatchMaterialFeatures(&word, mesh, batch);
        EXPECT_EQ(word, c.expected) << c.slot0 << "," << c.slot1 << " usage " << c.usage;
    }
}

TEST_F(MeshTest, TheLevelForAScreenSizeIsTheFirstWhoseNextLevelIsSmaller) {
    K7MeshData mesh;
    EXPECT_EQ(mesh.FindLODForPixelSize(10.0f), 0) << "no level";
    mesh.mLODs.AddDefault()->mPixelSize = 500.0f;
    EXPECT_EQ(mesh.FindLODForPixelSize(1.0f), 0) << "one level";
    mesh.mLODs.AddDefault()->mPixelSize = 100.0f;
    mesh.mLODs.AddDefault()->mPixelSize = 50.0f;
    // With levels of 500, 100 and 50, a size of 150 stops at level 0 because the next level's 100
    // is smaller. At 75 the 100 is not smaller but the 50 is, giving level 1. The comparison is
    // strict, so exactly 100 also gives level 1. A NaN compares false throughout and ends at the
    // last level, 2.
    const struct {
        float size;
        int32_t lod;
    } cases[] = {{150.0f, 0}, {75.0f, 1}, {100.0f, 1}, {10.0f, 2}, {std::nanf(""), 2}};
    for (const auto& c : cases)
        EXPECT_EQ(mesh.FindLODForPixelSize(c.size), c.lod) << c.size;
}

TEST_F(MeshTest, ABatchSetsUpItsDrawCallUnlessItHasNoIndices) {
    GFXDrawCall draw;
    // 9 is a marker the function never sets for these batches, so finding it afterwards shows that
    // the call was left alone. The same draw object is reused below to show that a batch with
    // indices fills all the fields.
    draw.mPrimitiveType = 9;
    K7MeshBatch batch;
    batch.mStartIndex = 30;
    SetupBatchDrawCall(draw, batch);
    EXPECT_EQ(draw.mPrimitiveType, 9) << "no indices: the call is left as it was";
    EXPECT_EQ(draw.mStartIndex, 0u);
    batch.mNumIndices = 12;
    batch.mMinVertIndex = 4;
    batch.mMaxVertIndex = 40;
    batch.mBaseIndex = 100;
    SetupBatchDrawCall(draw, batch);
    EXPECT_EQ(draw.mPrimitiveType, 4);
    EXPECT_EQ(draw.mMinVertex, 4);
    EXPECT_EQ(draw.mMaxVertex, 40);
    EXPECT_EQ(draw.mVertexOffset, 100u) << "the base index is the draw's vertex offset";
    EXPECT_EQ(draw.mStartIndex, 30u);
    EXPECT_EQ(draw.mIndexCount, 12u);
    EXPECT_EQ(draw.mInstanceCount, 1);
    batch.mBatchUsage = Flags(0x8);
    SetupBatchDrawCall(draw, batch);
    EXPECT_EQ(draw.mPrimitiveType, 5) << "a strip";
}

TEST_F(MeshTest, APreloadNameAddsTheDynamicFeaturesFromFiftyFourAndOneQuality) {
    K7MeshEffectPreloadEntry entry;
    entry.mEffectType = 3;
    entry.mStaticEffectFeatures.Set(2);
    entry.mMaterialCRC = 0xABCDEF;
    // Dynamic feature n becomes effect feature 54 + n, so bits 0 and 5 turn into 54 and 59 next to
    // the static feature 2. The preload function takes the quality as a number, 2, while
    // MakeEffectName takes a mask, hence 1 << 2 below.
    BitSetBase<1> dynamic;
    dynamic.Set(0);
    dynamic.Set(5);
    char made[512], expected[512];
    const int32_t n = MakeMeshPreloadEffectName(entry, made, sizeof made, dynamic, 2);
    K7EffectFeatures features;
    features.Set(2);
    features.Set(54);
    features.Set(59);
    const uint32_t quality[1] = {1u << 2};
    const int32_t m = MakeEffectName(expected, sizeof expected, 3, features, quality, 0xABCDEF, false, "");
    EXPECT_EQ(n, m);
    EXPECT_STREQ(made, expected);
}

TEST_F(MeshTest, DependenciesAreTheTexturesAndMaterialsAMeshNames) {
    std::unique_ptr<D3DMesh> mesh = MakeMesh();
    EXPECT_TRUE(mesh->mMeshData.HasTextureWithName(Symbol("wood.d3dtx")));
    EXPECT_FALSE(mesh->mMeshData.HasTextureWithName(Symbol("a.prop")));
    // The override's c.prop is missing from the expected set on purpose, since overrides are not
    // collected as dependencies.
    std::set<Symbol> names;
    mesh->mMeshData.CollectDependencies(&names);
    const std::set<Symbol> expected = {Symbol("wood.d3dtx"), Symbol("a.prop"), Symbol("b.prop")};
    EXPECT_EQ(names, expected) << "materials that cannot be loaded add only their names";
    K7MaterialRequirements requirements;
    AccumulateMeshMaterialRequirements(&requirements, mesh->mMeshData, ~0u);
    EXPECT_EQ(requirements.mPasses[0] | requirements.mChannels[0] | requirements.mInputs[0], 0u)
        << "no material data: nothing accumulates";
}

// A skinned OBJ: four corners, two bones named by weights; corners 3 and 4 carry none.
constexpr char kSkinnedObj[] = R"(v 0 0 0
v 1 0 0
v 0 1 0
v 1 1 0
vn 0 0 1
vt 0.5 0.25
usemtl skin
f 1/1/1 2/1/1 3/1/1
f -3/1/1 -1/1/1 -2/1/1
vw 1 hip 3
vw 1 knee 1
vw 2 knee 2
)";

TEST_F(MeshTest, TheBuilderMakesASkinnedMeshEverySkinningModeDraws) {
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(BuildMeshFromObj(kSkinnedObj, "leg.d3dmesh", &file, &error)) << error;
    // Taking the log empties it, so the log taken at the end holds nothing from before this mesh
    // was loaded.
    gpu::NullDevice::From(GpuDevice())->TakeCallLog();
    D3DMesh mesh;
    ASSERT_EQ(ReadFile(Bytes(file.begin(), file.end()), &mesh), eMetaOp_Succeed);
    const K7MeshData& d = mesh.mMeshData;
    EXPECT_EQ(mesh.mName, String("leg.d3dmesh"));
    EXPECT_EQ(d.mFlags.mFlags, 0x31u);
    EXPECT_EQ(d.mVertexCount, 4u);
    ASSERT_EQ(d.mBones.GetSize(), 2);
    EXPECT_EQ(d.mBones[0].mBoneName, Symbol("hip"));
    EXPECT_EQ(d.mBones[1].mBoneName, Symbol("knee"));
    // Only corners that name a bone are counted: hip has corner 1, knee has corners 1 and 2.
    // Corners 3 and 4 follow hip for want of weights but do not add to its count.
    EXPECT_EQ(d.mBones[0].mNumVerts, 1);
    EXPECT_EQ(d.mBones[1].mNumVerts, 2);
    ASSERT_EQ(d.mLODs.GetSize(), 1);
    ASSERT_EQ(d.mLODs[0].mBones.GetSize(), 2);
    EXPECT_EQ(d.mLODs[0].mBones[1], Symbol("knee"));
    ASSERT_EQ(d.mLODs[0].mBatches[0].GetSize(), 1);
    EXPECT_EQ(d.mLODs[0].mBatches[0][0].mNumPrimitives, 2u);
    // With four positions read so far, -3, -1 and -2 mean corners 2, 4 and 3. Both triangles
    // therefore share the same four vertices, and the highest index is 3.
    EXPECT_EQ(d.mLODs[0].mBatches[0][0].mMaxVertIndex, 3u) << "negative indices count back";
    EXPECT_EQ(d.mLODs[0].mBatches[0][0].mBatchUsage.mFlags, 0x1u)
        << "skinned: its programs take skinned positions";
    ASSERT_TRUE(d.mpCPUSkinningData) << "the read keeps the record: it is consistent";
    EXPECT_EQ(d.mpCPUSkinningData->mVertexSize, 20u);
    EXPECT_EQ(d.mpCPUSkinningData->mWeightOffset, 80u);

    ASSERT_EQ(d.mVertexStates.size(), 1u);
    K7GFXVertexState* state = d.mVertexStates[0].get();
    EXPECT_EQ(state->GetJobOwner().Wait(), 0);
    EXPECT_EQ(state->mVertexBufferCount, 6u) << "with the smooth normals";
    // The compute skinning input each stream is (-1: none): positions, weights and indices,
    // the normal as the first extra stream; every one readable through a raw view.
    const struct {
        int32_t kind;
        int32_t format;
        int32_t skinningInput;
    } kAttributes[] = {{0, 3, 0}, {1, 3, 3}, {6, 2, -1}, {3, 26, 1}, {4, 32, 2}};
    for (const auto& a : kAttributes) {
        const int32_t slot = state->FindAttribute(a.kind, 0);
        ASSERT_GE(slot, 0) << a.kind;
        EXPECT_EQ(state->mAttributes[slot].mFormat, a.format) << a.kind;
        K7GFXBuffer* buffer = state->FindAttributeBufferWithUsage(0x8, a.kind, 0);
        ASSERT_NE(buffer, nullptr) << a.kind << ": stored with its CPU data";
        EXPECT_NE(buffer->GetPlatformBuffer(), nullptr) << a.kind;
        // Streams that skinning does not read have -1 here and skip the check; in the table that
        // is the texture coordinates.
        if (a.skinningInput >= 0) {
            EXPECT_TRUE(K7MeshSkinningCompute::IsReadableInput(uint32_t(a.skinningInput), buffer->mBufferUsage,
                                                               a.format))
                << a.kind << ": usage 0x" << std::hex << buffer->mBufferUsage;
        }
    }
    // The blend indices and weights: unused influences name bone 255, weights are scaled to
    // sum to 1, a corner without weights follows the first bone whole. The GPU buffers are
    // made from the bytes the CPU skinning record carries too.
    const uint8_t kBones[4][4] = {{0, 1, 255, 255}, {1, 255, 255, 255}, {0, 255, 255, 255}, {0, 255, 255, 255}};
    // Corner 1 has weights 3 and 1, which become 3/4 and 1/4; corner 2 has a single weight of 2,
    // which becomes 1.
    const float kWeights[4][2] = {{0.75f, 0.25f}, {1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}};
    const uint8_t* record = d.mpCPUSkinningData->mData.GetData();
    for (uint32_t v = 0; v < 4; ++v) {
        // A vertex in the record is 20 bytes with the bone indices at byte 12, after the position;
        // the weights follow all four vertices, at 80, with 8 bytes each. Weights are compared
        // with a tolerance because their packed format rounds them.
        EXPECT_EQ(std::memcmp(record + 20 * v + 12, kBones[v], 4), 0) << v;
        float w[4] = {};
        ReadVertexValue(record + 80 + 8 * v, w, 26);
        EXPECT_NEAR(w[0], kWeights[v][0], 1e-4f) << v;
        EXPECT_NEAR(w[1], kWeights[v][1], 1e-4f) << v;
    }
    const std::string log = gpu::NullDevice::From(GpuDevice())->TakeCallLog();
    char expected[2][20];
    // The null device logs a CRC of uploaded data, so finding these values proves that the right
    // bytes reached a buffer: 16 bytes of bone indices and 4 * 8 = 32 bytes of weights, in buffers
    // of their own and not interleaved.
    std::snprintf(expected[0], sizeof expected[0], "crc=%08x", gpu::Crc32(kBones, sizeof kBones));
    std::snprintf(expected[1], sizeof expected[1], "crc=%08x", gpu::Crc32(record + 80, 32));
    for (const char* crc : expected)
        EXPECT_NE(log.find(crc), std::string::npos) << crc << "\n" << log;
}

// demo/'s crate: a cube whose sides and top use the demo's two materials.
TEST_F(MeshTest, TheDemoCrateBuildsWithItsTwoMaterials) {
    std::ifstream in(std::string(QV_DEMO_FOLDER) + "/meshes/crate.obj");
    ASSERT_TRUE(in);
    const std::string obj((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(BuildMeshFromObj(obj, "crate.d3dmesh", &file, &error)) << error;
    D3DMesh mesh;
    ASSERT_EQ(ReadFile(Bytes(file.begin(), file.end()), &mesh), eMetaOp_Succeed);
    const K7MeshData& d = mesh.mMeshData;
    // A cube has 8 positions, but its corners do not share a vertex where the faces' normals
    // differ, so 6 faces of 4 corners give 24.
    EXPECT_EQ(d.mVertexCount, 24u);
    EXPECT_EQ(d.mFlags.mFlags, 0u) << "no weights: not skinned";
    ASSERT_EQ(d.mMaterials.GetSize(), 2);
    EXPECT_EQ(d.mMaterials[0].mhMaterial.GetObjectName(), Symbol("town_cobblestone.prop"));
    EXPECT_EQ(d.mMaterials[1].mhMaterial.GetObjectName(), Symbol("lantern_glass.prop"));
    ASSERT_EQ(d.mLODs.GetSize(), 1);
    ASSERT_EQ(d.mLODs[0].mBatches[0].GetSize(), 2);
    for (const K7MeshBatch& batch : d.mLODs[0].mBatches[0])
        EXPECT_EQ(batch.mBatchUsage.mFlags, 0u);
    ASSERT_EQ(d.mVertexStates.size(), 1u);
    EXPECT_EQ(d.mVertexStates[0]->GetJobOwner().Wait(), 0);
    EXPECT_EQ(d.mVertexStates[0]->mVertexBufferCount, 4u) << "positions, normals, smooth normals, coordinates";
    EXPECT_EQ(d.mBoundingBox.mMax.x, 1.0f);
}

// The smooth normals (the second normal stream, slot 5), which the toon
// outline pushes its hull along: every vertex at a position takes the
// normalized sum of the distinct normals there, so the faces of a
// hard-edged box keep meeting at their edges once pushed out; a position
// whose normals cancel keeps each vertex's own; a mesh without normals has
// no such stream (the engine copies the normal there for it).
TEST_F(MeshTest, TheBuilderStoresSmoothNormalsSharedByEveryVertexAtAPosition) {
    // k is the component of a unit vector with three equal parts, h the same for two. At the box
    // corner the normals of all three faces meet and give (-k, -k, -k); at position 2 the first
    // and third faces meet and give (0, -h, -h).
    const float k = 1.0f / std::sqrt(3.0f), h = 1.0f / std::sqrt(2.0f);
    const struct {
        const char* what;
        const char* obj;
        std::vector<float> smooth;  // per vertex; empty: no stream
    } cases[] = {
        // A box corner: three faces, each of two triangles at the corner
        // (the second normal of a face counts once).
        {"three faces at a corner",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nv 1 1 0\n"
         "vn 0 0 -1\nvn -1 0 0\nvn 0 -1 0\n"
         "f 1//1 3//1 2//1\nf 2//1 3//1 5//1\nf 1//2 4//2 3//2\nf 1//3 2//3 4//3\n",
         {-k, -k, -k, -h, 0, -h, 0, -h, -h, 0, 0, -1, -k, -k, -k, -h, -h, 0, -h, 0, -h, -k, -k, -k, 0, -h, -h,
          -h, -h, 0}},
        {"one flat face", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 2\nf 1//1 2//1 3//1\n",
         {0, 0, 1, 0, 0, 1, 0, 0, 1}},
        {"a two-sided quad's normals cancel",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nvn 0 0 -1\nf 1//1 2//1 3//1\nf 1//2 3//2 2//2\n",
         {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, -1, 0, 0, -1}},
        {"no normals", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file;
        std::string error;
        ASSERT_TRUE(BuildMeshFromObj(c.obj, "smooth.d3dmesh", &file, &error)) << error;
        gpu::NullDevice::From(GpuDevice())->TakeCallLog();
        D3DMesh mesh;
        ASSERT_EQ(ReadFile(Bytes(file.begin(), file.end()), &mesh), eMetaOp_Succeed);
        const std::string log = gpu::NullDevice::From(GpuDevice())->TakeCallLog();
        const K7MeshData& d = mesh.mMeshData;
        // Bit 5 of the stream mask must agree with whether the attribute exists, since one can be
        // consulted without the other.
        EXPECT_EQ((d.mVertexStreams[0] >> 5) & 1u, c.smooth.empty() ? 0u : 1u);
        ASSERT_EQ(d.mVertexStates.size(), 1u);
        K7GFXVertexState* state = d.mVertexStates[0].get();
        EXPECT_EQ(state->GetJobOwner().Wait(), 0);
        const int32_t slot = state->FindAttribute(1, 1);
        if (c.smooth.empty()) {
            EXPECT_LT(slot, 0);
            continue;
        }
        ASSERT_GE(slot, 0);
        EXPECT_EQ(state->mAttributes[slot].mFormat, 3);
        // The expected list has three floats a vertex, in the order in which the faces first use
        // their corners. The box corner gives 10 vertices, so 30 floats: a position appears again
        // for another normal, but a corner already seen with the same normal is reused.
        ASSERT_EQ(d.mVertexCount * 3u, c.smooth.size());
        K7GFXBuffer* buffer = state->FindAttributeBufferWithUsage(0x8, 1, 1);
        ASSERT_NE(buffer, nullptr) << "stored with its CPU data";
        EXPECT_NE(buffer->GetPlatformBuffer(), nullptr);
        // The device buffer is made from exactly these directions (the sums of
        // unit vectors come out exact in float, or the CRC would not match).
        char crc[20];
        std::snprintf(crc, sizeof crc, "crc=%08x", gpu::Crc32(c.smooth.data(), c.smooth.size() * sizeof(float)));
        EXPECT_NE(log.find(crc), std::string::npos) << crc << "\n" << log;
    }
}

// A mesh of an indirect-lighting system: its "vg" coordinates become the
// "enlighten" stream (slot 9: texture coordinates of set 7), one vertex per
// distinct corner; a mesh without them has no such stream.
TEST_F(MeshTest, TheBuilderStoresIndirectLightingCoordinatesAsTheEnlightenStream) {
    // A face corner is written as position/texture/normal/indirect-lighting, with unused fields
    // left empty. Both triangles use the same positions and normal but another vg entry, so no
    // corner can be shared and the mesh has 6 vertices instead of 3.
    constexpr char kLit[] = R"(v 0 0 0
v 1 0 0
v 0 0 1
vn 0 1 0
vg 0.25 0.75
vg 0.5 0.5
f 1//1/1 3//1/1 2//1/1
f 1//1/2 3//1/2 2//1/2
)";
    const struct {
        const char* what;
        const char* obj;
        uint32_t vertices;
        std::vector<float> coords;  // empty: no stream
    } cases[] = {
        {"two triangles at two texels", kLit, 6, {0.25f, 0.75f, 0.25f, 0.75f, 0.25f, 0.75f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
        {"corners without one take 0, 0", "v 0 0 0\nv 1 0 0\nv 0 0 1\nvg 1 1\nf 1///1 3 2\n", 3,
         {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {"no coordinates", "v 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 3 2\n", 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file;
        std::string error;
        ASSERT_TRUE(BuildMeshFromObj(c.obj, "lit.d3dmesh", &file, &error)) << error;
        gpu::NullDevice::From(GpuDevice())->TakeCallLog();
        D3DMesh mesh;
        ASSERT_EQ(ReadFile(Bytes(file.begin(), file.end()), &mesh), eMetaOp_Succeed);
        const std::string log = gpu::NullDevice::From(GpuDevice())->TakeCallLog();
        const K7MeshData& d = mesh.mMeshData;
        EXPECT_EQ(d.mVertexCount, c.vertices);
        EXPECT_EQ((d.mVertexStreams[0] >> 9) & 1u, c.coords.empty() ? 0u : 1u);
        ASSERT_EQ(d.mLODs.GetSize(), 1);
        // The level carries a stream mask of its own, and its bit must agree with the mesh's.
        EXPECT_EQ((d.mLODs[0].mVertexStreams[0] >> 9) & 1u, c.coords.empty() ? 0u : 1u);
        ASSERT_EQ(d.mVertexStates.size(), 1u);
        K7GFXVertexState* state = d.mVertexStates[0].get();
        EXPECT_EQ(state->GetJobOwner().Wait(), 0);
        // Kind 6 is the texture coordinates and 7 the set, well past the four sets that can have a
        // transform.
        const int32_t slot = state->FindAttribute(6, 7);
        if (c.coords.empty()) {
            EXPECT_LT(slot, 0);
            continue;
        }
        ASSERT_GE(slot, 0);
        EXPECT_EQ(state->mAttributes[slot].mFormat, 2);
        K7GFXBuffer* buffer = state->FindAttributeBufferWithUsage(0x8, 6, 7);
        ASSERT_NE(buffer, nullptr) << "stored with its CPU data";
        EXPECT_NE(buffer->GetPlatformBuffer(), nullptr);
        // The device buffer is made from exactly the coordinates.
        char crc[20];
        std::snprintf(crc, sizeof crc, "crc=%08x", gpu::Crc32(c.coords.data(), c.coords.size() * sizeof(float)));
        EXPECT_NE(log.find(crc), std::string::npos) << crc << "\n" << log;
    }
}

TEST_F(MeshTest, TheBuilderRefusesTextItCannotUseNamingTheLine) {
    const struct {
        const char* obj;
        const char* error;
    } cases[] = {
        {"v 0 0\n", "line 1: a vertex needs three numbers"},
        {"v 0 0 0\nv 1 0 0\n", "line 2: the mesh has no faces"},
        {"v 0 0 0\n\nf 1 2 3\n", "line 3: a face names a position that does not exist"},
        {"v 0 0 0\nv 1 0 0\nf 1 2\n", "line 3: a face needs three corners"},
        {"v 0 0 0\nf 1/2 1 1\n", "line 2: a face names a texture coordinate that does not exist"},
        {"v 0 0 0\nf 1//1 1 1\n", "line 2: a face names a normal that does not exist"},
        {"v 0 0 0\nvw 2 a 1\n", "line 2: vw names a position that does not exist"},
        {"v 0 0 0\nvw 1 a -1\n", "line 2: vw needs a vertex, a bone and a weight of 0 or more"},
        {"v 0 0 0\nvw 1 a 1\nvw 1 b 1\nvw 1 c 1\nvw 1 d 1\nvw 1 e 1\n",
         "line 6: more than four weights on a vertex"},
        {"usemtl\n", "line 1: usemtl needs a material name"},
        {"vg 0\n", "line 1: an indirect-lighting coordinate needs two numbers"},
        {"v 0 0 0\nvg 0 0\nf 1///2 1 1\n", "line 3: a face names an indirect-lighting coordinate that does not exist"},
        {"v 0 0 0\nvg 0 0\nf 1///1 1 1\nvw 1 a 1\n", "line 0: a skinned mesh takes no indirect-lighting coordinates"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> file;
        std::string error;
        EXPECT_FALSE(BuildMeshFromObj(c.obj, "bad.d3dmesh", &file, &error)) << c.obj;
        EXPECT_EQ(error, c.error) << c.obj;
    }
}

TEST_F(MeshTest, TheHandleWalkAndTheDependencyNamesListWhatTheMeshNames) {
    std::unique_ptr<D3DMesh> mesh = MakeMesh();
    MetaClassDescription* type = GetMetaClassDescription<D3DMesh>();
    const Symbol names[] = {Symbol("wood.d3dtx"), Symbol("a.prop"), Symbol("b.prop")};
    // The same walk runs twice: without the mesh-texture flag the operation succeeds and records
    // nothing, and with it the three names appear, marked as inherited.
    for (uint8_t flags : {uint8_t(0), uint8_t(HandleCollector::eRecord_MeshTextures)}) {
        HandleCollector collector;
        collector.mFlags = flags;
        EXPECT_EQ(Meta::PerformOperation(mesh.get(), type, nullptr, MetaOperation_CollectHandles, &collector),
                  eMetaOp_Succeed);
        if (!flags) {
            EXPECT_TRUE(collector.mEntries.empty()) << "only the mesh-texture walk asks";
            continue;
        }
        EXPECT_EQ(collector.mEntries.size(), 3u);
        for (const Symbol& name : names) {
            const HandleCollector::Entry* entry = collector.FindEntry(name);
            ASSERT_NE(entry, nullptr) << name.AsDebugString();
            EXPECT_EQ(entry->mKind, HandleCollector::eEntry_Inherited);
        }
        EXPECT_EQ(collector.FindEntry(Symbol("c.prop")), nullptr) << "overrides are not dependencies";
    }
    Set<String> texts;
    EXPECT_EQ(Meta::PerformOperation(mesh.get(), type, nullptr, MetaOperation_CollectDependencyNames, &texts),
              eMetaOp_Succeed);
    Set<String> expected;
    // The names are given in the debug form of their Symbol, so the expected texts are built
    // through the same function instead of being written out.
    for (const Symbol& name : names)
        expected.insert(String(Symbol::AsDebugString(name.GetCRC())));
    EXPECT_EQ(texts, expected);

    // Registered with the walk, a mesh handle counts as a mesh.
    D3DMesh::RegisterWithHandleCollector();
    EXPECT_EQ(HandleCollector::GetMeshType().mpDescription, type);
    EXPECT_EQ(HandleCollector::GetMeshType().mpGetName(mesh.get()), String("box.d3dmesh"));
}

// The mesh fuzz target's seeds, kept in tests/data/render/fuzzmesh (run with
// QV_WRITE_FUZZ_SEEDS=1 to rewrite them): the full mesh, one with occlusion
// data, and one whose indices and skinning record a read must mend.
TEST_F(MeshTest, CommittedSeedsAreTheMeshesWrittenNow) {
    // The seeds have to come out byte for byte the same in every run, so whatever goes into
    // MakeMesh must not depend on time, addresses or earlier tests. The size check is an EXPECT
    // because an ASSERT cannot be used in a lambda that returns a value.
    auto seed = [this](void (*change)(D3DMesh&)) {
        std::unique_ptr<D3DMesh> mesh = MakeMesh();
        change(*mesh);
        const Stored w = Write(*mesh);
        const Bytes file = BuildStreamBytes(w.mDefault, {}, w.mAsync);
        EXPECT_LE(file.size(), 8192u);
        return std::string(file.begin(), file.end());
    };
    const struct {
        const char* mName;
        std::string mBytes;
    } kSeeds[] = {
        {"full.d3dmesh", seed([](D3DMesh&) {})},
        {"occlusion.d3dmesh", seed([](D3DMesh& m) {
             auto* o = new K7OcclusionMeshData;
             o->Allocate(2, 4);
             o->mBatches.AddDefault()->mNumTriangles = 2;
             m.SetOcclusionData(o);
         })},
        {"mended.d3dmesh", seed([](D3DMesh& m) {
             // Material 7 of 2 is cleared on a read, state 4 of 2 is kept but leaves its level
             // undrawn, and the weight offset makes the read drop the skinning record. The one
             // seed thus reaches three different repairs.
             m.mMeshData.mLODs[0].mBatches[0][0].mMaterialIndex = 7;
             m.mMeshData.mLODs[1].mVertexStateIndex = 4;
             m.mMeshData.mpCPUSkinningData->mWeightOffset = 0xFFFFFFF0u;
         })},
    };
    // A change in the stored layout or in MakeMesh makes this comparison fail until the seeds are
    // written again.
    for (const auto& s : kSeeds)
        ExpectCommittedSeed("render/fuzzmesh", s.mName, s.mBytes);
}

}  // namespace d3dmesh_test
