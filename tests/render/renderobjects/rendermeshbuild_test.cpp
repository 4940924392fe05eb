// The mesh render object's draw data: one instance per distinct mesh, shared
// material and texture instances, rebuilds on quality and mesh changes, load
// results, light-environment selections by quality and group, level and
// batch groups, the material parameter layout and its bindings, inherited
// parents, line output layouts, scene features, the shutdown release and the
// handle walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/meta/resources/handlecollector.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "render/rendermeshtest.h"

namespace rendermeshbuild_test {

using namespace rendermeshtest;

// The fixture remembers one agent, the one Drawing made last. A second call replaces it, so a test
// with two objects has to keep the agent it will need later in a variable of its own.
class MeshInstances : public MeshObjectTest {
protected:
    // An agent drawing the meshes: the first as "D3D Mesh", the rest as the list.
    RenderObject_Mesh* Drawing(const std::vector<Handle<D3DMesh>>& meshes, const char* name = "Hero") {
        // Kept so that a test can change the object's properties, or clear its node, after the
        // object has been attached.
        mpAgent = MakeAgent(name);
        if (!meshes.empty()) Set(mpAgent, Symbol("D3D Mesh"), meshes[0]);
        // The list starts at the second mesh, because the first already went in under its own key:
        // {a, b, a} gives the key a and the list {b, a}. With a single mesh the list is set empty,
        // and with none the single-mesh key is left alone.
        DCArray<Handle<D3DMesh>> list;
        for (size_t i = 1; i < meshes.size(); ++i) list.PushBack(meshes[i]);
        Set(mpAgent, kMeshKeyMeshList, list);
        // The keys are in place before the object is attached. No draw data is built here; a test
        // calls BuildRenderData itself, so it can alter flags or settings first and check the
        // result of the call.
        return Attach(mpAgent);
    }
    Agent* mpAgent = nullptr;
};

// A buffer binding holds the buffer and then its word offset.
bool BoundAt(K7EffectParameterGroup* group, uint32_t id, uint32_t offset) {
    // A null group and an id without an entry both give -1. The sign is tested before the index is
    // cast to unsigned, otherwise -1 would become a huge entry index.
    const int32_t entry = group ? group->FindEntry(id) : -1;
    // The second slot carries a number in pointer form, so it is cast back to an integer and must
    // not be dereferenced. An offset of 0 looks the same as a null resource, which is why the
    // entry's kind has to be checked as well.
    return entry >= 0 && group->GetEntry(uint32_t(entry)).mKind == eEffectBinding_Buffer &&
           reinterpret_cast<uintptr_t>(group->GetBoundResource(id)) == offset;
}

}  // namespace rendermeshbuild_test

using namespace rendermeshbuild_test;

// Both lists are deduplicated by handle, and the meshes reach the shared entries through index
// maps. The material list is filled in the order of first use: shared becomes 0 and own becomes 1,
// so mesh a maps to {0, 1} and mesh b, which has just the shared one, to {0}.
TEST_F(MeshInstances, AMeshNamedTwiceGetsOneInstanceAndSharedMaterialsOneMaterialInstance) {
    Handle<PropertySet> shared = Material("shared.prop"), own = Material("own.prop");
    Handle<D3DMesh> a = Mesh({.mName = "a.d3dmesh", .mBatchMaterials = {0, 1}, .mMaterials = {shared, own}});
    Handle<D3DMesh> b = Mesh({.mName = "b.d3dmesh", .mMaterials = {shared}});
    // Mesh a is named by the single-mesh key and again at the end of the list; the repeat must add
    // no third instance and must not disturb the order a, b.
    RenderObject_Mesh* mesh = Drawing({a, b, a});
    ASSERT_TRUE(mesh->BuildRenderData(nullptr));
    ASSERT_EQ(mesh->mMeshInstanceList.size(), 2u);
    EXPECT_EQ(mesh->mMeshInstanceList[0]->mhD3DMesh, a);
    EXPECT_EQ(mesh->mMeshInstanceList[1]->mhD3DMesh, b);
    ASSERT_EQ(mesh->mMaterialInstances.size(), 2u);
    EXPECT_EQ(mesh->mMeshInstanceList[0]->mMaterialMap, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(mesh->mMeshInstanceList[1]->mMaterialMap, (std::vector<int32_t>{0}));
    EXPECT_EQ(mesh->mMaterialInstances[0].mhMaterial, shared);
    EXPECT_EQ(mesh->mMaterialInstances[0].mpOwner, mesh);
    EXPECT_NE(mesh->mMaterialInstances[0].mpMaterialData, nullptr) << "set up";
    // Nothing changed: the next call returns at once with the same data.
    RenderObject_Mesh::MeshInstance* first = mesh->mMeshInstanceList[0].get();
    EXPECT_TRUE(mesh->BuildRenderData(nullptr));
    // The address is compared because a rebuild could produce equal contents in a newly allocated
    // instance; the same pointer shows that the early return was taken.
    EXPECT_EQ(mesh->mMeshInstanceList[0].get(), first);
}

// Texture instances are keyed by texture and type together. Wood of type 0 comes first as index 0,
// stone as 1, the second mesh's wood of type 0 finds index 0 again, and its wood of type 1 opens
// index 2. The maps are therefore {0, 1} and {0, 2}.
TEST_F(MeshInstances, ASharedTextureIsOneInstanceWithMergedBoundsAndTheLargerAreaRatio) {
    Handle<K7Texture> wood(ResourceAddress(Symbol("wood.d3dtx")), GetMetaClassDescription<K7Texture>());
    Handle<K7Texture> stone(ResourceAddress(Symbol("stone.d3dtx")), GetMetaClassDescription<K7Texture>());
    Handle<D3DMesh> a = Mesh({.mName = "a.d3dmesh", .mTextures = {{0, wood, 2.0f, 1.0f}, {0, stone, 1.0f, 1.0f}}});
    Handle<D3DMesh> b = Mesh({.mName = "b.d3dmesh", .mTextures = {{0, wood, 5.0f, 4.0f}, {1, wood, 1.0f, 1.0f}}});
    RenderObject_Mesh* mesh = Drawing({a, b});
    mesh->BuildRenderData(nullptr);
    ASSERT_EQ(mesh->mTextureInstances.size(), 3u) << "wood, stone, wood of another type";
    const RenderObject_Mesh::TextureInstance& shared = *mesh->mTextureInstances[0];
    // The two uses of wood as type 0 carry the ratios 2 and 5 and the bounds 1 and 4. The shared
    // instance ends with 5 and 4, which covers the more demanding use in either mesh.
    EXPECT_EQ(shared.mMaxObjAreaPerUVArea, 5.0f);
    EXPECT_EQ(shared.mBoundingBox.mMax.x, 4.0f);
    EXPECT_EQ(shared.mpOwner, mesh);
    EXPECT_EQ(mesh->mMeshInstanceList[0]->mTextureMap, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(mesh->mMeshInstanceList[1]->mTextureMap, (std::vector<int32_t>{0, 2}));
}

// A texture instance loads its texture once and follows it: a release
// forgets it and marks the owner's textures (0x4) and texture bindings
// (0x100); a new handle marks 0x1C, the same handle nothing; detaching lets
// go of the texture and the owner.
TEST_F(MeshInstances, ATextureInstanceCachesItsTextureAndFollowsItsReleaseAndHandle) {
    K7Texture wood;
    materialinstancetest::StandInServices::MakeValid(&wood, 0);
    Handle<K7Texture> hWood;
    const Symbol name("wood.d3dtx");
    // This ties the name and the handle to the local object, so the instance's first GetTexture
    // can resolve the handle without reading a file.
    HandleObjectTable::AddCacheObject(hWood, &wood, GetMetaClassDescription<K7Texture>(), false, &name);
    Handle<K7Texture> stone(ResourceAddress(Symbol("stone.d3dtx")), GetMetaClassDescription<K7Texture>());
    RenderObject_Mesh* mesh = Drawing({Mesh({.mName = "a.d3dmesh", .mTextures = {{0, hWood, 1.0f, 1.0f}}})});
    mesh->BuildRenderData(nullptr);
    ASSERT_EQ(mesh->mTextureInstances.size(), 1u);
    RenderObject_Mesh::TextureInstance& texture = *mesh->mTextureInstances[0];
    EXPECT_EQ(texture.mpTexture, nullptr) << "resolved only when asked";
    EXPECT_EQ(texture.GetTexture(), &wood);
    EXPECT_EQ(texture.GetTexture(), &wood);
    EXPECT_EQ(wood.mReleaseCallbacks.Count(), 1u) << "one subscription however often asked";

    // The build left dirty bits behind. They are cleared so that the comparison below sees just
    // what the release callback adds.
    mesh->ClearAllRenderDirty();
    wood.mReleaseCallbacks.Call(&wood, GetMetaClassDescription<K7Texture>());
    // Call runs the subscribers but the list is emptied separately. Without this step the old
    // subscription would remain beside the one that the next GetTexture makes, and the counts
    // below would no longer tell whether the instance unsubscribes itself.
    wood.mReleaseCallbacks.Clear();
    EXPECT_EQ(texture.mpTexture, nullptr);
    EXPECT_EQ(mesh->mRenderDirty, uint32_t(RenderObject_Mesh::eDirty_Textures | RenderObject_Mesh::eDirty_TextureOverrides));
    EXPECT_EQ(texture.GetTexture(), &wood) << "loaded again on the next use";

    struct Case {
        Handle<K7Texture> handle;
        uint32_t dirty;
    };
    // The rows depend on their order, since each starts from the handle the row before it left.
    // The instance already holds hWood, so the first row changes nothing; stone is a change and
    // marks 0x1C; stone a second time is again no change.
    const Case cases[] = {{hWood, 0u}, {stone, 0x1Cu}, {stone, 0u}};
    for (const Case& c : cases) {
        mesh->ClearAllRenderDirty();
        texture.SetTexture(c.handle);
        EXPECT_EQ(mesh->mRenderDirty, c.dirty);
        EXPECT_EQ(texture.mhTexture, c.handle);
    }
    EXPECT_EQ(wood.mReleaseCallbacks.Count(), 0u) << "a new handle leaves the old texture";

    // The texture is taken and resolved once more so that a subscription exists. Otherwise the
    // count of 0 after Detach would hold without Detach having removed anything.
    texture.SetTexture(hWood);
    ASSERT_EQ(texture.GetTexture(), &wood);
    texture.Detach(nullptr);
    EXPECT_EQ(texture.mpOwner, nullptr);
    EXPECT_EQ(wood.mReleaseCallbacks.Count(), 0u);
    // Wood lives on this test's stack. The instances that could resolve to it go first, then the
    // test's own handle is let go, both while the object still exists.
    mesh->ClearTextureInstances();
    hWood.Clear();
}

// The per-frame check compares the prepared flag, the quality level and the
// lighting model (1) and nothing else; a level and model that trade places
// or differ only in sign bits are not current.
TEST_F(MeshInstances, TheEarlyReturnHoldsOnlyForTheFlagTheLevelAndLightingModelOne) {
    RenderObject_Mesh* mesh = Drawing({Mesh({.mMaterials = {Material("e.prop")}})});
    ASSERT_TRUE(mesh->BuildRenderData(nullptr));
    struct Case {
        bool prepared;
        int32_t storedLevel, storedModel, currentLevel;
        bool current;
    };
    // The level is compared for equality, so even -1 is current when both sides hold it. The model
    // must be exactly 1 over its full width: 0x10001 shares its low sixteen bits with 1 and is
    // still refused. The row with level 1 and model 3 against level 3 catches a check that mixes
    // up the two fields.
    const Case cases[] = {
        {true, 1, 1, 1, true},     {false, 1, 1, 1, false}, {true, 2, 1, 1, false}, {true, 1, -1, 1, false},
        {true, 1, 0, 1, false},    {true, 3, 1, 3, true},   {true, 1, 3, 3, false}, {true, -1, 1, -1, true},
        {true, -1, 1, 1, false},   {true, 1, 1, -1, false}, {true, 0, 1, 0, true},  {true, 1, 0x10001, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.prepared << " " << c.storedLevel << " " << c.storedModel << " "
                                        << c.currentLevel);
        // The three fields are written directly, so the predicate is tested by itself with no
        // build in between.
        mesh->mbPreparedToDraw = c.prepared;
        mesh->mQualityLevel = c.storedLevel;
        mesh->mLightingModel = c.storedModel;
        EXPECT_EQ(mesh->IsPreparedFor(c.currentLevel), c.current);
    }

    // Another lighting model rebuilds the draw data for model 1.
    mesh->mbPreparedToDraw = true;
    // The stored level is made equal to the configured one and the flag was set above, which
    // leaves the lighting model as the sole reason for the rebuild.
    mesh->mQualityLevel = RenderConfig::GetQualityLevel();
    mesh->mLightingModel = 0;
    // A level number that a new instance does not start with. Reading -1 after the call shows that
    // the instance was made again and not merely kept.
    mesh->mMeshInstanceList[0]->mLastLOD = 5;
    ASSERT_TRUE(mesh->BuildRenderData(nullptr));
    EXPECT_EQ(mesh->mLightingModel, 1);
    ASSERT_EQ(mesh->mMeshInstanceList.size(), 1u);
    EXPECT_EQ(mesh->mMeshInstanceList[0]->mLastLOD, -1) << "a settings change rebuilds the instances";
    EXPECT_TRUE(mesh->IsPreparedFor(RenderConfig::GetQualityLevel()));
}

TEST_F(MeshInstances, AQualityChangeAndAChangedMeshObjectRebuildEverything) {
    Handle<D3DMesh> cube = Mesh({.mMaterials = {Material("q.prop")}});
    RenderObject_Mesh* mesh = Drawing({cube});
    ASSERT_TRUE(mesh->BuildRenderData(nullptr));
    mesh->mMeshInstanceList[0]->mLastLOD = 5;  // gone with a rebuilt instance
    // The object is not told about the new level. The next BuildRenderData finds that its stored
    // level differs from the configured one and rebuilds, and the material instances take on the
    // new quality too.
    RenderConfig::SetQualityLevel(0);
    ASSERT_TRUE(mesh->BuildRenderData(nullptr));
    ASSERT_EQ(mesh->mMeshInstanceList.size(), 1u);
    EXPECT_EQ(mesh->mMeshInstanceList[0]->mLastLOD, -1);
    EXPECT_EQ(mesh->mQualityLevel, 0);
    EXPECT_EQ(mesh->mMaterialInstances[0].mQuality, 0);

    // Another object changes nothing; the drawn one releases and forces a full rebuild.
    mesh->ClearAllRenderDirty();
    // The address of a local pointer is used as a mesh the object does not draw. That works
    // because the method has to settle the question by comparing addresses; there is no D3DMesh
    // behind this one to read.
    mesh->OnMeshObjectChanged(reinterpret_cast<D3DMesh*>(&mesh));
    EXPECT_TRUE(mesh->mbPreparedToDraw);
    mesh->OnMeshObjectChanged(cube.GetObject());
    EXPECT_FALSE(mesh->mbPreparedToDraw);
    EXPECT_TRUE(mesh->mMaterialInstances.empty());
    // The release keeps the instance in the list and drops its prepared flag, while the material
    // list is emptied. Code that runs between a release and the next build must therefore expect
    // instances without materials.
    EXPECT_FALSE(mesh->mMeshInstanceList[0]->mbPrepared);
    // 0x1FF is the nine low dirty bits together, so after the release nothing from the earlier
    // draw data counts as current.
    EXPECT_EQ(mesh->mRenderDirty, 0x1FFu);
    ASSERT_TRUE(mesh->BuildRenderData(nullptr));
    EXPECT_TRUE(mesh->mMeshInstanceList[0]->mbPrepared);
    EXPECT_EQ(mesh->mMaterialInstances.size(), 1u);
}

// What a mesh that is unloaded or read again does first (D3DMesh::Clear)
// reaches every object drawing it, through the callbacks their prepared
// instances registered.
TEST_F(MeshInstances, AMeshThatGoesReleasesTheInstancesOfEveryObjectDrawingIt) {
    Handle<D3DMesh> cube = Mesh({.mName = "gone.d3dmesh", .mMaterials = {Material("gone.prop")}});
    Handle<D3DMesh> other = Mesh({.mName = "stays.d3dmesh", .mMaterials = {Material("stays.prop")}});
    RenderObject_Mesh* hero = Drawing({cube, other}, "Hero");
    RenderObject_Mesh* guard = Drawing({cube}, "Guard");
    // Drawing has just replaced mpAgent, so this is the guard's agent. It is needed at the end to
    // take the guard's object away while the hero's stays.
    Agent* guardAgent = mpAgent;
    ASSERT_TRUE(hero->BuildRenderData(nullptr));
    ASSERT_TRUE(guard->BuildRenderData(nullptr));
    D3DMesh* mesh = cube.GetObject();
    ASSERT_NE(mesh, nullptr);
    // The subscription is per drawing object: two objects draw the cube and one draws the other
    // mesh, which gives 2 and 1.
    EXPECT_EQ(mesh->mDestroyCallbacks.Count(), 2u);
    EXPECT_EQ(other.GetObject()->mDestroyCallbacks.Count(), 1u);
    // Each is the drawing object's own method taking the mesh: its argument
    // is described as a D3DMesh.
    FunctionBase* pattern = MakeMethodDelegate(hero, &RenderObject_Mesh::OnMeshObjectChanged);
    ASSERT_NE(pattern, nullptr);
    // The callback list is searched with an equal delegate, built from the same object and method.
    // The test made that delegate and has to delete it itself.
    EXPECT_TRUE(mesh->mDestroyCallbacks.HasCallback(pattern));
    EXPECT_EQ(pattern->GetArgClassDescription(), GetMetaClassDescription<D3DMesh>());
    DeleteAndClear(pattern);

    hero->ClearAllRenderDirty();
    guard->ClearAllRenderDirty();
    mesh->Clear();
    for (RenderObject_Mesh* drawing : {hero, guard}) {
        EXPECT_FALSE(drawing->mbPreparedToDraw);
        EXPECT_EQ(drawing->mRenderDirty, 0x1FFu);
        // The material list belongs to the whole object, so it is emptied for the hero as well,
        // although one of its two meshes is untouched.
        EXPECT_TRUE(drawing->mMaterialInstances.empty());
        EXPECT_FALSE(drawing->mMeshInstanceList[0]->mbPrepared);
    }
    EXPECT_TRUE(hero->mMeshInstanceList[1]->mbPrepared) << "the other mesh's instance waits for the rebuild";
    EXPECT_TRUE(mesh->mDestroyCallbacks.IsEmpty());

    // Rebuilt, both listen again (the other mesh once: its instance was
    // released and made again); an object that goes stops listening.
    ASSERT_TRUE(hero->BuildRenderData(nullptr));
    ASSERT_TRUE(guard->BuildRenderData(nullptr));
    EXPECT_TRUE(hero->mMeshInstanceList[0]->mbPrepared);
    EXPECT_EQ(mesh->mDestroyCallbacks.Count(), 2u);
    EXPECT_EQ(other.GetObject()->mDestroyCallbacks.Count(), 1u);
    // Clearing the node's data ends the guard's render object, which has to take its callback with
    // it. If it stayed, the next Clear of the mesh would call into an object that is gone. The
    // hero's subscriptions are unaffected.
    guardAgent->GetNode()->ClearObjData();
    EXPECT_EQ(mesh->mDestroyCallbacks.Count(), 1u);
    EXPECT_EQ(other.GetObject()->mDestroyCallbacks.Count(), 1u);
}

// The result separates a mesh that will not come from one that is still on its way: a failed load
// gives false, a load in progress gives true, and in neither case is an instance made.
TEST_F(MeshInstances, AFailedLoadAnswersFalseALoadingMeshTrue) {
    struct Case {
        const char* what;
        uint32_t flags;
        bool result;
    };
    const Case cases[] = {{"failed", HandleObjectInfo::eLoadFailed, false}, {"loading", HandleObjectInfo::eLoading, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handle<D3DMesh> missing(ResourceAddress(Symbol(std::string(c.what) + ".d3dmesh")),
                                GetMetaClassDescription<D3DMesh>());
        ASSERT_NE(missing.GetObjectInfo(), nullptr);
        // The load state is forced on the handle's info, with no loader running, and taken off
        // again at the end of the round with the same bits.
        missing.GetObjectInfo()->SetFlags(c.flags);
        RenderObject_Mesh* mesh = Drawing({missing}, c.what);
        EXPECT_EQ(mesh->BuildRenderData(nullptr), c.result);
        EXPECT_TRUE(mesh->mMeshInstanceList.empty());
        missing.GetObjectInfo()->ClearFlags(c.flags);
    }
}

TEST_F(MeshInstances, SelectionsComeAboveQualityOneWhileTheMasksAreAlwaysComputed) {
    Handle<PropertySet> a = Material("ga.prop"), b = Material("gb.prop"), c = Material("gc.prop");
    Handle<D3DMesh> cube = Mesh({.mBatchMaterials = {0, 1, 2}, .mMaterials = {a, b, c}});
    RenderObject_Mesh* mesh = Drawing({cube});
    ASSERT_TRUE(mesh->BuildRenderData(nullptr));
    // Material groups: 3, none (-2), the object's default (-1).
    mesh->mMaterialInstances[0].mLightEnvGroup = 3;
    // The build would assign these groups from the materials. They are written afterwards, and the
    // loop calls BuildLightEnvSelections directly, so no full build overwrites them.
    mesh->mMaterialInstances[1].mLightEnvGroup = -2;
    mesh->mMaterialInstances[2].mLightEnvGroup = -1;
    struct Case {
        int32_t quality;
        bool withConfig;
        int32_t selections;
    };
    // Levels 0 and 1 make no selections. The last case has no configuration and the level -1, and
    // it does get them, so a check that counted -1 as a low level would fail here. It comes last
    // because the configuration is shut down for it.
    for (const Case& q : {Case{0, true, 0}, Case{1, true, 0}, Case{-1, false, 2}}) {
        SCOPED_TRACE(q.quality);
        if (!q.withConfig) RenderConfig::Shutdown();
        RenderConfig::SetQualityLevel(q.quality);
        mesh->mQualityLevel = q.quality;
        mLights.mCalls.clear();
        Set(mpAgent, kMeshKeyLightEnvGroup, EnumK7LightEnvGroup(5));
        mesh->BuildLightEnvSelections();
        // Group 3 comes from the first material and group 5 from the object's default, which the
        // third material's -1 refers to. The second material's -2 adds no bit, so the mask is 8 +
        // 32 = 0x28 whether selections are made or not.
        EXPECT_EQ(mesh->mUsedGroupMask, (1u << 3) | (1u << 5));
        EXPECT_EQ(int32_t(mesh->mLightEnvGroupInstances.size()), q.selections);
        EXPECT_EQ(mLights.Count("attach"), q.selections);
        if (q.selections) {
            // Selections are numbered by ascending group, skipping unused groups: group 3 gets
            // index 0 and group 5 index 1, and a group without a selection holds -1.
            EXPECT_EQ(mesh->mLightEnvSelectionOfGroup[3], 0);
            EXPECT_EQ(mesh->mLightEnvSelectionOfGroup[5], 1);
            EXPECT_EQ(mesh->mLightEnvSelectionOfGroup[0], -1);
            EXPECT_EQ(mLights.Count("bind"), 2) << "materials of groups 3 and 5";
        }
        // The key goes back to 0 so that setting it to 5 in the next round is a change of value
        // again.
        Set(mpAgent, kMeshKeyLightEnvGroup, EnumK7LightEnvGroup(0));
    }
    mesh->ClearLightEnvSelections();
    // Two selections were left by the last round, and each has to be detached from the light
    // services.
    EXPECT_EQ(mLights.Count("detach"), 2);
}

TEST_F(MeshInstances, LevelsAndBatchesGetTheirGroupsAndTheLastLevelItsThreshold) {
    Handle<D3DMesh> cube = Mesh({.mBatchMaterials = {0, 0}, .mMaterials = {Material("lod.prop")}, .mLODCount = 3});
    // The second batch of the first level names texture 0 in both of its texture slots, while the
    // first batch names none. The two batches can then be compared for what the textures add to
    // the parameter mask.
    cube.GetObject()->mMeshData.mLODs[0].mBatches[0][1].mTextureIndices.mIndex[0] = 0;
    cube.GetObject()->mMeshData.mLODs[0].mBatches[0][1].mTextureIndices.mIndex[1] = 0;
    // The third level names a vertex state the mesh lacks.
    cube.GetObject()->mMeshData.mLODs[2].mVertexStateIndex = 7;
    RenderObject_Mesh* mesh = Drawing({cube});
    ASSERT_TRUE(mesh->BuildRenderData(nullptr));
    const auto& lods = mesh->mMeshInstanceList[0]->mLODs;
    ASSERT_EQ(lods.GetSize(), 3);
    EXPECT_EQ(lods[0].mDetailThreshold, 0.0f);
    EXPECT_EQ(lods[1].mDetailThreshold, 0.0f);
    // The threshold depends on the position in the list alone: the third level gets it although it
    // has no usable vertex state.
    EXPECT_EQ(lods[2].mDetailThreshold, 0.001f);
    // The mask has one bit per parameter id in 32-bit words. 0x10 is bit 4 of word 0, id 4, and
    // the group must hold an entry for that same id.
    EXPECT_EQ(lods[0].mParameterMask.mWords[0], 0x10u);
    ASSERT_NE(lods[0].mpParameterGroup, nullptr);
    EXPECT_GE(lods[0].mpParameterGroup->FindEntry(4), 0);
    ASSERT_EQ(lods[0].mBatches[0].size(), 2u);
    const auto& plain = lods[0].mBatches[0][0];
    const auto& textured = lods[0].mBatches[0][1];
    // 0x800020 is bits 5 and 23, the ids of a batch without textures. The textured batch adds id
    // 62, which is bit 62 - 32 = 30 of word 1, and id 111, which is bit 111 - 96 = 15 of word 3.
    EXPECT_EQ(plain.mParameterMask.mWords[0], 0x800020u);
    EXPECT_EQ(plain.mParameterMask.mWords[1], 0u);
    EXPECT_EQ(textured.mParameterMask.mWords[1], 1u << 30) << "id 62";
    EXPECT_EQ(textured.mParameterMask.mWords[3], 1u << 15) << "id 111";
    ASSERT_NE(textured.mpParameterGroup, nullptr);
    EXPECT_GE(textured.mpParameterGroup->FindEntry(111), 0);
    EXPECT_EQ(plain.mLightGroupIndex, -1);
    // A new batch starts with the nine dirty bits set, so its first draw works out its state
    // instead of using the initial values.
    EXPECT_EQ(plain.mDirty, 0x1FFu);
    // The level without its state is not drawable: no groups.
    EXPECT_EQ(lods[2].mpParameterGroup, nullptr);
    EXPECT_TRUE(lods[2].mBatches[0].empty());
}

// The base and main blocks are rounded up to steps of 64 words. The first material's 10 and 70
// words take 64 and 128, so the second starts at 192; its 64 and 1 take 64 each, which puts its
// main block at 256 and ends the layout at 320. The pre-shader words are counted apart and packed:
// 3 words, then the next block at 3.
TEST_F(MeshInstances, MaterialBlocksAreLaidOutOnStepsAndBoundWithInheritedParentsSynced) {
    Handle<PropertySet> a = Material("la.prop", 10, 70, 3, "{}", R"("flags": 3)");
    Handle<PropertySet> b = Material("lb.prop", 64, 1, 5, "{}", R"("flags": 1)");
    Handle<D3DMesh> cube = Mesh({.mBatchMaterials = {0, 1}, .mMaterials = {a, b}});
    RenderObject_Mesh* mesh = Drawing({cube});
    ASSERT_TRUE(mesh->BuildRenderData(nullptr));
    ASSERT_EQ(mesh->mMaterialInstances.size(), 2u);
    const K7MaterialInstance& first = mesh->mMaterialInstances[0];
    const K7MaterialInstance& second = mesh->mMaterialInstances[1];
    EXPECT_EQ(first.mBaseBlock.mScalarOffset, 0u);
    EXPECT_EQ(first.mMainBlock.mScalarOffset, 64u);
    EXPECT_EQ(second.mBaseBlock.mScalarOffset, 192u);
    EXPECT_EQ(second.mMainBlock.mScalarOffset, 256u);
    EXPECT_EQ(first.mPreShaderBlock.mScalarOffset, 0u);
    EXPECT_EQ(second.mPreShaderBlock.mScalarOffset, 3u) << "pre-shader words are not rounded";
    EXPECT_EQ(mesh->mMaterialParameterWords, 320u);
    ASSERT_TRUE(mesh->mpMaterialParameterBuffer);
    EXPECT_EQ(mesh->mpMaterialParameterBuffer->GetSize(), 320u) << "words";
    EXPECT_EQ(mesh->mpMaterialParameterBuffer->GetUsageKind(), uint32_t(K7EffectParameterBuffer::eUsage_Deferred));
    EXPECT_TRUE(BoundAt(first.mpParameterGroup, 28, 0));
    EXPECT_TRUE(BoundAt(first.mpParameterGroup, 29, 64));
    EXPECT_TRUE(BoundAt(second.mpParameterGroup, 28, 192));
    // The second material's flags value is 1 where the first has 3, so just its base block is
    // bound. Its main block still takes up space in the layout above.
    EXPECT_EQ(second.mpParameterGroup->FindEntry(29), -1) << "its data has no main block flag";
    // CPU copies of the blocks inside the object's store.
    EXPECT_EQ(second.mMainBlock.mpData - first.mBaseBlock.mpData, 256);
    ASSERT_TRUE(mesh->mpObjectParameterBuffer);
    EXPECT_EQ(mesh->mpObjectParameterBuffer->GetUsageKind(), uint32_t(K7EffectParameterBuffer::eUsage_Dynamic));

    // The materials' runtime sets are parents of the agent's set, and leave with them.
    PropertySet* props = mpAgent->mhAgentProps.GetObject();
    EXPECT_EQ(mesh->mInheritedParents.size(), 2u);
    for (const Handle<PropertySet>& parent : mesh->mInheritedParents)
        EXPECT_TRUE(props->IsMyParent(parent, false));
    // This is a copy, because the rebuild below changes the member, and the old parents are needed
    // to check that they have left the agent's set.
    const ::Set<Handle<PropertySet>> old = mesh->mInheritedParents;
    Handle<D3DMesh> other = Mesh({.mName = "other.d3dmesh", .mMaterials = {Material("lc.prop")}});
    Set(mpAgent, Symbol("D3D Mesh"), other);
    ASSERT_TRUE(mesh->BuildRenderData(nullptr));
    EXPECT_EQ(mesh->mInheritedParents.size(), 1u);
    for (const Handle<PropertySet>& parent : old)
        EXPECT_FALSE(props->IsMyParent(parent, false));
}

// A line layout needs both conditions: the material's pass 9 and the object's generate key. With
// one of them missing the attribute count and the hash stay 0. The last case shows that scene
// textures 0 and 1 turn on features 0 and 2, so a feature's number is not simply its scene
// texture's number.
TEST_F(MeshInstances, LineOutputNeedsTheGeneratePassAndTheKeyAndScenesCountFeatures) {
    struct Case {
        const char* what;
        std::string extra;
        bool generateLines;
        int32_t layoutCount;
        bool feature0, feature2;
    };
    const Case cases[] = {
        {"plain", "", true, 0, false, false},
        {"lines", R"("materialPasses": [9])", true, 2, false, false},
        {"lines off", R"("materialPasses": [9])", false, 0, false, false},
        {"scene textures 0 and 1", R"("sceneTextures": [0, 1])", true, 0, true, true},
    };
    int32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = "line" + std::to_string(n) + ".prop";
        // The counter moves on here and not in the line above, so the material and the mesh of one
        // case share a number. The names differ between cases because a handle finds its asset by
        // name.
        const std::string meshName = "line" + std::to_string(n++) + ".d3dmesh";
        Handle<PropertySet> material = Material(file.c_str(), 16, 16, 4, "{}", c.extra);
        Handle<D3DMesh> cube = Mesh({.mName = meshName, .mMaterials = {material}});
        Agent* agent = MakeAgent(meshName.c_str());
        Set(agent, Symbol("D3D Mesh"), cube);
        Set(agent, kMeshKeyGenerateLines, c.generateLines);
        RenderObject_Mesh* mesh = Attach(agent);
        ASSERT_TRUE(mesh->BuildRenderData(nullptr));
        const RenderObject_Mesh::MeshLODInstance& lod = mesh->mMeshInstanceList[0]->mLODs[0];
        EXPECT_EQ(lod.mLineAttributeCount, c.layoutCount);
        if (c.layoutCount) {
            // Pass 9 is bit 9 of the instance's pass mask, 0x200.
            EXPECT_EQ(mesh->mMeshInstanceList[0]->mMaterialPasses & 0x200u, 0x200u);
            const int32_t expected[2][3] = {{6, 0, 0}, {4, 6, 7}};
            for (int32_t a = 0; a < 2; ++a)
                for (int32_t i = 0; i < 3; ++i)
                    EXPECT_EQ(lod.mLineAttributes[a][i], expected[a][i]);
            const K7GFXVertexAttributeDesc descs[2] = {{6, 0, 0}, {4, 6, 7}};
            // The stored hash must equal the vertex state's hash over the same two descriptors in
            // the same order, or a lookup by hash would miss a vertex state made from this layout.
            EXPECT_EQ(lod.mLineAttributeHash, K7GFXVertexState::HashAttributes(descs, 2));
        } else {
            EXPECT_EQ(lod.mLineAttributeHash, 0u);
        }
        EXPECT_EQ(mesh->HasSceneFeature(0), c.feature0);
        EXPECT_EQ(mesh->HasSceneFeature(2), c.feature2);
    }
}

// The return value tells a caller that steps through the indices whether it has finished. Indices
// 0 and 1 reset their instance and leave it in the list, so later indices keep their meaning; the
// last one empties the list and gives true.
TEST_F(MeshInstances, ReleasingStepByStepEmptiesTheListAtTheLastIndex) {
    Handle<D3DMesh> cube =
        Mesh({.mBatchMaterials = {0, 1, 2}, .mMaterials = {Material("r0.prop"), Material("r1.prop"), Material("r2.prop")}});
    RenderObject_Mesh* mesh = Drawing({cube});
    ASSERT_TRUE(mesh->BuildRenderData(nullptr));
    ASSERT_EQ(mesh->mMaterialInstances.size(), 3u);
    EXPECT_FALSE(mesh->ReleaseMaterialInstanceStep(0));
    EXPECT_EQ(mesh->mMaterialInstances[0].mpMaterialData, nullptr) << "reset";
    EXPECT_FALSE(mesh->ReleaseMaterialInstanceStep(1));
    EXPECT_TRUE(mesh->ReleaseMaterialInstanceStep(2));
    EXPECT_TRUE(mesh->mMaterialInstances.empty());
    // The list is already empty, so index 7 has nothing to reset. It counts as finished, which
    // lets a stepping loop end even if the list shrank in the meantime.
    EXPECT_TRUE(mesh->ReleaseMaterialInstanceStep(7)) << "past the end";
}

TEST_F(MeshInstances, TheHandleWalkRecordsTheDrawnMeshes) {
    Handle<D3DMesh> a = Mesh({.mName = "wa.d3dmesh"}), b = Mesh({.mName = "wb.d3dmesh"});
    RenderObject_Mesh* mesh = Drawing({a, b});
    // The mesh type is shared by all collectors, so it is saved before registering and put back
    // after the walk to leave other tests unaffected.
    const HandleCollector::MeshType saved = HandleCollector::GetMeshType();
    D3DMesh::RegisterWithHandleCollector();
    HandleCollector walk;
    walk.mFlags = HandleCollector::eRecord_Meshes;
    // BuildRenderData has not been called on this object. The handles are found because the
    // collect operation prepares the draw data first.
    EXPECT_EQ(Meta::PerformOperation(mesh, GetMetaClassDescription<RenderObject_Mesh>(), nullptr,
                                     MetaOperation_CollectHandles, &walk),
              eMetaOp_Succeed);
    EXPECT_TRUE(mesh->mbPreparedToDraw) << "the walk builds the draw data";
    EXPECT_NE(walk.FindEntry(Symbol("wa.d3dmesh")), nullptr);
    EXPECT_NE(walk.FindEntry(Symbol("wb.d3dmesh")), nullptr);
    HandleCollector::SetMeshType(saved);
    ::Set<Handle<D3DMesh>> handles;
    mesh->CollectMeshHandles(handles);
    EXPECT_EQ(handles.size(), 2u);
    // A hidden mesh leaves the visible collection.
    Set(mpAgent, MakeMeshPropertyKey(Symbol("wa.d3dmesh"), "Visible"), false);
    ::Set<Handle<D3DMesh>> visible;
    mesh->CollectVisibleMeshHandles(visible);
    EXPECT_EQ(visible.size(), 1u);
    // Preloading runs without user data, so the operation has to succeed on a null argument.
    EXPECT_EQ(Meta::PerformOperation(mesh, GetMetaClassDescription<RenderObject_Mesh>(), nullptr,
                                     MetaOperation_PreloadDependentResources, nullptr),
              eMetaOp_Succeed);
}

// Releasing an instance (its mesh changed) lets go of what it took from the
// mesh, its vertex animations with the rest.
TEST_F(MeshInstances, AReleasedInstanceKeepsNoVertexAnimationsOrBoneMap) {
    Handle<D3DMesh> cube = Mesh({.mMaterials = {Material("va.prop")}});
    RenderObject_Mesh* mesh = Drawing({cube});
    ASSERT_TRUE(mesh->BuildRenderData(nullptr));
    // The reference stays usable after the release below because the instance remains in the
    // object's list; only its contents are let go.
    RenderObject_Mesh::MeshInstance& instance = *mesh->mMeshInstanceList[0];
    // The simple test mesh brings no vertex animation and no bones, so both containers are filled
    // by hand. Otherwise they would be empty with or without the release.
    instance.mVertexAnimationInstances.AddDefault();
    instance.mBoneMap = {0, 1};
    mesh->OnMeshObjectChanged(cube.GetObject());
    EXPECT_FALSE(instance.mbPrepared);
    EXPECT_EQ(instance.mVertexAnimationInstances.GetSize(), 0);
    EXPECT_TRUE(instance.mBoneMap.empty());
}
