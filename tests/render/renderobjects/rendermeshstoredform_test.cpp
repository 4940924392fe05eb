// The mesh render object's stored form: its member list, the mesh instance's
// members and the memberless records, the two integer wrappers, the handle
// walk of an object without meshes, and the copies of the per-object records
// and of the mesh data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gameengine/meta/resources/handlecollector.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "render/rendermeshtest.h"
#include "support/goldenstream.h"

namespace rendermeshstoredform_test {

using namespace rendermeshtest;

// Adds nothing to MeshObjectTest; it gives the tests a suite name of their own while they keep
// that fixture's setup and helpers.
class MeshStoredForm : public MeshObjectTest {};

// One expected row for ExpectMembers. Both fields are compared as text, so the type must be
// spelled exactly as GetCleanTypeName gives it, down to the space in "less<Symbol> >".
struct StoredMember {
    const char* mName;
    const char* mType;
};

// Follows the mFirstMember/mNextMember chain and keeps its order, so an index into the result is a
// position in the description's list. A description without members gives an empty vector. The
// pointers still belong to the description, and a null description is not handled.
std::vector<MetaMemberDescription*> MembersOf(MetaClassDescription* d) {
    std::vector<MetaMemberDescription*> out;
    for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember)
        out.push_back(m);
    return out;
}

// Compares names and types position by position, so a swapped pair fails just as a missing member
// does. The ASSERTs here return from this helper alone: the calling test carries on, and must
// check again whatever it relies on afterwards.
void ExpectMembers(MetaClassDescription* d, const std::vector<StoredMember>& expected) {
    const std::vector<MetaMemberDescription*> members = MembersOf(d);
    // The loop indexes members by the expected count, so unequal lengths have to stop here before
    // a read past the end.
    ASSERT_EQ(members.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].mName);
        EXPECT_STREQ(members[i]->mName, expected[i].mName);
        ASSERT_NE(members[i]->mMemberType, nullptr);
        // The std::string on the left makes this a comparison of characters; two plain char
        // pointers would be compared by address.
        EXPECT_EQ(std::string(members[i]->mMemberType->GetCleanTypeName()), expected[i].mType);
    }
}

// Counts calls across the whole process, because the free function below has no object to keep a
// count in. A test that reads it has to set it to zero first.
int32_t gDestroyCalls = 0;
void CountDestroyCall(void*) { ++gDestroyCalls; }

}  // namespace rendermeshstoredform_test

using namespace rendermeshstoredform_test;

// Checks the list against a table, then uses fixed positions in it to show that the offsets really
// land on the fields of a live object.
TEST_F(MeshStoredForm, TheObjectListsFiftyOneMembersWithTheLightGroupInstancesTwice) {
    // The order is part of the check, and the code below relies on it: index 3 is the first
    // mLightGroupInstances, 5 is mLODScale, 45 is the second mLightGroupInstances and 46 is
    // mLightGroups. A row inserted before these shifts the numbers.
    const std::vector<StoredMember> expected = {
        {"Baseclass_RenderObjectInterface", "RenderObjectInterface"},
        {"mMeshInstanceList", "DCArray<RenderObject_Mesh::MeshInstance>"},
        {"mTextureInstances", "DCArray<RenderObject_Mesh::TextureInstance>"},
        {"mLightGroupInstances", "DCArray<LightGroupInstance>"},
        {"mbDraw", "bool"}, {"mLODScale", "float"}, {"mbCameraFacing", "bool"},
        {"mCamFacingType", "CameraFacingTypes"}, {"mbZTest", "bool"}, {"mbZWrite", "bool"},
        {"mbZWriteAlpha", "bool"}, {"mbZ3DAlpha", "bool"}, {"mZFunc", "ZTestFunction"},
        {"mbColorWrite", "bool"}, {"mbCulling", "bool"}, {"mbShowNormals", "bool"},
        {"mbShowTangents", "bool"}, {"mbShowBitangents", "bool"}, {"mbShowBounds", "bool"},
        {"mObjectScale", "float"}, {"mAxisScale", "Vector3"}, {"mbPreparedToDraw", "bool"},
        {"mbCastShadows", "bool"}, {"mbReceiveShadowsNew", "bool"}, {"mbRecieveShadowsDecal", "bool"},
        {"mbRecieveShadowsDoublesided", "bool"}, {"mRecShadowsIntensity", "float"},
        {"mbConstantAlpha", "bool"}, {"mbRenderToonOutline", "bool"}, {"mbOverrideToonOutlineColor", "bool"},
        {"mToonOutlineColor", "Color"}, {"mNPRLineFalloff", "float"}, {"mNPRLineBias", "float"},
        {"mNPRLineFalloffBiasOverride", "float"}, {"mNPRLineAlphaFalloff", "float"},
        {"mNPRLineAlphaBias", "float"}, {"mNPRLineAlphaFalloffBiasOverride", "float"},
        {"mSSLineEnable", "bool"}, {"mAlphaStreamValue", "float"}, {"mAlphaMultiply", "float"},
        {"mbForceAsAlpha", "bool"}, {"mbHasGlow", "bool"}, {"mbHasAlpha", "bool"},
        {"mbFXColorActive", "bool"}, {"mConstantEmission", "Color"},
        {"mLightGroupInstances", "DCArray<LightGroupInstance>"},
        {"mLightGroups", "Map<Symbol,Symbol,less<Symbol> >"},
        {"mDebugRender", "EnumMeshDebugRenderType"}, {"mbDebugRenderBoneBounds", "bool"},
        {"mOffsetPosition", "Vector3"}, {"mOffsetScale", "Vector3"},
    };
    MetaClassDescription* d = GetMetaClassDescription<RenderObject_Mesh>();
    ExpectMembers(d, expected);
    const std::vector<MetaMemberDescription*> members = MembersOf(d);
    // A length mismatch inside ExpectMembers does not end this test, so the count is asserted
    // again here before positions such as 45 and 46 are read.
    ASSERT_EQ(members.size(), 51u);
    // Entries 4 and 46 are the same array of the object.
    EXPECT_EQ(members[3]->mOffset, members[45]->mOffset);
    // Equal offsets alone would not show that both entries describe the same thing; the same type
    // description is needed as well.
    EXPECT_EQ(members[3]->mMemberType, members[45]->mMemberType);
    // Starts at 1 because entry 0 is the base class, whose flags this loop leaves out.
    for (size_t i = 1; i < members.size(); ++i)
        EXPECT_EQ(members[i]->mFlags, 0u) << members[i]->mName;
    EXPECT_EQ(d->New(), nullptr) << "made by the mesh module, not through the description";

    // The members read the object's own fields.
    RenderObject_Mesh* mesh = MakeMeshAgent("Walked");
    ASSERT_NE(mesh, nullptr);
    // Puts one entry in the map so that the size read through the member offset below has a
    // recognisable value, 1, rather than the 0 that blank memory could also give.
    mesh->mLightGroups[Symbol("skin")] = Symbol("hero");
    // mOffset counts bytes from the start of the object, hence the cast to char* before adding;
    // added to a RenderObject_Mesh pointer it would step by whole objects.
    const auto field = [mesh](MetaMemberDescription* m) { return reinterpret_cast<char*>(mesh) + m->mOffset; };
    EXPECT_EQ(field(members[45]), reinterpret_cast<char*>(&mesh->mLightGroupInstances));
    using SymbolMap = Map<Symbol, Symbol>;
    EXPECT_EQ(reinterpret_cast<SymbolMap*>(field(members[46]))->size(), 1u);
    EXPECT_EQ(*reinterpret_cast<float*>(field(members[5])), mesh->mLODScale);

    // The cast finds the whole object through its render-object base.
    void* object = mesh;
    MetaClassDescription* concrete = nullptr;
    // Both arguments go in by address, so the call can replace the pointer as well as report the
    // type. For a plain mesh object the pointer must come back unchanged and the type must be the
    // description that was asked.
    d->CastToConcreteObject(&object, &concrete);
    EXPECT_EQ(object, static_cast<void*>(mesh));
    EXPECT_EQ(concrete, d);
}

// The member list covers the record that is stored field by field; the table after it covers those
// whose description names no fields at all.
TEST_F(MeshStoredForm, TheMeshInstanceListsEightMembersAndTheOtherRecordsNone) {
    ExpectMembers(GetMetaClassDescription<RenderObject_Mesh::MeshInstance>(),
                  {{"mhD3DMesh", "Handle<D3DMesh>"},
                   {"mhSceneProperties", "HandleLock<PropertySet>"},
                   {"mBoundingSphere", "Sphere"},
                   {"mBoundingBox", "BoundingBox"},
                   {"mLODs", "DCArray<RenderObject_Mesh::MeshLODInstance>"},
                   {"mVertexAnimationInstances", "DCArray<RenderObject_Mesh::VertexAnimationInstance>"},
                   {"mbDeformable", "bool"},
                   {"mbVisible", "bool"}});
    const struct {
        MetaClassDescription* mType;
        const char* mName;
    } memberless[] = {
        {GetMetaClassDescription<RenderObject_Mesh::MeshLODInstance>(), "RenderObject_Mesh::MeshLODInstance"},
        {GetMetaClassDescription<RenderObject_Mesh::MeshVertexStateInstance>(),
         "RenderObject_Mesh::MeshVertexStateInstance"},
        {GetMetaClassDescription<RenderObject_Mesh::TextureInstance>(), "RenderObject_Mesh::TextureInstance"},
        {GetMetaClassDescription<RenderObject_Mesh::TriangleSetInstance>(), "RenderObject_Mesh::TriangleSetInstance"},
        {GetMetaClassDescription<RenderObject_Mesh::VertexAnimationInstance>(),
         "RenderObject_Mesh::VertexAnimationInstance"},
        {GetMetaClassDescription<LightGroupInstance>(), "LightGroupInstance"},
        {GetMetaClassDescription<LightGroupInstance::SHLightEntry>(), "LightGroupInstance::SHLightEntry"},
    };
    for (const auto& record : memberless) {
        SCOPED_TRACE(record.mName);
        EXPECT_EQ(std::string(record.mType->GetCleanTypeName()), record.mName);
        EXPECT_EQ(record.mType->mFirstMember, nullptr);
        // Masks out MetaFlag_Registered before comparing, so the result does not depend on whether
        // the type has been registered yet. Any other flag bit still fails the check.
        EXPECT_EQ(record.mType->GetFlags() & ~MetaFlag_Registered, 0u);
        // The result is a bare void*, so the same description has to delete it: nothing else here
        // knows which destructor to run. This also shows that a record without members can still
        // be made and destroyed.
        void* made = record.mType->New();
        ASSERT_NE(made, nullptr);
        record.mType->Delete(made);
    }
}

// Treats each wrapper as the single 32-bit integer it holds, and checks its flag, its one member,
// its default and its answer to operation 4.
TEST_F(MeshStoredForm, TheIntegerWrappersAreFlaggedAndReportOperationFour) {
    const struct {
        MetaClassDescription* mType;
        const char* mMember;
        int32_t mDefault;
    } wrappers[] = {
        {GetMetaClassDescription<CameraFacingTypes>(), "mCameraFacingType", 0},
        {GetMetaClassDescription<ZTestFunction>(), "mZTestType", 4},
    };
    for (const auto& w : wrappers) {
        SCOPED_TRACE(w.mMember);
        EXPECT_EQ(w.mType->GetFlags() & 0x8000u, 0x8000u);
        ASSERT_NE(w.mType->mFirstMember, nullptr);
        EXPECT_STREQ(w.mType->mFirstMember->mName, w.mMember);
        EXPECT_EQ(w.mType->mFirstMember->mFlags, 0u);
        // No next member after the first means that the wrapper describes exactly one field.
        EXPECT_EQ(w.mType->mFirstMember->mNextMember, nullptr);
        // The plain int32_t stands in for the wrapper object, which works as long as the wrapper
        // is no larger than one such integer. Starting at -7, which is neither default (0 or 4),
        // makes a Construct that wrote nothing fail the next check.
        int32_t value = -7;
        w.mType->Construct(&value);
        EXPECT_EQ(value, w.mDefault);
        EXPECT_EQ(Meta::PerformOperation(&value, w.mType, nullptr, 4, nullptr), eMetaOp_Succeed);
    }
}

// Needs no mesh objects, so it is a plain TEST without the fixture. It takes the named values from
// number to text and back again.
TEST(MeshStoredFormEnum, TheDebugRenderTypeNamesItsTwoListedValues) {
    MetaClassDescription* d = GetMetaClassDescription<EnumMeshDebugRenderType>();
    ASSERT_NE(d, nullptr);
    // The values 0 and 3 sit just outside the two named ones, so both ends of the range are
    // tested.
    const struct {
        int32_t mValue;
        const char* mName;  // null: no name, the operation fails
    } cases[] = {{0, nullptr}, {1, "eMeshRender_Solid"}, {2, "eMeshRender_Wirefame"}, {3, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mValue);
        EnumMeshDebugRenderType value;
        value.mVal = c.mValue;
        String text;
        // The last argument is where the operation writes its text; the value itself is passed as
        // the object.
        const int32_t result = Meta::PerformOperation(&value, d, nullptr, MetaOperation_ToString, &text);
        if (!c.mName) {
            EXPECT_NE(result, eMetaOp_Succeed);
            // There is no name to compare or to read back for an unnamed value, so the rest of the
            // loop body is skipped.
            continue;
        }
        EXPECT_EQ(result, eMetaOp_Succeed);
        EXPECT_EQ(std::string(text.c_str()), c.mName);
        EnumMeshDebugRenderType read;
        // Starts from 0, which is none of the named values, so a FromString that reported success
        // without storing anything would be caught by the comparison below.
        read.mVal = 0;
        String name(c.mName);
        EXPECT_EQ(Meta::PerformOperation(&read, d, nullptr, MetaOperation_FromString, &name), eMetaOp_Succeed);
        EXPECT_EQ(read.mVal, c.mValue);
    }
}

// The walk has to succeed and leave the collector empty; a failure result for an object with no
// meshes would be as wrong as a stray entry.
TEST_F(MeshStoredForm, AWalkOfAnObjectWithoutMeshesAddsNothing) {
    RenderObject_Mesh* mesh = MakeMeshAgent("Bare");
    ASSERT_NE(mesh, nullptr);
    // The mesh type is static state of HandleCollector, which the registration below may change.
    // It is saved here and put back at the end so that later tests in the same process find it as
    // it was. The checks between are EXPECTs, which do not return early and skip the restore.
    const HandleCollector::MeshType saved = HandleCollector::GetMeshType();
    D3DMesh::RegisterWithHandleCollector();
    HandleCollector walk;
    // Asks for mesh handles, the kind this object could supply if it had any meshes.
    walk.mFlags = HandleCollector::eRecord_Meshes;
    EXPECT_EQ(Meta::PerformOperation(mesh, GetMetaClassDescription<RenderObject_Mesh>(), nullptr,
                                     MetaOperation_CollectHandles, &walk),
              eMetaOp_Succeed);
    EXPECT_TRUE(walk.mEntries.empty());
    HandleCollector::SetMeshType(saved);
}

TEST_F(MeshStoredForm, ADefaultLevelInstanceHoldsItsPassSlotsAndTrailingValues) {
    // Made through the description as the arrays make them, and as a copy.
    MetaClassDescription* d = GetMetaClassDescription<RenderObject_Mesh::MeshLODInstance>();
    void* made = d->New();
    ASSERT_NE(made, nullptr);
    RenderObject_Mesh::MeshLODInstance source;
    // Fills one slot with three different numbers, so that the copy check can tell mFirst (3),
    // mIndex (4) and mCount (5) apart and would notice two of them swapped.
    source.mPassSlots[7] = {3, 4, 5};
    // Differs from the default mask of 511, so the copy cannot pass by merely being
    // default-constructed.
    source.mPassMask = 0x11;
    const RenderObject_Mesh::MeshLODInstance copy(source);
    const RenderObject_Mesh::MeshLODInstance* defaults = static_cast<RenderObject_Mesh::MeshLODInstance*>(made);
    for (int32_t i = 0; i < 32; ++i) {
        EXPECT_EQ(defaults->mPassSlots[i].mFirst, 0) << i;
        EXPECT_EQ(defaults->mPassSlots[i].mIndex, -1) << i;
        EXPECT_EQ(defaults->mPassSlots[i].mCount, 0) << i;
    }
    // 511 is 0x1FF, the nine lowest bits set.
    EXPECT_EQ(defaults->mPassMask, 511u);
    EXPECT_EQ(defaults->mLightmapFactor, 6.0f);
    EXPECT_TRUE(defaults->mBatches[0].empty() && defaults->mBatches[1].empty() && defaults->mBones.empty());
    EXPECT_EQ(defaults->mParameterStore.GetSize(), 0u);
    EXPECT_EQ(copy.mPassSlots[7].mFirst, 3);
    EXPECT_EQ(copy.mPassSlots[7].mIndex, 4);
    EXPECT_EQ(copy.mPassSlots[7].mCount, 5);
    // The neighbouring slot was never written in the source, so the copy must still show its
    // default -1 there.
    EXPECT_EQ(copy.mPassSlots[6].mIndex, -1);
    EXPECT_EQ(copy.mPassMask, 0x11u);
    d->Delete(made);
}

// What Construct gives each record (and so each element an array appends):
// the slots and indices that name nothing at -1, the effect type 219, the
// triangle set's light group -1 and dirty bits 511, a spherical-harmonics
// light entry all zeros.
TEST_F(MeshStoredForm, RecordsMadeThroughTheirDescriptionsTakeTheirDefaults) {
    // A lambda without captures converts to a plain function pointer, which lets each row carry
    // its own typed check behind a const void*.
    struct Case {
        const char* mWhat;
        MetaClassDescription* mType;
        bool (*mHolds)(const void* made);
    } cases[] = {
        {"batch", GetMetaClassDescription<K7MeshBatch>(),
         [](const void* p) {
             const auto& b = *static_cast<const K7MeshBatch*>(p);
             return b.mMaterialIndex == -1 && b.mTextureIndices.mIndex[0] == -1 &&
                    b.mTextureIndices.mIndex[1] == -1 && b.mNumIndices == 0 && b.mAdjacencyStartIndex == 0;
         }},
        {"texture", GetMetaClassDescription<K7MeshTexture>(),
         [](const void* p) {
             const auto& t = *static_cast<const K7MeshTexture*>(p);
             return t.mTextureType == -1 && t.mhTexture.IsEmpty() && t.mMaxObjAreaPerUVArea == 0.0f;
         }},
        {"effect preload", GetMetaClassDescription<K7MeshEffectPreload>(),
         [](const void* p) {
             const auto& e = *static_cast<const K7MeshEffectPreload*>(p);
             return e.mEffectQuality == -1 && e.mEntries.GetSize() == 0 && e.mTotalEffectCount == 0;
         }},
        {"effect preload entry", GetMetaClassDescription<K7MeshEffectPreloadEntry>(),
         [](const void* p) {
             const auto& e = *static_cast<const K7MeshEffectPreloadEntry*>(p);
             return e.mEffectType == 219 && e.mMaterialCRC == 0 && e.mDynamicEffectFeatures.GetSize() == 0;
         }},
        {"triangle set", GetMetaClassDescription<RenderObject_Mesh::TriangleSetInstance>(),
         [](const void* p) {
             const auto& t = *static_cast<const RenderObject_Mesh::TriangleSetInstance*>(p);
             return t.mEffectFeatures == 0 && t.mpParameterGroup == nullptr && t.mLightGroupIndex == -1 &&
                    t.mDirty == 511u;
         }},
        {"spherical-harmonics light", GetMetaClassDescription<LightGroupInstance::SHLightEntry>(),
         [](const void* p) {
             const auto& e = *static_cast<const LightGroupInstance::SHLightEntry*>(p);
             return e.light == nullptr && e.refresh == 0.0f && !e.suppressed;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        ASSERT_NE(c.mType->mTypeFunctions, nullptr);
        alignas(16) unsigned char storage[512];
        // The buffer has a fixed size, so a record that has outgrown 512 bytes must stop the test
        // here, before Construct writes past the end.
        ASSERT_LE(c.mType->mSize, sizeof(storage));
        // Fills the buffer with a non-zero pattern so that a field Construct leaves alone shows
        // up: an untouched 32-bit field would read 0x5A5A5A5A, neither 0 nor -1. Zeroed storage
        // would hide a missing zero default.
        std::memset(storage, 0x5A, sizeof(storage));
        c.mType->Construct(storage);
        EXPECT_TRUE(c.mHolds(storage));
        // The record lives in stack storage, so it is destroyed in place; Delete would also try to
        // free memory that was never allocated.
        c.mType->Destroy(storage);
    }
}

// Takes three records in turn: one whose copy duplicates a block, one whose copy clones objects
// held by pointer, and one whose copy shares its mesh.
TEST_F(MeshStoredForm, RecordCopiesOwnTheirBlocksAndValues) {
    // A level copy gets a parameter block of its own with the same bytes.
    RenderObject_Mesh::MeshLODInstance lod;
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(lod.mParameterStore.Allocate(5, bytes, 16));
    lod.mLightmapFactor = 2.5f;
    const RenderObject_Mesh::MeshLODInstance lodCopy(lod);
    ASSERT_EQ(lodCopy.mParameterStore.GetSize(), 5u);
    // Different addresses with equal contents show a deep copy. With a shared block, the two
    // records could not be destroyed independently.
    EXPECT_NE(lodCopy.mParameterStore.GetData(), lod.mParameterStore.GetData());
    EXPECT_EQ(std::memcmp(lodCopy.mParameterStore.GetData(), bytes, 5), 0);
    EXPECT_EQ(lodCopy.mLightmapFactor, 2.5f);

    // A vertex animation copy clones both values; a move takes them over.
    RenderObject_Mesh::VertexAnimationInstance animation;
    // The animation record takes this pointer over in mpValues[0], and the test never deletes it.
    // From there it passes to moved and then into the grown array.
    auto* value = new KeyframedValue<float>();
    value->mName = Symbol("morph");
    animation.mpValues[0] = value;
    RenderObject_Mesh::VertexAnimationInstance animationCopy(animation);
    ASSERT_NE(animationCopy.mpValues[0], nullptr);
    EXPECT_NE(animationCopy.mpValues[0], value);
    // The second value was never set, so the copy must keep it null instead of cloning from a null
    // pointer.
    EXPECT_EQ(animationCopy.mpValues[1], nullptr);
    RenderObject_Mesh::VertexAnimationInstance moved(std::move(animation));
    EXPECT_EQ(moved.mpValues[0], value);
    // Reading the moved-from record is deliberate: its slot must be null, or two records would
    // hold the same value and both would release it.
    EXPECT_EQ(animation.mpValues[0], nullptr);
    DCArray<RenderObject_Mesh::VertexAnimationInstance> grown;
    grown.PushBack(std::move(moved));
    // Nine more appends bring the array to ten elements, so it has to grow while element 0 holds
    // the value. Comparing the address afterwards tells a move from a clone, since a clone would
    // sit somewhere else.
    for (int32_t i = 0; i < 9; ++i)
        grown.PushBack(RenderObject_Mesh::VertexAnimationInstance());
    EXPECT_EQ(grown[0].mpValues[0], value) << "growth moves the values";

    // A mesh instance copy shares the mesh handle and the properties' lock.
    Handle<D3DMesh> cube = Mesh({.mName = "copied.d3dmesh"});
    RenderObject_Mesh::MeshInstance instance;
    instance.mhD3DMesh = cube;
    instance.mbVisible = false;
    instance.mLODs.SetSize(2);
    const RenderObject_Mesh::MeshInstance instanceCopy(instance);
    EXPECT_EQ(instanceCopy.mhD3DMesh, cube);
    EXPECT_FALSE(instanceCopy.mbVisible);
    EXPECT_EQ(instanceCopy.mLODs.GetSize(), 2);
    // The test sets neither mbPrepared nor mpWatchedMesh on the source; the copy must start out
    // unprepared and watching no mesh.
    EXPECT_FALSE(instanceCopy.mbPrepared);
    EXPECT_EQ(instanceCopy.mpWatchedMesh, nullptr);
}

// Follows the reference count of one shared record through the life of a copy: 1 with the source
// alone, 2 while the copy exists, and 1 again once it is destroyed.
TEST_F(MeshStoredForm, ACopiedMeshSharesItsSkinningRecordAndStartsWithoutCallbacks) {
    auto* source = new D3DMesh();
    source->mName = "skinned.d3dmesh";
    auto* record = new K7MeshCPUSkinningData();
    source->mMeshData.mpCPUSkinningData = Ptr<K7MeshCPUSkinningData>(record);
    source->mMeshData.mVertexStates.push_back(Ptr<K7GFXVertexState>(new K7GFXVertexState()));
    source->mMeshData.mLODs.AddDefault()->mPixelSize = 12.0f;
    source->mMeshData.mVertexCount = 9;
    // The counter is global, so it is cleared before the callback is added to the source.
    gDestroyCalls = 0;
    source->mDestroyCallbacks.Add(MakeFunctionDelegate(&CountDestroyCall));
    MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
    HandleBase embedded;
    // Puts a property set made through its description into the handle table under a name, so the
    // source has an internal resource whose survival can be checked after the copy is gone.
    HandleObjectTable::CreateInfo(embedded, Symbol("embedded_copy.prop"), setType->New(), setType, false);
    source->mInternalResources.PushBack(embedded);
    // ModifyRefCount(0) changes nothing and returns the current count. It is 1 here because the
    // Ptr in the source's mesh data is the one holder.
    EXPECT_EQ(record->ModifyRefCount(0), 1);
    {
        MetaClassDescription* d = GetMetaClassDescription<D3DMesh>();
        // Raw memory of the described size is used so that the copy goes through the description's
        // CopyConstruct. The matching end is Destroy followed by Free, in that order.
        void* copy = Memory::Alloc(d->mSize, 16);
        d->CopyConstruct(copy, source);
        auto* mesh = static_cast<D3DMesh*>(copy);
        EXPECT_EQ(mesh->mMeshData.mpCPUSkinningData.get(), record);
        EXPECT_EQ(record->ModifyRefCount(0), 2);
        // The vertex state is shared by pointer in the same way, while the level and the vertex
        // count next to it are checked by value.
        EXPECT_EQ(mesh->mMeshData.mVertexStates[0].get(), source->mMeshData.mVertexStates[0].get());
        EXPECT_EQ(mesh->mMeshData.mLODs[0].mPixelSize, 12.0f);
        EXPECT_EQ(mesh->mMeshData.mVertexCount, 9u);
        EXPECT_EQ(mesh->mName, source->mName);
        EXPECT_TRUE(mesh->mDestroyCallbacks.IsEmpty());
        ASSERT_EQ(mesh->mInternalResources.GetSize(), 1);
        // Both lists must refer to the same handle object info, so the embedded set itself is not
        // duplicated.
        EXPECT_EQ(mesh->mInternalResources[0].GetObjectInfo(), embedded.GetObjectInfo());
        d->Destroy(copy);
        Memory::Free(copy);
    }
    // Only the mesh that read the embedded set deletes it.
    EXPECT_NE(embedded.GetObjectInfo()->GetLoadedObject(), nullptr);
    // Drops the test's own handle once the set is known to have survived, so that no local handle
    // still refers to it when the source is deleted below.
    embedded.Clear();
    EXPECT_EQ(gDestroyCalls, 0) << "the copy called none of the source's callbacks";
    EXPECT_EQ(record->ModifyRefCount(0), 1) << "the source still holds the record";
    delete source;  // the record goes with its last holder
    // The callback runs exactly once, when the source is deleted. Together with the zero checked
    // before the delete, this shows that the call came from the source and not from the copy.
    EXPECT_EQ(gDestroyCalls, 1);
}

// Reads hand-made input for the memberless records, then does a full write and read for the mesh
// instance, whose members do reach the stream.
TEST_F(MeshStoredForm, StoredRecordArraysReadBackDefaultRecordsAndTheMeshInstanceItsMembers) {
    // Memberless records: the count is all an array stores; each element
    // reads back as a default record.
    for (const int32_t count : {0, 2}) {
        SCOPED_TRACE(count);
        {
            golden::Reader reader(golden::U32(uint32_t(count)));
            DCArray<LightGroupInstance> read;
            ASSERT_EQ(Meta::SerializeObject(&reader.Stream(), &read, GetMetaClassDescription<DCArray<LightGroupInstance>>()),
                      eMetaOp_Succeed);
            // Nothing may be left over: the input held the count alone, and reading it must
            // consume it completely.
            EXPECT_EQ(reader.Left(), 0u);
            ASSERT_EQ(read.GetSize(), count);
            for (const LightGroupInstance& g : read) {
                EXPECT_EQ(g.groupName, Symbol("default"));
                EXPECT_TRUE(g.shLights.empty());
            }
        }
        {
            golden::Reader reader(golden::U32(uint32_t(count)));
            DCArray<RenderObject_Mesh::TextureInstance> read;
            ASSERT_EQ(Meta::SerializeObject(&reader.Stream(), &read,
                                            GetMetaClassDescription<DCArray<RenderObject_Mesh::TextureInstance>>()),
                      eMetaOp_Succeed);
            ASSERT_EQ(read.GetSize(), count);
            for (const RenderObject_Mesh::TextureInstance& t : read) {
                EXPECT_EQ(t.mTextureType, -1);
                EXPECT_EQ(t.mpOwner, nullptr);
            }
        }
    }

    // A mesh instance stores its eight members and reads them back.
    MetaClassDescription* array = GetMetaClassDescription<DCArray<RenderObject_Mesh::MeshInstance>>();
    DCArray<RenderObject_Mesh::MeshInstance> written;
    // The pointer refers to an element inside the array, so all the changes through it are made
    // before the second AddDefault, which may move the elements when the array grows.
    RenderObject_Mesh::MeshInstance* first = written.AddDefault();
    first->mbVisible = false;
    first->mbDeformable = true;
    first->mBoundingSphere.mRadius = 3.5f;
    first->mLODs.SetSize(2);
    // The second element stays at its defaults. When read back it must be visible and have no
    // mesh, which would fail if the first element's values ran over into it.
    written.AddDefault();
    golden::Writer writer;
    ASSERT_EQ(Meta::SerializeObject(&writer.Stream(), &written, array), eMetaOp_Succeed);
    // Reads exactly the bytes just written, so an empty remainder below means that writing and
    // reading agree on the length of the data.
    golden::Reader reader(writer.Written());
    DCArray<RenderObject_Mesh::MeshInstance> read;
    ASSERT_EQ(Meta::SerializeObject(&reader.Stream(), &read, array), eMetaOp_Succeed);
    EXPECT_EQ(reader.Left(), 0u);
    ASSERT_EQ(read.GetSize(), 2);
    EXPECT_FALSE(read[0].mbVisible);
    EXPECT_TRUE(read[0].mbDeformable);
    EXPECT_EQ(read[0].mBoundingSphere.mRadius, 3.5f);
    // The levels are memberless records, so what survives the round trip is how many there are,
    // here 2, and not what they contained.
    EXPECT_EQ(read[0].mLODs.GetSize(), 2);
    EXPECT_TRUE(read[1].mbVisible);
    EXPECT_TRUE(read[1].mhD3DMesh.IsEmpty());
}
