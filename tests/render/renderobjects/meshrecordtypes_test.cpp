// The mesh code's run-time records known to the meta system only by their
// type functions: the texture override tables, the instance buffer set and
// the older texture-animation values (and their array); the buffer set's
// release order; and the truncation
// of the mesh's record arrays, which destroys the tail and keeps the storage.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/mixer/animationmixer.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/meta/system/containers/dcarrayimpl.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/renderobjects/meshcontainers.h"
#include "meta/propertysetfixture.h"
#include "support/describedobject.h"
#include "support/goldenstream.h"

namespace meshrecordtypes_test {

using Made = testsupport::DescribedObject;
using Legacy = RenderObject_Mesh::LegacyTextureAnimatedValues;

// The handle table is a member, so it is constructed before SetUp runs and destroyed only after a
// test body's locals. A handle made inside a test has therefore already gone when the table goes.
class MeshRecordTypes : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        AnimationMixers::Install();
    }
    propset_test::HandleTableScope mTable;
};

// The one definition of an untouched record, shared by the tests for a record made by its type
// functions, one read from a stream and one copied without having been set.
void ExpectDefaultLegacy(const Legacy& v) {
    EXPECT_TRUE(v.mTarget.IsEmpty());
    EXPECT_TRUE(v.mName.IsEmpty());
    for (int32_t c = 0; c < Legacy::kChannelCount; ++c) {
        // The conditional binds looser than the two comparisons, so channels 2 and 3 must rest at
        // 1 and the others at 0: c = 3 expects 1, c = 1 expects 0.
        EXPECT_EQ(v.mCurrent[c], c == 2 || c == 3 ? 1.0f : 0.0f) << c;
        EXPECT_EQ(v.mpChannels[c], nullptr) << c;
    }
    EXPECT_EQ(v.mpTextureName, nullptr);
    EXPECT_EQ(v.mpVisibility, nullptr);
    EXPECT_TRUE(v.mbVisible);
}

TEST_F(MeshRecordTypes, EachRecordIsMemberlessAndMadeByItsTypeFunctions) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below can capture nothing. The void pointer
        // carries no type either: each lambda's cast must name the same type as the string beside
        // it.
        void (*check)(void* made);
    };
    const Case cases[] = {
        {"MeshInstanceBufferSet",
         [](void* made) {
             const auto* set = static_cast<MeshInstanceBufferSet*>(made);
             EXPECT_EQ(set->mWord, 0u);
             for (const auto& group : set->mpBuffers)
                 for (const Ptr<K7GFXResource>& buffer : group)
                     EXPECT_EQ(buffer, nullptr);
         }},
        {"K7MaterialTextureOverrides",
         [](void* made) {
             const auto* overrides = static_cast<K7MaterialTextureOverrides*>(made);
             EXPECT_TRUE(overrides->mTexturesByName.empty());
             EXPECT_TRUE(overrides->mTexturesByType.empty());
             EXPECT_TRUE(overrides->mSuppressedTextures.empty());
         }},
        {"RenderObject_Mesh::LegacyTextureAnimatedValues",
         [](void* made) { ExpectDefaultLegacy(*static_cast<Legacy*>(made)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Looked up by name, so a type that was not registered under exactly this spelling shows
        // up as null. The assertion then leaves the whole test, and the later cases and the array
        // check do not run.
        MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol(c.name));
        ASSERT_NE(d, nullptr);
        // With no members described, an element adds no bytes of its own to a stream; the
        // read-back test further down relies on this.
        EXPECT_EQ(d->mFirstMember, nullptr);
        Made made(d);
        ASSERT_NE(made.Get(), nullptr);
        c.check(made.Get());
    }
    testsupport::ExpectContainerShape(
        MetaClassDescription::FindByTypeSymbol(Symbol("DCArray<RenderObject_Mesh::LegacyTextureAnimatedValues>")),
        testsupport::ArrayShape("DCArray<RenderObject_Mesh::LegacyTextureAnimatedValues>"));
}

TEST_F(MeshRecordTypes, ABufferSetCopyHoldsOneMoreReferenceOnEachBuffer) {
    auto* buffer = new K7EffectParameterBuffer;
    // Keeps the buffer alive after both sets have gone, so its count can still be read at the end.
    // The counts run 1, then 3 with two slots filled, 5 with the copy, 3 without it, and 1 once
    // the source ends.
    buffer->ModifyRefCount(1);  // the test's own
    MetaClassDescription* d = GetMetaClassDescription<MeshInstanceBufferSet>();
    {
        MeshInstanceBufferSet source;
        source.mWord = 7;
        source.mpBuffers[0][1] = buffer;
        source.mpBuffers[1][4] = buffer;
        ASSERT_EQ(buffer->GetRefCount(), 3);
        void* copy = d->New();
        ASSERT_NE(copy, nullptr);
        // New returns a live object. It is ended in place first, because constructing over it
        // would skip its destructor; the storage stays, and Delete later ends the copy and frees
        // that storage together.
        d->mTypeFunctions->Destroy(copy);
        d->mTypeFunctions->CopyConstruct(copy, &source);
        EXPECT_EQ(buffer->GetRefCount(), 5);
        EXPECT_EQ(static_cast<MeshInstanceBufferSet*>(copy)->mWord, 7u);
        d->Delete(copy);
        EXPECT_EQ(buffer->GetRefCount(), 3);
    }
    EXPECT_EQ(buffer->GetRefCount(), 1);
    buffer->ModifyRefCount(-1);
}

// A resource that notes the order of the last releases, and whether its
// slot in the set was already empty when it heard of its own.
std::vector<int32_t> gMeshRecordTypesReleased;
// Sticky: one slot found still filled turns it false, and it stays false until a test sets it
// again.
bool gMeshRecordTypesSlotsEmptied = true;
class MeshRecordTypesNotedResource final : public K7GFXResource {
public:
    // Takes the slot's address before the new resource is stored there; the slot is only read at
    // the last release, so it must still be valid storage then.
    MeshRecordTypesNotedResource(int32_t id, Ptr<K7GFXResource>* slot) : mId(id), mpSlot(slot) {}
    // Sees an empty slot only if the releasing code clears the pointer before it drops the
    // reference.
    void OnLastReference(int32_t) override {
        gMeshRecordTypesReleased.push_back(mId);
        gMeshRecordTypesSlotsEmptied = gMeshRecordTypesSlotsEmptied && *mpSlot == nullptr;
    }

private:
    int32_t mId;
    Ptr<K7GFXResource>* mpSlot;
};

TEST_F(MeshRecordTypes, ABufferSetReleasesItsSecondGroupFirstEachFromLastToFirst) {
    gMeshRecordTypesReleased.clear();
    gMeshRecordTypesSlotsEmptied = true;
    {
        MeshInstanceBufferSet set;
        for (int32_t group = 0; group < 2; ++group)
            for (int32_t i = 0; i < 5; ++i)
                if (i != 2)  // an empty slot in each group is passed over
                    set.mpBuffers[group][i] =
                        new MeshRecordTypesNotedResource(group * 10 + i, &set.mpBuffers[group][i]);
    }
    // An id is group * 10 + slot, so 14 is the last slot of the second group. 12 and 2 are missing
    // because slot 2 of each group was left empty.
    EXPECT_EQ(gMeshRecordTypesReleased, (std::vector<int32_t>{14, 13, 11, 10, 4, 3, 1, 0}));
    EXPECT_TRUE(gMeshRecordTypesSlotsEmptied);

    // The routine alone, twice: the second finds nothing to release.
    gMeshRecordTypesReleased.clear();
    Ptr<K7GFXResource> groups[2][5];
    groups[0][0] = new MeshRecordTypesNotedResource(0, &groups[0][0]);
    groups[1][0] = new MeshRecordTypesNotedResource(10, &groups[1][0]);
    ReleaseGPUResourceGroups(groups);
    // If the first call left a pointer behind, this one would release it again and the list would
    // hold more than the two ids.
    ReleaseGPUResourceGroups(groups);
    EXPECT_EQ(gMeshRecordTypesReleased, (std::vector<int32_t>{10, 0}));
}

// A mesh handle from an address alone: the table's record of (address,
// D3DMesh), made on first use and shared by the next handle of the address.
TEST_F(MeshRecordTypes, AMeshHandleFromAnAddressTakesTheRecordOfThatAddress) {
    const ResourceAddress address(Symbol("crate.d3dmesh"));
    const Handle<D3DMesh> first(address);
    ASSERT_NE(first.GetObjectInfo(), nullptr);
    EXPECT_FALSE(first.IsEmpty());
    // The fixture mounts no archive, so the name and type have to come from the address and the
    // handle's type, not from a loaded mesh.
    EXPECT_EQ(first.GetObjectName(), Symbol("crate.d3dmesh"));
    EXPECT_EQ(first.GetTypeDescription(), GetMetaClassDescription<D3DMesh>());
    const Handle<D3DMesh> second(address);
    EXPECT_EQ(second.GetObjectInfo(), first.GetObjectInfo()) << "found, not made again";
    EXPECT_TRUE(Handle<D3DMesh>(ResourceAddress()).IsEmpty()) << "an empty address names nothing";
}

TEST_F(MeshRecordTypes, OlderTextureValuesReadBackDefaultsAndCopyWithoutMixers) {
    MetaClassDescription* d = GetMetaClassDescription<DCArray<Legacy>>();
    {
        // The stream holds just the element count, 2. Reading must consume those four bytes, ask
        // for no more, and still leave two default records.
        golden::Reader reader(golden::U32(2));
        DCArray<Legacy> read;
        ASSERT_EQ(Meta::SerializeObject(&reader.Stream(), &read, d), eMetaOp_Succeed);
        EXPECT_EQ(reader.Left(), 0u);
        ASSERT_EQ(read.GetSize(), 2);
        for (const Legacy& v : read)
            ExpectDefaultLegacy(v);
    }
    // A copy carries names, values and visibility; the mixers stay with the
    // source, which the copy's end leaves alone.
    DCArray<Legacy> source;
    // This pointer is good only until the array grows; after the loop below the record is reached
    // through source[0].
    Legacy* entry = source.AddDefault();
    ASSERT_NE(entry, nullptr);
    entry->mTarget = Symbol("wood.d3dtx");
    entry->mName = Symbol("Wood");
    entry->mCurrent[0] = 0.25f;
    entry->mbVisible = false;
    entry->mpChannels[0].reset(MetaClassDescription::CreateAnimMixer(GetMetaClassDescription<float>()));
    ASSERT_NE(entry->mpChannels[0], nullptr);
    // Kept as a bare address for comparing identity; the record's channel remains the owner.
    AnimationMixerBase* mixer = entry->mpChannels[0].get();
    for (int32_t grow = 0; grow < 5; ++grow)  // growth moves the records and their mixers
        ASSERT_NE(source.AddDefault(), nullptr);
    EXPECT_EQ(source[0].mpChannels[0].get(), mixer);
    void* copy = d->New();
    ASSERT_NE(copy, nullptr);
    d->mTypeFunctions->Destroy(copy);
    d->mTypeFunctions->CopyConstruct(copy, &source);
    const auto& copied = *static_cast<DCArray<Legacy>*>(copy);
    ASSERT_EQ(copied.GetSize(), 6);
    EXPECT_EQ(copied[0].mTarget, Symbol("wood.d3dtx"));
    EXPECT_EQ(copied[0].mName, Symbol("Wood"));
    EXPECT_EQ(copied[0].mCurrent[0], 0.25f);
    // Channel 2 was never set, so its resting value of 1 shows that the whole value array was
    // copied and not just the entry that changed.
    EXPECT_EQ(copied[0].mCurrent[2], 1.0f);
    EXPECT_FALSE(copied[0].mbVisible);
    EXPECT_EQ(copied[0].mpChannels[0], nullptr);
    // The last of the five records added by the growth loop, never written to, so its copy must
    // still be all defaults.
    ExpectDefaultLegacy(copied[5]);
    d->Delete(copy);
    EXPECT_EQ(source[0].mpChannels[0].get(), mixer);
    // An assigned record takes the values and keeps its own mixers.
    Legacy assigned;
    assigned = source[0];
    EXPECT_EQ(assigned.mName, Symbol("Wood"));
    EXPECT_EQ(assigned.mpChannels[0], nullptr);
    source[1] = assigned;
    EXPECT_EQ(source[1].mName, Symbol("Wood"));
}

// The three arrays show destruction in different ways: a group gives back a counted buffer, a
// level owns allocated parameter bytes, and a texture record holds a plain index that shows the
// survivors were not disturbed.
TEST_F(MeshRecordTypes, TruncatingTheMeshArraysDestroysTheTailAndKeepsTheStorage) {
    auto* buffer = new K7EffectParameterBuffer;
    buffer->ModifyRefCount(1);
    {
        DCArray<K7LightEnvGroupInstance> groups;
        DCArray<RenderObject_Mesh::TextureInstance> textures;
        DCArray<RenderObject_Mesh::MeshLODInstance> levels;
        const uint8_t bytes[4] = {1, 2, 3, 4};
        for (int32_t i = 0; i < 3; ++i) {
            K7LightEnvGroupInstance* group = groups.AddDefault();
            RenderObject_Mesh::TextureInstance* texture = textures.AddDefault();
            RenderObject_Mesh::MeshLODInstance* level = levels.AddDefault();
            ASSERT_TRUE(group && texture && level);
            // Storing the pointer in the selection does not count by itself, so the reference is
            // added by hand. The test's own plus three gives the 4 checked after the loop;
            // destroying a group gives one back.
            buffer->ModifyRefCount(1);
            group->mSelection.mpLightsBuffer = buffer;
            group->mGroup = i;
            texture->mTextureType = i;
            level->mVertexStateIndex = i;
            ASSERT_TRUE(level->mParameterStore.Allocate(4, bytes, 16));
        }
        ASSERT_EQ(buffer->GetRefCount(), 4);
        // Taken once the arrays are full, so every truncation is compared with the same storage.
        const int32_t capacities[3] = {groups.GetCapacity(), textures.GetCapacity(), levels.GetCapacity()};
        // 3 is the current size and must change nothing, 1 destroys two records, the second 1 must
        // destroy none again, and 0 empties the arrays. The buffer's count follows as 4, 2, 2, 1.
        for (const int32_t to : {3, 1, 1, 0}) {
            SCOPED_TRACE(to);
            groups.Truncate(to);
            textures.Truncate(to);
            levels.Truncate(to);
            EXPECT_EQ(groups.GetSize(), to);
            EXPECT_EQ(textures.GetSize(), to);
            EXPECT_EQ(levels.GetSize(), to);
            EXPECT_EQ(groups.GetCapacity(), capacities[0]);
            EXPECT_EQ(textures.GetCapacity(), capacities[1]);
            EXPECT_EQ(levels.GetCapacity(), capacities[2]);
            EXPECT_EQ(buffer->GetRefCount(), 1 + to) << "each destroyed group released its buffer";
            // At size 0 there is no first element left to look at.
            if (to > 0) {
                EXPECT_EQ(groups[0].mGroup, 0);
                EXPECT_EQ(textures[0].mTextureType, 0);
                EXPECT_EQ(levels[0].mParameterStore.GetSize(), 4u);
            }
        }
    }
    // The arrays were already empty when they ended, so their destructors had nothing more to
    // release. A tail record destroyed twice would have taken the count below the test's own
    // reference.
    EXPECT_EQ(buffer->GetRefCount(), 1);
    buffer->ModifyRefCount(-1);
}

}  // namespace meshrecordtypes_test
