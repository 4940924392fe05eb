// The mesh render object: who gets one, its place in the render list, node
// and tile changes, LOD choice, group masks, the queries, the visibility
// set-up and draw-data jobs, the sliced preparation, destruction; and its
// keys: each row's field and dirty bits, constant alpha, axis scale, texture
// overrides, lightmap data and the module file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/render/pipeline/environmenttile.h"
#include "gameengine/scene/world/settings/scenerender.h"
#include "render/rendermeshtest.h"

namespace rendermesh_test {

using namespace rendermeshtest;

// Walks the scene's render list from head to tail, so the result is in list order. An object with
// an empty name gives "?" and still takes its place, which keeps the positions of the others true.
// The cast down to RenderObject_Mesh is unchecked: use this only on scenes whose list holds mesh
// objects and nothing else.
std::vector<std::string> RenderOrder(Scene& scene) {
    std::vector<std::string> out;
    for (SceneRenderObject* o = scene.mRender.mRenderObjects.GetHead(); o;
         o = LinkedList<SceneRenderObject, 0>::Next(o))
        out.push_back(static_cast<RenderObject_Mesh*>(static_cast<RenderObjectInterface*>(o))->mName.IsEmpty()
                          ? "?"
                          : Symbol::AsDebugString(static_cast<RenderObjectInterface*>(o)->mName.GetCRC()));
    return out;
}

// Takes a plain name through the same steps as RenderOrder, text to Symbol to CRC to debug string,
// so expected and actual names compare equal whatever form AsDebugString gives them.
std::string NameText(const char* name) { return Symbol::AsDebugString(Symbol(name).GetCRC()); }

// A tile whose agent's set is one of the test's.
class TestTile : public EnvironmentTile {
public:
    // The raw pointer and the handle refer to the same set: SetVisible writes through the pointer,
    // and a mesh that asks the tile for its agent's properties gets the handle.
    TestTile() {
        mpSet = new PropertySet();
        mhSet = materialtest::Named("tile.prop", mpSet);
    }
    Handle<PropertySet> GetAgentProperties() override { return mhSet; }
    // Flushes the property callbacks before returning, so a mesh that listens to the tile's set
    // has heard of the change by the next line. Without the flush a test that reads the mesh's
    // category straight after this call could still see the old state.
    void SetVisible(bool visible) {
        mpSet->SetKeyValue(Symbol("Runtime: Visible"), visible);
        PropertySet::FlushPendingCallbacks();
    }
    PropertySet* mpSet;
    Handle<PropertySet> mhSet;
};

// SetFinder is given a plain function, which can't capture a test's locals, so the tile and the
// node that stands for it are passed through these two globals. A test sets both before it
// installs the finder.
TestTile* gTile = nullptr;
Node* gTileNode = nullptr;
// Climbs from the node itself up through its parents, so the tile's own node and everything below
// it belong to the tile. The loop stops at a null parent before it compares, so a null node, or a
// gTileNode that is still null, finds no tile.
EnvironmentTile* FindTestTile(Node* node) {
    for (; node; node = node->GetParent())
        if (node == gTileNode) return gTile;
    return nullptr;
}

// Adds the clean-up of the tile finder to the shared mesh fixture. The finder and the two globals
// outlive a test, so a test that uses them would otherwise leak its tile into the next one.
class MeshObject : public MeshObjectTest {
protected:
    // The tile is a local of the test body and is already destroyed when this runs. The finder
    // therefore goes first: the base teardown may still take nodes apart, and a lookup made then
    // would return a dangling pointer.
    void TearDown() override {
        EnvironmentTile::SetFinder(nullptr);
        MeshObjectTest::TearDown();
        gTile = nullptr;
        gTileNode = nullptr;
    }
};

}  // namespace rendermesh_test

using namespace rendermesh_test;

TEST_F(MeshObject, OnlyAnAgentInheritingTheModuleGetsABoundObject) {
    struct Case {
        const char* name;
        bool withModule;
    };
    // Both agents go through the same Attach, and only the module parent differs. The plain one
    // must give null, and the loop then skips the field checks, which would read through that
    // null.
    for (const Case& c : {Case{"Plain", false}, Case{"Drawn", true}}) {
        SCOPED_TRACE(c.name);
        Agent* agent = MakeAgent(c.name, c.withModule);
        RenderObject_Mesh* mesh = Attach(agent);
        EXPECT_EQ(mesh != nullptr, c.withModule);
        if (!mesh) continue;
        EXPECT_EQ(mesh->mpAgent.get(), agent);
        EXPECT_EQ(mesh->mName, Symbol(c.name));
        EXPECT_EQ(mesh->mpScene.get(), mScene.get());
        // Only the low 16 bits hold the kind of object. The bits above carry switches such as
        // visibility (0x10000) and the locked transform (0x80000), which depend on keys, so they
        // are masked off before the comparison.
        EXPECT_EQ(mesh->mRenderCategory & 0xFFFFu, uint32_t(eRenderCategory_Mesh));
        EXPECT_EQ(mesh->mLightingModel, 1);
        EXPECT_EQ(mesh->mQualityLevel, 1);
        EXPECT_EQ(mesh->GetObject(), mesh);
        EXPECT_EQ(mesh->GetMetaClassDescription(), GetMetaClassDescription<RenderObject_Mesh>());
        // The module's defaults reached the fields.
        EXPECT_EQ(mesh->mFogNear, 1.0f);
        EXPECT_EQ(mesh->mFogFar, 20.0f);
        EXPECT_EQ(mesh->mConstantEmission.a, 0.0f);
        EXPECT_EQ(mesh->mProbeBoneName, Symbol("Head"));
    }
}

// The scene's set of its meshes: a mesh joins as it is made in the scene and
// leaves as it goes; a mesh made without a scene joins none. The set is the
// described instance: its description is the one stored data names, and its
// elements walk through it in address order.
TEST_F(MeshObject, TheSceneListsItsMeshesWhileTheyLive) {
    EXPECT_TRUE(mScene->GetMeshes().empty());
    RenderObject_Mesh* first = Attach(MakeAgent("First", true));
    // Made directly with the scene and without an agent, which shows that the constructor's scene
    // argument is enough to join the set. The unique_ptr lets the test end this mesh's life in the
    // middle of the test.
    auto second = std::make_unique<RenderObject_Mesh>(Ptr<Scene>(mScene.get()));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(mScene->GetMeshes(), (SceneMeshSet{first, second.get()}));
    // GetMeshes returns a const reference, but the container interface is walked through non-const
    // calls. The cast is used for reading only; the set itself is changed by meshes coming and
    // going.
    ContainerInterface& described = const_cast<SceneMeshSet&>(mScene->GetMeshes());
    MetaClassDescription* d = described.GetContainerClassDescription();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetCleanTypeSymbol(),
              Symbol("Set<RenderObject_Mesh * __ptr64,less<RenderObject_Mesh * __ptr64> >"));
    EXPECT_EQ(d->FindOperation(MetaOperation_ObjectCrc), nullptr);
    ASSERT_EQ(described.GetNumElements(), 2);
    // The set is ordered by pointer value, and which of the two meshes gets the lower address is
    // up to the allocators. Expecting the smaller pointer at element 0 and the larger at element 1
    // holds either way, where expecting creation order would not.
    EXPECT_EQ(*static_cast<RenderObject_Mesh**>(described.GetElement(0)), std::min(first, second.get()));
    EXPECT_EQ(*static_cast<RenderObject_Mesh**>(described.GetElement(1)), std::max(first, second.get()));
    second.reset();
    EXPECT_EQ(mScene->GetMeshes(), (SceneMeshSet{first}));
    EXPECT_EQ(described.GetNumElements(), 1);
    // Built with a null scene pointer, so there is no set for it to join. The scene's set is
    // searched for its address to show that it was not listed elsewhere by mistake.
    RenderObject_Mesh alone{Ptr<Scene>()};
    EXPECT_EQ(mScene->GetMeshes().count(&alone), 0u);
}

// The deleting destructor's flag word: bit 0 alone gives the block back to
// the "RenderObject_Mesh" pool; with flag 4, or without bit 0, the object is
// destroyed (it leaves its scene) and its block stays out of the pool.
TEST_F(MeshObject, TheDeletingDestructorFreesToThePoolUnlessFlagFourComesWithIt) {
    ObjectPool* pool = RenderObject_Mesh::GetAllocationPool();
    ASSERT_NE(pool, nullptr);
    // The level of the pool before any row runs. Each row has to bring the pool back to this
    // number, or the next row would measure from a wrong start.
    const int64_t before = pool->GetUsedBytes();
    const struct {
        uint32_t flags;
        bool freed;
    } cases[] = {{RenderObject_Mesh::kDelete_Free, true},
                 {RenderObject_Mesh::kDelete_Free | RenderObject_Mesh::kDelete_KeepMemory, false},
                 {0, false},
                 {RenderObject_Mesh::kDelete_KeepMemory, false}};
    for (const auto& c : cases) {
        auto* mesh = new RenderObject_Mesh(Ptr<Scene>(mScene.get()));
        ASSERT_NE(mesh, nullptr);
        const int64_t withOne = pool->GetUsedBytes();
        EXPECT_GT(withOne, before) << c.flags;
        EXPECT_EQ(mScene->GetMeshes().count(mesh), 1u) << c.flags;
        mesh->Delete(c.flags);
        // After Delete the pointer is used as an address only: as a key to search the set with,
        // and as the block to give back. Its members must not be read, since the destructor has
        // run whatever the flags were.
        EXPECT_EQ(mScene->GetMeshes().count(mesh), 0u) << c.flags << ": destroyed";
        EXPECT_EQ(pool->GetUsedBytes(), c.freed ? before : withOne) << c.flags;
        // In the rows that keep the memory, the object is gone but its block still counts as used.
        // The test returns it through the class's own operator delete, which leads to the same
        // pool, so the level falls back to the starting one.
        if (!c.freed) RenderObject_Mesh::operator delete(mesh, sizeof(RenderObject_Mesh));
        EXPECT_EQ(pool->GetUsedBytes(), before) << c.flags;
    }
}

// Prop is attached first, yet Skinned ends up in front of it, because its node already held a
// skeleton when it was attached. Late gets its skeleton only after Attach and stays at the end.
// The order of AddObjData and Attach is therefore the thing under test and must not be swapped.
TEST_F(MeshObject, ASkeletonAtBindingPutsTheMeshFirstOneAddedLaterMovesNothing) {
    MakeMeshAgent("Prop");
    Agent* skinned = MakeAgent("Skinned");
    skinned->GetNode()->AddObjData(new SkeletonInstance(), Symbol());
    Attach(skinned);
    Agent* late = MakeAgent("Late");
    Attach(late);
    late->GetNode()->AddObjData(new SkeletonInstance(), Symbol());
    EXPECT_EQ(RenderOrder(*mScene),
              (std::vector<std::string>{NameText("Skinned"), NameText("Prop"), NameText("Late")}));
}

// The light-group reset key clears every light-group instance's chosen
// lights on a change to true only; each change marks the lighting dirty.
TEST_F(MeshObject, TheLightGroupResetKeyClearsTheInstancesOnAChangeToTrue) {
    RenderObject_Mesh* mesh = MakeMeshAgent("Hero");
    Agent* agent = mesh->mpAgent.get();
    for (int i = 0; i < 2; ++i) mesh->mLightGroupInstances.PushBack(LightGroupInstance());
    // Puts the instances into a state that a reset visibly undoes: a weight that isn't zero and a
    // dirty flag that is off. It runs again before each row, as the first row wipes both.
    const auto choose = [mesh] {
        for (LightGroupInstance& group : mesh->mLightGroupInstances) {
            group.pixelLights[0].weight = 0.5f;
            group.dirty = false;
        }
    };
    struct Case {
        bool value;
        bool cleared;
        uint32_t dirty;
    };
    // The rows depend on their order, since each starts from the value the last one left. The
    // first true is a change: it clears the groups and sets 0x8. The second true is no change, so
    // nothing happens. The false is a change again, so 0x8 is set, but the chosen lights stay at
    // 0.5.
    for (const Case& c : {Case{true, true, 0x8u}, Case{true, false, 0u}, Case{false, false, 0x8u}}) {
        choose();
        mesh->ClearAllRenderDirty();
        Set(agent, kMeshKeyResetLightGroups, c.value);
        EXPECT_EQ(mesh->mRenderDirty, c.dirty) << c.value;
        for (const LightGroupInstance& group : mesh->mLightGroupInstances) {
            EXPECT_EQ(group.pixelLights[0].weight, c.cleared ? 0.0f : 0.5f) << c.value;
            EXPECT_EQ(group.dirty, c.cleared) << c.value;
        }
    }
    mesh->ClearLightGroupInstances();
}

TEST_F(MeshObject, NodeInvalidationCountsAChangeAndWithoutAnOriginARebuild) {
    RenderObject_Mesh* mesh = MakeMeshAgent("Hero");
    struct Case {
        bool origin;
        int32_t changes, rebuilds;
    };
    // With an origin node only the change counter rises; a null origin raises the rebuild counter
    // too. In both cases the transform state must become 2.
    for (const Case& c : {Case{true, 1, 0}, Case{false, 1, 1}}) {
        const int32_t changes = mesh->GetChangeRequestCount(), rebuilds = mesh->GetRebuildRequestCount();
        // Zeroed before the call, so the 2 checked afterwards can only come from NodeInvalidated
        // and not from the attach or from the previous row. The counters keep running, so they are
        // compared by difference.
        mesh->mTransformState = 0;
        mesh->NodeInvalidated(c.origin ? mesh->mpAgent->GetNode() : nullptr);
        EXPECT_EQ(mesh->mTransformState, 2);
        EXPECT_EQ(mesh->GetChangeRequestCount() - changes, c.changes);
        EXPECT_EQ(mesh->GetRebuildRequestCount() - rebuilds, c.rebuilds);
    }
}

TEST_F(MeshObject, AMeshMadeInAHiddenTileIsNotDrawnAndFollowsTheTile) {
    TestTile tile;
    tile.SetVisible(false);
    Agent* holder = MakeAgent("TileHolder", false);
    gTile = &tile;
    gTileNode = holder->GetNode();
    // The tile is hidden, the globals are set and the finder is installed before the mesh is
    // attached, as the mesh must find its tile while it is being made. The agent's node also has
    // to hang below the holder by then, or the climb from it would not reach gTileNode.
    EnvironmentTile::SetFinder(&FindTestTile);
    Agent* agent = MakeAgent("Inside");
    agent->GetNode()->AttachTo(holder->GetNode(), false);
    RenderObject_Mesh* mesh = Attach(agent);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetEnvironmentTile().get(), &tile);
    EXPECT_FALSE(mesh->GetEffectiveCategory() & eRenderCategory_Visible);
    tile.SetVisible(true);
    EXPECT_TRUE(mesh->GetEffectiveCategory() & eRenderCategory_Visible);
    // Hides the tile once more before the mesh leaves it. Otherwise the mesh would be visible
    // already, and the last check would pass even if the move out of the tile changed nothing.
    tile.SetVisible(false);
    // Out of the tile: the mask is whole again.
    agent->GetNode()->AttachTo(nullptr, false);
    EXPECT_EQ(mesh->GetEnvironmentTile().get(), nullptr);
    EXPECT_TRUE(mesh->GetEffectiveCategory() & eRenderCategory_Visible);
}

TEST_F(MeshObject, SelectLODPicksByMetricWithScaleBiasAndTheFeatureSwitch) {
    RenderObject_Mesh* mesh = MakeMeshAgent("Hero");
    K7MeshData one, three;
    one.mLODs.AddDefault()->mPixelSize = 100.0f;
    // The rows agree with this rule: the last level whose pixel size is above the metric is taken.
    // With 100, 50 and 10, a metric of 80 gives level 0, 20 gives level 1 and 5 gives level 2.
    for (float size : {100.0f, 50.0f, 10.0f})
        three.mLODs.AddDefault()->mPixelSize = size;
    struct Case {
        const char* what;
        const K7MeshData* table;
        float metric;
        int32_t bias;
        bool feature;
        int32_t lod;
    };
    // The bias is added to the level found and the sum is held to the table: 1 + 5 ends at 2, 2 -
    // 9 ends at 0, and a table with one level stays at 0 even with a bias of 2. With feature 19
    // off, neither the metric of 5 nor the bias of 1 counts and the answer is 0.
    const Case cases[] = {
        {"one level", &one, 1.0f, 2, true, 0},          {"large metric", &three, 80.0f, 0, true, 0},
        {"middle", &three, 20.0f, 0, true, 1},          {"small", &three, 5.0f, 0, true, 2},
        {"bias past the last", &three, 20.0f, 5, true, 2}, {"negative bias", &three, 5.0f, -9, true, 0},
        {"feature 19 off", &three, 5.0f, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderConfig::SetFeatureEnabled(19, c.feature);
        mesh->mLODBias = c.bias;
        EXPECT_EQ(mesh->SelectLOD(c.metric, *c.table), c.lod);
    }
    // The last row left the feature off, and with it off the scale check below would get level 0.
    // The switch also belongs to RenderConfig and not to this mesh, so it must be on again for the
    // tests that follow.
    RenderConfig::SetFeatureEnabled(19, true);
    mesh->mLODBias = 0;
    mesh->mLODScale = 0.1f;  // 80 scaled to 8: the last level
    EXPECT_EQ(mesh->SelectLOD(80.0f, three), 2);
}

TEST_F(MeshObject, GroupMasksFollowMaterialsThatTakePartInGroups) {
    Handle<PropertySet> material = Material("groups.prop");
    Handle<D3DMesh> cube = Mesh({.mMaterials = {material}});
    Agent* agent = MakeAgent("Hero");
    Set(agent, Symbol("D3D Mesh"), cube);
    RenderObject_Mesh* mesh = Attach(agent);
    ASSERT_TRUE(mesh->BuildRenderData(nullptr));
    ASSERT_EQ(mesh->mMaterialInstances.size(), 1u);
    K7MaterialInstance& m = mesh->mMaterialInstances[0];
    struct Case {
        int32_t materialGroup, objectGroup;
        bool shadowCast;
        uint32_t mask;
    };
    // A material group of -2 takes no part and leaves the mask empty. The value -1 stands for the
    // object's own group, so an object group of 18 gives bit 18. A group of 25 is held to 19, and
    // -5 ends at bit 0. A material that casts no shadow adds no bit, whatever its group.
    const Case cases[] = {{-2, 0, true, 0}, {25, 0, true, 1u << 19}, {-5, 0, true, 1u << 0},
                          {-1, 18, true, 1u << 18}, {3, 0, true, 1u << 3}, {3, 0, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.materialGroup);
        // The group and the flags are written straight into the material instance, past its key
        // callbacks. The object hears nothing of that, which is why UpdateLightEnvGroups is called
        // by hand below.
        m.mLightEnvGroup = c.materialGroup;
        m.mFlags = c.shadowCast ? uint32_t(eMaterialInstance_ShadowCast) : 0u;
        Set(agent, kMeshKeyLightEnvGroup, EnumK7LightEnvGroup(c.objectGroup));
        // Raised before the update so that the check can see it fall. The update drops the
        // prepared state even in the rows whose mask is 0, so the object is prepared again before
        // it is drawn.
        mesh->mbPreparedToDraw = true;
        mesh->UpdateLightEnvGroups();
        EXPECT_EQ(mesh->mLightEnvGroupMask, c.mask);
        EXPECT_FALSE(mesh->mbPreparedToDraw);
    }
    // The group-set key starts the mask.
    Set(agent, kMeshKeyLightEnvGroupSet, FlagsK7LightEnvGroupSet{Flags(0x20)});
    // The last row left the material without its shadow-cast flag, so it adds nothing to the mask.
    // What remains is the 0x20 from the group-set key, and no direct call is needed, as the key's
    // own callback updates the mask.
    EXPECT_EQ(mesh->mLightEnvGroupMask, 0x20u) << "the last material casts no shadow";
}

// The object casts shadows (scene lights take it as a caster) while any of
// its materials has its cast-shadow key on; the flag follows the key's
// callback both ways and is gone with the materials.
TEST_F(MeshObject, CastShadowFlagFollowsTheMaterialsCastShadowKey) {
    Handle<PropertySet> red = Material("castred.prop"), blue = Material("castblue.prop");
    Handle<D3DMesh> cube = Mesh({.mBatchMaterials = {0, 1}, .mMaterials = {red, blue}});
    Agent* agent = MakeAgent("Caster");
    Set(agent, Symbol("D3D Mesh"), cube);
    RenderObject_Mesh* mesh = Attach(agent);
    ASSERT_TRUE(mesh->BuildRenderData(nullptr));
    ASSERT_EQ(mesh->mMaterialInstances.size(), 2u);
    // Brings both materials to a known state first, so the checks below don't depend on the
    // default of the cast-shadow key.
    for (K7MaterialInstance& m : mesh->mMaterialInstances) m.OnShadowCastEnable(false);
    EXPECT_FALSE(mesh->mbCastShadows);
    mesh->mMaterialInstances[1].OnShadowCastEnable(true);
    EXPECT_TRUE(mesh->mbCastShadows) << "one material of two casts";
    mesh->mMaterialInstances[0].OnShadowCastEnable(true);
    mesh->mMaterialInstances[1].OnShadowCastEnable(false);
    // The casting material has changed from the second to the first, and the flag holds. Switching
    // one material off must look at the others as well; simply copying the last value set would
    // give false here.
    EXPECT_TRUE(mesh->mbCastShadows);
    mesh->mMaterialInstances[0].OnShadowCastEnable(false);
    EXPECT_FALSE(mesh->mbCastShadows) << "no material casts";
    // Turned on again so that the flag is true when the release starts. Without this line the
    // final check would pass on the value already left by the line before.
    mesh->mMaterialInstances[0].OnShadowCastEnable(true);
    // The work is done in the condition: each call releases the instance at index i, and the call
    // that finishes the job returns true. The body is empty on purpose.
    for (int32_t i = 0; !mesh->ReleaseMaterialInstanceStep(i); ++i) {
    }
    EXPECT_FALSE(mesh->mbCastShadows) << "the materials are released";
}

// A closing scene releases an agent's mesh one material instance per step
// through the agent's mesh service, which the mesh module installs.
TEST_F(MeshObject, AClosingScenesStepsReleaseTheMaterialInstancesOneByOne) {
    // The mesh services are shared by the whole process. They are saved before Install replaces
    // them and put back at the end, so that other tests don't run with this module's services.
    const AgentModules::MeshServices saved = AgentModules::GetMeshServices();
    RenderObject_Mesh::Install();
    Handle<PropertySet> red = Material("red.prop"), blue = Material("blue.prop"), green = Material("green.prop");
    Agent* agent = MakeAgent("Hero");
    Set(agent, Symbol("D3D Mesh"), Mesh({.mBatchMaterials = {0, 1, 2}, .mMaterials = {red, blue, green}}));
    RenderObject_Mesh* mesh = Attach(agent);
    ASSERT_EQ(mesh->GetMaterialCount(), 3);
    // Step 0 resets the first instance in place and leaves the array at its size, so the indices
    // of the later steps still fit. The step for the last index, 2 of 0 to 2, empties the array
    // and returns true.
    EXPECT_FALSE(Agent::UnloadMeshesStep(agent, 0));
    EXPECT_EQ(mesh->mMaterialInstances[0].mpMaterialData, nullptr) << "reset";
    EXPECT_NE(mesh->mMaterialInstances[1].mpMaterialData, nullptr);
    EXPECT_FALSE(Agent::UnloadMeshesStep(agent, 1));
    EXPECT_TRUE(Agent::UnloadMeshesStep(agent, 2));
    EXPECT_TRUE(mesh->mMaterialInstances.empty());
    // An agent without a mesh object reports true on the very first step, so a caller that steps
    // until true goes straight on to its next agent.
    EXPECT_TRUE(Agent::UnloadMeshesStep(MakeAgent("Prop", false), 0)) << "no mesh object";
    AgentModules::SetSetupRoutine("RenderObject_Mesh", nullptr);
    AgentModules::SetMeshServices(saved);
}

TEST_F(MeshObject, MaterialQueriesAnswerNullOutsideTheirRange) {
    Handle<PropertySet> red = Material("red.prop"), blue = Material("blue.prop");
    Handle<D3DMesh> cube = Mesh({.mBatchMaterials = {0, 1}, .mMaterials = {red, blue}});
    Handle<D3DMesh> other = Mesh({.mName = "other.d3dmesh", .mMaterials = {red}});
    Agent* agent = MakeAgent("Hero");
    Set(agent, Symbol("D3D Mesh"), cube);
    RenderObject_Mesh* mesh = Attach(agent);
    // The test makes no call to BuildRenderData before this, and Attach alone makes no draw data.
    // Asking for the count must be enough to get the two material instances made.
    EXPECT_EQ(mesh->GetMaterialCount(), 2);
    EXPECT_EQ(mesh->GetMaterial(1), &mesh->mMaterialInstances[1]);
    // The index is checked at both ends: -1 lies below the range, 2 is the first index past two
    // materials, and 1000 lies far outside. Null is the answer in each case, so callers have to
    // test for it.
    for (int32_t index : {-1, 2, 1000})
        EXPECT_EQ(mesh->GetMaterial(index), nullptr) << index;
    // The batch index is led to a material by the mesh's own batch table, here {0, 1}, and not
    // used directly as a material index of the object. The mesh handle must be one the object
    // draws, or the answer is null even for a valid batch number.
    EXPECT_EQ(mesh->GetMaterialForMeshBatch(cube, 1), &mesh->mMaterialInstances[1]);
    EXPECT_EQ(mesh->GetMaterialForMeshBatch(cube, 0), &mesh->mMaterialInstances[0]);
    EXPECT_EQ(mesh->GetMaterialForMeshBatch(cube, 2), nullptr);
    EXPECT_EQ(mesh->GetMaterialForMeshBatch(cube, -1), nullptr);
    EXPECT_EQ(mesh->GetMaterialForMeshBatch(other, 0), nullptr) << "a mesh it does not draw";
    EXPECT_EQ(mesh->FindMaterialByName(Symbol("blue.prop")), &mesh->mMaterialInstances[1]);
    EXPECT_EQ(mesh->FindMaterialByName(Symbol("none.prop")), nullptr);
    EXPECT_EQ(mesh->GetFirstMeshHandle(), cube);
}

TEST_F(MeshObject, AMaterialForABatchAskedWhileABuildIsDueComesFromTheNewInstances) {
    Handle<PropertySet> red = Material("red.prop"), blue = Material("blue.prop");
    Handle<D3DMesh> cube = Mesh({.mBatchMaterials = {0, 1}, .mMaterials = {red, blue}});
    Agent* agent = MakeAgent("Hero");
    Set(agent, Symbol("D3D Mesh"), cube);
    RenderObject_Mesh* mesh = Attach(agent);
    ASSERT_EQ(mesh->GetMaterialCount(), 2);
    // The mesh read again: its instances are let go of, and the next build
    // makes new ones in their place.
    mesh->OnMeshObjectChanged(cube.GetObject());
    // Proves that a build is really due at this point. If the object were still prepared, the
    // query below would have nothing to bring up to date and the test would show nothing.
    ASSERT_FALSE(mesh->IsPreparedFor(RenderConfig::GetQualityLevel()));
    // The query has to run the pending build first and look up the batch after it. In the other
    // order it would return a pointer into the old instances, which the build then replaces. For
    // the same reason callers shouldn't hold this pointer across a later rebuild.
    K7MaterialInstance* material = mesh->GetMaterialForMeshBatch(cube, 1);
    EXPECT_TRUE(mesh->IsPreparedFor(RenderConfig::GetQualityLevel()));
    ASSERT_EQ(mesh->mMaterialInstances.size(), 2u);
    EXPECT_EQ(material, &mesh->mMaterialInstances[1]);
}

TEST_F(MeshObject, WorldBoundsAreTheLocalBoundsScaledAndPlaced) {
    Handle<D3DMesh> cube = Mesh({});
    Agent* agent = MakeAgent("Hero");
    Set(agent, Symbol("D3D Mesh"), cube);
    // The axis scale and the global scale multiply: 2 * 3 = 6 along x and 1 * 3 = 3 along y. The
    // test mesh reaches 1 from its centre, so with the node at x = 10 the corners run from 4 to 16
    // in x and up to 3 in y.
    Set(agent, Symbol("Render Axis Scale"), Vector3(2, 1, 1));
    Set(agent, Symbol("Render Global Scale"), 3.0f);
    agent->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(10, 0, 0)));
    RenderObject_Mesh* mesh = Attach(agent);
    Vector3 center, corners[8];
    Sphere sphere;
    mesh->GetWorldBoxCorners(nullptr, &center, corners, &sphere);
    EXPECT_NEAR(center.x, 10.0f, 1e-5f);
    // Starting values far outside the box, so the first corner replaces each of them. The order of
    // the eight corners doesn't matter this way.
    float minX = 1e9f, maxX = -1e9f, maxY = -1e9f;
    for (const Vector3& c : corners) {
        minX = std::fmin(minX, c.x);
        maxX = std::fmax(maxX, c.x);
        maxY = std::fmax(maxY, c.y);
    }
    EXPECT_NEAR(minX, 4.0f, 1e-5f);
    EXPECT_NEAR(maxX, 16.0f, 1e-5f);
    EXPECT_NEAR(maxY, 3.0f, 1e-5f);
    EXPECT_NEAR(sphere.mCenter.x, 10.0f, 1e-5f);
    // The sphere grows by the largest of the three axis scales, 6, so it still encloses the
    // stretched mesh: 1.7 * 6 = 10.2. GetWorldBoundingSphere below leaves the scale out and keeps
    // the local radius of 1.7.
    EXPECT_NEAR(sphere.mRadius, 1.7f * 6.0f, 1e-4f);
    const Sphere world = mesh->GetWorldBoundingSphere();
    EXPECT_NEAR(world.mCenter.x, 10.0f, 1e-5f);
    EXPECT_NEAR(world.mRadius, 1.7f, 1e-5f) << "rotation and translation only";
}

TEST_F(MeshObject, UpdateAsksTheOcclusionForObjectAndInstanceQueries) {
    Handle<D3DMesh> cube = Mesh({});
    struct Case {
        const char* agent;
        bool culling;
        bool objectVisible;
        bool input;
        std::vector<std::string> calls;
    };
    // A row's calls come from two updates. The first asks for the object's box and the second for
    // its instance, but only if the object may be visible, so Hidden stops after the box. An
    // object that isn't culled asks nothing and just records an entry. The name beginning with
    // "ui_" changes the query value from 1 to 0.
    const Case cases[] = {
        {"Hero", true, true, false, {"box 0 value 1.000000", "instance 0"}},
        {"ui_Menu", true, true, false, {"box 0 value 0.000000", "instance 0"}},
        {"Hidden", true, false, false, {"box 0 value 1.000000"}},
        {"Unculled", false, true, false, {"entry 0 1"}},
        {"Steered", true, true, true, {"box 0 value 1.000000 input", "instance 0"}},
    };
    // The preference alone doesn't mark a query as made under user input. Only the row that also
    // enables the input gets "input" in its call; the others run with the preference on and the
    // input off.
    RenderObject_Mesh::SetCameraUserInputPreference(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent);
        Agent* agent = MakeAgent(c.agent);
        Set(agent, Symbol("D3D Mesh"), cube);
        Set(agent, Symbol("Render Cull"), c.culling);
        RenderObject_Mesh* mesh = Attach(agent);
        ASSERT_TRUE(mesh->BuildRenderData(nullptr));
        RenderObject_Mesh::SetCameraUserInputEnabled(c.input);
        // A fresh recorder for each row, so that the calls compared are this row's alone. One view
        // is set up in it to match the single view of the list entry below.
        mOcclusion = RecordingOcclusion();
        mOcclusion.mbObjectVisible = c.objectVisible;
        mOcclusion.mViews.resize(1);
        RenderObjectListEntry entry;
        entry.mViews.mCount = 1;
        mesh->Update(nullptr, &entry);  // the object entry
        mesh->Update(nullptr, &entry);  // per instance, when it may be visible
        EXPECT_EQ(mOcclusion.mCalls, c.calls);
    }
    RenderObject_Mesh::SetCameraUserInputEnabled(false);
    RenderObject_Mesh::SetCameraUserInputPreference(false);
    RenderObject_Mesh::SetCameraUserInputEnabled(true);
    // The input counts only while both switches are on. Here it is enabled but the preference is
    // off, so the answer is false. The two switches are static and would otherwise carry over into
    // later tests.
    EXPECT_FALSE(RenderObject_Mesh::IsCameraUserInputEnabled()) << "the preference is off";
}

// A hidden object that turned visible launches its plain job too; without
// occlusion queries one listed in a view does.
TEST_F(MeshObject, PrepareDrawJobsRelaunchesOnlyHiddenObjectsThatTurnedVisible) {
    RenderObject_Mesh* mesh = MakeMeshAgent("Hero");
    struct Case {
        bool drawnLastFrame;
        bool visible;
        std::vector<std::string> jobs;
    };
    // An object drawn last frame launches its plain job without waiting for a query. One that was
    // hidden launches the cull job, waits once for its object query, and adds the plain job only
    // if the query says visible. The jobs are compared after both passes.
    const Case cases[] = {{true, true, {"plain"}}, {false, true, {"cull", "plain"}}, {false, false, {"cull"}}};
    for (const Case& c : cases) {
        gBoundsJobs.clear();
        mOcclusion = RecordingOcclusion();
        mOcclusion.mViews.resize(1);
        mOcclusion.mViews[0].mpObjectEntry = mOcclusion.Entry(c.visible);
        mesh->mbDrawnLastFrame = c.drawnLastFrame;
        RenderObjectListEntry entry;
        entry.mViews.mCount = 1;
        // The last argument tells the passes apart, and they must run in this order: the pass with
        // true comes second and acts on the query result of an object that was hidden.
        mesh->PrepareDrawJobs(nullptr, nullptr, &entry, false);
        mesh->PrepareDrawJobs(nullptr, nullptr, &entry, true);
        EXPECT_EQ(gBoundsJobs, c.jobs);
        EXPECT_EQ(mOcclusion.mWaits, c.drawnLastFrame ? 0 : 1);
    }
    // Without occlusion queries an object listed in a view counts as visible.
    RenderObject_Mesh::SetOcclusionServices(nullptr);
    for (const int32_t views : {1, 0}) {
        SCOPED_TRACE(std::to_string(views) + " views, no occlusion queries");
        gBoundsJobs.clear();
        mesh->mbDrawnLastFrame = false;
        RenderObjectListEntry entry;
        entry.mViews.mCount = views;
        mesh->PrepareDrawJobs(nullptr, nullptr, &entry, false);
        mesh->PrepareDrawJobs(nullptr, nullptr, &entry, true);
        const std::vector<std::string> expected =
            views ? std::vector<std::string>{"cull", "plain"} : std::vector<std::string>{"cull"};
        EXPECT_EQ(gBoundsJobs, expected);
    }
    // The occlusion services are static, so the fixture's recorder is put back after the part that
    // ran without any.
    RenderObject_Mesh::SetOcclusionServices(&mOcclusion);
}

TEST_F(MeshObject, TheSlicedPreparationRunsOneCollectedObjectPerStep) {
    Handle<D3DMesh> cube = Mesh({.mMaterials = {Material("slice.prop")}});
    Agent* agent = MakeAgent("Hero");
    Set(agent, Symbol("D3D Mesh"), cube);
    RenderObject_Mesh* mesh = Attach(agent);
    AgentModuleSliceState slice;
    RenderObject_Mesh::PrepareForAgent(agent, mhModule, true, &slice);
    EXPECT_TRUE(slice.mbStarted);
    EXPECT_TRUE(slice.mbWorkPending);
    // The object already counts as prepared when the sliced work has only just started; the
    // remaining work is tracked by the slice state and not by this flag. Callers should therefore
    // wait for CheckAgentPrepared.
    EXPECT_TRUE(mesh->mbPreparedToDraw);
    int32_t steps = 0;
    // The counter rises for each call that returns false, so three steps mean that the fourth call
    // reported the end. The limit of 100 makes a preparation that doesn't finish fail the check
    // below instead of hanging the test run.
    while (!RenderObject_Mesh::CheckAgentPrepared(&slice) && steps < 100)
        ++steps;
    // The mesh instance, the material instance and the object itself.
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(slice.mpBuild, nullptr);
    // Without the module: complete at once.
    Agent* plain = MakeAgent("Plain", false);
    AgentModuleSliceState other;
    RenderObject_Mesh::PrepareForAgent(plain, mhModule, true, &other);
    EXPECT_FALSE(other.mbWorkPending);
    EXPECT_TRUE(RenderObject_Mesh::CheckAgentPrepared(&other));
}

TEST_F(MeshObject, DestructionRemovesEveryCallbackItOwns) {
    Handle<D3DMesh> cube = Mesh({.mMaterials = {Material("gone.prop")}});
    Agent* agent = MakeAgent("Hero");
    Set(agent, Symbol("D3D Mesh"), cube);
    PropertySet* props = agent->mhAgentProps.GetObject();
    // Counted before the mesh is attached, because other listeners may already be on this key. The
    // checks then ask for exactly one more callback, and for the same number as before once the
    // mesh is gone.
    const int32_t before = props->GetNumKeyCallbacks(Symbol("Render Layer"));
    RenderObject_Mesh* mesh = Attach(agent);
    mesh->BuildRenderData(nullptr);
    // This key is made from the mesh's name and is watched by its draw data, so BuildRenderData
    // must run before the count of 1 is expected. It covers the callbacks added by the build, as
    // "Render Layer" covers those of the object.
    const Symbol visibleKey = MakeMeshPropertyKey(Symbol("cube.d3dmesh"), "Visible");
    EXPECT_EQ(props->GetNumKeyCallbacks(Symbol("Render Layer")), before + 1);
    EXPECT_EQ(props->GetNumKeyCallbacks(visibleKey), 1);
    // Dropping the node's object data destroys the render object, so mesh is dangling from here
    // on. The checks below go through the property set and the scene only.
    agent->GetNode()->ClearObjData();
    EXPECT_EQ(props->GetNumKeyCallbacks(Symbol("Render Layer")), before);
    EXPECT_EQ(props->GetNumKeyCallbacks(visibleKey), 0);
    EXPECT_EQ(props->GetNumKeyCallbacks(kMeshKeyLightRigName), 0);
    EXPECT_EQ(mScene->mRender.mRenderObjects.GetCount(), 0);
    // Changing a key afterwards reaches nobody.
    Set(agent, Symbol("Render Global Scale"), 4.0f);
}

// ---- Keys ----

TEST_F(MeshObject, EachKeyReachesItsFieldAndSetsItsDirtyBits) {
    // All rows work on this one mesh and build on each other, so their order matters. The axis
    // scale row expects 3 * 2 = 6 because the row before it set the global scale to 2.
    Agent* agent = MakeAgent("Hero");
    RenderObject_Mesh* mesh = Attach(agent);
    struct Row {
        const char* what;
        std::function<void()> set;
        std::function<bool()> reached;
        // The whole dirty word expected after the set, compared for equality, so an extra bit
        // fails as well as a missing one. The next field is the number of rebuild requests that
        // the set adds.
        uint32_t dirty;
        int32_t rebuilds;
        // False for a key whose callback acts even when it is given its current value. The
        // Enlighten data is the one row like this, so the second half of the loop skips it.
        bool whenDifferent = true;
    };
    RenderObject_Mesh& m = *mesh;
    // The values must differ from those the mesh holds, or the set would be ignored, which is why
    // many switches are set to false. Some rows also pin a limit: a query value of -3 is stored as
    // 0, and the emission colour's alpha of 0.25 is dropped, because the alpha has a key of its
    // own.
    const Row rows[] = {
        {"scale", [&] { Set(agent, Symbol("Render Global Scale"), 2.0f); }, [&] { return m.mObjectScale == 2.0f && m.mMaxScale == 2.0f && m.mbScaledUp; }, 0x11, 2},
        {"axis scale", [&] { Set(agent, Symbol("Render Axis Scale"), Vector3(1, 3, 1)); }, [&] { return m.mCombinedScale.y == 6.0f; }, 0x11, 2},
        {"layer", [&] { Set(agent, Symbol("Render Layer"), int32_t(7)); }, [&] { return m.mRenderLayer == 7; }, 0, 0},
        {"depth test", [&] { Set(agent, Symbol("Render Depth Test"), false); }, [&] { return !m.mbZTest; }, 0x10, 1},
        {"depth write", [&] { Set(agent, Symbol("Render Depth Write"), false); }, [&] { return !m.mbZWrite; }, 0x10, 1},
        {"color write", [&] { Set(agent, Symbol("Render Color Write"), false); }, [&] { return !m.mbColorWrite; }, 0x10, 1},
        {"depth function", [&] { Set(agent, Symbol("Render Depth Test Function"), ZTestFunction{2}); }, [&] { return m.mZFunc.mZTestType == 2; }, 0x10, 1},
        {"toon outline", [&] { Set(agent, kMeshKeyToonOutline, false); }, [&] { return !m.mbRenderToonOutline; }, 0x10, 1},
        {"line falloff", [&] { Set(agent, kMeshKeyNPRLineFalloff, 5.0f); }, [&] { return m.mNPRLineFalloff == 5.0f && m.mNPRLineAlphaFalloff == 5.0f; }, 0, 0},
        {"emission", [&] { Set(agent, kMeshKeyConstantEmission, Color{1, 0, 0, 0.25f}); }, [&] { return m.mConstantEmission.r == 1.0f && m.mConstantEmission.a == 0.0f; }, 0x8, 1},
        {"emission alpha", [&] { Set(agent, kMeshKeyConstantEmissionAlpha, 0.5f); }, [&] { return m.mConstantEmission.a == 0.5f; }, 0x8, 1},
        {"after post", [&] { Set(agent, kMeshKeyAfterPostEffects, true); }, [&] { return m.mbAfterPostEffects; }, 0x10, 1},
        {"lock transform", [&] { Set(agent, kMeshKeyLockTransform, true); }, [&] { return (m.mRenderCategory & 0x80000) && (m.mListenerFlags & NodeListener::eLocksTransform); }, 0, 0},
        {"option A", [&] { Set(agent, kMeshKeyCategoryOptionA, true); }, [&] { return (m.mRenderCategory & 0x400000) != 0; }, 0, 0},
        {"option B", [&] { Set(agent, kMeshKeyCategoryOptionB, true); }, [&] { return (m.mRenderCategory & 0x800000) != 0; }, 0, 0},
        {"mask write", [&] { EnumRenderMaskWrite w; w.mVal = 2; Set(agent, kMeshKeyRenderMaskWrite, w); }, [&] { return m.mRenderMaskWrite.mVal == 2; }, 0x10, 1},
        {"reset light groups", [&] { Set(agent, kMeshKeyResetLightGroups, true); }, [&] { return m.mbResetLightGroups; }, 0x8, 1},
        {"brush scale", [&] { Set(agent, kMeshKeyBrushScale, 2.0f); }, [&] { return m.mBrushScale == 2.0f; }, 0x1, 1},
        {"ambient light", [&] { Set(agent, kMeshKeyAmbientLightEnable, true); }, [&] { return m.mbAmbientLightEnable; }, 0x88, 1},
        {"reflection", [&] { Set(agent, kMeshKeyReflectionEnable, true); }, [&] { return m.mbReflectionEnable; }, 0x20, 1},
        {"probe bone", [&] { Set(agent, kMeshKeyProbeBoneName, Symbol("Neck")); }, [&] { return m.mProbeBoneName == Symbol("Neck"); }, 0, 0},
        {"lighting float", [&] { Set(agent, kMeshKeyLightingDirtyFloat, 0.5f); }, [&] { return m.mLightingDirtyFloat == 0.5f; }, 0x8, 1},
        {"depth range", [&] { Set(agent, kMeshKeySceneDepthRange, true); }, [&] { return mScene->mRender.mDepthRange.count(&m) == 1; }, 0, 0},
        {"lod scale", [&] { Set(agent, kMeshKeyLODScale, 0.5f); }, [&] { return m.mLODScale == 0.5f; }, 0, 0},
        {"lod bias", [&] { Set(agent, kMeshKeyLODBias, int32_t(2)); }, [&] { return m.mLODBias == 2; }, 0, 0},
        {"material value", [&] { Set(agent, kMeshKeyMaterialValue, 3.0f); }, [&] { return m.mMaterialValue == 3.0f && m.mPreviousMaterialValue == 0.0f && m.mTransformState == 2; }, 0, 0},
        {"diffuse", [&] { Set(agent, kMeshKeyDiffuseColor, Color{1, 1, 1, 0.5f}); }, [&] { return m.mDiffuseColor.a == 0.5f; }, 0x1, 1},
        {"lines", [&] { Set(agent, kMeshKeyGenerateLines, false); }, [&] { return !m.mbGenerateLines; }, 0x10, 1},
        {"query value", [&] { Set(agent, kMeshKeyVisibilityQueryValue, -3.0f); }, [&] { return m.mVisibilityQueryValue == 0.0f; }, 0, 0},
        {"caster value", [&] { Set(agent, kMeshKeyEnvShadowCasterValue, 0.25f); }, [&] { return m.mEnvShadowCasterValue == 0.25f; }, 0, 0},
        {"rebuild request", [&] { Set(agent, kMeshKeyRebuildRequest, false); }, [&] { return !m.mbRebuildRequest; }, 0, 1},
        {"fog color", [&] { Set(agent, Symbol("Fog Mesh Color"), Color{0, 1, 1, 1}); }, [&] { return m.mFogColor.r == 0.0f; }, 0x1, 1},
        {"fog far", [&] { Set(agent, Symbol("Fog Mesh Far Plane"), 50.0f); }, [&] { return m.mFogFar == 50.0f; }, 0x1, 1},
        {"enlighten", [&] { MeshSceneEnlightenData e; e.mSystemName = Symbol("sys"); Set(agent, kMeshKeyEnlightenData, e); }, [&] { return m.mEnlightenData.mSystemName == Symbol("sys"); }, 0x23, 3, false},
        {"shadow visible", [&] { Set(agent, Symbol("Render Shadow Force Visible"), true); }, [&] { return (m.mRenderCategory & 0x20000) != 0; }, 0, 0},
        {"enlighten visible", [&] { Set(agent, Symbol("Render Enlighten Force Visible"), true); }, [&] { return (m.mRenderCategory & 0x40000) != 0; }, 0, 0},
        {"rig name", [&] { Set(agent, kMeshKeyLightRigName, Symbol("rig")); }, [&] { return m.mLightRigName == Symbol("rig"); }, 0, 0},
        {"runtime visible", [&] { Set(agent, Symbol("Runtime: Visible"), false); }, [&] { return !(m.mRenderCategory & 0x10000); }, 0, 0},
        {"cull", [&] { Set(agent, Symbol("Render Cull"), false); }, [&] { return !m.mbCulling; }, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Cleared before the set, so the word holds the bits of this row alone. The rebuild
        // counter can't be cleared the same way, so its value is kept and subtracted.
        m.ClearAllRenderDirty();
        const int32_t rebuilds = m.GetRebuildRequestCount();
        row.set();
        EXPECT_TRUE(row.reached());
        EXPECT_EQ(m.mRenderDirty, row.dirty);
        EXPECT_EQ(m.GetRebuildRequestCount() - rebuilds, row.rebuilds);
        // Fed its current value again, a "when different" row does nothing.
        if (!row.whenDifferent) continue;
        // Runs the same set again with the field already at that value. Neither a dirty bit nor a
        // change request may result, which spares the object a needless update when a key is
        // written again unchanged.
        m.ClearAllRenderDirty();
        const int32_t changes = m.GetChangeRequestCount();
        row.set();
        EXPECT_EQ(m.mRenderDirty, 0u);
        EXPECT_EQ(m.GetChangeRequestCount(), changes);
    }
}

TEST_F(MeshObject, ConstantAlphaSnapsNearZeroAndFadesOnlyBelowOne) {
    Handle<D3DMesh> cube = Mesh({.mMaterials = {Material("alpha.prop")}});
    Agent* agent = MakeAgent("Hero");
    Set(agent, Symbol("D3D Mesh"), cube);
    RenderObject_Mesh* mesh = Attach(agent);
    mesh->BuildRenderData(nullptr);
    struct Case {
        float alpha, multiply;
        float stored;
        bool on, faded;
    };
    // A value just below zero, -0.0000005, snaps to 0 and is fully faded. A clearly negative one,
    // -0.5, is stored as -1 and turns constant alpha off. For the rest the product decides: 0.5 *
    // 2 = 1 is not faded, while 0.5 * 1 = 0.5 is.
    const Case cases[] = {{-0.0000005f, 1.0f, 0.0f, true, true}, {-0.5f, 1.0f, -1.0f, false, false},
                          {0.5f, 2.0f, 0.5f, true, false},       {0.5f, 1.0f, 0.5f, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha);
        // The multiplier is set before the alpha. In the last row the alpha stays at 0.5 as in the
        // row before, so it is the multiplier's change from 2 to 1 that must bring the fading
        // back.
        Set(agent, kMeshKeyAlphaMultiply, c.multiply);
        mesh->ClearAllRenderDirty();
        Set(agent, Symbol("Render Constant Alpha"), c.alpha);
        EXPECT_EQ(mesh->mAlphaStreamValue, c.stored);
        EXPECT_EQ(mesh->mbConstantAlpha, c.on);
        EXPECT_EQ(mesh->IsAlphaFaded(), c.faded);
        // The fade is passed on to the material instances, so their flag has to agree with the
        // object's answer in both directions. The mesh was built above so that there is an
        // instance to look at.
        EXPECT_EQ(bool(mesh->mMaterialInstances[0].mFlags & eMaterialInstance_Fading), c.faded);
    }
    mesh->ClearAllRenderDirty();
    Set(agent, kMeshKeyAlphaMultiply, 1.5f);
    EXPECT_EQ(mesh->mRenderDirty, 0x11u) << "the alpha update";
}

TEST_F(MeshObject, AnAxisScaleWithinATenThousandthChangesNothing) {
    Agent* agent = MakeAgent("Hero");
    RenderObject_Mesh* mesh = Attach(agent);
    mesh->ClearAllRenderDirty();
    // The step of 0.00005 is below the 0.0001 limit, so the field keeps exactly 1.0 and no update
    // is asked for. The step of 0.0002 below is above it and is stored. The comparison is with the
    // stored scale, not with the last value offered.
    Set(agent, Symbol("Render Axis Scale"), Vector3(1.00005f, 1.0f, 1.0f));
    EXPECT_EQ(mesh->mAxisScale.x, 1.0f);
    EXPECT_EQ(mesh->mRenderDirty, 0u);
    Set(agent, Symbol("Render Axis Scale"), Vector3(1.0002f, 1.0f, 1.0f));
    EXPECT_EQ(mesh->mAxisScale.x, 1.0002f);
}

TEST_F(MeshObject, TextureOverridesRecordClearedNamesThatLaterMapsKeep) {
    Agent* agent = MakeAgent("Hero");
    RenderObject_Mesh* mesh = Attach(agent);
    mesh->ClearAllRenderDirty();
    Map<String, String> overrides;
    overrides[String("Body")] = String("red.d3dtx");
    overrides[String("Face")] = String("");
    Set(agent, Symbol("Render Texture Overrides"), overrides);
    // The texture bit alone: overriding textures asks for no transform or material-state update.
    EXPECT_EQ(mesh->mRenderDirty, 0x100u);
    EXPECT_EQ(mesh->mTextureOverridesByName.count(Symbol("Body")), 1u);
    EXPECT_EQ(mesh->mTextureOverridesByName[Symbol("Body")].GetObjectName(), Symbol("red.d3dtx"));
    EXPECT_EQ(mesh->mClearedTextureNames.count(Symbol("Face")), 1u);
    EXPECT_EQ(mesh->mMaterialOverrides.mSuppressedTextures.count(Symbol("Face")), 1u);
    // The entry leaves the map: nothing is undone.
    Set(agent, Symbol("Render Texture Overrides"), Map<String, String>());
    // The records only grow through this key. An empty map removes neither the cleared name nor
    // the override that an earlier map put in, so undoing one takes the direct calls below.
    EXPECT_EQ(mesh->mClearedTextureNames.count(Symbol("Face")), 1u);
    EXPECT_EQ(mesh->mTextureOverridesByName.count(Symbol("Body")), 1u);
    // Scripts: a set name leaves the cleared set; clearing keeps it.
    mesh->SetTextureOverride(Symbol("Face"), Handle<K7Texture>());
    // Setting an override takes the name out of the cleared set, even though the handle given
    // holds no texture. A name is thus not left both overridden and cleared.
    EXPECT_EQ(mesh->mClearedTextureNames.count(Symbol("Face")), 0u);
    mesh->RemoveTextureOverride(Symbol("Body"));
    // Overrides by index are kept in a map of their own, apart from the names.
    // ClearTextureOverrides has to empty both, so one of each kind of store is checked after it.
    mesh->SetTextureOverrideByIndex(3, Handle<K7Texture>());
    EXPECT_EQ(mesh->mTextureOverridesByIndex.size(), 1u);
    mesh->ClearTextureOverrides();
    EXPECT_TRUE(mesh->mTextureOverridesByName.empty());
    EXPECT_TRUE(mesh->mTextureOverridesByIndex.empty());
    EXPECT_EQ(mesh->mClearedTextureNames.count(Symbol("Body")), 1u);
}

TEST_F(MeshObject, LightmapDataAppliesOnlyToPreparedDrawData) {
    Handle<D3DMesh> cube = Mesh({.mLODCount = 2});
    Agent* agent = MakeAgent("Hero");
    Set(agent, Symbol("D3D Mesh"), cube);
    RenderObject_Mesh* mesh = Attach(agent);
    MeshSceneLightmapData data;
    MeshSceneLightmapData::Entry* entry = data.mEntries.AddDefault();
    entry->mMeshName = Symbol("cube.d3dmesh");
    // Level 1 of the mesh's two, so level 0 must stay without a lightmap. The stray entry below
    // names level 9, which this mesh doesn't have, and must be passed over without touching any
    // level.
    entry->mLODIndex = 1;
    entry->mLightQuality = 1;  // quality level 1
    entry->mTexturePage = 5;
    MeshSceneLightmapData::Entry* stray = data.mEntries.AddDefault();
    stray->mMeshName = Symbol("cube.d3dmesh");
    stray->mLODIndex = 9;
    stray->mLightQuality = 1;
    mesh->ClearAllRenderDirty();
    Set(agent, kMeshKeyLightmapData, data);
    // Setting the key finds no levels to write to and leaves no dirty bit. The data isn't lost: it
    // stays in the property set, and the build applies it once the levels exist.
    EXPECT_EQ(mesh->mRenderDirty, 0u) << "no draw data yet";
    ASSERT_TRUE(mesh->BuildRenderData(nullptr));
    // The build marked the key changed and ran it for the new draw data.
    ASSERT_EQ(mesh->mMeshInstanceList.size(), 1u);
    const auto& lods = mesh->mMeshInstanceList[0]->mLODs;
    EXPECT_FALSE(lods[0].mbLightmap);
    EXPECT_TRUE(lods[1].mbLightmap);
    EXPECT_EQ(lods[1].mLightmapPage, 5);
    // Passes if either of the two bits is set, unlike the exact comparisons elsewhere, as the
    // build just before sets bits of its own.
    EXPECT_TRUE(mesh->mRenderDirty & 0x22u);
}

TEST_F(MeshObject, TheModuleFileHoldsEveryKeyWithItsParents) {
    PropertySet* module = mhModule.GetObject();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->GetNumKeys(false), 74);
    // Stops the test unless there are exactly two parents. The front and the back of the list are
    // read next, which needs a list that isn't empty, and with two entries they cover all the
    // parents.
    ASSERT_EQ(module->GetNumParents(), 2);
    EXPECT_EQ(module->GetParentList().front().mhParent.GetObjectName(), Symbol("module_chorecorder.prop"));
    EXPECT_EQ(module->GetParentList().back().mhParent.GetObjectName(), Symbol("module_enlighten.prop"));
    struct Row {
        Symbol key;
        MetaClassDescription* type;
    };
    const Row rows[] = {
        {Symbol("D3D Mesh"), GetMetaClassDescription<Handle<D3DMesh>>()},
        {kMeshKeyMeshList, GetMetaClassDescription<DCArray<Handle<D3DMesh>>>()},
        {Symbol("Render Texture Overrides"), GetMetaClassDescription<Map<String, String>>()},
        {kMeshKeyLightEnvGroupSet, GetMetaClassDescription<FlagsK7LightEnvGroupSet>()},
        {kMeshKeyLightmapData, GetMetaClassDescription<MeshSceneLightmapData>()},
        {kMeshKeyModuleOnlyBool, GetMetaClassDescription<bool>()},
        {kMeshKeyLightmapUVGeneration, GetMetaClassDescription<EnumRenderLightmapUVGenerationType>()},
    };
    // Types are compared by the address of their description, so a key with the right name but
    // another type fails. The CRC in the message tells which key it was, as a Symbol has no plain
    // text here.
    for (const Row& row : rows)
        EXPECT_EQ(module->GetKeyType(row.key), row.type) << row.key.GetCRC();
    float far = 0.0f;
    // Searches the module's own keys only, so a value inherited from one of the parents couldn't
    // satisfy the check. The variable starts at 0, so the 20 must have come from the file.
    EXPECT_TRUE(module->GetKeyValue(Symbol("Fog Mesh Far Plane"), far, PropertySet::eSearch_Local));
    EXPECT_EQ(far, 20.0f);
}
